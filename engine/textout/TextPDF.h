// The text extractor of one open document: runs pages through a text
// device, keeps recently used pages in a cache, builds each page's line
// list and, when asked, its reading order. One non-recursive mutex guards
// the extractor, its cache and every page's text: LockTextInPage returns
// with it held (for any page number in range, whether or not it returns an
// entry) and UnlockTextInPage releases it; nothing of the extractor may be
// called in between. Lock order: the extractor's mutex, then the document
// lock. Queries report no errors: a page that cannot be read answers like a
// page without text.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "Geometry/CParallelogram.h"
#include "Geometry/TFPoint.h"
#include "Geometry/TFRect.h"
#include "textout/TextPageCache.h"
#include "textout/TextSelection.h"

class Article;
class Articles;
class CTextBlock;
class GList;
class PDFDoc;
class TextOutputDev;
class TextWord;
struct PDFRectangle;

class CTextPDF {
public:
  explicit CTextPDF(PDFDoc *docA);
  virtual ~CTextPDF();
  CTextPDF(const CTextPDF &) = delete;
  CTextPDF &operator=(const CTextPDF &) = delete;

  // The capacity given to every new page cache (10; 0 or less: no limit).
  static int s_nTextPageCacheSize;

  // Owner's settings, made before the extractor is shared.
  void SetArticles(Articles *a) { articles = a; }
  void SetBeadMode(bool on) { beadMode = on ? 1 : 0; }
  void SetDisplayLists(int on) { displayLists = on; }
  int GetSorting() const { return sorting; }

  int Clear();
  // 1 after a change (the cached text is dropped), 0 otherwise.
  int EnableSorting(int on);
  // Whether text in colour spaces that leave no mark is dropped; takes no
  // lock.
  bool EnalbeNonMarkingCS(bool on);
  // The page is run again on its next request.
  int SetCrop(int page, PDFRectangle *crop);
  int RemoveTextInPage(int page);

  // The page's text; see the class comment for the lock.
  CTextPageCacheEntry *LockTextInPage(int page, bool keep, bool analyse, bool dups);
  int UnlockTextInPage(int page, CTextPageCacheEntry *entry);
  // A page's text for the caller to own; NULL when none.
  CTextPageCacheEntry *TakeTextInPage(int page, bool analyse, bool linesOnly, bool dups);
  // A new line list (and bead map) for the entry; the caller stores it.
  std::vector<int> *MakeLineList(int page, CTextPageCacheEntry *entry);

  int GetWordCount(int page);
  int GetLineCount(int page);
  int GetLineRange(int page, int line, GPoint *start, GPoint *end);
  CTextSelection *GetLineText(int page, int line);
  CTextSelection *GetLineRanges(int page);
  CTextSelection *GetLineRanges(CTextPageCacheEntry *entry);

  // Reading order: reorders the entry's words and lines and builds its
  // blocks, columns and flows; returns the flows.
  GList *SortTextInPage(CTextPageCacheEntry *entry);
  // Article flows: from the bead rectangles (bead mode) or from the blocks
  // inside the beads. The caller owns the flow.
  static CTextBlock *DetectColumnFromBeads(CTextPDF *pdf, GList *blocks, Article *article, int page, int &groupCounter,
                                           GList *barriers);
  static CTextBlock *DetectColumnInArticle(CTextPDF *pdf, GList *blocks, Article *article, int page, int &groupCounter,
                                           GList *barriers);

  // Page space (the crop box and rotation given) and text space.
  static TFPoint PG2TP(PDFRectangle *crop, int rotate, TFPoint p);
  static TFPoint TP2PG(PDFRectangle *crop, int rotate, TFPoint p);
  static void PG2TP(PDFRectangle *crop, int rotate, double x, double y, double *tx, double *ty);
  static void TP2PG(PDFRectangle *crop, int rotate, double tx, double ty, double *x, double *y);
  static void PG2TP(PDFRectangle *crop, int rotate, CPDFRect *r);
  static void TP2PG(PDFRectangle *crop, int rotate, CPDFRect *r);
  static void PG2TP(PDFRectangle *crop, int rotate, CParallelogram *p);
  static void TP2PG(PDFRectangle *crop, int rotate, CParallelogram *p);
  // The boxes of characters from..to-1 of a word, in page space, into the
  // selection; returns its box count.
  static int AddResult(CTextSelection *sel, PDFRectangle *crop, int rotate, TextWord *word, int from, int to,
                       bool noMerge);
  // A text-space rectangle to page space, ordered.
  static void GetWordBBox(CPDFRect *r, PDFRectangle *crop, int rotate);

  PDFDoc *getDoc() const { return doc; }
  int getPageCount() const { return pageCount; }
  Articles *getArticles() const { return articles; }
  int getBeadMode() const { return beadMode; }
  // The cached pages, most recently used first (under the mutex).
  std::vector<int> GetCachedPages();

private:
  CTextPageCacheEntry *runPage(int page, bool keep, bool dups, int opListMode);
  void lockMutex();
  void unlockMutex();

  PDFDoc *doc;
  int pageCount;
  TextOutputDev *device;
  CTextPageCache *cache;
  int sorting;
  std::mutex mutex;
  std::atomic<std::thread::id> owner;
  CTextPageCacheEntry *transient;
  Articles *articles;
  unsigned char beadMode;
  unsigned char nonMarkingCheck;
  int displayLists;
};

// 1 when a bead of the article lies on the page.
int HasArticleBeasInPage(Article *article, int page);
// Orders a list of blocks around its largest column group; direction -1
// automatic, 0 left to right, other values right to left.
int SortByColumn(GList *list, int &groupCounter, int direction);
// Appends the words and line starts of the text blocks under the nodes, in
// tree order, and renumbers the blocks' line ranges.
void SortWordList(std::vector<TextWord *> *newWords, std::vector<int> *newLines, TextWordList *oldWords,
                  const std::vector<int> &oldLines, GList *nodes);
// Numbers a subtree with its flow and column and collects its text blocks
// and columns.
void FlattenTextBlockList(CTextBlock *node, GList *blocks, GList *columns, int flow, int column);
// Paragraph and block ends between and within blocks, and right-to-left
// lines put in display order.
void MarkParagraphs(CTextPageCacheEntry *entry);

// The caret box of boundary k of a word (ascent point, descent point).
void GetCaretBoxInWord(TextWord *word, int k, CPDFRect *out);
// The box of the characters between two boundaries of a word.
void GetCharBBoxInWord(TextWord *word, int first, int last, CParallelogram *out);
