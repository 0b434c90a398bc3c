/*
 * Builds VORN files as bytes in memory and moves bytes to and from disk. PutFileHeader fills the
 * header and palette; Serialize places it first and then appends each StoredLayer as 81 zero
 * bytes, a run count, 9-byte runs, a literal count and the literals. LayerEncoder turns pixels fed
 * over several Add calls into runs and literals, and Finish hands over the layer; EncodeLayer and
 * MakeImage wrap it for whole layers. Every multi-byte number is little-endian.
 */
#include "tools/vorn_writer.h"

#include <cstdio>
#include <cstring>

#include "decode/decode.h"

namespace vorn {
namespace {

// Low byte first: 0x1234 becomes 34 12.
void PutU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Two 16-bit halves, low half first, so 0x12345678 becomes 78 56 34 12.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// A stretch this long is cheaper as a 9-byte run than as literals.
constexpr std::size_t kMinRun = 10;

void AppendLayer(std::vector<std::uint8_t>& out, const StoredLayer& layer) {
  out.insert(out.end(), 81, 0);
  // A run_count or literal_count of zero or more is written instead of the real size, while the
  // runs and literals themselves are still written whole.
  PutU32(out,
         static_cast<std::uint32_t>(layer.run_count >= 0 ? layer.run_count : layer.runs.size()));
  for (const Run& run : layer.runs) {
    PutU32(out, run.position);
    PutU32(out, run.length);
    out.push_back(run.value);
  }
  PutU32(out, static_cast<std::uint32_t>(layer.literal_count >= 0 ? layer.literal_count
                                                                  : layer.literals.size()));
  out.insert(out.end(), layer.literals.begin(), layer.literals.end());
}

}  // namespace

void PutFileHeader(std::uint8_t* out, std::uint32_t width, std::uint32_t height,
                   std::uint16_t layer_count, std::uint8_t transparent,
                   const std::uint8_t* palette) {
  std::memset(out, 0, kFileHeaderSize);
  std::memcpy(out, kSignature, sizeof kSignature);  // then five reserved zero bytes
  WriteU32(out + 10, width);
  WriteU32(out + 14, height);
  out[18] = static_cast<std::uint8_t>(layer_count);
  out[19] = static_cast<std::uint8_t>(layer_count >> 8);
  out[20] = transparent;
  std::memcpy(out + kPaletteOffset, palette, kPaletteSize);
}

// The vector starts at kLayersOffset bytes so the header can be written in place before the layers
// are appended behind it.
std::vector<std::uint8_t> Serialize(const StoredImage& image) {
  std::vector<std::uint8_t> out(kLayersOffset);
  const std::int64_t layers =
      image.layer_count >= 0 ? image.layer_count : static_cast<std::int64_t>(image.layers.size());
  PutFileHeader(out.data(), static_cast<std::uint32_t>(image.width),
                static_cast<std::uint32_t>(image.height), static_cast<std::uint16_t>(layers),
                image.transparent, image.palette.data());
  for (const StoredLayer& layer : image.layers) AppendLayer(out, layer);
  return out;
}

void LayerEncoder::Close() {
  // A run's position is the number of literals stored before it. For example, 12 zeros and then 3
  // fives become the run {0, 12, 0} followed by the literals 5 5 5. A stretch of 9 becomes 9
  // literals instead.
  if (count_ >= kMinRun) {
    layer_.runs.push_back({static_cast<std::uint32_t>(layer_.literals.size()),
                           static_cast<std::uint32_t>(count_), value_});
  } else {
    layer_.literals.insert(layer_.literals.end(), static_cast<std::size_t>(count_), value_);
  }
  count_ = 0;
}

void LayerEncoder::Add(const std::uint8_t* pixels, std::size_t count) {
  // value_ and count_ outlive each call, so a stretch that crosses from one row to the next stays
  // a single run.
  for (std::size_t i = 0; i < count; ++i) {
    // A run's length is 32 bits: a longer stretch becomes several runs.
    if (count_ > 0 && (pixels[i] != value_ || count_ == 0xFFFFFFFFu)) Close();
    value_ = pixels[i];
    ++count_;
  }
}

StoredLayer LayerEncoder::Finish() {
  // Closes the stretch still pending, then leaves the encoder empty for a next layer.
  if (count_ > 0) Close();
  StoredLayer layer = std::move(layer_);
  layer_ = StoredLayer{};
  return layer;
}

StoredLayer EncodeLayer(const std::vector<std::uint8_t>& pixels) {
  LayerEncoder encoder;
  encoder.Add(pixels.data(), pixels.size());
  return encoder.Finish();
}

StoredImage MakeImage(std::int32_t width, std::int32_t height, std::uint8_t transparent,
                      const Palette& palette,
                      const std::vector<std::vector<std::uint8_t>>& layers) {
  StoredImage image;
  image.width = width;
  image.height = height;
  image.transparent = transparent;
  image.palette = palette;
  // layer_count stays -1, so Serialize writes the real number of layers.
  for (const auto& pixels : layers) image.layers.push_back(EncodeLayer(pixels));
  return image;
}

Palette GreyPalette() {
  Palette palette;
  for (std::size_t i = 0; i < 256; ++i) {
    palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = static_cast<std::uint8_t>(i);
  }
  return palette;
}

bool SaveBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // fwrite is skipped for empty input. fclose is checked too, since buffered bytes may fail to
  // reach the file only when it closes.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool LoadBytes(const std::string& path, std::vector<std::uint8_t>* bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes->clear();
  std::uint8_t chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + got);
  // fread returning 0 means either end of file or an error; ferror tells the two apart. On an
  // error, bytes may still hold what was read before it.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace vorn
