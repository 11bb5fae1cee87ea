// The document browser's file items, the recent-files list and the browser
// itself, headless in a temporary home (Documents, caches and the user
// defaults under the platform's temporary root): sizes, names and equality
// by file number; the list's entries across renames, deletions, relaunches
// and files outside Documents; keyboard runs of the browser; damaged lists,
// hostile folders and stored folders that must not be used.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppTestUtil.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "PdfBuilder.h"
#include "app/files/ZOFileItem.h"
#include "app/files/ZOFilesOutlineView.h"
#include "app/files/ZOFilesWindowController.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/DIDAZView.h"
#include "app/shell/DocumentBrowser.h"
#include "platform/app/Application.h"
#include "platform/base/Bundle.h"
#include "platform/base/Clock.h"
#include "platform/base/KeyedArchive.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/view/Event.h"
#include "platform/view/Window.h"

namespace fs = std::filesystem;
using apptest::App;

namespace {

std::string touch(const std::string &path, const std::string &bytes = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string docs(const std::string &rel = "") {
  const std::string d = plat::Paths::documents();
  fs::create_directories(d);
  return rel.empty() ? d : d + "/" + rel;
}

std::vector<std::string> paths(const std::vector<std::shared_ptr<ZOFileItem>> &items) {
  std::vector<std::string> out;
  for (const auto &i : items) out.push_back(i->path());
  return out;
}

std::shared_ptr<ZOFileItem> item(const std::string &path) {
  auto i = ZOFileItem::fileItem(path);
  EXPECT_TRUE(i) << path;
  return i;
}

// Each test starts as a new process would: no list loaded yet.
struct Home {
  App app;
  Home() { ZOFileItem::forgetRecentlyFiles(); }
  ~Home() { ZOFileItem::forgetRecentlyFiles(); }
};

std::string utf8(char32_t c) {
  std::string s;
  s += char(0xE0 | (c >> 12));
  s += char(0x80 | ((c >> 6) & 0x3F));
  s += char(0x80 | (c & 0x3F));
  return s;
}

void key(plat::Window &w, const std::string &chars) {
  for (plat::EventType type : {plat::EventType::KeyDown, plat::EventType::KeyUp}) {
    plat::Event e(type, {}, plat::Clock::current().now());
    e.setWindow(w.shared_from_this());
    e.setCharacters(chars);
    e.setCharactersIgnoringModifiers(chars);
    w.sendEvent(e);
  }
}
const std::string up = utf8(plat::upArrowKey), down = utf8(plat::downArrowKey), left = utf8(plat::leftArrowKey),
                  right = utf8(plat::rightArrowKey);

// A browser loaded (not run modally) for the keys of the list.
struct Browser {
  std::vector<std::string> opened;
  std::shared_ptr<ZOFilesWindowController> c =
      ZOFilesWindowController::create([this](const std::string &path, const std::string &) -> std::function<void()> {
        return [this, path] { opened.push_back(path); };
      });
  explicit Browser(App &app) {
    c->loadWindow();
    app.s().wait(ZOFilesWindowController::selectDelay);
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto &i : c->items()) out.push_back((i->type() == ZOFileItem::typeFolder ? "d " : "f ") + i->fileName());
    return out;
  }
  int selected() const { return c->filesOutline()->selectedRow(); }
  void press(const std::string &chars) { key(*c->window(), chars); }
};

std::string lastDir() { return plat::UserDefaults::standard().string(ZOFilesWindowController::lastDirKey); }

} // namespace

TEST(FileItem, SizeStrings) {
  const struct {
    std::uint64_t size;
    const char *text;
  } cases[] = {
      {1536, "1.50 KB"},          {3u << 20, "3.00 MB"}, {1048576, "1024.00 KB"}, {std::uint64_t(1) << 31, "2.00 GB"},
      {1073741824, "1024.00 MB"}, {1025, "1.00 KB"},     {1024, "1024 B"},        {0, "0 B"},
  };
  for (const auto &k : cases) EXPECT_EQ(ZOFileItem::stringWithFileSize(k.size), k.text) << k.size;
}

TEST(FileItem, FromDiskNamesKindAndFileNumber) {
  Home home;
  const std::string pdf = touch(docs("talks/Deck.v2.PDF"), std::string(1536, 'x'));
  auto file = item(pdf);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->type(), ZOFileItem::typeFile);
  EXPECT_EQ(file->fileName(), "Deck.v2.PDF");
  EXPECT_EQ(file->getFileName(), "Deck.v2");
  EXPECT_EQ(file->fileSizeString(), "1.50 KB");
  EXPECT_EQ(file->getPath(), pdf);
  EXPECT_FALSE(file->fileDateString().empty());
  EXPECT_TRUE(file->icon());
  auto folder = item(docs("talks"));
  EXPECT_EQ(folder->type(), ZOFileItem::typeFolder);
  EXPECT_EQ(folder->subitemCount(), 0);
  // The parent entry of a folder leads to the folder above it.
  auto parent = item(docs("talks") + "/../");
  EXPECT_EQ(parent->fileName(), "..");
  EXPECT_EQ(parent->getPath(), docs());

  // Equal by file number: a renamed file is its old item, a copy is not.
  fs::rename(pdf, docs("talks/renamed.pdf"));
  auto renamed = item(docs("talks/renamed.pdf"));
  EXPECT_TRUE(renamed->isEqual(*file));
  fs::copy_file(docs("talks/renamed.pdf"), docs("talks/copy.pdf"));
  EXPECT_FALSE(item(docs("talks/copy.pdf"))->isEqual(*file));

  // close tells whoever listens, with the item.
  int closed = 0;
  plat::Observation o = plat::NotificationCenter::defaultCenter().addObserver(
      ZOFileItem::closeNotification, nullptr,
      [&](const plat::Notification &n) { closed += n.object.get() == renamed.get() ? 1 : 100; });
  renamed->close();
  EXPECT_EQ(closed, 1);

  // Nothing there, a link loop and a dangling link make no item.
  fs::create_symlink(docs("loop-b"), docs("loop-a"));
  fs::create_symlink(docs("loop-a"), docs("loop-b"));
  fs::create_symlink(docs("gone.pdf"), docs("dangling.pdf"));
  for (const char *name : {"missing.pdf", "loop-a", "dangling.pdf"}) EXPECT_FALSE(ZOFileItem::fileItem(docs(name)));
}

TEST(FileItem, ThumbnailIsOneFilePerDocumentIdentifier) {
  Home home;
  const std::string a = touch(docs("a.pdf")), b = touch(docs("PlayList/b.pdf"));
  const std::string folder = plat::Paths::caches() + "/books_thumnailes";
  ASSERT_FALSE(fs::exists(folder));
  const std::string thumb = ZOFileItem::thumailPath(a);
  EXPECT_TRUE(fs::is_directory(folder));
  // The identifier of an existing file is its file number.
  EXPECT_EQ(thumb, folder + "/" + std::to_string(item(a)->attributes().fileNumber) + ".jpg");
  EXPECT_EQ(thumb, folder + "/" + lm::docID(a) + ".jpg");
  // Whatever folder the browser shows: the same file by another path, same name.
  EXPECT_EQ(ZOFileItem::thumailPath(docs("PlayList/../a.pdf")), thumb);
  EXPECT_NE(ZOFileItem::thumailPath(b), thumb);
  EXPECT_FALSE(ZOFileItem::isThumanil(a));
  touch(thumb);
  EXPECT_TRUE(ZOFileItem::isThumanil(a));
  EXPECT_FALSE(ZOFileItem::isThumanil(b));
}

TEST(RecentFiles, AddKeepsOneEntryPerFileAtTheHead) {
  Home home;
  const std::string a = touch(docs("a.pdf")), b = touch(docs("sub/b.pdf"));
  ZOFileItem::addRecentlyFiles(*item(a));
  ZOFileItem::addRecentlyFiles(*item(b));
  ZOFileItem::addRecentlyFiles(*item(a));
  EXPECT_EQ(paths(ZOFileItem::readRecentlyFiles()), (std::vector<std::string>{a, b}));
  // Stored relative to Documents.
  EXPECT_EQ(ZOFileItem::recentEntries(), (std::vector<std::string>{"/a.pdf", "/sub/b.pdf"}));

  // Renamed on disk, then added again: the new name replaces the old entry.
  const std::string moved = docs("sub/b-final.pdf");
  fs::rename(b, moved);
  ZOFileItem::addRecentlyFiles(*item(moved));
  EXPECT_EQ(paths(ZOFileItem::readRecentlyFiles()), (std::vector<std::string>{moved, a}));

  // The list survives a relaunch.
  ZOFileItem::forgetRecentlyFiles();
  EXPECT_EQ(paths(ZOFileItem::readRecentlyFiles()), (std::vector<std::string>{moved, a}));
}

TEST(RecentFiles, DeletedFileLeavesTheListButStaysInTheFileUntilTheNextAdd) {
  Home home;
  const std::string a = touch(docs("a.pdf")), b = touch(docs("b.pdf")), c = touch(docs("c.pdf"));
  ZOFileItem::addRecentlyFiles(*item(a));
  ZOFileItem::addRecentlyFiles(*item(b));
  fs::remove(a);
  EXPECT_EQ(paths(ZOFileItem::readRecentlyFiles()), (std::vector<std::string>{b}));
  // The file still holds it: a fresh process reads both entries.
  ZOFileItem::forgetRecentlyFiles();
  EXPECT_EQ(ZOFileItem::recentEntries(), (std::vector<std::string>{"/b.pdf", "/a.pdf"}));
  ZOFileItem::addRecentlyFiles(*item(c));
  ZOFileItem::forgetRecentlyFiles();
  EXPECT_EQ(ZOFileItem::recentEntries(), (std::vector<std::string>{"/c.pdf", "/b.pdf"}));
}

// Paths were stored with every occurrence of the Documents path removed: a
// file outside Documents came back under it and was dropped, and a path
// that held the Documents path twice lost both.
TEST(RecentFiles, FilesOutsideDocumentsAndOddNamesReadBack) {
  Home home;
  zztest::TempDir elsewhere;
  const std::string outside = touch(elsewhere.path("outside talk.pdf"));
  const std::string twice = touch(docs() + docs() + "/deep.pdf");
  const std::string notUtf8 = touch(docs("caf\xE9-\xFF.pdf"));
  const std::string lookalike = touch(plat::Paths::documents() + "2/near.pdf");
  for (const std::string &p : {outside, twice, notUtf8, lookalike}) ZOFileItem::addRecentlyFiles(*item(p));
  const std::vector<std::string> expected{lookalike, notUtf8, twice, outside};
  EXPECT_EQ(paths(ZOFileItem::readRecentlyFiles()), expected);
  ZOFileItem::forgetRecentlyFiles();
  EXPECT_EQ(paths(ZOFileItem::readRecentlyFiles()), expected);
  const std::vector<std::string> stored = ZOFileItem::recentEntries();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0].rfind("file:///", 0), 0u) << stored[0];
  EXPECT_EQ(stored[1].rfind("file:///", 0), 0u) << stored[1];
  EXPECT_EQ(stored[2], docs().substr(0) + "/deep.pdf");
  EXPECT_EQ(stored[3].rfind("file:///", 0), 0u) << stored[3];
}

namespace {

// An archive in the list's own format with any entries.
struct ListOf : plat::Coding {
  std::string cls = "NSMutableArray";
  plat::Value objects;
  std::string className() const override { return cls; }
  void encode(plat::Coder &coder) const override { coder.encodeValue("NS.objects", objects); }
};

std::string archived(const std::string &cls, plat::Value objects) {
  ListOf l;
  l.cls = cls;
  l.objects = std::move(objects);
  return plat::KeyedArchive::archive(l).value_or("");
}

} // namespace

TEST(RecentFiles, BadListFilesReadAsEmptyWithAMessage) {
  Home home;
  const std::string a = touch(docs("a.pdf"));
  const std::string list = ZOFileItem::recentListPath();
  // Registers the list's class, as any first use does.
  ZOFileItem::readRecentlyFiles();
  const struct {
    const char *name;
    std::string bytes;
    const char *message; // nullptr: no message expected
    std::vector<std::string> read;
  } cases[] = {
      {"damaged", "bplist00\x01\x02garbage", "is not a list of files", {}},
      {"empty", "", "is not a list of files", {}},
      {"another class",
       archived("NSMutableDictionary", plat::Value::array({plat::Value::string("/a.pdf")})),
       "is not a list of files",
       {}},
      {"not an array", archived("NSMutableArray", plat::Value::string("/a.pdf")), nullptr, {}},
      {"wrong entry types",
       archived("NSMutableArray",
                plat::Value::array({plat::Value::int32(7), plat::Value::string("/a.pdf"), plat::Value::array({}),
                                    plat::Value::string("relative.pdf"), plat::Value::string("file://%ZZ"),
                                    plat::Value::string(std::string("/a\0b", 4))})),
       nullptr,
       {a}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    touch(list, k.bytes);
    ZOFileItem::forgetRecentlyFiles();
    plat::LogCapture capture;
    EXPECT_EQ(paths(ZOFileItem::readRecentlyFiles()), k.read);
    if (k.message) EXPECT_TRUE(capture.contains(k.message));
  }

  // 100 MB (sparse) is refused before it is read; a folder in its place too.
  {
    fs::remove(list);
    std::ofstream(list).close();
    fs::resize_file(list, 100u << 20);
    ZOFileItem::forgetRecentlyFiles();
    plat::LogCapture capture;
    EXPECT_TRUE(ZOFileItem::readRecentlyFiles().empty());
    EXPECT_TRUE(capture.contains("more than a list can"));
    // Adding starts a new list over it.
    ZOFileItem::addRecentlyFiles(*item(a));
    ZOFileItem::forgetRecentlyFiles();
    EXPECT_EQ(paths(ZOFileItem::readRecentlyFiles()), (std::vector<std::string>{a}));
  }
  {
    fs::remove(list);
    fs::create_directories(list);
    ZOFileItem::forgetRecentlyFiles();
    plat::LogCapture capture;
    EXPECT_TRUE(ZOFileItem::readRecentlyFiles().empty());
    EXPECT_TRUE(capture.contains("is not a readable file"));
  }
}

TEST(RecentFiles, TenThousandEntriesAndTheCap) {
  Home home;
  const std::string a = touch(docs("a.pdf"));
  plat::Value::Array many;
  for (std::size_t i = 0; i < ZOFileItem::maxListEntries; ++i) many.push_back(plat::Value::string("/a.pdf"));
  touch(ZOFileItem::recentListPath(), archived("NSMutableArray", plat::Value::array(std::move(many))));
  // Every entry names the same existing file; adding another keeps the list to the cap.
  EXPECT_EQ(ZOFileItem::readRecentlyFiles().size(), ZOFileItem::maxListEntries);
  ZOFileItem::addRecentlyFiles(*item(touch(docs("b.pdf"))));
  ZOFileItem::forgetRecentlyFiles();
  const std::vector<std::string> stored = ZOFileItem::recentEntries();
  ASSERT_EQ(stored.size(), ZOFileItem::maxListEntries);
  EXPECT_EQ(stored.front(), "/b.pdf");
  EXPECT_EQ(stored.back(), "/a.pdf");
  EXPECT_EQ(paths(ZOFileItem::readRecentlyFiles()).back(), a);
}

TEST(DocumentBrowser, StartsInPlayListWithTheParentRowSelectedAfterADelay) {
  App app;
  touch(docs("PlayList/one.pdf"));
  auto c = ZOFilesWindowController::create(nullptr);
  c->loadWindow();
  EXPECT_EQ(c->currentDir(), docs("PlayList"));
  ASSERT_EQ(c->items().size(), 2u);
  EXPECT_EQ(c->items()[0]->fileName(), "..");
  app.s().wait(0.09);
  EXPECT_EQ(c->filesOutline()->selectedRow(), -1);
  app.s().wait(0.02);
  EXPECT_EQ(c->filesOutline()->selectedRow(), 0);
  EXPECT_EQ(lastDir(), docs("PlayList"));
  // The window fills the main screen.
  EXPECT_EQ(c->window()->contentSize().width, 1280);
  EXPECT_EQ(c->window()->contentSize().height, 800);
}

TEST(DocumentBrowser, ListsFoldersAndDocumentsOnlyAndMovesByKeys) {
  App app;
  for (const char *f : {"x.PDF", "y.zip", "z.zezevo", "notes.txt", "noext", ".hidden.pdf"}) touch(docs(f));
  fs::create_directories(docs("b-folder"));
  fs::create_directories(docs("empty"));
  fs::create_directories(docs("folder.txt"));
  Browser b(app);
  EXPECT_EQ(b.c->currentDir(), docs());
  // Documents has no parent row; the file system's order (sorted by name).
  EXPECT_EQ(b.rows(), (std::vector<std::string>{"f .hidden.pdf", "d b-folder", "d empty", "d folder.txt", "f x.PDF",
                                                "f y.zip", "f z.zezevo"}));
  EXPECT_EQ(b.selected(), 0);
  const struct {
    std::string key;
    int row;
  } moves[] = {{down, 1}, {right, 2}, {right, 3}, {up, 2},  {left, 1},
               {left, 0}, {left, 0},  {"x", 4},   {"Z", 6}, {down, 6}};
  for (const auto &m : moves) {
    b.press(m.key);
    EXPECT_EQ(b.selected(), m.row);
  }
  // An empty folder shows only its parent row, selected after the delay.
  b.press(utf8(plat::upArrowKey) + "x"); // two characters: no effect
  EXPECT_EQ(b.selected(), 6);
  b.c->filesOutline()->selectRow(2);
  b.press("\r");
  EXPECT_EQ(b.c->currentDir(), docs("empty"));
  EXPECT_EQ(b.rows(), (std::vector<std::string>{"d .."}));
  EXPECT_EQ(lastDir(), docs("empty"));
  app.s().wait(ZOFilesWindowController::selectDelay);
  EXPECT_EQ(b.selected(), 0);
  // ".." goes back up and is stored; Documents shows no way above it.
  b.press("\r");
  EXPECT_EQ(b.c->currentDir(), docs());
  EXPECT_EQ(lastDir(), docs());
  EXPECT_EQ(b.c->items()[0]->fileName(), ".hidden.pdf");
  // Return on a file hands it to the opener.
  app.s().wait(ZOFilesWindowController::selectDelay);
  b.c->filesOutline()->selectRow(4);
  b.press("\r");
  EXPECT_EQ(b.opened, (std::vector<std::string>{docs("x.PDF")}));
}

TEST(DocumentBrowser, StartsWhereItLeftOffUnlessThatFolderIsGoneOrOutside) {
  App app;
  fs::create_directories(docs("PlayList"));
  fs::create_directories(docs("a/b"));
  zztest::TempDir outside;
  const struct {
    const char *name;
    std::string stored;
    std::string starts;
  } cases[] = {
      {"stored folder", docs("a/b"), docs("a/b")},
      {"trailing slash", docs("a/b") + "/", docs("a/b")},
      {"Documents itself", docs(), docs()},
      {"gone", docs("a/gone"), docs("PlayList")},
      {"outside", outside.path(), docs("PlayList")},
      {"above by dots", docs("a/../.."), docs("PlayList")},
      {"a file", touch(docs("a/f.pdf")), docs("PlayList")},
      {"not a path", "PlayList", docs("PlayList")},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    plat::UserDefaults::standard().set(ZOFilesWindowController::lastDirKey, plat::Value::string(k.stored));
    auto c = ZOFilesWindowController::create(nullptr);
    c->loadWindow();
    EXPECT_EQ(c->currentDir(), k.starts);
    EXPECT_EQ(lastDir(), k.starts);
  }
}

TEST(DocumentBrowser, HostileFoldersListWhatTheyCan) {
  App app;
  const std::string big = docs("big");
  fs::create_directories(big);
  for (int i = 0; i < 10000; ++i) touch(big + "/f" + std::to_string(i) + (i % 2 ? ".pdf" : ".txt"));
  touch(docs("odd/caf\xE9\xFF.pdf"));
  fs::create_symlink(docs("odd/loop2"), docs("odd/loop1"));
  fs::create_symlink(docs("odd/loop1"), docs("odd/loop2"));
  fs::create_directories(docs("odd/locked"));
  touch(docs("odd/locked/in.pdf"));
  chmod(docs("odd/locked").c_str(), 0);
  Browser b(app);
  b.c->filesOutline()->selectRow(0);
  b.press("\r");
  EXPECT_EQ(b.c->items().size(), 5001u);
  b.c->filesOutline()->selectRow(0);
  b.press("\r"); // ".." back to Documents
  b.c->filesOutline()->selectRow(1);
  b.press("\r");
  EXPECT_EQ(b.c->currentDir(), docs("odd"));
  EXPECT_EQ(b.rows(), (std::vector<std::string>{"d ..", "f caf\xE9\xFF.pdf", "d locked"}));
  // Names that are not UTF-8 draw (with replacement characters).
  auto ctx = plat::BitmapContext::create({400, 200}, true, 1);
  b.c->filesOutline()->drawRect(*ctx, {0, 0, 400, 200});
  // A folder that cannot be listed shows its parent row and a message.
  b.c->filesOutline()->selectRow(2);
  plat::LogCapture capture;
  b.press("\r");
  const bool listable = access(docs("odd/locked").c_str(), R_OK) == 0; // root reads anyway
  EXPECT_EQ(b.rows().size(), listable ? 2u : 1u);
  if (!listable) EXPECT_TRUE(capture.contains("cannot list"));
  chmod(docs("odd/locked").c_str(), 0700);
}

TEST(DocumentBrowser, EscapeEndsTheModalRunWithOne) {
  App app;
  fs::create_directories(docs());
  auto c = ZOFilesWindowController::create(nullptr);
  plat::MainLoop::main().postAfter(0.2, [&] {
    auto w = plat::Application::shared().modalWindow();
    ASSERT_TRUE(w);
    key(*w, "\x1b");
  });
  EXPECT_EQ(c->runModal(), ZOFilesWindowController::closedCode);
  EXPECT_FALSE(c->window()->isVisible());
}

TEST(DocumentBrowser, ReturnOnAPdfOpensItInTheCallingWindow) {
  App app;
  const std::string first = touch(docs("first.pdf"), zztest::PdfBuilder::documentWith(1, "", {}));
  const std::string second = touch(docs("PlayList/second.pdf"), zztest::PdfBuilder::documentWith(2, "", {}));
  app.s().open({first});
  app.s().wait(1);
  std::shared_ptr<WindowController> caller = app.only();
  ASSERT_TRUE(caller);
  plat::MainLoop::main().postAfter(0.2, [] {
    auto w = plat::Application::shared().modalWindow();
    ASSERT_TRUE(w);
    key(*w, down);
    key(*w, "\r");
  });
  EXPECT_EQ(runDocumentBrowser(caller), ZOFilesWindowController::closedCode);
  app.s().wait(1);
  // Still one window: the caller's, now showing the chosen file.
  ASSERT_EQ(app.s().windows().size(), 1u);
  EXPECT_EQ(app.s().windows()[0], caller);
  ASSERT_TRUE(caller->pdfDoc());
  EXPECT_EQ(caller->pdfDoc()->path(), second);
}

// A chosen file that does not open (damaged) says so, and the calling
// window goes back to the document it showed: it is not lost.
TEST(DocumentBrowser, ADamagedFileLeavesTheCallingWindowWithItsDocument) {
  App app;
  const std::string first = touch(docs("first.pdf"), zztest::PdfBuilder::documentWith(1, "", {}));
  const std::string damaged = touch(docs("PlayList/damaged.pdf"), "%PDF-1.4\nnothing more\n");
  app.s().open({first});
  app.s().wait(1);
  std::shared_ptr<WindowController> caller = app.only();
  ASSERT_TRUE(caller);
  plat::MainLoop::main().postAfter(0.2, [] {
    auto w = plat::Application::shared().modalWindow();
    ASSERT_TRUE(w);
    key(*w, down);
    key(*w, "\r");
  });
  EXPECT_EQ(runDocumentBrowser(caller), ZOFilesWindowController::closedCode);
  app.s().wait(2);
  const auto &alerts = app.s().peer().alertsShown();
  ASSERT_EQ(alerts.size(), 1u) << app.s().dump();
  EXPECT_EQ(alerts[0].message, "'damaged.pdf'" + plat::localized(DIDAZView::damagedText));
  ASSERT_EQ(app.s().windows().size(), 1u) << app.s().dump();
  EXPECT_EQ(app.s().windows()[0], caller);
  ASSERT_TRUE(caller->pdfDoc());
  EXPECT_EQ(caller->pdfDoc()->path(), first);
  EXPECT_EQ(caller->window()->title(), caller->pdfDoc()->title());
  EXPECT_EQ(caller->pdfDoc()->pageCount(), 1);
}
