// The WIC codec's stream path (integrations/wic/stream_image.cpp) on any
// bytes, read through a stand-in for IStream that hands them over the way
// the input's last bytes say: a few at a time, failing from some position,
// or claiming more than it was asked for. Besides crashes and reads or
// writes out of bounds (ASan), it traps silent faults: an image taken from
// a faithful stream is exactly the library's (the same length and bytes,
// and at most a chunk read past it), the indices are vorn_decode's, and a
// rectangle copied at a stride is the picture's rows, within the buffer.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "integrations/wic/stream_image.h"

namespace {

constexpr std::uint64_t kMostPixels = 1u << 20;

// The stand-in stream: the input, from its start.
struct FakeStream {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position = 0;
  std::uint32_t most_a_read;   // at most this many bytes a read
  std::size_t fail_from;       // a read reaching past this position fails
  std::size_t overstate_from;  // a read from here on claims more than asked
  std::size_t handed = 0;      // how far the stream was read
};

vorn_wic::Result Read(void* context, void* to, std::uint32_t count, std::uint32_t* got) {
  auto* s = static_cast<FakeStream*>(context);
  std::size_t n = count < s->most_a_read ? count : s->most_a_read;
  if (n > s->size - s->position) n = s->size - s->position;
  if (n > 0 && s->position + n > s->fail_from) return static_cast<vorn_wic::Result>(0x8003001Eu);
  std::memcpy(to, s->data + s->position, n);
  *got = static_cast<std::uint32_t>(s->position >= s->overstate_from ? std::size_t{count} + 1 : n);
  s->position += n;
  s->handed = s->position;
  return 0;
}

std::uint32_t Byte(const std::uint8_t* data, std::size_t size, std::size_t from_end) {
  return size > from_end ? data[size - 1 - from_end] : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The last bytes steer the stream and the rectangle; an image ignores
  // whatever follows it.
  const std::uint32_t control = Byte(data, size, 0);
  FakeStream stream{};
  stream.data = data;
  stream.size = size;
  stream.most_a_read = (control & 3) == 0 ? 0xFFFFFFFFu : 1 + Byte(data, size, 1) % 64;
  stream.fail_from = (control & 4) ? Byte(data, size, 2) * 16 : ~std::size_t{0};
  stream.overstate_from = (control & 8) ? Byte(data, size, 3) * 16 : ~std::size_t{0};
  const bool faithful = (control & 12) == 0;

  vorn_wic::StreamImage image;
  const vorn_wic::Result result = vorn_wic::ReadImage({&stream, Read}, &image);

  VornExtent extent{};
  const VornResult found = vorn_find_end(data, size, &extent);
  VornPicture header;
  const bool decodable = found == VORN_OK && vorn_read_header(data, size, &header) == VORN_OK &&
                         header.width != 0 && header.height != 0;
  if (faithful) FUZZ_CHECK(vorn_wic::Failed(result) == !decodable);
  if (vorn_wic::Failed(result)) {
    FUZZ_CHECK(image.bytes == nullptr && image.length == 0);
    return 0;
  }
  FUZZ_CHECK(decodable && image.length == extent.end &&
             std::memcmp(image.bytes, data, image.length) == 0);
  FUZZ_CHECK(stream.handed <= std::size_t{image.length} + 65536);
  const std::uint32_t width = image.picture.width, height = image.picture.height;
  if (std::uint64_t{width} * height > kMostPixels) {
    vorn_wic::ReleaseImage(&image);
    return 0;
  }

  unsigned char* indices = nullptr;
  const vorn_wic::Result decoded = vorn_wic::DecodeIndices(image, &indices);
  FUZZ_CHECK(!vorn_wic::Failed(decoded));
  std::vector<std::uint8_t> direct(std::size_t{width} * height);
  VornPicture picture;
  FUZZ_CHECK(vorn_decode(data, size, &picture, direct.data(), width, direct.size()) == VORN_OK);
  FUZZ_CHECK(std::memcmp(indices, direct.data(), direct.size()) == 0);

  // A rectangle inside the picture, at a stride of its width and more, into
  // a buffer of exactly the size it needs.
  const vorn_wic::Rect rect{static_cast<std::int32_t>(Byte(data, size, 4) % width),
                            static_cast<std::int32_t>(Byte(data, size, 5) % height), 0, 0};
  const vorn_wic::Rect sized{
      rect.x, rect.y, static_cast<std::int32_t>(1 + Byte(data, size, 6) % (width - rect.x)),
      static_cast<std::int32_t>(1 + Byte(data, size, 7) % (height - rect.y))};
  const std::uint32_t stride = static_cast<std::uint32_t>(sized.width) + Byte(data, size, 8) % 9;
  const std::size_t needed = std::size_t{stride} * (sized.height - 1) + sized.width;
  auto* buffer = static_cast<unsigned char*>(std::malloc(needed));
  FUZZ_CHECK(buffer != nullptr);
  FUZZ_CHECK(vorn_wic::CopyRect(indices, width, height, &sized, stride,
                                static_cast<std::uint32_t>(needed), buffer) == vorn_wic::kOk);
  for (std::int32_t y = 0; y < sized.height; ++y) {
    FUZZ_CHECK(std::memcmp(buffer + std::size_t(y) * stride,
                           direct.data() + std::size_t(rect.y + y) * width + rect.x,
                           sized.width) == 0);
  }
  // One byte short, or a rectangle a column too wide: refused, nothing written past.
  FUZZ_CHECK(vorn_wic::CopyRect(indices, width, height, &sized, stride,
                                static_cast<std::uint32_t>(needed - 1),
                                buffer) == vorn_wic::kInsufficientBuffer);
  const vorn_wic::Rect wide{sized.x, sized.y, static_cast<std::int32_t>(width - sized.x + 1), 1};
  FUZZ_CHECK(vorn_wic::CopyRect(indices, width, height, &wide, 0xFFFFFFFFu, 0xFFFFFFFFu, buffer) ==
             vorn_wic::kInvalidArgument);
  std::free(buffer);

  std::uint32_t colours[256];
  vorn_wic::PaletteColours(image.picture, colours);
  for (int i = 0; i < 256; ++i) {
    FUZZ_CHECK((colours[i] >> 24) == (i == image.picture.transparent_index ? 0u : 255u));
  }
  vorn_wic::FreeIndices(indices);
  vorn_wic::ReleaseImage(&image);
  return 0;
}
