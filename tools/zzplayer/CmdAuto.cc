// zzplayer srt: a caption file read against a page of a PDF, each record
// printed. zzplayer auto: a document's audio played page after page by its
// audio auto player through the player façade, on the scripted media engine
// and the virtual clock, with the notifications, page turns and the host's
// audio blocks printed at their virtual times.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Control/Player/LMAudioPlayer.h"
#include "Lib/Control/Player/LMAudioesAutoPlayer.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMSRTParser.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/lumPDFPlayer.h"
#include "Porter/Shimkit/UIView.h"
#include "pdf/action/Rendition.h"
#include "platform/base/Clock.h"
#include "platform/base/FileManager.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/media/FakeMediaEngine.h"
#include "util/GString.h"

namespace zzplayer {
namespace {

const char *const srtUsage = "usage: zzplayer srt FILE.srt PDF PAGE START END   (carets as WORD,CHAR)\n";
const char *const autoUsage = "usage: zzplayer auto FILE.pdf [--from N] [--sync] SCRIPT\n"
                              "  script lines: clip SECONDS | play | pause | resume | stop | next | prev |\n"
                              "                goto N | wait S | state\n";

constexpr std::size_t autoScriptLimit = 1u << 20;
// Work budget of a wait for the open (turns of the loop, never a time).
constexpr int autoOpenRounds = 3000;
// A clip plays this long unless the script says otherwise.
constexpr double defaultClipSeconds = 2.0;

// Splits at the first comma, and the first number must end exactly there: "3,5" gives {3, 5},
// while "3 ,5" and "3x,5" fail. The negated comparisons refuse NaN along with negative numbers,
// and the upper limit refuses infinity. caret is written only on success.
bool caretOf(const std::string &text, plat::Point &caret) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  char *end = nullptr;
  const double w = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + comma) return false;
  const double c = std::strtod(text.c_str() + comma + 1, &end);
  if (*end != '\0' || !(w >= 0) || !(c >= 0) || w > 1e9 || c > 1e9) return false;
  caret = {w, c};
  return true;
}

// One playback from opening to closing, used once. The callbacks and observers capture this, so
// the object must stay where it is while they can fire.
class AutoRun {
public:
  // Returns 0 when the script ran through, 1 when the script or document cannot be opened, and 2
  // for a bad script line.
  int run(const std::string &file, int from, bool sync, const std::string &scriptPath) {
    // Read first, so that an unreadable script fails before an engine or a player exists.
    std::optional<std::string> script = plat::FileManager::read(scriptPath, autoScriptLimit);
    if (!script) return std::fprintf(stderr, "zzplayer auto: cannot read %s\n", scriptPath.c_str()), 1;
    // Installed before the façade is created, so that players made from here on find the scripted
    // engine.
    plat::MediaEngine::install(engine);
    host = UIView::create({0, 0, 800, 600});
    facade = lumPDFPlayer::create();
    facade->setRootView(host);
    // The callbacks are in place before the open, so page changes during it are printed as well.
    // start is still 0 then, and those lines show the plain clock time.
    facade->setChangedPage([this](int pageNo) { note("changedPage " + std::to_string(pageNo)); });
    facade->setAudioPlayFinished([this](int pageNo) { note("audioPlayFinished " + std::to_string(pageNo)); });
    facade->setAudioStateChanged([this](int pageNo, int state) {
      note("audioStateChanged " + std::to_string(pageNo) + " " + std::to_string(state));
    });
    // -1 means no answer yet. The callback writes to this local by reference, so the wait below
    // has to happen inside this method; it lasts at most 3000 turns of 0.01 s, 30 s on the virtual
    // clock.
    int openCode = -1;
    facade->openWithPath(file, host, [&openCode](const std::shared_ptr<lumPDFPlayer> &, int code) { openCode = code; });
    for (int i = 0; i < autoOpenRounds && openCode < 0; ++i) turn(0.01);
    turn(0.2);
    std::shared_ptr<LMDocumentPlayer> player = facade->player();
    std::shared_ptr<LMDocument> doc = player ? player->doc() : nullptr;
    std::printf("open %d, page count %d\n", openCode, facade->pageCount());
    if (openCode != 0 || !doc) return 1;
    listen(doc);
    // The clip lengths are known to the engine before auto play is switched on, so no clip can
    // start without one.
    scriptClips(doc, defaultClipSeconds);
    facade->setEnableAudioesAutoPlay(true);
    facade->setEnableAudioesAutoPlayFocusPageSynchronize(sync);
    start = now();
    if (from > 0) {
      // Skipped when the document already shows that page. The clock origin is then set again, so
      // the script begins at 0.00 with or without --from.
      if (from != facade->currentPageNo()) facade->gotoPage(from, nullptr);
      turn(0.5);
      start = now();
    }
    std::istringstream lines(*script);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string step;
      // Blank lines and lines whose first word begins with # are passed over. The rest of the line
      // stays in words for the step to read its argument.
      if (!(words >> step) || step[0] == '#') continue;
      // The script is not checked beforehand: the steps above a bad line have already run and
      // printed when it is met.
      if (!runStep(step, words, doc)) return std::fprintf(stderr, "zzplayer auto: bad step '%s'\n", line.c_str()), 2;
    }
    facade->close();
    // Gives what the close has queued a tenth of a second to run and print.
    turn(0.1);
    return 0;
  }

private:
  double now() const { return plat::Clock::current().now(); }
  void note(const std::string &what) { std::printf("%.2f %s\n", now() - start, what.c_str()); }

  // Moves the clock on in slices of 0.01 s and lays out the scroll views after each one, as no
  // display does so here. The 1e-9 takes up rounding: subtracting 0.01 twenty times from 0.2 may
  // leave a tiny rest that would otherwise cost a 21st slice. A shorter rest, say 0.005, still
  // runs a whole slice. host must be set before the first call.
  void turn(double seconds) {
    for (double left = seconds; left > 1e-9; left -= 0.01) {
      if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
      plat::MainLoop::main().runFor(0.01);
      for (const auto &v : host->subviews()) {
        if (auto s = std::dynamic_pointer_cast<LMScrollView>(v)) s->layoutSubviews();
      }
    }
  }

  // Answers 0 where the link or its annotation is missing, so a notification without a usable
  // object prints as page 0.
  static int pageOfLink(const std::shared_ptr<LMLink> &l) {
    std::shared_ptr<LMAnnotation> a = l ? l->annotation() : nullptr;
    return a ? a->pageNo() : 0;
  }

  void listen(const std::shared_ptr<LMDocument> &doc) {
    plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
    for (const char *n :
         {"DoNextAutoAudioPlay", "DoPrevAutoAudioPlay", "AudioPause", "AudioResume", "AudioStop", "AudioFinished"}) {
      std::string name = n;
      // name is captured as a copy, because the loop's string is gone by the time a notification
      // arrives.
      seen.push_back(centre.addObserver(doc->postName(name), nullptr, [this, name](const plat::Notification &n) {
        note(name + " page " + std::to_string(pageOfLink(n.objectAs<LMLink>())));
      }));
    }
    // Kept apart from the list above because the object sent here is the audio player, and the
    // link has to be reached through it.
    seen.push_back(centre.addObserver(doc->postName("AudioPlay"), nullptr, [this](const plat::Notification &n) {
      std::shared_ptr<LMAudioPlayer> p = n.objectAs<LMAudioPlayer>();
      note("AudioPlay page " + std::to_string(pageOfLink(p ? p->link() : nullptr)));
    }));
  }

  // Every audio clip of the document plays for the given time.
  void scriptClips(const std::shared_ptr<LMDocument> &doc, double seconds) {
    plat::FakeMediaEngine::Script s;
    s.duration = seconds;
    for (int p = 1; p <= doc->getPageCount(); ++p) {
      std::shared_ptr<LMPage> page = doc->page(p);
      if (!page) continue;
      for (const std::shared_ptr<LMAnnotation> &a : page->getAnnotations()) {
        if (!a) continue;
        // Parsed before the links are asked for, so that they are there to be found whether or not
        // the page has been shown.
        a->parse();
        for (const std::shared_ptr<LMLink> &l : a->getAllLinks().value_or(LMAnnotation::LinkList{})) {
          if (!l || !l->isAudio()) continue;
          // One clip is entered under its path, as a file URL, under its absolute URL and, if
          // embedded, under its data, so that the engine knows it by whichever of these the player
          // opens. Keep this in step with the ways a player names its source.
          const std::string path = l->absolutePath();
          engine->addMedia(path, s);
          engine->addMedia("file://" + path, s);
          if (std::optional<std::string> url = l->absoluteURL()) engine->addMedia(*url, s);
          if (l->isEmbeded() && l->isData()) engine->addMedia(l->embedData().value_or(std::string()), s);
        }
      }
    }
  }

  void state() {
    std::printf("%.2f state %d, playing %d, paused %d, auto play %d, current page %d\n", now() - start,
                facade->getAudioPlayState(), facade->isAudioPlaying() ? 1 : 0, facade->isAudioPause() ? 1 : 0,
                facade->getEnableAudioesAutoPlay() ? 1 : 0, facade->currentPageNo());
  }

  // False means a bad step, which ends the run; a step the player declines, such as next with
  // nothing to go to, still returns true and prints NO. Words after the expected argument are not
  // looked at.
  bool runStep(const std::string &step, std::istringstream &words, const std::shared_ptr<LMDocument> &doc) {
    if (step == "clip") {
      double s = 0;
      // Refuses a missing or unreadable number, zero and negative lengths, and more than 36000 s,
      // which is ten hours. The new length is then entered for all audio clips of the document.
      if (!(words >> s) || !(s > 0) || s > 36000) return false;
      scriptClips(doc, s);
      return true;
    }
    if (step == "play") {
      facade->setEnableAudioesAutoPlay(true);
      facade->firstAudioPlay(facade->currentPageNo(), [this](int pageNo, bool started) {
        note("play page " + std::to_string(pageNo) + ": " + (started ? "YES" : "NO"));
      });
    } else if (step == "pause") {
      facade->audioPause();
    } else if (step == "resume") {
      note(std::string("resume: ") + (facade->audioResume() ? "YES" : "NO"));
    } else if (step == "stop") {
      facade->audioStop();
    } else if (step == "next" || step == "prev") {
      // There may be no auto player, which counts as NO.
      std::shared_ptr<LMAudioesAutoPlayer> a = facade->audioesAutoPlayer();
      const bool done = a && (step == "next" ? a->next() : a->prev());
      note(step + ": " + (done ? "YES" : "NO"));
    } else if (step == "goto") {
      int n = 0;
      if (!(words >> n)) return false;
      // The number is passed on without a range check, and the code in the callback tells the
      // outcome. n is captured by value, as the answer may come during a later wait.
      facade->gotoPage(n,
                       [this, n](int code) { note("goto " + std::to_string(n) + ": code " + std::to_string(code)); });
    } else if (step == "wait") {
      double s = 0;
      if (!(words >> s) || !(s >= 0) || s > 36000) return false;
      // Of the script's steps this alone calls turn. Work that play or goto leaves queued
      // therefore goes on at the next wait, and a state line directly after play shows the same
      // instant.
      turn(s);
    } else if (step == "state") {
      state();
    } else {
      return false;
    }
    return true;
  }

  // Members are destroyed from the bottom up: the observers first, then the façade, its host view
  // and last this reference to the engine.
  std::shared_ptr<plat::FakeMediaEngine> engine = std::make_shared<plat::FakeMediaEngine>();
  std::shared_ptr<UIView> host;
  std::shared_ptr<lumPDFPlayer> facade;
  std::vector<plat::Observation> seen;
  double start = 0;
};

} // namespace

int cmdSrt(int argc, char **argv) {
  if (argc != 5) return std::fputs(srtUsage, stderr), 2;
  // Text that is not a number gives 0 here and is refused with the usage line below.
  const int pageNo = std::atoi(argv[2]);
  plat::Point startCaret, endCaret;
  if (pageNo < 1 || !caretOf(argv[3], startCaret) || !caretOf(argv[4], endCaret))
    return std::fputs(srtUsage, stderr), 2;
  OpenOptions o;
  o.file = argv[1];
  std::shared_ptr<LMZPDFDocument> doc = openDocument(o);
  if (!doc || !doc->isOpened()) return std::fprintf(stderr, "zzplayer srt: cannot open %s\n", argv[1]), 1;
  const RenditionSubtitles records = LMSRTParser::parse(argv[0], doc->mainEngine(), pageNo, startCaret, endCaret);
  std::printf("%zu records\n", records.size());
  for (std::size_t k = 0; k < records.size(); ++k) {
    MediaSubtitleInfo &r = *records[k];
    GString *title = r.getTitle();
    const std::string caption = title ? std::string(title->getCString(), std::size_t(title->getLength())) : "";
    std::printf("%zu: %d-%d ms, page %d (object %d %d), \"%s\", %d points\n", k + 1, r.getRangeStart(), r.getRangeEnd(),
                r.getPage(), r.getPageRef().num, r.getPageRef().gen, caption.c_str(), r.getNumPoints());
    const double *p = r.getPoints();
    // The points lie in one flat array as x, y pairs, and four of them make a quad: the second
    // corner of the second quad has q = 4, c = 1 and sits at indexes 10 and 11. Fewer than four
    // points left over are not printed, and a null array prints none.
    for (int q = 0; p && q + 4 <= r.getNumPoints(); q += 4) {
      std::printf("   quad");
      for (int c = 0; c < 4; ++c) std::printf(" %.2f,%.2f", p[2 * (q + c)], p[2 * (q + c) + 1]);
      std::printf("\n");
    }
  }
  doc->close();
  return 0;
}

// The first bare argument is the document, the second the script, and a third is refused.
int cmdAuto(int argc, char **argv) {
  std::string file, script;
  int from = 0;
  bool sync = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--from" && i + 1 < argc) {
      from = std::atoi(argv[++i]);
      // Refusing 0 and text without a number keeps 0 free to mean that --from was not given.
      if (from < 1) return std::fputs(autoUsage, stderr), 2;
    } else if (a == "--sync") {
      sync = true;
    } else if (file.empty()) {
      file = a;
    } else if (script.empty()) {
      script = a;
    } else {
      return std::fputs(autoUsage, stderr), 2;
    }
  }
  if (file.empty() || script.empty()) return std::fputs(autoUsage, stderr), 2;
  return runOnHeadlessPlatform("auto", [&] {
    // The temporary AutoRun is destroyed at the end of this statement, so the façade and its
    // players are released before the engine is uninstalled on the next line.
    const int status = AutoRun().run(file, from, sync, script);
    plat::MediaEngine::install(nullptr);
    return status;
  });
}

} // namespace zzplayer
