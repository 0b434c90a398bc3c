#include "decode/run_tables.h"

#include <cstddef>

#include "platform/platform.h"

namespace vorn {

bool TakeRunTables(std::uint32_t run_count) {
  // The body fits in the input, so 9 * run_count, and hence 4 * run_count,
  // is below 2^32.
  HLOCAL positions = LocalAlloc(LMEM_MOVEABLE, std::size_t{4} * run_count);
  HLOCAL lengths = positions ? LocalAlloc(LMEM_MOVEABLE, std::size_t{4} * run_count) : nullptr;
  HLOCAL values = lengths ? LocalAlloc(LMEM_MOVEABLE, run_count) : nullptr;
  if (values) LocalFree(values);
  if (lengths) LocalFree(lengths);
  if (positions) LocalFree(positions);
  return values != nullptr;
}

}  // namespace vorn
