// The three run tables a layer costs a host's memory.
#pragma once

#include <cstdint>

namespace vorn {

// Takes the layer's three run tables (positions, lengths and values, 9
// bytes a run) and gives them back, in the order and sizes in which the
// format's decoder holds them, so that a host's memory sees each layer
// cost what it always did. The walk reads the runs from the image itself.
// False when one cannot be had; nothing is then held.
bool TakeRunTables(std::uint32_t run_count);

}  // namespace vorn
