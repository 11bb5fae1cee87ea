// The output device that records a page's glyphs as text instead of
// painting them: the interpreter drives it through a page at 72 dpi,
// upside down, so that its coordinates are text space.
#pragma once

#include "pdf/gfx/OutputDev.h"

class TextPage;
class TextWordList;

class TextOutputDev : public OutputDev {
public:
  TextOutputDev();
  ~TextOutputDev() override;

  int upsideDown() override { return 1; }
  int useDrawChar() override { return 1; }
  int useTilingPatternFill() override { return 1; }
  int useShadedFills() override { return 1; }
  int useDrawImage() override { return 1; }
  int interpretType3Chars() override { return 0; }
  int needNonText() override { return 0; }

  void startPage(int pageNum, GfxState *state) override;
  void endPage() override;
  void restoreState(GfxState *state) override;
  void updateFont(GfxState *state) override;
  void beginString(GfxState * /*state*/, GString * /*s*/) override {}
  void endString(GfxState * /*state*/) override {}
  void drawChar(GfxState *state, double x, double y, double dx, double dy, double originX, double originY,
                unsigned int code, int nBytes, unsigned int *u, int uLen) override;
  void beginActualText(GfxState *state, unsigned int *u, int uLen) override;
  void endActualText(GfxState *state) override;
  void drawImage(GfxState *state, GfxImageXObject *img) override;
  using OutputDev::drawImage;
  int isBoxVisible(double x0, double y0, double x1, double y1, int kind, double *matrix, GfxState *state,
                   Ref *ref) override;

  int isOk() const { return ok; }
  // Detaches the current page (the caller owns it) and starts a new one.
  TextPage *takeText();
  // A new list over the current page's words (the caller owns the list).
  TextWordList *makeWordList();
  TextPage *getPage() { return text; }
  // 1 keeps text drawn in colour spaces that leave no mark.
  void setNonMarkingCheckOff(int off) { nonMarkingCheckOff = off; }
  int getNonMarkingCheckOff() const { return nonMarkingCheckOff; }

private:
  TextPage *text;
  int keepWords;
  int ok;
  int nonMarkingCheckOff;
};
