#include "tools/vorn_info.h"

#include "tools/files.h"

namespace vorn {

const char* ResultInWords(std::int32_t result) {
  switch (result) {
    case ResultOk:
      return "decodes";
    case ResultAborted:
      return "stopped by the progress callback";
    case ResultUnknownFormat:
      return "not a VORN image, or one that ends too early";
    case ResultOutOfMemory:
      return "too large to decode in the plug-in's memory";
    case ResultFileReadError:
      return "the file could not be opened or read";
    case ResultNotImplemented:
      return "not provided by the plug-in";
    default:
      return "an unknown result";
  }
}

bool JudgeVorn(ByteSource* source, bool in_memory, FileVerdict* v, std::string* error) {
  ByteSource& file = *source;
  v->size = file.Size();
  unsigned char head[kFileHeaderSize] = {};
  const std::size_t present =
      v->size < kFileHeaderSize ? static_cast<std::size_t>(v->size) : kFileHeaderSize;
  if (!file.ReadAt(0, head, present)) {
    *error = "it could not be read";
    return false;
  }
  // A reader of a stream stops at the first byte that cannot begin a VORN
  // image, after however many bytes the pipe delivered: the reason is told
  // from the bytes that are there, never from how many there are.
  if (v->size < kFileHeaderSize) {
    v->result = ResultUnknownFormat;
    v->reason = SignatureCouldStart(head, present)
                    ? "shorter than a VORN header (" + std::to_string(v->size) + " bytes)"
                    : "no VORN signature";
    return true;
  }
  // The further checks come in the order the plug-in makes them.
  v->has_header = CheckSignature(head);
  if (v->has_header) v->header = ReadFileHeader(head);
  // The layer records, walked in 64 bits whatever the file's size.
  std::uint64_t at = kLayersOffset;
  bool whole = v->has_header && v->size >= kLayersOffset;
  for (std::uint32_t i = 0; whole && i < v->header.layer_count; ++i) {
    unsigned char count[4];
    at += kLayerHeaderSize;
    whole = at + 4 <= v->size && file.ReadAt(at, count, 4);
    if (!whole) break;
    const std::uint32_t runs = ReadU32(count);
    at += 4 + std::uint64_t{runs} * kRunEntrySize;
    whole = at + 4 <= v->size && file.ReadAt(at, count, 4);
    if (!whole) break;
    const std::uint32_t literals = ReadU32(count);
    at += 4 + std::uint64_t{literals};
    whole = at <= v->size;
    if (whole) v->layers.push_back({runs, literals});
  }
  v->end = whole ? at : 0;

  PictureSize size{};
  const SizeCheck check = CalculatePictureSize(v->header.width, v->header.height, &size);
  if (v->size > kMaxBlockBytes && !in_memory) {
    v->result = ResultOutOfMemory;
    v->reason =
        "over 2 GiB: the plug-in reads a file whole, into one block no 32-bit process can have";
  } else if (!v->has_header) {
    v->reason = "no VORN signature";
  } else if (v->size < kLayersOffset) {
    v->reason = "the file ends inside the palette";
  } else if (!whole) {
    v->reason = "the file ends inside layer " + std::to_string(v->layers.size());
  } else if (check == SizeCheck::Negative) {
    v->reason = "a negative width or height";
  } else if (check == SizeCheck::TooLarge) {
    v->result = ResultOutOfMemory;
    v->reason = "its pixel block would be over 2^31 - 1 bytes, more than a 32-bit process can have";
  } else {
    v->result = ResultOk;
    std::uint64_t tables = 0;
    for (const LayerCounts& layer : v->layers) {
      tables = tables > 9ull * layer.runs ? tables : 9ull * layer.runs;
    }
    // The file block (in file mode), the two picture blocks, the working
    // buffer and the largest layer's run tables.
    v->memory = (in_memory ? 0 : v->size) + kBitmapInfoSize +
                (size.pixel_bytes ? size.pixel_bytes : 1) + size.pixel_count + tables;
  }
  return true;
}

}  // namespace vorn
