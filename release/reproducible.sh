#!/usr/bin/env bash
# Two builds of one commit give the same bytes: builds the win32 preset
# again from a copy of the sources in another folder, packs both, and
# compares vorn.spi, vorn-convert.exe and the zip.
#   bash release/reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."
copy=$(mktemp -d /tmp/vorn-reproduce-XXXXXX)
trap 'rm -rf "$copy"' EXIT
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}

cmake --preset win32 >/dev/null
cmake --build --preset win32 --target vorn vorn-convert >/dev/null
bash release/package.sh build/win32 "$copy/first" >/dev/null

# The same files, somewhere else, built from nothing.
mkdir -p "$copy/elsewhere/src"
while IFS= read -r -d '' f; do
  [[ -e $f ]] && cp --parents -t "$copy/elsewhere/src" "$f"
done < <(git ls-files -z --cached --others --exclude-standard)
(cd "$copy/elsewhere/src" && git init -q && cmake --preset win32 >/dev/null &&
   cmake --build --preset win32 --target vorn vorn-convert >/dev/null &&
   bash release/package.sh build/win32 "$copy/second" >/dev/null)

status=0
for f in build/win32/vorn.spi build/win32/vorn-convert.exe; do
  if cmp -s "$f" "$copy/elsewhere/src/$f"; then echo "same bytes: $(basename "$f")"
  else echo "FAILED: $(basename "$f") differs between the two builds"; status=1; fi
done
zip=$(basename "$copy"/first/*.zip)
if cmp -s "$copy/first/$zip" "$copy/second/$zip"; then echo "same bytes: $zip ($(sha256sum "$copy/first/$zip" | cut -d' ' -f1))"
else echo "FAILED: $zip differs between the two builds"; status=1; fi
exit $status
