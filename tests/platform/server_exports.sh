#!/bin/sh
# Usage: server_exports.sh LIBRARY
# Fails when the server library exports a symbol outside the game's classes and the stand-in's
# own interface (the headers of platform/include/mc), naming each one: the parts its storage is
# built of (WorldFolder, LevelDat, the NBT reader, raiseStorageError, ...) and the standard
# library's code it instantiates stay inside it.
set -eu
allowed='^(Level|LevelStorage|MapDataManager|MapItemSavedData|Packet|ClientboundMapItemDataPacket|VanillaDimensions|MapClient|ConnectedClients|GameServer|StorageError)::
^(typeinfo|typeinfo name|vtable) for (Packet|ClientboundMapItemDataPacket|StorageError)$
^(encodeStoredMap|decodeStoredMap|readStoredMap)(View)?(\[abi:cxx11\])?\('
exec "$(dirname "$0")/exports_within.sh" "$1" \
  "the game's surface and the stand-in's interface" "$allowed"
