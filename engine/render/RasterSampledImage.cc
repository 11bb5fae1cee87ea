/*
 * Draws images and stencil masks by reducing them to roughly the size they are shown at and
 * handing that reduced area to the raster for painting. Each draw function first refuses what it
 * cannot handle, then has place() work out the box on the bitmap, and only then reads pixels. With
 * a cache entry the order is lock, refill the store if its copy does not serve, reduce from the
 * store into a buffer, unlock, paint; without one the pixels come straight from the document or
 * the row source. finishPlacing() is the common last step and frees the buffer. A result of 0 also
 * covers an image with nothing visible and an aborted draw, while the rasterErr codes say why this
 * road was not taken.
 */
#include "render/RasterSampledImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pdf/core/Object.h"
#include "pdf/gfx/CMYK2RGB.h"
#include "pdf/jpx/JPXImage.h"
#include "pdf/jpx/JPXStream.h"
#include "pdf/stream/CachedBlockStream.h"
#include "pdf/stream/Stream.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterClip.h"
#include "raster/RasterImageParams.h"
#include "raster/RasterState.h"
#include "render/RasterDownSample.h"
#include "render/RasterImageCache.h"
#include "util/Error.h"
#include "util/gmem.h"

namespace {

// Smallest determinant of the matrix's linear part at which a sheared image is still drawn here. A
// sheared matrix with a determinant of 0.005 covers almost no area and is declined; an unsheared
// one is not tested against this.
constexpr double shearDetLimit = 0.01;

// Polls the caller's abort callback; without a callback a draw is never aborted. It is asked again
// after each long step, since the reductions can also stop early because of it.
bool aborted(Raster *r) { return r->abortCheck && r->abortCheck(r->abortCheckData); }

// A null store counts as bad, so the code that fills a store can test what LockImageFile()
// returned before its first seek.
bool streamBad(CachedBlockStream *s) { return !s || !s->isOK() || s->getLastError(); }

// Places the image, narrows the box to the clip and classifies it; 0 to
// go on, else the result to return (*done set).
int place(Raster *raster, double *mat, RasterImagePlacement *p, bool *done) {
  *done = true;
  // A nonzero result is passed on with *done still true, so callers test *done and not the value:
  // 0 with *done set means there is nothing to draw.
  int r = raster->checkImageMatrix(mat, p);
  if (r) return r;
  if (p->clipRes == ClipAllOutside) return 0;
  // Only sheared placements are held to the limit. The absolute value lets mirrored images, whose
  // determinant is negative, through.
  if ((p->xShear != 0 || p->yShear != 0) && std::fabs(mat[0] * mat[3] - mat[1] * mat[2]) <= shearDetLimit)
    return rasterErrDeclined;
  RasterClip *clip = raster->getClip();
  // From here on the box means the part that can show, no longer the whole image. neededArea()
  // relies on this to leave out the samples that the clip hides.
  p->x0 = std::max(p->x0, clip->getXMinI());
  p->y0 = std::max(p->y0, clip->getYMinI());
  p->x1 = std::min(p->x1, clip->getXMaxI());
  p->y1 = std::min(p->y1, clip->getYMaxI());
  // Without clip paths the clip is just its rectangle, and the box has been cut to that above, so
  // no further clip test is needed for the pixels inside it.
  if (clip->getNumPaths() == 0) p->clipRes = ClipAllInside;
  *done = false;
  return 0;
}

// The decoded size of an image shown at the placement: at most the image,
// and, past the largest sides, reduced by 1/40 steps until bytesPerPixel
// bytes a pixel fit the budget.
void decodedSize(const RasterImagePlacement &p, int width, int height, int bytesPerPixel, int *tw, int *th) {
  // Kept in 64 bits because the product of both sides and the bytes per pixel is compared with the
  // budget below and could overflow an int.
  long long w = std::min(p.scaledWidth, width), h = std::min(p.scaledHeight, height);
  if (h > MAX_SAMPLED_IMAGE_HEIHGT || w > MAX_SAMPLED_IMAGE_WIDTH) {
    const long long budget = rasterSampledImageBudget();
    for (;;) {
      if (w * h * bytesPerPixel <= budget) break;
      // Both sides lose the same fraction, which roughly keeps the proportions: 4000 becomes 3900,
      // then 3803. The division truncates, so a side under 40 stays as it is while the other goes
      // on shrinking.
      h -= h / 40;
      w -= w / 40;
      // The second way out: once both sides are within the limits the size is accepted, even if it
      // is still over the budget.
      if (h <= MAX_SAMPLED_IMAGE_HEIHGT && w <= MAX_SAMPLED_IMAGE_WIDTH) break;
    }
  }
  *tw = (int)std::max(1LL, w);
  *th = (int)std::max(1LL, h);
}

// Turns the clipped box on the bitmap into the box of samples needed from an image of dw x dh.
// Subtracting tx and ty makes the box relative to the placed image. On false nothing is needed and
// the area is left untouched; the callers then return 0 without decoding.
bool neededArea(double *mat, const RasterImagePlacement &p, int dw, int dh, RasterDecodedArea *a) {
  int x0, x1, y0, y1;
  if (!CalcNeededImageBox(mat, p.x0 - p.tx, p.x1 - p.tx, p.y0 - p.ty, p.y1 - p.ty, p.scaledWidth, p.scaledHeight, dw,
                          dh, &x0, &x1, &y0, &y1) ||
      x0 >= x1 || y0 >= y1) {
    return false;
  }
  a->decodedWidth = dw;
  a->decodedHeight = dh;
  a->x0 = x0;
  a->x1 = x1;
  a->y0 = y0;
  a->y1 = y1;
  return true;
}

// The document stream behind str, reset; NULL (after a message) when it
// is not a stream or reports an error.
Stream *openStream(XRef *xref, Object *str, Object *holder) {
  // The stream is reached through holder, so the caller has to keep holder alive while reading. A
  // stream that is returned is open and the caller closes it; one that failed on reset is closed
  // here.
  str->fetch(xref, holder);
  if (!holder->isStream()) {
    error(errSyntaxError, -1, "Image is not a stream");
    return nullptr;
  }
  Stream *s = holder->getStream();
  s->reset();
  if (s->getLastError()) {
    s->close();
    return nullptr;
  }
  return s;
}

// Paints the area and frees its buffer whatever the result, so callers must not free or use
// area->data afterwards. Each path that leaves before this call frees the buffer itself.
int finishPlacing(Raster *raster, RasterDecodedArea *area, double *mat, RasterImagePlacement *p, int interpolate,
                  RasterPlaceKind kind) {
  int r = raster->placeDecodedArea(area, mat, p, interpolate, !raster->vectorAntialias, kind);
  gfree(area->data);
  area->data = nullptr;
  return r;
}

} // namespace

// Accepts any image, whatever the arguments; size and mode limits are applied by the draw
// functions themselves.
bool IsImageDrawable(GfxImageCompressionType, int, int, int) { return true; }

//------------------------------------------------------------------------
// Row sources through the pipe
//------------------------------------------------------------------------

int drawSampledImage(Raster *raster, ImageRowSource src, void *srcData, RasterColorMode srcMode, int hasAlpha,
                     int width, int height, double *mat, RasterImageCacheEntry *entry, bool smooth) {
  RasterColorMode mode = raster->getBitmap()->mode;
  // The rows are copied without converting colours, so source and bitmap must share a mode. BGR8
  // bitmaps are refused here, though drawImageRGB() takes them.
  if ((mode != Mono8 && mode != RGB8) || srcMode != mode) return rasterErrModeMismatch;
  if (aborted(raster)) return 0;
  if (width < 1 || height < 1) return rasterErrDeclined;
  RasterImagePlacement p;
  bool done;
  int r = place(raster, mat, &p, &done);
  if (done) return r;
  const int comps = rasterColorModeNComps[mode], alpha = hasAlpha ? 1 : 0;
  // The depth also identifies the layout of a stored copy: RGB with alpha gives 8 * (3 + 1) = 32,
  // RGB without it 24. A copy stored at another depth is not reused.
  const int bpp = 8 * (comps + alpha);
  const int vectorAA = raster->vectorAntialias;
  RasterDecodedArea area{nullptr, comps, alpha, 0, 0, 0, 0, 0, 0};

  // One side of 32 or more is enough to use the entry; smaller images are cheap to reduce again
  // and take the direct road. Once the entry is locked, each early return has to unlock it.
  if (entry && (width >= 32 || height >= 32)) {
    CachedBlockStream *store = entry->LockImageFile();
    if (aborted(raster)) {
      entry->UnlockImageFile();
      return 0;
    }
    int tw, th;
    decodedSize(p, width, height, comps + alpha, &tw, &th);
    int copyW = entry->width, copyH = entry->height;
    bool have = entry->hasImage && entry->bitsPerPixel == bpp;
    // A copy at least as large as needed serves smaller zooms too: for a need of 400 x 300 a
    // stored 800 x 600 is reused, while a stored 300 x 225 is decoded again.
    if (!have || entry->width < tw || entry->height < th) {
      // A null src is a call that relies on the cached copy alone, so without a usable copy the
      // entry is reported as failed.
      if (!src) {
        entry->UnlockImageFile();
        return rasterErrEntryFailed;
      }
      // Cleared before the store is overwritten, so that a failure further down does not leave the
      // old size and depth describing new bytes.
      entry->ClearImage();
      if (streamBad(store)) {
        entry->UnlockImageFile();
        return rasterErrEntryFailed;
      }
      store->seek(0);
      store->truncate(0);
      int missing = 0;
      // The whole frame is decoded, not just the visible part, because the stored copy has to
      // serve later draws with another position or clip.
      MakeDownSampledImage_3(src, srcData, width, height, tw, th, comps, 0, 0, tw, th, hasAlpha, store,
                             raster->abortCheck, raster->abortCheckData, vectorAA, &missing);
      if (streamBad(store)) {
        entry->UnlockImageFile();
        return rasterErrEntryFailed;
      }
      if (aborted(raster)) {
        entry->UnlockImageFile();
        return 0;
      }
      // A short image serves this draw but is not kept as complete.
      if (!missing) {
        // The pixels are already in the store, so no data is passed, only their size and depth.
        entry->Save(nullptr, tw, th, bpp);
        entry->countDecode();
      }
      // Set even when the copy was not saved: the store still holds what was decoded, and the
      // reduction below must read it at this size.
      copyW = tw;
      copyH = th;
    }
    // Second reduction, from the stored copy to the size shown. Neither side grows here; enlarging
    // is left to the placement.
    int u = std::min(copyW, p.scaledWidth), v = std::min(copyH, p.scaledHeight);
    if (!neededArea(mat, p, u, v, &area)) {
      entry->UnlockImageFile();
      return 0;
    }
    store->seek(0);
    area.data = MakeDownSampledImage_4(store, copyW, copyH, u, v, comps, nullptr, area.x0, area.y0, area.x1, area.y1,
                                       hasAlpha, nullptr, nullptr, nullptr, vectorAA);
    if (streamBad(store)) {
      gfree(area.data);
      entry->UnlockImageFile();
      return rasterErrEntryFailed;
    }
    // The reduced area lives in its own buffer, so the entry need not stay locked while painting.
    entry->UnlockImageFile();
    if (aborted(raster)) {
      gfree(area.data);
      return 0;
    }
    if (!area.data) return rasterErrDeclined;
  } else {
    if (!src) return rasterErrDeclined;
    // Without a store, each side is simply capped at its limit instead of being shrunk against the
    // budget, and only the needed area is produced.
    int tw = std::min({p.scaledWidth, width, MAX_SAMPLED_IMAGE_WIDTH});
    int th = std::min({p.scaledHeight, height, MAX_SAMPLED_IMAGE_HEIHGT});
    if (!neededArea(mat, p, tw, th, &area)) return 0;
    area.data = MakeDownSampledImage_3(src, srcData, width, height, tw, th, comps, area.x0, area.y0, area.x1, area.y1,
                                       hasAlpha, nullptr, raster->abortCheck, raster->abortCheckData, vectorAA);
    if (aborted(raster)) {
      gfree(area.data);
      return 0;
    }
    if (!area.data) return rasterErrDeclined;
  }
  // The smooth flag asks for interpolation at any size; otherwise it takes vector antialiasing and
  // both sides of at least 33, so 32 x 100 is not interpolated. s_bUpscaleInterpolation switches
  // it off in either case.
  int interpolate = !s_bUpscaleInterpolation && (smooth || (vectorAA && width >= 33 && height >= 33));
  return finishPlacing(raster, &area, mat, &p, interpolate, rasterPlacePipe);
}

//------------------------------------------------------------------------
// Opaque colour images and JPEG 2000
//------------------------------------------------------------------------

namespace {

// The JPEG 2000 resolution levels that an image of width x height drawn
// W pixels wide can drop: each halves it, and it stays at least W wide.
// *cw and *ch get the reduced size.
int zoomReduction(int width, int height, int W, int *cw, int *ch) {
  // Only the width is compared with the need. For 1000 x 800 shown 200 wide, 500 and 250 are still
  // wide enough but 125 is not, so the result is 2 levels and 250 x 200.
  int r = 0;
  *cw = width;
  *ch = height;
  if (width >= 5 && height >= 5) {
    while (*cw / 2 >= W) {
      // Once a side is under 10, one last halving is allowed. As both sides start at 5 or more,
      // neither falls below 2, and the loop ends even for a very small W.
      bool last = *cw < 10 || *ch < 10;
      ++r;
      *cw /= 2;
      *ch /= 2;
      if (last) break;
    }
  }
  return r;
}

// Decodes a JPEG 2000 stream into the entry's store at the reduction level
// that the need W (or the budget) allows; 0 done, else the result.
int fillFromJPX(Stream *s, int width, int height, int W, int nComps, int nOut, RasterImageCacheEntry *entry,
                CachedBlockStream *store) {
  int cw, ch;
  int r = zoomReduction(width, height, W, &cw, &ch);
  const long long budget = (long long)MAX_JPX_IMAGE_SIZE_MB * 1048576;
  if (cw >= 5 && ch >= 5) {
    // Drops further levels if the size the zoom needs is still over the budget, so the result may
    // be narrower than W. Each level leaves about a quarter of the bytes.
    while ((long long)ch * nOut * cw > budget) {
      bool last = cw < 10 || ch < 10;
      ++r;
      cw /= 2;
      ch /= 2;
      if (last) break;
    }
  }
  // The stream beneath the JPEG 2000 filter gives the encoded bytes; they are gathered whole
  // because the decoder works from one buffer.
  Stream *enc = s->getNextStream();
  if (!enc) return rasterErrModeMismatch;
  std::vector<unsigned char> data;
  enc->reset();
  std::vector<char> block(10240);
  for (;;) {
    int n = enc->getBlock(block.data(), (int)block.size());
    if (n <= 0) break;
    // Tested before appending, so the buffer never grows past the limit.
    if ((long)(data.size() + n) > rasterMaxJPXEncodedBytes) {
      error(errSyntaxError, -1, "JPEG 2000 image data too large");
      enc->close();
      return rasterErrModeMismatch;
    }
    data.insert(data.end(), block.data(), block.data() + n);
  }
  enc->close();
  int fmt = opj_get_codec_format_from_buf(data.data(), data.size());
  if (fmt != 0 && fmt != 2) return rasterErrModeMismatch;
  std::vector<JPXImage::Message> msgs;
  std::unique_ptr<JPXImage> img = JPXImage::decode(data.data(), data.size(), r, (uint64_t)budget, &msgs);
  // The rows below are laid out for nComps components, so an image that decodes to another count
  // cannot be used.
  if (!img || img->getNComps() != nComps) return rasterErrModeMismatch;
  const uint32_t fullW = img->getWidth(), fullH = img->getHeight();
  if (fullW < 1 || fullH < 1 || fullW > (uint32_t)rasterDownSampleMaxSide || fullH > (uint32_t)rasterDownSampleMaxSide)
    return rasterErrModeMismatch;
  // The entry keeps one pixel a decoded sample: at the reduced size, so that
  // a larger zoom later sees it is too small and decodes again.
  const int level = std::clamp(img->getReduction(), 0, 30);
  // The level comes from the decoded image, not from r, because that is the reduction its samples
  // really have. The sizes round up: a width of 1001 at level 2 gives (1001 + 3) >> 2 = 251. The
  // sum is made in 64 bits so that it cannot wrap.
  const uint32_t step = 1u << level;
  const uint32_t w0 = (uint32_t)(((uint64_t)fullW + step - 1) >> level);
  const uint32_t h0 = (uint32_t)(((uint64_t)fullH + step - 1) >> level);
  std::vector<unsigned char> row((size_t)w0 * nComps), rgb((size_t)w0 * 3);
  store->seek(0);
  store->truncate(0);
  for (uint32_t y = 0; y < h0; ++y) {
    // Samples are addressed in full-size coordinates, so a reduced row or column is shifted back
    // up: column 250 at level 2 reads 1000, the last one of a width of 1001.
    const uint32_t sy = std::min(y << level, fullH - 1);
    if (level == 0) {
      img->getPixels(0, sy, w0, row.data());
    } else {
      for (uint32_t x = 0; x < w0; ++x) {
        const uint32_t sx = std::min(x << level, fullW - 1);
        for (int c = 0; c < nComps; ++c) row[(size_t)x * nComps + c] = img->getSample(sx, sy, c);
      }
    }
    const unsigned char *out = row.data();
    // CMYK is converted before it is stored, so the entry holds three components and readers use
    // nOut, not nComps.
    if (nComps == 4) {
      CMYK2RGB(row.data(), rgb.data(), (int)w0);
      out = rgb.data();
    }
    store->write((const char *)out, (long)w0 * nOut);
  }
  // Checked before saving, so that a failed write is not recorded as a finished image.
  if (streamBad(store)) return rasterErrEntryFailed;
  entry->Save(nullptr, (int)w0, (int)h0, 8 * nOut);
  entry->countDecode();
  return 0;
}

} // namespace

// Draws an opaque image of 1, 3 or 4 components. The entry is tried first; if the reduction from
// its store gives no buffer, control falls through to the direct road at the end, which decodes
// from the document.
int drawImageRGB(Raster *raster, XRef *xref, Object *str, int width, int height, double *mat, int nComps,
                 RasterImageCacheEntry *entry) {
  RasterState *st = raster->getState();
  RasterColorMode mode = raster->getBitmap()->mode;
  // The pixels are placed directly, without blending, so fill alpha, a blend function or a soft
  // mask rules this road out.
  if (st->fillAlpha != 1) return rasterErrDeclined;
  if (mode != RGB8 && mode != BGR8) return rasterErrModeMismatch;
  if (st->blendFunc || st->softMask) return rasterErrDeclined;
  if (width <= 31 && height <= 31) return rasterErrDeclined;
  if (nComps != 1 && nComps != 3 && nComps != 4) return rasterErrModeMismatch;
  if (aborted(raster)) return 0;
  RasterImagePlacement p;
  bool done;
  int r = place(raster, mat, &p, &done);
  if (done) return r;
  const int nOut = nComps == 4 ? 3 : nComps;
  const int vectorAA = raster->vectorAntialias;
  const int interpolate = vectorAA && !s_bUpscaleInterpolation;
  int W, H;
  decodedSize(p, width, height, nOut, &W, &H);
  RasterDecodedArea area{nullptr, nOut, 0, 0, 0, 0, 0, 0, 0};

  if (entry) {
    CachedBlockStream *store = entry->LockImageFile();
    if (aborted(raster)) {
      entry->UnlockImageFile();
      return 0;
    }
    int copyW = entry->width, copyH = entry->height;
    // As in drawSampledImage(), a larger copy of the same depth is good enough; one that is too
    // small in either direction is decoded again.
    bool have = entry->hasImage && entry->bitsPerPixel == 8 * nOut && entry->width >= W && entry->height >= H;
    if (!have) {
      entry->ClearImage();
      Object obj;
      str->fetch(xref, &obj);
      if (!obj.isStream() || streamBad(store)) {
        entry->UnlockImageFile();
        // An object that is no stream has nothing to draw and gives 0; a bad store gives an error.
        return obj.isStream() ? rasterErrEntryFailed : 0;
      }
      Stream *s = obj.getStream();
      if (s->getKind() == strJPX) {
        r = fillFromJPX(s, width, height, W, nComps, nOut, entry, store);
        if (r) {
          entry->UnlockImageFile();
          return r;
        }
        // fillFromJPX() picks its own size, which may differ from W x H, so the size is taken from
        // what it saved.
        copyW = entry->width;
        copyH = entry->height;
      } else {
        s->reset();
        if (s->getLastError()) {
          s->close();
          entry->UnlockImageFile();
          return 0;
        }
        // Results of up to 4194303 bytes are built in memory and painted at once; larger ones go
        // through the store. 1200 x 1000 in RGB is 3600000 bytes and stays in memory, 1400 x 1000
        // is 4200000 and does not.
        bool toStore = (long long)W * nOut * H > 0x3FFFFF;
        int missing = 0;
        if (toStore) {
          store->seek(0);
          store->truncate(0);
        }
        unsigned char *data =
            MakeDownSampledImage_4(s, width, height, W, H, nComps, nullptr, 0, 0, W, H, 0, toStore ? store : nullptr,
                                   raster->abortCheck, raster->abortCheckData, vectorAA, &missing);
        s->close();
        if (s->getLastError()) {
          gfree(data);
          entry->UnlockImageFile();
          return 0;
        }
        if (toStore && streamBad(store)) {
          entry->UnlockImageFile();
          return rasterErrEntryFailed;
        }
        if (aborted(raster)) {
          gfree(data);
          entry->UnlockImageFile();
          return 0;
        }
        if (!toStore) {
          if (!data) {
            entry->UnlockImageFile();
            return rasterErrDeclined;
          }
          // A short image is drawn but never kept as complete.
          if (!missing && entry->Save(data, W, H, 8 * nOut)) entry->countDecode();
          entry->UnlockImageFile();
          area.data = data;
          // The buffer holds the whole frame, so the area is the full W x H starting at 0, 0 and
          // neededArea() is not asked.
          area.decodedWidth = area.x1 = W;
          area.decodedHeight = area.y1 = H;
          return finishPlacing(raster, &area, mat, &p, interpolate, rasterPlaceDirect);
        }
        if (!missing) {
          entry->Save(nullptr, W, H, 8 * nOut);
          entry->countDecode();
        }
        copyW = W;
        copyH = H;
      }
    }
    int u = std::min(copyW, p.scaledWidth), v = std::min(copyH, p.scaledHeight);
    if (!neededArea(mat, p, u, v, &area)) {
      entry->UnlockImageFile();
      return 0;
    }
    store->seek(0);
    // The store holds converted pixels, so this pass reads nOut components, where the pass from
    // the document read nComps.
    area.data = MakeDownSampledImage_4(store, copyW, copyH, u, v, nOut, nullptr, area.x0, area.y0, area.x1, area.y1, 0,
                                       nullptr, nullptr, nullptr, vectorAA);
    if (streamBad(store)) {
      gfree(area.data);
      entry->UnlockImageFile();
      return rasterErrEntryFailed;
    }
    entry->UnlockImageFile();
    if (aborted(raster)) {
      gfree(area.data);
      return 0;
    }
    if (area.data) return finishPlacing(raster, &area, mat, &p, interpolate, rasterPlaceDirect);
  }
  // Direct road: decode only the needed area from the document; JPEG 2000
  // only at the resolution the zoom needs.
  if (!neededArea(mat, p, W, H, &area)) return 0;
  Object holder;
  str->fetch(xref, &holder);
  if (!holder.isStream()) {
    error(errSyntaxError, -1, "Image is not a stream");
    return 0;
  }
  Stream *s = holder.getStream();
  JPXStream *jpx = s->getKind() == strJPX ? static_cast<JPXStream *>(s) : nullptr;
  if (jpx) {
    int cw, ch;
    // Set before the reset so that decoding starts with it. Only the level is used; cw and ch are
    // dropped, and the reduction below is still given the full width and height.
    jpx->setReductionHint(zoomReduction(width, height, W, &cw, &ch));
  }
  s->reset();
  // After a failed reset the buffer stays null, but the stream is still closed and the hint still
  // cleared before returning.
  if (!s->getLastError()) {
    area.data = MakeDownSampledImage_4(s, width, height, W, H, nComps, nullptr, area.x0, area.y0, area.x1, area.y1, 0,
                                       nullptr, raster->abortCheck, raster->abortCheckData, vectorAA);
  }
  s->close();
  // The stream object may be shared: the next reader decodes in full.
  if (jpx) jpx->setReductionHint(0);
  if (s->getLastError() || aborted(raster)) {
    gfree(area.data);
    return 0;
  }
  if (!area.data) return rasterErrDeclined;
  return finishPlacing(raster, &area, mat, &p, interpolate, rasterPlaceDirect);
}

//------------------------------------------------------------------------
// Opaque one-component images
//------------------------------------------------------------------------

namespace {

// Copies the packed rows of an image into the store; false when the
// document's stream failed. *complete when every row was there.
bool copyRawRows(XRef *xref, Object *str, int rowBytes, int height, CachedBlockStream *store, bool *complete) {
  *complete = false;
  Object holder;
  // Returning true means only that the document's stream did not fail. Data that ends early also
  // gives true, with *complete false, and the caller decides whether a short copy is usable.
  Stream *s = openStream(xref, str, &holder);
  if (!s) return false;
  store->seek(0);
  store->truncate(0);
  std::vector<char> row(rowBytes);
  bool all = true;
  for (int y = 0; y < height && !streamBad(store); ++y) {
    int got = 0;
    // A read may deliver fewer bytes than asked for, so a row is gathered until it is full or the
    // data ends.
    while (got < rowBytes) {
      int n = s->getBlock(row.data() + got, rowBytes - got);
      if (n <= 0) break;
      got += n;
    }
    // A partial row is not written, so the store ends after the last whole row.
    if (got < rowBytes) {
      all = false;
      break;
    }
    store->write(row.data(), rowBytes);
  }
  s->close();
  if (s->getLastError()) return false;
  *complete = all && !streamBad(store);
  return true;
}

// Whether the n RGB entries of lookup are all gray.
bool grayOnly(const unsigned char *lookup, int n) {
  // One coloured entry is enough for false, whether or not a pixel uses it.
  for (int i = 0; i < n; ++i) {
    if (lookup[3 * i] != lookup[3 * i + 1] || lookup[3 * i] != lookup[3 * i + 2]) return false;
  }
  return true;
}

} // namespace

// Draws packed samples of 1, 4 or 8 bits through a lookup table. The entry keeps the raw rows at
// full size and the lookup is applied while reducing, so a stored copy depends neither on the zoom
// nor on the colours.
int drawImageGray(Raster *raster, XRef *xref, Object *str, int width, int height, double *mat, RasterColorMode mode,
                  unsigned char *lookup, int bits, RasterImageCacheEntry *entry) {
  RasterState *st = raster->getState();
  RasterColorMode bmode = raster->getBitmap()->mode;
  if (bmode == Mono1 || bmode != mode) return rasterErrModeMismatch;
  if (st->softMask || st->blendFunc || st->fillAlpha != 1) return rasterErrModeMismatch;
  if (width <= 31 && height <= 31) return rasterErrDeclined;
  if ((bits != 1 && bits != 4 && bits != 8) || !lookup) return rasterErrModeMismatch;
  // Rows are padded to whole bytes: 33 samples of 4 bits are 132 bits, hence 17 bytes.
  const long long rowBytes = ((long long)bits * width + 7) / 8;
  if (rowBytes * height > rasterSampledImageBudget()) return rasterErrDeclined;
  if (aborted(raster)) return 0;
  RasterImagePlacement p;
  bool done;
  int r = place(raster, mat, &p, &done);
  if (done) return r;
  int nOut = mode == Mono8 ? 1 : 3;
  // A gray lookup drawn in colour is reduced as one component, a third of
  // the bytes, which the placement spreads.
  unsigned char grayLookup[256];
  // The table has one entry for each sample value, 2, 16 or 256, so grayLookup is large enough at
  // each depth. From here lookup may point at that local array, which lasts until the function
  // returns.
  if (nOut == 3 && grayOnly(lookup, 1 << bits)) {
    for (int i = 0; i < 1 << bits; ++i) grayLookup[i] = lookup[3 * i];
    lookup = grayLookup;
    nOut = 1;
  }
  const int vectorAA = raster->vectorAntialias;
  const int interpolate = vectorAA && !s_bUpscaleInterpolation;
  RasterDecodedArea area{nullptr, nOut, 0, 0, 0, 0, 0, 0, 0};

  if (entry) {
    CachedBlockStream *store = entry->LockImageFile();
    if (aborted(raster)) {
      entry->UnlockImageFile();
      return 0;
    }
    // The size must match exactly, unlike in drawImageRGB(), because the store holds the unreduced
    // rows and is read back with this width, height and depth.
    if (!entry->hasImage || entry->bitsPerPixel != bits || entry->width != width || entry->height != height) {
      entry->ClearImage();
      if (streamBad(store)) {
        entry->UnlockImageFile();
        return rasterErrEntryFailed;
      }
      bool complete;
      // A failing document stream ends the draw with 0, while a failing store, tested next, is
      // reported as an error of the entry.
      if (!copyRawRows(xref, str, (int)rowBytes, height, store, &complete)) {
        entry->UnlockImageFile();
        return 0;
      }
      if (streamBad(store)) {
        entry->UnlockImageFile();
        return rasterErrEntryFailed;
      }
      // Missing rows read back as zero samples this time; only a whole
      // image is kept.
      if (complete) {
        entry->Save(nullptr, width, height, bits);
        entry->countDecode();
      }
    }
    int dw = std::min(width, p.scaledWidth), dh = std::min(height, p.scaledHeight);
    if (!neededArea(mat, p, dw, dh, &area)) {
      entry->UnlockImageFile();
      return 0;
    }
    store->seek(0);
    area.data = MakeDownSampledImage_1(store, width, height, dw, dh, nOut, bits, lookup, area.x0, area.y0, area.x1,
                                       area.y1, nullptr, nullptr, nullptr, vectorAA);
    if (streamBad(store)) {
      gfree(area.data);
      entry->UnlockImageFile();
      return rasterErrEntryFailed;
    }
    entry->UnlockImageFile();
    if (aborted(raster)) {
      gfree(area.data);
      return 0;
    }
    if (area.data) return finishPlacing(raster, &area, mat, &p, interpolate, rasterPlaceDirect);
  }
  int dw = std::min(width, p.scaledWidth), dh = std::min(height, p.scaledHeight);
  if (!neededArea(mat, p, dw, dh, &area)) return 0;
  Object holder;
  Stream *s = openStream(xref, str, &holder);
  if (!s) return 0;
  // This pass gets no abort callback, so an abort is noticed only after it, when the buffer is
  // dropped unpainted.
  area.data = MakeDownSampledImage_1(s, width, height, dw, dh, nOut, bits, lookup, area.x0, area.y0, area.x1, area.y1,
                                     nullptr, nullptr, nullptr, vectorAA);
  s->close();
  if (s->getLastError() || aborted(raster)) {
    gfree(area.data);
    return 0;
  }
  if (!area.data) return rasterErrDeclined;
  return finishPlacing(raster, &area, mat, &p, interpolate, rasterPlaceDirect);
}

//------------------------------------------------------------------------
// Stencil masks
//------------------------------------------------------------------------

namespace {

// A stencil mask without a cache entry: the needed area reduced from the
// document's packed rows. A stream that fails is declined, so that the
// row-by-row road draws what it can of it.
int fillMaskFromDocument(Raster *raster, XRef *xref, Object *str, int width, int height, double *mat,
                         RasterImagePlacement &p, unsigned char *lookup) {
  const int vectorAA = raster->vectorAntialias;
  const int dw = std::min(width, p.scaledWidth), dh = std::min(height, p.scaledHeight);
  RasterDecodedArea area{nullptr, 1, 0, 0, 0, 0, 0, 0, 0};
  if (!neededArea(mat, p, dw, dh, &area)) return 0;
  Object holder;
  Stream *s = openStream(xref, str, &holder);
  if (!s) return rasterErrDeclined;
  int missing = 0;
  area.data = MakeDownSampledImage_1(s, width, height, dw, dh, 1, 1, lookup, area.x0, area.y0, area.x1, area.y1,
                                     nullptr, raster->abortCheck, raster->abortCheckData, vectorAA, &missing);
  s->close();
  if (aborted(raster)) {
    gfree(area.data);
    return 0;
  }
  // A mask that lacks rows is dropped as a whole before anything is painted, so the road that
  // takes over starts from an untouched bitmap.
  if (s->getLastError() || missing || !area.data) {
    gfree(area.data);
    return rasterErrDeclined;
  }
  return finishPlacing(raster, &area, mat, &p, vectorAA && !s_bUpscaleInterpolation, rasterPlaceCoverage);
}

} // namespace

// Paints a stencil mask as coverage. The entry holds one of two forms: the packed 1-bit rows at
// full size, or, when those exceed the budget, a reduced copy with one byte of coverage a pixel.
// Its bitsPerPixel tells them apart.
int fillSampledImageMask(Raster *raster, XRef *xref, Object *str, int width, int height, double *mat, int invert,
                         RasterImageCacheEntry *entry) {
  if (width <= 31 && height <= 31) return rasterErrDeclined;
  if (aborted(raster)) return 0;
  RasterImagePlacement p;
  bool done;
  int r = place(raster, mat, &p, &done);
  if (done) return r;
  // Coverage by sample value: normally a 0 paints (255) and a 1 leaves the page alone; invert
  // swaps the two.
  unsigned char lookup[2] = {(unsigned char)(invert ? 0 : 255), (unsigned char)(invert ? 255 : 0)};
  const int vectorAA = raster->vectorAntialias;
  if (!entry) return fillMaskFromDocument(raster, xref, str, width, height, mat, p, lookup);
  CachedBlockStream *store = entry->LockImageFile();
  if (aborted(raster)) {
    entry->UnlockImageFile();
    return 0;
  }
  // Either form is reused without comparing sizes, so an 8-bit copy is not rebuilt for a larger
  // zoom.
  if (!entry->hasImage || (entry->bitsPerPixel != 1 && entry->bitsPerPixel != 8)) {
    entry->ClearImage();
    if (streamBad(store)) {
      entry->UnlockImageFile();
      return rasterErrEntryFailed;
    }
    const long long rowBytes = ((long long)width + 7) / 8, budget = rasterSampledImageBudget();
    // The budget is applied to the packed size: a mask 20000 wide takes 2500 bytes a row.
    if (rowBytes * height <= budget) {
      bool complete;
      if (!copyRawRows(xref, str, (int)rowBytes, height, store, &complete)) {
        entry->UnlockImageFile();
        return 0;
      }
      if (complete) {
        entry->Save(nullptr, width, height, 1);
        entry->countDecode();
      }
    } else {
      long long m = width, l = height;
      if (l > MAX_SAMPLED_IMAGE_HEIHGT || m > MAX_SAMPLED_IMAGE_WIDTH) {
        // Here a pixel costs a whole byte, so the product of the sides is compared with the
        // budget. Shrinking stops as soon as the copy fits or both sides are within their limits.
        while ((l > MAX_SAMPLED_IMAGE_HEIHGT || m > MAX_SAMPLED_IMAGE_WIDTH) && m * l > budget) {
          l -= l / 40;
          m -= m / 40;
        }
      }
      Object holder;
      Stream *s = openStream(xref, str, &holder);
      if (!s) {
        entry->UnlockImageFile();
        return 0;
      }
      store->seek(0);
      store->truncate(0);
      int missing = 0;
      MakeDownSampledImage_1(s, width, height, (int)m, (int)l, 1, 1, lookup, 0, 0, (int)m, (int)l, store,
                             raster->abortCheck, raster->abortCheckData, vectorAA, &missing);
      s->close();
      if (s->getLastError()) {
        entry->UnlockImageFile();
        return 0;
      }
      // Saved only when the store, the abort check and the row count all agree. Otherwise hasImage
      // stays unset, and the tests below sort out which result to return.
      if (!streamBad(store) && !aborted(raster) && !missing) {
        entry->Save(nullptr, (int)m, (int)l, 8);
        entry->countDecode();
      }
    }
    if (streamBad(store)) {
      entry->UnlockImageFile();
      return rasterErrEntryFailed;
    }
    if (aborted(raster)) {
      entry->UnlockImageFile();
      return 0;
    }
    // Reached when rows were missing. Unlike drawImageGray(), which draws a short image, a short
    // mask is declined.
    if (!entry->hasImage) {
      entry->UnlockImageFile();
      return rasterErrDeclined;
    }
  }
  // The entry's own size is used, not width and height, since an 8-bit copy can be smaller than
  // the image.
  int dw = std::min(entry->width, p.scaledWidth), dh = std::min(entry->height, p.scaledHeight);
  RasterDecodedArea area{nullptr, 1, 0, 0, 0, 0, 0, 0, 0};
  if (!neededArea(mat, p, dw, dh, &area)) {
    entry->UnlockImageFile();
    return 0;
  }
  store->seek(0);
  const int bits = entry->bitsPerPixel;
  // The 8-bit copy went through lookup when it was made, so it is read back without a table; the
  // packed rows still need it.
  area.data = MakeDownSampledImage_1(store, entry->width, entry->height, dw, dh, 1, bits, bits == 1 ? lookup : nullptr,
                                     area.x0, area.y0, area.x1, area.y1, nullptr, nullptr, nullptr, vectorAA);
  if (streamBad(store)) {
    gfree(area.data);
    entry->UnlockImageFile();
    return rasterErrEntryFailed;
  }
  entry->UnlockImageFile();
  if (aborted(raster)) {
    gfree(area.data);
    return 0;
  }
  if (!area.data) return rasterErrDeclined;
  int interpolate = vectorAA && !s_bUpscaleInterpolation;
  return finishPlacing(raster, &area, mat, &p, interpolate, rasterPlaceCoverage);
}
