// The nodes of a page's layout tree: text blocks (runs of consecutive
// lines) and containers (merged pairs, columns, column groups, article
// flows), with the comparators, in-column distances and searches that the
// reading-order analysis uses. Text space throughout.
#pragma once

class GList;
class TextFontInfo;
class TextWordList;
struct TextImageBlock;

class CTextBlock {
public:
  // A container with the given box (callers pass zeros).
  CTextBlock(double x1, double y1, double x2, double y2);
  // A text block over lines firstA..lastA of the line list (each element
  // the index of a line's first word).
  CTextBlock(TextWordList *words, const int *lines, int nLines, int firstA, int lastA, double lineSpacingA);
  ~CTextBlock();
  CTextBlock(const CTextBlock &) = delete;
  CTextBlock &operator=(const CTextBlock &) = delete;

  // Appends a child (the box grows to hold it); returns the child count.
  int AddChildBlock(CTextBlock *child);
  int childCount() const;
  CTextBlock *child(int i) const;
  double area() const { return (xMax - xMin) * (yMax - yMin); }

  int firstLine;
  int lastLine;
  double lineSpacing;
  bool vertical;
  int orderID;
  int alignment;
  int rotation;
  int lineCount;
  int wordCount;
  int charCount;
  int columnCount;
  int columnIndex;
  int groupID;
  int articleNum;
  TextFontInfo *font;
  double fontSize;
  unsigned char color[3];
  double xMin, yMin, xMax, yMax;
  GList *children; // CTextBlock*, owned; null for a text block
};

CTextBlock *GetLastSubBlock(CTextBlock *block);
// The unassigned block with the most characters; -1 when none.
int GetLargestTextBlock(GList *list);
int HasColumn(CTextBlock *block);
// The block of largest area among those with a column; -1 when none.
int GetLargestAreaColumn(GList *list);
int FindBlockByOrderID(GList *list, int orderID);

// Reading-order comparators (GList::sort form: pointers to CTextBlock*).
int CmpBlockBBoxTopLeft(const void *p1, const void *p2);
int CmpBlockBBoxTopRight(const void *p1, const void *p2);
int CmpBlockTopLeft(CTextBlock *a, CTextBlock *b);
int CmpBlockTopRight(CTextBlock *a, CTextBlock *b);
// For TextImageBlock*.
int CmpImageBlockBBoxTopLeft(const void *p1, const void *p2);

// Gaps from the current block B to a candidate K inside the column Col, or
// a far value when K is no candidate (r: how far K may stick out of the
// column's lane, v: how much overlap, in font sizes, is tolerated).
double GetPrevBlockYDistanceInColumn(CTextBlock *col, CTextBlock *b, CTextBlock *k, double r, double v);
double GetNextBlockYDistanceInColumn(CTextBlock *col, CTextBlock *b, CTextBlock *k, double r, double v);
double GetPrevBlockXDistanceInColumn(CTextBlock *col, CTextBlock *b, CTextBlock *k, double r, double v);
double GetNextBlockXDistanceInColumn(CTextBlock *col, CTextBlock *b, CTextBlock *k, double r, double v);

// Joins nearby blocks of one column pairwise; returns the merges made.
// Lists of more than 200 blocks are left alone.
int MergeTextBlocks(GList *list, int &groupCounter, double factor, int previous, int next, double r);

// Grows one column group from the largest unassigned block; NULL when no
// block can seed one.
CTextBlock *DetectColumn(GList *list, int &groupCounter, GList *barriers);

// Closed boxes meet.
bool BoxesIntersect(double ax0, double ay0, double ax1, double ay1, double bx0, double by0, double bx1, double by1);
bool BlockIntersects(const CTextBlock *b, double x0, double y0, double x1, double y1);
