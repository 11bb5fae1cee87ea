// The progressive HTTP stream end to end: the engine object, the host's
// bridge on the platform's HTTP client, and a loopback server that can
// refuse ranges, stall and cut replies short.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineParams.h"
#include "HttpStreamTestUtil.h"
#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"
#include "LoopbackHttpServer.h"
#include "PdfBuilder.h"
#include "facade/DiDAZZezevo_lib.h"
#include "facade/HttpStream.h"
#include "pdf/doc/SortedLayoutHeader.h"

namespace {

using httptest::answer;
using httptest::finishedPreload;
using httptest::redSquare;
using zztest::LoopbackHttpServer;
using zztest::ServerReply;
using zztest::ServerRequest;

// Pages of a red rectangle with unreferenced filler streams between the
// page objects and their contents, and between the contents and the
// cross-reference table: a reader of page 1 needs neither.
std::string remoteDocument(int pages, size_t filler, size_t fillerBefore = 0) {
  // The map keeps the object numbers ascending: pages from 3, filler 50, contents from 100, filler
  // 300. The tests rely on that order for where the fillers fall. Up to 47 pages fit, since page
  // index 46 takes object 49 and the next would collide with the filler at 50.
  std::map<int, std::string> objects;
  for (int i = 0; i < pages; ++i) {
    // The page box of 612 by 792 must match what httptest::renderPage assumes when it picks the
    // pixel at column 100, row 692.
    objects[3 + i] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(100 + i) + " 0 R >>";
    objects[100 + i] = zztest::PdfBuilder::streamBody("", redSquare);
  }
  objects[50] = zztest::PdfBuilder::streamBody("", std::string(fillerBefore, 'b'));
  objects[300] = zztest::PdfBuilder::streamBody("", std::string(filler, 'f'));
  return zztest::PdfBuilder::documentWith(pages, "", objects);
}

// The first bytes of a file in the sorted layout, padded to length.
std::string sortedBytes(long declaredLength, long length, int length0 = 30000) {
  std::string s = "%PDF-1.7\n%/Sorted 1 /N 3 /L0 " + std::to_string(length0) + " /LN " +
                  std::to_string(declaredLength) + " /P2 500 xref\n";
  s.resize((size_t)length, ' ');
  return s;
}

class HttpStreamTest : public ::testing::Test {
protected:
  // Tests that need a transfer to time out quickly call bridge(0.5) again before they create a
  // stream.
  void SetUp() override { bridge(30); }
  void TearDown() override {
    // The engine is destroyed while the factory is still registered and the server still exists,
    // because the fixture's members go only after TearDown.
    engine.reset();
    SetHttpBridgeFactory({});
  }
  static void bridge(double timeout) {
    RWHttpBridgeSettings s;
    s.timeoutSeconds = timeout;
    RegisterHttpBridge(s);
  }
  int create(const std::string &path, bool useTempFile = false, bool requireSorted = false, int blockSize = 10240) {
    return CreateHttpStream(engine.get(), server.url(path).c_str(), useTempFile, 4, false, blockSize, requireSorted);
  }
  HttpStream *stream() { return dynamic_cast<HttpStream *>(engine->GetPendingStream()); }
  int open() { return engine->OpenStream(nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0); }
  int renderPage1(unsigned char rgb[3]) { return httptest::renderPage(engine.get(), 1, rgb); }

  // Declaration order matters: the engine's initializer reads params, so params must come first,
  // and the server, declared before the engine, outlives it.
  zztest::EngineParams params;
  LoopbackHttpServer server;
  std::unique_ptr<DiDAZZezevo_lib> engine =
      std::make_unique<DiDAZZezevo_lib>(params.dir().path().c_str(), nullptr, nullptr);
};

TEST_F(HttpStreamTest, CreationAnswersWhatTheServerOffers) {
  const std::string plain = remoteDocument(1, 0);
  server.serve("/plain.pdf", answer(plain));
  server.serve("/noranges.pdf", answer(plain, false));
  server.serve("/text.txt", answer(std::string(20000, 't')));
  server.serve("/short.pdf", answer("%PDF-1.7\n"));
  server.serve("/sorted.pdf", answer(sortedBytes(100000, 100000)));
  server.serve("/lying.pdf", answer(sortedBytes(99999, 100000)));
  // The announced length exceeds 2147483647, the largest signed 32-bit value. The stream is
  // refused as if the server had no ranges, although Accept-Ranges offers them, and no body is
  // needed to find out.
  server.serve("/huge.pdf", ServerReply{.raw = "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n"
                                               "Content-Length: 3000000000\r\n\r\n"});
  struct Case {
    const char *path;
    bool useTempFile, requireSorted;
    int result;
    long fetched; // -1: not checked
  } cases[] = {
      {"/noranges.pdf", false, false, httpStreamNoRanges, -1},
      {"/missing.pdf", false, false, httpStreamNoRanges, -1},
      {"/huge.pdf", true, false, httpStreamNoRanges, -1},
      {"/text.txt", false, false, httpStreamNotPdf, -1},
      {"/plain.pdf", false, true, httpStreamNotPdf, -1},
      {"/lying.pdf", true, true, httpStreamNotPdf, -1},
      {"/plain.pdf", false, false, 1, (long)std::min<size_t>(plain.size(), 10240)},
      {"/short.pdf", false, false, 1, 9},
      {"/lying.pdf", true, false, 1, 10240},
      // Sorted without a temporary file: no prefetch.
      {"/sorted.pdf", false, true, 1, 10240},
      // /L0 30000 in blocks of 10240: ((30000 + 10239) / 10240 + 1) * 10240.
      {"/sorted.pdf", true, true, httpStreamPrefetched, 40960},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    // Drops the stream of the row before; otherwise a refused creation could be judged by a stream
    // left over from it.
    engine->StreamDelete();
    EXPECT_EQ(c.result, create(c.path, c.useTempFile, c.requireSorted));
    HttpStream *s = stream();
    EXPECT_EQ(c.result > 0, s != nullptr);
    if (s && c.fetched >= 0) EXPECT_EQ(c.fetched, s->bytesFetched());
    // /lying.pdf counts as unsorted even when it is accepted, because its /LN of 99999 differs
    // from the 100000 bytes served. /sorted.pdf counts as sorted with or without the prefetch.
    if (s) EXPECT_EQ(c.result == httpStreamPrefetched || std::string(c.path) == "/sorted.pdf", s->isSorted());
  }
}

TEST_F(HttpStreamTest, PrefetchIsLimitedToTheFileAndFailsWhenCut) {
  // With /L0 20000 the block rule gives ((20000 + 10239) / 10240 + 1) * 10240 = 30720 bytes, past
  // the end of a 25000-byte file, so the prefetch has to stop at 25000.
  server.serve("/small.pdf", answer(sortedBytes(25000, 25000, 20000)));
  ServerReply cut = answer(sortedBytes(100000, 100000));
  server.handle("/cut.pdf", [cut](const ServerRequest &r) {
    // rfind with position 0 is a starts-with test. Ranges that start at byte 0 are served whole,
    // so creation gets through its checks and the prefetch is what meets the break after 100
    // bytes.
    ServerReply reply = cut;
    // Everything after the first block breaks off.
    if (r.header("Range") && r.header("Range")->rfind("bytes=0-", 0) != 0) reply.closeAfter = 100;
    return reply;
  });
  EXPECT_EQ(httpStreamPrefetched, create("/small.pdf", true, true));
  EXPECT_EQ(25000, stream()->bytesFetched());
  EXPECT_EQ(httpStreamPrefetchFailed, create("/cut.pdf", true, true));
}

TEST_F(HttpStreamTest, PageOneDrawsFromTheBlocksItNeeds) {
  // The filler makes the file longer than 400000 bytes, so the bound of 100000 below can hold only
  // if most of it is skipped.
  const std::string doc = remoteDocument(3, 400000);
  server.serve("/doc.pdf", answer(doc));
  ASSERT_EQ(1, create("/doc.pdf"));
  ASSERT_EQ(1, open());
  EXPECT_EQ(3, engine->GetNumPages());
  EXPECT_EQ(1, engine->LoadPage(1));
  unsigned char rgb[3];
  ASSERT_EQ(1, renderPage1(rgb));
  EXPECT_EQ(255, rgb[0]);
  EXPECT_EQ(0, rgb[1]);
  EXPECT_EQ(0, rgb[2]);
  // The filler between the pages and the table never came.
  EXPECT_LT(stream()->bytesFetched(), 100000);
  EXPECT_EQ(0, engine->GetErrorCode());
}

TEST_F(HttpStreamTest, PreloaderFetchesTheRestWhileReadersUseTheDocument) {
  const std::string doc = remoteDocument(2, 300000);
  server.serve("/doc.pdf", answer(doc));
  ASSERT_EQ(1, create("/doc.pdf"));
  ASSERT_EQ(1, open());
  EXPECT_EQ(0, StartHttpStreamPreloader(nullptr));
  // A reader holding the document mutex while the preloader runs: its
  // transfer never waits for the preloader, which waits for the reader.
  engine->LockDoc();
  HttpStream *s = stream();
  const long before = s->bytesFetched();
  ASSERT_EQ(1, StartHttpStreamPreloader(engine.get()));
  EXPECT_EQ(0, StartHttpStreamPreloader(engine.get())); // one preloader per stream
  // Once it has skipped the first block and read the next, the preloader
  // waits to store it.
  for (int step = 0; step < 6000 && s->bytesFetched() < before + 2 * 10240; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The skipped first block still counts as transferred, hence two blocks of 10240 and not one.
  // The state must still be running, as the lock held here keeps the preloader from finishing.
  ASSERT_GE(s->bytesFetched(), before + 2 * 10240);
  EXPECT_EQ(httpPreloadRunning, s->preloadState());
  // Reads the file's last 1000 bytes through the stream callback with the document mutex still
  // held. The read must return in full while the preloader waits, since the mutex is released only
  // afterwards.
  ASSERT_EQ(1000, HttpDataRequestCbk(s->getData(), s, (long)doc.size() - 1000, 1000));
  engine->UnlockDoc();
  EXPECT_EQ(httpPreloadComplete, finishedPreload(s));
  EXPECT_GE(s->bytesFetched(), (long)doc.size());
  unsigned char rgb[3];
  EXPECT_EQ(1, renderPage1(rgb));
  EXPECT_EQ(255, rgb[0]);
}

TEST_F(HttpStreamTest, PreloaderEndsWhenTheConnectionStalls) {
  bridge(0.5);
  const std::string doc = remoteDocument(1, 50000);
  auto fromStart = std::make_shared<std::atomic<int>>(0);
  // The && chain raises the counter only for ranges that start at byte 0: creation makes it 1 and
  // passes, the preloader makes it 2 and meets a delay of 5 seconds, ten times the bridge's
  // time-out of 0.5.
  server.handle("/doc.pdf", [whole = answer(doc), fromStart](const ServerRequest &r) {
    ServerReply reply = whole;
    // The first block comes; the preloader's read from the start stalls.
    if (r.header("Range") && r.header("Range")->rfind("bytes=0-", 0) == 0 && ++*fromStart > 1) reply.delay = 5;
    return reply;
  });
  ASSERT_EQ(1, create("/doc.pdf"));
  ASSERT_EQ(1, open());
  HttpStream *s = stream();
  ASSERT_EQ(1, StartHttpStreamPreloader(engine.get()));
  EXPECT_EQ(httpPreloadIncomplete, finishedPreload(s));
  // Block requests still serve the document.
  unsigned char rgb[3];
  EXPECT_EQ(1, renderPage1(rgb));
  EXPECT_EQ(0, engine->GetErrorCode());
}

TEST_F(HttpStreamTest, ClosingStopsARunningPreloader) {
  const std::string doc = remoteDocument(1, 600000);
  // Ranges other than the first block, bytes 0 to 10239, are held back 0.05 seconds, so that
  // Close() meets a preloader still at work on the 600000 bytes.
  server.handle("/doc.pdf", [slow = answer(doc)](const ServerRequest &r) {
    ServerReply reply = slow;
    if (r.header("Range") && r.header("Range")->rfind("bytes=0-10239", 0) != 0) reply.delay = 0.05;
    return reply;
  });
  ASSERT_EQ(1, create("/doc.pdf"));
  ASSERT_EQ(1, open());
  ASSERT_EQ(1, StartHttpStreamPreloader(engine.get()));
  engine->Close();
  EXPECT_EQ(nullptr, engine->GetPendingStream());
}

TEST_F(HttpStreamTest, AFailedTransferFailsTheDocumentWithoutHanging) {
  bridge(0.5);
  // Page 1's contents lie in blocks that opening does not read.
  const std::string doc = remoteDocument(2, 30000, 30000);
  struct Case {
    const char *name;
    int code;
    void (*breakReply)(ServerReply *);
  } cases[] = {
      {"refused", zezevoErrUnauthorized, [](ServerReply *r) { r->status = 403; }},
      {"stalled", zezevoErrUnauthorized, [](ServerReply *r) { r->delay = 5; }},
      {"cut short", zezevoErrStreamGone, [](ServerReply *r) { r->closeAfter = 10; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    engine = std::make_unique<DiDAZZezevo_lib>(params.dir().path().c_str(), nullptr, nullptr);
    auto broken = std::make_shared<std::atomic<bool>>(false);
    // The handler stays in the server beyond this loop pass, so it holds the flag and the row by
    // value. The flag is false through creation and opening, and the failure begins only with the
    // render.
    server.handle("/doc.pdf", [whole = answer(doc), broken, c](const ServerRequest &) {
      ServerReply reply = whole;
      if (*broken) c.breakReply(&reply);
      return reply;
    });
    ASSERT_EQ(1, create("/doc.pdf"));
    ASSERT_EQ(1, open());
    *broken = true;
    unsigned char rgb[3];
    // The failure aborts the render under way.
    EXPECT_EQ(renderAborted, renderPage1(rgb));
    EXPECT_EQ(c.code, engine->GetErrorCode());
    EXPECT_FALSE(engine->IsOpened());
    // Once failed, nothing more is asked of the server.
    const size_t asked = server.requests().size();
    // The failed stream is still pending although the document is closed. Its callback has to
    // answer 0 bytes, even for the first block, which was fetched before the failure.
    EXPECT_EQ(0, HttpDataRequestCbk(stream()->getData(), stream(), 0, 100));
    EXPECT_EQ(0, renderPage1(rgb));
    EXPECT_EQ(asked, server.requests().size());
    // Without this, the assignment at the top of the next pass would build the new engine before
    // destroying the old one.
    engine.reset();
  }
}

TEST(SortedLayoutHeader, ReadsTheKeysBeforeXref) {
  struct Case {
    std::string bytes;
    // start is the offset of xref: 9 bytes for the signature and its space, 10 for /Sorted, 5 for
    // /N, 10 for /L0 and 6 for /LN make 40. A header without usable keys before xref gives 0, and
    // bytes without a complete signature give -1.
    int start, l0;
  } cases[] = {
      {"%PDF-1.7 /Sorted 1 /N 3 /L0 30000 /LN 9 xref                 ", 40, 30000},
      {"%PDF-1.7 /Sorted 1 /N 3 /LN 9 xref                           ", 0, -1},
      {"%PDF-1.7 /Sorted 1 /N 0 /L0 5 /LN 9 xref                     ", 0, 5},
      {"%PDF-1.7 xref /Sorted 1 /N 3 /L0 5 /LN 9                     ", 0, 5},
      {"%PDF-1.7 /Sorted 1 /N 3 /L0 99999999999 /LN 9 xref           ", 0, -1},
      {"no header at all, /Sorted 1 /N 3 /L0 5 /LN 9 xref            ", -1, 5},
      {"%PDF-1.", -1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.start, GetStartXRefFromSortedPDF(c.bytes.data(), (int)c.bytes.size()));
    // GetLength0 is judged on its own: it finds 5 even where the signature is missing or the keys
    // follow xref, and gives -1 for 99999999999, which does not fit a 32-bit int.
    EXPECT_EQ(c.l0, GetLength0(c.bytes.data(), (int)c.bytes.size()));
  }
}

} // namespace
