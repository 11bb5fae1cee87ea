// The engine object's text calls: a thin layer over the text analyser that
// adds the page guard, the device-to-page conversion and fixed tolerances
// of caret hits, and the failure values the player tests for. The analyser
// locks itself; only the image filter look-up takes the document mutex,
// after the analyser has answered (its lock comes first).
#include <mutex>

#include "diDAZWriter/PDFExporter.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/core/Object.h"
#include "pdf/doc/PDFDoc.h"
#include "textout/TextPDF.h"

namespace {

// A caret hit's tolerances around the point, in page units.
constexpr int caretToleranceX = 20;
constexpr int caretToleranceY = 10;

} // namespace

// The tests run in an order that matters: docOk() proves doc non-null before getNumPages() is
// called on it. Pages count from 1, so in a five-page document 1 and 5 pass while 0 and 6 fail.
bool DiDAZZezevo_lib::textPage(int page) const {
  return textCache && docOk() && page >= 1 && page <= doc->getNumPages();
}

// textCache is null from a Close until the next successful open, and that is the sole guard here:
// page, flow and column go to the analyser unchecked. The integer mode is narrowed to a bool, so 2
// acts the same as 1.
CTextSelection *DiDAZZezevo_lib::SelectTextInPage(int page, int flow, int column, int mode) {
  return textCache ? textCache->SelectTextInPage(page, false, flow, column, mode != 0) : nullptr;
}

GString *DiDAZZezevo_lib::GetTextInPageAsXML(int page, int flow) {
  return textCache ? textCache->GetTextInPageAsXML(page, false, flow) : nullptr;
}

GString *DiDAZZezevo_lib::GetTextInPageAsXML(int page, int flow, int column) {
  return textCache ? textCache->GetTextInPageAsXML(page, false, flow, column) : nullptr;
}

// With no analyser the count is 0, so a caller looping over flows does no iterations instead of
// having to test for a closed document first.
int DiDAZZezevo_lib::GetTextFlowCount(int page) { return textCache ? textCache->GetTextFlowCount(page) : 0; }

// When textCache is null the four corner pointers are left untouched, so a caller must test the
// result before reading them. The column, block and image box calls below behave the same way.
int DiDAZZezevo_lib::GetTextFlowBBox(int page, int flow, double *x1, double *y1, double *x2, double *y2) {
  return textCache ? textCache->GetTextFlowBBox(page, flow, x1, y1, x2, y2) : 0;
}

int DiDAZZezevo_lib::GetTextColumnCount(int page, int flow) {
  return textCache ? textCache->GetTextColumnCount(page, flow) : 0;
}

int DiDAZZezevo_lib::GetTextColumnBBox(int page, int flow, int column, double *x1, double *y1, double *x2, double *y2) {
  return textCache ? textCache->GetTextColumnBBox(page, flow, column, x1, y1, x2, y2) : 0;
}

// The 0 returned without an analyser cannot be told apart from a 0 the analyser itself returns;
// callers that care need to know first that a document is open.
int DiDAZZezevo_lib::GetTextColumnDirection(int page, int flow, int column) {
  return textCache ? textCache->GetTextColumnDirection(page, flow, column) : 0;
}

int DiDAZZezevo_lib::GetTextColumnRotation(int page, int flow, int column) {
  return textCache ? textCache->GetTextColumnRotation(page, flow, column) : 0;
}

int DiDAZZezevo_lib::GetTextBlockCount(int page, int flow, int column) {
  return textCache ? textCache->GetTextBlockCount(page, flow, column) : 0;
}

int DiDAZZezevo_lib::GetTextBlockBBox(int page, int flow, int column, int block, double *x1, double *y1, double *x2,
                                      double *y2) {
  return textCache ? textCache->GetTextBlockBBox(page, flow, column, block, x1, y1, x2, y2) : 0;
}

int DiDAZZezevo_lib::GetTextBlockDirection(int page, int flow, int column, int block) {
  return textCache ? textCache->GetTextBlockDirection(page, flow, column, block) : 0;
}

int DiDAZZezevo_lib::GetTextBlockRotation(int page, int flow, int column, int block) {
  return textCache ? textCache->GetTextBlockRotation(page, flow, column, block) : 0;
}

int DiDAZZezevo_lib::GetImageBlockCount(int page) { return textCache ? textCache->GetImageBlockCount(page) : 0; }

int DiDAZZezevo_lib::GetImageBlockBBox(int page, int block, double *x1, double *y1, double *x2, double *y2) {
  return textCache ? textCache->GetImageBlockBBox(page, block, x1, y1, x2, y2) : 0;
}

// Splits the analyser's Ref into two plain integers. Either pointer may be null when the caller
// wants just one half, and both targets keep their old values when the result is 0.
int DiDAZZezevo_lib::GetImageBlockRef(int page, int block, int *num, int *gen) {
  if (!textCache) return 0;
  Ref ref{0, 0};
  const int result = textCache->GetImageBlockRef(page, block, &ref);
  if (result) {
    if (num) *num = ref.num;
    if (gen) *gen = ref.gen;
  }
  return result;
}

GString *DiDAZZezevo_lib::GetImageBlockFilters(int page, int block) {
  if (!textCache) return nullptr;
  Ref ref{0, 0};
  // An image block without a positive object number has no object to ask about, so it ends here,
  // before the document mutex is touched.
  if (!textCache->GetImageBlockRef(page, block, &ref) || ref.num <= 0) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  // writer is tested under the lock because Close resets it while holding the same mutex; testing
  // it earlier could let the document go between the test and the look-up.
  return writer ? exporter->Image_GetFilters(ref.num) : nullptr;
}

// The page range is checked before DP2PG runs, since the conversion depends on the page as well as
// on the zoom. This check asks just for a document object, not for docOk() as textPage does.
int DiDAZZezevo_lib::FindCaretPos(int page, double zoom, GPoint point, GPoint *caret, CPDFRect *box) {
  if (!textCache || !doc || page < 1 || page > doc->getNumPages()) return 0;
  return findCaret(page, converter.DP2PG(page, zoom, point), caret, box);
}

// The same search for a point that is in page units already, so no zoom is needed.
int DiDAZZezevo_lib::FindCaretPos(int page, double x, double y, GPoint *caret, CPDFRect *box) {
  if (!textCache || !doc || page < 1 || page > doc->getNumPages()) return 0;
  return findCaret(page, TFPoint{x, y}, caret, box);
}

// Shared end of both FindCaretPos calls, which have checked textCache and the page; it
// dereferences textCache without a test of its own. Results are collected in locals, so the
// caller's variables get either a complete hit or the cleared values, not something half written.
int DiDAZZezevo_lib::findCaret(int page, TFPoint point, GPoint *caret, CPDFRect *box) {
  GPoint found{-1, -1};
  CPDFRect foundBox;
  // Exactly 1 counts as a hit; any other result is treated as a miss.
  if (textCache->FindCaretPos(page, point, &found, &foundBox, caretToleranceX, caretToleranceY, false) == 1) {
    if (caret) *caret = found;
    if (box) *box = foundBox;
    return 1;
  }
  // The player tests the word index for -1.
  if (caret) *caret = GPoint{-1, -1};
  // The box is cleared on a miss too, so a box from an earlier hit cannot be mistaken for this
  // one.
  if (box) *box = CPDFRect{};
  return 0;
}

int DiDAZZezevo_lib::GetCaretBox(int page, GPoint caret, CPDFRect *box) {
  // The box is the sole output, so without one there is nothing to do. Past this point it is
  // zeroed first, and each failure below leaves it empty.
  if (!box) return 0;
  *box = CPDFRect{};
  // The analyser moves a caret off the page onto its nearest word; that is
  // no box of the caret asked for.
  if (!textCache || caret.x < 0 || caret.y < 0 || caret.x >= textCache->GetWordCount(page)) return 0;
  // The analyser gets the local copy of caret and a local box: its moving the caret does not show
  // in the caller's value, and a failed call cannot leave part of a box behind.
  CPDFRect found;
  if (textCache->GetCaretBox(page, &caret, &found) != 1) return 0;
  *box = found;
  return 1;
}

// The caret pointer is handed on as it came, so the analyser works on the caller's own caret.
// Neither the page nor the pointer is checked here.
int DiDAZZezevo_lib::OffsetCaretPos(int page, GPoint *caret, int offset) {
  return textCache ? textCache->OffsetCaretPos(page, caret, offset) : 0;
}

CTextSelection *DiDAZZezevo_lib::SelectTextInRange(int page, GPoint from, GPoint to, bool withText) {
  return textPage(page) ? textCache->SelectTextInRange(page, from, to, withText) : nullptr;
}

// The ranges come without a page number, so the guard can test just the analyser and the document,
// not a page.
CTextSelection *DiDAZZezevo_lib::SelectTextInRanges(CTextSelection *ranges, bool withText) {
  return textCache && docOk() ? textCache->SelectTextInRanges(ranges, withText) : nullptr;
}

CTextSelection *DiDAZZezevo_lib::FindTextInPage(int page, const wchar_t *text, bool caseSensitive, bool wholeWord,
                                                int option, bool withText, bool rangesOnly, bool joinLines,
                                                bool ignoreSpace) {
  if (!textPage(page)) return nullptr;
  return textCache->FindTextInPage(page, text, caseSensitive, wholeWord, option, withText, rangesOnly, joinLines,
                                   ignoreSpace);
}

// Takes the same search options as FindTextInPage but returns an int and builds no selection,
// which is why withText and rangesOnly are absent.
int DiDAZZezevo_lib::FastFindTextInPage(int page, const wchar_t *text, bool caseSensitive, bool wholeWord, int option,
                                        bool joinLines, bool ignoreSpace) {
  if (!textPage(page)) return 0;
  return textCache->FastFindTextInPage(page, text, caseSensitive, wholeWord, option, joinLines, ignoreSpace);
}

GList *DiDAZZezevo_lib::ExtractURILinksFromTextInPage(int page, const wchar_t *pattern) {
  return textPage(page) ? textCache->ExtractURILinks(page, pattern) : nullptr;
}

int DiDAZZezevo_lib::GetWordCount(int page) { return textCache ? textCache->GetWordCount(page) : 0; }

int DiDAZZezevo_lib::GetLineCount(int page) { return textCache ? textCache->GetLineCount(page) : 0; }

int DiDAZZezevo_lib::GetLineCaretPos(int page, int line, GPoint *first, GPoint *last) {
  if (!textCache || line < 1 || line > textCache->GetLineCount(page)) return 0;
  return textCache->GetLineRange(page, line, first, last);
}
