/*
 * Reports the library's version number, fixed when it was built.
 */
#include <cstdint>

#include "vorn/vorn.h"

extern "C" std::uint32_t vorn_version(void) { return VORN_VERSION_NUMBER; }
