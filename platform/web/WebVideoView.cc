/*
 * Drives a video element in a small page by sending it script calls and turning its JSON messages
 * into delegate calls. loadVideo starts the page on first use; until that page has loaded, run
 * keeps the scripts in a queue, which pageLoaded then sends in order. The page and this class
 * share the zz function names, the message name and the state numbers, so these must change
 * together.
 */
#include "platform/web/WebVideoView.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/base/FileManager.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"

namespace plat {

namespace {

// One video filling the page. Its events become the player's states; each
// goes to the view once, in order, through the message handler.
const char *const page = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>video</title>
<style>html,body{margin:0;width:100%;height:100%;background:#000;overflow:hidden}
video{display:block;width:100%;height:100%;object-fit:contain;background:#000}</style></head>
<body><video id="v" playsinline preload="auto"></video>
<script>
"use strict";
const v = document.getElementById("v");
let state = -1, ready = false, start = 0;
function post(m) { try { window.webkit.messageHandlers.zzVideo.postMessage(m); } catch (e) {} }
function setState(s) { if (s !== state) { state = s; post({event: "state", state: s}); } }
v.addEventListener("loadedmetadata", () => { if (start > 0) v.currentTime = start; setState(5); });
v.addEventListener("canplay", () => { if (!ready) { ready = true; post({event: "ready"}); } });
v.addEventListener("playing", () => setState(1));
v.addEventListener("pause", () => { if (!v.ended) setState(2); });
v.addEventListener("waiting", () => setState(3));
v.addEventListener("ended", () => setState(0));
v.addEventListener("error", () => post({event: "error", message: v.error ? "media error " + v.error.code : "media error"}));
function zzLoad(url, at, quality) {
  ready = false; state = -1; start = at;
  v.dataset.quality = quality;
  v.src = url;
  v.load();
}
function zzPlay() { const p = v.play(); if (p) p.catch(e => post({event: "error", message: String(e)})); }
function zzPause() { v.pause(); }
function zzSeek(t) { v.currentTime = t; }
</script></body></html>
)";

// The folder the page lies in, written when it is missing or stale.
std::string pageFolder(std::string *error) {
  std::string dir = Paths::join(Paths::caches(), "webvideo");
  std::string path = Paths::join(dir, "player.html");
  std::optional<std::string> there = FileManager::read(path, 1 << 20);
  // Comparing the whole text makes a changed page replace an older cached copy, while an equal one
  // costs no write.
  if (there && *there == page) return dir;
  if (!FileManager::isDirectory(dir) && !FileManager::createDirectory(dir, true, error)) return {};
  if (!FileManager::writeAtomically(path, page, error)) return {};
  return dir;
}

// Slashes stay unescaped so that the path keeps its parts; characters such as "?" and "#" must be
// escaped or they would end the path.
std::string fileURL(const std::string &path) { return "file://" + text::percentEncode(path, "/-._~"); }

// A JSON string serves as a script literal, with quotes and backslashes in the text escaped so
// that they cannot end the argument early.
std::string jsString(const std::string &s) {
  std::optional<std::string> quoted = Json::write(Value::string(s));
  return quoted ? *quoted : "\"\"";
}

std::string jsNumber(double d) {
  std::optional<std::string> n = Json::write(Value::float64(d));
  return n ? *n : "0";
}

} // namespace

const std::vector<std::string> &WebVideoView::qualities() {
  static const std::vector<std::string> levels{"small", "medium", "large", "hd720", "hd1080", "highres", "auto"};
  return levels;
}

const char *WebVideoView::pageHTML() { return page; }

WebVideoView::WebVideoView(const Rect &frame)
    : View(frame), web(WebView::create({0, 0, frame.size.width, frame.size.height})) {
  web->setAutoresizingMask(flexibleWidth | flexibleHeight);
  // Registered before there is a page; WebView keeps the name and adds it when it makes one.
  web->addMessageHandler(messageName);
  addSubview(web);
}

// The address and start time are checked before any member changes, so a call refused for them
// leaves the earlier video as it was. Returning true means only that the load was requested; a
// media error comes later through the delegate.
bool WebVideoView::loadVideo(const std::string &url, double startSeconds, const std::string &quality) {
  PLAT_ASSERT_MAIN();
  auto lower = url.substr(0, 8);
  for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  bool scheme = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("file://", 0) == 0;
  if (!scheme) {
    fail("not a web or file address: " + url);
    return false;
  }
  if (!std::isfinite(startSeconds) || startSeconds < 0) {
    fail("the start time is not a number of seconds");
    return false;
  }
  address = url;
  start = startSeconds;
  const auto &q = qualities();
  suggested = std::find(q.begin(), q.end(), quality) != q.end() ? quality : "auto";
  ready = false;
  current = WebVideoState::Unstarted;
  // Commands still queued for an earlier video must not reach this one. A playVideo made before
  // the first loadVideo is dropped here too, so call it afterwards.
  waiting.clear();
  // On first use this only queues the call, ahead of any later play or seek; once the page is
  // ready it goes out at once.
  run("zzLoad(" + jsString(address) + ", " + jsNumber(start) + ", " + jsString(suggested) + ")");
  if (pageRequested) return true;
  // The page first.
  std::string error;
  std::string dir = pageFolder(&error);
  if (dir.empty()) {
    fail("the player page cannot be written: " + error);
    return false;
  }
  // The callbacks are stored in the web view this object owns, so a strong pointer would keep both
  // alive in a cycle. The view must already be held by a shared pointer, as create does.
  std::weak_ptr<View> self = weak_from_this();
  web->onLoad = [self] {
    if (auto v = std::static_pointer_cast<WebVideoView>(self.lock())) v->pageLoaded();
  };
  web->onMessage = [self](const std::string &name, const std::string &json) {
    auto v = std::static_pointer_cast<WebVideoView>(self.lock());
    if (v && name == messageName) v->message(json);
  };
  if (!web->loadFileURL(fileURL(Paths::join(dir, "player.html")), dir)) {
    fail("the player page cannot be loaded");
    return false;
  }
  // Set only on success, so after a failure the next loadVideo tries the page again.
  pageRequested = true;
  return true;
}

void WebVideoView::playVideo() { run("zzPlay()"); }
void WebVideoView::pauseVideo() { run("zzPause()"); }

// A negative or non-finite time is ignored without telling the delegate.
void WebVideoView::seekTo(double seconds) {
  if (std::isfinite(seconds) && seconds >= 0) run("zzSeek(" + jsNumber(seconds) + ")");
}

void WebVideoView::run(const std::string &script) {
  if (!pageReady) {
    waiting.push_back(script);
    return;
  }
  web->evaluateJavaScript(script, [](const ScriptResult &r) {
    if (!r.ok) log::warning("web video: the page's script failed: " + r.error);
  });
}

void WebVideoView::pageLoaded() {
  if (pageReady) return;
  // Must be set before the loop, or run would put each script back in the queue.
  pageReady = true;
  std::deque<std::string> scripts;
  scripts.swap(waiting);
  for (const std::string &s : scripts) run(s);
}

// Text that is not JSON and unknown events are ignored. Ready is passed on once for each
// loadVideo, which clears the flag.
void WebVideoView::message(const std::string &json) {
  std::optional<Value> m = Json::parse(json);
  if (!m) return;
  std::string event = (*m)["event"].stringOr();
  auto d = weakDelegate.lock();
  if (event == "ready") {
    if (ready) return;
    ready = true;
    if (d) d->webVideoViewDidBecomeReady(*this);
  } else if (event == "state") {
    int s = (*m)["state"].toInt32(-1);
    // Numbers without an enumerator, such as 4, are dropped before the cast.
    if (s != -1 && s != 0 && s != 1 && s != 2 && s != 3 && s != 5) return;
    // loadVideo resets current to Unstarted, so a second video's Cued is reported again.
    if (WebVideoState(s) == current) return;
    current = WebVideoState(s);
    if (d) d->webVideoViewDidChangeToState(*this, current);
  } else if (event == "error") {
    fail((*m)["message"].stringOr("the video cannot be played"));
  }
}

// Leaves the state and the ready flag as they are; only the log and the delegate learn of it.
void WebVideoView::fail(const std::string &why) {
  log::warning("web video: " + why);
  if (auto d = weakDelegate.lock()) d->webVideoViewDidFail(*this, why);
}

} // namespace plat
