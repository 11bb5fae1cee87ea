// Reading order of a page: lines cut into text blocks, blocks gathered into
// article flows and column groups, the rest paired and ordered around the
// largest column group; then words and lines rewritten in that order.
#include <cmath>
#include <vector>

#include "pdf/doc/Article.h"
#include "textout/TextBlock.h"
#include "textout/TextLineGeometry.h"
#include "textout/TextPDF.h"
#include "textout/TextPage.h"
#include "textout/TextWord.h"
#include "util/GList.h"

namespace {

CTextBlock *at(GList *list, int i) { return static_cast<CTextBlock *>(list->get(i)); }

// Sizes count as different from a gap of about 0.95 up: 12 and 11 differ, 12 and 11.1 do not.
bool sizesDiffer(double a, double b) { return std::fabs(a - b) + 0.05 >= 1; }

// The direction after a group was found: right to left once any is
// vertical.
int directionAfter(int direction, const CTextBlock *group) {
  // direction is -1 while undecided, 0 for left to right and 1 for right to left. A horizontal
  // group settles -1 as 0 but never undoes a 1.
  if (group->vertical) return 1;
  return direction == 1 ? 1 : 0;
}

// Cuts the line list into text blocks, marking the block ends.
GList *buildBlocks(CTextPDF *pdf, CTextPageCacheEntry *e) {
  auto *blocks = new GList();
  TextWordList *words = e->words;
  const std::vector<int> &lines = *e->lines;
  int nLines = static_cast<int>(lines.size()), nWords = words->getLength();
  auto firstOf = [&](int l) { return words->get(lines[static_cast<size_t>(l)]); };
  auto lastOf = [&](int l) {
    int end = l + 1 < nLines ? lines[static_cast<size_t>(l) + 1] : nWords;
    return words->get(end - 1);
  };
  auto beadKey = [&](int wordIndex) {
    // Outside bead mode the last four decimal digits are dropped, so 20001 and 20007 share the key
    // 2.
    int v = (*e->beadMap)[static_cast<size_t>(wordIndex)];
    return pdf->getBeadMode() ? v : v / 10000;
  };
  int start = 0;
  double sum = 0;
  int count = 0;
  auto close = [&](int last) {
    // Closes lines start..last as one block. The spacing is 1.1 times the mean of the gaps
    // collected: gaps of 10 and 14 give 13.2, a single gap is its own mean, and no gap gives 0.
    lastOf(last)->setFlag(textWordParaEnd | textWordBlockEnd);
    double spacing = 1.1 * (count >= 2 ? sum / count : sum);
    auto *b = new CTextBlock(words, lines.data(), nLines, start, last, spacing);
    blocks->append(b);
    b->orderID = blocks->getLength();
  };
  for (int l = 1; l < nLines; ++l) {
    TextWord *pl = lastOf(l - 1), *pf = firstOf(l - 1), *nf = firstOf(l), *nl = lastOf(l);
    bool split = false;
    double dist = 0;
    // The bead map is used only with one entry per word, since its index is a word index and a
    // shorter map would be read past its end.
    if (e->beadMap && e->beadMap->size() == static_cast<size_t>(nWords) &&
        beadKey(lines[static_cast<size_t>(l) - 1]) != beadKey(lines[static_cast<size_t>(l)])) {
      split = true;
    } else if (pl->hasFlag(textWordVertical) != nf->hasFlag(textWordVertical) ||
               sizesDiffer(nf->getFontSize(), pl->getFontSize())) {
      split = true;
    } else if (nf->getFont() != pf->getFont() && nl->getFont() != pl->getFont() && nf->getFont() != pl->getFont() &&
               nl->getFont() != pf->getFont()) {
      // Fonts cut a block only when neither end of the new line shares a font with either end of
      // the previous one, so one differing word at a line's edge is not enough.
      split = true;
    } else if (RotationsDiffer(nf->getRotation(), pl->getRotation())) {
      split = true;
    } else {
      TextLineGap g = LineGap(pl, nf);
      dist = g.dist;
      int n = pl->getLength();
      double fs = nf->getFontSize();
      // With 10-point type a gap over 25 splits, and so does a gap under 1 when the new line
      // starts more than 15 away from the end of the previous one.
      split =
          dist > 2.5 * fs || !g.rightSide ||
          (dist < 0.1 * fs && Dist(pl->getPX(n), pl->getPY(n), nf->getPX(0), nf->getPY(0)) > 1.5 * pl->getFontSize());
    }
    if (split) {
      close(l - 1);
      start = l;
      sum = 0;
      count = 0;
    } else if (dist > 0.1 * nf->getFontSize()) {
      sum += dist;
      ++count;
    }
  }
  // The loop closes a block only at a split, so the last one, or the only line of a page, is
  // closed here.
  if (nLines > 0) close(nLines - 1);
  return blocks;
}

// Column groups out of a list of blocks, the rest merged pairwise and the
// whole ordered.
void columnProcedure(GList *list, int &counter, GList *barriers, int &direction) {
  GList groups;
  for (;;) {
    ++counter;
    CTextBlock *g = DetectColumn(list, counter, barriers);
    if (!g) break;
    groups.append(g);
    direction = directionAfter(direction, g);
  }
  if (groups.getLength() > 0) {
    // Blocks numbered above 0 belong to a group by now and would otherwise be listed twice.
    // Walking backwards keeps the remaining indices valid while entries go.
    for (int i = list->getLength() - 1; i >= 0; --i) {
      if (at(list, i)->groupID > 0) list->del(i);
    }
    list->append(&groups);
  }
  MergeTextBlocks(list, counter, 2.0, 1, 0, 0);
  MergeTextBlocks(list, counter, 1.0, 0, 1, 0);
  SortByColumn(list, counter, direction);
}

} // namespace

int HasArticleBeasInPage(Article *article, int page) {
  if (!article) return 0;
  for (int i = 0; i < article->getNumBeads(); ++i) {
    Bead *b = article->getBead(i);
    if (b && b->getPageNum() == page) return 1;
  }
  return 0;
}

// Sorts in place around a pivot, the largest column: the blocks before it, the pivot, then the
// blocks after it, both sides sorted by recursion. The pivot never goes into a side, so each call
// works on a shorter list, and a list without a column ends the recursion.
int SortByColumn(GList *list, int &counter, int direction) {
  int p = GetLargestAreaColumn(list);
  if (p < 0) {
    counter += 1000;
    MergeTextBlocks(list, counter, 3.0, 1, 1, 0.2);
    double vTotal = 0, hTotal = 0;
    for (int i = list->getLength() - 1; i >= 0; --i) {
      CTextBlock *b = at(list, i);
      b->groupID = ++counter;
      (b->vertical ? vTotal : hTotal) += b->area();
    }
    // A known direction decides. While it is -1 the larger area does, so 300 of vertical text
    // against 200 of horizontal sorts from the right, and a tie from the left.
    bool rightToLeft = direction > 0 || (direction == -1 && vTotal > hTotal);
    list->sort(rightToLeft ? CmpBlockBBoxTopRight : CmpBlockBBoxTopLeft);
    return 1;
  }
  CTextBlock *x = at(list, p);
  if (direction == -1) direction = x->vertical ? 1 : 0;
  GList before, after;
  for (int i = 0; i < list->getLength(); ++i) {
    if (i == p) continue;
    CTextBlock *b = at(list, i);
    // A positive result puts b ahead of the pivot; a tie puts it behind.
    int c = direction != 0 ? CmpBlockTopRight(x, b) : CmpBlockTopLeft(x, b);
    (c > 0 ? before : after).append(b);
  }
  while (list->getLength() > 0) list->del(list->getLength() - 1);
  if (before.getLength() > 0) {
    counter += 100;
    SortByColumn(&before, counter, direction);
    list->append(&before);
  }
  list->append(x);
  if (after.getLength() > 0) {
    counter += 100;
    SortByColumn(&after, counter, direction);
    list->append(&after);
  }
  return 1;
}

void SortWordList(std::vector<TextWord *> *newWords, std::vector<int> *newLines, TextWordList *oldWords,
                  const std::vector<int> &oldLines, GList *nodes) {
  int nOld = static_cast<int>(oldLines.size());
  for (int i = 0; i < nodes->getLength(); ++i) {
    CTextBlock *b = at(nodes, i);
    if (b->children && b->children->getLength() > 0) {
      SortWordList(newWords, newLines, oldWords, oldLines, b->children);
      continue;
    }
    if (b->firstLine < 0 || b->lastLine < 0) continue;
    int first = b->firstLine, last = b->lastLine;
    b->firstLine = static_cast<int>(newLines->size());
    b->lastLine = b->firstLine + (last - first);
    for (int l = first; l <= last && l < nOld; ++l) {
      newLines->push_back(static_cast<int>(newWords->size()));
      int end = l + 1 < nOld ? oldLines[static_cast<size_t>(l) + 1] : oldWords->getLength();
      for (int w = oldLines[static_cast<size_t>(l)]; w < end; ++w) {
        if (TextWord *word = oldWords->get(w)) newWords->push_back(word);
      }
    }
  }
}

// Replaces the numbers used during detection: the node and all below it get the flow number, and
// columns are counted from 1 within a group. Two columns become 1 and 2; a child that is no column
// takes the current number without advancing it.
void FlattenTextBlockList(CTextBlock *node, GList *blocks, GList *columns, int flow, int column) {
  node->groupID = flow;
  node->columnIndex = column;
  if (node->children && node->children->getLength() > 0) {
    int c = node->columnCount >= 1 ? 1 : column;
    for (int i = 0; i < node->children->getLength(); ++i) {
      CTextBlock *child = at(node->children, i);
      // Read before the recursion, which overwrites the child's columnIndex.
      bool isColumn = node->columnCount >= 1 && child->columnIndex >= 1;
      if (isColumn) columns->append(child);
      FlattenTextBlockList(child, blocks, columns, flow, c);
      if (isColumn) ++c;
    }
    return;
  }
  if (node->firstLine >= 0 && node->lastLine >= 0) blocks->append(node);
}

// Returns the entry's own flow list, so the caller must not free it. An entry without words or
// lines gets its present list back, with its images already sorted.
GList *CTextPDF::SortTextInPage(CTextPageCacheEntry *e) {
  if (!e || !sorting || e->page < 1 || e->page > pageCount) return nullptr;
  if (e->text) e->text->getImageBlocks()->sort(CmpImageBlockBBoxTopLeft);
  if (!e->words || e->words->getLength() == 0 || !e->lines || e->lines->empty()) return e->flows;

  ++analyses;
  GList *list = buildBlocks(this, e);
  int counter = 0;
  int direction = -1;
  auto *barriers = new GList();

  GList flowsFound;
  if (articles) {
    for (int a = 0; a < articles->getNumArticles(); ++a) {
      Article *art = articles->getArticle(a);
      if (!HasArticleBeasInPage(art, e->page)) continue;
      ++counter;
      CTextBlock *flow = beadMode ? DetectColumnFromBeads(this, list, art, e->page, counter, barriers)
                                  : DetectColumnInArticle(this, list, art, e->page, counter, barriers);
      if (!flow) continue;
      flowsFound.append(flow);
      direction = directionAfter(direction, flow);
    }
  }
  // The first article flow is the pivot here. Blocks already numbered sit inside a flow and are
  // passed over, the rest go before or after it, and all flows stay together in the order found.
  if (flowsFound.getLength() > 0) {
    CTextBlock *first = at(&flowsFound, 0);
    GList before, after;
    for (int i = 0; i < list->getLength(); ++i) {
      CTextBlock *b = at(list, i);
      if (b->groupID > 0) continue;
      int c = direction > 0 ? CmpBlockTopRight(first, b) : CmpBlockTopLeft(first, b);
      (c > 0 ? before : after).append(b);
    }
    while (list->getLength() > 0) list->del(list->getLength() - 1);
    if (before.getLength() > 0) {
      // May change direction, which the blocks after the flows then inherit.
      columnProcedure(&before, counter, barriers, direction);
      list->append(&before);
    }
    list->append(&flowsFound);
    if (after.getLength() > 0) {
      columnProcedure(&after, counter, barriers, direction);
      list->append(&after);
    }
  } else {
    columnProcedure(list, counter, barriers, direction);
  }
  delete barriers;

  std::vector<TextWord *> newWords;
  auto newLines = std::make_unique<std::vector<int>>();
  // Must run before e->lines is replaced and e->words cleared, because it reads both. newWords
  // holds the pointers meanwhile, and the same words are put back.
  SortWordList(&newWords, newLines.get(), e->words, *e->lines, list);
  e->lines = std::move(newLines);
  e->words->clear();
  for (TextWord *w : newWords) e->words->append(w);

  // These two lists only borrow their nodes, so no block is deleted with them; the old top nodes
  // are deleted through e->flows below.
  delete e->textBlocks;
  delete e->columns;
  e->textBlocks = new GList();
  e->columns = new GList();
  // Flow numbers start at 1, so the flow at index 0 has groupID 1.
  for (int i = 0; i < list->getLength(); ++i) FlattenTextBlockList(at(list, i), e->textBlocks, e->columns, i + 1, 0);
  if (e->flows) {
    for (int i = 0; i < e->flows->getLength(); ++i) delete at(e->flows, i);
    delete e->flows;
  }
  e->flows = list;
  MarkParagraphs(e);
  return e->flows;
}
