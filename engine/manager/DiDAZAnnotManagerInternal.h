// Helpers shared by the annotation manager's files.
#pragma once

#include "diDAZWriter/XPDObj.h"
#include "pdf/core/Object.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace annotmgr {

// Holds the document lock for a scope; nothing without a document. What
// the manager writes follows the pages' own boxes, never a view crop.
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
  PageAttrs::FileBoxScope fileBoxes;
};

// The dictionary a writer record holds, NULL for anything else.
inline Dict *dictOf(XPDObj *rec) {
  Object *o = rec ? rec->GetObj() : nullptr;
  return o && o->isDict() ? o->getDict() : nullptr;
}

// A reference or a writer-held object.
inline bool indirect(const Object &o) { return o.isRef() || o.isPtr(); }

inline int numberOf(const Object &o) { return o.isRef() ? o.getRefNum() : o.isPtr() ? o.getPtrNum() : 0; }

// A dictionary of its own with dict's entries as stored (values shared);
// an empty one for anything but a dictionary.
inline Object *ownDict(XRef *xref, const Object &dict, Object *out) {
  out->initDict(xref);
  if (!dict.isDict()) return out;
  for (int i = 0; i < dict.dictGetLength(); ++i) {
    Object v;
    out->dictSet(dict.dictGetKey(i), dict.dictGetValNF(i, &v));
  }
  return out;
}

// Whether a stored value (references unresolved) already is the one a
// typed setter would write.
inline bool sameInt(const Object &a, const Object &b) { return a.isInt() && a.getInt() == b.getInt(); }
inline bool sameReal(const Object &a, const Object &b) { return a.isReal() && a.getReal() == b.getReal(); }
inline bool sameBool(const Object &a, const Object &b) { return a.isBool() && a.getBool() == b.getBool(); }
// b null: no reference stored.
inline bool sameRef(const Object &a, const Object &b) {
  if (b.isNull()) return !indirect(a);
  return indirect(a) && numberOf(a) == numberOf(b);
}

// UTF-16BE with the FE FF mark; characters beyond the basic plane become
// surrogate pairs, or are left out without astral.
inline GString *utf16be(const wchar_t *text, bool astral) {
  auto *s = new GString("\xfe\xff");
  auto unit = [s](unsigned long u) {
    s->append((char)(u >> 8));
    s->append((char)(u & 0xff));
  };
  for (const wchar_t *p = text; p && *p; ++p) {
    const unsigned long c = (unsigned long)*p;
    if (c <= 0xffff) {
      unit(c);
    } else if (astral && c <= 0x10ffff) {
      unit(0xd800 + ((c - 0x10000) >> 10));
      unit(0xdc00 + ((c - 0x10000) & 0x3ff));
    }
  }
  return s;
}

// Stands for the format 1 keys of a Screen, which live in its rendition.
inline constexpr const char *screenRoleKey = "(rendition)";

} // namespace annotmgr
