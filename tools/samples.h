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
// Seeds of the layer decoder's fuzz target: a 16-bit capacity, then one
// layer body of a sample (fuzz/corpus/decode_layer/).
std::vector<NamedFile> MakeLayerSeeds();

}  // namespace vorn
