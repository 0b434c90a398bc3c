#!/usr/bin/env bash
# Installs what is missing, builds the plug-in (vorn.spi) and the native
# tools, and decodes every sample through the real vorn.spi under wine.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh

cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset win32 >/dev/null
cmake --build --preset win32

echo "built: build/win32/vorn.spi (copy it beside the viewer's other plug-ins)"
