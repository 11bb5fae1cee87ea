/*
 * Runs the recent-files and stamp commands and drives the document browser from script lines. Each
 * command checks its arguments before it initializes the platform, and answers an exit status: 0
 * for done, 1 for failed, 2 for wrong usage. The browser's steps cannot simply be called in turn,
 * because the call that opens it returns only once it has closed; they run as main loop tasks
 * instead, each scheduling the next. Key and dump steps look the browser up afresh as the modal
 * window, so no step relies on a pointer from an earlier one.
 */
#include "FilesCommands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>

#include "app/files/FilesStamp.h"
#include "app/files/ZOFileItem.h"
#include "app/files/ZOFilesWindowController.h"
#include "app/files/ZOWatermarkView.h"
#include "app/shell/AppSession.h"
#include "app/shell/DocumentBrowser.h"
#include "app/shell/WindowController.h"
#include "platform/app/Application.h"
#include "platform/base/Clock.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/view/Event.h"
#include "platform/view/Window.h"

namespace {

int recentUsage() {
  std::fprintf(stderr, "usage: zzapp recent (list | add PATH)\n");
  return 2;
}

int stampUsage() {
  std::fprintf(stderr,
               "usage: zzapp stamp OUT.png --size WxH (--text T [--align A] [--font F] [--color #RRGGBB] "
               "[--alpha A] [--pt P] [--pos V H] [--offset X Y] [--degrees D] | --tiled T | --slant T ANGLE)\n");
  return 2;
}

// The whole text must be a number: "12" passes, "12pt" and the empty text do not. strtod also
// takes "nan" and "inf", so a caller that needs a range tests it itself. out is overwritten even
// when the answer is false.
bool parseNumber(const char *text, double &out) {
  char *end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0';
}

// Writes the three-byte form of UTF-8 whatever c is, so c must lie between U+0800 and U+FFFF.
// U+F700, for example, becomes EF 9C 80.
std::string utf8Of(char32_t c) {
  std::string s;
  s += char(0xE0 | (c >> 12));
  s += char(0x80 | ((c >> 6) & 0x3F));
  s += char(0x80 | (c & 0x3F));
  return s;
}

// The characters of a key name; empty for none.
std::string keyCharacters(const std::string &name) {
  if (name == "up") return utf8Of(plat::upArrowKey);
  if (name == "down") return utf8Of(plat::downArrowKey);
  if (name == "left") return utf8Of(plat::leftArrowKey);
  if (name == "right") return utf8Of(plat::rightArrowKey);
  if (name == "return") return "\r";
  if (name == "escape") return "\x1b";
  return name.size() == 1 ? name : std::string();
}

// Null when nothing runs modally, and also when the modal window belongs to another kind of
// controller.
std::shared_ptr<ZOFilesWindowController> shownBrowser() {
  std::shared_ptr<plat::Window> w = plat::Application::shared().modalWindow();
  return w ? std::dynamic_pointer_cast<ZOFilesWindowController>(w->windowController()) : nullptr;
}

// One browser step; false with a message when it cannot run.
bool browserStep(const std::string &line, int number, double &delay) {
  std::istringstream in(line);
  std::string verb, arg;
  in >> verb >> arg;
  auto fail = [&](const std::string &why) {
    std::fprintf(stderr, "zzapp: line %d: %s\n", number, why.c_str());
    return false;
  };
  delay = 0;
  if (verb == "wait") {
    // The range is tested in the negative so that NaN, which fails both comparisons, is refused as
    // well.
    if (!parseNumber(arg.c_str(), delay) || !(delay >= 0 && delay <= 3600)) return fail("wait SECONDS (0 to 3600)");
    return true;
  }
  std::shared_ptr<ZOFilesWindowController> browser = shownBrowser();
  if (!browser) return fail("the document browser is not shown");
  if (verb == "dump-browser") {
    std::fputs(browser->dump().c_str(), stdout);
    std::fflush(stdout);
    return true;
  }
  // Whatever verb gets this far is handled as a key press, so lines must have passed isBrowserStep
  // before.
  const std::string chars = keyCharacters(arg);
  if (chars.empty()) return fail("browser-key up|down|left|right|return|escape|CHARACTER");
  // Held across both events, so that the window outlives a key-down that closes the browser and
  // can still be sent the key-up.
  std::shared_ptr<plat::Window> w = browser->window();
  for (plat::EventType type : {plat::EventType::KeyDown, plat::EventType::KeyUp}) {
    plat::Event e(type, {}, plat::Clock::current().now());
    e.setWindow(w);
    e.setCharacters(chars);
    e.setCharactersIgnoringModifiers(chars);
    w->sendEvent(e);
  }
  return true;
}

} // namespace

bool copyDocuments(const std::string &from, const std::string &to) {
  if (from.empty()) return true;
  // The error code is what counts: create_directories also answers false when the folder is
  // already there. A file that already exists in the target is an error for the copy, since no
  // overwrite option is given.
  std::error_code ec;
  std::filesystem::create_directories(to, ec);
  if (!ec)
    std::filesystem::copy(from, to,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
  if (ec) std::fprintf(stderr, "zzapp: cannot copy %s into Documents: %s\n", from.c_str(), ec.message().c_str());
  return !ec;
}

// Has to name the same verbs as browserStep handles.
bool isBrowserStep(const std::string &verb) {
  return verb == "browser-key" || verb == "dump-browser" || verb == "wait";
}

std::size_t runBrowser(AppSession &session, const std::vector<std::pair<int, std::string>> &steps, bool *ok) {
  *ok = true;
  std::shared_ptr<WindowController> caller = session.keyController();
  if (!caller) {
    std::fprintf(stderr, "zzapp: files: no key window\n");
    *ok = false;
    return 0;
  }
  // The steps run one a task inside the modal run, each after the wait
  // before it, until the run ends; the caller runs the rest as usual.
  struct Chain {
    std::vector<std::pair<int, std::string>> steps;
    std::size_t ran = 0;
    bool ended = false, failed = false;
    void next() {
      if (ended || ran >= steps.size()) return;
      double delay = 0;
      // Counted before it runs, so a failing step is included: when the second of three fails, ran
      // is 2 and the third is never tried.
      const auto &[number, line] = steps[ran++];
      if (!browserStep(line, number, delay)) {
        failed = true;
        // Ends the modal run, without which runDocumentBrowser would go on waiting for a browser
        // that gets no more steps.
        plat::Application::shared().stopModal(plat::Application::ModalResponseAbort);
        return;
      }
      // The step may have closed the browser; the steps left over are then not run here, and ran
      // tells the caller where to go on.
      if (!plat::Application::shared().modalWindow()) return;
      // A strong pointer would let a long wait keep the chain alive after runBrowser has returned;
      // with a weak one the late task finds nothing and does nothing.
      std::weak_ptr<Chain> weak = self;
      plat::MainLoop::main().postAfter(delay, [weak] {
        if (auto c = weak.lock()) c->next();
      });
    }
    std::weak_ptr<Chain> self;
  };
  auto chain = std::make_shared<Chain>();
  chain->steps = steps;
  chain->self = chain;
  // Posted before the browser opens, because the next line blocks until it closes.
  plat::MainLoop::main().post([chain] { chain->next(); });
  const int code = runDocumentBrowser(caller);
  chain->ended = true;
  std::printf("browser: closed with %d\n", code);
  std::fflush(stdout);
  *ok = !chain->failed;
  return chain->ran;
}

int recentCommand(int argc, char **argv) {
  const std::string what = argc >= 3 ? argv[2] : "";
  if (!((what == "list" && argc == 3) || (what == "add" && argc == 4))) return recentUsage();
  plat::Options options;
  plat::Platform::initialize(options);
  int status = 0;
  if (what == "add") {
    std::error_code ec;
    // Made absolute and tidied as text only, without following links: /a/b/../c.pdf becomes
    // /a/c.pdf.
    const std::string path = std::filesystem::absolute(argv[3], ec).lexically_normal().string();
    std::shared_ptr<ZOFileItem> item = ec ? nullptr : ZOFileItem::fileItem(path);
    if (!item) {
      std::fprintf(stderr, "zzapp: recent: nothing at %s\n", argv[3]);
      status = 1;
    } else if (!ZOFileItem::addRecentlyFiles(*item)) {
      std::fprintf(stderr, "zzapp: recent: the list could not be written to %s\n",
                   ZOFileItem::recentListPath().c_str());
      status = 1;
    }
  }
  // A successful add prints the list too, read back after the change.
  if (status == 0) {
    std::vector<std::shared_ptr<ZOFileItem>> items = ZOFileItem::readRecentlyFiles();
    std::printf("recent: %zu files\n", items.size());
    for (const auto &item : items) std::printf("  %s\n", item->path().c_str());
  }
  plat::Platform::shutdown();
  return status;
}

int stampCommand(int argc, char **argv) {
  if (argc < 5) return stampUsage();
  const std::string out = argv[2];
  double width = 0, height = 0;
  std::string mode, text, font, color = "#000000";
  double align = stamp::alignCentre, alpha = 1, pt = 36, v = 1, h = 1, x = 0, y = 0, degrees = 0, slant = 0;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    // Whether n values follow the option at i. An option with too few values, or with a number
    // that does not parse, falls through the chain to the usage message.
    auto has = [&](int n) { return i + n < argc; };
    if (a == "--size" && has(1)) {
      char times = 0;
      std::istringstream s(argv[++i]);
      if (!(s >> width >> times >> height) || times != 'x') return stampUsage();
    } else if ((a == "--text" || a == "--tiled") && has(1)) {
      // The last of --text, --tiled and --slant given decides the mode and the text.
      mode = a;
      text = argv[++i];
    } else if (a == "--slant" && has(2)) {
      mode = a;
      text = argv[++i];
      if (!parseNumber(argv[++i], slant)) return stampUsage();
    } else if (a == "--align" && has(1) && parseNumber(argv[i + 1], align)) ++i;
    else if (a == "--font" && has(1)) font = argv[++i];
    else if (a == "--color" && has(1)) color = argv[++i];
    else if (a == "--alpha" && has(1) && parseNumber(argv[i + 1], alpha)) ++i;
    else if (a == "--pt" && has(1) && parseNumber(argv[i + 1], pt)) ++i;
    else if (a == "--pos" && has(2) && parseNumber(argv[i + 1], v) && parseNumber(argv[i + 2], h)) i += 2;
    else if (a == "--offset" && has(2) && parseNumber(argv[i + 1], x) && parseNumber(argv[i + 2], y)) i += 2;
    else if (a == "--degrees" && has(1) && parseNumber(argv[i + 1], degrees)) ++i;
    else return stampUsage();
  }
  // Without --size both sides are still 0 and fail here, as NaN does.
  if (mode.empty() || !(width >= 1 && width <= 8192) || !(height >= 1 && height <= 8192)) return stampUsage();
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  // An array and not a pointer to a literal, because mkdtemp writes the folder's name over the
  // X's.
  char dir[] = "/tmp/zzapp-XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("zzapp: temporary folder");
    return 1;
  }
  options.root = dir;
  plat::Platform::initialize(options);
  int status = 0;
  {
    const plat::Size size{std::floor(width), std::floor(height)};
    std::shared_ptr<plat::BitmapContext> ctx = plat::BitmapContext::create(size, true, 1);
    ctx->setFillColor(plat::Color::white());
    ctx->fillRect(plat::Rect{0, 0, size.width, size.height});
    bool drawn = false;
    if (mode == "--text") {
      // Converting a double that does not fit an int is undefined, so infinite, NaN and huge
      // values become -1; others lose their fraction, 1.9 giving 1.
      auto asInt = [](double d) { return std::isfinite(d) && std::fabs(d) < 1e6 ? int(d) : -1; };
      drawn = stamp::drawText(text, asInt(align), plat::Rect{0, 0, size.width, size.height}, font, color, alpha, pt,
                              *ctx, asInt(v), asInt(h), x, y, degrees, 0);
    } else if (mode == "--tiled") {
      std::shared_ptr<ZOWatermarkView> view = ZOWatermarkView::create(plat::Rect{0, 0, size.width, size.height}, text);
      if (view->image()) {
        ctx->drawImage(*view->image(), plat::Rect{0, 0, size.width, size.height});
        drawn = true;
      }
    } else {
      // The angle is given in degrees and passed on in radians: 45 becomes about 0.785.
      drawn = stamp::drawMaskWithString(text, *ctx, 0, 0, plat::Color::gray(0.5, 0.5), font, pt,
                                        slant * std::numbers::pi / 180, size);
    }
    std::optional<std::string> png = ctx->makeImage() ? ctx->makeImage()->pngData() : std::nullopt;
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    if (png) file.write(png->data(), static_cast<std::streamsize>(png->size()));
    // The stream tests false after a failed open as well as a failed write.
    if (!png || !file) {
      std::fprintf(stderr, "zzapp: cannot write %s\n", out.c_str());
      status = 1;
    } else {
      std::printf("stamp: %s\n", drawn ? "drawn" : "nothing drawn");
      // The white image is written even when nothing was drawn; only the status tells a script
      // about it.
      if (!drawn) status = 1;
    }
  }
  plat::Platform::shutdown();
  // Only after the shutdown, since the folder is the platform's root until then.
  std::filesystem::remove_all(dir);
  return status;
}
