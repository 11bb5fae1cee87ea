// What the extractor's query files share: the lock of one query and the
// walk over a page's lines.
#pragma once

#include <vector>

#include "textout/TextPDF.h"
#include "textout/TextWord.h"

namespace textpdf {

// The lock of one query (keep in cache, analyse, remove cross-line
// duplicates): released on every way out.
class PageLock {
public:
  PageLock(CTextPDF *pdfA, int pageA, bool keep = true, bool analyse = true, bool dups = true)
      : pdf(pdfA), page(pageA), entry(pdfA->LockTextInPage(pageA, keep, analyse, dups)) {}
  ~PageLock() { pdf->UnlockTextInPage(page, entry); }
  PageLock(const PageLock &) = delete;
  PageLock &operator=(const PageLock &) = delete;
  CTextPageCacheEntry *get() const { return entry; }

private:
  CTextPDF *pdf;
  int page;
  CTextPageCacheEntry *entry;
};

// An entry with words and a line list.
inline bool hasWords(const CTextPageCacheEntry *e) { return e && e->words && e->words->getLength() > 0 && e->lines; }

// Line i's words: [first, end).
inline void lineSpan(const std::vector<int> &lines, int nWords, int i, int *first, int *end) {
  *first = lines[static_cast<size_t>(i)];
  *end = i + 1 < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(i) + 1] : nWords;
}

// The page's text is in reading order (block mode): line breaks come after
// paragraph and block ends only.
inline bool blockMode(const CTextPageCacheEntry *e) { return e && e->flows != nullptr; }

} // namespace textpdf
