// The screen, media-clip and toggle-layer settings of an annotation, held
// as one value by the annotation and by the markup record it is made from or
// described by, so the two copy the block whole instead of field by field.
// Plain data, no locks: the holder's own thread rules apply (the toggle
// action itself, read by tile threads, stays with the annotation's locked
// fields).
#pragma once

#include <optional>
#include <string>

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
