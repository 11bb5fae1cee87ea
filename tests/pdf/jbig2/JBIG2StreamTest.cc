// The JBIG2Decode filter on streams built by the test encoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "ErrorCapture.h"
#include "FilterFixtures.h"
#include "FilterTestUtil.h"
#include "Jbig2TestUtil.h"
#include "Jbig2Writer.h"
#include "MemStreams.h"
#include "pdf/filter/DecodeFilter.h"
#include "pdf/jbig2/JBIG2Bitmap.h"
#include "pdf/stream/Stream.h"

using namespace jbig2w;

namespace {

void expectPage(const Jbig2Result &r, const Image &expected) {
  EXPECT_TRUE(r.errors.empty()) << r.errors.front();
  EXPECT_EQ(r.lastError, decodeErrNone) << r.lastErrorMsg;
  ASSERT_EQ(r.bytes.size(), expected.filterBytes().size());
  Image got = r.image(expected.w);
  EXPECT_TRUE(got == expected);
}

Bytes genericSeg(uint32_t segNum, unsigned type, const Image &img, int x, int y, int op, const Bytes &data) {
  Bytes d = regionInfo(img.w, img.h, x, y, op);
  append(d, data);
  return segment(segNum, type, {}, d);
}

//------------------------------------------------------------------------
// generic regions
//------------------------------------------------------------------------

TEST(JBIG2Generic, ArithmeticTemplatesAndTypicalPrediction) {
  for (int templ = 0; templ < 4; ++templ) {
    for (int tpgdon = 0; tpgdon < 2; ++tpgdon) {
      for (int kind = 0; kind < 2; ++kind) {
        Image img = kind ? repeatedRows(61, 37, templ + 7) : Image::random(61, 37, templ * 3 + tpgdon, 35);
        Bytes s = pageInfo(0, 67, 40);
        append(s, genericSeg(1, 38, img, 3, 2, 0, genericArithData(img, templ, AT::nominal(templ), tpgdon)));
        Image expected(67, 40);
        expected.draw(img, 3, 2, 0);
        std::string name =
            "generic_t" + std::to_string(templ) + "_tp" + std::to_string(tpgdon) + "_" + std::to_string(kind);
        SCOPED_TRACE(name);
        expectPage(decodeJbig2(s), expected);
      }
    }
  }
}

TEST(JBIG2Generic, AdaptivePixelsFarAndNear) {
  struct Case {
    int templ;
    AT at;
  };
  std::vector<Case> cases;
  Case c0{0, {}};
  int x0[4] = {-9, 9, -5, 4}, y0[4] = {-1, -1, -3, -2};
  std::copy(x0, x0 + 4, c0.at.x);
  std::copy(y0, y0 + 4, c0.at.y);
  cases.push_back(c0);
  Case c1{1, {}};
  c1.at.x[0] = -12;
  c1.at.y[0] = 0;
  cases.push_back(c1);
  Case c3{3, {}};
  c3.at.x[0] = 40;
  c3.at.y[0] = -4;
  cases.push_back(c3);
  for (const Case &c : cases) {
    Image img = Image::shapes(70, 30, 99 + c.templ);
    Bytes s = pageInfo(0, 70, 30);
    append(s, genericSeg(1, 38, img, 0, 0, 0, genericArithData(img, c.templ, c.at, false)));
    expectPage(decodeJbig2(s), img);
  }
}

TEST(JBIG2Generic, MMRWidthsAndLengthRules) {
  for (int w : {1, 8, 67, 300, 3000}) {
    Image img = w == 3000 ? Image::shapes(w, 12, 5) : Image::random(w, 9, w, 40);
    if (w == 3000) {
      for (int x = 10; x < 2950; ++x) { // long runs need extended make-up codes
        img.set(x, 4, 1);
      }
    }
    // intermediate with a known length, then drawn through a refinement-free
    // path: a known-length immediate region and an unknown-length one
    for (int unknown = 0; unknown < 2; ++unknown) {
      Bytes s = pageInfo(0, w, img.h);
      Bytes d = regionInfo(img.w, img.h, 0, 0, 0);
      append(d, genericMMRData(img, unknown));
      if (unknown) {
        append(s, segmentHeader(1, 38, {}, 0xFFFFFFFF));
        append(s, d);
        putU32(s, img.h); // row count
      } else {
        append(s, segment(1, 38, {}, d));
      }
      // a later region proves the segment loop stayed in step
      Image dot(1, 1, 1);
      append(s, genericSeg(2, 38, dot, 0, 0, 2, genericArithData(dot, 0, AT::nominal(0), false)));
      Image expected = img;
      expected.draw(dot, 0, 0, 2);
      std::string name = "mmr_w" + std::to_string(w) + "_u" + std::to_string(unknown);
      SCOPED_TRACE(name);
      expectPage(decodeJbig2(s), expected);
    }
  }
}

TEST(JBIG2Generic, MMRRunBeyondWidthIsClampedWithMessage) {
  // horizontal mode: white 3, black 10 on an 8-pixel row
  BitWriter bw;
  for (const char *bits : {"001", "1000", "0000100", "000000000001", "000000000001"}) {
    for (const char *p = bits; *p; ++p) {
      bw.put(*p == '1', 1);
    }
  }
  Bytes d = regionInfo(8, 1, 0, 0, 0);
  putU8(d, 1);
  append(d, bw.bytes);
  Bytes s = pageInfo(0, 8, 1);
  append(s, segmentHeader(1, 38, {}, 0xFFFFFFFF));
  append(s, d);
  putU32(s, 1);
  Jbig2Result r = decodeJbig2(s);
  EXPECT_TRUE(r.hasError("JBIG2 MMR row is wrong length (13)"));
  ASSERT_EQ(r.bytes.size(), 1u);
  EXPECT_EQ(r.bytes[0], 0xE0); // pixels 3..7 black
}

// An immediate arithmetic region of unknown data length ends with the
// marker 0xFF 0xAC and a row count; the region's own height may be unknown
// as well. The region is drawn, and the next segment is read after it.
TEST(JBIG2Generic, ArithmeticRegionOfUnknownLength) {
  const Image img = Image::shapes(40, 21, 3);
  struct Case {
    const char *what;
    uint32_t regionH, rowCount;
    uint32_t pageH; // 0xFFFFFFFF: striped, stripes of 16
    int drawnRows;  // of img
    int pageRows;
  } cases[] = {
      {"height known", 21, 21, 24, 21, 24},
      {"height unknown", 0xFFFFFFFF, 21, 24, 21, 24},
      {"fewer rows than the height", 21, 15, 24, 15, 24},
      {"on a striped page", 0xFFFFFFFF, 21, 0xFFFFFFFF, 21, 21},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes s = pageInfo(0, 40, c.pageH, 0, c.pageH == 0xFFFFFFFF ? 0x8000 | 16 : 0);
    Bytes d = regionInfo(40, c.regionH, 0, 0, 0);
    append(d, genericArithData(img.slice(0, 0, 40, c.drawnRows), 0, AT::nominal(0), false));
    ASSERT_EQ(d[d.size() - 2], 0xFF); // the encoder ends with the marker
    ASSERT_EQ(d[d.size() - 1], 0xAC);
    append(s, segmentHeader(1, 38, {}, 0xFFFFFFFF));
    append(s, d);
    putU32(s, c.rowCount);
    // a later region proves the segment loop stayed in step
    Image dot(1, 1, 1);
    append(s, genericSeg(2, 38, dot, 39, 0, 2, genericArithData(dot, 0, AT::nominal(0), false)));
    Image expected(40, c.pageRows);
    expected.draw(img.slice(0, 0, 40, c.drawnRows), 0, 0, 0);
    expected.draw(dot, 39, 0, 2);
    expectPage(decodeJbig2(s), expected);
  }
}

// The other ways writers end such a region: without the end marker and with
// the row count as the stream's last four bytes, with the marker as the
// stream's last bytes, without either, and as an immediate lossless region.
TEST(JBIG2Generic, ArithmeticRegionOfUnknownLengthEndings) {
  const Image img = Image::shapes(40, 21, 3);
  enum Ending { strippedMarker, markerAtEnd, noEnd, markerAndCount };
  struct Case {
    const char *what;
    unsigned type;
    uint32_t regionH;
    Ending ending;
    uint32_t rowCount;
    int drawnRows; // of img, coded and drawn
    bool warned;
  } cases[] = {
      {"marker stripped, height unknown", 38, 0xFFFFFFFF, strippedMarker, 21, 21, false},
      {"marker stripped, fewer rows than the height", 38, 21, strippedMarker, 15, 15, false},
      {"marker at the end, height known", 38, 21, markerAtEnd, 0, 21, false},
      {"marker at the end, height unknown", 38, 0xFFFFFFFF, markerAtEnd, 0, 21, false},
      {"neither marker nor row count", 38, 21, noEnd, 0, 21, true},
      {"neither, height unknown", 38, 0xFFFFFFFF, noEnd, 0, 21, true},
      {"immediate lossless", 39, 0xFFFFFFFF, markerAndCount, 21, 21, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A page as high as the image, so that a region of unknown height and
    // row count takes the page's rows.
    Bytes s = pageInfo(0, 40, 21);
    Bytes d = regionInfo(40, c.regionH, 0, 0, 0);
    append(d, genericArithData(img.slice(0, 0, 40, c.drawnRows), 0, AT::nominal(0), false));
    if (c.ending == strippedMarker || c.ending == noEnd) d.resize(d.size() - 2);
    append(s, segmentHeader(1, c.type, {}, 0xFFFFFFFF));
    append(s, d);
    if (c.ending == strippedMarker || c.ending == markerAndCount) putU32(s, c.rowCount);
    Image expected(40, 21);
    expected.draw(img.slice(0, 0, 40, c.drawnRows), 0, 0, 0);
    if (c.ending == markerAndCount) {
      // a later region proves the segment loop stayed in step
      Image dot(1, 1, 1);
      append(s, genericSeg(2, 38, dot, 39, 0, 2, genericArithData(dot, 0, AT::nominal(0), false)));
      expected.draw(dot, 39, 0, 2);
    }
    Jbig2Result r = decodeJbig2(s);
    EXPECT_EQ(r.lastError, decodeErrNone) << r.lastErrorMsg;
    EXPECT_EQ(r.hasError("JBIG2 generic region of unknown length lacks its end marker"), c.warned);
    EXPECT_EQ(r.errors.size(), c.warned ? 1u : 0u) << (r.errors.empty() ? "" : r.errors.front());
    ASSERT_EQ(r.bytes.size(), expected.filterBytes().size());
    EXPECT_TRUE(r.image(40) == expected);
  }
}

// A region of known length turned into one of unknown length as writers
// make them: its length field rewritten to 0xFFFFFFFF and the end marker
// (0xFF 0xAC after arithmetic data, 0x00 0x00 after MMR data) and the row
// count appended. The region is decoded with the row count, and the next
// segment is read after it.
TEST(JBIG2Generic, RegionOfUnknownLengthEndsAtItsMarker) {
  const int w = 37;
  // MMR data whose last byte is zero: the marker's zeros follow a zero.
  Image zeroEnded;
  for (unsigned seed = 1; seed < 2000 && zeroEnded.w == 0; ++seed) {
    Image img = Image::random(w, 12, seed, 45);
    if (genericMMRData(img, false).back() == 0) zeroEnded = img;
  }
  ASSERT_EQ(zeroEnded.w, w) << "no image whose MMR data ends with a zero byte";
  enum Coder { arith, mmr, mmrEOFB };
  struct Case {
    const char *what;
    Coder coder;
    Image img;
    uint32_t regionH; // 0xFFFFFFFF: unknown
    uint32_t rowCount;
  } cases[] = {
      {"arithmetic", arith, Image::shapes(w, 21, 3), 21, 21},
      {"arithmetic, height unknown", arith, Image::shapes(w, 21, 3), 0xFFFFFFFF, 21},
      {"arithmetic, fewer rows than the height", arith, Image::shapes(w, 21, 3), 21, 15},
      {"MMR", mmr, Image::random(w, 21, 7, 40), 21, 21},
      {"MMR, height unknown", mmr, Image::random(w, 21, 7, 40), 0xFFFFFFFF, 21},
      {"MMR, fewer rows than the height", mmr, Image::random(w, 21, 7, 40), 21, 15},
      {"MMR with end-of-block", mmrEOFB, Image::random(w, 21, 8, 40), 21, 21},
      {"MMR data ending in a zero byte", mmr, zeroEnded, 12, 12},
      {"MMR data ending in a zero byte, height unknown", mmr, zeroEnded, 0xFFFFFFFF, 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Image coded = c.img.slice(0, 0, w, (int)c.rowCount);
    Bytes d = regionInfo(w, c.regionH, 0, 0, 0);
    append(d, c.coder == arith ? genericArithData(coded, 0, AT::nominal(0), false)
                               : genericMMRData(coded, c.coder == mmrEOFB));
    Bytes seg = segment(1, 38, {}, d);
    // The length field ends the 11-byte header.
    for (int i = 7; i < 11; ++i) seg[(size_t)i] = 0xFF;
    if (c.coder == arith) {
      append(seg, {0xFF, 0xAC});
    } else {
      append(seg, {0x00, 0x00});
    }
    putU32(seg, c.rowCount);
    Bytes s = pageInfo(0, w, 24);
    append(s, seg);
    // a later region proves the segment loop stayed in step
    Image dot(1, 1, 1);
    append(s, genericSeg(2, 38, dot, w - 1, 23, 2, genericArithData(dot, 0, AT::nominal(0), false)));
    Image expected(w, 24);
    expected.draw(coded, 0, 0, 0);
    expected.draw(dot, w - 1, 23, 2);
    expectPage(decodeJbig2(s), expected);
  }
}

// Regions of unknown length whose data simply ends: no end marker, no row
// count. The region is decoded as far as its data goes, the rows below it
// stay white, and the page is kept (one warning, no damage); a region whose
// data was cut short keeps the rows before the cut. Both coders, MMR with
// and without end-of-block.
TEST(JBIG2Generic, RegionOfUnknownLengthWithoutItsEndKeepsWhatItsDataHolds) {
  const int w = 45, pageH = 40;
  // Coded rows end in a white margin, as scanned pages do: the arithmetic
  // decoder carries on a few rows past the data in the white it last saw.
  Image shapes(w, 24);
  shapes.draw(Image::shapes(w, 20, 11), 0, 0, 4);
  const Image random = Image::random(w, 24, 5, 40);
  enum Coder { arith, mmr, mmrEOFB };
  struct Case {
    const char *what;
    Coder coder;
    uint32_t regionH; // 0xFFFFFFFF: unknown
    bool cut;         // the data cut in the middle
  } cases[] = {
      {"arithmetic, height unknown", arith, 0xFFFFFFFF, false},
      {"arithmetic, taller than its data", arith, 36, false},
      {"arithmetic, cut", arith, 0xFFFFFFFF, true},
      {"MMR, height unknown", mmr, 0xFFFFFFFF, false},
      {"MMR, taller than its data", mmr, 36, false},
      {"MMR, cut", mmr, 36, true},
      {"MMR with end-of-block, height unknown", mmrEOFB, 0xFFFFFFFF, false},
      {"MMR with end-of-block, taller than its data", mmrEOFB, 36, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Image &img = c.coder == arith && !c.cut ? shapes : random;
    Bytes d = regionInfo(w, c.regionH, 0, 0, 0);
    Bytes coded =
        c.coder == arith ? genericArithData(img, 0, AT::nominal(0), false) : genericMMRData(img, c.coder == mmrEOFB);
    if (c.coder == arith) coded.resize(coded.size() - 2); // no end marker
    if (c.cut) coded.resize(coded.size() * 3 / 5);
    append(d, coded);
    Bytes s = pageInfo(0, w, pageH);
    append(s, segmentHeader(1, 38, {}, 0xFFFFFFFF));
    append(s, d);
    Jbig2Result r = decodeJbig2(s);
    EXPECT_EQ(r.lastError, decodeErrNone) << r.lastErrorMsg;
    EXPECT_TRUE(r.hasError("JBIG2 generic region of unknown length lacks its end marker"));
    EXPECT_EQ(r.errors.size(), 1u) << r.errors.back();
    ASSERT_EQ(r.bytes.size(), Image(w, pageH).filterBytes().size());
    const Image got = r.image(w);
    // The rows that match the coded image, then white to the page's end.
    int same = 0;
    while (same < img.h && got.slice(0, same, w, 1) == img.slice(0, same, w, 1)) ++same;
    int firstWhite = pageH;
    while (firstWhite > 0 && got.slice(0, firstWhite - 1, w, 1) == Image(w, 1)) --firstWhite;
    if (!c.cut) {
      EXPECT_EQ(same, img.h);
      EXPECT_LE(firstWhite, img.h);
    } else if (c.coder == arith) {
      // The rows coded before the cut, a few rows of what the decoder made
      // of its last bytes, then white.
      EXPECT_GE(same, img.h / 3);
      EXPECT_LT(same, img.h);
      EXPECT_LE(firstWhite, img.h);
    } else {
      // MMR breaks off at the first row it cannot finish from the data.
      EXPECT_GE(same, img.h / 3);
      EXPECT_LT(same, img.h);
      EXPECT_EQ(firstWhite, same);
    }
  }
}

// Some writers leave the JBIG2 file header (identifier, flags, page count)
// in front of the embedded segments; a sequential file reads as if it were
// not there, a random-access one is refused.
TEST(JBIG2Stream, StrayFileHeaderIsSkipped) {
  const Image img = Image::random(24, 10, 5, 30);
  Bytes segs = pageInfo(0, 24, 10);
  append(segs, genericSeg(1, 38, img, 0, 0, 0, genericArithData(img, 1, AT::nominal(1), false)));
  const Bytes id = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  struct Case {
    const char *what;
    Bytes header;
    bool readable;
  } cases[] = {
      {"sequential, one page", {0x01, 0, 0, 0, 1}, true},
      {"sequential, pages unknown", {0x03}, true},
      {"random access", {0x00, 0, 0, 0, 1}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes s = id;
    append(s, c.header);
    append(s, segs);
    Jbig2Result r = decodeJbig2(s);
    if (c.readable) {
      EXPECT_EQ(r.lastError, decodeErrNone) << r.lastErrorMsg;
      EXPECT_TRUE(r.image(24) == img);
    } else {
      EXPECT_TRUE(r.hasError("JBIG2 file of random-access organisation in a PDF stream"));
      EXPECT_NE(r.lastError, decodeErrNone);
    }
  }
  // Globals may carry the header too.
  Bytes globals = id;
  append(globals, Bytes{0x01, 0, 0, 0, 1});
  append(globals, pageInfo(0, 24, 10));
  Bytes page = genericSeg(1, 38, img, 0, 0, 0, genericArithData(img, 1, AT::nominal(1), false));
  Jbig2Result r = decodeJbig2(page, &globals);
  EXPECT_EQ(r.lastError, decodeErrNone) << r.lastErrorMsg;
  EXPECT_TRUE(r.image(24) == img);
}

TEST(JBIG2Generic, CombinationOperatorsAndClipping) {
  // an 8 x 2 region over a 16 x 2 page; both have two equal rows
  const Image base = imageFromText({"XXXX....XXXX....", "XXXX....XXXX...."});
  const Image over = imageFromText({"X.X.X.X.", "X.X.X.X."});
  struct Case {
    int op, x, y;
    const char *row0, *row1;
  };
  const Case cases[] = {
      {0, 5, 0, "XXXX.X.XXXXX....", "XXXX.X.XXXXX...."}, // OR
      {1, 5, 0, "XXXX.....X.X....", "XXXX.....X.X...."}, // AND
      {2, 5, 0, "XXXX.X.XX.X.....", "XXXX.X.XX.X....."}, // XOR
      {3, 5, 0, "XXXX..X..X.XX...", "XXXX..X..X.XX..."}, // XNOR
      {4, 5, 0, "XXXX.X.X.X.X....", "XXXX.X.X.X.X...."}, // REPLACE
      {5, 5, 0, "XXXX....XXXX....", "XXXX....XXXX...."}, // no change
      {6, 5, 0, "XXXX....XXXX....", "XXXX....XXXX...."},
      {4, -3, 0, ".X.X....XXXX....", ".X.X....XXXX...."}, // clipped left
      {2, -3, 0, "X.X.....XXXX....", "X.X.....XXXX...."},
      {4, 12, 0, "XXXX....XXXXX.X.", "XXXX....XXXXX.X."}, // clipped right
      {4, 5, 1, "XXXX....XXXX....", "XXXX.X.X.X.X...."},  // clipped below
  };
  for (const Case &c : cases) {
    Bytes s = pageInfo(0, 16, 2);
    append(s, genericSeg(1, 38, base, 0, 0, 0, genericArithData(base, 0, AT::nominal(0), false)));
    append(s, genericSeg(2, 38, over, c.x, c.y, c.op, genericArithData(over, 0, AT::nominal(0), false)));
    SCOPED_TRACE("op " + std::to_string(c.op) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
    expectPage(decodeJbig2(s), imageFromText({c.row0, c.row1}));
  }
}

// combine() against pixel-by-pixel drawing: every operator, sources of
// several widths at aligned, unaligned and clipped positions; the padding
// bits of the destination rows never change.
TEST(JBIG2Generic, CombineMatchesPixelDrawing) {
  auto toBitmap = [](const Image &img, uint8_t padding) {
    auto b = std::make_unique<JBIG2Bitmap>(0, img.w, img.h);
    memset(b->getDataPtr(), padding, b->getDataSize());
    for (int y = 0; y < img.h; ++y) {
      for (int x = 0; x < img.w; ++x) {
        uint8_t &byte = b->getDataPtr()[(size_t)y * b->getLineSize() + x / 8];
        byte = (uint8_t)(img.get(x, y) ? byte | (0x80 >> (x % 8)) : byte & ~(0x80 >> (x % 8)));
      }
    }
    return b;
  };
  const Image dst = Image::random(37, 9, 11, 50);
  int n = 0;
  for (int sw : {1, 7, 8, 9, 17, 40}) {
    const Image src = Image::random(sw, 5, sw, 50);
    auto srcBitmap = toBitmap(src, 0xA5);
    for (int x : {-13, -8, -3, 0, 3, 8, 21, 33, 37}) {
      for (int y : {-2, 0, 6}) {
        for (int op = 0; op < 7; ++op) {
          SCOPED_TRACE("width " + std::to_string(sw) + " at " + std::to_string(x) + ", " + std::to_string(y) + " op " +
                       std::to_string(op));
          auto got = toBitmap(dst, 0x5A);
          got->combine(srcBitmap.get(), x, y, op);
          Image expected = dst;
          expected.draw(src, x, y, op);
          auto want = toBitmap(expected, 0x5A);
          ASSERT_EQ(0, memcmp(got->getDataPtr(), want->getDataPtr(), want->getDataSize()));
          ++n;
        }
      }
    }
  }
  EXPECT_EQ(n, 6 * 9 * 3 * 7);
}

//------------------------------------------------------------------------
// refinement
//------------------------------------------------------------------------

TEST(JBIG2Refinement, OfThePageAndOfAStoredRegion) {
  const int atx[2] = {-1, -1}, aty[2] = {-1, -1};
  for (int templ = 0; templ < 2; ++templ) {
    for (int tpgron = 0; tpgron < 2; ++tpgron) {
      Image a = Image::shapes(40, 24, 3 + templ);
      Image b = perturbed(a, 11 + tpgron);
      std::string tag = "_t" + std::to_string(templ) + "_tp" + std::to_string(tpgron);
      {
        // refine the page area itself (no referred-to segment)
        Bytes s = pageInfo(0, 44, 26);
        append(s, genericSeg(1, 38, a, 2, 1, 0, genericArithData(a, 0, AT::nominal(0), false)));
        Bytes d = regionInfo(40, 24, 2, 1, 4);
        Image pageArea = a; // the page area under the region is exactly a
        append(d, refinementRegionData(b, pageArea, templ, tpgron, atx, aty));
        append(s, segment(2, 42, {}, d));
        Image expected(44, 26);
        expected.draw(b, 2, 1, 4);
        SCOPED_TRACE("page" + tag);
        expectPage(decodeJbig2(s), expected);
      }
      {
        // refine a stored intermediate region; the reference is consumed
        Bytes s = pageInfo(0, 44, 26);
        append(s, genericSeg(1, 36, a, 0, 0, 0, genericArithData(a, 1, AT::nominal(1), true)));
        Bytes d = regionInfo(40, 24, 4, 2, 0);
        append(d, refinementRegionData(b, a, templ, tpgron, atx, aty));
        append(s, segment(2, 42, {1}, d));
        Image expected(44, 26);
        expected.draw(b, 4, 2, 0);
        SCOPED_TRACE("stored" + tag);
        expectPage(decodeJbig2(s), expected);
        // a second use of the consumed region finds nothing
        append(s, segment(3, 42, {1}, d));
        Jbig2Result r = decodeJbig2(s);
        EXPECT_TRUE(r.hasError("Bad bitmap reference in JBIG2 generic refinement segment"));
        EXPECT_TRUE(r.image(44) == expected);
      }
    }
  }
}

// Typical prediction decodes its bit in the context where every template
// pixel is 0 but the reference pixel under the pixel being decoded: the
// context in which the pixel of a lone reference dot is decoded too, so
// that a wrong choice puts the two out of step. Lone dots, refined into
// themselves (every row typical) and with a few pixels changed around
// them (rows that are not).
TEST(JBIG2Refinement, TypicalPredictionSharesTheLoneDotContext) {
  Image dots(40, 20);
  for (int i = 0; i < 12; ++i) dots.set(2 + 3 * i, 1 + (i * 7) % 18, 1);
  Image changed = dots;
  changed.set(3, 5, 1);
  changed.set(20, 12, 1);
  changed.set(35, 18, 1);
  const int atx[2] = {-1, -1}, aty[2] = {-1, -1};
  for (int templ = 0; templ < 2; ++templ) {
    for (const Image *target : {&dots, &changed}) {
      SCOPED_TRACE(testing::Message() << "template " << templ << (target == &dots ? ", same" : ", changed"));
      Bytes s = pageInfo(0, 40, 20);
      append(s, genericSeg(1, 38, dots, 0, 0, 0, genericArithData(dots, 0, AT::nominal(0), false)));
      Bytes d = regionInfo(40, 20, 0, 0, 4);
      append(d, refinementRegionData(*target, dots, templ, true, atx, aty));
      append(s, segment(2, 42, {}, d));
      expectPage(decodeJbig2(s), *target);
    }
  }
}

//------------------------------------------------------------------------
// symbol dictionaries and text regions
//------------------------------------------------------------------------

Image renderText(const std::vector<Image> &g, const std::vector<Instance> &inst, int w, int h, int op, int def) {
  Image img(w, h, (uint8_t)def);
  for (const Instance &i : inst) {
    img.draw(g[i.sym], i.s, i.t, op);
  }
  return img;
}

Bytes textSeg(uint32_t segNum, const std::vector<uint32_t> &refs, int w, int h, int x, int y, int extOp,
              const Bytes &data) {
  Bytes d = regionInfo(w, h, x, y, extOp);
  append(d, data);
  return segment(segNum, 6, refs, d);
}

TEST(JBIG2Text, ArithmeticDictionaryAndRegion) {
  std::vector<Image> g = sampleGlyphs();
  std::vector<Instance> inst = sampleTextLayout();
  for (int templ : {0, 2}) {
    for (int op : {0, 2}) {
      for (int def : {0, 1}) {
        Bytes s = pageInfo(0, 50, 24);
        append(s, segment(1, 0, {}, symbolDictArith(g, templ)));
        append(s, textSeg(2, {1}, 48, 22, 1, 1, 0, textRegionArith(g, inst, op, def)));
        Image expected(50, 24);
        expected.draw(renderText(g, inst, 48, 22, op, def), 1, 1, 0);
        std::string name =
            "text_arith_t" + std::to_string(templ) + "_op" + std::to_string(op) + "_d" + std::to_string(def);
        SCOPED_TRACE(name);
        expectPage(decodeJbig2(s), expected);
      }
    }
  }
}

TEST(JBIG2Text, HuffmanDictionaryRawAndMMR) {
  // the standard height and width tables code no decreases
  std::vector<Image> g = sampleGlyphs();
  std::stable_sort(g.begin(), g.end(),
                   [](const Image &a, const Image &b) { return a.h < b.h || (a.h == b.h && a.w < b.w); });
  std::vector<Instance> inst = sampleTextLayout();
  for (int mmr = 0; mmr < 2; ++mmr) {
    Bytes s = pageInfo(0, 48, 22);
    append(s, segment(1, 0, {}, symbolDictHuffman(g, mmr)));
    append(s, textSeg(2, {1}, 48, 22, 0, 0, 0, textRegionHuffman(g, inst)));
    Image expected = renderText(g, inst, 48, 22, 0, 0);
    SCOPED_TRACE(mmr);
    expectPage(decodeJbig2(s), expected);
  }
}

TEST(JBIG2Text, DictionaryInGlobalsAndTwoDictionaries) {
  std::vector<Image> g = sampleGlyphs();
  std::vector<Image> g1(g.begin(), g.begin() + 3), g2(g.begin() + 3, g.end());
  Bytes globals = segment(1, 0, {}, symbolDictArith(g1, 1));
  Bytes s = pageInfo(2, 48, 22);
  append(s, segment(3, 0, {}, symbolDictArith(g2, 3)));
  std::vector<Instance> inst = sampleTextLayout();
  append(s, textSeg(4, {1, 3}, 48, 22, 0, 0, 0, textRegionArith(g, inst, 0, 0)));
  Image expected = renderText(g, inst, 48, 22, 0, 0);
  expectPage(decodeJbig2(s, &globals), expected);
  // without the globals the first dictionary is missing
  Jbig2Result r = decodeJbig2(s);
  EXPECT_TRUE(r.hasError("Invalid segment reference in JBIG2 text region"));
  EXPECT_TRUE(r.image(48) == Image(48, 22));
}

TEST(JBIG2Text, InvalidSymbolNumberSkipsTheInstance) {
  // a dictionary of 3 symbols; the region (coded as if for 4) uses index 3
  std::vector<Image> g = sampleGlyphs();
  std::vector<Image> three(g.begin(), g.begin() + 3), four(g.begin(), g.begin() + 4);
  std::vector<Instance> inst = {{1, 2, 2}, {3, 10, 2}, {0, 20, 2}};
  Bytes s = pageInfo(0, 30, 10);
  append(s, segment(1, 0, {}, symbolDictArith(three, 0)));
  append(s, textSeg(2, {1}, 30, 10, 0, 0, 0, textRegionArith(four, inst, 0, 0)));
  Jbig2Result r = decodeJbig2(s);
  EXPECT_EQ(r.errors, std::vector<std::string>{"Invalid symbol number in JBIG2 text region"});
  Image expected(30, 10);
  expected.draw(g[1], 2, 2, 0);
  expected.draw(g[0], 20, 2, 0);
  EXPECT_TRUE(r.image(30) == expected);
}

//------------------------------------------------------------------------
// pattern dictionaries and halftone regions
//------------------------------------------------------------------------

TEST(JBIG2Halftone, GridsGrayCodeAndSkipping) {
  // 2 x 2 patterns: blank, one pixel, a diagonal, full
  const std::vector<Image> patterns = {imageFromText({"..", ".."}), imageFromText({"X.", ".."}),
                                       imageFromText({"X.", ".X"}), imageFromText({"XX", "XX"})};
  struct Case {
    const char *name;
    std::vector<int> patterns; // indices into the four above
    int templ;
    bool skip;
    int gridW, gridH, gridX, gridY, stepX, stepY;
    std::vector<uint32_t> gray;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // cells 2 pixels apart; the Gray-coded planes give every value
      {"grid",
       {0, 1, 2, 3},
       0,
       false,
       3,
       2,
       0,
       0,
       2 << 8,
       0,
       {0, 1, 2, 3, 2, 1},
       {"..X.X.", ".....X", "XXX.X.", "XX.X.."}},
      // gray value 3 without a pattern leaves its cell blank
      {"three patterns",
       {0, 1, 2},
       1,
       false,
       3,
       2,
       0,
       0,
       2 << 8,
       0,
       {0, 1, 2, 3, 2, 1},
       {"..X.X.", ".....X", "..X.X.", "...X.."}},
      // the two left columns of cells lie outside the region and are skipped
      {"skipped cells",
       {0, 1, 2, 3},
       2,
       true,
       4,
       2,
       -4 << 8,
       0,
       2 << 8,
       0,
       {3, 3, 1, 2, 3, 3, 2, 1},
       {"X.X.", "...X", "X.X.", ".X.."}},
      // a slanted grid: cell (n, m) at x = m + 2n, y = 1 + 2m - n
      {"slanted",
       {0, 1, 2, 3},
       3,
       false,
       2,
       2,
       0,
       1 << 8,
       2 << 8,
       1 << 8,
       {3, 3, 3, 0},
       {"..XX.", "XXXX.", "XX...", ".XX..", ".XX.."}},
      // a single pattern codes no plane and fills every cell
      {"single pattern", {2}, 0, false, 2, 1, 0, 0, 3 << 8, 0, {0, 0}, {"X..X.", ".X..X"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Image> used;
    for (int k : c.patterns) {
      used.push_back(patterns[k]);
    }
    const int w = (int)c.expected[0].size(), h = (int)c.expected.size();
    Halftone ht{used, c.gridW, c.gridH, c.gridX, c.gridY, c.stepX, c.stepY, c.gray, c.templ, c.skip, 0, w, h};
    Bytes s = pageInfo(0, w, h);
    append(s, patternDictSegment(1, ht.patterns, c.templ));
    append(s, halftoneSegment(2, 1, ht, 0, 0));
    expectPage(decodeJbig2(s), imageFromText(c.expected));
  }
}

//------------------------------------------------------------------------
// pages and segment headers
//------------------------------------------------------------------------

TEST(JBIG2Page, DefaultPixelPaddingAndEmptyStreams) {
  Jbig2Result r = decodeJbig2(pageInfo(0, 16, 3, 1));
  EXPECT_EQ(r.bytes, Bytes(6, 0x00));
  r = decodeJbig2(pageInfo(0, 16, 3, 0));
  EXPECT_EQ(r.bytes, Bytes(6, 0xFF));
  // 10 pixels wide: 2 bytes a row, padding bits come out as 1
  Image dot(10, 1, 1);
  Bytes s = pageInfo(0, 10, 2);
  append(s, genericSeg(1, 38, dot, 0, 1, 0, genericArithData(dot, 0, AT::nominal(0), false)));
  r = decodeJbig2(s);
  EXPECT_EQ(r.bytes, (Bytes{0xFF, 0xFF, 0x00, 0x3F}));
  for (const Bytes &data : {Bytes{}, Bytes{0, 0, 1}}) {
    r = decodeJbig2(data);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_TRUE(r.errors.empty());
  }
}

TEST(JBIG2Page, WidePagesAreAcceptedAndSizesBounded) {
  // wider than 46340 pixels but small in area
  Jbig2Result r = decodeJbig2(pageInfo(0, 50000, 2));
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(r.bytes.size(), 2u * 6250);
  for (auto [w, h] : std::vector<std::pair<uint32_t, uint32_t>>{
           {0, 10}, {10, 0}, {0xFFFFFFFF, 0xFFFFFFFE}, {100000, 100000}, {0x80000000u, 1}, {1, 0x7FFFFFFF}}) {
    r = decodeJbig2(pageInfo(0, w, h));
    EXPECT_TRUE(r.hasError("Bad page size in JBIG2 stream")) << w << "x" << h;
    EXPECT_TRUE(r.bytes.empty());
  }
}

TEST(JBIG2Page, StripedPageGrowsAndLaterPageReplaces) {
  Image img = Image::shapes(12, 10, 4);
  Bytes s = pageInfo(0, 12, 0xFFFFFFFF, 1, 0x8000 | 16);
  append(s, genericSeg(1, 38, img, 0, 30, 4, genericArithData(img, 0, AT::nominal(0), false)));
  append(s, segment(2, 50, {}, Bytes{0, 0, 0, 39})); // end of stripe
  Image expected(12, 40, 1);
  expected.draw(img, 0, 30, 4);
  expectPage(decodeJbig2(s), expected);

  Bytes two = pageInfo(0, 12, 10);
  append(two, genericSeg(1, 38, img, 0, 0, 0, genericArithData(img, 0, AT::nominal(0), false)));
  append(two, pageInfo(2, 8, 4, 1));
  Jbig2Result r = decodeJbig2(two);
  EXPECT_EQ(r.bytes, Bytes(4, 0x00));
}

TEST(JBIG2Segments, HeaderFormsAndSkippedSegments) {
  Image img = Image::random(16, 4, 8, 50);
  Bytes region = regionInfo(16, 4, 0, 0, 0);
  append(region, genericArithData(img, 2, AT::nominal(2), false));
  struct Case {
    uint32_t segNum;
    size_t nRefs;
    bool longForm;
  };
  for (const Case &c : {Case{1, 0, false}, Case{300, 3, false}, Case{70000, 2, false}, Case{5, 7, true},
                        Case{6, 8, true}, Case{70001, 15, true}, Case{9, 0, true}}) {
    std::vector<uint32_t> refs;
    for (size_t k = 0; k < c.nRefs; ++k) {
      refs.push_back(1000 + (uint32_t)k);
    }
    Bytes s = pageInfo(0, 16, 4);
    append(s, segment(2, 62, {}, Bytes(100000, 0x5A))); // extension: skipped
    append(s, segment(3, 49, {}, {}));                  // end of page: unknown here, skipped
    append(s, segmentHeader(c.segNum, 38, refs, (uint32_t)region.size(), 1, c.longForm));
    append(s, region);
    append(s, segment(c.segNum + 1, 51, {}, {})); // end of file
    append(s, Bytes{0xDE, 0xAD});                 // never read
    Jbig2Result r = decodeJbig2(s);
    SCOPED_TRACE(c.segNum);
    EXPECT_EQ(r.errors, std::vector<std::string>{"Unknown segment type in JBIG2 stream"});
    // a skipped segment leaves the page whole: no damage
    EXPECT_EQ(r.lastError, decodeErrNone);
    EXPECT_TRUE(r.image(16) == img);
  }
}

TEST(JBIG2Segments, CodeTableSegments) {
  // HTLOW 0, HTHIGH 10, every range length 1: 5 lines, then lower and upper
  BitWriter bw;
  const unsigned prefixLens[5] = {2, 2, 3, 3, 3};
  for (unsigned pl : prefixLens) {
    bw.put(pl, 3); // prefix size bits: 3
    bw.put(1, 1);  // range size bits: 1
  }
  bw.put(4, 3); // lower range line
  bw.put(4, 3); // upper range line
  bw.put(4, 3); // out-of-band line
  Bytes d;
  putU8(d, 0x01 | (2 << 1) | (0 << 4)); // OOB, prefix bits 3, range bits 1
  putU32(d, 0);
  putU32(d, 10);
  append(d, bw.bytes);
  // a text region that takes its first-S table from this segment, so a wrong
  // table shows up as a wrong picture
  std::vector<Image> g = sampleGlyphs();
  std::stable_sort(g.begin(), g.end(),
                   [](const Image &a, const Image &b) { return a.h < b.h || (a.h == b.h && a.w < b.w); });
  Bytes s = pageInfo(0, 20, 10);
  append(s, segment(1, 53, {}, d));
  append(s, segment(2, 0, {}, symbolDictHuffman(g, false)));
  // hand-made Huffman text region: one instance of glyph 0 at S = 3
  BitWriter t;
  for (unsigned v = 0; v < 35; ++v) {
    t.put(v == 3 ? 1 : 0, 4);
  }
  for (size_t i = 0; i < g.size(); ++i) {
    t.put(0, 1);
  }
  t.align();
  huffEncode(t, HuffTable::K, 1); // initial delta T: strip T = -1
  huffEncode(t, HuffTable::K, 3); // strip T = 2
  // first S with the custom table: codes 00 -> 0..1, 01 -> 2..3, ...
  t.put(1, 2);
  t.put(1, 1); // S = 3
  t.put(0, 3); // symbol 0
  huffEncodeOOB(t, HuffTable::H);
  Bytes td = regionInfo(20, 10, 0, 0, 0);
  putU16(td, 0x10 | 1);
  putU16(td, 3); // first-S table: custom
  putU32(td, 1);
  append(td, t.bytes);
  append(s, segment(3, 6, {1, 2}, td));
  Image expected(20, 10);
  expected.draw(g[0], 3, 2, 0);
  expectPage(decodeJbig2(s), expected);
}

//------------------------------------------------------------------------
// the filter's sticky error and output cap
//------------------------------------------------------------------------

// A JBIG2Decode image XObject over data, built through Stream::addFilters.
std::unique_ptr<Stream> imageStream(const Bytes &data, int width, int height) {
  filtertest::DictBuilder d;
  d.name("Subtype", "Image").integer("Width", width).integer("Height", height).boolean("ImageMask", true);
  d.name("Filter", "JBIG2Decode");
  Object dict = d.take();
  Object dictCopy;
  dict.copy(&dictCopy);
  Stream *base = zztest::memStream(data, &dictCopy);
  std::unique_ptr<Stream> str(base->addFilters(&dict));
  dict.free();
  return str;
}

TEST(JBIG2Filter, PageLargerThanTheImageIsCutAtTheCap) {
  // a 4096 x 200 page (102400 bytes) for an 8 x 8 image mask: the cap is
  // twice the 8 rows of 2 bytes (one byte of slack each) plus 64 KB
  const size_t cap = 65568;
  Bytes page = pageInfo(0, 4096, 200, 1);
  std::unique_ptr<Stream> str = imageStream(page, 8, 8);
  ASSERT_EQ(str->getKind(), strJBIG2);
  {
    zztest::ErrorCapture log;
    std::string out = filtertest::readByBlock(str.get(), 1000);
    EXPECT_EQ(out.size(), cap);
    EXPECT_EQ(out, std::string(cap, '\0'));
    EXPECT_EQ(str->getLastError(), decodeErrLimit);
    EXPECT_EQ(log.countContaining("exceeds the declared size"), 1);
    // byte reads stop at the same place
    EXPECT_EQ(str->lookChar(), EOF);
    EXPECT_EQ(str->getChar(), EOF);
  }
  // the next reset clears the error; byte by byte the cap is the same
  str->close();
  str->reset();
  EXPECT_EQ(str->getLastError(), decodeErrNone);
  size_t n = 0;
  while (str->lookChar() != EOF && str->getChar() == 0) {
    ++n;
  }
  EXPECT_EQ(n, cap);
  EXPECT_EQ(str->getLastError(), decodeErrLimit);
  str->close();

  // an image that declares the whole page gets all of it
  str = imageStream(page, 4096, 200);
  std::string out = filtertest::readByBlock(str.get(), 4096);
  EXPECT_EQ(out.size(), 102400u);
  EXPECT_EQ(str->getLastError(), decodeErrNone);
  str->close();
}

TEST(JBIG2Filter, DamageIsStickyUntilTheNextReset) {
  // a generic region cut short: the page is delivered with what was decoded
  Image img = Image::shapes(16, 8, 1);
  Bytes region = regionInfo(16, 8, 0, 0, 0);
  append(region, genericArithData(img, 0, AT::nominal(0), false));
  Bytes s = pageInfo(0, 16, 8);
  append(s, segmentHeader(1, 38, {}, (uint32_t)region.size()));
  append(s, Bytes(region.begin(), region.begin() + 10));
  std::unique_ptr<Stream> str = imageStream(s, 16, 8);
  zztest::ErrorCapture log;
  for (int pass = 0; pass < 2; ++pass) {
    std::string out = filtertest::readByBlock(str.get(), 7);
    EXPECT_EQ(out.size(), 16u);
    EXPECT_EQ(str->getLastError(), decodeErrDamaged);
    EXPECT_STREQ(str->getLastErrorMsg(), "Unexpected EOF in JBIG2 stream");
    str->close();
    // still readable after the close
    EXPECT_EQ(str->getLastError(), decodeErrDamaged);
  }
  EXPECT_EQ(log.count("Unexpected EOF in JBIG2 stream"), 2);
}

// The work budget of a reset is 2^24 pixels plus 4 per pixel of the page
// (taken no larger than the declared image, 8 pixels a byte of the output
// cap); a pixel of the general generic run counts 3. A 1024 x 1024 page
// (2^20 pixels, paid from the budget) leaves 2^24 + 3 * 2^20 = 19 * 2^20: a
// region 2^20 pixels wide gets 19 rows, or 6 in the general run. Declared
// as 64 x 64, the cap of 66688 bytes makes the budget 2^24 + 4 * 533504,
// which leaves 17 rows. The rows paid for are decoded and drawn, and the
// rest of the region is missing, with a message.
TEST(JBIG2Filter, WorkBudgetFollowsThePageAndTheDeclaredImage) {
  struct Case {
    const char *name;
    int declared; // width and height of the image, 0 for no dictionary
    bool movedAT;
    int rows;
  };
  const Case cases[] = {
      {"page", 0, false, 19},
      {"page, general run", 0, true, 6},
      {"declared image", 64, false, 17},
  };
  const uint32_t regionW = 1u << 20, pageW = 1024, pageH = 1024, line = pageW / 8;
  // a white region (typical prediction: every row a copy of the first) over
  // a black page, replacing it
  MQEncoder enc;
  std::vector<uint8_t> st = stats(16);
  enc.encode(0x9B25, 1, st);
  for (uint32_t k = 1; k < pageH; ++k) {
    enc.encode(0x9B25, 0, st);
  }
  Bytes rows = enc.finish();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes s = pageInfo(0, pageW, pageH, 1);
    Bytes d = regionInfo(regionW, pageH, 0, 0, 4);
    putU8(d, 0x08);
    AT at = AT::nominal(0);
    if (c.movedAT) {
      at.x[0] = -4;
    }
    for (int i = 0; i < 4; ++i) {
      putU8(d, (uint8_t)at.x[i]);
      putU8(d, (uint8_t)at.y[i]);
    }
    append(d, rows);
    append(s, segment(1, 38, {}, d));
    std::string out;
    int messages;
    if (c.declared) {
      zztest::ErrorCapture log;
      std::unique_ptr<Stream> str = imageStream(s, c.declared, c.declared);
      out = filtertest::readByBlock(str.get(), 4096);
      EXPECT_EQ(out.size(), 66688u); // cut at the cap
      messages = log.count("Too much data to decode in JBIG2 stream");
    } else {
      Jbig2Result r = decodeJbig2(s);
      out.assign(r.bytes.begin(), r.bytes.end());
      EXPECT_EQ(out.size(), (size_t)line * pageH);
      EXPECT_EQ(r.lastErrorMsg, "Too much data to decode in JBIG2 stream");
      messages = (int)std::count(r.errors.begin(), r.errors.end(), "Too much data to decode in JBIG2 stream");
    }
    EXPECT_EQ(messages, 1);
    const size_t white = (size_t)c.rows * line;
    ASSERT_GE(out.size(), white);
    EXPECT_EQ(out.substr(0, white), std::string(white, '\xFF'));
    EXPECT_EQ(out.substr(white), std::string(out.size() - white, '\0'));
  }
}

//------------------------------------------------------------------------
// malformed streams
//------------------------------------------------------------------------

Bytes compositeStream() {
  std::vector<Image> g = sampleGlyphs();
  Bytes s = pageInfo(0, 50, 40);
  append(s, segment(1, 0, {}, symbolDictArith(g, 0)));
  append(s, textSeg(2, {1}, 48, 22, 1, 1, 0, textRegionArith(g, sampleTextLayout(), 0, 0)));
  Image img = Image::shapes(30, 12, 2);
  append(s, genericSeg(3, 38, img, 5, 25, 0, genericMMRData(img, false)));
  Halftone ht{ditherPatterns(4), 4, 3, 0, 0, 4 << 8, 0, {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2}, 0, false, 0, 16, 12};
  append(s, patternDictSegment(4, ht.patterns, 0));
  append(s, halftoneSegment(5, 4, ht, 30, 25));
  Bytes d = regionInfo(10, 8, 2, 2, 2);
  const int atx[2] = {-1, -1}, aty[2] = {-1, -1};
  append(d, refinementRegionData(Image::random(10, 8, 5), Image(10, 8), 0, true, atx, aty));
  append(s, segment(6, 42, {}, d));
  return s;
}

TEST(JBIG2Malformed, EveryTruncationEndsCleanly) {
  Bytes full = compositeStream();
  Jbig2Result whole = decodeJbig2(full);
  ASSERT_EQ(whole.bytes.size(), 7u * 40);
  for (size_t n = 0; n < full.size(); n += (n < 200 ? 1 : 7)) {
    Bytes cut(full.begin(), full.begin() + n);
    Jbig2Result r = decodeJbig2(cut);
    EXPECT_TRUE(r.bytes.empty() || r.bytes.size() == whole.bytes.size()) << n;
  }
}

TEST(JBIG2Malformed, MutatedStreamsEndCleanly) {
  // random byte changes; some turn sizes into large (but allowed) pages and
  // regions, which is why the count stays small
  Bytes full = compositeStream();
  uint32_t s = 42;
  for (int round = 0; round < 64; ++round) {
    Bytes m = full;
    for (int k = 0; k < 1 + round % 4; ++k) {
      s = s * 1103515245u + 12345u;
      size_t pos = (s >> 8) % m.size();
      s = s * 1103515245u + 12345u;
      m[pos] = (uint8_t)(s >> 16);
    }
    Jbig2Result r = decodeJbig2(m, nullptr, false);
    EXPECT_LE(r.bytes.size(), (size_t)JBIG2Bitmap::maxDataSize) << round;
  }
}

struct MalformedCase {
  const char *name;
  Bytes data;
  const char *message;
};

Bytes withLength(uint32_t segNum, unsigned type, const std::vector<uint32_t> &refs, const Bytes &data,
                 uint32_t length) {
  Bytes b = segmentHeader(segNum, type, refs, length);
  append(b, data);
  return b;
}

std::vector<MalformedCase> malformedCases() {
  std::vector<MalformedCase> cases;
  std::vector<Image> g = sampleGlyphs();
  Image img = Image::shapes(16, 8, 1);
  Bytes gen = regionInfo(16, 8, 0, 0, 0);
  append(gen, genericArithData(img, 0, AT::nominal(0), false));
  auto page = [] { return pageInfo(0, 16, 8); };

  {
    Bytes s = page();
    append(s, withLength(1, 38, {}, gen, (uint32_t)gen.size() + 70000));
    append(s, Bytes(80000, 0));
    cases.push_back({"length larger than the data read", s, "Invalid segment length in JBIG2 stream"});
  }
  {
    Bytes s = page();
    append(s, withLength(1, 38, {}, gen, 10));
    cases.push_back({"length smaller than the data read", s, "Invalid segment length in JBIG2 stream"});
  }
  {
    Bytes s = segment(1, 38, {}, gen);
    cases.push_back({"region before page information", s,
                     "First JBIG2 segment associated with a page must be a page information segment"});
  }
  {
    Bytes s = page();
    append(s, segment(1, 38, {}, regionInfo(0, 5, 0, 0, 0)));
    cases.push_back({"generic region of width 0", s, "Bad bitmap size in JBIG2 generic region segment"});
  }
  {
    Bytes s = page();
    Bytes d = regionInfo(0x7FFFFFF0, 0x7FFFFFF0, 0, 0, 0);
    putU8(d, 1);
    append(s, segment(1, 38, {}, d));
    cases.push_back({"huge generic region", s, "Bad bitmap size in JBIG2 stream"});
  }
  {
    Bytes s = page();
    Bytes d = regionInfo(16, 8, 0, 0, 0);
    putU8(d, 1);
    append(s, segment(1, 42, {7, 8}, d));
    cases.push_back({"refinement with two references", s, "Bad reference in JBIG2 generic refinement segment"});
  }
  {
    Bytes s = page();
    append(s, segment(1, 0, {}, symbolDictArith(g, 0)));
    Bytes d = regionInfo(16, 8, 0, 0, 0);
    putU8(d, 1);
    append(s, segment(2, 42, {1}, d));
    cases.push_back(
        {"refinement of a symbol dictionary", s, "Bad bitmap reference in JBIG2 generic refinement segment"});
  }
  {
    Bytes s = page();
    append(s, textSeg(2, {9}, 16, 8, 0, 0, 0, textRegionArith(g, {{0, 0, 0}}, 0, 0)));
    cases.push_back(
        {"text region referring to a missing segment", s, "Invalid segment reference in JBIG2 text region"});
  }
  {
    Bytes s = page();
    append(s, textSeg(2, {2}, 16, 8, 0, 0, 0, textRegionArith(g, {{0, 0, 0}}, 0, 0)));
    cases.push_back({"text region referring to itself", s, "Invalid segment reference in JBIG2 text region"});
  }
  {
    Bytes s = page();
    append(s, segment(1, 0, {}, symbolDictArith(g, 0)));
    Halftone ht{ditherPatterns(2), 2, 2, 0, 0, 4 << 8, 0, {0, 1, 1, 0}, 0, false, 0, 8, 8};
    append(s, halftoneSegment(2, 1, ht, 0, 0));
    cases.push_back(
        {"halftone referring to a symbol dictionary", s, "Bad symbol dictionary reference in JBIG2 halftone segment"});
  }
  {
    Bytes s = page();
    Bytes d;
    putU8(d, 0);
    putU8(d, 0); // pattern width 0
    putU8(d, 4);
    putU32(d, 3);
    append(s, segment(1, 16, {}, d));
    cases.push_back({"pattern width 0", s, "Bad size in JBIG2 pattern dictionary segment"});
  }
  {
    Bytes s = page();
    Bytes d;
    putU8(d, 0);
    putU8(d, 255);
    putU8(d, 255);
    putU32(d, 0xFFFFFFFF); // 2^32 patterns
    append(s, segment(1, 16, {}, d));
    cases.push_back({"pattern dictionary of 2^32 patterns", s, "Bad size in JBIG2 pattern dictionary segment"});
  }
  {
    Bytes s = page();
    append(s, patternDictSegment(1, ditherPatterns(2), 0));
    Bytes d = regionInfo(16, 8, 0, 0, 0);
    putU8(d, 0);
    putU32(d, 0x10000);
    putU32(d, 0x10000);
    append(d, Bytes(12, 0));
    append(s, segment(2, 22, {1}, d));
    cases.push_back({"halftone grid too large", s, "Bad grid size in JBIG2 halftone segment"});
  }
  {
    // a code table whose ranges step by 1 from INT_MIN to INT_MAX
    Bytes s = page();
    Bytes d;
    putU8(d, 0); // prefix bits 1, range bits 1
    putU32(d, 0x80000000u);
    putU32(d, 0x7FFFFFFF);
    append(d, Bytes(16, 0));
    append(s, segment(1, 53, {}, d));
    cases.push_back({"code table that never reaches its top", s, "Bad code table in JBIG2 stream"});
  }
  {
    // export runs of 0 forever
    Bytes d;
    putU16(d, 0);
    for (int k = 0; k < 4; ++k) {
      putU16(d, 0);
    }
    putU32(d, 1);
    putU32(d, 1);
    MQEncoder enc;
    std::vector<uint8_t> iadh = stats(9), iadw = stats(9), iaex = stats(9), gst = stats(16);
    enc.encodeInt(1, iadh);
    enc.encodeInt(1, iadw);
    encodeGeneric(enc, gst, Image(1, 1, 1), 0, AT::nominal(0), false);
    enc.encodeOOB(iadw);
    for (int k = 0; k < 10; ++k) {
      enc.encodeInt(0, iaex);
    }
    append(d, enc.finish());
    Bytes s = page();
    append(s, segment(1, 0, {}, d));
    cases.push_back({"export runs that never advance", s, "Invalid export run in JBIG2 symbol dictionary"});
  }
  {
    // 2^31 - 1 new symbols announced, no data
    Bytes d;
    putU16(d, 0);
    append(d, Bytes(8, 0));
    putU32(d, 1);
    putU32(d, 0x7FFFFFFF);
    Bytes s = page();
    append(s, segment(1, 0, {}, d));
    cases.push_back(
        {"symbol dictionary announcing 2^31 symbols", s, "Too many input symbols in JBIG2 symbol dictionary"});
  }
  {
    // a text region of 2^32 - 1 instances coded by nothing
    Bytes s = page();
    append(s, segment(1, 0, {}, symbolDictArith(g, 0)));
    Bytes d = regionInfo(16, 8, 0, 0, 0);
    putU16(d, 0x10);
    putU32(d, 0xFFFFFFFF);
    append(s, segment(2, 6, {1}, d));
    cases.push_back({"text region with endless instances", s, ""});
  }
  {
    // many large intermediate regions from a few bytes each; typical
    // prediction makes every row a copy of the first, so each is cheap
    MQEncoder enc;
    std::vector<uint8_t> st = stats(16);
    enc.encode(0x9B25, 1, st);
    for (int k = 1; k < 16000; ++k) {
      enc.encode(0x9B25, 0, st);
    }
    Bytes rows = enc.finish();
    Bytes s = pageInfo(0, 16, 8);
    for (uint32_t k = 1; k < 200; ++k) {
      Bytes d = regionInfo(16000, 16000, 0, 0, 0);
      putU8(d, 0x08);
      append(d, Bytes(8, 0));
      append(d, rows);
      append(s, segment(k, 36, {}, d));
    }
    cases.push_back({"work limit", s, "Too much data to decode in JBIG2 stream"});
  }
  {
    // an immediate region a million times the width of the page, with
    // typical prediction and nothing to decode from: once the work of
    // minutes, now nothing is decoded
    Bytes s = page();
    Bytes d = regionInfo(0x1000000, 8, 5, 0, 3);
    putU8(d, 0x0C); // template 2, typical prediction
    putU8(d, 0x25);
    putU8(d, 0);
    append(s, segment(1, 38, {}, d));
    cases.push_back({"region far wider than the page", s, "Too much data to decode in JBIG2 stream"});
  }
  {
    // the same in the general run: every AT pixel at (0, 0)
    Bytes s = page();
    Bytes d = regionInfo(0x200000, 8, 9, 0, 0);
    putU8(d, 0);
    append(d, Bytes(8, 0));
    append(s, segment(1, 38, {}, d));
    cases.push_back({"region far wider than the page, general run", s, "Too much data to decode in JBIG2 stream"});
  }
  {
    Bytes s = page();
    append(s, segment(1, 33, {}, Bytes(5, 1)));
    append(s, segment(2, 33, {}, Bytes(2, 1)));
    s.resize(s.size() - 1);
    cases.push_back({"unknown segment cut short", s, "Unexpected EOF in JBIG2 stream"});
  }
  return cases;
}

TEST(JBIG2Malformed, ReportedAndContained) {
  for (const MalformedCase &c : malformedCases()) {
    SCOPED_TRACE(c.name);
    Jbig2Result r = decodeJbig2(c.data);
    if (*c.message) {
      EXPECT_TRUE(r.hasError(c.message)) << (r.errors.empty() ? "(none)" : r.errors.front());
      EXPECT_EQ(r.lastErrorMsg, c.message);
    }
    // the damage stays readable through the filter after the reading
    EXPECT_EQ(r.lastError, decodeErrDamaged) << r.lastErrorMsg;
    // a page was read first in every case but one: it is still delivered
    if (c.data[4] == 48) {
      EXPECT_EQ(r.bytes.size(), 16u);
    }
  }
}

TEST(JBIG2Malformed, RegionWithAlmostNoCodedDataStops) {
  // A million-pixel region on a page of its size with two bytes of coded
  // data: decoding stops once the coder runs on nothing but its fill, and
  // the page is still delivered.
  Bytes s = pageInfo(0, 1024, 1024);
  Bytes d = regionInfo(1024, 1024, 0, 0, 0);
  putU8(d, 0);
  for (int i = 0; i < 4; ++i) {
    putU8(d, 1);
    putU8(d, 0xFF);
  }
  append(d, Bytes(2, 0x5A));
  append(s, segment(1, 38, {}, d));
  Jbig2Result r = decodeJbig2(s);
  EXPECT_TRUE(r.hasError("JBIG2 generic region data ended early"));
  EXPECT_EQ(r.lastError, decodeErrDamaged);
  EXPECT_EQ(r.bytes.size(), 1024u * 1024 / 8);
}

} // namespace
