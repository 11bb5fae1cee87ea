/*
 * Builds one-page PDF documents for tests, then reads back page and form content, resource keys
 * and page entries as plain strings that compare easily. Lookups that find nothing give an empty
 * string or a marker, not a failure. Pages are also drawn to bitmaps at one pixel per point, so
 * the pixel counters can use page coordinates directly once y is flipped.
 */
#include "ClipTestUtil.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "MakerTestUtil.h"
#include "PdfBuilder.h"
#include "StreamTestUtil.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutputDev.h"

namespace ctest {

// Objects 1 to 4 are taken by the catalog, page tree, page and content, so extra objects need
// other numbers. The media box sits on the page tree node and is inherited, which lets pageEntries
// give the page one of its own.
std::string pageDocument(const std::string &content, const std::string &resources,
                         const std::map<int, std::string> &objects, const std::string &pageEntries,
                         const std::string &catalogEntries) {
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R" + catalogEntries + ">>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<<" + resources + ">>" + pageEntries + ">>", 3);
  b.addStream("", content, 4);
  for (const auto &o : objects) b.addObject(o.second, o.first);
  return b.finishClassic("/Root 1 0 R");
}

std::string lines(const std::string &all);

std::string bodyOf(PDFDoc *doc, int n) { return lines(stest::contentLayout(doc, n)); }

std::string lines(const std::string &all) {
  std::istringstream in(all);
  std::string line, out;
  while (std::getline(in, line)) {
    // Only spaces count as blank here; a line holding a tab or carriage return is kept.
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    out += (out.empty() ? "" : "|") + line;
  }
  return out;
}

namespace {

// Returns out itself, set to null when there is no such page, so callers can chain isDict() onto
// the call.
Object *pageDict(PDFDoc *doc, int n, Object *out) {
  Ref *r = doc->getCatalog()->getPageRef(n);
  if (!r) return out->initNull();
  return doc->getXRef()->fetch(r->num, r->gen, out);
}

std::string sortedKeys(Object &dict) {
  // Sorting makes the result independent of the order in which a rewrite stored the keys. Anything
  // but a dictionary gives "".
  std::vector<std::string> keys;
  for (int i = 0; dict.isDict() && i < dict.dictGetLength(); ++i) keys.push_back(dict.dictGetKey(i));
  std::sort(keys.begin(), keys.end());
  std::string out;
  for (const std::string &k : keys) out += (out.empty() ? "" : " ") + k;
  return out;
}

// Each lookup runs only if the one before found a dictionary, so form may be left unfilled; use it
// only when the result is true.
bool formOf(PDFDoc *doc, int n, const std::string &name, Object *form) {
  Object page, res, xobjs;
  return pageDict(doc, n, &page)->isDict() && page.dictLookup("Resources", &res)->isDict() &&
         res.dictLookup("XObject", &xobjs)->isDict() && xobjs.dictLookup(name.c_str(), form)->isStream();
}

} // namespace

std::string formBody(PDFDoc *doc, int n, const std::string &name) {
  Object form;
  if (!formOf(doc, n, name, &form)) return "<none>";
  // The stream must be reset before it is read and closed afterwards.
  form.streamReset();
  std::string data = readAll(form.getStream());
  form.streamClose();
  return lines(data);
}

std::string resourceKeys(PDFDoc *doc, const std::string &category, int n) {
  Object page, res, cat;
  if (!pageDict(doc, n, &page)->isDict() || !page.dictLookup("Resources", &res)->isDict()) return "";
  res.dictLookup(category.c_str(), &cat);
  return sortedKeys(cat);
}

std::string formResourceKeys(PDFDoc *doc, int n, const std::string &form, const std::string &category) {
  Object f, res, cat;
  if (!formOf(doc, n, form, &f) || !f.streamGetDict()->lookup("Resources", &res)->isDict()) return "";
  res.dictLookup(category.c_str(), &cat);
  return sortedKeys(cat);
}

std::string pageEntry(PDFDoc *doc, const std::string &key) {
  Object page, v;
  if (!pageDict(doc, 1, &page)->isDict() || page.dictLookup(key.c_str(), &v)->isNull() || v.isNone()) return "";
  return stest::valueText(v);
}

std::unique_ptr<RasterBitmap> draw(PDFDoc *doc, bool antialias, int n) {
  unsigned char white[3] = {255, 255, 255};
  RasterOutputDev dev(RGB8, 1, 0, white, 1, antialias ? 1 : 0);
  dev.startDoc(doc->getXRef());
  // At 72 dpi one point is one pixel, which the pixel counters below depend on.
  doc->getCatalog()->getPage(n)->display(&dev, 72, 72, 0, 1, 0, 0, 1, 1, -1, nullptr, nullptr);
  // The bitmap is taken out of the device, which goes away on return, and handed to the caller.
  return std::unique_ptr<RasterBitmap>(dev.takeBitmap());
}

namespace {

// Rows run top-down; the box is in page space with y up on a 300 high page
// drawn from its media box.
template <class Fn> long countIn(RasterBitmap *b, const CPDFRect &box, Fn fn) {
  // Rounding inwards counts only pixels that lie wholly inside the box, and clamping keeps them on
  // the bitmap. A box from y 10.5 to 20.2 covers y 11 to 19, which are rows 288 down to 280 of a
  // 300 high bitmap.
  long n = 0;
  const int h = b->getHeight();
  for (int y = std::max(0, (int)std::ceil(box.y1)); y < std::min(h, (int)std::floor(box.y2)); ++y) {
    for (int x = std::max(0, (int)std::ceil(box.x1)); x < std::min(b->getWidth(), (int)std::floor(box.x2)); ++x) {
      n += fn(x, h - 1 - y);
    }
  }
  return n;
}

} // namespace

long differingPixels(RasterBitmap *a, RasterBitmap *b, const CPDFRect &box) {
  // b shows the page cut to box: its pixel (0, 0) is a's pixel at the
  // box's upper-left corner.
  const int dx = (int)box.x1, dy = a->getHeight() - (int)box.y2;
  // Without this check the shifted coordinates below could fall outside b.
  if (b->getWidth() < (int)(box.x2 - box.x1) || b->getHeight() < (int)(box.y2 - box.y1)) return -1;
  // For a 300 high page and a box whose top is at 200, dy is 100: the box's top row is row 100 in
  // a and row 0 in b.
  return countIn(a, box, [&](int x, int y) {
    unsigned char p[4], q[4];
    a->getPixel(x, y, p);
    b->getPixel(x - dx, y - dy, q);
    return p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
  });
}

long inkedPixels(RasterBitmap *b, const CPDFRect &box) {
  // Ink is whatever differs from the white paper that draw() sets up, so even a faint tint counts.
  return countIn(b, box, [&](int x, int y) {
    unsigned char p[4];
    b->getPixel(x, y, p);
    return p[0] != 255 || p[1] != 255 || p[2] != 255;
  });
}

} // namespace ctest
