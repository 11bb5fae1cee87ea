// zzpdf text: each page's text in reading order, or its words with their
// boxes.

#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"
#include "pdf/config/EngineConfig.h"
#include "pdf/doc/PDFDoc.h"
#include "textout/TextCompose.h"
#include "textout/TextPDF.h"
#include "textout/TextPageCache.h"
#include "textout/TextWord.h"

namespace zzpdf {

namespace {

struct TextArgs {
  DocArgs doc;
  int first = 1, last = 0; // 0: the last page
  bool raw = false;
  bool words = false;
};

bool parseTextArgs(int argc, char **argv, TextArgs *a) {
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "-f" || arg == "-l" || arg == "-p") && i + 1 >= argc) return false;
    if (arg == "-f") {
      if (!parseInt(argv[++i], &a->first)) return false;
    } else if (arg == "-l") {
      if (!parseInt(argv[++i], &a->last)) return false;
    } else if (arg == "-p") {
      a->doc.password = argv[++i];
    } else if (arg == "--raw") {
      a->raw = true;
    } else if (arg == "--words") {
      a->words = true;
    } else if (!a->doc.file && (arg.empty() || arg[0] != '-')) {
      a->doc.file = argv[i];
    } else {
      return false;
    }
  }
  return a->doc.file != nullptr;
}

void putUtf8(std::string *out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf8(const std::u32string &s) {
  std::string out;
  for (char32_t c : s) putUtf8(&out, c);
  return out;
}

std::string wordLines(TextWordList *words) {
  std::string out;
  for (int i = 0; i < words->getLength(); ++i) {
    TextWord *w = words->get(i);
    char head[160];
    std::snprintf(head, sizeof(head), "%.2f %.2f %.2f %.2f 0x%04x %.2f ", w->getXMin(), w->getYMin(), w->getXMax(),
                  w->getYMax(), w->getFlags(), w->getFontSize());
    out += head;
    for (int k = 0; k < w->getLength(); ++k) {
      char32_t c = w->getChar(k);
      // One word per line: line breaks inside a word are shown as blanks.
      putUtf8(&out, c == '\n' || c == '\r' ? U' ' : c);
    }
    out += '\n';
  }
  return out;
}

} // namespace

int cmdText(int argc, char **argv) {
  TextArgs a;
  if (!parseTextArgs(argc, argv, &a)) {
    std::fprintf(stderr, "usage: zzpdf text FILE [-f FIRST] [-l LAST] [-p PASSWORD] [--raw] [--words]\n");
    return 2;
  }
  setErrorCallback(printMessage, nullptr);
  initEngineGlobalParams();
  int code;
  PDFDoc *doc = openDoc(a.doc, &code);
  if (!doc) {
    freeEngineGlobalParams();
    return code;
  }
  int last = a.last > 0 ? std::min(a.last, doc->getNumPages()) : doc->getNumPages();
  int first = std::max(a.first, 1);
  {
    CTextPDF text(doc);
    if (a.raw) text.EnableSorting(0);
    for (int p = first; p <= last; ++p) {
      CTextPageCacheEntry *e = text.LockTextInPage(p, false, true, true);
      std::string out;
      if (e && e->words)
        out = a.words ? wordLines(e->words) : utf8(ComposePageText(e->words, e->flows != nullptr, U"\n"));
      text.UnlockTextInPage(p, e);
      if (!a.words && !out.empty()) out += '\n';
      if (p < last) out += '\f';
      std::fwrite(out.data(), 1, out.size(), stdout);
    }
  }
  std::fflush(stdout);
  delete doc;
  freeEngineGlobalParams();
  return 0;
}

} // namespace zzpdf
