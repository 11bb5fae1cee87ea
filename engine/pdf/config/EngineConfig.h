// Sets the engine up as the document adapters do on the first open: finds
// the resource folder and the fonts the configuration names, builds the
// engine configuration in memory (CMap, collection-map and font lines),
// writes it as "LMZPDFConfig.txt" into the per-user cache folder, makes the
// temporary folder "LMZPDF_TEMP" beside it, and creates the global
// parameters from the text.
//
// Fonts are looked for in the folders Debian installs them to (listed once
// each), and only what is still missing is asked of fontconfig (its library,
// no child process). What was found is kept in "LMZPDFFonts.cache" beside
// the configuration, keyed by the folders' modification times, so that a
// later start with unchanged folders looks for nothing. Every file written
// at start-up is replaced whole (ReplacingFile): processes starting together
// never read one another's half-written files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pdf/config/FontCacheFile.h"

class GString;
class GlobalParams;

// The folder holding cmap/ and cidToUnicode/: the source tree's
// resources/ (a build), the install location, then the per-user and system
// data folders. NULL when none has them.
GString *findResourceDir();

// The font files the configuration names: the URW Type 1 base-14
// substitutes, their TrueType metric twins, the Latin embedding font, and
// the folders of the CJK fallbacks and TrueType twins for the system-font
// scan; with the stamps of every folder the search depended on.
struct EngineFontList {
  std::vector<std::pair<std::string, std::string>> fontFiles; // configuration name, path
  std::vector<std::string> fontDirs;
  std::vector<FolderStamp> stamps;
};

// Debian's font folders, where the configuration's fonts are looked for
// first.
const std::vector<std::string> &knownFontFolders();

// Looks for the fonts in folders (in order; each listed once) and, when
// askFontconfig, asks fontconfig for those still missing.
EngineFontList locateEngineFonts(const std::vector<std::string> &folders, bool askFontconfig);

// The same through a cache file: its list when it was made for these
// folders and they are unchanged; otherwise located anew and stored.
EngineFontList cachedEngineFonts(const std::string &cacheFile, const std::vector<std::string> &folders,
                                 bool askFontconfig);

// The configuration text for resources at resDir (may be NULL) and fonts.
std::string engineConfigText(const char *resDir, const EngineFontList &fonts);

// The configuration lines for resources at resDir (may be NULL) and the
// fonts of this system (located once per process).
GString *makeEngineConfig(const char *resDir);

// The path of a font file of that name in the known folders or, failing
// those, among fontconfig's fonts; NULL when none.
GString *locateSystemFontFile(const char *fileName);

// An installed font face: its file and its index in the file.
struct SystemFontFace {
  std::string path;
  int faceIndex = 0;
};

// The installed fonts as fontconfig knows them, searched by the characters
// they have. Its configuration is loaded for each search object (loading
// reads the system's font caches; a kept one would outlive what reaches
// it) and freed with it.
class SystemFontSearch {
public:
  SystemFontSearch();
  ~SystemFontSearch();
  SystemFontSearch(const SystemFontSearch &) = delete;
  SystemFontSearch &operator=(const SystemFontSearch &) = delete;

  // The installed TrueType faces that have every character of chars:
  // plain faces first (upright, regular weight, normal width,
  // proportional), then by path. Empty when none has them all or
  // fontconfig is missing.
  std::vector<SystemFontFace> covering(const std::vector<unsigned int> &chars);

private:
  struct _FcConfig *config = nullptr;
};

// Creates globalParams once per process (later calls return it).
GlobalParams *initEngineGlobalParams();
// Deletes globalParams (at the end of the process).
void freeEngineGlobalParams();
