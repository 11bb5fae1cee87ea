/*
 * Lays out annotation text in a box and writes it as PDF content-stream operators, or only
 * measures it when no output string is given. A box call shifts or turns the coordinates, then
 * hands over to the drawing routine, which maps characters to font codes, breaks them into lines
 * and emits those lines run by run. selectFont comes before drawing, since the name and font it
 * stores decide what later calls use and under which resource key. Characters the simple font
 * cannot code go through a second, Unicode-coded font, whose measured widths collect in wideWidths
 * and end up in its resource entry.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include "pdf/annot/AnnotPlainTextWriterInternal.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/core/Dict.h"
#include "pdf/core/Object.h"
#include "pdf/font/CharCodeToUnicode.h"
#include "pdf/font/GfxFont.h"
#include "util/GString.h"

namespace {

// Layout flags the plain writer follows (the text writer's values).
constexpr unsigned plainAlignCenter = 0x1;
constexpr unsigned plainAlignRight = 0x2;
constexpr unsigned plainSingleLine = 0x20;
constexpr unsigned plainNoClip = 0x100;
// Fonts that give no ascent take this share of the size.
constexpr double plainDefaultAscent = 0.8;
constexpr const char *plainDefaultName = "Helv";
// Sizes from a file outside (0, plainMaxSize) take the default.
constexpr double plainDefaultSize = 10;
constexpr double plainMaxSize = 10000;

// A resource name as PDF writes it: delimiters and bytes outside the
// printable range as #xx.
void appendPlainName(GString *out, const std::string &name) {
  out->append('/');
  for (unsigned char c : name) {
    if (c <= ' ' || c >= 0x7F || c == '#' || std::strchr("()<>[]{}/%", c)) {
      char hex[4];
      // A space in a name such as "My Font" comes out as My#20Font; the four-byte buffer holds
      // "#", two digits and the terminator.
      std::snprintf(hex, sizeof hex, "#%02X", c);
      out->append(hex);
    } else {
      out->append((char)c);
    }
  }
}

void appendPlainString(GString *out, const std::vector<unsigned char> &codes) {
  out->append('(');
  for (unsigned char c : codes) {
    // A bare parenthesis could end the string early or leave it unbalanced, and a bare backslash
    // would start an escape.
    if (c == '(' || c == ')' || c == '\\') {
      out->append('\\');
      out->append((char)c);
    } else if (c < ' ' || c >= 0x7F) {
      char oct[5];
      // Three digits are written even for small codes, so a digit that follows in the text cannot
      // be read as part of the escape: 0xE9 gives \351.
      std::snprintf(oct, sizeof oct, "\\%03o", c);
      out->append(oct);
    } else {
      out->append((char)c);
    }
  }
  out->append(')');
}

// A character as drawn: a code of the simple font, or (wide) a Unicode
// value of the Unicode font.
struct PlainItem {
  unsigned int code;
  bool wide;
};

// A laid-out line; width is the sum of the advances of codes at the drawing size, so whatever adds
// or removes an item must change both.
struct PlainLine {
  std::vector<PlainItem> codes;
  double width = 0;
};

// The Unicode font: Helvetica whose codes (Identity-H) are Unicode, found
// by the renderer as any non-embedded CID font is.
void makeWideFontDict(XRef *xref, const std::map<unsigned int, int> &widths, Object *dict) {
  // Called with no widths just to locate a font file, and with the measured ones for the resource
  // entry that goes into the document.
  Object o, desc, fd, info, descendants, w;
  fd.initDict(xref);
  fd.dictSet("Type", o.initName("FontDescriptor"));
  fd.dictSet("FontName", o.initName("Helvetica"));
  fd.dictSet("Flags", o.initInt(32));
  Object bbox;
  bbox.initArray(xref);
  for (int v : {-200, -250, 1000, 950}) bbox.arrayAdd(o.initInt(v));
  fd.dictSet("FontBBox", &bbox);
  fd.dictSet("Ascent", o.initInt(718));
  fd.dictSet("Descent", o.initInt(-207));
  info.initDict(xref);
  info.dictSet("Registry", o.initString(new GString("Adobe")));
  info.dictSet("Ordering", o.initString(new GString("Identity")));
  info.dictSet("Supplement", o.initInt(0));
  w.initArray(xref);
  for (const auto &[u, width] : widths) {
    // A negative width marks a character no face has, which is never drawn with this font. The
    // others become pairs of code and one-element array, so 0x41 with width 667 gives 65 [667].
    if (width < 0) continue;
    Object one;
    one.initArray(xref);
    one.arrayAdd(o.initInt(width));
    w.arrayAdd(o.initInt((int)u));
    w.arrayAdd(&one);
  }
  desc.initDict(xref);
  desc.dictSet("Type", o.initName("Font"));
  desc.dictSet("Subtype", o.initName("CIDFontType2"));
  desc.dictSet("BaseFont", o.initName("Helvetica"));
  desc.dictSet("CIDSystemInfo", &info);
  desc.dictSet("DW", o.initInt(1000));
  desc.dictSet("W", &w);
  desc.dictSet("FontDescriptor", &fd);
  descendants.initArray(xref);
  descendants.arrayAdd(&desc);
  dict->initDict(xref);
  dict->dictSet("Type", o.initName("Font"));
  dict->dictSet("Subtype", o.initName("Type0"));
  dict->dictSet("BaseFont", o.initName("Helvetica"));
  dict->dictSet("Encoding", o.initName("Identity-H"));
  dict->dictSet("ToUnicode", o.initName("Identity-H"));
  dict->dictSet("DescendantFonts", &descendants);
}

void appendWideString(GString *out, const std::vector<PlainItem> &items, size_t from, size_t to) {
  out->append('<');
  // Identity-H reads two bytes per code, hence four hex digits: U+4E2D gives 4e2d. Values above
  // 0xFFFF do not get here, because wideAdvance refuses them.
  for (size_t i = from; i < to; ++i) out->appendf("{0:04x}", items[i].code);
  out->append('>');
}

} // namespace

AnnotPlainTextWriter::AnnotPlainTextWriter(XRef *xrefA) : xref(xrefA) {}

AnnotPlainTextWriter::~AnnotPlainTextWriter() = default;

int AnnotPlainTextWriter::wideAdvance(unsigned int u) {
  // Failures are cached as -1 too, so a character without a glyph costs the font files only one
  // visit.
  auto known = wideWidths.find(u);
  if (known != wideWidths.end()) return known->second;
  if (!wideFacesFound && globalParams) {
    // Set before the search, so a search that finds nothing is not repeated for the next
    // character.
    wideFacesFound = true;
    Object dict;
    makeWideFontDict(xref, {}, &dict);
    RefPtr<GfxFont> wide = adoptRef(GfxFont::makeFont(xref, "U", Ref{-1, -1}, dict.getDict()));
    if (GfxFontLoc *loc = wide ? wide->locateFont(xref, false) : nullptr) {
      if (loc->path) wideFaces.emplace_back(loc->path->getCString(), loc->fontNum);
      delete loc;
    }
    GString fallbackName("DroidSansFallback");
    int faceIndex = 0;
    GString *path = globalParams->findFontFile(&fallbackName, &faceIndex);
    if (!path) {
      SysFontType type;
      path = globalParams->findSystemFontFile(&fallbackName, &type, &faceIndex);
    }
    if (path) wideFaces.emplace_back(path->getCString(), faceIndex);
    delete path;
  }
  int width = -1;
  FT_Library lib = nullptr;
  // Beyond the basic plane a character has no two-byte code.
  if (u <= 0xFFFF && !wideFaces.empty() && !FT_Init_FreeType(&lib)) {
    for (const auto &[path, faceIndex] : wideFaces) {
      FT_Face face = nullptr;
      if (FT_New_Face(lib, path.c_str(), faceIndex, &face)) continue;
      FT_Fixed advance = 0;
      // A face without a Unicode charmap counts as lacking the glyph, because glyph 0 is the
      // missing-glyph slot, and the next face is tried.
      const FT_UInt gid = FT_Select_Charmap(face, FT_ENCODING_UNICODE) ? 0 : FT_Get_Char_Index(face, u);
      if (gid && !FT_Get_Advance(face, gid, FT_LOAD_NO_SCALE, &advance) && face->units_per_EM > 0) {
        // No size is set on the face, so the advance is in font units and is scaled to thousandths
        // here: 1139 of 2048 units gives 556.
        width = (int)(advance * 1000 / face->units_per_EM);
      }
      FT_Done_Face(face);
      if (width >= 0) break;
    }
    FT_Done_FreeType(lib);
  }
  wideWidths[u] = width;
  return width;
}

void AnnotPlainTextWriter::addWideFont(Object *fontRes, const std::string &name) {
  if (!fontRes || !fontRes->isDict()) return;
  Object dict;
  // Holds every width measured so far by this writer, not just those of the latest text.
  makeWideFontDict(xref, wideWidths, &dict);
  fontRes->dictSet(name.c_str(), &dict);
}

int AnnotPlainTextWriter::selectFont(GfxFontDict *fonts, const char *name) {
  // The name is kept even when the lookup fails, so Helvetica is then entered under the name asked
  // for. A null name clears the choice, and the default name applies.
  resName = name ? name : "";
  GfxFont *f = fonts && name ? fonts->lookup(name) : nullptr;
  chosen = shareRef(f);
  return f != nullptr;
}

Gfx8BitFont *AnnotPlainTextWriter::font(Object *fontRes) {
  const std::string name = resName.empty() ? plainDefaultName : resName;
  Object entry;
  // The form's font, when the resources can name it and its codes are
  // single bytes with widths in text space.
  GfxFont *f = chosen.get();
  const Ref r = f ? f->getRef() : Ref{0, 0};
  // The entry written below is an indirect reference, so the font needs a real object number; the
  // CID test is also what makes the cast valid.
  if (f && !f->isCIDFont() && f->getType() != fontType3 && r.num > 0 && r.num < 0x7fffff) {
    if (fontRes && fontRes->isDict()) fontRes->dictSet(name.c_str(), entry.initRef(r.num, r.gen));
    return static_cast<Gfx8BitFont *>(f);
  }
  Object dict, o;
  dict.initDict(xref);
  dict.dictSet("Type", o.initName("Font"));
  dict.dictSet("Subtype", o.initName("Type1"));
  dict.dictSet("BaseFont", o.initName("Helvetica"));
  dict.dictSet("Encoding", o.initName("WinAnsiEncoding"));
  // Made once and reused, while its dictionary is rebuilt on each call for the resource entry
  // under the current name.
  if (!fallback) fallback = adoptRef(GfxFont::makeFont(xref, name.c_str(), Ref{-1, -1}, dict.getDict()));
  if (!fallback || fallback->isCIDFont()) return nullptr;
  if (fontRes && fontRes->isDict()) fontRes->dictSet(name.c_str(), &dict);
  return static_cast<Gfx8BitFont *>(fallback.get());
}

int AnnotPlainTextWriter::drawText(Object *fontRes, GString *out, wchar_t *text, int length, double x1, double y1,
                                   double x2, double y2, unsigned int flags, double *width, double *height,
                                   double *size) {
  // Results are cleared before the early returns, so a caller reading them after a 0 return finds
  // no stale measure.
  if (width) *width = 0;
  if (height) *height = 0;
  if (size) *size = fontSize;
  const int n = !text ? 0 : length > 0 ? length : (int)std::wcslen(text);
  if (n <= 0) return 0;
  // Measuring passes no resources, so it leaves the caller's font dictionary alone.
  Gfx8BitFont *f = font(out ? fontRes : nullptr);
  if (!f) return 0;

  // Unicode to the font's codes; the first code of a character wins.
  std::map<unsigned, unsigned char> codeOf;
  if (CharCodeToUnicode *ctu = f->getToUnicode()) {
    // Counting down lets a lower code overwrite a higher one: if 32 and 160 both map to a space,
    // 32 stays. Codes that stand for several characters are passed over.
    for (int c = 255; c >= 0; --c) {
      unsigned u[4];
      if (ctu->mapToUnicode((unsigned)c, u, 4) == 1) codeOf[u[0]] = (unsigned char)c;
    }
    ctu->decRefCnt();
  }
  const unsigned char spaceCode = codeOf.count(' ') ? codeOf[' '] : (unsigned char)' ';
  // A character the font cannot code: the Unicode font's when a face has
  // it, else a gap as wide as a space.
  auto code = [&](wchar_t ch) -> PlainItem {
    // Only this copy changes. The layout loop still sees 0xA0, so a no-break space is drawn as a
    // space but is not a place to break.
    if (ch == 0xA0) ch = L' ';
    auto it = codeOf.find((unsigned)ch);
    if (it != codeOf.end()) return {it->second, false};
    if (ch > 0 && wideAdvance((unsigned)ch) >= 0) return {(unsigned)ch, true};
    return {spaceCode, false};
  };
  const double sz = fontSize > 0 && fontSize < plainMaxSize ? fontSize : plainDefaultSize;
  auto advance = [&](PlainItem c) {
    // Wide advances are in thousandths of the em, the simple font's already in fractions of it; at
    // size 10, 556 gives 5.56.
    const double w = c.wide ? wideAdvance(c.code) * 0.001 : f->getWidth((unsigned char)c.code);
    return std::isfinite(w) && w > 0 ? w * sz : 0;
  };
  const double boxW = x2 - x1;
  // The flag stops only breaking at the box's width; line ends in the text still start new lines.
  const bool wrap = !(flags & plainSingleLine);

  // Paragraphs at line ends, each broken into lines at spaces.
  std::vector<PlainLine> lines;
  PlainLine line;
  size_t lastSpace = 0; // codes in the line up to and with its last space, 0 for none
  double widthAtSpace = 0;
  auto endLine = [&]() {
    lines.push_back(line);
    line = PlainLine();
    lastSpace = 0;
    widthAtSpace = 0;
  };
  for (int i = 0; i < n; ++i) {
    wchar_t ch = text[i];
    if (ch == L'\r' || ch == L'\n') {
      // A CR LF pair counts as one line end.
      if (ch == L'\r' && i + 1 < n && text[i + 1] == L'\n') ++i;
      endLine();
      continue;
    }
    if (ch == L'\t') ch = L' ';
    const PlainItem c = code(ch);
    const double a = advance(c);
    // Spaces may run past the edge without forcing a break. The test for an empty line gives a
    // character wider than the box a line of its own rather than an empty line before it.
    if (wrap && ch != L' ' && line.width + a > boxW && !line.codes.empty()) {
      if (lastSpace > 0) {
        // The word moves to the next line; the spaces before it stay behind.
        PlainLine rest;
        // With advances of 5 and a box 20 wide, "ab cd" overflows at d: lastSpace is 3 and
        // widthAtSpace 15, so "c" moves on with width 5, and "ab" stays with width 10 once its
        // space is dropped.
        rest.codes.assign(line.codes.begin() + (long)lastSpace, line.codes.end());
        rest.width = line.width - widthAtSpace;
        line.codes.resize(lastSpace);
        line.width = widthAtSpace;
        while (!line.codes.empty() && !line.codes.back().wide && line.codes.back().code == spaceCode) {
          line.width -= advance(line.codes.back());
          line.codes.pop_back();
        }
        endLine();
        // Must follow endLine, which clears the current line and its break position.
        line = rest;
      } else {
        endLine();
      }
    }
    line.codes.push_back(c);
    line.width += a;
    if (ch == L' ') {
      lastSpace = line.codes.size();
      widthAtSpace = line.width;
    }
  }
  // Stores the last line, which no line end closes; text ending in a line end thus counts one
  // more, empty line in the height.
  endLine();

  // lineSpace is a percentage of the size: 12 at 120 gives 14.4.
  const double lineH = sz * lineSpace / 100;
  double longest = 0;
  for (const PlainLine &l : lines) longest = std::max(longest, l.width);
  if (width) *width = longest;
  if (height) *height = lineH * (double)lines.size();
  if (!out) return 1;

  double ascent = f->getAscent();
  // Written as a negation so that a NaN ascent takes the default as well.
  if (!(ascent > 0 && ascent < 2)) ascent = plainDefaultAscent;
  out->append("q\n");
  if (!(flags & plainNoClip)) out->appendf("{0:.3f} {1:.3f} {2:.3f} {3:.3f} re W n\n", x1, y1, x2 - x1, y2 - y1);
  out->append("BT\n");
  const std::string name = resName.empty() ? plainDefaultName : resName;
  const std::string wideName = name + "-U";
  bool wideNow = false, anyWide = false;
  auto selectFont = [&](bool wide) {
    appendPlainName(out, wide ? wideName : name);
    out->appendf(" {0:.2f} Tf\n", sz);
    wideNow = wide;
  };
  selectFont(false);
  // The first baseline lies one ascent below the top edge: a top of 100, size 10 and ascent 0.8
  // give 92.
  double y = y2 - ascent * sz;
  for (const PlainLine &l : lines) {
    if (!l.codes.empty()) {
      double x = x1;
      // Right alignment wins when both bits are set.
      if (flags & plainAlignRight) {
        x = x2 - l.width;
      } else if (flags & plainAlignCenter) {
        x = x1 + (boxW - l.width) / 2;
      }
      // Tm sets an absolute position, so each line is placed independently of how far the strings
      // before it moved the pen.
      out->appendf("1 0 0 1 {0:.3f} {1:.3f} Tm\n", x, y);
      for (size_t from = 0, to; from < l.codes.size(); from = to) {
        const bool wide = l.codes[from].wide;
        // One Tj can use only one font, so the line is cut into runs of equal wide. The first item
        // always matches itself, so each pass moves forward.
        for (to = from; to < l.codes.size() && l.codes[to].wide == wide; ++to) {
        }
        if (wide != wideNow) selectFont(wide);
        anyWide = anyWide || wide;
        if (wide) {
          appendWideString(out, l.codes, from, to);
        } else {
          std::vector<unsigned char> bytes;
          for (size_t i = from; i < to; ++i) bytes.push_back((unsigned char)l.codes[i].code);
          appendPlainString(out, bytes);
        }
        out->append(" Tj\n");
      }
    }
    // Empty lines emit nothing but still take up their height.
    y -= lineH;
  }
  out->append("ET\nQ\n");
  // Left until after layout, when the widths of all drawn wide characters are known, and skipped
  // when none was drawn.
  if (anyWide) addWideFont(fontRes, wideName);
  return 1;
}

int AnnotPlainTextWriter::drawTextBox(Object *fontRes, GString *out, wchar_t *text, int length, int rotation, double x1,
                                      double y1, double x2, double y2, unsigned int flags, double *width,
                                      double *height, double *size) {
  return drawTextBox(fontRes, out, text, length, rotation, x1, y1, x2, y2, flags, width, height, size, 0);
}

// The comb cell count is ignored: text is laid out as in a plain box.
int AnnotPlainTextWriter::drawTextBox(Object *fontRes, GString *out, wchar_t *text, int length, int rotation, double x1,
                                      double y1, double x2, double y2, unsigned int flags, double *width,
                                      double *height, double *size, int /*combCells*/) {
  double w = x2 - x1, h = y2 - y1;
  // A quarter turn swaps the sides, so lines wrap against the page height of the box.
  if (rotation == 90 || rotation == 270) std::swap(w, h);
  if (out) {
    // The box turned about its corner, as the text writer turns it.
    if (rotation == 90) {
      // The local origin lands on the lower right corner. For a box from (100, 50) to (300, 70),
      // the local far corner (20, 200) maps to (100, 70), the upper left.
      out->appendf("q 0 1 -1 0 {0:.4f} {1:.4f} cm\n", x2, y1);
    } else if (rotation == 180) {
      out->appendf("q -1 0 0 -1 {0:.4f} {1:.4f} cm\n", x2, y2);
    } else if (rotation == 270) {
      out->appendf("q 0 -1 1 0 {0:.4f} {1:.4f} cm\n", x1, y2);
    } else {
      out->appendf("q 1 0 0 1 {0:.4f} {1:.4f} cm\n", x1, y1);
    }
  }
  const int drawn = drawText(fontRes, out, text, length, 0, 0, w, h, flags, width, height, size);
  // Closes the q above even when drawText wrote nothing, keeping the graphics state balanced.
  if (out) out->append("Q\n");
  return drawn;
}
