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
//   dump               windows (title, URL, fields, enabled items, progress),
//                      alerts shown since the last dump, the registry
// With -o the key window is written as a PNG at the end. With --window the
// reader runs in GTK windows instead (WindowRun.h).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "WindowRun.h"
#include "app/shell/AppSession.h"
#include "platform/base/Platform.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: zzapp run SCRIPT [FILE|URL...] [--window] [--scale 1|2] [-o OUT.png]\n");
  return 2;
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
  if (verb == "dump") {
    std::fputs(s.dump().c_str(), stdout);
    std::fflush(stdout);
    return true;
  }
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
