// The PDF page's text: search with context, caret selections and their
// handles, paragraphs, the text under an annotation, the carets of a
// text-markup annotation, box detection on the rendered page, and the
// page's text, text XML and images. Text work runs on the main engine
// object under the page's engine annotation lock; the exports pick the
// engine object that is not busy.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <memory>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Image/LMImageRecognition.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Page/LMZoomUnits.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "facade/DiDAZZezevoHelpers.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/Log.h"
#include "textout/TextSelection.h"
#include "util/GString.h"

namespace {

// A character scan of the area rule probes at most this many characters:
// a page of absurd words costs bounded work.
constexpr long areaCharacterBudget = 1L << 20;
// The caret handles' circle, in points of the view.
constexpr double handleDiameter = 6;

using OwnedSelection = std::unique_ptr<CTextSelection>;

// A coordinate as an int for the engine, NaN as 0 and beyond the range
// clamped.
int clampedInt(double v) {
  // NaN is the one value that differs from itself. It has to go first, since std::clamp would pass
  // it through and converting it to int is undefined.
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}
// Halves go away from zero: 2.5 becomes 3 here and 2 in truncatedInt. The two can therefore probe
// different positions for the same coordinate.
int roundedInt(double v) { return clampedInt(std::round(v)); }
int truncatedInt(double v) { return clampedInt(std::trunc(v)); }

// A caret index plus a signed amount, held inside an int.
int caretAdd(int a, long b) { return clampedInt(static_cast<double>(a) + static_cast<double>(b)); }

// A caret is a pair: x is the index of a word on the page and y the index of a character in that
// word. A double holds every int exactly, so converting back loses nothing.
plat::Point caretPoint(GPoint p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }

// An axis-aligned box with x1 <= x2 and y1 <= y2 when it comes from boxOf; the overlap and height
// arithmetic relies on that order.
struct GlyphBox {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // A negative side counts as 0, so two reversed sides cannot multiply to a positive area.
  double area() const { return std::max(0.0, x2 - x1) * std::max(0.0, y2 - y1); }
  double height() const { return y2 - y1; }
};

GlyphBox boxOf(const CParallelogram &p) {
  const TFRect r = p.GetBBox();
  return {std::min(r.x1, r.x2), std::min(r.y1, r.y2), std::max(r.x1, r.x2), std::max(r.y1, r.y2)};
}

// The overlap's area; 0 when the boxes do not meet.
double overlapArea(const GlyphBox &a, const GlyphBox &b) {
  // The larger of the lower edges and the smaller of the upper ones bound the common part. Boxes
  // (0, 0, 10, 10) and (5, 5, 20, 20) share (5, 5, 10, 10), an area of 25.
  const GlyphBox m{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
  return m.x2 > m.x1 && m.y2 > m.y1 ? m.area() : 0;
}

// The selection's characters, whole 4-byte characters.
std::wstring wideText(const CTextSelection *s) {
  // A missing selection, missing text and an empty text all give an empty string, so callers need
  // no check of their own.
  if (!s || !s->GetText() || s->GetTextLength() <= 0) return {};
  return std::wstring(s->GetText(), static_cast<std::size_t>(s->GetTextLength()));
}

std::string utf8Of(const std::wstring &w) { return ToNSString(w.data(), static_cast<int>(w.size())); }

// Page space to bounds space through the engine's converter at 1000 times
// the view's zoom.
struct BoundsConverter {
  // Borrowed, not owned: a converter must not outlive the engine object.
  DiDAZZezevo_lib *engine;
  int pageNo;
  // Takes the result of lmzoom::boundsMilliPercent. That factor of 1000 keeps three decimals in
  // the engine's integer result and is divided out again in operator().
  double zoom;
  plat::Point operator()(TFPoint p) const {
    const GPoint d = engine->PG2DP(pageNo, zoom, p);
    return {d.x / 1000.0, d.y / 1000.0};
  }
};

// The box's corners in the order used everywhere: P, P + v, P + u + v,
// P + u (u up the height, v along the baseline).
std::vector<TFPoint> cornersOf(const CParallelogram &b) {
  // With origin (0, 0), v (10, 0) and u (0, 5) the corners are (0, 0), (10, 0), (10, 5), (0, 5):
  // one walk around the box without crossing.
  const TFPoint p = b.origin;
  return {p, {p.x + b.v.x, p.y + b.v.y}, {p.x + b.u.x + b.v.x, p.y + b.u.y + b.v.y}, {p.x + b.u.x, p.y + b.u.y}};
}

// One word box into the record: its corners in page space and its closed
// quadrilateral in bounds space.
void addWordBox(LMTextSelection &record, const CParallelogram &box, const BoundsConverter &toBounds) {
  // Boxes are added to what the record already holds, so callers reset path and pathsOrigin first
  // when they fill a record anew.
  const std::vector<TFPoint> corners = cornersOf(box);
  LMTextSelection::Quad quad;
  for (const TFPoint &c : corners) quad.push_back({c.x, c.y});
  record.pathsOrigin().push_back(std::move(quad));
  if (!record.path()) record.setPath(plat::Path());
  plat::Path &path = *record.path();
  path.moveTo(toBounds(corners[0]));
  for (std::size_t i = 1; i < corners.size(); ++i) path.lineTo(toBounds(corners[i]));
  path.close();
}

// The record's frame is the box around all its word quadrilaterals; without a path it is an empty
// rectangle.
plat::Rect frameOf(const LMTextSelection &record) { return record.path() ? record.path()->bounds() : plat::Rect{}; }

// The axis-aligned box of a word box in bounds space.
plat::Rect boundsBoxOf(const CParallelogram &box, const BoundsConverter &toBounds) {
  // Converts two opposite corners and sorts them afterwards, as the conversion may turn an axis
  // round.
  const TFRect r = box.GetBBox();
  const plat::Point a = toBounds({r.x1, r.y1}), b = toBounds({r.x2, r.y2});
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

// The first point list of a positive multiple of four points.
const std::vector<plat::Point> *quadList(const std::vector<std::vector<plat::Point>> &lists) {
  // The result points into the caller's lists and is valid only as long as they are. Lists of 4 or
  // 8 points qualify, one of 6 is passed over.
  for (const std::vector<plat::Point> &l : lists)
    if (!l.empty() && l.size() % 4 == 0) return &l;
  return nullptr;
}

// An exact comparison of all the pixel's bytes, alpha included where there is one; the slightest
// difference in shade counts as another colour.
bool samePixel(const std::uint8_t *a, const std::uint8_t *b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

UIColor pickColorOf(const std::uint8_t *px, std::size_t bytesPerPixel) {
  // Three bytes carry no alpha and count as opaque. With any other size px[3] is read, so a pixel
  // must then have at least four bytes.
  const double alpha = bytesPerPixel == 3 ? 1.0 : px[3] / 255.0;
  return UIColor::rgb(px[0] / 255.0, px[1] / 255.0, px[2] / 255.0, alpha);
}

} // namespace

//------------------------------------------------------------------------
// search
//------------------------------------------------------------------------

std::optional<std::vector<std::shared_ptr<LMTextSelection>>>
LMZPDFPage::searchText(const std::shared_ptr<LMTextSelection> &request) {
  // The engine first finds all ranges in one call, then each range becomes a hit with context,
  // carets and boxes. Hits are stored one at a time under hitsLock, so getSearchedTextSelections
  // can return the first ones while later ones are still being built. Closing the page ends the
  // work with nullopt.
  if (isClosing() || !request || !parse) return std::nullopt;
  const std::string words = lm::trim(request->search());
  setSearchWords(words);
  // An empty search clears the earlier hits instead of leaving them on the page.
  if (words.empty()) {
    std::lock_guard<std::mutex> hold(hitsLock);
    setSearchedTextSelections({});
    return std::nullopt;
  }
  std::wstring wide;
  const wchar_t *w = ToWideChar(words, wide);
  const long wordsLength = static_cast<long>(wcslen(w));
  const int n = pageNo();
  OwnedSelection found;
  {
    // The block releases the page lock as soon as the engine's search returns, before hitsLock is
    // taken below; the two are not held together here.
    LMAnnotPageLock lock = LMAnnotPageLock::nested(parse, n);
    if (!lock.ok()) return std::nullopt;
    found.reset(parse->FindTextInPage(n, w, request->caseSensitive(), request->wholeWordOnly(), request->searchOption(),
                                      false, true, false, false));
  }
  if (!found) return std::nullopt;
  {
    // Old hits go only once the engine has returned a result. The loop below then appends to an
    // empty list.
    std::lock_guard<std::mutex> hold(hitsLock);
    setSearchedTextSelections({});
  }
  const BoundsConverter toBounds{parse, n, lmzoom::boundsMilliPercent(doc()->sourceZoom())};
  const long before = request->searchWordPrevCharCount(), after = request->searchWordNextCharCount();
  for (int i = 0; i < found->GetRangeSize(); ++i) {
    const GPointRange *range = found->GetRange(i);
    if (!range) continue;
    auto hit = std::make_shared<LMTextSelection>();
    hit->setPage(shared_from_this());
    hit->setPageNo(n);
    hit->setStartCaret(caretPoint(range->start));
    hit->setEndCaret(caretPoint(range->end));
    if (isClosing()) return std::nullopt;
    OwnedSelection selection(parse->SelectTextInRange(n, range->start, range->end, true));
    if (isClosing() || !selection) return std::nullopt;
    // Context runs over whole words where it meets the page's ends.
    const int lastWord = parse->GetWordCount(n) - 1;
    // The requested context is in characters but carets move by words, so half the number is used
    // as a word count. With 20 characters wanted and a hit at word 4, the start would be word -6
    // and becomes the page's beginning.
    GPoint from{caretAdd(range->start.x, -(before / 2)), range->start.y};
    if (from.x < 0) from = {0, 0};
    // Runs up to the end of the hit, not its start, so the text holds the context followed by the
    // hit itself.
    OwnedSelection beforeSel(parse->SelectTextInRange(n, from, range->end, true));
    if (isClosing() || !beforeSel) return std::nullopt;
    std::wstring b = wideText(beforeSel.get());
    GPoint to{caretAdd(range->end.x, after / 2), range->end.y};
    // INT_MAX as character index stands for the end of the word. With last word 99, a hit ending
    // at word 95 and 20 characters wanted, 105 is cut back to the end of word 99.
    if (after / 2 > 0 && to.x >= lastWord) to = {std::max(0, lastWord), INT_MAX};
    // The text after the hit is what a selection of the hit and its context
    // holds beyond the hit: one starting at the hit's end would lose the
    // blank between the hit's last word and the next.
    std::wstring a;
    const std::wstring hitText = wideText(selection.get());
    if (after / 2 > 0) {
      OwnedSelection withAfter(parse->SelectTextInRange(n, range->start, to, true));
      const std::wstring all = wideText(withAfter.get());
      // The remainder is taken only if the longer selection really begins with the hit's text;
      // otherwise the hit gets no context after it.
      if (all.compare(0, hitText.size(), hitText) == 0) a = all.substr(hitText.size());
    }
    // The excess is cut from the left, where the context begins, so the hit at the end survives.
    // For a search word of 5 characters and 20 before it, the last 25 characters stay.
    const long keepB = wordsLength + std::max(0L, before);
    if (static_cast<long>(b.size()) > keepB) b = b.substr(b.size() - static_cast<std::size_t>(keepB));
    if (!a.empty() && static_cast<long>(a.size()) > std::max(0L, after))
      a = a.substr(0, static_cast<std::size_t>(std::max(0L, after)));
    // The hit offset set below counts bytes of this UTF-8 string, not characters: with "né " in
    // front of the hit it is 4.
    hit->setContents(utf8Of(b + a));
    // The context before ends with the hit's own text.
    if (!hitText.empty() && b.size() >= hitText.size() &&
        b.compare(b.size() - hitText.size(), hitText.size(), hitText) == 0)
      hit->setContentsHitOffset(utf8Of(b.substr(0, b.size() - hitText.size())).size());
    hit->setSearch(request->search());
    hit->setColor(request->color());
    hit->setPath(plat::Path());
    hit->setPathsOrigin({});
    for (int k = 0; k < selection->GetWordBBox2Size(); ++k) {
      // Closing is checked again for every word box, because a long hit can outlast the document's
      // wish to close.
      std::shared_ptr<LMDocument> d = doc();
      if (!d || d->closing()) return std::nullopt;
      if (const CParallelogram *box = selection->GetWordBBox2(k)) addWordBox(*hit, *box, toBounds);
    }
    hit->setFrame(frameOf(*hit));
    std::lock_guard<std::mutex> hold(hitsLock);
    std::shared_ptr<LMDocument> d = doc();
    // The base class getter is called on purpose: this class's own takes hitsLock, which is
    // already held here, and a std::mutex must not be locked twice by one thread.
    std::vector<std::shared_ptr<LMTextSelection>> kept = LMPage::getSearchedTextSelections();
    // If the document has moved on to other words during the search, this page's hits are out of
    // date and the list is emptied instead of extended.
    if (d && d->searchWords() == searchWords()) {
      kept.push_back(hit);
      setSearchedTextSelections(std::move(kept));
    } else {
      setSearchedTextSelections({});
    }
  }
  // The page's own getter compares the search words once more, so a search overtaken at the very
  // end returns nullopt. It locks hitsLock itself, which the loop's guards have released by now.
  std::vector<std::shared_ptr<LMTextSelection>> kept = getSearchedTextSelections();
  if (kept.empty()) return std::nullopt;
  return kept;
}

// Reading also tidies up: hits stored for words other than the document's current ones are dropped
// here, and the caller gets an empty list.
std::vector<std::shared_ptr<LMTextSelection>> LMZPDFPage::getSearchedTextSelections() {
  std::shared_ptr<LMDocument> d = doc();
  if (!d || d->closing()) return {};
  std::lock_guard<std::mutex> hold(hitsLock);
  if (searchWords() == d->searchWords()) return LMPage::getSearchedTextSelections();
  setSearchedTextSelections({});
  return {};
}

//------------------------------------------------------------------------
// carets
//------------------------------------------------------------------------

bool LMZPDFPage::caretSelection(const std::shared_ptr<LMTextSelection> &sel, int n, bool findOnly) {
  // Turns the two points of sel into carets, the carets into an engine selection, and that into
  // text, word boxes and handles. Nothing in sel is written until the selection exists, so every
  // false return leaves it as it was.
  if (isClosing() || !sel || !parse) return false;
  const double sz = doc()->sourceZoom();
  LMAnnotPageLock lock = LMAnnotPageLock::nested(parse, n);
  if (!lock.ok()) return false;
  // The zoom loses its fraction here, and the points below go in as truncated thousandths: 12.3456
  // becomes 12345.
  const double milliPercent = truncatedInt(lmzoom::boundsMilliPercent(sz));
  GPoint start, end;
  const plat::Point p1 = sel->pt1(), p2 = sel->pt2();
  if (!IOS_PDFZezevo_findCaretPos(n, milliPercent, truncatedInt(p1.x * 1000), truncatedInt(p1.y * 1000), &start.x,
                                  &start.y, parse))
    return false;
  // A find-only request asks whether there is a caret at pt1; pt2 is not looked at and sel is not
  // changed.
  if (findOnly) return true;
  if (!IOS_PDFZezevo_findCaretPos(n, milliPercent, truncatedInt(p2.x * 1000), truncatedInt(p2.y * 1000), &end.x, &end.y,
                                  parse))
    return false;
  // Both points fell on one caret, which would select nothing. From caret (7, 3) a character pick
  // selects (7, 3) to (7, 4), any other text pick the whole word, (7, 0) to (7, INT_MAX).
  if (sel->textPick() && start.x == end.x && start.y == end.y) {
    if (sel->characterPick()) {
      end = {start.x, caretAdd(start.y, 1)};
    } else {
      start.y = 0;
      end = {start.x, INT_MAX};
    }
  }
  OwnedSelection selection(parse->SelectTextInRange(n, start, end, true));
  if (!selection) return false;
  sel->setContents(ToNSString(selection.get()));
  sel->setPath(plat::Path());
  sel->setPageNo(pageNo());
  sel->setPage(shared_from_this());
  sel->setPathsOrigin({});
  // The carets stored are those the engine's selection reports, not the ones found from the
  // points.
  sel->setStartCaret(caretPoint(selection->GetStart()));
  sel->setEndCaret(caretPoint(selection->GetEnd()));
  // Compares the carets found from the points, word first and then character: a start at (7, 3)
  // with an end at (5, 0) means the points came in reverse order.
  if (sel->textPick()) sel->setNeedSwapPt(end.x < start.x || (end.x == start.x && end.y < start.y));
  const BoundsConverter toBounds{parse, n, lmzoom::boundsMilliPercent(sz)};
  // Divided by the source zoom, so that the circle keeps its size in the view: at a zoom of 2 it
  // is 3 units wide in bounds space.
  const double d = handleDiameter / sz, r = d / 2;
  const int count = selection->GetWordBBox2Size();
  for (int i = 0; i < count; ++i) {
    const CParallelogram *box = selection->GetWordBBox2(i);
    if (!box) continue;
    const plat::Rect R = boundsBoxOf(*box, toBounds);
    // The start handle is a line along the first box's minX edge, with a circle centred on that
    // edge and lying just outside minY.
    if (i == 0) {
      plat::Path handle;
      handle.moveTo({R.minX(), R.maxY()});
      handle.lineTo({R.minX(), R.minY()});
      handle.addEllipse({R.minX() - r, R.minY() - d, d, d});
      sel->setPathCaret(handle);
      if (sel->textPick()) sel->setPathStartCaret(handle);
    }
    // The end handle mirrors the start: the line follows maxX and the circle lies beyond maxY. A
    // selection of a single box gets both handles.
    if (i == count - 1) {
      plat::Path handle;
      handle.moveTo({R.maxX(), R.minY()});
      handle.lineTo({R.maxX(), R.maxY()});
      handle.addEllipse({R.maxX() - r, R.maxY(), d, d});
      // pathCaret collects both handles in one path, while a text pick also keeps them apart as
      // start and end.
      if (std::optional<plat::Path> caret = sel->pathCaret()) {
        caret->append(handle);
        sel->setPathCaret(std::move(caret));
      }
      if (sel->textPick()) sel->setPathEndCaret(handle);
    }
    addWordBox(*sel, *box, toBounds);
  }
  sel->setFrame(frameOf(*sel));
  return true;
}

std::optional<bool> LMZPDFPage::textCaret(const std::shared_ptr<LMTextSelection> &selection) {
  // The null check here only protects the read of findOnly; caretSelection itself turns a null
  // selection down.
  return caretSelection(selection, pageNo(), selection && selection->findOnly());
}

std::optional<std::vector<plat::Point>>
LMZPDFPage::findCaretForHighlightWithZoom(const std::shared_ptr<LMTextSelection> &sel, float zoom) {
  if (isClosing() || !sel) return std::nullopt;
  plat::Point p1 = sel->pt1(), p2 = sel->pt2();
  // A zoom of 0 means the points are in bounds space already. Otherwise they are view points: at
  // zoom 2 and source zoom 1.5, an x of 300 becomes 100.
  if (zoom != 0) {
    const double by = zoom * doc()->sourceZoom();
    p1 = {p1.x / by, p1.y / by};
    p2 = {p2.x / by, p2.y / by};
  }
  // Both coordinates are reduced to single precision before they are stored and used, so later
  // arithmetic starts from float values.
  auto single = [](plat::Point p) { return plat::Point{static_cast<float>(p.x), static_cast<float>(p.y)}; };
  p1 = single(p1);
  p2 = single(p2);
  sel->setPt1(p1);
  sel->setPt2(p2);
  // Both points move to the height midway between them, so the two probes lie on one horizontal
  // line: heights of 10 and 30 both become 20. These changed points stay in sel even if no caret
  // is found.
  if (zoom != 0) {
    const float y1 = static_cast<float>(p1.y), y2 = static_cast<float>(p2.y);
    const float y = y1 + (y2 - y1) * 0.5f;
    sel->setPt1({p1.x, y});
    sel->setPt2({p2.x, y});
  }
  // Uses the selection's own page number, which may differ from this page's, and ignores its
  // findOnly flag because the carets are needed.
  if (!caretSelection(sel, sel->pageNo(), false)) return std::nullopt;
  return std::vector<plat::Point>{sel->startCaret(), sel->endCaret()};
}

//------------------------------------------------------------------------
// paragraphs
//------------------------------------------------------------------------

void LMZPDFPage::parseTextParagraphSelection(std::vector<std::shared_ptr<LMTextSelection>> &into,
                                             const CTextSelection *ranges) {
  // Adds one record per range to the end of the list without clearing it, which lets
  // getTextParagraph gather several columns into one list in column order. A range the engine
  // cannot select is left out.
  if (isClosing() || !ranges || !parse) return;
  const int n = pageNo();
  const BoundsConverter toBounds{parse, n, lmzoom::boundsMilliPercent(doc()->sourceZoom())};
  for (int i = 0; i < ranges->GetRangeSize(); ++i) {
    const GPointRange *range = ranges->GetRange(i);
    if (!range) continue;
    OwnedSelection selection(parse->SelectTextInRange(n, range->start, range->end, true));
    if (!selection) continue;
    auto record = std::make_shared<LMTextSelection>();
    record->setPath(plat::Path());
    record->setStartCaret(caretPoint(selection->GetStart()));
    record->setEndCaret(caretPoint(selection->GetEnd()));
    record->setPageNo(n);
    record->setPage(shared_from_this());
    // Yellow at 30 percent opacity.
    record->setColor(plat::Color::rgb(1, 1, 0, 0.3));
    for (int k = 0; k < selection->GetWordBBox2Size(); ++k)
      if (const CParallelogram *box = selection->GetWordBBox2(k)) addWordBox(*record, *box, toBounds);
    record->setContents(ToNSString(selection.get()));
    record->setFrame(frameOf(*record));
    into.push_back(std::move(record));
  }
}

std::optional<std::vector<std::shared_ptr<LMTextSelection>>> LMZPDFPage::getTextParagraph() {
  if (isClosing() || !parse) return std::nullopt;
  // Held for the whole read, so a second caller waits and then finds the stored result instead of
  // reading the page again.
  std::lock_guard<std::mutex> once(paragraphLock);
  // Asks the base class for the stored list; this override would try to take paragraphLock a
  // second time.
  if (std::optional<std::vector<std::shared_ptr<LMTextSelection>>> kept = LMPage::getTextParagraph()) return kept;
  const int n = pageNo();
  LMAnnotPageLock lock = LMAnnotPageLock::nested(parse, n);
  if (!lock.ok()) return std::nullopt;
  // Counts actual reads of the page; answers from the stored list do not get this far.
  ++paragraphReads_;
  std::vector<std::shared_ptr<LMTextSelection>> paragraphs;
  const int columns = parse->GetTextColumnCount(n, -1);
  // Without columns the page is selected as a whole, with -1 in the place of the column number.
  if (columns <= 0) {
    OwnedSelection all(parse->SelectTextInPage(n, -1, -1, 1));
    if (all) parseTextParagraphSelection(paragraphs, all.get());
  } else {
    for (int k = 0; k < columns; ++k) {
      OwnedSelection column(parse->SelectTextInPage(n, -1, k, 1));
      if (column) parseTextParagraphSelection(paragraphs, column.get());
    }
  }
  // Stored even when no paragraph was found.
  setTextParagraph(paragraphs);
  return paragraphs;
}

//------------------------------------------------------------------------
// text under annotations and carets of text markup
//------------------------------------------------------------------------

bool LMZPDFPage::markupCarets(const std::vector<plat::Point> &quads, plat::Point &startOut, plat::Point &endOut) {
  // Expects a list as quadList returns it, a positive multiple of four points; with fewer than
  // three, N - 3 would wrap around. The points are scaled by the source zoom and probed at 100
  // percent.
  const double s = doc()->sourceZoom();
  const int n = pageNo();
  const std::size_t N = quads.size();
  auto scaled = [&](std::size_t i) { return plat::Point{quads[i].x * s, quads[i].y * s}; };
  GPoint start, end;
  {
    // Points 0 and 2 are opposite corners of the first quadrilateral, so their differences are its
    // width and height.
    const plat::Point A = scaled(0), E = scaled(2);
    const double dx = std::fabs(A.x - E.x), dy = std::fabs(A.y - E.y), m = 0.25 * std::min(dx, dy);
    // A corner lies on the edge of the text, so the probe moves inwards along the shorter side by
    // a quarter of it. For A (0, 0) and E (100, 20) that is (0, 5); if it finds no caret, (5, 0)
    // is tried next.
    const plat::Point first = dx >= dy ? plat::Point{A.x, A.y + m} : plat::Point{A.x + m, A.y};
    if (!IOS_PDFZezevo_findCaretPos(n, 100, roundedInt(first.x), roundedInt(first.y), &start.x, &start.y, parse)) {
      const plat::Point second = dx > dy ? plat::Point{A.x + m, A.y} : plat::Point{A.x, A.y + m};
      if (!IOS_PDFZezevo_findCaretPos(n, 100, truncatedInt(second.x), truncatedInt(second.y), &start.x, &start.y,
                                      parse))
        return false;
    }
  }
  // Points 1 and 3 of the last quadrilateral, the other diagonal. With two quadrilaterals these
  // are points 5 and 7 of the list.
  const plat::Point B = scaled(N - 3), D = scaled(N - 1);
  const double dx = std::fabs(B.x - D.x), dy = std::fabs(B.y - D.y), m = 0.5 * std::min(dx, dy);
  // The end probe goes back from D by half the shorter side: for a box 100 wide and 20 high it
  // lies 10 below D's y value.
  const plat::Point probe = dy > dx ? plat::Point{D.x - m, D.y} : plat::Point{D.x, D.y - m};
  // If there is no caret at the end, or the same one as at the start, the markup still covers one
  // character after the start.
  if (!IOS_PDFZezevo_findCaretPos(n, 100, roundedInt(probe.x), roundedInt(probe.y), &end.x, &end.y, parse) ||
      (end.x == start.x && end.y == start.y))
    end = {start.x, caretAdd(start.y, 1)};
  startOut = caretPoint(start);
  endOut = caretPoint(end);
  return true;
}

std::optional<std::string> LMZPDFPage::textUnderMarkup(const std::shared_ptr<LMAnnotation> &annotation) {
  std::optional<LMAnnotation::PathList> lists = annotation->pathList();
  if (!lists || lists->empty()) return std::nullopt;
  LMAnnotPageLock lock = LMAnnotPageLock::nested(parse, pageNo());
  if (!lock.ok()) return std::nullopt;
  // This copy has to live until markupCarets has run, since quads points into it.
  std::vector<std::vector<plat::Point>> points(lists->begin(), lists->end());
  const std::vector<plat::Point> *quads = quadList(points);
  if (!quads) return std::nullopt;
  plat::Point start, end;
  // An empty string says that the markup is there but no text was found at its start; nullopt is
  // kept for markup without usable quadrilaterals or a page that could not be locked.
  if (!markupCarets(*quads, start, end)) return std::string();
  return ToNSString(std::unique_ptr<GString>(
                        IOS_PDFZezevo_getTextInRange(pageNo(), static_cast<int>(start.x), static_cast<int>(start.y),
                                                     static_cast<int>(end.x), static_cast<int>(end.y), parse)))
      .value_or("");
}

std::optional<std::string> LMZPDFPage::textInArea(const std::shared_ptr<LMAnnotation> &annotation) {
  const int n = pageNo();
  LMAnnotPageLock lock = LMAnnotPageLock::nested(parse, n);
  if (!lock.ok()) return std::nullopt;
  // If the bounds cannot be converted the area is an empty rectangle. It overlaps nothing, so the
  // method ends with nullopt.
  const plat::Rect q = documentRect(annotation->getBounds()).value_or(plat::Rect{});
  const GlyphBox Q{std::min(q.minX(), q.maxX()), std::min(q.minY(), q.maxY()), std::max(q.minX(), q.maxX()),
                   std::max(q.minY(), q.maxY())};
  OwnedSelection paragraphs(parse->SelectTextInPage(n, -1, -1, 1));
  if (!paragraphs) return std::nullopt;
  std::string result;
  // The box of the last character appended: the next run is set apart from
  // it by a blank on the same line, a line break otherwise.
  std::optional<GlyphBox> anchor;
  long budget = areaCharacterBudget;
  // The stretch of one word that lies in the area, from its first to its last matching character.
  // The two boxes serve to place it against its neighbours.
  struct Run {
    GPoint start, end;
    GlyphBox firstBox, lastBox;
  };
  auto appendRun = [&](const Run &run) {
    OwnedSelection text(parse->SelectTextInRange(n, run.start, run.end, true));
    if (!text) return;
    if (!result.empty() && anchor) {
      const GlyphBox &second = run.firstBox;
      // Two runs share a line if their y1 values differ by less than 0.6 of the later run's first
      // character height: at height 10 a shift of 5 gives a blank, one of 7 a line break.
      result += std::fabs(anchor->y1 - second.y1) < 0.6 * second.height() ? " " : "\r\n";
    }
    result += ToNSString(text.get()).value_or("");
    anchor = run.lastBox;
  };
  for (int i = 0; i < paragraphs->GetRangeSize() && budget > 0; ++i) {
    const GPointRange *range = paragraphs->GetRange(i);
    if (!range) continue;
    // A quick test by word boxes comes first, so that paragraphs away from the area are not
    // scanned character by character.
    OwnedSelection boxes(parse->SelectTextInRange(n, range->start, range->end, false));
    if (!boxes) continue;
    bool meets = false;
    for (int k = 0; k < boxes->GetWordBBox2Size() && !meets; ++k) {
      const CParallelogram *p = boxes->GetWordBBox2(k);
      if (!p) continue;
      const GlyphBox b = boxOf(*p);
      // Measured against the smaller of the two, so a small area inside a long word still counts:
      // 16 units within a box of 1000 need only more than 8.
      meets = overlapArea(Q, b) > 0.5 * std::min(Q.area(), b.area());
    }
    if (!meets) continue;
    std::optional<Run> run;
    for (int w = std::max(0, range->start.x); w <= range->end.x && budget > 0; ++w) {
      // The number of characters in a word is not asked for; the loop goes on until a probe
      // selects nothing. Characters outside the area use up the budget too, as continue still runs
      // the decrement.
      for (int c = 0; budget > 0; ++c, --budget) {
        OwnedSelection one(parse->SelectTextInRange(n, GPoint{w, c}, GPoint{w, c + 1}, false));
        // Past the word's end nothing is selected.
        if (!one || one->GetStart().x != w || one->GetWordBBox2Size() < 1 || !one->GetWordBBox2(0)) break;
        const GlyphBox k = boxOf(*one->GetWordBBox2(0));
        // More than half of the character itself must lie in the area. The negated test also skips
        // a character box without area.
        if (!(overlapArea(Q, k) > 0.5 * k.area())) continue;
        if (!run) {
          run = Run{{w, c}, {w, c + 1}, k, k};
        } else if (run->start.x == w) {
          // The run is stretched to this character, which takes in any characters of the same word
          // passed over in between.
          run->end = {w, c + 1};
          run->lastBox = k;
        } else {
          // A match in another word closes the run, so the choice between blank and line break is
          // made between any two words.
          appendRun(*run);
          run = Run{{w, c}, {w, c + 1}, k, k};
        }
      }
    }
    // The paragraph's last run has no following word to close it. The anchor is kept, so the next
    // paragraph's text is set apart from this one.
    if (run) appendRun(*run);
  }
  if (result.empty()) return std::nullopt;
  return result;
}

std::optional<std::string> LMZPDFPage::getAreaTextAnnotation(const std::shared_ptr<LMAnnotation> &annotation) {
  if (isClosing() || !annotation || !parse) return std::nullopt;
  // Text markup is read between carets found from its quadrilaterals, any other annotation by the
  // characters its rectangle covers.
  return annotation->isTextSelectionPath() ? textUnderMarkup(annotation) : textInArea(annotation);
}

bool LMZPDFPage::updateTextSelection(const std::shared_ptr<LMMarkupAnnotationParam> &param) {
  if (isClosing() || !param || !parse || !lmAnnotKindIsTextMarkup(param->kind()) || param->paths().empty())
    return false;
  const std::vector<plat::Point> *quads = quadList(param->paths());
  if (!quads) return false;
  plat::Point start, end;
  // The parameter's carets are written only when markupCarets succeeds; on failure they keep their
  // earlier values.
  if (!markupCarets(*quads, start, end)) return false;
  param->setStartCaret(start);
  param->setEndCaret(end);
  return true;
}

bool LMZPDFPage::updateTextSelectionWithAnnotation(const std::shared_ptr<LMAnnotation> &annotation) {
  if (isClosing() || !annotation || annotation->isInstant()) return false;
  // The parameter a markup annotation is made from: its kind and its
  // quadrilaterals.
  auto param = std::make_shared<LMMarkupAnnotationParam>();
  param->setType(annotation->type());
  if (std::optional<LMAnnotation::PathList> lists = annotation->pathList())
    param->setPaths(std::vector<LMMarkupAnnotationParam::Stroke>(lists->begin(), lists->end()));
  // Goes through the same path as a parameter from outside, so the check on the kind of annotation
  // applies here too. An annotation without a path list fails there because the parameter has no
  // paths.
  const bool found = updateTextSelection(param);
  // Copied whatever the result: after a failure the annotation gets the carets of the fresh
  // parameter, not its own earlier ones.
  annotation->setStartCaret(param->startCaret());
  annotation->setEndCaret(param->endCaret());
  return found;
}

//------------------------------------------------------------------------
// box detection
//------------------------------------------------------------------------

std::shared_ptr<LMImage> LMZPDFPage::detectBoxWithPickPoint(plat::Point point) {
  // Walks left, right, up and down from the picked pixel until the colour changes, and takes those
  // four places as the box. Only the pixel's own row and column are looked at, not the whole area.
  if (isClosing()) return nullptr;
  auto request = std::make_shared<LMImage>(0, 0, 8, 24);
  request->setMaxSize(getBounds().size);
  std::shared_ptr<LMImage> image = getThumbnailImage(request);
  if (!image || !image->buffer()) return nullptr;
  const double s = doc()->sourceZoom();
  const long W = static_cast<long>(image->width()), H = static_cast<long>(image->height());
  // Bounds space times the source zoom gives pixels of the rendered image.
  const double fx = s * point.x, fy = s * point.y;
  // A point off the rendered page has no pixel to compare with.
  if (!(fx >= 0 && fy >= 0 && fx < W && fy < H)) {
    plat::log::printf(plat::LogLevel::Warning, "detectBoxWithPickPoint: point (%g, %g) outside the page", point.x,
                      point.y);
    return nullptr;
  }
  // Both values are known to be inside the image here, so the casts round down to a valid pixel.
  const long x0 = static_cast<long>(fx), y0 = static_cast<long>(fy);
  const std::size_t bpp = image->bytesPerPixel();
  const std::size_t row = image->bytesPerRow();
  const std::uint8_t *px = image->buffer();
  // Rows are bytesPerRow apart, which may be more than width times pixel size, so positions have
  // to be worked out from it.
  auto at = [&](long x, long y) { return px + static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x) * bpp; };
  const std::uint8_t *pick = at(x0, y0);
  // Where no change of colour is found, the image's edge is the side of the box. The loops need
  // not test the edge pixel, since it is the preset result.
  long left = 0, right = W - 1, top = 0, bottom = H - 1;
  for (long x = x0; x >= 1; --x)
    if (!samePixel(at(x, y0), pick, bpp)) {
      left = x;
      break;
    }
  for (long x = x0; x <= W - 2; ++x)
    if (!samePixel(at(x, y0), pick, bpp)) {
      right = x;
      break;
    }
  for (long y = y0; y >= 1; --y)
    if (!samePixel(at(x0, y), pick, bpp)) {
      top = y;
      break;
    }
  for (long y = y0; y <= H - 2; ++y)
    if (!samePixel(at(x0, y), pick, bpp)) {
      bottom = y;
      break;
    }
  auto found = std::make_shared<LMImageRecognition>();
  // Pixels back to bounds space: a left of 30 and a right of 90 at zoom 2 give x 15 and width 30.
  found->setBounds({left / s, top / s, (right - left) / s, (bottom - top) / s});
  found->setPickColor(pickColorOf(pick, bpp));
  found->setPickPoint(point);
  image->setRecognitionResult(found);
  return image;
}

std::shared_ptr<LMImage> LMZPDFPage::detectBoxWithPickRect(plat::Rect rect) {
  if (isClosing()) return nullptr;
  const plat::Rect bounds = getBounds();
  // The comparisons are negated so that NaN fails them as well: an origin becomes 0 and a size
  // that of the page.
  if (!(rect.origin.x >= 0)) rect.origin.x = 0;
  if (!(rect.origin.y >= 0)) rect.origin.y = 0;
  if (!(rect.size.width <= bounds.size.width)) rect.size.width = bounds.size.width;
  if (!(rect.size.height <= bounds.size.height)) rect.size.height = bounds.size.height;
  std::shared_ptr<LMImage> image = getImagePageSliceBounds(rect, bounds);
  if (!image) return nullptr;
  const long W = static_cast<long>(image->width()), H = static_cast<long>(image->height());
  // Without pixels the image is returned as it is, with no recognition result attached.
  if (W <= 0 || H <= 0 || !image->buffer()) return image;
  const std::size_t bpp = image->bytesPerPixel();
  const std::size_t row = image->bytesPerRow();
  const std::uint8_t *px = image->buffer();
  auto at = [&](long x, long y) { return px + static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x) * bpp; };
  // The slice's top left pixel is taken as the background; whatever differs from it counts as
  // content.
  const std::uint8_t *background = at(0, 0);
  auto columnHas = [&](long x, long y1, long y2) {
    for (long y = y1; y <= y2; ++y)
      if (!samePixel(at(x, y), background, bpp)) return true;
    return false;
  };
  auto rowHas = [&](long y, long x1, long x2) {
    for (long x = x1; x <= x2; ++x)
      if (!samePixel(at(x, y), background, bpp)) return true;
    return false;
  };
  long left = -1;
  for (long x = 0; x < W && left < 0; ++x)
    if (columnHas(x, 0, H - 1)) left = x;
  // A slice of one even colour has no content, and the image goes back without a result.
  if (left < 0) return image;
  long right = W - 1;
  for (long x = W - 1; x >= left + 1; --x)
    if (columnHas(x, 0, H - 1)) {
      right = x;
      break;
    }
  long top = 0;
  // Only the columns from left to right are searched, as those outside hold nothing but
  // background.
  for (long y = 0; y < H; ++y)
    if (rowHas(y, left, right)) {
      top = y;
      break;
    }
  long bottom = H - 1;
  for (long y = H - 1; y >= top + 1; --y)
    if (rowHas(y, left, right)) {
      bottom = y;
      break;
    }
  const double s = doc()->sourceZoom();
  auto found = std::make_shared<LMImageRecognition>();
  found->setPickBounds(rect);
  // The last column and row belong to the box, hence the + 1: columns 10 to 19 are 10 pixels, 5
  // units at zoom 2. The slice's origin is added to get back to page bounds.
  found->setBounds({rect.origin.x + left / s, rect.origin.y + top / s, (right - left + 1) / s, (bottom - top + 1) / s});
  // The lowest row with content gives the colour.
  for (long y = top; y <= bottom; ++y)
    for (long x = left; x <= right; ++x)
      if (!samePixel(at(x, y), background, bpp)) {
        // The break leaves only the inner loop, so each lower row with content replaces the
        // colour, and the leftmost differing pixel of the last one remains. Its alpha is set to
        // opaque.
        found->setPickColor(pickColorOf(at(x, y), bpp).withAlpha(1));
        break;
      }
  image->setRecognitionResult(found);
  return image;
}

//------------------------------------------------------------------------
// page text, text XML, images
//------------------------------------------------------------------------

DiDAZZezevo_lib *LMZPDFPage::waitLockDoc() {
  // Tries the main object, then the page object, then the thumbnail object, and returns the first
  // that can be locked. Null means that the page is closing or has no main object.
  if (isClosing() || !parse) return nullptr;
  if (parse->checkCanLockDoc()) return parse;
  DiDAZZezevo_lib *tried = page ? page : parse;
  if (tried->checkCanLockDoc()) return tried;
  if (thumb) tried = thumb;
  if (tried->checkCanLockDoc()) return tried;
  // All were busy: taking the lock waits for the last object tried, and it is given back at once.
  // The caller receives the object unlocked.
  tried->LockDoc();
  tried->UnlockDoc();
  return tried;
}

std::optional<std::string> LMZPDFPage::text() {
  DiDAZZezevo_lib *engine = waitLockDoc();
  if (!engine) return std::nullopt;
  // The whole page in one selection; the owning pointer frees it after the text has been copied.
  OwnedSelection all(engine->SelectTextInPage(pageNo(), -1, -1, 0));
  return ToNSString(all.get());
}

std::optional<std::string> LMZPDFPage::textXMLData() {
  DiDAZZezevo_lib *engine = waitLockDoc();
  if (!engine) return std::nullopt;
  std::unique_ptr<GString> xml(engine->GetTextInPageAsXML(pageNo(), -1));
  if (!xml) return std::nullopt;
  // Built with the explicit length, so a zero byte would not cut the XML short.
  return std::string(xml->getCString(), static_cast<std::size_t>(xml->getLength()));
}

std::optional<std::vector<std::shared_ptr<LMImage>>> LMZPDFPage::images() {
  DiDAZZezevo_lib *engine = waitLockDoc();
  if (!engine) return std::nullopt;
  const int n = pageNo();
  const int count = engine->GetImageBlockCount(n);
  // A page without images gives nullopt, not an empty list.
  if (count <= 0) return std::nullopt;
  // Without a page-rendering object (a parse-only open) the main object
  // holds the same document.
  DiDAZZezevo_lib *boxes = renderEngine();
  std::vector<std::shared_ptr<LMImage>> list;
  for (int i = 0; i < count; ++i) {
    int num = 0, gen = 0;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Reference and box come from the rendering object, the filters from the main one; block index
    // i must mean the same image in both. Values the engine does not fill in stay 0.
    boxes->GetImageBlockRef(n, i, &num, &gen);
    boxes->GetImageBlockBBox(n, i, &x1, &y1, &x2, &y2);
    std::unique_ptr<GString> filters(parse->GetImageBlockFilters(n, i));
    std::optional<std::string> filter;
    if (filters) filter = ToUTF8String(filters.get());
    auto image = std::make_shared<LMImage>(0, 0, 8, 24);
    // The engine gives two corners, the model wants origin and size: (10, 20) and (110, 70) become
    // a box of 100 by 50 at (10, 20).
    image->setPageBounds({x1, y1, x2 - x1, y2 - y1});
    image->setPageNo(n);
    image->setRefNo(num);
    // An image whose data cannot be read stays in the list with its place and reference number but
    // no data.
    if (std::optional<std::string> data = getImageAppearanceFilter(num, filter))
      image->setImageData(std::make_shared<const std::string>(std::move(*data)));
    list.push_back(std::move(image));
  }
  return list;
}
