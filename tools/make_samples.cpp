// make-samples: writes the sample pictures and the test fixtures.
//   make-samples SAMPLES_DIR FIXTURES_DIR LAYER_SEEDS_DIR
#include <cstdio>
#include <cstring>

#include "tools/samples.h"
#include "tools/vorn_writer.h"

// Exits 0 after help, 2 on wrong arguments, and 1 if any file failed. A failed file does not stop
// the others.
int main(int argc, char** argv) {
  static const char kUsage[] = "usage: make-samples SAMPLES_DIR FIXTURES_DIR LAYER_SEEDS_DIR\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "%sWrites the sample pictures, the test fixtures and the fuzz targets' layer\n"
        "seeds into the three folders (which must exist).\n",
        kUsage);
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  int status = 0;
  // The three sets go to the folders in argument order: samples, fixtures, then layer seeds.
  for (auto [dir, files] :
       {std::pair{argv[1], vorn::MakeSamples()}, std::pair{argv[2], vorn::MakeFixtures()},
        std::pair{argv[3], vorn::MakeLayerSeeds()}}) {
    for (const auto& [name, bytes] : files) {
      std::string path = std::string(dir) + "/" + name;
      if (!vorn::SaveBytes(path, bytes)) {
        std::fprintf(stderr, "make-samples: %s: cannot write\n", path.c_str());
        status = 1;
      } else {
        std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
      }
    }
  }
  return status;
}
