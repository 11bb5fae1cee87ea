// The image record passed between the engine, the page models, the views
// and the host: a pixel buffer the engine renders into (8 bits a
// component; 24 bits a pixel RGB for pages, 32 RGBA with premultiplied
// alpha last for annotations; rows top-down and back to back), the bitmap
// made from it, and the display copy views show, with the page
// configuration's black-and-white filter. Also a thumbnail request (the
// largest size, a page-range test) and a box-detection result.
//
// Life: made with a zero buffer, rendered into, createImage, then
// copyImage, which frees the buffer and the bitmap: long-lived images hold
// only their display copy. A size of 0, or one beyond what an image may
// hold, gets no buffer (and "invalid image size" is logged for 0).
//
// Threads: no lock; an image is filled by one thread and then handed over.
// uiImage, imageData and pageBounds are safe against a concurrent setter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class LMImageRecognition;
class LMPageConfig;

class LMImage {
public:
  // initWithWidth:width:bitsPerComponent:bitsPerPixel:
  LMImage(std::uint64_t width, std::uint64_t height, std::uint64_t bitsPerComponent, std::uint64_t bitsPerPixel);
  // initWithImage: wraps a bitmap (32 bits a pixel); no buffer.
  explicit LMImage(plat::ImageRef image);
  LMImage(const LMImage &) = delete;
  LMImage &operator=(const LMImage &) = delete;

  std::uint64_t width() const { return width_; }
  std::uint64_t height() const { return height_; }
  std::uint64_t bitsPerComponent() const { return bitsPerComponent_; }
  std::uint64_t bitsPerPixel() const { return bitsPerPixel_; }
  std::uint64_t bytesPerRow() const;
  std::uint64_t bytesPerPixel() const { return bitsPerPixel_ / 8; }
  std::uint64_t size() const { return height_ * bytesPerRow(); }
  plat::Size imageSize() const { return {static_cast<double>(width_), static_cast<double>(height_)}; }
  // The pixels; null without a buffer.
  std::uint8_t *buffer() { return buff.empty() ? nullptr : buff.data(); }

  // The bitmap from the buffer (nothing when there is one).
  void createImage();
  // A fully transparent 32-bit image in place of the buffer.
  void createBlankImage();
  // Frees the bitmap and the buffer.
  void clearBuffer();
  // Every alpha byte of the buffer is 0 (NO without a buffer, and NO for an
  // image without alpha: 24 bits a pixel).
  bool isBlank();
  bool blank() const { return blank_; }
  // isInImage:viewSize: whether the point of a view of that size lies on a
  // pixel that is not transparent; NO outside the view or the pixels. Only
  // pixels the image still keeps are read.
  bool isInImageViewSize(plat::Point point, plat::Size viewSize) const;
  // The display copy (made once; the buffer and the bitmap go), black and
  // white when the configuration asks for it.
  plat::ImageRef copyImage();
  // PNG and JPEG (quality 1.0) of the display copy.
  std::optional<std::string> data();
  std::optional<std::string> jpgData();
  // IsImageFile: the file's content type by extension names an image.
  static bool IsImageFile(const std::string &path);

  plat::ImageRef image() const { return image_; }
  void setImage(plat::ImageRef v) { image_ = std::move(v); }
  int pageNo() const { return pageNo_; }
  void setPageNo(int v) { pageNo_ = v; }
  int refNo() const { return refNo_; }
  void setRefNo(int v) { refNo_ = v; }
  plat::Size maxSize() const { return maxSize_; }
  void setMaxSize(plat::Size v) { maxSize_ = v; }
  bool valiedTest() const { return valiedTest_; }
  void setValiedTest(bool v) { valiedTest_ = v; }
  bool needImageTrim() const { return needImageTrim_; }
  void setNeedImageTrim(bool v) { needImageTrim_ = v; }
  std::shared_ptr<LMImageRecognition> recognitionResult() const { return recognitionResult_; }
  void setRecognitionResult(std::shared_ptr<LMImageRecognition> v) { recognitionResult_ = std::move(v); }
  plat::Rect pageBounds() const;
  void setPageBounds(plat::Rect v);
  plat::ImageRef uiImage() const;
  void setUiImage(plat::ImageRef v);
  std::shared_ptr<const std::string> imageData() const;
  void setImageData(std::shared_ptr<const std::string> v);
  std::shared_ptr<LMPageConfig> config() const { return config_.lock(); }
  void setConfig(const std::shared_ptr<LMPageConfig> &v) { config_ = v; }

  // The page range of a thumbnail request (0 and 0: no range). Each
  // request carries its own, so that two panels asking at once do not
  // overwrite each other's.
  void setMinPageNo(int v) { minPageNo_ = v; }
  int getMinPageNo() const { return minPageNo_; }
  void setMaxPageNo(int v) { maxPageNo_ = v; }
  int getMaxPageNo() const { return maxPageNo_; }

private:
  // The black-and-white rendition of a display copy.
  plat::ImageRef blackAndWhite(const plat::ImageRef &copy) const;

  std::vector<std::uint8_t> buff;
  std::uint64_t width_ = 0, height_ = 0;
  std::uint64_t bitsPerComponent_ = 8, bitsPerPixel_ = 32;
  bool blank_ = false;
  bool valiedTest_ = false;
  bool needImageTrim_ = false;
  int pageNo_ = 0;
  int refNo_ = 0;
  plat::ImageRef image_;
  std::shared_ptr<LMImageRecognition> recognitionResult_;
  std::weak_ptr<LMPageConfig> config_;
  plat::Size maxSize_;

  // Guards uiImage, imageData and pageBounds.
  mutable std::mutex shared;
  plat::ImageRef uiImage_;
  std::shared_ptr<const std::string> imageData_;
  plat::Rect pageBounds_;

  std::atomic<int> minPageNo_{0};
  std::atomic<int> maxPageNo_{0};
};
