// The text extractor of one open document: runs pages through a text
// device, keeps recently used pages in a cache, builds each page's line
// list and, when asked, its reading order, and answers the caret,
// selection, search, address and layout queries on that text (each locks
// the page and releases it before returning). One non-recursive mutex guards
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
class GString;
class PDFDoc;
class TextOutputDev;
class TextWord;
class UnicodeMap;
struct PDFRectangle;
struct Ref;

// Results of MoveCaretPos: the caret left the page before its first word or
// after its last.
constexpr int caretBeforePage = -1;
constexpr int caretAfterPage = 0x7fffffff;

// Search modes (any other value: the terms as a phrase).
constexpr int searchPhrase = 0;
constexpr int searchEachTerm = 1;
constexpr int searchAllTerms = 2;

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

  // Carets (page space in and out; see TextSelection.h for the markers).
  // Tolerances in points; byChar: the nearest character rather than the
  // nearest boundary.
  int FindCaretPos(int page, TFPoint pt, GPoint *caret, CPDFRect *box, int tolX, int tolY, bool byChar);
  int FindCaretPosFirst(int page, GPoint *caret, CPDFRect *box);
  // The caret of the line nearest to the centre of *box; the caller holds
  // the page locked.
  int FindCaretPosAtLine(int page, int line, GPoint *caret, CPDFRect *box);
  // step.x: characters (+-1) or words (+-2); step.y: lines. Returns 1, 0,
  // or the marker reached (caretBeforePage, caretAfterPage).
  int MoveCaretPos(int page, GPoint step, GPoint *caret, CPDFRect *box);
  // Advances the caret by count characters of the composed page text.
  int OffsetCaretPos(int page, GPoint *caret, int count);
  int GetCaretBox(int page, GPoint *caret, CPDFRect *box);

  // Selection. The caller owns what is returned; NULL: nothing selected.
  CTextSelection *SelectTextInRange(int page, GPoint start, GPoint end, bool withText);
  CTextSelection *SelectTextInRange(CTextPageCacheEntry *entry, GPoint start, GPoint end, bool withText);
  // Adds the words between two carets to sel; returns the words added.
  int SelectTextInRange(int page, TextWordList *words, GPoint start, GPoint end, CTextSelection *sel, bool withText,
                        bool newBoxAtStart, bool blockMode);
  CTextSelection *SelectTextInRanges(CTextSelection *ranges, bool withText);
  CTextSelection *SelectTextInRanges(CTextPageCacheEntry *entry, CTextSelection *ranges, bool withText);
  CTextSelection *SelectTextInWord(int page, GPoint caret, GPoint *start, GPoint *end);
  // pairs: start and end (exclusive) offsets into the composed page text.
  CTextSelection *SelectTextInCharRanges(int page, const int *pairs, int count, bool withText);
  CTextSelection *SelectTextInCharRanges(CTextPageCacheEntry *entry, const int *pairs, int count, bool withText);
  // Words whose page-space boxes lie inside the rectangle (x1, y1 the
  // smaller corner).
  CTextSelection *SelectTextInRect(int page, CPDFRect *rect);
  static void NormalizeTextRange(TextWordList *words, GPoint &start, GPoint &end);

  // The whole page (flow and column negative), one flow, or one column,
  // block by block in reading order: text and boxes, or (rangesOnly) one
  // caret range per paragraph.
  CTextSelection *SelectTextInPage(int page, bool withText, int flow, int column, bool rangesOnly);
  int ExtractTextInBlock(CTextPageCacheEntry *entry, CTextBlock *block, CTextSelection *sel, bool withText, int depth,
                         bool rangesOnly);
  static CTextBlock *GetTextColumn(CTextPageCacheEntry *entry, int flow, int column);

  // Search. mode: searchEachTerm, searchAllTerms, or phrase (any other).
  CTextSelection *FindTextInPage(int page, const wchar_t *query, bool caseSensitive, bool wholeWord, int mode,
                                 bool withText, bool rangesOnly, bool joinLines, bool ignoreSpace);
  int FastFindTextInPage(int page, const wchar_t *query, bool caseSensitive, bool wholeWord, int mode, bool joinLines,
                         bool ignoreSpace);

  // Web and e-mail addresses of the page (prefixes blank-separated, NULL
  // or empty for the default list): a list of selections whose text is the
  // link target; NULL when none. The caller owns the list and its items.
  GList *ExtractURILinks(int page, const wchar_t *prefixes);

  // The layout of the reading order: flows, columns, blocks (a negative
  // flow means the whole page), image blocks, and the text as XML. Boxes
  // in page space; outputs untouched on failure.
  int GetTextFlowCount(int page);
  int GetTextFlowBBox(int page, int flow, double *x1, double *y1, double *x2, double *y2);
  int GetTextColumnCount(int page, int flow);
  int GetTextColumnBBox(int page, int flow, int column, double *x1, double *y1, double *x2, double *y2);
  int GetTextColumnDirection(int page, int flow, int column);
  int GetTextColumnRotation(int page, int flow, int column);
  int GetTextBlockCount(int page, int flow, int column);
  static CTextBlock *GetTextBlock(CTextPageCacheEntry *entry, int flow, int column, int block);
  int GetTextBlockBBox(int page, int flow, int column, int block, double *x1, double *y1, double *x2, double *y2);
  int GetTextBlockDirection(int page, int flow, int column, int block);
  int GetTextBlockRotation(int page, int flow, int column, int block);
  // 0 when a flow of the page came from the thread; -1 otherwise.
  int FindTextFlowByArticle(int page, int articleNum);
  int GetImageBlockCount(int page);
  int GetImageBlockBBox(int page, int index, double *x1, double *y1, double *x2, double *y2);
  int GetImageBlockRef(int page, int index, Ref *ref);
  GString *GetTextInPageAsXML(int page, bool flag, int flow);
  GString *GetTextInPageAsXML(int page, bool flag, int flow, int column);
  // Appends one node's XML; returns twice the words written.
  int ExtractTextInBlockAsXML(CTextPageCacheEntry *entry, CTextBlock *node, GString *out, UnicodeMap *map, bool flag,
                              int depth, int unused);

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

  // How many pages the reading-order analysis has run on.
  long getAnalysisCount() const { return analyses; }

  PDFDoc *getDoc() const { return doc; }
  int getPageCount() const { return pageCount; }
  Articles *getArticles() const { return articles; }
  int getBeadMode() const { return beadMode; }
  // The cached pages, most recently used first (under the mutex).
  std::vector<int> GetCachedPages();

  // The crop box of the page's attributes and the one the catalog reports
  // (its sorted-layout table first); NULL for a page that does not load.
  PDFRectangle *pageCropBox(int page);
  PDFRectangle *catalogCropBox(int page);
  int pageRotate(int page);

private:
  CTextPageCacheEntry *runPage(int page, bool keep, bool dups, int opListMode);
  // The page's entry while the caller holds the mutex: cached or transient.
  CTextPageCacheEntry *lockedEntry(int page);
  int caretAtLine(CTextPageCacheEntry *e, int line, GPoint *caret, CPDFRect *box);
  int selectRange(CTextPageCacheEntry *e, GPoint start, GPoint end, CTextSelection *sel, bool withText,
                  bool newBoxAtStart);
  int extractBlockXML(CTextPageCacheEntry *e, CTextBlock *node, GString *out, UnicodeMap *map, int depth);
  GString *pageXML(int page, int flow, int column, bool byColumn);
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
  std::atomic<long> analyses;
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

// The index of the line that holds the word (the last line when none
// does; -1 for no lines).
int GetCurLine(const std::vector<int> &lines, int word);
// The smallest squared distance from the point to a corner of the
// rectangle.
double GetDist(CPDFRect r, TFPoint p);
// The box of the four points that meet at boundary k of a word; 0 for a
// missing word or k outside 0..length.
int GetCharBBox(TextWord *word, int k, CPDFRect *out);
// Address scanning: the characters of an address from s (n of them, after
// the character prev); the user part of an e-mail address ending at last
// (not before first); the host part after the at sign.
int SkipHttpURL(const unsigned int *s, int n, unsigned int prev);
int SkipEMailUser(const unsigned int *first, const unsigned int *last);
int SkipEMailHost(const unsigned int *s, int n);

// The caret box of boundary k of a word (ascent point, descent point).
void GetCaretBoxInWord(TextWord *word, int k, CPDFRect *out);
// The box of the characters between two boundaries of a word.
void GetCharBBoxInWord(TextWord *word, int first, int last, CParallelogram *out);
