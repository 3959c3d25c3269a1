#!/bin/sh
# Usage: remotecall_exports.sh LIBRARY
# Fails when the remote-call library exports a symbol outside the facility's functions (the
# header platform/include/remotecall/remote_call.h), naming each one: the standard library's code
# its registry instantiates stays inside it.
set -eu
allowed='^RemoteCall::(exportFunc|importFunc|hasFunc|removeFunc|removeFuncsOf|setExportListener)\('
exec "$(dirname "$0")/exports_within.sh" "$1" "the facility's functions" "$allowed"
