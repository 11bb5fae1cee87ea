// One timed caption of a media link: its page, time range in seconds, text,
// the animations that go with it, the owning annotation, its highlight
// colour and the text quadrilaterals it highlights (each four points in
// bounds space, in drawing order) with their bounding frame. Filled once by
// the page model; players and decorators only read it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

class LMAnnotation;

class LMSubtitle {
public:
  using Quad = std::vector<plat::Point>;

  int pageNo = 0;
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
