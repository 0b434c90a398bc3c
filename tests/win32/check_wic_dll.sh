#!/usr/bin/env bash
# vorn-wic.dll as regsvr32 and COM see it: the four exports of an
# in-process server and nothing else, and imports from Windows' own DLLs
# only (the language runtime is linked in), in its word size's format.
set -uo pipefail
dll=$1
dump=$(objdump -p "$dll" 2>/dev/null || x86_64-w64-mingw32-objdump -p "$dll") ||
  { echo "FAILED: cannot read $dll"; exit 1; }
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

grep -qE 'file format pei-(i386|x86-64)' <<<"$dump" || fail "not a PE image for x86 or x86-64"
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^[ \t]*\[/ {print $NF} on && !/^[ \t]*\[/ {on = 0}' <<<"$dump" | sort | tr '\n' ' ')
[[ $exports == "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ]] ||
  fail "exports are: $exports"
imports=$(awk '/DLL Name:/ {print toupper($3)}' <<<"$dump" | sort -u | tr '\n' ' ')
[[ $imports == "ADVAPI32.DLL KERNEL32.DLL MSVCRT.DLL OLE32.DLL " ]] || fail "imports are: $imports"
grep -qw DYNAMIC_BASE <<<"$dump" && grep -qw NX_COMPAT <<<"$dump" ||
  fail "not marked for address-space randomisation and non-executable data"
echo "$((4 - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
