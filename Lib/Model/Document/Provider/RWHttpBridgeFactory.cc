/*
 * Keeps one process-wide registry, a bridge maker and a file name behind a single mutex, and makes
 * bridges from whichever maker was registered last.
 */
#include "Lib/Model/Document/Provider/RWHttpBridgeFactory.h"

#include <mutex>

namespace {

struct RWHttpBridgeRegistry {
  std::mutex mutex;
  RWHttpBridgeFactory::Maker maker;
  std::string fileName;
};

// A function-local static is built on first use, so a registration made during static
// initialization elsewhere still finds it ready.
RWHttpBridgeRegistry &rwHttpBridgeRegistry() {
  static RWHttpBridgeRegistry registry;
  return registry;
}

} // namespace

void RWHttpBridgeFactory::SetClass(Maker maker) {
  RWHttpBridgeRegistry &r = rwHttpBridgeRegistry();
  std::lock_guard<std::mutex> hold(r.mutex);
  r.maker = std::move(maker);
}

std::shared_ptr<RWHttpBridge> RWHttpBridgeFactory::CreateHTTPBridgeImpl() {
  Maker maker;
  {
    RWHttpBridgeRegistry &r = rwHttpBridgeRegistry();
    std::lock_guard<std::mutex> hold(r.mutex);
    // Copied out so that the maker runs without the mutex; one that calls setFileName would
    // otherwise deadlock.
    maker = r.maker;
  }
  return maker ? maker() : nullptr;
}

void RWHttpBridgeFactory::DeleteHTTPBridgeImpl(const std::shared_ptr<RWHttpBridge> &) {}

std::string RWHttpBridgeFactory::getFileName() {
  RWHttpBridgeRegistry &r = rwHttpBridgeRegistry();
  std::lock_guard<std::mutex> hold(r.mutex);
  return r.fileName;
}

void RWHttpBridgeFactory::setFileName(std::string name) {
  RWHttpBridgeRegistry &r = rwHttpBridgeRegistry();
  std::lock_guard<std::mutex> hold(r.mutex);
  r.fileName = std::move(name);
}
