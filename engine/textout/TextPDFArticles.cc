// Article-guided columns: a flow per thread with beads on the page, its
// columns taken from the bead rectangles (bead mode) or found among the
// blocks that lie inside the beads.
#include <algorithm>
#include <vector>

#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Article.h"
#include "textout/TextBlock.h"
#include "textout/TextPDF.h"
#include "util/GList.h"

namespace {

// Rectangle in text space. The tests below rely on x1 <= x2 and y1 <= y2, an order textBox
// establishes and grown keeps while d is not negative.
struct Box {
  double x1, y1, x2, y2;
};

CTextBlock *at(GList *list, int i) { return static_cast<CTextBlock *>(list->get(i)); }

// The bead's rectangle in text space, smaller corner first.
Box textBox(PDFRectangle *crop, int rotate, Bead *bead) {
  double ax, ay, bx, by;
  CTextPDF::PG2TP(crop, rotate, bead->getX1(), bead->getY1(), &ax, &ay);
  CTextPDF::PG2TP(crop, rotate, bead->getX2(), bead->getY2(), &bx, &by);
  return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

Box grown(const Box &b, double d) { return {b.x1 - d, b.y1 - d, b.x2 + d, b.y2 + d}; }

// Edges count as inside, so a block flush with the rectangle passes.
bool inside(const CTextBlock *s, const Box &r) {
  return s->xMin >= r.x1 && s->yMin >= r.y1 && s->xMax <= r.x2 && s->yMax <= r.y2;
}

// Area of the block's box inside the rectangle (0 when they do not touch).
double sharedArea(const CTextBlock *s, const Box &r) {
  double w = std::min(s->xMax, r.x2) - std::max(s->xMin, r.x1);
  double h = std::min(s->yMax, r.y2) - std::max(s->yMin, r.y1);
  return w > 0 && h > 0 ? w * h : 0;
}

// Closed on all sides: a block that only shares an edge touches the rectangle, although sharedArea
// gives 0 for it.
bool touches(const CTextBlock *s, const Box &r) {
  return s->xMin <= r.x2 && r.x1 <= s->xMax && s->yMin <= r.y2 && r.y1 <= s->yMax;
}

void setBox(CTextBlock *b, const Box &r) {
  b->xMin = r.x1;
  b->yMin = r.y1;
  b->xMax = r.x2;
  b->yMax = r.y2;
}

// The page geometry of a flow: the crop box of the page's attributes and
// the page rotation; false when the page does not load.
bool pageGeometry(CTextPDF *pdf, int page, PDFRectangle **crop, int *rotate) {
  *crop = pdf->pageCropBox(page);
  *rotate = pdf->pageRotate(page);
  return *crop != nullptr;
}

// Every text block under the node is placed: the page's own ordering must
// not take one of them again.
void claimLeaves(CTextBlock *node, int groupID) {
  // Only leaves are numbered, and a leaf that already has a positive number keeps it; nodes with
  // children are walked through unchanged.
  if (node->children && node->children->getLength() > 0) {
    for (int i = 0; i < node->childCount(); ++i) claimLeaves(node->child(i), groupID);
  } else if (node->groupID <= 0) {
    node->groupID = groupID;
  }
}

// The flow takes the counter's present value without advancing it. Its box stays at the origin
// until the caller sets one.
CTextBlock *newFlow(Article *article, int groupCounter) {
  auto *flow = new CTextBlock(0, 0, 0, 0);
  flow->groupID = groupCounter;
  flow->articleNum = article->getRef().num;
  return flow;
}

} // namespace

// Builds one column per bead on the page, in bead order, and fills it from the blocks not yet
// placed. Flow, columns and blocks all carry the group number passed in, as the counter is not
// advanced. A page without beads gives a flow with no columns; nullptr means a missing argument or
// crop box.
CTextBlock *CTextPDF::DetectColumnFromBeads(CTextPDF *pdf, GList *blocks, Article *article, int page, int &groupCounter,
                                            GList *barriers) {
  PDFRectangle *crop;
  int rotate;
  if (!pdf || !blocks || !article || !pageGeometry(pdf, page, &crop, &rotate)) return nullptr;
  CTextBlock *flow = newFlow(article, groupCounter);
  double flowV = 0, flowH = 0;
  for (int b = 0; b < article->getNumBeads(); ++b) {
    Bead *bead = article->getBead(b);
    if (!bead || bead->getPageNum() != page) continue;
    Box r = textBox(crop, rotate, bead);
    auto *col = new CTextBlock(0, 0, 0, 0);
    col->groupID = flow->groupID;
    col->articleNum = flow->articleNum;
    // The index follows the bead's place in the whole article, not on the page: if beads 0 and 2
    // lie here, the columns get 100 and 102.
    col->columnIndex = 100 + b;
    double vTotal = 0, hTotal = 0;
    CTextBlock *largest = nullptr;
    for (int i = 0; i < blocks->getLength(); ++i) {
      CTextBlock *s = at(blocks, i);
      // A positive groupID marks a placed block, so where beads overlap the earlier one takes it.
      // The bead is widened by the block's own font size: a 12-unit font may stick out by 12 on
      // each side.
      if (s->groupID > 0 || !inside(s, grown(r, s->fontSize))) continue;
      s->groupID = col->groupID;
      s->columnIndex = col->columnIndex;
      s->articleNum = flow->articleNum;
      col->AddChildBlock(s);
      (s->vertical ? vTotal : hTotal) += s->area();
      if (!largest || s->charCount > largest->charCount) largest = s;
    }
    // Direction goes by covered area, not by number of blocks; a tie or an empty column counts as
    // horizontal.
    col->vertical = vTotal > hTotal;
    col->children->sort(col->vertical ? CmpBlockBBoxTopRight : CmpBlockBBoxTopLeft);
    if (largest) {
      col->font = largest->font;
      col->fontSize = largest->fontSize;
    }
    // The column covers exactly the bead, whatever its blocks extend to, and does so even when it
    // holds none.
    setBox(col, r);
    flowV += vTotal;
    flowH += hTotal;
    flow->children->append(col);
  }
  flow->vertical = flowV > flowH;
  flow->columnCount = flow->childCount();
  for (int i = 0; i < flow->childCount(); ++i) {
    CTextBlock *col = flow->child(i);
    Box r{col->xMin, col->yMin, col->xMax, col->yMax};
    // The first column replaces the flow's box, because a union with the initial zero box would
    // stretch it to the origin.
    if (i == 0) {
      setBox(flow, r);
    } else {
      setBox(flow, {std::min(flow->xMin, r.x1), std::min(flow->yMin, r.y1), std::max(flow->xMax, r.x2),
                    std::max(flow->yMax, r.y2)});
    }
    if (barriers) barriers->append(col);
  }
  return flow;
}

CTextBlock *CTextPDF::DetectColumnInArticle(CTextPDF *pdf, GList *blocks, Article *article, int page, int &groupCounter,
                                            GList *barriers) {
  PDFRectangle *crop;
  int rotate;
  if (!pdf || !blocks || !article || !pageGeometry(pdf, page, &crop, &rotate)) return nullptr;
  CTextBlock *flow = newFlow(article, groupCounter);
  std::vector<Box> beads;
  for (int b = 0; b < article->getNumBeads(); ++b) {
    Bead *bead = article->getBead(b);
    if (bead && bead->getPageNum() == page) beads.push_back(textBox(crop, rotate, bead));
  }
  // An article without beads here still yields a flow, empty and with the counter untouched.
  if (beads.empty()) return flow;
  Box all = beads[0];
  for (const Box &r : beads)
    all = {std::min(all.x1, r.x1), std::min(all.y1, r.y1), std::max(all.x2, r.x2), std::max(all.y2, r.y2)};
  setBox(flow, all);

  for (int i = 0; i < blocks->getLength(); ++i) {
    CTextBlock *s = at(blocks, i);
    if (s->groupID > 0 || !inside(s, grown(all, s->fontSize))) continue;
    // Shares add up over the beads, so a block lying across two of them can qualify. With area 90
    // and shares 20 and 15, the first sum fails against 30 and the second, 35, passes.
    double sum = 0;
    bool accepted = false;
    for (const Box &bead : beads) {
      Box r = grown(bead, s->fontSize);
      if (inside(s, r)) {
        accepted = true;
        break;
      }
      if (!touches(s, r)) continue;
      sum += sharedArea(s, r);
      if (sum > s->area() / 3) {
        accepted = true;
        break;
      }
    }
    if (!accepted) continue;
    // The groupID is left unset on purpose of the loop below: a positive one after detection then
    // means that a column took the block.
    s->articleNum = flow->articleNum;
    flow->children->append(s);
  }

  GList *children = flow->children;
  GList groups;
  int direction = -1;
  // The counter moves before every attempt, also the last one that finds nothing. Entering with 5
  // and finding two columns, the flow has 5, the calls get 6, 7 and 8, and the counter ends at 8.
  for (;;) {
    ++groupCounter;
    CTextBlock *g = DetectColumn(children, groupCounter, barriers);
    if (!g) break;
    groups.append(g);
    // One vertical column makes the direction 1 for good; -1 remains only if no column was found.
    direction = g->vertical || direction == 1 ? 1 : 0;
  }
  if (groups.getLength() > 0) {
    // Runs backwards because a deletion shifts the later entries. Blocks taken by a column leave
    // the list before the columns join it, the rest take the flow's number.
    for (int i = children->getLength() - 1; i >= 0; --i) {
      if (at(children, i)->groupID > 0) {
        children->del(i);
      } else {
        at(children, i)->groupID = flow->groupID;
      }
    }
    children->append(&groups);
  }
  MergeTextBlocks(children, groupCounter, 2.0, 1, 0, 0);
  MergeTextBlocks(children, groupCounter, 1.0, 0, 1, 0);
  SortByColumn(children, groupCounter, direction);
  // With no column found the direction is still -1, which makes the flow horizontal.
  flow->vertical = direction == 1;
  claimLeaves(flow, flow->groupID);
  return flow;
}
