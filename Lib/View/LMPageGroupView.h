// One spread of the scroll view: the page views of 1 to displayPageCount
// consecutive pages side by side, with blank slots (width only, no view)
// where the spread has fewer real pages than slots. Made and reused by the
// scroll view; whatever concerns a whole spread is forwarded through it to
// its page views. Main thread only, subviews' snapshot excepted.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIView.h"

class LMDocument;
class LMPageConfig;
class LMPageView;
class LMScrollView;

class LMPageGroupView : public UIView,
                        public LMView,
                        public LMViewProperties,
                        public LMViewMemory,
                        public LMViewClosing,
                        public LMViewLoadState,
                        public LMViewPageEvents,
                        public LMViewRedraw {
public:
  // initWithPageNo:pageConfig:document:player:scrollview:
  static std::shared_ptr<LMPageGroupView> create(int pageNo, const std::shared_ptr<LMPageConfig> &config,
                                                 const std::shared_ptr<LMDocument> &doc,
                                                 const std::shared_ptr<LMPlayer> &player,
                                                 const std::shared_ptr<LMScrollView> &scrollView);
  LMPageGroupView();

  bool isInteraction() override { return false; }

  // Rebuilds the group for the spread holding the page.
  void reuse(int pageNo, const std::shared_ptr<LMPageConfig> &config, const std::shared_ptr<LMDocument> &doc,
             const std::shared_ptr<LMPlayer> &player, const std::shared_ptr<LMScrollView> &scrollView);
  // The spread of the page: minPageNo, maxPageNo and the blank flags.
  void setMinMaxPageNo(int pageNo);
  long getLastBlankPageCount() const;
  // 1.0 left to right, -1.0 right to left (the configuration, else the
  // document; a document value of 0 or below counts as 1).
  double getReadDirectionValue() const;

  int minPageNo() const { return minPageNo_; }
  int maxPageNo() const { return maxPageNo_; }
  bool hasFirstBlankPage() const { return hasFirstBlankPage_; }
  bool hasLastBlankPage() const { return hasLastBlankPage_; }
  bool isInPage(int n) const { return minPageNo_ <= n && n <= maxPageNo_; }
  bool isGreaterPage(int n) const { return !isInPage(n) && n < maxPageNo_; }
  bool isLessPage(int n) const { return !isInPage(n) && minPageNo_ < n; }
  int prevPageNo() const { return minPageNo_ - 1; }
  int nextPageNo() const { return maxPageNo_ + 1; }
  // The page of the group most visible in the scroll view.
  int currentPageNo();

  std::shared_ptr<LMPageView> getPageView(int pageNo);
  bool isInit() override;
  bool isInit(const std::vector<std::shared_ptr<plat::View>> &views);
  bool isIniting() override;

  // On the main thread a fresh copy of the subviews (kept); elsewhere the
  // last copy taken there.
  std::vector<std::shared_ptr<plat::View>> pageSubviews();
  // Nothing while a page still loads.
  void removeFromSuperview();
  // Sets the frame, then centres shorter page views vertically.
  void setFrame(const plat::Rect &frame) override;

  // The nearest LMScrollView above the superview, or above the view's
  // superview for scrollView(view).
  LMScrollView *scrollView() const;
  static LMScrollView *scrollView(const plat::View *view);

  // Drops from the trash every page view that has loaded.
  void vacateTrash();
  void clearMemory() override;
  void close() override;
  void allRemovePageView();

  // Forwarded to the page views.
  void actionPageVisible(const plat::Rect &visible) override;
  void actionPageInVisible(const plat::Rect &visible) override;
  void actionPageOpen() override;
  void actionPageClose() override;
  void checkNeedDispaly() override;
  void setTransformView(plat::View *view);
  void redraw() override;
  void redrawOnlyNeedObject() override;
  void hideHighlightSearchedText() override;

  plat::View *transformView() const { return transformView_; }
  // Pages waiting for a kept page view that was still loading when the
  // spread was rebuilt: their slot is reserved and filled when it loads.
  std::vector<int> pendingPages() const;

private:
  struct PendingSlot {
    std::weak_ptr<LMPageView> view;
    int pageNo;
    plat::Rect frame; // final, margins applied
  };
  void placePage(int pageNo, plat::Point &offset, plat::Size &size, std::vector<PendingSlot> &pending);
  void fillSlot(const std::shared_ptr<LMPageView> &view);
  void centrePages();
  template <class F> void forEachPageView(F &&f);

  bool hasFirstBlankPage_ = false;
  bool hasLastBlankPage_ = false;
  mutable std::mutex snapshotLock;
  std::vector<std::shared_ptr<plat::View>> lastSubview;
  std::weak_ptr<LMPageConfig> config;
  std::weak_ptr<LMDocument> doc;
  std::weak_ptr<LMScrollView> scrollView_;
  std::unique_ptr<std::vector<std::shared_ptr<plat::View>>> trash;
  int minPageNo_ = 0;
  int maxPageNo_ = 0;
  plat::View *transformView_ = nullptr;
  std::vector<PendingSlot> pending;
  unsigned generation = 0;
};
