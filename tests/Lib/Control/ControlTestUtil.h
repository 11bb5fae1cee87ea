// Helpers of the decorator tests: a headless platform, a document whose
// pages find their annotations by object number, and recording decorators
// registered for every kind, each noting the commands it receives.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/Annotation/LMAnnotationDecorator.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMScrollView.h"
#include "PlatformFixture.h"
#include "SizedDocument.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"

namespace zzcontrol {

using zztest::SizedDocument;

// Turns the queues a few times: enough for a page's load and its posts.
inline void turnQueues() {
  for (int i = 0; i < 3; ++i) {
    if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
    plat::MainLoop::main().runFor(0.01);
  }
}

// Loads page 1 of the scroll view and lays it out.
inline void showFirstPage(LMScrollView &view) {
  view.loadView(1);
  turnQueues();
  view.loadViewComplate();
  for (int i = 0; i < 3; ++i) {
    view.layoutSubviews();
    turnQueues();
  }
}

// A page that finds its annotations by object number, through an index
// made again after the list changed (changed() says so).
class RefPage : public LMPage {
public:
  using LMPage::LMPage;
  void changed() { stale = true; }
  // Puts the annotation last in the list, the index then made again.
  void append(const std::shared_ptr<LMAnnotation> &a) {
    std::vector<std::shared_ptr<LMAnnotation>> list = getAnnotations();
    list.push_back(a);
    setAnnotations(list);
    changed();
  }
  std::shared_ptr<LMAnnotation> getAnnotationWithRefNo(int refNo) override {
    if (stale) {
      byRefNo.clear();
      for (const auto &a : getAnnotations()) {
        if (a) byRefNo.emplace(a->refNo(), a);
      }
      stale = false;
    }
    auto found = byRefNo.find(refNo);
    return found == byRefNo.end() ? nullptr : found->second.lock();
  }

  // The page's picture of an annotation's area: the given one, noting
  // whether the whole page area was asked for.
  std::shared_ptr<LMImage> getAnnotationAppearImageBoundsScale(const std::shared_ptr<LMAnnotation> &a, plat::Rect,
                                                               double) override {
    if (a) pictureOfPageArea.push_back(a->pageImageRendering());
    return picture ? std::make_shared<LMImage>(picture) : nullptr;
  }
  plat::ImageRef picture;
  std::vector<bool> pictureOfPageArea;

  // The annotation dictionaries' entries by object number (toggle layers'
  // settings), and the page names' targets as a PDF page gives them.
  std::optional<plat::Value> getValueAnnotationKeyObjType(const std::shared_ptr<LMAnnotation> &a,
                                                          const std::string &key, unsigned long) override {
    auto it = a ? entries.find(a->refNo()) : entries.end();
    if (it == entries.end()) return std::nullopt;
    auto e = it->second.find(key);
    return e == it->second.end() ? std::nullopt : std::optional<plat::Value>(e->second);
  }
  std::optional<int> destURItoDestPageNo(const std::shared_ptr<LMLink> &link) override {
    if (!link) return 0;
    const std::string &name = link->destURI();
    if (name == "PrevPage") return pageNo() - 1;
    if (name == "NextPage") return pageNo() + 1;
    if (name == "FirstPage") return 1;
    return 0;
  }
  std::map<int, std::map<std::string, plat::Value>> entries;

private:
  std::map<int, std::weak_ptr<LMAnnotation>> byRefNo;
  bool stale = true;
};

// Every command any recording decorator received, in order, as
// "<annotation refNo>/<kind>/<event>:<command>".
using CommandLog = std::vector<std::string>;

inline const char *kindName(LMDecoratorKind k) {
  switch (k) {
  case LMDecoratorKind::Link: return "link";
  case LMDecoratorKind::Media: return "media";
  case LMDecoratorKind::KnowledgeTap: return "toggle";
  case LMDecoratorKind::Form: return "form";
  case LMDecoratorKind::Quiz: return "quiz";
  case LMDecoratorKind::Sticker: return "sticker";
  case LMDecoratorKind::Markup: return "markup";
  }
  return "?";
}

// Runs the base behaviour (chaining included) and notes each command.
class RecordingDecorator : public LMDecorator {
public:
  RecordingDecorator(const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l,
                     const std::shared_ptr<LMPlayer> &p, const std::shared_ptr<LMDocument> &d, LMDecoratorKind k,
                     CommandLog *log)
      : LMDecorator(a, l, p, d, k), log(log) {
    refNo = a ? a->refNo() : 0;
  }
  void playWithTouchPoint(plat::Point p) override {
    note("play");
    LMDecorator::playWithTouchPoint(p);
  }
  void pause() override {
    note("pause");
    LMDecorator::pause();
  }
  void stop() override {
    note("stop");
    LMDecorator::stop();
  }
  void resume() override {
    note("resume");
    LMDecorator::resume();
  }
  void finish() override {
    note("finish");
    LMDecorator::finish();
  }
  void forcePlay() override {
    note("forcePlay");
    LMDecorator::forcePlay();
  }
  void operation() override {
    note("operation");
    LMDecorator::operation();
  }
  void operationWithTouchPoint(plat::Point p) override {
    note("operationAt");
    LMDecorator::operationWithTouchPoint(p);
  }
  void initialState() override { note("initialState"); }
  void openState() override { note("openState"); }
  void resetEvent() override {
    note("resetEvent");
    LMDecorator::resetEvent();
  }
  void close() override {
    note("close");
    LMDecorator::close();
  }
  void touchesBegan(const UITouchSet &t, const plat::Event *e) override {
    note("touchesBegan");
    LMDecorator::touchesBegan(t, e);
  }
  void touchesEnded(const UITouchSet &t, const plat::Event *e) override {
    note("touchesEnded");
    LMDecorator::touchesEnded(t, e);
  }
  bool dragAble() override { return draggable; }
  bool isPlaying() override { return playingAnswer >= 0 ? playingAnswer == 1 : LMDecorator::isPlaying(); }
  int isInPoint(plat::Point p) override {
    if (hitShape) return hitShape->contains(p) ? 1 : 0;
    return LMDecorator::isInPoint(p);
  }

  void note(const std::string &what) {
    if (log) log->push_back(std::to_string(refNo) + "/" + kindName(kind()) + "/" + action() + ":" + what);
  }

  CommandLog *log;
  int refNo = 0;
  bool draggable = false;
  int playingAnswer = -1;
  std::optional<plat::Rect> hitShape;
};

// Registers recording decorators for every kind while it lives; disables
// those whose annotation's refNo is in disabledRefNos.
class RecordingKinds {
public:
  RecordingKinds() {
    for (LMDecoratorKind k :
         {LMDecoratorKind::Link, LMDecoratorKind::Media, LMDecoratorKind::KnowledgeTap, LMDecoratorKind::Form,
          LMDecoratorKind::Quiz, LMDecoratorKind::Sticker, LMDecoratorKind::Markup}) {
      lmdecorators::registerKind(k,
                                 [this, k](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l,
                                           const std::shared_ptr<LMPlayer> &p, const std::shared_ptr<LMDocument> &d) {
                                   auto made = LMDecorator::make<RecordingDecorator>(a, l, p, d, k, &log);
                                   if (l && disabledLinks.count(l->refNo())) made->setIsDisabled(true);
                                   if (!l && a && disabledOwn.count(a->refNo())) made->setIsDisabled(true);
                                   if (k == LMDecoratorKind::Sticker && a) {
                                     auto found = stickerAuto.find(a->refNo());
                                     if (found != stickerAuto.end()) {
                                       made->setIsAutoPlay(found->second[0]);
                                       made->setIsAutoStop(found->second[1]);
                                       made->setIsAutoReset(found->second[2]);
                                     }
                                   }
                                   all.push_back(made);
                                   return made;
                                 });
    }
  }
  ~RecordingKinds() { lmdecorators::clear(); }

  CommandLog log;
  std::vector<std::shared_ptr<RecordingDecorator>> all;
  std::map<int, bool> disabledLinks;                    // by link refNo
  std::map<int, bool> disabledOwn;                      // the link-less decorators, by annotation refNo
  std::map<int, std::vector<std::int64_t>> stickerAuto; // autoPlay, autoStop, autoReset
};

inline int countOf(const std::vector<std::string> &log, const std::string &line) {
  return static_cast<int>(std::count(log.begin(), log.end(), line));
}

inline std::shared_ptr<RecordingDecorator> recording(const std::shared_ptr<LMAnnotationDecorator> &d) {
  return std::dynamic_pointer_cast<RecordingDecorator>(d);
}

// A document of one (or more) 600 x 800 pages whose annotations are made by
// the test.
struct Desk {
  explicit Desk(int pages = 1) {
    config = std::make_shared<LMPageConfig>();
    doc = SizedDocument::make(SizedDocument::uniform(pages, {600, 800}), config);
    for (int n = 1; n <= pages; ++n) {
      auto p = std::make_shared<RefPage>(doc, n);
      p->setBounds({0, 0, 600, 800});
      this->pages.push_back(p);
    }
  }

  std::shared_ptr<LMAnnotation> annotate(int refNo, const std::string &type, plat::Rect bounds, int page = 1) {
    auto a = std::make_shared<LMAnnotation>();
    a->setType(type);
    a->setRefNo(refNo);
    a->setParsed(true);
    a->setBounds(bounds);
    std::shared_ptr<RefPage> p = pages[static_cast<std::size_t>(page - 1)];
    a->setPage(p);
    p->append(a);
    return a;
  }

  // A link of the type on the annotation for the event.
  std::shared_ptr<LMLink> link(const std::shared_ptr<LMAnnotation> &a, const std::string &event, int type, int refNo,
                               int destRefNo = 0, unsigned long op = 0) {
    auto l = std::make_shared<LMLink>();
    l->setType(type);
    l->setRefNo(refNo);
    l->setDestRefNo(destRefNo);
    l->setOp(op);
    l->setAnnotation(a);
    a->putLinkEvent(l, event);
    links.push_back(l);
    return l;
  }

  std::shared_ptr<LMAnnotationView> view(const std::shared_ptr<LMAnnotation> &a) {
    auto v = LMAnnotationView::initWithAnnotation(a, nullptr);
    views.push_back(v);
    return v;
  }

  zztest::PlatformFixture platform;
  std::shared_ptr<LMPageConfig> config;
  std::shared_ptr<SizedDocument> doc;
  std::vector<std::shared_ptr<RefPage>> pages;
  std::vector<std::shared_ptr<LMLink>> links;
  std::vector<std::shared_ptr<LMAnnotationView>> views;
};

} // namespace zzcontrol
