/*
 * Carries a desktop drag of URLs to the hosted Window. The first motion of a drag asks for its
 * list, which arrives later in onReceived; from then on each motion is answered at once with the
 * stored list. The drag context's address tells one drag from the next, and the dropping flag
 * decides whether an arriving list answers a motion or completes a drop.
 */
#include "platform/gtk/GtkDropSupport.h"

#include <gtk/gtk.h>

#include "platform/app/DropTarget.h"
#include "platform/base/MainLoop.h"
#include "platform/gtk/GtkGuardInternal.h"
#include "platform/view/Window.h"

namespace plat {

namespace {

GdkAtom uriList() { return gdk_atom_intern_static_string("text/uri-list"); }

} // namespace

GtkDropSupport::GtkDropSupport(GtkWidget *w, Window &win) : widget(w), window(win) {
  static GtkTargetEntry targets[] = {{const_cast<char *>("text/uri-list"), 0, 0}};
  // No default behaviour is asked of GTK, so this class itself must fetch the data, report the
  // status and finish the drag.
  gtk_drag_dest_set(widget, GtkDestDefaults(0), targets, 1, GDK_ACTION_COPY);
  g_signal_connect(widget, "drag-motion", G_CALLBACK(onMotion), this);
  g_signal_connect(widget, "drag-leave", G_CALLBACK(onLeave), this);
  g_signal_connect(widget, "drag-drop", G_CALLBACK(onDrop), this);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(onReceived), this);
}

GtkDropSupport::~GtkDropSupport() {
  *alive = false;
  // A leave still waiting in the main loop checks alive before it touches this object.
  g_signal_handlers_disconnect_by_data(widget, this);
  gtk_drag_dest_unset(widget);
}

void GtkDropSupport::answer(GdkDragContext *ctx, unsigned time) {
  DragOperation op = window.dragMoved({*urls, at});
  // An action of 0 tells the source that a drop here would be refused.
  gdk_drag_status(ctx, op == DragOperation::Copy ? GDK_ACTION_COPY : GdkDragAction(0), time);
}

void GtkDropSupport::drop(GdkDragContext *ctx, unsigned time) {
  bool ok = window.dragDropped({*urls, at});
  gtk_drag_finish(ctx, ok, FALSE, time);
  // Forgetting the drag makes the next motion start afresh. The dropping flag stays set, so the
  // leave posted before this drop still does nothing; the next drag's first motion clears it.
  current = nullptr;
  urls.reset();
  requested = false;
}

int GtkDropSupport::onMotion(GtkWidget *w, GdkDragContext *ctx, int x, int y, unsigned time, void *self) {
  gtkguard::run("drag motion", [&] {
    auto *s = static_cast<GtkDropSupport *>(self);
    if (ctx != s->current) {
      s->current = ctx;
      s->urls.reset();
      s->requested = false;
      s->dropping = false;
    }
    s->at = {double(x), double(y)};
    if (s->urls) return s->answer(ctx, time);
    if (!s->requested) {
      // Motions that come before the list only update the point; the answer given on arrival uses
      // the latest one.
      s->requested = true;
      gtk_drag_get_data(w, ctx, uriList(), time);
    }
  });
  return TRUE;
}

void GtkDropSupport::onLeave(GtkWidget *, GdkDragContext *, unsigned, void *self) {
  gtkguard::run("drag leave", [&] {
    auto *s = static_cast<GtkDropSupport *>(self);
    std::weak_ptr<bool> alive = s->alive;
    MainLoop::main().post([s, alive] {
      auto a = alive.lock();
      if (!a || !*a || s->dropping) return;
      // If the list never arrived, the Window gets an empty one.
      s->window.dragExited({s->urls.value_or(std::vector<std::string>{}), s->at});
      s->current = nullptr;
      s->urls.reset();
      s->requested = false;
    });
  });
}

int GtkDropSupport::onDrop(GtkWidget *w, GdkDragContext *ctx, int x, int y, unsigned time, void *self) {
  gtkguard::run("drag drop", [&] {
    auto *s = static_cast<GtkDropSupport *>(self);
    s->dropping = true;
    s->at = {double(x), double(y)};
    // Without a list the drop waits: onReceived completes it because dropping is already set.
    if (ctx == s->current && s->urls) return s->drop(ctx, time);
    s->current = ctx;
    s->requested = true;
    gtk_drag_get_data(w, ctx, uriList(), time);
  });
  return TRUE;
}

void GtkDropSupport::onReceived(GtkWidget *, GdkDragContext *ctx, int, int, GtkSelectionData *data, unsigned,
                                unsigned time, void *self) {
  gtkguard::run("drag data", [&] {
    auto *s = static_cast<GtkDropSupport *>(self);
    // This also discards a second reply for a finished drag, as when both a motion and the drop
    // asked for the list: the first reply drops and clears current.
    if (ctx != s->current) return;
    int length = gtk_selection_data_get_length(data);
    const guchar *bytes = gtk_selection_data_get_data(data);
    // A failed transfer has a negative length and is read as empty text, so the drag is still
    // answered or finished.
    std::string text =
        length > 0 && bytes ? std::string(reinterpret_cast<const char *>(bytes), std::size_t(length)) : std::string();
    s->urls = DropTarget::parseURIList(text);
    if (s->dropping) s->drop(ctx, time);
    else s->answer(ctx, time);
  });
}

} // namespace plat
