// zzplayer media: the media links of a page played through the player
// registry, on the scripted engine and the virtual clock (each clip scripted
// with what GStreamer's discoverer reads of it) or, with --real, on
// GStreamer itself. Video, GIF and frame animation links print the frame
// shown as it changes, web pages their title; --snapshot writes the host at
// a virtual time (--window: frozen there and compared in a GTK window).
// zzplayer factory: the class each factory table gives.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Control/Player/LMAudioPlayer.h"
#include "Lib/Control/Player/LMGIFPlayer.h"
#include "Lib/Control/Player/LMPlayerFactory.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Control/Player/LMPlayerViewController.h"
#include "Lib/Control/Player/LMSubtileAudioPlayer.h"
#include "Lib/Control/Player/LMVideoPlayer.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMGIFDocument.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/Player/LMGIFAnimationView.h"
#include "Lib/View/Player/LMPlaybackView.h"
#include "Lib/lumPDFPlayer.h"
#include "MediaVisual.h"
#include "Porter/Shimkit/AVPlayerViewController.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/base/Clock.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/graphics/Screen.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/Layer.h"
#include "platform/media/FakeMediaEngine.h"
#include "platform/media/MediaModule.h"

namespace zzplayer {
namespace {

// Plays the media links of one PDF page under a script and prints what happens with the time of
// each event; a second, separate command prints what the player factory's tables answer for a
// type. cmdMedia parses the options and runs a MediaRun, either on the real main loop or inside
// runOnHeadlessPlatform. The run collects the links, builds the player facade and a host view,
// then reads the script line by line: runStep acts on the players, wait moves the clock in small
// slices, and state prints the outcome. Between steps, output comes from notification callbacks
// and from polling the last tapped player.
const char *mediaUsage = "usage: zzplayer media FILE.pdf PAGE [--annot OBJNUM] [--real] [--subtitles] "
                         "[--snapshot T OUT.png [--window]] SCRIPT\n";
const char *factoryUsage = "usage: zzplayer factory TYPE [--bytes FILE]\n";

// The clip of a link as the engine gets it: a file, or the PDF's bytes.
plat::MediaSource sourceOf(const std::shared_ptr<LMLink> &l) {
  // Both conditions must hold for the bytes to be used. If the data then cannot be had, the source
  // is made of zero bytes and does not fall back to the path.
  if (l->isEmbeded() && l->isData()) {
    std::optional<std::string> bytes = l->embedData();
    return plat::MediaSource::fromBytes(bytes.value_or(std::string()));
  }
  return plat::MediaSource::fromURL(l->absolutePath());
}

// The host's picture at a moment of the run.
struct SnapshotAt {
  // Negative means that no snapshot was asked for. Zero is a real moment, the start of the run, so
  // tests must use >= 0.
  double time = -1;
  std::string out;
  bool window = false; // frozen there and compared in a GTK window
};

class MediaRun {
public:
  MediaRun(bool real, bool subtitles, SnapshotAt at = {}) : real(real), subtitles(subtitles), shot(std::move(at)) {}

  // Returns 1 when the set-up fails, 2 for a bad script step, and otherwise status, which a failed
  // snapshot sets to 1. The script is opened first, so a wrong path ends the run before the
  // document is loaded.
  int run(const std::string &file, int pageNo, int annot, const std::string &scriptPath) {
    std::ifstream in(scriptPath);
    if (!in) return std::fprintf(stderr, "zzplayer media: cannot read %s\n", scriptPath.c_str()), 1;
    OpenOptions o;
    o.file = file;
    doc = openDocument(o);
    if (!doc || !doc->isOpened()) return std::fprintf(stderr, "zzplayer media: cannot open %s\n", file.c_str()), 1;
    std::shared_ptr<LMPage> page = doc->page(pageNo);
    if (!page) return std::fprintf(stderr, "zzplayer media: no page %d\n", pageNo), 1;
    for (const std::shared_ptr<LMAnnotation> &a : page->getAnnotations()) {
      // An annot of 0 takes in the whole page; any other number keeps just the annotation with
      // that refNo.
      if (!a || (annot && a->refNo() != annot)) continue;
      a->parse();
      for (const std::shared_ptr<LMLink> &l : a->getAllLinks().value_or(LMAnnotation::LinkList{}))
        if (l && !l->contentType().empty()) links.push_back(l);
    }
    if (links.empty()) return std::fprintf(stderr, "zzplayer media: no media link on page %d\n", pageNo), 1;
    // The scripted clips go in before the facade is made and before the first tap, so the players
    // find them. They need the links, hence the place after the search.
    if (!real) scriptClips();
    facade = lumPDFPlayer::create();
    host = UIView::create({0, 0, 800, 600});
    facade->setRootView(host);
    // The observers' names are made from the open document, so this cannot move above
    // openDocument.
    listen();
    // Printed times count from here, leaving out the time spent on opening the file and reading
    // the clips.
    start = now();
    // The listing shows the class a link's type maps to before anything plays. The question
    // whether the content is animated is answered with no, so no clip is read for it. A link with
    // subtitles is looked up with "subtitles_" put before its type.
    for (const std::shared_ptr<LMLink> &l : links)
      std::printf("link %d: %s, %s, key %s, screen mode %d, repeat %d\n", l->annotation()->refNo(),
                  l->contentType().c_str(),
                  LMPlayerFactory::kindName(LMPlayerFactory::kindForContentsType(
                      (l->hasSubtitles() ? "subtitles_" : "") + l->contentType(), [] { return false; })),
                  l->key().c_str(), l->screenMode(), l->repeatCount());
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string step;
      // Blank lines and lines whose first word starts with # are skipped. A # later in a line is
      // not a comment mark: "tap # first" still taps, because words a step does not read are
      // ignored.
      if (!(words >> step) || step[0] == '#') continue;
      if (!runStep(step, words)) return std::fprintf(stderr, "zzplayer media: bad step '%s'\n", line.c_str()), 2;
    }
    // A moment the script never reached is still served: the picture is then taken at the end,
    // while the players are open.
    if (shot.time >= 0 && !shotTaken) takeSnapshot();
    // Players are closed while the observers still listen, then dropped. The short wait lets work
    // queued by the closing run and print; with players empty, wait polls nothing.
    for (const std::shared_ptr<LMPlayer> &p : players) p->close();
    players.clear();
    wait(0.1);
    return status;
  }

private:
  // Seconds since start. Until run() sets start this is the clock's raw time.
  double now() const { return plat::Clock::current().now() - start; }

  // The scripted engine plays each clip as long as GStreamer says it lasts.
  void scriptClips() {
    auto fake = std::make_shared<plat::FakeMediaEngine>();
    std::string gstError;
    // GStreamer serves here just as a reader of durations, tags and frames; playback goes to the
    // fake engine. If it cannot be had, its error text becomes the error of each clip, and the run
    // goes on.
    std::shared_ptr<plat::MediaEngine> gst = plat::detail::gstMediaEngine(gstError);
    for (const std::shared_ptr<LMLink> &l : links) {
      plat::MediaSource source = sourceOf(l);
      plat::FakeMediaEngine::Script s;
      plat::MediaAssetInfo info;
      std::string error = gst ? std::string() : gstError;
      // A clip without a positive duration counts as failed even if it was read, and gets "no
      // duration" when there is no better message.
      if (gst && gst->readAsset(source, info, error) && info.duration > 0) {
        s.duration = info.duration;
        s.tags = info.tags;
        s.streams = info.streams;
        // A video's frames: eight in its first five seconds at most.
        const double every = std::max(0.05, std::min(info.duration, 5.0) / 8);
        // Spacing by example: a 2 s clip gives 0.25, so frames at 0, 0.25 up to 1.75; a 10 s clip
        // is capped at 5 s and gives 0.625. The floor of 0.05 matters below 0.4 s and then yields
        // fewer than eight. A frame that cannot be read is left out without failing the clip.
        for (double t = 0; t < info.duration && t < 5.0; t += every) {
          std::string ignored;
          if (plat::ImageRef f = gst->frameAt(source, t, ignored)) s.frames.emplace_back(t, f);
        }
      } else {
        s.error = error.empty() ? "no duration" : error;
      }
      const std::string key = source.isBytes() ? *source.bytes : source.url;
      fake->addMedia(key, s);
      fake->addMedia("file://" + key, s);
      if (std::optional<std::string> url = l->absoluteURL()) fake->addMedia(*url, s);
    }
    // This replaces the engine for the whole process, so cmdMedia takes it out again once the run
    // is over.
    plat::MediaEngine::install(fake);
  }

  // The first group is observed under names made for this document by postName, but printed under
  // the plain name; the second group is observed under its plain names. The callbacks use this, so
  // what addObserver returns is kept in seen, with the run that owns it.
  void listen() {
    plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
    for (const char *n : {"AudioPlay", "AudioPause", "AudioResume", "AudioStop", "PlayDidFinished", "AudioFinished"}) {
      std::string name = n;
      seen.push_back(centre.addObserver(doc->postName(name), nullptr, [this, name](const plat::Notification &) {
        note(name);
        // The count lets wait-end notice an end that arrives while the clock is being run.
        if (name == "PlayDidFinished") ++finished;
      }));
    }
    for (const char *n : {"popupedPlayer", "dismissedPlayer", "LoadedScreen", "UnloadedScreen"}) {
      std::string name = n;
      seen.push_back(centre.addObserver(name, nullptr, [this, name](const plat::Notification &) { note(name); }));
    }
  }
  void note(const std::string &what) { std::printf("%.2f %s\n", now(), what.c_str()); }

  // Looks at the last tapped player alone. It is null before the first tap and when that player is
  // not an LMAudioPlayer; pause, resume, stop, close and rate then do nothing, but their state
  // line is still printed.
  std::shared_ptr<LMAudioPlayer> current() const {
    return players.empty() ? nullptr : std::dynamic_pointer_cast<LMAudioPlayer>(players.back());
  }

  // The frame a video or GIF player shows: the GIF's frame number, the
  // colour at the middle of the video's frame; empty for none.
  std::string frameShown() const {
    // A GIF is judged by the image its layer presents at this moment, which the frame source maps
    // back to an index; index 0 is printed as 1. Any missing link in the chain, such as no view or
    // no document yet, ends in an empty string, which callers show as none or pass over.
    std::shared_ptr<LMPlayer> p = players.empty() ? nullptr : players.back();
    if (auto g = std::dynamic_pointer_cast<LMGIFPlayer>(p)) {
      if (!g->view() || !g->doc()) return {};
      plat::ImageRef shown = g->view()->layer()->presentation().contents;
      auto source = std::dynamic_pointer_cast<LMGIFFrameSource>(g->view()->animationSource());
      std::optional<std::size_t> frame = source && shown ? source->frameOf(shown) : std::nullopt;
      return frame ? std::to_string(*frame + 1) : std::string();
    }
    // Each step passes null on, so a player that is no video, or one without its view or first
    // frame, ends at the test below.
    auto v = std::dynamic_pointer_cast<LMVideoPlayer>(p);
    auto c = v ? std::dynamic_pointer_cast<LMPlayerViewController>(v->video()) : nullptr;
    std::shared_ptr<AVideoPlayerView> view = c ? c->playerViewController()->playerView() : nullptr;
    plat::ImageRef f = view ? view->currentFrame() : nullptr;
    if (!f || f->pixelWidth() < 1 || f->pixelHeight() < 1) return {};
    char text[16];
    // The mask drops the top eight bits, so a pixel of 0xff102030 prints as #102030.
    std::snprintf(text, sizeof text, "#%06x", f->pixel(f->pixelWidth() / 2, f->pixelHeight() / 2) & 0xffffff);
    return text;
  }

  // A video or GIF player: play state, time, frame and screen.
  void visualState(const std::string &step, const std::shared_ptr<LMPlayer> &p) {
    // The first subview of the background view is taken as the content; without a background view,
    // or with an empty one, the screen reads none.
    std::string screen = "none";
    std::shared_ptr<UIView> b;
    if (auto g = std::dynamic_pointer_cast<LMGIFPlayer>(p)) b = g->backgroundView();
    if (auto v = std::dynamic_pointer_cast<LMVideoPlayer>(p)) b = v->backgroundView();
    if (b && !b->subviews().empty()) {
      const plat::Rect f = b->subviews()[0]->frame();
      char text[96];
      std::snprintf(text, sizeof text, "content %g,%g %gx%g", f.minX(), f.minY(), f.width(), f.height());
      screen = text;
    }
    const std::string frame = frameShown();
    std::printf("%.2f %s: playing %d, paused %d, time %.2f, frame %s, screen %s\n", now(), step.c_str(),
                p->isPlaying().value_or(false) ? 1 : 0, p->isPause().value_or(false) ? 1 : 0,
                p->currentTime().value_or(0), frame.empty() ? "none" : frame.c_str(), screen.c_str());
  }

  // A null pointer gives false, so callers may pass the player on without testing it.
  static bool isVisual(const std::shared_ptr<LMPlayer> &p) {
    return std::dynamic_pointer_cast<LMGIFPlayer>(p) || std::dynamic_pointer_cast<LMVideoPlayer>(p);
  }

  // Play starts and frame changes of a video or GIF player, as they come.
  void watchVisual() {
    // Works by comparing with the previous poll, so it prints changes and not states. It has to be
    // called after each slice of time and after a tap; a change that comes and goes between two
    // calls is not seen.
    std::shared_ptr<LMPlayer> p = players.empty() ? nullptr : players.back();
    if (!isVisual(p)) return;
    const bool playing = p->isPlaying().value_or(false);
    if (playing && !wasPlaying) std::printf("%.2f play\n", now());
    wasPlaying = playing;
    const std::string frame = frameShown();
    if (frame != lastVisualFrame && !frame.empty()) std::printf("%.2f frame %s\n", now(), frame.c_str());
    // An empty frame is remembered though it is not printed. If frame 3 vanishes and comes back,
    // it is therefore printed a second time.
    lastVisualFrame = frame;
  }

  // What the player shows: volume, the bar's time text, the screen.
  void state(const std::string &step) {
    // The order of the cases matters: video and GIF players first, then frame animation and web
    // players through describeShown, and audio last. "no player" is printed without any tap, and
    // also for a player none of these cases knows.
    if (!players.empty() && isVisual(players.back())) return visualState(step, players.back());
    std::shared_ptr<LMAudioPlayer> p = current();
    if (!p && !players.empty()) {
      if (std::optional<std::string> shown = describeShown(players.back()))
        return std::printf("%.2f %s: %s\n", now(), step.c_str(), shown->c_str()), void();
    }
    if (!p) return std::printf("%.2f %s: no player\n", now(), step.c_str()), void();
    std::string bar = "none", screen = "none";
    // The bar reads none unless the controls are an LMPlaybackView; the quotes make an empty time
    // text visible as ''.
    if (auto c = p->audio()) {
      if (auto v = std::dynamic_pointer_cast<LMPlaybackView>(c->controlls()))
        bar = "'" + (v->durationLabel() ? v->durationLabel()->text() : std::string()) + "'";
    }
    if (auto b = p->backgroundView()) {
      char text[96];
      std::snprintf(text, sizeof text, "%g,%g %gx%g", b->frame().minX(), b->frame().minY(), b->frame().width(),
                    b->frame().height());
      screen = text;
      // screen already holds its own copy of the first text, so the buffer can be filled again for
      // the content's frame.
      if (b->subviews().size() >= 1) {
        plat::Rect f = b->subviews()[0]->frame();
        std::snprintf(text, sizeof text, " content %g,%g %gx%g", f.minX(), f.minY(), f.width(), f.height());
        screen += text;
      }
    }
    std::printf("%.2f %s: playing %d, time %.2f, volume %.2f, bar %s, screen %s\n", now(), step.c_str(),
                p->isPlaying().value_or(false) ? 1 : 0, p->currentTime().value_or(0),
                p->audio() ? double(p->audio()->volume().value_or(0)) : 0.0, bar.c_str(), screen.c_str());
  }

  // Runs the clock; volume changes (fades) are printed as they come.
  void wait(double seconds) {
    // Frames change more often than volumes: a finer step shows each.
    const bool pictures = !players.empty() && shownFrameOf(players.back());
    // Video and GIF frames are followed on the real clock too: a replay 50 ms
    // after an end shows as a new play.
    const bool visual = !players.empty() && isVisual(players.back());
    // The slice is chosen once per wait, which is enough because no step can tap a new player
    // while the clock runs. With 0.1, a wait of 0.25 runs as 0.1, 0.1 and about 0.05.
    const double step = visual || (pictures && !real) ? 0.01 : 0.1;
    double left = seconds;
    // The small margin absorbs the rounding left by repeated subtraction, which could otherwise
    // add a tiny extra slice.
    while (left > 1e-9) {
      double d = left < step ? left : step;
      // A step lands on the snapshot's moment.
      const bool due = shot.time >= 0 && !shotTaken && now() + d >= shot.time - 1e-9;
      // At 0.95 with a snapshot due at 1.00, a slice of 0.1 is cut to 0.05, and the rest of the
      // wait goes on afterwards. If the real clock has already passed the moment, the slice is 0
      // and the picture is taken at once. The loop still ends, because takeSnapshot sets shotTaken
      // and the next slice is a full one.
      if (due) d = std::max(0.0, shot.time - now());
      if (real) plat::MainLoop::main().runFor(d);
      else plat::Platform::virtualMainLoop()->advanceBy(d);
      left -= d;
      if (due) takeSnapshot();
      if (!players.empty()) {
        const std::optional<int> frame = shownFrameOf(players.back());
        if (frame && *frame != lastFrame) std::printf("%.2f frame %d\n", now(), *frame);
        // A player without frame numbers resets this to -1, so the next frame read counts as a
        // change.
        lastFrame = frame.value_or(-1);
      }
      std::shared_ptr<LMAudioPlayer> p = current();
      const double v = p && p->audio() ? double(p->audio()->volume().value_or(0)) : -1;
      // v >= 0 also proves that p is not null, so it must stay ahead of the call on p. Changes
      // outside a fade are not printed, but they are remembered below, so a later fade is measured
      // from the right level.
      if (v >= 0 && (v < lastVolume - 1e-6 || v > lastVolume + 1e-6) && p->fadingStepVolume() > 0)
        std::printf("%.2f volume %.2f\n", now(), v);
      lastVolume = v;
      if (subtitles) readAlong();
      watchVisual();
    }
  }

  void takeSnapshot() {
    // Set before anything else, so a picture that cannot be written is not tried again on the next
    // slice.
    shotTaken = true;
    if (shot.window) {
      // The scene stops at this moment, for the window and the snapshot alike.
      host->layer()->setSpeed(0);
      // The offset is the clock's own time, not now(), which counts from the start of the run.
      // With speed 0 the layer's time stays at this offset.
      host->layer()->setTimeOffset(plat::Clock::current().now());
    }
    const plat::Size size = host->bounds().size;
    // Drawn at the screen's backing scale, so the PNG can have more pixels than the host has
    // units.
    plat::ImageRef image = plat::Compositor::snapshot(*host->layer(), size, plat::Screen::main().backingScale());
    if (!writePng(shot.out, image)) {
      std::fprintf(stderr, "zzplayer media: cannot write %s\n", shot.out.c_str());
      status = 1;
    } else {
      const std::string frame = frameShown();
      std::printf("%.2f snapshot %s%s%s\n", now(), shot.out.c_str(), frame.empty() ? "" : ", frame ", frame.c_str());
    }
    // The window comparison runs even if the file could not be written, and either failure makes
    // the run end with 1.
    if (shot.window && compareMediaInWindow(host->layer(), size) != 0) status = 1;
  }

  // The caption being read, as it changes.
  void readAlong() {
    // Caption number 0 stands for none, which covers a player without subtitles as well. As
    // lastCaption starts at 0, nothing is printed until a first caption is reached.
    auto p = std::dynamic_pointer_cast<LMSubtileAudioPlayer>(current());
    const int n = p ? p->selectedNumber() : 0;
    if (n == lastCaption) return;
    lastCaption = n;
    std::shared_ptr<LMSubtitle> s = p ? p->selectedSubtitle() : nullptr;
    if (!s) return std::printf("%.2f caption none\n", now()), void();
    std::printf("%.2f caption %d \"%s\" %.3f-%.3f page %d\n", now(), n, s->caption.c_str(), s->startTime, s->endTime,
                s->pageNo);
  }

  // Returns false only for an unknown word or a bad number, which ends the run with 2. A tap that
  // finds no player is a valid result: it prints its own line and skips the state line.
  bool runStep(const std::string &step, std::istringstream &words) {
    if (step == "tap") {
      // Taps go round the links in page order: with three links the fourth tap is on the first
      // again. run() has refused an empty list, so the remainder is defined.
      std::shared_ptr<LMLink> l = links[next++ % links.size()];
      std::shared_ptr<LMPlayer> p = LMPlayerManager::share()->playerWithLink(l, nullptr);
      if (!p) return std::printf("%.2f tap %d: no player\n", now(), l->annotation()->refNo()), true;
      // The player gets its facade and page configuration before it is told to play.
      p->setRootPlayer(facade);
      p->setPageConfig(doc->getPageConfig());
      // Added before play starts, so that whatever looks at players.back() from then on sees the
      // new player.
      players.push_back(p);
      const bool played = p->playWithTouchPoint({0, 0}, l->annotation()->pageNo());
      // The frame shown right after the tap is taken as known, so wait prints only later changes.
      lastFrame = shownFrameOf(p).value_or(-1);
      if (isVisual(p)) std::printf("%.2f tap %d: %s\n", now(), l->annotation()->refNo(), played ? "YES" : "NO");
      watchVisual();
    } else if (step == "pause") {
      if (auto p = current()) p->pause();
    } else if (step == "resume") {
      if (auto p = current()) p->resume();
    } else if (step == "stop") {
      if (auto p = current()) p->stop();
    } else if (step == "close") {
      if (auto p = current()) p->close();
    } else if (step == "rate") {
      double r = 0;
      // A rate must be above 0 and at most 16. The negated comparison also turns away a value that
      // is not a number, for which r > 0 is false.
      if (!(words >> r) || !(r > 0) || r > 16) return false;
      if (auto p = current()) p->rate(r);
    } else if (step == "wait") {
      double s = 0;
      // Zero seconds is allowed and simply prints the state; the upper limit is ten hours.
      if (!(words >> s) || !(s >= 0) || s > 36000) return false;
      wait(s);
    } else if (step == "wait-end") {
      // Until the clip has finished, S seconds at most: a pipeline's start
      // takes its own time on the real clock.
      double s = 0;
      if (!(words >> s) || !(s >= 0) || s > 36000) return false;
      // Ends that came before this step do not count, as the comparison starts from the present
      // number. The clock runs in slices of 0.1, so an end is noticed at most about one slice
      // late, and the last slice is cut to fit: 0.25 runs as 0.1, 0.1 and about 0.05.
      const int before = finished;
      for (double waited = 0; finished == before && waited < s - 1e-9; waited += 0.1) wait(std::min(0.1, s - waited));
    } else {
      return false;
    }
    state(step);
    return true;
  }

  bool real;
  bool subtitles;
  int lastCaption = 0;
  int finished = 0;
  SnapshotAt shot;
  bool shotTaken = false;
  int status = 0;
  int lastFrame = -1;
  std::shared_ptr<LMZPDFDocument> doc;
  std::vector<std::shared_ptr<LMLink>> links;
  // Tapped players stay here until the run closes them, so earlier ones live on beside the last,
  // which is the one that steps and polling use.
  std::vector<std::shared_ptr<LMPlayer>> players;
  std::shared_ptr<lumPDFPlayer> facade;
  std::shared_ptr<UIView> host;
  std::vector<plat::Observation> seen;
  std::size_t next = 0;
  double start = 0;
  // Negative stands for no audio volume known yet.
  double lastVolume = -1;
  bool wasPlaying = false;
  std::string lastVisualFrame;
};

} // namespace

// Options may stand anywhere; the remaining words are taken in the order file, page, script. A
// page of 0 means not given yet, which is why the page must be 1 or more.
int cmdMedia(int argc, char **argv) {
  std::string file, script;
  int page = 0, annot = 0;
  bool real = false, subtitles = false;
  SnapshotAt at;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--subtitles") {
      subtitles = true;
    } else if (a == "--annot" && i + 1 < argc) {
      annot = std::atoi(argv[++i]);
    } else if (a == "--snapshot" && i + 2 < argc) {
      char *end = nullptr;
      at.time = std::strtod(argv[++i], &end);
      // The whole word has to be a number, so "1.5s" is refused, as are negative times and those
      // above 36000.
      if (!end || *end || !(at.time >= 0) || at.time > 36000) return std::fputs(mediaUsage, stderr), 2;
      at.out = argv[++i];
    } else if (a == "--window") {
      at.window = true;
    } else if (a == "--real") {
      real = true;
    } else if (file.empty()) {
      file = a;
    } else if (page == 0) {
      page = std::atoi(a.c_str());
      if (page < 1) return std::fputs(mediaUsage, stderr), 2;
    } else if (script.empty()) {
      script = a;
    } else {
      return std::fputs(mediaUsage, stderr), 2;
    }
  }
  // --window is refused without --snapshot, since the window shows the scene frozen at the
  // snapshot's moment.
  if (file.empty() || page < 1 || script.empty() || (at.window && at.time < 0))
    return std::fputs(mediaUsage, stderr), 2;
  // A window needs the real platform, and pages then load in the real engine.
  if (at.window && !openDisplayForMedia()) return std::fputs("zzplayer media: cannot open the display\n", stderr), 1;
  // --window brings the real clock and engine with it, even without --real. The MediaRun is a
  // temporary that is gone by the end of its statement, so its players and observers are released
  // before the shared manager is taken out.
  if (real || at.window) {
    const int status = MediaRun(true, subtitles, at).run(file, page, annot, script);
    LMPlayerManager::install(nullptr);
    return status;
  }
  return runOnHeadlessPlatform("media", [&] {
    const int status = MediaRun(false, subtitles, at).run(file, page, annot, script);
    LMPlayerManager::install(nullptr);
    // Needed on this path alone, because scriptClips, which installs the fake engine, runs only
    // when real is false.
    plat::MediaEngine::install(nullptr);
    return status;
  });
}

// Takes the type alone or the type with --bytes and a file, hence an argc of 1 or 3 and nothing
// between.
int cmdFactory(int argc, char **argv) {
  if (argc != 1 && argc != 3) return std::fputs(factoryUsage, stderr), 2;
  const std::string type = argv[0];
  std::string bytes;
  const bool withBytes = argc == 3;
  if (withBytes) {
    if (std::string(argv[1]) != "--bytes") return std::fputs(factoryUsage, stderr), 2;
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) return std::fprintf(stderr, "zzplayer factory: cannot read %s\n", argv[2]), 1;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string path = withBytes ? argv[2] : std::string();
  // Handed over as a function, so a table can leave the question unasked. Without --bytes the path
  // is empty and the bytes are null.
  auto animation = [&] { return LMPlayerFactory::isAnimation(path, withBytes ? &bytes : nullptr); };
  // The same type goes to all four tables, so their answers can be compared side by side; the
  // delay table takes no animation test.
  std::printf("path: %s\n", LMPlayerFactory::kindName(LMPlayerFactory::kindForPath(type, animation)));
  std::printf("type: %s\n", LMPlayerFactory::kindName(LMPlayerFactory::kindForContentsType(type, animation)));
  std::printf("delay: %s\n", LMPlayerFactory::kindName(LMPlayerFactory::kindForDelayLoad(type)));
  std::printf("data: %s\n", LMPlayerFactory::kindName(LMPlayerFactory::kindForData(type, animation)));
  return 0;
}

} // namespace zzplayer
