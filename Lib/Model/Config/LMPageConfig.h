// The page, view, touch, presenter and media settings that travel with every
// open. A host makes one (or takes defaultConfig), fills it and hands it to
// the façade; the document player gives the same object to its document
// model and scroll view, and every view, decorator, tool and player of the
// document reads it from then on. Settings are live: a change made while a
// document is open is seen by the next reader. Nothing is validated.
//
// Threads: filled on the main thread, read there and on tile and
// page-loading threads; plain values are atomic (LMSetting.h), the colours
// and object references sit behind one lock, never held while calling out.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Lib/Model/Config/LMSetting.h"
#include "Porter/Shimkit/UIColor.h"

class LMDocument;
class LMFooter;
class LMUserDrawer;
class LMUserPlayControl;

class LMPageConfig : public std::enable_shared_from_this<LMPageConfig> {
public:
  // The defaults (init).
  LMPageConfig();
  LMPageConfig(const LMPageConfig &) = delete;
  LMPageConfig &operator=(const LMPageConfig &) = delete;

  // The one shared record, made on first use (once, whatever the threads).
  static std::shared_ptr<LMPageConfig> defaultConfig();

  // A new record with the defaults, then the settings a copy carries set
  // through their setters. Left at their defaults: pageScrollDecelerateEnabled,
  // presenterObjectsRowGroup, annotationSelectionBorderHideTypes,
  // audioPlayBoxEnable, noSave, touchTypeStylus, hitDistance, tapDistance,
  // valiedRanderingPageTest and doc; isDismissOnTap is always NO. Objects
  // are shared, weak references stay weak.
  std::shared_ptr<LMPageConfig> copy() const;

  // Layout and paging.
  int initPageNo() const { return initPageNo_.get(); }
  void setInitPageNo(int v) { initPageNo_.set(v); }
  // 1 vertical, any other value horizontal.
  long pageScrollDirectionStyle() const { return pageScrollDirectionStyle_.get(); }
  void setPageScrollDirectionStyle(long v) { pageScrollDirectionStyle_.set(v); }
  // 1 left to right, 2 right to left, else as the document prefers.
  long pageReadDirectionStyle() const { return pageReadDirectionStyle_.get(); }
  void setPageReadDirectionStyle(long v) { pageReadDirectionStyle_.set(v); }
  // 1 whole page, 2 width, 3 height, 4 fill.
  long pageFittingStyle() const { return pageFittingStyle_.get(); }
  void setPageFittingStyle(long v) { pageFittingStyle_.set(v); }
  long displayPageCount() const { return displayPageCount_.get(); }
  void setDisplayPageCount(long v) { displayPageCount_.set(v); }
  long blankPageCount() const { return blankPageCount_.get(); }
  void setBlankPageCount(long v) { blankPageCount_.set(v); }
  bool documentPageLayout() const { return documentPageLayout_.get(); }
  void setDocumentPageLayout(bool v) { documentPageLayout_.set(v); }
  bool pagingEnabled() const { return pagingEnabled_.get(); }
  void setPagingEnabled(bool v) { pagingEnabled_.set(v); }
  bool pageScrollDecelerateEnabled() const { return pageScrollDecelerateEnabled_.get(); }
  void setPageScrollDecelerateEnabled(bool v) { pageScrollDecelerateEnabled_.set(v); }
  double maximumZoomScale() const { return maximumZoomScale_.get(); }
  void setMaximumZoomScale(double v) { maximumZoomScale_.set(v); }
  double margin() const { return margin_.get(); }
  void setMargin(double v) { margin_.set(v); }
  double changePageDistance() const { return changePageDistance_.get(); }
  void setChangePageDistance(double v) { changePageDistance_.set(v); }
  int reservePageCount() const { return reservePageCount_.get(); }
  void setReservePageCount(int v) { reservePageCount_.set(v); }
  bool flipEffect() const { return flipEffect_.get(); }
  void setFlipEffect(bool v) { flipEffect_.set(v); }
  bool scrollDisable() const { return scrollDisable_.get(); }
  void setScrollDisable(bool v) { scrollDisable_.set(v); }
  bool zoomDisable() const { return zoomDisable_.get(); }
  void setZoomDisable(bool v) { zoomDisable_.set(v); }
  bool showsVerticalScrollIndicator() const { return showsVerticalScrollIndicator_.get(); }
  void setShowsVerticalScrollIndicator(bool v) { showsVerticalScrollIndicator_.set(v); }
  bool showsHorizontalScrollIndicator() const { return showsHorizontalScrollIndicator_.get(); }
  void setShowsHorizontalScrollIndicator(bool v) { showsHorizontalScrollIndicator_.set(v); }
  bool valiedRanderingPageTest() const { return valiedRanderingPageTest_.get(); }
  void setValiedRanderingPageTest(bool v) { valiedRanderingPageTest_.set(v); }

  // Page drawing and thumbnails. The engine draws every page on Linux, so
  // platform rendering starts off.
  bool zpdfPageRenderingWithCoreGraphic() const { return zpdfPageRenderingWithCoreGraphic_.get(); }
  void setZpdfPageRenderingWithCoreGraphic(bool v) { zpdfPageRenderingWithCoreGraphic_.set(v); }
  bool blackAndWhite() const { return blackAndWhite_.get(); }
  void setBlackAndWhite(bool v) { blackAndWhite_.set(v); }
  double darkness() const { return darkness_.get(); }
  void setDarkness(double v) { darkness_.set(v); }
  bool cachePageThumbnails() const { return cachePageThumbnails_.get(); }
  void setCachePageThumbnails(bool v) { cachePageThumbnails_.set(v); }

  // Byte budgets of what is kept of drawn pages beyond what is shown; the
  // least recently used goes first. Tiles and pictures are shared by the
  // process's windows, so the last document view set up or turned applies
  // its record's budgets to them.
  // Tiles of the page views (what is on screen always stays).
  static constexpr std::size_t defaultTileCacheBytes = std::size_t(32) << 20;
  std::size_t tileCacheBytes() const { return tileCacheBytes_.get(); }
  void setTileCacheBytes(std::size_t v) { tileCacheBytes_.set(v); }
  // Decoded pictures of picture and archive pages (one larger is shown, not kept).
  static constexpr std::size_t defaultPictureCacheBytes = std::size_t(32) << 20;
  std::size_t pictureCacheBytes() const { return pictureCacheBytes_.get(); }
  void setPictureCacheBytes(std::size_t v) { pictureCacheBytes_.set(v); }
  std::optional<UIColor> backgroundColor() const;
  void setBackgroundColor(std::optional<UIColor> v);
  std::shared_ptr<LMFooter> footer() const;
  void setFooter(std::shared_ptr<LMFooter> v);
  std::shared_ptr<LMUserDrawer> userDrawer() const; // weak
  void setUserDrawer(const std::shared_ptr<LMUserDrawer> &v);

  // Touch and text selection.
  bool textSelectionDisable() const { return textSelectionDisable_.get(); }
  void setTextSelectionDisable(bool v) { textSelectionDisable_.set(v); }
  bool textSelectionByLongTouchTapEvent() const { return textSelectionByLongTouchTapEvent_.get(); }
  // YES also turns double-tap selection off.
  void setTextSelectionByLongTouchTapEvent(bool v);
  bool textSelectionByDoubleTapEvent() const { return textSelectionByDoubleTapEvent_.get(); }
  // YES also turns long-touch selection off.
  void setTextSelectionByDoubleTapEvent(bool v);
  // YES exactly when neither of the two above is; its setter changes nothing.
  bool textSelectionBySingleTouchTapEvent() const;
  void setTextSelectionBySingleTouchTapEvent(bool) {}
  bool enableLongTouchTapEvent() const { return enableLongTouchTapEvent_.get(); }
  void setEnableLongTouchTapEvent(bool v) { enableLongTouchTapEvent_.set(v); }
  double longTouchTapIntervalTime() const { return longTouchTapIntervalTime_.get(); }
  // Never below minLongTouchTapIntervalTime.
  void setLongTouchTapIntervalTime(double v);
  static constexpr double minLongTouchTapIntervalTime = 0.5;
  bool enableDoubleTouchTapEvent() const { return enableDoubleTouchTapEvent_.get(); }
  void setEnableDoubleTouchTapEvent(bool v) { enableDoubleTouchTapEvent_.set(v); }
  double doubleTouchTapIntervalTime() const { return doubleTouchTapIntervalTime_.get(); }
  void setDoubleTouchTapIntervalTime(double v) { doubleTouchTapIntervalTime_.set(v); }
  bool audioByLongTouchTapEvent() const { return audioByLongTouchTapEvent_.get(); }
  void setAudioByLongTouchTapEvent(bool v) { audioByLongTouchTapEvent_.set(v); }
  bool disableTouchTapEventDirectPlay() const { return disableTouchTapEventDirectPlay_.get(); }
  void setDisableTouchTapEventDirectPlay(bool v) { disableTouchTapEventDirectPlay_.set(v); }
  bool touchTypeStylus() const { return touchTypeStylus_.get(); }
  void setTouchTypeStylus(bool v) { touchTypeStylus_.set(v); }
  double hitDistance() const { return hitDistance_.get(); }
  void setHitDistance(double v) { hitDistance_.set(v); }
  // Read through tapDis.
  double tapDistance() const { return tapDistance_.get(); }
  void setTapDistance(double v) { tapDistance_.set(v); }
  std::optional<UIColor> textSelectionBodyColor() const;
  void setTextSelectionBodyColor(std::optional<UIColor> v);
  std::optional<UIColor> textSelectionCaretColor() const;
  void setTextSelectionCaretColor(std::optional<UIColor> v);
  std::optional<UIColor> annotationSelectionBorderColor() const;
  void setAnnotationSelectionBorderColor(std::optional<UIColor> v);
  std::optional<std::vector<std::string>> annotationSelectionBorderHideTypes() const;
  void setAnnotationSelectionBorderHideTypes(std::optional<std::vector<std::string>> v);
  std::optional<UIColor> linkHighlightColor() const;
  void setLinkHighlightColor(std::optional<UIColor> v);

  // Presenter.
  bool presenterMode() const { return presenterMode_.get(); }
  void setPresenterMode(bool v) { presenterMode_.set(v); }
  bool enableObjectPresenter() const { return enableObjectPresenter_.get(); }
  void setEnableObjectPresenter(bool v) { enableObjectPresenter_.set(v); }
  std::optional<UIColor> presenterFocusBackgroundColor() const;
  void setPresenterFocusBackgroundColor(std::optional<UIColor> v);
  std::optional<UIColor> presenterBorderColor() const;
  void setPresenterBorderColor(std::optional<UIColor> v);
  double presenterBorderWidth() const { return presenterBorderWidth_.get(); }
  void setPresenterBorderWidth(double v) { presenterBorderWidth_.set(v); }
  bool presenterClipZoomBox() const { return presenterClipZoomBox_.get(); }
  void setPresenterClipZoomBox(bool v) { presenterClipZoomBox_.set(v); }
  bool presenterKeepPage() const { return presenterKeepPage_.get(); }
  void setPresenterKeepPage(bool v) { presenterKeepPage_.set(v); }
  bool presenterObjectsRowGroup() const { return presenterObjectsRowGroup_.get(); }
  void setPresenterObjectsRowGroup(bool v) { presenterObjectsRowGroup_.set(v); }

  // Media.
  bool enableAudioesAutoPlay() const { return enableAudioesAutoPlay_.get(); }
  void setEnableAudioesAutoPlay(bool v) { enableAudioesAutoPlay_.set(v); }
  bool enableAudioesAutoPlayFocusPageSynchronize() const { return enableAudioesAutoPlayFocusPageSynchronize_.get(); }
  void setEnableAudioesAutoPlayFocusPageSynchronize(bool v) { enableAudioesAutoPlayFocusPageSynchronize_.set(v); }
  bool audioPlayBoxEnable() const { return audioPlayBoxEnable_.get(); }
  void setAudioPlayBoxEnable(bool v) { audioPlayBoxEnable_.set(v); }
  bool showFixedFloatControllerForEmbedMediaView() const { return showFixedFloatControllerForEmbedMediaView_.get(); }
  void setShowFixedFloatControllerForEmbedMediaView(bool v) { showFixedFloatControllerForEmbedMediaView_.set(v); }
  bool forceShowMediaController() const { return forceShowMediaController_.get(); }
  void setForceShowMediaController(bool v) { forceShowMediaController_.set(v); }
  std::optional<UIColor> floatingPopupBackgroundColor() const;
  void setFloatingPopupBackgroundColor(std::optional<UIColor> v);
  std::optional<UIColor> subtitleHighlightColor() const;
  void setSubtitleHighlightColor(std::optional<UIColor> v);
  bool checkOnClick() const { return checkOnClick_.get(); }
  void setCheckOnClick(bool v) { checkOnClick_.set(v); }
  double mediaRateSlow() const { return mediaRateSlow_.get(); }
  void setMediaRateSlow(double v) { mediaRateSlow_.set(v); }
  double mediaRateNormal() const { return mediaRateNormal_.get(); }
  void setMediaRateNormal(double v) { mediaRateNormal_.set(v); }
  double mediaRateFast() const { return mediaRateFast_.get(); }
  void setMediaRateFast(double v) { mediaRateFast_.set(v); }
  std::shared_ptr<LMUserPlayControl> userPlayControl() const; // weak
  void setUserPlayControl(const std::shared_ptr<LMUserPlayControl> &v);

  // Other.
  bool noSave() const { return noSave_.get(); }
  void setNoSave(bool v) { noSave_.set(v); }
  // The document the record belongs to (weak); its models set it.
  std::shared_ptr<LMDocument> doc() const;
  void setDoc(const std::shared_ptr<LMDocument> &v);
  // Stored and copied; nothing acts on them.
  bool frontPage() const { return frontPage_.get(); }
  void setFrontPage(bool v) { frontPage_.set(v); }
  bool isDismissOnTap() const { return isDismissOnTap_.get(); }
  void setIsDismissOnTap(bool v) { isDismissOnTap_.set(v); }
  bool indicatorHidden() const { return indicatorHidden_.get(); }
  void setIndicatorHidden(bool v) { indicatorHidden_.set(v); }
  bool pageLoadingIndicatorHidden() const { return pageLoadingIndicatorHidden_.get(); }
  void setPageLoadingIndicatorHidden(bool v) { pageLoadingIndicatorHidden_.set(v); }
  bool mediaSelectionLongTouchTapEvent() const { return mediaSelectionLongTouchTapEvent_.get(); }
  void setMediaSelectionLongTouchTapEvent(bool v) { mediaSelectionLongTouchTapEvent_.set(v); }

  // The first and last page of the page group holding page: with D pages a
  // group and B blank slots before page 1, r = (B + page) mod D (sign of the
  // dividend); first = page + r - D + 1, at least 1; last = page + r, at most
  // pageCount. With D = 1 (or a D below 1, which has no groups) the page itself.
  int minPageNo(int page) const;
  int maxPageNoPageCount(int page, int pageCount) const;
  // flipEffect with at most two pages a group, paging on and whole pages fitted.
  bool flipAble() const;
  // tapDistance, times 10 when the document's configuration has touchTypeStylus.
  double tapDis() const;
  // Hands the record to its document to store (updateConfigration); only a
  // record held by a std::shared_ptr can be handed on.
  void updateSelf();
  // The keys of references to other objects: "doc", "footer", "userDrawer",
  // "userPlayControl".
  static bool ignorePropertyKey(std::string_view key);

private:
  template <class T> T read(const T &field) const {
    std::lock_guard<std::mutex> hold(objects);
    return field;
  }
  template <class T> void write(T &field, T value) {
    std::lock_guard<std::mutex> hold(objects);
    field = std::move(value);
  }

  LMSetting<std::size_t> tileCacheBytes_{defaultTileCacheBytes};
  LMSetting<std::size_t> pictureCacheBytes_{defaultPictureCacheBytes};
  LMSetting<int> initPageNo_{1};
  LMSetting<long> pageScrollDirectionStyle_{0};
  LMSetting<long> pageReadDirectionStyle_{0};
  LMSetting<long> pageFittingStyle_{1};
  LMSetting<long> displayPageCount_{1};
  LMSetting<long> blankPageCount_{0};
  LMSetting<bool> documentPageLayout_{false};
  LMSetting<bool> pagingEnabled_{true};
  LMSetting<bool> pageScrollDecelerateEnabled_{true};
  LMSetting<double> maximumZoomScale_{256.0};
  LMSetting<double> margin_{1.0};
  LMSetting<double> changePageDistance_{15.0};
  LMSetting<int> reservePageCount_{2};
  LMSetting<bool> flipEffect_{false};
  LMSetting<bool> scrollDisable_{false};
  LMSetting<bool> zoomDisable_{false};
  LMSetting<bool> showsVerticalScrollIndicator_{false};
  LMSetting<bool> showsHorizontalScrollIndicator_{false};
  LMSetting<bool> valiedRanderingPageTest_{true};
  LMSetting<bool> zpdfPageRenderingWithCoreGraphic_{false};
  LMSetting<bool> blackAndWhite_{false};
  LMSetting<double> darkness_{0.0};
  LMSetting<bool> cachePageThumbnails_{false};
  LMSetting<bool> textSelectionDisable_{false};
  LMSetting<bool> textSelectionByLongTouchTapEvent_{false};
  LMSetting<bool> textSelectionByDoubleTapEvent_{false};
  LMSetting<bool> enableLongTouchTapEvent_{false};
  LMSetting<double> longTouchTapIntervalTime_{1.0};
  LMSetting<bool> enableDoubleTouchTapEvent_{false};
  LMSetting<double> doubleTouchTapIntervalTime_{0.3};
  LMSetting<bool> audioByLongTouchTapEvent_{false};
  LMSetting<bool> disableTouchTapEventDirectPlay_{false};
  LMSetting<bool> touchTypeStylus_{false};
  LMSetting<double> hitDistance_{99.0};
  LMSetting<double> tapDistance_{1.0};
  LMSetting<bool> presenterMode_{false};
  LMSetting<bool> enableObjectPresenter_{false};
  LMSetting<double> presenterBorderWidth_{5.0};
  LMSetting<bool> presenterClipZoomBox_{true};
  LMSetting<bool> presenterKeepPage_{false};
  LMSetting<bool> presenterObjectsRowGroup_{false};
  LMSetting<bool> enableAudioesAutoPlay_{false};
  LMSetting<bool> enableAudioesAutoPlayFocusPageSynchronize_{false};
  LMSetting<bool> audioPlayBoxEnable_{false};
  LMSetting<bool> showFixedFloatControllerForEmbedMediaView_{true};
  LMSetting<bool> forceShowMediaController_{false};
  LMSetting<bool> checkOnClick_{false};
  LMSetting<double> mediaRateSlow_{0.0};
  LMSetting<double> mediaRateNormal_{0.0};
  LMSetting<double> mediaRateFast_{0.0};
  LMSetting<bool> noSave_{false};
  LMSetting<bool> frontPage_{false};
  LMSetting<bool> isDismissOnTap_{false};
  LMSetting<bool> indicatorHidden_{false};
  LMSetting<bool> pageLoadingIndicatorHidden_{false};
  LMSetting<bool> mediaSelectionLongTouchTapEvent_{false};

  // Guards the members below it.
  mutable std::mutex objects;
  std::optional<UIColor> backgroundColor_;
  std::shared_ptr<LMFooter> footer_;
  std::weak_ptr<LMUserDrawer> userDrawer_;
  std::optional<UIColor> textSelectionBodyColor_;
  std::optional<UIColor> textSelectionCaretColor_;
  std::optional<UIColor> annotationSelectionBorderColor_;
  std::optional<std::vector<std::string>> annotationSelectionBorderHideTypes_;
  std::optional<UIColor> linkHighlightColor_;
  std::optional<UIColor> presenterFocusBackgroundColor_;
  std::optional<UIColor> presenterBorderColor_;
  std::optional<UIColor> floatingPopupBackgroundColor_;
  std::optional<UIColor> subtitleHighlightColor_;
  std::weak_ptr<LMUserPlayControl> userPlayControl_;
  std::weak_ptr<LMDocument> doc_;
};
