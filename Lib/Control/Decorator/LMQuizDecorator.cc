// The quiz decorator's taps and the grading and marking of one item and of
// its chain (groups: LMQuizDecoratorGroup.cc; line matching:
// LMQuizDecoratorLine.cc).
#include "Lib/Control/Decorator/LMQuizDecorator.h"

#include <algorithm>
#include <set>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Quiz/LMQuizDrawingInfo.h"
#include "Lib/Model/Quiz/LMQuizGroup.h"
#include "Lib/Model/Quiz/LMQuizItem.h"
#include "Lib/View/LMAnnotationView.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Text.h"
#include "platform/layer/Layer.h"

namespace {

// A chain is made in field order and cannot loop; the bound only guards
// against items linked by hand.
constexpr int quizChainLimit = 100000;

// One colour serves both the question's mark and the key shown on a wrongly answered item; it is
// made on first use and shared from then on.
const plat::Color &quizMarkColor() {
  static const plat::Color c = plat::Color::rgb(1, 0, 0, 0.5);
  return c;
}

// Splits a key at each '^' and keeps empty parts: "A^^B" gives "A", "" and "B". An empty key still
// gives one empty part, so the result is never empty and callers may take its front().
std::vector<std::string> quizParts(const std::string &key) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = key.find('^', from);
    parts.push_back(key.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return parts;
}

// An answer's value as grading reads it: an unchecked button's "Off" is
// no answer.
std::string quizAnswerValue(const std::shared_ptr<LMForm> &f) {
  if (!f) return {};
  std::string v = f->value();
  // The type test keeps a text field whose typed text is "Off" as an answered one.
  if (v == "Off" && f->type() == "Btn") return {};
  return v;
}

// Returns an empty string for text of white space alone; once a first other character is found,
// the search for the last one cannot fail.
std::string quizTrimmed(const std::string &s) {
  const char *space = " \t\r\n\v\f";
  const std::size_t a = s.find_first_not_of(space);
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(space) - a + 1);
}

// The text goes in through the field's first widget. A null field, or one with no first widget, is
// left as it is without a report.
void quizWrite(const std::shared_ptr<LMForm> &field, const std::string &text) {
  std::vector<std::shared_ptr<LMAnnotation>> widgets = field ? field->annotations() : decltype(widgets){};
  if (!widgets.empty() && widgets.front()) widgets.front()->syncContents(text);
}

} // namespace

LMQuizDecorator::LMQuizDecorator(const std::shared_ptr<LMAnnotation> &annotation, const std::shared_ptr<LMLink> &link,
                                 const std::shared_ptr<LMPlayer> &player, const std::shared_ptr<LMDocument> &doc)
    : LMFormDecorator(annotation, link, player, doc, LMDecoratorKind::Quiz) {}

LMQuizDecorator::~LMQuizDecorator() { clearLine(); }

// Only an answer field of a line item becomes draggable and draws its line; the item's question
// field and items of other types keep the plain form set-up.
void LMQuizDecorator::didInit() {
  LMFormDecorator::didInit();
  std::shared_ptr<LMForm> f = form();
  std::shared_ptr<LMQuizItem> item = f ? f->quizItem() : nullptr;
  if (!item || item->type() != LMQuizItem::typeLine) return;
  const auto &answers = item->answers();
  if (std::find(answers.begin(), answers.end(), f) == answers.end()) return;
  isDragAble_ = true;
  isLineDrawAble_ = true;
  // The line is drawn once the views are laid out; closing waits for it.
  std::shared_ptr<LMDocument> d = doc();
  if (!d) return;
  d->startLoading();
  // Weak pointers let the decorator or the document go during the wait. The two are locked
  // separately, so the document gets the endLoading() that pairs with startLoading() even when the
  // decorator is gone.
  std::weak_ptr<LMDecorator> weak = weak_from_this();
  std::weak_ptr<LMDocument> weakDoc = d;
  plat::Dispatch::main()->asyncAfter(0.3, [weak, weakDoc] {
    if (auto me = std::static_pointer_cast<LMQuizDecorator>(weak.lock())) me->setNeedsDisplayForLine();
    if (auto doc = weakDoc.lock()) doc->endLoading();
  });
}

//----- taps

void LMQuizDecorator::grade(const std::shared_ptr<LMQuizItem> &item) {
  // The flag is up just for this pass: markGradeWithItem reads it to tell a tap on one item from
  // other grading, so it must be lowered again before anything else grades.
  oneSelectMarkgrade_ = true;
  markGradeGuestionGroupWithItem(item);
  oneSelectMarkgrade_ = false;
  setPlayState(LMPlayStateFinished);
}

// A tap is refused while the state is Playing or Stopped, which also stops a tap from re-entering
// itself. Each later path must leave Playing again, either by setting Finished or by handing the
// tap to the form with the state at Initial; a path that forgot this would block the next taps.
void LMQuizDecorator::playWithTouchPoint(plat::Point p) {
  if (playState() == LMPlayStateStopped || playState() == LMPlayStatePlaying) return;
  setPlayState(LMPlayStatePlaying);
  std::shared_ptr<LMForm> f = form();
  if (std::shared_ptr<LMLink> l = link()) {
    const std::string group = f ? f->quizGroupName() : std::string();
    if (l->type() == 15) {
      // rfind from position 0 matches a prefix only. A type 15 link with another destination
      // grades nothing but still ends as Finished.
      if (l->destURI().rfind("zazizezez:", 0) == 0) instantMarkGrade(group, l->targetFields());
    } else if (l->type() == 16) {
      clearWidgets(instantUnmarkGradeGroupName(group, l->targetFields()));
    }
    setPlayState(LMPlayStateFinished);
    return;
  }
  std::shared_ptr<LMQuizItem> item = f ? f->quizItem() : nullptr;
  if (!item) {
    setPlayState(LMPlayStateFinished);
    return;
  }
  auto asForm = [&] {
    // The form's handling starts from Initial, not from the Playing set above.
    setPlayState(LMPlayStateInitial);
    LMFormDecorator::playWithTouchPoint(p);
  };
  if (item->question() == f) {
    std::shared_ptr<LMDocument> d = doc();
    std::shared_ptr<LMPageConfig> config = d ? d->getPageConfig() : nullptr;
    // A tap on the question needs both the item's option and the page's checkOnClick. It grades
    // when there is an answer to judge; with none, it fills the key into the chain instead.
    if (item->isOptionShowCorrectAnswer() && config && config->checkOnClick()) {
      if (!item->hasEmptyAllAnswer()) {
        grade(item);
        return;
      }
      // Called for its writing alone: the verdict is dropped, and no marks are set here.
      if (item->isQuestion()) isCorrectSetAnswer(item, true);
    }
    setPlayState(LMPlayStateFinished);
    return;
  }
  const auto &answers = item->answers();
  if (std::find(answers.begin(), answers.end(), f) == answers.end()) {
    // The field belongs to the item but is neither its question nor one of its answers, so a tap
    // on it acts as a request to grade.
    grade(item);
    return;
  }
  const unsigned type = item->type();
  if (type == LMQuizItem::typeLine) {
    setPlayState(LMPlayStateFinished);
    return;
  }
  if (type == LMQuizItem::typeSpotDifference) {
    // A copy, because the question is added to the list and the item's own answers must not
    // change.
    std::vector<std::shared_ptr<LMForm>> fields = answers;
    if (std::shared_ptr<LMForm> q = item->question()) fields.push_back(q);
    std::shared_ptr<LMAnnotation> own = annotation();
    for (const auto &field : fields) {
      for (const auto &w : field ? field->annotations() : std::vector<std::shared_ptr<LMAnnotation>>{}) {
        // One tap switches on every widget still at state 0, in the answers and the question
        // alike. Widgets already on are passed over, so a second tap changes nothing here.
        if (!w || w->state() != 0) continue;
        bool changed = false;
        {
          UpdateScope scope(w);
          changed = w->updateFormState(1);
        }
        if (changed) {
          if (own) {
            // The tapped annotation reads the form value again after each change, so that it does
            // not lag behind the widget just switched.
            UpdateScope scope(own);
            own->importFormValue();
          }
          if (auto v = LMAnnotationView::viewOf(w)) v->display();
        }
      }
    }
  } else if (!item->isOptionAutoCheckAnswer()) {
    // Without automatic checking the tap is plain form input. Spot-the-difference items took the
    // branch above and never ask for this option.
    asForm();
    return;
  }
  // Text has to be typed first, so a tap never grades it. For the rest the present value decides:
  // a button at "Off" counts as empty and goes to the form to be chosen, while one that already
  // has a value is graded.
  if (type == LMQuizItem::typeMultiText || type == LMQuizItem::typeText) {
    asForm();
  } else if (!quizAnswerValue(f).empty()) {
    grade(item);
  } else {
    asForm();
  }
}

// Goes from each widget to its field and then to all of that field's widgets, so naming one widget
// refreshes its siblings too. Lines are removed from the views even when the field itself is not
// clearable.
void LMQuizDecorator::clearWidgets(const Widgets &widgets) {
  for (const std::shared_ptr<LMAnnotation> &w : widgets) {
    std::shared_ptr<LMForm> field = w ? w->form() : nullptr;
    if (!field) continue;
    if (field->clearAble()) field->clear();
    for (const auto &v : field->annotations()) {
      if (auto view = LMAnnotationView::viewOf(v)) {
        view->clearLine();
        view->checkNeedDispaly();
      }
    }
  }
}

// The touch flag is lowered before the form's operation runs, so that code reached from there
// already finds it false.
void LMQuizDecorator::operation() {
  touchesBegan_ = false;
  LMFormDecorator::operation();
}

void LMQuizDecorator::operationWithTouchPoint(plat::Point p) {
  touchesBegan_ = false;
  LMFormDecorator::operationWithTouchPoint(p);
}

void LMQuizDecorator::initialState() {
  std::shared_ptr<LMForm> f = form();
  std::shared_ptr<LMLink> l = link();
  // With a link, only types 15 and 16 reset anything. Without one, the field must be clearable or
  // a mark layer must exist. A field is needed in both cases, since it supplies the group name.
  const bool acts = l ? (l->type() == 15 || l->type() == 16) : (f && (f->clearAble() || markPathLayer_));
  if (!acts || !f) return;
  clearWidgets(instantUnmarkGradeGroupName(f->quizGroupName(), {f}));
}

// Grades the group as a type 15 link does, but with the decorator's own field in place of the
// link's target fields.
void LMQuizDecorator::openState() {
  if (std::shared_ptr<LMForm> f = form()) instantMarkGrade(f->quizGroupName(), {f});
}

// A line answer draws nothing into the given context; it asks for its line to be refreshed
// instead.
void LMQuizDecorator::drawTextInContext(plat::GraphicsContext *ctx, const plat::Rect &bounds) {
  if (isLineDrawAble_) {
    setNeedsDisplayForLine();
  } else {
    LMFormDecorator::drawTextInContext(ctx, bounds);
  }
}

//----- grading

void LMQuizDecorator::markGradeGuestionGroupWithItem(const std::shared_ptr<LMQuizItem> &first) {
  std::shared_ptr<LMForm> f = form();
  std::shared_ptr<LMQuizItem> item = first;
  for (int steps = 0; item && steps < quizChainLimit; ++steps) {
    const auto &answers = item->answers();
    // The own field is passed on only for the item it answers. markGradeWithItem uses it to hold
    // back the marks of a tapped item that is still empty; the other items of the chain get null
    // and are marked regardless.
    const bool mine = f && std::find(answers.begin(), answers.end(), f) != answers.end();
    for (const auto &w : markGradeWithItem(item, mine ? f : nullptr)) {
      if (auto v = LMAnnotationView::viewOf(w)) v->display();
    }
    item = item->nextItem();
  }
}

// The key is the export value of the question's first widget. A missing item, question or widget
// gives an empty key, not an error.
std::string LMQuizDecorator::getQuizCorrectAnswerInfo(const std::shared_ptr<LMQuizItem> &item) {
  std::shared_ptr<LMForm> q = item ? item->question() : nullptr;
  std::vector<std::shared_ptr<LMAnnotation>> widgets = q ? q->annotations() : decltype(widgets){};
  return !widgets.empty() && widgets.front() ? widgets.front()->exportValue() : std::string();
}

// Grades one item by its type and, with setAnswer, writes the key into the fields before reading
// them back. Multi-text fields are then overwritten whatever they hold; the other types are filled
// only when the item may show its answer and nothing has been entered.
bool LMQuizDecorator::isItemCorrect(const std::shared_ptr<LMQuizItem> &item, bool setAnswer) {
  if (!item) return false;
  const std::string key = getQuizCorrectAnswerInfo(item);
  const std::vector<std::string> parts = quizParts(key);
  const bool ignoreCase = item->isOptionAnswerIgnoreCase();
  auto folded = [ignoreCase](const std::string &s) { return ignoreCase ? plat::text::toLower(s) : s; };
  const std::vector<std::shared_ptr<LMForm>> &answers = item->answers();
  // The part for the i-th answer; a key of fewer parts gives the rest none.
  auto part = [&parts](std::size_t i) { return i < parts.size() ? parts[i] : std::string(); };

  switch (item->type()) {
  case LMQuizItem::typeCheck: {
    bool allEmpty = true;
    // Settled before the loop that writes: the first box filled in would otherwise make the item
    // look answered and leave the remaining boxes unfilled.
    for (const auto &a : answers) allEmpty = allEmpty && quizAnswerValue(a).empty();
    // Holds non-empty values only, so an empty key is never met: with nothing chosen the counts
    // are 1 and 0, and with one box chosen the values differ.
    std::vector<std::string> chosen;
    for (const auto &a : answers) {
      if (!a) continue;
      if (setAnswer && item->isOptionShowCorrectAnswer() && allEmpty) {
        // A box is recognised by its default value. With the key "A^C", the boxes whose defaults
        // are "A" and "C" are written and "B" stays unchosen.
        const std::optional<std::string> dv = a->defaultValue();
        auto at = std::find(parts.begin(), parts.end(), dv.value_or(""));
        if (dv && at != parts.end() && !at->empty()) quizWrite(a, *at);
      }
      if (std::string v = quizAnswerValue(a); !v.empty()) chosen.push_back(v);
    }
    // Each part takes away every chosen value equal to it and must take one,
    // and nothing may be left: the same distinct values, each chosen once
    // (a key naming a part twice is never met). Sorted, so that a long key
    // costs n log n.
    if (parts.size() != chosen.size()) return false;
    std::vector<std::string> sorted = parts;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
    std::sort(chosen.begin(), chosen.end());
    return sorted == chosen;
  }
  case LMQuizItem::typeMultiText:
    if (item->isOptionAnswerIgnoreOrder()) {
      // Whole parts: an answer takes away the parts it equals, never a piece
      // of one ("re" leaves "red").
      std::multiset<std::string> left;
      for (const std::string &p : parts) {
        // Blank parts are left out, because an empty answer removes nothing and such a part would
        // keep the item wrong. The part is stored untrimmed, so spaces around a word count.
        if (!quizTrimmed(p).empty()) left.insert(folded(p));
      }
      for (std::size_t i = 0; i < answers.size(); ++i) {
        if (!answers[i]) continue;
        if (setAnswer) quizWrite(answers[i], part(i));
        const std::string v = quizAnswerValue(answers[i]);
        // With case ignored, the key "Red^blue" starts as {"blue", "red"}; the answers "BLUE" and
        // "red" each remove one and the item is correct.
        if (!v.empty()) left.erase(folded(v));
      }
      return left.empty();
    } else {
      bool correct = true;
      for (std::size_t i = 0; i < answers.size(); ++i) {
        if (!answers[i]) continue;
        if (setAnswer) quizWrite(answers[i], part(i));
        // Fields beyond the key's parts must stay empty: with "a^b" and three fields, the third is
        // compared with "".
        if (folded(part(i)) != folded(quizAnswerValue(answers[i]))) {
          correct = false;
          break;
        }
      }
      return correct;
    }
  default: break;
  }

  // The remaining types are judged by their first answer field alone.
  std::shared_ptr<LMForm> a = answers.empty() ? nullptr : answers.front();
  if (!a) return false;
  if (setAnswer && item->isOptionShowCorrectAnswer() && quizAnswerValue(a).empty()) {
    // Of several accepted answers the first is shown: "cat^kitty" fills in "cat".
    a->updateValue(parts.front());
    for (const auto &w : a->annotations()) {
      if (auto v = LMAnnotationView::viewOf(w)) v->display();
    }
  }
  // A field with no value at all is wrong even when the key has an empty part; a value that is
  // merely empty may match such a part.
  const std::optional<std::string> value = a->optionalValue();
  if (!value) return false;
  const std::string v = folded(quizAnswerValue(a));
  // The parts are alternatives here, so "cat^kitty" accepts either word. The last line also
  // accepts the whole key, for values that contain '^' themselves; a key of one part has already
  // been compared whole.
  for (const std::string &p : parts) {
    if (folded(p) == v) return true;
  }
  if (parts.size() < 2) return false;
  return v == folded(key);
}

bool LMQuizDecorator::isCorrectSetAnswer(const std::shared_ptr<LMQuizItem> &first, bool setAnswer) {
  // Every item of the chain is graded (and filled in), also after a wrong one.
  bool correct = true;
  std::shared_ptr<LMQuizItem> item = first;
  for (int steps = 0; item && steps < quizChainLimit; ++steps) {
    // The call stands before && on purpose: the other way round, one wrong item would keep the
    // later ones from being graded and filled in.
    correct = isItemCorrect(item, setAnswer) && correct;
    item = item->nextItem();
  }
  // No item at all counts as not correct.
  return first && correct;
}

// Finds the right option among the widgets of the first answer field. The key is compared whole,
// not split at '^', and case counts even when the item ignores it.
LMQuizDecorator::Widgets LMQuizDecorator::getCorrectForSingleRadioQuiz(const std::shared_ptr<LMQuizItem> &item) {
  Widgets out;
  if (!item || item->type() != LMQuizItem::typeButton) return out;
  const std::string key = getQuizCorrectAnswerInfo(item);
  if (key.empty() || item->answers().empty()) return out;
  std::shared_ptr<LMForm> a = item->answers().front();
  if (!a || a->fieldType() != LMForm::fieldTypeRadioButton) return out;
  for (const auto &w : a->annotations()) {
    if (w && w->exportValue() == key) out.push_back(w);
  }
  return out;
}

LMQuizDecorator::Widgets LMQuizDecorator::getCorrectForMultiCheckQuiz(const std::shared_ptr<LMQuizItem> &item) {
  Widgets out;
  if (!item || item->type() != LMQuizItem::typeCheck) return out;
  const std::string key = getQuizCorrectAnswerInfo(item);
  if (key.empty()) return out;
  // A whole part of the key, never a piece of one: "A" is no option of
  // "AB^C".
  const std::vector<std::string> parts = quizParts(key);
  for (const auto &a : item->answers()) {
    if (!a || a->fieldType() != LMForm::fieldTypeCheckBox) continue;
    for (const auto &w : a->annotations()) {
      if (w && std::find(parts.begin(), parts.end(), w->exportValue()) != parts.end()) out.push_back(w);
    }
  }
  return out;
}

// Takes the marks off the question and the answers and sets the result back to not graded. Widgets
// without a view are returned too, and nothing is redrawn here.
LMQuizDecorator::Widgets LMQuizDecorator::unmarkGradeWithItem(const std::shared_ptr<LMQuizItem> &item) {
  Widgets out;
  if (!item) return out;
  std::vector<std::shared_ptr<LMForm>> fields = item->answers();
  fields.insert(fields.begin(), item->question());
  for (const auto &field : fields) {
    if (!field) continue;
    for (const auto &w : field->annotations()) {
      if (!w) continue;
      if (auto v = LMAnnotationView::viewOf(w)) {
        v->layer()->setContents(nullptr);
        v->setAdditionalDrawingInfo(nullptr);
      }
      out.push_back(w);
    }
  }
  item->setResult(LMQuizItem::resultNotGraded);
  return out;
}

// Wipes the old marks, grades the item, then hangs new drawing info on the question's and the
// answers' views. It redraws nothing: the caller must display the widgets returned.
LMQuizDecorator::Widgets LMQuizDecorator::markGradeWithItem(const std::shared_ptr<LMQuizItem> &item,
                                                            const std::shared_ptr<LMForm> &answer) {
  Widgets out;
  if (!item) return out;
  unmarkGradeWithItem(item);
  // Both verdicts are needed and may differ: the stored result and the question's mark follow
  // isCorrect(), while alone judges this item by itself and decides how its answers are coloured.
  const bool chain = isCorrect(item);
  const bool alone = isItemCorrect(item, false);
  const bool allEmpty = item->hasEmptyAllAnswer();
  item->setResult(chain ? LMQuizItem::resultCorrect : LMQuizItem::resultWrong);
  // A tapped item that checks itself and has no answer yet keeps its new result but shows no
  // marks; the old ones are gone already.
  if (answer && oneSelectMarkgrade_ && item->isOptionAutoCheckAnswer() && allEmpty) return out;

  auto put = [&out](const std::shared_ptr<LMAnnotation> &w, const std::shared_ptr<LMQuizDrawingInfo> &info) {
    if (!w) return;
    if (auto v = LMAnnotationView::viewOf(w)) v->setAdditionalDrawingInfo(info);
    out.push_back(w);
  };

  std::shared_ptr<LMQuizDrawingInfo> questionInfo;
  std::shared_ptr<LMForm> question = item->question();
  if (question && !question->annotations().empty()) {
    // One info object is shared by all the question's widgets, unlike the answers, where each
    // widget gets its own.
    questionInfo = std::make_shared<LMQuizDrawingInfo>();
    questionInfo->setCorrect(chain);
    questionInfo->setIncorrct(!chain);
    questionInfo->setColor(quizMarkColor());
    if (oneSelectMarkgrade_) {
      std::shared_ptr<LMDocument> d = doc();
      std::shared_ptr<LMPageConfig> config = d ? d->getPageConfig() : nullptr;
      questionInfo->setShowCorrectAnswer(config && config->checkOnClick() && item->isOptionShowCorrectAnswer());
      questionInfo->setAutoCheckAnswer(item->isOptionAutoCheckAnswer());
    }
    questionInfo->setIndex(-1);
    // Within a chain only the item that has no predecessor keeps its question mark.
    questionInfo->setHiddenQuestionMark(item->prevItem() != nullptr);
    for (const auto &w : question->annotations()) put(w, questionInfo);
  }

  if (!(showAnswerForOnlyIncorrect_ && chain)) {
    // An item that is right by itself is not coloured as wrong, even when its result is wrong:
    // chain false and alone true give false here.
    const bool wrongHere = item->result() == LMQuizItem::resultWrong && !alone;
    const std::string key = getQuizCorrectAnswerInfo(item);
    const std::vector<std::string> parts = quizParts(key);
    const unsigned type = item->type();
    if (type == LMQuizItem::typeLine) {
      std::shared_ptr<LMForm> a = item->answers().empty() ? nullptr : item->answers().front();
      const std::vector<LMForm::Option> options = a ? a->options() : std::vector<LMForm::Option>{};
      auto at =
          std::find_if(options.begin(), options.end(), [&key](const LMForm::Option &o) { return o.value == key; });
      // The key must name one of the first answer's options; its position becomes the index, so
      // "b" among "a", "b", "c" gives 1. Otherwise no answer marks are made.
      if (a && at != options.end()) {
        const int index = static_cast<int>(at - options.begin());
        for (const auto &w : a->annotations()) {
          if (!w) continue;
          auto info = std::make_shared<LMQuizDrawingInfo>();
          info->setIndex(index);
          info->setLineDests(w->lineDests().value_or(std::vector<plat::Rect>{}));
          if (wrongHere) info->setColor(quizMarkColor());
          else info->setHiddenAnswer(true);
          put(w, info);
        }
      }
    } else if (type == LMQuizItem::typeCheck || type == LMQuizItem::typeButton) {
      const Widgets correct =
          type == LMQuizItem::typeCheck ? getCorrectForMultiCheckQuiz(item) : getCorrectForSingleRadioQuiz(item);
      for (const auto &w : correct) {
        auto info = std::make_shared<LMQuizDrawingInfo>();
        // Right options are flagged whether or not the item was answered correctly; only the
        // colour depends on that.
        info->setCorrectOption(true);
        if (wrongHere) info->setColor(quizMarkColor());
        put(w, info);
      }
    } else {
      const auto &answers = item->answers();
      for (std::size_t i = 0; i < answers.size(); ++i) {
        if (!answers[i]) continue;
        for (const auto &w : answers[i]->annotations()) {
          auto info = std::make_shared<LMQuizDrawingInfo>();
          // Fields pair with parts by position, also for items that ignore the order; a field past
          // the last part gets an empty text.
          info->setText(i < parts.size() ? parts[i] : std::string());
          if (wrongHere) info->setColor(quizMarkColor());
          else info->setHiddenAnswer(true);
          put(w, info);
        }
      }
    }
  }
  // Set on the object already handed to the question's views, using the emptiness measured before
  // marking.
  if (questionInfo) questionInfo->setHasSelectAnswer(!allEmpty);
  return out;
}
