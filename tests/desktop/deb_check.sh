#!/usr/bin/env bash
# Installs the .deb on this machine as a user would (dpkg -i, as root),
# checks that Debian's own tools now know VORN pictures with no help from
# the environment, and removes it again (dpkg -r), checking that the machine
# is as before. Not part of test.sh, since it changes the machine.
#   bash tests/desktop/deb_check.sh out/vorn-image-loaders_VERSION_amd64.deb
set -euo pipefail
deb=$(realpath "$1")
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
query=$(pkg-config gdk-pixbuf-2.0 --variable gdk_pixbuf_query_loaders)
cache=$(pkg-config gdk-pixbuf-2.0 --variable gdk_pixbuf_cache_file)
cp samples/landscape.vrn "$work/Blick über die Küste.vrn"
printf 'VORN\0' | cat - <(tail -c +6 samples/tiny.vrn) >"$work/no-extension"
unset GDK_PIXBUF_MODULE_FILE XDG_DATA_HOME
if dpkg-query -W vorn-image-loaders >/dev/null 2>&1; then
  echo "vorn-image-loaders is installed already; remove it first"; exit 1
fi

echo "== dpkg -i $(basename "$deb")"
dpkg -i "$deb"
echo "== what Debian's tools say"
grep -A1 'libpixbufloader-vorn.so' "$cache"
"$query" | grep -q '"vorn" 4 "gdk-pixbuf" "VORN image"' && echo "gdk-pixbuf-query-loaders lists vorn"
for file in "$work/Blick über die Küste.vrn" "$work/no-extension"; do
  type=$(gio info -a standard::content-type "$file" | sed -n 's/.*content-type: //p')
  echo "content type of $(basename "$file"): $type"
  [[ $type == image/x-vorn ]]
  if command -v xdg-mime >/dev/null; then echo "xdg-mime: $(xdg-mime query filetype "$file")"; fi
done
gdk-pixbuf-thumbnailer -s 128 "$work/Blick über die Küste.vrn" "$work/thumbnail.png"
file "$work/thumbnail.png"
ls /usr/share/thumbnailers/vorn.thumbnailer
for qt in 5 6; do
  ls "$(dpkg -L vorn-image-loaders | grep "qt$qt/plugins/imageformats/libqvorn.so")"
done

echo "== dpkg -r vorn-image-loaders"
dpkg -r vorn-image-loaders
if grep -q libpixbufloader-vorn "$cache"; then echo "the loader cache still lists vorn"; exit 1; fi
type=$(gio info -a standard::content-type "$work/no-extension" | sed -n 's/.*content-type: //p')
echo "content type of no-extension after removal: $type"
[[ $type != image/x-vorn ]]
echo "== installed, used and removed cleanly"
