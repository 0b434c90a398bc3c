// Test controls of the project's own platform layer (not built for Windows):
// what is alive, how much memory is held, and failures on demand.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

// Largest single block a 32-bit process could be given.
constexpr std::uint64_t kPlatformMaxBlock = 0x7FFFFFFFu;

enum class FileFault {
  None,
  Open,       // CreateFileA fails
  Size,       // GetFileSize fails
  Seek,       // SetFilePointer fails
  Read,       // ReadFile fails
  ShortRead,  // ReadFile succeeds but returns one byte less than asked
};

std::size_t PlatformLiveBlocks();
std::size_t PlatformOpenFiles();
std::uint64_t PlatformBytesHeld();
std::uint64_t PlatformPeakBytes();
void PlatformResetPeak();

// The nth allocation from now (1 = the next) fails; 0 turns it off.
void PlatformFailAllocation(std::uint64_t nth);
// Every later call of the chosen file operation fails until set to None.
void PlatformFailFile(FileFault fault);
// Number of allocations made since start (failed ones included).
std::uint64_t PlatformAllocationCount();
// Size of a live block, or -1 when the handle is not one.
std::int64_t PlatformBlockSize(void* handle);
// Refuses single blocks larger than this (at most kPlatformMaxBlock), to
// stand in for a machine with less memory; 0 restores the 32-bit limit.
void PlatformSetBlockLimit(std::uint64_t bytes);

}  // namespace vorn
