// The view of one page. For now a stand-in that the page groups and the
// scroll view can place: it takes the page's bounds as its frame, loads on
// the main queue (registering with the scroll view's page syncer and the
// document's loading counter, posting the per-document "PageLoadComplate"
// when done), paints a white sheet with a grey edge, and records the page
// events it receives. The full page view (annotations, tiles, touches)
// replaces it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIView.h"

class LMDocument;
class LMPage;
class LMScrollView;

class LMPageView : public UIView,
                   public LMView,
                   public LMViewProperties,
                   public LMViewMemory,
                   public LMViewClosing,
                   public LMViewLoadState,
                   public LMViewPageEvents,
                   public LMViewRedraw,
                   public LMViewPaged,
                   public LMViewPresenter {
public:
  // initWithPage:player:offset:scrollview: the frame is the page's bounds
  // moved by offset; the load starts (on the next turn of the main queue,
  // or when a test releases held loads).
  static std::shared_ptr<LMPageView> create(const std::shared_ptr<LMPage> &page,
                                            const std::shared_ptr<LMPlayer> &player, plat::Point offset,
                                            const std::shared_ptr<LMScrollView> &scrollView);
  LMPageView(const std::shared_ptr<LMPage> &page, plat::Point offset, const std::shared_ptr<LMScrollView> &scrollView);
  ~LMPageView() override;

  std::shared_ptr<LMPage> page() const { return page_; }
  int pageNo() override;
  bool isInteraction() override { return false; }

  bool isInit() override { return loaded; }
  bool isIniting() override { return loadingNow; }
  // A view still loading refuses to leave its superview.
  void removeFromSuperview();

  // Runs once, with the page number, when the page has loaded (at once when
  // it has already).
  void setReserveChangedPage(std::function<void(int)> block);
  // Runs once when the load ends (at once when it has already).
  void whenLoaded(std::function<void()> block);

  // Loads wait while held; releasing ends them in the order they began.
  static void setLoadsHeld(bool held);
  static void finishHeldLoads();

  void clearMemory() override;
  void close() override;
  void actionPageVisible(const plat::Rect &visible) override;
  void actionPageInVisible(const plat::Rect &visible) override;
  void actionPageOpen() override { ++opens; }
  void actionPageClose() override { ++closes; }
  void checkNeedDispaly() override {}
  void redraw() override { setNeedsDisplay(); }
  void redrawOnlyNeedObject() override { ++redrawsOnlyNeedObject; }
  void hideHighlightSearchedText() override {}
  void preSelectObject() override {}
  void preSelectObjectClear() override {}
  void unmaskObject() override { ++unmasks; }
  bool presenterPlay() override { return false; }

  void drawRect(plat::GraphicsContext &ctx, const plat::Rect &dirtyRect) override;

  // What the stand-in recorded.
  int opens = 0, closes = 0, unmasks = 0, redrawsOnlyNeedObject = 0;
  bool visible = false;

private:
  void startLoad();
  void finishLoad();

  std::shared_ptr<LMPage> page_;
  std::weak_ptr<LMDocument> doc;
  std::weak_ptr<LMScrollView> scrollView_;
  bool loaded = false;
  bool loadingNow = false;
  std::function<void(int)> reserveChangedPage;
  std::vector<std::function<void()>> loadedBlocks;
};
