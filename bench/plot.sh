#!/usr/bin/env bash
# Draws docs/performance.svg from the DLL benchmark's JSON (bench/run.sh
# writes out/bench/dll.json): decode time against pixel count, layer count
# and the average length of runs and literal stretches, beside the fresh
# block and the oracle of the changed spans, and how much faster
# than the step-by-step decoder scattered transparency decodes at each width.
#   bash bench/plot.sh [DLL_JSON [SVG]]
set -euo pipefail
cd "$(dirname "$0")/.."
json=${1:-out/bench/dll.json} svg=${2:-docs/performance.svg}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
python3 - "$json" "$data" <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))
out = sys.argv[2]
for family in ("pixels", "layers", "stretch", "width"):
    with open(f"{out}/{family}.dat", "w") as f:
        for r in sorted((r for r in rows if r["family"] == family), key=lambda r: r["x"]):
            pixels = r["width"] * r["height"]
            f.write(f'{r["x"]} {r["plugin_us"]} {r["fresh_us"]} {r["memcpy_us"]} '
                    f'{1000 * r["plugin_us"] / pixels} {pixels / 1e6} {r.get("oracle_us", 0)}\n')
# Scattered transparency: one file a pattern, with and without the closing run.
patterns = {}
for r in rows:
    if r["family"] != "scattered" or r["reference_us"] < 0:
        continue
    parts = r["name"].split("-")  # scattered-PATTERN-WIDTH[-run]
    pattern = "-".join(parts[1:3]) if parts[1] in ("every", "random") else parts[1]
    closed = r["name"].endswith("-run")
    patterns.setdefault((pattern, closed), []).append((r["x"], r["reference_us"] / r["plugin_us"]))
names = []
for (pattern, closed), points in sorted(patterns.items()):
    name = pattern + (" + run" if closed else "")
    names.append(name)
    with open(f"{out}/scattered-{len(names)}.dat", "w") as f:
        for x, ratio in sorted(points):
            f.write(f"{x} {ratio}\n")
with open(f"{out}/scattered-names", "w") as f:
    f.write("\n".join(names) + "\n")
PY
gnuplot <<GP
set terminal svg size 1600,420 dynamic font "sans,11" background "white"
set output "$svg"
set multiplot layout 1,4 title "vorn.spi (32-bit, under wine): GetPicture on fresh memory, fastest of 15 runs"
set key top left
set grid

set title "one photo-like layer"
set logscale xy
set xlabel "megapixels"
set ylabel "microseconds"
plot "$data/pixels.dat" using 6:2 with linespoints title "GetPicture", \
     "" using 6:3 with linespoints title "fresh block (floor)", \
     "" using 6:4 with linespoints title "memcpy (timed by turns)"

set title "1920 x 1080, half-transparent layers"
unset logscale
set logscale x 2
set xlabel "layers"
set ylabel "microseconds"
plot "$data/layers.dat" using 1:2 with linespoints title "GetPicture", \
     "" using 1:3 with linespoints title "fresh block (floor)", \
     "" using 1:7 with linespoints title "oracle (the changed spans only)", \
     "" using 1:(\$3 + 1.3 * (\$7 - \$3)) with lines dashtype 2 title "goal: floor + 1.3 x (oracle - floor)"

set title "1920 x 1080, 4 layers"
set logscale x 2
unset logscale y
set xlabel "average run or literal stretch, pixels"
set ylabel "nanoseconds per pixel"
set yrange [0:*]
plot "$data/stretch.dat" using 1:5 with linespoints title "GetPicture", \
     "" using 1:(1000 * \$7 / (\$6 * 1e6)) with linespoints title "oracle", \
     "" using 1:(1000 * \$3 / (\$6 * 1e6)) with lines dashtype 2 title "fresh block (floor)"

set title "scattered transparency, 9 layers of 1,048,576 pixels"
set logscale x 2
set logscale y
set yrange [1:*]
set xtics ("1" 1, "32" 32, "1024" 1024, "32768" 32768, "one row" 1048576)
set xlabel "width"
set ylabel "times faster than the step-by-step decoder"
set key top right font ",9"
plot for [i=1:$(wc -l < "$data/scattered-names")] "$data/scattered-".i.".dat" using 1:2 with linespoints \
       title system("sed -n ".i."p $data/scattered-names"), \
     2 with lines dashtype 2 lc rgb "black" title "goal: 2"
unset multiplot
GP
echo "drew $svg"
