/*
 * Both overloads come down to one helper that copies the bytes into a gmalloc buffer and builds a
 * MemStream on it, moving the caller's dictionary out of its Object.
 */
#include "MemStreams.h"

#include <cstring>
#include <utility>

#include "pdf/core/Object.h"
#include "pdf/stream/Stream.h"
#include "util/gmem.h"

namespace zztest {

namespace {

MemStream *copyInto(const char *bytes, size_t size, Object *dict, unsigned start) {
  char *buf = static_cast<char *>(gmalloc(static_cast<int>(size) + 1));
  if (size) std::memcpy(buf, bytes, size);
  Object d;
  if (dict) {
    d = std::move(*dict);
  } else {
    d.initNull();
  }
  // A start at or past the end gives an empty stream instead of a wrapped length.
  unsigned length = start < size ? static_cast<unsigned>(size - start) : 0;
  return new MemStream(buf, start, length, &d, 1);
}

} // namespace

MemStream *memStream(const std::string &data, Object *dict, unsigned start) {
  return copyInto(data.data(), data.size(), dict, start);
}

MemStream *memStream(const std::vector<uint8_t> &data, Object *dict) {
  return copyInto(reinterpret_cast<const char *>(data.data()), data.size(), dict, 0);
}

} // namespace zztest
