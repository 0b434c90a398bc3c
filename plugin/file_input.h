// File access shared by the exports that read a named file.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vorn {

HANDLE OpenForReading(const char* name);

// Moves to position from the file's start. A negative position can never be
// landed on; it is refused rather than compared with the failure value, which
// equals the position -1.
bool SeekTo(HANDLE file, std::int32_t position);

}  // namespace vorn
