// The annotations of the corpus as zzpdf annots lists them: per subtype as
// many as files.json counts, and on each page the subtypes qpdf finds in
// the page's /Annots.
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corpus.h"
#include "Json.h"

namespace {

const char *const corpusUserPassword = "openpassword";

std::string output(const std::string &cmd, int *status) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

using Counts = std::map<std::string, int>;

// Subtype counts per page from zzpdf annots (page numbers from 1).
std::map<int, Counts> ourCounts(const std::string &listing) {
  std::map<int, Counts> out;
  std::istringstream in(listing);
  int page = 0;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cols;
    std::istringstream fields(line);
    for (std::string c; std::getline(fields, c, '\t');) cols.push_back(c);
    if (cols.size() == 2 && cols[0] == "page") page = std::stoi(cols[1]);
    if (cols.size() >= 3 && cols[0] == "annot") ++out[page][cols[2]];
  }
  return out;
}

// A value of qpdf's JSON that may be a reference ("N G R"): the object's
// value then.
const zztest::JsonValue *resolve(const zztest::JsonValue *v, const zztest::JsonValue &objects) {
  if (!v || v->kind != zztest::JsonValue::String || v->text.size() < 2 || v->text.compare(v->text.size() - 2, 2, " R"))
    return v;
  const zztest::JsonValue *o = objects.get("obj:" + v->text);
  return o ? o->get("value") : nullptr;
}

// Subtype counts per page from qpdf --json.
std::map<int, Counts> qpdfCounts(const zztest::JsonValue &json) {
  std::map<int, Counts> out;
  const zztest::JsonValue *pages = json.get("pages");
  const zztest::JsonValue *qpdf = json.get("qpdf");
  if (!pages || !qpdf || qpdf->items.size() < 2) return out;
  const zztest::JsonValue &objects = qpdf->items[1];
  for (size_t i = 0; i < pages->items.size(); ++i) {
    const zztest::JsonValue *page = resolve(pages->items[i].get("object"), objects);
    const zztest::JsonValue *annots = resolve(page ? page->get("/Annots") : nullptr, objects);
    if (!annots) continue;
    for (const zztest::JsonValue &a : annots->items) {
      const zztest::JsonValue *dict = resolve(&a, objects);
      const zztest::JsonValue *subtype = dict ? dict->get("/Subtype") : nullptr;
      if (subtype && subtype->text.size() > 1) ++out[(int)i + 1][subtype->text.substr(1)];
    }
  }
  return out;
}

} // namespace

TEST(CorpusAnnots, AnnotsCommandCountsAsFilesJsonAndQpdf) {
  auto files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  bool haveQpdf = std::system("command -v qpdf >/dev/null 2>&1") == 0;
  int annots = 0, files2 = 0;
  for (const auto &f : files) {
    if (!f.present) continue;
    SCOPED_TRACE(f.path);
    int status = -1;
    std::string pw = f.encrypted ? std::string(" -p ") + corpusUserPassword : "";
    std::map<int, Counts> ours =
        ourCounts(output(std::string(ZZ_ZZPDF) + " annots '" + f.path + "'" + pw + " 2>/dev/null", &status));
    if (status != 0) continue; // files that do not open whole are the structure tests' business
    Counts total;
    for (const auto &[page, counts] : ours) {
      for (const auto &[subtype, n] : counts) total[subtype] += n;
    }
    EXPECT_EQ(total, f.annotations);
    for (const auto &[subtype, n] : total) annots += n;
    ++files2;
    if (!haveQpdf) continue;
    std::string qpw = f.encrypted ? std::string(" --password=") + corpusUserPassword : "";
    std::string json =
        output("qpdf --json --json-key=pages --json-key=qpdf" + qpw + " '" + f.path + "' 2>/dev/null", &status);
    zztest::JsonValue q;
    std::string err;
    ASSERT_TRUE(zztest::parseJson(json, &q, &err)) << err;
    EXPECT_EQ(ours, qpdfCounts(q));
  }
  std::printf("%d annotations in %d files\n", annots, files2);
  EXPECT_GT(annots, 0);
}
