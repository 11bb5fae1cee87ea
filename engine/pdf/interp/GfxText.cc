// Showing text: decoding strings through the font, advancing the text
// position, and drawing per glyph, per string, through Type 3 glyph
// procedures, or as a clip painted with a pattern.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pdf/font/GfxFont.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/OutputDev.h"
#include "pdf/interp/Gfx.h"
#include "pdf/interp/GfxResources.h"
#include "util/Error.h"
#include "util/GList.h"
#include "util/GString.h"

// Decodes strings through the current font, hands the glyphs to the output device and moves the
// text position past them. The show entry points first call textPrologue, which demands a font and
// passes a pending font change to the device. They then either just count characters, when ocState
// is off, or bracket doShowText between beginStringOp and endStringOp. doShowText picks the Type
// 3, per-glyph or whole-string route and may wrap it in a pattern clip. The routes share the
// member state, which pattern text and Type 3 glyphs replace for a while and must put back.
GfxFont *Gfx::lookupFont(const char *name) {
  if (GfxFont *font = findInResources([&](GfxResources *res) { return res->lookupFont(name); })) return font;
  error(errSyntaxError, -1, "Unknown font tag '{0:s}'", name);
  return nullptr;
}

GfxFont *Gfx::lookupFontByRef(Ref ref) {
  if (GfxFont *font = findInResources([&](GfxResources *res) { return res->lookupFontByRef(ref); })) return font;
  error(errSyntaxError, -1, "Unknown font ref {0:d}.{1:d}", ref.num, ref.gen);
  return nullptr;
}

void Gfx::doSetFont(GfxFont *font, double size) {
  if (printCommands) {
    printf("  font: tag=%s name='%s' %g\n", font && font->getTag() ? font->getTag()->getCString() : "???",
           font && font->getName() ? font->getName()->getCString() : "???", size);
    fflush(stdout);
  }
  if (!font) {
    // The failure is kept in the state so that textPrologue, finding no font later, can tell the
    // device that text was lost through textWithoutFont.
    state->setFontUnusable();
    return;
  }
  state->setFont(font, size);
  // The device is not told yet. textPrologue calls updateFont at the next show, so several font
  // changes with no text between them cost one update.
  fontChanged = 1;
}

// Returns 0 when there is no font, and the caller must then stop: doShowText and doShowSpaceText
// use the state's font without testing it.
int Gfx::textPrologue(const char *noFontMsg) {
  if (!state->getFont()) {
    error(errSyntaxError, getPos(), noFontMsg);
    if (state->getFontUnusable()) out->textWithoutFont();
    return 0;
  }
  // The flag is also raised by doBeginText and doSetTextMatrix, so updateFont runs after a text
  // matrix change even when the font is the same.
  if (fontChanged) {
    out->updateFont(state);
    fontChanged = 0;
  }
  return 1;
}

// Takes a line start in coordinates that the text matrix has not yet been applied to. The line
// position keeps those values, while the current point gets the transformed ones. The device is
// not informed, so callers send updateTextPos themselves.
void Gfx::moveLine(double lx, double ly) {
  state->setLinePos(lx, ly);
  double x, y;
  state->textTransform(lx, ly, &x, &y);
  state->setCurPt(x, y);
  state->setLineShift(0, 0);
}

// Steps from the start of the line, not from where the last glyph ended: a line at y 700 with
// leading 12 moves to 688, with x unchanged.
void Gfx::nextLine() { moveLine(state->getLineX(), state->getLineY() - state->getLeading()); }

// Counts string bytes, not decoded characters, so a font with two-byte codes adds two for each
// glyph.
void Gfx::doIncCharCount(GString *s) {
  if (out->needCharCount()) out->incCharCount(s->getLength());
}

void Gfx::doOpShowText(GString *s) {
  if (!textPrologue("No font in show")) return;
  if (!ocState) {
    doIncCharCount(s);
    return;
  }
  out->beginStringOp(state);
  doShowText(s);
  out->endStringOp(state);
}

void Gfx::doMoveShowText(GString *s) {
  if (!textPrologue("No font in move/show")) return;
  // The move comes before the ocState test, so the line advances even when the string itself is
  // not drawn.
  doTextNextLine();
  if (!ocState) {
    doIncCharCount(s);
    return;
  }
  out->beginStringOp(state);
  doShowText(s);
  out->endStringOp(state);
}

void Gfx::doMoveSetShowText(double wordSpace, double charSpace, GString *s) {
  if (!textPrologue("No font in move/set/show")) return;
  // Both spacings stay in the state after this string and apply to later text too. They are set
  // even when ocState is off.
  state->setWordSpace(wordSpace);
  state->setCharSpace(charSpace);
  nextLine();
  out->updateWordSpace(state);
  out->updateCharSpace(state);
  out->updateTextPos(state);
  if (!ocState) {
    doIncCharCount(s);
    return;
  }
  out->beginStringOp(state);
  doShowText(s);
  out->endStringOp(state);
}

void Gfx::doShowSpaceText(GfxShowSpaceElems *elems) {
  if (!textPrologue("No font in show/space")) return;
  int n = elems->getLength();
  if (!ocState) {
    for (int i = 0; i < n; ++i) {
      if (elems->getKind(i) == gfxShowSpaceString) doIncCharCount(elems->getString(i));
    }
    return;
  }
  out->beginStringOp(state);
  int wMode = state->getFont()->getWMode();
  for (int i = 0; i < n; ++i) {
    GfxShowSpaceKind kind = elems->getKind(i);
    if (kind == gfxShowSpaceBad) {
      error(errSyntaxError, getPos(), "Element of show/space array must be number or string");
    } else if (kind == gfxShowSpaceNumber) {
      double num = elems->getNum(i);
      // Numbers are thousandths of the font size, and positive ones move backwards. At size 12,
      // -250 gives 3 units forward and 120 gives -1.44. Horizontal scaling applies in horizontal
      // mode only, so a scaling of 0.5 turns the 3 into 1.5.
      double v = num * -0.001 * state->getFontSize();
      if (wMode == 0) {
        state->textShift(v * state->getHorizScaling(), 0);
      } else {
        state->textShift(0, v);
      }
      // The device receives the raw array number, not the scaled shift already applied to the
      // state.
      out->updateTextShift(state, num);
    } else {
      doShowText(elems->getString(i));
    }
  }
  out->endStringOp(state);
}

namespace {

// One decoded character: n is the number of bytes it used, and u holds uLen Unicode values. The
// advance (dx, dy) and origin offset (ox, oy) are for font size 1, so users multiply by the size.
struct CharInfo {
  int n;
  CharCode code;
  Unicode u[8];
  int uLen;
  double dx, dy, ox, oy;
};

// Decodes the next character of [p, p + len); at least one byte is used.
void nextChar(GfxFont *font, const char *p, int len, CharInfo *c) {
  c->code = 0;
  c->uLen = 0;
  c->dx = c->dy = c->ox = c->oy = 0;
  c->n = font->getNextChar(p, len, &c->code, c->u, 8, &c->uLen, &c->dx, &c->dy, &c->ox, &c->oy);
  // At least one byte is used so that loops running until len reaches 0 always end. The upper
  // limit keeps p inside the string: with one byte left and a result of 2, n becomes 1. Callers
  // must pass a len above 0.
  if (c->n < 1) c->n = 1;
  if (c->n > len) c->n = len;
  if (c->uLen < 0) c->uLen = 0;
  if (c->uLen > 8) c->uLen = 8;
}

} // namespace

void Gfx::doShowText(GString *s) {
  // Each glyph shown is work: a device keeps or draws every one.
  countWork(s->getLength());
  // Leaving here, before beginString and the state save, means there is nothing to close or
  // restore.
  if (tooMuchWork()) return;
  GfxFont *font = state->getFont();
  int wMode = font->getWMode();
  int useDrawChar = out->useDrawChar();
  if (useDrawChar) out->beginString(state, s);

  int patternText = 0;
  double startX = 0, startY = 0;
  int render = state->getRender();
  // Even render modes are the ones that fill. A pattern fill is done by turning the glyphs into a
  // clip and painting the pattern through it.
  if (!(render & 1) && out->needPatternText() && state->getFillColorSpace()->getMode() == csPattern) {
    patternText = 1;
    out->saveState(state);
    state = state->save();
    // Modes 2 and 6 also stroke, so they become 5, stroke and clip; 0 and 4 become 7, clip only.
    // The fill is left to doPatternText.
    state->setRender((render == 2 || render == 6) ? 5 : 7);
    out->updateRender(state);
    startX = state->getCurX();
    startY = state->getCurY();
  }

  const double *tm = state->getTextMat();
  // Rise runs along the text matrix's y axis: with a matrix scaling by 2, a rise of 3 gives riseY
  // 6. It is added only to drawing positions, never to the current point, so it does not build up
  // from glyph to glyph.
  double riseX = tm[2] * state->getRise(), riseY = tm[3] * state->getRise();
  double fontSize = state->getFontSize();
  double charSpace = state->getCharSpace(), wordSpace = state->getWordSpace();
  double horizScaling = state->getHorizScaling();
  const char *p = s->getCString();
  int len = s->getLength();

  if (font->getType() == fontType3 && out->interpretType3Chars()) {
    doType3Glyphs(s, font, riseX, riseY);
  } else if (useDrawChar) {
    while (len > 0) {
      CharInfo c;
      nextChar(font, p, len, &c);
      double dx, dy, ox = c.ox * fontSize, oy = c.oy * fontSize;
      // Word spacing belongs to the single-byte code 32 only; a longer code that begins with that
      // byte gets none.
      int space = c.n == 1 && *p == ' ';
      if (wMode) {
        dx = c.dx * fontSize;
        dy = c.dy * fontSize + charSpace + (space ? wordSpace : 0);
        ox *= horizScaling;
      } else {
        // For a space of width 0.5 at size 10, with character spacing 1 and word spacing 2, dx is
        // 5 + 1 + 2 = 8, or 4 at a scaling of 0.5. Vertical mode adds the spacing to dy instead,
        // unscaled.
        dx = (c.dx * fontSize + charSpace + (space ? wordSpace : 0)) * horizScaling;
        dy = c.dy * fontSize;
      }
      double tdx, tdy, tox, toy;
      state->textTransformDelta(dx, dy, &tdx, &tdy);
      state->textTransformDelta(ox, oy, &tox, &toy);
      out->drawChar(state, state->getCurX() + riseX, state->getCurY() + riseY, tdx, tdy, tox, toy, c.code, c.n, c.u,
                    c.uLen);
      // The shift follows drawChar because the device is given the position where the glyph
      // starts.
      state->shift(tdx, tdy);
      p += c.n;
      len -= c.n;
    }
  } else {
    // The device draws the string in one call, so only the total advance is needed. Widths adding
    // up to 1.25 at size 12 give 15; three characters with spacing 1 add 3 and one space with word
    // spacing 2 adds 2, making 20.
    double sumX = 0, sumY = 0;
    int nChars = 0, nSpaces = 0;
    while (len > 0) {
      CharInfo c;
      nextChar(font, p, len, &c);
      sumX += c.dx;
      sumY += c.dy;
      ++nChars;
      if (c.n == 1 && *p == ' ') ++nSpaces;
      p += c.n;
      len -= c.n;
    }
    double dx, dy;
    if (wMode) {
      dx = sumX * fontSize;
      dy = sumY * fontSize + nChars * charSpace + nSpaces * wordSpace;
    } else {
      dx = (sumX * fontSize + nChars * charSpace + nSpaces * wordSpace) * horizScaling;
      dy = sumY * fontSize;
    }
    // Drawn before the shift, while the state still holds the start of the string.
    out->drawString(state, s);
    state->textShift(dx, dy);
  }

  if (useDrawChar) out->endString(state);

  if (patternText) {
    out->saveTextPos(state);
    // Text drawn in a clip mode takes effect as a clip when its text object ends, so the end is
    // signalled before the pattern is painted.
    out->endTextObject(state);
    double dx = std::fmax(std::fabs(tm[0] * fontSize), std::fabs(tm[2] * fontSize));
    double dy = std::fmax(std::fabs(tm[1] * fontSize), std::fabs(tm[3] * fontSize));
    double x0 = startX + riseX, y0 = startY + riseY;
    double x1 = state->getCurX() + riseX, y1 = state->getCurY() + riseY;
    // Limits painting to the run plus two glyph extents on each side. With an upright matrix at
    // size 10, a run from x 100 to 150 is clipped to 80 through 170.
    state->clipToRect(std::fmin(x0, x1) - 2 * dx, std::fmin(y0, y1) - 2 * dy, std::fmax(x0, x1) + 2 * dx,
                      std::fmax(y0, y1) + 2 * dy);
    state->setRender(0);
    out->updateRender(state);
    doPatternText();
    state = state->restore();
    out->restoreState(state);
    out->restoreTextPos(state);
  }
}

void Gfx::doType3Glyphs(GString *s, GfxFont *font, double riseX, double riseY) {
  const double *tm = state->getTextMat();
  const double *ctm = state->getCTM();
  const double *fm = font->getFontMatrix();
  // Linear part of text matrix times CTM, taken before the loop starts replacing the CTM. The
  // translation is left out because each glyph supplies its own origin.
  double m[4] = {tm[0] * ctm[0] + tm[1] * ctm[2], tm[0] * ctm[1] + tm[1] * ctm[3], tm[2] * ctm[0] + tm[3] * ctm[2],
                 tm[2] * ctm[1] + tm[3] * ctm[3]};
  double fontSize = state->getFontSize(), horizScaling = state->getHorizScaling();
  double g[4] = {fm[0] * m[0] + fm[1] * m[2], fm[0] * m[1] + fm[1] * m[3], fm[2] * m[0] + fm[3] * m[2],
                 fm[2] * m[1] + fm[3] * m[3]};
  for (int i = 0; i < 4; ++i) g[i] *= fontSize;
  g[0] *= horizScaling;
  g[2] *= horizScaling;
  double charSpace = state->getCharSpace(), wordSpace = state->getWordSpace();

  // Glyphs of a font whose glyph procedure is running are placed but not
  // drawn: drawing them would run the same procedures again, without end.
  bool recursive = std::find(type3Active.begin(), type3Active.end(), font) != type3Active.end();
  if (recursive) error(errSyntaxError, getPos(), "A Type 3 glyph shows text in its own font; that text is skipped");
  // Running a glyph procedure can change parser, so it is put back at the end for the stream that
  // showed the text.
  ContentStreamParser *savedParser = parser;
  const char *p = s->getCString();
  int len = s->getLength();
  while (len > 0) {
    // Tested per glyph, since a glyph procedure can use up the budget itself. It breaks rather
    // than returns so that parser is still restored.
    if (tooMuchWork()) break;
    CharInfo c;
    nextChar(font, p, len, &c);
    int space = c.n == 1 && *p == ' ';
    double dx = (c.dx * fontSize + charSpace + (space ? wordSpace : 0)) * horizScaling;
    double dy = c.dy * fontSize;
    double tdx, tdy;
    state->textTransformDelta(dx, dy, &tdx, &tdy);
    double curX = state->getCurX(), curY = state->getCurY();
    double x, y;
    state->transform(curX + riseX, curY + riseY, &x, &y);
    // Each glyph gets its own saved level, so whatever its procedure does to the graphics state is
    // undone by restoreStateStack.
    GfxState *savedState = saveStateStack();
    state->setCTM(g[0], g[1], g[2], g[3], x, y);
    out->updateCTM(state, 1, 0, 0, 1, 0, 0);
    double ddx, ddy;
    state->transformDelta(dx, dy, &ddx, &ddy);
    // A nonzero result means the device needs no procedure run for this glyph. For a recursive
    // font the test stops early and the device is not asked at all.
    if (!recursive && !out->beginType3Char(state, curX + riseX, curY + riseY, ddx, ddy, c.code, c.u, c.uLen)) {
      Object charProc;
      ((Gfx8BitFont *)font)->getCharProcNF((int)c.code, &charProc);
      GfxResources *resDict = ((Gfx8BitFont *)font)->getResources();
      if (resDict) pushResources(resDict);
      GfxOpList *savedList = opList;
      // With opList cleared, the operators in the glyph procedure take effect at once instead of
      // being added to a list that is being recorded.
      opList = nullptr;
      countWork(1);
      const bool repeated = beginRun(charProc.isRef() ? charProc.getRefNum() : 0);
      // Pushed only while the procedure runs; a nested call for the same font finds it here and
      // skips drawing.
      type3Active.push_back(font);
      display(&charProc, 0);
      type3Active.pop_back();
      endRun(repeated);
      opList = savedList;
      out->endType3Char(state);
      if (resDict) popResources();
    }
    restoreStateStack(savedState);
    // Only the position moves; the path is left alone.
    state->setCurPt(curX + tdx, curY + tdy);
    p += c.n;
    len -= c.n;
  }
  parser = savedParser;
}
