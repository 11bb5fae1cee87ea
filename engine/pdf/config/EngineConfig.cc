#include "pdf/config/EngineConfig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "pdf/config/GlobalParams.h"
#include "pdf/config/UserDirs.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/LazyLibrary.h"
#include "util/ReplacingFile.h"
#include "util/gfile.h"
#include "util/gmem.h"

#ifndef ZZ_SOURCE_RESOURCE_DIR
#define ZZ_SOURCE_RESOURCE_DIR ""
#endif
#ifndef ZZ_INSTALL_RESOURCE_DIR
#define ZZ_INSTALL_RESOURCE_DIR ""
#endif
#ifndef ZZ_FONTCONFIG_SONAME
#define ZZ_FONTCONFIG_SONAME "libfontconfig.so.1"
#endif

namespace {

// A base-14 font: its URW outline files and its TrueType metric twins, in
// order of preference. The Latin families take the URW OpenType (CFF) file
// first: FreeType opens it without decrypting and parsing the whole font as
// it does a Type 1 file, about a millisecond of every run that draws such a
// font, for the same outlines. Symbol and ZapfDingbats keep Type 1 first (a
// Type 1 ZapfDingbats is what the check-mark test takes). When none of them
// is there, the OpenType twin of one of them (the same name ending in ".otf")
// stands in for the font itself.
struct Base14Files {
  const char *name;
  const char *outline[3];
  const char *trueType[3];
};

const Base14Files base14Files[] = {
    {"Courier",
     {"NimbusMonoPS-Regular.otf", "NimbusMonoPS-Regular.pfb", "NimbusMonoPS-Regular.t1"},
     {"Courier Prime.ttf", "Cousine-Regular.ttf", "LiberationMono-Regular.ttf"}},
    {"Courier-Bold",
     {"NimbusMonoPS-Bold.otf", "NimbusMonoPS-Bold.pfb", "NimbusMonoPS-Bold.t1"},
     {"Courier Prime Bold.ttf", "Cousine-Bold.ttf", "LiberationMono-Bold.ttf"}},
    {"Courier-BoldOblique",
     {"NimbusMonoPS-BoldItalic.otf", "NimbusMonoPS-BoldItalic.pfb", "NimbusMonoPS-BoldItalic.t1"},
     {"Courier Prime Bold Italic.ttf", "Cousine-BoldItalic.ttf", "LiberationMono-BoldItalic.ttf"}},
    {"Courier-Oblique",
     {"NimbusMonoPS-Italic.otf", "NimbusMonoPS-Italic.pfb", "NimbusMonoPS-Italic.t1"},
     {"Courier Prime Italic.ttf", "Cousine-Italic.ttf", "LiberationMono-Italic.ttf"}},
    {"Helvetica",
     {"NimbusSans-Regular.otf", "NimbusSans-Regular.pfb", "NimbusSans-Regular.t1"},
     {"Arimo-Regular.ttf", "LiberationSans-Regular.ttf", nullptr}},
    {"Helvetica-Bold",
     {"NimbusSans-Bold.otf", "NimbusSans-Bold.pfb", "NimbusSans-Bold.t1"},
     {"Arimo-Bold.ttf", "LiberationSans-Bold.ttf", nullptr}},
    {"Helvetica-BoldOblique",
     {"NimbusSans-BoldItalic.otf", "NimbusSans-BoldItalic.pfb", "NimbusSans-BoldItalic.t1"},
     {"Arimo-BoldItalic.ttf", "LiberationSans-BoldItalic.ttf", nullptr}},
    {"Helvetica-Oblique",
     {"NimbusSans-Italic.otf", "NimbusSans-Italic.pfb", "NimbusSans-Italic.t1"},
     {"Arimo-Italic.ttf", "LiberationSans-Italic.ttf", nullptr}},
    {"Symbol",
     {"StandardSymbolsPS.pfb", "StandardSymbolsPS.t1", nullptr},
     {"Arimo-Regular.ttf", "LiberationSans-Regular.ttf", nullptr}},
    {"Times-Bold",
     {"NimbusRoman-Bold.otf", "NimbusRoman-Bold.pfb", "NimbusRoman-Bold.t1"},
     {"Tinos-Bold.ttf", "LiberationSerif-Bold.ttf", nullptr}},
    {"Times-BoldItalic",
     {"NimbusRoman-BoldItalic.otf", "NimbusRoman-BoldItalic.pfb", "NimbusRoman-BoldItalic.t1"},
     {"Tinos-BoldItalic.ttf", "LiberationSerif-BoldItalic.ttf", nullptr}},
    {"Times-Italic",
     {"NimbusRoman-Italic.otf", "NimbusRoman-Italic.pfb", "NimbusRoman-Italic.t1"},
     {"Tinos-Italic.ttf", "LiberationSerif-Italic.ttf", nullptr}},
    {"Times-Roman",
     {"NimbusRoman-Regular.otf", "NimbusRoman-Regular.pfb", "NimbusRoman-Regular.t1"},
     {"Tinos-Regular.ttf", "LiberationSerif-Regular.ttf", nullptr}},
    {"ZapfDingbats", {"D050000L.pfb", "D050000L.t1", nullptr}, {nullptr, nullptr, nullptr}},
};

// Fonts whose folders the system-font scan must reach, each with the file
// names it goes by: the CJK fallbacks and the TrueType twins; DejaVu Sans
// for the scripts (Arabic among them) that those lack.
const char *const scannedFontFiles[][2] = {
    {"NanumGothic.ttf", nullptr},
    {"NanumMyeongjo.ttf", nullptr},
    {"DroidSansFallbackFull.ttf", "DroidSansFallback.ttf"},
    {"Arimo-Regular.ttf", "LiberationSans-Regular.ttf"},
    {"DejaVuSans.ttf", nullptr},
};

// A Latin TrueType font the text writer embeds subsets of.
const char *const defaultEmbeddingFontFiles[] = {"Arimo-Regular.ttf", "LiberationSans-Regular.ttf"};

const char *const collections[] = {"Adobe-CNS1",   "Adobe-GB1", "Adobe-Japan1",
                                   "Adobe-Korea1", "Adobe-KR",  "Adobe-Manga1"};

const char *const configFileName = "LMZPDFConfig.txt";
const char *const fontCacheFileName = "LMZPDFFonts.cache";
const char *const locatedSection = "located";

bool fileExists(const std::string &path) { return canReadFile(path.c_str()); }

bool dirHasEntries(const std::string &path) {
  GDir dir(path.c_str(), false);
  GDirEntry *e = dir.getNextEntry();
  bool any = e != nullptr;
  delete e;
  return any;
}

// One stat, where listing the folder would cost an open and a read.
bool dirExists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string folderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The same name ending in ".otf" instead of its extension.
std::string openTypeTwin(const std::string &name) {
  size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".otf";
}

// Configuration lines take a path as one quoted token, with no escapes.
bool usablePath(const std::string &path) {
  for (unsigned char c : path) {
    if (c < 0x20 || c == '"') return false;
  }
  return !path.empty();
}

// The names given, without the missing ones.
std::vector<std::string> names(std::initializer_list<const char *> list) {
  std::vector<std::string> out;
  for (const char *n : list) {
    if (n) out.emplace_back(n);
  }
  return out;
}

// A configuration token: quoted, since font file names hold blanks.
std::string quoted(const std::string &s) { return "\"" + s + "\""; }

// fontconfig's fonts by file name (the first of each name) and the folders
// it looks in.
struct FontconfigFonts {
  std::map<std::string, std::string> byName;
  std::vector<std::string> folders;
};

// fontconfig's functions. Its library is loaded only when a font is still
// missing after the known folders: a start that finds everything there
// loads nothing more.
struct FontconfigLib {
  decltype(&FcInitLoadConfigAndFonts) initLoadConfigAndFonts;
  decltype(&FcPatternCreate) patternCreate;
  decltype(&FcPatternDestroy) patternDestroy;
  decltype(&FcObjectSetCreate) objectSetCreate;
  decltype(&FcObjectSetAdd) objectSetAdd;
  decltype(&FcObjectSetDestroy) objectSetDestroy;
  decltype(&FcFontList) fontList;
  decltype(&FcPatternGetString) patternGetString;
  decltype(&FcFontSetDestroy) fontSetDestroy;
  decltype(&FcConfigGetFontDirs) configGetFontDirs;
  decltype(&FcStrListNext) strListNext;
  decltype(&FcStrListDone) strListDone;
  decltype(&FcConfigDestroy) configDestroy;
  // For the search by character coverage.
  decltype(&FcCharSetCreate) charSetCreate;
  decltype(&FcCharSetAddChar) charSetAddChar;
  decltype(&FcCharSetDestroy) charSetDestroy;
  decltype(&FcPatternAddCharSet) patternAddCharSet;
  decltype(&FcPatternGetInteger) patternGetInteger;
};

// NULL when the library or one of its functions is missing.
const FontconfigLib *fontconfigLib() {
  static LazyLibrary library(ZZ_FONTCONFIG_SONAME);
  static FontconfigLib lib;
  static const bool ok =
      library.get(&lib.initLoadConfigAndFonts, "FcInitLoadConfigAndFonts") &&
      library.get(&lib.patternCreate, "FcPatternCreate") && library.get(&lib.patternDestroy, "FcPatternDestroy") &&
      library.get(&lib.objectSetCreate, "FcObjectSetCreate") && library.get(&lib.objectSetAdd, "FcObjectSetAdd") &&
      library.get(&lib.objectSetDestroy, "FcObjectSetDestroy") && library.get(&lib.fontList, "FcFontList") &&
      library.get(&lib.patternGetString, "FcPatternGetString") &&
      library.get(&lib.fontSetDestroy, "FcFontSetDestroy") &&
      library.get(&lib.configGetFontDirs, "FcConfigGetFontDirs") && library.get(&lib.strListNext, "FcStrListNext") &&
      library.get(&lib.strListDone, "FcStrListDone") && library.get(&lib.configDestroy, "FcConfigDestroy") &&
      library.get(&lib.charSetCreate, "FcCharSetCreate") && library.get(&lib.charSetAddChar, "FcCharSetAddChar") &&
      library.get(&lib.charSetDestroy, "FcCharSetDestroy") &&
      library.get(&lib.patternAddCharSet, "FcPatternAddCharSet") &&
      library.get(&lib.patternGetInteger, "FcPatternGetInteger");
  return ok ? &lib : nullptr;
}

FontconfigFonts askFontconfig() {
  FontconfigFonts out;
  const FontconfigLib *fc = fontconfigLib();
  FcConfig *config = fc ? fc->initLoadConfigAndFonts() : nullptr;
  if (!config) return out;
  FcPattern *pattern = fc->patternCreate();
  FcObjectSet *objects = fc->objectSetCreate();
  if (objects && !fc->objectSetAdd(objects, FC_FILE)) {
    fc->objectSetDestroy(objects);
    objects = nullptr;
  }
  if (FcFontSet *fonts = pattern && objects ? fc->fontList(config, pattern, objects) : nullptr) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8 *file = nullptr;
      if (fc->patternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file && file[0] == '/') {
        std::string path(reinterpret_cast<const char *>(file));
        out.byName.emplace(baseNameOf(path), path);
      }
    }
    fc->fontSetDestroy(fonts);
  }
  if (FcStrList *dirs = fc->configGetFontDirs(config)) {
    while (FcChar8 *d = fc->strListNext(dirs)) out.folders.emplace_back(reinterpret_cast<const char *>(d));
    fc->strListDone(dirs);
  }
  if (objects) fc->objectSetDestroy(objects);
  if (pattern) fc->patternDestroy(pattern);
  fc->configDestroy(config);
  return out;
}

// Where the search looks up file names: the folders' listings, then (once
// asked) fontconfig's fonts.
class FontFinder {
public:
  FontFinder(const std::vector<std::string> &folders, bool mayAskA) : mayAsk(mayAskA) {
    for (const std::string &dir : folders) {
      stamps.push_back(stampPath(dir));
      GDir d(dir.c_str(), false);
      while (GDirEntry *e = d.getNextEntry()) {
        listed.emplace(e->getName()->getCString(), dir + "/" + e->getName()->getCString());
        delete e;
      }
    }
  }

  // The path of the first name found; "" when none.
  std::string find(const std::vector<std::string> &names, bool fontconfigToo) {
    for (const std::string &n : names) {
      auto it = listed.find(n);
      if (it != listed.end() && usablePath(it->second)) return it->second;
    }
    if (!fontconfigToo || !mayAsk || names.empty()) return "";
    if (!asked) {
      asked = true;
      FontconfigFonts fc = askFontconfig();
      fcFonts = std::move(fc.byName);
      // What fontconfig knows changes when any of its folders does.
      for (const std::string &dir : fc.folders) stamps.push_back(stampPath(dir));
    }
    for (const std::string &n : names) {
      auto it = fcFonts.find(n);
      if (it != fcFonts.end() && usablePath(it->second) && fileExists(it->second)) return it->second;
    }
    return "";
  }

  std::vector<FolderStamp> stamps;

private:
  bool mayAsk;
  bool asked = false;
  std::map<std::string, std::string> listed; // first folder wins
  std::map<std::string, std::string> fcFonts;
};

void addFolderStamp(std::vector<FolderStamp> *stamps, const std::string &dir) {
  for (const FolderStamp &s : *stamps) {
    if (s.path == dir) return;
  }
  stamps->push_back(stampPath(dir));
}

// What a cached list was made for: its folders and whether fontconfig was
// asked.
std::vector<std::string> searchRecord(const std::vector<std::string> &folders, bool askFontconfig) {
  // "outlines-2": lists made before the Latin fonts preferred their OpenType
  // files are located anew.
  std::vector<std::string> rec = {"search", "outlines-2", askFontconfig ? "fontconfig" : "folders"};
  rec.insert(rec.end(), folders.begin(), folders.end());
  return rec;
}

// Creates a folder and its parents (mode 0700 for new ones).
void makeDirs(const char *path) {
  // Mostly there from an earlier run: one stat instead of a mkdir a level.
  if (dirExists(path)) return;
  std::string p(path);
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      createDir(part.c_str(), 0700);
    }
  }
}

// Writes the configuration file unless it already says the same.
void writeConfigFile(const std::string &path, const std::string &text) {
  if (FILE *f = openFile(path.c_str(), "rb")) {
    std::string old(text.size() + 1, '\0');
    size_t n = fread(old.data(), 1, old.size(), f);
    fclose(f);
    if (n == text.size() && !old.compare(0, n, text)) return;
  }
  ReplacingFile out(path.c_str(), ReplacingFile::remade);
  if (out.file() && fwrite(text.data(), 1, text.size(), out.file()) == text.size()) out.commit();
}

std::mutex initMutex;

} // namespace

const std::vector<std::string> &knownFontFolders() {
  static const std::vector<std::string> folders = {
      "/usr/share/fonts/X11/Type1",
      "/usr/share/fonts/type1/urw-base35",
      "/usr/share/fonts/opentype/urw-base35",
      "/usr/share/fonts/truetype/croscore",
      "/usr/share/fonts/truetype/liberation2",
      "/usr/share/fonts/truetype/liberation",
      "/usr/share/fonts/truetype/courier-prime",
      "/usr/share/fonts/opentype/courier-prime",
      "/usr/share/fonts/truetype/nanum",
      "/usr/share/fonts/truetype/droid",
      "/usr/share/fonts-droid-fallback/truetype",
      "/usr/share/fonts/truetype/dejavu",
  };
  return folders;
}

EngineFontList locateEngineFonts(const std::vector<std::string> &folders, bool askFontconfig) {
  FontFinder finder(folders, askFontconfig);
  EngineFontList out;
  for (const Base14Files &f : base14Files) {
    // Every slot is looked for in the folders before fontconfig is asked.
    const std::vector<std::string> outlineNames = names({f.outline[0], f.outline[1], f.outline[2]});
    const std::vector<std::string> ttNames = names({f.trueType[0], f.trueType[1], f.trueType[2]});
    std::string outline = finder.find(outlineNames, false);
    std::string tt = finder.find(ttNames, false);
    if (outline.empty()) outline = finder.find(outlineNames, true);
    if (tt.empty()) tt = finder.find(ttNames, true);
    std::string main = !outline.empty() ? outline : tt;
    if (main.empty()) {
      std::vector<std::string> twins;
      for (const std::string &n : outlineNames) twins.push_back(openTypeTwin(n));
      for (const std::string &n : ttNames) twins.push_back(openTypeTwin(n));
      main = finder.find(twins, true);
    }
    if (!main.empty()) out.fontFiles.emplace_back(f.name, main);
    if (!outline.empty() && !tt.empty()) out.fontFiles.emplace_back(std::string("__TTF__") + f.name, tt);
  }
  std::string latin = finder.find(names({defaultEmbeddingFontFiles[0], defaultEmbeddingFontFiles[1]}), true);
  if (!latin.empty()) out.fontFiles.emplace_back("__DEFAULT_EMBEDDING_TT__", latin);
  for (const auto &files : scannedFontFiles) {
    std::string path = finder.find(names({files[0], files[1]}), true);
    std::string dir = folderOf(path);
    bool seen = dir.empty();
    for (const std::string &d : out.fontDirs) seen |= d == dir;
    if (!seen) out.fontDirs.push_back(dir);
  }
  out.stamps = std::move(finder.stamps);
  // Folders fontconfig pointed to count as well.
  for (const auto &[name, path] : out.fontFiles) addFolderStamp(&out.stamps, folderOf(path));
  for (const std::string &d : out.fontDirs) addFolderStamp(&out.stamps, d);
  return out;
}

EngineFontList cachedEngineFonts(const std::string &cacheFile, const std::vector<std::string> &folders,
                                 bool askFontconfig) {
  FontCacheFile cache(cacheFile);
  FontCacheSection section;
  const std::vector<std::string> search = searchRecord(folders, askFontconfig);
  if (cache.read(locatedSection, &section) && !section.records.empty() && section.records[0] == search) {
    EngineFontList out;
    bool ok = true;
    for (size_t i = 1; i < section.records.size(); ++i) {
      const std::vector<std::string> &r = section.records[i];
      if (r.size() == 3 && r[0] == "file" && usablePath(r[2])) {
        out.fontFiles.emplace_back(r[1], r[2]);
      } else if (r.size() == 2 && r[0] == "dir" && usablePath(r[1])) {
        out.fontDirs.push_back(r[1]);
      } else {
        ok = false;
      }
    }
    if (ok) {
      out.stamps = std::move(section.stamps);
      return out;
    }
  }
  EngineFontList out = locateEngineFonts(folders, askFontconfig);
  section = FontCacheSection();
  section.stamps = out.stamps;
  section.records.push_back(search);
  for (const auto &[name, path] : out.fontFiles) section.records.push_back({"file", name, path});
  for (const std::string &d : out.fontDirs) section.records.push_back({"dir", d});
  cache.write(locatedSection, section);
  return out;
}

std::string engineConfigText(const char *resDir, const EngineFontList &fonts) {
  std::string out = "# The engine's configuration, written at start-up.\n";
  if (resDir) {
    std::string res(resDir);
    // Named without looking: a folder or file that is not there is found
    // missing when a document first asks for it, and most runs never do.
    for (const char *coll : collections) {
      out += std::string("cMapDir ") + coll + " " + quoted(res + "/cmap/" + coll) + "\n";
      out += std::string("cidToUnicode ") + coll + " " + quoted(res + "/cidToUnicode/" + coll) + "\n";
    }
    out += "toUnicodeDir " + quoted(res + "/toUnicode") + "\n";
  }
  for (const auto &[name, path] : fonts.fontFiles) {
    out += "fontFile " + name + " " + quoted(path) + "\n";
  }
  for (const std::string &d : fonts.fontDirs) {
    out += "fontDir " + quoted(d) + "\n";
  }
  return out;
}

GString *makeEngineConfig(const char *resDir) {
  static std::once_flag once;
  static EngineFontList fonts;
  std::call_once(once, [] { fonts = locateEngineFonts(knownFontFolders(), true); });
  return new GString(engineConfigText(resDir, fonts).c_str());
}

GString *locateSystemFontFile(const char *fileName) {
  for (const std::string &dir : knownFontFolders()) {
    std::string path = dir + "/" + fileName;
    if (fileExists(path)) return new GString(path.c_str());
  }
  static std::once_flag once;
  static FontconfigFonts fc;
  std::call_once(once, [] { fc = askFontconfig(); });
  auto it = fc.byName.find(fileName);
  return it != fc.byName.end() && fileExists(it->second) ? new GString(it->second.c_str()) : nullptr;
}

namespace {

int intOf(const FontconfigLib *fc, FcPattern *p, const char *key, int dflt) {
  int v = dflt;
  return fc->patternGetInteger(p, key, 0, &v) == FcResultMatch ? v : dflt;
}

// How far a face is from a plain text face: slanted, then off the regular
// weight, off the normal width, then fixed pitch (a lower rank is better).
long plainness(const FontconfigLib *fc, FcPattern *p) {
  const int slant = intOf(fc, p, FC_SLANT, FC_SLANT_ROMAN);
  const int weight = intOf(fc, p, FC_WEIGHT, FC_WEIGHT_REGULAR);
  const int width = intOf(fc, p, FC_WIDTH, FC_WIDTH_NORMAL);
  const int spacing = intOf(fc, p, FC_SPACING, FC_PROPORTIONAL);
  long rank = slant != FC_SLANT_ROMAN ? 1 : 0;
  rank = rank * 1000 + std::abs(weight - FC_WEIGHT_REGULAR);
  rank = rank * 1000 + std::abs(width - FC_WIDTH_NORMAL);
  return rank * 2 + (spacing >= FC_MONO ? 1 : 0);
}

} // namespace

SystemFontSearch::SystemFontSearch() {
  const FontconfigLib *fc = fontconfigLib();
  config = fc ? fc->initLoadConfigAndFonts() : nullptr;
}

SystemFontSearch::~SystemFontSearch() {
  if (config) fontconfigLib()->configDestroy(config);
}

std::vector<SystemFontFace> SystemFontSearch::covering(const std::vector<unsigned int> &chars) {
  std::vector<SystemFontFace> out;
  const FontconfigLib *fc = fontconfigLib();
  if (!config || !fc || chars.empty()) return out;
  FcPattern *pattern = fc->patternCreate();
  FcCharSet *set = fc->charSetCreate();
  FcObjectSet *objects = fc->objectSetCreate();
  bool ready = pattern && set && objects;
  for (unsigned int c : chars) ready = ready && fc->charSetAddChar(set, c);
  ready = ready && fc->patternAddCharSet(pattern, FC_CHARSET, set);
  for (const char *key : {FC_FILE, FC_INDEX, FC_FONTFORMAT, FC_SLANT, FC_WEIGHT, FC_WIDTH, FC_SPACING})
    ready = ready && fc->objectSetAdd(objects, key);
  std::vector<std::pair<long, SystemFontFace>> found;
  if (FcFontSet *fonts = ready ? fc->fontList(config, pattern, objects) : nullptr) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcPattern *f = fonts->fonts[i];
      FcChar8 *file = nullptr, *format = nullptr;
      // Subsets are embedded from TrueType outlines only.
      if (fc->patternGetString(f, FC_FILE, 0, &file) != FcResultMatch || !file || file[0] != '/' ||
          fc->patternGetString(f, FC_FONTFORMAT, 0, &format) != FcResultMatch || !format ||
          std::strcmp(reinterpret_cast<const char *>(format), "TrueType") != 0) {
        continue;
      }
      const std::string path(reinterpret_cast<const char *>(file));
      if (!usablePath(path)) continue;
      found.push_back({plainness(fc, f), SystemFontFace{path, intOf(fc, f, FC_INDEX, 0)}});
    }
    fc->fontSetDestroy(fonts);
  }
  if (objects) fc->objectSetDestroy(objects);
  if (set) fc->charSetDestroy(set);
  if (pattern) fc->patternDestroy(pattern);
  // fontconfig lists in no particular order: the same choice on every run.
  std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.second.path != b.second.path) return a.second.path < b.second.path;
    return a.second.faceIndex < b.second.faceIndex;
  });
  for (auto &f : found) out.push_back(std::move(f.second));
  return out;
}

GString *findResourceDir() {
  std::vector<std::string> candidates = {ZZ_SOURCE_RESOURCE_DIR, ZZ_INSTALL_RESOURCE_DIR};
  if (GString *d = getUserDataDir()) {
    candidates.emplace_back(d->getCString());
    delete d;
  }
  GList *sys = getSystemDataDirs();
  for (int i = 0; i < sys->getLength(); ++i) {
    candidates.emplace_back(static_cast<GString *>(sys->get(i))->getCString());
    delete static_cast<GString *>(sys->get(i));
  }
  delete sys;
  for (const std::string &dir : candidates) {
    if (!dir.empty() && dir[0] == '/' && dirHasEntries(dir + "/cmap")) {
      return new GString(dir.c_str());
    }
  }
  return nullptr;
}

GlobalParams *initEngineGlobalParams() {
  std::lock_guard<std::mutex> lock(initMutex);
  if (globalParams) {
    return globalParams;
  }
  GString *resDir = findResourceDir();
  // The configuration, the font cache and the temporary folder live in the
  // per-user cache folder.
  std::string cacheDir;
  if (GString *dir = getUserCacheDir()) {
    cacheDir = dir->getCString();
    delete dir;
    makeDirs(cacheDir.c_str());
    std::string tempDir = cacheDir + "/LMZPDF_TEMP";
    makeDirs(tempDir.c_str());
    setTempDir(tempDir.c_str());
  }
  EngineFontList fonts = cacheDir.empty()
                             ? locateEngineFonts(knownFontFolders(), true)
                             : cachedEngineFonts(cacheDir + "/" + fontCacheFileName, knownFontFolders(), true);
  std::string config = engineConfigText(resDir ? resDir->getCString() : nullptr, fonts);
  delete resDir;

  // The parameters read the text built here, never the file: another
  // process may be replacing that one with its own.
  std::string cfgPath = cacheDir.empty() ? std::string("(engine configuration)") : cacheDir + "/" + configFileName;
  if (!cacheDir.empty()) writeConfigFile(cfgPath, config);
  GString text(config.c_str());
  globalParams = new GlobalParams(cfgPath.c_str(), &text);
  if (!cacheDir.empty()) globalParams->setFontCacheFile((cacheDir + "/" + fontCacheFileName).c_str());
  globalParams->setEnableT1lib("no");
  globalParams->setEnableFreeType("yes");
  globalParams->setAntialias("yes");
  globalParams->setVectorAntialias("yes");
  globalParams->setupBaseFontsWhenNeeded();
  return globalParams;
}

void freeEngineGlobalParams() {
  std::lock_guard<std::mutex> lock(initMutex);
  delete globalParams;
  globalParams = nullptr;
}
