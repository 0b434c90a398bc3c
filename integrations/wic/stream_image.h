// The WIC codec's core, with nothing of Windows in it: reading one VORN
// image from a stream that may hand over its bytes in pieces or fail, the
// picture's indices, the rectangles a caller asks for, and the colours.
// The COM objects (codec.cpp) wrap it; the fuzz target drives it natively.
#pragma once

#include <cstdint>

#include "vorn/vorn.h"

namespace vorn_wic {

// Results are HRESULTs, spelled here with their values so that the core
// compiles without Windows' headers (codec.cpp checks them against them).
using Result = std::int32_t;
constexpr Result kOk = 0;
constexpr Result kOutOfMemory = static_cast<Result>(0x8007000Eu);         // E_OUTOFMEMORY
constexpr Result kInvalidArgument = static_cast<Result>(0x80070057u);     // E_INVALIDARG
constexpr Result kUnknownImageFormat = static_cast<Result>(0x88982F07u);  // not a VORN image
constexpr Result kBadHeader = static_cast<Result>(0x88982F61u);  // header cut short or negative
constexpr Result kBadImage = static_cast<Result>(0x88982F60u);   // a layer cut short
constexpr Result kImageSizeOutOfRange = static_cast<Result>(0x88982F51u);  // too large, or empty
constexpr Result kStreamRead = static_cast<Result>(0x88982F72u);           // the stream misbehaved
constexpr Result kInsufficientBuffer = static_cast<Result>(0x88982F8Cu);

inline bool Failed(Result result) { return result < 0; }

// Where the image's bytes come from. read hands over up to count bytes at
// the stream's position and says how many in *got (0 at the end); a
// negative answer is the stream's failure, passed on as it is.
struct ByteStream {
  void* context;
  Result (*read)(void* context, void* to, std::uint32_t count, std::uint32_t* got);
};

// One image's bytes, from its signature to the end of its last layer
// record, and its header. bytes is the codec's (ReleaseImage frees it).
struct StreamImage {
  unsigned char* bytes = nullptr;
  std::uint32_t length = 0;
  VornPicture picture{};
};

// Reads the image at the stream's position. The header is read first: a
// picture that is not VORN, negative, empty or over VORN_MAX_BYTES is
// refused before anything more is read. Then the layer records, in chunks
// of at most 64 KiB into memory that grows as bytes arrive (never for a
// size that is merely claimed), until the last record is whole; the last
// chunk may reach past the image. On failure image is left empty.
Result ReadImage(const ByteStream& stream, StreamImage* image);
void ReleaseImage(StreamImage* image);

// True when the first bytes are a VORN header this codec can decode (the
// signature, a size that is neither negative, empty nor too large).
bool IsDecodableHeader(const unsigned char* bytes, std::uint32_t count);

// The picture's indices, top row first, width bytes a row, in memory the
// caller frees with FreeIndices.
Result DecodeIndices(const StreamImage& image, unsigned char** indices);
void FreeIndices(unsigned char* indices);

// A rectangle of the picture as WIC gives it; null means the whole picture.
struct Rect {
  std::int32_t x, y, width, height;
};

// Copies rect's rows into buffer, stride bytes apart, each of rect->width
// indices. A rectangle outside the picture or a stride below its width is
// kInvalidArgument; a buffer that cannot hold stride * (height - 1) +
// width bytes is kInsufficientBuffer. An empty rectangle copies nothing.
Result CopyRect(const unsigned char* indices, std::uint32_t width, std::uint32_t height,
                const Rect* rect, std::uint32_t stride, std::uint32_t buffer_size,
                unsigned char* buffer);

// The palette as WIC colours (0xAARRGGBB): opaque, and the transparent
// index see-through with its colour kept, as WIC's GIF decoder gives it.
void PaletteColours(const VornPicture& picture, std::uint32_t colours[256]);

}  // namespace vorn_wic
