// Selection along the reading order: a whole page, one flow or one column,
// block by block, as text and boxes or as one caret range per paragraph.
#include <vector>

#include "pdf/core/PDFRectangle.h"
#include "textout/TextBlock.h"
#include "textout/TextCompose.h"
#include "textout/TextPDFInternal.h"
#include "util/GList.h"

using textpdf::PageLock;

namespace {

CTextBlock *at(GList *list, int i) { return static_cast<CTextBlock *>(list->get(i)); }

bool endsParagraph(const TextWord *w) { return w->hasFlag(textWordParaEnd) || w->hasFlag(textWordBlockEnd); }

} // namespace

// A negative flow makes the column an index into the page's whole column list; otherwise it counts
// only the columns of that flow.
CTextBlock *CTextPDF::GetTextColumn(CTextPageCacheEntry *e, int flow, int column) {
  if (!e || !e->flows || !e->columns || column < 0) return nullptr;
  if (flow < 0) return column < e->columns->getLength() ? at(e->columns, column) : nullptr;
  if (flow >= e->flows->getLength()) return nullptr;
  int group = at(e->flows, flow)->groupID;
  for (int i = 0, k = 0; i < e->columns->getLength(); ++i) {
    CTextBlock *c = at(e->columns, i);
    // Flow and column are tied by groupID alone. With column groups 4, 7, 4 and a flow of group 4,
    // column 1 is the third entry.
    if (c->groupID != group) continue;
    if (k++ == column) return c;
  }
  return nullptr;
}

// Walks the tree depth first and handles the leaves in child order. The result counts words, or
// ranges when rangesOnly is set, summed over the leaves.
int CTextPDF::ExtractTextInBlock(CTextPageCacheEntry *e, CTextBlock *block, CTextSelection *sel, bool withText,
                                 int depth, bool rangesOnly) {
  if (!e || !block || !sel || !e->words || !e->lines) return 0;
  if (block->children && block->children->getLength() > 0) {
    int sum = 0;
    for (int i = 0; i < block->children->getLength(); ++i) {
      sum += ExtractTextInBlock(e, at(block->children, i), sel, withText, depth + 1, rangesOnly);
    }
    return sum;
  }
  int nLines = static_cast<int>(e->lines->size());
  // Checked before lineSpan is asked, so a leaf whose line span is unset or outside the page adds
  // nothing.
  if (block->firstLine < 0 || block->lastLine < block->firstLine || block->lastLine >= nLines) return 0;
  int first, end, unused;
  // Block lines are inclusive at both ends, while the words form a half-open range: the start
  // comes from the first line, the end from the last.
  textpdf::lineSpan(*e->lines, e->words->getLength(), block->firstLine, &first, &unused);
  textpdf::lineSpan(*e->lines, e->words->getLength(), block->lastLine, &unused, &end);
  int added = 0;
  if (rangesOnly) {
    // -1 means that no paragraph is open. For words 10 to 14 with a paragraph end on 12, the
    // ranges cover 10 to 12 and 13 to 14.
    int runStart = -1;
    TextWord *last = nullptr;
    int lastIndex = -1;
    for (int i = first; i < end; ++i) {
      TextWord *w = e->words->get(i);
      if (!w) continue;
      if (runStart < 0) runStart = i;
      last = w;
      lastIndex = i;
      if (endsParagraph(w)) {
        sel->AddRange({runStart, 0}, {i, w->getLength()});
        ++added;
        runStart = -1;
      }
    }
    // Closes the paragraph still open when the block's last word carries no end flag.
    if (runStart >= 0 && last) {
      sel->AddRange({runStart, 0}, {lastIndex, last->getLength()});
      ++added;
    }
    return added;
  }
  PDFRectangle *crop = pageCropBox(e->page);
  if (!crop) return 0;
  int rotate = pageRotate(e->page);
  const wchar_t lineFeed[] = {0x0A, 0};
  sel->AddText(lineFeed, 1, false, true);
  TextWord *prev = nullptr;
  for (int i = first; i < end; ++i) {
    TextWord *w = e->words->get(i);
    if (!w) continue;
    // The box takes the word's full length, whereas the text below takes the counted length, which
    // can differ.
    AddResult(sel, crop, rotate, w, 0, w->getLength(), prev && endsParagraph(prev));
    int n = CountedWordLength(e->words, i);
    // Here a lone soft hyphen goes too.
    if (w->getLength() == 1 && w->getChar(0) == 0x00AD) n = 0;
    // The extra element keeps the text zero-terminated and gives data() a valid buffer when n is
    // 0.
    std::vector<wchar_t> buf(static_cast<size_t>(n) + 1);
    for (int k = 0; k < n; ++k) buf[static_cast<size_t>(k)] = static_cast<wchar_t>(w->getChar(k));
    // The separator follows from the previous word and is emitted with this one, so none trails
    // the last word.
    int separator = prev ? WordSeparator(prev, true) : 0;
    sel->AddText(buf.data(), n, separator == 2, separator == 1);
    prev = w;
    ++added;
  }
  sel->AddText(lineFeed, 1, false, true);
  return added;
}

CTextSelection *CTextPDF::SelectTextInPage(int page, bool /*withText*/, int flow, int column, bool rangesOnly) {
  if (page < 1 || page > pageCount) return nullptr;
  PageLock lock(this, page);
  CTextPageCacheEntry *e = lock.get();
  if (!e || !e->words || e->words->getLength() == 0 || !e->flows || e->flows->getLength() == 0) return nullptr;
  // The with-text flag is not read: text comes with everything but ranges.
  bool withText = !rangesOnly;
  auto *sel = new CTextSelection(page);
  int added = 0;
  // Both negative selects the page, a negative column alone the whole flow. A negative flow with a
  // valid column counts columns across the page.
  if (flow < 0 && column < 0) {
    for (int i = 0; i < e->flows->getLength(); ++i)
      added += ExtractTextInBlock(e, at(e->flows, i), sel, withText, 0, rangesOnly);
  } else if (column < 0) {
    if (flow < e->flows->getLength()) added = ExtractTextInBlock(e, at(e->flows, flow), sel, withText, 0, rangesOnly);
  } else if (CTextBlock *c = GetTextColumn(e, flow, column)) {
    added = ExtractTextInBlock(e, c, sel, withText, 0, rangesOnly);
  }
  // The count decides, not the text: a leaf that adds no word still writes its line feeds, and
  // such a selection is dropped. A returned selection belongs to the caller.
  if (added > 0) return sel;
  delete sel;
  return nullptr;
}
