// The Qt plugin's scaled reads, as KDE's thumbnailer asks for them: the
// picture averaged down to the size asked for, see-through where it is, and
// a picture far over the allocation limit made into a small thumbnail.
#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "tests/desktop/plugin_pictures.h"

namespace vorn_desktop_test {
namespace {

QImage ReadScaled(const Bytes& bytes, QSize size) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "vrn");
  EXPECT_TRUE(reader.supportsOption(QImageIOHandler::ScaledSize));
  reader.setScaledSize(size);
  return reader.read();
}

TEST(QtScaled, EachPixelAveragesWhatItCoversAndSeeThroughStaysSo) {
  // 8 x 8 of 2 x 2 blocks, block (x, y) of index 1 + x + 4y; block (1, 1)
  // transparent, block (2, 2) transparent in its top row only.
  std::vector<std::uint8_t> layer(64);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int bx = x / 2, by = y / 2;
      const bool clear = (bx == 1 && by == 1) || (bx == 2 && by == 2 && y % 2 == 0);
      layer[std::size_t(y * 8 + x)] = std::uint8_t(clear ? 0 : 1 + bx + 4 * by);
    }
  }
  const Bytes bytes = MakeColourImage(8, 8, 0, {layer});
  const ExpectedPicture full = DecodeStepByStep(bytes);
  const QImage image = ReadScaled(bytes, QSize(4, 4));
  ASSERT_FALSE(image.isNull());
  ASSERT_EQ(image.size(), QSize(4, 4));
  ASSERT_EQ(image.format(), QImage::Format_RGBA8888);
  for (int by = 0; by < 4; ++by) {
    for (int bx = 0; bx < 4; ++bx) {
      auto want = full.Rgba(std::uint32_t(2 * bx), std::uint32_t(2 * by + 1));
      if (bx == 1 && by == 1) want[3] = 0;
      if (bx == 2 && by == 2) want[3] = 128;  // half of it opaque
      const uchar* got = image.constScanLine(by) + 4 * bx;
      EXPECT_TRUE(std::equal(want.begin(), want.end(), got)) << bx << ", " << by;
    }
  }
  // The picture's own size is the indexed image, scaled or not.
  const QImage same = ReadScaled(bytes, QSize(8, 8));
  EXPECT_EQ(same.format(), QImage::Format_Indexed8);
}

TEST(QtScaled, AThumbnailOfAPictureOverTheAllocationLimit) {
  // 16000 x 16000: 244 MiB of indices, over Qt 6's 128 MiB at full size,
  // and a 256 x 256 thumbnail of it: left half index 3, right half 9.
  const std::uint32_t side = 16000;
  vorn::StoredLayer layer;
  for (std::uint32_t y = 0; y < side; ++y) {
    layer.runs.push_back(vorn::Run{0, side / 2, 3});
    layer.runs.push_back(vorn::Run{0, side / 2, 9});
  }
  vorn::StoredImage stored;
  stored.width = stored.height = std::int32_t(side);
  stored.transparent = 0;
  stored.palette = vorn::GreyPalette();
  stored.layers = {layer};
  const QImage thumbnail = ReadScaled(vorn::Serialize(stored), QSize(256, 256));
  ASSERT_FALSE(thumbnail.isNull());
  ASSERT_EQ(thumbnail.size(), QSize(256, 256));
  EXPECT_EQ(thumbnail.pixel(10, 100), qRgba(3, 3, 3, 255));
  EXPECT_EQ(thumbnail.pixel(250, 100), qRgba(9, 9, 9, 255));
}

}  // namespace
}  // namespace vorn_desktop_test
