#!/usr/bin/env bash
# What the built libraries show a program that links or loads them:
#   library_symbols.sh LIBRARY_DIR SOURCE_DIR
# libvorn.so.1 exports exactly the functions vorn.h marks VORN_API, in the
# version node VORN_1, and needs only the C library; every other symbol of
# libvorn.a is in the namespace vorn; a shared object made from libvorn.a
# exports the vorn_ functions too; Python's ctypes calls both.
set -uo pipefail
lib=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {  # check WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else echo "FAILED: $what"; failed=$((failed + 1)); fi
}

declared=$(sed -n 's/^VORN_API [^(]*[ *]\(vorn_[a-z_0-9]*\)(.*/\1/p' "$src/include/vorn/vorn.h" | sort)
exported=$(nm -D --defined-only "$lib/libvorn.so.1" | awk '$2 == "T" {print $3}' | sort)
echo "declared: $(echo $declared)"
check "exports are the declared functions, each in VORN_1 (got: $(echo $exported))" \
  test "$exported" == "$(sed 's/$/@@VORN_1/' <<<"$declared")"
others=$(nm -D --defined-only "$lib/libvorn.so.1" | awk '$2 != "T" && $3 != "VORN_1"')
check "nothing else is exported: $others" test -z "$others"
dynamic=$(objdump -p "$lib/libvorn.so.1")
check "soname libvorn.so.1" grep -qE '^ +SONAME +libvorn\.so\.1$' <<<"$dynamic"
needed=$(awk '$1 == "NEEDED" {print $2}' <<<"$dynamic" | tr '\n' ' ')
check "needs only the C library (needs: $needed)" test "$needed" == "libc.so.6 "

# Every symbol libvorn.a defines for other objects is a vorn_ function or
# lies in the namespace vorn (functions, and statics of its inline ones).
stray=$(nm --defined-only -g "$lib/libvorn.a" | awk 'NF == 3 {print $3}' |
  grep -vE '^(vorn_|_ZN4vorn|_ZZN4vorn)' | sort -u)
check "libvorn.a defines only vorn_ and vorn:: symbols (also: $stray)" test -z "$stray"

# A shared object made from the static library exports the functions too.
cc -shared -o "$work/libfromstatic.so" -Wl,--whole-archive "$lib/libvorn.a" \
  -Wl,--no-whole-archive -Wl,--no-undefined
check "a shared object made from libvorn.a exports vorn_decode" \
  grep -qw vorn_decode <(nm -D --defined-only "$work/libfromstatic.so")

for so in "$lib/libvorn.so.1" "$work/libfromstatic.so"; do
  check "ctypes decodes through $(basename "$so")" python3 - "$so" "$src/samples/tiny.vrn" \
    "$src/include/vorn/vorn.h" <<'PY'
import ctypes, re, sys
so, sample, header = sys.argv[1:]
lib = ctypes.CDLL(so)
lib.vorn_result_text.restype = ctypes.c_char_p
lib.vorn_version.restype = ctypes.c_uint32
parts = dict(re.findall(r"#define VORN_VERSION_(MAJOR|MINOR|PATCH) (\d+)", open(header).read()))
number = int(parts["MAJOR"]) * 1000000 + int(parts["MINOR"]) * 1000 + int(parts["PATCH"])
assert lib.vorn_version() == number, (lib.vorn_version(), number)
class Picture(ctypes.Structure):
    _fields_ = [("width", ctypes.c_uint32), ("height", ctypes.c_uint32),
                ("layer_count", ctypes.c_uint32), ("transparent_index", ctypes.c_uint8),
                ("palette", ctypes.c_uint8 * 768)]
data = open(sample, "rb").read()
picture = Picture()
assert lib.vorn_read_header(data, ctypes.c_size_t(len(data)), ctypes.byref(picture)) == 0
size = picture.width * picture.height
pixels = (ctypes.c_uint8 * size)()
result = lib.vorn_decode(data, ctypes.c_size_t(len(data)), ctypes.byref(picture), pixels,
                         ctypes.c_size_t(picture.width), ctypes.c_size_t(size))
assert result == 0, lib.vorn_result_text(result)
print("ctypes:", lib.vorn_result_text(1).decode(), "/", picture.width, "x", picture.height,
      bytes(pixels).hex())
PY
done
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
