// Labels, buttons, text fields and text views, tool bars and tables on the
// headless host: what each reads back, the first responder steps with their
// re-entry guard, the editor callbacks in order, the fitting size of a text
// view, field text that is the text typed (not a placeholder), secure entry,
// and input that must be refused.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "Porter/Shimkit/UIButton.h"
#include "Porter/Shimkit/UILabel.h"
#include "Porter/Shimkit/UITableView.h"
#include "Porter/Shimkit/UITextField.h"
#include "Porter/Shimkit/UITextView.h"
#include "Porter/Shimkit/UIToolbar.h"
#include "ShimkitPlatform.h"
#include "TempDir.h"
#include "platform/base/Log.h"
#include "platform/base/Platform.h"
#include "platform/graphics/TextLayout.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/Window.h"

namespace {

using shimkittest::HeadlessPlatform;

// Exercises the text controls, tool bar and table through a headless window peer that types,
// clicks and takes snapshots as a user's desktop would. Delegates note each callback as a short
// string, so order, count and arguments are compared in one step, and their flags make them
// refuse. Editing passes from peer to control to delegate, and a refusal must leave text and first
// responder alone. Ranges are written as location+length, counted in UTF-16 units.
std::string rangeText(plat::TextRange r) { return std::to_string(r.location) + "+" + std::to_string(r.length); }

int differingPixels(const plat::Image &a, const plat::Image &b) {
  // Images of different sizes give -1, which fails both the "equal" checks (0) and the "different"
  // checks (above 0).
  if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return -1;
  int n = 0;
  for (int y = 0; y < a.pixelHeight(); ++y)
    for (int x = 0; x < a.pixelWidth(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

// Notes every callback; refuses what it is told to.
struct FieldLog : UITextFieldDelegate {
  // The refuse flag is read at the time of the call, so a test can change it between two key
  // presses.
  bool textFieldShouldBeginEditing(UITextField &) override { return note("begin", refuseBegin); }
  bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField &, plat::TextRange r,
                                                               const std::string &s) override {
    // Refuses only a replacement that equals refusedText as a whole. Typed text arrives one
    // character at a time, so a single character is what a test sets there.
    return note("change " + rangeText(r) + " '" + s + "'", s == refusedText);
  }
  bool textFieldShouldEndEditing(UITextField &) override { return note("end", refuseEnd); }
  bool textFieldShouldReturn(UITextField &) override { return note("return", refuseReturn); }
  bool note(const std::string &what, bool refuse) {
    // Noted before the answer is given, so refused questions appear in the list as well.
    calls.push_back(what);
    return !refuse;
  }
  std::vector<std::string> calls;
  bool refuseBegin = false, refuseEnd = false, refuseReturn = false;
  std::string refusedText = "\x01"; // nothing typed matches
};

struct ViewLog : UITextViewDelegate {
  // The text view asks twice at each step. The names starting with "text" belong to the first,
  // general round and the plain ones to the second, so the notes show which round was reached.
  bool textShouldBeginEditing(UITextView &) override { return note("text begin"); }
  bool textViewShouldChangeTextInRangeReplacementString(UITextView &, plat::TextRange r,
                                                        const std::string &s) override {
    // Refusing in this first round must keep the second change callback from being asked at all.
    return note("text change " + rangeText(r) + " '" + s + "'", s == refusedText);
  }
  bool textShouldEndEditing(UITextView &) override { return note("text end"); }
  // A notice and not a question, so the answer from note() is dropped.
  void textDidEndEditing(UITextView &) override { note("did end"); }
  bool textViewShouldBeginEditing(UITextView &) override { return note("begin", refuseBegin); }
  bool textViewShouldChangeTextInRangeReplacementText(UITextView &, plat::TextRange r, const std::string &s) override {
    return note("change " + rangeText(r) + " '" + s + "'");
  }
  bool textViewShouldEndEditing(UITextView &) override { return note("end"); }
  bool note(const std::string &what, bool refuse = false) {
    calls.push_back(what);
    return !refuse;
  }
  std::vector<std::string> calls;
  bool refuseBegin = false;
  std::string refusedText = "\x01";
};

class ControlsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The window has to exist before the peer that is built on it.
    window = plat::Window::create({300, 200});
    peer = std::make_unique<plat::HeadlessWindowPeer>(window, plat::Size{300, 200});
  }
  // Members are destroyed in reverse order, so the peer goes first, then the window, and the
  // platform they depend on goes last.
  HeadlessPlatform platform;
  std::shared_ptr<plat::Window> window;
  std::unique_ptr<plat::HeadlessWindowPeer> peer;
};

TEST_F(ControlsTest, ALabelReadsBackItsTextAndNeitherEditsNorSelects) {
  auto label = UILabel::create({10, 10, 100, 20});
  EXPECT_FALSE(label->isEditable());
  EXPECT_FALSE(label->isSelectable());
  EXPECT_FALSE(label->isBezeled());
  EXPECT_FALSE(label->drawsBackground());
  EXPECT_EQ(label->getNumberOfLines(), 0);
  const std::string big(1 << 20, 'x');
  for (const std::string &t : {std::string("Play"),
                               std::string("Gr\xC3\xBC\xC3\x9F"
                                           "e \U0001F600"),
                               std::string(), big}) {
    label->setText(t);
    EXPECT_EQ(label->text(), t);
    EXPECT_EQ(label->getText(), t);
  }
  // Setting nothing is the same as setting the empty text.
  label->setText(std::nullopt);
  EXPECT_EQ(label->text(), "");
  // Text that is not UTF-8, or holds a NUL, is refused and logged.
  label->setText("kept");
  plat::LogCapture log;
  // A byte that UTF-8 never uses, a NUL in the middle (the explicit length keeps the literal from
  // ending there), and an emoji cut after three of its four bytes. The former text stays each
  // time.
  for (const std::string &bad : {std::string("a\xff"), std::string("a\0b", 3), std::string("\xF0\x9F\x98")}) {
    label->setText(bad);
    EXPECT_EQ(label->text(), "kept");
  }
  EXPECT_TRUE(log.contains("not UTF-8"));
  struct Case {
    long given, read;
  };
  // Only 0, 1 and 2 are kept; anything else reads back as 0. The 3 comes right after the 2, which
  // shows that a bad value resets the alignment and does not leave the old one.
  for (const Case &c : std::vector<Case>{{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}, {1L << 40, 0}}) {
    label->setTextAlignment(c.given);
    EXPECT_EQ(label->getTextAlignment(), c.read) << c.given;
  }
  // The desktop toolkit's numbers: 1 right, 2 centre.
  label->setTextAlignment(1);
  EXPECT_EQ(label->alignment(), plat::TextLayout::Alignment::Right);
  label->setTextAlignment(2);
  EXPECT_EQ(label->alignment(), plat::TextLayout::Alignment::Center);
  label->setNumberOfLines(2);
  EXPECT_EQ(label->getNumberOfLines(), 2);
  label->setAdjustsFontSizeToFitWidth(true);
  label->setMinimumScaleFactor(0.5);
  EXPECT_TRUE(label->adjustsFontSizeToFitWidth());
  EXPECT_EQ(label->minimumScaleFactor(), 0.5);
}

// Adds nothing of its own; it exists to show that the templated maker builds the class it is asked
// for.
struct RoundButton : UIButton {};

TEST_F(ControlsTest, ButtonsSwapTheirTitlesAndColourTheShownOne) {
  auto round = UIButton::buttonWithType<RoundButton>(1);
  // typeid on a reference to the base reports the class of the object itself, so this tells a real
  // RoundButton from a plain UIButton.
  const UIButton &made = *round;
  EXPECT_EQ(typeid(made), typeid(RoundButton));
  EXPECT_EQ(round->buttonType(), 1);
  auto plain = UIButton::buttonWithType(0);
  const UIButton &plainMade = *plain;
  EXPECT_EQ(typeid(plainMade), typeid(UIButton));

  auto button = UIButton::buttonWithType(0);
  // The title for the selected state is set while the button is not selected, so it has to be
  // stored for later and not shown at once.
  button->setTitleForState("A", UIButton::stateSelected);
  button->setTitleForState("B", UIButton::stateNormal);
  EXPECT_EQ(button->normalTitle(), "B");
  struct Step {
    bool selected;
    const char *shown;
  };
  // The repeated true is the important step: choosing a title by swapping on every call would
  // bring "B" back, so setting the state already held must change nothing.
  for (const Step &s : std::vector<Step>{{true, "A"}, {false, "B"}, {true, "A"}, {true, "A"}, {false, "B"}}) {
    button->setSelected(s.selected);
    EXPECT_EQ(button->isSelected(), s.selected);
    EXPECT_EQ(button->shownTitle(), s.shown);
  }

  // A colour before any title colours the current one; a later title is plain.
  auto fresh = UIButton::create({0, 0, 80, 30});
  fresh->setTitleColorForState(UIColor::gray(0.5), UIButton::stateNormal);
  EXPECT_EQ(fresh->titleColor(), UIColor::gray(0.5));
  fresh->setTitleForState("Close", UIButton::stateNormal);
  // A new title drops the colour given before it. Callers that want a coloured title must set the
  // title first and the colour second.
  EXPECT_EQ(fresh->titleColor(), std::nullopt);
  fresh->setTitleColorForState(UIColor::rgb(1, 0, 0), UIButton::stateSelected); // the state is not told apart
  EXPECT_EQ(fresh->titleColor(), UIColor::rgb(1, 0, 0));
  fresh->setSelected(true); // a title swapped in is plain too
  EXPECT_EQ(fresh->titleColor(), std::nullopt);

  // Nothing (nil) for a title or a colour; a title that is not UTF-8 changes nothing.
  fresh->setTitleColorForState(UIColor::rgb(0, 0, 1), 0);
  fresh->setTitleForState(std::nullopt, UIButton::stateNormal);
  EXPECT_EQ(fresh->shownTitle(), "");
  EXPECT_EQ(fresh->normalTitle(), "");
  // Setting no colour removes the blue given above; the empty title did not refuse it.
  fresh->setTitleColorForState(std::nullopt, 0);
  EXPECT_EQ(fresh->titleColor(), std::nullopt);
  fresh->setTitleForState("Ok", 0);
  fresh->setTitleColorForState(UIColor::rgb(0, 0, 1), 0);
  plat::LogCapture log;
  // A lone lead byte whose second byte is absent. It must be refused before anything is touched,
  // since a title that is accepted also clears the colour, and the blue is expected to survive.
  fresh->setTitleForState(std::string("\xC3", 1), 0);
  EXPECT_EQ(fresh->shownTitle(), "Ok");
  EXPECT_EQ(fresh->normalTitle(), "Ok");
  EXPECT_EQ(fresh->titleColor(), UIColor::rgb(0, 0, 1));
}

TEST_F(ControlsTest, BecomingAndResigningFirstResponderGoThroughTheWindowOnce) {
  auto view = UITextView::create({10, 10, 200, 80});
  auto log = std::make_shared<ViewLog>();
  view->setDelegate(log);
  // Not in a window: nothing to become or resign in.
  EXPECT_FALSE(view->becomeFirstResponder());
  window->contentView()->addSubview(view);
  // Being in the window is not enough to resign. The answer is NO and the delegate hears nothing.
  EXPECT_FALSE(view->resignFirstResponder()); // not the first responder
  EXPECT_TRUE(log->calls.empty());

  // The window's call back comes through once: the editor is asked once.
  EXPECT_TRUE(view->becomeFirstResponder());
  EXPECT_EQ(window->firstResponder(), view.get());
  // Becoming first responder makes the window the key window too, without a separate call.
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(log->calls, (std::vector<std::string>{"text begin", "begin"}));
  // Already the first responder: NO, and the window is left alone.
  log->calls.clear();
  EXPECT_FALSE(view->becomeFirstResponder());
  EXPECT_EQ(window->firstResponder(), view.get());
  EXPECT_TRUE(log->calls.empty());

  EXPECT_TRUE(view->resignFirstResponder());
  EXPECT_EQ(window->firstResponder(), nullptr);
  // The two questions come first and the notice last, so a delegate is told of the end only after
  // both rounds have agreed.
  EXPECT_EQ(log->calls, (std::vector<std::string>{"text end", "end", "did end"}));
  EXPECT_FALSE(view->resignFirstResponder());

  // Refused by the delegate: NO, no first responder, and the guard is down
  // again, so the next try asks anew.
  log->calls.clear();
  // The refusal comes in the second round, after the first has already agreed, so the view must
  // back out of a start that was half made.
  log->refuseBegin = true;
  EXPECT_FALSE(view->becomeFirstResponder());
  EXPECT_EQ(window->firstResponder(), nullptr);
  log->refuseBegin = false;
  EXPECT_TRUE(view->becomeFirstResponder());
  // One pair from the refused try and one from the accepted try. With the guard left up, the
  // second pair would be absent.
  EXPECT_EQ(log->calls, (std::vector<std::string>{"text begin", "begin", "text begin", "begin"}));

  // The window moving the first responder on (a click elsewhere) ends
  // editing once through the same steps.
  auto field = UITextField::create({10, 120, 200, 24});
  auto fieldLog = std::make_shared<FieldLog>();
  field->setDelegate(fieldLog);
  window->contentView()->addSubview(field);
  log->calls.clear();
  // Here the window is asked directly, not the field, so the old editor has to be ended by the
  // window's own change of first responder.
  EXPECT_TRUE(window->makeFirstResponder(field.get()));
  EXPECT_EQ(window->firstResponder(), field.get());
  EXPECT_EQ(log->calls, (std::vector<std::string>{"text end", "end", "did end"}));
  EXPECT_EQ(fieldLog->calls, std::vector<std::string>{"begin"});
}

TEST_F(ControlsTest, EditorCallbacksArriveInOrderAndRefusalsChangeNothing) {
  auto field = UITextField::create({10, 10, 200, 24});
  auto log = std::make_shared<FieldLog>();
  field->setDelegate(log);
  window->contentView()->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  peer->type("ab");
  // Replaces the range 0+1 and leaves the caret behind the new text, which is why the refused "!"
  // below is reported at 2+0.
  EXPECT_TRUE(field->replaceCharacters({0, 1}, "XY")); // a paste over "a"
  log->refusedText = "!";
  peer->type("!");
  EXPECT_EQ(field->getText(), "XYb");
  log->refuseReturn = true;
  // Return is pressed three times. The first is refused at "return", the second passes that and is
  // refused at "end", and only the third gets through both and gives up the first responder.
  peer->key("\r");
  EXPECT_EQ(window->firstResponder(), field.get());
  log->refuseReturn = false;
  log->refuseEnd = true;
  peer->key("\r");
  EXPECT_EQ(window->firstResponder(), field.get());
  log->refuseEnd = false;
  peer->key("\r");
  EXPECT_EQ(window->firstResponder(), nullptr);
  // Typing "ab" gives two separate changes, while the two-character replacement gives a single
  // one.
  EXPECT_EQ(log->calls, (std::vector<std::string>{"begin", "change 0+0 'a'", "change 1+0 'b'", "change 0+1 'XY'",
                                                  "change 2+0 '!'", "return", "return", "end", "return", "end"}));
  EXPECT_EQ(field->getText(), "XYb");

  auto view = UITextView::create({10, 50, 200, 80});
  auto viewLog = std::make_shared<ViewLog>();
  view->setDelegate(viewLog);
  window->contentView()->addSubview(view);
  ASSERT_TRUE(view->becomeFirstResponder());
  peer->type("a");
  // In a text view the key goes through the change callbacks as a line feed. In the field above it
  // asked "return" instead and could end editing.
  peer->key("\r"); // a line break, still editing
  viewLog->refusedText = "c";
  peer->type("bc");
  EXPECT_EQ(view->getText(), "a\nb");
  EXPECT_EQ(window->firstResponder(), view.get());
  // "b" is noted in both rounds, but "c" only in the first: refused there, it is not asked about
  // again and never enters the text.
  EXPECT_EQ(viewLog->calls, (std::vector<std::string>{"text begin", "begin", "text change 0+0 'a'", "change 0+0 'a'",
                                                      "text change 1+0 '\n'", "change 1+0 '\n'", "text change 2+0 'b'",
                                                      "change 2+0 'b'", "text change 3+0 'c'"}));
}

TEST_F(ControlsTest, AFieldsTextIsWhatWasTypedNotItsPlaceholder) {
  auto field = UITextField::create({10, 10, 200, 24});
  window->contentView()->addSubview(field);
  // As the form decorator does: fill in the value, let the user type, read it back.
  field->setText("old value");
  EXPECT_EQ(field->text(), "old value");
  EXPECT_EQ(field->placeholder(), "");
  // The peer's own copy is checked besides the field's, so a value stored without reaching the
  // screen would be noticed.
  EXPECT_EQ(peer->peerOf(*field)->shownText(), "old value");
  field->setText(std::nullopt);
  ASSERT_TRUE(field->becomeFirstResponder());
  peer->type("abc");
  // With no delegate to refuse, Return ends editing and the typed text stays.
  peer->key("\r");
  EXPECT_EQ(window->firstResponder(), nullptr);
  EXPECT_EQ(field->getText(), "abc");
  // Typed over a filled-in value.
  field->setText("old");
  ASSERT_TRUE(field->becomeFirstResponder());
  // With all of "old" selected, the first typed letter replaces it and the other two follow, so
  // nothing of the old value is left over.
  field->setSelectedRange({0, 3});
  peer->type("new");
  EXPECT_TRUE(field->resignFirstResponder());
  EXPECT_EQ(field->getText(), "new");
  // The placeholder shows only while the field is empty, and is not its text.
  field->setPlaceholder("Name");
  // Setting the placeholder must not disturb the text in place; emptying the field later must not
  // make the placeholder count as text.
  EXPECT_EQ(field->getText(), "new");
  field->setText("");
  EXPECT_EQ(field->getText(), "");
  EXPECT_EQ(field->placeholder(), "Name");
}

TEST_F(ControlsTest, ASecureFieldShowsBulletsAndKeepsItsTextOutOfTheLog) {
  auto secret = UITextField::create({10, 10, 150, 24});
  auto bullets = UITextField::create({10, 50, 150, 24});
  window->contentView()->addSubview(secret);
  window->contentView()->addSubview(bullets);
  // Capturing starts before the first key press, so every message logged while typing is included.
  plat::LogCapture log;
  secret->setSecureTextEntry(true);
  EXPECT_TRUE(secret->isSecureTextEntry());
  ASSERT_TRUE(secret->becomeFirstResponder());
  peer->type("hunter2");
  secret->replaceCharacters({7, 0}, std::string("\xff", 1)); // refused and logged
  // Position 99 lies far beyond the seven characters. Like the bad byte before it, this is meant
  // to provoke a refusal message that might quote the field's text.
  secret->replaceCharacters({99, 0}, "x");
  EXPECT_EQ(secret->getText(), "hunter2");
  EXPECT_EQ(peer->peerOf(*secret)->shownText(), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
  // With no entries the loop below would pass without checking anything.
  ASSERT_FALSE(log.entries().empty());
  for (const plat::LogEntry &e : log.entries()) EXPECT_EQ(e.message.find("hunter"), std::string::npos) << e.message;
  // Editing is ended first, so that neither field is in use when the pictures are taken.
  secret->resignFirstResponder();
  // Drawn as seven bullets are: the snapshot of each field alone is the same.
  bullets->setText("\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
  // Both fields get the same frame and are hidden in turn. Any differing pixel then comes from how
  // the text is drawn and not from where.
  bullets->setFrame(secret->frame());
  bullets->setHidden(true);
  plat::ImageRef masked = peer->snapshot();
  bullets->setHidden(false);
  secret->setHidden(true);
  plat::ImageRef shown = peer->snapshot();
  ASSERT_TRUE(masked && shown);
  EXPECT_EQ(differingPixels(*masked, *shown), 0);
  // No longer secure, the text shows.
  secret->setHidden(false);
  bullets->setHidden(true);
  secret->setSecureTextEntry(false);
  EXPECT_EQ(peer->peerOf(*secret)->shownText(), "hunter2");
  // Guards the comparison above: had the pictures come out blank, they would have matched each
  // other, but the unmasked text would not differ from them either.
  EXPECT_GT(differingPixels(*masked, *peer->snapshot()), 0);
}

TEST_F(ControlsTest, EditorsRefuseBadTextAndBadRanges) {
  auto field = UITextField::create({10, 10, 200, 24});
  auto view = UITextView::create({10, 50, 200, 80});
  window->contentView()->addSubview(field);
  window->contentView()->addSubview(view);
  const std::string emoji = "a\U0001F600b"; // UTF-16: a, two halves, b
  for (UITextInput *input : std::vector<UITextInput *>{field.get(), view.get()}) {
    // The range call belongs to the desktop editor and not to the shared input interface. A cast
    // to a reference throws if the control is not an editor, so the test cannot go on with a null.
    auto &editor = dynamic_cast<plat::Editor &>(*input);
    plat::LogCapture log;
    input->setText(emoji);
    // A NUL, a NUL disguised as an overlong two-byte form, and half of a surrogate pair written as
    // UTF-8. None of them is valid text here, and each leaves the emoji string in place.
    for (const std::string &bad : {std::string("x\0y", 3), std::string("\xC0\x80"), std::string("\xED\xA0\x80")}) {
      input->setText(bad);
      EXPECT_EQ(input->getText(), emoji);
    }
    struct Case {
      plat::TextRange range;
      std::string replacement;
      bool taken;
    };
    // The cases run in order on one text of four units: a at 0, the emoji at 1 and 2, b at 3. For
    // the wrapping ones a plain sum misleads: 3 + SIZE_MAX is 2 and SIZE_MAX + 2 is 1, both
    // seemingly inside the text.
    const std::vector<Case> cases = {
        {{2, 1}, "", false},                   // the emoji's second half alone
        {{1, 1}, "Z", false},                  // its first half alone
        {{2, 0}, "Z", false},                  // between its halves
        {{5, 0}, "Z", false},                  // past the end
        {{3, SIZE_MAX}, "", false},            // a length that wraps
        {{SIZE_MAX, 2}, "", false},            // a location that wraps
        {{0, 0}, std::string("\0", 1), false}, // a NUL typed
        {{1, 2}, "\U0001F44D", true},          // the whole emoji
        {{4, 0}, "!", true},                   // at the end
    };
    for (const Case &c : cases) EXPECT_EQ(editor.replaceCharacters(c.range, c.replacement), c.taken);
    // The new emoji also takes two units, so the length is still 4 when "!" is put at 4. The
    // refused cases left nothing behind.
    EXPECT_EQ(input->getText(), "a\U0001F44Db!");
    EXPECT_TRUE(log.contains("refused"));
    // A megabyte of text is taken whole and edited at its end.
    std::string big(1 << 20, 'm');
    input->setText(big);
    // The text is plain ASCII, so its byte count is also its length in UTF-16 units and the range
    // starts exactly at the end.
    EXPECT_TRUE(editor.replaceCharacters({big.size(), 0}, "."));
    EXPECT_EQ(input->getText().size(), big.size() + 1);
    input->setText(std::nullopt);
    EXPECT_EQ(input->getText(), "");
  }
}

TEST_F(ControlsTest, ATextViewFitsItsWidestLineAndItsLaidOutHeight) {
  auto view = UITextView::create({0, 0, 400, 100});
  const plat::Font font = view->font();
  // Measures a string without a wrapping width, which gives the natural width of a line and the
  // height of one line.
  auto lineSize = [&](const std::string &s) { return plat::TextLayout(s, font).size(); };
  struct Case {
    std::string text;
    std::string widest;
  };
  for (const Case &c : std::vector<Case>{{"ab\nabcdefgh", "abcdefgh"}, {"WWWW\ni\n\nii", "WWWW"}, {"one", "one"}}) {
    view->setText(c.text);
    // The used height: the whole text wrapped at the container's width.
    plat::TextLayout all(c.text, font);
    // The container is the view's 400 less the inset on both sides; wrapping at the full 400 could
    // give a different height.
    all.setWidth(400 - 2 * view->textContainerInset().width);
    // The offered size plays no part in the values expected below, which come from the text and
    // the view's own width.
    plat::Size s = view->sizeThatFits({1000, 1000});
    // The width is that of the widest line plus the height of one line as spare room. Widest is
    // meant in drawn width, so every line has to be measured.
    EXPECT_EQ(s.width, lineSize(c.widest).width + lineSize(c.widest).height) << c.text;
    EXPECT_EQ(s.height, all.size().height) << c.text;
    EXPECT_GT(s.height, lineSize(c.widest).height * (c.text.find('\n') != std::string::npos ? 1.5 : 0.5));
  }
  view->setText("");
  // The spare room is not added when there is no text; the width is then exactly 0.
  EXPECT_EQ(view->sizeThatFits({10, 10}).width, 0);
}

TEST_F(ControlsTest, TypingAttributesGiveTheFreeTextEditorItsLineHeight) {
  // As the markup decorator sets its editor up: fs = 16, lines of 1.25 fs.
  auto view = UITextView::create({0, 0, 300, 200});
  view->setFont(plat::Font::systemFont(16));
  view->setText("one\ntwo\nthree");
  double plain = view->sizeThatFits({300, 200}).height;
  // Starts from the attributes in force and changes only the paragraph style, so the font set
  // above is kept. The style may be unset, hence the fallback to a default one.
  plat::TextAttributes a = view->typingAttributes();
  plat::ParagraphStyle style = a.paragraphStyle.value_or(plat::ParagraphStyle{});
  style.minimumLineHeight = style.maximumLineHeight = 1.25 * 16;
  a.paragraphStyle = style;
  view->setTypingAttributes(a);
  EXPECT_EQ(view->typingAttributes().paragraphStyle->minimumLineHeight, 20);
  // Three lines of 1.25 times 16, which is 20 each, make 60.
  EXPECT_NEAR(view->sizeThatFits({300, 200}).height, 60, 0.01);
  // The height before the change was smaller, so it is the line height setting that produced the
  // 60 and not the font.
  EXPECT_LT(plain, 60);
  // The field takes them too.
  auto field = UITextField::create({0, 0, 100, 24});
  plat::TextAttributes red;
  red.foregroundColor = plat::Color::rgb(1, 0, 0);
  // For a field the foreground colour in the attributes becomes its text colour.
  field->setTypingAttributes(red);
  EXPECT_EQ(field->textColor(), plat::Color::rgb(1, 0, 0));
}

TEST_F(ControlsTest, ALabelThatFitsShrinksItsFontDownToItsMinimumScale) {
  // The playback bar's duration label: a quarter of its font at least.
  auto label = UILabel::create({0, 0, 60, 20});
  label->setFont(plat::Font::systemFont(16));
  label->setNumberOfLines(1);
  label->setText("00:01:05 / 01:20:00");
  // Shrinking is off until it is asked for, even though the text is too wide for the 60 points.
  EXPECT_EQ(label->shownFontScale(), 1);
  label->setAdjustsFontSizeToFitWidth(true);
  label->setMinimumScaleFactor(0.25);
  // The scale must drop below 1, stay at or above the minimum, and still make the laid-out text
  // fit. All three are needed, since clamping alone would satisfy the first two.
  EXPECT_LT(label->shownFontScale(), 1);
  EXPECT_GE(label->shownFontScale(), 0.25);
  EXPECT_LE(label->shownLayout().size().width, 60);
}

TEST_F(ControlsTest, StoredSettingsChangeNothingOnScreen) {
  auto field = UITextField::create({10, 10, 200, 24});
  window->contentView()->addSubview(field);
  field->setText("same");
  // Taken after the text is set, so the two pictures differ only by what the setters below might
  // do.
  plat::ImageRef before = peer->snapshot();
  auto accessory = plat::View::create({0, 0, 10, 10});
  field->setTextAlignment(1);
  field->setAutocorrectionType(1);
  field->setMinimumFontSize(4);
  field->setAdjustsFontSizeToFitWidth(true);
  field->setUserInteractionEnabled(true);
  field->setInputAccessoryView(accessory);
  EXPECT_EQ(field->textAlignment(), 1);
  EXPECT_EQ(field->autocorrectionType(), 1);
  EXPECT_EQ(field->minimumFontSize(), 4);
  EXPECT_TRUE(field->adjustsFontSizeToFitWidth());
  EXPECT_TRUE(field->isUserInteractionEnabled());
  EXPECT_EQ(field->inputAccessoryView(), accessory);
  EXPECT_EQ(differingPixels(*before, *peer->snapshot()), 0);
  auto view = UITextView::create();
  EXPECT_TRUE(view->isEditable());
  EXPECT_TRUE(view->isSelectable());
  view->setSecureTextEntry(true); // stored only: a text view shows its text
  view->setText("open");
  EXPECT_EQ(view->shownText(), "open");
}

TEST_F(ControlsTest, BarButtonItemsAreLabelledByTheirSystemItem) {
  struct Case {
    long item;
    const char *label;
  };
  const std::vector<Case> cases = {{0, "Done"}, {1, "Cancel"}, {2, "Edit"}, {3, "Save"},
                                   {4, "Add"},  {5, ""},       {9, ""},     {-1, ""}};
  // Items 0 to 4 have labels; any other number, negative ones included, gives an empty label and
  // still makes an item.
  for (const Case &c : cases)
    EXPECT_EQ(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(c.item, nullptr, "x:", {})->label(), c.label)
        << c.item;

  // The item's target is held weakly: gone, the item sends nothing.
  auto bar = UIToolbar::create({0, 0, 300, 40});
  EXPECT_EQ(bar->frame(), plat::Rect{}); // the frame is not used
  bar->setFrame({0, 0, 300, 40});
  window->contentView()->addSubview(bar);
  std::vector<std::string> sent;
  auto target = std::make_shared<int>(1);
  // This target is the only strong reference, held by the test, so the test decides when it goes
  // away.
  auto close = UIBarButtonItem::initWithTitleStyleTargetAction(
      "Close", 0, target, "close:", [&](const plat::ToolbarItem &i) { sent.push_back(i.actionName); });
  // Made with no target from the start, which is not the same as one that has gone: this item does
  // send its action.
  auto edit = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(
      2, nullptr, "edit:", [&](const plat::ToolbarItem &i) { sent.push_back(i.actionName); });
  bar->insertItem(close->toolbarItem(), 0);
  bar->insertItem(edit->toolbarItem(), 1);
  peer->click({10, 10});
  peer->click({90, 10});
  target.reset();
  // Same spot as the first click, but with the target released. The list below still has two
  // entries, so nothing was sent.
  peer->click({10, 10});
  EXPECT_EQ(sent, (std::vector<std::string>{"close:", "edit:"}));
  EXPECT_EQ(UIBarButtonItem::initWithTitleStyleTargetAction(std::nullopt, 0, nullptr, "", {})->label(), "");
  bar->setTintColor(UIColor::gray(0.2));
  bar->setBarTintColor(std::nullopt);
  bar->setBarStyle(1);
  EXPECT_EQ(bar->tintColor(), UIColor::gray(0.2));
  EXPECT_EQ(bar->barStyle(), 1);
}

// Not a test of the fixture, because the platform must be initialised with a locale directory and
// text domain of its own; it therefore also has to shut it down itself.
TEST(ControlsTranslation, ASystemItemTakesTheTranslationOfItsKey) {
  zztest::TempDir temp;
  plat::Options o;
  o.backing = plat::Options::Backing::Headless;
  o.root = temp.path();
  o.localeDir = ZZ_SHIMKIT_TEST_LOCALE;
  o.textDomain = "zzcontrols";
  plat::Platform::initialize(o);
  setenv("LANGUAGE", "de", 1);
  // LANGUAGE is ignored by gettext while the plain "C" locale is in force, so another locale has
  // to be set for the German text to be found.
  ASSERT_TRUE(std::setlocale(LC_ALL, "C.UTF-8"));
  EXPECT_EQ(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(2, nullptr, "", {})->label(), "Bearbeiten");
  // This item comes back as its key, which shows that a label without a different translation
  // still has text.
  EXPECT_EQ(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(0, nullptr, "", {})->label(), "Done");
  // Environment and locale belong to the whole process, so both are put back for the tests that
  // run afterwards.
  unsetenv("LANGUAGE");
  std::setlocale(LC_ALL, "C");
  plat::Platform::shutdown();
}

// Three options in one section; the cells it makes have no text label.
struct Options : UITableViewDataSource, UITableViewDelegate {
  long numberOfSectionsInTableView(UITableView &) override { return sections; }
  // Rows exist in section 0 only; other sections answer 0, whatever the rows member says.
  long tableViewNumberOfRowsInSection(UITableView &, long section) override { return section == 0 ? rows : 0; }
  // As the option list makes its cells: dequeued, the option centred, the
  // current choice selected.
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView &table,
                                                                  const NSIndexPath &path) override {
    // Notes each request for a cell before anything can fail, so a test can count how often the
    // table asked.
    asked.push_back(path.row());
    auto cell = table.dequeueReusableCellWithIdentifierForIndexPath("reuseListIdentifier", path);
    // Until a class is registered there is nothing to dequeue. Returning null must leave the row
    // empty and not bring the table down.
    if (!cell) return nullptr;
    cell->textLabel()->setText("Option " + std::to_string(path.row() + 1));
    cell->textLabel()->setTextAlignment(path.row() == 0 ? 0 : 2);
    cell->setSelected(path.row() == 2);
    return cell;
  }
  void tableViewDidSelectRowAtIndexPath(UITableView &, const NSIndexPath &path) override {
    chosen.push_back(path.row());
  }
  long sections = 1, rows = 3;
  std::vector<long> asked, chosen;
};

// Columns of the table (200 wide) with an opaque pixel darker than mid
// grey, within a row's band.
std::vector<int> inkColumns(const plat::Image &image, int top, int bottom) {
  std::vector<int> out;
  // The first dark pixel ends a column, so each column is listed at most once and in rising order.
  // That makes front() the left edge of the text and back() its right edge.
  for (int x = 0; x < 200; ++x)
    for (int y = top; y < bottom; ++y)
      if ((image.pixel(x, y) >> 24) > 0x80 && (image.pixel(x, y) & 0xff) < 0x60) {
        out.push_back(x);
        break;
      }
  return out;
}

TEST_F(ControlsTest, ATableShowsTheTextOfTheCellsItDequeues) {
  auto table = UITableView::create({0, 0, 200, 120});
  auto options = std::make_shared<Options>();
  table->setDataSource(options);
  table->setDelegate(options);
  window->contentView()->addSubview(table);
  // Nothing registered: nothing to dequeue, so no text.
  EXPECT_EQ(
      table->dequeueReusableCellWithIdentifierForIndexPath("reuseListIdentifier", NSIndexPath::indexPathForRow(0, 0)),
      nullptr);
  table->reloadData();
  EXPECT_EQ(table->textOfRow(1), "");
  {
    plat::LogCapture log;
    // An unsuitable class is refused with a message. The proper registration further down uses the
    // same identifier and must not be hindered by this attempt.
    table->registerClassForCellReuseIdentifier(typeid(int), "reuseListIdentifier");
    EXPECT_TRUE(log.contains("only the platform cell class"));
  }
  table->registerClassForCellReuseIdentifier(typeid(UITableViewCell), "reuseListIdentifier");
  // Registering alone does not refill the rows; the reload makes the table ask for its cells
  // again.
  table->reloadData();
  EXPECT_EQ(table->numberOfRows(), 3);
  EXPECT_EQ(table->textOfRow(1), "Option 2");
  EXPECT_EQ(table->alignmentOfCell(1, 0), plat::TextLayout::Alignment::Center);
  EXPECT_EQ(table->alignmentOfCell(0, 0), plat::TextLayout::Alignment::Left);
  auto cell =
      table->dequeueReusableCellWithIdentifierForIndexPath("reuseListIdentifier", NSIndexPath::indexPathForRow(0, 0));
  ASSERT_TRUE(cell && cell->textLabel());
  EXPECT_EQ(cell->reuseIdentifier(), "reuseListIdentifier");
  EXPECT_EQ(cell->textLabel()->getNumberOfLines(), 1);
  // The dequeued cell is already sized to the table's width and one row's height, before it is
  // shown.
  EXPECT_EQ(cell->frame().size, (plat::Size{200, table->rowHeight()}));

  // Drawn: the first row's text at the left, the second's in the middle.
  plat::ImageRef shot = peer->snapshot();
  ASSERT_TRUE(shot);
  int h = int(table->rowHeight());
  // Row bands are h pixels high and counted from the top, so the first covers 0 to h and the
  // second h to 2h.
  std::vector<int> first = inkColumns(*shot, 0, h), second = inkColumns(*shot, h, 2 * h);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_LT(first.front(), 12);
  // The midpoint between the text's edges should be at 100, half of the table's 200, with 4 pixels
  // allowed for the shape of the letters.
  EXPECT_NEAR((second.front() + second.back()) / 2.0, 100, 4);

  // A thousand options make a handful of cells, each used for row after row.
  options->rows = 1000;
  table->reloadData();
  // Forgets the requests made by the reload, so that only those caused by scrolling are counted.
  options->asked.clear();
  int before = table->cellsMade();
  for (int i = 0; i < 5; ++i) {
    // Jumps to rows 0, 200, 400, 600 and 800; the snapshot after each jump makes the table draw
    // and so ask for the rows now in view.
    table->scrollRowToVisible(i * 200);
    peer->snapshot();
  }
  EXPECT_GE(options->asked.size(), 20u);
  // At least 20 requests were served with at most one new cell, which is possible only if cells
  // are used again.
  EXPECT_LE(table->cellsMade() - before, 1);

  // Selecting by index path selects, scrolls to the middle and tells nobody.
  table->selectRowAtIndexPathAnimatedScrollPosition(NSIndexPath::indexPathForRow(500, 0), false, 2);
  EXPECT_EQ(table->selectedRow(), 500);
  // The second value is one past the last row shown. A top between 496 and 500 means the row was
  // brought into view with few rows above it.
  auto [top, end] = table->shownRows();
  EXPECT_LE(top, 500);
  EXPECT_GT(end, 500);
  EXPECT_GT(top, 495);
  // Row 5000 is beyond the 1000 there are, so the request is ignored and the earlier selection
  // stays.
  table->selectRowAtIndexPathAnimatedScrollPosition(NSIndexPath::indexPathForRow(5000, 0), false, 2);
  EXPECT_EQ(table->selectedRow(), 500);
  EXPECT_TRUE(options->chosen.empty());
  table->scrollRowToVisible(0);
  // With the table scrolled back to the top this point lies in row 1. Unlike the selections made
  // by the program above, a click does reach the delegate.
  peer->click({10, 30});
  EXPECT_EQ(options->chosen, std::vector<long>{1});

  struct Case {
    long sections, rows;
    int shown;
  };
  // No sections or a negative count shows nothing, as do negative rows. Two sections show just the
  // 5 rows of the first, and a count of 1 << 40 is cut to 1000000.
  for (const Case &c : std::vector<Case>{{0, 3, 0}, {-1, 3, 0}, {2, 5, 5}, {1, -4, 0}, {1, 1L << 40, 1000000}}) {
    options->sections = c.sections;
    options->rows = c.rows;
    table->reloadData();
    EXPECT_EQ(table->numberOfRows(), c.shown) << c.sections << " " << c.rows;
  }
  // A cell made directly, outside any table, has an empty reuse identifier, and its label fills
  // the whole frame.
  auto plain = UITableViewCell::create({0, 0, 80, 20});
  plain->setSelected(true);
  EXPECT_TRUE(plain->isSelected());
  EXPECT_EQ(plain->reuseIdentifier(), "");
  EXPECT_EQ(plain->textLabel()->frame(), (plat::Rect{0, 0, 80, 20}));
}

} // namespace
