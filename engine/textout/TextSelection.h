// The result record of the text queries: the selected characters with, per
// run of words, one box (a parallelogram: origin, first edge across the
// line from bottom to top, second edge along the baseline), one baseline and
// one direction, plus the caret ranges covered. The caller of a query owns
// the record and deletes it.
#pragma once

#include "Geometry/CParallelogram.h"
#include "Geometry/TFRect.h"

class GList;
struct TXFormMatrix;

// A caret: word index in the page's word list and character index in it.
struct GPoint {
  int x = 0, y = 0;
};

struct GPointRange {
  GPoint start, end;
};

class CTextSelection {
public:
  CTextSelection();
  explicit CTextSelection(int pageA);
  CTextSelection(int pageA, GPoint startA, GPoint endA);
  // A deep copy.
  explicit CTextSelection(CTextSelection *other);
  ~CTextSelection();
  CTextSelection(const CTextSelection &) = delete;
  CTextSelection &operator=(const CTextSelection &) = delete;

  // Appends a line break (CR LF) or a blank, then n characters; returns the
  // new length.
  int AddText(const wchar_t *s, int n, bool lineBreak, bool space);
  // Adds one word run (taking box and baseline over) or merges it into the
  // last one; returns the number of boxes. A NULL box adds nothing.
  int AddResult(CParallelogram *box, CPDFRect *baseline, bool noMerge, int direction, bool ignoreAngle);
  void ResizeSelectedText(int n);

  int GetWordBBox2Size() const;
  int GetWordBaseLineSize() const;
  int GetWordDirSize() const;
  CParallelogram *GetWordBBox2(int i) const;
  CPDFRect *GetWordBaseLine(int i) const;
  int GetWordDir(int i) const;
  // Bounding rectangle of every corner of every box (zero without any).
  int GetBoundingBox(CPDFRect *out) const;
  int AddRange(GPoint startA, GPoint endA);
  int GetRangeSize() const;
  GPointRange *GetRange(int i) const;

  const wchar_t *GetText() const { return text; }
  int GetTextLength() const { return textLen; }
  int GetTextCapacity() const { return textSize; }
  int GetPage() const { return page; }
  GPoint GetStart() const { return start; }
  GPoint GetEnd() const { return end; }

private:
  GList *baselines;  // CPDFRect*
  GList *wordBoxes;  // CParallelogram*
  GList *ranges;     // GPointRange*
  GList *directions; // int in the pointer slots
  int textSize;
  int textLen;
  wchar_t *text;
  int page;
  GPoint start, end;
};

// Merges the horizontal run b into a when their heights and middles agree
// and b starts near a's end; a is unchanged otherwise.
bool MergeHorzWBBox(CParallelogram *a, CParallelogram *b);
// Maps the box by m about (cx, cy), in place.
void TransformWBBox(const TXFormMatrix *m, double cx, double cy, CParallelogram *box);
