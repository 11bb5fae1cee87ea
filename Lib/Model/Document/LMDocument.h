// The document model protocol that every document kind adopts. The player
// (document player, scroll view, page and annotation views, text finder,
// markup maker, host-facing writer, page models) reaches a document only
// through it.
//
// Every model stores every property, so the storage lives here. Properties
// read from background queues and tile threads (password, data, xfdfData,
// parseOnlyOpen, forms, pageConfig, dataProvider, sourceZoom,
// annotationImageScale, loading, closing, imageCache and the rendering
// range) are safe against a concurrent setter; the others belong to the main
// thread.
//
// Required operations are pure. Optional operations answer "not handled" by
// default: one without a result returns false, one with a result returns
// nothing (an object result: null). A caller that may hold any model sends
// an optional operation only to a model that answers it. startLoading,
// endLoading and postName are sent to any document, so their behaviour is
// given here.
#pragma once

#include <atomic>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class LMAnnotation;
class LMAnnotationDelegate;
class LMDataProvider;
class LMDocumentMakeParam;
class LMForm;
class LMImage;
class LMImageMakeParam;
class LMImages;
class LMLink;
class LMPage;
class LMPageConfig;
class LMPageMakeParam;
class LMQuizGroup;
class LMQuizItem;
class LMSubtitle;
class LMXFDFParam;

// A document's bytes in memory; null stands for none (nil), which differs
// from no bytes.
using LMBytes = std::shared_ptr<const std::string>;
// A subtitle table as its link's player stores it.
using LMSubtitleTable = std::vector<std::shared_ptr<LMSubtitle>>;

// The command stack of a document: created on first use.
class LMCommandHistory {
public:
  const std::vector<std::shared_ptr<void>> &commandStack() const { return commandStack_; }
  void setCommandStack(std::vector<std::shared_ptr<void>> v) { commandStack_ = std::move(v); }
  void addCommand(std::shared_ptr<void> command) { commandStack_.push_back(std::move(command)); }

private:
  std::vector<std::shared_ptr<void>> commandStack_;
};

class LMDocument : public std::enable_shared_from_this<LMDocument> {
public:
  LMDocument() = default;
  virtual ~LMDocument() = default;
  LMDocument(const LMDocument &) = delete;
  LMDocument &operator=(const LMDocument &) = delete;

  //----- 1. open and close
  // Opens from what the request holds.
  virtual void open() = 0;
  // open:password: (every model overrides both opens)
  virtual void open(const std::string &path, const std::string &password) = 0;
  virtual void openWithDataPassword(const LMBytes &data, const std::string &password) = 0;
  virtual bool openWithDataProviderPassword(const std::shared_ptr<LMDataProvider> &, const std::string &) {
    return false;
  }
  virtual bool openWithInputStreamPathPassword(const std::shared_ptr<std::istream> &, const std::string &,
                                               const std::string &) {
    return false;
  }
  virtual bool openWithArrayPassword(const std::vector<std::string> &, const std::string &) { return false; }
  virtual bool isOpened() const = 0;
  // The document is encrypted.
  virtual std::optional<bool> hasPassword() const { return std::nullopt; }
  // closing becomes YES: long work checks it and stops.
  virtual void readyClosing() { setClosing(true); }
  // readyClosing, the main run loop turned 0.1 s, then everything released.
  virtual void close() = 0;

  //----- 2. loading counter and notification naming
  // Raise or lower loading by one under the document's own lock, logged
  // as "startLoading loading count = %d" / "endLoading loading count = %d".
  virtual void startLoading();
  virtual void endLoading();
  // base followed by docID; "PostNameError" (and a log line) without one.
  virtual std::string postName(const std::string &base) const;

  //----- 3. identity, folders and engine handles
  virtual std::optional<std::string> openedDir() const { return std::nullopt; }
  virtual std::optional<std::string> pathAnnotationCache() const { return std::nullopt; }
  virtual std::optional<std::string> pathPageCache() const { return std::nullopt; }
  virtual std::optional<std::string> pathLinkCache() const { return std::nullopt; }
  // Opaque handles of the kind's objects (the engine objects for PDF).
  virtual void *getDocumentPtr() const { return nullptr; }
  virtual void *getPagePtr() const { return nullptr; }
  virtual void *getThumbPtr() const { return nullptr; }

  //----- 4. settings and data stored in the document
  virtual bool updateConfigration(const std::shared_ptr<LMPageConfig> &) { return false; }
  virtual std::optional<std::string> getDocInfo(const std::string &) const { return std::nullopt; }
  virtual std::optional<bool> putUserKey(const std::string &, const std::string &) { return std::nullopt; }
  virtual LMBytes getUser(const std::string &) { return nullptr; }
  virtual std::optional<double> getReadDirectionValue() const { return std::nullopt; }

  //----- 5. pages (every kind: getPageCount, page, isInvaliedPage,
  // getPosterImage)
  virtual int getPageCount() = 0;
  virtual std::shared_ptr<LMPage> page(int pageNo) = 0;
  virtual std::shared_ptr<LMPage> pageCachedOnly(int, bool) { return nullptr; }
  // YES below 1 or above the page count.
  virtual bool isInvaliedPage(int pageNo);
  virtual std::shared_ptr<void> getPageObject(int) { return nullptr; }
  virtual std::optional<int> bookmarkCount() { return std::nullopt; }
  virtual std::optional<int> getBookmarkCount() { return std::nullopt; }
  virtual std::optional<bool> hasPageLabel() { return std::nullopt; }
  virtual std::optional<int> labelToPageNo(const std::string &) { return std::nullopt; }
  // image:pageNo:
  virtual std::shared_ptr<LMImage> imagePageNo(int, int) { return nullptr; }
  // setImage:refNo:pageNo:
  virtual bool setImageRefNoPageNo(const std::shared_ptr<LMImage> &, int, int) { return false; }
  virtual bool removeImageInvaliedRenderingPage(int) { return false; }
  virtual plat::ImageRef getPosterImage(plat::Size) = 0;
  virtual plat::ImageRef getImage(double) { return nullptr; }
  virtual bool reloadSubDoc() { return false; }

  //----- 6. standard permissions
  // isPrintAble and isPrintAble: (copies), overridden together.
  virtual std::optional<bool> isPrintAble() { return std::nullopt; }
  virtual std::optional<bool> isPrintAble(int) { return std::nullopt; }
  virtual std::optional<bool> isCopyAble() { return std::nullopt; }
  virtual std::optional<bool> isSaveAble() { return std::nullopt; }
  virtual std::optional<bool> isChangeAble() { return std::nullopt; }
  virtual std::optional<bool> isAddAble() { return std::nullopt; }

  //----- 7. saving and page editing
  // save and save: (path), overridden together.
  virtual std::optional<bool> save() { return std::nullopt; }
  virtual std::optional<bool> save(const std::string &) { return std::nullopt; }
  // Why the last save failed ("" after a save that worked, or none).
  virtual std::string saveFailureReason() const { return {}; }
  virtual std::optional<bool> compact(const std::string &) { return std::nullopt; }
  virtual bool insertPage(const std::shared_ptr<LMPageMakeParam> &) { return false; }
  virtual bool duplicatePage(const std::shared_ptr<LMPageMakeParam> &) { return false; }
  virtual bool removePage(const std::shared_ptr<LMPageMakeParam> &) { return false; }
  virtual bool appendImage(const std::shared_ptr<LMImageMakeParam> &) { return false; }
  // appendOcrTextBox:textBoxWidth:textBoxHeight:fontName:r:g:b:x1:y1:x2:y2:
  virtual bool appendOcrTextBoxTextBoxWidthTextBoxHeightFontNameRGBX1Y1X2Y2(const std::string &, float, float,
                                                                            const std::string &, float, float, float,
                                                                            int, int, int, int) {
    return false;
  }

  //----- 8. forms
  virtual bool updateValue(const std::shared_ptr<LMForm> &) { return false; }
  virtual std::optional<std::string> getFieldNameValueKey(const std::shared_ptr<LMForm> &, const std::string &) {
    return std::nullopt;
  }
  virtual std::optional<bool> getFieldBooleanValueKeyDefaultValue(const std::shared_ptr<LMForm> &, const std::string &,
                                                                  bool) {
    return std::nullopt;
  }
  virtual std::optional<std::string> getFieldStringValueKey(const std::shared_ptr<LMForm> &, const std::string &) {
    return std::nullopt;
  }
  virtual std::optional<double> getFieldRealValueKey(const std::shared_ptr<LMForm> &, const std::string &) {
    return std::nullopt;
  }
  virtual std::optional<bool> mergeFormFilesRootTitleOutPath(const std::vector<std::string> &, const std::string &,
                                                             const std::string &) {
    return std::nullopt;
  }
  virtual bool resetForms() { return false; }
  virtual bool flatten() { return false; }
  virtual std::shared_ptr<LMQuizItem> quizItem(const std::shared_ptr<LMForm> &) { return nullptr; }
  virtual std::shared_ptr<LMQuizGroup> quizGroup(const std::shared_ptr<LMForm> &) { return nullptr; }

  //----- 9. outline (identifiers: ".2.0" and so on)
  virtual std::optional<int> outlineMoveCursor(const std::string &) { return std::nullopt; }
  virtual std::optional<std::string> outlineGetDestURI(const std::string &) { return std::nullopt; }
  virtual std::optional<int> outlineGetDestPage(const std::string &) { return std::nullopt; }
  virtual std::optional<int> outlineGetType(const std::string &) { return std::nullopt; }
  virtual std::optional<std::string> outlineGetTitle(const std::string &) { return std::nullopt; }
  virtual std::optional<int> outlineHasKids(const std::string &) { return std::nullopt; }
  virtual std::optional<std::vector<std::string>> outlineGetKids(const std::string &) { return std::nullopt; }
  virtual std::optional<int> outlineCount() { return std::nullopt; }

  //----- 10. XFDF
  virtual bool exportXFDF(const std::shared_ptr<LMXFDFParam> &) { return false; }
  virtual bool importXFDF(const std::shared_ptr<LMXFDFParam> &) { return false; }
  virtual bool removeAllMarkupAnnotation() { return false; }

  //----- 11. attachments
  virtual std::optional<bool> addAttachments(const std::shared_ptr<LMDocumentMakeParam> &) { return std::nullopt; }
  virtual std::optional<bool> getAttachments(const std::shared_ptr<LMDocumentMakeParam> &) { return std::nullopt; }
  virtual std::optional<bool> removeAttachments(const std::shared_ptr<LMDocumentMakeParam> &) { return std::nullopt; }
  virtual std::optional<bool> updateAttachments(const std::shared_ptr<LMDocumentMakeParam> &) { return std::nullopt; }
  virtual std::optional<bool> hasAttachments(const std::shared_ptr<LMDocumentMakeParam> &) { return std::nullopt; }
  virtual std::optional<int> attachmentsCount() { return std::nullopt; }
  virtual std::optional<std::vector<std::shared_ptr<LMDocumentMakeParam>>> allAttachments() { return std::nullopt; }

  //----- 12. media control (every kind: play, pause, isStop, isPause)
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual bool isStop() = 0;
  virtual bool isPause() = 0;
  virtual std::shared_ptr<LMSubtitleTable> getSubtitles(const std::shared_ptr<LMLink> &) { return nullptr; }
  // putSubtitles:link:
  virtual bool putSubtitlesLink(const std::shared_ptr<LMSubtitleTable> &, const std::shared_ptr<LMLink> &) {
    return false;
  }

  //----- properties
  std::string playerKey() const { return locked(playerKey_); }
  void setPlayerKey(std::string v) { lockedSet(playerKey_, std::move(v)); }
  std::string password() const { return locked(password_); }
  void setPassword(std::string v) { lockedSet(password_, std::move(v)); }
  std::string docID() const { return locked(docID_); }
  void setDocID(std::string v) { lockedSet(docID_, std::move(v)); }
  std::string path() const { return locked(path_); }
  void setPath(std::string v) { lockedSet(path_, std::move(v)); }
  std::string xfdfPath() const { return locked(xfdfPath_); }
  void setXfdfPath(std::string v) { lockedSet(xfdfPath_, std::move(v)); }
  std::string pathExtension() const { return locked(pathExtension_); }
  void setPathExtension(std::string v) { lockedSet(pathExtension_, std::move(v)); }
  std::string openedPath() const { return locked(openedPath_); }
  void setOpenedPath(std::string v) { lockedSet(openedPath_, std::move(v)); }
  std::string title() const { return locked(title_); }
  void setTitle(std::string v) { lockedSet(title_, std::move(v)); }
  LMBytes data() const { return locked(data_); }
  void setData(LMBytes v) { lockedSet(data_, std::move(v)); }
  LMBytes xfdfData() const { return locked(xfdfData_); }
  void setXfdfData(LMBytes v) { lockedSet(xfdfData_, std::move(v)); }
  std::shared_ptr<std::istream> inputStream() const { return locked(inputStream_); }
  void setInputStream(std::shared_ptr<std::istream> v) { lockedSet(inputStream_, std::move(v)); }
  bool opening() const { return opening_; }
  void setOpening(bool v) { opening_ = v; }
  bool parseOnlyOpen() const { return parseOnlyOpen_; }
  void setParseOnlyOpen(bool v) { parseOnlyOpen_ = v; }
  int renderingRangeMinPageNo() const { return renderingRangeMinPageNo_; }
  virtual void setRenderingRangeMinPageNo(int v) { renderingRangeMinPageNo_ = v; }
  int renderingRangeMaxPageNo() const { return renderingRangeMaxPageNo_; }
  virtual void setRenderingRangeMaxPageNo(int v) { renderingRangeMaxPageNo_ = v; }
  // forms (getter getForms)
  virtual std::vector<std::shared_ptr<LMForm>> getForms() { return locked(forms_); }
  void setForms(std::vector<std::shared_ptr<LMForm>> v) { lockedSet(forms_, std::move(v)); }
  // pageConfig (getter getPageConfig)
  std::shared_ptr<LMPageConfig> getPageConfig() const { return locked(pageConfig_); }
  virtual void setPageConfig(std::shared_ptr<LMPageConfig> v) { lockedSet(pageConfig_, std::move(v)); }
  std::map<std::string, std::shared_ptr<LMQuizGroup>> &quizGroups() { return quizGroups_; }
  // The root of the field tree (no type, no title); null until the forms
  // are built.
  std::shared_ptr<LMForm> formTree() const { return locked(formTree_); }
  void setFormTree(std::shared_ptr<LMForm> v) { lockedSet(formTree_, std::move(v)); }
  std::shared_ptr<LMDocument> providerDocument() const { return providerDocument_.lock(); }
  void setProviderDocument(const std::shared_ptr<LMDocument> &v) { providerDocument_ = v; }
  bool disableStreaming() const { return disableStreaming_; }
  void setDisableStreaming(bool v) { disableStreaming_ = v; }
  std::shared_ptr<LMDataProvider> dataProvider() const { return locked(dataProvider_); }
  void setDataProvider(std::shared_ptr<LMDataProvider> v) { lockedSet(dataProvider_, std::move(v)); }
  double sourceZoom() const { return sourceZoom_; }
  void setSourceZoom(double v) { sourceZoom_ = v; }
  bool annotationInserting() const { return annotationInserting_; }
  void setAnnotationInserting(bool v) { annotationInserting_ = v; }
  std::shared_ptr<LMCommandHistory> commandHistory() const { return commandHistory_; }
  void setCommandHistory(std::shared_ptr<LMCommandHistory> v) { commandHistory_ = std::move(v); }
  // The words of the search in force, read and written under the model's
  // lock: page searches on other threads test them to notice a newer search.
  // Empty words are words too (they search every page); clearing means none.
  std::string searchWords() const { return locked(searchWords_).value_or(std::string()); }
  void setSearchWords(std::string v) { lockedSet(searchWords_, std::optional<std::string>(std::move(v))); }
  void clearSearchWords() { lockedSet(searchWords_, std::optional<std::string>()); }
  bool hasSearchWords() const { return locked(searchWords_).has_value(); }
  // Words are in force and equal these.
  bool isSearchWords(const std::string &words) const {
    std::lock_guard<std::mutex> hold(properties);
    return searchWords_ && *searchWords_ == words;
  }
  std::map<std::string, std::shared_ptr<LMSubtitleTable>> &subtitlesMap() { return subtitlesMap_; }
  bool modify() const { return modify_; }
  void setModify(bool v) {
    modify_ = v;
    if (v) changedSinceOpen_ = true;
  }
  // Changed since it was opened, saved or not: what reads the file as it
  // was opened no longer shows it.
  bool changedSinceOpen() const { return changedSinceOpen_; }
  double annotationImageScale() const { return annotationImageScale_; }
  void setAnnotationImageScale(double v) { annotationImageScale_ = v; }
  int loading() const { return loading_; }
  void setLoading(int v) { loading_ = v; }
  bool closing() const { return closing_; }
  void setClosing(bool v) { closing_ = v; }
  std::shared_ptr<LMImages> imageCache() const { return locked(imageCache_); }
  void setImageCache(std::shared_ptr<LMImages> v) { lockedSet(imageCache_, std::move(v)); }
  std::shared_ptr<LMAnnotationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<LMAnnotationDelegate> &v) { delegate_ = v; }
  double duration() const { return duration_; }
  void setDuration(double v) { duration_ = v; }
  long repeatCount() const { return repeatCount_; }
  void setRepeatCount(long v) { repeatCount_ = v; }
  // Nothing until an open fails (its code) or the document player sets 0.
  std::optional<int> openErrorCode() const { return locked(openErrorCode_); }
  void setOpenErrorCode(std::optional<int> v) { lockedSet(openErrorCode_, v); }
  bool noCache() const { return noCache_; }
  void setNoCache(bool v) { noCache_ = v; }
  bool markupOnlyParse() const { return markupOnlyParse_; }
  void setMarkupOnlyParse(bool v) { markupOnlyParse_ = v; }
  std::shared_ptr<LMAnnotation> standardMeatureAnnot() const { return standardMeatureAnnot_; }
  void setStandardMeatureAnnot(std::shared_ptr<LMAnnotation> v) { standardMeatureAnnot_ = std::move(v); }
  std::vector<std::shared_ptr<LMAnnotation>> &meatureAnnots() { return meatureAnnots_; }

protected:
  // The first page's thumbnail within maxSize: the poster of a document
  // whose pages are all drawn alike.
  plat::ImageRef firstPagePoster(plat::Size maxSize);

private:
  template <class T> T locked(const T &field) const {
    std::lock_guard<std::mutex> hold(properties);
    return field;
  }
  template <class T> void lockedSet(T &field, T value) {
    std::lock_guard<std::mutex> hold(properties);
    field = std::move(value);
  }

  // Guards the string and object properties read from other threads; never
  // held while calling out.
  mutable std::mutex properties;
  mutable std::mutex objectLock_;

  std::string playerKey_;
  std::string password_;
  std::string docID_;
  std::string path_;
  std::string xfdfPath_;
  std::string pathExtension_;
  std::string openedPath_;
  std::string title_;
  LMBytes data_;
  LMBytes xfdfData_;
  std::shared_ptr<std::istream> inputStream_;
  std::atomic<bool> opening_{false};
  std::atomic<bool> parseOnlyOpen_{false};
  std::atomic<int> renderingRangeMinPageNo_{0};
  std::atomic<int> renderingRangeMaxPageNo_{0};
  std::vector<std::shared_ptr<LMForm>> forms_;
  std::shared_ptr<LMPageConfig> pageConfig_;
  std::map<std::string, std::shared_ptr<LMQuizGroup>> quizGroups_;
  std::shared_ptr<LMForm> formTree_;
  std::weak_ptr<LMDocument> providerDocument_;
  bool disableStreaming_ = false;
  std::shared_ptr<LMDataProvider> dataProvider_;
  std::atomic<double> sourceZoom_{1.0};
  bool annotationInserting_ = false;
  std::shared_ptr<LMCommandHistory> commandHistory_;
  std::optional<std::string> searchWords_;
  std::map<std::string, std::shared_ptr<LMSubtitleTable>> subtitlesMap_;
  std::atomic<bool> modify_{false};
  std::atomic<bool> changedSinceOpen_{false};
  std::atomic<double> annotationImageScale_{1.0};
  std::atomic<int> loading_{0};
  std::atomic<bool> closing_{false};
  std::shared_ptr<LMImages> imageCache_;
  std::weak_ptr<LMAnnotationDelegate> delegate_;
  double duration_ = 0;
  long repeatCount_ = 0;
  std::optional<int> openErrorCode_;
  bool noCache_ = false;
  bool markupOnlyParse_ = false;
  std::shared_ptr<LMAnnotation> standardMeatureAnnot_;
  std::vector<std::shared_ptr<LMAnnotation>> meatureAnnots_;
};
