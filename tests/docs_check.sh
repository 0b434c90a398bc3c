#!/usr/bin/env bash
# Keeps the docs' figures true where a script can tell them:
# - every option the tools' --help lists (and every option in their help
#   texts, some only on Windows) is in docs/tools.md, and docs/tools.md
#   names no option the tools do not have; each Linux option is in its
#   manual page;
# - with a coverage report (tests/coverage.sh's output), every row and the
#   total of docs/robustness.md's coverage table are the report's.
#   bash tests/docs_check.sh BUILD_DIR [COVERAGE_REPORT]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
report=${2:-}
failed=0
complain() { echo "docs_check: $*"; failed=1; }

options() { grep -oE -- '--[a-z][a-z-]*' | sort -u; }
documented=$(options <docs/tools.md)
for tool in vorn-convert vorn-write; do
  helped=$("$build/tools/$tool" --help | options)
  # The help text as written, Windows lines included.
  source_file=tools/${tool#vorn-}.cpp
  written=$(grep -E '^ *"  (-[a-z], )?--' "$source_file" | options)
  for option in $helped $written; do
    grep -qx -- "$option" <<<"$documented" || complain "$tool $option is not in docs/tools.md"
  done
  man=$(sed 's/\\-/-/g' "tools/man/$tool.1" | options)
  for option in $helped; do
    grep -qx -- "$option" <<<"$man" || complain "$tool $option is not in tools/man/$tool.1"
  done
  all_options+=" $helped $written"
done
for option in $documented; do
  grep -qw -- "$option" <<<"$all_options" || complain "docs/tools.md names $option, which no tool has"
done

if [[ -n $report ]]; then
  python3 - "$report" docs/robustness.md <<'PY' || failed=1
import re, sys
report, doc = sys.argv[1], sys.argv[2]
measured = {}
for line in open(report):
    fields = line.split()
    # Filename, then regions (3), functions (3), lines (3), branches (3).
    if len(fields) != 13 or not re.match(r'^\d+$', fields[7]):
        continue
    name = fields[0]
    lines, lines_missed = int(fields[7]), int(fields[8])
    branches, branches_missed = int(fields[10]), int(fields[11])
    key = 'total' if name == 'TOTAL' else re.sub(r'^.*?/((decode|plugin|platform|library)/)', r'\1', name)
    if lines:  # a header of declarations alone has no row
        measured[key] = (lines - lines_missed, lines, branches - branches_missed, branches)
claimed = {}
for line in open(doc):
    m = re.match(r'^\| `?([^`|]+?)`?(?: \([^)]*\))? \| (\d+) of (\d+) \| [^|]* \| (?:(\d+) of (\d+)|—) \|', line)
    if m:
        b = (int(m.group(4)), int(m.group(5))) if m.group(4) else (0, 0)
        claimed[m.group(1)] = (int(m.group(2)), int(m.group(3))) + b
if not claimed:
    sys.exit('docs_check: no coverage table in ' + doc)
bad = False
for name in sorted(set(claimed) | set(measured)):
    if claimed.get(name) != measured.get(name):
        print(f'docs_check: coverage of {name}: {doc} says {claimed.get(name)}, the report {measured.get(name)} (lines reached, lines, branches taken both ways, branches)')
        bad = True
sys.exit(1 if bad else 0)
PY
fi
if ((failed)); then
  echo "docs_check: FAILED"
  exit 1
fi
echo "docs_check: the tools' options${report:+ and the coverage table} are as documented"
