// The outline panel: the document's outline as a tree of titles. The top
// level is read when the panel gets its document, each deeper level the
// first time the tree opens its parent, and every level read is kept until
// clear. Selecting an entry with a page goes to it. Main thread only.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Model/Outlines/LMOutlines.h"
#include "app/panels/PanelTree.h"

namespace plat {
class ScrollView;
}
class lumPDFPlayer;

class ZOOutlinesView : public PanelTree {
public:
  using EntryRef = std::shared_ptr<LMOutlines::Entry>;
  // Bounds on what a hostile outline can make the panel hold.
  static constexpr std::size_t maxTitleBytes = 1024;
  static constexpr std::size_t maxHeldEntries = 200000;

  // The panel inside its scroll view (panelView), which the pointer keeps.
  static std::shared_ptr<ZOOutlinesView> create(const plat::Rect &frame);
  explicit ZOOutlinesView(const plat::Rect &frame);

  // The document's player; reads the top level and reloads the tree.
  void setPdfDoc(std::shared_ptr<lumPDFPlayer> player);
  const std::shared_ptr<lumPDFPlayer> &pdfDoc() const { return pdfDoc_; }
  const std::shared_ptr<LMOutlines> &outlines() const { return outlines_; }
  const std::map<std::string, std::vector<EntryRef>> &kidsMap() const { return kidsMap_; }
  // How many levels were read from the outline model so far.
  int modelReads() const { return reads; }

  // Makes the outline model when missing; with no entry and no top level
  // yet, reads the top level.
  void getOutlineItem(const EntryRef &entry);
  // Opens the row's entry (the driver's and the tests' expansion).
  void expandRow(int row);
  // The rows shown, one a line: "outline ROW: level L page P \"TITLE\""
  // (a URI entry shows uri instead of its page).
  std::string dump();

  // SidePanel.
  void clear() override;

  // OutlineDataSource.
  int numberOfChildren(plat::OutlineView &, const plat::OutlineItem &item) override;
  plat::OutlineItem child(plat::OutlineView &, int index, const plat::OutlineItem &item) override;
  bool isExpandable(plat::OutlineView &, const plat::OutlineItem &item) override;
  std::string text(plat::OutlineView &, const plat::OutlineItem &item) override;
  // OutlineDelegate.
  bool outlineShouldSelectItem(plat::OutlineView &, const plat::OutlineItem &item) override;

private:
  const std::vector<EntryRef> *kidsOf(const EntryRef &entry);
  std::vector<EntryRef> readLevel(const std::string &identifier, int depth);

  std::shared_ptr<lumPDFPlayer> pdfDoc_;
  std::vector<EntryRef> items;
  std::shared_ptr<LMOutlines> outlines_;
  std::map<std::string, std::vector<EntryRef>> kidsMap_;
  std::size_t held = 0;
  int reads = 0;
};
