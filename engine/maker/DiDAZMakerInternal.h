// What the page editor's source files share.
#pragma once

#include "pdf/doc/PDFDoc.h"

namespace maker_detail {

// Holds the document lock for a scope (nothing while the document has no
// mutex).
class DocLock {
public:
  explicit DocLock(PDFDoc *d) : doc(d) { doc->Lock(); }
  ~DocLock() { doc->Unlock(); }
  DocLock(const DocLock &) = delete;
  DocLock &operator=(const DocLock &) = delete;

private:
  PDFDoc *doc;
};

} // namespace maker_detail
