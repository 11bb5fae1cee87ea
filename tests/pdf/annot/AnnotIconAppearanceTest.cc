// Icon, link-border, image-stamp and button-style appearances: icon choice
// by subtype, the caret's turn, border paths, image placement on turned
// pages, the button frame for every rotation sum, and where captions go
// (through a text writer that records what it is asked).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AnnotDoc.h"
#include "AppearanceTestUtil.h"
#include "PdfBuilder.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/AnnotDraw.h"
#include "pdf/core/Dict.h"
#include "pdf/core/ExporterHooks.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"
#include "util/gmem.h"

using zztest::AnnotFixture;
using zztest::generate;
using zztest::Generated;
using zztest::PdfBuilder;

namespace {

// The drawing is read from the icon table at run time, so a case built with this checks which icon
// was chosen and in what colour, not the drawing itself. The colour must match the generator's
// three decimals: /C [1 0 0] is expected as 1.000 0.000 0.000, and the default black is what a
// missing /C gives.
std::string icon(const char *name, const char *colour = "0.000 0.000 0.000") {
  return std::string(colour) + " rg\n" + FindTextAnnotAppearInfo(name)->appearance;
}

// Records each text it is asked to lay out and writes a marker for it.
class RecordingTextWriter : public AppearanceTextWriter {
public:
  // Font, size and embedding reach the writer through earlier setter calls, so each record copies
  // them at the moment of drawing. The box holds x1, y1, x2, y2 in that order.
  struct Call {
    std::string text, font;
    double box[4];
    unsigned int flags;
    double size;
    int embedding;
  };
  int getFontEmbedding() override { return embedding; }
  void setFontEmbedding(int mode) override { embedding = mode; }
  void setFontSize(double s) override { size = s; }
  // A null name is stored as an empty string, so the later check for a cleared font holds for
  // either form.
  int selectFont(GfxFontDict *, const char *resName) override {
    font = resName ? resName : "";
    return 0;
  }
  int drawText(Object *, GString *out, wchar_t *text, int length, double x1, double y1, double x2, double y2,
               unsigned int flags, double *, double *, double *) override {
    // The state is copied here because the generator is expected to put the embedding back and
    // clear the font before the test can look at them.
    Call c{std::string(), font, {x1, y1, x2, y2}, flags, size, embedding};
    // Each wide character is cut to a char, which keeps the text intact for the ASCII captions
    // used here.
    for (int i = 0; i < length; ++i) c.text += (char)text[i];
    calls.push_back(c);
    // The marker stands in for real text operators, so content comparisons can show where in the
    // stream the caption lands and what was set just before it.
    if (out) out->append("TEXT\n");
    return 1;
  }
  int getBuiltinFontsAsEmbedding() override { return 0; }
  void setBuiltinFontsAsEmbedding(int) override {}
  int getLineSpace() override { return 120; }
  void setLineSpace(int) override {}
  int getRender() override { return 0; }
  // Both drawTextBox overloads only report a wrong turn: ADD_FAILURE marks the test as failed but
  // lets it run on, so the later checks still print what they found.
  int drawTextBox(Object *, GString *, wchar_t *, int, int, double, double, double, double, unsigned int, double *,
                  double *, double *) override {
    ADD_FAILURE() << "captions are laid out unturned";
    return 0;
  }
  int drawTextBox(Object *, GString *, wchar_t *, int, int, double, double, double, double, unsigned int, double *,
                  double *, double *, int) override {
    ADD_FAILURE() << "captions are laid out unturned";
    return 0;
  }
  bool hasDefaultDisplayTT() override { return false; }
  GString *prepareBuiltinFont(const char *, const char *, const char *) override { return nullptr; }
  GString *prepareDisplayFont(const char *, const char *) override { return nullptr; }
  // Starts at 1, not at the 2 expected while a caption is drawn, so that both the switch and the
  // restoring are visible to the test.
  int embedding = 1;
  double size = 0;
  std::string font;
  std::vector<Call> calls;
};

// An exporter without a writer: streams held in memory.
class MemoryExporter : public AppearanceExporter {
public:
  WriterObjSource *getObjSource() override { return nullptr; }
  // The stream is built on a copy of the bytes, so it does not depend on data after the call. At
  // least one byte is requested, which gives empty content a buffer as well.
  Stream *encodeStream(Object *dict, const char *data, int len, int) override {
    char *bytes = static_cast<char *>(gmalloc(len > 0 ? len : 1));
    memcpy(bytes, data, (size_t)len);
    return new MemStream(bytes, 0, (unsigned)len, dict, 1);
  }
  // The writer is a member handed out by address, so its records can be read from the exporter
  // once generation is over. The exporter must outlive the generation for the same reason.
  AppearanceTextWriter *getTextWriter() override { return &tw; }
  RecordingTextWriter tw;
};

// The shapes make placement visible: image 20 is twice as wide as high, form 21 is a plain 10 by
// 10 square, and the /Matrix of form 22 moves its 20 by 20 box to 5 5 25 25.
const std::map<int, std::string> kObjects = {
    {20, PdfBuilder::streamBody("/Type /XObject /Subtype /Image /Width 200 /Height 100 /BitsPerComponent 8 "
                                "/ColorSpace /DeviceGray",
                                "")},
    {21, PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f")},
    {22, PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Matrix [1 0 0 1 5 5]", "")},
};

// The last three fields are compared as exact text, decimals included. The bbox is the form's own
// box and starts at 0 0 in these cases, while rect is the annotation's place on the page.
struct Case {
  const char *dict;
  int pageRotation;
  std::string content;
  const char *bbox;
  const char *rect;
};

// Each case gets a fresh fixture, so nothing written back by one generation reaches the next, and
// EXPECT lets the remaining cases run after a failure.
void runCases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    AnnotFixture a(c.dict, kObjects);
    Generated g = zztest::generateWith(a, 0, c.pageRotation);
    EXPECT_EQ(g.result, 1) << c.dict;
    EXPECT_EQ(g.content, c.content) << c.dict << " turned " << c.pageRotation;
    EXPECT_EQ(g.bbox, c.bbox) << c.dict << " turned " << c.pageRotation;
    EXPECT_EQ(g.rect, c.rect) << c.dict << " turned " << c.pageRotation;
  }
}

} // namespace

TEST(AnnotIconAppearance, IconsBySubtypeAndName) {
  // The caret numbers belong together. A shift of 1 1 with a 14.73 by 12 box puts the icon's own
  // corners at -1 -1 and 13.73 11. A quarter turn sends (x, y) to (-y, x), so x then runs from -11
  // to 1 and y from -1 to 13.73. That is why the turned case shifts by 11 1 and has a 12 by 14.73
  // box.
  runCases({
      {"<< /Subtype /Text /Rect [100 100 120 120] >>", 0, icon("Note"), "0.000 0.000 18.000 20.000",
       "100.000 100.000 120.000 120.000"},
      {"<< /Subtype /Text /Rect [100 100 120 120] /Name /Insert /C [1 0 0] >>", 0, icon("Insert", "1.000 0.000 0.000"),
       "0.000 0.000 20.000 17.000", "100.000 100.000 120.000 120.000"},
      {"<< /Subtype /FileAttachment /Rect [0 0 20 20] >>", 0, icon("PushPin"), "0.000 0.000 14.000 20.000",
       "0.000 0.000 20.000 20.000"},
      {"<< /Subtype /FileAttachment /Rect [0 0 20 20] /Name /Graph >>", 0, icon("Graph"), "0.000 0.000 20.000 20.000",
       "0.000 0.000 20.000 20.000"},
      // A name the subtype does not know, without /MK: the table's answer.
      {"<< /Subtype /FileAttachment /Rect [0 0 20 20] /Name /Pin >>", 0, icon("Note"), "0.000 0.000 18.000 20.000",
       "0.000 0.000 20.000 20.000"},
      // ...and with /MK: the button-style look.
      {"<< /Subtype /FileAttachment /Rect [0 0 20 20] /Name /Pin /MK << >> >>", 0, "q 1 0 0 1 0.0000 0.0000 cm\nQ\n",
       "0.000 0.000 20.000 20.000", "0.000 0.000 20.000 20.000"},
      {"<< /Subtype /Sound /Rect [0 0 20 20] >>", 0, icon("Speaker"), "0.000 0.000 20.000 15.000",
       "0.000 0.000 20.000 20.000"},
      {"<< /Subtype /Sound /Rect [0 0 20 20] /Name /Mic >>", 0, icon("Mic"), "0.000 0.000 20.000 15.000",
       "0.000 0.000 20.000 20.000"},
      // An axis-aligned caret is not turned; one along +y is.
      {"<< /Subtype /Caret /Rect [0 0 20 20] /QuadPoints [0 10 10 10 0 0 10 0] >>", 0,
       "q 1 0 0 1 1.0000 1.0000 cm\n" + icon("Caret") + " Q\n", "0.000 0.000 14.730 12.000",
       "0.000 0.000 20.000 20.000"},
      {"<< /Subtype /Caret /Rect [0 0 20 20] /QuadPoints [10 0 10 10 0 0 0 10] >>", 0,
       "q 1 0 0 1 11.0000 1.0000 cm\nq 0.0000 1.0000 -1.0000 0.0000 0 0 cm\n" + icon("Caret") + " Q  Q\n",
       "0.000 0.000 12.000 14.730", "0.000 0.000 20.000 20.000"},
  });
}

// A stroke is centred on its path, so paths are moved in by half the width to stay inside the box:
// width 1 gives 0.5 0.5 99 19 for a 100 by 20 link, and a width 2 underline runs at y = 1.
TEST(AnnotIconAppearance, LinkBorders) {
  // Corners are joined by position, not by their order in /QuadPoints. The first quadrilateral is
  // visited as points 1, 3, 4, 2. In the second the name becomes x = 0, and going round from (5,
  // 20) meets (0, 20), (5, 15) and (50, 15), which happens to be the listed order.
  runCases({
      {"<< /Subtype /Link /Rect [0 0 100 20] /Border [0 0 0] >>", 0, "", "0.000 0.000 100.000 20.000",
       "0.000 0.000 100.000 20.000"},
      // No border unless the link asks for one.
      {"<< /Subtype /Link /Rect [0 0 100 20] /C [1 0 0] >>", 0, "", "0.000 0.000 100.000 20.000",
       "0.000 0.000 100.000 20.000"},
      {"<< /Subtype /Link /Rect [0 0 100 20] /Border [0 0 1] >>", 0,
       "1.00 w\n0.000 0.000 0.000 RG\n0 J\n0.500 0.500 99.000 19.000 re\ns\n", "0.000 0.000 100.000 20.000",
       "0.000 0.000 100.000 20.000"},
      {"<< /Subtype /Link /Rect [0 0 100 20] /BS << /S /U /W 2 >> /C [0 0 1] >>", 0,
       "2.00 w\n0.000 0.000 1.000 RG\n0 J\n0.000 1.000 m 100.000 1.000 l\nS\n", "0.000 0.000 100.000 20.000",
       "0.000 0.000 100.000 20.000"},
      // Quadrilaterals counter-clockwise from their first corner; a name
      // stands for the rectangle's corner.
      {"<< /Subtype /Link /Rect [0 0 100 20] /Border [0 0 1] /QuadPoints [0 10 100 10 0 0 100 0 5 20 /x 20 5 15 50 "
       "15] >>",
       0,
       "1.00 w\n0.000 0.000 0.000 RG\n0 J\n0 10 m 0 0 l\n100 0 l 100 10 l\ns\n0 J\n5 20 m 0 20 l\n5 15 l 50 15 l\ns\n",
       "0.000 0.000 100.000 20.000", "0.000 0.000 100.000 20.000"},
  });
}

// The turn goes into the form's matrix and the rectangle, while content and box stay the same for
// every rotation. The 200 by 100 image is scaled by 0.5 to fit the square: upright it is 100 by 50
// and leaves 25 free below and above, sideways it is 50 by 100 and leaves 25 at the left and
// right.
TEST(AnnotIconAppearance, ImageStampsStandUprightOnTurnedPages) {
  const char *stamp = "<< /Subtype /Stamp /Rect [0 0 100 100] /DIDAZ_IMAGE 20 0 R >>";
  struct {
    int rotation;
    const char *rect, *matrix;
  } cases[] = {
      {0, "0.000 25.000 100.000 75.000", "1.000 0.000 0.000 1.000 0.000 0.000"},
      {90, "25.000 0.000 75.000 100.000", "0.000 1.000 -1.000 0.000 0.000 0.000"},
      {180, "0.000 25.000 100.000 75.000", "-1.000 0.000 0.000 -1.000 0.000 0.000"},
      {270, "25.000 0.000 75.000 100.000", "0.000 -1.000 1.000 0.000 0.000 0.000"},
      // Sums of turns count as their angle in 0 to 359.
      {450, "25.000 0.000 75.000 100.000", "0.000 1.000 -1.000 0.000 0.000 0.000"},
      {-90, "25.000 0.000 75.000 100.000", "0.000 -1.000 1.000 0.000 0.000 0.000"},
  };
  for (const auto &c : cases) {
    AnnotFixture a(stamp, kObjects);
    Generated g = zztest::generateWith(a, 0, c.rotation);
    EXPECT_EQ(g.content, "q 200 0 0 100 0 0 cm /IMG Do Q\n") << c.rotation;
    EXPECT_EQ(g.bbox, "0.000 0.000 200.000 100.000") << c.rotation;
    EXPECT_EQ(g.rect, c.rect) << c.rotation;
    EXPECT_EQ(g.matrix, c.matrix) << c.rotation;
    Object res, xobj, img;
    a->appearance.streamGetDict()->lookup("Resources", &res);
    ASSERT_TRUE(res.dictLookup("XObject", &xobj)->isDict());
    // The lookup without fetching shows the entry as stored: the image has to be listed by
    // reference, not copied into the resources.
    EXPECT_TRUE(xobj.dictLookupNF("IMG", &img)->isRef());
  }
}

// The frame depends on /MK /R plus the page's turn, taken modulo 360: 180 + 270 = 450 counts as
// 90, and 0 - 450 as 270. Its origin moves to the corner from which both turned axes point into
// the rectangle 10 20 110 70, for example 110 20 at 90 and 10 70 at 270.
TEST(AnnotIconAppearance, ButtonFrameFollowsTheRotationSum) {
  struct {
    int r, page;
    const char *frame;
  } cases[] = {
      {0, 0, "q 1 0 0 1 10.0000 20.0000 cm\n"},      {90, 270, "q 1 0 0 1 10.0000 20.0000 cm\n"},
      {90, 0, "q 0 1 -1 0 110.0000 20.0000 cm\n"},   {180, 270, "q 0 1 -1 0 110.0000 20.0000 cm\n"},
      {180, 0, "q -1 0 0 -1 110.0000 70.0000 cm\n"}, {540, 0, "q -1 0 0 -1 110.0000 70.0000 cm\n"},
      {-90, 0, "q 0 -1 1 0 10.0000 70.0000 cm\n"},   {0, -450, "q 0 -1 1 0 10.0000 70.0000 cm\n"},
  };
  for (const auto &c : cases) {
    const std::string dict =
        "<< /Subtype /Stamp /Rect [10 20 110 70] /MK << /R " + std::to_string(c.r) + " /I 21 0 R /TP 1 >> >>";
    AnnotFixture a(dict, kObjects);
    Generated g = zztest::generateWith(a, 0, c.page);
    // Only the frames for 90 and 270 begin with a zero, so the expected text itself tells which
    // way the box is seen. In either case the scale is the smaller quotient, 50 / 10 = 5, and the
    // 50 left over on the long side is split into 25 before and after the icon.
    const bool sideways = std::strstr(c.frame, "q 0 ") != nullptr;
    // The icon (10 by 10) fits the box as the frame sees it: 100 by 50, or
    // 50 by 100 sideways.
    const std::string placed = sideways ? "q 5.000000 0 0 5.000000 0.000000 25.000000 cm /FRM Do Q\n"
                                        : "q 5.000000 0 0 5.000000 25.000000 0.000000 cm /FRM Do Q\n";
    // The frame is in page coordinates, so an outer shift by -10 -20 brings the rectangle's lower
    // left corner to the form's origin. The last Q closes that shift, the one before it the frame.
    EXPECT_EQ(g.content, "q 1 0 0 1 -10.0000 -20.0000 cm\n" + std::string(c.frame) + placed + "Q\n Q\n")
        << c.r << " + " << c.page;
  }
}

TEST(AnnotIconAppearance, ButtonBackgroundBorderAndIcon) {
  // With /S /A the scales are 100 / 20 = 5 and 50 / 20 = 2.5. The moved box starts at 5 5, so the
  // offsets are -5 * 5 = -25 and -5 * 2.5 = -12.5. In the /Rotate case the frame follows the
  // page's 270 alone and sees a box 50 wide and 100 high; the icon, turned by 90 and shifted by 50
  // 25, covers x 0 to 50 and y 25 to 75 of it.
  runCases({
      // A Screen shows its icon alone by default, filling the box.
      {"<< /Subtype /Screen /Rect [0 0 100 50] /MK << /I 21 0 R >> >>", 0,
       "q 1 0 0 1 0.0000 0.0000 cm\nq 5.000000 0 0 5.000000 25.000000 0.000000 cm /FRM Do Q\nQ\n",
       "0.000 0.000 100.000 50.000", "0.000 0.000 100.000 50.000"},
      // Scaled apart on the two axes with /IF /S /A; the form's matrix
      // moves its box.
      {"<< /Subtype /Screen /Rect [0 0 100 50] /MK << /I 22 0 R /IF << /S /A >> >> >>", 0,
       "q 1 0 0 1 0.0000 0.0000 cm\nq 5.000000 0 0 2.500000 -25.000000 -12.500000 cm /FRM Do Q\nQ\n",
       "0.000 0.000 100.000 50.000", "0.000 0.000 100.000 50.000"},
      {"<< /Subtype /Link /Rect [0 0 20 10] /Border [0 0 2] /MK << /BG [1 0 0] /BC [0 0 1] >> >>", 0,
       "1.000 0.000 0.000 rg\n0.000 0.000 20.0000 10.0000 re f\nq 1 0 0 1 1.0000 1.0000 cm\nQ\n2.00 w\n"
       "0.000 0.000 1.000 RG\n1.000 1.000 18.000 8.000 re\ns\n",
       "0.000 0.000 20.000 10.000", "0.000 0.000 20.000 10.000"},
      // Without a border colour there is no border and no inset.
      {"<< /Subtype /Link /Rect [0 0 20 10] /Border [0 0 2] /MK << /BG [0.5] >> >>", 0,
       "0.500 g\n0.000 0.000 20.0000 10.0000 re f\nq 1 0 0 1 0.0000 0.0000 cm\nQ\n", "0.000 0.000 20.000 10.000",
       "0.000 0.000 20.000 10.000"},
      // A stamp's /Rotate turns its icon (here with the page's turn: 90).
      {"<< /Subtype /Stamp /Rect [0 0 100 50] /Rotate 180 /MK << /I 21 0 R /TP 1 >> >>", 270,
       "q 0 -1 1 0 0.0000 50.0000 cm\nq 0.000000 5.000000 -5.000000 0.000000 50.000000 25.000000 cm /FRM Do "
       "Q\nQ\n",
       "0.000 0.000 100.000 50.000", "0.000 0.000 100.000 50.000"},
  });
}

TEST(AnnotIconAppearance, CaptionBoxesByPosition) {
  // The expected flags differ by 0x20, which is set just where /DA gives no positive size and the
  // size comes from the box. Below or above the icon the caption takes a strip as high as its font
  // size: at 12 points that is y 0 to 12 for /TP 2 and 38 to 50 for /TP 3.
  struct {
    const char *mk;
    const char *da;
    double box[4];
    unsigned int flags;
    double size;
  } cases[] = {
      {"/TP 2 /I 21 0 R", "/Helv 12 Tf 0 0 1 rg", {0, 0, 100, 12}, 0x4000105, 12},
      {"/TP 3", "/Helv 12 Tf", {0, 38, 100, 50}, 0x4000105, 12},
      // The caption's size from the box: a third of the height for the
      // split, the whole box's height when it shares the box.
      {"/TP 2", "", {0, 0, 100, 50.0 / 3}, 0x4000125, 50.0 / 3},
      {"/TP 0", "/Helv 0 Tf", {0, 0, 100, 50}, 0x4000125, 50},
      {"/TP 6", "/Helv -3 Tf", {0, 0, 100, 50}, 0x4000125, 50},
      {"/TP 5", "/Helv 10 Tf", {0, 0, 50, 50}, 0x4000105, 10},
      // Beside an icon scaled to 5: the caption starts after it.
      {"/TP 4 /I 21 0 R", "/Helv 10 Tf", {50, 0, 100, 50}, 0x4000105, 10},
  };
  for (const auto &c : cases) {
    const std::string dict =
        std::string("<< /Subtype /Screen /Rect [0 0 100 50] /DA (") + c.da + ") /MK << " + c.mk + " /CA (Play) >> >>";
    AnnotFixture a(dict, kObjects);
    MemoryExporter x;
    Object d;
    a->getObject(&d);
    Generated g = zztest::generateFrom(a.get(), d, 0, 0, &x);
    ASSERT_EQ(g.result, 1) << dict;
    // This has to be an ASSERT, because calls[0] is read next and needs a record.
    ASSERT_EQ(x.tw.calls.size(), 1u) << dict;
    const RecordingTextWriter::Call &call = x.tw.calls[0];
    EXPECT_EQ(call.text, "Play");
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(call.box[i], c.box[i], 1e-9) << dict << " corner " << i;
    EXPECT_EQ(call.flags, c.flags) << dict;
    EXPECT_NEAR(call.size, c.size, 1e-9) << dict;
    EXPECT_EQ(call.embedding, 2) << dict;
    // The embedding is restored and the font choice cleared afterwards.
    EXPECT_EQ(x.tw.embedding, 1);
    EXPECT_EQ(x.tw.font, "");
    // The fill colour comes right before the text and the frame is closed right after it. The
    // check leaves out the colour's value, since some cases set one in /DA and others do not.
    EXPECT_NE(g.content.find("rg\nTEXT\nQ\n"), std::string::npos) << g.content;
    Object res, fonts, procs, o;
    a->appearance.streamGetDict()->lookup("Resources", &res);
    EXPECT_TRUE(res.dictLookup("Font", &fonts)->isDict());
    ASSERT_TRUE(res.dictLookup("ProcSet", &procs)->isArray());
    // Text is looked for in the last place, so it has to be added after whatever the resources
    // already list.
    EXPECT_TRUE(procs.arrayGet(procs.arrayGetLength() - 1, &o)->isName("Text"));
  }
}

TEST(AnnotIconAppearance, CaptionsTakeTheDAColourAndTheAutomaticBound) {
  const double saved = g_dMaxAutoFontSizeS;
  // The bound is a global, and CaptionBoxesByPosition expects an automatic size of 50, so the old
  // value must come back.
  g_dMaxAutoFontSizeS = 8;
  AnnotFixture a("<< /Subtype /Screen /Rect [0 0 100 50] /DA (/Helv 0 Tf 1 0 0 rg) /MK << /TP 0 /CA (Go) >> >>");
  MemoryExporter x;
  Object d;
  a->getObject(&d);
  Generated g = zztest::generateFrom(a.get(), d, 0, 0, &x);
  // Restored before the first ASSERT, which would leave the test on failure and carry the bound of
  // 8 into later tests.
  g_dMaxAutoFontSizeS = saved;
  ASSERT_EQ(x.tw.calls.size(), 1u);
  // Size 0 in /DA asks for an automatic size; the box alone would give 50, and the bound cuts it
  // to 8.
  EXPECT_EQ(x.tw.calls[0].size, 8);
  EXPECT_EQ(x.tw.calls[0].font, "Helv");
  EXPECT_EQ(g.content, "q 1 0 0 1 0.0000 0.0000 cm\n1.000 0.000 0.000 rg\nTEXT\nQ\n");

  // No caption without a text writer, and none for an empty one or /TP 1.
  const char *silent[] = {
      "<< /Subtype /Screen /Rect [0 0 100 50] /MK << /TP 0 /CA () >> >>",
      "<< /Subtype /Screen /Rect [0 0 100 50] /MK << /TP 1 /CA (x) >> >>",
      "<< /Subtype /Screen /Rect [0 0 100 0] /MK << /TP 0 /CA (x) >> >>",
  };
  // Only the writer's records count here. The third dictionary has a caption but a rectangle of no
  // height, which leaves no room to lay it out.
  for (const char *dict : silent) {
    AnnotFixture b(dict);
    MemoryExporter y;
    Object bd;
    b->getObject(&bd);
    zztest::generateFrom(b.get(), bd, 0, 0, &y);
    EXPECT_TRUE(y.tw.calls.empty()) << dict;
  }
  AnnotFixture c("<< /Subtype /Screen /Rect [0 0 100 50] /MK << /TP 0 /CA (x) >> >>");
  // No exporter is handed over here, and what remains is the empty button frame.
  EXPECT_EQ(generate(c).content, "q 1 0 0 1 0.0000 0.0000 cm\nQ\n");
}
