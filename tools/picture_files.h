// Writing a decoded picture as PNG or BMP. PNG goes out row by row through
// zlib, so writing never needs more memory than a row and the compressor's.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorn {

// The eight bytes every PNG begins with.
extern const std::uint8_t kPngSignature[8];

// True when the count bytes could begin a PNG: they agree with the signature
// as far as either goes.
bool PngSignatureCouldStart(const std::uint8_t* bytes, std::size_t count);

// Receives the file's bytes in order; false stops the writer.
using ByteSink = std::function<bool(const void* data, std::size_t count)>;

// An 8-bit paletted PNG: Begin, then WriteRow for every row from the top,
// then Finish. Any false carries its reason in error().
class PngWriter {
 public:
  explicit PngWriter(ByteSink sink) : sink_(std::move(sink)) {}
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // palette: 256 entries of red, green, blue. transparent: an index to
  // mark fully transparent (a tRNS chunk), or -1 for every index opaque.
  bool Begin(std::uint32_t width, std::uint32_t height, const std::uint8_t* palette,
             int transparent = -1);
  bool WriteRow(const std::uint8_t* row);
  bool Finish();
  const std::string& error() const { return error_; }

 private:
  bool Chunk(const char* type, const std::uint8_t* data, std::size_t count);
  bool Deflate(const std::uint8_t* data, std::size_t count, int flush);
  ByteSink sink_;
  z_stream zip_{};
  bool zip_open_ = false;
  std::uint32_t width_ = 0, rows_left_ = 0;
  std::vector<std::uint8_t> out_;
  std::string error_;
};

// The plug-in's output as plain bytes: the 1064-byte bitmap-info block and
// the bottom-up pixel rows, stride = width rounded up to 4.
struct Bitmap {
  std::vector<std::uint8_t> info;
  std::vector<std::uint8_t> pixels;
  std::uint32_t width() const;
  std::uint32_t height() const;
  std::uint32_t stride() const { return (width() + 3) & ~3u; }
};

// The whole PNG in memory (for small pictures and benchmarks).
std::vector<std::uint8_t> EncodePng(const Bitmap& bitmap, int transparent = -1);

// The 14-byte file header a BMP file puts before the plug-in's own blocks.
std::vector<std::uint8_t> BmpFileHeader(std::uint32_t pixel_bytes);

}  // namespace vorn
