#include "platform/graphics/TextLayout.h"

#include <pango/pangocairo.h>

#include "platform/graphics/PangoInternal.h"

namespace plat {

struct TextLayout::Laid {
  PangoLayout *layout = nullptr;
  Laid() = default;
  Laid(const Laid &) = delete;
  Laid &operator=(const Laid &) = delete;
  ~Laid() {
    std::lock_guard<std::mutex> guard(pango::lock());
    if (layout) g_object_unref(layout);
  }
};

TextLayout::TextLayout(std::string text, Font font, plat::Color color)
    : content(std::move(text)), layoutFont(std::move(font)), textColor(color) {}

void TextLayout::setWidth(std::optional<double> w) {
  width = w;
  cache.reset();
}

void TextLayout::setAlignment(Alignment a) {
  alignment = a;
  cache.reset();
}

void TextLayout::setLineSpacing(double extra) {
  spacing = extra;
  cache.reset();
}

// Builds the Pango layout once; the caller holds the Pango lock (a Laid takes
// it only in its destructor, which never runs from here: the cache is empty).
const TextLayout::Laid &TextLayout::laid() const {
  if (cache) return *cache;
  auto laid = std::make_shared<Laid>();
  PangoContext *context = pango::newContext();
  laid->layout = pango_layout_new(context);
  g_object_unref(context);
  PangoFontDescription *d = pango::newDescription(layoutFont);
  pango_layout_set_font_description(laid->layout, d);
  pango_font_description_free(d);
  pango_layout_set_text(laid->layout, content.data(), static_cast<int>(content.size()));
  if (width && *width > 0) {
    pango_layout_set_width(laid->layout, static_cast<int>(*width * PANGO_SCALE));
    pango_layout_set_wrap(laid->layout, PANGO_WRAP_WORD_CHAR);
  }
  pango_layout_set_alignment(laid->layout, alignment == Alignment::Center  ? PANGO_ALIGN_CENTER
                                           : alignment == Alignment::Right ? PANGO_ALIGN_RIGHT
                                                                           : PANGO_ALIGN_LEFT);
  pango_layout_set_spacing(laid->layout, static_cast<int>(spacing * PANGO_SCALE));
  cache = laid;
  return *cache;
}

Size TextLayout::size() const {
  std::lock_guard<std::mutex> guard(pango::lock());
  PangoRectangle logical;
  pango_layout_get_extents(laid().layout, nullptr, &logical);
  return {logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
}

int TextLayout::lineCount() const {
  std::lock_guard<std::mutex> guard(pango::lock());
  return pango_layout_get_line_count(laid().layout);
}

double TextLayout::baseline() const {
  std::lock_guard<std::mutex> guard(pango::lock());
  return pango_layout_get_baseline(laid().layout) / double(PANGO_SCALE);
}

void TextLayout::drawInto(cairo_t *cr, Point topLeft) const {
  std::lock_guard<std::mutex> guard(pango::lock());
  const Laid &l = laid();
  cairo_save(cr);
  cairo_move_to(cr, topLeft.x, topLeft.y);
  cairo_set_source_rgba(cr, textColor.red(), textColor.green(), textColor.blue(), textColor.alpha());
  pango_cairo_show_layout(cr, l.layout);
  cairo_restore(cr);
}

} // namespace plat
