// The engine object's locked link page and its action readers: locking
// rules, addresses found in the text and the overlap rule, handles of link
// actions going with the page, every reader's answers for each kind, media
// streams under the fixed handles, next actions and set-layer-state actions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "TextFixtures.h"
#include "pdf/action/LinkAction.h"
#include "pdf/action/Rendition.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

using facadetest::Engine;

namespace {

// Courier is fixed pitch, 600 units of 1000 per glyph, so each character at size 10 is exactly 6
// points wide. The address tests compare x values for equality on that basis: 72 + 4 * 6 = 96 for
// the start of the word and 96 + 15 * 6 = 186 for its end.
const char *const courier = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";

// The word "www.example.com" after "see " in Courier 10 at x 72: its box
// runs from x 96 to 186 (15 characters of 6 points).
const char *const addressLine = "see www.example.com now";

// Pages 3.. from content and /Annots, font 90, with the catalog entries.
std::string docOf(const std::vector<std::pair<std::string, std::string>> &pages, const std::string &catalog,
                  std::map<int, std::string> objects) {
  // The map is taken by value, so the caller's copy stays as it was. Object 90, the page objects
  // from 3 and the contents from 100 are assigned over whatever the caller put there, so callers
  // number their own objects clear of these.
  objects[90] = courier;
  for (size_t i = 0; i < pages.size(); ++i) {
    const int num = 3 + (int)i, contents = 100 + (int)i;
    // Page i is object 3 + i, so a destination [4 0 R /Fit] means page 2. A page whose second
    // string is empty gets no /Annots entry at all, not an empty array.
    objects[num] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(contents) +
                   " 0 R /Resources << /Font << /F2 90 0 R >> >> " +
                   (pages[i].second.empty() ? "" : "/Annots " + pages[i].second) + " >>";
    objects[contents] = zztest::PdfBuilder::streamBody("", pages[i].first);
  }
  return zztest::PdfBuilder::documentWith((int)pages.size(), catalog, objects);
}

// F2 has to match the font name in the resources docOf writes. The start at x 72 is what the
// expected link boxes are counted from.
std::string text(const std::string &line) { return zztest::showAt("F2", 10, 72, 700, line); }

// A link annotation going to page 2 over the rectangle.
std::string linkAt(const std::string &rect) {
  return "<< /Type /Annot /Subtype /Link /Rect [" + rect + "] /Dest [4 0 R /Fit] >>";
}

// Gives back one reference instead of deleting, because actions are counted and the engine's
// handle table may hold the same object. Call release() on the pointer when the reference is to
// pass to the table.
struct ActionDeleter {
  void operator()(LinkAction *a) const {
    if (a) a->decRefCnt();
  }
};
using Action = std::unique_ptr<LinkAction, ActionDeleter>;

// Object num of the open document parsed as an action.
Action actionOf(Engine &e, int num) {
  Object obj, nf;
  // The fetched object is the resolved dictionary and no longer tells its own number, so the
  // reference is passed beside it. That is where Link_GetActionRefNo gets its answer from: object
  // 30 reports 30, while an action written directly inside another reports 0.
  nf.initRef(num, 0);
  e->GetDoc()->getXRef()->fetch(num, 0, &obj);
  return Action(LinkAction::parseAction(e->GetDoc(), &obj, nullptr, &nf, nullptr, 0));
}

// Turns a null into a printable marker, so one comparison covers both a missing string and a wrong
// one. It does not take ownership; a reader that hands over its string needs a holder at the call.
std::string str(const GString *s) { return s ? s->getCString() : "(null)"; }

// Asks from a second thread, since the question is whether somebody other than the calling thread
// could take the document lock. The join comes before can is read, which is what makes the
// captured reference valid.
bool canLock(Engine &e) {
  int can = 0;
  std::thread([&] { can = e->checkCanLockDoc(); }).join();
  return can != 0;
}

} // namespace

TEST(Links, LockingAPage) {
  Engine e;
  EXPECT_EQ(0, e->Link_LockLinksInPage(1, 1)); // nothing open
  // Three pages: the first with links only, the second empty, the third with an address only.
  // Object 21 has three numbers in its /Rect and object 22 gives its corners in reverse, so one
  // tests dropping and the other sorting.
  ASSERT_EQ(1, e.open(docOf({{"", "[20 0 R 21 0 R 22 0 R]"}, {"", ""}, {text(addressLine), ""}}, "",
                            {{20, linkAt("10 10 50 30")},
                             {21, "<< /Type /Annot /Subtype /Link /Rect [0 0 5] /Dest [4 0 R /Fit] >>"},
                             {22, "<< /Type /Annot /Subtype /Link /Rect [300 200 100 100] /A << /S /URI /URI "
                                  "(http://a.example/) >> >>"}})));
  // The rows run on one engine and depend on their order. The first four must leave nothing
  // locked, the fifth locks page 1, and the sixth is then refused. A result of 0 therefore has two
  // meanings, no links or already locked, and lockedAfter tells them apart: 0 in the first case,
  // still 2 in the second.
  struct Case {
    int page, addText, result, lockedAfter;
  } cases[] = {
      {0, 1, -1, 0}, {4, 1, -1, 0}, {2, 1, 0, 0}, // no links, no addresses: nothing stays locked
      {3, 0, 0, 0},                               // an address, but text links not asked for
      {1, 0, 2, 2},                               // the link with a short /Rect is dropped
      {3, 1, 0, 2},                               // a page is locked already: it stays
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.result, e->Link_LockLinksInPage(c.page, c.addText)) << c.page;
    EXPECT_EQ(c.lockedAfter, e->Link_GetNumLinks()) << c.page;
  }
  EXPECT_EQ(20, e->Link_GetRefNo(0));
  // The dropped annotation leaves no gap: index 1 is object 22, not 21.
  EXPECT_EQ(22, e->Link_GetRefNo(1));
  EXPECT_EQ(-1, e->Link_GetRefNo(2));
  EXPECT_EQ(-1, e->Link_GetRefNo(-1));
  // The value -7 is a marker no reader would answer here; finding it again shows that a failed
  // call left the output arguments alone.
  double r[4] = {-7, -7, -7, -7};
  EXPECT_EQ(0, e->Link_GetRect(2, r, r + 1, r + 2, r + 3));
  EXPECT_EQ(-7, r[0]);
  ASSERT_EQ(1, e->Link_GetRect(1, r, r + 1, r + 2, r + 3));
  // The /Rect was [300 200 100 100]; it comes back as lower left, then upper right.
  EXPECT_EQ((std::vector<double>{100, 100, 300, 200}), std::vector<double>(r, r + 4));
  // Link_GetType answers the enum value plus one, which keeps 0 free for a null action.
  EXPECT_EQ(actionGoTo + 1, e->Link_GetType(e->Link_GetAction(0)));
  EXPECT_EQ(actionURI + 1, e->Link_GetType(e->Link_GetAction(1)));
  EXPECT_EQ(nullptr, e->Link_GetAction(2));
  // Link_GetAction takes an index into the locked page or an action handle. Handles begin at
  // 10001, so 10000 is neither.
  EXPECT_EQ(nullptr, e->Link_GetAction(10000));
  EXPECT_EQ(2, e->Link_GetDestPage(e->Link_GetAction(0)));
  EXPECT_EQ(1, e->Link_UnlockLinksInPage());
  EXPECT_EQ(0, e->Link_UnlockLinksInPage());
  EXPECT_EQ(nullptr, e->Link_GetAction(0));
  EXPECT_EQ(1, e->Link_LockLinksInPage(3, 1));
  EXPECT_EQ(0, e->Link_GetRefNo(0)); // found in the text
  EXPECT_EQ("http://www.example.com", str(e->Link_GetDestURI(e->Link_GetAction(0))));
  ASSERT_EQ(1, e->Link_GetRect(0, r, r + 1, r + 2, r + 3));
  EXPECT_EQ(96, r[0]);
  EXPECT_EQ(186, r[2]);
  EXPECT_GT(r[3], r[1]);
  EXPECT_EQ(0, e->GetLinkXML(nullptr, 1));
}

// An address counts as a link already when its box covers 80 % of the
// rectangle holding both; at 79 % it becomes a link of its own.
TEST(Links, AddressOverlappingALink) {
  // The height of the word's box comes from the font and is not known here, so a first engine
  // measures it on a page without annotations. The links built below use the same two y values,
  // which leaves the width as the only thing that decides the ratio.
  double y1, y2;
  {
    Engine probe;
    ASSERT_EQ(1, probe.open(docOf({{text(addressLine), ""}}, "", {})));
    ASSERT_EQ(1, probe->Link_LockLinksInPage(1, 1));
    double x1, x2;
    ASSERT_EQ(1, probe->Link_GetRect(0, &x1, &y1, &x2, &y2));
  }
  // Seventeen significant digits bring a double back unchanged, so the heights written into the
  // /Rect equal the measured ones. With fewer digits the 80 % row, which lies exactly on the
  // limit, could fall to the wrong side.
  char ys[2][40];
  std::snprintf(ys[0], sizeof ys[0], "%.17g", y1);
  std::snprintf(ys[1], sizeof ys[1], "%.17g", y2);
  // Same height as the word; the word (90 wide) inside a link of width w.
  struct Case {
    // The 80 % link runs from 73.5 to 186, is 112.5 wide and holds the word, so the ratio is 90 /
    // 112.5 = 0.8 and still counts as covered. In the touching row the rectangle holding both is
    // the word's own box, a ratio of 1, and yet two links are expected: sharing an edge is not
    // overlapping.
    const char *cover;
    double linkX1; // the link runs from here to 186
    int links;
  } cases[] = {
      {"100 %", 96, 1},           {"80 %", 186 - 112.5, 1}, // 90 / 112.5
      {"79 %", 186 - 113.924, 2},                           // 90 / 113.924 = 0.78999
      {"none", 200, 2},                                     // beside the word
      {"touching", 186, 2},                                 // a zero-width link on its edge
  };
  for (const Case &c : cases) {
    Engine e;
    char rect[160];
    std::snprintf(rect, sizeof rect, "%.17g %s 186 %s", c.linkX1, ys[0], ys[1]);
    // This row's link starts to the right of 186, so it gets its own right edge at 250. The
    // rectangle holding both then runs from 96 to 250, and the ratio is 90 / 154, about 0.58.
    if (c.linkX1 == 200) std::snprintf(rect, sizeof rect, "200 %s 250 %s", ys[0], ys[1]);
    ASSERT_EQ(1, e.open(docOf({{text(addressLine), "[20 0 R]"}}, "", {{20, linkAt(rect)}})));
    EXPECT_EQ(c.links, e->Link_LockLinksInPage(1, 1)) << c.cover;
    // Annotation links come first in the list and addresses found in the text after them, so index
    // 0 is object 20 in each row and a text link, with reference number 0, can only be at index 1.
    EXPECT_EQ(20, e->Link_GetRefNo(0)) << c.cover;
    if (c.links == 2) {
      EXPECT_EQ(0, e->Link_GetRefNo(1)) << c.cover;
      EXPECT_EQ(actionURI + 1, e->Link_GetType(e->Link_GetAction(1))) << c.cover;
    }
  }
}

// A handle of a link's action goes with the locked page; a handle the
// table owns stays.
TEST(Links, HandlesOfLinkActionsGoWithThePage) {
  Engine e;
  ASSERT_EQ(1, e.open(docOf({{"", "[20 0 R]"}, {"", "[21 0 R]"}}, "",
                            {{20, linkAt("10 10 50 30")}, {21, linkAt("0 0 9 9")}, {30, "<< /S /Named /N /X >>"}})));
  ASSERT_EQ(1, e->Link_LockLinksInPage(1, 0));
  LinkAction *a = e->Link_GetAction(0);
  // With false the table only borrows the action, which belongs to the locked page. The next call
  // passes true and gives up its reference through release(), so that action lives as long as its
  // handle.
  const int h = e->GetActionHandle(a, false);
  const int owned = e->GetActionHandle(actionOf(e, 30).release(), true);
  EXPECT_EQ(10001, h);
  EXPECT_EQ(10002, owned);
  EXPECT_EQ(a, e->MapActionHandle(h));
  EXPECT_EQ(a, e->Link_GetAction(h));
  EXPECT_EQ(1, e->Link_UnlockLinksInPage());
  EXPECT_EQ(nullptr, e->MapActionHandle(h));
  EXPECT_EQ(nullptr, e->Link_GetAction(h));
  // Unlocking the page has already taken the handle out of the table, so there is nothing left to
  // release. Without that, the handle would lead to an action freed with its page.
  EXPECT_EQ(0, e->ReleaseActionHandle(h));
  EXPECT_EQ(actionNamed + 1, e->Link_GetType(e->Link_GetAction(owned)));
  // Closing frees the page too.
  ASSERT_EQ(1, e->Link_LockLinksInPage(2, 0));
  const int h2 = e->GetActionHandle(e->Link_GetAction(0), false);
  // Slot 10001 is free again but is not handed out: below 100 slots the table appends, so an old
  // number does not soon come to mean another action.
  EXPECT_EQ(10003, h2);
  e->Close();
  EXPECT_EQ(nullptr, e->MapActionHandle(h2));
  EXPECT_EQ(0, e->Link_GetNumLinks());
}

// Handle numbers through a run of takes and releases: appends up to 100
// slots, then the lowest free slot, wherever the last one was found.
TEST(Links, HandleNumbers) {
  Engine e;
  Object n;
  n.initName("NextPage");
  Action a(new LinkNamed(&n));
  // The same action is taken a hundred times and gets a new number each time; the table does not
  // look for an earlier handle. This fills the table to the point where free slots begin to be
  // reused.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(10001 + i, e->GetActionHandle(a.get(), false));
  // After 10050 and 10010 are released, the takes give 10010, then 10050, then 10101 as no slot is
  // free. Later 10001 is released after 10003 was handed out, and the next take must go back to
  // 10001 before 10090. The closing rows are a number below the first handle, a null action and a
  // number past the end, each answering 0.
  struct Step {
    int release; // 0: take one
    int result;
  } steps[] = {
      {10050, 1}, {10010, 1}, {10010, 0}, {0, 10010}, {0, 10050}, {0, 10101}, {10003, 1}, {10090, 1},
      {0, 10003}, {10001, 1}, {0, 10001}, {0, 10090}, {0, 10102}, {10000, 0}, {0, 0},     {10103, 0},
  };
  for (const Step &s : steps) {
    if (s.release) {
      EXPECT_EQ(s.result, e->ReleaseActionHandle(s.release)) << s.release;
    } else if (s.result) {
      EXPECT_EQ(s.result, e->GetActionHandle(a.get(), false));
    } else {
      EXPECT_EQ(0, e->GetActionHandle(nullptr, false));
    }
  }
  // Releasing -1 empties the table and answers how many handles were in use: the first hundred
  // plus 10101 and 10102. The borrowed action must still have just the reference held by this
  // test.
  EXPECT_EQ(102, e->ReleaseActionHandle(-1));
  EXPECT_EQ(1, a->getRefCnt());
}

namespace {

// Pages: 1 with a screen, 2 and 3 plain. Actions from 30; threads 40..;
// sound 50; rendition 60..; layers 70..
std::string readerDoc() {
  const std::string clip = "<< /S /MCD /CT (video/mp4) /N (clip) /D << /Type /Filespec /F (movie.mp4) /Desc (A film) "
                           "/EF << /F 65 0 R >> >> >>";
  // Some entries are odd on purpose. Action 30 has a /Next array of a reference, a direct
  // dictionary and a plain number; action 33 names its page by an index from 0; object 62 is a
  // dictionary where a stream is expected. The sound in 50 is 12 bytes, which at two channels of
  // 16 bits makes three frames, stored high byte first.
  std::map<int, std::string> o = {
      {22, "<< /Type /Annot /Subtype /Screen /Rect [50 30 10 10] >>"},
      {30, "<< /S /GoTo /D [4 0 R /Fit] /Next [31 0 R << /S /Named /N /NextPage >> 5] >>"},
      {31, "<< /S /URI /URI (http://a.example/) /Next << /S /Hide /T (f) >> >>"},
      {32, "<< /S /Named /N /Chapter3 >>"},
      {33, "<< /S /GoToR /F (other.pdf) /D [4 /Fit] >>"},
      {34, "<< /S /Launch /F (app.sh) >>"},
      {35, "<< /S /Thread /D (Story) /B 1 >>"},
      {36, "<< /S /Thread /D 0 >>"},
      {49, "<< /S /Thread /D 0 /B 1000000001 >>"},
      {37, "<< /S /Sound /Sound 50 0 R >>"},
      {38, "<< /S /Rendition /OP 0 /AN 22 0 R /R 60 0 R /JS (play\\(\\)) >>"},
      {39, "<< /S /Hide /T [(name) 20 0 R] /H false >>"},
      {43, "<< /S /SubmitForm /F << /FS /URL /F (http://s.example/) >> /Flags 4 /Fields [(a)] >>"},
      {44, "<< /S /ResetForm /Flags 1 /Fields [21 0 R] >>"},
      {45, "<< /S /JavaScript /JS (app.alert\\(1\\)) >>"},
      {46, "<< /S /SetOCGState /State [/OFF 70 0 R /Toggle 71 0 R /ON 72 0 R] /PreserveRB false >>"},
      {47, "<< /S /SetOCGState /State [/OFF 70 0 R /Toggle 71 0 R /ON 72 0 R] >>"},
      {48, "<< /S /Foo >>"},
      {40, "<< /Type /Thread /I << /Title (Story) >> /F 41 0 R >>"},
      {41, "<< /Type /Bead /T 40 0 R /N 42 0 R /V 42 0 R /P 3 0 R /R [0 0 10 10] >>"},
      {42, "<< /Type /Bead /T 40 0 R /N 41 0 R /V 41 0 R /P 4 0 R /R [0 0 10 10] >>"},
      {50, zztest::PdfBuilder::streamBody("/Type /Sound /R 8000 /C 2 /B 16 /E /Signed",
                                          std::string("\x00\x01\x00\x02\x00\x03\x00\x04\x7f\xff\x80\x00", 12))},
      {60, "<< /S /MR /N (rend) /C " + clip +
               " /SP << /BE << /W 0 /B [1 0.5 0] /F << /D [320 240] /P 2 /RT 1 /R 2 /UC false "
               "/TT [() (Title)] >> >> >>"
               " /P << /BE << /C true /RC 2.5 >> >>"
               " /DIDAZ_SUBTITLES [<< /Range [0 1000] /Title (one) /QuadPoints [0 0 10 0 0 5 10 5] >>]"
               " /DIDAZ_EXT_SUBTITLES << /en 61 0 R /de 62 0 R >> /DIDAZ_COMPLETE_ANIMATION 63 0 R >>"},
      {61, zztest::PdfBuilder::streamBody("", "WEBVTT\n")},
      {62, "<< /Not /AStream >>"},
      {63, "<< /Type /XObject >>"},
      {65, zztest::PdfBuilder::streamBody("/Type /EmbeddedFile /Subtype /video#2Fmp4 /Params << /Size 4 >>", "abcd")},
      {70, "<< /Type /OCG /Name (A) >>"},
      {71, "<< /Type /OCG /Name (B) >>"},
      {72, "<< /Type /OCG /Name (C) >>"},
  };
  // Chapter3 leads to object 5, page 3. Layer A starts on, B and C start off, and the
  // set-layer-state actions are counted from there.
  return docOf({{"", "[22 0 R]"}, {"", ""}, {"", ""}},
               "/Dests << /Chapter3 [5 0 R /Fit] >> /Threads [40 0 R] "
               "/OCProperties << /OCGs [70 0 R 71 0 R 72 0 R] /D << /OFF [71 0 R 72 0 R] >> >>",
               o);
}

} // namespace

// What each reader answers for a null action and for an action of a kind
// it does not read.
TEST(Links, ReadersOnNullAndOtherKinds) {
  Engine e;
  ASSERT_EQ(1, e.open(readerDoc()));
  Action go = actionOf(e, 34); // Launch: read only by Link_GetDestURI
  ASSERT_TRUE(go);
  // The cast gives both list elements the same type; a bare nullptr would keep the list's type
  // from being deduced.
  for (LinkAction *a : {static_cast<LinkAction *>(nullptr), go.get()}) {
    const char *what = a ? "launch" : "null";
    double d[4] = {-7, -7, -7, -7};
    EXPECT_EQ(a ? actionLaunch + 1 : 0, e->Link_GetType(a)) << what;
    EXPECT_EQ(0, e->Link_GetDestPage(a)) << what;
    EXPECT_EQ(0, e->Link_HasStream(a)) << what;
    EXPECT_EQ(nullptr, e->Link_GetStream(a)) << what;
    EXPECT_EQ(nullptr, e->Link_GetContentType(a)) << what;
    EXPECT_EQ(nullptr, e->Link_GetFileDesc(a)) << what;
    EXPECT_EQ(0, e->Link_GetFileSize(a)) << what;
    EXPECT_EQ(nullptr, e->Link_GetMediaFile(a)) << what;
    EXPECT_EQ(0, e->Link_GetScreenRect(a, d, d + 1, d + 2, d + 3)) << what;
    EXPECT_EQ(0, e->Link_GetScreenRef(a)) << what;
    // The answer is -1 because 0 is a real screen mode, the one action 38 has. Link_GetRenditionOP
    // has no such distinction: its 0 can mean no rendition or an /OP of 0.
    EXPECT_EQ(-1, e->Link_GetScreenMode(a)) << what;
    EXPECT_EQ(0, e->Link_GetScreenColor(a, d, d + 1, d + 2)) << what;
    EXPECT_EQ(0, e->Link_GetMediaSection(a, d, d + 1)) << what;
    // One check serves the screen rectangle, colour and media section readers above, since all
    // three were given d to fill.
    EXPECT_EQ(-7, d[0]) << what;
    EXPECT_EQ(nullptr, e->Link_GetRenditionName(a)) << what;
    EXPECT_EQ(0, e->Link_GetRenditionRef(a)) << what;
    EXPECT_EQ(0, e->Link_GetRenditionOP(a)) << what;
    EXPECT_EQ(0, e->Link_GetRenditionWinPos(a)) << what;
    EXPECT_EQ(0, e->Link_GetRenditionWinWidth(a)) << what;
    EXPECT_EQ(0, e->Link_GetRenditionWinHeight(a)) << what;
    EXPECT_EQ(nullptr, e->Link_GetRenditionWinTitle(a)) << what;
    EXPECT_EQ(0, e->Link_HasRenditionController(a)) << what;
    EXPECT_EQ(a ? 1.0 : -1.0, e->Link_GetRenditionRepeatCount(a)) << what;
    EXPECT_EQ(nullptr, e->Link_GetMediaClipName(a)) << what;
    EXPECT_EQ(0, e->Link_GetNumRenditionSubtitles(a)) << what;
    EXPECT_EQ(nullptr, e->Link_GetRenditionSubtitles(a)) << what;
    EXPECT_EQ(nullptr, e->Link_CreateRenditionSubtitles(a)) << what;
    EXPECT_EQ(0, e->Link_UpdateRenditionSubtitles(a)) << what;
    EXPECT_EQ(0, e->Link_GetRenditionAnimationRefNum(a, 1)) << what;
    EXPECT_EQ(0, e->Link_SetRenditionAnimationRefNum(a, 1, 63)) << what;
    EXPECT_EQ(0, e->Link_GetNumRenditionLangSubtitles(a)) << what;
    EXPECT_EQ(nullptr, e->Link_GetRenditionLangSubtitleLang(a, 0)) << what;
    EXPECT_EQ(0, e->Link_GetRenditionLangSubtitleRefNum(a, "en")) << what;
    EXPECT_EQ(0, e->Link_LockRenditionLangSubtitleStream(a, "en")) << what;
    EXPECT_EQ(0, e->Link_LockStream(a)) << what;
    EXPECT_EQ(-1, e->Link_GetDestArticleRef(a)) << what;
    EXPECT_EQ(-1, e->Link_GetDestBeadRef(a)) << what;
    EXPECT_EQ(nullptr, e->Link_GetActionScript(a)) << what;
    EXPECT_EQ(-1, e->Link_GetActionScriptDestRef(a)) << what;
    EXPECT_EQ(nullptr, e->Link_GetJavaScript(a)) << what;
    EXPECT_EQ(a ? 34 : -1, e->Link_GetActionRefNo(a)) << what;
    EXPECT_EQ(0, e->Link_GetNextCount(a)) << what;
    EXPECT_EQ(nullptr, e->Link_GetNext(a, 0)) << what;
    EXPECT_EQ(0, e->Link_GetNextHandle(a, 0)) << what;
    EXPECT_EQ(0, e->Link_HideGetHide(a)) << what;
    EXPECT_EQ(0, e->Link_SubmitFormGetFlags(a)) << what;
    EXPECT_EQ(0, e->Link_ResetFormGetFlags(a)) << what;
    EXPECT_EQ(0, e->Link_GetNumTargets(a)) << what;
    EXPECT_EQ(nullptr, e->Link_GetTargetName(a, 0)) << what;
    EXPECT_EQ(0, e->Link_GetTargetRefNo(a, 0)) << what;
    EXPECT_EQ(0, e->Link_SetOCGState(a)) << what;
  }
  // A go-to action is not a rendition: repeat count 1.0.
  EXPECT_EQ(1.0, e->Link_GetRenditionRepeatCount(actionOf(e, 30).get()));
  // Lock calls that answered 0 left the document lock free.
  EXPECT_TRUE(canLock(e));
}

TEST(Links, DestinationsAndTargets) {
  Engine e;
  ASSERT_EQ(1, e.open(readerDoc()));
  // A named action that is not a built-in command is looked up among the document's destinations,
  // so Chapter3 gives page 3, and the name itself is its address. The remote go-to has page index
  // 4, counted from 0, which is reported as 5. A thread's page is that of its bead: bead 1 lies on
  // page 2, and without /B the first bead counts.
  struct Case {
    int num, type, page;
    const char *uri;
  } cases[] = {
      {30, actionGoTo, 2, "(null)"},       {31, actionURI, 0, "http://a.example/"},
      {32, actionNamed, 3, "Chapter3"},    {33, actionGoToR, 5, "other.pdf"},
      {34, actionLaunch, 0, "app.sh"},     {35, actionArticle, 2, "(null)"},
      {36, actionArticle, 1, "(null)"},    {43, actionSubmitForm, 0, "http://s.example/"},
      {45, actionJavaScript, 0, "(null)"}, {48, actionUnknown, 0, "(null)"},
  };
  for (const Case &c : cases) {
    Action a = actionOf(e, c.num);
    ASSERT_TRUE(a) << c.num;
    EXPECT_EQ(c.type + 1, e->Link_GetType(a.get())) << c.num;
    EXPECT_EQ(c.page, e->Link_GetDestPage(a.get())) << c.num;
    EXPECT_EQ(c.uri, str(e->Link_GetDestURI(a.get()))) << c.num;
    EXPECT_EQ(c.num, e->Link_GetActionRefNo(a.get())) << c.num;
  }
  // Articles: the thread by title or index, the bead by index along /N.
  Action byTitle = actionOf(e, 35), byIndex = actionOf(e, 36);
  EXPECT_EQ(40, e->Link_GetDestArticleRef(byTitle.get()));
  EXPECT_EQ(42, e->Link_GetDestBeadRef(byTitle.get()));
  EXPECT_EQ(40, e->Link_GetDestArticleRef(byIndex.get()));
  EXPECT_EQ(41, e->Link_GetDestBeadRef(byIndex.get()));
  // The ring of two beads walked a billion and one steps, in two.
  EXPECT_EQ(42, e->Link_GetDestBeadRef(actionOf(e, 49).get()));
  EXPECT_EQ("app.alert(1)", str(e->Link_GetJavaScript(actionOf(e, 45).get())));

  // Targets: names and references, flags.
  Action hide = actionOf(e, 39), submit = actionOf(e, 43), reset = actionOf(e, 44);
  EXPECT_EQ(0, e->Link_HideGetHide(hide.get()));
  EXPECT_EQ(2, e->Link_GetNumTargets(hide.get()));
  // A target is given by name or by reference, and the reader for the other form answers null or
  // 0. A caller has to ask both to know which kind it has.
  EXPECT_EQ("name", str(e->Link_GetTargetName(hide.get(), 0)));
  EXPECT_EQ(0, e->Link_GetTargetRefNo(hide.get(), 0));
  EXPECT_EQ(nullptr, e->Link_GetTargetName(hide.get(), 1));
  EXPECT_EQ(20, e->Link_GetTargetRefNo(hide.get(), 1));
  EXPECT_EQ(0, e->Link_GetTargetRefNo(hide.get(), 2));
  EXPECT_EQ(4, e->Link_SubmitFormGetFlags(submit.get()));
  EXPECT_EQ(0, e->Link_ResetFormGetFlags(submit.get()));
  EXPECT_EQ("a", str(e->Link_GetTargetName(submit.get(), 0)));
  EXPECT_EQ(1, e->Link_ResetFormGetFlags(reset.get()));
  EXPECT_EQ(21, e->Link_GetTargetRefNo(reset.get(), 0));
}

TEST(Links, NextActions) {
  Engine e;
  ASSERT_EQ(1, e.open(readerDoc()));
  Action go = actionOf(e, 30), uri = actionOf(e, 31);
  // The count is that of the array's entries, including the number 5 that is no action. A loop
  // over it must therefore expect null from Link_GetNext for an index within range.
  EXPECT_EQ(3, e->Link_GetNextCount(go.get()));
  struct Case {
    LinkAction *from;
    int index, type, refNo; // type 0: none
  } cases[] = {
      {go.get(), 0, actionURI + 1, 31},
      {go.get(), 1, actionNamed + 1, 0},
      {go.get(), 2, 0, 0}, // not a dictionary
      {go.get(), 3, 0, 0},
      {go.get(), -1, 0, 0},
      {uri.get(), 7, actionHide + 1, 0}, // a lone dictionary: the index is ignored
  };
  for (const Case &c : cases) {
    // Link_GetNext hands over a reference, so the result goes straight into an Action that gives
    // it back, also when an expectation fails.
    Action next(e->Link_GetNext(c.from, c.index));
    EXPECT_EQ(c.type, e->Link_GetType(next.get())) << c.index;
    if (next) EXPECT_EQ(c.refNo, e->Link_GetActionRefNo(next.get())) << c.index;
  }
  EXPECT_EQ(1, e->Link_GetNextCount(uri.get()));
  const int h = e->Link_GetNextHandle(go.get(), 0);
  EXPECT_GE(h, 10001);
  EXPECT_EQ(actionURI + 1, e->Link_GetType(e->MapActionHandle(h)));
  EXPECT_EQ(0, e->Link_GetNextHandle(go.get(), 2));
  EXPECT_EQ(1, e->ReleaseActionHandle(h));
}

TEST(Links, RenditionReaders) {
  Engine e;
  ASSERT_EQ(1, e.open(readerDoc()));
  Action a = actionOf(e, 38);
  LinkAction *r = a.get();
  double d[4];
  ASSERT_EQ(1, e->Link_GetScreenRect(r, d, d + 1, d + 2, d + 3));
  EXPECT_EQ((std::vector<double>{10, 10, 50, 30}), std::vector<double>(d, d + 4));
  EXPECT_EQ(22, e->Link_GetScreenRef(r));
  EXPECT_EQ(0, e->Link_GetScreenMode(r));
  ASSERT_EQ(1, e->Link_GetScreenColor(r, d, d + 1, d + 2));
  EXPECT_DOUBLE_EQ(1.0, d[0]);
  // Colour components pass through 8 bits: 0.5 * 255 = 127.5 is rounded to 128, and the reader
  // gives 128 / 255, about 0.502, instead of 0.5.
  EXPECT_DOUBLE_EQ(128 / 255.0, d[1]);
  EXPECT_DOUBLE_EQ(0.0, d[2]);
  EXPECT_EQ(0, e->Link_GetMediaSection(r, d, d + 1));
  EXPECT_EQ("rend", str(e->Link_GetRenditionName(r)));
  EXPECT_EQ(60, e->Link_GetRenditionRef(r));
  EXPECT_EQ(0, e->Link_GetRenditionOP(r));
  EXPECT_EQ(2, e->Link_GetRenditionWinPos(r));
  EXPECT_EQ(320, e->Link_GetRenditionWinWidth(r));
  EXPECT_EQ(240, e->Link_GetRenditionWinHeight(r));
  // The window dictionary has no /T entry, so this 1 is the default, unlike the position, size and
  // resize values around it, which are written in object 60.
  EXPECT_EQ(1, e->Link_GetRenditionWinTitleBar(r));
  EXPECT_EQ(1, e->Link_GetRenditionWinRef(r));
  EXPECT_EQ(2, e->Link_GetRenditionWinResize(r));
  EXPECT_EQ("Title", str(e->Link_GetRenditionWinTitle(r)));
  EXPECT_EQ(0, e->Link_GetRenditionWinUC(r));
  EXPECT_EQ(1, e->Link_HasRenditionController(r));
  EXPECT_EQ(2.5, e->Link_GetRenditionRepeatCount(r));
  EXPECT_EQ("clip", str(e->Link_GetMediaClipName(r)));
  EXPECT_EQ(0, e->Link_GetMediaClipRef(r)); // a direct clip
  EXPECT_EQ("movie.mp4", str(e->Link_GetDestURI(r)));
  EXPECT_EQ("video/mp4", str(e->Link_GetContentType(r)));
  EXPECT_EQ("A film", str(e->Link_GetFileDesc(r)));
  EXPECT_EQ(4, e->Link_GetFileSize(r));
  EXPECT_EQ(1, e->Link_HasStream(r));
  EXPECT_NE(nullptr, e->Link_GetMediaFile(r));
  EXPECT_EQ("play()", str(e->Link_GetJavaScript(r)));
  ASSERT_EQ(1, e->Link_GetNumRenditionSubtitles(r));
  EXPECT_EQ("one", str(e->Link_GetRenditionSubtitle(r, 0)->getTitle()));
  EXPECT_EQ(nullptr, e->Link_GetRenditionSubtitle(r, 1));
  ASSERT_NE(nullptr, e->Link_GetRenditionSubtitles(r));
  EXPECT_EQ(1u, e->Link_GetRenditionSubtitles(r)->size());
  // Create makes a list only where there is none; here it answers the list already present, so
  // pointers obtained earlier stay valid.
  EXPECT_EQ(e->Link_GetRenditionSubtitles(r), e->Link_CreateRenditionSubtitles(r));
  EXPECT_EQ(0, e->Link_GetRenditionAnimationRefNum(r, 0));
  EXPECT_EQ(63, e->Link_GetRenditionAnimationRefNum(r, 1));
  EXPECT_EQ(0, e->Link_GetRenditionAnimationRefNum(r, 2));
  // Only entries naming a stream are kept.
  ASSERT_EQ(1, e->Link_GetNumRenditionLangSubtitles(r));
  // This reader gives the caller a string to delete, unlike the name and title readers, whose
  // results are used here without being freed.
  std::unique_ptr<GString> lang(e->Link_GetRenditionLangSubtitleLang(r, 0));
  EXPECT_EQ("en", str(lang.get()));
  EXPECT_EQ(nullptr, e->Link_GetRenditionLangSubtitleLang(r, 1));
  EXPECT_EQ(nullptr, e->Link_GetRenditionLangSubtitleLang(r, -1));
  EXPECT_EQ(61, e->Link_GetRenditionLangSubtitleRefNum(r, "en"));
  EXPECT_EQ(0, e->Link_GetRenditionLangSubtitleRefNum(r, "fr"));

  // The subtitle stream under 997 holds the document lock until unlocked.
  struct Lock {
    const char *language;
    int handle;
  } locks[] = {{"en", 997}, {"de", 0}, {"fr", 0}};
  for (const Lock &l : locks) {
    EXPECT_EQ(l.handle, e->Link_LockRenditionLangSubtitleStream(r, l.language)) << l.language;
    // The lock must be held exactly when a handle was given. Object 62 under "de" is not a stream
    // and "fr" has no entry, so both answer 0 and leave the document free.
    EXPECT_EQ(l.handle == 0, canLock(e)) << l.language;
    if (!l.handle) continue;
    unsigned char buf[64];
    const int n = e->Stream_GetData(997, buf, sizeof buf);
    // A negative answer would turn into a huge length when cast to size_t, so it is raised to 0
    // and shows up as a failed comparison.
    EXPECT_EQ("WEBVTT\n", std::string((const char *)buf, (size_t)std::max(n, 0)));
    EXPECT_EQ(1, e->Link_UnlockStream(997));
    EXPECT_TRUE(canLock(e));
  }
}

// Only the thread holding a fixed handle unlocks it: a stray unlock, or
// one from another thread, releases nothing.
TEST(Links, UnlockStreamAnswers) {
  Engine e;
  EXPECT_EQ(0, e->Link_UnlockStream(998));
  ASSERT_EQ(1, e.open(readerDoc()));
  Action r = actionOf(e, 38);
  for (int h : {998, 997, 999, 0, -1}) EXPECT_EQ(0, e->Link_UnlockStream(h)) << h;
  ASSERT_EQ(998, e->Link_LockStream(r.get()));
  EXPECT_FALSE(canLock(e));
  // The right thread with the wrong handle: 997 is the subtitle stream, and asking for it must not
  // release the lock held through 998.
  EXPECT_EQ(0, e->Link_UnlockStream(997));
  int otherThread = -1;
  std::thread([&] { otherThread = e->Link_UnlockStream(998); }).join();
  EXPECT_EQ(0, otherThread);
  EXPECT_FALSE(canLock(e));
  EXPECT_EQ(1, e->Link_UnlockStream(998));
  EXPECT_EQ(0, e->Link_UnlockStream(998));
  EXPECT_TRUE(canLock(e));
}

// Raw PCM is read through 998 as a WAV file that Python's wave module
// reads with the sound's parameters.
TEST(Links, PcmSoundIsReadAsWav) {
  Engine e;
  ASSERT_EQ(1, e.open(readerDoc()));
  Action s = actionOf(e, 37);
  // The type is audio/pcm only until the first read. The conversion is kept with the action, so
  // the same reader says audio/wav afterwards, and the order of these checks matters.
  EXPECT_EQ("audio/pcm", str(e->Link_GetContentType(s.get())));
  ASSERT_EQ(998, e->Link_LockStream(s.get()));
  std::string wav;
  unsigned char buf[131072];
  for (int n; (n = e->Stream_GetData(998, buf, sizeof buf)) > 0;) wav.append((const char *)buf, n);
  EXPECT_EQ(1, e->Link_UnlockStream(998));
  EXPECT_EQ("audio/wav", str(e->Link_GetContentType(s.get())));
  ASSERT_GE(wav.size(), 12u);
  EXPECT_EQ("RIFF", wav.substr(0, 4));
  EXPECT_EQ("WAVE", wav.substr(8, 4));
  // A second read gives the same bytes, converted once.
  ASSERT_EQ(998, e->Link_LockStream(s.get()));
  std::string again;
  for (int n; (n = e->Stream_GetData(998, buf, sizeof buf)) > 0;) again.append((const char *)buf, n);
  EXPECT_EQ(1, e->Link_UnlockStream(998));
  EXPECT_EQ(wav, again);

  // Skipping leaves the test here, so what does not need Python, the file tags and the repeated
  // read, is checked before this line.
  if (std::system("python3 -c 'import wave' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  const std::string path = e.dir().write("sound.wav", wav);
  const std::string out = e.dir().path("wave.txt");
  const std::string cmd = "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                          "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), "
                          "w.readframes(3).hex())\" '" +
                          path + "' > '" + out + "'";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  // Two channels of 16 bits at 8000 Hz, three frames, samples little-endian.
  EXPECT_EQ("2 2 8000 3 0100020003000400ff7f0080\n", zztest::TempDir::read(out));
}

// [/OFF A /Toggle B /ON C] with A on, B and C off: three changes, or two
// when turning B on ends the walk (/PreserveRB); each new combination of
// states gets the next context number, a known one its own again.
TEST(Links, SetOCGState) {
  Engine e;
  ASSERT_EQ(1, e.open(readerDoc()));
  OptionalContent *oc = e->GetDoc()->getOptionalContent();
  ASSERT_NE(nullptr, oc);
  // Looks the layer up by object number and uses the result without a null check, so it only fits
  // layers listed in /OCGs.
  auto state = [&](int num) {
    Ref r{num, 0};
    return oc->findOCG(&r)->getState();
  };
  EXPECT_EQ(1, e->OCG_GetStateContext());
  // Action 46 turns A off, B on and C on: three changes. Action 47 has no /PreserveRB, which then
  // counts as true, so the walk stops once B is on; C stays off and two changes remain. The two
  // end in different combinations, hence contexts 2 and 3.
  struct Case {
    int action, changes, a, b, c, context;
  } cases[] = {{46, 3, 0, 1, 1, 2}, {47, 2, 0, 1, 0, 3}};
  for (const Case &c : cases) {
    // Each row starts from the /D states again. They are the combination the document opened with,
    // so the context returns to 1 instead of taking a new number.
    e->OCG_SetAllStateToDefault();
    EXPECT_EQ(1, e->OCG_GetStateContext());
    ASSERT_EQ(1, state(70));
    ASSERT_EQ(0, state(71));
    ASSERT_EQ(0, state(72));
    Action a = actionOf(e, c.action);
    EXPECT_EQ(c.changes, e->Link_SetOCGState(a.get())) << c.action;
    EXPECT_EQ(c.a, state(70)) << c.action;
    EXPECT_EQ(c.b, state(71)) << c.action;
    EXPECT_EQ(c.c, state(72)) << c.action;
    EXPECT_EQ(c.context, e->OCG_GetStateContext()) << c.action;
  }
  // Again: A and C are as the action wants them, B toggles back off.
  Action again = actionOf(e, 46);
  e->OCG_SetAllStateToDefault();
  EXPECT_EQ(3, e->Link_SetOCGState(again.get()));
  EXPECT_EQ(2, e->OCG_GetStateContext());
  EXPECT_EQ(1, e->Link_SetOCGState(again.get()));
  EXPECT_EQ(0, state(71));
  // A off, B off, C on has not occurred before, and 3 went to action 47's result, so this
  // combination becomes context 4.
  EXPECT_EQ(4, e->OCG_GetStateContext());
}
