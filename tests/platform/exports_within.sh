#!/bin/sh
# Usage: exports_within.sh LIBRARY SURFACE ALLOWED
# Fails when LIBRARY exports a defined symbol whose demangled name matches none of the extended
# regular expressions in ALLOWED (one a line), or one without the platform's symbol version
# VELLUM_0, naming each one, or when it exports nothing.
# SURFACE says in words what ALLOWED stands for. The *_exports.sh scripts hold each platform
# library's allow-list.
set -eu
library=$1
surface=$2
allowed=$3

# "ADDRESS TYPE NAME@@VERSION": the name, demangled, may hold spaces. The version's own entry
# ("0 A VELLUM_0") is no export.
exported=$(nm -D --defined-only --demangle "$library" | grep -v -E '^0+ A VELLUM_0$' |
  cut -d' ' -f3- || true)
if [ -z "$exported" ]; then
  echo "$library exports nothing" >&2
  exit 1
fi
unversioned=$(printf '%s\n' "$exported" | grep -v -E '@@VELLUM_0$' || true)
if [ -n "$unversioned" ]; then
  echo "$library exports symbols without the version VELLUM_0:" >&2
  printf '%s\n' "$unversioned" | sed 's/^/  /' >&2
  exit 1
fi
exported=$(printf '%s\n' "$exported" | sed -E 's/@@VELLUM_0$//')
outside=$(printf '%s\n' "$exported" | grep -v -E -e "$allowed" | sort -u || true)
if [ -n "$outside" ]; then
  echo "$library exports symbols outside $surface:" >&2
  printf '%s\n' "$outside" | sed 's/^/  /' >&2
  exit 1
fi
