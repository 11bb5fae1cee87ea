// The page model protocol that every page kind adopts: one page of an open
// document, which knows its rectangle, draws itself into a tile's context,
// renders page images and thumbnails, holds its annotations and search
// state, and converts coordinates between the page view and the document.
// Page views, the tiled layer, thumbnail views, annotation views,
// decorators, drawing tools and the document player reach pages only
// through it. A page refers to its document weakly.
//
// Three spaces: bounds space (the page view's: origin at the top left of
// the page's visible rectangle, y down, one unit = sourceZoom PDF points),
// page space (PDF user space, y up, before the page's rotation) and engine
// pixels at a zoom Z in per cent (100 / Z points a pixel, origin top left).
//
// Every page model stores every property, so the storage lives here. view,
// pageNo, root, doc and bookmark are safe against a concurrent setter, as
// are needDisplayTile and needDisplayThumbnail, which the drawing threads
// set. Optional operations answer "not handled" by default (false, nothing,
// or null); a caller that may hold any page kind sends one only to a page
// that answers it.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/ThreadSafety.h"
#include "platform/base/Value.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

class LMAnnotation;
class LMAnnotationViewHost;
class LMBookmark;
class LMDocument;
class LMForm;
class LMImage;
class LMImageMakeParam;
class LMLink;
class LMMarkupAnnotationParam;
class LMPageView;
class LMTextSelection;
class LMXFDFParam;

class LMPage : public std::enable_shared_from_this<LMPage> {
public:
  LMPage(const std::shared_ptr<LMDocument> &document, int pageNo);
  virtual ~LMPage() = default;
  LMPage(const LMPage &) = delete;
  LMPage &operator=(const LMPage &) = delete;

  //----- construction and lifetime
  virtual bool resetPage() { return false; }
  virtual bool clearMemory() { return false; }

  //----- geometry and coordinates (bounds space <-> page space)
  virtual std::optional<plat::Point> documentPoint(plat::Point) { return std::nullopt; }
  virtual std::optional<plat::Rect> documentRect(plat::Rect) { return std::nullopt; }
  virtual std::optional<plat::Point> boundsPoint(plat::Point) { return std::nullopt; }
  virtual std::optional<plat::Rect> boundsRect(plat::Rect) { return std::nullopt; }

  //----- drawing
  // drawInContext:bounds:transformBounds: the part of the page under the
  // context's clip at the resolution transformBounds implies.
  virtual bool drawInContextBoundsTransformBounds(plat::GraphicsContext &, plat::Rect, plat::Rect) { return false; }
  // drawInContext:bounds: at the resolution of the bounds themselves.
  virtual bool drawInContextBounds(plat::GraphicsContext &context, plat::Rect bounds) {
    return drawInContextBoundsTransformBounds(context, bounds, bounds);
  }
  // printInContext:paperSize:
  virtual bool printInContextPaperSize(plat::GraphicsContext &, plat::Size) { return false; }

  //----- page images and thumbnails
  // A page slow to draw (large pictures, very long content): its view shows
  // a quick low-resolution image before its tiles. A guess from what the
  // page names, cheap enough for the page view's first load.
  virtual bool isHeavy() { return false; }
  virtual plat::ImageRef getPageImage() { return nullptr; }
  virtual std::shared_ptr<LMImage> getPageImageWithBounds(plat::Rect) { return nullptr; }
  // A heavy page's quick image, shown while its tiles draw: the same page as
  // getPageImageWithBounds, made where it neither waits for the tiles' work
  // nor adds to it.
  virtual std::shared_ptr<LMImage> getQuickPageImageWithBounds(plat::Rect bounds) {
    return getPageImageWithBounds(bounds);
  }
  // getPageImageWithBounds:isValiedTest:
  virtual std::shared_ptr<LMImage> getPageImageWithBoundsIsValiedTest(plat::Rect, bool) { return nullptr; }
  // getImagePageSlice:bounds:
  virtual std::shared_ptr<LMImage> getImagePageSliceBounds(plat::Rect, plat::Rect) { return nullptr; }
  virtual std::shared_ptr<LMImage> getThumbnailImage(const std::shared_ptr<LMImage> &) { return nullptr; }
  virtual std::optional<bool> isValiedRanderingPage() { return std::nullopt; }
  virtual bool reserveCache() { return false; }
  virtual std::optional<std::string> pathThumbnail() { return std::nullopt; }

  //----- annotation images
  // getAnnotationAppearImage:bounds: and getAnnotationAppearImage:bounds:scale:
  virtual std::shared_ptr<LMImage> getAnnotationAppearImageBounds(const std::shared_ptr<LMAnnotation> &, plat::Rect) {
    return nullptr;
  }
  virtual std::shared_ptr<LMImage> getAnnotationAppearImageBoundsScale(const std::shared_ptr<LMAnnotation> &,
                                                                       plat::Rect, double) {
    return nullptr;
  }
  virtual std::optional<plat::Rect> getBoundsAnnoation(const std::shared_ptr<LMAnnotation> &) { return std::nullopt; }

  //----- annotations of the page
  virtual std::optional<bool> isLoadAnnotations() { return std::nullopt; }
  virtual bool setAnnotationSendPost(const std::shared_ptr<LMAnnotation> &, bool) { return false; }
  virtual std::shared_ptr<LMAnnotation> getAnnotationWithRefNo(int) { return nullptr; }
  virtual bool editAnnotation(bool, const std::shared_ptr<LMAnnotation> &) { return false; }
  virtual std::shared_ptr<LMAnnotation> addAnnotation(const std::shared_ptr<LMAnnotation> &) { return nullptr; }
  virtual std::shared_ptr<LMAnnotation> addMarkupAnnotation(const std::shared_ptr<LMMarkupAnnotationParam> &) {
    return nullptr;
  }
  virtual std::optional<bool> removeAnnotation(const std::shared_ptr<LMAnnotation> &) { return std::nullopt; }
  virtual bool swapAnnotation(const std::shared_ptr<LMAnnotation> &) { return false; }
  virtual std::optional<std::vector<std::shared_ptr<LMAnnotation>>>
  getAreaAnnotations(const std::shared_ptr<LMAnnotation> &) {
    return std::nullopt;
  }
  virtual bool updateBegin() { return false; }
  virtual bool updateEnd() { return false; }
  // update<Property>:modify: each writes one property of the annotation to
  // the document (with modify, only when it differs, marking the document
  // modified).
  virtual std::optional<bool> updateBoundsModify(const std::shared_ptr<LMAnnotation> &, bool) { return std::nullopt; }
  virtual std::optional<bool> updatePathListModify(const std::shared_ptr<LMAnnotation> &, bool) { return std::nullopt; }
  virtual std::optional<bool> updateContentsModify(const std::shared_ptr<LMAnnotation> &, bool) { return std::nullopt; }
  virtual std::optional<bool> updateBorderColorModify(const std::shared_ptr<LMAnnotation> &, bool) {
    return std::nullopt;
  }
  virtual std::optional<bool> updateFillColorModify(const std::shared_ptr<LMAnnotation> &, bool) {
    return std::nullopt;
  }
  virtual std::optional<bool> updateFontColorModify(const std::shared_ptr<LMAnnotation> &, bool) {
    return std::nullopt;
  }
  virtual std::optional<bool> updateOpacityModify(const std::shared_ptr<LMAnnotation> &, bool) { return std::nullopt; }
  virtual std::optional<bool> updateBorderWidthModify(const std::shared_ptr<LMAnnotation> &, bool) {
    return std::nullopt;
  }
  virtual std::optional<bool> updateBorderStyleModify(const std::shared_ptr<LMAnnotation> &, bool) {
    return std::nullopt;
  }
  virtual std::optional<bool> updateBorderEffectIntensityModify(const std::shared_ptr<LMAnnotation> &, bool) {
    return std::nullopt;
  }
  virtual std::optional<bool> updateNameModify(const std::shared_ptr<LMAnnotation> &, bool) { return std::nullopt; }
  virtual std::optional<bool> updateHeadModify(const std::shared_ptr<LMAnnotation> &, bool) { return std::nullopt; }
  virtual std::optional<bool> updateTailModify(const std::shared_ptr<LMAnnotation> &, bool) { return std::nullopt; }
  virtual std::optional<bool> updateFontSizeModify(const std::shared_ptr<LMAnnotation> &, bool) { return std::nullopt; }
  virtual std::optional<bool> updateFlagModify(const std::shared_ptr<LMAnnotation> &, bool) { return std::nullopt; }
  virtual std::optional<bool> updateCreationDateModify(const std::shared_ptr<LMAnnotation> &, bool) {
    return std::nullopt;
  }
  virtual std::optional<bool> updateDateModify(const std::shared_ptr<LMAnnotation> &, bool) { return std::nullopt; }
  virtual std::optional<bool> updateImageModify(const std::shared_ptr<LMAnnotation> &, bool) { return std::nullopt; }
  virtual std::optional<bool> updateLinkModify(const std::shared_ptr<LMAnnotation> &, bool) { return std::nullopt; }
  virtual std::optional<bool> updateStyleModify(const std::shared_ptr<LMAnnotation> &, bool) { return std::nullopt; }
  virtual std::optional<bool> updateScreenModify(const std::shared_ptr<LMAnnotation> &, bool) { return std::nullopt; }
  virtual std::optional<bool> updateRenditionModify(const std::shared_ptr<LMAnnotation> &, bool) {
    return std::nullopt;
  }
  virtual std::optional<bool> updateRenditionActionModify(const std::shared_ptr<LMAnnotation> &, bool) {
    return std::nullopt;
  }
  virtual std::optional<bool> updatePosterModify(const std::shared_ptr<LMAnnotation> &, bool) { return std::nullopt; }
  virtual std::optional<bool> updateFormStateModify(const std::shared_ptr<LMAnnotation> &, bool) {
    return std::nullopt;
  }
  virtual std::optional<bool> updateAnnotation(const std::shared_ptr<LMAnnotation> &) { return std::nullopt; }
  // updateTapOrder:newIndex:modify:
  virtual std::optional<bool> updateTapOrderNewIndexModify(const std::shared_ptr<LMAnnotation> &, int, bool) {
    return std::nullopt;
  }
  virtual std::optional<bool> importFormState(const std::shared_ptr<LMAnnotation> &) { return std::nullopt; }
  virtual std::optional<bool> importFormValue(const std::shared_ptr<LMAnnotation> &) { return std::nullopt; }
  // sync<Property>: reads one property back from the document.
  virtual bool syncBounds(const std::shared_ptr<LMAnnotation> &) { return false; }
  virtual bool syncPathList(const std::shared_ptr<LMAnnotation> &) { return false; }
  virtual bool syncBorderColor(const std::shared_ptr<LMAnnotation> &) { return false; }
  virtual bool syncFillColor(const std::shared_ptr<LMAnnotation> &) { return false; }
  virtual bool syncOpacity(const std::shared_ptr<LMAnnotation> &) { return false; }
  virtual bool syncBorderWidth(const std::shared_ptr<LMAnnotation> &) { return false; }
  virtual bool syncName(const std::shared_ptr<LMAnnotation> &) { return false; }
  virtual bool syncHead(const std::shared_ptr<LMAnnotation> &) { return false; }
  virtual bool syncTail(const std::shared_ptr<LMAnnotation> &) { return false; }
  virtual bool syncFontSize(const std::shared_ptr<LMAnnotation> &) { return false; }
  virtual bool syncFontColor(const std::shared_ptr<LMAnnotation> &) { return false; }
  virtual bool syncFlag(const std::shared_ptr<LMAnnotation> &) { return false; }
  virtual bool syncContents(const std::shared_ptr<LMAnnotation> &) { return false; }
  virtual bool syncAnnotation(const std::shared_ptr<LMAnnotation> &) { return false; }
  // getValueAnnotation:key:objType: and the typed setters.
  // The entry as the dictionary holds it (booleans, numbers and references
  // as numbers, strings and names as text); nothing when absent.
  virtual std::optional<plat::Value> getValueAnnotationKeyObjType(const std::shared_ptr<LMAnnotation> &,
                                                                  const std::string &, unsigned long) {
    return std::nullopt;
  }
  virtual bool setStringValueAnnotationKey(const std::string &, const std::shared_ptr<LMAnnotation> &,
                                           const std::string &) {
    return false;
  }
  virtual bool setNameValueAnnotationKey(const std::string &, const std::shared_ptr<LMAnnotation> &,
                                         const std::string &) {
    return false;
  }
  virtual bool setIntValueAnnotationKey(int, const std::shared_ptr<LMAnnotation> &, const std::string &) {
    return false;
  }
  virtual bool setRefValueAnnotationKey(int, const std::shared_ptr<LMAnnotation> &, const std::string &) {
    return false;
  }
  virtual bool setBoolValueAnnotationKey(bool, const std::shared_ptr<LMAnnotation> &, const std::string &) {
    return false;
  }
  virtual bool setRealValueAnnotationKey(double, const std::shared_ptr<LMAnnotation> &, const std::string &) {
    return false;
  }
  // getAppearance: the encoded image attached to the annotation.
  virtual std::optional<std::string> getAppearance(const std::shared_ptr<LMAnnotation> &) { return std::nullopt; }
  virtual bool appendImage(const std::shared_ptr<LMImageMakeParam> &) { return false; }
  // appendOcrTextBox:textBoxWidth:textBoxHeight:fontName:r:g:b:x1:y1:x2:y2:
  virtual bool appendOcrTextBoxTextBoxWidthTextBoxHeightFontNameRGBX1Y1X2Y2(const std::string &, float, float,
                                                                            const std::string &, float, float, float,
                                                                            int, int, int, int) {
    return false;
  }

  //----- links, media, lines and forms
  virtual std::optional<int> getDestPageNumberWithLink(const std::shared_ptr<LMLink> &) { return std::nullopt; }
  virtual std::optional<int> destURItoDestPageNo(const std::shared_ptr<LMLink> &) { return std::nullopt; }
  virtual std::optional<std::string> dataForLink(const std::shared_ptr<LMLink> &) { return std::nullopt; }
  virtual bool saveDataForLinkPath(const std::shared_ptr<LMLink> &, const std::string &) { return false; }
  virtual std::shared_ptr<LMLink> firstAudioLink() { return nullptr; }
  // laodLineDestDisplay:
  virtual bool laodLineDestDisplay(const std::shared_ptr<LMAnnotation> &) { return false; }

  //----- text, search, export
  virtual std::optional<std::vector<std::shared_ptr<LMTextSelection>>>
  searchText(const std::shared_ptr<LMTextSelection> &) {
    return std::nullopt;
  }
  virtual std::optional<bool> textCaret(const std::shared_ptr<LMTextSelection> &) { return std::nullopt; }
  // findCaretForHighlight:withZoom: the start and end carets.
  virtual std::optional<std::vector<plat::Point>>
  findCaretForHighlightWithZoom(const std::shared_ptr<LMTextSelection> &, float) {
    return std::nullopt;
  }
  virtual std::optional<std::string> getAreaTextAnnotation(const std::shared_ptr<LMAnnotation> &) {
    return std::nullopt;
  }
  virtual std::optional<std::string> textXMLData() { return std::nullopt; }
  virtual std::shared_ptr<LMImage> detectBoxWithPickPoint(plat::Point) { return nullptr; }
  virtual std::shared_ptr<LMImage> detectBoxWithPickRect(plat::Rect) { return nullptr; }
  virtual std::optional<std::string> text() { return std::nullopt; }
  virtual std::optional<std::vector<std::shared_ptr<LMImage>>> images() { return std::nullopt; }
  virtual bool exportXFDF(const std::shared_ptr<LMXFDFParam> &) { return false; }
  virtual bool importXFDF(const std::shared_ptr<LMXFDFParam> &) { return false; }
  virtual bool removeAllMarkupAnnotation() { return false; }
  virtual std::optional<bool> getScrap(const std::shared_ptr<LMMarkupAnnotationParam> &) { return std::nullopt; }

  //----- properties
  std::shared_ptr<LMPageView> view() const;
  void setView(const std::shared_ptr<LMPageView> &v);
  virtual plat::Rect getBounds() { return bounds_; }
  virtual void setBounds(plat::Rect v) { bounds_ = v; }
  int pageNo() const { return pageNo_; }
  void setPageNo(int v) { pageNo_ = v; }
  // The page's annotations; a PDF page loads them on its first read.
  virtual std::vector<std::shared_ptr<LMAnnotation>> getAnnotations();
  void setAnnotations(std::vector<std::shared_ptr<LMAnnotation>> v);
  // Whether the annotation list exists.
  bool hasAnnotationList() const;
  std::vector<std::shared_ptr<LMAnnotation>> root() const;
  void setRoot(std::vector<std::shared_ptr<LMAnnotation>> v);
  std::vector<std::weak_ptr<LMForm>> forms() const { return forms_; }
  void setForms(std::vector<std::weak_ptr<LMForm>> v) { forms_ = std::move(v); }
  std::shared_ptr<LMDocument> doc() const;
  void setDoc(const std::shared_ptr<LMDocument> &v);
  std::shared_ptr<LMPage> masterPage() const { return masterPage_.lock(); }
  void setMasterPage(const std::shared_ptr<LMPage> &v) { masterPage_ = v; }
  bool needDisplayTile() const { return needDisplayTile_; }
  void setNeedDisplayTile(bool v) { needDisplayTile_ = v; }
  bool needDisplayThumbnail() const { return needDisplayThumbnail_; }
  void setNeedDisplayThumbnail(bool v) { needDisplayThumbnail_ = v; }
  bool isFooter() const { return isFooter_; }
  void setIsFooter(bool v) { isFooter_ = v; }
  bool noPost() const { return noPost_; }
  void setNoPost(bool v) { noPost_ = v; }
  // The page's bookmark (a PDF page reads its stored one on the first
  // call and writes what is set).
  virtual std::shared_ptr<LMBookmark> getBookmark() { return storedBookmark(); }
  virtual void setBookmark(std::shared_ptr<LMBookmark> v) { storeBookmark(std::move(v)); }
  // The hits of the last search (a PDF page drops them once the document's
  // search words have moved on).
  virtual std::vector<std::shared_ptr<LMTextSelection>> getSearchedTextSelections();
  void setSearchedTextSelections(std::vector<std::shared_ptr<LMTextSelection>> v);
  std::string searchWords() const;
  void setSearchWords(std::string v);
  // A PDF page computes it on its first read.
  virtual std::string pageLabel();
  void setPageLabel(std::string v);
  // The page's paragraphs, nothing until computed (a PDF page computes
  // them on its first read).
  virtual std::optional<std::vector<std::shared_ptr<LMTextSelection>>> getTextParagraph();
  void setTextParagraph(std::optional<std::vector<std::shared_ptr<LMTextSelection>>> v);
  bool reservePresenterNext() const { return reservePresenterNext_; }
  void setReservePresenterNext(bool v) { reservePresenterNext_ = v; }
  bool reservePresenterPrev() const { return reservePresenterPrev_; }
  void setReservePresenterPrev(bool v) { reservePresenterPrev_ = v; }
  // The page view as annotation views need it (weak); null without a view.
  std::shared_ptr<LMAnnotationViewHost> annotationViewHost() const;
  void setAnnotationViewHost(const std::shared_ptr<LMAnnotationViewHost> &v);

protected:
  std::shared_ptr<LMBookmark> storedBookmark() const;
  void storeBookmark(std::shared_ptr<LMBookmark> v);
  // The stored label, empty when none was stored.
  std::optional<std::string> storedPageLabel() const;
  // The lock under which the annotation list is read and changed.
  plat::RecursiveMutex &annotationLock() const PLAT_RETURN_CAPABILITY(annotationLock_) { return annotationLock_; }

private:
  // Guards the page's own fields marked with it.
  mutable plat::Mutex properties;
  mutable plat::RecursiveMutex annotationLock_;
  std::weak_ptr<LMPageView> view_ PLAT_GUARDED_BY(properties);
  plat::Rect bounds_;
  std::atomic<int> pageNo_;
  std::optional<std::vector<std::shared_ptr<LMAnnotation>>> annotations_ PLAT_GUARDED_BY(annotationLock_);
  std::vector<std::shared_ptr<LMAnnotation>> root_ PLAT_GUARDED_BY(properties);
  std::vector<std::weak_ptr<LMForm>> forms_;
  std::weak_ptr<LMDocument> doc_ PLAT_GUARDED_BY(properties);
  std::weak_ptr<LMPage> masterPage_;
  std::atomic<bool> needDisplayTile_{false};
  std::atomic<bool> needDisplayThumbnail_{false};
  bool isFooter_ = false;
  bool noPost_ = false;
  std::shared_ptr<LMBookmark> bookmark_ PLAT_GUARDED_BY(properties);
  std::vector<std::shared_ptr<LMTextSelection>> searched_ PLAT_GUARDED_BY(properties);
  std::string searchWords_ PLAT_GUARDED_BY(properties);
  std::optional<std::string> pageLabel_ PLAT_GUARDED_BY(properties);
  std::optional<std::vector<std::shared_ptr<LMTextSelection>>> textParagraph_ PLAT_GUARDED_BY(properties);
  bool reservePresenterNext_ = false;
  bool reservePresenterPrev_ = false;
  std::weak_ptr<LMAnnotationViewHost> annotationViewHost_ PLAT_GUARDED_BY(properties);
};
