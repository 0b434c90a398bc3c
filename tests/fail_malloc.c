/* Loaded with LD_PRELOAD into a command under test: malloc answers null for
   one size, VORN_FAIL_SIZE, so that a library's allocation (zlib's window,
   say) fails while the rest of the program runs. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>

void* malloc(size_t size) {
  static void* (*real)(size_t);
  const char* failing = getenv("VORN_FAIL_SIZE");
  if (failing != NULL && size == strtoull(failing, NULL, 10)) return NULL;
  if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "malloc");
  return real(size);
}
