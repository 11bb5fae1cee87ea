// A view that plays a video by its web address in a page of our own: a web
// view whose page holds one video element. loadVideo hands the page the
// address, the start time and a suggested quality; the page tells back when
// the video is ready to play and each change of its state, and the view
// tells its delegate. Only http, https and file addresses are taken.
//
// The page is written once into a folder of the caches (the web view may
// read that folder only); what it plays comes from the address, which the
// web engine fetches as any media. The quality is a suggestion: the page
// records it, and an address that offers no choice plays as it is.
// Headless the page is the fake engine's: tests post its messages. Main
// thread only.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/view/View.h"
#include "platform/web/WebView.h"

namespace plat {

class WebVideoView;

// The states the page reports, numbered as the published web player does.
enum class WebVideoState { Unstarted = -1, Ended = 0, Playing = 1, Paused = 2, Buffering = 3, Cued = 5 };

class WebVideoViewDelegate {
public:
  virtual ~WebVideoViewDelegate() = default;
  virtual void webVideoViewDidBecomeReady(WebVideoView &) {}
  virtual void webVideoViewDidChangeToState(WebVideoView &, WebVideoState) {}
  // The video cannot be played (the page's message, or why it was refused).
  virtual void webVideoViewDidFail(WebVideoView &, const std::string &) {}
};

class WebVideoView : public View {
public:
  // The quality levels the page knows, lowest first.
  static const std::vector<std::string> &qualities();
  // The name the page posts its messages under.
  static constexpr const char *messageName = "zzVideo";

  static std::shared_ptr<WebVideoView> create(const Rect &frame = {}) { return std::make_shared<WebVideoView>(frame); }
  explicit WebVideoView(const Rect &frame = {});

  std::shared_ptr<WebVideoViewDelegate> delegate() const { return weakDelegate.lock(); }
  void setDelegate(std::weak_ptr<WebVideoViewDelegate> d) { weakDelegate = std::move(d); }

  // False (the delegate told why) for another scheme, a start time that is
  // not a number of seconds of 0 or more, or no web engine. A quality the
  // page does not know counts as "auto".
  bool loadVideo(const std::string &url, double startSeconds, const std::string &quality);
  void playVideo();
  void pauseVideo();
  void seekTo(double seconds);

  bool isReady() const { return ready; }
  WebVideoState state() const { return current; }
  const std::string &videoURL() const { return address; }
  double startTime() const { return start; }
  const std::string &quality() const { return suggested; }
  const std::shared_ptr<WebView> &webView() const { return web; }

  // The page's HTML, for the record.
  static const char *pageHTML();

private:
  void run(const std::string &script);
  void pageLoaded();
  void message(const std::string &json);
  void fail(const std::string &why);

  std::shared_ptr<WebView> web;
  std::weak_ptr<WebVideoViewDelegate> weakDelegate;
  bool pageRequested = false;
  bool pageReady = false;
  std::deque<std::string> waiting; // scripts for the page once it has loaded
  bool ready = false;
  WebVideoState current = WebVideoState::Unstarted;
  std::string address;
  double start = 0;
  std::string suggested;
};

} // namespace plat
