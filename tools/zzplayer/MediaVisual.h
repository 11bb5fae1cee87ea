// zzplayer media's view of the players that show pictures or pages rather
// than sound: the frame an animation shows, a web page's title, and the GTK
// window in which a frozen moment is compared with the headless snapshot.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Geometry.h"

class LMPlayer;
namespace plat {
class Layer;
}

namespace zzplayer {

// The frame (1-based) a frame animation player shows; 0 when it shows none,
// nothing for another kind of player.
std::optional<int> shownFrameOf(const std::shared_ptr<LMPlayer> &player);
// A line on what the player shows: the frame and its screen, or the page
// and its title; nothing for another kind of player.
std::optional<std::string> describeShown(const std::shared_ptr<LMPlayer> &player);
// Opens the display and installs the real web engine, so pages load in
// WebKitGTK; false without a display.
bool openDisplayForMedia();
// The layer's frozen scene in a GTK window, read back and compared with the
// headless snapshot; 0 when they agree.
int compareMediaInWindow(const std::shared_ptr<plat::Layer> &root, plat::Size size);

} // namespace zzplayer
