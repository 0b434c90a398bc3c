/*
 * Opens existing files for reading and seeks from the start, succeeding only when the pointer
 * lands exactly where asked.
 */
#include "plugin/file_input.h"

namespace vorn {

HANDLE OpenForReading(const char* name) {
  return CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool SeekTo(HANDLE file, std::int32_t position) {
  DWORD landed = SetFilePointer(file, position, nullptr, FILE_BEGIN);
  return position >= 0 && landed != INVALID_SET_FILE_POINTER &&
         landed == static_cast<DWORD>(position);
}

}  // namespace vorn
