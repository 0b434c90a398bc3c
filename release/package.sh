#!/usr/bin/env bash
# Packs the Windows release from the win32 and win64 builds: vorn.spi,
# vorn-convert.exe, vorn-write.exe, the WIC codec (x86/vorn-wic.dll and
# x64/vorn-wic.dll), README.txt and LICENSE (with CR LF line ends) and
# SHA256SUMS, in a zip whose entries have a fixed order, mode and time (the
# commit's, or SOURCE_DATE_EPOCH), so the same sources give the same bytes.
#   bash release/package.sh [BUILD_DIR [OUT_DIR [WIN64_BUILD_DIR]]]
#                                        (build/win32, out, BUILD_DIR's sibling win64)
# Prints the zip's path and SHA-256.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/win32} out=${2:-out}
build64=${3:-$(dirname "$build")/win64}
version=$(sed -n 's/^project(vorn VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
files=(vorn.spi vorn-convert.exe vorn-write.exe x64/vorn-wic.dll x86/vorn-wic.dll README.txt LICENSE
       SHA256SUMS)

mkdir "$stage/x64" "$stage/x86"
cp "$build/vorn.spi" "$build/vorn-convert.exe" "$build/vorn-write.exe" "$stage/"
cp "$build64/vorn-wic.dll" "$stage/x64/"
cp "$build/vorn-wic.dll" "$stage/x86/"
sed "s/@VERSION@/$version/; s/\$/\r/" release/README.txt >"$stage/README.txt"
sed 's/$/\r/' LICENSE >"$stage/LICENSE"
(cd "$stage" && sha256sum "${files[@]:0:7}" >SHA256SUMS)
for f in "${files[@]}"; do
  chmod 644 "$stage/$f"
  touch -d "@$epoch" "$stage/$f"
done
mkdir -p "$out"
zip=$(cd "$out" && pwd)/vorn-spi-$version-win32.zip
rm -f "$zip"
# -X: no extra fields (owners, extended times); the times are local, so UTC.
(cd "$stage" && TZ=UTC zip -X -q -9 "$zip" "${files[@]}")
echo "release: $zip"
echo "sha256:  $(sha256sum "$zip" | cut -d' ' -f1)"
