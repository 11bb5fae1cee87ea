// What the corpus tests that rewrite pages share: a page drawn, two drawings
// compared, and a page's words.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PDFDoc;
class RasterBitmap;
class RasterOutputDev;

namespace cpages {

// Rewritten numbers carry 5 decimals and anti-aliased edges may move by a
// shade: a page passes when few pixels differ by more than a quarter.
constexpr double maxBadFraction = 0.002;
constexpr int badDifference = 64;

// Page n at 72 dpi (RGB, anti-aliased), without annotations.
std::unique_ptr<RasterBitmap> draw(PDFDoc *doc, int n);
// Draws the pages of one document as draw does, with one device: fonts load
// once and a page of the same size reuses the last one's bitmap.
class PageDrawer {
public:
  explicit PageDrawer(PDFDoc *docA);
  ~PageDrawer();
  // Page n; the bitmap is the drawer's until the next call.
  RasterBitmap *draw(int n);
  std::unique_ptr<RasterBitmap> take(int n);

private:
  PDFDoc *doc;
  std::unique_ptr<RasterOutputDev> dev;
};
// The fraction of pixels that differ by more than badDifference in a
// component; 1 for a size change.
double badFraction(RasterBitmap *a, RasterBitmap *b);
// Page n's words as their characters' code points.
std::string words(PDFDoc *doc, int n);
// A source file's pages drawn and read once, however many rewrites of it
// are compared with them.
class SourcePages {
public:
  explicit SourcePages(PDFDoc *docA);
  ~SourcePages();
  RasterBitmap *page(int n);
  const std::string &wordsOf(int n);

private:
  PDFDoc *doc;
  PageDrawer drawer;
  std::vector<std::unique_ptr<RasterBitmap>> drawn;
  std::vector<std::unique_ptr<std::string>> read;
};

// A corpus file that is not encrypted and opens.
struct PlainFile {
  std::string path;    // a copy in a folder of the test's own
  PDFDoc *doc;         // opened from its bytes
  bool actualText;     // it holds /ActualText, which may change its words
  SourcePages *source; // doc's pages, drawn and read on first use
};

// Every page of after draws as that of before did and, with sameWords,
// holds the same words (test expectations); the number of pages.
int expectPagesAlike(const PlainFile &before, PDFDoc *after, bool sameWords);
// Calls fn for every such file (under a trace naming it, with the engine's
// messages captured); the number of files.
int forEachPlainFile(const std::function<void(const PlainFile &)> &fn);

} // namespace cpages
