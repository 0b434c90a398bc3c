/*
 * Maps each VornResult to a fixed sentence for display; the texts are string literals, so callers
 * never free them and they stay valid for the program's life.
 */
#include "vorn/vorn.h"

extern "C" const char* vorn_result_text(VornResult result) {
  switch (result) {
    case VORN_OK:
      return "Success: the call did what it was asked";
    case VORN_NOT_VORN:
      return "Not a VORN image: it does not start with the VORN signature";
    case VORN_TRUNCATED:
      return "The VORN image is cut short: its header, palette or a layer ends early";
    case VORN_NEGATIVE_SIZE:
      return "The VORN image gives a negative width or height";
    case VORN_TOO_LARGE:
      return "The VORN picture is too large: over 2147483647 bytes of pixels or of image";
    case VORN_OUT_OF_MEMORY:
      return "Not enough memory to decode the VORN picture";
    case VORN_INVALID_ARGUMENT:
      return "Invalid argument: a null pointer, or a buffer too small for the picture";
  }
  // Reached for any value the switch does not list, so every input gets a non-null string.
  return "Unknown VORN result";
}
