/*
 * Gathers what a text query found: the characters in one growing buffer, and boxes, baselines and
 * directions in three lists that share an index. AddResult either appends to all three lists or
 * stretches their last entry over the new run, so the indexes stay aligned. AddText asks
 * ResizeSelectedText for room first and then cuts its input to the room there is. Runs that are
 * neither level nor upright are turned level by TransformWBBox, merged by MergeHorzWBBox and
 * turned back.
 */
#include "textout/TextSelection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Geometry/TRadian.h"
#include "Geometry/TXFormMatrix.h"
#include "util/GList.h"

namespace {

// Counted in characters, not bytes.
constexpr int textGrowStep = 4096;
constexpr double oneDegree = 0.017453292519943295;

// Directions are kept as numbers inside the list's pointer slots, so those slots must never be
// dereferenced or deleted.
void *intSlot(int v) { return reinterpret_cast<void *>(static_cast<intptr_t>(v)); }
int slotInt(void *p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

double length(TFPoint v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The vertical counterpart of MergeHorzWBBox.
bool mergeVertWBBox(CParallelogram *l, CParallelogram *b) {
  // In an upright run u.x is the width and v.y the length. The test wants positive widths, the
  // larger less than twice the smaller: 10 and 19 pass (10 > 9), 10 and 20 do not.
  double wl = l->u.x, wb = b->u.x;
  if (!(std::min(wl, wb) > std::fabs(wb - wl))) return false;
  // The middle of each box has to lie within the other's x span.
  if (!(b->origin.x <= l->origin.x + wl / 2 && l->origin.x + wl / 2 <= b->origin.x + wb)) return false;
  if (!(l->origin.x <= b->origin.x + wb / 2 && b->origin.x + wb / 2 <= l->origin.x + wl)) return false;
  TFPoint endL{l->origin.x + l->v.x, l->origin.y + l->v.y};
  // Measured from the end of l to the start of b, sideways shift included: with b 10 wide the
  // distance must stay under 15.
  if (!(length({b->origin.x - endL.x, b->origin.y - endL.y}) < 1.5 * length(b->u))) return false;
  double oldX = l->origin.x;
  l->v.y = b->origin.y + b->v.y - l->origin.y;
  l->origin.x = std::min(oldX, b->origin.x);
  // Needs the old left edge as well as the new one: spans 0..10 and 2..12 give origin 0 and width
  // 12.
  l->u.x = std::max(oldX + wl, b->origin.x + wb) - l->origin.x;
  if (b->u.y != l->u.y) {
    l->v.y += b->u.y;
    l->u.y = 0;
  }
  return true;
}

} // namespace

CTextSelection::CTextSelection()
    : baselines(new GList()), wordBoxes(new GList()), ranges(new GList()), directions(new GList()), textSize(0),
      textLen(0), text(nullptr), page(0) {}

CTextSelection::CTextSelection(int pageA) : CTextSelection() { page = pageA; }

CTextSelection::CTextSelection(int pageA, GPoint startA, GPoint endA) : CTextSelection(pageA) {
  start = startA;
  end = endA;
  AddRange(startA, endA);
}

// Delegates to the page-only constructor, because the one taking start and end would add a range
// that the loop below copies again.
CTextSelection::CTextSelection(CTextSelection *other) : CTextSelection(other->page) {
  start = other->start;
  end = other->end;
  for (int i = 0; i < other->wordBoxes->getLength(); ++i) {
    wordBoxes->append(new CParallelogram(*other->GetWordBBox2(i)));
  }
  for (int i = 0; i < other->baselines->getLength(); ++i) {
    CPDFRect *b = other->GetWordBaseLine(i);
    // A run without a baseline keeps its empty slot, or later baselines would move to the wrong
    // box.
    baselines->append(b ? new CPDFRect(*b) : nullptr);
  }
  for (int i = 0; i < other->directions->getLength(); ++i) directions->append(other->directions->get(i));
  for (int i = 0; i < other->ranges->getLength(); ++i) ranges->append(new GPointRange(*other->GetRange(i)));
  if (other->textLen > 0) AddText(other->text, other->textLen, false, false);
}

CTextSelection::~CTextSelection() {
  for (int i = 0; i < baselines->getLength(); ++i) delete static_cast<CPDFRect *>(baselines->get(i));
  for (int i = 0; i < wordBoxes->getLength(); ++i) delete static_cast<CParallelogram *>(wordBoxes->get(i));
  for (int i = 0; i < ranges->getLength(); ++i) delete static_cast<GPointRange *>(ranges->get(i));
  delete baselines;
  delete wordBoxes;
  delete ranges;
  delete directions;
  delete[] text;
}

void CTextSelection::ResizeSelectedText(int n) {
  if (n <= 0) n = 0;
  long long need = static_cast<long long>(textLen) + n;
  if (textSize >= need) return;
  // Rounds the shortfall up to whole steps: size 4096, length 4000 and n 200 need 4200, so one
  // step is added and the size becomes 8192.
  long long steps = (need - textSize + textGrowStep - 1) / textGrowStep;
  if (steps < 1) steps = 1;
  long long newSize = textSize + steps * textGrowStep;
  // The buffer stays as it was when it would outgrow an int, so a caller has to check the room
  // afterwards, as AddText does.
  if (newSize > INT32_MAX) return;
  // Zero-filled, so the place after the last character reads as a terminator even where none is
  // written.
  auto *bigger = new wchar_t[static_cast<size_t>(newSize)]();
  if (text) std::memcpy(bigger, text, static_cast<size_t>(textSize) * sizeof(wchar_t));
  delete[] text;
  text = bigger;
  textSize = static_cast<int>(newSize);
}

int CTextSelection::AddText(const wchar_t *s, int n, bool lineBreak, bool space) {
  // One place for the terminator, one for the blank, two for CR LF.
  int extra = 1 + (space ? 1 : 0) + (lineBreak ? 2 : 0);
  ResizeSelectedText(std::max(n, 0) > INT32_MAX - extra ? INT32_MAX : std::max(n, 0) + extra);
  if (lineBreak) {
    // The break goes in whole or not at all, and a place for the terminator remains after it.
    if (textLen + 2 < textSize) {
      text[textLen++] = 0x0D;
      text[textLen++] = 0x0A;
    }
  } else if (space) {
    if (textLen + 1 < textSize) text[textLen++] = 0x20;
  }
  if (n <= 0 || !s) return textLen;
  // If growth was refused, only what fits is copied: size 4096, length 4090 and n 10 give 5
  // characters, the last place being left for the terminator.
  long long k = static_cast<long long>(n) + textLen < textSize ? n : textSize - textLen - 1;
  if (k < 1) return textLen;
  std::memcpy(text + textLen, s, static_cast<size_t>(k) * sizeof(wchar_t));
  textLen += static_cast<int>(k);
  text[textLen] = 0;
  return textLen;
}

int CTextSelection::AddResult(CParallelogram *box, CPDFRect *baseline, bool noMerge, int direction, bool ignoreAngle) {
  if (!box) {
    // Ownership of the baseline passes to this method even when there is nothing to add.
    delete baseline;
    return wordBoxes->getLength();
  }
  int n = wordBoxes->getLength();
  bool merged = false;
  if (!noMerge && n > 0 && slotInt(directions->get(n - 1)) == direction) {
    auto *last = static_cast<CParallelogram *>(wordBoxes->get(n - 1));
    if (direction == 0 && last->v.y == 0 && box->v.y == 0) {
      merged = MergeHorzWBBox(last, box);
    } else if (direction == 1 && last->v.x == 0 && box->v.x == 0) {
      merged = mergeVertWBBox(last, box);
    } else {
      // Other slopes are merged in a turned frame: both boxes are rotated about the last box's
      // origin until its baseline is level. This works on copies, so a failed merge leaves the
      // stored box alone.
      TRadian theta, beta;
      theta.set(last->v.x, last->v.y);
      beta.set(box->v.x, box->v.y);
      if (ignoreAngle || std::fabs((beta - theta).angle) <= oneDegree) {
        double c = std::cos(theta.angle), s = std::sin(theta.angle);
        // The two matrices are transposes of each other, hence opposite rotations.
        TXFormMatrix back{c, -s, s, c}, forth{c, s, -s, c};
        CParallelogram l = *last, b = *box;
        TransformWBBox(&back, last->origin.x, last->origin.y, &l);
        TransformWBBox(&back, last->origin.x, last->origin.y, &b);
        if (MergeHorzWBBox(&l, &b)) {
          // Must run before the stored box is overwritten, since its old origin is the centre of
          // both turns.
          TransformWBBox(&forth, last->origin.x, last->origin.y, &l);
          *last = l;
          merged = true;
        }
      }
    }
  }
  if (merged) {
    delete box;
    if (baseline) {
      auto *lastBase = static_cast<CPDFRect *>(baselines->get(baselines->getLength() - 1));
      if (lastBase) {
        // Only the end point moves; the start stays that of the first run merged.
        lastBase->x2 = baseline->x2;
        lastBase->y2 = baseline->y2;
      }
      delete baseline;
    }
    return wordBoxes->getLength();
  }
  // All three lists grow together, a null baseline included.
  wordBoxes->append(box);
  baselines->append(baseline);
  directions->append(intSlot(direction));
  return wordBoxes->getLength();
}

int CTextSelection::GetWordBBox2Size() const { return wordBoxes->getLength(); }
int CTextSelection::GetWordBaseLineSize() const { return baselines->getLength(); }
int CTextSelection::GetWordDirSize() const { return directions->getLength(); }

CParallelogram *CTextSelection::GetWordBBox2(int i) const {
  return i >= 0 && i < wordBoxes->getLength() ? static_cast<CParallelogram *>(wordBoxes->get(i)) : nullptr;
}

CPDFRect *CTextSelection::GetWordBaseLine(int i) const {
  return i >= 0 && i < baselines->getLength() ? static_cast<CPDFRect *>(baselines->get(i)) : nullptr;
}

int CTextSelection::GetWordDir(int i) const {
  // An index outside the list gives 0, which is also a valid direction, so check GetWordDirSize to
  // tell them apart.
  return i >= 0 && i < directions->getLength() ? slotInt(directions->get(i)) : 0;
}

int CTextSelection::GetBoundingBox(CPDFRect *out) const {
  *out = CPDFRect();
  for (int i = 0; i < wordBoxes->getLength(); ++i) {
    TFRect r = GetWordBBox2(i)->GetBBox();
    // The first box replaces the zero rectangle; otherwise the point (0, 0) would always be inside
    // the result.
    if (i == 0) {
      *out = {r.x1, r.y1, r.x2, r.y2};
      continue;
    }
    out->x1 = std::min(out->x1, r.x1);
    out->y1 = std::min(out->y1, r.y1);
    out->x2 = std::max(out->x2, r.x2);
    out->y2 = std::max(out->y2, r.y2);
  }
  return 1;
}

int CTextSelection::AddRange(GPoint startA, GPoint endA) {
  ranges->append(new GPointRange{startA, endA});
  return ranges->getLength();
}

int CTextSelection::GetRangeSize() const { return ranges->getLength(); }

GPointRange *CTextSelection::GetRange(int i) const {
  return i >= 0 && i < ranges->getLength() ? static_cast<GPointRange *>(ranges->get(i)) : nullptr;
}

bool MergeHorzWBBox(CParallelogram *a, CParallelogram *b) {
  // For level runs u.y is the height and v.x the length. Heights 10 at y 0 and 14 at y -1 have
  // middles 5 and 6, each inside the other box, and merge to origin -1 and height 14.
  double ha = a->u.y, hb = b->u.y;
  if (!(std::min(ha, hb) > std::fabs(hb - ha))) return false;
  if (!(b->origin.y <= a->origin.y + ha / 2 && a->origin.y + ha / 2 <= b->origin.y + hb)) return false;
  if (!(a->origin.y <= b->origin.y + hb / 2 && b->origin.y + hb / 2 <= a->origin.y + ha)) return false;
  TFPoint endA{a->origin.x + a->v.x, a->origin.y + a->v.y};
  if (!(length({b->origin.x - endA.x, b->origin.y - endA.y}) < 1.5 * length(b->u))) return false;
  double oldY = a->origin.y;
  // The length now reaches from the start of a to the end of b, so any gap between them is
  // covered.
  a->v.x = b->origin.x + b->v.x - a->origin.x;
  a->origin.y = std::min(oldY, b->origin.y);
  a->u.y = std::max(oldY + ha, b->origin.y + hb) - a->origin.y;
  if (b->u.x != a->u.x) {
    a->v.x += b->u.x;
    a->u.x = 0;
  }
  return true;
}

void TransformWBBox(const TXFormMatrix *m, double cx, double cy, CParallelogram *box) {
  auto map = [&](TFPoint p) {
    TFPoint q = m->apply({p.x - cx, p.y - cy});
    return TFPoint{q.x + cx, q.y + cy};
  };
  // All three points are mapped before the box is written, as each needs the old origin. Edges are
  // rebuilt as differences of mapped points, so a shift in the matrix does not alter them.
  TFPoint o = map(box->origin);
  TFPoint ov = map({box->origin.x + box->v.x, box->origin.y + box->v.y});
  TFPoint ou = map({box->origin.x + box->u.x, box->origin.y + box->u.y});
  box->origin = o;
  box->v = {ov.x - o.x, ov.y - o.y};
  box->u = {ou.x - o.x, ou.y - o.y};
}
