#!/usr/bin/env bash
# Two builds of one commit give the same bytes: builds the win32 and win64
# presets again from a copy of the sources in another folder, packs both,
# and compares every program of the release and the zip.
#   bash release/reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."
copy=$(mktemp -d /tmp/vorn-reproduce-XXXXXX)
trap 'rm -rf "$copy"' EXIT
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}

build_release() {
  cmake --preset win32 >/dev/null &&
    cmake --build --preset win32 --target vorn vorn-convert vorn-write vorn-wic >/dev/null &&
    cmake --preset win64 >/dev/null && cmake --build --preset win64 --target vorn-wic >/dev/null
}
build_release
bash release/package.sh build/win32 "$copy/first" >/dev/null

# The same files, somewhere else, built from nothing.
mkdir -p "$copy/elsewhere/src"
while IFS= read -r -d '' f; do
  [[ -e $f ]] && cp --parents -t "$copy/elsewhere/src" "$f"
done < <(git ls-files -z --cached --others --exclude-standard)
(cd "$copy/elsewhere/src" && git init -q && build_release &&
   bash release/package.sh build/win32 "$copy/second" >/dev/null)

status=0
for f in build/win32/vorn.spi build/win32/vorn-convert.exe build/win32/vorn-write.exe \
  build/win32/vorn-wic.dll build/win64/vorn-wic.dll; do
  if cmp -s "$f" "$copy/elsewhere/src/$f"; then echo "same bytes: ${f#build/}"
  else echo "FAILED: ${f#build/} differs between the two builds"; status=1; fi
done
zip=$(basename "$copy"/first/*.zip)
if cmp -s "$copy/first/$zip" "$copy/second/$zip"; then echo "same bytes: $zip ($(sha256sum "$copy/first/$zip" | cut -d' ' -f1))"
else echo "FAILED: $zip differs between the two builds"; status=1; fi
exit $status
