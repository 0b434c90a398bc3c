#include "bench/pictures.h"

#include <cmath>
#include <cstdio>

#include "tools/samples.h"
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
    for (int x = 0; x < w; ++x)
      p[y * w + x] = static_cast<std::uint8_t>((x + y) / 12 + noise.Next() % 7);
  }
  return p;
}

// Mostly long runs: flat blocks of colour.
Pixels Flat(int w, int h, int salt) {
  Pixels p(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      p[y * w + x] = static_cast<std::uint8_t>(1 + ((x / 160 + y / 90 + salt) % 200));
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

std::vector<std::uint8_t> Encode(int w, int h, const std::vector<Pixels>& layers) {
  return vorn::Serialize(vorn::MakeImage(w, h, 0, vorn::GreyPalette(), layers));
}

// Pixels that alternate between runs and noisy literal stretches
// averaging `length` pixels, a quarter of them transparent, placed by salt.
Pixels Stretches(int w, int h, std::uint32_t length, int salt) {
  Pixels p(static_cast<std::size_t>(w) * h);
  Noise noise{static_cast<std::uint32_t>(4242 + salt)};
  std::size_t i = 0;
  for (bool run = salt % 2 == 0; i < p.size(); run = !run) {
    const std::size_t n = 1 + noise.Next() % (2 * length - 1);  // 1 to 2 * length - 1
    const bool hole = noise.Next() % 4 == 0;
    const std::uint8_t value = static_cast<std::uint8_t>(1 + noise.Next() % 200);
    for (std::size_t k = 0; k < n && i < p.size(); ++k, ++i) {
      p[i] = hole ? 0 : run ? value : static_cast<std::uint8_t>(1 + noise.Next() % 200);
    }
  }
  return p;
}

// A 1 MiB file that once cost the merge most: every layer keeps one
// transparent pixel in each 4096 positions (by writing the transparent index
// there) and covers the rest with an opaque run, so every layer has
// something to merge all over the picture. Each 18 bytes of file claim 4096
// pixels.
std::vector<std::uint8_t> Bomb() {
  const int w = 4096, h = 4096;
  vorn::StoredImage image;
  image.width = w;
  image.height = h;
  image.transparent = 0;
  image.palette = vorn::GreyPalette();
  std::size_t size = 21 + 768;
  for (std::uint8_t value = 1;; ++value) {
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
  return vorn::Serialize(image);
}

// Layers of one transparent run claiming 4,294,967,295 pixels each, as many
// as fit in 1 MiB: a fill of the whole picture per layer, were the merge
// done over the working buffer.
std::vector<std::uint8_t> ManyLayers() {
  vorn::StoredImage image;
  image.width = 4096;
  image.height = 4096;
  image.transparent = 0;
  image.palette = vorn::GreyPalette();
  const std::size_t count = ((1u << 20) - 21 - 768) / (89 + 9);
  image.layers.assign(count, vorn::StoredLayer{{{0, 0xFFFFFFFFu, 0}}, {}});
  return vorn::Serialize(image);
}

// A picture of no bytes that claims 2^31 - 1 rows, with one empty layer: 878
// bytes. Nothing may loop once per row of it.
std::vector<std::uint8_t> EmptyTall() {
  vorn::StoredImage image;
  image.width = 0;
  image.height = 0x7FFFFFFF;
  image.palette = vorn::GreyPalette();
  image.layers.push_back(vorn::StoredLayer{});
  return vorn::Serialize(image);
}

BenchPicture Picture(std::string name, std::string family, double x, int w, int h,
                     std::function<std::vector<std::uint8_t>()> make) {
  return {std::move(name), std::move(family), x, w, h, std::move(make)};
}

// 2^24 pixels in 1 MiB of layers that each look at the whole picture again
// (vorn::CostlyLayers); at width 1 every pixel is a row of its own.
BenchPicture Costly(const std::string& name, const std::string& family, int width, bool split) {
  const int height = (1 << 24) / width;
  return Picture(name, family, width, width, height,
                 [=] { return vorn::CostlyLayers(width, height, split, 1u << 20); });
}

// A layer of runs of one length, each its own value (never the
// transparent index 0).
vorn::StoredLayer RunsOf(std::uint32_t pixels, std::uint32_t length) {
  vorn::StoredLayer layer;
  for (std::uint32_t p = 0, k = 0; p < pixels; p += length, ++k) {
    layer.runs.push_back({0, length, static_cast<std::uint8_t>(1 + k % 7)});
  }
  return layer;
}

// A layer alternating a run of one pixel and a literal, from position 0.
vorn::StoredLayer RunThenLiteral(std::uint32_t pixels, std::uint8_t run, std::uint8_t literal) {
  vorn::StoredLayer layer;
  for (std::uint32_t p = 0; p < pixels; ++p) {
    if (p % 2 == 0) {
      layer.runs.push_back({static_cast<std::uint32_t>(layer.literals.size()), 1, run});
    } else {
      layer.literals.push_back(literal);
    }
  }
  return layer;
}

std::vector<std::uint8_t> Grey(int w, int h, std::vector<vorn::StoredLayer> layers) {
  vorn::StoredImage image;
  image.width = w;
  image.height = h;
  image.palette = vorn::GreyPalette();
  image.layers = std::move(layers);
  return vorn::Serialize(image);
}

// Shapes made to cost the most per byte: items of one or two pixels, a
// file of nothing but items, and tiny pictures of 65,535 layers.
void AddItemShapes(std::vector<BenchPicture>* all) {
  const vorn::StoredLayer clear{{{0, 0xFFFFFFFFu, 0}}, {}};
  auto add = [all](const std::string& name, int w, int h,
                   std::function<std::vector<std::uint8_t>()> make) {
    all->push_back(Picture("items-" + name, "items", w, w, h, std::move(make)));
  };
  for (int w : {1, 5, 1024}) {
    const int h = (1 << 20) / w;
    const auto n = static_cast<std::uint32_t>(w * h);
    const std::string at = "-" + std::to_string(w);
    // Runs of one or two pixels over a transparent picture.
    add("fill1" + at, w, h, [=] { return Grey(w, h, {clear, RunsOf(n, 1)}); });
    add("fill2" + at, w, h, [=] { return Grey(w, h, {clear, RunsOf(n, 2)}); });
    // A run and a literal by turns, one of them transparent, in two layers.
    add("alternate" + at, w, h, [=] {
      return Grey(w, h, {clear, RunThenLiteral(n, 5, 0), RunThenLiteral(n, 0, 6)});
    });
    // One layer of runs of one pixel and literals by turns.
    add("only-alternate" + at, w, h, [=] { return Grey(w, h, {RunThenLiteral(n, 3, 4)}); });
  }
  // One layer one pixel wide of runs a few rows long.
  for (std::uint32_t rows : {3u, 5u}) {
    add("only-w1-runs" + std::to_string(rows), 1, 1 << 20,
        [=] { return Grey(1, 1 << 20, {RunsOf(1u << 20, rows)}); });
  }
  // Every 2nd pixel kept transparent through 8 layers of one-pixel runs.
  add("keep2-1024", 1024, 1024, [] {
    std::vector<vorn::StoredLayer> layers(1);
    for (std::uint32_t p = 0; p < (1u << 20); ++p) layers[0].literals.push_back(p % 2 ? 9 : 0);
    for (int k = 1; k < 9; ++k) {
      vorn::StoredLayer layer;
      for (std::uint32_t p = 0; p < (1u << 20); ++p) {
        if (p % 2 == 0) {
          layer.literals.push_back(0);
        } else {
          layer.runs.push_back({static_cast<std::uint32_t>(layer.literals.size()), 1,
                                static_cast<std::uint8_t>(10 + k)});
        }
      }
      layers.push_back(layer);
    }
    return Grey(1024, 1024, layers);
  });
  // 65,535 layers over one pixel, each a transparent run or literal.
  add("tiny-runs", 1, 1, [] {
    return Grey(1, 1, std::vector<vorn::StoredLayer>(65535, vorn::StoredLayer{{{0, 1, 0}}, {}}));
  });
  add("tiny-literals", 1, 1, [] {
    return Grey(1, 1, std::vector<vorn::StoredLayer>(65535, vorn::StoredLayer{{}, {0}}));
  });
}

std::vector<BenchPicture> MakeAll() {
  std::vector<BenchPicture> all;
  all.push_back(
      Picture("photo", "", 0, 1920, 1080, [] { return Encode(1920, 1080, {Photo(1920, 1080)}); }));
  all.push_back(
      Picture("flat", "", 0, 1920, 1080, [] { return Encode(1920, 1080, {Flat(1920, 1080, 0)}); }));
  all.push_back(Picture("layered", "", 0, 1920, 1080, [] {
    std::vector<Pixels> eight;
    for (int i = 0; i < 8; ++i) eight.push_back(HalfTransparent(1920, 1080, i));
    return Encode(1920, 1080, eight);
  }));
  // The same at a width that is no multiple of 4, 32 or 64: padded rows,
  // and items that cross the end of a row anywhere in a word of the map.
  all.push_back(Picture("layered-odd", "", 0, 1917, 1081, [] {
    std::vector<Pixels> eight;
    for (int i = 0; i < 8; ++i) eight.push_back(HalfTransparent(1917, 1081, i));
    return Encode(1917, 1081, eight);
  }));
  for (int side : {4096, 8192}) {
    all.push_back(Picture(side == 4096 ? "big" : "huge", "", 0, side, side, [side] {
      std::vector<Pixels> four;
      for (int i = 0; i < 4; ++i)
        four.push_back(i == 3 ? Flat(side, side, i) : HalfTransparent(side, side, i));
      return Encode(side, side, four);
    }));
  }
  all.push_back(Picture("small", "", 0, 64, 64, [] {
    std::vector<Pixels> three;
    for (int i = 0; i < 3; ++i) three.push_back(HalfTransparent(64, 64, i));
    return Encode(64, 64, three);
  }));
  all.push_back(Picture("bomb", "", 0, 4096, 4096, Bomb));
  all.push_back(Picture("many-layers", "", 0, 4096, 4096, ManyLayers));
  all.push_back(Picture("empty-tall", "", 0, 0, 0x7FFFFFFF, EmptyTall));
  all.push_back(Costly("costly-1", "", 1, false));
  all.push_back(Costly("costly-4096", "", 4096, false));
  all.push_back(Costly("costly-split-1", "", 1, true));
  all.push_back(Costly("costly-split-4096", "", 4096, true));
  // Transparent pixels scattered among opaque ones through 9 layers.
  all.push_back(Picture("checkerboard", "", 0, 2048, 1024, [] {
    return vorn::ScatteredLayers(2048, 1024, vorn::Scatter::Checkerboard, 0, 9, false);
  }));
  all.push_back(Picture("every-3rd", "", 0, 2048, 1024, [] {
    return vorn::ScatteredLayers(2048, 1024, vorn::Scatter::EveryKth, 3, 9, false);
  }));

  // How the cost grows. One photo-like layer from 0.01 to 64 megapixels.
  for (double megapixels : {0.01, 0.03, 0.1, 0.3, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0}) {
    const int side = static_cast<int>(std::sqrt(megapixels * 1e6) + 0.5);
    char name[32];
    std::snprintf(name, sizeof name, "pixels-%gM", megapixels);
    all.push_back(Picture(name, "pixels", double(side) * side, side, side,
                          [side] { return Encode(side, side, {Photo(side, side)}); }));
  }
  // 1 to 64 half-transparent layers at 1920 x 1080.
  for (int count : {1, 2, 4, 8, 16, 32, 64}) {
    all.push_back(Picture("layers-" + std::to_string(count), "layers", count, 1920, 1080, [count] {
      std::vector<Pixels> layers;
      for (int i = 0; i < count; ++i) layers.push_back(HalfTransparent(1920, 1080, i));
      return Encode(1920, 1080, layers);
    }));
  }
  // Runs and literal stretches of 4 to 4096 pixels on average, four layers.
  for (std::uint32_t length = 4; length <= 4096; length *= 4) {
    all.push_back(
        Picture("stretch-" + std::to_string(length), "stretch", length, 1920, 1080, [length] {
          std::vector<Pixels> layers;
          for (int i = 0; i < 4; ++i) layers.push_back(Stretches(1920, 1080, length, i));
          return Encode(1920, 1080, layers);
        }));
  }
  // The costly layout at every kind of width.
  for (int width : {1, 2, 3, 4, 5, 8, 16, 64, 256, 1024, 4096, 16384}) {
    all.push_back(Costly("costly-width-" + std::to_string(width), "width", width, false));
  }
  // Scattered transparency kept through 9 layers, 2^20 pixels at every kind
  // of width, and the same closed by a 10th layer of one opaque run.
  struct Scattering {
    const char* name;
    vorn::Scatter scatter;
    std::uint32_t k;
  };
  const Scattering scatterings[] = {
      {"checkerboard", vorn::Scatter::Checkerboard, 0}, {"every-2nd", vorn::Scatter::EveryKth, 2},
      {"every-3rd", vorn::Scatter::EveryKth, 3},        {"every-5th", vorn::Scatter::EveryKth, 5},
      {"every-17th", vorn::Scatter::EveryKth, 17},      {"random-half", vorn::Scatter::Random, 0}};
  for (const Scattering& s : scatterings) {
    for (int width : {1, 2, 3, 33, 4097, 1 << 20}) {
      const int height = ((1 << 20) + width - 1) / width;
      for (bool run : {false, true}) {
        const std::string name = std::string("scattered-") + s.name + "-" +
                                 (width == 1 << 20 ? std::string("row") : std::to_string(width)) +
                                 (run ? "-run" : "");
        all.push_back(Picture(name, "scattered", width, width, height, [=] {
          return vorn::ScatteredLayers(width, height, s.scatter, s.k, 9, run);
        }));
      }
    }
  }
  AddItemShapes(&all);
  return all;
}

}  // namespace

const std::vector<BenchPicture>& Pictures() {
  static const std::vector<BenchPicture> pictures = MakeAll();
  return pictures;
}

}  // namespace vorn_bench
