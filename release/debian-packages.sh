#!/usr/bin/env bash
# Builds the Debian packages from a copy of the tracked sources, the way
# Debian builds them (dpkg-buildpackage, debhelper), and copies the .debs
# into OUT_DIR:
#   bash release/debian-packages.sh [OUT_DIR]   (out)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-out}
version=$(dpkg-parsechangelog -S Version)
stage=build/deb
rm -rf "$stage"
mkdir -p "$stage/vorn-${version%-*}" "$out"
# The sources as committed (with what is changed but not yet committed),
# less the fuzz corpora the packages do not need.
git ls-files -z | grep -zv '^fuzz/corpus/' | tar --null -T - -cf - | tar -xf - -C "$stage/vorn-${version%-*}"
(cd "$stage/vorn-${version%-*}" &&
  DEB_BUILD_OPTIONS="nocheck parallel=2" dpkg-buildpackage -b -us -uc --no-pre-clean)
rm -f "$out"/*.deb
cp "$stage"/*.deb "$out/"
ls "$out"/*.deb
