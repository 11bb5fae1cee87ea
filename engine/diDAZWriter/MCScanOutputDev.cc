/*
 * Goes through a page's content and records in mcRemoved the numbers of the marked-content
 * sequences to drop. execOP opens an entry at BDC or BMC; it ends at EMC, at the Q that leaves its
 * level, or with its form or page. What is drawn meanwhile counts for the innermost open entry,
 * and endMarkedContent judges by that count. Each scanned form has its own list of entries in
 * streams, while skipDepth above 0 turns the counting off.
 */
#include "diDAZWriter/MCScanOutputDev.h"

#include <cstring>

#include "diDAZWriter/PDFExporter.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxImageColorMap.h"
#include "pdf/gfx/GfxPath.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/GfxXObject.h"
#include "util/GString.h"

MCScanOutputDev::MCScanOutputDev(XDiDAZWriter *writerA, PDFExporter *exporterA, XObjScanInfoTable *,
                                 XObjScanInfoTable *, int checkClipA, int removeHiddenAnnotsA, int dropActualTextA,
                                 int dropOCMarksA, int textOnlyA, int imageFilterA)
    : ScanOutputDevBase(writerA, exporterA, checkClipA, removeHiddenAnnotsA, dropActualTextA, dropOCMarksA, textOnlyA,
                        imageFilterA),
      mcRemoved(std::make_unique<std::unordered_set<int>>()) {
  // The page's own entry. endForm leaves it in place, so streams.back() can be used without a
  // check.
  streams.emplace_back();
}

MCScanOutputDev::~MCScanOutputDev() = default;

void MCScanOutputDev::setModified() { streams.back().modified = 1; }

void MCScanOutputDev::countDrawn() {
  if (!streams.back().marks.empty()) ++streams.back().marks.back().drawn;
}

void MCScanOutputDev::startPage(int pageNumA, GfxState *state) {
  pageNum = pageNumA;
  charPos = inText = textDrawn = skipDepth = 0;
  streams.clear();
  streams.emplace_back();
  // The numbers start again on each page, so the set of removed ones has to be new as well.
  mcCount = 0;
  mcRemoved = std::make_unique<std::unordered_set<int>>();
  commonStartPage(state);
}

void MCScanOutputDev::endPage() {
  if (skipDepth <= 0) closeOpenMarks();
  freeClipMask();
}

void MCScanOutputDev::closeOpenMarks() {
  while (!streams.back().marks.empty()) endMarkedContent();
}

void MCScanOutputDev::endMarkedContent() {
  std::vector<MarkedContentInfo> &marks = streams.back().marks;
  // The interpreter reports a lone EMC.
  if (marks.empty()) return;
  // Copied and taken off the list first, so that countDrawn below reaches the enclosing sequence.
  const MarkedContentInfo m = marks.back();
  marks.pop_back();
  // Kind 1 is dropped as soon as one of its characters was removed, even with 5 others kept. For
  // the other kinds it is enough that something was drawn.
  const bool drop = (m.kind == 0 && dropOCMarks) || (m.kind == 2 && noStructTree) || (m.kind == 1 && dropActualText) ||
                    m.drawn <= 0 || (m.kind == 1 && (m.removedChars > 0 || m.keptChars <= 0));
  if (drop) {
    if (mcRemoved) mcRemoved->insert(m.seq);
  } else {
    // A kept sequence counts as one drawn item of its parent. A dropped one adds nothing, so a
    // parent holding only dropped ones goes too.
    countDrawn();
  }
}

void MCScanOutputDev::paint(GfxState *state, int kind) {
  GfxPath *path = state->getPath();
  if (!path || path->getLength() < 2) return;
  double x1, y1, x2, y2;
  path->getBBox(&x1, &y1, &x2, &y2);
  if (isBoxVisible(x1, y1, x2, y2, kind, nullptr, state, nullptr)) countDrawn();
}

int MCScanOutputDev::execOP(GfxState *state, char *op, Object *args, int numArgs, int ocStateA) {
  ocState = ocStateA;
  if (skipDepth >= 1) return 0;
  switch (op[0]) {
  case 'f':
  case 'F':
    if (!strcmp(op, "f") || !strcmp(op, "F") || !strcmp(op, "f*")) paint(state, scanBoxArea);
    break;
  case 'B':
    if (!strcmp(op, "B") || !strcmp(op, "B*")) {
      paint(state, scanBoxStroke);
    } else if (!strcmp(op, "BDC") || !strcmp(op, "BMC")) {
      MarkedContentInfo m;
      m.kind = markedContentKind(op, args, numArgs);
      // Numbered in order of opening, through forms as well: an outer sequence gets 1 and the one
      // inside it 2, though the inner one ends first.
      m.seq = ++mcCount;
      m.depth = streams.back().depth;
      streams.back().marks.push_back(m);
    } else if (!strcmp(op, "BT")) {
      inText = 1;
      textDrawn = 0;
    }
    break;
  case 'b':
  case 'S':
  case 's':
    if (!strcmp(op, "b") || !strcmp(op, "b*") || !strcmp(op, "S") || !strcmp(op, "s")) {
      paint(state, scanBoxStroke);
    } else if (!strcmp(op, "sh")) {
      double x1, y1, x2, y2;
      // A shading fills the current clip, so the clip's box is tested in place of a path's.
      state->getUserClipBBox(&x1, &y1, &x2, &y2);
      if (isBoxVisible(x1, y1, x2, y2, scanBoxArea, nullptr, state, nullptr) && ocState == 1) countDrawn();
    }
    break;
  case 'q':
    if (!op[1]) ++streams.back().depth;
    break;
  case 'Q':
    if (!op[1]) {
      // Sequences opened inside the saved state end with it.
      MCStreamInfo &st = streams.back();
      while (!st.marks.empty() && st.marks.back().depth >= st.depth && st.depth > 0) endMarkedContent();
      // Lowered only after the loop: at depth 2, a Q ends the sequences opened at 2 and leaves
      // those opened at 1. A lone Q at depth 0 changes nothing.
      if (st.depth > 0) --st.depth;
    }
    break;
  case 'E':
    if (!strcmp(op, "EMC")) {
      endMarkedContent();
    } else if (!strcmp(op, "ET")) {
      // Counts for the sequence open at ET, which may lie outside the one that was open when the
      // text was shown.
      if (textDrawn) countDrawn();
      inText = textDrawn = 0;
    }
    break;
  default: break;
  }
  return 1;
}

void MCScanOutputDev::drawString(GfxState *state, GString *s) {
  if (skipDepth >= 1) {
    charPos += s->getLength();
    return;
  }
  bool lastVisible = false;
  walkString(state, s, [&](const char *, int, bool visible, double, double) {
    MarkedContentInfo *m = streams.back().marks.empty() ? nullptr : &streams.back().marks.back();
    if (visible) {
      textDrawn = 1;
      if (m && m->kind == 1) ++m->keptChars;
    } else {
      // Each run of visible characters counts once, when it ends: visible, visible, hidden,
      // visible gives 2.
      if (lastVisible) countDrawn();
      if (m && m->kind == 1) ++m->removedChars;
    }
    lastVisible = visible;
  });
  if (lastVisible) countDrawn();
}

void MCScanOutputDev::drawImage(GfxState *, GfxImageXObject *img) {
  if (skipDepth > 0 || scanImageHidden(exporter, img)) return;
  countDrawn();
}

void MCScanOutputDev::drawImageMask(GfxState *state, Object *str, int width, int height, int, int) {
  if (skipDepth < 1 && isBoxVisible(0, 0, 1, 1, scanBoxImage, nullptr, state, nullptr)) countDrawn();
  scanSkipImageData(str, width, height, 1);
}

void MCScanOutputDev::drawImage(GfxState *state, Object *str, int width, int height, GfxImageColorMap *colorMap, int *,
                                int) {
  if (skipDepth < 1 && isBoxVisible(0, 0, 1, 1, scanBoxImage, nullptr, state, nullptr)) countDrawn();
  // Three components of 8 bits make 24 bits a pixel; 8 are taken when there is no colour map.
  const int bpp = colorMap ? colorMap->getNumPixelComps() * colorMap->getBits() : 8;
  scanSkipImageData(str, width, height, bpp);
}

void MCScanOutputDev::beginForm(GfxState *, Object *, double *, double *, int flag) {
  if (flag) {
    // Counted, because such forms can nest; scanning resumes when the outermost has ended.
    ++skipDepth;
  } else if (skipDepth <= 0) {
    streams.emplace_back();
  }
}

void MCScanOutputDev::endForm(GfxState *, Object *str, int flag) {
  // Sequences the form left open end while its entry is still on top, so they do not reach into
  // the caller's content.
  if (skipDepth <= 0 && !flag) closeOpenMarks();
  if (flag) {
    --skipDepth;
    return;
  }
  if (skipDepth <= 0 && streams.size() > 1) {
    // Removed before countDrawn, so that the form counts for the sequence around it in the calling
    // stream.
    streams.pop_back();
    // A drawn form counts as visible content.
    if (str && xobjScanRefNum(*str) > 0) countDrawn();
  }
}
