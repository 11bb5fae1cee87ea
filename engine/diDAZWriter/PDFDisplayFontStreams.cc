// Display fonts: bringing CID fonts up to the characters used: widths of
// the CMap kind; the embedded subset, CIDSet and ToUnicode map of the
// subset kind.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "diDAZWriter/Encoder/CEncoder.h"
#include "diDAZWriter/PDFDisplayFont.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/TTSubset/TrueTypeFontSubSet.h"
#include "diDAZWriter/TTSubset/TrueTypeTables.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CachedBlockStream.h"
#include "util/GString.h"

namespace {

constexpr int defaultCIDWidth = 1000;
// One bit for each 16-bit CID: 65536 / 8 bytes.
constexpr int cidSetBytes = 8192;
constexpr unsigned long long tagMultiplier = 3141592653ULL;
// CMap operators such as beginbfchar take at most 100 entries, so longer lists are split into
// blocks.
constexpr int mappingsPerBlock = 100;
constexpr int copyChunk = 4096;
constexpr double subsetMinVersion = 1.4;

struct Glyph2Unicode {
  unsigned int cid;
  unsigned int unicode;
};

// A new Flate stream of the bytes with dict (taken over; NULL: empty).
Stream *flateStream(PDFExporter *exporter, Object *dict, const unsigned char *data, long n) {
  Object d;
  if (dict) {
    d = std::move(*dict);
  } else {
    d.initDict(exporter->GetDocument()->getXRef());
  }
  CEncoder *chain = exporter->OpenStreamEncoder(&d, 1);
  if (!chain) return nullptr;
  // A short write drops the chain together with its stream, so the caller gets either the complete
  // stream or null.
  if (n > 0 && chain->Encode(const_cast<unsigned char *>(data), n) != n) {
    exporter->DeleteStreamEncoder(chain);
    return nullptr;
  }
  return exporter->CloseStreamEncoder(chain);
}

// The writer object behind a reference or writer object; NULL otherwise.
XPDObj *recordOf(PDFExporter *exporter, Object *o) {
  // A direct object has no record of its own, so it gives null just like a missing entry.
  return o && (o->isRef() || o->isPtr()) ? exporter->GetWriter()->TouchObjectX(o) : nullptr;
}

Object *dictOf(XPDObj *rec) { return rec && rec->GetObj() && rec->GetObj()->isDict() ? rec->GetObj() : nullptr; }

// The single descendant's record of a Type0 font dictionary.
XPDObj *descendantOf(PDFExporter *exporter, Object *font) {
  Object descendants, first;
  if (!font->dictLookupNF("DescendantFonts", &descendants)->isArray() || descendants.arrayGetLength() != 1)
    return nullptr;
  descendants.arrayGetNF(0, &first);
  return recordOf(exporter, &first);
}

void bumpSerial(Object *font) {
  Object serial;
  font->dictLookup("Serial", &serial);
  // A missing, negative or non-integer serial restarts at 0, and so does the largest int, which
  // would overflow: 4 becomes 5, 0x7fffffff becomes 0.
  const int next = serial.isInt() && serial.getInt() >= 0 && serial.getInt() < 0x7fffffff ? serial.getInt() + 1 : 0;
  serial.initInt(next);
  font->dictSet("Serial", &serial);
}

} // namespace

int PDFDisplayFont::_compareGLYPH2UNICODE(const void *a, const void *b) {
  const auto *x = static_cast<const Glyph2Unicode *>(a), *y = static_cast<const Glyph2Unicode *>(b);
  return (int)(x->cid & 0xffff) - (int)(y->cid & 0xffff);
}

// The code map goes from character to CID. New widths are gathered first, and the font's objects
// are touched only when there are some; the W array is then rebuilt from the whole width map, so
// widths from earlier calls stay in it. Returns 1 when W was rewritten and 0 otherwise, which
// covers both nothing new and a failed lookup.
int PDFDisplayFont::UpdateCIDWidthTable(PDFExporter *exporter) {
  if (!fontObj || !codeMap || codeMap->getLength() == 0 || !exporter || !exporter->GetWriter()) return 0;
  if (!widthMap) widthMap = std::make_unique<IHashMap>();
  bool added = false;
  IHashMapIter *iter;
  int u, cid;
  codeMap->startIter(&iter);
  while (codeMap->getNext(&iter, &u, &cid)) {
    if (widthMap->lookup(cid, nullptr)) continue;
    const int w = glyphAdvance(glyphIndex((unsigned int)u));
    // PDF assumes a width of 1000 for a CID missing from W, so such a width is not stored. It is
    // measured again on the next call.
    if (w != defaultCIDWidth) {
      widthMap->add(cid, w);
      added = true;
    }
  }
  if (!added) return 0;

  Object *font = dictOf(recordOf(exporter, fontObj.get()));
  if (!font) return 0;
  Object descendants, first;
  if (!font->dictLookupNF("DescendantFonts", &descendants)->isArray() || descendants.arrayGetLength() < 1) return 0;
  descendants.arrayGetNF(0, &first);
  XPDObj *descRec = recordOf(exporter, &first);
  if (!descRec && first.isDict()) {
    // A direct descendant moves into an object of its own.
    Object value, v, array;
    first.copy(&value);
    descRec = exporter->GetWriter()->NewObject();
    descRec->SetObj(&value);
    array.initArray(exporter->GetDocument()->getXRef());
    array.arrayAdd(v.initPtr(descRec));
    font->dictSet("DescendantFonts", &array);
  }
  Object *desc = dictOf(descRec);
  if (!desc) return 0;
  Object wNF;
  XPDObj *wRec = recordOf(exporter, desc->dictLookupNF("W", &wNF));
  // An indirect W is refilled in place; a direct or missing one is replaced by a new object.
  if (!wRec) {
    wRec = exporter->GetWriter()->NewObject();
    Object ptr;
    desc->dictSet("W", ptr.initPtr(wRec));
  }
  std::vector<uint64_t> pairs;
  int w;
  widthMap->startIter(&iter);
  while (widthMap->getNext(&iter, &cid, &w)) {
    // Packs the CID above the width, so CID 5 with width 500 becomes 0x501f4. The clamp keeps a
    // negative or huge width from spilling into the CID's bits.
    if (w != defaultCIDWidth) pairs.push_back(((uint64_t)(cid & 0xffff) << 16) | (uint64_t)std::clamp(w, 0, 0xfffe));
  }
  Object array;
  array.initArray(exporter->GetDocument()->getXRef());
  CreateCIDWidthTable(defaultCIDWidth, pairs, &array);
  wRec->SetObj(&array);
  if (fontObj->isPtr()) bumpSerial(font);
  forgetCachedFont(exporter);
  return 1;
}

// Order matters: the CIDSet stream comes first because its bits yield the subset tag, which the
// font names and the font file then carry. A CIDSet, FontFile2 or ToUnicode entry that is absent
// or direct is passed over. A stream that can't be made is noted in code while the other steps
// still run, and the result is then 0.
int PDFDisplayFont::UpdateDisplayCIDFontSubset(PDFExporter *exporter) {
  if (!exporter || !exporter->GetWriter()) return 0;
  XDiDAZWriter *writer = exporter->GetWriter();
  if (writer->GetPDFVersion() < subsetMinVersion) writer->SetPDFVersion(subsetMinVersion);
  if (!fontObj && !CreateFontObject(exporter, nullptr)) return 0;
  if (fontObj->isRef()) {
    XPDObj *rec = writer->TouchObjectX(fontObj.get());
    if (!rec) return 0;
    fontObj->initPtr(rec);
  }
  Object *font = dictOf(recordOf(exporter, fontObj.get()));
  if (!font) return 0;
  Object *desc = dictOf(descendantOf(exporter, font));
  Object descriptorNF;
  Object *descriptor = desc ? dictOf(recordOf(exporter, desc->dictLookupNF("FontDescriptor", &descriptorNF))) : nullptr;

  int code = 0;
  // Six letters, a plus sign and the terminator fill the 8 bytes. CreateCIDSetStream overwrites
  // just the letters, and does so even when its stream fails.
  char tag[8] = "XXXXXX+";
  Object nf;
  if (XPDObj *cidSet = descriptor ? recordOf(exporter, descriptor->dictLookupNF("CIDSet", &nf)) : nullptr) {
    if (Stream *str = CreateCIDSetStream(exporter, tag)) {
      Object v;
      cidSet->SetObj(v.initStream(str));
    } else {
      code = displayFontErrCIDSet;
    }
  }
  const char *base = GetName();
  // The dictionary names and the name given to the font file builder have to agree, so one string
  // serves them all.
  const std::string tagged = std::string(tag) + (base ? base : "");
  Object name;
  if (descriptor) descriptor->dictSet("FontName", name.initName(tagged.c_str()));
  if (desc) desc->dictSet("BaseFont", name.initName(tagged.c_str()));
  font->dictSet("BaseFont", name.initName(tagged.c_str()));
  if (XPDObj *file = descriptor ? recordOf(exporter, descriptor->dictLookupNF("FontFile2", &nf)) : nullptr) {
    if (Stream *str = CreateFontFile2Stream(exporter, tagged.c_str())) {
      Object v;
      file->SetObj(v.initStream(str));
    } else {
      code = displayFontErrFontFile;
    }
  }
  if (desc && codeMap) {
    std::vector<uint64_t> pairs;
    IHashMapIter *iter;
    int u, gid;
    codeMap->startIter(&iter);
    while (codeMap->getNext(&iter, &u, &gid)) {
      // Here the mapped value serves as glyph index and CID at once, so it keys the width
      // directly. Widths of 1000 are passed on too, and two characters sharing a glyph give the
      // same pair twice.
      pairs.push_back(((uint64_t)(gid & 0xffff) << 16) | (uint64_t)std::clamp(glyphAdvance((unsigned)gid), 0, 0xfffe));
    }
    Object w;
    w.initArray(exporter->GetDocument()->getXRef());
    CreateCIDWidthTable(defaultCIDWidth, pairs, &w);
    desc->dictSet("W", &w);
  }
  if (XPDObj *toUnicode = recordOf(exporter, font->dictLookupNF("ToUnicode", &nf))) {
    if (Stream *str = CreateToUnicodeStream(exporter)) {
      Object v;
      toUnicode->SetObj(v.initStream(str));
    } else {
      code = displayFontErrToUnicode;
    }
  }
  bumpSerial(font);
  forgetCachedFont(exporter);
  return code == 0 ? 1 : 0;
}

// One pass sets a bit for each used CID; the bits then feed both the stream and a hash that
// becomes the tag. The same set of CIDs therefore gives the same tag, whatever order the map is
// walked in.
Stream *PDFDisplayFont::CreateCIDSetStream(PDFExporter *exporter, char *tag) {
  std::vector<unsigned char> bits(cidSetBytes, 0);
  int maxCID = -1;
  if (codeMap) {
    IHashMapIter *iter;
    int u, cid;
    codeMap->startIter(&iter);
    while (codeMap->getNext(&iter, &u, &cid)) {
      // The mask keeps the byte index below 8192. CID 10 lands in byte 1 with table entry 2.
      cid &= 0xffff;
      bits[(size_t)(cid >> 3)] |= gUsedBits[cid & 7];
      maxCID = std::max(maxCID, cid);
    }
  }
  // Trailing zero bytes are left out: a highest CID of 10 gives 2 bytes, an empty map 0 bytes.
  const int used = maxCID < 0 ? 0 : maxCID / 8 + 1;
  unsigned long long h = 0;
  for (int i = 0; i < used; i += 8) {
    unsigned long long w = 0;
    for (int k = 7; k >= 0; --k) w = (w << 8) | (i + k < used ? bits[(size_t)(i + k)] : 0);
    h = h * tagMultiplier + w;
  }
  for (int i = 0; i < 6; ++i) {
    // Takes base-26 digits from the low end: a hash of 27 gives BBAAAA, an empty set AAAAAA.
    tag[i] = (char)('A' + h % 26);
    h /= 26;
  }
  return flateStream(exporter, nullptr, bits.data(), used);
}

std::string PDFDisplayFont::ToUnicodeText() {
  std::vector<Glyph2Unicode> entries;
  if (codeMap) {
    IHashMapIter *iter;
    int u, cid;
    codeMap->startIter(&iter);
    while (codeMap->getNext(&iter, &u, &cid)) entries.push_back({(unsigned)cid & 0xffff, (unsigned)u});
  }
  // The order by CID puts runs side by side; the second key makes the output the same for any walk
  // order of the map.
  std::sort(entries.begin(), entries.end(), [](const Glyph2Unicode &a, const Glyph2Unicode &b) {
    return a.cid != b.cid ? a.cid < b.cid : a.unicode < b.unicode;
  });
  struct Range {
    unsigned first, last, unicode;
  };
  std::vector<Glyph2Unicode> singles;
  std::vector<Range> ranges;
  size_t i = 0;
  while (i < entries.size()) {
    const Glyph2Unicode &s = entries[i];
    size_t j = i + 1;
    // Values beyond U+FFFF are surrogate pairs: always single mappings.
    while (s.unicode <= 0xffff && j < entries.size() && entries[j].unicode <= 0xffff &&
           entries[j].cid - s.cid == entries[j].unicode - s.unicode && entries[j].cid != s.cid &&
           (entries[j].unicode >> 8) == (s.unicode >> 8)) {
      // A run goes on while CID and character have moved by the same distance from its start, so
      // CIDs 36, 37, 38 for A, B, C give one range 0024 to 0026 from 0041. The characters' high
      // byte must stay the same because a bfrange counts up in the last byte alone: 00ff and 0100
      // are kept apart.
      ++j;
    }
    if (j - i == 1) {
      singles.push_back(s);
    } else {
      ranges.push_back({s.cid, entries[j - 1].cid, s.unicode});
    }
    i = j;
  }
  std::string out = "/CIDInit /Procset findresource begin\n12 dict begin\nbegincmap\n/CMapType 2 def\n"
                    "1 begincodespacerange\n<0000><ffff>\nendcodespacerange\n";
  char line[64];
  for (size_t b = 0; b < singles.size(); b += mappingsPerBlock) {
    const size_t n = std::min(singles.size() - b, (size_t)mappingsPerBlock);
    snprintf(line, sizeof line, "%d beginbfchar\n", (int)n);
    out += line;
    for (size_t k = b; k < b + n; ++k) {
      const unsigned u = singles[k].unicode;
      if (u > 0xffff) {
        // Splits the code point into a surrogate pair: for U+1F600 v is f600, giving d83d and
        // de00.
        const unsigned v = u - 0x10000;
        snprintf(line, sizeof line, "<%04X><%04X%04X>\n", singles[k].cid, 0xd800 + (v >> 10), 0xdc00 + (v & 0x3ff));
      } else {
        snprintf(line, sizeof line, "<%04X><%04X>\n", singles[k].cid, u);
      }
      out += line;
    }
    out += "endbfchar\n";
  }
  for (size_t b = 0; b < ranges.size(); b += mappingsPerBlock) {
    const size_t n = std::min(ranges.size() - b, (size_t)mappingsPerBlock);
    snprintf(line, sizeof line, "%d beginbfrange\n", (int)n);
    out += line;
    for (size_t k = b; k < b + n; ++k) {
      snprintf(line, sizeof line, "<%04x><%04x><%04x>\n", ranges[k].first, ranges[k].last, ranges[k].unicode);
      out += line;
    }
    out += "endbfrange\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

Stream *PDFDisplayFont::CreateToUnicodeStream(PDFExporter *exporter) {
  const std::string text = ToUnicodeText();
  return flateStream(exporter, nullptr, reinterpret_cast<const unsigned char *>(text.data()), (long)text.size());
}

Stream *PDFDisplayFont::CreateFontFile2Stream(PDFExporter *exporter, const char *taggedName) {
  if (!fontFile || !face) return nullptr;
  TrueTypeTables tables(nullptr, fontFile->getCString(), (int)face->face_index);
  auto *sub = new TrueTypeFontSubSet(&tables, nullptr, 0);
  if (codeMap) {
    IHashMapIter *iter;
    int u, gid;
    codeMap->startIter(&iter);
    while (codeMap->getNext(&iter, &u, &gid)) sub->addUsedGlyph(gid, u);
  }
  Object none;
  // The subset is first written uncompressed to a scratch stream, because Length1 needs its size
  // and goes into the dictionary before the encoder opens.
  auto *tmp = new CachedBlockStream(exporter->GetTempFileBlockCache(), &none);
  const int len = sub->process(taggedName, tmp);
  delete sub;
  Stream *result = nullptr;
  if (len > 0 && !tmp->getLastError()) {
    Object dict, v;
    dict.initDict(exporter->GetDocument()->getXRef());
    dict.dictSet("Length1", v.initInt(len));
    CEncoder *chain = exporter->OpenStreamEncoder(&dict, 1);
    bool ok = chain != nullptr;
    std::vector<unsigned char> chunk(copyChunk);
    tmp->seek(0);
    for (int done = 0; ok && done < len;) {
      const long n = tmp->read(reinterpret_cast<char *>(chunk.data()), std::min(copyChunk, len - done));
      // A read of nothing counts as failure, so a stream shorter than len can't keep the loop
      // going. A length of 10000 is copied as 4096, 4096 and 1808.
      ok = n > 0 && chain->Encode(chunk.data(), n) == n;
      done += (int)n;
    }
    if (ok) {
      result = exporter->CloseStreamEncoder(chain);
    } else if (chain) {
      exporter->DeleteStreamEncoder(chain);
    }
  }
  delete tmp;
  return result;
}
