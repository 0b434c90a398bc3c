#!/usr/bin/env bash
# The Windows writer as a Windows user runs it, under wine, beside the
# Linux one (which must be built first): every command of a table gives the
# same status, the same lines and the same VORN bytes from both; then what
# only Windows has (names in any script through the wide calls, standard
# input from a file and a pipe).
#   write_test.sh WIN32_BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1 source=$2
native=$source/build/native/tools/vorn-write
convert=$source/build/native/tools/vorn-convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
failures=0 checks=0

fail() {
  failures=$((failures + 1))
  echo "FAILED: $*"
}

if [[ ! -x $native || ! -x $convert ]]; then
  echo "FAILED: $native is not built; the writers cannot be compared (cmake --build --preset native)"
  exit 1
fi
mkdir "$work/inputs" "$work/linux" "$work/windows"
cp "$build/vorn-write.exe" "$work/"
cd "$work/inputs"
"$convert" --out-dir . "$source/samples/landscape.vrn" "$source/samples/tiny.vrn" >/dev/null ||
  fail "the Linux converter made no PNGs"
# PNGs the samples do not give: RGB, a half-transparent entry, another
# size, 4-bit indices, an interlaced one claiming 40000 x 40000 with hardly
# any data.
python3 - <<'EOF' || fail "python3 made no PNGs"
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def png(name, width, height, depth, colour, rows, palette=b"", trns=b"", interlace=0, raw=None):
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))
    if palette: data += chunk(b"PLTE", palette)
    if trns: data += chunk(b"tRNS", trns)
    data += chunk(b"IDAT", zlib.compress(raw if raw is not None else b"".join(b"\0" + r for r in rows)))
    open(name, "wb").write(data + chunk(b"IEND", b""))
png("rgb.png", 2, 2, 8, 2, [bytes(6), bytes(6)])
png("half.png", 2, 1, 8, 3, [bytes([0, 1])], palette=bytes(range(6)), trns=bytes([255, 128]))
png("small.png", 3, 2, 8, 3, [bytes([0, 1, 1]), bytes([1, 0, 1])], palette=bytes(range(6)))
png("nibbles.png", 320, 200, 4, 3, [bytes([(y * 16 + x) % 256 for x in range(160)]) for y in range(200)],
    palette=bytes(range(48)), trns=bytes([0]))
png("claim.png", 40000, 40000, 8, 3, [], palette=bytes(3), interlace=1, raw=bytes(8))
EOF
echo "not a PNG" >text.png
cp ./* "$work/linux/"
cp ./* "$work/windows/"

# Each command in both folders: the same status, lines and bytes written.
same() {  # same NAME ARGUMENTS...
  local name=$1
  shift
  checks=$((checks + 1))
  (cd "$work/linux" && "$native" "$@" >out.txt 2>err.txt </dev/null; echo $? >status.txt)
  (cd "$work/windows" && wine ../vorn-write.exe "$@" >out.txt 2>err.txt </dev/null; echo $? >status.txt)
  local side
  for side in status out err; do
    if ! cmp -s "$work/linux/$side.txt" <(tr -d '\r' <"$work/windows/$side.txt"); then
      fail "$name: the $side differs: Linux '$(cat "$work/linux/$side.txt")', Windows '$(tr -d '\r' <"$work/windows/$side.txt")'"
    fi
  done
}

same "one layer" out.vrn landscape.png
same "an existing output" out.vrn landscape.png
same "-f after the names" two.vrn landscape.png landscape.png -f
same "4-bit indices, palettes merged" merged.vrn landscape.png nibbles.png
same "--transparent in use" --transparent 1 t.vrn landscape.png
same "--transparent free" --transparent=250 t.vrn landscape.png
same "--transparent 300" --transparent 300 t.vrn landscape.png
same "--half-transparent unsaid" h.vrn half.png
same "--half-transparent opaque" --half-transparent opaque h.vrn half.png
same "--half-transparent maybe" --half-transparent maybe h.vrn half.png
same "a PNG in the output's place" landscape.png tiny.png
same "no .vrn name" out.bin landscape.png
same "no layer" lonely.vrn
same "standard input twice" s.vrn - -
same "layers of two sizes" sizes.vrn landscape.png small.png
same "an RGB PNG" rgb.vrn rgb.png
same "not a PNG" text.vrn text.png
same "a missing PNG" none.vrn missing.png
same "40000 x 40000 claimed by a few bytes" claim.vrn claim.png
same "an unknown option" --png out.vrn landscape.png
same "--version" --version
for f in out two merged t h; do
  checks=$((checks + 1))
  if [[ -e $work/linux/$f.vrn ]] && ! cmp -s "$work/linux/$f.vrn" "$work/windows/$f.vrn"; then
    fail "$f.vrn: the VORN bytes differ"
  fi
done
checks=$((checks + 1))
[[ ! -e $work/windows/claim.vrn && ! -e $work/windows/sizes.vrn ]] || fail "a refused picture left a file"
checks=$((checks + 1))
[[ -z $(find "$work/windows" -name '.*vorn-*') ]] || fail "a temporary file was left"

cd "$work/windows"
# Names in any script, and standard input from a file and from a pipe.
mkdir 写真
cp landscape.png "写真/猫 photo.png"
checks=$((checks + 1))
wine ../vorn-write.exe "写真/猫 photo.vrn" "写真/猫 photo.png" >japanese.txt 2>&1 </dev/null ||
  fail "a Japanese name: $(cat japanese.txt)"
grep -q '^写真/猫 photo.vrn: 320 x 200' japanese.txt || fail "a Japanese name: $(cat japanese.txt)"
cmp -s "写真/猫 photo.vrn" out.vrn || fail "a Japanese name: not the same picture"
checks=$((checks + 1))
wine ../vorn-write.exe stdin.vrn - <landscape.png >stdin.txt 2>&1 || fail "standard input: $(cat stdin.txt)"
cmp -s stdin.vrn out.vrn || fail "from standard input: not the same picture"
checks=$((checks + 1))
cat landscape.png | wine ../vorn-write.exe pipe.vrn - >pipe.txt 2>&1 || fail "a pipe: $(cat pipe.txt)"
cmp -s pipe.vrn out.vrn || fail "from a pipe: not the same picture"
checks=$((checks + 1))
wine ../vorn-write.exe --help >help.txt 2>&1 </dev/null
grep -q 'Ctrl-C, closing the window' help.txt || fail "--help speaks of Windows' interruptions"

echo "$((checks - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
