// How vorn-convert reaches the plug-in's two entry points: on Windows it
// loads vorn.spi with LoadLibrary (plugin_host_win32.cpp), on Linux the
// plug-in's code is linked in (plugin_host_linked.cpp). Both are called the
// same way.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/plugin.h"

namespace vorn {

typedef std::int32_t(VORN_STDCALL* GetPictureFn)(const char*, std::int32_t, std::uint32_t, HLOCAL*,
                                                 HLOCAL*, ProgressCallback, std::int32_t);
typedef std::int32_t(VORN_STDCALL* GetPictureInfoFn)(const char*, std::int32_t, std::uint32_t,
                                                     void*);

struct Plugin {
  GetPictureInfoFn picture_info = nullptr;
  GetPictureFn picture = nullptr;
};

// path: the plug-in's file ("": vorn.spi beside the program); ignored where
// it is linked in. False with the file's name and why it cannot be loaded.
bool LoadPlugin(const std::string& path, Plugin* plugin, std::string* name, std::string* why);

// True where the plug-in's memory can be counted from here (linked in):
// the peak is then taken from MemoryMark's call on.
bool PluginMemoryCounted();
std::uint64_t MemoryMark();
std::uint64_t PeakSince(std::uint64_t mark);

}  // namespace vorn
