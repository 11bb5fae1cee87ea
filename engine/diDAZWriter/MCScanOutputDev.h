// The marked-content scanner: interprets a page before the XObject scanner
// and judges its BMC/BDC ... EMC sequences, writing nothing. Sequences are
// numbered per page from 1 in interpretation order, across the page and its
// forms, exactly as the XObject scanner numbers them; the numbers of those
// to drop (empty, optional-content markers when those go, /ActualText
// spans whose characters change, structure tags without a structure tree)
// are its result.
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "diDAZWriter/ScanOutputDevBase.h"
#include "diDAZWriter/XObjScanInfo.h"

class MCScanOutputDev : public ScanOutputDevBase {
public:
  // The info tables are not used; they keep the constructors alike.
  MCScanOutputDev(XDiDAZWriter *writerA, PDFExporter *exporterA, XObjScanInfoTable *xobjInfos,
                  XObjScanInfoTable *fontInfos, int checkClipA, int removeHiddenAnnotsA, int dropActualTextA,
                  int dropOCMarksA, int textOnlyA, int imageFilterA);
  ~MCScanOutputDev() override;

  void startPage(int pageNum, GfxState *state) override;
  void endPage() override;
  int execOP(GfxState *state, char *op, Object *args, int numArgs, int ocStateA) override;
  void drawString(GfxState *state, GString *s) override;
  void drawImage(GfxState *state, GfxImageXObject *img) override;
  void drawImageMask(GfxState *state, Object *str, int width, int height, int invert, int inlineImg) override;
  void drawImage(GfxState *state, Object *str, int width, int height, GfxImageColorMap *colorMap, int *maskColors,
                 int inlineImg) override;
  void beginForm(GfxState *state, Object *str, double *matrix, double *bbox, int flag) override;
  void endForm(GfxState *state, Object *str, int flag) override;

  // The numbers of the sequences to drop; the caller takes them over.
  std::unique_ptr<std::unordered_set<int>> takeMCRemoved() { return std::move(mcRemoved); }

private:
  struct MarkedContentInfo {
    int kind;
    int removedChars = 0;
    int keptChars = 0;
    int seq;
    int drawn = 0;
    int depth = 0; // save level it was opened at
  };
  struct MCStreamInfo {
    int modified = 0;
    std::vector<MarkedContentInfo> marks;
    int depth = 0; // q less Q
  };

  void setModified() override;
  void countDrawn();
  void endMarkedContent();
  void closeOpenMarks();
  void paint(GfxState *state, int kind);

  std::unique_ptr<std::unordered_set<int>> mcRemoved;
  std::vector<MCStreamInfo> streams;
  int pageNum = 0;
  int inText = 0;
  int textDrawn = 0;
};
