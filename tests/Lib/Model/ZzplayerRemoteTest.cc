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

// Serves documents from a loopback HTTP server inside the test process and runs the player on
// their URLs, then checks the printed events, paths and exit status. A reply must be registered
// under its path before the run that asks for it. The cases cover a download into a chosen file,
// transfers that break off or are refused, a byte range checked by its digest, and a ZIP of HTML
// built from the items made here. That last one needs no server and is read from disk.
zztest::ArchiveItem zzRemoteFile(std::string name, std::string data) {
  zztest::ArchiveItem item;
  item.name = std::move(name);
  item.data = std::move(data);
  return item;
}

class ZzplayerRemoteTest : public ::testing::Test {
protected:
  // Configuration is moved as well as caches, because an open is remembered beyond its own run and
  // should not reach the settings of whoever runs the tests.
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
  // A member, so the server exists before the test body starts and is still there for every run in
  // it.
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

  // The lambda is called on the spot to build the reply inside the argument. The server delivers
  // it in full, so the failure comes from the content: it is no PDF, and the open ends with code
  // 9.
  server.serve("/bad.pdf", [] {
    zztest::ServerReply r;
    r.body = "no document";
    return r;
  }());
  const std::vector<std::string> bad = run({"open", server.url("/bad.pdf")}, 1);
  EXPECT_TRUE(has(bad, "code: 9"));
  EXPECT_TRUE(has(bad, "post: downloadOpenEnd \"no document\""));
}

// The façade's remote road: a server that drops the connection half-way
// through the body, or answers 404, ends the open once with a failure and
// leaves nothing a later open would take for the document; a whole answer
// from the same server opens.
TEST_F(ZzplayerRemoteTest, FacadeOpenOfAServerFailingHalfWay) {
  const std::string body = zztest::PdfBuilder::simpleDocument(3);
  zztest::ServerReply whole;
  whole.body = body;
  whole.headers = {{"Content-Type", "application/pdf"}};
  zztest::ServerReply half = whole;
  // The connection closes after half the body. With ranges not honoured, the client cannot ask for
  // just the missing rest.
  half.closeAfter = body.size() / 2;
  half.honourRanges = false;
  zztest::ServerReply missing;
  missing.status = 404;
  missing.body = "not here";
  server.serve("/whole.pdf", whole);
  server.serve("/half.pdf", half);
  server.serve("/missing.pdf", missing);
  const std::string script = temp.write("script.txt", "next\n");
  // The order matters, since the runs share one cache directory. The broken document is asked for
  // again after its first failure, so a half file kept by the first run and taken for the document
  // would show up as a success. The whole one comes last to prove that the failures do not spoil a
  // later open.
  const struct {
    const char *path;
    int status;
  } cases[] = {{"/half.pdf", 1}, {"/missing.pdf", 1}, {"/half.pdf", 1}, {"/whole.pdf", 0}};
  for (const auto &c : cases) {
    const std::vector<std::string> lines = run({"nav", server.url(c.path), script}, c.status);
    const auto open =
        std::find_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("open ", 0) == 0; });
    // The iterator is dereferenced below, so the test must stop here if no line starts with "open
    // ".
    ASSERT_NE(open, lines.end()) << c.path;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("open ", 0) == 0; }),
              1)
        << c.path << ": one completion";
    if (c.status == 0) {
      EXPECT_EQ(*open, "open 0, page count 3, current page 1");
    } else {
      // rfind with position 0 tests the start of the line, and npos means that the line does not
      // report success.
      EXPECT_EQ(open->rfind("open 0,", 0), std::string::npos) << *open;
    }
  }
}

TEST_F(ZzplayerRemoteTest, RangeReadsThroughTheBridge) {
  std::string body(3000, '\0');
  // The pattern runs through all 256 byte values before it repeats, so a range read from a
  // slightly wrong offset has another digest. Byte 100, for example, is 700 modulo 256, or 188.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = (char)(i * 7);
  zztest::ServerReply reply;
  reply.body = body;
  reply.headers = {{"Content-Type", "application/pdf"}};
  server.serve("/doc.pdf", reply);
  // Both ends belong to the range, so 100 to 1099 is 1000 bytes.
  const std::vector<std::string> lines = run({"range", server.url("/doc.pdf"), "100", "1099"});
  EXPECT_TRUE(has(lines, "probe: YES, ranges YES, length 3000, name doc.pdf"));
  EXPECT_TRUE(has(lines, "range: YES, content length 1000"));
  // The digest is worked out here from the served body, independently of the program's reading.
  EXPECT_TRUE(has(lines, "read: 1000 bytes, sha256 " + plat::text::sha256Hex(body.substr(100, 1000))));
  // An end before the start is a usage error.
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
  // The folder's full path is not pinned, just the directory it lies under and the file the open
  // starts from.
  EXPECT_NE(start->find("/LMZPDF_TEMP/"), std::string::npos);
  // "/index.html" has 11 characters. The subtraction cannot wrap, because the line found above has
  // at least the 12 characters of its prefix.
  EXPECT_EQ(start->substr(start->size() - 11), "/index.html");
}

} // namespace
