// One annotation or form widget of a page as the player sees it: kind,
// geometry, style, flags, texts, actions by trigger event, media and
// toggle-layer settings, its picture, and its place in the page's object
// tree (it is an LMTreeNodeItem). The page model fills it from the PDF;
// views, decorators, editing tools and the host read it. It never touches
// the PDF itself: every read or write goes through its page.
//
// Coordinates are in document space (bounds space of the page). Colours
// are opaque or translucent plat::Color values, nothing when unset.
//
// Threads: made and edited on the main thread; the page fills it on the
// queue that loads annotations, and tiles read it on drawing threads. The
// fields those touch (refNo, index, type, pathList, oldPathList,
// toggleAction, imageWidth, imageHeight, pageImageRendering, imageRef,
// blinkImage, isComplationAppearance, appearanceName, actions,
// userProperties, position, bounds) are safe against a concurrent setter;
// the others are main-thread state.
//
// The class is written in part files; each section below names the one
// that holds its members (LMAnnotation.cc unless said otherwise).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotKind.h"
#include "Lib/Model/Annotation/LMAnnotationStyle.h"
#include "Lib/Model/Annotation/LMScreenMediaToggle.h"
#include "Lib/Model/Annotation/LMTreeNode.h"
#include "platform/base/KeyedArchive.h"
#include "platform/base/ThreadSafety.h"
#include "platform/base/Value.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

class LMAnnotationDelegate;
class LMForm;
class LMImage;
class LMKnowledgeTap;
class LMLink;
class LMMarkupAnnotationParam;
class LMPage;
class LMSticker;
class LMTouchCoordination;
class LMXFDFParam;
namespace plat::xml {
class Node;
}

// The private pasteboard type of an annotation.
extern const char *const kLMAnnotationUTI;

// Engine object type codes of the typed dictionary reads.
enum LMObjType : unsigned long {
  LMObjTypeBool = 0,
  LMObjTypeInt = 1,
  LMObjTypeString = 3,
  LMObjTypeName = 4,
  LMObjTypeRef = 9,
  LMObjTypeAny = 13,
};

class LMAnnotation : public LMTreeNodeItem,
                     public plat::Coding,
                     public LMAnnotationStyleHolder,
                     public LMScreenMediaToggleHolder {
public:
  using Path = std::vector<plat::Point>;
  using PathList = std::vector<Path>;
  using LinkList = std::vector<std::shared_ptr<LMLink>>;

  //----- construction and identity (LMAnnotation.cc)
  // init: borderStyle 1, embedMediaClip YES, screenMode 3.
  LMAnnotation();
  // initWithParam: the attribute record's fields (the delegate, when the
  // record has none, is the page's document's, set by the page); a null
  // record gives an empty annotation with embedMediaClip YES.
  static std::shared_ptr<LMAnnotation> makeWithParam(const std::shared_ptr<LMMarkupAnnotationParam> &param);
  ~LMAnnotation() override = default;

  // A Measure equals another by nm (never when nm is missing); any other
  // annotation by refNo and page number.
  bool isEqual(const std::shared_ptr<LMAnnotation> &other) const;
  int pageNo() const;
  // The sixteen standard Text icon names.
  static const std::vector<std::string> &names();

  //----- flags (LMAnnotation.cc)
  bool isHidden() const;
  bool isReadOnly() const;
  bool isLocked() const;
  void setHidden(bool on);
  void setReadOnly(bool on);
  void setLocked(bool on);
  // Sets (on) or clears the mask bits; NO when they already were so.
  bool orFlagAtMaskFlag(bool on, std::uint32_t mask);
  // The key-value write of "isLocked": stores the field and copies it into
  // the flag word.
  void setIsLockedValue(bool v);

  //----- kinds and predicates (LMAnnotation.cc)
  bool isRectanglePath() const;
  bool isTextSelectionPath() const;
  bool isWidget() const;
  bool isCureMarkup() const;
  bool isInstant() const;
  bool isMarkup() const override;
  bool isMarkX() const;
  bool isMedia() const;
  bool isVideo() const;
  bool isAudio() const;
  bool isAnimation() const;
  bool hasLink() const;
  bool isStaticImage() const;
  bool hasNamedActionPageOpen() const;
  bool hasNamedActionPageClose() const;
  static bool hasPrefixNamedAction(const LinkList &links) { return !links.empty(); }
  bool hasSource(const std::string &source) const;
  bool isValiedCaret() const;
  bool hasImage() const { return imageRef() > 0; }

  //----- edit rights (LMAnnotation.cc)
  bool isImageAble() const;
  bool isResizeAble() const;
  bool isMoveAble() const;
  bool isRotateAble() const;
  bool isTextInputAble() const;
  bool hasHighlightingMode() const;
  bool fillColorAble() const;
  bool borderWidthAble() const;
  bool nameAble() const;
  bool headTailAble() const;
  bool fontSizeAble() const;
  bool removeAble() const;
  bool lockAble() const;

  //----- layer levels (LMAnnotation.cc)
  bool isTopLayer() const;
  bool isSecondLayer() const;
  bool isBottomLayer() const;
  virtual bool isBackgroundLayer() const;
  bool isGroupLayer() const;
  // 1 top, 2 second, 3 normal, 4 bottom, 5 background, 6 group; computed
  // on first use and then fixed.
  int layerLevel();

  //----- links by trigger event, "U" when the event is empty (LMAnnotation.cc)
  void putLinkEvent(const std::shared_ptr<LMLink> &link, const std::string &event);
  std::optional<LinkList> getLinksWithEvent(const std::string &event) const;
  // Every link, events in the order they were first filed; nothing when none.
  std::optional<LinkList> getAllLinks() const;
  // The events in filing order with their links.
  std::vector<std::pair<std::string, LinkList>> actions() const;
  void setActions(std::vector<std::pair<std::string, LinkList>> v);
  std::shared_ptr<LMLink> onBehalfOfLink() const;
  std::shared_ptr<LMLink> animationLink() const;
  std::shared_ptr<LMLink> autoAudioLink() const;
  bool playable() const;
  // The form's display line destinations, the page asked to build them first.
  std::optional<std::vector<plat::Rect>> lineDests();

  //----- typed reads of the annotation dictionary (LMAnnotation.cc)
  std::optional<plat::Value> getValueForKeyObjType(const std::string &key, unsigned long objType) const;
  // Any type with a page; userProperties without one.
  std::optional<plat::Value> getValueForKey(const std::string &key) const;
  std::string getNameValueForKey(const std::string &key, const std::string &defaultValue) const;
  std::string getStringValueForKey(const std::string &key, const std::string &defaultValue) const;
  int getIntValueForKey(const std::string &key, int defaultValue) const;
  int getRefValueForKey(const std::string &key, int defaultValue) const;
  bool getBoolValueForKey(const std::string &key, bool defaultValue) const;

  //----- user values (LMAnnotation.cc)
  // Written into the dictionary by kind (string, bool, int32, int64,
  // double) and kept in userProperties; other kinds are refused and logged.
  // Whether it was stored.
  bool setUserValueForKey(const plat::Value &value, const std::string &key);

  //----- display strings of widgets (LMAnnotation.cc)
  std::optional<std::string> getDrawString() const;
  std::optional<std::string> getStateShapeString() const;
  std::optional<std::string> getShapeString() const;

  //----- other reads (LMAnnotation.cc)
  double pageBorderWidth() const;
  plat::Rect originalBounds() const;
  void setOriginalBounds(plat::Rect v) { originalBounds_ = v; }

  //----- pasteboard (LMAnnotation.cc)
  static std::vector<std::string> readableTypesForPasteboard();
  std::vector<std::string> writableTypesForPasteboard() const;
  static unsigned long readingOptionsForType(const std::string &type);
  // A keyed archive of the annotation for the private type; nothing else.
  std::optional<std::string> pasteboardPropertyListForType(const std::string &type) const;
  // A fresh annotation; the data is not read.
  static std::shared_ptr<LMAnnotation> initWithPasteboardPropertyList(const std::string &data, const std::string &type);
  static bool ignorePropertyKey(const std::string &key);
  std::string className() const override { return "LMAnnotation"; }
  void encode(plat::Coder &coder) const override;

  //----- drawing, measurement and paths (LMAnnotationDraw.cc)
  // Paints the annotation into a tile whose coordinates are document space,
  // rect being the tile: only a Highlight paints, each quad meeting the tile
  // with rounded short sides, multiplied into what lies beneath. Any thread.
  virtual void drawInContextBounds(plat::GraphicsContext &context, plat::Rect rect);
  // An attribute record that makes this annotation again.
  std::shared_ptr<LMMarkupAnnotationParam> markupParam() const;
  // The paths moved by offset (a rectangle kind keeps points 0 and 1 only);
  // nothing when the annotation may not move.
  std::optional<PathList> moveEndPathList(plat::Point offset, const PathList &paths) const;
  // From point 0 to point 1 of the first path; 0 without them.
  double lineDistance() const;
  // A Measure's label: "%.2f <unit>" of scale × distance, or of
  // standardValue for the reference measurement.
  std::string measureText(double scale, double distance) const;
  // The bytes of the annotation's image at 32 bits a pixel.
  long long imageSize() const;
  // Where the annotation's path image is cached; nothing without a document
  // or its cache folder.
  std::optional<std::string> pathImage() const;
  std::optional<std::string> getAreaText() const;
  std::optional<std::vector<std::shared_ptr<LMAnnotation>>> getAreaAnnotations() const;

  //----- updates (LMAnnotationSync.cc): set the property and have the page
  // write it (no view, no notification); a series goes between updateBegin
  // and updateEnd.
  // Each answers whether the page wrote; NO without a page, and a Measure is
  // never written.
  bool updatePathList();
  bool importFormState();
  bool updateFormState(int state);
  bool importFormValue();
  bool updateLock(bool on);
  bool updateImage(const plat::ImageRef &image);
  bool updateContents(std::optional<std::string> contents);
  bool updateBounds(plat::Rect bounds);
  bool updateTapOrder(int newIndex);
  bool updateOpacity(double v);
  bool updateBorderColor(std::optional<plat::Color> v);
  bool updateFontColor(std::optional<plat::Color> v);
  bool updateFillColor(std::optional<plat::Color> v);
  bool updateBorderWidth(double v);
  bool updateBorderStyle(int v);
  bool updateBorderEffectIntensity(double v);
  bool updateName(std::string v);
  bool updateHead(std::string v);
  bool updateTail(std::string v);
  bool updateCreationDate(std::string v);
  bool updateDate(std::string v);
  bool updateFontSize(double v);
  bool updateBounds();
  bool updateRendition();
  bool updateRenditionAction();
  bool updatePoster();
  bool updateLink();
  bool updateStyle();
  bool updateSelf();
  bool updateBegin();
  bool updateEnd();

  //----- syncs (LMAnnotationSync.cc): only a changed value is set, written
  // and read back by the page, and the view brought up to date. Main thread.
  void syncBorderColor(const plat::Color &color);
  void syncFillColor(std::optional<plat::Color> color);
  void syncOpacity(double v);
  void syncBorderWidth(double v);
  void syncName(const std::string &v);
  void syncHead(const std::string &v);
  void syncTail(const std::string &v);
  void syncFontSize(double v);
  void syncFontColor(const plat::Color &color);
  void syncLock(bool on);
  void syncContents(std::optional<std::string> v);
  void syncBounds();
  void syncPathList();
  void syncSelf();
  // Redraws the view in one transaction without animations.
  void syncDisplay();
  // Switch a completion-appearance annotation to "N1" or "N".
  void syncComplationAppearance();
  void syncOriginalAppearance();
  bool displayStrokeBegin();
  void displayStrokeAddPoint(plat::Point point);
  void displayStrokeEnd();
  void inputContents();
  bool edit(bool on);
  // Fills every field from the page once (never a Measure).
  void parse();

  //----- XFDF (LMAnnotationXFDF.cc)
  // Appends this annotation's element to the param's current node; nothing
  // for a kind the param does not take, or a Measure.
  void exportXFDF(LMXFDFParam &param);
  // The XFDF document of this annotation alone (a widget: of its field);
  // null without a page and document.
  std::shared_ptr<const std::string> dataExportXFDF();
  // importXFDF:modifiyUpdate: reads the param's current node (an element
  // of this annotation's kind) into the annotation. With update each value
  // that differs is written through the page, whose list the caller holds;
  // without, values are only stored (a new annotation, added afterwards).
  void importXFDFModifiyUpdate(LMXFDFParam &param, bool update);
  void importXFDF(LMXFDFParam &param) { importXFDFModifiyUpdate(param, false); }
  // The contents of an element: its "contents-richtext" child's texts one
  // a line, else its "contents" child's text, else nothing.
  static std::optional<std::string> parseContentsFromXFDFElementWithThreatNewlineSymbol(const plat::xml::Node &element,
                                                                                        bool newlines);
  // The direct text and CDATA of the element (an empty piece is a line
  // break with newlines); empty without an element.
  static std::string getXMLElementTextValueWithThreatNewlineSymbol(const plat::xml::Node *element, bool newlines);
  // The element's text and its descendants', the non-empty pieces joined by
  // the delimiter.
  static std::string getXMLElementTextValuesIncludeAllDecendantWithDelemeterWithThreatNewlineSymbol(
      const plat::xml::Node *element, const std::string &delimiter, bool newlines);
  // A user value's key: a plain name (letters, digits, "_", "-", ".", at
  // most 127) that is no key of the annotation dictionary and none of the
  // system's "DIDAZ_" keys.
  static bool isUserPropertyKeyAllowed(const std::string &key);
  // The annotation kind of an XFDF element name ("freetext" FreeText,
  // "strikeout" StrikeOut, else the name capitalised); empty for an element
  // that names no markup kind.
  static std::string kindOfXFDFElementName(const std::string &name);

  //----- on and off the page (LMAnnotationSync.cc)
  void removeFromPage(bool animated);
  void removeFromPage() { removeFromPage(true); }
  void removeFromPageWithRemoveAble();
  // Puts a removed annotation back on its page; whether the page took it.
  bool addToPage();
  void removeStroke(int position) { removeStroke(position, false); }
  // The eraser: drops the stroke at position (or the whole annotation), and
  // the annotation when no stroke is left.
  void removeStroke(int position, bool whole);

  //----- tree tests at the document's ends (LMAnnotation.cc)
  bool isFirstNode() const;
  bool isLastNode() const;

  //----- bounds, the annotation's own field (LMAnnotation.cc)
  plat::Rect getBounds() const override;
  void setBounds(plat::Rect v) override;

  //----- fields (in this header; the guarded ones and the larger accessors in
  // LMAnnotation.cc)
  std::shared_ptr<LMPage> page() const { return page_.lock(); }
  void setPage(const std::shared_ptr<LMPage> &v) { page_ = v; }
  int refNo() const { return refNo_; }
  void setRefNo(int v) { refNo_ = v; }
  int index() const { return index_; }
  void setIndex(int v) { index_ = v; }
  // The subtype name as stored; kind() is that name parsed once, for
  // branching (setType keeps the two together).
  std::string type() const;
  void setType(std::string v);
  LMAnnotKind kind() const { return kind_.load(std::memory_order_relaxed); }
  std::string nm() const { return nm_; }
  void setNm(std::optional<std::string> v) {
    hasNm_ = v.has_value();
    nm_ = v.value_or("");
  }
  bool hasNm() const { return hasNm_; }
  const std::string &subject() const { return subject_; }
  void setSubject(std::string v) { subject_ = std::move(v); }
  const std::string &author() const { return author_; }
  void setAuthor(std::string v) { author_ = std::move(v); }
  // A widget's contents are its field's value.
  std::optional<std::string> getContents() const;
  void setContents(std::optional<std::string> v);
  const std::string &date() const { return date_; }
  void setDate(std::string v) { date_ = std::move(v); }
  const std::string &creationDate() const { return creationDate_; }
  void setCreationDate(std::string v) { creationDate_ = std::move(v); }
  // The style (opacity, colours, border, line ends, icon name, font size,
  // typewriter) comes with LMAnnotationStyleHolder; the border colour reads
  // through this getter. Clear for a typewriter.
  std::optional<plat::Color> borderColor() const;
  // Clear for a typewriter or when unset.
  plat::Color getFillColor() const;
  bool noZoom() const { return noZoom_; }
  void setNoZoom(bool v) { noZoom_ = v; }
  const std::optional<plat::Color> &fontColor() const { return fontColor_; }
  void setFontColor(std::optional<plat::Color> v) { fontColor_ = std::move(v); }
  // The intent /IT names a typewriter (any case).
  static bool isTypeWriterIntent(const std::string &intent);
  std::shared_ptr<LMAnnotationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<LMAnnotationDelegate> &v) { delegate_ = v; }
  // A copy of the paths; nothing when there are none.
  std::optional<PathList> pathList() const;
  // The current paths themselves, shared and never changed (null when none):
  // what drawing threads read.
  std::shared_ptr<const PathList> pathListSnapshot() const;
  void setPathList(std::optional<PathList> v);
  std::optional<PathList> oldPathList() const;
  void setOldPathList(std::optional<PathList> v);
  bool hasSubtitles() const { return hasSubtitles_; }
  void setHasSubtitles(bool v) { hasSubtitles_ = v; }
  plat::Point startCaret() const { return startCaret_; }
  void setStartCaret(plat::Point v) { startCaret_ = v; }
  plat::Point endCaret() const { return endCaret_; }
  void setEndCaret(plat::Point v) { endCaret_ = v; }
  bool scaleProportionally() const { return scaleProportionally_; }
  void setScaleProportionally(bool v) { scaleProportionally_ = v; }
  int getLinkAction() const { return linkAction_; }
  void setLinkAction(int v) { linkAction_ = v; }
  const std::string &linkOperator() const { return linkOperator_; }
  void setLinkOperator(std::string v) { linkOperator_ = std::move(v); }
  const std::string &getLinkParam() const { return linkParam_; }
  void setLinkParam(std::string v) { linkParam_ = std::move(v); }
  int getLinkTargetRefNo() const { return linkTargetRefNo_; }
  void setTargetRefNo(int v) { linkTargetRefNo_ = v; }
  std::string toggleAction() const;
  void setToggleAction(std::string v);
  int renditionRefNo() const { return screenMediaToggle_.media.renditionRef; }
  void setRenditionRefNo(int v) { screenMediaToggle_.media.renditionRef = v; }
  int mediaClipRefNo() const { return screenMediaToggle_.media.mediaClipRef; }
  void setMediaClipRefNo(int v) { screenMediaToggle_.media.mediaClipRef = v; }
  int imageWidth() const { return imageWidth_; }
  void setImageWidth(int v) { imageWidth_ = v; }
  int imageHeight() const { return imageHeight_; }
  void setImageHeight(int v) { imageHeight_ = v; }
  const PathList &paths() const { return paths_; }
  void setPaths(PathList v) { paths_ = std::move(v); }
  const PathList &pathsOrigin() const { return pathsOrigin_; }
  void setPathsOrigin(PathList v) { pathsOrigin_ = std::move(v); }
  plat::ImageRef createImage() const { return createImage_; }
  void setCreateImage(plat::ImageRef v) { createImage_ = std::move(v); }
  std::shared_ptr<LMKnowledgeTap> knowledgeTap() const { return knowledgeTap_; }
  void setKnowledgeTap(std::shared_ptr<LMKnowledgeTap> v) { knowledgeTap_ = std::move(v); }
  bool oncePlayed() const { return oncePlayed_; }
  void setOncePlayed(bool v) { oncePlayed_ = v; }
  bool parsed() const { return parsed_; }
  void setParsed(bool v) { parsed_ = v; }
  bool isStandard() const { return isStandard_; }
  void setIsStandard(bool v) { isStandard_ = v; }
  double standardValue() const { return standardValue_; }
  void setStandardValue(double v) { standardValue_ = v; }
  const std::string &measureUnit() const { return measureUnit_; }
  void setMeasureUnit(std::string v) { measureUnit_ = std::move(v); }
  // Stickers that have this annotation as a source, by their object number;
  // weak, as each sticker's record already holds its sources.
  using SourceGroup = std::map<int, std::weak_ptr<LMAnnotation>>;
  const std::optional<SourceGroup> &srcGroup() const { return srcGroup_; }
  void setSrcGroup(std::optional<SourceGroup> v) { srcGroup_ = std::move(v); }
  bool synchronized() const { return synchronized_; }
  void setSynchronized(bool v) { synchronized_ = v; }
  int indexByForm() const { return indexByForm_; }
  void setIndexByForm(int v) { indexByForm_ = v; }
  std::uint32_t flag() const { return flag_; }
  void setFlag(std::uint32_t v) { flag_ = v; }
  bool pageImageRendering() const { return pageImageRendering_; }
  void setPageImageRendering(bool v) { pageImageRendering_ = v; }
  int imageRef() const { return imageRef_; }
  void setImageRef(int v) { imageRef_ = v; }
  bool blinkImage() const { return blinkImage_; }
  void setBlinkImage(bool v) { blinkImage_ = v; }
  std::shared_ptr<LMImage> image() const;
  void setImage(std::shared_ptr<LMImage> v);
  const std::optional<std::string> &caption() const { return caption_; }
  void setCaption(std::optional<std::string> v) { caption_ = std::move(v); }
  // 0 left, 1 right, 2 centre; 2 for a centre-aligned field.
  long getQuadding() const;
  long quadding() const { return quadding_; }
  void setQuadding(long v) { quadding_ = v; }
  // The PDF's /Q: 1 and 2 change places.
  static long quaddingFromPDF(int q);
  const std::string &formatter() const { return formatter_; }
  void setFormatter(std::string v) { formatter_ = std::move(v); }
  std::shared_ptr<LMForm> form() const { return form_.lock(); }
  void setForm(const std::shared_ptr<LMForm> &v) { form_ = v; }
  const std::string &tip() const { return tip_; }
  void setTip(std::string v) { tip_ = std::move(v); }
  int state() const { return state_; }
  void setState(int v) { state_ = v; }
  unsigned long shape() const { return shape_; }
  void setShape(unsigned long v) { shape_ = v; }
  int position() const { return position_; }
  void setPosition(int v) { position_ = v; }
  const std::string &script() const { return script_; }
  void setScript(std::string v) { script_ = std::move(v); }
  const std::string &exportValue() const { return exportValue_; }
  void setExportValue(std::string v) { exportValue_ = std::move(v); }
  bool isSticker() const { return isSticker_; }
  void setIsSticker(bool v) { isSticker_ = v; }
  std::shared_ptr<LMSticker> sticker() const { return sticker_; }
  void setSticker(std::shared_ptr<LMSticker> v) { sticker_ = std::move(v); }
  int animationRefNo() const { return animationRefNo_; }
  void setAnimationRefNo(int v) { animationRefNo_ = v; }
  int animationMouseOverRefNo() const { return animationMouseOverRefNo_; }
  void setAnimationMouseOverRefNo(int v) { animationMouseOverRefNo_ = v; }
  bool isComplationAppearance() const { return isComplationAppearance_; }
  void setIsComplationAppearance(bool v) { isComplationAppearance_ = v; }
  bool isMouseOverHighlight() const { return isMouseOverHighlight_; }
  void setIsMouseOverHighlight(bool v) { isMouseOverHighlight_ = v; }
  // "N" normal, "N1" completion.
  std::string appearanceName() const;
  void setAppearanceName(std::string v);
  int rotate() const { return rotate_; }
  void setRotate(int v) { rotate_ = v; }
  const std::string &align() const { return align_; }
  void setAlign(std::string v) { align_ = std::move(v); }
  const std::string &fit() const { return fit_; }
  void setFit(std::string v) { fit_ = std::move(v); }
  int capacity() const { return capacity_; }
  void setCapacity(int v) { capacity_ = v; }
  bool disableAutoPlay() const { return disableAutoPlay_; }
  void setDisableAutoPlay(bool v) { disableAutoPlay_ = v; }
  bool isBGM() const { return isBGM_; }
  void setIsBGM(bool v) { isBGM_ = v; }
  int fadingDuration() const { return fadingDuration_; }
  void setFadingDuration(int v) { fadingDuration_ = v; }
  int lockDuration() const { return lockDuration_; }
  void setLockDuration(int v) { lockDuration_ = v; }
  // "DIDAZ_PLAY_SPEED" / 100.
  double rate() const { return rate_; }
  void setRate(double v) { rate_ = v; }
  static double rateFromPlaySpeed(int playSpeed) { return playSpeed / 100.0; }
  bool concurrentAnimationSync() const { return concurrentAnimationSync_; }
  void setConcurrentAnimationSync(bool v) { concurrentAnimationSync_ = v; }
  bool playOnlyOnce() const { return playOnlyOnce_; }
  void setPlayOnlyOnce(bool v) { playOnlyOnce_ = v; }
  bool playBeyondSubtitle() const { return playBeyondSubtitle_; }
  void setPlayBeyondSubtitle(bool v) { playBeyondSubtitle_ = v; }
  const std::string &dragndropID() const { return dragndropID_; }
  void setDragndropID(std::string v) { dragndropID_ = std::move(v); }
  const std::string &inreplyto() const { return inreplyto_; }
  void setInreplyto(std::string v) { inreplyto_ = std::move(v); }
  std::map<std::string, plat::Value> userProperties() const;
  void setUserProperties(std::map<std::string, plat::Value> v);
  bool createHidden() const { return createHidden_; }
  void setCreateHidden(bool v) { createHidden_ = v; }

private:
  // The private helpers: the page's updates and syncs, their posts and the
  // view's following (askPage to switchAppearance) in LMAnnotationSync.cc;
  // the others in LMAnnotation.cc.
  // The shared owner of this record; null for one not held by a shared pointer.
  std::shared_ptr<LMAnnotation> self() const;
  // The page's answer to one update, NO without a page or for a Measure.
  bool askPage(std::optional<bool> (LMPage::*op)(const std::shared_ptr<LMAnnotation> &, bool));
  // Runs one page sync unless the annotation has no page or is a Measure.
  void pageSync(bool (LMPage::*op)(const std::shared_ptr<LMAnnotation> &));
  void postReloadPath();
  void postReloadSelection();
  // The view follows bounds: within tolerance of its size it only moves.
  void followBounds(double tolerance);
  void switchAppearance(const std::string &name);
  bool isFreeStanding() const;
  bool kindIs(std::initializer_list<LMAnnotKind> kinds) const;
  bool anyLink(bool (LMLink::*test)() const) const;
  // The first root annotation of the page (from the end for last) that is
  // interactive and not markup.
  std::shared_ptr<LMAnnotation> endRootAnnotation(bool first) const;

  // Guards the fields marked with it: those the loading queue and the
  // drawing threads touch (the list at the head of this file).
  mutable plat::Mutex fields;
  std::weak_ptr<LMPage> page_;
  std::atomic<int> refNo_{0};
  std::atomic<int> index_{0};
  std::string type_ PLAT_GUARDED_BY(fields);
  // Written under fields with type_; read without the lock by kind().
  std::atomic<LMAnnotKind> kind_{LMAnnotKind::Unknown};
  std::string nm_;
  bool hasNm_ = false;
  std::string subject_;
  std::string author_;
  std::optional<std::string> contents_;
  std::string date_;
  std::string creationDate_;
  bool noZoom_ = false;
  std::optional<plat::Color> fontColor_;
  bool isLockedField_ = false;
  std::weak_ptr<LMAnnotationDelegate> delegate_;
  // Never changed in place: a new list replaces it, so a tile that took
  // the current one paints it while the main thread edits.
  mutable plat::Mutex pathListLock;
  std::shared_ptr<const PathList> pathList_ PLAT_GUARDED_BY(pathListLock);
  std::optional<PathList> oldPathList_ PLAT_GUARDED_BY(fields);
  bool hasSubtitles_ = false;
  plat::Point startCaret_, endCaret_;
  bool scaleProportionally_ = false;
  int linkAction_ = 0;
  std::string linkOperator_;
  std::string linkParam_;
  int linkTargetRefNo_ = 0;
  std::string toggleAction_ PLAT_GUARDED_BY(fields);
  std::atomic<int> imageWidth_{0}, imageHeight_{0};
  PathList paths_;
  PathList pathsOrigin_;
  plat::ImageRef createImage_;
  std::shared_ptr<LMKnowledgeTap> knowledgeTap_;
  bool oncePlayed_ = false;
  bool parsed_ = false;
  bool isStandard_ = false;
  double standardValue_ = 0;
  std::string measureUnit_;
  std::optional<SourceGroup> srcGroup_;
  bool synchronized_ = false;
  int indexByForm_ = 0;
  std::atomic<std::uint32_t> flag_{0};
  plat::Rect originalBounds_;
  std::atomic<bool> pageImageRendering_{false};
  std::atomic<int> imageRef_{0};
  std::atomic<bool> blinkImage_{false};
  std::shared_ptr<LMImage> image_ PLAT_GUARDED_BY(fields);
  std::optional<std::string> caption_;
  long quadding_ = 0;
  std::string formatter_;
  std::weak_ptr<LMForm> form_;
  std::string tip_;
  int state_ = 0;
  unsigned long shape_ = 0;
  std::atomic<int> position_{0};
  std::string script_, exportValue_;
  std::vector<std::pair<std::string, LinkList>> actions_ PLAT_GUARDED_BY(fields);
  bool isSticker_ = false;
  std::shared_ptr<LMSticker> sticker_;
  int animationRefNo_ = 0, animationMouseOverRefNo_ = 0;
  std::atomic<bool> isComplationAppearance_{false};
  bool isMouseOverHighlight_ = false;
  std::string appearanceName_ PLAT_GUARDED_BY(fields);
  int rotate_ = 0;
  std::string align_ = "Center";
  std::string fit_ = "None";
  int capacity_ = 0;
  bool disableAutoPlay_ = false, isBGM_ = false;
  int fadingDuration_ = 0, lockDuration_ = 0;
  double rate_ = 1.0;
  bool concurrentAnimationSync_ = false, playOnlyOnce_ = false, playBeyondSubtitle_ = false;
  std::string dragndropID_;
  std::string inreplyto_;
  std::map<std::string, plat::Value> userProperties_ PLAT_GUARDED_BY(fields);
  bool hasUserProperties_ PLAT_GUARDED_BY(fields) = false;
  bool createHidden_ = false;
  plat::Rect bounds_ PLAT_GUARDED_BY(fields);
  std::atomic<int> layerLevel_{0};
};

// An XFDF colour: "#" read as "0x", then a hexadecimal number (at most
// 0x7FFFFFFF) whose bits 16-23, 8-15 and 0-7 are red, green and blue;
// opaque black for text that does not begin with one.
plat::Color GetParseColor(const std::string &text);
// The whole first match of the pattern in the text, ignoring case; nothing
// without one.
std::optional<std::string> GetFirstMatchInString(const std::string &text, const std::string &pattern);

// What the host's annotation blocks receive when a touch tool adds,
// modifies or erases an annotation: 1 adding, 2 erasing begins, 3 the
// drawing tool modifies its new annotation, 4 erasing continues, 6 erasing
// ends, 8 moving, 9 reshaping, 10 rotating.
class LMTouchActionAnnotationParam {
public:
  unsigned long type() const { return type_; }
  void setType(unsigned long v) { type_ = v; }
  std::shared_ptr<LMAnnotation> annotation() const { return annotation_; }
  void setAnnotation(std::shared_ptr<LMAnnotation> v) { annotation_ = std::move(v); }
  std::shared_ptr<LMTouchCoordination> touchCoord() const { return touchCoord_; }
  void setTouchCoord(std::shared_ptr<LMTouchCoordination> v) { touchCoord_ = std::move(v); }

private:
  unsigned long type_ = 0;
  std::shared_ptr<LMAnnotation> annotation_;
  std::shared_ptr<LMTouchCoordination> touchCoord_;
};
