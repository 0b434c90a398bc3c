/*
 * Hands out the linked-in plug-in's entry points directly and measures its memory through the
 * platform's byte counters.
 */
#include "platform/platform_control.h"
#include "tools/plugin_host.h"

namespace vorn {

bool LoadPlugin(const std::string&, Plugin* plugin, std::string*, std::string*) {
  plugin->picture_info = GetPictureInfo;
  plugin->picture = GetPicture;
  return true;
}

bool PluginMemoryCounted() { return true; }

std::uint64_t MemoryMark() {
  PlatformResetPeak();
  return PlatformBytesHeld();
}

// The peak counts from the reset in MemoryMark, so subtracting the bytes held then leaves only the
// growth since the mark.
std::uint64_t PeakSince(std::uint64_t mark) { return PlatformPeakBytes() - mark; }

}  // namespace vorn
