// zzplat: command-line driver of the platform layer, for looking at and
// checking what it draws. Commands as a table; help is made from it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "Scene.h"
#include "platform/base/FileManager.h"
#include "platform/base/Platform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CairoContext.h"

namespace {

struct Command {
  const char *name;
  const char *usage;
  int (*run)(int argc, char **argv);
};

int usage(FILE *out);

int cmdHelp(int, char **) { return usage(stdout); }

// zzplat draw OUT.png [--scale 1|2] [--pdf OUT.pdf]
int cmdDraw(int argc, char **argv) {
  const char *png = nullptr, *pdf = nullptr;
  double scale = 1;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--scale") && i + 1 < argc) {
      std::string s = argv[++i];
      if (s != "1" && s != "2") return usage(stderr);
      scale = s == "2" ? 2 : 1;
    } else if (!std::strcmp(argv[i], "--pdf") && i + 1 < argc) {
      pdf = argv[++i];
    } else if (argv[i][0] != '-' && !png) {
      png = argv[i];
    } else {
      return usage(stderr);
    }
  }
  if (!png) return usage(stderr);

  // Headless: fontconfig pinned, so the scene looks the same on every machine.
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = (std::filesystem::temp_directory_path() / "zzplat").string();
  plat::Platform::initialize(options);
  int status = 0;
  // Not opaque: modes that clear (Clear, SourceIn …) leave transparency, as on a PDF page.
  auto bitmap = plat::BitmapContext::create(zzplat::sceneSize, false, scale);
  zzplat::drawScene(*bitmap);
  std::optional<std::string> bytes = bitmap->makeImage()->pngData();
  std::string error;
  if (!bytes || !plat::FileManager::writeAtomically(png, *bytes, &error)) {
    std::fprintf(stderr, "zzplat: cannot write %s: %s\n", png, error.c_str());
    status = 1;
  }
  if (pdf) {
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

const Command commands[] = {
    {"help", "help                       this list", cmdHelp},
    {"draw",
     "draw OUT.png [--scale 1|2] [--pdf OUT.pdf]\n"
     "                             the test scene (every blend mode, an even-odd\n"
     "                             ring, a dashed arc, an image at 144 dpi, two\n"
     "                             lines of text) into a bitmap at the scale, and\n"
     "                             with --pdf through a PDF surface",
     cmdDraw},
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
