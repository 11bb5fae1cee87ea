// The PDF page's annotation paths, line destinations, image streams,
// embedded files and image sizes, against a document built here and read
// back through the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "DocumentTestUtil.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "StreamTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/graphics/Screen.h"
#include "util/GString.h"

namespace {

using zztest::DocumentTest;

// Page 1 (600 x 800) with, in order: an ink whose middle stroke is empty,
// an empty ink, a line, a stamp whose appearance is 10 x 0, a screen
// without picture, squares whose icons are a 30 x 20 form and a 3 x 2 image.
std::string annotatedDocument() {
  // Keys are PDF object numbers. Object 3 is the page, and the order of its Annots array fixes the
  // zero-based index the tests use: object 10 is annotation 0 and object 16 is annotation 6.
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R "
               "15 0 R 16 0 R] >>";
  objects[10] = "<< /Type /Annot /Subtype /Ink /Rect [0 0 100 100] /InkList [[10 10 20 20] [] [30 30 40 40 50 50]] >>";
  objects[11] = "<< /Type /Annot /Subtype /Ink /Rect [0 0 100 100] /InkList [] >>";
  objects[12] = "<< /Type /Annot /Subtype /Line /Rect [0 0 100 100] /L [0 0 10 10] >>";
  objects[13] = "<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 0] /AP << /N 20 0 R >> >>";
  objects[14] = "<< /Type /Annot /Subtype /Screen /Rect [100 100 200 200] >>";
  objects[15] = "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /MK << /I 22 0 R >> >>";
  objects[16] = "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /MK << /I 23 0 R >> >>";
  objects[20] = zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 0]", "");
  objects[21] = zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 30 20]", "0 g 0 0 30 20 re f");
  // Both square icons are forms that draw a resource called IMG. Here IMG is another form (21),
  // while in object 23 it is an image (24), and that difference decides how the size is worked
  // out.
  objects[22] = zztest::PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Form /BBox [0 0 30 20] /Resources << /XObject << /IMG 21 0 R >> >>", "/IMG Do");
  objects[23] = zztest::PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Form /BBox [0 0 3 2] /Resources << /XObject << /IMG 24 0 R >> >>", "/IMG Do");
  // Six bytes are exactly 3 x 2 pixels of one 8-bit gray component.
  objects[24] = zztest::PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "abcdef");
  return zztest::PdfBuilder::documentWith(1, "", objects);
}

// Paths equal to a thousandth: the engine's conversion rounds to whole
// thousandths by adding half of one.
::testing::AssertionResult samePaths(const LMAnnotation::PathList &got, const LMAnnotation::PathList &want) {
  // The sizes are compared before the contents, so indexing want with got's positions below stays
  // in range.
  if (got.size() != want.size()) return ::testing::AssertionFailure() << got.size() << " paths, not " << want.size();
  for (std::size_t k = 0; k < got.size(); ++k) {
    if (got[k].size() != want[k].size())
      return ::testing::AssertionFailure() << "path " << k << ": " << got[k].size() << " points";
    for (std::size_t j = 0; j < got[k].size(); ++j)
      if (std::fabs(got[k][j].x - want[k][j].x) > 0.001 || std::fabs(got[k][j].y - want[k][j].y) > 0.001)
        return ::testing::AssertionFailure() << "path " << k << " point " << j << ": (" << got[k][j].x << ", "
                                             << got[k][j].y << ") not (" << want[k][j].x << ", " << want[k][j].y << ")";
  }
  return ::testing::AssertionSuccess();
}

// Tests call open() first, because doc, page and engine are null until then. Expected values
// depend on the scale passed to it: page y runs up from the bottom and bounds y runs down from the
// top, with the zoom dividing page lengths.
class PageAnnotPathsTest : public DocumentTest {
protected:
  ~PageAnnotPathsTest() override {
    // A test that stops before open() leaves doc null.
    if (doc) doc->close();
    // The main screen is set through a static call, so a scale of 2 would otherwise carry over
    // into the next test.
    plat::Screen::setMain({0, 0, 1280, 800}, 1);
  }
  // The ASSERT macros need a function that returns void, so the results are left in the fields
  // instead of being returned.
  void open(double scale) {
    plat::Screen::setMain({0, 0, 1280, 800}, scale);
    doc = std::make_shared<LMZPDFDocument>();
    doc->open(temp.write("annots.pdf", annotatedDocument()), "");
    ASSERT_TRUE(doc->isOpened());
    // Pages count from 1, annotations from 0. The cast gives null if the document hands back
    // another kind of page, which the next assertion catches.
    page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(1));
    ASSERT_TRUE(page);
    engine = doc->mainEngine();
    // The Annot_ calls used later take an index but no page number, so the page is chosen here.
    // Seven is the number of entries in the Annots array, which makes 0 to 6 the valid indexes.
    ASSERT_EQ(engine->Annot_LockAnnotsInPage(1), 7);
  }
  // Builds a bare record by hand instead of reading it from the page. Just the page, index and
  // type are filled in, so paths or image sizes found in it later were put there by the call under
  // test.
  std::shared_ptr<LMAnnotation> annotAt(int index, const std::string &type) {
    auto a = std::make_shared<LMAnnotation>();
    a->setPage(page);
    a->setIndex(index);
    a->setType(type);
    return a;
  }
  // The paths of annotation index as the engine now holds them (page space).
  std::vector<std::vector<double>> enginePaths(int index) {
    std::vector<std::vector<double>> paths;
    for (int k = 0; k < engine->Annot_GetPathNum(index); ++k) {
      // The first call passes null to learn the number of points, and the second fills the buffer.
      // A point takes two doubles, so a stroke of three points needs room for six, laid out as x,
      // y, x, y, x, y.
      std::vector<double> pts(2 * static_cast<std::size_t>(engine->Annot_GetPathPoints(index, k, nullptr)));
      engine->Annot_GetPathPoints(index, k, pts.data());
      paths.push_back(pts);
    }
    return paths;
  }
  std::shared_ptr<LMZPDFDocument> doc;
  std::shared_ptr<LMZPDFPage> page;
  // Borrowed from doc and not deleted here; the destructor just closes the document.
  DiDAZZezevo_lib *engine = nullptr;
};

TEST_F(PageAnnotPathsTest, InkStrokesGoOutAndComeBackInOrder) {
  open(2);
  // Annotation 1 starts with an empty InkList, so the paths found afterwards come from the write
  // alone.
  auto ink = annotAt(1, "Ink");
  const LMAnnotation::PathList strokes = {{{10, 20}, {30, 40}}, {{50, 60}, {70, 80}, {90, 100}}, {{5, 5}, {6, 7}}};
  // Checked before the write, so that the flag seen after it is known to come from the write and
  // not from opening the file.
  EXPECT_FALSE(doc->modify());
  EXPECT_TRUE(page->annotSetPathPointsIndexA(strokes, 1));
  EXPECT_TRUE(doc->modify());
  // Bounds (x, y) at zoom 2 on an 800-point page is page (2x, 800 - 2y).
  const std::vector<std::vector<double>> inPage = {
      {20, 760, 60, 720}, {100, 680, 140, 640, 180, 600}, {10, 790, 12, 786}};
  EXPECT_EQ(enginePaths(1), inPage);
  // Reading applies the reverse conversion: page (20, 760) becomes (20 / 2, (800 - 760) / 2) =
  // (10, 20), the point first passed in.
  page->getPageListIndexA(ink, 1);
  ASSERT_TRUE(ink->pathList());
  EXPECT_TRUE(samePaths(*ink->pathList(), strokes));

  // Written as page points, unconverted.
  EXPECT_TRUE(page->annotSetPathPointsOriginIndexA({{{1, 2}, {3, 4}}}, 1));
  // The numbers are unchanged although the zoom is 2, and the three earlier strokes are gone: a
  // write replaces the path list and does not add to it.
  EXPECT_EQ(enginePaths(1), (std::vector<std::vector<double>>{{1, 2, 3, 4}}));

  // Nothing to write: nothing changes, nothing is marked.
  doc->setModify(false);
  // The writes above had marked the document, so the flag is cleared first; otherwise the check
  // after this call could not tell an empty write from a real one.
  EXPECT_FALSE(page->annotSetPathPointsIndexA({}, 1));
  EXPECT_FALSE(doc->modify());
}

TEST_F(PageAnnotPathsTest, EmptyPathsAreDroppedAndNoneLeavesNothing) {
  open(1);
  auto ink = annotAt(0, "Ink");
  // At zoom 1 just the y axis turns over, so (10, 10) is read as (10, 790). The empty middle
  // stroke yields no entry, leaving two paths from three.
  page->getPageListIndexA(ink, 0);
  ASSERT_TRUE(ink->pathList());
  const LMAnnotation::PathList want = {{{10, 790}, {20, 780}}, {{30, 770}, {40, 760}, {50, 750}}};
  EXPECT_TRUE(samePaths(*ink->pathList(), want));

  auto empty = annotAt(1, "Ink");
  // A path is planted beforehand to show that reading an annotation without strokes clears the old
  // list rather than leaving it in place.
  empty->setPathList(LMAnnotation::PathList{{{1, 1}}});
  page->getPageListIndexA(empty, 1);
  EXPECT_FALSE(empty->pathList());
}

TEST_F(PageAnnotPathsTest, ALineKeepsTheLastOfSeveralPaths) {
  open(1);
  // The first path converts to (0, 0) and (10, 10), the ends the line already has in the file. The
  // second gives (100, 800 - 700) = (100, 100) and (200, 200), so the engine's answer shows which
  // of the two was kept.
  EXPECT_TRUE(page->annotSetPathPointsIndexA({{{0, 800}, {10, 790}}, {{100, 700}, {200, 600}}}, 2));
  EXPECT_EQ(enginePaths(2), (std::vector<std::vector<double>>{{100, 100, 200, 200}}));
}

TEST_F(PageAnnotPathsTest, LineDestinationsAreShownInBoundsSpace) {
  open(2);
  auto form = std::make_shared<LMForm>();
  auto widget = annotAt(0, "Widget");
  widget->setForm(form);
  EXPECT_FALSE(page->laodLineDestDisplay(widget)); // none to show
  EXPECT_FALSE(form->lineDestsDisplay());
  // Rectangles are x, y, width, height with y at the bottom edge in page space. The first has its
  // top at 100 + 20 = 120, so its bounds y is (800 - 120) / 2 = 340, and its width and height are
  // halved to 25 and 10.
  form->setLineDests({{100, 100, 50, 20}, {0, 0, 600, 800}});
  EXPECT_TRUE(page->laodLineDestDisplay(widget));
  const std::vector<plat::Rect> want = {{50, 340, 25, 10}, {0, 0, 300, 400}};
  EXPECT_EQ(form->lineDestsDisplay(), want);
  EXPECT_EQ(widget->lineDests(), want);
}

TEST_F(PageAnnotPathsTest, ImageSizesComeFromIconAppearanceOrNothing) {
  open(2);
  struct Case {
    const char *name;
    int index;
    const char *type;
    bool hasImage;
    int width, height;
    bool blink;
  };
  // The form icon is measured in page units and scaled by the zoom, 30 x 20 becoming 60 x 40. The
  // image icon is counted in pixels and stays 3 x 2 at the same zoom.
  const Case cases[] = {
      {"a 10 x 0 appearance", 3, "Stamp", false, 0, 0, false},
      {"a screen without picture", 4, "Screen", false, 0, 0, true},
      {"an icon form of 30 x 20 at zoom 2", 5, "Square", true, 60, 40, false},
      {"an icon image of 3 x 2 pixels", 6, "Square", true, 3, 2, false},
  };
  for (const Case &c : cases) {
    // A new record for each case keeps sizes or a blink flag from the previous one out of the
    // result.
    auto a = annotAt(c.index, c.type);
    page->setImageInfo(a);
    EXPECT_EQ(a->imageRef() != 0, c.hasImage) << c.name;
    EXPECT_EQ(a->imageWidth(), c.width) << c.name;
    EXPECT_EQ(a->imageHeight(), c.height) << c.name;
    EXPECT_EQ(a->blinkImage(), c.blink) << c.name;
  }
}

// Sends a picture through the page's encoder, attaches the resulting handle to the screen
// annotation and inspects what the engine then reports. attach() has to run before filter() or the
// image queries, since they look the picture up through that annotation.
class ImageStreamTest : public PageAnnotPathsTest {
protected:
  // The encoder's image attached to the screen (annotation 4), where the
  // engine reads it back.
  static constexpr int screen = 4;
  void attach(int handle) {
    ASSERT_GT(handle, 0);
    ASSERT_EQ(engine->Annot_SetImage(screen, handle), 1);
  }
  std::string filter() {
    // The caller owns the returned string, so its text is copied before the delete. A null result
    // becomes an empty string.
    GString *f = engine->Annot_GetImageStreamFilter(screen);
    std::string s = f ? f->getCString() : "";
    delete f;
    return s;
  }
  std::string readStream(int h) {
    std::string data(engine->Stream_GetLength(h), '\0');
    engine->Stream_GetData(h, reinterpret_cast<unsigned char *>(data.data()), static_cast<int>(data.size()));
    // The handle is released once its bytes are copied, so it serves for one read.
    engine->Stream_Delete(h);
    return data;
  }
  std::string decoded(int num) { return readStream(engine->Image_GetStream(num, 1)); }
};

TEST_F(ImageStreamTest, OpaqueImagesAreStoredAsJpeg) {
  open(1);
  // Four RGB pixels take 12 bytes a row, and two rows make the 24 bytes supplied.
  auto image = plat::Image::fromPixels(4, 2, plat::PixelLayout::Rgb, std::vector<std::uint8_t>(24, 200).data(), 12);
  attach(page->handleImageColorKey(image, std::nullopt));
  EXPECT_NE(filter().find("DCTDecode"), std::string::npos) << filter();
  // No pixel carries alpha, so no mask object is made and the reference is 0.
  EXPECT_EQ(engine->Annot_GetImageMaskRefNo(screen), 0);
  EXPECT_EQ(engine->Annot_GetImageWidth(screen), 4);
  EXPECT_EQ(engine->Annot_GetImageHeight(screen), 2);
}

TEST_F(ImageStreamTest, AlphaBecomesAGraySoftMaskUnderRgb) {
  open(1);
  // (64, 64, 64) at alpha 128 is (127, 127, 127) once the alpha is out;
  // a transparent pixel keeps the buffer's white.
  std::vector<std::uint8_t> px = {64, 64, 64, 128, 255, 0, 0, 255, 0, 0, 0, 0};
  auto image = plat::Image::fromPixels(3, 1, plat::PixelLayout::RgbaPremultiplied, px.data(), 12);
  attach(page->handleImageColorKey(image, std::nullopt));
  // JPEG would alter the samples; without it the bytes below can be compared exactly.
  EXPECT_EQ(filter().find("DCTDecode"), std::string::npos) << filter();
  EXPECT_EQ(engine->Annot_GetImageBPP(screen), 24);
  // The explicit length is needed because the data holds zero bytes, which would end a C string
  // early.
  EXPECT_EQ(decoded(engine->Annot_GetImageRefNo(screen)), std::string("\x7f\x7f\x7f\xff\x00\x00\xff\xff\xff", 9));
  const int mask = engine->Annot_GetImageMaskRefNo(screen);
  ASSERT_GT(mask, 0);
  EXPECT_EQ(decoded(mask), std::string("\x80\xff\x00", 3));
}

TEST_F(ImageStreamTest, TheColourKeyClearsMatchingPixels) {
  open(1);
  std::vector<std::uint8_t> px = {0, 0, 255, 255, 0, 255, 0, 255, 0, 0, 128, 128};
  auto image = plat::Image::fromPixels(3, 1, plat::PixelLayout::RgbaPremultiplied, px.data(), 12);
  attach(page->handleImageColorKey(image, plat::Color::rgb(0, 0, 1)));
  int key[6] = {};
  ASSERT_EQ(engine->Annot_GetImageMaskColorKey(screen, key, 6), 6);
  // The key is stored as a low and high pair for each component: red 0 to 0, green 0 to 0, blue
  // 255 to 255.
  EXPECT_EQ(std::vector<int>(key, key + 6), (std::vector<int>{0, 0, 0, 0, 255, 255}));
  // Full blue is keyed out even at alpha 255; half-alpha blue stays.
  const int mask = engine->Annot_GetImageMaskRefNo(screen);
  ASSERT_GT(mask, 0);
  // With its alpha divided out the third pixel is also full blue (128 * 255 / 128 = 255), yet its
  // mask value stays 0x80, so the colour without its alpha does not decide a match.
  EXPECT_EQ(decoded(mask), std::string("\x00\xff\x80", 3));
}

TEST_F(ImageStreamTest, FilesAreCopiedWholeInPieces) {
  open(1);
  struct Case {
    const char *name;
    std::size_t size;
  };
  // The sizes sit on the edges of a copy in pieces of 40960 bytes: nothing to read, less than a
  // piece, an exact multiple with no remainder, and one byte over.
  const Case cases[] = {{"empty", 0}, {"one byte", 1}, {"two whole pieces", 2 * 40960}, {"a piece and a bit", 40961}};
  for (const Case &c : cases) {
    std::string bytes(c.size, '\0');
    // i * 7 alone repeats every 256 bytes, which divides 40960, so pieces would look alike. The i
    // / 251 term shifts them: byte 0 is 0 but byte 40960 is 163, so a repeated or swapped piece
    // shows up.
    for (std::size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    const std::string path = temp.write(std::string("file-") + std::to_string(c.size), bytes);
    const int handle = page->handleFile(path);
    ASSERT_GT(handle, 0) << c.name;
    // The finished stream, read back through its filter.
    PDFExporter *exporter = engine->GetExporter();
    // handleFile leaves an open encoder behind a handle. Unmapping turns the handle back into the
    // encoder, and closing that yields the finished stream, which the unique_ptr then owns.
    std::unique_ptr<Stream> stream(exporter->CloseStreamEncoder(exporter->UnmapEncoder(handle, 1)));
    ASSERT_TRUE(stream) << c.name;
    // This local hides the fixture's filter() for the rest of the loop body.
    Object filter;
    EXPECT_TRUE(stream->getDict()->lookup("Filter", &filter)->isName("FlateDecode")) << c.name;
    // Decoding has to be started from the beginning before the first byte is read.
    stream->reset();
    const std::string back = readAll(stream.get());
    EXPECT_EQ(back.size(), bytes.size()) << c.name;
    EXPECT_TRUE(back == bytes) << c.name;
  }
  // Failure gives 0, which keeps it apart from an empty file: that one gets a positive handle
  // above.
  EXPECT_EQ(page->handleFile(temp.path("missing")), 0);
  EXPECT_EQ(page->handleFile(temp.path("")), 0);
}

} // namespace
