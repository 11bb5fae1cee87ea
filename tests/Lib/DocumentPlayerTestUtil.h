// Helpers of the document player tests (here and in Control/): a headless platform with an
// 800 x 600 host view, the loop and the background queues turned in small
// steps (the scroll views under the host laid out between them), and the
// plain notifications of the open and close recorded with their codes.
#pragma once

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/View/LMScrollView.h"
#include "PlatformFixture.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/view/View.h"

namespace zzdocplayer {

struct Completion {
  int code = -1;
  std::shared_ptr<LMDocument> doc; // null for an open no model serves
  double at = 0;
};

struct Host {
  Host() {
    view = plat::View::create({0, 0, 800, 600});
    plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
    watched.push_back(centre.addObserver("openCompletion", nullptr, [this](const plat::Notification &n) {
      Completion c;
      c.doc = n.objectAs<LMDocument>();
      c.at = now();
      if (c.doc) {
        c.code = c.doc->openErrorCode().value_or(-1);
      } else if (auto found = n.userInfo.find(LMDocumentPlayer::openCompletionCodeKey); found != n.userInfo.end()) {
        c.code = std::any_cast<int>(found->second);
      }
      completions.push_back(c);
      log.push_back("openCompletion " + std::to_string(c.code));
    }));
    watched.push_back(centre.addObserver("dismissedPlayer", nullptr,
                                         [this](const plat::Notification &) { log.push_back("dismissedPlayer"); }));
  }

  static double now() { return plat::MainLoop::main().clock().now(); }

  // Turns the background steps and the loop, laying the scroll views out.
  void pump(int rounds = 40) {
    for (int i = 0; i < rounds; ++i) {
      if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
      plat::MainLoop::main().runFor(0.01);
      for (const auto &v : view->subviews()) {
        if (auto s = std::dynamic_pointer_cast<LMScrollView>(v)) s->layoutSubviews();
      }
    }
  }

  std::shared_ptr<LMScrollView> scrollView() const {
    for (const auto &v : view->subviews()) {
      if (auto s = std::dynamic_pointer_cast<LMScrollView>(v)) return s;
    }
    return nullptr;
  }

  zztest::PlatformFixture platform;
  std::shared_ptr<plat::View> view;
  std::vector<Completion> completions;
  std::vector<std::string> log;
  std::vector<plat::Observation> watched;
};

} // namespace zzdocplayer
