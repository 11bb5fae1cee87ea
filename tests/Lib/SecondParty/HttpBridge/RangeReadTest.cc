// The document model's ranged reads through the bridge: the header probe,
// byte-range requests checked against what was asked, reads of the queued
// ranges in request order, and the process-wide range cache.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Lib/Model/Config/LMHTTPConfig.h"
#include "Lib/Model/Document/Provider/RWHttpBridgeFactory.h"
#include "Lib/SecondParty/HttpBridge/FastOpen/DIDAZByteService.h"
#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"
#include "LoopbackHttpServer.h"
#include "PlatformFixture.h"
#include "platform/base/NotificationCenter.h"

namespace {

using zztest::ServerReply;
using zztest::ServerRequest;

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = (char)('a' + i % 26);
  return s;
}

ServerReply pdfReply(std::string bytes, plat::HttpHeaders extra = {}, bool ranges = true) {
  ServerReply r;
  r.body = std::move(bytes);
  r.honourRanges = ranges;
  r.headers = {{"Content-Type", "application/pdf"}};
  for (auto &h : extra) r.headers.push_back(std::move(h));
  return r;
}

// The "fastBlockError" and "httpPDFOpenError" posts.
class RangeNotices {
public:
  RangeNotices() {
    seen.push_back(plat::NotificationCenter::defaultCenter().addObserver(
        "fastBlockError", nullptr,
        [this](const plat::Notification &n) { blockErrors.push_back(*n.objectAs<std::string>()); }));
    seen.push_back(plat::NotificationCenter::defaultCenter().addObserver(
        "httpPDFOpenError", nullptr, [this](const plat::Notification &) { ++openErrors; }));
    seen.push_back(plat::NotificationCenter::defaultCenter().addObserver(
        "fastOpenTotalLength", nullptr,
        [this](const plat::Notification &n) { totalLengths.push_back(*n.objectAs<std::int64_t>()); }));
  }
  std::vector<std::string> blockErrors;
  int openErrors = 0;
  std::vector<std::int64_t> totalLengths;

private:
  std::vector<plat::Observation> seen;
};

class RangeRead : public ::testing::Test {
protected:
  RangeRead() { DIDAZByteService::share().clear(); }
  ~RangeRead() override {
    config->setDisableHTTPHeaderRequest(false);
    config->setDisableFastOpen(false);
    config->setOnlyContentsTypePDF(true);
    config->setFastOpenTotalCacheSize(LMHTTPConfig::defaultFastOpenTotalCacheSize);
    RWHttpBridgeFactory::setFileName("");
    DIDAZByteService::share().clear();
  }
  std::string readAll(RWHttpBridgeImpl &bridge, std::int32_t step) {
    std::string out;
    std::vector<unsigned char> buffer((std::size_t)step);
    for (;;) {
      const std::int32_t n = bridge.readLength(buffer.data(), step);
      if (n <= 0) return out;
      out.append((const char *)buffer.data(), (std::size_t)n);
    }
  }

  zztest::PlatformFixture platform;
  zztest::LoopbackHttpServer server;
  std::shared_ptr<LMHTTPConfig> config = LMHTTPConfig::defaultConfig();
  RangeNotices notices;
};

TEST_F(RangeRead, WithoutHeaderRequestsTheProbeAsksNothing) {
  config->setDisableHTTPHeaderRequest(true);
  RWHttpBridgeImpl bridge;
  bool ranges = true;
  EXPECT_TRUE(bridge.openCanRangeReqContentLength(server.url("/doc.pdf"), &ranges, nullptr));
  EXPECT_FALSE(ranges);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(RangeRead, TheProbeReadsRangeSupportLengthAndName) {
  struct Case {
    const char *what;
    ServerReply reply;
    bool answer;
    bool ranges;
  } cases[] = {
      {"Accept-Ranges bytes", pdfReply(pattern(5000)), true, true},
      {"Accept-Ranges none", pdfReply(pattern(5000), {{"Accept-Ranges", "none"}}, false), true, false},
      {"no Accept-Ranges, a ContentRange", pdfReply(pattern(5000), {{"ContentRange", "bytes 0-4999/5000"}}, false),
       true, true},
      {"neither", pdfReply(pattern(5000), {}, false), true, false},
      {"an error file", pdfReply(pattern(5000), {{"Content-Disposition", "attachment; filename=\"report_err.pdf\""}}),
       false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RWHttpBridgeFactory::setFileName("");
    server.serve("/doc.pdf", c.reply);
    notices.openErrors = 0;
    notices.totalLengths.clear();
    RWHttpBridgeImpl bridge;
    bool ranges = !c.ranges;
    std::int64_t length = -1;
    EXPECT_EQ(bridge.openCanRangeReqContentLength(server.url("/doc.pdf"), &ranges, &length), c.answer);
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_EQ(notices.openErrors, c.answer ? 0 : 1);
    if (!c.answer) continue;
    EXPECT_EQ(length, 5000);
    EXPECT_EQ(RWHttpBridgeFactory::getFileName(), "doc.pdf");
    EXPECT_EQ(notices.totalLengths, c.ranges ? std::vector<std::int64_t>{5000} : std::vector<std::int64_t>{});
  }
  // A server that does not answer fails the probe.
  RWHttpBridgeImpl bridge;
  bool ranges = true;
  notices.openErrors = 0;
  EXPECT_FALSE(bridge.openCanRangeReqContentLength("http://127.0.0.1:1/doc.pdf", &ranges, nullptr));
  EXPECT_EQ(notices.openErrors, 1);
}

TEST_F(RangeRead, ARangeMustBeWhatWasAskedFor) {
  const std::string doc = pattern(4096);
  server.serve("/doc.pdf", pdfReply(doc));
  ServerReply shortRange;
  shortRange.raw =
      "HTTP/1.1 206 Partial Content\r\nContent-Type: application/pdf\r\nContent-Range: bytes 0-999/4096\r\n"
      "Content-Length: 1000\r\n\r\n" +
      doc.substr(0, 1000);
  server.serve("/short.pdf", shortRange);
  server.serve("/text.pdf", [&] {
    ServerReply r = pdfReply(doc);
    r.headers = {{"Content-Type", "text/html"}};
    return r;
  }());
  server.serve("/empty.pdf", pdfReply("", {}, false));

  RWHttpBridgeImpl bridge;
  std::int64_t length = -1;
  ASSERT_TRUE(bridge.openFromOffsetToOffsetContentLength(server.url("/doc.pdf"), 0, 1023, &length));
  EXPECT_EQ(length, 1024);
  EXPECT_EQ(readAll(bridge, 4096), doc.substr(0, 1024));
  EXPECT_EQ(server.requests().back().header("Range").value_or(""), "bytes=0-1023");

  struct Case {
    const char *path;
    std::int32_t first, last;
    const char *error;
  } cases[] = {
      {"/short.pdf", 0, 1023, "fastBlockErrorInvaliedLength"},
      {"/text.pdf", 0, 1023, "fastBlockErrorInvaliedType"},
      {"/doc.pdf", 10, 5, "fastBlockErrorInvaliedLength"},
      {"/doc.pdf", -4, 5, "fastBlockErrorInvaliedLength"},
  };
  for (const Case &c : cases) {
    notices.blockErrors.clear();
    EXPECT_FALSE(bridge.openFromOffsetToOffsetContentLength(server.url(c.path), c.first, c.last, nullptr)) << c.path;
    EXPECT_EQ(notices.blockErrors, std::vector<std::string>{c.error}) << c.path;
  }
  EXPECT_EQ(bridge.queuedRanges(), 0u) << "a failed request queues nothing";
  notices.blockErrors.clear();
  EXPECT_FALSE(bridge.openFromOffsetToOffsetContentLength(server.url("/empty.pdf"), 0, 9, nullptr));
  ASSERT_EQ(notices.blockErrors.size(), 1u);
  // Without a check of the type, a page of text in place of the range
  // still fails on its length.
  config->setOnlyContentsTypePDF(false);
  EXPECT_TRUE(bridge.openFromOffsetToOffsetContentLength(server.url("/text.pdf"), 0, 99, nullptr));
}

TEST_F(RangeRead, RangesAreReadInRequestOrder) {
  const std::string doc = pattern(1000);
  server.serve("/doc.pdf", pdfReply(doc));
  RWHttpBridgeImpl bridge;
  ASSERT_TRUE(bridge.openFromOffsetToOffsetContentLength(server.url("/doc.pdf"), 100, 163, nullptr));
  ASSERT_TRUE(bridge.openFromOffsetToOffsetContentLength(server.url("/doc.pdf"), 500, 529, nullptr));
  bridge.close(); // leaves the queue
  std::vector<unsigned char> buffer(100);
  EXPECT_EQ(bridge.readLength(buffer.data(), 100), 64) << "at most what is left of the oldest range";
  EXPECT_EQ(std::string((const char *)buffer.data(), 64), doc.substr(100, 64));
  EXPECT_EQ(bridge.queuedRanges(), 1u);
  EXPECT_EQ(bridge.readLength(buffer.data(), 10), 10);
  EXPECT_EQ(std::string((const char *)buffer.data(), 10), doc.substr(500, 10));
  EXPECT_EQ(bridge.readLength(buffer.data(), 100), 20);
  notices.blockErrors.clear();
  EXPECT_EQ(bridge.readLength(buffer.data(), 100), 0);
  EXPECT_EQ(notices.blockErrors, std::vector<std::string>{"fastBlockErrorReadDataQueueZero"});
}

TEST_F(RangeRead, ACachedRangeIsQueuedWithoutARequest) {
  server.serve("/doc.pdf", pdfReply(pattern(1000)));
  RWHttpBridgeImpl first;
  ASSERT_TRUE(first.openFromOffsetToOffsetContentLength(server.url("/doc.pdf"), 0, 99, nullptr));
  const std::size_t asked = server.requests().size();
  RWHttpBridgeImpl second;
  ASSERT_TRUE(second.openFromOffsetToOffsetContentLength(server.url("/doc.pdf"), 0, 99, nullptr));
  EXPECT_EQ(server.requests().size(), asked);
  EXPECT_EQ(readAll(second, 1000), pattern(100));
  // Another address is another range.
  ASSERT_TRUE(second.openFromOffsetToOffsetContentLength(server.url("/doc.pdf") + "?v=2", 0, 99, nullptr));
  EXPECT_EQ(server.requests().size(), asked + 1);
}

TEST_F(RangeRead, TheCacheEvictsTheOldestRangeOncePerStore) {
  config->setFastOpenTotalCacheSize(10);
  DIDAZByteService &cache = DIDAZByteService::share();
  auto bytes = [](std::size_t n, char c) { return std::make_shared<const std::string>(n, c); };
  cache.setBytesFromOffsetToOffsetUrl(bytes(6, 'a'), 0, 5, "u");
  cache.setBytesFromOffsetToOffsetUrl(bytes(6, 'b'), 6, 11, "u");
  EXPECT_FALSE(cache.bytesFromOffsetToOffsetUrl(0, 5, "u"));
  ASSERT_TRUE(cache.bytesFromOffsetToOffsetUrl(6, 11, "u"));
  EXPECT_EQ(cache.totalBytes(), 6);

  cache.clear();
  cache.setBytesFromOffsetToOffsetUrl(bytes(20, 'c'), 0, 19, "u");
  EXPECT_TRUE(cache.bytesFromOffsetToOffsetUrl(0, 19, "u")) << "nothing older to evict";
  EXPECT_EQ(cache.totalBytes(), 20);

  // The same range again replaces its bytes and its share of the total.
  config->setFastOpenTotalCacheSize(100);
  cache.setBytesFromOffsetToOffsetUrl(bytes(20, 'd'), 0, 19, "u");
  EXPECT_EQ(cache.totalBytes(), 20);
  EXPECT_EQ(*cache.bytesFromOffsetToOffsetUrl(0, 19, "u"), std::string(20, 'd'));
  cache.removeBytesFromOffsetToOffsetUrl(0, 19, "u");
  EXPECT_EQ(cache.totalBytes(), 0);
  EXPECT_EQ(cache.count(), 0u);
}

} // namespace
