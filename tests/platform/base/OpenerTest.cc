/*
 * Checks the parts of the platform layer that face the system: which links may be handed on, what
 * the device reports, and how memory warnings, give-backs and the resident size behave. Tests that
 * need the opener or the main loop create a PlatformFixture first. The virtual main loop advances
 * when a test runs it, so a burst of requests plays out in virtual seconds without real waiting.
 * Some state is reached through static functions and outlasts a test, such as the list of opened
 * links and the overrides, so the tests put it back before they end.
 */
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
    // Without this, a refusal logged for an earlier row could satisfy the checks of a later one.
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
  // The real values are read before the override, so the last check can tell that passing nullopt
  // brings them back.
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
  // The warning is only queued at this point. The block sees it once runDue gives the loop a turn.
  EXPECT_TRUE(seen.empty());
  Platform::virtualMainLoop()->runDue();
  EXPECT_EQ(seen, (std::vector<MemoryWarning>{MemoryWarning::Critical}));
  EXPECT_EQ(gone, 0);
  EXPECT_GT(Memory::availableBytes(), 0u);
}

TEST(Memory, GiveBacksAskedInABurstAreOneWhenTheLoopIsQuiet) {
  std::uint64_t dropped = 0;
  {
    // A check pending when its loop shuts down does not stop later ones.
    zztest::PlatformFixture platform;
    dropped = Memory::giveBackCount();
    Memory::giveBackWhenIdle();
  }
  zztest::PlatformFixture platform;
  VirtualMainLoop &loop = *Platform::virtualMainLoop();
  // The request left pending by the first fixture was dropped with its loop, so the count has not
  // moved.
  EXPECT_EQ(Memory::giveBackCount(), dropped);
  const double quiet = Memory::giveBackQuietSeconds;
  // Each ask restarts the quiet time. Twenty asks a quarter of it apart span 19 / 4 = 4.75 quiet
  // times, and three at 0.9 span 1.8, yet no give-back may come in between.
  struct Burst {
    int asks;
    double gap; // virtual seconds between two asks
  } bursts[] = {{1, 0}, {20, quiet / 4}, {3, quiet * 0.9}};
  for (const Burst &b : bursts) {
    const std::uint64_t before = Memory::giveBackCount();
    for (int i = 0; i < b.asks; ++i) {
      Memory::giveBackWhenIdle();
      // No gap follows the last ask, so the waits below are measured from it.
      if (i + 1 < b.asks) loop.runFor(b.gap);
      ASSERT_EQ(Memory::giveBackCount(), before) << "while asks of a burst of " << b.asks << " go on";
    }
    loop.runFor(quiet * 0.5);
    EXPECT_EQ(Memory::giveBackCount(), before) << "the quiet time has not passed after " << b.asks;
    // This ends 3.5 quiet times after the last ask, long enough for a second give-back to show if
    // the burst had left more than one pending.
    loop.runFor(quiet * 3);
    EXPECT_EQ(Memory::giveBackCount(), before + 1) << "one give-back for a burst of " << b.asks;
  }
  const std::uint64_t before = Memory::giveBackCount();
  Memory::giveBack();
  EXPECT_EQ(Memory::giveBackCount(), before + 1) << "at once when asked at once";
}

TEST(Memory, TheResidentSizeComesFromProcfsAndFollowsUse) {
  std::uint64_t before = Memory::residentBytes();
  EXPECT_GT(before, 0u);
  // 64 MiB written page by page is resident.
  std::vector<char> block(64 << 20);
  // One write in each 4096-byte step touches every page. The value is the page number cut to a
  // char, so byte 4096 * 3 holds 3.
  for (std::size_t i = 0; i < block.size(); i += 4096) block[i] = char(i >> 12);
  std::uint64_t after = Memory::residentBytes();
  // Only 48 of the 64 MiB must show, which leaves room for other changes in the process.
  EXPECT_GE(after, before + (48u << 20)) << before << " " << after;
  EXPECT_EQ(block[4096 * 3], 3);

  Memory::setResidentBytes(123456);
  EXPECT_EQ(Memory::residentBytes(), 123456u);
  Memory::setResidentBytes(std::nullopt);
  EXPECT_GT(Memory::residentBytes(), 0u);

  // The second field counts pages: 1200 pages of 4096 bytes are 4,915,200 bytes. A second field
  // that is missing, negative, not wholly digits or too large gives 0, not a partial number.
  struct Case {
    const char *statm;
    std::uint64_t bytes;
  } cases[] = {
      {"5000 1200 300 10 0 900 0\n", 1200 * 4096},
      {"5000 1200", 1200 * 4096},
      {"  7  8 9", 8 * 4096},
      {"", 0},
      {"5000", 0},
      {"5000 x 300", 0},
      {"5000 -3 300", 0},
      {"5000 12x 300", 0},
      {"1 99999999999999999999999 1", 0},
      {"1 9000000000000000000 1", 0}, // times the page size: past 64 bits
  };
  for (const Case &c : cases) EXPECT_EQ(Memory::residentBytesOfStatm(c.statm, 4096), c.bytes) << c.statm;
}

} // namespace
