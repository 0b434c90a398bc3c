#include "tests/win32/host.h"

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
  const Export exports[] = {
      {"GetPluginInfo", reinterpret_cast<FARPROC*>(&plugin->get_plugin_info)},
      {"IsSupported", reinterpret_cast<FARPROC*>(&plugin->is_supported)},
      {"GetPictureInfo", reinterpret_cast<FARPROC*>(&plugin->get_picture_info)},
      {"GetPicture", reinterpret_cast<FARPROC*>(&plugin->get_picture)},
      {"GetPreview", reinterpret_cast<FARPROC*>(&plugin->get_preview)},
  };
  for (const Export& e : exports) {
    *e.slot = GetProcAddress(plugin->module, e.name);
    if (*e.slot == nullptr) {
      *error = std::string(path) + " does not export " + e.name;
      return false;
    }
  }
  return true;
}

std::string WindowsPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string out = "Z:" + path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}
