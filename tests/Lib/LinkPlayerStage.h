// A link player's surroundings for the player tests: a document page
// hosting the link's annotation, a façade with an 800 x 600 root view, a
// page view of three annotation views (the link's in the middle), a
// registry of its own, a decorator, and the notifications heard.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/lumPDFPlayer.h"
#include "Porter/Shimkit/UIView.h"
#include "SizedDocument.h"
#include "platform/base/NotificationCenter.h"

namespace zztest {

// Sets up what a link player needs and wires the player to it: construct the stage, call link(),
// then pass the result to player(). The links share one annotation, and the stage installs its
// registry globally, so two stages must not be alive together. Notifications gather in events,
// where count() reads them. The observers capture this, so a stage has to stay where it was built.
struct PlayerStage {
  explicit PlayerStage(std::string contentType = "application/vnd.didaz.zip-animation") : type(std::move(contentType)) {
    config->setFloatingPopupBackgroundColor(plat::Color::gray(0, 0.5));
    doc = zztest::SizedDocument::make({{612, 792}}, config);
    doc->setDocID("F1");
    facade = lumPDFPlayer::create();
    root = UIView::create({0, 0, 800, 600});
    facade->setRootView(root);
    root->addSubview(pageView);
    for (int i = 0; i < 3; ++i) {
      annotationViews.push_back(UIView::create({10.0 * i, 10, 100, 80}));
      pageView->addSubview(annotationViews.back());
    }
    LMPlayerManager::install(registry);
    auto &centre = plat::NotificationCenter::defaultCenter();
    // These two names are posted bare, without the document's prefixing by postName, so they are
    // heard for whichever player posts them.
    for (const std::string n : {"popupedPlayer", "dismissedPlayer"})
      seen.push_back(centre.addObserver(n, nullptr, [this, n](const plat::Notification &) { events.push_back(n); }));
    seen.push_back(centre.addObserver(doc->postName("PlayDidFinished"), nullptr,
                                      [this](const plat::Notification &) { events.push_back("PlayDidFinished"); }));
  }
  // Takes the registry out of the global slot, so that later tests don't find this stage's
  // players.
  ~PlayerStage() { LMPlayerManager::install(nullptr); }
  // A later call sets up the same annotation again and uses the same clip number, so links of one
  // stage don't stand for different media.
  std::shared_ptr<LMLink> link(const std::string &path, int screenMode, int repeat = 0) {
    annotation->setType("Screen");
    annotation->setRefNo(10);
    annotation->setBounds({100, 100, 200, 150});
    annotation->setPage(doc->page(1));
    auto l = std::make_shared<LMLink>();
    l->setAnnotation(annotation);
    l->setMediaClipRefNo(20);
    l->setContentType(type);
    l->setDestURI(path);
    l->setScreenMode(screenMode);
    l->setRepeatCount(repeat);
    links.push_back(l);
    return l;
  }
  // Gives null when the registry makes no player or one of another class. Otherwise it attaches
  // the player to the middle annotation view. The decorator is built last because it takes the
  // player, and the member keeps the latest one for the tests to read.
  template <class Player> std::shared_ptr<Player> player(const std::shared_ptr<LMLink> &l) {
    auto p = std::dynamic_pointer_cast<Player>(registry->playerWithLink(l, nullptr));
    if (!p) return p;
    p->setRootPlayer(facade);
    p->setPageConfig(config);
    p->setSuperview(annotationViews[1]);
    decorator = LMDecorator::make<LMDecorator>(annotation, l, p, doc);
    p->setDecorator(decorator);
    return p;
  }
  int count(const std::string &n) const { return int(std::count(events.begin(), events.end(), n)); }
  // The link view's index among the page's subviews: 1 after construction, 2 once it lies above
  // both neighbours. If it has left the page, the result equals the number of subviews.
  std::size_t placeOfLinkView() const {
    const auto &subs = pageView->subviews();
    return std::size_t(std::find(subs.begin(), subs.end(), annotationViews[1]) - subs.begin());
  }

  std::string type;
  // Initialised here, so it already exists when the constructor body sets the colour and hands it
  // to the document.
  std::shared_ptr<LMPageConfig> config = std::make_shared<LMPageConfig>();
  std::shared_ptr<zztest::SizedDocument> doc;
  std::shared_ptr<lumPDFPlayer> facade;
  std::shared_ptr<UIView> root;
  std::shared_ptr<UIView> pageView = UIView::create({0, 0, 612, 792});
  std::vector<std::shared_ptr<UIView>> annotationViews;
  std::shared_ptr<LMAnnotation> annotation = std::make_shared<LMAnnotation>();
  std::vector<std::shared_ptr<LMLink>> links;
  std::shared_ptr<LMDecorator> decorator;
  std::shared_ptr<LMPlayerRegistry> registry = std::make_shared<LMPlayerRegistry>();
  std::vector<plat::Observation> seen;
  std::vector<std::string> events;
};

} // namespace zztest
