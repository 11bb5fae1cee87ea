#include "raster/RasterBitmap.h"

#include "util/gmem.h"
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace {

// A plane of a few megabytes (a page at 150 dpi and up) is written whole
// as soon as it is made. Touched 4 KB at a time, its first writes cost a
// fault each, on virtual machines a large part of a page's drawing; such a
// plane starts on a 2 MB boundary and its whole 2 MB blocks are asked for as
// huge pages, where the system grants them on request. gfree() frees it.
unsigned char *allocPlane(int count, int size) {
#ifdef MADV_HUGEPAGE
  constexpr size_t huge = 2u << 20;
  if (count > 0 && size > 0 && count < INT_MAX / size && (size_t)count * (size_t)size >= 2 * huge) {
    const size_t bytes = (size_t)count * (size_t)size;
    void *p = nullptr;
    if (posix_memalign(&p, huge, bytes) == 0) {
      madvise(p, bytes & ~(huge - 1), MADV_HUGEPAGE);
      return static_cast<unsigned char *>(p);
    }
  }
#endif
  return static_cast<unsigned char *>(gmallocn(count, size));
}

} // namespace

const int rasterColorModeNComps[4] = {1, 1, 3, 3};

int RasterBitmap::unpaddedRowSize(int w, RasterColorMode m) {
  if (w <= 0) return -1;
  switch (m) {
  case Mono1: return w / 8 + (w % 8 ? 1 : 0);
  case Mono8: return w;
  case RGB8:
  case BGR8: return w > INT_MAX / 3 ? -1 : 3 * w;
  }
  return -1;
}

RasterBitmap::RasterBitmap(int widthA, int heightA, int rowPad, RasterColorMode modeA, int alphaA, int topDown)
    : width(widthA), height(heightA), rowStep(0), mode(modeA), data(nullptr), alpha(nullptr) {
  if (rowPad < 1) rowPad = 1;
  int rowSize = unpaddedRowSize(width, mode);
  if (rowSize > 0) {
    long long padded = (long long)rowSize + rowPad - 1;
    padded -= padded % rowPad;
    rowSize = padded > INT_MAX ? -1 : (int)padded;
  }
  rowStep = rowSize;
  if (height == 0) return;
  int planeBytes = 0, alphaBytes = 0;
  if (height < 0 || rowSize < 0) {
    error = "Bitmap size is invalid";
  } else if (width > rasterMaxBitmapSide || height > rasterMaxBitmapSide ||
             !checkedAllocSize(rowSize, height, &planeBytes, rasterMaxBitmapBytes) ||
             (alphaA && !checkedAllocSize(width, height, &alphaBytes, rasterMaxBitmapBytes))) {
    error = "Bitmap size is too large";
  }
  if (error) {
    width = height = 0;
    rowStep = 0;
    return;
  }
  data = allocPlane(height, rowSize);
  if (!topDown) {
    data += (ptrdiff_t)(height - 1) * rowSize;
    rowStep = -rowSize;
  }
  if (alphaA) alpha = allocPlane(width, height);
}

RasterBitmap::~RasterBitmap() {
  if (data) {
    if (rowStep < 0) gfree(data + (ptrdiff_t)rowStep * (height - 1));
    else gfree(data);
  }
  gfree(alpha);
}

void RasterBitmap::getPixel(int x, int y, unsigned char *pixel) {
  if (x < 0 || x >= width || y < 0 || y >= height || !data) return;
  unsigned char *p = row(y);
  switch (mode) {
  case Mono1: pixel[0] = (p[x >> 3] & (0x80 >> (x & 7))) ? 0xff : 0x00; break;
  case Mono8: pixel[0] = p[x]; break;
  case RGB8:
    p += 3 * x;
    pixel[0] = p[0];
    pixel[1] = p[1];
    pixel[2] = p[2];
    break;
  case BGR8:
    p += 3 * x;
    pixel[0] = p[2];
    pixel[1] = p[1];
    pixel[2] = p[0];
    break;
  }
}

unsigned char *RasterBitmap::takeData() {
  // Only a top-down plane starts at its allocation; a bottom-up one stays.
  if (rowStep < 0) return nullptr;
  unsigned char *p = data;
  data = nullptr;
  return p;
}
