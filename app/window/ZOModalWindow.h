// The two keyboard-driven modal windows of presentation use: the
// confirmation window (ZOAlert, window ZOAlertWindow: OK or NO) and the
// presentation menu bar (ZOMenuBarWindowController, window
// ZOMenuBarWindow: six buttons). Both run inside Application::runModal and
// are worked with the arrows, Return and Escape: the selection moves by the
// buttons' tags (1 to n in the order of `buttons`), wrapping at both ends;
// Return clicks the selected button. The menu bar marks the selection
// highlighted and bordered and also closes on "M"/"m"; the confirmation
// window marks it highlighted only and passes "m" on as an ordinary key.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/view/Button.h"
#include "platform/view/Window.h"

namespace plat {
class Label;
}

// A button whose selection mark the window sets.
class ZOModalButton : public plat::Button {
public:
  static std::shared_ptr<ZOModalButton> create(const plat::Rect &frame = {}) {
    return std::make_shared<ZOModalButton>(frame);
  }
  explicit ZOModalButton(const plat::Rect &frame = {}) : plat::Button(frame) {}
  void setHighlight(bool on) { setHighlighted(on); }
};

// The keyboard scheme both windows share.
class ZOButtonRowWindow : public plat::Window {
public:
  using plat::Window::Window;

  // buttons = the outlets in tag order; the first is selected when none is.
  void awakeFromNib();
  const std::vector<std::shared_ptr<ZOModalButton>> &buttons() const { return row; }
  std::shared_ptr<ZOModalButton> selectedButton() const { return selected.lock(); }
  void keyDown(const plat::Event &event) override;
  void sendEvent(const plat::Event &event) override;

protected:
  // The outlets, in tag order.
  virtual std::vector<std::shared_ptr<ZOModalButton>> outlets() const = 0;
  // The selection is also bordered.
  virtual bool bordersSelection() const = 0;
  // "M"/"m" close the window as Escape does.
  virtual bool closesOnM() const = 0;

private:
  // The scheme's keys; false for a key it passes on.
  bool schemeKey(const plat::Event &event);
  void mark(const std::shared_ptr<ZOModalButton> &b, bool on);
  void select(std::size_t index);
  std::vector<std::shared_ptr<ZOModalButton>> row;
  std::weak_ptr<ZOModalButton> selected;
};

class ZOMenuBarWindow : public ZOButtonRowWindow {
public:
  using ZOButtonRowWindow::ZOButtonRowWindow;
  std::shared_ptr<ZOModalButton> button1, button2, button3, button4, button5, button6;

protected:
  std::vector<std::shared_ptr<ZOModalButton>> outlets() const override {
    return {button1, button2, button3, button4, button5, button6};
  }
  bool bordersSelection() const override { return true; }
  bool closesOnM() const override { return true; }
};

class ZOAlertWindow : public ZOButtonRowWindow {
public:
  using ZOButtonRowWindow::ZOButtonRowWindow;
  std::shared_ptr<ZOModalButton> okButton, noButton;

protected:
  std::vector<std::shared_ptr<ZOModalButton>> outlets() const override { return {okButton, noButton}; }
  bool bordersSelection() const override { return false; }
  bool closesOnM() const override { return false; }
};

// Runs a window modally over another: shown by the application's backing,
// centred on the parent (its size kept), the parent key again afterwards.
int runModalWindow(const std::shared_ptr<plat::Window> &window, const std::shared_ptr<plat::Window> &parent);

class ZOMenuBarWindowController {
public:
  // The modal result codes of the six actions.
  static constexpr int filesCode = 1;
  static constexpr int resetCode = 2;
  static constexpr int fitCode = 3;
  static constexpr int oneCode = 4;
  static constexpr int twoCode = 5;
  static constexpr int playCode = 6;
  // The window's size in points.
  static constexpr plat::Size barSize{396, 64};

  // The window and its buttons, laid out in code.
  static std::shared_ptr<ZOMenuBarWindowController> create();
  const std::shared_ptr<ZOMenuBarWindow> &window() const { return barWindow; }
  // The toggles take fitWidth, play and displayPageCount.
  void windowDidLoad();
  void playDisplay();
  // Each ends the modal run with its code and closes the window.
  void files() { end(filesCode); }
  void reset() { end(resetCode); }
  void fit() { end(fitCode); }
  void one() { end(oneCode); }
  void two() { end(twoCode); }
  void play() { end(playCode); }

  bool fitWidth = false;
  bool playing = false; // the Part's `play`, which is also the action's name
  std::int64_t displayPageCount = 1;
  std::weak_ptr<plat::Button> fitButton, playButton, singlePageButton, doublePageButton;

private:
  void end(int code);
  std::shared_ptr<ZOMenuBarWindow> barWindow;
};

class ZOAlert {
public:
  static constexpr plat::Size alertSize{420, 120};

  static std::shared_ptr<ZOAlert> create();
  const std::shared_ptr<ZOAlertWindow> &window() const { return alertWindow; }
  // OK ends the modal run with 1, NO with 0; both close the window.
  void ok();
  void no();
  std::weak_ptr<plat::Label> messageField;

private:
  void end(int code);
  std::shared_ptr<ZOAlertWindow> alertWindow;
};
