// The first page of every corpus file scrapped for a box and a polygon: the
// scrap passes qpdf's check, has one page whose boxes are the region's
// bounding box widened by the margin and cut to the crop box, draws as the
// source does inside the region, and holds the annotations that meet the
// region; the source file keeps its bytes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Corpus.h"
#include "CorpusPages.h"
#include "EngineParams.h"
#include "Geometry/PathLib/TPath.h"
#include "Geometry/TFRect.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "maker/DiDAZMaker.h"
#include "pdf/core/Object.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "raster/RasterBitmap.h"
#include "util/GList.h"

namespace {

constexpr double margin = 4;

// The annotations of page 1 a scrap takes without fields: those whose
// rectangle meets box, but for pop-ups, widgets and Redact annotations.
int annotsMeeting(PDFDoc *doc, const CPDFRect &box) {
  Object annots;
  doc->getCatalog()->getPage(1)->getAnnots()->fetch(doc->getXRef(), &annots);
  int n = 0;
  for (int i = 0; annots.isArray() && i < annots.arrayGetLength(); ++i) {
    Object a, type, rect;
    if (!annots.arrayGet(i, &a)->isDict() || !a.dictLookup("Rect", &rect)->isArray()) continue;
    a.dictLookup("Subtype", &type);
    if (type.isName("Popup") || type.isName("Widget") || type.isName("Redact")) continue;
    double v[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4 && k < rect.arrayGetLength(); ++k) {
      Object x;
      if (rect.arrayGet(k, &x)->isNum()) v[k] = x.getNum();
    }
    const double x1 = std::min(v[0], v[2]), x2 = std::max(v[0], v[2]);
    const double y1 = std::min(v[1], v[3]), y2 = std::max(v[1], v[3]);
    n += x1 <= box.x2 && x2 >= box.x1 && y1 <= box.y2 && y2 >= box.y1;
  }
  return n;
}

int annotCount(PDFDoc *doc) {
  Object annots;
  doc->getCatalog()->getPage(1)->getAnnots()->fetch(doc->getXRef(), &annots);
  return annots.isArray() ? annots.arrayGetLength() : 0;
}

// Pixels inside inner (page space, away from the region's edges) that
// differ by more than a quarter between the source page (drawn from its
// crop box's top left) and the scrap (from its box's); a fraction.
double differsInside(RasterBitmap *src, const PDFRectangle *crop, RasterBitmap *scrap, const PDFRectangle *box,
                     const CPDFRect &inner) {
  long bad = 0, all = 0;
  for (double y = inner.y1 + 0.5; y < inner.y2; y += 1) {
    for (double x = inner.x1 + 0.5; x < inner.x2; x += 1) {
      const int sx = (int)(x - crop->x1), sy = (int)std::floor(crop->y2 - y);
      const int tx = (int)(x - box->x1), ty = (int)std::floor(box->y2 - y);
      if (sx < 0 || sy < 0 || sx >= src->getWidth() || sy >= src->getHeight() || tx < 0 || ty < 0 ||
          tx >= scrap->getWidth() || ty >= scrap->getHeight()) {
        continue;
      }
      unsigned char p[4], q[4];
      src->getPixel(sx, sy, p);
      scrap->getPixel(tx, ty, q);
      ++all;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(p[c] - q[c]) > cpages::badDifference) {
          ++bad;
          break;
        }
      }
    }
  }
  return all ? (double)bad / (double)all : 0;
}

TEST(CorpusScrap, BoxAndPolygonOfTheFirstPage) {
  if (zztest::corpusFiles().empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  zztest::EngineParams params;
  zztest::TempDir tmp;
  int scraps = 0;
  cpages::forEachPlainFile([&](const cpages::PlainFile &f) {
    Page *page = f.doc->getCatalog()->getPage(1);
    if (!page) return;
    const PDFRectangle *c = page->getCropBox();
    const double w = c->x2 - c->x1, h = c->y2 - c->y1;
    // The middle of the page, and a triangle over its lower left; whole
    // points from the crop box's left and top, so that both drawings share
    // their pixel grid.
    auto x = [&](double d) { return c->x1 + std::floor(d); };
    auto y = [&](double d) { return c->y2 - std::floor(h - d); };
    const CPDFRect middle{x(w / 4), y(h / 4), x(3 * w / 4), y(3 * h / 4)};
    const CPDFRect triangleBox{x(w / 10), y(h / 10), x(w / 2), y(h / 2)};
    const std::string before = zztest::TempDir::read(f.path);
    for (bool polygon : {false, true}) {
      SCOPED_TRACE(polygon ? "polygon" : "box");
      const std::string out = tmp.file("scrap.pdf");
      const CPDFRect bbox = polygon ? triangleBox : middle;
      {
        wtest::EditedFile e(f.path);
        if (!e.ok()) return;
        DiDAZMaker m(&e.exporter, 0);
        CPDFRect box = middle;
        TPath path;
        path.MoveTo(TFPoint{triangleBox.x1, triangleBox.y1});
        path.LineTo(TFPoint{triangleBox.x2, triangleBox.y1});
        path.LineTo(TFPoint{triangleBox.x1, triangleBox.y2});
        path.ClosePath();
        GList region;
        region.append(polygon ? (void *)&path : (void *)&box);
        ASSERT_GT(
            m.Scrap(1, &region, out.c_str(), 1, 1, polygon ? 1 : 0, margin, 1, nullptr, "Widget", -1, -1, -1, nullptr),
            0);
      }
      EXPECT_EQ(zztest::TempDir::read(f.path), before);
      const std::string saved = zztest::TempDir::read(out);
      EXPECT_EQ(wtest::qpdfCheck(saved), "");
      auto scrap = wtest::openBytes(saved);
      ASSERT_TRUE(scrap && scrap->isOk());
      ASSERT_EQ(scrap->getNumPages(), 1);
      const PDFRectangle *b = scrap->getCatalog()->getPage(1)->getMediaBox();
      EXPECT_NEAR(b->x1, std::max(c->x1, bbox.x1 - margin), 0.01);
      EXPECT_NEAR(b->y1, std::max(c->y1, bbox.y1 - margin), 0.01);
      EXPECT_NEAR(b->x2, std::min(c->x2, bbox.x2 + margin), 0.01);
      EXPECT_NEAR(b->y2, std::min(c->y2, bbox.y2 + margin), 0.01);
      EXPECT_EQ(annotCount(scrap.get()), annotsMeeting(f.doc, bbox));
      // Drawings compared inside the box; rotated pages are drawn turned.
      if (!polygon && page->getRotate() == 0) {
        RasterBitmap *a = f.source->page(1);
        auto s = cpages::draw(scrap.get(), 1);
        const CPDFRect inner{middle.x1 + 2, middle.y1 + 2, middle.x2 - 2, middle.y2 - 2};
        EXPECT_LE(differsInside(a, c, s.get(), b, inner), cpages::maxBadFraction);
      }
      ++scraps;
    }
  });
  std::printf("%d scraps\n", scraps);
  EXPECT_GT(scraps, 0);
}

} // namespace
