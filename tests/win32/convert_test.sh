#!/usr/bin/env bash
# The Windows converter as a Windows user runs it, under wine: names in any
# script (Japanese ones have no place in the ANSI code page, so the plug-in
# gets the bytes), a picture of half a gigabyte in a 32-bit process, one
# that no 32-bit process can hold, existing outputs, devices, standard
# input, Ctrl-C, info asking the plug-in, a missing or broken plug-in, and
# PNGs byte for byte those of the Linux build (which must be built first).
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

fail() {
  failures=$((failures + 1))
  echo "FAILED: $*"
}

check() {  # check NAME EXPECTED-STATUS PATTERN COMMAND...
  local name=$1 status=$2 pattern=$3
  shift 3
  local output got
  # Through a file, not a pipe: the helper processes wine starts inherit
  # the program's outputs and would hold a pipe open for seconds after it.
  "$@" >output.txt 2>&1 </dev/null
  got=$?
  output=$(<output.txt)
  output=${output//$'\r'/}  # Windows ends its lines with CR LF
  checks=$((checks + 1))
  if [[ $got -ne $status ]] || ! grep -qE -e "$pattern" <<<"$output"; then
    fail "$name (status $got, wanted $status; output: $output)"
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
cp "$source/samples/tiny.vrn" tiny.vrn
cp "$source/samples/tiny.vrn" ./-dash.vrn
cp "$source/samples/landscape.vrn" landscape.vrn
check "Japanese folder and name" 0 "^写真/猫.vrn -> 写真/猫.png \(3 x 2\)$" "${convert[@]}" 写真/猫.vrn
check "... written" 0 "" test -s 写真/猫.png
check "an accented name" 0 "^été.vrn -> été.png \(3 x 2\)$" "${convert[@]}" été.vrn
check "an input as output" 2 "été.vrn: the output would be a PNG" "${convert[@]}" 写真/猫.vrn été.vrn
check "version" 0 "^vorn-convert [0-9]+\.[0-9]+" "${convert[@]}" --version

# An existing output is refused, one line, unless forced.
echo old >tiny.png
check "an existing output" 1 "^vorn-convert: tiny.png: already exists; -f or --force replaces it$" "${convert[@]}" tiny.vrn
check "... kept" 0 "^old$" cat tiny.png
check "... replaced with -f after the name" 0 "tiny.vrn -> tiny.png" "${convert[@]}" tiny.vrn -f
# Devices are written directly; /dev/stdout is no Windows name.
check "NUL" 0 "tiny.vrn -> NUL" "${convert[@]}" tiny.vrn NUL
check "/dev/stdout" 2 "/dev/stdout: not standard output on Windows; - is" "${convert[@]}" tiny.vrn /dev/stdout
check "--help names - as the way" 0 "standard output" "${convert[@]}" --help
check "--help offers no /dev/stdout" 0 "" bash -c '! wine ./vorn-convert.exe --help | grep -q /dev/stdout'
# Transparency: the image's transparent index in a tRNS chunk, or none.
check "a tRNS chunk" 0 "" grep -q tRNS tiny.png
check "--opaque" 0 "" "${convert[@]}" --opaque tiny.vrn opaque.png
check "... without one" 1 "" grep -q tRNS opaque.png
# Standard input, from a file and from a pipe.
check "landscape from its file" 0 "" "${convert[@]}" landscape.vrn file.png
check "... from standard input" 0 "^- -> stdin.png \(320 x 200\)$" \
  bash -c 'wine ./vorn-convert.exe - stdin.png <landscape.vrn'
check "... from a pipe" 0 "^- -> pipe.png \(320 x 200\)$" \
  bash -c 'cat landscape.vrn | wine ./vorn-convert.exe - pipe.png'
check "... the same picture" 0 "" bash -c 'cmp file.png stdin.png && cmp file.png pipe.png'
check "standard input to standard output" 0 "^- -> - \(320 x 200\)$" \
  bash -c 'wine ./vorn-convert.exe - - <landscape.vrn >filter.png'
check "... the same picture" 0 "" cmp file.png filter.png
check "info from standard input" 0 "decodes \(result 0\): 37,132 bytes" \
  bash -c 'wine ./vorn-convert.exe info - <landscape.vrn'
# Options read the same before and after the command word.
check "info -- -dash.vrn" 0 "^-dash.vrn$" "${convert[@]}" info -- -dash.vrn
check "info --help" 0 "^usage: " "${convert[@]}" info --help
check "--bmp info" 2 "info writes no picture; --bmp does not apply" "${convert[@]}" --bmp info tiny.vrn
check "--plugin before info" 0 "1 run, 0 literals" "${convert[@]}" --plugin vorn.spi info tiny.vrn
check "a repeated --out-dir" 2 "--out-dir is given twice" "${convert[@]}" --out-dir . --out-dir . tiny.vrn
check "--out-dir onto a file" 2 "^vorn-convert: tiny.png: not a folder" "${convert[@]}" --out-dir tiny.png tiny.vrn
check "words after --version" 2 "--version takes nothing else" "${convert[@]}" --version tiny.vrn

# A name of 255 letters, as long as a name may be: its temporary file's
# name is cut to fit.
long=$(printf 'a%.0s' {1..251})
cp tiny.vrn "$long.vrn"
check "a name of 255 letters" 0 "^$long.vrn -> $long.png \(3 x 2\)$" "${convert[@]}" "$long.vrn"
check "... written, and nothing beside it" 0 "^2$" bash -c "ls -A | grep -c ${long:0:200}"

picture 23000 23000 large.vrn
check "23000 x 23000 in a 32-bit process" 0 "large.vrn -> large.png \(23000 x 23000\)" "${convert[@]}" large.vrn
check "... its size in the PNG" 0 "0000 59d8 0000 59d8" bash -c "od -An -tx1 -j16 -N8 large.png | tr -d ' \n' | sed 's/\(....\)/\1 /g'"
picture 40000 40000 huge.vrn
check "40000 x 40000: one line, no crash" 1 "^vorn-convert: huge.vrn: too large for this process's memory: 40000 x 40000" "${convert[@]}" huge.vrn
check "... nothing written" 1 "" test -e huge.png
check "info says the plug-in refuses it" 1 "refused by GetPicture \(result 4, too large" "${convert[@]}" info huge.vrn
check "info on what decodes" 0 "decodes \(result 0\): 982 bytes; the plug-in needs about" "${convert[@]}" info tiny.vrn

# Ctrl-C while the picture is written: the temporary file goes, the old
# output stays, status 130.
picture 16000 16000 slow.vrn
echo old >slow.png
wine ./vorn-convert.exe -f slow.vrn slow.png >/dev/null 2>&1 </dev/null &
child=$!
for _ in $(seq 1 600); do
  compgen -G '.slow.png.vorn-*' >/dev/null && break
  sleep 0.05
done
checks=$((checks + 1))
if compgen -G '.slow.png.vorn-*' >/dev/null; then
  kill -INT "$child"
  wait "$child"
  got=$?
  [[ $got -eq 130 ]] || fail "Ctrl-C: status $got, wanted 130"
  ! compgen -G '.slow.png.vorn-*' >/dev/null || fail "Ctrl-C: the temporary file was left"
  [[ $(cat slow.png) == old ]] || fail "Ctrl-C: the old output was not kept"
else
  wait "$child"
  fail "Ctrl-C: no temporary file was seen while slow.png was written"
fi

# Without its plug-in, or with a broken one, every command says so.
mkdir alone
cp vorn-convert.exe alone/
head -c 4096 /dev/urandom >broken.spi
check "info without the plug-in" 1 "vorn.spi: cannot load the plug-in: there is no such file" wine alone/vorn-convert.exe info tiny.vrn
check "conversion without the plug-in" 1 "vorn.spi: cannot load the plug-in: there is no such file" wine alone/vorn-convert.exe -f tiny.vrn
check "a broken plug-in" 1 "^vorn-convert: broken.spi: cannot load the plug-in: it is not a 32-bit Windows DLL" "${convert[@]}" --plugin broken.spi info tiny.vrn

# The same PNGs, byte for byte, as the Linux build's.
checks=$((checks + 1))
if [[ ! -x $native ]]; then
  fail "$native is not built; the PNGs cannot be compared with the Linux build's"
else
  mkdir windows linux
  check "samples" 0 "tiny.vrn -> " "${convert[@]}" --out-dir windows "$source"/samples/*.vrn
  "$native" --out-dir linux "$source"/samples/*.vrn >/dev/null || fail "the Linux build failed (status $?)"
  for png in linux/*.png; do
    check "$(basename "$png"): the same bytes as the Linux build's" 0 "" cmp "$png" "windows/$(basename "$png")"
  done
fi

echo "$((checks - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
