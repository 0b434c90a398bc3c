/*
 * Loads the plug-in DLL at run time and looks up its two exported entry points, turning each
 * failure into the path tried and a readable reason. An empty path means vorn.spi in the program's
 * own folder. Memory held inside the DLL is not measured here, so the mark and the peak are always
 * zero.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "tools/files.h"
#include "tools/plugin_host.h"

namespace vorn {

bool LoadPlugin(const std::string& asked, Plugin* plugin, std::string* name, std::string* why) {
  std::string path = asked;
  if (path.empty()) {
    wchar_t self[32768];
    DWORD n = GetModuleFileNameW(nullptr, self, 32768);
    std::string program = Utf8(std::wstring(self, n));
    // Cutting BaseName's length off the end keeps the folder with its trailing separator, to which
    // vorn.spi is appended.
    path = program.substr(0, program.size() - BaseName(program).size()) + "vorn.spi";
  }
  // By its full name: a bare name would be looked for along the DLL path.
  wchar_t full[32768];
  const DWORD length = GetFullPathNameW(Wide(path).c_str(), 32768, full, nullptr);
  // A length of 0 means the call failed, and 32768 or more means the buffer was too small; either
  // way the library is loaded by the name as given.
  HMODULE module =
      length > 0 && length < 32768 ? LoadLibraryW(full) : LoadLibraryW(Wide(path).c_str());
  if (module == nullptr) {
    const DWORD code = GetLastError();
    *name = path;
    if (code == ERROR_MOD_NOT_FOUND || code == ERROR_FILE_NOT_FOUND ||
        code == ERROR_PATH_NOT_FOUND) {
      *why =
          "there is no such file (vorn-convert looks for vorn.spi in its own folder; "
          "--plugin PATH names another)";
    } else if (code == ERROR_BAD_EXE_FORMAT) {
      *why = "it is not a 32-bit Windows DLL (a damaged or wrong file?)";
    } else {
      *why = SystemErrorText(code);
    }
    return false;
  }
  plugin->picture_info = reinterpret_cast<GetPictureInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetPictureInfo")));
  plugin->picture =
      reinterpret_cast<GetPictureFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetPicture")));
  if (plugin->picture_info == nullptr || plugin->picture == nullptr) {
    *name = path;
    *why = "it does not export GetPictureInfo and GetPicture";
    // The module is released only on this failure path; on success it is left loaded, because the
    // returned pointers point into it.
    FreeLibrary(module);
    return false;
  }
  return true;
}

// A DLL's allocations cannot be counted from outside.
bool PluginMemoryCounted() { return false; }
std::uint64_t MemoryMark() { return 0; }
std::uint64_t PeakSince(std::uint64_t) { return 0; }

}  // namespace vorn
