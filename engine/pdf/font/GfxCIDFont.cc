// Composite (Type 0) fonts: CMap, ToUnicode, widths and CID-to-glyph map.
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "pdf/config/GlobalParams.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/CMap.h"
#include "pdf/font/CharCodeToUnicode.h"
#include "pdf/font/GfxFont.h"
#include "pdf/gfx/GfxParseGuard.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

// CIDs are 16-bit; a longer CIDToGIDMap stream carries nothing usable.
constexpr int maxCIDToGIDLen = 0x10000;

// Orders W ranges by their first CID. getAdvance bisects on that field, so readWidths and
// readSimpleWidths both sort with this functor once their entries are collected. Entries that
// start at the same CID have no defined order among themselves.
struct CmpWidthExcepFunctor {
  bool operator()(const GfxFontCIDWidthExcep &w1, const GfxFontCIDWidthExcep &w2) const { return w1.first < w2.first; }
};

// The same order for the vertical ranges of W2, which getAdvance bisects separately.
struct CmpWidthExcepVFunctor {
  bool operator()(const GfxFontCIDWidthExcepV &w1, const GfxFontCIDWidthExcepV &w2) const {
    return w1.first < w2.first;
  }
};

} // namespace

// Builds the font from a Type 0 dictionary and its first descendant. Each failed step returns with
// ok still false, and GfxFontDict drops such a font. The steps depend on one another: the
// collection name comes first because readToUnicode compares it and the CMap parser takes it.
GfxCIDFont::GfxCIDFont(XRef *xref, const char *tagA, Ref idA, GString *nameA, GfxFontType typeA, Ref embFontIDA,
                       Dict *fontDict)
    : GfxFont(tagA, idA, nameA, typeA, embFontIDA), collection(nullptr), ctuUsesCharCode(true), ctuIsGuess(false),
      cidToGID(nullptr), cidToGIDLen(0) {
  // Widths are in text space units, a thousandth of the numbers in the file. The pointers and
  // counts are set before the first early return, because the destructor runs on a half-built font
  // too and hands both arrays to gfree.
  widths.defWidth = 1.0;
  widths.defHeight = -1.0;
  widths.defVY = 0.880;
  widths.exceps = nullptr;
  widths.nExceps = 0;
  widths.excepsV = nullptr;
  widths.nExcepsV = 0;

  Object descendants, desFontDictObj;
  if (!fontDict->lookup("DescendantFonts", &descendants)->isArray() || descendants.arrayGetLength() == 0) {
    error(errSyntaxError, -1, "Missing or empty DescendantFonts entry in Type 0 font");
    return;
  }
  if (!descendants.arrayGet(0, &desFontDictObj)->isDict()) {
    error(errSyntaxError, -1, "Bad descendant font in Type 0 font");
    return;
  }
  Dict *desFontDict = desFontDictObj.getDict();
  // The descriptor belongs to the descendant, not to the Type 0 dictionary, so flags, ascent and
  // descent are read from there.
  readFontDescriptor(xref, desFontDict);

  Object sysInfo, registry, ordering;
  if (!desFontDict->lookup("CIDSystemInfo", &sysInfo)->isDict()) {
    error(errSyntaxError, -1, "Missing CIDSystemInfo dictionary in Type 0 descendant font");
    return;
  }
  sysInfo.dictLookup("Registry", &registry);
  sysInfo.dictLookup("Ordering", &ordering);
  if (!registry.isString() || !ordering.isString()) {
    error(errSyntaxError, -1, "Invalid CIDSystemInfo dictionary in Type 0 descendant font");
    return;
  }
  // Registry "Adobe" and Ordering "Japan1" give "Adobe-Japan1". This joined form is what the
  // comparisons and the lookups in globalParams use as a key; the font owns the string.
  collection = registry.getString()->copy()->append('-')->append(ordering.getString());

  readToUnicode(xref, fontDict, desFontDict);

  Object encObj;
  // A font without an Encoding is refused, since no CMap means no way to cut a string into codes
  // and CIDs.
  if (fontDict->lookup("Encoding", &encObj)->isNull()) {
    error(errSyntaxError, -1, "Missing Encoding entry in Type 0 font");
    return;
  }
  if (!(cMap = adoptRef(CMap::parse(nullptr, collection, &encObj)))) {
    return;
  }

  if (type == fontCIDType0COT || type == fontCIDType2) {
    readCIDToGIDMap(desFontDict);
  }
  readWidths(desFontDict);
  // Set last, so that ok means the collection, the CMap and the widths are all in place.
  ok = true;
}

// Builds a CID font out of a simple font's dictionary, for makeCJKSimpleFont. There is no
// descendant: the caller names the collection and the CMap, the embedded font is marked absent
// with -1, and the Unicode map is indexed by CID, hence ctuUsesCharCode is false.
GfxCIDFont::GfxCIDFont(XRef *xref, const char *tagA, Ref idA, GString *nameA, Dict *fontDict, const char *collectionA,
                       const char *cMapNameA)
    : GfxFont(tagA, idA, nameA, fontCIDType2, Ref{-1, -1}), collection(new GString(collectionA)),
      ctuUsesCharCode(false), ctuIsGuess(false), cidToGID(nullptr), cidToGIDLen(0) {
  widths.defWidth = 1.0;
  widths.defHeight = -1.0;
  widths.defVY = 0.880;
  widths.exceps = nullptr;
  widths.nExceps = 0;
  widths.excepsV = nullptr;
  widths.nExcepsV = 0;
  readFontDescriptor(xref, fontDict);
  GString cMapName(cMapNameA);
  // The CMap must exist before the loop below and readSimpleWidths, which both ask it for the CIDs
  // of single bytes.
  if (!(cMap = adoptRef(CMap::parse(nullptr, collection, &cMapName)))) return;
  ctu = adoptRef(globalParams ? globalParams->getCIDToUnicode(collection) : nullptr);
  // The collections leave some of the CIDs of the single-byte codes
  // without Unicode (GB1's half-width Roman): they are ASCII.
  if (ctu) {
    // The collection's map is copied before it is changed, so that other holders of it do not see
    // this font's additions.
    RefPtr<CharCodeToUnicode> own = adoptRef(ctu->copy());
    for (unsigned int c = 0x20; c < 0x7F; ++c) {
      const char byte = (char)c;
      CharCode code;
      int used;
      const CharCode cid = cMap->getCID(&byte, 1, &code, &used);
      Unicode u[CharCodeToUnicode::maxUnicodeString];
      // Fills only real gaps: the byte must be a complete code by itself, its CID must lie inside
      // the table, and the table must have no Unicode for it. For byte 0x41 with an unmapped CID,
      // that CID is then mapped to U+0041.
      if (cid != 0 && used == 1 && cid < own->getLength() &&
          own->mapToUnicode(cid, u, CharCodeToUnicode::maxUnicodeString) == 0) {
        own->setMapping(cid, &c, 1);
      }
    }
    ctu = std::move(own);
  }
  readSimpleWidths(fontDict);
  ok = true;
}

// Turns the byte widths of a simple font into CID widths. The default width comes from the most
// common width among the lead bytes, and each single-byte code gets an exception of its own, so
// getAdvance can treat the result like a W array.
void GfxCIDFont::readSimpleWidths(Dict *fontDict) {
  // The dictionary gives one width per byte: a double-byte character is as
  // wide as its two bytes, which files give the same width.
  double bytes[256];
  bool given[256] = {};
  Object w;
  // Widths[i] belongs to byte FirstChar + i: with FirstChar 32, the first entry sets bytes[32].
  // Entries that would pass 255 are ignored, as is the whole array when FirstChar is out of range.
  const int first = fontDict->lookupInt("FirstChar").value_or(0);
  if (fontDict->lookup("Widths", &w)->isArray() && first >= 0 && first < 256) {
    for (int i = 0; i < w.arrayGetLength() && first + i < 256; ++i) {
      Object v;
      // A zero or negative width counts as not given, so the defaults further down apply. An
      // element of bytes is only meaningful where given is true.
      if (w.arrayGet(i, &v)->isNum() && v.getNum() > 0) {
        bytes[first + i] = 0.001 * v.getNum();
        given[first + i] = true;
      }
    }
  }
  std::map<double, int> leadWidths;
  for (int c = 0x81; c < 0xFF; ++c) {
    if (given[c]) ++leadWidths[bytes[c]];
  }
  int most = 0;
  for (const auto &[width, count] : leadWidths) {
    // If 100 lead bytes have width 0.5 and 3 have 0.6, the default becomes 2 * 0.5 = 1.0. The map
    // runs in ascending order and the test is strict, so on a tie the smaller width stays. Widths
    // of 1.5 and more are passed over, and with no lead widths at all the default of 1.0 remains.
    if (count > most && width < 1.5) {
      most = count;
      widths.defWidth = 2 * width;
    }
  }
  // The single-byte codes (ASCII) are half-width unless the file says.
  std::vector<GfxFontCIDWidthExcep> exceps;
  for (int c = 0; c < 0x80; ++c) {
    const char byte = (char)c;
    CharCode code;
    int used;
    const CharCode cid = cMap->getCID(&byte, 1, &code, &used);
    // CID 0 means the CMap has no character here, and a used count other than 1 means the byte is
    // not a whole code. Neither gets an exception.
    if (cid == 0 || used != 1) continue;
    exceps.push_back({cid, cid, given[c] ? bytes[c] : 0.5});
  }
  std::sort(exceps.begin(), exceps.end(), CmpWidthExcepFunctor());
  if (exceps.empty()) return;
  // The array comes from gmallocn rather than new because the destructor releases it with gfree,
  // the same as the array that readWidths grows.
  widths.exceps = static_cast<GfxFontCIDWidthExcep *>(gmallocn((int)exceps.size(), sizeof(GfxFontCIDWidthExcep)));
  std::copy(exceps.begin(), exceps.end(), widths.exceps);
  widths.nExceps = (int)exceps.size();
}

// Frees what is held by plain pointer. The CMap and the Unicode map sit in reference-counting
// pointers and give up their references by themselves.
GfxCIDFont::~GfxCIDFont() {
  delete collection;
  gfree(widths.exceps);
  gfree(widths.excepsV);
  gfree(cidToGID);
}

// Finds the map from text to Unicode, trying in turn the cache, the font's own ToUnicode and the
// collection's CID map. ctuUsesCharCode records which index the result takes: a character code for
// the first two, a CID for the last. getNextChar depends on that flag.
void GfxCIDFont::readToUnicode(XRef *xref, Dict *fontDict, Dict *desFontDict) {
  (void)desFontDict;
  CharCodeToUnicodeCache *cache = xref ? xref->getToUnicodeCache() : nullptr;
  GString *cacheTag = nullptr;
  Object tuRef;
  fontDict->lookupNF("ToUnicode", &tuRef);
  Ref r;
  // Only a ToUnicode given by reference has a number to serve as key: object 12, generation 0
  // becomes "ctu-12-0". A direct or missing one leaves cacheTag null and is not cached.
  if (cache && gfxGetObjRef(&tuRef, &r)) {
    cacheTag = GString::format("ctu-{0:d}-{1:d}", r.num, r.gen);
    ctu = adoptRef(cache->getCharCodeToUnicode(cacheTag));
  }
  if (!ctu) {
    ctu = adoptRef(readToUnicodeCMap(fontDict, 16, nullptr));
    if (ctu) {
      // An Identity-encoded font's codes are CIDs: the collection fills gaps.
      Object encObj;
      fontDict->lookup("Encoding", &encObj);
      if (encObj.isName("Identity-H") || encObj.isName("Identity-V")) {
        if (RefPtr<CharCodeToUnicode> cid =
                adoptRef(globalParams ? globalParams->getCIDToUnicode(collection) : nullptr)) {
          // Merging changes the map in place, so a shared one is copied first.
          if (ctu->isShared()) {
            ctu = adoptRef(ctu->copy());
          }
          ctu->mergeCIDToUnicode(cid.get());
        }
      }
      // The merge above comes before this step, so a later cache hit returns the filled map. The
      // map takes over the tag here; clearing cacheTag keeps the delete below from freeing it a
      // second time.
      if (cacheTag) {
        ctu->setTag(cacheTag);
        cacheTag = nullptr;
        cache->add(ctu.get());
      }
    }
  }
  delete cacheTag;
  if (!ctu) {
    ctuUsesCharCode = false;
    if (!collection->cmp("Adobe-Identity") || !collection->cmp("Adobe-UCS")) {
      ctu = adoptRef(CharCodeToUnicode::makeIdentityMapping());
      // An identity map is a real answer for Adobe-UCS but only a guess for Adobe-Identity, whose
      // CIDs carry no character meaning. The flag keeps getCIDToUnicodeForSubstitute from choosing
      // glyphs by it.
      ctuIsGuess = !collection->cmp("Adobe-Identity");
    } else if (!(ctu = adoptRef(globalParams ? globalParams->getCIDToUnicode(collection) : nullptr))) {
      error(errSyntaxError, -1, "Unknown character collection '{0:t}'", collection);
    }
  }
  // A configured remapping for this font's name makes a map of its own:
  // the map in hand may be shared with other fonts.
  if (ctu && name && globalParams) {
    if (RefPtr<CharCodeToUnicode> utu = adoptRef(globalParams->getUnicodeToUnicode(name))) {
      ctu = adoptRef(ctu->remapped(utu.get()));
    }
  }
}

// Reads the explicit CID-to-glyph table. When the entry is absent or the name Identity, cidToGID
// stays null and cidToGIDLen stays 0, which stands for no table.
void GfxCIDFont::readCIDToGIDMap(Dict *desFontDict) {
  Object obj;
  desFontDict->lookup("CIDToGIDMap", &obj);
  if (obj.isNull() || obj.isNone() || obj.isName("Identity")) {
    return;
  }
  if (!obj.isStream()) {
    error(errSyntaxError, -1, "Invalid CIDToGIDMap entry in CID font");
    return;
  }
  int size = 64;
  cidToGID = static_cast<int *>(gmallocn(size, sizeof(int)));
  cidToGIDLen = 0;
  Stream *str = obj.getStream();
  str->reset();
  int c1, c2;
  // Two bytes make one entry, high byte first: 0x01 0x2C is glyph 300, and the entry's position is
  // the CID. An odd byte at the end of the stream is dropped because the second read fails.
  while ((c1 = str->getChar()) != EOF && (c2 = str->getChar()) != EOF) {
    if (cidToGIDLen == maxCIDToGIDLen) {
      error(errSyntaxWarning, -1, "CIDToGIDMap longer than {0:d} entries", maxCIDToGIDLen);
      break;
    }
    if (cidToGIDLen == size) {
      size *= 2;
      cidToGID = static_cast<int *>(greallocn(cidToGID, size, sizeof(int)));
    }
    cidToGID[cidToGIDLen++] = (c1 << 8) + c2;
  }
  str->close();
}

// Reads DW, W, DW2 and W2 of the descendant, scaling by 0.001. Defaults set by the constructor
// stay where an entry is absent. Both arrays end up sorted by first CID, as the searches in
// getAdvance require.
void GfxCIDFont::readWidths(Dict *desFontDict) {
  if (auto dw = desFontDict->lookupInt("DW")) {
    widths.defWidth = 0.001 * *dw;
  }

  Object obj;

  int excepsSize = 0;
  if (desFontDict->lookup("W", &obj)->isArray()) {
    int i = 0;
    while (i + 1 < obj.arrayGetLength()) {
      Object o1, o2;
      obj.arrayGet(i, &o1);
      obj.arrayGet(i + 1, &o2);
      // The list form: 10 [500 600] gives CID 10 the width 0.5 and CID 11 the width 0.6, each as a
      // range of one CID.
      if (o1.isInt() && o2.isArray()) {
        int n = o2.arrayGetLength();
        if (widths.nExceps + n > excepsSize) {
          // Room for the whole list is made at once, rounded up to a multiple of 16: 5 entries
          // held plus 14 new ones is 19, which becomes 32. The inner loop can then store without
          // further checks.
          excepsSize = (widths.nExceps + n + 15) & ~15;
          widths.exceps =
              static_cast<GfxFontCIDWidthExcep *>(greallocn(widths.exceps, excepsSize, sizeof(GfxFontCIDWidthExcep)));
        }
        CharCode c = static_cast<CharCode>(o1.getInt());
        for (int j = 0; j < n; ++j) {
          Object w;
          if (o2.arrayGet(j, &w)->isNum()) {
            widths.exceps[widths.nExceps++] = {c, c, 0.001 * w.getNum()};
            ++c;
          } else {
            error(errSyntaxError, -1, "Bad widths array in Type 0 font");
          }
        }
        i += 2;
      } else if (o1.isInt() && o2.isInt() && i + 2 < obj.arrayGetLength()) {
        Object w;
        if (obj.arrayGet(i + 2, &w)->isNum()) {
          if (widths.nExceps == excepsSize) {
            excepsSize += 16;
            widths.exceps =
                static_cast<GfxFontCIDWidthExcep *>(greallocn(widths.exceps, excepsSize, sizeof(GfxFontCIDWidthExcep)));
          }
          widths.exceps[widths.nExceps++] = {static_cast<CharCode>(o1.getInt()), static_cast<CharCode>(o2.getInt()),
                                             0.001 * w.getNum()};
        } else {
          error(errSyntaxError, -1, "Bad widths array in Type 0 font");
        }
        i += 3;
      } else {
        error(errSyntaxError, -1, "Bad widths array in Type 0 font");
        // Moves on by one element only, so that reading can pick up again at the next place where
        // a valid group starts.
        ++i;
      }
    }
    std::sort(widths.exceps, widths.exceps + widths.nExceps, CmpWidthExcepFunctor());
  }
  obj.free();

  if (desFontDict->lookup("DW2", &obj)->isArray() && obj.arrayGetLength() == 2) {
    Object v;
    if (obj.arrayGet(0, &v)->isNum()) {
      // The first DW2 number is the vertical position of the origin, the second the vertical
      // advance: [880 -1000] gives 0.88 and -1.0, the same as the built-in defaults.
      widths.defVY = 0.001 * v.getNum();
    }
    v.free();
    if (obj.arrayGet(1, &v)->isNum()) {
      widths.defHeight = 0.001 * v.getNum();
    }
  }
  obj.free();

  // The capacity now counts the vertical array, which starts out unallocated, so the count left
  // from W must not carry over.
  excepsSize = 0;
  if (desFontDict->lookup("W2", &obj)->isArray()) {
    int i = 0;
    while (i + 1 < obj.arrayGetLength()) {
      Object o1, o2;
      obj.arrayGet(i, &o1);
      obj.arrayGet(i + 1, &o2);
      if (o1.isInt() && o2.isArray()) {
        // Each CID takes three numbers in this form, so a third of the length is the most entries
        // the loop can add.
        int n = o2.arrayGetLength() / 3;
        if (widths.nExcepsV + n > excepsSize) {
          excepsSize = (widths.nExcepsV + n + 15) & ~15;
          widths.excepsV = static_cast<GfxFontCIDWidthExcepV *>(
              greallocn(widths.excepsV, excepsSize, sizeof(GfxFontCIDWidthExcepV)));
        }
        CharCode c = static_cast<CharCode>(o1.getInt());
        for (int j = 0; j + 2 < o2.arrayGetLength(); j += 3) {
          Object h, vx, vy;
          if (o2.arrayGet(j, &h)->isNum() && o2.arrayGet(j + 1, &vx)->isNum() && o2.arrayGet(j + 2, &vy)->isNum()) {
            // The order is advance, origin x, origin y: 5 [-900 450 880] gives CID 5 a height of
            // -0.9 and an origin at (0.45, 0.88).
            widths.excepsV[widths.nExcepsV++] = {c, c, 0.001 * h.getNum(), 0.001 * vx.getNum(), 0.001 * vy.getNum()};
            ++c;
          } else {
            error(errSyntaxError, -1, "Bad widths (W2) array in Type 0 font");
          }
        }
        i += 2;
      } else if (o1.isInt() && o2.isInt() && i + 4 < obj.arrayGetLength()) {
        Object h, vx, vy;
        if (obj.arrayGet(i + 2, &h)->isNum() && obj.arrayGet(i + 3, &vx)->isNum() &&
            obj.arrayGet(i + 4, &vy)->isNum()) {
          if (widths.nExcepsV == excepsSize) {
            excepsSize += 16;
            widths.excepsV = static_cast<GfxFontCIDWidthExcepV *>(
                greallocn(widths.excepsV, excepsSize, sizeof(GfxFontCIDWidthExcepV)));
          }
          widths.excepsV[widths.nExcepsV++] = {static_cast<CharCode>(o1.getInt()), static_cast<CharCode>(o2.getInt()),
                                               0.001 * h.getNum(), 0.001 * vx.getNum(), 0.001 * vy.getNum()};
        } else {
          error(errSyntaxError, -1, "Bad widths (W2) array in Type 0 font");
        }
        i += 5;
      } else {
        error(errSyntaxError, -1, "Bad widths (W2) array in Type 0 font");
        ++i;
      }
    }
    std::sort(widths.excepsV, widths.excepsV + widths.nExcepsV, CmpWidthExcepVFunctor());
  }
}

int GfxCIDFont::getWMode() { return cMap ? cMap->getWMode() : 0; }

// Gives the advance and origin offset of a CID, starting from the defaults and replacing them when
// a range covers it. The result tells whether such a range was found; in vertical mode that refers
// to W2 ranges alone.
bool GfxCIDFont::getAdvance(CharCode cid, double *dx, double *dy, double *ox, double *oy) const {
  bool found = false;
  if (cMap && cMap->getWMode() == 1) {
    *dx = 0;
    *dy = widths.defHeight;
    // Half the width: the vertical origin sits over the glyph's middle.
    double w = widths.defWidth;
    // Finds the last range that starts at or before the CID. With starts 1, 34 and 231 and CID 40,
    // m = 1 moves a to 1, m = 2 moves b to 2, and the search stops at the range from 34. The test
    // before it guarantees that range 0 qualifies.
    if (widths.nExceps > 0 && cid >= widths.exceps[0].first) {
      int a = 0, b = widths.nExceps;
      while (b - a > 1) {
        int m = (a + b) / 2;
        if (widths.exceps[m].first <= cid) a = m;
        else b = m;
      }
      // The range found may end before the CID, in a gap between ranges; the default then stands.
      if (cid <= widths.exceps[a].last) w = widths.exceps[a].width;
    }
    *ox = w / 2;
    *oy = widths.defVY;
    if (widths.nExcepsV > 0 && cid >= widths.excepsV[0].first) {
      int a = 0, b = widths.nExcepsV;
      while (b - a > 1) {
        int m = (a + b) / 2;
        if (widths.excepsV[m].first <= cid) a = m;
        else b = m;
      }
      if (cid <= widths.excepsV[a].last) {
        *dy = widths.excepsV[a].height;
        *ox = widths.excepsV[a].vx;
        *oy = widths.excepsV[a].vy;
        found = true;
      }
    }
    return found;
  }
  *dx = widths.defWidth;
  *dy = *ox = *oy = 0;
  if (widths.nExceps > 0 && cid >= widths.exceps[0].first) {
    int a = 0, b = widths.nExceps;
    while (b - a > 1) {
      int m = (a + b) / 2;
      if (widths.exceps[m].first <= cid) a = m;
      else b = m;
    }
    if (cid <= widths.exceps[a].last) {
      *dx = widths.exceps[a].width;
      found = true;
    }
  }
  return found;
}

// Takes one character off the string and returns the number of bytes used. On return *code holds
// the CID, not the character code; the code itself is used only to look up Unicode when the map is
// indexed that way.
int GfxCIDFont::getNextChar(const char *s, int len, CharCode *code, Unicode *u, int uSize, int *uLen, double *dx,
                            double *dy, double *ox, double *oy) {
  // Without a string or a Unicode buffer the call is a plain width query: *code is then an input
  // and must already hold a CID.
  if (!s || !u) {
    getAdvance(*code, dx, dy, ox, oy);
    return 2;
  }
  *uLen = 0;
  if (!cMap || len < 1) {
    *code = 0;
    *dx = *dy = 0;
    return 1;
  }
  CharCode c;
  int n;
  CharCode cid = cMap->getCID(s, len, &c, &n);
  *code = cid;
  if (ctu) {
    if (ctuUsesCharCode) {
      *uLen = ctu->mapToUnicode(c, u, uSize);
    } else if (!(cid == 0 && embFontID.num <= 0)) {
      *uLen = ctu->mapToUnicode(cid, u, uSize);
    }
  }
  getAdvance(cid, dx, dy, ox, oy);
  return n;
}

// The caller receives a reference of its own and has to release it.
CharCodeToUnicode *GfxCIDFont::getToUnicode() { return newRef(ctu.get()); }

// Tells whether character codes and CIDs are the same numbers, in which case a map indexed by code
// can serve as one indexed by CID. A font without a CMap counts as such.
bool GfxCIDFont::codesAreCIDs() {
  GString *cMapName = cMap ? cMap->getCMapName() : nullptr;
  return !cMap || cMap->isIdentity() || (cMapName && (!cMapName->cmp("Identity-H") || !cMapName->cmp("Identity-V")));
}

// Gives a Unicode map indexed by CID for picking glyphs in a substitute font, or null when the
// Unicode is unknown or guessed. The collection's own map is preferred to one rebuilt through the
// CMap. The caller owns the reference returned.
CharCodeToUnicode *GfxCIDFont::getCIDToUnicodeForSubstitute() {
  if (!ctu || ctuIsGuess) {
    return nullptr;
  }
  if (ctuUsesCharCode && !codesAreCIDs()) {
    // The ToUnicode map is indexed by code, the glyphs by CID.
    if (CharCodeToUnicode *byCID = globalParams ? globalParams->getCIDToUnicode(collection) : nullptr) {
      return byCID;
    }
    return getCIDToUnicodeThroughCodes();
  }
  return getToUnicode();
}

// Rebuilds a CID-indexed map by running every code that has Unicode through the CMap. It first
// collects the pairs, since the table's size is only known once the largest CID is.
CharCodeToUnicode *GfxCIDFont::getCIDToUnicodeThroughCodes() {
  if (!ctu || ctuIsGuess || !ctuUsesCharCode || ctu->isIdentity() || codesAreCIDs()) {
    return nullptr;
  }
  // The CID of a code: the code's bytes are as many as the CMap takes for
  // it, which only trying tells.
  auto cidOf = [this](unsigned int code) -> unsigned int {
    for (int n = 1; n <= 4; ++n) {
      // Skips lengths too short for the code: 0x1234 >> 8 is not 0, so one byte is not tried and
      // the bytes 12 34 are. The n < 4 test also avoids a shift by 32, which is undefined for a
      // 32-bit value.
      if (n < 4 && code >> (8 * n)) continue;
      char bytes[4];
      for (int i = 0; i < n; ++i) bytes[i] = (char)(code >> (8 * (n - 1 - i)));
      unsigned int c;
      int used;
      const unsigned int cid = cMap->getCID(bytes, n, &c, &used);
      // The CMap must consume exactly these bytes and report the same code. Otherwise a shorter
      // code at the front could be mistaken for this one.
      if (used == n && c == code && cid != 0) return cid;
    }
    return 0;
  };
  std::vector<std::pair<unsigned int, unsigned int>> cidCodes;
  unsigned int maxCID = 0;
  for (unsigned int code = 0; code < ctu->getLength(); ++code) {
    Unicode u[CharCodeToUnicode::maxUnicodeString];
    if (ctu->mapToUnicode(code, u, CharCodeToUnicode::maxUnicodeString) < 1) continue;
    const unsigned int cid = cidOf(code);
    // The upper bound keeps the table allocated below to at most 65536 entries.
    if (cid == 0 || cid >= (unsigned int)maxCIDToGIDLen) continue;
    cidCodes.emplace_back(cid, code);
    maxCID = std::max(maxCID, cid);
  }
  if (cidCodes.empty()) {
    return nullptr;
  }
  CharCodeToUnicode *byCID = CharCodeToUnicode::makeTable(maxCID + 1);
  // Where several codes give one CID, the first code's Unicode stands.
  std::vector<bool> taken(maxCID + 1, false);
  for (const auto &[cid, code] : cidCodes) {
    if (taken[cid]) continue;
    taken[cid] = true;
    Unicode u[CharCodeToUnicode::maxUnicodeString];
    const int n = ctu->mapToUnicode(code, u, CharCodeToUnicode::maxUnicodeString);
    byCID->setMapping(cid, u, n);
  }
  return byCID;
}

// Tells whether a CID can only be understood as a glyph number: codes pass through unchanged and
// the collection gives CIDs no meaning. That holds for Adobe-Identity and for collections without
// a Unicode map.
bool GfxCIDFont::cidsAreGlyphNumbers() {
  if (!cMap || !codesAreCIDs() || !collection || !collection->cmp("Adobe-UCS")) return false;
  if (!collection->cmp("Adobe-Identity")) return true;
  RefPtr<CharCodeToUnicode> byCID = adoptRef(globalParams ? globalParams->getCIDToUnicode(collection) : nullptr);
  return !byCID;
}

CMap *GfxCIDFont::getCMap() { return newRef(cMap.get()); }

// The string still belongs to the CMap, so callers must not delete it.
GString *GfxCIDFont::getCollection() { return cMap ? cMap->getCollection() : nullptr; }

bool GfxCIDFont::isFixedWidth() const {
  double w1 = widths.defWidth, w2 = 0;
  bool have2 = false;
  for (int i = 0; i < widths.nExceps; ++i) {
    double w = widths.exceps[i].width;
    if (w == w1) continue;
    if (!have2) {
      w2 = w;
      have2 = true;
    } else if (w != w2) {
      return false;
    }
  }
  return true;
}
