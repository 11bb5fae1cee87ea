// The web engine of the real backing: each page is a WebKitWebView whose
// decide-policy handler asks the view's WebNavigationPolicy about every
// navigation, new window and response (a response WebKit cannot show is
// refused too, so nothing is ever downloaded), whose "create" signal opens
// no window, and whose scripts run through evaluate-javascript. In a GTK
// window the view's native peer is that widget, placed at the view's
// rectangle with its zoom at the scale hint. WebKitGTK is opened with the
// first page; where it cannot be, no page is made (logged once) and the view
// shows nothing. Main thread only; GTK must be initialized.
#pragma once

#include <memory>

#include "platform/gtk/GtkNativePeer.h"
#include "platform/web/WebView.h"

namespace plat {

class GtkWebEngine : public WebEngine {
public:
  // Makes this engine the current one (every GTK host does, when there is
  // none).
  static void install();
  std::unique_ptr<WebPage> makePage(WebView &view) override;
};

// The native peer of a web view whose page is a WebKitWebView; null for
// another page (the view is then drawn, showing nothing).
std::unique_ptr<NativePeer> makeWebPeer(GtkViewHost &host, WebView &view);

} // namespace plat
