/*
 * Finds the one engine that media code shares, keeping it in a process-wide slot. An engine given
 * to install takes precedence; otherwise the slot's factory makes the scripted engine when
 * headless, or asks the program module's function for a real one.
 */
#include "platform/media/MediaEngine.h"

#include "platform/base/Log.h"
#include "platform/base/Platform.h"
#include "platform/base/ServiceSlot.h"
#include "platform/media/FakeMediaEngine.h"
#include "platform/media/MediaModule.h"

namespace plat {

namespace {

// Never destroyed: the shutdown hook refers to it.
ServiceSlot<MediaEngine> &slot() {
  static auto *s = new ServiceSlot<MediaEngine>;
  return *s;
}

} // namespace

std::shared_ptr<MediaEngine> detail::loadMediaEngine(ProgramModule &module, std::string &error) {
  using Make = MediaEngine *();
  Make *make = module.function<Make>(kMediaModuleFunction);
  // A failed lookup carries the module's own message, while a null from make has none and gets a
  // fixed text below.
  if (!make) {
    error = module.error();
    return nullptr;
  }
  std::shared_ptr<MediaEngine> engine(make());
  if (!engine) error = "GStreamer cannot start";
  return engine;
}

std::shared_ptr<MediaEngine> detail::gstMediaEngine(std::string &error) {
  // GStreamer and its libraries are loaded on the first media, not at start.
  static ProgramModule module(kMediaModuleFile);
  return loadMediaEngine(module, error);
}

std::shared_ptr<MediaEngine> MediaEngine::current() {
  bool headless = Platform::isHeadless();
  return slot().get([headless]() -> std::shared_ptr<MediaEngine> {
    if (headless) return std::make_shared<FakeMediaEngine>();
    std::string error;
    std::shared_ptr<MediaEngine> engine = detail::gstMediaEngine(error);
    // Logged here because current returns only a pointer, so its callers see null without the
    // reason.
    if (!engine) log::error("media engine: " + error);
    return engine;
  });
}

void MediaEngine::install(std::shared_ptr<MediaEngine> engine) { slot().install(std::move(engine)); }

} // namespace plat
