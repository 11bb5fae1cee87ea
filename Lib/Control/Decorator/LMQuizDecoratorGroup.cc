// The quiz decorator's groups: the group to grade from a name and fields,
// grading every item of it, the score and its text on the score field,
// and undoing all of it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "Lib/Control/Decorator/LMQuizDecorator.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Quiz/LMQuizDrawingInfo.h"
#include "Lib/Model/Quiz/LMQuizGroup.h"
#include "Lib/Model/Quiz/LMQuizItem.h"
#include "Lib/View/LMAnnotationView.h"
#include "platform/base/Log.h"

namespace {

// "%d" of a number truncated towards zero; what does not fit an int (or is
// no number) is clamped, never converted out of range.
std::string scoreInteger(double v) {
  long long n = 0;
  // Comparisons with NaN are false, so without this test it would fall through to the cast at the
  // end. A rate of 0/0 arrives here as NaN and reads "0"; 99.9 reads "99" and -0.5 reads "0".
  if (std::isnan(v)) n = 0;
  else if (v >= static_cast<double>(std::numeric_limits<int>::max())) n = std::numeric_limits<int>::max();
  else if (v <= static_cast<double>(std::numeric_limits<int>::min())) n = std::numeric_limits<int>::min();
  else n = static_cast<long long>(std::trunc(v));
  return std::to_string(n);
}

std::string scoreReal(double v) {
  // The largest double needs 309 digits before the point, and with a sign, the point and six
  // decimals that is 317 characters, so "%f" is not cut short here. 7.5 comes out as "7.500000".
  char b[400];
  std::snprintf(b, sizeof b, "%f", v);
  return b;
}

// The value a field's text stands for; 0 when it is none.
double scoreNumber(const std::string &text) {
  const char *s = text.c_str();
  char *end = nullptr;
  const double v = std::strtod(s, &end);
  // strtod takes the longest number at the start, so "12 points" gives 12. Text without a number
  // leaves end at s, and "1e999" overflows to infinity; both count as 0.
  return end == s || !std::isfinite(v) ? 0 : v;
}

int scoreCount(const std::string &text) {
  const double v = scoreNumber(text);
  // The limits are tested before the cast, because converting a double outside the range of int is
  // undefined. Within it the fraction is dropped: "2.9" counts as 2.
  if (v >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Adds with the sum kept within int.
int scoreAdd(int a, int b) {
  int out = 0;
  // Only two numbers of the same sign can overflow, so the sign of b alone tells which limit the
  // sum ran past.
  if (__builtin_add_overflow(a, b, &out))
    return b > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
  return out;
}

std::shared_ptr<LMAnnotation> scoreFirstWidget(const std::shared_ptr<LMForm> &field) {
  std::vector<std::shared_ptr<LMAnnotation>> widgets = field ? field->annotations() : decltype(widgets){};
  return widgets.empty() ? nullptr : widgets.front();
}

// The score text into the document: the field's first widget writes it
// (the field's value is shared by its widgets).
void scoreWrite(const std::shared_ptr<LMForm> &field, const std::string &text) {
  if (!field) return;
  if (std::shared_ptr<LMAnnotation> w = scoreFirstWidget(field)) {
    // Text the widget already shows is not written through it again; the field's value is still
    // set, so that it equals the text on either way.
    if (w->getContents() != text) {
      LMFormDecorator::UpdateScope scope(w);
      w->updateContents(text);
    } else {
      field->setValue(text);
    }
  } else {
    field->setValue(text);
  }
}

} // namespace

// With the format "<S>/<P> (<R>%)", a score of 7.5, a perfect score of 10 and a rate of 75, the
// result is "7/10 (75%)".
std::string LMQuizDecorator::scoreText(const std::string &format, double perfect, double score, double total,
                                       double deduction, double rate, int correct, int wrong, int count) {
  struct Token {
    const char *name;
    std::string value;
  };
  // The names include the closing ">", so "<S>" cannot match the start of "<SC>" and the order of
  // the table does not matter.
  const Token tokens[] = {{"<P>", scoreInteger(perfect)}, {"<S>", scoreInteger(score)},
                          {"<SC>", scoreInteger(total)},  {"<SW>", scoreInteger(deduction)},
                          {"<R>", scoreInteger(rate)},    {"<C>", std::to_string(correct)},
                          {"<W>", std::to_string(wrong)}, {"<T>", std::to_string(count)}};
  // One pass: what a token becomes is never read again, and the format is
  // only text (a "%" in it is a "%").
  std::string out;
  out.reserve(format.size());
  for (std::size_t i = 0; i < format.size();) {
    bool replaced = false;
    if (format[i] == '<') {
      for (const Token &t : tokens) {
        const std::size_t n = std::char_traits<char>::length(t.name);
        // compare() stops at the end of the format, so an unfinished "<S" there is unequal to
        // every name and is copied as plain text.
        if (format.compare(i, n, t.name) == 0) {
          out += t.value;
          i += n;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += format[i++];
  }
  return out;
}

std::shared_ptr<LMQuizGroup> LMQuizDecorator::instantLookupQuizGroup(const std::string &groupName,
                                                                     const Fields &fields) {
  // A new group is filled so that the decorator's own group keeps its item table, but the items in
  // it are shared: grading them through this group changes the same objects.
  auto made = std::make_shared<LMQuizGroup>(groupName);
  std::shared_ptr<LMForm> own = form();
  std::shared_ptr<LMQuizGroup> ownGroup = own ? own->quizGroup() : nullptr;
  // With an area, the items come from the area's groups and the fields passed in are not looked
  // at. When two of those groups use one item name, the later group's item replaces the earlier
  // one.
  if (ownGroup && ownGroup->area()) {
    for (const auto &[name, group] : ownGroup->getAreaGroups()) {
      if (!group) continue;
      for (const auto &[itemName, item] : group->items()) made->items()[itemName] = item;
    }
  } else {
    for (const auto &field : fields) {
      std::shared_ptr<LMQuizItem> item = field ? field->quizItem() : nullptr;
      if (item) made->items()[field->quizItemName()] = item;
    }
    if (ownGroup) {
      // Written after the fields' items, so under the same name the item of the decorator's own
      // group wins.
      for (const auto &[itemName, item] : ownGroup->items()) made->items()[itemName] = item;
    }
  }
  if (ownGroup) {
    made->setScore(ownGroup->score());
    made->setArea(ownGroup->area());
  }
  return made;
}

LMQuizDecorator::Widgets LMQuizDecorator::markGradeWithGroup(const std::shared_ptr<LMQuizGroup> &group) {
  if (!group || group->items().empty()) return {};
  Widgets out;
  // Grading comes first, since the scoring below reads each item's result(). The widgets it
  // returns are collected for the caller, which redraws them.
  for (const auto &[name, item] : group->items()) {
    for (const auto &w : markGradeWithItem(item)) out.push_back(w);
  }
  std::shared_ptr<LMForm> scoreField = group->score();
  // The settings for scoring (independent scores, perfect score, format) are read from the score
  // field's own group g, while the items come from the group passed in.
  std::shared_ptr<LMQuizGroup> g = scoreField ? scoreField->quizGroup() : nullptr;
  const int n = group->getQuestionItemCount();
  // n is a divisor further down, so a group that has items but no question leaves here before a
  // score is worked out or written.
  if (n == 0) {
    plat::log::printf(plat::LogLevel::Warning, "Group Question Item Count is zero");
    return {};
  }
  double rate = 0;
  if (g) {
    double total = 0, deduction = 0, perfect = 0;
    int correct = 0, wrong = 0;
    // Each question brings its own points. With questions worth 3 and 2, the first right and the
    // second wrong with a deduction of 1, total is 3, deduction 1 and perfect 5, so the score is 2
    // and the rate 40.
    if (g->isQuestionHasIndependentScore()) {
      for (const auto &[name, item] : group->items()) {
        if (!item || !item->isQuestion()) continue;
        std::shared_ptr<LMForm> q = item->question();
        if (item->result() != LMQuizItem::resultCorrect) {
          deduction += item->deductionScore();
          if (q) q->setValue("0");
          wrong = scoreAdd(wrong, 1);
        } else {
          if (useResultMode_) {
            // In result mode the question field already holds the points earned, so they are read
            // from it and the field is left as it is.
            total += q ? scoreNumber(q->value()) : 0;
          } else {
            total += item->itemScore();
            if (q) q->setValue(scoreReal(item->itemScore()));
          }
          correct = scoreAdd(correct, 1);
        }
        perfect += item->itemScore();
      }
    } else {
      // A perfect score of 0 means none was set; each question is then worth one point.
      perfect = g->perfectScore() != 0 ? g->perfectScore() : n;
      for (const auto &[name, item] : group->items()) {
        if (!item || !item->isQuestion()) continue;
        std::shared_ptr<LMForm> q = item->question();
        if (item->result() != LMQuizItem::resultCorrect) {
          if (q) q->setValue("0");
          deduction += item->deductionScore();
          wrong = scoreAdd(wrong, 1);
        } else if (useResultMode_) {
          // In result mode a right question counts as many times as its field's value says, so "2"
          // adds two to correct.
          correct = scoreAdd(correct, q ? scoreCount(q->value()) : 0);
        } else {
          correct = scoreAdd(correct, 1);
          if (q) q->setValue("1");
        }
      }
      // Each right answer earns an equal share of the perfect score: 3 right of 4 with a perfect
      // score of 10 gives 3 * 2.5 = 7.5. perfect is a double, so the share keeps its fraction.
      total = correct * (perfect / n);
    }
    const double score = total - deduction;
    rate = score / perfect * 100;
    // Without a format the text is built from the plain numbers, such as
    // "7.500000/10.000000(75.000000%)".
    const std::string text = !g->format().empty()
                                 ? scoreText(g->format(), perfect, score, total, deduction, rate, correct, wrong, n)
                                 : scoreReal(score) + "/" + scoreReal(perfect) + "(" + scoreReal(rate) + "%)";
    if (scoreField && !scoreField->annotations().empty()) {
      // One drawing record is shared by the views of all the score field's widgets, so a later
      // change to it would show on each of them.
      auto info = std::make_shared<LMQuizDrawingInfo>();
      info->setText(text);
      info->setColor(plat::Color::rgb(1, 0, 0, 1));
      info->setNoItalic(true);
      for (const auto &w : scoreField->annotations()) {
        if (!w) continue;
        if (auto v = LMAnnotationView::viewOf(w)) v->setAdditionalDrawingInfo(info);
        out.push_back(w);
      }
    }
    // What the score field shows is what a saved file keeps.
    scoreWrite(scoreField, text);
  } else {
    // Without scoring settings the result is just the percentage of right items, and no drawing
    // record is hung on the score field. scoreWrite returns at once when there is no score field
    // either.
    int count = 0;
    for (const auto &[name, item] : group->items()) {
      if (!item || item->type() == LMQuizItem::typeSpotDifference) continue;
      std::shared_ptr<LMForm> q = item->question();
      if (item->result() != LMQuizItem::resultCorrect) {
        if (q) q->setValue("0");
      } else if (useResultMode_) {
        count = scoreAdd(count, q ? scoreCount(q->value()) : 0);
      } else {
        count = scoreAdd(count, 1);
        if (q) q->setValue("1");
      }
    }
    // The rate of the whole: every item right is 100, not a multiple of a
    // rounded share.
    rate = 100.0 * count / n;
    scoreWrite(scoreField, scoreReal(rate));
  }
  if (std::shared_ptr<LMForm> area = group->area()) {
    if (std::shared_ptr<LMAnnotation> w = scoreFirstWidget(area)) {
      auto info = std::make_shared<LMQuizDrawingInfo>();
      // The limits leave room for rounding, so a sum that ends at 99.9999999 still gets the full
      // mark. A rate below zero, which deductions can cause, gets the no-score mark.
      info->setEvaluationMark(rate > 99.999  ? LMQuizDrawingInfo::evaluationFullScore
                              : rate < 0.001 ? LMQuizDrawingInfo::evaluationNoScore
                                             : LMQuizDrawingInfo::evaluationBetween);
      if (auto v = LMAnnotationView::viewOf(w)) v->setAdditionalDrawingInfo(info);
      out.push_back(w);
    }
  }
  return out;
}

LMQuizDecorator::Widgets LMQuizDecorator::unmarkGradeWithGroup(const std::shared_ptr<LMQuizGroup> &group) {
  Widgets out;
  if (!group) return out;
  for (const auto &[name, item] : group->items()) {
    for (const auto &w : unmarkGradeWithItem(item)) out.push_back(w);
  }
  if (std::shared_ptr<LMForm> scoreField = group->score()) {
    for (const auto &w : scoreField->annotations()) {
      if (!w) continue;
      {
        // The inner block ends the update scope once the text is emptied, before the view's
        // drawing record is dropped.
        UpdateScope scope(w);
        w->updateContents(std::string());
      }
      if (auto v = LMAnnotationView::viewOf(w)) v->setAdditionalDrawingInfo(nullptr);
      out.push_back(w);
    }
  }
  auto dropAreaRecord = [](const std::shared_ptr<LMForm> &area) {
    if (auto v = LMAnnotationView::viewOf(scoreFirstWidget(area))) v->setAdditionalDrawingInfo(nullptr);
  };
  dropAreaRecord(group->area());
  std::shared_ptr<LMForm> own = form();
  std::shared_ptr<LMQuizGroup> ownGroup = own ? own->quizGroup() : nullptr;
  // The group passed in may be one made by instantLookupQuizGroup, so the decorator's own group is
  // handled as well. When both name the same area, its record is simply set to null twice.
  if (ownGroup && ownGroup != group) dropAreaRecord(ownGroup->area());
  return out;
}

LMQuizDecorator::Widgets LMQuizDecorator::instantMarkGrade(const std::string &groupName, const Fields &fields) {
  // The hooks frame the grading: clearArea runs before any mark is set, and updateAreaAnimation
  // runs after the marked views were asked to redraw. Both do nothing in this class and are there
  // for subclasses to override.
  clearArea();
  const Widgets widgets = markGradeWithGroup(instantLookupQuizGroup(groupName, fields));
  for (const auto &w : widgets) {
    if (auto v = LMAnnotationView::viewOf(w)) v->checkNeedDispaly();
  }
  updateAreaAnimation();
  return widgets;
}

LMQuizDecorator::Widgets LMQuizDecorator::instantUnmarkGradeGroupName(const std::string &groupName,
                                                                      const Fields &fields) {
  clearArea();
  return unmarkGradeWithGroup(instantLookupQuizGroup(groupName, fields));
}
