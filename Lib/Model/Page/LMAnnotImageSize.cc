#include "Lib/Model/Page/LMAnnotImageSize.h"
#include "Lib/Model/Page/LMZPDFPageInternal.h"

#include <cmath>

#include "platform/graphics/Image.h"

namespace {

// An annotation's image stays near the screen's resolution; one larger
// than this comes from sizes in the file, not from the screen, and is not
// rendered (64 MB at 32 bits a pixel).
constexpr double maxAnnotImagePixels = double(1 << 24);

// A size an image buffer may have.
bool drawable(double w, double h) {
  return w >= 1 && h >= 1 && w <= plat::Image::maxSide && h <= plat::Image::maxSide && w * h <= maxAnnotImagePixels;
}

// (int) of a double that may be out of range: 0 for what int cannot hold,
// which the callers then refuse as no size.
int toInt(double v) {
  if (!std::isfinite(v) || v < 0 || v > 2147483647.0) return 0;
  return static_cast<int>(v);
}

} // namespace

std::optional<LMAnnotImagePlan> LMAnnotImagePlanFor(plat::Rect r, int imageWidth, int imageHeight, double boundsWidth,
                                                    double z, double a) {
  if (!lmzpdf::finitePositive(r.size.width) || !lmzpdf::finitePositive(r.size.height) || !lmzpdf::finitePositive(z) ||
      !lmzpdf::finitePositive(a))
    return std::nullopt;
  const double shape = r.size.width / r.size.height;
  LMAnnotImagePlan plan;
  if (imageWidth > 0 && imageHeight > 0) {
    int n = imageWidth, m = imageHeight;
    const int q = toInt(static_cast<double>(n) / m * 10);
    const int s = toInt(shape * 10);
    if (s - 1 > q || s + 1 < q) {
      if (n > m) {
        m = toInt(n * r.size.height / r.size.width);
      } else {
        n = toInt(m * shape);
      }
    }
    const double limit = boundsWidth * z * z * a;
    if (n > limit) {
      // A limit below one pixel leaves nothing to render, not a zero width
      // to divide by.
      if (!(limit >= 1)) return std::nullopt;
      m = toInt(static_cast<double>(m) * limit / n);
      n = toInt(limit);
    }
    if (n < 1 || m < 1) return std::nullopt;
    if (shape > n / m) {
      n = toInt(shape * m);
      plan.zoom = m / (z * r.size.height) * 100;
    } else {
      plan.zoom = n / (z * r.size.width) * 100;
    }
    plan.width = n;
    plan.height = m;
    plan.trim = false;
  } else {
    const int w = toInt(z * r.size.width), h = toInt(z * r.size.height);
    const double a0 = z * z * a * 65536;
    const double b0 = static_cast<double>(w) * h * a * z;
    const double s = a0 < b0 ? a0 / b0 : a * z;
    plan.width = toInt(std::floor(static_cast<float>(w * s * 1.1)));
    plan.height = toInt(std::floor(static_cast<float>(h * s * 1.1)));
    plan.zoom = s * 90;
    plan.trim = true;
  }
  if (!drawable(plan.width, plan.height) || !lmzpdf::finitePositive(plan.zoom)) return std::nullopt;
  return plan;
}

std::optional<LMRawImageLayout> LMRawImageLayoutFor(int width, int height, int bitsPerPixel, std::uint64_t byteCount) {
  if (width <= 0 || height <= 0 || bitsPerPixel <= 0 || byteCount == 0) return std::nullopt;
  if (!drawable(width, height)) return std::nullopt;
  std::uint64_t bits = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(bitsPerPixel), static_cast<std::uint64_t>(width), &bits) ||
      __builtin_mul_overflow(bits, static_cast<std::uint64_t>(height), &bits))
    return std::nullopt;
  // A stream longer than bitsPerPixel bits a pixel makes c 0: no layout.
  const std::uint64_t c = bits / byteCount;
  if (c != 8) return std::nullopt;
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return std::nullopt;
  LMRawImageLayout layout;
  layout.bitsPerComponent = 8;
  layout.bytesPerPixel = bitsPerPixel / 8;
  layout.bytesPerRow = static_cast<std::uint64_t>(bitsPerPixel) * static_cast<std::uint64_t>(width) / 8;
  // The rows must be there: c is a quotient and may hide a short stream.
  if (layout.bytesPerRow * static_cast<std::uint64_t>(height) > byteCount) return std::nullopt;
  return layout;
}
