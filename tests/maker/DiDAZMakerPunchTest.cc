// The page editor's redaction: characters and objects under areas gone from
// the content, the cover or cut-out, image pixels under the areas blanked by
// kind, characters deleted by position, refusals, and saves that leave no
// old byte behind.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClipTestUtil.h"
#include "EngineParams.h"
#include "Geometry/CQuadrilateral.h"
#include "Geometry/PathLib/PathBoolean.h"
#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/Encoder/CDCTEncoder.h"
#include "diDAZWriter/Encoder/CXBufferWriter.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "maker/DiDAZMaker.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/ImageStream.h"
#include "pdf/stream/Stream.h"
#include "raster/RasterBitmap.h"
#include "util/GIntHash.h"
#include "util/GList.h"

namespace {

using zztest::PdfBuilder;

// A fragment without its own << >>, so tests can join it to an /XObject entry. It refers to object
// 10, so a document using it must define that object; fontObj below does.
const char *const fontRes = "/Font<</F1 10 0 R>>";
const std::map<int, std::string> fontObj = {{10, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"}};
// SECRET sits at (20, 100), KEEP at (20, 200); 10-point glyphs.
const char *const twoWords = "BT /F1 10 Tf 20 100 Td (SECRET) Tj ET BT /F1 10 Tf 20 200 Td (KEEP) Tj ET";
// Corners x1, y1, x2, y2. In 10-point Helvetica SECRET runs from x 20 to about 61 on the baseline
// y 100, so the box holds the whole word with a margin and stays well below KEEP at y 200.
const CPDFRect secretBox{15, 95, 70, 112};

// A negative r means no cover is painted. clipOut 1 draws the page inside a path that leaves the
// areas out; the two settings are independent.
struct Punch {
  int r, g, b, clipOut;
};

// Punches page 1 of bytes under one box; the saved file.
std::string punched(const std::string &bytes, CPDFRect box, Punch p, int expect = 1) {
  // The list holds the address of the parameter box, which lives until the return. The file is
  // saved even when the punch is expected to give 0, so callers can check what a refused punch
  // left behind. A wrong result is reported with EXPECT, because ASSERT cannot be used in a
  // function that returns a value.
  stest::Edited e(bytes);
  DiDAZMaker m(&e.ex(), 0);
  GList boxes;
  boxes.append(&box);
  EXPECT_EQ(m.PunchPageWithBoxes(1, &boxes, p.r, p.g, p.b, p.clipOut, 0, 0), expect);
  return e.save();
}

TEST(MakerPunch, WordGoesWithCoverOrCutOut) {
  struct Case {
    const char *name;
    Punch p;
    // Written as bodyOf gives it, with "|" between operators. An empty tail means that nothing is
    // looked for.
    std::string tail; // the body after the kept word
  } cases[] = {
      {"black", {0, 0, 0, 0}, "0 0 0 rg|1 0 0 RG|15.00 95.00 m|"},
      {"red", {255, 0, 0, 0}, "1 0 0 rg|1 0 0 RG|15.00 95.00 m|"},
      {"none with clip-out", {-1, 0, 0, 1}, ""},
      {"nothing", {-1, -1, -1, 0}, ""},
  };
  const std::string doc = ctest::pageDocument(twoWords, fontRes, fontObj);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = punched(doc, secretBox, c.p);
    auto d = wtest::openBytes(out);
    const std::string body = ctest::bodyOf(d.get());
    EXPECT_EQ(body.find("SECRET"), std::string::npos) << body;
    // The saved bytes are searched as well as the page's content: a stream that nothing refers to
    // any more would still hold the word, and the body would not show it.
    EXPECT_EQ(out.find("SECRET"), std::string::npos);
    // The source has "(KEEP) Tj" with a space. Without the space it is the form the writer gives,
    // so the match also shows that the content was written anew.
    EXPECT_NE(body.find("(KEEP)Tj"), std::string::npos) << body;
    if (!c.tail.empty()) EXPECT_NE(body.find(c.tail), std::string::npos) << body;
    // twoWords sets no fill colour of its own, so an rg operator in the body can come from the
    // cover alone.
    const bool filled = c.p.r >= 0;
    EXPECT_EQ(body.find(" rg|") != std::string::npos, filled) << body;
    // Clip-out: the crop box and the areas, the page drawn inside.
    EXPECT_EQ(body.find("0.00 0.00 m|200.00 0.00 l|200.00 300.00 l|0.00 300.00 l|h|15.00 95.00 m|") !=
                  std::string::npos,
              c.p.clipOut == 1)
        << body;
    auto bitmap = ctest::draw(d.get());
    const CPDFRect inner{20, 100, 60, 108};
    // At one pixel to the point the inner box is 40 by 8, or 320 pixels. A cover inks nearly all
    // of them; 200 leaves room for edges while staying far above an empty area.
    EXPECT_EQ(ctest::inkedPixels(bitmap.get(), inner) > 200, filled);
  }
}

TEST(MakerPunch, CutOutHidesWhatStaysInside) {
  // A shape under the area that is only partly covered stays, yet is not
  // drawn inside the area.
  const std::string doc = ctest::pageDocument("0 0 1 rg 0 0 200 300 re f", "");
  const std::string out = punched(doc, CPDFRect{50, 50, 100, 100}, {-1, -1, -1, 1});
  auto d = wtest::openBytes(out);
  auto bitmap = ctest::draw(d.get());
  // The test box lies one point inside the area on all sides, so pixels shared with the area's
  // edge do not count. The second box is wholly outside and must be full: 40 by 40 points give
  // 1600 pixels.
  EXPECT_EQ(ctest::inkedPixels(bitmap.get(), CPDFRect{51, 51, 99, 99}), 0);
  EXPECT_EQ(ctest::inkedPixels(bitmap.get(), CPDFRect{110, 110, 150, 150}), 40 * 40);
}

// Every point the content names (m, l, c, re corners), in page space.
std::vector<TFPoint> contentPoints(const std::string &body) {
  // A small reader of content operators: numbers pile up in nums until an operator comes, which
  // takes its operands from the end of the list. It tracks the matrix through q, Q and cm so that
  // points come out in page space. Operators it does not know add no point.
  std::string text = body;
  std::replace(text.begin(), text.end(), '|', ' ');
  std::istringstream in(text);
  std::vector<double> nums;
  std::vector<std::array<double, 6>> stack;
  std::array<double, 6> m{1, 0, 0, 1, 0, 0};
  std::vector<TFPoint> pts;
  auto put = [&](double x, double y) {
    // Row vector times matrix. Under "2 0 0 2 0 0 cm" the corner (10, 10) becomes (20, 20), which
    // can be compared with an area given in page space.
    pts.push_back(TFPoint{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]});
  };
  std::string tok;
  while (in >> tok) {
    char *end = nullptr;
    const double v = std::strtod(tok.c_str(), &end);
    // A token is a number only if strtod uses all of it. For an operator such as "m" end stays at
    // the first character, which is not the terminator.
    if (end && *end == '\0' && end != tok.c_str()) {
      nums.push_back(v);
      continue;
    }
    const size_t n = nums.size();
    if (tok == "q") {
      // A Q without its q matches no branch and leaves the matrix as it is, so the stack is never
      // popped while empty.
      stack.push_back(m);
    } else if (tok == "Q" && !stack.empty()) {
      m = stack.back();
      stack.pop_back();
    } else if (tok == "cm" && n >= 6) {
      const double *a = &nums[n - 6];
      // The new matrix goes in front of the current one, as PDF defines cm. The right side is
      // built in full before it is assigned, so the later elements still read the old m.
      m = {a[0] * m[0] + a[1] * m[2], a[0] * m[1] + a[1] * m[3],        a[2] * m[0] + a[3] * m[2],
           a[2] * m[1] + a[3] * m[3], a[4] * m[0] + a[5] * m[2] + m[4], a[4] * m[1] + a[5] * m[3] + m[5]};
    } else if ((tok == "m" || tok == "l") && n >= 2) {
      put(nums[n - 2], nums[n - 1]);
    } else if (tok == "c" && n >= 6) {
      // Both control points are recorded along with the end point. A curve that merely bends
      // towards the area but keeps a control point inside it is therefore reported too.
      for (int i = 0; i < 3; ++i) put(nums[n - 6 + 2 * i], nums[n - 5 + 2 * i]);
    } else if (tok == "re" && n >= 4) {
      const double x = nums[n - 4], y = nums[n - 3], w = nums[n - 2], h = nums[n - 1];
      put(x, y);
      put(x + w, y);
      put(x + w, y + h);
      put(x, y + h);
    }
    // Cleared after every operator, known or not; otherwise the operands of "0 0 1 rg" would be
    // counted among those of the next one.
    nums.clear();
  }
  return pts;
}

// Pixels of b outside the box widened by one pixel that differ from a's;
// with slack, only those for which no pixel of a's 3 by 3 neighbourhood is
// within slack levels: edges drawn a step apart pass, a piece missing or
// added does not.
long differOutside(RasterBitmap *a, RasterBitmap *b, const CPDFRect &box, int slack = 0) {
  // The bitmaps must be of the same size, as b is read at a's coordinates. The first three
  // components are compared. With slack 0 the two inner loops run once, at offset 0, and the
  // comparison is exact.
  long n = 0;
  const int w = a->getWidth(), h = a->getHeight();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The centre of the pixel in page space: bitmap rows run downwards and page y upwards, so in
      // a bitmap 300 high row 0 has its centre at y 299.5.
      const double px = x + 0.5, py = h - y - 0.5;
      // One pixel of margin plus the half pixel from centre to edge. For a box from 50 to 100 the
      // columns with centres 49.5 to 100.5 are skipped, and 48.5 and 101.5 are compared.
      if (px > box.x1 - 1.5 && px < box.x2 + 1.5 && py > box.y1 - 1.5 && py < box.y2 + 1.5) continue;
      unsigned char q[4];
      b->getPixel(x, y, q);
      bool near = false;
      for (int dy = slack ? -1 : 0; dy <= (slack ? 1 : 0) && !near; ++dy) {
        for (int dx = slack ? -1 : 0; dx <= (slack ? 1 : 0) && !near; ++dx) {
          // Neighbours beyond the bitmap's border are passed over. Offset (0, 0) is always inside,
          // so a pixel has at least its own counterpart to match.
          if (x + dx < 0 || x + dx >= w || y + dy < 0 || y + dy >= h) continue;
          unsigned char p[4];
          a->getPixel(x + dx, y + dy, p);
          near = std::abs(p[0] - q[0]) <= slack && std::abs(p[1] - q[1]) <= slack && std::abs(p[2] - q[2]) <= slack;
        }
      }
      n += !near;
    }
  }
  return n;
}

// Three things are checked for a path: no point of the written content lies inside the area, no
// ink is drawn there, and the drawing outside is as before. The first catches geometry that is
// merely hidden, the other two catch a cut that took too little or too much.
TEST(MakerPunch, PathsPartlyUnderTheAreaAreCut) {
  // slack: the drawing may differ along the path's own edges by that many
  // levels (see differOutside); curves split at the areas' edges and
  // stroke outlines are filled, not stroked, and step differently there.
  struct Case {
    const char *name;
    const char *content;
    // Zero, when a case leaves it out, asks for identical pixels outside the area.
    int slack = 0;
  };
  // Lives to the end of the test, so the drawings before and after the punch are made under the
  // same setting.
  const zztest::EngineParams params("vectorAntialias yes\n");
  const CPDFRect area{50, 50, 100, 100};
  // In "fill" the rectangle spans x 20 to 120 and y 20 to 80, so the area takes a notch from x 50
  // to 100 and y 50 to 80 out of its top. In "even-odd with a hole" the area covers a corner of
  // the ring and part of the hole, and what is left must still show the hole.
  const Case cases[] = {
      {"fill", "0 0 1 rg 20 20 100 60 re f"},
      {"even-odd with a hole",
       "1 0 0 rg 20 20 m 140 20 l 140 140 l 20 140 l h 60 60 m 60 120 l 120 120 l 120 60 l h f*"},
      {"nonzero overlapping",
       "0 0.5 0 rg 20 20 60 60 re f 0 0.5 0 rg 20 20 m 20 80 l 80 80 l 80 20 l h 70 70 60 60 re f"},
      {"curve", "0 1 0 rg 30 30 m 130 30 130 130 30 130 c h f", 64},
      {"clip", "q 30 30 m 150 30 l 90 150 l h W n 0 0 0 rg 0 0 200 300 re f Q 0 0 1 rg 150 150 20 20 re f"},
      {"even-odd clip", "q 20 20 m 140 20 l 140 140 l 20 140 l h 60 40 m 60 120 l 120 120 l 120 40 l h W* n "
                        "1 0 0 rg 0 0 200 300 re f Q"},
      {"thick dashed stroke", "0 0 1 RG 6 w [12 6] 3 d 1 J 2 j 20 75 m 75 130 l 130 20 l 180 75 l S", 96},
      {"closed stroke, miter joins", "0.5 0 0 RG 8 w 0 J 0 j 30 30 m 120 40 l 70 120 l s", 64},
      {"fill and stroke", "1 1 0 rg 0 0 1 RG 4 w 30 30 90 40 re B", 64},
      {"under a matrix", "q 2 0 0 2 0 0 cm 0 0 1 rg 10 10 50 30 re f 0 0 0 RG 2 w 15 35 m 60 15 l S Q", 64},
      // The stars' centres, outside the area, are wound round twice.
      // A pixel where edges cross may step differently.
      {"nonzero star", "0 0 1 rg 130 135 m 94.7 26.5 l 187.1 93.5 l 72.9 93.5 l 165.3 26.5 l h f", 32},
      {"nonzero star clip",
       "q 130 135 m 94.7 26.5 l 187.1 93.5 l 72.9 93.5 l 165.3 26.5 l h W n 1 0 0 rg 0 0 200 300 re f Q", 32},
      {"nonzero star and a square turning back",
       "0 0.5 0 rg 130 135 m 94.7 26.5 l 187.1 93.5 l 72.9 93.5 l 165.3 26.5 l h 110 60 m 110 90 l 150 90 l 150 60 l "
       "h f",
       32},
      {"hairline", "0 w 0 0 0 RG 20 30 m 180 130 l S"},
      {"dashed hairline", "0 w [8 4] 0 d 1 0 0 RG 20 110 m 80 40 l 180 90 l S", 64},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = ctest::pageDocument(c.content, "");
    auto before = ctest::draw(wtest::openBytes(doc).get(), true);
    // Without ink in the area beforehand, finding none there afterwards would prove nothing.
    ASSERT_GT(ctest::inkedPixels(before.get(), CPDFRect{51, 51, 99, 99}), 0);
    // No cover and no clip-out: an empty area can then come from the cut itself and not from
    // something painted over it or clipped round it.
    const std::string out = punched(doc, area, {-1, -1, -1, 0});
    auto d = wtest::openBytes(out);
    ASSERT_TRUE(d);
    const std::string body = ctest::bodyOf(d.get());
    for (const TFPoint &p : contentPoints(body)) {
      // Points on the area's edges are expected, since that is where the cut runs. The 0.01 allows
      // for coordinates rounded to two decimals.
      EXPECT_FALSE(p.x > area.x1 + 0.01 && p.x < area.x2 - 0.01 && p.y > area.y1 + 0.01 && p.y < area.y2 - 0.01)
          << "(" << p.x << ", " << p.y << ") in " << body;
    }
    auto after = ctest::draw(d.get(), true);
    EXPECT_EQ(ctest::inkedPixels(after.get(), CPDFRect{51, 51, 99, 99}), 0);
    EXPECT_EQ(differOutside(before.get(), after.get(), area, c.slack), 0) << body;
  }
}

TEST(MakerPunch, CutThatCannotBeMadeFailsAndLeavesThePage) {
  // Each path crosses the area's edge and cannot be written cut; the like
  // path beside it (a regular matrix, fewer squares) can.
  auto squares = [](int n) {
    // One path of n squares under a single f, so all their edges are filled together and count as
    // 4 * n segments.
    std::string s = "0 0 1 rg";
    // The remainder keeps x from 0 to 179 however large n is; later squares fall on earlier ones,
    // and those near x 50 and 100 meet the area's edges.
    for (int i = 0; i < n; ++i) s += " " + std::to_string(i % 180) + " 75 2 2 re";
    return s + " f";
  };
  // The matrix 1 1 1 1 has determinant 1 * 1 - 1 * 1 = 0 and no inverse, so a cut found in page
  // space cannot be taken back to the path's own coordinates; 1 1 0 1 has determinant 1. For the
  // squares, maxNonzeroSegments / 4 + 1 is the smallest count whose edges exceed the limit: were
  // it 10, 3 squares would give 12.
  struct Case {
    const char *name;
    std::string content, cuttable;
  } cases[] = {
      {"singular matrix", "q 1 1 1 1 0 0 cm 0 0 1 rg 0 0 100 100 re f Q",
       "q 1 1 0 1 0 0 cm 0 0 1 rg 0 0 100 100 re f Q"},
      {"nonzero fill of too many segments", squares(maxNonzeroSegments / 4 + 1), squares(180)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string word = " BT /F1 10 Tf 60 60 Td (SECRET) Tj ET";
    const std::string doc = ctest::pageDocument(c.content + word, fontRes, fontObj);
    const std::string out = punched(doc, CPDFRect{50, 50, 100, 100}, {0, 0, 0, 0}, 0);
    // All or nothing: the word could have been removed, yet the page keeps it and gets no cover,
    // so a caller never mistakes a half-done page for a finished one. Bodies are compared because
    // saving may change other bytes.
    EXPECT_EQ(ctest::bodyOf(wtest::openBytes(out).get()), ctest::bodyOf(wtest::openBytes(doc).get()));
    const std::string cut =
        punched(ctest::pageDocument(c.cuttable + word, fontRes, fontObj), CPDFRect{50, 50, 100, 100}, {0, 0, 0, 0}, 1);
    // The same word under the same area goes once the path can be cut, so the refusal above is due
    // to the path.
    EXPECT_EQ(cut.find("SECRET"), std::string::npos);
  }
}

TEST(MakerPunch, TextThatCannotBeReadFailsAndLeavesThePage) {
  // A font that does not load (a CMap nobody has) gives text the
  // interpreter cannot place: written without it, the page would lose it.
  const std::string badFont = "<</Type/Font/Subtype/Type0/BaseFont/Helvetica/Encoding/NoSuchCMap-H"
                              "/DescendantFonts[12 0 R]>>";
  const std::string descendant = "<</Type/Font/Subtype/CIDFontType2/BaseFont/Helvetica/CIDSystemInfo<</Registry"
                                 "(Adobe)/Ordering(Nothing)/Supplement 0>>/DW 1000>>";
  const std::string doc =
      ctest::pageDocument(std::string(twoWords) + " BT /C1 10 Tf 20 300 Td (OTHER) Tj ET",
                          "/Font<</F1 10 0 R/C1 11 0 R>>", {{10, fontObj.at(10)}, {11, badFont}, {12, descendant}});
  // OTHER is drawn at y 300, far from the area, and still makes the punch fail: the whole content
  // is written anew, so text outside the areas has to be readable as well.
  const std::string out = punched(doc, secretBox, {0, 0, 0, 0}, 0);
  EXPECT_EQ(ctest::bodyOf(wtest::openBytes(out).get()), ctest::bodyOf(wtest::openBytes(doc).get()));
}

// The one image of page 1's resources (the punched copy takes a name of
// its own), or what its dictionary names under key.
Object *imageOf(PDFDoc *doc, const char *key, Object *out) {
  Object page, res, xo, img;
  // Set to null first, so each early return hands back a null object and callers need test only
  // the type they expect.
  out->initNull();
  // The conditions below run in order and stop at the first failure, so an object is read only
  // after the one that holds it was found. Exactly one XObject is required: a punched copy listed
  // beside the original would give null here.
  Ref *r = doc->getCatalog()->getPageRef(1);
  if (!doc->getXRef()->fetch(r->num, r->gen, &page)->isDict() || !page.dictLookup("Resources", &res)->isDict() ||
      !res.dictLookup("XObject", &xo)->isDict() || xo.dictGetLength() != 1 || !xo.dictGetVal(0, &img)->isStream()) {
    return out;
  }
  if (!key) return img.copy(out);
  img.streamGetDict()->lookup(key, out);
  return out;
}

// Decoded samples of the image (key: NULL) or its mask, one byte per
// component.
std::vector<int> samplesOf(PDFDoc *doc, const char *key, int comps, int bits) {
  // Samples come back as stored, without the Decode array: 0 or 1 at one bit, 0 to 255 at eight.
  // The number returned tells how many rows could be read, so tests check the size before
  // indexing. Without a stream the result is empty.
  Object o, w;
  std::vector<int> out;
  if (!imageOf(doc, key, &o)->isStream()) return out;
  o.streamGetDict()->lookup("Width", &w);
  ImageStream in(o.getStream(), w.getInt(), comps, bits);
  in.reset();
  while (const unsigned char *line = in.getLine()) {
    for (int i = 0; i < w.getInt() * comps; ++i) out.push_back(line[i]);
  }
  in.close();
  return out;
}

std::string filterOf(PDFDoc *doc) {
  Object o, f;
  if (!imageOf(doc, nullptr, &o)->isStream()) return "<none>";
  return o.streamGetDict()->lookup("Filter", &f)->isName() ? f.getName() : "<none>";
}

// An 8 by 8 image, object 10 (its soft mask or mask object 11), drawn over
// (0, 0)-(80, 80); the left half punched.
struct ImageCase {
  // Two kinds of values meet here: dict and data describe the source, while comps, bits and the
  // blanks describe the image as written, whose depth can differ.
  const char *name;
  std::string dict;     // entries beside the size
  std::string data;     // the stream data
  std::string maskDict; // object 11 when not empty
  std::string maskData;
  int comps, bits;      // of the read-back, object 10
  // A negative keptValue marks the lossy case, where samples are compared within 8 levels instead
  // of exactly.
  int keptValue, blank; // a kept sample and the blank one, first component
  // Blank means hiding the pixel: 0 in a soft mask is fully transparent, 1 in a stencil mask is
  // masked out.
  int maskBlank;        // of object 11 (-1: none)
  const char *filter;   // object 10's filter afterwards
};

// The count is passed along, so the string may consist of zero bytes and still have the full
// length.
std::string repeat(int n, char c) { return std::string((size_t)n, c); }

// An RGB JPEG of one colour, made by the engine's own encoder.
std::string jpegOf(int w, int h, unsigned char value) {
  // The calls must come in this order: Open, Encode once for each of the h rows, Close. The buffer
  // is read after Close, when the JPEG data is complete.
  XBuffer out(4096u, 4096u);
  CDCTEncoder enc(new CXBufferWriter(&out), w, h, 3, 90);
  std::vector<unsigned char> row((size_t)w * 3, value);
  EXPECT_EQ(enc.Open(), 1);
  for (int y = 0; y < h; ++y) EXPECT_EQ(enc.Encode(row.data(), (long)row.size()), (long)row.size());
  EXPECT_EQ(enc.Close(), 1);
  return std::string(static_cast<const char *>(out.GetData()), out.GetLength());
}

TEST(MakerPunch, ImagesHalfCoveredBlankByKind) {
  const std::string gray = repeat(64, 'Z');
  std::string rgb;
  // The three components differ, so that swapped or shifted components would show in the first
  // one, which the test reads.
  for (int i = 0; i < 64; ++i) rgb += "\x10\x80\xF0";
  const std::string cmyk = repeat(64 * 4, '\x40');
  // Eight rows of eight one-bit pixels, one byte to a row.
  const std::string bits1 = repeat(8, '\x00');
  const std::string jpeg = jpegOf(8, 8, 0x30);
  // The blank value depends on the colour space: 255 is white in gray and RGB, while 0, no ink, is
  // white in CMYK. Source and result can be stored differently: the 4-bit sample 5 is read back as
  // 5 * 17 = 0x55 at eight bits, and the inverted 1-bit image has all bits set at first but is
  // read back as 0 where it is kept.
  const ImageCase cases[] = {
      {"gray flate", "/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/FlateDecode", PdfBuilder::flate(gray), "", "", 1,
       8, 'Z', 255, -1, "FlateDecode"},
      {"rgb", "/ColorSpace/DeviceRGB/BitsPerComponent 8", rgb, "", "", 3, 8, 0x10, 255, -1, "FlateDecode"},
      {"cmyk", "/ColorSpace/DeviceCMYK/BitsPerComponent 8", cmyk, "", "", 4, 8, 0x40, 0, -1, "FlateDecode"},
      {"1-bit", "/ColorSpace/DeviceGray/BitsPerComponent 1", bits1, "", "", 1, 1, 0, 1, -1, "CCITTFaxDecode"},
      {"inverted 1-bit", "/ColorSpace/DeviceGray/BitsPerComponent 1/Decode[1 0]", repeat(8, '\xFF'), "", "", 1, 1, 0, 1,
       -1, "CCITTFaxDecode"},
      {"stencil", "/ImageMask true/BitsPerComponent 1", bits1, "", "", 1, 1, 0, 1, -1, "CCITTFaxDecode"},
      {"4-bit gray", "/ColorSpace/DeviceGray/BitsPerComponent 4", repeat(32, '\x55'), "", "", 1, 8, 0x55, 255, -1,
       "FlateDecode"},
      {"soft mask", "/ColorSpace/DeviceGray/BitsPerComponent 8/SMask 11 0 R", gray,
       "/Type/XObject/Subtype/Image/Width 8/Height 8/ColorSpace/DeviceGray/BitsPerComponent 8", repeat(64, '\xC0'), 1,
       8, 'Z', 255, 0, "FlateDecode"},
      {"mask", "/ColorSpace/DeviceGray/BitsPerComponent 8/Mask 11 0 R", gray,
       "/Type/XObject/Subtype/Image/Width 8/Height 8/ImageMask true/BitsPerComponent 1", bits1, 1, 8, 'Z', 255, 1,
       "FlateDecode"},
      {"jpeg", "/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/DCTDecode", jpeg, "", "", 3, 8, -1, 255, -1,
       "DCTDecode"},
  };
  for (const ImageCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::map<int, std::string> objs = {
        {10, PdfBuilder::streamBody("/Type/XObject/Subtype/Image/Width 8/Height 8" + c.dict, c.data)}};
    if (!c.maskDict.empty()) objs[11] = PdfBuilder::streamBody(c.maskDict, c.maskData);
    const std::string doc = ctest::pageDocument("q 80 0 0 80 0 0 cm /Im Do Q", "/XObject<</Im 10 0 R>>", objs);
    // Each pixel is 10 points wide. The area reaches past the image on the left, above and below,
    // so its right edge at x 40 is the one that divides the image.
    const std::string out = punched(doc, CPDFRect{-5, -5, 40, 85}, {-1, -1, -1, 0});
    auto d = wtest::openBytes(out);
    EXPECT_NE(ctest::bodyOf(d.get()).find(" Do"), std::string::npos);
    EXPECT_EQ(filterOf(d.get()), c.filter);
    const std::vector<int> s = samplesOf(d.get(), nullptr, c.comps, c.bits);
    // The exact size makes sure that all eight rows were read. The first component of pixel (x, y)
    // is then at (y * 8 + x) * comps.
    ASSERT_EQ(s.size(), (size_t)(64 * c.comps));
    for (int y = 0; y < 8; ++y) {
      // Columns 0 to 3 lie under the area (and the one pixel the edge
      // touches), 6 and 7 outside it.
      // JPEG is lossy: near the value.
      for (int x : {0, 3})
        EXPECT_NEAR(s[(size_t)((y * 8 + x) * c.comps)], c.blank, c.keptValue < 0 ? 8 : 0) << x << "," << y;
      // Columns 4 and 5, next to the area's edge, are left unchecked.
      for (int x : {6, 7}) {
        const int v = s[(size_t)((y * 8 + x) * c.comps)];
        if (c.keptValue >= 0) {
          EXPECT_EQ(v, c.keptValue) << x << "," << y;
        } else {
          EXPECT_NEAR(v, 0x30, 8) << x << "," << y;
        }
      }
    }
    if (c.maskBlank >= 0) {
      // The mask's own dictionary tells which key names it, and the blank value tells its depth: 1
      // for the one-bit stencil, 0 for the 8-bit soft mask.
      const std::vector<int> m = samplesOf(
          d.get(), c.maskDict.find("ImageMask") != std::string::npos ? "Mask" : "SMask", 1, c.maskBlank == 1 ? 1 : 8);
      ASSERT_EQ(m.size(), 64u);
      EXPECT_EQ(m[0], c.maskBlank);
      // The last pixel of the first row lies outside the area and keeps its source value, so the
      // mask was blanked in part and not as a whole.
      EXPECT_EQ(m[7], c.maskBlank == 1 ? 0 : 0xC0);
    }
    // The pattern under the area is nowhere in the file.
    if (c.data == gray) EXPECT_EQ(out.find(gray), std::string::npos);
  }
}

// The samples of the first inline image of page 1's content, as written.
std::string inlineSamples(PDFDoc *doc) {
  const std::string all = stest::contentLayout(doc, 1);
  // The end is searched from the back, so that sample bytes that happen to spell the end mark do
  // not cut the data short. In "ID\nZZZZ\nEI" the positions are 0 and 7, giving 4 bytes from
  // position 3.
  const size_t id = all.find("ID\n"), ei = all.rfind("\nEI");
  // With no data, as in "ID\nEI", the second mark starts at the newline of the first; the last
  // test catches this before the length would wrap round.
  return id == std::string::npos || ei == std::string::npos || ei < id + 3 ? "<none>" : all.substr(id + 3, ei - id - 3);
}

TEST(MakerPunch, InlineImagesBlankByKind) {
  // 4 by 1 pixels over (0, 0)-(80, 20); the area covers the left half.
  struct Case {
    const char *name;
    std::string image;
    // The packed bytes, row padding included. Three blanked 2-bit samples set six bits, 11111100 =
    // FC. Three of six bits set 18, which gives FF FF C0. For the inverted stencil the first three
    // bits are cleared instead and the rest stay set, 00011111 = 1F.
    std::string want;
  } cases[] = {
      {"gray", "/W 4/H 1/BPC 8/CS/G ID ZZZZ", "\xFF\xFF\xFFZ"},
      {"rgb", "/W 4/H 1/BPC 8/CS/RGB ID ZZZZZZZZZZZZ", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFFZZZ"},
      {"cmyk", "/W 4/H 1/BPC 8/CS/CMYK ID ZZZZZZZZZZZZZZZZ", std::string(12, '\0') + "ZZZZ"},
      {"inverted gray", "/W 4/H 1/BPC 8/CS/G/D[1 0] ID ZZZZ", std::string(3, '\0') + "Z"},
      // Two bits a sample: the first three samples set, the last kept.
      {"2-bit gray", "/W 4/H 1/BPC 2/CS/G ID \x00", "\xFC"},
      // Six bits: samples straddle bytes.
      {"6-bit gray", std::string("/W 4/H 1/BPC 6/CS/G ID \x00\x00\x00", 26), std::string("\xFF\xFF\xC0")},
      {"stencil", "/IM true/W 4/H 1/BPC 1 ID \x00", "\xE0"},
      {"inverted stencil", "/IM true/W 4/H 1/BPC 1/D[1 0] ID \xFF", "\x1F"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = ctest::pageDocument("q 80 0 0 20 0 0 cm BI " + c.image + " EI Q", "");
    // Each pixel is 20 points wide and the area ends at x 35, within the second. The third is
    // expected blank as well, a margin of one pixel, and the fourth, from x 60, is kept.
    const std::string out = punched(doc, CPDFRect{-5, -5, 35, 25}, {-1, -1, -1, 0});
    EXPECT_EQ(inlineSamples(wtest::openBytes(out).get()), c.want);
  }
}

// The XObjects of page n's resources: name to decoded first-row samples.
std::map<std::string, std::string> pageImages(PDFDoc *doc, int n) {
  std::map<std::string, std::string> out;
  Object page, res, xo;
  Ref *r = doc->getCatalog()->getPageRef(n);
  if (!doc->getXRef()->fetch(r->num, r->gen, &page)->isDict() || !page.dictLookup("Resources", &res)->isDict() ||
      !res.dictLookup("XObject", &xo)->isDict()) {
    return out;
  }
  for (int i = 0; i < xo.dictGetLength(); ++i) {
    // Declared inside the loop, so a mask found for one image cannot be taken for that of the
    // next.
    Object img, sm;
    if (!xo.dictGetVal(i, &img)->isStream()) continue;
    // The size is fixed to the images of the test below, 8 gray samples of 8 bits to a row; one
    // row tells the punched image from the whole one.
    ImageStream in(img.getStream(), 8, 1, 8);
    in.reset();
    const unsigned char *line = in.getLine();
    std::string row = line ? std::string((const char *)line, 8) : "<short>";
    // The soft mask's first row follows.
    if (img.streamGetDict()->lookup("SMask", &sm)->isStream()) {
      ImageStream ms(sm.getStream(), 8, 1, 8);
      ms.reset();
      const unsigned char *m = ms.getLine();
      row += "/" + (m ? std::string((const char *)m, 8) : std::string("<short>"));
    }
    out[xo.dictGetKey(i)] = row;
  }
  return out;
}

TEST(MakerPunch, ImageDrawnElsewhereIsPunchedInACopy) {
  // Image 10 (soft mask 11) drawn twice on page 1, once under the area,
  // and once on page 2.
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R 5 0 R]/Count 2/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<</XObject<</Im 10 0 R>>>>>>", 3);
  // The second draw lies at x 100 to 180 and y 200 to 280, clear of the area, so it must keep
  // showing the original.
  b.addStream("", "q 80 0 0 80 0 0 cm /Im Do Q q 80 0 0 80 100 200 cm /Im Do Q", 4);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 6 0 R/Resources<</XObject<</Im 10 0 R>>>>>>", 5);
  b.addStream("", "q 80 0 0 80 0 0 cm /Im Do Q", 6);
  b.addObject(PdfBuilder::streamBody("/Type/XObject/Subtype/Image/Width 8/Height 8/ColorSpace/DeviceGray"
                                     "/BitsPerComponent 8/SMask 11 0 R",
                                     repeat(64, 'Z')),
              10);
  b.addObject(PdfBuilder::streamBody("/Type/XObject/Subtype/Image/Width 8/Height 8/ColorSpace/DeviceGray"
                                     "/BitsPerComponent 8",
                                     repeat(64, 'm')),
              11);
  const std::string out = punched(b.finishClassic("/Root 1 0 R"), CPDFRect{-5, -5, 40, 85}, {-1, -1, -1, 0});
  auto d = wtest::openBytes(out);
  const std::string whole = "ZZZZZZZZ/mmmmmmmm";
  // Five columns: the area's edge at x 40 touches the fifth.
  const std::string punchedRow = std::string(5, '\xFF') + "ZZZ/" + std::string(5, '\0') + "mmm";
  // Page 1 names the copy for the covered draw and the image for the other.
  const std::map<std::string, std::string> p1 = pageImages(d.get(), 1), p2 = pageImages(d.get(), 2);
  ASSERT_EQ(p1.size(), 2u);
  std::string rows;
  // The copy's name is up to the writer, so the rows are joined and searched instead of being
  // looked up by name.
  for (const auto &e : p1) rows += e.second + " ";
  EXPECT_NE(rows.find(punchedRow), std::string::npos) << testing::PrintToString(rows);
  // Nothing but the copy holds the punched rows; the image and its mask
  // are whole wherever they are named.
  EXPECT_NE(rows.find(whole), std::string::npos) << rows;
  // Page 2 was not punched: it must not list the copy, and the image it shares with page 1 must
  // not have been changed in place.
  ASSERT_EQ(p2.size(), 1u);
  EXPECT_EQ(p2.begin()->second, whole);
  const std::string body = ctest::bodyOf(d.get());
  // Both draws are still there, and none was added to show the copy.
  EXPECT_EQ(wtest::occurrences(body, " Do"), 2) << body;
}

TEST(MakerPunch, BadImagesGiveAResultAndAConsistentFile) {
  struct Case {
    const char *name;
    std::string dict;
    std::string data;
    // 0 stands for images whose pixels cannot all be read: 20 bytes where 64 are needed, 9 * 8 =
    // 72 needed and 64 given, or a filter nobody knows. Unusual depths are no reason to refuse,
    // and neither is a width of 0.
    int result;      // of the punch
    // For the indexed image this is a palette index: entry 1 is FFFFFF, so white is blank there
    // too.
    int firstSample; // of the image afterwards (-1: not read)
  } cases[] = {
      {"short data", "/ColorSpace/DeviceGray/BitsPerComponent 8", repeat(20, 'Z'), 0, -1},
      {"wider than its data", "/Width 9/ColorSpace/DeviceGray/BitsPerComponent 8", repeat(64, 'Z'), 0, -1},
      {"unknown filter", "/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/NoSuchDecode", repeat(64, 'Z'), 0, -1},
      {"16 bits", "/ColorSpace/DeviceGray/BitsPerComponent 16", repeat(128, 'Z'), 1, 255},
      {"2 bits", "/ColorSpace/DeviceGray/BitsPerComponent 2", repeat(16, '\x55'), 1, 255},
      {"2-bit indexed", "/ColorSpace[/Indexed/DeviceRGB 3<000000 FFFFFF 808080 FF0000>]/BitsPerComponent 2",
       repeat(16, '\x00'), 1, 1},
      {"no width", "/Width 0/ColorSpace/DeviceGray/BitsPerComponent 8", repeat(64, 'Z'), 1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Keys given in the case come last and win over the defaults.
    const std::map<int, std::string> objs = {
        {10, PdfBuilder::streamBody("/Type/XObject/Subtype/Image/Width 8/Height 8" + c.dict, c.data)}};
    const std::string doc = ctest::pageDocument("q 80 0 0 80 0 0 cm /Im Do Q", "/XObject<</Im 10 0 R>>", objs);
    const std::string out = punched(doc, CPDFRect{-5, -5, 40, 85}, {0, 0, 0, 0}, c.result);
    auto d = wtest::openBytes(out);
    // Checked whatever the punch returned: a refused punch must leave a file that opens as well.
    ASSERT_TRUE(d->isOk());
    if (c.firstSample >= 0) {
      Object bpc;
      // The depth is taken from the written dictionary, since a 2-bit or 16-bit image may have
      // been stored at another one.
      imageOf(d.get(), "BitsPerComponent", &bpc);
      const std::vector<int> s = samplesOf(d.get(), nullptr, 1, bpc.isInt() ? bpc.getInt() : 8);
      ASSERT_FALSE(s.empty());
      EXPECT_EQ(s[0], c.firstSample);
    }
  }
}

TEST(MakerPunch, ImageFilterPunchesPartlyCoveredImages) {
  // A copy, because fontObj is shared and constant; object 10 stays the font and the image becomes
  // 11.
  std::map<int, std::string> objs = fontObj;
  objs[11] = PdfBuilder::streamBody("/Type/XObject/Subtype/Image/Width 8/Height 8/ColorSpace/DeviceGray"
                                    "/BitsPerComponent 8",
                                    repeat(64, 'Z'));
  const std::string doc = ctest::pageDocument(std::string(twoWords) + " q 80 0 0 80 0 0 cm /Im Do Q",
                                              std::string(fontRes) + "/XObject<</Im 11 0 R>>", objs);
  // The last argument is the filter. Both values must lead to the same result: the image punched
  // and the text left alone.
  for (int filter : {11, -2}) {
    SCOPED_TRACE(filter);
    stest::Edited e(doc);
    DiDAZMaker m(&e.ex(), 0);
    // The corners run round the area. It reaches up to y 112, so it covers the start of SECRET as
    // well as the left half of the image; without a filter the word would lose characters.
    CQuadrilateral q(-5, -5, 40, -5, 40, 112, -5, 112);
    GList l;
    l.append(&q);
    EXPECT_EQ(m.PunchPageWithQuadrilaterals(1, &l, -1, -1, -1, 0, 0, filter), 1);
    auto d = wtest::openBytes(e.save());
    const std::vector<int> s = samplesOf(d.get(), nullptr, 1, 8);
    ASSERT_EQ(s.size(), 64u);
    EXPECT_EQ(s[0], 255);
    EXPECT_EQ(s[7], 'Z');
    // Only images are tested: the word under the area stays.
    const std::string body = ctest::bodyOf(d.get());
    EXPECT_NE(body.find("SECRET"), std::string::npos) << body;
  }
}

TEST(MakerPunch, ImageClippedToItsLeftHalfLosesTheRight) {
  const std::string gray = repeat(64, 'Z');
  const std::map<int, std::string> objs = {
      {10, PdfBuilder::streamBody("/Type/XObject/Subtype/Image/Width 8/Height 8/ColorSpace/DeviceGray"
                                  "/BitsPerComponent 8",
                                  gray)}};
  const std::string doc =
      ctest::pageDocument("q 0 0 40 80 re W n 80 0 0 80 0 0 cm /Im Do Q", "/XObject<</Im 10 0 R>>", objs);
  // The area covers a corner only; the hidden right half goes too.
  const std::string out = punched(doc, CPDFRect{0, 70, 10, 80}, {-1, -1, -1, 0});
  auto d = wtest::openBytes(out);
  // Row 0 is the top of the image, y 70 to 80, so s[0] is the corner pixel under the area. Row 7
  // is the bottom: column 2 there spans x 20 to 30, inside the clip, and column 7 spans x 70 to
  // 80, outside it.
  const std::vector<int> s = samplesOf(d.get(), nullptr, 1, 8);
  ASSERT_EQ(s.size(), 64u);
  EXPECT_EQ(s[0], 255);         // under the area
  EXPECT_EQ(s[7 * 8 + 2], 'Z'); // visible, outside it
  EXPECT_EQ(s[7 * 8 + 7], 255); // clipped away
}

TEST(MakerPunch, Refusals) {
  const std::string doc = ctest::pageDocument(twoWords, fontRes, fontObj);
  stest::Edited e(doc);
  // One session takes all the calls, so the checks at the end show that none of them left a change
  // or a mark behind.
  DiDAZMaker m(&e.ex(), 0);
  GList empty;
  CQuadrilateral nan(std::nan(""), 0, 1, 0, 1, 1, 0, 1);
  GList nans;
  nans.append(&nan);
  CQuadrilateral ok(15, 95, 70, 95, 70, 112, 15, 112);
  GList one;
  one.append(&ok);
  EXPECT_EQ(m.PunchPageWithQuadrilaterals(1, nullptr, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(m.PunchPageWithQuadrilaterals(1, &empty, 0, 0, 0, 0, 0, 0), 0);
  // A list with nothing but unusable corners counts as no area at all. Beside a usable one such an
  // entry is skipped, as the test after this one shows.
  EXPECT_EQ(m.PunchPageWithQuadrilaterals(1, &nans, 0, 0, 0, 0, 0, 0), 0);
  // The document has one page and pages count from 1, so 0, 2 and -1 are all outside.
  for (int page : {0, 2, -1}) EXPECT_EQ(m.PunchPageWithQuadrilaterals(page, &one, 0, 0, 0, 0, 0, 0), 0) << page;
  double pts[8] = {15, 112, 70, 112, 15, 95, 70, 95};
  // The points themselves are good; three are too few for one area, which takes four.
  EXPECT_EQ(m.PunchPageWithPathPoints(1, pts, 3, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(m.PunchPageWithPathPoints(1, nullptr, 4, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(m.PunchPageWithBoxes(1, &empty, 0, 0, 0, 0, 0, 0), 0);
  // No Redact annotation on the page.
  EXPECT_EQ(m.PunchPageWithExclusionAnnots(1, nullptr, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(m.DeleteChars(2, nullptr), 0);
  // Refusals change nothing: the old bytes are still an update's base.
  EXPECT_EQ(e.ex().GetRewriteOnSave(), 0);
  EXPECT_NE(ctest::bodyOf(e.doc()).find("SECRET"), std::string::npos);
}

TEST(MakerPunch, PointsAnnotationsAndHugeCorners) {
  const std::string doc = ctest::pageDocument(twoWords, fontRes, fontObj);
  struct Case {
    const char *name;
    std::function<int(DiDAZMaker &)> run;
    // Both flags are checked for each case, so an area that takes too much fails just as one that
    // takes too little.
    bool secretGoes, keepGoes;
  };
  // Points in QuadPoints order: upper left, upper right, lower left, lower
  // right; seven points: the last three (over KEEP) are ignored.
  const Case cases[] = {
      {"seven points",
       [](DiDAZMaker &m) {
         double p[14] = {15, 112, 70, 112, 15, 95, 70, 95, 15, 212, 70, 212, 15, 195};
         return m.PunchPageWithPathPoints(1, p, 7, -1, -1, -1, 0, 0, 0);
       },
       true, false},
      {"huge and not-a-number corners",
       [](DiDAZMaker &m) {
         // The top edge at y 150 passes between the words, so SECRET goes and KEEP stays, although
         // the other corners are far beyond anything a page can hold. The infinite corner makes
         // the second entry unusable, yet the call still succeeds on the first.
         CQuadrilateral huge(-1e300, -1e300, 1e300, -1e300, 1e300, 150, -1e300, 150);
         CQuadrilateral bad(0, std::numeric_limits<double>::infinity(), 1, 1, 2, 2, 3, 3);
         GList l;
         l.append(&huge);
         l.append(&bad);
         return m.PunchPageWithQuadrilaterals(1, &l, 0, 0, 0, 0, 0, 0);
       },
       true, false},
      {"zero area and self-crossing",
       [](DiDAZMaker &m) {
         // The flat one runs along SECRET's baseline but encloses nothing, so the word stays. The
         // other crosses itself at (42.5, 203.5) and forms two triangles over KEEP, which must
         // still count as an area.
         CQuadrilateral flat(15, 100, 70, 100, 70, 100, 15, 100);
         CQuadrilateral bow(15, 195, 70, 212, 70, 195, 15, 212);
         GList l;
         l.append(&flat);
         l.append(&bow);
         return m.PunchPageWithQuadrilaterals(1, &l, 0, 0, 0, 0, 0, 0);
       },
       false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    stest::Edited e(doc);
    DiDAZMaker m(&e.ex(), 0);
    EXPECT_EQ(c.run(m), 1);
    const std::string body = ctest::bodyOf(wtest::openBytes(e.save()).get());
    EXPECT_EQ(body.find("SECRET") == std::string::npos, c.secretGoes) << body;
    EXPECT_EQ(body.find("KEEP") == std::string::npos, c.keepGoes) << body;
  }
}

TEST(MakerPunch, RedactAnnotationsGiveTheAreas) {
  // The annotation's QuadPoints cover SECRET, its rectangle both words.
  const std::map<int, std::string> objs = {
      {10, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
      {11, "<</Type/Annot/Subtype/Redact/Rect[0 0 200 300]/QuadPoints[15 112 70 112 15 95 70 95]>>"}};
  const std::string doc = ctest::pageDocument(twoWords, fontRes, objs, "/Annots[11 0 R]");
  stest::Edited e(doc);
  DiDAZMaker m(&e.ex(), 0);
  // The same arguments give 0 in Refusals, where the page has no such annotation.
  EXPECT_EQ(m.PunchPageWithExclusionAnnots(1, nullptr, 0, 0, 0, 0, 0), 1);
  const std::string body = ctest::bodyOf(wtest::openBytes(e.save()).get());
  EXPECT_EQ(body.find("SECRET"), std::string::npos) << body;
  EXPECT_NE(body.find("KEEP"), std::string::npos) << body;
}

TEST(MakerPunch, DeleteCharsByPosition) {
  struct Case {
    const char *name;
    // Positions count from 0 through the page's characters across strings: S is 0, T is 5, K is 6,
    // P is 9. So 5 and 6 take the end of one word and the start of the next. An empty set is no
    // refusal and leaves both strings whole.
    std::vector<int> positions;
    const char *want; // the shown strings left, in order
  } cases[] = {
      {"middle", {1, 2}, "(S)|(RET)|(KEEP)"},
      {"across words", {5, 6}, "(SECRE)|(EEP)"},
      {"none", {}, "(SECRET)|(KEEP)"},
  };
  const std::string doc = ctest::pageDocument(twoWords, fontRes, fontObj);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    stest::Edited e(doc);
    DiDAZMaker m(&e.ex(), 0);
    GIntHash positions;
    // The set is made of the keys; the value is unused and null.
    for (int p : c.positions) positions.add(p, nullptr);
    EXPECT_EQ(m.DeleteChars(1, &positions), 1);
    const std::string body = ctest::bodyOf(wtest::openBytes(e.save()).get());
    std::string shown;
    // Collects each string from "(" to the next ")" and joins them with "|". This relies on the
    // words having no brackets or escapes. Deleting from the middle splits a string in two, so the
    // list shows where the gaps are.
    for (size_t at = body.find('('); at != std::string::npos; at = body.find('(', at + 1)) {
      shown += (shown.empty() ? "" : "|") + body.substr(at, body.find(')', at) - at + 1);
    }
    EXPECT_EQ(shown, c.want) << body;
  }
}

TEST(MakerPunch, SavesAfterAPunchRewriteTheWholeFile) {
  const std::string doc = ctest::pageDocument(twoWords, fontRes, fontObj);
  // In place and to another file: no old byte survives, qpdf agrees.
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "elsewhere");
    stest::Edited e(doc);
    DiDAZMaker m(&e.ex(), 0);
    GList boxes;
    // A copy, as the list takes a pointer that is not const and secretBox is constant.
    CPDFRect box = secretBox;
    boxes.append(&box);
    ASSERT_EQ(m.PunchPageWithBoxes(1, &boxes, 0, 0, 0, 0, 0, 0), 1);
    // The punch sets this mark. It makes SaveIncremental write the whole file, where otherwise the
    // new objects would follow the old bytes.
    EXPECT_EQ(e.ex().GetRewriteOnSave(), 1);
    const std::string out = inPlace ? e.path() : e.dir().file("out.pdf");
    ASSERT_EQ(e.ex().SaveIncremental(inPlace ? nullptr : out.c_str(), 0), 1);
    // The source's content stream is not compressed: an update would
    // leave "(SECRET)" in the file's bytes.
    const std::string bytes = zztest::TempDir::read(out);
    EXPECT_EQ(bytes.find("SECRET"), std::string::npos);
    // An update appended to the old file would bring a second end mark.
    EXPECT_EQ(wtest::occurrences(bytes, "%%EOF"), 1);
    EXPECT_EQ(wtest::qpdfCheck(bytes), "");
    // A second save of the session rewrites again.
    ASSERT_EQ(e.ex().SaveIncremental(inPlace ? nullptr : out.c_str(), 0), 1);
    const std::string again = zztest::TempDir::read(out);
    EXPECT_EQ(again.find("SECRET"), std::string::npos);
    EXPECT_EQ(wtest::occurrences(again, "%%EOF"), 1);
    const std::string body = ctest::bodyOf(wtest::openBytes(again).get());
    EXPECT_EQ(body.find("SECRET"), std::string::npos) << body;
    EXPECT_NE(body.find("(KEEP)Tj"), std::string::npos) << body;
  }
}

TEST(MakerPunch, MarkerLeavesNoByteWhereverItIs) {
  // SECRET under the area through a CID font, inside a form, and in an
  // earlier update of the file; KEEP stays each time.
  const std::string keep = "BT /F1 10 Tf 20 200 Td (KEEP) Tj ET";
  const std::string cidFont =
      "<</Type/Font/Subtype/Type0/BaseFont/Helvetica/Encoding/Identity-H/DescendantFonts[12 0 R]>>";
  // Identity-H reads two bytes to a code, so SECRET is three glyphs. At the default width of 1000
  // and size 10 each is 10 points wide; they end at x 50, inside the area.
  const std::string cidDescendant = "<</Type/Font/Subtype/CIDFontType2/BaseFont/Helvetica/CIDSystemInfo<</Registry"
                                    "(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor 13 0 R/DW 1000>>";
  const std::string descriptor = "<</Type/FontDescriptor/FontName/Helvetica/Flags 32/FontBBox[0 0 1000 1000]"
                                 "/ItalicAngle 0/Ascent 800/Descent -200/CapHeight 700/StemV 80>>";
  const std::string withUpdate = [&] {
    const std::string base = ctest::pageDocument(twoWords, fontRes, fontObj);
    zztest::PdfBuilder u(base, 20);
    // Object 4 is written again on top of the base, so the file holds the marker twice: in the
    // bytes of the base and in those of the update.
    u.addStream("", std::string(twoWords) + " ", 4);
    return u.finishClassic("/Root 1 0 R");
  }();
  struct Case {
    const char *name;
    std::string doc;
  } cases[] = {
      // The codes 0x5345 0x4352 0x4554 spell the marker as bytes.
      {"CID font", ctest::pageDocument("BT /C1 10 Tf 20 100 Td (SECRET) Tj ET " + keep, "/Font<</F1 10 0 R/C1 11 0 R>>",
                                       {{10, fontObj.at(10)}, {11, cidFont}, {12, cidDescendant}, {13, descriptor}})},
      {"form",
       ctest::pageDocument("q /Fm1 Do Q " + keep, std::string(fontRes) + "/XObject<</Fm1 11 0 R>>",
                           {{10, fontObj.at(10)},
                            {11, PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 200 300]/Resources<<" +
                                                            std::string(fontRes) + ">>",
                                                        "BT /F1 10 Tf 20 100 Td (SECRET) Tj ET")}})},
      {"earlier update", withUpdate},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The marker must be readable in the source's bytes, or its absence afterwards would show
    // nothing.
    ASSERT_NE(c.doc.find("SECRET"), std::string::npos);
    stest::Edited e(c.doc);
    DiDAZMaker m(&e.ex(), 0);
    GList boxes;
    CPDFRect box = secretBox;
    boxes.append(&box);
    ASSERT_EQ(m.PunchPageWithBoxes(1, &boxes, 0, 0, 0, 0, 0, 0), 1);
    const std::string out = e.dir().file("out.pdf");
    ASSERT_EQ(e.ex().SaveIncremental(out.c_str(), 0), 1);
    const std::string bytes = zztest::TempDir::read(out);
    EXPECT_EQ(bytes.find("SECRET"), std::string::npos);
    // The marker again, as a string written in hexadecimal would hold it. The digits contain no
    // letters, so upper or lower case makes no difference.
    EXPECT_EQ(bytes.find("534543524554"), std::string::npos);
    EXPECT_EQ(wtest::qpdfCheck(bytes), "");
    auto d = wtest::openBytes(bytes);
    ASSERT_TRUE(d);
    const std::string body = ctest::bodyOf(d.get());
    EXPECT_EQ(body.find("SECRET"), std::string::npos) << body;
    EXPECT_NE(body.find("(KEEP)Tj"), std::string::npos) << body;
    // A form's content is not part of the page's body, and if it is saved compressed the search of
    // the bytes would miss the marker; so it is decoded and searched here.
    EXPECT_EQ(ctest::formBody(d.get(), 1, "Fm1").find("SECRET"), std::string::npos);
  }
}

TEST(MakerPunch, EncryptedWithoutOwnerPasswordIsNotSaved) {
  const std::string plain = ctest::pageDocument(twoWords, fontRes, fontObj);
  const std::string enc = wtest::encryptedCopy(plain, 4, "owner", "");
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", enc);
  // The cast gives both entries one type, without which the list's element type could not be
  // deduced. The user password is empty, so the file opens either way; the difference is whether
  // the owner password is known.
  for (const char *password : {(const char *)nullptr, "owner"}) {
    SCOPED_TRACE(password ? password : "none");
    wtest::EditedFile f(in, password);
    ASSERT_TRUE(f.ok());
    if (password) f.exporter.SetSavePassword(password);
    DiDAZMaker m(&f.exporter, 0);
    GList boxes;
    CPDFRect box = secretBox;
    boxes.append(&box);
    // The punch works on the document in memory and succeeds both times; it is the save that asks
    // for the owner password.
    ASSERT_EQ(m.PunchPageWithBoxes(1, &boxes, 0, 0, 0, 0, 0, 0), 1);
    // Different names, so that the file saved with the password cannot stand in for the one that
    // must not exist.
    const std::string out = dir.file(password ? "owner.pdf" : "none.pdf");
    EXPECT_EQ(f.exporter.SaveIncremental(out.c_str(), 0), password ? 1 : 0);
    if (!password) {
      // A refused save leaves no file at all, not even an empty or partial one.
      EXPECT_EQ(zztest::TempDir::read(out), "<missing>");
      continue;
    }
    auto d = wtest::openBytes(zztest::TempDir::read(out), "owner");
    ASSERT_TRUE(d && d->isOk());
    // Rewriting the file must not drop its encryption. The word is then looked for in the decoded
    // content, as encrypted bytes would not show it in any case.
    EXPECT_TRUE(d->getXRef()->isEncrypted());
    EXPECT_EQ(ctest::bodyOf(d.get()).find("SECRET"), std::string::npos);
  }
}

} // namespace
