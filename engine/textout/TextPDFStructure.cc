// The layout of a sorted page for the façade: counts, boxes, directions and
// rotations of flows, columns and text blocks, the image blocks, the flow
// of an article thread, and the page's text as XML.
#include <functional>

#include "pdf/config/GlobalParams.h"
#include "pdf/core/Object.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/font/UnicodeMap.h"
#include "textout/TextBlock.h"
#include "textout/TextFontInfo.h"
#include "textout/TextPDFInternal.h"
#include "textout/TextPage.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/RefPtr.h"

using textpdf::PageLock;

namespace {

CTextBlock *at(GList *list, int i) { return static_cast<CTextBlock *>(list->get(i)); }

bool hasFlows(const CTextPageCacheEntry *e) { return e && e->flows && e->flows->getLength() > 0; }

int flowCount(const CTextPageCacheEntry *e) { return hasFlows(e) ? e->flows->getLength() : 0; }

// The k-th text block matching, or the count when k < 0.
int scanBlocks(CTextPageCacheEntry *e, const std::function<bool(CTextBlock *)> &match, int k, CTextBlock **found) {
  // A negative k never equals count, so the scan runs to the end and returns the total. With the
  // k-th match found it returns k itself and stores the block; otherwise *found is left as the
  // caller set it.
  int count = 0;
  for (int i = 0; e->textBlocks && i < e->textBlocks->getLength(); ++i) {
    CTextBlock *b = at(e->textBlocks, i);
    if (!match(b)) continue;
    if (count == k) {
      *found = b;
      return count;
    }
    ++count;
  }
  return count;
}

// Text blocks addressed by flow and column (negative: all).
int findBlocks(CTextPageCacheEntry *e, int flow, int column, int k, CTextBlock **found) {
  *found = nullptr;
  if (!hasFlows(e) || !e->textBlocks || !e->columns) return 0;
  int nFlows = e->flows->getLength(), nColumns = e->columns->getLength();
  if (flow >= nFlows || column >= nColumns) return 0;
  if (flow < 0 && column < 0) {
    if (k >= 0 && k < e->textBlocks->getLength()) *found = at(e->textBlocks, k);
    return e->textBlocks->getLength();
  }
  CTextBlock *group = nullptr;
  if (column >= 0) {
    // A column is matched by two numbers, since columnIndex restarts at 1 in each group of columns
    // and alone would mix the columns of different flows.
    group = CTextPDF::GetTextColumn(e, flow, column);
    if (!group) return 0;
    return scanBlocks(
        e, [group](CTextBlock *b) { return b->groupID == group->groupID && b->columnIndex == group->columnIndex; }, k,
        found);
  }
  // flow is an index from 0 while groupID counts from 1, so the id is read from the flow itself.
  int id = at(e->flows, flow)->groupID;
  return scanBlocks(
      e, [id](CTextBlock *b) { return b->groupID == id; }, k, found);
}

bool isLetter(unsigned int c) { return IsTextLetter(c); }

// Characters XML 1.0 cannot carry are written as blanks.
bool xmlChar(unsigned int c) {
  return c >= 0x20 && c != 0xFFFE && c != 0xFFFF && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
}

// U+2219, the bullet operator, is written as the middle dot U+00B7. The replacement character,
// controls and whatever xmlChar refuses become one blank each.
void appendChar(GString *out, UnicodeMap *map, unsigned int c) {
  if (c == 0x2219) {
    c = 0x00B7;
  } else if (c == 0xFFFD || c < 0x21 || !xmlChar(c)) {
    c = 0x20;
  }
  switch (c) {
  case '"': out->append("&quot;"); return;
  case '&': out->append("&amp;"); return;
  case '\'': out->append("&apos;"); return;
  case '<': out->append("&lt;"); return;
  case '>': out->append("&gt;"); return;
  default: break;
  }
  char buf[8];
  // At most 5 bytes are asked for, within the 8 of buf; UTF-8 needs no more than 4. A character
  // the map gives no bytes for is left out.
  int n = map->mapUnicode(c, buf, 5);
  if (n > 0) out->append(buf, n);
}

// How many characters of word i the XML writes.
int xmlWordLength(TextWordList *words, int i) {
  TextWord *w = words->get(i);
  int n = std::min(w->getLength(), 999);
  // A word cut at 999 characters returns here, because the last character kept is not the word's
  // end and must not be taken for a hyphen. A word of 1200 gives 999.
  if (n == 0 || n < w->getLength()) return n;
  unsigned int last = w->getChar(n - 1);
  // A closing soft hyphen goes whatever follows, and a word made of just that one character gives
  // 0.
  if (last == 0x00AD) return n - 1;
  if (n == 1) return 1;
  // A plain hyphen goes only between letters across a line end: "exam-" before "ple" gives 4
  // characters, while "10-" keeps all 3. Of the bits in 0xA, textWordLineEnd must be the only one
  // set.
  if (last == '-' && isLetter(w->getChar(n - 2)) && (w->getFlags() & 0xA) == textWordLineEnd) {
    TextWord *next = words->get(i + 1);
    if (next && next->getLength() > 0 && isLetter(next->getChar(0))) return n - 1;
  }
  return n;
}

} // namespace

int CTextPDF::GetTextFlowCount(int page) {
  if (page < 1 || page > pageCount) return 0;
  PageLock lock(this, page);
  CTextPageCacheEntry *e = lock.get();
  return e && e->words && e->words->getLength() > 0 ? flowCount(e) : 0;
}

namespace {

// Writes the block's box as two page-space corners.
void pageBox(CTextPDF *pdf, int page, const CTextBlock *b, double *x1, double *y1, double *x2, double *y2) {
  // Without a crop box the outputs stay untouched, so callers test for one first or start them at
  // 0. The converted corners are not sorted afterwards.
  PDFRectangle *crop = pdf->pageCropBox(page);
  int rotate = pdf->pageRotate(page);
  if (!crop) return;
  CTextPDF::TP2PG(crop, rotate, b->xMin, b->yMin, x1, y1);
  CTextPDF::TP2PG(crop, rotate, b->xMax, b->yMax, x2, y2);
}

bool boxOutputs(double *x1, double *y1, double *x2, double *y2) { return x1 && y1 && x2 && y2; }

} // namespace

int CTextPDF::GetTextFlowBBox(int page, int flow, double *x1, double *y1, double *x2, double *y2) {
  if (page < 1 || page > pageCount || !boxOutputs(x1, y1, x2, y2)) return 0;
  PageLock lock(this, page);
  CTextPageCacheEntry *e = lock.get();
  // flowCount is 0 for a null entry, so this test also keeps e->flows from being read through one.
  if (flow < 0 || flow >= flowCount(e) || !pageCropBox(page)) return 0;
  pageBox(this, page, at(e->flows, flow), x1, y1, x2, y2);
  return 1;
}

// A negative flow counts the columns of the whole page. Otherwise a column belongs to the flow
// when the two share a groupID.
int CTextPDF::GetTextColumnCount(int page, int flow) {
  if (page < 1 || page > pageCount) return 0;
  PageLock lock(this, page);
  CTextPageCacheEntry *e = lock.get();
  if (!hasFlows(e) || !e->columns) return 0;
  if (flow < 0) return e->columns->getLength();
  if (flow >= e->flows->getLength()) return 0;
  int id = at(e->flows, flow)->groupID, n = 0;
  for (int i = 0; i < e->columns->getLength(); ++i) n += at(e->columns, i)->groupID == id ? 1 : 0;
  return n;
}

int CTextPDF::GetTextColumnBBox(int page, int flow, int column, double *x1, double *y1, double *x2, double *y2) {
  if (page < 1 || page > pageCount || !boxOutputs(x1, y1, x2, y2)) return 0;
  PageLock lock(this, page);
  CTextBlock *c = GetTextColumn(lock.get(), flow, column);
  if (!c || !pageCropBox(page)) return 0;
  pageBox(this, page, c, x1, y1, x2, y2);
  return 1;
}

// Gives 2 for a vertical column, 1 for a horizontal one and 0 when there is none.
int CTextPDF::GetTextColumnDirection(int page, int flow, int column) {
  if (page < 1 || page > pageCount) return 0;
  PageLock lock(this, page);
  CTextBlock *c = GetTextColumn(lock.get(), flow, column);
  return !c ? 0 : c->vertical ? 2 : 1;
}

// A missing column also gives 0, so the result alone does not show that the column exists.
int CTextPDF::GetTextColumnRotation(int page, int flow, int column) {
  if (page < 1 || page > pageCount) return 0;
  PageLock lock(this, page);
  CTextBlock *c = GetTextColumn(lock.get(), flow, column);
  return c ? c->rotation : 0;
}

// Negative block numbers are refused because findBlocks takes them as a request to count. The
// block still belongs to the page entry, and the callers here use it only under their page lock.
CTextBlock *CTextPDF::GetTextBlock(CTextPageCacheEntry *e, int flow, int column, int block) {
  CTextBlock *b = nullptr;
  if (block >= 0 && e) findBlocks(e, flow, column, block, &b);
  return b;
}

int CTextPDF::GetTextBlockCount(int page, int flow, int column) {
  if (page < 1 || page > pageCount) return 0;
  PageLock lock(this, page);
  // findBlocks clears this pointer at once, so it needs a real address even for a mere count.
  CTextBlock *unused;
  return lock.get() ? findBlocks(lock.get(), flow, column, -1, &unused) : 0;
}

int CTextPDF::GetTextBlockBBox(int page, int flow, int column, int block, double *x1, double *y1, double *x2,
                               double *y2) {
  if (page < 1 || page > pageCount || !boxOutputs(x1, y1, x2, y2)) return 0;
  PageLock lock(this, page);
  CTextBlock *b = GetTextBlock(lock.get(), flow, column, block);
  if (!b || !pageCropBox(page)) return 0;
  pageBox(this, page, b, x1, y1, x2, y2);
  return 1;
}

int CTextPDF::GetTextBlockDirection(int page, int flow, int column, int block) {
  if (page < 1 || page > pageCount) return 0;
  PageLock lock(this, page);
  CTextBlock *b = GetTextBlock(lock.get(), flow, column, block);
  return !b ? 0 : b->vertical ? 2 : 1;
}

int CTextPDF::GetTextBlockRotation(int page, int flow, int column, int block) {
  if (page < 1 || page > pageCount) return 0;
  PageLock lock(this, page);
  CTextBlock *b = GetTextBlock(lock.get(), flow, column, block);
  return b ? b->rotation : 0;
}

int CTextPDF::FindTextFlowByArticle(int page, int articleNum) {
  if (page < 1 || page > pageCount) return -1;
  PageLock lock(this, page);
  CTextPageCacheEntry *e = lock.get();
  for (int i = 0; e && e->flows && i < e->flows->getLength(); ++i) {
    if (at(e->flows, i)->articleNum == articleNum) return 0;
  }
  return -1;
}

namespace {

GList *imageBlocks(CTextPageCacheEntry *e) { return e && e->text ? e->text->getImageBlocks() : nullptr; }

// The index follows the list's present order, which SortTextInPage changes when sorting is on, so
// it should not be kept across a new analysis.
TextImageBlock *imageBlock(CTextPageCacheEntry *e, int index) {
  GList *images = imageBlocks(e);
  if (!images || index < 0 || index >= images->getLength()) return nullptr;
  return static_cast<TextImageBlock *>(images->get(index));
}

} // namespace

int CTextPDF::GetImageBlockCount(int page) {
  if (page < 1 || page > pageCount) return 0;
  PageLock lock(this, page);
  GList *images = imageBlocks(lock.get());
  return images ? images->getLength() : 0;
}

int CTextPDF::GetImageBlockBBox(int page, int index, double *x1, double *y1, double *x2, double *y2) {
  if (page < 1 || page > pageCount || !boxOutputs(x1, y1, x2, y2)) return 0;
  PageLock lock(this, page);
  TextImageBlock *b = imageBlock(lock.get(), index);
  PDFRectangle *crop = pageCropBox(page);
  if (!b || !crop) return 0;
  int rotate = pageRotate(page);
  TP2PG(crop, rotate, b->x1, b->y1, x1, y1);
  TP2PG(crop, rotate, b->x2, b->y2, x2, y2);
  return 1;
}

// Returns the object number, or 0 for a missing block. ref may be null when the number is enough,
// and stays unwritten on failure.
int CTextPDF::GetImageBlockRef(int page, int index, Ref *ref) {
  if (page < 1 || page > pageCount) return 0;
  PageLock lock(this, page);
  TextImageBlock *b = imageBlock(lock.get(), index);
  if (!b) return 0;
  if (ref) *ref = {b->num, b->gen};
  return b->num;
}

//------------------------------------------------------------------------
// XML
//------------------------------------------------------------------------

int CTextPDF::extractBlockXML(CTextPageCacheEntry *e, CTextBlock *node, GString *out, UnicodeMap *map, int depth) {
  // Groups write nothing themselves and only add up their children, so nested columns come out as
  // a flat row of TextBlock elements in list order. depth is passed on without affecting the
  // output.
  if (node->children && node->children->getLength() > 0) {
    int sum = 0;
    for (int i = 0; i < node->children->getLength(); ++i) {
      sum += extractBlockXML(e, at(node->children, i), out, map, depth + 1);
    }
    return sum;
  }
  int nLines = e->lines ? static_cast<int>(e->lines->size()) : 0;
  // The line numbers must fit e->lines; SortWordList rewrites both together. A leaf that does not
  // fit writes nothing at all, not half an element.
  if (node->firstLine < 0 || node->lastLine < node->firstLine || node->lastLine >= nLines || !e->words) return 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  pageBox(this, e->page, node, &x1, &y1, &x2, &y2);
  out->appendf("<TextBlock x1='{0:.3f}' y1='{1:.3f}' x2='{2:.3f}' y2='{3:.3f}'", x1, y1, x2, y2);
  out->appendf(" fontsize='{0:.3f}' color='{1:d},{2:d},{3:d}'", node->fontSize, node->color[0], node->color[1],
               node->color[2]);
  // Without a font the flags stay 0. A style is written only when present, so readers of the XML
  // must take a missing attribute as no.
  int flags = node->font ? node->font->getFlags() : 0;
  if (flags & 0x40000) out->append(" fontbold='yes'");
  if (flags & 0x40) out->append(" fontitalic='yes'");
  if (flags & 0x2) out->append(" fontserif='yes'");
  if (flags & 0x1) out->append(" fontfixedwidth='yes'");
  switch (node->alignment) {
  case 2: out->append(" align='right'"); break;
  case 3: out->append(" align='center'"); break;
  case 4: out->append(" align='justified'"); break;
  default: out->append(" align='left'"); break;
  }
  out->append(">\n<Paragraph>\n");
  int first, end, unused;
  textpdf::lineSpan(*e->lines, e->words->getLength(), node->firstLine, &first, &unused);
  textpdf::lineSpan(*e->lines, e->words->getLength(), node->lastLine, &unused, &end);
  int written = 0;
  TextWord *prev = nullptr;
  for (int i = first; i < end; ++i) {
    TextWord *w = e->words->get(i);
    if (!w) continue;
    // Breaks and blanks are written before the next word, not after the previous one. buildBlocks
    // flags the last word of each block as a paragraph end, and breaking right there would leave
    // an empty Paragraph behind the text.
    if (prev) {
      if (prev->hasFlag(textWordParaEnd) || prev->hasFlag(textWordBlockEnd)) out->append("</Paragraph>\n<Paragraph>\n");
      if (prev->hasFlag(textWordSpaceAfter)) out->append(' ');
    }
    int n = xmlWordLength(e->words, i);
    for (int k = 0; k < n; ++k) appendChar(out, map, w->getChar(k));
    prev = w;
    ++written;
  }
  out->append("</Paragraph>\n</TextBlock>\n");
  // Twice the words written: 3 words give 6. pageXML only tests whether the sum is above 0.
  return 2 * written;
}

int CTextPDF::ExtractTextInBlockAsXML(CTextPageCacheEntry *e, CTextBlock *node, GString *out, UnicodeMap *map,
                                      bool /*flag*/, int depth, int /*unused*/) {
  // extractBlockXML uses node, out and map unchecked, so nulls stop here.
  if (!e || !node || !out || !map) return 0;
  return extractBlockXML(e, node, out, map, depth);
}

// byColumn selects one column. Otherwise flow picks a single flow, or all when negative. The
// caller owns the string returned; null is also the answer when no word was written, as for a flow
// index past the last.
GString *CTextPDF::pageXML(int page, int flow, int column, bool byColumn) {
  if (page < 1 || page > pageCount || !globalParams) return nullptr;
  PageLock lock(this, page);
  CTextPageCacheEntry *e = lock.get();
  if (!e || !e->words || e->words->getLength() == 0 || !hasFlows(e)) return nullptr;
  GString utf8("UTF-8");
  // adoptRef takes over the reference handed out, so map releases it on every return below.
  RefPtr<UnicodeMap> map = adoptRef(globalParams->getResidentUnicodeMap(&utf8));
  if (!map) return nullptr;
  auto *out = new GString("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TextBlocks>\n");
  int words = 0;
  if (byColumn) {
    if (CTextBlock *c = GetTextColumn(e, flow, column)) words = extractBlockXML(e, c, out, map.get(), 0);
  } else if (flow < 0) {
    for (int i = 0; i < e->flows->getLength(); ++i) words += extractBlockXML(e, at(e->flows, i), out, map.get(), 0);
  } else if (flow < e->flows->getLength()) {
    words = extractBlockXML(e, at(e->flows, flow), out, map.get(), 0);
  }
  out->append("</TextBlocks>\n");
  if (words > 0) return out;
  delete out;
  return nullptr;
}

// The column of -1 is never looked at because byColumn is false; a negative flow gives the whole
// page.
GString *CTextPDF::GetTextInPageAsXML(int page, bool /*flag*/, int flow) { return pageXML(page, flow, -1, false); }

GString *CTextPDF::GetTextInPageAsXML(int page, bool /*flag*/, int flow, int column) {
  return pageXML(page, flow, column, true);
}
