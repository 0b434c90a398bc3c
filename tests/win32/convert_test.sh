#!/usr/bin/env bash
# The Windows converter as a Windows user runs it, under wine: names in any
# script (Japanese ones have no place in the ANSI code page, so the plug-in
# gets the bytes), a picture of half a gigabyte in a 32-bit process, one
# that no 32-bit process can hold, and PNGs byte for byte those of the Linux
# build when that is built too.
#   convert_test.sh WIN32_BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1 source=$2
native=$source/build/native/tools/vorn-convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cp "$build/vorn-convert.exe" "$build/vorn.spi" "$work/"
cd "$work"
failures=0 checks=0

check() {  # check NAME EXPECTED-STATUS PATTERN COMMAND...
  local name=$1 status=$2 pattern=$3
  shift 3
  local output got
  output=$("$@" 2>&1 </dev/null)
  got=$?
  output=${output//$'\r'/}  # Windows ends its lines with CR LF
  checks=$((checks + 1))
  if [[ $got -ne $status ]] || ! grep -qE "$pattern" <<<"$output"; then
    failures=$((failures + 1))
    echo "FAILED: $name (status $got, wanted $status; output: $output)"
  fi
}

# A picture of one run over width x height pixels.
picture() {  # picture WIDTH HEIGHT FILE
  le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
  {
    printf 'VORN\0\0\0\0\0\0'; le32 "$1"; le32 "$2"; printf '\x01\x00\x00'
    head -c 768 /dev/zero; head -c 81 /dev/zero
    le32 1; le32 0; le32 4294967295; printf '\x09'; le32 0
  } >"$3"
}

convert=(wine ./vorn-convert.exe)
mkdir 写真
cp "$source/samples/tiny.vrn" 写真/猫.vrn
cp "$source/samples/tiny.vrn" été.vrn
check "Japanese folder and name" 0 "^写真/猫.vrn -> 写真/猫.png \(3 x 2\)$" "${convert[@]}" 写真/猫.vrn
check "... written" 0 "" test -s 写真/猫.png
check "an accented name" 0 "^été.vrn -> été.png \(3 x 2\)$" "${convert[@]}" été.vrn
check "an input as output" 2 "été.vrn: the output would be a PNG" "${convert[@]}" 写真/猫.vrn été.vrn
check "version" 0 "^vorn-convert [0-9]+\.[0-9]+" "${convert[@]}" --version

picture 23000 23000 large.vrn
check "23000 x 23000 in a 32-bit process" 0 "large.vrn -> large.png \(23000 x 23000\)" "${convert[@]}" large.vrn
check "... its size in the PNG" 0 "0000 59d8 0000 59d8" bash -c "od -An -tx1 -j16 -N8 large.png | tr -d ' \n' | sed 's/\(....\)/\1 /g'"
picture 40000 40000 huge.vrn
check "40000 x 40000: one line, no crash" 1 "^vorn-convert: huge.vrn: too large for this process's memory: 40000 x 40000" "${convert[@]}" huge.vrn
check "... nothing written" 1 "" test -e huge.png

if [[ -x $native ]]; then
  mkdir windows linux
  check "samples" 0 "tiny.vrn -> " "${convert[@]}" --out-dir windows "$source"/samples/*.vrn
  "$native" --out-dir linux "$source"/samples/*.vrn >/dev/null
  for png in linux/*.png; do
    check "$(basename "$png"): the same bytes as the Linux build's" 0 "" cmp "$png" "windows/$(basename "$png")"
  done
else
  echo "note: $native is not built; the PNGs are not compared with the Linux build's"
fi

echo "$((checks - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
