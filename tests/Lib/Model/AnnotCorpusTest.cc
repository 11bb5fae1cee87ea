// Annotations of real files read into the model, and an appearance image
// compared with the engine driver's rendering of the annotation alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "AnnotTestUtil.h"
#include "Corpus.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Link/LMLink.h"
#include "RunProgram.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

namespace {

using zztest::AnnotReadTest;
using zztest::annotsDocument;

// Gives "" when no corpus directory is set, so a caller has to test corpusDir() itself before
// reading, as CorpusFiles does with its skip.
std::string corpusFile(const std::string &name) {
  const std::string dir = zztest::corpusDir();
  return dir.empty() ? "" : dir + "/" + name;
}

TEST_F(AnnotReadTest, CorpusFiles) {
  if (zztest::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  {
    auto list =
        page(open(zztest::fileBytes(corpusFile("024-annotations/annotated_pdf.pdf")), "024.pdf"))->getAnnotations();
    // Keeps one annotation per type, a later one replacing an earlier. Three entries in the list
    // with all three types present therefore means exactly one of each.
    std::map<std::string, std::shared_ptr<LMAnnotation>> byType;
    for (const auto &a : list) byType[a->type()] = a;
    ASSERT_EQ(list.size(), 3u);
    // Must stop the test here: operator[] below would insert a null pointer for a missing type,
    // and the next line would dereference it.
    ASSERT_TRUE(byType.count("Text") && byType.count("Highlight") && byType.count("Ink"));
    EXPECT_EQ(byType["Highlight"]->layerLevel(), 5);
    EXPECT_TRUE(byType["Highlight"]->isBackgroundLayer());
    EXPECT_EQ(byType["Ink"]->layerLevel(), 1);
    EXPECT_FALSE(byType["Ink"]->pathList().value_or(LMAnnotation::PathList{}).empty());
  }
  {
    auto doc = open(zztest::fileBytes(corpusFile("006-pdflatex-outline/pdflatex-outline.pdf")), "006.pdf");
    int links = 0;
    for (int n = 1; n <= doc->getPageCount(); ++n) {
      for (const auto &a : page(doc, n)->getAnnotations()) {
        // An annotation without links for this event counts as an empty list, so it adds nothing.
        for (const auto &l : a->getLinksWithEvent("U").value_or(LMAnnotation::LinkList{})) {
          EXPECT_EQ(l->type(), LMLinkTypeGoTo);
          EXPECT_GT(l->getDestPageNo(), 1);
          ++links;
        }
      }
    }
    // The exact count keeps the loop honest: had no link been read, the checks inside it would
    // never have run and the test would pass.
    EXPECT_EQ(links, 9);
  }
  {
    auto list = page(open(zztest::fileBytes(corpusFile("016-libre-office-link/libre-office-link.pdf")), "016.pdf"))
                    ->getAnnotations();
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0]->getLinkAction(), LMLinkTypeURI);
    EXPECT_EQ(list[0]->getLinkParam(), "https://martin-thoma.com/");
  }
  {
    auto list = page(open(zztest::fileBytes(corpusFile("012-libreoffice-form/libreoffice-form.pdf")), "012.pdf"))
                    ->getAnnotations();
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const auto &a) { return a->type() == "Widget"; }), 9);
  }
}

// Content bounds of an image: pixels that are not white paper (opaque
// images) or not transparent.
struct Box {
  // Starts inside out, so the first content pixel sets all four sides. The sides are inclusive,
  // and x1 stays -1 when nothing was found.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Box contentBox(const plat::Image &image) {
  Box b;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    for (int x = 0; x < image.pixelWidth(); ++x) {
      const std::uint32_t p = image.pixel(x, y);
      // Paper is judged by colour alone in an opaque image, by alpha alone in any other.
      if (image.isOpaque() ? (p & 0xffffff) == 0xffffff : (p >> 24) == 0) continue;
      b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
    }
  }
  return b;
}

// A premultiplied pixel over white paper.
std::uint32_t overWhite(std::uint32_t p) {
  // Half-transparent red 0x80800000 has a = 128: red becomes 128 + 127 = 255, green and blue 0 +
  // 127, giving 0xff7f7f. The cap at 255 keeps one channel from carrying into the next, and the
  // top byte stays 0.
  const std::uint32_t a = p >> 24;
  std::uint32_t out = 0;
  for (int shift : {0, 8, 16}) out |= std::min<std::uint32_t>(255, ((p >> shift) & 0xff) + 255 - a) << shift;
  return out;
}

TEST_F(AnnotReadTest, AnAppearanceAloneIsTheEngineDriversRendering) {
  // Written to disk because the driver takes a path; the model then reads the same bytes. The
  // 4-wide stroke on 2 2 96 46 reaches 0 to 100 and 0 to 50, so paint touches every side of the
  // box.
  const std::string file = temp.write(
      "square.pdf",
      annotsDocument(
          {"/Subtype /Square /Rect [40 60 140 110] /F 4 /AP << /N 30 0 R >>"},
          {{30, zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 100 50]",
                                               "1 0.5 0 rg 0 0 1 RG 4 w 2 2 96 46 re B 0 g 20 15 30 20 re f")}}));
  auto doc = open(zztest::fileBytes(file), "square-model.pdf");
  doc->setAnnotationImageScale(1);
  auto p = page(doc);
  auto list = p->getAnnotations();
  ASSERT_EQ(list.size(), 1u);
  std::shared_ptr<LMImage> image = p->getAnnotationAppearImageBounds(list[0], list[0]->getBounds());
  ASSERT_TRUE(image && image->uiImage());
  // 100 x 50 points at scale 1: rendered at 90 per cent, 64.8 dpi.
  const std::string out = temp.path("annot.png");
  std::string log;
  ASSERT_EQ(zztest::runProgram(ZZPDF_PATH, {"render", file, "-o", out, "--annot", "10", "-r", "64.8"}, &log), 0) << log;
  plat::ImageRef expected = plat::Image::decode(zztest::fileBytes(out));
  ASSERT_TRUE(expected);
  const plat::Image &mine = *image->uiImage();
  const Box a = contentBox(mine), b = contentBox(*expected);
  // Two empty boxes would have equal extents and no pixels to compare, so everything below would
  // pass; both pictures must show something first.
  ASSERT_GE(a.x1, 0);
  ASSERT_GE(b.x1, 0);
  EXPECT_NEAR(a.x1 - a.x0, b.x1 - b.x0, 1);
  EXPECT_NEAR(a.y1 - a.y0, b.y1 - b.y0, 1);
  int differing = 0, compared = 0;
  // Each picture is read from its own content corner, so differing margins don't matter. The
  // smaller extent keeps both reads inside their boxes.
  for (int y = 0; y <= std::min(a.y1 - a.y0, b.y1 - b.y0); ++y) {
    for (int x = 0; x <= std::min(a.x1 - a.x0, b.x1 - b.x0); ++x) {
      const std::uint32_t m = overWhite(mine.pixel(a.x0 + x, a.y0 + y));
      const std::uint32_t e = expected->pixel(b.x0 + x, b.y0 + y) & 0xffffff;
      ++compared;
      for (int shift : {0, 8, 16}) {
        // The casts to int come before the subtraction, which would wrap around in unsigned
        // arithmetic. One channel more than 8 levels off counts the whole pixel, once.
        if (std::abs(static_cast<int>((m >> shift) & 0xff) - static_cast<int>((e >> shift) & 0xff)) > 8) {
          ++differing;
          break;
        }
      }
    }
  }
  // About 90 x 45 = 4050 pixels are compared, which allows 40 to differ.
  EXPECT_LE(differing, compared / 100) << "of " << compared;
}

} // namespace
