// The font-finding half of the global parameters: base fonts, configured
// font files, the system font list and the CJK fallbacks.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "fontfile/FontFileIdentifier.h"
#include "pdf/config/FontCacheFile.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/config/SysFontList.h"
#include "util/Error.h"
#include "util/GHash.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/gfile.h"

namespace {

// Finds the file behind a font name, from files named in the configuration, the font folders, or a
// scan of system fonts. Configured files wait in pending maps until a name is needed;
// settleFontFiles then moves the first readable one into the lookup table. Base fonts can wait
// likewise, each behind a once flag, until findFontFile or the check-mark query asks. CJK
// collections are served from collectionFontTable after setupSysFonts has read the cache or
// scanned and chosen fonts. The tables are guarded by paramsMutex, which is not recursive, so the
// settling and waiting steps run before a method locks it.
struct Base14FontInfo {
  const char *name;
  const char *t1FileName;
  const char *ttFileName;
};

// A row's position is also its index in baseFontOnce. A null ttFileName, as for ZapfDingbats,
// means that only the Type 1 file is searched for.
const Base14FontInfo displayFontTab[] = {
    {"Courier", "n022003l.pfb", "Courier Prime.ttf"},
    {"Courier-Bold", "n022004l.pfb", "Courier Prime Bold.ttf"},
    {"Courier-BoldOblique", "n022024l.pfb", "Courier Prime Bold Italic.ttf"},
    {"Courier-Oblique", "n022023l.pfb", "Courier Prime Italic.ttf"},
    {"Helvetica", "n019003l.pfb", "Arimo-Regular.ttf"},
    {"Helvetica-Bold", "n019004l.pfb", "Arimo-Bold.ttf"},
    {"Helvetica-BoldOblique", "n019024l.pfb", "Arimo-BoldItalic.ttf"},
    {"Helvetica-Oblique", "n019023l.pfb", "Arimo-Italic.ttf"},
    {"Symbol", "s050000l.pfb", "Arimo-Regular.ttf"},
    {"Times-Bold", "n021004l.pfb", "Tinos-Bold.ttf"},
    {"Times-BoldItalic", "n021024l.pfb", "Tinos-BoldItalic.ttf"},
    {"Times-Italic", "n021023l.pfb", "Tinos-Italic.ttf"},
    {"Times-Roman", "n021003l.pfb", "Tinos-Regular.ttf"},
    {"ZapfDingbats", "d050000l.pfb", nullptr},
};

// One CJK collection with the font names to try for it and the characters a font is tested for.
// Both lists are walked to their terminator, so a list without one would be read past its end.
struct CCFontInfo {
  const char *collection;
  const char *const *candidates; // NULL-terminated
  const unsigned int *chars;     // 0-terminated
};

// The order is the preference: the set-up loops stop at the first name that passes their tests, so
// moving a name changes which font is picked.
const char *const koreaFonts[] = {"NanumGothic",       "NanumMyeongjo", "NotoSansCJKkr",
                                  "DroidSansFallback", "SamsungKorean", nullptr};
const char *const japanFonts[] = {"NanumGothic",       "NanumMyeongjo",     "NotoSansCJKjp",
                                  "DroidSansJapanese", "DroidSansFallback", nullptr};
const char *const cnsFonts[] = {"NanumGothic", "NanumMyeongjo", "NotoSansCJKtc", "DroidSansFallback", nullptr};
const char *const gbFonts[] = {"NanumGothic", "NanumMyeongjo", "NotoSansCJKsc", "DroidSansFallback", nullptr};

// The terminating 0 means that character 0 itself cannot be tested for.
const unsigned int koreaChars[] = {0xac01, 0xb09c, 0xb2eb, 0xb784, 0};
const unsigned int japanChars[] = {0x3042, 0x3044, 0x3046, 0x3048, 0x304a, 0x97d3, 0x56fd, 0};
const unsigned int cnsChars[] = {0x97d3, 0x570b, 0};
const unsigned int gbChars[] = {0x97e9, 0x56fd, 0};

// Loops run to numBaseFonts while indexing this table, so a row added or removed without changing
// the constant must fail to compile.
static_assert(std::size(displayFontTab) == GlobalParams::numBaseFonts);

// setupSysFonts walks this table twice, first for display fonts and then for embedding fonts.
const CCFontInfo ccFontTab[] = {
    {"Adobe-Korea1", koreaFonts, koreaChars},
    {"Adobe-Japan1", japanFonts, japanChars},
    {"Adobe-CNS1", cnsFonts, cnsChars},
    {"Adobe-GB1", gbFonts, gbChars},
};

const unsigned int checkMarkChars[] = {0x2713, 0x2714, 0};

// folder/name when that file opens.
GString *fileInFolder(const std::string &folder, const char *name) {
  // A returned path belongs to the caller; when the file cannot be read the string is freed here
  // and null comes back.
  GString *path = new GString(folder.c_str());
  appendToPath(path, name);
  if (canReadFile(path->getCString())) return path;
  delete path;
  return nullptr;
}

} // namespace

void GlobalParams::setupBaseFonts(const char *dir) {
  // A set-up left pending goes first, as it would have run first.
  awaitBaseFonts();
  // Names the pending set-up has registered are already in fontFileTable, so registerBaseFont
  // leaves them alone and dir only serves those still without a file.
  registerBaseFonts(dir);
}

// Only raises a flag; no file is opened here. The release store pairs with the acquire loads in
// the await methods, so a thread that sees the flag also sees what was written before it.
void GlobalParams::setupBaseFontsWhenNeeded() { baseFontsPending.store(true, std::memory_order_release); }

// Each base font is set up when its name is first asked for, the check-mark
// flag when it is: a run that shows Helvetica opens Helvetica's file, not
// fourteen files and the check-mark font's.
void GlobalParams::awaitBaseFonts() {
  if (!baseFontsPending.load(std::memory_order_acquire)) return;
  // Fonts already asked for by name cost nothing more, since their once flags are spent.
  for (int i = 0; i < numBaseFonts; ++i) awaitBaseFont(i);
  awaitCheckMarkFont();
}

// Turns a name into its row and waits for that row alone: "__TTF__Helvetica" loses its first 7
// characters and matches row 4, "Helvetica". A name that is no base font matches nothing and
// returns at once.
void GlobalParams::awaitBaseFont(const char *fontName) {
  if (!baseFontsPending.load(std::memory_order_acquire)) return;
  // "__TTF__" + a base name is registered with that base font.
  if (!strncmp(fontName, "__TTF__", 7)) fontName += 7;
  for (int i = 0; i < numBaseFonts; ++i) {
    if (!strcmp(fontName, displayFontTab[i].name)) {
      awaitBaseFont(i);
      return;
    }
  }
}

void GlobalParams::awaitBaseFont(int i) {
  // Other threads asking for the font wait for the one set-up, and see what
  // it registered.
  std::call_once(baseFontOnce[i], [this, i] { registerBaseFont(i, nullptr, fontFolders()); });
}

void GlobalParams::awaitCheckMarkFont() {
  // The flag depends on the ZapfDingbats file, so that font is registered first, inside the same
  // once block. Later callers find the flag already computed.
  std::call_once(checkMarkFontOnce, [this] {
    awaitBaseFont("ZapfDingbats");
    setCheckMarkFlag();
  });
}

// Must be called without paramsMutex held, since settleFontFiles locks it.
void GlobalParams::settleFontFile(const char *fontName) {
  settleFontFiles(fontFileTable, &uncheckedFontFiles, fontName);
}

void GlobalParams::settleCCFontFiles() { settleFontFiles(collectionFontTable, &uncheckedCCFontFiles, nullptr); }

// name NULL: every name.
void GlobalParams::settleFontFiles(GHash *table, UncheckedFontFiles *pending, const char *name) {
  // Unreadable files are gathered under the lock and reported after it is released, so error()
  // runs with the mutex free.
  std::vector<std::pair<std::string, std::string>> missing;
  {
    std::lock_guard<std::mutex> lock(paramsMutex);
    auto settle = [&](UncheckedFontFiles::iterator it) {
      for (const auto &[path, faceIndex] : it->second) {
        // The first readable file wins. With paths A (missing), B (readable) and C, A is noted, B
        // is added, and the lookup at C ends the loop, so C is neither opened nor reported.
        if (table->lookup(it->first.c_str())) break;
        if (canReadFile(path.c_str())) {
          table->add(new GString(it->first.c_str()), new FontFileInfo(new GString(path.c_str()), faceIndex));
        } else {
          missing.emplace_back(it->first, path);
        }
      }
      // The name leaves the pending map whether or not a file was found, so its files are tried
      // and reported once. The iterator returned by erase lets the loop over all names carry on.
      return pending->erase(it);
    };
    if (name) {
      auto it = pending->find(name);
      if (it != pending->end()) settle(it);
    } else {
      for (auto it = pending->begin(); it != pending->end();) it = settle(it);
    }
  }
  for (const auto &[fontName, path] : missing) {
    GString n(fontName.c_str()), p(path.c_str());
    error(errConfig, -1, "No display font ({0:t}:{1:t})", &n, &p);
  }
}

int GlobalParams::getCheckMarkFontOk() {
  // Without a pending set-up the flag is returned as it stands, being filled in by setupBaseFonts.
  if (baseFontsPending.load(std::memory_order_acquire)) awaitCheckMarkFont();
  return checkMarkFontOk;
}

// A copy of the font folders, so a search takes no lock.
std::vector<std::string> GlobalParams::fontFolders() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  std::vector<std::string> out;
  for (int i = 0; i < fontFolderList->getLength(); ++i) {
    out.emplace_back(static_cast<GString *>(fontFolderList->get(i))->getCString());
  }
  return out;
}

// Asks nothing that waits for a pending set-up: it is that set-up.
void GlobalParams::registerBaseFonts(const char *dir) {
  GString *dirStr = dir ? new GString(dir) : nullptr;
  const std::vector<std::string> folders = fontFolders();
  for (int i = 0; i < numBaseFonts; ++i) registerBaseFont(i, dir, folders);
  if (dirStr) {
    // The folder goes in after the base fonts are registered, at the front so that later searches
    // try it before the configured folders. A folder already listed keeps its place.
    std::lock_guard<std::mutex> lock(paramsMutex);
    bool present = false;
    for (int i = 0; i < fontFolderList->getLength(); ++i) {
      present |= !static_cast<GString *>(fontFolderList->get(i))->cmp(dirStr);
    }
    if (!present) {
      fontFolderList->insert(0, dirStr->copy());
    }
  }
  delete dirStr;
  setCheckMarkFlag();
}

// A base font's configured file, else its files in dir (or NULL) and the
// folders given.
void GlobalParams::registerBaseFont(int i, const char *dir, const std::vector<std::string> &folders) {
  const Base14FontInfo &info = displayFontTab[i];
  // Moves a configured file for this name into the table first, so that the lookup below finds it
  // and the folder search is skipped.
  settleFontFile(info.name);
  {
    std::lock_guard<std::mutex> lock(paramsMutex);
    if (fontFileTable->lookup(info.name)) return;
  }
  // Tries dir first, then the folders in order, and holds no lock while files are probed.
  auto search = [&](const char *fileName) -> GString * {
    if (dir) {
      if (GString *p = fileInFolder(dir, fileName)) return p;
    }
    for (const std::string &folder : folders) {
      if (GString *p = fileInFolder(folder, fileName)) return p;
    }
    return nullptr;
  };
  GString *t1Path = search(info.t1FileName);
  GString *ttPath = info.ttFileName ? search(info.ttFileName) : nullptr;
  // With both kinds found, the Type 1 file takes the plain name and the TrueType file a prefixed
  // one: "Helvetica" gives n019003l.pfb and "__TTF__Helvetica" gives Arimo-Regular.ttf. With one
  // kind found, it takes the plain name.
  if (ttPath) {
    if (t1Path) {
      GString *ttfName = new GString("__TTF__");
      ttfName->append(info.name);
      addFontFile(ttfName, ttPath, 0);
      addFontFile(new GString(info.name), t1Path, 0);
    } else {
      addFontFile(new GString(info.name), ttPath, 0);
    }
  } else if (t1Path) {
    addFontFile(new GString(info.name), t1Path, 0);
  } else {
    error(errConfig, -1, "No display font for '{0:s}'", info.name);
  }
}

// Check marks: a Type 1 ZapfDingbats has them; other kinds are asked.
void GlobalParams::setCheckMarkFlag() {
  int ok = 0;
  int faceIndex;
  GString name("ZapfDingbats");
  GString *path;
  settleFontFile(name.getCString());
  {
    std::lock_guard<std::mutex> lock(paramsMutex);
    // Uses the locked lookup, not findFontFile, which would wait for a pending base font. The path
    // is a copy, so the file can be examined after the lock is dropped.
    path = findFontFileLocked(&name, &faceIndex);
  }
  if (path) {
    FontFileKind kind = FontFileIdentifier::identifyFile(path->getCString());
    if (kind == fontFileType1PFA || kind == fontFileType1PFB) {
      ok = 1;
    } else if (kind == fontFileCFFCID || kind == fontFileTrueType) {
      FT_Library lib;
      // FreeType returns 0 on success. If it cannot start, ok stays 0, as it does for a missing
      // font or another file kind.
      if (!FT_Init_FreeType(&lib)) {
        ok = checkTTFontGlyphs(path, faceIndex, checkMarkChars, lib) ? 1 : 0;
        FT_Done_FreeType(lib);
      }
    }
    delete path;
  }
  checkMarkFontOk = ok;
}

// Takes ownership of both strings: they go into the table, or are deleted when the name already
// has an entry. The first registration of a name therefore stands, and callers must not use the
// strings afterwards.
void GlobalParams::addFontFile(GString *fontName, GString *path, int faceIndex) {
  // Configured files of the name come first.
  settleFontFile(fontName->getCString());
  std::lock_guard<std::mutex> lock(paramsMutex);
  if (fontFileTable->lookup(fontName)) {
    delete fontName;
    delete path;
    return;
  }
  fontFileTable->add(fontName, new FontFileInfo(path, faceIndex));
}

// The returned path is a copy for the caller to delete, or null. A waiting base font and
// configured files are put in the table before the lock is taken, since both steps lock
// paramsMutex themselves.
GString *GlobalParams::findFontFile(GString *fontName, int *faceIndex) {
  awaitBaseFont(fontName->getCString());
  settleFontFile(fontName->getCString());
  std::lock_guard<std::mutex> lock(paramsMutex);
  return findFontFileLocked(fontName, faceIndex);
}

// The caller must hold paramsMutex. A table entry beats any file in the folders.
GString *GlobalParams::findFontFileLocked(GString *fontName, int *faceIndex) {
  if (faceIndex) {
    *faceIndex = 0;
  }
  if (auto *info = static_cast<FontFileInfo *>(fontFileTable->lookup(fontName))) {
    if (faceIndex) {
      *faceIndex = info->faceIndex;
    }
    return info->path->copy();
  }
  // The name is about to become part of a path, so one that isSafeFileName refuses is not looked
  // for in the folders.
  if (!isSafeFileName(fontName)) {
    return nullptr;
  }
  static const char *const exts[] = {".pfa", ".pfb", ".ttf", ".ttc"};
  // Folder order outranks extension order: a .ttc in the first folder is taken before a .pfa in
  // the second. Files found this way keep face index 0.
  for (int i = 0; i < fontFolderList->getLength(); ++i) {
    for (const char *ext : exts) {
      GString fileName(fontName);
      fileName.append(ext);
      if (GString *path =
              fileInFolder(static_cast<GString *>(fontFolderList->get(i))->getCString(), fileName.getCString())) {
        return path;
      }
    }
  }
  return nullptr;
}

// On a miss null is returned and type and faceIndex are left untouched; both pointers must be
// valid on a hit.
GString *GlobalParams::findSystemFontFile(GString *fontName, SysFontType *type, int *faceIndex) {
  setupSysFonts(nullptr);
  std::lock_guard<std::mutex> lock(paramsMutex);
  SysFontInfo *fi = systemFonts->find(fontName, false);
  if (!fi) {
    return nullptr;
  }
  *type = fi->type;
  *faceIndex = fi->fontNum;
  return fi->path->copy();
}

GString *GlobalParams::findCCFontFile(GString *collection, int *faceIndex) {
  if (faceIndex) {
    *faceIndex = 0;
  }
  // Configured collection files must be in the table before the system fonts are set up, because
  // the CJK choice weighs them.
  settleCCFontFiles();
  setupSysFonts(nullptr);
  std::lock_guard<std::mutex> lock(paramsMutex);
  auto *info = static_cast<FontFileInfo *>(collectionFontTable->lookup(collection));
  if (!info) {
    return nullptr;
  }
  if (faceIndex) {
    *faceIndex = info->faceIndex;
  }
  return info->path->copy();
}

void GlobalParams::setupSysFonts(FT_Library lib) {
  // The scan and its cache key read these tables.
  settleFontFile("__DEFAULT_EMBEDDING_TT__");
  settleCCFontFiles();
  std::lock_guard<std::mutex> lock(paramsMutex);
  // With no folders nothing is marked as scanned, so a call made after a folder is added can still
  // scan.
  if (systemFonts->isScanned() || fontFolderList->getLength() == 0) {
    return;
  }
  FontCacheSection cacheKey;
  if (!fontCacheFile.empty()) {
    // The key is taken before the scan and the same key is written with the results, so they are
    // stored against the inputs as they stood at the start.
    cacheKey = sysFontScanKey();
    if (readSysFontCache(cacheKey)) {
      return;
    }
  }
  FT_Library ownLib = nullptr;
  if (!lib) {
    if (FT_Init_FreeType(&ownLib)) {
      return;
    }
    lib = ownLib;
  }
  for (int i = 0; i < fontFolderList->getLength(); ++i) {
    systemFonts->scanTTFonts(static_cast<GString *>(fontFolderList->get(i)), lib);
  }
  if (auto *info = static_cast<FontFileInfo *>(fontFileTable->lookup("__DEFAULT_EMBEDDING_TT__"))) {
    systemFonts->addTTFont(info->path, lib);
  }
  for (int i = 0; i < fontFolderList->getLength(); ++i) {
    GString *fontMap = static_cast<GString *>(fontFolderList->get(i))->copy();
    appendToPath(fontMap, "FontMap");
    systemFonts->parseFontMapFile(fontMap);
    delete fontMap;
  }
  // The display pass must come first, since the embedding pass looks at the entry it leaves in
  // collectionFontTable.
  for (const CCFontInfo &cc : ccFontTab) {
    setupDisplayCCFontFile(lib, cc.collection, cc.candidates, cc.chars);
  }
  for (const CCFontInfo &cc : ccFontTab) {
    setupEmbeddingCCFontFile(lib, cc.collection, cc.candidates, cc.chars);
  }
  // Only a library started here is shut down; one passed in stays with the caller.
  if (ownLib) {
    FT_Done_FreeType(ownLib);
  }
  if (!fontCacheFile.empty()) {
    writeSysFontCache(cacheKey);
  }
}

// Picks the collection's font in falling preference: a system font found under the collection's
// own name, the entry already in the table, a listed candidate, then any font findForGlyphs
// offers, each tested for the characters. Last comes a candidate by name alone, untested.
void GlobalParams::setupDisplayCCFontFile(FT_Library lib, const char *collection, const char *const *candidates,
                                          const unsigned int *chars) {
  GString coll(collection);
  SysFontInfo *chosen = nullptr;
  SysFontInfo *fi = systemFonts->find(&coll, false);
  if (fi && checkTTFontGlyphs(fi->path, fi->fontNum, chars, lib)) {
    chosen = fi;
  }
  if (!chosen) {
    auto *info = static_cast<FontFileInfo *>(collectionFontTable->lookup(&coll));
    if (info && checkTTFontGlyphs(info->path, info->faceIndex, chars, lib)) {
      // The present entry passes the test, so it is kept.
      return;
    }
    for (const char *const *c = candidates; *c && !chosen; ++c) {
      GString name(*c);
      fi = systemFonts->find(&name, false);
      if (fi && checkTTFontGlyphs(fi->path, fi->fontNum, chars, lib)) {
        chosen = fi;
      }
    }
    if (!chosen) {
      chosen = systemFonts->findForGlyphs(chars, lib);
    }
    for (const char *const *c = candidates; *c && !chosen; ++c) {
      GString name(*c);
      chosen = systemFonts->find(&name, false);
    }
  }
  if (!chosen) {
    return;
  }
  // The old entry is removed and freed before the new one is added, and the path is copied so that
  // the entry has a string of its own.
  delete static_cast<FontFileInfo *>(collectionFontTable->remove(&coll));
  collectionFontTable->add(coll.copy(), new FontFileInfo(chosen->path->copy(), chosen->fontNum));
}

// Makes sure a TrueType font can be found for the collection. If the display choice is not a
// TrueType file with the characters, the first candidate that is gets an alias, for example
// "__TTF__Adobe-Korea1", in normalised form. With no such candidate nothing changes.
void GlobalParams::setupEmbeddingCCFontFile(FT_Library lib, const char *collection, const char *const *candidates,
                                            const unsigned int *chars) {
  GString coll(collection);
  auto *info = static_cast<FontFileInfo *>(collectionFontTable->lookup(&coll));
  if (info && checkTTFontGlyphs(info->path, info->faceIndex, chars, lib)) {
    FontFileKind kind = FontFileIdentifier::identifyFile(info->path->getCString());
    if (kind == fontFileTrueType || kind == fontFileTrueTypeCollection) {
      return;
    }
  }
  for (const char *const *c = candidates; *c; ++c) {
    GString name(*c);
    SysFontInfo *fi = systemFonts->find(&name, false);
    if (fi && (fi->type == sysFontTTF || fi->type == sysFontTTC) &&
        checkTTFontGlyphs(fi->path, fi->fontNum, chars, lib)) {
      GString alias("__TTF__");
      alias.append(collection);
      int bold, italic;
      GString *norm = SysFontList::normalizeName(&alias, &bold, &italic);
      systemFonts->addFontMap(norm, &name);
      delete norm;
      return;
    }
  }
}

bool GlobalParams::checkTTFontGlyphs(GString *path, int faceIndex, const unsigned int *chars, FT_Library lib) {
  // The leading :: is needed: without it the name would resolve to this member, which would call
  // itself.
  return ::checkTTFontGlyphs(path, faceIndex, chars, lib);
}

bool GlobalParams::checkTTFontGlyph(GString *path, int faceIndex, unsigned int c, FT_Library lib) {
  // Wraps the single character in the 0-terminated list that the shared check expects.
  const unsigned int chars[] = {c, 0};
  return ::checkTTFontGlyphs(path, faceIndex, chars, lib);
}
