// The links of a page: which annotations make one, their rectangles and
// hit quadrilaterals (clamped, normalised, or taken from subtitles), and
// the hit tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/action/Link.h"
#include "pdf/action/LinkAction.h"
#include "pdf/action/Rendition.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/OutputDev.h"

using zztest::PdfBuilder;

namespace {

const char *const uri = "/A << /S /URI /URI (http://a/) >>";
const char *const clip = "<< /S /MCD /CT (video/mp4) /D << /F (movie.mp4) >> >>";

// A five-page document whose page 3 (object 5) holds /Annots annots.
struct LinkDoc {
  LinkDoc(const std::string &annots, const std::map<int, std::string> &objects) {
    auto objs = objects;
    objs[5] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots " + annots + " >>";
    file = PdfBuilder::documentWith(5, "", objs);
    doc = std::make_unique<PDFDoc>(zztest::memStream(file));
  }
  std::unique_ptr<Links> links() { return std::unique_ptr<Links>(doc->getLinks(3)); }

  std::string file;
  std::unique_ptr<PDFDoc> doc;
};

std::vector<double> quads(const Link *l) {
  return l->getQuads() ? std::vector<double>(l->getQuads(), l->getQuads() + 8 * l->getNumQuads())
                       : std::vector<double>{};
}

} // namespace

TEST(Links, WhichAnnotationsAreLinks) {
  zztest::ErrorCapture ec;
  struct Case {
    std::string dict;
    int kind; // -1: no link
  } cases[] = {
      {std::string("<< /Subtype /Link /Rect [0 0 1 1] ") + uri + " >>", actionURI},
      {"<< /Subtype /Link /Rect [0 0 1 1] /Dest [3 0 R /Fit] >>", actionGoTo},
      {"<< /Subtype /Link /Rect [0 0 1 1] >>", -1},
      {"<< /Subtype /Link /Rect [0 0 1 1] /A << /S /Unheard >> >>", -1},
      {"<< /Subtype /Link /Rect [0 0 1 1] /A null /Dest [3 0 R /Fit] >>", actionGoTo},
      {std::string("<< /Subtype /Square /Rect [0 0 1 1] ") + uri + " >>", -1},
      {"<< /Subtype /Movie /Rect [0 0 1 1] /Movie << /F (m.mov) >> >>", actionMovie},
      {"<< /Subtype /Movie /Rect [0 0 1 1] /Movie << /F (m.mov) >> /A false >>", -1},
      {"<< /Subtype /Screen /Rect [0 0 1 1] /AA << /D << /S /Named /N /NextPage >> >> >>", actionNamed},
      {std::string("<< /Subtype /Screen /Rect [0 0 1 1] /A << /S /Rendition /OP 0 /AN 10 0 R /R << /S /MR /C ") + clip +
           " >> >> >>",
       actionRendition},
      // A widget outside a field tree counts only as a push button.
      {std::string("<< /Subtype /Widget /Rect [0 0 1 1] /FT /Btn /Ff 65536 ") + uri + " >>", actionURI},
      {std::string("<< /Subtype /Widget /Rect [0 0 1 1] /FT /Btn /Ff 0 ") + uri + " >>", -1},
      {std::string("<< /Subtype /Widget /Rect [0 0 1 1] /FT /Tx ") + uri + " >>", -1},
      {std::string("<< /Subtype /Widget /Rect [0 0 1 1] /Parent << /FT /Tx >> ") + uri + " >>", actionURI},
      {"<< /Subtype /Widget /Rect [0 0 1 1] /Parent << >> /A << /S /Unheard >> /AA << /U << /S /Named /N /FirstPage "
       ">> >> >>",
       actionNamed},
      {"<< /Subtype /Widget /Rect [0 0 1 1] /Parent << >> /AA << /D 5 /U << /S /Named /N /FirstPage >> >> >>",
       actionNamed},
      {std::string("<< /Subtype /Link /Rect 5 ") + uri + " >>", -1},
      {std::string("<< /Subtype /Link /Rect [0 0 1] ") + uri + " >>", -1},
  };
  for (const Case &c : cases) {
    LinkDoc d("[10 0 R]", {{10, c.dict}});
    auto links = d.links();
    ASSERT_NE(links, nullptr);
    if (c.kind < 0) {
      EXPECT_EQ(links->getNumLinks(), 0) << c.dict;
      continue;
    }
    ASSERT_EQ(links->getNumLinks(), 1) << c.dict;
    EXPECT_EQ(links->getLink(0)->getAction()->getKind(), c.kind) << c.dict;
    EXPECT_EQ(links->getLink(0)->getAnnotRef().num, 10) << c.dict;
  }
  EXPECT_TRUE(ec.has("Annotation rectangle is wrong type")) << ec.all();
  EXPECT_TRUE(ec.has("Bad annotation rectangle")) << ec.all();
}

TEST(Links, RectanglesQuadrilateralsAndHits) {
  LinkDoc d(std::string("[10 0 R 11 0 R << /Subtype /Link /Rect [0 0 10 10] ") + uri + " >> 12 0 R]",
            {{10, std::string("<< /Subtype /Link /Rect [100 200 50 20] ") + uri + " >>"},
             // Quadrilaterals partly outside are clamped to the rectangle;
             // 20 numbers make two, the last four ignored.
             {11, std::string("<< /Subtype /Link /Rect [60 60 80 80] /QuadPoints [50 50 50 70 90 70 90 50 "
                              "65 80 (x) 70 70 60 90 75 1 2 3 4] ") +
                      uri + " >>"},
             {12, "<< /Subtype /Link /Rect [90 90 120 120] /A << /S /Named /N /LastPage >> >>"}});
  auto links = d.links();
  ASSERT_EQ(links->getNumLinks(), 4);
  const Link *l0 = links->getLink(0);
  EXPECT_EQ(l0->getX1(), 50);
  EXPECT_EQ(l0->getY1(), 20);
  EXPECT_EQ(l0->getX2(), 100);
  EXPECT_EQ(l0->getY2(), 200);
  EXPECT_EQ(links->getLink(2)->getAnnotRef().num, 0); // direct
  const Link *l1 = links->getLink(1);
  ASSERT_EQ(l1->getNumQuads(), 2);
  EXPECT_EQ(quads(l1), (std::vector<double>{60, 60, 80, 60, 80, 70, 60, 70, 65, 80, 60, 70, 70, 60, 80, 75}));

  struct Hit {
    double x, y;
    int onLink;
    const char *what; // the action found: "uri", "last" or "none"
  } hits[] = {
      {50, 20, 1, "uri"},                        // a corner of a rectangle without quadrilaterals
      {100, 200, 1, "uri"},                      // its other corner
      {49.9, 20, 0, "none"}, {70, 65, 1, "uri"}, // inside the first quadrilateral of link 11
      {70, 60, 1, "uri"},                        // on its edge: not link 11, but link 10 holds it
      {95, 100, 1, "last"},                      // links 10 and 12 overlap: the later one wins
      {110, 110, 1, "last"}, {5, 5, 1, "uri"},   {150, 150, 0, "none"},
  };
  for (const Hit &h : hits) {
    EXPECT_EQ(links->onLink(h.x, h.y), h.onLink) << h.x << "," << h.y;
    LinkAction *a = links->find(h.x, h.y);
    std::string what = !a ? "none" : a->getKind() == actionURI ? "uri" : "last";
    EXPECT_EQ(what, h.what) << h.x << "," << h.y;
  }
  // A point on a quadrilateral's edge is outside it.
  EXPECT_EQ(l1->inQuadrilaterals(70, 60), 0);
  EXPECT_EQ(l1->inQuadrilaterals(61, 75), 0);
  EXPECT_EQ(l1->inRect(68, 71), 1);

  // A link the caller adds is found like the others, after them.
  Object extra;
  d.doc->getXRef()->fetch(12, 0, &extra);
  links->add(new Link(d.doc.get(), extra.getDict(), nullptr, Ref{12, 0}, 3));
  ASSERT_EQ(links->getNumLinks(), 5);
  EXPECT_EQ(links->find(110, 110), links->getLink(4)->getAction());
}

TEST(Links, ScreenHitAreasFromSubtitles) {
  // Subtitles on pages 3 and 5 and one without a page; a screen on page 3.
  std::string rendition = std::string("<< /S /MR /C ") + clip +
                          " /DIDAZ_SUBTITLES ["
                          "<< /Range [0 1] /Page 5 0 R /QuadPoints [0 5 10 5 0 0 10 0] >> "
                          "<< /Range [1 2] /Page 7 0 R /QuadPoints [50 55 60 55 50 50 60 50] >> "
                          "<< /Range [2 3] /QuadPoints [20 25 30 25 20 20 30 20] >>] >>";
  LinkDoc d("[10 0 R 11 0 R]",
            {{10, "<< /Subtype /Screen /Rect [0 0 100 100] /A << /S /Rendition /OP 0 /AN 10 0 R /R 20 0 R >> "
                  "/QuadPoints [0 0 1 0 1 1 0 1] >>"},
             {11, "<< /Subtype /Screen /Rect [0 0 100 100] /A << /S /URI /URI (http://a/) >> "
                  "/QuadPoints [0 10 10 10 0 0 10 (x)] >>"},
             {20, rendition}});
  auto links = d.links();
  ASSERT_EQ(links->getNumLinks(), 2);
  const Link *screen = links->getLink(0);
  // Each subtitle quadrilateral (p0 p1 p2 p3) is kept as (p2 p3 p1 p0); the
  // one without a page now belongs to page 3; /QuadPoints is not read.
  ASSERT_EQ(screen->getNumQuads(), 2);
  EXPECT_EQ(quads(screen), (std::vector<double>{0, 0, 10, 0, 10, 5, 0, 5, 20, 20, 30, 20, 30, 25, 20, 25}));
  Rendition *r = static_cast<LinkRendition *>(screen->getAction())->getRendition();
  EXPECT_EQ(r->getSubtitle(2)->getPage(), 3);
  EXPECT_EQ(links->find(25, 22), screen->getAction());
  EXPECT_EQ(links->find(55, 52), nullptr);
  // Without subtitles /QuadPoints is read the same way, unclamped, with
  // non-numbers as 0.
  EXPECT_EQ(quads(links->getLink(1)), (std::vector<double>{0, 0, 10, 0, 10, 10, 0, 10}));
}

TEST(Links, PagesHandTheirLinksToTheDevice) {
  LinkDoc d(std::string("[10 0 R 11 0 R]"), {{10, std::string("<< /Subtype /Link /Rect [0 0 1 1] ") + uri + " >>"},
                                             {11, "<< /Subtype /Text /Rect [0 0 1 1] >>"}});
  struct Collect : OutputDev {
    std::vector<Link *> seen;
    int upsideDown() override { return 1; }
    int useDrawChar() override { return 0; }
    int interpretType3Chars() override { return 0; }
    void processLink(Link *link) override { seen.push_back(link); }
  } dev;
  d.doc->processLinks(&dev, 3);
  EXPECT_EQ(dev.seen.size(), 1u);
  EXPECT_EQ(d.doc->getLinks(9), nullptr);
  // Anything but an array gives no links.
  Object notArray;
  notArray.initInt(5);
  Links none(d.doc.get(), &notArray, nullptr, 3);
  EXPECT_EQ(none.getNumLinks(), 0);
}
