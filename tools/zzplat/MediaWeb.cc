/*
 * Runs two subcommands, each of which returns the process exit status: 2 for arguments it can't
 * read, 1 when the work fails, 0 otherwise. The media one loads a file through the GStreamer
 * engine and prints its duration and streams, then on request its tags and one frame as a PNG. The
 * web one shows a page in a GTK window and turns the main loop until the page and each script have
 * answered. Results go to stdout and failures to stderr.
 */
#include "MediaWeb.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/base/FileManager.h"
#include "platform/base/Platform.h"
#include "platform/gtk/GtkWebEngine.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/media/GstMediaEngine.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaKeys.h"
#include "platform/view/Window.h"
#include "platform/web/WebView.h"

namespace zzplat {

namespace {

const char *kindName(plat::MediaStreamInfo::Kind k) {
  switch (k) {
  case plat::MediaStreamInfo::Kind::Audio: return "audio";
  case plat::MediaStreamInfo::Kind::Video: return "video";
  case plat::MediaStreamInfo::Kind::Subtitle: return "subtitle";
  default: return "other";
  }
}

} // namespace

int runMedia(int argc, char **argv) {
  if (argc < 1) return 2;
  const char *file = argv[0];
  const char *png = nullptr;
  double at = 0;
  bool tags = false;
  for (int i = 1; i < argc; ++i) {
    // The option takes a time and a path, so both must follow it; with fewer left, it falls
    // through to the usage error.
    if (!std::strcmp(argv[i], "--frame") && i + 2 < argc) {
      char *end = nullptr;
      at = std::strtod(argv[++i], &end);
      // strtod stops at the first character it can't use, so "1.5s" leaves "s" and is refused.
      if (*end) return 2;
      png = argv[++i];
    } else if (!std::strcmp(argv[i], "--tags")) {
      tags = true;
    } else {
      return 2;
    }
  }
  plat::Platform::initialize({});
  // zzplat links the platform itself, not through the program's modules.
  plat::MediaEngine::install(plat::GstMediaEngine::create());
  std::string error;
  auto asset = plat::MediaAsset::load(plat::MediaSource::fromURL(std::filesystem::absolute(file).string()), &error);
  if (!asset) {
    std::fprintf(stderr, "zzplat media: %s\n", error.c_str());
    return 1;
  }
  std::printf("duration %.3f\n", asset->duration());
  int n = 0;
  for (const auto &s : asset->streams()) {
    std::printf("stream %d %s %s", n++, kindName(s.kind), s.codec.c_str());
    if (s.kind == plat::MediaStreamInfo::Kind::Video) std::printf(" %dx%d %.3f fps", s.width, s.height, s.frameRate);
    if (s.kind == plat::MediaStreamInfo::Kind::Audio) std::printf(" %d Hz %d channels", s.sampleRate, s.channels);
    std::printf("\n");
  }
  if (tags) {
    for (const auto &t : asset->tags()) {
      std::printf("tag %s %s (%s): ", t.keySpace.c_str(), t.key.c_str(), t.commonKey.c_str());
      // A tag without data is a text tag and ends here; the rest are taken as pictures.
      if (t.data.empty()) {
        std::printf("%s\n", t.text.c_str());
        continue;
      }
      // Data that can't be decoded gives a null image, and the line below then prints 0x0 next to
      // the byte count.
      plat::ImageRef art = plat::Image::decode(t.data);
      std::printf("%s %zu bytes, %dx%d\n", t.mimeType.c_str(), t.data.size(), art ? art->pixelWidth() : 0,
                  art ? art->pixelHeight() : 0);
    }
  }
  if (png) {
    plat::ImageRef frame = asset->frameAt(at, &error);
    auto data = frame ? frame->pngData() : std::nullopt;
    if (!data || !plat::FileManager::writeAtomically(png, *data)) {
      // A frame that exists means the PNG step failed; without one, the text comes from frameAt.
      std::fprintf(stderr, "zzplat media: no frame at %.3f: %s\n", at, frame ? "cannot write" : error.c_str());
      return 1;
    }
    std::printf("frame %.3f %dx%d %s\n", at, frame->pixelWidth(), frame->pixelHeight(), png);
  }
  return 0;
}

int runWeb(int argc, char **argv) {
  if (argc < 1) return 2;
  std::string script;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--script") && i + 1 < argc) script = argv[++i];
    else return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "zzplat web: no display\n");
    return 1;
  }
  plat::Platform::initialize({});
  plat::GtkWebEngine::install();
  std::filesystem::path page = std::filesystem::absolute(argv[0]);
  auto window = plat::Window::create({480, 320});
  auto view = plat::WebView::create({0, 0, 480, 320});
  window->contentView()->addSubview(view);
  auto shown = std::make_unique<plat::windowcheck::ShownWindow>(window);
  int loads = 0;
  view->onLoad = [&] { ++loads; };
  view->onRefused = [](const std::string &url) { std::printf("refused %s\n", url.c_str()); };
  int status = 1;
  // loads is raised by onLoad while runUntil waits. A refused loadFileURL skips the wait. The
  // page's folder is passed along with its URL.
  if (view->loadFileURL("file://" + page.string(), page.parent_path().string()) &&
      plat::windowcheck::runUntil([&] { return loads > 0; })) {
    // Scripts answer through a callback, so this waits for it before returning. It reports whether
    // an answer came, not whether the script succeeded: a script error is printed and still gives
    // true.
    auto ask = [&](const std::string &js, const char *label) {
      bool done = false;
      view->evaluateJavaScript(js, [&](const plat::ScriptResult &r) {
        done = true;
        if (r.ok) std::printf("%s %s\n", label, r.value.c_str());
        else std::printf("%s error: %s\n", label, r.error.c_str());
      });
      return plat::windowcheck::runUntil([&] { return done; });
    };
    // The conditional binds more loosely than &&, so the status is 0 only if both parts hold. The
    // caller's script is run only after the title has been answered.
    status = ask("document.title", "title") && (script.empty() || ask(script, "answer")) ? 0 : 1;
  } else {
    std::fprintf(stderr, "zzplat web: %s did not load\n", page.c_str());
  }
  view->removeFromSuperview();
  shown.reset();
  return status;
}

} // namespace zzplat
