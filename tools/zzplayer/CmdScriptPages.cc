// zzplayer script's page verbs (ScriptPages.h).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMPageMakeParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "ScriptMarkup.h"
#include "ScriptPages.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"
#include "platform/base/NotificationCenter.h"

namespace zzplayer {

const char *const scriptPagesUsage =
    "                search WORDS | presenter next|prev|in|out|escape | insert-page N | remove-page N |\n"
    "                reload [N] | resize W H | memory-warning\n";

namespace {

// Search words longer than this are refused: no page holds such a run.
constexpr std::size_t maxSearchBytes = 4096;

const char *pagesYesNo(bool v) { return v ? "YES" : "NO"; }

// A code other than the three named ones reads as "failed".
const char *editText(int code) {
  switch (code) {
  case LMScrollView::pageEditDone: return "done";
  case LMScrollView::pageEditRefused: return "refused";
  case LMScrollView::pageEditInvalid: return "invalid";
  default: return "failed";
  }
}

// A whole number in [lo, hi]; false for anything else.
bool pagesNumber(const std::string &word, long lo, long hi, long &out) {
  // Needed because strtol on an empty word stops at once at the terminator and returns 0, which
  // would pass as a number. A word such as "12x" is caught below, since parsing stops at the x. On
  // false, out is left alone.
  if (word.empty()) return false;
  char *end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 10);
  if (*end || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Blanks inside the text stay. For "  a b " the first and last kept positions are 2 and 4, so
// three characters are returned; text of blanks alone gives an empty string.
std::string trimmedWords(const std::string &s) {
  const char *blank = " \t\r\n";
  const std::size_t a = s.find_first_not_of(blank);
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(blank) - a + 1);
}

} // namespace

// Only the two verbs that change the set of pages count; a script that merely searches or reloads
// gives false.
bool scriptEditsPages(const std::string &scriptPath) {
  return scriptUsesVerb(scriptPath, {"insert-page", "remove-page"});
}

struct ScriptPages::Watch {
  bool watching = false;
  plat::Observation loads;
};

ScriptPages::ScriptPages(ScriptPagesHost h) : host(std::move(h)), watch(std::make_unique<Watch>()) {}

// Defined here, after Watch, because the unique_ptr needs the complete type to delete it.
ScriptPages::~ScriptPages() = default;

// Registers the page load observer at most once, however often run() calls it. Without a document
// the flag stays false, so a later call tries again.
void ScriptPages::watchLoads() {
  if (watch->watching || !host.doc) return;
  watch->watching = true;
  auto say = host.say;
  watch->loads = plat::NotificationCenter::defaultCenter().addObserver(
      host.doc->postName("PageLoadComplate"), nullptr, [say](const plat::Notification &n) {
        std::shared_ptr<LMPage> page = n.objectAs<LMPage>();
        // Page 0 stands for a notification that carries no page.
        say("PageLoadComplate page " + std::to_string(page ? page->pageNo() : 0));
      });
}

// Names the view's current object for the presenter line: "none", a page, or an object with the
// page it lies on. The page test comes first, so the lookup of the enclosing page is made only for
// other objects; 0 means no such page was found.
std::string ScriptPages::currentObjectText() const {
  std::shared_ptr<LMView> cur = host.view->currentObjectView();
  if (!cur) return "none";
  if (auto *page = dynamic_cast<LMPageView *>(cur.get())) return "page " + std::to_string(page->pageNo());
  auto *object = dynamic_cast<plat::View *>(cur.get());
  std::shared_ptr<LMPageView> pv = host.view->superPageView(object);
  std::string kind = "object";
  if (auto *a = dynamic_cast<LMAnnotationView *>(cur.get()))
    kind = "annotation " + (a->annotation() ? a->annotation()->type() : std::string());
  return kind + " on page " + std::to_string(pv ? pv->pageNo() : 0);
}

// Returns 1 for a line carried out, 0 for a blank line or another verb, and -1 with the reason in
// why. Lines that are not its own leave before the observer and the log capture are set up.
int ScriptPages::run(const std::string &line, std::string &why) {
  std::istringstream in(line);
  std::string op;
  if (!(in >> op)) return 0;
  // Each verb here needs its own branch below. The end of the function handles memory-warning
  // without testing for it, so a name added only to this list would run as that.
  static const std::vector<std::string> verbs = {"search", "presenter", "insert-page",   "remove-page",
                                                 "reload", "resize",    "memory-warning"};
  bool known = false;
  for (const auto &v : verbs) known = known || v == op;
  if (!known) return 0;
  std::vector<std::string> args;
  for (std::string w; in >> w;) args.push_back(w);
  LMScrollView &view = *host.view;
  // Before the verb runs, so that page loads it sets off are reported too.
  watchLoads();
  plat::LogCapture logged;
  // Prints what has been captured so far and then clears it, so a verb may call this several times
  // without repeating a message.
  auto sayLog = [&] {
    for (const plat::LogEntry &e : logged.entries()) {
      // The loading counter's steps are the page loads' bookkeeping.
      if (e.level == plat::LogLevel::Debug || e.message.rfind("startLoading", 0) == 0 ||
          e.message.rfind("endLoading", 0) == 0)
        continue;
      host.say("log: " + e.message);
    }
    logged.clear();
  };

  if (op == "search") {
    // The words are the rest of the line as it stands, whatever bytes.
    const std::size_t at = line.find("search") + 6;
    // The verb is the line's first word, so the first match is the verb itself and 6 is its
    // length. Taking the rest of the line rather than args keeps runs of blanks between the words.
    const std::string words = trimmedWords(line.substr(at));
    if (words.empty()) return why = "search needs words", -1;
    // Too many bytes is an answer for the output and returns 1, while missing words are an error
    // in the script and return -1.
    if (words.size() > maxSearchBytes) {
      host.say("search refused: " + std::to_string(words.size()) + " bytes of words");
      return 1;
    }
    // Highlights of an earlier search go first, so only hits of the new words stay marked.
    view.hideHighlightSearchedText();
    host.doc->setSearchWords(words);
    int total = 0;
    for (const std::shared_ptr<LMPageView> &pv : view.getCurrentPageViews()) {
      std::shared_ptr<LMPage> page = pv->page();
      if (!page) continue;
      auto request = std::make_shared<LMTextSelection>();
      request->setSearch(words);
      request->setPageNo(page->pageNo());
      std::optional<std::vector<std::shared_ptr<LMTextSelection>>> hits = page->searchText(request);
      const std::size_t count = hits ? hits->size() : 0;
      total += static_cast<int>(count);
      host.say("search page " + std::to_string(page->pageNo()) + ": " + std::to_string(count) + " hits");
      // No result at all is reported as 0 hits and highlights nothing; an empty list also counts 0
      // but still reaches the highlight call.
      if (!hits) continue;
      for (const auto &hit : *hits) host.say("  hit frame " + scriptRectText(hit->frame()));
      view.showHighlightSearchedText(request);
    }
    host.pump();
    sayLog();
    (void)total;
    return 1;
  }
  if (op == "presenter") {
    if (args.size() != 1) return why = "presenter next|prev|in|out|escape", -1;
    bool answer = false;
    const std::string &step = args[0];
    if (step == "next") {
      answer = view.presenterNext();
    } else if (step == "prev") {
      answer = view.presenterPrev();
    } else if (step == "in") {
      answer = view.presenterFocusIn();
    } else if (step == "out") {
      answer = view.presenterFocusOut();
    } else if (step == "escape") {
      answer = view.presenterEscape();
    } else {
      return why = "presenter next|prev|in|out|escape", -1;
    }
    // The current object is read straight after the step, before the pump. A step that answers NO
    // is still a line carried out.
    host.say("presenter " + step + " " + pagesYesNo(answer) + ", current object " + currentObjectText());
    host.pump();
    sayLog();
    return 1;
  }
  if (op == "insert-page" || op == "remove-page") {
    long n = 0;
    // The bounds keep the number within int for the cast below. Zero and negative numbers pass,
    // leaving the judgement to the view, whose code is then printed.
    if (args.size() != 1 || !pagesNumber(args[0], -2147483647L, 2147483647L, n)) return why = op + " N", -1;
    auto param = std::make_shared<LMPageMakeParam>();
    param->setPageNo(static_cast<int>(n));
    param->setCount(1);
    // The view shows the edited page afterwards.
    param->setComplationPageNo(0);
    const int code = op == "insert-page" ? view.insertPage(param) : view.removePage(param);
    // Called on both sides of the pump, so messages from the edit itself come out ahead of those
    // logged while pumping.
    sayLog();
    host.pump();
    sayLog();
    host.say(op + " " + std::to_string(n) + ": " + editText(code) + ", " + std::to_string(host.doc->getPageCount()) +
             " pages, current page " + std::to_string(view.currentPageNo()));
    return 1;
  }
  if (op == "reload") {
    long n = 0;
    // The number is optional, but one that is given must parse; reload does not fall back to the
    // form without a page.
    if (args.size() > 1 || (args.size() == 1 && !pagesNumber(args[0], -2147483647L, 2147483647L, n)))
      return why = "reload [N]", -1;
    if (args.empty()) {
      view.reload();
    } else {
      view.reload(static_cast<int>(n));
    }
    host.pump();
    // Pumped before and after, so the log and the current page reported below reflect both the
    // reload and this call.
    view.loadViewComplate();
    host.pump();
    sayLog();
    host.say("reloaded at page " + std::to_string(view.currentPageNo()));
    return 1;
  }
  if (op == "resize") {
    long w = 0, h = 0;
    // The lower bound of 1 keeps an empty size from reaching the view.
    if (args.size() != 2 || !pagesNumber(args[0], 1, 10000, w) || !pagesNumber(args[1], 1, 10000, h))
      return why = "resize W H (1 to 10000)", -1;
    const plat::Size size{static_cast<double>(w), static_cast<double>(h)};
    // The frames change between beginRotate, which is told the new size, and endRotate. The
    // enclosing host view, if there is one, is resized ahead of the scroll view, both to the same
    // size.
    view.willRotate();
    view.beginRotate(size);
    if (host.host) host.host->setFrame({0, 0, size.width, size.height});
    view.setFrame({0, 0, size.width, size.height});
    view.endRotate();
    host.pump();
    sayLog();
    char b[160];
    std::snprintf(b, sizeof b, "resized to %ldx%ld: current page %d, zoom %.6g (minimum %.6g)", w, h,
                  view.currentPageNo(), view.zoomScale(), view.minimumZoomScale());
    host.say(b);
    return 1;
  }
  // memory-warning
  if (!args.empty()) return why = "memory-warning takes nothing", -1;
  // The queue length and memory use are read before the warning is sent, as they could not be
  // recovered afterwards; the figures after it are read once the pump has run.
  const std::size_t queued = view.deque().size();
  const std::uint64_t before = usedMemory();
  plat::Memory::warn(plat::MemoryWarning::Critical);
  host.pump();
  sayLog();
  // Bytes are divided as whole numbers, so the KiB figures are rounded down: 2047 bytes print as
  // 1.
  host.say("memory warning: " + std::to_string(queued) + " queued groups before, " +
           std::to_string(view.deque().size()) + " after; resident " + std::to_string(before / 1024) + " KiB before, " +
           std::to_string(usedMemory() / 1024) + " KiB after");
  return 1;
}

} // namespace zzplayer
