// This program links Shimkit alone, as the player library and the
// application do: the platform's singletons it reaches from its own code are
// the ones Shimkit's code uses, because there is only one copy of each, in
// the shared library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Porter/Shimkit/Shimkit.h"
#include "TempDir.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Memory.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/RecordingContext.h"
#include "platform/graphics/Screen.h"

namespace {

// The file that holds the code or data at the address.
std::string objectFileOf(const void *address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return "";
  return info.dli_fname;
}

template <class F> const void *addressOf(F *f) { return reinterpret_cast<const void *>(f); }

TEST(ShimkitLibrary, VersionSymbolsAreExportedUnderTheirOwnNames) {
  EXPECT_EQ(ShimkitVersionNumber, 1.0);
  const char expected[] = "@(#)PROGRAM:Shimkit  PROJECT:Shimkit-1\n";
  // Byte for byte, the terminating zero included.
  EXPECT_EQ(std::memcmp(ShimkitVersionString, expected, sizeof expected), 0);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "ShimkitVersionString"), static_cast<const void *>(ShimkitVersionString));
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "ShimkitVersionNumber"), static_cast<const void *>(&ShimkitVersionNumber));
  // Kept for its symbol only: it draws nothing and needs no context.
  ASSERT_NE(dlsym(RTLD_DEFAULT, "createChair"), nullptr);
  createChair(0, 0, 0, 1, 2, 1);
}

TEST(ShimkitLibrary, ThePlatformLivesInTheSharedLibraryOnly) {
  const std::string shimkit = objectFileOf(addressOf(&UIGraphicsBeginImageContext));
  EXPECT_NE(shimkit.find("libShimkit.so"), std::string::npos) << shimkit;
  EXPECT_NE(objectFileOf(addressOf(&objectFileOf)), shimkit); // this program's own code is elsewhere
  const struct {
    const char *name;
    const void *address;
  } singletons[] = {
      {"NotificationCenter::defaultCenter", addressOf(&plat::NotificationCenter::defaultCenter)},
      {"MainLoop::main", addressOf(&plat::MainLoop::main)},
      {"Screen::main", addressOf(&plat::Screen::main)},
      {"Platform::initialize", addressOf(&plat::Platform::initialize)},
      {"GraphicsContext::current", addressOf(&plat::GraphicsContext::current)},
  };
  for (const auto &s : singletons) EXPECT_EQ(objectFileOf(s.address), shimkit) << s.name;
}

TEST(ShimkitLibrary, ScreenAndContextStackAreSharedWithShimkitsCode) {
  // The screen this program sets is the one Shimkit's image contexts read.
  plat::Screen::setMain({0, 0, 1440, 900}, 2);
  UIGraphicsBeginImageContextWithOptions({100, 50}, false, 0);
  // The context Shimkit opened is current for this program's own calls.
  plat::GraphicsContext *opened = plat::GraphicsContext::current();
  EXPECT_EQ(opened, UIGraphicsGetCurrentContext());
  plat::ImageRef image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  plat::Screen::setMain({0, 0, 1280, 800}, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 200);
  EXPECT_NE(opened, nullptr);

  // And a context this program pushes is current for Shimkit.
  auto recording = std::make_shared<plat::RecordingContext>(plat::Rect(0, 0, 10, 10));
  plat::GraphicsContext::push(recording);
  EXPECT_EQ(UIGraphicsGetCurrentContext(), recording.get());
  recording->setFillColor(UIColor::rgb(1, 0, 0));
  UIRectFill({0, 0, 1, 1});
  EXPECT_EQ(recording->names(), "save fill restore");
  UIGraphicsPopContext();
  EXPECT_EQ(plat::GraphicsContext::current(), nullptr);
}

TEST(ShimkitLibrary, OneMainLoopAndNotificationCentreOnTheRealBacking) {
  zztest::TempDir root;
  plat::Options options;
  options.backing = plat::Options::Backing::Real;
  options.root = root.path();
  plat::Platform::initialize(options);
  ASSERT_NE(plat::Platform::glibMainLoop(), nullptr);
  EXPECT_TRUE(plat::MainLoop::main().isMainThread());

  // This program observes the default centre; a memory warning travels
  // through the platform's own code onto the main loop, where this
  // program's task posts to the centre.
  int notified = 0;
  plat::Observation observation = plat::NotificationCenter::defaultCenter().addObserver(
      "ShimkitLinkTest", nullptr, [&](const plat::Notification &) { ++notified; });
  plat::Observation warned = plat::Memory::onWarning(
      [](plat::MemoryWarning) { plat::NotificationCenter::defaultCenter().post("ShimkitLinkTest"); });
  plat::Memory::warn(plat::MemoryWarning::Low);
  EXPECT_EQ(plat::MainLoop::main().pendingCount(), 1u);
  for (int turn = 0; turn < 100 && notified == 0; ++turn) plat::MainLoop::main().runFor(0);
  EXPECT_EQ(notified, 1);
  plat::Platform::shutdown();
}

} // namespace
