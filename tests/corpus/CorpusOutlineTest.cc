// The outline of every corpus file as XML (well-formed, naming the items
// zzpdf structure prints), and outline edits, removals and page bookmarks
// saved as an update and read back.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corpus.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"

namespace {

const char *const corpusUserPassword = "openpassword";

// zzpdf's standard output alone (its messages go to standard error); the
// exit code.
int zzpdf(const std::vector<std::string> &args, std::string *out) {
  std::string cmd = std::string("'") + ZZ_ZZPDF + "'";
  for (const std::string &a : args) {
    cmd += " '";
    for (char c : a) cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += "'";
  }
  return wtest::runProgram("/bin/sh", {"-c", cmd + " 2>/dev/null"}, out);
}

bool unreadable(const std::string &path) { return path.find("017-unreadable-meta-data/") != std::string::npos; }

std::vector<std::string> splitTabs(const std::string &line) {
  std::vector<std::string> cols;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    cols.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return cols;
    start = tab + 1;
  }
}

// Runs of spaces as one: the two outputs turn control characters and line
// ends into spaces in their own ways.
std::string squeeze(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// zzpdf structure's escapes (\\, \t, \n, \r, \xNN) as the XML shows them.
std::string fromLineText(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
    } else if (s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (s[i + 1] == 'x' && i + 3 < s.size()) {
      out += ' ';
      i += 3;
    } else {
      out += ' ';
      ++i;
    }
  }
  return squeeze(out);
}

std::string unescapeXml(const std::string &s) {
  static const std::pair<const char *, char> entities[] = {
      {"&quot;", '"'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    bool replaced = false;
    for (const auto &[entity, c] : entities) {
      const size_t n = std::char_traits<char>::length(entity);
      if (s.compare(i, n, entity) == 0) {
        out += c;
        i += n - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += s[i];
  }
  return squeeze(out);
}

// One item: depth, title, open or closed, page ("-" for none).
struct Item {
  int depth;
  std::string title, open, page;
  bool operator==(const Item &o) const {
    return depth == o.depth && title == o.title && open == o.open && page == o.page;
  }
};

std::ostream &operator<<(std::ostream &os, const Item &i) {
  return os << i.depth << " '" << i.title << "' " << i.open << " " << i.page;
}

// The items of the XML; false when a line is none of its three kinds.
bool xmlItems(const std::string &xml, std::vector<Item> *items) {
  std::istringstream lines(xml);
  int depth = 0;
  const std::string head = "<outline page=\"";
  for (std::string line; std::getline(lines, line);) {
    if (line == "</outline>") {
      --depth;
      continue;
    }
    if (line.compare(0, head.size(), head) != 0) continue;
    int page = 0, open = 0, used = 0;
    if (std::sscanf(line.c_str(), "<outline page=\"%d\" open=\"%d\" title=\"%n", &page, &open, &used) != 2 || !used ||
        line.size() < (size_t)used + 2) {
      return false;
    }
    std::string title = line.substr((size_t)used, line.size() - (size_t)used - 2);
    items->push_back({depth, unescapeXml(title), open ? "open" : "closed", page ? std::to_string(page) : "-"});
    ++depth;
  }
  return depth == 0;
}

// The outline lines of zzpdf structure; false when the tree was cut.
bool structureItems(const std::string &out, std::vector<Item> *items) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    auto cols = splitTabs(line);
    if (cols[0] != "outline") continue;
    if (cols.size() != 5) return false;
    const size_t indent = cols[1].find_first_not_of(' ');
    std::string title = cols[1].substr(indent == std::string::npos ? cols[1].size() : indent);
    items->push_back({(int)(indent == std::string::npos ? 0 : indent / 2), fromLineText(title == "-" ? "" : title),
                      cols[2], cols[4]});
  }
  return true;
}

TEST(CorpusOutline, XmlIsWellFormedAndNamesTheStructureItems) {
  auto files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  const bool xmllint = wtest::runProgram("/bin/sh", {"-c", "command -v xmllint"}) == 0;
  zztest::TempDir tmp;
  int withOutline = 0;
  for (const auto &f : files) {
    if (!f.present || unreadable(f.path)) continue;
    SCOPED_TRACE(f.path);
    std::vector<std::string> pw;
    if (f.encrypted) pw = {"-p", corpusUserPassword};
    std::vector<std::string> args{"outline", f.path, "--xml"};
    args.insert(args.end(), pw.begin(), pw.end());
    std::string xml, structure;
    ASSERT_EQ(0, zzpdf(args, &xml));
    args = {"structure", f.path};
    args.insert(args.end(), pw.begin(), pw.end());
    ASSERT_EQ(0, zzpdf(args, &structure));
    if (xmllint) {
      std::string path = tmp.write("outline.xml", xml), said;
      EXPECT_EQ(0, wtest::runProgram("xmllint", {"--noout", path}, &said)) << said;
    }
    std::vector<Item> fromXml, fromStructure;
    ASSERT_TRUE(xmlItems(xml, &fromXml)) << xml;
    if (!structureItems(structure, &fromStructure)) continue;
    EXPECT_EQ(fromStructure, fromXml);
    withOutline += fromXml.empty() ? 0 : 1;
  }
  EXPECT_GT(withOutline, 0);
}

TEST(CorpusOutline, EditsAndBookmarksSurviveSaveAndReopen) {
  auto files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  zztest::TempDir tmp;
  for (const auto &f : files) {
    if (!f.present || f.encrypted || unreadable(f.path)) continue;
    SCOPED_TRACE(f.path);
    const std::string source = tmp.write("source.pdf", zztest::TempDir::read(f.path));
    const std::string edited = tmp.file("edited.pdf"), marked = tmp.file("marked.pdf");
    std::remove(edited.c_str());
    std::remove(marked.c_str());
    std::string before, after, said;
    if (zzpdf({"outline", source}, &before) != 0) continue;
    std::vector<std::string> args{"outline", source, "--add", "10000", "0", "Corpus \xc3\xa9", "1"};
    // The first item of the file, if any, retitled too.
    const std::string firstHandle = before.substr(0, before.find('\t'));
    if (!before.empty()) args.insert(args.end(), {"--title", firstHandle, "Retitled"});
    args.insert(args.end(), {"-o", edited});
    ASSERT_EQ(0, zzpdf(args, &after)) << after;
    EXPECT_LT(after.find("\tCorpus \xc3\xa9\t"), after.find('\n')) << after;
    if (!before.empty()) EXPECT_NE(std::string::npos, after.find(firstHandle + "\tRetitled\t")) << after;
    ASSERT_EQ(0, zzpdf({"bookmarks", edited, "--add", "1", "Mark", "-o", marked}, &said)) << said;
    EXPECT_NE(std::string::npos, said.find("\t1\t1 0 0\tMark\n")) << said;
    const std::string bytes = zztest::TempDir::read(marked);
    EXPECT_EQ("", wtest::qpdfCheck(bytes));
    // Read back once more, from the file as saved.
    ASSERT_EQ(0, zzpdf({"outline", marked}, &said));
    EXPECT_EQ(after, said);
  }
}

// Lines of zzpdf outline's listing.
std::vector<std::string> listingLines(const std::string &listing) {
  std::vector<std::string> lines;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t titleIndent(const std::string &line) {
  const auto cols = splitTabs(line);
  return cols.size() < 2 ? 0 : cols[1].find_first_not_of(' ');
}

// The listing without the item on line k and the items below it.
std::vector<std::string> withoutSubtree(std::vector<std::string> lines, size_t k) {
  size_t end = k + 1;
  while (end < lines.size() && titleIndent(lines[end]) > titleIndent(lines[k])) ++end;
  lines.erase(lines.begin() + (long)k, lines.begin() + (long)end);
  return lines;
}

// Whether the file's first outline item is stored in an object stream.
bool firstItemCompressed(const std::string &path) {
  auto doc = wtest::openBytes(zztest::TempDir::read(path));
  if (!doc || !doc->isOk()) return false;
  XRef *xref = doc->getXRef();
  Object catalog, outlines, first;
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &catalog);
  if (!catalog.isDict() || !catalog.dictLookup("Outlines", &outlines)->isDict()) return false;
  if (!outlines.dictLookupNF("First", &first)->isRef()) return false;
  const XRefEntry *e = xref->getEntry(first.getRefNum());
  return e && e->type == xrefEntryCompressed;
}

// An item added and saved, then removed again together with the file's
// first item (with its children): qpdf accepts each file, and the listing
// read back lacks exactly those items. Files keeping their items in object
// streams free objects stored there.
TEST(CorpusOutline, RemovedItemsLeaveSoundFiles) {
  auto files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  zztest::TempDir tmp;
  int fromObjStm = 0;
  for (const auto &f : files) {
    if (!f.present || f.encrypted || unreadable(f.path)) continue;
    SCOPED_TRACE(f.path);
    const std::string source = tmp.write("source.pdf", zztest::TempDir::read(f.path));
    const std::string added = tmp.file("added.pdf"), removed = tmp.file("removed.pdf");
    std::remove(added.c_str());
    std::remove(removed.c_str());
    std::string before, listing, said;
    if (zzpdf({"outline", source}, &before) != 0 || before.empty()) continue;
    ASSERT_EQ(0, zzpdf({"outline", source, "--add", "10000", "10000", "Added", "1", "-o", added}, &listing)) << listing;
    EXPECT_EQ("", wtest::qpdfCheck(zztest::TempDir::read(added)));
    const auto lines = listingLines(listing);
    ASSERT_GE(lines.size(), 2u);
    const std::string &addedLine = lines.back();
    ASSERT_NE(std::string::npos, addedLine.find("\tAdded\t")) << listing;
    const std::string addedHandle = addedLine.substr(0, addedLine.find('\t'));
    const std::string firstHandle = lines.front().substr(0, lines.front().find('\t'));
    ASSERT_EQ(0, zzpdf({"outline", added, "--remove", addedHandle, "--remove", firstHandle, "-o", removed}, &said))
        << said;
    EXPECT_EQ("", wtest::qpdfCheck(zztest::TempDir::read(removed)));
    // Handles are handed out afresh on each open: titles and depths count.
    auto strip = [](std::vector<std::string> ls) {
      for (auto &l : ls) l = l.substr(l.find('\t'));
      return ls;
    };
    EXPECT_EQ(strip(withoutSubtree(withoutSubtree(lines, lines.size() - 1), 0)), strip(listingLines(said)));
    if (firstItemCompressed(source)) ++fromObjStm;
  }
  EXPECT_GT(fromObjStm, 0);
}

} // namespace
