// The application on the headless backing: launch hooks, modal runs and
// alerts, menus that follow permissions, context menus, the key window and
// window delegates.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "platform/app/Alert.h"
#include "platform/app/Menu.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/view/Event.h"
#include "platform/view/View.h"

using namespace plat;

namespace {

using ApplicationTest = zztest::AppTest;

// Drives the shared application, its menus and its windows from code, and reads back what reached
// a delegate, the headless peer or the log. This recorder is application and window delegate in
// one and appends a word per call to a single list, so a test compares the whole order at once;
// its two flags are the answers it gives when asked to terminate or to close. Modal runs turn the
// main loop themselves, so whatever ends a run is posted before the run starts. Sheets answer
// after the call returns, so there the test turns the loop.
struct RecordingDelegate : ApplicationDelegate, WindowDelegate {
  std::vector<std::string> calls;
  bool allowTerminate = true;
  bool allowClose = true;
  void applicationWillFinishLaunching() override { calls.push_back("willFinish"); }
  void applicationDidFinishLaunching() override { calls.push_back("didFinish"); }
  bool applicationShouldTerminate() override {
    calls.push_back("shouldTerminate");
    return allowTerminate;
  }
  void applicationWillTerminate() override { calls.push_back("willTerminate"); }
  bool windowShouldClose(Window &) override {
    calls.push_back("shouldClose");
    return allowClose;
  }
  void windowWillClose(Window &) override { calls.push_back("willClose"); }
  void windowDidEnterFullScreen(Window &) override { calls.push_back("enterFull"); }
  void windowDidExitFullScreen(Window &) override { calls.push_back("exitFull"); }
};

TEST_F(ApplicationTest, LaunchAndTerminationReachTheDelegateInOrder) {
  auto d = std::make_shared<RecordingDelegate>();
  app().setDelegate(d);
  app().finishLaunching();
  app().finishLaunching(); // once only
  // A refusal stops after the question: "shouldTerminate" is recorded, "willTerminate" is not, and
  // the peer is not told to quit. That is why the list at the end holds two questions but one
  // "willTerminate".
  d->allowTerminate = false;
  EXPECT_FALSE(app().terminate());
  EXPECT_FALSE(peer.hasQuit());
  d->allowTerminate = true;
  EXPECT_TRUE(app().terminate());
  EXPECT_TRUE(peer.hasQuit());
  EXPECT_EQ(d->calls, (std::vector<std::string>{"willFinish", "didFinish", "shouldTerminate", "shouldTerminate",
                                                "willTerminate"}));
}

TEST_F(ApplicationTest, RunModalAnswersTheCodeStopModalGave) {
  auto w = Window::create({100, 100});
  double stoppedAt = -1;
  // Posted first because runModal does not return until the run is stopped. The exact 0.5 holds
  // when the clock reads 0 at the start and stands at the task's due time while the task runs.
  MainLoop::main().postAfter(0.5, [&] {
    stoppedAt = Clock::current().now();
    EXPECT_EQ(app().modalWindow(), w);
    app().stopModal(7);
  });
  EXPECT_EQ(app().runModal(w), 7);
  EXPECT_DOUBLE_EQ(stoppedAt, 0.5);
  EXPECT_EQ(app().modalWindow(), nullptr);
  // Running a window modally makes it key, and the end of the run does not take that away.
  EXPECT_TRUE(w->isKeyWindow());
}

TEST_F(ApplicationTest, NestedModalRunsUnwindInOrder) {
  auto outer = Window::create({100, 100}), inner = Window::create({50, 50});
  std::vector<std::string> order;
  MainLoop::main().postAfter(0.1, [&] {
    // The inner run's stop comes first; the outer's is posted meanwhile.
    MainLoop::main().postAfter(0.1, [&] { app().stopModal(2); });
    // Both delays count from 0.1, when this task runs: the inner run stops at 0.2 with 2, the
    // outer at 0.3 with 1. stopModal names no window and ends the innermost run, so swapped delays
    // would give each run the other's code.
    MainLoop::main().postAfter(0.2, [&] { app().stopModal(1); });
    int code = app().runModal(inner);
    order.push_back("inner " + std::to_string(code));
    EXPECT_EQ(app().modalWindow(), outer);
  });
  int code = app().runModal(outer);
  order.push_back("outer " + std::to_string(code));
  EXPECT_EQ(order, (std::vector<std::string>{"inner 2", "outer 1"}));
}

TEST_F(ApplicationTest, AModalRunNothingCanEndAnswersAbort) {
  LogCapture log;
  // No task is posted, so no later turn could call stopModal; the run gives up instead of waiting
  // for ever.
  EXPECT_EQ(app().runModal(Window::create({10, 10})), Application::ModalResponseAbort);
  EXPECT_TRUE(log.contains("nothing left to end the modal run"));
  app().stopModal(3); // outside a run: logged, ignored
  EXPECT_TRUE(log.contains("stopModal outside a modal run"));
}

TEST_F(ApplicationTest, AlertsAnswerFromTheScript) {
  // One answer is used per alert shown, in order: the second button for the modal run, the third
  // for the sheet, then the list is empty.
  peer.answerAlerts({Alert::AlertSecondButtonReturn, Alert::AlertThirdButtonReturn});
  Alert alert;
  alert.setMessageText("Save changes?");
  alert.addButtonWithTitle("Save");
  alert.addButtonWithTitle("Cancel");
  alert.addButtonWithTitle("Don't Save");
  EXPECT_EQ(alert.runModal(), Alert::AlertSecondButtonReturn);

  // A sheet answers through its completion, on a later turn.
  auto w = Window::create({100, 100});
  int answer = 0;
  alert.beginSheetModalForWindow(*w, [&](int a) { answer = a; });
  // Still 0, because the completion has not run yet. It writes to a local by reference, so the
  // loop has to be turned before the test returns.
  EXPECT_EQ(answer, 0);
  Platform::virtualMainLoop()->runUntilIdle();
  EXPECT_EQ(answer, Alert::AlertThirdButtonReturn);
  // With the script used up: the first button.
  EXPECT_EQ(alert.runModal(), Alert::AlertFirstButtonReturn);
  // Modal run, sheet, modal run: the sheet is entry 1.
  ASSERT_EQ(peer.alertsShown().size(), 3u);
  EXPECT_TRUE(peer.alertsShown()[1].sheet);
  EXPECT_EQ(peer.alertsShown()[0].message, "Save changes?");
  EXPECT_EQ(Alert().buttonTitles(), std::vector<std::string>{"OK"});
}

TEST_F(ApplicationTest, TheUpdateHookHidesItemsByPermissionAndShowsThemAgain) {
  auto file = Menu::create("File");
  auto print = file->addItem("Print…", "print");
  auto save = file->addItem("Save As...", "saveDocumentAs");
  auto close = file->addItem("Close", "performClose");
  bool mayPrint = false, maySave = true;
  // The flags are captured by reference, so each update reads their present values. The hook sets
  // hidden both ways; if it could only hide, an item would never come back.
  file->setOnNeedsUpdate([&](Menu &m) {
    m.itemWithAction("print")->setHidden(!mayPrint);
    m.itemWithTitle("Save As...")->setHidden(!maySave);
  });
  file->update();
  EXPECT_TRUE(print->isHidden());
  EXPECT_FALSE(save->isHidden());
  mayPrint = true, maySave = false;
  file->update();
  EXPECT_FALSE(print->isHidden());
  EXPECT_TRUE(save->isHidden());
  // The hook does not touch Close, and update leaves such an item as it was.
  EXPECT_FALSE(close->isHidden());

  auto main = Menu::create();
  main->addSubmenu(file);
  app().setMainMenu(main);
  // addSubmenu wraps the menu in one new item that takes the menu's title.
  ASSERT_EQ(main->items().size(), 1u);
  EXPECT_EQ(main->items()[0]->title(), "File");
  EXPECT_EQ(main->items()[0]->submenu(), file);
  file->removeItem(*close);
  EXPECT_EQ(file->itemWithAction("performClose"), nullptr);
  EXPECT_TRUE(MenuItem::separator()->isSeparator());
}

TEST_F(ApplicationTest, ChosenActionsGoToTheHandler) {
  std::vector<std::string> got;
  // The handler's result is what sendAction returns, so "other" is recorded and still answers
  // false.
  app().setActionHandler([&](const std::string &a) {
    got.push_back(a);
    return a == "print";
  });
  EXPECT_TRUE(app().sendAction("print"));
  EXPECT_FALSE(app().sendAction("other"));
  EXPECT_EQ(got, (std::vector<std::string>{"print", "other"}));
}

TEST_F(ApplicationTest, AContextMenuPopsUpAtTheEventsPoint) {
  auto w = Window::create({300, 200});
  auto v = View::create({50, 40, 100, 100});
  w->contentView()->addSubview(v);
  auto menu = Menu::create();
  menu->addItem("Copy", "copy");
  int updates = 0;
  menu->setOnNeedsUpdate([&](Menu &) { ++updates; });
  // The view covers x 50 to 150 and y 40 to 140, so the point is inside it. In the view's own
  // coordinates it would be {20, 25}; the peer is expected to get {70, 65}, the window's
  // coordinates.
  Event e(EventType::RightMouseDown, {70, 65}, 0);
  Menu::popUpContextMenu(menu, e, *v);
  // The menu is brought up to date once as it pops up, with no call to update here.
  EXPECT_EQ(updates, 1);
  ASSERT_EQ(peer.menusPopped().size(), 1u);
  EXPECT_EQ(peer.menusPopped()[0].menu, menu);
  EXPECT_EQ(peer.menusPopped()[0].window, w.get());
  EXPECT_EQ(peer.menusPopped()[0].at, (Point{70, 65}));
  // A view outside any window shows nothing.
  LogCapture log;
  Menu::popUpContextMenu(menu, e, *View::create());
  EXPECT_EQ(peer.menusPopped().size(), 1u);
  EXPECT_TRUE(log.contains("context menu needs"));
}

TEST_F(ApplicationTest, TheKeyWindowFollowsTheLastMadeKeyAndAnswersItsController) {
  auto a = std::make_shared<WindowController>(), b = std::make_shared<WindowController>();
  a->setWindow(Window::create({10, 10}));
  b->setWindow(Window::create({10, 10}));
  EXPECT_EQ(app().topMostController(), nullptr);
  a->showWindow();
  b->showWindow();
  EXPECT_EQ(app().keyWindow(), b->window());
  EXPECT_EQ(app().topMostController(), b);
  // Made key without being shown again: the order of makeKey calls decides, not the order of
  // showing.
  a->window()->makeKeyWindow();
  EXPECT_EQ(app().keyWindow(), a->window());
  EXPECT_EQ(app().topMostController(), a);
  a->close();
  // Closing the key window leaves none. The other window is still open but is not promoted.
  EXPECT_EQ(app().keyWindow(), nullptr);
  // A key window without a controller.
  auto bare = Window::create({10, 10});
  bare->makeKeyWindow();
  // Null, not the controller of a window that was key before.
  EXPECT_EQ(app().topMostController(), nullptr);
}

TEST_F(ApplicationTest, ADelegateThatRefusesToCloseKeepsTheWindow) {
  auto d = std::make_shared<RecordingDelegate>();
  auto w = Window::create({10, 10});
  HeadlessWindowPeer host(w, {10, 10});
  w->setDelegate(d);
  w->makeKeyAndOrderFront();
  d->allowClose = false;
  // A refused close changes neither the window nor its host; both are checked, as each keeps its
  // own state.
  EXPECT_FALSE(w->performClose());
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(host.isOrderedFront());
  d->allowClose = true;
  EXPECT_TRUE(w->performClose());
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(host.isOrderedFront());
  // One question per attempt, and "willClose" only for the attempt that was allowed.
  EXPECT_EQ(d->calls, (std::vector<std::string>{"shouldClose", "shouldClose", "willClose"}));
}

TEST_F(ApplicationTest, FullScreenEntryAndExitReachTheDelegateOnceEach) {
  auto d = std::make_shared<RecordingDelegate>();
  auto w = Window::create({10, 10});
  HeadlessWindowPeer host(w, {10, 10});
  w->setDelegate(d);
  w->toggleFullScreen();
  EXPECT_TRUE(w->isFullScreen());
  w->peerFullScreenChanged(true); // the host repeating the state: no second call
  w->toggleFullScreen();
  // The same repeat on the way out: the toggle has already recorded "exitFull", and the host's
  // report matches the state, so nothing is added.
  w->peerFullScreenChanged(false);
  EXPECT_FALSE(w->isFullScreen());
  EXPECT_EQ(d->calls, (std::vector<std::string>{"enterFull", "exitFull"}));
}

} // namespace
