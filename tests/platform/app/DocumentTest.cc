// Opening documents from URLs on the headless backing: one window per
// document, an open URL brought forward, bad URLs refused with a message,
// and a long list opened in order without holding the loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AppFixture.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"

using namespace plat;

namespace {

// Opens documents by URL through the whole path: openURLs queues the URLs, the loop hands each to
// the handler set here, and the handler passes it to the document controller, whose factory makes
// a one-window document. The peer lists the URLs of the windows shown, so that list gives both
// count and order. A test writes its files, opens them, calls turn() and then looks; before the
// turn nothing has opened.
class DocumentTest : public zztest::AppTest {
protected:
  DocumentTest() {
    app().setOpenURLsHandler([this](const std::string &url) { documents().openDocumentWithContentsOfURL(url, true); });
  }
  // A file under the test's root; its file URL.
  std::string file(const std::string &name) {
    std::string path = platform.root() + "/" + name;
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // URL is used. The name goes into the URL as it is, so it must need no percent escapes.
    std::ofstream(path) << "x";
    return "file://" + path;
  }
  void turn() { Platform::virtualMainLoop()->runUntilIdle(); }
};

TEST_F(DocumentTest, OpeningAnOpenURLBringsItsWindowForwardAndOpensNothing) {
  std::string a = file("a.txt"), b = file("b.txt");
  app().openURLs({a, b});
  turn();
  ASSERT_EQ(documents().documents().size(), 2u);
  EXPECT_EQ(peer.windowsShown(), (std::vector<std::string>{a, b}));
  // The cast holds because the fixture's factory makes no other kind of document.
  auto first = std::static_pointer_cast<zztest::OneWindowDocument>(documents().documentForURL(a));
  EXPECT_EQ(documents().currentDocument(), documents().documentForURL(b));
  EXPECT_EQ(first->window()->title(), "a.txt");
  EXPECT_TRUE(peer.peerOf(*first->window())->isOrderedFront());

  bool alreadyOpen = false;
  // The callback runs before this call returns: alreadyOpen is checked with no turn of the loop
  // between.
  documents().openDocumentWithContentsOfURL(a, true, [&](std::shared_ptr<Document> d, bool was, const std::string &) {
    EXPECT_EQ(d, first);
    alreadyOpen = was;
  });
  EXPECT_TRUE(alreadyOpen);
  EXPECT_EQ(documents().documents().size(), 2u);
  // The list counts windows newly shown. Bringing one forward changes the key window and the
  // current document but adds no entry.
  EXPECT_EQ(peer.windowsShown().size(), 2u);
  EXPECT_EQ(app().keyWindow(), first->window());
  EXPECT_EQ(documents().currentDocument(), first);

  // Closed, it opens anew.
  std::shared_ptr<Window> firstWindow = first->window();
  first->close();
  EXPECT_EQ(documents().documentForURL(a), nullptr);
  EXPECT_EQ(peer.peerOf(*firstWindow), nullptr);
  EXPECT_FALSE(firstWindow->isVisible());
  app().openURLs({a});
  turn();
  // a, b, then a once more as a new document.
  EXPECT_EQ(peer.windowsShown().size(), 3u);
}

TEST_F(DocumentTest, AHostClosingTheLastWindowClosesTheDocument) {
  std::string a = file("a.txt");
  app().openURLs({a});
  turn();
  auto doc = std::static_pointer_cast<zztest::OneWindowDocument>(documents().documentForURL(a));
  ASSERT_TRUE(doc);
  // Closing the window and telling the controller are two steps; the second is the call a host
  // makes, and it is what takes the document off the list. doc keeps the object alive meanwhile.
  doc->window()->performClose();
  documents().windowClosed(*doc->window());
  EXPECT_TRUE(documents().documents().empty());
}

TEST_F(DocumentTest, BadURLsGiveAMessageAndNoWindow) {
  // Must exist, or the folder case would be answered with "no file at".
  std::filesystem::create_directory(platform.root() + "/folder");
  // Each URL with a part of the message expected for it. The long one is 8 + 65536 bytes, over the
  // 32768 allowed. The one with a zero byte is given its length, 20, because a plain literal would
  // end after "host/a".
  const struct {
    std::string url;
    const char *message;
  } cases[] = {
      {"gopher://host/a.pdf", "unknown scheme gopher"},
      {"no scheme at all", "no scheme"},
      {"didaz:///a.pdf", "no host"},
      {"zopdfs:a.pdf", "no host"},
      {"didaz://" + std::string(64 * 1024, 'a'), "longer than 32768 bytes"},
      {std::string("didaz://host/a\0b.pdf", 20), "control character"},
      {"didaz://host/a%zz.pdf", "invalid percent escape"},
      {"didaz://host/a%4", "invalid percent escape"},
      {"file://" + platform.root() + "/folder", "is a folder"},
      {"file://" + platform.root() + "/missing.pdf", "no file at"},
      {platform.root() + "/missing.pdf", "no file at"},
      {"file://elsewhere/tmp/a.pdf", "another host"},
      {"file://" + platform.root() + "/a%00b.pdf", "not a usable file name"},
      // File names are bytes: one that is not UTF-8 is looked for.
      {"file://" + platform.root() + "/%FF%FE", "no file at"},
      {"", "empty"},
  };
  std::vector<std::string> refused;
  app().setOpenURLRefusedHandler(
      [&](const std::string &url, const std::string &why) { refused.push_back(url + " | " + why); });
  for (const auto &c : cases) {
    // Cut to 60 characters, so the long URL does not flood a failure report.
    SCOPED_TRACE(c.url.substr(0, 60));
    // A new capture for each case, so a message from an earlier one cannot satisfy the check.
    LogCapture log;
    refused.clear();
    app().openURLs({c.url});
    turn();
    EXPECT_TRUE(log.contains(c.message)) << (refused.empty() ? std::string("none") : refused[0]);
    EXPECT_TRUE(documents().documents().empty());
    // The refused handler hears of it with the same reason.
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find(c.message), std::string::npos) << refused[0];
  }
  // The handler writes to the local list, so it is taken off before that list goes.
  app().setOpenURLRefusedHandler(nullptr);
  EXPECT_TRUE(peer.windowsShown().empty());
  // The application keeps going: a good one still opens.
  std::string good = file("good.txt");
  app().openURLs({good});
  turn();
  EXPECT_EQ(peer.windowsShown(), std::vector<std::string>{good});
}

TEST_F(DocumentTest, AcceptedForms) {
  std::string path = platform.root() + "/a b.txt";
  std::ofstream(path) << "x";
  // A name with a byte that is not UTF-8; %FF in the last URL below has to find this file.
  std::ofstream(platform.root() + "/bad\xff.txt") << "x";
  EXPECT_EQ(normalizeOpenURL(path), "file://" + platform.root() + "/a%20b.txt");
  for (const std::string &url :
       {std::string("didaz://example.com/a.pdf?x=1"), std::string("zopdfs://h"),
        "file://" + platform.root() + "/a%20b.txt", "zezevo://" + platform.root() + "/a%20b.txt",
        "FILE://localhost" + platform.root() + "/a%20b.txt", "file://" + platform.root() + "/bad%FF.txt"}) {
    // No value means accepted. Covered are a remote URL with a query, a bare host, a file path
    // under another scheme, and an upper-case scheme with localhost as host.
    EXPECT_EQ(checkOpenURL(url), std::nullopt) << url;
  }
}

TEST_F(DocumentTest, AHundredURLsOpenInOrderWithoutHoldingTheLoop) {
  std::vector<std::string> urls;
  for (int i = 0; i < 100; ++i) urls.push_back(file("f" + std::to_string(i) + ".txt"));
  // One bad URL in the middle is skipped.
  urls.insert(urls.begin() + 50, "gopher://x");
  app().openURLs(urls);
  // Each URL is a turn of its own: nothing opens inside openURLs, one per task after.
  VirtualMainLoop &loop = *Platform::virtualMainLoop();
  EXPECT_TRUE(peer.windowsShown().empty());
  // The argument limits the number of tasks run: 1 here and 9 next make ten windows, and 91 of the
  // 101 URLs are left for the last call.
  loop.runUntilIdle(1);
  EXPECT_EQ(peer.windowsShown().size(), 1u);
  loop.runUntilIdle(9);
  EXPECT_EQ(peer.windowsShown().size(), 10u);
  loop.runUntilIdle();
  // Index 50 is where the bad URL went in; without it the list is the expected order.
  urls.erase(urls.begin() + 50);
  EXPECT_EQ(peer.windowsShown(), urls);
}

} // namespace
