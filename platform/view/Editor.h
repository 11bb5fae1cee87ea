// The model of a text editor (TextField, TextView): its text, selection and
// editing state, and the delegate that may refuse each step. Text is UTF-8;
// ranges are in UTF-16 units of the current text, as the delegate and the
// platform's widgets count them (an emoji outside the Basic Multilingual
// Plane is 2).
//
// Editing runs while the editor is its window's first responder: becoming it
// asks editorShouldBeginEditing (a refusal keeps the editor out), resigning
// asks editorShouldEndEditing (a refusal keeps it editing) and then sends
// editorDidEndEditing once; leaving the window ends editing without asking.
// Every change by typing, pasting or deleting asks editorShouldChangeText
// first; a refused change leaves text and selection untouched. setText
// changes the text without asking anybody.
//
// Keys reach the editor as the first responder. Headless (no peer) it edits
// the model itself: characters insert, Backspace and Delete remove one
// character, arrows move the caret, Return is the subclass's; Control or
// Command keys go on up the responder chain. With a platform widget as peer,
// the widget types and reports each change through peerChange. Main thread
// only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/TextRange.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"
#include "platform/view/NativeView.h"

namespace plat {

class Editor;

class EditorDelegate {
public:
  virtual ~EditorDelegate() = default;
  virtual bool editorShouldBeginEditing(Editor &) { return true; }
  virtual void editorDidBeginEditing(Editor &) {}
  // replacement is UTF-8; range counts UTF-16 units of the text before the change.
  virtual bool editorShouldChangeText(Editor &, TextRange, const std::string &) { return true; }
  virtual void editorDidChangeText(Editor &) {}
  // Return in a single-line editor; true lets it end editing (unless the
  // delegate already made it resign).
  virtual bool editorShouldReturn(Editor &) { return true; }
  virtual bool editorShouldEndEditing(Editor &) { return true; }
  virtual void editorDidEndEditing(Editor &) {}
};

class Editor : public NativeView {
public:
  explicit Editor(const Rect &frame = {});
  ~Editor() override;

  const std::string &text() const { return content; }
  // Refused with a log line when not UTF-8; the caret goes to the end.
  void setText(std::string text);
  std::size_t length() const; // UTF-16 units
  TextRange selectedRange() const { return selection; }
  // Clamped to the text; a bound inside a surrogate pair moves before it.
  void setSelectedRange(TextRange r);

  std::shared_ptr<EditorDelegate> delegate() const { return weakDelegate.lock(); }
  void setDelegate(std::weak_ptr<EditorDelegate> d) { weakDelegate = std::move(d); }

  const Font &font() const { return editorFont; }
  void setFont(const Font &f);
  const Color &textColor() const { return color; }
  void setTextColor(const Color &c);
  TextLayout::Alignment alignment() const { return align; }
  void setAlignment(TextLayout::Alignment a);
  // Line heights and paragraph spacing of the text; its alignment is alignment().
  const ParagraphStyle &paragraphStyle() const { return paragraph; }
  void setParagraphStyle(const ParagraphStyle &style);
  // What typed text gets: the editor's font, colour and paragraph style
  // (with its alignment). Setting them sets those given (the paragraph style
  // goes back to the default without one), for all of the text: an editor
  // shows one style.
  TextAttributes typingAttributes() const;
  void setTypingAttributes(const TextAttributes &attributes);
  const std::string &placeholder() const { return placeholderText; }
  void setPlaceholder(std::string p);
  bool isEditable() const { return editable; }
  void setEditable(bool e);
  bool isSelectable() const { return selectable; }
  void setSelectable(bool s) { selectable = s; }
  // Null: no background.
  const std::optional<Color> &backgroundColor() const { return background; }
  void setBackgroundColor(std::optional<Color> c);
  bool isBordered() const { return bordered; }
  void setBordered(bool b);

  bool isEditing() const { return editing; }

  // Edits as typing does (the delegate asked first); false when refused,
  // not editable, out of range or not UTF-8.
  bool replaceCharacters(TextRange range, const std::string &replacement);
  bool insertText(const std::string &text) { return replaceCharacters(selection, text); }
  bool deleteBackward();
  bool deleteForward();

  // For the platform widget: the same checks, without telling the widget back.
  bool peerChange(TextRange range, const std::string &replacement);
  void peerReturn() { returnKey(); }
  // The widget took the keyboard focus: the editor asks to become first responder.
  bool peerFocused();

  bool acceptsFirstResponder() const override { return editable || selectable; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  void keyDown(const Event &event) override;
  void viewDidMoveToWindow() override;
  std::string shownText() const override;

protected:
  // Return while editing.
  virtual void returnKey() = 0;
  // Wraps at the width (a multi-line editor) or not.
  virtual bool wraps() const = 0;
  virtual bool masks() const { return false; }
  Size inset() const { return margin; }
  void setInset(Size s);
  void drawRect(GraphicsContext &ctx, const Rect &dirtyRect) override;
  void endEditingWithoutAsking();

private:
  bool change(TextRange range, const std::string &replacement, bool fromPeer);
  std::size_t unitsBefore(std::size_t pos) const;
  std::size_t unitsAfter(std::size_t pos) const;

  std::string content;
  TextRange selection;
  std::weak_ptr<EditorDelegate> weakDelegate;
  Font editorFont = Font::systemFont(13);
  Color color = Color::black();
  TextLayout::Alignment align = TextLayout::Alignment::Left;
  ParagraphStyle paragraph;
  std::string placeholderText;
  bool editable = true, selectable = true;
  std::optional<Color> background = Color::white();
  bool bordered = true;
  bool editing = false;
  Size margin{2, 2};
};

} // namespace plat
