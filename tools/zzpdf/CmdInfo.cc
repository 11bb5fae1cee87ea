// zzpdf info: page count, version, encryption and permissions.

#include <cstdio>

#include "Commands.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"

namespace zzpdf {

int cmdInfo(int argc, char **argv) {
  DocArgs a;
  if (!parseDocArgs(argc, argv, &a) || a.nPositional || a.raw || a.decoded) {
    std::fprintf(stderr, "usage: zzpdf info FILE [-p PASSWORD]\n");
    return 2;
  }
  int code;
  std::unique_ptr<PDFDoc> doc = openDoc(a, &code);
  if (!doc) return code;
  XRef *xref = doc->getXRef();
  std::printf("pages: %d\n", doc->getNumPages());
  std::printf("version: %.1f\n", doc->getPDFVersion());
  std::printf("encrypted: %s\n", xref->isEncrypted() ? "yes" : "no");
  std::printf("permissions: 0x%08x\n", static_cast<unsigned>(xref->getPermFlags()));
  std::printf("xref: %s\n", xref->isXRefStream() ? "stream" : "table");
  std::printf("repaired: %s\n", xref->isRepaired() ? "yes" : "no");
  std::printf("objects: %d\n", xref->getNumObjects());
  std::printf("linearized: %s\n", doc->isLinearized() ? "yes" : "no");
  return 0;
}

} // namespace zzpdf
