// The document window's commands: the four page-display modes and the two
// fittings, the black screen over the window, the ink tool with its colour
// panel and accessory (border width, eraser), the bookmark colour and
// replace-open. The style record of the drawing tool is owned here and
// shared with the player's tool, so a change of its colour, opacity or
// width reaches the strokes that follow. The window controller owns one and
// fills in what it reaches through it. Main thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

class LMMarkupAnnotationParam;
class LMPageConfig;
class ZOColorPickerAnnotationAccessoryView;
class lumPDFPlayer;
namespace plat {
class Button;
class ColorPanel;
class ColorWell;
class Slider;
class View;
class Window;
} // namespace plat

class WindowCommands : public std::enable_shared_from_this<WindowCommands> {
public:
  static constexpr long blackScreenTag = 11;
  enum Mode { onePageMode = 0, contiuousOnePageMode = 1, twoPageMode = 2, contiuousTwoPageMode = 3 };

  // What the commands act on.
  std::function<std::shared_ptr<lumPDFPlayer>()> player;
  std::function<std::shared_ptr<LMPageConfig>()> config;
  // The document view's display operation of a mode (without reloading),
  // and the player's reload.
  std::function<void(int mode)> pageDisplay;
  std::function<void()> reload;
  std::function<void()> autoPlayAction;
  // Replace-open: the controller becomes (or stops being) the registry's
  // focus controller; a chosen file opens through the document controller.
  std::function<void(bool)> setFocusController;
  std::function<void(const std::string &url)> openURL;
  std::weak_ptr<plat::Window> window;
  // onePageViewItem, oneContinousPageViewItem, twoPageViewItem, twoContinousPageViewItem, by mode.
  std::array<std::weak_ptr<plat::Button>, 4> modeButtons;
  std::weak_ptr<plat::ColorWell> bookmarkColorWell;
  // The presenter's state indicator: push:kind:imageName:.
  std::function<void(int group, int kind, const std::string &imageName)> statePush;

  void updateButtonStatePageDisplayMode(int mode);
  // The mode button was clicked (its state already toggled).
  void pageMode(int mode, plat::Button &sender);
  void fitToWidth();
  void fitToHeight();

  std::shared_ptr<plat::View> blackScreenView() const;
  void blackScreen(plat::Button &sender);
  // The toolbar's toggle: the state after a click.
  void setBlackScreen(bool on);

  void autoPlay();
  void finder() {}

  void ink(plat::Button &sender);
  void inkColorPanelShow();
  // At a point of the window's content: the panel centred there.
  void inkColorPanelShow(double x, double y);
  void inkColorPanelHide();
  void eraserAnnotation(plat::Button &sender);
  void updateAnnotationColor(plat::ColorPanel &panel);
  void updateAnnotationBoardWidth(plat::Slider &slider);
  void bookmarkColor();
  void updateBookmarkColor(plat::ColorPanel &panel);

  // False when nothing was chosen (the focus is given back then).
  bool replaceOpen(bool hasSender = true);

  const std::shared_ptr<LMMarkupAnnotationParam> &annotMakerParam() const { return param; }
  const std::shared_ptr<ZOColorPickerAnnotationAccessoryView> &accessory() const { return accessoryView; }
  // How often the drawing tool was started with the record.
  int toolStarts() const { return starts; }

private:
  void restartTool();
  void reloadPlayer();

  std::shared_ptr<LMMarkupAnnotationParam> param;
  std::shared_ptr<ZOColorPickerAnnotationAccessoryView> accessoryView;
  int starts = 0;
};
