// The document model's ranged reads through the bridge: the header probe,
// byte-range requests checked against what was asked, reads of the queued
// ranges in request order, and the process-wide range cache.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Lib/Model/Config/LMHTTPConfig.h"
#include "Lib/Model/Document/Provider/RWHttpBridgeFactory.h"
#include "Lib/SecondParty/HttpBridge/FastOpen/DIDAZByteService.h"
#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"
#include "LoopbackHttpServer.h"
#include "PlatformFixture.h"
#include "platform/base/NotificationCenter.h"
#include "util/GString.h"

namespace {

using zztest::ServerReply;
using zztest::ServerRequest;

// Byte i is the letter at i % 26, so the content shows where a slice came from: offset 100 gives
// 22, a 'w', and offset 500 gives 6, a 'g'. Two slices whose starts differ by a multiple of 26
// look the same.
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
  // Declared last and so destroyed first: the observations go before the vectors and the counter
  // that their callbacks write to.
  std::vector<plat::Observation> seen;
};

class RangeRead : public ::testing::Test {
protected:
  // The range cache is shared by the whole process, so it is emptied before and after a test. A
  // range left over from another test would be answered without a request and upset the request
  // counts.
  RangeRead() { DIDAZByteService::share().clear(); }
  ~RangeRead() override {
    // The configuration and the file name are shared state too. A test that changes a setting
    // relies on this destructor to put the default back, even when an ASSERT ends it early, so a
    // setting newly changed in a test needs its line here.
    config->setDisableHTTPHeaderRequest(false);
    config->setDisableFastOpen(false);
    config->setOnlyContentsTypePDF(true);
    config->setFastOpenTotalCacheSize(LMHTTPConfig::defaultFastOpenTotalCacheSize);
    config->setRemoteDocumentSizeLimit(LMHTTPConfig::defaultRemoteDocumentSizeLimit);
    config->setLowSpeedLimitBytesPerSecond(LMHTTPConfig::defaultLowSpeedLimitBytesPerSecond);
    config->setLowSpeedTimeSeconds(LMHTTPConfig::defaultLowSpeedTimeSeconds);
    RWHttpBridgeFactory::setFileName("");
    DIDAZByteService::share().clear();
  }
  // Stops on an error as on the end, so the caller has to compare the content. The last call finds
  // the queue empty and posts a "fastBlockError", so blockErrors must be cleared before a later
  // check of it.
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
  // The probe succeeds but reports no range support, since nothing was asked that could prove it.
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
    // The file name is process-wide and would otherwise still hold "doc.pdf" from the row before,
    // hiding a probe that did not set it.
    RWHttpBridgeFactory::setFileName("");
    server.serve("/doc.pdf", c.reply);
    notices.openErrors = 0;
    notices.totalLengths.clear();
    RWHttpBridgeImpl bridge;
    // Starts as the opposite of the expected answer, so a variable left untouched fails the check.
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
  // The raw reply is consistent in itself, with 1000 bytes for 0 to 999, but the test asks for 0
  // to 1023, which is 1024 bytes. The answer must be measured against the request and not against
  // its own headers.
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
  // Both offsets are inclusive, so 0 to 1023 is 1024 bytes.
  ASSERT_TRUE(bridge.openFromOffsetToOffsetContentLength(server.url("/doc.pdf"), 0, 1023, &length));
  EXPECT_EQ(length, 1024);
  // Besides checking the bytes, this drains the queue; otherwise the later check for 0 queued
  // ranges would count this one.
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
  // The server honours the range, so the text/html reply carries the 100 bytes asked for and
  // passes once the type is no longer checked.
  EXPECT_TRUE(bridge.openFromOffsetToOffsetContentLength(server.url("/text.pdf"), 0, 99, nullptr));
}

TEST_F(RangeRead, RangesAreReadInRequestOrder) {
  const std::string doc = pattern(1000);
  server.serve("/doc.pdf", pdfReply(doc));
  RWHttpBridgeImpl bridge;
  // Inclusive offsets give 64 bytes here and 30 in the next range, the sizes that the reads below
  // add up to.
  ASSERT_TRUE(bridge.openFromOffsetToOffsetContentLength(server.url("/doc.pdf"), 100, 163, nullptr));
  ASSERT_TRUE(bridge.openFromOffsetToOffsetContentLength(server.url("/doc.pdf"), 500, 529, nullptr));
  bridge.close(); // leaves the queue
  std::vector<unsigned char> buffer(100);
  // A read does not run on into the next range: 100 bytes are wanted, 64 come, and the finished
  // range leaves the queue.
  EXPECT_EQ(bridge.readLength(buffer.data(), 100), 64) << "at most what is left of the oldest range";
  EXPECT_EQ(std::string((const char *)buffer.data(), 64), doc.substr(100, 64));
  EXPECT_EQ(bridge.queuedRanges(), 1u);
  // Reading 10 of the 30 bytes keeps the range at the head of the queue, and the next read gives
  // the other 20.
  EXPECT_EQ(bridge.readLength(buffer.data(), 10), 10);
  EXPECT_EQ(std::string((const char *)buffer.data(), 10), doc.substr(500, 10));
  EXPECT_EQ(bridge.readLength(buffer.data(), 100), 20);
  notices.blockErrors.clear();
  // Zero here means an empty queue and not the end of a range, hence the error post.
  EXPECT_EQ(bridge.readLength(buffer.data(), 100), 0);
  EXPECT_EQ(notices.blockErrors, std::vector<std::string>{"fastBlockErrorReadDataQueueZero"});
}

TEST_F(RangeRead, ACachedRangeIsQueuedWithoutARequest) {
  server.serve("/doc.pdf", pdfReply(pattern(1000)));
  RWHttpBridgeImpl first;
  ASSERT_TRUE(first.openFromOffsetToOffsetContentLength(server.url("/doc.pdf"), 0, 99, nullptr));
  // The first request filled the process-wide cache, so a second bridge that has never contacted
  // the server can queue the same range while this count stands still.
  const std::size_t asked = server.requests().size();
  RWHttpBridgeImpl second;
  ASSERT_TRUE(second.openFromOffsetToOffsetContentLength(server.url("/doc.pdf"), 0, 99, nullptr));
  EXPECT_EQ(server.requests().size(), asked);
  EXPECT_EQ(readAll(second, 1000), pattern(100));
  // Another address is another range.
  ASSERT_TRUE(second.openFromOffsetToOffsetContentLength(server.url("/doc.pdf") + "?v=2", 0, 99, nullptr));
  EXPECT_EQ(server.requests().size(), asked + 1);
}

// Every store evicts the oldest ranges until the new one fits, so the total
// never passes the bound; a range larger than the whole bound is not kept
// (and evicts nothing).
TEST_F(RangeRead, TheCacheStaysWithinItsBound) {
  config->setFastOpenTotalCacheSize(10);
  DIDAZByteService &cache = DIDAZByteService::share();
  struct Step {
    std::int64_t first;
    std::size_t size;
    // Trace with a bound of 10: 6 + 6 is too much, so the range at 0 goes. 6 + 3 fits; 3 more
    // makes 12 and evicts the one at 10. The 8 bytes at 50 meet 3 + 3 + 3 and push out all three.
    // Twenty bytes are refused and leave 50 in place; ten evict it and fill the bound exactly.
    std::vector<std::int64_t> kept; // first offsets of the cached ranges afterwards
  } steps[] = {
      {0, 6, {0}},       {10, 6, {10}},         {20, 3, {10, 20}},
      {30, 3, {20, 30}}, {40, 3, {20, 30, 40}}, {50, 8, {50}}, // three evicted for one
      {60, 20, {50}},    {70, 10, {70}},                       // past the bound; exactly the bound
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.first);
    cache.setBytesFromOffsetToOffsetUrl(std::make_shared<const std::string>(step.size, 'r'), step.first,
                                        step.first + (std::int64_t)step.size - 1, "u");
    std::int64_t total = 0;
    std::vector<std::int64_t> kept;
    // Looks up the ranges of the whole table, later ones included, so the sum covers whatever the
    // cache can hold and can be compared with its own total.
    for (const Step &s : steps) {
      if (auto b = cache.bytesFromOffsetToOffsetUrl(s.first, s.first + (std::int64_t)s.size - 1, "u")) {
        kept.push_back(s.first);
        total += (std::int64_t)b->size();
      }
    }
    EXPECT_EQ(kept, step.kept);
    EXPECT_EQ(cache.totalBytes(), total);
    EXPECT_LE(cache.totalBytes(), 10);
  }

  // The same range again replaces its bytes and its share of the total.
  cache.clear();
  config->setFastOpenTotalCacheSize(100);
  auto bytes = [](std::size_t n, char c) { return std::make_shared<const std::string>(n, c); };
  cache.setBytesFromOffsetToOffsetUrl(bytes(20, 'c'), 0, 19, "u");
  cache.setBytesFromOffsetToOffsetUrl(bytes(20, 'd'), 0, 19, "u");
  EXPECT_EQ(cache.totalBytes(), 20);
  EXPECT_EQ(*cache.bytesFromOffsetToOffsetUrl(0, 19, "u"), std::string(20, 'd'));
  // The totals from here: 20 + 30 + 5 = 55, less 20 for the single removal is 35, and dropping the
  // address "u" takes 30 more and leaves 5.
  cache.setBytesFromOffsetToOffsetUrl(bytes(30, 'e'), 20, 49, "u");
  cache.setBytesFromOffsetToOffsetUrl(bytes(5, 'v'), 0, 4, "v");
  cache.removeBytesFromOffsetToOffsetUrl(0, 19, "u");
  EXPECT_EQ(cache.totalBytes(), 35);
  cache.removeBytesOfUrl("u");
  EXPECT_EQ(cache.totalBytes(), 5);
  EXPECT_EQ(cache.count(), 1u);
  ASSERT_TRUE(cache.bytesFromOffsetToOffsetUrl(0, 4, "v"));
  // What was evicted or removed is never evicted twice: room for 95 more.
  cache.setBytesFromOffsetToOffsetUrl(bytes(95, 'w'), 0, 94, "w");
  // 5 + 95 fills the bound exactly, so both ranges stay. Had the removed bytes still been counted,
  // the range of "v" would have been evicted.
  EXPECT_EQ(cache.totalBytes(), 100);
  EXPECT_EQ(cache.count(), 2u);
}

// Each range answer must come from the file the probe found: the same total
// length after the "/" of Content-Range, and the same ETag and
// Last-Modified where both answers give them. Another version ends the
// ranged reading with an error on both roads, drops the address's cached
// ranges, and a new probe starts over.
TEST_F(RangeRead, ARangeOfAnotherVersionOfTheFileIsRefused) {
  struct Version {
    std::string bytes;
    plat::HttpHeaders validators;
  };
  // The order of the validators matters: the cases pick the tag by index 0 and the date by index
  // 1.
  const Version first{pattern(5000), {{"ETag", "\"v1\""}, {"Last-Modified", "Mon, 01 Dec 2025 10:00:00 GMT"}}};
  std::mutex lock;
  Version current;
  server.handle("/doc.pdf", [&](const ServerRequest &) {
    std::lock_guard<std::mutex> hold(lock);
    return pdfReply(current.bytes, current.validators);
  });
  auto serveVersion = [&](const Version &v) {
    std::lock_guard<std::mutex> hold(lock);
    current = v;
  };
  struct Case {
    const char *what;
    Version then;
    bool changed;
  } cases[] = {
      {"the same file", first, false},
      {"a weak form of the same tag", {first.bytes, {{"ETag", "W/\"v1\""}}}, false},
      {"no validators in the range answer", {first.bytes, {}}, false},
      {"a longer file", {pattern(6000), first.validators}, true},
      {"another ETag", {first.bytes, {{"ETag", "\"v2\""}, first.validators[1]}}, true},
      {"another Last-Modified",
       {first.bytes, {first.validators[0], {"Last-Modified", "Tue, 02 Dec 2025 10:00:00 GMT"}}},
       true},
  };
  // model probes and reads ranges with one bridge; engineRange probes with one bridge and requests
  // the range with another; engineReadThrough probes and then reads on through the same bridge.
  enum Road { model, engineRange, engineReadThrough };
  int n = 0;
  for (Road road : {model, engineRange, engineReadThrough}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + " on road " + std::to_string(road));
      // A separate address for each pass, 18 in all, keeps the cached ranges and the remembered
      // version of one case out of the next.
      const std::string url = server.url("/doc.pdf") + "?n=" + std::to_string(n++);
      GString address(url.c_str());
      serveVersion(first);
      RWHttpBridgeImpl bridge;
      std::unique_ptr<std::string> got;
      if (road == model) {
        ASSERT_TRUE(bridge.openCanRangeReqContentLength(url, nullptr, nullptr));
        // This range is cached from the old file so that the later check can tell whether it was
        // dropped.
        ASSERT_TRUE(bridge.openFromOffsetToOffsetContentLength(url, 100, 199, nullptr));
        ASSERT_TRUE(DIDAZByteService::share().bytesFromOffsetToOffsetUrl(100, 199, url));
        serveVersion(c.then);
        notices.blockErrors.clear();
        // Asks for 0 to 99 and not for the cached 100 to 199, because a cached range is answered
        // without a request and would not meet the new version.
        EXPECT_EQ(bridge.openFromOffsetToOffsetContentLength(url, 0, 99, nullptr), !c.changed);
        EXPECT_EQ(notices.blockErrors, c.changed ? std::vector<std::string>{RWHttpBridgeImpl::changedDocumentError}
                                                 : std::vector<std::string>{});
        EXPECT_EQ(!DIDAZByteService::share().bytesFromOffsetToOffsetUrl(100, 199, url), c.changed)
            << "the ranges cached from the old file go";
      } else {
        bool ranges = false;
        long length = 0;
        ASSERT_TRUE(bridge.open(&address, &ranges, &length));
        serveVersion(c.then);
        unsigned char buffer[100];
        if (road == engineRange) {
          // This bridge made no probe itself and still has to refuse the new version, so what the
          // probe found must reach beyond the bridge that made it.
          RWHttpBridgeImpl other;
          const bool opened = other.open(&address, 0, 99, &length);
          EXPECT_EQ(opened, !c.changed);
          if (opened) EXPECT_EQ(other.read(buffer, 100), 100);
        } else {
          // Opening has succeeded already, so the change can surface only in the read, which
          // returns -1 and not a short count.
          EXPECT_EQ(bridge.read(buffer, 100), c.changed ? -1 : 100);
        }
      }
      if (!c.changed) continue;
      // A new probe finds the new version, and its ranges are read.
      RWHttpBridgeImpl again;
      bool ranges = false;
      long length = 0;
      if (road == model) {
        ASSERT_TRUE(again.openCanRangeReqContentLength(url, nullptr, nullptr));
        ASSERT_TRUE(again.openFromOffsetToOffsetContentLength(url, 0, 99, nullptr));
        EXPECT_EQ(readAll(again, 100), c.then.bytes.substr(0, 100));
      } else {
        ASSERT_TRUE(again.open(&address, &ranges, &length));
        // The longer file begins with the same bytes as the old one, so the length of 6000 is what
        // tells them apart.
        EXPECT_EQ(length, (long)c.then.bytes.size());
        unsigned char buffer[100];
        ASSERT_EQ(again.read(buffer, 100), 100);
        EXPECT_EQ(std::string((const char *)buffer, 100), c.then.bytes.substr(0, 100));
      }
    }
  }

  // Without a probe the first range's answer is the reference.
  const std::string url = server.url("/doc.pdf") + "?unprobed";
  serveVersion(first);
  RWHttpBridgeImpl bridge;
  ASSERT_TRUE(bridge.openFromOffsetToOffsetContentLength(url, 0, 99, nullptr));
  serveVersion({pattern(6000), first.validators});
  notices.blockErrors.clear();
  // The total length goes from 5000 to 6000 while the validators stay the same, so the length
  // alone causes the refusal.
  EXPECT_FALSE(bridge.openFromOffsetToOffsetContentLength(url, 100, 199, nullptr));
  EXPECT_EQ(notices.blockErrors, std::vector<std::string>{RWHttpBridgeImpl::changedDocumentError});
}

// A document past the size limit is refused by the probe of either road;
// a server that stalls fails the probe and the range requests once the
// transfer stays under the speed floor, not after the request's time-out.
TEST_F(RangeRead, TheSizeLimitAndTheSpeedFloorHoldForRanges) {
  server.serve("/doc.pdf", pdfReply(pattern(5000)));
  const std::string url = server.url("/doc.pdf");
  GString address(url.c_str());
  // One byte under the document's 5000 here, and exactly 5000 further down: a document as long as
  // the limit is still allowed.
  config->setRemoteDocumentSizeLimit(4999);
  {
    RWHttpBridgeImpl bridge;
    bool ranges = true;
    EXPECT_FALSE(bridge.openCanRangeReqContentLength(url, &ranges, nullptr));
    EXPECT_FALSE(ranges);
    EXPECT_EQ(notices.openErrors, 1);
    long length = 0;
    EXPECT_FALSE(bridge.open(&address, &ranges, &length));
  }
  config->setRemoteDocumentSizeLimit(5000);
  {
    RWHttpBridgeImpl bridge;
    EXPECT_TRUE(bridge.openCanRangeReqContentLength(url, nullptr, nullptr));
  }

  // The floor for the stalled server: a transfer that stays under 1000 bytes a second for one
  // second is ended.
  config->setLowSpeedLimitBytesPerSecond(1000);
  config->setLowSpeedTimeSeconds(1);
  ServerReply stall = pdfReply(pattern(5000));
  stall.delay = 600;
  server.serve("/stall.pdf", stall);
  const std::string stalled = server.url("/stall.pdf");
  GString stalledAddress(stalled.c_str());
  RWHttpBridgeSettings patient;
  // The time-out is as long as the server's delay of 600 seconds, so the speed floor is what has
  // to end these requests within seconds.
  patient.timeoutSeconds = 600;
  RWHttpBridgeImpl bridge(patient);
  notices.openErrors = 0;
  EXPECT_FALSE(bridge.openCanRangeReqContentLength(stalled, nullptr, nullptr));
  EXPECT_EQ(notices.openErrors, 1);
  notices.blockErrors.clear();
  EXPECT_FALSE(bridge.openFromOffsetToOffsetContentLength(stalled, 0, 99, nullptr));
  ASSERT_EQ(notices.blockErrors.size(), 1u);
  EXPECT_NE(notices.blockErrors[0].find("less than 1000 bytes a second"), std::string::npos) << notices.blockErrors[0];
  bool ranges = false;
  long length = 0;
  EXPECT_FALSE(bridge.open(&stalledAddress, &ranges, &length));
  EXPECT_FALSE(bridge.open(&stalledAddress, 0, 99, &length));
}

} // namespace
