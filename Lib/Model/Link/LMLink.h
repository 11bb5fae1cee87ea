// One action of an annotation for one trigger event: go to page 5 when the
// link is clicked, play this video when the page opens, reset these form
// fields. The page model makes one for every action it reads and files it
// under its event in the annotation; views and players choose what to do by
// its type. The link reads nothing of the PDF itself: destination pages,
// embedded data and acted-on annotations are asked of its annotation's page.
//
// Cache files of embedded data live in the document's link cache folder;
// one file may be named by several links of one document, so a file is
// deleted when the last live link that names it goes.
//
// Target paths stay inside the document's folder, the download folder and
// the link cache: a destination from the PDF that leads elsewhere (an
// absolute path, "..") is not followed.
//
// Threads: subtitles and targetFields are safe against a concurrent setter;
// everything else is main-thread state filled once by the page.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

class LMAnnotation;
class LMDecorator;
class LMForm;
class LMSubtitle;

// The engine's action kind plus one.
enum LMLinkType : int {
  LMLinkTypeNone = 0,
  LMLinkTypeGoTo = 1,
  LMLinkTypeGoToR = 2,
  LMLinkTypeLaunch = 3,
  LMLinkTypeURI = 4,
  LMLinkTypeNamed = 5,
  LMLinkTypeMovie = 6,
  LMLinkTypeRendition = 7,
  LMLinkTypeSound = 8,
  LMLinkTypeThread = 10,
  LMLinkTypeSlideImages = 11,
  LMLinkTypeRichMediaExecute = 12,
  LMLinkTypeJavaScript = 13,
  LMLinkTypeHide = 14,
  LMLinkTypeSubmitForm = 15,
  LMLinkTypeResetForm = 16,
  LMLinkTypeFileAttachment = 17,
  LMLinkTypeSetOCGState = 18,
  LMLinkTypeOther = 101,
};

class LMLink : public std::enable_shared_from_this<LMLink> {
public:
  // init: destPageNo -1, everything else empty.
  LMLink() = default;
  // Deletes the cache file when no other live link names it.
  ~LMLink();
  LMLink(const LMLink &) = delete;
  LMLink &operator=(const LMLink &) = delete;

  //----- destination
  // The destination page of a GoTo (cached once above 0; 0 is asked again).
  int getDestPageNo();
  // The page a Named action names, through the same cache.
  int destURItoDestPageNo();
  // The annotation a rich-media command or rendition acts on (destRefNo,
  // else screenRefNo), else the link's own; null for a number the page
  // does not know.
  std::shared_ptr<LMAnnotation> destAnnotation() const;

  //----- embedded data
  // The data in memory, nothing when there is none.
  std::optional<std::string> embedData() const;
  // Not a video, and 0 < fileSize < 10240 bytes.
  bool isData() const;
  // The cache file's path; nothing is written. Empty without a document.
  std::string dataPath();
  // The same path, the file written first when missing (once more when it
  // comes out empty, deleted when it stays empty).
  std::string embedDataPath();

  //----- targets
  // The local file or URI text of the target.
  std::string absolutePath();
  // The target as a URL text ("http..." or "file://..."), nothing when
  // there is no file at the target.
  std::optional<std::string> absoluteURL();
  // docID "-" mediaClipRefNo: the media's identity within the document.
  std::string key() const;
  bool isFirstAudioOnPage() const;

  //----- content predicates
  bool isVideo() const;
  bool isAudio() const;
  bool isAnimation() const;
  bool hasSubtitles() const;

  //----- link parameter and operator (the annotation's link fields)
  // URI: destURI; GoTo: the page as text; others: empty.
  std::string getLinkParam();
  // Whether anything was stored.
  bool setLinkParam(const std::string &param);
  // GoTo and URI: the host's text for "Goto"; others: empty.
  std::string getLinkOperator() const;
  // Refused: the operator follows from the type.
  bool setLinkOperator(const std::string &op);
  // The object number the action acts on, as read: a Rendition's screen
  // annotation, a rich-media command's or Hide's target; 0 for the others.
  int getLinkTargetRefNo() const;
  // Sets that number for those kinds; whether it changed.
  bool setLinkTargetRefNo(int refNo);

  //----- fields
  int type() const { return type_; }
  void setType(int v) { type_ = v; }
  std::shared_ptr<LMAnnotation> annotation() const { return annotation_.lock(); }
  void setAnnotation(const std::shared_ptr<LMAnnotation> &v) { annotation_ = v; }
  int mediaClipRefNo() const { return mediaClipRefNo_; }
  void setMediaClipRefNo(int v) { mediaClipRefNo_ = v; }
  // The cached value, without asking.
  int destPageNo() const { return destPageNo_; }
  void setDestPageNo(int v) { destPageNo_ = v; }
  // The destination text as the PDF stores it: a URI, a file, a Named
  // action's name, a media file name.
  const std::string &destURI() const { return destURI_; }
  void setDestURI(std::string v) { destURI_ = std::move(v); }
  // 0 floating window, 1 full screen, 2 hidden, 3 in the annotation.
  int screenMode() const { return screenMode_; }
  void setScreenMode(int v) { screenMode_ = v; }
  // Also YES when the page configuration forces media controllers.
  bool hasRenditionController() const;
  void setHasRenditionController(bool v) { hasRenditionController_ = v; }
  const std::optional<plat::Color> &screenColor() const { return screenColor_; }
  void setScreenColor(std::optional<plat::Color> v) { screenColor_ = std::move(v); }
  plat::Rect screenFrame() const { return screenFrame_; }
  void setScreenFrame(plat::Rect v) { screenFrame_ = v; }
  const std::string &cacheDataFilePath() const { return cacheDataFilePath_; }
  void setCacheDataFilePath(std::string v);
  int refNo() const { return refNo_; }
  void setRefNo(int v) { refNo_ = v; }
  int screenRefNo() const { return screenRefNo_; }
  void setScreenRefNo(int v) { screenRefNo_ = v; }
  int destRefNo() const { return destRefNo_; }
  void setDestRefNo(int v) { destRefNo_ = v; }
  int animationRefNo() const { return animationRefNo_; }
  void setAnimationRefNo(int v) { animationRefNo_ = v; }
  int animationCompletionRefNo() const { return animationCompletionRefNo_; }
  void setAnimationCompletionRefNo(int v) { animationCompletionRefNo_ = v; }
  int animationMouseOverRefNo() const { return animationMouseOverRefNo_; }
  void setAnimationMouseOverRefNo(int v) { animationMouseOverRefNo_ = v; }
  std::int64_t fileSize() const { return fileSize_; }
  void setFileSize(std::int64_t v) { fileSize_ = v; }
  double startTime() const { return startTime_; }
  void setStartTime(double v) { startTime_ = v; }
  double endTime() const { return endTime_; }
  void setEndTime(double v) { endTime_ = v; }
  const std::string &actionScript() const { return actionScript_; }
  void setActionScript(std::string v) { actionScript_ = std::move(v); }
  int actionScriptDestRef() const { return actionScriptDestRef_; }
  void setActionScriptDestRef(int v) { actionScriptDestRef_ = v; }
  bool isEmbeded() const { return isEmbeded_; }
  void setIsEmbeded(bool v) { isEmbeded_ = v; }
  // 0 play, 1 stop, 2 pause, 3 resume, 4 play or resume.
  unsigned long op() const { return op_; }
  void setOp(unsigned long v) { op_ = v; }
  int repeatCount() const { return repeatCount_; }
  void setRepeatCount(int v) { repeatCount_ = v; }
  const std::string &contentType() const { return contentType_; }
  void setContentType(std::string v) { contentType_ = std::move(v); }
  std::vector<std::shared_ptr<LMSubtitle>> subtitles() const;
  void setSubtitles(std::vector<std::shared_ptr<LMSubtitle>> v);
  std::shared_ptr<LMSubtitle> selectedSubtitle() const { return selectedSubtitle_.lock(); }
  void setSelectedSubtitle(const std::shared_ptr<LMSubtitle> &v) { selectedSubtitle_ = v; }
  std::shared_ptr<LMSubtitle> highlightedSubtitle() const { return highlightedSubtitle_.lock(); }
  void setHighlightedSubtitle(const std::shared_ptr<LMSubtitle> &v) { highlightedSubtitle_ = v; }
  bool noSubtitle() const { return noSubtitle_; }
  void setNoSubtitle(bool v) { noSubtitle_ = v; }
  bool noSubtitleFrame() const { return noSubtitleFrame_; }
  void setNoSubtitleFrame(bool v) { noSubtitleFrame_ = v; }
  // The fields a submit or reset names, held weakly: those still alive.
  std::vector<std::shared_ptr<LMForm>> targetFields() const;
  void setTargetFields(std::vector<std::shared_ptr<LMForm>> v);
  // The engine's action object; not owned.
  void *handle() const { return handle_; }
  void setHandle(void *v) { handle_ = v; }
  std::shared_ptr<LMDecorator> decorator() const { return decorator_.lock(); }
  void setDecorator(const std::shared_ptr<LMDecorator> &v) { decorator_ = v; }

  // Live links naming a cache file (tests and drivers).
  static int liveCacheFileUsers(const std::string &path);

private:
  // The document's link cache folder and the file name of this link's data.
  std::string cacheFileName() const;
  // A path from the PDF, resolved under one of the folders a link may reach.
  std::optional<std::string> existingInside(const std::string &path) const;

  int type_ = 0;
  std::weak_ptr<LMAnnotation> annotation_;
  int mediaClipRefNo_ = 0;
  int destPageNo_ = -1;
  std::string destURI_;
  int screenMode_ = 0;
  bool hasRenditionController_ = false;
  std::optional<plat::Color> screenColor_;
  plat::Rect screenFrame_;
  std::string cacheDataFilePath_;
  int refNo_ = 0;
  int screenRefNo_ = 0;
  int destRefNo_ = 0;
  int animationRefNo_ = 0;
  int animationCompletionRefNo_ = 0;
  int animationMouseOverRefNo_ = 0;
  std::int64_t fileSize_ = 0;
  double startTime_ = 0;
  double endTime_ = 0;
  std::string actionScript_;
  int actionScriptDestRef_ = 0;
  bool isEmbeded_ = false;
  unsigned long op_ = 0;
  int repeatCount_ = 0;
  std::string contentType_;
  mutable std::mutex listLock;
  std::vector<std::shared_ptr<LMSubtitle>> subtitles_;
  std::weak_ptr<LMSubtitle> selectedSubtitle_;
  std::weak_ptr<LMSubtitle> highlightedSubtitle_;
  bool noSubtitle_ = false;
  bool noSubtitleFrame_ = false;
  // The document owns its fields; a field holds its widgets and a widget its
  // links, so a link holding its targets would hold itself.
  std::vector<std::weak_ptr<LMForm>> targetFields_;
  void *handle_ = nullptr;
  std::weak_ptr<LMDecorator> decorator_;
};
