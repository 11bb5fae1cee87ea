// The widget of a toolbar: a GtkToolbar with one labelled GtkToolButton per
// item, its tool tip and enabled state the item's. A click reaches the
// model (peerClicked) on the next turn of the loop; each model change
// rebuilds the buttons. Main thread only.
#pragma once

#include <memory>

#include "platform/gtk/GtkNativePeer.h"

typedef struct _GtkToolbar GtkToolbar;

namespace plat {

class Toolbar;

class GtkToolbarPeer : public GtkNativePeer {
public:
  GtkToolbarPeer(GtkViewHost &host, Toolbar &toolbar);
  ~GtkToolbarPeer() override;

  GtkToolbar *toolbar() const;
  void modelChanged() override;

protected:
  void restyle() override;

private:
  Toolbar &model;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace plat
