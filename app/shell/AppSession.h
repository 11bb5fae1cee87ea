// The application run headless, for the driver zzapp, the fuzz target and
// the tests: a HeadlessApplicationPeer (scripted alerts, recorded windows),
// the application installed and launched, time turned on the virtual
// clock, and input (keys, clicks, menu items, URLs) sent as a user would.
// The platform must be initialised headless, with its folders (HOME,
// caches, Documents) under a temporary root. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/HeadlessApplicationPeer.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/view/Dragging.h"

class DIDAZApplicationDelegate;
class WindowController;
class ZOTextSearchView;

class AppSession {
public:
  explicit AppSession(plat::Size windowSize = {900, 700}, double scale = 1);
  ~AppSession();
  AppSession(const AppSession &) = delete;
  AppSession &operator=(const AppSession &) = delete;

  plat::HeadlessApplicationPeer &peer() { return appPeer; }
  // As given on the command line: paths (made absolute) and URLs.
  void open(const std::vector<std::string> &args);
  // As the desktop's URL event.
  void url(const std::string &url);
  // Turns the virtual clock in 10 ms steps, the background steps and the
  // layout of the document views between them.
  void wait(double seconds);
  // "ctrl+o", "shift+ctrl+s", "a": to the key window. False without one.
  bool key(const std::string &spec);
  bool click(double x, double y);
  // Wheel events in the key window at a point: notches (positive down) as
  // line deltas, or a precise move of dy points as a touchpad gives it.
  bool wheel(double x, double y, double notches);
  bool smoothWheel(double x, double y, double dy);
  // Where the document view and the thumbnail panel are scrolled: the
  // document's offset in points of the screen (its content offset times
  // the zoom) and the thumbnail panel's clip origin.
  static std::string scrollDump(WindowController &c);
  // The first visible, enabled item of that title, after its menu updated.
  bool menu(const std::string &title);
  // The answer to the next alert: the button of that title, after typing
  // text into its accessory field.
  void answer(const std::string &button, std::optional<std::string> text = std::nullopt);

  // The side column of the key window: a tab button pressed
  // ("thumbnails", "outline", "search", "bookmarks", "annotations"), the
  // panel collapsed, the first divider dragged to x.
  bool tab(const std::string &name);
  bool collapse();
  bool dragDivider(double x);
  // The key window's content resized, as the desktop does.
  bool resize(double width, double height);
  // A press, drags through the points and a release, in window points.
  bool stroke(const std::vector<plat::Point> &points);
  // The colour panel: a colour chosen; the accessory's width slider moved
  // and its eraser button pressed (on) or released (off).
  bool color(double r, double g, double b, double a);
  bool width(double w);
  bool eraser(bool on);
  // Prints pages first to last of the key window's document to a PDF file
  // through the print panel (answered here) and waits for the job's end;
  // false when it failed.
  bool print(int first, int last, bool landscape, const std::string &out);

  // The key window's search panel: a search of these words; the next or
  // previous row. False without a key window.
  bool find(const std::string &words);
  bool findNext();
  bool findPrev();
  // The rows of the key window's panel by name ("search"); empty for a
  // panel that cannot be dumped.
  std::string dumpPanel(const std::string &name);
  // The search panel's lines of dumpPanel("search").
  static std::string dumpSearchPanel(ZOTextSearchView &panel);

  // The document windows shown and not closed, oldest first.
  std::vector<std::shared_ptr<WindowController>> windows() const;
  std::shared_ptr<WindowController> keyController() const;
  // Windows, alerts shown since the last dump, and the registry.
  std::string dump();
  // The key window's content composited.
  plat::ImageRef snapshot();

  // A key for the modal window that is innermost when the main loop next
  // turns: "right", "left", "up", "down", "return", "escape" or one
  // character. False for anything else.
  bool modalKey(const std::string &spec);
  // The names above as the key's characters; anything else as it is.
  static std::string namedKey(const std::string &name);
  // The presenter's lines of a window's dump: input mode, auto play, full
  // screen, last modal code, the state stack.
  static std::string dumpPresenter(WindowController &c);
  // Text as a dump quotes it: control characters escaped, long texts cut,
  // so that it stays one line.
  static std::string printable(const std::string &text);
  // The key window's page or zoom field ("page", "zoom"): focused, its text
  // replaced by typing, Return pressed. False without one or a field of that name.
  bool type(const std::string &field, const std::string &text);
  // A secondary-button click in the key window, in points.
  bool rightClick(double x, double y);
  // The first enabled item of that title in the last context menu (its
  // submenus searched too), chosen.
  bool menuItem(const std::string &title);
  // Files (paths made file URLs) or URLs dragged over the middle of the key
  // window's document view: moved there, then dropped unless only dragging;
  // dragExit leaves. False without a key window.
  bool drag(const std::vector<std::string> &items, bool drop);
  bool dragExit();
  // The document view's display: fields, configuration, zoom, drop frame,
  // opened URLs; one line each, the same headless and in GTK windows.
  static std::string displayDump(WindowController &c);
  // The bar's and the side column's buttons, one line each: where, the
  // title, the tool tip, and the theme's icon drawn ("none": the title).
  static std::string dumpButtons(WindowController &c);
  // What keeps the window's document view from rest, as a phrase ("the
  // document is still loading", "the view is still moving"…): not opened or
  // loaded, moving, a page or a delayed step of the view pending, the
  // loading counter up, an animation of its layers running (one held at
  // speed 0 aside); empty at rest. The settle step waits for it, headless
  // and in GTK windows.
  static std::string unsettled(WindowController &c);
  // Turns the virtual clock as wait does until the key window's view is at
  // rest (a work budget of steps); empty then, else what did not settle.
  std::string settle();

private:
  plat::HeadlessApplicationPeer appPeer;
  std::shared_ptr<DIDAZApplicationDelegate> delegate;
  std::size_t alertsDumped = 0;
  std::size_t menusDumped = 0;
  plat::DraggingInfo dragInfo(const std::vector<std::string> &items) const;
};
