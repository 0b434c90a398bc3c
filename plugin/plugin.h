// The plug-in interface: the five exports a host calls and the record
// GetPictureInfo fills; the result codes and the progress callback they use
// are the decoder's (decode/decode.h).
#pragma once

#include <cstdint>

// The result codes and the progress callback are the composer's too.
#include "decode/decode.h"
#include "platform/platform.h"

namespace vorn {

// What GetPictureInfo reports; written to the host as 26 packed bytes.
struct PictureInfoRecord {
  std::int32_t left;
  std::int32_t top;
  std::int32_t width;
  std::int32_t height;
  std::uint16_t x_density;
  std::uint16_t y_density;
  std::int16_t bits_per_pixel;
  std::uint32_t text_handle;
};

constexpr std::uint32_t kPictureInfoRecordSize = 26;

// Input kind: only the three lowest bits count; 0 is a file, 1..7 memory.
inline bool IsMemoryInput(std::uint32_t kind) { return (kind & 7u) != 0; }

void WritePictureInfoRecord(const PictureInfoRecord& record, unsigned char* out);

}  // namespace vorn

// The exports keep their plain names, outside the project's namespace. The
// export list (vorn.def) names them; marking them here as well would add the
// decorated names (GetPicture@28) beside the plain ones.
extern "C" {
std::int32_t VORN_STDCALL GetPluginInfo(std::int32_t index, char* buffer, std::int32_t capacity);
// source: an open file handle when its upper 16 bits are zero, else the
// address of the file's first bytes.
std::int32_t VORN_STDCALL IsSupported(const char* file_name, std::uintptr_t source);
// info points at the host's 26-byte PictureInfoRecord.
std::int32_t VORN_STDCALL GetPictureInfo(const char* source, std::int32_t position,
                                         std::uint32_t input_kind, void* info);
std::int32_t VORN_STDCALL GetPicture(const char* source, std::int32_t position,
                                     std::uint32_t input_kind, HLOCAL* info_out, HLOCAL* pixels_out,
                                     vorn::ProgressCallback progress, std::int32_t user_value);
std::int32_t VORN_STDCALL GetPreview(const char* source, std::int32_t position,
                                     std::uint32_t input_kind, HLOCAL* info_out, HLOCAL* pixels_out,
                                     vorn::ProgressCallback progress, std::int32_t user_value);
}
