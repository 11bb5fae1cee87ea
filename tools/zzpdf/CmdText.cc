// zzpdf text: each page's text in reading order, its words with their
// boxes, its layout as XML, or the addresses it prints.

#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"
#include "TextCommon.h"
#include "pdf/doc/PDFDoc.h"
#include "textout/TextCompose.h"
#include "textout/TextPDF.h"
#include "textout/TextPageCache.h"
#include "textout/TextWord.h"
#include "util/GList.h"
#include "util/GString.h"

namespace zzpdf {

namespace {

// Prints the text of a range of pages to standard output in one of four forms: composed text, one
// word a line with its box, XML, or the web addresses found. The parsed options go unchanged to a
// page loop, which calls back for each page, and the callback builds that page's whole output as
// one string before writing it. Cached page text is held locked only while its string is made.
struct TextArgs {
  DocArgs doc;
  int first = 1, last = 0; // 0: the last page
  bool raw = false;
  bool words = false;
  bool xml = false;
  bool urls = false;
};

bool parseTextArgs(int argc, char **argv, TextArgs *a) {
  for (int i = 0; i < argc; ++i) {
    // A negative result is a bad option and ends the parse. A positive one means the option was
    // used up, with i moved past its value, and 0 leaves the argument to the tests below.
    int taken = parsePageOption(argc, argv, &i, &a->doc, &a->first, &a->last);
    if (taken < 0) return false;
    if (taken) continue;
    std::string arg = argv[i];
    if (arg == "--raw") {
      a->raw = true;
    } else if (arg == "--words") {
      a->words = true;
    } else if (arg == "--xml") {
      a->xml = true;
    } else if (arg == "--urls") {
      a->urls = true;
    } else if (!a->doc.file && (arg.empty() || arg[0] != '-')) {
      // The pointer into argv is kept because arg is gone after this pass. A second file name
      // fails the test above and ends as a usage error.
      a->doc.file = argv[i];
    } else {
      return false;
    }
  }
  // The flags add up as 0 or 1, so two forms at once give 2 and are refused. --raw is no form and
  // goes with each of them.
  return a->doc.file != nullptr && a->words + a->xml + a->urls <= 1;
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

// The page's text as the chosen form prints it.
std::string pageOutput(CTextPDF &text, int p, const TextArgs &a) {
  if (a.xml) {
    GString *xml = text.GetTextInPageAsXML(p, false, -1);
    std::string out = xml ? std::string(xml->getCString(), static_cast<size_t>(xml->getLength())) : "";
    delete xml;
    return out;
  }
  if (a.urls) {
    std::string out;
    GList *links = text.ExtractURILinks(p, nullptr);
    for (int i = 0; links && i < links->getLength(); ++i) {
      auto *sel = static_cast<CTextSelection *>(links->get(i));
      out += std::to_string(p) + "\t" + utf8Line(sel->GetText(), sel->GetTextLength());
      // Only the first box of an address is printed, and an address without a box ends after its
      // text.
      if (sel->GetWordBBox2Size() > 0) out += "\t" + corners(*sel->GetWordBBox2(0));
      out += '\n';
      // The selections are deleted one by one here, and the list that held them after the loop.
      delete sel;
    }
    delete links;
    return out;
  }
  CTextPageCacheEntry *e = text.LockTextInPage(p, false, true, true);
  std::string out;
  // The words belong to the locked entry, so they are turned into a string of our own before the
  // unlock. A page without an entry gives an empty string.
  if (e && e->words) out = a.words ? wordLines(e->words) : utf8(ComposePageText(e->words, e->flows != nullptr, U"\n"));
  text.UnlockTextInPage(p, e);
  // Word lines already end in a newline, and an empty page stays empty.
  if (!a.words && !out.empty()) out += '\n';
  return out;
}

} // namespace

int cmdText(int argc, char **argv) {
  TextArgs a;
  if (!parseTextArgs(argc, argv, &a)) {
    std::fprintf(stderr, "usage: zzpdf text FILE [-f FIRST] [-l LAST] [-p PASSWORD] [--raw] [--words|--xml|--urls]\n");
    return 2;
  }
  return forEachTextPage(a.doc, a.first, a.last, a.raw, [&](CTextPDF &text, int p, int last) {
    std::string out = pageOutput(text, p, a);
    // Addresses are one a line with their page: no page breaks.
    if (p < last && !a.urls) out += '\f';
    std::fwrite(out.data(), 1, out.size(), stdout);
  });
}

} // namespace zzpdf
