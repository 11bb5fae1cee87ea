// The GStreamer engine as a module of the program (zezevo-media.so): the
// GStreamer libraries load when media is first played or read, not at every
// start. Only a plain pointer crosses: the engine is deleted through its
// virtual destructor, by this module's code.
#include "platform/media/GstMediaEngine.h"
#include "platform/media/GstMediaInternal.h"
#include "platform/media/MediaModule.h"

extern "C" __attribute__((visibility("default"))) plat::MediaEngine *zzNewGstMediaEngine() {
  if (!plat::gstmedia::ensureInit()) return nullptr;
  return new plat::GstMediaEngine(plat::GstMediaEngine::Options());
}
