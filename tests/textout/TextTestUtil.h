// Running hand-made pages into the text device or through the document's
// text extractor, and reading the words back as UTF-8.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ContentDoc.h"
#include "TextFixtures.h"
#include "textout/TextOutputDev.h"
#include "textout/TextPage.h"
#include "textout/TextWord.h"

namespace texttest {

using zztest::ContentDoc;

inline std::string utf8(const unsigned int *u, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    unsigned c = u[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

inline std::string wordText(const TextWord *w) { return utf8(w->getChars(), w->getLength()); }

struct DeviceOptions {
  bool nonMarkingOff = false;
  bool crossLineCheck = true;
  std::map<int, std::vector<unsigned>> toUnicode;
  std::string pageEntries = "/MediaBox [0 0 612 792]";
};

// The page text the device makes of the content (fonts of textResources()).
inline std::unique_ptr<TextPage> runDevice(const std::string &content, const DeviceOptions &o = DeviceOptions()) {
  ContentDoc doc(content, zztest::textResources(), zztest::textObjects(o.toUnicode), o.pageEntries);
  TextOutputDev dev;
  dev.setNonMarkingCheckOff(o.nonMarkingOff ? 1 : 0);
  dev.getPage()->setCrossLineCheck(o.crossLineCheck ? 1 : 0);
  doc.display(&dev, -1);
  return std::unique_ptr<TextPage>(dev.takeText());
}

inline std::vector<std::string> deviceWords(const std::string &content, const DeviceOptions &o = DeviceOptions()) {
  std::unique_ptr<TextPage> page = runDevice(content, o);
  std::vector<std::string> out;
  for (TextWord *w = page->getFirstWord(); w; w = w->getNext()) out.push_back(wordText(w));
  return out;
}

inline std::vector<const TextWord *> pageWords(const TextPage *page) {
  std::vector<const TextWord *> out;
  for (TextWord *w = page->getFirstWord(); w; w = w->getNext()) out.push_back(w);
  return out;
}

} // namespace texttest

#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/doc/PDFDoc.h"
#include "textout/TextBlock.h"
#include "textout/TextCompose.h"
#include "textout/TextPDF.h"
#include "util/GList.h"

namespace texttest {

inline std::string utf8(const std::u32string &s) {
  std::vector<unsigned> u(s.begin(), s.end());
  return utf8(u.data(), static_cast<int>(u.size()));
}

// A one-page document of the content (fonts of textResources()) with its
// extractor; the page's entry is read under the lock.
class ExtractedPage {
public:
  explicit ExtractedPage(const std::string &content, bool sorting = true,
                         const std::map<int, std::vector<unsigned>> &toUnicode = {},
                         const std::string &pageEntries = "/MediaBox [0 0 612 792]")
      : doc(content, zztest::textResources(), zztest::textObjects(toUnicode), pageEntries), text(doc.doc()) {
    text.EnableSorting(sorting ? 1 : 0);
  }
  // The composed text, line breaks as LF.
  std::string composed() {
    CTextPageCacheEntry *e = text.LockTextInPage(1, true, true, true);
    std::string s = e && e->words ? utf8(ComposePageText(e->words, e->flows != nullptr, U"\n")) : "";
    text.UnlockTextInPage(1, e);
    return s;
  }
  // Runs f on the locked entry.
  template <typename F> void withEntry(F f) {
    CTextPageCacheEntry *e = text.LockTextInPage(1, true, true, true);
    f(e);
    text.UnlockTextInPage(1, e);
  }
  CTextPDF &extractor() { return text; }

private:
  ContentDoc doc;
  CTextPDF text;
};

// A text block for the block toolkit's tests: its box, font size, line
// and character counts, no lines of a page behind it.
inline CTextBlock *leafBlock(double x0, double y0, double x1, double y1, double fs, int lines, int chars) {
  auto *b = new CTextBlock(x0, y0, x1, y1);
  delete b->children;
  b->children = nullptr;
  b->firstLine = b->lastLine = 0;
  b->fontSize = fs;
  b->lineCount = lines;
  b->charCount = chars;
  return b;
}

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The pages typeset by pdflatex from committed sources (tests/data/text):
// the PDF's path and the words of its source, a title's first.
struct TypesetPage {
  std::string pdf;
  std::vector<std::string> words;
};
inline std::vector<TypesetPage> typesetPages() {
  struct Source {
    const char *name, *title;
  } sources[] = {{"one-column", ""}, {"two-column", "Notes on the harbour and the glacier"}};
  std::vector<TypesetPage> pages;
  for (const Source &s : sources) {
    std::string base = std::string(ZZ_TEXT_DATA_DIR) + "/" + s.name;
    pages.push_back({base + ".pdf", zztest::splitWords(std::string(s.title) + " " + readFile(base + ".txt"))});
  }
  return pages;
}

// A document of pages with the given contents (fonts F1 Helvetica and F2
// Courier); more objects by number, and catalog entries.
class TextDoc {
public:
  explicit TextDoc(const std::vector<std::string> &contents, const std::string &catalogEntries = "",
                   std::map<int, std::string> objects = {}) {
    int n = static_cast<int>(contents.size());
    objects[200] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    objects[201] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
    for (int i = 0; i < n; ++i) {
      int contentNum = 300 + i;
      if (!objects.count(3 + i)) {
        objects[3 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 200 0 R "
                         "/F2 201 0 R >> >> /Contents " +
                         std::to_string(contentNum) + " 0 R >>";
      }
      objects[contentNum] = zztest::PdfBuilder::streamBody("", contents[static_cast<size_t>(i)]);
    }
    file = zztest::PdfBuilder::documentWith(n, catalogEntries, objects);
    doc = std::make_unique<PDFDoc>(zztest::memStream(file));
  }
  PDFDoc *get() { return doc.get(); }

private:
  std::string file;
  std::unique_ptr<PDFDoc> doc;
};

} // namespace texttest
