#!/usr/bin/env bash
# The Debian packages as a user gets them, checked on this machine:
#   packages_check.sh DEB_DIR
# lintian on every package; then all of them installed (dpkg -i, as root),
# the examples built and run against the installed files (pkg-config and
# find_package), what Debian's tools then know of VORN images (the loader
# cache, the MIME type, the application that opens one, a double-click's
# `gio open` starting Eye of GNOME, a thumbnail of a picture too large to
# load whole), and everything removed again, the machine as it was.
set -uo pipefail
debs=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
packages=(libvorn1 libvorn-dev vorn-tools vorn-mime-info vorn-gdk-pixbuf-loader
  vorn-qt5-image-plugin vorn-qt6-image-plugin gimp-plugin-vorn python3-vorn)
pids=()
passed=0 failed=0
check() {  # check WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else echo "FAILED: $what"; failed=$((failed + 1)); fi
}
installed() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'; }
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for p in "${packages[@]}"; do
    if installed "$p"; then
      DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=900 remove "$p" \
        </dev/null >/dev/null 2>&1
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
unset GDK_PIXBUF_MODULE_FILE XDG_DATA_HOME XDG_DATA_DIRS XDG_CONFIG_HOME XDG_CURRENT_DESKTOP
export HOME=$work/home
mkdir -p "$HOME"

echo "== lintian"
all=()
for p in "${packages[@]}"; do
  deb=$(ls "$debs/${p}_"*.deb 2>/dev/null | head -1)
  check "a package $p" test -n "$deb" || continue
  all+=("$deb")
  dpkg-deb -c "$deb" >"$work/$p.files"
  check "$p carries copyright and changelog.Debian.gz" \
    bash -c "grep -q './usr/share/doc/$p/copyright\$' '$work/$p.files' &&
             grep -q './usr/share/doc/$p/changelog.Debian.gz\$' '$work/$p.files'"
  check "$p has a maintainer who can be written to" \
    bash -c "dpkg-deb -f '$deb' Maintainer | grep -qE '<[^@]+@[a-z0-9-]+\.[a-z]+>' &&
             ! dpkg-deb -f '$deb' Maintainer | grep -q localhost"
done
# One run over every package (lintian's start is slow); warnings are shown.
check "lintian finds no error" lintian --fail-on error --tag-display-limit 0 "${all[@]}"
depends() { dpkg-deb -f "$debs/${1}_"*.deb Depends; }
check "the gdk-pixbuf loader depends on no Qt" bash -c "! grep -qi qt <<<'$(depends vorn-gdk-pixbuf-loader)'"
check "the Qt 5 plugin depends on Qt 5 alone" bash -c "grep -q libqt5gui5 <<<'$(depends vorn-qt5-image-plugin)' && ! grep -q libqt6 <<<'$(depends vorn-qt5-image-plugin)'"
check "the Qt 6 plugin depends on Qt 6 alone" bash -c "grep -q libqt6gui6 <<<'$(depends vorn-qt6-image-plugin)' && ! grep -q libqt5 <<<'$(depends vorn-qt6-image-plugin)'"
check "the GIMP plug-in depends on GIMP and no Qt" bash -c "grep -q libgimp2.0 <<<'$(depends gimp-plugin-vorn)' && ! grep -qi qt <<<'$(depends gimp-plugin-vorn)'"
check "python3-vorn depends on python3 and libvorn1 alone" \
  test "$(depends python3-vorn)" == "libvorn1 (>= 1.0), python3:any"
check "libvorn1 depends on the C library alone" bash -c "[[ '$(depends libvorn1)' == libc6* ]]"
for p in "${packages[@]}"; do
  if installed "$p"; then echo "FAILED: $p is installed already; remove it first"; exit 1; fi
done

echo "== install (apt, waiting while another install holds dpkg's lock)"
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=900 "$@" </dev/null; }
if ! apt_get install --no-install-recommends "${all[@]}" >"$work/apt.log" 2>&1; then
  cat "$work/apt.log"
  echo "FAILED: the packages do not install"
  exit 1
fi
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for f in /usr/include/vorn/vorn.h /usr/lib/$multiarch/libvorn.so.1 /usr/lib/$multiarch/libvorn.a \
  /usr/lib/$multiarch/pkgconfig/vorn.pc /usr/lib/$multiarch/cmake/vorn/vornConfig.cmake \
  /usr/share/man/man1/vorn-convert.1.gz /usr/share/man/man1/vorn-write.1.gz; do
  check "installed: $f" test -e "$f"
done

echo "== the examples, built against the installed files"
examples=/usr/share/doc/libvorn-dev/examples
cp -r "$examples" "$work/examples"
gunzip -f "$work"/examples/*.gz 2>/dev/null
sample="$work/Küste bei Nacht.vrn"
cp "$src/samples/landscape.vrn" "$sample"
check "pkg-config builds the C example" \
  bash -c "cc -Wall -Wextra -Werror '$work/examples/vorn_to_pam.c' \$(pkg-config --cflags --libs vorn) -o '$work/vorn-to-pam'"
check "the C example links libvorn.so.1" grep -q 'libvorn.so.1' <(objdump -p "$work/vorn-to-pam")
check "the C example decodes the sample" "$work/vorn-to-pam" "$sample" "$work/picture.pam"
check "CMake's find_package builds the C++ example" \
  bash -c "cmake -S '$work/examples' -B '$work/examples-build' >'$work/cmake.log' 2>&1 &&
           cmake --build '$work/examples-build' >>'$work/cmake.log' 2>&1 || { cat '$work/cmake.log'; false; }"
check "the C++ example writes each layer" "$work/examples-build/vorn-layers" "$sample" "$work/layer"
check "the C++ example with libvorn.a inside writes the same" \
  "$work/examples-build/vorn-layers-static" "$sample" "$work/static-layer"
check "the static one needs no libvorn.so" bash -c "! objdump -p '$work/examples-build/vorn-layers-static' | grep -q libvorn"
# The picture as the installed vorn-convert writes it (PNG, the transparent
# index see-through), read back by ImageMagick, against the C example's; the
# C++ example's layers stacked front to back through alpha 0, against both.
check "vorn-convert writes the PNG" vorn-convert -f "$sample" "$work/picture.png"
check "ImageMagick reads the PNG" convert "$work/picture.png" -depth 8 "$work/convert.pam"
check "the C example's picture, the PNG and the stacked layers agree" python3 - "$work" <<'PY'
import glob, sys
work = sys.argv[1]
def pam(name):
    data = open(name, "rb").read()
    header, _, body = data.partition(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in header.splitlines()[1:])
    depth = int(fields[b"DEPTH"])
    pixels = [body[i:i + depth] for i in range(0, len(body), depth)]
    return int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), pixels
width, height, picture = pam(work + "/picture.pam")
assert width == 320 and height == 200 and len(picture) == width * height
_, _, png = pam(work + "/convert.pam")
# ImageMagick drops the colour under alpha 0; the alpha and every opaque
# colour must agree.
for got, want in zip(png, picture):
    if len(got) == 3: got += b"\xff"
    assert got[3] == want[3] and (want[3] == 0 or got == want), (got, want)
layers = sorted(glob.glob(work + "/layer-*.pam"))
assert len(layers) == 3, layers
stacked = None
for name in layers:
    _, _, pixels = pam(name)
    stacked = pixels if stacked is None else [
        mine if mine[3] != 0 else theirs for mine, theirs in zip(stacked, pixels)]
assert stacked == picture, "the stacked layers are not the picture"
for name in layers:
    assert open(name, "rb").read() == open(name.replace("layer-", "static-layer-"), "rb").read()
print("picture, PNG and", len(layers), "stacked layers agree")
PY

echo "== GIMP and Python with the installed packages"
check "the installed Python package reads the sample through Pillow and alone" \
  env -u VORN_LIBRARY -u PYTHONPATH /usr/bin/python3 -B -c "
import sys, vorn
from PIL import Image
im = Image.open(sys.argv[1])
assert (im.format, im.size, im.n_frames) == ('VORN', (320, 200), 3)
assert im.tobytes() == bytes(vorn.read(sys.argv[1]).pixels)
" "$sample"
gimp_home=$work/gimp
mkdir -p "$gimp_home/profile"
check "GIMP opens the sample's three layers with the installed plug-in" \
  bash -c "HOME='$gimp_home' GIMP2_DIRECTORY='$gimp_home/profile' gimp-console-2.10 -i -n --no-fonts --no-data \
    -b '(gimp-message (string-append \"layers \" (number->string (car (gimp-image-get-layers (car (gimp-file-load RUN-NONINTERACTIVE \"$sample\" \"$sample\")))))))' \
    -b '(gimp-quit 0)' 2>&1 | grep -q 'layers 3'"

echo "== what the desktop knows"
cache=$(pkg-config gdk-pixbuf-2.0 --variable gdk_pixbuf_cache_file)
check "the loader cache lists vorn" grep -q libpixbufloader-vorn "$cache"
printf 'VORN\0' | cat - <(tail -c +6 "$src/samples/tiny.vrn") >"$work/no extension"
for file in "$sample" "$work/no extension"; do
  type=$(gio info -a standard::content-type "$file" | sed -n 's/.*content-type: //p')
  check "content type of $(basename "$file") is image/x-vorn (got $type)" test "$type" == image/x-vorn
done
mime=$(gio mime image/x-vorn 2>&1)
echo "$mime"
check "gio mime: Eye of GNOME's entry opens image/x-vorn by default" \
  grep -q 'Default application for “image/x-vorn”: vorn-eog.desktop' <<<"$mime"
check "gio mime: Gwenview's entry is not offered without Gwenview" \
  bash -c "command -v gwenview >/dev/null || ! grep -q vorn-gwenview <<<'$mime'"
default=$(xdg-mime query default image/x-vorn)
check "xdg-mime query default image/x-vorn is vorn-eog.desktop (got $default)" \
  test "$default" == vorn-eog.desktop
# A double-click: gio open, on a display of our own, starts Eye of GNOME
# with the file.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display") GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
dbus-run-session -- bash -c "gio open '$sample'; sleep 20" >"$work/open.log" 2>&1 &
pids+=($!)
opened=no
for _ in $(seq 150); do
  if pgrep -f "eog .*Küste bei Nacht" >/dev/null; then opened=yes; break; fi
  sleep 0.1
done
check "gio open starts Eye of GNOME with the picture" test $opened == yes
pkill -f "eog .*Küste bei Nacht" 2>/dev/null
# A thumbnail of a picture over 1 GiB as RGBA: its thumbnail is small.
python3 - "$work/large.vrn" <<'PY'
import struct, sys
width, height = 16385, 16384
layer = b"\0" * 81 + struct.pack("<I", 2) + struct.pack("<IIB", 0, width * height // 2, 1) \
    + struct.pack("<IIB", 0, width * height, 2) + struct.pack("<I", 0)
palette = bytes(range(256)) * 3
open(sys.argv[1], "wb").write(b"VORN\0" + b"\0" * 5 + struct.pack("<iiHB", width, height, 1, 0)
                              + palette + layer)
PY
check "gdk-pixbuf-thumbnailer makes a thumbnail of a 16385 x 16384 picture" \
  gdk-pixbuf-thumbnailer -s 128 "$work/large.vrn" "$work/large.png"
check "the thumbnail is 128 pixels wide" \
  test "$(identify -format %wx%h "$work/large.png" 2>/dev/null)" == 128x128

echo "== remove"
check "the packages are removed" apt_get remove "${packages[@]}" >"$work/apt.log" 2>&1
check "the loader cache no longer lists vorn" bash -c "! grep -q libpixbufloader-vorn '$cache'"
check "nothing opens image/x-vorn any more" bash -c "! gio mime image/x-vorn 2>&1 | grep -q vorn-eog"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
