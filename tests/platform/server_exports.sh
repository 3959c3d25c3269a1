#!/bin/sh
# Usage: server_exports.sh LIBRARY
# Fails when the server library exports a symbol outside the game's classes and the stand-in's
# own interface (the headers of platform/include/mc), naming each one: the parts its storage is
# built of (WorldFolder, LevelDat, the NBT reader, raiseStorageError, ...) and the standard
# library's code it instantiates stay inside it.
set -eu
library=$1
allowed='^(Level|LevelStorage|MapDataManager|MapItemSavedData|Packet|ClientboundMapItemDataPacket|VanillaDimensions|MapClient|ConnectedClients|GameServer|StorageError)::
^(typeinfo|typeinfo name|vtable) for (Packet|ClientboundMapItemDataPacket|StorageError)$
^(encodeStoredMap|decodeStoredMap|readStoredMap)(\[abi:cxx11\])?\('

# "ADDRESS TYPE NAME": the name, demangled, may hold spaces.
exported=$(nm -D --defined-only --demangle "$library" | cut -d' ' -f3-)
if [ -z "$exported" ]; then
  echo "$library exports nothing" >&2
  exit 1
fi
outside=$(printf '%s\n' "$exported" | grep -v -E -e "$allowed" | sort -u || true)
if [ -n "$outside" ]; then
  echo "$library exports symbols outside the game's surface and the stand-in's interface:" >&2
  printf '%s\n' "$outside" | sed 's/^/  /' >&2
  exit 1
fi
