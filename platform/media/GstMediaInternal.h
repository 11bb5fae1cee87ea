// Pieces the GStreamer player, asset reader and frame grabber share.
#pragma once

#include <gst/gst.h>

#include <exception>
#include <memory>
#include <string>

#include "platform/base/Log.h"

#include "platform/graphics/Image.h"
#include "platform/media/MediaEngine.h"

namespace plat::gstmedia {

// gst_init once; false when GStreamer cannot start.
bool ensureInit();
// The URI a uridecodebin opens: a file URI, "appsrc://" for bytes.
std::string uriOf(const MediaSource &source);
// Feeds the bytes into an appsrc (seekable, in chunks), with the caps given.
void feedAppSrc(GstElement *appsrc, std::shared_ptr<const std::string> bytes, const std::string &caps);
// Checks bytes before a pipeline runs: the caps to feed them with.
bool checkBytes(const MediaSource &source, std::string &caps, std::string &error);
// An appsink that takes BGRx frames.
GstElement *makeFrameSink(bool sync);
// The frame of a sample as an opaque image; null with a message when its
// size is out of range.
ImageRef imageOfSample(GstSample *sample, std::string &error);
// The text of an error message.
std::string errorText(GstMessage *message);

// GStreamer calls us from C on its threads: nothing may escape. Runs f and
// answers its result, or logs and answers the fallback.
template <class R, class F> R guarded(const char *where, R fallback, F &&f) {
  try {
    return f();
  } catch (const std::exception &e) {
    log::error(std::string(where) + ": " + e.what());
  } catch (...) {
    log::error(std::string(where) + ": unknown exception");
  }
  return fallback;
}

inline double seconds(gint64 t) { return double(t) / GST_SECOND; }
inline gint64 clockTime(double s) { return gint64(s * GST_SECOND + 0.5); }

} // namespace plat::gstmedia
