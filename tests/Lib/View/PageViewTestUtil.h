// Helpers of the page view tests: annotation views that record what they
// are told (installed as the factory's maker for one test), annotations of
// each layer class, and a counter of a notification.
#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/View/LMAnnotationView.h"
#include "NotificationCount.h"
#include "platform/base/NotificationCenter.h"

namespace zztest {

// Every event an annotation view received, as "type:event", in order.
struct ViewEvents {
  std::vector<std::string> seen;
  bool contains(const std::string &e) const {
    for (const auto &s : seen)
      if (s == e) return true;
    return false;
  }
};

class RecordingAnnotationView : public LMAnnotationView {
public:
  RecordingAnnotationView(const std::shared_ptr<LMAnnotation> &a, ViewEvents &events)
      : LMAnnotationView(a), events(events) {}
  void loadImage() override { ++imageLoads; }
  void display() override { log("display"); }
  void actionPageVisible(const plat::Rect &) override { log("visible"); }
  void actionPageInVisible(const plat::Rect &) override { log("invisible"); }
  void actionPageOpen() override { log("open"); }
  void actionPageClose() override { log("close"); }
  std::atomic<int> imageLoads{0};

private:
  void log(const std::string &e) { events.seen.push_back(annotation()->type() + ":" + e); }
  ViewEvents &events;
};

// Installs a maker of recording views for the object's life; an annotation
// of the type "Throw" makes the maker throw.
class RecordingViews {
public:
  RecordingViews() {
    LMAnnotationView::setMaker([this](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMPlayer> &) {
      if (a->type() == "Throw") throw std::runtime_error("no view for this kind");
      return std::make_shared<RecordingAnnotationView>(a, events);
    });
  }
  ~RecordingViews() { LMAnnotationView::setMaker(nullptr); }
  ViewEvents events;
};

inline std::shared_ptr<LMAnnotation> annotationOf(const std::string &type) {
  auto a = std::make_shared<LMAnnotation>();
  a->setType(type);
  return a;
}
// Level 2: a sticker.
inline std::shared_ptr<LMAnnotation> stickerAnnotation() {
  auto a = annotationOf("Stamp");
  a->setIsSticker(true);
  return a;
}
// Level 6: a zoom group.
inline std::shared_ptr<LMAnnotation> groupAnnotation() {
  auto a = annotationOf("Square");
  a->setToggleAction("Zoom");
  return a;
}

} // namespace zztest
