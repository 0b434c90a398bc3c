/*
 * Holds the helpers every part of the test host shares: pass, fail and skip totals that Check and
 * CannotCheck add to and main reports at the end, little-endian reading, whole-file input and
 * output, hashing, a synthetic one-run picture, and the loading of the plug-in's five exports. The
 * totals are file-static, so every check in every part of the test adds to the same counts.
 * Summary turns a decode result and its two blocks into the comparable text row the expected
 * tables hold; it locks and unlocks the blocks but leaves freeing them to the caller.
 */
#include "tests/win32/host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Totals shared by every part of the host; main prints them and exits with 1 when g_failures is
// above zero.
int g_failures = 0;
int g_checks = 0;
int g_skips = 0;
}  // namespace

void Check(bool ok, const std::string& what) {
  ++g_checks;
  if (!ok) {
    ++g_failures;
    std::printf("FAILED: %s\n", what.c_str());
    // Flushed at once so a failure line reaches the log even if a later call into the plug-in ends
    // the process.
    std::fflush(stdout);
  }
}

void CannotCheck(const std::string& what) {
  const char* ci = std::getenv("CI");
  // Only an unset or empty CI, or CI set to "false" or "0", allows a skip; CI=true turns the
  // unmakeable check into a failure.
  if (ci != nullptr && *ci != '\0' && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0) {
    Check(false, what + " (cannot be checked here, and this is CI)");
    return;
  }
  // A skip is not counted in g_checks, so the passed count printed by main leaves skips out.
  ++g_skips;
  std::printf("SKIPPED: %s\n", what.c_str());
  std::fflush(stdout);
}

int CheckCount() { return g_checks; }
int FailureCount() { return g_failures; }
int SkipCount() { return g_skips; }

std::uint32_t U32(const unsigned char* p) {
  // p[3] is widened before the shift because a byte of 0x80 or more shifted by 24 as an int would
  // reach the sign bit; bytes 80 02 00 00 give 640.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool WriteAll(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // An empty vector skips fwrite; fclose always runs and its result counts, since buffered data
  // may fail to reach the file only at close.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool ReadAll(const std::string& path, Bytes* bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  // Cleared only after the open succeeds, so a failed open leaves the caller's bytes as they were.
  bytes->clear();
  unsigned char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + got);
  std::fclose(f);
  return true;
}

std::uint64_t Fnv1a(const unsigned char* bytes, std::size_t size) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < size; ++i) {
    // Each byte is xored in before the multiply; an empty input returns the starting value
    // unchanged.
    hash ^= bytes[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string Summary(std::int32_t result, HLOCAL info_block, HLOCAL pixel_block) {
  std::string row = std::to_string(result);
  // A failed decode still gives five comma-separated fields, with dashes for width, height and
  // both hashes.
  if (result != 0) return row + ",-,-,-,-";
  const auto* info = static_cast<const unsigned char*>(LocalLock(info_block));
  const auto* pixels = static_cast<const unsigned char*>(LocalLock(pixel_block));
  // A host reads both blocks through their locks; one that locks to null (a
  // zero-byte, discarded block) is no picture, whatever its size.
  if (info == nullptr || pixels == nullptr) {
    if (info != nullptr) LocalUnlock(info_block);
    if (pixels != nullptr) LocalUnlock(pixel_block);
    return row + std::string(info == nullptr ? ",info block locks to null" : "") +
           (pixels == nullptr ? ",pixel block locks to null" : "");
  }
  std::int32_t width = static_cast<std::int32_t>(U32(info + 4));
  std::int32_t height = static_cast<std::int32_t>(U32(info + 8));
  // Rows are rounded up to a multiple of four bytes: width 3 gives a stride of 4, width 640 stays
  // 640, and the pixel hash covers stride times height bytes.
  std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
  char hashes[64];
  // The info hash always spans the first 1064 bytes of the info block, whatever the picture's
  // size.
  std::snprintf(hashes, sizeof hashes, "%016llx,%016llx",
                static_cast<unsigned long long>(Fnv1a(info, 1064)),
                static_cast<unsigned long long>(Fnv1a(pixels, stride * height)));
  LocalUnlock(info_block);
  LocalUnlock(pixel_block);
  return row + "," + std::to_string(width) + "," + std::to_string(height) + "," + hashes;
}

Bytes OneRunPicture(std::int32_t width, std::int32_t height) {
  const unsigned char body[] = {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0, 0};
  // A 21-byte header, then 768 zero bytes (gdi.cpp reads the palette from offset 21), then 81 more
  // zero bytes, then the body at offset 870.
  Bytes b(21 + 768 + 81 + sizeof body, 0);
  std::memcpy(b.data(), "VORN", 4);
  for (int i = 0; i < 4; ++i) {
    // Width and height go in little-endian at offsets 10 and 14; the cast to uint32 keeps the bit
    // pattern of any negative value.
    b[10 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(width) >> (8 * i));
    b[14 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(height) >> (8 * i));
  }
  b[18] = 1;  // one layer: one run of 4,294,967,295 pixels of index 9
  std::memcpy(b.data() + 21 + 768 + 81, body, sizeof body);
  return b;
}

bool LoadPlugin(const std::string& path, Plugin* plugin, std::string* error) {
  plugin->module = LoadLibraryA(path.c_str());
  if (plugin->module == nullptr) {
    *error = "cannot load " + path;
    return false;
  }
  struct Export {
    const char* name;
    FARPROC* slot;
  };
  // Each name is paired with the address of its typed pointer, reached as a FARPROC*, so one loop
  // fills all five slots.
  const Export exports[] = {
      {"GetPluginInfo", reinterpret_cast<FARPROC*>(&plugin->get_plugin_info)},
      {"IsSupported", reinterpret_cast<FARPROC*>(&plugin->is_supported)},
      {"GetPictureInfo", reinterpret_cast<FARPROC*>(&plugin->get_picture_info)},
      {"GetPicture", reinterpret_cast<FARPROC*>(&plugin->get_picture)},
      {"GetPreview", reinterpret_cast<FARPROC*>(&plugin->get_preview)},
  };
  for (const Export& e : exports) {
    *e.slot = GetProcAddress(plugin->module, e.name);
    // The search stops at the first missing export; the module stays loaded and the slots filled
    // before it keep their values.
    if (*e.slot == nullptr) {
      *error = std::string(path) + " does not export " + e.name;
      return false;
    }
  }
  return true;
}

std::string WindowsPath(const std::string& path) {
  // Only a leading slash marks a Unix path: "/tmp/s" becomes "Z:\tmp\s"; any other path is
  // returned unchanged.
  if (path.empty() || path[0] != '/') return path;
  std::string out = "Z:" + path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}
