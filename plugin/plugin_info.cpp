#include <cstring>

#include "decode/decode.h"
#include "plugin/plugin.h"

namespace vorn {

namespace {
const char* const kPluginInfo[4] = {
    "00IN",
    "VORN Decode Plug-in Ver.1.00 Copyright (C) 2026 the VORN plug-in authors",
    "*.vrn",
    "VORN file (*.VRN)",
};
}

}  // namespace vorn

using namespace vorn;

std::int32_t VORN_STDCALL GetPluginInfo(std::int32_t index, char* buffer, std::int32_t capacity) {
  // A capacity of 0 or below leaves no room even for the terminator.
  if (index < 0 || index > 3 || capacity <= 0 || buffer == nullptr) return 0;
  lstrcpynA(buffer, kPluginInfo[index], capacity);
  return lstrlenA(buffer);
}

std::int32_t VORN_STDCALL IsSupported(const char*, std::uintptr_t source) {
  if ((source >> 16) == 0) {
    // A file handle: its first bytes are read from where the host left it.
    unsigned char head[kFileHeaderSize];
    std::memset(head, 0, sizeof head);
    DWORD read = 0;
    HANDLE file = reinterpret_cast<HANDLE>(source);
    if (!ReadFile(file, head, kFileHeaderSize, &read, nullptr)) return 0;
    return CheckSignature(head) ? 1 : 0;
  }
  return CheckSignature(reinterpret_cast<const unsigned char*>(source)) ? 1 : 0;
}
