// Writing VORN images: from explicit runs and literals (test fixtures that
// say exactly what they hold) or from 8-bit indexed layers (encoded well).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

struct Run {
  std::uint32_t position;  // literals before the run
  std::uint32_t length;
  std::uint8_t value;
};

// One layer as stored. run_count / literal_count, when set, are written in
// place of the real counts, to build files whose counts lie.
struct StoredLayer {
  std::vector<Run> runs;
  std::vector<std::uint8_t> literals;
  std::int64_t run_count = -1;
  std::int64_t literal_count = -1;
};

using Palette = std::array<std::uint8_t, 768>;  // red, green, blue per entry

struct StoredImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t transparent = 0;
  Palette palette{};
  std::vector<StoredLayer> layers;
  std::int64_t layer_count = -1;  // written in place of layers.size() when set
};

std::vector<std::uint8_t> Serialize(const StoredImage& image);

// The file header and palette, the first 789 bytes of a VORN file.
void PutFileHeader(std::uint8_t* out, std::uint32_t width, std::uint32_t height,
                   std::uint16_t layer_count, std::uint8_t transparent,
                   const std::uint8_t* palette);

// Chooses runs for repeated stretches and literals for the rest, fed a
// piece (a row, say) at a time.
class LayerEncoder {
 public:
  void Add(const std::uint8_t* pixels, std::size_t count);
  // The layer; the encoder is empty again afterwards.
  StoredLayer Finish();

 private:
  void Close();
  StoredLayer layer_;
  std::uint8_t value_ = 0;
  std::uint64_t count_ = 0;  // length of the stretch of value_ not yet stored
};

// The same, for a whole layer at once.
StoredLayer EncodeLayer(const std::vector<std::uint8_t>& pixels);

// Builds an image from layers of width * height indices, front layer first.
StoredImage MakeImage(std::int32_t width, std::int32_t height, std::uint8_t transparent,
                      const Palette& palette, const std::vector<std::vector<std::uint8_t>>& layers);

// A palette whose entry i is (i, i, i), handy for tests.
Palette GreyPalette();

bool SaveBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool LoadBytes(const std::string& path, std::vector<std::uint8_t>* bytes);

}  // namespace vorn
