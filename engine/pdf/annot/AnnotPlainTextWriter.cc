#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <vector>

#include "pdf/annot/AnnotPlainTextWriterInternal.h"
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
    if (c == '(' || c == ')' || c == '\\') {
      out->append('\\');
      out->append((char)c);
    } else if (c < ' ' || c >= 0x7F) {
      char oct[5];
      std::snprintf(oct, sizeof oct, "\\%03o", c);
      out->append(oct);
    } else {
      out->append((char)c);
    }
  }
  out->append(')');
}

struct PlainLine {
  std::vector<unsigned char> codes;
  double width = 0;
};

} // namespace

AnnotPlainTextWriter::AnnotPlainTextWriter(XRef *xrefA) : xref(xrefA) {}

AnnotPlainTextWriter::~AnnotPlainTextWriter() = default;

int AnnotPlainTextWriter::selectFont(GfxFontDict *fonts, const char *name) {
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
  if (!fallback) fallback = adoptRef(GfxFont::makeFont(xref, name.c_str(), Ref{-1, -1}, dict.getDict()));
  if (!fallback || fallback->isCIDFont()) return nullptr;
  if (fontRes && fontRes->isDict()) fontRes->dictSet(name.c_str(), &dict);
  return static_cast<Gfx8BitFont *>(fallback.get());
}

int AnnotPlainTextWriter::drawText(Object *fontRes, GString *out, wchar_t *text, int length, double x1, double y1,
                                   double x2, double y2, unsigned int flags, double *width, double *height,
                                   double *size) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (size) *size = fontSize;
  const int n = !text ? 0 : length > 0 ? length : (int)std::wcslen(text);
  if (n <= 0) return 0;
  Gfx8BitFont *f = font(out ? fontRes : nullptr);
  if (!f) return 0;

  // Unicode to the font's codes; the first code of a character wins.
  std::map<unsigned, unsigned char> codeOf;
  if (CharCodeToUnicode *ctu = f->getToUnicode()) {
    for (int c = 255; c >= 0; --c) {
      unsigned u[4];
      if (ctu->mapToUnicode((unsigned)c, u, 4) == 1) codeOf[u[0]] = (unsigned char)c;
    }
    ctu->decRefCnt();
  }
  auto code = [&](wchar_t ch) -> unsigned char {
    auto it = codeOf.find((unsigned)ch);
    if (it != codeOf.end()) return it->second;
    it = codeOf.find('?');
    return it != codeOf.end() ? it->second : (unsigned char)'?';
  };
  const double sz = fontSize > 0 && fontSize < plainMaxSize ? fontSize : plainDefaultSize;
  auto advance = [&](unsigned char c) {
    const double w = f->getWidth(c);
    return std::isfinite(w) && w > 0 ? w * sz : 0;
  };
  const double boxW = x2 - x1;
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
      if (ch == L'\r' && i + 1 < n && text[i + 1] == L'\n') ++i;
      endLine();
      continue;
    }
    if (ch == L'\t') ch = L' ';
    const unsigned char c = code(ch);
    const double a = advance(c);
    if (wrap && ch != L' ' && line.width + a > boxW && !line.codes.empty()) {
      if (lastSpace > 0) {
        // The word moves to the next line; the spaces before it stay behind.
        PlainLine rest;
        rest.codes.assign(line.codes.begin() + (long)lastSpace, line.codes.end());
        rest.width = line.width - widthAtSpace;
        line.codes.resize(lastSpace);
        line.width = widthAtSpace;
        while (!line.codes.empty() && line.codes.back() == code(L' ')) {
          line.width -= advance(line.codes.back());
          line.codes.pop_back();
        }
        endLine();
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
  endLine();

  const double lineH = sz * lineSpace / 100;
  double longest = 0;
  for (const PlainLine &l : lines) longest = std::max(longest, l.width);
  if (width) *width = longest;
  if (height) *height = lineH * (double)lines.size();
  if (!out) return 1;

  double ascent = f->getAscent();
  if (!(ascent > 0 && ascent < 2)) ascent = plainDefaultAscent;
  out->append("q\n");
  if (!(flags & plainNoClip)) out->appendf("{0:.3f} {1:.3f} {2:.3f} {3:.3f} re W n\n", x1, y1, x2 - x1, y2 - y1);
  out->append("BT\n");
  appendPlainName(out, resName.empty() ? plainDefaultName : resName);
  out->appendf(" {0:.2f} Tf\n", sz);
  double y = y2 - ascent * sz;
  for (const PlainLine &l : lines) {
    if (!l.codes.empty()) {
      double x = x1;
      if (flags & plainAlignRight) {
        x = x2 - l.width;
      } else if (flags & plainAlignCenter) {
        x = x1 + (boxW - l.width) / 2;
      }
      out->appendf("1 0 0 1 {0:.3f} {1:.3f} Tm ", x, y);
      appendPlainString(out, l.codes);
      out->append(" Tj\n");
    }
    y -= lineH;
  }
  out->append("ET\nQ\n");
  return 1;
}

int AnnotPlainTextWriter::drawTextBox(Object *fontRes, GString *out, wchar_t *text, int length, int rotation, double x1,
                                      double y1, double x2, double y2, unsigned int flags, double *width,
                                      double *height, double *size) {
  return drawTextBox(fontRes, out, text, length, rotation, x1, y1, x2, y2, flags, width, height, size, 0);
}

int AnnotPlainTextWriter::drawTextBox(Object *fontRes, GString *out, wchar_t *text, int length, int rotation, double x1,
                                      double y1, double x2, double y2, unsigned int flags, double *width,
                                      double *height, double *size, int /*combCells*/) {
  double w = x2 - x1, h = y2 - y1;
  if (rotation == 90 || rotation == 270) std::swap(w, h);
  if (out) {
    // The box turned about its corner, as the text writer turns it.
    if (rotation == 90) {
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
  if (out) out->append("Q\n");
  return drawn;
}
