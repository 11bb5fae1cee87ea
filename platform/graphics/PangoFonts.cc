/*
 * Builds the Pango objects that text code needs from Font and AttributedString, and answers a
 * Font's questions about its resolved face and metrics. A font map is chosen and cached per
 * backing, contexts are made from it, and descriptions carry family, size, weight and slant.
 * Font::face and the metrics functions take the shared lock, build a context and description, ask
 * Pango and release everything again. The font maps are the shared state, and fontMap does not
 * lock by itself, so whoever calls it or newContext must hold lock().
 */
#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/Platform.h"
#include "platform/base/Text.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/PangoInternal.h"

namespace plat::pango {

namespace {

// The fonts headless runs see: DejaVu for the generic families and the
// base-35 twins with their aliases, whatever the machine has besides.
const char *pinnedConfig = R"(<?xml version="1.0"?>
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <dir>/usr/share/fonts/opentype/urw-base35</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <match target="pattern"><edit name="family" mode="append_last"><string>sans-serif</string></edit></match>
  <alias binding="same"><family>Helvetica</family><accept><family>Nimbus Sans</family></accept></alias>
  <alias binding="same"><family>Arial</family><accept><family>Nimbus Sans</family></accept></alias>
  <alias binding="same"><family>Times</family><accept><family>Nimbus Roman</family></accept></alias>
  <alias binding="same"><family>Times New Roman</family><accept><family>Nimbus Roman</family></accept></alias>
  <alias binding="same"><family>Courier</family><accept><family>Nimbus Mono PS</family></accept></alias>
  <alias binding="same"><family>Courier New</family><accept><family>Nimbus Mono PS</family></accept></alias>
  <alias binding="same"><family>Symbol</family><accept><family>Standard Symbols PS</family></accept></alias>
  <alias binding="strong"><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="strong"><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias binding="strong"><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
  <alias binding="strong"><family>system-ui</family><prefer><family>DejaVu Sans</family></prefer></alias>
</fontconfig>
)";

// With pinned set the map sees only the fonts named in pinnedConfig; otherwise it uses the
// system's fontconfig setup. The FreeType backend is asked for by name because the map is used as
// a PangoFcFontMap below.
PangoFontMap *makeMap(bool pinned) {
  PangoFontMap *map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (pinned) {
    FcConfig *config = FcConfigCreate();
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(pinnedConfig), FcTrue);
    // Scans the directories that the parsed text named, so it has to come after the parsing.
    FcConfigBuildFonts(config);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    // The map holds its own reference to the configuration; this drops the one from
    // FcConfigCreate.
    FcConfigDestroy(config);
  }
  // At 72 dpi a point is one unit of user space, so sizes and metrics need no further conversion.
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
  return map;
}

} // namespace

// One plain mutex serves all Pango work here. It is not recursive: a thread that holds it must not
// call Font::face, ascent, descent or lineHeight, which lock it themselves.
std::mutex &lock() {
  static std::mutex m;
  return m;
}

PangoFontMap *fontMap() {
  // Both maps live for the process: a test may switch backings.
  static PangoFontMap *pinned = nullptr, *system = nullptr;
  // map is a reference to the chosen slot, so the assignment below fills the cache, and comparing
  // addresses tells makeMap which slot it is. The headless state is read on each call, and the
  // caller gets a borrowed pointer that it must not unref.
  PangoFontMap *&map = Platform::isHeadless() ? pinned : system;
  if (!map) map = makeMap(&map == &pinned);
  return map;
}

// The caller owns the context and must unref it, and must hold lock() because fontMap is used.
PangoContext *newContext() {
  PangoContext *context = pango_font_map_create_context(fontMap());
  cairo_font_options_t *options = cairo_font_options_create();
  // With hinting and glyph rounding off, advances keep their fractions, so text widths scale with
  // the font size instead of jumping by whole pixels.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context, 72);
  pango_context_set_round_glyph_positions(context, FALSE);
  return context;
}

// The caller frees the description. No font map is touched, so the lock is not needed for this.
PangoFontDescription *newDescription(const Font &font) {
  PangoFontDescription *d = pango_font_description_new();
  pango_font_description_set_family(d, font.family().c_str());
  // FreeType fails (and cairo leaks) on a font of millions of points, and
  // Pango keeps the size in an int: a huge or bad size is clamped.
  constexpr double maxPoints = 10000;
  // The finite test comes first, since clamp would pass NaN through and converting that to an
  // integer is undefined. Font's constructor already turns NaN and sizes of 0 or less into 12, but
  // lets infinity through, which becomes 0 here.
  const double points = std::isfinite(font.size()) ? std::clamp(font.size(), 0.0, maxPoints) : 0;
  // Pango sizes are in 1/1024 point: 12.5 points become 12800, and the largest allowed size
  // 10240000, well within an int.
  pango_font_description_set_size(d, static_cast<gint>(points * PANGO_SCALE + 0.5));
  pango_font_description_set_weight(d, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

// Answers null when no run has a font or a colour, so callers must expect that; otherwise the
// caller owns the list. Other attributes of a run are not carried over.
PangoAttrList *newRunAttributes(const AttributedString &content) {
  // Maps 0..1 to Pango's 16-bit channels: 0.5 gives 32767.5, rounded to 32768.
  auto channel = [](double c) { return static_cast<guint16>(std::lround(std::clamp(c, 0.0, 1.0) * 65535)); };
  const std::string &t = content.string();
  PangoAttrList *attrs = nullptr;
  for (const AttributedString::Run &run : content.runs()) {
    const TextAttributes &a = run.attributes;
    if (!a.font && !a.foregroundColor) continue;
    if (!attrs) attrs = pango_attr_list_new();
    // A bound past the text (never from a well-formed string) ends at the text's end.
    auto offset = [&](std::size_t unit) {
      std::size_t b = text::utf8Offset(t, unit);
      return static_cast<guint>(b == text::notFound ? t.size() : b);
    };
    // Pango counts attribute ranges in UTF-8 bytes, with the end excluded, so the run's bounds are
    // converted first.
    const guint start = offset(run.range.location), end = offset(run.range.end());
    auto add = [&](PangoAttribute *attr) {
      attr->start_index = start;
      attr->end_index = end;
      // The list takes ownership of the attribute, so it is not freed here.
      pango_attr_list_insert(attrs, attr);
    };
    if (a.font) {
      PangoFontDescription *fd = newDescription(*a.font);
      add(pango_attr_font_desc_new(fd));
      // The attribute made its own copy of the description, so this one is still ours to free.
      pango_font_description_free(fd);
    }
    if (a.foregroundColor) {
      const Color &c = *a.foregroundColor;
      add(pango_attr_foreground_new(channel(c.red()), channel(c.green()), channel(c.blue())));
      // A Pango colour has no alpha, so it goes in as a second attribute over the same range.
      add(pango_attr_foreground_alpha_new(channel(c.alpha())));
    }
  }
  return attrs;
}

} // namespace plat::pango

namespace plat {

namespace {

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

} // namespace

// The test is false for NaN too, so that also gives 12 points.
Font::Font(std::string family, double size, bool bold, bool italic)
    : familyName(std::move(family)), pointSize(size > 0 ? size : 12), bold(bold), italic(italic) {}

// Splits a PostScript-style name into family and traits: "Helvetica-BoldOblique" becomes
// Helvetica, bold and italic. Only one suffix is removed and case matters; a name without a known
// suffix is taken whole as the family.
Font Font::named(std::string_view name, double size) {
  struct Suffix {
    std::string_view text;
    bool bold, italic;
  };
  static const Suffix suffixes[] = {
      {"-BoldItalic", true, true}, {"-BoldOblique", true, true}, {"-Bold", true, false},  {"-Italic", false, true},
      {"-Oblique", false, true},   {"-Regular", false, false},   {"-Roman", false, false}};
  for (const Suffix &s : suffixes) {
    // A name that is nothing but a suffix, such as "-Bold", stays a family name, since removing it
    // would leave an empty one.
    if (endsWith(name, s.text) && name.size() > s.text.size()) {
      return Font(std::string(name.substr(0, name.size() - s.text.size())), size, s.bold, s.italic);
    }
  }
  return Font(std::string(name), size);
}

// The generic family is left to fontconfig to resolve; the pinned configuration prefers DejaVu
// Sans for it.
Font Font::systemFont(double size) { return Font("sans-serif", size); }
Font Font::boldSystemFont(double size) { return Font("sans-serif", size, true, false); }
Font Font::italicSystemFont(double size) { return Font("sans-serif", size, false, true); }

namespace {

// The caller holds the Pango lock; the font is unreffed by the caller.
PangoFont *loadFont(const Font &font, PangoContext **context) {
  *context = pango::newContext();
  PangoFontDescription *d = pango::newDescription(font);
  PangoFont *f = pango_font_map_load_font(pango::fontMap(), *context, d);
  pango_font_description_free(d);
  return f;
}

} // namespace

// Describes the font that was actually matched, which can differ from the one asked for. Fields
// keep their defaults when no font loads or the pattern lacks an entry.
Font::Face Font::face() const {
  std::lock_guard<std::mutex> guard(pango::lock());
  PangoContext *context;
  PangoFont *f = loadFont(*this, &context);
  Face out;
  if (f && PANGO_IS_FC_FONT(f)) {
    FcPattern *pattern = nullptr;
    g_object_get(f, "pattern", &pattern, nullptr);
    FcChar8 *s = nullptr;
    int weight = 0, slant = 0;
    if (pattern) {
      // The strings belong to the pattern, so they are copied into out before it is released.
      if (FcPatternGetString(pattern, FC_FAMILY, 0, &s) == FcResultMatch) out.family = reinterpret_cast<char *>(s);
      if (FcPatternGetString(pattern, FC_STYLE, 0, &s) == FcResultMatch) out.style = reinterpret_cast<char *>(s);
      if (FcPatternGetString(pattern, FC_FILE, 0, &s) == FcResultMatch) out.file = reinterpret_cast<char *>(s);
      // Semibold lies below FC_WEIGHT_BOLD and does not count as bold, while for the slant below
      // oblique counts as italic.
      if (FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight) == FcResultMatch) out.bold = weight >= FC_WEIGHT_BOLD;
      if (FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) == FcResultMatch) out.italic = slant != FC_SLANT_ROMAN;
      FcPatternDestroy(pattern);
    }
  }
  if (f) g_object_unref(f);
  g_object_unref(context);
  return out;
}

namespace {

struct Metrics {
  double ascent = 0, descent = 0, height = 0;
};

// Pango reports 1/1024 units, so an ascent of 11264 comes out as 11.0. The division is by a double
// to keep fractions.
Metrics metricsOf(const Font &font) {
  std::lock_guard<std::mutex> guard(pango::lock());
  PangoContext *context = pango::newContext();
  PangoFontDescription *d = pango::newDescription(font);
  PangoFontMetrics *m = pango_context_get_metrics(context, d, nullptr);
  Metrics out{pango_font_metrics_get_ascent(m) / double(PANGO_SCALE),
              pango_font_metrics_get_descent(m) / double(PANGO_SCALE),
              pango_font_metrics_get_height(m) / double(PANGO_SCALE)};
  pango_font_metrics_unref(m);
  pango_font_description_free(d);
  g_object_unref(context);
  return out;
}

} // namespace

// Each of these three repeats the whole lookup under the lock, as nothing is cached in Font; code
// that needs them often should keep the results.
double Font::ascent() const { return metricsOf(*this).ascent; }
double Font::descent() const { return metricsOf(*this).descent; }
double Font::lineHeight() const { return metricsOf(*this).height; }

} // namespace plat
