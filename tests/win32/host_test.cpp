// Loads vorn.spi in a real Windows loader and checks every export through
// stdcall pointers, on real files and on memory.
// Usage: vorn_host_test <vorn.spi> <scratch folder>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/win32/host.h"

namespace {

int g_failures = 0;
int g_checks = 0;

void Check(bool ok, const std::string& what) {
  ++g_checks;
  if (!ok) {
    ++g_failures;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

using Bytes = std::vector<unsigned char>;

void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

Bytes Header(std::int32_t width, std::int32_t height) {
  Bytes b(21, 0);
  std::memcpy(b.data(), "VORN", 4);
  PutU32(b, 10, static_cast<std::uint32_t>(width));
  PutU32(b, 14, static_cast<std::uint32_t>(height));
  return b;
}

std::uint32_t U32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool WriteAll(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Calls fn with `count` zero arguments and answers how far the stack pointer
// moved: 0 when the callee removed its arguments, as stdcall requires.
int StackMovedByCall(FARPROC fn, int count) {
  int moved;
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "1: pushl $0\n\t"
      "loop 1b\n\t"
      "call *%2\n\t"
      "movl %%esp, %%edi\n\t"
      "movl %%esi, %%esp\n\t"
      "subl %%esi, %%edi\n\t"
      : "=D"(moved), "+c"(count)
      : "b"(fn)
      : "eax", "edx", "esi", "memory", "cc");
  return moved;
}

void CheckCallingConvention(const Plugin& p) {
  struct Export {
    const char* name;
    int arguments;
  };
  const Export exports[] = {{"GetPluginInfo", 3}, {"IsSupported", 2}, {"GetPictureInfo", 4},
                            {"GetPicture", 7},    {"GetPreview", 7}};
  for (const Export& e : exports) {
    FARPROC fn = GetProcAddress(p.module, e.name);
    Check(StackMovedByCall(fn, e.arguments) == 0,
          std::string(e.name) + " removes its own arguments (stdcall)");
  }
  // A decorated name is not what hosts look for and must not be there.
  Check(GetProcAddress(p.module, "GetPluginInfo@12") == nullptr &&
            GetProcAddress(p.module, "_GetPluginInfo@12") == nullptr,
        "no decorated export names");
}

// What a user sees in the file's properties, and what the loader is told
// about address-space randomisation and non-executable data.
void CheckFileProperties(const Plugin& p, const std::string& path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  std::vector<char> info(size ? size : 1);
  Check(size > 0 && GetFileVersionInfoA(path.c_str(), 0, size, info.data()),
        "vorn.spi carries a version resource");
  auto text = [&](const char* key) -> std::string {
    void* value = nullptr;
    UINT length = 0;
    std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
    if (size == 0 || !VerQueryValueA(info.data(), query.c_str(), &value, &length)) return "";
    return static_cast<const char*>(value);
  };
  Check(text("FileVersion") == "1.00" && text("ProductVersion") == "1.00" &&
            text("FileDescription") == "VORN Decode Plug-in" &&
            text("LegalCopyright") == "Copyright (C) 2026 the VORN plug-in authors",
        "version resource strings");

  const auto* base = reinterpret_cast<const unsigned char*>(p.module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  WORD flags = nt->OptionalHeader.DllCharacteristics;
  Check(nt->FileHeader.Machine == IMAGE_FILE_MACHINE_I386, "a 32-bit (i386) image");
  Check((flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE) != 0, "built with a dynamic base (ASLR)");
  Check((flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT) != 0, "marked NX compatible (DEP)");
}

void CheckPluginInfo(const Plugin& p) {
  const char* expected[] = {
      "00IN", "VORN Decode Plug-in Ver.1.00 Copyright (C) 2026 the VORN plug-in authors", "*.vrn",
      "VORN file (*.VRN)"};
  for (int i = 0; i < 4; ++i) {
    char buffer[256];
    std::int32_t n = p.get_plugin_info(i, buffer, sizeof buffer);
    Check(n == static_cast<std::int32_t>(std::strlen(expected[i])) &&
              std::strcmp(buffer, expected[i]) == 0,
          "GetPluginInfo " + std::to_string(i));
  }
  char small[8] = "xxxxxxx";
  Check(p.get_plugin_info(0, small, 3) == 2 && std::strcmp(small, "00") == 0,
        "GetPluginInfo truncates to the capacity");
  Check(p.get_plugin_info(4, small, 8) == 0 && p.get_plugin_info(0, small, 0) == 0,
        "GetPluginInfo refuses a bad index or capacity");
}

void CheckRecognition(const Plugin& p, const std::string& scratch) {
  Bytes good = Header(640, 480);
  Bytes bad = good;
  bad[4] = 1;
  Check(p.is_supported("x.vrn", reinterpret_cast<DWORD>(good.data())) == 1,
        "IsSupported on an address");
  Check(p.is_supported("x.vrn", reinterpret_cast<DWORD>(bad.data())) == 0,
        "IsSupported rejects a non-zero fifth byte");

  Bytes file(7, 'j');
  file.insert(file.end(), good.begin(), good.end());
  std::string path = scratch + "\\recognise.vrn";
  Check(WriteAll(path, file), "write " + path);
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  Check(h != INVALID_HANDLE_VALUE && reinterpret_cast<DWORD>(h) < 65536, "a real handle is small");
  SetFilePointer(h, 7, nullptr, FILE_BEGIN);
  Check(p.is_supported(path.c_str(), reinterpret_cast<DWORD>(h)) == 1,
        "IsSupported reads a handle from its current position");
  CloseHandle(h);

  struct InfoCase {
    const char* name;
    const char* source;
    std::int32_t position;
    std::uint32_t kind;
    std::int32_t result;
  };
  const InfoCase cases[] = {
      {"file at offset 7", path.c_str(), 7, 0, 0},
      {"file at offset 0 (junk)", path.c_str(), 0, 0, 2},
      {"file at offset -1", path.c_str(), -1, 0, 6},
      {"file at offset -5", path.c_str(), -5, 0, 6},
      {"offset past the end", path.c_str(), 1000, 0, 2},
      {"missing file", "Z:\\nonexistent\\missing.vrn", 0, 0, 6},
      {"memory, 21 bytes", reinterpret_cast<const char*>(good.data()), 21, 1, 0},
      {"memory, 20 bytes", reinterpret_cast<const char*>(good.data()), 20, 1, 2},
      {"memory, bad signature", reinterpret_cast<const char*>(bad.data()), 21, 1, 2},
  };
  for (const InfoCase& c : cases) {
    unsigned char record[30];
    std::memset(record, 0xCC, sizeof record);
    std::int32_t result = p.get_picture_info(c.source, c.position, c.kind, record);
    Check(result == c.result, std::string("GetPictureInfo ") + c.name + " gives " +
                                  std::to_string(c.result) + ", got " + std::to_string(result));
    if (result == 0) {
      Check(U32(record) == 0 && U32(record + 4) == 0 && U32(record + 8) == 640 &&
                U32(record + 12) == 480 && U32(record + 16) == 0 && record[20] == 8 &&
                record[21] == 0 && U32(record + 22) == 0 && record[26] == 0xCC,
            std::string("record of ") + c.name);
    } else {
      bool untouched = true;
      for (unsigned char b : record) untouched = untouched && b == 0xCC;
      Check(untouched, std::string("record untouched: ") + c.name);
    }
  }
  Check(DeleteFileA(path.c_str()) != 0, "the plug-in left the file closed");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("usage: %s <vorn.spi> <scratch folder>\n", argv[0]);
    return 2;
  }
  Plugin plugin;
  std::string error;
  if (!LoadPlugin(WindowsPath(argv[1]), &plugin, &error)) {
    std::printf("FAILED: %s\n", error.c_str());
    return 1;
  }
  std::string scratch = WindowsPath(argv[2]);
  CheckCallingConvention(plugin);
  CheckFileProperties(plugin, WindowsPath(argv[1]));
  CheckPluginInfo(plugin);
  CheckRecognition(plugin, scratch);
  FreeLibrary(plugin.module);
  std::printf("%d passed, %d failed\n", g_checks - g_failures, g_failures);
  return g_failures == 0 ? 0 : 1;
}
