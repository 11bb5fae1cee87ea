/*
 * Turns bytes, files and bitmaps into shared images, and encodes images back to JPEG or PNG. The
 * byte loaders and the file loader end in one decoding helper: empty bytes give null silently,
 * while bytes that do not decode also log a warning naming the caller. Images are immutable, so a
 * different scale comes from withScale as a result of its own and the argument stays as it was.
 */
#include "Porter/Shimkit/UIImage.h"

#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageSource.h"

namespace {

plat::ImageRef decode(std::string_view bytes, const char *what) {
  if (bytes.empty()) return nullptr;
  std::string error;
  plat::ImageRef image = plat::Image::decode(bytes, 0, &error);
  if (!image) plat::log::warning(std::string(what) + ": no image: " + error);
  return image;
}

} // namespace

std::optional<std::string> UIImageJPEGRepresentation(const plat::ImageRef &image, double) {
  if (!image) return std::nullopt;
  return image->jpegData(1.0);
}

std::optional<std::string> UIImagePNGRepresentation(const plat::ImageRef &image) {
  if (!image) return std::nullopt;
  return image->pngData();
}

namespace shimkit {

plat::ImageRef imageWithData(std::string_view bytes) { return decode(bytes, "imageWithData"); }

plat::ImageRef imageWithData(std::string_view bytes, double scale) {
  plat::ImageRef image = decode(bytes, "imageWithData");
  if (!image) return nullptr;
  if (scale == 0) scale = 1;
  // Multiplies, so the density found in the bytes still counts: an image decoded at scale 2 and
  // asked for at 2 ends at 4, and 400 pixels measure 100 points.
  return image->withScale(image->scale() * scale);
}

plat::ImageRef imageWithContentsOfFile(const std::string &path) {
  if (path.empty()) return nullptr;
  std::string error;
  bool truncated = false;
  std::optional<std::string> bytes =
      plat::FileManager::read(path, plat::ImageSource::Limits().maxBytes, &error, &truncated);
  if (!bytes) return nullptr;
  // The read is capped at the image byte limit, so a flagged file is only partly in memory and is
  // refused before decoding.
  if (truncated) {
    plat::log::warning("imageWithContentsOfFile: " + path + " is too large for an image");
    return nullptr;
  }
  return decode(*bytes, "imageWithContentsOfFile");
}

plat::ImageRef imageWithCGImage(const plat::ImageRef &bitmap) {
  return imageWithCGImage(bitmap, 1, UIImageOrientationUp);
}

plat::ImageRef imageWithCGImage(const plat::ImageRef &bitmap, double scale, int) {
  if (!bitmap) return nullptr;
  // Replaces the bitmap's scale instead of multiplying it as imageWithData does: a bitmap at 2
  // asked for at 1 ends at 1.
  return bitmap->withScale(scale == 0 ? 1 : scale);
}

plat::ImageRef CGImage(const plat::Image &image) { return image.withScale(1); }

void drawAtPoint(const plat::Image &image, plat::Point point) {
  plat::GraphicsContext *context = plat::GraphicsContext::current();
  if (!context) return;
  plat::Size size = image.size();
  // Saving the state first lets the caller's blend mode return after the draw.
  context->saveGState();
  context->setBlendMode(plat::BlendMode::Normal);
  context->drawImage(image, {point.x, point.y, size.width, size.height});
  context->restoreGState();
}

double scale(const plat::Image &) { return 1.0; }

void setScale(const plat::Image &, double) {}

int imageOrientation(const plat::Image &) { return UIImageOrientationUp; }

} // namespace shimkit
