#include "manager/DiDAZAttachmentsManager.h"

#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/core/Object.h"
#include "util/GString.h"

namespace {

// UTF-16BE with the byte-order mark; characters beyond the basic plane are
// left out.
GString *utf16(const wchar_t *text) {
  auto *s = new GString("\xfe\xff");
  for (const wchar_t *p = text; *p; ++p) {
    const unsigned long c = (unsigned long)*p;
    if (c > 0xffff) continue;
    s->append((char)(c >> 8));
    s->append((char)(c & 0xff));
  }
  return s;
}

} // namespace

XPDObj *MakeEmbeddedFilespec(XDiDAZWriter *writer, XRef *xref, const char *fileName, const wchar_t *wideFileName,
                             const wchar_t *description, Object *data) {
  XPDObj *rec = writer ? writer->NewObject() : nullptr;
  if (!rec) return nullptr;
  Object spec, ef, o;
  spec.initDict(xref);
  spec.dictSet("Type", o.initName("Filespec"));
  if (fileName && *fileName) spec.dictSet("F", o.initString(new GString(fileName)));
  if (wideFileName && *wideFileName) spec.dictSet("UF", o.initString(utf16(wideFileName)));
  if (description && *description) spec.dictSet("Desc", o.initString(utf16(description)));
  ef.initDict(xref);
  if (data) ef.dictSet("F", data->copy(&o));
  spec.dictSet("EF", &ef);
  rec->SetObj(&spec);
  return rec;
}
