/*
 * Edits UTF-8 text addressed by UTF-16 ranges, and draws it when no widget shows it. Typed keys,
 * deletions and widget reports all end in change(), which checks the range, asks the delegate,
 * replaces the bytes, places the caret and then tells the delegate. The editing flag, switched by
 * the first responder calls, decides whether keys are handled here and keeps the end message to
 * one for each begin.
 */
#include "platform/view/Editor.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/graphics/Path.h"
#include "platform/view/Event.h"
#include "platform/view/Window.h"

namespace plat {

namespace {

// The first code point of a UTF-8 string; 0 for none.
char32_t firstCodePoint(const std::string &s) {
  auto u = text::toUtf16(s);
  if (!u || u->empty()) return 0;
  char16_t c = (*u)[0];
  // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  if (c >= 0xD800 && c < 0xDC00 && u->size() > 1) return 0x10000 + ((c - 0xD800) << 10) + ((*u)[1] - 0xDC00);
  return c;
}

bool isFunctionKey(char32_t c) { return c >= 0xF700 && c <= 0xF8FF; }

} // namespace

Editor::Editor(const Rect &frame) : NativeView(frame) { setDrawsContent(true); }

Editor::~Editor() = default;

std::size_t Editor::length() const { return text::utf16Length(content); }

void Editor::setText(std::string t) {
  if (!text::isValidUtf8(t)) {
    log::warning("editor: the text is not UTF-8; refused");
    return;
  }
  content = std::move(t);
  // length() reads content, so the caret can be placed only once the new text is in.
  selection = {length(), 0};
  modelChanged();
  setNeedsDisplay();
}

void Editor::setSelectedRange(TextRange r) {
  std::size_t n = length();
  // The inner max keeps the end from falling before the start. In a text of 5 units, {3, 10}
  // becomes {3, 2} and {9, 1} becomes {5, 0}.
  std::size_t start = std::min(r.location, n), end = std::min(std::max(r.end(), start), n);
  // Never between the two halves of a pair.
  if (text::utf8Offset(content, start) == text::notFound) --start;
  // For "a" and an emoji (3 units), offset 2 splits the pair: {0, 2} becomes {0, 1}, and {2, 1}
  // becomes {1, 2}.
  if (text::utf8Offset(content, end) == text::notFound) --end;
  selection = {start, end - start};
}

void Editor::setFont(const Font &f) {
  editorFont = f;
  modelChanged();
  setNeedsDisplay();
}

void Editor::setTextColor(const Color &c) {
  color = c;
  modelChanged();
  setNeedsDisplay();
}

void Editor::setAlignment(TextLayout::Alignment a) {
  align = a;
  modelChanged();
  setNeedsDisplay();
}

void Editor::setParagraphStyle(const ParagraphStyle &style) {
  paragraph = style;
  paragraph.alignment = TextAlignment::Left; // the editor's own alignment holds
  modelChanged();
  setNeedsDisplay();
}

TextAttributes Editor::typingAttributes() const {
  TextAttributes a;
  a.font = editorFont;
  a.foregroundColor = color;
  a.paragraphStyle = paragraph;
  // The stored paragraph style holds Left whatever the editor's alignment is, so the real one is
  // filled in here.
  a.paragraphStyle->alignment = align;
  return a;
}

void Editor::setTypingAttributes(const TextAttributes &attributes) {
  if (attributes.font) editorFont = *attributes.font;
  if (attributes.foregroundColor) color = *attributes.foregroundColor;
  // Without a paragraph style the alignment goes back to the default too, as it is read from this
  // value.
  ParagraphStyle style = attributes.paragraphStyle.value_or(ParagraphStyle{});
  align = style.alignment;
  paragraph = style;
  paragraph.alignment = TextAlignment::Left;
  modelChanged();
  setNeedsDisplay();
}

void Editor::setPlaceholder(std::string p) {
  placeholderText = std::move(p);
  modelChanged();
  setNeedsDisplay();
}

void Editor::setEditable(bool e) {
  editable = e;
  modelChanged();
}

void Editor::setBackgroundColor(std::optional<Color> c) {
  background = std::move(c);
  setNeedsDisplay();
}

void Editor::setBordered(bool b) {
  bordered = b;
  setNeedsDisplay();
}

void Editor::setInset(Size s) {
  margin = s;
  modelChanged();
  setNeedsDisplay();
}

bool Editor::replaceCharacters(TextRange range, const std::string &replacement) {
  return change(range, replacement, false);
}

bool Editor::peerChange(TextRange range, const std::string &replacement) { return change(range, replacement, true); }

bool Editor::change(TextRange range, const std::string &replacement, bool fromPeer) {
  if (!editable) return false;
  if (!text::isValidUtf8(replacement)) {
    log::warning("editor: the typed text is not UTF-8; refused");
    return false;
  }
  // Units become byte offsets, since content is UTF-8. In "é", an emoji and "x", the range {1, 2}
  // covers bytes 2 to 6. An offset past the end or inside a pair is not found, so the change is
  // refused before the delegate hears of it.
  std::size_t from = text::utf8Offset(content, range.location), to = text::utf8Offset(content, range.end());
  if (range.end() < range.location || from == text::notFound || to == text::notFound) {
    log::warning("editor: the range to change lies outside the text; refused");
    return false;
  }
  if (auto d = delegate(); d && !d->editorShouldChangeText(*this, range, replacement)) return false;
  content.replace(from, to - from, replacement);
  // Text before the range is untouched, so its location still holds and the caret lands just after
  // the replacement.
  selection = {range.location + text::utf16Length(replacement), 0};
  // A widget that reported the change already shows it.
  if (!fromPeer) modelChanged();
  setNeedsDisplay();
  if (auto d = delegate()) d->editorDidChangeText(*this);
  return true;
}

std::size_t Editor::unitsBefore(std::size_t pos) const {
  if (pos == 0) return 0;
  // An offset that is not found one unit back lies between two halves, so the character before pos
  // takes 2 units.
  return pos >= 2 && text::utf8Offset(content, pos - 1) == text::notFound ? 2 : 1;
}

std::size_t Editor::unitsAfter(std::size_t pos) const {
  if (pos >= length()) return 0;
  return text::utf8Offset(content, pos + 1) == text::notFound ? 2 : 1;
}

bool Editor::deleteBackward() {
  if (selection.length) return replaceCharacters(selection, {});
  std::size_t n = unitsBefore(selection.location);
  // At the start of the text n is 0: nothing is removed and the delegate is not asked.
  return n && replaceCharacters({selection.location - n, n}, {});
}

bool Editor::deleteForward() {
  if (selection.length) return replaceCharacters(selection, {});
  std::size_t n = unitsAfter(selection.location);
  return n && replaceCharacters({selection.location, n}, {});
}

bool Editor::peerFocused() {
  Window *w = window();
  return w && w->makeFirstResponder(this);
}

bool Editor::becomeFirstResponder() {
  // Text that can only be selected may take the focus, but editing does not begin and the delegate
  // hears nothing.
  if (!editable) return selectable;
  if (editing) return true;
  if (auto d = delegate(); d && !d->editorShouldBeginEditing(*this)) return false;
  editing = true;
  if (auto d = delegate()) d->editorDidBeginEditing(*this);
  return true;
}

bool Editor::resignFirstResponder() {
  if (!editing) return true;
  if (auto d = delegate(); d && !d->editorShouldEndEditing(*this)) return false;
  // Cleared before the delegate is told, so it sees editing as over, and resigning again from
  // there sends no second message.
  editing = false;
  if (auto d = delegate()) d->editorDidEndEditing(*this);
  return true;
}

void Editor::endEditingWithoutAsking() {
  if (!editing) return;
  editing = false;
  if (auto d = delegate()) d->editorDidEndEditing(*this);
}

void Editor::viewDidMoveToWindow() {
  NativeView::viewDidMoveToWindow();
  // Also called on joining a window, when editing must be left alone.
  if (!window()) endEditingWithoutAsking();
}

void Editor::keyDown(const Event &event) {
  if (!editing || (event.modifierFlags() & (ControlKey | CommandKey))) return NativeView::keyDown(event);
  // A widget that takes keys does the typing itself, and its edits come back through peerChange.
  if (NativePeer *p = peer(); p && p->takesKeys()) return p->keyArrived(event);
  const std::string &c = event.characters();
  char32_t first = firstCodePoint(c);
  switch (first) {
  case '\r':
  case '\n': return returnKey();
  case 0x7f:
  case '\b': deleteBackward(); return;
  case deleteForwardKey: deleteForward(); return;
  case leftArrowKey:
    // With a selection, the arrow only collapses it to its near edge; otherwise the caret steps
    // over one whole character.
    setSelectedRange({selection.length ? selection.location : selection.location - unitsBefore(selection.location), 0});
    return;
  case rightArrowKey:
    setSelectedRange({selection.length ? selection.end() : selection.location + unitsAfter(selection.location), 0});
    return;
  case homeKey:
  case upArrowKey: setSelectedRange({0, 0}); return;
  case endKey:
  case downArrowKey: setSelectedRange({length(), 0}); return;
  default: break;
  }
  // An event without characters gives 0 and is passed on here, as are Tab and other control
  // characters not handled above.
  if (first < 0x20 || isFunctionKey(first)) return NativeView::keyDown(event);
  insertText(c);
}

std::string Editor::shownText() const {
  if (!masks()) return content;
  std::string bullets;
  // Steps by character, so an emoji of 2 units gets one bullet. Below n the step is at least 1, so
  // the loop ends.
  for (std::size_t i = 0, n = text::utf16Length(content); i < n; i += unitsAfter(i)) bullets += "\u2022";
  return bullets;
}

void Editor::drawRect(GraphicsContext &ctx, const Rect &) {
  if (shownByPeer()) return;
  Rect b = bounds();
  if (background) {
    ctx.setFillColor(*background);
    ctx.fillRect(b);
  }
  if (bordered) {
    ctx.setStrokeColor(Color::gray(0.6));
    ctx.setLineWidth(1);
    // A stroke is centred on its path: inset by half a unit, the 1 wide border lies wholly inside
    // the bounds.
    ctx.strokeRect({b.origin.x + 0.5, b.origin.y + 0.5, b.size.width - 1, b.size.height - 1});
  }
  bool empty = content.empty();
  std::string shown = empty ? placeholderText : shownText();
  if (shown.empty()) return;
  Rect area{b.origin.x + margin.width, b.origin.y + margin.height, b.size.width - 2 * margin.width,
            b.size.height - 2 * margin.height};
  TextLayout t(shown, editorFont, empty ? Color::gray(0.6) : color);
  ParagraphStyle style = paragraph;
  style.alignment = align;
  t.setParagraphStyle(style);
  Point at = area.origin;
  if (wraps()) {
    t.setWidth(std::max(0.0, area.size.width));
  } else {
    // With 100 of width and a text of 60, room is 40: centred text moves by 20, right-aligned by
    // 40. For a longer text room is negative, so it runs out on the left and is clipped.
    double room = area.size.width - t.size().width;
    if (align == TextLayout::Alignment::Center) at.x += room / 2;
    if (align == TextLayout::Alignment::Right) at.x += room;
    at.y += (area.size.height - t.size().height) / 2;
  }
  ctx.saveGState();
  ctx.clipToRect(b);
  ctx.drawText(t, at);
  ctx.restoreGState();
}

} // namespace plat
