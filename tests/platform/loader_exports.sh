#!/bin/sh
# Usage: loader_exports.sh LIBRARY
# Fails when the loader library exports a symbol outside the loader's interface (the headers of
# platform/include/ll) and the game's packet delivery it provides (Packet::sendToClients, which
# the plugin binds by decorated name), naming each one: its symbol-miss records, its mod
# registry, the JSON reader and the standard library's code it instantiates stay inside it.
set -eu
allowed='^ll::memory::(getDefaultAllocator|throwMemoryException|resolveSymbol|defaultAllocatorCounts)\(
^ll::mod::(Mod|NativeMod|ModLoader)::
^ll::mod::imageBaseOf\(
^(typeinfo|typeinfo name|vtable) for ll::mod::(Mod|NativeMod)$
^ll::service::bedrock::getLevel\(
^Packet::sendToClients\(\) const$'
exec "$(dirname "$0")/exports_within.sh" "$1" \
  "the loader's interface and the packet delivery it provides" "$allowed"
