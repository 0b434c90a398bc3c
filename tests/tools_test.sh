#!/usr/bin/env bash
# The command-line tools as a user meets them: conversions that work, a
# round trip through PNG (read back by libpng), and one clear line with a
# non-zero status for each kind of bad input.
set -uo pipefail
tools=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 checks=0

check() {  # check NAME EXPECTED-STATUS PATTERN COMMAND...
  local name=$1 status=$2 pattern=$3
  shift 3
  local output got
  output=$("$@" 2>&1)
  got=$?
  checks=$((checks + 1))
  if [[ $got -ne $status ]] || ! grep -qE "$pattern" <<<"$output"; then
    failures=$((failures + 1))
    echo "FAILED: $name (status $got, wanted $status; output: $output)"
  fi
}

convert="$tools/vorn-convert"
check "png" 0 "320 x 200" "$convert" "$source/samples/landscape.vrn" "$work/a.png"
check "bmp" 0 "157 x 93" "$convert" "$source/samples/odd-width.vrn" "$work/b.bmp"
check "bmp size" 0 "^$((14 + 1064 + 160 * 93))$" stat -c %s "$work/b.bmp"
check "write from png" 0 "320 x 200, 1 layers" "$tools/vorn-write" "$work/again.vrn" "$work/a.png"
check "png again" 0 "320 x 200" "$convert" "$work/again.vrn" "$work/again.png"
check "round trip" 0 "" cmp "$work/a.png" "$work/again.png"
check "info" 0 "layer 2: 630 runs, 18332 literals" "$convert" info "$source/samples/landscape.vrn"

check "missing" 1 "missing.vrn: result 6: the file could not be opened or read" \
  "$convert" "$work/missing.vrn" "$work/x.png"
check "folder" 1 "result 6" "$convert" "$work" "$work/x.png"
check "not VORN" 1 "not-vorn.vrn: result 2: not a VORN image" \
  "$convert" "$source/tests/fixtures/not-vorn.vrn" "$work/x.png"
check "truncated" 1 "truncated-landscape.vrn: result 2" \
  "$convert" "$source/tests/fixtures/truncated-landscape.vrn" "$work/x.png"
check "too large" 1 "result 4: out of memory" \
  "$convert" "$source/tests/fixtures/pixels-overflow-32-bits.vrn" "$work/x.png"
check "empty as png" 1 "empty \(0 x 0\)" \
  "$convert" "$source/tests/fixtures/empty-0x0.vrn" "$work/x.png"
check "info truncated" 1 "incomplete" "$convert" info "$source/tests/fixtures/truncated-landscape.vrn"
check "unwritable" 1 "cannot write" "$convert" "$source/samples/tiny.vrn" "$work/no/such/dir.png"
check "write from a non-PNG" 1 "tiny.vrn: not a readable PNG" \
  "$tools/vorn-write" "$work/x.vrn" "$source/samples/tiny.vrn"
check "usage" 2 "usage" "$convert"

echo "$((checks - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
