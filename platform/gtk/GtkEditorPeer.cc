/*
 * Keeps a native GTK text widget and an Editor model in step: an entry for a TextField, a text
 * view for other editors. The widget's edit signals are offered to the model before GTK applies
 * them, and a refused edit is stopped. In the other direction modelChanged copies text and style
 * into the widget with copying set, so those edits are not offered back. GTK counts characters
 * while the model counts UTF-16 units, so positions are converted both ways.
 */
#include "platform/gtk/GtkEditorPeer.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/base/Text.h"
#include "platform/gtk/GtkGuardInternal.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/view/TextField.h"

namespace plat {

namespace {

GtkWidget *makeWidget(Editor &editor) {
  if (dynamic_cast<TextField *>(&editor)) {
    GtkWidget *e = gtk_entry_new();
    // No minimum width of its own: the placement decides.
    gtk_entry_set_width_chars(GTK_ENTRY(e), 0);
    gtk_entry_set_has_frame(GTK_ENTRY(e), FALSE);
    return e;
  }
  // A text view wraps between words, and inside a word only when it is too long for the line.
  GtkWidget *v = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(v), GTK_WRAP_WORD_CHAR);
  return v;
}

} // namespace

GtkEditorPeer::GtkEditorPeer(GtkViewHost &host, Editor &editor)
    : GtkNativePeer(host, makeWidget(editor)), editor(editor), entry(GTK_IS_ENTRY(widget())) {
  // The two widgets signal edits differently: the entry on itself, the text view on its buffer.
  // Only the entry reports Return through "activate".
  if (entry) {
    g_signal_connect(widget(), "insert-text", G_CALLBACK(onEntryInsert), this);
    g_signal_connect(widget(), "delete-text", G_CALLBACK(onEntryDelete), this);
    g_signal_connect(widget(), "activate", G_CALLBACK(onActivate), this);
  } else {
    buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget()));
    g_signal_connect(buffer, "insert-text", G_CALLBACK(onBufferInsert), this);
    g_signal_connect(buffer, "delete-range", G_CALLBACK(onBufferDelete), this);
  }
  g_signal_connect(widget(), "focus-in-event", G_CALLBACK(onFocusIn), this);
  // The first copy of the model's text comes after the handlers are connected; copying keeps them
  // from treating it as typing.
  modelChanged();
}

GtkEditorPeer::~GtkEditorPeer() {
  // The buffer is a separate object from the widget, so its handlers are disconnected on their
  // own. It is null for an entry.
  if (buffer) g_signal_handlers_disconnect_by_data(buffer, this);
  g_signal_handlers_disconnect_by_data(widget(), this);
}

std::string GtkEditorPeer::widgetText() const {
  if (entry) return gtk_entry_get_text(GTK_ENTRY(widget()));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // TRUE includes invisible text, so the comparison with the model covers the whole buffer.
  char *t = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  std::string s = t ? t : "";
  g_free(t);
  return s;
}

bool GtkEditorPeer::showsCharacters() const { return !entry || gtk_entry_get_visibility(GTK_ENTRY(widget())); }

void GtkEditorPeer::modelChanged() {
  // Setting the text emits the delete and insert signals before the call returns, and the handlers
  // would offer those edits to the model.
  copying = true;
  // Equal text is left alone, since setting it again could lose the caret and selection.
  if (widgetText() != editor.text()) {
    if (entry) gtk_entry_set_text(GTK_ENTRY(widget()), editor.text().c_str());
    else gtk_text_buffer_set_text(buffer, editor.text().c_str(), -1);
  }
  copying = false;
  auto *field = dynamic_cast<TextField *>(&editor);
  if (entry) {
    // A secure field hides its characters in the widget; the real text is still held there and
    // compared as usual.
    gtk_entry_set_visibility(GTK_ENTRY(widget()), !(field && field->isSecure()));
    gtk_entry_set_placeholder_text(GTK_ENTRY(widget()), editor.placeholder().c_str());
    double align = editor.alignment() == TextLayout::Alignment::Center  ? 0.5
                   : editor.alignment() == TextLayout::Alignment::Right ? 1
                                                                        : 0;
    gtk_entry_set_alignment(GTK_ENTRY(widget()), float(align));
  } else {
    gtk_text_view_set_justification(GTK_TEXT_VIEW(widget()),
                                    editor.alignment() == TextLayout::Alignment::Center  ? GTK_JUSTIFY_CENTER
                                    : editor.alignment() == TextLayout::Alignment::Right ? GTK_JUSTIFY_RIGHT
                                                                                         : GTK_JUSTIFY_LEFT);
  }
  if (entry) gtk_editable_set_editable(GTK_EDITABLE(widget()), editor.isEditable());
  else gtk_text_view_set_editable(GTK_TEXT_VIEW(widget()), editor.isEditable());
  restyle();
}

void GtkEditorPeer::restyle() {
  // The model's size is unscaled: size 13 at scale 1.5 gives 19.5, written as "19.500px".
  shownFontSize = editor.font().size() * scale();
  // The font at the scaled size, in the model's colours, without the theme's frame and padding.
  char size[32];
  std::snprintf(size, sizeof size, "%.3fpx", shownFontSize);
  std::string colors = "color: " + cssColor(editor.textColor()) + "; background-color: " +
                       (editor.backgroundColor() ? cssColor(*editor.backgroundColor()) : std::string("transparent")) +
                       "; background-image: none;";
  std::string font = "font-family: \"" + editor.font().family() + "\"; font-size: " + size +
                     "; font-weight: " + (editor.font().isBold() ? "bold" : "normal") +
                     "; font-style: " + (editor.font().isItalic() ? "italic" : "normal") + ";";
  std::string bare = "padding: 0; margin: 0; min-height: 0; min-width: 0; border: none; border-radius: 0; "
                     "box-shadow: none; outline: none;";
  // The inner "textview text" node is named too, because the theme paints a text view's background
  // there.
  setStyle("entry, textview, textview text { " + font + colors + bare + " }");
  if (entry) return;
  // Line heights by extra pixels: a line reaches the minimum height with space
  // above it, as the model draws it. (GTK 3 cannot make a line lower than its
  // font, so a maximum below that is not shown.)
  const ParagraphStyle &style = editor.paragraphStyle();
  double natural = editor.font().lineHeight();
  // The difference is taken in model units and then scaled. A minimum of 20 over a natural height
  // of 16 at scale 1.5 gives (20 - 16) * 1.5 = 6 pixels; a minimum below the natural height gives
  // 0.
  int raise = int(std::lround(std::max(0.0, style.minimumLineHeight - natural) * scale()));
  // A positive maximum below the minimum wins: with a maximum of 18 in that example, the raise is
  // 3 pixels.
  if (style.maximumLineHeight > 0 && style.maximumLineHeight < style.minimumLineHeight)
    raise = int(std::lround(std::max(0.0, style.maximumLineHeight - natural) * scale()));
  auto *view = GTK_TEXT_VIEW(widget());
  gtk_text_view_set_pixels_above_lines(view, raise);
  // The setting above covers only the first line of a paragraph, so wrapped lines need the same
  // value to be spaced alike.
  gtk_text_view_set_pixels_inside_wrap(view, raise);
  gtk_text_view_set_pixels_below_lines(view, int(std::lround(std::max(0.0, style.paragraphSpacing) * scale())));
}

std::size_t GtkEditorPeer::unitsAt(long characters) const {
  const std::string &t = editor.text();
  long n = g_utf8_strlen(t.c_str(), long(t.size()));
  // GTK passes -1 for the end of the text, so a negative or too large count becomes the full
  // length.
  if (characters < 0 || characters > n) characters = n;
  // The count goes through UTF-8 bytes. For "a", an emoji of four bytes and "b", character 2 is
  // byte 5, which is UTF-16 unit 3, as the emoji takes two units.
  std::size_t bytes = std::size_t(g_utf8_offset_to_pointer(t.c_str(), characters) - t.c_str());
  return text::utf16Offset(t, bytes);
}

long GtkEditorPeer::charactersAt(std::size_t units) const {
  const std::string &t = editor.text();
  // The inverse of unitsAt: unit 3 in the same text is byte 5, so character 2. The limit keeps the
  // count within the string.
  const std::size_t bytes = std::min(text::utf8Offset(t, units), t.size());
  return g_utf8_strlen(t.c_str(), long(bytes));
}

void GtkEditorPeer::focusChanged(bool focused) {
  GtkNativePeer::focusChanged(focused);
  if (!focused) return;
  // The model's selection is applied after the base class has handled the focus, so it replaces
  // whatever selection the widget had by then.
  const TextRange r = editor.selectedRange();
  const long from = charactersAt(r.location), to = charactersAt(r.end());
  if (entry) {
    gtk_editable_select_region(GTK_EDITABLE(widget()), from, to);
    return;
  }
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_offset(buffer, &a, int(from));
  gtk_text_buffer_get_iter_at_offset(buffer, &b, int(to));
  // The insertion point is the first iterator, so the caret stands at the end of the selection.
  gtk_text_buffer_select_range(buffer, &b, &a);
}

bool GtkEditorPeer::change(long from, long to, const std::string &text) {
  // Positions refer to the text before the edit, so the model must still hold that text here.
  // Deleting from 0 to -1 in five plain letters gives units 0 and 5; an insertion passes the same
  // position twice and replaces an empty range.
  std::size_t a = unitsAt(from), b = unitsAt(to);
  if (b < a) std::swap(a, b);
  return editor.peerChange({a, b - a}, text);
}

void GtkEditorPeer::onEntryInsert(GtkEditable *e, const char *text, int length, int *position, void *self) {
  gtkguard::run("editor widget insert", [&] {
    auto *peer = static_cast<GtkEditorPeer *>(self);
    if (peer->copying) return;
    // The length is in bytes, and a negative one means the text ends at its null.
    std::string s = length < 0 ? std::string(text) : std::string(text, std::size_t(length));
    // These handlers run before GTK's default one, which makes the edit. Stopping the signal
    // leaves the widget unchanged; otherwise the widget inserts the text itself.
    if (!peer->change(*position, *position, s)) g_signal_stop_emission_by_name(e, "insert-text");
  });
}

void GtkEditorPeer::onEntryDelete(GtkEditable *e, int start, int end, void *self) {
  gtkguard::run("editor widget delete", [&] {
    auto *peer = static_cast<GtkEditorPeer *>(self);
    if (peer->copying) return;
    if (!peer->change(start, end, {})) g_signal_stop_emission_by_name(e, "delete-text");
  });
}

void GtkEditorPeer::onBufferInsert(GtkTextBuffer *b, GtkTextIter *at, const char *text, int length, void *self) {
  gtkguard::run("editor widget insert", [&] {
    auto *peer = static_cast<GtkEditorPeer *>(self);
    if (peer->copying) return;
    // The iterator's offset is in characters, as change expects, not bytes.
    long offset = gtk_text_iter_get_offset(at);
    std::string s = length < 0 ? std::string(text) : std::string(text, std::size_t(length));
    if (!peer->change(offset, offset, s)) g_signal_stop_emission_by_name(b, "insert-text");
  });
}

void GtkEditorPeer::onBufferDelete(GtkTextBuffer *b, GtkTextIter *start, GtkTextIter *end, void *self) {
  gtkguard::run("editor widget delete", [&] {
    auto *peer = static_cast<GtkEditorPeer *>(self);
    if (peer->copying) return;
    // The iterators may come in either order, as change sorts the two positions.
    if (!peer->change(gtk_text_iter_get_offset(start), gtk_text_iter_get_offset(end), {}))
      g_signal_stop_emission_by_name(b, "delete-range");
  });
}

void GtkEditorPeer::onActivate(GtkWidget *, void *self) {
  gtkguard::run("editor widget return", [&] { static_cast<GtkEditorPeer *>(self)->editor.peerReturn(); });
}

int GtkEditorPeer::onFocusIn(GtkWidget *, void *, void *self) {
  gtkguard::run("editor widget focus", [&] {
    auto *peer = static_cast<GtkEditorPeer *>(self);
    // When the editor is already first responder, the focus came from the model's side and there
    // is nothing to report.
    if (peer->editor.window() && peer->editor.window()->firstResponder() == &peer->editor) return;
    // If the editor does not take the focus, the keyboard goes back to the host's drawing area
    // rather than staying in this widget.
    if (!peer->editor.peerFocused()) gtk_widget_grab_focus(peer->host.drawingArea());
  });
  // FALSE lets GTK's own focus handling go on, which the widget needs to show its caret.
  return FALSE;
}

} // namespace plat
