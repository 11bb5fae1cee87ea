/*
 * Each writer composes a gst-launch description and run plays it on the spot, returning once the
 * file is finished or the bus reports an error. Tone sources end by themselves after a set number
 * of buffers; video frames are pushed by a callback through an appsrc and must be closed with an
 * end of stream. The elements named src, mux and enc are how the C++ side finds its way into the
 * parsed pipeline. zeroSizedAvi works on bytes alone.
 */
#include "MediaFixtures.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/tag/tag.h>

#include <functional>
#include <vector>

namespace zztest {

namespace {

// Runs the pipeline to its end; the tags go to the element named "mux".
std::string run(const std::string &description, const MediaTags *tags = nullptr,
                const std::function<void(GstElement *)> &feed = nullptr) {
  if (!gst_init_check(nullptr, nullptr, nullptr)) return "GStreamer cannot start";
  GError *error = nullptr;
  GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
  // gst_parse_launch can return a pipeline and an error together; both must then be released, and
  // it counts as a failure.
  if (!pipeline || error) {
    std::string m = error ? error->message : "no pipeline";
    if (error) g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return m;
  }
  // Tags go in before the pipeline plays, so the muxer has them before it writes anything.
  if (tags) {
    GstElement *mux = gst_bin_get_by_name(GST_BIN(pipeline), "mux");
    GstTagList *list = gst_tag_list_new_empty();
    if (!tags->title.empty()) gst_tag_list_add(list, GST_TAG_MERGE_APPEND, GST_TAG_TITLE, tags->title.c_str(), nullptr);
    if (!tags->artist.empty())
      gst_tag_list_add(list, GST_TAG_MERGE_APPEND, GST_TAG_ARTIST, tags->artist.c_str(), nullptr);
    if (!tags->album.empty()) gst_tag_list_add(list, GST_TAG_MERGE_APPEND, GST_TAG_ALBUM, tags->album.c_str(), nullptr);
    if (!tags->artwork.empty()) {
      GstBuffer *buffer = gst_buffer_new_memdup(tags->artwork.data(), tags->artwork.size());
      GstCaps *caps = gst_caps_new_empty_simple(tags->artworkMime.c_str());
      GstSample *sample = gst_sample_new(buffer, caps, nullptr, nullptr);
      gst_tag_list_add(list, GST_TAG_MERGE_APPEND, GST_TAG_IMAGE, sample, nullptr);
      gst_tag_list_add(list, GST_TAG_MERGE_APPEND, GST_TAG_PREVIEW_IMAGE, sample, nullptr);
      gst_sample_unref(sample);
      gst_caps_unref(caps);
      gst_buffer_unref(buffer);
    }
    if (mux && GST_IS_TAG_SETTER(mux)) gst_tag_setter_merge_tags(GST_TAG_SETTER(mux), list, GST_TAG_MERGE_REPLACE);
    gst_tag_list_unref(list);
    if (mux) gst_object_unref(mux);
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // The feed needs a started pipeline, as an appsrc refuses buffers before that. Errors raised
  // meanwhile wait on the bus.
  if (feed) {
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    feed(src);
    gst_object_unref(src);
  }
  GstBus *bus = gst_element_get_bus(pipeline);
  // There is no time limit, so a description must come to an end: by num-buffers or by the feed's
  // end of stream.
  GstMessage *m =
      gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  std::string result;
  if (m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
    GError *e = nullptr;
    gst_message_parse_error(m, &e, nullptr);
    result = e ? e->message : "error";
    if (e) g_error_free(e);
  }
  if (m) gst_message_unref(m);
  gst_object_unref(bus);
  // GStreamer requires the NULL state before the last reference goes; it also closes the file.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return result;
}

// The MPEG-4 encoder of this GStreamer stamps its output with libav's "no
// time" taken as a time (2^63 ns), and the muxer then writes a file one
// frame long. It makes no B-frames, so the n-th buffer out is the n-th
// frame: each gets its frame's time, counted from the start of the segment
// the encoder sends (which it moves 1000 hours on).
struct FrameClock {
  // In nanoseconds: 40000000 at 25 frames a second.
  GstClockTime step;
  GstClockTime start = 0;
  guint64 next = 0;
};

GstPadProbeReturn timeFrames(GstPad *, GstPadProbeInfo *info, gpointer data) {
  auto *clock = static_cast<FrameClock *>(data);
  if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    const GstSegment *segment = nullptr;
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
      gst_event_parse_segment(event, &segment);
      // The segment event runs ahead of the buffers, so start is known by the first of them.
      clock->start = segment->start;
    }
    return GST_PAD_PROBE_OK;
  }
  // This may hand back a copy and release the original, so the probe's data must be set to the
  // result below.
  GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
  // At 25 frames a second the third buffer gets start + 2 * 40 ms. Decoding and presentation times
  // are equal since frames come out in order.
  const GstClockTime at = clock->start + clock->next++ * clock->step;
  GST_BUFFER_PTS(buffer) = at;
  GST_BUFFER_DTS(buffer) = at;
  GST_BUFFER_DURATION(buffer) = clock->step;
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  return GST_PAD_PROBE_OK;
}

void timeEncodedFrames(GstElement *pipeline, const char *encoder, int fps) {
  GstElement *element = gst_bin_get_by_name(GST_BIN(pipeline), encoder);
  if (!element) return;
  if (GstPad *pad = gst_element_get_static_pad(element, "src")) {
    // The probe owns the clock and deletes it when it is removed, with the pad at the latest.
    auto *clock = new FrameClock{gst_util_uint64_scale(1, GST_SECOND, fps)};
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), timeFrames,
                      clock, [](gpointer data) { delete static_cast<FrameClock *>(data); });
    gst_object_unref(pad);
  }
  gst_object_unref(element);
}

// A buffer is 441 samples at 44100 Hz, 10 ms, so 0.25 s makes 25. Adding 0.5 rounds to the nearest
// buffer.
std::string buffers(double seconds) { return std::to_string(int(seconds * 100 + 0.5)); }

std::string tone(double seconds, double frequency) {
  return "audiotestsrc num-buffers=" + buffers(seconds) + " samplesperbuffer=441 freq=" + std::to_string(frequency) +
         " ! audio/x-raw,format=S16LE,rate=44100,channels=1 ! ";
}

} // namespace

std::string writeToneWav(const std::string &path, double seconds, double frequency) {
  return run(tone(seconds, frequency) + "wavenc ! filesink location=\"" + path + "\"");
}

std::string writeTaggedMp3(const std::string &path, double seconds, const MediaTags &tags) {
  return run(tone(seconds, 440) + "lamemp3enc ! id3v2mux name=mux ! filesink location=\"" + path + "\"", &tags);
}

std::string writeTaggedMp4(const std::string &path, double seconds, const MediaTags &tags) {
  // audioconvert is needed because avenc_aac takes float samples, not the tone's 16-bit ones.
  return run(tone(seconds, 440) + "audioconvert ! avenc_aac ! mp4mux name=mux ! filesink location=\"" + path + "\"",
             &tags);
}

std::string writeColourVideo(const std::string &path, const ColourVideo &v) {
  std::string caps = "video/x-raw,format=BGRx,width=" + std::to_string(v.width) +
                     ",height=" + std::to_string(v.height) + ",framerate=" + std::to_string(v.fps) + "/1";
  bool avi = v.rawAvi || v.mjpegAvi;
  // rawAvi outranks mjpegAvi, and both outrank mp4.
  std::string encode = v.rawAvi     ? "video/x-raw,format=I420 ! mux."
                       : v.mjpegAvi ? "jpegenc ! mux."
                       : v.mp4
                           ? "avenc_mpeg4 name=enc ! mux."
                           : "vp8enc deadline=1 keyframe-max-dist=" + std::to_string(v.keyframeDistance) + " ! mux.";
  std::string muxer = avi ? "avimux" : v.mp4 ? "mp4mux" : "webmmux";
  std::string description = "appsrc name=src format=time caps=\"" + caps + "\" ! videoconvert ! " + encode + " " +
                            muxer + " name=mux ! filesink location=\"" + path + "\"";
  // 50 frames at 25 a second give 2 s of tone, in a second branch that joins the same muxer.
  if (v.tone)
    description += " " + tone(double(v.frames) / v.fps, 440) +
                   (avi     ? "mux."
                    : v.mp4 ? "audioconvert ! avenc_aac ! mux."
                            : "audioconvert ! vorbisenc ! mux.");
  return run(description, nullptr, [&](GstElement *src) {
    // The probe has to be in place before the first push, or early frames would keep the encoder's
    // times and the count would be off.
    if (v.mp4) {
      GstObject *pipeline = gst_element_get_parent(src);
      timeEncodedFrames(GST_ELEMENT(pipeline), "enc", v.fps);
      gst_object_unref(pipeline);
    }
    std::size_t bytes = std::size_t(v.width) * v.height * 4;
    for (int i = 0; i < v.frames; ++i) {
      std::uint32_t colour = i < v.changeAt ? v.first : v.second;
      std::vector<std::uint32_t> pixels(bytes / 4, colour); // BGRx in memory: xRGB words
      GstBuffer *buffer = gst_buffer_new_memdup(pixels.data(), bytes);
      // Scaled from the index each time, so rounding does not add up: at 30 frames a second frame
      // 3 is at 100000000 ns, not 3 * 33333333.
      GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(i, GST_SECOND, v.fps);
      GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(1, GST_SECOND, v.fps);
      if (gst_app_src_push_buffer(GST_APP_SRC(src), buffer) != GST_FLOW_OK) break;
    }
    gst_app_src_end_of_stream(GST_APP_SRC(src));
  });
}

std::string zeroSizedAvi(std::string avi) {
  // Does nothing when the field would lie past the end.
  auto zero = [&](std::size_t at) {
    if (at + 4 <= avi.size()) avi.replace(at, 4, 4, '\0');
  };
  // The main header's width and height (after eight words), and those of
  // the video stream's format (after its size word).
  if (auto at = avi.find("avih"); at != std::string::npos) zero(at + 8 + 32), zero(at + 8 + 36);
  if (auto at = avi.find("strf"); at != std::string::npos) zero(at + 8 + 4), zero(at + 8 + 8);
  return avi;
}

} // namespace zztest
