#!/usr/bin/env bash
# Runs the whole test suite: the native build (with the desktop loaders
# through Debian's own gdk-pixbuf, Qt 5 and Qt 6, gdk-pixbuf-thumbnailer, and
# Eye of GNOME under Xvfb with a screenshot check; the GIMP plug-in in
# gimp-console-2.10 and GIMP's window under Xvfb; the Python package under
# pytest with Debian's Pillow), the same under ASan and
# UBSan (64-bit and 32-bit) and under ThreadSanitizer, the Windows DLL, the
# tools and the WIC codec (64- and 32-bit) in a real Windows loader (wine),
# coverage with the docs' figures checked against it, and the fuzz targets
# for a bounded time from their checked-in corpora.
set -euo pipefail
cd "$(dirname "$0")"
# The strictness of CI: a test that cannot do its work here (a sparse file
# of several GiB, say) fails instead of skipping, and no test rewrites a
# checked-in table.
export CI=${CI:-1}
bash tools/install-deps.sh

echo "== format (.clang-format)"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
# Tests that skip say why; they are listed again, and counted, at the end.
skips=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# win64 before win32, whose WIC test runs both word sizes' codecs.
for preset in native asan asan32 tsan win64 win32; do
  echo "== $preset"
  cmake --workflow --preset "$preset" 2>&1 | tee "$log" | grep -vE '^\[ *[0-9]+%\]|^-- |^$'
  while read -r name; do
    why=$(awk -v name="$name" '
      /^[0-9]+\/[0-9]+ Test: / { inside = substr($0, index($0, " Test: ") + 7) == name; next }
      inside && seen { print; exit }
      inside && /: Skipped$/ { seen = 1 }' "build/$preset/Testing/Temporary/LastTest.log")
    skips+=("$preset: $name: ${why:-no reason given}")
  done < <(grep -E '\*\*\*Skipped|Not Run' "$log" | sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*/\1/')
done
echo "== coverage, and the docs' figures against what the build and the coverage show"
bash tests/coverage.sh >build/coverage-report.txt ||
  { cat build/coverage-report.txt; exit 1; }
bash tests/docs_check.sh build/native build/coverage-report.txt
echo "== Debian packages (installed on this machine, used and removed)"
bash tests/library/packages_check.sh out
echo "== reproducible release"
bash release/reproducible.sh
# Each fuzz target for a bounded time (VORN_FUZZ_SECONDS, default 45).
bash fuzz/run.sh "${VORN_FUZZ_SECONDS:-45}"
for skip in "${skips[@]}"; do echo "skipped: $skip"; done
echo "== all tests passed, ${#skips[@]} skipped"
