// Copies of a progressive HTTP stream opened by a second engine object
// (OpenStreamCopy): they share the stream's data and blocks, and go on
// reading, drawing and extracting after the engine object that made the
// stream has gone, whether its preloader was still fetching or done, and
// whichever engine object goes first while the preloader runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "EngineParams.h"
#include "HttpStreamTestUtil.h"
#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"
#include "LoopbackHttpServer.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "TextFixtures.h"
#include "facade/DiDAZZezevo_lib.h"
#include "facade/HttpStream.h"
#include "util/GString.h"

namespace {

using httptest::answer;
using httptest::finishedPreload;
using zztest::ServerReply;
using zztest::ServerRequest;

// The preloader reads the file after its probe in requests of this many
// bytes; its second request is the one the gate holds back.
constexpr std::uint32_t preloadRequest = 256 * 1024;
// Filler streams around the pages' contents: they lie past the
// preloader's first request, and far from the table that opening reads.
constexpr size_t fillerBytes = 600000;

// Two pages, each a red square and a line of Courier ("page one", "page
// two"), whose contents lie between two fillers.
std::string remoteTextDocument() {
  std::map<int, std::string> objects;
  objects[11] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
  objects[50] = zztest::PdfBuilder::streamBody("", std::string(fillerBytes, 'f'));
  objects[300] = zztest::PdfBuilder::streamBody("", std::string(fillerBytes / 4, 'f'));
  const char *const words[] = {"page one", "page two"};
  for (int i = 0; i < 2; ++i) {
    objects[3 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F2 11 0 R >> >> "
                     "/Contents " +
                     std::to_string(100 + i) + " 0 R >>";
    objects[100 + i] = zztest::PdfBuilder::streamBody("", std::string(httptest::redSquare) + " 0 g " +
                                                              zztest::showAt("F2", 10, 300, 700, words[i]));
  }
  return zztest::PdfBuilder::documentWith(2, "", objects);
}

// Holds back the preloader's second request until opened; counts the
// requests it holds.
struct Gate {
  std::atomic<bool> open{false};
  std::atomic<int> held{0};
};

bool holdsBack(const ServerRequest &r) {
  const std::string second = "bytes=" + std::to_string(preloadRequest) + "-";
  return r.header("Range") && r.header("Range")->rfind(second, 0) == 0;
}

class HttpStreamCopyTest : public ::testing::Test {
protected:
  void SetUp() override {
    RWHttpBridgeSettings s;
    s.requestBytes = preloadRequest;
    RegisterHttpBridge(s);
    serve();
  }
  // Fresh engine objects and gate for a case of a table.
  void fresh() {
    copy = newEngine();
    main = newEngine();
    gate = std::make_shared<Gate>();
    serve();
  }
  void serve() {
    server.handle("/doc.pdf", [reply = answer(doc), gate = gate, broken = broken](const ServerRequest &r) {
      if (holdsBack(r)) {
        ++gate->held;
        // A hang guard in steps, far beyond what a test needs.
        for (int step = 0; step < 20000 && !gate->open; ++step) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      ServerReply out = reply;
      if (*broken) out.status = 403;
      return out;
    });
  }
  void TearDown() override {
    // A preloader held at the gate is joined when its data go.
    gate->open = true;
    copy.reset();
    main.reset();
    SetHttpBridgeFactory({});
  }
  std::unique_ptr<DiDAZZezevo_lib> newEngine() {
    return std::make_unique<DiDAZZezevo_lib>(params.dir().path().c_str(), nullptr, nullptr);
  }
  // main opens the remote file, copy a copy of main's stream.
  void openBoth() {
    ASSERT_EQ(1, CreateHttpStream(main.get(), server.url("/doc.pdf").c_str(), false, 4, false, 10240, false));
    ASSERT_EQ(1, main->OpenStream(nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0));
    ASSERT_EQ(1, copy->OpenStreamCopy(main.get(), nullptr, 24, true));
  }
  static HttpStream *streamOf(DiDAZZezevo_lib *e) { return dynamic_cast<HttpStream *>(e->GetPendingStream()); }
  // Waits for the preloader to reach the gate.
  bool preloaderHeld() {
    for (int step = 0; step < 20000 && gate->held == 0; ++step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return gate->held > 0;
  }
  // Both pages drawn (the red square) and their text extracted. Drawn by
  // a clone of the renderer, as the player's drawing threads do: the
  // master's device lock is taken under the document mutex at opening.
  static void readsEverything(DiDAZZezevo_lib *e) {
    ASSERT_EQ(2, e->GetNumPages());
    const int clone = e->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 0, 0);
    ASSERT_GT(clone, 0);
    const char *const words[] = {"page one", "page two"};
    for (int page = 1; page <= 2; ++page) {
      SCOPED_TRACE(page);
      unsigned char rgb[3];
      EXPECT_EQ(1, httptest::renderPage(e, page, rgb, clone));
      EXPECT_EQ(255, rgb[0]);
      EXPECT_EQ(0, rgb[1]);
      EXPECT_EQ(0, rgb[2]);
      std::unique_ptr<GString> xml(e->GetTextInPageAsXML(page, 0));
      EXPECT_TRUE(xml && std::strstr(xml->getCString(), words[page - 1])) << (xml ? xml->getCString() : "no text");
    }
    EXPECT_EQ(0, e->GetErrorCode());
    // Not left for closing, which takes the clones' device locks under the
    // document mutex.
    e->RemoveRendererClone(clone);
  }

  zztest::EngineParams params;
  zztest::LoopbackHttpServer server;
  const std::string doc = remoteTextDocument();
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::shared_ptr<std::atomic<bool>> broken = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<DiDAZZezevo_lib> main = newEngine();
  std::unique_ptr<DiDAZZezevo_lib> copy = newEngine();
};

TEST_F(HttpStreamCopyTest, ACopyReadsOnAfterTheMainEngineGoes) {
  enum Download { none, running, ended };
  struct Case {
    const char *name;
    Download download;
  } cases[] = {{"no preloader", none}, {"preloader running", running}, {"preloader done", ended}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    gate->open = c.download != running;
    openBoth();
    HttpStream *shared = streamOf(copy.get());
    ASSERT_NE(nullptr, shared);
    if (c.download != none) {
      ASSERT_EQ(1, StartHttpStreamPreloader(main.get()));
      if (c.download == running) ASSERT_TRUE(preloaderHeld());
      if (c.download == ended) ASSERT_EQ(httpPreloadComplete, finishedPreload(shared));
    }
    main.reset();
    const size_t asked = server.requests().size();
    gate->open = true;
    readsEverything(copy.get());
    // The download the main engine object started stops with it.
    if (c.download == running) EXPECT_EQ(httpPreloadIncomplete, finishedPreload(shared));
    // A complete download left the copy nothing to ask for.
    if (c.download == ended) EXPECT_EQ(asked, server.requests().size());
    if (c.download == none) EXPECT_GT(server.requests().size(), asked);
    copy.reset();
  }
}

TEST_F(HttpStreamCopyTest, EitherEngineMayGoFirstWhileThePreloaderRuns) {
  struct Case {
    const char *name;
    bool preloadByCopy, mainGoesFirst;
  } cases[] = {
      {"main's preloader, main first", false, true},
      {"main's preloader, copy first", false, false},
      {"copy's preloader, main first", true, true},
      {"copy's preloader, copy first", true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    openBoth();
    HttpStream *shared = streamOf(copy.get());
    // The engine object whose preloader it is receives the bytes.
    ASSERT_EQ(1, StartHttpStreamPreloader(c.preloadByCopy ? copy.get() : main.get()));
    ASSERT_TRUE(preloaderHeld());
    std::unique_ptr<DiDAZZezevo_lib> &first = c.mainGoesFirst ? main : copy;
    std::unique_ptr<DiDAZZezevo_lib> &last = c.mainGoesFirst ? copy : main;
    if (!c.mainGoesFirst) shared = streamOf(main.get());
    first.reset();
    gate->open = true;
    // The preloader goes on while its engine object stays, and stops with it.
    const bool preloaderStays = c.preloadByCopy == c.mainGoesFirst;
    EXPECT_EQ(preloaderStays ? httpPreloadComplete : httpPreloadIncomplete, finishedPreload(shared));
    readsEverything(last.get());
    last.reset();
  }
}

TEST_F(HttpStreamCopyTest, AFailureAfterTheMainEngineWentStaysWithTheCopy) {
  openBoth();
  HttpStream *shared = streamOf(copy.get());
  main.reset();
  *broken = true;
  EXPECT_EQ(0, HttpDataRequestCbk(shared->getData(), shared, (long)doc.size() - 100, 100));
  EXPECT_EQ(zezevoErrUnauthorized, shared->getLastError());
  EXPECT_EQ(zezevoErrUnauthorized, shared->getData()->error.load());
  // Once failed, nothing more is asked of the server, and the copy's
  // reads end without hanging.
  const size_t asked = server.requests().size();
  EXPECT_EQ(0, HttpDataRequestCbk(shared->getData(), shared, 0, 100));
  const int clone = copy->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 0, 0);
  unsigned char rgb[3];
  httptest::renderPage(copy.get(), 2, rgb, clone);
  copy->RemoveRendererClone(clone);
  EXPECT_EQ(asked, server.requests().size());
}

// The engine object's pending stream may be replaced or deleted while its
// preloader is storing into it: the preloader stops at its next block and
// stores nothing into what took the stream's place.
TEST_F(HttpStreamCopyTest, ThePendingStreamMayGoWhileItsPreloaderStores) {
  enum Replace { create, set, remove };
  struct Case {
    const char *name;
    Replace replace;
  } cases[] = {{"StreamCreate", create}, {"SetStream", set}, {"StreamDelete", remove}};
  const std::string other = "other stream";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    gate->open = true;
    ASSERT_EQ(1, CreateHttpStream(main.get(), server.url("/doc.pdf").c_str(), false, 4, false, 10240, false));
    std::shared_ptr<HttpStreamData> data = streamOf(main.get())->shareData();
    ASSERT_EQ(1, StartHttpStreamPreloader(main.get()));
    // A hang guard in steps: the preloader has stored a block or more.
    for (int step = 0; step < 20000 && data->loaded.load() <= data->initialLength; ++step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(data->loaded.load(), data->initialLength);
    if (c.replace == create) ASSERT_EQ(1, main->StreamCreate(1, false, 0, 0));
    if (c.replace == set) ASSERT_EQ(1, main->SetStream(zztest::memStream(other)));
    if (c.replace == remove) ASSERT_EQ(1, main->StreamDelete());
    for (int step = 0; step < 20000 && data->preloadState.load() == httpPreloadRunning; ++step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(httpPreloadIncomplete, data->preloadState.load());
    EXPECT_LT(data->loaded.load(), (long)doc.size());
    BaseStream *now = main->GetPendingStream();
    if (c.replace == remove) EXPECT_EQ(nullptr, now);
    if (c.replace == create) {
      // Nothing of the remote file arrived in the new stream.
      ASSERT_NE(nullptr, now);
      EXPECT_EQ(0u, now->getLength());
    }
    if (c.replace == set) {
      ASSERT_NE(nullptr, now);
      EXPECT_EQ(other.size(), now->getLength());
    }
  }
}

} // namespace
