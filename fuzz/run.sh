#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time; fails on any
# finding (crash, read past the input, leak, broken invariant).
#   bash fuzz/run.sh [SECONDS_PER_TARGET]     (default 60; CI uses 60)
# A longer local run: bash fuzz/run.sh 3600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target get_picture_fuzzer picture_info_fuzzer decode_layer_fuzzer >/dev/null

for target in get_picture picture_info decode_layer; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus" build/fuzz/findings
  if [[ $target == decode_layer ]]; then
    seeds=(fuzz/corpus/decode_layer)
  else
    seeds=(samples tests/fixtures)
  fi
  echo "== $target: $seconds s"
  log=build/fuzz/$target.log
  if ! build/fuzz/fuzz/${target}_fuzzer "$corpus" "${seeds[@]}" -dict=fuzz/vorn.dict \
       -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
       -artifact_prefix=build/fuzz/findings/ -print_final_stats=1 >"$log" 2>&1; then
    tail -40 "$log"
    echo "FAILED: $target found a fault; the input is in build/fuzz/findings/"
    exit 1
  fi
  grep -E '^Done|stat::number_of_executed_units|cov:' "$log" | tail -3
done
echo "== fuzzing found nothing"
