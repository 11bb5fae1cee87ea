// A document embedded in a page through a link: the document player as the
// link's player, its three screens over a façade's 600 x 800 root view,
// their notifications on the virtual clock, and embedded documents that do
// not open.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Corpus.h"
#include "DocumentPlayerTestUtil.h"
#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/View/Player/LMQuitButton.h"
#include "Lib/lumPDFPlayer.h"
#include "Porter/Shimkit/UIView.h"
#include "SizedDocument.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"

namespace zzembeddoc {

// Named, not anonymous: the test files are built together.
using SizedDocument = zztest::SizedDocument;

void expectRect(const plat::Rect &got, const plat::Rect &want, const std::string &what) {
  EXPECT_NEAR(got.minX(), want.minX(), 1e-6) << what;
  EXPECT_NEAR(got.minY(), want.minY(), 1e-6) << what;
  EXPECT_NEAR(got.width(), want.width(), 1e-6) << what;
  EXPECT_NEAR(got.height(), want.height(), 1e-6) << what;
}

// A host document's page with a link of the given screen mode, its
// decorator, an inline host view on the root, and the embedded player.
struct Embed {
  explicit Embed(int mode) {
    root = UIView::create({0, 0, 600, 800});
    facade = lumPDFPlayer::create();
    facade->setRootView(root);
    hostDoc = SizedDocument::make(SizedDocument::uniform(1, {600, 800}));
    hostDoc->setDocID("host");
    annotation = std::make_shared<LMAnnotation>();
    annotation->setType("Screen");
    annotation->setRefNo(10);
    annotation->setBounds({50, 60, 300, 200});
    annotation->setPage(hostDoc->page(1));
    link = std::make_shared<LMLink>();
    link->setAnnotation(annotation);
    link->setContentType("application/pdf");
    link->setScreenMode(mode);
    decorator = LMDecorator::make<LMDecorator>(annotation, link, nullptr, hostDoc);
    inlineHost = UIView::create({50, 60, 300, 200});
    root->addSubview(inlineHost);
    plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
    for (const char *name : {"LoadedScreen", "UnloadedScreen", "popupedPlayer"}) {
      std::string n = name;
      seen.push_back(centre.addObserver(n, nullptr, [this, n](const plat::Notification &) {
        heard.push_back(n);
        at.push_back(plat::MainLoop::main().clock().now() - start);
      }));
    }
    start = plat::MainLoop::main().clock().now();
  }
  void take(std::shared_ptr<LMDocumentPlayer> p) {
    player = std::move(p);
    player->setLink(link);
    player->setDecorator(decorator);
    player->setPageConfig(hostDoc->getPageConfig());
    player->setSuperview(inlineHost);
  }
  void embed(std::vector<plat::Size> sizes) {
    sub = SizedDocument::make(std::move(sizes));
    sub->setDocID("sub");
    take(LMDocumentPlayer::initWithDocument(sub, nullptr, facade));
  }
  // The background steps and the loop, the embedded scroll view laid out.
  void pump(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
      plat::MainLoop::main().runFor(0.01);
      if (std::shared_ptr<LMScrollView> s = player ? player->scrollView() : nullptr) s->layoutSubviews();
    }
  }
  long count(const std::string &prefix) const {
    return std::count_if(heard.begin(), heard.end(), [&](const std::string &h) { return h.rfind(prefix, 0) == 0; });
  }

  zzdocplayer::Host host; // the platform
  std::shared_ptr<UIView> root;
  std::shared_ptr<lumPDFPlayer> facade;
  std::shared_ptr<SizedDocument> hostDoc;
  std::shared_ptr<LMAnnotation> annotation;
  std::shared_ptr<LMLink> link;
  std::shared_ptr<LMDecorator> decorator;
  std::shared_ptr<UIView> inlineHost;
  std::shared_ptr<SizedDocument> sub;
  std::shared_ptr<LMDocumentPlayer> player;
  std::vector<plat::Observation> seen;
  std::vector<std::string> heard;
  std::vector<double> at;
  double start = 0;
};

TEST(EmbeddedDocument, HiddenModeReportsPlayingAndPostsLoadedScreen) {
  Embed e(2);
  e.embed(SizedDocument::uniform(2, {600, 800}));
  EXPECT_TRUE(e.player->playWithTouchPoint({0, 0}));
  EXPECT_EQ(e.decorator->playState(), LMPlayStatePlaying);
  EXPECT_EQ(e.player->backgroundView(), nullptr);
  EXPECT_EQ(e.player->isPopup(), std::optional<bool>(false));
  EXPECT_EQ(e.sub->loading(), 1) << "held until the notification";
  plat::MainLoop::main().runFor(0.009);
  EXPECT_EQ(e.count("LoadedScreen"), 0);
  plat::MainLoop::main().runFor(0.001);
  ASSERT_EQ(e.heard, (std::vector<std::string>{"LoadedScreen"}));
  EXPECT_NEAR(e.at[0], 0.01, 1e-9);
  EXPECT_EQ(e.sub->loading(), 0);
  // Nothing shown: nothing to take down.
  EXPECT_FALSE(e.player->unloadScreen());
}

// The panel fits the middle two thirds of the root to the page shown
// first; an empty page gives way to the next, no page at all to the two
// thirds themselves.
TEST(EmbeddedDocument, FloatingPanelFitsTheShownPage) {
  const plat::Rect middle{100, 800.0 / 6, 400, 1600.0 / 3};
  const struct {
    std::vector<plat::Size> sizes;
    plat::Rect panel;
    const char *what;
  } rows[] = {
      // 792 x 612 at 400 / 792: 309.09 high, centred in the 800 high root.
      {{{792, 612}, {600, 800}}, {100, 400 - 400 * 612.0 / 792 / 2, 400, 400 * 612.0 / 792}, "landscape page 1"},
      // Page 1 empty: page 2 (300 x 600) fits the height, 266.67 wide.
      {{{0, 0}, {300, 600}, {792, 612}}, {300 - 800.0 / 6, 800.0 / 6, 1600.0 / 6, 1600.0 / 3}, "empty page 1"},
      {{{0, 0}, {0, 0}}, middle, "only empty pages"},
      {{}, middle, "no page"},
  };
  for (const auto &r : rows) {
    auto d = SizedDocument::make(r.sizes);
    expectRect(LMDocumentPlayer::floatPanelFrame({0, 0, 600, 800}, *d, 1), r.panel, r.what);
  }
}

TEST(EmbeddedDocument, FloatingScreenOverTheRoot) {
  Embed e(0);
  e.embed({{792, 612}, {600, 800}});
  const std::size_t before = e.root->subviews().size();
  EXPECT_TRUE(e.player->playWithTouchPoint({0, 0}));
  e.pump(30);
  std::shared_ptr<UIView> screen = e.player->backgroundView();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(e.root->subviews().size(), before + 1);
  EXPECT_EQ(e.root->subviews().back(), screen) << "on top of the root";
  expectRect(screen->frame(), {0, 0, 600, 800}, "backdrop");
  ASSERT_EQ(screen->subviews().size(), 2u);
  const double h = 400 * 612.0 / 792;
  expectRect(screen->subviews()[0]->frame(), {100, 400 - h / 2, 400, h}, "panel");
  auto button = std::dynamic_pointer_cast<LMQuitButton>(screen->subviews()[1]);
  ASSERT_NE(button, nullptr);
  expectRect(button->frame(), LMQuitButton::frameFor({56, 400 - h / 2 - 66, 488, h + 132}), "close button");
  EXPECT_EQ(e.player->isPopup(), std::optional<bool>(true));
  EXPECT_TRUE(e.player->isLoaded());
  EXPECT_EQ(e.count("popupedPlayer"), 1);
  EXPECT_EQ(e.count("LoadedScreen"), 1);
  // The screen's configuration: paged, one page fitted whole.
  std::shared_ptr<LMPageConfig> c = e.player->pageConfig();
  EXPECT_EQ(c->pageFittingStyle(), 1);
  EXPECT_TRUE(c->pagingEnabled());
  EXPECT_EQ(c->pageScrollDirectionStyle(), e.hostDoc->getPageConfig()->pageScrollDirectionStyle() == 0 ? 1 : 0);
  // A second play shows nothing more.
  e.player->playWithTouchPoint({0, 0});
  e.pump(2);
  EXPECT_EQ(e.root->subviews().size(), before + 1);
  EXPECT_EQ(e.count("popupedPlayer"), 1);
  EXPECT_EQ(e.count("LoadedScreen"), 2);
  // Its close button closes it.
  button->sendAction();
  e.pump(2);
  EXPECT_EQ(e.root->subviews().size(), before);
  EXPECT_EQ(e.decorator->playState(), LMPlayStateStopped);
}

TEST(EmbeddedDocument, FullScreenOverTheRoot) {
  Embed e(1);
  e.embed(SizedDocument::uniform(3, {600, 800}));
  e.player->playWithTouchPoint({0, 0});
  e.pump(30);
  std::shared_ptr<UIView> screen = e.player->backgroundView();
  ASSERT_NE(screen, nullptr);
  expectRect(screen->frame(), {0, 0, 600, 800}, "backdrop");
  ASSERT_EQ(screen->subviews().size(), 2u);
  expectRect(screen->subviews()[0]->frame(), {0, 0, 600, 800}, "content");
  expectRect(screen->subviews()[1]->frame(), {566, -6, 44, 44}, "close button");
  EXPECT_EQ(e.count("popupedPlayer"), 1);
  EXPECT_TRUE(e.player->isLoaded());
}

// The inline screen fills its host view, moves when the host view changes,
// and pauses and resumes the document's view.
TEST(EmbeddedDocument, InlineScreenFollowsANewHostView) {
  Embed e(3);
  e.embed(SizedDocument::uniform(2, {600, 800}));
  e.player->playWithTouchPoint({0, 0});
  e.player->resume();
  EXPECT_EQ(e.decorator->playState(), LMPlayStatePlaying);
  e.pump(30);
  std::shared_ptr<UIView> first = e.player->backgroundView();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->superview(), e.inlineHost.get());
  expectRect(first->frame(), {0, 0, 300, 200}, "inline screen");
  EXPECT_TRUE(e.player->isLoaded());
  EXPECT_EQ(e.player->pageConfig()->pageFittingStyle(), 2);
  EXPECT_TRUE(e.player->pageConfig()->textSelectionDisable());
  EXPECT_EQ(e.count("popupedPlayer"), 0);

  e.player->pause();
  EXPECT_EQ(e.decorator->playState(), LMPlayStatePaused);
  e.player->resume();
  EXPECT_EQ(e.decorator->playState(), LMPlayStatePlaying);

  auto other = UIView::create({10, 400, 200, 100});
  e.root->addSubview(other);
  e.player->setSuperview(other);
  e.player->loadScreen();
  e.pump(30);
  std::shared_ptr<UIView> moved = e.player->backgroundView();
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, first);
  EXPECT_EQ(moved->superview(), other.get());
  EXPECT_TRUE(e.inlineHost->subviews().empty()) << "the old screen went";
  expectRect(moved->frame(), {0, 0, 200, 100}, "new inline screen");
  ASSERT_NE(e.player->scrollView(), nullptr);
  EXPECT_EQ(e.player->scrollView()->superview(), moved.get());
  EXPECT_TRUE(e.player->isLoaded());

  e.player->stop();
  e.pump(2);
  EXPECT_TRUE(other->subviews().empty());
  EXPECT_EQ(e.decorator->playState(), LMPlayStateStopped);
  EXPECT_EQ(e.sub->loading(), 0);
}

// Damaged bytes and a locked document: the link ends with the error, the
// root and the host document as they were.
TEST(EmbeddedDocument, ADocumentThatDoesNotOpenEndsTheLink) {
  std::vector<std::pair<std::string, std::string>> bodies = {
      {"damaged", "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 9 0 R >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF"},
      {"random", std::string("\x13\x37\xff\x00\x42 not a document", 20)},
  };
  const std::string dir = zztest::corpusDir();
  const std::string locked = dir + "/005-libreoffice-writer-password/libreoffice-writer-password.pdf";
  if (!dir.empty() && plat::FileManager::exists(locked)) {
    std::ifstream in(locked, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    bodies.push_back({"locked", bytes.str()});
  }
  for (int mode : {0, 1, 3}) {
    for (const auto &[what, body] : bodies) {
      Embed e(mode);
      e.take(LMDocumentPlayer::initWithData(std::make_shared<const std::string>(body), "application/pdf", e.facade));
      const std::size_t rootViews = e.root->subviews().size();
      plat::LogCapture log;
      e.player->playWithTouchPoint({0, 0});
      e.pump(5);
      const std::string row = what + " in mode " + std::to_string(mode);
      EXPECT_TRUE(log.contains("Sub document open error = ")) << row;
      EXPECT_EQ(e.decorator->playState(), LMPlayStateStopped) << row;
      EXPECT_EQ(e.player->backgroundView(), nullptr) << row;
      EXPECT_EQ(e.root->subviews().size(), rootViews) << row;
      EXPECT_TRUE(e.inlineHost->subviews().empty()) << row;
      EXPECT_EQ(e.count("popupedPlayer"), 0) << row;
      EXPECT_FALSE(e.hostDoc->closing()) << row;
    }
  }
}

// Taken down while its document stays open: "UnloadedScreen" 0.5 s later,
// the counter raised for it lowered on that document even when the player
// is gone by then.
TEST(EmbeddedDocument, UnloadedScreenComesHalfASecondLater) {
  Embed e(3);
  e.embed(SizedDocument::uniform(2, {600, 800}));
  e.player->playWithTouchPoint({0, 0});
  e.pump(30);
  ASSERT_NE(e.player->backgroundView(), nullptr);
  e.heard.clear();
  e.at.clear();
  e.start = plat::MainLoop::main().clock().now();
  EXPECT_TRUE(e.player->unloadScreen());
  EXPECT_EQ(e.player->backgroundView(), nullptr);
  EXPECT_EQ(e.player->scrollView(), nullptr);
  EXPECT_TRUE(e.inlineHost->subviews().empty());
  EXPECT_EQ(e.sub->loading(), 1);
  plat::MainLoop::main().runFor(0.499);
  EXPECT_EQ(e.count("UnloadedScreen"), 0);
  // The player goes meanwhile; its close waits for the counter.
  e.player.reset();
  ASSERT_EQ(e.count("UnloadedScreen"), 1);
  EXPECT_NEAR(e.at[0], 0.5, 1e-9);
  EXPECT_EQ(e.sub->loading(), 0);
}

} // namespace zzembeddoc
