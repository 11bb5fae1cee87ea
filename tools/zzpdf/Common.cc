// zzpdf: what the commands share: messages, arguments, opening a document.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Commands.h"
#include "pdf/core/EngineConfig.h"
#include "pdf/doc/PDFDoc.h"

namespace zzpdf {

// Engine messages go to stderr.
void printMessage(void *, ErrorCategory category, int pos, const char *msg) {
  if (pos >= 0) {
    std::fprintf(stderr, "%s (%d): %s\n", getErrorCategoryName(category), pos, msg);
  } else {
    std::fprintf(stderr, "%s: %s\n", getErrorCategoryName(category), msg);
  }
}

bool parseDocArgs(int argc, char **argv, DocArgs *a) {
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-p")) {
      if (i + 1 >= argc) return false;
      a->password = argv[++i];
    } else if (!std::strcmp(argv[i], "--raw")) {
      a->raw = true;
    } else if (!std::strcmp(argv[i], "--decoded")) {
      a->decoded = true;
    } else if (!std::strcmp(argv[i], "--list")) {
      a->list = true;
    } else if (!a->file) {
      a->file = argv[i];
    } else if (a->nPositional < 2) {
      a->positional[a->nPositional++] = argv[i];
    } else {
      return false;
    }
  }
  return a->file != nullptr && !(a->raw && a->decoded);
}

std::unique_ptr<PDFDoc> openDoc(const DocArgs &a, int *code) {
  setErrorCallback(printMessage, nullptr);
  // Without -p the empty password: what a document whose user password is
  // empty opens with.
  GString pw(a.password ? a.password : "");
  auto doc = std::make_unique<PDFDoc>(new GString(a.file), &pw, &pw);
  if (!doc->isOk()) {
    *code = doc->getErrorCode() ? doc->getErrorCode() : 1;
    if (*code == pdfErrEncrypted) {
      std::fprintf(stderr, "zzpdf: %s: encrypted document; wrong or missing password\n", a.file);
    }
    return nullptr;
  }
  *code = 0;
  return doc;
}

EngineSettings::EngineSettings() { initEngineGlobalParams(); }

EngineSettings::~EngineSettings() { freeEngineGlobalParams(); }

bool parseInt(const std::string &s, int *out) {
  if (s.empty()) return false;
  char *end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end || v < -2147483647L || v > 2147483647L) return false;
  *out = static_cast<int>(v);
  return true;
}

} // namespace zzpdf
