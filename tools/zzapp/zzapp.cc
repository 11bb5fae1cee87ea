// zzapp run SCRIPT [FILE|URL…] [--window] [--scale 1|2] [-o OUT.png]: the reader run
// headless on the virtual clock, its folders (home, caches, Documents) in a
// temporary folder that goes at the end. The files and URLs open as from
// the command line, then the script's steps run, one a line ("#" starts a
// comment):
//   key K              a key to the key window: "ctrl+o", "shift+ctrl+s", "a"
//   click X Y          a click in the key window, in points
//   menu TITLE         the menu item of that title (hidden ones cannot be chosen)
//   url URL            a URL as the desktop hands it over
//   answer BUTTON [TEXT]  the next alert's answer, TEXT typed into its field first
//   wait S             S seconds of virtual time
//   tab NAME           a tab button of the side column: thumbnails, outline,
//                      search, bookmarks or annotations
//   collapse           the side panel collapsed
//   resize W H         the key window's content resized
//   drag-divider X     the divider after the tab column dragged to X
//   stroke X,Y X,Y…    a press, drags and a release through the points
//   color R,G,B,A      a colour chosen in the colour panel (components 0 to 1)
//   width W            the ink accessory's width slider moved to W
//   eraser on|off      the ink accessory's eraser button
//   print FIRST LAST [landscape] -o OUT.pdf
//                      the print panel answered, the pages printed to a PDF
//   find WORDS         the search panel searches the words
//   find-next, find-prev  the search panel's next or previous row (wrapping)
//   dump-panel search  the search panel's rows: page, context, row height
//                      and the coloured range (byte offset+length)
//   select-row thumbnails N…  the thumbnail of page N clicked (each in turn)
//   scroll-panel DY    the shown side panel scrolled by DY points
//   dump-panel thumbnails  one line a page: page, imaged, selected (1 or 0)
//   expand N           the outline panel's row N opened
//   select-row PANEL N  row N of a side panel chosen (outline, annotations)
//   dump-panel NAME    a side panel's rows (outline: level, page, title;
//                      annotations: "%d Page", "[TYPE][AUTHOR] DATE")
//   dump               windows (title, URL, fields, enabled items, progress,
//                      pane frames, button states, the ink record, the black
//                      view, display settings, the drop frame, opened URLs),
//                      alerts and context menus shown since the last dump,
//                      the pasteboard's text, the registry
//   type FIELD TEXT    the page or zoom field ("page", "zoom") focused, TEXT
//                      typed over its text, Return pressed
//   right-click X Y    a secondary-button click in the key window
//   menu-item TITLE    the enabled item of that title in the last context menu
//   drag PATH|URL...   files or URLs dragged over the document view
//   drag-exit          the drag leaves the window
//   drop PATH|URL...   files or URLs dragged over the document view and dropped
//   press K            a key as "key" does (in GTK windows through GDK's
//                      test functions): also "pagedown", "pageup", arrows
//   dump-display       the key window's display lines of "dump" alone
// With -o the key window is written as a PNG at the end. With --window the
// reader runs in GTK windows instead (WindowRun.h).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "WindowRun.h"
#include "app/panels/DIDAZThumbnailView.h"
#include "app/panels/ZOAnnotationsView.h"
#include "app/panels/ZOOutlinesView.h"
#include "app/shell/AppSession.h"
#include "app/shell/WindowController.h"
#include "app/window/SideColumn.h"
#include "platform/app/TabView.h"
#include "platform/base/Platform.h"
#include "platform/graphics/Geometry.h"
#include "platform/view/ClipView.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: zzapp run SCRIPT [FILE|URL...] [--window] [--scale 1|2] [-o OUT.png]\n");
  return 2;
}

std::shared_ptr<DIDAZThumbnailView> thumbnailPanel(AppSession &s) {
  std::shared_ptr<WindowController> c = s.keyController();
  if (!c) return nullptr;
  return std::dynamic_pointer_cast<DIDAZThumbnailView>(c->sideColumn()->panel(SideColumn::thumbnails).panelView());
}

// The side panels' steps; false when there is no such panel or key window.
bool thumbnailStep(AppSession &s, const std::string &verb, std::istringstream &args) {
  if (verb == "scroll-panel") {
    double dy = 0;
    std::shared_ptr<WindowController> c = s.keyController();
    if (!(args >> dy) || !std::isfinite(dy) || !c) return false;
    const int shown = c->sideColumn()->tapView()->indexOfSelectedTabViewItem();
    if (shown < 0 || shown >= SideColumn::tabCount) return false;
    auto clip = std::dynamic_pointer_cast<plat::ClipView>(c->sideColumn()->panel(SideColumn::Tab(shown)).clipView());
    if (!clip) return false;
    const plat::Point at = clip->bounds().origin;
    clip->scrollToPoint({at.x, at.y + dy});
    return true;
  }
  std::string name;
  args >> name;
  std::shared_ptr<DIDAZThumbnailView> panel = name == "thumbnails" ? thumbnailPanel(s) : nullptr;
  if (!panel) return false;
  if (verb == "select-row") {
    int count = 0;
    for (int page = 0; args >> page; ++count) {
      if (page < 1 || page > static_cast<int>(panel->items().size())) return false;
      panel->collectionView()->setSelectionIndexes({page - 1});
      panel->collectionViewDidSelectItems(*panel->collectionView(), {page - 1});
    }
    return count > 0;
  }
  std::string out = "thumbnails:\n";
  for (const std::string &row : panel->dumpRows()) out += "  " + row + "\n";
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  return true;
}

// One step; false with a message on stderr when it cannot run.
bool step(AppSession &s, const std::string &line, int number) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::string rest;
  std::getline(in >> std::ws, rest);
  auto fail = [&](const std::string &why) {
    std::fprintf(stderr, "zzapp: line %d: %s\n", number, why.c_str());
    return false;
  };
  if (verb == "key") return s.key(rest) || fail("no key window");
  if (verb == "click") {
    double x = 0, y = 0;
    std::istringstream xy(rest);
    if (!(xy >> x >> y)) return fail("click X Y");
    return s.click(x, y) || fail("no key window");
  }
  if (verb == "menu") return s.menu(rest) || fail("no menu item \"" + rest + "\" to choose");
  if (verb == "url") return s.url(rest), true;
  if (verb == "answer") {
    std::istringstream a(rest);
    std::string button, text;
    a >> button;
    if (button.empty()) return fail("answer BUTTON [TEXT]");
    if (std::getline(a >> std::ws, text)) s.answer(button, text);
    else s.answer(button);
    return true;
  }
  if (verb == "wait") {
    char *end = nullptr;
    double seconds = std::strtod(rest.c_str(), &end);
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
  if (verb == "stroke") {
    std::vector<plat::Point> points;
    for (std::string xy; args >> xy;) {
      double x = 0, y = 0;
      char comma = 0;
      std::istringstream p(xy);
      if (!(p >> x >> comma >> y) || comma != ',' || !std::isfinite(x) || !std::isfinite(y))
        return fail("stroke X,Y X,Y...");
      points.push_back({x, y});
    }
    if (points.size() < 2) return fail("stroke X,Y X,Y...");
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
    for (std::string w; args >> w;) {
      if (w == "landscape") landscape = true;
      else if (w == "-o" && (args >> out)) continue;
      else return fail("print FIRST LAST [landscape] -o OUT.pdf");
    }
    if (out.empty()) return fail("print FIRST LAST [landscape] -o OUT.pdf");
    bool ok = s.print(first, last, landscape, out);
    std::printf("print %d %d: %s\n", first, last, ok ? "done" : "failed");
    std::fflush(stdout);
    return true;
  }
  if (verb == "find") {
    if (rest.empty()) return fail("find WORDS");
    return s.find(rest) || fail("no key window");
  }
  if (verb == "find-next") return s.findNext() || fail("no key window");
  if (verb == "find-prev") return s.findPrev() || fail("no key window");
  if (verb == "dump-panel" && rest == "search") {
    std::string text = s.dumpPanel(rest);
    if (text.empty()) return fail("dump-panel search");
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return true;
  }
  if (verb == "expand" || ((verb == "select-row" || verb == "dump-panel") &&
                           (rest.rfind("outline", 0) == 0 || rest.rfind("annotations", 0) == 0))) {
    std::istringstream args(rest);
    std::string name = verb == "expand" ? "outline" : "";
    if (verb != "expand") args >> name;
    int row = -1;
    if (verb != "dump-panel" && !(args >> row)) return fail(verb == "expand" ? "expand N" : "select-row PANEL N");
    std::shared_ptr<WindowController> c = s.keyController();
    if (!c) return fail("no key window");
    ZOOutlinesView *outline = nullptr;
    ZOAnnotationsView *annotations = nullptr;
    if (name == "outline") outline = dynamic_cast<ZOOutlinesView *>(&c->sideColumn()->panel(SideColumn::outline));
    else if (name == "annotations")
      annotations = dynamic_cast<ZOAnnotationsView *>(&c->sideColumn()->panel(SideColumn::annotations));
    plat::OutlineView *view = outline ? static_cast<plat::OutlineView *>(outline) : annotations;
    if (!view) return fail("no panel \"" + name + "\" for " + verb + " (outline or annotations)");
    if (verb != "dump-panel" && (row < 0 || row >= view->numberOfRows()))
      return fail("no " + name + " row " + std::to_string(row));
    if (verb == "expand") outline->expandRow(row);
    else if (verb == "select-row") view->peerSelected(row);
    else {
      std::fputs((outline ? outline->dump() : annotations->dump()).c_str(), stdout);
      std::fflush(stdout);
    }
    return true;
  }
  if (verb == "type") {
    std::string field, text;
    args >> field;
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
    for (std::string item; args >> item;) items.push_back(item);
    if (items.empty()) return fail(verb + " PATH|URL...");
    return s.drag(items, verb == "drop") || fail("no key window");
  }
  if (verb == "drag-exit") return s.dragExit() || fail("no key window");
  if (verb == "press") return s.key(rest) || fail("no key window");
  if (verb == "dump-display") {
    std::shared_ptr<WindowController> c = s.keyController();
    if (!c) return fail("no key window");
    std::fputs(AppSession::displayDump(*c).c_str(), stdout);
    std::fflush(stdout);
    return true;
  }
  if (verb == "dump") {
    std::fputs(s.dump().c_str(), stdout);
    std::fflush(stdout);
    return true;
  }
  if (verb == "select-row" || verb == "scroll-panel" || verb == "dump-panel")
    return thumbnailStep(s, verb, args) || fail("select-row thumbnails N... | scroll-panel DY | dump-panel thumbnails");
  return fail("unknown step \"" + verb + "\"");
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3 || std::string(argv[1]) != "run") return usage();
  const std::string script = argv[2];
  std::vector<std::string> files;
  std::string out;
  double scale = 1;
  bool window = false;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) out = argv[++i];
    else if (a == "--scale" && i + 1 < argc) scale = std::atof(argv[++i]);
    else if (a == "--window") window = true;
    else if (a.rfind("--", 0) == 0 || a == "-o") return usage();
    else files.push_back(a);
  }
  if (scale != 1 && scale != 2) return usage();
  std::ifstream in(script);
  if (!in) {
    std::fprintf(stderr, "zzapp: cannot read %s\n", script.c_str());
    return 2;
  }
  if (window) {
    std::vector<std::string> steps;
    for (std::string line; std::getline(in, line);) {
      std::size_t start = line.find_first_not_of(" \t");
      if (start != std::string::npos && line[start] != '#') steps.push_back(line.substr(start));
    }
    return runWindow(steps, files, static_cast<int>(scale), out);
  }
  char dir[] = "/tmp/zzapp-XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("zzapp: temporary folder");
    return 1;
  }
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = dir;
  plat::Platform::initialize(options);
  int status = 0;
  {
    AppSession session({900, 700}, scale);
    session.open(files);
    session.wait(0.1);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos || line[start] == '#') continue;
      if (!step(session, line.substr(start), number)) {
        status = 1;
        break;
      }
    }
    if (!out.empty() && status == 0) {
      plat::ImageRef image = session.snapshot();
      std::optional<std::string> png = image ? image->pngData() : std::nullopt;
      std::ofstream file(out, std::ios::binary | std::ios::trunc);
      if (png) file.write(png->data(), static_cast<std::streamsize>(png->size()));
      if (!png || !file) {
        std::fprintf(stderr, "zzapp: no window to write to %s\n", out.c_str());
        status = 1;
      }
    }
  }
  plat::Platform::shutdown();
  std::filesystem::remove_all(dir);
  return status;
}

// Sanitizer builds: what system libraries keep for the process (fontconfig's
// caches, GLib's, WebKit's context), never our code.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:_dl_init\nleak:libwebkit2gtk-4.1.so\nleak:libjavascriptcoregtk-4.1.so\n";
}
