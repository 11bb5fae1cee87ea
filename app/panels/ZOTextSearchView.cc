/*
 * Runs a search in the player and keeps its hits as table rows ordered by page, each with its
 * context cut to fit around the hit. findWords empties the rows and starts a run; the player's
 * callback hands a page's hits to pageDelivered, which shortens and measures them. items,
 * shownTexts, redRanges and widths run parallel: a row has the same index in the four, so they
 * must be filled and cleared together. generation numbers the runs, and findWords and clear raise
 * it so that a late delivery of an older run is dropped.
 */
#include "app/panels/ZOTextSearchView.h"

#include <algorithm>
#include <cstdio>

#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/lumPDFPlayer.h"
#include "app/panels/PanelRows.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Text.h"
#include "platform/view/TextField.h"
#include "platform/view/Window.h"

namespace {

// Turns a "\r\n" pair into one space; a lone "\r" or "\n" stays. "ab\r\ncd" with its hit at 4
// becomes "ab cd" with the hit at 3. The hit itself is changed, so later reads of its contents see
// the new text.
void replaceLineBreaks(LMTextSelection &hit) {
  if (!hit.contents()) return;
  std::string text = *hit.contents();
  std::optional<std::size_t> hitAt = hit.contentsHitOffset();
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 1)) {
    text.replace(at, 2, " ");
    // The hit's offset moves with the text before it.
    if (hitAt && *hitAt > at) --*hitAt;
  }
  hit.setContents(std::move(text));
  hit.setContentsHitOffset(hitAt);
}

// The start of the character at or before byte at of UTF-8 text.
std::size_t characterStart(const std::string &text, std::size_t at) {
  at = std::min(at, text.size());
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// The byte offset n characters on from at (back when n < 0), clamped to the text.
std::size_t characterStep(const std::string &text, std::size_t at, long n) {
  // In "a한b", whose middle character takes bytes 1 to 3, one step on from 1 gives 4 and one back
  // from 4 gives 1.
  for (; n > 0 && at < text.size(); --n) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  for (; n < 0 && at > 0; ++n) at = characterStart(text, at - 1);
  return at;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The first place of words in text from byte from on, ASCII letters in
// either case (other characters as they are, so that offsets stay those of
// text).
std::size_t findIgnoringAsciiCase(const std::string &text, const std::string &words, std::size_t from = 0) {
  if (from > text.size()) return std::string::npos;
  auto it = std::search(text.begin() + std::ptrdiff_t(from), text.end(), words.begin(), words.end(),
                        [](char a, char b) { return asciiLower(a) == asciiLower(b); });
  return it == text.end() ? std::string::npos : std::size_t(it - text.begin());
}

long characterCount(const std::string &text, std::size_t from, std::size_t to) {
  long n = 0;
  for (std::size_t i = from; i < to && i < text.size(); ++i) n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  return n;
}

} // namespace

// Gives the byte offset and length of words in contents, or nothing when they are empty or not
// there. The length is that of words because ASCII case folding changes no byte count. With near
// given, the closest place wins: for "cat" in "cat cat", near 4 gives offset 4, and near 2 is a
// tie that goes to offset 0.
std::optional<std::pair<std::size_t, std::size_t>>
ZOTextSearchView::hitRange(const std::string &contents, const std::string &words, std::optional<std::size_t> near) {
  if (words.empty()) return std::nullopt;
  if (near) {
    // The hit's own words; when the context's text there differs (spacing),
    // the nearest place of them, earlier ones winning a tie.
    std::size_t best = std::string::npos, bestDistance = std::string::npos;
    for (std::size_t at = findIgnoringAsciiCase(contents, words); at != std::string::npos;
         at = findIgnoringAsciiCase(contents, words, at + 1)) {
      const std::size_t distance = at > *near ? at - *near : *near - at;
      if (distance < bestDistance) best = at, bestDistance = distance;
    }
    if (best != std::string::npos) return std::make_pair(best, words.size());
  }
  // The typed case first (what is coloured), then any case, as the search matched.
  std::size_t at = contents.find(words);
  if (at == std::string::npos) at = findIgnoringAsciiCase(contents, words);
  if (at == std::string::npos || at + words.size() > contents.size()) return std::nullopt;
  return std::make_pair(at, words.size());
}

// Returns contents whole when they fit in room, else the hit with as much context as fits and an
// ellipsis at each cut end. shownAt, when given, receives the byte offset of the hit in the
// returned text. The hit must lie in contents and be at least one byte long, as hitRange ensures.
std::string ZOTextSearchView::cutAroundHit(const std::string &contents, std::pair<std::size_t, std::size_t> hit,
                                           double room, const std::function<double(const std::string &)> &measure,
                                           std::size_t *shownAt) {
  static const std::string ellipsis = "\xe2\x80\xa6"; // U+2026
  if (shownAt) *shownAt = hit.first;
  if (measure(contents) <= room) return contents;
  // The ends are widened to whole characters, so that a hit offset inside a UTF-8 sequence does
  // not split it.
  const std::size_t hitFrom = characterStart(contents, hit.first);
  const std::size_t hitTo = characterStep(contents, characterStart(contents, hit.first + hit.second - 1), 1);
  auto shown = [&](long before, long after) {
    const std::size_t from = characterStep(contents, hitFrom, -before);
    const std::size_t to = characterStep(contents, hitTo, after);
    return (from > 0 ? ellipsis : "") + contents.substr(from, to - from) + (to < contents.size() ? ellipsis : "");
  };
  // n characters of context: all the text before the hit when that is at
  // most two thirds of them (the line's start stays), else a third before
  // and the rest after, as far as either side has text; the widest n that
  // fits is found by halving.
  const long beforeAll = characterCount(contents, 0, hitFrom);
  const long afterAll = characterCount(contents, hitTo, contents.size());
  long low = 0, high = beforeAll + afterAll;
  auto split = [&](long n) {
    // With 10 characters before and 50 after, n = 12 gives 4 before and 8 after, while n = 15
    // gives all 10 before and 5 after. With 40 before and 3 after, n = 12 gives 9 and 3, since
    // what the short side cannot use goes to the other.
    long before = beforeAll * 3 <= n * 2 ? beforeAll : std::min(beforeAll, std::max(n / 3, n - afterAll));
    return std::make_pair(before, std::min(afterAll, n - before));
  };
  while (low < high) {
    // Rounding up lets low = mid make progress: with low 5 and high 6, rounding down would give 5
    // again and loop for ever. If no context fits, low stays 0 and the hit is returned without
    // any, even when wider than room.
    const long mid = (low + high + 1) / 2;
    const auto [b, a] = split(mid);
    if (measure(shown(b, a)) <= room) low = mid;
    else high = mid - 1;
  }
  const auto [b, a] = split(low);
  if (shownAt) {
    // The hit moves by the text cut off in front and the three bytes of the ellipsis: a hit at 20
    // with the cut at 12 is shown at 3 + 20 - 12 = 11.
    const std::size_t from = characterStep(contents, hitFrom, -b);
    *shownAt = (from > 0 ? ellipsis.size() : 0) + hit.first - from;
  }
  return shown(b, a);
}

// The constructor cannot make the table its own data source or hand it to the field, because
// shared_from_this needs an owner; hence this second step. The table starts below fieldBand, the
// strip left for the field.
std::shared_ptr<ZOTextSearchView> ZOTextSearchView::create(const plat::Rect &frame) {
  const double w = frame.size.width, h = frame.size.height;
  auto v = std::make_shared<ZOTextSearchView>(plat::Rect{0, fieldBand, w, std::max(0.0, h - fieldBand)});
  v->setDataSource(std::static_pointer_cast<plat::TableDataSource>(v));
  v->setDelegate(std::static_pointer_cast<plat::TableDelegate>(v));
  v->ownField = plat::TextField::create({4, 4, std::max(0.0, w - 8), fieldBand - 8});
  v->ownField->setAutoresizingMask(plat::View::flexibleWidth);
  v->setSearchField(v->ownField);
  return v;
}

ZOTextSearchView::ZOTextSearchView(const plat::Rect &frame) : plat::TableView(frame) {
  setAutoresizingMask(plat::View::flexibleWidth | plat::View::flexibleHeight);
  setHeaderHeight(panels::rowLineHeight);
  setRowHeight(panels::rowLineHeight);
  addTableColumn({"Page", "Page", pageColumnWidth});
  addTableColumn({"Contents", "Contents", std::max(frame.size.width - pageColumnWidth, 40.0)});
}

void ZOTextSearchView::setSearchField(const std::shared_ptr<plat::TextField> &field) {
  searchField_ = field;
  if (field)
    field->setDelegate(
        std::static_pointer_cast<plat::EditorDelegate>(std::static_pointer_cast<ZOTextSearchView>(shared_from_this())));
}

std::shared_ptr<plat::View> ZOTextSearchView::panelView() {
  // box is weak, so the caller has to keep the returned view; while it lives, later calls return
  // the same one.
  if (std::shared_ptr<plat::View> b = box.lock()) return b;
  const plat::Rect f = frame();
  auto b = plat::View::create({0, 0, f.size.width, f.origin.y + f.size.height});
  b->setAutoresizingMask(plat::View::flexibleWidth | plat::View::flexibleHeight);
  if (ownField) b->addSubview(ownField);
  b->addSubview(shared_from_this());
  box = b;
  return b;
}

void ZOTextSearchView::find(const void *sender) {
  std::shared_ptr<plat::TextField> field = searchField();
  // The field as sender means its text is to be searched; another sender, such as null, only moves
  // the focus to the field.
  if (field && sender == field.get()) return findWords(field->text());
  if (field && field->window()) field->window()->makeFirstResponder(field.get());
}

void ZOTextSearchView::findWords(const std::string &words) {
  items.clear();
  shownTexts.clear();
  widths.clear();
  redRanges.clear();
  firstHitShown = false;
  // Raised before the old search is stopped, so that hits it may still deliver no longer match its
  // run number.
  ++generation;
  // Stopping clears the document's search words, so the same words search again.
  if (pdfDoc_) pdfDoc_->stopSearchText();
  reloadTableData();
  std::weak_ptr<ZOTextSearchView> weak = std::static_pointer_cast<ZOTextSearchView>(shared_from_this());
  plat::Dispatch::main()->async([weak] {
    std::shared_ptr<ZOTextSearchView> v = weak.lock();
    if (v && v->redrawDocumentView) v->redrawDocumentView();
  });
  auto request = std::make_shared<LMTextSelection>();
  request->setSearch(words);
  request->setCaseSensitive(false);
  request->setWholeWordOnly(false);
  request->setSearchOption(0);
  // Set before the search starts, because pageDelivered finds and colours the hits by it.
  lastSearchWord_ = words;
  if (!pdfDoc_) return;
  const unsigned run = generation;
  pdfDoc_->searchText(
      request,
      [weak, run](const LMTextFinder::Results &hits, int pageNo, int) {
        std::shared_ptr<ZOTextSearchView> v = weak.lock();
        if (v && v->generation == run) v->pageDelivered(hits, pageNo);
      },
      [](int) {});
}

void ZOTextSearchView::pageDelivered(const LMTextFinder::Results &hits, int pageNo) {
  int firstOfPage = notFound;
  if (hits && !hits->empty()) {
    // In front of the first later page: the rows stay ordered by page
    // however the two directions interleave.
    auto at = std::find_if(items.begin(), items.end(),
                           [pageNo](const std::shared_ptr<LMTextSelection> &s) { return s->pageNo() >= pageNo; });
    // With rows of pages 3 and 7, hits of page 5 go in at index 1.
    const std::size_t index = std::size_t(at - items.begin());
    // A row shows its hit: the context is cut to the column around it.
    const double room = headerRectOfColumn(1).size.width - contentsMargin;
    std::vector<std::shared_ptr<LMTextSelection>> page;
    std::vector<std::string> pageTexts;
    std::vector<double> pageWidths;
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> pageReds;
    for (const std::shared_ptr<LMTextSelection> &hit : *hits) {
      if (!hit) continue;
      // Done first, so that the offsets found below belong to the text that is cut and shown.
      replaceLineBreaks(*hit);
      const std::string contents = hit->contents().value_or("");
      std::optional<std::pair<std::size_t, std::size_t>> range =
          hitRange(contents, lastSearchWord_, hit->contentsHitOffset());
      page.push_back(hit);
      std::size_t shownAt = range ? range->first : 0;
      pageTexts.push_back(range && room > 0 ? cutAroundHit(contents, *range, room, panels::measuredTextWidth, &shownAt)
                                            : contents);
      // Red only where the hit is written as the words were typed.
      if (range && contents.compare(range->first, range->second, lastSearchWord_) == 0)
        pageReds.emplace_back(std::make_pair(shownAt, range->second));
      else pageReds.emplace_back(std::nullopt);
      pageWidths.push_back(panels::measuredTextWidth(pageTexts.back()));
      ++measured;
    }
    // Read before the rows move: with row 4 selected, three rows put in at index 1 make it row 7.
    // A selection before index needs no shift.
    const int selected = selectedRow();
    items.insert(items.begin() + std::ptrdiff_t(index), page.begin(), page.end());
    shownTexts.insert(shownTexts.begin() + std::ptrdiff_t(index), pageTexts.begin(), pageTexts.end());
    redRanges.insert(redRanges.begin() + std::ptrdiff_t(index), pageReds.begin(), pageReds.end());
    widths.insert(widths.begin() + std::ptrdiff_t(index), pageWidths.begin(), pageWidths.end());
    reloadTableData();
    // The selected hit stays selected when rows come in before it.
    if (selected >= int(index) && !page.empty()) selectRow(selected + int(page.size()));
    if (!page.empty()) firstOfPage = int(index);
  } else {
    reloadTableData();
  }
  // The search's first hit is selected and shown, so that stepping goes on
  // from it.
  if (firstOfPage != notFound && !firstHitShown) {
    firstHitShown = true;
    if (selectedRow() < 0) step(firstOfPage);
  }
}

// Wraps round: after the last of five rows, 4, comes 0. With nothing selected it is notFound,
// which step ignores.
int ZOTextSearchView::selectedRowToNextRow() const {
  const int row = selectedRow();
  if (row < 0 || items.empty()) return notFound;
  return row + 1 >= int(items.size()) ? 0 : row + 1;
}

int ZOTextSearchView::selectedRowToPrevRow() const {
  const int row = selectedRow();
  if (row < 0 || items.empty()) return notFound;
  return row == 0 ? int(items.size()) - 1 : row - 1;
}

void ZOTextSearchView::findNext() { step(selectedRowToNextRow()); }
void ZOTextSearchView::findPrev() { step(selectedRowToPrevRow()); }

void ZOTextSearchView::step(int row) {
  if (row == notFound) return;
  selectRow(row);
  // Called directly for its effect of going to the hit's page; the answer is not needed.
  tableShouldSelectRow(*this, row);
  scrollRowToVisible(row);
}

std::shared_ptr<LMTextSelection> ZOTextSearchView::getFocusItem() const {
  const int row = selectedRow();
  return row >= 0 && row < int(items.size()) ? items[std::size_t(row)] : nullptr;
}

std::string ZOTextSearchView::contentsOfRow(int row) const {
  if (row < 0 || row >= int(shownTexts.size())) return {};
  return shownTexts[std::size_t(row)];
}

// The range counts bytes in the row's shown text, not in the hit's full contents. It is empty for
// a hit written in another case than the typed words.
std::optional<std::pair<std::size_t, std::size_t>> ZOTextSearchView::coloredRange(int row) const {
  if (lastSearchWord_.empty() || row < 0 || row >= int(redRanges.size())) return std::nullopt;
  return redRanges[std::size_t(row)];
}

void ZOTextSearchView::clear() {
  // Deliveries of the run being stopped no longer match, so they cannot refill the emptied table.
  ++generation;
  if (pdfDoc_) pdfDoc_->stopSearchText();
  items.clear();
  shownTexts.clear();
  widths.clear();
  redRanges.clear();
  reloadTableData();
}

std::string ZOTextSearchView::textForCell(plat::TableView &, const std::string &column, int row) {
  if (row < 0 || row >= int(items.size())) return {};
  if (column == "Page") {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", items[std::size_t(row)]->pageNo());
    return buf;
  }
  if (column == "Contents") return contentsOfRow(row);
  return {};
}

std::optional<plat::AttributedString> ZOTextSearchView::attributedTextForCell(plat::TableView &table,
                                                                              const std::string &column, int row) {
  if (column != "Contents") return std::nullopt;
  const std::string text = textForCell(table, column, row);
  plat::AttributedString shown(text);
  if (std::optional<std::pair<std::size_t, std::size_t>> red = coloredRange(row)) {
    // The range is turned from bytes into UTF-16 units: in "한글 cat" the word "cat" lies at byte 7
    // but at unit 3.
    const std::size_t from = plat::text::utf16Offset(text, red->first);
    const std::size_t to = plat::text::utf16Offset(text, red->first + red->second);
    shown.addAttributes({from, to - from}, {.foregroundColor = plat::Color::rgb(1, 0, 0)});
  }
  return shown;
}

bool ZOTextSearchView::tableShouldSelectRow(plat::TableView &, int row) {
  if (row < 0 || row >= int(items.size()) || !pdfDoc_) return true;
  const int pageNo = items[std::size_t(row)]->pageNo();
  if (pageNo != pdfDoc_->currentPageNo()) {
    std::weak_ptr<ZOTextSearchView> weak = std::static_pointer_cast<ZOTextSearchView>(shared_from_this());
    pdfDoc_->gotoPage(pageNo, [weak](int) {
      std::shared_ptr<ZOTextSearchView> v = weak.lock();
      if (v && v->redrawDocumentView) v->redrawDocumentView();
    });
  }
  return true;
}

double ZOTextSearchView::tableHeightOfRow(plat::TableView &, int row) {
  if (row < 0 || row >= int(widths.size())) return panels::rowLineHeight;
  return panels::wrappedRowHeight(*this, widths[std::size_t(row)]);
}

bool ZOTextSearchView::editorShouldEndEditing(plat::Editor &editor) {
  // Ending the edit in the search field counts as asking for the search, since find sees the field
  // as its sender. Editing may end whichever editor it is.
  if (&editor == searchField().get()) find(&editor);
  return true;
}
