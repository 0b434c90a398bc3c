// make-samples: writes the sample pictures and the test fixtures.
//   make-samples SAMPLES_DIR FIXTURES_DIR LAYER_SEEDS_DIR
#include <cstdio>

#include "tools/samples.h"
#include "tools/vorn_writer.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make-samples SAMPLES_DIR FIXTURES_DIR LAYER_SEEDS_DIR\n");
    return 2;
  }
  int status = 0;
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
