/*
 * Reports a picture's size from bytes in memory or a named file at an offset. Only the header is
 * read: once its signature matches, width and height fill a record with eight bits per pixel and
 * all else zero.
 */
#include "decode/decode.h"
#include "plugin/file_input.h"
#include "plugin/plugin.h"

namespace vorn {

// Packs the record into 26 bytes: four 32-bit fields at 0 to 12, three 16-bit fields at 16 to 20
// and the text handle at 22.
void WritePictureInfoRecord(const PictureInfoRecord& record, unsigned char* out) {
  WriteU32(out + 0, static_cast<std::uint32_t>(record.left));
  WriteU32(out + 4, static_cast<std::uint32_t>(record.top));
  WriteU32(out + 8, static_cast<std::uint32_t>(record.width));
  WriteU32(out + 12, static_cast<std::uint32_t>(record.height));
  WriteU16(out + 16, record.x_density);
  WriteU16(out + 18, record.y_density);
  WriteU16(out + 20, static_cast<std::uint16_t>(record.bits_per_pixel));
  WriteU32(out + 22, record.text_handle);
}

namespace {

void FillPictureInfo(const unsigned char* head, void* info) {
  const FileHeader header = ReadFileHeader(head);
  PictureInfoRecord record{};
  record.width = header.width;
  record.height = header.height;
  record.bits_per_pixel = 8;
  WritePictureInfoRecord(record, static_cast<unsigned char*>(info));
}

}  // namespace

}  // namespace vorn

using namespace vorn;

std::int32_t VORN_STDCALL GetPictureInfo(const char* source, std::int32_t position,
                                         std::uint32_t input_kind, void* info) {
  if (IsMemoryInput(input_kind)) {
    // In memory mode position holds the byte count, so fewer bytes than a header are refused
    // before the signature is read.
    if (static_cast<std::uint32_t>(position) < kFileHeaderSize) return ResultUnknownFormat;
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    if (!CheckSignature(bytes)) return ResultUnknownFormat;
    FillPictureInfo(bytes, info);
    return ResultOk;
  }

  HANDLE file = OpenForReading(source);
  if (file == INVALID_HANDLE_VALUE) return ResultFileReadError;
  if (!SeekTo(file, position)) {
    CloseHandle(file);
    return ResultFileReadError;
  }
  unsigned char head[kFileHeaderSize];
  DWORD read = 0;
  BOOL ok = ReadFile(file, head, kFileHeaderSize, &read, nullptr);
  CloseHandle(file);
  if (!ok) return ResultFileReadError;
  // A file shorter than a header is not this format, rather than a read failure.
  if (read < kFileHeaderSize) return ResultUnknownFormat;
  if (!CheckSignature(head)) return ResultUnknownFormat;
  FillPictureInfo(head, info);
  return ResultOk;
}
