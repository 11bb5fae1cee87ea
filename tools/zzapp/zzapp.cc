// zzapp: the reader run headless on the virtual clock, or in GTK windows,
// from a script; its folders (home, caches, Documents) in a temporary folder
// that goes at the end. The files and URLs open as from the command line,
// then the script's steps run, one a line ("#" starts a comment). The steps
// are the table below, which --help prints. With -o the key window is
// written as a PNG at the end; --documents DIR copies DIR's contents into the
// temporary Documents folder first. With --window the reader runs in GTK
// windows instead (WindowRun.h).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FilesCommands.h"
#include "PageCheck.h"
#include "PrintCheck.h"
#include "WindowRun.h"
#include "app/panels/DIDAZBookmarksAddItemBox.h"
#include "app/panels/DIDAZColorWell.h"
#include "app/panels/DIDAZThumbnailView.h"
#include "app/panels/ZOAnnotationsView.h"
#include "app/panels/ZOBookmarksView.h"
#include "app/panels/ZOOutlinesView.h"
#include "app/shell/AppSession.h"
#include "app/shell/WindowController.h"
#include "app/window/SideColumn.h"
#include "platform/app/Alert.h"
#include "platform/app/TabView.h"
#include "platform/base/Paths.h"
#include "platform/base/Platform.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Screen.h"
#include "platform/layer/Compositor.h"
#include "platform/view/ClipView.h"
#include "platform/view/NativeView.h"
#include "platform/view/ScrollView.h"
#include "platform/view/TextField.h"
#include "platform/view/Window.h"

namespace {

// A script step: its name and its help, as --help prints it.
struct Step {
  // Compared whole and by case with the first word of a script line, so it must hold exactly one
  // word without blanks.
  const char *name;
  // The complete help text, the name and its arguments included. Text after the arguments starts
  // at column 21; continuation lines carry 23 spaces because usage() puts two more only before the
  // first line.
  const char *usage;
};

// The gate for step(): a verb without a row here is refused before any branch is tried, so a new
// step needs both a row and a branch. A row alone is not enough: browser-key without a files step
// before it passes the gate, matches no branch and fails at the end of step().
const Step steps[] = {
    {"key", "key K                a key to the key window: \"ctrl+o\", \"shift+ctrl+s\", \"a\""},
    {"press", "press K              a key as \"key\" sends it (in GTK windows through GDK's\n"
              "                       test functions): also \"pagedown\", \"pageup\", \"home\",\n"
              "                       \"end\", arrows"},
    {"click", "click X Y            a click in the key window, in points"},
    {"right-click", "right-click X Y      a secondary-button click in the key window"},
    {"stroke", "stroke X,Y X,Y...    a press, drags and a release through the points"},
    {"press-drag", "press-drag X,Y X,Y...  a stroke as \"stroke\" makes it (in GTK windows the\n"
                   "                       press and release through GDK's test functions)"},
    {"wheel", "wheel X Y N          N wheel notches at X Y (positive down; in GTK windows\n"
              "                       through GDK's test functions, to whatever lies there)"},
    {"smooth-wheel", "smooth-wheel X Y DY  a smooth scroll as a touchpad gives it (GDK's units: 1\n"
                     "                       is a notch's worth)"},
    {"dump-scroll", "dump-scroll          the document's offset in points of the screen and the\n"
                    "                       thumbnail panel's; in GTK windows also how far the\n"
                    "                       search list is scrolled and its first row"},
    {"menu", "menu TITLE           the menu item of that title (hidden ones cannot be chosen)"},
    {"menu-item", "menu-item TITLE      the enabled item of that title in the last context menu"},
    {"url", "url URL              a URL as the desktop hands it over"},
    {"answer", "answer BUTTON [TEXT]  the next alert's answer, TEXT typed into its field first"},
    {"wait", "wait S               S seconds of virtual time (in GTK windows: real time,\n"
             "                       then as settle)"},
    {"settle", "settle               until the document views are at rest: loaded, nothing\n"
               "                       moving, loading or deferred in them; a run whose view\n"
               "                       does not settle fails, naming what moved"},
    {"type", "type FIELD TEXT      the page or zoom field (\"page\", \"zoom\") focused, TEXT\n"
             "                       typed over its text, Return pressed"},
    {"drag", "drag PATH|URL...     files or URLs dragged over the document view"},
    {"drag-exit", "drag-exit            the drag leaves the window"},
    {"drop", "drop PATH|URL...     files or URLs dragged over the document view and dropped"},
    {"tab", "tab NAME             a tab button of the side column: thumbnails, outline,\n"
            "                       search, bookmarks or annotations"},
    {"collapse", "collapse             the side panel collapsed"},
    {"resize", "resize W H           the key window's content resized"},
    {"drag-divider", "drag-divider X       the divider after the tab column dragged to X"},
    {"color", "color R,G,B,A        a colour chosen in the colour panel (components 0 to 1)"},
    {"width", "width W              the ink accessory's width slider moved to W"},
    {"eraser", "eraser on|off        the ink accessory's eraser button"},
    {"print", "print FIRST LAST [landscape] -o OUT.pdf\n"
              "                       the print panel answered, the pages printed to a PDF"},
    {"check-print", "check-print OUT.pdf FIRST  each page of the printed file against the key\n"
                    "                       window's page it printed (FIRST on), drawn for print"},
    {"check-page", "check-page N X Y W H  an area of page N (points from its top left) as the\n"
                   "                       key window shows it against the engine's page with its\n"
                   "                       annotations"},
    {"find", "find WORDS           the search panel searches the words"},
    {"find-next", "find-next            the search panel's next row (wrapping)"},
    {"find-prev", "find-prev            the search panel's previous row (wrapping)"},
    {"select-row", "select-row PANEL N...  rows of a side panel chosen: thumbnails (page N\n"
                   "                       clicked, each in turn), outline, annotations, or\n"
                   "                       bookmarks (rows N... selected together)"},
    {"scroll-panel", "scroll-panel DY      the shown side panel scrolled by DY points"},
    {"expand", "expand N             the outline panel's row N opened"},
    {"dump-panel", "dump-panel NAME      a side panel's rows: search (page, context, row height,\n"
                   "                       coloured range as byte offset+length), thumbnails (page,\n"
                   "                       imaged, selected), outline (level, page, title),\n"
                   "                       annotations (\"N Page\", \"[TYPE][AUTHOR] DATE\"),\n"
                   "                       bookmarks (page, memo, colour 0-255)"},
    {"bookmark-add", "bookmark-add PAGE MEMO  the bookmarks panel's add sheet answered OK with\n"
                     "                       that page and memo"},
    {"bookmark-color", "bookmark-color R,G,B  the bookmarks colour well set (components 0 to 1)"},
    {"bookmark-remove", "bookmark-remove      the selected bookmarks removed (after the alert,\n"
                        "                       which an earlier \"answer\" step may answer)"},
    {"files", "files                the document browser from the key window, worked by the\n"
              "                       browser-key, dump-browser and wait steps after it"},
    {"browser-key", "browser-key K        a key to the browser: up, down, left, right, return,\n"
                    "                       escape or one character"},
    {"dump-browser", "dump-browser         the browser's folder, rows, selected row and stored\n"
                     "                       last folder"},
    {"modal-key", "modal-key K          a key for the modal window running when the loop next\n"
                  "                       turns: right, left, up, down, return, escape or one\n"
                  "                       character (\"key\" takes these names too)"},
    {"dump", "dump                 windows (title, URL, fields, enabled items, progress, pane\n"
             "                       frames, button states, the ink record, the black view,\n"
             "                       display settings, the drop frame, opened URLs, the\n"
             "                       presenter's state), alerts and context menus shown since\n"
             "                       the last dump, the pasteboard's text, the registry"},
    {"dump-display", "dump-display         the key window's display lines of \"dump\" alone"},
    {"dump-editor", "dump-editor          the focused field editor's place against its field's box\n"
                    "                       (in GTK windows where GTK shows the editor)"},
    {"dump-buttons", "dump-buttons         the bar's and side column's buttons: title, tool tip,\n"
                     "                       the theme's icon drawn (in GTK windows also the tool\n"
                     "                       tip GTK shows with the pointer resting on each)"},
    {"check", "check                (--window) the window against the snapshot of its views"},
    {"check-black", "check-black          (--window) every pixel of the key window black"},
    {"compare-modal", "compare-modal        (--window) the modal window against its snapshot"},
    {"state-image", "state-image NAME     (--window) the state image held half-way through its fade"},
    {"check-accessory", "check-accessory      (--window) the colour panel's accessory against its\n"
                        "                       snapshot"},
    {"check-sheet", "check-sheet          (--window) the bookmark sheet's fields against their\n"
                    "                       snapshot"},
    {"bookmark-sheet", "bookmark-sheet       (--window) the bookmarks panel's sheet opened"},
    {"sheet-keys", "sheet-keys TEXT      (--window) TEXT typed into the sheet at once"},
    {"sheet-type", "sheet-type page|memo TEXT  (--window) the sheet's field clicked into and\n"
                   "                       TEXT typed key by key"},
};

// An empty verb matches no row and gives false.
bool isStep(const std::string &verb) {
  for (const Step &s : steps)
    if (verb == s.name) return true;
  return false;
}

// Prints the help and returns the exit status main() hands on: 0 when the help was asked for and
// goes to stdout, 2 when a wrong command line sends it to stderr.
int usage(FILE *out) {
  std::fprintf(out, "usage: zzapp run SCRIPT [FILE|URL...] [--window] [--scale 1|2] [-o OUT.png] [--documents DIR]\n"
                    "       zzapp recent (list | add PATH)\n"
                    "       zzapp stamp OUT.png --size WxH (--text T ... | --tiled T | --slant T ANGLE)\n"
                    "\nscript steps, one a line (\"#\" starts a comment):\n");
  for (const Step &s : steps) std::fprintf(out, "  %s\n", s.usage);
  return out == stdout ? 0 : 2;
}

// Null when there is no key window or when the column's thumbnails slot holds a view of another
// type, so callers test the one pointer for both cases.
std::shared_ptr<DIDAZThumbnailView> thumbnailPanel(AppSession &s) {
  std::shared_ptr<WindowController> c = s.keyController();
  if (!c) return nullptr;
  return std::dynamic_pointer_cast<DIDAZThumbnailView>(c->sideColumn()->panel(SideColumn::thumbnails).panelView());
}

// The side panels' steps; false when there is no such panel or key window.
bool thumbnailStep(AppSession &s, const std::string &verb, std::istringstream &args) {
  // Handled before the panel name is read, because the argument here is a distance and the panel
  // is whichever tab is selected.
  if (verb == "scroll-panel") {
    double dy = 0;
    std::shared_ptr<WindowController> c = s.keyController();
    if (!(args >> dy) || !std::isfinite(dy) || !c) return false;
    const int shown = c->sideColumn()->tapView()->indexOfSelectedTabViewItem();
    // The index is cast to SideColumn::Tab below, so no selection or an index past the last tab
    // has to stop here.
    if (shown < 0 || shown >= SideColumn::tabCount) return false;
    auto clip = std::dynamic_pointer_cast<plat::ClipView>(c->sideColumn()->panel(SideColumn::Tab(shown)).clipView());
    if (!clip) return false;
    const plat::Point at = clip->bounds().origin;
    // The distance is added to the present offset, and x is kept: from y 100, "scroll-panel -30"
    // asks for y 70.
    clip->scrollToPoint({at.x, at.y + dy});
    return true;
  }
  std::string name;
  args >> name;
  // The other panel names have been taken by earlier branches of step(), so any name but
  // "thumbnails" arriving here is an error and leaves the pointer null.
  std::shared_ptr<DIDAZThumbnailView> panel = name == "thumbnails" ? thumbnailPanel(s) : nullptr;
  if (!panel) return false;
  if (verb == "select-row") {
    int count = 0;
    // Pages count from 1 in the script and from 0 in the panel: "select-row thumbnails 3 5" passes
    // index 2, then index 4. Each page is acted on as it is read, so a page out of range fails the
    // step but leaves the earlier clicks done.
    for (int page = 0; args >> page; ++count) {
      if (page < 1 || page > static_cast<int>(panel->items().size())) return false;
      panel->collectionView()->setSelectionIndexes({page - 1});
      // The panel's handler for a chosen item is called by hand after the selection is set, with
      // the same index, so it finds the collection view already at this page.
      panel->collectionViewDidSelectItems(*panel->collectionView(), {page - 1});
    }
    // Without a single page number nothing was clicked, and the step fails instead of passing
    // silently.
    return count > 0;
  }
  std::string out = "thumbnails:\n";
  for (const std::string &row : panel->dumpRows()) out += "  " + row + "\n";
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  return true;
}

// The bookmarks panel's steps; nothing when the verb is none of them, else
// whether it ran.
std::optional<bool> bookmarkStep(AppSession &s, const std::string &verb, const std::string &rest) {
  // rfind(..., 0) == 0 tests for a prefix, since row numbers follow the panel's name; the dump
  // takes no arguments and is compared whole.
  const bool select = verb == "select-row" && rest.rfind("bookmarks", 0) == 0;
  const bool dumpRows = verb == "dump-panel" && rest == "bookmarks";
  if (!select && !dumpRows && verb != "bookmark-add" && verb != "bookmark-color" && verb != "bookmark-remove")
    return std::nullopt;
  std::shared_ptr<WindowController> c = s.keyController();
  // A raw pointer into the window controller; the local shared pointer keeps the controller alive
  // while this function runs.
  ZOBookmarksView *panel = c ? c->bookmarksPanel() : nullptr;
  if (!panel) return false;
  std::istringstream args(rest);
  if (verb == "bookmark-add") {
    std::string page, memo;
    if (!(args >> page)) return false;
    // The memo is all that is left of the line, blanks included: "bookmark-add 3 read this" gives
    // page "3" and memo "read this". The page stays text because it is put into the sheet's field,
    // not used as a number here.
    std::getline(args >> std::ws, memo);
    // The sheet answers on a later turn: its fields are filled then.
    s.peer().answerAlertWith([panel, page, memo](const plat::Alert &) {
      // The sheet may be missing when the handler runs; the first button is then still returned,
      // with no field filled.
      if (const auto &sheet = panel->bookmarksAddBox()) {
        sheet->pageNo()->setText(page);
        sheet->memo()->setText(memo);
      }
      return plat::Alert::AlertFirstButtonReturn;
    });
    // The answer has to be registered before this call puts the sheet up, and the short wait after
    // it turns the loop so that the sheet is answered before the next step of the script runs.
    panel->addItem();
    s.wait(0.05);
    return true;
  }
  if (verb == "bookmark-color") {
    double r = 0, g = 0, b = 0;
    char comma = 0;
    if (!(args >> r >> comma >> g >> comma >> b)) return false;
    // Written as a negated range so that a NaN, for which every comparison is false, is refused as
    // well.
    if (!(r >= 0 && r <= 1 && g >= 0 && g <= 1 && b >= 0 && b <= 1)) return false;
    panel->colorPick()->setColor(plat::Color::rgb(r, g, b));
    return true;
  }
  if (verb == "bookmark-remove") {
    panel->removeItem();
    // Turns the loop so that an answer queued by an earlier step can reach the alert before this
    // step reports that it ran.
    s.wait(0.05);
    return true;
  }
  if (select) {
    std::string name;
    args >> name;
    std::vector<int> rows;
    // Rows count from 0 here, unlike thumbnail pages. All are checked before the panel is touched:
    // with three rows, "0 2" is proposed as one selection, while "0 3" fails and leaves the
    // selection as it was.
    for (int row = 0; args >> row;) {
      if (row < 0 || row >= panel->numberOfRows()) return false;
      rows.push_back(row);
    }
    // The panel has the last word: when it turns the proposed selection down, the step fails.
    return !rows.empty() && panel->peerProposedSelection(rows);
  }
  std::fputs(panel->dump().c_str(), stdout);
  std::fflush(stdout);
  return true;
}

// One step; false with a message on stderr when it cannot run.
bool step(AppSession &s, const std::string &line, int number) {
  // The line is split into its first word and the raw remainder, and the branches are then tried
  // in order. The order matters for select-row and dump-panel, which several panels share: search,
  // then outline and annotations, then bookmarks take theirs by name, and the thumbnail steps get
  // what is left.
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::string rest;
  // Leading blanks go but trailing ones stay, so branches that compare the remainder whole see
  // them: "eraser on" followed by a blank does not match "on". With no arguments the remainder is
  // empty.
  std::getline(in >> std::ws, rest);
  // Returns false so that a branch can end in "return call || fail(text)": the message is printed
  // only when the call failed, and the step's result is false with it.
  auto fail = [&](const std::string &why) {
    std::fprintf(stderr, "zzapp: line %d: %s\n", number, why.c_str());
    return false;
  };
  if (!isStep(verb)) return fail("unknown step \"" + verb + "\"");
  if (verb == "key") return s.key(rest) || fail("no key window");
  if (verb == "click") {
    double x = 0, y = 0;
    std::istringstream xy(rest);
    if (!(xy >> x >> y)) return fail("click X Y");
    return s.click(x, y) || fail("no key window");
  }
  // Both verbs share the parsing and differ in the unit of the last number: notches go to wheel()
  // as they are, while smooth-wheel multiplies by lineScroll, so a DY of 0.5 scrolls by half of
  // lineScroll.
  if (verb == "wheel" || verb == "smooth-wheel") {
    double x = 0, y = 0, amount = 0;
    std::istringstream in(rest);
    if (!(in >> x >> y >> amount) || !std::isfinite(amount))
      return fail(verb + " X Y " + (verb == "wheel" ? "N" : "DY"));
    return (verb == "wheel" ? s.wheel(x, y, amount) : s.smoothWheel(x, y, amount * plat::ScrollView::lineScroll)) ||
           fail("no key window");
  }
  if (verb == "dump-scroll") {
    std::shared_ptr<WindowController> c = s.keyController();
    if (!c) return fail("no key window");
    std::fputs(AppSession::scrollDump(*c).c_str(), stdout);
    return true;
  }
  if (verb == "check-black") {
    // Headless every view is drawn by us: the snapshot is what shows.
    return fail("check-black needs --window");
  }
  if (verb == "menu") return s.menu(rest) || fail("no menu item \"" + rest + "\" to choose");
  // The comma makes the result true whatever the URL led to; a script sees the effect through a
  // later dump.
  if (verb == "url") return s.url(rest), true;
  if (verb == "answer") {
    std::istringstream a(rest);
    std::string button, text;
    a >> button;
    if (button.empty()) return fail("answer BUTTON [TEXT]");
    // The button is a single word and the rest is the field's text, so "answer Save As" picks
    // "Save" and types "As". When nothing follows the button, getline fails and the form without
    // text is used, which leaves the field out of it.
    if (std::getline(a >> std::ws, text)) s.answer(button, text);
    else s.answer(button);
    return true;
  }
  if (verb == "settle") {
    // An empty string means that the view came to rest; otherwise it is the reason, which goes
    // into the message.
    const std::string why = s.settle();
    return why.empty() || fail("the view did not come to rest: " + why);
  }
  if (verb == "wait") {
    char *end = nullptr;
    double seconds = std::strtod(rest.c_str(), &end);
    // An unmoved end pointer means that no number was read. Text after the number is not looked
    // at, so "wait 2s" waits two seconds.
    if (end == rest.c_str() || seconds < 0 || seconds > 3600) return fail("wait SECONDS (0 to 3600)");
    s.wait(seconds);
    return true;
  }
  std::istringstream args(rest);
  if (verb == "tab") return s.tab(rest) || fail("tab thumbnails|outline|search|bookmarks|annotations");
  if (verb == "collapse") return s.collapse() || fail("no key window");
  if (verb == "resize") {
    double w = 0, h = 0;
    if (!(args >> w >> h) || !(w > 0 && w <= 10000) || !(h > 0 && h <= 10000)) return fail("resize W H");
    return s.resize(w, h) || fail("no key window");
  }
  if (verb == "drag-divider") {
    double x = 0;
    if (!(args >> x) || !std::isfinite(x)) return fail("drag-divider X");
    return s.dragDivider(x) || fail("no divider to drag");
  }
  if (verb == "stroke" || verb == "press-drag") {
    std::vector<plat::Point> points;
    // Each word is one point, so no blank may stand beside the comma: "10,20 30,40" is two points,
    // while "10, 20" fails because the word "10," has no y.
    for (std::string xy; args >> xy;) {
      double x = 0, y = 0;
      char comma = 0;
      std::istringstream p(xy);
      if (!(p >> x >> comma >> y) || comma != ',' || !std::isfinite(x) || !std::isfinite(y))
        return fail(verb + " X,Y X,Y...");
      points.push_back({x, y});
    }
    // A press and a release need a point each, so one point alone is refused.
    if (points.size() < 2) return fail(verb + " X,Y X,Y...");
    // Without GTK windows there is just this one way to make a stroke, so both verbs end in the
    // same call.
    return s.stroke(points) || fail("no key window");
  }
  if (verb == "color") {
    double c[4] = {0, 0, 0, 1};
    char comma = 0;
    if (!(args >> c[0] >> comma >> c[1] >> comma >> c[2] >> comma >> c[3])) return fail("color R,G,B,A");
    // Out-of-range components go to the panel as they are: the window refuses them.
    return s.color(c[0], c[1], c[2], c[3]);
  }
  if (verb == "width") {
    double w = 0;
    if (!(args >> w)) return fail("width W");
    return s.width(w) || fail("no ink accessory (turn ink on first)");
  }
  if (verb == "eraser") {
    if (rest != "on" && rest != "off") return fail("eraser on|off");
    return s.eraser(rest == "on") || fail("no ink accessory (turn ink on first)");
  }
  if (verb == "print") {
    int first = 0, last = 0;
    bool landscape = false;
    std::string out;
    if (!(args >> first >> last)) return fail("print FIRST LAST [landscape] -o OUT.pdf");
    // After the two page numbers the words may come in any order. The continue is reached only
    // when a path was read after "-o"; a trailing "-o" falls through to the usage message.
    for (std::string w; args >> w;) {
      if (w == "landscape") landscape = true;
      else if (w == "-o" && (args >> out)) continue;
      else return fail("print FIRST LAST [landscape] -o OUT.pdf");
    }
    if (out.empty()) return fail("print FIRST LAST [landscape] -o OUT.pdf");
    bool ok = s.print(first, last, landscape, out);
    // The outcome goes to stdout in both cases, so it stands in the script's recorded output as
    // well as in the message on stderr.
    std::printf("print %d %d: %s\n", first, last, ok ? "done" : "failed");
    std::fflush(stdout);
    return ok || fail("the print was not written");
  }
  if (verb == "check-print") {
    std::string file;
    int first = 0;
    std::shared_ptr<WindowController> c = s.keyController();
    if (!(args >> file >> first) || !c) return fail("check-print OUT.pdf FIRST, with a key window");
    // The comparison's verdict is only printed. The step returns true whatever it says, so a
    // mismatch has to be read from the output, not from the exit status.
    std::fputs(printCheck(*c, file, first).c_str(), stdout);
    std::fflush(stdout);
    return true;
  }
  if (verb == "check-page") {
    int page = 0;
    plat::Rect area;
    std::shared_ptr<WindowController> c = s.keyController();
    if (!(args >> page >> area.origin.x >> area.origin.y >> area.size.width >> area.size.height) || !c)
      return fail("check-page PAGE X Y W H, with a key window");
    // Rounded, not truncated, so that a factor a hair under 2 still gives 2. The same number goes
    // to the snapshot and to pageCheck(), which have to agree on it. As with check-print, the
    // result is printed and does not fail the step.
    const int scale = static_cast<int>(std::lround(plat::Screen::main().backingScale()));
    plat::ImageRef shown =
        plat::Compositor::snapshot(*c->window()->contentView()->layer(), c->window()->contentSize(), scale, true);
    if (!shown) return fail("the key window drew nothing");
    std::fputs(pageCheck(*c, *shown, scale, page, area).c_str(), stdout);
    std::fflush(stdout);
    return true;
  }
  if (verb == "dump-editor") {
    // Where the window places the focused editor against the field it edits.
    std::shared_ptr<WindowController> c = s.keyController();
    // A null first responder, or one that is no native view, gives null here; the null then
    // carries on through the superview to the one test for a field.
    auto *editor = c ? dynamic_cast<plat::NativeView *>(c->window()->firstResponder()) : nullptr;
    plat::View *field = editor ? editor->superview() : nullptr;
    if (!field) return fail("no editor shown");
    // Places the native views first, so that placedRect() below reports the present layout and not
    // an earlier one.
    c->window()->placeNativeViews();
    const plat::Rect box = field->convertRectToView(field->bounds(), c->window()->contentView().get());
    const plat::Rect at = editor->placedRect();
    // The largest of the four edge distances, so that a shift and a wrong size are both caught. Up
    // to 1 point passes: against a right edge at 110, an editor ending at 111 covers the field and
    // one ending at 111.5 is off it. The verdict is printed and the step succeeds either way.
    const double off = std::max({std::fabs(at.minX() - box.minX()), std::fabs(at.minY() - box.minY()),
                                 std::fabs(at.maxX() - box.maxX()), std::fabs(at.maxY() - box.maxY())});
    std::printf("editor: at %.1f %.1f size %.1f %.1f; field: at %.1f %.1f size %.1f %.1f; %s\n", at.origin.x,
                at.origin.y, at.size.width, at.size.height, box.origin.x, box.origin.y, box.size.width, box.size.height,
                off <= 1 ? "the editor covers the field" : "the editor is off the field");
    std::fflush(stdout);
    return true;
  }
  if (verb == "find") {
    if (rest.empty()) return fail("find WORDS");
    return s.find(rest) || fail("no key window");
  }
  if (verb == "find-next") return s.findNext() || fail("no key window");
  if (verb == "find-prev") return s.findPrev() || fail("no key window");
  // An exact match, so the other panels' dumps go on to the branches below. An empty text counts
  // as failure, since nothing could be dumped.
  if (verb == "dump-panel" && rest == "search") {
    std::string text = s.dumpPanel(rest);
    if (text.empty()) return fail("dump-panel search");
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return true;
  }
  // The prefix test only routes the step here; the name is read again as a whole word below, so
  // "outlines 0" gets in but ends in the message about a missing panel.
  if (verb == "expand" || ((verb == "select-row" || verb == "dump-panel") &&
                           (rest.rfind("outline", 0) == 0 || rest.rfind("annotations", 0) == 0))) {
    std::istringstream args(rest);
    std::string name = verb == "expand" ? "outline" : "";
    if (verb != "expand") args >> name;
    // Stays -1 for dump-panel, which takes no row and skips the range check further down.
    int row = -1;
    if (verb != "dump-panel" && !(args >> row)) return fail(verb == "expand" ? "expand N" : "select-row PANEL N");
    std::shared_ptr<WindowController> c = s.keyController();
    if (!c) return fail("no key window");
    ZOOutlinesView *outline = nullptr;
    ZOAnnotationsView *annotations = nullptr;
    if (name == "outline") outline = dynamic_cast<ZOOutlinesView *>(&c->sideColumn()->panel(SideColumn::outline));
    else if (name == "annotations")
      annotations = dynamic_cast<ZOAnnotationsView *>(&c->sideColumn()->panel(SideColumn::annotations));
    // One pointer to the common base lets both panels share the row check and the selection. It is
    // null when the name was neither panel or when the panel had another type.
    plat::OutlineView *view = outline ? static_cast<plat::OutlineView *>(outline) : annotations;
    if (!view) return fail("no panel \"" + name + "\" for " + verb + " (outline or annotations)");
    // Rows count from 0: with four rows, 0 to 3 are accepted.
    if (verb != "dump-panel" && (row < 0 || row >= view->numberOfRows()))
      return fail("no " + name + " row " + std::to_string(row));
    // The outline pointer cannot be null here: expand sets the name to "outline" itself, and a
    // failed cast has already returned through the test of the base pointer.
    if (verb == "expand") outline->expandRow(row);
    else if (verb == "select-row") view->peerSelected(row);
    else {
      std::fputs((outline ? outline->dump() : annotations->dump()).c_str(), stdout);
      std::fflush(stdout);
    }
    return true;
  }
  if (verb == "modal-key") return s.modalKey(rest) || fail("modal-key right|left|up|down|return|escape|CHARACTER");
  if (verb == "type") {
    std::string field, text;
    args >> field;
    // The text runs to the end of the line and may contain blanks; for "type zoom 150%" the field
    // is "zoom" and the text "150%".
    std::getline(args >> std::ws, text);
    return s.type(field, text) || fail("type page|zoom TEXT, with a key window");
  }
  if (verb == "right-click") {
    double x = 0, y = 0;
    if (!(args >> x >> y) || !std::isfinite(x) || !std::isfinite(y)) return fail("right-click X Y");
    return s.rightClick(x, y) || fail("no key window");
  }
  if (verb == "menu-item") return s.menuItem(rest) || fail("no enabled item \"" + rest + "\" in the last context menu");
  if (verb == "drag" || verb == "drop") {
    std::vector<std::string> items;
    // Items are split at blanks, so a path containing one cannot be written in these steps. All
    // the items travel in a single drag.
    for (std::string item; args >> item;) items.push_back(item);
    if (items.empty()) return fail(verb + " PATH|URL...");
    // The flag is the whole difference between the two verbs: true lets the dragged items go over
    // the view, false leaves the drag hanging for a later drag-exit or drop.
    return s.drag(items, verb == "drop") || fail("no key window");
  }
  if (verb == "drag-exit") return s.dragExit() || fail("no key window");
  // The same call as "key"; the two differ only in GTK windows.
  if (verb == "press") return s.key(rest) || fail("no key window");
  if (verb == "dump-display") {
    std::shared_ptr<WindowController> c = s.keyController();
    if (!c) return fail("no key window");
    std::fputs(AppSession::displayDump(*c).c_str(), stdout);
    std::fflush(stdout);
    return true;
  }
  if (verb == "dump-buttons") {
    std::shared_ptr<WindowController> c = s.keyController();
    if (!c) return fail("no key window");
    std::fputs(AppSession::dumpButtons(*c).c_str(), stdout);
    std::fflush(stdout);
    return true;
  }
  if (verb == "dump") {
    std::fputs(s.dump().c_str(), stdout);
    // Flushed at once because stdout is buffered when it goes to a file or pipe and stderr is not;
    // otherwise a later failure message could appear ahead of this dump.
    std::fflush(stdout);
    return true;
  }
  // The condition asks whether there is a value, not whether it is true. No value lets the line go
  // on to the thumbnail steps; a value of false ends here with the usage message.
  if (std::optional<bool> ran = bookmarkStep(s, verb, rest))
    return *ran || fail("bookmark-add PAGE MEMO | bookmark-color R,G,B | bookmark-remove | select-row bookmarks N... | "
                        "dump-panel bookmarks, with a document window");
  if (verb == "select-row" || verb == "scroll-panel" || verb == "dump-panel")
    return thumbnailStep(s, verb, args) || fail("select-row thumbnails N... | scroll-panel DY | dump-panel thumbnails");
  // Reached by verbs that have a row in the table but no branch above, such as those that need
  // --window.
  return fail("unknown step \"" + verb + "\"");
}

} // namespace

// The exit status is 2 for a wrong command line or an unreadable script, 1 when the setup, a step
// or the picture failed, and 0 otherwise; recent, stamp and --window return the status of their
// own functions.
int main(int argc, char **argv) {
  if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) return usage(stdout);
  // recent and stamp get the full argument list, so their own arguments start at index 2. They
  // return before the temporary folder and the platform are set up here.
  if (argc >= 2 && std::string(argv[1]) == "recent") return recentCommand(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "stamp") return stampCommand(argc, argv);
  if (argc < 3 || std::string(argv[1]) != "run") return usage(stderr);
  const std::string script = argv[2];
  std::vector<std::string> files;
  std::string out;
  double scale = 1;
  bool window = false;
  std::string documents;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    // An option that takes a value matches only when another argument follows it. Given last, it
    // falls to the usage branch, as an unknown word starting with "--" does; everything else is
    // kept as a file or URL in the order given.
    if (a == "-o" && i + 1 < argc) out = argv[++i];
    else if (a == "--scale" && i + 1 < argc) scale = std::atof(argv[++i]);
    else if (a == "--window") window = true;
    else if (a == "--documents" && i + 1 < argc) documents = argv[++i];
    else if (a.rfind("--", 0) == 0 || a == "-o") return usage(stderr);
    else files.push_back(a);
  }
  // atof gives 0 for text that is no number, so that is refused here too. As only 1 and 2 pass,
  // the later cast to int loses nothing.
  if (scale != 1 && scale != 2) return usage(stderr);
  std::ifstream in(script);
  if (!in) {
    std::fprintf(stderr, "zzapp: cannot read %s\n", script.c_str());
    return 2;
  }
  if (window) {
    std::vector<std::string> steps;
    for (std::string line; std::getline(in, line);) {
      std::size_t start = line.find_first_not_of(" \t");
      // Blank lines and comments are dropped and the indent is cut off, so runWindow() gets bare
      // steps without their line numbers in the script.
      if (start != std::string::npos && line[start] != '#') steps.push_back(line.substr(start));
    }
    return runWindow(steps, files, static_cast<int>(scale), out, documents);
  }
  // A writable array, because mkdtemp() replaces the six X's in place; afterwards it holds the
  // folder's real name, used as the root and for the removal at the end.
  char dir[] = "/tmp/zzapp-XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("zzapp: temporary folder");
    return 1;
  }
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = dir;
  plat::Platform::initialize(options);
  // The Documents path is asked for only after initialize() has been given the temporary root, and
  // the copy is made before the session exists. A failed copy skips the session but still runs the
  // shutdown and the removal below.
  int status = copyDocuments(documents, plat::Paths::documents()) ? 0 : 1;
  // This block also bounds the session's life: its destructor runs at the closing brace, before
  // the platform is shut down and the folder deleted.
  if (status == 0) {
    AppSession session({900, 700}, scale);
    session.open(files);
    // Gives the files just opened some virtual time before the first step acts on the window.
    session.wait(0.1);
    // The whole script is read ahead, comments and blank lines included, so that index plus one is
    // the line number in messages and the files step can look at the lines after it.
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Returns the step without its indent and sets the verb; for a blank line or a comment it
    // returns an empty string and leaves the verb as it was, so callers test the string first.
    auto stepAt = [&](std::size_t i, std::string &verb) {
      const std::string &l = lines[i];
      std::size_t at = l.find_first_not_of(" \t");
      if (at == std::string::npos || l[at] == '#') return std::string();
      // For "  wait 2" the step starts at 2 and the next blank is at 6, which gives the four
      // letters "wait". Without a later blank the length becomes huge and substr() stops at the
      // end of the line.
      verb = l.substr(at, l.find_first_of(" \t", at) - at);
      return l.substr(at);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int number = int(i) + 1;
      std::string verb;
      const std::string line = stepAt(i, verb);
      if (line.empty()) continue;
      if (verb == "files") {
        // The browser runs modally: the steps that work it run inside the run.
        std::vector<std::pair<int, std::string>> browser;
        // Looks one line ahead and moves on only past lines it takes or may skip, so i ends on the
        // last line used and the outer loop's increment lands on the first step that is not the
        // browser's.
        for (std::string next; i + 1 < lines.size(); ++i) {
          next = stepAt(i + 1, verb);
          if (!next.empty() && !isBrowserStep(verb)) break;
          // The line looked at has index i + 1 and lines are numbered from 1, hence i + 2.
          if (!next.empty()) browser.emplace_back(int(i) + 2, next);
        }
        bool ok = true;
        // Returns how many of the collected steps were run; that can be fewer than all of them
        // when the browser closes early.
        const std::size_t ran = runBrowser(session, browser, &ok);
        if (!ok) {
          status = 1;
          break;
        }
        // Steps after the browser closed run as usual.
        if (ran < browser.size()) i = std::size_t(browser[ran].first) - 2;
        continue;
      }
      // The first failing step ends the script: later steps do not run, and the picture below is
      // not written.
      if (!step(session, line, number)) {
        status = 1;
        break;
      }
    }
    if (!out.empty() && status == 0) {
      plat::ImageRef image = session.snapshot();
      // Empty both when there was no image and when encoding it failed, so one test below covers
      // the two.
      std::optional<std::string> png = image ? image->pngData() : std::nullopt;
      std::ofstream file(out, std::ios::binary | std::ios::trunc);
      if (png) file.write(png->data(), static_cast<std::streamsize>(png->size()));
      if (!png || !file) {
        std::fprintf(stderr, "zzapp: no window to write to %s\n", out.c_str());
        status = 1;
      }
    }
  }
  // The order is fixed: the session is already gone, the platform stops next, and its root folder
  // is deleted last, when nothing here uses it any more.
  plat::Platform::shutdown();
  std::filesystem::remove_all(dir);
  return status;
}

// Sanitizer builds: what system libraries keep for the process (fontconfig's
// caches, GLib's, WebKit's context), never our code.
extern "C" const char *__lsan_default_suppressions() {
  // LeakSanitizer calls this function by its C name when it is linked in; in other builds nothing
  // calls it. Each line is one pattern, matched against the function and module names in a leak's
  // allocation stack, and a match hides that leak from the report. The _dl_init pattern covers
  // what libraries allocate while they are being loaded.
  return "leak:libfontconfig.so\nleak:_dl_init\nleak:libwebkit2gtk-4.1.so\nleak:libjavascriptcoregtk-4.1.so\n";
}
