// The Qt plugin's reader on any bytes from a sequential device, a pipe that
// hands them over in pieces and may be empty until the reader waits, with
// the reader asking for the picture's own size or for a thumbnail. Besides
// crashes and reads past the input (ASan), it traps silent faults: a
// picture read is of the header's size (or the asked one), at its own size
// exactly the step-by-step decoder's, and an input that decodes is read.
#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "integrations/qt/image_plugin.h"
#include "reference/reference_decoder.h"

namespace {

// Pictures of up to 1 Mi pixels are read, as the plug-in's fuzz target
// decodes blocks of up to 1 MiB.
constexpr std::uint64_t kMostPixels = 1u << 20;

class PipeDevice : public QIODevice {
 public:
  PipeDevice(const QByteArray& bytes, qint64 piece, bool empty_first)
      : bytes_(bytes), piece_(piece), ready_(!empty_first) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return (ready_ ? bytes_.size() - at_ : 0) + QIODevice::bytesAvailable();
  }
  bool atEnd() const override { return at_ >= bytes_.size(); }
  bool waitForReadyRead(int) override {
    ready_ = at_ < bytes_.size();
    return ready_;
  }

 protected:
  qint64 readData(char* data, qint64 most) override {
    if (at_ >= bytes_.size()) return -1;
    if (!ready_) return 0;
    const qint64 n = std::min({most, qint64(bytes_.size()) - at_, piece_});
    std::memcpy(data, bytes_.constData() + at_, size_t(n));
    at_ += n;
    ready_ = (at_ / piece_) % 2 == 0;  // empty after every other piece
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray bytes_;
  qint64 at_ = 0;
  qint64 piece_;
  bool ready_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // How the bytes come and what is asked, from the input's length, so that
  // every seed is an image as it stands.
  const qint64 piece = 1 + qint64(size % 70001);
  const bool empty_first = size % 2 != 0;
  const bool thumbnail = size % 3 == 0;
  if (size >= 21) {
    // Pictures of more pixels than the limit are tried only where the
    // header alone refuses them (Qt 6's allocation limit, 128 MiB, on the
    // picture at its own size; a thumbnail's decode takes what memory
    // allows).
    const std::uint32_t w =
        std::uint32_t(data[10] | data[11] << 8 | data[12] << 16) | std::uint32_t(data[13]) << 24;
    const std::uint32_t h =
        std::uint32_t(data[14] | data[15] << 8 | data[16] << 16) | std::uint32_t(data[17]) << 24;
    const std::uint64_t pixels = std::uint64_t{w} * h;
    if (w < 0x80000000u && h < 0x80000000u && pixels > kMostPixels &&
        (thumbnail || pixels <= (std::uint64_t{1} << 27))) {
      return 0;
    }
  }
  const std::vector<std::uint8_t> image(data, data + size);
  const vorn_reference::Picture expected = vorn_reference::Decode(image);
  std::uint32_t width = 0, height = 0;
  if (expected.result == 0) {
    width = std::uint32_t(expected.info[4] | expected.info[5] << 8 | expected.info[6] << 16) |
            std::uint32_t(expected.info[7]) << 24;
    height = std::uint32_t(expected.info[8] | expected.info[9] << 8 | expected.info[10] << 16) |
             std::uint32_t(expected.info[11]) << 24;
  }
  PipeDevice device(QByteArray(reinterpret_cast<const char*>(data), int(size)), piece, empty_first);
  VornImageHandler handler;
  handler.setDevice(&device);
  const QSize asked(13, 7);
  if (thumbnail) handler.setOption(QImageIOHandler::ScaledSize, asked);
  QImage read;
  const bool ok = handler.read(&read);
  const bool shows = expected.result == 0 && width != 0 && height != 0;
  FUZZ_CHECK(ok == shows);
  if (!ok) return 0;
  if (thumbnail) {
    FUZZ_CHECK(read.size() == asked);
    return 0;
  }
  FUZZ_CHECK(read.width() == int(width) && read.height() == int(height));
  FUZZ_CHECK(read.format() == QImage::Format_Indexed8);
  const std::size_t stride = (std::size_t{width} + 3) & ~std::size_t{3};
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* want = expected.pixels.data() + (height - 1 - y) * stride;
    FUZZ_CHECK(std::memcmp(read.constScanLine(int(y)), want, width) == 0);
  }
  return 0;
}
