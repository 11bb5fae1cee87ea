/*
 * Turns the drawing hooks of GraphicsContext into Cairo calls. A drawing hook first tests that the
 * transform can be used, then copies the transform and blend mode from the current state into
 * Cairo with useState, and only then builds its path or source. Colours, alpha and line settings
 * are read from the state at each call, while the clip is kept by Cairo and follows its save
 * stack. A PDF made by createPdf also belongs to the context, which finishes it at the latest on
 * destruction.
 */
#include "platform/graphics/CairoContext.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>

#include "platform/graphics/TextLayout.h"

namespace plat {

namespace {

// By blend mode number; PlusDarker has none and never gets here.
const cairo_operator_t operators[] = {
    CAIRO_OPERATOR_OVER,        CAIRO_OPERATOR_MULTIPLY,
    CAIRO_OPERATOR_SCREEN,      CAIRO_OPERATOR_OVERLAY,
    CAIRO_OPERATOR_DARKEN,      CAIRO_OPERATOR_LIGHTEN,
    CAIRO_OPERATOR_COLOR_DODGE, CAIRO_OPERATOR_COLOR_BURN,
    CAIRO_OPERATOR_SOFT_LIGHT,  CAIRO_OPERATOR_HARD_LIGHT,
    CAIRO_OPERATOR_DIFFERENCE,  CAIRO_OPERATOR_EXCLUSION,
    CAIRO_OPERATOR_HSL_HUE,     CAIRO_OPERATOR_HSL_SATURATION,
    CAIRO_OPERATOR_HSL_COLOR,   CAIRO_OPERATOR_HSL_LUMINOSITY,
    CAIRO_OPERATOR_CLEAR,       CAIRO_OPERATOR_SOURCE,
    CAIRO_OPERATOR_IN,          CAIRO_OPERATOR_OUT,
    CAIRO_OPERATOR_ATOP,        CAIRO_OPERATOR_DEST_OVER,
    CAIRO_OPERATOR_DEST_IN,     CAIRO_OPERATOR_DEST_OUT,
    CAIRO_OPERATOR_DEST_ATOP,   CAIRO_OPERATOR_XOR,
    CAIRO_OPERATOR_OVER,        CAIRO_OPERATOR_ADD,
};

// A non-finite or singular transform, or non-finite points, would put the
// Cairo context into a lasting error state: such drawing is skipped.
bool usable(const AffineTransform &m) {
  // An infinite or NaN a, b, c or d shows up in the determinant, as infinity times 0 is NaN, so
  // only tx and ty need their own test.
  double det = m.determinant();
  return det != 0 && std::isfinite(det) && std::isfinite(m.tx) && std::isfinite(m.ty);
}

bool finite(const Path &path) {
  for (const PathElement &e : path.elements()) {
    for (const Point &p : e.points) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
  }
  return true;
}

} // namespace

CairoContext::CairoContext(cairo_t *c, const Rect &deviceBounds, const AffineTransform &base)
    : GraphicsContext(deviceBounds, base), cr(cairo_reference(c)) {}

CairoContext::~CairoContext() {
  // Covers a PDF that nobody finished by hand; an error at this point has no one to go to.
  if (ownsDocument) finish();
  cairo_destroy(cr);
}

std::shared_ptr<CairoContext> CairoContext::createPdf(const std::string &path, Size pageSize, std::string *error) {
  cairo_surface_t *surface = cairo_pdf_surface_create(path.c_str(), pageSize.width, pageSize.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // The message is taken before the surface is destroyed, as the status is read from it.
    if (error) *error = path + ": " + cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_t *cr = cairo_create(surface);
  // The cairo_t holds its own reference to the surface, so this one can go.
  cairo_surface_destroy(surface);
  auto context = std::make_shared<CairoContext>(cr, Rect{0, 0, pageSize.width, pageSize.height});
  context->ownsDocument = true;
  cairo_destroy(cr);
  return context;
}

bool CairoContext::finish(std::string *error) {
  if (finished) return true;
  // Set before the work, so the destructor may call again after an explicit finish without
  // touching the surface twice.
  finished = true;
  cairo_surface_t *target = cairo_get_target(cr);
  // An image or window surface belongs to someone else and is left open for more drawing.
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_PDF) return true;
  // Finishing writes out what is left of the document, so the status is read after it to catch a
  // failed write.
  cairo_surface_finish(target);
  cairo_status_t status = cairo_surface_status(target);
  if (status != CAIRO_STATUS_SUCCESS) {
    if (error) *error = cairo_status_to_string(status);
    return false;
  }
  return true;
}

// Cairo's clip can only shrink; this save is what lets onRestore bring the wider one back.
void CairoContext::onSave() { cairo_save(cr); }

void CairoContext::onRestore() { cairo_restore(cr); }

// Sets the whole matrix rather than multiplying into it, so repeated calls do not add up and
// whatever matrix the cairo_t had is replaced. The blend mode's number is the index into
// operators, so the table's order must follow the enum's.
void CairoContext::useState() {
  const AffineTransform &t = state().ctm;
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_set_matrix(cr, &m);
  cairo_set_operator(cr, operators[static_cast<int>(state().blendMode)]);
}

// Cairo transforms points as they are added, so useState must come first.
void CairoContext::usePath(const Path &path) {
  cairo_new_path(cr);
  for (const PathElement &e : path.elements()) {
    const Point *p = e.points;
    switch (e.type) {
    case PathElement::Type::MoveTo: cairo_move_to(cr, p[0].x, p[0].y); break;
    case PathElement::Type::LineTo: cairo_line_to(cr, p[0].x, p[0].y); break;
    case PathElement::Type::CurveTo: cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
    case PathElement::Type::Close: cairo_close_path(cr); break;
    }
  }
}

void CairoContext::onClip(const Path &path, FillRule rule) {
  if (!usable(state().ctm) || !finite(path)) {
    // Nothing can be drawn through a clip that cannot be built.
    cairo_new_path(cr);
    // An empty area leaves nothing inside the clip until onRestore.
    cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_clip(cr);
    return;
  }
  useState();
  usePath(path);
  cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
}

void CairoContext::onFill(const Path &path, FillRule rule) {
  if (!usable(state().ctm) || !finite(path)) return;
  useState();
  usePath(path);
  const Color &c = state().fillColor;
  // The two alphas multiply: a colour at 0.5 drawn with a state alpha of 0.5 comes out at 0.25.
  cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * state().alpha);
  cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
}

void CairoContext::onStroke(const Path &path) {
  const GraphicsState &s = state();
  if (!usable(s.ctm) || !finite(path)) return;
  useState();
  usePath(path);
  // A negative width counts as 0, and a non-finite one as 1.
  cairo_set_line_width(cr, std::isfinite(s.lineWidth) ? std::fmax(0, s.lineWidth) : 1);
  cairo_set_line_cap(cr, s.lineCap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                         : s.lineCap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                        : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, s.lineJoin == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                          : s.lineJoin == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                          : CAIRO_LINE_JOIN_MITER);
  // Limits below 1 are raised to 1; a non-finite one becomes 10.
  cairo_set_miter_limit(cr, std::isfinite(s.miterLimit) ? std::fmax(1, s.miterLimit) : 10);
  // A dash list with a negative or non-finite length, or with nothing but zeros, draws solid.
  bool dashed = !s.dashes.empty() && std::isfinite(s.dashPhase);
  double sum = 0;
  for (double d : s.dashes) {
    if (!(d >= 0) || !std::isfinite(d)) dashed = false;
    sum += d;
  }
  // Lengths 4 and 2 give a sum of 6 and are dashed; 0 and 0, or 4 and -1, are not.
  if (dashed && sum > 0) {
    cairo_set_dash(cr, s.dashes.data(), static_cast<int>(s.dashes.size()), s.dashPhase);
  } else {
    // Cairo keeps the last dash list, so a solid line has to reset it.
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  const Color &c = s.strokeColor;
  cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * s.alpha);
  cairo_stroke(cr);
}

void CairoContext::onClear(const Rect &r) {
  if (!usable(state().ctm)) return;
  useState();
  // Keeps the CLEAR operator to this one fill. The clip still applies, but the state's colour and
  // alpha play no part.
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_new_path(cr);
  cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_fill(cr);
  cairo_restore(cr);
}

void CairoContext::onDrawImage(const Image &image, const Rect &r, ImageOrigin origin) {
  if (!usable(state().ctm) || r.isEmpty() || !std::isfinite(r.size.width) || !std::isfinite(r.size.height)) return;
  // A rectangle so small that the image's pixels shrink to nothing would put
  // Cairo's context into an error state for good: nothing to draw.
  const double sx = r.size.width / image.pixelWidth(), sy = r.size.height / image.pixelHeight();
  // Tests the transform the image will really get, its own scaling followed by the state's: a
  // 100-pixel image in a 50-point rectangle is scaled by 0.5 first.
  if (!usable(AffineTransform::scaling(sx, sy).then(state().ctm))) return;
  useState();
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_translate(cr, r.origin.x, r.origin.y);
  // Flips the image within its rectangle: at height 20, its first row goes to y = 20 and its last
  // towards 0.
  if (origin == ImageOrigin::Bottom) {
    cairo_translate(cr, 0, r.size.height);
    cairo_scale(cr, 1, -1);
  }
  cairo_scale(cr, sx, sy);
  cairo_rectangle(cr, 0, 0, image.pixelWidth(), image.pixelHeight());
  // The padded source has no edge of its own and the paint below covers all it can reach, so this
  // clip is what bounds the image.
  cairo_clip(cr);
  // Must follow the translation and scaling, because Cairo ties a source to the matrix in force
  // when it is set.
  cairo_set_source_surface(cr, image.cairoSurface(), 0, 0);
  // Padding keeps the edges of a scaled image solid inside its rectangle.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, state().alpha);
  cairo_restore(cr);
}

void CairoContext::onDrawText(const TextLayout &layout, Point topLeft) {
  if (!usable(state().ctm)) return;
  useState();
  if (state().alpha >= 1) {
    layout.drawInto(cr, topLeft);
    return;
  }
  // The text is drawn whole into a group and faded once, so glyphs that overlap do not show
  // through each other and each run's own colour fades alike.
  cairo_push_group(cr);
  layout.drawInto(cr, topLeft);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, state().alpha);
}

} // namespace plat
