// TIFF through libtiff, read from memory: every directory is one page
// (frame), read as RGBA with the first row at the top; the resolution tags
// give the scale. libtiff's messages go to the reader, not to stderr.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/graphics/ImageCodecInternal.h"

namespace plat::codec {

namespace {

// The handle libtiff passes back to the procs below, and the user data of the error handler. It
// must outlive the TIFF opened on it, so callers keep it on their stack until TIFFClose.
struct MemoryFile {
  std::string_view bytes;
  toff_t pos = 0;
  std::string message;
};

tsize_t readProc(thandle_t h, tdata_t buf, tsize_t size) {
  auto *f = static_cast<MemoryFile *>(h);
  // A seek may leave pos past the end; stopping here also keeps the unsigned subtraction below
  // from wrapping.
  if (size < 0 || f->pos >= f->bytes.size()) return 0;
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), f->bytes.size() - f->pos);
  std::memcpy(buf, f->bytes.data() + f->pos, n);
  f->pos += n;
  return static_cast<tsize_t>(n);
}

tsize_t writeProc(thandle_t, tdata_t, tsize_t) { return -1; }

toff_t seekProc(thandle_t h, toff_t off, int whence) {
  auto *f = static_cast<MemoryFile *>(h);
  toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
  // toff_t is unsigned, so the sum is checked before it is made; a refused seek leaves pos where
  // it was.
  if (off > std::numeric_limits<toff_t>::max() - base) return static_cast<toff_t>(-1);
  f->pos = base + off;
  return f->pos;
}

// Nothing to close: the bytes belong to the caller.
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile *>(h)->bytes.size(); }
// 0 tells libtiff there is no mapping, so it reads through readProc.
int mapProc(thandle_t, tdata_t *, toff_t *) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) {}

int onError(TIFF *, void *user, const char *, const char *fmt, va_list ap) {
  auto *f = static_cast<MemoryFile *>(user);
  // The first message is kept, as later ones often just follow from it. It is cut at 511 bytes.
  if (f->message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    f->message = text;
  }
  // Nonzero marks the message as handled, which keeps libtiff from calling its global handler as
  // well.
  return 1;
}

int onWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

TIFF *openMemory(MemoryFile *file, const ImageSource::Limits &limits) {
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, onError, file);
  TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, file);
  // libtiff's own allocations (strips, tiles) stay below one frame's worth.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options,
                                      static_cast<tmsize_t>(std::min<std::uint64_t>(limits.maxPixels * 4, 1u << 30)));
  TIFF *tiff = TIFFClientOpenExt("memory", "rm", file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                 unmapProc, options);
  TIFFOpenOptionsFree(options);
  return tiff;
}

// Gives 0 when the file has no positive resolution or its unit is neither inch nor centimetre. Per
// centimetre, the value is rounded to whole dots per inch: 28.35 × 2.54 + 0.5 = 72.5, cut to 72.
double dpiOf(TIFF *tiff) {
  float resolution = 0;
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  double dpi = 0;
  if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resolution) && resolution > 0) {
    if (unit == RESUNIT_INCH) dpi = resolution;
    if (unit == RESUNIT_CENTIMETER) dpi = static_cast<int>(resolution * 2.54 + 0.5);
  }
  return dpi;
}

} // namespace

bool probeTiff(std::string_view bytes, const ImageSource::Limits &limits, ImageSource::Header *out,
               std::string *error) {
  MemoryFile file{bytes, 0, {}};
  // Opening reads the first directory, not its strips.
  TIFF *tiff = openMemory(&file, limits);
  if (!tiff) {
    if (error) *error = "TIFF: " + (file.message.empty() ? std::string("cannot open") : file.message);
    return false;
  }
  // These stay 0 when a tag is missing, and checkSize gets them like that.
  std::uint32_t w = 0, h = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  const double dpi = dpiOf(tiff);
  TIFFClose(tiff);
  if (!checkSize(w, h, limits, 0, "TIFF", error)) return false;
  out->type = ImageSource::Type::Tiff;
  out->pixelWidth = static_cast<int>(w), out->pixelHeight = static_cast<int>(h);
  out->scale = scaleForDpi(dpi);
  return true;
}

bool readTiff(std::string_view bytes, const ImageSource::Limits &limits, Decoded *out, std::string *error,
              const Wanted &wanted) {
  // Pages are appended to out as they decode, so after a failure the pages before the bad one are
  // still there.
  out->type = ImageSource::Type::Tiff;
  auto fail = [error](const std::string &m) {
    if (error) *error = "TIFF: " + m;
    return false;
  };
  MemoryFile file{bytes, 0, {}};
  TIFF *tiff = openMemory(&file, limits);
  if (!tiff) return fail(file.message.empty() ? "cannot open" : file.message);
  std::uint64_t pixelsSoFar = 0;
  bool ok = true;
  // Opening has already made the first directory current, so the loop reads before it advances;
  // firstOnly ends it after one page.
  do {
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    // Too many pages fail the whole read rather than cutting it short: with a limit of 2, a third
    // page ends it here.
    if (out->frames.size() >= limits.maxFrames) {
      ok = fail("more than " + std::to_string(limits.maxFrames) + " pages");
      break;
    }
    // Checked before the buffer is allocated, with the pixels of the earlier pages counted in.
    // checkSize is handed error itself, so fail is not used.
    if (!checkSize(w, h, limits, pixelsSoFar, "TIFF", error)) {
      ok = false;
      break;
    }
    pixelsSoFar += std::uint64_t(w) * h;
    // Widened before multiplying: 70000 × 70000 does not fit in 32 bits.
    std::vector<std::uint32_t> abgr(std::size_t(w) * h);
    // The final 0 asks libtiff to carry on past decoding errors where it can.
    if (!TIFFReadRGBAImageOriented(tiff, w, h, abgr.data(), ORIENTATION_TOPLEFT, 0)) {
      ok = fail(file.message.empty() ? "cannot decode page " + std::to_string(out->frames.size() + 1) : file.message);
      break;
    }
    const double dpi = dpiOf(tiff);
    // TIFFRGBAImage packs A, B, G, R from the high byte, colour premultiplied
    // (it associates a straight alpha itself).
    bool opaque = true;
    for (std::uint32_t &p : abgr) {
      std::uint32_t a = TIFFGetA(p);
      opaque = opaque && a == 255;
      // Swaps red and blue in place: A 255, R 1, G 2, B 3 arrives as 0xFF030201 and leaves as
      // 0xFF010203.
      p = (a << 24) | (std::uint32_t(TIFFGetR(p)) << 16) | (std::uint32_t(TIFFGetG(p)) << 8) | TIFFGetB(p);
    }
    out->frames.push_back({Image::adopt(w, h, std::move(abgr), opaque, scaleForDpi(dpi)), std::nullopt});
  } while (!wanted.firstOnly && TIFFReadDirectory(tiff));
  // Every break above lands here too, so the handle is closed on failure as well.
  TIFFClose(tiff);
  return ok;
}

} // namespace plat::codec
