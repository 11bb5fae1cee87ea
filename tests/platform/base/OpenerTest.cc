#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformFixture.h"
#include "platform/base/Device.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"
#include "platform/base/Opener.h"
#include "platform/base/VirtualMainLoop.h"

using namespace plat;

namespace {

// Link addresses, attachment files and named actions as documents hand them over.
TEST(Opener, PassesHttpHttpsMailtoAndFileUrlsOnlyAndLogsTheRest) {
  zztest::PlatformFixture platform;
  struct Case {
    const char *url;
    bool opened;
    const char *why;
  } cases[] = {
      {"http://example.com/a?b=1", true, ""},
      {"https://example.com/doc.pdf#page=2", true, ""},
      {"HTTPS://EXAMPLE.COM/", true, ""},
      {"mailto:someone@example.com?subject=hi", true, ""},
      {"file:///home/user/attachment.pdf", true, ""},
      {"javascript:alert(1)", false, "scheme \"javascript\""},
      {"smb://server/share/file", false, "scheme \"smb\""},
      {"PrevPage", false, "not an absolute URL"},
      {"", false, "not an absolute URL"},
      {"vbscript:msgbox", false, "scheme \"vbscript\""},
      {"http://exa mple.com/", false, "not a well-formed URL"},
      {"https://example.com/\nX", false, "not a well-formed URL"},
  };
  LogCapture log;
  std::vector<std::string> expected;
  for (const Case &c : cases) {
    log.clear();
    EXPECT_EQ(Opener::open(c.url), c.opened) << c.url;
    if (c.opened) {
      expected.push_back(c.url);
      EXPECT_TRUE(log.entries().empty()) << c.url;
    } else {
      EXPECT_TRUE(log.contains("refused")) << c.url;
      EXPECT_TRUE(log.contains(c.why)) << c.url << ": " << (log.entries().empty() ? "" : log.entries()[0].message);
    }
  }
  EXPECT_EQ(Opener::opened(), expected);
  Opener::clearOpened();
}

TEST(Device, ReportsTheSystemUnlessATestSetsIt) {
  DeviceInfo real = Device::current();
  EXPECT_FALSE(real.computerName.empty());
  EXPECT_EQ(real.systemName, "Linux");
  EXPECT_GT(real.physicalMemory, 0u);
  DeviceInfo fake;
  fake.computerName = "reader";
  fake.systemVersion = "6.1";
  Device::setOverride(fake);
  EXPECT_EQ(Device::current().computerName, "reader");
  Device::setOverride(std::nullopt);
  EXPECT_EQ(Device::current().computerName, real.computerName);
}

TEST(Memory, WarningsReachTheBlocksOnTheMainLoop) {
  zztest::PlatformFixture platform;
  std::vector<MemoryWarning> seen;
  Observation a = Memory::onWarning([&](MemoryWarning w) { seen.push_back(w); });
  int gone = 0;
  Observation b = Memory::onWarning([&](MemoryWarning) { ++gone; });
  b.remove();
  Memory::warn(MemoryWarning::Critical);
  EXPECT_TRUE(seen.empty());
  Platform::virtualMainLoop()->runDue();
  EXPECT_EQ(seen, (std::vector<MemoryWarning>{MemoryWarning::Critical}));
  EXPECT_EQ(gone, 0);
  EXPECT_GT(Memory::availableBytes(), 0u);
}

} // namespace
