// zzpdf revisions: the verified versions of the file, newest first, as
// the engine object lists them from its update records.

#include <cstdio>
#include <memory>

#include "Commands.h"
#include "facade/DiDAZZezevo_lib.h"
#include "text/WideString.h"
#include "util/GString.h"

namespace zzpdf {

// Prints a count line and then one line for each revision, numbered, with its length and xref
// offset; date and description are added only when the engine returns them. The message handler
// and settings are in place before the engine object opens the file.
int cmdRevisions(int argc, char **argv) {
  DocArgs a;
  // parseDocArgs is shared with other commands, so the operands and flags that mean nothing here
  // are turned away by hand.
  if (!parseDocArgs(argc, argv, &a) || a.nPositional || a.raw || a.decoded || a.list) {
    std::fprintf(stderr, "usage: zzpdf revisions FILE [-p PASSWORD]\n");
    return 2;
  }
  setErrorCallback(printMessage, nullptr);
  EngineSettings settings;
  DiDAZZezevo_lib lib(nullptr, nullptr, nullptr);
  int code;
  if (!openEngine(lib, a, &code)) return code;
  const int n = lib.GetRevisionList();
  std::printf("revisions: %d\n", n);
  for (int i = 0; i < n; ++i) {
    std::printf("%d length %d xref %d", lib.Revision_GetRevisionNumber(i), lib.Revision_GetDocLength(i),
                lib.Revision_GetStartXRef(i));
    if (GString *date = lib.Revision_GetModDate(i)) std::printf(" date %s", lineText(date->getCString()).c_str());
    if (GString *desc = lib.Revision_GetDesc(i)) {
      // The converted copy belongs to this block and is freed after printing.
      std::unique_ptr<GString> utf8(PDFStrToUTF8Str(desc));
      std::printf(" desc %s", lineText(utf8->getCString()).c_str());
    }
    std::printf("\n");
  }
  return 0;
}

} // namespace zzpdf
