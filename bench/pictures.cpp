#include "bench/pictures.h"

#include "tools/vorn_writer.h"

namespace vorn_bench {
namespace {

using Pixels = std::vector<std::uint8_t>;

// A cheap deterministic noise source.
struct Noise {
  std::uint32_t state;
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

// Mostly literals: a smooth gradient with noise, rarely repeating.
Pixels Photo(int w, int h) {
  Pixels p(static_cast<std::size_t>(w) * h);
  Noise noise{12345};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) p[y * w + x] = static_cast<std::uint8_t>((x + y) / 12 + noise.Next() % 7);
  }
  return p;
}

// Mostly long runs: flat blocks of colour.
Pixels Flat(int w, int h, int salt) {
  Pixels p(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) p[y * w + x] = static_cast<std::uint8_t>(1 + ((x / 160 + y / 90 + salt) % 200));
  }
  return p;
}

// Runs and literals mixed, about half of it transparent (index 0), placed
// differently in each layer.
Pixels HalfTransparent(int w, int h, int salt) {
  Pixels p(static_cast<std::size_t>(w) * h);
  Noise noise{static_cast<std::uint32_t>(777 + salt)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool hole = ((x + salt * 37) / 64 + (y + salt * 11) / 48) % 2 == 0;
      bool textured = (x / 32 + y / 16) % 3 == 0;
      std::uint8_t v = textured ? static_cast<std::uint8_t>(1 + noise.Next() % 50)
                                : static_cast<std::uint8_t>(60 + salt);
      p[y * w + x] = hole ? 0 : v;
    }
  }
  return p;
}

BenchPicture Make(const std::string& name, int w, int h, const std::vector<Pixels>& layers) {
  vorn::StoredImage image = vorn::MakeImage(w, h, 0, vorn::GreyPalette(), layers);
  return {name, w, h, layers.size(), vorn::Serialize(image)};
}

// The worst 1 MiB file we know: every later layer keeps one transparent pixel
// in each 4096-pixel chunk of the merge (by writing the transparent index
// there) and covers the rest with an opaque run, so every layer must look
// through every chunk. Each 18 bytes of file make the decoder scan 4096.
BenchPicture Bomb() {
  const int w = 4096, h = 4096;
  vorn::StoredImage image;
  image.width = w;
  image.height = h;
  image.transparent = 0;
  image.palette = vorn::GreyPalette();
  std::size_t size = 21 + 768;
  for (std::uint8_t value = 1; ; ++value) {
    vorn::StoredLayer layer;
    for (std::uint32_t chunk = 0; chunk < static_cast<std::uint32_t>(w) * h / 4096; ++chunk) {
      layer.runs.push_back({0, 1, 0});
      layer.runs.push_back({0, 4095, value});
    }
    std::size_t bytes = 89 + 9 * layer.runs.size();
    if (size + bytes > (1u << 20)) break;
    size += bytes;
    image.layers.push_back(std::move(layer));
  }
  return {"bomb", w, h, image.layers.size(), vorn::Serialize(image)};
}

// Layers of one transparent run claiming 4,294,967,295 pixels each, as many
// as fit in 1 MiB: a fill of the whole picture per layer, were the merge
// done over the working buffer.
BenchPicture ManyLayers() {
  vorn::StoredImage image;
  image.width = 4096;
  image.height = 4096;
  image.transparent = 0;
  image.palette = vorn::GreyPalette();
  const std::size_t count = ((1u << 20) - 21 - 768) / (89 + 9);
  image.layers.assign(count, vorn::StoredLayer{{{0, 0xFFFFFFFFu, 0}}, {}});
  return {"many-layers", 4096, 4096, count, vorn::Serialize(image)};
}

std::vector<BenchPicture> MakeAll() {
  std::vector<BenchPicture> all;
  all.push_back(Make("photo", 1920, 1080, {Photo(1920, 1080)}));
  all.push_back(Make("flat", 1920, 1080, {Flat(1920, 1080, 0)}));
  std::vector<Pixels> eight;
  for (int i = 0; i < 8; ++i) eight.push_back(HalfTransparent(1920, 1080, i));
  all.push_back(Make("layered", 1920, 1080, eight));
  std::vector<Pixels> four;
  for (int i = 0; i < 4; ++i) four.push_back(i == 3 ? Flat(4096, 4096, i) : HalfTransparent(4096, 4096, i));
  all.push_back(Make("big", 4096, 4096, four));
  std::vector<Pixels> three;
  for (int i = 0; i < 3; ++i) three.push_back(HalfTransparent(64, 64, i));
  all.push_back(Make("small", 64, 64, three));
  all.push_back(Bomb());
  all.push_back(ManyLayers());
  return all;
}

}  // namespace

const std::vector<BenchPicture>& Pictures() {
  static const std::vector<BenchPicture> pictures = MakeAll();
  return pictures;
}

}  // namespace vorn_bench
