// The text writer's layout: a font per character, right-to-left
// reordering, single-line (with comb cells) or wrapped lines, alignment,
// shrinking to fit, and the text operators written. Arithmetic is in
// integers of 1/100 pt, glyph widths in 1/1000 em.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "diDAZWriter/PDFDisplayFont.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/config/EngineConfig.h"
#include "pdf/core/Object.h"
#include "util/Error.h"
#include "util/GString.h"

namespace {

constexpr unsigned int TAB = 0x09, LF = 0x0a, CR = 0x0d, SPACE = 0x20;
// Coordinates and sizes beyond this many points are taken as this.
constexpr double maxLayoutPoints = 1e7;
// The smallest size shrinking goes to (1 pt), and its step (0.1 pt).
constexpr long long smallestSize = 100;
constexpr long long shrinkStep = 10;
// Work budget of the shrinking passes (characters laid out in all).
constexpr long long shrinkBudget = 4000000;

bool isWhitespace(unsigned int c) { return c == TAB || c == LF || c == CR || c == SPACE; }

bool isRTL(unsigned int c) {
  return (c >= 0x0590 && c <= 0x05ff) || (c >= 0x0600 && c <= 0x06ff) || (c >= 0x0750 && c <= 0x077f) ||
         (c >= 0x08a0 && c <= 0x08ff) || (c >= 0xfb1d && c <= 0xfdff) || (c >= 0xfe70 && c <= 0xfeff);
}

bool isCJK(unsigned int c) {
  static const unsigned int ranges[][2] = {
      {0x1100, 0x11ff}, {0x2e80, 0x2eff}, {0x2f00, 0x2fdf}, {0x2ff0, 0x2fff}, {0x3040, 0x30ff}, {0x3100, 0x312f},
      {0x3130, 0x318f}, {0x3190, 0x319f}, {0x31a0, 0x31bf}, {0x31c0, 0x31ef}, {0x31f0, 0x31ff}, {0x3400, 0x4dbf},
      {0x4e00, 0x9fcf}, {0xa000, 0xa48f}, {0xa490, 0xa4cf}, {0xac00, 0xd7af}, {0xf900, 0xfaff}, {0xff00, 0xffef}};
  for (const auto &r : ranges) {
    if (c >= r[0] && c <= r[1]) return true;
  }
  return false;
}

// Rounds a positive length to the nearest 1/100 pt, so 12.345 gives 1235; NaN and infinities count
// as 0. The clamp bounds the result at 1e9 either way, which keeps products such as size times box
// width (at most about 2e18) inside 64 bits.
long long centi(double v) {
  if (!std::isfinite(v)) v = 0;
  v = std::clamp(v, -maxLayoutPoints, maxLayoutPoints);
  return (long long)(v * 100 + 0.5);
}

// Breaking between p and n (n follows p) in word wrap.
bool breakAllowed(unsigned int p, unsigned int n) {
  // The tests run in order of precedence, and the first that applies decides. A space on either
  // side outranks the punctuation rules below.
  if (p == SPACE || n == SPACE) return true;
  // Closing punctuation may not start a line. The test on n itself is needed because wcschr also
  // finds the terminating null, so a character 0 would count as punctuation. The two tests below
  // guard against the same.
  if (wcschr(L"\"'),.:;>]}", (wchar_t)n) && n) return false;
  if (wcschr(L"(<[{", (wchar_t)n) && n) return true;
  if (wcschr(L"\"'()<>[]{}", (wchar_t)p) && p) return false;
  if (isRTL(p) && isRTL(n)) return false;
  if (isRTL(p) != isRTL(n)) return true;
  // Two characters up to 0xff stay together, so "ab" is not split, while a break is allowed next
  // to anything above, for instance between 'a' and 0x4e00.
  return p > 0xff || n > 0xff;
}

// Bidi classes of one line.
enum BidiClass { bidiL, bidiR, bidiN };

// Covers what isRTL covers and adds the dashes 0x2013 to 0x2015 and 0xf7. These take part in
// reordering as right-to-left, but as isRTL leaves them out, a dash alone does not switch a text
// to right-to-left layout.
bool isRTLStrong(unsigned int c) {
  return (c >= 0x0590 && c <= 0x05ff) || (c >= 0x0600 && c <= 0x06ff) || (c >= 0x0750 && c <= 0x077f) ||
         (c >= 0x08a0 && c <= 0x08ff) || (c >= 0xfb1d && c <= 0xfb4f) || (c >= 0xfb50 && c <= 0xfdff) ||
         (c >= 0xfe70 && c <= 0xfeff) || (c >= 0x2013 && c <= 0x2015) || c == 0x00f7;
}

// The right-to-left test must come first, since the last condition takes everything from 0x100 up
// as left-to-right. Digits count as left-to-right; spaces, ASCII punctuation and 0x80 to 0xbf are
// what remains neutral.
BidiClass bidiClassOf(unsigned int c) {
  if (isRTLStrong(c)) return bidiR;
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xc0 && c <= 0xff) ||
      c >= 0x100)
    return bidiL;
  return bidiN;
}

// Characters that draw nothing: controls, zero-width and direction marks,
// variation selectors, the byte order mark. No font needs them.
bool drawsNothing(unsigned int c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0xad || (c >= 0x200b && c <= 0x200f) ||
         (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) || (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff;
}

// Installed fonts asked for at most this many times a call (each asks
// fontconfig for its whole font list).
constexpr int maxSystemFontQueries = 16;
// Characters named in the message about those no font has.
constexpr size_t maxCharsNamed = 8;

bool isCurrency(unsigned int c) { return c == '$' || (c >= 0xa2 && c <= 0xa5) || (c >= 0x20a0 && c <= 0x20ac); }

// False if either side has no collection, so without a preferred collection no font matches.
bool sameCollection(PDFDisplayFont *f, const char *collection) {
  return f->GetCollection() && collection && !strcmp(f->GetCollection()->getCString(), collection);
}

} // namespace

// One call's state.
struct PDFTextExporter::Layout {
  // The caller's buffer, not a copy: PDFDrawText rewrites tabs and line ends in it.
  wchar_t *text = nullptr;
  int n = 0;
  unsigned int flags = 0;
  bool rtl = false;
  // Index of the selected font, or -1 if the selection is out of range or the font fails the
  // embedding filter.
  int cur = -1;
  // The font that takes over characters left without one; unifyCJK settles it.
  int mainFont = 0;
  bool anyCMap = false;
  // Index into fonts for each character. While fonts are being chosen it may also hold
  // textFontNone or textFontWhitespace; PDFDrawText replaces these with real indexes before codes
  // and widths are read.
  std::vector<int> font;
  std::vector<bool> space; // whitespace
  std::vector<int> width;  // 1/1000 em
  // Advances at the current size F in 1/100 pt, including character spacing. They are valid for
  // one F only, so computeAdvances must run again after each change of size.
  std::vector<long long> adv;
  std::vector<double> advPt;
  // 0 for whitespace, which PDFTextOut turns into a move without a glyph.
  std::vector<unsigned short> code;
  // Characters per font. Whitespace is left out while fonts are chosen and counted in the final
  // tally of PDFDrawText.
  std::vector<int> count;
  // Largest ascent and lowest descent of the fonts used, in 1/1000 em. Starting from 0, a is never
  // negative and d never positive.
  int a = 0, d = 0;
  // Left edge, top edge, width and height of the box, then the font size, all in 1/100 pt.
  // Shrinking lowers F, and the rest stays as set.
  long long X1 = 0, Y2 = 0, W = 0, H = 0, F = 0;
  double x1 = 0, x2 = 0;
  int comb = 0;
  // Outputs in points.
  double outWidth = 0, outHeight = 0, outSize = 0;

  unsigned int ch(int i) const { return (unsigned int)text[i]; }
};

// Tries the selected font first, then the set in order, and leaves textFontNone where nothing
// fits. Every entry and the counts are written anew, so it can run a second time once
// addSystemFonts has enlarged the set.
void PDFTextExporter::chooseFonts(Layout &l) {
  const int nFonts = GetNumFonts();
  const char *preferred = GetCharCollection();
  l.count.assign((size_t)nFonts, 0);
  auto carries = [&](PDFDisplayFont *f) { return sameCollection(f, preferred); };
  for (int i = 0; i < l.n; ++i) {
    const unsigned int c = l.ch(i);
    if (isWhitespace(c)) {
      l.font[(size_t)i] = textFontWhitespace;
      continue;
    }
    int f = textFontNone;
    if (l.cur >= 0 && fonts[(size_t)l.cur]->HasGlyph(c)) {
      f = l.cur;
    } else {
      for (int j = 0; j < nFonts && f < 0; ++j) {
        PDFDisplayFont *font = fonts[(size_t)j].get();
        if (j == l.cur || !PassesEmbeddingFilter(font)) continue;
        // With embedding on, a CMap font is passed over for characters outside the CJK ranges, so
        // that another font of the set can take them. The selected font, tested above, is exempt.
        if (embedding >= 1 && font->IsCMapFont() && !isCJK(c)) continue;
        if (font->HasGlyph(c)) f = j;
      }
      PDFDisplayFont *found = f >= 0 ? fonts[(size_t)f].get() : nullptr;
      // A hit with a font file but no collection, or with another collection than the preferred
      // one, is provisional: a later font that carries the preferred collection and has the glyph
      // replaces it. If there is none, the first hit stands.
      if (found && preferred &&
          ((found->GetFontFile() && !found->GetCollection()) || (found->GetCollection() && !carries(found)))) {
        for (int j = f + 1; j < nFonts; ++j) {
          PDFDisplayFont *later = fonts[(size_t)j].get();
          if (!later->GetEncoding() || !PassesEmbeddingFilter(later) || (embedding <= 1 && later->IsIdentityH()))
            continue;
          if (carries(later) && later->HasGlyph(c)) {
            f = j;
            break;
          }
        }
      }
    }
    l.font[(size_t)i] = f;
    if (f >= 0) {
      ++l.count[(size_t)f];
      if (fonts[(size_t)f]->IsCMapFont()) l.anyCMap = true;
    }
  }
}

// Looks for installed fonts for the characters chooseFonts left without one. True means the set
// has grown, and the caller must choose fonts again, as the indexes in the layout are not updated
// here.
bool PDFTextExporter::addSystemFonts(const Layout &l) {
  // Installed fonts are embedded as Identity-H subsets only.
  if (embedding == 0) return false;
  std::vector<unsigned int> left;
  for (int i = 0; i < l.n; ++i) {
    const unsigned int c = l.ch(i);
    // Characters that a search of their own has already failed to cover are kept in uncoverable
    // across calls, so they do not cost another query.
    if (l.font[(size_t)i] != textFontNone || isWhitespace(c) || drawsNothing(c) || uncoverable.count(c)) continue;
    // A font of the set that has it, if only outside the embedding mode,
    // still draws it.
    bool inSet = false;
    for (auto &f : fonts) inSet = inSet || f->HasGlyph(c);
    if (!inSet && std::find(left.begin(), left.end(), c) == left.end()) left.push_back(c);
  }
  if (left.empty()) return false;
  SystemFontSearch search;
  bool added = false;
  // Each query after the first takes the front character off the list, either because the font
  // found has it or because it is recorded as uncoverable. The loop therefore ends even without
  // the limit on queries.
  for (int query = 0; !left.empty() && query < maxSystemFontQueries; ++query) {
    // First one font for them all; then the first one left alone.
    const std::vector<unsigned int> want = query == 0 ? left : std::vector<unsigned int>{left.front()};
    PDFDisplayFont *font = nullptr;
    // The pointer is reset for a face that can't be loaded or fails the filter, so after the loop
    // a non-null font is one that may be used.
    for (const SystemFontFace &face : search.covering(want)) {
      font = systemDisplayFont(face.path, face.faceIndex);
      if (font && PassesEmbeddingFilter(font)) break;
      font = nullptr;
    }
    added |= font != nullptr;
    std::vector<unsigned int> rest;
    for (unsigned int c : left) {
      if (font && font->HasGlyph(c)) continue;
      // A miss in the first query says only that no single font was found for the whole list, so
      // those characters stay for a query of their own. A miss when asked for alone is final.
      if (query > 0 && c == want.front()) {
        uncoverable.insert(c);
        continue;
      }
      rest.push_back(c);
    }
    left.swap(rest);
  }
  return added;
}

// Must run after each character has its final font, since it tests that font and not the whole
// set. Each character is returned once, in order of first appearance.
std::vector<unsigned int> PDFTextExporter::lackingGlyphs(const Layout &l) {
  std::vector<unsigned int> lacking;
  for (int i = 0; i < l.n; ++i) {
    const unsigned int c = l.ch(i);
    if (isWhitespace(c) || drawsNothing(c)) continue;
    PDFDisplayFont *f = GetFont(l.font[(size_t)i]);
    // A font over a CMap draws what its collection has, by CID.
    if (f && (f->HasGlyph(c) || (f->GetCMap() && f->GetCID(c)))) continue;
    if (std::find(lacking.begin(), lacking.end(), c) == lacking.end()) lacking.push_back(c);
  }
  return lacking;
}

// Settles the main font and, if a CMap font is in use, gathers characters in it: those without a
// font that it can reach by CID, and those of other CMap fonts whose glyph it has. Without a CMap
// font only mainFont is set.
void PDFTextExporter::unifyCJK(Layout &l) {
  const int nFonts = GetNumFonts();
  const char *preferred = GetCharCollection();
  l.mainFont = l.cur >= 0 && l.count[(size_t)l.cur] > 0 ? l.cur : 0;
  if (!l.anyCMap || nFonts == 0) return;
  // The scoring is skipped if the selected font is in use and is itself a CMap font. mainFont is
  // never below 0, so equality with cur also proves cur a valid index.
  if (!(l.mainFont == l.cur && fonts[(size_t)l.cur]->IsCMapFont())) {
    std::vector<long long> score(l.count.begin(), l.count.end());
    for (int i = 0; i < l.n; ++i) {
      const unsigned int c = l.ch(i);
      const int f = l.font[(size_t)i];
      if (f == textFontNone) {
        for (int j = 0; j < nFonts; ++j) {
          if (fonts[(size_t)j]->GetCMap() && fonts[(size_t)j]->GetCID(c)) ++score[(size_t)j];
        }
      } else if (f >= 0 && fonts[(size_t)f]->IsCMapFont()) {
        if (sameCollection(fonts[(size_t)f].get(), preferred)) {
          // One character in a font of the preferred collection outweighs all other votes. Apart
          // from this bonus a character adds at most 1 to a font's score, so with n = 5 the others
          // reach 5 at most against 50 here.
          score[(size_t)f] += 10LL * l.n;
        } else {
          for (int j = 0; j < nFonts; ++j) {
            PDFDisplayFont *o = fonts[(size_t)j].get();
            if (j == f || !o->GetEncoding() || !PassesEmbeddingFilter(o) || (embedding <= 1 && o->IsIdentityH()))
              continue;
            if (o->GetCID(c) && o->HasGlyph(c)) ++score[(size_t)j];
          }
        }
      }
    }
    int best = -1;
    for (int j = 0; j < nFonts; ++j) {
      if (!fonts[(size_t)j]->IsCMapFont() || score[(size_t)j] <= 0) continue;
      // The strict comparison lets the earlier font win a tie.
      if (best < 0 || score[(size_t)j] > score[(size_t)best]) best = j;
    }
    if (best >= 0) l.mainFont = best;
  }
  PDFDisplayFont *mainF = fonts[(size_t)l.mainFont].get();
  for (int i = 0; i < l.n; ++i) {
    const unsigned int c = l.ch(i);
    int &f = l.font[(size_t)i];
    if (f == textFontNone) {
      if (mainF->GetCMap() && mainF->GetCID(c)) {
        f = l.mainFont;
      } else {
        // The main font stays as the last resort if no CMap font of the set maps the character
        // either; lackingGlyphs then reports it unless it draws nothing.
        f = l.mainFont;
        for (int j = 0; j < nFonts; ++j) {
          if (fonts[(size_t)j]->GetCMap() && fonts[(size_t)j]->GetCID(c)) {
            f = j;
            break;
          }
        }
      }
    } else if (f >= 0 && f != l.mainFont && fonts[(size_t)f]->IsCMapFont() && mainF->HasGlyph(c)) {
      f = l.mainFont;
    }
  }
  // The reassignments above made the counts stale. Whitespace still has no index here and is not
  // counted.
  std::fill(l.count.begin(), l.count.end(), 0);
  for (int f : l.font) {
    if (f >= 0) ++l.count[(size_t)f];
  }
}

// The name written before Tf has to equal the key under which PDFDrawText enters the font in the
// resource dictionary. Once the font object exists its own name is used; before that the name is
// derived, for example "Abc" with the encoding "Identity-H" gives "Abc-Identity-H".
std::string PDFTextExporter::resourceNameOf(PDFDisplayFont *font) {
  if (font->GetResName()) return font->GetResName()->getCString();
  // A font without object yet: the name it would choose.
  if (font->GetBuiltin()) {
    for (const BuiltinFontTag &t : BuiltinFontTags) {
      if (!strcmp(t.name, font->GetName())) return t.tag;
    }
  }
  const char *base = font->GetFontName() ? font->GetFontName()->getCString() : font->GetName();
  std::string name = base ? base : "F";
  if (font->IsCIDFont() && font->GetEncoding()) name += std::string("-") + font->GetEncoding()->getCString();
  return name;
}

// Writes glyphs of one font as hex strings, with code 0 as a blank that only moves. For a one-byte
// font, codes 0 5 6 0 7 with advances 3 5 6 3 7 give "3.00 0.00 Td <0506>Tj", then "14.00 0.00 Td
// <07>Tj": the second glyph run starts at 17, and 17 - 3 = 14.
int PDFTextExporter::PDFTextOut(PDFDisplayFont *font, XBuffer *out, double x, double y, const unsigned short *codes,
                                int count, const double *advances) {
  if (!out || !font || count <= 0) return count > 0 ? count : 0;
  const bool twoBytes = font->IsCIDFont();
  // Tm sets an absolute position, so the moves of earlier runs have no effect on this one.
  out->PrintfR("1.0 0.0 0.0 1.0 %.4f %.4f Tm\n", x, y);
  // A single zero advance in the run, such as a mark placed over another glyph, makes each glyph a
  // string with its own move, since the font's widths can't then be relied on for placing.
  bool allAdvance = true;
  for (int i = 0; i < count; ++i) allAdvance &= advances[i] != 0;
  double pos = 0, lastStart = 0;
  bool first = true;
  auto putCode = [&](unsigned short c) { out->Printf(twoBytes ? "%04X" : "%02X", twoBytes ? c : (c & 0xff)); };
  int i = 0;
  while (i < count) {
    if (codes[i] == 0) {
      pos += advances[i++];
      continue;
    }
    // A run may start with blanks (code 0): its first glyph moves too.
    if (!first || pos != 0) out->PrintfR("%.2f %.2f Td ", pos - lastStart, 0.0);
    first = false;
    // Td counts from the start of the previous Td and not from the end of the text shown, hence
    // the difference to lastStart.
    lastStart = pos;
    out->PutChar('<');
    // With every advance known, the font's own widths place a stretch.
    int j = i;
    // The first code is known to be non-zero, so at least one glyph is written and the outer loop
    // moves on.
    do {
      putCode(codes[j]);
      pos += advances[j++];
    } while (allAdvance && j < count && codes[j] != 0);
    out->PutStr(">Tj\n");
    i = j;
  }
  return count;
}

// Draws the characters from first up to but not including last. They are put in visual order,
// split into runs of one font, and handed to PDFTextOut from left to right. curFont carries the
// font last set from line to line, so Tf is written only on a change.
void PDFTextExporter::PDFTextOutLine(XBuffer *out, double x, double y, const wchar_t *text, unsigned short *codes,
                                     double *advances, int *fontIdx, double size, int *curFont, int first, int last,
                                     bool rtl) {
  if (last <= first) return;
  const int n = last - first;
  std::vector<int> order((size_t)n);
  std::vector<bool> mirror((size_t)n, false);
  for (int i = 0; i < n; ++i) order[(size_t)i] = first + i;
  if (rtl) {
    std::vector<BidiClass> cls((size_t)n);
    bool anyR = false;
    for (int i = 0; i < n; ++i) {
      cls[(size_t)i] = bidiClassOf((unsigned int)text[first + i]);
      anyR |= cls[(size_t)i] == bidiR;
    }
    if (anyR) {
      // Punctuation is judged by its neighbours' original classes, not by those already changed in
      // this loop. The point in "1.5" stays left-to-right between two digits, while that in "5."
      // has no right neighbour and becomes right-to-left.
      const std::vector<BidiClass> base = cls;
      for (int i = 0; i < n; ++i) {
        const unsigned int c = (unsigned int)text[first + i];
        if (c && wcschr(L"!()+,-.:;?", (wchar_t)c)) {
          const bool leftL = i > 0 && base[(size_t)i - 1] == bidiL;
          const bool rightL = i + 1 < n && base[(size_t)i + 1] == bidiL;
          cls[(size_t)i] = leftL && rightL ? bidiL : bidiR;
        } else if (c == '$' || (c >= 0xa2 && c <= 0xa5) || (c >= 0x20a0 && c <= 0x20ac)) {
          const unsigned int p = i > 0 ? (unsigned int)text[first + i - 1] : 0;
          // A currency sign directly after a digit or another currency sign stays with it;
          // elsewhere it follows the right-to-left text.
          cls[(size_t)i] = i > 0 && ((p >= '0' && p <= '9') || isCurrency(p)) ? bidiL : bidiR;
        }
      }
      // Right-to-left spreads through adjoining neutrals until a pass changes nothing. Each
      // further pass needs at least one neutral to have changed, so it ends. Neutrals enclosed by
      // left-to-right characters stay as they are and move with that run.
      for (bool changed = true; changed;) {
        changed = false;
        for (int i = 0; i < n; ++i) {
          if (cls[(size_t)i] != bidiN) continue;
          if ((i > 0 && cls[(size_t)i - 1] == bidiR) || (i + 1 < n && cls[(size_t)i + 1] == bidiR)) {
            cls[(size_t)i] = bidiR;
            changed = true;
          }
        }
      }
      // Neutrals at the logical end, such as a closing space, go to the left edge with the
      // right-to-left text.
      for (int i = n - 1; i >= 0 && cls[(size_t)i] == bidiN; --i) cls[(size_t)i] = bidiR;
      // Visual order from the logical end: right-to-left characters one by
      // one, other runs whole.
      std::vector<int> visual;
      // For two right-to-left letters A B, a space and "12", the walk starts at the end, emits
      // "12" whole, then the space, B and A. Drawn from left to right this reads 1 2 space B A.
      for (int i = n - 1; i >= 0;) {
        if (cls[(size_t)i] == bidiR) {
          // The flag is indexed by visual position, so it has to be set before the push changes
          // visual.size(). The run loop below reads it by the same position.
          mirror[visual.size()] = text[first + i] == '(' || text[first + i] == ')';
          visual.push_back(first + i--);
          continue;
        }
        int j = i;
        while (j > 0 && cls[(size_t)j - 1] != bidiR) --j;
        for (int k = j; k <= i; ++k) visual.push_back(first + k);
        i = j - 1;
      }
      order = visual;
    }
  }
  std::vector<unsigned short> runCodes;
  std::vector<double> runAdv;
  size_t k = 0;
  while (k < order.size()) {
    const int f = fontIdx[order[k]];
    size_t e = k;
    runCodes.clear();
    runAdv.clear();
    while (e < order.size() && fontIdx[order[e]] == f) {
      unsigned short c = codes[order[e]];
      // PDFDrawText has already asked this font for the code of the opposite parenthesis, before
      // the font was updated, so the mirrored glyph is among those it knows.
      if (mirror[e] && f >= 0 && c) c = fonts[(size_t)f]->GetCharCode(text[order[e]] == '(' ? ')' : '(');
      runCodes.push_back(c);
      runAdv.push_back(advances[order[e]]);
      ++e;
    }
    PDFDisplayFont *font = GetFont(f);
    if (font && out) {
      if (f != *curFont) {
        WriteNameString2Buffer(resourceNameOf(font).c_str(), out);
        out->PrintfR(" %.2f Tf\n", size);
        *curFont = f;
      }
      double start = x;
      // A run whose first glyph has no advance, such as a mark taken from another font, starts
      // where the nearest earlier advancing glyph began. With that glyph at 10 and 5 wide, x is 15
      // and the run starts at 10.
      if (runAdv[0] == 0) {
        for (size_t b = k; b-- > 0;) {
          if (advances[order[b]] != 0) {
            start -= advances[order[b]];
            break;
          }
        }
      }
      PDFTextOut(font, out, start, y, runCodes.data(), (int)runCodes.size(), runAdv.data());
    }
    // The position moves on even if the run had no font or there is no output.
    for (double a : runAdv) x += a;
    k = e;
  }
}

// Draws in a box with its corner at 0,0 and lets the cm matrix turn and place it. Width and height
// are swapped for 90 and 270. The box 10,20 to 110,50 at 90 degrees is laid out as 30 by 100, with
// its origin at 110,20 and text running upwards. Other angles than 90, 180 and 270 count as 0.
int PDFTextExporter::PDFDrawTextBox(Object *fontRes, XBuffer *out, wchar_t *text, int length, int rotation, double x1,
                                    double y1, double x2, double y2, unsigned int flags, double *width, double *height,
                                    double *size, int combCells) {
  double w = x2 - x1, h = y2 - y1;
  if (rotation == 90 || rotation == 270) std::swap(w, h);
  if (out) {
    if (rotation == 90) {
      out->PrintfR("q 0 1 -1 0 %.4f %.4f cm\n", x2, y1);
    } else if (rotation == 180) {
      out->PrintfR("q -1 0 0 -1 %.4f %.4f cm\n", x2, y2);
    } else if (rotation == 270) {
      out->PrintfR("q 0 -1 1 0 %.4f %.4f cm\n", x1, y2);
    } else {
      out->PrintfR("q 1 0 0 1 %.4f %.4f cm\n", x1, y1);
    }
  }
  const int drawn = PDFDrawText(fontRes, out, text, length, 0, 0, w, h, flags, width, height, size, combCells);
  // Closes the q written above. PDFDrawText returns early only before it writes its own q, so the
  // pairs stay balanced.
  if (out) out->PutStr("Q\n");
  return drawn;
}

// Normalises the text, settles fonts, fetches codes and widths, then lays out; each step relies on
// the one before. A length of 0 or less means a null-terminated text. Without out it only
// measures. The result is 0 for an empty text or if a character lacks a glyph, though in the
// latter case the rest is still drawn if the set has a font. The early returns leave width, height
// and size untouched.
int PDFTextExporter::PDFDrawText(Object *fontRes, XBuffer *out, wchar_t *text, int length, double x1, double y1,
                                 double x2, double y2, unsigned int flags, double *width, double *height, double *size,
                                 int combCells) {
  // Reset first because only layOutLines sets them; otherwise an early return or a single line
  // would show the values of a previous call.
  overhangAbove = overhangBelow = 0;
  if (!text) return 0;
  const int n = length > 0 ? length : (int)wcslen(text);
  if (n <= 0) return 0;
  PrepareDisplayFonts();
  Layout l;
  l.text = text;
  l.n = n;
  l.flags = flags;
  for (int i = 0; i < n; ++i) {
    if (text[i] == (wchar_t)TAB) text[i] = SPACE;
  }
  // Makes each line break contain exactly one LF, which is what layOutLines splits at. CR LF
  // stays, LF CR is turned round, and a lone CR becomes LF, so "a\rb" gives "a\nb".
  for (int i = 0; i < n; ++i) {
    if (text[i] != (wchar_t)CR || (i + 1 < n && text[i + 1] == (wchar_t)LF)) continue;
    if (i > 0 && text[i - 1] == (wchar_t)LF) {
      text[i - 1] = CR;
      text[i] = LF;
    } else {
      text[i] = LF;
    }
  }
  for (int i = 0; i < n; ++i) l.rtl |= isRTL((unsigned int)text[i]);
  // Right-to-left text is right-aligned whatever the caller asked for. Only the layout's copy of
  // the flags changes.
  if (l.rtl) l.flags = (l.flags & ~textAlignCenter) | textAlignRight;

  // Fonts.
  l.cur =
      selected >= 0 && selected < GetNumFonts() && PassesEmbeddingFilter(fonts[(size_t)selected].get()) ? selected : -1;
  l.font.assign((size_t)n, textFontNone);
  chooseFonts(l);
  if (addSystemFonts(l)) chooseFonts(l);
  unifyCJK(l);
  // Whitespace and characters still without a font take the font of the character before them. At
  // the start of the text the first font found further on is used, or else the main font. After
  // this each entry is an index usable below if the set has any font.
  for (int i = 0; i < n; ++i) {
    if (l.font[(size_t)i] >= 0) continue;
    if (i > 0) {
      l.font[(size_t)i] = l.font[(size_t)i - 1];
      continue;
    }
    int f = -1;
    for (int j = 1; j < n && f < 0 && n > 1; ++j) {
      if (l.font[(size_t)j] >= 0) f = l.font[(size_t)j];
    }
    l.font[0] = f >= 0 ? f : l.mainFont;
  }
  // Characters no font can draw fail the call: the text would lose them.
  const std::vector<unsigned int> lacking = lackingGlyphs(l);
  // Only drawing reports the characters; a measuring call shows the lack in its result alone.
  if (!lacking.empty() && out) {
    std::string named;
    char buf[16];
    for (size_t k = 0; k < lacking.size() && k < maxCharsNamed; ++k) {
      std::snprintf(buf, sizeof buf, "%sU+%04X", k ? " " : "", lacking[k]);
      named += buf;
    }
    if (lacking.size() > maxCharsNamed) named += " ...";
    error(errConfig, -1, "No installed font has the characters {0:s}", named.c_str());
  }
  // Everything below indexes fonts, so an empty set ends here. That counts as success if the text
  // has nothing to draw.
  if (GetNumFonts() == 0) return lacking.empty() ? 1 : 0;
  // Counted again with whitespace included, so a font used just for spaces also gets its resource
  // entry and its share in the line height.
  std::fill(l.count.begin(), l.count.end(), 0);
  for (int f : l.font) ++l.count[(size_t)f];
  for (int f = 0; f < GetNumFonts(); ++f) {
    if (!l.count[(size_t)f]) continue;
    PDFDisplayFont *font = fonts[(size_t)f].get();
    if (fontRes && fontRes->isDict()) {
      if (Object *obj = font->CreateFontObject(exporter, nullptr)) {
        Object entry;
        obj->copy(&entry);
        fontRes->dictSet(font->GetResName()->getCString(), &entry);
      }
    }
    l.a = std::max(l.a, font->GetAscent());
    l.d = std::min(l.d, font->GetDescent());
  }

  // Codes and widths.
  l.space.assign((size_t)n, false);
  l.width.assign((size_t)n, 0);
  l.code.assign((size_t)n, 0);
  for (int i = 0; i < n; ++i) {
    PDFDisplayFont *font = fonts[(size_t)l.font[(size_t)i]].get();
    const unsigned int c = l.ch(i);
    l.space[(size_t)i] = isWhitespace(c);
    if (!l.space[(size_t)i]) l.code[(size_t)i] = font->GetCharCode(c);
    // The mirrored parenthesis must be in the font too.
    if (l.rtl && (c == '(' || c == ')')) font->GetCharCode(c == '(' ? ')' : '(');
    l.width[(size_t)i] = font->GetWidth(c);
  }
  // This must follow the loop over the characters, since a CID font has to have been asked for all
  // its codes before it is written. With delayedUpdate the font is only marked, and this call does
  // not write it.
  if (fontRes && fontRes->isDict()) {
    for (int f = 0; f < GetNumFonts(); ++f) {
      PDFDisplayFont *font = fonts[(size_t)f].get();
      if (!l.count[(size_t)f] || !font->IsCIDFont()) continue;
      if (delayedUpdate) {
        font->SetDirty(1);
      } else {
        font->UpdateDisplayCIDFont(exporter);
      }
    }
  }
  // Widths are scaled by the same percentage as the Tz operator below, so a width of 500 at 80
  // becomes 400. Td moves are not subject to Tz, so positions have to contain the scaling already.
  if (spread != 100) {
    for (int &w : l.width) w = (int)((long long)spread * w / 100);
  }

  if (out) {
    out->PutStr("q\n");
    if (!(l.flags & textNoClip)) {
      out->PrintfR("%.3f %.3f %.3f %.3f re\n", x1, y1, x2 - x1, y2 - y1);
      out->PutStr("W n\n");
    }
    out->PutStr("BT\n");
    out->Printf("%d Tz\n", spread);
    // Non-zero spacing depends on the final size, so the layout methods write it after shrinking.
    if (charSpace == 0) out->PutStr("0 Tc\n");
    if (renderMode >= 1) {
      // Modes 3, 4 and 7 stroke nothing and need no line width; the other modes from 1 up outline
      // the glyphs.
      if (renderMode == 3 || renderMode == 4 || renderMode == 7) {
        out->Printf("%d Tr\n", renderMode);
      } else {
        out->PrintfR("%.2f w %d Tr\n", strokeWidth, renderMode);
      }
    }
  }
  l.X1 = centi(x1);
  l.Y2 = centi(y2);
  // Taken from the rounded edges, so X1 + W is exactly the rounded right edge.
  l.W = centi(x2) - l.X1;
  l.H = centi(std::fabs(y1 - y2));
  l.F = centi(fontSize);
  l.x1 = x1;
  l.x2 = x2;
  l.comb = combCells;
  if (l.flags & textSingleLine) {
    layOutSingleLine(l, out);
  } else {
    layOutLines(l, out);
  }
  if (out) out->PutStr("ET\nQ\n");
  if (width) *width = l.outWidth;
  if (height) *height = l.outHeight;
  if (size) *size = l.outSize;
  return lacking.empty() ? 1 : 0;
}

// Spacing is a percentage of the size: with charSpace 5 and F 1200 it is 60, and a glyph 500 wide
// advances 600 + 60 = 660. The value passed back is not scaled by spread, because Tz scales Tc as
// well; the one in the advances is.
void PDFTextExporter::computeAdvances(Layout &l, long long *spacing) {
  long long s = (long long)charSpace * l.F / 100;
  *spacing = s;
  if (spread != 100) s = s * spread / 100;
  l.adv.assign((size_t)l.n, 0);
  for (int i = 0; i < l.n; ++i) {
    const long long fw = l.F * l.width[(size_t)i];
    // Spaces get no extra spacing, nor do glyphs narrower than 1/100 pt, so a zero-width mark
    // keeps its zero advance, which the output methods test for.
    l.adv[(size_t)i] = fw / 1000 + (l.ch(i) != SPACE && fw >= 1000 ? s : 0);
  }
}

// Measures, shrinks at most once by proportion, and measures again at the new size; the second
// pass never shrinks. Unlike layOutLines, it has no smallest size.
void PDFTextExporter::layOutSingleLine(Layout &l, XBuffer *out) {
  // At least 1, since it is a divisor below and fonts may report neither ascent nor descent.
  const long long ad = std::max<long long>(l.a - l.d, 1);
  long long spacing = 0, T = 0, J = 0;
  for (int pass = 0; pass < 2; ++pass) {
    computeAdvances(l, &spacing);
    T = 0;
    for (long long v : l.adv) T += v;
    J = l.F * (l.a - l.d) / 1000;
    if (!(l.flags & textShrinkToFit) || pass == 1) break;
    long long newF;
    if (l.flags & textShrinkWidthOnly) {
      if (T <= l.W || T <= 0) break;
      // With F 1200, a text 6000 wide and a box of 4500 this gives 900, that is 9 pt.
      newF = l.F * l.W / T;
    } else if (T > l.W && T > 0) {
      // Too wide: the smaller of the sizes that suit width and height is taken, so one step serves
      // both limits.
      newF = J > 0 ? std::min(l.F * l.W / T, l.F * l.H / J) : l.F * l.W / T;
    } else {
      if (J <= l.H || J <= 0) break;
      newF = l.F * l.H / J;
    }
    if (newF == l.F) break;
    l.F = newF;
  }
  // Distance from the top of the box down to the baseline. With a 800, d -200, F 1000 and H 3000
  // the text height J is 1000, and depth is 2800 at the bottom, 1800 centred and 800 at the top.
  long long depth;
  if (l.flags & textAlignBottom) {
    depth = l.H - J * (-l.d) / ad;
  } else if (l.flags & textAlignVCenter) {
    depth = (l.H - J) / 2 + l.a * J / ad;
  } else {
    depth = l.a * J / ad;
  }
  l.advPt.assign((size_t)l.n, 0);
  long long run = 0;
  for (int i = 0; i < l.n; ++i) {
    const long long next = run + l.adv[(size_t)i];
    l.advPt[(size_t)i] = (double)(next - run) / 100;
    run = next;
  }
  // Set before the test for out, so a measuring call gets its results too.
  l.outWidth = (double)T / 100;
  l.outHeight = (double)J / 100;
  l.outSize = (double)l.F / 100;
  if (!out) return;
  const double fontPt = (double)l.F / 100;
  const double baseline = (double)(l.Y2 - depth) / 100;
  int curFont = -1;
  // Each character is centred in a cell of its own. In a box 100 wide with 10 cells, four
  // right-aligned characters start at cell 6, and the first, 5 wide, is drawn at 60 + 2.5 from the
  // left edge. Characters beyond the last cell run on past the box.
  if (l.comb > 0) {
    const double cell = (l.x2 - l.x1) / l.comb;
    int firstCell = 0;
    if (l.n < l.comb) {
      if (l.flags & textAlignRight) {
        firstCell = l.comb - l.n;
      } else if (l.flags & textAlignCenter) {
        firstCell = (l.comb - l.n) / 2;
      }
    }
    for (int i = 0; i < l.n; ++i) {
      const int f = l.font[(size_t)i];
      if (f != curFont) {
        WriteNameString2Buffer(resourceNameOf(fonts[(size_t)f].get()).c_str(), out);
        out->PrintfR(" %.2f Tf\n", fontPt);
        curFont = f;
      }
      const double x = (firstCell + i) * cell + l.x1 + (cell - l.advPt[(size_t)i]) * 0.5;
      PDFTextOut(fonts[(size_t)f].get(), out, x, baseline, &l.code[(size_t)i], 1, &l.advPt[(size_t)i]);
    }
    return;
  }
  // Negative if the text is wider than the box: right-aligned text then runs out on the left,
  // centred text on both sides.
  long long offset = 0;
  if (l.flags & textAlignRight) {
    offset = l.W - T;
  } else if (l.flags & textAlignCenter) {
    offset = (l.W - T) / 2;
  }
  if (charSpace != 0) out->PrintfR("%.2f Tc\n", (double)spacing / 100);
  PDFTextOutLine(out, (double)(l.X1 + offset) / 100, baseline, l.text, l.code.data(), l.advPt.data(), l.font.data(),
                 fontPt, &curFont, 0, l.n, l.rtl);
}

// Breaks the text into lines at the current size and, if shrinking is asked for, repeats this at
// smaller sizes until the height fits. Only then are the baseline, the overhang and the lines'
// offsets worked out, all from the last pass.
void PDFTextExporter::layOutLines(Layout &l, XBuffer *out) {
  struct Line {
    int start, end;
    bool continuation; // a word-wrapped line after the paragraph's first
  };
  std::vector<Line> lines;
  long long spacing = 0, L = 0, P = 0, U = 0;
  const long long ad = l.a - l.d;
  // A text already set below 1 pt keeps its size and is not enlarged to the limit.
  const long long smallest = std::min(l.F, smallestSize);
  long long work = 0;
  for (;;) {
    // A line is never lower than the font size: 1000 stays 1000 with ad 900, and becomes 1200 with
    // ad 1200.
    auto lineHeight = [&](long long f) { return ad <= 1000 ? f : f * ad / 1000; };
    // Passes whose first line alone is taller than the box fail anyway:
    // step over them at once to the largest size whose line fits.
    if ((l.flags & textShrinkToFit) && l.F > smallest && lineHeight(l.F) > l.H) {
      // The largest size whose line height, rounded down, is still within the box. With H 1000 and
      // ad 1200 it is 834, as 834 gives 1000 and 835 gives 1002.
      const long long fits = ad <= 1000 ? l.H : ((l.H + 1) * 1000 - 1) / ad;
      // Rounded up to whole steps, so the jump lands on a size the single steps would have
      // reached: from 1200 with fits at 834 it takes 37 steps to 830.
      const long long steps = (l.F - fits + shrinkStep - 1) / shrinkStep;
      l.F = std::max(l.F - steps * shrinkStep, smallest);
    }
    computeAdvances(l, &spacing);
    L = lineHeight(l.F);
    P = L * lineSpace / 100;
    lines.clear();
    int ps = 0;
    // The bound includes n, so a text ending in LF gets an empty last line, and "a\n" counts as
    // two lines.
    while (ps <= l.n) {
      int pe = ps;
      while (pe < l.n && l.ch(pe) != LF) ++pe;
      long long sum = 0;
      for (int i = ps; i < pe; ++i) {
        if (l.ch(i) != LF && l.ch(i) != CR) sum += l.adv[(size_t)i];
      }
      if (sum <= l.W || ps == pe) {
        lines.push_back({ps, pe, false});
      } else if (l.flags & textWrapAnywhere) {
        for (int i = ps; i < pe;) {
          const int start = i;
          long long s = 0;
          while (i < pe && s + l.adv[(size_t)i] <= l.W) s += l.adv[(size_t)i++];
          // Takes at least one character even if it is wider than the box; otherwise the loop
          // would not advance.
          if (i == start) ++i;
          lines.push_back({start, i, false});
        }
      } else {
        bool firstLine = true;
        for (int i = ps; i < pe;) {
          const int start = i;
          int j = start;
          // Spaces at the start of a wrapped line take no room here. The drawing loop at the end
          // skips them in the same way, and the two must agree or lines would come out wider than
          // measured.
          if (!firstLine) {
            while (j < pe && l.ch(j) == SPACE) ++j;
          }
          long long s = 0;
          int k = j;
          while (k < pe && s + l.adv[(size_t)k] <= l.W) s += l.adv[(size_t)k++];
          if (k >= pe) {
            lines.push_back({start, pe, !firstLine});
            break;
          }
          int end;
          bool cont = !firstLine;
          if (k == j) {
            // Not even the first character fits: it stands alone.
            end = k + 1;
            cont = false;
          } else {
            // Without a permitted break the word is cut where the room ends. Otherwise the last
            // break before it wins: if "ab c" of "ab cd" fits, the search passes c|d, stops after
            // the space, and leaves "ab " and "cd".
            end = k;
            for (int p = k - 1; p >= start + 1; --p) {
              if (breakAllowed(l.ch(p), l.ch(p + 1))) {
                end = p + 1;
                break;
              }
            }
          }
          lines.push_back({start, end, cont});
          i = end;
          firstLine = false;
        }
      }
      ps = pe + 1;
    }
    // The first line counts with its full height, each further one with the line pitch P.
    U = L + P * ((long long)lines.size() - 1);
    work += l.n;
    // Besides fitting, the smallest size or a spent work budget ends the loop, so the text may
    // still be taller than the box.
    if (!(l.flags & textShrinkToFit) || U <= l.H || l.F <= smallest || work > shrinkBudget) break;
    l.F = std::max(l.F - shrinkStep, smallest);
  }
  if (out && charSpace != 0) out->PrintfR("%.2f Tc\n", (double)charSpace * l.F / 100 / 100);
  long long shift = 0;
  // Text taller than the box is not shifted: it starts at the top and runs out below, whatever the
  // vertical alignment. Negative values move it down.
  if (U < l.H) {
    if (l.flags & textAlignVCenter) {
      shift = -(l.H - U) / 2;
    } else if (l.flags & textAlignBottom) {
      shift = U - l.H;
    }
  }
  l.advPt.assign((size_t)l.n, 0);
  for (int i = 0; i < l.n; ++i) l.advPt[(size_t)i] = (double)l.adv[(size_t)i] / 100;
  long long baseline = l.Y2 - l.F * l.a / 1000 + shift;
  // The glyphs' reach beyond the box: above the first line, below the last.
  int top = 0, bottom = 0;
  // The extremes are taken over the whole text, not just the first and last lines, so the overhang
  // may be larger than what those two lines really reach.
  for (int i = 0; i < l.n; ++i) {
    int t, b;
    PDFDisplayFont *f = GetFont(l.font[(size_t)i]);
    if (isWhitespace(l.ch(i)) || !f || !f->GetGlyphExtent(l.ch(i), &t, &b)) continue;
    top = std::max(top, t);
    bottom = std::min(bottom, b);
  }
  const long long lastBaseline = baseline - P * ((long long)lines.size() - 1);
  // With Y2 10000, F 1200 and a 800 the unshifted baseline is 9040; a glyph reaching 1000 above it
  // ends at 10240, which gives 2.40 pt. Glyphs within the box give 0.
  overhangAbove = (double)std::max(0LL, baseline + l.F * top / 1000 - l.Y2) / 100;
  overhangBelow = (double)std::max(0LL, (l.Y2 - l.H) - (lastBaseline + l.F * bottom / 1000)) / 100;
  long long widest = 0;
  int curFont = -1;
  for (const Line &line : lines) {
    int s = line.start;
    if (line.continuation) {
      while (s < line.end && l.ch(s) == SPACE) ++s;
    }
    long long X = 0;
    for (int i = s; i < line.end; ++i) X += l.adv[(size_t)i];
    widest = std::max(widest, X);
    long long offset = 0;
    if (l.flags & textAlignRight) {
      offset = l.W - X;
    } else if (l.flags & textAlignCenter) {
      offset = (l.W - X) / 2;
    }
    // An empty line writes nothing, but the baseline below still moves on by one pitch.
    if (out && s < line.end) {
      PDFTextOutLine(out, (double)(l.X1 + offset) / 100, (double)baseline / 100, l.text, l.code.data(), l.advPt.data(),
                     l.font.data(), (double)l.F / 100, &curFont, s, line.end, l.rtl);
    }
    baseline -= P;
  }
  l.outWidth = (double)widest / 100;
  l.outHeight = (double)U / 100;
  l.outSize = (double)l.F / 100;
}

// Collects the operators in a buffer and appends them to out in one piece. Without out the text is
// only measured, though fonts are still entered in fontRes if it is given.
int PDFTextExporter::drawText(Object *fontRes, GString *out, wchar_t *text, int length, double x1, double y1, double x2,
                              double y2, unsigned int flags, double *width, double *height, double *size) {
  if (!out) return PDFDrawText(fontRes, nullptr, text, length, x1, y1, x2, y2, flags, width, height, size, 0);
  XBuffer buf(1024u, 4096u);
  const int done = PDFDrawText(fontRes, &buf, text, length, x1, y1, x2, y2, flags, width, height, size, 0);
  if (buf.GetLength() > 0) out->append(static_cast<const char *>(buf.GetData()), (int)buf.GetLength());
  return done;
}

int PDFTextExporter::drawTextBox(Object *fontRes, GString *out, wchar_t *text, int length, int rotation, double x1,
                                 double y1, double x2, double y2, unsigned int flags, double *width, double *height,
                                 double *size) {
  // The last argument, 0 comb cells, selects ordinary placing by alignment.
  return drawTextBox(fontRes, out, text, length, rotation, x1, y1, x2, y2, flags, width, height, size, 0);
}

int PDFTextExporter::drawTextBox(Object *fontRes, GString *out, wchar_t *text, int length, int rotation, double x1,
                                 double y1, double x2, double y2, unsigned int flags, double *width, double *height,
                                 double *size, int combCells) {
  if (!out) {
    return PDFDrawTextBox(fontRes, nullptr, text, length, rotation, x1, y1, x2, y2, flags, width, height, size,
                          combCells);
  }
  XBuffer buf(1024u, 4096u);
  const int done =
      PDFDrawTextBox(fontRes, &buf, text, length, rotation, x1, y1, x2, y2, flags, width, height, size, combCells);
  if (buf.GetLength() > 0) out->append(static_cast<const char *>(buf.GetData()), (int)buf.GetLength());
  return done;
}
