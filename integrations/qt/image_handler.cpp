// Reads a VORN image from any device, random-access or sequential, into an
// 8-bit indexed QImage whose colour table makes the transparent index
// see-through. The picture is decoded straight into the QImage. From a
// random-access device the image's bytes are read, and the device is left
// just after its last layer record; a sequential device cannot be given
// back what was read, and the last chunk read from it may reach past the
// image.
#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QSize>
#include <QVariant>
#include <cstdlib>

#include "integrations/gdk-pixbuf/box_scale.h"
#include "integrations/qt/image_plugin.h"
#include "vorn/vorn.h"

// Why a picture was not read, for whoever turns the category on
// (QT_LOGGING_RULES="vorn.imageformat.debug=true"); warnings show anyway.
Q_LOGGING_CATEGORY(VornLog, "vorn.imageformat")

namespace {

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

// The image the reader hands over, of the given format. Qt 6 holds it to
// QImageReader::allocationLimit (128 MiB by default); Qt 5 has no such
// limit, and takes what the memory allows.
bool AllocateImage(QSize size, QImage::Format format, QImage* image) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  if (!QImageIOHandler::allocateImage(size, format, image)) {
    qCWarning(VornLog, "a %d x %d picture is over QImageReader's allocation limit of %d MiB",
              size.width(), size.height(), QImageReader::allocationLimit());
    return false;
  }
  return true;
#else
  *image = QImage(size, format);
  if (image->isNull()) {
    qCWarning(VornLog, "not enough memory for a %d x %d picture", size.width(), size.height());
    return false;
  }
  return true;
#endif
}

// Tells why a picture was not read, and says it was not.
bool Refuse(VornResult result) {
  qCWarning(VornLog, "%s", vorn_result_text(result));
  return false;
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
  VornExtent extent{};
  bool sized = false;
  QSize full, asked;
  QImage result;
  for (;;) {
    const VornResult found = vorn_find_end(bytes.constData(), size_t(bytes.size()), &extent);
    if (found == VORN_OK) break;
    if (found != VORN_TRUNCATED) return Refuse(found);
    if (!sized && bytes.size() >= VORN_HEADER_BYTES) {
      // The size is known: a picture that cannot be read is refused before
      // the rest of its bytes are read.
      const VornResult header = vorn_read_header(bytes.constData(), size_t(bytes.size()), &picture);
      if (header != VORN_OK) return Refuse(header);
      if (picture.width == 0 || picture.height == 0 || picture.width > 0x7FFFFFFFu / 4 ||
          picture.height > 0x7FFFFFFFu) {
        qCWarning(VornLog, "a %u x %u picture is not one a QImage can hold", picture.width,
                  picture.height);
        return false;
      }
      // The image is allocated now: one that cannot be had is refused
      // before the rest of the bytes are read.
      full = QSize(int(picture.width), int(picture.height));
      asked = scaled_size_.isValid() && !scaled_size_.isEmpty() ? scaled_size_ : full;
      if (!AllocateImage(asked, asked == full ? QImage::Format_Indexed8 : QImage::Format_RGBA8888,
                         &result)) {
        return false;
      }
      sized = true;
    }
    if (qint64{bytes.size()} >= kMostImageBytes) {
      qCWarning(VornLog, "the image is longer than the %lld MiB this plugin reads",
                kMostImageBytes >> 20);
      return false;
    }
    const qint64 wanted = bytes.size() < VORN_HEADER_BYTES
                              ? VORN_HEADER_BYTES - bytes.size()
                              : qMin(kChunkBytes, kMostImageBytes - bytes.size());
    if (!ReadMore(source, &bytes, wanted)) {
      qCWarning(VornLog, "%s (the device had %lld bytes)", vorn_result_text(VORN_TRUNCATED),
                qint64(bytes.size()));
      return false;
    }
  }
  // No image ends within its header: the image was allocated on the way.
  if (asked == full) {
    // Full size: decoded straight into the image's rows.
    const VornResult decoded =
        vorn_decode(bytes.constData(), extent.end, &picture, result.bits(),
                    size_t(result.bytesPerLine()), size_t(result.sizeInBytes()));
    if (decoded != VORN_OK) return Refuse(decoded);
    // The colour table is the palette expanded: index i becomes entry i.
    uint8_t identity[256];
    uint8_t rgba[256][4];
    for (int i = 0; i < 256; ++i) identity[i] = uint8_t(i);
    vorn_expand_rgba(&picture, identity, 256, &rgba[0][0]);
    QVector<QRgb> colours(256);
    for (int i = 0; i < 256; ++i) {
      colours[i] = qRgba(rgba[i][0], rgba[i][1], rgba[i][2], rgba[i][3]);
    }
    result.setColorTable(colours);
  } else {
    // Another size (a thumbnail): the picture is decoded into indices of
    // its own, and each pixel of the image averages those it covers, in
    // RGBA; only the image of the size asked for is the host's.
    const size_t count = size_t(picture.width) * picture.height;
    auto* indices = static_cast<uint8_t*>(std::malloc(count));
    if (indices == nullptr) return Refuse(VORN_OUT_OF_MEMORY);
    VornResult decoded =
        vorn_decode(bytes.constData(), extent.end, &picture, indices, picture.width, count);
    bytes = QByteArray();
    if (decoded == VORN_OK && !ScaleToRgba(picture, indices, result.bits(), asked.width(),
                                           asked.height(), int(result.bytesPerLine()))) {
      decoded = VORN_OUT_OF_MEMORY;
    }
    std::free(indices);
    if (decoded != VORN_OK) return Refuse(decoded);
  }
  *image = result;
  // Whatever follows the image is left for the next reader.
  if (!source->isSequential()) source->seek(start + extent.end);
  return true;
}

bool VornImageHandler::supportsOption(ImageOption option) const {
  return option == Size || option == ImageFormat || option == ScaledSize;
}

void VornImageHandler::setOption(ImageOption option, const QVariant& value) {
  if (option == ScaledSize) scaled_size_ = value.toSize();
}

QVariant VornImageHandler::option(ImageOption option) const {
  if (option == ImageFormat) {
    return scaled_size_.isValid() ? QImage::Format_RGBA8888 : QImage::Format_Indexed8;
  }
  if (option == ScaledSize) return scaled_size_;
  if (option != Size || device() == nullptr) return {};
  const QByteArray header = device()->peek(VORN_HEADER_BYTES);
  VornPicture picture;
  if (vorn_read_header(header.constData(), header.size(), &picture) != VORN_OK) return {};
  return QSize(int(picture.width), int(picture.height));
}
