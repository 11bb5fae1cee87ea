/*
 * Holds one picture as raw pixels, as a bitmap or as a display copy, and moves it from one form to
 * the next. createImage makes the bitmap from a filled buffer; copyImage turns the bitmap, or
 * encoded data, into the cached display copy and, when it starts from the bitmap, frees bitmap and
 * buffer. The PNG and JPEG exports go through copyImage and have the same effect. isBlank reads
 * the buffer, so it has to run before that. The mutex guards the display copy, the encoded data
 * and the page bounds, but not the buffer or the bitmap.
 */
#include "Lib/Model/Image/LMImage.h"

#include <cmath>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "Porter/Shimkit/UIColor.h"
#include "Porter/Shimkit/UIGraphics.h"
#include "Porter/Shimkit/UIImage.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/graphics/Screen.h"

namespace {

// Whether a buffer of that size may be made: its bitmap must be possible
// too, and the byte count must not overflow.
bool lmImageSizeUsable(std::uint64_t width, std::uint64_t height, std::uint64_t bitsPerComponent,
                       std::uint64_t bitsPerPixel) {
  if (width == 0 || height == 0 || bitsPerComponent == 0 || bitsPerPixel == 0 || bitsPerPixel > 64) return false;
  // Both sides are bounded before they are multiplied, so a huge width or height cannot wrap the
  // product into the allowed range.
  if (width > static_cast<std::uint64_t>(plat::Image::maxSide) ||
      height > static_cast<std::uint64_t>(plat::Image::maxSide))
    return false;
  return width * height <= plat::Image::maxPixels;
}

} // namespace

LMImage::LMImage(std::uint64_t width, std::uint64_t height, std::uint64_t bitsPerComponent, std::uint64_t bitsPerPixel)
    : width_(width), height_(height), bitsPerComponent_(bitsPerComponent), bitsPerPixel_(bitsPerPixel) {
  // A refused size leaves the buffer empty while width and height stay as given, so code that
  // reads pixels must test the buffer and not the size.
  if (lmImageSizeUsable(width, height, bitsPerComponent, bitsPerPixel)) buff.assign(size(), 0);
}

LMImage::LMImage(plat::ImageRef image) : image_(std::move(image)) {
  if (image_) {
    width_ = static_cast<std::uint64_t>(image_->pixelWidth());
    height_ = static_cast<std::uint64_t>(image_->pixelHeight());
  }
}

// Rows have no padding: at 8 bits per component, 100 pixels of 32 bits take 32 * 100 / 8 = 400
// bytes, and of 24 bits 300. The test keeps a zero component size from dividing.
std::uint64_t LMImage::bytesPerRow() const {
  return bitsPerComponent_ ? bitsPerPixel_ * width_ / bitsPerComponent_ : 0;
}

void LMImage::createImage() {
  // An existing bitmap is kept, so the buffer has to be filled before the first call.
  if (image_) return;
  if (width_ == 0 || height_ == 0) {
    plat::log::warning("invalid image size");
    return;
  }
  // Other depths, and a size refused by the constructor, leave the picture without a bitmap.
  if (buff.empty() || bitsPerComponent_ != 8 || (bitsPerPixel_ != 24 && bitsPerPixel_ != 32)) return;
  image_ = plat::Image::fromPixels(static_cast<int>(width_), static_cast<int>(height_),
                                   bitsPerPixel_ == 32 ? plat::PixelLayout::RgbaPremultiplied : plat::PixelLayout::Rgb,
                                   buff.data(), static_cast<std::size_t>(bytesPerRow()), 1);
}

void LMImage::createBlankImage() {
  if (image_ || bitsPerPixel_ == 32) return;
  if (width_ == 0 || height_ == 0) plat::log::warning("invalid image size");
  // Set before the size test and createImage, which both read the depth. The zeroed buffer then
  // means fully transparent pixels, which isBlank reports as blank.
  bitsPerPixel_ = 32;
  buff.clear();
  if (lmImageSizeUsable(width_, height_, bitsPerComponent_, bitsPerPixel_)) buff.assign(size(), 0);
  createImage();
}

void LMImage::clearBuffer() {
  image_.reset();
  // Swapping with an empty vector gives the memory back; clear() alone would keep the capacity.
  // The display copy is not touched.
  std::vector<std::uint8_t>().swap(buff);
}

bool LMImage::isBlank() {
  // Only an alpha channel says blank: the bytes of an RGB image are colour,
  // and a dark one must not vanish.
  if (buff.empty() || bitsPerPixel_ != 32 || bitsPerComponent_ != 8) return false;
  // Alpha is the fourth byte of each pixel, at 3, 7, 11 and so on; one that is not zero settles
  // the answer.
  for (std::size_t i = 3; i < buff.size(); i += 4) {
    if (buff[i] != 0) return false;
  }
  blank_ = true;
  return true;
}

bool LMImage::isInImageViewSize(plat::Point p, plat::Size view) const {
  // Written as a negated range so that a NaN coordinate is refused too.
  if (!(p.x >= 0 && p.x <= view.width && p.y >= 0 && p.y <= view.height)) return false;
  if (view.width <= 0 || view.height <= 0) return false;
  // One factor, the mean of both axes, maps view to pixels: an image of 200 by 100 in a view of
  // 100 by 50 gives 2, so the point (10, 5) is pixel (20, 10).
  const double h = (static_cast<double>(width_) / view.width + static_cast<double>(height_) / view.height) / 2;
  const double fx = std::floor(p.x * h), fy = std::floor(p.y * h);
  // A point on the right or bottom edge can land one past the last pixel, as x = 100 gives 200
  // there, and is refused.
  if (!(fx >= 0 && fy >= 0) || fx >= static_cast<double>(width_) || fy >= static_cast<double>(height_)) return false;
  const auto x = static_cast<std::uint64_t>(fx), y = static_cast<std::uint64_t>(fy);
  // Without alpha every pixel inside the picture counts as hit.
  if (bitsPerPixel_ != 32) return true;
  if (!buff.empty()) {
    // For pixel (20, 10) of a 32 bit image 200 wide, the alpha byte is at 10 * 800 + 20 * 4 + 3 =
    // 8083.
    const std::uint64_t at = y * bytesPerRow() + x * 32 / bitsPerComponent_ + 3;
    return at < buff.size() && buff[at] != 0;
  }
  // Freed by copyImage: the bitmap, else a display copy of the same pixels.
  plat::ImageRef pixels = image_ ? image_ : uiImage();
  // A copy trimmed of its border has another size, and its pixels would not line up with these
  // coordinates.
  if (!pixels || static_cast<std::uint64_t>(pixels->pixelWidth()) != width_ ||
      static_cast<std::uint64_t>(pixels->pixelHeight()) != height_)
    return false;
  return (pixels->pixel(static_cast<int>(x), static_cast<int>(y)) >> 24) != 0;
}

plat::ImageRef LMImage::copyImage() {
  // Encoded data is decoded on the first call and then dropped; the result replaces any earlier
  // display copy.
  if (std::shared_ptr<const std::string> encoded = imageData()) {
    setUiImage(shimkit::imageWithData(*encoded));
    setImageData(nullptr);
  }
  std::shared_ptr<LMPageConfig> configuration = config();
  const bool bw = configuration && configuration->blackAndWhite();
  // The cache keeps the colours and the black and white version is drawn anew on each call, so a
  // changed setting shows without a reload.
  if (plat::ImageRef copy = uiImage()) return bw ? blackAndWhite(copy) : copy;
  if (!image_) return nullptr;
  plat::ImageRef copy = needImageTrim_ ? image_->trimmedOfTransparentBorder() : image_;
  // The display copy takes the screen's scale directly.
  copy = copy->withScale(plat::Screen::main().backingScale());
  setUiImage(copy);
  // Only after the display copy is stored, since later calls have nothing else to answer from.
  clearBuffer();
  return bw ? blackAndWhite(copy) : copy;
}

plat::ImageRef LMImage::blackAndWhite(const plat::ImageRef &copy) const {
  std::shared_ptr<LMPageConfig> configuration = config();
  const double darkness = configuration ? configuration->darkness() : 0;
  const plat::Size size = copy->size();
  // The same size and scale keep the pixel count of the copy. The matching end call runs even when
  // there is no context, and the answer is then null.
  UIGraphicsBeginImageContextWithOptions(size, false, copy->scale());
  plat::GraphicsContext *context = UIGraphicsGetCurrentContext();
  plat::ImageRef out;
  if (context) {
    const plat::Rect all{0, 0, size.width, size.height};
    context->drawImage(*copy, all);
    // Hue of black keeps the luminance and drops the colour; then the
    // darkening fill.
    context->setBlendMode(plat::BlendMode::Hue);
    context->setFillColor(UIColor::black());
    context->fillRect(all);
    context->setBlendMode(plat::BlendMode::Multiply);
    // Darkness is the opacity of a black fill: 0 changes nothing, 1 turns the picture black.
    context->setFillColor(UIColor::gray(0, darkness));
    context->fillRect(all);
    out = UIGraphicsGetImageFromCurrentImageContext();
  }
  UIGraphicsEndImageContext();
  return out;
}

std::optional<std::string> LMImage::data() {
  plat::ImageRef copy = copyImage();
  return copy ? UIImagePNGRepresentation(copy) : std::nullopt;
}

std::optional<std::string> LMImage::jpgData() {
  plat::ImageRef copy = copyImage();
  return copy ? UIImageJPEGRepresentation(copy, 1.0) : std::nullopt;
}

bool LMImage::IsImageFile(const std::string &path) {
  // Judged by the extension alone, in any case; the search for tif accepts tiff as well.
  const std::string ext = lm::toLowerCase(plat::Paths::extension(path));
  return ext == "jpg" || ext == "jpeg" || ext.find("tif") != std::string::npos || ext == "gif" || ext == "png" ||
         ext == "apng";
}

plat::Rect LMImage::pageBounds() const {
  std::lock_guard<std::mutex> hold(shared);
  return pageBounds_;
}

void LMImage::setPageBounds(plat::Rect v) {
  std::lock_guard<std::mutex> hold(shared);
  pageBounds_ = v;
}

plat::ImageRef LMImage::uiImage() const {
  std::lock_guard<std::mutex> hold(shared);
  // Answers its own reference, so the caller's image outlives a replacement made after the lock is
  // released.
  return uiImage_;
}

void LMImage::setUiImage(plat::ImageRef v) {
  std::lock_guard<std::mutex> hold(shared);
  uiImage_ = std::move(v);
}

std::shared_ptr<const std::string> LMImage::imageData() const {
  std::lock_guard<std::mutex> hold(shared);
  return imageData_;
}

void LMImage::setImageData(std::shared_ptr<const std::string> v) {
  std::lock_guard<std::mutex> hold(shared);
  imageData_ = std::move(v);
}
