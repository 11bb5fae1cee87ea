/*
 * Builds a GTK file chooser from the panel's settings and turns its answer into a list of paths,
 * or nothing when the user did not accept. Both ways of asking share makeDialog and choiceOf and
 * differ in how they wait: run blocks in a nested loop and returns the choice, beginSheet returns
 * at once and posts the choice to the main loop later. In both, the paths are read before the
 * dialog is destroyed, since they come from the widget.
 */
#include "platform/gtk/GtkFilePanelPeer.h"

#include <gtk/gtk.h>

#include <cctype>
#include <string>

#include "platform/base/MainLoop.h"
#include "platform/gtk/GtkApplicationPeer.h"
#include "platform/gtk/GtkDocumentWindow.h"
#include "platform/gtk/GtkGuardInternal.h"

namespace plat {

namespace {

// "pdf" as a pattern of either case: "*.[pP][dD][fF]".
std::string patternOf(const std::string &extension) {
  // Characters with a meaning in a glob are escaped so they match themselves, and digits and dots
  // pass as they are: "7z" gives "*.7[zZ]".
  std::string p = "*.";
  for (char c : extension) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) p += std::string("[") + char(std::tolower(u)) + char(std::toupper(u)) + "]";
    else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') p += std::string("\\") + c;
    else p += c;
  }
  return p;
}

FilePanelChoice choiceOf(GtkWidget *dialog, int response) {
  // Cancelling and closing the window both end here, so a caller can tell no answer from a list.
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  std::vector<std::string> paths;
  // GTK hands over both the list and its strings; each string is freed once copied, then the list.
  GSList *names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
  for (GSList *l = names; l; l = l->next) {
    paths.emplace_back(static_cast<char *>(l->data));
    g_free(l->data);
  }
  g_slist_free(names);
  return paths;
}

} // namespace

GtkWidget *GtkFilePanelPeer::makeDialog(const SavePanel &panel, Window *parent) {
  const auto *open = dynamic_cast<const OpenPanel *>(&panel);
  GtkWindow *top = nullptr;
  if (app && parent)
    if (GtkDocumentWindow *w = app->documentWindowOf(*parent)) top = GTK_WINDOW(w->widget());
  // Folder mode needs a panel that takes directories and no files; an open panel that takes both
  // gets the ordinary open dialog.
  GtkFileChooserAction action = !open ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : !open->canChooseFiles() && open->canChooseDirectories()
                                    ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = !panel.title().empty() ? panel.title() : open ? "Open" : "Save";
  GtkWidget *dialog = gtk_file_chooser_dialog_new(title.c_str(), top, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  open ? "_Open" : "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  auto *chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, open && open->allowsMultipleSelection());
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, !open);
  if (!panel.directory().empty()) gtk_file_chooser_set_current_folder(chooser, panel.directory().c_str());
  if (!open && !panel.nameFieldStringValue().empty())
    gtk_file_chooser_set_current_name(chooser, panel.nameFieldStringValue().c_str());
  if (!panel.allowedFileTypes().empty() && action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) {
    GtkFileFilter *filter = gtk_file_filter_new();
    std::string name;
    // One filter holds the patterns of every type, and its name lists them: "png" and "jpg" show
    // as "*.png, *.jpg".
    for (const std::string &e : panel.allowedFileTypes()) {
      gtk_file_filter_add_pattern(filter, patternOf(e).c_str());
      name += (name.empty() ? "*." : ", *.") + e;
    }
    gtk_file_filter_set_name(filter, name.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  if (onShown) {
    // After the map, on a turn of its own: a modal run connects its answer
    // only once the dialog shows, and a hook may answer at once.
    g_signal_connect(dialog, "map", G_CALLBACK(+[](GtkWidget *d, gpointer self) {
                       struct Shown {
                         GtkWidget *dialog;
                         GtkFilePanelPeer *peer;
                       };
                       g_idle_add_full(
                           G_PRIORITY_DEFAULT_IDLE,
                           +[](gpointer data) -> gboolean {
                             auto *s = static_cast<Shown *>(data);
                             gtkguard::run("file panel shown", [&] {
                               // The idle call holds a reference, so the dialog's memory stays
                               // valid even if it is destroyed first; the mapped test then skips
                               // the hook. The hook is tested again because it may have been
                               // cleared meanwhile.
                               if (gtk_widget_get_mapped(s->dialog) && s->peer->onShown) s->peer->onShown(s->dialog);
                             });
                             return G_SOURCE_REMOVE;
                           },
                           new Shown{GTK_WIDGET(g_object_ref(d)), static_cast<GtkFilePanelPeer *>(self)},
                           +[](gpointer data) {
                             // Runs when the source goes, whether or not the hook was called, and
                             // gives the reference back.
                             auto *s = static_cast<Shown *>(data);
                             g_object_unref(s->dialog);
                             delete s;
                           });
                     }),
                     this);
  }
  return dialog;
}

FilePanelChoice GtkFilePanelPeer::run(const SavePanel &panel, Window *parent) {
  GtkWidget *dialog = makeDialog(panel, parent);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  FilePanelChoice choice = choiceOf(dialog, response);
  gtk_widget_destroy(dialog);
  return choice;
}

void GtkFilePanelPeer::beginSheet(const SavePanel &panel, Window &parent, std::function<void(FilePanelChoice)> done) {
  GtkWidget *dialog = makeDialog(panel, &parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The signal's closure owns this copy and deletes it when the handler goes with the dialog. That
  // is why the posted call takes a copy of its own.
  auto *held = new std::function<void(FilePanelChoice)>(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog *d, int response, gpointer data) {
        gtkguard::run("file panel sheet", [&] {
          FilePanelChoice choice = choiceOf(GTK_WIDGET(d), response);
          // Outside the dialog's signal: the caller may open what was chosen.
          MainLoop::main().post([done = *static_cast<std::function<void(FilePanelChoice)> *>(data), choice] {
            if (done) done(choice);
          });
        });
        // Outside the guard, so the dialog closes even when reading the choice throws.
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      held, [](gpointer data, GClosure *) { delete static_cast<std::function<void(FilePanelChoice)> *>(data); },
      GConnectFlags(0));
  gtk_widget_show(dialog);
}

} // namespace plat
