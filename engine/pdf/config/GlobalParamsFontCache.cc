// The system-font scan kept between runs: the faces found in the font
// folders, the aliases and the CJK choices, stored in the font cache file
// with the inputs they were made from. Runs with paramsMutex held.
#include <algorithm>
#include <cstdlib>

#include "pdf/config/FontCacheFile.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/config/SysFontList.h"
#include "util/GHash.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

const char *const scanSection = "scan";

bool parseInt(const std::string &s, int lo, int hi, int *v) {
  if (s.empty() || s.size() > 10) return false;
  char *end = nullptr;
  long n = std::strtol(s.c_str(), &end, 10);
  if (*end || n < lo || n > hi) return false;
  *v = static_cast<int>(n);
  return true;
}

// The collection fonts of a table: collection name, path and face index.
std::vector<std::vector<std::string>> collectionFonts(GHash *table) {
  std::vector<std::vector<std::string>> out;
  GHashIter *iter;
  GString *coll;
  void *val;
  table->startIter(&iter);
  while (table->getNext(&iter, &coll, &val)) {
    auto *info = static_cast<FontFileInfo *>(val);
    out.push_back({coll->getCString(), info->path->getCString(), std::to_string(info->faceIndex)});
  }
  return out;
}

std::string folderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

void GlobalParams::setFontCacheFile(const char *path) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  fontCacheFile = path ? path : "";
}

FontCacheSection GlobalParams::sysFontScanKey() {
  FontCacheSection key;
  // The scan reads every font folder, the FontMap in each and the default
  // embedding font; stamped before it starts, so that a change while it
  // runs makes the next start scan again.
  for (int i = 0; i < fontFolderList->getLength(); ++i) {
    std::string dir = static_cast<GString *>(fontFolderList->get(i))->getCString();
    key.stamps.push_back(stampPath(dir));
    key.stamps.push_back(stampPath(dir + "/FontMap"));
  }
  if (auto *info = static_cast<FontFileInfo *>(fontFileTable->lookup("__DEFAULT_EMBEDDING_TT__"))) {
    key.stamps.push_back(stampPath(folderOf(info->path->getCString())));
  }
  std::vector<std::string> in = {"input", "folders"};
  for (int i = 0; i < fontFolderList->getLength(); ++i) {
    in.emplace_back(static_cast<GString *>(fontFolderList->get(i))->getCString());
  }
  in.emplace_back("embedding");
  if (auto *info = static_cast<FontFileInfo *>(fontFileTable->lookup("__DEFAULT_EMBEDDING_TT__"))) {
    in.emplace_back(info->path->getCString());
  }
  // Configured collection fonts take part in the CJK choice.
  std::vector<std::string> cc;
  for (const std::vector<std::string> &f : collectionFonts(collectionFontTable)) {
    cc.push_back(f[0] + "\n" + f[1] + "\n" + f[2]);
  }
  std::sort(cc.begin(), cc.end());
  in.emplace_back("collections");
  in.insert(in.end(), cc.begin(), cc.end());
  key.records.push_back(std::move(in));
  return key;
}

bool GlobalParams::readSysFontCache(const FontCacheSection &key) {
  FontCacheSection section;
  if (!FontCacheFile(fontCacheFile).read(scanSection, &section) || section.records.empty() ||
      section.records[0] != key.records[0]) {
    return false;
  }
  // Everything is checked before anything is taken.
  for (size_t i = 1; i < section.records.size(); ++i) {
    const std::vector<std::string> &r = section.records[i];
    int v;
    bool ok = (r.size() == 7 && r[0] == "font" && parseInt(r[2], 0, 1, &v) && parseInt(r[3], 0, 1, &v) &&
               parseInt(r[4], sysFontPFA, sysFontTTC, &v) && parseInt(r[5], 0, 0xffff, &v)) ||
              (r.size() == 3 && r[0] == "alias") || (r.size() == 4 && r[0] == "cc" && parseInt(r[2], 0, 0xffff, &v));
    if (!ok) return false;
  }
  for (size_t i = 1; i < section.records.size(); ++i) {
    const std::vector<std::string> &r = section.records[i];
    if (r[0] == "font") {
      systemFonts->addFont(new SysFontInfo(new GString(r[1].c_str()), std::atoi(r[2].c_str()), std::atoi(r[3].c_str()),
                                           new GString(r[6].c_str()), static_cast<SysFontType>(std::atoi(r[4].c_str())),
                                           std::atoi(r[5].c_str())));
    } else if (r[0] == "alias") {
      GString alias(r[1].c_str()), name(r[2].c_str());
      systemFonts->addFontMap(&alias, &name);
    } else {
      GString coll(r[1].c_str());
      delete static_cast<FontFileInfo *>(collectionFontTable->remove(&coll));
      collectionFontTable->add(coll.copy(), new FontFileInfo(new GString(r[3].c_str()), std::atoi(r[2].c_str())));
    }
  }
  systemFonts->markScanned();
  return true;
}

void GlobalParams::writeSysFontCache(const FontCacheSection &key) {
  FontCacheSection section = key;
  for (int i = 0; i < systemFonts->getLength(); ++i) {
    SysFontInfo *fi = systemFonts->get(i);
    section.records.push_back({"font", fi->name->getCString(), std::to_string(fi->bold), std::to_string(fi->italic),
                               std::to_string(static_cast<int>(fi->type)), std::to_string(fi->fontNum),
                               fi->path->getCString()});
  }
  for (const auto &[alias, name] : systemFonts->getAliases()) {
    section.records.push_back({"alias", alias, name});
  }
  for (const std::vector<std::string> &f : collectionFonts(collectionFontTable)) {
    section.records.push_back({"cc", f[0], f[2], f[1]});
  }
  FontCacheFile(fontCacheFile).write(scanSection, section);
}
