/*
 * Builds the dictionary that ties a file name and a description to an embedded-file stream, held
 * in a new writer object that is returned to the caller.
 */
#include "manager/DiDAZAttachmentsManager.h"

#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/core/Object.h"
#include "util/GString.h"

XPDObj *MakeEmbeddedFilespec(XDiDAZWriter *writer, XRef *xref, const char *fileName, const wchar_t *wideFileName,
                             const wchar_t *description, Object *data) {
  XPDObj *rec = writer ? writer->NewObject() : nullptr;
  if (!rec) return nullptr;
  Object spec, ef, o;
  spec.initDict(xref);
  spec.dictSet("Type", o.initName("Filespec"));
  if (fileName && *fileName) spec.dictSet("F", o.initString(new GString(fileName)));
  if (wideFileName && *wideFileName) spec.dictSet("UF", o.initString(annotmgr::utf16be(wideFileName, false)));
  if (description && *description) spec.dictSet("Desc", o.initString(annotmgr::utf16be(description, false)));
  ef.initDict(xref);
  // data is copied, so the caller keeps its own object. Without data /EF is still written, as an
  // empty dictionary.
  if (data) ef.dictSet("F", data->copy(&o));
  spec.dictSet("EF", &ef);
  rec->SetObj(&spec);
  return rec;
}
