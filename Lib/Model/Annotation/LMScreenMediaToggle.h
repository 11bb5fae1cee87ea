// The screen, media-clip and toggle-layer settings of an annotation, held
// as one value by the annotation and by the markup record it is made from or
// described by, so the two copy the block whole instead of field by field.
// Plain data, no locks: the holder's own thread rules apply (the toggle
// action itself, read by tile threads, stays with the annotation's locked
// fields).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/graphics/Color.h"

struct LMScreenMediaToggle {
  // The media clip a Screen plays and how its screen shows it.
  struct Media {
    int renditionRef = 0;
    int mediaClipRef = 0;
    std::string mediaClipName, mediaClipType, mediaClipPath, mediaClipFileName;
    bool inMediaClipSource = false;
    bool embedMediaClip = true;
    int screenMode = 0;
    bool screenShowPlayerControl = false;
    int screenWidth = 0, screenHeight = 0, screenPosition = 0, screenShowTitleBar = 0;
    std::string screenTitle;
    bool screenShowBackgroundColor = false;
    std::optional<plat::Color> screenBackgroundColor;
    std::string pageOpenAction, pageCloseAction;
    int playReapetCount = 0;
    int posterRefNo = 0;
    long posterSourceType = 0;
    std::string posterPath;
  };
  // How a toggle-layer annotation switches.
  struct Toggle {
    bool disabled = false;
    bool modal = false;
    bool initialStateClose = false;
  };

  Media media;
  Toggle toggle;
};

// The block with its accessors, one per setting, for the classes that hold
// it (the annotation and the markup record); each adds the accessors whose
// names differ between the two (the rendition and clip reference numbers).
class LMScreenMediaToggleHolder {
public:
  // The screen, media-clip and toggle settings as one value.
  const LMScreenMediaToggle &screenMediaToggle() const { return screenMediaToggle_; }
  void setScreenMediaToggle(LMScreenMediaToggle v) { screenMediaToggle_ = std::move(v); }
  bool toggleDisabled() const { return screenMediaToggle_.toggle.disabled; }
  void setToggleDisabled(bool v) { screenMediaToggle_.toggle.disabled = v; }
  bool toggleModal() const { return screenMediaToggle_.toggle.modal; }
  void setToggleModal(bool v) { screenMediaToggle_.toggle.modal = v; }
  bool toggleInitialStateClose() const { return screenMediaToggle_.toggle.initialStateClose; }
  void setToggleInitialStateClose(bool v) { screenMediaToggle_.toggle.initialStateClose = v; }
  const std::string &mediaClipName() const { return screenMediaToggle_.media.mediaClipName; }
  void setMediaClipName(std::string v) { screenMediaToggle_.media.mediaClipName = std::move(v); }
  const std::string &mediaClipType() const { return screenMediaToggle_.media.mediaClipType; }
  void setMediaClipType(std::string v) { screenMediaToggle_.media.mediaClipType = std::move(v); }
  const std::string &mediaClipPath() const { return screenMediaToggle_.media.mediaClipPath; }
  void setMediaClipPath(std::string v) { screenMediaToggle_.media.mediaClipPath = std::move(v); }
  const std::string &mediaClipFileName() const { return screenMediaToggle_.media.mediaClipFileName; }
  void setMediaClipFileName(std::string v) { screenMediaToggle_.media.mediaClipFileName = std::move(v); }
  bool inMediaClipSource() const { return screenMediaToggle_.media.inMediaClipSource; }
  void setInMediaClipSource(bool v) { screenMediaToggle_.media.inMediaClipSource = v; }
  bool embedMediaClip() const { return screenMediaToggle_.media.embedMediaClip; }
  void setEmbedMediaClip(bool v) { screenMediaToggle_.media.embedMediaClip = v; }
  int screenMode() const { return screenMediaToggle_.media.screenMode; }
  void setScreenMode(int v) { screenMediaToggle_.media.screenMode = v; }
  bool screenShowPlayerControl() const { return screenMediaToggle_.media.screenShowPlayerControl; }
  void setScreenShowPlayerControl(bool v) { screenMediaToggle_.media.screenShowPlayerControl = v; }
  int screenWidth() const { return screenMediaToggle_.media.screenWidth; }
  void setScreenWidth(int v) { screenMediaToggle_.media.screenWidth = v; }
  int screenHeight() const { return screenMediaToggle_.media.screenHeight; }
  void setScreenHeight(int v) { screenMediaToggle_.media.screenHeight = v; }
  int screenPosition() const { return screenMediaToggle_.media.screenPosition; }
  void setScreenPosition(int v) { screenMediaToggle_.media.screenPosition = v; }
  int screenShowTitleBar() const { return screenMediaToggle_.media.screenShowTitleBar; }
  void setScreenShowTitleBar(int v) { screenMediaToggle_.media.screenShowTitleBar = v; }
  const std::string &screenTitle() const { return screenMediaToggle_.media.screenTitle; }
  void setScreenTitle(std::string v) { screenMediaToggle_.media.screenTitle = std::move(v); }
  bool screenShowBackgroundColor() const { return screenMediaToggle_.media.screenShowBackgroundColor; }
  void setScreenShowBackgroundColor(bool v) { screenMediaToggle_.media.screenShowBackgroundColor = v; }
  const std::optional<plat::Color> &screenBackgroundColor() const {
    return screenMediaToggle_.media.screenBackgroundColor;
  }
  void setScreenBackgroundColor(std::optional<plat::Color> v) {
    screenMediaToggle_.media.screenBackgroundColor = std::move(v);
  }
  const std::string &pageOpenAction() const { return screenMediaToggle_.media.pageOpenAction; }
  void setPageOpenAction(std::string v) { screenMediaToggle_.media.pageOpenAction = std::move(v); }
  const std::string &pageCloseAction() const { return screenMediaToggle_.media.pageCloseAction; }
  void setPageCloseAction(std::string v) { screenMediaToggle_.media.pageCloseAction = std::move(v); }
  int playReapetCount() const { return screenMediaToggle_.media.playReapetCount; }
  void setPlayReapetCount(int v) { screenMediaToggle_.media.playReapetCount = v; }
  int posterRefNo() const { return screenMediaToggle_.media.posterRefNo; }
  void setPosterRefNo(int v) { screenMediaToggle_.media.posterRefNo = v; }
  long posterSourceType() const { return screenMediaToggle_.media.posterSourceType; }
  void setPosterSourceType(long v) { screenMediaToggle_.media.posterSourceType = v; }
  const std::string &posterPath() const { return screenMediaToggle_.media.posterPath; }
  void setPosterPath(std::string v) { screenMediaToggle_.media.posterPath = std::move(v); }

protected:
  LMScreenMediaToggle screenMediaToggle_;
};
