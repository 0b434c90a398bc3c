// Loads vorn.spi in a real Windows loader and checks every export through
// stdcall pointers, on real files and on memory.
// Usage: vorn_host_test <vorn.spi> <scratch folder> <source folder>
#include "tests/win32/host.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vorn_version.h"

namespace {

void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  // Little-endian store of v at offsets at to at+3; the caller sizes b so these exist.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

Bytes Header(std::int32_t width, std::int32_t height) {
  // All 21 bytes start at zero, so byte 4, which IsSupported requires to be zero, is zero unless a
  // caller changes it.
  Bytes b(21, 0);
  std::memcpy(b.data(), "VORN", 4);
  PutU32(b, 10, static_cast<std::uint32_t>(width));
  PutU32(b, 14, static_cast<std::uint32_t>(height));
  return b;
}

// Calls fn with `count` zero arguments and answers how far the stack pointer
// moved: 0 when the callee removed its arguments, as stdcall requires.
int StackMovedByCall(FARPROC fn, int count) {
  int moved;
  // ESI keeps the stack pointer from before the pushes; LOOP decrements ECX after each push, so
  // count must be at least 1; after the call EDI minus ESI is what the callee left on the stack,
  // 28 for a seven-argument export that did not remove its arguments, before ESP is restored from
  // ESI.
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
  // EBX holds the target because the callee preserves it; EAX and EDX are listed as clobbered
  // because any callee may change them.
  return moved;
}

void CheckCallingConvention(const Plugin& p) {
  struct Export {
    const char* name;
    int arguments;
  };
  // The counts match the argument lists of the typedefs in host.h; every export is called with all
  // arguments zero, so each must return on null pointers and zero sizes.
  const Export exports[] = {{"GetPluginInfo", 3},
                            {"IsSupported", 2},
                            {"GetPictureInfo", 4},
                            {"GetPicture", 7},
                            {"GetPreview", 7}};
  for (const Export& e : exports) {
    // Looked up again as a raw FARPROC for the assembly rather than through the typed pointers
    // held in Plugin.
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
  // At least one byte, so info.data() is valid even without a version resource; text and the
  // version check then fail through size == 0.
  std::vector<char> info(size ? size : 1);
  Check(size > 0 && GetFileVersionInfoA(path.c_str(), 0, size, info.data()),
        "vorn.spi carries a version resource");
  auto text = [&](const char* key) -> std::string {
    void* value = nullptr;
    UINT length = 0;
    std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
    // A missing key answers an empty string, which fails the comparison below instead of leaving
    // value unset.
    if (size == 0 || !VerQueryValueA(info.data(), query.c_str(), &value, &length)) return "";
    return static_cast<const char*>(value);
  };
  // The version is the project's, as the tools and the release name say.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  // The MS words hold major in the high 16 bits and minor in the low: version 1.2 gives
  // 0x00010002.
  Check(size > 0 &&
            VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixed_size) &&
            fixed->dwFileVersionMS == (VORN_VERSION_MAJOR << 16 | VORN_VERSION_MINOR) &&
            fixed->dwProductVersionMS == (VORN_VERSION_MAJOR << 16 | VORN_VERSION_MINOR),
        "the version numbers of the resource");
  Check(text("FileVersion") == VORN_VERSION && text("ProductVersion") == VORN_VERSION &&
            text("FileDescription") == "VORN Decode Plug-in" &&
            text("LegalCopyright") == "Copyright (C) 2026 the VORN plug-in authors",
        "version resource strings");

  // The module handle is the base of the loaded image, so its headers are read in memory at
  // e_lfanew bytes from the DOS header.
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
    // n is the length written without the terminator, compared with strlen of the expected text.
    std::int32_t n = p.get_plugin_info(i, buffer, sizeof buffer);
    Check(n == static_cast<std::int32_t>(std::strlen(expected[i])) &&
              std::strcmp(buffer, expected[i]) == 0,
          "GetPluginInfo " + std::to_string(i));
  }
  // Filled with 'x' so bytes the plug-in did not write would show: capacity 3 leaves "00" plus the
  // terminator and a return of 2.
  char small[8] = "xxxxxxx";
  Check(p.get_plugin_info(0, small, 3) == 2 && std::strcmp(small, "00") == 0,
        "GetPluginInfo truncates to the capacity");
  // Index 4 is one past the four valid indexes; a capacity of 0 also answers 0.
  Check(p.get_plugin_info(4, small, 8) == 0 && p.get_plugin_info(0, small, 0) == 0,
        "GetPluginInfo refuses a bad index or capacity");
}

void CheckRecognition(const Plugin& p, const std::string& scratch) {
  Bytes good = Header(640, 480);
  Bytes bad = good;
  // Only the fifth byte differs from the good header.
  bad[4] = 1;
  // The header's address is passed as the DWORD argument, which holds a pointer in this 32-bit
  // process.
  Check(p.is_supported("x.vrn", reinterpret_cast<DWORD>(good.data())) == 1,
        "IsSupported on an address");
  Check(p.is_supported("x.vrn", reinterpret_cast<DWORD>(bad.data())) == 0,
        "IsSupported rejects a non-zero fifth byte");

  // Seven junk bytes before the header, so a match must come from the given position and not from
  // the start of the file.
  Bytes file(7, 'j');
  file.insert(file.end(), good.begin(), good.end());
  std::string path = scratch + "\\recognise.vrn";
  Check(WriteAll(path, file), "write " + path);
  HANDLE h =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  Check(h != INVALID_HANDLE_VALUE && reinterpret_cast<DWORD>(h) < 65536, "a real handle is small");
  // The handle is positioned at 7, where the header begins.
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
  // For files position is an offset into the file; for memory, kind 1, it is the byte count, so 20
  // bytes is one short of the 21-byte header.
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
    // 0xCC marks every byte the plug-in leaves alone.
    std::memset(record, 0xCC, sizeof record);
    std::int32_t result = p.get_picture_info(c.source, c.position, c.kind, record);
    Check(result == c.result, std::string("GetPictureInfo ") + c.name + " gives " +
                                  std::to_string(c.result) + ", got " + std::to_string(result));
    if (result == 0) {
      // A successful call writes exactly 26 bytes: record[26] still holding 0xCC shows it wrote no
      // further.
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
  // DeleteFileA fails while a handle opened without delete sharing stays open, so success means
  // the plug-in closed the file.
  Check(DeleteFileA(path.c_str()) != 0, "the plug-in left the file closed");
}

// Every row of an expected table (made by the native build), decoded
// through the DLL from memory and, for every file_every-th row, from a file
// and from a file at an offset; the blocks are freed as a host frees them.
// Any difference of compiler, word size or vector code shows here.
void CheckExpectedTable(const Plugin& p, const std::string& source, const std::string& scratch,
                        const std::string& name, int file_every) {
  std::FILE* table = std::fopen((source + "\\tests\\" + name).c_str(), "r");
  Check(table != nullptr, "read tests/" + name);
  if (table == nullptr) return;
  char line[512];
  int rows = 0;
  while (std::fgets(line, sizeof line, table)) {
    std::string row(line);
    while (!row.empty() && (row.back() == '\n' || row.back() == '\r')) row.pop_back();
    if (row.empty() || row[0] == '#') continue;
    // A row is a file path up to the first comma, then the expected Summary text.
    std::string file = row.substr(0, row.find(','));
    std::string expected = row.substr(file.size() + 1);
    std::string path = source + "\\" + file;
    for (char& c : path) c = c == '/' ? '\\' : c;
    // rows counts only data rows: with file_every 8 rows 0, 8, 16 and so on also go through files,
    // with 1 every row does.
    const bool from_files = rows++ % file_every == 0;

    HLOCAL info = nullptr, pixels = nullptr;
    std::int32_t result;
    if (from_files) {
      result = p.get_picture(path.c_str(), 0, 0, &info, &pixels, nullptr, 0);
      const std::string got = Summary(result, info, pixels);
      Check(got == expected, file + " from a file: " + got + ", not " + expected);
      if (result == 0) {
        // LocalFree answers null on success, so both blocks must be local memory the host can free
        // itself.
        Check(LocalFree(info) == nullptr && LocalFree(pixels) == nullptr,
              file + ": the host frees both blocks");
      }
    }

    Bytes bytes;
    Check(ReadAll(path, &bytes), "read " + path);
    info = pixels = nullptr;
    result = p.get_picture(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<std::int32_t>(bytes.size()), 1, &info, &pixels, nullptr, 0);
    const std::string got = Summary(result, info, pixels);
    Check(got == expected, file + " from memory: " + got + ", not " + expected);
    if (result == 0) {
      LocalFree(info);
      LocalFree(pixels);
    }
    if (!from_files) continue;

    // 777 bytes of 0x5A precede the picture, so decoding at 777 must begin exactly at its header.
    Bytes inside(777, 0x5A);
    inside.insert(inside.end(), bytes.begin(), bytes.end());
    std::string at_offset = scratch + "\\at-offset.bin";
    Check(WriteAll(at_offset, inside), "write " + at_offset);
    info = pixels = nullptr;
    result = p.get_picture(at_offset.c_str(), 777, 0, &info, &pixels, nullptr, 0);
    const std::string at_777 = Summary(result, info, pixels);
    Check(at_777 == expected, file + " at offset 777: " + at_777 + ", not " + expected);
    if (result == 0) {
      LocalFree(info);
      LocalFree(pixels);
    }
    // Deleting the scratch copy succeeds only if the plug-in closed its handle.
    Check(DeleteFileA(at_offset.c_str()) != 0, "the plug-in closed " + at_offset);
  }
  std::fclose(table);
  // Guards against an empty or all-comment table passing with no decodes.
  Check(rows >= 3, "the table has rows");
}

struct Progress {
  // calls counts callbacks; stop_at is the index of the call that answers 1 (-1 never matches);
  // user is the value the plug-in must pass back; arguments_ok stays false after any bad call.
  int calls = 0;
  int stop_at = -1;
  std::int32_t user = 0;
  bool arguments_ok = true;
};
// The callback reaches its case through this global, since user is compared as a plain value.
Progress* g_progress = nullptr;

std::int32_t __stdcall CountProgress(std::int32_t numerator, std::int32_t denominator,
                                     std::int32_t user) {
  Progress& p = *g_progress;
  // The first call must report 0 of 1 and every later call 1 of 1.
  p.arguments_ok =
      p.arguments_ok && numerator == (p.calls == 0 ? 0 : 1) && denominator == 1 && user == p.user;
  // Compares the index before counting the call: stop_at 0 stops on the first call.
  return p.calls++ == p.stop_at ? 1 : 0;
}

// The tiny sample, pixel by pixel, with a real stdcall progress callback.
void CheckPictureAndProgress(const Plugin& p, const std::string& source) {
  std::string path = source + "\\samples\\tiny.vrn";
  struct Case {
    const char* name;
    int stop_at;
    std::int32_t result;
    int calls;
  };
  // go runs two callbacks and gives 0; stopping at the first call gives 1 after one callback;
  // stopping at the second still gives 1, yet the blocks are handed over and checked below.
  const Case cases[] = {{"go", -1, 0, 2}, {"stop before", 0, 1, 1}, {"stop after", 1, 1, 2}};
  for (const Case& c : cases) {
    Progress progress;
    progress.stop_at = c.stop_at;
    progress.user = 0x1234567;
    g_progress = &progress;
    // A non-null sentinel shows whether the plug-in wrote the out variables at all.
    HLOCAL sentinel = reinterpret_cast<HLOCAL>(0x77);
    HLOCAL info = sentinel, pixels = sentinel;
    std::int32_t result =
        p.get_picture(path.c_str(), 0, 0, &info, &pixels, CountProgress, progress.user);
    Check(result == c.result && progress.calls == c.calls && progress.arguments_ok,
          std::string("progress: ") + c.name);
    if (c.stop_at == 0) {
      Check(info == sentinel && pixels == sentinel, "stop before: nothing handed over");
      continue;
    }
    const auto* header = static_cast<const unsigned char*>(LocalLock(info));
    const auto* rows = static_cast<const unsigned char*>(LocalLock(pixels));
    Check(header != nullptr && rows != nullptr, std::string("both blocks lock: ") + c.name);
    if (header == nullptr || rows == nullptr) continue;
    // Standard header fields: size 40, width 3, height 2, one plane, 8 bits per pixel and
    // compression 0.
    Check(U32(header) == 40 && U32(header + 4) == 3 && U32(header + 8) == 2 && header[12] == 1 &&
              header[14] == 8 && U32(header + 16) == 0,
          "bitmap header of tiny.vrn");
    // Palette entry 1 is red 230, green 60, blue 60: stored blue first.
    Check(header[44] == 60 && header[45] == 60 && header[46] == 230 && header[47] == 0,
          "colour table entry 1 is blue, green, red, 0");
    // Two rows of three indexes, each padded to the four-byte stride, 8 bytes in all.
    const unsigned char expected[8] = {2, 3, 6, 0, 9, 9, 1, 0};
    Check(std::memcmp(rows, expected, 8) == 0, "pixel rows of tiny.vrn, bottom row first");
    LocalUnlock(info);
    LocalUnlock(pixels);
    Check(LocalFree(info) == nullptr && LocalFree(pixels) == nullptr, "blocks freed by the host");
  }
  g_progress = nullptr;
  Check(p.get_preview(nullptr, 0, 0, nullptr, nullptr, nullptr, 0) == -1,
        "GetPreview answers -1 with null arguments");
}

// A file of size bytes, holes but for bytes at offset (sparse where the file
// system allows).
bool WriteSparse(const std::string& path, std::uint64_t size, std::uint32_t offset,
                 const Bytes& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // The file is extended to size before the bytes are written at offset, so everything else in it
  // reads as zeros.
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  DWORD written = 0;
  bool ok = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h) &&
            SetFilePointer(h, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == offset &&
            WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  return CloseHandle(h) && ok;
}

// Offsets below 0 and files over 4 GiB, in file mode.
void CheckFileSizes(const Plugin& p, const std::string& source, const std::string& scratch) {
  Bytes landscape;
  Check(ReadAll(source + "\\samples\\landscape.vrn", &landscape), "read landscape.vrn");
  // A 10-byte and a 10000-byte prefix of the landscape; negative offsets must give 6 at either
  // length.
  for (std::size_t size : {std::size_t{10}, std::size_t{10000}}) {
    std::string path = scratch + "\\short.vrn";
    Check(WriteAll(path, Bytes(landscape.begin(), landscape.begin() + size)), "write " + path);
    for (std::int32_t offset : {-1, -5}) {
      HLOCAL info = nullptr, pixels = nullptr;
      unsigned char record[26];
      const std::string what = std::to_string(size) + " bytes at " + std::to_string(offset);
      Check(p.get_picture(path.c_str(), offset, 0, &info, &pixels, nullptr, 0) == 6,
            "GetPicture, " + what);
      Check(p.get_picture_info(path.c_str(), offset, 0, record) == 6, "GetPictureInfo, " + what);
    }
    DeleteFileA(path.c_str());
  }
  struct Case {
    const char* name;
    std::uint64_t size;
    std::uint32_t offset;
  };
  // Both files pass 4 GiB; GetPicture must answer 4 while GetPictureInfo still reads the header
  // and its width of 320.
  const Case cases[] = {
      {"picture at 1,000,000 of 4 GiB + 1,000,500", (1ull << 32) + 1000500, 1000000},
      {"picture at 0 of 4 GiB + 30", (1ull << 32) + 30, 0}};
  for (const Case& c : cases) {
    std::string path = scratch + "\\sparse.vrn";
    // Making a file past 4 GiB can fail for lack of room or file system support, so this becomes a
    // skip or a CI failure.
    if (!WriteSparse(path, c.size, c.offset, landscape)) {
      CannotCheck(std::string("GetPicture, ") + c.name + ": no sparse file of that size here");
      DeleteFileA(path.c_str());
      continue;
    }
    // Both out variables start as the same non-null sentinel, so the check below proves both were
    // set to null.
    HLOCAL info = reinterpret_cast<HLOCAL>(0x77), pixels = info;
    std::int32_t result = p.get_picture(path.c_str(), static_cast<std::int32_t>(c.offset), 0, &info,
                                        &pixels, nullptr, 0);
    Check(result == 4 && info == nullptr && pixels == nullptr,
          std::string("GetPicture, ") + c.name + ": 4, got " + std::to_string(result));
    unsigned char record[26];
    Check(p.get_picture_info(path.c_str(), static_cast<std::int32_t>(c.offset), 0, record) == 0 &&
              U32(record + 8) == 320,
          std::string("GetPictureInfo, ") + c.name);
    Check(DeleteFileA(path.c_str()) != 0, "the plug-in closed " + path);
  }
}

// Pictures of no pixel at all still hand the host two blocks it can lock:
// Windows gives a zero-byte movable block as a discarded one, which locks
// to null.
void CheckEmptyPictures(const Plugin& p, const std::string& scratch) {
  // Each shape has no pixels, including width 0 with the largest int32 height, while the body's
  // run covers far more pixels than these shapes hold.
  const std::int32_t shapes[][2] = {{0, 0}, {0, 5}, {7, 0}, {0, 0x7FFFFFFF}};
  for (const auto& shape : shapes) {
    const Bytes picture = OneRunPicture(shape[0], shape[1]);
    const std::string path = scratch + "\\empty.vrn";
    Check(WriteAll(path, picture), "write " + path);
    for (int from_file = 0; from_file <= 1; ++from_file) {
      const std::string what = std::to_string(shape[0]) + " x " + std::to_string(shape[1]) +
                               (from_file ? " from a file" : " from memory");
      HLOCAL info = nullptr, pixels = nullptr;
      const std::int32_t result =
          from_file ? p.get_picture(path.c_str(), 0, 0, &info, &pixels, nullptr, 0)
                    : p.get_picture(reinterpret_cast<const char*>(picture.data()),
                                    static_cast<std::int32_t>(picture.size()), 1, &info, &pixels,
                                    nullptr, 0);
      Check(result == 0, what + ": 0, got " + std::to_string(result));
      if (result != 0) continue;
      const auto* header = static_cast<const unsigned char*>(LocalLock(info));
      const void* rows = LocalLock(pixels);
      // Both blocks must lock to non-null, so the plug-in must not hand over zero-byte blocks.
      Check(header != nullptr && rows != nullptr, what + ": both blocks lock");
      Check(header != nullptr && U32(header + 4) == static_cast<std::uint32_t>(shape[0]) &&
                U32(header + 8) == static_cast<std::uint32_t>(shape[1]),
            what + ": the header's width and height");
      // Only a block that locked is unlocked before both are freed.
      if (header != nullptr) LocalUnlock(info);
      if (rows != nullptr) LocalUnlock(pixels);
      Check(LocalFree(info) == nullptr && LocalFree(pixels) == nullptr,
            what + ": the host frees both blocks");
    }
    Check(DeleteFileA(path.c_str()) != 0, "the plug-in closed " + path);
  }
}

void CheckHostileInput(const Plugin& p, const std::string& source) {
  std::string landscape = source + "\\samples\\landscape.vrn";
  struct Case {
    const char* name;
    std::int32_t offset;
    std::int32_t result;
  };
  // 1 MiB is past the end of the landscape sample, giving 4, while an offset of 3 lands inside the
  // file but not on a header, giving 2.
  const Case cases[] = {{"offset past the end", 1 << 20, 4},
                        {"offset -1", -1, 6},
                        {"offset 3 (not VORN there)", 3, 2}};
  for (const Case& c : cases) {
    HLOCAL info = nullptr, pixels = nullptr;
    Check(p.get_picture(landscape.c_str(), c.offset, 0, &info, &pixels, nullptr, 0) == c.result,
          std::string("GetPicture ") + c.name);
  }
  HLOCAL info = nullptr, pixels = nullptr;
  // A null source with a length of 20 is one byte short of a header, so it must be refused before
  // any read.
  Check(p.get_picture(nullptr, 20, 1, &info, &pixels, nullptr, 0) == 2,
        "memory shorter than a header is refused unread");
  // The source folder exists but opens as no picture file, giving 6.
  Check(p.get_picture(source.c_str(), 0, 0, &info, &pixels, nullptr, 0) == 6,
        "a folder is not a picture file");
}

}  // namespace

int main(int argc, char** argv) {
  // Too few arguments exit with 2, apart from exit code 1 for failed checks.
  if (argc < 4) {
    std::printf("usage: %s <vorn.spi> <scratch folder> <source folder>\n", argv[0]);
    return 2;
  }
  Plugin plugin;
  std::string error;
  // Without all five exports nothing can be checked, so the run ends with 1 before any check.
  if (!LoadPlugin(WindowsPath(argv[1]), &plugin, &error)) {
    std::printf("FAILED: %s\n", error.c_str());
    return 1;
  }
  std::string scratch = WindowsPath(argv[2]);
  // The calling convention is checked first, since every later check calls the exports through
  // these typed stdcall pointers.
  CheckCallingConvention(plugin);
  CheckFileProperties(plugin, WindowsPath(argv[1]));
  CheckPluginInfo(plugin);
  CheckRecognition(plugin, scratch);
  std::string source = WindowsPath(argv[3]);
  CheckExpectedTable(plugin, source, scratch, "expected.csv", 1);
  CheckExpectedTable(plugin, source, scratch, "corpus_expected.csv", 8);
  CheckPictureAndProgress(plugin, source);
  CheckEmptyPictures(plugin, scratch);
  CheckHostileInput(plugin, source);
  CheckFileSizes(plugin, source, scratch);
  CheckThreads(plugin, source, scratch);
  CheckStackAlignments(plugin, source);
  CheckExhaustion(plugin, source, scratch);
  CheckDrawing(plugin, source);
  // Unloaded only after every check, since the Plugin pointers point into the module.
  FreeLibrary(plugin.module);
  std::printf("%d passed, %d failed, %d skipped\n", CheckCount() - FailureCount(), FailureCount(),
              SkipCount());
  // Skips do not fail the run; only failed checks set exit code 1.
  return FailureCount() == 0 ? 0 : 1;
}
