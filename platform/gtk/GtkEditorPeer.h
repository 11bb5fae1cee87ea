// The widget of an editor: a GtkEntry for a TextField (its characters hidden
// when the field is secure), a GtkTextView for a TextView. Every insertion
// and deletion the user makes in the widget goes through the model's
// peerChange first, and one the model refuses does not happen; Return in the
// entry is the model's peerReturn; the widget taking the focus asks the
// model to become first responder (refused, the focus goes back to the
// host's area). The model's own changes are copied into the widget. The font
// is the model's at its size times the placement's scale. Main thread only.
#pragma once

#include <string>

#include "platform/gtk/GtkNativePeer.h"

typedef struct _GtkTextBuffer GtkTextBuffer;
typedef struct _GtkTextIter GtkTextIter;
typedef struct _GtkEditable GtkEditable;

namespace plat {

class Editor;

class GtkEditorPeer : public GtkNativePeer {
public:
  GtkEditorPeer(GtkViewHost &host, Editor &editor);
  ~GtkEditorPeer() override;

  // The widget's text as it shows it (the real characters, also when hidden).
  std::string widgetText() const;
  bool showsCharacters() const;
  // The font size the widget was given, in points.
  double fontSize() const { return shownFontSize; }

  void modelChanged() override;
  bool takesKeys() const override { return true; }
  // Focused, the widget shows the model's selection: GTK would select the
  // whole entry, and typing then replaced what the model appends to.
  void focusChanged(bool focused) override;

protected:
  void restyle() override;

private:
  static void onEntryInsert(GtkEditable *e, const char *text, int length, int *position, void *self);
  static void onEntryDelete(GtkEditable *e, int start, int end, void *self);
  static void onActivate(GtkWidget *w, void *self);
  static int onFocusIn(GtkWidget *w, void *event, void *self);
  static void onBufferInsert(GtkTextBuffer *b, GtkTextIter *at, const char *text, int length, void *self);
  static void onBufferDelete(GtkTextBuffer *b, GtkTextIter *start, GtkTextIter *end, void *self);

  // The UTF-16 position of a character offset of the model's text.
  std::size_t unitsAt(long characters) const;
  // The character offset of a UTF-16 position of the model's text.
  long charactersAt(std::size_t units) const;
  bool change(long from, long to, const std::string &text);

  Editor &editor;
  bool entry;
  GtkTextBuffer *buffer = nullptr;
  bool copying = false; // the model's text is being copied in
  double shownFontSize = 0;
};

} // namespace plat
