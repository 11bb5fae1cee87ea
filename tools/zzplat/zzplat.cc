// zzplat: command-line driver of the platform layer, for looking at and
// checking what it draws. Commands as a table; help is made from it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "AppDemo.h"
#include "LayerScene.h"
#include "MediaWeb.h"
#include "Scene.h"
#include "Services.h"
#include "ViewDemo.h"
#include "ViewScript.h"
#include "platform/base/FileManager.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CairoContext.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/layer/Compositor.h"
#include "platform/view/HeadlessWindowPeer.h"

namespace {

// One row of the command table. run gets only the words after the command's name, and what it
// returns becomes the exit status of the process.
struct Command {
  const char *name;
  const char *usage;
  int (*run)(int argc, char **argv);
};

// Declared ahead of the table because the commands call it on bad arguments, while its body walks
// the table that names those commands.
int usage(FILE *out);

int cmdHelp(int, char **) { return usage(stdout); }

// The options of the drawing commands; each takes those it names.
struct Arguments {
  // The first word that does not start with a dash; a second one makes parse fail.
  const char *png = nullptr;
  int scale = 0; // 0: not given
  const char *pdf = nullptr;
  double at = 0;
  bool window = false;
};
// Bits that a command joins to say what it accepts. --scale has no bit, since parse takes it for
// every caller.
enum Takes { takesPdf = 1, takesAt = 2, takesWindow = 4, optionalPng = 8 };

// Fills a from the words after the command. An option with a value matches only when another word
// follows, so a trailing "--pdf" drops through to the last branch and is refused, as is an option
// whose bit is not in takes. On false, a may be partly filled and the callers drop it.
bool parse(int argc, char **argv, int takes, Arguments &a) {
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--scale") && i + 1 < argc) {
      std::string s = argv[++i];
      if (s != "1" && s != "2") return false;
      // Only 1 and 2 get this far, so a 0 in scale still means that the option was not given.
      a.scale = s == "2" ? 2 : 1;
    } else if ((takes & takesPdf) && !std::strcmp(argv[i], "--pdf") && i + 1 < argc) {
      a.pdf = argv[++i];
    } else if ((takes & takesAt) && !std::strcmp(argv[i], "--at") && i + 1 < argc) {
      char *end = nullptr;
      // The test below is written as !(at >= 0) because that also refuses "nan", for which at < 0
      // would be false.
      a.at = std::strtod(argv[++i], &end);
      // Up to a day: the virtual clock runs there in one step.
      if (*end || !(a.at >= 0) || a.at > 86400) return false;
    } else if ((takes & takesWindow) && !std::strcmp(argv[i], "--window")) {
      a.window = true;
    } else if (argv[i][0] != '-' && !a.png) {
      a.png = argv[i];
    } else {
      return false;
    }
  }
  return a.png != nullptr || (takes & optionalPng);
}

// Headless: fontconfig pinned, so the scenes look the same on every machine.
void startHeadless() {
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = (std::filesystem::temp_directory_path() / "zzplat").string();
  // Each command that calls this ends with Platform::shutdown. cmdViews goes through the pair
  // twice, so the first run has to be shut down before the second starts.
  plat::Platform::initialize(options);
}

// Reports a failure itself, so the callers here only have to turn false into exit status 1. The
// bytes are encoded before the file is touched: an image that gives none writes nothing.
bool writePng(const char *path, const plat::Image &image) {
  std::optional<std::string> bytes = image.pngData();
  std::string error;
  if (bytes && plat::FileManager::writeAtomically(path, *bytes, &error)) return true;
  std::fprintf(stderr, "zzplat: cannot write %s: %s\n", path, error.c_str());
  return false;
}

// zzplat draw OUT.png [--scale 1|2] [--pdf OUT.pdf]
int cmdDraw(int argc, char **argv) {
  Arguments args;
  if (!parse(argc, argv, takesPdf, args)) return usage(stderr);
  const char *png = args.png, *pdf = args.pdf;
  // A bitmap has no window to take a scale from, so a missing --scale becomes 1.
  double scale = args.scale ? args.scale : 1;
  startHeadless();
  int status = 0;
  // Not opaque: modes that clear (Clear, SourceIn …) leave transparency, as on a PDF page.
  auto bitmap = plat::BitmapContext::create(zzplat::sceneSize, false, scale);
  zzplat::drawScene(*bitmap);
  // A failed PNG does not end the command: the PDF is still tried, and status keeps the 1 through
  // the rest.
  if (!writePng(png, *bitmap->makeImage())) status = 1;
  if (pdf) {
    std::string error;
    auto page = plat::CairoContext::createPdf(pdf, zzplat::sceneSize, &error);
    if (page) {
      zzplat::drawScene(*page);
      // Finishing can fail after the page was created and drawn. Dropping the page then sends both
      // kinds of failure to the one message below, with error holding the reason.
      if (!page->finish(&error)) page.reset();
    }
    if (!page) {
      std::fprintf(stderr, "zzplat: cannot write %s: %s\n", pdf, error.c_str());
      status = 1;
    }
  }
  plat::Platform::shutdown();
  return status;
}

// The layer scene in a GTK window of its own, read back and compared with
// the headless snapshot at the window's scale. 0 when they agree.
int compareWithWindow(zzplat::LayerScene &scene, const char *png, int askedScale) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "zzplat: cannot open the display\n");
    return 1;
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Starts as failure; only the branch where sizes and pixels agree sets 0, so a new branch fails
  // unless it says otherwise.
  int status = 1;
  {
    // The inner block ends the host's life before gtk_widget_destroy takes down the window that
    // its widget was added to.
    plat::GtkViewHost host(scene.root);
    gtk_widget_set_size_request(host.widget(), int(zzplat::layerSceneSize.width), int(zzplat::layerSceneSize.height));
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_container_add(GTK_CONTAINER(window), host.widget());
    gtk_widget_show_all(window);
    // The window decides the scale, and the snapshot is made at that scale so that both images can
    // have the same pixel size. --scale cannot change it; it only makes the command fail when the
    // two differ.
    int scale = host.scale();
    plat::ImageRef expected = plat::Compositor::snapshot(*scene.root, zzplat::layerSceneSize, scale, true);
    plat::ImageRef shown;
    // Each condition relies on those before it having passed. The PNG is written before the window
    // is painted, so it is there to look at even when the read-back or the comparison fails. shown
    // is set inside the last condition, and the final branch can count on both images.
    if (askedScale && askedScale != scale) {
      std::fprintf(stderr, "zzplat: --scale %d, but the window's scale is %d\n", askedScale, scale);
    } else if (!expected || !writePng(png, *expected)) {
      std::fprintf(stderr, "zzplat: no snapshot\n");
    } else if (!plat::windowcheck::runUntilPainted(host) || !(shown = plat::windowcheck::readBack(host.widget()))) {
      std::fprintf(stderr, "zzplat: the window showed nothing to read back\n");
    } else {
      // The size is looked at before the pixel count, since a count of differing pixels says
      // something only for images of equal size.
      plat::windowcheck::Difference d = plat::windowcheck::compare(*expected, *shown);
      if (!d.sameSize) {
        std::fprintf(stderr, "zzplat: the window is %d x %d pixels, the snapshot %d x %d\n", shown->pixelWidth(),
                     shown->pixelHeight(), expected->pixelWidth(), expected->pixelHeight());
      } else if (d.pixels) {
        std::fprintf(stderr, "zzplat: the window differs from the snapshot in %lld pixels, by up to %d levels\n",
                     static_cast<long long>(d.pixels), d.largest);
      } else {
        std::printf("window and snapshot agree at scale %d (%d x %d pixels)\n", scale, shown->pixelWidth(),
                    shown->pixelHeight());
        status = 0;
      }
    }
  }
  gtk_widget_destroy(window);
  return status;
}

// zzplat layers OUT.png [--scale 1|2] [--at SECONDS] [--window]
int cmdLayers(int argc, char **argv) {
  Arguments args;
  if (!parse(argc, argv, takesAt | takesWindow, args)) return usage(stderr);
  startHeadless();
  int status = 0;
  {
    // The scene lives in this block so that it is gone before Platform::shutdown.
    zzplat::LayerScene scene = zzplat::makeLayerScene();
    // The clock moves only after the scene has been built. Without --at the step is 0 seconds and
    // the scene is shown at its start.
    plat::Platform::virtualMainLoop()->advanceBy(args.at);
    if (args.window) {
      status = compareWithWindow(scene, args.png, args.scale);
    } else {
      plat::ImageRef image =
          plat::Compositor::snapshot(*scene.root, zzplat::layerSceneSize, args.scale ? args.scale : 1, true);
      status = image && writePng(args.png, *image) ? 0 : 1;
    }
  }
  plat::Platform::shutdown();
  return status;
}

// zzplat views: the script's steps, headless or through GDK.

unsigned gdkModifiers(unsigned m) {
  // Translates bit by bit, so combinations carry over: ShiftKey with ControlKey gives
  // GDK_SHIFT_MASK | GDK_CONTROL_MASK. Alt goes to MOD1 and cmd to SUPER.
  return (m & plat::ShiftKey ? GDK_SHIFT_MASK : 0) | (m & plat::ControlKey ? GDK_CONTROL_MASK : 0) |
         (m & plat::AlternateKey ? GDK_MOD1_MASK : 0) | (m & plat::CommandKey ? GDK_SUPER_MASK : 0);
}

// Gives 0 for a key it cannot name, which playInWindow treats as a failed step. The names go
// first, because the character lookup below reads only the start of a string and would turn
// "return" into r.
unsigned keyvalOf(const std::string &key) {
  static const struct {
    const char *name;
    unsigned keyval;
  } named[] = {{"return", GDK_KEY_Return}, {"backspace", GDK_KEY_BackSpace},
               {"delete", GDK_KEY_Delete}, {"tab", GDK_KEY_Tab},
               {"escape", GDK_KEY_Escape}, {"left", GDK_KEY_Left},
               {"right", GDK_KEY_Right},   {"up", GDK_KEY_Up},
               {"down", GDK_KEY_Down},     {"home", GDK_KEY_Home},
               {"end", GDK_KEY_End},       {"space", GDK_KEY_space}};
  for (const auto &n : named)
    if (key == n.name) return n.keyval;
  // Reads one UTF-8 sequence: the two bytes of é give U+00E9. GLib answers -1 for a malformed
  // sequence and -2 for one cut short, and both become 0.
  gunichar c = g_utf8_get_char_validated(key.c_str(), gssize(key.size()));
  return c == gunichar(-1) || c == gunichar(-2) ? 0 : gdk_unicode_to_keyval(c);
}

// Presses, releases, single wheel lines and keys through GDK's test
// functions; drags, other wheel events and pinches built in the process.
bool playInWindow(const std::vector<zzplat::ViewStep> &steps, GtkWidget *area) {
  using Kind = zzplat::ViewStep::Kind;
  namespace wc = plat::windowcheck;
  // Indexed by ViewStep::button, which puts right before middle, while GDK numbers the middle
  // button 2 and the right one 3. A right click has index 1 and so sends button 3.
  unsigned gdkButton[] = {1, 3, 2};
  for (const zzplat::ViewStep &s : steps) {
    // Set anew for each step. The first step that fails ends the whole script, since later steps
    // depend on the state it should have left.
    bool ok = true;
    switch (s.kind) {
    case Kind::Click:
      // The release is sent only if the press went through.
      ok = wc::press(area, s.at, gdkButton[s.button]) && wc::press(area, s.at, gdkButton[s.button], false);
      break;
    case Kind::Drag:
      ok = wc::press(area, s.at, 1);
      plat::windowcheck::settle();
      for (int i = 1; ok && i <= s.steps; ++i) {
        // Runs from 1/steps up to 1: four steps from x 0 to x 100 move to 25, 50, 75 and 100. The
        // last move lands on the point of the release, and the starting point, where the press
        // was, is not sent again.
        double t = double(i) / s.steps;
        ok = wc::motion(area, {s.at.x + (s.to.x - s.at.x) * t, s.at.y + (s.to.y - s.at.y) * t}, GDK_BUTTON1_MASK);
      }
      ok = ok && wc::press(area, s.to, 1, false);
      break;
    case Kind::Wheel:
      for (int i = 0; ok && i < s.repeat; ++i) {
        // A plain vertical turn by exactly one line goes out as a wheel click. Fractions, several
        // lines, sideways turns, precise steps and those with modifiers need deltas and take the
        // paths below.
        if (!s.precise && !s.modifiers && s.dx == 0 && std::fabs(s.dy) == 1) {
          ok = wc::wheelStep(area, s.at, s.dy > 0);
          plat::windowcheck::settle();
          continue;
        }
        // Precise deltas are divided by lineScroll, so a precise DY equal to lineScroll ends up as
        // one unit; other deltas pass as they are. The sign is turned as well: a DY of 3 lines is
        // sent as delta_y -3.
        double unit = s.precise ? plat::ScrollView::lineScroll : 1;
        if (s.modifiers) {
          // Ctrl held: a key press around the scroll event.
          GdkEvent *e = gdk_event_new(GDK_SCROLL);
          // The event has to own a reference to its window, because gdk_event_free gives one up.
          // Without g_object_ref the widget would lose a reference it still needs.
          e->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
          e->scroll.x = s.at.x, e->scroll.y = s.at.y;
          e->scroll.direction = GDK_SCROLL_SMOOTH;
          e->scroll.delta_x = -s.dx / unit, e->scroll.delta_y = -s.dy / unit;
          e->scroll.state = gdkModifiers(s.modifiers);
          // An event made by hand carries no device, so it is given the pointer of the default
          // seat.
          gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
          // Goes straight to GTK instead of through the event queue, so it has been dispatched by
          // the time it is freed on the next line.
          gtk_main_do_event(e);
          gdk_event_free(e);
        } else {
          ok = wc::smoothScroll(area, s.at, -s.dx / unit, -s.dy / unit);
        }
      }
      break;
    case Kind::Pinch:
      // The scale is measured from the start of the gesture, not from the event before. An M of
      // 0.5 sends 1, then 1.5, then 1.5 again, so the end repeats the last scale and adds no zoom
      // of its own.
      ok = wc::pinch(area, s.at, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 1) &&
           wc::pinch(area, s.at, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 1 + s.magnification) &&
           wc::pinch(area, s.at, GDK_TOUCHPAD_GESTURE_PHASE_END, 1 + s.magnification);
      break;
    // A keyval of 0 fails the step before anything is sent.
    case Kind::Key: ok = keyvalOf(s.key) && wc::key(area, keyvalOf(s.key), gdkModifiers(s.modifiers)); break;
    case Kind::Type:
      // One key per character, not per byte. After a failure the loop still runs on, but ok stands
      // first in the condition, so no further key is sent.
      for (const std::string &k : zzplat::keysOf(s.text)) {
        ok = ok && keyvalOf(k) && wc::key(area, keyvalOf(k));
        plat::windowcheck::settle();
      }
      break;
    // Moves the virtual clock on in one call; the program does not sleep for these seconds.
    case Kind::Wait: plat::Platform::virtualMainLoop()->advanceBy(s.seconds); break;
    }
    plat::windowcheck::settle();
    if (!ok) {
      std::fprintf(stderr, "zzplat: line %d could not be sent to the window\n", s.line);
      return false;
    }
  }
  return true;
}

// The demo in a GTK window: the script through GDK, then the window compared
// with the headless snapshot outside the editor's widget. 0 when they agree.
int viewsInWindow(zzplat::ViewDemo &demo, const std::vector<zzplat::ViewStep> &steps, const char *png, int askedScale) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "zzplat: cannot open the display\n");
    return 1;
  }
  GtkWidget *top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  int status = 1;
  {
    // As in compareWithWindow, the host must be gone before its top-level window is destroyed.
    plat::GtkViewHost host(demo.window);
    gtk_window_set_resizable(GTK_WINDOW(top), FALSE);
    gtk_container_add(GTK_CONTAINER(top), host.widget());
    gtk_widget_show_all(top);
    demo.window->makeKeyAndOrderFront();
    int scale = host.scale();
    // The window has to be painted once before the script is played into it, and a failure of
    // either ends in the same message. playInWindow has by then named the script line if it was
    // the one that failed.
    if (askedScale && askedScale != scale) {
      std::fprintf(stderr, "zzplat: --scale %d, but the window's scale is %d\n", askedScale, scale);
    } else if (!plat::windowcheck::runUntilPainted(host) || !playInWindow(steps, host.drawingArea())) {
      std::fprintf(stderr, "zzplat: the window did not take the script\n");
    } else {
      plat::ImageRef shown, expected;
      // Painted again after the script, so that what is read back shows the end state and not the
      // first frame.
      if (plat::windowcheck::runUntilPainted(host)) shown = plat::windowcheck::readBack(host.widget());
      // Taken from the same views that have just received the script, so this compares two ways of
      // drawing one state. Whether the events matched the headless run is checked later, in
      // cmdViews.
      expected = plat::Compositor::snapshot(*demo.window->contentView()->layer(), zzplat::viewDemoSize, scale, true);
      // The editor is a widget of its own in the window, so its area is left out of the
      // comparison. When it is not visible the rectangle is empty.
      plat::Rect skip = demo.editor->isPlacedVisible() ? demo.editor->placedRect() : plat::Rect{};
      // A PNG that cannot be written takes the empty branch below: writePng has already printed
      // the reason, and status is still 1.
      if (!shown || !expected) {
        std::fprintf(stderr, "zzplat: the window showed nothing to read back\n");
      } else if (png && !writePng(png, *expected)) {
      } else {
        // The rectangle is in points and compare works in pixels. At scale 2 a left edge of 10.25
        // becomes pixel 20 and a width of 30.25 becomes 61 pixels.
        auto d = plat::windowcheck::compare(*expected, *shown, int(std::floor(skip.minX() * scale)),
                                            int(std::floor(skip.minY() * scale)), int(std::ceil(skip.width() * scale)),
                                            int(std::ceil(skip.height() * scale)));
        if (!d.sameSize) {
          std::fprintf(stderr, "zzplat: the window and the snapshot differ in size\n");
        } else if (d.pixels) {
          std::fprintf(stderr, "zzplat: the window differs from the snapshot in %lld pixels, by up to %d levels\n",
                       static_cast<long long>(d.pixels), d.largest);
        } else {
          std::printf("window and snapshot agree at scale %d outside the editor's widget\n", scale);
          status = 0;
        }
      }
    }
  }
  gtk_widget_destroy(top);
  return status;
}

// zzplat views SCRIPT [OUT.png] [--scale 1|2] [--window]
int cmdViews(int argc, char **argv) {
  // The script's path is argv[0] and is taken before parse runs, so it has to come ahead of the
  // options.
  if (argc < 1) return usage(stderr);
  Arguments args;
  if (!parse(argc - 1, argv + 1, takesWindow | optionalPng, args)) return usage(stderr);
  std::string error;
  // The script is read and checked before the platform starts, so the early returns here have
  // nothing to shut down.
  std::optional<std::string> text = plat::FileManager::read(argv[0], zzplat::maxScriptBytes, &error);
  if (!text) {
    std::fprintf(stderr, "zzplat: cannot read %s: %s\n", argv[0], error.c_str());
    return 1;
  }
  std::optional<std::vector<zzplat::ViewStep>> steps = zzplat::parseViewScript(*text, &error);
  if (!steps) {
    std::fprintf(stderr, "zzplat: %s: %s\n", argv[0], error.c_str());
    return 1;
  }
  // Headless first: with --window, what the window's views received must be the same.
  std::vector<std::string> headless;
  int status = 0;
  startHeadless();
  {
    // The print function refers to headless and args, which are declared outside this block and so
    // outlive the demo. With --window the lines are only collected here; the second run prints its
    // own, so each run's output does not appear twice.
    zzplat::ViewDemo demo = zzplat::makeViewDemo([&](const std::string &line) {
      headless.push_back(line);
      if (!args.window) std::printf("%s\n", line.c_str());
    });
    // Declared after the demo and so destroyed before it, while the window it was given still
    // exists.
    plat::HeadlessWindowPeer peer(demo.window, zzplat::viewDemoSize, args.scale ? args.scale : 1);
    demo.window->makeKeyAndOrderFront();
    peer.snapshot(); // the native views placed, as a host does before input
    zzplat::playViewScript(*steps, peer);
    if (args.png && !args.window) {
      // Taken after the script, so the PNG shows the end state. With --window the PNG is left to
      // viewsInWindow, which writes it at the window's scale.
      plat::ImageRef image = peer.snapshot(true);
      status = image && writePng(args.png, *image) ? 0 : 1;
    }
  }
  plat::Platform::shutdown();
  if (!args.window) return status;

  std::vector<std::string> seen;
  startHeadless();
  {
    // A new demo, so nothing scrolled, typed or pressed in the headless run carries over into this
    // one.
    zzplat::ViewDemo demo = zzplat::makeViewDemo([&](const std::string &line) {
      seen.push_back(line);
      std::printf("%s\n", line.c_str());
    });
    status = viewsInWindow(demo, *steps, args.png, args.scale);
  }
  plat::Platform::shutdown();
  // Standard output may be buffered when it goes to a file or pipe. Flushing it puts the views'
  // lines ahead of the message below when both streams end up in one place.
  std::fflush(stdout);
  // Looked at only when the pictures agreed: otherwise the failure has been reported and the
  // status is already 1.
  if (status == 0 && seen != headless) {
    std::size_t i = 0;
    while (i < seen.size() && i < headless.size() && seen[i] == headless[i]) ++i;
    std::fprintf(stderr,
                 "zzplat: the window's views received other events; line %zu: \"%s\" headless, \"%s\" in the window\n",
                 i + 1, i < headless.size() ? headless[i].c_str() : "(nothing)",
                 i < seen.size() ? seen[i].c_str() : "(nothing)");
    status = 1;
  }
  return status;
}

// zzplat app [--quit-after N] [--check] [--report-frames] [URL…]
int cmdApp(int argc, char **argv) {
  zzplat::AppOptions options;
  // Built in the shape of a main's argv: a program name first, then the URLs, then a null pointer.
  std::vector<char *> rest{const_cast<char *>("zzplat")};
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--quit-after") && i + 1 < argc) {
      char *end = nullptr;
      long n = std::strtol(argv[++i], &end, 10);
      // The upper bound also makes the conversion to int below lossless.
      if (*end || n < 1 || n > 1000000) return usage(stderr);
      options.quitAfter = int(n);
    } else if (!std::strcmp(argv[i], "--check")) {
      options.check = true;
    } else if (!std::strcmp(argv[i], "--report-frames")) {
      options.reportFrames = true;
    } else if (argv[i][0] == '-') {
      // Also reached by "--quit-after" as the last word, since its own branch asks for a value
      // after it.
      return usage(stderr);
    } else {
      rest.push_back(argv[i]);
    }
  }
  rest.push_back(nullptr);
  // The count leaves out the closing null: two URLs make four entries and a count of 3. rest stays
  // alive until runAppDemo returns, so the pointers hold for the whole run.
  return zzplat::runAppDemo(options, int(rest.size() - 1), rest.data());
}

int cmdMedia(int argc, char **argv) {
  // runMedia answers 2 for arguments it does not accept, and the help is then printed, which
  // returns 2 again. Any other status passes through unchanged. The four commands below keep the
  // same convention.
  int status = zzplat::runMedia(argc, argv);
  return status == 2 ? usage(stderr) : status;
}

int cmdWeb(int argc, char **argv) {
  int status = zzplat::runWeb(argc, argv);
  return status == 2 ? usage(stderr) : status;
}

int cmdPanels(int argc, char **argv) {
  int status = zzplat::runPanels(argc, argv);
  return status == 2 ? usage(stderr) : status;
}

int cmdCollection(int argc, char **argv) {
  int status = zzplat::runCollection(argc, argv);
  return status == 2 ? usage(stderr) : status;
}

int cmdText(int argc, char **argv) {
  int status = zzplat::runText(argc, argv);
  return status == 2 ? usage(stderr) : status;
}

// The one place where a command is registered: main finds it by name and usage prints its text.
// Only the first line of a text gets its indent from usage, so the lines after it carry their own
// spaces.
const Command commands[] = {
    {"help", "help                       this list", cmdHelp},
    {"draw",
     "draw OUT.png [--scale 1|2] [--pdf OUT.pdf]\n"
     "                             the test scene (every blend mode, an even-odd\n"
     "                             ring, a dashed arc, an image at 144 dpi, two\n"
     "                             lines of text) into a bitmap at the scale, and\n"
     "                             with --pdf through a PDF surface",
     cmdDraw},
    {"layers",
     "layers OUT.png [--scale 1|2] [--at SECONDS] [--window]\n"
     "                             the layer scene (a rotation about an anchor, a mask\n"
     "                             under a turned parent, group opacity, an even-odd\n"
     "                             ring, dashes, strokeEnd, frames, tiles, text) at a\n"
     "                             virtual time; with --window also shown in a GTK\n"
     "                             window at its scale (GDK_SCALE), read back and\n"
     "                             compared: exit status 1 on any difference",
     cmdLayers},
    {"views",
     "views SCRIPT [OUT.png] [--scale 1|2] [--window]\n"
     "                             the demo window (a scroll view over twelve pages,\n"
     "                             an editor, a button) takes the script's clicks,\n"
     "                             drags, wheel steps, pinches and keys, prints what\n"
     "                             each view received and snapshots the end; with\n"
     "                             --window in a GTK window through GDK, compared\n"
     "                             with the snapshot outside the editor's widget",
     cmdViews},
    {"app",
     "app [--quit-after N] [--check] [--report-frames] [URL...]\n"
     "                             a demo application: one document window per URL\n"
     "                             (didaz, zopdfs, zezevo or file URLs, or paths)\n"
     "                             with a small menu; a later launch hands its URLs\n"
     "                             to the running instance; --quit-after ends it\n"
     "                             once it took N URLs, --check compares the first\n"
     "                             window's view host with its snapshot;\n"
     "                             --report-frames prints each window's first frame\n"
     "                             (and --quit-after counts those)",
     cmdApp},
    {"media",
     "media FILE [--frame SECONDS OUT.png] [--tags]\n"
     "                             the duration and streams of a media file; with\n"
     "                             --tags its tags and artwork sizes, with --frame\n"
     "                             the frame shown at the time as a PNG",
     cmdMedia},
    {"web",
     "web FILE.html [--script JS]\n"
     "                             loads a local page in a window, prints its title\n"
     "                             and the script's answer; exit status 1 when the\n"
     "                             page does not load or a script does not answer",
     cmdWeb},
    {"panels",
     "panels [--window [--ask]]\n"
     "                             an open panel (PDF files of a sample folder), a\n"
     "                             save panel (a suggested name, the extension\n"
     "                             added), an alert with an icon and a password\n"
     "                             field, and the local printers, each printed as it\n"
     "                             answered (never the password); headless they\n"
     "                             answer from a script, with --window GTK shows\n"
     "                             them and the program answers, with --ask you do",
     cmdPanels},
    {"collection",
     "collection N [OUT.png] [--scale 1|2] [--window]\n"
     "                             a grid of N drawn cells scrolled to the middle\n"
     "                             one, which is selected; prints the cells, the\n"
     "                             columns, those shown and the items made (only\n"
     "                             for the cells that show); with --window shown in\n"
     "                             a GTK window, read back and compared",
     cmdCollection},
    {"text",
     "text [OUT.png] [--scale 1|2] [--window]\n"
     "                             attributed runs in their own fonts and colours, a\n"
     "                             paragraph with fixed line heights and paragraph\n"
     "                             spacing, a label that shrinks to fit and one cut\n"
     "                             at its smallest scale; prints the scales; with\n"
     "                             --window shown in a GTK window and compared",
     cmdText},
};

// Help that was asked for goes to stdout and counts as success; after a mistake it goes to stderr
// and gives 2. Callers return this value directly as their status.
int usage(FILE *out) {
  std::fprintf(out, "usage: zzplat COMMAND ARGS\n");
  for (const Command &c : commands) std::fprintf(out, "  %s\n", c.usage);
  return out == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usage(stderr);
  for (const Command &c : commands) {
    // Drops the program and command names: for "zzplat draw a.png", cmdDraw gets a count of 1 and
    // "a.png" as argv[0].
    if (!std::strcmp(argv[1], c.name)) return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "zzplat: unknown command %s\n", argv[1]);
  return usage(stderr);
}

// Sanitizer builds: what system libraries keep for the process (fontconfig's caches, GLib's
// old quark table, WebKit's context), never our code.
extern "C" const char *__lsan_default_suppressions() {
  // LeakSanitizer looks this function up by its plain C name, hence extern "C". In builds without
  // it nothing here calls the function. Each "leak:" line is a pattern matched against the
  // functions and modules in a leak's stack, so a leak that passes through one of these libraries
  // is not reported either.
  return "leak:libfontconfig.so\nleak:_dl_init\nleak:libwebkit2gtk-4.1.so\nleak:libjavascriptcoregtk-4.1.so\n";
}
