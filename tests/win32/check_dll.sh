#!/usr/bin/env bash
# The DLL as a user drops it beside a viewer: a PE32 (i386) file exporting
# exactly the five plain names and importing from KERNEL32.dll and
# msvcrt.dll only (the language runtime is linked in).
set -uo pipefail
dll=$1
dump=$(i686-w64-mingw32-objdump -p "$dll") || { echo "FAILED: cannot read $dll"; exit 1; }
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

grep -q 'file format pei-i386' <<<"$dump" || fail "not a PE32 i386 image"
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^[ \t]*\[/ {print $NF} on && !/^[ \t]*\[/ {on = 0}' <<<"$dump" | sort | tr '\n' ' ')
[[ $exports == "GetPicture GetPictureInfo GetPluginInfo GetPreview IsSupported " ]] ||
  fail "exports are: $exports"
imports=$(awk '/DLL Name:/ {print $3}' <<<"$dump" | sort -u | tr '\n' ' ')
[[ $imports == "KERNEL32.dll msvcrt.dll " || $imports == "KERNEL32.dll " ]] ||
  fail "imports are: $imports"
echo "$((3 - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
