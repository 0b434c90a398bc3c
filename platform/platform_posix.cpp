// The project's own stand-in for the Windows kernel services, over the C
// library and POSIX. It keeps the bookkeeping a kernel would (which blocks and
// files are alive) and lets tests look at it and inject failures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/platform.h"
#include "platform/platform_control.h"

namespace vorn {

namespace {

// One live allocation: size is the requested byte count, added to and taken from bytes_held, and
// data is null only for a zero-byte movable block.
struct Block {
  bool movable;
  std::size_t size;
  unsigned char* data;
};

// All shared state, behind one mutex that each function touching it holds for its whole body;
// fail_at is an absolute allocation count, not a countdown.
struct Kernel {
  std::mutex lock;
  std::unordered_map<void*, Block> blocks;  // keyed by handle
  std::unordered_map<HANDLE, int> files;    // handle -> descriptor
  std::uint64_t bytes_held = 0;
  std::uint64_t peak_bytes = 0;
  std::uint64_t allocations = 0;
  std::uint64_t fail_at = 0;
  std::uint64_t block_limit = kPlatformMaxBlock;
  FileFault file_fault = FileFault::None;
};

// Built on first use, which C++ makes thread-safe, so no set-up call is needed first.
Kernel& TheKernel() {
  static Kernel kernel;
  return kernel;
}

// Handles look like the small multiples of four that Windows hands out, so
// they stay below 65536 as callers of IsSupported rely on.
HANDLE HandleFor(int fd) {
  // Descriptor 0 gives handle 4 and 15999 gives 64000; CreateFileA refuses descriptors from 16000
  // up, so a handle is never null and never reaches 65536.
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(fd + 1) * 4);
}

int DescriptorOf(Kernel& k, HANDLE file) {
  auto it = k.files.find(file);
  return it == k.files.end() ? -1 : it->second;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, std::size_t bytes) {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  ++k.allocations;
  // The count rises before any refusal, so a failed call still uses its number:
  // PlatformFailAllocation(1) after the 10th allocation makes the 11th fail.
  if (k.fail_at != 0 && k.allocations == k.fail_at) return nullptr;
  if (static_cast<std::uint64_t>(bytes) > k.block_limit) return nullptr;
  const bool movable = (flags & LMEM_MOVEABLE) != 0;
  // As on Windows, a zero-byte movable block is a discarded one: a handle
  // that locks to null. A zero-byte fixed block is still a pointer (malloc(0)
  // may answer null, so it gets a byte).
  unsigned char* data = nullptr;
  if (!movable || bytes > 0) {
    data = static_cast<unsigned char*>(std::malloc(bytes == 0 ? 1 : bytes));
    if (data == nullptr) return nullptr;
    if (flags & LMEM_ZEROINIT) std::memset(data, 0, bytes);
  }
  Block block{movable, bytes, data};
  void* handle = data;
  if (block.movable) {
    // A movable handle is an opaque token, distinct from the bytes it names.
    handle = std::malloc(1);
    if (handle == nullptr) {
      std::free(data);
      return nullptr;
    }
  }
  // Keyed by the handle, not the data pointer, so LocalLock, LocalUnlock and LocalFree find a
  // movable block only through its token.
  k.blocks.emplace(handle, block);
  k.bytes_held += bytes;
  if (k.bytes_held > k.peak_bytes) k.peak_bytes = k.bytes_held;
  return handle;
}

// Gives the bytes of fixed and movable blocks alike, keeping no lock count; null for an unknown
// handle or a zero-byte movable block.
void* LocalLock(HLOCAL block) {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  auto it = k.blocks.find(block);
  return it == k.blocks.end() ? nullptr : it->second.data;
}

// Reports only whether the handle names a live block; nothing changes.
BOOL LocalUnlock(HLOCAL block) {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  return k.blocks.count(block) != 0 ? 1 : 0;
}

HLOCAL LocalFree(HLOCAL block) {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  auto it = k.blocks.find(block);
  // An unknown or already freed handle comes back unchanged and the counters stay as they are;
  // success answers null.
  if (it == k.blocks.end()) return block;
  k.bytes_held -= it->second.size;
  std::free(it->second.data);
  // A movable block owns two allocations, its bytes and its token, and both are released.
  if (it->second.movable) std::free(block);
  k.blocks.erase(it);
  return nullptr;
}

HANDLE CreateFileA(const char* name, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  // An injected open fault wins over a real file, and a null name fails before the file system is
  // asked.
  if (k.file_fault == FileFault::Open || name == nullptr) return INVALID_HANDLE_VALUE;
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  struct stat st;
  // Windows will not open a directory as a file.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || fd >= 16000) {
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = HandleFor(fd);
  k.files[handle] = fd;
  return handle;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  int fd = DescriptorOf(k, file);
  // Only absolute, non-negative 32-bit positions are served; a high part, another move method or a
  // negative distance fail just as a seek fault does.
  if (fd < 0 || k.file_fault == FileFault::Seek || distance_high != nullptr ||
      method != FILE_BEGIN || distance < 0)
    return INVALID_SET_FILE_POINTER;
  off_t landed = ::lseek(fd, distance, SEEK_SET);
  return landed < 0 ? INVALID_SET_FILE_POINTER : static_cast<DWORD>(landed);
}

DWORD GetFileSize(HANDLE file, DWORD* size_high) {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  int fd = DescriptorOf(k, file);
  struct stat st;
  if (fd < 0 || k.file_fault == FileFault::Size || ::fstat(fd, &st) != 0) return INVALID_FILE_SIZE;
  // A 5 GiB file yields 1 in size_high and 1 GiB as the return value; with no size_high the high
  // part is dropped.
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size_high != nullptr) *size_high = static_cast<DWORD>(size >> 32);
  return static_cast<DWORD>(size);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD to_read, DWORD* read, void*) {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  if (read != nullptr) *read = 0;
  int fd = DescriptorOf(k, file);
  if (fd < 0 || k.file_fault == FileFault::Read) return 0;
  DWORD wanted = to_read;
  // A short-read fault asks for one byte fewer yet still succeeds, so callers see read below
  // to_read.
  if (k.file_fault == FileFault::ShortRead && wanted > 0) --wanted;
  DWORD done = 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (done < wanted) {
    ssize_t got = ::read(fd, bytes + done, wanted - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return 0;
    if (got == 0) break;  // end of file: a short read, not a failure
    done += static_cast<DWORD>(got);
  }
  if (read != nullptr) *read = done;
  return 1;
}

BOOL CloseHandle(HANDLE file) {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  auto it = k.files.find(file);
  if (it == k.files.end()) return 0;
  ::close(it->second);
  k.files.erase(it);
  return 1;
}

// Copies at most capacity - 1 characters and always terminates: capacity 4 and "hello" give "hel";
// capacity 0 or less writes nothing.
char* lstrcpynA(char* destination, const char* source, int capacity) {
  if (capacity <= 0) return destination;
  int i = 0;
  for (; i < capacity - 1 && source[i] != '\0'; ++i) destination[i] = source[i];
  destination[i] = '\0';
  return destination;
}

int lstrlenA(const char* text) {
  if (text == nullptr) return 0;
  return static_cast<int>(std::strlen(text));
}

std::size_t PlatformLiveBlocks() {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  return k.blocks.size();
}

std::size_t PlatformOpenFiles() {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  return k.files.size();
}

std::uint64_t PlatformBytesHeld() {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  return k.bytes_held;
}

std::uint64_t PlatformPeakBytes() {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  return k.peak_bytes;
}

// The peak restarts from what is held now, so a later PlatformPeakBytes measures the highest point
// since this call.
void PlatformResetPeak() {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  k.peak_bytes = k.bytes_held;
}

void PlatformFailAllocation(std::uint64_t nth) {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  // Stored as the absolute count to fail at, 0 disarming it; it fires once, since the count then
  // moves past it.
  k.fail_at = nth == 0 ? 0 : k.allocations + nth;
}

void PlatformFailFile(FileFault fault) {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  k.file_fault = fault;
}

std::uint64_t PlatformAllocationCount() {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  return k.allocations;
}

// Takes the handle LocalAlloc returned; for a movable block that is the token, not the locked
// bytes.
std::int64_t PlatformBlockSize(void* handle) {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  auto it = k.blocks.find(handle);
  return it == k.blocks.end() ? -1 : static_cast<std::int64_t>(it->second.size);
}

void PlatformSetBlockLimit(std::uint64_t bytes) {
  Kernel& k = TheKernel();
  std::lock_guard<std::mutex> guard(k.lock);
  k.block_limit = bytes == 0 || bytes > kPlatformMaxBlock ? kPlatformMaxBlock : bytes;
}

}  // namespace vorn
