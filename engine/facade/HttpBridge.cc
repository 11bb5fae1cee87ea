#include "facade/HttpBridge.h"

#include <mutex>

namespace {

std::mutex factoryMutex;

HttpBridgeFactory &registered() {
  static HttpBridgeFactory factory;
  return factory;
}

} // namespace

void SetHttpBridgeFactory(HttpBridgeFactory factory) {
  std::lock_guard<std::mutex> lock(factoryMutex);
  registered() = std::move(factory);
}

std::unique_ptr<HttpBridge> CreateHttpBridge() {
  HttpBridgeFactory factory;
  {
    std::lock_guard<std::mutex> lock(factoryMutex);
    factory = registered();
  }
  // Called outside the lock: a factory may take locks of its own.
  return factory ? factory() : nullptr;
}
