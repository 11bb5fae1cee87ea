// A hostile file reverted to its previous revision: the input written as a
// file and cut in place, with and without trailing data counted as a
// revision, and copied to another path; what is left is opened and its
// pages fetched.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "FuzzSupport.h"
#include "maker/DiDAZMaker.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace {

bool writeFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

void openLeft(const std::string &path) {
  PDFDoc doc(new GString(path.c_str()));
  if (!doc.isOk()) return;
  for (int i = 1; i <= doc.getNumPages() && i <= 4; ++i) doc.getCatalog()->getPage(i);
  zzfuzz::fetchAll(doc.getXRef(), 64);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  if (!globalParams) globalParams = new GlobalParams("/dev/null");
  if (zzfuzz::privateFolder().empty()) return 0;
  const std::string in = zzfuzz::privateFolder() + "/in.pdf", out = zzfuzz::privateFolder() + "/out.pdf";
  for (int cutTrailing = 0; cutTrailing <= 1; ++cutTrailing) {
    if (!writeFile(in, data, size)) return 0;
    if (DiDAZMaker::RevertToOldVersion(in.c_str(), nullptr, cutTrailing)) openLeft(in);
  }
  if (!writeFile(in, data, size)) return 0;
  if (DiDAZMaker::RevertToOldVersion(in.c_str(), out.c_str(), 0)) openLeft(out);
  unlink(in.c_str());
  unlink(out.c_str());
  return 0;
}
