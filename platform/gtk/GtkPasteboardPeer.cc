/*
 * Offers a set of typed byte strings on the GTK clipboard and reads back what its current owner
 * offers. write() copies the items into one heap record and registers a target for each; GTK later
 * calls provide() when somebody asks for a target, and release() when the contents are replaced.
 * types() and read() query the clipboard itself, never the record, so they also see what other
 * programs put there.
 */
#include "platform/gtk/GtkPasteboardPeer.h"

#include <gtk/gtk.h>

#include "platform/base/Log.h"
#include "platform/gtk/GtkGuardInternal.h"

namespace plat {

namespace {

// What the clipboard hands out while we own it: the items, by target info
// (0 is the text, i + 1 the i-th other type).
struct Offered {
  std::string text;
  bool hasText = false;
  std::vector<std::pair<std::string, std::string>> others;
};

// Runs at paste time, possibly long after write() returned, so it relies only on the record. An
// info number beyond the list sets no data, which the requester sees as a failed request.
void provide(GtkClipboard *, GtkSelectionData *data, guint info, gpointer user) {
  gtkguard::run("clipboard get", [&] {
    auto *offered = static_cast<Offered *>(user);
    if (info == 0) {
      gtk_selection_data_set_text(data, offered->text.c_str(), int(offered->text.size()));
    } else if (info <= offered->others.size()) {
      const std::string &bytes = offered->others[info - 1].second;
      gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                             reinterpret_cast<const guchar *>(bytes.data()), int(bytes.size()));
    }
  });
}

void release(GtkClipboard *, gpointer user) { delete static_cast<Offered *>(user); }

} // namespace

GtkPasteboardPeer::GtkPasteboardPeer() : clipboard(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) {}

GtkPasteboardPeer::~GtkPasteboardPeer() = default;

void GtkPasteboardPeer::write(const std::map<std::string, std::string> &items) {
  auto offered = std::make_unique<Offered>();
  GtkTargetList *list = gtk_target_list_new(nullptr, 0);
  for (const auto &[type, bytes] : items) {
    if (type == Pasteboard::typeString) {
      offered->text = bytes;
      offered->hasText = true;
      gtk_target_list_add_text_targets(list, 0);
    } else {
      // Appended before the target is added, so the new size is the info number: the first other
      // type gets 1 and provide() finds it at index 0.
      offered->others.emplace_back(type, bytes);
      gtk_target_list_add(list, gdk_atom_intern(type.c_str(), FALSE), GTK_TARGET_SAME_APP,
                          guint(offered->others.size()));
    }
  }
  int count = 0;
  GtkTargetEntry *targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  // An empty map yields no targets, and the clipboard is cleared instead of being offered an empty
  // set.
  if (count == 0) {
    gtk_clipboard_clear(clipboard);
  } else if (gtk_clipboard_set_with_data(clipboard, targets, guint(count), provide, release, offered.get())) {
    offered.release(); // the clipboard's now; release frees it
  } else {
    log::warning("pasteboard: the clipboard did not take the data");
  }
  gtk_target_table_free(targets, count);
}

std::vector<std::string> GtkPasteboardPeer::types() {
  std::vector<std::string> out;
  GdkAtom *atoms = nullptr;
  int n = 0;
  if (!gtk_clipboard_wait_for_targets(clipboard, &atoms, &n)) return out;
  if (gtk_targets_include_text(atoms, n)) out.push_back(Pasteboard::typeString);
  // By the test below "com.example.item" is listed, while "text/plain" (a slash) and "UTF8_STRING"
  // (no dot) are not.
  for (int i = 0; i < n; ++i) {
    gchar *name = gdk_atom_name(atoms[i]);
    std::string s = name ? name : "";
    g_free(name);
    // Only the private types by their own names; the text targets are typeString.
    if (s.find('.') != std::string::npos && s.find('/') == std::string::npos) out.push_back(s);
  }
  g_free(atoms);
  return out;
}

std::optional<std::string> GtkPasteboardPeer::read(const std::string &type) {
  if (type == Pasteboard::typeString) {
    gchar *text = gtk_clipboard_wait_for_text(clipboard);
    if (!text) return std::nullopt;
    std::string s(text);
    g_free(text);
    return s;
  }
  GtkSelectionData *data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(type.c_str(), FALSE));
  if (!data) return std::nullopt;
  std::optional<std::string> bytes;
  int length = gtk_selection_data_get_length(data);
  // A negative length means the owner could not supply the type, and the result stays nullopt.
  if (length >= 0) {
    if (std::size_t(length) > Pasteboard::maxBytes) {
      log::warning("pasteboard: the clipboard's \"" + type + "\" is larger than allowed; ignored");
    } else {
      const guchar *p = gtk_selection_data_get_data(data);
      bytes = std::string(reinterpret_cast<const char *>(p), std::size_t(length));
    }
  }
  gtk_selection_data_free(data);
  return bytes;
}

} // namespace plat
