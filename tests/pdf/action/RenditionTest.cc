// Rendition actions and renditions: operations, selectors and clip
// sections (with their loops), screen and play parameters, window titles by
// language, subtitles, the shared cache, and the orientation test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EngineParams.h"
#include "ErrorCapture.h"
#include "MemStreams.h"
#include "ParseObject.h"
#include "PdfBuilder.h"
#include "pdf/action/Link.h"
#include "pdf/action/MediaAction.h"
#include "pdf/action/Rendition.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GHash.h"
#include "util/GString.h"

using zztest::ErrorCapture;
using zztest::PdfBuilder;

namespace {

// A usable media clip as PDF text, spliced into larger dictionaries below. It names its file
// without embedding it, which is enough for a rendition to be ok.
const char *const clip = "<< /S /MCD /CT (video/mp4) /D << /F (movie.mp4) >> /N (clip) /P << /TF (TEMPNEVER) >> >>";

// The tests depend on how this document is numbered: object 4 is page 2 and object 2 is the page
// tree node, so extra objects must use other numbers.
std::unique_ptr<PDFDoc> docWith(const std::map<int, std::string> &objs) {
  return std::make_unique<PDFDoc>(zztest::memStream(PdfBuilder::documentWith(3, "", objs)));
}

// Accepts a direct dictionary or a reference such as 20 0 R, since fetch resolves the one and
// passes the other through. The rendition is told its reference is 0 0 in either case, so it does
// not know its own object number. The deleter drops one reference count instead of deleting.
std::unique_ptr<Rendition, void (*)(Rendition *)> rendition(XRef *xref, const std::string &text) {
  Object dict;
  zztest::parseObject(text, xref, &dict);
  Object resolved;
  dict.fetch(xref, &resolved);
  return {new Rendition(Ref{0, 0}, &resolved), [](Rendition *r) { r->decRefCnt(); }};
}

// Returns an object even when the dictionary is unusable; callers look at isOk. The caller owns
// the result.
LinkRendition *action(PDFDoc *doc, const std::string &text) {
  Object obj;
  zztest::parseObject(text, doc->getXRef(), &obj);
  return new LinkRendition(doc, &obj);
}

// The result is 1 when the third point lies to the left of the line from the first to the second.
// For (0,0), (10,0), (5,1) the cross product is 10 * 1 - 0 * 5 = 10, so 1. Points on the line and
// a line of zero length give 0. Close to the line the sign alone does not decide: (15,15.001),
// beyond the end of the segment, gives 1, but (5,5.001), within it, gives 0.
TEST(IsCCW, Orientation) {
  struct {
    double p[6];
    int ccw;
  } cases[] = {
      {{0, 0, 10, 0, 5, 1}, 1},        {{0, 0, 10, 0, 5, -1}, 0}, {{0, 0, 10, 10, 15, 15.001}, 1},
      {{0, 0, 10, 10, 5, 5.001}, 0},   {{0, 0, 10, 0, 5, 0}, 0},  {{10, 0, 0, 0, 5, -1}, 1},
      {{0, 0, 0, 10, -1, 5}, 1},       {{0, 0, 0, 10, 1, 5}, 0},  {{0, 10, 0, 0, 1, 5}, 1},
      {{0, 0, 10, 0.0005, 5, 0.1}, 1}, {{0, 0, 10, 10, 3, 9}, 1}, {{0, 0, 10, 10, 9, 3}, 0},
      {{0, 0, 10, 10, -5, -5}, 0},     {{0, 0, 0, 0, 1, 1}, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(IsCCW(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5]), c.ccw)
        << c.p[0] << "," << c.p[1] << " " << c.p[2] << "," << c.p[3] << " " << c.p[4] << "," << c.p[5];
  }
}

TEST(RenditionActions, Operations) {
  auto doc = docWith({{12, "<< /Subtype /Screen >>"}});
  // A fragment to splice into an action dictionary, not a dictionary of its own.
  std::string withRend = std::string("/R << /S /MR /C ") + clip + " >>";
  struct Case {
    std::string action;
    int op;
    bool ok;
    bool message;
  };
  // Operations 0, 1, 3 and 4 need /AN as a reference, as a direct annotation dictionary is
  // refused; 0 and 4 also need a rendition with a usable clip. Operation 7 passes without either,
  // and a script makes the action valid even though its operation is -1.
  const Case cases[] = {
      {"<< /OP 1 /AN 12 0 R >>", 1, true, false},
      {"<< /OP 1 >>", -1, false, true},
      {"<< /OP 3 /AN << /Subtype /Screen >> >>", -1, false, true},
      {"<< /OP 0 /AN 12 0 R >>", -1, false, true}, // play needs a rendition
      {"<< /OP 0 /AN 12 0 R " + withRend + " >>", 0, true, false},
      {"<< /OP 4 " + withRend + " >>", -1, false, true},
      {"<< /OP 0 /AN 12 0 R /R << /S /MR /C << /S /MCD /D << >> >> >> >>", -1, false, true},
      {"<< /OP 7 >>", 7, true, false},
      {"<< /OP -1 /JS (play()) >>", -1, true, false},
      {"<< >>", -1, false, true},
  };
  for (const Case &c : cases) {
    ErrorCapture ec;
    std::unique_ptr<LinkRendition> a(action(doc.get(), c.action));
    // A refused action reports -1 whatever /OP said, so -1 alone does not mean failure: the script
    // case has it too and is ok.
    EXPECT_EQ(a->getOperation(), c.op) << c.action;
    EXPECT_EQ(a->isOk() != 0, c.ok) << c.action;
    // The same message serves for every refusal in the table, including those where /OP is
    // present.
    EXPECT_EQ(ec.has("Rendition action is missing both the OP and JS key "), c.message) << c.action;
  }
}

TEST(Renditions, MediaClipAndParameters) {
  auto doc = docWith({});
  // /SP holds the screen parameters and /P the play parameters, both given here in their /BE
  // dictionaries. Window type 0 is the floating window, which is what lets the /F details be read.
  auto r =
      rendition(doc->getXRef(),
                std::string("<< /S /MR /N (name) /C ") + clip +
                    " /SP << /BE << /W 0 /B [1 0.5 0] /F << /D [320 240] /P 2 /T true /RT 1 /R 2 /UC false >> >> >>"
                    " /P << /BE << /V 50 /C true /A false /RC 2.5 /D << /S /T /T << /S /S /V 12.5 >> >> >> >> >>");
  ASSERT_TRUE(r->isOk());
  MediaClipData *mc = r->getMediaClip();
  EXPECT_EQ(std::string(mc->getName()->getCString()), "clip");
  EXPECT_EQ(std::string(mc->getTempFilePolicy()->getCString()), "TEMPNEVER");
  EXPECT_EQ(std::string(mc->getMediaFile()->getContentType()->getCString()), "video/mp4");
  EXPECT_EQ(std::string(mc->getMediaFile()->getFileName()->getCString()), "movie.mp4");
  EXPECT_EQ(std::string(r->getName()->getCString()), "name");
  EXPECT_EQ(r->getWindowType(), 0);
  EXPECT_EQ(r->getBgRed(), 255);
  // Colour parts from 0 to 1 are scaled to 255 and rounded: 0.5 * 255 = 127.5 becomes 128.
  EXPECT_EQ(r->getBgGreen(), 128);
  EXPECT_EQ(r->getBgBlue(), 0);
  EXPECT_EQ(r->getWindowWidth(), 320);
  EXPECT_EQ(r->getWindowHeight(), 240);
  EXPECT_EQ(r->getWindowPosition(), 2);
  EXPECT_EQ(r->getTitleBar(), 1);
  EXPECT_EQ(r->getWindowRelativeTo(), 1);
  EXPECT_EQ(r->getResize(), 2);
  EXPECT_EQ(r->getUserCanClose(), 0);
  EXPECT_EQ(r->getVolume(), 50);
  EXPECT_EQ(r->getShowController(), 1);
  EXPECT_EQ(r->getAutoPlay(), 0);
  EXPECT_EQ(r->getRepeatCount(), 2.5);
  // The duration is unwrapped from two nested dictionaries, the outer one of type /T and the inner
  // timespan of type /S with its value in seconds.
  EXPECT_EQ(r->getDuration(), 12.5);
  // The dictionary sets no fit, so this is the default.
  EXPECT_EQ(r->getFitMode(), 5);

  // reset restores every default.
  EXPECT_EQ(r->reset(nullptr), 1);
  EXPECT_FALSE(r->isOk());
  EXPECT_EQ(r->getWindowType(), 3);
  // -1 marks a background colour that was not set, which keeps it apart from black at 0.
  EXPECT_EQ(r->getBgRed(), -1);
  EXPECT_EQ(r->getWindowWidth(), 100);
  EXPECT_EQ(r->getWindowHeight(), 20);
  EXPECT_EQ(r->getVolume(), 100);
  EXPECT_EQ(r->getRepeatCount(), 1.0);

  auto forever =
      rendition(doc->getXRef(), std::string("<< /S /MR /C ") + clip + " /P << /BE << /D << /S /F >> >> >> >>");
  // A duration of type /F has no end and is stored as -1, not as a number of seconds.
  EXPECT_EQ(forever->getDuration(), -1);
  // Window details are read only for a floating window.
  auto embedded =
      rendition(doc->getXRef(), std::string("<< /S /MR /C ") + clip + " /SP << /BE << /F << /D [1 2] >> >> >> >>");
  // Without /W the window type keeps its default, so the size [1 2] is ignored and the default
  // width remains.
  EXPECT_EQ(embedded->getWindowWidth(), 100);
}

TEST(Renditions, SelectorsAndClipSections) {
  ErrorCapture ec;
  // Objects 20 and 32 are selectors that list themselves, and 30 and 31 are clip sections that
  // point at each other, so following them without a check would never end.
  auto doc = docWith(
      {{20, "<< /S /SR /R [21 0 R 20 0 R 22 0 R] >>"},
       {21, "<< /S /MR /N (first) /C << /S /MCD /D << >> >> >>"},
       {22, std::string("<< /S /MR /C ") + clip + " >>"},
       {30, "<< /S /MCS /BE << /B << /S /T /T << /S /S /V 2 >> >> /E << /S /T /T << /S /S /V 10 >> >> >> /D 31 0 R >>"},
       {31, "<< /S /MCS /D 30 0 R >>"},
       {32, "<< /S /SR /R [32 0 R] >>"}});
  XRef *xref = doc->getXRef();
  // The first alternative has no usable clip, the second one has; fields of both stay.
  auto sel = rendition(xref, "20 0 R");
  EXPECT_TRUE(sel->isOk());
  // The name comes from object 21, whose clip was rejected, while the usable clip comes from
  // object 22, which has no name. Trying the next alternative does not clear what the previous one
  // set.
  EXPECT_EQ(std::string(sel->getName()->getCString()), "first");
  EXPECT_EQ(ec.count("Loop in rendition selector"), 2); // 20 within itself, then 21 met again

  // A section wraps another clip and limits it: /B and /E give the begin and end in seconds, and
  // the file itself is found by following /D.
  auto section = rendition(xref, std::string("<< /S /MR /C << /S /MCS /BE << /B << /S /T /T << /S /S /V 2 >> >> "
                                             "/E << /S /T /T << /S /S /V 10 >> >> >> /D ") +
                                     clip + " >> >>");
  EXPECT_TRUE(section->isOk());
  EXPECT_EQ(section->getSectionBegin(), 2);
  EXPECT_EQ(section->getSectionEnd(), 10);

  // The chain goes from 30 to 31 and back to 30, where it is cut off with one message. No clip
  // data was reached, so the rendition is not ok.
  auto loop = rendition(xref, "<< /S /MR /C 30 0 R >>");
  EXPECT_FALSE(loop->isOk());
  EXPECT_EQ(ec.count("Loop in media clip sections"), 1);
  auto selfSelector = rendition(xref, "32 0 R");
  EXPECT_FALSE(selfSelector->isOk());

  // Chains of distinct direct sections end at a depth bound.
  std::string deep = clip;
  // Direct dictionaries have no object number to recognise them by, so a check for repeated
  // references cannot stop this chain. The innermost clip is usable, which means that isOk is
  // false only because the descent ended before reaching it.
  for (int i = 0; i < 100; ++i) deep = "<< /S /MCS /D " + deep + " >>";
  auto deepClip = rendition(xref, "<< /S /MR /C " + deep + " >>");
  EXPECT_FALSE(deepClip->isOk());
  std::string deepSel = std::string("<< /S /MR /C ") + clip + " >>";
  // Selectors have a bound of their own with its own message, and 40 levels exceed it although a
  // good rendition sits at the bottom.
  for (int i = 0; i < 40; ++i) deepSel = "<< /S /SR /R [" + deepSel + "] >>";
  auto deepSelector = rendition(xref, deepSel);
  EXPECT_FALSE(deepSelector->isOk());
  EXPECT_TRUE(ec.has("Rendition selectors nested too deeply"));
}

TEST(Renditions, WindowTitleByLanguage) {
  // Entries alternate between a language and its title. The returned vector holds bare pointers,
  // and the strings belong to keep, which must outlive it. Growing keep is harmless, as it moves
  // the owning pointers and not the strings.
  auto list = [](std::initializer_list<const char *> items, std::vector<std::unique_ptr<GString>> *keep) {
    std::vector<GString *> v;
    for (const char *s : items) {
      keep->emplace_back(new GString(s));
      v.push_back(keep->back().get());
    }
    return v;
  };
  std::vector<std::unique_ptr<GString>> keep;
  auto tt = list({"en-US", "Movie", "de", "Film"}, &keep);
  auto title = [&](const std::vector<GString *> &entries, const char *lang) {
    // The selected title is a new string owned by the caller, hence the unique_ptr.
    std::unique_ptr<GString> t(Rendition::selectWindowTitle(entries, lang));
    return t ? std::string(t->getCString()) : std::string("-");
  };
  // de-AT has no entry of its own and falls back to the plain language de. When nothing matches,
  // or no language is given, the first title is taken.
  EXPECT_EQ(title(tt, "de-AT"), "Film");
  EXPECT_EQ(title(tt, "en-US"), "Movie");
  EXPECT_EQ(title(tt, "fr"), "Movie");
  EXPECT_EQ(title(tt, nullptr), "Movie");
  auto withDefault = list({"en", "Movie", "", "Default"}, &keep);
  // An entry with an empty language is the default and goes before the first title when nothing
  // matches.
  EXPECT_EQ(title(withDefault, "fr"), "Default");
  // A language without a title after it is no pair, so nothing is selected even though the
  // language matches.
  EXPECT_EQ(title(list({"x"}, &keep), "x"), "-");

  // Through a rendition, with the language of the global parameters.
  zztest::EngineParams params;
  globalParams->setLanguage("de-AT");
  auto doc = docWith({});
  // The stray 5 in the title array is skipped without shifting the pairs after it, so de still
  // goes with Film.
  auto r = rendition(doc->getXRef(), std::string("<< /S /MR /C ") + clip +
                                         " /SP << /BE << /W 0 /F << /TT [(en-US) (Movie) 5 (de) (Film)] >> >> >> >>");
  EXPECT_EQ(std::string(r->getWindowTitle()->getCString()), "Film");
  auto noBar = rendition(doc->getXRef(), std::string("<< /S /MR /C ") + clip +
                                             " /SP << /BE << /W 0 /F << /T false /TT [(de) (Film)] >> >> >> >>");
  // A window without a title bar gets no title, even when one is listed.
  EXPECT_EQ(noBar->getWindowTitle(), nullptr);
}

TEST(Renditions, SubtitlesAndAnimations) {
  auto doc = docWith({{40, PdfBuilder::streamBody("", "1\n00:00:01,000 --> 00:00:02,000\nHi\n")},
                      {41, "<< /Not /AStream >>"},
                      {50, "<< /Type /XObject >>"}});
  // Of the five subtitles three are kept: a range must be exactly two numbers, which drops [1000
  // /a] and [1 2 3]. Index 1 below is therefore the fourth entry and index 2 the fifth.
  auto r = rendition(
      doc->getXRef(),
      std::string("<< /S /MR /C ") + clip +
          " /DIDAZ_SUBTITLES [<< /Range [0 1000] /Title (one) /Page 4 0 R /QuadPoints [0 0 10 0 0 5 10 5 1 1] "
          "/Color 255 /Animation 50 0 R /AnimationDuration 3 >> << /Range [1000 /a] >> << /Range [1 2 3] >> "
          "<< /Range [5 6] /QuadPoints [0 5 10 5 0 0 10 0] /MouseOverAnimation 50 0 R /MouseOverAnimationDuration 2 >> "
          "<< /Range [7 8] /QuadPoints [0 0 10 0 (x) 5 10 5] >>]"
          " /DIDAZ_EXT_SUBTITLES << /en 40 0 R /de 41 0 R /fr << /Length 0 >> >>"
          " /DIDAZ_ANIMATION 50 0 R /DIDAZ_ANIMATION_DURATION 4 /DIDAZ_COMPLETE_ANIMATION 50 0 R"
          " /DIDAZ_MOUSEOVER_ANIMATION_DURATION 9 >>");
  ASSERT_EQ(r->getNumSubtitles(), 3);
  MediaSubtitleInfo *s0 = r->getSubtitle(0);
  EXPECT_EQ(s0->getRangeStart(), 0);
  EXPECT_EQ(s0->getRangeEnd(), 1000);
  EXPECT_EQ(std::string(s0->getTitle()->getCString()), "one");
  // The page number stays 0 because a bare rendition keeps only the page reference; it is filled
  // in when the rendition is parsed as part of an action.
  EXPECT_EQ(s0->getPage(), 0);
  EXPECT_EQ(s0->getPageRef().num, 4);
  EXPECT_EQ(s0->getColor(), 255);
  EXPECT_EQ(s0->getAnimation(), 50);
  EXPECT_EQ(s0->getAnimationDuration(), 3);
  // Ten numbers make five points, but one quadrilateral of four is kept and the trailing 1 1 is
  // dropped.
  ASSERT_EQ(s0->getNumPoints(), 4);
  // Written bottom edge first, stored top edge first.
  const double *p = s0->getPoints();
  // Stored as x and y in turn. The input has the edge at y = 0 first and the edge at y = 5 second,
  // so the two halves trade places.
  std::vector<double> pts(p, p + 8);
  EXPECT_EQ(pts, (std::vector<double>{0, 5, 10, 5, 0, 0, 10, 0}));
  // Already top edge first: kept.
  MediaSubtitleInfo *s1 = r->getSubtitle(1);
  std::vector<double> pts1(s1->getPoints(), s1->getPoints() + 8);
  EXPECT_EQ(pts1, (std::vector<double>{0, 5, 10, 5, 0, 0, 10, 0}));
  EXPECT_EQ(s1->getMouseOverAnimation(), 50);
  EXPECT_EQ(s1->getMouseOverAnimationDuration(), 2);
  EXPECT_EQ(s1->getColor(), -1);
  EXPECT_EQ(s1->getPageRef().num, 0);
  // A string among the coordinates discards the points but not the subtitle.
  EXPECT_EQ(r->getSubtitle(2)->getNumPoints(), 0);
  EXPECT_EQ(r->getSubtitle(2)->getPoints(), nullptr);
  EXPECT_EQ(r->getSubtitle(3), nullptr);

  ASSERT_NE(r->getLangSubtitles(), nullptr);
  // Just the English entry survives: object 41 is a dictionary without a stream, and the French
  // one is direct, with no reference to store.
  EXPECT_EQ(r->getLangSubtitles()->getLength(), 1);
  EXPECT_EQ(r->getLangSubtitleRef("en")->num, 40);
  EXPECT_EQ(r->getLangSubtitleRef("de"), nullptr);
  // Setting a reference by hand does not repeat the check made in parsing: object 41 is no stream
  // but is stored all the same.
  r->setLangSubtitleRef("it", Ref{41, 0});
  EXPECT_EQ(r->getLangSubtitleRef("it")->num, 41);

  EXPECT_EQ(r->getAnimation().num, 50);
  EXPECT_EQ(r->getAnimationDuration(), 4);
  EXPECT_EQ(r->getCompleteAnimation().num, 50);
  // No duration is given for this animation, so it has the default of 1.
  EXPECT_EQ(r->getCompleteAnimationDuration(), 1);
  // The reference and the duration are read independently. With no mouse-over animation the number
  // is 0, yet its duration is still taken.
  EXPECT_EQ(r->getMouseOverAnimation().num, 0);
  EXPECT_EQ(r->getMouseOverAnimationDuration(), 9);
}

TEST(Renditions, SubtitlePagesAreFilledIn) {
  auto doc = docWith({{60, std::string("<< /S /MR /C ") + clip +
                               " /DIDAZ_SUBTITLES [<< /Range [0 1] /Page 4 0 R >> << /Range [1 2] >> "
                               "<< /Range [2 3] /Page 2 0 R >>] >>"}});
  Object obj;
  zztest::parseObject("<< /S /Rendition /OP 2 /AN 12 0 R /R 60 0 R >>", doc->getXRef(), &obj);
  // The last argument is the number of the page that triggers the action. It serves as the page of
  // each subtitle whose own /Page is absent or does not lead to a page.
  LinkAction *a = LinkAction::parseAction(doc.get(), &obj, nullptr, nullptr, nullptr, 3);
  ASSERT_NE(a, nullptr);
  Rendition *r = static_cast<LinkRendition *>(a)->getRendition();
  EXPECT_EQ(r->getSubtitle(0)->getPage(), 2); // page object 4 is page 2
  EXPECT_EQ(r->getSubtitle(1)->getPage(), 3); // the trigger's page
  EXPECT_EQ(r->getSubtitle(2)->getPage(), 3); // the page tree node is no page
  a->decRefCnt();
}

TEST(Renditions, SharedThroughTheCache) {
  auto doc = docWith({{60, std::string("<< /S /MR /C ") + clip + " >>"}, {61, "<< /S /MR >>"}});
  std::unique_ptr<LinkRendition> a(action(doc.get(), "<< /OP 0 /AN 12 0 R /R 60 0 R >>"));
  std::unique_ptr<LinkRendition> b(action(doc.get(), "<< /OP 3 /AN 12 0 R /R 60 0 R >>"));
  ASSERT_NE(a->getRendition(), nullptr);
  EXPECT_EQ(a->getRendition(), b->getRendition());
  // One count each for the two actions and one for the cache.
  EXPECT_EQ(a->getRendition()->getRefCnt(), 3);
  EXPECT_EQ(a->getRenditionRef().num, 60);
  Ref r60 = {60, 0};
  Rendition *cached = doc->getXRef()->getRenditionCache()->lookup(&r60);
  EXPECT_EQ(cached, a->getRendition());
  // The lookup added a count for its caller, which has to be given back or the count of 2 expected
  // below would be 3.
  cached->decRefCnt();
  b.reset();
  // Destroying the second action released its share, leaving the first action and the cache.
  EXPECT_EQ(a->getRendition()->getRefCnt(), 2);
  // A rendition without a usable clip is not kept.
  std::unique_ptr<LinkRendition> c(action(doc.get(), "<< /OP 3 /AN 12 0 R /R 61 0 R >>"));
  // The action drops a rendition that is not ok, and the lookup below shows that it was not cached
  // either, so a later action cannot pick it up from there.
  EXPECT_EQ(c->getRendition(), nullptr);
  Ref r61 = {61, 0};
  EXPECT_EQ(doc->getXRef()->getRenditionCache()->lookup(&r61), nullptr);
}

} // namespace
