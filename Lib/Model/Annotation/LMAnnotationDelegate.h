// The host's annotation delegate: optional questions the models ask about
// an annotation. Each answers "not handled" by default.
#pragma once

#include <memory>
#include <optional>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class LMAnnotation;

class LMAnnotationDelegate {
public:
  virtual ~LMAnnotationDelegate() = default;
  // willUserImageDisplay: the host supplies the annotation's image.
  virtual bool willUserImageDisplay(const std::shared_ptr<LMAnnotation> &) { return false; }
  // userImage: that image.
  virtual plat::ImageRef userImage(const std::shared_ptr<LMAnnotation> &) { return nullptr; }
  // userSize: the size (in PDF points) a new annotation made from the
  // source is given, centred where it was; nothing or the zero size keeps
  // its own.
  virtual std::optional<plat::Size> userSize(const std::shared_ptr<LMAnnotation> &) { return std::nullopt; }
  // willInputContentsByTypeWriter: typing starts when the typewriter text
  // is selected; nothing (not answered) lets it start.
  virtual std::optional<bool> willInputContentsByTypeWriter(const std::shared_ptr<LMAnnotation> &) {
    return std::nullopt;
  }
};
