/*
 * Keeps a map from page number to a shared page entry and answers the outline's questions from it.
 * setPdfDoc empties the map, hooks the player's callbacks and starts reloadPage, which fills it a
 * page at a time through a chain of one-shot timers; add and remove may edit it between two reads.
 * The tree's items are the shared pointers themselves, to a page entry or to an annotation, and
 * pageEntryOf tells the two apart by address.
 */
#include "app/panels/ZOAnnotationsView.h"

#include <algorithm>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Param/LMModifiedCallback.h"
#include "Lib/lumPDFPlayer.h"
#include "app/panels/PanelRows.h"
#include "platform/base/Log.h"
#include "platform/base/Timer.h"
#include "platform/view/ScrollView.h"

std::shared_ptr<ZOAnnotationsView> ZOAnnotationsView::create(const plat::Rect &frame) {
  return createInScroll<ZOAnnotationsView>(frame);
}

ZOAnnotationsView::ZOAnnotationsView(const plat::Rect &frame) : PanelTree(frame) {}

ZOAnnotationsView::~ZOAnnotationsView() { stopReading(); }

void ZOAnnotationsView::setPdfDoc(std::shared_ptr<lumPDFPlayer> player) {
  // A timer left over from the earlier document would go on reading in the new one, at the old
  // page number.
  stopReading();
  pdfDoc_ = std::move(player);
  // The entries of an earlier document would otherwise stay until their
  // pages were read again.
  annotations.clear();
  if (pdfDoc_) {
    // The player's annotation changes keep the list current.
    std::weak_ptr<plat::View> weak = weak_from_this();
    // The player keeps these callbacks, so they hold the panel weakly; one that runs after the
    // panel is gone does nothing.
    auto self = [weak] { return std::static_pointer_cast<ZOAnnotationsView>(weak.lock()); };
    pdfDoc_->setAddedAnnotation([self](const std::shared_ptr<LMAnnotation> &a) {
      if (auto v = self()) v->add(a);
    });
    pdfDoc_->setRemovedAnnotation([self](const std::shared_ptr<LMAnnotation> &a) {
      if (auto v = self()) v->remove(a);
    });
    pdfDoc_->setModifiedAnnotation([self](const std::shared_ptr<LMModifiedCallback> &m) {
      if (auto v = self(); v && m) v->update(m->target());
    });
  }
  reloadPage(1);
}

void ZOAnnotationsView::stopReading() {
  // isReading goes by the pointer alone, so the timer is dropped as well as stopped.
  if (timer) timer->invalidate();
  timer.reset();
}

void ZOAnnotationsView::reloadPage(int p) {
  stopReading();
  const int count = pdfDoc_ ? pdfDoc_->pageCount() : 0;
  // A document of three pages is read at about 0, 0.05 and 0.1 s, and the call for page 4 ends the
  // chain here. Without a document the count is 0, so page 1 lands here at once and the reload
  // empties the tree.
  if (p < 1 || p > count) {
    if (p > 1 && count == 0)
      plat::log::warning("annotation list: the document closed before its annotations were all read");
    reload();
    return;
  }
  Annotations markup;
  for (const std::shared_ptr<LMAnnotation> &a : pdfDoc_->getAnnotations(p))
    if (a && a->isMarkup()) markup.push_back(a);
  if (!markup.empty()) {
    auto &entry = annotations[p];
    if (!entry) entry = std::make_shared<PageEntry>(PageEntry{p, {}});
    // The page's list is replaced, not extended: what add put there before the page was read is
    // not listed twice.
    entry->annotations = std::move(markup);
  }
  // A page without markup changes no row: reloading the tree for it would
  // redraw the window every read, for as long as a long book takes to read.
  if (!markup.empty() || p == 1) reload();
  std::weak_ptr<plat::View> weak = weak_from_this();
  timer = plat::Timer::scheduled(readInterval, false, [weak, p](plat::Timer &) {
    if (auto self = std::static_pointer_cast<ZOAnnotationsView>(weak.lock())) self->reloadPage(p + 1);
  });
}

void ZOAnnotationsView::add(const std::shared_ptr<LMAnnotation> &annotation) {
  if (!annotation) return;
  const int page = annotation->pageNo();
  auto &entry = annotations[page];
  if (!entry) entry = std::make_shared<PageEntry>(PageEntry{page, {}});
  entry->annotations.push_back(annotation);
  reload();
}

void ZOAnnotationsView::remove(const std::shared_ptr<LMAnnotation> &annotation) {
  if (!annotation) return;
  auto it = annotations.find(annotation->pageNo());
  if (it == annotations.end()) return;
  Annotations &list = it->second->annotations;
  // Matches by pointer, so the player has to report the same object that was listed, not an equal
  // copy.
  list.erase(std::remove(list.begin(), list.end(), annotation), list.end());
  if (list.empty()) {
    // Closed while still held, so that no later entry at its address opens by itself.
    std::shared_ptr<PageEntry> gone = it->second;
    annotations.erase(it);
    collapseItem(gone);
  }
  reload();
}

void ZOAnnotationsView::update(const std::shared_ptr<LMAnnotation> &annotation) {
  // Row texts are built from the annotation whenever the tree asks, so a reload is enough to show
  // the change.
  if (annotation && annotations.count(annotation->pageNo())) reload();
}

std::vector<int> ZOAnnotationsView::pages() const {
  std::vector<int> out;
  for (const auto &[page, entry] : annotations) out.push_back(page);
  return out;
}

ZOAnnotationsView::Annotations ZOAnnotationsView::annotationsOfPage(int page) const {
  auto it = annotations.find(page);
  return it == annotations.end() ? Annotations{} : it->second->annotations;
}

std::string ZOAnnotationsView::pageText(const Annotations &list, int page) {
  // The last annotation's own page number wins over the map's key; the key serves when the list is
  // empty or ends in null.
  return std::to_string(list.empty() || !list.back() ? page : list.back()->pageNo()) + " Page";
}

std::string ZOAnnotationsView::annotationText(const LMAnnotation &a) {
  return "[" + a.type() + "][" + a.author() + "] " + a.date();
}

std::string ZOAnnotationsView::dump() const {
  std::string out;
  for (const auto &[page, entry] : annotations) {
    out += "annotations " + pageText(entry->annotations, page) + "\n";
    for (const auto &a : entry->annotations) out += "  " + annotationText(*a) + "\n";
  }
  return out;
}

const ZOAnnotationsView::PageEntry *ZOAnnotationsView::pageEntryOf(const plat::OutlineItem &item) const {
  if (!item) return nullptr;
  // Items arrive without their type, so the address decides: a match is a page entry, and null
  // means the root or an annotation.
  for (const auto &[page, entry] : annotations)
    if (entry.get() == item.get()) return entry.get();
  return nullptr;
}

int ZOAnnotationsView::numberOfChildren(plat::OutlineView &, const plat::OutlineItem &item) {
  if (!item) return int(annotations.size());
  const PageEntry *entry = pageEntryOf(item);
  return entry ? int(entry->annotations.size()) : 0;
}

plat::OutlineItem ZOAnnotationsView::child(plat::OutlineView &, int index, const plat::OutlineItem &item) {
  if (index < 0) return nullptr;
  if (!item) {
    if (std::size_t(index) >= annotations.size()) return nullptr;
    // Rows follow the map's ascending order: with entries for pages 2, 5 and 9, index 1 is page 5.
    return std::next(annotations.begin(), index)->second;
  }
  const PageEntry *entry = pageEntryOf(item);
  if (!entry || std::size_t(index) >= entry->annotations.size()) return nullptr;
  return entry->annotations[std::size_t(index)];
}

bool ZOAnnotationsView::isExpandable(plat::OutlineView &, const plat::OutlineItem &item) {
  const PageEntry *entry = pageEntryOf(item);
  return entry && !entry->annotations.empty();
}

std::string ZOAnnotationsView::text(plat::OutlineView &, const plat::OutlineItem &item) {
  if (!item) return {};
  if (const PageEntry *entry = pageEntryOf(item)) return pageText(entry->annotations, entry->page);
  return annotationText(*std::static_pointer_cast<LMAnnotation>(item));
}
