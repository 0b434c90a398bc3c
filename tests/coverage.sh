#!/usr/bin/env bash
# Which lines and branches of the plug-in's own code (decode/, plugin/,
# platform/) and of the library for other hosts (library/) the unit tests,
# the library's tests and the checked-in fuzz corpora reach, measured
# with clang's source-based coverage. Prints llvm-cov's report, then every
# line left unreached (docs/robustness.md says why each one is).
#   bash tests/coverage.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset coverage >/dev/null
cmake --build --preset coverage >/dev/null
build=build/coverage
profiles=$build/profiles
rm -rf "$profiles" && mkdir -p "$profiles"

LLVM_PROFILE_FILE="$profiles/unit-%p.profraw" $build/tests/vorn_tests >"$build/unit.log" 2>&1 ||
  { tail -30 "$build/unit.log"; echo "FAILED: the unit tests"; exit 1; }
objects=("$build/tests/vorn_tests")
for tests in vorn_library_tests vorn_plain_library_tests; do
  LLVM_PROFILE_FILE="$profiles/$tests-%p.profraw" "$build/tests/desktop/$tests" \
    >"$build/$tests.log" 2>&1 || { tail -30 "$build/$tests.log"; echo "FAILED: $tests"; exit 1; }
  objects+=(-object "$build/tests/desktop/$tests")
done
for target in get_picture picture_info decode_layer; do
  if [[ $target == decode_layer ]]; then seeds=(fuzz/seeds/decode_layer); else seeds=(samples tests/fixtures); fi
  LLVM_PROFILE_FILE="$profiles/$target-%p.profraw" "$build/fuzz/${target}_replay" \
    "fuzz/corpus/$target" "${seeds[@]}" >/dev/null
  objects+=(-object "$build/fuzz/${target}_replay")
done
llvm-profdata-14 merge -o "$build/all.profdata" "$profiles"/*.profraw
# Each replayer has its own LLVMFuzzerTestOneInput; llvm-cov warns of the
# namesakes, which are not the plug-in's code.
mapfile -t sources < <(git ls-files decode plugin platform library | grep -E '\.(cpp|h)$')
llvm-cov-14 report "${objects[@]}" -instr-profile="$build/all.profdata" "${sources[@]}"
echo
echo "Lines never reached:"
llvm-cov-14 show "${objects[@]}" -instr-profile="$build/all.profdata" -format=text \
  -show-line-counts "${sources[@]}" |
  awk -F'|' '/^\/.*:$/ {file = $0; sub(/:$/, "", file); sub(".*/(decode|plugin|platform|library)/", "&", file); next}
             $2 ~ /^ *0$/ {n = $1; gsub(/ /, "", n); print "  " file ":" n ":" $3}' |
  sed "s|$PWD/||"
