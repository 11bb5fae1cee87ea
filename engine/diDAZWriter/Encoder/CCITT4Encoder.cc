/*
 * Compresses 1-bit rows to Group 4 by letting libtiff write a TIFF with a single strip into an
 * XBuffer and then cutting the strip out. Open loads libtiff, connects it to the buffer through
 * the callbacks and sets the tags. Encode cuts the input into scanlines. Close flushes, finds the
 * strip through its tags and hands it on, so the next stage gets no data before Close.
 */
#include "diDAZWriter/Encoder/CCITT4Encoder.h"

#include <climits>
#include <cstring>

#include <tiffio.h>

#include "diDAZWriter/XBuffer.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/LazyLibrary.h"
#include "util/gmem.h"

#ifndef ZZ_TIFF_SONAME
#define ZZ_TIFF_SONAME "libtiff.so.6"
#endif

namespace {

XBuffer *bufOf(thandle_t h) { return static_cast<XBuffer *>(h); }

// A read over the end is cut short: with 10 bytes left and 16 wanted, 10 are copied and the
// position moves by 10.
tmsize_t tiffRead(thandle_t h, void *data, tmsize_t n) {
  XBuffer *b = bufOf(h);
  if (n <= 0 || !b->GetData()) return 0;
  unsigned int pos = b->GetPos();
  unsigned int len = b->GetLength();
  tmsize_t avail = pos < len ? (tmsize_t)(len - pos) : 0;
  if (n > avail) n = avail;
  memcpy(data, static_cast<unsigned char *>(b->GetData()) + pos, (size_t)n);
  b->Seek((long)pos + (long)n);
  return n;
}

tmsize_t tiffWrite(thandle_t h, void *data, tmsize_t n) {
  // PutData takes a 32-bit length, so a larger one is refused before the cast could shorten it.
  if (n < 0 || n > (tmsize_t)UINT_MAX) return -1;
  return (tmsize_t)bufOf(h)->PutData(static_cast<const unsigned char *>(data), (unsigned int)n);
}

toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
  XBuffer *b = bufOf(h);
  // Worked out in 64 bits, so that a position below 0 or above 32 bits is seen and refused.
  long long base = whence == SEEK_CUR ? b->GetPos() : whence == SEEK_END ? b->GetLength() : 0;
  long long pos = base + (long long)off;
  if (pos < 0 || pos > (long long)UINT_MAX || b->Seek((long)pos) < 0) return (toff_t)-1;
  return (toff_t)pos;
}

// The encoder owns the XBuffer and reads the strip from it after TIFFClose, so closing leaves it
// alone.
int tiffClose(thandle_t) { return 0; }

toff_t tiffSize(thandle_t h) { return bufOf(h)->GetLength(); }

// 0 tells libtiff that the file cannot be mapped, which leaves it with the read and seek calls.
int tiffMap(thandle_t, void **, toff_t *) { return 0; }

void tiffUnmap(thandle_t, void *, toff_t) {}

// The result 1 marks the message as handled, so libtiff does not give it to its global handlers as
// well.
int tiffMessage(TIFF *, void *, const char *module, const char *fmt, va_list args) {
  char text[512];
  vsnprintf(text, sizeof text, fmt, args);
  error(errInternal, -1, "libtiff: {0:s}: {1:s}", module ? module : "", text);
  return 1;
}

// libtiff's functions. The library is loaded when the first Group 4 image
// is encoded, not at every start: it brings eight libraries of its own.
struct TiffLib {
  decltype(&TIFFOpenOptionsAlloc) openOptionsAlloc;
  decltype(&TIFFOpenOptionsFree) openOptionsFree;
  decltype(&TIFFOpenOptionsSetErrorHandlerExtR) setErrorHandler;
  decltype(&TIFFOpenOptionsSetWarningHandlerExtR) setWarningHandler;
  decltype(&TIFFClientOpenExt) clientOpen;
  decltype(&TIFFSetField) setField;
  decltype(&TIFFGetField) getField;
  decltype(&TIFFScanlineSize) scanlineSize;
  decltype(&TIFFWriteScanline) writeScanline;
  decltype(&TIFFFlushData) flushData;
  decltype(&TIFFClose) close;
};

// NULL when the library or one of its functions is missing.
const TiffLib *tiffLib() {
  static LazyLibrary library(ZZ_TIFF_SONAME);
  static TiffLib lib;
  // Looked up once, at the first call; the outcome, a failure included, holds for the rest of the
  // process.
  static const bool ok = library.get(&lib.openOptionsAlloc, "TIFFOpenOptionsAlloc") &&
                         library.get(&lib.openOptionsFree, "TIFFOpenOptionsFree") &&
                         library.get(&lib.setErrorHandler, "TIFFOpenOptionsSetErrorHandlerExtR") &&
                         library.get(&lib.setWarningHandler, "TIFFOpenOptionsSetWarningHandlerExtR") &&
                         library.get(&lib.clientOpen, "TIFFClientOpenExt") &&
                         library.get(&lib.setField, "TIFFSetField") && library.get(&lib.getField, "TIFFGetField") &&
                         library.get(&lib.scanlineSize, "TIFFScanlineSize") &&
                         library.get(&lib.writeScanline, "TIFFWriteScanline") &&
                         library.get(&lib.flushData, "TIFFFlushData") && library.get(&lib.close, "TIFFClose");
  return ok ? &lib : nullptr;
}

} // namespace

CCITT4Encoder::CCITT4Encoder(CEncoder *nextA, int widthA, int heightA, int photometricA)
    : CEncoder(nextA), file(std::make_unique<XBuffer>(4096, 4096)), width(widthA), height(heightA),
      photometric(photometricA) {}

CCITT4Encoder::~CCITT4Encoder() {
  closeTiff();
  gfree(rowArea);
}

void CCITT4Encoder::closeTiff() {
  // tif is set only after the library was loaded, so tiffLib() cannot be null here.
  if (tif) tiffLib()->close(tif);
  tif = nullptr;
}

int CCITT4Encoder::Open() {
  if (open) return 0;
  if (next && !next->Open()) return 0;
  // Set before the checks below, so that a Close after a failure in them still closes the next
  // stage.
  open = true;
  if (width <= 0 || height <= 0) {
    error(errInternal, -1, "Group 4 image of {0:d} x {1:d} pixels", width, height);
    err = 1;
    return 0;
  }
  const TiffLib *t = tiffLib();
  if (!t) {
    error(errInternal, -1, "Group 4 encoding needs libtiff ({0:s}), which cannot be loaded", ZZ_TIFF_SONAME);
    err = 1;
    return 0;
  }
  TIFFOpenOptions *opts = t->openOptionsAlloc();
  t->setErrorHandler(opts, tiffMessage, nullptr);
  t->setWarningHandler(opts, tiffMessage, nullptr);
  tif = t->clientOpen("BMP2TIFF", "w", (thandle_t)file.get(), tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                      tiffMap, tiffUnmap, opts);
  t->openOptionsFree(opts);
  if (!tif) {
    err = 1;
    return 0;
  }
  t->setField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
  t->setField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)height);
  t->setField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  t->setField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  t->setField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  t->setField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  t->setField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // The whole image goes into one strip, because Close reads only entry 0 of the strip tags.
  t->setField(tif, TIFFTAG_ROWSPERSTRIP, (uint32_t)height);
  t->setField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  t->setField(tif, TIFFTAG_XRESOLUTION, 72.0);
  t->setField(tif, TIFFTAG_YRESOLUTION, 72.0);
  t->setField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  // Bytes in a row, which libtiff derives from the tags above, so they must be set first. One bit
  // a pixel is rounded up: a width of 1001 gives 126.
  scanline = (long)t->scanlineSize(tif);
  if (scanline <= 0) {
    closeTiff();
    err = 1;
    return 0;
  }
  // The first half gathers a row that arrives in pieces; the second takes the copy of a whole row.
  rowArea = (unsigned char *)gmallocn(2, (int)scanline);
  rowFill = 0;
  row = 0;
  return 1;
}

bool CCITT4Encoder::writeRow(unsigned char *data) {
  // Rows beyond the height have no place in the strip.
  if (row >= height) return true;
  // The buffer's own error is checked too, so a lost write stops the image even when the scanline
  // call succeeds.
  if (tiffLib()->writeScanline(tif, data, (uint32_t)row++, 0) < 0 || file->GetError()) {
    err = 1;
    return false;
  }
  return true;
}

long CCITT4Encoder::Encode(unsigned char *data, long len) {
  if (!open || err || !tif || len <= 0) return 0;
  long pos = 0;
  // With rows of 126 bytes, 100 held and 200 given, 26 complete the held row, 126 are written as
  // the next one and 48 are kept.
  if (rowFill > 0) {
    long take = scanline - rowFill < len ? scanline - rowFill : len;
    memcpy(rowArea + rowFill, data, (size_t)take);
    rowFill += take;
    pos = take;
    if (rowFill == scanline) {
      rowFill = 0;
      if (!writeRow(rowArea)) return 0;
    }
  }
  while (len - pos >= scanline) {
    // libtiff may encode in place; the caller's bytes stay untouched.
    memcpy(rowArea + scanline, data + pos, (size_t)scanline);
    if (!writeRow(rowArea + scanline)) return 0;
    pos += scanline;
  }
  if (pos < len) {
    memcpy(rowArea, data + pos, (size_t)(len - pos));
    rowFill = len - pos;
  }
  count += len;
  return len;
}

int CCITT4Encoder::Close() {
  if (!open) return 0;
  bool passed = false;
  if (!err && tif) {
    if (rowFill > 0) {
      // The missing part of a last row becomes 0 bits, which are white for photometric 0 and black
      // for 1.
      memset(rowArea + rowFill, 0, (size_t)(scanline - rowFill));
      rowFill = 0;
      writeRow(rowArea);
    }
    // The strip is complete once flushed; its place comes from its tags,
    // since the directory follows it in the file.
    uint64_t *offsets = nullptr;
    uint64_t *counts = nullptr;
    const TiffLib *t = tiffLib();
    if (!err && t->flushData(tif) && t->getField(tif, TIFFTAG_STRIPOFFSETS, &offsets) &&
        t->getField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) && offsets && counts) {
      // Taken before closeTiff, because the two arrays belong to the handle and are freed with it.
      uint64_t off = offsets[0];
      uint64_t n = counts[0];
      closeTiff();
      // n is compared with the room left after off, as the sum off + n could wrap round.
      if (!file->GetError() && off <= file->GetLength() && n <= file->GetLength() - off && n <= LONG_MAX) {
        passed = passOn(static_cast<unsigned char *>(file->GetData()) + off, (long)n);
      }
    }
    if (!passed) {
      error(errInternal, -1, "Group 4 encoding failed");
      err = 3;
    }
  }
  closeTiff();
  file.reset();
  open = false;
  int r = next ? next->Close() : 1;
  return err ? 0 : r;
}
