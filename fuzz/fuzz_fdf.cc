// An FDF file from memory: header, cross-reference table and trailer, the
// PDF file name and identifiers, the field tree by full name and the
// annotations with their dictionaries.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "pdf/core/Object.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  FDFDoc fdf(zzfuzz::memStream(data, size), nullptr);
  if (!fdf.isOk()) return 0;
  if (FDFFields *fields = fdf.getFields()) {
    for (int i = 0; i < fields->getNumFields(); ++i) fields->findField(fields->getField(i)->getFullName());
  }
  if (FDFAnnots *annots = fdf.getAnnots()) {
    for (int i = 0; i < annots->getNumAnnots(); ++i) {
      FDFAnnot *a = annots->getAnnot(i);
      Object obj;
      a->getObject(&obj);
      if (a->getName()) annots->findAnnot(a->getName()->getCString());
      Ref r = a->getRef();
      annots->findAnnot(&r);
    }
  }
  return 0;
}
