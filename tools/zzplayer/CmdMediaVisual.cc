// What zzplayer media prints for frame animation and web players.
#include <cstdio>

#include "Lib/Control/Player/LMFrameAnimationPlayer.h"
#include "Lib/Control/Player/LMHTMLPlayer.h"
#include "MediaVisual.h"
#include "Porter/Shimkit/UIWebView.h"

namespace zzplayer {

// Describes frame animation and web players for the media command without exposing their classes
// to it. shownFrameOf gives a frame number, and its empty result doubles as the sign that a player
// is no frame animation; describeShown builds the state text on top of it and is empty for other
// players.
std::optional<int> shownFrameOf(const std::shared_ptr<LMPlayer> &player) {
  auto frames = std::dynamic_pointer_cast<LMFrameAnimationPlayer>(player);
  if (!frames) return std::nullopt;
  std::shared_ptr<LMAnimationView> v = frames->view();
  // A frame animation without a view yet reports 0, not an empty result, so it is still
  // recognised.
  return v ? v->shownFrame() : 0;
}

std::optional<std::string> describeShown(const std::shared_ptr<LMPlayer> &player) {
  auto where = [](const std::shared_ptr<UIView> &b, const plat::View *v) {
    char text[96];
    if (b) {
      std::snprintf(text, sizeof text, "%g,%g %gx%g", b->frame().minX(), b->frame().minY(), b->frame().width(),
                    b->frame().height());
      return std::string(text);
    }
    // Without a background view, a view that sits in a superview is "inline"; one attached
    // nowhere, or missing, is "none".
    return std::string(v && v->superview() ? "inline" : "none");
  };
  char line[256];
  if (auto frames = std::dynamic_pointer_cast<LMFrameAnimationPlayer>(player)) {
    std::snprintf(line, sizeof line, "playing %d, frame %d, repeat %d, screen %s",
                  frames->isPlaying().value_or(false) ? 1 : 0, shownFrameOf(player).value_or(0), frames->repeatCount(),
                  where(frames->backgroundView(), frames->view().get()).c_str());
    return std::string(line);
  }
  if (auto html = std::dynamic_pointer_cast<LMHTMLPlayer>(player)) {
    std::shared_ptr<UIWebView> v = html->view();
    // snprintf cuts the line at 255 characters, so a very long title is shortened.
    std::snprintf(line, sizeof line, "page %s, title '%s', screen %s",
                  html->loadedURL().empty() ? "none" : "index.html", v ? v->title().c_str() : "",
                  where(html->backgroundView(), v.get()).c_str());
    return std::string(line);
  }
  return std::nullopt;
}

} // namespace zzplayer
