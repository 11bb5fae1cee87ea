// The touch toolkit's web view on the platform's web view: the geometry
// family on its layer, a background colour that the layer shows and that is
// kept to be read back, three flags that are only stored, and the one script
// call, which never waits: it starts the script and answers at once with the
// last string answer that had arrived by then (nothing before the first).
// Loading is the platform view's (loadFileURL). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Porter/Shimkit/UIColor.h"
#include "Porter/Shimkit/UILayerGeometry.h"
#include "platform/web/WebView.h"

class UIWebView : public UILayerGeometry<plat::WebView> {
public:
  static std::shared_ptr<UIWebView> create(const plat::Rect &frame = {}) { return std::make_shared<UIWebView>(frame); }
  explicit UIWebView(const plat::Rect &frame = {}) : UILayerGeometry<plat::WebView>(frame) {}

  const std::optional<UIColor> &backgroundColor() const { return background; }
  void setBackgroundColor(std::optional<UIColor> color);

  // Starts the script (none: nothing starts) and returns without waiting.
  // An answer that is a string is kept for later calls; any other answer,
  // and a script that fails, leave the kept one as it was.
  std::optional<std::string> stringByEvaluatingJavaScriptFromString(const std::optional<std::string> &script);

  bool isUserInteractionEnabled() const { return userInteraction; }
  void setUserInteractionEnabled(bool enabled) { userInteraction = enabled; }
  bool allowsInlineMediaPlayback() const { return inlineMedia; }
  void setAllowsInlineMediaPlayback(bool allows) { inlineMedia = allows; }
  bool mediaPlaybackRequiresUserAction() const { return mediaNeedsAction; }
  void setMediaPlaybackRequiresUserAction(bool needed) { mediaNeedsAction = needed; }

private:
  bool userInteraction = false;
  bool inlineMedia = false;
  bool mediaNeedsAction = false;
  std::optional<UIColor> background;
  // Shared with the completions in flight, which may outlive the view.
  std::shared_ptr<std::optional<std::string>> answer = std::make_shared<std::optional<std::string>>();
};
