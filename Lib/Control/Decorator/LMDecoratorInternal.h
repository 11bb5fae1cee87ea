// Helpers the decorator files share; for this folder only.
#pragma once

#include <memory>

#include "platform/graphics/AttributedString.h"

class LMDocument;
class LMMarkupDecorator;

namespace lmcontroldecor {

// A field's or text's quadding (0 left, 1 right, 2 centre) as an editor
// aligns.
inline plat::TextAlignment alignmentOfQuadding(long quadding) {
  if (quadding == 1) return plat::TextAlignment::Right;
  if (quadding == 2) return plat::TextAlignment::Center;
  return plat::TextAlignment::Left;
}

// The document whose names the markup posts and observes: the annotation's
// page's, else the decorator's.
std::shared_ptr<LMDocument> markupDocument(const LMMarkupDecorator &d);

} // namespace lmcontroldecor
