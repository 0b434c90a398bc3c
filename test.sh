#!/usr/bin/env bash
# Runs the whole test suite: the native build, the same under ASan and UBSan
# (64-bit and 32-bit), and the Windows DLL in a real Windows loader (wine).
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh

for preset in native asan asan32 win32; do
  echo "== $preset"
  cmake --workflow --preset "$preset" 2>&1 | grep -vE '^\[ *[0-9]+%\]|^-- |^$'
done
echo "== all test presets passed"
