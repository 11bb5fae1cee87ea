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

void replaceLineBreaks(LMTextSelection &hit) {
  if (!hit.contents()) return;
  std::string text = *hit.contents();
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 1))
    text.replace(at, 2, " ");
  hit.setContents(std::move(text));
}

} // namespace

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
  if (field && sender == field.get()) return findWords(field->text());
  if (field && field->window()) field->window()->makeFirstResponder(field.get());
}

void ZOTextSearchView::findWords(const std::string &words) {
  items.clear();
  widths.clear();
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
  if (hits && !hits->empty()) {
    // In front of the first later page: the rows stay ordered by page
    // however the two directions interleave.
    auto at = std::find_if(items.begin(), items.end(),
                           [pageNo](const std::shared_ptr<LMTextSelection> &s) { return s->pageNo() >= pageNo; });
    const std::size_t index = std::size_t(at - items.begin());
    std::vector<std::shared_ptr<LMTextSelection>> page;
    std::vector<double> pageWidths;
    for (const std::shared_ptr<LMTextSelection> &hit : *hits) {
      if (!hit) continue;
      replaceLineBreaks(*hit);
      page.push_back(hit);
      pageWidths.push_back(panels::measuredTextWidth(hit->contents().value_or("")));
      ++measured;
    }
    items.insert(items.begin() + std::ptrdiff_t(index), page.begin(), page.end());
    widths.insert(widths.begin() + std::ptrdiff_t(index), pageWidths.begin(), pageWidths.end());
  }
  reloadTableData();
}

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
  tableShouldSelectRow(*this, row);
  scrollRowToVisible(row);
}

std::shared_ptr<LMTextSelection> ZOTextSearchView::getFocusItem() const {
  const int row = selectedRow();
  return row >= 0 && row < int(items.size()) ? items[std::size_t(row)] : nullptr;
}

std::string ZOTextSearchView::contentsOfRow(int row) const {
  if (row < 0 || row >= int(items.size())) return {};
  return items[std::size_t(row)]->contents().value_or("");
}

std::optional<std::pair<std::size_t, std::size_t>> ZOTextSearchView::coloredRange(int row) const {
  if (lastSearchWord_.empty()) return std::nullopt;
  const std::size_t at = contentsOfRow(row).find(lastSearchWord_);
  if (at == std::string::npos) return std::nullopt;
  return std::make_pair(at, lastSearchWord_.size());
}

void ZOTextSearchView::clear() {
  ++generation;
  if (pdfDoc_) pdfDoc_->stopSearchText();
  items.clear();
  widths.clear();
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
  if (&editor == searchField().get()) find(&editor);
  return true;
}
