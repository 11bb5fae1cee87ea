/*
 * Turns the interpreter's drawing calls into entries on a TextPage: glyphs become character
 * records and images become clipped integer boxes. Font updates and state restores are passed on
 * so that the page follows the current font. A finished page is either read in place through
 * makeWordList or detached by takeText, which puts a new page in its place so the device still has
 * one to write to.
 */
#include "textout/TextOutputDev.h"

#include <algorithm>
#include <cmath>

#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/GfxXObject.h"
#include "textout/TextCharInfo.h"
#include "textout/TextPage.h"
#include "textout/TextWord.h"

TextOutputDev::TextOutputDev() : text(nullptr), keepWords(1), ok(1), nonMarkingCheckOff(0) {
  // Built in the body because text is declared before keepWords; in the initialiser list it would
  // read keepWords before that is set.
  text = new TextPage(keepWords);
}

TextOutputDev::~TextOutputDev() { delete text; }

void TextOutputDev::startPage(int /*pageNum*/, GfxState *state) { text->startPage(state); }

void TextOutputDev::endPage() { text->endPage(); }

// Restoring a state can bring back another font without a separate font call.
void TextOutputDev::restoreState(GfxState *state) { text->updateFont(state); }

void TextOutputDev::updateFont(GfxState *state) { text->updateFont(state); }

void TextOutputDev::drawChar(GfxState *state, double x, double y, double dx, double dy, double originX, double originY,
                             unsigned int code, int nBytes, unsigned int *u, int uLen) {
  int render = state->getRender();
  // Invisible and clipping text is kept: it is what a scan's text layer is.
  if (render != 3 && !(render & 4) && !nonMarkingCheckOff) {
    bool fillNone = state->getFillColorSpace()->isNonMarking();
    bool strokeNone = state->getStrokeColorSpace()->isNonMarking();
    // Mode 2 both fills and strokes, so it is dropped only when neither colour leaves a mark;
    // modes 0 and 1 depend on one colour each.
    if ((render == 0 && fillNone) || (render == 1 && strokeNone) || (render == 2 && fillNone && strokeNone)) return;
  }
  double px = x - originX, py = y - originY;
  TextCharInfo rec(state, px, py, dx, dy, originX, originY);
  if (uLen > 0 && rec.vertical && u[0] <= 0xFF) rec.makeHorizontal(state, px, py, originX, originY);
  text->addChar(state, &rec, code, nBytes, u, uLen);
}

void TextOutputDev::beginActualText(GfxState * /*state*/, unsigned int *u, int uLen) { text->beginActualText(u, uLen); }

void TextOutputDev::endActualText(GfxState * /*state*/) { text->endActualText(); }

namespace {

// A coordinate truncated to int, held to int's range (and 0 for NaN).
int toInt(double v) {
  // NaN is the one value unequal to itself; converting it to int would be undefined.
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, -2147483647.0, 2147483647.0));
}

} // namespace

void TextOutputDev::drawImage(GfxState *state, GfxImageXObject *img) {
  double xs[4], ys[4];
  // All four corners of the unit square are mapped, since under rotation or skew two opposite
  // corners do not give the bounding box.
  state->transform(0, 0, &xs[0], &ys[0]);
  state->transform(1, 0, &xs[1], &ys[1]);
  state->transform(0, 1, &xs[2], &ys[2]);
  state->transform(1, 1, &xs[3], &ys[3]);
  double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
  double cx0, cy0, cx1, cy1;
  state->getClipBBox(&cx0, &cy0, &cx1, &cy1);
  x0 = std::max(x0, cx0);
  y0 = std::max(y0, cy0);
  x1 = std::min(x1, cx1);
  y1 = std::min(y1, cy1);
  Ref ref = img->getRef();
  text->addImage(toInt(x0), toInt(y0), toInt(x1), toInt(y1), ref.num > 0 ? &ref : nullptr);
}

int TextOutputDev::isBoxVisible(double x0, double y0, double x1, double y1, int kind, double *matrix, GfxState *state,
                                Ref * /*ref*/) {
  double saved[6];
  state->getCTM(saved);
  if (matrix) state->concatCTM(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
  double xs[4], ys[4];
  state->transform(x0, y0, &xs[0], &ys[0]);
  state->transform(x1, y0, &xs[1], &ys[1]);
  state->transform(x0, y1, &xs[2], &ys[2]);
  state->transform(x1, y1, &xs[3], &ys[3]);
  // The matrix applies to the box only, so the caller's CTM is put back before returning.
  if (matrix) state->setCTM(saved[0], saved[1], saved[2], saved[3], saved[4], saved[5]);
  double bx0 = *std::min_element(xs, xs + 4), bx1 = *std::max_element(xs, xs + 4);
  double by0 = *std::min_element(ys, ys + 4), by1 = *std::max_element(ys, ys + 4);
  // Boxes of kind 2 need at least 16 units both ways: 40 by 15 is reported as not visible, 16 by
  // 16 goes on to the clip test.
  if (kind == 2 && (bx1 - bx0 < 16 || by1 - by0 < 16)) return 0;
  double cx0, cy0, cx1, cy1;
  state->getClipBBox(&cx0, &cy0, &cx1, &cy1);
  // Boxes that merely touch the clip edge count as visible.
  return bx1 >= cx0 && by1 >= cy0 && cx1 >= bx0 && cy1 >= by0;
}

TextPage *TextOutputDev::takeText() {
  TextPage *page = text;
  text = new TextPage(keepWords);
  page->passRecordMemory(text);
  return page;
}

TextWordList *TextOutputDev::makeWordList() { return text->makeWordList(); }
