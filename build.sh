#!/usr/bin/env bash
# Installs what is missing, builds the plug-in (vorn.spi), the tools and the
# WIC codec (vorn-wic.dll, 32- and 64-bit), decodes every sample through the
# real vorn.spi in a Windows loader (wine), and packs the Windows release
# (out/vorn-spi-VERSION-win32.zip); builds the Debian packages (out/*.deb:
# libvorn1, libvorn-dev, vorn-tools, vorn-mime-info, the gdk-pixbuf,
# Qt 5 and Qt 6 loaders, gimp-plugin-vorn and python3-vorn).
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh

# Build output is shown only when a step fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
quiet() {
  echo "$*"
  "$@" >"$log" 2>&1 || { cat "$log"; echo "failed: $*"; exit 1; }
}
quiet cmake --preset native
quiet cmake --build --preset native
test -f build/native/integrations/gdk-pixbuf/libpixbufloader-vorn.so
test -f build/native/integrations/gimp/plug-ins/file-vorn/file-vorn
quiet cmake --preset win32
quiet cmake --build --preset win32
test -f build/win32/vorn.spi && test -f build/win32/vorn-convert.exe &&
  test -f build/win32/vorn-write.exe && test -f build/win32/vorn-wic.dll
quiet cmake --preset win64
quiet cmake --build --preset win64
test -f build/win64/vorn-wic.dll

out="$PWD/out/samples"
mkdir -p "$out"
# One wine process decodes them all: the Windows converter loads vorn.spi
# with LoadLibrary and calls its GetPicture; -f: they are made anew each time.
WINEDEBUG=-all wine build/win32/vorn-convert.exe -f --plugin build/win32/vorn.spi \
  --out-dir "$out" samples/*.vrn </dev/null
echo
echo "plug-in: $PWD/build/win32/vorn.spi (copy it beside your viewer's other plug-ins)"
echo "WIC codec: $PWD/build/win64/vorn-wic.dll and $PWD/build/win32/vorn-wic.dll (regsvr32, as administrator)"
echo "decoded samples (PNG, through vorn.spi under wine): $out"
# The release a Windows user downloads.
bash release/package.sh build/win32 out
# The packages a Debian user installs, built by Debian's own tools.
quiet bash release/debian-packages.sh out
echo "Debian packages: $(cd out && ls *.deb | tr '\n' ' ')(in $PWD/out)"
