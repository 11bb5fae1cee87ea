#include "PngFile.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <png.h>
#include <zlib.h>

namespace zztest {

namespace {

// Guards against pictures too large to hold in a test.
constexpr long long maxPixels = 1LL << 28;

// The libpng calls, kept apart from anything with a destructor because
// libpng reports failures by longjmp. NULL on success, else why it failed.
const char *readPngFile(FILE *f, RgbImage *img, std::vector<unsigned char> *alpha) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return "out of memory";
  }
  png_bytep *volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    delete[] rows;
    return "bad PNG data";
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (w == 0 || h == 0 || (long long)w * h > maxPixels) {
    png_destroy_read_struct(&png, &info, nullptr);
    return "unusable picture size";
  }
  // Transparency is kept apart only when the caller takes it.
  const bool keepAlpha =
      alpha && ((png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS));
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if (!keepAlpha) {
    png_color_16 white = {0, 0xffff, 0xffff, 0xffff, 0xffff};
    png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t channels = keepAlpha ? 4 : 3;
  if (png_get_rowbytes(png, info) != (size_t)w * channels) {
    png_destroy_read_struct(&png, &info, nullptr);
    return keepAlpha ? "not reducible to RGBA" : "not reducible to RGB";
  }
  img->width = (int)w;
  img->height = (int)h;
  std::vector<unsigned char> &pixels = img->rgb;
  pixels.assign((size_t)w * h * channels, 0);
  rows = new png_bytep[h];
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + (size_t)y * w * channels;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  delete[] rows;
  if (alpha) alpha->clear();
  if (keepAlpha) {
    // RGBA split into RGB and the alpha plane, in place.
    const size_t n = (size_t)w * h;
    alpha->resize(n);
    for (size_t i = 0; i < n; ++i) {
      (*alpha)[i] = pixels[i * 4 + 3];
      for (int c = 0; c < 3; ++c) pixels[i * 3 + c] = pixels[i * 4 + c];
    }
    pixels.resize(n * 3);
  }
  return nullptr;
}

const char *writePngFile(FILE *f, int w, int h, const unsigned char *rgb, int rowStep) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "cannot write";
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Rendered pages are mostly flat paper and text: choosing each row between
  // no filter and "up", at level 4, keeps the files about the size that all
  // five filters at level 6 give, in half the time, which a page's PNG would
  // otherwise take as much of as its drawing. zlib's default strategy, not
  // the "filtered" one libpng picks for filtered rows, gives smaller files of
  // such pages in less time (4 % and 13 % over a dozen sample pages).
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_UP);
  png_set_compression_level(png, 4);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, (png_const_bytep)(rgb + (size_t)y * rowStep));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return nullptr;
}

} // namespace

bool readPng(const std::string &path, RgbImage *img, std::string *err) { return readPng(path, img, nullptr, err); }

bool readPng(const std::string &path, RgbImage *img, std::vector<unsigned char> *alpha, std::string *err) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *err = "cannot open " + path;
    return false;
  }
  const char *why = readPngFile(f, img, alpha);
  std::fclose(f);
  if (why) {
    *err = std::string(why) + " in " + path;
    img->width = img->height = 0;
    img->rgb.clear();
    if (alpha) alpha->clear();
    return false;
  }
  return true;
}

FILE *createFileAnew(const std::string &path) {
  struct stat st;
  // A file we may not write stays refused, as fopen refuses it.
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && access(path.c_str(), W_OK) == 0) {
    unlink(path.c_str());
  }
  return std::fopen(path.c_str(), "wb");
}

bool writePng(const std::string &path, int w, int h, const unsigned char *rgb, int rowStep, std::string *err) {
  if (w <= 0 || h <= 0) {
    *err = "empty picture";
    return false;
  }
  FILE *f = createFileAnew(path);
  if (!f) {
    *err = "cannot create " + path;
    return false;
  }
  const char *why = writePngFile(f, w, h, rgb, rowStep);
  if (std::fclose(f) != 0 && !why) why = "cannot write";
  if (why) {
    std::remove(path.c_str());
    *err = std::string(why) + " " + path;
    return false;
  }
  return true;
}

} // namespace zztest
