// What the attachment and user-data calls share: reading a stored stream
// out in blocks, the temporary streams they hand out, the catalog.
#pragma once

#include <memory>

#include "pdf/core/Object.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"

namespace zzstored {

constexpr int copyBlockSize = 40960;
constexpr int tempStreamMemoryMB = 1;
constexpr int tempStreamBlockSize = 10240;

inline bool given(const char *s) { return s && *s; }
inline bool given(const wchar_t *s) { return s && *s; }

inline Object *fetchCatalog(PDFDoc *doc, Object *out) {
  XRef *xref = doc->getXRef();
  return xref->fetch(xref->getRootNum(), xref->getRootGen(), out);
}

// Copies the decoded stream in blocks to sink(bytes, count), which answers
// whether it took them; the bytes copied, -1 when a block was not taken.
template <class Sink> long long copyStream(Stream *str, Sink sink) {
  std::unique_ptr<char[]> block(new char[copyBlockSize]);
  long long total = 0;
  str->reset();
  int got;
  while ((got = str->getBlock(block.get(), copyBlockSize)) > 0) {
    if (!sink(block.get(), got)) {
      total = -1;
      break;
    }
    total += got;
  }
  str->close();
  return total;
}

} // namespace zzstored
