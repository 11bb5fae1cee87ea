// Assets through GstDiscoverer, frames at a time through a paused playbin.
#include <gst/app/gstappsink.h>
#include <gst/pbutils/pbutils.h>

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/media/GstMediaEngine.h"
#include "platform/media/GstMediaInternal.h"
#include "platform/media/MediaKeys.h"

namespace plat {

namespace {

using namespace gstmedia;
using Feed = std::pair<std::shared_ptr<const std::string>, std::string>;

// Runs when the pipeline has created its source element. A feed without bytes leaves the element
// to read its URI by itself.
void onSourceSetup(GstElement *, GstElement *source, gpointer data) {
  auto *feed = static_cast<Feed *>(data);
  guarded("media source", 0, [&] {
    if (feed->first) feedAppSrc(source, feed->first, feed->second);
    return 0;
  });
}

// GLib calls this when the signal handler goes away, so each Feed is owned by its connection and
// lives as long as the element may ask for it.
void dropFeed(gpointer data, GClosure *) { delete static_cast<Feed *>(data); }

// The key space of the container, and the key of each common tag in it.
struct KeySpace {
  const char *name;
  const char *title, *artist, *album, *artwork;
};

KeySpace keySpaceOf(const std::string &container) {
  if (container == "application/x-id3" || container == "audio/mpeg")
    return {mediakeys::keySpaceID3, "TIT2", "TPE1", "TALB", "APIC"};
  // The literals are split because a hex escape takes in all hex digits that follow: the A of ART
  // or the a of alb would become part of the character before it. The n of nam is no hex digit and
  // needs no split.
  if (container == "video/quicktime" || container == "audio/x-m4a")
    return {mediakeys::keySpaceiTunes, "\xC2\xA9nam",
            "\xC2\xA9"
            "ART",
            "\xC2\xA9"
            "alb",
            "covr"};
  return {mediakeys::keySpaceCommon, mediakeys::commonKeyTitle, mediakeys::commonKeyArtist,
          mediakeys::commonKeyAlbumName, mediakeys::commonKeyArtwork};
}

// Returns a copy, as the name belongs to the caps and callers release those straight afterwards.
// Null or empty caps give an empty string.
std::string capsName(GstCaps *caps) {
  if (!caps || gst_caps_get_size(caps) == 0) return {};
  return gst_structure_get_name(gst_caps_get_structure(caps, 0));
}

void addText(const GstTagList *tags, const char *gstTag, const KeySpace &ks, const char *key, const char *common,
             std::vector<MediaTag> &out) {
  gchar *value = nullptr;
  if (!gst_tag_list_get_string(tags, gstTag, &value) || !value) return;
  // GStreamer hands over a newly allocated string; it is copied and freed before the size test, so
  // the early return leaks nothing.
  std::string text = value;
  g_free(value);
  if (text.size() > GstMediaEngine::maxTagBytes) {
    log::warning(std::string("MediaAsset: a ") + gstTag + " tag of " + std::to_string(text.size()) + " bytes dropped");
    return;
  }
  out.push_back({ks.name, key, common, std::move(text), {}, {}});
}

// Falls back to the preview image when there is no full one. The sample is ours to release, but
// the buffer and caps are borrowed from it, so the unref comes last.
void addArtwork(const GstTagList *tags, const KeySpace &ks, std::vector<MediaTag> &out) {
  GstSample *sample = nullptr;
  if (!gst_tag_list_get_sample(tags, GST_TAG_IMAGE, &sample) &&
      !gst_tag_list_get_sample(tags, GST_TAG_PREVIEW_IMAGE, &sample))
    return;
  GstBuffer *buffer = gst_sample_get_buffer(sample);
  std::string mime = capsName(gst_sample_get_caps(sample));
  GstMapInfo map;
  // The bytes are readable just between map and unmap, hence the copy into a string here.
  if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    if (map.size > GstMediaEngine::maxTagBytes)
      log::warning("MediaAsset: artwork of " + std::to_string(map.size) + " bytes dropped");
    else
      out.push_back({ks.name,
                     ks.artwork,
                     mediakeys::commonKeyArtwork,
                     {},
                     std::string(reinterpret_cast<const char *>(map.data), map.size),
                     mime});
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
}

void readStreams(GstDiscovererInfo *info, MediaAssetInfo &out) {
  GList *list = gst_discoverer_info_get_stream_list(info);
  for (GList *l = list; l; l = l->next) {
    auto *s = static_cast<GstDiscovererStreamInfo *>(l->data);
    MediaStreamInfo stream;
    GstCaps *caps = gst_discoverer_stream_info_get_caps(s);
    stream.codec = capsName(caps);
    // The caps come with a reference of their own, unlike the stream info, which the list releases
    // at the end.
    if (caps) gst_caps_unref(caps);
    if (GST_IS_DISCOVERER_VIDEO_INFO(s)) {
      auto *v = GST_DISCOVERER_VIDEO_INFO(s);
      stream.kind = MediaStreamInfo::Kind::Video;
      stream.width = int(gst_discoverer_video_info_get_width(v));
      stream.height = int(gst_discoverer_video_info_get_height(v));
      guint d = gst_discoverer_video_info_get_framerate_denom(v);
      // Skipped when the denominator is 0, which would divide by zero; frameRate then keeps its
      // default.
      if (d) stream.frameRate = double(gst_discoverer_video_info_get_framerate_num(v)) / d;
    } else if (GST_IS_DISCOVERER_AUDIO_INFO(s)) {
      auto *a = GST_DISCOVERER_AUDIO_INFO(s);
      stream.kind = MediaStreamInfo::Kind::Audio;
      stream.sampleRate = int(gst_discoverer_audio_info_get_sample_rate(a));
      stream.channels = int(gst_discoverer_audio_info_get_channels(a));
    } else if (GST_IS_DISCOVERER_SUBTITLE_INFO(s)) {
      stream.kind = MediaStreamInfo::Kind::Subtitle;
    }
    out.streams.push_back(std::move(stream));
  }
  gst_discoverer_stream_info_list_free(list);
}

} // namespace

// Discovers the media first, then checks what was found, and reads tags last. Once the discoverer
// exists, failures clear ok instead of returning, so that info and the discoverer are released in
// one place. The output may already be partly filled when the result is false.
bool GstMediaEngine::readAsset(const MediaSource &source, MediaAssetInfo &out, std::string &error) {
  std::string caps;
  if (!checkBytes(source, caps, error)) return false;
  GError *gerror = nullptr;
  GstDiscoverer *discoverer = gst_discoverer_new(clockTime(waitSeconds), &gerror);
  if (!discoverer) {
    error = std::string("no discoverer: ") + (gerror ? gerror->message : "unknown");
    if (gerror) g_error_free(gerror);
    return false;
  }
  if (source.isBytes())
    g_signal_connect_data(discoverer, "source-setup", G_CALLBACK(onSourceSetup), new Feed(source.bytes, caps), dropFeed,
                          GConnectFlags(0));
  GstDiscovererInfo *info = gst_discoverer_discover_uri(discoverer, uriOf(source).c_str(), &gerror);
  bool ok = info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK;
  if (!ok) {
    // The general message is set first and then replaced when the result says that a plugin is
    // missing, which tells the user more.
    error = gerror && gerror->message ? gerror->message : "the media cannot be read";
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_MISSING_PLUGINS)
      error = "no decoder for this media";
  }
  if (gerror) g_error_free(gerror);
  if (ok) {
    GstClockTime d = gst_discoverer_info_get_duration(info);
    // An unknown duration is reported as 0.
    out.duration = GST_CLOCK_TIME_IS_VALID(d) ? seconds(gint64(d)) : 0;
    readStreams(info, out);
    for (const auto &s : out.streams) {
      // A stream without a usable frame size makes the whole asset unreadable, even when its audio
      // is fine.
      if (s.kind == MediaStreamInfo::Kind::Video && (s.width <= 0 || s.height <= 0)) {
        error = "video frames of " + std::to_string(s.width) + " x " + std::to_string(s.height) + " pixels";
        ok = false;
      }
    }
    if (out.streams.empty()) {
      error = "the media has no streams";
      ok = false;
    }
  }
  if (ok) {
    std::string container;
    // The topmost stream info describes the container, whose type decides the key space; without
    // one the name stays empty and the common keys are used.
    if (GstDiscovererStreamInfo *top = gst_discoverer_info_get_stream_info(info)) {
      GstCaps *c = gst_discoverer_stream_info_get_caps(top);
      container = capsName(c);
      if (c) gst_caps_unref(c);
      gst_discoverer_stream_info_unref(top);
    }
    KeySpace ks = keySpaceOf(container);
    if (const GstTagList *tags = gst_discoverer_info_get_tags(info)) {
      addText(tags, GST_TAG_TITLE, ks, ks.title, mediakeys::commonKeyTitle, out.tags);
      addText(tags, GST_TAG_ARTIST, ks, ks.artist, mediakeys::commonKeyArtist, out.tags);
      addText(tags, GST_TAG_ALBUM, ks, ks.album, mediakeys::commonKeyAlbumName, out.tags);
      addArtwork(tags, ks, out.tags);
    }
  }
  if (info) gst_discoverer_info_unref(info);
  g_object_unref(discoverer);
  return ok;
}

// Opens the media paused, seeks, and takes the frame that the sink holds ready. Each step waits at
// most waitSeconds, so the call blocks its thread for that long several times over in the worst
// case.
ImageRef GstMediaEngine::frameAt(const MediaSource &source, double at, std::string &error) {
  std::string caps;
  if (!checkBytes(source, caps, error)) return nullptr;
  GstElement *playbin = gst_element_factory_make("playbin", nullptr);
  GstElement *frames = makeFrameSink(false);
  GstElement *audio = gst_element_factory_make("fakesink", nullptr);
  if (!playbin || !frames || !audio) {
    // New elements carry a floating reference; sinking it first makes the unref release the
    // element properly. Those that could not be made are skipped.
    for (GstElement *e : {playbin, frames, audio})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    error = "GStreamer lacks playbin or appsink";
    return nullptr;
  }
  gst_object_ref_sink(playbin);
  // A reference of our own beside playbin's, because the sample is pulled from the sink directly;
  // it is given back at the end.
  gst_object_ref(frames);
  g_object_set(playbin, "uri", uriOf(source).c_str(), "video-sink", frames, "audio-sink", audio, nullptr);
  if (source.isBytes())
    g_signal_connect_data(playbin, "source-setup", G_CALLBACK(onSourceSetup), new Feed(source.bytes, caps), dropFeed,
                          GConnectFlags(0));
  ImageRef image;
  // State changes finish in the background, so this waits for the outcome. A timeout, still in
  // progress, counts as failure.
  auto settled = [&] {
    GstState state;
    return gst_element_get_state(playbin, &state, nullptr, clockTime(waitSeconds)) == GST_STATE_CHANGE_SUCCESS;
  };
  bool ok = gst_element_set_state(playbin, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE && settled();
  if (ok) {
    // A clip of 10 s asked for 12 s is sought at 9.999 s; when the duration is unknown or 0 the
    // time is left as given.
    gint64 d = 0;
    // The last frame starts before the end: a seek to the very end finds none.
    if (gst_element_query_duration(playbin, GST_FORMAT_TIME, &d) && d > 0)
      at = std::min(at, std::max(0.0, seconds(d) - 0.001));
    // The flush throws away the frame prepared at the start, so the pipeline has to settle again
    // before the new one can be pulled. Accurate seeking aims at the exact time instead of a
    // nearby key frame.
    ok = gst_element_seek_simple(playbin, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                 clockTime(at)) &&
         settled();
  }
  if (ok) {
    // While paused the sink holds its first frame as the preroll; no playing is needed to get it.
    GstSample *sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(frames), clockTime(waitSeconds));
    if (sample) {
      image = imageOfSample(sample, error);
      gst_sample_unref(sample);
    } else {
      error = "no frame at that time";
    }
  } else {
    GstBus *bus = gst_element_get_bus(playbin);
    // Does not wait: after a timeout there may be no error on the bus, and the general message is
    // used.
    GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    error = m ? errorText(m) : "the media cannot be opened";
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
  }
  // An element must be back in the NULL state before its last reference goes, so this precedes the
  // unrefs on success and failure alike.
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(frames);
  gst_object_unref(playbin);
  return image;
}

} // namespace plat
