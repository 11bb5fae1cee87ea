// Carets: the caret nearest to a point, moved by characters, words and
// lines, advanced through the composed text, and the caret boxes the views
// draw.
#include <algorithm>
#include <climits>
#include <cmath>

#include "Geometry/TLine.h"
#include "pdf/core/PDFRectangle.h"
#include "textout/TextCharInfo.h"
#include "textout/TextCompose.h"
#include "textout/TextPDFInternal.h"

using textpdf::blockMode;
using textpdf::hasWords;
using textpdf::lineSpan;
using textpdf::PageLock;

namespace {

// Distance from t to the line through s along s -> e, the axes exact.
double lineDistance(TFPoint s, TFPoint e, TFPoint t) {
  // Nearly level or upright lines are treated as exact: dX 5 with dY 0.0005 measures only the y
  // difference. The zero tests come first, which also keeps the ratios from dividing by zero.
  double dX = std::fabs(e.x - s.x), dY = std::fabs(e.y - s.y);
  if (dY == 0 || (dY < dX && dY < 0.001 && dX / dY > 10)) return std::fabs(t.y - s.y);
  if (dX == 0 || (dX < 0.001 && dX < dY && dY / dX > 10)) return std::fabs(t.x - s.x);
  TRadian angle;
  angle.set(e.x - s.x, e.y - s.y);
  TLine line(s, angle);
  return line.dist(t);
}

// k may equal the word's length: origins run from 0 to n, one more than the characters.
TFPoint origin(const TextWord *w, int k) { return {w->getPX(k), w->getPY(k)}; }

// The end of the word's last glyph cell along the ascent (or descent) side.
TFPoint sideEnd(const TextWord *w, bool ascent) {
  // Ascent and descent points are read for glyphs 0 to n-1 only, so the end is the last glyph's
  // point moved by its advance. The word must not be empty.
  int n = w->getLength();
  double mx = w->getPX(n) - w->getPX(n - 1), my = w->getPY(n) - w->getPY(n - 1);
  return ascent ? TFPoint{w->getAX(n - 1) + mx, w->getAY(n - 1) + my}
                : TFPoint{w->getDX(n - 1) + mx, w->getDY(n - 1) + my};
}

// The point lies strictly inside the word's slanted cell.
bool insideCell(const TextWord *w, TFPoint t) {
  int n = w->getLength();
  TFPoint v{w->getPX(n) - w->getPX(0), w->getPY(n) - w->getPY(0)};
  TFPoint d0{w->getDX(0), w->getDY(0)}, a0{w->getAX(0), w->getAY(0)};
  TFPoint d1{d0.x + v.x, d0.y + v.y}, a1{a0.x + v.x, a0.y + v.y};
  // The corner order fixes the winding. An inner point must give a negative ccw on all four sides,
  // so reversing the order would reject it; a point on an edge is outside.
  const TFPoint corners[] = {d0, d1, a1, a0};
  for (int i = 0; i < 4; ++i) {
    if (TLineSeg(corners[i], corners[(i + 1) % 4]).ccw(t) >= 0) return false;
  }
  return true;
}

// The word test of the caret search: a hit ends the search, a near word is
// remembered as the best candidate so far.
struct CaretSearch {
  // The point, in text space. The state is kept from line to line, so candidates compete over the
  // whole page; candidateDist is squared and has meaning only once candidate is not -1.
  TFPoint t;
  double tolX, tolY;
  int hit = -1;
  int candidate = -1;
  double candidateDist = 0;

  bool test(TextWord *w, int index) {
    if (!w || w->getLength() <= 0) return false;
    double x0 = w->getXMin(), x1 = w->getXMax(), y0 = w->getYMin(), y1 = w->getYMax();
    if (t.x >= x0 && t.x <= x1 && t.y >= y0 && t.y <= y1) {
      // At multiples of 90 degrees the bounding box is the word's cell. At other angles, negative
      // ones included, the box has empty corners and the slanted cell decides.
      int rot = w->getRotation();
      if ((rot >= 0 && rot % 90 == 0) || insideCell(w, t)) {
        hit = index;
        return true;
      }
    }
    // A slanted word whose box, but not its cell, holds the point also arrives here and can still
    // become the candidate.
    if (t.x >= x0 - tolX && t.x <= x1 + tolX && t.y >= y0 - tolY && t.y <= y1 + tolY) {
      double d = GetDist(CPDFRect{x0, y0, x1, y1}, t);
      if (candidate < 0 || d < candidateDist) {
        candidate = index;
        candidateDist = d;
      }
    }
    return false;
  }
};

double squared(TFPoint a, TFPoint b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

// The boundary 0..n whose origin lies nearest to t (the first on ties).
int nearestBoundary(const TextWord *w, TFPoint t) {
  int best = 0;
  double bestD = squared(origin(w, 0), t);
  for (int k = 1; k <= w->getLength(); ++k) {
    double d = squared(origin(w, k), t);
    if (d < bestD) best = k, bestD = d;
  }
  return best;
}

// The character 0..n-1 whose centre lies nearest to t.
int nearestCharacter(const TextWord *w, TFPoint t) {
  // Differs from nearestBoundary: with origins at 0, 10 and 30 and the point at 12, the nearest
  // boundary is 1, but the centres 5 and 20 make character 0 the nearest.
  int best = 0;
  double bestD = 0;
  for (int k = 0; k < w->getLength(); ++k) {
    TFPoint c{(w->getPX(k) + w->getPX(k + 1)) / 2, (w->getPY(k) + w->getPY(k + 1)) / 2};
    double d = squared(c, t);
    if (k == 0 || d < bestD) best = k, bestD = d;
  }
  return best;
}

// The caret box of boundary k of the word in page space.
void pageCaretBox(TextWord *w, int k, PDFRectangle *crop, int rotate, CPDFRect *box) {
  // Without a crop box the result stays in text space.
  GetCaretBoxInWord(w, k, box);
  if (crop) CTextPDF::TP2PG(crop, rotate, box);
}

} // namespace

int GetCurLine(const std::vector<int> &lines, int word) {
  int count = static_cast<int>(lines.size());
  for (int i = 0; i + 1 < count; ++i) {
    if (lines[static_cast<size_t>(i)] <= word && word < lines[static_cast<size_t>(i) + 1]) return i;
  }
  return count - 1;
}

// Squared distance to the nearest corner, not to the edge, and therefore not 0 for inner points: a
// box from 0 to 10 each way and the point (5, 5) give 50. Use it for ranking only.
double GetDist(CPDFRect r, TFPoint p) {
  const TFPoint corners[] = {{r.x1, r.y1}, {r.x2, r.y1}, {r.x2, r.y2}, {r.x1, r.y2}};
  double best = squared(corners[0], p);
  for (const TFPoint &c : corners) best = std::min(best, squared(c, p));
  return best;
}

int GetCharBBox(TextWord *w, int k, CPDFRect *out) {
  if (!w || !out || k < 0 || k > w->getLength() || w->getLength() == 0) return 0;
  int n = w->getLength();
  // At boundary 0 nothing lies before the first glyph, at n nothing after
  // the last: only the points that exist are taken.
  TFPoint pts[4];
  // Two points at either end of the word, four in between, where the box spans both the end of the
  // glyph before and the start of the glyph after.
  int m = 0;
  if (k < n) {
    pts[m++] = {w->getAX(k), w->getAY(k)};
    pts[m++] = {w->getDX(k), w->getDY(k)};
  }
  if (k > 0) {
    double mx = w->getPX(k) - w->getPX(k - 1), my = w->getPY(k) - w->getPY(k - 1);
    pts[m++] = {w->getAX(k - 1) + mx, w->getAY(k - 1) + my};
    pts[m++] = {w->getDX(k - 1) + mx, w->getDY(k - 1) + my};
  }
  TFRect r = GetBoundingBox(pts, m);
  *out = {r.x1, r.y1, r.x2, r.y2};
  return 1;
}

// Looks for the word under the point, line by line, and settles for the nearest word within the
// tolerances. Those are compared in text space, after the point was converted. The caret and box
// are written only on success.
int CTextPDF::FindCaretPos(int page, TFPoint pt, GPoint *caret, CPDFRect *box, int tolX, int tolY, bool byChar) {
  if (page < 1 || page > pageCount || !caret) return 0;
  PageLock lock(this, page);
  CTextPageCacheEntry *e = lock.get();
  if (!hasWords(e) || e->lines->empty()) return 0;
  PDFRectangle *crop = pageCropBox(page);
  if (!crop) return 0;
  int rotate = pageRotate(page);
  CaretSearch s{PG2TP(crop, rotate, pt), static_cast<double>(tolX), static_cast<double>(tolY)};
  int nWords = e->words->getLength(), nLines = static_cast<int>(e->lines->size());
  int nearest = -1;
  double nearestDist = 0;
  // Only a hit stops the search; a mere candidate lets the remaining lines offer a closer one.
  for (int i = 0; i < nLines && s.hit < 0; ++i) {
    int first, end;
    lineSpan(*e->lines, nWords, i, &first, &end);
    TextWord *w = e->words->get(first);
    if (!w || w->getLength() <= 0) continue;
    double size = w->getFontSize();
    // The whole line is judged by its first word, whose baseline is extended in both directions.
    double base = lineDistance(origin(w, 0), origin(w, w->getLength()), s.t);
    if (base > size) continue;
    // Recorded before the two side tests, so that a line they turn down can still serve the
    // fallback below.
    if (nearest < 0 || base < nearestDist) nearest = i, nearestDist = base;
    // The point must also lie near the descent and ascent lines: for size 10, at most 12 from
    // each.
    if (lineDistance({w->getDX(0), w->getDY(0)}, sideEnd(w, false), s.t) > 1.2 * size) continue;
    if (lineDistance({w->getAX(0), w->getAY(0)}, sideEnd(w, true), s.t) > 1.2 * size) continue;
    for (int k = first; k < end; ++k) {
      if (s.test(e->words->get(k), k)) break;
    }
  }
  // Second chance for the line with the nearest baseline, now without the side tests. The word
  // boxes and tolerances still apply, so this can find nothing as well.
  if (s.hit < 0 && s.candidate < 0 && nearest >= 0) {
    int first, end;
    lineSpan(*e->lines, nWords, nearest, &first, &end);
    for (int k = first; k < end; ++k) {
      if (s.test(e->words->get(k), k)) break;
    }
  }
  // A hit outranks a candidate, however close the candidate's corner is.
  int index = s.hit >= 0 ? s.hit : s.candidate;
  if (index < 0) return 0;
  TextWord *w = e->words->get(index);
  int k = byChar ? nearestCharacter(w, s.t) : nearestBoundary(w, s.t);
  *caret = {index, k};
  if (box) pageCaretBox(w, k, crop, rotate, box);
  return 1;
}

int CTextPDF::FindCaretPosFirst(int page, GPoint *caret, CPDFRect *box) {
  if (page < 1 || page > pageCount || !caret) return 0;
  PageLock lock(this, page);
  CTextPageCacheEntry *e = lock.get();
  if (!e || !e->words || e->words->getLength() == 0) return 0;
  *caret = {0, 0};
  if (box) pageCaretBox(e->words->get(0), 0, pageCropBox(page), pageRotate(page), box);
  return 1;
}

// The box is input and output: its centre, in page space, is the place to approach on the new
// line, and on success it becomes the new caret's box. It must not be null. On failure both caret
// and box keep their values.
int CTextPDF::caretAtLine(CTextPageCacheEntry *e, int line, GPoint *caret, CPDFRect *box) {
  if (!hasWords(e) || line < 0 || line >= static_cast<int>(e->lines->size())) return 0;
  PDFRectangle *crop = catalogCropBox(e->page);
  if (!crop) return 0;
  int rotate = pageRotate(e->page);
  TFPoint t = PG2TP(crop, rotate, TFPoint{(box->x1 + box->x2) / 2, (box->y1 + box->y2) / 2});
  int first, end;
  lineSpan(*e->lines, e->words->getLength(), line, &first, &end);
  int best = -1;
  double bestDist = 0;
  for (int i = first; i < end; ++i) {
    TextWord *w = e->words->get(i);
    if (!w || w->getLength() <= 0) continue;
    // Words compete by the distance to their first and last origins; only inside the winner are
    // all boundaries compared.
    double ds = Dist(t.x, t.y, w->getPX(0), w->getPY(0));
    double de = Dist(t.x, t.y, w->getPX(w->getLength()), w->getPY(w->getLength()));
    if (best < 0) {
      best = i, bestDist = std::min(ds, de);
    } else if (ds < bestDist) {
      best = i, bestDist = ds;
    } else if (de < bestDist) {
      best = i, bestDist = de;
    }
  }
  if (best < 0) return 0;
  TextWord *w = e->words->get(best);
  int k = nearestBoundary(w, t);
  *caret = {best, k};
  pageCaretBox(w, k, crop, rotate, box);
  return 1;
}

int CTextPDF::FindCaretPosAtLine(int page, int line, GPoint *caret, CPDFRect *box) {
  if (page < 1 || page > pageCount || !caret || !box) return 0;
  return caretAtLine(lockedEntry(page), line, caret, box);
}

// Moves by step.x of 1 or -1 for characters, 2 or -2 for words, and by step.y for lines when
// step.x is 0. Other steps keep the position and only refresh the box. A line step steers by the
// box passed in, so it must hold the present caret's box.
int CTextPDF::MoveCaretPos(int page, GPoint step, GPoint *caret, CPDFRect *box) {
  if (page < 1 || page > pageCount || !caret || !box) return 0;
  PageLock lock(this, page);
  CTextPageCacheEntry *e = lock.get();
  int nWords = e && e->words ? e->words->getLength() : 0;
  // Index arithmetic in 64 bits: the markers sit at the ends of the int
  // range.
  long long word = caret->x, ch = caret->y;
  if (nWords == 0) {
    // On an empty page any negative step leads before the page, everything else after it, since
    // word 0 already equals nWords.
    word = step.x < 0 || step.y < 0 ? -1 : nWords;
  } else {
    // Markers from an earlier move are turned into a real position first, and the step then counts
    // from there.
    if (word < 0) {
      word = 0, ch = 0;
    } else if (word >= nWords) {
      word = nWords - 1, ch = INT_MAX;
    }
    // A caret past its word's end (the after-the-page marker clamped above)
    // stands at that end, so a step left moves inside the word.
    TextWord *w = e->words->get(static_cast<int>(word));
    ch = std::clamp<long long>(ch, 0, w->getLength());
    if (step.y != 0) {
      if (step.x == 0 && e->lines && !e->lines->empty()) {
        long long target = static_cast<long long>(GetCurLine(*e->lines, static_cast<int>(word))) + step.y;
        if (target < 0) {
          word = -1;
        } else if (target >= static_cast<long long>(e->lines->size())) {
          word = nWords;
        } else {
          // Works on a copy, so if the target line yields no word the caret stays where it was.
          GPoint c{static_cast<int>(word), static_cast<int>(ch)};
          if (caretAtLine(e, static_cast<int>(target), &c, box)) word = c.x, ch = c.y;
        }
      }
    } else if (step.x == 1 || step.x == -1) {
      ch += step.x;
      // Glued words have no space or line end between them, so the end of one and the start of the
      // next are the same stop. Stepping right from the end of a glued word goes to boundary 1 of
      // the next, otherwise to 0.
      bool glued = !w->hasFlag(textWordSpaceAfter) && !w->hasFlag(textWordLineEnd);
      if (ch < 0) {
        --word;
        ch = INT_MAX;
        TextWord *prev = e->words->get(static_cast<int>(word));
        if (prev && !prev->hasFlag(textWordSpaceAfter) && !prev->hasFlag(textWordLineEnd)) {
          // The same rule leftwards: from boundary 0 after a glued word of 3 characters the caret
          // goes to 2, not to 3.
          ch = prev->getLength() - 1;
        }
      } else if (ch > w->getLength()) {
        ++word;
        ch = glued ? 1 : 0;
      }
    } else if (step.x == 2 || step.x == -2) {
      // Forwards lands at the next word's start, backwards at the previous word's end.
      word += step.x / 2;
      ch = step.x > 0 ? 0 : INT_MAX;
    }
  }
  if (word < 0) {
    *caret = {-1, INT_MAX};
    return caretBeforePage;
  }
  if (word >= nWords) {
    *caret = {INT_MAX, 0};
    return caretAfterPage;
  }
  TextWord *w = e->words->get(static_cast<int>(word));
  // Resolves the INT_MAX used above for "end of word", and holds boundary 1 back to 0 in an empty
  // word.
  int k = static_cast<int>(std::clamp<long long>(ch, 0, w->getLength()));
  *caret = {static_cast<int>(word), k};
  pageCaretBox(w, k, catalogCropBox(page), pageRotate(page), box);
  return 1;
}

// Advances through the composed text, where separators count like characters. If the count runs
// past the last word, the result is 0 and the caret is unchanged.
int CTextPDF::OffsetCaretPos(int page, GPoint *caret, int count) {
  if (page < 1 || page > pageCount || !caret || count <= 0) return 0;
  PageLock lock(this, page);
  CTextPageCacheEntry *e = lock.get();
  if (!e || !e->words) return 0;
  TextWordList *words = e->words;
  int nWords = words->getLength();
  if (caret->x < 0 || caret->x >= nWords) return 0;
  bool block = blockMode(e);
  // r is what remains to advance, d the offset in the present word. For words of 3 and 4 with a
  // one-character separator, caret {0, 1} and count 5: word 0 uses 2, the separator 1, and the
  // caret ends at {1, 2}.
  long long r = count;
  long long d = caret->y;
  for (int i = caret->x; i < nWords; ++i) {
    long long len = CountedWordLength(words, i);
    if (i == caret->x) {
      d = std::clamp<long long>(d, 0, len);
    } else {
      r -= WordSeparator(words->get(i - 1), block);
    }
    // An offset that ends exactly at a word's end stays there and does not move to the next word's
    // start.
    if (d + r <= len) {
      // An offset that ends inside a line break stands before the next
      // word, not at a character index that does not exist.
      *caret = {i, static_cast<int>(std::max<long long>(d + r, 0))};
      return 1;
    }
    r -= len - d;
    d = 0;
  }
  return 0;
}

int CTextPDF::GetCaretBox(int page, GPoint *caret, CPDFRect *box) {
  if (page < 1 || page > pageCount || !caret || !box) return 0;
  PageLock lock(this, page);
  CTextPageCacheEntry *e = lock.get();
  if (!e || !e->words || e->words->getLength() == 0) return 0;
  int nWords = e->words->getLength();
  // The clamped position is written back to the caller's caret. The marker {-1, INT_MAX} becomes
  // the end of the first word, {INT_MAX, 0} the start of the last.
  caret->x = std::clamp(caret->x, 0, nWords - 1);
  TextWord *w = e->words->get(caret->x);
  caret->y = std::clamp(caret->y, 0, w->getLength());
  pageCaretBox(w, caret->y, catalogCropBox(page), pageRotate(page), box);
  return 1;
}
