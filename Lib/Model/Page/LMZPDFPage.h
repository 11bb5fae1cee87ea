// The page model of a PDF opened through the engine. It borrows its
// document's three engine objects (never creating or deleting one): pages
// and tiles render through the page object (else the main one), thumbnails
// through the thumbnail object (else the main one), coordinates and labels
// through the main one. Every render goes through a renderer clone made
// just before and removed just after it (on every path), and renders test
// the document's rendering window before and after the expensive steps and
// hand the engine an abort test: a page that leaves the window stops early
// and is marked for redrawing instead of being drawn half.
//
// Its rectangle is the crop box met with the media box, divided by the
// document's sourceZoom; a page whose boxes give no area has empty bounds
// and renders nothing.
//
// Threads: tiles are drawn on several threads at once (each through its own
// clone), page images and thumbnails are asked for from background queues
// and the main thread; the page takes no lock of its own for them. A
// closing or released document makes every operation answer nil, NO, the
// empty label, zero geometry, or do nothing.
//
// The class is written in part files; each section below names the one
// that holds its members.
#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Page/LMPage.h"
#include "platform/graphics/Color.h"

class CTextSelection;
class DiDAZZezevo_lib;
class LMModifiedCallback;
class LMZPDFDocument;
class LinkAction;

class LMZPDFPage : public LMPage {
public:
  //----- the page and its rendering window (LMZPDFPage.cc)
  // initWithDocument:pageNo:
  LMZPDFPage(const std::shared_ptr<LMZPDFDocument> &document, int pageNo);

  // The document is gone or closing.
  bool isClosing() const;
  // isValiedRenderingPage:maxPageNo: NO while closing; with a bound set and
  // the configuration's range test on, NO outside [min, max].
  bool isValiedRenderingPageMaxPageNo(int minPageNo, int maxPageNo) const;
  // Against the document's rendering window.
  std::optional<bool> isValiedRanderingPage() override;
  // The platform twin; not built here, so always none and the engine draws.
  std::shared_ptr<LMPage> corePage() const { return nullptr; }

  //----- labels, images and thumbnails (LMZPDFPage.cc)
  // The page label ("1", "2", ... without labels), computed once.
  std::string pageLabel() override;
  std::shared_ptr<LMImage> getThumbnailImage(const std::shared_ptr<LMImage> &request) override;
  std::shared_ptr<LMImage> getPageImageWithBoundsIsValiedTest(plat::Rect bounds, bool valiedTest) override;
  std::shared_ptr<LMImage> getPageImageWithBounds(plat::Rect bounds) override {
    return getPageImageWithBoundsIsValiedTest(bounds, true);
  }
  // Through the thumbnail object: its decoded pictures are its own (and the
  // thumbnails'), so the page object's tiles neither wait for this image's
  // smaller decode of a large picture nor decode the picture a second time.
  std::shared_ptr<LMImage> getQuickPageImageWithBounds(plat::Rect bounds) override;
  plat::ImageRef getPageImage() override;
  std::shared_ptr<LMImage> getImagePageSliceBounds(plat::Rect slice, plat::Rect bounds) override;
  bool clearMemory() override;
  // Schedules reserveCacheRun 3.0 s after the last call (once rendered,
  // nothing).
  bool reserveCache() override;
  // The work: the page image at its bounds into the page-image cache and,
  // when the configuration keeps thumbnails, the thumbnail file (written
  // whole or not at all), between startLoading and endLoading on the
  // background queue.
  void reserveCacheRun();
  // "thumb_%4d.jpg" in the document's page cache folder; none once a page
  // edit renumbered the pages from this one on.
  std::optional<std::string> pathThumbnail() override;
  // A page edit moved the pages from this one on: this model's number no
  // longer names its page, so views and pre-renders that still hold it
  // write no thumbnail file under that number.
  void setRenumbered() { renumbered_ = true; }
  bool renumbered() const { return renumbered_; }
  std::optional<bool> isLoadAnnotations() override { return hasAnnotationList(); }

  //----- drawing: tiles, background annotations, printing (LMZPDFPageDraw.cc)
  bool drawInContextBoundsTransformBounds(plat::GraphicsContext &context, plat::Rect bounds,
                                          plat::Rect transformBounds) override;
  // drawAnnotationsInContext:bounds: the background-layer annotations, in
  // list order.
  void drawAnnotationsInContextBounds(plat::GraphicsContext &context, plat::Rect rect);
  bool printInContextPaperSize(plat::GraphicsContext &context, plat::Size paperSize) override;

  //----- annotations read into the model (LMZPDFPageAnnots.cc)
  // The page's annotations, read from the engine on the first call (with
  // their tree: an annotation inside "Zoom" containers becomes a kid of the
  // smallest one); empty while closing or when the page's list cannot be
  // had (the next call tries again).
  std::vector<std::shared_ptr<LMAnnotation>> getAnnotations() override;
  // The same, nothing where getAnnotations answers nil.
  std::optional<std::vector<std::shared_ptr<LMAnnotation>>> loadAnnotations();
  // getAnnotation: a new annotation for position i of the locked list, read.
  std::shared_ptr<LMAnnotation> getAnnotation(int index);
  // setAnnotation: / setAnnotation:sendPost: fills the annotation from the
  // PDF (in full once; a markup-only document reads only the markup in
  // full); with post, a first full reading posts "ModifiedAnnotation". It
  // reads under this thread's lock of the page's list, or takes it.
  void setAnnotation(const std::shared_ptr<LMAnnotation> &annotation) { setAnnotationSendPost(annotation, false); }
  bool setAnnotationSendPost(const std::shared_ptr<LMAnnotation> &annotation, bool post) override;
  std::optional<plat::Value> getValueAnnotationKeyObjType(const std::shared_ptr<LMAnnotation> &annotation,
                                                          const std::string &key, unsigned long objType) override;
  // The typed setters write under the key when the annotation is in the
  // page's list (locking it when this thread does not hold it) and mark
  // the document modified; nothing otherwise.
  bool setStringValueAnnotationKey(const std::string &value, const std::shared_ptr<LMAnnotation> &annotation,
                                   const std::string &key) override;
  bool setNameValueAnnotationKey(const std::string &value, const std::shared_ptr<LMAnnotation> &annotation,
                                 const std::string &key) override;
  bool setIntValueAnnotationKey(int value, const std::shared_ptr<LMAnnotation> &annotation,
                                const std::string &key) override;
  bool setRefValueAnnotationKey(int value, const std::shared_ptr<LMAnnotation> &annotation,
                                const std::string &key) override;
  bool setBoolValueAnnotationKey(bool value, const std::shared_ptr<LMAnnotation> &annotation,
                                 const std::string &key) override;
  bool setRealValueAnnotationKey(double value, const std::shared_ptr<LMAnnotation> &annotation,
                                 const std::string &key) override;
  // "ModifiedAnnotation" and "ModifiedAnnotationPath", on the main thread
  // (handed to it from any other); nothing while closing or with noPost.
  void postModifiedAnnotation(const std::shared_ptr<LMModifiedCallback> &callback);
  void postModifiedAnnotationPathOldPathList(const std::shared_ptr<LMAnnotation> &annotation,
                                             const std::vector<std::vector<plat::Point>> &oldPathList);
  // edit:annotation: sets or clears the engine's editing mark of the
  // annotation on the page-rendering engine object.
  bool editAnnotation(bool edit, const std::shared_ptr<LMAnnotation> &annotation) override;

  //----- annotations added and removed (LMZPDFPageAnnotAdd.cc)
  // addAnnotation: the PDF annotation made from the source, read back and
  // appended to the page's list; nil when nothing was made (the source
  // stays outside the list: callers use the answer).
  std::shared_ptr<LMAnnotation> addAnnotation(const std::shared_ptr<LMAnnotation> &source) override;
  // A Measure lives in the model only; any other kind goes to addAnnotation.
  std::shared_ptr<LMAnnotation> addMarkupAnnotation(const std::shared_ptr<LMMarkupAnnotationParam> &param) override;
  std::optional<bool> removeAnnotation(const std::shared_ptr<LMAnnotation> &annotation) override;
  // Puts the object in the place of the list entry with the same nm.
  bool swapAnnotation(const std::shared_ptr<LMAnnotation> &annotation) override;
  std::optional<std::vector<std::shared_ptr<LMAnnotation>>>
  getAreaAnnotations(const std::shared_ptr<LMAnnotation> &annotation) override;

  //----- annotations written (LMZPDFPageAnnotWrite.cc)
  // updateBegin / updateEnd bracket writers with this page's list lock.
  bool updateBegin() override;
  bool updateEnd() override;
  // The writers work on the list this thread has locked for this page
  // (updateBegin, a sync operation, addAnnotation); without it they write
  // nothing and answer NO. With modify, only a value that differs from the
  // stored one is written, and the document is marked modified.
  std::optional<bool> updateBoundsModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updatePathListModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateContentsModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateBorderColorModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateFillColorModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateFontColorModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateOpacityModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateBorderWidthModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateBorderStyleModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateBorderEffectIntensityModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateNameModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateHeadModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateTailModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateFontSizeModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateFlagModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateCreationDateModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateDateModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateImageModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateFormStateModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  bool updateHighlightingModeModify(const std::shared_ptr<LMAnnotation> &a, bool modify);
  // The composites: YES when any wrapped writer wrote; otherwise the
  // document's modify flag is as it was.
  std::optional<bool> updateStyleModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateLinkModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateScreenModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateRenditionModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updateRenditionActionModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  std::optional<bool> updatePosterModify(const std::shared_ptr<LMAnnotation> &a, bool modify) override;
  // Twelve writers under the page's lock; YES when the lock was had.
  std::optional<bool> updateAnnotation(const std::shared_ptr<LMAnnotation> &a) override;
  // Moves the annotation to position k of the page's tab order (list and
  // engine array alike). The caller holds the page's list.
  std::optional<bool> updateTapOrderNewIndexModify(const std::shared_ptr<LMAnnotation> &a, int k, bool modify) override;
  std::optional<bool> importFormValue(const std::shared_ptr<LMAnnotation> &a) override;
  std::optional<bool> importFormState(const std::shared_ptr<LMAnnotation> &a) override;
  // The sync operations lock the page, write, and read back or post.
  bool syncBounds(const std::shared_ptr<LMAnnotation> &a) override;
  bool syncPathList(const std::shared_ptr<LMAnnotation> &a) override;
  bool syncBorderColor(const std::shared_ptr<LMAnnotation> &a) override;
  bool syncFillColor(const std::shared_ptr<LMAnnotation> &a) override;
  bool syncOpacity(const std::shared_ptr<LMAnnotation> &a) override;
  bool syncBorderWidth(const std::shared_ptr<LMAnnotation> &a) override;
  bool syncName(const std::shared_ptr<LMAnnotation> &a) override;
  bool syncHead(const std::shared_ptr<LMAnnotation> &a) override;
  bool syncTail(const std::shared_ptr<LMAnnotation> &a) override;
  bool syncFontSize(const std::shared_ptr<LMAnnotation> &a) override;
  bool syncFontColor(const std::shared_ptr<LMAnnotation> &a) override;
  bool syncFlag(const std::shared_ptr<LMAnnotation> &a) override;
  bool syncContents(const std::shared_ptr<LMAnnotation> &a) override;
  bool syncAnnotation(const std::shared_ptr<LMAnnotation> &a) override;
  // _syncAnnotation: a full reading again and "ModifiedAnnotation" type 0.
  void syncAnnotationReread(const std::shared_ptr<LMAnnotation> &a);

  //----- images and text added to the page's content (LMZPDFPageContent.cc)
  // getAppearance: the image attached to the annotation, as PNG (or JPEG for
  // raw pixels without a mask); nothing when there is none or it does not
  // read.
  std::optional<std::string> getAppearance(const std::shared_ptr<LMAnnotation> &a) override;
  // Draws the image (or the file's) into this page's content, fitted into
  // the rectangle with its aspect for fitMode 1; the document is reloaded
  // and modified. Whether it was drawn.
  bool appendImage(const std::shared_ptr<LMImageMakeParam> &param) override;
  // The text as a text box into page 1's content.
  bool appendOcrTextBoxTextBoxWidthTextBoxHeightFontNameRGBX1Y1X2Y2(const std::string &text, float width, float height,
                                                                    const std::string &fontName, float r, float g,
                                                                    float b, int x1, int y1, int x2, int y2) override;

  //----- link, toggle and screen parts of an annotation (LMZPDFPageMedia.cc;
  // the caller holds the list)
  // setAnnotationLinkPart:refNo:modify: the own action from the link fields.
  void setAnnotationLinkPartRefNoModify(const std::shared_ptr<LMAnnotation> &a, int refNo, bool modify);
  // setAnnotationTooglePart:refNo:modify: the toggle-layer marks.
  void setAnnotationTooglePartRefNoModify(const std::shared_ptr<LMAnnotation> &a, int refNo, bool modify);
  // The media clip (embedded from mediaClipPath) and the rendition, made
  // or updated; their numbers written back into the annotation.
  void setAnnotationRenditionPartRefNoModify(const std::shared_ptr<LMAnnotation> &a, int refNo, bool modify);
  // The own play action and the page-event play and stop actions.
  void setAnnotationRenditionActionPartRefNoModify(const std::shared_ptr<LMAnnotation> &a, int refNo, bool modify);
  // The poster as the normal icon; a poster that does not load leaves the
  // icon as it was.
  void setAnnotationPosterPartRefNoModify(const std::shared_ptr<LMAnnotation> &a, int refNo, bool modify);
  // The three above, in that order.
  void setAnnotationScreenPartRefNoModify(const std::shared_ptr<LMAnnotation> &a, int refNo, bool modify);
  // getRenditionActionHandle:screenRefNo: the handle of the screen's own
  // Rendition action on the locked page (the caller releases it); 0 when
  // there is none there. The engine ends a page's handles when the page is
  // unlocked, so a screen on another page gives none: see below.
  int getRenditionActionHandleScreenRefNo(int lockedPage, int screenRefNo);
  // The object number of the rendition that the screen's own action plays,
  // wherever the screen is in the document (0 when none): from the locked
  // page's list, else from the screen's media record, which is read with
  // this thread's list of lockedPage handed back to the engine meanwhile
  // (it is this thread's again on return).
  int renditionRefNoOfScreenLockedPage(int lockedPage, int screenRefNo);

  // Loads of the page's annotation list so far (tests and drivers).
  long annotationListLoads() const { return annotationListLoads_; }

  //----- links and actions (LMZPDFPageLinks.cc)
  // getLink:pageNo:annot:defaultLink: a link made from the engine action;
  // the default link lends a Screen its animation numbers.
  std::shared_ptr<LMLink> getLinkPageNoAnnotDefaultLink(LinkAction *action, int pageNo,
                                                        const std::shared_ptr<LMAnnotation> &annotation,
                                                        const std::shared_ptr<LMLink> &defaultLink);
  // getActionLinks:annot:pageNo: the links of every trigger that has none
  // yet. The caller holds the page's engine annotation lock.
  void getActionLinksAnnotPageNo(int index, const std::shared_ptr<LMAnnotation> &annotation, int pageNo);
  std::optional<int> getDestPageNumberWithLink(const std::shared_ptr<LMLink> &link) override;
  // "PrevPage", "NextPage", "FirstPage", "LastPage" (unbounded); 0 else.
  std::optional<int> destURItoDestPageNo(const std::shared_ptr<LMLink> &link) override;
  // The embedded stream's bytes (nothing when none opens, or beyond 256 MB).
  std::optional<std::string> dataForLink(const std::shared_ptr<LMLink> &link) override;
  // The same written to the file (nothing written when no stream opens).
  bool saveDataForLinkPath(const std::shared_ptr<LMLink> &link, const std::string &path) override;
  std::shared_ptr<LMLink> firstAudioLink() override;
  std::shared_ptr<LMAnnotation> getAnnotationWithRefNo(int refNo) override;
  // The engine actions behind the annotation's links are gone (rewritten,
  // removed, or the document reloaded): the links let go of them, so that
  // nothing reads a freed action; with drop, the annotation's links go too
  // (a full reading makes new ones).
  static void forgetEngineActions(const std::shared_ptr<LMAnnotation> &a, bool drop);

  //----- annotation images (LMZPDFPageAnnotImage.cc)
  std::shared_ptr<LMImage> getAnnotationAppearImageBounds(const std::shared_ptr<LMAnnotation> &annotation,
                                                          plat::Rect bounds) override {
    return getAnnotationAppearImageBoundsScale(annotation, bounds, 1.0);
  }
  std::shared_ptr<LMImage> getAnnotationAppearImageBoundsScale(const std::shared_ptr<LMAnnotation> &annotation,
                                                               plat::Rect bounds, double scale) override;
  // The annotation's engine rectangle in bounds space; the zero rectangle
  // while closing or when the page's list cannot be had.
  std::optional<plat::Rect> getBoundsAnnoation(const std::shared_ptr<LMAnnotation> &annotation) override;
  // getImageAppearance:filter: an image XObject as JPEG (quality 1.0):
  // decoded unless filter is nil or "dctdecode"; raw RGB pixels when no
  // codec reads the bytes.
  std::optional<std::string> getImageAppearanceFilter(int objectNumber, const std::optional<std::string> &filter);

  //----- coordinates and scraps (LMZPDFPageGeometry.cc)
  std::optional<plat::Point> documentPoint(plat::Point p) override;
  std::optional<plat::Rect> documentRect(plat::Rect r) override;
  std::optional<plat::Point> boundsPoint(plat::Point q) override;
  std::optional<plat::Rect> boundsRect(plat::Rect r) override;
  // boundsAccuracyRect:zoom: a rectangle of bounds space in whole engine
  // pixels at zoomPercent (truncated); the zero rectangle while closing.
  plat::Rect boundsAccuracyRectZoom(plat::Rect r, double zoomPercent);
  std::optional<bool> getScrap(const std::shared_ptr<LMMarkupAnnotationParam> &param) override;

  //----- annotation paths and line destinations (LMZPDFPagePaths.cc), images and
  // embedded files (LMZPDFPageEmbed.cc)
  // The form's line destinations in bounds space; nothing while closing or
  // without destinations.
  bool laodLineDestDisplay(const std::shared_ptr<LMAnnotation> &annotation) override;
  // getPageList:indexA: the engine's paths of annotation index (bounds
  // space) into the annotation's pathList; empty paths are dropped, none
  // leaves nothing. The caller holds the page's engine annotation lock.
  void getPageListIndexA(const std::shared_ptr<LMAnnotation> &annotation, int index);
  // annotSetPathPoints:indexA: paths in bounds space written to annotation
  // index (the first replaces, later ones append or overwrite by kind);
  // marks the document modified. Whether anything was written.
  bool annotSetPathPointsIndexA(const std::vector<std::vector<plat::Point>> &paths, int index);
  // annotSetPathPointsOrigin:indexA: the same with page-space points.
  bool annotSetPathPointsOriginIndexA(const std::vector<std::vector<plat::Point>> &paths, int index);
  // handleImage:colorKey: an open image stream encoder holding the image:
  // an opaque one as JPEG (DCT), one with alpha as RGB with a gray soft
  // mask; pixels of the colour key become transparent. 0 while closing or
  // on failure.
  int handleImageColorKey(const plat::ImageRef &image, const std::optional<plat::Color> &colorKey);
  // handleFile: an open Flate stream encoder holding the file's bytes,
  // copied in 40960-byte pieces; 0 when the file is missing or a write
  // fails (no encoder left open).
  int handleFile(const std::string &path);
  // setImageInfo: imageRef, imageWidth, imageHeight and blinkImage from the
  // attached image, the icon "I" or the normal appearance. The caller holds
  // the page's engine annotation lock.
  void setImageInfo(const std::shared_ptr<LMAnnotation> &annotation);

  //----- text: search, carets, paragraphs, area text, export (LMZPDFPageText.cc)
  // The text under a markup annotation sets its carets; whether text was
  // found (a markup without text under it is not made).
  virtual bool updateTextSelectionWithAnnotation(const std::shared_ptr<LMAnnotation> &annotation);
  // The hits of the search on this page, each with its context and its
  // word boxes; nothing when the words are blank (the kept hits cleared),
  // nothing matches (the kept hits stay), or the search was cut short.
  std::optional<std::vector<std::shared_ptr<LMTextSelection>>>
  searchText(const std::shared_ptr<LMTextSelection> &request) override;
  // The kept hits while the document still searches for the same words;
  // dropped (and empty) once its words have changed.
  std::vector<std::shared_ptr<LMTextSelection>> getSearchedTextSelections() override;
  // The selection between pt1 and pt2 (bounds space), with caret handles.
  std::optional<bool> textCaret(const std::shared_ptr<LMTextSelection> &selection) override;
  // The same for points held at another zoom (0: as given, both on one
  // line otherwise); the two carets, or nothing.
  std::optional<std::vector<plat::Point>>
  findCaretForHighlightWithZoom(const std::shared_ptr<LMTextSelection> &selection, float zoom) override;
  // The page's paragraphs, computed on the first read and kept.
  std::optional<std::vector<std::shared_ptr<LMTextSelection>>> getTextParagraph() override;
  // parseTextParagraph:selection: one record per caret range of selection.
  void parseTextParagraphSelection(std::vector<std::shared_ptr<LMTextSelection>> &into,
                                   const CTextSelection *selection);
  // The text under a text-markup annotation (between the carets of its
  // quadrilaterals) or inside any other annotation's rectangle.
  std::optional<std::string> getAreaTextAnnotation(const std::shared_ptr<LMAnnotation> &annotation) override;
  // The carets of a text-markup parameter from its quadrilaterals; the
  // caller holds the page's engine annotation lock.
  bool updateTextSelection(const std::shared_ptr<LMMarkupAnnotationParam> &param);
  // The framed or filled box around a point, or inside a rectangle, of the
  // rendered page (bounds space); nothing for a point off the page.
  std::shared_ptr<LMImage> detectBoxWithPickPoint(plat::Point point) override;
  std::shared_ptr<LMImage> detectBoxWithPickRect(plat::Rect rect) override;
  // The engine object whose document lock is free now, for read-only text
  // work; null while closing.
  DiDAZZezevo_lib *waitLockDoc();
  std::optional<std::string> text() override;
  std::optional<std::string> textXMLData() override;
  std::optional<std::vector<std::shared_ptr<LMImage>>> images() override;

  //----- bookmark (LMZPDFPageBookmark.cc; one per page, stored in the PDF:
  // its title is the date as "yyyy-MM-dd HH:mm:ss.SSS", then "|" and the memo when there is one)
  // The page's bookmark, read from the PDF on the first call that finds one.
  std::shared_ptr<LMBookmark> getBookmark() override;
  // Adds, updates or (with nothing) removes the stored record.
  void setBookmark(std::shared_ptr<LMBookmark> bookmark) override;
  bool addBookmark(const std::shared_ptr<LMBookmark> &bookmark);
  // YES when the record agrees with the bookmark (written when it did not).
  bool updateBookmark(const std::shared_ptr<LMBookmark> &bookmark);
  bool removeBookmark();
  bool hasBookmark();

  //----- XFDF (LMZPDFPageXFDF.cc)
  // Each markup annotation writes its element, when the page is accepted.
  bool exportXFDF(const std::shared_ptr<LMXFDFParam> &param) override;
  // The element in the param's current node: the annotation of its name
  // updated in place (under the page's list), else a new one added and
  // completed. An element that names no markup kind is skipped.
  bool importXFDF(const std::shared_ptr<LMXFDFParam> &param) override;
  // Every markup annotation removed, without notices per annotation.
  bool removeAllMarkupAnnotation() override;
  // The first annotation whose nm is name; null for none or an empty name.
  std::shared_ptr<LMAnnotation> findAnnotation(const std::string &name);

  //----- state (the abort tests and isHeavy in LMZPDFPage.cc)
  double pageWidth() const { return pageWidth_; }
  double pageHeight() const { return pageHeight_; }
  double pageOffsetX() const { return pageOffsetX_; }
  double pageOffsetY() const { return pageOffsetY_; }
  bool isRendered() const { return isRendered_; }
  // Heavy from this many image pixels, or content bytes weighed
  // contentByteWeight times each.
  static constexpr long long heavyWeight = 4LL << 20;
  static constexpr long long contentByteWeight = 16;
  bool isHeavy() override;
  // Renders through this page's engine objects so far (tests and drivers).
  long engineRenders() const { return engineRenders_; }

  // The abort tests handed to the engine, with the page as context.
  static int AnnotAbortCheckCbk(void *page);
  static int PagePiceAbortCheckCbk(void *page);
  static int PageAbortCheckCbk(void *page);

private:
  // The private helpers sit with the part they serve: the engines, clones
  // and renders in LMZPDFPage.cc; the tree, form widgets, typed writes and
  // main-thread posts of a reading in LMZPDFPageAnnots.cc; the writers'
  // frame (writable, markModified, composite, syncWith, writeAll) in
  // LMZPDFPageAnnotWrite.cc; the list's posts and drops in
  // LMZPDFPageAnnotAdd.cc; the links' pages, targets, subtitles and data in
  // LMZPDFPageLinks.cc; annotationRectInBounds in LMZPDFPageAnnotImage.cc;
  // carets and text under markup in LMZPDFPageText.cc.
  // Tests read the work counters below through it.
  friend struct LMZPDFPageTestAccess;

  std::shared_ptr<LMZPDFDocument> document() const;
  DiDAZZezevo_lib *renderEngine() const;
  DiDAZZezevo_lib *thumbnailEngine() const;
  std::shared_ptr<LMImage> renderPageImage(DiDAZZezevo_lib *engine, plat::Rect bounds, bool valiedTest);
  // Paints the background annotations over a picture of the whole page, as
  // the tiles have them.
  void paintBackgroundAnnotations(LMImage &image);
  // A clone of the engine's renderer for one render (0 when none); the
  // engine's document password goes with it.
  int makeClone(DiDAZZezevo_lib *engine) const;
  // The zoom, in per cent, of a page rendered width pixels wide.
  double zoomForWidth(double width) const;
  // The page number of the annotation's page (this page's without one).
  int annotationPageNo(const std::shared_ptr<LMAnnotation> &annotation) const;
  // Annot_GetRect of index in bounds space (normalised); zero when none.
  plat::Rect annotationRectInBounds(int index);
  // The annotation tree of a new list and its root level.
  static std::vector<std::shared_ptr<LMAnnotation>> buildTree(const std::vector<std::shared_ptr<LMAnnotation>> &list);
  // The forms a submit or reset action affects.
  std::vector<std::shared_ptr<LMForm>> targetFieldsOf(LinkAction *action, int type);
  void renditionSubtitles(LinkAction *action, const std::shared_ptr<LMLink> &link,
                          const std::shared_ptr<LMAnnotation> &annotation);
  void pathListSubtitles(const std::shared_ptr<LMLink> &link, const std::shared_ptr<LMAnnotation> &annotation);
  // Reads the link's embedded stream into sink (false stops); whether a
  // stream opened and was read whole.
  bool readLinkData(const std::shared_ptr<LMLink> &link, const std::function<bool(const unsigned char *, int)> &sink);
  // The form widget fields of an annotation (order of the full reading).
  void readFormWidget(const std::shared_ptr<LMAnnotation> &annotation);
  // A typed setter's write at the annotation's position in this page's list.
  bool writeValue(const std::shared_ptr<LMAnnotation> &annotation, const std::function<int(int)> &write);
  // A writer may run: an annotation of the model, an open page, and this
  // page's list held by this thread.
  bool writable(const std::shared_ptr<LMAnnotation> &a) const;
  // After a write with modify: the document marked modified.
  void markModified(bool modify);
  // Runs the writers with the document's modify flag as the witness.
  bool composite(const std::shared_ptr<LMAnnotation> &a, bool modify, const std::function<void()> &writers);
  // Locks the page, runs the writer, and reads back (then) under the lock.
  bool syncWith(const std::shared_ptr<LMAnnotation> &a, const std::function<void()> &write,
                const std::function<void()> &then);
  // Runs the twelve writers of updateAnnotation.
  void writeAll(const std::shared_ptr<LMAnnotation> &a);
  // Posts on the calling thread (nothing with noPost).
  void postHere(const std::string &base, const std::shared_ptr<LMAnnotation> &a);
  // The locked list changed: the model's list without a, later indexes
  // shifted down.
  void dropFromList(const std::shared_ptr<LMAnnotation> &a);
  // Posts on the main thread, now or later.
  void postOnMain(std::string base, std::shared_ptr<void> object, std::map<std::string, std::any> userInfo);

  // The caret selection of textCaret: and findCaretForHighlight:withZoom:
  // on page pageNo.
  bool caretSelection(const std::shared_ptr<LMTextSelection> &selection, int pageNo, bool findOnly);
  // The carets of the text-markup quadrilaterals (bounds space): 0 when no
  // start caret is found.
  bool markupCarets(const std::vector<plat::Point> &quads, plat::Point &start, plat::Point &end);
  std::optional<std::string> textUnderMarkup(const std::shared_ptr<LMAnnotation> &annotation);
  std::optional<std::string> textInArea(const std::shared_ptr<LMAnnotation> &annotation);

  DiDAZZezevo_lib *parse = nullptr;
  DiDAZZezevo_lib *page = nullptr;
  DiDAZZezevo_lib *thumb = nullptr;
  double pageWidth_ = 0, pageHeight_ = 0;
  double pageOffsetX_ = 0, pageOffsetY_ = 0;
  std::atomic<bool> isRendered_{false};
  std::atomic<bool> renumbered_{false};
  // isHeavy once known: -1 not yet, 0 or 1.
  std::atomic<int> heavy_{-1};
  std::atomic<long> engineRenders_{0};
  std::atomic<long> annotationReads_{0};
  std::atomic<long> annotationListLoads_{0};
  // Serialises value readings of the page.
  std::mutex valueLock;
  // Guards reading and dropping the kept hits against a search adding one.
  std::mutex hitsLock;
  std::mutex paragraphLock;
  std::atomic<long> paragraphReads_{0};
  // The lock updateBegin took (released by updateEnd); one per page at a
  // time, on the thread that took it.
  std::optional<LMAnnotPageLock> updateLock PLAT_GUARDED_BY(updateLockGuard);
  // Guards updateLock itself (not held while waiting for the engine).
  plat::Mutex updateLockGuard;
  // updateBegin calls nested inside the one that took the lock.
  int updateDepth PLAT_GUARDED_BY(updateLockGuard) = 0;
};
