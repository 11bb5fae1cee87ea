// Rendition actions and the media renditions they play: the media clip,
// clip section, screen and play parameters, and the system's own subtitle,
// language-subtitle and animation entries. Renditions are shared through
// the document's rendition cache (keyed by their Ref) and reference counted.
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "pdf/action/LinkAction.h"
#include "pdf/core/Object.h"
#include "util/GString.h"
#include "util/RefCount.h"
#include "util/RefPtr.h"

class GHash;
class MultimediaFile;
class PDFDoc;

//------------------------------------------------------------------------
// MediaClipData
//------------------------------------------------------------------------

class MediaClipData {
public:
  // clipNF: the clip entry as stored (may be nullptr).
  MediaClipData(Object *clip, Object *clipNF);
  virtual ~MediaClipData();
  MediaClipData(const MediaClipData &) = delete;
  MediaClipData &operator=(const MediaClipData &) = delete;

  virtual int isOk();
  Ref getClipRef() const { return clipRef; }
  MultimediaFile *getMediaFile() { return media.get(); }
  GString *getName() { return name.get(); }
  GString *getTempFilePolicy() { return tempFilePolicy.get(); }

private:
  Ref clipRef;
  std::unique_ptr<MultimediaFile> media;
  std::unique_ptr<GString> name;
  std::unique_ptr<GString> tempFilePolicy;
};

//------------------------------------------------------------------------
// MediaSubtitleInfo
//------------------------------------------------------------------------

class MediaSubtitleInfo {
public:
  // title and points are copied; nPoints counts points (x, y pairs), four
  // per quadrilateral.
  MediaSubtitleInfo(int rangeStartA, int rangeEndA, int pageA, Ref pageRefA, GString *titleA, const double *pointsA,
                    int nPointsA, int animationA, int animationDurationA, int mouseOverAnimationA,
                    int mouseOverAnimationDurationA, int colorA);
  virtual ~MediaSubtitleInfo() = default;
  MediaSubtitleInfo(const MediaSubtitleInfo &) = delete;
  MediaSubtitleInfo &operator=(const MediaSubtitleInfo &) = delete;

  int getRangeStart() const { return rangeStart; }
  int getRangeEnd() const { return rangeEnd; }
  GString *getTitle() { return title.get(); }
  int getPage() const { return page; }
  void setPage(int p) { page = p; }
  Ref getPageRef() const { return pageRef; }
  void setPageRef(Ref r) { pageRef = r; }
  // x, y pairs; getNumPoints() of them.
  const double *getPoints() const { return points.empty() ? nullptr : points.data(); }
  int getNumPoints() const { return nPoints; }
  // Replaces the points as given (nPointsA x, y pairs); a moved area keeps
  // its corner order.
  void setPoints(const double *pointsA, int nPointsA);
  int getAnimation() const { return animation; }
  int getAnimationDuration() const { return animationDuration; }
  int getMouseOverAnimation() const { return mouseOverAnimation; }
  int getMouseOverAnimationDuration() const { return mouseOverAnimationDuration; }
  int getColor() const { return color; }

private:
  int rangeStart, rangeEnd;
  std::unique_ptr<GString> title;
  int page;
  Ref pageRef;
  std::vector<double> points;
  int nPoints;
  int animation, animationDuration;
  int mouseOverAnimation, mouseOverAnimationDuration;
  int color;
};

//------------------------------------------------------------------------
// Rendition
//------------------------------------------------------------------------

class Rendition {
public:
  // What one item weighs in the document's cache of this kind.
  static constexpr int cacheCost = 64;

  // dict: the rendition dictionary or nullptr.
  Rendition(Ref refA, Object *dict);
  virtual ~Rendition();
  Rendition(const Rendition &) = delete;
  Rendition &operator=(const Rendition &) = delete;

  virtual int isOk();

  void incRefCnt() { refCnt.inc(); }
  void decRefCnt();
  int getRefCnt() const { return refCnt.get(); }
  Ref getRef() const { return ref; }

  // Forgets everything read and reads dict again (1 for a null dict).
  int reset(Object *dict);
  // 1 when the rendition then has a usable media clip.
  int parseRendition(Object *dict);

  int getWindowType() const { return windowType; }
  MediaClipData *getMediaClip() { return mediaClip.get(); }
  double getSectionBegin() const { return sectionBegin; }
  double getSectionEnd() const { return sectionEnd; }
  GString *getName() { return name.get(); }
  int getBgRed() const { return bgRed; }
  int getBgGreen() const { return bgGreen; }
  int getBgBlue() const { return bgBlue; }
  int getWindowPosition() const { return windowPosition; }
  int getWindowWidth() const { return windowWidth; }
  int getWindowHeight() const { return windowHeight; }
  int getTitleBar() const { return titleBar; }
  int getWindowRelativeTo() const { return relativeTo; }
  int getResize() const { return resize; }
  GString *getWindowTitle() { return windowTitle.get(); }
  int getUserCanClose() const { return userCanClose; }
  int getVolume() const { return volume; }
  int getShowController() const { return showController; }
  int getFitMode() const { return fitMode; }
  double getDuration() const { return duration; }
  int getAutoPlay() const { return autoPlay; }
  double getRepeatCount() const { return repeatCount; }

  int getNumSubtitles() const { return static_cast<int>(subtitles.size()); }
  MediaSubtitleInfo *getSubtitle(int i) {
    return i >= 0 && i < getNumSubtitles() ? subtitles[static_cast<size_t>(i)].get() : nullptr;
  }
  // The subtitle list, for editors that add entries.
  std::vector<std::unique_ptr<MediaSubtitleInfo>> *creaetSubtitleList() { return &subtitles; }

  // Language key to subtitle stream; nullptr without any.
  GHash *getLangSubtitles() { return langSubtitles; }
  const Ref *getLangSubtitleRef(const char *language);
  void setLangSubtitleRef(const char *language, Ref r);
  void removeLangSubtitleRef(const char *language);

  Ref getAnimation() const { return animation; }
  int getAnimationDuration() const { return animationDuration; }
  Ref getCompleteAnimation() const { return completeAnimation; }
  int getCompleteAnimationDuration() const { return completeAnimationDuration; }
  Ref getMouseOverAnimation() const { return mouseOverAnimation; }
  int getMouseOverAnimationDuration() const { return mouseOverAnimationDuration; }
  // Kind 1 the completion animation, 2 the mouse-over one, any other the
  // start one; {0, 0} for none.
  void setAnimationRef(int kind, Ref r);

  // The window title from a /TT list of language and text strings for the
  // user's language (nullptr or "" for none); a new string or nullptr.
  static GString *selectWindowTitle(const std::vector<GString *> &entries, const char *language);

private:
  void clearFields();
  int parseSelector(Object *dict, int depth, std::unordered_set<long long> *visited);
  int parseMediaRendition(Dict *d);
  void parseClip(Object *clip, Object *clipNF);
  void parseScreenParams(Object *sp);
  void parsePlayParams(Object *pp);
  void parseSubtitles(Object *subs);

  RefCount refCnt;
  Ref ref;
  int windowType;
  std::unique_ptr<MediaClipData> mediaClip;
  double sectionBegin, sectionEnd;
  std::unique_ptr<GString> name;
  int bgRed, bgGreen, bgBlue;
  int windowPosition;
  int windowWidth, windowHeight;
  int titleBar;
  int relativeTo;
  int resize;
  std::unique_ptr<GString> windowTitle;
  int userCanClose;
  int volume;
  int showController;
  int fitMode;
  double duration;
  int autoPlay;
  double repeatCount;
  std::vector<std::unique_ptr<MediaSubtitleInfo>> subtitles;
  GHash *langSubtitles;
  Ref animation;
  int animationDuration;
  Ref completeAnimation;
  int completeAnimationDuration;
  Ref mouseOverAnimation;
  int mouseOverAnimationDuration;
};

//------------------------------------------------------------------------
// LinkRendition
//------------------------------------------------------------------------

// Operations of a rendition action.
enum {
  renditionOpNone = -1,
  renditionOpPlay = 0,
  renditionOpStop = 1,
  renditionOpPause = 2,
  renditionOpResume = 3,
  renditionOpPlayResume = 4
};

class LinkRendition : public LinkAction {
public:
  LinkRendition(PDFDoc *doc, Object *actionObj);
  ~LinkRendition() override;
  int isOk() override { return operation != renditionOpNone || script; }
  ActionKind getKind() override { return actionRendition; }
  Ref getScreenAnnot() const { return screenAnnot; }
  Ref getRenditionRef() const { return renditionRef; }
  int getOperation() const { return operation; }
  GString *getScript() { return script.get(); }
  // Shared; the action holds one reference.
  Rendition *getRendition() { return rendition.get(); }

private:
  Ref screenAnnot;
  Ref renditionRef;
  int operation;
  std::unique_ptr<GString> script;
  RefPtr<Rendition> rendition;
};
