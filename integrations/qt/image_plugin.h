// The Qt image-format plugin for VORN images, one source for Qt 5 and Qt 6.
#pragma once

#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QSize>

class VornImageHandler : public QImageIOHandler {
 public:
  bool canRead() const override;
  bool read(QImage* image) override;
  bool supportsOption(ImageOption option) const override;
  QVariant option(ImageOption option) const override;
  void setOption(ImageOption option, const QVariant& value) override;

  // True when the device's next bytes are the VORN signature; reads nothing.
  static bool canRead(QIODevice* device);

 private:
  QSize scaled_size_;  // invalid: the picture's own size
};

class VornImagePlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "vorn.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
  QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override;
};
