// One timed caption of a media link: its page, time range in seconds, text,
// the animations that go with it, the owning annotation, its highlight
// colour and the text quadrilaterals it highlights (each four points in
// bounds space, in drawing order) with their bounding frame. Filled once by
// the page model (or by the caption file reader); players and decorators
// only read it. It is an item of its page's object tree: the subtitle
// views make it a kid of its audio annotation, so the presenter steps
// through the captions.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lib/Model/Annotation/LMTreeNode.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

class LMAnnotation;
class MediaSubtitleInfo;

class LMSubtitle : public LMTreeNodeItem {
public:
  using Quad = std::vector<plat::Point>;

  // info:numPts: the engine's record of this caption: times in whole
  // milliseconds (truncated), page and page object, the caption's bytes,
  // numPts points (x, y pairs, four per word box, page space) copied from
  // points; no animations and no colour.
  std::unique_ptr<MediaSubtitleInfo> info(const double *points, int numPts) const;

  // The cue number of a caption file.
  int number = 0;
  int pageNo = 0;
  // The page's object, 0 when unknown.
  int pageRefNo = 0, pageRefGen = 0;
  double startTime = 0, endTime = 0;
  std::string caption;
  int animationRefNum = 0;
  int animationMouseOverRefNum = 0;
  // Whole seconds.
  int animationDuration = 0;
  int animationMouseOverDuration = 0;
  bool playBeyondSubtitle = false;
  std::weak_ptr<LMAnnotation> annotation;
  std::optional<plat::Color> color;
  std::vector<Quad> quads;
  plat::Rect frame;
};
