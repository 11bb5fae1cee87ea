/*
 * Answers the outline tree's questions from entries read out of the player's outline model, one
 * level at a time. The top level sits in items and deeper ones in kidsMap_; kidsOf looks there
 * first and has readLevel fetch a level that is missing. The tree is handed the shared pointers
 * kept in these containers, so an entry keeps the same address until clear. getOutlineItem keeps a
 * model and top level it already has, so clear must come before setPdfDoc when the document
 * changes.
 */
#include "app/panels/ZOOutlinesView.h"

#include <algorithm>
#include <climits>

#include "Lib/lumPDFPlayer.h"
#include "app/panels/PanelRows.h"
#include "platform/base/Log.h"
#include "platform/view/ScrollView.h"

namespace {

// A missing key reads as 0, so an entry without "kids" counts as a leaf and one without "destPage"
// goes to no page.
int intOf(const LMOutlines::Entry &e, const char *key) {
  auto it = e.find(key);
  return it == e.end() ? 0 : it->second.toInt32();
}

std::string stringOf(const LMOutlines::Entry &e, const char *key) {
  auto it = e.find(key);
  const std::string *s = it == e.end() ? nullptr : it->second.asString();
  return s ? *s : std::string();
}

// Cut at most bytes, not inside a UTF-8 sequence.
std::string cutTitle(const std::string &title, std::size_t bytes) {
  // title[n] is the first byte left out, so title must be longer than bytes, which readLevel
  // checks. If that byte continues a character, n moves back to its first byte: cutting "abc한" at
  // 4 keeps "abc".
  std::size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(title[n]) & 0xc0) == 0x80) --n;
  return title.substr(0, n) + "\xE2\x80\xA6";
}

} // namespace

std::shared_ptr<ZOOutlinesView> ZOOutlinesView::create(const plat::Rect &frame) {
  return createInScroll<ZOOutlinesView>(frame);
}

ZOOutlinesView::ZOOutlinesView(const plat::Rect &frame) : PanelTree(frame) {}

void ZOOutlinesView::setPdfDoc(std::shared_ptr<lumPDFPlayer> player) {
  pdfDoc_ = std::move(player);
  getOutlineItem(nullptr);
  reload();
}

void ZOOutlinesView::getOutlineItem(const EntryRef &entry) {
  if (!outlines_ && pdfDoc_) outlines_ = pdfDoc_->outlines(false, INT_MAX);
  if (!entry && items.empty() && outlines_) items = readLevel("", 0);
}

std::vector<ZOOutlinesView::EntryRef> ZOOutlinesView::readLevel(const std::string &identifier, int depth) {
  ++reads;
  std::vector<EntryRef> level;
  bool cutTitles = false;
  for (LMOutlines::Entry &e : outlines_->arrayKidsWithIDDepth(identifier, depth)) {
    // held counts the entries of all levels since the last clear, so the bound is on the whole
    // panel; once it is reached, levels read later come back empty.
    if (held >= maxHeldEntries) {
      plat::log::warning("outline panel: the outline has too many entries; the rest is left out");
      break;
    }
    auto title = e.find("title");
    const std::string *s = title == e.end() ? nullptr : title->second.asString();
    if (s && s->size() > maxTitleBytes) {
      title->second = plat::Value::string(cutTitle(*s, maxTitleBytes));
      cutTitles = true;
    }
    level.push_back(std::make_shared<LMOutlines::Entry>(std::move(e)));
    ++held;
  }
  if (cutTitles) plat::log::warning("outline panel: an outline title is too long; it is shortened");
  return level;
}

// The children of entry: from kidsMap once read, else read from the model
// now (the tree asks only for an open entry's children).
const std::vector<ZOOutlinesView::EntryRef> *ZOOutlinesView::kidsOf(const EntryRef &entry) {
  if (!entry || intOf(*entry, "kids") <= 0) return nullptr;
  const int depth = intOf(*entry, "depth") + 1;
  const std::string id = stringOf(*entry, "id");
  const std::string key = id + "_" + std::to_string(depth);
  auto it = kidsMap_.find(key);
  if (it != kidsMap_.end()) return &it->second;
  // A missing model is made here if there is a player, but this call still reports no children;
  // the next one can read them.
  if (!outlines_) {
    getOutlineItem(entry);
    return nullptr;
  }
  // A std::map does not move its values when others are added, so the returned pointer holds until
  // clear. An empty level is stored too and is not read again.
  return &(kidsMap_[key] = readLevel(id, depth));
}

int ZOOutlinesView::numberOfChildren(plat::OutlineView &, const plat::OutlineItem &item) {
  if (!item) return int(items.size());
  const std::vector<EntryRef> *kids = kidsOf(std::static_pointer_cast<LMOutlines::Entry>(item));
  return kids ? int(kids->size()) : 0;
}

plat::OutlineItem ZOOutlinesView::child(plat::OutlineView &, int index, const plat::OutlineItem &item) {
  const std::vector<EntryRef> *level = item ? kidsOf(std::static_pointer_cast<LMOutlines::Entry>(item)) : &items;
  if (!level || index < 0 || std::size_t(index) >= level->size()) return nullptr;
  return (*level)[std::size_t(index)];
}

bool ZOOutlinesView::isExpandable(plat::OutlineView &, const plat::OutlineItem &item) {
  return item && intOf(*std::static_pointer_cast<LMOutlines::Entry>(item), "kids") > 0;
}

std::string ZOOutlinesView::text(plat::OutlineView &, const plat::OutlineItem &item) {
  return item ? stringOf(*std::static_pointer_cast<LMOutlines::Entry>(item), "title") : std::string();
}

bool ZOOutlinesView::outlineShouldSelectItem(plat::OutlineView &, const plat::OutlineItem &item) {
  if (item && pdfDoc_) {
    const int page = intOf(*std::static_pointer_cast<LMOutlines::Entry>(item), "destPage");
    // A page outside 1 to pageCount is not gone to, but the row is still selected.
    if (page >= 1 && page <= pdfDoc_->pageCount()) pdfDoc_->gotoPage(page, [](int) {});
  }
  setNeedsDisplay();
  return true;
}

void ZOOutlinesView::expandRow(int row) {
  if (plat::OutlineItem item = itemAtRow(row)) expandItem(item);
  sizeToRows();
}

void ZOOutlinesView::clear() {
  // The tree remembers open entries by address: close them while they are
  // still held, so that no entry of the next document takes an old one's
  // place and opens by itself.
  std::vector<EntryRef> old = std::move(items);
  for (auto &[key, level] : kidsMap_) old.insert(old.end(), level.begin(), level.end());
  items.clear();
  kidsMap_.clear();
  outlines_.reset();
  held = 0;
  for (const EntryRef &e : old)
    if (isItemExpanded(e)) collapseItem(e);
  // items is empty by now, so the tree finds no rows even though the player is kept.
  reload();
}

std::string ZOOutlinesView::dump() {
  std::string out;
  for (int row = 0; row < numberOfRows(); ++row) {
    auto entry = std::static_pointer_cast<LMOutlines::Entry>(itemAtRow(row));
    out += "outline " + std::to_string(row) + ": level " + std::to_string(levelForRow(row));
    if (entry && entry->count("uri")) out += " uri " + stringOf(*entry, "uri");
    else out += " page " + std::to_string(entry ? intOf(*entry, "destPage") : 0);
    out += " \"" + textOfRow(row) + "\"\n";
  }
  return out;
}
