/*
 * Lets a script draw markup on the view's current pages and reports what comes of it. A tool line
 * fills a parameter record, makes one drawing surface for each current page and installs a
 * ScriptTouchMaker in the view; stroke lines then send touches through the host, and the maker
 * passes each sequence to the surface under its start. Finishing collects the annotations from the
 * surfaces and turns scrolling back on, and also happens before a new tool and on destruction.
 * Observers set up in the constructor report added annotations and give them views. The verb scan
 * and text helpers here also serve the other script verbs.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Control/Decorator/TrackerView.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/View/Annotation/LMMarkupTouchMakerView.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "ScriptMarkup.h"
#include "platform/base/NotificationCenter.h"

namespace zzplayer {

const char *const scriptMarkupUsage =
    "                tool KIND [KEY=VALUE...] | stroke X1 Y1 X2 Y2 ... | finish | track X Y\n"
    "                | pen-device on|off (strokes from a pen) | stylus on|off (touchTypeStylus)\n"
    "                (tool keys: borderWidth opacity borderStyle borderEffectIntensity head tail\n"
    "                polygonCount polygonRight typeWriter strokeAdd fillterTypes borderColor fillColor)\n";

// Compares only the first word of each line, so a verb's name among the arguments does not count.
// A file that cannot be opened yields no lines and so gives false.
bool scriptUsesVerb(const std::string &scriptPath, std::initializer_list<std::string_view> verbs) {
  std::ifstream file(scriptPath);
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    std::string op;
    if (!(words >> op)) continue;
    for (std::string_view verb : verbs)
      if (op == verb) return true;
  }
  return false;
}

bool scriptDrawsMarkup(const std::string &scriptPath) { return scriptUsesVerb(scriptPath, {"tool"}); }

// Makes text fit for one output line: control bytes, quotes and backslashes become \xNN, so a"b is
// printed as "a\x22b". Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
std::string scriptQuoted(const std::string &text) {
  std::string out = "\"";
  // Unsigned, because as a negative char a byte from 0x80 up would compare below 0x20 and be
  // escaped.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string scriptPointText(plat::Point p) {
  char b[64];
  // Six significant digits: 1234.5678 is printed as 1234.57.
  std::snprintf(b, sizeof b, "(%.6g, %.6g)", p.x, p.y);
  return b;
}

std::string scriptRectText(const plat::Rect &r) {
  char b[128];
  std::snprintf(b, sizeof b, "(%.6g, %.6g, %.6g, %.6g)", r.origin.x, r.origin.y, r.size.width, r.size.height);
  return b;
}

namespace {

// Points one stroke verb takes.
constexpr std::size_t maxScriptStrokePoints = 200000;
// Bytes a tool's parameter value may have.
constexpr std::size_t maxToolValueBytes = 1u << 16;

// Matches these spellings exactly, so "Yes" is refused. On false, out keeps its old value.
bool readFlag(const std::string &text, bool &out) {
  if (text == "YES" || text == "1" || text == "yes" || text == "true") return out = true, true;
  if (text == "NO" || text == "0" || text == "no" || text == "false") return out = false, true;
  return false;
}

// One key of the record; false for an unknown key or a value it cannot take.
bool setToolKey(LMMarkupAnnotationParam &p, const std::string &key, const std::string &value) {
  double n = 0;
  bool flag = false;
  // The text keys are handled before any number is parsed, so head and tail take whatever text
  // follows the equals sign.
  if (key == "head") return p.setHead(value), true;
  if (key == "tail") return p.setTail(value), true;
  if (key == "fillterTypes") {
    std::vector<std::string> names;
    std::stringstream in(value);
    // Empty pieces are dropped: "a,,b" gives two names, and an empty value sets an empty list.
    for (std::string name; std::getline(in, name, ',');)
      if (!name.empty()) names.push_back(name);
    return p.setFillterTypes(names), true;
  }
  if (key == "borderColor" || key == "fillColor") {
    std::optional<plat::Color> c = plat::Color::fromHexText(value);
    if (!c) return false;
    // The comma binds more loosely than the conditional, so one of the two setters runs and the
    // result is then true.
    return key == "borderColor" ? p.setBorderColor(c) : p.setFillColor(c), true;
  }
  if (key == "polygonRight" || key == "typeWriter" || key == "strokeAdd") {
    if (!readFlag(value, flag)) return false;
    if (key == "polygonRight") p.setPolygonRight(flag);
    if (key == "typeWriter") p.setTypeWriter(flag);
    if (key == "strokeAdd") p.setStrokeAdd(flag);
    return true;
  }
  // The remaining keys all need a number. An unknown key therefore fails here if its value is not
  // numeric, and at the last return if it is.
  if (!readNumber(value, n)) return false;
  if (key == "borderWidth") return p.setBorderWidth(n), true;
  if (key == "opacity") return p.setOpacity(n), true;
  if (key == "borderEffectIntensity") return p.setBorderEffectIntensity(n), true;
  // Despite its name this tests the range, not for a whole number: converting a double outside
  // int's range would be undefined. A fraction is cut toward zero, so polygonCount=5.7 sets 5.
  const bool integral = std::isfinite(n) && n >= -2147483648.0 && n <= 2147483647.0;
  if (key == "borderStyle" && integral) return p.setBorderStyle(static_cast<int>(n)), true;
  if (key == "polygonCount" && integral) return p.setPolygonCount(static_cast<int>(n)), true;
  return false;
}

// The type is always printed; the page and point, and the annotation, only if the action carries
// them.
std::string actionText(const std::shared_ptr<LMTouchActionAnnotationParam> &a) {
  std::string out = "report " + std::to_string(a->type());
  std::shared_ptr<LMTouchCoordination> c = a->touchCoord();
  if (c) out += " page " + std::to_string(c->pageNo()) + " point " + scriptPointText(c->pointInnerView());
  if (std::shared_ptr<LMAnnotation> an = a->annotation()) out += " annotation " + an->type();
  return out;
}

} // namespace

// Hands each touch sequence to the surface of the page under its start.
class ScriptTouchMaker : public UIResponder, public LMMarkupTouchMakerCallbacks {
public:
  explicit ScriptTouchMaker(std::shared_ptr<LMScrollView> v) : view(std::move(v)) {}
  void touchesBegan(const UITouchSet &touches, const plat::Event *event) override {
    // The surface is chosen once for the whole sequence. If the touch starts outside all surfaces,
    // current is null and the moves and the end that follow are dropped.
    current = surfaceUnder(touches);
    if (current) current->touchesBegan(touches, event);
  }
  void touchesMoved(const UITouchSet &touches, const plat::Event *event) override {
    // Goes to the surface where the sequence began, even when the touch has since left its bounds.
    if (current) current->touchesMoved(touches, event);
  }
  void touchesEnded(const UITouchSet &touches, const plat::Event *event) override {
    if (std::shared_ptr<LMMarkupTouchMakerView> s = current) {
      // Cleared before the call, so anything that comes back into the maker meanwhile finds no
      // sequence open; the local pointer keeps the surface alive until the call returns.
      current.reset();
      s->touchesEnded(touches, event);
    }
  }
  void touchesCancelled(const UITouchSet &touches, const plat::Event *event) override {
    if (std::shared_ptr<LMMarkupTouchMakerView> s = current) {
      current.reset();
      s->touchesCancelled(touches, event);
    }
  }
  // The first touch alone decides. Surfaces that are no longer in a view are skipped, and the
  // first one whose bounds hold the point wins.
  std::shared_ptr<LMMarkupTouchMakerView> surfaceUnder(const UITouchSet &touches) {
    if (touches.empty() || !touches.front()) return nullptr;
    for (const std::shared_ptr<LMMarkupTouchMakerView> &s : surfaces) {
      if (!s->superview()) continue;
      if (s->bounds().contains(touches.front()->locationInView(s.get()))) return s;
    }
    return nullptr;
  }
  std::shared_ptr<LMScrollView> view;
  std::vector<std::shared_ptr<LMMarkupTouchMakerView>> surfaces;
  std::shared_ptr<LMMarkupTouchMakerView> current;
};

// What lasts between script lines. The parameter record and maker exist only while a tool is
// active, and a null maker is how the other methods tell that none is; the observations stay for
// the life of the object.
struct ScriptMarkup::State {
  std::shared_ptr<LMMarkupAnnotationParam> param;
  std::shared_ptr<ScriptTouchMaker> maker;
  std::shared_ptr<LMScrollView::AnnotationBlock> modifying;
  std::vector<plat::Observation> seen;
};

ScriptMarkup::ScriptMarkup(ScriptMarkupHost h) : host(std::move(h)), state(std::make_unique<State>()) {
  plat::NotificationCenter &center = plat::NotificationCenter::defaultCenter();
  // The observers capture a copy of the callback rather than this object.
  auto say = host.say;
  state->seen.push_back(
      center.addObserver(host.doc->postName("DisplayAddedHighlightMarkupAnnotationParam"), nullptr,
                         [say](const plat::Notification &) { say("DisplayAddedHighlightMarkupAnnotationParam"); }));
  // As the document player does: a new annotation gets its view.
  std::weak_ptr<LMScrollView> weakView = host.view;
  // Holds the view weakly, so the observer does not keep it alive, and locks it anew for each
  // notification.
  state->seen.push_back(center.addObserver(
      host.doc->postName("DisplayAddedAnnotation"), nullptr, [say, weakView](const plat::Notification &n) {
        auto a = n.objectAs<LMAnnotation>();
        say("DisplayAddedAnnotation " + (a ? a->type() : std::string("?")));
        std::shared_ptr<LMScrollView> v = weakView.lock();
        std::shared_ptr<LMPageView> pv = v && a ? v->getPageView(a->pageNo()) : nullptr;
        // Only an annotation without a view gets one, so one that already has its view is not
        // shown twice. Without a view for its page there is nothing to add to.
        if (pv && !LMAnnotationView::viewOf(a)) pv->addAnnotationView(LMAnnotationView::create(a, nullptr));
      }));
  state->seen.push_back(center.addObserver(host.doc->postName("DidScrap"), nullptr,
                                           [say](const plat::Notification &) { say("DidScrap"); }));
}

ScriptMarkup::~ScriptMarkup() { finish(); }

// Ends the active tool. It does nothing when there is none, so the destructor and the tool verb
// can call it unconditionally.
void ScriptMarkup::finish() {
  if (!state->maker) return;
  for (const std::shared_ptr<LMMarkupTouchMakerView> &s : state->maker->surfaces) {
    std::shared_ptr<LMPageView> pv = s->pageView();
    // The page number and whether the surface is shown are read before the surface finishes, since
    // the lines below compare the state before with the state after.
    const int page = pv ? pv->pageNo() : 0;
    const bool shown = s->superview() != nullptr;
    std::shared_ptr<LMAnnotation> a = s->finish();
    if (a) host.say("finish page " + std::to_string(page) + ": " + a->type() + " added");
    // Said when a surface that was in a view is still in one after finishing.
    if (shown && s->superview()) host.say("finish page " + std::to_string(page) + ": surface left");
  }
  // A touch maker that someone else has set in the meantime is left in place.
  if (host.view->touchMaker() == state->maker) host.view->setTouchMaker(nullptr);
  host.view->setScrollEnabled(true);
  state->maker.reset();
  state->param.reset();
}

// Returns 1 for a line carried out, 0 for a verb that is not handled here, and -1 with the reason
// in why.
int ScriptMarkup::run(const std::string &line, std::string &why) {
  std::istringstream in(line);
  std::string op;
  in >> op;
  if (op == "tool") {
    std::string kind;
    if (!(in >> kind) || kind.size() > maxToolValueBytes) return why = "tool needs a kind", -1;
    // The old tool ends before the new keys are read, so a line refused for a bad key leaves no
    // tool active.
    finish();
    auto param = std::make_shared<LMMarkupAnnotationParam>();
    param->setType(kind);
    // Defaults, set ahead of the loop so that keys on the line can override them.
    param->setBorderWidth(1);
    param->setOpacity(1);
    for (std::string kv; in >> kv;) {
      // Split at the first equals sign: "head=a=b" gives the key head and the value "a=b". Words
      // are separated by blanks, so a value cannot contain one.
      const std::size_t eq = kv.find('=');
      if (eq == std::string::npos || kv.size() - eq - 1 > maxToolValueBytes ||
          !setToolKey(*param, kv.substr(0, eq), kv.substr(eq + 1)))
        return why = "tool key cannot be read: " + kv.substr(0, std::min<std::size_t>(kv.size(), 64)), -1;
    }
    state->param = param;
    state->maker = std::make_shared<ScriptTouchMaker>(host.view);
    auto say = host.say;
    state->maker->addBeganAnnotation = [say](const std::shared_ptr<LMTouchActionAnnotationParam> &a) {
      say(actionText(a));
    };
    // The view is handed this block by pointer while the maker gets a copy, so actions reported
    // through either are printed the same way.
    state->modifying = std::make_shared<LMScrollView::AnnotationBlock>(
        [say](const std::shared_ptr<LMTouchActionAnnotationParam> &a) { say(actionText(a)); });
    state->maker->modifingAnnotation = *state->modifying;
    host.view->setModifingAnnotation(state->modifying);
    // Surfaces are made only for the pages current at this moment; a page that becomes current
    // later has none until the next tool line.
    for (const std::shared_ptr<LMPageView> &pv : host.view->getCurrentPageViews()) {
      std::shared_ptr<LMMarkupTouchMakerView> s = LMMarkupTouchMakerView::create(pv, param);
      s->setMaker(state->maker);
      state->maker->surfaces.push_back(s);
    }
    host.view->setTouchMaker(state->maker);
    // Off while the tool is active; finish() turns it on again.
    host.view->setScrollEnabled(false);
    host.say("tool " + kind.substr(0, 64) + " on " + std::to_string(state->maker->surfaces.size()) + " pages");
    return 1;
  }
  if (op == "stroke") {
    std::vector<double> n;
    // The whole line is read and checked before the first touch, so a refused line draws nothing.
    for (std::string word; in >> word;) {
      double v = 0;
      if (!readNumber(word, v)) return why = "not a number: " + word.substr(0, 64), -1;
      if (n.size() >= 2 * maxScriptStrokePoints) return why = "too many points", -1;
      n.push_back(v);
    }
    if (n.size() < 2 || n.size() % 2) return why = "stroke needs points", -1;
    if (!state->maker) return why = "stroke needs a tool", -1;
    const std::size_t points = n.size() / 2;
    const plat::Point offset = host.view->contentOffset();
    // The last argument is 0 for the first point, 1 for each further point and 2 for the end,
    // which repeats the last point. "stroke 10 10 50 50" sends (10,10,0), (50,50,1), (50,50,2); a
    // single point sends just 0 and 2.
    if (!host.touch(n[0], n[1], 0)) return why = "the window did not take it", -1;
    for (std::size_t i = 1; i < points; ++i) {
      if (!host.touch(n[2 * i], n[2 * i + 1], 1)) return why = "the window did not take it", -1;
    }
    if (!host.touch(n[n.size() - 2], n[n.size() - 1], 2)) return why = "the window did not take it", -1;
    host.pump();
    // Under touchTypeStylus a stroke that does not draw scrolls.
    if (host.view->contentOffset() != offset)
      host.say("scrolled from " + scriptPointText(offset) + " to " + scriptPointText(host.view->contentOffset()));
    if (std::shared_ptr<LMMarkupAnnotationParam> p = state->param) {
      if (p->scrapView()) host.say("scrap handed over with its view");
      if (p->isCaretType())
        host.say("carets " + scriptPointText(p->startCaret()) + "-" + scriptPointText(p->endCaret()));
    }
    return 1;
  }
  if (op == "pen-device" || op == "stylus") {
    std::string onOff;
    if (!(in >> onOff) || (onOff != "on" && onOff != "off")) return why = op + " needs on or off", -1;
    const bool on = onOff == "on";
    // The pen is a matter of the window, the stylus flag one of the document's page configuration,
    // so each has its own way to fail.
    if (op == "pen-device") {
      if (!host.pen || !host.pen(on)) return why = "the window takes no pen", -1;
    } else {
      std::shared_ptr<LMPageConfig> c = host.doc ? host.doc->getPageConfig() : nullptr;
      if (!c) return why = "no configuration", -1;
      c->setTouchTypeStylus(on);
    }
    host.say(op + " " + onOff);
    return 1;
  }
  if (op == "finish") {
    if (!state->maker) return why = "no tool to finish", -1;
    finish();
    host.pump();
    return 1;
  }
  if (op == "track") {
    double x = 0, y = 0;
    if (!(in >> x >> y) || !std::isfinite(x) || !std::isfinite(y)) return why = "track needs a point", -1;
    for (const std::shared_ptr<LMPageView> &pv : host.view->getCurrentPageViews()) {
      // The point is turned into this page's own coordinates before it is tested against the
      // bounds.
      const plat::Point p = pv->convertPointFromView({x, y}, nullptr);
      if (!pv->bounds().contains(p)) continue;
      int stroke = -1;
      // The hit size a tap gets (0: the view's hit distance): with the markup
      // decorator an ink is hit near its strokes only.
      std::shared_ptr<LMAnnotation> a = pv->hitTestMarkupAnnotation(p, &stroke, 0);
      std::shared_ptr<LMAnnotationView> v = a ? LMAnnotationView::viewOf(a) : nullptr;
      // The first page that contains the point settles the matter: without markup there, no
      // further page is tried and the line below the loop is said.
      if (!v) break;
      std::shared_ptr<TrackerView> t = TrackerView::select(a);
      UIBezierPath shape;
      // The tracker is given the annotation view's frame as a rectangle; the frame reported is the
      // tracker's own after drawing.
      shape.addRect(v->frame());
      t->drawPath(shape, p);
      host.say("track page " + std::to_string(pv->pageNo()) + ": " + a->type() + " framed at " +
               scriptRectText(t->frame()));
      return 1;
    }
    host.say("track: no markup under the point");
    return 1;
  }
  return 0;
}

} // namespace zzplayer
