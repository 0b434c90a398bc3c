// The decoder interface: the VORN format records, the signature test, the
// layer decoder and the composer that builds the host's bitmap. The format
// itself is described in docs/format.md.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace vorn {

// What a call answers the host.
enum ResultCode : std::int32_t {
  ResultOk = 0,
  ResultAborted = 1,
  ResultUnknownFormat = 2,
  ResultOutOfMemory = 4,
  ResultFileReadError = 6,
  ResultNotImplemented = -1,
};

// The host's progress function; a non-zero answer asks the plug-in to stop.
typedef std::int32_t(VORN_STDCALL* ProgressCallback)(std::int32_t numerator,
                                                     std::int32_t denominator,
                                                     std::int32_t user_value);

// Every VORN file begins with "VORN" and a zero byte.
constexpr unsigned char kSignature[5] = {'V', 'O', 'R', 'N', 0};
constexpr std::uint32_t kFileHeaderSize = 21;
constexpr std::uint32_t kPaletteOffset = 21;
constexpr std::uint32_t kPaletteSize = 768;
constexpr std::uint32_t kLayersOffset = kPaletteOffset + kPaletteSize;  // 789
constexpr std::uint32_t kLayerHeaderSize = 81;
constexpr std::uint32_t kRunEntrySize = 9;
constexpr std::uint32_t kBitmapInfoSize = 1064;  // 40-byte header + 256 colours
constexpr std::uint32_t kBitmapHeaderSize = 40;
// The largest block a 32-bit process can be asked for.
constexpr std::uint64_t kMaxBlockBytes = 0x7FFFFFFFu;

struct FileHeader {
  std::int32_t width;
  std::int32_t height;
  std::uint16_t layer_count;
  std::uint8_t transparent_index;
};

struct RunEntry {
  std::uint32_t position;  // literals of the layer that come before the run
  std::uint32_t length;
  std::uint8_t value;
};

// Where one layer's parts lie, as offsets from the start of the image.
struct LayerBody {
  std::uint32_t run_count;
  std::uint32_t runs_offset;
  std::uint32_t literal_count;
  std::uint32_t literals_offset;
  std::uint32_t end_offset;  // the byte after the last literal
};

inline std::uint16_t ReadU16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t ReadI32(const unsigned char* p) {
  return static_cast<std::int32_t>(ReadU32(p));
}
inline void WriteU16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void WriteU32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// True exactly when the first five bytes are "VORN" and a zero byte; looks at
// no byte after the first that differs.
bool CheckSignature(const unsigned char* bytes);

// True when the count bytes could begin a VORN image: they agree with the
// signature as far as either goes. Lets a reader of a stream stop early.
bool SignatureCouldStart(const unsigned char* bytes, std::size_t count);

// Reads the header fields; the caller guarantees kFileHeaderSize bytes.
FileHeader ReadFileHeader(const unsigned char* bytes);

// Finds the body of the layer whose 81-byte header starts at record_offset.
// False if any part of the record lies beyond length.
bool LocateLayerBody(const unsigned char* image, std::uint32_t length, std::uint32_t record_offset,
                     LayerBody* body);

// Sizes of the picture's blocks, computed wide and checked against what a
// 32-bit process can hold.
struct PictureSize {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t stride;       // width rounded up to a multiple of 4
  std::uint32_t pixel_count;  // width * height: the working buffer
  std::uint32_t pixel_bytes;  // stride * height: the pixel block
};
enum class SizeCheck { Ok, Negative, TooLarge };
SizeCheck CalculatePictureSize(std::int32_t width, std::int32_t height, PictureSize* size);

// Expands one layer body (starting at its run count) into work, writing at
// most capacity bytes. Returns the address just after the body's last literal,
// or null when the run tables could not be allocated (work then untouched).
// If written is given, it receives how many bytes from the start of work the
// layer wrote. The caller has checked that the whole body lies in its input.
const unsigned char* DecodeLayer(unsigned char* work, const unsigned char* body,
                                 std::uint32_t capacity, std::uint32_t* written = nullptr);

// Draws one layer body (starting at its run count) into height rows of width
// positions, stride bytes apart, top row first: the layer's runs and
// literals in the order DecodeLayer writes them, whatever falls past the
// picture dropped. Positions the layer does not reach keep what they held.
// Takes no memory. Returns the number of positions it wrote, all of them
// from the first on. The caller has checked that the body lies in its input.
std::uint32_t DrawLayerRows(const unsigned char* body, const PictureSize& size, unsigned char* rows,
                            std::size_t stride);

// Builds the bitmap-info block and the bottom-up pixel block from the image.
std::int32_t ComposePicture(const unsigned char* image, std::uint32_t length, HLOCAL* info_out,
                            HLOCAL* pixels_out, ProgressCallback progress, std::int32_t user_value);

}  // namespace vorn
