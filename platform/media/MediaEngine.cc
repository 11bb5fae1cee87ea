#include "platform/media/MediaEngine.h"

#include "platform/base/Platform.h"
#include "platform/base/ServiceSlot.h"
#include "platform/media/FakeMediaEngine.h"
#include "platform/media/GstMediaEngine.h"

namespace plat {

namespace {

// Never destroyed: the shutdown hook refers to it.
ServiceSlot<MediaEngine> &slot() {
  static auto *s = new ServiceSlot<MediaEngine>;
  return *s;
}

} // namespace

std::shared_ptr<MediaEngine> MediaEngine::current() {
  bool headless = Platform::isHeadless();
  return slot().get([headless]() -> std::shared_ptr<MediaEngine> {
    if (headless) return std::make_shared<FakeMediaEngine>();
    return GstMediaEngine::create();
  });
}

void MediaEngine::install(std::shared_ptr<MediaEngine> engine) { slot().install(std::move(engine)); }

} // namespace plat
