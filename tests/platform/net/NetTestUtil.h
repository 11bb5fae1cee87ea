// What the network tests share: a headless platform, a loopback server and
// a client with a cookie store of its own; waiting for the main loop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "LoopbackHttpServer.h"
#include "PlatformFixture.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/net/HttpClient.h"

namespace zztest {

// Turns the virtual main loop until done() holds. The limit only ends a
// test that would otherwise hang; no test counts on how soon done() holds.
inline bool runMainUntil(const std::function<bool()> &done) {
  auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > guard) return false;
    plat::Platform::virtualMainLoop()->runDue();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class NetTest : public ::testing::Test {
protected:
  PlatformFixture platform;
  LoopbackHttpServer server;
  std::shared_ptr<plat::CookieStore> cookies = std::make_shared<plat::CookieStore>();
  plat::HttpClient client{cookies};
};

} // namespace zztest
