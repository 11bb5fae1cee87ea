// Media bytes through the GStreamer engine: typefound and narrowed by a hint
// (the first line of the input, at most 16 bytes), read as an asset (tags,
// streams) and, with video, a frame taken. Nothing may crash, hang or hold
// more memory than the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/Log.h"
#include "platform/base/Platform.h"
#include "platform/media/GstMediaEngine.h"
#include "platform/media/MediaAsset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static plat::LogCapture quiet;
  static bool ready = [] {
    plat::Platform::initialize({});
    plat::GstMediaEngine::Options o;
    o.realTime = false;
    plat::MediaEngine::install(plat::GstMediaEngine::create(o));
    return true;
  }();
  (void)ready;
  std::string in(reinterpret_cast<const char *>(data), size);
  std::string hint;
  if (auto nl = in.find('\n'); nl != std::string::npos && nl <= 16) {
    hint = in.substr(0, nl);
    in.erase(0, nl + 1);
  }
  std::string error;
  auto asset = plat::MediaAsset::load(plat::MediaSource::fromBytes(in, hint), &error);
  if (asset && asset->hasVideo()) asset->frameAt(asset->duration() / 2, &error);
  return 0;
}

// Sanitizer builds: GLib's quark table, grown from its load-time constructor
// when GStreamer registers its names, leaves the smaller table behind on
// purpose, a demuxer whose error names no element loses the error's text in
// GStreamer, GLib keeps a slice magazine and a charset name per thread of
// its pools, and the libav wrapper drops a little on some decoder errors;
// leaks are unwound in full so those frames show. The sanitizer's own record
// of dynamically loaded modules' thread storage guesses a block's bounds from
// a header it assumes glibc wrote; on this toolchain the guess can name a wild
// range, and the leak check then faults in its tracer. Those blocks are heap
// blocks reached from the thread's vector anyway, so nothing goes unscanned.
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0:intercept_tls_get_addr=0"; }
extern "C" const char *__lsan_default_suppressions() {
  return "leak:_dl_init\nleak:_gst_element_error_printf\nleak:g_slice_free1\nleak:g_get_charset\nleak:libgstlibav.so\n";
}
