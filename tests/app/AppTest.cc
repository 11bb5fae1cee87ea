// The reader application run headless: the URL table, documents accepted
// and refused, window titles and the registry, open results (password,
// damaged file, last page read, recent documents), menus by permissions,
// the "zezevo" move into Documents, saving through the player, and
// download progress kept to its own window. Corpus files are copied to a
// temporary folder first: closing a modified document saves it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <any>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppTestUtil.h"
#include "Corpus.h"
#include "Lib/Model/Bookmark/LMBookmark.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"
#include "Lib/lumPDFPlayer.h"
#include "LoopbackHttpServer.h"
#include "PdfBuilder.h"
#include "PlatformFixture.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "TlsPeer.h"
#include "WriterTestUtil.h"
#include "app/shell/AppSession.h"
#include "app/shell/AppURL.h"
#include "app/shell/DIDAZApplication.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/DIDAZView.h"
#include "app/shell/DocumentConfig.h"
#include "app/shell/DocumentController.h"
#include "app/shell/WindowController.h"
#include "platform/app/DocumentController.h"
#include "platform/app/FilePanel.h"
#include "platform/app/Menu.h"
#include "platform/app/RecentDocuments.h"
#include "platform/base/Bundle.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"
#include "platform/view/Label.h"
#include "platform/view/ProgressIndicator.h"
#include "platform/view/TextField.h"

namespace fs = std::filesystem;

zztest::ServerReply reply(int status, std::string type, std::string body) {
  zztest::ServerReply r;
  r.status = status;
  if (!type.empty()) r.headers = {{"Content-Type", type}};
  r.body = std::move(body);
  return r;
}

namespace {

using apptest::App;
using apptest::copyOf;
using apptest::corpus;
using apptest::k004;
using apptest::k005;

std::string count(const std::shared_ptr<WindowController> &c) { return c ? c->countLabel->text() : "no window"; }

} // namespace

TEST(AppURL, Arithmetic) {
  EXPECT_EQ(appurl::scheme("DiDaZ://h/x.pdf"), "didaz");
  EXPECT_EQ(appurl::scheme("no scheme at all"), "");
  EXPECT_EQ(appurl::scheme("/abs/path:x"), "");
  EXPECT_EQ(appurl::removeQuery("didaz://h/a.pdf?page=3&close=true#f"), "didaz://h/a.pdf#f");
  auto items = appurl::queryItems("didaz://h/a.pdf?Close=TRUE&x&page=%33");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (std::pair<std::string, std::string>{"Close", "TRUE"}));
  EXPECT_EQ(items[1].first, "x");
  EXPECT_EQ(items[2].second, "3");
  EXPECT_EQ(appurl::filePath("file:///tmp/a%20b.pdf"), "/tmp/a b.pdf");
  EXPECT_EQ(appurl::filePath("file://elsewhere/tmp/a.pdf"), std::nullopt);
  EXPECT_EQ(appurl::filePath("file:///tmp/%00.pdf"), std::nullopt);
  EXPECT_EQ(appurl::lastComponent("zezevo:///x/..%2Fetc.pdf"), "../etc.pdf");
  EXPECT_TRUE(appurl::acceptedExtension("/a/B.PDF"));
  EXPECT_TRUE(appurl::acceptedExtension("a.zezevo"));
  EXPECT_FALSE(appurl::acceptedExtension("a.txt"));
  EXPECT_FALSE(appurl::acceptedExtension(".pdf"));
}

TEST(AppDocuments, AcceptedAndRefusedURLs) {
  App app;
  zztest::TempDir dir;
  const std::string pdf = dir.write("x.PDF", "%PDF-1.4\n");
  dir.write("a.zip", "PK");
  dir.write("a.zezevo", "PK");
  dir.write("a.txt", "text");
  fs::create_directories(dir.path("folder.pdf"));
  struct Row {
    std::string url;
    bool accepted;
  };
  const std::vector<Row> rows = {
      {appurl::fileURL(pdf), true},
      {appurl::fileURL(dir.path("a.zip")), true},
      {appurl::fileURL(dir.path("a.zezevo")), true},
      {appurl::fileURL(dir.path("a.txt")), false},
      {appurl::fileURL(dir.path("folder.pdf")), false},
      {appurl::fileURL(dir.path("missing.pdf")), false},
      {"http://127.0.0.1/x.pdf", true},
      {"https://127.0.0.1/x.pdf", true},
      {"didaz://127.0.0.1/x.pdf", true},
      {"zopdfs://127.0.0.1/x.pdf", true},
      {"zezevo:///tmp/x.pdf", true},
      {"mailto:a@b.c", false},
      {"ftp://h/x.pdf", false},
  };
  for (const Row &r : rows) {
    Document d;
    std::string error;
    EXPECT_EQ(d.readFromURL(r.url, &error), r.accepted) << r.url << ": " << error;
  }
  EXPECT_EQ(DIDAZDocumentController::typeForContentsOfURL("zopdfs://h/x.pdf"), "com.norvane.pdf");
  EXPECT_EQ(DIDAZDocumentController::typeForContentsOfURL("http://h/x.pdf"), "com.norvane.pdf");
}

// The desktop's URLs: "didaz" and "zopdfs" open and close by their query,
// the same URL twice raises its window, anything else makes an untitled one.
TEST(AppURLs, TheURLTable) {
  App app;
  zztest::TempDir dir;
  const std::string file = copyOf(dir, k004, "served.pdf");
  if (file.empty()) GTEST_SKIP() << "no corpus";
  zztest::LoopbackHttpServer server;
  zztest::ServerReply pdf;
  pdf.body = plat::FileManager::read(file, 16u << 20).value_or("");
  pdf.headers = {{"Content-Type", "application/pdf"}};
  server.serve("/doc.pdf", pdf);
  const std::string didaz = "didaz" + server.url("/doc.pdf").substr(4);

  // The download's notifications name the address the player fetched.
  std::vector<std::string> downloads;
  plat::Observation watch = plat::NotificationCenter::defaultCenter().addObserver(
      "downloadOpenStart", nullptr, [&](const plat::Notification &n) {
        auto it = n.userInfo.find("url");
        if (it != n.userInfo.end()) downloads.push_back(std::any_cast<std::string>(it->second));
      });
  app.s().url(didaz + "?page=3");
  app.s().wait(3);
  EXPECT_EQ(downloads, std::vector<std::string>{server.url("/doc.pdf?page=3")});
  auto w = app.s().windows();
  ASSERT_EQ(w.size(), 1u) << app.s().dump();
  EXPECT_EQ(count(w[0]), "/ 4") << app.s().dump();
  EXPECT_EQ(w[0]->document()->fileURL(), didaz + "?page=3");
  EXPECT_EQ(RWDocumentManager::share().keys(), std::vector<std::string>{didaz});

  app.s().url(didaz + "?page=3"); // raised, not opened again
  app.s().url(didaz + "?close=false");
  app.s().wait(0.5);
  EXPECT_EQ(app.s().windows().size(), 1u);

  app.s().url(didaz + "?Close=TRUE");
  app.s().wait(0.5);
  EXPECT_TRUE(app.s().windows().empty()) << app.s().dump();
  EXPECT_TRUE(RWDocumentManager::share().keys().empty());

  for (const char *other : {"http://127.0.0.1/x.pdf", "mailto:a@b.c", "not a URL at all"}) {
    app.s().url(other);
    app.s().wait(0.2);
  }
  w = app.s().windows();
  ASSERT_EQ(w.size(), 3u);
  for (const auto &c : w) {
    EXPECT_EQ(c->document()->fileURL(), "");
    EXPECT_EQ(c->window()->title(), "");
  }
  // One key each: closing one untitled window keeps the others' entries.
  EXPECT_EQ(RWDocumentManager::share().keys().size(), 3u);
  w[0]->performCloseWindow();
  EXPECT_EQ(RWDocumentManager::share().keys().size(), 2u);
  EXPECT_TRUE(RWDocumentManager::share().valueForKeyWithURL(w[1]->document()->untitledKey()));
}

TEST(AppURLs, ServerFailuresSaySo) {
  App app;
  zztest::LoopbackHttpServer server;
  server.serve("/html.pdf", reply(200, "text/html", "<html>no</html>"));
  zztest::ServerReply half;
  half.body = std::string("%PDF-1.4\n") + std::string(4000, 'x');
  half.closeAfter = 100;
  server.serve("/half.pdf", half);
  for (const char *path : {"/missing.pdf", "/html.pdf", "/half.pdf"}) {
    const std::size_t before = app.s().peer().alertsShown().size();
    app.s().url("didaz" + server.url(path).substr(4));
    app.s().wait(3);
    ASSERT_GT(app.s().peer().alertsShown().size(), before) << path;
    // The download's own reason, not "damaged".
    const auto &shown = app.s().peer().alertsShown().back();
    EXPECT_NE(shown.message.find(plat::localized(DIDAZView::downloadFailedText)), std::string::npos) << path;
    EXPECT_FALSE(shown.informative.empty()) << path;
  }
  EXPECT_TRUE(app.s().windows().empty()) << app.s().dump();
}

// A self-signed server fails the open: the certificate is checked, and the
// alert says the download failed.
TEST(AppURLs, ASelfSignedServerFailsTheOpen) {
  zztest::TempDir dir;
  const std::string file = copyOf(dir, k004, "tls.pdf");
  if (file.empty()) GTEST_SKIP() << "no corpus";
  zztest::TlsPeer peer;
  if (!peer.running()) GTEST_SKIP() << peer.error();
  peer.write("doc.pdf", plat::FileManager::read(file, 16u << 20).value_or(""));
  App app;
  app.s().url("zopdfs" + peer.url("doc.pdf").substr(5));
  app.s().wait(3);
  ASSERT_FALSE(app.s().peer().alertsShown().empty()) << app.s().dump();
  // The download's own reason (the certificate), not "damaged".
  EXPECT_NE(app.s().peer().alertsShown().back().message.find(plat::localized(DIDAZView::downloadFailedText)),
            std::string::npos);
  EXPECT_FALSE(app.s().peer().alertsShown().back().informative.empty());
}

TEST(AppWindows, TitlesRegistryAndUnknownSchemes) {
  App app;
  zztest::TempDir dir;
  const std::string file = copyOf(dir, k004, "four.pdf");
  if (file.empty()) GTEST_SKIP() << "no corpus";
  app.s().open({file});
  // The title is the file name before the open has ended.
  app.s().wait(0.03);
  auto w = app.s().windows();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]->window()->title(), "four.pdf");
  app.s().wait(1);
  EXPECT_EQ(count(w[0]), "/ 4");
  EXPECT_EQ(RWDocumentManager::share().keys(), std::vector<std::string>{appurl::fileURL(file)});
  // The opened file heads the recent documents.
  ASSERT_FALSE(plat::RecentDocuments::shared().recentDocumentURLs().empty());
  EXPECT_EQ(plat::RecentDocuments::shared().recentDocumentURLs().front(), appurl::fileURL(file));

  // A "zezevo" URL that reaches the controller as a document: logged, closed.
  std::vector<std::string> lines;
  auto capture = std::make_unique<plat::LogCapture>();
  DIDAZDocumentController::sharedDocumentController().openDocumentWithContentsOfURL("zezevo:///nowhere/x.pdf", true);
  EXPECT_EQ(app.s().windows().size(), 2u);
  app.s().wait(0.1);
  for (const plat::LogEntry &e : capture->entries()) lines.push_back(e.message);
  capture.reset();
  EXPECT_EQ(app.s().windows().size(), 1u);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string &l) { return l == "Unknown scheme : zezevo:///nowhere/x.pdf"; }));
  EXPECT_EQ(RWDocumentManager::share().keys().size(), 1u);

  // Ctrl+W closes the key window and its entry.
  app.s().windows()[0]->window()->makeKeyAndOrderFront();
  ASSERT_TRUE(app.s().key("ctrl+w"));
  app.s().wait(0.1);
  EXPECT_TRUE(app.s().windows().empty());
  EXPECT_TRUE(RWDocumentManager::share().keys().empty());
}

TEST(AppOpen, PasswordPromptForTheUserPassword) {
  App app;
  zztest::TempDir dir;
  const std::string file = copyOf(dir, k005, "locked.pdf");
  if (file.empty()) GTEST_SKIP() << "no corpus";
  // A wrong password asks again; the right one opens.
  app.s().answer("OK", "wrong");
  app.s().answer("OK", "openpassword");
  app.s().open({file});
  app.s().wait(3);
  const auto &alerts = app.s().peer().alertsShown();
  ASSERT_EQ(alerts.size(), 2u) << app.s().dump();
  EXPECT_EQ(alerts[0].message, "'locked.pdf'" + plat::localized(DIDAZView::protectedText));
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"OK", "NO"}));
  EXPECT_TRUE(alerts[0].hasAccessory);
  // The first prompt asks; the one after the wrong password says it was wrong.
  EXPECT_EQ(alerts[0].informative, "");
  EXPECT_EQ(alerts[1].message, alerts[0].message);
  EXPECT_EQ(alerts[1].informative, plat::localized(DIDAZView::wrongPasswordText));
  EXPECT_EQ(count(app.only()), "/ 1") << app.s().dump();

  // NO closes the window 0.3 s after the alert.
  app.s().answer("NO");
  app.s().open({copyOf(dir, k005, "again.pdf")});
  for (int i = 0; i < 300 && app.s().peer().alertsShown().size() < 3; ++i) app.s().wait(0.01);
  ASSERT_EQ(app.s().peer().alertsShown().size(), 3u);
  app.s().wait(0.28);
  EXPECT_EQ(app.s().windows().size(), 2u);
  app.s().wait(0.03);
  EXPECT_EQ(app.s().windows().size(), 1u) << app.s().dump();
}

// Codes 3 and 5 (the model's) and 4 (the engine's) all mean a password is
// needed; any other failure is a damaged file.
TEST(AppOpen, TheModelsPasswordCodesAllPrompt) {
  App app;
  zztest::TempDir dir;
  for (int code : {3, 4, 5, 1, 2, 9}) {
    auto c = WindowController::create();
    c->windowDidLoad(nullptr);
    c->getPDFView()->setDocument(DIDAZDocument::initWithPath(dir.path("none.pdf")));
    app.s().wait(1);
    app.s().answer("NO");
    c->getPDFView()->openResult(code);
    app.s().wait(0.1);
    const std::string &last = app.s().peer().alertsShown().back().message;
    const bool prompted = last.find(plat::localized(DIDAZView::protectedText)) != std::string::npos;
    EXPECT_EQ(prompted, code >= 3 && code <= 5) << code << ": " << last;
    c->remove();
  }
}

// A password prompt nobody answers (headless, no answer given) is asked
// once and closes the window, as a dialog closed unanswered; it is not
// taken for an empty password and asked again.
TEST(AppOpen, AnUnansweredPasswordPromptIsAskedOnce) {
  App app;
  zztest::TempDir dir;
  zztest::PdfBuilder b("1.4");
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", 3);
  const std::string locked = wtest::encryptedCopy(b.finishClassic("/Root 1 0 R"), 4, "owner", "user");
  ASSERT_FALSE(locked.empty());
  app.s().open({dir.write("locked.pdf", locked)});
  app.s().wait(2);
  EXPECT_EQ(app.s().peer().alertsShown().size(), 1u) << app.s().dump();
  EXPECT_TRUE(app.s().windows().empty()) << app.s().dump();
}

// The application's texts follow the session's language: English in an
// English session and in one without a translation, Korean in a Korean
// one, whichever variable names the language.
TEST(AppTexts, FollowTheSessionsLanguage) {
  App app;
  zztest::TempDir dir;
  const char *names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved;
  for (const char *n : names) {
    const char *v = std::getenv(n);
    saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
  }
  const std::string english = " is protected. Enter the password to open the document.";
  const std::string korean = DIDAZView::protectedText;
  struct Case {
    const char *variable, *value;
    const std::string &expected;
  } cases[] = {
      {"LANG", "en_US.UTF-8", english}, {"LANG", "ko_KR.UTF-8", korean}, {"LC_ALL", "ko_KR.UTF-8", korean},
      {"LC_MESSAGES", "C", english},    {"LANGUAGE", "ko:en", korean},   {"LANGUAGE", "en_GB:ko", english},
      {"LANG", "fr_FR.UTF-8", english}, {"LANG", "C.UTF-8", english},
  };
  for (const Case &k : cases) {
    for (const char *n : names) unsetenv(n);
    setenv(k.variable, k.value, 1);
    auto c = WindowController::create();
    c->windowDidLoad(nullptr);
    c->getPDFView()->setDocument(DIDAZDocument::initWithPath(dir.path("none.pdf")));
    app.s().wait(1);
    app.s().answer("NO");
    c->getPDFView()->openResult(3);
    app.s().wait(0.1);
    ASSERT_FALSE(app.s().peer().alertsShown().empty());
    EXPECT_EQ(app.s().peer().alertsShown().back().message, "'none.pdf'" + k.expected) << k.variable << "=" << k.value;
    // The HTTP bridge's texts are among the application's.
    EXPECT_EQ(plat::localized(RWHttpBridgeImpl::noFileText),
              &k.expected == &english ? "The downloaded file does not exist." : RWHttpBridgeImpl::noFileText)
        << k.variable << "=" << k.value;
    c->remove();
  }
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
    else unsetenv(names[i]);
  }
}

TEST(AppOpen, ADamagedFileSaysSoAndCloses) {
  App app;
  zztest::TempDir dir;
  const std::string file = copyOf(dir, k004, "cut.pdf");
  if (file.empty()) GTEST_SKIP() << "no corpus";
  fs::resize_file(file, 700);
  app.s().open({file});
  app.s().wait(1);
  const auto &alerts = app.s().peer().alertsShown();
  ASSERT_EQ(alerts.size(), 1u) << app.s().dump();
  EXPECT_EQ(alerts[0].message, "'cut.pdf'" + plat::localized(DIDAZView::damagedText));
  EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(app.s().windows().empty());
  EXPECT_TRUE(RWDocumentManager::share().keys().empty());
}

// Whatever the reader cannot open says so in an alert with the reason, as a
// damaged file does; odd names open like any other.
TEST(AppOpen, RefusedInputsSayWhy) {
  zztest::TempDir dir;
  fs::create_directories(dir.path("folder"));
  fs::create_directories(dir.path("folder.pdf"));
  const std::string empty = dir.write("empty.cbz", "");
  struct Case {
    std::string path, name;
  } cases[] = {
      {dir.path("folder"), "folder"},
      {dir.path("folder.pdf"), "folder.pdf"},
      {empty, "empty.cbz"},
      {dir.path("missing.pdf"), "missing.pdf"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    App app;
    app.s().open({k.path});
    app.s().wait(1);
    const auto &alerts = app.s().peer().alertsShown();
    ASSERT_EQ(alerts.size(), 1u) << app.s().dump();
    EXPECT_EQ(alerts[0].message, "'" + k.name + "'" + plat::localized(DIDAZDocumentController::cannotOpenText));
    EXPECT_FALSE(alerts[0].informative.empty());
    EXPECT_TRUE(app.s().windows().empty());
  }
}

TEST(AppOpen, NamesEndingInASpaceOrNotUtf8Open) {
  zztest::TempDir dir;
  const std::string source = copyOf(dir, k004, "source.pdf");
  if (source.empty()) GTEST_SKIP() << "no corpus";
  for (const std::string name : {"space.pdf ", "bad\xff.pdf"}) {
    SCOPED_TRACE(lm::validUtf8(name));
    App app;
    const std::string file = dir.path(name);
    fs::copy_file(source, file, fs::copy_options::overwrite_existing);
    app.s().open({file});
    app.s().wait(1);
    EXPECT_TRUE(app.s().peer().alertsShown().empty()) << app.s().dump();
    auto c = app.only();
    ASSERT_TRUE(c) << app.s().dump();
    // What is shown is UTF-8 whatever the name's bytes.
    EXPECT_TRUE(plat::text::isValidUtf8(c->window()->title()));
    EXPECT_GT(c->pdfDoc()->pageCount(), 0);
  }
}

TEST(AppOpen, RecentlyPageNoOpensThePageBefore) {
  App app;
  zztest::TempDir dir;
  const std::string file = copyOf(dir, k004, "config.pdf");
  if (file.empty()) GTEST_SKIP() << "no corpus";
  const std::string cache = plat::Paths::join(plat::Paths::caches(), lm::docID(file));
  fs::create_directories(cache);
  ASSERT_TRUE(DocumentConfig::write(plat::Paths::join(cache, "documentConfig.plist"), 5));
  app.s().open({file});
  app.s().wait(2);
  ASSERT_TRUE(app.only());
  EXPECT_EQ(app.only()->pageField->text(), "4") << app.s().dump();
}

TEST(AppOpen, TheLastPageReadSurvivesARelaunch) {
  zztest::TempDir root, dir;
  const std::string file = dir.write("eight.pdf", zztest::PdfBuilder::simpleDocument(8));
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = root.path();
  for (int launch = 0; launch < 2; ++launch) {
    plat::Platform::initialize(options);
    {
      AppSession s;
      s.open({file});
      s.wait(1);
      auto w = s.windows();
      ASSERT_EQ(w.size(), 1u) << s.dump();
      if (launch == 0) {
        EXPECT_EQ(w[0]->pageField->text(), "1");
        w[0]->pdfDoc()->player()->gotoPage(7, [](int) {});
        s.wait(1);
        EXPECT_EQ(w[0]->pageField->text(), "7");
      } else {
        EXPECT_EQ(w[0]->pageField->text(), "7") << s.dump();
      }
    }
    plat::Platform::shutdown();
  }
}

TEST(AppDocument, InitPageNoAndBookmarks) {
  App app;
  zztest::TempDir dir;
  auto d = DIDAZDocument::initWithPath(dir.path("never.pdf"));
  EXPECT_EQ(d->initPageNo(), 1);
  d->setInitPageNo(0); // not stored: read again next time
  EXPECT_EQ(d->initPageNo(), 1);
  EXPECT_EQ(d->title(), "never.pdf");
  EXPECT_FALSE(d->bookMarks());
  EXPECT_FALSE(d->allowsSaving());
  EXPECT_FALSE(d->writeToURL("http://h/x.pdf"));
  auto web = DIDAZDocument::initWithPath("http://127.0.0.1/x.pdf?close=true");
  EXPECT_EQ(web->title(), "Loading...");
  EXPECT_EQ(web->urlRemoveParam(), "http://127.0.0.1/x.pdf");
  auto didaz = DIDAZDocument::initWithURL("didaz://h/x.pdf?close=true");
  EXPECT_EQ(didaz->urlRemoveParam(), "didaz://h/x.pdf");
  EXPECT_EQ(didaz->path(), "didaz://h/x.pdf?close=true");
}

// Menus: no "Duplicate"; a document without print, copy and save rights
// hides their items, a permitting one shows them again; "Share", rename and
// move never show.
TEST(AppMenus, ItemsFollowThePermissions) {
  App app;
  zztest::TempDir dir;
  const std::string open = copyOf(dir, k004, "open.pdf");
  if (open.empty()) GTEST_SKIP() << "no corpus";
  const std::string locked = dir.path("locked.pdf");
  ASSERT_EQ(zztest::runProgram(ZZAPP_ZZPDF,
                               {"save", open, locked, "--encrypt", "4", "--owner", "own", "--user", "", "--allow", ""}),
            0);
  const auto &main = plat::Application::shared().mainMenu();
  auto shown = [&](const std::string &title) {
    for (const auto &top : main->items()) {
      if (!top->submenu()) continue;
      top->submenu()->update();
      if (auto item = top->submenu()->itemWithTitle(title)) return !item->isHidden();
    }
    return false;
  };
  for (const auto &top : main->items())
    if (top->submenu()) EXPECT_FALSE(top->submenu()->itemWithTitle("Duplicate"));

  // The PDF model always lets a document be saved (its annotations), so
  // "Save As..." follows allowsSaving, which stays on here.
  const std::vector<std::string> ruled = {"Page Setup...",         "Print…", "Copy", "Cut", "Paste",
                                          "Paste and Match Style", "Delete"};
  app.s().open({locked});
  app.s().wait(1);
  ASSERT_EQ(count(app.only()), "/ 4") << app.s().dump();
  for (const std::string &t : ruled) EXPECT_FALSE(shown(t)) << t;
  EXPECT_EQ(shown("Save As..."), app.only()->pdfDoc()->allowsSaving());
  EXPECT_EQ(app.only()->saveItemEnabled(), app.only()->pdfDoc()->allowsSaving());
  EXPECT_FALSE(app.only()->printItemEnabled());
  for (const char *t : {"Share", "Rename…", "Move To…"}) EXPECT_FALSE(shown(t)) << t;
  app.s().key("ctrl+w");
  app.s().wait(0.1);

  app.s().open({open});
  app.s().wait(1);
  for (const std::string &t : ruled) EXPECT_TRUE(shown(t)) << t;
  for (const char *t : {"Share", "Rename…", "Move To…"}) EXPECT_FALSE(shown(t)) << t;
}

// A "zezevo" link moves a local document into Documents: only a plain
// decoded last name of an accepted type, only a regular file, copied beside
// the target and renamed into place, nothing deleted when both are one file.
TEST(AppZezevo, MovesOnlyPlainDocumentsIntoDocuments) {
  App app;
  zztest::TempDir dir;
  const std::string docs = plat::Paths::documents();
  fs::create_directories(docs);
  const std::string pdf = zztest::PdfBuilder::simpleDocument(2);
  auto url = [](const std::string &path) { return "zezevo://" + appurl::fileURL(path).substr(7); };

  // Moved, replacing the older copy.
  const std::string src = dir.write("in/report.pdf", pdf);
  plat::FileManager::writeAtomically(plat::Paths::join(docs, "report.pdf"), "old");
  app.s().url(url(src));
  app.s().wait(1);
  EXPECT_FALSE(fs::exists(src));
  EXPECT_EQ(plat::FileManager::read(plat::Paths::join(docs, "report.pdf"), 1 << 20).value_or(""), pdf);
  ASSERT_EQ(app.s().windows().size(), 1u);
  EXPECT_EQ(count(app.only()), "/ 2");

  // Refused: nothing moved, nothing deleted, no window.
  const std::string outside = dir.write("secret.pdf", pdf);
  dir.write("in/a.txt", "text");
  fs::create_directories(dir.path("in/folder.pdf"));
  const std::vector<std::string> refused = {
      "zezevo://" + dir.path("in") + "/..%2Fsecret.pdf",
      "zezevo://" + dir.path("in") + "/%2E%2E",
      url(dir.path("in/a.txt")),
      url(dir.path("in/folder.pdf")),
      url(dir.path("in/missing.pdf")),
      "zezevo://" + dir.path("in") + "/bad%zzescape.pdf",
      "zezevo:relative.pdf",
      "zezevo:///dev/null",
  };
  for (const std::string &u : refused) {
    app.s().url(u);
    app.s().wait(0.2);
    EXPECT_EQ(app.s().windows().size(), 1u) << u;
  }
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(plat::Paths::join(docs, "secret.pdf")));
  EXPECT_FALSE(fs::exists(plat::Paths::join(plat::Paths::parent(docs), "secret.pdf")));

  // Source and destination one file: kept, opened, the window reloaded.
  app.s().url(url(plat::Paths::join(docs, "report.pdf")));
  app.s().wait(1);
  EXPECT_TRUE(fs::exists(plat::Paths::join(docs, "report.pdf")));
  EXPECT_EQ(app.s().windows().size(), 1u);
  EXPECT_EQ(count(app.only()), "/ 2");
  // No temporary file is left behind.
  for (const auto &e : fs::directory_iterator(docs))
    EXPECT_EQ(e.path().filename().string().rfind(".zezevo-", 0), std::string::npos);
}

// Save writes in place and Save As a copy through the player; a failure
// alerts and leaves the document modified.
TEST(AppSave, SaveAndSaveAsWriteThroughThePlayer) {
  App app;
  zztest::TempDir dir;
  const std::string file = copyOf(dir, k004, "save.pdf");
  if (file.empty()) GTEST_SKIP() << "no corpus";
  app.s().open({file});
  app.s().wait(1);
  auto c = app.only();
  ASSERT_TRUE(c);
  auto panels = dynamic_cast<plat::HeadlessFilePanelPeer *>(&plat::SavePanel::peer());
  ASSERT_TRUE(panels);

  // Save As where no file can be written (its folder is a file): an
  // alert, nothing opened.
  dir.write("ro", "a file");
  const std::string blocked = dir.path("ro/copy.pdf");
  panels->answerPanels({plat::HeadlessFilePanelPeer::choose(std::vector<std::string>{blocked})});
  EXPECT_FALSE(c->saveDocumentAs());
  EXPECT_FALSE(fs::exists(blocked));
  ASSERT_EQ(app.s().peer().alertsShown().size(), 1u);
  EXPECT_EQ(app.s().windows().size(), 1u);

  // Save As that works: the copy is written, in the document's folder
  // first, and the document goes on in its window under the new name.
  auto bookmark = std::make_shared<LMBookmark>();
  bookmark->setPageNo(2);
  c->pdfDoc()->bookMarkAdd(bookmark);
  const std::string original = zztest::TempDir::read(file);
  const std::string copy = dir.path("copy.pdf");
  panels->answerPanels({plat::HeadlessFilePanelPeer::choose(std::vector<std::string>{copy})});
  EXPECT_TRUE(c->saveDocumentAs());
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_GT(fs::file_size(copy), 1000u);
  app.s().wait(1);
  EXPECT_EQ(panels->panelsShown().back().types, std::vector<std::string>{"pdf"});
  EXPECT_EQ(panels->panelsShown().back().directory, plat::Paths::parent(file));
  ASSERT_EQ(app.s().windows().size(), 1u) << app.s().dump();
  EXPECT_EQ(app.s().windows()[0], c);
  ASSERT_TRUE(c->pdfDoc());
  EXPECT_EQ(c->pdfDoc()->path(), copy);
  EXPECT_TRUE(c->pdfDoc()->haveBookMark(2));
  EXPECT_EQ(zztest::TempDir::read(file), original) << "the original is left as it was";
}

// A failed save says why this attempt failed, every time (not a reason of
// an earlier try): here another program added to the file since it was read.
TEST(AppSave, AFailedSaveSaysWhyEachTime) {
  App app;
  zztest::TempDir dir;
  const std::string file = copyOf(dir, k004, "changed.pdf");
  if (file.empty()) GTEST_SKIP() << "no corpus";
  app.s().open({file});
  app.s().wait(1);
  auto c = app.only();
  ASSERT_TRUE(c);
  auto bookmark = std::make_shared<LMBookmark>();
  bookmark->setPageNo(2);
  c->pdfDoc()->bookMarkAdd(bookmark);
  {
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << "\n% another program's line\n";
  }
  for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    app.s().answer("OK");
    EXPECT_FALSE(c->saveDocument());
    const auto &alerts = app.s().peer().alertsShown();
    ASSERT_EQ(alerts.size(), attempt);
    EXPECT_EQ(alerts.back().message, "The document could not be saved.");
    EXPECT_NE(alerts.back().informative.find("changed by another program since it was read"), std::string::npos)
        << alerts.back().informative;
  }
  EXPECT_NE(zztest::TempDir::read(file).find("another program's line"), std::string::npos);
}

namespace {

// Opens file, adds a bookmark on page 2 and puts a folder in the file's
// place, so that nothing can be written there; the file waits in "aside".
std::shared_ptr<WindowController> openChangedAndBlocked(App &app, zztest::TempDir &dir, const std::string &file,
                                                        std::string &aside) {
  app.s().open({file});
  app.s().wait(1);
  auto c = app.only();
  if (!c) return nullptr;
  auto bookmark = std::make_shared<LMBookmark>();
  bookmark->setPageNo(2);
  c->pdfDoc()->bookMarkAdd(bookmark);
  aside = dir.path("aside.pdf");
  fs::rename(file, aside);
  fs::create_directories(file);
  return c;
}

} // namespace

TEST(AppSave, AFailedSaveAlertsAndTheDocumentStaysModified) {
  App app;
  zztest::TempDir dir;
  const std::string file = copyOf(dir, k004, "inplace.pdf");
  if (file.empty()) GTEST_SKIP() << "no corpus";
  std::string aside;
  auto c = openChangedAndBlocked(app, dir, file, aside);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->saveDocument());
  ASSERT_EQ(app.s().peer().alertsShown().size(), 1u);
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_TRUE(c->pdfDoc()->haveBookMark(2));
  fs::remove(file);
  fs::rename(aside, file);
  EXPECT_TRUE(c->saveDocument()) << "still modified, saved once it can be";
}

// After a failed save the document counts as changed: Ctrl+W asks to save,
// cancel or discard. Cancel and a save that fails again keep the window; a
// save that works closes it with the changes in the file; discarding closes
// it and leaves the file as it was.
TEST(AppSave, ClosingAfterAFailedSaveAsksFirst) {
  struct Case {
    const char *what;
    std::vector<std::string> answers; // to the close's asks, in turn
    bool unblock;                     // the file can be written again before the last ask
    bool saved;                       // the bookmark reached the file
  } cases[] = {
      {"cancel, then a save that fails again, then a save that works", {"Cancel", "Save", "Save"}, true, true},
      {"discard", {"Don't Save"}, false, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    App app;
    zztest::TempDir dir;
    const std::string file = copyOf(dir, k004, "closing.pdf");
    if (file.empty()) GTEST_SKIP() << "no corpus";
    const std::string original = zztest::TempDir::read(file);
    std::string aside;
    auto c = openChangedAndBlocked(app, dir, file, aside);
    ASSERT_TRUE(c);
    app.s().answer("OK");
    ASSERT_FALSE(c->saveDocument());
    ASSERT_EQ(app.s().peer().alertsShown().size(), 1u);

    for (std::size_t i = 0; i < k.answers.size(); ++i) {
      const bool last = i + 1 == k.answers.size();
      if (last && k.unblock) {
        fs::remove(file);
        fs::rename(aside, file);
      }
      const std::size_t before = app.s().peer().alertsShown().size();
      app.s().answer(k.answers[i]);
      if (k.answers[i] == "Save" && !last) app.s().answer("OK"); // the save fails again, and says so
      ASSERT_TRUE(app.s().key("ctrl+w"));
      app.s().wait(0.1);
      const auto &alerts = app.s().peer().alertsShown();
      ASSERT_GT(alerts.size(), before);
      EXPECT_EQ(alerts[before].message, "'closing.pdf'" + std::string(DIDAZView::unsavedText));
      EXPECT_EQ(alerts[before].buttons, (std::vector<std::string>{"Save", "Cancel", "Don't Save", "Save As..."}));
      EXPECT_EQ(app.s().windows().size(), last ? 0u : 1u) << k.answers[i];
      if (k.answers[i] == "Save" && !last) {
        ASSERT_EQ(alerts.size(), before + 2) << "the failed save's own alert";
        EXPECT_EQ(alerts.back().message, "The document could not be saved.");
      }
    }
    if (!k.unblock) {
      fs::remove(file);
      fs::rename(aside, file);
    }
    app.s().wait(1);
    const std::string now = zztest::TempDir::read(file);
    if (k.saved) {
      EXPECT_GT(now.size(), original.size()) << "the changes were appended";
      EXPECT_EQ(now.substr(0, original.size()), original);
    } else {
      EXPECT_EQ(now, original) << "discarded";
    }
    // No ask once a save worked (or nothing failed): the window just closes.
    app.s().open({file});
    app.s().wait(1);
    ASSERT_EQ(app.s().windows().size(), 1u);
    EXPECT_EQ(app.s().windows()[0]->pdfDoc()->haveBookMark(2), k.saved);
    const std::size_t before = app.s().peer().alertsShown().size();
    ASSERT_TRUE(app.s().key("ctrl+w"));
    app.s().wait(0.1);
    EXPECT_EQ(app.s().windows().size(), 0u);
    EXPECT_EQ(app.s().peer().alertsShown().size(), before);
  }
}

// The close's ask after a failed save offers Save As: the copy is written and
// the window goes on with it.
TEST(AppSave, TheCloseAskAfterAFailedSaveOffersSaveAs) {
  App app;
  zztest::TempDir dir;
  const std::string file = copyOf(dir, k004, "offered.pdf");
  if (file.empty()) GTEST_SKIP() << "no corpus";
  app.s().open({file});
  app.s().wait(1);
  auto c = app.only();
  ASSERT_TRUE(c);
  auto bookmark = std::make_shared<LMBookmark>();
  bookmark->setPageNo(2);
  c->pdfDoc()->bookMarkAdd(bookmark);
  // Another program added to the file: it is not written over.
  {
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << "\n% another program's line\n";
  }
  const std::string changed = zztest::TempDir::read(file);
  app.s().answer("OK");
  ASSERT_FALSE(c->saveDocument());
  auto panels = dynamic_cast<plat::HeadlessFilePanelPeer *>(&plat::SavePanel::peer());
  ASSERT_TRUE(panels);
  const std::string copy = dir.path("elsewhere.pdf");
  panels->answerPanels({plat::HeadlessFilePanelPeer::choose(std::vector<std::string>{copy})});
  app.s().answer("Save As...");
  ASSERT_TRUE(app.s().key("ctrl+w"));
  app.s().wait(1);
  const auto &alerts = app.s().peer().alertsShown();
  ASSERT_EQ(alerts.size(), 2u) << app.s().dump();
  EXPECT_EQ(alerts[1].buttons, (std::vector<std::string>{"Save", "Cancel", "Don't Save", "Save As..."}));
  ASSERT_TRUE(fs::exists(copy));
  ASSERT_EQ(app.s().windows().size(), 1u) << app.s().dump();
  EXPECT_EQ(app.s().windows()[0], c);
  ASSERT_TRUE(c->pdfDoc());
  EXPECT_EQ(c->pdfDoc()->path(), copy);
  EXPECT_TRUE(c->pdfDoc()->haveBookMark(2));
  EXPECT_EQ(zztest::TempDir::read(file), changed);
}

// Quitting after a failed save asks as closing does: Cancel keeps the
// application and the window; Save, once the file can be written, puts the
// changes in the file and quits. Without a failed save it quits at once.
TEST(AppSave, QuittingAfterAFailedSaveAsksFirst) {
  App app;
  zztest::TempDir dir;
  const std::string file = copyOf(dir, k004, "quitting.pdf");
  if (file.empty()) GTEST_SKIP() << "no corpus";
  const std::string original = zztest::TempDir::read(file);
  std::string aside;
  auto c = openChangedAndBlocked(app, dir, file, aside);
  ASSERT_TRUE(c);
  app.s().answer("OK");
  ASSERT_FALSE(c->saveDocument());
  const auto &alerts = app.s().peer().alertsShown();

  std::size_t before = alerts.size();
  app.s().answer("Cancel");
  ASSERT_TRUE(DIDAZApplication::performAction("terminate"));
  ASSERT_EQ(alerts.size(), before + 1) << "the quit asked";
  EXPECT_EQ(alerts[before].message, "'quitting.pdf'" + std::string(DIDAZView::unsavedText));
  EXPECT_FALSE(app.s().peer().hasQuit());
  EXPECT_EQ(app.s().windows().size(), 1u);

  fs::remove(file);
  fs::rename(aside, file);
  before = alerts.size();
  app.s().answer("Save");
  ASSERT_TRUE(DIDAZApplication::performAction("terminate"));
  EXPECT_EQ(alerts.size(), before + 1);
  EXPECT_TRUE(app.s().peer().hasQuit());
  const std::string now = zztest::TempDir::read(file);
  EXPECT_GT(now.size(), original.size()) << "the changes were appended";
}

// A download's progress shows only in the window whose document it is.
TEST(AppProgress, OnlyTheDownloadingWindowShowsIt) {
  App app;
  zztest::LoopbackHttpServer server;
  server.serve("/a.pdf", reply(404, "", "no"));
  server.serve("/b.pdf", reply(404, "", "no"));
  auto a = WindowController::create();
  auto b = WindowController::create();
  a->windowDidLoad(nullptr);
  b->windowDidLoad(nullptr);
  a->setPDFDocument(DIDAZDocument::initWithURL("didaz://127.0.0.1:9/a.pdf"));
  b->setPDFDocument(DIDAZDocument::initWithURL("zopdfs://127.0.0.1:9/b.pdf"));
  plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
  centre.post("downloadOpenStart", nullptr, {{"url", std::string("http://127.0.0.1:9/a.pdf")}});
  EXPECT_FALSE(a->progressBar()->isHidden());
  EXPECT_TRUE(b->progressBar()->isHidden());
  centre.post("openProgress", std::make_shared<float>(0.5f), {{"url", std::string("http://127.0.0.1:9/a.pdf")}});
  centre.post("downloadOpenStart", nullptr, {{"url", std::string("https://127.0.0.1:9/b.pdf")}});
  EXPECT_FALSE(b->progressBar()->isHidden());
  centre.post("downloadOpenEnd", nullptr, {{"url", std::string("http://127.0.0.1:9/a.pdf")}});
  EXPECT_TRUE(a->progressBar()->isHidden());
  EXPECT_FALSE(b->progressBar()->isHidden());
  centre.post("downloadOpenStart", nullptr); // no address: nobody's
  EXPECT_TRUE(a->progressBar()->isHidden());
  a->remove();
  b->remove();
}

// Hostile URLs: a message or nothing, the other windows unaffected.
TEST(AppBadInput, HostileURLs) {
  App app;
  zztest::TempDir dir;
  const std::string file = dir.write("keep.pdf", zztest::PdfBuilder::simpleDocument(1));
  app.s().open({file});
  app.s().wait(1);
  ASSERT_EQ(app.s().windows().size(), 1u);
  const std::vector<std::string> urls = {
      "didaz://" + std::string(64 * 1024, 'a') + "/x.pdf",
      std::string("didaz://h/x\0y.pdf", 17),
      "didaz://h/%zz%.pdf?close=%",
      "zezevo://" + std::string(64 * 1024, '/') + "x.pdf",
      "zezevo:///tmp",
      "unknown://x",
      "",
      ":",
      "didaz:",
      "didaz://",
  };
  for (const std::string &u : urls) {
    app.s().open({u});
    app.s().wait(0.1);
  }
  app.s().wait(3);
  // The first window is still there and still shows its document.
  auto w = app.s().windows();
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w[0]->document()->fileURL(), appurl::fileURL(file));
  EXPECT_EQ(count(w[0]), "/ 1");
  for (const std::string &u : urls) {
    app.s().url(u);
    app.s().wait(0.05);
  }
  app.s().wait(3);
  EXPECT_EQ(count(app.s().windows().front()), "/ 1");
}
