#include "reference/reference_decoder.h"

namespace vorn_reference {
namespace {

std::uint64_t U32(const std::vector<std::uint8_t>& b, std::uint64_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint64_t{b[at + 3]} << 24);
}

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The header's checks, as GetPicture makes them: 0 when the image can be
// decoded (its sizes then in width and height), else 2 or 4.
std::int32_t Check(const std::vector<std::uint8_t>& image, std::uint64_t max_bytes,
                   std::uint64_t* width, std::uint64_t* height) {
  if (image.size() < 789) return 2;
  const std::uint8_t signature[5] = {'V', 'O', 'R', 'N', 0};
  for (std::size_t i = 0; i < 5; ++i) {
    if (image[i] != signature[i]) return 2;
  }
  auto w = static_cast<std::int32_t>(U32(image, 10));
  auto h = static_cast<std::int32_t>(U32(image, 14));
  std::uint64_t layers = image[18] | (image[19] << 8);

  // Every layer record must lie within the image.
  std::uint64_t at = 789;
  for (std::uint64_t i = 0; i < layers; ++i) {
    at += 81;
    if (at + 4 > image.size()) return 2;
    std::uint64_t n = U32(image, at);
    at += 4 + 9 * n;
    if (at + 4 > image.size()) return 2;
    std::uint64_t m = U32(image, at);
    at += 4 + m;
    if (at > image.size()) return 2;
  }
  if (w < 0 || h < 0) return 2;
  *width = static_cast<std::uint64_t>(w);
  *height = static_cast<std::uint64_t>(h);
  std::uint64_t stride = (*width + 3) / 4 * 4;
  if (stride * *height > max_bytes) return 4;
  return 0;
}

// Expands the layer whose body starts at body into work, runs and literals
// merged literal by literal; returns the output position reached, which
// may lie past the buffer.
std::uint64_t Expand(const std::vector<std::uint8_t>& image, std::uint64_t body,
                     std::vector<std::uint8_t>& work) {
  std::uint64_t n = U32(image, body);
  std::vector<std::uint64_t> positions(n), lengths(n), values(n);
  for (std::uint64_t j = 0; j < n; ++j) {
    positions[j] = U32(image, body + 4 + 9 * j);
    lengths[j] = U32(image, body + 4 + 9 * j + 4);
    values[j] = image[body + 4 + 9 * j + 8];
  }
  std::uint64_t m = U32(image, body + 4 + 9 * n);
  std::uint64_t literals = body + 8 + 9 * n;
  std::uint64_t out = 0, j = 0;
  for (std::uint64_t k = 0; k <= m; ++k) {
    while (j < n && positions[j] == k) {
      for (std::uint64_t x = 0; x < lengths[j]; ++x, ++out) {
        if (out < work.size())
          work[out] = static_cast<std::uint8_t>(values[j]);
        else
          break;  // the rest of this run falls beyond the buffer too
      }
      if (out >= work.size()) out = work.size();
      ++j;
    }
    if (k < m) {
      if (out < work.size()) work[out] = image[literals + k];
      ++out;
    }
  }
  return out;
}

// The byte after the layer whose body starts at body.
std::uint64_t EndOfLayer(const std::vector<std::uint8_t>& image, std::uint64_t body) {
  std::uint64_t n = U32(image, body);
  return body + 8 + 9 * n + U32(image, body + 4 + 9 * n);
}

}  // namespace

Verdict Judge(const std::vector<std::uint8_t>& image, std::uint64_t max_bytes) {
  const std::uint8_t signature[5] = {'V', 'O', 'R', 'N', 0};
  for (std::size_t i = 0; i < 5 && i < image.size(); ++i) {
    if (image[i] != signature[i]) return Verdict::NotVorn;
  }
  std::uint64_t width = 0, height = 0;
  switch (Check(image, max_bytes, &width, &height)) {
    case 0:
      return Verdict::Ok;
    case 4:
      return Verdict::TooLarge;
  }
  // 2: the signature is whole and right, so the bytes are short or the
  // sizes negative, in the order Check looks.
  if (image.size() < 789) return Verdict::Truncated;
  std::uint64_t at = 789;
  for (std::uint64_t i = 0, layers = image[18] | (image[19] << 8); i < layers; ++i) {
    at += 81;
    if (at + 4 > image.size()) return Verdict::Truncated;
    at += 4 + 9 * U32(image, at);
    if (at + 4 > image.size()) return Verdict::Truncated;
    at += 4 + U32(image, at);
    if (at > image.size()) return Verdict::Truncated;
  }
  return Verdict::NegativeSize;
}

Picture Decode(const std::vector<std::uint8_t>& image, std::uint64_t max_bytes) {
  Picture picture{2, {}, {}};
  std::uint64_t w = 0, h = 0;
  picture.result = Check(image, max_bytes, &w, &h);
  if (picture.result != 0) return picture;
  std::uint64_t layers = image[18] | (image[19] << 8);
  std::uint8_t transparent = image[20];
  std::uint64_t stride = (w + 3) / 4 * 4;

  picture.info.assign(1064, 0);
  Put32(picture.info, 0, 40);
  Put32(picture.info, 4, static_cast<std::uint32_t>(w));
  Put32(picture.info, 8, static_cast<std::uint32_t>(h));
  picture.info[12] = 1;
  picture.info[14] = 8;
  for (std::size_t i = 0; i < 256; ++i) {
    picture.info[40 + 4 * i + 0] = image[21 + 3 * i + 2];
    picture.info[40 + 4 * i + 1] = image[21 + 3 * i + 1];
    picture.info[40 + 4 * i + 2] = image[21 + 3 * i + 0];
  }
  picture.pixels.assign(stride * h, 0);
  std::vector<std::uint8_t> work(w * h, 0);

  std::uint64_t record = 789;
  for (std::uint64_t layer = 0; layer < layers; ++layer) {
    std::uint64_t body = record + 81;
    std::uint64_t n = U32(image, body);
    if (4 * n > max_bytes) break;  // no run tables: the picture is what was merged
    Expand(image, body, work);
    record = EndOfLayer(image, body);

    for (std::uint64_t r = 0; r < h && w > 0; ++r) {  // an empty row has nothing to merge
      std::uint8_t* row = picture.pixels.data() + (h - 1 - r) * stride;
      const std::uint8_t* from = work.data() + r * w;
      for (std::uint64_t x = 0; x < w; ++x) {
        if (layer == 0 || row[x] == transparent) row[x] = from[x];
      }
    }
  }
  picture.result = 0;
  return picture;
}

std::int32_t ForEachLayer(const std::vector<std::uint8_t>& image, const LayerSeen& seen,
                          std::uint64_t max_bytes) {
  std::uint64_t w = 0, h = 0;
  const std::int32_t result = Check(image, max_bytes, &w, &h);
  if (result != 0) return result;
  std::uint64_t layers = image[18] | (image[19] << 8);
  std::vector<std::uint8_t> work(w * h, 0);
  std::uint64_t record = 789;
  for (std::uint32_t layer = 0; layer < layers; ++layer) {
    const std::uint64_t body = record + 81;
    const std::uint64_t out = Expand(image, body, work);
    seen(layer, work, out < work.size() ? out : work.size());
    record = EndOfLayer(image, body);
  }
  return 0;
}

}  // namespace vorn_reference
