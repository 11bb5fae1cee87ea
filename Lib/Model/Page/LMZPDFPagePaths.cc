// Point lists of annotations between page space (the engine's) and bounds
// space (the model's), and the display form of a form's line destinations.
// Conversions use the main engine object at the zoom of bounds space, in
// thousandths, as the page's own conversions do.
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Page/LMZPDFPageInternal.h"
#include "Lib/Model/Page/LMZoomUnits.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/Log.h"

using lmzpdf::thousandths;

namespace {
// Paths and points come from the file: past these it is damage, and the
// model is not made to hold it.
constexpr int maxPaths = 4096;
// A path of this length needs 2 * 1048576 doubles, 16 MiB, in each of the two buffers that
// getPageListIndexA fills.
constexpr int maxPointsPerPath = 1 << 20;
} // namespace

bool LMZPDFPage::laodLineDestDisplay(const std::shared_ptr<LMAnnotation> &annotation) {
  if (isClosing() || !parse || !annotation) return false;
  auto form = annotation->form();
  if (!form) return false;
  const std::vector<plat::Rect> dests = form->lineDests();
  if (dests.empty()) return false;
  // An annotation without a positive page number is taken to lie on this page.
  const int page = annotation->pageNo() > 0 ? annotation->pageNo() : pageNo();
  const double milliPercent = lmzoom::boundsMilliPercent(doc()->sourceZoom());
  std::vector<plat::Rect> display;
  display.reserve(dests.size());
  for (const plat::Rect &r : dests) {
    // Two opposite corners are converted and the rectangle is rebuilt from them, because the
    // conversion may change which one holds the smaller coordinate. Corners that land at (10, 90)
    // and (50, 70) give origin (10, 70) and size 40 by 20.
    const GPoint a = parse->PG2DP(page, milliPercent, TFPoint{r.minX(), r.minY()});
    const GPoint b = parse->PG2DP(page, milliPercent, TFPoint{r.maxX(), r.maxY()});
    const double ax = a.x / 1000.0, ay = a.y / 1000.0, bx = b.x / 1000.0, by = b.y / 1000.0;
    display.push_back({std::min(ax, bx), std::min(ay, by), std::fabs(bx - ax), std::fabs(by - ay)});
  }
  // The page-space destinations stay as they are; the display list is replaced in one go, after
  // every rectangle has been converted.
  form->setLineDestsDisplay(std::move(display));
  return true;
}

// Each path is read in two calls, first its count and then its points, and converted as a whole. A
// path that cannot be used is left out and the loop goes on with the next.
void LMZPDFPage::getPageListIndexA(const std::shared_ptr<LMAnnotation> &annotation, int index) {
  if (isClosing() || !parse || !annotation) return;
  const int count = parse->Annot_GetPathNum(index);
  annotation->setPathList(std::nullopt);
  if (count > maxPaths)
    plat::log::printf(plat::LogLevel::Warning, "annotation %d: %d paths, %d read", index, count, maxPaths);
  const double milliPercent = lmzoom::boundsMilliPercent(doc()->sourceZoom());
  // Stays nullopt until one path has been converted, so an annotation without a usable path ends
  // with no list rather than an empty one.
  std::optional<LMAnnotation::PathList> list;
  std::vector<double> page, device;
  for (int k = 0; k < std::min(count, maxPaths); ++k) {
    // With a null buffer the engine only reports the number of points.
    const int points = parse->Annot_GetPathPoints(index, k, nullptr);
    if (points <= 0) continue;
    if (points > maxPointsPerPath) {
      plat::log::printf(plat::LogLevel::Warning, "annotation %d: path %d of %d points skipped", index, k, points);
      continue;
    }
    // Two doubles per point, x then y. The buffers are declared outside the loop so that their
    // storage is reused from path to path.
    page.assign(2 * static_cast<std::size_t>(points), 0.0);
    // The count comes from the same object: a second answer that differs
    // means it changed under us, and the buffer holds only what was asked.
    const int read = parse->Annot_GetPathPoints(index, k, page.data());
    if (read != points) continue;
    device.assign(page.size(), 0.0);
    if (!parse->PG2DP(pageNo(), milliPercent, page.data(), device.data(), points)) continue;
    LMAnnotation::Path path;
    path.reserve(points);
    // Back from thousandths: a device value of 12500 is 12.5 in bounds space.
    for (int j = 0; j < points; ++j) path.push_back({device[2 * j] / 1000, device[2 * j + 1] / 1000});
    if (!list) list.emplace();
    list->push_back(std::move(path));
  }
  annotation->setPathList(std::move(list));
}

namespace {

bool writePaths(DiDAZZezevo_lib *engine, int index, const std::vector<std::vector<plat::Point>> &paths,
                const std::function<bool(const std::vector<plat::Point> &, std::vector<double> &)> &toPage) {
  bool first = true;
  std::vector<double> buffer;
  for (const auto &path : paths) {
    // Keeps the point count, and twice that count, inside an int before the cast below.
    if (path.size() > static_cast<std::size_t>(INT_MAX / 2)) continue;
    buffer.assign(2 * path.size(), 0.0);
    if (!toPage(path, buffer)) continue;
    // The last argument is 1 for the first path written and 0 for those after it. The flag changes
    // only after a write, so a path skipped at the front does not use it up.
    engine->Annot_SetPathPoints(index, buffer.data(), static_cast<int>(path.size()), first ? 1 : 0);
    first = false;
  }
  return !first;
}

} // namespace

// The reverse of getPageListIndexA: each point goes from bounds space to page space by itself,
// with x 12.5 passed to the engine as 12500.
bool LMZPDFPage::annotSetPathPointsIndexA(const std::vector<std::vector<plat::Point>> &paths, int index) {
  if (isClosing() || !parse || paths.empty()) return false;
  const double milliPercent = lmzoom::boundsMilliPercent(doc()->sourceZoom());
  const int page = pageNo();
  DiDAZZezevo_lib *engine = parse;
  const bool wrote =
      writePaths(engine, index, paths, [&](const std::vector<plat::Point> &path, std::vector<double> &out) {
        for (std::size_t j = 0; j < path.size(); ++j) {
          const TFPoint q = engine->DP2PG(page, milliPercent, GPoint{thousandths(path[j].x), thousandths(path[j].y)});
          out[2 * j] = q.x, out[2 * j + 1] = q.y;
        }
        return true;
      });
  // The document counts as modified only if at least one path reached the engine.
  if (wrote) doc()->setModify(true);
  return wrote;
}

// For points that are already in page space: they are copied unchanged into the engine's flat x, y
// layout, so no zoom is needed.
bool LMZPDFPage::annotSetPathPointsOriginIndexA(const std::vector<std::vector<plat::Point>> &paths, int index) {
  if (isClosing() || !parse || paths.empty()) return false;
  const bool wrote =
      writePaths(parse, index, paths, [](const std::vector<plat::Point> &path, std::vector<double> &out) {
        for (std::size_t j = 0; j < path.size(); ++j) out[2 * j] = path[j].x, out[2 * j + 1] = path[j].y;
        return true;
      });
  if (wrote) doc()->setModify(true);
  return wrote;
}
