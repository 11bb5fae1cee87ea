// The bookmarks panel in a document window, on the twelve-page panel
// document (bookmarks on pages 2 and 9): the add sheet editing the current
// page's bookmark or adding on the page it names, bad page numbers, one
// selected row navigating and several not, the colour well's changes
// coalesced on the virtual clock and stored, the settings restored on
// reopening, removal behind its alert; hostile memos and settings files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppTestUtil.h"
#include "Lib/Model/Bookmark/LMBookmark.h"
#include "Lib/lumPDFPlayer.h"
#include "PanelFixture.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "app/panels/DIDAZBookmarksAddItemBox.h"
#include "app/panels/DIDAZColorWell.h"
#include "app/panels/ZOBookmarksView.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/DIDAZView.h"
#include "app/window/ConfigDictionary.h"
#include "app/window/SideColumn.h"
#include "platform/app/Alert.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/Performer.h"
#include "platform/view/Button.h"
#include "platform/view/TextField.h"

using apptest::App;

namespace {

// Keeps one session, one temporary folder and one file, so that close and open can be called in
// turn to see what the last window left in the document or its settings. A failed write or open
// leaves c, panel and player null, which is why the tests assert them before anything else. The
// panel pointer is raw and is only good while its window is open.
struct BookmarksRig {
  App app;
  zztest::TempDir dir;
  // Built from dir, so it has to stay declared after it: members are initialised in the order of
  // their declaration.
  std::string path = dir.path() + "/panels.pdf";
  std::shared_ptr<WindowController> c;
  ZOBookmarksView *panel = nullptr;
  std::shared_ptr<lumPDFPlayer> player;

  BookmarksRig() {
    // Writing the document opens and closes a window in this same session. open counts windows
    // afresh, so that earlier window does not disturb it.
    if (apptest::writePanelDocument(path, &app.s())) open();
  }
  void open() {
    // The last window is taken as the new one only if the count grew by exactly one. Otherwise c
    // becomes null, and panel and player with it, instead of pointing at some older window.
    const std::size_t before = app.s().windows().size();
    app.s().open({path});
    app.s().wait(1);
    auto w = app.s().windows();
    c = w.size() == before + 1 ? w.back() : nullptr;
    panel = c ? c->bookmarksPanel() : nullptr;
    player = c && c->pdfDoc() ? c->pdfDoc()->player() : nullptr;
  }
  void close() {
    // The pointers into the window go first, then the window closes and the rig gives up its share
    // of the controller. The wait lets the session run what closing has set going before a test
    // reopens the file or writes beside it.
    panel = nullptr;
    player = nullptr;
    if (c) c->performCloseWindow();
    c = nullptr;
    app.s().wait(0.5);
  }
  // The add sheet answered with these fields (OK) or cancelled.
  void add(const std::string &page, const std::string &memo, bool ok = true) {
    // The answer is stored now and called once the alert is up, so it holds its own copies of the
    // panel pointer, page and memo rather than references to the arguments of add. It has to be
    // set before addItem, which brings the alert up.
    ZOBookmarksView *p = panel;
    app.s().peer().answerAlertWith([p, page, memo, ok](const plat::Alert &alert) {
      // The two fields belong to the box inside the alert, so they can be filled in only from
      // within the answer. Checking the accessory view first shows that this alert is the add
      // sheet and no other.
      EXPECT_TRUE(alert.accessoryView() && p->bookmarksAddBox() &&
                  alert.accessoryView() == p->bookmarksAddBox()->contentView());
      p->bookmarksAddBox()->pageNo()->setText(page);
      p->bookmarksAddBox()->memo()->setText(memo);
      return ok ? plat::Alert::AlertFirstButtonReturn : plat::Alert::AlertSecondButtonReturn;
    });
    panel->addItem();
    app.s().wait(0.05);
  }
  bool markShown() const { return !c->getPDFView()->bookmarkHidden(); }
};

} // namespace

TEST(PanelBookmarks, ListsTheDocumentsBookmarksInPageOrder) {
  BookmarksRig r;
  ASSERT_TRUE(r.panel && r.player);
  EXPECT_EQ(r.panel->dump(), "bookmarks 2 \"Start here\" color 255,0,0\n"
                             "bookmarks 9 \"Check the figures\" color 0,0,255\n");
  ASSERT_EQ(r.panel->numberOfRows(), 2);
  EXPECT_EQ(r.panel->textOfCell(1, 0), "9");
  // The memo in its bookmark's colour, the page plain.
  plat::AttributedString memo = r.panel->attributedTextOfCell(1, 1);
  EXPECT_EQ(memo.string(), "Check the figures");
  ASSERT_FALSE(memo.runs().empty());
  EXPECT_EQ(memo.runs()[0].attributes.foregroundColor, plat::Color::rgb(0, 0, 1));
  // One line of text is 17 high. The test of long memos below builds on this by expecting a
  // multiple of 17.
  EXPECT_EQ(r.panel->heightOfRow(0), 17);
  // The page column is never edited, the memo is.
  EXPECT_FALSE(r.panel->tableShouldEditCell(*r.panel, "Page", 0));
  EXPECT_TRUE(r.panel->tableShouldEditCell(*r.panel, "Contents", 0));
}

TEST(PanelBookmarks, TheSheetEditsTheCurrentPagesBookmarkOrAddsOnItsPage) {
  BookmarksRig r;
  ASSERT_TRUE(r.panel && r.player);
  r.player->gotoPage(2, [](int) {});
  r.app.s().wait(0.2);
  ASSERT_EQ(r.player->currentPageNo(), 2);
  // No row is selected, so this recolours nothing, but the sheet takes its colour from the well.
  // Both the edited bookmark on page 2 and the new one on page 5 therefore come out as 0,255,0
  // below, while page 9 keeps its blue.
  r.panel->colorPick()->setColor(plat::Color::rgb(0, 1, 0));

  // The sheet comes up with the current page's bookmark; OK edits it.
  r.app.s().peer().answerAlertWith([&](const plat::Alert &) {
    EXPECT_EQ(r.panel->bookmarksAddBox()->pageNo()->text(), "2");
    EXPECT_EQ(r.panel->bookmarksAddBox()->memo()->text(), "Start here");
    r.panel->bookmarksAddBox()->memo()->setText("Begin");
    return plat::Alert::AlertFirstButtonReturn;
  });
  // The shortcut opens the same sheet that addItem does. The answer above captures r by reference,
  // which holds because the alert is answered during the wait that follows, inside this test.
  r.app.s().key("ctrl+d");
  r.app.s().wait(0.1);
  EXPECT_EQ(r.panel->bookmarksAddBox(), nullptr);
  EXPECT_EQ(r.panel->dump(), "bookmarks 2 \"Begin\" color 0,255,0\n"
                             "bookmarks 9 \"Check the figures\" color 0,0,255\n");
  EXPECT_TRUE(r.markShown());

  // Another page in the field adds there, not on the current page.
  r.add("5", "Figure 3");
  EXPECT_EQ(r.panel->dump(), "bookmarks 2 \"Begin\" color 0,255,0\n"
                             "bookmarks 5 \"Figure 3\" color 0,255,0\n"
                             "bookmarks 9 \"Check the figures\" color 0,0,255\n");
  // The page typed into the sheet says only where the bookmark goes. The reader stays on page 2.
  EXPECT_EQ(r.player->currentPageNo(), 2);

  // Saved into the document: the next window reads them back.
  r.close();
  r.open();
  ASSERT_TRUE(r.panel);
  EXPECT_NE(r.panel->dump().find("bookmarks 5 \"Figure 3\" color 0,255,0\n"), std::string::npos);
}

TEST(PanelBookmarks, APageOutsideTheDocumentOrNoNumberAddsNothing) {
  BookmarksRig r;
  ASSERT_TRUE(r.panel);
  const std::string before = r.panel->dump();
  // 0 and 13 lie just outside the twelve pages. "4x" and "1e1" start with a digit, so a parser
  // that stops at the first odd character would accept them as 4 and 1, and 99999999999 does not
  // fit in 32 bits. For each one the list must stay as it was and the box must be gone afterwards.
  for (const char *page : {"0", "13", "-1", "abc", "", "4x", "1e1", "99999999999", " "}) {
    r.add(page, "nowhere");
    EXPECT_EQ(r.panel->dump(), before) << "page \"" << page << "\"";
    EXPECT_EQ(r.panel->bookmarksAddBox(), nullptr);
  }
  // Page 12 is valid, so only the cancel can explain the unchanged list. The same page and memo
  // are added with OK just below.
  r.add("12", "last", false);
  EXPECT_EQ(r.panel->dump(), before) << "cancelled";
  // Spaces around a number are fine.
  r.add(" 12 ", "last");
  EXPECT_NE(r.panel->dump().find("bookmarks 12 \"last\""), std::string::npos);
}

TEST(PanelBookmarks, OneSelectedRowNavigatesSeveralDoNot) {
  BookmarksRig r;
  ASSERT_TRUE(r.panel && r.player);
  ASSERT_EQ(r.player->currentPageNo(), 1);
  // Row 1 is the bookmark on page 9, and the reader starts on page 1, so the move can be seen.
  EXPECT_TRUE(r.panel->peerProposedSelection({1}));
  r.app.s().wait(0.2);
  EXPECT_EQ(r.player->currentPageNo(), 9);
  // Row 0 belongs to page 2, so going to the first selected row would leave page 9. Both rows must
  // still end up selected.
  EXPECT_TRUE(r.panel->peerProposedSelection({0, 1}));
  r.app.s().wait(0.2);
  EXPECT_EQ(r.player->currentPageNo(), 9);
  EXPECT_EQ(r.panel->selectedRowIndexes(), (std::vector<int>{0, 1}));
}

TEST(PanelBookmarks, QuickColourChangesRecolourTheSelectionOnceAndAreStored) {
  BookmarksRig r;
  ASSERT_TRUE(r.panel);
  // No row selected: neither applied nor stored.
  r.panel->colorPick()->setColor(plat::Color::rgb(0.5, 0.5, 0.5));
  // Longer than the delay of about 0.3 s measured below, so a recolouring that was going to happen
  // would have happened by now.
  r.app.s().wait(0.5);
  EXPECT_EQ(r.panel->recolours(), 0);
  EXPECT_FALSE(std::filesystem::exists(r.panel->bookmarksConfigPath()));

  r.panel->selectRowIndexes({0, 1});
  // Three changes 0.1 s apart, each of which starts the delay again. After the loop the last
  // change is 0.1 s old, and 0.28 s old after the next wait. The first is then 0.48 s old, so a
  // delay counted from the first change would have run out already.
  for (const plat::Color &c : {plat::Color::rgb(1, 1, 0), plat::Color::rgb(0, 1, 1), plat::Color::rgb(1, 0, 1)}) {
    r.panel->colorPick()->setColor(c);
    r.app.s().wait(0.1);
  }
  r.app.s().wait(0.18);
  EXPECT_EQ(r.panel->recolours(), 0) << "0.28 s after the last change";
  // Now 0.32 s after the last change. Together with the check before, this places the delay
  // between 0.28 and 0.32 s.
  r.app.s().wait(0.04);
  EXPECT_EQ(r.panel->recolours(), 1);
  // Only the last of the three colours reaches the bookmarks, and it reaches both selected rows in
  // a single recolouring.
  EXPECT_EQ(r.panel->dump(), "bookmarks 2 \"Start here\" color 255,0,255\n"
                             "bookmarks 9 \"Check the figures\" color 255,0,255\n");
  // Nothing more may be waiting from the two earlier changes.
  r.app.s().wait(1);
  EXPECT_EQ(r.panel->recolours(), 1);
  std::optional<ConfigDictionary> stored = ConfigDictionary::read(r.panel->bookmarksConfigPath());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->colors.at("color"), plat::Color::rgb(1, 0, 1));
}

TEST(PanelBookmarks, AColourChangeWaitingWhenTheWindowClosesIsDropped) {
  BookmarksRig r;
  ASSERT_TRUE(r.panel);
  r.panel->selectRowIndexes({0, 1});
  r.panel->colorPick()->setColor(plat::Color::rgb(0, 1, 1));
  r.app.s().wait(0.1);
  // The performer is shared by the whole process, so the test compares counts before and after
  // closing instead of expecting none. At 0.1 s the recolouring is still waiting.
  const std::size_t pending = plat::Performer::shared().pendingCount();
  r.close();
  EXPECT_LT(plat::Performer::shared().pendingCount(), pending);
  r.open();
  ASSERT_TRUE(r.panel);
  // close waits 0.5 s, longer than the delay. The old colours show that the waiting change was
  // cancelled and not carried out during that time, and the missing settings below show that it
  // was not stored either.
  EXPECT_EQ(r.panel->dump(), "bookmarks 2 \"Start here\" color 255,0,0\n"
                             "bookmarks 9 \"Check the figures\" color 0,0,255\n");
  EXPECT_FALSE(r.panel->bookmarksConfig());
}

TEST(PanelBookmarks, ReopeningRestoresTheColourAndTheSwitch) {
  BookmarksRig r;
  ASSERT_TRUE(r.panel);
  r.panel->selectRowIndexes({1});
  r.panel->colorPick()->setColor(plat::Color::rgb(0, 0.5, 0));
  // Past the delay, so the colour has been applied and stored before the switch is touched.
  r.app.s().wait(0.4);
  r.panel->showToggle()->setState(0);
  // Setting the state from code is followed by sending the action by hand, as a click would do. It
  // is the action that hides the mark.
  r.panel->showToggle()->sendAction();
  EXPECT_FALSE(r.markShown());
  // Read now because closing sets panel to null. The reopened window must arrive at the same path
  // for the same document, or it would not find its settings.
  const std::string config = r.panel->bookmarksConfigPath();
  r.close();

  r.open();
  ASSERT_TRUE(r.panel);
  EXPECT_EQ(r.panel->bookmarksConfigPath(), config);
  EXPECT_EQ(r.panel->colorPick()->color(), plat::Color::rgb(0, 0.5, 0));
  EXPECT_EQ(r.panel->showToggle()->state(), 0);
  EXPECT_FALSE(r.markShown());
  // Restoring is no change of the user's: nothing was recoloured.
  r.app.s().wait(0.5);
  // The count belongs to the new panel. Setting the well while restoring must not start the
  // delayed recolouring, and 0.5 s is enough for it to have shown up.
  EXPECT_EQ(r.panel->recolours(), 0);
}

TEST(PanelBookmarks, RemovalAsksAndNoKeepsAll) {
  BookmarksRig r;
  ASSERT_TRUE(r.panel && r.player);
  // Nothing selected: no alert.
  r.panel->removeItem();
  r.app.s().wait(0.05);
  EXPECT_TRUE(r.app.s().peer().alertsShown().empty());

  r.panel->selectRowIndexes({0, 1});
  // The answer is laid ready before the alert comes up. removeItem needs it there when it asks.
  r.app.s().answer("NO");
  r.panel->removeItem();
  r.app.s().wait(0.05);
  ASSERT_EQ(r.app.s().peer().alertsShown().size(), 1u);
  const auto &alert = r.app.s().peer().alertsShown()[0];
  // In the session's language (English where it has no translation), the count filled in.
  const plat::Bundle &texts = plat::Bundle::main();
  EXPECT_EQ(alert.message, texts.localizedString(ZOBookmarksView::removeQuestionText));
  std::string informative = texts.localizedString(ZOBookmarksView::removeCountText);
  // The count is filled in by replacing the last three characters, so a translation that does not
  // end in the placeholder has to stop the test here. With two rows selected the text must end in
  // "2".
  ASSERT_EQ(informative.substr(informative.size() - 3), "%lu");
  EXPECT_EQ(alert.informative, informative.replace(informative.size() - 3, 3, "2"));
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"OK", "NO"}));
  EXPECT_TRUE(alert.hasIcon);
  EXPECT_EQ(r.panel->numberOfRows(), 2);

  // OK removes the selected one; the mark goes off even where one is left.
  r.player->gotoPage(9, [](int) {});
  r.app.s().wait(0.2);
  r.panel->selectRowIndexes({0});
  r.app.s().answer("OK");
  r.panel->removeItem();
  r.app.s().wait(0.05);
  EXPECT_EQ(r.panel->dump(), "bookmarks 9 \"Check the figures\" color 0,0,255\n");
  // The bookmark is gone from the document's model as well as from the list.
  EXPECT_EQ(r.player->getBookmark(2), nullptr);
  EXPECT_FALSE(r.markShown());
}

TEST(PanelBookmarks, HostileMemosAreBoundedWithAMessage) {
  const std::size_t max = ZOBookmarksView::maxMemoBytes;
  const std::string korean = "책갈피";
  // kept is what boundedMemo must return, message whether it must log. The strings with NULs give
  // their length, as they would otherwise end at the first one. In the bad UTF-8 case 0xff can
  // never occur and 0xc3 lacks its second byte, so only "a" remains. In the case cut at a
  // character one byte is left, the first Korean syllable needs three, and the whole syllable
  // goes.
  struct Case {
    const char *name;
    std::string memo;
    std::string kept;
    bool message;
  } cases[] = {
      {"plain", "memo", "memo", false},
      {"NULs", std::string("a\0b\0", 4), "ab", true},
      {"bad UTF-8", "a\xff\xc3", "a", true},
      {"1 MB", std::string(1u << 20, 'm'), std::string(max, 'm'), true},
      // Cut before a character that would not fit whole.
      {"cut at a character", std::string(max - 1, 'x') + korean, std::string(max - 1, 'x'), true},
      {"exactly the limit", std::string(max, 'y'), std::string(max, 'y'), false},
  };
  for (const Case &c : cases) {
    // A new capture for each case, so that a message from an earlier memo cannot count for this
    // one.
    plat::LogCapture capture;
    EXPECT_EQ(ZOBookmarksView::boundedMemo(c.memo), c.kept) << c.name;
    EXPECT_EQ(capture.contains("bookmarks: a memo"), c.message) << c.name;
  }

  // Through the sheet and an edit in place, into the document and back.
  BookmarksRig r;
  ASSERT_TRUE(r.panel && r.player);
  plat::LogCapture capture;
  r.add("4", std::string(1u << 20, 'z'));
  ASSERT_NE(r.player->getBookmark(4), nullptr);
  // Every character here is one byte, so the cut falls exactly on the limit.
  EXPECT_EQ(r.player->getBookmark(4)->memo()->size(), max);
  // Wrapped over many lines, but measured from what is kept.
  EXPECT_GT(r.panel->heightOfRow(1), 17);
  EXPECT_EQ(std::fmod(r.panel->heightOfRow(1), 17), 0);
  // An edit in place reaches the document; the widget itself refuses NULs.
  EXPECT_TRUE(r.panel->peerEdited(0, 1, "Begun"));
  EXPECT_EQ(r.player->getBookmark(2)->memo(), std::optional<std::string>("Begun"));
  EXPECT_FALSE(r.panel->peerEdited(0, 1, std::string("x\0y", 3)));
  // A memo with NULs from the document shows without them.
  auto odd = std::make_shared<LMBookmark>();
  // Set directly on the player, past the sheet and the table, the way a bookmark read from a file
  // would arrive.
  odd->setPageNo(6);
  odd->setMemo(std::string("a\0b", 3));
  r.player->setBookmark(odd, 6);
  // The 1 MB memo above has already logged the same message, which would otherwise satisfy the
  // last check.
  capture.clear();
  // The panel was not told of the new bookmark, so it has to read the document again before its
  // rows are rebuilt.
  r.panel->loadItems();
  r.panel->reload();
  EXPECT_NE(r.panel->dump().find("bookmarks 6 \"ab\""), std::string::npos) << r.panel->dump();
  EXPECT_TRUE(capture.contains("bookmarks: a memo"));
}

TEST(PanelBookmarks, BadSettingsFilesKeepTheDefaultsWithAMessage) {
  // write puts a bad file where the settings belong, and message is part of what reopening must
  // log about it. The huge file is one byte over 1 MB.
  struct Case {
    const char *name;
    std::function<void(const std::string &)> write;
    const char *message;
  } cases[] = {
      {"damaged", [](const std::string &p) { std::ofstream(p, std::ios::binary) << "bplist00\x01\x02garbage"; },
       "bookmarksConfig.plist\" "},
      {"not an archive", [](const std::string &p) { std::ofstream(p, std::ios::binary) << std::string(100, '\0'); },
       "bookmarksConfig.plist\" "},
      {"huge", [](const std::string &p) { std::ofstream(p, std::ios::binary) << std::string((1u << 20) + 1, 'x'); },
       "is larger than"},
      {"mistyped color",
       [](const std::string &p) {
         // Written through values and not colors, so the archive itself is sound and only the type
         // under the key is wrong.
         ConfigDictionary d;
         d.values["color"] = plat::Value::string("red");
         d.values["show"] = plat::Value::string("yes");
         d.write(p);
       },
       "\"color\" in \"bookmarksConfig.plist\" is not a colour"},
      {"mistyped show",
       [](const std::string &p) {
         // Only this key is bad here. In the case before both were wrong, but only the message
         // about the colour was checked.
         ConfigDictionary d;
         d.values["show"] = plat::Value::string("yes");
         d.write(p);
       },
       "\"show\" in \"bookmarksConfig.plist\" is not a boolean"},
  };
  for (const Case &c : cases) {
    // The first window is opened only to learn the settings path. It is closed before the bad file
    // is written, so the next open is the one that reads it, and the capture begins after that
    // first window.
    BookmarksRig r;
    ASSERT_TRUE(r.panel) << c.name;
    const std::string path = r.panel->bookmarksConfigPath();
    r.close();
    c.write(path);
    plat::LogCapture capture;
    r.open();
    ASSERT_TRUE(r.panel) << c.name;
    EXPECT_TRUE(capture.contains(c.message)) << c.name;
    // One bad setting must not cost the user the panel: colour, switch and mark all fall back to
    // their defaults and both bookmarks are still listed.
    EXPECT_EQ(r.panel->colorPick()->color(), LMBookmark::paletteColor(0)) << c.name;
    EXPECT_EQ(r.panel->showToggle()->state(), 1) << c.name;
    EXPECT_TRUE(r.markShown()) << c.name;
    EXPECT_EQ(r.panel->numberOfRows(), 2) << c.name;
  }
}

TEST(PanelBookmarks, DriverSteps) {
  zztest::TempDir dir;
  const std::string pdf = dir.path() + "/panels.pdf", script = dir.path() + "/steps.txt";
  {
    // The block ends this session before the program is started on the file.
    App app;
    ASSERT_TRUE(apptest::writePanelDocument(pdf, &app.s()));
  }
  std::ofstream(script) << "tab bookmarks\n"
                           "bookmark-add 4 Four\n"
                           "select-row bookmarks 0 2\n"
                           "bookmark-color 0,0.5,1\n"
                           "wait 0.5\n"
                           "answer NO\n"
                           "bookmark-remove\n"
                           "dump-panel bookmarks\n"
                           "select-row bookmarks 2\n"
                           "wait 0.2\n"
                           "dump\n"
                           "select-row bookmarks 7\n";
  std::string out;
  EXPECT_NE(zztest::runProgram(ZZAPP_ZZAPP, {"run", script, pdf}, &out), 0);
  EXPECT_NE(out.find("bookmarks 2 \"Start here\" color 0,128,255\n"
                     "bookmarks 4 \"Four\" color 255,0,0\n"
                     "bookmarks 9 \"Check the figures\" color 0,128,255\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("page \"9\""), std::string::npos) << out;
  EXPECT_NE(out.find("line 12: "), std::string::npos) << out;
}

TEST(ConfigDictionary, KeepsPlainValuesAndColoursAndDropsTheRest) {
  ConfigDictionary d;
  d.values["show"] = plat::Value::boolean(false);
  d.values["recentlyPageNo"] = plat::Value::int32(7);
  // The key begins with a dollar sign and has to come back exactly as it was, with nothing added
  // or removed.
  d.values["$odd"] = plat::Value::string("kept as written");
  d.values["list"] = plat::Value::array({plat::Value::int32(1)});
  // A text the archive could not write again is no setting.
  d.values["nul"] = plat::Value::string(std::string("a\0b", 3));
  d.colors["color"] = plat::Color::rgb(0.25, 0.5, 1, 1);
  std::optional<std::string> bytes = d.bytes();
  ASSERT_TRUE(bytes);
  std::optional<ConfigDictionary> back = ConfigDictionary::fromBytes(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->values.at("show"), plat::Value::boolean(false));
  EXPECT_EQ(back->values.at("recentlyPageNo"), plat::Value::int32(7));
  EXPECT_EQ(back->values.at("$odd"), plat::Value::string("kept as written"));
  EXPECT_EQ(back->values.count("list"), 0u);
  EXPECT_EQ(back->values.count("nul"), 0u);
  // Settings that were left out are named, so a caller can tell a dropped one from one that was
  // never there.
  EXPECT_EQ(back->dropped, (std::vector<std::string>{"list", "nul"}));
  EXPECT_EQ(back->colors.at("color"), plat::Color::rgb(0.25, 0.5, 1, 1));

  // The page of the document configuration reads through the same archive.
  zztest::TempDir dir;
  const std::string path = dir.path("documentConfig.plist");
  ASSERT_TRUE(d.write(path));
  std::string why;
  EXPECT_TRUE(ConfigDictionary::read(path, &why)) << why;
  // A missing file gives no settings and an empty reason, even though why is passed in again. That
  // lets a caller stay silent about a document that has no settings yet.
  EXPECT_FALSE(ConfigDictionary::read(dir.path("missing.plist"), &why));
  EXPECT_EQ(why, "");
}
