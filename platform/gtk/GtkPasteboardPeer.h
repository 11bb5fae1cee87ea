// The general pasteboard on the desktop's clipboard (GtkClipboard): plain
// text under the text targets other programs read, every other type under
// a target of its own name that only this program is offered (the
// application's private types stay in the application). Reads wait for
// the clipboard's owner in a nested loop, as GTK does. Main thread only;
// GTK must be initialized.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/Pasteboard.h"

typedef struct _GtkClipboard GtkClipboard;

namespace plat {

class GtkPasteboardPeer : public PasteboardPeer {
public:
  GtkPasteboardPeer();
  ~GtkPasteboardPeer() override;
  GtkPasteboardPeer(const GtkPasteboardPeer &) = delete;
  GtkPasteboardPeer &operator=(const GtkPasteboardPeer &) = delete;

  void write(const std::map<std::string, std::string> &items) override;
  std::vector<std::string> types() override;
  std::optional<std::string> read(const std::string &type) override;

private:
  GtkClipboard *clipboard;
};

} // namespace plat
