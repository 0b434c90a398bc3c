/*
 * Builds the file bytes of sample pictures, test fixtures and per-layer seeds for the vorn format,
 * using only integers and fixed seeds, so every run yields the same bytes. A picture is either
 * drawn as full pixel layers that MakeImage packs, or given directly as runs and literals in a
 * StoredImage; Serialize then turns it into bytes. The fixtures cover empty, negative and
 * overflowing sizes, counts far beyond the data that follows, disordered runs and cut-off files.
 * CostlyLayers and ScatteredLayers generate layer stacks of a chosen byte budget or see-through
 * pattern.
 */
#include "tools/samples.h"

#include <cstdlib>

#include "tools/vorn_writer.h"

namespace vorn {
namespace {

using Pixels = std::vector<std::uint8_t>;

// Integer arithmetic only, so every build makes the same bytes.
int Isqrt(int v) {
  // Finds the floor of the square root by counting up; the distances squared here stay under about
  // 90000, so the loop runs at most a few hundred times.
  int r = 0;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// A triangle wave from -amplitude to amplitude over period.
int Wave(int x, int period, int amplitude) {
  // The phase is brought into 0..period-1 even for negative x, because % keeps the sign. With
  // period 8 and amplitude 4, phase 0 gives 4*(16-8)/8 = 4 and phase 4 gives -4.
  int phase = ((x % period) + period) % period;
  return amplitude * (4 * std::abs(phase - period / 2) - period) / period;
}

// Palette of the landscape: 0 transparent (magenta, never seen), 1-64 sky,
// 65-96 hills, 97-112 bricks, 113-128 mortar and stone, 129-160 sun.
Palette LandscapePalette() {
  Palette p{};
  auto set = [&](int i, int r, int g, int b) {
    p[3 * i] = static_cast<std::uint8_t>(r);
    p[3 * i + 1] = static_cast<std::uint8_t>(g);
    p[3 * i + 2] = static_cast<std::uint8_t>(b);
  };
  set(0, 255, 0, 255);
  // Each band ramps its channels with i. For example, sky index 64 (i 63) is 40+138, 90+126,
  // 200+50 = 178, 216, 250.
  for (int i = 0; i < 64; ++i) set(1 + i, 40 + 11 * i / 5, 90 + 2 * i, 200 + 4 * i / 5);
  for (int i = 0; i < 32; ++i) set(65 + i, 30 + 2 * i, 110 + 3 * i, 40 + i);
  for (int i = 0; i < 16; ++i) set(97 + i, 150 + 4 * i, 60 + 2 * i, 45 + i);
  for (int i = 0; i < 16; ++i) set(113 + i, 170 + 3 * i, 165 + 3 * i, 150 + 3 * i);
  for (int i = 0; i < 32; ++i) set(129 + i, 255, 150 + 3 * i, 40 + 4 * i);
  return p;
}

StoredImage Landscape() {
  const int w = 320, h = 200;
  Pixels sky(w * h), wall(w * h, 0), sun(w * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The horizon is two triangle waves added to row 110. Rows below it take hill indices,
      // moving one index every 3 rows deeper, capped at 96.
      int hill = 110 + Wave(x, 230, 18) + Wave(x + 20, 82, 9);
      // The sky index runs from 1 on the top row to 64 on the bottom row (1 + 199*63/199).
      std::uint8_t v = static_cast<std::uint8_t>(1 + y * 63 / (h - 1));
      if (y > hill) v = static_cast<std::uint8_t>(65 + std::min(31, (y - hill) / 3));
      sky[y * w + x] = v;
      // A brick wall across the bottom, with two arched windows left open.
      if (y >= 130) {
        // Courses are 10 rows high, with mortar on the tenth row. Odd courses shift by half of a
        // 24-pixel brick, and the brick colour mixes column and course so that neighbouring bricks
        // differ.
        int course = (y - 130) / 10;
        int offset = (course % 2) * 12;
        bool mortar = (y - 130) % 10 == 9 || (x + offset) % 24 == 23;
        std::uint8_t brick =
            static_cast<std::uint8_t>(97 + (((x + offset) / 24 + course * 7) % 16));
        std::uint8_t cell = mortar ? 113 : brick;
        // Windows are centred at x 80 and 230. Each opening is 28 pixels either side of the centre
        // below row 165, topped by an arch of radius 28. It is set to 0 so the layers behind show
        // through, and a band of index 120 up to 31 pixels out frames it.
        for (int cx : {80, 230}) {
          int dx = x - cx, dy = y - 165;
          if ((std::abs(dx) < 28 && y > 165) || dx * dx + dy * dy < 28 * 28) cell = 0;
          if (cell != 0 && std::abs(dx) < 31 && (y > 162 || dx * dx + dy * dy < 31 * 31)) {
            cell = static_cast<std::uint8_t>(120);  // stone frame
          }
        }
        wall[y * w + x] = cell;
      }
      // The sun is a disc of radius 30 centred at (250, 48): index 129 at the centre, rising by
      // one per pixel of distance, up to 158.
      int d = Isqrt((x - 250) * (x - 250) + (y - 48) * (y - 48));
      if (d < 30) sun[y * w + x] = static_cast<std::uint8_t>(129 + d);
    }
  }
  // Layers are listed front first (sun over wall over sky), with 0 as the transparent index.
  return MakeImage(w, h, 0, LandscapePalette(), {sun, wall, sky});
}

// Width 157, not a multiple of 4: rings drawn pixel by pixel (literals),
// behind a frame layer whose inside is transparent.
StoredImage OddWidth() {
  const int w = 157, h = 93;
  Palette p{};
  for (int i = 0; i < 256; ++i) {
    // Three triangle waves 42 indices apart give each channel a phase-shifted ramp between 1 and
    // 255.
    p[3 * i] = static_cast<std::uint8_t>(128 + Wave(i, 126, 127));
    p[3 * i + 1] = static_cast<std::uint8_t>(128 + Wave(i + 42, 126, 127));
    p[3 * i + 2] = static_cast<std::uint8_t>(128 + Wave(i + 84, 126, 127));
  }
  p[0] = p[1] = p[2] = 20;  // the frame
  Pixels frame(w * h, 255), rings(w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The frame layer holds index 0 on a 6-pixel border and 255, the transparent index,
      // everywhere inside.
      if (x < 6 || y < 6 || x >= w - 6 || y >= h - 6) frame[y * w + x] = 0;
      int dx = 2 * x - w, dy = 2 * y - h;  // twice the distance from the centre
      rings[y * w + x] =
          static_cast<std::uint8_t>(1 + (Isqrt(dx * dx + dy * dy) * 5 / 4 + x / 3) % 250);
    }
  }
  return MakeImage(w, h, 255, p, {frame, rings});
}

StoredImage Tiny() {
  // 3 x 2, transparent 5: the front layer 5 5 1 / 2 3 6 over a layer of 9s.
  Palette p{};
  const std::uint8_t colours[][3] = {{0, 0, 0}, {230, 60, 60},  {60, 200, 60},  {60, 60, 230},
                                     {0, 0, 0}, {255, 0, 255},  {240, 220, 40}, {0, 0, 0},
                                     {0, 0, 0}, {250, 250, 250}};
  for (int i = 0; i < 10; ++i) {
    for (int c = 0; c < 3; ++c) p[3 * i + c] = colours[i][c];
  }
  StoredImage image;
  image.width = 3;
  image.height = 2;
  image.transparent = 5;
  image.palette = p;
  // The front layer is all literals. The back layer is a single run of six 9s, so the two 5s in
  // the top row show a 9.
  image.layers = {StoredLayer{{}, {5, 5, 1, 2, 3, 6}}, StoredLayer{{{0, 6, 9}}, {}}};
  return image;
}

StoredImage Grey(std::int32_t w, std::int32_t h, std::uint8_t transparent,
                 std::vector<StoredLayer> layers) {
  StoredImage image;
  image.width = w;
  image.height = h;
  image.transparent = transparent;
  image.palette = GreyPalette();
  image.layers = std::move(layers);
  return image;
}

// Truncates, or pads with zeros, to size; here it is used to cut serialised files short.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

}  // namespace

// Each layer alternates runs and literals, covering the picture in steps of period pixels. Layers
// are added until the estimated size would pass max_bytes, though the first layer is always added.
// For example, width 1, height 20000, unsplit: 5 steps give 89+45+5 = 139 bytes per layer, and
// from 887 up to 4096 that fits 23 layers.
std::vector<std::uint8_t> CostlyLayers(std::int32_t width, std::int32_t height, bool split,
                                       std::size_t max_bytes) {
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const std::uint32_t period = split ? 8192 : 4096;
  StoredImage image = Grey(width, height, 0, {StoredLayer{{{0, 0xFFFFFFFFu, 0}}, {}}});
  // The starting estimate: 21 header bytes, the 768-byte palette, and the base layer's 89 fixed
  // bytes plus its one 9-byte run.
  std::size_t size = 21 + 768 + 89 + 9;
  for (std::uint32_t value = 1;; ++value) {
    StoredLayer layer;
    for (std::uint64_t i = 0; i < (pixels + period - 1) / period; ++i) {
      if (split) layer.literals.push_back(0);
      // A run of period-1-split plus its one or two literals covers exactly period pixels. The run
      // value, 1 + value % 255, stays in 1..255 and so avoids the transparent 0.
      layer.runs.push_back({static_cast<std::uint32_t>(layer.literals.size()), period - 1 - split,
                            static_cast<std::uint8_t>(1 + value % 255)});
      layer.literals.push_back(0);
    }
    const std::size_t bytes = 89 + 9 * layer.runs.size() + layer.literals.size();
    // value > 1 keeps at least one costly layer even when it alone exceeds max_bytes.
    if (size + bytes > max_bytes && value > 1) break;
    size += bytes;
    image.layers.push_back(std::move(layer));
  }
  return Serialize(image);
}

std::vector<std::uint8_t> ScatteredLayers(std::int32_t width, std::int32_t height, Scatter scatter,
                                          std::uint32_t k, int layers, bool closing_run) {
  // EveryKth divides by k, so k must not be 0 for that pattern.
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<bool> open(pixels);
  std::uint32_t noise = 2463534242u;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::size_t x = i % static_cast<std::size_t>(width);
    const std::size_t y = i / static_cast<std::size_t>(width);
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    // The xorshift state advances for every pixel whatever the pattern, and the open positions are
    // the same in every layer.
    open[i] = scatter == Scatter::Checkerboard ? (x + y) % 2 == 0
              : scatter == Scatter::EveryKth   ? i % k == 0
                                               : (noise >> 7) % 2 == 0;
  }
  std::vector<Pixels> stack;
  for (int layer = 0; layer < layers; ++layer) {
    Pixels p(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
      // Closed pixels take a per-layer grey, 1 + (37 * layer) % 250; layer 2, for example, gives
      // 75.
      p[i] = open[i] ? 0 : static_cast<std::uint8_t>(1 + (layer * 37) % 250);
    }
    stack.push_back(std::move(p));
  }
  StoredImage image = MakeImage(width, height, 0, GreyPalette(), stack);
  // closing_run appends a last layer with one run of index 251 over every pixel, so no pixel stays
  // transparent through the whole stack.
  if (closing_run) image.layers.push_back(StoredLayer{{{0, 0xFFFFFFFFu, 251}}, {}});
  return Serialize(image);
}

std::vector<NamedFile> MakeSamples() {
  return {{"landscape.vrn", Serialize(Landscape())},
          {"odd-width.vrn", Serialize(OddWidth())},
          {"tiny.vrn", Serialize(Tiny())}};
}

std::vector<NamedFile> MakeFixtures() {
  std::vector<NamedFile> files;
  auto add = [&](const char* name, std::vector<std::uint8_t> bytes) {
    files.emplace_back(name, std::move(bytes));
  };
  // Two pixels filled by one run of 7; the files after it are each built around one malformed or
  // extreme case.
  add("two-pixels.vrn", Serialize(Grey(2, 1, 0, {StoredLayer{{{0, 2, 7}}, {}}})));
  add("header-only.vrn", Cut(Serialize(Grey(4, 4, 0, {})), 21));
  add("no-layers.vrn", Serialize(Grey(5, 3, 0, {})));
  add("empty-0x0.vrn", Serialize(Grey(0, 0, 0, {StoredLayer{{{0, 9, 1}}, {1, 2}}})));
  add("negative-width.vrn", Serialize(Grey(-4, 4, 0, {StoredLayer{{}, {1}}})));
  add("negative-height.vrn", Serialize(Grey(4, -4, 0, {StoredLayer{{}, {1}}})));
  // 65536 x 65536 is 2^32 pixels, one more than 32 bits can count.
  add("pixels-overflow-32-bits.vrn", Serialize(Grey(65536, 65536, 0, {StoredLayer{{}, {1}}})));
  // Rounding 0x7FFFFFFE up to a multiple of 4 gives 0x80000000, one past the largest int32.
  add("stride-overflow.vrn", Serialize(Grey(0x7FFFFFFE, 1, 0, {StoredLayer{{}, {1}}})));
  StoredImage lying_runs = Grey(4, 4, 0, {StoredLayer{{}, {1, 2}}});
  // The count is overwritten after building, so the file claims 2^32-1 runs while the layer holds
  // no run and two literals.
  lying_runs.layers[0].run_count = 0xFFFFFFFF;
  add("run-count-near-2-32.vrn", Serialize(lying_runs));
  StoredImage lying_literals = Grey(4, 4, 0, {StoredLayer{{}, {1, 2}}});
  lying_literals.layers[0].literal_count = 0xFFFFFFFF;
  add("literal-count-near-2-32.vrn", Serialize(lying_literals));
  StoredImage many = Grey(4, 4, 0, {StoredLayer{{}, {1, 2}}});
  many.layer_count = 65535;
  add("65535-layers-claimed.vrn", Serialize(many));
  add("huge-runs.vrn", Serialize(Grey(64, 64, 0,
                                      {StoredLayer{{{0, 0xFFFFFFFF, 3}, {0, 0xFFFFFFFF, 4}}, {}},
                                       StoredLayer{{{0, 0xFFFFFFFF, 5}}, {}}})));
  add("runs-out-of-order.vrn",
      Serialize(Grey(4, 2, 0, {StoredLayer{{{2, 1, 9}, {1, 1, 8}, {3, 1, 7}}, {1, 2, 3, 4, 5}}})));
  add("runs-beyond-literals.vrn",
      Serialize(Grey(4, 2, 0, {StoredLayer{{{0, 2, 6}, {9, 4, 8}}, {1, 2, 3}}})));
  std::vector<std::uint8_t> landscape = Serialize(Landscape());
  add("truncated-landscape.vrn", Cut(landscape, landscape.size() / 2));
  add("landscape-less-one-byte.vrn", Cut(landscape, landscape.size() - 1));
  std::vector<std::uint8_t> not_vorn = Serialize(Tiny());
  not_vorn[4] = '!';
  add("not-vorn.vrn", not_vorn);
  add("four-bytes.vrn", {'V', 'O', 'R', 'N'});
  // No byte of picture, 2^31 - 1 rows: nothing may loop once per row.
  add("empty-tall.vrn", Serialize(Grey(0, 0x7FFFFFFF, 0, {StoredLayer{}})));
  add("empty-tall-layers.vrn",
      Serialize(Grey(0, 0x7FFFFFFF, 3,
                     {StoredLayer{{{0, 0xFFFFFFFFu, 3}}, {1, 2}}, StoredLayer{{{0, 5, 4}}, {3}}})));
  // No row, but a row width whose stride is 2^31: no offset may be taken
  // from it. 878 bytes, all zero but the signature, width and layer count.
  StoredImage widest = Grey(0x7FFFFFFF, 0, 0, {StoredLayer{}});
  widest.palette = Palette{};
  add("zero-rows-widest.vrn", Serialize(widest));
  // Narrow pictures, whose rows are written a word or a 16-byte step each:
  // alone, and over a layer of 9s.
  for (const std::int32_t w : {1, 2, 3, 4, 7, 16}) {
    std::vector<std::uint8_t> literals;
    // Every fifth literal is the transparent 0, and the others are 1 + p*7 % 11; for example, p 3
    // gives 1 + 21 % 11 = 11.
    for (std::int32_t p = 0; p < w * 40; ++p) {
      literals.push_back(static_cast<std::uint8_t>(p % 5 == 0 ? 0 : 1 + p * 7 % 11));
    }
    const std::string width = std::to_string(w);
    add(("narrow-" + width + "-only-layer.vrn").c_str(),
        Serialize(Grey(w, 40, 0, {StoredLayer{{}, literals}})));
    add(("narrow-" + width + "-two-layers.vrn").c_str(),
        Serialize(Grey(w, 40, 0, {StoredLayer{{}, literals}, StoredLayer{{{0, 640, 9}}, {}}})));
  }
  // Narrow pictures whose layers cost the merge most for their bytes.
  add("costly-width-1.vrn", CostlyLayers(1, 20000, false, 4096));
  add("costly-width-3-split.vrn", CostlyLayers(3, 7000, true, 4096));
  add("costly-width-4097.vrn", CostlyLayers(4097, 5, false, 4096));
  // Longer than the first buffer a loader takes (64 KiB), and three bands
  // of an odd width: noise with see-through stripes in front of columns.
  {
    // 301 x 250 is 75250 pixels per layer, past 65536. In front, the first 4 rows of every 16 are
    // transparent, showing back columns 10 pixels wide with indices 1..31.
    const int w = 301, h = 250;
    Pixels front(w * h), back(w * h);
    std::uint32_t state = 12345;
    for (int p = 0; p < w * h; ++p) {
      // A linear congruential step; state >> 24 takes its top byte, the best mixed.
      state = state * 1103515245u + 12345u;
      front[p] = (p / w) % 16 < 4 ? 0 : static_cast<std::uint8_t>(state >> 24);
      back[p] = static_cast<std::uint8_t>(1 + (p % w) / 10);
    }
    add("noise-over-64-kib.vrn", Serialize(MakeImage(w, h, 0, GreyPalette(), {front, back})));
  }
  return files;
}

// Each layer of the three samples is serialised alone in a default image. Its bytes from offset 21
// + 768 + 81 on are kept behind a two-byte little-endian prefix holding the source picture's pixel
// count modulo 65536. Seeds are numbered in order, layer-0.bin first.
std::vector<NamedFile> MakeLayerSeeds() {
  std::vector<NamedFile> seeds;
  for (const StoredImage& image : {Tiny(), OddWidth(), Landscape()}) {
    for (const StoredLayer& layer : image.layers) {
      StoredImage one;
      one.layers = {layer};
      std::vector<std::uint8_t> bytes = Serialize(one);
      const std::size_t body = 21 + 768 + 81;
      // For example, Landscape's 320 * 200 = 64000 (0xFA00) gives the prefix 0x00, 0xFA, and
      // Tiny's 6 gives 6, 0.
      const std::uint32_t capacity =
          static_cast<std::uint32_t>(image.width * image.height) & 0xFFFF;
      std::vector<std::uint8_t> seed = {static_cast<std::uint8_t>(capacity),
                                        static_cast<std::uint8_t>(capacity >> 8)};
      seed.insert(seed.end(), bytes.begin() + body, bytes.end());
      seeds.emplace_back("layer-" + std::to_string(seeds.size()) + ".bin", std::move(seed));
    }
  }
  return seeds;
}

}  // namespace vorn
