#!/bin/sh
# Usage: exports_within.sh LIBRARY SURFACE ALLOWED
# Fails when LIBRARY exports a defined symbol whose demangled name matches none of the extended
# regular expressions in ALLOWED (one a line), naming each one, or when it exports nothing.
# SURFACE says in words what ALLOWED stands for. The *_exports.sh scripts hold each platform
# library's allow-list.
set -eu
library=$1
surface=$2
allowed=$3

# "ADDRESS TYPE NAME": the name, demangled, may hold spaces.
exported=$(nm -D --defined-only --demangle "$library" | cut -d' ' -f3-)
if [ -z "$exported" ]; then
  echo "$library exports nothing" >&2
  exit 1
fi
outside=$(printf '%s\n' "$exported" | grep -v -E -e "$allowed" | sort -u || true)
if [ -n "$outside" ]; then
  echo "$library exports symbols outside $surface:" >&2
  printf '%s\n' "$outside" | sed 's/^/  /' >&2
  exit 1
fi
