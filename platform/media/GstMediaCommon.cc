/*
 * Starts GStreamer once for the process and holds the steps between a media source and a decoded
 * picture. Bytes in memory are typefound first, and the resulting caps travel with them into an
 * appsrc, where two callbacks share one read offset under a mutex. At the other end an appsink
 * delivers BGRx samples that are copied into images. GStreamer has to be started before the
 * element and caps helpers run; the typefinding and the check for missing elements start it
 * themselves.
 */
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/base/gsttypefindhelper.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/base/Log.h"
#include "platform/media/GstMediaEngine.h"
#include "platform/media/GstMediaInternal.h"

namespace plat {

namespace gstmedia {

namespace {

// The containers only the libav demuxers read here; the others are read by
// GStreamer's own demuxers, so the libav ones (which trust sizes in the file:
// a hostile IVF header had one allocate and spin for its whole timeout) are
// never chosen for them.
constexpr const char *keptLibavDemuxers[] = {"avdemux_aiff", "avdemux_caf", "avdemux_amr"};

// Rank none keeps a demuxer out of automatic plugging while its factory stays in the registry, so
// it can still be made by name.
void demoteLibavDemuxers() {
  GList *features = gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
  for (GList *l = features; l; l = l->next) {
    auto *feature = GST_PLUGIN_FEATURE(l->data);
    std::string name = gst_plugin_feature_get_name(feature);
    if (name.rfind("avdemux_", 0) != 0) continue;
    if (std::find(std::begin(keptLibavDemuxers), std::end(keptLibavDemuxers), name) != std::end(keptLibavDemuxers))
      continue;
    gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
  }
  gst_plugin_feature_list_free(features);
}

} // namespace

// Threads that arrive during the first call wait for it in call_once, and later calls get the
// stored answer; a failed start is not tried again.
bool ensureInit() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    GError *error = nullptr;
    ok = gst_init_check(nullptr, nullptr, &error);
    if (!ok) log::error(std::string("GStreamer cannot start: ") + (error ? error->message : "unknown"));
    if (error) g_error_free(error);
    // The registry is filled by the initialisation, so ranks can change only after it, and this is
    // done before a waiting caller can go on to build a pipeline.
    if (ok) demoteLibavDemuxers();
  });
  return ok;
}

std::string uriOf(const MediaSource &source) {
  if (source.isBytes()) return "appsrc://";
  if (gst_uri_is_valid(source.url.c_str())) return source.url;
  gchar *uri = gst_filename_to_uri(source.url.c_str(), nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

namespace {

constexpr guint chunkBytes = 64 * 1024;

struct Feed {
  std::shared_ptr<const std::string> bytes;
  std::mutex mutex;
  // Next byte to push; it stays between 0 and the size of the bytes, both ends included.
  std::size_t offset = 0;
};

// Sends one chunk per call and the end of the stream once nothing is left: 150000 bytes go out as
// 65536, 65536 and 18928, and the fourth call ends the stream.
int pushChunk(GstAppSrc *src, Feed *feed) {
  std::size_t at, n;
  {
    // Only the claim on the range is locked; the copy and the push follow without the mutex, so a
    // seek callback need not wait for them.
    std::lock_guard<std::mutex> lock(feed->mutex);
    at = feed->offset;
    n = at < feed->bytes->size() ? std::min<std::size_t>(chunkBytes, feed->bytes->size() - at) : 0;
    feed->offset = at + n;
  }
  if (n == 0) {
    gst_app_src_end_of_stream(src);
    return 0;
  }
  GstBuffer *buffer = gst_buffer_new_memdup(feed->bytes->data() + at, n);
  GST_BUFFER_OFFSET(buffer) = at;
  gst_app_src_push_buffer(src, buffer);
  return 0;
}

void needData(GstAppSrc *src, guint, gpointer data) {
  guarded("media feed", 0, [&] { return pushChunk(src, static_cast<Feed *>(data)); });
}

// An offset equal to the size is accepted, and the next request then ends the stream; a larger one
// is refused before the offset changes.
gboolean seekData(GstAppSrc *, guint64 offset, gpointer data) {
  auto *feed = static_cast<Feed *>(data);
  std::lock_guard<std::mutex> lock(feed->mutex);
  if (offset > feed->bytes->size()) return FALSE;
  feed->offset = std::size_t(offset);
  return TRUE;
}

void dropFeed(gpointer data) { delete static_cast<Feed *>(data); }

// The media types a hint (a MIME type, a type identifier, a file name or
// extension) allows; empty for a hint we do not know.
std::vector<std::string> allowedBy(std::string hint) {
  std::transform(hint.begin(), hint.end(), hint.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // Hints are compared in lower case; types are caps names compared exactly, so audio/AMR keeps
  // its capitals. A row can allow several: an MP3 that opens with an ID3 tag is typefound as
  // application/x-id3.
  struct Row {
    std::vector<std::string> hints;
    std::vector<std::string> types;
  };
  static const std::vector<Row> table = {
      {{"wav", "wave", "audio/wav", "audio/x-wav", "audio/wave", "com.microsoft.waveform-audio"}, {"audio/x-wav"}},
      {{"mp3", "audio/mpeg", "audio/mp3", "audio/mpeg3", "public.mp3"},
       {"application/x-id3", "audio/mpeg", "application/x-apetag"}},
      {{"m4a", "mp4", "m4v", "mov", "audio/mp4", "video/mp4", "audio/x-m4a", "video/quicktime",
        "com.apple.quicktime-movie", "public.mpeg-4"},
       {"video/quicktime", "audio/x-m4a"}},
      {{"aif", "aiff", "aifc", "audio/aiff", "audio/x-aiff", "public.aiff-audio", "public.aifc-audio"},
       {"audio/x-aiff"}},
      {{"au", "snd", "audio/basic", "public.ulaw-audio"}, {"audio/x-au"}},
      {{"caf", "audio/x-caf", "com.apple.coreaudio-format"}, {"audio/x-caf"}},
      {{"amr", "audio/amr", "org.3gpp.adaptive-multi-rate-audio"}, {"audio/AMR"}},
      {{"ogg", "oga", "ogv", "audio/ogg", "video/ogg", "application/ogg"}, {"application/ogg"}},
      {{"webm", "mkv", "video/webm", "audio/webm", "video/x-matroska"}, {"video/webm", "video/x-matroska"}},
      {{"avi", "video/x-msvideo", "video/avi"}, {"video/x-msvideo"}},
      {{"flac", "audio/flac", "audio/x-flac"}, {"audio/x-flac"}},
  };
  auto find = [&](const std::string &h) -> std::vector<std::string> {
    for (const auto &row : table)
      if (std::find(row.hints.begin(), row.hints.end(), h) != row.hints.end()) return row.types;
    return {};
  };
  auto types = find(hint);
  // The whole hint is tried first, so com.microsoft.waveform-audio is not cut at its dots.
  // Song.MP3 fails as a whole and is then found as mp3; a hint with a slash is never split.
  auto dot = hint.rfind('.');
  if (types.empty() && dot != std::string::npos && hint.find('/') == std::string::npos)
    types = find(hint.substr(dot + 1));
  return types;
}

} // namespace

void feedAppSrc(GstElement *appsrc, std::shared_ptr<const std::string> bytes, const std::string &caps) {
  auto *feed = new Feed;
  feed->bytes = std::move(bytes);
  GstAppSrcCallbacks callbacks{};
  callbacks.need_data = needData;
  callbacks.seek_data = seekData;
  GstAppSrc *src = GST_APP_SRC(appsrc);
  // Random access lets a demuxer jump, for instance to an MP4 index at the end of the file;
  // seekData serves those jumps, in bytes because of the format set below.
  gst_app_src_set_stream_type(src, GST_APP_STREAM_TYPE_RANDOM_ACCESS);
  gst_app_src_set_size(src, gint64(feed->bytes->size()));
  if (!caps.empty()) {
    GstCaps *c = gst_caps_from_string(caps.c_str());
    gst_app_src_set_caps(src, c);
    if (c) gst_caps_unref(c);
  }
  g_object_set(appsrc, "format", GST_FORMAT_BYTES, nullptr);
  // From here the appsrc owns the feed and frees it through dropFeed, which also lets go of the
  // shared bytes.
  gst_app_src_set_callbacks(src, &callbacks, feed, dropFeed);
}

// A source that is not bytes passes with empty caps; for bytes, empty caps mean failure and error
// says why.
bool checkBytes(const MediaSource &source, std::string &caps, std::string &error) {
  caps.clear();
  if (!source.isBytes()) return true;
  caps = GstMediaEngine::typefind(*source.bytes, source.typeHint, error);
  return !caps.empty();
}

GstElement *makeFrameSink(bool sync) {
  GstElement *sink = gst_element_factory_make("appsink", nullptr);
  if (!sink) return nullptr;
  GstCaps *caps = gst_caps_from_string("video/x-raw,format=BGRx");
  // Only the newest frames are kept, so a slow main queue holds little.
  g_object_set(sink, "caps", caps, "sync", sync ? TRUE : FALSE, "max-buffers", 2, "drop", TRUE, nullptr);
  gst_caps_unref(caps);
  return sink;
}

ImageRef imageOfSample(GstSample *sample, std::string &error) {
  GstVideoInfo info;
  GstCaps *caps = gst_sample_get_caps(sample);
  GstBuffer *buffer = gst_sample_get_buffer(sample);
  if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) {
    error = "a video frame without a format";
    return nullptr;
  }
  int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
  // The product is taken in 64 bits: 50000 x 50000 is 2500000000, more than a 32-bit int holds.
  if (w <= 0 || h <= 0 || w > Image::maxSide || h > Image::maxSide || std::uint64_t(w) * h > Image::maxPixels) {
    error = "video frames of " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
    return nullptr;
  }
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
    error = "a video frame that cannot be read";
    return nullptr;
  }
  std::vector<std::uint32_t> argb(std::size_t(w) * h);
  const auto *base = static_cast<const std::uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  for (int y = 0; y < h; ++y) {
    // Rows are stride bytes apart, which may be more than 4 * w when they are padded.
    const std::uint8_t *row = base + std::ptrdiff_t(y) * stride;
    std::uint32_t *out = argb.data() + std::size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const std::uint8_t *p = row + 4 * x; // B, G, R, x
      // Bytes 10 20 30 xx in hex become 0xff302010; the fourth byte is ignored and alpha is set to
      // full.
      out[x] = 0xff000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
  }
  gst_video_frame_unmap(&frame);
  return Image::adopt(w, h, std::move(argb), true);
}

std::string errorText(GstMessage *message) {
  GError *error = nullptr;
  gchar *debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  std::string text = error && error->message ? error->message : "unknown media error";
  if (error) g_error_free(error);
  g_free(debug);
  return text;
}

} // namespace gstmedia

const std::vector<std::string> &GstMediaEngine::requiredElements() {
  static const std::vector<std::string> names = {
      // the pipelines themselves
      "playbin", "uridecodebin", "decodebin", "typefind", "appsrc", "appsink", "fakesink", "filesrc", "scaletempo",
      "audioconvert", "audioresample", "videoconvert", "videoscale", "volume", "autoaudiosink",
      // containers and parsers
      "wavparse", "id3demux", "apedemux", "mpegaudioparse", "qtdemux", "matroskademux", "avidemux", "oggdemux",
      "auparse", "flacparse", "aacparse",
      // decoders
      "mpg123audiodec", "avdec_aac", "avdec_h264", "avdec_mpeg4", "jpegdec", "pngdec", "vorbisdec", "vp8dec", "flacdec",
      "theoradec", "opusdec", "mulawdec", "alawdec"};
  return names;
}

std::vector<std::string> GstMediaEngine::missingElements() {
  std::vector<std::string> missing;
  if (!gstmedia::ensureInit()) return requiredElements();
  for (const auto &name : requiredElements()) {
    GstElementFactory *f = gst_element_factory_find(name.c_str());
    if (!f) missing.push_back(name);
    else gst_object_unref(f);
  }
  return missing;
}

// The hint is compared with the bare name of the first caps structure, but the full caps text is
// returned, fields included, since checkBytes hands it on as the caps to feed with. A hint that
// allowedBy does not know rules nothing out.
std::string GstMediaEngine::typefind(const std::string &bytes, const std::string &typeHint, std::string &error) {
  if (bytes.empty()) {
    error = "empty media";
    return {};
  }
  if (!gstmedia::ensureInit()) {
    error = "GStreamer cannot start";
    return {};
  }
  GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
  GstCaps *caps = gst_type_find_helper_for_data(nullptr, reinterpret_cast<const guint8 *>(bytes.data()), bytes.size(),
                                                &probability);
  if (!caps) {
    error = "unknown container";
    return {};
  }
  std::string name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
  gchar *text = gst_caps_to_string(caps);
  std::string out = text;
  g_free(text);
  gst_caps_unref(caps);
  if (!typeHint.empty()) {
    auto allowed = gstmedia::allowedBy(typeHint);
    if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      error = "the media is " + name + ", not of the type hinted (" + typeHint + ")";
      return {};
    }
  }
  return out;
}

} // namespace plat
