// What the text commands share: UTF-8 output, box corners, and a document's
// text extractor set up as the viewer sets it (its article threads steer
// the reading order).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Commands.h"

class Articles;
class CTextPDF;
class CTextSelection;
class PDFDoc;
struct CParallelogram;

namespace zzpdf {

void putUtf8(std::string *out, char32_t c);
std::string utf8(const std::u32string &s);
// Line breaks and tabs as blanks: one item a line.
std::string utf8Line(const wchar_t *s, int n);
// The four corners of a box: origin, along the baseline, across both
// edges, across the line.
std::string corners(const CParallelogram &box);

class TextSetup {
public:
  explicit TextSetup(PDFDoc *doc);
  ~TextSetup();
  TextSetup(const TextSetup &) = delete;
  TextSetup &operator=(const TextSetup &) = delete;
  CTextPDF &text() { return *extractor; }

private:
  std::unique_ptr<Articles> articles;
  std::unique_ptr<CTextPDF> extractor;
};

// Opens the document and runs f on each page from first to last (0: the
// last page) with the document's text extractor, sorting off when raw;
// returns the exit status.
int forEachTextPage(const DocArgs &doc, int first, int last, bool raw,
                    const std::function<void(CTextPDF &text, int page, int last)> &f);

} // namespace zzpdf
