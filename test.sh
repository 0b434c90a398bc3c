#!/usr/bin/env bash
# Runs the whole test suite: the native build (with the desktop loaders
# through Debian's own gdk-pixbuf, Qt 5 and Qt 6, gdk-pixbuf-thumbnailer, and
# Eye of GNOME under Xvfb with a screenshot check; the GIMP plug-in in
# gimp-console-2.10 and GIMP's window under Xvfb; the Python package under
# pytest with Debian's Pillow), the same under ASan and
# UBSan (64-bit and 32-bit) and under ThreadSanitizer, the Windows DLL, the
# tools and the WIC codec (64- and 32-bit) in a real Windows loader (wine),
# and the fuzz targets for a bounded time from their checked-in corpora.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh

echo "== format (.clang-format)"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
# win64 before win32, whose WIC test runs both word sizes' codecs.
for preset in native asan asan32 tsan win64 win32; do
  echo "== $preset"
  cmake --workflow --preset "$preset" 2>&1 | grep -vE '^\[ *[0-9]+%\]|^-- |^$'
done
echo "== Debian packages (installed on this machine, used and removed)"
bash tests/library/packages_check.sh out
echo "== reproducible release"
bash release/reproducible.sh
# Each fuzz target for a bounded time (VORN_FUZZ_SECONDS, default 45).
bash fuzz/run.sh "${VORN_FUZZ_SECONDS:-45}"
echo "== all tests passed"
