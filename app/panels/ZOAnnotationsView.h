// The annotation list: the document's markup annotations as a two-level
// tree, one entry per page that has any (ascending), its annotations below.
// Given a document it reads one page every 0.05 s so that a long document
// fills the list without holding up the main loop, and follows the
// player's added, modified and removed annotations. The list only shows:
// selecting a row does nothing to the document. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/panels/PanelTree.h"

namespace plat {
class ScrollView;
class Timer;
} // namespace plat
class LMAnnotation;
class lumPDFPlayer;

class ZOAnnotationsView : public PanelTree {
public:
  static constexpr double readInterval = 0.05;
  using Annotations = std::vector<std::shared_ptr<LMAnnotation>>;

  // The panel inside its scroll view (panelView), which the pointer keeps.
  static std::shared_ptr<ZOAnnotationsView> create(const plat::Rect &frame);
  explicit ZOAnnotationsView(const plat::Rect &frame);
  ~ZOAnnotationsView() override;

  // Stores the player and starts reading with page 1.
  void setPdfDoc(std::shared_ptr<lumPDFPlayer> player);
  const std::shared_ptr<lumPDFPlayer> &pdfDoc() const { return pdfDoc_; }
  // Reads page p and schedules page p + 1; past the last page the read ends.
  void reloadPage(int p);
  bool isReading() const { return timer != nullptr; }

  void add(const std::shared_ptr<LMAnnotation> &annotation);
  void remove(const std::shared_ptr<LMAnnotation> &annotation);
  void update(const std::shared_ptr<LMAnnotation> &annotation);

  // The pages with an entry, ascending, and each one's annotations.
  std::vector<int> pages() const;
  Annotations annotationsOfPage(int page) const;
  // "%d Page" and "[%@][%@] %@" (type, author, date).
  static std::string pageText(const Annotations &list, int page);
  static std::string annotationText(const LMAnnotation &annotation);
  // Every entry and annotation, one a line (annotations indented), whether
  // open in the tree or not.
  std::string dump() const;

  // SidePanel. clear leaves the list: setPdfDoc replaces it.
  void clear() override {}

  // OutlineDataSource.
  int numberOfChildren(plat::OutlineView &, const plat::OutlineItem &item) override;
  plat::OutlineItem child(plat::OutlineView &, int index, const plat::OutlineItem &item) override;
  bool isExpandable(plat::OutlineView &, const plat::OutlineItem &item) override;
  std::string text(plat::OutlineView &, const plat::OutlineItem &item) override;

private:
  // A page's entry: the tree's item for the page, kept while the page has one.
  struct PageEntry {
    int page;
    Annotations annotations;
  };
  const PageEntry *pageEntryOf(const plat::OutlineItem &item) const;
  void stopReading();

  std::shared_ptr<lumPDFPlayer> pdfDoc_;
  std::map<int, std::shared_ptr<PageEntry>> annotations;
  std::shared_ptr<plat::Timer> timer;
};
