/*
 * Counts, without changing the page, the objects that optional content hides and those lying
 * wholly outside the clip. execOP stores the optional-content state of the current operator, and
 * isBoxVisible uses it to sort a box into the hidden or the clipped counters. Paths reach that
 * test from execOP, characters through walkString. startPage has to run before a page's operators,
 * and a form begun with a flag suspends the counting until it ends.
 */
#include "diDAZWriter/XObjPreScanOutputDev.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdf/core/Object.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/gfx/GfxImageColorMap.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/GfxXObject.h"
#include "util/GString.h"

namespace {

// Boxes are {xMin, yMin, xMax, yMax} with ordered corners. Touching edges count as meeting: {0, 0,
// 10, 10} and {10, 0, 20, 10} meet.
bool boxesMeet(const double *a, const double *b) {
  return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

// The visibility-test kind of a path-painting operator, as the XObject
// scanner tests it; -1 for any other operator.
int pathKind(const char *op) {
  static const struct {
    const char *op;
    int kind;
  } ops[] = {{"f", scanBoxArea},    {"F", scanBoxArea},   {"f*", scanBoxArea},
             {"B", scanBoxArea},    {"S", scanBoxStroke}, {"s", scanBoxStroke},
             {"B*", scanBoxStroke}, {"b", scanBoxStroke}, {"b*", scanBoxStroke}};
  for (const auto &o : ops) {
    if (!strcmp(op, o.op)) return o.kind;
  }
  return -1;
}

// The text bytes a show operator draws; -1 for any other operator.
int shownBytes(const char *op, Object *args, int numArgs) {
  if (!strcmp(op, "Tj") || !strcmp(op, "'"))
    return numArgs >= 1 && args[0].isString() ? args[0].getString()->getLength() : 0;
  // The string is the third operand here, after the word and character spacing.
  if (!strcmp(op, "\"")) return numArgs >= 3 && args[2].isString() ? args[2].getString()->getLength() : 0;
  if (strcmp(op, "TJ") != 0) return -1;
  int n = 0;
  // Numbers between the strings only adjust the position and add nothing: [(AB) -120 (C)] gives 3.
  for (int i = 0; numArgs >= 1 && args[0].isArray() && i < args[0].arrayGetLength(); ++i) {
    Object e;
    if (args[0].arrayGet(i, &e)->isString()) n += e.getString()->getLength();
  }
  return n;
}

} // namespace

XObjPreScanOutputDev::XObjPreScanOutputDev(OptionalContent *ocA)
    : ScanOutputDevBase(nullptr, nullptr, 1, 0, 0, 0, 0, 0), oc(ocA) {}

XObjPreScanOutputDev::~XObjPreScanOutputDev() = default;

void XObjPreScanOutputDev::startPage(int pageNumA, GfxState *state) {
  pageNum = pageNumA;
  // Clearing skipDepth keeps a flagged form left open on one page from silencing the next.
  charPos = skipDepth = 0;
  clippedCount = clippedChars = clippedImages = 0;
  hiddenCount = hiddenChars = hiddenImages = imageCount = ocMarks = 0;
  state->getCTM(defaultCTM);
}

int XObjPreScanOutputDev::execOP(GfxState *state, char *op, Object *args, int numArgs, int ocStateA) {
  // Must be set before the path test below, since isBoxVisible reads the member and takes no state
  // argument.
  ocState = ocStateA;
  if (skipDepth > 0) return 0;
  if (markedContentKind(op, args, numArgs) == 0) ++ocMarks;
  // The interpreter tests no plain path, and paints nothing while drawing
  // is off: paths are tested here, as the XObject scanner tests them.
  const int kind = pathKind(op);
  GfxPath *path = state ? state->getPath() : nullptr;
  // A path of length under 2 is counted nowhere: it falls through, and shownBytes gives -1 for its
  // operator.
  if (kind >= 0 && path && path->getLength() >= 2) {
    double x1, y1, x2, y2;
    path->getBBox(&x1, &y1, &x2, &y2);
    isBoxVisible(x1, y1, x2, y2, kind, nullptr, state, nullptr);
    return 0;
  }
  if (ocState != 0) return 0;
  const int bytes = shownBytes(op, args, numArgs);
  if (bytes > 0) {
    // Bytes are counted, not glyphs, so one character of a two-byte font adds 2.
    hiddenCount += bytes;
    hiddenChars += bytes;
  } else if (bytes < 0 && !strcmp(op, "sh")) {
    ++hiddenCount;
  }
  return 0;
}

int XObjPreScanOutputDev::isBoxVisible(double x1, double y1, double x2, double y2, int kind, double *matrix,
                                       GfxState *state, Ref *) {
  // An annotation's own box is no page content.
  if (skipDepth > 0 || kind == scanBoxAnnot) return 1;
  // Hidden objects leave here, so none is also counted as clipped, and a hidden image does not
  // enter imageCount.
  if (ocState == 0) {
    ++hiddenCount;
    if (kind == scanBoxImage) ++hiddenImages;
    if (kind == scanBoxChar) ++hiddenChars;
    return 1;
  }
  if (kind == scanBoxImage) ++imageCount;
  if (!state) return 1;
  double mat[6], box[4];
  deviceBox(x1, y1, x2, y2, matrix, state, mat, box);
  // A negative width would shrink the box instead of widening it, hence the absolute value.
  const double lw = kind == scanBoxStroke ? std::fabs(state->getLineWidth()) : 0;
  if (lw != 0) {
    box[0] -= lw;
    box[1] -= lw;
    box[2] += lw;
    box[3] += lw;
  }
  double clip[4];
  state->getClipBBox(&clip[0], &clip[1], &clip[2], &clip[3]);
  // A clip whose minimum exceeds its maximum is empty and clips everything.
  bool clipped = clip[0] > clip[2] || clip[1] > clip[3] || !boxesMeet(clip, box);
  double inv[6];
  // The device box of a rotated object covers corners the object never touches, so the clip is
  // also mapped back and tested in object space. A unit square turned 45 degrees and scaled by 100
  // has the device box {-70.7, 0, 70.7, 141.4}; the clip {60, 0, 70, 10} meets it, yet maps back
  // to y from about -0.5 to -0.35, outside 0..1. Without an inverse matrix the first result
  // stands.
  if (!clipped && GetICTM(mat, inv)) {
    // The object box as the XObject scanner tests it, a stroke's width
    // reaching beyond its path.
    const double objBox[4] = {std::min(x1, x2) - lw, std::min(y1, y2) - lw, std::max(x1, x2) + lw,
                              std::max(y1, y2) + lw};
    double back[4];
    UserToImageBox(inv, clip, back);
    clipped = !boxesMeet(back, objBox);
  }
  if (clipped) {
    ++clippedCount;
    if (kind == scanBoxImage) ++clippedImages;
    if (kind == scanBoxChar) ++clippedChars;
  }
  return 1;
}

void XObjPreScanOutputDev::drawString(GfxState *state, GString *s) {
  // Each character's box goes through the test, which counts it.
  walkString(state, s, [](const char *, int, bool, double, double) {});
}

void XObjPreScanOutputDev::drawImage(GfxState *, GfxImageXObject *img) {
  int visible = 1;
  OptionalContentMembershipDict *membership = img ? img->getOCMembership() : nullptr;
  // visible stays 1 when there is no membership or its evaluation fails, so such an image is not
  // taken as hidden.
  if (skipDepth == 0 && membership && oc && oc->evalOCObject(membership, &visible) && !visible) ++hiddenCount;
}

// Inline samples are read past and never counted.
void XObjPreScanOutputDev::drawImageMask(GfxState *, Object *str, int width, int height, int, int) {
  scanSkipImageData(str, width, height, 1);
}

void XObjPreScanOutputDev::drawImage(GfxState *, Object *str, int width, int height, GfxImageColorMap *colorMap, int *,
                                     int) {
  // The last argument is bits per pixel: three components of 8 bits give 24.
  scanSkipImageData(str, width, height, colorMap ? colorMap->getNumPixelComps() * colorMap->getBits() : 8);
}

void XObjPreScanOutputDev::beginForm(GfxState *, Object *, double *, double *, int flag) {
  // A depth rather than a switch, so that with nested flagged forms counting resumes only when the
  // outermost ends; endForm must get the same flag.
  if (flag) ++skipDepth;
}

void XObjPreScanOutputDev::endForm(GfxState *, Object *, int flag) {
  if (flag) --skipDepth;
}
