/*
 * Builds the default page settings, duplicates them, and answers questions that depend on several
 * settings at once, such as the bounds of a page group or whether pages can flip. Those answers
 * are worked out anew on each call, so they follow later changes. Colours and object references go
 * through read and write, which hold the mutex just for the copy or assignment. The document is
 * reached through a weak reference, so what relies on it falls back or does nothing once the
 * document is gone.
 */
#include "Lib/Model/Config/LMPageConfig.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "Lib/Model/Document/LMDocument.h"

namespace {

// The selection blue of the text and annotation selections.
UIColor selectionBlue(double alpha) { return plat::Color::rgb(20 / 255.0, 110 / 255.0, 225 / 255.0, alpha); }

} // namespace

// Sets the colours that have a default; the plain values get theirs in the class. The link and
// subtitle highlight colours and the footer stay empty until someone sets them.
LMPageConfig::LMPageConfig()
    : backgroundColor_(plat::Color::white()), textSelectionBodyColor_(selectionBlue(0.2)),
      textSelectionCaretColor_(selectionBlue(1.0)), annotationSelectionBorderColor_(selectionBlue(0.7)),
      presenterFocusBackgroundColor_(plat::Color::black().withAlpha(0.95)),
      presenterBorderColor_(plat::Color::rgb(200 / 255.0, 1.0, 0.0, 0.8)),
      floatingPopupBackgroundColor_(plat::Color::gray(0.5, 0.5)) {}

std::shared_ptr<LMPageConfig> LMPageConfig::defaultConfig() {
  // A function-local static is made once even when first asked from several threads.
  static const std::shared_ptr<LMPageConfig> shared = std::make_shared<LMPageConfig>();
  return shared;
}

// Copies setting by setting, each read on its own, so a change made meanwhile on another thread
// may show in some values and not in others. A new setting is carried over only if a line for it
// is added here. The copy has no document, so its updateSelf does nothing until setDoc is called.
std::shared_ptr<LMPageConfig> LMPageConfig::copy() const {
  auto c = std::make_shared<LMPageConfig>();
  c->setAudioByLongTouchTapEvent(audioByLongTouchTapEvent());
  c->setAnnotationSelectionBorderColor(annotationSelectionBorderColor());
  c->setBlankPageCount(blankPageCount());
  c->setBackgroundColor(backgroundColor());
  c->setBlackAndWhite(blackAndWhite());
  c->setChangePageDistance(changePageDistance());
  c->setCheckOnClick(checkOnClick());
  c->setCachePageThumbnails(cachePageThumbnails());
  c->setTileCacheBytes(tileCacheBytes());
  c->setPictureCacheBytes(pictureCacheBytes());
  c->setDarkness(darkness());
  c->setDocumentPageLayout(documentPageLayout());
  c->setDisplayPageCount(displayPageCount());
  c->setDoubleTouchTapIntervalTime(doubleTouchTapIntervalTime());
  c->setDisableTouchTapEventDirectPlay(disableTouchTapEventDirectPlay());
  c->setEnableAudioesAutoPlay(enableAudioesAutoPlay());
  c->setEnableLongTouchTapEvent(enableLongTouchTapEvent());
  c->setEnableDoubleTouchTapEvent(enableDoubleTouchTapEvent());
  c->setEnableAudioesAutoPlayFocusPageSynchronize(enableAudioesAutoPlayFocusPageSynchronize());
  c->setEnableObjectPresenter(enableObjectPresenter());
  c->setFloatingPopupBackgroundColor(floatingPopupBackgroundColor());
  c->setFooter(footer());
  c->setFlipEffect(flipEffect());
  c->setFrontPage(frontPage());
  c->setForceShowMediaController(forceShowMediaController());
  c->setInitPageNo(initPageNo());
  c->setIndicatorHidden(indicatorHidden());
  // A fixed value, not the source's: the copy starts with NO even if the source has YES.
  c->setIsDismissOnTap(false);
  c->setLinkHighlightColor(linkHighlightColor());
  // The setter applies its floor again, which changes nothing for a value that already passed it.
  c->setLongTouchTapIntervalTime(longTouchTapIntervalTime());
  c->setMediaRateFast(mediaRateFast());
  c->setMediaRateSlow(mediaRateSlow());
  c->setMediaRateNormal(mediaRateNormal());
  c->setMediaSelectionLongTouchTapEvent(mediaSelectionLongTouchTapEvent());
  c->setMaximumZoomScale(maximumZoomScale());
  c->setMargin(margin());
  c->setPageReadDirectionStyle(pageReadDirectionStyle());
  c->setPageScrollDirectionStyle(pageScrollDirectionStyle());
  c->setPageFittingStyle(pageFittingStyle());
  c->setPagingEnabled(pagingEnabled());
  c->setPageLoadingIndicatorHidden(pageLoadingIndicatorHidden());
  c->setPresenterMode(presenterMode());
  c->setPresenterFocusBackgroundColor(presenterFocusBackgroundColor());
  c->setPresenterBorderColor(presenterBorderColor());
  c->setPresenterKeepPage(presenterKeepPage());
  c->setPresenterBorderWidth(presenterBorderWidth());
  c->setPresenterClipZoomBox(presenterClipZoomBox());
  c->setReservePageCount(reservePageCount());
  c->setSubtitleHighlightColor(subtitleHighlightColor());
  c->setScrollDisable(scrollDisable());
  c->setShowsVerticalScrollIndicator(showsVerticalScrollIndicator());
  c->setShowsHorizontalScrollIndicator(showsHorizontalScrollIndicator());
  c->setShowFixedFloatControllerForEmbedMediaView(showFixedFloatControllerForEmbedMediaView());
  c->setTextSelectionDisable(textSelectionDisable());
  c->setTextSelectionBodyColor(textSelectionBodyColor());
  c->setTextSelectionCaretColor(textSelectionCaretColor());
  // This setter and the next can each switch the other mode off, but only when given YES. With at
  // most one of the two on in the source, their order does not matter.
  c->setTextSelectionByDoubleTapEvent(textSelectionByDoubleTapEvent());
  c->setTextSelectionByLongTouchTapEvent(textSelectionByLongTouchTapEvent());
  c->setTextSelectionBySingleTouchTapEvent(textSelectionBySingleTouchTapEvent());
  // The getter yields a strong reference for the length of the call and the setter stores it
  // weakly again; a drawer already gone is copied as none.
  c->setUserDrawer(userDrawer());
  c->setUserPlayControl(userPlayControl());
  c->setZpdfPageRenderingWithCoreGraphic(zpdfPageRenderingWithCoreGraphic());
  c->setZoomDisable(zoomDisable());
  return c;
}

// Writes the other field directly, not through its setter. NO leaves double-tap selection as it
// is, so both modes can be off, which selects by single tap.
void LMPageConfig::setTextSelectionByLongTouchTapEvent(bool v) {
  textSelectionByLongTouchTapEvent_.set(v);
  if (v) textSelectionByDoubleTapEvent_.set(false);
}

void LMPageConfig::setTextSelectionByDoubleTapEvent(bool v) {
  textSelectionByDoubleTapEvent_.set(v);
  if (v) textSelectionByLongTouchTapEvent_.set(false);
}

// Derived from the other two modes and never stored, so it cannot disagree with them.
bool LMPageConfig::textSelectionBySingleTouchTapEvent() const {
  return !textSelectionByLongTouchTapEvent() && !textSelectionByDoubleTapEvent();
}

// For example, 0.2 is stored as 0.5, while 0.8 is stored unchanged.
void LMPageConfig::setLongTouchTapIntervalTime(double v) {
  // NaN stores the floor too.
  longTouchTapIntervalTime_.set(v > minLongTouchTapIntervalTime ? v : minLongTouchTapIntervalTime);
}

namespace {

// (B + page) mod D with the sign of B + page, in a width where neither the
// sum nor what the callers add to it can overflow.
__int128 groupRemainder(long b, int page, long d) { return (static_cast<__int128>(b) + page) % d; }

// Limits the value before narrowing, since a plain cast of a number outside the int range would
// give an unrelated page number.
int clampToInt(__int128 v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

} // namespace

// With D = 2 and B = 1, page 1 stands alone and pages 2 and 3 share a group. For page 3, r = (1 +
// 3) mod 2 = 0 and first = 3 + 0 - 2 + 1 = 2; for page 2, r = 1 and first = 2 + 1 - 2 + 1 = 2.
int LMPageConfig::minPageNo(int page) const {
  const long d = displayPageCount();
  // Below one page a group there are no groups: the page stands alone
  // instead of a division by zero.
  if (d <= 1) return page;
  const __int128 first = page + groupRemainder(blankPageCount(), page, d) - d + 1;
  // Blank slots can push the result below page 1: with D = 2 and B = 1, page 1 gives 1 + 0 - 2 + 1
  // = 0, which becomes 1. It cannot exceed page, because the remainder is at most D - 1.
  return first < 2 ? 1 : clampToInt(first);
}

int LMPageConfig::maxPageNoPageCount(int page, int pageCount) const {
  const long d = displayPageCount();
  // Without groups the page comes back as given, and pageCount is not consulted.
  if (d <= 1) return page;
  // With D = 2 and B = 1, page 2 gives 2 + 1 = 3 and page 3 gives 3 + 0 = 3.
  const __int128 last = page + groupRemainder(blankPageCount(), page, d);
  // Cuts a group that runs past the end: with D = 2, B = 0 and five pages, page 5 gives 5 + 1 = 6,
  // which becomes 5.
  return clampToInt(last < pageCount ? last : pageCount);
}

// All four conditions must hold at the time of the call; fitting style 1 is the whole page.
bool LMPageConfig::flipAble() const {
  return flipEffect() && displayPageCount() <= 2 && pagingEnabled() && pageFittingStyle() == 1;
}

// The stylus flag comes from the document's current configuration, which may be another record
// than this one, while the distance is this record's own. The default 1.0 becomes 10 with a
// stylus; with no document or no configuration the plain distance is returned.
double LMPageConfig::tapDis() const {
  std::shared_ptr<LMDocument> document = doc();
  std::shared_ptr<LMPageConfig> config = document ? document->getPageConfig() : nullptr;
  return config && config->touchTypeStylus() ? tapDistance() * 10 : tapDistance();
}

void LMPageConfig::updateSelf() {
  // weak_from_this gives null for a record that no std::shared_ptr owns, where shared_from_this
  // would throw, so such a call ends quietly.
  std::shared_ptr<LMPageConfig> self = weak_from_this().lock();
  std::shared_ptr<LMDocument> document = doc();
  if (self && document) document->updateConfigration(self);
}

// The match is exact and case-sensitive; other keys give false.
bool LMPageConfig::ignorePropertyKey(std::string_view key) {
  return key == "doc" || key == "footer" || key == "userDrawer" || key == "userPlayControl";
}

// The object settings, under the lock.
std::optional<UIColor> LMPageConfig::backgroundColor() const { return read(backgroundColor_); }
void LMPageConfig::setBackgroundColor(std::optional<UIColor> v) { write(backgroundColor_, std::move(v)); }
// The caller receives a strong reference, so the footer it got stays alive even if another thread
// replaces it.
std::shared_ptr<LMFooter> LMPageConfig::footer() const { return read(footer_); }
void LMPageConfig::setFooter(std::shared_ptr<LMFooter> v) { write(footer_, std::move(v)); }
std::optional<UIColor> LMPageConfig::textSelectionBodyColor() const { return read(textSelectionBodyColor_); }
void LMPageConfig::setTextSelectionBodyColor(std::optional<UIColor> v) { write(textSelectionBodyColor_, std::move(v)); }
std::optional<UIColor> LMPageConfig::textSelectionCaretColor() const { return read(textSelectionCaretColor_); }
void LMPageConfig::setTextSelectionCaretColor(std::optional<UIColor> v) {
  write(textSelectionCaretColor_, std::move(v));
}
std::optional<UIColor> LMPageConfig::annotationSelectionBorderColor() const {
  return read(annotationSelectionBorderColor_);
}
void LMPageConfig::setAnnotationSelectionBorderColor(std::optional<UIColor> v) {
  write(annotationSelectionBorderColor_, std::move(v));
}
// Returns a copy of the list, so the caller can walk it without the lock. No value and an empty
// list remain distinct.
std::optional<std::vector<std::string>> LMPageConfig::annotationSelectionBorderHideTypes() const {
  return read(annotationSelectionBorderHideTypes_);
}
void LMPageConfig::setAnnotationSelectionBorderHideTypes(std::optional<std::vector<std::string>> v) {
  write(annotationSelectionBorderHideTypes_, std::move(v));
}
std::optional<UIColor> LMPageConfig::linkHighlightColor() const { return read(linkHighlightColor_); }
void LMPageConfig::setLinkHighlightColor(std::optional<UIColor> v) { write(linkHighlightColor_, std::move(v)); }
std::optional<UIColor> LMPageConfig::presenterFocusBackgroundColor() const {
  return read(presenterFocusBackgroundColor_);
}
void LMPageConfig::setPresenterFocusBackgroundColor(std::optional<UIColor> v) {
  write(presenterFocusBackgroundColor_, std::move(v));
}
std::optional<UIColor> LMPageConfig::presenterBorderColor() const { return read(presenterBorderColor_); }
void LMPageConfig::setPresenterBorderColor(std::optional<UIColor> v) { write(presenterBorderColor_, std::move(v)); }
std::optional<UIColor> LMPageConfig::floatingPopupBackgroundColor() const {
  return read(floatingPopupBackgroundColor_);
}
void LMPageConfig::setFloatingPopupBackgroundColor(std::optional<UIColor> v) {
  write(floatingPopupBackgroundColor_, std::move(v));
}
std::optional<UIColor> LMPageConfig::subtitleHighlightColor() const { return read(subtitleHighlightColor_); }
void LMPageConfig::setSubtitleHighlightColor(std::optional<UIColor> v) { write(subtitleHighlightColor_, std::move(v)); }
// The weak pointer is copied under the mutex and turned into a strong one after its release. The
// result is null once the drawer is gone, so callers must check it.
std::shared_ptr<LMUserDrawer> LMPageConfig::userDrawer() const { return read(userDrawer_).lock(); }
void LMPageConfig::setUserDrawer(const std::shared_ptr<LMUserDrawer> &v) {
  // The explicit conversion is required: write deduces one type from both arguments, and a
  // shared_ptr would not match the weak field.
  write(userDrawer_, std::weak_ptr<LMUserDrawer>(v));
}
std::shared_ptr<LMUserPlayControl> LMPageConfig::userPlayControl() const { return read(userPlayControl_).lock(); }
void LMPageConfig::setUserPlayControl(const std::shared_ptr<LMUserPlayControl> &v) {
  write(userPlayControl_, std::weak_ptr<LMUserPlayControl>(v));
}
std::shared_ptr<LMDocument> LMPageConfig::doc() const { return read(doc_).lock(); }
// Held weakly, so a record does not keep its document alive; passing null detaches it.
void LMPageConfig::setDoc(const std::shared_ptr<LMDocument> &v) { write(doc_, std::weak_ptr<LMDocument>(v)); }
