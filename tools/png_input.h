// Reading paletted PNGs (1, 2, 4 or 8 bits an index) with libspng, a row at
// a time: the size is known, and checked, before any pixel memory is asked
// for. An interlaced picture comes in seven passes, so it is held whole, but
// packed as its passes come and growing only as their rows are decoded:
// memory follows the data the file holds, not the size its header claims.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct spng_ctx;

namespace vorn {

class PngInput {
 public:
  PngInput() = default;
  ~PngInput();
  PngInput(const PngInput&) = delete;
  PngInput& operator=(const PngInput&) = delete;

  // Reads the header, palette and transparency; false with the reason.
  // bytes: the PNG already in memory (a stream, read once), named path;
  // null to read the file path.
  bool Open(const std::string& path, std::string* error,
            const std::vector<std::uint8_t>* bytes = nullptr);
  // The next row, top row first: width palette indices.
  bool ReadRow(std::uint8_t* row, std::string* error);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  bool paletted() const { return paletted_; }
  std::uint32_t palette_size() const { return palette_size_; }
  const std::uint8_t* palette() const { return palette_; }  // red, green, blue
  // Opacity of each index: 255 for entries the transparency chunk leaves out.
  const std::uint8_t* alpha() const { return alpha_; }

 private:
  bool Start(std::string* error);
  // Decodes every pass of an interlaced picture into passes_.
  bool DecodePasses(std::string* error);
  std::string path_;
  const std::vector<std::uint8_t>* bytes_ = nullptr;
  spng_ctx* ctx_ = nullptr;
  std::FILE* file_ = nullptr;
  std::uint32_t width_ = 0, height_ = 0, depth_ = 8, row_ = 0;
  bool paletted_ = false, interlaced_ = false;
  std::uint32_t palette_size_ = 0;
  std::uint8_t palette_[768] = {};
  std::uint8_t alpha_[256] = {};
  // One stored row. Not cleared: a page of it is the system's only once a
  // decoded row reaches it, so a row the header merely claims costs little.
  std::unique_ptr<std::uint8_t[]> packed_;
  std::size_t packed_size_ = 0;
  std::vector<std::uint8_t> passes_[7];  // an interlaced picture's passes, as stored
};

}  // namespace vorn
