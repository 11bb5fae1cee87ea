// The least a desktop program does to show a window: GTK maps a window of
// the given size and paints it white. bench_app_window measures its launch
// to painted and its resident memory as the floor of the reader's.
// Usage: window_floor WIDTH HEIGHT
#include <gtk/gtk.h>

#include <cstdlib>

namespace {

gboolean paintWhite(GtkWidget *, cairo_t *cr, gpointer) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  return TRUE;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  if (width <= 0 || height <= 0) return 2;
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget *area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(paintWhite), nullptr);
  gtk_container_add(GTK_CONTAINER(window), area);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
