#!/usr/bin/env bash
# Builds the benchmark optimised and runs it; prints Google Benchmark's own
# table, then a summary of each picture against its baselines.
#   bash bench/run.sh [extra Google Benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench --target vorn_bench >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
build/bench/bench/vorn_bench --benchmark_min_time=0.5 --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_out="$out" --benchmark_out_format=json "$@"
echo
python3 - "$out" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    picture, kind = b["run_name"].split("/")
    runs.setdefault(picture, {})[kind] = b
print("| picture | plug-in ms | Mpixel/s | output GB/s | x memcpy | reference / plug-in | libspng / plug-in | peak MiB | file KiB |")
print("|---|---|---|---|---|---|---|---|---|")
for picture, r in runs.items():
    p = r["plugin"]
    t = lambda kind: r[kind]["real_time"]
    ratio = lambda kind: f"{t(kind) / t('plugin'):.1f}" if kind in r else "—"
    print(f"| {picture} | {t('plugin'):.3f} | {p['items_per_second'] / 1e6:.0f} | "
          f"{p['bytes_per_second'] / 1e9:.2f} | {t('plugin') / t('memcpy'):.2f} | "
          f"{ratio('reference')} | {ratio('libspng')} | "
          f"{p['peak_MiB']:.2f} | {p['file_KiB']:.0f} |")
PY
