// The document player's named actions ("didaz_" links) and its presenter
// routing to the audio auto player (a fake here) or the scroll view.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DocumentPlayerTestUtil.h"
#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Player/LMAutoPlaySteps.h"
#include "Lib/lumPDFWriter.h"
#include "SizedDocument.h"

namespace zzdocactions {

// Named, not anonymous: the test files are built together.

// Reads its switch from the document's configuration as the real one does,
// and logs the steps it is asked for.
class FakeAutoPlay : public LMAutoPlaySteps {
public:
  explicit FakeAutoPlay(std::shared_ptr<LMDocument> d) : doc(std::move(d)) {}
  bool getEnable() const override { return doc->getPageConfig()->enableAudioesAutoPlay(); }
  bool next() override { return steps.push_back("next"), true; }
  bool prev() override { return steps.push_back("prev"), true; }
  std::optional<bool> isPlaying() const override { return playing; }
  bool stop() override {
    steps.push_back("stop");
    playing = false;
    return true;
  }
  void play() override {}
  bool playWithTouchPoint(plat::Point) override { return false; }
  bool playWithTouchPoint(plat::Point, int) override { return false; }
  bool isLoaded() const override { return true; }
  void load(const std::string &) override {}
  void loadDataPath(const std::string &, const std::string &) override {}
  void load() override {}
  bool hasSubPlayer() const override { return false; }
  void popup() override {}
  int repeatCount() const override { return 1; }
  std::shared_ptr<UIView> getPlayView() override { return nullptr; }

  std::shared_ptr<LMDocument> doc;
  std::vector<std::string> steps;
  bool playing = false;
};

// A document of four pages shown in the host, its auto player, and a link
// on page 1 whose named action the test chooses.
struct Shown {
  Shown() {
    doc = zztest::SizedDocument::make(zztest::SizedDocument::uniform(4, {600, 800}));
    player = LMDocumentPlayer::initWithDocument(doc, nullptr, nullptr);
    autoPlay = std::make_shared<FakeAutoPlay>(doc);
    player->setAutoPlaySteps(autoPlay);
    player->loadView(host.view, nullptr);
    host.pump(20);
    starts.push_back(plat::NotificationCenter::defaultCenter().addObserver("AutoPlayStartByPresenter", nullptr,
                                                                           [this](const plat::Notification &n) {
                                                                             ++autoPlayStarts;
                                                                             if (n.object) ++startsWithObject;
                                                                           }));
  }
  std::shared_ptr<LMLink> named(const std::string &name, const std::shared_ptr<LMDocument> &of) {
    auto a = std::make_shared<LMAnnotation>();
    a->setType("Link");
    a->setPage(of->page(1));
    auto l = std::make_shared<LMLink>();
    l->setAnnotation(a);
    l->setDestURI(name);
    annotations.push_back(a);
    return l;
  }
  void act(const std::string &name, const std::shared_ptr<LMDocument> &of) {
    plat::NotificationCenter::defaultCenter().post(of->postName("DIDAZNamedAction"), named(name, of));
    host.pump(2);
  }

  zzdocplayer::Host host;
  std::shared_ptr<zztest::SizedDocument> doc;
  std::shared_ptr<LMDocumentPlayer> player;
  std::shared_ptr<FakeAutoPlay> autoPlay;
  std::vector<std::shared_ptr<LMAnnotation>> annotations;
  std::vector<plat::Observation> starts;
  int autoPlayStarts = 0;
  int startsWithObject = 0;
};

TEST(NamedAction, CloseDocHandsTheWillCloseBlockAWriter) {
  lumPDFWriter::installCloseWriter();
  Shown s;
  std::vector<std::shared_ptr<LMDocument>> seen;
  auto willClose = std::make_shared<LMDocumentPlayer::WillCloseDocument>(
      [&seen](const std::shared_ptr<lumPDFWriter> &w) { seen.push_back(w ? w->doc() : nullptr); });
  s.player->setWillCloseDocument(willClose);
  s.act("didaz_close_doc", s.doc);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], s.doc) << "a writer on the closing document";
  EXPECT_EQ(s.player->doc(), nullptr);
  EXPECT_TRUE(s.doc->closing());
  EXPECT_EQ(s.host.scrollView(), nullptr);
  EXPECT_EQ(std::count(s.host.log.begin(), s.host.log.end(), std::string("dismissedPlayer")), 1);
}

// Names that do nothing, and a close of another document's link.
TEST(NamedAction, OthersDoNothing) {
  Shown s;
  auto other = zztest::SizedDocument::make(zztest::SizedDocument::uniform(1, {600, 800}));
  other->setDocID("other");
  for (const char *name : {"didaz_record_voice", "didaz_unknown", "didaz_close_doc ", "DIDAZ_CLOSE_DOC", ""}) {
    s.act(name, s.doc);
    EXPECT_NE(s.player->doc(), nullptr) << name;
    EXPECT_NE(s.host.scrollView(), nullptr) << name;
  }
  // Another document's notification name, and its link under ours.
  s.act("didaz_close_doc", other);
  plat::NotificationCenter::defaultCenter().post(s.doc->postName("DIDAZNamedAction"),
                                                 s.named("didaz_close_doc", other));
  EXPECT_NE(s.player->doc(), nullptr);
  EXPECT_EQ(s.autoPlayStarts, 0);
  EXPECT_TRUE(s.autoPlay->steps.empty());
}

TEST(NamedAction, AutoplayStartsOnlyWhenNothingPlays) {
  Shown s;
  s.autoPlay->playing = true;
  s.act("didaz_autoplay", s.doc);
  EXPECT_EQ(s.autoPlayStarts, 0) << "while the auto player plays";
  s.autoPlay->playing = false;
  s.act("didaz_autoplay", s.doc);
  EXPECT_EQ(s.autoPlayStarts, 1);
  EXPECT_EQ(s.startsWithObject, 0);
  // Without an auto player nothing plays either.
  s.player->setAutoPlaySteps(nullptr);
  s.act("didaz_autoplay", s.doc);
  EXPECT_EQ(s.autoPlayStarts, 2);
}

// Next and previous go to an enabled auto player (the view stays where it
// is), else to the scroll view; escape ends auto play in the configuration.
TEST(PresenterRouting, AutoPlayTakesNextPrevAndEscape) {
  Shown s;
  std::shared_ptr<LMPageConfig> config = s.doc->getPageConfig();
  config->setEnableAudioesAutoPlay(true);
  const int page = s.player->currentPageNo();
  EXPECT_EQ(s.player->presenterNext(), std::optional<bool>(true));
  EXPECT_EQ(s.player->presenterPrev(), std::optional<bool>(true));
  s.host.pump(40);
  EXPECT_EQ(s.autoPlay->steps, (std::vector<std::string>{"next", "prev"}));
  EXPECT_EQ(s.player->currentPageNo(), page) << "the view did not move";

  // Escape while audio plays automatically: switched off and stopped.
  s.autoPlay->playing = true;
  EXPECT_EQ(s.player->presenterEscape(), std::optional<bool>(true));
  EXPECT_FALSE(config->enableAudioesAutoPlay());
  EXPECT_EQ(s.autoPlay->steps.back(), "stop");

  // Switched off: the steps are the scroll view's; escape with nothing to
  // undo answers NO.
  s.autoPlay->steps.clear();
  EXPECT_TRUE(s.player->presenterNext().has_value());
  EXPECT_EQ(s.player->presenterEscape(), std::optional<bool>(false));
  EXPECT_TRUE(s.autoPlay->steps.empty());
  EXPECT_EQ(s.player->presenterSelectionClear(), std::optional<bool>(true));
  EXPECT_EQ(s.player->isPopup(), std::optional<bool>(false));
}

// Reset: the owning decorator back to its initial state with the page's
// behaviours.
TEST(NamedAction, ResetPageResetsTheOwningDecorator) {
  Shown s;
  std::shared_ptr<LMLink> own = s.named("", s.doc);
  auto decorator = LMDecorator::make<LMDecorator>(own->annotation(), own, nullptr, s.doc);
  decorator->setPlayState(LMPlayStatePlaying);
  s.player->setDecorator(decorator);
  s.act("didaz_reset_page", s.doc);
  EXPECT_EQ(decorator->playState(), LMPlayStateInitial);
  EXPECT_NE(s.player->doc(), nullptr);
}

} // namespace zzdocactions
