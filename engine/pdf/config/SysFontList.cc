/*
 * Keeps a flat list of font faces read through FreeType and answers lookups by name and style or
 * by needed characters. Names go through normalizeName both when a face is stored and when one is
 * asked for, so differently spelled requests meet on one key. Scanning a folder feeds each plain
 * file to addTTFont, which appends one entry per accepted face. Aliases sit in a separate map that
 * find consults after a direct miss. The list owns its entries, and an earlier entry wins over a
 * later one.
 */
#include "pdf/config/SysFontList.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "util/GHash.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/gfile.h"

namespace {

// A collection header may claim any count; no real collection comes near.
constexpr unsigned int maxFacesPerFile = 1024;

// The length test comes first, so the pointer never lands before the start of a short string.
bool endsWith(GString *s, const char *suffix) {
  int n = static_cast<int>(strlen(suffix));
  return s->getLength() >= n && !strcmp(s->getCString() + s->getLength() - n, suffix);
}

// Removes suffix when the name is at least minLen long and ends with it.
bool cutSuffix(GString *s, int minLen, const char *suffix) {
  if (s->getLength() >= minLen && endsWith(s, suffix)) {
    s->del(s->getLength() - static_cast<int>(strlen(suffix)), static_cast<int>(strlen(suffix)));
    return true;
  }
  return false;
}

// Reads big-endian: bytes 00 01 00 00 give 0x00010000. *ok is only ever cleared, so a caller sets
// it once, chains several reads and tests it at the end.
unsigned int readU32(FILE *f, bool *ok) {
  unsigned char b[4];
  if (fread(b, 1, 4, f) != 4) {
    *ok = false;
    return 0;
  }
  return (static_cast<unsigned int>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

} // namespace

// Takes over nameA and pathA, which the destructor deletes.
SysFontInfo::SysFontInfo(GString *nameA, int boldA, int italicA, GString *pathA, SysFontType typeA, int fontNumA)
    : name(nameA), bold(boldA), italic(italicA), path(pathA), type(typeA), fontNum(fontNumA) {}

SysFontInfo::~SysFontInfo() {
  delete name;
  delete path;
}

// Compares the face index too, which the overload by name leaves out; neither looks at the path.
bool SysFontInfo::match(SysFontInfo *fi) const {
  return !strcasecmp(name->getCString(), fi->name->getCString()) && bold == fi->bold && italic == fi->italic &&
         fontNum == fi->fontNum;
}

bool SysFontInfo::match(GString *nameA, int boldA, int italicA) const {
  return !strcasecmp(name->getCString(), nameA->getCString()) && bold == boldA && italic == italicA;
}

SysFontList::SysFontList()
    : sysFontInfos(new GList()), scannedFlag(0), scannedFolders(new GHash(true)), fontAliasMap(new GHash(true)) {}

SysFontList::~SysFontList() {
  for (int i = 0; i < sysFontInfos->getLength(); ++i) {
    delete static_cast<SysFontInfo *>(sysFontInfos->get(i));
  }
  delete sysFontInfos;
  delete scannedFolders;
  // The alias values are strings and must go with the map, while scannedFolders holds plain
  // integers.
  deleteGHash(fontAliasMap, GString);
}

int SysFontList::getLength() const { return sysFontInfos->getLength(); }

void SysFontList::addFont(SysFontInfo *fi) { sysFontInfos->append(fi); }

std::vector<std::pair<std::string, std::string>> SysFontList::getAliases() const {
  std::vector<std::pair<std::string, std::string>> out;
  GHashIter *iter;
  GString *key;
  void *val;
  fontAliasMap->startIter(&iter);
  while (fontAliasMap->getNext(&iter, &key, &val)) {
    out.emplace_back(key->getCString(), static_cast<GString *>(val)->getCString());
  }
  return out;
}

SysFontInfo *SysFontList::get(int i) const { return static_cast<SysFontInfo *>(sysFontInfos->get(i)); }

// The order of the cuts matters, since each exposes the next suffix: "TimesNewRomanPS-BoldMT"
// loses the hyphen, then "MT", then "Bold" (setting *bold), then "PS", leaving "TimesNewRoman".
// The minimum lengths exceed the suffix by one, so a name that is nothing but "Bold" is kept
// rather than emptied. The caller owns the result.
GString *SysFontList::normalizeName(GString *name, int *bold, int *italic) {
  GString *s = new GString();
  for (int i = 0; i < name->getLength(); ++i) {
    char c = name->getChar(i);
    if (c != ' ' && c != ',' && c != '-' && c != '@') {
      s->append(c);
    }
  }
  cutSuffix(s, 3, "MT");
  cutSuffix(s, 8, "Regular");
  if (cutSuffix(s, 7, "Italic")) {
    *italic = 1;
  } else if (cutSuffix(s, 9, "Oblique")) {
    *italic = 1;
  } else {
    *italic = 0;
  }
  *bold = cutSuffix(s, 5, "Bold") ? 1 : 0;
  cutSuffix(s, 3, "MT");
  cutSuffix(s, 3, "PS");
  cutSuffix(s, 10, "IdentityH");
  return s;
}

SysFontInfo *SysFontList::findExact(GString *name, int bold, int italic) {
  for (int i = 0; i < getLength(); ++i) {
    if (get(i)->match(name, bold, italic)) {
      return get(i);
    }
  }
  return nullptr;
}

// Tries the wanted style first, then gives up bold, then both styles: a bold italic request tests
// (1,1), (0,1) and (0,0). The entry returned stays owned by the list.
SysFontInfo *SysFontList::find(GString *name, bool exact) {
  int bold, italic;
  GString *key = normalizeName(name, &bold, &italic);
  SysFontInfo *fi = findExact(key, bold, italic);
  if (!fi && !exact) {
    // The alias is looked up under the normalized name, but its target is compared as stored. The
    // style flags remain those of the requested name, and the fallbacks below use the new key.
    if (GString *alias = static_cast<GString *>(fontAliasMap->lookup(key))) {
      delete key;
      key = alias->copy();
      fi = findExact(key, bold, italic);
    }
  }
  if (!fi && bold) {
    fi = findExact(key, 0, italic);
  }
  if (!fi && (bold || italic)) {
    fi = findExact(key, 0, 0);
  }
  delete key;
  return fi;
}

// Opens the listed faces one after another until one fits, so a miss costs a pass over the whole
// list.
SysFontInfo *SysFontList::findForGlyphs(const unsigned int *chars, FT_Library lib) {
  for (int i = 0; i < getLength(); ++i) {
    if (checkTTFontGlyphs(get(i)->path, get(i)->fontNum, chars, lib)) {
      return get(i);
    }
  }
  return nullptr;
}

int SysFontList::addTTFont(GString *path, FT_Library lib) {
  FILE *f = openFile(path->getCString(), "rb");
  if (!f) {
    return 0;
  }
  bool ok = true;
  unsigned int tag = readU32(f, &ok);
  unsigned int nFonts = 1;
  if (ok && tag == 0x74746366) { // "ttcf"
    // A collection header holds a version, skipped here, then the face count and the offset of
    // each face. Only the first face's tag is read and checked.
    readU32(f, &ok);
    nFonts = readU32(f, &ok);
    unsigned int offset = readU32(f, &ok);
    if (ok && gfseek(f, offset, SEEK_SET) == 0) {
      tag = readU32(f, &ok);
    } else {
      ok = false;
    }
  }
  fclose(f);
  // A short read, another tag or a collection of zero faces adds nothing.
  if (!ok || (tag != 0x00010000 && tag != 0x00020000) || nFonts < 1) {
    return 0;
  }
  if (nFonts > maxFacesPerFile) {
    nFonts = maxFacesPerFile;
  }
  SysFontType type = nFonts == 1 ? sysFontTTF : sysFontTTC;
  int added = 0;
  for (unsigned int i = 0; i < nFonts; ++i) {
    FT_Face face;
    // FreeType returns nonzero on failure; that face is skipped and the rest are still tried.
    if (FT_New_Face(lib, path->getCString(), static_cast<FT_Long>(i), &face)) {
      continue;
    }
    GString *name = nullptr;
    if (const char *psName = FT_Get_Postscript_Name(face)) {
      name = new GString(psName);
    } else if (face->family_name) {
      // Without a PostScript name, family and style are joined: "Foo Sans" and "Bold" make "Foo
      // SansBold", which normalizes to "FooSans".
      name = new GString(face->family_name);
      if (face->style_name) {
        name->append(face->style_name);
      }
    }
    if (name && !find(name, true)) {
      int b, it;
      GString *norm = normalizeName(name, &b, &it);
      // The stored flags come from the face's style name; those that normalizeName found are
      // dropped.
      const char *style = face->style_name;
      int bold = style && strstr(style, "Bold") ? 1 : 0;
      int italic = style && strstr(style, "Italic") ? 1 : 0;
      sysFontInfos->append(new SysFontInfo(norm, bold, italic, path->copy(), type, static_cast<int>(i)));
      ++added;
    }
    delete name;
    // Must come after the last use of style, which points into the face.
    FT_Done_Face(face);
  }
  return added;
}

void SysFontList::scanTTFonts(GString *dir, FT_Library lib) {
  // Set even when the folder was scanned before or yields no font.
  scannedFlag = 1;
  if (scannedFolders->lookup(dir)) {
    return;
  }
  GDir gdir(dir->getCString(), true);
  while (GDirEntry *entry = gdir.getNextEntry()) {
    // Subfolders are not entered.
    if (!entry->isDir()) {
      GString *path = dir->copy();
      appendToPath(path, entry->getName()->getCString());
      addTTFont(path, lib);
      delete path;
    }
    delete entry;
  }
  scannedFolders->add(dir->copy(), 2);
}

int SysFontList::parseFontMapFile(GString *path) {
  FILE *f = openFile(path->getCString(), "r");
  if (!f) {
    return 0;
  }
  int added = 0;
  char buf[512];
  while (getLine(buf, 511, f)) {
    // Tokens as in configuration lines: blanks separate, quotes group.
    GString *toks[3] = {nullptr, nullptr, nullptr};
    int n = 0;
    const char *p = buf;
    while (*p) {
      if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') {
        ++p;
        continue;
      }
      const char *start;
      GString *t;
      if (*p == '"' || *p == '\'') {
        char q = *p++;
        start = p;
        while (*p && *p != q) ++p;
        t = new GString(start, static_cast<int>(p - start));
        if (*p) ++p;
      } else {
        start = p;
        while (*p && !(*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
        t = new GString(start, static_cast<int>(p - start));
      }
      if (n < 3) {
        toks[n] = t;
      } else {
        delete t;
      }
      // Counts tokens beyond the three kept, so a line with more than two is rejected below.
      ++n;
    }
    // The first definition of an alias wins here, whereas addFontMap replaces an earlier one.
    if (n == 2 && toks[0]->getChar(0) != '#' && !fontAliasMap->lookup(toks[0])) {
      fontAliasMap->add(toks[0], toks[1]);
      // The map now holds both strings, so the cleanup loop must not delete them.
      toks[0] = toks[1] = nullptr;
      ++added;
    }
    for (GString *t : toks) {
      delete t;
    }
  }
  fclose(f);
  return added;
}

// Stores copies; the caller keeps its strings.
void SysFontList::addFontMap(GString *alias, GString *fontName) {
  delete static_cast<GString *>(fontAliasMap->remove(alias));
  fontAliasMap->add(alias->copy(), fontName->copy());
}

bool checkTTFontGlyphs(GString *path, int faceIndex, const unsigned int *chars, FT_Library lib) {
  FT_Face face;
  if (!lib || FT_New_Face(lib, path->getCString(), faceIndex, &face)) {
    return false;
  }
  bool ok = true;
  for (const unsigned int *c = chars; *c && ok; ++c) {
    // Glyph index 0 means the font lacks the character. An empty list passes if the face opens.
    ok = FT_Get_Char_Index(face, *c) != 0;
  }
  FT_Done_Face(face);
  return ok;
}
