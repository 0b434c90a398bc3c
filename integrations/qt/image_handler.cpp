// Reads a VORN image from any device, random-access or sequential, into an
// 8-bit indexed QImage whose colour table makes the transparent index
// see-through. The picture is decoded straight into the QImage. From a
// random-access device the image's bytes are read, and the device is left
// just after its last layer record; a sequential device cannot be given
// back what was read, and the last chunk read from it may reach past the
// image.
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QVariant>

#include "integrations/qt/image_plugin.h"
#include "vorn/vorn.h"

namespace {

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
// Qt 6 refuses, by default, to allocate an image over 128 MiB
// (QImageReader::allocationLimit); Qt 5 has no such limit, so the same one
// is kept here.
constexpr qint64 kAllocationLimitBytes = qint64{128} << 20;
#endif

constexpr qint64 kChunkBytes = 1 << 16;
// A QByteArray of Qt 5 holds less than 2 GiB, the decoder's own limit; an
// image longer than this is refused before its bytes could outgrow one.
constexpr qint64 kMostImageBytes = qint64{1} << 30;

// Reads up to count more bytes, waiting for a sequential device that has
// none yet; false at its end.
bool ReadMore(QIODevice* device, QByteArray* bytes, qint64 count) {
  QByteArray chunk = device->read(count);
  if (chunk.isEmpty() && !device->atEnd() && device->waitForReadyRead(30000)) {
    chunk = device->read(count);
  }
  if (chunk.isEmpty()) return false;
  bytes->append(chunk);
  return true;
}

bool AllocateIndexed(QSize size, QImage* image) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  return QImageIOHandler::allocateImage(size, QImage::Format_Indexed8, image);
#else
  // An 8-bit image's rows are padded to 4 bytes, as Qt 6 counts them.
  const qint64 bytes_per_line = (qint64{size.width()} + 3) & ~qint64{3};
  if (size.isEmpty() || bytes_per_line * size.height() > kAllocationLimitBytes) return false;
  *image = QImage(size, QImage::Format_Indexed8);
  return !image->isNull();
#endif
}

}  // namespace

bool VornImageHandler::canRead(QIODevice* device) {
  if (device == nullptr) return false;
  // A pipe may hand over fewer bytes a read than were asked for: peek again
  // while that brings more.
  QByteArray start = device->peek(5);
  while (start.size() < 5) {
    const QByteArray more = device->peek(5);
    if (more.size() <= start.size()) break;
    start = more;
  }
  return start == QByteArray("VORN\0", 5);
}

bool VornImageHandler::canRead() const {
  if (!canRead(device())) return false;
  setFormat("vrn");
  return true;
}

bool VornImageHandler::read(QImage* image) {
  QIODevice* source = device();
  if (source == nullptr) return false;
  const qint64 start = source->pos();
  QByteArray bytes;
  VornPicture picture;
  QImage result;
  VornExtent extent{};
  for (;;) {
    const VornResult found = vorn_find_end(bytes.constData(), size_t(bytes.size()), &extent);
    if (found == VORN_OK) break;
    if (found != VORN_TRUNCATED) return false;
    if (result.isNull() && bytes.size() >= VORN_HEADER_BYTES) {
      // The size is known: a picture too large is refused before the rest
      // of its bytes are read.
      if (vorn_read_header(bytes.constData(), size_t(bytes.size()), &picture) != VORN_OK ||
          !AllocateIndexed(QSize(int(picture.width), int(picture.height)), &result)) {
        return false;
      }
    }
    if (qint64{bytes.size()} >= kMostImageBytes) return false;
    const qint64 wanted = bytes.size() < VORN_HEADER_BYTES
                              ? VORN_HEADER_BYTES - bytes.size()
                              : qMin(kChunkBytes, kMostImageBytes - bytes.size());
    if (!ReadMore(source, &bytes, wanted)) return false;
  }
  // The image was allocated on the way: no image ends within its header.
  const VornResult decoded =
      vorn_decode(bytes.constData(), extent.end, &picture, result.bits(),
                  size_t(result.bytesPerLine()), size_t(result.sizeInBytes()));
  if (decoded != VORN_OK) return false;
  // The colour table is the palette expanded: index i becomes entry i.
  uint8_t identity[256];
  uint8_t rgba[256][4];
  for (int i = 0; i < 256; ++i) identity[i] = uint8_t(i);
  vorn_expand_rgba(&picture, identity, 256, &rgba[0][0]);
  QVector<QRgb> colours(256);
  for (int i = 0; i < 256; ++i) colours[i] = qRgba(rgba[i][0], rgba[i][1], rgba[i][2], rgba[i][3]);
  result.setColorTable(colours);
  *image = result;
  // Whatever follows the image is left for the next reader.
  if (!source->isSequential()) source->seek(start + extent.end);
  return true;
}

bool VornImageHandler::supportsOption(ImageOption option) const {
  return option == Size || option == ImageFormat;
}

QVariant VornImageHandler::option(ImageOption option) const {
  if (option == ImageFormat) return QImage::Format_Indexed8;
  if (option != Size || device() == nullptr) return {};
  const QByteArray header = device()->peek(VORN_HEADER_BYTES);
  VornPicture picture;
  if (vorn_read_header(header.constData(), header.size(), &picture) != VORN_OK) return {};
  return QSize(int(picture.width), int(picture.height));
}
