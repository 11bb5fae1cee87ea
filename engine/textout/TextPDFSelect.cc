// Selection: the words between two carets, several caret ranges, one word,
// character offsets of the composed text, or the words inside a rectangle,
// each as a selection record of page-space boxes and composed text.
#include <algorithm>
#include <climits>
#include <vector>

#include "pdf/core/PDFRectangle.h"
#include "textout/TextCompose.h"
#include "textout/TextPDFInternal.h"

using textpdf::blockMode;
using textpdf::hasWords;
using textpdf::lineSpan;
using textpdf::PageLock;

namespace {

bool sameCaret(GPoint a, GPoint b) { return a.x == b.x && a.y == b.y; }

// Appends characters from..from+n-1 of the word with the separator asked.
void addWordText(CTextSelection *sel, const TextWord *w, int from, int n, int separator) {
  // The buffer is one longer than n and starts zeroed, so it stays terminated and data() is usable
  // even when n is 0. A separator of 2 sets the third argument of AddText, 1 sets the fourth, 0
  // neither.
  std::vector<wchar_t> buf(static_cast<size_t>(std::max(n, 0)) + 1);
  for (int k = 0; k < n; ++k) buf[static_cast<size_t>(k)] = static_cast<wchar_t>(w->getChar(from + k));
  sel->AddText(buf.data(), n, separator == 2, separator == 1);
}

} // namespace

// A caret is a word index in x and a character offset in y; an offset equal to the word's length
// lies behind its last character. Both carets are clamped before they are compared. With 5-letter
// words, {3,9} and {1,2} become {3,5} and {1,2} and are then swapped. An empty or null list leaves
// them as they came.
void CTextPDF::NormalizeTextRange(TextWordList *words, GPoint &start, GPoint &end) {
  int n = words ? words->getLength() : 0;
  if (n <= 0) return;
  for (GPoint *c : {&start, &end}) {
    c->x = std::clamp(c->x, 0, n - 1);
    TextWord *w = words->get(c->x);
    c->y = std::clamp(c->y, 0, w ? w->getLength() : 0);
  }
  if (start.x > end.x || (start.x == end.x && start.y > end.y)) std::swap(start, end);
}

int CTextPDF::SelectTextInRange(int page, TextWordList *words, GPoint start, GPoint end, CTextSelection *sel,
                                bool withText, bool newBoxAtStart, bool block) {
  // Only carets equal on entry are turned away here. Two that become equal by clamping, such as
  // {0,9} and {0,12} on a 5-letter word, drop out in the loop because from >= to, and the result
  // is still 0.
  if (page < 1 || page > pageCount || !words || !sel || sameCaret(start, end) || words->getLength() == 0) return 0;
  NormalizeTextRange(words, start, end);
  PDFRectangle *crop = pageCropBox(page);
  if (!crop) return 0;
  int rotate = pageRotate(page);
  int added = 0;
  TextWord *prev = nullptr;
  for (int i = start.x; i <= end.x; ++i) {
    TextWord *w = words->get(i);
    if (!w) continue;
    int n = w->getLength();
    // The first word starts at start.y, the last stops before end.y, and words between are taken
    // whole: {2,3} to {4,1} gives word 2 from offset 3, all of word 3 and one character of word 4.
    int from = i == start.x ? start.y : 0;
    int to = i == end.x ? end.y : n;
    // A word without selected characters leaves prev alone, so a start caret at a word's end puts
    // no separator before the first real text.
    if (from >= to) continue;
    bool noMerge = prev ? prev->hasFlag(textWordLineEnd) : newBoxAtStart;
    AddResult(sel, crop, rotate, w, from, to, noMerge);
    if (withText) {
      addWordText(sel, w, from, CountedPartLength(words, i, from, to), prev ? WordSeparator(prev, block) : 0);
    }
    prev = w;
    ++added;
  }
  return added;
}

int CTextPDF::selectRange(CTextPageCacheEntry *e, GPoint start, GPoint end, CTextSelection *sel, bool withText,
                          bool newBoxAtStart) {
  return SelectTextInRange(e->page, e->words, start, end, sel, withText, newBoxAtStart, blockMode(e));
}

CTextSelection *CTextPDF::SelectTextInRange(CTextPageCacheEntry *e, GPoint start, GPoint end, bool withText) {
  if (!e || !e->words || e->words->getLength() == 0) return nullptr;
  // Ordering the carets first makes the record hold the clamped range.
  NormalizeTextRange(e->words, start, end);
  auto *sel = new CTextSelection(e->page, start, end);
  // No words added means null instead of an empty record, so a non-null result, which the caller
  // owns, has at least one word.
  if (selectRange(e, start, end, sel, withText, false) == 0) {
    delete sel;
    return nullptr;
  }
  return sel;
}

CTextSelection *CTextPDF::SelectTextInRange(int page, GPoint start, GPoint end, bool withText) {
  if (page < 1 || page > pageCount || sameCaret(start, end)) return nullptr;
  PageLock lock(this, page);
  return SelectTextInRange(lock.get(), start, end, withText);
}

CTextSelection *CTextPDF::SelectTextInRanges(CTextPageCacheEntry *e, CTextSelection *ranges, bool withText) {
  if (!e || !e->words || !ranges || ranges->GetRangeSize() == 0) return nullptr;
  auto *sel = new CTextSelection(e->page);
  for (int i = 0; i < ranges->GetRangeSize(); ++i) {
    // Working on a copy keeps the caller's ranges as they were. One range that selects nothing
    // discards the whole result.
    GPointRange r = *ranges->GetRange(i);
    NormalizeTextRange(e->words, r.start, r.end);
    if (selectRange(e, r.start, r.end, sel, withText, true) == 0) {
      delete sel;
      return nullptr;
    }
  }
  return sel;
}

CTextSelection *CTextPDF::SelectTextInRanges(CTextSelection *ranges, bool withText) {
  if (!ranges) return nullptr;
  int page = ranges->GetPage();
  if (page < 1 || page > pageCount) return nullptr;
  PageLock lock(this, page);
  return SelectTextInRanges(lock.get(), ranges, withText);
}

CTextSelection *CTextPDF::SelectTextInWord(int page, GPoint caret, GPoint *start, GPoint *end) {
  if (page < 1 || page > pageCount) return nullptr;
  PageLock lock(this, page);
  CTextPageCacheEntry *e = lock.get();
  // caret.x is checked, not clamped, and caret.y is ignored. start and end are written only on
  // success.
  if (!e || !e->words || caret.x < 0 || caret.x >= e->words->getLength()) return nullptr;
  TextWord *w = e->words->get(caret.x);
  GPoint s{caret.x, 0}, t{caret.x, w->getLength()};
  auto *sel = new CTextSelection(page, s, t);
  if (selectRange(e, s, t, sel, true, false) == 0) {
    delete sel;
    return nullptr;
  }
  if (start) *start = s;
  if (end) *end = t;
  return sel;
}

CTextSelection *CTextPDF::SelectTextInCharRanges(CTextPageCacheEntry *e, const int *pairs, int count, bool withText) {
  if (!e || !e->words || e->words->getLength() == 0 || !pairs || count <= 0) return nullptr;
  TextWordList *words = e->words;
  int nWords = words->getLength();
  bool block = blockMode(e);
  // Offsets of every word in the composed text (64 bits: a page may hold
  // more characters than an int counts).
  std::vector<long long> starts(static_cast<size_t>(nWords)), ends(static_cast<size_t>(nWords));
  long long offset = 0;
  // A separator's value doubles as its length in the composed text. Words of 2 and 3 characters
  // with separator 1 give starts {0,3} and ends {2,6}; the pair (1,4) then runs from {0,1} to
  // {1,1}, one character of each word.
  for (int i = 0; i < nWords; ++i) {
    if (i > 0) offset += WordSeparator(words->get(i - 1), block);
    starts[static_cast<size_t>(i)] = offset;
    offset += CountedWordLength(words, i);
    ends[static_cast<size_t>(i)] = offset;
  }
  CTextSelection *sel = nullptr;
  for (int p = 0; p < count; ++p) {
    long long s = pairs[2 * p], t = pairs[2 * p + 1];
    // Finds the first word ending beyond s, so an offset on a separator moves to the next word: s
    // = 2 above gives word 1 at offset 0. A pair starting past the last word is skipped and does
    // not fail the call.
    auto b = static_cast<int>(std::upper_bound(ends.begin(), ends.end(), s) - ends.begin());
    if (b >= nWords) continue;
    auto ub = static_cast<size_t>(b);
    GPoint start{b, static_cast<int>(s < starts[ub] ? 0 : s - starts[ub])};
    int last = b;
    // Takes the last word that starts before t. In the same example t = 3 stays with word 0, whose
    // full length is then used.
    if (t > ends[ub]) {
      last = static_cast<int>(std::lower_bound(starts.begin() + b + 1, starts.end(), t) - starts.begin()) - 1;
      last = std::max(last, b);
    }
    auto ul = static_cast<size_t>(last);
    GPoint end{last, t <= ends[ul] ? static_cast<int>(std::max(t - starts[ul], 0LL)) : words->get(last)->getLength()};
    NormalizeTextRange(words, start, end);
    if (!sel) sel = new CTextSelection(e->page);
    sel->AddRange(start, end);
    if (selectRange(e, start, end, sel, withText, true) == 0) {
      delete sel;
      return nullptr;
    }
  }
  return sel;
}

CTextSelection *CTextPDF::SelectTextInCharRanges(int page, const int *pairs, int count, bool withText) {
  if (page < 1 || page > pageCount) return nullptr;
  PageLock lock(this, page);
  return SelectTextInCharRanges(lock.get(), pairs, count, withText);
}

CTextSelection *CTextPDF::SelectTextInRect(int page, CPDFRect *rect) {
  if (page < 1 || page > pageCount || !rect || (rect->x1 == rect->x2 && rect->y1 == rect->y2)) return nullptr;
  PageLock lock(this, page);
  CTextPageCacheEntry *e = lock.get();
  if (!hasWords(e)) return nullptr;
  PDFRectangle *crop = catalogCropBox(page);
  if (!crop) return nullptr;
  int rotate = pageRotate(page);
  int nWords = e->words->getLength(), nLines = static_cast<int>(e->lines->size());
  CTextSelection *sel = nullptr;
  TextWord *prev = nullptr;
  int prevLine = -1;
  for (int l = 0; l < nLines; ++l) {
    int first, end;
    lineSpan(*e->lines, nWords, l, &first, &end);
    for (int i = first; i < end; ++i) {
      TextWord *w = e->words->get(i);
      if (!w) continue;
      CPDFRect r{w->getXMin(), w->getYMin(), w->getXMax(), w->getYMax()};
      GetWordBBox(&r, crop, rotate);
      // Only a word wholly inside counts; one cut by an edge is left out. The test expects x1 <=
      // x2 and y1 <= y2 in rect, as nothing here orders them.
      if (r.x1 < rect->x1 || r.y1 < rect->y1 || r.x2 > rect->x2 || r.y2 > rect->y2) continue;
      if (!sel) sel = new CTextSelection(page);
      // prev is the last accepted word, so words left out in between add no separator of their
      // own.
      int separator = !prev ? 0 : l != prevLine ? 2 : prev->hasFlag(textWordSpaceAfter) ? 1 : 0;
      AddResult(sel, crop, rotate, w, 0, w->getLength(), prev && l != prevLine);
      addWordText(sel, w, 0, CountedWordLength(e->words, i), separator);
      prev = w;
      prevLine = l;
    }
  }
  return sel;
}
