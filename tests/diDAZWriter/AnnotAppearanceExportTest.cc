// Markup appearances encoded through the exporter: compression by length,
// the nested transparency form for opacity and blending, the exporter kept
// for later calls, and captions laid out by the real text writer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FontBuilder.h"
#include "PdfBuilder.h"
#include "TextWriterTestUtil.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Dict.h"
#include "pdf/core/WriterHooks.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"

using zztest::PdfBuilder;

namespace {

// Four corners in the order top left, top right, bottom left, bottom right, covering the whole 100
// by 10 rectangle.
const char *const kQuad = "/QuadPoints [0 10 100 10 0 0 100 0]";

// Builds a one-page file whose three annotations each lead to a different form of appearance. The
// numbers in /Annots must match those given to addObject, since the tests fetch by number.
std::string source() {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R 12 0 R] >>", 3);
  // Half opacity is what makes the opacity test see a nested form.
  b.addObject(std::string("<< /Type /Annot /Subtype /Highlight /Rect [0 0 100 10] /CA 0.5 ") + kQuad + " >>", 10);
  b.addObject(std::string("<< /Type /Annot /Subtype /Underline /Rect [0 0 100 10] ") + kQuad + " >>", 11);
  // With /CA 0 the expected content is an empty q/Q pair, which serves as the short stream.
  b.addObject("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /CA 0 >>", 12);
  return b.finishClassic("/Root 1 0 R");
}

// Keeps writer and exporter together for one test. The document is reached through the writer, and
// the exporter is tied to that same writer.
struct Exported {
  Exported() : writer(source().size()) {
    // release() gives up the fixture's ownership of the document. EXPECT is used because the
    // ASSERT macros return from the function, which a constructor does not allow.
    EXPECT_EQ(writer.AttachPDFDoc(wtest::openBytes(source()).release()), 0);
    exporter.Init(&writer, 0, 1);
  }
  // Object num's annotation, its dictionary in dict.
  std::unique_ptr<Annot> annot(int num, Object *dict) {
    // The Annot works on the dictionary held in the caller's dict. Callers declare that Object
    // before the pointer, so it is destroyed after the Annot.
    writer.GetDoc()->getXRef()->fetch(num, 0, dict);
    Ref ref{num, 0};
    return std::make_unique<Annot>(writer.GetDoc(), dict->getDict(), &ref, 1, 1);
  }
  XDiDAZIncrementalWriter writer;
  // Declared after writer and so destroyed before it. It starts with null pointers and is usable
  // only after Init in the constructor.
  PDFExporter exporter{nullptr, nullptr, 0, 1};
};

// Reads through the stream's filters, so compressed and stored content compare alike. The reset at
// the start lets the same stream be read more than once.
std::string decoded(Stream *s) {
  std::string out;
  s->reset();
  for (int c; (c = s->getChar()) != EOF;) out += (char)c;
  s->close();
  return out;
}

} // namespace

TEST(AnnotAppearanceExport, ShortContentIsStoredAndLongerContentCompressed) {
  Exported x;
  struct Case {
    int num;
    const char *content;
    // Whether /Filter is expected to name FlateDecode.
    bool flate;
  } cases[] = {
      {12, "q\nQ\n", false},
      {11, "0 0 0 RG\n0.63 w\n0 1 m\n100 1 l\nS\n", true},
  };
  // The two contents are 4 and 32 bytes long, so the length at which compression starts lies
  // between them.
  for (const Case &c : cases) {
    Object dict;
    std::unique_ptr<Annot> a = x.annot(c.num, &dict);
    ASSERT_EQ(a->generateAppearance(dict.getDict(), nullptr, 0, &x.exporter, 0, nullptr), 1) << c.num;
    ASSERT_TRUE(a->appearance.isStream());
    // Once the appearance is a stream, no plain buffer may be left beside it.
    EXPECT_EQ(a->appearanceBuffer, nullptr);
    Object filter, gen;
    a->appearance.streamGetDict()->lookup("Filter", &filter);
    // For stored content there is no such name, so isName gives false and matches the table.
    EXPECT_EQ(filter.isName("FlateDecode"), c.flate) << c.num;
    EXPECT_TRUE(a->appearance.streamGetDict()->lookup("Generator", &gen)->isName("DIDAZ"));
    EXPECT_EQ(decoded(a->appearance.getStream()), c.content) << c.num;
    // A later call without an exporter still encodes through the first.
    ASSERT_EQ(a->generateAppearance(dict.getDict(), nullptr, 0, nullptr, 0, nullptr), 1);
    // Looked up again because filter still holds the answer from before the second call.
    a->appearance.streamGetDict()->lookup("Filter", &filter);
    EXPECT_EQ(filter.isName("FlateDecode"), c.flate) << c.num;
  }
}

TEST(AnnotAppearanceExport, OpacityNestsTheDrawingInATransparencyGroup) {
  Exported x;
  Object dict;
  std::unique_ptr<Annot> a = x.annot(10, &dict);
  ASSERT_EQ(a->generateAppearance(dict.getDict(), nullptr, 0, &x.exporter, 0, nullptr), 1);
  ASSERT_TRUE(a->appearance.isStream());
  // The outer stream only selects two graphics states and paints the form; the highlight itself is
  // drawn inside that form.
  EXPECT_EQ(decoded(a->appearance.getStream()), "/R0 gs\n/R1 gs\n/ZOZUForm Do\n");
  Dict *outer = a->appearance.streamGetDict();
  Object res, xobj, inner, gs, o;
  outer->lookup("Resources", &res);
  // The names used in the content, R0, R1 and ZOZUForm, have to resolve in the outer stream's own
  // resources.
  ASSERT_TRUE(res.dictLookup("ExtGState", &gs)->isDict());
  EXPECT_TRUE(gs.dictLookup("R0", &o)->isDict());
  EXPECT_TRUE(gs.dictLookup("R1", &o)->isDict());
  ASSERT_TRUE(res.dictLookup("XObject", &xobj)->isDict());
  // dictLookupNF returns the entry without following it, so the pointer object itself can be
  // examined.
  ASSERT_TRUE(xobj.dictLookupNF("ZOZUForm", &inner)->isPtr());
  Object *held = inner.getPtr()->GetObj();
  // Stops the test before a missing object or a non-stream is used below.
  ASSERT_TRUE(held && held->isStream());
  Object group;
  ASSERT_TRUE(held->streamGetDict()->lookup("Group", &group)->isDict());
  EXPECT_TRUE(group.dictLookup("S", &o)->isName("Transparency"));
  const std::string drawn = decoded(held->getStream());
  // rfind with position 0 can match only at the start, so a result of 0 means that drawn begins
  // with this text.
  EXPECT_EQ(drawn.rfind("q 1 0 0 1 2.3570 0.0000 cm\n0.000 0.000 0.000 rg\n", 0), 0u) << drawn;
  EXPECT_TRUE(outer->lookup("Generator", &o)->isName("DIDAZ"));
  Object matrix;
  outer->lookup("Matrix", &matrix);
  EXPECT_EQ(matrix.arrayGetLength(), 6);
}

TEST(AnnotAppearanceExport, ButtonCaptionsAreWrittenByTheTextWriter) {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R] >>", 3);
  // The blue of /DA, 0 0 1 rg, must return as the fill colour in the content, and the caption AB
  // needs a font to be written with.
  b.addObject("<< /Type /Annot /Subtype /Screen /Rect [0 0 100 40] /DA (/Helv 12 Tf 0 0 1 rg) "
              "/MK << /CA (AB) /TP 0 >> >>",
              10);
  // The file name in the configuration line has to match the font listed before it.
  twtest::TextWriterDoc d({{"latin.ttf", zztest::trueTypeFont(twtest::latinSpec())}},
                          "fontFile __DEFAULT_EMBEDDING_TT__ {latin.ttf}\n", b.finishClassic("/Root 1 0 R"));
  Object dict;
  d.doc()->getXRef()->fetch(10, 0, &dict);
  Ref ref{10, 0};
  Annot a(d.doc(), dict.getDict(), &ref, 1, 1);
  // Taken before the appearance is made, to compare with the setting afterwards.
  const int embedding = d.tw()->GetFontEmbedding();
  ASSERT_EQ(a.generateAppearance(dict.getDict(), nullptr, 0, d.exporter(), 0, nullptr), 1);
  ASSERT_TRUE(a.appearance.isStream());
  const std::string content = decoded(a.appearance.getStream());
  EXPECT_EQ(content.rfind("q 1 0 0 1 0.0000 0.0000 cm\n0.000 0.000 1.000 rg\nq\n", 0), 0u) << content;
  // Only the frame of the text is checked: a text object, a font selection and a closing Q.
  // Positions and glyph codes are left open.
  EXPECT_NE(content.find("BT\n"), std::string::npos) << content;
  EXPECT_NE(content.find(" Tf"), std::string::npos) << content;
  EXPECT_EQ(content.substr(content.size() - 2), "Q\n") << content;
  // The text writer's setting is back; the fonts it used are resources.
  EXPECT_EQ(d.tw()->GetFontEmbedding(), embedding);
  Object res, fonts, procs, o;
  a.appearance.streamGetDict()->lookup("Resources", &res);
  ASSERT_TRUE(res.dictLookup("Font", &fonts)->isDict());
  EXPECT_GE(fonts.dictGetLength(), 1);
  ASSERT_TRUE(res.dictLookup("ProcSet", &procs)->isArray());
  EXPECT_TRUE(procs.arrayGet(1, &o)->isName("Text"));
}
