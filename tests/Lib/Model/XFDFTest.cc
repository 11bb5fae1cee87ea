// XFDF through the model: each annotation's element as written, what an
// import reads back into an annotation, the document's walk over pages and
// fields (filters, targets, matching by name), the PDF an XFDF names, and
// damaged or hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AnnotTestUtil.h"
#include "Corpus.h"
#include "Lib/Model/Annotation/LMTreeItemView.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Param/LMXFDFParam.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/Paths.h"
#include "platform/base/Xml.h"
#include "util/GString.h"

using namespace zztest;

namespace {

// Every written document starts with this declaration and its line break, so exact comparisons
// have to include it.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The elements one annotation writes, inside <annots>.
std::string exported(const std::shared_ptr<LMAnnotation> &a, LMXFDFParam &param) {
  // The export appends to the param's current node, so that node must be set first. The param
  // comes from the caller, who can put filters on it beforehand.
  auto annots = plat::xml::Node::element("annots");
  param.setCurrentNode(annots);
  a->exportXFDF(param);
  return plat::xml::Document(annots).write().value_or("(not written)");
}

// Expected text around the given elements. The writer closes an element without children in
// itself, so no elements gives <annots/> and not an opening and a closing tag.
std::string wrapped(const std::string &elements) {
  return elements.empty() ? kHead + "<annots/>\n" : kHead + "<annots>" + elements + "</annots>\n";
}

// The first element of the XFDF text's annots, as an import reads it.
std::shared_ptr<plat::xml::Node> firstAnnot(const std::string &xfdf, std::shared_ptr<plat::xml::Document> &keep) {
  // The parsed document moves into keep, which holds the tree for as long as the caller works with
  // the returned node. Text that does not parse, has no annots or has an empty annots gives null.
  auto doc = plat::xml::Document::read(xfdf);
  if (!doc) return nullptr;
  keep = std::make_shared<plat::xml::Document>(std::move(*doc));
  auto annots = keep->root()->firstChildElement("annots");
  return annots ? annots->firstChildElement() : nullptr;
}

// The annots element is there even when empty, while fields is left out unless the caller passes
// some.
std::string xfdfOf(const std::string &annots, const std::string &fields = "") {
  return "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>" + annots + "</annots>" +
         (fields.empty() ? "" : "<fields>" + fields + "</fields>") + "</xfdf>";
}

// Courier text on a 200 x 200 page, its annotations (objects 10, ...) and
// a trailer ID.
std::string textDocument(const std::vector<std::string> &annots, int pages = 1, const std::string &catalog = "") {
  // Object numbers are fixed: 1 the catalog, 2 the page tree, 3 onwards the pages, 8 the font, 9
  // the shared content and 10 onwards the annotations. More than five pages would therefore run
  // into the font's number.
  PdfBuilder b;
  std::string kids, list;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  for (std::size_t i = 0; i < annots.size(); ++i) list += std::to_string(10 + i) + " 0 R ";
  b.addObject("<< /Type /Catalog /Pages 2 0 R " + catalog + " >>", 1);
  b.addObject("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>", 2);
  for (int i = 0; i < pages; ++i) {
    // All pages share one font and one content stream, but only the first gets an Annots array;
    // the others stay without annotations, which the page filter test relies on.
    b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 8 0 R >> >> "
                "/Contents 9 0 R" +
                    (i == 0 ? " /Annots [" + list + "]" : std::string()) + " >>",
                3 + i);
  }
  b.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>", 8);
  b.addObject(PdfBuilder::streamBody("", "BT /F1 12 Tf 20 100 Td (Strike these words) Tj ET"), 9);
  for (std::size_t i = 0; i < annots.size(); ++i)
    b.addObject("<< /Type /Annot " + annots[i] + " >>", 10 + static_cast<int>(i));
  // The second ID is in lower case on purpose: the exports below are expected to show it as
  // D0E0F0.
  return b.finishClassic("/Root 1 0 R /ID [<0A0B0C> <d0e0f0>]");
}

// The quadrilateral covers 20 to 140 across and 97 to 110 up, around the text whose baseline
// textDocument puts at 100.
const char *const kStrike = "/Subtype /StrikeOut /NM (s1) /Rect [19 97 140 110] /C [1 0 0] /CA 1 "
                            "/QuadPoints [20 110 140 110 20 97 140 97] /T (Ann) /Contents (gone)";

class XFDFTest : public AnnotReadTest {
protected:
  // Opens a file that is already on disk. The page config is set before the open, and docs keeps
  // the document alive beyond the calling test's local pointer.
  std::shared_ptr<LMZPDFDocument> openPath(const std::string &path) {
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(std::make_shared<LMPageConfig>());
    doc->open(path, "");
    EXPECT_TRUE(doc->isOpened());
    docs.push_back(doc);
    return doc;
  }
  // Hands the XFDF over as data and not as a path, so the import reads it from memory.
  static std::shared_ptr<LMXFDFParam> dataParam(const std::string &xfdf, unsigned kinds = 3) {
    auto param = std::make_shared<LMXFDFParam>();
    param->setData(std::make_shared<const std::string>(xfdf));
    param->setKindAccepts(kinds);
    return param;
  }
  // The text is read back from the param, where the export leaves it even when a path was set as
  // well. A failed export does not stop the test; without data the caller gets an empty string.
  static std::string exportText(const std::shared_ptr<LMZPDFDocument> &doc, const std::shared_ptr<LMXFDFParam> &param) {
    EXPECT_TRUE(doc->exportXFDF(param));
    return param->data() ? *param->data() : std::string();
  }
  // A detached annotation on page 1, read from one element.
  std::shared_ptr<LMAnnotation> imported(const std::shared_ptr<LMZPDFDocument> &doc, const std::string &kind,
                                         const std::string &element, std::shared_ptr<LMAnnotation> a = nullptr) {
    // A new annotation has nothing but its type, so whatever it holds afterwards came from the
    // import. Passing an existing one instead shows how an element changes values already set.
    if (!a) {
      a = std::make_shared<LMAnnotation>();
      a->setType(kind);
    }
    // The page has to be attached before the import, since coordinates are turned over against its
    // height.
    a->setPage(page(doc));
    LMXFDFParam param;
    std::shared_ptr<plat::xml::Document> keep;
    param.setCurrentNode(firstAnnot(xfdfOf(element), keep));
    EXPECT_TRUE(param.currentNode()) << element;
    a->importXFDF(param);
    return a;
  }
};

// Sets the values most cases share, which is why color="#000000", opacity="1.000" and
// width="1.000" recur in the expected elements.
std::shared_ptr<LMAnnotation> detached(const std::string &type, plat::Rect bounds) {
  auto a = std::make_shared<LMAnnotation>();
  a->setType(type);
  a->setBounds(bounds);
  a->setOpacity(1);
  a->setBorderWidth(1);
  a->setBorderColor(plat::Color::rgb(0, 0, 0));
  return a;
}

} // namespace

//------------------------------------------------------------------------
// export of one annotation
//------------------------------------------------------------------------

TEST_F(XFDFTest, EachKindWritesItsElement) {
  // The page is 200 high. Bounds count down from the top and XFDF counts up from the bottom, so
  // {10, 30, 100, 50} is written as 10,120,110,170: the lower edge is 200 - 30 - 50 and the upper
  // one 200 - 30.
  auto doc = open(annotsDocument({}));
  auto p = page(doc);
  // make builds the annotation when the case runs, and want is its element character for
  // character, so the order of attributes and the number format count too.
  struct Case {
    const char *what;
    std::function<std::shared_ptr<LMAnnotation>()> make;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"a square with everything",
       [] {
         auto a = detached("Square", {10, 30, 100, 50});
         // Colour parts are scaled to 255 and cut, not rounded: 0.5 gives 127.5 and is written 7F,
         // 0.25 gives 63.75 and is written 3F.
         a->setBorderColor(plat::Color::rgb(1, 0.5, 0.25));
         a->setFillColor(plat::Color::rgb(0, 0, 1));
         // 0x84 is 4 + 128, the PDF flags for print and locked, and comes out as those two words.
         a->setFlag(0x84);
         a->setOpacity(0.5);
         a->setBorderWidth(2);
         // Dashes keep their short form, 3 and 2.5, unlike the width and the rect, which are
         // written with three decimals.
         a->setLineDashPattern({3, 2.5});
         a->setDate("D:20240101");
         a->setNm(std::string("sq1"));
         a->setAuthor("Ann");
         a->setSubject("Sub");
         a->setCreationDate("D:2023");
         a->setContents(std::string("Hi"));
         return a;
       },
       "<square page=\"0\" color=\"#FF7F3F\" interior-color=\"#0000FF\" date=\"D:20240101\" name=\"sq1\" "
       "rect=\"10.000,120.000,110.000,170.000\" title=\"Ann\" creationdate=\"D:2023\" opacity=\"0.500\" "
       "subject=\"Sub\" flags=\"print,locked\" width=\"2.000\" dashes=\"3,2.5\" style=\"solid\">"
       "<contents><![CDATA[Hi]]></contents></square>"},
      {"a cloudy circle with empty contents",
       [] {
         // Border style 6 is written as cloudy, with the intensity in an attribute of its own.
         auto a = detached("Circle", {0, 0, 20, 20});
         a->setBorderStyle(6);
         a->setBorderEffectIntensity(1.5);
         // Contents set to an empty string still write a contents element, whereas contents never
         // set write none. An author that was never set still gives an empty title.
         a->setContents(std::string());
         return a;
       },
       "<circle page=\"0\" color=\"#000000\" rect=\"0.000,180.000,20.000,200.000\" title=\"\" opacity=\"1.000\" "
       "width=\"1.000\" style=\"cloudy\" intensity=\"1.500\"><contents><![CDATA[]]></contents></circle>"},
      {"another border style",
       [] {
         auto a = detached("Square", {0, 0, 20, 20});
         // Style 3 has no word in the output: the width is written and the style attribute is left
         // out.
         a->setBorderStyle(3);
         return a;
       },
       "<square page=\"0\" color=\"#000000\" rect=\"0.000,180.000,20.000,200.000\" title=\"\" opacity=\"1.000\" "
       "width=\"1.000\"/>"},
      {"a line of one point",
       [] {
         auto a = detached("Line", {0, 0, 20, 20});
         // A line needs two points. With one, the start, the end and both line endings are left
         // out, and the rest of the element is written as usual.
         a->setPathList(LMAnnotation::PathList{{{10, 10}}});
         return a;
       },
       "<line page=\"0\" color=\"#000000\" rect=\"0.000,180.000,20.000,200.000\" title=\"\" opacity=\"1.000\" "
       "width=\"1.000\" style=\"solid\"/>"},
      {"a line",
       [] {
         auto a = detached("Line", {0, 0, 20, 20});
         // Turned over on the 200 high page, y 190 becomes 10 and y 90 becomes 110. Only the head
         // is set, so the tail is written as None.
         a->setPathList(LMAnnotation::PathList{{{10, 190}, {110.5, 90}}});
         a->setHead("OpenArrow");
         return a;
       },
       "<line page=\"0\" color=\"#000000\" rect=\"0.000,180.000,20.000,200.000\" title=\"\" opacity=\"1.000\" "
       "width=\"1.000\" style=\"solid\" start=\"10.000,10.000\" end=\"110.500,110.000\" head=\"OpenArrow\" "
       "tail=\"None\"/>"},
      {"a typewriter",
       [] {
         auto a = detached("FreeText", {0, 0, 20, 20});
         // A typewriter writes neither its fill, its border colour nor its width as attributes.
         // The font colour goes into the default style as #FF0000, while the black border colour
         // from detached() becomes the rg operands of the default appearance.
         a->setTypeWriter(true);
         a->setFillColor(plat::Color::rgb(1, 1, 1));
         a->setFontSize(12);
         a->setFontColor(plat::Color::rgb(1, 0, 0));
         return a;
       },
       "<freetext page=\"0\" intent=\"FreeTextTypeWriter\" rect=\"0.000,180.000,20.000,200.000\" title=\"\" "
       "opacity=\"1.000\"><defaultstyle>font: Helvetica,sans-serif 12.000pt; text-align:left; color:#FF0000"
       "</defaultstyle><defaultappearance>0 G 0.000 0.000 0.000 rg 0 Tc 0 Tw 100 Tz 0 TL 0 Ts 0 Tr /Helv 12.000 Tf"
       "</defaultappearance></freetext>"},
      {"a note",
       [] {
         auto a = detached("Text", {0, 0, 20, 20});
         a->setName("Comment");
         return a;
       },
       "<text page=\"0\" color=\"#000000\" rect=\"0.000,180.000,20.000,200.000\" title=\"\" opacity=\"1.000\" "
       "icon=\"Comment\"/>"},
      {"a highlight",
       [] {
         auto a = detached("Highlight", {0, 0, 20, 20});
         // The four corners go into one coords list in the order given, with y turned over: 0
         // becomes 200 and 10 becomes 190.
         a->setPathList(LMAnnotation::PathList{{{0, 0}, {20, 0}, {0, 10}, {20, 10}}});
         return a;
       },
       "<highlight page=\"0\" color=\"#000000\" rect=\"0.000,180.000,20.000,200.000\" title=\"\" opacity=\"1.000\" "
       "coords=\"0.000,200.000;20.000,200.000;0.000,190.000;20.000,190.000\"/>"},
      {"an ink and its user values",
       [] {
         auto a = detached("Ink", {0, 0, 20, 20});
         // Each inner list becomes a gesture of its own, even one holding a single point.
         a->setPathList(LMAnnotation::PathList{{{0, 0}, {1, 1}}, {{2, 2}}});
         // The values are written in the order of their keys, not in the order given here. Int32
         // and int64 share the type int, text goes into CDATA so that x<y needs no escaping, and
         // the float32 value f gets no element.
         a->setUserProperties({{"s", plat::Value::string("x<y")},
                               {"b", plat::Value::boolean(true)},
                               {"i", plat::Value::int32(7)},
                               {"l", plat::Value::int64(5000000000LL)},
                               {"d", plat::Value::float64(2.5)},
                               {"f", plat::Value::float32(1.5f)}});
         return a;
       },
       "<ink page=\"0\" color=\"#000000\" rect=\"0.000,180.000,20.000,200.000\" title=\"\" opacity=\"1.000\" "
       "width=\"1.000\" style=\"solid\"><inklist><gesture>0.000,200.000;1.000,199.000</gesture>"
       "<gesture>2.000,198.000</gesture></inklist><user-properties><b type=\"boolean\">1</b>"
       "<d type=\"double\">2.500000</d><i type=\"int\">7</i><l type=\"int\">5000000000</l>"
       "<s type=\"string\"><![CDATA[x<y]]></s></user-properties></ink>"},
      {"a polygon without points",
       [] {
         // Without any points the vertices element is still written, but empty.
         return detached("Polygon", {0, 0, 20, 20});
       },
       "<polygon page=\"0\" color=\"#000000\" rect=\"0.000,180.000,20.000,200.000\" title=\"\" opacity=\"1.000\" "
       "width=\"1.000\" style=\"solid\"><vertices/></polygon>"},
      {"a measure",
       [] {
         // A Measure has no XFDF element, so nothing is added and only the empty annots remains.
         return detached("Measure", {0, 0, 20, 20});
       },
       ""},
  };
  for (const Case &c : cases) {
    // Each case gets a fresh annotation and a fresh param, so no case sees what an earlier one
    // wrote.
    auto a = c.make();
    a->setPage(p);
    LMXFDFParam param;
    EXPECT_EQ(exported(a, param), wrapped(c.want)) << c.what;
  }
  // The kind filter.
  LMXFDFParam inkOnly;
  // Type filters use the model's names, such as Ink, and not the lower-case element names. The
  // square is refused and annots stays empty.
  inkOnly.setTypeAccepts({"Ink"});
  auto square = detached("Square", {0, 0, 20, 20});
  square->setPage(p);
  EXPECT_EQ(exported(square, inkOnly), kHead + "<annots/>\n");
}

//------------------------------------------------------------------------
// import into one annotation
//------------------------------------------------------------------------

TEST_F(XFDFTest, AnElementReadIntoANewAnnotation) {
  auto doc = open(annotsDocument({}));
  auto p = page(doc);

  // The element has no color attribute, so both colours come from the rg operator in the default
  // appearance, and the opacity of 0.5 becomes their alpha. The Tf operator supplies the size of
  // 12.
  auto ft = imported(doc, "FreeText",
                     "<freetext page=\"0\" opacity=\"0.5\" rect=\"10,20,110,70\"><defaultappearance>0 G 1 0 0 rg 0 Tc "
                     "0 Tw 100 Tz 0 TL 0 Ts 0 Tr /Helv 12 Tf</defaultappearance></freetext>");
  EXPECT_EQ(ft->borderColor(), plat::Color::rgb(1, 0, 0, 0.5));
  EXPECT_EQ(ft->fontColor(), plat::Color::rgb(1, 0, 0, 0.5));
  EXPECT_EQ(ft->fontSize(), 12);
  EXPECT_EQ(ft->opacity(), 0.5);
  // documentRect turns the top-down bounds back into the document's coordinates, so the corners
  // 10,20 and 110,70 read as origin 10,20 and size 100 x 50.
  EXPECT_EQ(p->documentRect(ft->getBounds()), plat::Rect({10, 20, 100, 50}));

  // What an element leaves out is filled in: the icon becomes Note and the opacity 1, and the line
  // below gets None for both endings.
  auto note = imported(doc, "Text", "<text page=\"0\"/>");
  EXPECT_EQ(note->name(), "Note");
  EXPECT_EQ(note->opacity(), 1);
  auto line = imported(doc, "Line", "<line page=\"0\" start=\"10,10\" end=\"20,20\"/>");
  EXPECT_EQ(line->head(), "None");
  EXPECT_EQ(line->tail(), "None");
  ASSERT_TRUE(line->pathList());
  EXPECT_EQ(*line->pathList(), (LMAnnotation::PathList{{{10, 190}, {20, 180}}}));

  auto locked = detached("Square", {0, 0, 10, 10});
  // The flags attribute is taken as the whole set: as it does not list locked, the lock set here
  // must go.
  locked->setLocked(true);
  imported(doc, "Square", "<square page=\"0\" flags=\"print,nozoom\"/>", locked);
  EXPECT_FALSE(locked->isLocked());

  // When both forms are present the rich text wins over the plain contents, and its paragraphs are
  // joined with a line break.
  auto rich = imported(doc, "Square",
                       "<square page=\"0\"><contents>plain</contents><contents-richtext><body><p>one</p><p>two</p>"
                       "</body></contents-richtext></square>");
  EXPECT_EQ(rich->getContents(), std::optional<std::string>("one\ntwo"));

  // A colour is accepted bare, with 0x or with #, in either case of letters. The middle part 80 is
  // 128, hence 128 / 255. A word that is no hex number, such as orange, gives black.
  auto colors = imported(doc, "Square", "<square page=\"0\" color=\"FF8000\" interior-color=\"0x0000ff\"/>");
  EXPECT_EQ(colors->borderColor(), plat::Color::rgb(1, 128 / 255.0, 0));
  EXPECT_EQ(colors->fillColor(), plat::Color::rgb(0, 0, 1));
  EXPECT_EQ(GetParseColor("#FF8000"), plat::Color::rgb(1, 128 / 255.0, 0));
  EXPECT_EQ(GetParseColor("orange"), plat::Color::rgb(0, 0, 0));

  // The import mirrors the export here: cloudy turns back into border style 6 and the dash list
  // into numbers.
  auto border = imported(doc, "Square",
                         "<square page=\"0\" width=\"3\" dashes=\"2,1.5\" style=\"cloudy\" "
                         "intensity=\"2\"/>");
  EXPECT_EQ(border->borderWidth(), 3);
  EXPECT_EQ(border->lineDashPattern(), (std::vector<double>{2, 1.5}));
  EXPECT_EQ(border->borderStyle(), 6);
  EXPECT_EQ(border->borderEffectIntensity(), 2);

  // Coordinates stop at the first point that is not two numbers.
  auto hl = imported(doc, "Highlight", "<highlight page=\"0\" coords=\"0,200;20,200;bad;0,190\"/>");
  ASSERT_TRUE(hl->pathList());
  // The pair 0,190 after the bad one is valid in itself but is dropped with it, so two points are
  // left, both with y turned from 200 to 0.
  EXPECT_EQ(*hl->pathList(), (LMAnnotation::PathList{{{0, 0}, {20, 0}}}));
}

TEST_F(XFDFTest, UserValuesAreTypedAndTheirKeysChecked) {
  auto doc = open(annotsDocument({}));
  // A mix of values to accept and to refuse. The untyped element is refused for its missing type,
  // and Subtype, F, NM, Contents and DIDAZ_LOCK_DURATION for their keys, so that an import cannot
  // overwrite such entries through user values.
  auto a = imported(doc, "Square",
                    "<square page=\"0\"><user-properties><flag type=\"boolean\">1</flag><n type=\"int\">5000000000</n>"
                    "<m type=\"int\">7</m><r type=\"double\">0.25</r><s type=\"string\"><![CDATA[text]]></s>"
                    "<untyped>1</untyped><Subtype type=\"string\">Ink</Subtype><F type=\"int\">0</F>"
                    "<NM type=\"string\">x</NM><Contents type=\"string\">x</Contents>"
                    "<DIDAZ_LOCK_DURATION type=\"int\">9</DIDAZ_LOCK_DURATION><a.b type=\"int\">1</a.b>"
                    "</user-properties></square>");
  const auto values = a->userProperties();
  EXPECT_EQ(values.at("flag"), plat::Value::boolean(true));
  EXPECT_EQ(values.at("n"), plat::Value::int64(5000000000LL));
  // An int is read as int64 whatever its size, so even 7 does not come back as an int32.
  EXPECT_EQ(values.at("m"), plat::Value::int64(7));
  EXPECT_EQ(values.at("r"), plat::Value::float64(0.25));
  EXPECT_EQ(values.at("s"), plat::Value::string("text"));
  EXPECT_EQ(values.at("a.b"), plat::Value::int64(1));
  for (const char *refused : {"untyped", "Subtype", "F", "NM", "Contents", "DIDAZ_LOCK_DURATION"})
    EXPECT_EQ(values.count(refused), 0u) << refused;
  // Refused as keys: the empty string, a digit in front, a space, a colon or a slash, and names of
  // the annotation's own entries. A dot is fine, as a.b above shows.
  for (const char *bad : {"", "1a", "a b", "a:b", "a/b", "Rect", "QuadPoints"})
    EXPECT_FALSE(LMAnnotation::isUserPropertyKeyAllowed(bad)) << bad;
}

TEST_F(XFDFTest, ATextColourAndInt64ValuesSurviveARoundTrip) {
  auto doc = open(annotsDocument({}));
  auto p = page(doc);
  // The border is blue and the text red, so a round trip that mixed up the two colours would show.
  // The int64 value lies below the range of 32 bits, so a narrower type on the way would change
  // it.
  auto ft = detached("FreeText", {10, 10, 50, 20});
  ft->setBorderColor(plat::Color::rgb(0, 0, 1));
  ft->setFontColor(plat::Color::rgb(1, 0, 0));
  ft->setFontSize(9);
  ft->setUserProperties({{"big", plat::Value::int64(-5000000000LL)}});
  ft->setPage(p);
  LMXFDFParam out;
  // exported() puts the XML declaration in front, and that may stand only at the very start of a
  // document, so it is cut off before the text goes inside the xfdf element.
  const std::string text = "<xfdf>" + exported(ft, out).substr(kHead.size()) + "</xfdf>";
  auto back = std::make_shared<LMAnnotation>();
  back->setType("FreeText");
  back->setPage(p);
  LMXFDFParam in;
  std::shared_ptr<plat::xml::Document> keep;
  in.setCurrentNode(firstAnnot(text, keep));
  ASSERT_TRUE(in.currentNode());
  back->importXFDF(in);
  EXPECT_EQ(back->borderColor(), plat::Color::rgb(0, 0, 1));
  EXPECT_EQ(back->fontColor(), plat::Color::rgb(1, 0, 0));
  EXPECT_EQ(back->fontSize(), 9);
  EXPECT_EQ(back->userProperties().at("big"), plat::Value::int64(-5000000000LL));
}

//------------------------------------------------------------------------
// the document's walk
//------------------------------------------------------------------------

TEST_F(XFDFTest, ExportFiltersAndKinds) {
  // All three annotations are on the first of three pages. The link is there to show that an
  // export of markup leaves it out.
  auto doc = open(textDocument({kStrike, "/Subtype /Square /NM (q) /Rect [10 10 30 30] /C [0 1 0]",
                                "/Subtype /Link /Rect [0 0 5 5] /A << /S /URI /URI (https://x.example) >>"},
                               3));
  auto annotsOnly = std::make_shared<LMXFDFParam>();
  annotsOnly->setKindAccepts(LMXFDFParam::kindAnnots);
  const std::string one = exportText(doc, annotsOnly);
  EXPECT_NE(one.find("<strikeout page=\"0\""), std::string::npos) << one;
  EXPECT_NE(one.find("<square page=\"0\""), std::string::npos) << one;
  EXPECT_EQ(one.find("<link"), std::string::npos) << one;
  EXPECT_EQ(one.find("<fields"), std::string::npos) << one;
  // The f element names the opened file without its folder, and ids carries both trailer IDs in
  // upper-case hex.
  EXPECT_NE(one.find("<f href=\"annots.pdf\"/><ids original=\"0A0B0C\" modified=\"D0E0F0\"/>"), std::string::npos)
      << one;
  // rfind with position 0 can match only at the start, so this checks how the text begins.
  EXPECT_EQ(one.rfind(kHead + "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\"><annots>", 0), 0u)
      << one;

  auto fieldsOnly = std::make_shared<LMXFDFParam>();
  fieldsOnly->setKindAccepts(LMXFDFParam::kindFields);
  const std::string two = exportText(doc, fieldsOnly);
  EXPECT_EQ(two.find("<annots"), std::string::npos) << two;
  // This document has no form, and the fields element is written all the same, only empty.
  EXPECT_NE(two.find("<fields/>"), std::string::npos) << two;

  auto squaresOfPage3 = std::make_shared<LMXFDFParam>();
  // Page 3 has no annotations, so the filter leaves annots empty although the first page has a
  // square to write.
  squaresOfPage3->setPageAccepts({3});
  EXPECT_NE(exportText(doc, squaresOfPage3).find("<annots/>"), std::string::npos);
  auto squares = std::make_shared<LMXFDFParam>();
  squares->setTypeAccepts({"Square"});
  const std::string three = exportText(doc, squares);
  EXPECT_EQ(three.find("<strikeout"), std::string::npos) << three;
  EXPECT_NE(three.find("<square"), std::string::npos) << three;

  // One target: that annotation and no fields.
  auto target = std::make_shared<LMXFDFParam>();
  // Index 1 is the square, the second annotation given to textDocument.
  target->setTargetAnnotation(page(doc)->getAnnotations()[1]);
  const std::string four = exportText(doc, target);
  EXPECT_EQ(four.find("<strikeout"), std::string::npos) << four;
  EXPECT_NE(four.find("<square"), std::string::npos) << four;
  EXPECT_EQ(four.find("<fields"), std::string::npos) << four;

  EXPECT_EQ(doc->getIDInTrailer(0), "0A0B0C");
  EXPECT_EQ(doc->getIDInTrailer(1), "D0E0F0");
  // The trailer ID has two parts, so an index past them answers an empty string.
  EXPECT_EQ(doc->getIDInTrailer(2), "");

  // The file at path is written whole.
  auto toFile = std::make_shared<LMXFDFParam>();
  // With a path set, the export writes the file and also leaves the text in the param; both must
  // be the same.
  toFile->setPath(temp.path("out.xfdf"));
  const std::string five = exportText(doc, toFile);
  EXPECT_EQ(TempDir::read(temp.path("out.xfdf")), five);
}

TEST_F(XFDFTest, ADocumentExportsAsItsFile) {
  // The file name given to open matters, because the export repeats it in its f element and the
  // stored result contains it. Flag value 132 is print and locked, as 0x84 is in the square case
  // above.
  auto doc = open(textDocument({"/Subtype /Square /NM (sq) /Rect [10 20 110 70] /C [1 0.5 0.25] /IC [0 0 1] /CA 0.5 "
                                "/F 132 /M (D:20240101000000Z) /CreationDate (D:20230101000000Z) /T (Ann) /Subj (Sub) "
                                "/Contents (Hi & <you>) /BS << /W 2 /S /D /D [3 2.5] >>",
                                "/Subtype /Text /NM (n1) /Rect [150 150 170 170] /Name /Help /C [1 1 0] /F 4",
                                "/Subtype /Widget /FT /Tx /T (name.first) /V (Ann) /Rect [10 150 60 170] /P 3 0 R",
                                "/Subtype /Widget /FT /Tx /T (name.last) /Rect [70 150 120 170] /P 3 0 R"},
                               1, "/AcroForm << /Fields [12 0 R 13 0 R] >>"),
                  "document.pdf");
  auto param = std::make_shared<LMXFDFParam>();
  param->setPath(temp.path("document.xfdf"));
  const std::string text = exportText(doc, param);
  // Compares with the stored file as a whole, so any change to the order, spacing or number format
  // of the export shows up here.
  EXPECT_EQ(text, TempDir::read(std::string(ZZ_XFDF_DATA_DIR) + "/document.xfdf"));
  // A validator of its own reads it as well-formed XML.
  EXPECT_EQ(std::system(("xmllint --noout " + temp.path("document.xfdf")).c_str()), 0);
}

TEST_F(XFDFTest, ImportMatchesByNameAndAddsTheRest) {
  auto doc = open(textDocument({"/Subtype /Square /NM (sq1) /Rect [10 10 30 30] /C [1 0 0]"}, 2));
  // Five elements for five outcomes: sq1 exists and is updated, c1 is new and is added to the
  // second page, and the others are skipped for a page beyond the last, a missing page and an
  // unknown element name. XFDF counts pages from 0, the model from 1.
  const std::string xfdf = xfdfOf("<square page=\"0\" name=\"sq1\" color=\"#00FF00\" rect=\"10,20,110,70\"/>"
                                  "<circle page=\"1\" name=\"c1\" color=\"#0000FF\" rect=\"5,5,25,25\"/>"
                                  "<ink page=\"7\" name=\"far\"><inklist><gesture>1,1;2,2</gesture></inklist></ink>"
                                  "<square name=\"nopage\" rect=\"1,1,2,2\"/>"
                                  "<unknown page=\"0\" name=\"u\"/>");
  // The second round repeats the same import. By now c1 exists too, so it has to be matched by its
  // name; adding it once more would leave two annotations on the second page.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(doc->importXFDF(dataParam(xfdf)));
    auto p1 = page(doc, 1)->getAnnotations();
    auto p2 = page(doc, 2)->getAnnotations();
    ASSERT_EQ(p1.size(), 1u);
    ASSERT_EQ(p2.size(), 1u);
    EXPECT_EQ(p2[0]->type(), "Circle");
    EXPECT_EQ(p2[0]->nm(), "c1");
    EXPECT_EQ(page(doc, 1)->documentRect(p1[0]->getBounds()), plat::Rect({10, 20, 100, 50}));
    // Held until the end of the round, for the engine call that reads annotation 0 of page 1.
    LMAnnotPageLock lock = LMAnnotPageLock::nested(doc->mainEngine(), 1);
    double r = 0, g = 0, b = 0;
    ASSERT_TRUE(doc->mainEngine()->Annot_GetColor(0, &r, &g, &b));
    // Read from the engine and not from the model: the red square of the PDF itself has turned
    // green.
    EXPECT_EQ(g, 1);
    EXPECT_EQ(r, 0);
  }
  EXPECT_TRUE(doc->modify());
}

// A shown annotation that an import updates lets go first: its view is
// deselected and the stroke drawn on it cancelled, before any write.
TEST_F(XFDFTest, AnImportedAnnotationsViewIsDeselectedAndItsStrokeCancelledFirst) {
  // Records the names of the calls that matter, in the order they arrive, so the test can check
  // the sequence. The other methods only satisfy the two interfaces with empty or null answers.
  class LettingGoView : public LMTreeItemView, public LMAnnotationViewSync {
  public:
    std::vector<std::string> asked;
    std::shared_ptr<LMImage> lmImage() const override { return nullptr; }
    void setLmImage(std::shared_ptr<LMImage>) override {}
    void redraw() override { asked.push_back("redraw"); }
    void clearLayerContents() override {}
    void displayLayer() override {}
    void setAlpha(double) override {}
    plat::Rect frame() const override { return {}; }
    void setFrame(const plat::Rect &) override { asked.push_back("setFrame"); }
    void setCenter(plat::Point) override {}
    plat::Rect bounds() const override { return {}; }
    std::optional<plat::Rect> superviewBounds() const override { return std::nullopt; }
    plat::Point convertPointToSuperview(plat::Point p) const override { return p; }
    void reload() override { asked.push_back("reload"); }
    void reloadPath() override { asked.push_back("reloadPath"); }
    void removeFromPage(bool) override {}
    bool displayStrokeBegin() override { return false; }
    void displayStrokeAddPoint(plat::Point) override {}
    void displayStrokeEnd() override {}
    void inputText(plat::Point) override {}
    void postDeselect() override { asked.push_back("postDeselect"); }
    void displayStokeCancel() override { asked.push_back("displayStokeCancel"); }
  };
  auto doc = open(textDocument({"/Subtype /Square /NM (sq1) /Rect [10 10 30 30] /C [1 0 0]"}));
  std::shared_ptr<LMAnnotation> a = page(doc, 1)->getAnnotations().at(0);
  auto view = std::make_shared<LettingGoView>();
  // The view is put on the annotation that the import will find by the name sq1. The local pointer
  // keeps the view alive until its record has been checked.
  a->setView(view);
  ASSERT_TRUE(doc->importXFDF(dataParam(xfdfOf("<square page=\"0\" name=\"sq1\" rect=\"10,20,110,70\"/>"))));
  // Only the first two calls are fixed; redraws and reloads may follow. The size is asserted first
  // because the lines below index into the list.
  ASSERT_GE(view->asked.size(), 2u);
  EXPECT_EQ(view->asked[0], "postDeselect");
  EXPECT_EQ(view->asked[1], "displayStokeCancel");
}

TEST_F(XFDFTest, AStrikeOutComesBackIntoACopy) {
  auto doc = open(textDocument({kStrike}), "with.pdf");
  auto param = std::make_shared<LMXFDFParam>();
  const std::string xfdf = exportText(doc, param);
  // The copy has the same text but no annotations, so whatever its list holds after the import
  // came out of the XFDF.
  auto copy = open(textDocument({}), "copy.pdf");
  ASSERT_TRUE(copy->importXFDF(dataParam(xfdf)));
  auto list = page(copy)->getAnnotations();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->type(), "StrikeOut");
  EXPECT_EQ(list[0]->nm(), "s1");
  EXPECT_EQ(list[0]->author(), "Ann");
  EXPECT_EQ(list[0]->getContents(), std::optional<std::string>("gone"));
  ASSERT_TRUE(list[0]->pathList());
  EXPECT_FALSE(list[0]->pathList()->empty());
}

TEST_F(XFDFTest, AMarkupElementWithoutCoordsKeepsItsQuads) {
  auto doc = open(textDocument({kStrike}));
  // The second half guards the comparison below: with no quads to begin with, an import that lost
  // them would still compare as equal.
  auto before = page(doc)->getAnnotations()[0]->pathList();
  ASSERT_TRUE(before && !before->empty());
  // The element gives a colour but no coords. A missing attribute has to mean no change, not an
  // empty list, or the strike-out would lose its place on the text.
  ASSERT_TRUE(doc->importXFDF(dataParam(xfdfOf("<strikeout page=\"0\" name=\"s1\" color=\"#0000FF\"/>"))));
  auto after = page(doc)->getAnnotations()[0]->pathList();
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before);
  // The PDF keeps its quadrilateral too.
  LMAnnotPageLock lock = LMAnnotPageLock::nested(doc->mainEngine(), 1);
  EXPECT_EQ(doc->mainEngine()->Annot_GetPathNum(0), 1);
}

TEST_F(XFDFTest, UserValuesOfANewAnnotationLandOnIt) {
  // An annotation is already there, so the new one lands at index 1. User values written to the
  // wrong index would show up on the old one.
  auto doc = open(textDocument({"/Subtype /Square /NM (old) /Rect [10 10 30 30] /C [1 0 0]"}));
  ASSERT_TRUE(doc->importXFDF(
      dataParam(xfdfOf("<square page=\"0\" name=\"new\" rect=\"50,50,80,80\" color=\"#000000\">"
                       "<user-properties><score type=\"int\">7</score><Subtype type=\"string\">Ink</Subtype>"
                       "</user-properties></square>"))));
  auto list = page(doc)->getAnnotations();
  ASSERT_EQ(list.size(), 2u);
  // The fallback of -1 tells a missing value from a stored one: the old square has no score.
  EXPECT_EQ(list[0]->getIntValueForKey("score", -1), -1);
  EXPECT_EQ(list[1]->nm(), "new");
  EXPECT_EQ(list[1]->getIntValueForKey("score", -1), 7);
  EXPECT_EQ(list[1]->type(), "Square");
  // The score was accepted, but the Subtype in the same block was refused, so the entry still says
  // Square.
  EXPECT_EQ(list[1]->getNameValueForKey("Subtype", ""), "Square");
}

TEST_F(XFDFTest, FieldValuesAreMatchedByTheirFullNames) {
  std::map<int, std::string> objects;
  objects[10] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (top) /Rect [10 10 50 30] /P 3 0 R >>";
  // One field is named a and another a.a, with the dot inside its own T entry. In XFDF the full
  // name a.a is spelled as two nested field elements, so matching by the last part alone could hit
  // the wrong field.
  objects[11] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a.a) /V (deep) /Rect [10 40 50 60] /P 3 0 R >>";
  objects[12] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /V (x) /Rect [10 70 50 90] /P 3 0 R >>";
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R 12 0 R] >>";
  // The form lists the fields in the order a, a.a, b, so a.a is field 1 and the second widget of
  // the page in the checks below.
  auto forms =
      open(PdfBuilder::documentWith(1, "/AcroForm << /Fields [10 0 R 11 0 R 12 0 R] >>", objects), "fields.pdf");
  ASSERT_EQ(forms->getForms().size(), 3u);
  // a.a's value goes to a.a, never to a.
  ASSERT_TRUE(forms->importXFDF(
      dataParam(xfdfOf("", "<field name=\"a\"><field name=\"a\"><value>new</value></field></field>"
                           "<field name=\"b\"><value>y</value></field><field name=\"zz\"><value>q</value></field>"),
                LMXFDFParam::kindFields)));
  auto list = forms->getForms();
  std::map<std::string, std::string> values;
  // Keyed by title, so the checks do not depend on the order of the fields. The element zz matches
  // no field, and the import has still succeeded.
  for (const auto &f : list) values[f->title()] = f->value();
  EXPECT_EQ(values["a.a"], "new");
  EXPECT_EQ(values["a"], "top");
  EXPECT_EQ(values["b"], "y");
  // Asks the engine as well, to show that the value reached the PDF. The string it returns belongs
  // to the caller, hence the unique_ptr.
  EXPECT_EQ(ToUTF8String(std::unique_ptr<GString>(forms->mainEngine()->Field_GetValue(1))), "new");

  // Exported back as nested elements.
  auto param = std::make_shared<LMXFDFParam>();
  param->setKindAccepts(LMXFDFParam::kindFields);
  const std::string text = exportText(forms, param);
  EXPECT_NE(text.find("<fields><field name=\"a\"><field name=\"a\"><value>new</value></field></field>"
                      "<field name=\"b\"><value>y</value></field></fields>"),
            std::string::npos)
      << text;

  // One widget's XFDF: no markup, its field wrapped in its name parts.
  auto widgets = page(forms)->getAnnotations();
  // Asserted before index 1 is used, which is the widget of a.a.
  ASSERT_EQ(widgets.size(), 3u);
  std::shared_ptr<const std::string> one = widgets[1]->dataExportXFDF();
  ASSERT_TRUE(one);
  EXPECT_NE(one->find("<annots/><fields><field name=\"a\"><field name=\"a\"><value>new</value></field></field>"
                      "</fields>"),
            std::string::npos)
      << *one;
}

TEST_F(XFDFTest, RemovingAllMarkupKeepsTheRest) {
  auto doc = open(annotsDocument({
      "/Subtype /Square /Rect [10 10 30 30] /C [1 0 0]",
      "/Subtype /Ink /Rect [10 10 30 30] /InkList [[10 10 20 20]]",
      "/Subtype /Link /Rect [0 0 5 5] /A << /S /URI /URI (https://x.example) >>",
      "/Subtype /Stamp /Rect [40 40 60 60] /DIDAZ_DRAGNDROP.ID /drag1",
      "/Subtype /Square /Rect [70 70 90 90] /DIDAZ_TOGGLELAYER.ACTION (open)",
      "/Subtype /Widget /FT /Tx /T (f) /Rect [100 100 150 120]",
  }));
  // Two squares are in the list. The plain one is removed with the ink, while the other stays
  // because of its toggle entry, as the stamp stays because of its drag entry. Link and widget are
  // not markup.
  ASSERT_EQ(page(doc)->getAnnotations().size(), 6u);
  EXPECT_TRUE(doc->removeAllMarkupAnnotation());
  std::vector<std::string> left;
  for (const auto &a : page(doc)->getAnnotations()) left.push_back(a->type());
  EXPECT_EQ(left, (std::vector<std::string>{"Link", "Stamp", "Square", "Widget"}));
}

TEST_F(XFDFTest, OnlyAFileBesideTheXFDFIsNamed) {
  const auto withHref = [](const std::string &href) {
    return std::make_shared<const std::string>("<xfdf><f href=\"" + href + "\"/></xfdf>");
  };
  // A bare file name is joined to the folder of the XFDF, not to the working directory.
  EXPECT_EQ(LMZPDFDocument::documentPathByXFDFDataPath(withHref("doc.pdf"), "/data/x/notes.xfdf"),
            std::optional<std::string>("/data/x/doc.pdf"));
  // XFDF data that came without a path has no folder to look in, so the Documents folder under the
  // user's home takes its place.
  EXPECT_EQ(
      LMZPDFDocument::documentPathByXFDFDataPath(withHref("doc.pdf"), ""),
      std::optional<std::string>(plat::Paths::join(plat::Paths::join(plat::Paths::home(), "Documents"), "doc.pdf")));
  // Whatever is more than a plain file name is refused: an absolute path, a parent folder, a
  // subfolder, a URL, a scheme prefix and the empty name.
  for (const char *bad :
       {"/etc/passwd", "../doc.pdf", "..", "a/b.pdf", "http://example.com/doc.pdf", "file:doc.pdf", ""}) {
    EXPECT_EQ(LMZPDFDocument::documentPathByXFDFDataPath(withHref(bad), "/data/x/notes.xfdf"), std::nullopt) << bad;
  }
  // No data, and an XFDF file that does not exist, also give no name.
  EXPECT_EQ(LMZPDFDocument::documentPathByXFDFDataPath(nullptr, "/data/x/notes.xfdf"), std::nullopt);
  EXPECT_EQ(LMZPDFDocument::documentPathByXFDFPath("/nonexistent/notes.xfdf"), std::nullopt);
}

TEST_F(XFDFTest, DamagedAndHostileInputChangesNothing) {
  auto doc = open(textDocument({"/Subtype /Square /NM (sq1) /Rect [10 10 30 30] /C [1 0 0]"}));
  struct Case {
    const char *what;
    std::string xfdf;
    std::size_t annotations;
  };
  // Nested entities: c stands for ten of b and b for ten of a, which is ten letters, so the short
  // text would grow to 1000 characters if it were expanded.
  const std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                             "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                             "<xfdf><annots><square page=\"0\" name=\"sq1\"><contents>&c;</contents></square>"
                             "</annots></xfdf>";
  // The truncated case keeps 60 characters, which ends inside the start tag of the root, one short
  // of its closing bracket. The last two cases are well-formed XML and fail only on page numbers,
  // element names or values.
  const std::vector<Case> cases = {
      {"empty", "", 1},
      {"not XML", "%PDF-1.4 nothing here", 1},
      {"truncated", xfdfOf("<square page=\"0\" name=\"new\" rect=\"1,1,9,9\"/>").substr(0, 60), 1},
      {"an entity bomb", laughs, 1},
      {"an external DTD",
       "<?xml version=\"1.0\"?><!DOCTYPE xfdf SYSTEM \"file:///etc/passwd\"><xfdf><annots><square page=\"0\" "
       "name=\"sq1\" color=\"#00FF00\"/></annots></xfdf>",
       1},
      {"unknown elements and missing pages",
       xfdfOf("<bogus page=\"0\"/><square page=\"x\"/><square page=\"-1\"/><square page=\"99999999999\"/>"
              "<square/>"),
       1},
      {"huge numbers and short points",
       xfdfOf("<square page=\"0\" name=\"sq1\" rect=\"1e308,-1e308,nan,inf\" width=\"1e300\" opacity=\"-7\" "
              "dashes=\"1e999,2\"/><ink page=\"0\" name=\"sq1\"><inklist><gesture>1;2,;,3;4,5</gesture>"
              "</inklist></ink>"),
       1},
  };
  for (const Case &c : cases) {
    // The result is ignored on purpose, as only the state of the document counts. All cases run on
    // the same document, so an annotation added or lost in one would also show in those after it.
    doc->importXFDF(dataParam(c.xfdf));
    EXPECT_EQ(page(doc)->getAnnotations().size(), c.annotations) << c.what;
  }
  auto a = page(doc)->getAnnotations()[0];
  EXPECT_EQ(a->nm(), "sq1");
  const plat::Rect r = a->getBounds();
  // The rect in the last case held 1e308, nan and inf; none of that may leave the annotation with
  // an origin or a width that is not finite.
  EXPECT_TRUE(std::isfinite(r.origin.x) && std::isfinite(r.size.width));
}

TEST_F(XFDFTest, CorpusMarkupSurvivesExportRemovalAndImport) {
  const std::string dir = corpusDir();
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  const std::string copy = temp.path("annotated.pdf");
  // The test saves its document, so it works on a copy and leaves the corpus file untouched.
  std::filesystem::copy_file(dir + "/024-annotations/annotated_pdf.pdf", copy);
  auto doc = openPath(copy);
  // Collects markup page by page in list order. The comparison at the end pairs annotations by
  // position, so it relies on this order.
  const auto markupOf = [](const std::shared_ptr<LMZPDFDocument> &d) {
    std::vector<std::shared_ptr<LMAnnotation>> out;
    for (int n = 1; n <= d->getPageCount(); ++n) {
      for (const auto &a : d->page(n)->getAnnotations())
        if (a->isMarkup()) out.push_back(a);
    }
    return out;
  };
  // These pointers keep the annotations beyond their removal and the close of the document, and
  // they are read again for the comparison at the end.
  const auto before = markupOf(doc);
  ASSERT_FALSE(before.empty());
  auto out = std::make_shared<LMXFDFParam>();
  out->setKindAccepts(LMXFDFParam::kindAnnots);
  // The export has to come before the removal, as afterwards there is no markup left to write.
  const std::string xfdf = exportText(doc, out);
  ASSERT_TRUE(doc->removeAllMarkupAnnotation());
  EXPECT_TRUE(markupOf(doc).empty());
  ASSERT_TRUE(doc->importXFDF(dataParam(xfdf, LMXFDFParam::kindAnnots)));
  // save() may answer nothing at all, and that counts as a failure here. The document is then
  // closed, so that the second open reads what was really written to disk.
  ASSERT_TRUE(doc->save().value_or(false));
  doc->close();

  auto again = openPath(copy);
  const auto after = markupOf(again);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i]->type() + " " + before[i]->nm());
    EXPECT_EQ(after[i]->type(), before[i]->type());
    EXPECT_EQ(after[i]->nm(), before[i]->nm());
    EXPECT_EQ(after[i]->author(), before[i]->author());
    // Missing and empty contents count as equal here.
    EXPECT_EQ(after[i]->getContents().value_or(""), before[i]->getContents().value_or(""));
    // Opacity is written with three decimals, so it can come back slightly changed and is compared
    // within 0.001.
    EXPECT_NEAR(after[i]->opacity(), before[i]->opacity(), 0.001);
  }
}

TEST_F(XFDFTest, AnXFDFGivenBeforeTheOpenIsImported) {
  const std::string path = temp.write("early.pdf", textDocument({}));
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  // The data has to be set before open(), which imports it once the document is open and then lets
  // go of it, so xfdfData() reads null afterwards.
  doc->setXfdfData(std::make_shared<const std::string>(
      xfdfOf("<square page=\"0\" name=\"early\" rect=\"10,10,50,50\" color=\"#FF0000\"/>")));
  doc->open(path, "");
  docs.push_back(doc);
  ASSERT_TRUE(doc->isOpened());
  EXPECT_FALSE(doc->xfdfData());
  auto list = page(doc)->getAnnotations();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->nm(), "early");
  // The imported square counts as a change, so the document is marked modified right after it was
  // opened.
  EXPECT_TRUE(doc->modify());
}
