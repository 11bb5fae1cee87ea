// Generic, refinement, pattern dictionary and halftone segments of JBIG2Stream.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "pdf/jbig2/JBIG2GenericDecoder.h"
#include "pdf/jbig2/JBIG2Stream.h"
#include "util/Error.h"

namespace {

// Typical-prediction contexts of the refinement templates, in the bit layouts
// of the contexts below: every pixel 0 but the reference pixel at (0, 0), the
// one that corresponds to the pixel being decoded, in both templates.
const unsigned refinementLTPContext[2] = {0x0100, 0x0080};

// Sets pixels [x0, x1) of a row.
void fillRun(uint8_t *row, int x0, int x1) {
  // An empty or reversed run draws nothing. The return also keeps x1 - 1 from being used as a
  // pixel index when x1 is 0.
  if (x0 >= x1) {
    return;
  }
  int b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
  // m0 keeps the bits from x0 to the end of its byte and m1 those up to x1 - 1, leftmost pixel in
  // the top bit. For x0 = 3 and x1 = 12, m0 is 0x1F in byte 0 and m1 is 0xF0 in byte 1.
  uint8_t m0 = (uint8_t)(0xFF >> (x0 & 7));
  uint8_t m1 = (uint8_t)(0xFF << (7 - ((x1 - 1) & 7)));
  // A run within one byte needs both masks at once; ORing them in separately would set pixels
  // outside the run.
  if (b0 == b1) {
    row[b0] |= m0 & m1;
    return;
  }
  row[b0] |= m0;
  if (b1 > b0 + 1) {
    memset(row + b0 + 1, 0xFF, b1 - b0 - 1);
  }
  row[b1] |= m1;
}

} // namespace

//------------------------------------------------------------------------
// generic regions
//------------------------------------------------------------------------

void JBIG2Stream::readGenericRegionSeg(unsigned segNum, bool imm, bool /*lossless*/, unsigned length) {
  unsigned w, h, x, y, segInfoFlags, flags;
  if (!readULong(&w) || !readULong(&h) || !readULong(&x) || !readULong(&y) || !readUByte(&segInfoFlags)) {
    reportEOF();
    return;
  }
  if (w == 0 || h == 0) {
    reportDamage("Bad bitmap size in JBIG2 generic region segment");
    return;
  }
  unsigned extCombOp = segInfoFlags & 7;
  if (!readUByte(&flags)) {
    reportEOF();
    return;
  }
  bool mmr = flags & 1;
  unsigned templ = (flags >> 1) & 3;
  bool tpgdOn = (flags >> 3) & 1;
  int atx[4] = {0, 0, 0, 0}, aty[4] = {0, 0, 0, 0};
  if (!mmr) {
    // Template 0 has four adaptive pixels and the others have one. MMR data has none, so the bytes
    // after the flags are then already image data.
    unsigned nAT = templ == 0 ? 4 : 1;
    for (unsigned i = 0; i < nAT; ++i) {
      if (!readByte(&atx[i]) || !readByte(&aty[i])) {
        reportEOF();
        return;
      }
    }
  }
  // Data of unknown length is read up to its end marker first: the row
  // count after it gives the region's height (which the segment may leave
  // unknown too), and the decoder must not run on into what follows.
  std::vector<char> ownData;
  std::unique_ptr<Stream> ownStr;
  // Points the decoders back at the segment's own stream on every return below. It is declared
  // after ownData and ownStr, so it is destroyed before them and the decoders do not keep a stream
  // that is gone.
  struct Reattach {
    JBIG2Stream *s;
    ~Reattach() { s->attachDecoders(s->curStr); }
  } reattach{this};
  const bool unknownLength = imm && length == 0xFFFFFFFF;
  bool toDataEnd = false;
  // The fields read so far take 18 bytes for MMR: four 4-byte numbers, the region flags and the
  // generic region flags. What is left of the segment is the coded data.
  int mmrDataLength = mmr ? (int)(length - 18) : 0;
  if (unknownLength) {
    // A row count can be no more than the height, or than the rows the
    // page has below the region when the height is unknown too.
    unsigned maxRows = h;
    if (h == 0xFFFFFFFF && pageH != 0xFFFFFFFF) {
      maxRows = visibleRows(y, h);
    }
    if (std::optional<unsigned> rowCount = readUnknownLengthData(&ownData, mmr, w, h, maxRows)) {
      h = std::min(h, *rowCount);
    } else {
      // Without a row count the data may end before the region's (or,
      // when neither the segment nor the data says, the page's) last row.
      toDataEnd = true;
      if (h == 0xFFFFFFFF) h = visibleRows(y, h);
      // Arithmetic data then ends at its end, marker or not.
      const size_t n = ownData.size();
      if (!mmr && n >= 2 && (unsigned char)ownData[n - 2] == 0xFF && (unsigned char)ownData[n - 1] == 0xAC) {
        ownData.resize(n - 2);
      }
    }
    // A row count of 0, or a region without visible rows, leaves nothing to decode.
    if (h == 0) {
      return;
    }
    Object noDict;
    noDict.initNull();
    ownStr.reset(new MemStream(ownData.data(), 0, (unsigned)ownData.size(), &noDict, 0));
    // This has to come before the arithmetic decoder is started below, so that it starts on the
    // copied data and not on the segment's stream.
    attachDecoders(ownStr.get());
    mmrDataLength = (int)ownData.size();
  }
  if (!mmr) {
    resetGenericStats(templ, nullptr);
    arithDecoder.start();
  }
  unsigned rows = h;
  // The page is grown first because the visible rows depend on its height. Rows are decoded from
  // the top down, so the rows below the page can simply be left out.
  if (imm) {
    growPage(y, h);
    rows = visibleRows(y, h);
    if (rows == 0) {
      return;
    }
  }
  // an immediate region larger than the work left is decoded as far as the
  // budget goes: the top of it is better than nothing (a size that cannot
  // be a bitmap is reported as such by readGenericBitmap)
  bool cut = false;
  if (imm && JBIG2Bitmap::validSize(w, rows)) {
    // The price of a pixel has to be the one readGenericBitmap charges, or a region cut to fit
    // could still be refused there. With 6,000,000 units left, w = 1000 and a cost of 3, 2000 rows
    // are affordable.
    const uint64_t cost = genericPixelCost(mmr, genericParams(templ, tpgdOn, nullptr, atx, aty));
    const uint64_t affordable = workLeft() / ((uint64_t)w * cost);
    if (affordable == 0) {
      exceedWork();
      return;
    }
    if (affordable < rows) {
      rows = (unsigned)affordable;
      cut = true;
    }
  }
  JBIG2Bitmap *bitmap =
      readGenericBitmap(mmr, w, rows, templ, tpgdOn, false, nullptr, atx, aty, mmrDataLength, toDataEnd);
  if (!bitmap) {
    return;
  }
  if (imm) {
    pageBitmap->combine(bitmap, (int)x, (int)y, extCombOp);
    delete bitmap;
    // The limit is reported only after the decoded top has been combined with the page.
    if (cut) {
      exceedWork();
      return;
    }
  } else {
    bitmap->setSegNum(segNum);
    storeSegment(bitmap);
  }
}

// Decodes one bitmap from the decoder that the caller has set up; for arithmetic data the
// statistics must be reset and the decoder started beforehand. The caller owns the result, which
// is null when the bitmap cannot be made or the work budget does not cover it. Damaged or short
// data still gives a bitmap, with the rows that could be decoded.
JBIG2Bitmap *JBIG2Stream::readGenericBitmap(bool mmr, int w, int h, unsigned templ, bool tpgdOn, bool useSkip,
                                            const JBIG2Bitmap *skip, const int *atx, const int *aty, int mmrDataLength,
                                            bool toDataEnd) {
  const JBIG2GenericDecoder::Params p = genericParams(templ, tpgdOn, useSkip ? skip : nullptr, atx, aty);
  std::unique_ptr<JBIG2Bitmap> bitmap(newBitmap(w, h));
  // newBitmap paid one unit a pixel
  if (!bitmap || !spend((uint64_t)w * h * (genericPixelCost(mmr, p) - 1))) {
    return nullptr;
  }
  bitmap->clearToZero();
  if (mmr) {
    decodeGenericMMR(bitmap.get(), mmrDataLength, toDataEnd);
  } else if (toDataEnd) {
    // The rows the data holds; those that would come from the fill are
    // left white.
    arithDecoder.setPastEndLimit(maxPastDataEnd);
    const int whole = JBIG2GenericDecoder::decode(arithDecoder, genericRegionStats.get(), p, bitmap.get());
    // The decoder is shared with other segments, so the limit set for this bitmap is put back at
    // once.
    arithDecoder.setPastEndLimit(JArithmeticDecoder::maxPastEnd);
    if (whole < h) {
      // Clears from the first row that was not decoded whole, which may already hold some pixels.
      // With whole = 10 and h = 40, rows 10 to 39 become white.
      memset(bitmap->getDataPtr() + (size_t)whole * bitmap->getLineSize(), 0,
             (size_t)(h - whole) * bitmap->getLineSize());
    }
  } else {
    JBIG2GenericDecoder::decode(arithDecoder, genericRegionStats.get(), p, bitmap.get());
    // The rows decoded so far are kept; the rest would come from the fill.
    if (arithDecoder.exhausted()) reportDamage("JBIG2 generic region data ended early");
  }
  return bitmap.release();
}

// Only the AT pairs the template uses are copied, four for template 0 and one otherwise, so
// callers may pass arrays whose further entries mean nothing for their template.
JBIG2GenericDecoder::Params JBIG2Stream::genericParams(unsigned templ, bool tpgdOn, const JBIG2Bitmap *skip,
                                                       const int *atx, const int *aty) {
  JBIG2GenericDecoder::Params p;
  p.templ = templ & 3;
  p.tpgdOn = tpgdOn;
  p.skip = skip;
  if (atx && aty) {
    std::copy(atx, atx + (p.templ == 0 ? 4 : 1), p.atx);
    std::copy(aty, aty + (p.templ == 0 ? 4 : 1), p.aty);
  }
  return p;
}

// The general arithmetic run is charged three units a pixel, the template runs and MMR one. The
// result must not fall below 1, because readGenericBitmap subtracts the unit already paid.
unsigned JBIG2Stream::genericPixelCost(bool mmr, const JBIG2GenericDecoder::Params &p) {
  return !mmr && JBIG2GenericDecoder::chooseRun(p) == &JBIG2GenericDecoder::runGeneral ? 3 : 1;
}

// Decodes rows as lists of colour changes, each coded relative to the row above. Even entries of a
// list start a black run and odd entries end it, so the parity of the list's length is the current
// colour. Runs are ORed into the bitmap, which must therefore be cleared beforehand.
void JBIG2Stream::decodeGenericMMR(JBIG2Bitmap *bitmap, int mmrDataLength, bool toDataEnd) {
  const int w = bitmap->getWidth(), h = bitmap->getHeight();
  mmrDecoder.reset();
  // Decoded as far as the data goes: what the codes read beyond its end
  // give is no fault of the data.
  mmrDecoder.setQuietAtEnd(toDataEnd);
  struct Loud {
    JBIG2MMRDecoder &d;
    ~Loud() { d.setQuietAtEnd(false); }
  } loud{mmrDecoder};
  auto quiet = [&]() { return toDataEnd && mmrDecoder.atEnd(); };
  // changing elements: strictly increasing positions where the colour flips
  std::vector<int> refLine, codingLine;
  refLine.reserve(w + 3);
  codingLine.reserve(w + 3);
  // The row above the first one is all white, so it has no change before w. Three entries of w are
  // needed: the search for b1 stops at the first at the latest, the colour step may move on by
  // one, and b2 is the entry after that.
  refLine.assign(3, w);

  // Adds a change at p and keeps the list strictly increasing. A second change at the same place
  // cancels the first, since the run between them is empty: {4, 9} with another change at 9
  // becomes {4}, and the black run from 4 goes on. Entries beyond p are dropped when p lies to the
  // left of them.
  auto addChange = [&](int p) {
    while (!codingLine.empty() && codingLine.back() > p) {
      codingLine.pop_back();
    }
    if (!codingLine.empty() && codingLine.back() == p) {
      codingLine.pop_back();
    } else {
      codingLine.push_back(p);
    }
  };
  // a few messages per bitmap: damaged data could repeat them on every row
  unsigned nErrors = 0;
  // Limits a position to the row's width. The argument is 64 bits wide because a start plus a
  // damaged run length may not fit an int.
  auto clampRight = [&](int64_t p) -> int {
    if (p > w) {
      if (!quiet() && nErrors++ < 8) {
        error(errSyntaxError, getPos(), "JBIG2 MMR row is wrong length ({0:d})", (int)std::min<int64_t>(p, INT_MAX));
        markDamaged("JBIG2 MMR row is wrong length");
      }
      return w;
    }
    return (int)p;
  };
  // A run is a number of codes of 64 or more followed by one below 64, all added up: 200 is 192 +
  // 8. The sum stops growing once it reaches INT_MAX, but codes are still read up to the closing
  // one, so the bit position stays right.
  auto readRun = [&](bool black) -> int64_t {
    int64_t run = 0;
    int code;
    do {
      code = black ? mmrDecoder.getBlackCode() : mmrDecoder.getWhiteCode();
      if (run < INT_MAX) {
        run += code;
      }
    } while (code >= 64);
    return run;
  };

  for (int y = 0; y < h; ++y) {
    // Data decoded as far as it goes may end with end-of-block.
    if (toDataEnd && mmrDecoder.get24Bits() == 0x001001) {
      break;
    }
    codingLine.clear();
    // Starts just left of the row, so that a change at pixel 0 of the row above still counts as
    // lying to the right of a0.
    int a0 = -1;
    size_t bi = 0;
    while (a0 < w) {
      int color = (int)(codingLine.size() & 1);
      // The search goes on from the last position, which is right only while the entries before bi
      // are not beyond a0. The colour step below can skip an entry that is still to the right, and
      // a vertical code to the left may then end before it.
      if (bi > 0 && refLine[bi - 1] > a0) {
        bi = 0; // a0 moved back (damaged data)
      }
      while (refLine[bi] <= a0) {
        ++bi;
      }
      // b1 must be a change to the opposite of the current colour. Those to black have even
      // indexes, so with white (0) an odd bi moves on by one.
      if ((int)(bi & 1) != color) {
        ++bi;
      }
      const int b1 = refLine[bi], b2 = refLine[bi + 1];
      int code = mmrDecoder.get2DCode();
      if (code == EOF) {
        // the rest of the row is white
        if (color) {
          // Ends the open black run at a0; otherwise drawing would extend it to the right edge.
          addChange(std::max(a0, 0));
        }
        break;
      }
      if (code == 0) { // pass
        // Pass mode skips a run of the row above. No change is added, so the colour stays the same
        // across b2.
        a0 = b2;
      } else if (code == 1) { // horizontal
        int64_t start = std::max(a0, 0);
        // The runs are read in this order, first the current colour and then the other. As two
        // changes are added, the colour after them is the one before.
        int64_t run1 = readRun(color), run2 = readRun(!color);
        int a1 = clampRight(start + run1);
        addChange(a1);
        int a2 = clampRight((int64_t)a1 + run2);
        addChange(a2);
        a0 = a2;
        if (a0 < 0) {
          a0 = 0;
        }
      } else { // vertical
        static const int delta[9] = {0, 0, 0, 1, -1, 2, -2, 3, -3};
        // Codes from 2 up pick the offset of the new change from b1: with b1 = 20, code 2 gives
        // 20, code 3 gives 21 and code 4 gives 19.
        int64_t a1 = (int64_t)b1 + delta[code];
        if (a1 < 0) {
          if (!quiet() && nErrors++ < 8) {
            reportDamage("Invalid JBIG2 MMR code");
          }
          a1 = 0;
        }
        int p = clampRight(a1);
        addChange(p);
        a0 = p;
      }
    }
    // A row that needed codes from beyond the data is not drawn, nor any
    // after it.
    if (toDataEnd && mmrDecoder.readPastEnd()) {
      break;
    }
    // draw the black runs
    uint8_t *row = bitmap->getDataPtr() + (size_t)y * bitmap->getLineSize();
    for (size_t i = 0; i < codingLine.size(); i += 2) {
      // An odd number of changes leaves the last black run open to the edge: {3, 12, 20} with w =
      // 24 blackens pixels 3 to 11 and 20 to 23.
      int x1 = i + 1 < codingLine.size() ? codingLine[i + 1] : w;
      fillRun(row, codingLine[i], std::min(x1, w));
    }
    // The row just decoded becomes the reference for the next, closed again with its three entries
    // of w. The swapped-out list is cleared at the top of the loop.
    refLine.swap(codingLine);
    refLine.push_back(w);
    refLine.push_back(w);
    refLine.push_back(w);
  }

  if (const char *msg = mmrDecoder.getError()) {
    markDamaged(msg);
  }
  // With a known length, reading continues right after the data, however many bytes the codes
  // took. A negative length means that the caller does not know it, and the data must then close
  // with an end-of-block code.
  if (mmrDataLength >= 0) {
    mmrDecoder.skipTo((unsigned)mmrDataLength);
  } else if (mmrDecoder.get24Bits() != 0x001001) {
    reportDamage("Missing EOFB in JBIG2 MMR bitmap data");
  }
}

//------------------------------------------------------------------------
// refinement regions
//------------------------------------------------------------------------

void JBIG2Stream::readGenericRefinementRegionSeg(unsigned segNum, bool imm, bool /*lossless*/, unsigned /*length*/,
                                                 const std::vector<unsigned> &refSegs) {
  unsigned w, h, x, y, segInfoFlags, flags;
  if (!readULong(&w) || !readULong(&h) || !readULong(&x) || !readULong(&y) || !readUByte(&segInfoFlags)) {
    reportEOF();
    return;
  }
  if (w == 0 || h == 0) {
    reportDamage("Bad size in JBIG2 generic refinement region segment");
    return;
  }
  unsigned extCombOp = segInfoFlags & 7;
  if (!readUByte(&flags)) {
    reportEOF();
    return;
  }
  unsigned templ = flags & 1;
  bool tpgrOn = (flags >> 1) & 1;
  int atx[2] = {0, 0}, aty[2] = {0, 0};
  if (templ == 0) {
    // The first pair places a pixel in the region being decoded, the second one in the reference
    // bitmap. Template 1 has neither.
    if (!readByte(&atx[0]) || !readByte(&aty[0]) || !readByte(&atx[1]) || !readByte(&aty[1])) {
      reportEOF();
      return;
    }
  }

  // Without a referred segment the page itself is the reference, so it must reach down to the
  // region even if the result is only stored.
  if (imm || refSegs.empty()) {
    growPage(y, h);
  }
  unsigned rows = h;
  if (imm) {
    rows = visibleRows(y, h);
    if (rows == 0) {
      return;
    }
  }

  std::unique_ptr<JBIG2Bitmap> pageSlice;
  const JBIG2Bitmap *refBitmap;
  if (refSegs.size() > 1) {
    reportDamage("Bad reference in JBIG2 generic refinement segment");
    return;
  }
  if (refSegs.size() == 1) {
    JBIG2Segment *seg = findSegment(refSegs[0]);
    if (!seg || seg->getType() != jbig2SegBitmap) {
      reportDamage("Bad bitmap reference in JBIG2 generic refinement segment");
      return;
    }
    refBitmap = static_cast<JBIG2Bitmap *>(seg);
  } else {
    if (!pageBitmap || !JBIG2Bitmap::validSize(w, rows) || !spend((uint64_t)w * rows)) {
      reportDamage("Bad size in JBIG2 generic refinement region segment");
      return;
    }
    // The slice is taken at the region's own position, so reference and region line up and the
    // offsets passed below are both 0.
    pageSlice.reset(pageBitmap->getSlice(x, y, w, rows));
    refBitmap = pageSlice.get();
  }

  resetRefinementStats(templ, nullptr);
  arithDecoder.start();
  JBIG2Bitmap *bitmap = readGenericRefinementRegion(w, rows, templ, tpgrOn, refBitmap, 0, 0, atx, aty);

  if (bitmap) {
    if (imm) {
      pageBitmap->combine(bitmap, (int)x, (int)y, extCombOp);
      delete bitmap;
    } else {
      bitmap->setSegNum(segNum);
      storeSegment(bitmap);
    }
  }

  // the reference is consumed
  if (refSegs.size() == 1) {
    // This comes last because refBitmap points to that segment while the region is decoded. It is
    // also done when no bitmap came out.
    discardSegment(refSegs[0]);
  }
}

// Decodes a bitmap as a correction of refBitmap, where region pixel (x, y) corresponds to
// reference pixel (x - refDX, y - refDY). The caller owns the result, which is null when the size
// or the work budget does not allow it. The statistics must be reset and the decoder started
// before the call.
JBIG2Bitmap *JBIG2Stream::readGenericRefinementRegion(int w, int h, unsigned templ, bool tpgrOn,
                                                      const JBIG2Bitmap *refBitmap, int refDX, int refDY,
                                                      const int *atx, const int *aty) {
  // refinement costs several times a generic pixel
  if (!JBIG2Bitmap::validSize(w, h) || !spend(3 * (uint64_t)w * h)) {
    return nullptr;
  }
  JBIG2Bitmap *bitmap = newBitmap(w, h);
  if (!bitmap) {
    return nullptr;
  }
  bitmap->clearToZero();
  JArithmeticDecoderStats *stats = refinementRegionStats.get();
  const JBIG2Bitmap *ref = refBitmap;
  const int refW = ref->getWidth(), refH = ref->getHeight();
  // rows of the region (y - 1, y) and of the reference (ry - 1 .. ry + 1);
  // NULL outside their bitmaps
  auto regionRow = [&](int64_t yy) -> const uint8_t * {
    return yy >= 0 && yy < h ? bitmap->getDataPtr() + (size_t)yy * bitmap->getLineSize() : nullptr;
  };
  auto refRow = [&](int64_t yy) -> const uint8_t * {
    return yy >= 0 && yy < refH ? ref->getDataPtr() + (size_t)yy * ref->getLineSize() : nullptr;
  };
  // Pixels outside a bitmap read as 0, so the contexts need no special cases at the edges.
  auto px = [](const uint8_t *row, int64_t xx, int ww) -> unsigned {
    return (row && xx >= 0 && xx < ww) ? (row[xx >> 3] >> (7 - (xx & 7))) & 1 : 0;
  };
  int ltp = 0;
  for (int y = 0; y < h; ++y) {
    if (tpgrOn) {
      // The decoded bit says whether the mode changes, not what it is: a 0 keeps the mode of the
      // row above.
      ltp ^= arithDecoder.decodeBit(refinementLTPContext[templ & 1], stats);
    }
    const int64_t ry = (int64_t)y - refDY;
    uint8_t *row = bitmap->getDataPtr() + (size_t)y * bitmap->getLineSize();
    const uint8_t *row1 = regionRow(y - 1);
    const uint8_t *rowAT = templ == 0 ? regionRow((int64_t)y + aty[0]) : nullptr;
    const uint8_t *r0 = refRow(ry - 1), *r1 = refRow(ry), *r2 = refRow(ry + 1);
    const uint8_t *rAT = templ == 0 ? refRow(ry + aty[1]) : nullptr;
    const bool atInRow = templ == 0 && aty[0] == 0; // AT pixel in the row being decoded
    for (int x = 0; x < w; ++x) {
      const int64_t rx = (int64_t)x - refDX;
      if (ltp) {
        // In a predicted row, a pixel whose nine reference neighbours agree takes their colour
        // without a bit being decoded. A sum of 0 leaves the cleared pixel, 9 sets it, and
        // anything between is decoded as usual.
        unsigned sum = px(r0, rx - 1, refW) + px(r0, rx, refW) + px(r0, rx + 1, refW) + px(r1, rx - 1, refW) +
                       px(r1, rx, refW) + px(r1, rx + 1, refW) + px(r2, rx - 1, refW) + px(r2, rx, refW) +
                       px(r2, rx + 1, refW);
        if (sum == 0) {
          continue;
        }
        if (sum == 9) {
          row[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
          continue;
        }
      }
      unsigned cx;
      if (templ == 0) {
        unsigned at0 = 0;
        // The AT pixel counts only if it was decoded before this one, in a row above or to the
        // left in the same row. Elsewhere it reads as 0.
        if (aty[0] < 0 || (atInRow && atx[0] < 0)) {
          at0 = px(atInRow ? row : rowAT, (int64_t)x + atx[0], w);
        }
        // The 13 bits of template 0. The reference pixel at (0, 0) sits in bit 8, which
        // refinementLTPContext[0] = 0x0100 relies on, so the two must change together.
        cx = px(row, x - 1, w) | (px(row1, x + 1, w) << 1) | (px(row1, x, w) << 2) | (at0 << 3) |
             (px(r2, rx + 1, refW) << 4) | (px(r2, rx, refW) << 5) | (px(r2, rx - 1, refW) << 6) |
             (px(r1, rx + 1, refW) << 7) | (px(r1, rx, refW) << 8) | (px(r1, rx - 1, refW) << 9) |
             (px(r0, rx + 1, refW) << 10) | (px(r0, rx, refW) << 11) | (px(rAT, rx + atx[1], refW) << 12);
      } else {
        // The 10 bits of template 1, with the reference pixel at (0, 0) in bit 7, matching
        // refinementLTPContext[1] = 0x0080.
        cx = px(row, x - 1, w) | (px(row1, x + 1, w) << 1) | (px(row1, x, w) << 2) | (px(row1, x - 1, w) << 3) |
             (px(r2, rx + 1, refW) << 4) | (px(r2, rx, refW) << 5) | (px(r1, rx + 1, refW) << 6) |
             (px(r1, rx, refW) << 7) | (px(r1, rx - 1, refW) << 8) | (px(r0, rx, refW) << 9);
      }
      if (arithDecoder.decodeBit(cx, stats)) {
        // Written at once, since the next pixel's context reads it back from the row.
        row[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
      }
    }
  }
  return bitmap;
}

//------------------------------------------------------------------------
// pattern dictionaries and halftone regions
//------------------------------------------------------------------------

void JBIG2Stream::readPatternDictSeg(unsigned segNum, unsigned length) {
  unsigned flags, patternW, patternH, grayMax;
  if (!readUByte(&flags) || !readUByte(&patternW) || !readUByte(&patternH) || !readULong(&grayMax)) {
    reportEOF();
    return;
  }
  if (patternW == 0 || patternH == 0) {
    reportDamage("Bad size in JBIG2 pattern dictionary segment");
    return;
  }
  bool mmr = flags & 1;
  unsigned templ = (flags >> 1) & 3;
  // Computed in 64 bits, so a grayMax of 0xFFFFFFFF does not wrap to 0 patterns. The patterns are
  // coded side by side in one bitmap: grayMax = 15 and patternW = 8 give 16 patterns in a width of
  // 128.
  uint64_t nPatterns = (uint64_t)grayMax + 1;
  uint64_t collW = nPatterns * patternW;
  if (nPatterns > maxPatterns || !JBIG2Bitmap::validSize((int64_t)collW, patternH)) {
    reportDamage("Bad size in JBIG2 pattern dictionary segment");
    return;
  }
  if (!mmr) {
    resetGenericStats(templ, nullptr);
    arithDecoder.start();
  }
  // The first AT pixel lies one pattern width to the left, at the same place in the previous
  // pattern.
  int atx[4] = {-(int)patternW, -3, 2, -2};
  int aty[4] = {0, -1, -2, -2};
  // The 7 bytes taken off the length are the flags, the two sizes and grayMax.
  std::unique_ptr<JBIG2Bitmap> bitmap(
      readGenericBitmap(mmr, (int)collW, (int)patternH, templ, false, false, nullptr, atx, aty, (int)(length - 7)));
  if (!bitmap) {
    return;
  }
  // Cutting the bitmap into slices copies each pixel once more, which is paid for separately.
  if (!spend(collW * patternH)) {
    return;
  }
  JBIG2PatternDict *patternDict = new JBIG2PatternDict(segNum, (unsigned)nPatterns);
  for (unsigned i = 0; i < (unsigned)nPatterns; ++i) {
    patternDict->setBitmap(i, bitmap->getSlice(i * patternW, 0, patternW, patternH));
  }
  storeSegment(patternDict);
}

// Draws a grid of patterns chosen by gray values. The values are decoded first, one bit plane
// after the other, and the patterns are then placed along a grid that may be slanted.
void JBIG2Stream::readHalftoneRegionSeg(unsigned segNum, bool imm, bool /*lossless*/, unsigned /*length*/,
                                        const std::vector<unsigned> &refSegs) {
  unsigned w, h, x, y, segInfoFlags, flags, gridW, gridH, stepX, stepY;
  int gridX, gridY;
  if (!readULong(&w) || !readULong(&h) || !readULong(&x) || !readULong(&y) || !readUByte(&segInfoFlags) ||
      !readUByte(&flags) || !readULong(&gridW) || !readULong(&gridH) || !readLong(&gridX) || !readLong(&gridY) ||
      !readUWord(&stepX) || !readUWord(&stepY)) {
    reportEOF();
    return;
  }
  unsigned extCombOp = segInfoFlags & 7;
  bool mmr = flags & 1;
  unsigned templ = (flags >> 1) & 3;
  bool enableSkip = (flags >> 3) & 1;
  unsigned combOp = (flags >> 4) & 7;
  unsigned defPixel = (flags >> 7) & 1;

  if (w == 0 || h == 0 || w >= INT_MAX / h || !JBIG2Bitmap::validSize(w, h)) {
    reportDamage("Bad bitmap size in JBIG2 halftone segment");
    return;
  }
  if (gridW == 0 || gridH == 0 || gridW >= INT_MAX / gridH || !JBIG2Bitmap::validSize(gridW, gridH)) {
    reportDamage("Bad grid size in JBIG2 halftone segment");
    return;
  }
  JBIG2Segment *seg = refSegs.size() == 1 ? findSegment(refSegs[0]) : nullptr;
  if (!seg || seg->getType() != jbig2SegPatternDict) {
    reportDamage("Bad symbol dictionary reference in JBIG2 halftone segment");
    return;
  }
  JBIG2PatternDict *patternDict = static_cast<JBIG2PatternDict *>(seg);
  const unsigned nPatterns = patternDict->getSize();
  unsigned bpp = 0;
  // Finds the smallest number of bits that can number all patterns: 5 patterns need 3. A single
  // pattern needs 0, so no plane is read and each gray value is 0.
  while (bpp < 32 && (uint64_t(1) << bpp) < nPatterns) {
    ++bpp;
  }
  const JBIG2Bitmap *pattern0 = patternDict->getBitmap(0);
  const int patternW = pattern0->getWidth(), patternH = pattern0->getHeight();

  if (!mmr) {
    // Done once for all planes: the statistics and the decoder's state carry over from one plane
    // to the next.
    resetGenericStats(templ, nullptr);
    arithDecoder.start();
  }

  unsigned rows = h, cols = w;
  if (imm) {
    growPage(y, h);
    rows = visibleRows(y, h);
    cols = visibleCols(x, w);
    if (rows == 0 || cols == 0) {
      return;
    }
  }
  std::unique_ptr<JBIG2Bitmap> bitmap(newBitmap(cols, rows));
  if (!bitmap) {
    return;
  }
  bitmap->setSegNum(segNum);
  if (defPixel) {
    bitmap->clearToOne();
  } else {
    bitmap->clearToZero();
  }

  const uint64_t nCells = (uint64_t)gridW * gridH;
  // A cell costs one unit plus one for every 32 pixels of its pattern, so an 8 by 8 pattern costs
  // 3.
  if (!spend(nCells * (1 + (uint64_t)patternW * patternH / 32))) {
    return;
  }
  // Grid positions are in 1/256 pixel, and the shift drops the fraction: with gridX = 0, stepY = 0
  // and stepX = 1280, cell n = 3 is at 3840 >> 8 = 15. The sums are 64 bits wide because a large
  // grid would overflow an int.
  auto cellX = [&](int64_t m, int64_t n) { return ((int64_t)gridX + m * stepY + n * stepX) >> 8; };
  auto cellY = [&](int64_t m, int64_t n) { return ((int64_t)gridY + m * stepX - n * stepY) >> 8; };

  std::unique_ptr<JBIG2Bitmap> skipBitmap;
  if (enableSkip) {
    skipBitmap.reset(newBitmap(gridW, gridH));
    if (!skipBitmap) {
      return;
    }
    skipBitmap->clearToZero();
    for (unsigned m = 0; m < gridH; ++m) {
      for (unsigned n = 0; n < gridW; ++n) {
        int64_t xx = cellX(m, n), yy = cellY(m, n);
        // Marks cells whose pattern lies wholly outside the region. The test uses the full w and
        // h, not the visible part, because skipped pixels are not in the coded data and a
        // different choice would put the decoder out of step.
        if (xx + patternW <= 0 || xx >= (int64_t)w || yy + patternH <= 0 || yy >= (int64_t)h) {
          skipBitmap->setPixel((int)n, (int)m);
        }
      }
    }
  }

  std::vector<uint32_t> grayImg;
  grayImg.assign(nCells, 0);
  // These are the nominal AT positions of the templates, so planes without a skip bitmap can take
  // the fast run.
  int atx[4] = {templ <= 1 ? 3 : 2, -3, 2, -2};
  int aty[4] = {-1, -1, -2, -2};
  for (int j = (int)bpp - 1; j >= 0; --j) {
    // The length of a single MMR plane is not known, hence the -1.
    std::unique_ptr<JBIG2Bitmap> plane(
        readGenericBitmap(mmr, gridW, gridH, templ, false, enableSkip, skipBitmap.get(), atx, aty, -1));
    if (!plane) {
      return;
    }
    size_t i = 0;
    for (unsigned m = 0; m < gridH; ++m) {
      for (unsigned n = 0; n < gridW; ++n, ++i) {
        uint32_t g = grayImg[i];
        // Planes come highest bit first in Gray code, so each bit is XORed with the one decoded
        // before it, now the lowest of g. Plane bits 1, 1, 0 give 1, then 2, then 4.
        grayImg[i] = (g << 1) | ((uint32_t)plane->getPixel((int)n, (int)m) ^ (g & 1));
      }
    }
  }

  size_t i = 0;
  for (unsigned m = 0; m < gridH; ++m) {
    for (unsigned n = 0; n < gridW; ++n, ++i) {
      // Skipped cells have gray value 0, which would otherwise draw pattern 0.
      if (enableSkip && skipBitmap->getPixel((int)n, (int)m)) {
        continue;
      }
      // a gray value without a pattern leaves the cell alone
      if (grayImg[i] >= nPatterns) {
        continue;
      }
      int64_t xx = cellX(m, n), yy = cellY(m, n);
      // Positions are checked before they are narrowed to int, as a cell far outside could wrap
      // round into the region.
      if (xx <= INT_MIN || xx > INT_MAX || yy <= INT_MIN || yy > INT_MAX) {
        continue;
      }
      bitmap->combine(patternDict->getBitmap(grayImg[i]), (int)xx, (int)yy, combOp);
    }
  }

  if (imm) {
    // The page takes the pixels only, and the bitmap is freed on return. A stored region is
    // released to the segment list instead.
    pageBitmap->combine(bitmap.get(), (int)x, (int)y, extCombOp);
  } else {
    storeSegment(bitmap.release());
  }
}
