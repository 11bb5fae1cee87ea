// The GStreamer player: a playbin prerolled at once, with every bus message
// and frame handed to the main queue. Streaming threads only see the Core;
// the player's destructor stops the pipeline (which joins them) before the
// Core goes, and tasks on the queue hold it weakly, so whatever arrives after
// the player is gone is dropped.
#include <gst/app/gstappsink.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/media/GstMediaEngine.h"
#include "platform/media/GstMediaInternal.h"

namespace plat {

namespace {

using namespace gstmedia;

// State shared by the player, the bus handler and the sink callbacks. GStreamer holds it as a bare
// pointer, which stays good because the destructor stops the pipeline before the members go; tasks
// on the main queue hold it weakly and lock it while they run.
struct Core : std::enable_shared_from_this<Core> {
  GstElement *pipeline = nullptr;
  PlayerEvents events;
  std::function<void(const std::int16_t *, std::size_t)> tap;
  // Main thread only.
  double duration = 0;
  double lastPosition = 0;
  double rate = 1;
  double pendingSeek = -1; // asked before the preroll
  bool prerolled = false;
  bool ended = false;
  bool failed = false;
  bool wantPlaying = false;
  // The newest frame not yet on the main queue; streaming threads set it.
  std::mutex frameMutex;
  ImageRef waiting;
  double waitingAt = 0;

  // Takes the waiting frame out under the lock and calls the event after releasing it, so a slow
  // handler does not hold up the streaming thread. The slot must be left null, since frameOf posts
  // a new task only when it finds it so.
  void deliverFrame() {
    ImageRef image;
    double at;
    {
      std::lock_guard<std::mutex> lock(frameMutex);
      image = std::move(waiting);
      waiting = nullptr;
      at = waitingAt;
    }
    if (image && !failed && events.frame) events.frame(image, at);
  }

  ~Core() {
    if (!pipeline) return;
    // Going to the null state joins the streaming threads, so it has to come before anything they
    // use is released; the bus handler, which carries a pointer to this core, is removed next.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
  }

  // Any thread: runs f on the main queue while the core lives.
  void toMain(std::function<void(Core &)> f) {
    std::weak_ptr<Core> weak = weak_from_this();
    MainLoop::main().post([weak, f = std::move(f)] {
      // The locked pointer lasts for the whole call, so an event handler may destroy the player
      // while f is still using the core.
      if (auto core = weak.lock()) f(*core);
    });
  }

  // Only the first failure is reported. The flag is set before the event goes out, and from then
  // on handle and deliverFrame pass nothing more to the player's owner.
  void fail(const std::string &message) {
    if (failed) return;
    failed = true;
    if (pipeline) gst_element_set_state(pipeline, GST_STATE_NULL);
    if (events.failed) events.failed(message);
  }

  // Takes a duration the pipeline answers now; true when it changed.
  bool queryDuration() {
    gint64 d = 0;
    if (!gst_element_query_duration(pipeline, GST_FORMAT_TIME, &d) || d <= 0 || seconds(d) == duration) return false;
    duration = seconds(d);
    return true;
  }

  // After the preroll, a duration learned later (an MP3 without a header
  // that states it) reaches the player.
  void durationMayHaveChanged() {
    if (queryDuration() && prerolled && events.durationChanged) events.durationChanged(duration);
  }

  // Clamps to the media when its length is known: with 10 seconds, 12 becomes 10 and -3 becomes 0.
  // With no duration yet only the lower bound applies. The current rate goes along with each seek,
  // which is also how a rate change takes effect.
  void doSeek(double at) {
    if (duration > 0) at = std::min(at, duration);
    at = std::max(0.0, at);
    lastPosition = at;
    ended = false;
    gst_element_seek(pipeline, rate, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                     GST_SEEK_TYPE_SET, clockTime(at), GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
  }

  void handle(GstMessage *m) {
    if (failed) return;
    switch (GST_MESSAGE_TYPE(m)) {
    case GST_MESSAGE_ERROR: fail(errorText(m)); break;
    case GST_MESSAGE_EOS:
      // A repeated end is reported once, until a seek clears the flag.
      if (ended) break;
      ended = true;
      durationMayHaveChanged();
      if (duration > 0) lastPosition = duration;
      if (events.ended) events.ended();
      break;
    case GST_MESSAGE_DURATION_CHANGED: durationMayHaveChanged(); break;
    case GST_MESSAGE_ASYNC_DONE:
      // Later seeks finish with the same message, and only the first one means the preroll.
      if (prerolled) break;
      prerolled = true;
      queryDuration();
      // Applies what was asked before the preroll: a rate of 1.5 with no seek waiting starts again
      // from 0 at 1.5, while a waiting seek to 30 goes there at whatever rate is set. The ready
      // event goes out after this.
      if (pendingSeek >= 0 || rate != 1) doSeek(pendingSeek >= 0 ? pendingSeek : 0);
      pendingSeek = -1;
      // Playing waited for the preroll, so the first pass already has the rate.
      if (wantPlaying) gst_element_set_state(pipeline, GST_STATE_PLAYING);
      if (events.ready) events.ready(duration);
      break;
    default: break;
    }
  }
};

// Called on the thread that posted the message. The four types the core handles are sent on to the
// main queue, and the reply is drop for each message because nothing here reads the bus.
GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data) {
  GstMessageType type = GST_MESSAGE_TYPE(message);
  if (type != GST_MESSAGE_ERROR && type != GST_MESSAGE_EOS && type != GST_MESSAGE_DURATION_CHANGED &&
      type != GST_MESSAGE_ASYNC_DONE)
    return GST_BUS_DROP;
  guarded("media bus", 0, [&] {
    // A message the core never sees (it went first) is freed with the task.
    std::shared_ptr<GstMessage> held(gst_message_ref(message), gst_message_unref);
    static_cast<Core *>(data)->toMain([held](Core &core) { core.handle(held.get()); });
    return 0;
  });
  return GST_BUS_DROP;
}

// Takes ownership of the sample. A null one, which the sink gives at the end of the stream or when
// stopped, ends the flow.
GstFlowReturn frameOf(GstSample *sample, gpointer data) {
  if (!sample) return GST_FLOW_EOS;
  std::string error;
  ImageRef image = imageOfSample(sample, error);
  GstBuffer *buffer = gst_sample_get_buffer(sample);
  GstSegment *segment = gst_sample_get_segment(sample);
  double at = 0;
  if (buffer && segment && GST_BUFFER_PTS_IS_VALID(buffer)) {
    // Stream time is the position in the media, independent of the running time that seeks and
    // rates alter; a frame outside the segment has none and is stamped 0.
    guint64 st = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (st != GST_CLOCK_TIME_NONE) at = seconds(gint64(st));
  }
  gst_sample_unref(sample);
  auto *core = static_cast<Core *>(data);
  if (!image) {
    core->toMain([error](Core &c) { c.fail(error); });
    return GST_FLOW_ERROR;
  }
  // Only the newest frame waits for the main queue: a slow main thread skips
  // frames rather than piling them up.
  bool post;
  {
    std::lock_guard<std::mutex> lock(core->frameMutex);
    // An occupied slot means a task is already on its way, and it will deliver this newer frame
    // instead.
    post = !core->waiting;
    core->waiting = std::move(image);
    core->waitingAt = at;
  }
  if (post) core->toMain([](Core &c) { c.deliverFrame(); });
  return GST_FLOW_OK;
}

GstFlowReturn onFrame(GstAppSink *sink, gpointer data) {
  return guarded("media frame", GST_FLOW_ERROR, [&] { return frameOf(gst_app_sink_pull_sample(sink), data); });
}
// A paused seek shows its frame through the preroll.
GstFlowReturn onPreroll(GstAppSink *sink, gpointer data) {
  return guarded("media frame", GST_FLOW_ERROR, [&] { return frameOf(gst_app_sink_pull_preroll(sink), data); });
}

GstFlowReturn onAudio(GstAppSink *sink, gpointer data) {
  GstSample *sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  GstMapInfo map;
  GstBuffer *buffer = gst_sample_get_buffer(sample);
  if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    // The guard sits inside the mapping, so an exception from the tap still reaches the unmap and
    // unref below. The tap counts 16-bit samples, not bytes: 4096 bytes are 2048 samples.
    guarded("media audio tap", 0, [&] {
      static_cast<Core *>(data)->tap(reinterpret_cast<const std::int16_t *>(map.data), map.size / 2);
      return 0;
    });
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

// The pair of bytes and caps stays with the signal connection until dropFeed frees it; each source
// set up gets its own feed over the same bytes, starting at 0.
void onSourceSetup(GstElement *, GstElement *source, gpointer data) {
  auto *feed = static_cast<std::pair<std::shared_ptr<const std::string>, std::string> *>(data);
  guarded("media source", 0, [&] {
    if (feed->first) feedAppSrc(source, feed->first, feed->second);
    return 0;
  });
}

void dropFeed(gpointer data, GClosure *) {
  delete static_cast<std::pair<std::shared_ptr<const std::string>, std::string> *>(data);
}

class GstPlayer : public PlayerBackend {
public:
  explicit GstPlayer(std::shared_ptr<Core> c) : core(std::move(c)) {}
  ~GstPlayer() override = default;

  void play() override {
    if (core->failed) return;
    core->wantPlaying = true;
    if (core->prerolled) gst_element_set_state(core->pipeline, GST_STATE_PLAYING);
  }
  void pause() override {
    if (core->failed) return;
    core->lastPosition = position();
    core->wantPlaying = false;
    if (core->prerolled) gst_element_set_state(core->pipeline, GST_STATE_PAUSED);
  }
  void setRate(double rate) override {
    // Read first, so the seek can carry on from this place at the new rate. Before the preroll
    // only the rate is kept, for handle to apply.
    double at = position();
    core->rate = rate;
    if (core->failed || !core->prerolled) return;
    core->doSeek(core->ended ? core->duration : at);
  }
  void seek(double seconds) override {
    if (core->failed) return;
    if (!core->prerolled) {
      core->pendingSeek = std::max(0.0, seconds);
      return;
    }
    core->doSeek(seconds);
  }
  // Until the preroll the answer is the seek still waiting, or 0. After that the pipeline is
  // asked, and the last known position stands in when it cannot answer.
  double position() const override {
    if (core->failed || !core->prerolled) return core->pendingSeek >= 0 ? core->pendingSeek : 0;
    if (core->ended) return core->lastPosition;
    gint64 p = 0;
    if (gst_element_query_position(core->pipeline, GST_FORMAT_TIME, &p) && p >= 0) {
      core->lastPosition = seconds(p);
      if (core->duration > 0) core->lastPosition = std::min(core->lastPosition, core->duration);
    }
    return core->lastPosition;
  }
  void setVolume(double volume) override { g_object_set(core->pipeline, "volume", volume, nullptr); }

private:
  std::shared_ptr<Core> core;
};

// A task on the main queue that reports a failure found before any pipeline.
class FailedPlayer : public PlayerBackend {
public:
  FailedPlayer(PlayerEvents e, std::string message) : events(std::move(e)) {
    // The task holds a bare this, so it looks at the token first: the token dies with the player,
    // and an expired one keeps events from being touched.
    std::weak_ptr<bool> alive = token;
    MainLoop::main().post([this, alive, message] {
      if (!alive.expired() && events.failed) events.failed(message);
    });
  }
  void play() override {}
  void pause() override {}
  void setRate(double) override {}
  void seek(double) override {}
  double position() const override { return 0; }
  void setVolume(double) override {}

private:
  PlayerEvents events;
  std::shared_ptr<bool> token = std::make_shared<bool>(true);
};

GstElement *makeAudioSink(const GstMediaEngine::Options &o, Core *core) {
  if (o.audioTap) {
    std::string description = "audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=" +
                              std::to_string(GstMediaEngine::tapRate) +
                              " ! appsink name=tap sync=" + (o.realTime ? "true" : "false");
    GstElement *bin = gst_parse_bin_from_description(description.c_str(), TRUE, nullptr);
    if (!bin) return nullptr;
    GstElement *tap = gst_bin_get_by_name(GST_BIN(bin), "tap");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onAudio;
    gst_app_sink_set_callbacks(GST_APP_SINK(tap), &callbacks, core, nullptr);
    gst_object_unref(tap);
    return bin;
  }
  if (!o.realTime) {
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    if (sink) g_object_set(sink, "sync", FALSE, nullptr);
    return sink;
  }
  return gst_element_factory_make("autoaudiosink", nullptr);
}

} // namespace

std::unique_ptr<PlayerBackend> GstMediaEngine::makePlayer(const MediaSource &source, PlayerEvents events) {
  std::string caps, error;
  if (!checkBytes(source, caps, error)) return std::make_unique<FailedPlayer>(std::move(events), error);
  GstElement *playbin = gst_element_factory_make("playbin", nullptr);
  GstElement *tempo = gst_element_factory_make("scaletempo", nullptr);
  GstElement *frames = makeFrameSink(opts.realTime);
  if (!playbin || !tempo || !frames) {
    // New elements have floating references; sinking one first turns it into a real reference,
    // which the unref then releases.
    for (GstElement *e : {playbin, tempo, frames})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    return std::make_unique<FailedPlayer>(std::move(events), "GStreamer lacks playbin, scaletempo or appsink");
  }
  auto core = std::make_shared<Core>();
  core->pipeline = GST_ELEMENT(gst_object_ref_sink(playbin));
  core->events = std::move(events);
  core->tap = opts.audioTap;
  GstElement *audio = makeAudioSink(opts, core.get());
  std::string uri = uriOf(source);
  g_object_set(playbin, "uri", uri.c_str(), "audio-filter", tempo, "video-sink", frames, nullptr);
  // Without a sink from makeAudioSink, playbin chooses its own.
  if (audio) g_object_set(playbin, "audio-sink", audio, nullptr);
  // Subtitles are the player's own business; visualisations are not wanted.
  gint flags = 0;
  g_object_get(playbin, "flags", &flags, nullptr);
  // Clears two bits and keeps the others: 0x1f becomes 0x13.
  g_object_set(playbin, "flags", flags & ~0x4 /* text */ & ~0x8 /* vis */, nullptr);
  if (source.isBytes()) {
    auto *feed = new std::pair<std::shared_ptr<const std::string>, std::string>(source.bytes, caps);
    g_signal_connect_data(playbin, "source-setup", G_CALLBACK(onSourceSetup), feed, dropFeed, GConnectFlags(0));
  }
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = onFrame;
  callbacks.new_preroll = onPreroll;
  gst_app_sink_set_callbacks(GST_APP_SINK(frames), &callbacks, core.get(), nullptr);
  GstBus *bus = gst_element_get_bus(playbin);
  // The handler and the sink callbacks are in place before the state changes, since messages and
  // the preroll frame can come from other threads at once.
  gst_bus_set_sync_handler(bus, onBusMessage, core.get(), nullptr);
  gst_object_unref(bus);
  // This starts the preroll, whose end ASYNC_DONE reports. An immediate failure is posted, so it
  // arrives through the main queue like a later one.
  if (gst_element_set_state(playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
    core->toMain([](Core &c) { c.fail("the media cannot be opened"); });
  return std::make_unique<GstPlayer>(std::move(core));
}

std::shared_ptr<GstMediaEngine> GstMediaEngine::create(Options options) {
  if (!gstmedia::ensureInit()) return nullptr;
  return std::make_shared<GstMediaEngine>(std::move(options));
}

} // namespace plat
