/*
 * Builds the engine's parameter object with its defaults, reads one configuration over them, and
 * then answers lookups for glyph names, encodings, CMaps, Unicode maps and key bindings.
 * Configured folders and files are stored in hashes and lists while the configuration is parsed;
 * the lookups turn them into open files or parsed maps on request. Those tables are shared between
 * threads under paramsMutex, while the Unicode-map and CMap caches have a mutex each. Code that
 * already holds paramsMutex must not call a lookup that locks it or one of the cache mutexes.
 * Values are plain owning pointers for the most part, so the destructor has to match the
 * constructor member by member.
 */
#include "pdf/config/GlobalParams.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fontfile/FontEncodingTables.h"
#include "pdf/config/ResourceFile.h"
#include "pdf/config/SysFontList.h"
#include "pdf/config/UserDirs.h"
#include "pdf/font/BuiltinFontTables.h"
#include "pdf/font/CMap.h"
#include "pdf/font/CharCodeToUnicode.h"
#include "pdf/font/NameToCharCode.h"
#include "pdf/font/NameToUnicodeTables.h"
#include "pdf/font/UnicodeMap.h"
#include "pdf/font/UnicodeMapTables.h"
#include "text/PDFDocEncoding.h"
#include "util/GHash.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/gfile.h"
#include "util/gmem.h"

std::mutex s_mutex_gfx;
std::mutex *const mutex_gfx = &s_mutex_gfx;

GlobalParams *globalParams = nullptr;

const char *const GlobalParams::systemConfigFile = "/usr/local/etc/zezevorc";

namespace {

// The list stores untyped pointers, so the caller has to name the element type for the right
// destructor to run. A null list is accepted, which lets owners pass a member that was not filled.
template <class T> void deleteGList(GList *list) {
  if (!list) return;
  for (int i = 0; i < list->getLength(); ++i) {
    delete static_cast<T *>(list->get(i));
  }
  delete list;
}

} // namespace

// The length test has to come before the searches, because strchr and strstr stop at the first
// NUL. A five-byte name "ab", NUL, "/c" has strlen 2, not 5, and is refused before its slash could
// be missed. Two dots are refused anywhere, so "a..b" fails as well.
bool isSafeFileName(GString *name) {
  if (!name || name->getLength() == 0) return false;
  const char *s = name->getCString();
  if (static_cast<int>(strlen(s)) != name->getLength()) return false; // a NUL inside
  return !strchr(s, '/') && !strstr(s, "..");
}

FontFileInfo::~FontFileInfo() { delete path; }

// Takes over the three strings, which the destructor frees; pass copies of strings that are owned
// elsewhere.
PSFontParam16::PSFontParam16(GString *nameA, int wModeA, GString *psFontNameA, GString *encodingA)
    : name(nameA), wMode(wModeA), psFontName(psFontNameA), encoding(encodingA) {}

PSFontParam16::~PSFontParam16() {
  delete name;
  delete psFontName;
  delete encoding;
}

KeyBinding::KeyBinding(int codeA, int modsA, int contextA, GList *cmdsA)
    : code(codeA), mods(modsA), context(contextA), cmds(cmdsA) {}

// Frees the command strings along with their list, which is why getKeyBinding hands out copies.
KeyBinding::~KeyBinding() { deleteGList<GString>(cmds); }

//------------------------------------------------------------------------
// construction

GString *GlobalParams::getUserConfigFile() {
  // The string from getUserConfigDir is extended and handed on, so the caller has to delete the
  // result.
  GString *dir = getUserConfigDir();
  if (!dir) return nullptr;
  return appendToPath(dir, "zezevorc");
}

// The null text selects the search for a configuration file in the other constructor.
GlobalParams::GlobalParams(const char *cfgFileName) : GlobalParams(cfgFileName, nullptr) {}

GlobalParams::GlobalParams(const char *cfgFileName, const GString *cfgText) {
  // The mutexes are members (constructed first); s_mutex_gfx is static.

  // macRomanByName is filled at its first use: few documents need it.
  macRomanByName = nullptr;
  baseDirectory = getUserDataDir();
  if (!baseDirectory) baseDirectory = new GString();

  // These members are raw pointers that the destructor deletes, and the parser fills several of
  // them. Each needs its value before parseFile runs and before the early return for an empty
  // text.
  glyphNameToUnicode = new NameToCharCode();
  collectionToUnicodeFiles = new GHash(true);
  unicodeToUnicodeFileTable = new GHash(true);
  unicodeMapFileTable = new GHash(true);
  cMapFoldersByCollection = new GHash(true);
  toUnicodeFolders = new GList();
  fontFileTable = new GHash(true);
  fontFolderList = new GList();
  collectionFontTable = new GHash(true);
  systemFonts = new SysFontList();
  psFile = nullptr;
  psPaperWidth = 612;
  psPaperHeight = 792;
  psImageableLLX = psImageableLLY = 0;
  // The imageable area starts as the full page, here 0, 0 to 612, 792, so the paper size has to be
  // set before these two lines.
  psImageableURX = psPaperWidth;
  psImageableURY = psPaperHeight;
  psCrop = 1;
  psExpandSmaller = 0;
  psShrinkLarger = 1;
  psCenter = 1;
  psDuplex = 0;
  psLevel = psLevel2;
  psResidentFontTable = new GHash(true);
  psResidentFont16List = new GList();
  psResidentFontCCList = new GList();
  psEmbedType1 = psEmbedTrueType = psEmbedCIDPostScript = psEmbedCIDTrueType = 1;
  psFontPassthrough = psPreload = psOPI = psASCIIHex = psUncompressPreloadedImages = 0;
  psRasterResolution = 300;
  psRasterMono = psAlwaysRasterize = 0;
  textEncoding = new GString("Latin1");
  textEOL = eolUnix;
  textPageBreaks = 1;
  textKeepTinyChars = 0;
  initialZoom = new GString("125");
  continuousView = 0;
  enableT1lib = enableFreeType = 1;
  disableFreeTypeHinting = 0;
  antialias = vectorAntialias = 1;
  antialiasPrinting = 0;
  strokeAdjust = 0;
  screenType = screenUnset;
  screenSize = screenDotRadius = -1;
  screenGamma = 1.0;
  screenBlackThreshold = 0.0;
  screenWhiteThreshold = 1.0;
  minLineWidth = 0.0;
  drawAnnotations = 1;
  overprintPreview = 0;
  launchCommand = urlCommand = movieCommand = nullptr;
  mapNumericCharNames = 1;
  mapUnknownCharNames = 0;
  // Most runs ask for no key binding: the defaults are made at the first use.
  bindingList = nullptr;
  printCommands = errQuiet = 0;
  checkMarkFontOk = 0;
  includeStack = new GList();

  language = new GString();
  collectionToUnicodeCache = new CharCodeToUnicodeCache(4);
  unicodeToUnicodeMapCache = new CharCodeToUnicodeCache(4);
  encodingMapCache = new UnicodeMapCache();
  cMapObjectCache = new CMapCache();

  // The built-in glyph names are a compile-time table (builtinNameToUnicode);
  // glyphNameToUnicode holds only what nameToUnicode files add over it.

  auto addMap = [this](UnicodeMap *map) {
    // adoptRef takes over the reference made by new, so builtinUnicodeMaps holds the one reference
    // and drops it when the member is destroyed. The destructor therefore has no line for these
    // maps.
    builtinUnicodeMaps.emplace(map->getEncodingName()->getCString(), adoptRef(map));
  };
  addMap(new UnicodeMap("Latin1", 0, latin1UnicodeMapRanges,
                        static_cast<int>(sizeof(latin1UnicodeMapRanges) / sizeof(UnicodeMapRange))));
  addMap(new UnicodeMap("ASCII7", 0, ascii7UnicodeMapRanges,
                        static_cast<int>(sizeof(ascii7UnicodeMapRanges) / sizeof(UnicodeMapRange))));
  addMap(new UnicodeMap("Symbol", 0, symbolUnicodeMapRanges, symbolUnicodeMapRangeCount));
  addMap(new UnicodeMap("ZapfDingbats", 0, zapfDingbatsUnicodeMapRanges, zapfDingbatsUnicodeMapRangeCount));
  addMap(new UnicodeMap("UTF-8", 1, &mapUTF8));
  addMap(new UnicodeMap("UCS-2", 1, &mapUCS2));
  addMap(new UnicodeMap("UCS-2LE", 1, &mapUCS2LE));
  addMap(new UnicodeMap("PDFDOC", 0, &mapPDFDoc));

  // The text given; else the given file; else the per-user file, then the
  // system file.
  FILE *f = nullptr;
  GString *fileName = nullptr;
  if (cfgText) {
    fileName = new GString(cfgFileName && cfgFileName[0] ? cfgFileName : "(configuration)");
    // fmemopen refuses an empty buffer; an empty text has no lines anyway.
    if (cfgText->getLength() == 0) {
      delete fileName;
      return;
    }
    // The stream reads straight from the string's buffer, so cfgText must stay unchanged until
    // fclose. Mode "r" means that nothing is written through the cast pointer.
    f = fmemopen(const_cast<char *>(cfgText->getCString()), static_cast<size_t>(cfgText->getLength()), "r");
  } else if (cfgFileName && cfgFileName[0]) {
    fileName = new GString(cfgFileName);
    f = openFile(fileName->getCString(), "r");
  }
  // A named file that does not open also leads here, not just a missing name. With cfgText given,
  // both fallbacks are skipped even if fmemopen failed, and the defaults then stand.
  if (!f && !cfgText) {
    delete fileName;
    fileName = getUserConfigFile();
    f = fileName ? openFile(fileName->getCString(), "r") : nullptr;
  }
  // Also reached when there is no per-user folder: fileName is then null, which delete accepts.
  if (!f && !cfgText) {
    delete fileName;
    fileName = new GString(systemConfigFile);
    f = openFile(fileName->getCString(), "r");
  }
  if (f) {
    parseFile(fileName, f);
    fclose(f);
  }
  delete fileName;
}

GlobalParams::~GlobalParams() {
  delete macRomanByName;
  delete baseDirectory;
  delete glyphNameToUnicode;
  deleteGHash(collectionToUnicodeFiles, GString);
  deleteGHash(unicodeToUnicodeFileTable, GString);
  deleteGHash(unicodeMapFileTable, GString);
  {
    // The values here are lists of strings, so each needs deleteGList; deleting a value as a
    // single object would leave its strings behind. The hash itself goes after the loop because
    // the iterator walks it.
    GHashIter *iter;
    GString *key;
    void *val;
    cMapFoldersByCollection->startIter(&iter);
    while (cMapFoldersByCollection->getNext(&iter, &key, &val)) {
      deleteGList<GString>(static_cast<GList *>(val));
    }
    delete cMapFoldersByCollection;
  }
  deleteGList<GString>(toUnicodeFolders);
  deleteGHash(fontFileTable, FontFileInfo);
  deleteGList<GString>(fontFolderList);
  deleteGHash(collectionFontTable, FontFileInfo);
  delete systemFonts;
  delete psFile;
  deleteGHash(psResidentFontTable, GString);
  deleteGList<PSFontParam16>(psResidentFont16List);
  deleteGList<PSFontParam16>(psResidentFontCCList);
  delete textEncoding;
  delete initialZoom;
  delete launchCommand;
  delete urlCommand;
  delete movieCommand;
  if (bindingList) deleteGList<KeyBinding>(bindingList);
  deleteGList<GString>(includeStack);
  delete language;
  delete collectionToUnicodeCache;
  delete unicodeToUnicodeMapCache;
  delete encodingMapCache;
  delete cMapObjectCache;
}

//------------------------------------------------------------------------
// lookups

unsigned int GlobalParams::mapNameToUnicode(const char *charName) { return mapNameToUnicode(charName, true); }

// Configured names win over the built-in table, and dingbatNames limits the built-in one alone.
// With dingbatNames false, "a192" gives 0 unless a nameToUnicode file defines it. A configured
// value of 0 counts as not found and falls through.
unsigned int GlobalParams::mapNameToUnicode(const char *charName, bool dingbatNames) {
  if (unsigned int u = glyphNameToUnicode->lookup(charName)) {
    return u;
  }
  if (!dingbatNames && isZapfDingbatsGlyphName(charName)) {
    return 0;
  }
  return builtinNameToUnicode(charName);
}

int GlobalParams::getMacRomanCharCode(const char *charName) {
  // call_once makes other threads wait until the table is filled; after that it is just read, so
  // the lookup needs no mutex.
  std::call_once(macRomanOnce, [this] {
    // Codes from 255 down: a name at several codes keeps its lowest.
    macRomanByName = new NameToCharCode();
    for (int i = 255; i >= 0; --i) {
      // Codes without a glyph name have a null entry and are skipped.
      if (macRomanEncoding[i]) {
        macRomanByName->add(macRomanEncoding[i], static_cast<unsigned int>(i));
      }
    }
  });
  return static_cast<int>(macRomanByName->lookup(charName));
}

UnicodeMap *GlobalParams::getResidentUnicodeMap(GString *encodingName) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  auto it = builtinUnicodeMaps.find(encodingName->getCString());
  // The new reference is taken while the lock is held and belongs to the caller, who must release
  // it. Null means that the encoding is not built in.
  return it == builtinUnicodeMaps.end() ? nullptr : newRef(it->second.get());
}

// Locks paramsMutex itself, so the caller must not hold it. An open file is the caller's to close;
// null means either no configured file or one that does not open.
FILE *GlobalParams::getUnicodeMapFile(GString *encodingName) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  GString *fileName = static_cast<GString *>(unicodeMapFileTable->lookup(encodingName));
  return fileName ? openFile(fileName->getCString(), "r") : nullptr;
}

FILE *GlobalParams::openInFolder(GString *dir, GString *name, const char *mode) {
  // Works on a copy because appendToPath changes its argument, and dir is the entry in the
  // configured folder list.
  GString *path = dir->copy();
  appendToPath(path, name->getCString());
  FILE *f = openResourceFile(path->getCString(), mode);
  delete path;
  return f;
}

FILE *GlobalParams::findCMapFile(GString *collection, GString *cMapName) {
  // cMapName becomes part of a path, so both names are checked before a folder is tried.
  if (!isSafeFileName(collection) || !isSafeFileName(cMapName)) {
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(paramsMutex);
  GList *list = static_cast<GList *>(cMapFoldersByCollection->lookup(collection));
  // Folders are tried in list order and the first file that opens wins. A collection without
  // folders gives a null list and skips the loop.
  for (int i = 0; list && i < list->getLength(); ++i) {
    if (FILE *f = openInFolder(static_cast<GString *>(list->get(i)), cMapName, "rb")) {
      return f;
    }
  }
  return nullptr;
}

FILE *GlobalParams::findToUnicodeFile(GString *name) {
  if (!isSafeFileName(name)) {
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(paramsMutex);
  for (int i = 0; i < toUnicodeFolders->getLength(); ++i) {
    if (FILE *f = openInFolder(static_cast<GString *>(toUnicodeFolders->get(i)), name, "rb")) {
      return f;
    }
  }
  return nullptr;
}

// Tries the cache, then a CMap in the ToUnicode folders, then the file configured for the
// collection. For "Adobe-Japan1" the folders are searched for "Adobe-Japan1-UCS2". Parsing runs
// with paramsMutex held, so two threads do not parse one collection at the same time, but a parser
// must not call back into a method that locks it.
CharCodeToUnicode *GlobalParams::getCIDToUnicode(GString *collection) {
  if (!isSafeFileName(collection)) {
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(paramsMutex);
  if (CharCodeToUnicode *ctu = collectionToUnicodeCache->getCharCodeToUnicode(collection)) {
    return ctu;
  }
  GString ucs2Name(collection);
  ucs2Name.append("-UCS2");
  for (int i = 0; i < toUnicodeFolders->getLength(); ++i) {
    if (FILE *f = openInFolder(static_cast<GString *>(toUnicodeFolders->get(i)), &ucs2Name, "rb")) {
      CharCodeToUnicode *ctu = CharCodeToUnicode::parseCMap(f, 16);
      fclose(f);
      // parseCMap was not given the collection name, so the map is tagged with it here, before it
      // enters the cache that is searched by collection.
      ctu->setTag(collection->copy());
      collectionToUnicodeCache->add(ctu);
      return ctu;
    }
  }
  if (GString *fileName = static_cast<GString *>(collectionToUnicodeFiles->lookup(collection))) {
    // A failed parse is not cached, so the next request for the collection tries the file again.
    if (CharCodeToUnicode *ctu = CharCodeToUnicode::parseCIDToUnicode(fileName, collection)) {
      collectionToUnicodeCache->add(ctu);
      return ctu;
    }
  }
  return nullptr;
}

CharCodeToUnicode *GlobalParams::getUnicodeToUnicode(GString *fontName) {
  if (!fontName) {
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(paramsMutex);
  GHashIter *iter;
  GString *pattern;
  void *val;
  GString *fileName = nullptr;
  unicodeToUnicodeFileTable->startIter(&iter);
  while (unicodeToUnicodeFileTable->getNext(&iter, &pattern, &val)) {
    // The pattern may stand anywhere in the font name: "Arial" matches "ABCDEF+Arial-Bold". If
    // several patterns match, the hash's iteration order decides, not the order of the
    // configuration lines.
    if (strstr(fontName->getCString(), pattern->getCString())) {
      // Leaving the loop before its end means that the iterator has to be released here.
      unicodeToUnicodeFileTable->killIter(&iter);
      fileName = static_cast<GString *>(val);
      break;
    }
  }
  if (!fileName) {
    return nullptr;
  }
  // The cache is asked by file name, not font name, so different fonts matched by one pattern
  // share its map.
  if (CharCodeToUnicode *ctu = unicodeToUnicodeMapCache->getCharCodeToUnicode(fileName)) {
    return ctu;
  }
  CharCodeToUnicode *ctu = CharCodeToUnicode::parseUnicodeToUnicode(fileName);
  if (ctu) {
    unicodeToUnicodeMapCache->add(ctu);
  }
  return ctu;
}

UnicodeMap *GlobalParams::getUnicodeMap(GString *encodingName) {
  // paramsMutex is released again when this call returns, before the cache mutex is taken. Holding
  // it across both would reverse the lock order, since a cache miss may take paramsMutex under the
  // cache mutex.
  if (UnicodeMap *map = getResidentUnicodeMap(encodingName)) {
    return map;
  }
  std::lock_guard<std::mutex> lock(encodingMapCacheMutex);
  return encodingMapCache->getUnicodeMap(encodingName);
}

UnicodeMap *GlobalParams::getTextEncoding() { return getUnicodeMap(textEncoding); }

CMap *GlobalParams::getCMap(GString *collection, GString *cMapName) {
  // A miss may need paramsMutex to find the file, so a caller must not come here between lock()
  // and unlock().
  std::lock_guard<std::mutex> lock(cMapObjectCacheMutex);
  return cMapObjectCache->getCMap(collection, cMapName);
}

GList *GlobalParams::getKeyBinding(int code, int mods, int context) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  // For ASCII characters the shift state is part of the character.
  int modMask = code < 0x100 ? ~keyModShift : ~0;
  // The first call may create the default list, so the lock has to be held already.
  GList *bindings = keyBindings();
  for (int i = 0; i < bindings->getLength(); ++i) {
    auto *binding = static_cast<KeyBinding *>(bindings->get(i));
    // Each context bit the binding asks for must be set in context; extra bits do no harm. A
    // binding with 2 + 32 = 34 matches context 38 (2 + 4 + 32) but not 22 (2 + 4 + 16), which
    // lacks 32. keyContextAny is 0 and matches any context. The first match in the list wins.
    if (binding->code == code && (binding->mods & modMask) == (mods & modMask) && (~binding->context | context) == ~0) {
      // The caller gets its own list and strings to free, which stay valid if the bindings change
      // after the lock is released. Null means no binding matched.
      GList *cmds = new GList();
      for (int j = 0; j < binding->cmds->getLength(); ++j) {
        cmds->append(static_cast<GString *>(binding->cmds->get(j))->copy());
      }
      return cmds;
    }
  }
  return nullptr;
}

// The handler is ignored and not stored, so getSecurityHandler answers null for any name.
void GlobalParams::addSecurityHandler(void *) {}

void *GlobalParams::getSecurityHandler(const char *) { return nullptr; }

int GlobalParams::getNumFontDirs() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return fontFolderList->getLength();
}

int GlobalParams::getNumToUnicodeDirs() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return toUnicodeFolders->getLength();
}

int GlobalParams::getNumCMapDirs(GString *collection) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  GList *list = static_cast<GList *>(cMapFoldersByCollection->lookup(collection));
  return list ? list->getLength() : 0;
}

bool GlobalParams::hasFontFile(const char *fontName) {
  // Both calls must come before the lock, since they take paramsMutex themselves and it is not
  // recursive. Without them a font whose set-up or file check is still pending would be reported
  // as absent.
  awaitBaseFont(fontName);
  settleFontFile(fontName);
  std::lock_guard<std::mutex> lock(paramsMutex);
  return fontFileTable->lookup(fontName) != nullptr;
}
