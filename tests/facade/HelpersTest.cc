// The player's helpers over link, annotation and article calls: a link's
// embedded file saved to disk (and refused while another page's links are
// locked), a link's destination page, annotation and thread texts as UTF-8
// with a counted NUL, and a text markup added between two carets.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "facade/DiDAZZezevoHelpers.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;

std::string take(GString *s) {
  if (!s) return "(null)";
  std::string out(s->getCString(), (size_t)s->getLength());
  delete s;
  return out;
}

std::string fileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "(none)";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Page 1: link 0 plays an embedded clip "abcd", link 1 goes to page 2,
// link 2 runs a script. Page 2: link 0 goes to page 1. Annotations on page
// 1 after its links: a note with every text, one with none. Thread 0 with
// a UTF-16 title; "Hello World" in Helvetica on page 1.
std::string helpersDoc() {
  std::map<int, std::string> o;
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 100 0 R "
         "/Resources << /Font << /F1 40 0 R >> >> /Annots [20 0 R 21 0 R 22 0 R 23 0 R 24 0 R] /B [50 0 R] >>";
  o[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [25 0 R] >>";
  o[100] = zztest::PdfBuilder::streamBody("", "BT /F1 24 Tf 100 700 Td (Hello World) Tj ET");
  o[40] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  o[20] = "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /Rendition /OP 0 /AN 26 0 R /R 60 0 R >> >>";
  o[21] = "<< /Type /Annot /Subtype /Link /Rect [0 20 10 30] /Dest [4 0 R /Fit] >>";
  o[22] = "<< /Type /Annot /Subtype /Link /Rect [0 40 10 50] /A << /S /JavaScript /JS (x) >> >>";
  o[23] = "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (a<b & c) "
          "/T <FEFF00C4006E006E0061> /Subj (caf\\351) >>";
  o[24] = "<< /Type /Annot /Subtype /Square /Rect [200 100 220 120] >>";
  o[25] = "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /Fit] >>";
  o[26] = "<< /Type /Annot /Subtype /Screen /Rect [50 30 10 10] >>";
  o[60] = "<< /S /MR /N (rend) /C << /S /MCD /CT (video/mp4) /D << /Type /Filespec /F (movie.mp4) "
          "/EF << /F 65 0 R >> >> >> >>";
  o[65] = zztest::PdfBuilder::streamBody("/Type /EmbeddedFile /Params << /Size 4 >>", "abcd");
  o[41] = "[42 0 R]";
  o[42] = "<< /Type /Thread /I << /Title <FEFF0053D83DDE00> /Author () >> /F 50 0 R >>";
  o[50] = "<< /Type /Bead /T 42 0 R /N 50 0 R /V 50 0 R /P 3 0 R /R [0 0 10 10] >>";
  return zztest::PdfBuilder::documentWith(2, "/Threads 41 0 R", o);
}

TEST(Helpers, SaveStreamToFile) {
  Engine e;
  ASSERT_EQ(1, e.open(helpersDoc()));
  struct Case {
    const char *name;
    int page, link;
    int result;
    const char *file; // "(none)" when no file is made
  } cases[] = {
      {"clip", 1, 0, 1, "abcd"},     {"goto", 1, 1, 1, "(none)"},  {"past", 1, 3, 1, "(none)"},
      {"minus", 1, -1, 1, "(none)"}, {"page2", 2, 0, 1, "(none)"}, {"page0", 0, 0, -1, "(none)"},
      {"page9", 9, 0, -1, "(none)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = e.dir().path(c.name);
    std::remove(path.c_str());
    EXPECT_EQ(c.result, IOS_PDFZezevo_saveStreamToFile(path.c_str(), c.page, c.link, &*e));
    EXPECT_EQ(c.file, fileText(path));
    EXPECT_EQ(0, e->Link_GetLockedPage());
    std::remove(path.c_str());
  }
  // A file that cannot be made: nothing written, the links let go.
  EXPECT_EQ(1, IOS_PDFZezevo_saveStreamToFile(e.dir().path("no/such/dir/f").c_str(), 1, 0, &*e));
  EXPECT_EQ(0, e->Link_GetLockedPage());
  EXPECT_EQ(0, IOS_PDFZezevo_saveStreamToFile("x", 1, 0, nullptr));
}

// Another page's links locked: page 1's link 0 (the clip) and link 1 (to
// page 2) must not stand in for page 2's, and that lock is left alone. The
// caller's own page is used and stays locked.
TEST(Helpers, SaveStreamToFileWithLockedLinks) {
  Engine e;
  ASSERT_EQ(1, e.open(helpersDoc()));
  const std::string path = e.dir().path("locked");
  ASSERT_EQ(3, e->Link_LockLinksInPage(1, 0));
  EXPECT_EQ(1, e->Link_GetLockedPage());
  EXPECT_EQ(0, IOS_PDFZezevo_saveStreamToFile(path.c_str(), 2, 0, &*e));
  EXPECT_EQ("(none)", fileText(path));
  EXPECT_EQ(0, IOS_PDFZezevo_getPageNumberWithLinkIndex(2, 1, &*e));
  EXPECT_EQ(1, e->Link_GetLockedPage());
  EXPECT_EQ(3, e->Link_GetNumLinks());

  EXPECT_EQ(1, IOS_PDFZezevo_saveStreamToFile(path.c_str(), 1, 0, &*e));
  EXPECT_EQ("abcd", fileText(path));
  EXPECT_EQ(2, IOS_PDFZezevo_getPageNumberWithLinkIndex(1, 1, &*e));
  EXPECT_EQ(1, e->Link_GetLockedPage());
  EXPECT_EQ(1, e->Link_UnlockLinksInPage());
  EXPECT_EQ(0, e->Link_GetLockedPage());
}

TEST(Helpers, PageNumberWithLinkIndex) {
  Engine e;
  EXPECT_EQ(0, IOS_PDFZezevo_getPageNumberWithLinkIndex(1, 0, &*e)); // nothing open
  ASSERT_EQ(1, e.open(helpersDoc()));
  struct Case {
    int page, link, dest;
  } cases[] = {{1, 1, 2}, {2, 0, 1}, {1, 0, 0}, {1, 2, 0}, {1, 3, 0}, {1, -1, 0}, {0, 0, 0}, {3, 0, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.dest, IOS_PDFZezevo_getPageNumberWithLinkIndex(c.page, c.link, &*e)) << c.page << "," << c.link;
    EXPECT_EQ(0, e->Link_GetLockedPage());
  }
  EXPECT_EQ(0, IOS_PDFZezevo_getPageNumberWithLinkIndex(1, 1, nullptr));
}

TEST(Helpers, AnnotationTexts) {
  Engine e;
  ASSERT_EQ(1, e.open(helpersDoc()));
  ASSERT_EQ(5, e->Annot_LockAnnotsInPage(1));
  const int note = e->Annot_FindAnnot(23), square = e->Annot_FindAnnot(24);
  ASSERT_GE(note, 0);
  ASSERT_GE(square, 0);
  using Getter = GString *(*)(int, DiDAZZezevo_lib *);
  struct Case {
    const char *what;
    Getter get;
    int annot;
    std::string expected; // NUL included; "(null)" when absent
  } cases[] = {
      {"type", IOS_PDFZezevo_annot_GetType, note, std::string("Text\0", 5)},
      {"contents", IOS_PDFZezevo_annot_GetContents, note, std::string("a<b & c\0", 8)},
      {"author", IOS_PDFZezevo_annot_GetAuthor, note, std::string("\xc3\x84nna\0", 6)},
      {"subject", IOS_PDFZezevo_annot_GetSubject, note, std::string("caf\xc3\xa9\0", 6)},
      {"square type", IOS_PDFZezevo_annot_GetType, square, std::string("Square\0", 7)},
      {"no contents", IOS_PDFZezevo_annot_GetContents, square, "(null)"},
      {"no author", IOS_PDFZezevo_annot_GetAuthor, square, "(null)"},
      {"no subject", IOS_PDFZezevo_annot_GetSubject, square, "(null)"},
      {"past the end", IOS_PDFZezevo_annot_GetType, 5, "(null)"},
      {"minus", IOS_PDFZezevo_annot_GetContents, -1, "(null)"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.expected, take(c.get(c.annot, &*e))) << c.what;
  EXPECT_EQ("(null)", take(IOS_PDFZezevo_annot_GetAuthor(note, nullptr)));
  e->Annot_UnlockAnnotsInPage();
}

TEST(Helpers, ArticleInfo) {
  Engine e;
  EXPECT_EQ("(null)", take(IOS_PDFZezevo_getArticleInfo(0, "Title", &*e))); // nothing open
  ASSERT_EQ(1, e.open(helpersDoc()));
  struct Case {
    int thread;
    const char *key;
    std::string expected;
  } cases[] = {
      // A surrogate pair is one character.
      {0, "Title", std::string("S\xf0\x9f\x98\x80\0", 6)},
      {0, "Author", std::string("\0", 1)},
      {0, "Subject", "(null)"},
      {0, nullptr, "(null)"},
      {1, "Title", "(null)"},
      {-1, "Title", "(null)"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.expected, take(IOS_PDFZezevo_getArticleInfo(c.thread, c.key, &*e)))
        << c.thread << " " << (c.key ? c.key : "(null)");
  }
}

// The carets pass through in order and the markup lands on the locked
// page: "World" runs from x 161.3, 62.7 wide.
TEST(Helpers, AddTextMarkup) {
  Engine e;
  ASSERT_EQ(1, e.open(helpersDoc()));
  ASSERT_GE(e->Annot_LockAnnotsInPage(1), 0);
  const int num =
      IOS_PDFZezevo_annot_AddTextMarkup("Highlight", 1, 0, 1, 5, 255, 255, 0, 0.5, L"note", L"subj", 1, &*e);
  ASSERT_GT(num, 0);
  const int i = e->Annot_FindAnnot(num);
  ASSERT_GE(i, 0);
  EXPECT_STREQ("Highlight", e->Annot_GetType(i));
  EXPECT_EQ(std::string("note\0", 5), take(IOS_PDFZezevo_annot_GetContents(i, &*e)));
  EXPECT_EQ(std::string("subj\0", 5), take(IOS_PDFZezevo_annot_GetSubject(i, &*e)));
  double x1, y1, x2, y2;
  ASSERT_EQ(1, e->Annot_GetRect(i, &x1, &y1, &x2, &y2, 0));
  // The box holds the word with a margin on both sides.
  EXPECT_NEAR(161.3 + 62.7 / 2, (x1 + x2) / 2, 1.0);
  EXPECT_LT(x1, 161.3);
  EXPECT_GT(x2, 224.0);
  EXPECT_LT(x2 - x1, 62.7 + 15);
  e->Annot_UnlockAnnotsInPage();
  EXPECT_EQ(0, IOS_PDFZezevo_annot_AddTextMarkup("Highlight", 1, 0, 1, 5, 0, 0, 0, 1, nullptr, nullptr, 0, nullptr));
}

} // namespace
