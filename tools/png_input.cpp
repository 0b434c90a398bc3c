#include "tools/png_input.h"

#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace vorn {

namespace {

std::string Words(int code) { return spng_strerror(code); }

}  // namespace

PngInput::~PngInput() {
  if (ctx_ != nullptr) spng_ctx_free(ctx_);
  if (file_ != nullptr) std::fclose(file_);
}

bool PngInput::Start(std::string* error) {
  if (ctx_ != nullptr) spng_ctx_free(ctx_);
  if (file_ != nullptr) std::fclose(file_);
  ctx_ = nullptr;
  file_ = std::fopen(path_.c_str(), "rb");
  if (file_ == nullptr) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  ctx_ = spng_ctx_new(0);
  if (ctx_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  int code = spng_set_png_file(ctx_, file_);
  spng_ihdr ihdr{};
  if (code == 0) code = spng_get_ihdr(ctx_, &ihdr);
  if (code != 0) {
    *error = "not a readable PNG (" + Words(code) + ")";
    return false;
  }
  width_ = ihdr.width;
  height_ = ihdr.height;
  depth_ = ihdr.bit_depth;
  paletted_ = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
  interlaced_ = ihdr.interlace_method != 0;
  row_ = 0;
  return true;
}

bool PngInput::Open(const std::string& path, std::string* error) {
  path_ = path;
  if (!Start(error)) return false;
  if (!paletted_) return true;  // the caller says what it needs
  spng_plte plte{};
  int code = spng_get_plte(ctx_, &plte);
  if (code != 0) {
    *error = "not a readable PNG (" + Words(code) + ")";
    return false;
  }
  palette_size_ = plte.n_entries;
  for (std::uint32_t i = 0; i < plte.n_entries && i < 256; ++i) {
    palette_[3 * i] = plte.entries[i].red;
    palette_[3 * i + 1] = plte.entries[i].green;
    palette_[3 * i + 2] = plte.entries[i].blue;
  }
  std::memset(alpha_, 255, sizeof alpha_);
  spng_trns trns{};
  code = spng_get_trns(ctx_, &trns);
  if (code == 0) {
    for (std::uint32_t i = 0; i < trns.n_type3_entries && i < 256; ++i)
      alpha_[i] = trns.type3_alpha[i];
  } else if (code != SPNG_ECHUNKAVAIL) {
    *error = "not a readable PNG (" + Words(code) + ")";
    return false;
  }
  return true;
}

bool PngInput::ReadRow(std::uint8_t* row, std::string* error) {
  const std::size_t stored = (std::size_t{width_} * depth_ + 7) / 8;
  if (row_ == 0) {
    const int flags = interlaced_ ? 0 : SPNG_DECODE_PROGRESSIVE;
    std::size_t bytes = 0;
    int code = spng_decoded_image_size(ctx_, SPNG_FMT_PNG, &bytes);
    if (code == 0) {
      try {
        // An interlaced picture comes in passes, so it is read whole; its
        // size was checked before this.
        if (interlaced_) whole_.resize(bytes);
        packed_.resize(stored);
      } catch (const std::bad_alloc&) {
        *error = "out of memory for a picture of " + std::to_string(width_) + " x " +
                 std::to_string(height_);
        return false;
      }
      code = spng_decode_image(ctx_, interlaced_ ? whole_.data() : nullptr, interlaced_ ? bytes : 0,
                               SPNG_FMT_PNG, flags);
    }
    if (code != 0) {
      *error = "cannot read its pixels (" + Words(code) + ")";
      return false;
    }
  }
  if (row_ >= height_) {
    *error = "no more rows";
    return false;
  }
  const std::uint8_t* packed;
  if (interlaced_) {
    packed = whole_.data() + row_ * stored;
  } else {
    int code = spng_decode_row(ctx_, packed_.data(), stored);
    if (code != 0 && !(code == SPNG_EOI && row_ + 1 == height_)) {
      *error = "cannot read row " + std::to_string(row_) + " (" + Words(code) + ")";
      return false;
    }
    packed = packed_.data();
  }
  ++row_;
  if (depth_ == 8) {
    std::memcpy(row, packed, width_);
    return true;
  }
  // 1, 2 or 4 bits an index, the leftmost pixel in the highest bits.
  const std::uint32_t per_byte = 8 / depth_, mask = (1u << depth_) - 1;
  for (std::uint32_t x = 0; x < width_; ++x) {
    const std::uint32_t shift = 8 - depth_ * (x % per_byte + 1);
    row[x] = static_cast<std::uint8_t>((packed[x / per_byte] >> shift) & mask);
  }
  return true;
}

}  // namespace vorn
