// The side panel of page thumbnails: one cell a page in a scrolling grid,
// the page number under each. Only cells on screen carry a thumbnail; a
// cell that scrolls out gives its image back and asks again when it comes
// back. Clicking a cell goes to its page; a page change of the document
// view marks its cell and scrolls it into view when it is off screen.
// Each request carries the page range on screen (widened by 4 pages), so
// that the page model skips pages scrolled far away; a request that brings
// no image is asked again after 0.1 s, doubling up to 5 s while the page
// keeps failing, and not at all once the document is gone. Main thread
// only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/window/SidePanel.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/view/CollectionView.h"

class lumPDFPlayer;
class LMImage;
class DIDAZThumbnailView;
namespace plat {
class Label;
}

// What the panel asks of the document: the player's page count, current
// page, navigation and thumbnails (a test puts its own in place).
class ThumbnailSource {
public:
  using Completion = std::function<void(const std::shared_ptr<LMImage> &image, int pageNo)>;
  virtual ~ThumbnailSource() = default;
  // False once the document is closed or gone.
  virtual bool isOpen() const = 0;
  virtual int pageCount() const = 0;
  virtual int currentPageNo() const = 0;
  virtual void gotoPage(int pageNo) = 0;
  virtual void thumbnail(const std::shared_ptr<LMImage> &request, Completion completion) = 0;
  // changed runs on the main thread after what the pages show changed (an
  // annotation added, changed or removed); a source that cannot tell never
  // runs it.
  virtual void watchChanges(std::function<void()> changed) { (void)changed; }
};

class DIDAZThumbnailViewItem : public plat::CollectionViewItem {
public:
  static constexpr const char *identifier = "DIDAZThumbnailViewItem";
  static constexpr double firstRetry = 0.1, longestRetry = 5;

  DIDAZThumbnailViewItem();
  ~DIDAZThumbnailViewItem() override;

  int pageNo = 0;
  std::weak_ptr<lumPDFPlayer> pdfDoc;
  std::weak_ptr<plat::View> clipView;
  bool imaging = false;
  // The image shown is from before the page changed: asked for again, and
  // shown until the new one comes.
  bool stale = false;
  bool reserveGoToPage = false;

  void setRepresentedObject(int page);
  void setSelected(bool s) override;
  void updateText();
  void prepareForReuse() override;
  bool isInClipBounds() const;
  bool hasImage() const;
  void removeImage();
  // The delay before the next request of a page that brought no image.
  double retryDelay() const;

  const std::shared_ptr<plat::View> &imageView() const { return image; }
  const std::shared_ptr<plat::Label> &textLabel() const { return label; }

private:
  friend class DIDAZThumbnailView;
  void cancelRetry();

  std::shared_ptr<plat::View> image;
  std::shared_ptr<plat::Label> label;
  // Requests in a row that brought no image for this page.
  int failures = 0;
  plat::MainLoop::TaskId retry = 0;
  // Bumped on reuse: an answer for an earlier showing is dropped.
  unsigned generation = 0;
};

class DIDAZThumbnailView : public plat::View,
                           public SidePanel,
                           public plat::CollectionViewDataSource,
                           public plat::CollectionViewDelegate {
public:
  static constexpr plat::Size cellSize{96, 128};
  static constexpr int rangeMargin = 4;
  static constexpr double documentWait = 0.3;

  static std::shared_ptr<DIDAZThumbnailView> create(const plat::Rect &frame);
  explicit DIDAZThumbnailView(const plat::Rect &frame);
  ~DIDAZThumbnailView() override;

  void setPdfDoc(const std::shared_ptr<lumPDFPlayer> &doc);
  std::shared_ptr<lumPDFPlayer> pdfDoc() const { return doc.lock(); }
  // The document as the panel sees it (tests give their own).
  void setSource(std::shared_ptr<ThumbnailSource> s);
  void loadItems();
  const std::vector<int> &items() const { return pages; }

  // SidePanel.
  void clear() override;
  void reload() override;
  void deselectAll() override;
  std::shared_ptr<plat::View> panelView() override;
  std::shared_ptr<plat::View> clipView() override;

  // The cells on screen; cells made but off screen lose their images.
  std::vector<std::shared_ptr<DIDAZThumbnailViewItem>> visibleItems();
  void upddateVisibleItems();
  void boundDidChange(const plat::Notification &n);
  void didChangePageNo(int pageNo);
  // What the pages show changed: the cells on screen are drawn again.
  void pagesChanged();
  void loadImage(DIDAZThumbnailViewItem &item, int minPageNo, int maxPageNo);

  // CollectionViewDataSource.
  int numberOfSections(plat::CollectionView &) override;
  int numberOfItems(plat::CollectionView &) override;
  std::shared_ptr<plat::CollectionViewItem> itemForIndex(plat::CollectionView &c, int index) override;
  // CollectionViewDelegate.
  void collectionViewDidSelectItems(plat::CollectionView &, const std::vector<int> &indexes) override;
  void collectionViewWillDisplayItem(plat::CollectionView &, plat::CollectionViewItem &item, int index) override;

  const std::shared_ptr<plat::CollectionView> &collectionView() const { return collection; }
  const std::shared_ptr<plat::ScrollView> &scrollView() const { return scroll; }
  // One line a page: "page imaged selected" (1 or 0).
  std::vector<std::string> dumpRows() const;
  // Whether a page image was asked for and has not come back yet, or a
  // shown cell still waits for its request.
  bool imagesPending() const;

private:
  void setUp();
  std::shared_ptr<DIDAZThumbnailView> self();
  // The smallest and largest page on screen widened by rangeMargin; page
  // itself when nothing shows.
  std::pair<int, int> visibleRange(int page);
  void answered(const std::weak_ptr<DIDAZThumbnailViewItem> &weakItem, unsigned generation, int page,
                const std::shared_ptr<LMImage> &result);

  std::shared_ptr<plat::ScrollView> scroll;
  std::shared_ptr<plat::CollectionView> collection;
  std::vector<int> pages;
  std::weak_ptr<lumPDFPlayer> doc;
  std::shared_ptr<ThumbnailSource> source;
  plat::Observation boundsObservation;
  plat::MainLoop::TaskId pageWait = 0;
};

// The source of an application document: its player.
std::shared_ptr<ThumbnailSource> playerThumbnailSource(const std::shared_ptr<lumPDFPlayer> &doc);
