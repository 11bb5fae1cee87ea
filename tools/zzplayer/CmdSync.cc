// One interactive edit of an annotation: the sync operation of one
// property, with every call it makes of the PDF page, every notification
// it posts and every call it makes of the annotation's view, then whether
// the document changed (and, with -o, the document saved).
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMTreeItemView.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/layer/Transaction.h"

namespace zzplayer {

namespace syncfields {

// Runs one property edit on one annotation and prints what the edit sets off. cmdSync finds the
// property in the table of syncProperties, puts a TracingPage and a TracingView in the place of
// the annotation's page and view, and observes four notifications of the document. The table
// entry's run step then parses the value and calls the annotation's sync method, and its show step
// prints the value before and after. The counters of the TracingPage and the document's modified
// flag decide the closing messages and whether a requested save takes place.
const char *const syncUsage = "usage: zzplayer sync FILE PAGE OBJNUM PROPERTY VALUE [-o OUT] [-p PW]\n"
                              "  PROPERTY: opacity, borderWidth, fontSize (numbers); borderColor, fontColor (hex);\n"
                              "  fillColor (hex or none); name, head, tail, contents (text); lock (yes or no);\n"
                              "  bounds (x,y,w,h); self (VALUE unused)\n";

// Accepts text that is one finite number from start to end; *out is written only on success. "1.5"
// passes, "1.5x" fails because *end is 'x', "" fails because nothing was consumed, "inf" fails
// isfinite, and "1e999" fails through errno. errno is cleared first because strtod sets it on a
// range error but does not reset it.
bool syncDouble(const std::string &text, double *out) {
  errno = 0;
  char *end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno || end == text.c_str() || *end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// An absent colour prints as "none", which keeps it apart from a colour that is present with alpha
// 0.
std::string colourText(const std::optional<plat::Color> &c) {
  if (!c) return "none";
  return "#" + c->hexText() + " alpha " + lm::toString(c->alpha());
}

// Uses the same x,y,w,h order that the bounds property reads.
std::string rectText(plat::Rect r) {
  return lm::toString(r.origin.x) + "," + lm::toString(r.origin.y) + "," + lm::toString(r.size.width) + "," +
         lm::toString(r.size.height);
}

// Stands between the annotation and its PDF page: prints each call and the
// page's answer. The real page is asked with the annotation's page set to
// itself, as it would be without this stand-in.
class TracingPage : public LMPage {
public:
  // The base class gets the real page's document and number, and the bounds are taken once, at
  // construction.
  TracingPage(const std::shared_ptr<LMZPDFPage> &real) : LMPage(real->doc(), real->pageNo()), real(real) {
    setBounds(real->getBounds());
  }

  // Passes one sync call on to the real page. The annotation points at the real page just for the
  // duration of the call, and then at this object again, so that a further sync call in the same
  // edit is traced too. The real page's answer is returned unchanged, so the annotation goes on as
  // it would without the tracer.
  bool forward(const char *name, const std::shared_ptr<LMAnnotation> &a,
               const std::function<bool(LMZPDFPage &)> &call) {
    // shared_from_this needs an object already owned by a shared_ptr; cmdSync creates the tracer
    // with make_shared for this.
    std::shared_ptr<LMPage> me = shared_from_this();
    a->setPage(real);
    const bool answer = call(*real);
    a->setPage(me);
    std::printf("page %s -> %s\n", name, answer ? "YES" : "NO");
    calls += 1;
    // The bool adds 1 for YES and 0 for NO, so yes never exceeds calls.
    yes += answer;
    return answer;
  }
// Defines one traced override per sync method: #op gives the printed name and p.op(a) calls the
// method of the same name on the real page. Because of "override", a name that LMPage does not
// declare as a virtual method with this signature fails to compile. A sync method left out of the
// list below would not be traced or forwarded by this class.
#define ZZ_TRACE_SYNC(op)                                                                                              \
  bool op(const std::shared_ptr<LMAnnotation> &a) override {                                                           \
    return forward(#op, a, [&](LMZPDFPage &p) { return p.op(a); });                                                    \
  }
  ZZ_TRACE_SYNC(syncBounds)
  ZZ_TRACE_SYNC(syncPathList)
  ZZ_TRACE_SYNC(syncBorderColor)
  ZZ_TRACE_SYNC(syncFillColor)
  ZZ_TRACE_SYNC(syncOpacity)
  ZZ_TRACE_SYNC(syncBorderWidth)
  ZZ_TRACE_SYNC(syncName)
  ZZ_TRACE_SYNC(syncHead)
  ZZ_TRACE_SYNC(syncTail)
  ZZ_TRACE_SYNC(syncFontSize)
  ZZ_TRACE_SYNC(syncFontColor)
  ZZ_TRACE_SYNC(syncFlag)
  ZZ_TRACE_SYNC(syncContents)
  ZZ_TRACE_SYNC(syncAnnotation)
#undef ZZ_TRACE_SYNC

  std::shared_ptr<LMZPDFPage> real;
  // cmdSync reads zero here as "the page was not asked", which it reports separately from a page
  // that answered NO.
  int calls = 0;
  int yes = 0;
};

// The annotation's view: prints each call; "quietly" marks those made in a
// transaction without animations.
class TracingView : public LMTreeItemView, public LMAnnotationViewSync {
public:
  // disableActions is read at the moment of the call, so the mark tells whether the transaction
  // current just then suppresses animations.
  void note(const std::string &what) const {
    std::printf("view %s%s\n", what.c_str(), plat::Transaction::disableActions() ? " quietly" : "");
  }
  std::shared_ptr<LMImage> lmImage() const override { return image; }
  void setLmImage(std::shared_ptr<LMImage> v) override {
    // v must be tested before the move below empties it.
    note(v ? "setLmImage" : "setLmImage nil");
    image = std::move(v);
  }
  void redraw() override { note("redraw"); }
  void clearLayerContents() override { note("clearLayerContents"); }
  void displayLayer() override { note("displayLayer"); }
  void setAlpha(double a) override { note("setAlpha " + lm::toString(a)); }
  plat::Rect frame() const override { return frameNow; }
  // The frame is kept as well as printed, so that bounds, setCenter and convertPointToSuperview
  // work from the latest one.
  void setFrame(const plat::Rect &r) override {
    note("setFrame " + rectText(r));
    frameNow = r;
  }
  void setCenter(plat::Point c) override {
    note("setCenter " + lm::toString(c.x) + "," + lm::toString(c.y));
    // Keeps the size and derives the origin from the centre: a 100 by 40 frame centred at 60,30
    // gets the origin 10,10.
    frameNow.origin = {c.x - frameNow.size.width / 2, c.y - frameNow.size.height / 2};
  }
  // Same size as the frame, but with the origin at zero, as these are the view's own coordinates.
  plat::Rect bounds() const override { return {0, 0, frameNow.size.width, frameNow.size.height}; }
  // This view is never put into a superview, so there are no bounds to give.
  std::optional<plat::Rect> superviewBounds() const override { return std::nullopt; }
  plat::Point convertPointToSuperview(plat::Point p) const override {
    // Moves the point by the frame's origin: 5,5 in a view at 10,10 becomes 15,15.
    return {p.x + frameNow.origin.x, p.y + frameNow.origin.y};
  }
  void reload() override { note("reload"); }
  void reloadPath() override { note("reloadPath"); }
  void removeFromPage(bool animated) override { note(animated ? "removeFromPage YES" : "removeFromPage NO"); }
  // The stroke and text input calls of the interface do nothing and print nothing; false is the
  // answer to a stroke that wants to begin.
  bool displayStrokeBegin() override { return false; }
  void displayStrokeAddPoint(plat::Point) override {}
  void displayStrokeEnd() override {}
  void inputText(plat::Point) override {}

  // Holds what setLmImage last received, so the annotation reads back its own image; null until
  // then.
  std::shared_ptr<LMImage> image;
  // cmdSync sets this to the annotation's bounds before it attaches the view.
  plat::Rect frameNow;
};

using SyncStep = std::function<bool(LMAnnotation &, const std::string &)>;
using SyncShow = std::function<std::string(const LMAnnotation &)>;

// One row of the property table. run takes the VALUE argument as text and carries out the edit;
// show gives the current value as text and must not change the annotation, as cmdSync calls it
// both before and after run.
struct SyncProperty {
  SyncStep run; // false: the value does not parse
  SyncShow show;
};

// Three outcomes: true, false, or nothing for other text. The comparison is exact, so "Yes" gives
// nothing and the lock property refuses it.
std::optional<bool> yesNo(const std::string &v) {
  if (v == "yes" || v == "1" || v == "true") return true;
  if (v == "no" || v == "0" || v == "false") return false;
  return std::nullopt;
}

// Builds the table row of a numeric property from its sync method and its getter. Both member
// pointers are captured by value, because the lambdas outlive this call inside the static table.
SyncProperty number(void (LMAnnotation::*sync)(double), double (LMAnnotation::*get)() const) {
  return {[sync](LMAnnotation &a, const std::string &v) {
            double d = 0;
            // Parsing comes before the sync call, so refused text leaves the annotation as it was.
            if (!syncDouble(v, &d)) return false;
            (a.*sync)(d);
            return true;
          },
          [get](const LMAnnotation &a) { return lm::toString((a.*get)()); }};
}

// The row of a text property. There is nothing to parse, so run accepts any string, also an empty
// one, and show adds quotes that make an empty value visible.
SyncProperty text(void (LMAnnotation::*sync)(const std::string &), const std::string &(LMAnnotation::*get)() const) {
  return {[sync](LMAnnotation &a, const std::string &v) {
            (a.*sync)(v);
            return true;
          },
          [get](const LMAnnotation &a) { return "\"" + (a.*get)() + "\""; }};
}

const std::map<std::string, SyncProperty> &syncProperties() {
  // Built on the first call and kept until the program ends. Returning the same map each time is
  // what lets cmdSync compare an iterator from one call with end() from another and go on using it
  // afterwards.
  static const std::map<std::string, SyncProperty> table = {
      {"opacity", number(&LMAnnotation::syncOpacity, &LMAnnotation::opacity)},
      {"borderWidth", number(&LMAnnotation::syncBorderWidth, &LMAnnotation::borderWidth)},
      {"fontSize", number(&LMAnnotation::syncFontSize, &LMAnnotation::fontSize)},
      {"name", text(&LMAnnotation::syncName, &LMAnnotation::name)},
      {"head", text(&LMAnnotation::syncHead, &LMAnnotation::head)},
      {"tail", text(&LMAnnotation::syncTail, &LMAnnotation::tail)},
      {"borderColor",
       {[](LMAnnotation &a, const std::string &v) {
          std::optional<plat::Color> c = plat::Color::fromHexText(v);
          // Syncs only when the hex text parsed; otherwise the false below makes cmdSync report
          // the value as bad.
          if (c) a.syncBorderColor(*c);
          return c.has_value();
        },
        [](const LMAnnotation &a) { return colourText(a.borderColor()); }}},
      {"fontColor",
       {[](LMAnnotation &a, const std::string &v) {
          std::optional<plat::Color> c = plat::Color::fromHexText(v);
          if (c) a.syncFontColor(*c);
          return c.has_value();
        },
        [](const LMAnnotation &a) { return colourText(a.fontColor()); }}},
      {"fillColor",
       {[](LMAnnotation &a, const std::string &v) {
          // The word is tested before the hex parser sees it. It syncs an empty optional, which
          // stands for no fill, while text that does not parse is refused without a sync.
          if (v == "none") {
            a.syncFillColor(std::nullopt);
            return true;
          }
          std::optional<plat::Color> c = plat::Color::fromHexText(v);
          if (c) a.syncFillColor(c);
          return c.has_value();
        },
        [](const LMAnnotation &a) { return colourText(a.fillColor()); }}},
      {"contents",
       {[](LMAnnotation &a, const std::string &v) {
          a.syncContents(v);
          return true;
        },
        [](const LMAnnotation &a) {
          std::optional<std::string> c = a.getContents();
          // Absent contents print as none without quotes, and empty contents as a pair of quotes.
          return c ? "\"" + *c + "\"" : std::string("none");
        }}},
      {"lock",
       {[](LMAnnotation &a, const std::string &v) {
          std::optional<bool> on = yesNo(v);
          // Tests whether there is an answer, not the answer itself: "no" also gets here and
          // unlocks.
          if (on) a.syncLock(*on);
          return on.has_value();
        },
        [](const LMAnnotation &a) { return std::string(a.isLocked() ? "yes" : "no"); }}},
      {"bounds",
       {[](LMAnnotation &a, const std::string &v) {
          double n[4];
          std::size_t at = 0;
          for (int k = 0; k < 4; ++k) {
            // The first three numbers end at a comma and the fourth at the end of the text. In
            // "10,20,30,40" the ends are 2, 5, 8 and 11. A missing comma gives npos and fails; a
            // fifth number leaves "40,50" as the last piece, which syncDouble refuses.
            const std::size_t comma = k < 3 ? v.find(',', at) : v.size();
            if (comma == std::string::npos || !syncDouble(v.substr(at, comma - at), &n[k])) return false;
            at = comma + 1;
          }
          // Zero width or height is accepted, negative is not. The position may be negative.
          if (!(n[2] >= 0 && n[3] >= 0)) return false;
          // syncBounds takes no argument, so the new rectangle has to be stored in the annotation
          // first.
          a.setBounds({n[0], n[1], n[2], n[3]});
          a.syncBounds();
          return true;
        },
        [](const LMAnnotation &a) { return rectText(a.getBounds()); }}},
      {"self",
       {[](LMAnnotation &a, const std::string &) {
          // VALUE plays no part here, but it must still be given, as cmdSync insists on five
          // positional arguments.
          a.syncSelf();
          return true;
        },
        [](const LMAnnotation &a) { return "opacity " + lm::toString(a.opacity()); }}},
  };
  return table;
}

} // namespace syncfields

// Returns 2 for bad arguments or a value that does not parse, and 1 when the document, page or
// annotation is not there or a save fails. An edit that changes nothing still returns 0.
int cmdSync(int argc, char **argv) {
  using namespace syncfields;
  OpenOptions o;
  std::string out;
  std::vector<std::string> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "-p") {
      if (!parseOpenOption(argc, argv, i, o)) {
        std::fputs(syncUsage, stderr);
        return 2;
      }
    } else {
      // Whatever is not an option counts as positional, so a value with a leading minus, such as
      // -5,0,10,10, needs no special form.
      rest.push_back(a);
    }
  }
  int pageNo = 0, refNo = 0;
  if (rest.size() != 5 || !positiveInt(rest[1].c_str(), &pageNo) || !positiveInt(rest[2].c_str(), &refNo)) {
    std::fputs(syncUsage, stderr);
    return 2;
  }
  // Looked up before the document is opened, so a misspelt property ends the command without
  // touching the file.
  auto property = syncProperties().find(rest[3]);
  if (property == syncProperties().end()) {
    std::fprintf(stderr, "zzplayer: unknown property '%s'\n", rest[3].c_str());
    std::fputs(syncUsage, stderr);
    return 2;
  }
  o.file = rest[0];
  std::shared_ptr<LMZPDFDocument> doc = openDocument(o);
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: the document did not open (code %d)\n", doc->openErrorCode().value_or(-1));
    return 1;
  }
  // The page number is compared with the page count first, so the document is not asked for a page
  // past its end.
  auto page = pageNo <= doc->getPageCount() ? std::dynamic_pointer_cast<LMZPDFPage>(doc->page(pageNo)) : nullptr;
  std::shared_ptr<LMAnnotation> a = page ? page->getAnnotationWithRefNo(refNo) : nullptr;
  if (!a) {
    if (page) std::fprintf(stderr, "zzplayer: no annotation %d on page %d\n", refNo, pageNo);
    else std::fprintf(stderr, "zzplayer: no page %d\n", pageNo);
    doc->close();
    return 1;
  }
  auto tracer = std::make_shared<TracingPage>(page);
  auto view = std::make_shared<TracingView>();
  // The view starts where the annotation is, so that a later setCenter has a real size to work
  // from.
  view->frameNow = a->getBounds();
  // Page and view have to be replaced before run, or the calls made during the edit would not be
  // printed.
  a->setPage(tracer);
  a->setView(view);
  std::vector<plat::Observation> watches;
  for (const char *base : {"ModifiedAnnotation", "ModifiedAnnotationPath", "ReloadPath", "ReloadSelection"}) {
    // The names are specific to this document through postName, while the callback prints the
    // plain base name. base is copied into the lambda and points at a string literal, so it stays
    // valid.
    watches.push_back(plat::NotificationCenter::defaultCenter().addObserver(
        doc->postName(base), nullptr, [base](const plat::Notification &) { std::printf("post %s\n", base); }));
  }
  std::printf("annotation %d %s on page %d: %s %s\n", refNo, a->type().c_str(), pageNo, rest[3].c_str(),
              property->second.show(*a).c_str());
  // Clears the flag just before the edit, so that what modify() returns afterwards comes from this
  // edit and not from opening the document.
  doc->setModify(false);
  if (!property->second.run(*a, rest[4])) {
    std::fprintf(stderr, "zzplayer: '%s' is no value of %s\n", rest[4].c_str(), rest[3].c_str());
    // The real page goes back to the annotation on this path too, before the document closes.
    a->setPage(page);
    doc->close();
    return 2;
  }
  std::printf("record %s %s\n", rest[3].c_str(), property->second.show(*a).c_str());
  if (tracer->calls == 0) std::printf("page: not asked (unchanged value, or not for this kind)\n");
  const bool changed = doc->modify();
  std::printf("document modified: %s\n", changed ? "yes" : "no");
  // Covers an edit that reached the page but left the document unmodified. One YES among several
  // answers is enough to print YES.
  if (tracer->calls > 0 && !changed)
    std::printf("written: none (the page model answered %s and wrote nothing into the PDF)\n",
                tracer->yes ? "YES" : "NO");
  int status = 0;
  if (!out.empty()) {
    // save returns an optional: empty means that saving is not supported, false that it was tried
    // and failed. That is why the first test below is on the optional and the next on the value
    // inside it.
    if (!changed) {
      std::printf("not saved: nothing changed\n");
    } else if (std::optional<bool> saved = doc->save(out); !saved) {
      std::printf("not saved: the document model cannot save\n");
      status = 1;
    } else if (!*saved) {
      std::fprintf(stderr, "zzplayer: saving %s failed\n", out.c_str());
      status = 1;
    } else {
      std::printf("saved %s\n", out.c_str());
    }
  }
  // Takes the tracer out again, so that closing the document does not go through it.
  a->setPage(page);
  watches.clear();
  doc->close();
  return status;
}

} // namespace zzplayer
