/*
 * Locates the corpus folder and turns its files.json into a list of expected values, mostly by
 * plain text search. corpusFiles cuts the text into records at each "path" key, and field and
 * annotationCounts then look inside one record; only the annotations object goes through the JSON
 * parser. corpusDir decides for both lists: when it finds no corpus, they are empty.
 */
#include "Corpus.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "Json.h"

namespace zztest {

namespace {
bool exists(const std::string &p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}
} // namespace

std::string corpusDir() {
  const char *env = std::getenv("ZZ_CORPUS_DIR");
  // A set variable wins over the built-in folder, even when it names a place without files.json;
  // there is no second try.
  std::string dir = env ? env : ZZ_CORPUS_DIR;
  return exists(dir + "/files.json") ? dir : std::string();
}

namespace {
// Value of "key": in one record of files.json: the text up to the next
// quote, comma or closing brace, without surrounding quotes and blanks.
std::string field(const std::string &rec, const std::string &key) {
  // The key is matched with its quotes. In "pages": 12, "encrypted": true the key pages gives 12,
  // read from the first non-blank after the colon up to the comma.
  size_t k = rec.find("\"" + key + "\"");
  if (k == std::string::npos) return "";
  size_t colon = rec.find(':', k);
  if (colon == std::string::npos) return "";
  size_t b = rec.find_first_not_of(" \t\r\n", colon + 1);
  if (b == std::string::npos) return "";
  if (rec[b] == '"') {
    size_t e = rec.find('"', b + 1);
    return e == std::string::npos ? "" : rec.substr(b + 1, e - b - 1);
  }
  size_t e = rec.find_first_of(",}\r\n", b);
  return rec.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// The "annotations" object of one record: subtype to count.
std::map<std::string, int> annotationCounts(const std::string &rec) {
  std::map<std::string, int> out;
  // A failed search hands npos on to the next one, so the single test below catches a missing key
  // or brace. The object ends at the first closing brace, so it must not contain another object.
  size_t k = rec.find("\"annotations\"");
  size_t b = k == std::string::npos ? k : rec.find('{', k);
  size_t e = b == std::string::npos ? b : rec.find('}', b);
  JsonValue v;
  std::string err;
  if (e == std::string::npos || !parseJson(rec.substr(b, e - b + 1), &v, &err)) return out;
  for (const auto &[subtype, count] : v.members) out[subtype] = std::atoi(count.text.c_str());
  return out;
}
} // namespace

std::vector<CorpusFile> corpusFiles() {
  std::vector<CorpusFile> out;
  std::string dir = corpusDir();
  if (dir.empty()) return out;
  std::ifstream in(dir + "/files.json");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // files.json is a flat list of records, each starting with its "path" key.
  size_t pos = 0;
  while ((pos = text.find("\"path\"", pos)) != std::string::npos) {
    // Starts 6 characters on, the length of "path" with its quotes, to find the next record's key
    // and not this one again.
    size_t next = text.find("\"path\"", pos + 6);
    std::string rec = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    CorpusFile f;
    f.path = dir + "/" + field(rec, "path");
    // A missing or non-numeric page count becomes 0.
    f.pages = std::atoi(field(rec, "pages").c_str());
    f.encrypted = field(rec, "encrypted") == "true";
    f.present = exists(f.path);
    f.annotations = annotationCounts(rec);
    out.push_back(f);
    // After the last record pos is the text's length, so the next search fails and the loop ends.
    pos = next == std::string::npos ? text.size() : next;
  }
  return out;
}

std::vector<std::string> faultFiles() {
  std::vector<std::string> out;
  std::string dir = corpusDir();
  if (dir.empty()) return out;
  // Replaces the last path component: /a/sample-files leads to /a/faults.
  dir = dir.substr(0, dir.find_last_of('/')) + "/faults";
  DIR *d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    // The length test keeps size() - 4 from wrapping round on short names and leaves out a file
    // called just .pdf. The match is case-sensitive.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) out.push_back(dir + "/" + name);
  }
  closedir(d);
  // readdir promises no order; sorting gives the same list on each run.
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace zztest
