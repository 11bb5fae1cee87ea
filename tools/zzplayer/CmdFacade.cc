// zzplayer nav, blank and writer: a document opened through the player
// façade into an 800 x 600 host view and moved through by a script (each
// completion code, changedPage and the current page printed); a blank
// one-page PDF; a document edited through the writer without a view.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/Provider/LMDocumentProvider.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMDocumentMakeParam.h"
#include "Lib/Model/Param/LMImageMakeParam.h"
#include "Lib/Model/Param/LMPageMakeParam.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/lumPDFPlayer.h"
#include "Lib/lumPDFWriter.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/base/FileManager.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

namespace zzplayer {

namespace {

const char *const navUsage = "usage: zzplayer nav FILE SCRIPT [-p PASSWORD]\n"
                             "  script lines: goto N | next | prev | shadow on|off | reload | thumb N SIZE |\n"
                             "                render N OUT.png | wait S\n";
const char *const blankUsage = "usage: zzplayer blank OUT.pdf [--size WxH] [--color R,G,B]\n";
const char *const writerUsage =
    "usage: zzplayer writer FILE (pages | insert N COUNT | remove N | image N PNG X Y W H | attach PATH |\n"
    "                             save OUT) [-p PASSWORD]\n";

// Work budget of a wait for the open (turns of the loop, never a time).
constexpr int navOpenRounds = 3000;
// Bytes of a script.
constexpr std::size_t navScriptLimit = 1u << 20;

// Runs one script against one façade. Commands may finish later through completions, so each is
// followed by turns of the loop, and a completion's line appears while those turns run.
class FacadeNav {
public:
  FacadeNav() : host(UIView::create({0, 0, 800, 600})) {}

  // One round runs queued steps, then the main loop for 0.01, then lays out the scroll views
  // directly under the host. Nothing here advances by itself, so every wait in this class is a
  // number of rounds.
  void turn(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
      plat::MainLoop::main().runFor(0.01);
      for (const auto &v : host->subviews()) {
        if (auto s = std::dynamic_pointer_cast<LMScrollView>(v)) s->layoutSubviews();
      }
    }
  }

  int run(const std::string &file, const std::string &password, const std::string &scriptPath) {
    // Read before anything is opened, so a missing script costs no open.
    std::optional<std::string> script = plat::FileManager::read(scriptPath, navScriptLimit);
    if (!script) return std::fprintf(stderr, "zzplayer nav: cannot read %s\n", scriptPath.c_str()), 1;
    // An address opens through the HTTP bridge, as in the reader.
    const RemoteOpenWatch remote(file, "");
    facade = lumPDFPlayer::create();
    facade->setPassword(password);
    // Set before the open, so page changes made during opening are printed as well.
    facade->setChangedPage([](int pageNo) { std::printf("changedPage %d\n", pageNo); });
    // -1 means no answer yet. The wait below goes on while the code is negative, and only 0 counts
    // as opened.
    int openCode = -1;
    facade->openWithPath(file, host, [&openCode](const std::shared_ptr<lumPDFPlayer> &, int code) { openCode = code; });
    for (int i = 0; i < navOpenRounds && openCode < 0; ++i) turn(1);
    // Twenty further rounds let work started by the open finish before the page count and current
    // page are read.
    turn(20);
    std::printf("open %d, page count %d, current page %d\n", openCode, facade->pageCount(), facade->currentPageNo());
    if (openCode != 0) return 1;
    std::istringstream lines(*script);
    std::string line;
    int status = 0;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string verb;
      // Reading a word skips leading blanks, so empty lines and indented # lines are passed over
      // too.
      if (!(words >> verb) || verb[0] == '#') continue;
      if (!step(verb, words)) {
        std::fprintf(stderr, "zzplayer nav: bad line \"%s\"\n", line.c_str());
        // A bad line ends the script, but the façade is still closed below; lines before it have
        // already taken effect.
        status = 2;
        break;
      }
    }
    facade->close();
    // Work queued by close runs here, while the host and the façade still exist.
    turn(5);
    return status;
  }

private:
  // The text is captured by value because the completion may run after step has moved on from its
  // argument.
  LMNavigationCompletion printed(const std::string &verb) {
    return [verb](int code) { std::printf("%s: code %d\n", verb.c_str(), code); };
  }

  void settle() {
    // Sixty rounds for the command's completion and drawing, so that the page numbers printed next
    // describe its result.
    turn(60);
    std::printf("current page %d, shadow page %d\n", facade->currentPageNo(), facade->shadowPageNo());
  }

  // False marks a bad line. Most commands fall through to settle at the end and so print the
  // current page, while shadow and wait return early and print none. Words beyond those a command
  // reads are ignored.
  bool step(const std::string &verb, std::istringstream &words) {
    int n = 0;
    // A goto without a number fails this test, matches no other verb and ends as a bad line. The
    // number's range is not checked here; the completion code reports the outcome.
    if (verb == "goto" && (words >> n)) {
      facade->gotoPage(n, printed("goto " + std::to_string(n)));
    } else if (verb == "next") {
      facade->nextPage(printed("next"));
    } else if (verb == "prev") {
      facade->prevPage(printed("prev"));
    } else if (verb == "shadow") {
      std::string mode;
      if (!(words >> mode) || (mode != "on" && mode != "off")) return false;
      facade->setShadowMode(mode == "on");
      return true;
    } else if (verb == "reload") {
      std::printf("reload %s\n", facade->reload() ? "YES" : "NO");
    } else if (verb == "thumb") {
      double size = 0;
      // The negated comparison refuses NaN along with zero, negative and oversized values.
      if (!(words >> n >> size) || !(size > 0 && size <= 4096)) return false;
      // The request holds no picture, only the page wanted and a square the thumbnail is to fit:
      // "thumb 3 200" asks for page 3 within 200 x 200.
      auto request = std::make_shared<LMImage>(plat::ImageRef());
      request->setPageNo(n);
      request->setMaxSize({size, size});
      // The result may come later; the settle at the end of step gives it rounds to arrive in.
      facade->createPageThumbnailImage(request, [](const std::shared_ptr<LMImage> &image, int pageNo) {
        if (image) {
          std::printf("thumb %d: %llu x %llu\n", pageNo, static_cast<unsigned long long>(image->width()),
                      static_cast<unsigned long long>(image->height()));
        } else {
          std::printf("thumb %d: none\n", pageNo);
        }
      });
    } else if (verb == "render") {
      std::string out;
      if (!(words >> n >> out)) return false;
      render(n, out);
    } else if (verb == "wait") {
      double seconds = 0;
      if (!(words >> seconds) || !(seconds >= 0 && seconds <= 600)) return false;
      // One second is 100 rounds of 0.01: "wait 0.5" makes 50 rounds, the limit of 600 makes
      // 60000, and anything under 0.01 makes none.
      turn(static_cast<int>(seconds * 100));
      return true;
    } else {
      return false;
    }
    settle();
    return true;
  }

  // The page at its size in the view, drawn as the host would draw it for
  // an export: also when it is not shown.
  void render(int pageNo, const std::string &out) {
    std::shared_ptr<LMDocumentPlayer> player = facade->player();
    std::shared_ptr<LMDocument> d = player ? player->doc() : nullptr;
    // The number is checked before the page is asked for, so an invalid one ends as "no page" like
    // a missing document.
    std::shared_ptr<LMPage> page = d && !d->isInvaliedPage(pageNo) ? d->page(pageNo) : nullptr;
    if (!page) {
      std::printf("render %d: no page\n", pageNo);
      return;
    }
    const plat::Rect b = page->getBounds();
    std::shared_ptr<LMPageConfig> k = player->pageConfig();
    // Remembered so that the value after drawing can be compared with it: rendering outside the
    // shown range must leave this setting as it was.
    const bool rangeTest = k && k->valiedRanderingPageTest();
    // Rounded as the engine sizes a page's bitmap (841.89 points: 842 rows).
    auto context = plat::BitmapContext::create({std::round(b.size.width), std::round(b.size.height)}, true, 1);
    if (!context) {
      std::printf("render %d: no image\n", pageNo);
      return;
    }
    // The bitmap has whole pixels but the page is drawn at its exact size: a page 595.28 wide goes
    // into 595 columns without being rescaled to them.
    const bool drawn = facade->renderPage(*context, pageNo, {0, 0, b.size.width, b.size.height});
    plat::ImageRef image = context->makeImage();
    // Without a page configuration there is nothing to compare, and the line says "kept".
    const bool kept = !k || k->valiedRanderingPageTest() == rangeTest;
    std::printf("render %d: %s %d x %d, rendering-range test %s\n", pageNo, drawn ? "drawn" : "not drawn",
                image ? image->pixelWidth() : 0, image ? image->pixelHeight() : 0, kept ? "kept" : "changed");
    // A failed write is only printed; the script goes on and its status is unchanged.
    if (!writePng(out, image)) std::printf("render %d: cannot write %s\n", pageNo, out.c_str());
  }

  // Declared before the façade, so the façade is destroyed first and the host view outlives it.
  std::shared_ptr<UIView> host;
  std::shared_ptr<lumPDFPlayer> facade;
};

// "AxB" as two numbers (split first: "0x5" is not a hexadecimal number).
bool parsePair(const std::string &text, char separator, double &a, double &b) {
  // Splits at the first separator, so "612x792" gives 612 and 792, while "612x792x1" leaves
  // "792x1" as the second part and is refused.
  const std::size_t at = text.find(separator);
  if (at == std::string::npos) return false;
  const std::string first = text.substr(0, at), second = text.substr(at + 1);
  char *end = nullptr;
  a = std::strtod(first.c_str(), &end);
  // Checked before end is reused for the second number. Either half being empty fails, though a
  // may already have been written.
  if (first.empty() || *end) return false;
  b = std::strtod(second.c_str(), &end);
  return !second.empty() && !*end;
}

} // namespace

int cmdFacadeNav(int argc, char **argv) {
  std::string file, script, password;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-p" && i + 1 < argc) {
      password = argv[++i];
    } else if (file.empty()) {
      file = a;
    } else if (script.empty()) {
      script = a;
    } else {
      return std::fputs(navUsage, stderr), 2;
    }
  }
  if (file.empty() || script.empty()) return std::fputs(navUsage, stderr), 2;
  // The whole session, from creating the host view to closing, runs inside the headless platform.
  return runOnHeadlessPlatform("nav", [&] { return FacadeNav().run(file, password, script); });
}

int cmdBlank(int argc, char **argv) {
  // The output path is the first argument, so options are read from index 1.
  if (argc < 1) return std::fputs(blankUsage, stderr), 2;
  auto record = std::make_shared<LMDocumentMakeParam>();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    double w = 0, h = 0;
    // The second argument is skipped only after it has parsed; a bad size matches no other branch
    // and brings up the usage text.
    if (a == "--size" && i + 1 < argc && parsePair(argv[i + 1], 'x', w, h)) {
      record->setMediaSize({w, h});
      ++i;
    } else if (a == "--color" && i + 1 < argc) {
      double rgb[3];
      char *end = nullptr;
      const char *p = argv[++i];
      for (int c = 0; c < 3; ++c) {
        rgb[c] = std::strtod(p, &end);
        // Each number must be present, the first two must be followed by a comma and the third by
        // the end of the text. "1,0.5,0" passes; "1,0.5" fails at the second number, where a comma
        // is expected.
        if (end == p || (c < 2 && *end != ',') || (c == 2 && *end)) return std::fputs(blankUsage, stderr), 2;
        // Steps past the comma. After the third number the pointer lies beyond the text, but the
        // loop ends without reading it.
        p = end + 1;
      }
      record->setPaperColor(plat::Color::rgb(rgb[0], rgb[1], rgb[2]));
    } else {
      return std::fputs(blankUsage, stderr), 2;
    }
  }
  LMBytes bytes = lumPDFWriter::creatBlankDocumentFile(record);
  // No bytes means that no document could be made from the record, so the output file is not
  // touched.
  if (!bytes) return std::fputs("zzplayer blank: no document for that size\n", stderr), 1;
  if (!plat::FileManager::writeAtomically(argv[0], *bytes)) {
    return std::fprintf(stderr, "zzplayer blank: cannot write %s\n", argv[0]), 1;
  }
  // The size comes from the record, so without --size the line shows the record's default.
  std::printf("%s: %zu bytes, %g x %g\n", argv[0], bytes->size(), record->mediaSize().width,
              record->mediaSize().height);
  return 0;
}

int cmdWriter(int argc, char **argv) {
  std::vector<std::string> args;
  std::string password;
  for (int i = 0; i < argc; ++i) {
    // Taken out wherever it stands, so the remaining words keep fixed positions: file, operation,
    // then its operands.
    if (std::string(argv[i]) == "-p" && i + 1 < argc) {
      password = argv[++i];
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.size() < 2) return std::fputs(writerUsage, stderr), 2;
  // Accepts signed whole numbers up to a million either way, which keeps the cast to int lossless.
  // out changes only on success.
  auto number = [](const std::string &text, int &out) {
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end || v < -1000000 || v > 1000000) return false;
    out = static_cast<int>(v);
    return true;
  };
  const std::string &op = args[1];
  // The counts include the file and the operation: insert N COUNT is 4 words, image N PNG X Y W H
  // is 8. An unknown operation gets 2, as pages does.
  const std::size_t need = op == "insert"                                     ? 4
                           : op == "remove" || op == "attach" || op == "save" ? 3
                           : op == "image"                                    ? 8
                                                                              : 2;
  // The second half catches unknown operations, which would otherwise pass with exactly two words.
  if (args.size() != need || (need == 2 && op != "pages")) return std::fputs(writerUsage, stderr), 2;
  return runOnHeadlessPlatform("writer", [&] {
    lumPDFWriter w;
    auto provider = std::make_shared<LMDocumentProvider>();
    provider->setPath(args[0]);
    provider->setPassword(password);
    // The loop is not turned after the open, so only a completion that runs inside the call
    // replaces the -1; without one the command ends with status 1.
    int code = -1;
    w.openWithDocProvider(provider, [&code](int c) { code = c; });
    std::printf("open %d\n", code);
    if (code != lumPDFWriter::openCodeOpened) return 1;
    bool ok = true;
    int n = 0, count = 0;
    if (op == "pages") {
      std::printf("pages %d\n", w.doc()->getPageCount());
    } else if (op == "insert") {
      // Numbers are parsed only once the document is open, so a bad one prints "open" first and
      // then ends with status 2, before any edit.
      if (!number(args[2], n) || !number(args[3], count)) return std::fputs(writerUsage, stderr), 2;
      auto p = std::make_shared<LMPageMakeParam>();
      p->setPageNo(n);
      p->setCount(count);
      ok = w.insertPage(p);
    } else if (op == "remove") {
      if (!number(args[2], n)) return std::fputs(writerUsage, stderr), 2;
      auto p = std::make_shared<LMPageMakeParam>();
      p->setPageNo(n);
      ok = w.removePage(p);
    } else if (op == "image") {
      int x = 0, y = 0, wd = 0, ht = 0;
      // Index 3 is skipped because it holds the picture's path, not a number.
      if (!number(args[2], n) || !number(args[4], x) || !number(args[5], y) || !number(args[6], wd) ||
          !number(args[7], ht)) {
        return std::fputs(writerUsage, stderr), 2;
      }
      auto p = std::make_shared<LMImageMakeParam>();
      p->setPageNo(n);
      p->setPath(args[3]);
      p->setBounds({static_cast<double>(x), static_cast<double>(y), static_cast<double>(wd), static_cast<double>(ht)});
      ok = w.appendImage(p);
    } else if (op == "attach") {
      auto p = std::make_shared<LMDocumentMakeParam>();
      p->setPath(args[2]);
      const std::size_t slash = args[2].find_last_of('/');
      // The attachment is named by the part after the last slash: "docs/a.txt" becomes "a.txt",
      // and a path without a slash is used whole.
      p->setName(slash == std::string::npos ? args[2] : args[2].substr(slash + 1));
      ok = w.addAttachments(p);
    } else if (op == "save") {
      ok = w.saveAs(args[2]);
    }
    // The count is read after the edit, so it reflects an insert or a remove; pages has printed
    // its own line already.
    if (op != "pages") std::printf("%s %s, pages %d\n", op.c_str(), ok ? "YES" : "NO", w.doc()->getPageCount());
    return ok ? 0 : 1;
  });
}

} // namespace zzplayer
