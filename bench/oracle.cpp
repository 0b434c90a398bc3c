#include "bench/oracle.h"

#include <cstring>

namespace vorn_bench {
namespace {

std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint32_t kLayersOffset = 789;
constexpr std::uint32_t kLayerHeaderSize = 81;
constexpr std::uint32_t kNoItem = 0xFFFFFFFFu;

const std::uint8_t* EndOfBody(const std::uint8_t* body) {
  const std::uint32_t runs = ReadU32(body);
  const std::uint8_t* literal_count = body + 4 + std::size_t{9} * runs;
  return literal_count + 4 + ReadU32(literal_count);
}

// Walks a layer's items in the order the format writes them (runs in
// stored order, each before the literal its position names, a run out of
// order ending the runs), each clipped to the capacity: item(number, at,
// length, literals or null, value). Stops at the capacity.
template <class Item>
void WalkLayer(const std::uint8_t* body, std::uint32_t capacity, Item item) {
  const std::uint32_t runs = ReadU32(body);
  const std::uint8_t* literals = body + 8 + std::size_t{9} * runs;
  const std::uint32_t literal_count = ReadU32(literals - 4);
  std::uint64_t out = 0;
  std::uint32_t literal = 0;
  const auto clip = [&](std::uint32_t n) {
    return static_cast<std::uint32_t>(n < capacity - out ? n : capacity - out);
  };
  const std::uint8_t* entry = body + 4;
  for (std::uint32_t r = 0; r < runs && out < capacity; ++r, entry += 9) {
    const std::uint32_t position = ReadU32(entry);
    if (position < literal || position > literal_count) break;
    if (position > literal) {
      item(2 * r, static_cast<std::uint32_t>(out), clip(position - literal), literals + literal, 0);
      out += position - literal;
      literal = position;
      if (out >= capacity) return;
    }
    const std::uint32_t length = ReadU32(entry + 4);
    item(2 * r + 1, static_cast<std::uint32_t>(out), clip(length), nullptr, entry[8]);
    out += length;
  }
  if (out < capacity && literal < literal_count) {
    item(2 * runs, static_cast<std::uint32_t>(out), clip(literal_count - literal),
         literals + literal, 0);
  }
}

void Write(std::uint8_t* to, const std::uint8_t* from, std::uint8_t value, std::uint32_t n) {
  if (n <= 8) {  // narrow rows and single pixels: no call
    for (std::uint32_t i = 0; i < n; ++i) to[i] = from != nullptr ? from[i] : value;
  } else if (from != nullptr) {
    std::memcpy(to, from, n);
  } else {
    std::memset(to, value, n);
  }
}

void Apply(const OraclePlan& plan, const OraclePiece& piece, std::uint8_t* pixels) {
  std::uint32_t n = piece.length;
  std::uint32_t k = n < plan.width - piece.column ? n : plan.width - piece.column;
  Write(pixels + piece.to, piece.from, piece.value, k);
  n -= k;
  if (n == 0) return;
  // On from the start of each row above, in the block.
  const std::uint8_t* from = piece.from != nullptr ? piece.from + k : nullptr;
  std::uint8_t* row = pixels + (piece.to - piece.column);
  for (; n >= plan.width; n -= plan.width) {
    row -= plan.stride;
    Write(row, from, piece.value, plan.width);
    if (from != nullptr) from += plan.width;
  }
  if (n > 0) Write(row - plan.stride, from, piece.value, n);
}

}  // namespace

OraclePlan PlanOracle(const std::vector<std::uint8_t>& image) {
  OraclePlan plan;
  const auto width = static_cast<std::uint32_t>(ReadU32(image.data() + 10));
  const auto height = static_cast<std::uint32_t>(ReadU32(image.data() + 14));
  const std::uint32_t layer_count = image[18] | (image[19] << 8);
  const std::uint8_t transparent = image[20];
  const std::uint32_t stride = (width + 3) & ~3u;
  plan.pixel_bytes = stride * height;
  plan.width = width;
  plan.height = height;
  plan.stride = stride;
  plan.capacity = width * height;
  const std::uint32_t capacity = plan.capacity;
  plan.layers_read = layer_count > 0 ? 1 : 0;
  plan.changes.push_back(OracleChange{kNoItem, 0});
  if (layer_count == 0 || capacity == 0) {
    if (layer_count == 0 && plan.pixel_bytes > 0) {
      plan.front.push_back(OraclePiece{0, 0, plan.pixel_bytes, nullptr, 0});
      plan.width = plan.stride = plan.pixel_bytes;  // one row of everything
    }
    plan.layers.push_back(OracleLayer{nullptr, 0});
    return plan;
  }
  plan.changes.clear();

  const auto emit = [&](std::vector<OraclePiece>* out, std::uint32_t at, std::uint32_t n,
                        const std::uint8_t* from, std::uint8_t value) {
    const std::uint32_t row = at / width, column = at % width;
    out->push_back(OraclePiece{(height - 1 - row) * stride + column, column, n, from, value});
  };

  std::vector<std::uint8_t> picture(capacity);  // working order, top row first
  const std::uint8_t* body = image.data() + kLayersOffset + kLayerHeaderSize;
  std::uint32_t drawn = 0;
  WalkLayer(body, capacity,
            [&](std::uint32_t, std::uint32_t at, std::uint32_t n, const std::uint8_t* from,
                std::uint8_t value) {
              if (n == 0) return;
              emit(&plan.front, at, n, from, value);
              if (from != nullptr) {
                std::memcpy(picture.data() + at, from, n);
              } else {
                std::memset(picture.data() + at, value, n);
              }
              drawn = at + n;
            });
  if (drawn < capacity) emit(&plan.front, drawn, capacity - drawn, nullptr, 0);
  std::uint64_t open = 0;  // transparent positions
  for (std::uint8_t b : picture) open += b == transparent;

  std::vector<std::uint64_t> items;  // of each later layer
  std::size_t walked = 0;           // layers that change anything, up to the last
  for (std::uint32_t i = 1; i < layer_count && open > 0; ++i) {
    body = EndOfBody(body) + kLayerHeaderSize;
    ++plan.layers_read;
    plan.layers.push_back(OracleLayer{body, static_cast<std::uint32_t>(plan.changes.size())});
    std::uint64_t count = 0;
    bool changed = false;
    WalkLayer(body, capacity,
              [&](std::uint32_t item, std::uint32_t at, std::uint32_t n, const std::uint8_t* from,
                  std::uint8_t value) {
                ++count;
                if (from == nullptr && value == transparent) return;
                bool first = true;
                for (std::uint32_t k = 0; k < n;) {
                  const auto opens = [&](std::uint32_t j) {
                    return picture[at + j] == transparent &&
                           (from != nullptr ? from[j] : value) != transparent;
                  };
                  if (!opens(k)) {
                    ++k;
                    continue;
                  }
                  std::uint32_t e = k + 1;
                  while (e < n && opens(e)) ++e;
                  if (first) {
                    plan.changes.push_back(
                        OracleChange{item, static_cast<std::uint32_t>(plan.pieces.size())});
                    first = false;
                  }
                  emit(&plan.pieces, at + k, e - k, from != nullptr ? from + k : nullptr, value);
                  for (std::uint32_t j = k; j < e; ++j)
                    picture[at + j] = from != nullptr ? from[j] : value;
                  ++plan.spans;
                  plan.pixels_changed += e - k;
                  open -= e - k;
                  k = e;
                }
                changed = changed || !first;
              });
    items.push_back(count);
    if (changed) walked = plan.layers.size();
  }
  plan.layers.resize(walked);
  for (std::size_t i = 0; i < walked; ++i) plan.items_walked += items[i];
  const auto total = static_cast<std::uint32_t>(plan.changes.size());
  plan.changes.push_back(OracleChange{kNoItem, static_cast<std::uint32_t>(plan.pieces.size())});
  plan.layers.push_back(OracleLayer{nullptr, total});
  return plan;
}

void RunOracle(const OraclePlan& plan, std::uint8_t* pixels) {
  for (const OraclePiece& piece : plan.front) Apply(plan, piece, pixels);
  if (plan.stride > plan.width && plan.capacity > 0) {
    for (std::uint32_t row = 0; row < plan.height; ++row)
      Write(pixels + row * plan.stride + plan.width, nullptr, 0, plan.stride - plan.width);
  }
  const std::uint32_t capacity = plan.capacity;
  for (std::size_t i = 0; i + 1 < plan.layers.size(); ++i) {
    const OracleChange* change = &plan.changes[plan.layers[i].first_change];
    const OracleChange* last = &plan.changes[plan.layers[i + 1].first_change];
    std::uint32_t next = change < last ? change->item : kNoItem;
    const auto at_item = [&](std::uint32_t item) {
      if (item != next) return;
      for (std::uint32_t p = change->first_piece; p < change[1].first_piece; ++p)
        Apply(plan, plan.pieces[p], pixels);
      ++change;
      next = change < last ? change->item : kNoItem;
    };
    // The same walk as the plan's, with nothing but the change test per item.
    const std::uint8_t* body = plan.layers[i].body;
    const std::uint32_t runs = ReadU32(body);
    const std::uint32_t literal_count = ReadU32(body + 4 + std::size_t{9} * runs);
    std::uint64_t out = 0;
    std::uint32_t literal = 0;
    const std::uint8_t* entry = body + 4;
    std::uint32_t r = 0;
    for (; r < runs && out < capacity; ++r, entry += 9) {
      const std::uint32_t position = ReadU32(entry);
      if (position < literal || position > literal_count) break;
      if (position > literal) {
        at_item(2 * r);
        out += position - literal;
        literal = position;
        if (out >= capacity) break;
      }
      at_item(2 * r + 1);
      out += ReadU32(entry + 4);
    }
    if (out < capacity && literal < literal_count) at_item(2 * runs);
  }
}

}  // namespace vorn_bench
