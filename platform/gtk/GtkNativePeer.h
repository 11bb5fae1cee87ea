// The common part of the GTK widgets that show native views: the widget
// sits in the host's GtkFixed, placed at the window rectangle rounded to
// whole points, hidden while the view is placed invisible, its look (a CSS
// provider of its own) made again when the scale changes, the keyboard
// focus taken while its view is the first responder, and the keys its view
// passes on let through to it. Main thread only.
#pragma once

#include <string>

#include "platform/view/NativeView.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkCssProvider GtkCssProvider;

namespace plat {

class GtkViewHost;

class GtkNativePeer : public NativePeer {
public:
  // Takes the floating widget and puts it in the host's fixed container.
  GtkNativePeer(GtkViewHost &host, GtkWidget *widget);
  ~GtkNativePeer() override;
  GtkNativePeer(const GtkNativePeer &) = delete;
  GtkNativePeer &operator=(const GtkNativePeer &) = delete;

  GtkWidget *widget() const { return w; }
  // The placement last applied: whole points, and the scale hint.
  int x() const { return px; }
  int y() const { return py; }
  int width() const { return pw; }
  int height() const { return ph; }
  double scale() const { return hint; }

  void place(const Rect &windowRect, double scale, bool visible) override;
  void focusChanged(bool focused) override;
  void keyArrived(const Event &) override;
  bool showsView() const override { return true; }

protected:
  // The widget's look at the current scale.
  virtual void restyle() = 0;
  // Replaces the widget's own style sheet.
  void setStyle(const std::string &css);
  GtkViewHost &host;

private:
  GtkWidget *w;
  GtkCssProvider *provider;
  int px = 0, py = 0, pw = 0, ph = 0;
  double hint = 1;
  bool styled = false;
};

// CSS text of a colour: rgba(r, g, b, a) with components 0 to 255 (alpha 0 to 1).
std::string cssColor(const class Color &c);

} // namespace plat
