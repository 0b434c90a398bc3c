#!/usr/bin/env bash
# Builds and runs both benchmarks and prints their tables:
#  1. the product: vorn.spi, the 32-bit DLL, timed by a Windows program in
#     a wine process beside its baselines (memcpy, a fresh block, the
#     oracle that writes exactly the changed spans, the step-by-step
#     decoder); its full results, sweeps included, go to out/bench/dll.json;
#  2. the native 64-bit build under Google Benchmark (the same baselines and
#     libspng), to out/bench/native.json.
#   bash bench/run.sh [extra Google Benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
mkdir -p out/bench
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target vorn vorn_dll_bench >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench --target vorn_bench >/dev/null

echo "== vorn.spi (32-bit DLL, under wine): fastest of 15 runs, µs"
WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wine build/win32/vorn_dll_bench.exe \
  build/win32/vorn.spi --json out/bench/dll.json </dev/null

echo
echo "== native (64-bit, -O3): medians of 3 repetitions"
build/bench/bench/vorn_bench --benchmark_min_time=0.5 --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_out=out/bench/native.json \
  --benchmark_out_format=json "$@" >/dev/null
python3 - out/bench/native.json <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    picture, kind = b["run_name"].split("/")
    runs.setdefault(picture, {})[kind] = b
print("| picture | layers read | plug-in ms | fresh ms | oracle ms | × memcpy | above fresh: plug-in / oracle "
      "| reference / plug-in | libspng / plug-in | peak MiB | file KiB |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for picture, r in runs.items():
    p = r["plugin"]
    t = lambda kind: r[kind]["real_time"]
    ratio = lambda kind: f"{t(kind) / t('plugin'):.1f}" if kind in r else "—"
    # Nothing to divide by where the oracle's part is within the fresh
    # block's own spread or the timer's step (0.1 µs).
    above = t("oracle") - t("fresh")
    above = f"{(t('plugin') - t('fresh')) / above:.2f}" if above > 0.05 * t("fresh") and above > 1e-4 else "—"
    print(f"| {picture} | {r['oracle']['layers_read']:.0f} | {t('plugin'):.3f} | {t('fresh'):.3f} | "
          f"{t('oracle'):.3f} | {t('plugin') / t('memcpy') if t('memcpy') > 0 else float('nan'):.2f} | "
          f"{above} | {ratio('reference')} | {ratio('libspng')} | "
          f"{p['peak_MiB']:.2f} | {p['file_KiB']:.0f} |")
PY
