// The HTTP configuration: its download folder under the Caches folder, made
// again when gone, its defaults, and certificate checks that stay on unless
// switched off, loudly.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

#include "Lib/Model/Config/LMHTTPConfig.h"
#include "PlatformFixture.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"

namespace {

class HTTPConfigTest : public ::testing::Test {
protected:
  zztest::PlatformFixture platform;
};

TEST_F(HTTPConfigTest, DownloadFolderIsMadeUnderCaches) {
  const std::string expected = plat::Paths::caches() + "/Download";
  plat::LogCapture log;
  LMHTTPConfig config;
  EXPECT_EQ(config.downloadDir(), expected);
  EXPECT_TRUE(plat::FileManager::isDirectory(expected));
  EXPECT_TRUE(log.contains(expected));
  // Deleted, it is made again by the next record.
  ASSERT_TRUE(plat::FileManager::remove(expected));
  LMHTTPConfig again;
  EXPECT_TRUE(plat::FileManager::isDirectory(expected));
  // Already there: no harm.
  LMHTTPConfig third;
  EXPECT_EQ(third.downloadDir(), expected);
}

TEST_F(HTTPConfigTest, AFileInTheWayIsNoFailureHere) {
  const std::string path = plat::Paths::caches() + "/Download";
  ASSERT_TRUE(plat::FileManager::writeAtomically(path, "not a folder"));
  LMHTTPConfig config;
  EXPECT_EQ(config.downloadDir(), path);
  EXPECT_FALSE(plat::FileManager::isDirectory(path));
}

TEST_F(HTTPConfigTest, Defaults) {
  LMHTTPConfig c;
  EXPECT_EQ(c.downloadTimeoutSeconds(), 600.0f);
  EXPECT_EQ(c.fastOpenTotalCacheSize(), 16777216);
  EXPECT_TRUE(c.onlyContentsTypePDF());
  EXPECT_EQ(c.downloadFileURL(), std::nullopt);
  EXPECT_FALSE(c.disableDownload());
  EXPECT_FALSE(c.disableFileSave());
  EXPECT_FALSE(c.enableFastDownload());
  EXPECT_FALSE(c.synchronizeSession());
  EXPECT_FALSE(c.disableFastOpen());
  EXPECT_FALSE(c.disableHTTPHeaderRequest());
  // Far above real documents and real slow links: 2 GiB, under 1 KiB/s for 30 s.
  EXPECT_EQ(c.remoteDocumentSizeLimit(), 2147483648);
  EXPECT_EQ(c.lowSpeedLimitBytesPerSecond(), 1024);
  EXPECT_EQ(c.lowSpeedTimeSeconds(), 30.0f);
  // A host's 0 is kept as given.
  c.setDownloadTimeoutSeconds(0);
  EXPECT_EQ(c.downloadTimeoutSeconds(), 0.0f);
  c.setDownloadFileURL("file:///tmp/a.pdf");
  EXPECT_EQ(c.downloadFileURL(), std::optional<std::string>("file:///tmp/a.pdf"));
  c.setDownloadFileURL(std::nullopt);
  EXPECT_EQ(c.downloadFileURL(), std::nullopt);
}

TEST_F(HTTPConfigTest, CertificatesAreCheckedUnlessSwitchedOffExplicitly) {
  LMHTTPConfig c;
  EXPECT_TRUE(c.validatesSecureCertificateHTTPS());
  plat::LogCapture log;
  c.setValidatesSecureCertificateHTTPS(true);
  EXPECT_TRUE(log.entries().empty());
  c.setValidatesSecureCertificateHTTPS(false);
  EXPECT_FALSE(c.validatesSecureCertificateHTTPS());
  EXPECT_TRUE(log.contains("validatesSecureCertificateHTTPS = NO"));
}

TEST_F(HTTPConfigTest, DefaultConfigIsOneObject) {
  constexpr int threads = 8;
  std::barrier start(threads);
  std::vector<LMHTTPConfig *> seen(threads);
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = LMHTTPConfig::defaultConfig().get();
    });
  }
  for (std::thread &w : workers) w.join();
  for (LMHTTPConfig *p : seen) EXPECT_EQ(p, seen[0]);
  // A record made apart changes nothing of the shared one.
  const float timeout = LMHTTPConfig::defaultConfig()->downloadTimeoutSeconds();
  LMHTTPConfig other;
  other.setDownloadTimeoutSeconds(5);
  EXPECT_EQ(LMHTTPConfig::defaultConfig()->downloadTimeoutSeconds(), timeout);
  const std::string dir = LMHTTPConfig::defaultConfig()->downloadDir();
  EXPECT_EQ(dir.substr(dir.size() - 9), "/Download");
}

} // namespace
