// The PDF model's engine objects: the process-wide configuration file and
// temporary folder, the error callback, and the page and thumbnail objects.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "Lib/Model/Document/LMZPDFDocument.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/config/EngineConfig.h"
#include "pdf/config/GlobalParams.h"
#include "platform/base/Bundle.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "util/GString.h"

namespace {

// The first engine object of the process makes the global parameters; the
// configuration file is written just before, once.
std::mutex setUpMutex;

struct ResourceFolders {
  std::mutex mutex;
  std::string framework;
  std::string application;
};

ResourceFolders &resourceFolders() {
  static ResourceFolders folders;
  return folders;
}

// A bundle's folder: a resource folder (the framework's, the
// application's), whose items are its own, or a bundle folder with its
// resources under "Resources".
struct BundleFolder {
  std::string dir;
  bool isResourceFolder = true;

  // The auxiliary-executable path of name: named whether it exists or not.
  std::string auxiliaryPath(const std::string &name) const {
    const std::string prefix = "Resources/";
    if (isResourceFolder && name.compare(0, prefix.size(), prefix) == 0)
      return plat::Paths::join(dir, name.substr(prefix.size()));
    return plat::Paths::join(dir, name);
  }
  // The path of a resource, empty when nothing is there.
  std::string resourcePath(const std::string &name) const {
    const std::string path = auxiliaryPath(name);
    return !dir.empty() && plat::FileManager::exists(path) ? path : "";
  }
};

struct SearchResult {
  BundleFolder chosen;
  std::string fonts;
  std::string toUnicode;
};

BundleFolder frameworkBundle() {
  ResourceFolders &f = resourceFolders();
  std::lock_guard<std::mutex> hold(f.mutex);
  return {f.framework.empty() ? plat::Bundle::main().resourcePath() : f.framework, true};
}

BundleFolder applicationBundle() {
  ResourceFolders &f = resourceFolders();
  std::lock_guard<std::mutex> hold(f.mutex);
  return {f.application.empty() ? plat::Bundle::main().resourcePath() : f.application, true};
}

// The framework's folders, else the application's, else a "MapFonts"
// bundle of the application, then of the framework. When none has fonts
// the framework's own names stay (they name nothing that exists).
SearchResult searchResources() {
  const BundleFolder framework = frameworkBundle();
  SearchResult r{framework, framework.auxiliaryPath("fonts"), framework.auxiliaryPath("ToUnicodeDir")};
  if (plat::FileManager::exists(r.fonts)) return r;
  const BundleFolder application = applicationBundle();
  if (std::string fonts = application.resourcePath("fonts"); !fonts.empty()) {
    return {application, fonts, application.resourcePath("ToUnicode")};
  }
  if (std::string map = application.resourcePath("MapFonts.bundle"); !map.empty()) {
    const BundleFolder mapFonts{map, false};
    return {mapFonts, mapFonts.resourcePath("Resources/fonts"), mapFonts.resourcePath("Resources/ToUnicode")};
  }
  if (std::string map = framework.resourcePath("MapFonts.bundle"); !map.empty()) {
    const BundleFolder mapFonts{map, false};
    return {mapFonts, mapFonts.resourcePath("fonts"), mapFonts.resourcePath("ToUnicode")};
  }
  return r;
}

std::string quoted(const std::string &path) { return "\"" + path + "\""; }

// The configuration's lines: 18 with a fonts folder, else the first 8.
std::string configurationText(const SearchResult &r) {
  const std::string cmap = r.chosen.auxiliaryPath("Resources/CMap");
  std::string text = "toUnicodeDir " + quoted(cmap) + "\n";
  for (const char *collection : {"Adobe-Korea1", "Adobe-GB1", "Adobe-CNS1", "Adobe-Japan1"})
    text += std::string("cMapDir ") + collection + " " + quoted(cmap) + "\n";
  for (const char *map : {"Bulgarian", "Greek", "Thai"})
    text += "nameToUnicode Adobe-Japan1 " + quoted(r.toUnicode + "/" + map + ".nameToUnicode") + "\n";
  if (!plat::FileManager::exists(r.fonts)) return text;
  struct FontLine {
    const char *keyword;
    const char *name;
    const char *file;
  };
  static const FontLine fontLines[] = {
      {"displayCIDFontTT", "Adobe-Identity", "DroidSansFallback.ttf"},
      {"displayCIDFontTT", "Adobe-Korea1", "NanumGothic.ttf"},
      {"displayCIDFontTT", "Adobe-Japan1", "DroidSansFallback.ttf"},
      {"displayCIDFontTT", "Adobe-GB1", "DroidSansFallback.ttf"},
      {"displayCIDFontTT", "Adobe-CNS1", "DroidSansFallback.ttf"},
      {"displayFontTT", "DroidSans", "DroidSans.ttf"},
      {"displayFontTT", "DroidSansArabic", "DroidSansArabic.ttf"},
      {"displayFontTT", "DroidSansHebrew", "DroidSansHebrew.ttf"},
      {"displayFontTT", "DroidSansHebrew", "DroidSansHebrew-Regular.ttf"},
      {"displayFontTT", "DroidSansThai", "DroidSansThai.ttf"},
  };
  for (const FontLine &l : fontLines)
    text += std::string(l.keyword) + " " + l.name + " " + quoted(r.fonts + "/" + l.file) + "\n";
  return text;
}

std::string configurationPath() {
  return plat::Paths::join(plat::Paths::caches(), LMZPDFDocument::configurationFileName());
}

std::string temporaryFolder() {
  return plat::Paths::join(plat::Paths::caches(), LMZPDFDocument::temporaryFolderName());
}

// The resources and fonts this system has, as the engine's own tools set
// them up: the collections' CMaps and maps and the installed base-14 and
// CJK fonts, read after the configuration file so that its folders come
// first.
void addSystemResources() {
  std::unique_ptr<GString> resources(findResourceDir());
  std::unique_ptr<GString> text(makeEngineConfig(resources ? resources->getCString() : nullptr));
  GString name("(system resources)");
  std::string all = text->getCString();
  int line = 1;
  for (std::size_t at = 0; at < all.size(); ++line) {
    std::size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    std::string one = all.substr(at, end - at);
    globalParams->parseLine(one.data(), &name, line);
    at = end + 1;
  }
  // The base fonts were looked for in the fonts folder alone.
  globalParams->setupBaseFonts(nullptr);
}

// An engine object's caches held to the model's memory budget; set before
// its open, which makes them.
DiDAZZezevo_lib *budgeted(DiDAZZezevo_lib *engine) {
  constexpr int entries = 40, unlimitedFile = -1, defaultDecode = -1;
  engine->SetPageImageCacheParams(entries, LMZPDFDocument::engineCacheMemoryMB, unlimitedFile);
  engine->SetRasterImageCacheParams(entries, LMZPDFDocument::engineCacheMemoryMB, unlimitedFile, defaultDecode);
  return engine;
}

const char *const categoryNames[] = {"Syntax Warning",        "Syntax Error",  "Config Error",
                                     "Command Line Error",    "I/O Error",     "Permission Error",
                                     "Unimplemented Feature", "Internal Error"};

} // namespace

void LMZPDFDocument::setResourceFolders(std::string framework, std::string application) {
  ResourceFolders &f = resourceFolders();
  std::lock_guard<std::mutex> hold(f.mutex);
  f.framework = std::move(framework);
  f.application = std::move(application);
}

void LMZPDFDocument::createDocument() {
  if (mainEngine()) return;
  const SearchResult resources = searchResources();
  const std::string config = configurationPath();
  const std::string temp = temporaryFolder();
  std::lock_guard<std::mutex> hold(setUpMutex);
  const bool first = globalParams == nullptr;
  if (first) {
    std::string error;
    if (!plat::FileManager::writeAtomically(config, configurationText(resources), &error))
      plat::log::warning("lmzpdf config file creater error: " + error);
  }
  if (!plat::FileManager::isDirectory(temp)) plat::FileManager::createDirectory(temp, true);
  docEngine = budgeted(new DiDAZZezevo_lib(temp.c_str(), resources.fonts.c_str(), config.c_str()));
  if (first && globalParams) addSystemResources();
  setErrorCallback(DiDAZZezevoiOS_ErrorCbk, nullptr);
}

void LMZPDFDocument::createSubDocument() {
  if (parseOnlyOpen() || (pageEngine_ && thumbEngine_)) return;
  const std::string fonts = frameworkBundle().auxiliaryPath("fonts");
  const std::string config = configurationPath();
  const std::string temp = temporaryFolder();
  if (!pageEngine_) pageEngine_ = budgeted(new DiDAZZezevo_lib(temp.c_str(), fonts.c_str(), config.c_str()));
  if (!thumbEngine_) thumbEngine_ = budgeted(new DiDAZZezevo_lib(temp.c_str(), fonts.c_str(), config.c_str()));
}

void LMZPDFDocument::openSubDoc() {
  createSubDocument();
  DiDAZZezevo_lib *main = mainEngine();
  const std::string pw = openedPassword.empty() ? password() : openedPassword;
  const char *p = pw.empty() ? nullptr : pw.c_str();
  for (DiDAZZezevo_lib *engine : {pageEngine(), thumbEngine()}) {
    if (!engine || engine->IsOpened()) continue;
    // The copy of main's stream is taken under main's document lock.
    if (engine->OpenStreamCopy(main, p, 24, true) != 1)
      engine->ReopenWithPassword(nullptr, p, nullptr, nullptr, 24, true);
  }
}

bool LMZPDFDocument::reloadSubDoc() {
  setClosing(true);
  if (DiDAZZezevo_lib *engine = pageEngine()) engine->Close();
  if (DiDAZZezevo_lib *engine = thumbEngine()) engine->Close();
  openSubDoc();
  setClosing(false);
  return true;
}

void DiDAZZezevoiOS_ErrorCbk(void *data, ErrorCategory category, int position, const char *message) {
  const int c = static_cast<int>(category);
  const char *name = c >= 0 && c < 8 ? categoryNames[c] : "Unknown Error";
  const char *text = message ? message : "";
  if (position < 0) {
    plat::log::printf(plat::LogLevel::Info, "PDFError = %s: %s", name, text);
  } else {
    plat::log::printf(plat::LogLevel::Info, "PDFError = %s (%d): %s", name, position, text);
  }
  DiDAZZezevo_ErrorCbk(data, c, position, message);
}
