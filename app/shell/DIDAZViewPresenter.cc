// The document view's presenter commands: input modes, automatic audio,
// the state stack and its escape, the menu bar and the confirmation window.
#include <memory>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/lumPDFPlayer.h"
#include "Porter/Shimkit/UIImageView.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/DIDAZView.h"
#include "app/shell/DocumentBrowser.h"
#include "app/shell/DocumentController.h"
#include "app/shell/WindowController.h"
#include "app/window/DIDAZWindow.h"
#include "app/window/WindowActionNames.h"
#include "app/window/ZOModalWindow.h"
#include "app/window/ZOStateView.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/layer/AnimationContext.h"
#include "platform/view/Button.h"
#include "platform/view/Label.h"

// presenterEscape passes both questions through plat::localized, so the English wording is also
// what a translation is looked up by.
const char *const DIDAZView::closeQuestion = "Are you sure you want to close the current document?";
const char *const DIDAZView::exitQuestion = "Are you sure you want to exit diDAZ Zezevo?";

namespace {

// No document and a document without a player both give null, so callers test once for either.
std::shared_ptr<lumPDFPlayer> playerOf(const std::shared_ptr<DIDAZDocument> &d) { return d ? d->player() : nullptr; }

} // namespace

// The group is what presenterEscape gets back from popState and switches on: 1 is page display, 2
// playback, 3 the input mode and 4 zoom. A new group needs a case there, or escape goes on to the
// player and the closing question.
void DIDAZView::pushState(int group, int kind, const std::string &imageName) {
  if (auto s = stateView.lock()) s->push(group, kind, imageName);
}

//----- the state image

void DIDAZView::displayState(const std::string &imageName) {
  plat::ImageRef image = stateImage(imageName);
  if (!image) {
    plat::log::printf(plat::LogLevel::Warning, "no state image \"%s\"", imageName.substr(0, 64).c_str());
    return;
  }
  auto shown = UIImageView::create(image);
  const plat::Rect b = bounds();
  const double side = stateImageSide;
  // The image is a square centred in the bounds: with bounds 800 wide starting at 0 and a side of
  // 200, x would be (800 - 200) / 2 = 300.
  shown->setFrame({b.origin.x + (b.size.width - side) / 2, b.origin.y + (b.size.height - side) / 2, side, side});
  addSubview(shown);
  // The completion holds the image weakly, so the fade does not keep it alive; if it has gone by
  // then, there is nothing to remove.
  std::weak_ptr<UIImageView> weak = shown;
  plat::AnimationContext::runGroup(
      stateImageFade, [&] { shown->layer()->setOpacity(0); },
      [weak](bool) {
        if (auto v = weak.lock()) v->removeFromSuperview();
      });
}

//----- input modes

void DIDAZView::enableTouch(bool on) {
  // The window's flag is the only record of touch being on, and inputMode reads it back. Without a
  // window nothing is kept and the mode stays keyboard.
  std::shared_ptr<WindowController> c = windowController.lock();
  if (std::shared_ptr<DIDAZWindow> w = c ? c->didazWindow() : nullptr) w->acceptsMouseMovedEvents = on;
}

// The mode is worked out on each call, not stored. With mouse-moved events off it is keyboard
// whatever the ink button says; with them on, ink state 1 means pen and anything else, a missing
// button included, means touch.
DIDAZView::InputMode DIDAZView::inputMode() const {
  std::shared_ptr<WindowController> c = windowController.lock();
  std::shared_ptr<DIDAZWindow> w = c ? c->didazWindow() : nullptr;
  if (!w || !w->acceptsMouseMovedEvents) return keyboardInput;
  std::shared_ptr<plat::Button> ink = inkButton.lock();
  return ink && ink->state() == 1 ? penInput : touchInput;
}

namespace {

// The ink button set and the window controller's ink: run with it.
void setInk(const std::weak_ptr<plat::Button> &button, const std::weak_ptr<WindowController> &controller, bool on) {
  std::shared_ptr<plat::Button> b = button.lock();
  if (!b) return;
  // The state is set before the command runs because ink is handed this very button. Without a
  // button the controller is not told either.
  b->setState(on ? 1 : 0);
  if (std::shared_ptr<WindowController> c = controller.lock()) c->commands()->ink(*b);
}

} // namespace

void DIDAZView::selectKeyboardMode() { keyboardMode(true); }

// Callers pass true when the user picks the mode and false when escape steps back to it. Ink is
// switched off as well, or the button would still show it and the next enableTouch(true) alone
// would mean pen.
void DIDAZView::keyboardMode(bool record) {
  enableTouch(false);
  setInk(inkButton, windowController, false);
  displayState("presentation_state");
  if (record) pushState(3, 6, "presentation_state");
}

void DIDAZView::selectTouchMode() {
  // Choosing touch while it is active works as a toggle and goes back to keyboard mode, which
  // records a state.
  if (inputMode() == touchInput) return selectKeyboardMode();
  enableTouch(true);
  setInk(inkButton, windowController, false);
  displayState("touch_state");
}

void DIDAZView::selectAnnotationMode() {
  std::shared_ptr<lumPDFPlayer> p = playerOf(zodoc);
  // The permission is tested before anything changes, so a refusal leaves the present mode, image
  // and ink button as they were. A missing player is refused in the same way.
  if (!p || !p->isAddAble()) {
    plat::log::printf(plat::LogLevel::Info, "%s", "pen mode: the document does not allow adding annotations");
    return;
  }
  if (inputMode() == penInput) return selectKeyboardMode();
  enableTouch(true);
  setInk(inkButton, windowController, true);
  displayState("pen_state");
}

//----- automatic playback

void DIDAZView::autoPlayToggle() {
  std::shared_ptr<lumPDFPlayer> p = playerOf(zodoc);
  if (!p) return;
  if (p->getEnableAudioesAutoPlay()) {
    p->setEnableAudioesAutoPlay(false);
    // With sound playing or paused the stop goes through audioStop; only when nothing sounds is
    // the stop state pushed directly here.
    if (p->isAudioPlaying() || p->isAudioPause()) p->audioStop();
    else pushState(2, 5);
  } else {
    p->setEnableAudioesAutoPlay(true);
    // Sound already running goes on untouched, paused sound resumes where it was, and otherwise
    // playback starts from the current page.
    if (!p->isAudioPlaying()) {
      if (p->isAudioPause()) p->audioResume();
      else p->firstAudioPlay(p->currentPageNo(), [](int, bool) {});
    }
    // With nothing left to play from here the player has already turned
    // playback off again and reported the stop: no playing state then.
    if (p->getEnableAudioesAutoPlay()) pushState(2, 3, "play_state");
  }
  // The button follows the player's flag, not the branch taken, so it shows 0 when playback was
  // turned on and fell straight back to off.
  if (auto b = autoPlay.lock()) b->setState(p->getEnableAudioesAutoPlay() ? 1 : 0);
}

void DIDAZView::autoPlayWithState() {
  std::shared_ptr<lumPDFPlayer> p = playerOf(zodoc);
  if (!p) return;
  // The image shows what the toggle is about to do, so it must be chosen first: with playback on
  // it is "stop_state", and after the toggle the flag would read the other way round.
  displayState(p->getEnableAudioesAutoPlay() ? "stop_state" : "play_state");
  autoPlayToggle();
}

// Unlike autoPlayToggle this can only stop, which lets escape call it whatever the playback state.
// With automatic playback off it merely ends sound that is playing or paused, without an image or
// a new state.
void DIDAZView::stopPlayState() {
  std::shared_ptr<lumPDFPlayer> p = playerOf(zodoc);
  if (!p) return;
  // Read before the flag is cleared, so that the choice below rests on the state found on entry.
  const bool sounding = p->isAudioPlaying() || p->isAudioPause();
  if (p->getEnableAudioesAutoPlay()) {
    displayState("stop_state");
    p->setEnableAudioesAutoPlay(false);
    if (auto b = autoPlay.lock()) b->setState(0);
    if (sounding) p->audioStop();
    else pushState(2, 5);
    return;
  }
  if (sounding) p->audioStop();
}

void DIDAZView::pageReset() {
  if (std::shared_ptr<lumPDFPlayer> p = playerOf(zodoc)) p->initialStateCurrentPage();
}

//----- escape

bool DIDAZView::confirm(const std::string &message) {
  std::shared_ptr<WindowController> c = windowController.lock();
  std::shared_ptr<plat::Window> parent = c ? c->window() : nullptr;
  std::shared_ptr<ZOAlert> alert = ZOAlert::create();
  if (auto field = alert->messageField.lock()) field->setText(message);
  if (parent) parent->makeFirstResponder(alert->window().get());
  modalCode = runModalWindow(alert->window(), parent);
  // The focus comes back to this view once the modal loop ends, so that key presses reach it
  // again.
  if (parent) parent->makeFirstResponder(this);
  // Only code 1 counts as consent; every other way out of the alert is a no.
  return modalCode == 1;
}

// Each escape undoes one thing. The popped state comes first, then whatever the player itself can
// leave, and only when neither applies is the user asked about closing or exiting.
void DIDAZView::presenterEscape() {
  if (plat::Window *w = window()) w->invalidateCursorRectsForView(*this);
  std::shared_ptr<ZOStateView> states = stateView.lock();
  const int group = states ? states->popState() : 0;
  std::shared_ptr<lumPDFPlayer> p = playerOf(zodoc);
  std::shared_ptr<WindowController> c = windowController.lock();
  switch (group) {
  case 1:
    // Single pages without a new page-display state: one pushed here would
    // be what the next escape pops, and so on without end.
    displayState("single_page_state");
    return onePageUnrecorded();
  case 2: return stopPlayState();
  // Stepping out to keyboard mode records nothing: a new keyboard state
  // would be popped by the next escape, and so on, never reaching the end.
  case 3: return keyboardMode(false);
  case 4:
    if (!p) return;
    // One step out per escape. If the player is still zoomed in, the state is pushed again so that
    // the next escape takes the next step; once it is fully out nothing is pushed and older states
    // get their turn.
    p->presenterFocusStepOut();
    if (p->isPresenterFocusIn()) pushState(4, 9, "zoom_state");
    return;
  default: break;
  }
  if (p && p->presenterEscape()) return;
  const bool twoOrMore = history.size() >= 2;
  if (!confirm(plat::localized(twoOrMore ? closeQuestion : exitQuestion))) return;
  // The last entry is the current document. With a history of A, B the pop drops B and A is
  // reopened; the test for two entries is what keeps back() valid after the pop.
  if (twoOrMore) {
    history.pop_back();
    reopen(history.back());
    return;
  }
  // Leaves presentation; a window not in full screen has nothing to leave.
  std::shared_ptr<plat::Window> w = c ? c->window() : nullptr;
  if (w && w->isFullScreen()) w->toggleFullScreen();
}

//----- documents

void DIDAZView::reopen(const std::string &url) {
  std::shared_ptr<WindowController> c = windowController.lock();
  if (!c) return;
  // This window takes the document, as replace-open does.
  RWDocumentManager &registry = RWDocumentManager::share();
  registry.setFocusController(c);
  DIDAZDocumentController::sharedDocumentController().openDocumentWithContentsOfURL(url, true);
  // Document::makeWindowControllers clears the focus when it takes the window. If the open failed
  // before that, the focus is still set here and would hand this window to the next document
  // opened.
  if (registry.focusController() == c) registry.setFocusController(nullptr);
}

void DIDAZView::files() {
  if (std::shared_ptr<WindowController> c = windowController.lock()) runDocumentBrowser(c);
}

//----- the presentation menu bar

void DIDAZView::presenterMenu() {
  std::shared_ptr<WindowController> c = windowController.lock();
  std::shared_ptr<lumPDFPlayer> p = playerOf(zodoc);
  std::shared_ptr<LMPageConfig> config = zodoc ? zodoc->config() : nullptr;
  std::shared_ptr<ZOMenuBarWindowController> bar = ZOMenuBarWindowController::create();
  bar->fitWidth = config && config->pageFittingStyle() == 2;
  bar->playing = p && p->getEnableAudioesAutoPlay();
  bar->displayPageCount = config ? config->displayPageCount() : 1;
  bar->windowDidLoad();
  std::shared_ptr<plat::Window> parent = c ? c->window() : nullptr;
  modalCode = runModalWindow(bar->window(), parent);
  if (parent) parent->makeFirstResponder(this);
  // The bar only reports a code; the command runs here, after the modal loop has ended and the
  // focus is back on this view.
  switch (*modalCode) {
  case ZOMenuBarWindowController::filesCode: return files();
  case ZOMenuBarWindowController::resetCode: return pageReset();
  case ZOMenuBarWindowController::fitCode:
    // Fitting toggles between the page's height (1) and its width (2).
    if (c && !c->performWindowAction(windowaction::kFit))
      c->performWindowAction(config && config->pageFittingStyle() == 2 ? windowaction::kFitToHeight
                                                                       : windowaction::kFitToWidth);
    return;
  case ZOMenuBarWindowController::oneCode:
    if (c) c->performWindowAction(windowaction::kOnePage);
    return;
  case ZOMenuBarWindowController::twoCode:
    if (c) c->performWindowAction(windowaction::kTwoPage);
    return;
  case ZOMenuBarWindowController::playCode: return autoPlayToggle();
  default: return;
  }
}
