/*
 * Lists a document's bookmarks in a two-column table, with controls to add, remove, recolour and
 * show them, and writes edits back to the player. setPdfDoc restores the settings and then builds
 * the rows: items, shown and widths run in parallel, one entry a row, and an edit must keep them
 * in step. Edits share one path: change the bookmark, hand it to the player, save the document,
 * reload the table. The settings live apart from the document, in a file in a cache folder named
 * by the document's identifier.
 */
#include "app/panels/ZOBookmarksView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Lib/Model/Bookmark/LMBookmark.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "Lib/lumPDFPlayer.h"
#include "app/panels/DIDAZBookmarksAddItemBox.h"
#include "app/panels/DIDAZColorWell.h"
#include "app/panels/PanelRows.h"
#include "platform/app/Alert.h"
#include "platform/base/Bundle.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Performer.h"
#include "platform/base/Text.h"
#include "platform/view/Button.h"
#include "platform/view/TextField.h"
#include "platform/view/Window.h"

namespace {

// A whole page number of at most nine digits, spaces around allowed.
std::optional<int> pageNumber(const std::string &text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const std::size_t last = text.find_last_not_of(" \t");
  const std::string digits = text.substr(first, last - first + 1);
  // Nine digits come to at most 999999999, which fits a 32-bit int, so stoi cannot throw. " 12 "
  // gives 12, while "-3" and "1 2" give nothing; "0" passes here and is left to the caller's range
  // check.
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoi(digits);
}

// The length of the UTF-8 character starting at s[i]; 0 when it is none.
std::size_t characterLength(const std::string &s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // The shifts leave just the marker bits of the lead byte: 0xC3 >> 5 is 6, so two bytes. A
  // continuation byte such as 0xA9 matches no case and gives 0.
  const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  return plat::text::isValidUtf8(std::string_view(s).substr(i, n)) ? n : 0;
}

// Out-of-range components are clamped first; 0.5 gives 127.5, which lround takes up to 128.
int component255(double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

} // namespace

std::string ZOBookmarksView::boundedMemo(const std::string &memo) {
  std::string out;
  out.reserve(std::min(memo.size(), maxMemoBytes));
  bool dropped = false, cut = false;
  for (std::size_t i = 0; i < memo.size();) {
    const std::size_t n = characterLength(memo, i);
    if (n == 0 || memo[i] == '\0') {
      dropped = true;
      // Moving on by a single byte lets the copy pick up again at the next valid character after a
      // broken sequence.
      ++i;
      continue;
    }
    // Tested before a whole character is appended, so the cut cannot split one: with one byte
    // left, a two-byte character ends the copy.
    if (out.size() + n > maxMemoBytes) {
      cut = true;
      break;
    }
    out.append(memo, i, n);
    i += n;
  }
  if (dropped) plat::log::warning("bookmarks: a memo held NULs or bytes that are no UTF-8; they were left out");
  if (cut)
    plat::log::printf(plat::LogLevel::Warning, "bookmarks: a memo of %zu bytes was cut to %zu", memo.size(),
                      maxMemoBytes);
  return out;
}

// The wiring happens here and not in the constructor, because weak pointers to the panel need a
// shared owner first. The handlers hold it weakly, since the panel owns the controls that keep
// them.
std::shared_ptr<ZOBookmarksView> ZOBookmarksView::create(const plat::Rect &frame) {
  const double w = frame.size.width, h = frame.size.height;
  auto v = std::make_shared<ZOBookmarksView>(plat::Rect{0, controlBand, w, std::max(0.0, h - controlBand)});
  v->setDataSource(std::static_pointer_cast<plat::TableDataSource>(v));
  v->setDelegate(std::static_pointer_cast<plat::TableDelegate>(v));
  std::weak_ptr<ZOBookmarksView> weak = v;
  v->colorPick_->setObjserver(weak, [weak](DIDAZColorWell &well) {
    if (auto self = weak.lock()) self->observeValueForKeyPath("color", well);
  });
  v->addButton_->setAction("addItem", [weak](plat::Control &) {
    if (auto self = weak.lock()) self->addItem();
  });
  v->removeButton_->setAction("removeItem", [weak](plat::Control &) {
    if (auto self = weak.lock()) self->removeItem();
  });
  v->showToggle_->setAction("showToggleItem", [weak](plat::Control &) {
    if (auto self = weak.lock()) self->showToggleItem();
  });
  return v;
}

ZOBookmarksView::ZOBookmarksView(const plat::Rect &frame) : plat::TableView(frame) {
  setAutoresizingMask(plat::View::flexibleWidth | plat::View::flexibleHeight);
  setHeaderHeight(panels::rowLineHeight);
  setRowHeight(panels::rowLineHeight);
  setAllowsMultipleSelection(true);
  addTableColumn({"Page", "Page", pageColumnWidth});
  // The contents column takes what the page column leaves, but at least 40 points, so a narrow
  // frame gives no negative width.
  addTableColumn({"Contents", "Contents", std::max(frame.size.width - pageColumnWidth, 40.0), true});
  addButton_ = plat::Button::create({4, 4, 28, controlBand - 8});
  addButton_->setTitle("+");
  removeButton_ = plat::Button::create({36, 4, 28, controlBand - 8});
  removeButton_->setTitle("-");
  colorPick_ = DIDAZColorWell::create({70, 1, controlBand - 2, controlBand - 2});
  // Red until the settings say otherwise: a memo in the well's first white
  // would not show on the table.
  colorPick_->setColor(LMBookmark::paletteColor(0));
  showToggle_ = plat::Button::create({104, 4, 100, controlBand - 8});
  showToggle_->setButtonType(plat::Button::switchButton);
  showToggle_->setTitle(plat::localized("Show"));
  showToggle_->setState(1);
}

std::shared_ptr<plat::View> ZOBookmarksView::panelView() {
  // The box holds the panel as a subview, so the panel keeps it weakly to avoid a cycle. The
  // caller has to hold the returned view; while it does, later calls return the same one.
  if (std::shared_ptr<plat::View> b = box.lock()) return b;
  const plat::Rect f = frame();
  // Adds back the band that create took off: with a band of 30, a 400-point frame gives a
  // 370-point table in a 400-point box.
  auto b = plat::View::create({0, 0, f.size.width, f.origin.y + f.size.height});
  b->setAutoresizingMask(plat::View::flexibleWidth | plat::View::flexibleHeight);
  for (const std::shared_ptr<plat::View> &c :
       std::initializer_list<std::shared_ptr<plat::View>>{addButton_, removeButton_, colorPick_, showToggle_})
    b->addSubview(c);
  b->addSubview(shared_from_this());
  box = b;
  return b;
}

//----- document and settings

void ZOBookmarksView::setPdfDoc(const std::shared_ptr<lumPDFPlayer> &player) {
  // Stored first, because loadConfig and loadItems both fetch the player through pdfDoc(). With no
  // player both leave their state empty, and the table shows no rows.
  pdfDoc_ = player;
  loadConfig();
  loadItems();
  reloadData();
}

void ZOBookmarksView::loadConfig() {
  cacheDir_.clear();
  configPath.clear();
  config.reset();
  std::shared_ptr<lumPDFPlayer> player = pdfDoc();
  if (!player) return;
  std::string id = player->getDocID();
  if (id.empty()) id = lm::docID(player->getPath());
  // The identifier becomes a single folder name under the caches folder; a slash or a dot name
  // would lead to another place. Returning here leaves configPath empty, which turns writeConfig
  // off.
  if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") {
    plat::log::warning("bookmarks: the document has no identifier to keep its settings under");
    return;
  }
  cacheDir_ = plat::Paths::join(plat::Paths::caches(), id);
  std::string error;
  // A failure is logged and loading goes on: the defaults apply, and a later write reports its own
  // error.
  if (!plat::FileManager::exists(cacheDir_) && !plat::FileManager::createDirectory(cacheDir_, true, &error))
    plat::log::warning("bookmarks: cannot make the cache folder: " + error);
  configPath = plat::Paths::join(cacheDir_, configFileName);
  std::string why;
  config = ConfigDictionary::read(configPath, &why);
  if (!config) {
    if (!why.empty())
      plat::log::warning(std::string("bookmarks: \"") + configFileName + "\" " + why + "; the defaults stay");
    return;
  }
  auto mistyped = [](const char *key, const char *kind) {
    plat::log::printf(plat::LogLevel::Warning, "bookmarks: \"%s\" in \"%s\" is not %s; ignored", key, configFileName,
                      kind);
  };
  if (auto c = config->colors.find("color"); c != config->colors.end()) {
    // Restoring is no change of the user's: nothing is recoloured.
    colorPick_->setObjserver({}, nullptr);
    // The observer is off around this call; with rows selected, it would otherwise schedule a
    // recolouring of them.
    colorPick_->setColor(c->second);
    std::weak_ptr<ZOBookmarksView> weak = std::static_pointer_cast<ZOBookmarksView>(shared_from_this());
    colorPick_->setObjserver(weak, [weak](DIDAZColorWell &well) {
      if (auto self = weak.lock()) self->observeValueForKeyPath("color", well);
    });
  } else if (config->values.count("color") ||
             std::find(config->dropped.begin(), config->dropped.end(), "color") != config->dropped.end()) {
    // The key is there but was not read as a colour, so the well keeps the colour it has.
    mistyped("color", "a colour");
  }
  if (auto s = config->values.find("show"); s != config->values.end()) {
    if (s->second.kind() == plat::Value::Kind::Bool || s->second.isNumber()) {
      const bool show = s->second.toBool();
      showToggle_->setState(show ? 1 : 0);
      // Passes the restored state on at once, so the document view agrees with the switch.
      if (setBookmarkShow) setBookmarkShow(show);
    } else {
      mistyped("show", "a boolean");
    }
  } else if (std::find(config->dropped.begin(), config->dropped.end(), "show") != config->dropped.end()) {
    mistyped("show", "a boolean");
  }
}

void ZOBookmarksView::writeConfig() {
  // No path means no document or no usable identifier; the settings then last just as long as this
  // object. Past this point config must hold a value, which is why callers create it first.
  if (configPath.empty()) return;
  std::string why;
  if (!config->write(configPath, &why))
    plat::log::warning(std::string("bookmarks: \"") + configFileName + "\" could not be written: " + why);
}

void ZOBookmarksView::loadItems() {
  // Rebuilt in page order, one row per bookmarked page. Row numbers from before the call may name
  // other bookmarks afterwards.
  items.clear();
  std::shared_ptr<lumPDFPlayer> player = pdfDoc();
  if (player && player->isOpened())
    for (int page = 1; page <= player->pageCount(); ++page)
      if (std::shared_ptr<LMBookmark> b = player->getBookmark(page)) items.push_back(std::move(b));
  measureRows();
}

void ZOBookmarksView::measureRows() {
  widths.clear();
  shown.clear();
  for (const std::shared_ptr<LMBookmark> &b : items) {
    const std::optional<std::string> &memo = b->memo();
    // The bounded copy is what the table shows and measures; the bookmark's own memo stays as it
    // was. A missing memo becomes an empty text, so that the three lists keep equal lengths.
    shown.push_back(memo ? boundedMemo(*memo) : std::string());
    widths.push_back(panels::measuredTextWidth(shown.back()));
    ++measured;
  }
}

void ZOBookmarksView::saveDocument() {
  std::shared_ptr<lumPDFPlayer> player = pdfDoc();
  if (player && !player->save(player->getPath())) plat::log::warning("bookmarks: the document could not be saved");
}

void ZOBookmarksView::clear() {
  // Drops a recolouring that still waits for its delay. The cast yields the View pointer under
  // which observeValueForKeyPath scheduled it.
  plat::Performer::shared().cancelAll(static_cast<const plat::View *>(this));
  items.clear();
  widths.clear();
  shown.clear();
  selectRowIndexes({});
  reloadData();
}

//----- add, remove, switch, colour

void ZOBookmarksView::addItem() {
  std::shared_ptr<lumPDFPlayer> player = pdfDoc();
  if (!player || !player->isOpened()) return;
  // One sheet at a time; it is already in front of its window.
  if (addBox) return;
  const int page = player->currentPageNo();
  // The sheet starts from the page's existing bookmark or from a fresh one. A fresh one is not
  // given to the player here; addItemEnded does the storing.
  std::shared_ptr<LMBookmark> bookmark = player->getBookmark(page);
  if (!bookmark) {
    bookmark = std::make_shared<LMBookmark>();
    bookmark->setPageNo(page);
  }
  addBox = std::make_shared<DIDAZBookmarksAddItemBox>();
  addBox->setBookmark(bookmark);
  addBox->windowDidLoad();
  std::weak_ptr<ZOBookmarksView> weak = std::static_pointer_cast<ZOBookmarksView>(shared_from_this());
  addBox->beginSheet(window(), [weak](int code) {
    if (auto self = weak.lock()) self->addItemEnded(code);
  });
}

void ZOBookmarksView::addItemEnded(int code) {
  // Moving the sheet into a local keeps it alive while its fields are read and leaves addBox
  // empty, so that addItem can open the next one.
  std::shared_ptr<DIDAZBookmarksAddItemBox> sheet = std::move(addBox);
  addBox.reset();
  std::shared_ptr<lumPDFPlayer> player = pdfDoc();
  std::optional<int> page = sheet ? pageNumber(sheet->pageNo()->text()) : std::nullopt;
  // The page is what the field says now, not the page the sheet was opened for, so the bookmark is
  // looked up again below. In a document of 10 pages, "12" changes nothing, just like a cancelled
  // sheet.
  if (code == DIDAZBookmarksAddItemBox::okCode && player && page && *page >= 1 && *page <= player->pageCount()) {
    const std::string memo = boundedMemo(sheet->memo()->text());
    std::shared_ptr<LMBookmark> bookmark = player->getBookmark(*page);
    if (bookmark) {
      bookmark->setMemo(memo);
    } else {
      bookmark = std::make_shared<LMBookmark>();
      bookmark->setPageNo(*page);
      bookmark->setMemo(memo);
    }
    // An existing bookmark takes the well's colour too, along with the new memo.
    bookmark->setColor(colorPick_->color());
    player->setBookmark(bookmark, *page);
    saveDocument();
    // A new bookmark may belong between existing rows, so the rows are built again from the
    // player.
    loadItems();
    reloadData();
    if (redrawDocumentView) redrawDocumentView();
    if (*page == player->currentPageNo() && setBookmarkShow) setBookmarkShow(true);
  }
  for (const std::shared_ptr<plat::View> &c :
       std::initializer_list<std::shared_ptr<plat::View>>{colorPick_, showToggle_, removeButton_, addButton_})
    c->setNeedsDisplay();
}

void ZOBookmarksView::removeItem() {
  if (selectedRowIndexes().empty()) return;
  // The count goes in by hand: a translation is never a format.
  std::string informative = plat::localized(removeCountText);
  const std::size_t slot = informative.find("%lu");
  if (slot != std::string::npos)
    informative.replace(slot, 3, std::to_string(static_cast<unsigned long>(selectedRowIndexes().size())));
  auto alert = std::make_shared<plat::Alert>();
  alert->setMessageText(plat::localized(removeQuestionText));
  alert->addButtonWithTitle(plat::localized("OK"));
  alert->addButtonWithTitle(plat::localized("NO"));
  alert->setInformativeText(informative);
  if (alertIcon) alert->setIcon(alertIcon());
  std::weak_ptr<ZOBookmarksView> weak = std::static_pointer_cast<ZOBookmarksView>(shared_from_this());
  // The alert runs from the main queue after the button's action has returned, as runModal blocks
  // until it is answered. The panel may be gone by then, hence the weak pointer.
  plat::Dispatch::main()->async([weak, alert] {
    std::shared_ptr<ZOBookmarksView> self = weak.lock();
    if (!self || alert->runModal() != plat::Alert::AlertFirstButtonReturn) return;
    std::shared_ptr<lumPDFPlayer> player = self->pdfDoc();
    if (!player) return;
    // The rows are taken after the answer. The player is told first, while items still gives the
    // page of each row; the row lists shrink afterwards.
    std::vector<int> rows = self->selectedRowIndexes();
    for (int row : rows)
      if (row >= 0 && row < int(self->items.size()))
        player->setBookmark(nullptr, self->items[std::size_t(row)]->pageNo());
    self->saveDocument();
    // From the last row down, so that the indexes still hold.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      // With rows 1 and 3 selected, 3 goes first and 1 still names the same bookmark. This relies
      // on the selection being in ascending order.
      if (*it < 0 || *it >= int(self->items.size())) continue;
      self->items.erase(self->items.begin() + *it);
      self->widths.erase(self->widths.begin() + *it);
      self->shown.erase(self->shown.begin() + *it);
    }
    self->selectRowIndexes({});
    self->reloadData();
    if (self->updateBookmark) self->updateBookmark();
    if (self->setBookmarkShow) self->setBookmarkShow(false);
  });
}

void ZOBookmarksView::showToggleItem() {
  // A document without a settings file has no config yet, and writeConfig needs one.
  if (!config) config.emplace();
  const bool show = showToggle_->state() == 1;
  config->values["show"] = plat::Value::boolean(show);
  writeConfig();
  if (setBookmarkShow) setBookmarkShow(show);
}

void ZOBookmarksView::observeValueForKeyPath(const std::string &keyPath, const DIDAZColorWell &object) {
  // With nothing selected the new colour is not applied or stored; it waits in the well for the
  // next added bookmark.
  if (keyPath != "color" || &object != colorPick_.get() || selectedRowIndexes().empty()) return;
  plat::Performer &performer = plat::Performer::shared();
  // Dragging in the well reports many colours. Each report cancels the waiting one and starts the
  // delay again, so three quick changes end in one changedColor with the last colour, and one
  // save.
  performer.cancelAll(static_cast<const plat::View *>(this));
  const plat::Color color = object.color();
  std::weak_ptr<ZOBookmarksView> weak = std::static_pointer_cast<ZOBookmarksView>(shared_from_this());
  performer.perform(shared_from_this(), "changedColor:", {}, colorDelay, [weak, color] {
    if (auto self = weak.lock()) self->changedColor(color);
  });
}

void ZOBookmarksView::changedColor(const plat::Color &color) {
  std::shared_ptr<lumPDFPlayer> player = pdfDoc();
  // The selection is read when the delay has run out, so the rows selected at that moment are
  // recoloured, and none if the selection is gone.
  if (!colorPick_ || selectedRowIndexes().empty() || !player) return;
  ++recoloured;
  for (int row : selectedRowIndexes()) {
    if (row < 0 || row >= int(items.size())) continue;
    const std::shared_ptr<LMBookmark> &b = items[std::size_t(row)];
    b->setColor(color);
    player->setBookmark(b, b->pageNo());
  }
  if (!config) config.emplace();
  config->colors["color"] = color;
  // A value of another type under the same key would otherwise stay beside the new colour.
  config->values.erase("color");
  writeConfig();
  saveDocument();
  reloadData();
  if (redrawDocumentView) redrawDocumentView();
}

//----- the table

std::string ZOBookmarksView::textForCell(plat::TableView &, const std::string &column, int row) {
  if (row < 0 || row >= int(items.size())) return {};
  const LMBookmark &b = *items[std::size_t(row)];
  if (column == "Page") return std::to_string(b.pageNo());
  // Comes from the bounded copy, so the drawn text is the one whose width sets the row height.
  if (column == "Contents") return shown[std::size_t(row)];
  return {};
}

std::optional<plat::AttributedString> ZOBookmarksView::attributedTextForCell(plat::TableView &table,
                                                                             const std::string &column, int row) {
  if (column != "Contents" || row < 0 || row >= int(items.size())) return std::nullopt;
  const std::string text = textForCell(table, column, row);
  plat::AttributedString shown(text);
  // The colour is rebuilt from its three components, leaving out any alpha it has. The range below
  // counts UTF-16 units, not bytes: "é" is two bytes but one unit.
  const plat::Color c = items[std::size_t(row)]->color();
  shown.addAttributes({0, plat::text::utf16Length(text)},
                      {.foregroundColor = plat::Color::rgb(c.red(), c.green(), c.blue())});
  return shown;
}

void ZOBookmarksView::setTextForCell(plat::TableView &, const std::string &text, const std::string &column, int row) {
  std::shared_ptr<lumPDFPlayer> player = pdfDoc();
  if (column != "Contents" || row < 0 || row >= int(items.size()) || !player) return;
  const std::string memo = boundedMemo(text);
  const std::shared_ptr<LMBookmark> &b = items[std::size_t(row)];
  // Ending an edit without a change saves nothing. A bookmark that has no memo at all still takes
  // an empty text as a change.
  if (b->memo() && *b->memo() == memo) return;
  b->setMemo(memo);
  player->setBookmark(b, b->pageNo());
  saveDocument();
  // The page order is unchanged, so this row is updated in place and the others need no new
  // measuring.
  shown[std::size_t(row)] = memo;
  widths[std::size_t(row)] = panels::measuredTextWidth(memo);
  ++measured;
  reloadData();
}

// Used for its side effect: the answer is true on every path, and a row with a valid page also
// moves the document there.
bool ZOBookmarksView::tableShouldSelectRow(plat::TableView &, int row) {
  std::shared_ptr<lumPDFPlayer> player = pdfDoc();
  if (row < 0 || row >= int(items.size()) || !player) return true;
  const int page = items[std::size_t(row)]->pageNo();
  if (page >= 1 && page <= player->pageCount()) player->gotoPage(page, [](int) {});
  return true;
}

std::vector<int> ZOBookmarksView::tableSelectionForProposal(plat::TableView &table, std::vector<int> proposed) {
  // Just a single-row proposal navigates; with several rows there is no one page to go to. The
  // proposal is returned unchanged.
  if (proposed.size() == 1) tableShouldSelectRow(table, proposed[0]);
  return proposed;
}

bool ZOBookmarksView::tableShouldEditCell(plat::TableView &, const std::string &column, int) {
  const int index = columnWithIdentifier(column);
  // The page number is fixed; an unknown column counts as editable, but setTextForCell ignores
  // text for columns other than "Contents".
  return index < 0 || tableColumns()[std::size_t(index)].title != "Page";
}

double ZOBookmarksView::tableHeightOfRow(plat::TableView &, int row) {
  if (row < 0 || row >= int(widths.size())) return panels::rowLineHeight;
  // The width was measured when the row was built or edited, so a resized column needs no new text
  // layout. A 450-point text under a 202-point header wraps into 200 points: 2.25 lines, rounded
  // up to 3, or 51 points.
  return panels::wrappedRowHeight(*this, widths[std::size_t(row)]);
}

std::string ZOBookmarksView::dump() const {
  std::string out;
  for (std::size_t row = 0; row < items.size(); ++row) {
    const std::shared_ptr<LMBookmark> &b = items[row];
    const plat::Color c = b->color();
    char colour[40];
    // Three components of at most 255 take 11 characters with the commas, well within the buffer.
    std::snprintf(colour, sizeof colour, "%d,%d,%d", component255(c.red()), component255(c.green()),
                  component255(c.blue()));
    out += "bookmarks " + std::to_string(b->pageNo()) + " \"" + shown[row] + "\" color " + colour + "\n";
  }
  return out;
}
