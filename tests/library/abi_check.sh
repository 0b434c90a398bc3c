#!/usr/bin/env bash
# The ABI libvorn.so.1 shows its callers (its exported functions and the
# types of vorn.h they take), compared with the record in library/abi:
#   abi_check.sh check  LIBRARY SOURCE_DIR   fails on any difference
#   abi_check.sh record LIBRARY SOURCE_DIR   writes the record anew
# A change that a caller of the old library would notice fails the test run
# until the record is made anew on purpose, and, when it breaks such a
# caller, the soname (VORN_SOVERSION in library/CMakeLists.txt) is raised.
# The library must carry its debugging information (the native build).
set -euo pipefail
mode=$1 lib=$2 src=$(cd "$3" && pwd)
record=$src/library/abi/libvorn.so.1.abi
# Every type the exported functions reach is compared; the record keeps no
# source locations, so that moving a line changes nothing.
options=(--no-show-locs)
if [[ $mode == record ]]; then
  # Without this machine's paths, so the record is the same wherever made.
  abidw "${options[@]}" --no-corpus-path --no-comp-dir-path "$lib" |
    sed "s|path='$src/|path='|" >"$record"
  echo "recorded: $record"
  exit
fi
set +e
report=$(abidiff "${options[@]}" "$record" "$lib")
status=$?
set -e
if ((status != 0)); then
  echo "$report"
  # abidiff's status: bit 4 an ABI change, bit 8 a function or variable gone.
  if ((status & 8)); then echo "FAILED: the ABI breaks callers of libvorn.so.1"; fi
  echo "FAILED: the ABI differs from the record. If that is meant, record it anew:"
  echo "  bash tests/library/abi_check.sh record $lib $src"
  echo "and where a caller of the old library would break (a function gone, or a type"
  echo "it passes changed in size or layout), raise VORN_SOVERSION and the package name."
  exit 1
fi
echo "the ABI of $(basename "$lib") is the recorded one"
