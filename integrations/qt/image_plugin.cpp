/*
 * Qt's entry points. capabilities answers CanRead for the "vrn" format; when no format is given,
 * it answers CanRead for a readable device that starts with the signature. create gives each
 * device its own new VornImageHandler.
 */
#include "integrations/qt/image_plugin.h"

QImageIOPlugin::Capabilities VornImagePlugin::capabilities(QIODevice* device,
                                                           const QByteArray& format) const {
  if (format == "vrn") return CanRead;
  if (!format.isEmpty()) return {};
  if (device != nullptr && device->isReadable() && VornImageHandler::canRead(device)) {
    return CanRead;
  }
  return {};
}

QImageIOHandler* VornImagePlugin::create(QIODevice* device, const QByteArray& format) const {
  auto* handler = new VornImageHandler;
  handler->setDevice(device);
  handler->setFormat(format);
  return handler;
}
