// The document player: the open and its one "openCompletion" (after the
// initial page loaded, or the model's own code when the open fails, or 8
// when no model serves the type), the initial page's clamp, where the
// scroll view goes, reload, and the close (the wait for loading pages, the
// will-close block, what belongs to the document ended, saving).
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Corpus.h"
#include "DocumentPlayerTestUtil.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMFooter.h"
#include "Lib/View/LMAnnotationView.h"
#include "SizedDocument.h"
#include "platform/base/FileManager.h"
#include "platform/base/Paths.h"

namespace {

using zzdocplayer::Host;
using zztest::SizedDocument;

// Gives an empty string both when no corpus is set up and when the file is not in it. Callers test
// for empty and skip, so the suite still runs on a machine without the corpus.
std::string corpusFile(const std::string &folder, const std::string &name) {
  const std::string dir = zztest::corpusDir();
  if (dir.empty()) return {};
  const std::string path = dir + "/" + folder + "/" + name;
  return plat::FileManager::exists(path) ? path : std::string();
}

std::string pages4() { return corpusFile("004-pdflatex-4-pages", "pdflatex-4-pages.pdf"); }

// A copy of the file in the host's temporary folder.
std::string copyOf(const Host &host, const std::string &from, const std::string &name) {
  // A failed read and a failed write both end in an empty path, so callers need to check just one
  // thing. Tests that save work on such a copy, which leaves the corpus file untouched.
  std::optional<std::string> bytes = plat::FileManager::read(from, 64u << 20);
  const std::string to = plat::Paths::join(host.platform.root(), name);
  if (!bytes || !plat::FileManager::writeAtomically(to, *bytes)) return {};
  return to;
}

std::string bytesOf(const std::string &path) { return plat::FileManager::read(path, 64u << 20).value_or("<none>"); }

// Pumps until the host saw a completion (within a budget of turns).
void untilCompleted(Host &host, std::size_t count = 1) {
  // Gives up after 100 rounds of pump(5), at most 500 in all, and reports nothing itself. Callers
  // must assert the number of completions afterwards.
  for (int i = 0; i < 100 && host.completions.size() < count; ++i) host.pump(5);
}

TEST(DocumentPlayer, OpenAnnouncedOnceWhenTheStructureIsRead) {
  const std::string file = pages4();
  if (file.empty()) GTEST_SKIP() << "no corpus";
  Host host;
  auto config = std::make_shared<LMPageConfig>();
  // A page other than the first, so that loading the configured page can be told from loading the
  // default one.
  config->setInitPageNo(3);
  // Writes into the same log as the host's completions, so the order of the two kinds of event can
  // be read from one list. The local pointer must stay alive while the player uses the block.
  auto loaded = std::make_shared<LMDocumentPlayer::PageBlock>(
      [&host](int pageNo) { host.log.push_back("loadedPage " + std::to_string(pageNo)); });
  auto player = LMDocumentPlayer::initWithPath(file, nullptr);
  player->setLoadedPage(loaded);
  const double start = Host::now();
  player->loadView(host.view, config);
  // Checked before any pump: the report has to arrive within loadView itself.
  EXPECT_EQ(host.completions.size(), 1u) << "announced once the structure is read";
  EXPECT_FALSE(player->isLoaded()) << "the initial page loads on";
  ASSERT_NE(player->scrollView(), nullptr);
  EXPECT_EQ(host.scrollView(), player->scrollView());
  EXPECT_EQ(player->scrollView()->frame(), (plat::Rect{0, 0, 800, 600}));

  untilCompleted(host);
  // Runs on past the first completion, so a second, late one would be caught by the count below.
  host.pump(40);
  ASSERT_EQ(host.completions.size(), 1u);
  EXPECT_EQ(host.completions[0].code, 0);
  EXPECT_EQ(host.completions[0].doc, player->doc());
  EXPECT_GE(host.completions[0].at, start);
  // The completion comes before any page's load, page 3's among them.
  ASSERT_FALSE(host.log.empty());
  EXPECT_EQ(host.log.front(), "openCompletion 0");
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), std::string("loadedPage 3")), 1);
  // Each page loaded once.
  for (const char *line : {"loadedPage 1", "loadedPage 2", "loadedPage 3", "loadedPage 4"}) {
    // At most once, and not exactly once, because the test does not fix which neighbours of page 3
    // get loaded.
    EXPECT_LE(std::count(host.log.begin(), host.log.end(), std::string(line)), 1) << line;
  }
  EXPECT_TRUE(player->isLoaded());
  EXPECT_FALSE(player->loading());
  // Compares the whole list in order, so adding, removing or reordering an observer in the player
  // needs a matching change here.
  EXPECT_EQ(
      player->observedNames(),
      (std::vector<std::string>{"TextSelectionViewOneTap", "PageViewOneTap", "DeselectOneTap", "PageViewOneTapRequest",
                                "AnnotationTouchUp", "KeyboardShow", "PageLoadComplate", "DisplayAddedAnnotation",
                                "DidScrap", "DisplayAddedHighlightMarkupAnnotationParam", "RemovedAnnotation",
                                "ModifiedAnnotation", "ViewDisable", "ViewEnable", "DIDAZNamedAction"}));
  player->close();
  // After close both links are gone: the host's view no longer holds the scroll view, and the
  // player has let go of its document.
  EXPECT_EQ(host.scrollView(), nullptr);
  EXPECT_EQ(player->doc(), nullptr);
}

// A failed open: the model's own code, once; no scroll view; the player
// adds nothing.
TEST(DocumentPlayer, FailedOpenPassesTheModelsCode) {
  const std::string locked = corpusFile("005-libreoffice-writer-password", "libreoffice-writer-password.pdf");
  if (locked.empty()) GTEST_SKIP() << "no corpus";
  Host host;
  // The same locked file is tried without a password, with a wrong one and, in the last row, with
  // the right one. That last row shows that the earlier failures do not stop a later open. The
  // missing file has its own code, distinct from the password code.
  const struct {
    std::string path;
    std::string password;
    int code;
  } rows[] = {
      {locked, "", LMZPDFDocument::openCodePassword},
      {locked, "wrong", LMZPDFDocument::openCodePassword},
      {plat::Paths::join(host.platform.root(), "missing.pdf"), "", LMZPDFDocument::openCodeEngineFailure},
      {locked, "openpassword", 0},
  };
  for (const auto &r : rows) {
    // One host serves all rows, so earlier reports are dropped to let the count of one apply to
    // each row.
    host.completions.clear();
    auto player = LMDocumentPlayer::initWithPath(r.path, nullptr);
    player->setPassword(r.password);
    player->loadView(host.view, nullptr);
    untilCompleted(host);
    // Further turns after the report, to catch a failure that is announced twice.
    host.pump(20);
    ASSERT_EQ(host.completions.size(), 1u) << r.path << " " << r.password;
    EXPECT_EQ(host.completions[0].code, r.code) << r.path << " " << r.password;
    // The report carries the player's own model even when the open failed, so the host can ask it
    // about the failure.
    EXPECT_EQ(host.completions[0].doc, player->doc());
    // A scroll view exists exactly when the code is 0.
    EXPECT_EQ(player->scrollView() != nullptr, r.code == 0) << r.password;
    EXPECT_FALSE(player->loading());
    player->close();
    EXPECT_EQ(host.scrollView(), nullptr);
  }
}

TEST(DocumentPlayer, TypeWithoutModelEndsInOneReport) {
  Host host;
  // The file need not exist: the type comes from the name, and ".json" has no model class, so the
  // player starts with a null document.
  auto player = LMDocumentPlayer::initWithPath("/tmp/settings.json", nullptr);
  EXPECT_EQ(player->doc(), nullptr);
  player->loadView(host.view, nullptr);
  host.pump(5);
  ASSERT_EQ(host.completions.size(), 1u);
  // No model exists to supply a code, so this one comes from the player itself.
  EXPECT_EQ(host.completions[0].code, LMDocumentPlayer::openCodeNoModel);
  EXPECT_EQ(host.completions[0].doc, nullptr);
  EXPECT_FALSE(player->loading());
  EXPECT_EQ(player->scrollView(), nullptr);
  // Every request without a model is a no-op.
  player->reload(2);
  EXPECT_EQ(player->getDocID(), "");
  EXPECT_FALSE(player->isLoading());
  player->close();
  // The host is told of the dismissal once even though nothing was ever opened.
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), std::string("dismissedPlayer")), 1);
}

// A host that never registered the annotation views still gets them
// assembled with their behaviours; a maker already installed (the
// application's, a test's fake) is kept.
TEST(DocumentPlayer, AnnotationViewsAreAssembledUnlessAMakerIsInstalled) {
  Host host;
  auto link = std::make_shared<LMAnnotation>();
  link->setType("Link");
  // The maker is shared by all views, so it is cleared first; otherwise one left by an earlier
  // test would hide whether the player installs its own.
  LMAnnotationView::setMaker(nullptr);
  // A path without a model is enough here: the maker is installed when the player is created,
  // before any load.
  auto player = LMDocumentPlayer::initWithPath("/tmp/settings.json", nullptr);
  ASSERT_TRUE(LMAnnotationView::hasMaker());
  std::shared_ptr<LMAnnotationView> assembled = LMAnnotationView::create(link, nullptr);
  EXPECT_EQ(LMAnnotationView::viewOf(link), assembled) << "the assembled view, not the plain one";

  int fakes = 0;
  // Counts its calls, which tells whether this maker or a replacement built the view.
  LMAnnotationView::setMaker([&fakes](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMPlayer> &) {
    ++fakes;
    return std::make_shared<LMAnnotationView>(a);
  });
  auto second = LMDocumentPlayer::initWithPath("/tmp/settings.json", nullptr);
  LMAnnotationView::create(link, nullptr);
  EXPECT_EQ(fakes, 1) << "the installed maker stays";
  // The fake captures a local counter by reference and must not stay installed after this test
  // returns.
  LMAnnotationView::setMaker(nullptr);
  player->close();
  second->close();
}

// The same height for every width, so the document has a footer whatever the layout asks.
struct FixedFooter : LMFooter {
  double heightWithWidth(double) override { return 100; }
};

// The last allowed start is the one that still fills a spread: 10 pages with a spread of 2 give 10
// - 2 + 1 = 9, and a spread of 1 gives 10. The footer row lands one page lower, at 8. Requests of
// 0 and -3 rise to 1, and a request in range, such as 4, is kept. One page with a spread of 2
// would give 0, which is raised to 1 as well.
TEST(DocumentPlayer, InitialPageClamp) {
  const struct {
    int pages;
    bool footer;
    long spread;
    int asked;
    int start;
  } rows[] = {
      {10, false, 2, 50, 9},
      {10, false, 1, 50, 10},
      {10, true, 2, 50, 8},
      {10, false, 1, 0, 1},
      {10, false, 1, -3, 1},
      {10, false, 2, 4, 4},
      // A spread wider than the document: still a page, and the open ends.
      {1, false, 2, 5, 1},
  };
  for (const auto &r : rows) {
    Host host;
    auto config = std::make_shared<LMPageConfig>();
    config->setDisplayPageCount(r.spread);
    config->setInitPageNo(r.asked);
    if (r.footer) config->setFooter(std::make_shared<FixedFooter>());
    // The document and loadView get the same config object, and the clamp is written back into it,
    // which is where the test reads the result.
    auto doc = SizedDocument::make(SizedDocument::uniform(r.pages, {600, 800}), config);
    auto player = LMDocumentPlayer::initWithDocument(doc, nullptr, nullptr);
    player->loadView(host.view, config);
    // Read before any pump, so the clamp must be done by the time loadView returns.
    EXPECT_EQ(config->initPageNo(), r.start) << r.pages << " pages, asked " << r.asked;
    untilCompleted(host);
    EXPECT_EQ(host.completions.size(), 1u) << r.pages << " pages, asked " << r.asked;
    player->close();
  }
}

// With two views already there, index 0 puts the scroll view below both, 1 puts it between them,
// and a negative index puts it on top.
TEST(DocumentPlayer, ScrollViewGoesBelowOrOnTop) {
  for (long index : {0L, -1L, 1L}) {
    Host host;
    auto a = plat::View::create({0, 0, 10, 10});
    auto b = plat::View::create({0, 0, 10, 10});
    host.view->addSubview(a);
    host.view->addSubview(b);
    auto doc = SizedDocument::make(SizedDocument::uniform(3, {600, 800}));
    auto player = LMDocumentPlayer::initWithDocument(doc, nullptr, nullptr);
    player->loadView(host.view, nullptr, index);
    const auto &subs = host.view->subviews();
    ASSERT_EQ(subs.size(), 3u);
    // Two siblings occupy positions 0 and 1, so on top means position 2.
    const std::size_t expected = index < 0 ? 2 : static_cast<std::size_t>(index);
    EXPECT_EQ(subs[expected], player->scrollView()) << "index " << index;
    player->close();
    EXPECT_EQ(host.view->subviews().size(), 2u) << "only the scroll view goes";
  }
}

TEST(DocumentPlayer, ReloadAnnouncesNothingAndRunsOnce) {
  Host host;
  auto config = std::make_shared<LMPageConfig>();
  auto doc = SizedDocument::make(SizedDocument::uniform(8, {600, 800}), config);
  auto player = LMDocumentPlayer::initWithDocument(doc, nullptr, nullptr);
  // Before the open: nothing.
  player->reload(5);
  // The early reload must not even touch the config, or the later open would start on page 5
  // instead of page 1.
  EXPECT_EQ(config->initPageNo(), 1);
  player->loadView(host.view, config);
  untilCompleted(host);
  ASSERT_EQ(host.completions.size(), 1u);

  player->reload(5);
  player->reload(7); // before the first one's main-queue step: ignored
  // The first request stores its page at once, while its view work waits for the main queue. The
  // second request falls in that gap and must leave the stored 5 alone.
  EXPECT_EQ(config->initPageNo(), 5);
  // The loaded state is dropped immediately, so a caller does not take the old page for the new
  // one while the reload is pending.
  EXPECT_FALSE(player->isLoaded());
  host.pump(40);
  EXPECT_EQ(host.completions.size(), 1u) << "a reload announces nothing";
  EXPECT_EQ(player->scrollView()->currentPageNo(), 5);
  EXPECT_TRUE(player->isLoaded()) << "the reloaded page loaded again";

  // Once its step ran, the next reload runs; 0 keeps the configured page.
  player->reload(0);
  host.pump(40);
  // Still 5, the page stored by the earlier reload, and not the first page.
  EXPECT_EQ(player->scrollView()->currentPageNo(), 5);
  player->reload(2);
  host.pump(40);
  EXPECT_EQ(player->scrollView()->currentPageNo(), 2);
  EXPECT_EQ(host.completions.size(), 1u);
  player->close();
}

// In contrast to a reload, taking the views away and loading again counts as a new open on the
// same player and document, and is reported again.
TEST(DocumentPlayer, SecondLoadAnnouncesAgain) {
  Host host;
  auto doc = SizedDocument::make(SizedDocument::uniform(3, {600, 800}));
  auto player = LMDocumentPlayer::initWithDocument(doc, nullptr, nullptr);
  player->loadView(host.view, nullptr);
  untilCompleted(host);
  player->removeViews();
  player->loadView(host.view, nullptr);
  // The list is not cleared between the loads, so the wait is for a total of two.
  untilCompleted(host, 2);
  EXPECT_EQ(host.completions.size(), 2u);
  player->close();
}

// An XFDF file opens the PDF it names: the path stays that PDF's.
TEST(DocumentPlayer, XfdfPathOpensItsPdf) {
  const std::string source = pages4();
  if (source.empty()) GTEST_SKIP() << "no corpus";
  Host host;
  // The copy lies beside the XFDF file under the name used in its href, which is what makes the
  // relative link resolve.
  const std::string pdf = copyOf(host, source, "book.pdf");
  const std::string xfdf = plat::Paths::join(host.platform.root(), "book.xfdf");
  ASSERT_TRUE(plat::FileManager::writeAtomically(
      xfdf, "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><f href=\"book.pdf\"/></xfdf>"));
  auto player = LMDocumentPlayer::initWithPath(xfdf, nullptr);
  // Already true before loadView: the path is settled when the player is created.
  EXPECT_EQ(player->getPath(), pdf);
  player->loadView(host.view, nullptr);
  untilCompleted(host);
  ASSERT_EQ(host.completions.size(), 1u);
  EXPECT_EQ(host.completions[0].code, 0);
  EXPECT_EQ(player->doc()->getPageCount(), 4);
  player->close(false);
}

//----- closing

struct CloseHooks {
  // The three hooks are static on the player class and so shared by every player. They log into
  // one list, which makes their order visible along with the document each was given.
  CloseHooks() {
    LMDocumentPlayer::setStickerCloser([this](const std::shared_ptr<LMDocument> &d) {
      calls.push_back({"sticker", d});
    });
    LMDocumentPlayer::setRegistryCloser([this](const std::shared_ptr<LMDocument> &d) {
      calls.push_back({"registry", d});
    });
    LMDocumentPlayer::setWriterMaker([this](const std::shared_ptr<LMDocument> &d) {
      calls.push_back({"writer", d});
      // Returns no writer, so the tests also cover a will-close block that is called with a null
      // one.
      return std::shared_ptr<lumPDFWriter>();
    });
  }
  // The hooks capture this object, so they must be taken out before it goes, or the next close in
  // another test would call into freed memory.
  ~CloseHooks() {
    LMDocumentPlayer::setStickerCloser({});
    LMDocumentPlayer::setRegistryCloser({});
    LMDocumentPlayer::setWriterMaker({});
  }
  std::vector<std::pair<std::string, std::shared_ptr<LMDocument>>> calls;
};

// A page load that does not end holds back a close on the main thread for the full 3 seconds,
// after which the close goes ahead anyway. On any other thread the close does not wait at all.
TEST(DocumentPlayer, CloseWaitsOnlyOnTheMainThread) {
  Host host;
  for (bool mainThread : {true, false}) {
    auto doc = SizedDocument::make(SizedDocument::uniform(2, {600, 800}));
    auto player = LMDocumentPlayer::initWithDocument(doc, nullptr, nullptr);
    doc->startLoading(); // a page that never ends loading
    const double start = Host::now();
    if (mainThread) {
      player->close();
    } else {
      // Joined at once, so the checks below run after the close has finished and do not race with
      // it.
      std::thread other([&player] { player->close(); });
      other.join();
    }
    // The tolerance allows for rounding only: by the host's clock the wait must be 3 seconds on
    // the main thread and nothing on the other.
    EXPECT_NEAR(Host::now() - start, mainThread ? 3.0 : 0.0, 1e-9) << (mainThread ? "main" : "other thread");
    EXPECT_EQ(player->doc(), nullptr);
    // The test's own pointer keeps the document alive after the player dropped it, so its closing
    // state can still be read.
    EXPECT_TRUE(doc->closing());
    // Balances the startLoading() call above.
    doc->endLoading();
  }
}

// Views belong to the main thread: a close from another thread leaves
// their removal to the main loop's next turn.
TEST(DocumentPlayer, CloseFromAnotherThreadRemovesViewsOnMain) {
  Host host;
  auto doc = SizedDocument::make(SizedDocument::uniform(3, {600, 800}));
  auto player = LMDocumentPlayer::initWithDocument(doc, nullptr, nullptr);
  player->loadView(host.view, nullptr);
  untilCompleted(host);
  ASSERT_NE(host.scrollView(), nullptr);
  std::thread other([&player] { player->close(); });
  other.join();
  // The document is released within close itself; only the view work is put off.
  EXPECT_EQ(player->doc(), nullptr);
  EXPECT_NE(host.scrollView(), nullptr) << "not removed off the main thread";
  // One turn is enough for the removal that the other thread left behind.
  host.pump(1);
  EXPECT_EQ(host.scrollView(), nullptr);
}

TEST(DocumentPlayer, WillCloseBlockAndTheDocumentsPlayersEnd) {
  Host host;
  CloseHooks hooks;
  auto doc = SizedDocument::make(SizedDocument::uniform(2, {600, 800}));
  std::vector<std::string> calls;
  // One block serves both players. Since its calls are only counted after each close, the list
  // shows which of the two closes ran it.
  auto willClose = std::make_shared<LMDocumentPlayer::WillCloseDocument>(
      [&calls](const std::shared_ptr<lumPDFWriter> &) { calls.push_back("willClose"); });

  // close: NO clears the block uncalled.
  auto player = LMDocumentPlayer::initWithDocument(doc, nullptr, nullptr);
  player->loadView(host.view, nullptr);
  untilCompleted(host);
  player->setWillCloseDocument(willClose);
  player->close(false);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(player->willCloseDocument(), nullptr);
  // Two entries and no "writer": a writer is made only when the will-close block is going to run.
  // The sticker closer comes before the registry closer.
  ASSERT_EQ(hooks.calls.size(), 2u);
  EXPECT_EQ(hooks.calls[0], (std::pair<std::string, std::shared_ptr<LMDocument>>{"sticker", doc}));
  EXPECT_EQ(hooks.calls[1], (std::pair<std::string, std::shared_ptr<LMDocument>>{"registry", doc}));

  // close calls it, with a writer made on the model, before the views go.
  hooks.calls.clear();
  // A new document, because the first one has been closed along with its player.
  auto doc2 = SizedDocument::make(SizedDocument::uniform(2, {600, 800}));
  auto player2 = LMDocumentPlayer::initWithDocument(doc2, nullptr, nullptr);
  player2->loadView(host.view, nullptr);
  player2->setWillCloseDocument(willClose);
  // Nothing is pumped between loadView and this close, so closing must also work while the open is
  // still settling.
  player2->close();
  EXPECT_EQ(calls, (std::vector<std::string>{"willClose"}));
  // The writer comes first, followed by the two closers as in the first case.
  ASSERT_EQ(hooks.calls.size(), 3u);
  EXPECT_EQ(hooks.calls[0].first, "writer");
  EXPECT_EQ(hooks.calls[0].second, doc2);
  EXPECT_EQ(player2->willCloseDocument(), nullptr);

  // A second close: nothing of the document again, dismissedPlayer again.
  hooks.calls.clear();
  // The log keeps growing across both players, so the test compares the count before and after the
  // call and not a fixed number.
  const auto dismissed = [&host] {
    return std::count(host.log.begin(), host.log.end(), std::string("dismissedPlayer"));
  };
  const auto before = dismissed();
  // The document was released by the first close, so the hooks have nothing to act on, but the
  // host is still told.
  player2->close();
  EXPECT_TRUE(hooks.calls.empty());
  EXPECT_EQ(dismissed(), before + 1);
}

TEST(DocumentPlayer, CloseSavesAnEditUnlessNoSave) {
  const std::string source = pages4();
  if (source.empty()) GTEST_SKIP() << "no corpus";
  Host host;
  // Each round uses its own copy, so the save in the first round cannot affect the bytes compared
  // in the second.
  for (bool noSave : {false, true}) {
    const std::string file = copyOf(host, source, noSave ? "kept.pdf" : "saved.pdf");
    ASSERT_FALSE(file.empty());
    const std::string before = bytesOf(file);
    auto config = std::make_shared<LMPageConfig>();
    config->setNoSave(noSave);
    auto player = LMDocumentPlayer::initWithPath(file, nullptr);
    host.completions.clear();
    player->loadView(host.view, config);
    untilCompleted(host);
    ASSERT_EQ(host.completions.size(), 1u);
    ASSERT_EQ(host.completions[0].code, 0);
    // The value comes first and the key second. The result is optional, and value_or(false) makes
    // a missing answer fail just like a refusal.
    ASSERT_TRUE(player->doc()->putUserKey("an edit", "note").value_or(false));
    ASSERT_TRUE(player->doc()->modify());
    player->close();
    if (noSave) {
      EXPECT_EQ(bytesOf(file), before) << "the file is as it was";
      // With no save the edit is dropped on purpose, so there is nothing to read back.
      continue;
    }
    EXPECT_NE(bytesOf(file), before);
    // A separate model opened from disk, so the value must have reached the file and cannot come
    // from the closed player's memory.
    auto reopened = std::make_shared<LMZPDFDocument>();
    reopened->open(file, "");
    ASSERT_TRUE(reopened->isOpened());
    LMBytes got = reopened->getUser("note");
    // The bytes are null when the key is absent, so this has to stop the test before the
    // dereference.
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got, "an edit");
    reopened->close();
  }
}

// Damaged files, a truncated file and random bytes: one report with the
// model's code each, and a document opened afterwards still draws and saves.
TEST(DocumentPlayer, BadFilesEndInOneReport) {
  const std::string good = pages4();
  if (good.empty()) GTEST_SKIP() << "no corpus";
  // One host is used for all the bad files and for the good one at the end, so anything a failed
  // open left behind would show there.
  Host host;
  std::vector<std::string> files = zztest::faultFiles();
  const std::string whole = bytesOf(good);
  const std::string cut = plat::Paths::join(host.platform.root(), "cut.pdf");
  // Keeps the first third only. A PDF usually has its cross-reference data at the end, so the cut
  // removes what a reader looks for first.
  ASSERT_TRUE(plat::FileManager::writeAtomically(cut, whole.substr(0, whole.size() / 3)));
  files.push_back(cut);
  std::string noise(4096, '\0');
  // A fixed seed gives the same noise on every run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition, and the shift skips the weak low bits: from 7 the seed becomes
  // 3429651764, shifted right by 16 that is 52332, and its low byte, 108, is the first byte
  // written.
  unsigned seed = 7;
  for (char &c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  const std::string random = plat::Paths::join(host.platform.root(), "noise.pdf");
  ASSERT_TRUE(plat::FileManager::writeAtomically(random, noise));
  files.push_back(random);

  for (const std::string &f : files) {
    host.completions.clear();
    auto player = LMDocumentPlayer::initWithPath(f, nullptr);
    player->loadView(host.view, nullptr);
    untilCompleted(host);
    // More turns after the report, in case a damaged file leads to a second one.
    host.pump(10);
    ASSERT_EQ(host.completions.size(), 1u) << f;
    const int code = host.completions[0].code;
    // A damaged file may still open after repair, so the code itself is not fixed here. What must
    // hold is that a scroll view exists exactly when the code is 0.
    EXPECT_EQ(player->scrollView() != nullptr, code == 0) << f;
    // The noise has no PDF structure at all, so for this file success is ruled out.
    if (f == random) EXPECT_NE(code, 0);
    player->close();
    // Checked for each file, because a scroll view left in the host would be mistaken for that of
    // the next player.
    EXPECT_EQ(host.scrollView(), nullptr) << f;
  }

  const std::string file = copyOf(host, good, "after.pdf");
  host.completions.clear();
  auto player = LMDocumentPlayer::initWithPath(file, nullptr);
  player->loadView(host.view, nullptr);
  untilCompleted(host);
  ASSERT_EQ(host.completions.size(), 1u);
  EXPECT_EQ(host.completions[0].code, 0);
  ASSERT_TRUE(player->doc()->putUserKey("still", "note").value_or(false));
  // Taken after the edit but before the close, so the difference below must come from the save
  // during close.
  const std::string before = bytesOf(file);
  player->close();
  EXPECT_NE(bytesOf(file), before);
}

} // namespace
