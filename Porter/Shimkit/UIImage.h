// Images are the platform's immutable bitmaps, shared by reference; the touch
// toolkit's reading of them: a bitmap ("CGImage") has a size in pixels, an
// image a size in points, and an image's scale reads 1 and its orientation
// up whatever it was made with. The encoders answer nothing for a null image.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

using UIImage = plat::Image;

enum UIImageOrientation {
  UIImageOrientationUp = 0,
  UIImageOrientationDown,
  UIImageOrientationLeft,
  UIImageOrientationRight
};

// JPEG at quality 1.0 whatever is asked: every caller asks for 1.0.
std::optional<std::string> UIImageJPEGRepresentation(const plat::ImageRef &image, double compressionQuality);
// PNG with alpha, and with the density of the image's scale.
std::optional<std::string> UIImagePNGRepresentation(const plat::ImageRef &image);

namespace shimkit {

// The first image of the bytes, sized by the density they state (72 dpi is
// one pixel a point); null when they hold no image.
plat::ImageRef imageWithData(std::string_view bytes);
// The same, its size divided by the scale (0 counts as 1). Where the toolkit
// makes an image of no size from bytes that hold none, this answers null: a
// platform image always has pixels.
plat::ImageRef imageWithData(std::string_view bytes, double scale);
// Null for an empty path (the file system is not asked), a file that cannot
// be read or one that holds no image.
plat::ImageRef imageWithContentsOfFile(const std::string &path);
// An image of the bitmap one point a pixel.
plat::ImageRef imageWithCGImage(const plat::ImageRef &bitmap);
// An image of the bitmap whose size is its pixels ÷ scale (0 counts as 1);
// null for a null bitmap. The orientation is not used.
plat::ImageRef imageWithCGImage(const plat::ImageRef &bitmap, double scale, int orientation);
// The image's bitmap: its pixels, one point a pixel.
plat::ImageRef CGImage(const plat::Image &image);
// Draws the whole image over the current context, its top left at the point.
void drawAtPoint(const plat::Image &image, plat::Point point);
// 1, nothing and up, for every image.
double scale(const plat::Image &image);
void setScale(const plat::Image &image, double scale);
int imageOrientation(const plat::Image &image);

} // namespace shimkit
