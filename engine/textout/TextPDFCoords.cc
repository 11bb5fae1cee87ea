// Page space and text space, and the boxes of characters of a word.
#include <algorithm>
#include <vector>

#include "pdf/core/PDFRectangle.h"
#include "textout/TextPDF.h"
#include "textout/TextWord.h"

namespace {

// Converts points, rectangles and parallelograms between page space and the text space of a
// rotated crop box, and turns spans of a word's characters into boxes in page space. The scalar
// PG2TP and TP2PG hold the formulas and the other overloads go through them. AddResult builds a
// box from two caret boxes in text space and converts it last, just before the selection gets it.
// Rotation is reduced to quarter turns 0 to 3, negative angles included: -90 gives 3 and 450 gives
// 1.
int quadrant(int rotate) { return ((rotate / 90) % 4 + 4) % 4; }

} // namespace

// Unrotated, text space starts at the crop's top left and y grows downward. With a crop from (0,
// 0) to (612, 792) and a rotation of 90, page point (100, 200) becomes (200, 100).
void CTextPDF::PG2TP(PDFRectangle *c, int rotate, double x, double y, double *tx, double *ty) {
  switch (quadrant(rotate)) {
  case 0: *tx = x - c->x1, *ty = c->y2 - y; break;
  case 1: *tx = y - c->y1, *ty = x - c->x1; break;
  case 2: *tx = c->x2 - x, *ty = y - c->y1; break;
  default: *tx = c->y2 - y, *ty = c->x2 - x; break;
  }
}

// Each case undoes the same case of PG2TP, so the two switches must change together.
void CTextPDF::TP2PG(PDFRectangle *c, int rotate, double tx, double ty, double *x, double *y) {
  switch (quadrant(rotate)) {
  case 0: *x = tx + c->x1, *y = c->y2 - ty; break;
  case 1: *x = ty + c->x1, *y = tx + c->y1; break;
  case 2: *x = c->x2 - tx, *y = ty + c->y1; break;
  default: *x = c->x2 - ty, *y = c->y2 - tx; break;
  }
}

TFPoint CTextPDF::PG2TP(PDFRectangle *crop, int rotate, TFPoint p) {
  TFPoint t;
  PG2TP(crop, rotate, p.x, p.y, &t.x, &t.y);
  return t;
}

TFPoint CTextPDF::TP2PG(PDFRectangle *crop, int rotate, TFPoint p) {
  TFPoint t;
  TP2PG(crop, rotate, p.x, p.y, &t.x, &t.y);
  return t;
}

// Converting in place works because the coordinates are passed by value. The corners may swap
// order: unrotated, y1 < y2 comes out as y1 > y2.
void CTextPDF::PG2TP(PDFRectangle *crop, int rotate, CPDFRect *r) {
  PG2TP(crop, rotate, r->x1, r->y1, &r->x1, &r->y1);
  PG2TP(crop, rotate, r->x2, r->y2, &r->x2, &r->y2);
}

void CTextPDF::TP2PG(PDFRectangle *crop, int rotate, CPDFRect *r) {
  TP2PG(crop, rotate, r->x1, r->y1, &r->x1, &r->y1);
  TP2PG(crop, rotate, r->x2, r->y2, &r->x2, &r->y2);
}

namespace {

// u and v are offsets, so converting them as points would add the crop's corner; their tips are
// converted and the new origin subtracted.
template <typename Conv> void convertParallelogram(CParallelogram *p, Conv conv) {
  TFPoint o = conv(p->origin);
  TFPoint ou = conv(TFPoint{p->origin.x + p->u.x, p->origin.y + p->u.y});
  TFPoint ov = conv(TFPoint{p->origin.x + p->v.x, p->origin.y + p->v.y});
  p->origin = o;
  p->u = {ou.x - o.x, ou.y - o.y};
  p->v = {ov.x - o.x, ov.y - o.y};
}

} // namespace

void CTextPDF::PG2TP(PDFRectangle *crop, int rotate, CParallelogram *p) {
  convertParallelogram(p, [&](TFPoint q) { return PG2TP(crop, rotate, q); });
}

void CTextPDF::TP2PG(PDFRectangle *crop, int rotate, CParallelogram *p) {
  convertParallelogram(p, [&](TFPoint q) { return TP2PG(crop, rotate, q); });
}

void GetCaretBoxInWord(TextWord *w, int k, CPDFRect *out) {
  int n = w->getLength();
  if (n <= 0) {
    *out = CPDFRect();
    return;
  }
  k = std::clamp(k, 0, n);
  if (k < n) {
    *out = {w->getAX(k), w->getAY(k), w->getDX(k), w->getDY(k)};
    return;
  }
  // The caret after the last character is the last box moved by that character's advance: PX of 20
  // at n - 1 and 28 at n moves it by 8.
  double mx = w->getPX(n) - w->getPX(n - 1), my = w->getPY(n) - w->getPY(n - 1);
  *out = {w->getAX(n - 1) + mx, w->getAY(n - 1) + my, w->getDX(n - 1) + mx, w->getDY(n - 1) + my};
}

void GetCharBBoxInWord(TextWord *w, int first, int last, CParallelogram *out) {
  CPDFRect c1, c2;
  GetCaretBoxInWord(w, first, &c1);
  GetCaretBoxInWord(w, last, &c2);
  double top1 = c1.y1, bottom1 = c1.y2, top2 = c2.y1, bottom2 = c2.y2;
  // An unrotated word gets a level box around both carets: tops 10 and 12 with bottoms 20 and 21
  // give 10 to 21.
  if (w->getRotation() == 0) {
    top1 = top2 = std::min(c1.y1, c2.y1);
    bottom1 = bottom2 = std::max(c1.y2, c2.y2);
  }
  out->origin = {c1.x2, bottom1};
  out->u = {c1.x1 - c1.x2, top1 - bottom1};
  out->v = {c2.x2 - c1.x2, bottom2 - bottom1};
}

int CTextPDF::AddResult(CTextSelection *sel, PDFRectangle *crop, int rotate, TextWord *w, int from, int to,
                        bool noMerge) {
  int rot = w->getRotation();
  if (rot < -1) return 0;
  int n = w->getLength();
  from = std::clamp(from, 0, n);
  to = std::clamp(to, from, n);
  int dir = w->hasFlag(textWordVertical) ? 1 : 0;
  auto add = [&](int a, int b, bool nm, bool ignoreAngle) {
    auto *base = new CPDFRect{w->getPX(a), w->getPY(a), w->getPX(b), w->getPY(b)};
    auto *box = new CParallelogram();
    GetCharBBoxInWord(w, a, b, box);
    TP2PG(crop, rotate, base);
    TP2PG(crop, rotate, box);
    sel->AddResult(box, base, nm, dir, ignoreAngle);
  };
  // Rotation -1 takes one box per character, and the first is always passed as not to be merged.
  if (rot == -1) {
    for (int c = from; c < to; ++c) add(c, c + 1, noMerge || c == from, false);
  } else {
    add(from, to, noMerge, true);
  }
  // The count covers the whole selection, not just the boxes added here.
  return sel->GetWordBBox2Size();
}

void CTextPDF::GetWordBBox(CPDFRect *r, PDFRectangle *crop, int rotate) {
  TP2PG(crop, rotate, r);
  CPDFRect o = {std::min(r->x1, r->x2), std::min(r->y1, r->y2), std::max(r->x1, r->x2), std::max(r->y1, r->y2)};
  *r = o;
}
