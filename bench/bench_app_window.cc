// The reader as a user sees it: didaz-zezevo as a whole process on a real
// display, timed by the pixels on the screen, never by its log. Run under
//   xvfb-run -a -s "-screen 0 1600x1200x24" bench_app_window
// (a session bus of its own is started here); each run has a home and XDG
// folders of its own and a copy of the document named alike.
//
// The reader's window is read through XShm every few milliseconds and keys
// reach it through XTest. A frame is final once the window has held still
// for a while; a page counts as painted at the first frame in which 95 % of
// its ink has its final value. Its ink is the pixels in which the final
// frame differs from a reference: for a launch, the final frame of a launch
// of a blank twin of the document (as many empty pages of the same size);
// for a key, the frame before the key.
//  - BM_WindowReader/0..6, the documents: 0 a 4-page article (the corpus'
//    pdflatex file, generated without the corpus), 1 a generated 1,000-page
//    book of text in a base font, 2 generated heavy pages sharing one
//    picture, 3 the corpus' longest file repeated by the engine's merge into
//    a book of 1,000 pages or more (skipped without the corpus), 4 scans and
//    photographs each with its own picture, 5 a page of 32,768 links among
//    text pages, 6 a mixed heavy file of 8 pages (building plans, scans, a
//    photograph and the page of links second). For each: launch to first
//    page painted, Page Down to painted (median, 90th percentile and worst
//    of 50 turns), zoom steps in and out to painted (medians of four each),
//    Ctrl+L and the last page's number to painted, resident memory at
//    launch, after the turns, after the zoom steps and after the jump. The
//    launch is also given as a ratio to two references measured in the same
//    run: window_floor (GTK maps a window of the reader's size and paints it
//    white) and zzpdf render of the same page at the window's resolution
//    (the page fitted to the window's height); the median turn as a ratio
//    to the engine's time per page over the next pages. The resident memory
//    is also given above the floor's.
//  - BM_WindowSecondLaunchHandOver: a later launch's start to its exit (its
//    file handed to the running reader), and to the new window painted.
//  - BM_WindowMemoryPerWindow: the running reader's resident memory for each
//    of four more windows opened by later launches.
#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchProcess.h"
#include "Corpus.h"
#include "PdfBuilder.h"

namespace fs = std::filesystem;
using benchprocess::Clock;
using benchprocess::Process;

namespace {

// Bounds of the waits (hang guards, in seconds).
constexpr double launchBound = 60;
constexpr double keyBound = 60;
// How long a window holds still to count as final: a launch may sit on an
// unchanged frame while the document opens, a key hardly.
constexpr double launchSettle = 2.5;
constexpr double keySettle = 1.0;
// Between two reads of the screen.
constexpr auto pollGap = std::chrono::milliseconds(3);
// A page is painted when this share of its ink has its final value.
constexpr double inkShare = 0.95;
// Frames kept per watch; past it only the latest is replaced.
constexpr std::size_t maxShots = 200;
constexpr int turns = 50;
constexpr int zoomSteps = 4;

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

long residentKilobytes(GPid pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kb = 0;
  while (status >> key)
    if (key == "VmRSS:") return status >> kb ? kb : 0;
  return 0;
}

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect &) const = default;
};

// One frame of a window: every second pixel of every second row (enough
// for shares of ink, a quarter of the work), with its time.
struct Shot {
  double t = 0;
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

// The display: windows by process, their pixels through XShm, keys through XTest.
class Screen {
public:
  // One connection for the whole run: Xvfb resets, refusing connections
  // for a moment, whenever its last client leaves.
  static Screen &shared() {
    static Screen screen;
    return screen;
  }
  Screen() {
    display = XOpenDisplay(nullptr);
    if (!display) return;
    root = DefaultRootWindow(display);
    pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    int a, b, c, d;
    Bool pixmaps;
    shmOk = XShmQueryVersion(display, &a, &b, &pixmaps) && XTestQueryExtension(display, &a, &b, &c, &d);
    depthOk = DefaultDepth(display, DefaultScreen(display)) >= 24;
  }
  ~Screen() {
    dropImage();
    if (display) XCloseDisplay(display);
  }
  Screen(const Screen &) = delete;
  Screen &operator=(const Screen &) = delete;

  // Empty when the screen can be read and driven.
  std::string problem() const {
    if (!display) return "no display: run under xvfb-run -a -s \"-screen 0 1600x1200x24\"";
    if (!shmOk) return "the display has no XShm or XTest";
    if (!depthOk) return "the display is not 24-bit: xvfb-run -a -s \"-screen 0 1600x1200x24\"";
    return {};
  }

  // The largest viewable top-level window of pid not in known; 0 when none.
  Window windowOf(long pid, const std::set<Window> &known = {}) {
    Window rootReturn, parent, *children = nullptr, best = 0;
    unsigned count = 0;
    long bestArea = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count; ++i) {
      if (known.count(children[i]) || pidOf(children[i]) != pid) continue;
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(display, children[i], &attrs) || attrs.map_state != IsViewable) continue;
      const long area = long(attrs.width) * attrs.height;
      if (attrs.override_redirect || area <= bestArea) continue;
      best = children[i], bestArea = area;
    }
    if (children) XFree(children);
    return best;
  }

  bool geometry(Window window, Rect &rect) {
    XWindowAttributes attrs;
    Window child;
    if (!XGetWindowAttributes(display, window, &attrs) || attrs.map_state != IsViewable) return false;
    if (!XTranslateCoordinates(display, window, root, 0, 0, &rect.x, &rect.y, &child)) return false;
    rect.width = attrs.width, rect.height = attrs.height;
    // Only what lies on the screen can be read.
    XWindowAttributes screen;
    XGetWindowAttributes(display, root, &screen);
    rect.width = std::min(rect.width, screen.width - rect.x);
    rect.height = std::min(rect.height, screen.height - rect.y);
    return rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0;
  }

  // The window's pixels now; false when it is gone.
  bool grab(Window window, Shot &shot) {
    Rect rect;
    if (!geometry(window, rect)) return false;
    if (!image || imageWidth != rect.width || imageHeight != rect.height) makeImage(rect.width, rect.height);
    if (!image || !XShmGetImage(display, root, image, rect.x, rect.y, AllPlanes)) return false;
    shot.width = (rect.width + 1) / 2, shot.height = (rect.height + 1) / 2;
    shot.pixels.resize(std::size_t(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y) {
      const auto *row =
          reinterpret_cast<const std::uint32_t *>(image->data + std::size_t(2 * y) * image->bytes_per_line);
      for (int x = 0; x < shot.width; ++x) shot.pixels[std::size_t(y) * shot.width + x] = row[2 * x] & 0xffffff;
    }
    return true;
  }

  void focus(Window window) {
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
  }

  void key(KeySym sym, bool control = false) {
    const KeyCode code = XKeysymToKeycode(display, sym), ctrl = XKeysymToKeycode(display, XK_Control_L);
    if (control) XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (control) XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
    XSync(display, False);
  }

private:
  long pidOf(Window window) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data && items == 1 && format == 32)
      pid = static_cast<long>(*reinterpret_cast<unsigned long *>(data));
    if (data) XFree(data);
    return pid;
  }
  void makeImage(int width, int height) {
    dropImage();
    const int screen = DefaultScreen(display);
    image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, nullptr,
                            &shm, width, height);
    if (!image) return;
    shm.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * height, IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char *>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(display, &shm);
    XSync(display, False);
    shmctl(shm.shmid, IPC_RMID, nullptr); // gone once both sides detach
    imageWidth = width, imageHeight = height;
  }
  void dropImage() {
    if (!image) return;
    XShmDetach(display, &shm);
    XDestroyImage(image);
    shmdt(shm.shmaddr);
    image = nullptr;
  }

  Display *display = nullptr;
  Window root = 0;
  Atom pidAtom = 0;
  bool shmOk = false, depthOk = false;
  XShmSegmentInfo shm{};
  XImage *image = nullptr;
  int imageWidth = 0, imageHeight = 0;
};

// The frames of a window from a start until it holds still for settle
// seconds after differing from unlike (when given): each frame that
// differs from the one before, times in seconds since start.
struct Film {
  std::vector<Shot> shots;
  const Shot &last() const { return shots.back(); }
};

bool sameFrame(const Shot &a, const Shot &b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// Films window (or, with window 0, the first new window of pid, set into
// window once seen). False past the bound or when the window went away.
bool watch(Screen &screen, long pid, Window &window, const std::set<Window> &known, Clock::time_point start,
           double settle, double bound, const Shot *unlike, Film &film) {
  Shot shot;
  Clock::time_point still = Clock::now();
  bool moved = unlike == nullptr;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (seconds(start, now) > bound) return false;
    if (!window) window = screen.windowOf(pid, known);
    if (window && screen.grab(window, shot)) {
      shot.t = seconds(start, Clock::now());
      if (film.shots.empty() || !sameFrame(film.last(), shot)) {
        if (film.shots.size() >= maxShots) film.shots.pop_back();
        film.shots.push_back(shot);
        still = Clock::now();
        if (unlike && !sameFrame(shot, *unlike)) moved = true;
      } else if (moved && seconds(still, Clock::now()) >= settle) {
        return true;
      }
    } else if (window && !film.shots.empty()) {
      return false;
    }
    std::this_thread::sleep_for(pollGap);
  }
}

// The time of the first frame in which inkShare of the ink (the pixels where
// the final frame differs from reference, or is not white without one of
// its size) has its final value.
double paintedAt(const Film &film, const Shot *reference) {
  const Shot &last = film.last();
  const bool compare = reference && reference->width == last.width && reference->height == last.height;
  std::vector<std::size_t> ink;
  for (std::size_t i = 0; i < last.pixels.size(); ++i)
    if (compare ? last.pixels[i] != reference->pixels[i] : last.pixels[i] != 0xffffff) ink.push_back(i);
  for (const Shot &shot : film.shots) {
    if (shot.width != last.width || shot.height != last.height) continue;
    std::size_t same = 0;
    for (std::size_t i : ink) same += shot.pixels[i] == last.pixels[i];
    if (double(same) >= inkShare * double(ink.size())) return shot.t;
  }
  return last.t;
}

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t rank = std::size_t(std::ceil(share * double(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// The documents, made once per run in a folder of their own.
struct Documents {
  Documents() {
    char templ[] = "/tmp/bench_app_window-docs.XXXXXX";
    if (mkdtemp(templ)) dir = templ;
  }
  ~Documents() {
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
  std::string dir;
};

const char *const words[] = {"the",   "reader",  "page",   "memory", "tile",    "window", "glyph",  "budget",
                             "cache", "screen",  "paint",  "book",   "chapter", "turn",   "zoom",   "model",
                             "ink",   "pixel",   "frame",  "engine", "quiet",   "river",  "stone",  "light",
                             "north", "harbour", "letter", "garden", "winter",  "signal", "number", "travel"};

// A page of text: a heading with its number and lines of words it picks.
std::string textContent(int pageNo, double height) {
  std::ostringstream out;
  unsigned seed = 2654435761u * unsigned(pageNo + 1);
  out << "BT /F1 16 Tf 72 " << height - 72 << " Td (Chapter " << pageNo / 20 + 1 << ", page " << pageNo
      << ") Tj ET BT /F1 10 Tf 72 " << height - 100 << " Td 13 TL";
  const int lines = int((height - 150) / 13);
  for (int l = 0; l < lines; ++l) {
    out << " (";
    for (int w = 0; w < 12; ++w) {
      seed = seed * 1103515245u + 12345u;
      out << (w ? " " : "") << words[(seed >> 16) % (sizeof words / sizeof *words)];
    }
    out << ") '";
  }
  out << " ET";
  return out.str();
}

// Text pages of 612 x 792 points, as many as asked.
std::string textDocument(int pages) {
  std::map<int, std::string> objects;
  const int font = 3 + 2 * pages;
  for (int i = 0; i < pages; ++i) {
    objects[3 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                     std::to_string(font) + " 0 R >> >> /Contents " + std::to_string(3 + pages + i) + " 0 R >>";
    objects[3 + pages + i] = zztest::PdfBuilder::streamBody("", textContent(i + 1, 792));
  }
  objects[font] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  return zztest::PdfBuilder::documentWith(pages, "", objects);
}

// Heavy pages: a 2400 x 2400 RGB picture shared by every page, 3,000
// stroked and filled curves of their own, a shading and text over it.
std::string heavyDocument(int pages) {
  constexpr int side = 2400;
  std::string picture(std::size_t(side) * side * 3, '\0');
  unsigned noise = 1;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      noise = noise * 1664525u + 1013904223u;
      char *p = &picture[(std::size_t(y) * side + x) * 3];
      p[0] = char(x * 255 / side), p[1] = char(y * 255 / side), p[2] = char((noise >> 24) & 0x3f);
    }
  std::map<int, std::string> objects;
  const int font = 3 + 2 * pages, image = font + 1, shading = font + 2;
  for (int i = 0; i < pages; ++i) {
    std::ostringstream content;
    content << "q 500 0 0 500 56 240 cm /Im1 Do Q q 56 40 500 180 re W n /Sh1 sh Q 0.6 w";
    unsigned seed = 97u * unsigned(i + 1);
    auto next = [&seed](int range) {
      seed = seed * 1103515245u + 12345u;
      return int((seed >> 8) % unsigned(range));
    };
    for (int c = 0; c < 3000; ++c) {
      content << " " << next(100) / 100.0 << " " << next(100) / 100.0 << " " << next(100) / 100.0 << " RG " << next(612)
              << " " << next(792) << " m " << next(612) << " " << next(792) << " " << next(612) << " " << next(792)
              << " " << next(612) << " " << next(792) << " c " << (c % 4 ? "S" : "h f");
    }
    content << " 0 g " << textContent(i + 1, 792);
    objects[3 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                     std::to_string(font) + " 0 R >> /XObject << /Im1 " + std::to_string(image) +
                     " 0 R >> /Shading << /Sh1 " + std::to_string(shading) + " 0 R >> >> /Contents " +
                     std::to_string(3 + pages + i) + " 0 R >>";
    objects[3 + pages + i] =
        zztest::PdfBuilder::streamBody("/Filter /FlateDecode", zztest::PdfBuilder::flate(content.str()));
  }
  objects[font] = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>";
  objects[image] = zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Image /Width 2400 /Height 2400 "
                                                  "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                                                  zztest::PdfBuilder::flate(picture));
  objects[shading] = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [56 40 556 220] /Function << /FunctionType 2 "
                     "/Domain [0 1] /C0 [1 0.8 0.2] /C1 [0.1 0.2 0.9] /N 1 >> /Extend [true true] >>";
  return zztest::PdfBuilder::documentWith(pages, "", objects);
}

// Objects of a generated document: pages 3 .. pages + 2, the rest numbered
// after them as they are added.
struct Objects {
  explicit Objects(int pageCount) : pages(pageCount), next(3 + pageCount) {}
  int add(std::string body) {
    objects[next] = std::move(body);
    return next++;
  }
  // Page index (0-based) of width x height points drawing content (flate
  // compressed) with the resources; extra entries go into its dictionary.
  void page(int index, int width, int height, const std::string &resources, const std::string &content,
            const std::string &extra = {}) {
    const int stream = add(zztest::PdfBuilder::streamBody("/Filter /FlateDecode", zztest::PdfBuilder::flate(content)));
    objects[3 + index] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
                         std::to_string(height) + "] /Resources << " + resources + " >> /Contents " +
                         std::to_string(stream) + " 0 R " + extra + " >>";
  }
  std::string file() const { return zztest::PdfBuilder::documentWith(pages, "", objects); }
  int pages, next;
  std::map<int, std::string> objects;
};

// A number generator of its own per page, so that pages differ.
struct Noise {
  explicit Noise(unsigned seed) : state(2654435761u * (seed + 1)) {}
  int operator()(int range) {
    state = state * 1103515245u + 12345u;
    return int((state >> 8) % unsigned(range));
  }
  unsigned state;
};

// A building plan on an A1 sheet: a grid, walls, 12,000 thin strokes of
// fittings and hatching, dimension texts; no picture.
void planPage(Objects &doc, int index, int font) {
  constexpr int width = 2384, height = 1684;
  Noise next(unsigned(index) * 31u + 7u);
  std::ostringstream c;
  c << "0.85 0.85 0.9 RG 0.3 w";
  for (int x = 40; x < width; x += 40) c << " " << x << " 0 m " << x << " " << height << " l";
  for (int y = 40; y < height; y += 40) c << " 0 " << y << " m " << width << " " << y << " l";
  c << " S 0 0 0 RG 6 w";
  for (int wall = 0; wall < 60; ++wall) {
    const int x = 100 + next(width - 300), y = 100 + next(height - 300);
    c << " " << x << " " << y << " m " << (wall % 2 ? x + 100 + next(600) : x) << " "
      << (wall % 2 ? y : y + 100 + next(600)) << " l";
  }
  c << " S 0.25 w";
  constexpr int strokes = 12000, strokesPerPath = 50;
  static_assert(strokes % strokesPerPath == 0, "every path ends stroked");
  for (int stroke = 0; stroke < strokes; ++stroke) {
    const int x = next(width), y = next(height);
    c << " "
      << (stroke % 5 == 0   ? "0.6 0 0 RG "
          : stroke % 5 == 1 ? "0 0 0.6 RG "
                            : "")
      << x << " " << y << " m " << x + next(60) - 30 << " " << y + next(60) - 30 << " l"
      << (stroke % strokesPerPath == strokesPerPath - 1 ? " S" : "");
  }
  c << " 0 g";
  for (int label = 0; label < 200; ++label)
    c << " BT /F1 " << 6 + next(10) << " Tf " << next(width - 100) << " " << next(height) << " Td (" << next(9000) + 100
      << " mm) Tj ET";
  doc.page(index, width, height, "/Font << /F1 " + std::to_string(font) + " 0 R >>", c.str());
}

// A page scanned at 200 dpi: a grey picture of its own (paper with lines
// of dark marks) over the whole letter page.
void scanPage(Objects &doc, int index) {
  constexpr int width = 1700, height = 2200;
  Noise next(unsigned(index) * 17u + 3u);
  std::string pixels(std::size_t(width) * height, '\0');
  for (int y = 0; y < height; ++y) {
    const bool inLine = y > 150 && y < height - 150 && (y - 150) % 44 < 24;
    for (int x = 0; x < width; ++x) {
      int v = 238 + (x * 7 + y * 3 + index * 5) % 11;
      if (inLine && x > 160 && x < width - 160 && next(100) < 45) v = 20 + next(60);
      pixels[std::size_t(y) * width + x] = char(v);
    }
  }
  const int image = doc.add(zztest::PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Image /Width 1700 /Height 2200 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Filter /FlateDecode",
      zztest::PdfBuilder::flate(pixels)));
  doc.page(index, 612, 792, "/XObject << /Im1 " + std::to_string(image) + " 0 R >>", "q 612 0 0 792 0 0 cm /Im1 Do Q");
}

// A colour photograph of its own, 1600 x 1200, on a landscape page.
void photoPage(Objects &doc, int index) {
  constexpr int width = 1600, height = 1200;
  Noise next(unsigned(index) * 13u + 11u);
  const int cx = next(width), cy = next(height);
  std::string pixels(std::size_t(width) * height * 3, '\0');
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int d = (std::abs(x - cx) + std::abs(y - cy)) / 8;
      char *p = &pixels[(std::size_t(y) * width + x) * 3];
      p[0] = char((x / 7 + d + index * 40) & 0xff), p[1] = char((y / 5 + d / 2) & 0xff),
      p[2] = char((d * 3 + next(8)) & 0xff);
    }
  const int image = doc.add(zztest::PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Image /Width 1600 /Height 1200 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Filter /FlateDecode",
      zztest::PdfBuilder::flate(pixels)));
  doc.page(index, 792, 612, "/XObject << /Im1 " + std::to_string(image) + " 0 R >>", "q 792 0 0 594 0 9 cm /Im1 Do Q");
}

constexpr int linksOnPage = 32768;

// A letter page of 32,768 link annotations in a grid of 128 x 256 cells,
// half going to the document's pages, half to web addresses; every other
// cell is drawn.
void linksPage(Objects &doc, int index, int font) {
  constexpr int columns = 128, rows = linksOnPage / columns;
  constexpr double width = 612, height = 792, cellWidth = width / columns, cellHeight = height / rows;
  std::ostringstream c, annots;
  c << "0.2 0.3 0.8 rg";
  for (int i = 0; i < linksOnPage; ++i) {
    const double x = (i % columns) * cellWidth, y = height - (i / columns + 1) * cellHeight;
    if ((i + i / columns) % 2 == 0)
      c << " " << x + 0.3 << " " << y + 0.3 << " " << cellWidth - 0.6 << " " << cellHeight - 0.6 << " re";
    std::ostringstream link;
    link << "<< /Type /Annot /Subtype /Link /Rect [" << x << " " << y << " " << x + cellWidth << " " << y + cellHeight
         << "] /Border [0 0 0] ";
    if (i % 2) link << "/A << /S /URI /URI (https://example.org/entry/" << i << ") >> >>";
    else link << "/Dest [" << 3 + (i / 2) % doc.pages << " 0 R /XYZ 0 792 0] >>";
    annots << doc.add(link.str()) << " 0 R ";
  }
  c << " f 0 g BT /F1 9 Tf 4 783 Td (Index of " << linksOnPage << " entries) Tj ET";
  doc.page(index, 612, 792, "/Font << /F1 " + std::to_string(font) + " 0 R >>", c.str(),
           "/Annots [" + annots.str() + "]");
}

// A short text page, as between the heavy ones.
void textPage(Objects &doc, int index, int font) {
  doc.page(index, 612, 792, "/Font << /F1 " + std::to_string(font) + " 0 R >>", textContent(index + 1, 792));
}

// Empty pages of the given size.
std::string blankDocument(int pages, int width, int height) {
  std::map<int, std::string> objects;
  for (int i = 0; i < pages; ++i)
    objects[3 + i] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) + "] >>";
  return zztest::PdfBuilder::documentWith(pages, "", objects);
}

// A home with its XDG folders, removed at the end.
struct Home {
  Home() {
    char templ[] = "/tmp/bench_app_window.XXXXXX";
    if (mkdtemp(templ)) root = templ;
    for (const char *d : {"cache", "config", "data", "Documents"}) fs::create_directories(root + "/" + d);
    std::ofstream(root + "/config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << root << "/Documents\"\n";
  }
  ~Home() {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
  // A copy of a file in the home; empty when it cannot be made.
  std::string copy(const std::string &from, const std::string &name) const {
    std::error_code error;
    if (from.empty() || root.empty()) return {};
    fs::copy_file(from, root + "/" + name, fs::copy_options::overwrite_existing, error);
    return error ? std::string() : root + "/" + name;
  }
  std::vector<std::string> env(const std::string &bus) const {
    return {"HOME=" + root,
            "XDG_CACHE_HOME=" + root + "/cache",
            "XDG_CONFIG_HOME=" + root + "/config",
            "XDG_DATA_HOME=" + root + "/data",
            "NO_AT_BRIDGE=1",
            "DBUS_SESSION_BUS_ADDRESS=" + bus};
  }
  std::string root;
};

// The page size in points of a file's first page: its render at 72 dpi.
bool pageSize(const std::string &file, const std::string &scratch, int &width, int &height) {
  const std::string ppm = scratch + "/size.ppm";
  Process render({ZZPDF_PATH, "render", file, "-o", ppm, "-f", "1", "-l", "1", "-r", "72"});
  if (render.finish() != 0) return false;
  std::ifstream in(ppm);
  std::string magic;
  return bool(in >> magic >> width >> height) && magic == "P6" && width > 0 && height > 0;
}

// A launch of the reader on file until its window holds still: the film
// and the window. The process is handed back running.
struct Launch {
  Launch(Screen &screen, const Home &home, const std::string &bus, const std::string &file,
         const Shot *unlike = nullptr)
      : start(Clock::now()), reader({DIDAZ_ZEZEVO_PATH, file}, false, home.env(bus)) {
    ok = watch(screen, reader.pid, window, {}, start, launchSettle, launchBound, unlike, film);
  }
  Clock::time_point start;
  Process reader;
  Window window = 0;
  Film film;
  bool ok = false;
};

// From a key to the window holding still: the time its change is painted,
// -1 when it never settled; changed says whether anything moved.
// A key that changed nothing (it came while the reader was busy and was
// dropped) is sent once more and timed from then; resent counts those.
double timeKey(Screen &screen, Launch &launch, KeySym sym, bool control, int &resent) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    Shot before;
    if (!screen.grab(launch.window, before)) return -1;
    screen.focus(launch.window);
    const Clock::time_point start = Clock::now();
    screen.key(sym, control);
    Film film;
    if (watch(screen, launch.reader.pid, launch.window, {}, start, keySettle, keyBound, &before, film))
      return paintedAt(film, &before);
    if (film.shots.size() > 1) return -1; // it moved but never held still
    resent += attempt == 0;
  }
  return -1;
}

// Seconds of a whole process, the median of three runs; -1 when one fails.
double processSeconds(const std::vector<std::string> &args) {
  std::vector<double> runs;
  for (int i = 0; i < 3; ++i) {
    const Clock::time_point start = Clock::now();
    Process p(args);
    if (p.finish() != 0) return -1;
    runs.push_back(seconds(start, Clock::now()));
  }
  return percentile(runs, 0.5);
}

// The floor: window_floor's launch to painted and its resident memory.
bool floorWindow(Screen &screen, const std::string &bus, int width, int height, double &painted, long &kilobytes) {
  Home home;
  const Clock::time_point start = Clock::now();
  Process floor({WINDOW_FLOOR_PATH, std::to_string(width), std::to_string(height)}, false, home.env(bus));
  Window window = 0;
  Film film;
  if (!watch(screen, floor.pid, window, {}, start, launchSettle, launchBound, nullptr, film)) return false;
  Shot black = film.last();
  std::fill(black.pixels.begin(), black.pixels.end(), 0);
  painted = paintedAt(film, &black);
  kilobytes = residentKilobytes(floor.pid);
  return true;
}

// The first GTK program on a display probes its GL visuals (loading the GL
// driver, tens of megabytes resident) and leaves them on the root window
// for the later ones: one floor window first, so that every measured
// program finds them.
std::string ready(Screen &screen, const benchprocess::SessionBus &bus) {
  if (!screen.problem().empty()) return screen.problem();
  if (!bus.ok()) return "cannot start a session bus (dbus-daemon)";
  static const bool probed = [&] {
    double painted = 0;
    long kilobytes = 0;
    return floorWindow(screen, bus.address, 200, 200, painted, kilobytes);
  }();
  if (!probed) return "the floor window never showed";
  return {};
}

const char *const articleInCorpus = "004-pdflatex-4-pages/pdflatex-4-pages.pdf";

// The benchmark's documents, by argument.
enum Doc { Article, Book, SharedPictures, RealBook, Scans, Links, MixedHeavy };
constexpr int realBookPages = 1000;

struct Document {
  std::string path;
  int pages = 0;
  std::string problem; // why there is none
};

// The corpus' longest present file repeated, through the engine's merge,
// to at least realBookPages pages: every copy's objects are its own.
Document realBook(const Documents &docs) {
  const zztest::CorpusFile *longest = nullptr;
  const std::vector<zztest::CorpusFile> files = zztest::corpusFiles();
  for (const zztest::CorpusFile &f : files)
    if (f.present && !f.encrypted && (!longest || f.pages > longest->pages)) longest = &f;
  if (!longest || longest->pages <= 0) return {{}, 0, "the corpus is absent"};
  const int copies = (realBookPages + longest->pages - 1) / longest->pages;
  const std::string path = docs.dir + "/real-book.pdf";
  std::vector<std::string> args{ZZPDF_PATH, "merge", path};
  for (int i = 0; i < copies; ++i) args.push_back(longest->path);
  if (Process(args).finish() != 0) return {{}, 0, "zzpdf merge failed on " + longest->path};
  return {path, copies * longest->pages, {}};
}

Document makeDocument(Doc which, const Documents &docs) {
  const std::string path = docs.dir + "/doc-" + std::to_string(which) + ".pdf";
  auto write = [&](const std::string &bytes, int pages) {
    std::ofstream(path, std::ios::binary) << bytes;
    return Document{path, pages, {}};
  };
  switch (which) {
  case Article: {
    const std::string corpus = zztest::corpusDir();
    if (!corpus.empty() && fs::exists(corpus + "/" + articleInCorpus)) return {corpus + "/" + articleInCorpus, 4, {}};
    return write(textDocument(4), 4);
  }
  case Book: return write(textDocument(1000), 1000);
  case SharedPictures: return write(heavyDocument(60), 60);
  case RealBook: return realBook(docs);
  case Scans:
  case Links:
  case MixedHeavy: break;
  }
  // Scans: two grey scans then a photograph, 24 pages. Links: the page of
  // links second among text pages. The mixed file: plans, scans, a
  // photograph and the page of links second.
  const int pages = which == Scans ? 24 : which == Links ? 4 : 8;
  Objects doc(pages);
  const int font = doc.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) {
    if (which == Scans) {
      i % 3 == 2 ? photoPage(doc, i) : scanPage(doc, i);
    } else if (i == 1) {
      linksPage(doc, i, font);
    } else if (which == Links) {
      textPage(doc, i, font);
    } else if (i == 2 || i == 6) {
      scanPage(doc, i);
    } else if (i == 4) {
      photoPage(doc, i);
    } else {
      planPage(doc, i, font);
    }
  }
  return write(doc.file(), pages);
}

// Seconds of zzpdf rendering pages first..last of file at dpi, the median
// of three runs; -1 when it fails.
double renderSeconds(const std::string &file, int first, int last, int dpi) {
  return processSeconds({ZZPDF_PATH, "render", file, "-o", "/dev/null", "-f", std::to_string(first), "-l",
                         std::to_string(last), "-r", std::to_string(dpi)});
}

// Ctrl+L, the page number typed into the page field and, once the window
// holds still, Return timed to painted.
double timeJump(Screen &screen, Launch &launch, int page, int &resent) {
  screen.focus(launch.window);
  screen.key(XK_l, true);
  for (char digit : std::to_string(page)) screen.key(XK_0 + (digit - '0'));
  Film typed;
  if (!watch(screen, launch.reader.pid, launch.window, {}, Clock::now(), keySettle, keyBound, nullptr, typed))
    return -1;
  return timeKey(screen, launch, XK_Return, false, resent);
}

void BM_WindowReader(benchmark::State &state) {
  Screen &screen = Screen::shared();
  benchprocess::SessionBus bus;
  if (const std::string problem = ready(screen, bus); !problem.empty()) return state.SkipWithError(problem.c_str());
  Documents docs;
  const Document document = makeDocument(Doc(state.range(0)), docs);
  if (document.path.empty()) return state.SkipWithError(document.problem.c_str());
  int pageWidth = 0, pageHeight = 0;
  if (!pageSize(document.path, docs.dir, pageWidth, pageHeight))
    return state.SkipWithError("zzpdf cannot draw the file");
  const std::string twin = docs.dir + "/twin.pdf";
  // The blank twin has the document's page count, for the same page field.
  const int pages = document.pages;
  std::ofstream(twin, std::ios::binary) << blankDocument(pages, pageWidth, pageHeight);

  for (auto _ : state) {
    Shot blank;
    {
      Home home;
      Launch empty(screen, home, bus.address, home.copy(twin, "doc.pdf"));
      if (!empty.ok) return state.SkipWithError("the blank twin never showed");
      blank = empty.film.last();
    }
    Home home;
    Launch launch(screen, home, bus.address, home.copy(document.path, "doc.pdf"), &blank);
    if (!launch.ok) return state.SkipWithError("the first page never showed");
    const double launchSeconds = paintedAt(launch.film, &blank);
    const long rssLaunch = residentKilobytes(launch.reader.pid);

    std::vector<double> turnTimes;
    int resent = 0;
    for (int i = 0; i < turns; ++i) {
      // Down to the last page and back up, on a document shorter than the turns.
      const bool down = (i / std::max(1, pages - 1)) % 2 == 0;
      const double t = timeKey(screen, launch, down ? XK_Next : XK_Prior, false, resent);
      if (t < 0) return state.SkipWithError(("page turn " + std::to_string(i + 1) + " never showed").c_str());
      turnTimes.push_back(t);
    }
    const long rssTurned = residentKilobytes(launch.reader.pid);
    // In zoomSteps times, then out as often (the last step back at the fit).
    std::vector<double> zoomInTimes, zoomOutTimes;
    for (int i = 0; i < 2 * zoomSteps; ++i) {
      const bool in = i < zoomSteps;
      const double t = timeKey(screen, launch, in ? XK_equal : XK_minus, true, resent);
      if (t < 0) return state.SkipWithError("a zoom step never showed");
      (in ? zoomInTimes : zoomOutTimes).push_back(t);
    }
    const long rssZoomed = residentKilobytes(launch.reader.pid);
    const double jumpSeconds = timeJump(screen, launch, pages, resent);
    if (jumpSeconds < 0) return state.SkipWithError("the jump to the last page never showed");
    const long rssEnd = residentKilobytes(launch.reader.pid);

    const Shot &final = launch.film.last();
    double floorSeconds = 0;
    long floorKilobytes = 0;
    if (!floorWindow(screen, bus.address, final.width * 2, final.height * 2, floorSeconds, floorKilobytes))
      return state.SkipWithError("the floor window never showed");
    const int dpi = std::max(1, int(std::lround(72.0 * final.height * 2 / pageHeight)));
    // The first page alone (a launch of the engine), and the engine's time
    // per page over the next ones (its launch and first page taken off).
    const int lastRendered = std::min(pages, 9);
    const double firstRender = renderSeconds(document.path, 1, 1, dpi);
    const double moreRender = lastRendered > 1 ? renderSeconds(document.path, 1, lastRendered, dpi) : firstRender;
    if (firstRender <= 0 || moreRender <= 0) return state.SkipWithError("zzpdf render failed");
    const double pageRender =
        lastRendered > 1 ? std::max(1e-3, (moreRender - firstRender) / (lastRendered - 1)) : firstRender;

    state.SetIterationTime(launchSeconds);
    state.counters["pages"] = pages;
    state.counters["launch_ms"] = 1000 * launchSeconds;
    state.counters["launch_x_gtk"] = launchSeconds / floorSeconds;
    state.counters["launch_x_render"] = launchSeconds / firstRender;
    state.counters["gtk_ms"] = 1000 * floorSeconds;
    state.counters["render_ms"] = 1000 * firstRender;
    state.counters["render_page_ms"] = 1000 * pageRender;
    state.counters["turn_ms_median"] = 1000 * percentile(turnTimes, 0.5);
    state.counters["turn_ms_p90"] = 1000 * percentile(turnTimes, 0.9);
    state.counters["turn_ms_max"] = 1000 * percentile(turnTimes, 1.0);
    state.counters["turn_x_render"] = percentile(turnTimes, 0.5) / pageRender;
    state.counters["zoom_in_ms_median"] = 1000 * percentile(zoomInTimes, 0.5);
    state.counters["zoom_out_ms_median"] = 1000 * percentile(zoomOutTimes, 0.5);
    state.counters["jump_end_ms"] = 1000 * jumpSeconds;
    state.counters["rss_launch_MB"] = rssLaunch / 1024.0;
    state.counters["rss_50_pages_MB"] = rssTurned / 1024.0;
    state.counters["rss_zoomed_MB"] = rssZoomed / 1024.0;
    state.counters["rss_end_MB"] = rssEnd / 1024.0;
    state.counters["rss_gtk_MB"] = floorKilobytes / 1024.0;
    state.counters["rss_over_gtk_MB"] = (rssLaunch - floorKilobytes) / 1024.0;
    state.counters["rss_growth_MB"] = (rssTurned - rssLaunch) / 1024.0;
    state.counters["keys_resent"] = resent;
  }
}
BENCHMARK(BM_WindowReader)
    ->ArgName("doc")
    ->DenseRange(Article, MixedHeavy)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_WindowSecondLaunchHandOver(benchmark::State &state) {
  Screen &screen = Screen::shared();
  benchprocess::SessionBus bus;
  if (const std::string problem = ready(screen, bus); !problem.empty()) return state.SkipWithError(problem.c_str());
  Documents docs;
  const std::string document = makeDocument(Article, docs).path;
  Home home;
  Launch first(screen, home, bus.address, home.copy(document, "first.pdf"));
  if (!first.ok) return state.SkipWithError("the first instance never showed");
  std::set<Window> known{first.window};
  double exited = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string file = home.copy(document, "later-" + std::to_string(++n) + ".pdf");
    const Clock::time_point start = Clock::now();
    Process later({DIDAZ_ZEZEVO_PATH, file}, false, home.env(bus.address));
    const int status = later.finish();
    exited += seconds(start, Clock::now());
    if (status != 0) return state.SkipWithError("the later launch did not hand over");
    Window window = 0;
    Film film;
    if (!watch(screen, first.reader.pid, window, known, start, launchSettle, launchBound, nullptr, film))
      return state.SkipWithError("the handed-over file never showed");
    known.insert(window);
    state.SetIterationTime(paintedAt(film, nullptr));
  }
  state.counters["exit_ms"] = benchmark::Counter(1000 * exited, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WindowSecondLaunchHandOver)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WindowMemoryPerWindow(benchmark::State &state) {
  constexpr int more = 4;
  Screen &screen = Screen::shared();
  benchprocess::SessionBus bus;
  if (const std::string problem = ready(screen, bus); !problem.empty()) return state.SkipWithError(problem.c_str());
  Documents docs;
  const std::string document = makeDocument(Article, docs).path;
  double perWindow = 0;
  for (auto _ : state) {
    Home home;
    Launch first(screen, home, bus.address, home.copy(document, "first.pdf"));
    if (!first.ok) return state.SkipWithError("the first instance never showed");
    const long before = residentKilobytes(first.reader.pid);
    std::set<Window> known{first.window};
    for (int i = 0; i < more; ++i) {
      const Clock::time_point start = Clock::now();
      Process later({DIDAZ_ZEZEVO_PATH, home.copy(document, "more-" + std::to_string(i) + ".pdf")}, false,
                    home.env(bus.address));
      Window window = 0;
      Film film;
      if (later.finish() != 0 ||
          !watch(screen, first.reader.pid, window, known, start, launchSettle, launchBound, nullptr, film))
        return state.SkipWithError("a handed-over file never showed");
      known.insert(window);
    }
    perWindow = double(residentKilobytes(first.reader.pid) - before) / 1024 / more;
  }
  state.counters["MB_per_window"] = perWindow;
}
BENCHMARK(BM_WindowMemoryPerWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
