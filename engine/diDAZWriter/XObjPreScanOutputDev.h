// The visibility pre-scan: interprets a page as the XObject scanner would,
// writes and removes nothing, and counts what that scanner would drop for
// being hidden by optional content or lying wholly outside its clip, so
// that compaction rewrites only the pages that need it. Paths are tested
// at their painting operators, as the XObject scanner tests them; the
// interpreter tests the rest. Clip boxes, clip paths, exclusion areas and
// character positions play no part: only the optional-content state and
// the graphics state's clip.
//
// Runs on the page editor's thread inside the document lock; one device
// serves all pages, each page start clearing the counters.
#pragma once

#include "diDAZWriter/ScanOutputDevBase.h"

class OptionalContent;

class XObjPreScanOutputDev : public ScanOutputDevBase {
public:
  // oc: the document's optional content (not owned; may be null).
  explicit XObjPreScanOutputDev(OptionalContent *ocA);
  ~XObjPreScanOutputDev() override;

  // Objects under optional content that is off still reach the device.
  int needCharCount() override { return 1; }

  void startPage(int pageNumA, GfxState *state) override;
  void endPage() override {}
  int execOP(GfxState *state, char *op, Object *args, int numArgs, int ocStateA) override;
  void incCharCount(int nChars) override { charPos += nChars; }
  void drawString(GfxState *state, GString *s) override;
  void drawImage(GfxState *state, GfxImageXObject *img) override;
  void drawImageMask(GfxState *state, Object *str, int width, int height, int invert, int inlineImg) override;
  void drawImage(GfxState *state, Object *str, int width, int height, GfxImageColorMap *colorMap, int *maskColors,
                 int inlineImg) override;
  void beginForm(GfxState *state, Object *str, double *matrix, double *bbox, int flag) override;
  void endForm(GfxState *state, Object *str, int flag) override;
  void beginTransparencyGroup(GfxState *, double *, GfxColorSpace *, int, int, int) override {}
  void endTransparencyGroup(GfxState *) override {}
  // Always 1: nothing is dropped here, only counted.
  int isBoxVisible(double x1, double y1, double x2, double y2, int kind, double *matrix, GfxState *state,
                   Ref *ref) override;

  int getClippedCount() const { return clippedCount; }
  int getClippedChars() const { return clippedChars; }
  int getClippedImages() const { return clippedImages; }
  int getHiddenCount() const { return hiddenCount; }
  int getHiddenChars() const { return hiddenChars; }
  int getHiddenImages() const { return hiddenImages; }
  int getImageCount() const { return imageCount; }
  // Optional-content markers (BDC /OC with a named property list) met.
  int getOCMarks() const { return ocMarks; }
  int getPageNum() const { return pageNum; }

private:
  void setModified() override {}

  int clippedCount = 0;
  int clippedChars = 0;
  int clippedImages = 0;
  int hiddenCount = 0;
  int hiddenChars = 0;
  int hiddenImages = 0;
  int imageCount = 0;
  int ocMarks = 0;
  OptionalContent *oc;
  int pageNum = 0;
};
