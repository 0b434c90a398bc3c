// vorn-write: builds a VORN image from 8-bit indexed PNG layers.
//
//   vorn-write [--transparent INDEX] OUT.vrn FRONT.png [MORE.png...]
//
// The first PNG is the front layer and gives the palette; every layer must
// be a paletted PNG of the same size. The transparent index defaults to the
// first palette entry the first PNG marks fully transparent, else 0.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/vorn_writer.h"

namespace {

struct IndexedPng {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  vorn::Palette palette{};
  int transparent = -1;  // first fully transparent palette entry
};

// Reads a paletted PNG with libpng; false with a message on any problem.
// Only plain data lives here, as libpng reports errors by longjmp.
bool ReadIndexedPng(const char* path, IndexedPng* png, std::string* error) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    *error = "cannot open the file";
    return false;
  }
  png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = reader ? png_create_info_struct(reader) : nullptr;
  // Changed after setjmp, so volatile to be sound after a longjmp.
  png_bytep* volatile rows = nullptr;
  volatile bool ok = false;
  if (info != nullptr && setjmp(png_jmpbuf(reader)) == 0) {
    png_init_io(reader, file);
    png_read_info(reader, info);
    if (png_get_color_type(reader, info) != PNG_COLOR_TYPE_PALETTE) {
      *error = "not an 8-bit indexed (paletted) PNG";
    } else {
      png_set_packing(reader);  // 1, 2 and 4-bit indices become bytes
      png_read_update_info(reader, info);
      png->width = png_get_image_width(reader, info);
      png->height = png_get_image_height(reader, info);
      png_colorp colours = nullptr;
      int count = 0;
      png_get_PLTE(reader, info, &colours, &count);
      for (int i = 0; i < count && i < 256; ++i) {
        png->palette[3 * i] = colours[i].red;
        png->palette[3 * i + 1] = colours[i].green;
        png->palette[3 * i + 2] = colours[i].blue;
      }
      png_bytep alpha = nullptr;
      int alpha_count = 0;
      if (png_get_tRNS(reader, info, &alpha, &alpha_count, nullptr) & PNG_INFO_tRNS) {
        for (int i = 0; i < alpha_count && png->transparent < 0; ++i) {
          if (alpha[i] == 0) png->transparent = i;
        }
      }
      png->pixels.resize(std::size_t{png->width} * png->height);
      auto* row_list =
          static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (png->height ? png->height : 1)));
      rows = row_list;
      for (std::uint32_t r = 0; r < png->height; ++r) {
        row_list[r] = &png->pixels[std::size_t{r} * png->width];
      }
      png_read_image(reader, row_list);
      ok = true;
    }
  } else if (error->empty()) {
    *error = "not a readable PNG";
  }
  std::free(rows);
  png_destroy_read_struct(&reader, info ? &info : nullptr, nullptr);
  std::fclose(file);
  return ok;
}

int Usage() {
  std::fprintf(stderr, "usage: vorn-write [--transparent INDEX] OUT.vrn FRONT.png [MORE.png...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int transparent = -1;
  if (args.size() >= 2 && args[0] == "--transparent") {
    char* end = nullptr;
    long value = std::strtol(args[1].c_str(), &end, 10);
    if (*end != '\0' || value < 0 || value > 255) return Usage();
    transparent = static_cast<int>(value);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 2) return Usage();
  std::vector<IndexedPng> layers(args.size() - 1);
  for (std::size_t i = 0; i < layers.size(); ++i) {
    std::string error;
    const std::string& path = args[i + 1];
    if (!ReadIndexedPng(path.c_str(), &layers[i], &error)) {
      std::fprintf(stderr, "vorn-write: %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    if (layers[i].width != layers[0].width || layers[i].height != layers[0].height ||
        layers[i].width > 0x7FFFFFFF || layers[i].height > 0x7FFFFFFF) {
      std::fprintf(stderr, "vorn-write: %s: size differs from the first layer\n", path.c_str());
      return 1;
    }
  }
  if (transparent < 0) transparent = layers[0].transparent < 0 ? 0 : layers[0].transparent;
  std::vector<std::vector<std::uint8_t>> pixels;
  for (IndexedPng& layer : layers) pixels.push_back(std::move(layer.pixels));
  vorn::StoredImage image =
      vorn::MakeImage(static_cast<std::int32_t>(layers[0].width),
                      static_cast<std::int32_t>(layers[0].height),
                      static_cast<std::uint8_t>(transparent), layers[0].palette, pixels);
  if (image.layers.size() > 65535) {
    std::fprintf(stderr, "vorn-write: at most 65535 layers\n");
    return 1;
  }
  std::vector<std::uint8_t> bytes = vorn::Serialize(image);
  if (!vorn::SaveBytes(args[0], bytes)) {
    std::fprintf(stderr, "vorn-write: %s: cannot write the file\n", args[0].c_str());
    return 1;
  }
  std::printf("%s: %u x %u, %zu layers, transparent index %d, %zu bytes\n", args[0].c_str(),
              layers[0].width, layers[0].height, layers.size(), transparent, bytes.size());
  return 0;
}
