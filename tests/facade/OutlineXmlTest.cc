// The outline as one XML document, PDF text strings as UTF-8 and UCS-2,
// and carets and text through plain integers, for the player.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "TextFixtures.h"
#include "facade/DiDAZZezevoHelpers.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;

const std::string header = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<outlines>\n";

// Takes ownership: the string is copied by length, zero bytes included, and then deleted. Pass
// only strings that the caller has to free. A null gives "(null)", which keeps it apart from an
// empty result.
std::string take(GString *s) {
  if (!s) return "(null)";
  std::string out(s->getCString(), (size_t)s->getLength());
  delete s;
  return out;
}

// Top-level items with these titles (as written in the file), without
// actions, chained under object 20.
std::string titledOutline(const std::vector<std::string> &titles) {
  // Item i is object 21 + i, so its neighbours are 20 + i and 22 + i: the second item, object 22,
  // has /Prev 21 and /Next 23. The list must not be empty, or /First would name an object that
  // does not exist.
  std::map<int, std::string> objects;
  const int n = (int)titles.size();
  objects[20] =
      "<< /Type /Outlines /First 21 0 R /Last " + std::to_string(20 + n) + " 0 R /Count " + std::to_string(n) + " >>";
  for (int i = 0; i < n; ++i) {
    std::string d = "<< /Title " + titles[(size_t)i] + " /Parent 20 0 R ";
    if (i > 0) d += "/Prev " + std::to_string(20 + i) + " 0 R ";
    if (i + 1 < n) d += "/Next " + std::to_string(22 + i) + " 0 R ";
    objects[21 + i] = d + ">>";
  }
  return zztest::PdfBuilder::documentWith(1, "/Outlines 20 0 R", objects);
}

TEST(OutlineXml, TitlesAreDecodedAndEscaped) {
  // Tabs and line ends become spaces in the attribute, and CR LF becomes a single one. The octal
  // \351 is E9, two bytes in UTF-8. D83D DE00 is a surrogate pair: 0x10000 + 0x3D * 0x400 + 0x200
  // = 0x1F600, four bytes in UTF-8.
  struct Case {
    const char *title; // as in the file
    const char *xml;   // the title attribute
  } cases[] = {
      {"(a<b & \"c\" d>)", "a&lt;b &amp; &quot;c&quot; d&gt;"},
      {"(it's)", "it&apos;s"},
      {"(tab\\tand\\nline\\r\\nend)", "tab and line end"},
      {"(caf\\351)", "caf\xc3\xa9"},
      {"<FEFF00410042>", "AB"},
      {"<FFFE41004200>", "AB"},
      // A pair is one character; a lone half is a replacement character.
      {"<FEFFD83DDE00>", "\xf0\x9f\x98\x80"},
      {"<FEFFD83D0041>", "\xef\xbf\xbd"
                         "A"},
      {"<FEFFDE00>", "\xef\xbf\xbd"},
      // Not allowed in XML.
      {"<FEFFFFFE0041FFFF>", "\xef\xbf\xbd"
                             "A"
                             "\xef\xbf\xbd"},
      {"()", ""},
  };
  std::vector<std::string> titles;
  std::string expected = header;
  for (const Case &c : cases) {
    titles.push_back(c.title);
    // The items have no action and no children, hence page 0 and open 0 for all of them. They
    // share one outline, so the comparison also checks their order.
    expected += std::string("<outline page=\"0\" open=\"0\" title=\"") + c.xml + "\">\n</outline>\n";
  }
  expected += "</outlines>\n";
  Engine e;
  ASSERT_EQ(1, e.open(titledOutline(titles)));
  EXPECT_EQ(expected, take(IOS_PDFZezevo_getOutlineXML(&*e)));
}

TEST(OutlineXml, ItemsNestWithPagesAndOpenFlags) {
  // One (open, page 2) with One.a (page 1) and One.b (no action); Two
  // (closed, a named destination on page 3) with Two.a.
  std::map<int, std::string> objects{
      {20, "<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 4 >>"},
      {21, "<< /Title (One) /Parent 20 0 R /Next 22 0 R /First 31 0 R /Last 32 0 R /Count 2 /Dest [4 0 R /Fit] >>"},
      {22, "<< /Title (Two) /Parent 20 0 R /Prev 21 0 R /First 33 0 R /Last 33 0 R /Count -1 /Dest (third) >>"},
      {31, "<< /Title (One.a) /Parent 21 0 R /Next 32 0 R /A << /S /GoTo /D [3 0 R /XYZ 0 0 0] >> >>"},
      {32, "<< /Title (One.b) /Parent 21 0 R /Prev 31 0 R >>"},
      {33, "<< /Title (Two.a) /Parent 22 0 R /Dest [5 0 R /Fit] >>"},
      {40, "<< /Names [(third) [5 0 R /Fit]] >>"},
  };
  Engine e;
  // The pages are objects 3 to 5, so /Dest [4 0 R /Fit] is page 2. The name "third" is looked up
  // in the name tree, object 40, which leads to object 5, page 3.
  ASSERT_EQ(1, e.open(zztest::PdfBuilder::documentWith(3, "/Outlines 20 0 R /Names << /Dests 40 0 R >>", objects)));
  const std::string xml = take(IOS_PDFZezevo_getOutlineXML(&*e));
  EXPECT_EQ(header + "<outline page=\"2\" open=\"1\" title=\"One\">\n"
                     "<outline page=\"1\" open=\"0\" title=\"One.a\">\n"
                     "</outline>\n"
                     "<outline page=\"0\" open=\"0\" title=\"One.b\">\n"
                     "</outline>\n"
                     "</outline>\n"
                     "<outline page=\"3\" open=\"0\" title=\"Two\">\n"
                     "<outline page=\"3\" open=\"0\" title=\"Two.a\">\n"
                     "</outline>\n"
                     "</outline>\n"
                     "</outlines>\n",
            xml);
  // One item with two children: six lines between the outer tags.
  const size_t from = xml.find("<outlines>\n") + 11, to = xml.find("</outline>\n<outline page=\"3\"") + 11;
  // Both tags searched for are 11 characters long with their line feed. The range therefore starts
  // after the outer tag and ends after the closing tag of One: two lines each for One, One.a and
  // One.b.
  EXPECT_EQ(6, std::count(xml.begin() + (long)from, xml.begin() + (long)to, '\n'));

  GString appended("x");
  // The count takes in the whole tree, so Two.a is in it although its parent is closed.
  EXPECT_EQ(5, e->GetOutlineXML(&appended, nullptr)) << "the count, whatever the map";
}

TEST(OutlineXml, NoOutlineGivesTheFrame) {
  Engine e;
  // Without an open document the frame is still written; only a null engine gives null.
  EXPECT_EQ(header + "</outlines>\n", take(IOS_PDFZezevo_getOutlineXML(&*e)));
  ASSERT_EQ(1, e.open(zztest::PdfBuilder::simpleDocument(1)));
  EXPECT_EQ(header + "</outlines>\n", take(IOS_PDFZezevo_getOutlineXML(&*e)));
  GString out;
  EXPECT_EQ(0, e->GetOutlineXML(&out, nullptr));
  EXPECT_EQ(nullptr, IOS_PDFZezevo_getOutlineXML(nullptr));
}

TEST(OutlineXml, DeepNestingIsWrittenWithoutRecursion) {
  constexpr int depth = 400;
  std::map<int, std::string> objects{{20, "<< /Type /Outlines /First 21 0 R /Last 21 0 R /Count 1 >>"}};
  // A single chain: object 21 + i is the child of 20 + i, and the last one has no /First.
  for (int i = 0; i < depth; ++i) {
    std::string d = "<< /Title (d) /Parent " + std::to_string(20 + i) + " 0 R ";
    if (i + 1 < depth) d += "/First " + std::to_string(22 + i) + " 0 R /Last " + std::to_string(22 + i) + " 0 R ";
    objects[21 + i] = d + ">>";
  }
  Engine e;
  ASSERT_EQ(1, e.open(zztest::PdfBuilder::documentWith(1, "/Outlines 20 0 R", objects)));
  GString out;
  EXPECT_EQ(depth, e->GetOutlineXML(&out, nullptr));
  const std::string xml(out.getCString(), (size_t)out.getLength());
  // Each item takes two lines, its opening and its closing tag. Exactly 800 line feeds for 400
  // items also shows that this call leaves out the outer frame, which the helper adds.
  EXPECT_EQ(2 * depth, std::count(xml.begin(), xml.end(), '\n'));
}

// Items whose /First leads back up the tree: each is written once, and the
// walk ends.
TEST(OutlineXml, AFirstBackUpTheTreeEnds) {
  // Object 21 names itself as its first child, and 23 names its own parent 22. A walk that did not
  // notice items it had already met would never finish.
  std::map<int, std::string> objects{
      {20, "<< /Type /Outlines /First 21 0 R /Last 21 0 R /Count 2 >>"},
      {21, "<< /Title (self) /Parent 20 0 R /First 21 0 R /Last 21 0 R /Count 1 /Next 22 0 R >>"},
      {22, "<< /Title (kid) /Parent 20 0 R /Prev 21 0 R /First 23 0 R /Last 23 0 R /Count 1 >>"},
      {23, "<< /Title (grandkid) /Parent 22 0 R /First 22 0 R /Last 22 0 R /Count 1 >>"},
  };
  Engine e;
  ASSERT_EQ(1, e.open(zztest::PdfBuilder::documentWith(1, "/Outlines 20 0 R", objects)));
  GString out;
  EXPECT_EQ(3, e->GetOutlineXML(&out, nullptr));
  EXPECT_EQ(2, e->OutlineItem_GetNumChildren(10000));
  // The child that the first item names is the item itself, already in the tree, so it is left
  // with none.
  EXPECT_EQ(0, e->OutlineItem_GetNumChildren(e->OutlineItem_GetChildHandle(10000, 0)));
}

// The string helpers over bytes of a PDF text string.
TEST(PdfTextHelpers, Utf8AndUcs2) {
  Engine e; // the engine's parameters hold the encodings
  // Here line ends stay line feeds, where the XML attribute turned them into spaces. Byte 80 is
  // the bullet U+2022 in PDFDocEncoding. Values with zero bytes need an explicit length, or the
  // string would end at the first one.
  struct Case {
    std::string pdf, utf8, ucs2;
  } cases[] = {
      {"abc", "abc", std::string("\0a\0b\0c", 6)},
      // PDFDocEncoding: a tab is a space, CR and CR LF one line feed.
      {"a\tb\r\nc\rd\n", "a b\nc\nd\n", std::string("\0a\0 \0b\0\n\0c\0\n\0d\0\n", 16)},
      {"\xe9\x80", "\xc3\xa9\xe2\x80\xa2", std::string("\0\xe9\x20\x22", 4)},
      {std::string("\xfe\xff\xd8\x3d\xde\x00", 6), "\xf0\x9f\x98\x80", std::string("\xd8\x3d\xde\x00", 4)},
      {"\xfe\xff\xd8\x3d", "\xef\xbf\xbd", "\xff\xfd"},
      {std::string("\xff\xfe"
                   "A\0",
                   4),
       "A", std::string("\0A", 2)},
      {"\xfe\xff", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.utf8);
    GString src(c.pdf.data(), (int)c.pdf.size());
    // The "<" put in beforehand shows that the helper appends to its output and does not replace
    // it.
    GString utf8("<"), be, le;
    IOS_PDFZezevo_getUTF8String(&src, &utf8);
    IOS_PDFZezevo_getUCS2String(&src, &be);
    IOS_PDFZezevo_getUCS2LEString(&src, &le);
    EXPECT_EQ("<" + c.utf8, std::string(utf8.getCString(), (size_t)utf8.getLength()));
    EXPECT_EQ(c.ucs2, std::string(be.getCString(), (size_t)be.getLength()));
    // The little-endian result is the big-endian one with the bytes of each unit exchanged, so the
    // table needs only one column for both. Neither carries a byte order mark.
    std::string swapped = c.ucs2;
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    EXPECT_EQ(swapped, std::string(le.getCString(), (size_t)le.getLength()));
  }
  GString out("kept");
  IOS_PDFZezevo_getUTF8String(nullptr, &out);
  GString empty;
  IOS_PDFZezevo_getUTF8String(&empty, &out);
  // Neither a null nor an empty source may touch what the output already holds.
  EXPECT_STREQ("kept", out.getCString());

  EXPECT_EQ("(null)", take(IOS_PDFZezevo_getUTF8StringWithDeleteAlloc(nullptr)));
  // An empty source gives null and not an empty string, so callers have to check for it.
  EXPECT_EQ("(null)", take(IOS_PDFZezevo_getUTF8StringWithDeleteAlloc(&empty)));
  EXPECT_EQ("caf\xc3\xa9", take(IOS_PDFZezevo_getUTF8StringWithDeleteAlloc(new GString("caf\xe9"))));
}

// Courier at 10 points from (72, 700): "abc de", each glyph 6 wide.
std::string abcDoc() {
  std::map<int, std::string> objects;
  std::vector<zztest::ContentDoc::Obj> fonts = zztest::textObjects({});
  // The fonts are numbered from 10, which makes the second one object 11, the number that /F2
  // names in the page's resources below. Change the two together.
  for (size_t i = 0; i < fonts.size(); ++i) {
    const auto &o = fonts[i];
    objects[10 + (int)i] = o.stream ? zztest::PdfBuilder::streamBody(o.body, o.data) : o.body;
  }
  facadetest::PageSpec page(zztest::showAt("F2", 10, 72, 700, "abc de"));
  page.entries = "/Resources << /Font << /F2 11 0 R >> >>";
  return facadetest::documentOf({page}, objects);
}

TEST(TextHelpers, CaretsAndTextAsIntegers) {
  Engine e;
  ASSERT_EQ(1, e.open(abcDoc()));
  GString *abc = IOS_PDFZezevo_getTextInRange(1, 0, 0, 0, 3, &*e);
  // The length of the result includes a closing zero byte, hence 4 for three letters.
  EXPECT_EQ(std::string("abc\0", 4), take(abc));
  // After the page come a word and a character for each end, counted from 0. The space parts the
  // words "abc" and "de", so from 0, 1 to 1, 2 is "bc de".
  EXPECT_EQ(std::string("bc de\0", 6), take(IOS_PDFZezevo_getTextInRange(1, 0, 1, 1, 2, &*e)));
  EXPECT_EQ("(null)", take(IOS_PDFZezevo_getTextInRange(1, 0, 1, 0, 1, &*e))) << "nothing selected";
  EXPECT_EQ("(null)", take(IOS_PDFZezevo_getTextInRange(2, 0, 0, 0, 3, &*e)));

  // Page point (79, 703) is in 'b'; at 200 % that is pixel (158, 178).
  int word = 7, ch = 7;
  // Glyph b runs from 72 + 6 = 78 to 84, so x = 79 gives the caret before it, character 1 of word
  // 0.
  EXPECT_EQ(1, IOS_PDFZezevo_findCaretPos(1, 79.0, 703.0, &word, &ch, &*e));
  EXPECT_EQ(0, word);
  EXPECT_EQ(1, ch);
  word = ch = 7;
  // This overload takes the zoom and whole pixels measured from the top: 2 * 79 = 158 and 2 * (792
  // - 703) = 178 on a page 792 points high.
  EXPECT_EQ(1, IOS_PDFZezevo_findCaretPos(1, 200.0, 158, 178, &word, &ch, &*e));
  EXPECT_EQ(0, word);
  EXPECT_EQ(1, ch);
  word = ch = 7;
  EXPECT_EQ(0, IOS_PDFZezevo_findCaretPos(1, 400.0, 100.0, &word, &ch, &*e));
  EXPECT_EQ(7, word) << "untouched on a miss";

  double x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  EXPECT_EQ(1, IOS_PDFZezevo_getCaretBox(1, 0, 2, &x1, &y1, &x2, &y2, &*e));
  // Two glyphs of 6 from 72 put the caret at 84. It has no width, so both x values agree.
  EXPECT_NEAR(84, x1, 1e-6);
  EXPECT_NEAR(84, x2, 1e-6);
  EXPECT_GT(std::abs(y1 - y2), 5) << "a caret as tall as the glyphs";
  x1 = -1;
  // There is no word 9: the call fails and x1 keeps its -1.
  EXPECT_EQ(0, IOS_PDFZezevo_getCaretBox(1, 9, 0, &x1, &y1, &x2, &y2, &*e));
  EXPECT_EQ(-1, x1);

  int first[2] = {7, 7}, last[2] = {7, 7};
  // Lines count from 1. Each result is a pair of word and character, here from before the a (0, 0)
  // to after the e (1, 2). Either a missing output or a missing line is tried below: the first is
  // allowed, the second fails.
  EXPECT_EQ(1, IOS_PDFZezevo_getLineCaretPos(1, 1, first, last, &*e));
  EXPECT_EQ(0, first[0]);
  EXPECT_EQ(0, first[1]);
  EXPECT_EQ(1, last[0]);
  EXPECT_EQ(2, last[1]);
  EXPECT_EQ(1, IOS_PDFZezevo_getLineCaretPos(1, 1, nullptr, last, &*e));
  EXPECT_EQ(0, IOS_PDFZezevo_getLineCaretPos(1, 2, first, last, &*e));
}

} // namespace
