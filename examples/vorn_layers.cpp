// Writes each layer of a VORN image as an RGBA PAM file of its own,
// PREFIX-0.pam for the front layer and so on back: where a layer holds the
// transparent index it is see-through, so the files stacked front to back
// give the picture. Memory: the image, one picture of indices and a row.
//   cmake -B build && cmake --build build   (find_package(vorn), vorn::vorn)
//   build/vorn-layers picture.vrn layer
#include <vorn/vorn.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool WriteLayer(const std::string& name, const VornPicture& picture,
                const std::vector<std::uint8_t>& indices) {
  std::ofstream out(name, std::ios::binary);
  out << "P7\nWIDTH " << picture.width << "\nHEIGHT " << picture.height
      << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  std::vector<std::uint8_t> rgba(4 * std::size_t{picture.width});
  for (std::uint32_t y = 0; y < picture.height && out; ++y) {
    vorn_expand_rgba(&picture, indices.data() + std::size_t{y} * picture.width, picture.width,
                     rgba.data());
    out.write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
  }
  out.close();
  return !out.fail();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.vrn PREFIX\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  VornPicture picture;
  VornResult result = vorn_read_header(bytes.data(), bytes.size(), &picture);
  // The walk's rows hold each layer in turn; what a layer does not reach
  // keeps what the layers before it left, so they are drawn into the same
  // rows one after the other.
  std::vector<std::uint8_t> indices(result == VORN_OK ? std::size_t{picture.width} * picture.height
                                                      : 0);
  VornLayerWalk walk{};
  while (result == VORN_OK && walk.layer < picture.layer_count) {
    const std::uint32_t layer = walk.layer;
    result = vorn_decode_layer(bytes.data(), bytes.size(), &walk, indices.data(), picture.width,
                               indices.size());
    if (result != VORN_OK) break;
    const std::string name = std::string(argv[2]) + "-" + std::to_string(layer) + ".pam";
    if (!WriteLayer(name, picture, indices)) {
      std::perror(name.c_str());
      return 1;
    }
    std::printf("%s: layer %u wrote %u of %zu positions\n", name.c_str(), layer, walk.drawn,
                indices.size());
  }
  if (result != VORN_OK) {
    std::fprintf(stderr, "%s: %s\n", argv[1], vorn_result_text(result));
    return 1;
  }
  return 0;
}
