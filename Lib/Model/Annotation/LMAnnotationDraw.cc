// Highlights painted into page tiles, the record that makes an annotation
// again, path moves, measurement labels and the page's area queries.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "platform/base/Paths.h"
#include "platform/graphics/Path.h"

namespace {

// Where a highlight's short side bulges: the controls split the side at
// about a quarter and three quarters and stand a quarter of it outside.
constexpr double capNear = 0.2357;
constexpr double capFar = 0.7643;

// The point at (x, y) rotated by the angle whose sine and cosine are given,
// from origin.
plat::Point highlightCapPoint(plat::Point origin, double c, double s, double x, double y) {
  return {origin.x + x * c - y * s, origin.y + x * s + y * c};
}

// One quad: P0 and P2 on one short side, P1 and P3 on the other; the short
// sides become outward curves, the long sides stay straight.
plat::Path highlightQuadPath(const plat::Point q[4]) {
  plat::Path path;
  const double d1 = std::hypot(q[0].x - q[2].x, q[0].y - q[2].y);
  const double d2 = std::hypot(q[1].x - q[3].x, q[1].y - q[3].y);
  // atan2 of the unit vector's x over its y: the rotation that takes the
  // y axis onto the side.
  const double a1 = d1 > 0 ? std::atan2((q[0].x - q[2].x) / d1, (q[0].y - q[2].y) / d1) : 0;
  const double a2 = d2 > 0 ? std::atan2((q[1].x - q[3].x) / d2, (q[1].y - q[3].y) / d2) : 0;
  const double c1 = std::cos(a1), s1 = std::sin(a1), c2 = std::cos(a2), s2 = std::sin(a2);
  path.moveTo(q[0]);
  path.curveTo(q[2], highlightCapPoint(q[2], c1, s1, capNear * d1, capFar * d1),
               highlightCapPoint(q[2], c1, s1, capNear * d1, capNear * d1));
  path.lineTo(q[3]);
  path.curveTo(q[1], highlightCapPoint(q[3], c2, s2, -capNear * d2, capNear * d2),
               highlightCapPoint(q[3], c2, s2, -capNear * d2, capFar * d2));
  path.close();
  return path;
}

} // namespace

void LMAnnotation::drawInContextBounds(plat::GraphicsContext &context, plat::Rect rect) {
  if (kind() != LMAnnotKind::Highlight) return;
  // The version current now; the main thread replaces it, never changes it.
  const std::shared_ptr<const PathList> paths = pathListSnapshot();
  if (!paths) return;
  std::optional<plat::Color> colour = borderColor();
  if (!colour) return;
  // The annotation's opacity is kept, as the engine keeps it: a half
  // transparent highlight tints half as much. A record made without one
  // holds 0 and paints in full.
  double red = 0, green = 0, blue = 0, alpha = 1;
  colour->getRGBA(&red, &green, &blue, &alpha);
  const double shown = opacity();
  if (std::isfinite(shown) && shown > 0 && shown < 1) colour = colour->withAlpha(alpha * shown);
  bool painting = false;
  for (const Path &path : *paths) {
    if (path.size() <= 3) continue;
    for (std::size_t i = 0; i + 4 <= path.size(); i += 4) {
      const plat::Point *q = &path[i];
      // Non-finite points from a damaged file paint nothing.
      bool finite = true;
      for (int k = 0; k < 4; ++k) finite = finite && std::isfinite(q[k].x) && std::isfinite(q[k].y);
      if (!finite) continue;
      double minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
      for (int k = 1; k < 4; ++k) {
        minX = std::min(minX, q[k].x);
        maxX = std::max(maxX, q[k].x);
        minY = std::min(minY, q[k].y);
        maxY = std::max(maxY, q[k].y);
      }
      if (!plat::Rect{minX, minY, maxX - minX, maxY - minY}.intersects(rect)) continue;
      // One state for all the quads of the tile; each is still its own
      // fill, so quads that overlap darken twice.
      if (!painting) {
        context.saveGState();
        context.setBlendMode(plat::BlendMode::Multiply);
        context.setFillColor(*colour);
        context.setLineJoin(plat::LineJoin::Round);
        context.setLineCap(plat::LineCap::Round);
        painting = true;
      }
      context.fillPath(highlightQuadPath(q), plat::FillRule::NonZero);
    }
  }
  if (painting) context.restoreGState();
}

std::shared_ptr<LMMarkupAnnotationParam> LMAnnotation::markupParam() const {
  auto p = std::make_shared<LMMarkupAnnotationParam>();
  p->setType(type());
  p->setPageNo(pageNo());
  p->setFrame(getBounds());
  if (hasNm()) p->setNm(nm());
  p->setSubject(subject());
  p->setAuthor(author());
  p->setName(name());
  p->setContents(getContents().value_or(""));
  p->setOpacity(opacity());
  p->setBorderColor(borderColor());
  p->setBorderStyle(borderStyle());
  p->setBorderWidth(borderWidth());
  p->setBorderEffectIntensity(borderEffectIntensity());
  p->setLineDashPattern(lineDashPattern());
  p->setFillColor(fillColor());
  p->setFontSize(fontSize());
  p->setTextColor(fontColor());
  p->setTextAlignment(getQuadding());
  p->setHead(head());
  p->setTail(tail());
  if (std::shared_ptr<const PathList> paths = pathListSnapshot())
    p->setPaths(std::vector<LMMarkupAnnotationParam::Stroke>(paths->begin(), paths->end()));
  p->setTypeWriter(typeWriter());
  p->setUserProperties(userProperties());
  p->setDelegate(delegate());
  if (std::shared_ptr<LMImage> picture = image()) p->setImage(picture->copyImage());
  return p;
}

std::optional<LMAnnotation::PathList> LMAnnotation::moveEndPathList(plat::Point offset, const PathList &paths) const {
  if (!isMoveAble()) return std::nullopt;
  const bool corners = isRectanglePath();
  PathList moved;
  moved.reserve(paths.size());
  for (const Path &path : paths) {
    Path out;
    const std::size_t n = corners ? std::min<std::size_t>(path.size(), 2) : path.size();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back({path[i].x + offset.x, path[i].y + offset.y});
    moved.push_back(std::move(out));
  }
  return moved;
}

double LMAnnotation::lineDistance() const {
  std::shared_ptr<const PathList> paths = pathListSnapshot();
  if (!paths || paths->empty() || paths->front().size() < 2) return 0;
  const Path &first = paths->front();
  return std::hypot(first[1].x - first[0].x, first[1].y - first[0].y);
}

std::string LMAnnotation::measureText(double scale, double distance) const {
  const double value = isStandard() ? standardValue() : scale * distance;
  char number[64];
  std::snprintf(number, sizeof number, "%.2f", value);
  return std::string(number) + " " + measureUnit();
}

long long LMAnnotation::imageSize() const {
  return static_cast<long long>(imageWidth()) * static_cast<long long>(imageHeight()) * 4;
}

std::optional<std::string> LMAnnotation::pathImage() const {
  std::shared_ptr<LMPage> p = page();
  std::shared_ptr<LMDocument> d = p ? p->doc() : nullptr;
  std::optional<std::string> folder = d ? d->pathAnnotationCache() : std::nullopt;
  if (!folder) return std::nullopt;
  char file[48];
  std::snprintf(file, sizeof file, "%d-%d.png", pageNo(), refNo());
  return plat::Paths::join(*folder, file);
}

std::optional<std::string> LMAnnotation::getAreaText() const {
  std::shared_ptr<LMPage> p = page();
  if (!p) return std::nullopt;
  return p->getAreaTextAnnotation(self());
}

std::optional<std::vector<std::shared_ptr<LMAnnotation>>> LMAnnotation::getAreaAnnotations() const {
  std::shared_ptr<LMPage> p = page();
  if (!p) return std::nullopt;
  return p->getAreaAnnotations(self());
}
