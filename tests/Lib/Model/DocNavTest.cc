// A reader's ways about a document: the outline by identifiers and the
// panel's lists, page bookmarks stored in the PDF, and attachments listed,
// extracted, added, updated and removed, on documents built here (damaged
// ones among them) and on the corpus' files compared with the engine's own
// tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Corpus.h"
#include "DocumentTestUtil.h"
#include "Lib/Model/Bookmark/LMBookmark.h"
#include "Lib/Model/Outlines/LMOutlines.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Param/LMDocumentMakeParam.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "RunProgram.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/FileManager.h"

namespace docnav_test {

using zztest::DocumentTest;

// Three pages and an outline: One (page 1), Two (page 2) with two kids
// (the second without a title), Web (a URI action).
std::string outlineDocument() {
  // Bodies by object number. The numbers start at 20 to stay clear of the objects the builder
  // makes itself; the three pages are objects 3, 4 and 5, which the destinations below rely on.
  std::map<int, std::string> o;
  o[20] = "<< /Type /Outlines /First 21 0 R /Last 23 0 R /Count 3 >>";
  o[21] = "<< /Title (One) /Parent 20 0 R /Next 22 0 R /Dest [3 0 R /Fit] >>";
  o[22] = "<< /Title (Two) /Parent 20 0 R /Prev 21 0 R /Next 23 0 R /First 24 0 R /Last 25 0 R /Count 2 "
          "/Dest [4 0 R /Fit] >>";
  o[24] = "<< /Title (Two.A) /Parent 22 0 R /Next 25 0 R /Dest [5 0 R /Fit] >>";
  // This entry leads to its page through a GoTo action instead of a Dest entry, so both ways of
  // naming a target are covered. Its missing title must read as an empty string.
  o[25] = "<< /Parent 22 0 R /Prev 24 0 R /A << /S /GoTo /D [3 0 R /Fit] >> >>";
  o[23] = "<< /Title (Web) /Parent 20 0 R /Prev 22 0 R /A << /S /URI /URI (https://example.com/) >> >>";
  return zztest::PdfBuilder::documentWith(3, "/Outlines 20 0 R", o);
}

class DocNavTest : public DocumentTest {
protected:
  // Writes the bytes to a file of their own and opens that. Raising count first gives each
  // document of a test a different name, so an earlier one still open is not overwritten.
  std::shared_ptr<LMZPDFDocument> open(const std::string &bytes, std::string *path = nullptr) {
    const std::string file = temp.write("nav" + std::to_string(++count) + ".pdf", bytes);
    if (path) *path = file;
    return openFile(file);
  }
  // A failed open is reported with EXPECT because ASSERT cannot be used in a function that returns
  // a value. The caller still gets the document, opened or not.
  std::shared_ptr<LMZPDFDocument> openFile(const std::string &file) {
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->open(file, "");
    EXPECT_TRUE(doc->isOpened()) << file;
    return doc;
  }
  // The cast gives null when the page is missing or is of another class, so callers pass only page
  // numbers that exist, counted from 1.
  static std::shared_ptr<LMZPDFPage> pdfPage(const std::shared_ptr<LMZPDFDocument> &doc, int n) {
    return std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n));
  }
  // Also used by tests to name their output files, so it must go on growing through a test.
  int count = 0;
};

// The fallback keeps a value that is no string apart from an empty title.
std::string str(const plat::Value &v) { return v.stringOr("<none>"); }

//------------------------------------------------------------------------
// outline
//------------------------------------------------------------------------

TEST_F(DocNavTest, OutlineByIdentifiers) {
  auto doc = open(outlineDocument());
  // This is 1 for a document with an outline and 0 for one without, not the number of entries,
  // which outlineHasKids gives.
  EXPECT_EQ(doc->outlineCount(), 1);
  // An identifier is a dot and a zero-based position for each level, so .1.0 is the first kid of
  // the second top entry. The empty identifier stands for the level above the top entries.
  EXPECT_EQ(doc->outlineGetKids(""), (std::vector<std::string>{".0", ".1", ".2"}));
  EXPECT_EQ(doc->outlineGetKids(".1"), (std::vector<std::string>{".1.0", ".1.1"}));
  // An entry without kids gives no list at all, not an empty one.
  EXPECT_FALSE(doc->outlineGetKids(".0"));
  EXPECT_EQ(doc->outlineHasKids(""), 3);
  EXPECT_EQ(doc->outlineHasKids(".1"), 2);
  struct Case {
    const char *id, *title;
    // Here type is 1 for entries that lead to a page and 4 for the URI entry, whose page is 0.
    int type, page;
  } cases[] = {
      {".0", "One", 1, 1},
      {".1", "Two", 1, 2},
      {".1.0", "Two.A", 1, 3},
      {".1.1", "", 1, 1},
      {".2", "Web", 4, 0},
      // Positions beyond a level read its last entry; parts that are no number read 0.
      {".9", "Web", 4, 0},
      {".x", "One", 1, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(doc->outlineGetTitle(c.id), std::optional<std::string>(c.title)) << c.id;
    EXPECT_EQ(doc->outlineGetType(c.id), c.type) << c.id;
    EXPECT_EQ(doc->outlineGetDestPage(c.id), c.page) << c.id;
  }
  EXPECT_EQ(doc->outlineGetDestURI(".2"), std::optional<std::string>("https://example.com/"));
  // The empty identifier names no entry and gives -1, while .1.1 names the entry at position 1 of
  // its level.
  EXPECT_EQ(doc->outlineMoveCursor(""), -1);
  EXPECT_EQ(doc->outlineMoveCursor(".1.1"), 1);
}

TEST_F(DocNavTest, OutlineLists) {
  auto doc = open(outlineDocument());
  LMOutlines flat(doc, true);
  // The flat list holds every level, each entry followed by its kids: three top entries and the
  // two kids of Two.
  ASSERT_EQ(flat.count(), 5u);
  const char *ids[] = {".0", ".1", ".1.0", ".1.1", ".2"};
  const int depths[] = {0, 0, 1, 1, 0};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(str((*flat.objectAtIndex(i)).at("id")), ids[i]);
    EXPECT_EQ(flat.objectAtIndex(i)->at("depth").toInt32(), depths[i]);
  }
  // A URI entry carries "uri" and no "destPage"; the others the reverse.
  const auto &web = *flat.objectAtIndex(4);
  EXPECT_EQ(str(web.at("uri")), "https://example.com/");
  EXPECT_EQ(web.count("destPage"), 0u);
  EXPECT_EQ(flat.objectAtIndex(1)->at("destPage").toInt32(), 2);
  EXPECT_EQ(flat.objectAtIndex(1)->at("kids").toInt32(), 2);
  EXPECT_EQ(flat.objectAtIndex(0)->count("uri"), 0u);
  EXPECT_FALSE(flat.objectAtIndex(5));
  // The third argument limits the depth: 1 keeps the three top entries only, and 0 keeps nothing.
  EXPECT_EQ(LMOutlines(doc, true, 1).count(), 3u);
  EXPECT_EQ(LMOutlines(doc, true, 0).count(), 0u);

  // Level by level, with the back entry first below the top.
  LMOutlines levels(doc);
  EXPECT_EQ(levels.count(), 3u);
  EXPECT_FALSE(levels.canPop());
  levels.push(".1");
  // The back entry and the two kids of Two. It happens to equal the top level's count, so the
  // titles below are what tell the levels apart.
  ASSERT_EQ(levels.count(), 3u);
  EXPECT_EQ(str(levels.objectAtIndex(0)->at("title")), "Back...");
  // The back entry leads to no page, which is written as 0. Kids therefore start at index 1 here,
  // but at index 0 on the top level.
  EXPECT_EQ(levels.objectAtIndex(0)->at("destPage").toInt32(), 0);
  EXPECT_EQ(str(levels.objectAtIndex(1)->at("title")), "Two.A");
  EXPECT_TRUE(levels.canPop());
  levels.pop();
  EXPECT_FALSE(levels.canPop());
  EXPECT_EQ(str(levels.objectAtIndex(0)->at("title")), "One");
  // A pop at the top level is ignored and leaves the list as it was.
  levels.pop();
  EXPECT_EQ(levels.count(), 3u);
}

TEST_F(DocNavTest, NoOutline) {
  auto doc = open(zztest::PdfBuilder::simpleDocument(2));
  EXPECT_EQ(doc->outlineCount(), 0);
  EXPECT_EQ(doc->outlineHasKids(""), 0);
  // No outline gives no list here, while the panel's lists below are present but empty.
  EXPECT_FALSE(doc->outlineGetKids(""));
  EXPECT_EQ(LMOutlines(doc).count(), 0u);
  EXPECT_EQ(LMOutlines(doc, true).count(), 0u);
}

TEST_F(DocNavTest, DamagedOutlines) {
  struct Case {
    const char *name;
    std::map<int, std::string> objects;
  };
  std::vector<Case> cases = {
      {"siblings in a loop",
       {{20, "<< /First 21 0 R /Count 2 >>"},
        {21, "<< /Title (A) /Parent 20 0 R /Next 22 0 R >>"},
        {22, "<< /Title (B) /Parent 20 0 R /Next 21 0 R >>"}}},
      {"a child that is its own parent",
       {{20, "<< /First 21 0 R /Count 1 >>"}, {21, "<< /Title (A) /Parent 20 0 R /First 21 0 R /Count 1 >>"}}},
      {"entries that are no dictionaries", {{20, "<< /First 21 0 R >>"}, {21, "(text)"}}},
      {"a title of the wrong type", {{20, "<< /First 21 0 R >>"}, {21, "<< /Title 12 /Parent 20 0 R >>"}}},
  };
  for (const Case &c : cases) {
    auto doc = open(zztest::PdfBuilder::documentWith(1, "/Outlines 20 0 R", c.objects));
    LMOutlines flat(doc, true);
    // The point is that the walk ends. Two siblings naming each other, or an entry that is its own
    // kid, would otherwise give entries without end. The bound is loose because the exact count
    // for a damaged outline is not fixed.
    EXPECT_LE(flat.count(), 1000u) << c.name;
    // Each entry listed carries a title key, even when the title stored in the file is a number.
    for (std::size_t i = 0; i < flat.count(); ++i) EXPECT_TRUE(flat.objectAtIndex(i)->count("title")) << c.name;
  }
}

TEST_F(DocNavTest, ManyOutlineEntries) {
  // Enough siblings that a walk using one stack frame per entry, or one that starts from the first
  // entry for each item listed, would show.
  constexpr int n = 100000;
  std::map<int, std::string> o;
  // Entries take the objects from 100 on, so the last is 99 + 100000 = 100099.
  o[20] = "<< /First 100 0 R /Last " + std::to_string(99 + n) + " 0 R /Count " + std::to_string(n) + " >>";
  for (int i = 0; i < n; ++i) {
    std::string e = "<< /Title (E" + std::to_string(i) + ") /Parent 20 0 R";
    // Entry i is object 100 + i and points to object 101 + i. The last entry gets no Next, which
    // ends the chain.
    if (i + 1 < n) e += " /Next " + std::to_string(101 + i) + " 0 R";
    o[100 + i] = e + " >>";
  }
  // Parse-only: one engine object reads the 100 000 objects, not three.
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setParseOnlyOpen(true);
  doc->open(temp.write("many.pdf", zztest::PdfBuilder::documentWith(1, "/Outlines 20 0 R", o)), "");
  ASSERT_TRUE(doc->isOpened());
  EXPECT_EQ(doc->outlineHasKids(""), n);
  EXPECT_EQ(doc->outlineGetTitle("." + std::to_string(n - 1)), std::optional<std::string>("E99999"));
  EXPECT_EQ(doc->outlineGetKids("")->size(), static_cast<std::size_t>(n));
  // Past the last entry reads the last one.
  EXPECT_EQ(doc->outlineGetTitle(".1000000"), std::optional<std::string>("E99999"));
}

// Identifiers, titles and pages as the engine's own outline listing shows them.
TEST_F(DocNavTest, CorpusOutlinesMatchTheEngineTool) {
  const std::string dir = zztest::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  for (const char *name :
       {"/006-pdflatex-outline/pdflatex-outline.pdf", "/014-outlines/mistitled_outlines_example.pdf"}) {
    const std::string file = dir + name;
    std::string listing;
    ASSERT_EQ(zztest::runProgram(ZZPDF_PATH, {"outline", file}, &listing), 0);
    // handle, indented title, open or closed, page ("-" for none).
    std::ostringstream expected;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
      const std::vector<std::string> f = lm::split(line, "\t");
      ASSERT_EQ(f.size(), 4u) << line;
      // The tool indents a title by two spaces a level, so four leading spaces mean depth 2. An
      // empty title is printed as "-", so there is always a character to find.
      const std::size_t depth = f[1].find_first_not_of(' ') / 2;
      // The indentation is cut off and "-" for no page becomes 0, the form in which the list's own
      // entries are written below.
      expected << depth << " " << f[1].substr(depth * 2) << " " << (f[3] == "-" ? "0" : f[3]) << "\n";
    }
    auto doc = openFile(file);
    LMOutlines flat(doc, true);
    std::ostringstream got;
    for (const auto &e : flat.currentArray()) {
      // Written as the tool writes titles: control characters escaped, none "-".
      std::string title;
      // Read as unsigned, because as a signed char a byte of a UTF-8 title would be negative, pass
      // the test for less than 0x20 and be escaped by mistake.
      for (unsigned char c : str(e.at("title"))) {
        // The backslash is escaped too; otherwise a title holding the two characters \t would look
        // the same as one holding a tab.
        const char *escape = c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
        if (escape) {
          title += escape;
        } else if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          title += buf;
        } else {
          title += static_cast<char>(c);
        }
      }
      got << e.at("depth").toInt32() << " " << (title.empty() ? "-" : title) << " " << e.at("destPage").toInt32()
          << "\n";
    }
    EXPECT_EQ(got.str(), expected.str()) << name;
    // Two empty listings would also compare equal, so the list must hold something.
    EXPECT_GT(flat.count(), 0u);
    EXPECT_EQ(str(flat.objectAtIndex(0)->at("id")), ".0");
  }
}

//------------------------------------------------------------------------
// bookmarks
//------------------------------------------------------------------------

TEST_F(DocNavTest, BookmarkTitlesRead) {
  // A stored title is a date of 23 characters, a bar and the memo. Only the first bar separates;
  // later ones belong to the memo. Text much shorter than a date is all memo and dated now, while
  // long text that is no date gives neither date nor memo.
  struct Case {
    const char *name, *title;
    std::optional<std::string> date; // as stored, or nothing for "now" / none
    bool dated;                      // a date is expected
    std::optional<std::string> memo;
  } cases[] = {
      {"date and memo", "2024-05-06 07:08:09.010|memo", "2024-05-06 07:08:09.010", true, "memo"},
      {"date alone", "2024-05-06 07:08:09.010", "2024-05-06 07:08:09.010", true, std::nullopt},
      {"short title", "hello", std::nullopt, true, "hello"},
      {"a memo holding bars", "2024-05-06 07:08:09.010|a|b||c", "2024-05-06 07:08:09.010", true, "a|b||c"},
      {"bad date", "9999-99-99 99:99:99.999|m", std::nullopt, false, "m"},
      {"long text without date", "this is no date, though long enough", std::nullopt, false, std::nullopt},
  };
  for (const Case &c : cases) {
    auto doc = open(zztest::PdfBuilder::simpleDocument(2));
    std::wstring title(c.title, c.title + std::strlen(c.title));
    // The record is written through the engine, not through LMBookmark, so that titles LMBookmark
    // would not write itself can be read. The last three arguments are the colour, here blue.
    ASSERT_TRUE(doc->mainEngine()->Bookmark_Add(2, title.c_str(), 0, 0, 1)) << c.name;
    // Taken before the bookmark is read, so that a date of "now" can be checked against it.
    const double before = plat::Date::now().sinceEpoch;
    auto bookmark = pdfPage(doc, 2)->getBookmark();
    ASSERT_TRUE(bookmark) << c.name;
    EXPECT_EQ(bookmark->memo(), c.memo) << c.name;
    EXPECT_EQ(bookmark->date().has_value(), c.dated) << c.name;
    if (c.date) {
      EXPECT_EQ(bookmark->date(), lm::date(*c.date)) << c.name;
    } else if (c.dated) {
      // One second of slack allows for a date that is cut to a coarser step than the clock.
      EXPECT_GE(bookmark->date()->sinceEpoch, before - 1) << c.name;
    }
    EXPECT_EQ(bookmark->pageNo(), 2);
    EXPECT_TRUE(bookmark->isSync());
    EXPECT_EQ(bookmark->color(), plat::Color::rgb(0, 0, 1, 1));
    EXPECT_EQ(bookmark->redColor(), 0);
    // Asking again gives the same object, not a second one read from the same record.
    EXPECT_EQ(pdfPage(doc, 2)->getBookmark(), bookmark);
    EXPECT_FALSE(pdfPage(doc, 1)->getBookmark());
  }
}

TEST_F(DocNavTest, DamagedBookmarkRecords) {
  std::map<int, std::string> o;
  // An odd number of UTF-16 bytes, a bad date, no title, a colour of the
  // wrong kind, a page that does not exist.
  o[20] = "<< /Type /DIDAZBookmark /P 3 0 R /T <FEFF0041004200> /C [0 0 1] >>";
  o[21] = "<< /Type /DIDAZBookmark /P 4 0 R /T (2024-13-45 99:00:00.000|x) /C [1 0 0] >>";
  o[22] = "<< /Type /DIDAZBookmark /P 5 0 R /C [(a) /b 1] >>";
  o[23] = "<< /Type /DIDAZBookmark /P 99 0 R /T (lost) >>";
  // The array ends with a 7 that is no record at all. It and the record for the missing page must
  // not keep the other three from being read.
  auto doc = open(zztest::PdfBuilder::documentWith(3, "/DIDAZBookmarks [20 0 R 21 0 R 22 0 R 23 0 R 7]", o));
  auto odd = pdfPage(doc, 1)->getBookmark();
  ASSERT_TRUE(odd);
  ASSERT_TRUE(odd->memo());
  // After the byte order mark come five bytes: two whole characters and half of a third. Only the
  // whole ones are fixed; what becomes of the odd byte is left open.
  EXPECT_EQ(odd->memo()->substr(0, 2), "AB");
  auto badDate = pdfPage(doc, 2)->getBookmark();
  ASSERT_TRUE(badDate);
  EXPECT_FALSE(badDate->date());
  EXPECT_EQ(badDate->memo(), std::optional<std::string>("x"));
  auto untitled = pdfPage(doc, 3)->getBookmark();
  ASSERT_TRUE(untitled);
  // A record without a title gives an empty memo, not a missing one.
  EXPECT_EQ(untitled->memo(), std::optional<std::string>(""));
}

TEST_F(DocNavTest, BookmarkWrites) {
  std::string path;
  auto doc = open(zztest::PdfBuilder::simpleDocument(3), &path);
  auto page = pdfPage(doc, 2);
  auto bookmark = std::make_shared<LMBookmark>();
  bookmark->setPageNo(2);
  // The memo holds the character that also separates date and memo in the stored title. The
  // unchanged update further down must still find the two equal.
  bookmark->setMemo("read|again");
  bookmark->setDate(lm::date("2024-05-06 07:08:09.010"));
  bookmark->setColor(LMBookmark::paletteColor(2));
  page->setBookmark(bookmark);
  EXPECT_TRUE(doc->modify());
  EXPECT_TRUE(page->hasBookmark());
  EXPECT_EQ(bookmark->page(), page);
  // A second record on the page is refused.
  EXPECT_FALSE(page->addBookmark(bookmark));
  // An unchanged update leaves the modified flag alone; a change sets it.
  doc->setModify(false);
  // The result is true although nothing was written: it tells that the record is there, while the
  // modified flag tells whether it changed.
  EXPECT_TRUE(page->updateBookmark(bookmark));
  EXPECT_FALSE(doc->modify());
  bookmark->setMemo("changed");
  // The bookmark stores itself through the page that setBookmark gave it, so no page is passed.
  bookmark->update();
  EXPECT_TRUE(doc->modify());

  // Saved and read again.
  const std::string saved = temp.path("saved.pdf");
  // SaveAs answers 1 for success. The file is opened as a new document afterwards, so the values
  // checked come from the file and not from objects in memory.
  ASSERT_EQ(doc->mainEngine()->SaveAs(saved.c_str(), 0, nullptr), 1);
  auto again = openFile(saved);
  auto read = pdfPage(again, 2)->getBookmark();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->memo(), std::optional<std::string>("changed"));
  EXPECT_EQ(read->date(), lm::date("2024-05-06 07:08:09.010"));
  // Entry 2 of the palette, orange, with its alpha of 1 written out.
  EXPECT_EQ(read->color(), plat::Color::rgb(1, 0.5, 0, 1));

  // Nothing set removes the record and marks the document modified.
  doc->setModify(false);
  page->setBookmark(nullptr);
  EXPECT_TRUE(doc->modify());
  EXPECT_FALSE(page->hasBookmark());
  EXPECT_FALSE(page->getBookmark());
  // Removing what is already gone is answered with false.
  EXPECT_FALSE(page->removeBookmark());

  // A bookmark made for a page without a number is stored for that page.
  auto fresh = std::make_shared<LMBookmark>();
  pdfPage(doc, 3)->setBookmark(fresh);
  EXPECT_EQ(fresh->pageNo(), 3);
  // The record must not have landed on page 1; -1 means that no record was found for that page.
  EXPECT_EQ(doc->mainEngine()->Bookmark_FindByPageNo(1), -1);
  EXPECT_TRUE(pdfPage(doc, 3)->hasBookmark());
}

TEST_F(DocNavTest, BookmarkColours) {
  // The order is part of the check, since paletteColor is asked by index and other tests rely on
  // entry 2 being orange.
  const plat::Color expected[] = {plat::Color::rgb(1, 0, 0),     plat::Color::rgb(0, 1, 0), plat::Color::rgb(1, 0.5, 0),
                                  plat::Color::gray(0.5),        plat::Color::rgb(1, 1, 0), plat::Color::rgb(0, 0, 1),
                                  plat::Color::rgb(0.5, 0, 0.5), plat::Color::gray(1)};
  for (int i = 0; i < LMBookmark::paletteSize; ++i) EXPECT_EQ(LMBookmark::paletteColor(i), expected[i]) << i;
  // New bookmarks are dated now and take their colour from the eight.
  for (int i = 0; i < 20; ++i) {
    LMBookmark b;
    EXPECT_TRUE(b.date());
    // Which of the eight a new bookmark takes is not fixed, so the test makes twenty and only asks
    // that each colour is among them.
    EXPECT_NE(std::find(std::begin(expected), std::end(expected), b.color()), std::end(expected));
  }
  LMBookmark blue;
  blue.setColor(plat::Color::rgb(0, 0, 1));
  EXPECT_EQ(blue.redColor(), 0);
  EXPECT_EQ(blue.blueColor(), 1);
}

//------------------------------------------------------------------------
// attachments
//------------------------------------------------------------------------

// A document with one attachment "a.txt" of the given stream entries and
// bytes, described "first".
std::string attachmentDocument(const std::string &streamEntries, const std::string &bytes) {
  std::map<int, std::string> o;
  // The chain an attachment is reached by: the name tree here gives the key a.txt, object 21
  // describes the file, and object 22 holds its type, parameters and bytes.
  o[20] = "<< /EmbeddedFiles << /Names [(a.txt) 21 0 R] >> >>";
  o[21] = "<< /Type /Filespec /F (a.txt) /UF (a.txt) /Desc (first) /EF << /F 22 0 R >> >>";
  o[22] = zztest::PdfBuilder::streamBody("/Type /EmbeddedFile " + streamEntries, bytes);
  return zztest::PdfBuilder::documentWith(1, "/Names 20 0 R", o);
}

std::shared_ptr<LMDocumentMakeParam> named(const std::string &name, const std::string &path = "") {
  auto r = std::make_shared<LMDocumentMakeParam>();
  r->setName(name);
  // The path is set only when one is given, so that a request without a path differs from one with
  // an empty path.
  if (!path.empty()) r->setPath(path);
  return r;
}

TEST_F(DocNavTest, AttachmentsListed) {
  // In a PDF name #2F stands for a slash, so the type reads back as text/plain. The second date is
  // no date and must come back as nothing instead of as some default time.
  auto doc = open(attachmentDocument(
      "/Subtype /text#2Fplain /Params << /Size 5 /CreationDate (D:20200102030405+09'00') /ModDate (nonsense) >>",
      "hello"));
  EXPECT_EQ(doc->attachmentsCount(), 1);
  auto all = doc->allAttachments();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  const auto &a = *(*all)[0];
  EXPECT_EQ(a.index(), 0);
  EXPECT_EQ(a.name(), std::optional<std::string>("a.txt"));
  EXPECT_EQ(a.desc(), std::optional<std::string>("first"));
  EXPECT_EQ(a.mimeType(), std::optional<std::string>("text/plain"));
  EXPECT_EQ(a.fileSize(), 5);
  // 2020-01-02 03:04:05 at UTC+9 is 2020-01-01 18:04:05 UTC.
  ASSERT_TRUE(a.creationDate());
  EXPECT_EQ(a.creationDate()->sinceEpoch, 1577901845);
  EXPECT_FALSE(a.modificationDate());
  // By index only when it exists; by name.
  auto at = [](int i) {
    // A request that carries an index and no name, so the lookup can use nothing else.
    auto r = std::make_shared<LMDocumentMakeParam>();
    r->setIndex(i);
    return r;
  };
  EXPECT_EQ(doc->hasAttachments(at(0)), true);
  EXPECT_EQ(doc->hasAttachments(at(1)), false);
  EXPECT_EQ(doc->hasAttachments(at(5)), false);
  EXPECT_EQ(doc->hasAttachments(named("a.txt")), true);
  EXPECT_EQ(doc->hasAttachments(named("b.txt")), false);
  // A key that is not the file's own name still finds the attachment.
  std::string renamed = attachmentDocument("/Subtype /text#2Fplain", "hello");
  // The key is replaced by one of the same length, 8 characters with the bracket, so that nothing
  // after it moves and the file's offsets stay right.
  renamed.replace(renamed.find("[(a.txt)"), 8, "[(k.txt)");
  auto keyed = open(renamed);
  EXPECT_EQ(keyed->hasAttachments(named("k.txt")), true);
  auto byKey = named("k.txt");
  // A text type on a small attachment brings the bytes into the request itself, so no path is
  // needed.
  byKey->setMimeType("text/plain");
  ASSERT_EQ(keyed->getAttachments(byKey), true);
  EXPECT_EQ(*byKey->data(), "hello");
  auto none = open(zztest::PdfBuilder::simpleDocument(1));
  EXPECT_EQ(none->hasAttachments(at(5)), false);
  EXPECT_EQ(none->attachmentsCount(), 0);
  // A document without attachments gives an empty list, not a missing one.
  EXPECT_TRUE(none->allAttachments()->empty());
}

TEST_F(DocNavTest, AttachmentsExtracted) {
  // The type in the request and the size decide where the bytes go. Text of up to 1048576 bytes is
  // returned in memory and one byte more goes to the file. Audio, video and a request without a
  // type go to the file even at 10 bytes.
  struct Case {
    const char *name;
    std::size_t size;
    std::optional<std::string> mime;
    bool inMemory;
  } cases[] = {
      {"1 MiB of text", 1048576, "text/plain", true}, {"one byte more", 1048577, "text/plain", false},
      {"short audio", 10, "audio/mpeg", false},       {"short video", 10, "video/mp4", false},
      {"no type given", 10, std::nullopt, false},
  };
  for (const Case &c : cases) {
    std::string bytes(c.size, 'x');
    // Changes a letter every 997 bytes, so a block that is lost, repeated or out of place shows:
    // byte 0 is 'a' and byte 997 is 'j', as 997 % 26 is 9.
    for (std::size_t i = 0; i < bytes.size(); i += 997) bytes[i] = static_cast<char>('a' + i % 26);
    auto doc = open(attachmentDocument("", bytes));
    // open has just raised count, so each case writes to a path of its own and finds no file from
    // an earlier case there.
    const std::string out = temp.path(std::string("out-") + std::to_string(count));
    auto r = named("a.txt", out);
    r->setMimeType(c.mime);
    ASSERT_EQ(doc->getAttachments(r), true) << c.name;
    if (c.inMemory) {
      ASSERT_TRUE(r->data()) << c.name;
      // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of text.
      EXPECT_TRUE(*r->data() == bytes) << c.name;
      EXPECT_FALSE(plat::FileManager::exists(out)) << c.name;
    } else {
      EXPECT_FALSE(r->data()) << c.name;
      EXPECT_TRUE(zztest::fileBytes(out) == bytes) << c.name;
    }
  }
}

TEST_F(DocNavTest, ExtractionOverAnExistingFile) {
  auto doc = open(attachmentDocument("/Subtype /audio#2Fmpeg", "0123456789"));
  auto extract = [&](const std::string &path) {
    auto r = named("a.txt", path);
    // An audio type sends even these 10 bytes to the file, which is what the test is about.
    r->setMimeType("audio/mpeg");
    return doc->getAttachments(r);
  };
  // A regular file of the attachment's size is taken as done.
  const std::string same = temp.write("same", "abcdefghij");
  EXPECT_EQ(extract(same), true);
  // The old bytes are still there, which shows that only the size was compared: both are 10 bytes
  // long.
  EXPECT_EQ(zztest::fileBytes(same), "abcdefghij");
  // A file of another size is replaced whole.
  const std::string other = temp.write("other", "stale bytes of an older file");
  EXPECT_EQ(extract(other), true);
  EXPECT_EQ(zztest::fileBytes(other), "0123456789");
  // A folder is not overwritten; nothing is left beside it.
  const std::string folder = temp.path("folder");
  ASSERT_TRUE(plat::FileManager::createDirectory(folder, true));
  EXPECT_EQ(extract(folder), false);
  EXPECT_TRUE(plat::FileManager::isDirectory(folder));
  // An unknown name, or a folder that does not exist.
  EXPECT_EQ(doc->getAttachments(named("none", temp.path("x"))), false);
  EXPECT_EQ(extract(temp.path("no/such/folder/file")), false);
}

TEST_F(DocNavTest, AttachmentsAddedAndReplaced) {
  std::string path;
  auto doc = open(attachmentDocument("", "hello"), &path);
  // From bytes, a new name.
  auto add = named("b.bin");
  // The length is given explicitly, so the string is built from a count and not by looking for a
  // terminating zero.
  add->setData(std::make_shared<const std::string>("\x01\x02\x03", 3));
  add->setMimeType("application/octet-stream");
  add->setDesc("second");
  add->setCreationDate(plat::Date{1577901845});
  EXPECT_EQ(doc->addAttachments(add), true);
  EXPECT_EQ(doc->attachmentsCount(), 2);
  // An existing name: replaced, the count unchanged.
  const std::string file = temp.write("replacement.txt", "new contents");
  auto replace = named("a.txt", file);
  EXPECT_EQ(doc->addAttachments(replace), true);
  EXPECT_EQ(doc->attachmentsCount(), 2);
  auto get = named("a.txt");
  // Asks for the bytes in memory, as the request names no path.
  get->setMimeType("text/plain");
  ASSERT_EQ(doc->getAttachments(get), true);
  EXPECT_EQ(*get->data(), "new contents");
  // Neither a file nor bytes: refused, and the old one is kept.
  EXPECT_EQ(doc->addAttachments(named("a.txt", temp.path("missing"))), false);
  EXPECT_EQ(doc->attachmentsCount(), 2);
  auto still = named("a.txt");
  still->setMimeType("text/plain");
  ASSERT_EQ(doc->getAttachments(still), true);
  EXPECT_EQ(*still->data(), "new contents");
  // No name: refused.
  auto nameless = std::make_shared<LMDocumentMakeParam>();
  // The bytes are usable, so the missing name is the only reason for the refusal.
  nameless->setData(add->data());
  EXPECT_EQ(doc->addAttachments(nameless), false);

  // Saved and read again.
  const std::string saved = temp.path("saved.pdf");
  ASSERT_EQ(doc->mainEngine()->SaveAs(saved.c_str(), 0, nullptr), 1);
  auto again = openFile(saved);
  auto all = again->allAttachments();
  ASSERT_EQ(all->size(), 2u);
  auto b = named("b.bin");
  // The attachment is stored as application/octet-stream. The type set here only steers this
  // request to memory and does not have to match the stored one.
  b->setMimeType("text/plain");
  ASSERT_EQ(again->getAttachments(b), true);
  EXPECT_EQ(*b->data(), std::string("\x01\x02\x03", 3));
  // Looked up by name, so the test does not depend on the order of the saved list.
  for (const auto &e : *all)
    if (e->name() == std::optional<std::string>("b.bin")) {
      EXPECT_EQ(e->desc(), std::optional<std::string>("second"));
      EXPECT_EQ(e->mimeType(), std::optional<std::string>("application/octet-stream"));
      EXPECT_EQ(e->creationDate()->sinceEpoch, 1577901845);
    }
}

TEST_F(DocNavTest, AttachmentsUpdatedAndRemoved) {
  auto doc = open(attachmentDocument("/Params << /CreationDate (D:20200102030405+09'00') >>", "hello"));
  // The name sorts before a.txt, so adding it moves a.txt from index 0 to index 1, the index used
  // in the lines below.
  auto add = named("0-first.txt");
  add->setData(std::make_shared<const std::string>("zero"));
  ASSERT_EQ(doc->addAttachments(add), true);
  // The object number of the bytes is kept to show later that an update of the description alone
  // does not store them again.
  const int dataObject = doc->mainEngine()->Attachment_GetDataRefNum(1);
  auto update = named("a.txt");
  // Neither a path nor bytes are given: for an update that means keeping the old contents, where
  // addAttachments would refuse.
  update->setDesc("described again");
  ASSERT_EQ(doc->updateAttachments(update), true);
  // The update fills the request in with the attachment's index and with the values it kept, such
  // as the creation date.
  EXPECT_EQ(update->index(), 1);
  EXPECT_EQ(update->desc(), std::optional<std::string>("described again"));
  ASSERT_TRUE(update->creationDate());
  EXPECT_EQ(update->creationDate()->sinceEpoch, 1577901845);
  // Same bytes, same object.
  EXPECT_EQ(doc->mainEngine()->Attachment_GetDataRefNum(1), dataObject);
  auto get = named("a.txt");
  get->setMimeType("text/plain");
  ASSERT_EQ(doc->getAttachments(get), true);
  EXPECT_EQ(*get->data(), "hello");
  EXPECT_EQ(doc->attachmentsCount(), 2);
  EXPECT_EQ(doc->updateAttachments(named("none")), false);

  auto byIndex = std::make_shared<LMDocumentMakeParam>();
  // Index 0 is 0-first.txt. That its name is not found afterwards shows that the right one of the
  // two was removed.
  byIndex->setIndex(0);
  EXPECT_EQ(doc->removeAttachments(byIndex), true);
  EXPECT_EQ(doc->attachmentsCount(), 1);
  EXPECT_EQ(doc->removeAttachments(named("0-first.txt")), false);
  EXPECT_EQ(doc->removeAttachments(named("a.txt")), true);
  EXPECT_EQ(doc->attachmentsCount(), 0);
}

TEST_F(DocNavTest, DamagedAttachments) {
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"missing stream",
       [] {
         std::map<int, std::string> o;
         o[20] = "<< /EmbeddedFiles << /Names [(a.txt) 21 0 R] >> >>";
         // Object 99 does not exist, so the entry has a name but no bytes behind it.
         o[21] = "<< /Type /Filespec /F (a.txt) /EF << /F 99 0 R >> >>";
         return zztest::PdfBuilder::documentWith(1, "/Names 20 0 R", o);
       }()},
      {"a number where the file entry belongs",
       [] {
         std::map<int, std::string> o;
         o[20] = "<< /EmbeddedFiles << /Names [(a.txt) 7] >> >>";
         return zztest::PdfBuilder::documentWith(1, "/Names 20 0 R", o);
       }()},
      {"huge declared size", attachmentDocument("/Params << /Size 2147483647 >>", "tiny")},
      {"wrong length",
       [] {
         std::map<int, std::string> o;
         o[20] = "<< /EmbeddedFiles << /Names [(a.txt) 21 0 R] >> >>";
         o[21] = "<< /Type /Filespec /F (a.txt) /EF << /F 22 0 R >> >>";
         // The stated length runs far beyond the five bytes there are, and past the end of the
         // file.
         o[22] = "<< /Type /EmbeddedFile /Length 999999 >>\nstream\nshort\nendstream";
         return zztest::PdfBuilder::documentWith(1, "/Names 20 0 R", o);
       }()},
      {"a name tree in a loop",
       [] {
         std::map<int, std::string> o;
         o[20] = "<< /EmbeddedFiles 21 0 R >>";
         // The node is its own kid, so a walk that does not notice the repeat would never end.
         o[21] = "<< /Kids [21 0 R] >>";
         return zztest::PdfBuilder::documentWith(1, "/Names 20 0 R", o);
       }()},
  };
  for (const Case &c : cases) {
    auto doc = open(c.bytes);
    // A missing count becomes -1 and fails the check below, so a damaged document must still
    // answer with a number. Whether the damaged entry is counted is left open.
    const int n = doc->attachmentsCount().value_or(-1);
    EXPECT_GE(n, 0) << c.name;
    EXPECT_LE(n, 1) << c.name;
    for (const auto &e : doc->allAttachments().value_or(std::vector<std::shared_ptr<LMDocumentMakeParam>>{})) {
      auto get = named(e->name().value_or(""), temp.path("damaged"));
      get->setMimeType("text/plain");
      const bool got = doc->getAttachments(get).value_or(false);
      // Extraction may succeed or fail here. What is fixed is that bytes returned in memory stay
      // within the 1 MiB limit, whatever size the file declares.
      if (got && get->data()) EXPECT_LE(get->data()->size(), 1048576u) << c.name;
    }
  }
}

// The corpus' attachment, listed and extracted byte for byte as the
// engine's own tool writes it.
TEST_F(DocNavTest, CorpusAttachmentMatchesTheEngineTool) {
  const std::string dir = zztest::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  const std::string file = dir + "/025-attachment/with-attachment.pdf";
  auto doc = openFile(file);
  auto all = doc->allAttachments();
  ASSERT_TRUE(all);
  ASSERT_GE(all->size(), 1u);
  for (const auto &e : *all) {
    // The index in both names keeps the results of several attachments apart.
    const std::string ours = temp.path("ours-" + std::to_string(e->index()));
    const std::string theirs = temp.path("theirs-" + std::to_string(e->index()));
    auto get = named(*e->name(), ours);
    get->setMimeType("video/none"); // always into the file
    ASSERT_EQ(doc->getAttachments(get), true);
    std::string listing;
    ASSERT_EQ(zztest::runProgram(ZZPDF_PATH, {"attach", file, "get", *e->name(), theirs}, &listing), 0) << listing;
    EXPECT_TRUE(zztest::fileBytes(ours) == zztest::fileBytes(theirs)) << *e->name();
    // Two files that are both empty would also compare equal, so the extracted one must hold
    // something.
    EXPECT_FALSE(zztest::fileBytes(ours).empty());
  }
}

} // namespace docnav_test
