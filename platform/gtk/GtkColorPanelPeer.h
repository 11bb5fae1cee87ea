// The shared colour panel as one non-modal GtkColorChooserDialog, made on
// first use and hidden (not destroyed) when closed. Its alpha control
// follows the panel's; the accessory view is shown under the chooser in a
// view host of its own. A colour the user picks reaches
// ColorPanel::peerColorChanged; the model's own colour changes are copied in
// without coming back. Centring places the dialog on the screen from the
// origin of the window's view host. Main thread only; GTK must be initialized.
#pragma once

#include <memory>

#include "platform/app/ColorPanel.h"

typedef struct _GtkWidget GtkWidget;

namespace plat {

class GtkViewHost;
class Window;

class GtkColorPanelPeer : public ColorPanelPeer {
public:
  GtkColorPanelPeer();
  ~GtkColorPanelPeer() override;
  GtkColorPanelPeer(const GtkColorPanelPeer &) = delete;
  GtkColorPanelPeer &operator=(const GtkColorPanelPeer &) = delete;

  // Null before first shown.
  GtkWidget *dialog() const { return chooser; }
  GtkViewHost *accessoryHost() const { return host.get(); }

  void orderFront(ColorPanel &panel) override;
  void orderOut(ColorPanel &panel) override;
  void modelChanged(ColorPanel &panel) override;
  void moveCenter(ColorPanel &panel, Window &window, Point center) override;

private:
  void build();
  void copyIn(ColorPanel &panel);

  GtkWidget *chooser = nullptr;
  std::shared_ptr<View> shownAccessory;
  std::shared_ptr<Window> accessoryWindow;
  std::unique_ptr<GtkViewHost> host;
  bool copying = false;
};

} // namespace plat
