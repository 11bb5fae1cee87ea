// Annotation images of a PDF page: the size of an appearance rendered
// alone (trimmed, or shaped by the annotation's own image), blank
// appearances remembered, the image cache, the completion appearance that
// is never cached, dark text markup that stays, and an image XObject
// exported as JPEG.
#include <gtest/gtest.h>

#include "AnnotTestUtil.h"
#include "Lib/Model/Image/LMImage.h"
#include "platform/graphics/Image.h"

namespace {

using zztest::AnnotReadTest;
using zztest::annotsDocument;

// Builds a one-page PDF from annotation dictionaries and keeps its document and page open, so a
// test can ask for images and then look at engineRenders() or the document's state. readAt() must
// come first: imageOf() works on the page it stores.
class AnnotImageTest : public AnnotReadTest {
protected:
  // The page's annotations, with the document at sourceZoom 1 and an
  // annotation image scale of scale.
  std::vector<std::shared_ptr<LMAnnotation>> readAt(double scale, const std::vector<std::string> &annots,
                                                    const std::map<int, std::string> &more = {},
                                                    const std::string &contents = "") {
    // Annotations take object numbers from 10 up, the page 3 and its contents 40. An entry of more
    // under one of those numbers is overwritten, which is why the tests number their own objects
    // from 30.
    std::map<int, std::string> objects = more;
    std::string list;
    for (std::size_t i = 0; i < annots.size(); ++i) {
      objects[10 + static_cast<int>(i)] = "<< /Type /Annot " + annots[i] + " >>";
      // The trailing space separates the references: two annotations give "10 0 R 11 0 R ".
      list += std::to_string(10 + i) + " 0 R ";
    }
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" + list + "]" +
                 (contents.empty() ? "" : " /Contents 40 0 R") + " >>";
    // Written under the same condition as the /Contents key above, so the page never refers to a
    // missing object 40.
    if (!contents.empty()) objects[40] = zztest::PdfBuilder::streamBody("", contents);
    doc = open(zztest::PdfBuilder::documentWith(1, "", objects));
    doc->setAnnotationImageScale(scale);
    pdfPage = page(doc);
    return pdfPage->getAnnotations();
  }
  // Asks with the annotation's own bounds, so the size of the result depends on its /Rect and the
  // scale given to readAt().
  std::shared_ptr<LMImage> imageOf(const std::shared_ptr<LMAnnotation> &a) {
    return pdfPage->getAnnotationAppearImageBounds(a, a->getBounds());
  }
  std::shared_ptr<LMZPDFDocument> doc;
  std::shared_ptr<LMZPDFPage> pdfPage;
};

// An appearance form drawing a filled square of its whole box.
std::string filledForm(const std::string &bbox, const std::string &colour) {
  // The 1000-unit square is clipped by /BBox, so a box lying within 0 to 1000 is filled to its
  // edges; "0 0 60 60" becomes a solid 60 x 60 square.
  return zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [" + bbox + "]",
                                        colour + " rg 0 0 1000 1000 re f");
}

TEST_F(AnnotImageTest, AnInkIsRenderedAtTheScreensScaleAndTrimmed) {
  auto list = readAt(1,
                     {"/Subtype /Ink /Rect [10 10 110 60] /C [0 0 1] /BS << /W 4 >> /InkList [[30 30 90 40]] "
                      "/AP << /N 30 0 R >>"},
                     {{30, zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [10 10 110 60]",
                                                          "0 0 1 RG 4 w 30 30 m 90 40 l S")}});
  ASSERT_EQ(list.size(), 1u);
  std::shared_ptr<LMImage> image = imageOf(list[0]);
  ASSERT_TRUE(image);
  // 100 x 50 points at scale 1: 1.1 times that, rendered at 90 per cent.
  EXPECT_EQ(image->width(), 110u);
  // The reported size is that of the untrimmed rendering; only the picture from uiImage() below is
  // narrower.
  EXPECT_EQ(image->height(), 55u);
  EXPECT_EQ(image->bitsPerPixel(), 32u);
  EXPECT_TRUE(image->needImageTrim());
  plat::ImageRef shown = image->uiImage();
  ASSERT_TRUE(shown);
  EXPECT_LT(shown->pixelWidth(), 110) << "the empty margin is trimmed";
  // The line runs from x 30 to 90, 60 points, which at 90 per cent is about 54 pixels: more than
  // 50 and well short of 110.
  EXPECT_GT(shown->pixelWidth(), 50);
  EXPECT_FALSE(list[0]->blinkImage());
  EXPECT_EQ(pdfPage->engineRenders(), 1);
}

TEST_F(AnnotImageTest, AnImageShapesItsRendering) {
  // A 400 x 100 image on a 200 x 100 rectangle: the height follows the
  // rectangle's shape.
  std::string pixels(400 * 100 * 3, '\0');
  // Sets the first byte of each RGB triple, making the image solid red.
  for (std::size_t i = 0; i < pixels.size(); i += 3) pixels[i] = '\xff';
  // Scale 5 leaves the image its full width: the limit of bounds width times zoom squared times
  // scale is 200 · 1 · 5 = 1000 pixels, above 400. At scale 1 it would be 200.
  auto list = readAt(5, {"/Subtype /Stamp /Rect [0 50 200 150] /DIDAZ_IMAGE 30 0 R /AP << /N 31 0 R >>"},
                     {{30, zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Image /Width 400 /Height 100 "
                                                          "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                                                          pixels)},
                      {31, zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 100] "
                                                          "/Resources << /XObject << /Im 30 0 R >> >>",
                                                          "200 0 0 100 0 0 cm /Im Do")}});
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list[0]->imageRef(), 30);
  std::shared_ptr<LMImage> image = imageOf(list[0]);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 400u);
  // 400 pixels wide on a 200 x 100 rectangle gives 400 · 100 / 200 = 200, not the image's own 100.
  EXPECT_EQ(image->height(), 200u);
  EXPECT_FALSE(image->needImageTrim());
  // Kept by its image: the next request renders nothing.
  EXPECT_EQ(imageOf(list[0]), image);
  EXPECT_EQ(pdfPage->engineRenders(), 1);
}

TEST_F(AnnotImageTest, ABlankAppearanceIsRememberedAsBlank) {
  // The appearance stream exists but draws nothing, so only rendering it can show that it is
  // blank.
  auto list = readAt(1, {"/Subtype /Square /Rect [20 20 80 80] /AP << /N 30 0 R >>"},
                     {{30, zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 60 60]", "")}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(imageOf(list[0]));
  EXPECT_TRUE(list[0]->blinkImage());
  // Taken as a baseline, since the test cares only that the second request adds no rendering, not
  // how many the first one needed.
  const long renders = pdfPage->engineRenders();
  EXPECT_FALSE(imageOf(list[0]));
  EXPECT_EQ(pdfPage->engineRenders(), renders) << "known blank: not rendered again";
}

TEST_F(AnnotImageTest, TheCompletionAppearanceIsNeverCached) {
  auto list = readAt(1,
                     {"/Subtype /Screen /Rect [20 20 80 80] /DIDAZ_SCREEN_TOGGLE_POSTER true "
                      "/AP << /N 30 0 R >>"},
                     {{30, filledForm("0 0 60 60", "1 0 0")}});
  ASSERT_EQ(list.size(), 1u);
  const std::shared_ptr<LMAnnotation> a = list[0];
  ASSERT_TRUE(a->isComplationAppearance());
  EXPECT_EQ(a->appearanceName(), "N");
  // /AP holds only N, so N1 names an appearance the file doesn't have and the rendering comes out
  // empty.
  a->setAppearanceName("N1");
  for (int round = 1; round <= 2; ++round) {
    // An empty rendering of a completion appearance is no blank.
    EXPECT_TRUE(imageOf(a)) << round;
    // The count rises with each round, which shows that the second image was rendered and not
    // taken from a cache.
    EXPECT_EQ(pdfPage->engineRenders(), round);
  }
  EXPECT_FALSE(a->blinkImage());
  EXPECT_FALSE(doc->imagePageNo(a->imageRef(), 1));
}

TEST_F(AnnotImageTest, DarkTextMarkupStays) {
  // A highlight over black: its page-road image is black RGB, which is no
  // transparency.
  auto list = readAt(1, {"/Subtype /Highlight /Rect [20 20 80 40] /C [1 1 0] /QuadPoints [20 40 80 40 20 20 80 20]"},
                     {}, "0 g 0 0 200 200 re f");
  ASSERT_EQ(list.size(), 1u);
  // The annotation has no /AP; this makes sure it counts as text markup before its image is
  // judged.
  ASSERT_TRUE(list[0]->isTextSelectionPath());
  std::shared_ptr<LMImage> image = imageOf(list[0]);
  ASSERT_TRUE(image);
  // 24 bits leave no room for alpha, so black pixels can't be read as transparent ones.
  EXPECT_EQ(image->bitsPerPixel(), 24u);
  EXPECT_FALSE(list[0]->blinkImage());
  // Had the first request marked the annotation blank, this one would return nothing.
  ASSERT_TRUE(imageOf(list[0])) << "and again";
}

// Showing an opaque annotation writes nothing: its own appearance stays.
TEST_F(AnnotImageTest, AnOpaqueAppearanceIsNotMadeAnew) {
  auto list = readAt(1, {"/Subtype /Square /Rect [40 60 140 110] /F 4 /AP << /N 30 0 R >>"},
                     {{30, zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 100 50]",
                                                          "1 0 0 rg 0 0 100 50 re f")}});
  ASSERT_EQ(list.size(), 1u);
  for (int round = 0; round < 2; ++round) {
    // Drops the image held by the annotation, so the second round can't simply return the first
    // round's. An appearance replaced during round 0 would then show in round 1.
    list[0]->setImage(nullptr);
    std::shared_ptr<LMImage> image = pdfPage->getAnnotationAppearImageBoundsScale(list[0], list[0]->getBounds(), 1);
    ASSERT_TRUE(image && image->uiImage()) << round;
    const plat::ImageRef shown = image->uiImage();
    // The centre lies clear of the margin and of blended edge pixels, so the colour can be
    // compared exactly, alpha included.
    const std::uint32_t centre = shown->pixel(shown->pixelWidth() / 2, shown->pixelHeight() / 2);
    EXPECT_EQ(centre, 0xffff0000u) << round << ": the file's red square";
  }
  EXPECT_FALSE(doc->mainEngine()->IsDocModified());
}

TEST_F(AnnotImageTest, NothingWhileClosingOrForAnUnknownAnnotation) {
  auto list = readAt(1, {"/Subtype /Square /Rect [20 20 80 80] /C [1 0 0]"});
  ASSERT_EQ(list.size(), 1u);
  auto stranger = std::make_shared<LMAnnotation>();
  // The page has a single annotation, so index 7 matches none of the engine's.
  stranger->setIndex(7);
  EXPECT_FALSE(imageOf(stranger)) << "no rectangle in the engine's list";
  EXPECT_EQ(pdfPage->getBoundsAnnoation(stranger), plat::Rect{});
  // PDF measures y from the bottom, these bounds from the top: the upper edge at 80 on a page 200
  // high becomes 200 - 80 = 120. The check also shows the annotation is known, so the empty
  // results below come from closing alone.
  EXPECT_EQ(pdfPage->getBoundsAnnoation(list[0]), (plat::Rect{20, 120, 60, 60}));
  doc->setClosing(true);
  EXPECT_FALSE(imageOf(list[0]));
  EXPECT_EQ(pdfPage->getBoundsAnnoation(list[0]), plat::Rect{});
  doc->setClosing(false);
}

TEST_F(AnnotImageTest, ImageXObjectsAsJpeg) {
  std::string rgb;
  // The length 3 is needed: without it the string would end at the first zero byte and hold only
  // the 0xff.
  for (int i = 0; i < 8; ++i) rgb += std::string("\xff\x00\x00", 3);
  const std::string jpeg =
      *plat::Image::fromPixels(4, 2, plat::PixelLayout::Rgb, reinterpret_cast<const std::uint8_t *>(rgb.data()), 12)
           ->jpegData(1.0);
  const std::string image = "/Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
  // The returned list isn't used. The annotation is there only to get a page whose document holds
  // the image objects.
  readAt(1, {"/Subtype /Square /Rect [0 0 10 10]"},
         {{30, zztest::PdfBuilder::streamBody(image + "/Width 4 /Height 2 /Filter /DCTDecode", jpeg)},
          {31, zztest::PdfBuilder::streamBody(image + "/Width 4 /Height 2", rgb)},
          // Far more bytes than 1 x 1 pixels: no layout fits.
          {32, zztest::PdfBuilder::streamBody(image + "/Width 1 /Height 1", std::string(300, 'x'))}});
  struct Case {
    int num;
    std::optional<std::string> filter;
    bool made;
  };
  // Object 30 is asked for with and without a filter name, 31 holds exactly 4 · 2 · 3 = 24 raw
  // bytes, and 99 is no object in the file.
  for (const Case &c : {Case{30, "dctdecode", true}, Case{30, std::nullopt, true}, Case{31, "flatedecode", true},
                        Case{32, "flatedecode", false}, Case{99, std::nullopt, false}}) {
    std::optional<std::string> out = pdfPage->getImageAppearanceFilter(c.num, c.filter);
    ASSERT_EQ(out.has_value(), c.made) << c.num;
    // The cases expected to fail end here; the rest must decode again at their original size.
    if (!out) continue;
    plat::ImageRef back = plat::Image::decode(*out);
    ASSERT_TRUE(back) << c.num;
    EXPECT_EQ(back->pixelWidth(), 4) << c.num;
    EXPECT_EQ(back->pixelHeight(), 2) << c.num;
    const std::uint32_t px = back->pixel(1, 1);
    // JPEG is lossy, so red is checked by wide limits, not by exact values.
    EXPECT_GT((px >> 16) & 0xff, 200u) << c.num << ": red";
    EXPECT_LT((px >> 8) & 0xff, 60u) << c.num;
  }
}

} // namespace
