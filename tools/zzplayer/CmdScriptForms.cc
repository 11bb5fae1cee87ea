// zzplayer script's form and quiz verbs (ScriptForms.h).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Quiz/LMQuizDrawingInfo.h"
#include "Lib/Model/Quiz/LMQuizGroup.h"
#include "Lib/Model/Quiz/LMQuizItem.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "ScriptForms.h"
#include "ScriptInput.h"
#include "ScriptMarkup.h"
#include "platform/layer/Animation.h"
#include "platform/layer/Layer.h"
#include "platform/view/Event.h"

namespace zzplayer {

const char *const scriptFormsUsage =
    "                type TEXT | key return|tab|shift-tab|escape | check-answers | clear-answers | save OUT.pdf\n"
    "                stickers (each sticker's frame in the page, whether it can still be dragged, and the\n"
    "                keyframes of its motion while one runs)\n";

namespace {

// What one line may type: a field holds no more.
constexpr std::size_t maxTypedBytes = 65536;

// Builds the tail of a "mark" line. Each part starts with its own blank, so reportQuizzes can
// append the result straight to the quoted title. If both isCorrect and isIncorrct hold, the O
// wins.
std::string markText(const LMQuizDrawingInfo &info) {
  std::string out;
  if (!info.hiddenQuestionMark() && (info.isCorrect() || info.isIncorrct())) out += info.isCorrect() ? " O" : " X";
  if (info.isCorrectOption()) out += info.color() ? " option" : " option-hidden";
  if (info.text()) out += (info.hiddenAnswer() ? " hidden-text " : " text ") + scriptQuoted(*info.text());
  if (info.index() >= 0 && !info.lineDests().empty()) out += " line " + std::to_string(info.index());
  // The evaluation is also printed when nothing else was, so the tail is never empty: a drawing
  // with no mark, option, text or line still gives " evaluation N".
  if (info.evaluationMark() != LMQuizDrawingInfo::evaluationBetween || out.empty())
    out += " evaluation " + std::to_string(info.evaluationMark());
  return out;
}

// A keyframe value as printed: numbers and points; other kinds by name.
std::string keyframeText(const plat::AnimValue &value) {
  char b[64];
  if (const double *d = std::get_if<double>(&value)) {
    std::snprintf(b, sizeof b, "%.4g", *d);
  } else if (const plat::Point *p = std::get_if<plat::Point>(&value)) {
    std::snprintf(b, sizeof b, "(%.2f, %.2f)", p->x, p->y);
  } else {
    std::snprintf(b, sizeof b, "value");
  }
  return b;
}

} // namespace

// Says one line for each keyframe animation on the layer. With 11 values the line shows the first
// 8 and ends in " and 3 more".
void ScriptForms::reportKeyframes(int refNo, const plat::Layer &layer) {
  // Values printed of one animation; longer ones say how many were left out.
  constexpr std::size_t shownValues = 8;
  for (const std::string &key : layer.animationKeys()) {
    // The cast gives null for an animation of another kind, which is skipped without a line.
    auto k = std::dynamic_pointer_cast<plat::KeyframeAnimation>(layer.animationForKey(key));
    if (!k) continue;
    char head[160];
    // The key path is cut to 64 bytes so that the number, duration and fixed words around it still
    // fit in head.
    std::snprintf(head, sizeof head, "sticker %d keyframes %s duration %.4g repeat ", refNo,
                  k->keyPath().substr(0, 64).c_str(), k->duration());
    std::string text = head;
    text +=
        k->repeatCount() == plat::Animation::repeatForever ? std::string("forever") : std::to_string(k->repeatCount());
    text += ":";
    const std::vector<plat::AnimValue> &values = k->values();
    for (std::size_t i = 0; i < values.size() && i < shownValues; ++i) text += " " + keyframeText(values[i]);
    if (values.size() > shownValues) text += " and " + std::to_string(values.size() - shownValues) + " more";
    host.say(text);
  }
}

// The list has to match the verbs run() handles; a verb added there but not here would not be
// noticed by this scan.
bool scriptUsesForms(const std::string &scriptPath) {
  return scriptUsesVerb(scriptPath, {"type", "key", "check-answers", "clear-answers", "save", "stickers"});
}

// Takes the values the document starts with as the baseline, so reportFields speaks only of later
// changes. Entries are keyed by title, so forms with the same title share one.
ScriptForms::ScriptForms(ScriptFormsHost h) : host(std::move(h)) {
  for (const auto &f : host.doc->getForms()) values[f->title()] = f->value();
}

// Says the fields whose value differs from the last one remembered, and remembers the new value. A
// second call with no change in between says nothing; a title not met before is reported with its
// current value.
void ScriptForms::reportFields() {
  for (const auto &f : host.doc->getForms()) {
    const std::string v = f->value();
    auto at = values.find(f->title());
    if (at != values.end() && at->second == v) continue;
    values[f->title()] = v;
    host.say("field " + scriptQuoted(f->title()) + " value " + scriptQuoted(v));
  }
}

// Reports in two passes: first the results held by the document's quiz groups, whatever page they
// are on, then the marks and scores drawn on the current pages. Unlike reportFields it keeps no
// memory and repeats everything on each call.
void ScriptForms::reportQuizzes() {
  for (const auto &[groupName, group] : host.doc->quizGroups()) {
    if (!group) continue;
    for (const auto &[itemName, item] : group->items()) {
      if (item) host.say("quiz " + scriptQuoted(itemName) + " result " + std::to_string(item->result()));
    }
  }
  for (const auto &pv : host.view->getCurrentPageViews()) {
    for (const auto &v : pv->annotationViews()) {
      std::shared_ptr<LMQuizDrawingInfo> info = v->additionalDrawingInfo();
      std::shared_ptr<LMForm> f = v->annotation() ? v->annotation()->form() : nullptr;
      if (!info || !f) continue;
      // A score line carries only its quoted text, empty quotes if there is none; other quiz forms
      // go through markText.
      const bool score = f->quizType() == LMForm::quizTypeScore;
      host.say(std::string(score ? "score " : "mark ") + scriptQuoted(f->title()) +
               (score ? " " + scriptQuoted(info->text().value_or("")) : markText(*info)));
    }
  }
}

// Returns 1 when the line was carried out, 0 when its verb is not one of these, and -1 with the
// reason in why. The returns of the form "why = text, -1" use the comma operator: the text is
// assigned, then -1 is the result.
int ScriptForms::run(const std::string &line, std::string &why) {
  std::istringstream in(line);
  std::string op;
  in >> op;
  if (op == "type") {
    std::string text;
    std::getline(in, text);
    // Only the one blank after the verb is dropped, so "type  a" with two blanks types " a".
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    // Checked before anything is sent, so a line that is too long types nothing at all.
    if (text.size() > maxTypedBytes) return why = "typed text too long", -1;
    if (!host.input || !host.input->typeText(text)) return why = "the window did not take it", -1;
    // Pumped before the report, so the comparison sees the field values as they stand afterwards.
    host.pump();
    reportFields();
    return 1;
  }
  if (op == "key") {
    std::string name, more;
    in >> name;
    if (in >> more) return why = "one key at a time", -1;
    std::string characters;
    unsigned modifiers = 0;
    // Shift-tab is the same character as tab and differs only in its modifier; GdkScriptInput::key
    // picks the key value from that pair and refuses characters other than these three.
    if (name == "return") characters = "\r";
    else if (name == "tab") characters = "\t";
    else if (name == "shift-tab") characters = "\t", modifiers = plat::ShiftKey;
    else if (name == "escape") characters = "\x1b";
    else return why = "no such key: " + name, -1;
    if (!host.input || !host.input->key(characters, modifiers)) return why = "the window did not take it", -1;
    host.pump();
    reportFields();
    return 1;
  }
  if (op == "stickers") {
    std::string more;
    if (in >> more) return why = "stickers takes nothing", -1;
    host.pump();
    for (const auto &pv : host.view->getCurrentPageViews()) {
      for (const auto &v : pv->annotationViews()) {
        std::shared_ptr<LMAnnotation> a = v->annotation();
        // Views without a sticker annotation or without a decorator are passed over, since the
        // line needs the decorator's drag state.
        if (!a || !a->sticker() || !v->stickerDecorator()) continue;
        const plat::Rect f = v->frame();
        char text[160];
        std::snprintf(text, sizeof text, "sticker %d frame %.2f %.2f %.2f %.2f draggable %d", a->refNo(), f.origin.x,
                      f.origin.y, f.size.width, f.size.height, v->stickerDecorator()->dragAble() ? 1 : 0);
        host.say(text);
        reportKeyframes(a->refNo(), *v->layer());
      }
    }
    return 1;
  }
  if (op == "check-answers" || op == "clear-answers") {
    std::string more;
    if (in >> more) return why = op + " takes nothing", -1;
    const bool check = op == "check-answers";
    for (const auto &pv : host.view->getCurrentPageViews()) {
      for (const auto &v : pv->annotationViews()) {
        // The call goes to each annotation view on the current pages, without first testing
        // whether it belongs to a quiz.
        if (check) v->openStateQuiz();
        else v->initialStateQuiz();
      }
    }
    host.pump();
    host.say(op);
    reportFields();
    reportQuizzes();
    return 1;
  }
  if (op == "save") {
    std::string out, more;
    // The path is read as one word, so a name with a blank in it counts as two and is refused.
    if (!(in >> out) || (in >> more)) return why = "save takes one file", -1;
    // Drawn markup is written at once and leaves the document unmodified:
    // the copy is written either way.
    const bool saved = host.doc->save(out).value_or(false);
    // A save that fails, or gives no answer, is reported in the output and still returns 1: the
    // line itself was understood.
    host.say(saved ? "saved" : "not saved");
    return 1;
  }
  return 0;
}

} // namespace zzplayer
