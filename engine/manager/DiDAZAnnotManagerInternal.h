// Helpers shared by the annotation manager's files.
#pragma once

#include "diDAZWriter/XPDObj.h"
#include "pdf/core/Object.h"
#include "pdf/doc/PDFDoc.h"

namespace annotmgr {

// Holds the document lock for a scope; nothing without a document.
class DocLock {
public:
  explicit DocLock(PDFDoc *d) : doc(d) {
    if (doc) doc->Lock();
  }
  ~DocLock() {
    if (doc) doc->Unlock();
  }
  DocLock(const DocLock &) = delete;
  DocLock &operator=(const DocLock &) = delete;

private:
  PDFDoc *doc;
};

// The dictionary a writer record holds, NULL for anything else.
inline Dict *dictOf(XPDObj *rec) {
  Object *o = rec ? rec->GetObj() : nullptr;
  return o && o->isDict() ? o->getDict() : nullptr;
}

// A reference or a writer-held object.
inline bool indirect(const Object &o) { return o.isRef() || o.isPtr(); }

inline int numberOf(const Object &o) { return o.isRef() ? o.getRefNum() : o.isPtr() ? o.getPtrNum() : 0; }

} // namespace annotmgr
