// The Qt image-format plugin for VORN images, one source for Qt 5 and Qt 6.
#pragma once

#include <QImageIOHandler>
#include <QImageIOPlugin>

class VornImageHandler : public QImageIOHandler {
 public:
  bool canRead() const override;
  bool read(QImage* image) override;
  bool supportsOption(ImageOption option) const override;
  QVariant option(ImageOption option) const override;

  // True when the device's next bytes are the VORN signature; reads nothing.
  static bool canRead(QIODevice* device);
};

class VornImagePlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "vorn.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
  QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override;
};
