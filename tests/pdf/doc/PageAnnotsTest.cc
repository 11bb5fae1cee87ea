// A page's annotations: the list it keeps, the subtype queries, renumbering,
// and which annotations each drawing pass draws (whole page in one pass or
// in two layers, one annotation alone, what lies under it).
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>

#include "AnnotDoc.h"
#include "EngineParams.h"
#include "ErrorCapture.h"
#include "PdfBuilder.h"
#include "RecordingOutputDev.h"
#include "pdf/annot/Annots.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "util/GHash.h"

using zztest::AnnotDoc;
using zztest::PdfBuilder;
using zztest::RecordingOutputDev;

namespace {

// An appearance that strokes with line width w: the width names it in a
// recording.
std::string marked(int w) {
  return PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10]",
                                std::to_string(w) + " w 0 0 m 10 10 l S");
}

std::string annot(const char *subtype, int w, const std::string &more = "") {
  return std::string("<< /Subtype /") + subtype + " /Rect [10 10 30 30] /AP << /N " + std::to_string(100 + w) +
         " 0 R >> " + more + " >>";
}

// A page with a link (its border 7 wide), a screen (12), a square (11), a
// hidden square (13), a square shown only in print (14, NoView and Print),
// a popup (15), a square shown on screen but not in print (16) and a
// square in hidden optional content (17).
struct MarkedPage {
  MarkedPage() : d("[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R]", objects(), options()) {}

  static std::map<int, std::string> objects() {
    std::map<int, std::string> o = {
        {10, "<< /Subtype /Link /Rect [0 0 40 40] /Border [0 0 7] /C [1 0 0] /Dest [3 0 R /Fit] >>"},
        {11, annot("Square", 11, "/F 4")},
        {12, annot("Screen", 12, "/F 4")},
        {13, annot("Square", 13, "/F 6")},
        {14, annot("Square", 14, "/F 36")},
        {15, annot("Popup", 15, "/F 4")},
        {16, annot("Square", 16)},
        {17, annot("Square", 17, "/F 4 /OC 30 0 R")},
        {30, "<< /Type /OCG /Name (hidden) >>"},
    };
    for (int w = 11; w <= 17; ++w) o[100 + w] = marked(w);
    return o;
  }
  static AnnotDoc::Options options() {
    AnnotDoc::Options opts;
    opts.catalogEntries = "/OCProperties << /OCGs [30 0 R] /D << /OFF [30 0 R] >> >>";
    opts.contents = "3 w 0 0 m 1 1 l S";
    return opts;
  }

  // The marks drawn (the content is 3) by a page display.
  std::set<int> display(int drawContents, int annotMode, int printing = 0, int opListMode = -1) {
    RecordingOutputDev dev;
    d.page()->display(&dev, 72, 72, 0, 0, 1, printing, drawContents, annotMode, opListMode, nullptr, nullptr);
    return marks(dev);
  }

  static std::set<int> marks(const RecordingOutputDev &dev) {
    std::set<int> out;
    for (const std::string &l : dev.only({"updateLineWidth"})) {
      int w = std::stoi(l.substr(l.find(' ') + 1));
      if (w > 1) out.insert(w);
    }
    return out;
  }

  AnnotDoc d;
};

} // namespace

TEST(PageAnnots, KeptList) {
  AnnotDoc d("[10 0 R 11 0 R]",
             {{10, "<< /Subtype /Square /Rect [0 0 1 1] >>"}, {11, "<< /Subtype /Circle /Rect [0 0 1 1] >>"}});
  Page *page = d.page();
  EXPECT_EQ(page->getAnnotList(nullptr, 0, 0), nullptr);
  EXPECT_EQ(page->removeAnnotList(), 0);
  Annots *list = page->getAnnotList(nullptr, 0, 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->getNumAnnots(), 2);
  EXPECT_EQ(page->getAnnotList(nullptr, 0, 1), list);
  EXPECT_EQ(page->getAnnotList(nullptr, 0, 0), list);
  // Renumbering reaches the kept annotations.
  page->setNum(1);
  EXPECT_EQ(list->getAnnot(0)->pageNum, 1);
  page->setNum(4);
  EXPECT_EQ(list->getAnnot(1)->pageNum, 4);
  page->setNum(1);
  EXPECT_EQ(page->removeAnnotList(), 1);
  EXPECT_EQ(page->getAnnotList(nullptr, 0, 0), nullptr);
  // Reloading without creating leaves none.
  page->getAnnotList(nullptr, 0, 1);
  EXPECT_EQ(page->getAnnotList(nullptr, 1, 0), nullptr);

  // A list that has held a widget stays.
  AnnotDoc w("[10 0 R]", {{10, "<< /Subtype /Widget /Rect [0 0 1 1] >>"}});
  Annots *widgets = w.page()->getAnnotList(nullptr, 0, 1);
  widgets->delAnnot(0);
  EXPECT_EQ(w.page()->removeAnnotList(), 0);
  EXPECT_EQ(w.page()->getAnnotList(nullptr, 0, 0), widgets);
}

TEST(PageAnnots, SubtypeQueries) {
  AnnotDoc d("[10 0 R 5 11 0 R << /Rect [0 0 1 1] >> 12 0 R]",
             {{10, "<< /Subtype /Square /Rect [0 0 1 1] >>"},
              {11, "<< /Subtype /Link /Rect [0 0 1 1] >>"},
              {12, "<< /Subtype /Ink >>"}}); // no /Rect: not in a kept list
  GHash link(true), squareAndLink(true), ink(true), all(true);
  link.add(new GString("Link"), 3);
  squareAndLink.add(new GString("Square"), 1);
  squareAndLink.add(new GString("Link"), 2);
  ink.add(new GString("Ink"), 9);
  all.add(new GString("Square"), 1);
  all.add(new GString("Link"), 1);
  Page *page = d.page();
  for (int kept = 0; kept < 2; ++kept) {
    if (kept) page->getAnnotList(nullptr, 0, 1);
    EXPECT_EQ(page->hasAnnotsWithType(&link), 3) << kept;
    EXPECT_EQ(page->hasAnnotsWithType(&squareAndLink), 1) << kept;
    EXPECT_EQ(page->hasAnnotsWithType(&ink), kept ? 0 : 9) << kept;
    EXPECT_EQ(page->hasAnnotsWithTypeExcept(&squareAndLink), kept ? 0 : 1) << kept;
    EXPECT_EQ(page->hasAnnotsWithTypeExcept(&all), kept ? 0 : 1) << kept;
    EXPECT_EQ(page->hasAnnotsWithTypeExcept(&link), 1) << kept;
  }
}

TEST(PageAnnots, PassesByModeContentAndPrinting) {
  struct Case {
    int drawContents, annotMode, printing;
    std::set<int> marks;
  } cases[] = {
      {1, -1, 0, {3}},
      {0, -1, 0, {}},
      // The link layer goes with the content.
      {1, 0, 0, {3, 7, 12}},
      {0, 0, 0, {}},
      {0, 1, 0, {11, 16}},
      {1, 1, 0, {3, 7, 11, 12, 16}},
      {1, 2, 0, {3, 7, 11, 12, 16}},
      // Printing follows /F Print instead of NoView.
      {1, 1, 1, {3, 11, 12, 14}},
  };
  zztest::ErrorCapture ec;
  for (int kept = 0; kept < 2; ++kept) {
    MarkedPage p;
    if (kept) p.d.page()->getAnnotList(nullptr, 0, 1);
    for (const Case &c : cases) {
      EXPECT_EQ(p.display(c.drawContents, c.annotMode, c.printing), c.marks)
          << kept << ": content " << c.drawContents << " mode " << c.annotMode << " printing " << c.printing;
    }
  }
}

TEST(PageAnnots, EditedAnnotationsAndTheGlobalSwitch) {
  MarkedPage p;
  Annots *list = p.d.page()->getAnnotList(nullptr, 0, 1);
  list->getAnnot(1)->flags |= annotFlagEditable; // the square
  list->getAnnot(2)->flags |= annotFlagEditable; // the screen leaves the link layer
  EXPECT_EQ(p.display(1, 1), (std::set<int>{3, 7, 16}));
  EXPECT_EQ(p.display(1, 2), (std::set<int>{3, 7, 11, 12, 16}));
  EXPECT_EQ(p.display(1, 0), (std::set<int>{3, 7}));
  list->getAnnot(6)->flags |= annotFlagNoDisplay;
  EXPECT_EQ(p.display(0, 2), (std::set<int>{11, 12}));

  zztest::EngineParams params("drawAnnotations no\n");
  EXPECT_EQ(p.display(1, 1), (std::set<int>{3}));
}

TEST(PageAnnots, TheDisplayListDrawsTheSame) {
  MarkedPage direct, listed;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(listed.display(1, 1, 0, 1), direct.display(1, 1, 0, -1)) << round;
  }
}

TEST(PageAnnots, OneAnnotationAlone) {
  MarkedPage p;
  struct Case {
    int annot;
    const char *apEntry;
    int includeHidden;
    std::set<int> marks;
  } cases[] = {
      {11, nullptr, 0, {11}}, {13, nullptr, 0, {}}, {13, nullptr, 1, {13}},
      {16, nullptr, 0, {16}}, {15, nullptr, 1, {}}, // a popup never draws
      {10, nullptr, 0, {7}},  {99, nullptr, 0, {}},
  };
  for (const Case &c : cases) {
    RecordingOutputDev dev;
    p.d.page()->displayAnnot(&dev, 72, 72, c.annot, 0, nullptr, nullptr, c.apEntry, c.includeHidden);
    EXPECT_EQ(MarkedPage::marks(dev), c.marks) << c.annot;
  }
  // The list is kept after the first, even when the number is missing.
  EXPECT_NE(p.d.page()->getAnnotList(nullptr, 0, 0), nullptr);

  // What lies under the square: the content and every other annotation
  // that shows.
  RecordingOutputDev under;
  p.d.page()->displayAnnotBackground(&under, 72, 72, 11, 0, nullptr, nullptr);
  EXPECT_EQ(MarkedPage::marks(under), (std::set<int>{3, 7, 12, 16}));
  // Once after the content, once after the annotations, once at the end.
  EXPECT_EQ(under.count("dump"), 3);
  RecordingOutputDev nothing;
  p.d.page()->displayAnnotBackground(&nothing, 72, 72, 99, 0, nullptr, nullptr);
  EXPECT_EQ(nothing.lines().size(), 0u);
}

TEST(PageAnnots, AnotherAppearanceEntry) {
  AnnotDoc d("[10 0 R]", {{10, "<< /Subtype /Square /Rect [0 0 10 10] /AP << /N 20 0 R /D 21 0 R /R 5 >> >>"},
                          {20, marked(20)},
                          {21, marked(21)}});
  auto draw = [&](const char *entry) {
    RecordingOutputDev dev;
    d.page()->displayAnnot(&dev, 72, 72, 10, 0, nullptr, nullptr, entry, 0);
    return MarkedPage::marks(dev);
  };
  // The normal appearance's list must not stand in for another entry's,
  // whichever is drawn first.
  EXPECT_EQ(draw(nullptr), (std::set<int>{20}));
  EXPECT_EQ(draw("D"), (std::set<int>{21}));
  EXPECT_EQ(draw(nullptr), (std::set<int>{20}));
  EXPECT_EQ(draw("R"), (std::set<int>{}));
  EXPECT_EQ(draw("X"), (std::set<int>{}));
  // A new appearance is drawn at once: nothing recorded for the old one
  // stands in for it.
  Object other;
  other.initRef(21, 0);
  d.page()->getAnnotList(nullptr, 0, 0)->getAnnot(0)->setAppearance(&other, 2);
  EXPECT_EQ(draw(nullptr), (std::set<int>{21}));
}

TEST(PageAnnots, BadAppearancesDrawNothingOrEndTheirLoop) {
  zztest::ErrorCapture ec;
  AnnotDoc d("[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R]",
             {{10, annot("Square", 20)},
              {11, "<< /Subtype /Square /Rect [0 0 9 9] /AP << /N [1 2] >> >>"},
              {12, "<< /Subtype /Square /Rect [0 0 9 9] /AP << /N /Name >> >>"},
              {13, "<< /Subtype /Square /Rect [0 0 9 9] /AP << /N 14 0 R >> >>"},
              {14, "<< /Subtype /Square /Rect [0 0 9 9] /AP << /N 99 0 R >> >>"},
              {15, "<< /Subtype /Square /Rect [0 0 9 9] /AP 5 >>"},
              // The appearance names itself as an XObject and draws it.
              {120, PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                           "/Resources << /XObject << /Me 120 0 R >> >>",
                                           "20 w 0 0 m 10 10 l S /Me Do")}});
  for (int kept = 0; kept < 2; ++kept) {
    if (kept) d.page()->getAnnotList(nullptr, 0, 1);
    RecordingOutputDev dev;
    d.page()->display(&dev, 72, 72, 0, 0, 1, 0, 1, 1, 1, nullptr, nullptr);
    EXPECT_EQ(MarkedPage::marks(dev), (std::set<int>{20})) << kept;
    EXPECT_LE(dev.count("stroke"), 2) << kept;
  }
}

// The document lock is taken while lists are read and forms parsed, and
// given back before anything is drawn: with a lock of its own installed
// (not recursive), no drawing waits for itself.
TEST(PageAnnots, DrawingWithTheDocumentLockInstalled) {
  MarkedPage p;
  std::mutex m;
  p.d.xref()->setDocMutex(&m);
  EXPECT_EQ(p.display(1, 1, 0, 1), (std::set<int>{3, 7, 11, 12, 16}));
  RecordingOutputDev alone, under;
  p.d.page()->displayAnnot(&alone, 72, 72, 11, 0, nullptr, nullptr, "N", 0);
  p.d.page()->displayAnnotBackground(&under, 72, 72, 11, 0, nullptr, nullptr);
  EXPECT_EQ(MarkedPage::marks(alone), (std::set<int>{11}));
  EXPECT_EQ(p.display(1, 1, 0, 1), (std::set<int>{3, 7, 11, 12, 16}));
  EXPECT_TRUE(m.try_lock());
  m.unlock();
  p.d.xref()->setDocMutex(nullptr);
}

TEST(PageAnnots, TheDocumentForwardsPageDrawing) {
  MarkedPage p;
  PDFDoc *doc = p.d.doc();
  RecordingOutputDev whole, none, slice, missing;
  doc->displayPages(&whole, 1, 1, 72, 72, 0, 0, 1, 0, 1, 1, 1, nullptr, nullptr);
  EXPECT_EQ(MarkedPage::marks(whole), (std::set<int>{3, 7, 11, 12, 16}));
  doc->displayPages(&none, 2, 1, 72, 72, 0, 0, 1, 0, 1, 1, 1, nullptr, nullptr);
  EXPECT_TRUE(none.lines().empty());
  doc->displayPage(&missing, 5, 72, 72, 0, 0, 1, 0, 1, 1, 1, nullptr, nullptr);
  EXPECT_TRUE(missing.lines().empty());
  // A slice: its arguments reach the page in their own order.
  doc->displayPageSlice(&slice, 1, 72, 72, 0, 0, 1, 0, 0, 0, 50, 50, 1, -1, -1, nullptr, nullptr);
  EXPECT_EQ(slice.lines()[1], "startPage 1 50 50");
  EXPECT_EQ(MarkedPage::marks(slice), (std::set<int>{3}));
}
