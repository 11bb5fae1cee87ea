// The scroll view of zzplayer layout in a GTK window, and where its sheet
// shows there.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Commands.h"
#include "platform/layer/Layer.h"
#include "platform/view/View.h"

namespace zzplayer {

int showLayoutInWindow(plat::View &host, plat::Size size) {
  return showSceneInWindow(host.layer(), size, 0, [](const plat::Image &shown, int scale) {
    // Where the sheet lies on the middle row, as a person sees it: the
    // light pixels against the darker background.
    const int y = shown.pixelHeight() / 2;
    int left = -1, right = -1;
    for (int x = 0; x < shown.pixelWidth(); ++x) {
      const std::uint32_t p = shown.pixel(x, y);
      const int green = (p >> 8) & 0xff;
      if (green < 200) continue;
      if (left < 0) left = x;
      right = x;
    }
    if (left < 0) {
      std::fprintf(stderr, "zzplayer: no page shows in the window\n");
      return 1;
    }
    const int other = shown.pixelWidth() - 1 - right;
    std::printf("sheet from pixel %d to %d, margins %d and %d (%s)\n", left, right, left, other,
                std::abs(left - other) <= scale ? "centred" : "off centre");
    return 0;
  });
}

} // namespace zzplayer
