/* Decodes a VORN image into an RGBA picture, written as a PAM file (a
   netpbm format that GIMP, ImageMagick and netpbm read).
     cc vorn_to_pam.c $(pkg-config --cflags --libs vorn) -o vorn-to-pam
     ./vorn-to-pam picture.vrn picture.pam */
#include <stdio.h>
#include <stdlib.h>
#include <vorn/vorn.h>

/* The whole file in memory; null when it cannot be read. */
static unsigned char* read_file(const char* name, size_t* length) {
  FILE* file = fopen(name, "rb");
  unsigned char* bytes = NULL;
  size_t size = 0, capacity = 0, got;
  if (file == NULL) return NULL;
  do {
    if (size == capacity) {
      unsigned char* grown = realloc(bytes, capacity ? 2 * capacity : 65536);
      if (grown == NULL) {
        free(bytes);
        fclose(file);
        return NULL;
      }
      bytes = grown;
      capacity = capacity ? 2 * capacity : 65536;
    }
    got = fread(bytes + size, 1, capacity - size, file);
    size += got;
  } while (got > 0);
  if (ferror(file)) {
    free(bytes);
    bytes = NULL;
  }
  fclose(file);
  *length = size;
  return bytes;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s IN.vrn OUT.pam\n", argv[0]);
    return 2;
  }
  size_t length = 0;
  unsigned char* bytes = read_file(argv[1], &length);
  if (bytes == NULL) {
    perror(argv[1]);
    return 1;
  }
  /* The header says how large the picture is; the picture needs a byte a
     pixel for the indices and four for RGBA. */
  VornPicture picture;
  VornResult result = vorn_read_header(bytes, length, &picture);
  size_t pixels = (size_t)picture.width * picture.height;
  uint8_t* indices = NULL;
  uint8_t* rgba = NULL;
  if (result == VORN_OK && pixels > 0) {
    indices = malloc(pixels);
    rgba = malloc(4 * (size_t)picture.width);
    if (indices == NULL || rgba == NULL) result = VORN_OUT_OF_MEMORY;
  }
  if (result == VORN_OK) {
    result = vorn_decode(bytes, length, &picture, indices, picture.width, pixels);
  }
  free(bytes);
  if (result != VORN_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], vorn_result_text(result));
    free(indices);
    free(rgba);
    return 1;
  }
  FILE* out = fopen(argv[2], "wb");
  int written = out != NULL;
  if (written) {
    fprintf(out, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
            (unsigned)picture.width, (unsigned)picture.height);
    /* Row by row: the transparent index becomes alpha 0. */
    for (uint32_t y = 0; y < picture.height && written; ++y) {
      vorn_expand_rgba(&picture, indices + (size_t)y * picture.width, picture.width, rgba);
      written = fwrite(rgba, 4, picture.width, out) == picture.width;
    }
    written = fclose(out) == 0 && written;
  }
  free(indices);
  free(rgba);
  if (!written) {
    perror(argv[2]);
    return 1;
  }
  printf("%s: %u x %u, %u layers, libvorn %u\n", argv[1], (unsigned)picture.width,
         (unsigned)picture.height, (unsigned)picture.layer_count, (unsigned)vorn_version());
  return 0;
}
