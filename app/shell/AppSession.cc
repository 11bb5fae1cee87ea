/*
 * Drives the application through a headless window peer: it opens documents, plays keys, clicks,
 * drags and menu picks into the key window, and prints the resulting state as text. Input methods
 * look up the key window or its controller first and return false when there is none. Much of what
 * an input starts finishes later, as queued steps, loaded pages or animations, so a caller turns
 * the loop with wait or settle before reading a dump. The session's peer also records the alerts
 * shown and menus popped, which dump prints and menuItem picks from. Setup and teardown act on the
 * process-wide application object.
 */
#include "app/shell/AppSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/lumPDFPlayer.h"
#include "app/panels/DIDAZThumbnailView.h"
#include "app/panels/ZOTextSearchView.h"
#include "app/shell/AppURL.h"
#include "app/shell/DIDAZApplication.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/DIDAZView.h"
#include "app/shell/DocumentController.h"
#include "app/shell/RWDocumentManagerReset.h"
#include "app/shell/WindowController.h"
#include "app/window/WindowActionNames.h"
#include "app/window/ZOColorPickerAnnotationAccessoryView.h"
#include "app/window/ZODRagBoxView.h"
#include "app/window/ZOStateView.h"
#include "platform/app/Alert.h"
#include "platform/app/Application.h"
#include "platform/app/ColorPanel.h"
#include "platform/app/DocumentController.h"
#include "platform/app/Menu.h"
#include "platform/app/Pasteboard.h"
#include "platform/app/PrintSession.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Paths.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/base/Text.h"
#include "platform/layer/Layer.h"
#include "platform/view/Button.h"
#include "platform/view/ClipView.h"
#include "platform/view/Event.h"
#include "platform/view/Label.h"
#include "platform/view/ProgressIndicator.h"
#include "platform/view/Slider.h"
#include "platform/view/TextField.h"

// The peer is set before the delegate is installed and finishLaunching comes last, so whatever
// launching triggers already finds both in place. The delegate is also held in a member for the
// session's lifetime.
AppSession::AppSession(plat::Size windowSize, double scale) : appPeer(windowSize, scale) {
  plat::Application &app = plat::Application::shared();
  app.setPeer(&appPeer);
  delegate = std::make_shared<DIDAZApplicationDelegate>();
  DIDAZApplication::install(delegate);
  app.finishLaunching();
}

AppSession::~AppSession() {
  // Background steps still queued end first: closing a document waits for
  // them, and headless nothing else would run them.
  wait(0.5);
  // The state is reset while the peer is still set, and the peer is cleared last. The shared
  // application outlives this session, so it must not keep a pointer to appPeer once the members
  // are destroyed.
  resetApplicationState();
  plat::Application::shared().setPeer(nullptr);
}

// Turns command line arguments into URLs and opens them in one call. An argument that neither
// starts with a slash nor has a scheme counts as relative to the current directory: "a.pdf" run
// from /tmp becomes /tmp/a.pdf before it is normalised. Absolute paths, URLs and empty strings go
// to normalizeOpenURL as they are.
void AppSession::open(const std::vector<std::string> &args) {
  std::vector<std::string> urls;
  for (const std::string &a : args) {
    if (!a.empty() && a[0] != '/' && appurl::scheme(a).empty()) {
      // With an error code, absolute reports a failure by returning an empty path instead of
      // throwing.
      std::error_code ec;
      urls.push_back(plat::normalizeOpenURL(std::filesystem::absolute(a, ec).string()));
    } else {
      urls.push_back(plat::normalizeOpenURL(a));
    }
  }
  plat::Application::shared().openURLs(urls);
}

void AppSession::url(const std::string &u) { DIDAZApplicationDelegate::handleURLEvent(u); }

// Advances the application by hundredths of a second. A turn runs the queued background steps,
// then the main loop, then lays out the scroll views, so work posted by one stage can be picked up
// by the next or by the following turn.
void AppSession::wait(double seconds) {
  // Rounds to the nearest hundredth with at least one turn: 0.5 gives 50, 0.014 gives 1, and 0
  // still gives 1, so a call always makes some progress.
  const int steps = std::max(1, static_cast<int>(seconds * 100 + 0.5));
  for (int i = 0; i < steps; ++i) {
    if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
    plat::MainLoop::main().runFor(0.01);
    // The window list is fetched again after the loop has run, because a turn can open or close
    // windows.
    for (const auto &c : windows()) {
      for (const auto &v : c->getPDFView()->subviews())
        if (auto s = std::dynamic_pointer_cast<LMScrollView>(v)) s->layoutSubviews();
    }
  }
}

namespace {

// A layer of the tree whose animation is still running; one held at speed 0
// (a frame frozen on purpose) never ends and counts as shown.
bool layerAnimating(const plat::Layer &layer) {
  // Tested before the sublayers, so a layer at speed 0 also hides animations running anywhere
  // below it; otherwise settle would wait for them until its budget ran out.
  if (layer.speed() == 0) return false;
  if (layer.hasAnimations()) return true;
  for (const std::shared_ptr<plat::Layer> &sub : layer.sublayers())
    if (layerAnimating(*sub)) return true;
  return false;
}

} // namespace

// Names the first thing still in progress in the window, or returns an empty string when it is at
// rest. The text is meant for a reader: settle hands it back when it gives up.
std::string AppSession::unsettled(WindowController &c) {
  std::shared_ptr<DIDAZDocument> d = c.pdfDoc();
  std::shared_ptr<lumPDFPlayer> player = d ? d->player() : nullptr;
  std::shared_ptr<LMScrollView> scroll = player ? player->scrollView() : nullptr;
  // This test has to stay first. A non-null scroll view implies a non-null player and document,
  // and the checks below dereference player and scroll without testing them again.
  if (!scroll) return "the document has not opened in the window";
  if (player->isScrollViewLoading() || !scroll->isUserInteractionEnabled()) return "the document is still loading";
  if (scroll->reloading()) return "the view is still reloading";
  if (player->isPageLoading()) return "a page is still loading";
  if (c.getPDFView() && c.getPDFView()->openGotoPending()) return "the page the open asks for is still to be gone to";
  if (c.getPDFView() && c.getPDFView()->keyGotoPending()) return "the page a key asks for is still to be gone to";
  if (c.getPDFView() && c.getPDFView()->zoomFieldPending()) return "the zoom field is still to show the new zoom";
  if (c.thumbnailsPending()) return "the thumbnails still wait for the shown page";
  if (auto thumbs =
          std::dynamic_pointer_cast<DIDAZThumbnailView>(c.sideColumn()->panel(SideColumn::thumbnails).panelView());
      thumbs && thumbs->imagesPending())
    return "a thumbnail is still being drawn";
  if (scroll->ing()) return "the view is still moving (a scroll or zoom animation)";
  if (scroll->stepPending()) return "the view's delayed zoom or layout step is still to run";
  if (player->isLoading()) return "the document's loading counter is still above 0";
  if (const std::shared_ptr<plat::View> &content = c.window()->contentView();
      content && layerAnimating(*content->layer()))
    return "an animation in the window is still running (a fade, a slide)";
  return {};
}

// Turns the loop until the key window has nothing pending. An empty result means success;
// otherwise the result is the last reason seen. Call it between an input and a dump that should
// show the input's outcome.
std::string AppSession::settle() {
  // Generous: a page turn takes a few dozen steps.
  constexpr int settleSteps = 6000;
  std::string why = "no document window is open";
  // What the steps before posted (a key's action) runs first.
  plat::MainLoop::main().runFor(0);
  // 6000 turns of 0.01 seconds come to about 60 seconds of loop time. The test comes before the
  // wait, so a window already at rest costs no turn.
  for (int i = 0; i < settleSteps; ++i) {
    std::shared_ptr<WindowController> c = keyController();
    // The assignment happens only when there is a key controller. While there is none, why keeps
    // its previous text, at first the "no document window" one.
    if (c && (why = unsettled(*c)).empty()) return {};
    wait(0.01);
  }
  return why;
}

namespace {

// Uses the stream's default format of six significant digits, which keeps dumps short and steady:
// 150.0 prints as 150 and 1.0/3 as 0.333333.
std::string number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// " "Title" [Sub (disabled), …] | "Title"": a context menu's items.
std::string menuText(const plat::Menu &menu) {
  std::string out;
  // A flag instead of an index, since separators and hidden items are skipped and the first one
  // printed need not be item 0. Copy, a separator, then Zoom with In and a disabled Out gives:
  // "Copy" | "Zoom" [In, Out (disabled)]. Only one level of submenu is written.
  bool first = true;
  for (const auto &item : menu.items()) {
    if (item->isSeparator() || item->isHidden()) continue;
    out += first ? " \"" : " | \"";
    first = false;
    out += item->title() + "\"" + (item->isEnabled() ? "" : " (disabled)");
    if (!item->submenu()) continue;
    out += " [";
    bool firstSub = true;
    for (const auto &sub : item->submenu()->items()) {
      if (sub->isSeparator() || sub->isHidden()) continue;
      out += (firstSub ? "" : ", ") + sub->title() + (sub->isEnabled() ? "" : " (disabled)");
      firstSub = false;
    }
    out += "]";
  }
  return out;
}

// Pane frames, button states, the ink record and the black view.
void dumpWindowParts(std::ostringstream &out, WindowController &c) {
  const SideColumn &column = *c.sideColumn();
  out << "  panes:";
  for (int i = 0; i < 3; ++i) {
    const plat::View &pane = *column.pane(i);
    const plat::Rect f = pane.frame();
    // The semicolon goes between panes, so it follows panes 0 and 1 but not 2; a hidden pane still
    // prints its frame.
    out << " " << number(f.origin.x) << "," << number(f.origin.y) << " " << number(f.size.width) << "x"
        << number(f.size.height) << (pane.isHidden() ? " hidden" : "") << (i < 2 ? ";" : "");
  }
  out << "\n  tabs:";
  for (int t = 0; t < SideColumn::tabCount; ++t)
    out << " " << SideColumn::tabNames[t] << "=" << column.button(static_cast<SideColumn::Tab>(t))->state();
  out << " title \"" << column.listTitle()->text() << "\"\n";
  out << "  buttons:";
  for (const auto &b : c.buttons) out << " " << b->title() << "=" << b->state();
  out << " " << c.blackButton->title() << "=" << c.blackButton->state() << "\n";
  // The ink line is left out altogether when there is no parameter object, and an ink without a
  // border colour is reported as black.
  if (const std::shared_ptr<LMMarkupAnnotationParam> &ink = c.commands()->annotMakerParam()) {
    const plat::Color color = ink->borderColor().value_or(plat::Color::black());
    out << "  ink: type \"" << ink->type() << "\" color " << number(color.red()) << "," << number(color.green()) << ","
        << number(color.blue()) << " opacity " << number(ink->opacity()) << " width " << number(ink->borderWidth())
        << "\n";
  }
  std::shared_ptr<plat::View> black = c.commands()->blackScreenView();
  out << "  black view: " << (black ? "shown" : "none") << "\n";
}

} // namespace

// Collects the visible document windows in the order of the open documents. A controller attached
// to more than one document is returned once, so dump does not number the same window twice.
std::vector<std::shared_ptr<WindowController>> AppSession::windows() const {
  std::vector<std::shared_ptr<WindowController>> out;
  for (const auto &d : plat::DocumentController::shared().documents())
    for (const auto &c : d->windowControllers())
      if (auto w = std::dynamic_pointer_cast<WindowController>(c); w && w->window() && w->window()->isVisible())
        if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  return out;
}

// Null when there is no key window, and also when the key window's controller is of another type,
// so callers must test the result even while some window has the focus.
std::shared_ptr<WindowController> AppSession::keyController() const {
  std::shared_ptr<plat::Window> key = plat::Window::keyWindow();
  return key ? std::dynamic_pointer_cast<WindowController>(key->windowController()) : nullptr;
}

// Sends one key press to the key window. The spec is modifiers and a key joined by plus signs,
// with the modifiers in any letter case: "Ctrl+Shift+g" sets two modifier bits and sends "g", and
// "ctrl+left" sends the left arrow. True means the key was delivered, not that something handled
// it.
bool AppSession::key(const std::string &spec) {
  std::shared_ptr<plat::Window> w = plat::Window::keyWindow();
  plat::HeadlessWindowPeer *p = w ? appPeer.peerOf(*w) : nullptr;
  if (!p) return false;
  unsigned modifiers = 0;
  std::string rest = spec;
  for (;;) {
    std::size_t plus = rest.find('+');
    // A plus sign at the very end is the key itself and not a separator: "ctrl++" loses "ctrl+" in
    // the first round, and the remaining "+" stops the loop here and is sent. A prefix that is not
    // a known modifier stops it as well, and the text left is taken as the key.
    if (plus == std::string::npos || plus + 1 >= rest.size()) break;
    const std::string m = plat::text::toLower(rest.substr(0, plus));
    if (m == "ctrl") modifiers |= plat::ControlKey;
    else if (m == "shift") modifiers |= plat::ShiftKey;
    else if (m == "alt") modifiers |= plat::AlternateKey;
    else break;
    rest = rest.substr(plus + 1);
  }
  rest = namedKey(rest);
  p->key(rest, modifiers, 0, rest);
  return true;
}

bool AppSession::click(double x, double y) {
  std::shared_ptr<plat::Window> w = plat::Window::keyWindow();
  plat::HeadlessWindowPeer *p = w ? appPeer.peerOf(*w) : nullptr;
  if (!p) return false;
  p->click({x, y});
  return true;
}

bool AppSession::wheel(double x, double y, double notches) {
  std::shared_ptr<plat::Window> w = plat::Window::keyWindow();
  plat::HeadlessWindowPeer *p = w ? appPeer.peerOf(*w) : nullptr;
  if (!p || !std::isfinite(notches)) return false;
  // One event a notch, as GDK gives them; down moves the content up.
  for (int i = 0; i < std::abs(int(notches)); ++i) p->wheel({x, y}, 0, notches > 0 ? -1 : 1);
  return true;
}

// Sends the whole distance as a single event with the smooth flag set, where wheel sends one event
// per notch. The sign is turned as there: a positive dy goes out as a negative delta.
bool AppSession::smoothWheel(double x, double y, double dy) {
  std::shared_ptr<plat::Window> w = plat::Window::keyWindow();
  plat::HeadlessWindowPeer *p = w ? appPeer.peerOf(*w) : nullptr;
  if (!p || !std::isfinite(dy)) return false;
  p->wheel({x, y}, 0, -dy, true);
  return true;
}

// Reports the scroll positions of the document and the thumbnails, rounded to whole units so that
// tiny differences do not change the text. The document offset is multiplied by the zoom first: an
// offset of 100.4 at zoom 1.5 is 150.6 and prints as 151.
std::string AppSession::scrollDump(WindowController &c) {
  std::ostringstream out;
  std::shared_ptr<DIDAZDocument> d = c.pdfDoc();
  std::shared_ptr<lumPDFPlayer> player = d ? d->player() : nullptr;
  std::shared_ptr<LMScrollView> scroll = player ? player->scrollView() : nullptr;
  if (scroll) {
    const plat::Point o = scroll->contentOffset();
    out << "  scroll: page " << player->currentPageNo() << " document " << number(std::round(o.x * scroll->zoomScale()))
        << "," << number(std::round(o.y * scroll->zoomScale()));
  } else {
    out << "  scroll: no document";
  }
  if (auto clip = std::dynamic_pointer_cast<plat::ClipView>(c.sideColumn()->panel(SideColumn::thumbnails).clipView()))
    out << " thumbnails " << number(std::round(clip->bounds().origin.y));
  out << "\n";
  return out.str();
}

// Picks an item of the menu bar by its exact title, looking in the top menus and not in deeper
// submenus. The first visible, enabled match is used, so a disabled item does not block one of the
// same title in a later menu. The result is that of sending its action.
bool AppSession::menu(const std::string &title) {
  const std::shared_ptr<plat::Menu> &main = plat::Application::shared().mainMenu();
  if (!main) return false;
  for (const auto &top : main->items()) {
    if (!top->submenu()) continue;
    // Refreshes the items before their enabled state is read below; without it the test could go
    // by the state from an earlier look.
    top->submenu()->update();
    for (const auto &item : top->submenu()->items())
      if (item->title() == title && !item->isHidden() && item->isEnabled())
        return plat::Application::shared().sendAction(item->action());
  }
  return false;
}

// Prepares the reply to an alert, so it is called before the step that raises the alert. The
// lambda copies both arguments because it runs after this call has returned.
void AppSession::answer(const std::string &button, std::optional<std::string> text) {
  appPeer.answerAlertWith([button, text](const plat::Alert &alert) {
    if (text)
      if (auto field = std::dynamic_pointer_cast<plat::TextField>(alert.accessoryView())) field->setText(*text);
    std::vector<std::string> titles = alert.buttonTitles();
    auto it = std::find(titles.begin(), titles.end(), button);
    // The code is the first button's code plus the position of the title: with Save, Discard and
    // Cancel, "Cancel" gives an offset of 2. A title the alert does not have falls back to offset
    // 0, the first button.
    return plat::Alert::AlertFirstButtonReturn + static_cast<int>(it == titles.end() ? 0 : it - titles.begin());
  });
}

// Acts like a press on a side column tab: the state is flipped before the action is sent, so a
// handler reading the button sees the new value. Calling it twice with one name therefore flips
// the button on and back off, unless the handler sets it otherwise.
bool AppSession::tab(const std::string &name) {
  std::shared_ptr<WindowController> c = keyController();
  if (!c) return false;
  for (int t = 0; t < SideColumn::tabCount; ++t) {
    if (name != SideColumn::tabNames[t]) continue;
    plat::Button &b = *c->sideColumn()->button(static_cast<SideColumn::Tab>(t));
    b.setState(b.state() ? 0 : 1);
    return b.sendAction();
  }
  return false;
}

bool AppSession::collapse() {
  std::shared_ptr<WindowController> c = keyController();
  if (!c) return false;
  c->sideColumn()->collapseRightView();
  return true;
}

// Drags the first divider of the side column to x in window coordinates. It starts from the
// divider's centre, converted from the split view to the window, and keeps that y so that the
// movement is purely horizontal.
bool AppSession::dragDivider(double x) {
  std::shared_ptr<WindowController> c = keyController();
  plat::HeadlessWindowPeer *p = c ? appPeer.peerOf(*c->window()) : nullptr;
  if (!p) return false;
  const std::shared_ptr<DIDAZSplitView> &split = c->sideColumn()->splitView();
  std::vector<plat::Rect> dividers = split->dividerRects();
  if (dividers.empty()) return false;
  const plat::Point from = split->convertPointToView(
      {dividers[0].minX() + dividers[0].size.width / 2, dividers[0].minY() + dividers[0].size.height / 2}, nullptr);
  p->drag(from, {x, from.y}, 4);
  return true;
}

bool AppSession::resize(double width, double height) {
  std::shared_ptr<WindowController> c = keyController();
  // Written as negated comparisons so that NaN is refused together with zero and negative sizes.
  if (!c || !(width > 0) || !(height > 0)) return false;
  c->window()->setContentSize({width, height});
  return true;
}

// Plays one press, the moves and one release over the points. A single point gives a press and a
// release in the same place with no move between them.
bool AppSession::stroke(const std::vector<plat::Point> &points) {
  std::shared_ptr<plat::Window> w = plat::Window::keyWindow();
  plat::HeadlessWindowPeer *p = w ? appPeer.peerOf(*w) : nullptr;
  if (!p || points.empty()) return false;
  p->mouseDown(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) p->mouseDragged(points[i]);
  p->mouseUp(points.back());
  return true;
}

// Goes through the shared colour panel, as a pick by the user would, so it needs no key window and
// always returns true. Who receives the colour depends on what is listening to the panel.
bool AppSession::color(double r, double g, double b, double a) {
  plat::ColorPanel::shared().peerColorChanged(plat::Color::rgb(r, g, b, a));
  return true;
}

// Setting the value alone is not relied on to run the slider's handler, so the action is sent
// afterwards. False also covers a window whose accessory view does not exist yet.
bool AppSession::width(double w) {
  std::shared_ptr<WindowController> c = keyController();
  std::shared_ptr<plat::Slider> slider =
      c && c->commands()->accessory() ? c->commands()->accessory()->boardWidthSlider() : nullptr;
  if (!slider) return false;
  slider->setDoubleValue(w);
  return slider->sendAction();
}

// Sets the button to the wanted state instead of flipping it as tab does, so asking for the same
// state twice leaves it there; the action is sent both times.
bool AppSession::eraser(bool on) {
  std::shared_ptr<WindowController> c = keyController();
  std::shared_ptr<plat::Button> b =
      c && c->commands()->accessory() ? c->commands()->accessory()->eraserAnnotationButton() : nullptr;
  if (!b) return false;
  b->setState(on ? 1 : 0);
  return b->sendAction();
}

// Prints pages first to last into the file out and waits for the job. It works only with the
// headless print peer, since a real one would put up a panel that nobody answers; with any other
// peer it returns false before printing starts.
bool AppSession::print(int first, int last, bool landscape, const std::string &out) {
  std::shared_ptr<WindowController> c = keyController();
  auto *peer = dynamic_cast<plat::HeadlessPrintPeer *>(&plat::PrintSession::peer());
  if (!c || !peer) return false;
  // The panel's answer and the end callback are both in place before printDocument, which may ask
  // for the one and report through the other during the call.
  peer->answerPanels({{true, [=](plat::PrintInfo &info) {
                         info.ranges = {{first, last}};
                         info.orientation =
                             landscape ? plat::PrintOrientation::Landscape : plat::PrintOrientation::Portrait;
                         info.outputPath = out;
                       }}});
  // Empty means the job has not reported yet, which the loop must tell apart from a job that ended
  // with false.
  std::optional<bool> ended;
  c->printing()->onJobEnd = [&ended](bool ok) { ended = ok; };
  c->printDocument();
  // A page per turn: a work budget of turns, not of time.
  for (int turn = 0; turn < 100000 && !ended; ++turn) plat::MainLoop::main().runFor(0.01);
  // The callback refers to the local variable ended, so it is removed before returning; a job that
  // outlasts the budget would otherwise write to a dead variable. Such a job counts as failed.
  c->printing()->onJobEnd = nullptr;
  return ended.value_or(false);
}

// Starts a search as the panel's own field does. True means that the words were handed over; the
// hits arrive page by page afterwards, so the loop has to turn before the rows are read.
bool AppSession::find(const std::string &words) {
  std::shared_ptr<WindowController> c = keyController();
  ZOTextSearchView *s = c ? c->searchPanel() : nullptr;
  if (!s) return false;
  s->findWords(words);
  return true;
}

bool AppSession::findNext() { return keyController() && keyController()->performWindowAction(windowaction::kFindNext); }
bool AppSession::findPrev() { return keyController() && keyController()->performWindowAction(windowaction::kFindPrev); }

// "search" is the one panel name known here. Another name, or no key window, gives an empty
// string, whereas a search without hits still prints its heading with 0 rows.
std::string AppSession::dumpPanel(const std::string &name) {
  std::shared_ptr<WindowController> c = keyController();
  ZOTextSearchView *s = c && name == "search" ? c->searchPanel() : nullptr;
  return s ? dumpSearchPanel(*s) : std::string();
}

std::string AppSession::dumpSearchPanel(ZOTextSearchView &panel) {
  ZOTextSearchView *s = &panel;
  std::ostringstream out;
  out << "panel search: " << s->numberOfRows() << " rows, selected " << s->selectedRow() << "\n";
  for (int row = 0; row < s->numberOfRows(); ++row) {
    out << "  " << s->textOfCell(row, 0) << " \"" << s->contentsOfRow(row) << "\" height " << s->heightOfRow(row);
    // The coloured part is written as byte offset plus length in the text shown: "red 12+4" covers
    // bytes 12 to 15. Rows without a coloured part omit it.
    if (auto red = s->coloredRange(row)) out << " red " << red->first << "+" << red->second;
    out << "\n";
  }
  return out.str();
}

// Writes the state of the visible windows, then what the application shares: alerts, menus, the
// pasteboard and the registry. The windows part can be repeated freely, but the alerts and menus
// are consumed as they are printed.
std::string AppSession::dump() {
  std::ostringstream out;
  int n = 0;
  std::shared_ptr<WindowController> key = keyController();
  for (const auto &c : windows()) {
    std::shared_ptr<Document> d = c->document();
    out << "window " << ++n << (c == key ? " (key)" : "") << ": title \"" << c->window()->title() << "\" url \""
        << (d ? d->fileURL() : std::string()) << "\"\n";
    out << "  page \"" << c->pageField->text() << "\" count \"" << c->countLabel->text() << "\" zoom \""
        << c->zoomField->text() << "\" page field " << (c->pageField->isEditable() ? "on" : "off") << "\n";
    out << "  enabled:";
    for (const auto &b : c->buttons)
      if (b->isEnabled()) out << " " << b->title();
    out << (c->printItemEnabled() ? " Print" : "") << (c->saveItemEnabled() ? " Save" : "") << "\n";
    std::shared_ptr<plat::ProgressIndicator> bar = c->progressBar();
    out << "  progress " << (bar->isHiddenOrHasHiddenAncestor() ? "hidden" : "shown") << " " << bar->doubleValue()
        << "\n";
    dumpWindowParts(out, *c);
    out << dumpPresenter(*c);
    out << displayDump(*c);
  }
  const auto &alerts = appPeer.alertsShown();
  // The counter is a member and is not reset here, so each alert appears in one dump only: after
  // three alerts and a dump, the next dump starts with the fourth. The menus below work the same
  // way.
  for (; alertsDumped < alerts.size(); ++alertsDumped) {
    out << "alert \"" << alerts[alertsDumped].message << "\" [";
    for (std::size_t i = 0; i < alerts[alertsDumped].buttons.size(); ++i)
      out << (i ? " " : "") << alerts[alertsDumped].buttons[i];
    out << "]" << (alerts[alertsDumped].hasAccessory ? " with a field" : "") << "\n";
  }
  const auto &menus = appPeer.menusPopped();
  for (; menusDumped < menus.size(); ++menusDumped) out << "menu:" << menuText(*menus[menusDumped].menu) << "\n";
  if (std::optional<std::string> board = plat::Pasteboard::general().stringForType())
    out << "pasteboard \"" << printable(*board) << "\"\n";
  out << "registry:";
  for (const std::string &k : RWDocumentManager::share().keys()) out << " " << k;
  out << "\n";
  return out.str();
}

plat::ImageRef AppSession::snapshot() {
  std::shared_ptr<plat::Window> w = plat::Window::keyWindow();
  plat::HeadlessWindowPeer *p = w ? appPeer.peerOf(*w) : nullptr;
  return p ? p->snapshot(true) : nullptr;
}

//----- the presenter

std::string AppSession::namedKey(const std::string &name) {
  // Encodes a code point as three UTF-8 bytes, which is right for U+0800 to U+FFFF, so the key
  // constants passed in must lie in that range. U+F702, for example, becomes the bytes EF 9C 82.
  auto functionKey = [](char32_t c) {
    return std::string{char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
  };
  const std::string n = plat::text::toLower(name);
  if (n == "return") return "\r";
  if (n == "escape") return "\x1b";
  if (n == "left") return functionKey(plat::leftArrowKey);
  if (n == "right") return functionKey(plat::rightArrowKey);
  if (n == "up") return functionKey(plat::upArrowKey);
  if (n == "down") return functionKey(plat::downArrowKey);
  if (n == "pagedown") return functionKey(plat::pageDownKey);
  if (n == "pageup") return functionKey(plat::pageUpKey);
  if (n == "home") return functionKey(plat::homeKey);
  if (n == "end") return functionKey(plat::endKey);
  // Anything else is returned untouched, in its original letter case, so "G" stays "G" and plain
  // characters pass through.
  return name;
}

// Queues a key for the modal window and returns at once. A modal run blocks the step that opens
// it, so the key has to be posted before that step. True means queued; a missing modal window
// shows up only as a warning in the log. The session must still exist when the loop runs the
// posted step.
bool AppSession::modalKey(const std::string &spec) {
  const std::string characters = namedKey(spec);
  // Four bytes is the longest UTF-8 encoding of one character. Named keys have been translated by
  // now, so a longer string such as a misspelt name is refused here.
  if (characters.empty() || characters.size() > 4) return false;
  // Delivered when the loop turns: by then the modal run that the steps
  // before opened is the innermost.
  plat::MainLoop::main().post([this, characters] {
    std::shared_ptr<plat::Window> w = plat::Application::shared().modalWindow();
    plat::HeadlessWindowPeer *p = w ? appPeer.peerOf(*w) : nullptr;
    if (!p) {
      plat::log::printf(plat::LogLevel::Warning, "%s", "modal-key: no modal window to take the key");
      return;
    }
    p->key(characters, 0, 0, characters);
  });
  return true;
}

// Makes text fit on one line of a dump: quotes, backslashes and control bytes are escaped, and
// other bytes, including those of UTF-8 letters, are copied. An escape byte becomes \x1b.
std::string AppSession::printable(const std::string &text) {
  // Counts bytes of the input and not of the output, so escapes can make the result longer. A text
  // of 250 bytes shows its first 200 and then "... (250 bytes)".
  constexpr std::size_t shown = 200;
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '"' || c == '\\') out += std::string("\\") + char(c);
    else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else out += char(c);
  }
  if (text.size() > shown) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string AppSession::dumpPresenter(WindowController &c) {
  std::ostringstream out;
  const DIDAZView &v = *c.getPDFView();
  // Indexed directly by inputMode(), so the names must stay in the order of its values, and a new
  // mode needs an entry here.
  static const char *const modes[] = {"keyboard", "touch", "pen"};
  std::shared_ptr<DIDAZDocument> d = c.pdfDoc();
  std::shared_ptr<lumPDFPlayer> p = d ? d->player() : nullptr;
  out << "  presenter: input " << modes[v.inputMode()] << ", auto play "
      << (p && p->getEnableAudioesAutoPlay() ? "on" : "off") << ", full screen "
      << (c.window()->isFullScreen() ? "on" : "off") << ", modal code ";
  if (std::optional<int> code = v.lastModalCode()) out << *code;
  else out << "none";
  out << "\n  states:";
  for (const ZOStateView::State &st : c.stateView()->states())
    out << " " << st.group << "/" << st.kind << (st.imageName.empty() ? "" : ":" + st.imageName);
  out << "\n";
  return out.str();
}

//----- fields, context menus, drops

bool AppSession::type(const std::string &field, const std::string &text) {
  std::shared_ptr<WindowController> c = keyController();
  std::shared_ptr<plat::TextField> f = !c                ? nullptr
                                       : field == "page" ? c->pageField
                                       : field == "zoom" ? c->zoomField
                                                         : nullptr;
  plat::HeadlessWindowPeer *p = c ? appPeer.peerOf(*c->window()) : nullptr;
  if (!f || !p) return false;
  c->window()->makeFirstResponder(f.get());
  // The whole text is selected first so that insertText replaces it; otherwise typing 12 into a
  // field showing 3 would add to the 3.
  f->setSelectedRange({0, f->length()});
  f->insertText(text);
  p->key("\r");
  return true;
}

// A context menu that the click pops is recorded by the peer, where dump lists it and menuItem
// picks from it.
bool AppSession::rightClick(double x, double y) {
  std::shared_ptr<plat::Window> w = plat::Window::keyWindow();
  plat::HeadlessWindowPeer *p = w ? appPeer.peerOf(*w) : nullptr;
  if (!p) return false;
  p->click({x, y}, 1);
  return true;
}

// Picks from the menu popped last. Submenus are queued behind the menu that holds them, so a match
// in the top menu wins over the same title further down, at any depth. Hidden or disabled items
// and those without an action are passed over.
bool AppSession::menuItem(const std::string &title) {
  const auto &menus = appPeer.menusPopped();
  if (menus.empty() || !menus.back().menu) return false;
  std::vector<std::shared_ptr<plat::Menu>> open{menus.back().menu};
  // Goes by index because the loop appends to open while it runs, and an iterator would not
  // survive the vector growing.
  for (std::size_t i = 0; i < open.size(); ++i) {
    open[i]->update();
    for (const auto &item : open[i]->items()) {
      if (item->submenu()) open.push_back(item->submenu());
      if (item->title() == title && !item->isHidden() && item->isEnabled() && !item->action().empty())
        return plat::Application::shared().sendAction(item->action());
    }
  }
  return false;
}

// Builds the drag that drag and dragExit deliver. Relative paths are resolved against the current
// directory and absolute ones become file URLs; an item containing "://" is passed on as given.
plat::DraggingInfo AppSession::dragInfo(const std::vector<std::string> &items) const {
  plat::DraggingInfo info;
  for (const std::string &item : items) {
    if (!item.empty() && item[0] != '/' && item.find("://") == std::string::npos) {
      std::error_code ec;
      info.urls.push_back(appurl::fileURL(std::filesystem::absolute(item, ec).string()));
    } else {
      info.urls.push_back(item[0] == '/' ? appurl::fileURL(item) : item);
    }
  }
  if (std::shared_ptr<WindowController> c = keyController()) {
    const plat::Rect b = c->getPDFView()->bounds();
    // Aims at the centre of the document view, converted to window coordinates. Without a key
    // document window the location keeps its default.
    info.locationInWindow =
        c->getPDFView()->convertPointToView({(b.minX() + b.maxX()) / 2, (b.minY() + b.maxY()) / 2}, nullptr);
  }
  return info;
}

// A move always comes first, so the window has seen the drag before a drop arrives. With drop
// false the drag is left hovering, which lets a dump show the drop frame; dragExit ends it.
bool AppSession::drag(const std::vector<std::string> &items, bool drop) {
  std::shared_ptr<plat::Window> w = plat::Window::keyWindow();
  if (!w) return false;
  const plat::DraggingInfo info = dragInfo(items);
  w->dragMoved(info);
  if (drop) w->dragDropped(info);
  return true;
}

bool AppSession::dragExit() {
  std::shared_ptr<plat::Window> w = plat::Window::keyWindow();
  if (!w) return false;
  w->dragExited(dragInfo({}));
  return true;
}

std::string AppSession::dumpButtons(WindowController &c) {
  std::ostringstream out;
  auto line = [&out](const char *where, const plat::Button &b) {
    out << "  " << where << " \"" << b.title() << "\" tip \"" << b.toolTip() << "\"";
    // A button with no icon names gets no icon entry, while "none" marks one that has names but
    // shows no icon.
    if (!b.iconNames().empty()) out << " icon " << (b.shownIconName().empty() ? "none" : b.shownIconName());
    out << "\n";
  };
  out << "buttons:\n";
  for (const auto &b : c.buttons) line("bar", *b);
  line("bar", *c.blackButton);
  for (int t = 0; t < SideColumn::tabCount; ++t) line("column", *c.sideColumn()->button(SideColumn::Tab(t)));
  return out.str();
}

std::string AppSession::displayDump(WindowController &c) {
  std::ostringstream out;
  std::shared_ptr<DIDAZDocument> d = c.pdfDoc();
  std::shared_ptr<LMPageConfig> config = d ? d->config() : nullptr;
  std::shared_ptr<lumPDFPlayer> player = d ? d->player() : nullptr;
  if (config && player) {
    std::shared_ptr<LMScrollView> scroll = player->scrollView();
    out << "  display: page " << player->currentPageNo() << " of " << player->pageCount() << ", fitting "
        << config->pageFittingStyle() << ", " << config->displayPageCount() << " pages, paging "
        << (config->pagingEnabled() ? "on" : "off") << ", direction " << config->pageScrollDirectionStyle();
    // Against the fitted zoom, which hosts at another backing scale count otherwise.
    if (scroll && scroll->minimumZoomScale() > 0)
      out << ", zoom " << number(std::round(scroll->zoomScale() / scroll->minimumZoomScale() * 1000) / 1000)
          << " of the fit";
    out << "\n";
  }
  const std::shared_ptr<DIDAZView> &view = c.getPDFView();
  plat::Responder *first = c.window()->firstResponder();
  out << "  fields: page \"" << printable(c.pageField->text()) << "\" focus "
      << (first == c.pageField.get()   ? "page field"
          : first == c.zoomField.get() ? "zoom field"
          : first == view.get()        ? "document view"
                                       : "other")
      << "\n";
  std::shared_ptr<ZODRagBoxView> box = view->dragBoxView.lock();
  out << "  drop frame: " << (box && !box->isHidden() && box->isReceivingDrag() ? "shown" : "hidden") << "\n";
  // File names only: a headless run and a window run differ in folders.
  out << "  opened:";
  for (const std::string &url : view->openURLHistory()) out << " " << plat::Paths::lastComponent(url);
  out << "\n";
  return out.str();
}
