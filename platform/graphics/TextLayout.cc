#include "platform/graphics/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include <pango/pangocairo.h>

#include "platform/base/Text.h"
#include "platform/graphics/PangoInternal.h"

namespace plat {

namespace {

int pangoUnits(double points) { return static_cast<int>(std::lround(points * PANGO_SCALE)); }

// Pango wraps a run with no break opportunity by shaping the whole rest of
// its item again for every line, so a long unbroken word costs the square
// of its length. Items of at most about this many bytes keep that bounded.
constexpr std::size_t wrapItemBytes = 4096;
// How far past an item's nominal end a space is looked for, so that in
// ordinary text items end between words and shaping is unchanged.
constexpr std::size_t wrapItemSlack = 256;

// Cuts the text into items of bounded length. A fallback attribute holding
// the default value changes nothing drawn but ends an item.
void boundItems(PangoAttrList *attrs, const std::string &t) {
  std::size_t start = 0;
  while (t.size() - start > wrapItemBytes) {
    std::size_t end = start + wrapItemBytes;
    const std::size_t space = std::string_view(t).substr(end, wrapItemSlack).find_first_of(" \n");
    if (space != std::string_view::npos) {
      end += space + 1;
    } else {
      while (end < t.size() && (static_cast<unsigned char>(t[end]) & 0xC0) == 0x80) ++end;
    }
    if (end >= t.size()) break;
    PangoAttribute *attr = pango_attr_fallback_new(TRUE);
    attr->start_index = static_cast<guint>(start);
    attr->end_index = static_cast<guint>(end);
    pango_attr_list_insert(attrs, attr);
    start = end;
  }
}

} // namespace

struct TextLayout::Laid {
  PangoLayout *layout = nullptr;
  // Lines placed by hand (a paragraph style with line rules): where each
  // one's left end and baseline go, in Pango units from the top left.
  struct Line {
    int index;
    int x;
    // 64 bits: a long text passes 2^31 Pango units.
    std::int64_t baseline;
    std::int64_t bottom;
  };
  std::vector<Line> lines;
  std::int64_t height = 0;
  bool placed = false;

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

TextLayout::TextLayout(AttributedString text, Font font, plat::Color color)
    : content(std::move(text)), layoutFont(std::move(font)), textColor(color) {
  if (std::optional<ParagraphStyle> style = content.attributesAt(0).paragraphStyle) paragraph = *style;
}

void TextLayout::setWidth(std::optional<double> w) {
  width = w;
  cache.reset();
}

void TextLayout::setAlignment(Alignment a) {
  paragraph.alignment = a;
  cache.reset();
}

void TextLayout::setLineSpacing(double extra) {
  spacing = extra;
  cache.reset();
}

void TextLayout::setParagraphStyle(const ParagraphStyle &style) {
  paragraph = style;
  cache.reset();
}

void TextLayout::setTruncatesTail(bool truncates) {
  truncating = truncates;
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
  PangoLayout *layout = laid->layout;
  PangoFontDescription *d = pango::newDescription(layoutFont);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  const std::string &t = content.string();
  pango_layout_set_text(layout, t.data(), static_cast<int>(t.size()));

  PangoAttrList *attrs = pango::newRunAttributes(content);
  if (width && *width > 0 && t.size() > wrapItemBytes) {
    if (!attrs) attrs = pango_attr_list_new();
    boundItems(attrs, t);
  }
  if (attrs) {
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }

  if (width && *width > 0) {
    pango_layout_set_width(layout, pangoUnits(*width));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (truncating) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  pango_layout_set_alignment(layout, paragraph.alignment == Alignment::Center  ? PANGO_ALIGN_CENTER
                                     : paragraph.alignment == Alignment::Right ? PANGO_ALIGN_RIGHT
                                                                               : PANGO_ALIGN_LEFT);
  pango_layout_set_spacing(layout, pangoUnits(spacing));

  if (paragraph.hasLineRules()) {
    // Each line at its font's height, bounded, on the line's bottom; the
    // paragraph spacing after each paragraph's last line but the text's last.
    int minimum = pangoUnits(std::max(0.0, paragraph.minimumLineHeight));
    int maximum = pangoUnits(std::max(0.0, paragraph.maximumLineHeight));
    int between = pangoUnits(spacing), after = pangoUnits(std::max(0.0, paragraph.paragraphSpacing));
    int count = pango_layout_get_line_count(layout);
    PangoLayoutIter *it = pango_layout_get_iter(layout);
    // Walked alongside: asking for line i + 1 by number walks the list each time.
    GSList *nextLine = pango_layout_get_lines_readonly(layout);
    std::int64_t top = 0;
    for (int i = 0; i < count; ++i) {
      if (nextLine) nextLine = nextLine->next;
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      const int natural = logical.height;
      const std::int64_t descent =
          std::int64_t{logical.y} + logical.height - std::int64_t{pango_layout_iter_get_baseline(it)};
      int h = natural;
      if (minimum > 0) h = std::max(h, minimum);
      if (maximum > 0) h = std::min(h, maximum);
      laid->lines.push_back({i, logical.x, top + h - descent, top + h});
      top += h;
      if (i + 1 < count) {
        auto *next = nextLine ? static_cast<PangoLayoutLine *>(nextLine->data) : nullptr;
        top += between + (next && next->is_paragraph_start ? after : 0);
      }
      pango_layout_iter_next_line(it);
    }
    pango_layout_iter_free(it);
    laid->height = top;
    laid->placed = true;
  }
  cache = laid;
  return *cache;
}

Size TextLayout::size() const {
  std::lock_guard<std::mutex> guard(pango::lock());
  const Laid &l = laid();
  PangoRectangle logical;
  pango_layout_get_extents(l.layout, nullptr, &logical);
  double h = (l.placed ? l.height : logical.height) / double(PANGO_SCALE);
  return {logical.width / double(PANGO_SCALE), h};
}

int TextLayout::lineCount() const {
  std::lock_guard<std::mutex> guard(pango::lock());
  return pango_layout_get_line_count(laid().layout);
}

double TextLayout::baseline() const {
  std::lock_guard<std::mutex> guard(pango::lock());
  const Laid &l = laid();
  if (l.placed && !l.lines.empty()) return l.lines.front().baseline / double(PANGO_SCALE);
  return pango_layout_get_baseline(l.layout) / double(PANGO_SCALE);
}

double TextLayout::heightOfLines(int n) const {
  if (n < 1) return 0;
  std::lock_guard<std::mutex> guard(pango::lock());
  const Laid &l = laid();
  if (l.placed) {
    if (l.lines.empty()) return 0;
    return l.lines[std::size_t(std::min<int>(n, int(l.lines.size())) - 1)].bottom / double(PANGO_SCALE);
  }
  PangoLayoutIter *it = pango_layout_get_iter(l.layout);
  PangoRectangle logical{};
  for (int i = 0; i < n; ++i) {
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    if (!pango_layout_iter_next_line(it)) break;
  }
  pango_layout_iter_free(it);
  return (logical.y + logical.height) / double(PANGO_SCALE);
}

bool TextLayout::isTruncated() const {
  std::lock_guard<std::mutex> guard(pango::lock());
  return pango_layout_is_ellipsized(laid().layout);
}

void TextLayout::drawInto(cairo_t *cr, Point topLeft) const {
  std::lock_guard<std::mutex> guard(pango::lock());
  const Laid &l = laid();
  cairo_save(cr);
  cairo_set_source_rgba(cr, textColor.red(), textColor.green(), textColor.blue(), textColor.alpha());
  if (!l.placed) {
    cairo_move_to(cr, topLeft.x, topLeft.y);
    pango_cairo_show_layout(cr, l.layout);
  } else {
    GSList *shown = pango_layout_get_lines_readonly(l.layout);
    for (const Laid::Line &line : l.lines) {
      if (!shown) break;
      cairo_move_to(cr, topLeft.x + line.x / double(PANGO_SCALE), topLeft.y + line.baseline / double(PANGO_SCALE));
      pango_cairo_show_layout_line(cr, static_cast<PangoLayoutLine *>(shown->data));
      shown = shown->next;
    }
  }
  cairo_restore(cr);
}

} // namespace plat
