#!/usr/bin/env bash
# Installs, on Debian 12 as root, whatever the build and the tests need and
# the machine lacks. Quiet and quick when everything is there.
set -euo pipefail

packages=(
  cmake g++ clang clang-format libclang-rt-14-dev llvm-14 googletest libbenchmark-dev
  g++-multilib libspng-dev zlib1g-dev
  g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 zip python3 gnuplot-nox
)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

# The desktop loaders: gdk-pixbuf, Qt 5 and Qt 6 to build against, and the
# programs their tests run (Eye of GNOME under Xvfb, the MIME database).
# Without recommends: they would bring a whole desktop.
desktop_packages=(
  libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin qtbase5-dev qt6-base-dev libx11-dev
  shared-mime-info eog librsvg2-common xvfb dbus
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

# wine makes its prefix on first use; do it once here, quietly.
if [[ ! -d "${WINEPREFIX:-$HOME/.wine}" ]]; then
  WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init </dev/null >/dev/null 2>&1 || true
fi
