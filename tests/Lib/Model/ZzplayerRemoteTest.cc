// zzplayer run as a program on remote documents and web content: a PDF
// downloaded from the loopback server into a chosen file, a range read
// through the bridge, a ZIP of HTML unpacked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "LoopbackHttpServer.h"
#include "PdfBuilder.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "platform/base/Text.h"

namespace {

zztest::ArchiveItem zzRemoteFile(std::string name, std::string data) {
  zztest::ArchiveItem item;
  item.name = std::move(name);
  item.data = std::move(data);
  return item;
}

class ZzplayerRemoteTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("XDG_CACHE_HOME", temp.path("cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", temp.path("config").c_str(), 1);
  }
  std::vector<std::string> run(const std::vector<std::string> &args, int expectedStatus = 0) {
    std::string out;
    EXPECT_EQ(zztest::runProgram(ZZPLAYER_PATH, args, &out), expectedStatus) << out;
    return zztest::splitLines(out);
  }
  static bool has(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  zztest::TempDir temp;
  zztest::LoopbackHttpServer server;
};

TEST_F(ZzplayerRemoteTest, OpenDownloadsIntoTheChosenFile) {
  zztest::ServerReply reply;
  reply.body = zztest::PdfBuilder::simpleDocument(2);
  reply.headers = {{"Content-Type", "application/pdf"}};
  server.serve("/doc.pdf", reply);
  const std::string file = temp.path("chosen.pdf");
  const std::vector<std::string> lines = run({"open", server.url("/doc.pdf"), "--download-to", file});
  EXPECT_TRUE(has(lines, "code: 0"));
  EXPECT_TRUE(has(lines, "pageCount: 2"));
  EXPECT_TRUE(has(lines, "openedPath: " + file));
  EXPECT_TRUE(has(lines, "post: downloadOpenStart"));
  EXPECT_TRUE(has(lines, "post: downloadOpenEnd (success)"));
  EXPECT_TRUE(has(lines, "remembered: " + file));

  server.serve("/bad.pdf", [] {
    zztest::ServerReply r;
    r.body = "no document";
    return r;
  }());
  const std::vector<std::string> bad = run({"open", server.url("/bad.pdf")}, 1);
  EXPECT_TRUE(has(bad, "code: 9"));
  EXPECT_TRUE(has(bad, "post: downloadOpenEnd \"no document\""));
}

TEST_F(ZzplayerRemoteTest, RangeReadsThroughTheBridge) {
  std::string body(3000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = (char)(i * 7);
  zztest::ServerReply reply;
  reply.body = body;
  reply.headers = {{"Content-Type", "application/pdf"}};
  server.serve("/doc.pdf", reply);
  const std::vector<std::string> lines = run({"range", server.url("/doc.pdf"), "100", "1099"});
  EXPECT_TRUE(has(lines, "probe: YES, ranges YES, length 3000, name doc.pdf"));
  EXPECT_TRUE(has(lines, "range: YES, content length 1000"));
  EXPECT_TRUE(has(lines, "read: 1000 bytes, sha256 " + plat::text::sha256Hex(body.substr(100, 1000))));
  run({"range", server.url("/doc.pdf"), "5", "1"}, 2);
}

TEST_F(ZzplayerRemoteTest, AZipOfHtmlUnpacks) {
  const std::string zip =
      temp.write("site.zip", zztest::writeArchive(zztest::ArchiveFormat::Zip, {zzRemoteFile("index.html", "<p/>"),
                                                                               zzRemoteFile("a/b.css", "p{}")}));
  const std::vector<std::string> lines = run({"open", zip, "--kind", "ziphtml"});
  EXPECT_TRUE(has(lines, "opened: YES"));
  EXPECT_TRUE(has(lines, "pageCount: 1"));
  EXPECT_TRUE(has(lines, "duration: 3"));
  EXPECT_TRUE(has(lines, "poster: none"));
  const auto start =
      std::find_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("openedPath: ", 0) == 0; });
  ASSERT_NE(start, lines.end());
  EXPECT_NE(start->find("/LMZPDF_TEMP/"), std::string::npos);
  EXPECT_EQ(start->substr(start->size() - 11), "/index.html");
}

} // namespace
