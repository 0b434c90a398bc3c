// The order in which a layer's runs and literals reach the output, shared by
// the decoder (which writes them into the working buffer) and the merge
// (which lays later layers straight onto the picture).
#pragma once

#include "decode/decode.h"

// One layer's runs, unpacked into three movable blocks, locked.
struct RunTables {
  HLOCAL positions_block;
  HLOCAL lengths_block;
  HLOCAL values_block;
  const std::uint32_t* positions;
  const std::uint32_t* lengths;
  const unsigned char* values;
  std::uint32_t count;
  std::uint32_t literal_count;
  const unsigned char* literals;
};

// Allocates the positions, lengths and values tables, in that order, and
// fills them from the body's runs. False when one cannot be had; nothing is
// then held. The caller has checked that the whole body lies in its input.
bool LoadRunTables(const unsigned char* body, RunTables* tables);
// Frees the three tables (while still locked).
void FreeRunTables(const RunTables& tables);

// Feeds the layer's output to the sink in order, as sink.Fill(at, count,
// value) for runs and sink.Copy(at, from, count) for literal stretches, each
// already clipped to the capacity. Runs are taken in stored order, each before
// the literal its position names; a run whose position is behind the literals
// already passed, or beyond the last one, is never written and holds back
// every run after it. The walk ends once the output is full or sink.Done().
// Returns how many positions from the start were written.
template <class Sink>
std::uint32_t WalkLayer(const RunTables& layer, std::uint32_t capacity, Sink& sink) {
  std::uint64_t out = 0;  // 64-bit: run lengths add up past 2^32
  auto room = [&](std::uint64_t count) -> std::uint32_t {
    return static_cast<std::uint32_t>(capacity - out < count ? capacity - out : count);
  };
  std::uint32_t k = 0;  // literals passed so far
  for (std::uint32_t j = 0; j < layer.count && out < capacity && !sink.Done(); ++j) {
    const std::uint32_t at = layer.positions[j];
    if (at < k || at > layer.literal_count) break;
    if (at > k) {
      std::uint32_t n = room(at - k);
      sink.Copy(static_cast<std::uint32_t>(out), layer.literals + k, n);
      out += at - k;
      k = at;
      if (out >= capacity) break;
    }
    std::uint32_t n = room(layer.lengths[j]);
    if (n > 0) sink.Fill(static_cast<std::uint32_t>(out), n, layer.values[j]);
    out += layer.lengths[j];
  }
  if (out < capacity && k < layer.literal_count && !sink.Done()) {
    std::uint32_t n = room(layer.literal_count - k);
    sink.Copy(static_cast<std::uint32_t>(out), layer.literals + k, n);
    out += layer.literal_count - k;
  }
  return static_cast<std::uint32_t>(out < capacity ? out : capacity);
}
