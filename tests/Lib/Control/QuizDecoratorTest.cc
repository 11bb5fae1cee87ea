// The quiz behaviour on real documents: items graded against their keys
// and the marks they leave, chains, resets and filling in, groups scored
// into their score field, the score text's format, and line matching.
#include <cmath>

#include "FormTestUtil.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/NotificationCenter.h"
#include "platform/layer/ShapeLayer.h"

using namespace zzform;
using zztest::QuizDoc;

namespace {

// Null when the form has no field of the title, so callers assert the result before they use it.
std::shared_ptr<LMQuizItem> itemOf(const OpenForm &form, const std::string &title) {
  auto f = form.field(title);
  return f ? f->quizItem() : nullptr;
}

// Null stands both for a view that carries no mark and for a missing view, so a test that expects
// no mark relies on the view being there.
std::shared_ptr<LMQuizDrawingInfo> marksOf(const std::shared_ptr<LMAnnotationView> &v) {
  return v ? v->additionalDrawingInfo() : nullptr;
}

// Grades the item as a check action does: its whole group at once.
void checkAnswers(const OpenForm &form, const std::string &title) { form.quizOf(title)->openState(); }

} // namespace

TEST(QuizDecorator, ARadioItemWithKeyB) {
  for (const char *value : {"B", "A"}) {
    QuizDoc q;
    q.question("ZAZIZEZEZ_G.P1.Q", "B");
    // The flags are 32768 for a radio group plus 16384 for one in which a chosen button can't be
    // switched off by clicking it again.
    q.buttons("/FT /Btn /Ff 49152 /T (ZAZIZEZEZ_G.P1.A)", {"A", "B", "C"}, value);
    OpenForm form(q);
    checkAnswers(form, "ZAZIZEZEZ_G.P1.Q");
    auto item = itemOf(form, "ZAZIZEZEZ_G.P1.Q");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->type(), LMQuizItem::typeButton);
    const bool right = std::string(value) == "B";
    EXPECT_EQ(item->result(), right ? LMQuizItem::resultCorrect : LMQuizItem::resultWrong) << value;
    auto question = marksOf(form.viewOf("ZAZIZEZEZ_G.P1.Q"));
    ASSERT_TRUE(question) << value;
    EXPECT_EQ(question->isCorrect(), right) << value;
    EXPECT_EQ(question->isIncorrct(), !right) << value;
    // Only the B widget is the correct option, coloured when wrong.
    auto answers = form.viewsOf("ZAZIZEZEZ_G.P1.A");
    ASSERT_EQ(answers.size(), 3u);
    // The A widget stays without a mark even in the round where A is the chosen, wrong answer;
    // that the item is wrong shows on the question.
    EXPECT_FALSE(marksOf(answers[0])) << value;
    auto b = marksOf(answers[1]);
    ASSERT_TRUE(b) << value;
    EXPECT_TRUE(b->isCorrectOption());
    EXPECT_EQ(b->color().has_value(), !right) << value;
    if (!right) EXPECT_EQ(*b->color(), plat::Color::rgb(1, 0, 0, 0.5));
  }
}

TEST(QuizDecorator, AnswersAreGradedAgainstWholeKeyParts) {
  struct Case {
    const char *what;
    const char *key;
    const char *type; // ZAZIZEZEZ_TYPE or ""
    const char *extra;
    std::vector<const char *> answers; // text values, or check box states "A"/"-"
    bool correct;
  };
  // The key is split at ^. A plain text item is right when its answer equals one part or the whole
  // key, so kit fails against kitten. A several-answers item needs each part met by a whole
  // answer, in the key's order unless told to ignore it: with ab^c the answers b, a and c hold the
  // right letters, yet none of them equals ab. A check item needs exactly the key's boxes, so one
  // too many is as wrong as one too few.
  const Case cases[] = {
      {"text: first part", "cat^kitten", "", "", {"cat"}, true},
      {"text: second part", "cat^kitten", "", "", {"kitten"}, true},
      {"text: case ignored by default", "cat^kitten", "", "", {"CAT"}, true},
      {"text: the whole key", "cat^kitten", "", "", {"cat^kitten"}, true},
      {"text: a piece of a part", "cat^kitten", "", "", {"kit"}, false},
      {"text: case kept", "cat^kitten", "", "/ZAZIZEZEZ_ANSWER_IGNORE_CASE false", {"CAT"}, false},
      {"text: empty", "cat", "", "", {""}, false},
      {"several: in order", "red^blue", "/MultiText", "", {"red", "blue"}, true},
      {"several: out of order", "red^blue", "/MultiText", "", {"blue", "red"}, false},
      {"several: any order", "red^blue", "/MultiText", "/ZAZIZEZEZ_ANSWER_IGNORE_ORDER true", {"blue", "red"}, true},
      {"several: any order, one missing",
       "red^blue",
       "/MultiText",
       "/ZAZIZEZEZ_ANSWER_IGNORE_ORDER true",
       {"blue", ""},
       false},
      {"several: a piece is no part",
       "red^blue",
       "/MultiText",
       "/ZAZIZEZEZ_ANSWER_IGNORE_ORDER true",
       {"re", "blue"},
       false},
      {"several: pieces never add up to a part",
       "ab^c",
       "/MultiText",
       "/ZAZIZEZEZ_ANSWER_IGNORE_ORDER true",
       {"b", "a", "c"},
       false},
      {"check: A and D", "A^D", "/Check", "", {"A", "-", "-", "D"}, true},
      {"check: A, B and D", "A^D", "/Check", "", {"A", "B", "-", "D"}, false},
      {"check: A alone", "A^D", "/Check", "", {"A", "-", "-", "-"}, false},
  };
  for (const Case &c : cases) {
    QuizDoc q;
    const std::string type = *c.type ? std::string("/ZAZIZEZEZ_TYPE ") + c.type + " " : "";
    q.question("ZAZIZEZEZ_G.P1.Q", c.key, type + c.extra);
    const char *options[] = {"A", "B", "C", "D"};
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      // Answer fields are numbered from 1, while options is indexed from 0: answer A.4 is the box
      // for D.
      const std::string name = "ZAZIZEZEZ_G.P1.A." + std::to_string(i + 1);
      if (std::string(c.type) == "/Check") {
        q.checkBox(name, options[i], std::string(c.answers[i]) != "-");
      } else {
        q.text(name, c.answers[i]);
      }
    }
    OpenForm form(q);
    auto item = itemOf(form, "ZAZIZEZEZ_G.P1.Q");
    ASSERT_TRUE(item) << c.what;
    // Asks for the verdict directly, without openState(), so the test does not depend on marks or
    // scores.
    EXPECT_EQ(form.quizOf("ZAZIZEZEZ_G.P1.Q")->isCorrect(item), c.correct) << c.what;
  }
}

TEST(QuizDecorator, AMultipleCheckKeyMarksWholePartsOnly) {
  // "A" is an option of its own, not a piece of "AB".
  QuizDoc q;
  q.question("ZAZIZEZEZ_G.P1.Q", "AB^C", "/ZAZIZEZEZ_TYPE /Check");
  q.checkBox("ZAZIZEZEZ_G.P1.A.1", "A", true);
  q.checkBox("ZAZIZEZEZ_G.P1.A.2", "AB", false);
  q.checkBox("ZAZIZEZEZ_G.P1.A.3", "C", true);
  OpenForm form(q);
  auto d = form.quizOf("ZAZIZEZEZ_G.P1.Q");
  auto item = itemOf(form, "ZAZIZEZEZ_G.P1.Q");
  // The boxes come back by their export value, checked or not: AB is returned although it is off.
  // Matching by substring would add A as a third.
  const auto correct = d->getCorrectForMultiCheckQuiz(item);
  ASSERT_EQ(correct.size(), 2u);
  EXPECT_EQ(correct[0]->exportValue(), "AB");
  EXPECT_EQ(correct[1]->exportValue(), "C");
  EXPECT_FALSE(d->isCorrect(item));
  checkAnswers(form, "ZAZIZEZEZ_G.P1.Q");
  EXPECT_FALSE(marksOf(form.viewOf("ZAZIZEZEZ_G.P1.A.1")));
  ASSERT_TRUE(marksOf(form.viewOf("ZAZIZEZEZ_G.P1.A.2")));
  EXPECT_TRUE(marksOf(form.viewOf("ZAZIZEZEZ_G.P1.A.2"))->isCorrectOption());
}

TEST(QuizDecorator, AnswerMarksOnlyForWrongItemsWhenAsked) {
  for (bool right : {true, false}) {
    for (bool onlyIncorrect : {false, true}) {
      QuizDoc q;
      q.question("ZAZIZEZEZ_G.P1.Q", "cat");
      q.text("ZAZIZEZEZ_G.P1.A", right ? "cat" : "dog");
      OpenForm form(q);
      auto d = form.quizOf("ZAZIZEZEZ_G.P1.Q");
      d->setQUIZ_SHOW_ANSWER_FOR_ONLY_INCORRECT(onlyIncorrect);
      d->markGradeWithItem(itemOf(form, "ZAZIZEZEZ_G.P1.Q"));
      auto answer = marksOf(form.viewOf("ZAZIZEZEZ_G.P1.A"));
      ASSERT_TRUE(marksOf(form.viewOf("ZAZIZEZEZ_G.P1.Q")));
      // The flag suppresses the answer's mark for a right item; the question keeps its own, as
      // asserted above for all four combinations.
      if (right && onlyIncorrect) {
        EXPECT_FALSE(answer);
        continue;
      }
      ASSERT_TRUE(answer) << right << onlyIncorrect;
      EXPECT_EQ(answer->text(), std::optional<std::string>("cat"));
      // The expected text is shown only over a wrong answer.
      EXPECT_EQ(answer->hiddenAnswer(), right);
      EXPECT_EQ(answer->color().has_value(), !right);
    }
  }
}

TEST(QuizDecorator, AChainIsRightOnlyWhenEveryItemIs) {
  for (const char *second : {"two", "zwei"}) {
    QuizDoc q;
    q.question("ZAZIZEZEZ_G.P1.Q", "one", "/ZAZIZEZEZ_GROUP /c");
    q.text("ZAZIZEZEZ_G.P1.A", "one");
    q.question("ZAZIZEZEZ_G.P2.Q", "two", "/ZAZIZEZEZ_GROUP /c");
    q.text("ZAZIZEZEZ_G.P2.A", second);
    OpenForm form(q);
    auto first = itemOf(form, "ZAZIZEZEZ_G.P1.Q");
    ASSERT_TRUE(first && first->nextItem());
    // Grading starts from the head of the chain, here through the decorator of an answer field;
    // the second item hangs on the first by nextItem().
    form.quizOf("ZAZIZEZEZ_G.P1.A")->markGradeGuestionGroupWithItem(first);
    const bool right = std::string(second) == "two";
    auto head = marksOf(form.viewOf("ZAZIZEZEZ_G.P1.Q"));
    auto tail = marksOf(form.viewOf("ZAZIZEZEZ_G.P2.Q"));
    ASSERT_TRUE(head && tail);
    // The head speaks for the whole chain. With zwei its own answer, one, is still right, yet the
    // head is marked wrong, and its result with it. The later item hides its question mark so that
    // the chain shows a single one.
    EXPECT_EQ(head->isCorrect(), right) << second;
    EXPECT_FALSE(head->hiddenQuestionMark());
    EXPECT_TRUE(tail->hiddenQuestionMark());
    EXPECT_EQ(first->result(), right ? LMQuizItem::resultCorrect : LMQuizItem::resultWrong);
  }
}

TEST(QuizDecorator, ATapOnAQuestionWithEmptyAnswersFillsThemIn) {
  QuizDoc q;
  q.question("ZAZIZEZEZ_G.P1.Q", "cat^kitten");
  q.text("ZAZIZEZEZ_G.P1.A", "");
  // The last argument turns on checkOnClick, which the second form below leaves off.
  OpenForm form(q, 1.0, true);
  form.tap("ZAZIZEZEZ_G.P1.Q");
  // The first part of the key is filled in, cat from cat^kitten. Filling in is not grading, so the
  // result stays open and no mark appears.
  EXPECT_EQ(form.field("ZAZIZEZEZ_G.P1.A")->value(), "cat");
  EXPECT_EQ(itemOf(form, "ZAZIZEZEZ_G.P1.Q")->result(), LMQuizItem::resultNotGraded);
  EXPECT_FALSE(marksOf(form.viewOf("ZAZIZEZEZ_G.P1.Q")));
  // Without checkOnClick nothing is written.
  QuizDoc again;
  again.question("ZAZIZEZEZ_G.P1.Q", "cat");
  again.text("ZAZIZEZEZ_G.P1.A", "");
  OpenForm quiet(again);
  quiet.tap("ZAZIZEZEZ_G.P1.Q");
  EXPECT_EQ(quiet.field("ZAZIZEZEZ_G.P1.A")->value(), "");
}

TEST(QuizDecorator, AResetLinkClearsTheGroupAndItsMarks) {
  QuizDoc q;
  q.question("ZAZIZEZEZ_G.P1.Q", "cat");
  const int answer = q.text("ZAZIZEZEZ_G.P1.A", "dog");
  q.text("ZAZIZEZEZ_G.SCORE", "", "/ZAZIZEZEZ_PERFECT_SCORE 10");
  // The reset action lists the answer field alone, by the object number text() returned.
  q.field("/FT /Btn /Ff 65536 /T (ZAZIZEZEZ_G.BTN.reset) /A << /S /ResetForm /Fields [" + std::to_string(answer) +
          " 0 R] >>");
  OpenForm form(q);
  checkAnswers(form, "ZAZIZEZEZ_G.P1.A");
  EXPECT_TRUE(marksOf(form.viewOf("ZAZIZEZEZ_G.P1.Q")));
  // Without a format the text is score, perfect score and percentage with six decimals: the one
  // item is wrong, which gives 0 of 10.
  EXPECT_EQ(form.field("ZAZIZEZEZ_G.SCORE")->value(), "0.000000/10.000000(0.000000%)");
  auto reset = form.viewOf("ZAZIZEZEZ_G.BTN.reset");
  ASSERT_EQ(reset->decoratorsOf("U").size(), 1u);
  EXPECT_EQ(reset->decoratorsOf("U")[0]->kind(), LMDecoratorKind::Quiz);
  reset->operationTouchPoint(std::string("U"), {});
  EXPECT_EQ(form.field("ZAZIZEZEZ_G.P1.A")->value(), "");
  // The score field is emptied although the action does not list it: the reset covers the quiz
  // group, not just the fields named.
  EXPECT_EQ(form.field("ZAZIZEZEZ_G.SCORE")->value(), "");
  EXPECT_FALSE(marksOf(form.viewOf("ZAZIZEZEZ_G.P1.Q")));
  EXPECT_FALSE(marksOf(form.viewOf("ZAZIZEZEZ_G.SCORE")));
  EXPECT_EQ(itemOf(form, "ZAZIZEZEZ_G.P1.Q")->result(), LMQuizItem::resultNotGraded);
  // The emptied values must also be read back as saved, not just from the fields in memory.
  EXPECT_EQ(form.savedValues({"ZAZIZEZEZ_G.P1.A", "ZAZIZEZEZ_G.SCORE"}), (std::vector<std::string>{"", ""}));
}

TEST(QuizGroupScore, ScoresAndTheirText) {
  struct Case {
    const char *what;
    const char *scoreEntries;
    std::vector<double> itemScores; // 0: none given
    std::vector<bool> right;
    std::vector<double> deductions;
    const char *text;
    // With independent scores 2, 3 and 5 the perfect score is their sum, 10. The two right ones
    // earn 5 for <SC>, the wrong one costs 1 for <SW>, which leaves 4 and 40%; <C>, <W> and <T>
    // count 2, 1 and 3 items. Each question field then holds the points earned, while with shared
    // scoring it holds 1 or 0.
    std::vector<const char *> questionValues;
  };
  // A perfect score of 10 shared by four items is 2.5 each; three right make 7.5, less the
  // deduction of 1 for the wrong one is 6.5, or 65%. <S> cuts that to 6, while the text without a
  // format keeps the decimals.
  const Case cases[] = {
      {"perfect 10 with a format",
       "/ZAZIZEZEZ_PERFECT_SCORE 10 /ZAZIZEZEZ_SCORE_FORMAT (<S>/<P> \\(<R>%\\))",
       {0, 0, 0, 0},
       {true, true, true, false},
       {0, 0, 0, 1},
       "6/10 (65%)",
       {"1", "1", "1", "0"}},
      {"perfect 10 without one",
       "/ZAZIZEZEZ_PERFECT_SCORE 10",
       {0, 0, 0, 0},
       {true, true, true, false},
       {0, 0, 0, 1},
       "6.500000/10.000000(65.000000%)",
       {"1", "1", "1", "0"}},
      {"independent scores",
       "/ZAZIZEZEZ_QUESTION_HAS_SCORE true /ZAZIZEZEZ_SCORE_FORMAT (<S> <R> <C> <W> <T> <SC> <SW>)",
       {2, 3, 5},
       {true, true, false},
       {0, 0, 1},
       "4 40 2 1 3 5 1",
       {"2.000000", "3.000000", "0"}},
      {"perfect 0 takes the count",
       "/ZAZIZEZEZ_SCORE_FORMAT (<S>/<P> <R>)",
       {0, 0, 0, 0},
       {true, false, true, false},
       {0, 0, 0, 0},
       "2/4 50",
       {"1", "0", "1", "0"}},
      {"a format from the file is text",
       "/ZAZIZEZEZ_SCORE_FORMAT (%s%n%d <S> %%)",
       {0},
       {true},
       {0},
       "%s%n%d 1 %%",
       {"1"}},
  };
  for (const Case &c : cases) {
    QuizDoc q;
    std::vector<std::string> questions;
    for (std::size_t i = 0; i < c.right.size(); ++i) {
      const std::string item = "ZAZIZEZEZ_G.P" + std::to_string(i + 1);
      std::string extra;
      // A zero in the table leaves the entry out of the question, which is not the same as writing
      // a score of 0.
      if (c.itemScores[i] != 0) extra += " /ZAZIZEZEZ_SCORE " + std::to_string(static_cast<int>(c.itemScores[i]));
      if (c.deductions[i] != 0) extra += " /ZAZIZEZEZ_DEDUCTION " + std::to_string(static_cast<int>(c.deductions[i]));
      q.question(item + ".Q", "yes", extra);
      q.text(item + ".A", c.right[i] ? "yes" : "no");
      questions.push_back(item + ".Q");
    }
    q.text("ZAZIZEZEZ_G.SCORE", "", c.scoreEntries);
    OpenForm form(q);
    checkAnswers(form, "ZAZIZEZEZ_G.P1.A");
    auto score = marksOf(form.viewOf("ZAZIZEZEZ_G.SCORE"));
    ASSERT_TRUE(score) << c.what;
    EXPECT_EQ(score->text(), std::optional<std::string>(c.text)) << c.what;
    EXPECT_TRUE(score->noItalic());
    // The score is written into the document, as ungrading empties it.
    EXPECT_EQ(form.field("ZAZIZEZEZ_G.SCORE")->value(), c.text) << c.what;
    EXPECT_EQ(form.savedValues({"ZAZIZEZEZ_G.SCORE"}), std::vector<std::string>{c.text}) << c.what;
    for (std::size_t i = 0; i < questions.size(); ++i)
      EXPECT_EQ(form.field(questions[i])->value(), c.questionValues[i]) << c.what << " " << i;

    // This is the decorator of an answer field, not of the score field, and it must still empty
    // the score, as the state belongs to the group.
    form.quizOf("ZAZIZEZEZ_G.P1.A")->initialState();
    EXPECT_EQ(form.field("ZAZIZEZEZ_G.SCORE")->value(), "") << c.what;
    EXPECT_FALSE(marksOf(form.viewOf("ZAZIZEZEZ_G.SCORE"))) << c.what;
  }
}

TEST(QuizGroupScore, EveryItemRightIsTheFullMarkWithoutAScoringGroup) {
  // Three items, no score field: the area's mark is the full one (a share
  // rounded down to 33 would leave 99).
  for (int wrong : {0, 1, 3}) {
    QuizDoc q;
    q.fieldAt("/FT /Tx /T (ZAZIZEZEZ_G.AREA)", "5 5 395 395");
    for (int i = 1; i <= 3; ++i) {
      q.question("ZAZIZEZEZ_G.P" + std::to_string(i) + ".Q", "yes");
      q.text("ZAZIZEZEZ_G.P" + std::to_string(i) + ".A", i <= wrong ? "no" : "yes");
    }
    OpenForm form(q);
    checkAnswers(form, "ZAZIZEZEZ_G.P1.A");
    auto area = marksOf(form.viewOf("ZAZIZEZEZ_G.AREA"));
    ASSERT_TRUE(area) << wrong;
    // The full mark needs all three right and the lowest all three wrong; one wrong of three falls
    // between.
    const unsigned expected = wrong == 0   ? LMQuizDrawingInfo::evaluationFullScore
                              : wrong == 3 ? LMQuizDrawingInfo::evaluationNoScore
                                           : LMQuizDrawingInfo::evaluationBetween;
    EXPECT_EQ(area->evaluationMark(), expected) << wrong;
  }
}

TEST(QuizGroupScore, TheScoreTextTakesHugeAndHostileFormatsLiterally) {
  std::string format(65536, '%');
  for (int i = 0; i < 3000; ++i) format += "<S>%n";
  const std::string text = LMQuizDecorator::scoreText(format, 10, 6.5, 7.5, 1, NAN, 3, 1, 4);
  EXPECT_EQ(text.substr(0, 65536), std::string(65536, '%'));
  // Each repeat is five characters, <S>%n, and comes out as three, 6%n, since 6.5 is cut to 6. The
  // %n has to pass through as text and must not reach a printf-style call as a format.
  EXPECT_EQ(text.size(), 65536u + 3000u * 3u);
  EXPECT_EQ(text.substr(65536, 6), "6%n6%n");
  // Numbers out of int's range are clamped; no number is 0.
  EXPECT_EQ(LMQuizDecorator::scoreText("<P> <R> <S>", 1e300, NAN, -1e300, 0, -INFINITY, 0, 0, 0),
            "2147483647 -2147483648 0");
}

namespace {

// A line-matching item: answer field with three options whose destinations
// are rectangles on the page (the second and third overlapping).
QuizDoc lineQuiz(const std::string &value) {
  QuizDoc q;
  q.question("ZAZIZEZEZ_G.P1.Q", "b", "/ZAZIZEZEZ_TYPE /Line");
  // An empty value leaves /V out altogether, so the field opens with nothing chosen.
  q.field("/FT /Ch /T (ZAZIZEZEZ_G.P1.A) /Opt [(a) (b) (c)]" + (value.empty() ? std::string() : " /V (" + value + ")"));
  return q;
}

} // namespace

TEST(QuizLineMatching, DropsChooseTheLowerOptionAndAlwaysEndTheSelection) {
  OpenForm form(lineQuiz("a"));
  auto field = form.field("ZAZIZEZEZ_G.P1.A");
  ASSERT_TRUE(field);
  // One destination for each option, in the same order: b spans 300 to 360 and c 330 to 390 both
  // ways, so 340,340 lies in both and 385,385 in c alone.
  field->setLineDestsDisplay(std::vector<plat::Rect>{{200, 200, 40, 40}, {300, 300, 60, 60}, {330, 330, 60, 60}});
  auto d = form.quizOf("ZAZIZEZEZ_G.P1.A");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->dragAble());
  std::vector<std::string> posted;
  auto &center = plat::NotificationCenter::defaultCenter();
  plat::Observation begin =
      center.addObserver(form.doc->postName("SelectionBegin"), nullptr, [&](const plat::Notification &n) {
        // A begin notice without the owner's touches is recorded under another name, so the
        // comparison of the posted list fails on it.
        posted.push_back(n.userInfo.count(LMScrollView::kSelectionOwnerTouchesKey) ? "begin" : "begin without touches");
      });
  plat::Observation end = center.addObserver(form.doc->postName("SelectionEnd"), nullptr,
                                             [&](const plat::Notification &) { posted.push_back("end"); });
  auto v = form.viewOf("ZAZIZEZEZ_G.P1.A");
  auto drop = [&](plat::Point at, bool cancel) {
    // Events carry window coordinates, while the cases are written in the page view's; a null
    // target converts to the window.
    const plat::Point inWindow = form.pageView->convertPointToView(at, nullptr);
    const plat::Event down(plat::EventType::LeftMouseDown, inWindow, 0);
    d->touchesBegan({&down}, &down);
    EXPECT_TRUE(d->dragPathLayer());
    const plat::Event move(plat::EventType::LeftMouseDragged, inWindow, 0);
    d->touchesMoved({&move}, &move);
    const plat::Event up(plat::EventType::LeftMouseUp, inWindow, 0);
    if (cancel) d->touchesCancelled({&up}, &up);
    else d->touchesEnded({&up}, &up);
  };
  struct Case {
    const char *what;
    plat::Point at;
    bool cancel;
    const char *value;
  };
  // The rows share one form, so each starts from the value the row before left: a becomes b, a
  // miss keeps b, the third gives c, and the cancelled drop over a keeps c. Reordering them
  // changes the expected values.
  const Case cases[] = {
      {"on the overlap: the lower index", {340, 340}, false, "b"},
      {"outside every destination", {10, 390}, false, "b"},
      {"on the third alone", {385, 385}, false, "c"},
      {"cancelled over the first", {210, 210}, true, "c"},
  };
  for (const Case &c : cases) {
    posted.clear();
    drop(c.at, c.cancel);
    EXPECT_EQ(field->value(), c.value) << c.what;
    // One begin and one end for each drag, also for a miss or a cancel; an end left out would
    // leave the selection open.
    EXPECT_EQ(posted, (std::vector<std::string>{"begin", "end"})) << c.what;
    // The drag drawing goes with the drag, also when it was cancelled.
    EXPECT_FALSE(d->dragPathLayer()) << c.what;
    EXPECT_FALSE(d->touchesBeganFlag()) << c.what;
  }
  EXPECT_TRUE(v);
}

TEST(QuizLineMatching, LayersAreDrawnAtTheZoomAndShrunkBack) {
  OpenForm form(lineQuiz("b"), 2.0);
  auto field = form.field("ZAZIZEZEZ_G.P1.A");
  const std::vector<plat::Rect> dests{{200, 200, 40, 40}, {300, 300, 60, 60}, {100, 300, 20, 20}};
  field->setLineDestsDisplay(dests);
  auto d = form.quizOf("ZAZIZEZEZ_G.P1.A");
  auto v = form.viewOf("ZAZIZEZEZ_G.P1.A");
  d->drawLineDisplayLayer();
  auto line = d->displayPathLayer();
  ASSERT_TRUE(line);
  EXPECT_DOUBLE_EQ(line->lineWidth(), 1.5);
  // The path is drawn at twice the page's size for the zoom of 2, and the layer is scaled by 0.5
  // to bring it back.
  EXPECT_NEAR(line->transform().a, 0.5, 1e-12);
  // From the widget's centre to option b's, in page coordinates times 2.
  const plat::Rect f = v->frame();
  const plat::Rect path = line->path().bounds();
  // Option b is centred at 330, which is 660 at the zoom. min and max are there because the
  // widget's centre may lie on either side of it.
  EXPECT_NEAR(path.origin.x, std::min(2 * (f.origin.x + f.size.width / 2), 660.0), 1e-6);
  EXPECT_NEAR(path.maxX(), std::max(2 * (f.origin.x + f.size.width / 2), 660.0), 1e-6);
  // Dragging rings every destination 1 unit (2 ÷ zoom) outside.
  d->drawLineDragLayer();
  auto drag = d->dragPathLayer();
  ASSERT_TRUE(drag);
  ASSERT_EQ(drag->sublayers().size(), dests.size());
  for (std::size_t i = 0; i < dests.size(); ++i) {
    const plat::Rect r = drag->sublayers()[i]->frame();
    // For the first destination 200 times 2 less 1 is 399, and the width 40 times 2 plus 2 is 82:
    // the ring is measured in the enlarged coordinates.
    EXPECT_DOUBLE_EQ(r.origin.x, dests[i].origin.x * 2 - 1) << i;
    EXPECT_DOUBLE_EQ(r.size.width, dests[i].size.width * 2 + 2) << i;
  }
  // No chosen option: no line.
  field->setOptionalValue(std::string("zzz"));
  d->drawLineDisplayLayer();
  // An unmatched value empties the path but keeps the layer; clearLine() is what removes the layer
  // and its view.
  EXPECT_TRUE(d->displayPathLayer()->path().isEmpty());
  d->clearLine();
  EXPECT_FALSE(d->displayView());
  EXPECT_FALSE(d->displayPathLayer());
}

TEST(QuizBadInput, AHundredThousandOptionsAreDroppedOnAndMarked) {
  // 100 000 options with their destinations: a drop finds the last one, and
  // marking names its index.
  OpenForm form(lineQuiz(""));
  auto field = form.field("ZAZIZEZEZ_G.P1.A");
  std::vector<LMForm::Option> options;
  std::vector<plat::Rect> dests;
  for (int i = 0; i < 100000; ++i) {
    options.push_back({"o" + std::to_string(i), "o" + std::to_string(i)});
    // All but the last destination share one unit square at the corner, so the drop at 392,392 can
    // hit the last one alone.
    dests.push_back({0, 0, 1, 1});
  }
  options.back() = {"b", "b"};
  dests.back() = {390, 390, 5, 5};
  field->setOptions(options);
  field->setLineDestsDisplay(dests);
  auto d = form.quizOf("ZAZIZEZEZ_G.P1.A");
  const plat::Event at(plat::EventType::LeftMouseUp, form.pageView->convertPointToView({392, 392}, nullptr), 0);
  d->touchesBegan({&at}, &at);
  d->touchesEnded({&at}, &at);
  EXPECT_EQ(field->value(), "b");
  d->markGradeWithItem(itemOf(form, "ZAZIZEZEZ_G.P1.Q"));
  EXPECT_EQ(itemOf(form, "ZAZIZEZEZ_G.P1.Q")->result(), LMQuizItem::resultCorrect);
}

TEST(QuizBadInput, KeysOfThousandsOfPartsAreGradedInOnePass) {
  // Keys of 30 000 parts, for every kind of item that splits them.
  std::string key;
  for (int i = 0; i < 30000; ++i) key += (i ? "^p" : "p") + std::to_string(i);
  for (const char *type :
       {"", "/ZAZIZEZEZ_TYPE /Check", "/ZAZIZEZEZ_TYPE /MultiText /ZAZIZEZEZ_ANSWER_IGNORE_ORDER true"}) {
    QuizDoc q;
    q.question("ZAZIZEZEZ_G.P1.Q", key, type);
    if (std::string(type).find("Check") != std::string::npos) {
      // p29999 is the key's last part, so a search from the front has to pass all the others
      // first.
      q.checkBox("ZAZIZEZEZ_G.P1.A.1", "p29999", true);
    } else {
      q.text("ZAZIZEZEZ_G.P1.A.1", "p29999");
    }
    OpenForm huge(q);
    auto item = itemOf(huge, "ZAZIZEZEZ_G.P1.Q");
    ASSERT_TRUE(item) << type;
    // One part of a text key is right; a check or several-answers item
    // needs all of them.
    EXPECT_EQ(huge.quizOf("ZAZIZEZEZ_G.P1.Q")->isCorrect(item), std::string(type).empty()) << type;
    // openState() also records a result and has to get through the same long key.
    huge.quizOf("ZAZIZEZEZ_G.P1.Q")->openState();
    EXPECT_NE(item->result(), LMQuizItem::resultNotGraded) << type;
  }
}
