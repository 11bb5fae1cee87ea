// zzplat: command-line driver of the platform layer, for looking at and
// checking what it draws. Commands as a table; help is made from it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtk/gtk.h>

#include "LayerScene.h"
#include "Scene.h"
#include "platform/base/FileManager.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CairoContext.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/layer/Compositor.h"

namespace {

struct Command {
  const char *name;
  const char *usage;
  int (*run)(int argc, char **argv);
};

int usage(FILE *out);

int cmdHelp(int, char **) { return usage(stdout); }

// The options of the drawing commands; each takes those it names.
struct Arguments {
  const char *png = nullptr;
  int scale = 0; // 0: not given
  const char *pdf = nullptr;
  double at = 0;
  bool window = false;
};
enum Takes { takesPdf = 1, takesAt = 2, takesWindow = 4 };

bool parse(int argc, char **argv, int takes, Arguments &a) {
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--scale") && i + 1 < argc) {
      std::string s = argv[++i];
      if (s != "1" && s != "2") return false;
      a.scale = s == "2" ? 2 : 1;
    } else if ((takes & takesPdf) && !std::strcmp(argv[i], "--pdf") && i + 1 < argc) {
      a.pdf = argv[++i];
    } else if ((takes & takesAt) && !std::strcmp(argv[i], "--at") && i + 1 < argc) {
      char *end = nullptr;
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
  return a.png != nullptr;
}

// Headless: fontconfig pinned, so the scenes look the same on every machine.
void startHeadless() {
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = (std::filesystem::temp_directory_path() / "zzplat").string();
  plat::Platform::initialize(options);
}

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
  double scale = args.scale ? args.scale : 1;
  startHeadless();
  int status = 0;
  // Not opaque: modes that clear (Clear, SourceIn …) leave transparency, as on a PDF page.
  auto bitmap = plat::BitmapContext::create(zzplat::sceneSize, false, scale);
  zzplat::drawScene(*bitmap);
  if (!writePng(png, *bitmap->makeImage())) status = 1;
  if (pdf) {
    std::string error;
    auto page = plat::CairoContext::createPdf(pdf, zzplat::sceneSize, &error);
    if (page) {
      zzplat::drawScene(*page);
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
  int status = 1;
  {
    plat::GtkViewHost host(scene.root);
    gtk_widget_set_size_request(host.widget(), int(zzplat::layerSceneSize.width), int(zzplat::layerSceneSize.height));
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_container_add(GTK_CONTAINER(window), host.widget());
    gtk_widget_show_all(window);
    int scale = host.scale();
    plat::ImageRef expected = plat::Compositor::snapshot(*scene.root, zzplat::layerSceneSize, scale, true);
    plat::ImageRef shown;
    if (askedScale && askedScale != scale) {
      std::fprintf(stderr, "zzplat: --scale %d, but the window's scale is %d\n", askedScale, scale);
    } else if (!expected || !writePng(png, *expected)) {
      std::fprintf(stderr, "zzplat: no snapshot\n");
    } else if (!plat::windowcheck::runUntilPainted(host) || !(shown = plat::windowcheck::readBack(host.widget()))) {
      std::fprintf(stderr, "zzplat: the window showed nothing to read back\n");
    } else {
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
    zzplat::LayerScene scene = zzplat::makeLayerScene();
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
};

int usage(FILE *out) {
  std::fprintf(out, "usage: zzplat COMMAND ARGS\n");
  for (const Command &c : commands) std::fprintf(out, "  %s\n", c.usage);
  return out == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usage(stderr);
  for (const Command &c : commands) {
    if (!std::strcmp(argv[1], c.name)) return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "zzplat: unknown command %s\n", argv[1]);
  return usage(stderr);
}

// Sanitizer builds: fontconfig keeps caches it never frees (a system library, not our code).
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
