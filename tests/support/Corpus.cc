#include "Corpus.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>

namespace zztest {

namespace {
bool exists(const std::string &p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}
} // namespace

std::string corpusDir() {
  const char *env = std::getenv("ZZ_CORPUS_DIR");
  std::string dir = env ? env : ZZ_CORPUS_DIR;
  return exists(dir + "/files.json") ? dir : std::string();
}

std::vector<CorpusFile> corpusFiles() {
  std::vector<CorpusFile> out;
  std::string dir = corpusDir();
  if (dir.empty()) return out;
  std::ifstream in(dir + "/files.json");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // files.json is a flat list of records; each record is one {...} without nesting
  // except "annotations", which holds no "path" or "pages" keys.
  static const std::regex pathRe(R"re("path"\s*:\s*"([^"]*)")re");
  static const std::regex pagesRe(R"re("pages"\s*:\s*([0-9]+))re");
  static const std::regex encRe(R"re("encrypted"\s*:\s*(true|false))re");
  size_t pos = 0;
  while ((pos = text.find("\"path\"", pos)) != std::string::npos) {
    size_t next = text.find("\"path\"", pos + 6);
    std::string rec = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    std::smatch m;
    CorpusFile f;
    if (std::regex_search(rec, m, pathRe)) f.path = dir + "/" + m[1].str();
    if (std::regex_search(rec, m, pagesRe)) f.pages = std::stoi(m[1].str());
    if (std::regex_search(rec, m, encRe)) f.encrypted = m[1].str() == "true";
    f.present = exists(f.path);
    out.push_back(f);
    pos = next == std::string::npos ? text.size() : next;
  }
  return out;
}

} // namespace zztest
