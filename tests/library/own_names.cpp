// A program with names of its own that the decoder's internals once had at
// global scope: it must link with libvorn.a and with libvorn.so alike, call
// its own functions under those names and still decode through vorn_decode.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vorn/vorn.h"

static int own_calls = 0;

bool CheckSignature(const unsigned char*) {
  ++own_calls;
  return false;
}
void* LocalAlloc(unsigned, unsigned long) {
  ++own_calls;
  return nullptr;
}
void* LocalFree(void*) {
  ++own_calls;
  return nullptr;
}
std::int32_t ComposePicture(const unsigned char*, std::uint32_t, void**, void**, void*,
                            std::int32_t) {
  ++own_calls;
  return -1;
}

int main() {
  // Two pixels wide, one high, one layer of one run of index 7.
  std::vector<unsigned char> image(887, 0);
  std::memcpy(image.data(), "VORN", 5);
  image[10] = 2;
  image[14] = 1;
  image[18] = 1;
  unsigned char* body = image.data() + 21 + 768 + 81;
  body[0] = 1;   // one run
  body[8] = 2;   // of length 2 at literal 0
  body[12] = 7;  // of index 7, and no literal
  VornPicture picture;
  std::uint8_t pixels[2] = {0, 0};
  const VornResult result = vorn_decode(image.data(), image.size(), &picture, pixels, 2, 2);
  const bool own = !CheckSignature(image.data()) && LocalAlloc(0, 1) == nullptr &&
                   LocalFree(nullptr) == nullptr &&
                   ComposePicture(nullptr, 0, nullptr, nullptr, nullptr, 0) == -1;
  if (result != VORN_OK || pixels[0] != 7 || pixels[1] != 7 || !own || own_calls != 4) {
    std::printf("FAILED: %s, pixels %d %d, own functions %s (%d calls)\n", vorn_result_text(result),
                pixels[0], pixels[1], own ? "called" : "not called", own_calls);
    return EXIT_FAILURE;
  }
  std::printf("decoded through libvorn beside the program's own functions of the same names\n");
  return EXIT_SUCCESS;
}
