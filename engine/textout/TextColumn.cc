// Column detection: one column group grown from the largest unassigned
// block of a page (or of an article), then completed from the blocks
// around its columns.
#include <algorithm>
#include <cmath>
#include <vector>

#include "textout/TextBlock.h"
#include "util/GList.h"

namespace {

CTextBlock *at(GList *list, int i) { return static_cast<CTextBlock *>(list->get(i)); }

struct Region {
  double x0, y0, x1, y1;
};

// Accepts corners in any order, which the vertical bands and overlapping neighbours need to yield
// an upright box.
Region region(double xa, double ya, double xb, double yb) {
  return {std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb)};
}

bool meets(const CTextBlock *b, const Region &r) { return BlockIntersects(b, r.x0, r.y0, r.x1, r.y1); }

void grow(CTextBlock *into, const CTextBlock *b) {
  into->xMin = std::min(into->xMin, b->xMin);
  into->yMin = std::min(into->yMin, b->yMin);
  into->xMax = std::max(into->xMax, b->xMax);
  into->yMax = std::max(into->yMax, b->yMax);
}

// Grows a group node whose children are columns, whose children in turn are blocks of the list.
// The list must be in reading order, since the walks and the first completion pass go by list
// position. Blocks taken stay in the list, marked by a positive groupID, while the columns own
// them, so the list must not delete them as well.
class ColumnDetector {
public:
  ColumnDetector(GList *listA, GList *barriersA, CTextBlock *seedA)
      : list(listA), barriers(barriersA), seed(seedA), vert(seedA->vertical) {}

  CTextBlock *run(int counter, int seedIndex);

private:
  bool differs(const CTextBlock *b) const {
    return b->font != seed->font || std::fabs(seed->fontSize - b->fontSize) >= 1;
  }
  int order(CTextBlock *a, CTextBlock *b) const { return vert ? CmpBlockTopRight(a, b) : CmpBlockTopLeft(a, b); }
  double prevDist(CTextBlock *col, CTextBlock *cur, CTextBlock *k, double r) const {
    return vert ? GetPrevBlockXDistanceInColumn(col, cur, k, r, 2) : GetPrevBlockYDistanceInColumn(col, cur, k, r, 2);
  }
  double nextDist(CTextBlock *col, CTextBlock *cur, CTextBlock *k, double r) const {
    return vert ? GetNextBlockXDistanceInColumn(col, cur, k, r, 2) : GetNextBlockYDistanceInColumn(col, cur, k, r, 2);
  }
  double extent(const CTextBlock *b) const { return vert ? b->yMax - b->yMin : b->xMax - b->xMin; }
  bool barrierMeets(const CTextBlock *b, double x0, double y0, double x1, double y1) const {
    for (int i = 0; i < barriers->getLength(); ++i) {
      CTextBlock *e = at(barriers, i);
      if (e != b && BlockIntersects(e, x0, y0, x1, y1)) return true;
    }
    return false;
  }
  // Copies the group's ID and direction, so the group must be set up first. The opener's font size
  // later sets the column's lane margin and gap thresholds.
  CTextBlock *newColumn(CTextBlock *opener, int index) const {
    auto *c = new CTextBlock(0, 0, 0, 0);
    c->groupID = group->groupID;
    c->vertical = group->vertical;
    c->rotation = group->rotation;
    c->font = opener->font;
    c->fontSize = opener->fontSize;
    c->columnIndex = index;
    return c;
  }
  static void take(CTextBlock *col, CTextBlock *b) {
    b->groupID = col->groupID;
    b->columnIndex = col->columnIndex;
  }
  // Unlike AddChildBlock, this inserts at any position and has no rule for an unset box, so the
  // column must already hold a block.
  void place(CTextBlock *col, int pos, CTextBlock *b) {
    col->children->insert(pos, b);
    take(col, b);
    grow(col, b);
  }
  // An orderID of 0 counts as unnumbered and gives -1, the same as a missing block.
  int listPos(CTextBlock *b) const { return b && b->orderID > 0 ? FindBlockByOrderID(list, b->orderID) : -1; }
  void walk(int seedIndex, bool backwards);
  void completeColumn(CTextBlock *col);
  int passNeighbours(CTextBlock *col, int k, double thr);
  int passGap(CTextBlock *col, int k);

  GList *list;
  GList *barriers;
  CTextBlock *seed;
  bool vert;
  CTextBlock *group = nullptr;
  CTextBlock *seedColumn = nullptr;
  double gapLimit = 0;
  double ux0 = 0, uy0 = 0, ux1 = 0, uy1 = 0; // the accepted box
};

// Goes through the list from the seed in one direction. A block continues the current column,
// opens a new one beside it, or is passed over; a barrier in the way ends the walk. Both walks
// start from the seed and its column, but the accepted box carries over from the first to the
// second.
void ColumnDetector::walk(int seedIndex, bool backwards) {
  CTextBlock *col = seedColumn;
  CTextBlock *cur = seed;
  int last = seedIndex;
  int step = backwards ? -1 : 1;
  for (int idx = seedIndex + step; idx >= 0 && idx < list->getLength(); idx += step) {
    CTextBlock *b = at(list, idx);
    if (b->groupID > 0) continue;
    if (differs(b)) {
      // Blocks in another font are passed over for up to four positions from the last accepted
      // block: after 10, position 14 is skipped and 15 ends the walk.
      if ((backwards ? last - idx : idx - last) > 4) return;
      int o = order(b, cur);
      if (backwards ? o >= 0 : o <= 0) continue;
      double ce = extent(col);
      // A differing block more than half as wide again as the column cuts the walk off, and as a
      // barrier it also stops later growth across it.
      if (extent(b) > 1.5 * ce) {
        barriers->append(b);
        return;
      }
      continue;
    }
    if (backwards) {
      if (barrierMeets(b, std::min(col->xMin, b->xMin), std::min(col->yMin, b->yMin), std::max(col->xMax, b->xMax),
                       std::max(col->yMax, b->yMax))) {
        return;
      }
    } else if (barrierMeets(b, std::min(ux0, b->xMin), std::min(uy0, b->yMin), std::max(ux1, b->xMax),
                            std::max(uy1, b->yMax))) {
      return;
    }
    double d = backwards ? prevDist(col, cur, b, 0.2) : nextDist(col, cur, b, 0.2);
    bool joined = false;
    if (d <= gapLimit) {
      place(col, backwards ? 0 : col->childCount(), b);
      joined = true;
    } else {
      // A new column must start beyond the current one's edge, at a distance of at most 0.3 of its
      // extent: next to a column 200 wide, within 60.
      double w = vert ? col->yMax - col->yMin : col->xMax - col->xMin;
      bool close;
      if (backwards) {
        close = vert ? (b->yMax <= col->yMin && col->yMin - b->yMax <= 0.3 * w)
                     : (b->xMax <= col->xMin && col->xMin - b->xMax <= 0.3 * w);
      } else {
        close = vert ? (b->yMin >= col->yMax && b->yMin - col->yMax <= 0.3 * w)
                     : (b->xMin >= col->xMax && b->xMin - col->xMax <= 0.3 * w);
      }
      if (close) {
        // Indices count out from the seed column's 100: 99 and 98 before it, 101 and 102 after it.
        CTextBlock *n = newColumn(b, col->columnIndex + (backwards ? -1 : 1));
        if (backwards) {
          group->children->insert(0, n);
        } else {
          group->children->append(n);
        }
        // AddChildBlock gives the still unset column box the block's bounds, which place could not
        // do.
        n->AddChildBlock(b);
        take(n, b);
        col = n;
        joined = true;
      }
    }
    if (joined) {
      ux0 = std::min(ux0, b->xMin);
      uy0 = std::min(uy0, b->yMin);
      ux1 = std::max(ux1, b->xMax);
      uy1 = std::max(uy1, b->yMax);
      cur = b;
      last = idx;
    }
  }
}

CTextBlock *ColumnDetector::run(int counter, int seedIndex) {
  group = new CTextBlock(0, 0, 0, 0);
  group->groupID = counter;
  group->font = seed->font;
  group->fontSize = seed->fontSize;
  group->vertical = seed->vertical;
  group->rotation = seed->rotation;
  CTextBlock *s = seedColumn = newColumn(seed, 100);
  group->AddChildBlock(s);
  s->AddChildBlock(seed);
  take(s, seed);
  // Must follow the adding of the seed, as the column's box has no width before that.
  gapLimit = 10 * (s->xMax - s->xMin);
  ux0 = seed->xMin;
  uy0 = seed->yMin;
  ux1 = seed->xMax;
  uy1 = seed->yMax;
  walk(seedIndex, true);
  walk(seedIndex, false);

  group->columnCount = group->childCount();
  // Restarts from the first column instead of growing the old box: the group received the seed
  // column while that was still empty, so its own box is still all zeros.
  auto unionColumns = [this]() {
    for (int i = 0; i < group->childCount(); ++i) {
      CTextBlock *c = group->child(i);
      if (i == 0) {
        group->xMin = c->xMin;
        group->yMin = c->yMin;
        group->xMax = c->xMax;
        group->yMax = c->yMax;
      } else {
        grow(group, c);
      }
    }
  };
  // passGap measures the space above and below a column against the group's box, so the box must
  // be set before completion, and again afterwards because the columns may have grown.
  unionColumns();
  // Only pointers are added; the columns remain owned by the group, which must outlive their use
  // as barriers.
  for (int i = 0; i < group->childCount(); ++i) barriers->append(group->child(i));
  for (int i = 0; i < group->childCount(); ++i) completeColumn(group->child(i));
  unionColumns();
  return group;
}

// Pass 1 for the children k and k + 1: the list blocks between them, or
// before the first and after the last, that continue the column.
int ColumnDetector::passNeighbours(CTextBlock *col, int k, double thr) {
  int count = col->childCount();
  CTextBlock *p = k >= 0 ? col->child(k) : nullptr;
  CTextBlock *n = k + 1 < count ? col->child(k + 1) : nullptr;
  int pp = listPos(p), np = listPos(n);
  int placed = 0;
  if (np >= 0 && pp < 0) {
    CTextBlock *cur = n;
    for (int i = np - 1; i >= 0; --i) {
      CTextBlock *c = at(list, i);
      if (c->groupID > 0 || prevDist(col, cur, c, 0.2) > thr) break;
      // Going backwards and inserting at the same position keeps list order: between positions 3
      // and 6, block 5 goes in first and 4 lands before it.
      place(col, k + 1, c);
      cur = c;
      ++placed;
    }
  } else if (np >= 0 && pp >= 0 && pp < np - 1) {
    Region band =
        vert ? region(n->xMax, col->yMin, p->xMin, col->yMax) : region(col->xMin, p->yMax, col->xMax, n->yMin);
    for (int i = np - 1; i > pp; --i) {
      CTextBlock *c = at(list, i);
      if (c->groupID > 0 || !meets(c, band)) break;
      place(col, k + 1, c);
      ++placed;
    }
  } else if (pp >= 0 && np < 0) {
    CTextBlock *cur = p;
    for (int i = pp + 1; i < list->getLength(); ++i) {
      CTextBlock *c = at(list, i);
      if (c->groupID > 0 || nextDist(col, cur, c, 0) > thr) break;
      place(col, k + 1 + placed, c);
      cur = c;
      ++placed;
    }
  }
  return placed;
}

// Pass 2 for the gap after child k: the blocks that lie wholly in it.
int ColumnDetector::passGap(CTextBlock *col, int k) {
  int count = col->childCount();
  CTextBlock *p = k >= 0 ? col->child(k) : nullptr;
  CTextBlock *n = k + 1 < count ? col->child(k + 1) : nullptr;
  Region r;
  if (!p) {
    if (vert ? !(group->xMax > n->xMax) : !(n->yMin > group->yMin)) return 0;
    r = vert ? region(n->xMax, col->yMin, group->xMax, col->yMax) : region(col->xMin, group->yMin, col->xMax, n->yMin);
  } else if (!n) {
    if (vert ? !(p->xMin > group->xMin) : !(group->yMax > p->yMax)) return 0;
    r = vert ? region(group->xMin, col->yMin, p->xMin, col->yMax) : region(col->xMin, p->yMax, col->xMax, group->yMax);
  } else {
    r = vert ? region(n->xMax, col->yMin, p->xMin, col->yMax) : region(col->xMin, p->yMax, col->xMax, n->yMin);
  }
  if (r.x0 == r.x1 && r.y0 == r.y1) return 0;
  double fs = col->fontSize;
  GList found;
  for (int i = 0; i < list->getLength(); ++i) {
    CTextBlock *b = at(list, i);
    if (b == p || b == n || !meets(b, r)) continue;
    if (b->groupID > 0) return 0;
    if (b->xMin < r.x0 - fs || b->yMin < r.y0 - fs || b->xMax > r.x1 + fs || b->yMax > r.y1 + fs) return 0;
    found.append(b);
  }
  found.sort(vert ? CmpBlockBBoxTopRight : CmpBlockBBoxTopLeft);
  for (int i = 0; i < found.getLength(); ++i) place(col, k + 1 + i, at(&found, i));
  return found.getLength();
}

void ColumnDetector::completeColumn(CTextBlock *col) {
  double thr = 1.5 * col->fontSize;
  // Steps over the blocks just inserted. With k at 0 and three placed, the next k is 4, the child
  // that used to follow; k = -1 stands for the space before the first child.
  for (int k = -1; k < col->childCount();) k += 1 + passNeighbours(col, k, thr);
  for (int k = -1; k < col->childCount();) k += 1 + passGap(col, k);
  double fs = col->fontSize;
  // The last pass ignores list position and looks through the whole list for the nearest free
  // block on either side of each child.
  for (int k = 0; k < col->childCount();) {
    CTextBlock *cur = col->child(k);
    CTextBlock *best = nullptr;
    double bestD = 15 * fs;
    for (int i = 0; i < list->getLength(); ++i) {
      CTextBlock *c = at(list, i);
      if (c->groupID > 0 || c->vertical != col->vertical) continue;
      double d = prevDist(col, cur, c, 0);
      if (d <= thr && d < bestD) {
        bestD = d;
        best = c;
      }
    }
    if (best) {
      // The strip between the two blocks, over the column's full width, must touch no other block,
      // whether free or taken.
      Region r = region(col->xMin, best->yMin, col->xMax, cur->yMin);
      bool clear = true;
      for (int i = 0; i < list->getLength() && clear; ++i) {
        CTextBlock *c = at(list, i);
        if (c != cur && c != best && meets(c, r)) clear = false;
      }
      if (clear) {
        // The new block now sits at k, so repeating without a step continues the search from it.
        // This ends because each placement uses up a free block.
        place(col, k, best);
        continue;
      }
    }
    best = nullptr;
    bestD = 100;
    for (int i = 0; i < list->getLength(); ++i) {
      CTextBlock *c = at(list, i);
      if (c->groupID > 0 || c->vertical != col->vertical) continue;
      double d = nextDist(col, cur, c, 0);
      if (d <= thr && d < bestD) {
        bestD = d;
        best = c;
      }
    }
    if (best) {
      Region r = region(col->xMin, cur->yMax, col->xMax, best->yMin);
      bool clear = true;
      for (int i = 0; i < list->getLength() && clear; ++i) {
        CTextBlock *c = at(list, i);
        if (c != cur && c != best && meets(c, r)) clear = false;
      }
      // Placed after the current child, so the step below makes it the next one examined.
      if (clear) place(col, k + 1, best);
    }
    ++k;
  }
}

} // namespace

// One attempt with the largest free block; if that has a single line or under 20 characters, no
// smaller one is tried. groupCounter must be positive, or the blocks taken would still look free.
// It is not advanced here, and the returned group is not put into the list.
CTextBlock *DetectColumn(GList *list, int &groupCounter, GList *barriers) {
  int si = GetLargestTextBlock(list);
  if (si < 0) return nullptr;
  CTextBlock *s = at(list, si);
  if (s->lineCount < 2 || s->charCount < 20) return nullptr;
  ColumnDetector detector(list, barriers, s);
  return detector.run(groupCounter, si);
}
