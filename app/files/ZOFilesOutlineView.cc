/*
 * Shows a borrowed list of file items as rows, with one selection and a scroll position counted in
 * whole rows. Arrow keys, typed characters and clicks end in selectRow(), which checks the row,
 * scrolls until it shows and asks for a redraw. The cells refer weakly to the items from top on,
 * so they must be made again when the list, top or the frame changes. Whoever rebuilds the list
 * must call setRows() or reloadData() before the view is used again.
 */
#include "app/files/ZOFilesOutlineView.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/files/ZOFileItem.h"
#include "platform/base/Text.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextLayout.h"
#include "platform/view/Event.h"
#include "platform/view/Window.h"

namespace {

constexpr double textLeft = 56;
constexpr double iconLeft = 12;
constexpr double textSize = 16;

// The one character of a key event, or 0 for none or more than one.
char32_t singleCharacter(const std::string &s) {
  if (s.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(s[0]);
  // The lead byte gives the length, and 0 marks a byte that cannot start a character. EF 9C 80 has
  // length 3: 0x0F, then 0x3DC, then 0xF700.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || n != s.size()) return 0;
  char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned char k = static_cast<unsigned char>(s[i]);
    if ((k & 0xC0) != 0x80) return 0;
    v = (v << 6) | (k & 0x3F);
  }
  return v;
}

// Names need not be UTF-8; what is shown is, with U+FFFD for each bad byte.
std::string shownName(const std::string &name) {
  if (plat::text::isValidUtf8(name)) return name;
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    std::size_t n = 1;
    // Tries the longest valid piece first. In "a", FF, "b" only "a" fits at the start, then FF
    // fits at no length and is replaced, then "b" is copied.
    for (std::size_t len = 4; len >= 1; --len) {
      if (i + len <= name.size() && plat::text::isValidUtf8(std::string_view(name).substr(i, len))) {
        n = len;
        break;
      }
      if (len == 1) n = 0;
    }
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(name, i, n);
      i += n;
    }
  }
  return out;
}

} // namespace

ZOFilesOutlineView::ZOFilesOutlineView(const plat::Rect &frame) : View(frame) { setDrawsContent(true); }

// Only the pointer is kept, so the vector must outlive its use here.
void ZOFilesOutlineView::setRows(const std::vector<std::shared_ptr<ZOFileItem>> *rows) {
  items = rows;
  reloadData();
}

void ZOFilesOutlineView::setFrame(const plat::Rect &frame) {
  View::setFrame(frame);
  // The number of visible rows may have changed, so top is settled first. The cells are then made
  // in any case, since scrolling alone remakes them only when top moved or there were none.
  scrollToSelection();
  makeCells();
}

int ZOFilesOutlineView::numberOfRows() const { return items ? int(items->size()) : 0; }

void ZOFilesOutlineView::reloadData() {
  // An old index could name a different item in the new list, so the selection and scroll position
  // start over.
  selected = -1;
  top = 0;
  makeCells();
  setNeedsDisplay();
}

void ZOFilesOutlineView::selectRow(int row) {
  selected = row >= 0 && row < numberOfRows() ? row : -1;
  scrollToSelection();
  setNeedsDisplay();
}

// Counts whole rows: a height of 600 gives 13. At least one, so that scrolling still works in a
// view lower than a row.
int ZOFilesOutlineView::visibleRows() const { return std::max(1, int(std::floor(bounds().size.height / rowHeight))); }

void ZOFilesOutlineView::makeCells() {
  cells.clear();
  // One row more than fits whole, for the part of a row at the bottom edge.
  const int end = std::min(numberOfRows(), top + visibleRows() + 1);
  for (int row = top; row < end; ++row) {
    cells.emplace_back();
    cells.back().setItem((*items)[std::size_t(row)]);
  }
}

void ZOFilesOutlineView::scrollToSelection() {
  const int before = top;
  if (selected >= 0) {
    // Moves no further than needed: with 13 visible rows and top 0, selecting row 13 sets top to
    // 1, which makes it the last whole row.
    if (selected < top) top = selected;
    else if (selected >= top + visibleRows()) top = selected - visibleRows() + 1;
  }
  top = std::clamp(top, 0, std::max(0, numberOfRows() - 1));
  if (top != before || cells.empty()) makeCells();
}

void ZOFilesOutlineView::moveSelection(int by) {
  const int n = numberOfRows();
  if (n == 0) return;
  // With nothing selected, either direction starts at the first row.
  selectRow(selected < 0 ? 0 : std::clamp(selected + by, 0, n - 1));
}

void ZOFilesOutlineView::typeSelect(const std::string &prefix) {
  const int n = numberOfRows();
  const std::string p = plat::text::asciiLower(prefix);
  // Starts after the selection and comes to the selected row last: with five rows and row 3
  // selected the order is 4, 0, 1, 2, 3. With no selection it starts at row 0.
  for (int k = 1; k <= n; ++k) {
    const int row = ((selected < 0 ? -1 : selected) + k) % n;
    if (plat::text::asciiLower((*items)[std::size_t(row)]->getFileName()).rfind(p, 0) == 0) return selectRow(row);
  }
}

void ZOFilesOutlineView::keyDown(const plat::Event &event) {
  const char32_t key = singleCharacter(event.charactersIgnoringModifiers());
  if (key == 0) return;
  if (key == U'\x1b' || key == U'\r') {
    if (window()) window()->invalidateCursorRectsForView(*this);
    if (key == U'\x1b' && onEscape) onEscape();
    if (key == U'\r' && onReturn) onReturn();
    return;
  }
  if (key == plat::upArrowKey || key == plat::leftArrowKey) return moveSelection(-1);
  if (key == plat::downArrowKey || key == plat::rightArrowKey) return moveSelection(1);
  if (key >= 0x20 && key < 0xF700) return typeSelect(event.charactersIgnoringModifiers());
  View::keyDown(event);
}

void ZOFilesOutlineView::mouseDown(const plat::Event &event) {
  const plat::Point p = event.locationInView(this);
  const int row = top + int(std::floor((p.y - bounds().origin.y) / rowHeight));
  // A point above the view would give a row before top, so it is refused; a click below the last
  // row keeps the selection.
  if (p.y >= bounds().origin.y && row < numberOfRows()) selectRow(row);
}

void ZOFilesOutlineView::drawRect(plat::GraphicsContext &ctx, const plat::Rect &) {
  const plat::Rect b = bounds();
  ctx.setFillColor(plat::Color::white());
  ctx.fillRect(b);
  const plat::Font font = plat::Font::systemFont(textSize);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const int row = top + int(i);
    const plat::Rect r{b.origin.x, b.origin.y + double(i) * rowHeight, b.size.width, rowHeight};
    // The extra cell may lie wholly below the view, as the third does at height 88.
    if (r.origin.y >= b.maxY()) break;
    std::shared_ptr<ZOFileItem> item = cells[i].item();
    // The item may be gone, as cells do not own it; its row stays blank.
    if (!item) continue;
    const bool isSelected = row == selected;
    if (isSelected) {
      ctx.setFillColor(plat::Color::rgb(0.17, 0.42, 0.82));
      ctx.fillRect(r);
    }
    if (plat::ImageRef icon = item->icon())
      ctx.drawImage(*icon, {r.origin.x + iconLeft, r.origin.y + (rowHeight - iconSide) / 2, iconSide, iconSide});
    plat::TextLayout text(shownName(item->getFileName()), font,
                          isSelected ? plat::Color::white() : plat::Color::black());
    // Leaves 8 points at the right, and never less than 1 in a very narrow view. The width is set
    // before the height is measured for centring.
    text.setWidth(std::max(1.0, r.size.width - textLeft - 8));
    text.setTruncatesTail(true);
    ctx.drawText(text, {r.origin.x + textLeft, r.origin.y + (rowHeight - text.size().height) / 2});
  }
}
