// The Qt image plugin as KDE's programs use it: QImageReader with the
// built plugin's folder as the only plugin path, on a random-access and on
// a sequential device. Built once for Qt 5 and once for Qt 6.
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

#include "tests/desktop/plugin_pictures.h"

namespace vorn_desktop_test {
namespace {

QByteArray ToQt(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// A pipe-like device: no seeking, and it hands out what it holds in small,
// uneven pieces.
class TrickleDevice : public QIODevice {
 public:
  TrickleDevice(const QByteArray& bytes, unsigned seed) : bytes_(bytes), engine_(seed) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return bytes_.size() - at_ + QIODevice::bytesAvailable();
  }

 protected:
  qint64 readData(char* data, qint64 most) override {
    if (at_ >= bytes_.size()) return -1;
    const qint64 piece = std::min({most, qint64(bytes_.size()) - at_, qint64(1 + engine_() % 700)});
    memcpy(data, bytes_.constData() + at_, size_t(piece));
    at_ += piece;
    return piece;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray bytes_;
  qint64 at_ = 0;
  std::mt19937 engine_;
};

// A pipe that is empty each time a chunk has been taken, until the reader
// waits for more: as a pipe or socket whose writer is slower than its
// reader.
class SlowDevice : public QIODevice {
 public:
  explicit SlowDevice(const QByteArray& bytes) : bytes_(bytes) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return (ready_ ? bytes_.size() - at_ : 0) + QIODevice::bytesAvailable();
  }
  bool atEnd() const override { return at_ >= bytes_.size(); }
  bool waitForReadyRead(int) override {
    ++waits_;
    ready_ = at_ < bytes_.size();
    return ready_;
  }
  int waits() const { return waits_; }

 protected:
  qint64 readData(char* data, qint64 most) override {
    if (at_ >= bytes_.size()) return -1;
    if (!ready_) return 0;
    const qint64 piece = std::min({most, qint64(bytes_.size()) - at_, qint64(5000)});
    memcpy(data, bytes_.constData() + at_, size_t(piece));
    at_ += piece;
    ready_ = false;
    return piece;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray bytes_;
  qint64 at_ = 0;
  bool ready_ = false;
  int waits_ = 0;
};

// The plugin that answered is the one this build made, and no other copy
// of it is in the process.
void ExpectTheBuiltPluginAnswered() {
  std::ifstream maps("/proc/self/maps");
  bool built = false;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("libqvorn") == std::string::npos) continue;
    const std::string path = line.substr(line.find('/'));
    EXPECT_EQ(path, VORN_QT_PLUGIN) << "another plugin answered";
    built = built || path == VORN_QT_PLUGIN;
  }
  EXPECT_TRUE(built) << VORN_QT_PLUGIN << " was not loaded";
}

void ExpectPicture(const ExpectedPicture& expected, const QImage& image) {
  ASSERT_FALSE(image.isNull());
  ASSERT_EQ(image.format(), QImage::Format_Indexed8);
  ASSERT_EQ(image.width(), int(expected.width));
  ASSERT_EQ(image.height(), int(expected.height));
  const QVector<QRgb> colours = image.colorTable();
  ASSERT_EQ(colours.size(), 256);
  for (int i = 0; i < 256; ++i) {
    const auto& c = expected.palette[i];
    const int alpha = i == expected.transparent ? 0 : 255;
    ASSERT_EQ(colours[i], qRgba(c[0], c[1], c[2], alpha)) << "colour " << i;
  }
  for (std::uint32_t y = 0; y < expected.height; ++y) {
    const uchar* row = image.constScanLine(int(y));
    ASSERT_TRUE(std::equal(expected.rows[y].begin(), expected.rows[y].end(), row)) << "row " << y;
  }
}

TEST(QtPlugin, ReadsVrnAndImageXVorn) {
  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("vrn"));
  EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-vorn"));
}

TEST(QtPlugin, EveryTableRowFromABufferAndFromASequentialDevice) {
  unsigned seed = 1;
  for (const TableRow& row : ExpectedRows()) {
    SCOPED_TRACE(row.file);
    const Bytes bytes = ReadSourceFile(row.file);
    const ExpectedPicture expected = DecodeStepByStep(bytes);
    ASSERT_EQ(expected.result, row.result) << "the step-by-step decoder disagrees with the table";
    // A picture that shows is followed by bytes that are not part of it.
    QByteArray data = ToQt(bytes);
    if (expected.Shows()) data += QByteArray("after the image");
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    TrickleDevice trickle(data, seed++);
    for (QIODevice* device :
         {static_cast<QIODevice*>(&buffer), static_cast<QIODevice*>(&trickle)}) {
      QImageReader reader(device);  // the format found from the bytes
      const QByteArray format = reader.format();
      const QImage image = reader.read();
      if (expected.Shows()) {
        EXPECT_EQ(format, "vrn");
        ExpectPicture(expected, image);
      } else {
        EXPECT_TRUE(image.isNull());
      }
    }
  }
  ExpectTheBuiltPluginAnswered();
}

TEST(QtPlugin, OverAMebibyteFromEveryKindOfDevice) {
  const Bytes bytes = MakeLargeNoisyImage();
  ASSERT_GT(bytes.size(), std::size_t{1} << 20);
  const ExpectedPicture expected = DecodeStepByStep(bytes);
  QByteArray data = ToQt(bytes);
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  TrickleDevice trickle(data, 5);
  SlowDevice slow(data);
  for (QIODevice* device : {static_cast<QIODevice*>(&buffer), static_cast<QIODevice*>(&trickle),
                            static_cast<QIODevice*>(&slow)}) {
    QImageReader reader(device, "vrn");
    ExpectPicture(expected, reader.read());
  }
  EXPECT_GT(slow.waits(), 16) << "the slow device was never waited for";
}

TEST(QtPlugin, ASlowPipeThatIsEmptyAtFirstIsWaitedFor) {
  for (const char* file : {"samples/tiny.vrn", "samples/odd-width.vrn"}) {
    SCOPED_TRACE(file);
    const Bytes bytes = ReadSourceFile(file);
    SlowDevice slow(ToQt(bytes));
    QImageReader reader(&slow, "vrn");
    ExpectPicture(DecodeStepByStep(bytes), reader.read());
    EXPECT_GE(slow.waits(), 1);
  }
}

TEST(QtPlugin, ADeviceWithBytesBeforeTheImageIsLeftAfterIt) {
  const Bytes bytes = ReadSourceFile("samples/odd-width.vrn");
  const QByteArray before("bytes of another kind, then the image");
  QByteArray data = before + ToQt(bytes) + QByteArray("after");
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  ASSERT_TRUE(buffer.seek(before.size()));
  QImageReader reader(&buffer, "vrn");
  ExpectPicture(DecodeStepByStep(bytes), reader.read());
  EXPECT_EQ(buffer.pos(), qint64(before.size()) + qint64(bytes.size()));
  EXPECT_EQ(buffer.read(5), QByteArray("after"));
}

TEST(QtPlugin, SizeFromTheHeaderAndTheDeviceLeftAfterTheImage) {
  const Bytes bytes = ReadSourceFile("samples/odd-width.vrn");
  QByteArray data = ToQt(bytes) + QByteArray("after");
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "vrn");
  EXPECT_EQ(reader.size(), QSize(157, 93));
  EXPECT_EQ(buffer.pos(), 0);
  EXPECT_FALSE(reader.read().isNull());
  EXPECT_EQ(buffer.read(5), QByteArray("after"));
}

TEST(QtPlugin, PicturesOverTheAllocationLimitAreRefusedInQt6AndReadInQt5) {
  // 12000 x 12000 indices are over Qt 6's default limit of 128 MiB: Qt 6
  // refuses them from the header, so the rest is never read. Qt 5 has no
  // such limit and reads the picture whole, as far as memory allows.
  const std::uint32_t side = 12000;
  const Bytes bytes = MakeColourImage(std::int32_t(side), std::int32_t(side), 0,
                                      {std::vector<std::uint8_t>(std::size_t{side} * side, 7)});
  QByteArray data = ToQt(bytes);
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "vrn");
  const QImage image = reader.read();
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  EXPECT_TRUE(image.isNull());
  EXPECT_LE(buffer.pos(), 64);
#else
  ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
  EXPECT_EQ(image.size(), QSize(int(side), int(side)));
  EXPECT_EQ(image.pixelIndex(0, 0), 7);
  EXPECT_EQ(image.pixelIndex(int(side) - 1, int(side) - 1), 7);
  EXPECT_EQ(buffer.pos(), qint64(bytes.size()));
#endif
  // A picture no QImage can hold is refused from the header in both.
  Bytes huge = ReadSourceFile("samples/tiny.vrn");
  WriteU32(huge.data() + 10, 0x7FFFFFF0u);
  WriteU32(huge.data() + 14, 1);
  QByteArray huge_data = ToQt(huge);
  QBuffer huge_buffer(&huge_data);
  huge_buffer.open(QIODevice::ReadOnly);
  QImageReader huge_reader(&huge_buffer, "vrn");
  EXPECT_TRUE(huge_reader.read().isNull());
  EXPECT_LE(huge_buffer.pos(), 64);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  // A host's own limit is honoured: none at all, or a lower one.
  Bytes wide = ReadSourceFile("samples/landscape.vrn");  // 320 x 200
  QByteArray wide_data = ToQt(wide);
  QBuffer unlimited_buffer(&wide_data);
  unlimited_buffer.open(QIODevice::ReadOnly);
  QImageReader::setAllocationLimit(0);
  QImageReader unlimited(&unlimited_buffer, "vrn");
  EXPECT_FALSE(unlimited.read().isNull());
  WriteU32(wide.data() + 10, 2000);
  WriteU32(wide.data() + 14, 600);  // 1.2 MB of indices
  wide_data = ToQt(wide);
  QBuffer limited_buffer(&wide_data);
  limited_buffer.open(QIODevice::ReadOnly);
  QImageReader::setAllocationLimit(1);  // MiB
  QImageReader limited(&limited_buffer, "vrn");
  EXPECT_TRUE(limited.read().isNull());
  EXPECT_LE(limited_buffer.pos(), 64);
  QImageReader::setAllocationLimit(128);
#endif
}

}  // namespace
}  // namespace vorn_desktop_test

int main(int argc, char** argv) {
  // Only the built plugin: Qt's own folders, or a caller's QT_PLUGIN_PATH,
  // could hold an installed copy.
  setenv("QT_PLUGIN_PATH", VORN_QT_PLUGIN_DIR, 1);
  QCoreApplication::setLibraryPaths({QStringLiteral(VORN_QT_PLUGIN_DIR)});
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
