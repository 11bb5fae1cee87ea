/*
 * Turns characters, wide strings and box corners into printable text, and drives a document's text
 * extractor over a range of pages. Both string converters pass each character through one UTF-8
 * encoder, which replaces invalid code points. The page loop sets up the engine settings, the
 * document and the extractor in that order and hands each page to a callback. Their lifetimes
 * nest: the extractor uses the article threads and the document, so it has to go first, and the
 * settings last.
 */
#include "TextCommon.h"

#include <algorithm>
#include <cstdio>

#include "Geometry/CParallelogram.h"
#include "pdf/config/EngineConfig.h"
#include "pdf/doc/Article.h"
#include "pdf/doc/PDFDoc.h"
#include "textout/TextPDF.h"

namespace zzpdf {

void putUtf8(std::string *out, char32_t c) {
  // Surrogates and values above 0x10FFFF have no UTF-8 form, so U+FFFD is written in their place.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  // The lead byte carries the top bits and each following byte six more. U+00E9 becomes C3 A9
  // (0xE9 >> 6 is 3, the low six bits are 0x29), and U+20AC becomes E2 82 AC.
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

std::string utf8Line(const wchar_t *s, int n) {
  std::string out;
  // A null s gives an empty string whatever n is. The count alone ends the loop, not a terminating
  // zero.
  for (int i = 0; s && i < n; ++i) {
    auto c = static_cast<char32_t>(s[i]);
    // Carriage returns vanish and line feeds become blanks, so a CR LF pair yields one blank and
    // not two.
    if (c == '\r') continue;
    putUtf8(&out, c == '\n' || c == '\t' ? U' ' : c);
  }
  return out;
}

std::string corners(const CParallelogram &b) {
  char buf[256];
  double x0 = b.origin.x, y0 = b.origin.y;
  // The corners run round the box: origin, origin + v, origin + u + v, origin + u. Origin (10, 20)
  // with v (50, 0) and u (0, 12) prints 10 20, 60 20, 60 32, 10 32, each with two decimals.
  std::snprintf(buf, sizeof(buf), "%.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f", x0, y0, x0 + b.v.x, y0 + b.v.y,
                x0 + b.u.x + b.v.x, y0 + b.u.y + b.v.y, x0 + b.u.x, y0 + b.u.y);
  return buf;
}

// The extractor gets only a raw pointer to the articles, which this object owns. articles is
// declared before extractor in the class, so the extractor is destroyed first; swapping the two
// members would leave it with a dangling pointer.
TextSetup::TextSetup(PDFDoc *doc) : articles(doc->getArticles()), extractor(std::make_unique<CTextPDF>(doc)) {
  extractor->SetArticles(articles.get());
  extractor->SetBeadMode(true);
}

// Defined here because the header only forward-declares Articles and CTextPDF, and unique_ptr
// needs the complete types to delete them.
TextSetup::~TextSetup() = default;

int forEachTextPage(const DocArgs &a, int first, int last, bool raw,
                    const std::function<void(CTextPDF &text, int page, int last)> &f) {
  setErrorCallback(printMessage, nullptr);
  // Declared before doc, so the global settings are freed only after the document is gone.
  EngineSettings settings;
  int code;
  std::unique_ptr<PDFDoc> doc = openDoc(a, &code);
  if (!doc) return code;
  // A last page beyond the end is cut back, not refused as checkPageRange would do: 99 in a
  // document of 10 pages becomes 10. f receives this corrected value, so it can tell the final
  // page.
  last = last > 0 ? std::min(last, doc->getNumPages()) : doc->getNumPages();
  {
    TextSetup setup(doc.get());
    if (raw) setup.text().EnableSorting(0);
    // A first page below 1 starts at 1. When first lies beyond last, f is not called at all and
    // the status is still 0.
    for (int p = std::max(first, 1); p <= last; ++p) f(setup.text(), p, last);
  }
  std::fflush(stdout);
  return 0;
}

} // namespace zzpdf
