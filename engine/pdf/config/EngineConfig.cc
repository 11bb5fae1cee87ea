#include "pdf/config/EngineConfig.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "pdf/config/GlobalParams.h"
#include "pdf/config/UserDirs.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/gfile.h"
#include "util/gmem.h"

#ifndef ZZ_SOURCE_RESOURCE_DIR
#define ZZ_SOURCE_RESOURCE_DIR ""
#endif
#ifndef ZZ_INSTALL_RESOURCE_DIR
#define ZZ_INSTALL_RESOURCE_DIR ""
#endif

namespace {

// Where Debian's font packages put their files.
const char *const debianFontDirs[] = {
    "/usr/share/fonts/X11/Type1",
    "/usr/share/fonts/type1/urw-base35",
    "/usr/share/fonts/truetype/croscore",
    "/usr/share/fonts/truetype/courier-prime",
    "/usr/share/fonts/opentype/courier-prime",
    "/usr/share/fonts/truetype/nanum",
    "/usr/share/fonts/truetype/droid",
    "/usr/share/fonts-droid-fallback/truetype",
};

// A base-14 font: its URW Type 1 twin (binary, then the other file name
// Debian uses) and its TrueType metric twins, in order of preference.
struct Base14Files {
  const char *name;
  const char *type1[2];
  const char *trueType[2];
  const char *openType; // a last resort when neither of the above is there
};

const Base14Files base14Files[] = {
    {"Courier",
     {"NimbusMonoPS-Regular.pfb", "NimbusMonoPS-Regular.t1"},
     {"Courier Prime.ttf", "Cousine-Regular.ttf"},
     "Courier Prime.otf"},
    {"Courier-Bold",
     {"NimbusMonoPS-Bold.pfb", "NimbusMonoPS-Bold.t1"},
     {"Courier Prime Bold.ttf", "Cousine-Bold.ttf"},
     "Courier Prime Bold.otf"},
    {"Courier-BoldOblique",
     {"NimbusMonoPS-BoldItalic.pfb", "NimbusMonoPS-BoldItalic.t1"},
     {"Courier Prime Bold Italic.ttf", "Cousine-BoldItalic.ttf"},
     "Courier Prime Bold Italic.otf"},
    {"Courier-Oblique",
     {"NimbusMonoPS-Italic.pfb", "NimbusMonoPS-Italic.t1"},
     {"Courier Prime Italic.ttf", "Cousine-Italic.ttf"},
     "Courier Prime Italic.otf"},
    {"Helvetica", {"NimbusSans-Regular.pfb", "NimbusSans-Regular.t1"}, {"Arimo-Regular.ttf", nullptr}, nullptr},
    {"Helvetica-Bold", {"NimbusSans-Bold.pfb", "NimbusSans-Bold.t1"}, {"Arimo-Bold.ttf", nullptr}, nullptr},
    {"Helvetica-BoldOblique",
     {"NimbusSans-BoldItalic.pfb", "NimbusSans-BoldItalic.t1"},
     {"Arimo-BoldItalic.ttf", nullptr},
     nullptr},
    {"Helvetica-Oblique", {"NimbusSans-Italic.pfb", "NimbusSans-Italic.t1"}, {"Arimo-Italic.ttf", nullptr}, nullptr},
    {"Symbol", {"StandardSymbolsPS.pfb", "StandardSymbolsPS.t1"}, {"Arimo-Regular.ttf", nullptr}, nullptr},
    {"Times-Bold", {"NimbusRoman-Bold.pfb", "NimbusRoman-Bold.t1"}, {"Tinos-Bold.ttf", nullptr}, nullptr},
    {"Times-BoldItalic",
     {"NimbusRoman-BoldItalic.pfb", "NimbusRoman-BoldItalic.t1"},
     {"Tinos-BoldItalic.ttf", nullptr},
     nullptr},
    {"Times-Italic", {"NimbusRoman-Italic.pfb", "NimbusRoman-Italic.t1"}, {"Tinos-Italic.ttf", nullptr}, nullptr},
    {"Times-Roman", {"NimbusRoman-Regular.pfb", "NimbusRoman-Regular.t1"}, {"Tinos-Regular.ttf", nullptr}, nullptr},
    {"ZapfDingbats", {"D050000L.pfb", "D050000L.t1"}, {nullptr, nullptr}, nullptr},
};

// Files whose folders the system-font scan must reach: the CJK fallbacks
// and the TrueType twins; DejaVu Sans for the scripts (Arabic among them)
// that those lack.
const char *const scannedFontFiles[] = {"NanumGothic.ttf",       "NanumMyeongjo.ttf", "DroidSansFallbackFull.ttf",
                                        "DroidSansFallback.ttf", "Arimo-Regular.ttf", "DejaVuSans.ttf"};

// A Latin TrueType font of fonts-croscore.
const char *const defaultEmbeddingFontFile = "Arimo-Regular.ttf";

const char *const collections[] = {"Adobe-CNS1",   "Adobe-GB1", "Adobe-Japan1",
                                   "Adobe-Korea1", "Adobe-KR",  "Adobe-Manga1"};

bool fileExists(const std::string &path) {
  FILE *f = openFile(path.c_str(), "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

bool dirExists(const std::string &path) {
  GDir dir(path.c_str(), false);
  GDirEntry *e = dir.getNextEntry();
  bool any = e != nullptr;
  delete e;
  return any;
}

// fontconfig's list of font files, read once per process.
const std::vector<std::string> &fontconfigFiles() {
  static std::once_flag once;
  static std::vector<std::string> files;
  std::call_once(once, [] {
    FILE *p = popen("fc-list --format '%{file}\\n' 2>/dev/null", "r");
    if (!p) return;
    char buf[4096];
    while (fgets(buf, sizeof(buf), p)) {
      size_t n = strlen(buf);
      while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = '\0';
      if (n > 0 && buf[0] == '/') files.emplace_back(buf);
    }
    pclose(p);
  });
  return files;
}

std::string folderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A configuration token: quoted, since font file names hold blanks.
std::string quoted(const std::string &s) { return "\"" + s + "\""; }

// Creates a folder and its parents (mode 0700 for new ones).
void makeDirs(const char *path) {
  std::string p(path);
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      createDir(part.c_str(), 0700);
    }
  }
}

std::mutex initMutex;

} // namespace

GString *locateSystemFontFile(const char *fileName) {
  for (const char *dir : debianFontDirs) {
    std::string path = std::string(dir) + "/" + fileName;
    if (fileExists(path)) {
      return new GString(path.c_str());
    }
  }
  for (const std::string &path : fontconfigFiles()) {
    size_t slash = path.rfind('/');
    if (path.compare(slash + 1, std::string::npos, fileName) == 0 && fileExists(path)) {
      return new GString(path.c_str());
    }
  }
  return nullptr;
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
    if (!dir.empty() && dir[0] == '/' && dirExists(dir + "/cmap")) {
      return new GString(dir.c_str());
    }
  }
  return nullptr;
}

GString *makeEngineConfig(const char *resDir) {
  std::string out = "# The engine's configuration, written at start-up.\n";
  if (resDir) {
    std::string res(resDir);
    for (const char *coll : collections) {
      std::string cmapDir = res + "/cmap/" + coll;
      if (dirExists(cmapDir)) {
        out += std::string("cMapDir ") + coll + " " + quoted(cmapDir) + "\n";
      }
      std::string ctu = res + "/cidToUnicode/" + coll;
      if (fileExists(ctu) || fileExists(ctu + ".gz")) {
        out += std::string("cidToUnicode ") + coll + " " + quoted(ctu) + "\n";
      }
    }
    if (dirExists(res + "/toUnicode")) {
      out += "toUnicodeDir " + quoted(res + "/toUnicode") + "\n";
    }
  }
  for (const Base14Files &f : base14Files) {
    GString *t1 = nullptr, *tt = nullptr;
    for (const char *n : f.type1) {
      if (!t1 && n) t1 = locateSystemFontFile(n);
    }
    for (const char *n : f.trueType) {
      if (!tt && n) tt = locateSystemFontFile(n);
    }
    GString *main = t1 ? t1 : tt;
    if (!main && f.openType) {
      main = locateSystemFontFile(f.openType);
    }
    if (main) {
      out += std::string("fontFile ") + f.name + " " + quoted(main->getCString()) + "\n";
    }
    if (t1 && tt) {
      out += std::string("fontFile __TTF__") + f.name + " " + quoted(tt->getCString()) + "\n";
    }
    if (main != t1 && main != tt) delete main;
    delete t1;
    delete tt;
  }
  // The text writer embeds subsets of this font for Latin text.
  if (GString *latin = locateSystemFontFile(defaultEmbeddingFontFile)) {
    out += std::string("fontFile __DEFAULT_EMBEDDING_TT__ ") + quoted(latin->getCString()) + "\n";
    delete latin;
  }
  std::vector<std::string> dirs;
  for (const char *n : scannedFontFiles) {
    if (GString *path = locateSystemFontFile(n)) {
      std::string dir = folderOf(path->getCString());
      bool seen = false;
      for (const std::string &d : dirs) seen |= d == dir;
      if (!seen && !dir.empty()) dirs.push_back(dir);
      delete path;
    }
  }
  for (const std::string &d : dirs) {
    out += "fontDir " + quoted(d) + "\n";
  }
  return new GString(out.c_str());
}

GlobalParams *initEngineGlobalParams() {
  std::lock_guard<std::mutex> lock(initMutex);
  if (globalParams) {
    return globalParams;
  }
  GString *resDir = findResourceDir();
  GString *config = makeEngineConfig(resDir ? resDir->getCString() : nullptr);
  delete resDir;

  // The configuration file and the temporary folder live in the per-user
  // cache folder.
  GString *cfgPath = nullptr;
  if (GString *cacheDir = getUserCacheDir()) {
    makeDirs(cacheDir->getCString());
    GString *tempDir = cacheDir->copy();
    appendToPath(tempDir, "LMZPDF_TEMP");
    makeDirs(tempDir->getCString());
    setTempDir(tempDir->getCString());
    delete tempDir;
    cfgPath = appendToPath(cacheDir, "LMZPDFConfig.txt");
    // Written beside and moved into place: a process starting at the same
    // time reads the whole file, never one being written.
    const std::string aside = std::string(cfgPath->getCString()) + "." + std::to_string(getpid());
    FILE *f = openFile(aside.c_str(), "w");
    bool ok = false;
    if (f) {
      ok = fwrite(config->getCString(), 1, static_cast<size_t>(config->getLength()), f) ==
           static_cast<size_t>(config->getLength());
      ok = fclose(f) == 0 && ok;
      ok = ok && rename(aside.c_str(), cfgPath->getCString()) == 0;
      if (!ok) remove(aside.c_str());
    }
    if (!ok) {
      delete cfgPath;
      cfgPath = nullptr;
    }
  }
  globalParams = new GlobalParams(cfgPath ? cfgPath->getCString() : nullptr);
  if (!cfgPath) {
    // No file could be written: read the same lines directly.
    GString name("(engine configuration)");
    int line = 1;
    char *ctx = nullptr;
    for (char *l = strtok_s(config->getCString(), "\n", &ctx); l; l = strtok_s(nullptr, "\n", &ctx)) {
      globalParams->parseLine(l, &name, line++);
    }
  }
  delete cfgPath;
  delete config;
  globalParams->setEnableT1lib("no");
  globalParams->setEnableFreeType("yes");
  globalParams->setAntialias("yes");
  globalParams->setVectorAntialias("yes");
  globalParams->setupBaseFonts(nullptr);
  return globalParams;
}

void freeEngineGlobalParams() {
  std::lock_guard<std::mutex> lock(initMutex);
  delete globalParams;
  globalParams = nullptr;
}
