// The PDF page's coordinates (bounds space, page space, engine pixels) and
// its scraps. Conversions go through the main engine object's converter in
// thousandths; coordinates from the engine pass through the page's crop box
// and rotation.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>

#include "Geometry/PathLib/TPath.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Page/LMZPDFPageInternal.h"
#include "Lib/Model/Page/LMZoomUnits.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "util/GList.h"

int lmzpdf::thousandths(double v) {
  const double t = std::trunc(v * 1000);
  if (!(t == t)) return 0;
  return static_cast<int>(std::clamp(t, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

using lmzpdf::thousandths;

std::optional<plat::Point> LMZPDFPage::documentPoint(plat::Point p) {
  if (isClosing() || !parse) return plat::Point{};
  const double milliPercent = lmzoom::boundsMilliPercent(doc()->sourceZoom());
  const TFPoint q = parse->DP2PG(pageNo(), milliPercent, GPoint{thousandths(p.x), thousandths(p.y)});
  return plat::Point{q.x, q.y};
}

std::optional<plat::Rect> LMZPDFPage::documentRect(plat::Rect r) {
  if (isClosing()) return plat::Rect{};
  const plat::Point p1 = *documentPoint(r.origin);
  const plat::Point p2 = *documentPoint({r.origin.x + r.size.width, r.origin.y + r.size.height});
  return plat::Rect{p1.x, p2.y, p2.x - p1.x, p1.y - p2.y};
}

std::optional<plat::Point> LMZPDFPage::boundsPoint(plat::Point q) {
  if (isClosing() || !parse) return plat::Point{};
  const double milliPercent = lmzoom::boundsMilliPercent(doc()->sourceZoom());
  const GPoint d = parse->PG2DP(pageNo(), milliPercent, TFPoint{q.x, q.y});
  return plat::Point{d.x / 1000.0, d.y / 1000.0};
}

std::optional<plat::Rect> LMZPDFPage::boundsRect(plat::Rect r) {
  if (isClosing()) return plat::Rect{};
  const plat::Point a = *boundsPoint({r.minX(), r.minY()});
  const plat::Point b = *boundsPoint({r.maxX(), r.maxY()});
  return plat::Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

plat::Rect LMZPDFPage::boundsAccuracyRectZoom(plat::Rect r, double zoomPercent) {
  DiDAZZezevo_lib *engine = renderEngine();
  if (isClosing() || !engine || !std::isfinite(zoomPercent)) return {};
  const int device[4] = {thousandths(r.origin.x), thousandths(r.origin.y), thousandths(r.origin.x + r.size.width),
                         thousandths(r.origin.y + r.size.height)};
  double pagePoints[4] = {};
  int pixels[4] = {};
  if (!engine->DP2PG(pageNo(), lmzoom::boundsMilliPercent(doc()->sourceZoom()), device, pagePoints, 2)) return {};
  if (!engine->PG2DP(pageNo(), lmzoom::milliPercentOf(zoomPercent), pagePoints, pixels, 2)) return {};
  // Coordinates pass through thousandths twice: a tile edge on a whole pixel
  // can come back a thousandth or two short of it, which truncated would
  // lose a pixel and stretch the tile's picture over the lost one.
  auto snapped = [](double t) {
    const double v = t / 1000, whole = std::round(v);
    return std::fabs(v - whole) < 0.01 ? whole : v;
  };
  const double x1 = pixels[0], y1 = pixels[1], x2 = pixels[2], y2 = pixels[3];
  return {std::trunc(snapped(x1)), std::trunc(snapped(y1)), std::trunc(snapped(x2 - x1)), std::trunc(snapped(y2 - y1))};
}

std::optional<bool> LMZPDFPage::getScrap(const std::shared_ptr<LMMarkupAnnotationParam> &param) {
  if (isClosing() || !param || !parse) return false;
  // A stroke without points names no region: the engine is not asked.
  if (param->paths().empty() || param->paths().back().empty()) return false;
  const LMMarkupAnnotationParam::Stroke &stroke = param->paths().back();

  // The stroke smoothed in page space: quadratic pieces through the
  // midpoints, each with the previous point as its control point.
  auto path = std::make_unique<TPath>();
  double minX = FLT_MAX, minY = FLT_MAX, maxX = 0, maxY = 0;
  plat::Point previous;
  for (std::size_t i = 0; i < stroke.size(); ++i) {
    const plat::Point v = stroke[i];
    minX = std::min(minX, v.x), minY = std::min(minY, v.y);
    maxX = std::max(maxX, v.x), maxY = std::max(maxY, v.y);
    const plat::Point d = *documentPoint(v);
    if (i == 0) {
      path->MoveTo({d.x, d.y});
    } else {
      const TFPoint c{previous.x, previous.y};
      path->CurveTo(c, c, {(previous.x + d.x) / 2, (previous.y + d.y) / 2});
    }
    previous = d;
  }

  std::shared_ptr<LMZPDFDocument> d = document();
  const std::string output = param->scrapPath();
  // The file must hold the page as it is now.
  if (d->modify()) d->save();
  GList region;
  region.append(path.get());
  const std::string opened = d->openedPath();
  const std::string password = d->password();
  const int made = parse->Scrap(opened.c_str(), password.empty() ? nullptr : password.c_str(), pageNo(), &region,
                                output.c_str(), 1, 1, 1, 0.0, 1, nullptr, nullptr, -1, -1, -1, nullptr);
  if (!made) return false;

  // A copy of the configuration: the scrap document would otherwise become
  // the shared configuration's document.
  auto scrap = std::make_shared<LMZPDFDocument>();
  std::shared_ptr<LMPageConfig> config = d->getPageConfig();
  scrap->setPageConfig(config ? config->copy() : nullptr);
  scrap->setPath(output);
  if (param->scrapPageImageOnly()) scrap->setSourceZoom(param->scrapPageImageScale());
  scrap->open();
  std::shared_ptr<LMPage> first = scrap->page(1);
  if (param->scrapPageImageOnly()) {
    param->setScrapPageImage(first ? first->getPageImage() : nullptr);
    scrap->close();
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
  } else {
    param->setContents(first ? first->text().value_or("") : "");
    std::optional<std::vector<std::shared_ptr<LMImage>>> images = first ? first->images() : std::nullopt;
    param->setScrapImages(images.value_or(std::vector<std::shared_ptr<LMImage>>{}));
    scrap->close();
  }
  param->setScrapBounds({minX, minY, maxX - minX, maxY - minY});

  const std::string name = d->postName(lmnote::kDidScrap);
  auto post = [name, param] { plat::NotificationCenter::defaultCenter().post(name, param); };
  plat::MainLoop &loop = plat::MainLoop::main();
  if (loop.isMainThread()) {
    post();
  } else {
    loop.post(post);
  }
  return true;
}
