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
// every run after it. sink.Next(from) names the first position at or after
// from that the sink still needs to see: a stretch that ends before it is
// only counted, and the walk ends once it is at the capacity or beyond, or
// the output is full. Returns how many positions from the start were passed.
template <class Sink>
std::uint32_t WalkLayer(const RunTables& layer, std::uint32_t capacity, Sink& sink) {
  std::uint64_t out = 0;  // 64-bit: run lengths add up past 2^32
  auto room = [&](std::uint64_t count) -> std::uint32_t {
    return static_cast<std::uint32_t>(capacity - out < count ? capacity - out : count);
  };
  std::uint64_t need = sink.Next(0);
  std::uint32_t k = 0;  // literals passed so far
  for (std::uint32_t j = 0; j < layer.count && out < capacity && need < capacity; ++j) {
    const std::uint32_t at = layer.positions[j];
    if (at < k || at > layer.literal_count) break;
    if (at > k) {
      if (out + (at - k) > need) {
        sink.Copy(static_cast<std::uint32_t>(out), layer.literals + k, room(at - k));
        need = sink.Next(out + (at - k));
      }
      out += at - k;
      k = at;
      if (out >= capacity) break;
    }
    const std::uint32_t length = layer.lengths[j];
    if (length > 0 && out + length > need) {
      sink.Fill(static_cast<std::uint32_t>(out), room(length), layer.values[j]);
      need = sink.Next(out + length);
    }
    out += length;
  }
  if (out < capacity && k < layer.literal_count && need < capacity &&
      out + (layer.literal_count - k) > need) {
    sink.Copy(static_cast<std::uint32_t>(out), layer.literals + k, room(layer.literal_count - k));
    out += layer.literal_count - k;
  }
  return static_cast<std::uint32_t>(out < capacity ? out : capacity);
}
