/*
 * Plays scripted media without decoding anything. The engine looks a source up in its tables and
 * hands a copy of the script to a player, which reports through PlayerEvents from tasks on the
 * main loop. Position is not stored while playing but worked out from startN, baseN and rate, so
 * whatever changes one of them must first settle the position and then schedule the tasks again.
 * Tasks hold a weak token that expires with the player.
 */
#include "platform/media/FakeMediaEngine.h"

#include <algorithm>
#include <cmath>

#include "platform/base/MainLoop.h"

namespace plat {

namespace {

// Takes the last entry whose time has come, so frames must be listed in ascending time; before the
// first one the result is null.
ImageRef frameOf(const FakeMediaEngine::Script &s, double t) {
  ImageRef shown;
  for (const auto &[at, image] : s.frames)
    if (at <= t) shown = image;
  return shown;
}

class FakePlayer : public PlayerBackend {
public:
  FakePlayer(FakeMediaEngine::Script s, PlayerEvents e, std::shared_ptr<int> count)
      : script(std::move(s)), events(std::move(e)), players(std::move(count)), durationN(toNanos(script.duration)) {
    ++*players;
    std::weak_ptr<bool> alive = token;
    // Posted rather than called, so no event arrives before the constructor has returned. A
    // scripted error replaces ready and the first frame.
    MainLoop::main().post([this, alive] {
      if (alive.expired()) return;
      if (!script.error.empty()) return events.failed(script.error);
      bool later = script.durationKnownAfter > 0;
      if (events.ready) events.ready(later ? 0 : script.duration);
      showFrame();
    });
    if (script.durationKnownAfter > 0 && script.error.empty()) {
      // Apart from the playing tasks, which pauses and seeks cancel.
      learnTask = loop().postAfter(script.durationKnownAfter, [this, alive] {
        if (!alive.expired() && events.durationChanged) events.durationChanged(script.duration);
      });
    }
  }
  ~FakePlayer() override {
    cancelTasks();
    if (learnTask) loop().cancel(learnTask);
    --*players;
  }

  // The base clock starts here, so time spent paused does not count. After an end startN equals
  // the duration, so playing again without a seek ends at once.
  void play() override {
    if (playing) return;
    baseN = loop().clock().nowNanos();
    playing = true;
    schedule();
  }
  void pause() override {
    if (!playing) return;
    // Read while playing is still true; afterwards positionN would return the old startN.
    startN = positionN();
    playing = false;
    cancelTasks();
  }
  void setRate(double r) override {
    // Settles the time run at the old rate first: 4 s at rate 1 and then 3 s at rate 2 give 4 + 6
    // = 10 s, not 14.
    startN = positionN();
    baseN = loop().clock().nowNanos();
    rate = r;
    if (playing) schedule();
  }
  void seek(double seconds) override {
    startN = std::clamp<Nanos>(toNanos(seconds), 0, durationN);
    baseN = loop().clock().nowNanos();
    // Forgotten so that a seek reports its frame even if the same one was showing.
    shownFrame = nullptr;
    showFrame();
    if (playing) schedule();
  }
  double position() const override { return toSeconds(positionN()); }
  void setVolume(double) override {}

private:
  static MainLoop &loop() { return MainLoop::main(); }

  Nanos positionN() const {
    if (!playing) return startN;
    double run = double(loop().clock().nowNanos() - baseN) * rate;
    return std::min(durationN, startN + Nanos(std::llround(run)));
  }

  void cancelTasks() {
    for (auto id : tasks) loop().cancel(id);
    tasks.clear();
  }

  // The end of this pass and the next frame change, at their exact times.
  void schedule() {
    cancelTasks();
    std::weak_ptr<bool> alive = token;
    // Media time left divided by the rate: from 4 s of 10 at rate 2 the end comes 3 s after baseN.
    Nanos endIn = Nanos(std::llround(double(durationN - startN) / rate));
    tasks.push_back(loop().postAtNanos(addNanos(baseN, endIn), [this, alive] {
      if (alive.expired()) return;
      startN = durationN;
      playing = false;
      // Cleared before the events go out, because a handler that seeks or plays would fill the
      // list with new tasks.
      tasks.clear();
      showFrame();
      events.ended();
    }));
    double now = toSeconds(positionN());
    for (const auto &[at, image] : script.frames) {
      // Frames already reached need no task, and those at or past the duration would come no
      // earlier than the end.
      if (at <= now || at >= script.duration) continue;
      Nanos in = Nanos(std::llround(double(toNanos(at) - startN) / rate));
      tasks.push_back(loop().postAtNanos(addNanos(baseN, in), [this, alive] {
        if (!alive.expired()) showFrame();
      }));
    }
  }

  void showFrame() {
    double t = position();
    ImageRef f = frameOf(script, t);
    if (!f || f == shownFrame) return;
    shownFrame = f;
    if (events.frame) events.frame(f, t);
  }

  FakeMediaEngine::Script script;
  PlayerEvents events;
  std::shared_ptr<int> players;
  std::shared_ptr<bool> token = std::make_shared<bool>(true);
  std::vector<MainLoop::TaskId> tasks;
  MainLoop::TaskId learnTask = 0;
  ImageRef shownFrame;
  Nanos durationN;
  Nanos startN = 0; // position when the clock base was taken
  Nanos baseN = 0;  // clock then
  double rate = 1;
  bool playing = false;
};

} // namespace

// Stored in both tables, since the key alone does not tell a URL from bytes; find picks the table
// by the kind of source.
void FakeMediaEngine::addMedia(const std::string &key, Script script) {
  byURL[key] = script;
  byBytes[key] = std::move(script);
}

const FakeMediaEngine::Script *FakeMediaEngine::find(const MediaSource &source) const {
  const auto &table = source.isBytes() ? byBytes : byURL;
  auto it = table.find(source.isBytes() ? *source.bytes : source.url);
  return it == table.end() ? nullptr : &it->second;
}

std::unique_ptr<PlayerBackend> FakeMediaEngine::makePlayer(const MediaSource &source, PlayerEvents events) {
  const Script *s = find(source);
  Script script = s ? *s : Script{};
  // An unknown source still gets a player, and the failure arrives as an event like a scripted
  // one.
  if (!s) script.error = "unknown media";
  return std::make_unique<FakePlayer>(std::move(script), std::move(events), players);
}

bool FakeMediaEngine::readAsset(const MediaSource &source, MediaAssetInfo &info, std::string &error) {
  const Script *s = find(source);
  if (!s || !s->error.empty()) {
    error = s ? s->error : "unknown media";
    return false;
  }
  info.duration = s->duration;
  info.streams = s->streams;
  info.tags = s->tags;
  return true;
}

ImageRef FakeMediaEngine::frameAt(const MediaSource &source, double seconds, std::string &error) {
  const Script *s = find(source);
  ImageRef f = s ? frameOf(*s, seconds) : nullptr;
  if (!f) error = s ? "no frame at that time" : "unknown media";
  return f;
}

} // namespace plat
