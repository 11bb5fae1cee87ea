// Stream and encoder handles of the engine object over the exporter's
// handle table, and the fixed handles that hold the document mutex.
#include "diDAZWriter/PDFExporter.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

// Lends out the document's base stream under a fixed handle, and passes the other stream and
// encoder calls on to the exporter, answering 0 or null without one. LockDocStream leaves docMutex
// locked when it succeeds, and UnlockDocStream must follow on the same thread. Between the two,
// that thread must not call a method that locks docMutex, or it would block on itself. fixedHandle
// and fixedHolder record the loan under fixedMutex.
constexpr int docStreamHandle = 999;

} // namespace

// Must be entered with docMutex locked. On failure it unlocks the mutex itself, so the caller just
// returns; on success the lock stays with this thread until releaseFixedStream.
int DiDAZZezevo_lib::holdFixedStream(int handle, Stream *str) {
  if (!exporter || !str || exporter->MapHandle(str, handle) != handle) {
    docMutex.unlock();
    return 0;
  }
  std::lock_guard<std::mutex> lock(fixedMutex);
  fixedHandle = handle;
  fixedHolder = std::this_thread::get_id();
  return handle;
}

bool DiDAZZezevo_lib::releaseFixedStream(int handle, const std::function<void(Stream *)> &finish) {
  {
    // A plain mutex may only be unlocked by the thread that locked it.
    std::lock_guard<std::mutex> lock(fixedMutex);
    // A wrong handle, a wrong thread or a second release returns false and touches nothing, the
    // mutex included.
    if (handle == 0 || fixedHandle != handle || fixedHolder != std::this_thread::get_id()) return false;
    fixedHandle = 0;
    fixedHolder = std::thread::id();
  }
  // finish runs with docMutex still held, because it may use the document, and must accept a null
  // stream. Unlocking comes last; the loan's record is already cleared, so the next holder's entry
  // cannot be wiped.
  Stream *str = exporter ? exporter->UnmapStream(handle, 1) : nullptr;
  if (finish) finish(str);
  docMutex.unlock();
  return true;
}

int DiDAZZezevo_lib::LockDocStream() {
  if (!exporter) return 0;
  docMutex.lock();
  BaseStream *str = docOk() ? doc->getBaseStream() : nullptr;
  if (!str) {
    docMutex.unlock();
    return 0;
  }
  str->reset();
  return holdFixedStream(docStreamHandle, str);
}

// Any other handle is turned into 0, which releaseFixedStream refuses. The result is 1 only if the
// mapped stream is still the document's; otherwise 0 is returned although the mutex has been
// released.
int DiDAZZezevo_lib::UnlockDocStream(int handle) {
  int result = 0;
  releaseFixedStream(handle == docStreamHandle ? handle : 0, [&](Stream *str) {
    if (str && doc && str == doc->getBaseStream()) {
      str->close();
      result = 1;
    }
  });
  return result;
}

unsigned int DiDAZZezevo_lib::Stream_GetLength(int handle) { return exporter ? exporter->Stream_GetLength(handle) : 0; }

int DiDAZZezevo_lib::Stream_GetData(int handle, unsigned char *buf, int size) {
  return exporter ? exporter->Stream_GetData(handle, buf, size) : 0;
}

int DiDAZZezevo_lib::Stream_Delete(int handle) { return exporter ? exporter->Stream_Delete(handle) : 0; }

// The exporter's C string is copied into a new GString and then freed with gfree, so the caller
// deals with the GString alone.
GString *DiDAZZezevo_lib::Stream_GetStringValue(int handle, const char *key) {
  char *s = exporter ? exporter->Stream_GetStringValue(handle, key) : nullptr;
  if (!s) return nullptr;
  auto *out = new GString(s);
  gfree(s);
  return out;
}

GString *DiDAZZezevo_lib::Stream_GetNameValue(int handle, const char *key) {
  return exporter ? exporter->Stream_GetNameValue(handle, key) : nullptr;
}

int DiDAZZezevo_lib::StreamEncoder_Create(int compress, int userData) {
  // A nonzero userData is refused with 0 and no encoder is made.
  if (!exporter || userData) return 0;
  return exporter->StreamEncoder_Create(compress);
}

int DiDAZZezevo_lib::StreamEncoder_PutData(int handle, unsigned char *bytes, int count) {
  return exporter ? exporter->StreamEncoder_PutData(handle, bytes, count) : 0;
}

int DiDAZZezevo_lib::StreamEncoder_Delete(int handle) { return exporter ? exporter->StreamEncoder_Delete(handle) : 0; }

// The value is given up by the call: without an exporter it is deleted here, so the caller must
// not use it after a 0 from that path.
int DiDAZZezevo_lib::StreamEncoder_SetStringValue(int handle, const char *key, GString *value) {
  if (!exporter) {
    delete value;
    return 0;
  }
  return exporter->StreamEncoder_SetStringValue(handle, key, value);
}

int DiDAZZezevo_lib::StreamEncoder_SetNameValue(int handle, const char *key, const char *name) {
  return exporter ? exporter->StreamEncoder_SetNameValue(handle, key, name) : 0;
}

int DiDAZZezevo_lib::StreamEncoder_CreateImageStream(int width, int height, int bpp, int filter, int *colorKey,
                                                     unsigned char *palette, int nPalette, int sMask, int fastFlate) {
  if (!exporter) return 0;
  return exporter->StreamEncoder_CreateImageStream(width, height, bpp, filter, colorKey, palette, nPalette, sMask,
                                                   fastFlate);
}
