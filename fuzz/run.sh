#!/usr/bin/env bash
# Builds the fuzz targets and runs each from its checked-in corpus
# (fuzz/corpus/TARGET, minimised) and its seeds; fails on any finding
# (crash, read past the input, leak, broken invariant, timeout).
#   bash fuzz/run.sh [SECONDS_PER_TARGET]   bounded run on every core (default 60; the test run gives 45)
#   bash fuzz/run.sh --campaign RUNS        RUNS executions per target on every core, then
#                                           the corpus merged (minimised) back into fuzz/corpus
# What a run finds is saved in build/fuzz/findings/; replay it with
#   build/fuzz/fuzz/TARGET_fuzzer -timeout=60 FILE
set -euo pipefail
cd "$(dirname "$0")/.."
campaign=0 seconds=60 runs=0
if [[ ${1:-} == --campaign ]]; then campaign=1 runs=${2:?--campaign needs a number of runs}; else seconds=${1:-60}; fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target get_picture_fuzzer picture_info_fuzzer decode_layer_fuzzer \
  pixbuf_loader_fuzzer qt_reader_fuzzer wic_stream_fuzzer >/dev/null
# A small quarantine: a use after free is caught within a call all the same.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:malloc_context_size=8}
cores=$(nproc)

for target in get_picture picture_info decode_layer pixbuf_loader qt_reader wic_stream; do
  fuzzer=build/fuzz/fuzz/${target}_fuzzer
  found=build/fuzz/corpus/$target  # what this run adds; not checked in
  rm -rf "$found"
  mkdir -p "$found" build/fuzz/findings
  if [[ $target == decode_layer ]]; then seeds=(fuzz/seeds/decode_layer); else seeds=(samples tests/fixtures); fi
  # The loaders and the WIC codec's stream path start from what reached the
  # most of the decoder.
  if [[ $target == pixbuf_loader || $target == qt_reader || $target == wic_stream ]]; then
    seeds+=(fuzz/corpus/get_picture)
  fi
  # The loaders keep what arrives in memory that grows past 64 KiB: their
  # inputs reach a few MiB (the fixtures hold one over 64 KiB).
  max_len=65536
  if [[ $target == pixbuf_loader || $target == qt_reader ]]; then max_len=4194304; fi
  mkdir -p fuzz/corpus/$target
  corpus=(fuzz/corpus/$target "${seeds[@]}")
  flags=(-dict=fuzz/vorn.dict -timeout=10 -rss_limit_mb=2048 -max_len=$max_len
         -artifact_prefix=build/fuzz/findings/ -print_final_stats=1)
  log=build/fuzz/$target.log
  start=$(date +%s)
  if ((campaign)); then
    echo "== $target: $runs runs on $cores cores"
    stop=(-runs=$((runs / cores)))
  else
    echo "== $target: $seconds s on $cores cores"
    stop=(-max_total_time="$seconds")
  fi
  # One process a core, all adding to one folder.
  rm -f "$log".*
  pids=()
  for ((w = 0; w < cores; w++)); do
    "$fuzzer" "$found" "${corpus[@]}" "${flags[@]}" "${stop[@]}" >"$log.$w" 2>&1 &
    pids+=($!)
  done
  # The first process to fail stops the others: a finding is not kept waiting
  # for the rest of a campaign.
  status=0
  for ((w = 0; w < cores; w++)); do
    if ! wait -n "${pids[@]}" 2>/dev/null; then status=1; kill "${pids[@]}" 2>/dev/null || true; fi
  done
  for ((w = 0; w < cores; w++)); do cat "$log.$w"; done >"$log"
  if ((status)); then
    grep -E 'ERROR|invariant|SUMMARY|Test unit written' "$log" | head -20
    echo "FAILED: $target found a fault; the input is in build/fuzz/findings/"
    exit 1
  fi
  executed=$(grep -h 'stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s}')
  echo "$executed executions in $(( $(date +%s) - start )) s; $(grep -h 'DONE' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+')"
  if ((campaign)); then
    merged=build/fuzz/merged/$target
    rm -rf "$merged" && mkdir -p "$merged"
    "$fuzzer" -merge=1 -max_len=$max_len "$merged" fuzz/corpus/$target "$found" "${seeds[@]}" >"$log.merge" 2>&1
    rm -rf fuzz/corpus/$target && mkdir -p fuzz/corpus/$target && cp "$merged"/* fuzz/corpus/$target/
    echo "corpus: $(ls fuzz/corpus/$target | wc -l) files, $(du -sk fuzz/corpus/$target | cut -f1) KiB"
  fi
done
echo "== fuzzing found nothing"
