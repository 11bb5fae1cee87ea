// What the checks under Xvfb do with a real window: run GTK's loop until
// something holds or a host has put a new frame on screen, read a widget back
// through GDK, and compare it with an image. Turns of the loop are a work
// budget (a hang guard), never a time.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/graphics/Image.h"

typedef struct _GtkWidget GtkWidget;

namespace plat {

class GtkViewHost;

namespace windowcheck {

// Turns the default main context until done() holds; false when the turns run out.
bool runUntil(const std::function<bool()> &done, long turns = 200000);
// Until the host has painted a frame after this call and that paint has
// reached the X server.
bool runUntilPainted(GtkViewHost &host, long turns = 200000);
// The widget's pixels as the server holds them, in device pixels (opaque RGB);
// null when its window cannot be read.
ImageRef readBack(GtkWidget *widget);

struct Difference {
  bool sameSize = false;
  std::int64_t pixels = 0; // pixels whose red, green or blue differ
  int largest = 0;         // the largest difference of a channel, in levels
};
// Compares red, green and blue of two images, alpha left out (a window has none).
Difference compare(const Image &a, const Image &b);

} // namespace windowcheck

} // namespace plat
