// The sample pictures and the named test fixtures, made from code so that
// every checked-in .vrn can be remade and reviewed as a description.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorn {

using NamedFile = std::pair<std::string, std::vector<std::uint8_t>>;

// Pictures a person would want to look at (samples/).
std::vector<NamedFile> MakeSamples();
// Small files, each showing one kind of input (tests/fixtures/).
std::vector<NamedFile> MakeFixtures();
// The layout that costs the merge most for its bytes: layer 0 one transparent
// run over everything, then layers that each keep a transparent pixel in
// every 4096 positions, so each must look at the whole picture again. Each
// 4096 positions are an opaque run of 4095 and a transparent literal, or with
// split, each 8192 a transparent literal, an opaque run of 8190 and another.
// As many layers as fit in max_bytes (at least one after layer 0); the
// transparent index is 0.
std::vector<std::uint8_t> CostlyLayers(std::int32_t width, std::int32_t height, bool split,
                                       std::size_t max_bytes);

// Where a scattered picture keeps its transparent pixels.
enum class Scatter {
  Checkerboard,  // (column + row) even
  EveryKth,      // every k-th position, counted through the rows
  Random,        // half of them, from a fixed noise source
};

// Pictures that keep scattered transparent pixels through layers: layer 0
// and the layers after it hold the transparent index (0) at the same
// positions and a layer's own opaque value elsewhere, so every layer must
// be merged where the picture is still transparent, scattered among opaque
// pixels. With closing_run, one more layer, a single opaque run over the
// whole picture, fills them.
std::vector<std::uint8_t> ScatteredLayers(std::int32_t width, std::int32_t height, Scatter scatter,
                                          std::uint32_t k, int layers, bool closing_run);

// Seeds of the layer decoder's fuzz target: a 16-bit capacity, then one
// layer body of a sample (fuzz/seeds/decode_layer/).
std::vector<NamedFile> MakeLayerSeeds();

}  // namespace vorn
