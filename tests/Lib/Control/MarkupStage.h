// The markup tests' stage: a scroll view of two 600 x 800 pages at zoom 1
// in a headless window, pages that record what is added to them and pick
// words on one line of text, a drawing surface over page 1 with a touch
// maker of recording callbacks, and touches sent to the surface as a pen or
// a mouse would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/View/Annotation/LMMarkupTouchMakerView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "NotificationCount.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/view/Window.h"

namespace zzcontrol {

// What the page was asked to add, as the record stood then.
struct Added {
  std::string type;
  plat::Rect frame;
  std::vector<std::vector<plat::Point>> paths;
  plat::Point startCaret, endCaret;
};

// Five words on the line y 100 to 112: word i covers x 10 + 60 i to
// 60 + 60 i. A caret is (word, 0) at the start, (word, 5) at the end.
class DrawPage : public RefPage {
public:
  using RefPage::RefPage;
  std::shared_ptr<LMAnnotation> addMarkupAnnotation(const std::shared_ptr<LMMarkupAnnotationParam> &p) override {
    if (closingAdds || !p) return nullptr;
    added.push_back({p->type(), p->frame(), p->paths(), p->startCaret(), p->endCaret()});
    std::shared_ptr<LMAnnotation> a = LMAnnotation::makeWithParam(p);
    a->setPage(shared_from_this());
    a->setNm("added-" + std::to_string(added.size()));
    a->setRefNo(1000 + static_cast<int>(added.size()));
    append(a);
    return a;
  }
  static std::optional<int> wordAt(plat::Point p) {
    if (p.y < 100 || p.y > 112 || p.x < 10 || p.x >= 300) return std::nullopt;
    return static_cast<int>((p.x - 10) / 60);
  }
  std::optional<bool> textCaret(const std::shared_ptr<LMTextSelection> &s) override {
    if (noText) return false;
    std::optional<int> a = wordAt(s->pt1()), b = wordAt(s->pt2());
    if (s->textPick()) a = b;
    if (!a || !b) return false;
    const int from = std::min(*a, *b), to = std::max(*a, *b);
    plat::Path area;
    area.addRect({10 + 60.0 * from, 100, 60.0 * (to - from + 1), 12});
    s->setPath(area);
    s->setPathCaret(area);
    s->setStartCaret({static_cast<double>(from), 0});
    s->setEndCaret({static_cast<double>(to), 5});
    return true;
  }
  std::optional<bool> removeAnnotation(const std::shared_ptr<LMAnnotation> &a) override {
    std::vector<std::shared_ptr<LMAnnotation>> list = getAnnotations();
    auto at = std::find(list.begin(), list.end(), a);
    if (at == list.end()) return false;
    list.erase(at);
    setAnnotations(list);
    changed();
    return true;
  }
  std::optional<bool> getScrap(const std::shared_ptr<LMMarkupAnnotationParam> &p) override {
    scraps.push_back(p);
    return true;
  }
  std::vector<Added> added;
  std::vector<std::shared_ptr<LMMarkupAnnotationParam>> scraps;
  bool closingAdds = false;
  bool noText = false;
};

// The host's callbacks, each noting the action code.
class RecordingMaker : public LMMarkupTouchMakerCallbacks {
public:
  explicit RecordingMaker(std::vector<unsigned long> &log) {
    addBeganAnnotation = [&log, this](const std::shared_ptr<LMTouchActionAnnotationParam> &a) {
      log.push_back(a->type());
      began.push_back(a);
    };
    modifingAnnotation = [](const std::shared_ptr<LMTouchActionAnnotationParam> &) {};
  }
  std::vector<std::shared_ptr<LMTouchActionAnnotationParam>> began;
};

using zztest::NotificationCount;

struct MarkupStage {
  explicit MarkupStage(const std::string &tool, const std::function<void(LMPageConfig &)> &configure = {}) {
    config = std::make_shared<LMPageConfig>();
    config->setPageFittingStyle(7);
    if (configure) configure(*config);
    doc = SizedDocument::make(SizedDocument::uniform(2, {600, 800}), config);
    for (int n : {1, 2}) {
      auto p = std::make_shared<DrawPage>(doc, n);
      p->setBounds({0, 0, 600, 800});
      doc->pages[n] = p;
      pages.push_back(p);
    }
    window = plat::Window::create({800, 820});
    host = plat::View::create({0, 0, 800, 820});
    window->contentView()->addSubview(host);
    view = LMScrollView::create(doc, nullptr, host->bounds());
    host->addSubview(view);
    modifying = std::make_shared<LMScrollView::AnnotationBlock>(
        [this](const std::shared_ptr<LMTouchActionAnnotationParam> &a) { reports.push_back(a->type()); });
    view->setModifingAnnotation(modifying);
    param = std::make_shared<LMMarkupAnnotationParam>();
    param->setType(tool);
    param->setBorderWidth(2);
    param->setOpacity(1);
    maker = std::make_shared<RecordingMaker>(reports);
  }

  void load() {
    showFirstPage(*view);
    surface = LMMarkupTouchMakerView::create(view->getPageView(1), param);
    surface->setMaker(maker);
  }
  static void turn() { turnQueues(); }
  std::string name(const char *base) const { return doc->postName(base); }
  std::shared_ptr<LMPageView> pageView() const { return view->getPageView(1); }

  // A touch at a point of page 1, as a pen by default.
  plat::Event touchAt(plat::Point inPage) {
    plat::Event e(plat::EventType::LeftMouseDown, pageView()->convertPointToView(inPage, nullptr),
                  plat::MainLoop::main().clock().now());
    e.setWindow(window);
    e.setPointerKind(pointer);
    return e;
  }
  void down(plat::Point p) {
    plat::Event e = touchAt(p);
    surface->touchesBegan({&e}, &e);
  }
  void move(plat::Point p) {
    plat::Event e = touchAt(p);
    surface->touchesMoved({&e}, &e);
  }
  void up(plat::Point p) {
    plat::Event e = touchAt(p);
    surface->touchesEnded({&e}, &e);
  }
  // Down at the first point, a move to each of the others, up at the last.
  void stroke(const std::vector<plat::Point> &points) {
    if (points.empty()) return;
    down(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) move(points[i]);
    up(points.back());
  }
  DrawPage &page() { return *pages[0]; }

  zztest::PlatformFixture platform;
  std::shared_ptr<LMPageConfig> config;
  std::shared_ptr<SizedDocument> doc;
  std::vector<std::shared_ptr<DrawPage>> pages;
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<plat::View> host;
  std::shared_ptr<LMScrollView> view;
  // Action codes as the host received them, began reports included.
  std::vector<unsigned long> reports;
  std::shared_ptr<LMScrollView::AnnotationBlock> modifying;
  std::shared_ptr<LMMarkupAnnotationParam> param;
  std::shared_ptr<RecordingMaker> maker;
  std::shared_ptr<LMMarkupTouchMakerView> surface;
  plat::PointerKind pointer = plat::PointerKind::Pen;
};

} // namespace zzcontrol
