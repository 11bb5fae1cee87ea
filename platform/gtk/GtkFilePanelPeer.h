// The open and save panels on GTK: a GtkFileChooserDialog (open, save, or
// choose a folder when a panel may choose folders only), in the start
// folder, with the suggested name, filtered to the allowed extensions (in
// any case), asking before it overwrites a file. Modal, it runs in a loop of
// its own; as a sheet it is attached to the document window and answers on
// the next turn. Main thread only; GTK must be initialized.
#pragma once

#include <functional>

#include "platform/app/FilePanel.h"

typedef struct _GtkWidget GtkWidget;

namespace plat {

class GtkApplicationPeer;

class GtkFilePanelPeer : public FilePanelPeer {
public:
  explicit GtkFilePanelPeer(GtkApplicationPeer *app = nullptr) : app(app) {}

  FilePanelChoice run(const SavePanel &panel, Window *parent) override;
  void beginSheet(const SavePanel &panel, Window &parent, std::function<void(FilePanelChoice)> done) override;

  // Each dialog on the turn after it is mapped (tests and demos answer it
  // from here; the peer must outlive its dialogs).
  std::function<void(GtkWidget *dialog)> onShown;

private:
  GtkWidget *makeDialog(const SavePanel &panel, Window *parent);

  GtkApplicationPeer *app;
};

} // namespace plat
