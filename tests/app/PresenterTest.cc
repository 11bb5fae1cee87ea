// Presenting from the keyboard: the two modal windows worked with arrows,
// Return, Escape and M; the input modes; automatic playback; the state
// stack that escape unwinds newest first; the close and exit questions; the
// state image fading out on the virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppTestUtil.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/lumPDFPlayer.h"
#include "PdfBuilder.h"
#include "Porter/Shimkit/UIImageView.h"
#include "app/shell/AppURL.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/DIDAZView.h"
#include "app/shell/DocumentController.h"
#include "app/window/DIDAZWindow.h"
#include "app/window/ZOModalWindow.h"
#include "app/window/ZOStateView.h"
#include "platform/app/Application.h"
#include "platform/app/ColorPanel.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/layer/Layer.h"
#include "platform/view/Button.h"
#include "platform/view/Event.h"
#include "platform/view/Label.h"

using apptest::App;

namespace {

// One key, as the host sends it (down and up).
void sendKey(plat::Window &w, const std::string &spec) {
  // The spec is translated once, so tests can write names such as "escape" beside plain letters
  // and the window gets characters either way.
  const std::string chars = AppSession::namedKey(spec);
  for (plat::EventType type : {plat::EventType::KeyDown, plat::EventType::KeyUp}) {
    plat::Event e(type, {}, 0);
    e.setWindow(w.shared_from_this());
    e.setCharacters(chars);
    e.setCharactersIgnoringModifiers(chars);
    w.sendEvent(e);
  }
}

// Runs the window modally with the keys delivered one a turn; after each key
// `seen` gets the selected button's tag (0 once the window is closed).
int runWithKeys(const std::shared_ptr<ZOButtonRowWindow> &w, const std::vector<std::string> &keys,
                std::vector<long> *seen = nullptr) {
  // The keys are queued before the run begins and delivered from inside it, since the call below
  // returns only when the run is over. The list must hold a key that ends the run, as nothing else
  // here does. `seen` is captured as a plain pointer and has to outlive the run.
  for (const std::string &k : keys)
    plat::MainLoop::main().post([w, k, seen] {
      // Keys left over after the run has ended are dropped and add nothing to `seen`, so its
      // length also tells which key closed the window.
      if (plat::Application::shared().modalWindow() != w) return;
      sendKey(*w, k);
      // The key just sent may have closed the window or left no selection, so both are checked
      // before the tag is read. Otherwise 0 is recorded.
      if (seen) seen->push_back(w->isVisible() && w->selectedButton() ? w->selectedButton()->tag() : 0);
    });
  return runModalWindow(w, nullptr);
}

// One character a button, in row order: "H" highlighted with a border, "h" highlighted without,
// "b" border only, "." neither. A six-button row with the first selected reads "H.....", and a
// bordered pair with the first selected reads "Hb".
std::string marks(const ZOButtonRowWindow &w) {
  std::string s;
  for (const auto &b : w.buttons())
    s += b->isHighlighted() ? (b->isBordered() ? "H" : "h") : (b->isBordered() ? "b" : ".");
  return s;
}

// A view that takes the keys passed on to it.
class KeyRecorder : public plat::View {
public:
  KeyRecorder() : plat::View({0, 0, 10, 10}) {}
  // Needed for the window to accept this view as first responder; the confirmation test relies on
  // it to catch keys the window passes on.
  bool acceptsFirstResponder() const override { return true; }
  // Only the key down is recorded, so one sendKey() adds its character once although it also sends
  // a key up.
  void keyDown(const plat::Event &e) override { got += e.characters(); }
  std::string got;
};

} // namespace

//----- the modal windows

TEST(AppModalWindows, MenuBarKeysMoveTheSelectionAndEndTheRun) {
  struct Case {
    const char *what;
    std::vector<std::string> keys;
    // One entry for each delivered key. A key that is ignored still adds an entry, the unchanged
    // tag: "x", "ab", "right" from the first button give 1, 1, 2.
    std::vector<long> selected; // after each key
    int code;
  } cases[] = {
      {"right six times wraps to the first",
       {"right", "right", "right", "right", "right", "right", "escape"},
       {2, 3, 4, 5, 6, 1, 0},
       0},
      {"left on the first selects the sixth", {"left", "escape"}, {6, 0}, 0},
      {"down and up are right and left", {"down", "down", "up", "escape"}, {2, 3, 2, 0}, 0},
      {"Return on fit ends with 3", {"right", "right", "return"}, {2, 3, 0}, ZOMenuBarWindowController::fitCode},
      {"Return on the first runs files", {"return"}, {0}, ZOMenuBarWindowController::filesCode},
      {"left then Return plays", {"left", "return"}, {6, 0}, ZOMenuBarWindowController::playCode},
      {"m ends with 0", {"right", "m"}, {2, 0}, 0},
      {"M ends with 0", {"M"}, {0}, 0},
      {"other keys and two characters do nothing", {"x", "ab", "right", "escape"}, {1, 1, 2, 0}, 0},
  };
  // A new App and a new bar for each case, so a selection or modal state left by one case can't
  // reach the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    App app;
    std::shared_ptr<ZOMenuBarWindowController> bar = ZOMenuBarWindowController::create();
    // The key lists count from this starting point, the first of six buttons.
    EXPECT_EQ(marks(*bar->window()), "H.....");
    std::vector<long> seen;
    EXPECT_EQ(runWithKeys(bar->window(), c.keys, &seen), c.code);
    EXPECT_EQ(seen, c.selected);
    EXPECT_FALSE(bar->window()->isVisible());
    // The run must also clear the application's modal window, not just hide its own.
    EXPECT_EQ(plat::Application::shared().modalWindow(), nullptr);
  }
}

TEST(AppModalWindows, MenuBarMarksTheSelectionAndShowsItsToggles) {
  App app;
  std::shared_ptr<ZOMenuBarWindowController> bar = ZOMenuBarWindowController::create();
  // Read in the middle of the run, between the two keys, because Escape closes the window.
  std::string during;
  plat::MainLoop::main().post([&] {
    sendKey(*bar->window(), "left");
    during = marks(*bar->window());
    sendKey(*bar->window(), "escape");
  });
  runModalWindow(bar->window(), nullptr);
  // Left from the first wraps to the sixth. Highlight and border move together here, unlike in the
  // confirmation window, where the borders stay.
  EXPECT_EQ(during, ".....H");

  struct Case {
    bool fit, play;
    std::int64_t pages;
    const char *states; // fit, play, single, double
  } cases[] = {{false, false, 1, "0010"}, {true, true, 2, "1101"}, {false, false, 0, "0010"}, {true, false, 3, "1010"}};
  // The page count picks exactly one of the two page buttons. Only 2 lights the double one; 0, 1
  // and 3 light the single one.
  for (const Case &c : cases) {
    auto b = ZOMenuBarWindowController::create();
    b->fitWidth = c.fit;
    b->playing = c.play;
    b->displayPageCount = c.pages;
    // Called by hand after the three fields are set, so that the button states read below reflect
    // them.
    b->windowDidLoad();
    std::string s;
    for (const auto &w : {b->fitButton, b->playButton, b->singlePageButton, b->doublePageButton})
      s += std::to_string(w.lock()->state());
    EXPECT_EQ(s, c.states) << c.pages;
  }
  auto b = ZOMenuBarWindowController::create();
  // Changes the flag and the button together, with no further windowDidLoad() call.
  b->playDisplay();
  EXPECT_TRUE(b->playing);
  EXPECT_EQ(b->playButton.lock()->state(), 1);
}

// With two buttons, left and right both lead to the other one. OK ends the run with 1, NO with 0,
// and Escape gives the same 0 as NO.
TEST(AppModalWindows, ConfirmationWindowAnswers) {
  struct Case {
    const char *what;
    std::vector<std::string> keys;
    int code;
  } cases[] = {
      {"Return on OK", {"return"}, 1},
      {"Return on NO", {"right", "return"}, 0},
      {"right twice wraps to OK", {"right", "right", "return"}, 1},
      {"left on OK selects NO", {"left", "return"}, 0},
      {"Escape answers as NO does", {"escape"}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    App app;
    std::shared_ptr<ZOAlert> alert = ZOAlert::create();
    // The selection is highlighted only: both buttons keep their borders.
    EXPECT_EQ(marks(*alert->window()), "Hb");
    EXPECT_EQ(runWithKeys(alert->window(), c.keys), c.code);
    EXPECT_FALSE(alert->window()->isVisible());
  }

  // "m" is an ordinary key here: it reaches the first responder and the run goes on.
  App app;
  std::shared_ptr<ZOAlert> alert = ZOAlert::create();
  auto typed = std::make_shared<KeyRecorder>();
  alert->window()->contentView()->addSubview(typed);
  // The window is handed a plain pointer. `typed` keeps the view alive until its text is compared
  // at the end.
  alert->window()->makeFirstResponder(typed.get());
  bool stillRunning = false;
  plat::MainLoop::main().post([&] {
    sendKey(*alert->window(), "m");
    sendKey(*alert->window(), "M");
    // Checked before Escape is sent: in the menu bar "m" would already have ended the run with 0,
    // which the final result alone couldn't tell from Escape.
    stillRunning = plat::Application::shared().modalWindow() == alert->window();
    sendKey(*alert->window(), "escape");
  });
  EXPECT_EQ(runModalWindow(alert->window(), nullptr), 0);
  EXPECT_TRUE(stillRunning);
  EXPECT_EQ(typed->got, "mM");
}

//----- the document view's presenter

namespace {

// The setup shared by the presenter tests: one application with one document open in one window.
// Members are destroyed in reverse order, so the controller reference is dropped before the
// application goes.
struct Presenting {
  App app;
  zztest::TempDir dir;
  std::shared_ptr<WindowController> c;
  explicit Presenting(const std::string &path) {
    app.s().open({path});
    app.s().wait(1);
    // Tests assert `c` before going on, because view(), player() and states() dereference it
    // unchecked.
    c = app.only();
  }
  DIDAZView &view() { return *c->getPDFView(); }
  // Looked up on each call, so it follows whichever document the controller holds at that moment.
  std::shared_ptr<lumPDFPlayer> player() { return c->pdfDoc()->player(); }
  // The stack as text, oldest state first, written as group/kind with ":image" added when there is
  // one. push(4, 9, "zoom_state") reads "4/9:zoom_state"; a recorded stop, which has no image,
  // reads "2/5".
  std::string states() {
    std::string s;
    for (const auto &st : c->stateView()->states())
      s += (s.empty() ? "" : " ") + std::to_string(st.group) + "/" + std::to_string(st.kind) +
           (st.imageName.empty() ? "" : ":" + st.imageName);
    return s;
  }
  std::string mode() {
    // Indexed by the mode's value, so the order must match the enum and a further mode would need
    // a name here.
    static const char *const names[] = {"keyboard", "touch", "pen"};
    return names[view().inputMode()];
  }
};

std::string writeDoc(const zztest::TempDir &dir, const std::string &name, int pages) {
  return dir.write(name, zztest::PdfBuilder::simpleDocument(pages));
}

// The text of the confirmation window that is running.
std::string runningQuestion() {
  // The cast gives null both when no window runs modally and when the running one is of another
  // kind. The bracketed answers make a failed comparison readable.
  auto w = std::dynamic_pointer_cast<ZOAlertWindow>(plat::Application::shared().modalWindow());
  if (!w) return "(none)";
  // The first label among the direct subviews is taken as the question.
  for (const auto &v : w->contentView()->subviews())
    if (auto l = std::dynamic_pointer_cast<plat::Label>(v)) return l->text();
  return "(no field)";
}

} // namespace

// The mapping is tested without a window or an App. Letters count in either case and Shift doesn't
// matter, but Control or Alternate turns a command letter into no command, as does more than one
// character.
TEST(AppPresenter, KeysNameThePresenterCommands) {
  struct Case {
    const char *chars;
    unsigned modifiers;
    const char *action;
  } cases[] = {{"m", 0, "presenterMenu"},
               {"M", plat::ShiftKey, "presenterMenu"},
               {"\x1b", 0, "presenterEscape"},
               {"k", 0, "selectKeyboardMode"},
               {"T", 0, "selectTouchMode"},
               {"p", 0, "selectAnnotationMode"},
               {"a", 0, "autoPlay"},
               {"m", plat::ControlKey, ""},
               {"a", plat::AlternateKey, ""},
               {"mm", 0, ""},
               {"x", 0, ""}};
  for (const Case &c : cases) EXPECT_EQ(DIDAZWindow::presenterAction(c.chars, c.modifiers), c.action) << c.chars;
}

TEST(AppPresenter, InputModes) {
  zztest::TempDir tmp;
  Presenting p(writeDoc(tmp, "modes.pdf", 3));
  ASSERT_TRUE(p.c);
  // Pen mode is refused without this permission, so the pen steps below would fail for the wrong
  // reason.
  ASSERT_TRUE(p.player()->isAddAble());
  plat::Button &ink = *p.c->buttons[0];
  // The steps run in order on one window, and each row's states include those left by the rows
  // before. In a normal window only arriving in keyboard mode pushes a state: "k" pushes the
  // first, the second "t" another, "P" the third, while entering touch or pen adds none.
  struct Step {
    const char *key;
    const char *mode;
    int ink;
    const char *states;
  } steps[] = {
      {"k", "keyboard", 0, "3/6:presentation_state"},
      {"t", "touch", 0, "3/6:presentation_state"},
      // Touch twice: back to keyboard.
      {"t", "keyboard", 0, "3/6:presentation_state 3/6:presentation_state"},
      {"p", "pen", 1, "3/6:presentation_state 3/6:presentation_state"},
      {"P", "keyboard", 0, "3/6:presentation_state 3/6:presentation_state 3/6:presentation_state"},
      // Touch, then pen: pen is entered from touch.
      {"t", "touch", 0, "3/6:presentation_state 3/6:presentation_state 3/6:presentation_state"},
      {"p", "pen", 1, "3/6:presentation_state 3/6:presentation_state 3/6:presentation_state"},
  };
  for (const Step &s : steps) {
    ASSERT_TRUE(p.app.s().key(s.key));
    p.app.s().wait(0.05);
    EXPECT_EQ(p.mode(), s.mode) << s.key;
    EXPECT_EQ(ink.state(), s.ink) << s.key;
    EXPECT_EQ(p.states(), s.states) << s.key;
  }
  // The pen is the ink tool: its colour panel is up and the player draws.
  EXPECT_TRUE(plat::ColorPanel::shared().isVisible());
  // Leaving the pen must also put away the panel it opened.
  p.app.s().key("k");
  p.app.s().wait(0.05);
  EXPECT_FALSE(plat::ColorPanel::shared().isVisible());
}

TEST(AppPresenter, FullScreenTouchAndPenReachTheStack) {
  zztest::TempDir tmp;
  Presenting p(writeDoc(tmp, "full.pdf", 2));
  ASSERT_TRUE(p.c);
  // This has to come before the keys. In full screen touch and pen push states of their own, 3/7
  // and 3/8, which they don't do in a normal window.
  p.c->window()->toggleFullScreen();
  p.app.s().wait(0.5);
  for (const char *k : {"t", "p", "k"}) {
    p.app.s().key(k);
    p.app.s().wait(0.05);
  }
  EXPECT_EQ(p.states(), "3/7:touch_state 3/8:pen_state 3/6:presentation_state");
}

TEST(AppPresenter, PenIsNotEnteredWhereAnnotationsAreForbidden) {
  App app;
  app.s().open({std::string(ZZ_TEST_DATA_DIR) + "/app/no-annotations.pdf"});
  app.s().wait(1);
  std::shared_ptr<WindowController> c = app.only();
  ASSERT_TRUE(c);
  // Shows that the two-page file really opened, so the refusal tested below isn't just a missing
  // document.
  ASSERT_EQ(c->countLabel->text(), "/ 2");
  ASSERT_FALSE(c->pdfDoc()->player()->isAddAble());
  // Capturing starts before the key, or the message would be missed.
  plat::LogCapture log;
  app.s().key("p");
  app.s().wait(0.05);
  EXPECT_TRUE(log.contains("pen mode: the document does not allow adding annotations"));
  // A refusal leaves no trace: the mode, the ink button, the stack and the window's mouse-moved
  // flag stay as they were.
  EXPECT_EQ(c->getPDFView()->inputMode(), DIDAZView::keyboardInput);
  EXPECT_EQ(c->buttons[0]->state(), 0);
  EXPECT_TRUE(c->stateView()->states().empty());
  EXPECT_FALSE(c->didazWindow()->acceptsMouseMovedEvents);
}

TEST(AppPresenter, AutoPlayTwiceStartsAndStops) {
  zztest::TempDir tmp;
  Presenting p(writeDoc(tmp, "audio.pdf", 4));
  ASSERT_TRUE(p.c);
  // Page 3 of 4 leaves a page to play. On the last page playback would switch itself off at once,
  // as shown further down.
  p.player()->gotoPage(3, [](int) {});
  p.app.s().wait(0.5);
  p.app.s().key("a");
  p.app.s().wait(0.05);
  EXPECT_TRUE(p.player()->getEnableAudioesAutoPlay());
  EXPECT_EQ(p.c->buttons[1]->state(), 1);
  EXPECT_EQ(p.states(), "2/3:play_state");
  p.app.s().key("A");
  p.app.s().wait(0.05);
  EXPECT_FALSE(p.player()->getEnableAudioesAutoPlay());
  EXPECT_EQ(p.c->buttons[1]->state(), 0);
  // Nothing sounded: the stop is recorded.
  EXPECT_EQ(p.states(), "2/3:play_state 2/5");
  // The toolbar's Auto button is the same toggle.
  p.c->buttons[1]->sendAction();
  EXPECT_TRUE(p.player()->getEnableAudioesAutoPlay());
  p.c->buttons[1]->sendAction();
  // An assertion, because the expected text after the last-page step is this one with a single
  // entry added.
  ASSERT_EQ(p.states(), "2/3:play_state 2/5 2/3:play_state 2/5");

  // On the last page nothing is left to play: playback is off again at
  // once, the stop recorded and no playing state left on top.
  p.player()->gotoPage(4, [](int) {});
  p.app.s().wait(0.5);
  p.app.s().key("a");
  p.app.s().wait(0.05);
  EXPECT_FALSE(p.player()->getEnableAudioesAutoPlay());
  EXPECT_EQ(p.c->buttons[1]->state(), 0);
  // Compared with the text before, only "2/5" is new: the 2/3 state of the start is gone from the
  // stack.
  EXPECT_EQ(p.states(), "2/3:play_state 2/5 2/3:play_state 2/5 2/5");

  // With its image: "play_state" while off, "stop_state" while on.
  p.player()->gotoPage(1, [](int) {});
  p.app.s().wait(0.5);
  // Counts the state images now on the view; images still fading out count too.
  auto shownImages = [&] {
    int n = 0;
    for (const auto &v : p.view().subviews()) n += std::dynamic_pointer_cast<UIImageView>(v) != nullptr;
    return n;
  };
  p.view().autoPlayWithState();
  EXPECT_TRUE(p.player()->getEnableAudioesAutoPlay());
  EXPECT_EQ(shownImages(), 1);
  p.view().autoPlayWithState();
  EXPECT_FALSE(p.player()->getEnableAudioesAutoPlay());
  // No time passes between the two calls, so the first image is still there beside the second.
  EXPECT_EQ(shownImages(), 2);
  // Slightly longer than the one-second fade, so both images have been removed.
  p.app.s().wait(1.1);
  EXPECT_EQ(shownImages(), 0);
}

TEST(AppPresenter, EscapePopsTheStackNewestFirst) {
  zztest::TempDir tmp;
  Presenting p(writeDoc(tmp, "escape.pdf", 4));
  ASSERT_TRUE(p.c);
  // Two pages, playing, pen, then a focus pushed as the scroll view would.
  p.c->performWindowAction("twoPage");
  p.app.s().wait(0.2);
  ZOStateView &stack = *p.c->stateView();
  p.app.s().key("a");
  p.app.s().key("p");
  p.app.s().wait(0.05);
  // Pushed straight onto the stack, without a real zoom, so popping it has nothing to undo.
  stack.push(4, 9, "zoom_state");
  // The pen is on but has no entry, since the window isn't in full screen. That is why the escapes
  // below never turn it off.
  ASSERT_EQ(p.states(), "1/1:double_page_state 2/3:play_state 4/9:zoom_state");
  ASSERT_EQ(p.mode(), "pen");

  // Focus: nothing holds it, so nothing is pushed again.
  p.app.s().key("escape");
  p.app.s().wait(0.05);
  EXPECT_EQ(p.states(), "1/1:double_page_state 2/3:play_state");
  // Audio: playback stops; nothing sounded, so the stop is recorded.
  p.app.s().key("escape");
  p.app.s().wait(0.05);
  EXPECT_FALSE(p.player()->getEnableAudioesAutoPlay());
  // The count stays at two: 2/3 was popped, and stopping playback pushed 2/5 in its place.
  EXPECT_EQ(p.states(), "1/1:double_page_state 2/5");
  // Playback is already off when 2/5 is popped, so no new stop is recorded and the stack really
  // shrinks.
  p.app.s().key("escape");
  p.app.s().wait(0.05);
  EXPECT_EQ(p.states(), "1/1:double_page_state");
  // Page display: back to single pages.
  EXPECT_EQ(p.c->buttons[3]->state(), 1);
  p.app.s().key("escape");
  p.app.s().wait(0.3);
  EXPECT_EQ(p.states(), "");
  EXPECT_EQ(p.c->buttons[2]->state(), 1);
  EXPECT_EQ(p.c->buttons[3]->state(), 0);
  // The pen is still on: it was entered without a push here.
  EXPECT_EQ(p.mode(), "pen");

  // A keyboard state steps out to keyboard mode and leaves nothing behind,
  // so the next escape reaches the end.
  p.app.s().key("k");
  p.app.s().wait(0.05);
  // Full screen makes the touch mode below leave a state on the stack; it also gives the confirmed
  // exit something to leave.
  p.c->window()->toggleFullScreen();
  p.app.s().wait(0.5);
  p.view().selectTouchMode();
  ASSERT_EQ(p.mode(), "touch");
  EXPECT_EQ(p.states(), "3/6:presentation_state 3/7:touch_state");
  p.app.s().key("escape");
  p.app.s().wait(0.05);
  EXPECT_EQ(p.mode(), "keyboard");
  // Stepping out of touch enters keyboard mode without the usual 3/6 push. With that push, escape
  // would refill the stack each time and never reach the exit question.
  EXPECT_EQ(p.states(), "3/6:presentation_state");
  p.app.s().key("escape");
  p.app.s().wait(0.05);
  EXPECT_EQ(p.states(), "");
  std::string question;
  p.app.s().key("escape");
  // Queued ahead of the Return key, so the question is read while its window is still running.
  plat::MainLoop::main().post([&] { question = runningQuestion(); });
  p.app.s().modalKey("return");
  p.app.s().wait(0.05);
  EXPECT_EQ(question, "Are you sure you want to exit diDAZ Zezevo?");
  EXPECT_EQ(p.view().lastModalCode(), 1);
  EXPECT_FALSE(p.c->window()->isFullScreen());
}

TEST(AppPresenter, EscapeWithAnEmptyStackAsks) {
  zztest::TempDir tmp;
  const std::string first = writeDoc(tmp, "first.pdf", 2);
  const std::string second = writeDoc(tmp, "second.pdf", 3);
  Presenting p(first);
  ASSERT_TRUE(p.c);
  // The exit question shows its effect by leaving full screen, so the test starts there.
  p.c->window()->toggleFullScreen();
  p.app.s().wait(0.5);
  std::string question;
  // Escape, then the question read and the keys given while it runs.
  auto escapeAnswering = [&](const std::vector<std::string> &keys) {
    // Cleared so that a question from an earlier round can't satisfy the next check.
    question.clear();
    p.app.s().key("escape");
    plat::MainLoop::main().post([&] { question = runningQuestion(); });
    for (const std::string &k : keys) p.app.s().modalKey(k);
    p.app.s().wait(1);
  };

  // One document, declined: still in full screen.
  escapeAnswering({"escape"});
  EXPECT_EQ(question, "Are you sure you want to exit diDAZ Zezevo?");
  // 0 is the answer of NO, which Escape gives as well; the document and the full screen stay.
  EXPECT_EQ(p.view().lastModalCode(), 0);
  EXPECT_TRUE(p.c->window()->isFullScreen());
  // The document view has the keys again.
  EXPECT_EQ(p.c->window()->firstResponder(), &p.view());
  EXPECT_EQ(plat::Window::keyWindow(), p.c->window());

  // A second document in the same window, then escape: the close question,
  // confirmed, shows the first again.
  RWDocumentManager::share().setFocusController(p.c);
  DIDAZDocumentController::sharedDocumentController().openDocumentWithContentsOfURL(appurl::fileURL(second), true);
  RWDocumentManager::share().setFocusController(nullptr);
  p.app.s().wait(1);
  ASSERT_EQ(p.c->countLabel->text(), "/ 3");
  // The history decides which question comes: with two entries escape offers to close the current
  // document, with one it offers to exit.
  ASSERT_EQ(p.view().openURLHistory().size(), 2u);
  escapeAnswering({"right", "return"});
  EXPECT_EQ(question, "Are you sure you want to close the current document?");
  EXPECT_EQ(p.view().lastModalCode(), 0);
  // The page counts tell the documents apart: "/ 3" is the second, "/ 2" the first.
  EXPECT_EQ(p.c->countLabel->text(), "/ 3");
  escapeAnswering({"return"});
  EXPECT_EQ(question, "Are you sure you want to close the current document?");
  EXPECT_EQ(p.view().lastModalCode(), 1);
  EXPECT_EQ(p.c->countLabel->text(), "/ 2");
  EXPECT_EQ(p.c->window()->title(), "first.pdf");
  EXPECT_EQ(p.view().openURLHistory(), std::vector<std::string>{appurl::fileURL(first)});
  EXPECT_EQ(p.app.s().windows().size(), 1u);
  // One left: the exit question; confirmed, full screen is left.
  escapeAnswering({"return"});
  EXPECT_EQ(question, "Are you sure you want to exit diDAZ Zezevo?");
  // Confirming the exit question leaves full screen, but the window itself stays open.
  EXPECT_FALSE(p.c->window()->isFullScreen());
  EXPECT_EQ(p.app.s().windows().size(), 1u);
}

TEST(AppPresenter, MenuBarCodesRunTheirCommands) {
  zztest::TempDir tmp;
  Presenting p(writeDoc(tmp, "menu.pdf", 4));
  ASSERT_TRUE(p.c);
  std::shared_ptr<LMPageConfig> config = p.c->pdfDoc()->config();
  // Opens the menu bar with "m", then queues the keys for its modal run. The config is fetched
  // again afterwards so that the checks read the one the document holds now.
  auto menu = [&](std::vector<std::string> keys) {
    p.app.s().key("m");
    for (const auto &k : keys) p.app.s().modalKey(k);
    p.app.s().wait(0.5);
    config = p.c->pdfDoc()->config();
  };
  plat::LogCapture log;
  menu({"m"});
  EXPECT_EQ(p.view().lastModalCode(), 0);
  // Each menu starts again on the first button, so the keys count from there: files, reset, fit,
  // one, two, play. Two rights reach fit; two lefts wrap through play to two.
  menu({"right", "right", "return"});
  EXPECT_EQ(p.view().lastModalCode(), ZOMenuBarWindowController::fitCode);
  EXPECT_EQ(config->pageFittingStyle(), 2);
  // The same command a second time switches the fitting style back, from 2 to 1.
  menu({"right", "right", "return"});
  EXPECT_EQ(config->pageFittingStyle(), 1);
  menu({"left", "left", "return"});
  EXPECT_EQ(p.view().lastModalCode(), ZOMenuBarWindowController::twoCode);
  EXPECT_EQ(p.c->buttons[3]->state(), 1);
  EXPECT_EQ(config->displayPageCount(), 2);
  menu({"left", "left", "left", "return"});
  EXPECT_EQ(p.view().lastModalCode(), ZOMenuBarWindowController::oneCode);
  EXPECT_EQ(p.c->buttons[2]->state(), 1);
  menu({"left", "return"});
  EXPECT_EQ(p.view().lastModalCode(), ZOMenuBarWindowController::playCode);
  EXPECT_TRUE(p.player()->getEnableAudioesAutoPlay());
  menu({"right", "return"});
  EXPECT_EQ(p.view().lastModalCode(), ZOMenuBarWindowController::resetCode);
  // Files: the document browser, which Escape closes.
  menu({"return", "escape"});
  EXPECT_EQ(p.view().lastModalCode(), ZOMenuBarWindowController::filesCode);
  EXPECT_EQ(plat::Application::shared().modalWindow(), nullptr);
  // After each run the document window has the keys again.
  EXPECT_EQ(plat::Window::keyWindow(), p.c->window());
  EXPECT_EQ(p.c->window()->firstResponder(), &p.view());
}

TEST(AppPresenter, StateImageFadesOutInOneSecond) {
  zztest::TempDir tmp;
  Presenting p(writeDoc(tmp, "fade.pdf", 1));
  ASSERT_TRUE(p.c);
  DIDAZView &v = p.view();
  auto images = [&] {
    std::vector<std::shared_ptr<UIImageView>> found;
    for (const auto &s : v.subviews())
      if (auto i = std::dynamic_pointer_cast<UIImageView>(s)) found.push_back(i);
    return found;
  };
  ASSERT_TRUE(images().empty());
  v.displayState("touch_state");
  auto shown = images();
  ASSERT_EQ(shown.size(), 1u);
  const plat::Rect f = shown[0]->frame();
  EXPECT_EQ(f.size.width, 128);
  EXPECT_EQ(f.size.height, 128);
  // Half of 128 is 64, so origin plus 64 is the image's centre, which must fall on the centre of
  // the view.
  EXPECT_DOUBLE_EQ(f.origin.x + 64, v.bounds().size.width / 2);
  EXPECT_DOUBLE_EQ(f.origin.y + 64, v.bounds().size.height / 2);
  EXPECT_EQ(shown[0]->layer()->opacity(), 0); // the model is at its end at once
  // The presentation holds what is drawn at this moment: still fully opaque, since no time has
  // passed on the clock.
  EXPECT_EQ(shown[0]->layer()->presentation().opacity, 1);
  p.app.s().wait(0.5);
  const double half = shown[0]->layer()->presentation().opacity;
  EXPECT_GT(half, 0);
  EXPECT_LT(half, 1);
  // Brings the total to 0.95 seconds, just short of the end, so the image must still be there. The
  // next wait passes one second and it must be gone.
  p.app.s().wait(0.45);
  EXPECT_EQ(images().size(), 1u);
  p.app.s().wait(0.1);
  EXPECT_TRUE(images().empty());

  // An unknown name shows nothing and says so.
  plat::LogCapture log;
  v.displayState("no_such_state");
  EXPECT_TRUE(images().empty());
  EXPECT_TRUE(log.contains("no state image \"no_such_state\""));
}

TEST(AppPresenter, StateStackKeepsTheNewestStates) {
  ZOStateView stack;
  // An empty stack answers 0, which is why real groups start at 1.
  EXPECT_EQ(stack.popState(), 0);
  // Pushes three more than the stack holds, with groups running 1, 2, 3, 4, 1 and so on, so that
  // it shows which entries were dropped.
  for (std::size_t i = 0; i < ZOStateView::maxDepth + 3; ++i) stack.push(1 + static_cast<int>(i % 4), 0);
  EXPECT_EQ(stack.states().size(), ZOStateView::maxDepth);
  // The newest are kept: the last push was group 1 + (maxDepth + 2) % 4.
  EXPECT_EQ(stack.popState(), 1 + static_cast<int>((ZOStateView::maxDepth + 2) % 4));
  // The pushes with i = 0, 1 and 2 were dropped, so the oldest left is i = 3, of group 4. The pop
  // above took from the other end.
  EXPECT_EQ(stack.states().front().group, 1 + 3 % 4);
  for (const char *name : {"single_page_state", "double_page_state", "scroll_state", "play_state", "pause_state",
                           "stop_state", "touch_state", "pen_state", "presentation_state", "zoom_state"}) {
    plat::ImageRef image = stateImage(name);
    // An assertion, since the image is dereferenced on the next line.
    ASSERT_TRUE(image) << name;
    EXPECT_EQ(image->size().width, 128) << name;
  }
  EXPECT_FALSE(stateImage(""));
  // A name that climbs out through "../" must yield no image, just as an unknown one does.
  EXPECT_FALSE(stateImage("../AppIcon"));
}
