// The player façade: every open road ends in one completion on the main
// queue after the call returned (also when the open fails inside it), the
// completion matches the façade's own model, blocks kept across a close,
// navigation codes and shadow navigation, presenter routing through the
// façade's own pop-ups, thumbnails that are always answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Control/FakePlayers.h"
#include "Corpus.h"
#include "DocumentPlayerTestUtil.h"
#include "Lib/Control/Document/LMDocumentFactory.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/Provider/LMDataProvider.h"
#include "Lib/Model/Document/Provider/LMDocumentProvider.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMPageThumbView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/lumPDFPlayer.h"
#include "PdfBuilder.h"
#include "Porter/Shimkit/UIView.h"
#include "Porter/Shimkit/UIViewControllerTransitionCoordinator.h"
#include "SizedDocument.h"
#include "TempDir.h"
#include "platform/base/FileManager.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/graphics/BitmapContext.h"

namespace {

// The host view is a toolkit view, as a host's is; the loop is turned and
// the scroll views under it laid out as the document player tests do.
struct Host : zzdocplayer::Host {
  // The superview for the opens in these tests. pump() also walks its subviews, so a scroll view
  // placed elsewhere would not be laid out by it.
  std::shared_ptr<UIView> ui = UIView::create({0, 0, 800, 600});
  // Turns everything an open may wait for. The step executor runs first and the main loop after
  // it, so that what a step leaves for the main queue can be delivered within the same round;
  // layout comes last and works on the scroll views that exist by then.
  void pump(int rounds = 40) {
    for (int i = 0; i < rounds; ++i) {
      if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
      plat::MainLoop::main().runFor(0.01);
      for (const auto &v : ui->subviews()) {
        // layoutSubviews() is called by hand on each scroll view directly under the host view;
        // subviews of another type fail the cast and are skipped.
        if (auto s = std::dynamic_pointer_cast<LMScrollView>(v)) s->layoutSubviews();
      }
    }
  }
};
using zztest::SizedDocument;

// Gives an empty string when there is no corpus directory or the file is not in it, and callers
// turn that into GTEST_SKIP. The directory is tested first because an empty one would make the
// path "/folder/name", looked up from the file system's root.
std::string corpusPdf(const std::string &folder, const std::string &name) {
  const std::string dir = zztest::corpusDir();
  const std::string path = dir + "/" + folder + "/" + name;
  return !dir.empty() && plat::FileManager::exists(path) ? path : std::string();
}
std::string pages4() { return corpusPdf("004-pdflatex-4-pages", "pdflatex-4-pages.pdf"); }
std::string locked() { return corpusPdf("005-libreoffice-writer-password", "libreoffice-writer-password.pdf"); }

// The completions a façade received, and whether one came inside the call.
struct Outcome {
  // One entry for each call of the completion, so comparing the whole vector with {0} checks the
  // code and the number of calls together.
  std::vector<int> codes;
  // Stays true once set. The test raises calling just around the open call, so a completion that
  // runs while it is raised was made inside the call.
  bool inCall = false;
  bool calling = false;
  // The block keeps a bare pointer to this Outcome, so the object must neither move nor be copied
  // to another place while an open can still complete.
  lumPDFPlayer::OpenCompletion completion() {
    return [this](const std::shared_ptr<lumPDFPlayer> &, int code) {
      if (calling) inCall = true;
      codes.push_back(code);
    };
  }
};

// Waits at most 100 times 5 rounds, then turns 10 more even when the count was reached at once, so
// that a surplus completion would show up in codes. Running out of rounds is not reported here;
// the caller sees it from codes.
void pumpUntil(Host &host, const Outcome &o, std::size_t count = 1) {
  for (int i = 0; i < 100 && o.codes.size() < count; ++i) host.pump(5);
  host.pump(10);
}

// Reads the whole file into memory, with 64u << 20 (67,108,864 bytes) as the read limit. A file
// that cannot be read gives an empty stream, not a null pointer.
std::shared_ptr<std::istream> fileStream(const std::string &path) {
  auto s = std::make_shared<std::stringstream>();
  *s << plat::FileManager::read(path, 64u << 20).value_or("");
  return s;
}

// Runs a table of open calls, each on a façade of its own, and holds them all to the same result:
// nothing inside the call, then exactly one code 0 and four pages. A new way to open needs only a
// new row.
TEST(PlayerFacade, EveryRoadCompletesOnceAfterTheCall) {
  const std::string file = pages4();
  if (file.empty()) GTEST_SKIP() << "no corpus";
  Host host;
  // Names ending in a space or holding bytes that are not UTF-8 are files
  // like any other: taken as given, not trimmed or re-encoded.
  zztest::TempDir odd;
  // The hex escape ends at the dot, which is no hex digit, so the name holds the single byte 0xFF,
  // a byte that valid UTF-8 does not contain.
  const std::string spaced = odd.path("spaced.pdf "), notUtf8 = odd.path("bad\xff.pdf");
  std::filesystem::copy_file(file, spaced);
  std::filesystem::copy_file(file, notUtf8);
  using Open = std::function<void(lumPDFPlayer &, Outcome &)>;
  // Wraps a step that fills in the provider into a full open. The returned block copies fill,
  // because the std::function passed in is a temporary that is gone once the table is built; host
  // outlives the table and is captured by reference.
  auto provider = [&](const std::function<void(LMDocumentProvider &)> &fill) {
    return [&host, fill](lumPDFPlayer &f, Outcome &o) {
      auto r = std::make_shared<LMDocumentProvider>();
      r->setSuperview(host.ui);
      fill(*r);
      f.openWithDocProvider(r, o.completion());
    };
  };
  // The blocks refer to file, spaced, notUtf8 and host by reference, so these must stay unchanged
  // until the loop has run. The row with a line break expects the same four pages as the plain
  // path, so a trailing newline must not spoil the lookup, whereas a trailing space belongs to the
  // name.
  const std::vector<std::pair<const char *, Open>> roads = {
      {"path", [&](lumPDFPlayer &f, Outcome &o) { f.openWithPath(file, host.ui, o.completion()); }},
      {"path with a line break",
       [&](lumPDFPlayer &f, Outcome &o) { f.openWithPath(file + "\n", host.ui, o.completion()); }},
      {"name ending in a space", [&](lumPDFPlayer &f, Outcome &o) { f.openWithPath(spaced, host.ui, o.completion()); }},
      {"name not UTF-8", [&](lumPDFPlayer &f, Outcome &o) { f.openWithPath(notUtf8, host.ui, o.completion()); }},
      {"stream",
       [&](lumPDFPlayer &f, Outcome &o) {
         f.openWithPathInputStream(file, fileStream(file), host.ui, nullptr, o.completion(), nullptr);
       }},
      {"data provider",
       [&](lumPDFPlayer &f, Outcome &o) {
         f.openWithDataProvider(std::make_shared<LMDataProvider>(file), host.ui, nullptr, o.completion());
       }},
      {"model",
       [&](lumPDFPlayer &f, Outcome &o) {
         // The model is made when the row runs, not when the table is built, so no document is
         // open ahead of its turn.
         auto d = LMDocumentFactory::documentWithPath(file);
         f.openWithDocument(d, host.ui, nullptr, o.completion());
       }},
      {"provider doc", provider([&](LMDocumentProvider &r) { r.setDoc(LMDocumentFactory::documentWithPath(file)); })},
      {"provider data provider",
       provider([&](LMDocumentProvider &r) { r.setDataProvider(std::make_shared<LMDataProvider>(file)); })},
      {"provider stream", provider([&](LMDocumentProvider &r) {
         r.setPath(file);
         r.setInputStream(fileStream(file));
       })},
      {"provider path", provider([&](LMDocumentProvider &r) { r.setPath(file); })},
  };
  for (const auto &[name, open] : roads) {
    auto facade = lumPDFPlayer::create();
    Outcome o;
    o.calling = true;
    open(*facade, o);
    o.calling = false;
    // Tested before the loop is turned: at this point only a completion made inside the call could
    // have added a code.
    EXPECT_TRUE(o.codes.empty()) << name << ": not inside the call";
    pumpUntil(host, o);
    EXPECT_FALSE(o.inCall) << name;
    EXPECT_EQ(o.codes, std::vector<int>{0}) << name;
    EXPECT_EQ(facade->pageCount(), 4) << name;
    EXPECT_TRUE(facade->isOpened()) << name;
    facade->close();
    // Lets work left over from the close run while the façade still exists, before the next road
    // starts.
    host.pump(5);
  }
}

// Covers opens that fail at different depths. The rule is the same for each: no code inside the
// call, even where the failure is known at once, and exactly one later. Only the code differs
// between the rows.
TEST(PlayerFacade, FailedOpensCompleteOnceWithTheModelsCode) {
  Host host;
  const std::string damaged = plat::Paths::join(host.platform.root(), "damaged.pdf");
  // Has a PDF header and the start of a catalog, but no endobj, cross-reference table or trailer,
  // so it gets past a look at the first bytes and fails in the parsing.
  ASSERT_TRUE(plat::FileManager::writeAtomically(damaged, "%PDF-1.4\n1 0 obj <</Type/Catalog>> garbage \x01\x02"));
  const std::string random = plat::Paths::join(host.platform.root(), "random.pdf");
  std::string noise;
  // Fixed noise, the same on each run: byte 0 is 13, byte 1 is 7932 & 0xff = 252. As 7919 is odd,
  // every byte value occurs once in each 256 bytes, and the 4096 bytes repeat that cycle 16 times.
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 7919 + 13) & 0xff));
  ASSERT_TRUE(plat::FileManager::writeAtomically(random, noise));
  // This test does not write settings.json, and still code 8 is expected: the answer comes from
  // the type of the path, not from a failed read.
  const std::string json = plat::Paths::join(host.platform.root(), "settings.json");
  const std::string half = plat::Paths::join(host.platform.root(), "half.pdf");
  ASSERT_TRUE(plat::FileManager::writeAtomically(half, zztest::PdfBuilder::simpleDocument(40)));
  struct Case {
    const char *name;
    std::function<void(lumPDFPlayer &, Outcome &)> open;
    int code; // -1: any code other than 0; -2: any code
  };
  const std::vector<Case> cases = {
      {"missing file",
       [&](lumPDFPlayer &f, Outcome &o) { f.openWithPath("/nonexistent/x.pdf", host.ui, o.completion()); }, -1},
      {"damaged file", [&](lumPDFPlayer &f, Outcome &o) { f.openWithPath(damaged, host.ui, o.completion()); }, -1},
      {"random bytes", [&](lumPDFPlayer &f, Outcome &o) { f.openWithPath(random, host.ui, o.completion()); }, -1},
      {"empty stream",
       [&](lumPDFPlayer &f, Outcome &o) {
         f.openWithPathInputStream("empty.pdf", std::make_shared<std::stringstream>(), host.ui, nullptr, o.completion(),
                                   nullptr);
       },
       -1},
      {"provider failing half-way",
       [&](lumPDFPlayer &f, Outcome &o) {
         // Reads stop half-way through the file, as a dropped source would.
         struct HalfProvider : LMDataProvider {
           using LMDataProvider::LMDataProvider;
           std::int32_t getBytesOffsetSize(unsigned char *buffer, std::uint32_t offset, std::int32_t count) override {
             // Only the start of a read is tested. With a size of 1000, a read of 100 bytes at
             // offset 499 is served in full, past the middle, while one at offset 500 gives 0
             // bytes.
             if (offset >= size() / 2) return 0;
             return LMDataProvider::getBytesOffsetSize(buffer, offset, count);
           }
         };
         f.openWithDataProvider(std::make_shared<HalfProvider>(half), host.ui, nullptr, o.completion());
       },
       -2},
      {"no model for the type", [&](lumPDFPlayer &f, Outcome &o) { f.openWithPath(json, host.ui, o.completion()); }, 8},
  };
  for (const Case &c : cases) {
    auto facade = lumPDFPlayer::create();
    Outcome o;
    o.calling = true;
    c.open(*facade, o);
    o.calling = false;
    EXPECT_TRUE(o.codes.empty()) << c.name << ": the open failed inside the call, the host hears later";
    pumpUntil(host, o);
    // ASSERT, because codes[0] is read next and would be out of range had no completion come. For
    // a row with -2 neither branch below runs, so this count is its whole check.
    ASSERT_EQ(o.codes.size(), 1u) << c.name;
    if (c.code == -1) {
      EXPECT_NE(o.codes[0], 0) << c.name;
    } else if (c.code >= 0) {
      EXPECT_EQ(o.codes[0], c.code) << c.name;
    }
    facade->close();
  }
}

// The open notification is posted under one name for all façades, so a façade has to tell its own
// model from others and use up its completion on the first match. The two halves test a repeated
// post and a post for a different model.
TEST(PlayerFacade, CompletionMatchesTheFacadesOwnModel) {
  Host host;
  // Two notifications of one open before the step runs: one call.
  auto facade = lumPDFPlayer::create();
  Outcome o;
  auto doc = SizedDocument::make(SizedDocument::uniform(3, {600, 800}));
  // The open is followed by two posts with no loop turned in between, so several notifications are
  // waiting when the completion is due. The extra rounds in pumpUntil would bring out a second
  // call.
  facade->openWithDocument(doc, host.ui, nullptr, o.completion());
  plat::NotificationCenter::defaultCenter().post("openCompletion", doc);
  plat::NotificationCenter::defaultCenter().post("openCompletion", doc);
  pumpUntil(host, o);
  EXPECT_EQ(o.codes.size(), 1u);

  // A second façade whose model has the same identifier but has not ended
  // its open is not completed by the first one's notification.
  struct Waiting : SizedDocument {
    // Keeps the model from ever counting as opened, so the second façade has no reason of its own
    // to complete, and a code in o2 could only come from the post made for doc.
    bool isOpened() const override { return false; }
  };
  auto waiting = std::make_shared<Waiting>();
  waiting->sizes = SizedDocument::uniform(3, {600, 800});
  // With equal identifiers, only a comparison of the model objects themselves, or of their opened
  // state, can keep the two apart.
  waiting->setDocID(doc->docID());
  auto second = lumPDFPlayer::create();
  Outcome o2;
  second->openWithDocument(waiting, host.ui, nullptr, o2.completion());
  plat::NotificationCenter::defaultCenter().post("openCompletion", doc);
  host.pump(20);
  EXPECT_TRUE(o2.codes.empty()) << "another façade's model";
  // The completion has to be still waiting, not dropped: a foreign notification neither calls it
  // nor clears it.
  EXPECT_TRUE(second->hasOpenCompletion());
}

// Splits the open into two stages by holding the page loads. The first stage must report the open
// with the page view in place but empty; the second releases the loads and must fill the page
// without reporting again.
TEST(PlayerFacade, TheOpenIsReportedBeforeTheFirstPageHasLoaded) {
  Host host;
  const std::string file = plat::Paths::join(host.platform.root(), "three.pdf");
  ASSERT_TRUE(plat::FileManager::writeAtomically(file, zztest::PdfBuilder::simpleDocument(3)));
  // The page loads (annotations and page image) wait until released.
  LMPageView::setLoadsHeld(true);
  struct Release {
    // The hold is a static switch on LMPageView and would last into later tests. The destructor
    // runs also when an ASSERT leaves the test early. The switch is turned off first, then the
    // loads already held back are finished.
    ~Release() {
      LMPageView::setLoadsHeld(false);
      LMPageView::finishHeldLoads();
    }
  } release;
  auto facade = lumPDFPlayer::create();
  Outcome o;
  facade->openWithPath(file, host.ui, o.completion());
  pumpUntil(host, o);
  ASSERT_EQ(o.codes, std::vector<int>{0}) << "the open was not reported while its first page loads";
  std::shared_ptr<LMScrollView> scroll = facade->scrollView();
  ASSERT_TRUE(scroll);
  // Groups and pages are both counted from 1 here. The group may be null, hence the guarded step
  // to the page view and one ASSERT on the result.
  std::shared_ptr<LMPageGroupView> group = scroll->getPageGroupView(1);
  std::shared_ptr<LMPageView> first = group ? group->getPageView(1) : nullptr;
  ASSERT_TRUE(first);
  // While loads are held the page view exists with its thumb view and its contents view, but it is
  // not initialised, has no image and does not count as shown. All of these are read before the
  // release, since they change with it.
  EXPECT_FALSE(first->isInit());
  ASSERT_TRUE(first->thumbView());
  EXPECT_FALSE(first->thumbView()->imageSrc()) << "the page image was made before the open was reported";
  EXPECT_TRUE(first->contentsView()) << "the tiles wait for the page image";
  EXPECT_FALSE(scroll->pageShown(1));
  LMPageView::setLoadsHeld(false);
  LMPageView::finishHeldLoads();
  host.pump(20);
  EXPECT_TRUE(first->isInit());
  EXPECT_TRUE(first->thumbView()->imageSrc());
  EXPECT_TRUE(scroll->pageShown(1));
  EXPECT_EQ(o.codes, std::vector<int>{0}) << "reported once";
  facade->close();
}

// Both opens are under way at the same time and their models share an identifier, so each
// completion has to be tied to the model object. A match by identifier could complete a façade on
// the other's open.
TEST(PlayerFacade, TwoFacadesOnOneFileEachCompleteOnce) {
  const std::string file = pages4();
  if (file.empty()) GTEST_SKIP() << "no corpus";
  Host host;
  auto a = lumPDFPlayer::create();
  auto b = lumPDFPlayer::create();
  Outcome oa, ob;
  a->openWithPath(file, host.ui, oa.completion());
  b->openWithPath(file, host.ui, ob.completion());
  pumpUntil(host, oa);
  pumpUntil(host, ob);
  EXPECT_EQ(oa.codes, std::vector<int>{0});
  EXPECT_EQ(ob.codes, std::vector<int>{0});
  EXPECT_EQ(a->getDocID(), b->getDocID()) << "one file, one identifier";
  EXPECT_NE(a->player()->doc(), b->player()->doc());
  a->close();
  b->close();
}

TEST(PlayerFacade, RenderPageOffScreenKeepsTheRangeTest) {
  const std::string file = pages4();
  if (file.empty()) GTEST_SKIP() << "no corpus";
  Host host;
  auto config = std::make_shared<LMPageConfig>();
  // With this test switched on, a page outside the rendering range would not be drawn. renderPage
  // has to set it aside for its own drawing and restore it afterwards.
  config->setValiedRanderingPageTest(true);
  auto facade = lumPDFPlayer::create();
  Outcome o;
  facade->openWithPath(file, host.ui, config, o.completion(), nullptr);
  pumpUntil(host, o);
  ASSERT_EQ(o.codes, std::vector<int>{0});
  // A precondition for the rest: were page 4 within the current pages, drawing it would say
  // nothing about the range test.
  ASSERT_FALSE(facade->isInCurrentPageNo(4));
  // Inked pixels of the page drawn at its size, at the origin and shifted.
  auto inked = [&](plat::Rect bounds) {
    // Large enough for the shifted page: 100 + 595 = 695 of 700 across and 50 + 841 = 891 of 950
    // down. The white fill matters, because dark pixels are counted below and an unfilled context
    // might count as dark.
    auto context = plat::BitmapContext::create({700, 950}, true, 1);
    context->setFillColor(plat::Color::white());
    context->fillRect({0, 0, 700, 950});
    // EXPECT and not ASSERT: the lambda returns an int, and ASSERT leaves with a plain return,
    // which would not compile here.
    EXPECT_TRUE(facade->renderPage(*context, 4, bounds));
    plat::ImageRef image = context->makeImage();
    int dark = 0, darkBeforeOrigin = 0;
    for (int y = 0; y < image->pixelHeight(); ++y) {
      for (int x = 0; x < image->pixelWidth(); ++x) {
        // Looks at the lowest byte of the pixel only; 0x80 and above counts as blank, which leaves
        // out the white ground and faint edges.
        if ((image->pixel(x, y) & 0xff) >= 0x80) continue;
        ++dark;
        // Catches a drawing that ignores the rectangle's origin. It can only count in the shifted
        // call, since no pixel lies left of or above {0, 0}.
        if (x < bounds.origin.x || y < bounds.origin.y) ++darkBeforeOrigin;
      }
    }
    EXPECT_EQ(darkBeforeOrigin, 0) << "drawn from the rectangle's origin";
    return dark;
  };
  EXPECT_GT(inked({0, 0, 595, 841}), 100) << "a page outside the rendering range still draws";
  EXPECT_GT(inked({100, 50, 595, 841}), 100);
  EXPECT_TRUE(config->valiedRanderingPageTest()) << "the range test is put back";
  // The document has four pages, so page 5 is refused with false.
  EXPECT_FALSE(facade->renderPage(*plat::BitmapContext::create({10, 10}, true, 1), 5, {0, 0, 10, 10}));
  facade->close();
}

// Starts a second open before the first could report, with no loop turned between them. The first
// model must be closed and its completion dropped for good, not called with an error code, so a
// host that opens twice hears only about the later one.
TEST(PlayerFacade, ASecondOpenAbandonsTheFirstCompletion) {
  Host host;
  auto facade = lumPDFPlayer::create();
  int willClose = 0;
  facade->setWillCloseDocument([&](const std::shared_ptr<lumPDFWriter> &) { ++willClose; });
  Outcome first, second;
  auto a = SizedDocument::make(SizedDocument::uniform(3, {300, 400}));
  auto b = SizedDocument::make(SizedDocument::uniform(5, {300, 400}));
  // Gives the second model an identifier of its own, so the two opens differ in identifier as well
  // as in object.
  b->setDocID("second");
  facade->openWithDocument(a, host.ui, nullptr, first.completion());
  facade->openWithDocument(b, host.ui, nullptr, second.completion());
  pumpUntil(host, second);
  host.pump(20);
  EXPECT_TRUE(first.codes.empty()) << "the first open's completion is abandoned";
  EXPECT_EQ(second.codes, std::vector<int>{0});
  // The counter separates two kinds of close: replacing a document whose open is unreported does
  // not call the block, closeDocument() does, once.
  EXPECT_EQ(willClose, 0) << "the first document closes without the will-close block";
  EXPECT_TRUE(a->closing());
  EXPECT_EQ(facade->pageCount(), 5);
  facade->closeDocument();
  EXPECT_EQ(willClose, 1) << "closing the document asks for it";
}

// An empty provider has neither a model, a data provider, a stream nor a path. The façade answers
// with openCodeNothing, again only after the call, and leaves the document opened before
// untouched.
TEST(PlayerFacade, ProviderWithNothingCompletesWithOne) {
  Host host;
  auto facade = lumPDFPlayer::create();
  Outcome first;
  auto doc = SizedDocument::make(SizedDocument::uniform(2, {600, 800}));
  facade->openWithDocument(doc, host.ui, nullptr, first.completion());
  pumpUntil(host, first);
  Outcome o;
  o.calling = true;
  facade->openWithDocProvider(std::make_shared<LMDocumentProvider>(), o.completion());
  o.calling = false;
  EXPECT_TRUE(o.codes.empty());
  pumpUntil(host, o);
  EXPECT_EQ(o.codes, std::vector<int>{lumPDFPlayer::openCodeNothing});
  EXPECT_EQ(facade->pageCount(), 2) << "what was open stays";
}

// The provider's password takes precedence and the façade's is used when the provider has none.
// The third row settles the order: with "wrong" on the façade, the open can only give 0 if
// "openpassword" from the provider is used.
TEST(PlayerFacade, PasswordFromTheProviderElseTheFacade) {
  const std::string file = locked();
  if (file.empty()) GTEST_SKIP() << "no corpus";
  Host host;
  struct Case {
    const char *name;
    std::string providerPassword, facadePassword;
    int code;
  };
  for (const Case &c : std::vector<Case>{{"provider", "openpassword", "", 0},
                                         {"façade", "", "openpassword", 0},
                                         {"provider before façade", "openpassword", "wrong", 0},
                                         {"none", "", "", 3}}) {
    auto facade = lumPDFPlayer::create();
    // Set before the open, since the password is needed while the document is being opened.
    facade->setPassword(c.facadePassword);
    auto r = std::make_shared<LMDocumentProvider>();
    r->setPath(file);
    r->setPassword(c.providerPassword);
    r->setSuperview(host.ui);
    Outcome o;
    facade->openWithDocProvider(r, o.completion());
    pumpUntil(host, o);
    EXPECT_EQ(o.codes, std::vector<int>{c.code}) << c.name;
    facade->close();
  }
}

TEST(PlayerFacade, EachOpenGetsItsOwnConfiguration) {
  const std::string file = pages4();
  if (file.empty()) GTEST_SKIP() << "no corpus";
  Host host;
  std::shared_ptr<LMPageConfig> shared = LMPageConfig::defaultConfig();
  // Kept to show at the end that two opens left the shared default as it was.
  const int initPage = shared->initPageNo();
  std::vector<std::shared_ptr<LMPageConfig>> seen;
  for (int i = 0; i < 2; ++i) {
    auto facade = lumPDFPlayer::create();
    Outcome o;
    facade->openWithPath(file, host.ui, o.completion());
    pumpUntil(host, o);
    ASSERT_NE(facade->player(), nullptr);
    // Holding the configuration keeps it alive after close(). Without that, the second one could
    // be allocated at the address of the first, and the comparison of pointers after the loop
    // would mean nothing.
    seen.push_back(facade->player()->pageConfig());
    EXPECT_NE(seen.back(), shared) << "the shared default is never handed to a model";
    facade->close();
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_EQ(shared->initPageNo(), initPage);
}

// A close divides the façade's blocks: the one for page changes goes, the one for added
// annotations stays and must be handed to the next player. The second open proves both, by a
// navigation that must not count and a posted annotation that must arrive.
TEST(PlayerFacade, CloseDropsPageBlocksAndKeepsAnnotationBlocks) {
  Host host;
  auto facade = lumPDFPlayer::create();
  int changed = 0;
  facade->setChangedPage([&](int) { ++changed; });
  std::vector<std::shared_ptr<LMAnnotation>> added;
  facade->setAddedAnnotation([&added](const std::shared_ptr<LMAnnotation> &a) { added.push_back(a); });
  Outcome o;
  facade->openWithDocument(SizedDocument::make(SizedDocument::uniform(5, {600, 800})), host.ui, nullptr,
                           o.completion());
  pumpUntil(host, o);
  facade->close();
  EXPECT_EQ(facade->changedPage(), nullptr);
  EXPECT_NE(facade->addedAnnotation(), nullptr);
  EXPECT_EQ(facade->player(), nullptr);

  Outcome o2;
  auto second = SizedDocument::make(SizedDocument::uniform(5, {600, 800}));
  facade->openWithDocument(second, host.ui, nullptr, o2.completion());
  pumpUntil(host, o2);
  // The annotation block set before the close is the new player's: an
  // annotation added to the second document reaches it.
  auto square = std::make_shared<LMAnnotation>();
  square->setType("Square");
  square->setBounds({20, 20, 100, 60});
  square->setPage(second->page(1));
  // The name is made by the second document, so only listeners for that document hear it. A player
  // still listening under the first document's name would leave added empty.
  plat::NotificationCenter::defaultCenter().post(second->postName("DisplayAddedAnnotation"), square);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0], square);
  // Drops what the first document may have counted, so that the check below sees only calls made
  // by the navigation that follows.
  changed = 0;
  std::vector<int> codes;
  facade->gotoPage(4, [&](int c) { codes.push_back(c); });
  host.pump(60);
  EXPECT_EQ(codes, std::vector<int>{0});
  EXPECT_EQ(changed, 0) << "the old changedPage block is gone";
  EXPECT_EQ(facade->currentPageNo(), 4);

  // Off the main thread reload answers NO and leaves the shadow page.
  facade->setShadowPageNo(2);
  // Starts as true, so the false checked below has to come from reload() itself. The join makes
  // the value ready to read on this thread.
  bool answer = true;
  std::thread([&] { answer = facade->reload(); }).join();
  EXPECT_FALSE(answer);
  EXPECT_EQ(facade->shadowPageNo(), 2);
}

struct Codes {
  std::vector<int> seen;
  LMNavigationCompletion completion() {
    return [this](int c) { seen.push_back(c); };
  }
};

// Goes through the codes on ten pages shown two at a time: 1 for a page outside 1 to 10, 2 for a
// page already shown, 4 while a load or a scroll is under way, and 0 for a move that was made.
TEST(PlayerFacade, NavigationCodes) {
  Host host;
  auto config = std::make_shared<LMPageConfig>();
  config->setDisplayPageCount(2);
  auto doc = SizedDocument::make(SizedDocument::uniform(10, {300, 400}), config);
  auto facade = lumPDFPlayer::create();
  Outcome o;
  facade->openWithDocument(doc, host.ui, nullptr, o.completion());
  pumpUntil(host, o);
  ASSERT_EQ(o.codes, std::vector<int>{0});
  std::shared_ptr<LMDocumentPlayer> player = facade->player();

  struct Row {
    int pageNo;
    int code;
  };
  // Each row goes through the document player and then the façade. None of the three moves the
  // view, so page 1 is still current for the last row and for the checks after the loop.
  for (const Row &r : std::vector<Row>{{0, 1}, {11, 1}, {1, 2}}) {
    Codes c;
    player->gotoPage(r.pageNo, c.completion());
    host.pump(40);
    EXPECT_EQ(c.seen, std::vector<int>{r.code}) << "goto " << r.pageNo;
    // The façade's goto (by object) answers the same, once.
    Codes f;
    facade->gotoPage(r.pageNo, f.completion());
    host.pump(40);
    EXPECT_EQ(f.seen, std::vector<int>{r.code}) << "façade goto " << r.pageNo;
  }
  EXPECT_FALSE(facade->prevPageAble()) << "on page 1";
  EXPECT_TRUE(facade->nextPageAble());

  // A spread that still loads: busy, once, and nothing moves.
  LMPageView::setLoadsHeld(true);
  Codes toLoad;
  player->gotoPage(7, toLoad.completion());
  host.pump(20);
  // Makes sure that the spread is really held in loading; otherwise the calls below would be
  // ordinary moves and the busy code would not be tested.
  ASSERT_TRUE(player->isPageLoading());
  const int here = facade->currentPageNo();
  Codes busy;
  player->nextPage(busy.completion());
  player->gotoPage(3, busy.completion());
  facade->gotoPage(3, busy.completion());
  // Read without turning the loop, so the busy answer comes inside the call, unlike an open's
  // completion.
  EXPECT_EQ(busy.seen, (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(facade->currentPageNo(), here);
  LMPageView::setLoadsHeld(false);
  LMPageView::finishHeldLoads();
  host.pump(60);
  // The refused calls did not replace or cancel the move to page 7: its own completion still
  // arrives, once, after the loads are released.
  EXPECT_EQ(toLoad.seen, std::vector<int>{0});

  // A scroll that animates: busy too.
  std::shared_ptr<LMScrollView> s = facade->scrollView();
  // Sets the animation state by hand, so the busy answer does not depend on the timing of a real
  // scroll.
  s->setOffsetAnimating(true);
  Codes moving;
  player->prevPage(moving.completion());
  EXPECT_EQ(moving.seen, std::vector<int>{4});
  s->setOffsetAnimating(false);

  Codes last;
  player->gotoPage(10, last.completion());
  host.pump(60);
  EXPECT_EQ(last.seen, std::vector<int>{0});
  EXPECT_EQ(facade->currentMaxPageNo(), 10);
  EXPECT_FALSE(facade->nextPageAble()) << "on the last spread";
  EXPECT_TRUE(facade->prevPageAble());
  // Loads begun and loads ended must balance, also after the refused moves; a count left above 0
  // would mean a load that was not closed off.
  EXPECT_EQ(doc->loading(), 0);
}

// A façade with three 300 by 400 pages opened and shown; its scroll view.
std::shared_ptr<LMScrollView> openThreePages(Host &host, const std::shared_ptr<lumPDFPlayer> &facade) {
  Outcome o;
  facade->openWithDocument(SizedDocument::make(SizedDocument::uniform(3, {300, 400})), host.ui, nullptr,
                           o.completion());
  pumpUntil(host, o);
  // Null unless there was exactly one completion with code 0, so the callers' ASSERT_TRUE on the
  // scroll view also covers a failed open.
  return o.codes == std::vector<int>{0} ? facade->scrollView() : nullptr;
}

// The façade answers the scroll view's responder and its pre-selected
// view: none before the presenter selects, then the page view it selected,
// which plays no sound.
TEST(PlayerFacade, ResponderAndPreSelectedViews) {
  Host host;
  auto facade = lumPDFPlayer::create();
  EXPECT_EQ(facade->currentResponder(), nullptr) << "nothing open";
  std::shared_ptr<LMScrollView> scroll = openThreePages(host, facade);
  ASSERT_TRUE(scroll);
  // The cast gives both sides the same pointer type for the comparison; the responder itself is
  // the zoom view inside the scroll view.
  EXPECT_EQ(facade->currentResponder(), std::static_pointer_cast<UIView>(scroll->zoomView()));
  EXPECT_EQ(facade->preSelectView(), nullptr);
  std::shared_ptr<LMPageView> page = facade->pageView(1);
  ASSERT_TRUE(page);
  scroll->presenterSelect(page);
  host.pump(5);
  EXPECT_EQ(facade->preSelectView(), std::static_pointer_cast<LMView>(page));
  EXPECT_EQ(facade->preSelectAudioView(), nullptr) << "a page plays no sound";
  facade->close();
}

// A size change of the host view: the scroll view takes no input from the
// start, fits its group alongside the change, and takes input again once the
// change has ended; the registry hears the change too.
TEST(PlayerFacade, SizeChangeFollowsTheTransitionAndReachesTheRegistry) {
  // Records the sizes passed on by the façade, in order; the coordinator is left unused.
  struct Registry : zzcontrol::FakeRegistry {
    using FakeRegistry::FakeRegistry;
    std::vector<plat::Size> sizes;
    void viewWillTransitionToSize(plat::Size size,
                                  const std::shared_ptr<UIViewControllerTransitionCoordinator> &) override {
      sizes.push_back(size);
    }
  };
  zzcontrol::PlayerLog log;
  auto registry = std::make_shared<Registry>(&log);
  // Installed before the host and the façade exist. Restore removes it when the test ends, on an
  // early ASSERT too, so that later tests do not meet this registry.
  LMPlayerManager::install(registry);
  struct Restore {
    ~Restore() { LMPlayerManager::install(nullptr); }
  } restore;
  Host host;
  auto facade = lumPDFPlayer::create();
  std::shared_ptr<LMScrollView> scroll = openThreePages(host, facade);
  ASSERT_TRUE(scroll);
  const double before = scroll->minimumZoomScale();

  auto coordinator = std::make_shared<UIViewControllerTransitionCoordinator>();
  facade->viewWillTransitionToSize({400, 300}, coordinator);
  ASSERT_EQ(registry->sizes.size(), 1u);
  EXPECT_EQ(registry->sizes[0].width, 400);
  EXPECT_EQ(registry->sizes[0].height, 300);
  EXPECT_TRUE(scroll->rotating());
  EXPECT_FALSE(scroll->isUserInteractionEnabled()) << "no input while the size changes";
  // The host's frame changes after the announcement and before the alongside step, the order of a
  // real transition. The fit must use the new frame, so running the step first would leave the
  // zoom scale as it was.
  host.ui->setFrame({0, 0, 400, 300});
  coordinator->runAlongside();
  EXPECT_LT(scroll->minimumZoomScale(), before) << "fitted to the smaller host alongside the change";
  // Fitting does not end the change: the rotating state lasts until the coordinator completes.
  EXPECT_TRUE(scroll->rotating());
  coordinator->complete();
  EXPECT_FALSE(scroll->rotating());
  EXPECT_TRUE(scroll->isUserInteractionEnabled());

  // Without a coordinator the change is taken whole at once.
  facade->viewWillTransitionToSize({800, 600}, nullptr);
  EXPECT_FALSE(scroll->rotating());
  EXPECT_TRUE(scroll->isUserInteractionEnabled());
  EXPECT_EQ(registry->sizes.size(), 2u);
  facade->close();
}

// In shadow mode a navigation records its target and reports it to the changedPage block, but the
// view stays where it is; reload() then uses up the recorded page and moves there.
TEST(PlayerFacade, ShadowNavigationRecordsAndReloadTakesIt) {
  Host host;
  auto doc = SizedDocument::make(SizedDocument::uniform(10, {300, 400}));
  auto facade = lumPDFPlayer::create();
  std::vector<int> changed;
  facade->setChangedPage([&](int p) { changed.push_back(p); });
  Outcome o;
  facade->openWithDocument(doc, host.ui, nullptr, o.completion());
  pumpUntil(host, o);
  // Forgets the page changes reported by the open itself, leaving only the shadow navigation to
  // compare.
  changed.clear();
  facade->setShadowMode(true);

  Codes c;
  facade->gotoPage(12, c.completion());
  // The code is there without a turn of the loop, and a page out of range records nothing: the
  // shadow page stays 0, which stands for none.
  EXPECT_EQ(c.seen, std::vector<int>{1});
  EXPECT_EQ(facade->shadowPageNo(), 0);
  facade->gotoPage(7, c.completion());
  EXPECT_EQ(c.seen, (std::vector<int>{1, 0}));
  EXPECT_EQ(changed, std::vector<int>{7});
  EXPECT_EQ(facade->shadowPageNo(), 7);
  EXPECT_EQ(facade->currentPageNo(), 1) << "the view does not move";
  // From the real page: repeated steps record the same target.
  facade->nextPage(c.completion());
  // Each step counts from page 1, which is still shown, so two steps give 2 and not 3.
  facade->nextPage(c.completion());
  EXPECT_EQ(facade->shadowPageNo(), 2);
  // Puts the target back to 7, as the steps above left it at 2.
  facade->gotoPage(7, c.completion());

  EXPECT_TRUE(facade->reload());
  // The shadow page is cleared within the call, while the view arrives on page 7 only after the
  // loop has turned.
  EXPECT_EQ(facade->shadowPageNo(), 0);
  host.pump(80);
  EXPECT_EQ(facade->currentPageNo(), 7);
}

// A pop-up player that counts the presenter steps it took.
struct PopupPlayer : LMPlayer {
  int nexts = 0;
  void play() override {}
  bool playWithTouchPoint(plat::Point) override { return false; }
  bool playWithTouchPoint(plat::Point, int) override { return false; }
  bool isLoaded() const override { return true; }
  void load(const std::string &) override {}
  void loadDataPath(const std::string &, const std::string &) override {}
  void load() override {}
  bool hasSubPlayer() const override { return false; }
  void popup() override {}
  int repeatCount() const override { return 0; }
  std::shared_ptr<UIView> getPlayView() override { return nullptr; }
  std::optional<bool> presenterNext() override {
    ++nexts;
    return true;
  }
};

// Pop-up notifications reach both façades, and each accepts only players whose root player it is.
// While its stack holds a pop-up, presenter steps go to that pop-up; with an empty stack they go
// back to the document player.
TEST(PlayerFacade, PopupStackTakesOnlyItsOwnPlayers) {
  Host host;
  auto facade = lumPDFPlayer::create();
  auto other = lumPDFPlayer::create();
  Outcome o;
  facade->openWithDocument(SizedDocument::make(SizedDocument::uniform(3, {300, 400})), host.ui, nullptr,
                           o.completion());
  pumpUntil(host, o);
  auto mine = std::make_shared<PopupPlayer>();
  // Ties the pop-up to its façade and has to come before the post, since the façade decides by the
  // root player.
  mine->setRootPlayer(facade);
  auto theirs = std::make_shared<PopupPlayer>();
  theirs->setRootPlayer(other);
  plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
  auto post = [&](const char *name, const std::shared_ptr<LMPlayer> &p) { centre.post(name, p); };

  post("popupedPlayer", theirs);
  EXPECT_EQ(facade->presenterPopupCount(), 0u) << "another document's pop-up";
  EXPECT_EQ(other->presenterPopupCount(), 1u);
  // One player posted twice takes two places in the stack, so a single dismissal must not send
  // presenter steps back to the document yet.
  post("popupedPlayer", mine);
  post("popupedPlayer", mine);
  EXPECT_EQ(facade->presenterPopupCount(), 2u);
  EXPECT_TRUE(facade->presenterNext());
  EXPECT_EQ(mine->nexts, 1);
  post("dismissedPlayer", theirs);
  EXPECT_EQ(facade->presenterPopupCount(), 2u) << "not in the stack: nothing changes";
  post("dismissedPlayer", mine);
  EXPECT_EQ(facade->presenterPopupCount(), 1u) << "popped up twice: two dismissals";
  post("dismissedPlayer", mine);
  EXPECT_EQ(facade->presenterPopupCount(), 0u);
  facade->presenterNext();
  EXPECT_EQ(mine->nexts, 1) << "back to the document player";
}

TEST(PlayerFacade, PresenterScrollDistance) {
  struct Row {
    double d, inner, expected;
  };
  // The rows fit one rule: the size is the inner distance but at least 1, and the sign follows d,
  // with 0 taken as positive. So 0.2 with 0.4 gives 1.0, and -30 with 60 gives -60.
  for (const Row &r : std::vector<Row>{{0.2, 0.4, 1.0}, {-30, 60, -60}, {0, 0, 1.0}, {5, 12.5, 12.5}}) {
    EXPECT_DOUBLE_EQ(lumPDFPlayer::presenterScrollDistance(r.d, r.inner), r.expected) << r.d << " " << r.inner;
  }
}

// Three requests that cannot be served, made while opening, beyond the last page and while
// closing. Each must still get one answer, without an image and with its page number, so a caller
// waiting for a thumbnail is not left hanging.
TEST(PlayerFacade, ThumbnailsAreAlwaysAnsweredOnce) {
  Host host;
  auto facade = lumPDFPlayer::create();
  Outcome o;
  auto doc = SizedDocument::make(SizedDocument::uniform(3, {300, 400}));
  facade->openWithDocument(doc, host.ui, nullptr, o.completion());
  // Whether an image came, and for which page. The order of the entries is compared too.
  std::vector<std::pair<bool, int>> answers;
  auto record = [&](const std::shared_ptr<LMImage> &image, int pageNo) {
    answers.emplace_back(image != nullptr, pageNo);
  };
  auto request = [](int pageNo) {
    auto r = std::make_shared<LMImage>(plat::ImageRef());
    r->setPageNo(pageNo);
    r->setMaxSize({100, 100});
    return r;
  };
  // While the document loads its view.
  doc->setOpening(true);
  // The opening flag is raised just for this call and lowered before the loop turns, yet the
  // answer must be without an image: the state at the time of the request decides.
  facade->createPageThumbnailImage(request(1), record);
  doc->setOpening(false);
  EXPECT_TRUE(answers.empty()) << "never inside the call";
  pumpUntil(host, o);
  // A page beyond the document.
  facade->createPageThumbnailImage(request(9), record);
  host.pump(5);
  // While closing.
  doc->setClosing(true);
  facade->createPageThumbnailImage(request(2), record);
  host.pump(5);
  doc->setClosing(false);
  EXPECT_EQ(answers, (std::vector<std::pair<bool, int>>{{false, 1}, {false, 9}, {false, 2}}));
  EXPECT_EQ(doc->loading(), 0);
}

// Search, markup and page edits reach the document player; what the façade
// adds: a record without contents, a hidden record made visible, the area
// text by name.
TEST(PlayerFacade, SearchMarkupAndEditsGoThroughTheDocumentPlayer) {
  if (pages4().empty()) GTEST_SKIP() << "no corpus";
  // Closing saves the new markup into the file: a copy of it.
  zztest::TempDir temp;
  // The copy is also what the end of the test reads back to look for the saved author; the shared
  // corpus file must stay as it is.
  const std::string file = temp.write("pages4.pdf", zztest::TempDir::read(pages4()));
  Host host;
  auto facade = lumPDFPlayer::create();
  Outcome o;
  facade->openWithPath(file, host.ui, o.completion());
  pumpUntil(host, o);
  ASSERT_EQ(o.codes, std::vector<int>{0});

  auto request = std::make_shared<LMTextSelection>();
  request->setSearch("information");
  std::vector<int> pages, ends;
  facade->searchText(
      request, [&](const LMTextFinder::Results &, int pageNo, int) { pages.push_back(pageNo); },
      [&](int code) { ends.push_back(code); });
  // Turns single rounds, at most 200, and stops when the end block has been called, whatever its
  // code.
  for (int i = 0; i < 200 && ends.empty(); ++i) host.pump(1);
  EXPECT_EQ(ends, std::vector<int>{0});
  // The search starts from the current page, so the order of the pages is not part of this check.
  // Sorting keeps duplicates, so a page searched twice would still fail the comparison.
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 4})) << "every page searched once, from the current one";
  EXPECT_TRUE(facade->stopSearchText());

  facade->setMyAuthor("Reader");
  EXPECT_EQ(facade->myAuthor(), "Reader");
  std::shared_ptr<LMMarkupAnnotationParam> p = facade->markupAnnotationParam("Square");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->contents(), "");
  p->setPageNo(2);
  p->setFrame({90, 90, 300, 40});
  p->setIsCompletion(true);
  // Asks for a hidden record on purpose, to show that the insert clears the flag.
  p->setCreateHidden(true);
  // Compared as a count, since the page may hold annotations already; the new one is then expected
  // at the end of the list.
  const std::size_t before = facade->getAnnotations(2).size();
  EXPECT_TRUE(facade->markupAnnotationInsert(p));
  host.pump(5);
  std::vector<std::shared_ptr<LMAnnotation>> after = facade->getAnnotations(2);
  ASSERT_EQ(after.size(), before + 1);
  EXPECT_FALSE(after.back()->createHidden()) << "what the host inserts is shown";
  EXPECT_EQ(after.back()->author(), "Reader");
  EXPECT_NE(facade->getAreaText(2, after.back()->nm()).value_or("").find("information"), std::string::npos)
      << "the text under the square";
  // An unknown name gives no value at all, which a caller can tell from an area that has no text
  // under it.
  EXPECT_EQ(facade->getAreaText(2, "no such name"), std::nullopt);
  EXPECT_TRUE(facade->getTextParagraph(2).size() > 0);

  facade->close();
  host.pump(5);
  // In a PDF the /T entry of a markup annotation holds its author, so finding it in the file's raw
  // bytes shows that close() wrote the new square. The calls after it must answer with false, null
  // or an empty list, as no document is open.
  EXPECT_NE(zztest::TempDir::read(file).find("/T(Reader)"), std::string::npos) << "closing saved the markup";
  EXPECT_FALSE(facade->save("/nonexistent/x.pdf"));
  EXPECT_TRUE(facade->getAnnotations(2).empty());
  EXPECT_EQ(facade->markupAnnotationParam("Square"), nullptr);
  EXPECT_FALSE(facade->clearSelection());
}

// A façade that has opened nothing must answer with neutral values and not fail. A navigation then
// drops its completion without a code, so a caller cannot count on hearing back here.
TEST(PlayerFacade, NothingOpenAnswersNothing) {
  auto facade = lumPDFPlayer::create();
  EXPECT_FALSE(facade->isOpened());
  EXPECT_EQ(facade->pageCount(), 0);
  EXPECT_FALSE(facade->isAddAble());
  bool called = false;
  facade->gotoPage(1, [&](int) { called = true; });
  EXPECT_FALSE(called);
  // With nothing open there is nothing to reload, and that counts as success; false is the answer
  // off the main thread.
  EXPECT_TRUE(facade->reload());
  EXPECT_EQ(facade->pageLabel(1), std::nullopt);
}

} // namespace
