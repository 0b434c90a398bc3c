#!/usr/bin/env bash
# Installs, on Debian 12 as root, whatever the build and the tests need and
# the machine lacks. Quiet and quick when everything is there.
set -euo pipefail

packages=(
  cmake g++ clang clang-format libclang-rt-14-dev llvm-14 googletest libbenchmark-dev
  g++-multilib libspng-dev zlib1g-dev
  g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 zip python3 gnuplot-nox
  g++-mingw-w64-x86-64 wine64 dpkg-dev
)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

# The desktop loaders: gdk-pixbuf, Qt 5 and Qt 6 to build against, and the
# programs their tests run (Eye of GNOME under Xvfb, the MIME database); the
# Debian packages' build and checks (debhelper, lintian, libabigail's
# abidw and abidiff, the desktop's association tools).
# GIMP and its plug-in development files, for the GIMP file plug-in and its
# batch tests; Debian's Pillow, pytest and numpy for the Python package.
# Without recommends: they would bring a whole desktop.
desktop_packages=(
  libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin qtbase5-dev qt6-base-dev libx11-dev
  shared-mime-info eog librsvg2-common xvfb dbus
  debhelper lintian abigail-tools desktop-file-utils xdg-utils libglib2.0-bin imagemagick
  gimp libgimp2.0-dev python3-pil python3-pytest python3-numpy dh-python
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ "$status" == ii* ]] || missing+=("$p")
done
missing_desktop=()
for p in "${desktop_packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ "$status" == ii* ]] || missing_desktop+=("$p")
done

if ((${#missing[@]} + ${#missing_desktop[@]})); then
  echo "installing: ${missing[*]} ${missing_desktop[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  if ((${#missing[@]})); then apt-get install -y -qq "${missing[@]}" </dev/null >/dev/null; fi
  if ((${#missing_desktop[@]})); then
    apt-get install -y -qq --no-install-recommends "${missing_desktop[@]}" </dev/null >/dev/null
  fi
fi

# libspng's source, for the Windows writer: Debian builds libspng for Linux
# only, so vorn-write.exe is built from Debian's own source package of the
# version the Linux vorn-write links, and reads PNGs as it does. apt fetches
# and checks it through a source list of its own (the machine's is left as
# it is), once; the build looks for it here.
spng_dir=/usr/local/src/vorn-deps/libspng
spng_version=$(dpkg-query -W -f='${source:Version}' libspng-dev)
if [[ "$(cat "$spng_dir/.version" 2>/dev/null)" != "$spng_version" ]]; then
  echo "fetching libspng $spng_version's source"
  fetch=$(mktemp -d)
  mkdir -p "$fetch/parts" "$fetch/lists/partial" "$fetch/cache/archives/partial"
  touch "$fetch/none.list"
  for suite in "debian bookworm bookworm-updates" "debian-security bookworm-security"; do
    read -r path suites <<<"$suite"
    printf 'Types: deb-src\nURIs: http://deb.debian.org/%s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$path" "$suites" >"$fetch/parts/$path.sources"
  done
  apt_own=(-q -o Dir::Etc::SourceList="$fetch/none.list" -o Dir::Etc::SourceParts="$fetch/parts"
           -o Dir::State::Lists="$fetch/lists" -o Dir::Cache="$fetch/cache" -o APT::Sandbox::User=root)
  apt-get "${apt_own[@]}" update >/dev/null
  # The very version, or bookworm's current one once that has moved on. apt
  # checked the files against the archive's signed index: dpkg-source need
  # not look for the uploader's key.
  (cd "$fetch" && { apt-get "${apt_own[@]}" source --download-only "libspng=$spng_version" ||
                    apt-get "${apt_own[@]}" source --download-only libspng; } >/dev/null &&
     dpkg-source --no-check -x ./*.dsc source >/dev/null)
  rm -rf "$spng_dir" && mkdir -p "$spng_dir"
  cp -r "$fetch/source/spng" "$fetch/source/LICENSE" "$spng_dir/"
  echo "$spng_version" >"$spng_dir/.version"
  rm -rf "$fetch"
fi

# wine makes its prefix on first use; do it once here, quietly.
if [[ ! -d "${WINEPREFIX:-$HOME/.wine}" ]]; then
  WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init </dev/null >/dev/null 2>&1 || true
fi
