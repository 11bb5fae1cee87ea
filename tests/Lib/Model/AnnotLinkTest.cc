// An annotation's actions read into links: which triggers are filed, the
// fields each kind of action gives, destinations and the standard page
// names, form targets, subtitles of audio links, embedded data, and the
// target an action acts on.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "AnnotTestUtil.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"

namespace {

using zztest::AnnotReadTest;
using zztest::annotsDocument;

// Counts the links filed under one event. An event with no list and an event with an empty list
// both give 0, so an expected 0 only says that nothing is there to run.
std::size_t linkCount(const LMAnnotation &a, const std::string &event) {
  return a.getLinksWithEvent(event).value_or(LMAnnotation::LinkList{}).size();
}

// Gives the first link filed under the event, or null when the event has no list or an empty one.
// The tests assert the result before they use it, so a missing link ends that test instead of
// crashing the run.
std::shared_ptr<LMLink> firstLink(const LMAnnotation &a, const std::string &event) {
  std::optional<LMAnnotation::LinkList> links = a.getLinksWithEvent(event);
  return links && !links->empty() ? links->front() : nullptr;
}

// The trailing space lets the next key follow directly. It is a plain pointer, so it cannot be
// added to a string literal; that is why the entries below wrap the literal beside it in
// std::string first.
const char *const rect = "/Rect [10 10 60 60] ";

// The page triggers form two groups, and just one of each group is filed. For opening, PV wins
// over O and O over PO; for closing, PI wins over C. Where two compete, the dictionary names the
// loser first, so taking whichever comes first in the file would fail.
TEST_F(AnnotReadTest, TriggersAreFiledOncePerGroup) {
  struct Case {
    const char *what;
    std::string dict;
    // Just the events listed here are checked. A count of 0 states that the trigger was in the
    // dictionary, or could have been expected, and yet was not filed.
    std::map<std::string, std::size_t> links; // event: count
    // The one trigger chosen from each group, as the annotation reports it. Empty means that the
    // group has no trigger, which holds for the pointer and focus events of the last case too.
    std::string open, close;
  };
  // One action serves every trigger, so the cases differ in nothing but the key it stands under.
  const std::string named = "<< /S /Named /N /NextPage >>";
  const Case cases[] = {
      {"Dest only", "/Subtype /Link /Dest [3 0 R /Fit]", {{"U", 1}}, "", ""},
      {"own action and U share U",
       "/Subtype /Widget /FT /Btn /A " + named + " /AA << /U " + named + " >>",
       {{"U", 2}},
       "",
       ""},
      {"PV before O", "/Subtype /Screen /AA << /O " + named + " /PV " + named + " >>", {{"PV", 1}, {"O", 0}}, "PV", ""},
      {"O before PO", "/Subtype /Screen /AA << /PO " + named + " /O " + named + " >>", {{"O", 1}, {"PO", 0}}, "O", ""},
      {"PO alone", "/Subtype /Screen /AA << /PO " + named + " >>", {{"PO", 1}}, "PO", ""},
      {"PI before C", "/Subtype /Screen /AA << /C " + named + " /PI " + named + " >>", {{"PI", 1}, {"C", 0}}, "", "PI"},
      {"PC alone", "/Subtype /Screen /AA << /PC " + named + " >>", {{"PC", 1}}, "", "PC"},
      {"enter, exit, focus, blur",
       "/Subtype /Widget /FT /Btn /AA << /E " + named + " /X " + named + " /Fo " + named + " /Bl " + named + " /D " +
           named + " >>",
       {{"E", 1}, {"X", 1}, {"Fo", 1}, {"Bl", 1}, {"D", 1}, {"U", 0}},
       "",
       ""},
  };
  // The first case has a destination and no action at all, and still gives one link under "U". In
  // the second, the annotation's own action and its U trigger both land there, which makes 2.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto list = read({c.dict + " " + rect});
    ASSERT_EQ(list.size(), 1u);
    for (const auto &[event, count] : c.links) EXPECT_EQ(linkCount(*list[0], event), count) << event;
    EXPECT_EQ(list[0]->pageOpenAction(), c.open);
    EXPECT_EQ(list[0]->pageCloseAction(), c.close);
  }
}

// Getting the annotations has already read the actions once. A second reading must replace those
// links or leave them alone: if it appended, each count below would be 2.
TEST_F(AnnotReadTest, ReadingTwiceAddsNoLinks) {
  auto doc = open(annotsDocument({std::string("/Subtype /Screen ") + rect +
                                  "/A << /S /Named /N /NextPage >> /AA << /PV << /S /Named /N /FirstPage >> "
                                  "/C << /S /Named /N /PrevPage >> >>"}));
  auto p = page(doc);
  std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  // With the flag down the annotation counts as not yet read, though it still holds the links of
  // the first reading. That is the state in which a repeat could double them.
  a->setParsed(false);
  p->setAnnotation(a);
  // The lock needs a name: an unnamed temporary would release the page at the end of this
  // statement, before the actions are read.
  LMAnnotPageLock lock = LMAnnotPageLock::nested(doc->mainEngine(), 1);
  p->getActionLinksAnnotPageNo(0, a, 1);
  EXPECT_EQ(linkCount(*a, "U"), 1u);
  EXPECT_EQ(linkCount(*a, "PV"), 1u);
  EXPECT_EQ(linkCount(*a, "C"), 1u);
}

// Each action stands alone on a Link annotation, so its link is the first under "U". An action
// type that nobody knows still gives a link, of type Other, and is not dropped.
TEST_F(AnnotReadTest, WhatEachActionGives) {
  struct Case {
    const char *what;
    std::string dict;
    int type;
    std::string destURI;
    // 0 means that the page is not checked for this case, not that the link must answer 0.
    int destPageNo;
  };
  // Pages are numbered from object 3, so the GoTo destination 4 0 R is page 2. The script of a
  // JavaScript action does not show up in destURI, which stays empty.
  const Case cases[] = {
      {"GoTo", "/Subtype /Link /A << /S /GoTo /D [4 0 R /Fit] >>", LMLinkTypeGoTo, "", 2},
      // Spaces and accents stay as the PDF stores them.
      {"URI with spaces", "/Subtype /Link /A << /S /URI /URI (https://example.com/a b/c%20d.html) >>", LMLinkTypeURI,
       "https://example.com/a b/c%20d.html", 0},
      {"Launch", "/Subtype /Link /A << /S /Launch /F (my file.pdf) >>", LMLinkTypeLaunch, "my file.pdf", 0},
      {"GoToR", "/Subtype /Link /A << /S /GoToR /F (other doc.pdf) /D [0 /Fit] >>", LMLinkTypeGoToR, "other doc.pdf",
       0},
      {"Named", "/Subtype /Link /A << /S /Named /N /LastPage >>", LMLinkTypeNamed, "LastPage", 0},
      {"JavaScript", "/Subtype /Link /A << /S /JavaScript /JS (app.alert(1)) >>", LMLinkTypeJavaScript, "", 0},
      {"unknown", "/Subtype /Link /A << /S /Fly >>", LMLinkTypeOther, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = open(annotsDocument({c.dict + " " + rect}, {}, 3));
    auto list = page(doc)->getAnnotations();
    ASSERT_EQ(list.size(), 1u);
    std::shared_ptr<LMLink> link = firstLink(*list[0], "U");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->type(), c.type);
    EXPECT_EQ(link->destURI(), c.destURI);
    // This compares pointers: the link must lead back to the very annotation in the list, not to
    // an equal copy.
    EXPECT_EQ(link->annotation(), list[0]);
    EXPECT_EQ(link->screenMode(), 3);
    // The value is -1 for every action here, the GoTo included, whose target is found through
    // getDestPageNo instead.
    EXPECT_EQ(link->destRefNo(), -1);
    if (c.destPageNo) EXPECT_EQ(link->getDestPageNo(), c.destPageNo);
    // A Link annotation's link fields follow its first link.
    EXPECT_EQ(list[0]->getLinkAction(), c.type);
  }
}

// NextPage and PrevPage count from the page that holds the annotation, and the result is not held
// within the document. From page 5 of five, NextPage gives 6; from page 1, PrevPage gives 0, the
// same answer as for a name that is not standard. A caller has to check the range before going
// there.
TEST_F(AnnotReadTest, StandardPageNames) {
  struct Case {
    const char *name;
    int onPage;
    int pageNo;
  };
  for (const Case &c : {Case{"NextPage", 3, 4}, Case{"PrevPage", 3, 2}, Case{"FirstPage", 3, 1}, Case{"LastPage", 3, 5},
                        Case{"PrevPage", 1, 0}, Case{"NextPage", 5, 6}, Case{"Other", 3, 0}}) {
    // The annotation on page onPage of five.
    std::map<int, std::string> objects;
    for (int p = 1; p <= 5; ++p) {
      // Page p is object 2 + p, so five pages take objects 3 to 7 and leave 10 free for the
      // annotation. Only the page under test refers to it, which fixes the page that the relative
      // names start from.
      objects[2 + p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]" +
                       std::string(p == c.onPage ? " /Annots [10 0 R]" : "") + " >>";
    }
    objects[10] = std::string("<< /Type /Annot /Subtype /Link ") + rect + "/A << /S /Named /N /" + c.name + " >> >>";
    auto doc = open(zztest::PdfBuilder::documentWith(5, "", objects));
    auto list = page(doc, c.onPage)->getAnnotations();
    ASSERT_EQ(list.size(), 1u);
    std::shared_ptr<LMLink> link = firstLink(*list[0], "U");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->destURItoDestPageNo(), c.pageNo) << c.name << " on " << c.onPage;
  }
}

// Flag 1 turns the action's field list from the fields to act on into the fields to spare. With no
// list given, the flag therefore selects both forms of the page, and its absence selects none.
TEST_F(AnnotReadTest, FormTargetsOfResetAndSubmit) {
  struct Case {
    const char *what;
    std::string action;
    std::size_t targets;
  };
  for (const Case &c :
       {Case{"reset, excluding none: every form", "<< /S /ResetForm /Flags 1 >>", 2},
        Case{"reset, including none: none", "<< /S /ResetForm >>", 0},
        Case{"submit, excluding none", "<< /S /SubmitForm /F << /FS /URL /F (https://example.com/x) >> /Flags 1 >>", 2},
        Case{"reset, a target that is no field", "<< /S /ResetForm /Fields [99 0 R] >>", 0}}) {
    auto doc = open(annotsDocument({std::string("/Subtype /Widget /FT /Btn ") + rect + "/A " + c.action}));
    auto p = page(doc);
    auto f1 = std::make_shared<LMForm>(), f2 = std::make_shared<LMForm>();
    // The forms are set before the annotations are asked for, because the targets are picked from
    // the page's forms. Blank forms are enough: "all but none" needs no field number to match.
    p->setForms({f1, f2});
    auto list = p->getAnnotations();
    ASSERT_EQ(list.size(), 1u) << c.what;
    std::shared_ptr<LMLink> link = firstLink(*list[0], "U");
    ASSERT_TRUE(link) << c.what;
    EXPECT_EQ(link->targetFields().size(), c.targets) << c.what;
  }
}

// The annotations are numbered from 10 in the order given, so 11 is the Screen after the link.
// Hide names its target under /T and a rendition under /AN; both end in the same field of the
// annotation. GoTo acts on no annotation and leaves 0.
TEST_F(AnnotReadTest, TheTargetOfAnActionIsKeptAsRead) {
  struct Case {
    const char *what;
    std::string action;
    int type;
    int target;
  };
  // Every case gets this rendition in its document, but only the rendition action refers to it.
  const std::map<int, std::string> more = {{20, "<< /S /MR /C << /S /MCD /CT (video/mp4) /D << /F (m.mp4) >> >> >>"}};
  for (const Case &c : {Case{"hide", "<< /S /Hide /T 11 0 R >>", LMLinkTypeHide, 11},
                        Case{"rendition", "<< /S /Rendition /OP 0 /AN 11 0 R /R 20 0 R >>", LMLinkTypeRendition, 11},
                        Case{"GoTo", "<< /S /GoTo /D [3 0 R /Fit] >>", LMLinkTypeGoTo, 0}}) {
    auto list =
        read({std::string("/Subtype /Link ") + rect + "/A " + c.action, std::string("/Subtype /Screen ") + rect}, more);
    ASSERT_EQ(list.size(), 2u) << c.what;
    std::shared_ptr<LMLink> link = firstLink(*list[0], "U");
    ASSERT_TRUE(link) << c.what;
    EXPECT_EQ(link->type(), c.type) << c.what;
    EXPECT_EQ(list[0]->getLinkTargetRefNo(), c.target) << c.what;
  }
}

// Ranges are in milliseconds and become seconds, so 1500 is read as 1.5. A colour is one integer
// with red in the lowest byte: 255 is 0x0000FF, pure red, and 16711680 is 0xFF0000, pure blue. A
// colour of -1 means none.
TEST_F(AnnotReadTest, RenditionSubtitlesAndTheirColours) {
  // An audio rendition whose captions have colours and quadrilaterals.
  const std::map<int, std::string> more = {
      {20, "<< /S /MR /C << /S /MCD /CT (audio/mpeg) /D << /F (a.mp3) >> >> /DIDAZ_SUBTITLES ["
           "<< /Range [0 1500] /Title (one) /Color 255 /QuadPoints [10 190 50 190 10 180 50 180] >> "
           "<< /Range [1500 4000] /Title (two) /Color -1 >> "
           "<< /Range [4000 5000] /Title (three) /Color 16711680 /AnimationDuration 2500 >> ] >>"}};
  auto doc = open(annotsDocument(
      {std::string("/Subtype /Screen ") + rect + "/A << /S /Rendition /OP 0 /AN 10 0 R /R 20 0 R >>"}, more));
  auto list = page(doc)->getAnnotations();
  ASSERT_EQ(list.size(), 1u);
  std::shared_ptr<LMLink> link = firstLink(*list[0], "U");
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->isAudio());
  const std::vector<std::shared_ptr<LMSubtitle>> subs = link->subtitles();
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_TRUE(list[0]->hasSubtitles());
  EXPECT_FALSE(link->noSubtitleFrame()) << "one caption has quadrilaterals";
  EXPECT_EQ(subs[0]->caption, "one");
  EXPECT_DOUBLE_EQ(subs[0]->startTime, 0);
  EXPECT_DOUBLE_EQ(subs[0]->endTime, 1.5);
  ASSERT_TRUE(subs[0]->color);
  EXPECT_DOUBLE_EQ(subs[0]->color->red(), 1) << "0x0000FF is red";
  EXPECT_DOUBLE_EQ(subs[0]->color->blue(), 0);
  ASSERT_EQ(subs[0]->quads.size(), 1u);
  // Page space (10, 190)-(50, 180) on a 200-point page: y down in bounds
  // space; the third and fourth points exchanged.
  const LMSubtitle::Quad want = {{10, 10}, {50, 10}, {50, 20}, {10, 20}};
  EXPECT_EQ(subs[0]->quads[0], want);
  // The frame is the box around the quadrilateral: 50 - 10 = 40 wide and 20 - 10 = 10 high.
  EXPECT_EQ(subs[0]->frame, (plat::Rect{10, 10, 40, 10}));
  // No colour of its own nor on the link: the configuration's, which the
  // open read from the PDF (yellow at 64/255 when the PDF names none).
  ASSERT_TRUE(subs[1]->color);
  EXPECT_EQ(*subs[1]->color, plat::Color::rgb(1, 1, 0, 64 / 255.0));
  ASSERT_TRUE(subs[2]->color);
  EXPECT_DOUBLE_EQ(subs[2]->color->blue(), 1);
  // The 2500 milliseconds end as whole seconds, so the half is lost.
  EXPECT_EQ(subs[2]->animationDuration, 2);
  // A second link of the same clip on the page shares the list.
  auto again = page(doc)->getLinkPageNoAnnotDefaultLink(static_cast<LinkAction *>(link->handle()), 1, list[0], nullptr);
  ASSERT_TRUE(again);
  // The lists hold shared pointers, so equality means the same caption objects. Captions read
  // afresh with equal text would fail here.
  EXPECT_EQ(again->subtitles(), subs);
  EXPECT_FALSE(again->noSubtitleFrame()) << "from the cache";
}

// The first annotation carries its file inside the document; the second only names a file outside
// it. Data can be had from the first alone, and asking the second must fail without side effects.
TEST_F(AnnotReadTest, EmbeddedDataOfALink) {
  const std::map<int, std::string> more = {{20, zztest::PdfBuilder::streamBody("/Type /EmbeddedFile", "hello bytes")}};
  auto doc = open(annotsDocument(
      {std::string("/Subtype /FileAttachment ") + rect + "/FS << /Type /Filespec /F (note.txt) /EF << /F 20 0 R >> >>",
       std::string("/Subtype /Link ") + rect + "/A << /S /Launch /F (missing.txt) >>"},
      more));
  auto p = page(doc);
  auto list = p->getAnnotations();
  ASSERT_EQ(list.size(), 2u);
  std::shared_ptr<LMLink> embedded = firstLink(*list[0], "U");
  ASSERT_TRUE(embedded);
  EXPECT_EQ(embedded->type(), LMLinkTypeFileAttachment);
  EXPECT_TRUE(embedded->isEmbeded());
  EXPECT_EQ(embedded->destURI(), "note.txt");
  EXPECT_EQ(p->dataForLink(embedded), "hello bytes");
  const std::string out = temp.path("out.bin");
  EXPECT_TRUE(p->saveDataForLinkPath(embedded, out));
  EXPECT_EQ(zztest::fileBytes(out), "hello bytes");
  std::shared_ptr<LMLink> none = firstLink(*list[1], "U");
  ASSERT_TRUE(none);
  EXPECT_FALSE(p->dataForLink(none));
  const std::string nothing = temp.path("nothing.bin");
  EXPECT_FALSE(p->saveDataForLinkPath(none, nothing));
  EXPECT_FALSE(std::filesystem::exists(nothing)) << "no file without a stream";
  // Reading data opens links in the engine, and each must be released again, also on the path
  // where no stream was found. A count above 0 would be a leaked handle.
  EXPECT_EQ(doc->mainEngine()->Link_GetNumLinks(), 0) << "the page's links released";
}

// The two annotations are objects 10 and 11. Number 12 is the first one unused, and it gives null,
// as does the search for an audio link on a page without any.
TEST_F(AnnotReadTest, AnnotationsByObjectNumber) {
  auto doc = open(annotsDocument({std::string("/Subtype /Text ") + rect, std::string("/Subtype /Square ") + rect}));
  auto p = page(doc);
  auto list = p->getAnnotations();
  EXPECT_EQ(p->getAnnotationWithRefNo(11), list[1]);
  EXPECT_EQ(p->getAnnotationWithRefNo(12), nullptr);
  EXPECT_EQ(p->firstAudioLink(), nullptr);
}

// An audio rendition without captions gets one made from its annotation: the text from /MK /CA,
// the place from /QuadPoints, and a range of 0 to 0, as there is no timing to take. Video links
// are left without.
TEST_F(AnnotReadTest, AnAudioLinkWithoutSubtitlesCaptionsItsQuadrilaterals) {
  const std::map<int, std::string> more = {
      {20, "<< /S /MR /C << /S /MCD /CT (audio/mpeg) /D << /F (a.mp3) >> >> /SP << /BE << /B [0 0 1] >> >> >>"}};
  auto doc = open(
      annotsDocument({std::string("/Subtype /Screen ") + rect +
                          "/MK << /CA (Read aloud) >> /QuadPoints [10 190 50 190 10 180 50 180] "
                          "/A << /S /Rendition /OP 0 /AN 10 0 R /R 20 0 R >>",
                      std::string("/Subtype /Screen ") + rect + "/A << /S /Rendition /OP 0 /AN 11 0 R /R 21 0 R >>"},
                     {{20, more.at(20)}, {21, "<< /S /MR /C << /S /MCD /CT (video/mp4) /D << /F (v.mp4) >> >> >>"}}));
  auto list = page(doc)->getAnnotations();
  ASSERT_EQ(list.size(), 2u);
  std::shared_ptr<LMLink> audio = firstLink(*list[0], "U");
  ASSERT_TRUE(audio);
  // This stays true although the list below holds one caption: it tells that the rendition itself
  // brought none.
  EXPECT_TRUE(audio->noSubtitle());
  const std::vector<std::shared_ptr<LMSubtitle>> subs = audio->subtitles();
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_DOUBLE_EQ(subs[0]->startTime, 0);
  EXPECT_DOUBLE_EQ(subs[0]->endTime, 0);
  EXPECT_EQ(subs[0]->caption, "Read aloud");
  EXPECT_EQ(subs[0]->pageNo, 1);
  ASSERT_EQ(subs[0]->quads.size(), 1u);
  // The path list as the page converts it, to a thousandth.
  EXPECT_NEAR(subs[0]->frame.origin.x, 10, 0.002);
  EXPECT_NEAR(subs[0]->frame.origin.y, 10, 0.002);
  EXPECT_NEAR(subs[0]->frame.size.width, 40, 0.002);
  EXPECT_NEAR(subs[0]->frame.size.height, 10, 0.002);
  // The link's blue at the alpha of a caption highlight.
  ASSERT_TRUE(subs[0]->color);
  EXPECT_DOUBLE_EQ(subs[0]->color->blue(), 1);
  EXPECT_DOUBLE_EQ(subs[0]->color->alpha(), 64 / 255.0);
  EXPECT_TRUE(list[0]->hasSubtitles());
  // A video link gets none.
  std::shared_ptr<LMLink> video = firstLink(*list[1], "U");
  ASSERT_TRUE(video);
  EXPECT_TRUE(video->subtitles().empty());
  EXPECT_FALSE(list[1]->hasSubtitles());
}

// Entries a damaged or hostile file may hold: each is read (or skipped) to
// a defined result, and no image is made from sizes beyond reason.
TEST_F(AnnotReadTest, HostileEntriesAreReadSafely) {
  struct Case {
    const char *what;
    std::vector<std::string> annots;
    std::map<int, std::string> more;
  };
  // Annotations 10 and 11 name each other, and the action names itself as its next, so following
  // references without a stop would never end. Five numbers, or six, do not fill a quadrilateral
  // of eight. The image claims 2147483647 pixels each way, about 1.4e19 bytes at three per pixel,
  // which is beyond a signed 64-bit integer, while its stream holds three bytes.
  const Case cases[] = {
      {"popup and parent loop",
       {std::string("/Subtype /Text ") + rect + "/Popup 11 0 R /Parent 11 0 R",
        std::string("/Subtype /Popup ") + rect + "/Parent 10 0 R /Popup 10 0 R"},
       {}},
      {"action chain looping on itself",
       {std::string("/Subtype /Link ") + rect + "/A 20 0 R"},
       {{20, "<< /S /Named /N /NextPage /Next 20 0 R >>"}}},
      {"odd and huge quadrilaterals",
       {std::string("/Subtype /Highlight ") + rect + "/QuadPoints [1 2 3 4 5]",
        std::string("/Subtype /Highlight ") + rect + "/QuadPoints [1e300 -1e300 1e300 1e300 0 0 0 0]"},
       {}},
      {"overflowing image size",
       {"/Subtype /Stamp /Rect [0 0 200 200] /DIDAZ_IMAGE 20 0 R"},
       {{20, zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Image /Width 2147483647 /Height 2147483647 "
                                            "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                                            "xyz")}}},
      {"subtitle of three points",
       {std::string("/Subtype /Screen ") + rect + "/A << /S /Rendition /OP 0 /AN 10 0 R /R 20 0 R >>"},
       {{20, "<< /S /MR /C << /S /MCD /CT (audio/mpeg) /D << /F (a.mp3) >> >> /DIDAZ_SUBTITLES "
             "[<< /Range [0 10] /QuadPoints [1 2 3 4 5 6] >> << /Range (x) >> 7] >>"}}},
      {"keys of the wrong type",
       {std::string("/Subtype /FreeText ") + rect +
        "/Contents 5 /NM [1] /C (red) /IC 3 /BS 4 /Q (one) /IT 9 /AA 7 /A (go) /DIDAZ_DRAGNDROP.ID 5"},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = open(annotsDocument(c.annots, c.more));
    doc->setAnnotationImageScale(1);
    auto p = page(doc);
    for (const std::shared_ptr<LMAnnotation> &a : p->getAnnotations()) {
      const plat::Rect b = a->getBounds();
      // The check rejects infinity and NaN alike, either of which could come out of arithmetic on
      // coordinates such as 1e300.
      EXPECT_TRUE(std::isfinite(b.size.width) && std::isfinite(b.size.height));
      for (const auto &[event, links] : a->actions()) {
        // The result does not matter here; the call has to return for every link that was read.
        for (const auto &l : links) l->destURItoDestPageNo();
      }
      // No image at all is a fair outcome. One that is made may have at most 16,777,216 pixels, as
      // in 4096 by 4096.
      if (std::shared_ptr<LMImage> image = p->getAnnotationAppearImageBounds(a, b))
        EXPECT_LE(image->width() * image->height(), std::uint64_t(1) << 24);
    }
    // Entries that are skipped midway must not leave the page's list locked: 0 means that no page
    // is held.
    EXPECT_EQ(doc->mainEngine()->Annot_GetLockedPage(), 0);
  }
}

} // namespace
