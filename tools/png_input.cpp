/*
 * Implements PngInput over libspng. Open calls Start to open the file, or to use a buffer already
 * in memory, and read the header, then copies the palette and the per-index alpha of a paletted
 * picture. Decoding waits for the first ReadRow call. A plain picture is then decoded one scanline
 * per call and unpacked to one index per byte. An interlaced one first has all seven passes
 * gathered into passes_, and each output row is then put together from the passes that touch it.
 */
#include "tools/png_input.h"

#include <spng.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "tools/files.h"
#include "tools/picture_files.h"

namespace vorn {

namespace {

std::string Words(int code) { return spng_strerror(code); }

// Where the pixels of each of the seven interlacing passes lie.
struct Pass {
  std::uint32_t x0, y0, dx, dy;
};
// Adam7 layout: a pass covers columns x0, x0+dx, … and rows y0, y0+dy, ….
constexpr Pass kPasses[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Counts the positions start, start+step, … that lie below size, rounding up. For example, size
// 10, start 4, step 8 gives (10-4+7)/8 = 1, and size 3, start 4 gives 0.
std::uint32_t Span(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

// Index k of a stored row: 1, 2 or 4 bits leftmost in the highest bits, or
// a whole byte.
std::uint8_t IndexAt(const std::uint8_t* packed, std::uint32_t k, std::uint32_t depth) {
  if (depth == 8) return packed[k];
  // For depth 2 and k 5, bit is 10, so byte 1 is shifted right by 8-2-2 = 4 and masked with 3.
  const std::uint32_t bit = k * depth;
  return static_cast<std::uint8_t>((packed[bit / 8] >> (8 - depth - bit % 8)) &
                                   ((1u << depth) - 1));
}

}  // namespace

PngInput::~PngInput() {
  if (ctx_ != nullptr) spng_ctx_free(ctx_);
  if (file_ != nullptr) std::fclose(file_);
}

bool PngInput::Start(std::string* error) {
  // Start can be called again on the same object, so any earlier context and file are released
  // first.
  if (ctx_ != nullptr) spng_ctx_free(ctx_);
  if (file_ != nullptr) std::fclose(file_);
  ctx_ = nullptr;
  file_ = nullptr;
  if (bytes_ == nullptr) {
#ifdef _WIN32
    // By the wide name, so that any name opens; a folder does not open at
    // all there, and is said to be one as on Linux.
    file_ = _wfopen(Wide(path_).c_str(), L"rb");
    if (file_ == nullptr && IsFolder(path_)) {
      *error = "cannot open: it is a folder";
      return false;
    }
#else
    file_ = std::fopen(path_.c_str(), "rb");
#endif
    struct stat st;
    if (file_ == nullptr) {
      *error = std::string("cannot open: ") + std::strerror(errno);
      return false;
    }
    // Opening can succeed on a folder, so the file's type is checked once it is open.
    if (::fstat(fileno(file_), &st) == 0 && S_ISDIR(st.st_mode)) {
      *error = "cannot open: it is a folder";
      return false;
    }
  }
  ctx_ = spng_ctx_new(0);
  if (ctx_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  int code = bytes_ != nullptr ? spng_set_png_buffer(ctx_, bytes_->data(), bytes_->size())
                               : spng_set_png_file(ctx_, file_);
  // A stream is read only until its bytes cannot begin a PNG, however many
  // the pipe had delivered by then: the reason is told from those bytes.
  if (code == 0 && bytes_ != nullptr && !PngSignatureCouldStart(bytes_->data(), bytes_->size())) {
    code = SPNG_ESIGNATURE;
  }
  spng_ihdr ihdr{};
  // The header is read only if setup succeeded; every failure up to here gets the same message,
  // with libspng's text appended.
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
  // row_ at 0 tells ReadRow that decoding has not started yet.
  row_ = 0;
  return true;
}

bool PngInput::Open(const std::string& path, std::string* error,
                    const std::vector<std::uint8_t>* bytes) {
  path_ = path;
  bytes_ = bytes;
  if (!Start(error)) return false;
  // A picture that is not paletted returns with only its size and type set; palette_ and alpha_
  // are left untouched.
  if (!paletted_) return true;  // the caller says what it needs
  spng_plte plte{};
  int code = spng_get_plte(ctx_, &plte);
  if (code != 0) {
    *error = "not a readable PNG (" + Words(code) + ")";
    return false;
  }
  // palette_size_ keeps the count libspng reports, while the copy stops at 256 entries, the
  // capacity of palette_.
  palette_size_ = plte.n_entries;
  for (std::uint32_t i = 0; i < plte.n_entries && i < 256; ++i) {
    palette_[3 * i] = plte.entries[i].red;
    palette_[3 * i + 1] = plte.entries[i].green;
    palette_[3 * i + 2] = plte.entries[i].blue;
  }
  // Every index starts opaque. Entries beyond the tRNS chunk's count stay 255, and so do all of
  // them when no chunk exists (SPNG_ECHUNKAVAIL).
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

bool PngInput::DecodePasses(std::string* error) {
  // Progressive mode without an output buffer: rows are pulled one at a time into packed_, a
  // full-width row, which fits every narrower pass row.
  int code = spng_decode_image(ctx_, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
  bool ended = false;
  while (code == 0 && !ended) {
    spng_row_info info{};
    // Row info is fetched before decoding, so it describes the row about to be decoded, including
    // which pass it belongs to.
    code = spng_get_row_info(ctx_, &info);
    if (code == 0) code = spng_decode_scanline(ctx_, packed_.get(), packed_size_);
    if (code != 0 && code != SPNG_EOI) break;
    // SPNG_EOI arrives together with the final row, so that row is still appended before the loop
    // stops.
    ended = code == SPNG_EOI;  // the last row came with it
    code = 0;
    const Pass& pass = kPasses[info.pass];
    // Only the pass row's own packed bytes are kept. For width 10 at depth 4, pass 1 has Span 2,
    // so it keeps (8+7)/8 = 1 byte.
    const std::size_t bytes = (std::size_t{Span(width_, pass.x0, pass.dx)} * depth_ + 7) / 8;
    try {
      // Storage grows only as rows are actually decoded, and a failed allocation becomes an error
      // message instead of an exception.
      passes_[info.pass].insert(passes_[info.pass].end(), packed_.get(), packed_.get() + bytes);
    } catch (const std::bad_alloc&) {
      *error = "out of memory for a picture of " + std::to_string(width_) + " x " +
               std::to_string(height_);
      return false;
    }
  }
  if (!ended) {
    *error = "cannot read its pixels (" + Words(code) + ")";
    return false;
  }
  // Each pass must have delivered exactly its row count times its packed row size, and a pass with
  // no columns must have delivered nothing.
  for (int p = 0; p < 7; ++p) {
    const Pass& pass = kPasses[p];
    const std::uint64_t rows = Span(height_, pass.y0, pass.dy);
    const std::uint64_t bytes = (std::uint64_t{Span(width_, pass.x0, pass.dx)} * depth_ + 7) / 8;
    if (passes_[p].size() != (bytes == 0 ? 0 : rows * bytes)) {
      *error = "cannot read its pixels (pass " + std::to_string(p + 1) + " ends early)";
      return false;
    }
  }
  return true;
}

bool PngInput::ReadRow(std::uint8_t* row, std::string* error) {
  const std::size_t stored = (std::size_t{width_} * depth_ + 7) / 8;
  if (row_ == 0) {
    // nothrow turns a failed allocation of a huge claimed row into an error message rather than an
    // exception.
    packed_.reset(new (std::nothrow) std::uint8_t[stored]);
    packed_size_ = stored;
    if (packed_ == nullptr) {
      *error = "out of memory for a row of " + std::to_string(width_);
      return false;
    }
    if (interlaced_) {
      if (!DecodePasses(error)) return false;
    } else {
      int code = spng_decode_image(ctx_, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
      if (code != 0) {
        *error = "cannot read its pixels (" + Words(code) + ")";
        return false;
      }
    }
  }
  if (row_ >= height_) {
    *error = "no more rows";
    return false;
  }
  // row_ advances before the row is built, so a row whose decoding fails is still used up.
  const std::uint32_t y = row_++;
  if (interlaced_) {
    // Each pass that has pixels in this row puts them in their places.
    for (int p = 0; p < 7; ++p) {
      const Pass& pass = kPasses[p];
      const std::uint32_t count = Span(width_, pass.x0, pass.dx);
      // A pass is skipped for rows it does not cover; for example, pass 3 (y0 4, dy 8) touches
      // only rows 4, 12, 20, ….
      if (count == 0 || y < pass.y0 || (y - pass.y0) % pass.dy != 0) continue;
      const std::size_t bytes = (std::size_t{count} * depth_ + 7) / 8;
      // The pass's row number, (y - y0) / dy, times its packed row size locates this row's bytes
      // within the pass.
      const std::uint8_t* packed = passes_[p].data() + std::size_t{(y - pass.y0) / pass.dy} * bytes;
      for (std::uint32_t k = 0; k < count; ++k) {
        // Pixel k of the pass belongs in column x0 + k * dx.
        row[pass.x0 + k * pass.dx] = IndexAt(packed, k, depth_);
      }
    }
    return true;
  }
  int code = spng_decode_row(ctx_, packed_.get(), stored);
  // SPNG_EOI is accepted only on the last row, where libspng reports the end of the image together
  // with that row's data.
  if (code != 0 && !(code == SPNG_EOI && y + 1 == height_)) {
    *error = "cannot read row " + std::to_string(y) + " (" + Words(code) + ")";
    return false;
  }
  if (depth_ == 8) {
    std::memcpy(row, packed_.get(), width_);
  } else {
    for (std::uint32_t x = 0; x < width_; ++x) row[x] = IndexAt(packed_.get(), x, depth_);
  }
  return true;
}

}  // namespace vorn
