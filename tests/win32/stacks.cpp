// Hosts built by other compilers call with the stack only 4-byte aligned.
// Every export is called with the stack pointer at each of the four
// alignments (0, 4, 8 and 12 mod 16 at the call instruction) and must
// answer as it does when called normally.
#include <cstring>

#include "tests/win32/host.h"

namespace {

// Calls the stdcall function fn with count 32-bit arguments, the stack
// pointer at offset mod 16 when the call instruction runs.
std::uint32_t CallAligned(const void* fn, const std::uint32_t* args, std::uint32_t count,
                          std::uint32_t offset) {
  // pad is what is taken off the 16-aligned stack pointer so that, after count arguments are
  // pushed, the pointer sits at offset mod 16. For example, offset 0 with one argument gives (0 -
  // 4) & 15 = 12, and 12 + 4 = 16, which is 0 mod 16. Offset 4 with three arguments gives (0 - 16)
  // & 15 = 0, and 0 - 12 is 4 mod 16.
  std::uint32_t pad = (0u - (offset + 4 * count)) & 15u;
  std::uint32_t result, saved;
  // edi keeps the old stack pointer because stdcall callees preserve edi, so the stack is restored
  // whatever the callee pops. The loop pushes args[count-1] down to args[0], which leaves the
  // first argument on top. jecxz skips the loop when count is 0, where loop would otherwise run
  // 2^32 times. ecx and edx are marked as written because the callee may change them.
  asm volatile(
      "movl %%esp, %%edi\n\t"
      "andl $-16, %%esp\n\t"
      "subl %%edx, %%esp\n\t"
      "jecxz 2f\n\t"
      "1:\n\t"
      "pushl -4(%%esi,%%ecx,4)\n\t"
      "loop 1b\n\t"
      "2:\n\t"
      "call *%%ebx\n\t"
      "movl %%edi, %%esp\n\t"
      : "=a"(result), "+c"(count), "+d"(pad), "=&D"(saved)
      : "b"(fn), "S"(args)
      : "memory", "cc");
  return result;
}

// The stack pointer on entry (after the return address was pushed).
extern "C" __attribute__((naked)) std::uint32_t __stdcall StackOnEntry(std::uint32_t) {
  // Returns the stack pointer as it is on entry, where it points at the return address, and pops
  // its one argument as stdcall requires.
  asm("movl %esp, %eax\n\tret $4");
}

// Passes a pointer as one 32-bit argument, which fits only because this test is 32-bit.
std::uint32_t Arg(const void* p) { return reinterpret_cast<std::uint32_t>(p); }

template <class Function>
const void* Code(Function f) {
  return reinterpret_cast<const void*>(f);
}

// Reset before each aligned GetPicture from memory and compared with 2 afterwards.
int g_progress_calls = 0;
std::int32_t __stdcall Progress(std::int32_t, std::int32_t, std::int32_t) {
  ++g_progress_calls;
  return 0;
}

}  // namespace

void CheckStackAlignments(const Plugin& p, const std::string& source) {
  Bytes landscape;
  Check(ReadAll(source + "\\samples\\landscape.vrn", &landscape), "read landscape.vrn");
  const std::string path = source + "\\samples\\odd-width.vrn";
  // What a normal call answers.
  HLOCAL info = nullptr, pixels = nullptr;
  std::int32_t result =
      p.get_picture(reinterpret_cast<const char*>(landscape.data()),
                    static_cast<std::int32_t>(landscape.size()), 1, &info, &pixels, nullptr, 0);
  // The normal calls' summaries are the reference that every aligned call must reproduce.
  const std::string memory_expected = Summary(result, info, pixels);
  LocalFree(info), LocalFree(pixels);
  result = p.get_picture(path.c_str(), 0, 0, &info, &pixels, nullptr, 0);
  const std::string file_expected = Summary(result, info, pixels);
  LocalFree(info), LocalFree(pixels);

  // The offsets are 0, 4, 8 and 12, the four alignments a 4-byte-aligned host can produce.
  for (std::uint32_t offset = 0; offset < 16; offset += 4) {
    const std::string at = " at " + std::to_string(offset) + " mod 16";
    const std::uint32_t probe[] = {0};
    // Checks CallAligned itself: the return address push lowers the stack pointer by 4, so adding
    // 4 recovers the pointer at the call. For offset 8, the entry pointer is 4 mod 16 and 4 + 4 =
    // 8.
    Check(((CallAligned(Code(StackOnEntry), probe, 1, offset) + 4) & 15) == offset,
          "the stack really is" + at);

    char text[256];
    // Filled with 'x' so the length and the prefix can only come from what the call wrote.
    std::memset(text, 'x', sizeof text);
    const std::uint32_t info_args[] = {1, Arg(text), sizeof text};
    Check(CallAligned(Code(p.get_plugin_info), info_args, 3, offset) == std::strlen(text) &&
              std::strncmp(text, "VORN Decode Plug-in", 19) == 0,
          "GetPluginInfo" + at);

    const std::uint32_t supported_args[] = {0, Arg(landscape.data())};
    Check(CallAligned(Code(p.is_supported), supported_args, 2, offset) == 1, "IsSupported" + at);

    unsigned char record[26] = {};
    const std::uint32_t picture_info_args[] = {
        Arg(landscape.data()), static_cast<std::uint32_t>(landscape.size()), 1, Arg(record)};
    Check(CallAligned(Code(p.get_picture_info), picture_info_args, 4, offset) == 0 &&
              U32(record + 8) == 320 && U32(record + 12) == 200,
          "GetPictureInfo" + at);

    info = pixels = nullptr;
    g_progress_calls = 0;
    const std::uint32_t memory_args[] = {
        Arg(landscape.data()), static_cast<std::uint32_t>(landscape.size()), 1, Arg(&info),
        Arg(&pixels),          Arg(reinterpret_cast<void*>(Progress)),       7};
    result = static_cast<std::int32_t>(CallAligned(Code(p.get_picture), memory_args, 7, offset));
    Check(Summary(result, info, pixels) == memory_expected && g_progress_calls == 2,
          "GetPicture from memory, with progress calls," + at);
    LocalFree(info), LocalFree(pixels);

    info = pixels = nullptr;
    // The same seven arguments serve GetPicture and GetPreview, and GetPreview must answer
    // 0xFFFFFFFF (-1) at every alignment.
    const std::uint32_t file_args[] = {Arg(path.c_str()), 0, 0, Arg(&info), Arg(&pixels), 0, 0};
    result = static_cast<std::int32_t>(CallAligned(Code(p.get_picture), file_args, 7, offset));
    Check(Summary(result, info, pixels) == file_expected, "GetPicture from a file" + at);
    LocalFree(info), LocalFree(pixels);

    Check(CallAligned(Code(p.get_preview), file_args, 7, offset) == 0xFFFFFFFFu, "GetPreview" + at);
  }
}
