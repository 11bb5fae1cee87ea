#include "platform/media/MediaEngine.h"

#include <mutex>

#include "platform/base/Platform.h"
#include "platform/media/FakeMediaEngine.h"
#include "platform/media/GstMediaEngine.h"

namespace plat {

namespace {

std::mutex engineMutex;
std::shared_ptr<MediaEngine> installed;
bool hooked = false;

} // namespace

std::shared_ptr<MediaEngine> MediaEngine::current() {
  bool headless = Platform::isHeadless();
  std::lock_guard<std::mutex> lock(engineMutex);
  if (!hooked) {
    hooked = true;
    Platform::addShutdownHook([] {
      std::lock_guard<std::mutex> lock(engineMutex);
      installed.reset();
    });
  }
  if (!installed) {
    if (headless) installed = std::make_shared<FakeMediaEngine>();
    else installed = GstMediaEngine::create();
  }
  return installed;
}

void MediaEngine::install(std::shared_ptr<MediaEngine> engine) {
  current(); // registers the shutdown hook
  std::lock_guard<std::mutex> lock(engineMutex);
  installed = std::move(engine);
}

} // namespace plat
