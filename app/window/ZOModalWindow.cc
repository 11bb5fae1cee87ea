/*
 * Provides button windows driven by the keyboard, the function that runs such a window modally,
 * and two users of it: the presentation menu bar and a confirmation window. Each create function
 * builds the buttons, stores them in the window's outlets and then calls awakeFromNib, which
 * collects them into the row the arrow keys walk. A button or key ends the modal loop with a code
 * and closes the window, and runModalWindow hands that code to its caller.
 */
#include "app/window/ZOModalWindow.h"

#include "platform/app/Application.h"
#include "platform/base/Log.h"
#include "platform/view/Event.h"
#include "platform/view/Label.h"

namespace {

// One character: a single byte, or one whole UTF-8 sequence.
bool oneCharacter(const std::string &s) {
  if (s.empty()) return false;
  const unsigned char lead = static_cast<unsigned char>(s[0]);
  // The first byte gives the length of the sequence: "é" starts with 0xC3, so it must be exactly 2
  // bytes long.
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return s.size() == length;
}

} // namespace

//----- the shared keyboard scheme

void ZOButtonRowWindow::awakeFromNib() {
  row.clear();
  // Empty outlets are skipped, so the row has no gaps and every entry can be used without a test.
  for (const auto &b : outlets())
    if (b) row.push_back(b);
  for (const auto &b : row) mark(b, false);
  if (!selected.lock() && !row.empty()) select(0);
}

void ZOButtonRowWindow::mark(const std::shared_ptr<ZOModalButton> &b, bool on) {
  b->setHighlight(on);
  if (bordersSelection()) b->setBordered(on);
}

void ZOButtonRowWindow::select(std::size_t index) {
  // The old button is unmarked before the new one is marked. In a row of one button both are the
  // same, and this order leaves it marked.
  if (auto old = selected.lock()) mark(old, false);
  // The index must lie within the row; it is not checked here, so callers test for an empty row
  // first.
  selected = row[index];
  mark(row[index], true);
}

void ZOButtonRowWindow::sendEvent(const plat::Event &event) {
  // Ahead of any first responder: the window's keys work whatever has focus.
  if (event.type() == plat::EventType::KeyDown && schemeKey(event)) return;
  plat::Window::sendEvent(event);
}

void ZOButtonRowWindow::keyDown(const plat::Event &event) {
  if (!schemeKey(event)) plat::Window::keyDown(event);
}

bool ZOButtonRowWindow::schemeKey(const plat::Event &event) {
  const std::string &key = event.charactersIgnoringModifiers();
  // Text that is empty or longer than one character is swallowed: true tells the caller that the
  // key is dealt with.
  if (!oneCharacter(key)) return true;
  std::shared_ptr<ZOModalButton> current = selected.lock();
  const std::size_t n = row.size();
  if (key == plat::utf8Of(plat::downArrowKey) || key == plat::utf8Of(plat::rightArrowKey)) {
    if (!current || n == 0) return true;
    const long tag = current->tag();
    // Tags count from 1 and row indexes from 0, so the current tag is already the next index. Of
    // six buttons, tag 2 leads to index 2, the third button; tag 6 has no successor and wraps to
    // index 0.
    select(tag >= 1 && static_cast<std::size_t>(tag) + 1 <= n ? static_cast<std::size_t>(tag) : 0);
    return true;
  }
  if (key == plat::utf8Of(plat::upArrowKey) || key == plat::utf8Of(plat::leftArrowKey)) {
    if (!current || n == 0) return true;
    const long tag = current->tag();
    // The previous index is the tag less 2: tag 3 leads to index 1, the second button. Tag 1 wraps
    // to the last.
    select(tag >= 2 && static_cast<std::size_t>(tag) <= n ? static_cast<std::size_t>(tag - 2) : n - 1);
    return true;
  }
  if (key == "\r") {
    if (current) current->sendAction();
    return true;
  }
  if (key == "\x1b" || (closesOnM() && (key == "M" || key == "m"))) {
    // Escape ends with code 0, the same answer as the NO button of the confirmation window.
    plat::Application::shared().stopModal(0);
    close();
    return true;
  }
  return false;
}

int runModalWindow(const std::shared_ptr<plat::Window> &window, const std::shared_ptr<plat::Window> &parent) {
  plat::Application &app = plat::Application::shared();
  plat::ApplicationPeer *backing = app.peer();
  if (backing && !window->peer()) {
    // The size is read before the window is shown, so that it can be put back afterwards.
    const plat::Size size = window->contentSize();
    backing->showDocumentWindow(window, std::string());
    // A backing may give a new window its own size first.
    window->setContentSize(size);
  }
  const int code = app.runModal(window);
  // The buttons and Escape close the window themselves; this catches a modal loop that ended in
  // another way.
  if (window->isVisible()) window->close();
  if (backing) backing->dropWindow(*window);
  // Keyboard focus goes back to the parent only if it is still on screen.
  if (parent && parent->isVisible()) parent->makeKeyWindow();
  return code;
}

//----- the presentation menu bar

std::shared_ptr<ZOMenuBarWindowController> ZOMenuBarWindowController::create() {
  auto c = std::make_shared<ZOMenuBarWindowController>();
  auto w = std::make_shared<ZOMenuBarWindow>(barSize);
  auto content = plat::View::create({0, 0, barSize.width, barSize.height});
  content->layer()->setBackgroundColor(plat::Color::gray(0.9));
  // The controller owns the window, and through it the buttons and their callbacks, so these hold
  // the controller weakly to avoid a cycle.
  std::weak_ptr<ZOMenuBarWindowController> weak = c;
  struct Item {
    const char *title;
    void (ZOMenuBarWindowController::*action)();
  };
  const Item items[] = {{"Files", &ZOMenuBarWindowController::files}, {"Reset", &ZOMenuBarWindowController::reset},
                        {"Fit", &ZOMenuBarWindowController::fit},     {"1", &ZOMenuBarWindowController::one},
                        {"2", &ZOMenuBarWindowController::two},       {"Play", &ZOMenuBarWindowController::play}};
  // Must keep the order of the items above: the same index picks title, action and outlet.
  std::shared_ptr<ZOModalButton> *outlets[] = {&w->button1, &w->button2, &w->button3,
                                               &w->button4, &w->button5, &w->button6};
  for (int i = 0; i < 6; ++i) {
    auto b = ZOModalButton::create({8.0 + i * 64, 8, 56, 48});
    // The arrow keys work out the next button from this tag, so tags must run from 1 in row order.
    b->setTag(i + 1);
    b->setTitle(items[i].title);
    const auto action = items[i].action;
    b->setAction(items[i].title, [weak, action](plat::Control &) {
      if (auto self = weak.lock()) ((*self).*action)();
    });
    content->addSubview(b);
    *outlets[i] = b;
  }
  // The toggles say they are on by their title: only the selection has a bezel.
  for (auto *b : {&w->button3, &w->button4, &w->button5, &w->button6}) {
    (*b)->setButtonType(plat::Button::pushOnPushOff);
    (*b)->setAlternateTitle("\u2022 " + (*b)->title());
  }
  c->fitButton = w->button3;
  c->singlePageButton = w->button4;
  c->doublePageButton = w->button5;
  c->playButton = w->button6;
  w->setContentView(content);
  w->setTitle("Zezevo");
  c->barWindow = w;
  // Comes after the outlets are filled, since the row is built from them; it also selects the
  // first button.
  w->awakeFromNib();
  return c;
}

void ZOMenuBarWindowController::windowDidLoad() {
  if (auto b = fitButton.lock()) b->setState(fitWidth ? 1 : 0);
  if (auto b = playButton.lock()) b->setState(playing ? 1 : 0);
  // Any page count other than 2 shows as single page, so exactly one of the two toggles is on.
  if (auto b = singlePageButton.lock()) b->setState(displayPageCount != 2 ? 1 : 0);
  if (auto b = doublePageButton.lock()) b->setState(displayPageCount == 2 ? 1 : 0);
}

void ZOMenuBarWindowController::playDisplay() {
  playing = true;
  if (auto b = playButton.lock()) b->setState(1);
}

void ZOMenuBarWindowController::end(int code) {
  // The code is handed over before the window closes, so the modal loop already has its answer by
  // then.
  plat::Application::shared().stopModal(code);
  barWindow->close();
}

//----- the confirmation window

std::shared_ptr<ZOAlert> ZOAlert::create() {
  auto a = std::make_shared<ZOAlert>();
  auto w = std::make_shared<ZOAlertWindow>(alertSize);
  auto content = plat::View::create({0, 0, alertSize.width, alertSize.height});
  content->layer()->setBackgroundColor(plat::Color::gray(0.95));
  auto message = plat::Label::create({16, 16, alertSize.width - 32, 40});
  message->setNumberOfLines(2);
  content->addSubview(message);
  a->messageField = message;
  // The callbacks hold the alert weakly, because the alert owns the window whose buttons carry
  // them.
  std::weak_ptr<ZOAlert> weak = a;
  w->okButton = ZOModalButton::create({alertSize.width - 200, alertSize.height - 48, 84, 32});
  w->noButton = ZOModalButton::create({alertSize.width - 100, alertSize.height - 48, 84, 32});
  w->okButton->setTitle("OK");
  // Tag 1 puts OK first in the row, so it is selected at the start and Return confirms.
  w->okButton->setTag(1);
  w->okButton->setAction("ok", [weak](plat::Control &) {
    if (auto self = weak.lock()) self->ok();
  });
  w->noButton->setTitle("NO");
  w->noButton->setTag(2);
  w->noButton->setAction("no", [weak](plat::Control &) {
    if (auto self = weak.lock()) self->no();
  });
  content->addSubview(w->okButton);
  content->addSubview(w->noButton);
  w->setContentView(content);
  w->setTitle("Zezevo");
  a->alertWindow = w;
  w->awakeFromNib();
  return a;
}

// The codes are what runModalWindow returns when it runs this window: 1 for OK, 0 for NO.
void ZOAlert::ok() { end(1); }
void ZOAlert::no() { end(0); }

void ZOAlert::end(int code) {
  plat::Application::shared().stopModal(code);
  alertWindow->close();
}
