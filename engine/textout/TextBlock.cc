/*
 * Builds the leaf nodes of the layout tree from words, puts nodes in reading order and joins close
 * ones into pairs. A leaf takes its box, counts and dominant font, size and colour from its words;
 * a container takes its box from the children added to it and owns them. The order comparators
 * feed the in-column distances, and MergeTextBlocks uses those distances to choose which two
 * blocks to join next. A groupID above zero marks a block as already assigned.
 */
#include "textout/TextBlock.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "textout/TextPage.h"
#include "textout/TextWord.h"
#include "util/GList.h"

namespace {

constexpr int maxTally = 10;
constexpr int maxMergeBlocks = 200;

// A coordinate difference truncated to whole points, held to int's range.
int truncDiff(double d) {
  if (!(d == d)) return 0;
  // Truncation makes differences under one point compare as equal: 0.9 and -0.9 both give 0.
  // Clamping first keeps the cast defined for huge values.
  return static_cast<int>(std::clamp(d, -2147483647.0, 2147483647.0));
}

unsigned char colorByte(double c) { return static_cast<unsigned char>(std::clamp(c * 255 + 0.5, 0.0, 255.0)); }

CTextBlock *blockAt(GList *list, int i) { return static_cast<CTextBlock *>(list->get(i)); }

// Weighted vote over at most maxTally distinct values. The first of several equal values stands
// for them all; once the table is full a new value is dropped, while known ones still gain weight.
template <typename T> struct Tally {
  T value[maxTally];
  double weight[maxTally];
  int n = 0;
  template <typename Eq> void add(const T &v, double w, Eq eq) {
    for (int i = 0; i < n; ++i) {
      if (eq(value[i], v)) {
        weight[i] += w;
        return;
      }
    }
    if (n == maxTally) return;
    value[n] = v;
    weight[n++] = w;
  }
  // The heaviest value, the first on ties; fallback without values.
  T best(const T &fallback) const {
    int b = -1;
    for (int i = 0; i < n; ++i) {
      if (b < 0 || weight[i] > weight[b]) b = i;
    }
    return b < 0 ? fallback : value[b];
  }
};

struct Rgb {
  unsigned char c[3];
};

bool contains(const CTextBlock *a, const CTextBlock *b) {
  return a->xMin <= b->xMin && a->yMin <= b->yMin && a->xMax >= b->xMax && a->yMax >= b->yMax;
}

bool hasChildren(const CTextBlock *b) { return b->children && b->children->getLength() > 0; }

bool overlap(const CTextBlock *a, const CTextBlock *b) {
  return BoxesIntersect(a->xMin, a->yMin, a->xMax, a->yMax, b->xMin, b->yMin, b->xMax, b->yMax);
}

bool verticalRangesMeet(const CTextBlock *a, const CTextBlock *b) {
  return std::min(a->yMax, b->yMax) > std::max(a->yMin, b->yMin) || a->yMin == b->yMin;
}

} // namespace

bool BoxesIntersect(double ax0, double ay0, double ax1, double ay1, double bx0, double by0, double bx1, double by1) {
  return ax0 <= bx1 && bx0 <= ax1 && ay0 <= by1 && by0 <= ay1;
}

bool BlockIntersects(const CTextBlock *b, double x0, double y0, double x1, double y1) {
  return BoxesIntersect(b->xMin, b->yMin, b->xMax, b->yMax, x0, y0, x1, y1);
}

CTextBlock::CTextBlock(double x1, double y1, double x2, double y2)
    : firstLine(-1), lastLine(-1), lineSpacing(0), vertical(false), orderID(0), alignment(0), rotation(0), lineCount(0),
      wordCount(0), charCount(0), columnCount(0), columnIndex(0), groupID(0), articleNum(0), font(nullptr),
      fontSize(0), color{0, 0, 0}, xMin(x1), yMin(y1), xMax(x2), yMax(y2), children(new GList()) {}

CTextBlock::CTextBlock(TextWordList *words, const int *lines, int nLines, int firstA, int lastA, double lineSpacingA)
    : CTextBlock(0, 0, 0, 0) {
  // The delegated constructor made an empty child list. A text block has none, and childCount and
  // the destructor test for this null.
  delete children;
  children = nullptr;
  firstLine = firstA;
  lastLine = lastA;
  lineSpacing = lineSpacingA;
  lineCount = lastA - firstA + 1;
  Tally<TextFontInfo *> fonts;
  Tally<double> sizes;
  Tally<Rgb> colors;
  TextWord *longest = nullptr;
  int verticalWords = 0;
  bool haveBox = false;
  for (int l = std::max(firstA, 0); l <= lastA && l < nLines; ++l) {
    int from = lines[l], to = l + 1 < nLines ? lines[l + 1] : words->getLength();
    for (int i = from; i < to; ++i) {
      TextWord *w = words->get(i);
      if (!w) continue;
      int n = w->getLength();
      ++wordCount;
      charCount += n + (w->hasFlag(textWordSpaceAfter) ? 1 : 0);
      if (!longest || n > longest->getLength()) longest = w;
      // The first word sets the box outright, because a union with the delegated zero box would
      // stretch it to the origin.
      if (!haveBox) {
        xMin = w->getXMin();
        yMin = w->getYMin();
        xMax = w->getXMax();
        yMax = w->getYMax();
        haveBox = true;
      } else {
        xMin = std::min(xMin, w->getXMin());
        yMin = std::min(yMin, w->getYMin());
        xMax = std::max(xMax, w->getXMax());
        yMax = std::max(yMax, w->getYMax());
      }
      fonts.add(w->getFont(), n, [](TextFontInfo *a, TextFontInfo *b) { return a == b; });
      // Sizes less than 0.95 apart are pooled: 10 and 10.9 give 0.95, truncated to 0, while 10 and
      // 11 give 1.05 and stay separate.
      sizes.add(w->getFontSize(), n, [](double a, double b) { return truncDiff(std::fabs(a - b) + 0.05) == 0; });
      double r, g, b;
      w->getColor(&r, &g, &b);
      colors.add(Rgb{{colorByte(r), colorByte(g), colorByte(b)}}, n,
                 [](const Rgb &x, const Rgb &y) { return x.c[0] == y.c[0] && x.c[1] == y.c[1] && x.c[2] == y.c[2]; });
      if (w->hasFlag(textWordVertical)) ++verticalWords;
    }
  }
  rotation = longest ? longest->getRotation() : 0;
  // More than half the words must be vertical: of 4 words 2 are not enough but 3 are, and a block
  // without words stays horizontal.
  vertical = wordCount / 2 < verticalWords;
  font = fonts.best(nullptr);
  fontSize = sizes.best(0.0);
  Rgb c = colors.best(Rgb{{0, 0, 0}});
  color[0] = c.c[0];
  color[1] = c.c[1];
  color[2] = c.c[2];
}

// Deletes the whole subtree, since each child's destructor deletes its own children. A block must
// therefore sit in only one child list.
CTextBlock::~CTextBlock() {
  if (!children) return;
  for (int i = 0; i < children->getLength(); ++i) delete blockAt(children, i);
  delete children;
}

int CTextBlock::AddChildBlock(CTextBlock *c) {
  if (!children) children = new GList();
  // A box without extent counts as unset and is replaced by the child's; a union with zeros would
  // drag it to the origin.
  if (xMin == xMax && yMin == yMax) {
    xMin = c->xMin;
    yMin = c->yMin;
    xMax = c->xMax;
    yMax = c->yMax;
  } else {
    xMin = std::min(xMin, c->xMin);
    yMin = std::min(yMin, c->yMin);
    xMax = std::max(xMax, c->xMax);
    yMax = std::max(yMax, c->yMax);
  }
  children->append(c);
  return children->getLength();
}

int CTextBlock::childCount() const { return children ? children->getLength() : 0; }

CTextBlock *CTextBlock::child(int i) const { return blockAt(children, i); }

CTextBlock *GetLastSubBlock(CTextBlock *block) {
  while (hasChildren(block)) block = blockAt(block->children, block->children->getLength() - 1);
  return block;
}

int GetLargestTextBlock(GList *list) {
  int best = -1;
  for (int i = 0; i < list->getLength(); ++i) {
    CTextBlock *b = blockAt(list, i);
    if (b->groupID > 0) continue;
    if (best < 0 || b->charCount > blockAt(list, best)->charCount) best = i;
  }
  return best;
}

// Searches the whole subtree, so a merged pair reports a column group inside it. Single columns
// carry a groupID but a columnCount of 0, so it is the group node that answers.
int HasColumn(CTextBlock *block) {
  if (block->groupID > 0 && block->columnCount > 0) return 1;
  for (int i = 0; i < block->childCount(); ++i) {
    if (HasColumn(block->child(i))) return 1;
  }
  return 0;
}

int GetLargestAreaColumn(GList *list) {
  int best = -1;
  for (int i = 0; i < list->getLength(); ++i) {
    CTextBlock *b = blockAt(list, i);
    if (!HasColumn(b)) continue;
    if (best < 0 || b->area() > blockAt(list, best)->area()) best = i;
  }
  return best;
}

int FindBlockByOrderID(GList *list, int orderID) {
  for (int i = 0; i < list->getLength(); ++i) {
    if (blockAt(list, i)->orderID == orderID) return i;
  }
  return -1;
}

// Negative puts a first, positive puts b first, 0 is a tie. Disjoint blocks go left to right when
// their vertical ranges meet, otherwise top to bottom; overlapping ones go through the edge tests.
int CmpBlockTopLeft(CTextBlock *a, CTextBlock *b) {
  // A container around the other block is represented by its last leaf, so the other block is
  // ordered against the end of the container's content. The recursion stops because a leaf has
  // nothing to descend into.
  if (contains(a, b) && hasChildren(a)) {
    CTextBlock *last = GetLastSubBlock(a);
    if (last != a) return CmpBlockTopLeft(last, b);
  } else if (contains(b, a) && hasChildren(b)) {
    CTextBlock *last = GetLastSubBlock(b);
    if (last != b) return CmpBlockTopLeft(a, last);
  }
  if (overlap(a, b)) {
    if (a->area() > b->area()) {
      // Half the smaller block's font size is the slack before an edge counts. With size 12, a
      // starting more than 6 below or to the right of b comes second; only after that can b's
      // protruding bottom or right edge put a first.
      double t = b->fontSize / 2;
      if (a->yMin - b->yMin > t) return 1;
      if (a->xMin - b->xMin > t) return 1;
      if (b->yMax - a->yMax > t) return -1;
      if (b->xMax - a->xMax > t) return -1;
    } else {
      double t = a->fontSize / 2;
      if (b->yMin - a->yMin > t) return -1;
      if (b->xMin - a->xMin > t) return -1;
      if (a->yMax - b->yMax > t) return 1;
      if (a->xMax - b->xMax > t) return 1;
    }
    double dy = (a->yMin + a->yMax) / 2 - (b->yMin + b->yMax) / 2;
    // Any difference in centre height decides, even one that truncates to a tie; x counts only
    // when the heights are exactly equal.
    if (dy != 0) return truncDiff(dy);
    return truncDiff((a->xMin + a->xMax) / 2 - (b->xMin + b->xMax) / 2);
  }
  if (verticalRangesMeet(a, b)) return truncDiff(a->xMin - b->xMin);
  return truncDiff(a->yMin - b->yMin);
}

// CmpBlockTopLeft mirrored in x for vertical text, where the block further right is read first.
// One vertical block is enough to use it, and after a descent into a container the flags are
// tested again on the leaf.
int CmpBlockTopRight(CTextBlock *a, CTextBlock *b) {
  if (!a->vertical && !b->vertical) return CmpBlockTopLeft(a, b);
  if (contains(a, b) && hasChildren(a)) {
    CTextBlock *last = GetLastSubBlock(a);
    if (last != a) return CmpBlockTopRight(last, b);
  } else if (contains(b, a) && hasChildren(b)) {
    CTextBlock *last = GetLastSubBlock(b);
    if (last != b) return CmpBlockTopRight(a, last);
  }
  if (overlap(a, b)) {
    if (a->area() > b->area()) {
      double t = b->fontSize / 2;
      if (a->yMin - b->yMin > t) return 1;
      if (b->xMax - a->xMax > t) return 1;
      if (b->yMax - a->yMax > t) return -1;
      if (a->xMin - b->xMin > t) return -1;
    } else {
      double t = a->fontSize / 2;
      if (b->yMin - a->yMin > t) return -1;
      if (a->xMax - b->xMax > t) return -1;
      if (a->yMax - b->yMax > t) return 1;
      if (b->xMin - a->xMin > t) return 1;
    }
    double dy = (a->yMin + a->yMax) / 2 - (b->yMin + b->yMax) / 2;
    if (dy != 0) return truncDiff(dy);
    return truncDiff((b->xMin + b->xMax) / 2 - (a->xMin + a->xMax) / 2);
  }
  if (verticalRangesMeet(a, b)) return truncDiff(b->xMax - a->xMax);
  return truncDiff(a->yMin - b->yMin);
}

int CmpBlockBBoxTopLeft(const void *p1, const void *p2) {
  return CmpBlockTopLeft(*static_cast<CTextBlock *const *>(p1), *static_cast<CTextBlock *const *>(p2));
}

int CmpBlockBBoxTopRight(const void *p1, const void *p2) {
  return CmpBlockTopRight(*static_cast<CTextBlock *const *>(p1), *static_cast<CTextBlock *const *>(p2));
}

// Same scheme as CmpBlockTopLeft, with a fixed slack of 10 in place of the font size and both axes
// tested together in each step.
int CmpImageBlockBBoxTopLeft(const void *p1, const void *p2) {
  const TextImageBlock *a = *static_cast<TextImageBlock *const *>(p1);
  const TextImageBlock *b = *static_cast<TextImageBlock *const *>(p2);
  double ax1 = a->x1, ay1 = a->y1, ax2 = a->x2, ay2 = a->y2;
  double bx1 = b->x1, by1 = b->y1, bx2 = b->x2, by2 = b->y2;
  if (BoxesIntersect(ax1, ay1, ax2, ay2, bx1, by1, bx2, by2)) {
    double areaA = (ax2 - ax1) * (ay2 - ay1), areaB = (bx2 - bx1) * (by2 - by1);
    if (areaA > areaB) {
      if (ax1 - bx1 > 10 || ay1 - by1 > 10) return 1;
      if (bx2 - ax2 > 10 || by2 - ay2 > 10) return -1;
    } else {
      if (bx1 - ax1 > 10 || by1 - ay1 > 10) return -1;
      if (ax2 - bx2 > 10 || ay2 - by2 > 10) return 1;
    }
    double dy = (ay1 + ay2) / 2 - (by1 + by2) / 2;
    if (dy != 0) return truncDiff(dy);
    return truncDiff((ax1 + ax2) / 2 - (bx1 + bx2) / 2);
  }
  if (std::min(ay2, by2) > std::max(ay1, by1) || ay1 == by1) return truncDiff(ax1 - bx1);
  return truncDiff(ay1 - by1);
}

//------------------------------------------------------------------------
// Distances inside a column
//------------------------------------------------------------------------

namespace {

enum class Along { y, x };

// Serves all four public distances: along picks the reading axis, prev the side on which k is
// sought. Order, lane and position are checked in turn, and a failure returns the far value. A
// negative result means k overlaps b along the axis.
double columnDistance(CTextBlock *col, CTextBlock *b, CTextBlock *k, double r, double v, Along along, bool prev) {
  bool yv = along == Along::y;
  double extent = yv ? col->xMax - col->xMin : col->yMax - col->yMin;
  double far = 100 * extent;
  double fs = col->fontSize;
  int order = yv ? CmpBlockTopLeft(b, k) : CmpBlockTopRight(b, k);
  if (prev ? order < 0 : order > 0) return far;
  double lo = (yv ? col->xMin : col->yMin) - fs, hi = (yv ? col->xMax : col->yMax) + fs;
  double kMin = yv ? k->xMin : k->yMin, kMax = yv ? k->xMax : k->yMax;
  bool inside = prev ? (kMin >= lo && kMax <= hi) : (kMin > lo && kMax < hi);
  if (!inside) {
    if (r == 0) return far;
    // A k that leaves the lane must keep one edge in it and may pass the other by r times the
    // extent. For a column 100..300 with size 10 and r 0.2, the lane is 90..310 and the allowance
    // 40: a right edge at 345 passes, one at 355 does not.
    bool minIn = kMin >= lo && kMin <= hi, maxIn = kMax >= lo && kMax <= hi;
    if (!minIn && !maxIn) return far;
    double out = kMin < lo ? lo - kMin : kMax > hi ? kMax - hi : 0;
    if (out > r * extent) return far;
  }
  double gap;
  if (yv) {
    if (prev ? !(k->yMin <= b->yMin) : !(k->yMax >= b->yMax)) return far;
    gap = prev ? b->yMin - k->yMax : k->yMin - b->yMax;
  } else {
    // Vertical text advances from right to left, so the previous block lies to the right and the
    // next one to the left.
    if (prev ? !(k->xMin >= b->xMin) : !(k->xMin <= b->xMin)) return far;
    gap = prev ? k->xMin - b->xMax : b->xMin - k->xMax;
  }
  bool disjoint = b->xMax < k->xMin || k->xMax < b->xMin || b->yMax < k->yMin || k->yMax < b->yMin;
  if (disjoint) return gap;
  // Boxes that touch or overlap are refused once the overlap reaches v font sizes: size 10 and v 2
  // accept a gap of -15 and refuse -20.
  if (-gap >= fs * v) return far;
  return gap;
}

} // namespace

double GetPrevBlockYDistanceInColumn(CTextBlock *col, CTextBlock *b, CTextBlock *k, double r, double v) {
  return columnDistance(col, b, k, r, v, Along::y, true);
}

double GetNextBlockYDistanceInColumn(CTextBlock *col, CTextBlock *b, CTextBlock *k, double r, double v) {
  return columnDistance(col, b, k, r, v, Along::y, false);
}

double GetPrevBlockXDistanceInColumn(CTextBlock *col, CTextBlock *b, CTextBlock *k, double r, double v) {
  return columnDistance(col, b, k, r, v, Along::x, true);
}

double GetNextBlockXDistanceInColumn(CTextBlock *col, CTextBlock *b, CTextBlock *k, double r, double v) {
  return columnDistance(col, b, k, r, v, Along::x, false);
}

//------------------------------------------------------------------------
// Merging
//------------------------------------------------------------------------

namespace {

// No block of the list but a and b meets the region.
bool regionClear(GList *list, int a, int b, double x0, double y0, double x1, double y1) {
  for (int k = 0; k < list->getLength(); ++k) {
    if (k == a || k == b) continue;
    if (BlockIntersects(blockAt(list, k), x0, y0, x1, y1)) return false;
  }
  return true;
}

} // namespace

// Each round joins the closest acceptable pair of the whole list and then starts over, because the
// new container changes both indices and distances. The list shrinks by one per round, so the loop
// ends. A round can test each pair against all other blocks, which is cubic work; the size limit
// bounds it.
int MergeTextBlocks(GList *list, int &groupCounter, double factor, int previous, int next, double r) {
  if (list->getLength() > maxMergeBlocks) return 0;
  int merges = 0;
  std::vector<char> column;
  while (list->getLength() > 0) {
    int n = list->getLength();
    column.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) column[static_cast<size_t>(i)] = static_cast<char>(HasColumn(blockAt(list, i)));
    double best = 100;
    int upper = -1, lower = -1;
    for (int i = 0; i < n; ++i) {
      CTextBlock *bi = blockAt(list, i);
      for (int j = 0; j < n; ++j) {
        if (i == j) continue;
        CTextBlock *bj = blockAt(list, j);
        // Both blocks must share a writing direction, and at most one may hold a column group,
        // since the pair passes on a single groupID.
        if (bi->vertical != bj->vertical || (column[static_cast<size_t>(i)] && column[static_cast<size_t>(j)])) {
          continue;
        }
        // The smaller font sets the limit: sizes 10 and 12 with factor 1.5 allow a gap of 15. The
        // start value of best also keeps accepted gaps under 100.
        double lim = std::min(bi->fontSize, bj->fontSize) * factor;
        double x0 = std::min(bi->xMin, bj->xMin), x1 = std::max(bi->xMax, bj->xMax);
        if (previous) {
          double d = bi->vertical ? GetPrevBlockXDistanceInColumn(bi, bi, bj, r, 2)
                                  : GetPrevBlockYDistanceInColumn(bi, bi, bj, r, 2);
          // The region spans both widths from the top of bj down to the lower of bi's top and bj's
          // bottom, so it stays upright when the boxes overlap.
          if (d <= lim && d < best && regionClear(list, i, j, x0, bj->yMin, x1, std::max(bi->yMin, bj->yMax))) {
            best = d;
            upper = j;
            lower = i;
          }
        }
        if (next) {
          double d = bi->vertical ? GetNextBlockXDistanceInColumn(bi, bi, bj, r, 2)
                                  : GetNextBlockYDistanceInColumn(bi, bi, bj, r, 2);
          if (d <= lim && d < best && regionClear(list, i, j, x0, std::min(bi->yMax, bj->yMin), x1, bj->yMax)) {
            best = d;
            upper = i;
            lower = j;
          }
        }
      }
    }
    if (upper < 0) break;
    CTextBlock *up = blockAt(list, upper), *low = blockAt(list, lower);
    // The ID of an existing column group must survive, so the other block adopts it. Two blocks
    // without a column share the counter's value, which is not advanced here.
    if (column[static_cast<size_t>(upper)]) {
      low->groupID = up->groupID;
    } else if (column[static_cast<size_t>(lower)]) {
      up->groupID = low->groupID;
    } else {
      up->groupID = low->groupID = groupCounter;
    }
    // The pair's own counts stay zero; HasColumn still finds a column through the children.
    auto *pair = new CTextBlock(0, 0, 0, 0);
    pair->fontSize = std::min(up->fontSize, low->fontSize);
    pair->vertical = up->vertical;
    pair->rotation = up->rotation;
    pair->AddChildBlock(up);
    pair->AddChildBlock(low);
    pair->groupID = up->groupID;
    // The pair now owns both blocks, so the list only gives up its pointers. The higher index goes
    // first because removing the lower would shift it: for 2 and 5, remove 5, then 2, and insert
    // at 2.
    list->del(std::max(upper, lower));
    list->del(std::min(upper, lower));
    list->insert(std::min(upper, lower), pair);
    ++merges;
  }
  return merges;
}
