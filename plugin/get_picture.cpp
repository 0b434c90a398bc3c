#include "decode/decode.h"
#include "plugin/file_input.h"
#include "plugin/plugin.h"

namespace vorn {

namespace {

struct ImageBytes {
  const unsigned char* bytes;
  std::uint32_t length;
  HLOCAL owned;  // the file block, freed by the caller; null in memory mode
};

// Reads everything from position to the end of the file into one fixed block.
std::int32_t ReadInput(const char* name, std::int32_t position, ImageBytes* image) {
  // No file has a byte before its start; refused before anything is asked
  // of the file, so no size arithmetic ever sees a negative offset.
  if (position < 0) return ResultFileReadError;
  HANDLE file = OpenForReading(name);
  if (file == INVALID_HANDLE_VALUE) return ResultFileReadError;
  // The size in 64 bits: a file over 4 GiB must not pass for a small one.
  // A size that cannot be had reads as 4 GiB - 1, which no block can hold.
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  const std::uint64_t size = (std::uint64_t{high} << 32) | low;
  const auto offset = static_cast<std::uint64_t>(position);
  // An offset past the end leaves nothing to read: as for a file too large
  // to hold, no block is ever asked for.
  if (offset <= size && size - offset < kFileHeaderSize) {
    CloseHandle(file);
    return ResultUnknownFormat;
  }
  if (!SeekTo(file, position)) {
    CloseHandle(file);
    return ResultFileReadError;
  }
  const bool fits = offset <= size && size - offset <= kMaxBlockBytes;
  const auto remaining = static_cast<DWORD>(fits ? size - offset : 0);
  HLOCAL block = fits ? LocalAlloc(LMEM_FIXED, remaining) : nullptr;
  if (block == nullptr) {
    CloseHandle(file);
    return ResultOutOfMemory;
  }
  DWORD read = 0;
  BOOL ok = ReadFile(file, block, remaining, &read, nullptr);
  CloseHandle(file);
  if (!ok || read != remaining) {
    LocalFree(block);
    return ResultFileReadError;
  }
  image->bytes = static_cast<const unsigned char*>(static_cast<void*>(block));
  image->length = remaining;
  image->owned = block;
  return ResultOk;
}

}  // namespace

}  // namespace vorn

using namespace vorn;

std::int32_t VORN_STDCALL GetPicture(const char* source, std::int32_t position,
                                     std::uint32_t input_kind, HLOCAL* info_out, HLOCAL* pixels_out,
                                     ProgressCallback progress, std::int32_t user_value) {
  ImageBytes image{reinterpret_cast<const unsigned char*>(source),
                   static_cast<std::uint32_t>(position), nullptr};
  if (IsMemoryInput(input_kind)) {
    // Too short for a header: the signature test alone could read past it.
    if (image.length < kFileHeaderSize) return ResultUnknownFormat;
  } else {
    std::int32_t read = ReadInput(source, position, &image);
    if (read == ResultOutOfMemory) {
      // Whatever ran out, the host is left nothing it could free.
      *info_out = nullptr;
      *pixels_out = nullptr;
    }
    if (read != ResultOk) return read;
  }
  std::int32_t result = ResultUnknownFormat;
  if (CheckSignature(image.bytes)) {
    result = ComposePicture(image.bytes, image.length, info_out, pixels_out, progress, user_value);
  }
  if (image.owned != nullptr) LocalFree(image.owned);
  return result;
}

std::int32_t VORN_STDCALL GetPreview(const char*, std::int32_t, std::uint32_t, HLOCAL*, HLOCAL*,
                                     vorn::ProgressCallback, std::int32_t) {
  return ResultNotImplemented;
}
