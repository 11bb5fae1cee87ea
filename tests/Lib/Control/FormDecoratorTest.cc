// The form behaviour on a real document: check boxes and radio buttons
// operated by taps and saved, reset links, the in-place editor (its
// change test, its geometry, when its text reaches the field) and the
// input bar's previous and next field.
#include "FormTestUtil.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/View/Annotation/LMInputControlView.h"
#include "Porter/Shimkit/UITextField.h"
#include "Porter/Shimkit/UITextView.h"
#include "platform/base/NotificationCenter.h"
#include "platform/view/NativeView.h"
#include "platform/view/Window.h"

using namespace zzform;
using zztest::QuizDoc;

namespace {

// Keeps the order of the views, so one comparison covers a whole group and shows which widget is
// on.
std::vector<int> statesOf(const std::vector<std::shared_ptr<LMAnnotationView>> &views) {
  std::vector<int> out;
  for (const auto &v : views) out.push_back(v->annotation()->state());
  return out;
}

// The characters go into both fields, so a handler reading either one sees the same key; Shift+Tab
// is "\t" with the shift flag beside it.
plat::Event keyEvent(const std::string &chars, unsigned modifiers = 0) {
  plat::Event e(plat::EventType::KeyDown, {}, 0);
  e.setCharacters(chars);
  e.setCharactersIgnoringModifiers(chars);
  e.setModifierFlags(modifiers);
  return e;
}

} // namespace

// Both widgets belong to the one field "agree" and share the on value "Yes", so a tap on either
// has to switch both. The value for off is read from the untouched form instead of being spelled
// out, and the last save must give it again.
TEST(FormDecorator, CheckBoxWidgetsGoAllOnThenAllOffAndSave) {
  QuizDoc q;
  q.buttons("/FT /Btn /T (agree)", {"Yes", "Yes"});
  OpenForm form(q);
  auto widgets = form.viewsOf("agree");
  ASSERT_EQ(widgets.size(), 2u);
  EXPECT_EQ(statesOf(widgets), (std::vector<int>{0, 0}));
  // What the engine reads for the box off.
  const std::vector<std::string> off = form.savedValues({"agree"});
  ASSERT_EQ(off.size(), 1u);
  EXPECT_NE(off[0], "Yes");
  // The second widget switches the pair on and the first switches it off, which shows that neither
  // of them is special.
  form.tap(widgets[1]);
  EXPECT_EQ(statesOf(widgets), (std::vector<int>{1, 1}));
  EXPECT_EQ(form.savedValues({"agree"}), std::vector<std::string>{"Yes"});
  form.tap(widgets[0]);
  EXPECT_EQ(statesOf(widgets), (std::vector<int>{0, 0}));
  EXPECT_EQ(form.savedValues({"agree"}), off);
  EXPECT_EQ(form.formOf("agree")->playState(), LMPlayStateFinished);
}

TEST(FormDecorator, RadioTapOnTheButtonOnChangesNothingAnotherSwitches) {
  QuizDoc q;
  q.buttons("/FT /Btn /Ff 49152 /T (size)", {"S", "M", "L"}, "M");
  OpenForm form(q);
  auto widgets = form.viewsOf("size");
  ASSERT_EQ(widgets.size(), 3u);
  EXPECT_EQ(statesOf(widgets), (std::vector<int>{0, 1, 0}));
  form.tap(widgets[1]);
  EXPECT_EQ(statesOf(widgets), (std::vector<int>{0, 1, 0}));
  // Has to be checked before the next tap, which does change the field: a tap on the button
  // already on must not even mark the document as modified.
  EXPECT_FALSE(form.doc->modify());
  form.tap(widgets[2]);
  EXPECT_EQ(statesOf(widgets), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(form.savedValues({"size"}), std::vector<std::string>{"L"});
}

// The three fields cover three cases: "a" is listed and already holds its default, "b" is listed
// and differs from it, and "c" differs from its default but is not listed, so it must keep
// "other".
TEST(FormDecorator, AResetLinkResetsItsChangedTargetsOnly) {
  QuizDoc q;
  const int a = q.text("a", "kept", "/DV (kept)");
  const int b = q.text("b", "typed", "/DV (start)");
  q.text("c", "other", "/DV (first)");
  q.field("/FT /Btn /Ff 65536 /T (reset) /A << /S /ResetForm /Fields [" + std::to_string(a) + " 0 R " +
          std::to_string(b) + " 0 R] >>");
  OpenForm form(q);
  auto button = form.viewOf("reset");
  ASSERT_TRUE(button);
  // With a single decorator on "U", and that one the form's, the operation below can only reach
  // the reset through it.
  ASSERT_EQ(button->decoratorsOf("U").size(), 1u);
  EXPECT_EQ(button->decoratorsOf("U")[0]->kind(), LMDecoratorKind::Form);
  button->operationTouchPoint(std::string("U"), {});
  EXPECT_EQ(form.field("a")->value(), "kept");
  EXPECT_EQ(form.field("b")->value(), "start");
  EXPECT_EQ(form.field("c")->value(), "other");
  EXPECT_EQ(form.savedValues({"a", "b", "c"}), (std::vector<std::string>{"kept", "start", "other"}));
}

// Targets are found wherever the fields stand: after the button on its
// page, or on another page, by reference and by name.
TEST(FormDecorator, AResetLinkReachesTargetsAfterItAndOnAnotherPage) {
  QuizDoc q;
  // The link needs its targets' object numbers before they exist, so they are counted on from the
  // button's: "after" must be button + 1 and "away" button + 2. Adding or moving a field between
  // these calls would point the references at the wrong objects. "named" is looked up by title and
  // may stand anywhere.
  const int button = q.nextNum();
  q.field("/FT /Btn /Ff 65536 /T (reset) /A << /S /ResetForm /Fields [" + std::to_string(button + 1) + " 0 R " +
          std::to_string(button + 2) + " 0 R (named)] >>");
  q.text("after", "typed", "/DV (start)");
  q.fieldOnSecondPage("/FT /Tx /T (away) /V (typed) /DV (start)");
  q.text("named", "typed", "/DV (start)");
  q.text("other", "typed", "/DV (start)");
  OpenForm form(q);
  ASSERT_EQ(form.doc->getPageCount(), 2);
  auto v = form.viewOf("reset");
  ASSERT_TRUE(v);
  auto links = v->annotation()->getLinksWithEvent("U");
  ASSERT_TRUE(links && links->size() == 1u);
  std::vector<std::string> targets;
  // The expected list follows the order of the /Fields array, not the order of the pages.
  for (const auto &f : links->front()->targetFields()) targets.push_back(f->title());
  EXPECT_EQ(targets, (std::vector<std::string>{"after", "away", "named"}));
  v->operationTouchPoint(std::string("U"), {});
  for (const char *title : {"after", "away", "named"}) EXPECT_EQ(form.field(title)->value(), "start") << title;
  // This field also differs from its default, so a reset of the whole form would show here.
  EXPECT_EQ(form.field("other")->value(), "typed");
}

TEST(FormDecorator, TheChangeTestKeepsMaxLengthAndRefusesEmoji) {
  struct Case {
    const char *what;
    int maxLength;
    const char *current;
    plat::TextRange range;
    const char *replacement;
    bool allowed;
  };
  // The limit applies to the length after the change, in UTF-16 units: current minus selected plus
  // replacement. "abcde" with two selected takes "xy" (5 - 2 + 2 = 5) but not "xyz" (6). The
  // letter beyond the BMP is a surrogate pair, so "abc" grows to 5, which fits a limit of 5 and
  // not one of 4. The emoji rows have no limit or plenty of room, so only the emoji can be the
  // cause of the refusal. The range {9, 9} lies wholly outside "abcd" and must still be accepted.
  const Case cases[] = {
      {"one more to the limit", 5, "abcd", {4, 0}, "e", true},
      {"a paste of two past it", 5, "abcd", {4, 0}, "ef", false},
      {"a replaced selection", 5, "abcde", {1, 2}, "xy", true},
      {"a replacement grows it", 5, "abcde", {1, 2}, "xyz", false},
      {"no limit", 0, "abcd", {4, 0}, "a very long paste", true},
      {"a negative limit is none", -3, "abcd", {4, 0}, "efgh", true},
      {"an emoji, limit or not", 0, "", {0, 0}, "\xF0\x9F\x98\x80", false},
      {"an emoji among letters", 50, "ab", {2, 0}, "x\xE2\x9C\x88y", false},
      {"letters beyond the BMP count two", 5, "abc", {3, 0}, "\xF0\x9D\x90\x80", true},
      {"and so overflow", 4, "abc", {3, 0}, "\xF0\x9D\x90\x80", false},
      {"a range past the end", 5, "abcd", {9, 9}, "e", true},
  };
  // The limit is part of the field's dictionary, so each row needs a document of its own.
  for (const Case &c : cases) {
    QuizDoc q;
    q.text("name", "", "/MaxLen " + std::to_string(c.maxLength));
    OpenForm form(q);
    auto d = form.formOf("name");
    ASSERT_TRUE(d) << c.what;
    EXPECT_EQ(d->allowsChange(c.current, c.range, c.replacement), c.allowed) << c.what;
  }
}

TEST(FormDecorator, TypedTextReachesTheFieldOnlyWhenEditingEnds) {
  QuizDoc q;
  q.text("name", "abcd", "/MaxLen 5");
  q.text("other", "");
  OpenForm form(q);
  auto v = form.viewOf("name");
  auto d = form.formOf("name");
  form.tap(v);
  auto editor = std::dynamic_pointer_cast<UITextField>(d->textField());
  ASSERT_TRUE(editor);
  EXPECT_EQ(form.window->firstResponder(), editor.get());
  EXPECT_EQ(editor->getText(), "abcd");
  // The editor's own typing goes through the change test.
  EXPECT_TRUE(editor->insertText("e"));
  // "abcd" plus "e" has reached the limit of 5, so this letter is refused and the editor's text
  // stays as it was. The field still holds "abcd", as nothing has been committed.
  EXPECT_FALSE(editor->insertText("f"));
  EXPECT_EQ(editor->getText(), "abcde");
  EXPECT_EQ(form.field("name")->value(), "abcd");

  // A touch ending on the field itself keeps editing; on another ends it.
  auto &center = plat::NotificationCenter::defaultCenter();
  auto own = std::make_shared<LMTouchCoordination>(form.page, nullptr, v, form.pageView, nullptr);
  center.post(form.doc->postName("AnnotationTouchUp"), own);
  EXPECT_EQ(form.window->firstResponder(), editor.get());
  EXPECT_EQ(form.field("name")->value(), "abcd");
  // The same notification, but carrying another annotation's view. Now the editor gives up the
  // focus, is hidden and not discarded, and its text goes to the field and into the saved
  // document.
  auto other = std::make_shared<LMTouchCoordination>(form.page, nullptr, form.viewOf("other"), form.pageView, nullptr);
  center.post(form.doc->postName("AnnotationTouchUp"), other);
  EXPECT_NE(form.window->firstResponder(), editor.get());
  EXPECT_TRUE(editor->isHidden());
  EXPECT_EQ(form.field("name")->value(), "abcde");
  EXPECT_EQ(form.savedValues({"name"}), std::vector<std::string>{"abcde"});

  // A second tap reuses the editor; Return ends editing, and so does a tap
  // on the page.
  const std::size_t subviews = v->subviews().size();
  // The subviews were counted with the hidden editor among them, so an equal count after this tap
  // means that no second editor was added.
  form.tap(v);
  EXPECT_EQ(d->textField(), editor);
  EXPECT_EQ(v->subviews().size(), subviews);
  EXPECT_FALSE(editor->isHidden());
  // Selecting all five characters makes room: 5 - 5 + 2 = 2. Without the selection "xy" would make
  // 7 and be refused.
  editor->setSelectedRange({0, 5});
  EXPECT_TRUE(editor->insertText("xy"));
  editor->keyDown(keyEvent("\r"));
  EXPECT_EQ(form.field("name")->value(), "xy");
  form.tap(v);
  // Goes in behind the "xy" committed before, so the field ends as "xyz".
  EXPECT_TRUE(editor->insertText("z"));
  center.post(form.doc->postName("PageViewOneTap"), nullptr);
  EXPECT_EQ(form.field("name")->value(), "xyz");
}

TEST(FormDecorator, TheEditorIsLaidOutLargerAndShrunkBack) {
  struct Case {
    double zoom;
    bool multiline;
    double layoutFactor; // of the view's size
    double fontFactor;   // of the view's font size
  };
  // In the single-line rows the layout factor is twice the zoom (1.5 gives 3, 1 gives 2) and the
  // font is doubled. The multi-line row keeps the view's size and halves the font at zoom 2.
  for (const Case &c : {Case{1.5, false, 3, 2}, Case{1, false, 2, 2}, Case{2, true, 1, 0.5}}) {
    QuizDoc q;
    q.text("name", "abc", c.multiline ? "/Ff 4096 /DA (/Helv 10 Tf 0 g)" : "/DA (/Helv 10 Tf 0 g)");
    OpenForm form(q, c.zoom);
    auto v = form.viewOf("name");
    form.tap(v);
    auto editor = form.formOf("name")->textField();
    ASSERT_TRUE(editor) << c.zoom;
    const plat::Rect b = v->bounds();
    const plat::Rect f = editor->frame();
    EXPECT_DOUBLE_EQ(f.size.width, b.size.width * c.layoutFactor) << c.zoom;
    EXPECT_DOUBLE_EQ(f.size.height, b.size.height * c.layoutFactor) << c.zoom;
    // The larger frame must share the view's centre, because the shrinking works about the centre.
    // A view 100 wide with factor 3 gets a frame from -100 to 200; a third of that around 50 is 0
    // to 100, the view again. The frame read here is the layout size, before the transform.
    EXPECT_DOUBLE_EQ(f.origin.x + f.size.width / 2, b.size.width / 2) << c.zoom;
    EXPECT_DOUBLE_EQ(f.origin.y + f.size.height / 2, b.size.height / 2) << c.zoom;
    // Both kinds of editor can be reached through this interface, so the font check serves
    // single-line and multi-line rows alike.
    auto *platEditor = dynamic_cast<plat::Editor *>(editor.get());
    ASSERT_TRUE(platEditor);
    EXPECT_NEAR(platEditor->font().size(), v->fontSize(std::nullopt) * c.fontFactor, 1e-9) << c.zoom;
    // Drawn, and placed by the window, exactly over the field.
    const plat::Rect drawn = editor->layer()->presentation().frame();
    // The layer's presentation has the transform applied, so in the view's own coordinates it must
    // come out as the view's bounds.
    EXPECT_NEAR(drawn.origin.x, 0, 1e-9) << c.zoom;
    EXPECT_NEAR(drawn.origin.y, 0, 1e-9) << c.zoom;
    EXPECT_NEAR(drawn.size.width, b.size.width, 1e-9) << c.zoom;
    EXPECT_NEAR(drawn.size.height, b.size.height, 1e-9) << c.zoom;
    // The placing is asked for here, before placedRect() is read. The field is converted to the
    // content view's coordinates to be compared with it.
    form.window->placeNativeViews();
    auto *native = dynamic_cast<plat::NativeView *>(editor.get());
    ASSERT_TRUE(native);
    const plat::Rect field = v->convertRectToView(b, form.window->contentView().get());
    const plat::Rect placed = native->placedRect();
    EXPECT_NEAR(placed.origin.x, field.origin.x, 1e-6) << c.zoom;
    EXPECT_NEAR(placed.origin.y, field.origin.y, 1e-6) << c.zoom;
    EXPECT_NEAR(placed.size.width, field.size.width, 1e-6) << c.zoom;
    EXPECT_NEAR(placed.size.height, field.size.height, 1e-6) << c.zoom;
    if (!c.multiline) {
      auto tf = std::dynamic_pointer_cast<UITextField>(editor);
      // The transform is the inverse of the layout factor: a third for the first row, a half for
      // the second.
      EXPECT_NEAR(tf->transform().a, 1 / c.layoutFactor, 1e-12) << c.zoom;
      EXPECT_NEAR(tf->transform().d, 1 / c.layoutFactor, 1e-12) << c.zoom;
    } else {
      EXPECT_TRUE(std::dynamic_pointer_cast<UITextView>(editor));
    }
  }
}

// A check box and a read-only text field stand between the two editable fields, so reaching
// "second" takes two skips.
TEST(FormDecorator, TheBarMovesToTheNextTextFieldSkippingOthers) {
  QuizDoc q;
  q.text("first");
  q.checkBox("box", "Yes", false);
  q.text("locked", "", "/Ff 1");
  q.text("second");
  OpenForm form(q);
  form.tap("first");
  auto bar = form.formOf("first")->inputControll();
  ASSERT_TRUE(bar);
  // Both neighbours are looked up before they are read. "first" has no field before it, so its
  // previous view stays null.
  bar->initPrev(nullptr);
  bar->initNext(nullptr);
  EXPECT_FALSE(bar->prevView());
  EXPECT_EQ(bar->nextView(), form.viewOf("second"));
  // A read-only field gets no editor.
  form.tap("locked");
  EXPECT_FALSE(form.formOf("locked")->textField());

  // Tab moves there, committing what was typed.
  auto first = std::dynamic_pointer_cast<UITextField>(form.formOf("first")->textField());
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->insertText("one"));
  // One key does three things: it ends editing in "first", commits "one", and opens the editor of
  // "second" with the focus, without a tap there.
  first->keyDown(keyEvent("\t"));
  EXPECT_EQ(form.field("first")->value(), "one");
  auto second = std::dynamic_pointer_cast<UITextField>(form.formOf("second")->textField());
  ASSERT_TRUE(second);
  EXPECT_EQ(form.window->firstResponder(), second.get());
  auto back = form.formOf("second")->inputControll();
  back->initNext(nullptr);
  EXPECT_FALSE(back->nextView());
  // This bar had only its next field looked up by the test, and there is none; going back must
  // find the previous field by itself. The focus returns to the same editor object that "first"
  // had before.
  second->keyDown(keyEvent("\t", plat::ShiftKey));
  EXPECT_EQ(form.window->firstResponder(), first.get());
}

// The fake counts its calls and keeps the superview it was given, so the test can see how the
// decorator drives an option list without showing one.
TEST(FormDecorator, ListBoxesPopUpTheInstalledOptionList) {
  struct FakeOptions : LMOptionsFormPlayer {
    void setSuperview(const std::shared_ptr<UIView> &v) override { superview = v; }
    void play() override { ++plays; }
    bool stop() override { return ++stops > 0; }
    std::shared_ptr<UIView> superview;
    int plays = 0, stops = 0;
  };
  std::vector<std::shared_ptr<FakeOptions>> made;
  // The maker holds a reference to the local vector, so it has to be taken out again before the
  // test returns; a later list box would otherwise write to a vector that is gone.
  LMOptionsFormPlayer::setMaker([&made](const std::shared_ptr<LMForm> &, const std::shared_ptr<lumPDFPlayer> &) {
    made.push_back(std::make_shared<FakeOptions>());
    return made.back();
  });
  QuizDoc q;
  q.field("/FT /Ch /Ff 131072 /T (pick) /Opt [(a) (b)] /V (a)");
  {
    OpenForm form(q);
    form.tap("pick");
    form.tap("pick");
    // Two taps make one player and play it twice: the decorator keeps the list it made first.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->plays, 2);
    EXPECT_EQ(made[0]->superview, form.viewOf("pick"));
  }
  // Done after the inner block, so the form is closed while the maker is still in place.
  LMOptionsFormPlayer::setMaker({});
}
