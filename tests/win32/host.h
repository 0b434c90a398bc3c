// A Windows host's view of vorn.spi: the exports found by their plain names
// in a library loaded with LoadLibraryA, called through stdcall pointers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

typedef std::int32_t(__stdcall* ProgressFn)(std::int32_t, std::int32_t, std::int32_t);
typedef std::int32_t(__stdcall* GetPluginInfoFn)(std::int32_t, char*, std::int32_t);
typedef std::int32_t(__stdcall* IsSupportedFn)(const char*, DWORD);
typedef std::int32_t(__stdcall* GetPictureInfoFn)(const char*, std::int32_t, std::uint32_t, void*);
typedef std::int32_t(__stdcall* GetPictureFn)(const char*, std::int32_t, std::uint32_t, HLOCAL*,
                                              HLOCAL*, ProgressFn, std::int32_t);

struct Plugin {
  HMODULE module = nullptr;
  GetPluginInfoFn get_plugin_info = nullptr;
  IsSupportedFn is_supported = nullptr;
  GetPictureInfoFn get_picture_info = nullptr;
  GetPictureFn get_picture = nullptr;
  GetPictureFn get_preview = nullptr;
};

// Loads the library and finds all five exports; false (with a message in
// error) if the library or any export is missing.
bool LoadPlugin(const std::string& path, Plugin* plugin, std::string* error);

// A Unix path as wine's Windows programs see it (drive Z: is the root).
std::string WindowsPath(const std::string& path);
