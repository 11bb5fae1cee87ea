// The editors on the headless host: typing through keys, a delegate that
// refuses changes (ranges in UTF-16), beginning and ending editing, Return,
// secure entry, and where a native editor's widget would be placed.
#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

#include "PlatformFixture.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/view/ClipView.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/TextField.h"
#include "platform/view/TextView.h"

using namespace plat;

namespace {

// Notes every call; refuses what it is told to.
class Notes : public EditorDelegate {
public:
  bool editorShouldBeginEditing(Editor &) override {
    calls.push_back("shouldBegin");
    return allowBegin;
  }
  void editorDidBeginEditing(Editor &) override { calls.push_back("didBegin"); }
  bool editorShouldChangeText(Editor &e, TextRange r, const std::string &s) override {
    ranges.push_back(r);
    replacements.push_back(s);
    if (refuseEmoji && (hasAstral(s) || hasAstral(text::substringUtf16(e.text(), r.location, r.end()).value_or(""))))
      return false;
    return maxLength == 0 || text::utf16Length(e.text()) - r.length + text::utf16Length(s) <= maxLength;
  }
  bool editorShouldReturn(Editor &e) override {
    calls.push_back("return");
    if (resignOnReturn) e.window()->makeFirstResponder(nullptr);
    return true;
  }
  bool editorShouldEndEditing(Editor &) override {
    calls.push_back("shouldEnd");
    return allowEnd;
  }
  void editorDidEndEditing(Editor &) override { calls.push_back("didEnd"); }

  static bool hasAstral(const std::string &s) {
    for (unsigned char c : s)
      if (c >= 0xF0) return true;
    return false;
  }

  std::vector<std::string> calls, replacements;
  std::vector<TextRange> ranges;
  bool allowBegin = true, allowEnd = true, refuseEmoji = false, resignOnReturn = false;
  std::size_t maxLength = 0;
};

class EditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    window = Window::create({300, 200});
    peer = std::make_unique<HeadlessWindowPeer>(window, Size{300, 200});
    field = TextField::create({10, 10, 200, 24});
    area = TextView::create({10, 50, 200, 100});
    window->contentView()->addSubview(field);
    window->contentView()->addSubview(area);
    field->setDelegate(notes);
    area->setDelegate(notes);
  }

  zztest::PlatformFixture platform;
  std::shared_ptr<Window> window;
  std::unique_ptr<HeadlessWindowPeer> peer;
  std::shared_ptr<TextField> field;
  std::shared_ptr<TextView> area;
  std::shared_ptr<Notes> notes = std::make_shared<Notes>();
};

TEST_F(EditorTest, AClickBeginsEditingAndKeysType) {
  peer->type("no");
  EXPECT_EQ(field->text(), ""); // not editing yet
  peer->click({20, 20});
  EXPECT_TRUE(field->isEditing());
  EXPECT_EQ(window->firstResponder(), field.get());
  peer->type("heló");
  peer->key("\x7f");
  peer->key(utf8Of(leftArrowKey));
  peer->type("X");
  EXPECT_EQ(field->text(), "heXl");
  EXPECT_EQ(field->selectedRange(), (TextRange{3, 0}));
  EXPECT_EQ(notes->calls, (std::vector<std::string>{"shouldBegin", "didBegin"}));
  // Shortcuts are not typed: they climb the chain.
  peer->key("a", ControlKey);
  EXPECT_EQ(field->text(), "heXl");
}

TEST_F(EditorTest, ARefusedChangeLeavesTheTextAsItWas) {
  notes->refuseEmoji = true;
  field->setText("a\U0001F600b");
  ASSERT_TRUE(window->makeFirstResponder(field.get()));
  EXPECT_EQ(field->length(), 4u);
  EXPECT_TRUE(field->deleteBackward());  // the b
  EXPECT_FALSE(field->deleteBackward()); // the emoji: two units, refused
  EXPECT_EQ(field->text(), "a\U0001F600");
  EXPECT_EQ(field->selectedRange(), (TextRange{3, 0}));
  EXPECT_FALSE(field->insertText("\U0001F44D"));
  EXPECT_EQ(field->text(), "a\U0001F600");
  ASSERT_EQ(notes->ranges.size(), 3u);
  EXPECT_EQ(notes->ranges[0], (TextRange{3, 1}));
  EXPECT_EQ(notes->ranges[1], (TextRange{1, 2}));
  EXPECT_EQ(notes->ranges[2], (TextRange{3, 0}));
  // A length limit counted in UTF-16 units, as the form fields count it.
  notes->refuseEmoji = false;
  notes->maxLength = 5;
  field->setText("abcd");
  EXPECT_TRUE(field->insertText("e"));
  EXPECT_FALSE(field->insertText("f"));
  field->setText("abc");
  EXPECT_FALSE(field->insertText("\U0001F600\U0001F600"));
  EXPECT_TRUE(field->insertText("\U0001F600"));
  EXPECT_EQ(field->text(), "abc\U0001F600");
  // Ranges outside the text, and text that is not UTF-8, are refused.
  LogCapture messages;
  EXPECT_FALSE(field->replaceCharacters({9, 1}, "x"));
  EXPECT_FALSE(field->replaceCharacters({4, 0}, "x")); // inside the pair
  EXPECT_FALSE(field->insertText("\xff"));
  EXPECT_EQ(field->text(), "abc\U0001F600");
  EXPECT_TRUE(messages.contains("outside the text"));
}

TEST_F(EditorTest, ReturnEndsEditingOnlyInASingleLineEditor) {
  ASSERT_TRUE(window->makeFirstResponder(area.get()));
  peer->type("a");
  peer->key("\r");
  peer->type("b");
  EXPECT_EQ(area->text(), "a\nb");
  EXPECT_TRUE(area->isEditing());
  ASSERT_TRUE(window->makeFirstResponder(field.get()));
  notes->calls.clear();
  peer->type("c");
  peer->key("\r");
  EXPECT_FALSE(field->isEditing());
  EXPECT_EQ(window->firstResponder(), nullptr);
  EXPECT_EQ(field->text(), "c");
  EXPECT_EQ(notes->calls, (std::vector<std::string>{"return", "shouldEnd", "didEnd"}));
  // A delegate that resigns on Return itself: still one end.
  notes->resignOnReturn = true;
  ASSERT_TRUE(window->makeFirstResponder(field.get()));
  notes->calls.clear();
  peer->key("\r");
  EXPECT_EQ(notes->calls, (std::vector<std::string>{"return", "shouldEnd", "didEnd"}));
}

TEST_F(EditorTest, BeginningAndEndingAskTheDelegateAndEndOnce) {
  notes->allowBegin = false;
  EXPECT_FALSE(window->makeFirstResponder(field.get()));
  EXPECT_FALSE(field->isEditing());
  peer->click({20, 20});
  EXPECT_FALSE(field->isEditing());
  notes->allowBegin = true;
  ASSERT_TRUE(window->makeFirstResponder(field.get()));
  notes->allowEnd = false;
  EXPECT_FALSE(window->makeFirstResponder(nullptr));
  EXPECT_TRUE(field->isEditing());
  notes->allowEnd = true;
  notes->calls.clear();
  EXPECT_TRUE(window->makeFirstResponder(nullptr));
  EXPECT_TRUE(window->makeFirstResponder(nullptr));
  EXPECT_EQ(notes->calls, (std::vector<std::string>{"shouldEnd", "didEnd"}));
  // Leaving the window ends editing without asking.
  ASSERT_TRUE(window->makeFirstResponder(area.get()));
  notes->allowEnd = false;
  notes->calls.clear();
  area->removeFromSuperview();
  EXPECT_FALSE(area->isEditing());
  EXPECT_EQ(notes->calls, (std::vector<std::string>{"didEnd"}));
  // Not editable: no editing, no changes.
  field->setEditable(false);
  EXPECT_FALSE(field->insertText("x"));
}

TEST_F(EditorTest, ASecureFieldShowsNoneOfItsCharacters) {
  field->setFrame({0, 0, 120, 30});
  area->setHidden(true);
  field->setSecure(true);
  field->setText("abc\U0001F600");
  EXPECT_EQ(field->shownText(), "\u2022\u2022\u2022\u2022");
  EXPECT_EQ(peer->peerOf(*field)->shownText(), field->shownText());
  EXPECT_EQ(field->text(), "abc\U0001F600");
  ImageRef one = peer->snapshot();
  field->setText("xyz\U0001F44D");
  ImageRef other = peer->snapshot();
  ASSERT_TRUE(one && other);
  int differing = 0;
  for (int y = 0; y < one->pixelHeight(); ++y)
    for (int x = 0; x < one->pixelWidth(); ++x) differing += one->pixel(x, y) != other->pixel(x, y);
  EXPECT_EQ(differing, 0);
  // Not secure, the two texts differ on screen.
  field->setSecure(false);
  ImageRef plain = peer->snapshot();
  field->setText("abc\U0001F600");
  ImageRef plainOther = peer->snapshot();
  differing = 0;
  for (int y = 0; y < plain->pixelHeight(); ++y)
    for (int x = 0; x < plain->pixelWidth(); ++x) differing += plain->pixel(x, y) != plainOther->pixel(x, y);
  EXPECT_GT(differing, 0);
}

TEST_F(EditorTest, TheWidgetIsPlacedThroughThePresentationTransforms) {
  // A form field laid out at twice its size under a scale of one half.
  auto holder = View::create({40, 30, 100, 20});
  window->contentView()->addSubview(holder);
  auto editor = TextField::create({-50, -10, 200, 40});
  holder->addSubview(editor);
  // Turned about its centre, which stays where it was.
  editor->layer()->setAnchorPoint({0.5, 0.5});
  editor->layer()->setPosition({50, 10});
  editor->layer()->setTransform(AffineTransform::scaling(0.5, 0.5));
  peer->snapshot();
  HeadlessNativePeer *p = peer->peerOf(*editor);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->windowRect, (Rect{40, 30, 100, 20}));
  EXPECT_EQ(p->scale, 0.5);
  EXPECT_TRUE(p->visible);
  EXPECT_EQ(editor->placedRect(), p->windowRect);
  // Hidden with an ancestor.
  holder->setHidden(true);
  peer->snapshot();
  EXPECT_FALSE(p->visible);
  holder->setHidden(false);
  // Scrolled out of a clip view, and magnified in one.
  auto clip = ClipView::create({0, 100, 100, 50});
  window->contentView()->addSubview(clip);
  auto doc = View::create({0, 0, 400, 400});
  clip->setDocumentView(doc);
  auto inner = TextField::create({10, 10, 50, 20});
  doc->addSubview(inner);
  clip->setBounds({0, 0, 50, 25});
  peer->snapshot();
  HeadlessNativePeer *q = peer->peerOf(*inner);
  EXPECT_EQ(q->windowRect, (Rect{20, 120, 100, 40}));
  EXPECT_EQ(q->scale, 2);
  EXPECT_TRUE(q->visible);
  clip->setBounds({200, 200, 50, 25});
  peer->snapshot();
  EXPECT_FALSE(q->visible);
  // Focus follows the first responder.
  ASSERT_TRUE(window->makeFirstResponder(editor.get()));
  EXPECT_TRUE(p->focused);
  window->makeFirstResponder(nullptr);
  EXPECT_FALSE(p->focused);
  // The peer goes with the view.
  editor->removeFromSuperview();
  EXPECT_EQ(editor->peer(), nullptr);
}

// A widget always shows above the drawn views: one that an opaque view
// drawn above it covers whole is hidden instead (a black screen over the
// window); a translucent cover, a part cover or one drawn below it leaves
// it shown.
TEST_F(EditorTest, AWidgetCoveredByAnOpaqueViewAboveItIsHidden) {
  const struct {
    const char *what;
    Rect cover;
    std::optional<Color> background;
    float opacity;
    bool coverBelow;
    bool shown;
  } cases[] = {
      {"opaque, over all of it", {0, 0, 400, 300}, Color::black(), 1, false, false},
      {"opaque, exactly over it", {40, 30, 100, 20}, Color::rgb(1, 1, 1), 1, false, false},
      {"opaque, over part of it", {40, 30, 50, 20}, Color::black(), 1, false, true},
      {"a translucent colour", {0, 0, 400, 300}, Color::rgb(0, 0, 0, 0.5), 1, false, true},
      {"a translucent layer", {0, 0, 400, 300}, Color::black(), 0.5f, false, true},
      {"no background", {0, 0, 400, 300}, std::nullopt, 1, false, true},
      {"drawn below it", {0, 0, 400, 300}, Color::black(), 1, true, true},
  };
  for (const auto &c : cases) {
    auto holder = View::create({30, 20, 200, 100});
    auto editor = TextField::create({10, 10, 100, 20});
    holder->addSubview(editor);
    auto cover = View::create(c.cover);
    if (c.background) cover->layer()->setBackgroundColor(*c.background);
    cover->layer()->setOpacity(c.opacity);
    if (c.coverBelow) window->contentView()->addSubview(cover);
    window->contentView()->addSubview(holder);
    if (!c.coverBelow) window->contentView()->addSubview(cover);
    peer->snapshot();
    HeadlessNativePeer *p = peer->peerOf(*editor);
    ASSERT_NE(p, nullptr) << c.what;
    EXPECT_EQ(p->visible, c.shown) << c.what;
    // Gone again, the cover leaves the widget shown.
    cover->removeFromSuperview();
    peer->snapshot();
    EXPECT_TRUE(p->visible) << c.what;
    holder->removeFromSuperview();
  }
}

TEST_F(EditorTest, TheWidgetsChangesGoThroughTheSameChecks) {
  notes->maxLength = 3;
  ASSERT_TRUE(window->makeFirstResponder(field.get()));
  int before = peer->peerOf(*field)->changes;
  EXPECT_TRUE(field->peerChange({0, 0}, "ab"));
  EXPECT_FALSE(field->peerChange({2, 0}, "cd"));
  EXPECT_EQ(field->text(), "ab");
  // The widget made the change: it is not told again.
  EXPECT_EQ(peer->peerOf(*field)->changes, before);
  field->insertText("c");
  EXPECT_EQ(peer->peerOf(*field)->changes, before + 1);
  field->peerReturn();
  EXPECT_FALSE(field->isEditing());
  EXPECT_TRUE(field->peerFocused());
  EXPECT_TRUE(field->isEditing());
}

TEST_F(EditorTest, ATextViewMeasuresItsWrappedText) {
  area->setTextContainerInset({5, 3});
  area->setText("short\na longer line of text that wraps");
  Size wide = area->usedSize(1000), narrow = area->usedSize(120);
  EXPECT_GT(narrow.height, wide.height);
  EXPECT_LE(narrow.width, 120);
  EXPECT_GT(wide.width, 120);
}

TEST_F(EditorTest, TypingAttributesSetTheFontColourAndLineHeights) {
  TextAttributes start = area->typingAttributes();
  EXPECT_EQ(start.font, area->font());
  EXPECT_EQ(start.foregroundColor, Color::black());
  ASSERT_TRUE(start.paragraphStyle);
  EXPECT_EQ(*start.paragraphStyle, ParagraphStyle{});
  // As the free-text editor does: the paragraph style copied, its lines fixed at 30.
  TextAttributes a = start;
  a.font = Font::systemFont(16);
  a.foregroundColor = Color::rgb(0, 0, 1);
  a.paragraphStyle->minimumLineHeight = a.paragraphStyle->maximumLineHeight = 30;
  a.paragraphStyle->alignment = TextAlignment::Right;
  area->setTypingAttributes(a);
  EXPECT_EQ(area->typingAttributes(), a);
  EXPECT_EQ(area->font(), Font::systemFont(16));
  EXPECT_EQ(area->alignment(), TextAlignment::Right);
  area->setText("x\nx\nx");
  EXPECT_NEAR(area->usedSize(200).height, 90 + 2 * area->textContainerInset().height, 0.01);
  // Drawn: three lines of blue ink whose tops lie 30 points apart.
  area->setBackgroundColor(std::nullopt);
  area->setBordered(false);
  ImageRef shot = peer->snapshot();
  std::vector<int> tops;
  bool inLine = false;
  for (int y = 50; y < 150; ++y) {
    bool ink = false;
    for (int x = 10; x < 210; ++x) ink = ink || ((shot->pixel(x, y) & 0xff) > 0x80 && (shot->pixel(x, y) >> 24) > 0x80);
    if (ink && !inLine) tops.push_back(y);
    inLine = ink;
  }
  ASSERT_EQ(tops.size(), 3u);
  EXPECT_EQ(tops[1] - tops[0], 30);
  EXPECT_EQ(tops[2] - tops[1], 30);
  // Without a paragraph style the default comes back; what is not given stays.
  TextAttributes only;
  only.foregroundColor = Color::rgb(1, 0, 0);
  area->setTypingAttributes(only);
  EXPECT_EQ(area->font(), Font::systemFont(16));
  EXPECT_EQ(area->textColor(), Color::rgb(1, 0, 0));
  EXPECT_EQ(area->paragraphStyle(), ParagraphStyle{});
  EXPECT_EQ(area->alignment(), TextAlignment::Left);
}

} // namespace
