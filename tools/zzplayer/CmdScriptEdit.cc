/*
 * Drives in-place editing of markup annotations from script lines: it parses a verb, turns its
 * coordinates into touches, pen points or typed text, and feeds these to the annotation's view and
 * decorator. A select-annot must succeed first, because the other verbs act on the annotation it
 * remembers. Results come back as text through the host's say callback, both from the commands
 * themselves and from callbacks that fire when the view or the document reports a change. After
 * acting, a command pumps the host so that pending work runs.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Lib/Control/Decorator/LMMarkupDecorator.h"
#include "Lib/Control/Decorator/TrackerView.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Param/LMModifiedCallback.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "ScriptEdit.h"
#include "ScriptMarkup.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/view/Window.h"

namespace zzplayer {

const char *const scriptEditUsage =
    "                select-annot X Y | handle CODE DX DY [STEPS] | move DX DY | rotate X1 Y1 X2 Y2 [hold] |\n"
    "                pen X1 Y1 X2 Y2 ... | edit-text TEXT   (markup edited in place)\n";

bool scriptEditsMarkup(const std::string &scriptPath) {
  // The verb handle is left out because the text selection has one of that name too; a markup
  // handle needs select-annot before it anyway, and that is listed.
  return scriptUsesVerb(scriptPath, {"select-annot", "move", "rotate", "pen", "edit-text"});
}

namespace {

// Moves one handle verb makes; points one pen stroke takes.
constexpr long maxEditSteps = 10000;
// Checked while numbers are read, as two per point, so the limit holds for the other numeric verbs
// as well.
constexpr std::size_t maxPenPoints = 100000;
// Points of a list printed before the count stands for the rest.
constexpr std::size_t printedListPoints = 8;

// The whole word must be a number: "12x" stops strtod early and fails, and "nan", "inf" or an
// overflowing "1e999" fail the finite test. The output is written even on failure.
bool readEditNumber(const std::string &text, double &out) {
  char *end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && !*end && std::isfinite(out);
}

// An annotation without path lists prints as "0 lists". A list of 10 points prints its first 8,
// then " ... 10 points".
std::string listsText(const LMAnnotation &a) {
  std::string out;
  const LMAnnotation::PathList lists = a.pathList().value_or(LMAnnotation::PathList{});
  out += std::to_string(lists.size()) + " lists";
  for (const std::vector<plat::Point> &l : lists) {
    out += " [";
    for (std::size_t i = 0; i < l.size() && i < printedListPoints; ++i) out += (i ? " " : "") + scriptPointText(l[i]);
    if (l.size() > printedListPoints) out += " ... " + std::to_string(l.size()) + " points";
    out += "]";
  }
  return out;
}

} // namespace

// The selection is weak, so it does not keep a removed annotation alive; run then finds nothing to
// lock and asks for a new select-annot.
struct ScriptEdit::State {
  std::weak_ptr<LMAnnotation> selected;
  std::shared_ptr<LMScrollView::AnnotationBlock> reports;
  std::vector<plat::Observation> seen;
};

// The observer captures its own copy of the say callback, not this object. It prints a commit line
// for each modification the document posts, whichever path caused it.
ScriptEdit::ScriptEdit(ScriptEditHost h) : host(std::move(h)), state(std::make_unique<State>()) {
  auto say = host.say;
  state->seen.push_back(plat::NotificationCenter::defaultCenter().addObserver(
      host.doc->postName("ModifiedAnnotation"), nullptr, [say](const plat::Notification &n) {
        auto c = n.objectAs<LMModifiedCallback>();
        std::shared_ptr<LMAnnotation> a = c ? c->target() : nullptr;
        if (!a) return;
        const char *kind = c->type() == LMModifiedCallback::typePathList ? "point lists" : "bounds";
        say("commit " + std::string(kind) + " " + a->type() + " ref " + std::to_string(a->refNo()) + " bounds " +
            scriptRectText(a->getBounds()) + " " + listsText(*a));
      }));
}

// Defined here because destroying the unique_ptr needs the complete State type.
ScriptEdit::~ScriptEdit() = default;

// Returns 0 when the line is not for this class, 1 when it was handled, and -1 with the reason in
// why. Finding no markup, stroke or editor still counts as handled and is only reported through
// say.
int ScriptEdit::run(const std::string &line, std::string &why) {
  std::istringstream in(line);
  std::string op;
  in >> op;
  const bool handle = op == "handle";
  if (!(op == "select-annot" || handle || op == "move" || op == "rotate" || op == "pen" || op == "edit-text")) return 0;
  std::string text;
  std::vector<double> n;
  // "rotate ... hold" leaves the finger down: the turn is shown, not committed.
  bool hold = false;
  if (op == "edit-text") {
    std::getline(in, text);
    // Only the separating space is dropped; further leading spaces belong to the text.
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  } else {
    for (std::string word; in >> word;) {
      double v = 0;
      // Accepted once; a second "hold" falls through to the number check and fails.
      if (op == "rotate" && word == "hold" && !hold) {
        hold = true;
        continue;
      }
      // "handle start|end X Y" is the text selection's.
      if (!readEditNumber(word, v)) return handle && n.empty() ? 0 : (why = "not a number: " + word.substr(0, 64), -1);
      if (n.size() >= 2 * maxPenPoints) return why = "too many points", -1;
      n.push_back(v);
    }
  }
  if (!state->reports) {
    auto say = host.say;
    state->reports =
        std::make_shared<LMScrollView::AnnotationBlock>([say](const std::shared_ptr<LMTouchActionAnnotationParam> &a) {
          std::shared_ptr<LMAnnotation> an = a->annotation();
          say("report " + std::to_string(a->type()) + " " + (an ? an->type() : std::string("-")));
        });
  }
  // Set again on each command that parses, with the one block made on first use.
  host.view->setModifingAnnotation(state->reports);

  // Takes a window point and leaves it in p in the coordinates of the page view that contains it.
  // When no page matches, p is not meaningful.
  auto pageViewAt = [&](plat::Point w, plat::Point &p) -> std::shared_ptr<LMPageView> {
    for (const std::shared_ptr<LMPageView> &pv : host.view->getCurrentPageViews()) {
      p = pv->convertPointFromView(w, nullptr);
      if (pv->bounds().contains(p)) return pv;
    }
    return nullptr;
  };
  if (op == "select-annot") {
    if (n.size() != 2) return why = "select-annot needs X Y", -1;
    plat::Point p;
    std::shared_ptr<LMPageView> pv = pageViewAt({n[0], n[1]}, p);
    std::vector<std::shared_ptr<LMAnnotationView>> views = pv ? pv->annotationViews() : decltype(views){};
    // Walked from the back, so where markups overlap the last one in the list is taken. On a miss
    // the earlier selection stays.
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
      auto d = std::dynamic_pointer_cast<LMMarkupDecorator>((*it)->markupDecorator());
      if (!d || !(*it)->isInPoint(p)) continue;
      d->operationWithTouchPoint(p);
      std::shared_ptr<LMAnnotation> a = (*it)->annotation();
      state->selected = a;
      host.pump();
      host.say("select-annot page " + std::to_string(pv->pageNo()) + ": " + a->type() + " ref " +
               std::to_string(a->refNo()) + (d->isSelected() ? " selected" : " not selected") + " frame " +
               scriptRectText((*it)->frame()));
      return 1;
    }
    host.say("select-annot: no markup under the point");
    return 1;
  }

  // The view and decorator are looked up afresh for each command rather than stored, so only the
  // annotation has to outlive the last one.
  std::shared_ptr<LMAnnotation> a = state->selected.lock();
  std::shared_ptr<LMAnnotationView> v = a ? LMAnnotationView::viewOf(a) : nullptr;
  auto d = v ? std::dynamic_pointer_cast<LMMarkupDecorator>(v->markupDecorator()) : nullptr;
  plat::View *pageView = v ? v->superview() : nullptr;
  if (!d || !pageView) return why = op + " needs a selected markup annotation (select-annot)", -1;
  auto toWindow = [&](plat::Point p) { return pageView->convertPointToView(p, nullptr); };
  auto event = [&](plat::Point inPage) {
    plat::Event e(plat::EventType::LeftMouseDown, toWindow(inPage), plat::MainLoop::main().clock().now());
    e.setWindow(host.window);
    return e;
  };
  // Down at the start, a move to each point, up at the last: the
  // annotation view hands the decorator these touches.
  auto drag = [&](plat::Point start, const std::vector<plat::Point> &through, bool lift = true) {
    plat::Event down = event(start);
    d->touchesBegan({&down}, &down);
    plat::Point last = start;
    for (const plat::Point &p : through) {
      plat::Event m = event(p);
      d->touchesMoved({&m}, &m);
      last = p;
    }
    // Without the lift this event is built but not sent, and the touch stays open.
    plat::Event up = event(last);
    if (lift) d->touchesEnded({&up}, &up);
    host.pump();
  };
  // Uses the first list only, and gives the zero point when there is none.
  auto centroid = [&]() {
    const LMAnnotation::PathList lists = a->pathList().value_or(LMAnnotation::PathList{});
    return lists.empty() || lists.front().empty() ? plat::Point{} : TrackerView::getCentroid(lists.front());
  };

  if (handle || op == "move") {
    // A handle takes 3 numbers, or 4 with the step count; a move takes exactly 2 and runs as code
    // 0 in one step.
    const std::size_t want = handle ? 3 : 2;
    if (n.size() < want || n.size() > want + (handle ? 1 : 0)) return why = op + " needs its numbers", -1;
    const double code = handle ? n[0] : 0;
    const plat::Point offset = handle ? plat::Point{n[1], n[2]} : plat::Point{n[0], n[1]};
    const double steps = handle && n.size() == 4 ? n[3] : 1;
    // Whole numbers in range are enforced before the casts below, which would be undefined for a
    // huge double.
    if (code != std::floor(code) || code < 0 || code > 9) return why = "a handle code is 0 to 9", -1;
    if (steps != std::floor(steps) || steps < 1 || steps > maxEditSteps) return why = "steps: 1 to 10000", -1;
    // The frame is in the superview's coordinates, the same page space that the drag points use.
    const plat::Rect f = v->frame();
    const int c = static_cast<int>(code);
    plat::Point start{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
    if (c == 5) {
      start = centroid();
    } else if (c != 0) {
      // Codes 1 to 9 form a 3 by 3 grid over the frame, row by row. Code 6 gives column 2, row 1:
      // for a frame at 100,200 sized 40 by 20 that is 140,210. Code 5 would be the middle but was
      // replaced by the centroid above.
      const int col = (c - 1) % 3, row = (c - 1) / 3;
      start = {f.origin.x + f.size.width * col / 2, f.origin.y + f.size.height * row / 2};
    }
    // A tap at the start first, as a person taps before dragging: on the
    // centroid it arms the rotation, elsewhere it leaves it off.
    d->operationWithTouchPoint(start);
    std::vector<plat::Point> through;
    const long count = static_cast<long>(steps);
    // Each point is computed from the start, so rounding does not build up: an offset of 30 in 3
    // steps gives 10, 20 and 30.
    for (long k = 1; k <= count; ++k)
      through.push_back({start.x + offset.x * k / count, start.y + offset.y * k / count});
    drag(start, through);
    return 1;
  }
  if (op == "rotate") {
    if (n.size() != 4) return why = "rotate needs X1 Y1 X2 Y2 [hold]", -1;
    const plat::Point c = centroid();
    d->operationWithTouchPoint(c);
    // The script gives window points, while drag expects page points, hence the conversion.
    drag(c,
         {pageView->convertPointFromView({n[0], n[1]}, nullptr), pageView->convertPointFromView({n[2], n[3]}, nullptr)},
         !hold);
    if (hold) host.say("rotate held: " + a->type() + " ref " + std::to_string(a->refNo()) + " turning");
    return 1;
  }
  if (op == "pen") {
    if (n.size() < 2 || n.size() % 2) return why = "pen needs points", -1;
    // The view may refuse a stroke; nothing has been added by then, so the command just reports
    // it.
    if (!v->displayStrokeBegin()) return host.say("pen: no stroke on " + a->type()), 1;
    for (std::size_t i = 0; i + 1 < n.size(); i += 2)
      v->displayStrokeAddPoint(pageView->convertPointFromView({n[i], n[i + 1]}, nullptr));
    v->displayStrokeEnd();
    // The owner of the stroke writes it.
    a->syncPathList();
    host.pump();
    return 1;
  }
  // edit-text
  d->inputTextNow();
  std::shared_ptr<UITextView> e = d->textField();
  if (!e) return host.say("edit-text: no editor for " + a->type()), 1;
  // Selecting everything makes the insert replace the old text instead of adding to it.
  e->setSelectedRange({0, e->length()});
  if (!e->insertText(text)) host.say("edit-text: the text was refused");
  // Editing ends before the contents are read back, also after a refused insert, so the line below
  // shows what the annotation then holds.
  e->resignFirstResponder();
  host.pump();
  host.say("edit-text " + a->type() + " ref " + std::to_string(a->refNo()) + " contents " +
           scriptQuoted(a->getContents().value_or("").substr(0, 200)) + " bounds " + scriptRectText(a->getBounds()));
  return 1;
}

} // namespace zzplayer
