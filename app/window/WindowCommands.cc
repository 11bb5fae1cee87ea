/*
 * Carries out the window's display, black-screen, ink, bookmark-colour and replace-open commands
 * through callbacks and weak references, most of which are tested before use, so a missing player,
 * window or button usually makes a command do less. The ink commands share one style record:
 * showing the panel fetches it, the panel and accessory callbacks edit it, and the eraser button
 * swaps it for another. Ink and bookmark colour use the same shared colour panel, so each sets up
 * the accessory, alpha and target it needs.
 */
#include "app/window/WindowCommands.h"

#include <cmath>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/lumPDFPlayer.h"
#include "app/window/DIDAZWindow.h"
#include "app/window/ZOColorPickerAnnotationAccessoryView.h"
#include "platform/app/ColorPanel.h"
#include "platform/app/FilePanel.h"
#include "platform/base/Log.h"
#include "platform/view/Button.h"
#include "platform/view/Slider.h"
#include "platform/view/Window.h"

namespace {

// A colour a panel may hand over: finite components within 0…1.
bool validColor(const plat::Color &c) {
  // The finite test is needed besides the range: NaN compares false with both 0 and 1 and would
  // otherwise pass.
  for (double v : {c.red(), c.green(), c.blue(), c.alpha()})
    if (!std::isfinite(v) || v < 0 || v > 1) return false;
  return true;
}

} // namespace

//----- page display

void WindowCommands::updateButtonStatePageDisplayMode(int mode) {
  // Any value outside the four modes counts as continuous one-page: 7 or -1 becomes 1. So one mode
  // is always chosen, and the loop switches the other three buttons off.
  if (mode != onePageMode && mode != twoPageMode && mode != contiuousTwoPageMode) mode = contiuousOnePageMode;
  for (int m = 0; m < 4; ++m)
    if (auto b = modeButtons[m].lock()) b->setState(m == mode ? 1 : 0);
}

// A click has already toggled the button, so a click on the mode that is on arrives with state 0
// and is undone. A click on another mode arrives with state 1 and goes through.
void WindowCommands::pageMode(int mode, plat::Button &sender) {
  if (sender.state() != 1) {
    // The mode already on: it stays on, nothing reloads.
    sender.setState(1);
    return;
  }
  // The display operation does not reload by itself, so the reload comes last, when the new mode
  // is set.
  if (pageDisplay) pageDisplay(mode);
  updateButtonStatePageDisplayMode(mode);
  reloadPlayer();
}

void WindowCommands::fitToWidth() {
  // Both the callback and the configuration it returns may be missing; the reload below runs
  // either way.
  if (std::shared_ptr<LMPageConfig> c = config ? config() : nullptr) c->setPageFittingStyle(2);
  reloadPlayer();
}

void WindowCommands::fitToHeight() {
  if (std::shared_ptr<LMPageConfig> c = config ? config() : nullptr) c->setPageFittingStyle(1);
  reloadPlayer();
}

void WindowCommands::reloadPlayer() {
  if (reload) reload();
}

//----- black screen

std::shared_ptr<plat::View> WindowCommands::blackScreenView() const {
  std::shared_ptr<plat::Window> w = window.lock();
  if (!w || !w->contentView()) return nullptr;
  // The black view is found by its tag among the direct children of the content view. No pointer
  // to it is kept, so removing it from the content view is all it takes to switch it off.
  for (const auto &v : w->contentView()->subviews())
    if (v->tag() == blackScreenTag) return v;
  return nullptr;
}

void WindowCommands::blackScreen(plat::Button &sender) { setBlackScreen(sender.state() == 1); }

void WindowCommands::setBlackScreen(bool on) {
  std::shared_ptr<plat::View> black = blackScreenView();
  if (!on) {
    if (black) black->removeFromSuperview();
    return;
  }
  std::shared_ptr<plat::Window> w = window.lock();
  if (!w || !w->contentView()) return;
  const std::shared_ptr<plat::View> &content = w->contentView();
  // Switching on twice reuses the view already there, so there is never a second one that
  // switching off would leave behind.
  if (black) {
    // To the front: last among the siblings.
    content->addSubview(black);
    return;
  }
  auto v = plat::View::create(content->bounds());
  v->layer()->setBackgroundColor(plat::Color::black());
  v->setAutoresizingMask(255);
  v->setTag(blackScreenTag);
  content->addSubview(v);
}

void WindowCommands::autoPlay() {
  if (autoPlayAction) autoPlayAction();
}

//----- the ink tool

void WindowCommands::ink(plat::Button &sender) {
  // Insertion stops first for either state; showing the panel turns it on again once the record is
  // fetched.
  if (std::shared_ptr<lumPDFPlayer> p = player ? player() : nullptr) p->setAnnotationInserting(false);
  if (sender.state() == 1) inkColorPanelShow();
  else inkColorPanelHide();
  // In full screen with touch input on, the presenter's stack learns the mode.
  auto w = std::dynamic_pointer_cast<DIDAZWindow>(window.lock());
  if (w && w->isFullScreen() && w->acceptsMouseMovedEvents && statePush) {
    if (sender.state() == 1) statePush(3, 8, "pen_state");
    else statePush(3, 7, "touch_state");
  }
}

void WindowCommands::inkColorPanelShow(double x, double y) {
  inkColorPanelShow();
  std::shared_ptr<plat::Window> w = window.lock();
  // The show above returns early without a player or an ink record, so the panel is centred only
  // if it is visible.
  if (w && plat::ColorPanel::shared().isVisible()) plat::ColorPanel::shared().setCenter(*w, {x, y});
}

void WindowCommands::inkColorPanelShow() {
  std::shared_ptr<lumPDFPlayer> p = player ? player() : nullptr;
  if (!p) return;
  param = p->markupAnnotationParam("Ink");
  if (!param) return;
  // The commands own the accessory, and its controls hold these callbacks. A strong capture would
  // make a cycle that keeps both alive.
  std::weak_ptr<WindowCommands> weak = weak_from_this();
  // The accessory is loaded and wired once. Later shows reuse it and only refresh the width and
  // the eraser state below.
  if (!accessoryView) {
    accessoryView = ZOColorPickerAnnotationAccessoryView::load();
    if (auto s = accessoryView->boardWidthSlider())
      s->setAction("updateAnnotationBoardWidth", [weak](plat::Control &sender) {
        if (auto self = weak.lock()) self->updateAnnotationBoardWidth(static_cast<plat::Slider &>(sender));
      });
    if (auto b = accessoryView->eraserAnnotationButton())
      b->setAction("eraserAnnotation", [weak](plat::Control &sender) {
        if (auto self = weak.lock()) self->eraserAnnotation(static_cast<plat::Button &>(sender));
      });
  }
  if (auto s = accessoryView->boardWidthSlider()) s->setDoubleValue(param->borderWidth());
  // The record just fetched is the ink one, so an eraser button left on from an earlier use must
  // go off.
  if (auto b = accessoryView->eraserAnnotationButton()) b->setState(0);
  plat::ColorPanel &panel = plat::ColorPanel::shared();
  panel.setAccessoryView(accessoryView);
  panel.setShowsAlpha(true);
  panel.setTarget(shared_from_this());
  panel.setAction("updateAnnotationColor", [weak](plat::ColorPanel &sender) {
    if (auto self = weak.lock()) self->updateAnnotationColor(sender);
  });
  // The panel shows the record's style; the record keeps it.
  const plat::Color border = param->borderColor().value_or(plat::Color::black());
  // The record keeps colour and opacity apart, the panel joins them. Red with opacity 0.4 goes in
  // as red with alpha 0.4, and is written back below as opacity 0.4 and red with alpha 1.
  panel.setColor(border.withAlpha(param->opacity()));
  panel.orderFront();
  param->setOpacity(panel.alpha());
  param->setBorderColor(panel.color().withAlpha(1));
  p->setAnnotationInserting(true);
  p->markupAnnotationInsert(param);
  ++starts;
}

void WindowCommands::inkColorPanelHide() {
  plat::ColorPanel &panel = plat::ColorPanel::shared();
  panel.setAccessoryView(nullptr);
  panel.setShowsAlpha(false);
  // The panel is shared, so its target and action are cleared; otherwise later colour changes
  // would still reach the ink record.
  panel.clearTargetAndAction();
  panel.orderOut();
  if (std::shared_ptr<lumPDFPlayer> p = player ? player() : nullptr) p->setAnnotationInserting(false);
}

void WindowCommands::restartTool() {
  std::shared_ptr<lumPDFPlayer> p = player ? player() : nullptr;
  if (!p || !param) return;
  // Insertion goes off and on again before the same record is handed over, so the player begins a
  // new insertion.
  p->setAnnotationInserting(false);
  p->setAnnotationInserting(true);
  p->markupAnnotationInsert(param);
  ++starts;
}

void WindowCommands::eraserAnnotation(plat::Button &sender) {
  std::shared_ptr<lumPDFPlayer> p = player ? player() : nullptr;
  if (!p) return;
  if (sender.state() == 1) {
    p->setAnnotationInserting(false);
    p->setAnnotationInserting(true);
    // From here the record is the eraser's, and changes of colour or width go to it until the
    // button is released and the ink record is fetched again.
    param = p->markupAnnotationParam("Eraser");
    if (param) param->setType("Eraser");
  } else {
    param = p->markupAnnotationParam("Ink");
  }
  if (!param) return;
  p->markupAnnotationInsert(param);
  ++starts;
}

void WindowCommands::updateAnnotationColor(plat::ColorPanel &panel) {
  if (!param) return;
  const plat::Color c = panel.color();
  if (!validColor(c)) {
    plat::log::printf(plat::LogLevel::Warning, "colour panel: a colour with components outside 0 to 1 was ignored");
    return;
  }
  const plat::Color border = c.withAlpha(1);
  const double alpha = panel.alpha();
  // The tool restarts only on a real change, and before the record takes the new values. The
  // colour is compared with alpha 1, as it is stored, so moving only the alpha from 1 to 0.5 is
  // noticed through the opacity.
  if (param->borderColor() != border || param->opacity() != alpha) restartTool();
  param->setBorderColor(border);
  param->setOpacity(alpha);
}

void WindowCommands::updateAnnotationBoardWidth(plat::Slider &slider) {
  if (!param) return;
  const double width = slider.doubleValue();
  // Zero is accepted; negative, infinite and NaN widths leave the record and the tool as they
  // were.
  if (!std::isfinite(width) || width < 0) {
    plat::log::printf(plat::LogLevel::Warning, "colour panel: a border width that is no number was ignored");
    return;
  }
  if (param->borderWidth() != width) restartTool();
  param->setBorderWidth(width);
}

void WindowCommands::bookmarkColor() {
  plat::ColorPanel &panel = plat::ColorPanel::shared();
  // The command is a toggle: a panel already visible is closed, even if the ink tool opened it.
  if (panel.isVisible()) {
    panel.clearTargetAndAction();
    panel.orderOut();
    return;
  }
  // Takes away the width slider and eraser that the ink tool may have left on the shared panel.
  panel.setAccessoryView(nullptr);
  panel.setShowsAlpha(false);
  panel.orderFront();
  std::weak_ptr<WindowCommands> weak = weak_from_this();
  panel.setTarget(shared_from_this());
  panel.setAction("updateBookmarkColor", [weak](plat::ColorPanel &sender) {
    if (auto self = weak.lock()) self->updateBookmarkColor(sender);
  });
}

void WindowCommands::updateBookmarkColor(plat::ColorPanel &panel) {
  if (!validColor(panel.color())) return;
  if (auto well = bookmarkColorWell.lock()) well->setColor(panel.color());
}

//----- replace-open

bool WindowCommands::replaceOpen(bool hasSender) {
  if (!hasSender) return false;
  // The focus is taken before the dialog runs and given back on both ways out, so it never
  // outlasts this call.
  if (setFocusController) setFocusController(true);
  plat::OpenPanel panel;
  panel.setCanChooseFiles(true);
  panel.setCanChooseDirectories(true);
  panel.setAllowsMultipleSelection(false);
  panel.setAllowedFileTypes({"pdf"});
  if (panel.runModal() != plat::SavePanel::ModalResponseOK || panel.urls().empty()) {
    // Cancelled: the next document opened elsewhere must not take this window.
    if (setFocusController) setFocusController(false);
    return false;
  }
  const std::string url = panel.urls().front();
  plat::log::printf(plat::LogLevel::Info, "selected URL: %s", url.c_str());
  if (openURL) openURL(url);
  // A refused URL (a folder) leaves the focus here: give it back as well.
  if (setFocusController) setFocusController(false);
  // True means that a file was chosen, not that it opened: the open callback reports nothing back.
  return true;
}
