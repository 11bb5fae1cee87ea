// The engine's process-wide parameters: the settings the engine reads, the
// glyph-name and output-encoding tables, the configured folders and files
// of CMaps, ToUnicode maps, Unicode maps and fonts, their caches, the
// scanned system fonts, and the graphics lock.
//
// Locks: paramsMutex guards settings, folder lists, file tables, the
// collection and Unicode-to-Unicode caches and the system-font scan;
// unicodeMapCacheMutex only the Unicode-map cache and cMapCacheMutex only
// the CMap cache. A cache miss may take paramsMutex under a cache mutex,
// never the other way round. None of them is recursive.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "util/RefPtr.h"
#include "util/gtypes.h"

class GString;
class GList;
class GHash;
class NameToCharCode;
class CharCodeToUnicode;
class CharCodeToUnicodeCache;
class UnicodeMap;
class UnicodeMapCache;
class CMap;
class CMapCache;
class SysFontList;
struct FontCacheSection;
typedef struct FT_LibraryRec_ *FT_Library;

// Process-wide graphics lock, for work on shared graphics resources that
// needs more than their reference counts (those are atomic and take no
// lock). A plain mutex with static storage, so it exists before the
// parameters object and outlives it.
extern std::mutex s_mutex_gfx;
extern std::mutex *const mutex_gfx;

enum PSLevel { psLevel1, psLevel1Sep, psLevel2, psLevel2Sep, psLevel3, psLevel3Sep };

enum EndOfLineKind { eolUnix, eolDOS, eolMac };

enum ScreenType { screenUnset, screenDispersed, screenClustered, screenStochasticClustered };

enum SysFontType { sysFontPFA, sysFontPFB, sysFontTTF, sysFontTTC };

struct FontFileInfo {
  FontFileInfo(GString *pathA, int faceIndexA) : path(pathA), faceIndex(faceIndexA) {}
  ~FontFileInfo();
  FontFileInfo(const FontFileInfo &) = delete;
  FontFileInfo &operator=(const FontFileInfo &) = delete;
  GString *path;
  int faceIndex;
};

struct PSFontParam16 {
  PSFontParam16(GString *nameA, int wModeA, GString *psFontNameA, GString *encodingA);
  ~PSFontParam16();
  PSFontParam16(const PSFontParam16 &) = delete;
  PSFontParam16 &operator=(const PSFontParam16 &) = delete;
  GString *name;
  int wMode; // 0 horizontal, 1 vertical
  GString *psFontName;
  GString *encoding;
};

// Key codes of key bindings.
enum {
  keyCodeTab = 0x1000,
  keyCodeReturn = 0x1001,
  keyCodeEnter = 0x1002,
  keyCodeBackspace = 0x1003,
  keyCodeInsert = 0x1004,
  keyCodeDelete = 0x1005,
  keyCodeHome = 0x1006,
  keyCodeEnd = 0x1007,
  keyCodePgUp = 0x1008,
  keyCodePgDn = 0x1009,
  keyCodeLeft = 0x100a,
  keyCodeRight = 0x100b,
  keyCodeUp = 0x100c,
  keyCodeDown = 0x100d,
  keyCodeF1 = 0x1100,            // + n - 1 for function key n
  keyCodeMousePress1 = 0x2001,   // + n - 1
  keyCodeMouseRelease1 = 0x2101, // + n - 1
};

enum { keyModNone = 0, keyModShift = 1, keyModCtrl = 2, keyModAlt = 4 };

enum {
  keyContextAny = 0,
  keyContextFullScreen = 1,
  keyContextWindow = 2,
  keyContextContinuous = 4,
  keyContextSinglePage = 8,
  keyContextOverLink = 16,
  keyContextOffLink = 32,
  keyContextOutline = 64,
  keyContextMainWin = 128,
  keyContextScrLockOn = 256,
  keyContextScrLockOff = 512,
};

struct KeyBinding {
  KeyBinding(int codeA, int modsA, int contextA, GList *cmdsA);
  ~KeyBinding();
  KeyBinding(const KeyBinding &) = delete;
  KeyBinding &operator=(const KeyBinding &) = delete;
  int code;
  int mods;
  int context;
  GList *cmds; // GString*, owned
};

class GlobalParams {
public:
  // Reads cfgFileName when it is given and opens; otherwise the per-user
  // file, then the system file (the first that opens). NULL or "" means no
  // file is given.
  explicit GlobalParams(const char *cfgFileName);
  // Reads the configuration from cfgText (not NULL), named cfgFileName in
  // messages; no file is read, so nothing another process writes meanwhile
  // can be seen half-written.
  GlobalParams(const char *cfgFileName, const GString *cfgText);
  ~GlobalParams();
  GlobalParams(const GlobalParams &) = delete;
  GlobalParams &operator=(const GlobalParams &) = delete;

  // The per-user configuration file (zezevorc in the XDG configuration
  // folder), or NULL when there is no absolute per-user folder.
  static GString *getUserConfigFile();
  static const char *const systemConfigFile;

  // Configuration reading (also for included files).
  void parseFile(GString *fileName, FILE *f);
  void parseLine(char *buf, GString *fileName, int line);

  // Registers the display fonts of the 14 standard fonts from dir (or
  // NULL) and the font folders, and sets the check-mark flag.
  void setupBaseFonts(const char *dir);
  // setupBaseFonts(NULL), done when a font file or the check-mark flag is
  // first asked for: a run that draws no text opens none of those files.
  void setupBaseFontsWhenNeeded();
  static constexpr int numBaseFonts = 14;

  void lock() { paramsMutex.lock(); }
  void unlock() { paramsMutex.unlock(); }

  //----- lookups
  unsigned int mapNameToUnicode(const char *charName);
  // The same without the built-in Zapf Dingbats names ("a1" ... "a206")
  // unless dingbatNames: they name dingbats only in a font of that glyph
  // list, elsewhere a name such as "a192" is a letter and a code.
  unsigned int mapNameToUnicode(const char *charName, bool dingbatNames);
  int getMacRomanCharCode(const char *charName);
  UnicodeMap *getResidentUnicodeMap(GString *encodingName);
  FILE *getUnicodeMapFile(GString *encodingName);
  FILE *findCMapFile(GString *collection, GString *cMapName);
  FILE *findToUnicodeFile(GString *name);
  CharCodeToUnicode *getCIDToUnicode(GString *collection);
  CharCodeToUnicode *getUnicodeToUnicode(GString *fontName);
  UnicodeMap *getUnicodeMap(GString *encodingName);
  UnicodeMap *getTextEncoding();
  CMap *getCMap(GString *collection, GString *cMapName);
  GList *getKeyBinding(int code, int mods, int context);

  //----- fonts
  // Takes both strings over; an existing name is kept.
  void addFontFile(GString *fontName, GString *path, int faceIndex);
  GString *findFontFile(GString *fontName, int *faceIndex);
  GString *findSystemFontFile(GString *fontName, SysFontType *type, int *faceIndex);
  GString *findCCFontFile(GString *collection, int *faceIndex);
  // The lazy system-font scan (also the CJK set-up); lib may be NULL.
  void setupSysFonts(FT_Library lib);
  // A file that keeps the system-font scan between runs (NULL or "": none):
  // a scan made there from the same configuration and unchanged font
  // folders is taken instead of scanning, and a fresh scan is stored in it.
  void setFontCacheFile(const char *path);
  bool checkTTFontGlyphs(GString *path, int faceIndex, const unsigned int *chars, FT_Library lib);
  bool checkTTFontGlyph(GString *path, int faceIndex, unsigned int c, FT_Library lib);
  int getCheckMarkFontOk();

  //----- security handlers (none are plugged in)
  void addSecurityHandler(void *handler);
  void *getSecurityHandler(const char *name);

  //----- settings
  GString *getPSFile();
  int getPSPaperWidth();
  int getPSPaperHeight();
  void getPSImageableArea(int *llx, int *lly, int *urx, int *ury);
  int getPSDuplex();
  int getPSCrop();
  int getPSExpandSmaller();
  int getPSShrinkLarger();
  int getPSCenter();
  PSLevel getPSLevel();
  GString *getPSResidentFont(GString *fontName);
  GList *getPSResidentFonts();
  PSFontParam16 *getPSResidentFont16(GString *fontName, int wMode);
  PSFontParam16 *getPSResidentFontCC(GString *collection, int wMode);
  int getPSEmbedType1();
  int getPSEmbedTrueType();
  int getPSEmbedCIDPostScript();
  int getPSEmbedCIDTrueType();
  int getPSFontPassthrough();
  int getPSPreload();
  int getPSOPI();
  int getPSASCIIHex();
  int getPSUncompressPreloadedImages();
  double getPSRasterResolution();
  int getPSRasterMono();
  int getPSAlwaysRasterize();
  GString *getTextEncodingName();
  EndOfLineKind getTextEOL();
  int getTextPageBreaks();
  int getTextKeepTinyChars();
  GString *getInitialZoom();
  int getContinuousView();
  int getEnableT1lib();
  int getEnableFreeType();
  int getDisableFreeTypeHinting();
  int getAntialias();
  int getVectorAntialias();
  int getAntialiasPrinting();
  int getStrokeAdjust();
  ScreenType getScreenType();
  int getScreenSize();
  int getScreenDotRadius();
  double getScreenGamma();
  double getScreenBlackThreshold();
  double getScreenWhiteThreshold();
  double getMinLineWidth();
  int getDrawAnnotations();
  int getOverprintPreview();
  GString *getLaunchCommand();
  GString *getURLCommand();
  GString *getMovieCommand();
  int getMapNumericCharNames();
  int getMapUnknownCharNames();
  int getPrintCommands();
  int getErrQuiet();
  GString *getLanguage();
  GString *getBaseDir();

  void setPSFile(const char *file);
  void setPSPaperSize(const char *size);
  void setPSPaperWidth(int width);
  void setPSPaperHeight(int height);
  void setPSImageableArea(int llx, int lly, int urx, int ury);
  void setPSDuplex(int duplex);
  void setPSCrop(int crop);
  void setPSExpandSmaller(int expand);
  void setPSShrinkLarger(int shrink);
  void setPSCenter(int center);
  void setPSLevel(PSLevel level);
  void setPSEmbedType1(int embed);
  void setPSEmbedTrueType(int embed);
  void setPSEmbedCIDPostScript(int embed);
  void setPSEmbedCIDTrueType(int embed);
  void setPSFontPassthrough(int passthrough);
  void setPSPreload(int preload);
  void setPSOPI(int opi);
  void setPSASCIIHex(int hex);
  void setTextEncoding(const char *encodingName);
  bool setTextEOL(const char *s);
  void setTextPageBreaks(int pageBreaks);
  void setTextKeepTinyChars(int keep);
  void setInitialZoom(const char *s);
  void setContinuousView(int cont);
  bool setEnableT1lib(const char *s);
  bool setEnableFreeType(const char *s);
  bool setAntialias(const char *s);
  bool setVectorAntialias(const char *s);
  bool setStrokeAdjust(const char *s);
  void setScreenType(ScreenType t);
  void setScreenSize(int size);
  void setScreenDotRadius(int r);
  void setScreenGamma(double gamma);
  void setScreenBlackThreshold(double thresh);
  void setScreenWhiteThreshold(double thresh);
  void setMinLineWidth(double w);
  void setMapNumericCharNames(int map);
  void setMapUnknownCharNames(int map);
  void setPrintCommands(int print);
  void setErrQuiet(int quiet);
  void setLanguage(const char *s);
  void setBaseDir(const char *dir);

  // For tests: the folders and tables the configuration filled.
  int getNumFontDirs();
  int getNumToUnicodeDirs();
  int getNumCMapDirs(GString *collection);
  bool hasFontFile(const char *fontName);

private:
  void createDefaultKeyBindings();
  // The bindings, the defaults made at the first use (with paramsMutex held
  // or during construction).
  GList *keyBindings();
  void parseInclude(GList *tokens, GString *fileName, int line);
  void parseNameToUnicode(GList *tokens, GString *fileName, int line);
  void parseCIDToUnicode(GList *tokens, GString *fileName, int line);
  void parseUnicodeToUnicode(GList *tokens, GString *fileName, int line);
  void parseUnicodeMap(GList *tokens, GString *fileName, int line);
  void parseCMapDir(GList *tokens, GString *fileName, int line);
  void parseToUnicodeDir(GList *tokens, GString *fileName, int line);
  void parseFontFile(GList *tokens, GString *fileName, int line);
  void parseFontDir(GList *tokens, GString *fileName, int line);
  void parseFontFileCC(GList *tokens, GString *fileName, int line);
  // Font-file lines not yet checked: name to (file, face index), in file
  // order.
  using UncheckedFontFiles = std::map<std::string, std::vector<std::pair<std::string, int>>>;
  void parseFontFileEntry(UncheckedFontFiles *pending, const char *cmd, GList *tokens, GString *fileName, int line);
  void parsePSFile(GList *tokens, GString *fileName, int line);
  void parsePSPaperSize(GList *tokens, GString *fileName, int line);
  void parsePSImageableArea(GList *tokens, GString *fileName, int line);
  void parsePSLevel(GList *tokens, GString *fileName, int line);
  void parsePSResidentFont(GList *tokens, GString *fileName, int line);
  void parsePSResidentFont16(GList *tokens, GString *fileName, int line);
  void parsePSResidentFontCC(GList *tokens, GString *fileName, int line);
  void parseTextEncoding(GList *tokens, GString *fileName, int line);
  void parseTextEOL(GList *tokens, GString *fileName, int line);
  void parseInitialZoom(GList *tokens, GString *fileName, int line);
  void parseScreenType(GList *tokens, GString *fileName, int line);
  void parseBind(GList *tokens, GString *fileName, int line);
  void parseUnbind(GList *tokens, GString *fileName, int line);
  bool parseKey(GString *modKeyStr, GString *contextStr, int *code, int *mods, int *context, const char *cmdName,
                GList *tokens, GString *fileName, int line);
  void parseCommand(const char *cmdName, GString **val, GList *tokens, GString *fileName, int line);
  void parseYesNo(const char *cmdName, int *flag, GList *tokens, GString *fileName, int line);
  bool parseYesNo2(const char *token, int *flag);
  void parseInteger(const char *cmdName, int *val, GList *tokens, GString *fileName, int line);
  void parseFloat(const char *cmdName, double *val, GList *tokens, GString *fileName, int line);
  bool setPSPaperSizeLocked(const char *size);

  // Font-file lines are checked when their name is first looked up, not
  // while the configuration is read, so a run that shows no text opens none
  // of their files. These move a name's lines (or every collection's) into
  // their table: the first whose file opens wins, as if checked in file
  // order. They take paramsMutex and report missing files after releasing it.
  void settleFontFile(const char *fontName);
  void settleCCFontFiles();
  void settleFontFiles(GHash *table, UncheckedFontFiles *pending, const char *name);

  // Run what setupBaseFontsWhenNeeded left pending (without paramsMutex):
  // every base font and the check-mark flag, the base font of a name (none
  // for other names), or the flag. Other threads wait for a set-up running.
  void awaitBaseFonts();
  void awaitBaseFont(const char *fontName);
  void awaitBaseFont(int index);
  void awaitCheckMarkFont();
  void registerBaseFonts(const char *dir);
  void registerBaseFont(int index, const char *dir, const std::vector<std::string> &folders);
  void setCheckMarkFlag();
  std::vector<std::string> fontFolders();
  // Font set-up helpers (all with paramsMutex held or during construction).
  GString *findFontFileLocked(GString *fontName, int *faceIndex);
  FILE *openInFolder(GString *dir, GString *name, const char *mode);
  void setupDisplayCCFontFile(FT_Library lib, const char *collection, const char *const *candidates,
                              const unsigned int *chars);
  void setupEmbeddingCCFontFile(FT_Library lib, const char *collection, const char *const *candidates,
                                const unsigned int *chars);
  // The system-font scan through fontCacheFile: what it is made from (the
  // stamps of the font folders and the configured files), and reading and
  // storing it.
  FontCacheSection sysFontScanKey();
  bool readSysFontCache(const FontCacheSection &key);
  void writeSysFontCache(const FontCacheSection &key);

  NameToCharCode *macRomanByName; // made at the first lookup
  std::once_flag macRomanOnce;
  GString *baseDirectory;
  NameToCharCode *glyphNameToUnicode;
  GHash *collectionToUnicodeFiles;  // GString
  GHash *unicodeToUnicodeFileTable; // GString
  std::map<std::string, RefPtr<UnicodeMap>> builtinUnicodeMaps;
  GHash *unicodeMapFileTable;     // GString
  GHash *cMapFoldersByCollection; // GList of GString
  GList *toUnicodeFolders;        // GString
  GHash *fontFileTable;           // FontFileInfo
  GList *fontFolderList;          // GString
  GHash *collectionFontTable;     // FontFileInfo
  UncheckedFontFiles uncheckedFontFiles;
  UncheckedFontFiles uncheckedCCFontFiles;
  SysFontList *systemFonts;

  GString *psFile;
  int psPaperWidth;
  int psPaperHeight;
  int psImageableLLX, psImageableLLY, psImageableURX, psImageableURY;
  int psCrop;
  int psExpandSmaller;
  int psShrinkLarger;
  int psCenter;
  int psDuplex;
  PSLevel psLevel;
  GHash *psResidentFontTable;  // GString
  GList *psResidentFont16List; // PSFontParam16
  GList *psResidentFontCCList; // PSFontParam16
  int psEmbedType1;
  int psEmbedTrueType;
  int psEmbedCIDPostScript;
  int psEmbedCIDTrueType;
  int psFontPassthrough;
  int psPreload;
  int psOPI;
  int psASCIIHex;
  int psUncompressPreloadedImages;
  double psRasterResolution;
  int psRasterMono;
  int psAlwaysRasterize;
  GString *textEncoding;
  EndOfLineKind textEOL;
  int textPageBreaks;
  int textKeepTinyChars;
  GString *initialZoom;
  int continuousView;
  int enableT1lib;
  int enableFreeType;
  int disableFreeTypeHinting;
  int antialias;
  int vectorAntialias;
  int antialiasPrinting;
  int strokeAdjust;
  ScreenType screenType;
  int screenSize;
  int screenDotRadius;
  double screenGamma;
  double screenBlackThreshold;
  double screenWhiteThreshold;
  double minLineWidth;
  int drawAnnotations;
  int overprintPreview;
  GString *launchCommand;
  GString *urlCommand;
  GString *movieCommand;
  int mapNumericCharNames;
  int mapUnknownCharNames;
  GList *bindingList; // KeyBinding; NULL until the first use
  int printCommands;
  int errQuiet;
  int checkMarkFontOk;
  // Set by setupBaseFontsWhenNeeded: each base font and the check-mark flag
  // are then set up once, when first asked for.
  std::atomic<bool> baseFontsPending{false};
  std::once_flag baseFontOnce[numBaseFonts];
  std::once_flag checkMarkFontOnce;
  GString *language;

  CharCodeToUnicodeCache *collectionToUnicodeCache;
  CharCodeToUnicodeCache *unicodeToUnicodeMapCache;
  UnicodeMapCache *encodingMapCache;
  CMapCache *cMapObjectCache;

  // Files being read by the configuration reader, outermost first: an
  // include of one of them would never end.
  GList *includeStack; // GString
  std::string fontCacheFile;

  std::mutex paramsMutex;
  std::mutex encodingMapCacheMutex;
  std::mutex cMapObjectCacheMutex;
};

extern GlobalParams *globalParams;

// A name taken from a document may become part of a path only when it is
// plain: not empty, no "/", no "..", no NUL.
bool isSafeFileName(GString *name);
