// Helpers of the view tests: a headless platform, a document of pages of
// given sizes, and a scroll view on a host view of the display size, loaded
// the way the document player loads it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "PlatformFixture.h"
#include "SizedDocument.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"

namespace zztest {

struct Stage {
  explicit Stage(std::vector<plat::Size> sizes, plat::Size display = {600, 800},
                 const std::function<void(LMPageConfig &)> &configure = {})
      : config(std::make_shared<LMPageConfig>()) {
    if (configure) configure(*config);
    doc = SizedDocument::make(std::move(sizes), config);
    host = plat::View::create({0, 0, display.width, display.height});
    view = LMScrollView::create(doc, nullptr, host->bounds());
    host->addSubview(view);
  }
  ~Stage() {
    LMPageView::setLoadsHeld(false);
    LMPageView::finishHeldLoads();
  }

  // Lets queued page loads end: their background steps on the step
  // executor, their main-queue steps on the loop.
  static void turn() {
    for (int i = 0; i < 3; ++i) {
      if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
      plat::MainLoop::main().runFor(0.01);
    }
  }
  // loadView, the first page's load, loadViewComplate and the layout passes
  // that follow.
  void load(int pageNo = 1) {
    view->loadView(pageNo);
    turn();
    view->loadViewComplate();
    settle();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      view->layoutSubviews();
      turn();
    }
  }
  // The groups in the zoom container, as (first, last) page, in page order.
  std::vector<std::pair<int, int>> placed() const {
    std::vector<std::pair<int, int>> out;
    for (const auto &v : view->zoomView()->subviews()) {
      auto g = std::dynamic_pointer_cast<LMPageGroupView>(v);
      if (g && !g->isHidden()) out.emplace_back(g->minPageNo(), g->maxPageNo());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::pair<int, int> range() const { return {doc->renderingRangeMinPageNo(), doc->renderingRangeMaxPageNo()}; }
  // Scrolls so that the visible rectangle starts at the point.
  void scrollTo(plat::Point p) { view->setContentOffset(p, false); }

  PlatformFixture platform;
  std::shared_ptr<LMPageConfig> config;
  std::shared_ptr<SizedDocument> doc;
  std::shared_ptr<plat::View> host;
  std::shared_ptr<LMScrollView> view;
};

inline bool finite(const plat::Rect &r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

} // namespace zztest
