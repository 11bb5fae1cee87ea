#include "Scene.h"

#include <cmath>
#include <string>

#include <cairo.h>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/TextLayout.h"

namespace zzplat {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double cell = 40;

// One cell per blend mode, 7 to a row: an orange square, then a blue one at
// alpha 0.7 over its lower right part in the mode. Each cell is drawn in a
// group of its own, clipped to the cell, then laid on the page: modes that
// clear (Clear, SourceIn …) leave transparency in the group, so the page
// shows through alike on a bitmap and on a PDF page (where Cairo draws such
// modes as an image over what the page already holds).
void blendModes(plat::CairoContext &ctx) {
  int n = 0;
  for (int mode = 0; mode <= static_cast<int>(plat::BlendMode::PlusLighter); ++mode) {
    if (!plat::GraphicsContext::isKnownBlendMode(mode)) continue;
    double x = 10 + (n % 7) * (cell + 4), y = 10 + (n / 7) * (cell + 4);
    ++n;
    ctx.saveGState();
    ctx.clipToRect({x, y, cell, cell});
    cairo_t *cr = ctx.cairo();
    cairo_push_group(cr);
    ctx.setFillColor(plat::Color::rgb(1, 0.6, 0.2));
    ctx.fillRect({x + 4, y + 4, 24, 24});
    ctx.setBlendMode(mode);
    ctx.setFillColor(plat::Color::rgb(0.2, 0.3, 0.9, 0.7));
    ctx.fillRect({x + 14, y + 14, 22, 22});
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    ctx.restoreGState();
  }
}

void ring(plat::GraphicsContext &ctx) {
  plat::Path p;
  p.addEllipse({330, 14, 100, 100});
  p.addEllipse({355, 39, 50, 50});
  ctx.setFillColor(plat::Color::rgb(0.1, 0.6, 0.3));
  ctx.fillPath(p, plat::FillRule::EvenOdd);
}

void dashedArc(plat::GraphicsContext &ctx) {
  plat::Path p;
  p.addArc({380, 200}, 50, pi, 0, true);
  ctx.saveGState();
  ctx.setStrokeColor(plat::Color::rgb(0.7, 0.1, 0.1));
  ctx.setLineWidth(4);
  ctx.setLineDash(0, {12, 6});
  ctx.strokePath(p);
  ctx.restoreGState();
}

// A 64 × 64 pixel checkerboard written as a PNG at 144 dpi and read back:
// 32 × 32 points.
void image(plat::GraphicsContext &ctx) {
  auto bitmap = plat::BitmapContext::create({32, 32}, true, 2);
  bitmap->setFillColor(plat::Color::rgb(0.95, 0.9, 0.2));
  bitmap->fillRect({0, 0, 32, 32});
  bitmap->setFillColor(plat::Color::rgb(0.3, 0.2, 0.6));
  for (int i = 0; i < 4; ++i) {
    for (int j = (i % 2); j < 4; j += 2) bitmap->fillRect({i * 8.0, j * 8.0, 8, 8});
  }
  std::optional<std::string> png = bitmap->makeImage()->pngData();
  plat::ImageRef picture = png ? plat::Image::decode(*png) : nullptr;
  if (!picture) return;
  ctx.drawImage(*picture, {40, 250, picture->size().width, picture->size().height});
}

void text(plat::GraphicsContext &ctx) {
  plat::TextLayout layout("Zezevo platform scene\nTwo lines of DejaVu Sans", plat::Font::systemFont(16),
                          plat::Color::rgb(0.1, 0.1, 0.3));
  layout.setLineSpacing(4);
  ctx.drawText(layout, {110, 250});
}

} // namespace

void drawScene(plat::CairoContext &ctx) {
  ctx.setFillColor(plat::Color::white());
  ctx.fillRect({0, 0, sceneSize.width, sceneSize.height});
  blendModes(ctx);
  ring(ctx);
  dashedArc(ctx);
  image(ctx);
  text(ctx);
}

} // namespace zzplat
