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

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ "$status" == ii* ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" </dev/null >/dev/null
fi

# wine makes its prefix on first use; do it once here, quietly.
if [[ ! -d "${WINEPREFIX:-$HOME/.wine}" ]]; then
  WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init </dev/null >/dev/null 2>&1 || true
fi
