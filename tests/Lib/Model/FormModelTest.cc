// The form field model and the quiz model: field kinds from type and flags,
// the tree by dotted names, values written back, resets, the quiz naming
// and the quiz items the document's field scan builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AnnotTestUtil.h"
#include "Corpus.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Quiz/LMQuizDrawingInfo.h"
#include "Lib/Model/Quiz/LMQuizGroup.h"
#include "Lib/Model/Quiz/LMQuizItem.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/graphics/RecordingContext.h"
#include "util/GString.h"

using namespace zztest;

namespace {

// Page 1 (200 x 200) holds the fields as objects 10, 11, ..., each a field
// merged with its widget, all of them top-level fields of the AcroForm.
std::string formsDocument(const std::vector<std::string> &fields, const std::map<int, std::string> &more = {}) {
  // The extra objects go in first, so the page and the fields written below replace an extra
  // object that carries the same number, 3 or 10 and upwards.
  std::map<int, std::string> objects = more;
  std::string list;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The number follows from the position alone, so a field string can refer to another field of
    // the same list: the first is 10 0 R, the third 12 0 R.
    const int num = 10 + static_cast<int>(i);
    // Each widget is 15 high on a step of 20, so neighbours never touch: field 0 gets [10 10 60
    // 25] and field 1 gets [10 30 60 45].
    objects[num] = "<< /Type /Annot /Subtype /Widget /Rect [10 " + std::to_string(10 + 20 * i) + " 60 " +
                   std::to_string(25 + 20 * i) + "] /P 3 0 R " + fields[i] + " >>";
    list += std::to_string(num) + " 0 R ";
  }
  // One list serves as both the page's annotations and the form's fields. A position therefore
  // means the same field in both, which lets a test pick annotation 2 for field 2.
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" + list + "] >>";
  return PdfBuilder::documentWith(1, "/AcroForm << /Fields [" + list + "] >>", objects);
}

// An empty value writes no /V entry at all rather than an empty string, so the field reads back as
// having no value.
std::string textField(const std::string &name, const std::string &value = "") {
  // Name and value go between the parentheses as they are, so they must not hold a backslash or an
  // unpaired parenthesis, which the PDF string syntax would read differently.
  return "/FT /Tx /T (" + name + ")" + (value.empty() ? "" : " /V (" + value + ")");
}

// A star after the title marks a node without a type. That tells a made-up ancestor from a real
// field of the same name in one comparison.
std::vector<std::string> titlesOf(const std::vector<std::shared_ptr<LMForm>> &nodes) {
  std::vector<std::string> out;
  for (const auto &n : nodes) out.push_back(n->title() + (n->type().empty() ? "*" : ""));
  return out;
}

// Compares the full dotted title and returns the first match, or null. Callers that dereference
// the result at once rely on the field being in the document they built.
std::shared_ptr<LMForm> fieldNamed(const std::shared_ptr<LMZPDFDocument> &doc, const std::string &title) {
  for (const auto &f : doc->getForms())
    if (f->title() == title) return f;
  return nullptr;
}

// Adds nothing to its base; it only gives these tests a suite name of their own.
class FormModelTest : public AnnotReadTest {};

} // namespace

TEST(FormFieldKind, FromTypeAndFlags) {
  struct Case {
    const char *type;
    std::uint32_t flags;
    unsigned kind;
  };
  // 0x18000 holds both the radio bit 0x8000 and the push button bit 0x10000, and the radio bit
  // wins. With neither bit a button is a check box. An unknown type such as Xyz ends as the
  // "other" kind instead of failing.
  for (const Case &c : {Case{"Btn", 0x18000, LMForm::fieldTypeRadioButton}, Case{"Btn", 0x8000, 2},
                        Case{"Btn", 0x10000, LMForm::fieldTypePushButton}, Case{"Btn", 0, LMForm::fieldTypeCheckBox},
                        Case{"Tx", 0x1000, LMForm::fieldTypeText}, Case{"Ch", 0, LMForm::fieldTypeListBox},
                        Case{"Ch", 0x20000, LMForm::fieldTypeComboBox}, Case{"Sig", 0, LMForm::fieldTypeSignature},
                        Case{"Pen", 0, LMForm::fieldTypePen}, Case{"Xyz", 0, LMForm::fieldTypeOther}}) {
    LMForm f;
    f.setType(c.type);
    f.setFlag(c.flags);
    // The kind depends on type and flags together, so it is worked out after both are set.
    f.updateFieldType();
    EXPECT_EQ(f.fieldType(), c.kind) << c.type << " " << c.flags;
  }
}

TEST(FormFieldValues, ResetClearAndOptions) {
  auto f = std::make_shared<LMForm>();
  // No value and no default: a missing value always differs.
  EXPECT_TRUE(f->resetAble());
  f->setValue("a");
  f->setDefaultValue("a");
  // Value and default are both "a", so a reset would change nothing and is not offered.
  EXPECT_FALSE(f->resetAble());
  f->setDefaultValue("b");
  EXPECT_TRUE(f->resetAble());
  // Without a document the value is only stored.
  f->reset();
  // The reset copied the default over the value "a".
  EXPECT_EQ(f->optionalValue(), std::optional<std::string>("b"));
  EXPECT_TRUE(f->clearAble());
  f->clear();
  // Clearing leaves no value at all, which is not the same as an empty string, and a field without
  // a value cannot be cleared again.
  EXPECT_EQ(f->optionalValue(), std::nullopt);
  EXPECT_FALSE(f->clearAble());

  // Each option is a label followed by its export value. Two labels share the export value "2"
  // here, to show what a duplicate does.
  f->setOptions({{"One", "1"}, {"Two", "2"}, {"Again two", "2"}});
  // The map is keyed by label, so both options with the export value "2" keep an entry of their
  // own.
  EXPECT_EQ(f->optionsMap().at("Again two"), "2");
  f->setValue("2");
  // The value is matched against export values and the first match wins: "2" fits the options at 1
  // and 2, and the answer is 1.
  EXPECT_EQ(f->getSelectedOptionIndex(), 1);
  f->setValue("Two");
  // "Two" is a label and not an export value, so it selects nothing.
  EXPECT_EQ(f->getSelectedOptionIndex(), LMForm::noOption);

  // The short title is what follows the last dot: the whole title when there is no dot, and an
  // empty string for an empty title.
  EXPECT_EQ(f->getTitleExceptParents(), "");
  f->setTitle("plain");
  EXPECT_EQ(f->getTitleExceptParents(), "plain");
  f->setTitle("a.b.c");
  EXPECT_EQ(f->getTitleExceptParents(), "c");
}

TEST(QuizNaming, VersionItemGroupAndRole) {
  struct Case {
    const char *title;
    int version;
    const char *item;
    const char *group;
    unsigned role;
  };
  // The prefix goes first. The group is the rest up to its first dot, and the item is the rest
  // without its Q or A part. A number after the A goes too, so "G1.P3.A" and "G1.P3.A.2" both land
  // in item "G1.P3". Names with SCORE, AREA, BTN or an unknown word keep their full length as item
  // name.
  for (const Case &c : {
           Case{"ZAZIZEZEZ_G1.P3.Q", 1, "G1.P3", "G1", LMForm::quizTypeQuestion},
           Case{"ZAZIZEZEZ_G1.P3.A", 1, "G1.P3", "G1", LMForm::quizTypeAnswer},
           Case{"ZAZIZEZEZ_G1.P3.A.2", 1, "G1.P3", "G1", LMForm::quizTypeAnswer},
           Case{"ZAZIZEZEZ_G1.SCORE", 1, "G1.SCORE", "G1", LMForm::quizTypeScore},
           Case{"ZAZIZEZEZ_G1.AREA", 1, "G1.AREA", "G1", LMForm::quizTypeArea},
           Case{"ZAZIZEZEZ_G.P.BTN.check", 1, "G.P.BTN.check", "G", LMForm::quizTypeButton},
           Case{"ZAZIZEZEZ_G.other", 1, "G.other", "G", LMForm::quizTypeNone},
           // The second prefix reads as "QA_", then the same rules.
           Case{"REROVERIZ_OD_7.A", 2, "QA_7", "QA_7", LMForm::quizTypeAnswer},
           Case{"REROVERIZ_OD_x.Q", 2, "QA_x", "QA_x", LMForm::quizTypeQuestion},
           // Every prefix inside the name goes.
           Case{"ZAZIZEZEZ_G.ZAZIZEZEZ_P.Q", 1, "G.P", "G", LMForm::quizTypeQuestion},
           Case{"name.Q", 0, "", "", LMForm::quizTypeNone},
       }) {
    LMForm f;
    // The title must be set before the naming is applied, since version, item, group and role are
    // all read out of it.
    f.setTitle(c.title);
    f.applyQuizNaming();
    EXPECT_EQ(f.quizVersion(), c.version) << c.title;
    EXPECT_EQ(f.quizItemName(), c.item) << c.title;
    EXPECT_EQ(f.quizGroupName(), c.group) << c.title;
    EXPECT_EQ(f.quizType(), c.role) << c.title;
    // Whether a field belongs to a quiz hangs on its role and not on its version: a name can carry
    // the prefix, and so have version 1, without a known role.
    EXPECT_EQ(f.isQuiz(), c.role != 0) << c.title;
  }
}

TEST(QuizItemModel, QuestionsAndEmptyAnswers) {
  auto text = std::make_shared<LMForm>();
  text->setType("Tx");
  auto button = std::make_shared<LMForm>();
  button->setType("Btn");
  // A new item has no answers, so it is neither graded nor a question yet.
  LMQuizItem item("i");
  EXPECT_EQ(item.result(), LMQuizItem::resultNotGraded);
  EXPECT_FALSE(item.isQuestion());
  item.addAnswer(text);
  item.addAnswer(button);
  // The first answer decides the kind.
  EXPECT_EQ(item.type(), LMQuizItem::typeText);
  EXPECT_TRUE(item.isMultiAnswers());
  EXPECT_TRUE(item.isQuestion());
  // The kind can overrule the answers: both are still attached, yet a spot-the-difference item or
  // a reserved one is no question.
  item.setType(LMQuizItem::typeSpotDifference);
  EXPECT_FALSE(item.isQuestion());
  item.setType(LMQuizItem::typeReserved);
  EXPECT_FALSE(item.isQuestion());

  auto first = std::make_shared<LMQuizItem>("first"), second = std::make_shared<LMQuizItem>("second");
  auto a1 = std::make_shared<LMForm>(), a2 = std::make_shared<LMForm>();
  first->addAnswer(a1);
  second->addAnswer(a2);
  // The link is set in both directions by hand. The checks below start at the first item and have
  // to look ahead to the second.
  first->setNextItem(second);
  second->setPrevItem(first);
  a2->setValue("given");
  // The rest of the chain has an answer.
  EXPECT_TRUE(first->hasEmptyAnswer());
  EXPECT_FALSE(first->hasEmptyAllAnswer());
  // An empty string counts as no answer, just like a missing value. The first item has no value
  // and the second has "", so the whole chain is empty.
  a2->setValue("");
  EXPECT_TRUE(first->hasEmptyAllAnswer());
  // As soon as this item is answered, whatever the later ones hold.
  a1->setValue("x");
  EXPECT_FALSE(first->hasEmptyAllAnswer());
}

TEST_F(FormModelTest, ADocumentWithoutFields) {
  auto doc = open(annotsDocument({}));
  EXPECT_TRUE(doc->getForms().empty());
  // The root exists even when there are no fields, so walking the tree needs no special case for
  // such a document.
  ASSERT_TRUE(doc->formTree());
  EXPECT_TRUE(doc->formTree()->children().empty());
  EXPECT_TRUE(doc->quizGroups().empty());
}

TEST_F(FormModelTest, TheTreeMakesMissingAncestors) {
  // The order matters: x.y comes before x, so a node x has to be made up before the real field x
  // is met.
  auto doc = open(formsDocument({textField("a.b.c", "v"), textField("a.d"), textField("x.y"), textField("x")}));
  const auto forms = doc->getForms();
  ASSERT_EQ(forms.size(), 4u);
  // The index is the field's position in the engine's own list, which is also what the engine
  // calls take to name a field.
  EXPECT_EQ(forms[0]->index(), 0);
  EXPECT_EQ(forms[3]->index(), 3);
  const auto root = doc->formTree();
  ASSERT_TRUE(root);
  // "*": made up, a title and nothing else. A field x after x.y gives both.
  EXPECT_EQ(titlesOf(root->children()), (std::vector<std::string>{"a*", "x*", "x"}));
  const auto a = root->children()[0];
  // The made-up "a" is used again for a.d, so one node holds both the made-up a.b and the real
  // field.
  EXPECT_EQ(titlesOf(a->children()), (std::vector<std::string>{"a.b*", "a.d"}));
  EXPECT_EQ(titlesOf(a->children()[0]->children()), (std::vector<std::string>{"a.b.c"}));
  // The tree holds the same objects as the flat list and not copies, so a change made through one
  // shows in the other.
  EXPECT_EQ(a->children()[0]->children()[0], forms[0]);
  EXPECT_EQ(forms[0]->parent()->parent(), a);
  EXPECT_EQ(a->parent(), root);
  // A search by title finds a field by its last part at any depth, while a search by full name
  // needs the complete path. "a.c" leaves out the b and finds nothing.
  EXPECT_EQ(root->findByTitle("c"), forms[0]);
  EXPECT_EQ(root->findByFullName("a.b.c"), forms[0]);
  EXPECT_EQ(root->findByFullName("a.c"), nullptr);
  // The same list, unchanged, on every call.
  EXPECT_EQ(doc->getForms(), forms);
}

TEST_F(FormModelTest, FieldsReadFromTheEngine) {
  // The flags are written in decimal: 4096 is 0x1000 for multiline, 131072 is 0x20000 for a combo
  // box, and 49152 is 0x8000 for radio plus 0x4000 for no toggling off.
  auto doc = open(formsDocument({
      "/FT /Tx /T (name) /V (Ann) /DV (Bob) /Ff 4096 /MaxLen 12",
      "/FT /Ch /T (pick) /Ff 131072 /Opt [[(e1) (One)] [(e2) (Two)]] /V (e9)",
      "/FT /Btn /T (radio) /Ff 49152 /V /Off",
  }));
  const auto forms = doc->getForms();
  ASSERT_EQ(forms.size(), 3u);
  EXPECT_EQ(forms[0]->type(), "Tx");
  EXPECT_EQ(forms[0]->value(), "Ann");
  EXPECT_EQ(forms[0]->defaultValue(), std::optional<std::string>("Bob"));
  EXPECT_EQ(forms[0]->maxLength(), 12);
  EXPECT_TRUE(forms[0]->isMultiline());
  // The value "Ann" differs from the default "Bob", so there is something to reset.
  EXPECT_TRUE(forms[0]->resetAble());
  EXPECT_EQ(forms[1]->fieldType(), LMForm::fieldTypeComboBox);
  // The file puts the export value first and the label second; the model holds them the other way
  // round, so [(e1) (One)] becomes One with e1.
  EXPECT_EQ(forms[1]->options(), (std::vector<LMForm::Option>{{"One", "e1"}, {"Two", "e2"}}));
  // A value that is no option's export value selects nothing.
  EXPECT_EQ(forms[1]->getSelectedOptionIndex(), LMForm::noOption);
  // Without a default the value stands for it: nothing to reset.
  EXPECT_FALSE(forms[1]->resetAble());
  EXPECT_EQ(forms[2]->fieldType(), LMForm::fieldTypeRadioButton);
  // The widgets join their fields as the page reads them.
  EXPECT_TRUE(forms[0]->annotations().empty());
  // Called for its effect alone: reading the page's annotations is what attaches each widget to
  // its field.
  page(doc)->getAnnotations();
  ASSERT_EQ(forms[0]->annotations().size(), 1u);
  EXPECT_EQ(forms[0]->annotations()[0]->form(), forms[0]);
}

TEST_F(FormModelTest, ValuesAreWrittenOnlyWhenTheyDiffer) {
  // The document is written to a known path because the test saves it and then opens the same file
  // again.
  const std::string path = temp.write("values.pdf", formsDocument({textField("name", "Ann"), textField("city")}));
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  doc->open(path, "");
  docs.push_back(doc);
  auto name = fieldNamed(doc, "name");
  ASSERT_TRUE(name);
  // Writing the value the field already has must leave the document unmodified, or opening and
  // closing a form would ask for a save.
  name->updateValue("Ann");
  EXPECT_FALSE(doc->modify());
  // The ë lies outside ASCII, so the value has to survive the way from UTF-8 into the engine's
  // text, into the file and back.
  name->updateValue("Zoë");
  EXPECT_TRUE(doc->modify());
  // Asks the engine itself, by the field's index, to show that the value went further than the
  // model. The returned string belongs to the caller, hence the unique_ptr.
  EXPECT_EQ(ToUTF8String(std::unique_ptr<GString>(doc->mainEngine()->Field_GetValue(name->index()))), "Zoë");
  // A save that gives no result at all counts as failed here.
  ASSERT_TRUE(doc->save().value_or(false));
  doc->close();

  // A second document object reads the file afresh, so the value it shows can only have come from
  // what was saved.
  auto again = std::make_shared<LMZPDFDocument>();
  again->setPageConfig(std::make_shared<LMPageConfig>());
  again->open(path, "");
  docs.push_back(again);
  EXPECT_EQ(fieldNamed(again, "name")->value(), "Zoë");
  // The field that was never touched still has no value; saving did not turn it into an empty
  // string.
  EXPECT_EQ(fieldNamed(again, "city")->optionalValue(), std::nullopt);
}

TEST_F(FormModelTest, ResetPutsDefaultsBack) {
  // Field a has a default that differs from its value. Field b has no default, so the reset must
  // leave it as it is.
  auto doc = open(formsDocument({"/FT /Tx /T (a) /V (now) /DV (before)", textField("b", "same")}));
  doc->resetForms();
  EXPECT_TRUE(doc->modify());
  EXPECT_EQ(fieldNamed(doc, "a")->value(), "before");
  // Index 0 is field a, the first in the form's list. The reset reached the engine as well as the
  // model.
  EXPECT_EQ(ToUTF8String(std::unique_ptr<GString>(doc->mainEngine()->Field_GetValue(0))), "before");
  EXPECT_EQ(fieldNamed(doc, "b")->value(), "same");
}

TEST_F(FormModelTest, FlattenRebuildsTheListFromTheFlattenedFile) {
  const std::string path = temp.write("flat.pdf", formsDocument({textField("a", "x"), textField("b", "y")}));
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  doc->open(path, "");
  docs.push_back(doc);
  // The list is asked for before flattening, so that it exists and the later call has to give a
  // new one and not the old fields.
  ASSERT_EQ(doc->getForms().size(), 2u);
  ASSERT_TRUE(doc->flatten());
  EXPECT_TRUE(doc->isOpened());
  EXPECT_TRUE(doc->getForms().empty());
  EXPECT_TRUE(page(doc)->getAnnotations().empty());
}

TEST_F(FormModelTest, MergingFormFiles) {
  // Both files name their field "a", so the two would clash in the merged form without the new
  // root.
  const std::string one = temp.write("one.pdf", formsDocument({textField("a", "1")}));
  const std::string two = temp.write("two.pdf", formsDocument({textField("a", "2")}));
  auto doc = std::make_shared<LMZPDFDocument>();
  docs.push_back(doc);
  // Refused by the engine: NO.
  EXPECT_FALSE(doc->mergeFormFilesRootTitleOutPath({}, "root", temp.path("none.pdf")).value_or(true));
  // The two fallbacks pull in opposite directions. The refused merge above falls back to true and
  // this one to false, so a missing result fails either check.
  ASSERT_TRUE(doc->mergeFormFilesRootTitleOutPath({one, two}, "root", temp.path("merged.pdf")).value_or(false));
  auto merged = std::make_shared<LMZPDFDocument>();
  merged->setPageConfig(std::make_shared<LMPageConfig>());
  merged->open(temp.path("merged.pdf"), "");
  docs.push_back(merged);
  ASSERT_TRUE(merged->isOpened());
  EXPECT_GE(merged->getForms().size(), 2u);
  // A search backwards from position 0 can only match at the start, so a result of 0 means the
  // title begins with "root.".
  for (const auto &f : merged->getForms()) EXPECT_EQ(f->title().rfind("root.", 0), 0u) << f->title();
}

TEST_F(FormModelTest, AResetActionNamesItsTargetsByTitle) {
  // The target by reference: its title is the form manager's own string.
  auto doc = open(formsDocument({textField("a", "x"), textField("b", "y"),
                                 "/FT /Btn /Ff 65536 /T (go) /A << /S /ResetForm /Fields [10 0 R] >>"}));
  // The annotations come in the order of the fields, so the button is the one at position 2.
  auto list = page(doc)->getAnnotations();
  ASSERT_EQ(list.size(), 3u);
  // The action under /A is found with event U, the release of the mouse button.
  auto links = list[2]->getLinksWithEvent("U");
  ASSERT_TRUE(links && !links->empty());
  const auto targets = links->front()->targetFields();
  // Only field a is named in the action's list, so field b must not turn up.
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0]->title(), "a");
}

TEST_F(FormModelTest, QuizGroupsAndItems) {
  auto doc = open(formsDocument({
      // An answer before its question: the answer makes the item.
      "/FT /Tx /T (ZAZIZEZEZ_G1.P1.A)",
      "/FT /Tx /T (ZAZIZEZEZ_G1.P1.Q) /ZAZIZEZEZ_SCORE 2.5 /ZAZIZEZEZ_GROUP /chain",
      "/FT /Tx /T (ZAZIZEZEZ_G1.P2.Q) /ZAZIZEZEZ_SCORE 0 /ZAZIZEZEZ_TYPE /check /ZAZIZEZEZ_GROUP /c2",
      "/FT /Tx /T (ZAZIZEZEZ_G1.P2.A.1) /V (x)",
      "/FT /Tx /T (ZAZIZEZEZ_G1.P3.Q) /ZAZIZEZEZ_TYPE /SpotDifference /ZAZIZEZEZ_ANSWER_IGNORE_CASE false",
      "/FT /Tx /T (ZAZIZEZEZ_G1.P4.Q) /ZAZIZEZEZ_GROUP /c2",
      "/FT /Tx /T (ZAZIZEZEZ_G1.SCORE) /ZAZIZEZEZ_PERFECT_SCORE 10 /ZAZIZEZEZ_SCORE_FORMAT (%d points)",
      "/FT /Tx /T (ZAZIZEZEZ_G2.SCORE) /ZAZIZEZEZ_QUESTION_HAS_SCORE true",
      "/FT /Btn /T (ZAZIZEZEZ_G1.P5.BTN.check)",
      "/FT /Tx /T (REROVERIZ_OD_7.A)",
  }));
  const auto forms = doc->getForms();
  ASSERT_EQ(forms.size(), 10u);
  // The ten fields fall into three groups: G1, G2 and QA_7.
  ASSERT_EQ(doc->quizGroups().size(), 3u);
  auto g1 = doc->quizGroups().at("G1");
  // The score field is the seventh of the list, and its own entries supply the group's perfect
  // score and format.
  EXPECT_EQ(g1->score(), forms[6]);
  EXPECT_EQ(g1->perfectScore(), 10);
  EXPECT_EQ(g1->format(), "%d points");
  // The group has no entry about independent scores, and the missing entry reads as no.
  EXPECT_FALSE(g1->isQuestionHasIndependentScore());
  EXPECT_TRUE(doc->quizGroups().at("G2")->isQuestionHasIndependentScore());

  // Answer and question are separate fields, but their names reduce to the same item name, G1.P1,
  // so the question joins the item its answer made.
  auto p1 = g1->items().at("G1.P1");
  EXPECT_EQ(doc->quizItem(forms[0]), p1);
  EXPECT_EQ(forms[1]->quizItem(), p1);
  EXPECT_EQ(forms[1]->quizGroup(), g1);
  EXPECT_EQ(p1->question(), forms[1]);
  ASSERT_EQ(p1->answers().size(), 1u);
  EXPECT_EQ(p1->type(), LMQuizItem::typeText);
  // The score is taken over from the question although the answer came first, unlike the chain
  // name below.
  EXPECT_EQ(p1->itemScore(), 2.5);
  // Made by its answer: no chain.
  EXPECT_EQ(p1->questionGroupID(), "");
  // The item has no option entries, so these are the defaults: case is ignored and the correct
  // answer shown, but answers are not checked automatically.
  EXPECT_TRUE(p1->isOptionAnswerIgnoreCase());
  EXPECT_TRUE(p1->isOptionShowCorrectAnswer());
  EXPECT_FALSE(p1->isOptionAutoCheckAnswer());
  EXPECT_TRUE(p1->hasEmptyAllAnswer());

  auto p2 = g1->items().at("G1.P2");
  // A score of 0 is worth one; "check" in lower case is no kind.
  EXPECT_EQ(p2->itemScore(), 1);
  EXPECT_EQ(p2->type(), LMQuizItem::typeText);
  EXPECT_EQ(p2->questionGroupID(), "c2");
  auto p4 = g1->items().at("G1.P4");
  // Both questions name the chain c2, which links them even though P3 stands between them in the
  // file.
  EXPECT_EQ(p2->nextItem(), p4);
  EXPECT_EQ(p4->prevItem(), p2);
  EXPECT_TRUE(p2->isQuestion());
  EXPECT_FALSE(p4->isQuestion());
  // The answer field G1.P2.A.1 holds "x", which is enough for the chain not to count as empty.
  EXPECT_FALSE(p2->hasEmptyAllAnswer());

  auto p3 = g1->items().at("G1.P3");
  EXPECT_EQ(p3->type(), LMQuizItem::typeSpotDifference);
  EXPECT_FALSE(p3->isQuestion());
  EXPECT_FALSE(p3->isOptionAnswerIgnoreCase());
  // A button makes an item of its own under its full name, as there is no Q or A part to strip.
  EXPECT_EQ(g1->items().count("G1.P5.BTN.check"), 1u);
  // P1 and P2 make the 2. P3 is a spot-the-difference item and P4 reports that it is no question,
  // and the button's item adds nothing.
  EXPECT_EQ(g1->getQuestionItemCount(), 2);

  auto qa7 = doc->quizGroups().at("QA_7");
  // With the second prefix, group and item share one name, and an answer alone is enough to make
  // both.
  ASSERT_EQ(qa7->items().count("QA_7"), 1u);
  EXPECT_EQ(qa7->items().at("QA_7")->answers().size(), 1u);
}

namespace {

// An annotation view that records what the marks ask of it.
class MarkRecorder : public LMQuizMarkView {
public:
  // Parameter and member share the name a: the initializer moves the parameter into the member.
  explicit MarkRecorder(std::shared_ptr<LMAnnotation> a) : a(std::move(a)) {}
  std::shared_ptr<LMAnnotation> annotation() const override { return a; }
  void drawText(const std::string &text, plat::GraphicsContext &, plat::Rect, const plat::Color &color,
                const std::string &font) override {
    // One string holds a whole call: the text, then the font if one is given, then a mark if the
    // colour is not opaque. A "42" in italic at alpha 0.5 becomes "42/italic/translucent".
    calls.push_back(text + (font.empty() ? "" : "/" + font) + (color.alpha() == 1 ? "" : "/translucent"));
  }
  void drawLineMarkLayer() override { calls.push_back("lines"); }
  std::shared_ptr<LMAnnotation> a;
  std::vector<std::string> calls;
};

} // namespace

TEST(QuizMarks, WhatADrawingInfoDraws) {
  struct Case {
    const char *what;
    std::function<void(LMQuizDrawingInfo &)> set;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"right", [](LMQuizDrawingInfo &i) { i.setCorrect(true); }, {"O/italic"}},
      {"right, upright, its colour made opaque",
       [](LMQuizDrawingInfo &i) {
         i.setCorrect(true);
         i.setNoItalic(true);
         // An alpha of 0.3 would be recorded as translucent. The expected plain "O" shows that the
         // mark is drawn opaque, while the answer's text further down keeps its alpha.
         i.setColor(plat::Color::rgb(0, 1, 0, 0.3));
       },
       {"O"}},
      {"wrong", [](LMQuizDrawingInfo &i) { i.setIncorrct(true); }, {"X/italic"}},
      {"no question mark",
       [](LMQuizDrawingInfo &i) {
         i.setCorrect(true);
         i.setHiddenQuestionMark(true);
       },
       {}},
      {"answers shown, none given",
       [](LMQuizDrawingInfo &i) {
         i.setCorrect(true);
         i.setShowCorrectAnswer(true);
       },
       {}},
      {"answers shown, one given",
       [](LMQuizDrawingInfo &i) {
         i.setIncorrct(true);
         i.setShowCorrectAnswer(true);
         i.setHasSelectAnswer(true);
       },
       {"X/italic"}},
      {"the correct answer's text and lines",
       [](LMQuizDrawingInfo &i) {
         i.setText("42");
         i.setColor(plat::Color::rgb(1, 0, 0, 0.5));
         i.setLineDests({{0, 0, 10, 10}});
       },
       {"42/italic/translucent", "lines"}},
      {"hidden answer",
       [](LMQuizDrawingInfo &i) {
         i.setText("42");
         i.setHiddenAnswer(true);
       },
       {}},
  };
  for (const Case &c : cases) {
    auto a = std::make_shared<LMAnnotation>();
    MarkRecorder view(a);
    LMQuizDrawingInfo info;
    c.set(info);
    // The marks go to the view, so the context is left with one save and one restore, even in the
    // cases that draw nothing.
    plat::RecordingContext context(plat::Rect{0, 0, 50, 50});
    info.drawInContextBoundsAnnotationView(context, {0, 0, 50, 50}, view);
    EXPECT_EQ(view.calls, c.calls) << c.what;
    // The flip is undone.
    EXPECT_EQ(context.names(), "save restore") << c.what;
  }
}

TEST_F(FormModelTest, CorpusFormsMatchTheEngineAndKeepANewValue) {
  const std::string dir = corpusDir();
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  for (const char *name : {"010-pdflatex-forms/pdflatex-forms.pdf", "012-libreoffice-form/libreoffice-form.pdf"}) {
    SCOPED_TRACE(name);
    // Keeps what follows the last slash, so the copy of
    // "012-libreoffice-form/libreoffice-form.pdf" is named "libreoffice-form.pdf".
    const std::string copy = temp.path(std::string(name).substr(std::string(name).rfind('/') + 1));
    // The test saves into the file, so it works on a copy and leaves the corpus unchanged.
    std::filesystem::copy_file(dir + "/" + name, copy, std::filesystem::copy_options::overwrite_existing);
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(std::make_shared<LMPageConfig>());
    doc->open(copy, "");
    docs.push_back(doc);
    ASSERT_TRUE(doc->isOpened());
    // A raw pointer obtained from the document, so it is used only while that document is open.
    DiDAZZezevo_lib *e = doc->mainEngine();
    const auto forms = doc->getForms();
    ASSERT_EQ(static_cast<int>(forms.size()), e->Field_GetNumFields());
    ASSERT_FALSE(forms.empty());
    std::shared_ptr<LMForm> text;
    for (int i = 0; i < e->Field_GetNumFields(); ++i) {
      EXPECT_EQ(forms[i]->title(), ToUTF8String(e->Field_GetTitle(i)));
      EXPECT_EQ(forms[i]->type(), std::string(e->Field_GetType(i)->getCString()));
      EXPECT_EQ(static_cast<int>(forms[i]->flag()), e->Field_GetFlags(i));
      // Every field hangs in the tree under its own name.
      EXPECT_EQ(doc->formTree()->findByFullName(forms[i]->title()) != nullptr, true) << forms[i]->title();
      // Picks the first text field that may be written; a read-only one would not do for the new
      // value.
      if (!text && forms[i]->fieldType() == LMForm::fieldTypeText && !forms[i]->isReadOnly()) text = forms[i];
    }
    ASSERT_TRUE(text);
    // Copied before the document closes, because the second document has to find the field again
    // by this title.
    const std::string title = text->title();
    text->updateValue("Written by the model");
    EXPECT_TRUE(doc->modify());
    ASSERT_TRUE(doc->save().value_or(false));
    doc->close();
    auto again = std::make_shared<LMZPDFDocument>();
    again->setPageConfig(std::make_shared<LMPageConfig>());
    again->open(copy, "");
    docs.push_back(again);
    ASSERT_TRUE(again->isOpened());
    EXPECT_EQ(fieldNamed(again, title)->value(), "Written by the model");
  }
}

TEST_F(FormModelTest, AnAreaGathersTheQuizFieldsItMeets) {
  std::map<int, std::string> objects;
  const auto widget = [](const std::string &title, const std::string &rect) {
    return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + title + ") /Rect [" + rect + "] /P 3 0 R >>";
  };
  // The area covers 0 to 100 in both directions. P1, P2 and the plain field lie inside it, and
  // K.P3, which starts at 150, lies outside.
  objects[10] = widget("ZAZIZEZEZ_G.AREA", "0 0 100 100");
  objects[11] = widget("ZAZIZEZEZ_G.P1.Q", "10 10 20 20");
  objects[12] = widget("ZAZIZEZEZ_H.P2.A", "30 30 40 40");
  objects[13] = widget("ZAZIZEZEZ_K.P3.Q", "150 150 160 160");
  objects[14] = widget("plain", "50 50 60 60");
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] >>";
  auto doc = open(PdfBuilder::documentWith(1, "/AcroForm << /Fields [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] >>", objects));
  ASSERT_EQ(doc->getForms().size(), 5u);
  auto g = doc->quizGroups().at("G");
  // The widgets join their fields when the page reads them.
  EXPECT_TRUE(g->getAreaGroups().empty());
  page(doc)->getAnnotations();
  const auto groups = g->getAreaGroups();
  std::vector<std::string> items;
  for (const auto &[item, group] : groups) items.push_back(item + ":" + group->groupName());
  // The area decides by position and not by group: H.P2 is gathered and keeps its own group H. The
  // area is listed too, while the plain field is left out for want of a quiz name.
  EXPECT_EQ(items, (std::vector<std::string>{"G.AREA:G", "G.P1:G", "H.P2:H"}));
}

namespace {

// Every object the player makes of a page weakly, to see what outlives the
// document.
struct Watched {
  std::weak_ptr<LMZPDFDocument> doc;
  std::vector<std::weak_ptr<LMPage>> pages;
  std::vector<std::weak_ptr<LMAnnotation>> annotations;
  std::vector<std::weak_ptr<LMLink>> links;
  std::vector<std::weak_ptr<LMForm>> forms;
  // Gives one word for each object still alive, so a failure shows both what was kept and how
  // many.
  std::vector<std::string> alive() const {
    std::vector<std::string> out;
    if (!doc.expired()) out.push_back("document");
    auto count = [&out](const auto &list, const char *what) {
      for (const auto &w : list)
        if (!w.expired()) out.push_back(what);
    };
    count(pages, "page"), count(annotations, "annotation"), count(links, "link"), count(forms, "form");
    return out;
  }
};

} // namespace

TEST_F(FormModelTest, NothingOfAClosedDocumentOutlivesIt) {
  // Two pages of widgets whose actions name fields (a reset of every field,
  // a submit of another field, a button that resets itself), beside a link
  // and a note: annotations, links and fields that hold each other.
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R 12 0 R 13 0 R] >>";
  objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [16 0 R 14 0 R 15 0 R] >>";
  objects[10] = "<< /Type /Annot /Subtype /Widget /Rect [10 10 60 25] /P 3 0 R /FT /Tx /T (a) /V (x) >>";
  // A reset action without a /Fields list applies to every field, yet the link names no targets
  // for it.
  objects[11] = "<< /Type /Annot /Subtype /Widget /Rect [10 30 60 45] /P 3 0 R /FT /Btn /Ff 65536 /T (all) "
                "/A << /S /ResetForm >> >>";
  objects[12] = "<< /Type /Annot /Subtype /Link /Rect [10 50 60 65] /A << /S /URI /URI (https://example.org/) >> >>";
  objects[13] = "<< /Type /Annot /Subtype /Text /Rect [10 70 30 90] /Contents (note) >>";
  objects[14] = "<< /Type /Annot /Subtype /Widget /Rect [10 10 60 25] /P 4 0 R /FT /Btn /Ff 65536 /T (send) "
                "/A << /S /SubmitForm /F << /FS /URL /F (https://example.org/f) >> /Fields [16 0 R] >> >>";
  objects[15] = "<< /Type /Annot /Subtype /Widget /Rect [10 30 60 45] /P 4 0 R /FT /Btn /Ff 65536 /T (self) "
                "/A << /S /ResetForm /Fields [15 0 R] >> >>";
  objects[16] = "<< /Type /Annot /Subtype /Widget /Rect [10 50 60 65] /P 4 0 R /FT /Tx /T (b) /V (y) >>";
  const std::string bytes =
      PdfBuilder::documentWith(2, "/AcroForm << /Fields [10 0 R 11 0 R 14 0 R 15 0 R 16 0 R] >>", objects);
  Watched watched;
  {
    // Unlike in the other tests, the document is not added to docs, as a reference kept there
    // could outlive this block and spoil the check.
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(std::make_shared<LMPageConfig>());
    doc->open(temp.write("cycle.pdf", bytes), "");
    ASSERT_TRUE(doc->isOpened());
    ASSERT_EQ(doc->getPageCount(), 2);
    watched.doc = doc;
    std::size_t targets = 0;
    for (int n = 1; n <= 2; ++n) {
      std::shared_ptr<LMZPDFPage> p = page(doc, n);
      ASSERT_TRUE(p);
      watched.pages.push_back(p);
      for (const std::shared_ptr<LMAnnotation> &a : p->getAnnotations()) {
        watched.annotations.push_back(a);
        for (const char *event : {"U", "D"}) {
          // An annotation may have no links for an event, so the result is tested before it is
          // used.
          if (auto links = a->getLinksWithEvent(event)) {
            for (const std::shared_ptr<LMLink> &l : *links) {
              watched.links.push_back(l);
              targets += l->targetFields().size();
            }
          }
        }
      }
    }
    for (const std::shared_ptr<LMForm> &f : doc->getForms()) watched.forms.push_back(f);
    // Four annotations on the first page and three on the second.
    EXPECT_EQ(watched.annotations.size(), 7u);
    EXPECT_EQ(targets, 2u); // "send" names b, "self" names itself; a reset of all names none
    // Closed while the test still holds it; the end of the block then drops the test's own
    // references, so whatever is alive afterwards is held by the objects themselves.
    doc->close();
  }
  EXPECT_EQ(watched.alive(), std::vector<std::string>{});
}
