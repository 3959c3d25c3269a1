#!/usr/bin/env bash
# Usage: host_commands.sh WINE_RUN VELLUM_HOST WORK_DIR
# vellum-host.exe's commands that need no picture module, run under Wine as a user runs them:
# each answer is the one the Linux build gives on the same world.
set -euo pipefail
wine_run=$1 host=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work"
failures=0
# expect NAME WANTED_OUTPUT WANTED_STATUS ARGS...: runs the host on world w with ARGS.
expect() {
  local name=$1 wanted=$2 wanted_status=$3
  shift 3
  local output status=0
  output=$("$wine_run" "$host" --world w "$@" 2>stderr.txt) || status=$?
  if [ "$output" != "$wanted" ] || [ "$status" != "$wanted_status" ]; then
    echo "FAIL $name: vellum-host $*: answered [$output] with status $status," \
      "wanted [$wanted] with status $wanted_status; stderr: $(cat stderr.txt)"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

head -c 65536 /dev/urandom >f.bin
head -c 1000 /dev/urandom >short.bin
mkdir folder

expect add-prints-the-new-number -4294967295 0 add f.bin
expect list-shows-it -4294967295 0 list
expect render-writes-the-same-bytes "" 0 render -4294967295 out.bin
cmp -s out.bin f.bin || { echo "FAIL render-writes-the-same-bytes: out.bin differs"; failures=$((failures + 1)); }
out=$("$wine_run" "$host" --world w render -4294967295 - | od -An -tx1 | md5sum)
[ "$out" = "$(od -An -tx1 f.bin | md5sum)" ] ||
  { echo "FAIL render to -: the bytes changed on the way"; failures=$((failures + 1)); }
expect raw-call-setMap-answers-5 5 0 call Vellum setMap '"f.bin"' 5
expect setMap-takes-the-low-32-bits 5 0 call Vellum setMap '"f.bin"' 4294967301
expect del-answers-true true 0 del -4294967295
expect del-again-answers-false false 4 del -4294967295
expect db-keys-lists-the-plain-key map_5 0 db keys
expect a-short-file-still-makes-a-map -8589934591 0 add short.bin
expect a-missing-file-answers-minus-1 -1 4 add missing.bin
expect a-folder-answers-minus-1 -1 4 add --raw folder
expect the-NUL-device-answers-minus-1 -1 4 call Vellum addMap '"NUL"'
expect console-runs-each-line "$(printf -- '-8589934591\n5\n-12884901887')" 0 console \
  <<<"$(printf 'list\nadd f.bin\n')"
expect the-picture-commands-say-they-are-missing "" 1 render 5 out.png
grep -q "picture support is not in this build" stderr.txt ||
  { echo "FAIL render to PNG: no word of the missing picture support"; failures=$((failures + 1)); }
expect repair-counts-the-maps 3 0 repair

# A second host on a world that another holds is refused while the first runs.
mkfifo hold
"$wine_run" "$host" --world w console <hold >/dev/null 2>&1 &
holder=$!
exec 3>hold
sleep 2
expect a-held-world-is-refused "" 1 list
grep -q "in use\|locked" stderr.txt ||
  { echo "FAIL a held world: $(cat stderr.txt)"; failures=$((failures + 1)); }
exec 3>&-
wait "$holder" || true

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
