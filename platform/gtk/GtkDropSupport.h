// Drops from the desktop onto a hosted window: the widget takes
// text/uri-list drags; the list is fetched once per drag, read with
// DropTarget::parseURIList, and each motion goes to Window::dragMoved, the
// drop to Window::dragDropped. GTK reports the leave before a drop, so the
// leave is passed on a turn later, unless a drop came. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/view/Dragging.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkDragContext GdkDragContext;
typedef struct _GtkSelectionData GtkSelectionData;

namespace plat {

class Window;

class GtkDropSupport {
public:
  GtkDropSupport(GtkWidget *widget, Window &window);
  ~GtkDropSupport();
  GtkDropSupport(const GtkDropSupport &) = delete;
  GtkDropSupport &operator=(const GtkDropSupport &) = delete;

private:
  static int onMotion(GtkWidget *w, GdkDragContext *ctx, int x, int y, unsigned time, void *self);
  static void onLeave(GtkWidget *w, GdkDragContext *ctx, unsigned time, void *self);
  static int onDrop(GtkWidget *w, GdkDragContext *ctx, int x, int y, unsigned time, void *self);
  static void onReceived(GtkWidget *w, GdkDragContext *ctx, int x, int y, GtkSelectionData *data, unsigned info,
                         unsigned time, void *self);
  void answer(GdkDragContext *ctx, unsigned time);
  void drop(GdkDragContext *ctx, unsigned time);

  GtkWidget *widget;
  Window &window;
  GdkDragContext *current = nullptr; // the drag whose list is held
  std::optional<std::vector<std::string>> urls;
  Point at;
  bool dropping = false;
  bool requested = false;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace plat
