// A whole document downloaded into the engine object's spooled stream
// through the host's bridge, from the loopback server.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "EngineParams.h"
#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"
#include "LoopbackHttpServer.h"
#include "PdfBuilder.h"
#include "facade/DiDAZZezevoHelpers.h"
#include "facade/DiDAZZezevo_lib.h"
#include "facade/HttpBridge.h"

namespace {

using zztest::ServerReply;

ServerReply answer(std::string body) {
  ServerReply r;
  r.body = std::move(body);
  r.headers = {{"Content-Type", "application/pdf"}};
  return r;
}

// Each test puts replies on the loopback server, then has download() fetch one into the engine's
// pending stream. In these calls CreateHttpStream gives 0 for a finished download and 1 for a
// failure.
class HttpDownload : public ::testing::Test {
protected:
  void SetUp() override {
    RWHttpBridgeSettings s;
    s.timeoutSeconds = 30;
    RegisterHttpBridge(s);
  }
  // The engine is destroyed while the bridge factory is still registered; clearing the factory
  // keeps it from reaching later tests.
  void TearDown() override {
    engine.reset();
    SetHttpBridgeFactory({});
  }
  int download(const std::string &path) {
    return CreateHttpStream(engine.get(), server.url(path).c_str(), false, 1, false);
  }

  zztest::EngineParams params;
  zztest::LoopbackHttpServer server;
  // Must stay below params: members are initialised in declaration order, and this initialiser
  // uses the directory of params.
  std::unique_ptr<DiDAZZezevo_lib> engine =
      std::make_unique<DiDAZZezevo_lib>(params.dir().path().c_str(), nullptr, nullptr);
};

TEST_F(HttpDownload, TheWholeBodyOpens) {
  // Larger than a few reads, so that the blocks are joined.
  std::map<int, std::string> filler{{50, zztest::PdfBuilder::streamBody("", std::string(50000, 'f'))}};
  server.serve("/doc.pdf", answer(zztest::PdfBuilder::documentWith(3, "", filler)));
  ASSERT_EQ(0, download("/doc.pdf"));
  ASSERT_NE(nullptr, engine->GetPendingStream());
  // Success is 1 here, the reverse of download() above.
  ASSERT_EQ(1, engine->OpenStream(nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0));
  EXPECT_EQ(3, engine->GetNumPages());
}

TEST_F(HttpDownload, FailuresLeaveNoStream) {
  const std::string doc = zztest::PdfBuilder::documentWith(1, "", {});
  ServerReply cut = answer(doc + std::string(40000, ' '));
  // The body is longer than 40000 bytes, so a cut at 15000 falls well inside it.
  cut.closeAfter = 15000;
  server.serve("/cut.pdf", cut);
  ServerReply gone;
  gone.status = 410;
  server.serve("/gone.pdf", gone);
  // Nothing is served for /missing.pdf. All three paths use the same engine, so a stream left by
  // one failure would show up.
  for (const char *path : {"/cut.pdf", "/gone.pdf", "/missing.pdf"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(1, download(path));
    EXPECT_EQ(nullptr, engine->GetPendingStream());
  }
  // The document served next is whole, which leaves the cleared factory as the reason for the
  // failure.
  SetHttpBridgeFactory({});
  server.serve("/doc.pdf", answer(doc));
  EXPECT_EQ(1, download("/doc.pdf")) << "no bridge";
  EXPECT_EQ(1, CreateHttpStream(nullptr, "http://127.0.0.1/", false, 1, false));
}

} // namespace
