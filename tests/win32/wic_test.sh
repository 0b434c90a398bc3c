#!/usr/bin/env bash
# The WIC codec in Windows' own loader, 64-bit and 32-bit, in a wine prefix
# made for the test alone (so that nothing on the machine is set up before,
# and nothing registered is left after). The DLLs are copied where an
# installer would put them, a folder with a space in its name; the 64-bit
# test registers its DLL with regsvr32 and, while it is registered, runs
# the 32-bit test (which compares every picture with vorn.spi's), then
# unregisters it. One wine start for all of it.
#   wic_test.sh WIN32_BUILD_DIR WIN64_BUILD_DIR SOURCE_DIR
set -uo pipefail
win32=$1 win64=$2 source=$3
for f in "$win32/vorn-wic.dll" "$win32/vorn_wic_test.exe" "$win32/vorn.spi" \
  "$win64/vorn-wic.dll" "$win64/vorn_wic_test.exe"; do
  if [[ ! -f $f ]]; then
    echo "FAILED: $f is not built (cmake --build --preset win32, and --preset win64)"
    exit 1
  fi
done
work=$(mktemp -d /tmp/vorn-wic-test-XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEARCH
cleanup() {
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

started=$SECONDS
if ! wineboot --init </dev/null >"$work/wineboot.log" 2>&1; then
  cat "$work/wineboot.log"
  echo "FAILED: wine could not make a prefix in $WINEPREFIX"
  exit 1
fi
echo "a scratch wine prefix made in $((SECONDS - started)) s"
install="$work/Program Files/VORN 画像"
mkdir -p "$install/x64" "$install/x86" "$work/scratch"
cp "$win64/vorn-wic.dll" "$install/x64/"
cp "$win32/vorn-wic.dll" "$install/x86/"

wine "$win64/vorn_wic_test.exe" --dll "$install/x64/vorn-wic.dll" --source "$source" \
  --scratch "$work/scratch" \
  --second "$win32/vorn_wic_test.exe" "$install/x86/vorn-wic.dll" "$win32/vorn.spi" </dev/null
