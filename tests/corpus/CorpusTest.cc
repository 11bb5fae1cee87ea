// Runs every real-world PDF of the corpus, and every file that once showed a
// fault, through what the engine can do: open, every object fetched, every
// stream decoded, every page's attributes and content read (a fault file's
// first pages also drawn and their text read).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "Corpus.h"
#include "CorpusPages.h"
#include "EngineParams.h"
#include "ErrorCapture.h"
#include "Json.h"
#include "RecordingOutputDev.h"
#include "TempDir.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Article.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "textout/TextPDF.h"
#include "textout/TextWord.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

// Given to PDFDoc only for corpus entries marked encrypted, and put unquoted into the zzpdf and
// qpdf command lines, so it must stay free of blanks and shell characters.
const char *const corpusUserPassword = "openpassword";
// Well above any stream of these files; stops a runaway decoder.
constexpr long long maxStreamBytes = 256LL << 20;

// The steady clock never runs backwards, so a change of the system time during a long run can't
// spoil the figure.
double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Files whose listed page count cannot be read from their bytes: they must
// then fail cleanly (or, should a later fallback find them, give the count).
struct Unreadable {
  // Matched anywhere in the path. The trailing slash in the entry below ties the match to a folder
  // whose name ends that way, not to a file name.
  const char *pathPart;
  const char *why;
};
const Unreadable unreadableFiles[] = {
    {"017-unreadable-meta-data/", "its cross-reference /Prev and its page tree lie in a zeroed 1 MB region"},
};

// Doubles as a yes or no question: null means an ordinary file. The open test uses the reason to
// accept a failure, while the tests that run zzpdf leave such files out.
const char *unreadableReason(const std::string &path) {
  for (const Unreadable &u : unreadableFiles) {
    if (path.find(u.pathPart) != std::string::npos) return u.why;
  }
  return nullptr;
}

// The buffer is static, so it stays off the stack, but all calls share it and two threads must not
// drain at once. The limit is tested before each read: with full blocks of 65536 bytes the loop
// ends after 4096 of them, and short blocks can carry the total past the limit by less than one
// block.
long long drain(Stream *str) {
  static char buf[65536];
  str->reset();
  long long total = 0;
  int n;
  while (total < maxStreamBytes && (n = str->getBlock(buf, (int)sizeof(buf))) > 0) total += n;
  str->close();
  return total;
}

// Fetches every object and decodes every stream; then every page's
// attributes, content and annotations. Returns the number of objects read.
int readEverything(PDFDoc &doc) {
  XRef *xref = doc.getXRef();
  int objects = 0;
  // Walks the cross-reference table by number instead of following references from the catalog, so
  // objects that no page uses are read as well.
  for (int num = 0; num < xref->getNumObjects(); ++num) {
    XRefEntry *e = xref->getEntry(num);
    if (!e || e->type == xrefEntryFree) continue;
    Object obj;
    // An object held in an object stream has generation 0 by the PDF standard, so the entry's own
    // gen is passed only for the other kind.
    xref->fetch(num, e->type == xrefEntryCompressed ? 0 : e->gen, &obj);
    // Null objects add nothing, so the result counts objects that gave a value. The open test
    // needs at least one.
    objects += !obj.isNull();
    if (obj.isStream()) drain(obj.getStream());
  }
  for (int i = 1; i <= doc.getNumPages(); ++i) {
    Page *page = doc.getCatalog()->getPage(i);
    if (!page) continue;
    // A box of no width passes; only one whose corners come out in the wrong order fails.
    EXPECT_GE(page->getMediaBox()->x2, page->getMediaBox()->x1) << "page " << i;
    EXPECT_EQ(page->getRotate() % 90, 0) << "page " << i;
    Object contents;
    page->getContents()->fetch(xref, &contents);
    // Contents may be one stream or an array of streams. The object loop has normally decoded them
    // once by number; this reaches them again by way of the page, and any other kind of object is
    // passed over.
    if (contents.isStream()) {
      drain(contents.getStream());
    } else if (contents.isArray()) {
      for (int k = 0; k < contents.arrayGetLength(); ++k) {
        Object part;
        contents.arrayGet(k, &part);
        if (part.isStream()) drain(part.getStream());
      }
    }
    Object annots;
    page->getAnnots()->fetch(xref, &annots);
    if (annots.isArray()) {
      for (int k = 0; k < annots.arrayGetLength(); ++k) {
        Object annot;
        // The result is dropped on purpose of the pass: resolving the entry is the whole exercise,
        // and annot is released at the end of each turn.
        annots.arrayGet(k, &annot);
      }
    }
  }
  return objects;
}

TEST(Corpus, FilesAreListed) {
  auto files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  // Tells a list whose files are all missing from a real corpus; the other tests skip entries that
  // are not present.
  int present = 0;
  for (const auto &f : files) present += f.present;
  EXPECT_GT(present, 0);
}

TEST(Corpus, EveryFileOpensWithItsPageCountAndReadsWhole) {
  auto files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  int opened = 0;
  for (const auto &f : files) {
    if (!f.present) continue;
    SCOPED_TRACE(f.path);
    // Set up before the document so that it is already in place while the file is opened; its
    // first message explains a failure below.
    zztest::ErrorCapture ec;
    GString userPw(corpusUserPassword);
    // The file name is allocated here and not deleted here, while userPw lives on the stack and,
    // being declared first, outlives doc. Files without encryption get a null password.
    PDFDoc doc(new GString(f.path.c_str()), nullptr, f.encrypted ? &userPw : nullptr);
    // Either outcome is accepted for a listed file. A failure must carry an error code and ends
    // the turn; a file that opens after all falls through and must meet the same checks as any
    // other.
    if (const char *why = unreadableReason(f.path)) {
      if (!doc.isOk()) {
        std::printf("%s fails to open as expected: %s\n", f.path.c_str(), why);
        EXPECT_NE(doc.getErrorCode(), 0);
        continue;
      }
    }
    EXPECT_TRUE(doc.isOk()) << "error code " << doc.getErrorCode() << ": " << ec.first();
    // EXPECT_TRUE records a failure but does not stop, so the page count and the objects must not
    // be asked of a document that did not open.
    if (!doc.isOk()) continue;
    EXPECT_EQ(doc.getNumPages(), f.pages);
    EXPECT_GT(readEverything(doc), 0);
    ++opened;
  }
  // Without this the test would pass when every entry was absent or skipped.
  EXPECT_GT(opened, 0);
}

// Runs a command and returns what it printed on standard output, and its
// exit status.
std::string runCommand(const std::string &cmd, int *status) {
  std::string out;
  // The command goes through the shell, which is why callers quote paths and redirect standard
  // error themselves. The pipe carries standard output alone.
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  // Comes after the pipe is read to its end, since pclose waits for the command and a command
  // still writing could otherwise be cut off. A command that did not exit normally gives a status
  // of -1, the same as one that could not be started.
  int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

TEST(Corpus, FontsCommandNamesAFontForEveryFontResource) {
  auto files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  int fonts = 0;
  for (const auto &f : files) {
    if (!f.present || unreadableReason(f.path)) continue;
    SCOPED_TRACE(f.path);
    // The single quotes let a path hold blanks; a path with a single quote in it would end the
    // quoting early, so corpus names must not contain one.
    std::string cmd = std::string(ZZ_ZZPDF) + " fonts '" + f.path + "'" +
                      (f.encrypted ? std::string(" -p ") + corpusUserPassword : "") + " 2>/dev/null";
    int status = 0;
    std::istringstream lines(runCommand(cmd, &status));
    EXPECT_EQ(status, 0);
    // page, object, name, type, where the glyphs come from, encoding
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> cols;
      std::istringstream fields(line);
      // getline yields no column after a final tab, so a line whose last field is empty splits
      // into five and fails the count below: the encoding must always be printed.
      for (std::string c; std::getline(fields, c, '\t');) cols.push_back(c);
      // An ASSERT, because cols[4] is read next and must exist.
      ASSERT_EQ(cols.size(), 6u) << line;
      EXPECT_NE(cols[4], "no font file") << line;
      EXPECT_NE(cols[4], "?") << line;
      ++fonts;
    }
  }
  EXPECT_GT(fonts, 0);
}

// The first line where two traces part, for the failure message.
std::string firstDifference(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "line " + std::to_string(i + 1) + ": '" + (i < a.size() ? a[i] : "(end)") + "' vs '" +
         (i < b.size() ? b[i] : "(end)") + "'";
}

// Every page drawn directly and through a recorded display list gives the
// same device calls.
TEST(Corpus, EveryPageTracesTheSameDirectAndReplayed) {
  auto files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  zztest::EngineParams params;
  auto t0 = std::chrono::steady_clock::now();
  int pages = 0;
  long long calls = 0;
  for (const auto &f : files) {
    if (!f.present) continue;
    SCOPED_TRACE(f.path);
    zztest::ErrorCapture ec;
    GString userPw(corpusUserPassword);
    PDFDoc doc(new GString(f.path.c_str()), nullptr, f.encrypted ? &userPw : nullptr);
    if (!doc.isOk()) continue;
    for (int i = 1; i <= doc.getNumPages(); ++i) {
      Page *page = doc.getCatalog()->getPage(i);
      if (!page) continue;
      // Fresh devices for each page, so that neither trace holds lines from an earlier page or
      // from the other way of drawing.
      zztest::RecordingOutputDev direct, replayed;
      page->display(&direct, 72, 72, 0, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
      // Differs from the call above in the tenth argument alone, 1 in place of -1. Keep all the
      // others equal, or the traces may part for a reason that has nothing to do with replaying.
      page->display(&replayed, 72, 72, 0, 0, 1, 0, 1, -1, 1, nullptr, nullptr);
      EXPECT_EQ(direct.lines().size(), replayed.lines().size()) << "page " << i;
      // Compares the traces line by line; equal sizes alone would miss a changed or reordered
      // call.
      if (direct.lines() != replayed.lines()) {
        ADD_FAILURE() << "page " << i << " " << firstDifference(direct.lines(), replayed.lines());
      }
      ++pages;
      calls += (long long)direct.lines().size();
    }
  }
  std::printf("%d pages, %lld device calls each way, %.1f s\n", pages, calls, secondsSince(t0));
  EXPECT_GT(pages, 0);
}

// Every page of every file through the text extractor with the reading
// order, as the viewer asks for it.
TEST(Corpus, EveryPageExtractsText) {
  auto files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  zztest::EngineParams params;
  auto t0 = std::chrono::steady_clock::now();
  int pages = 0;
  long long words = 0;
  for (const auto &f : files) {
    if (!f.present) continue;
    SCOPED_TRACE(f.path);
    zztest::ErrorCapture ec;
    GString userPw(corpusUserPassword);
    PDFDoc doc(new GString(f.path.c_str()), nullptr, f.encrypted ? &userPw : nullptr);
    if (!doc.isOk()) continue;
    // Declared after doc, whose address it is given, so it is destroyed first.
    CTextPDF text(&doc);
    for (int i = 1; i <= doc.getNumPages(); ++i) {
      CTextPageCacheEntry *e = text.LockTextInPage(i, true, true, true);
      if (e && e->words) words += e->words->getLength();
      // Each lock is matched by an unlock in the same turn, also when e is null. The words are
      // counted before this call, while the entry is still held.
      text.UnlockTextInPage(i, e);
      // Counts pages asked for, even those that gave no entry, so it is the check on words that
      // shows text really came out.
      ++pages;
    }
  }
  std::printf("%d pages, %lld words, %.1f s\n", pages, words, secondsSince(t0));
  EXPECT_GT(pages, 0);
  EXPECT_GT(words, 0);
}

namespace {

// A word of the page to search for: no blank (the query would split), no
// ligature (the query would spell it out), at most 20 characters.
std::wstring searchableWord(CTextPDF &text, int page) {
  std::wstring found;
  CTextPageCacheEntry *e = text.LockTextInPage(page, true, true, true);
  // Takes the first word that qualifies: the loop ends once found is filled. The result is empty
  // when the page has no entry, no words or no fitting word, and the caller then skips the search.
  for (int i = 0; e && e->words && i < e->words->getLength() && found.empty(); ++i) {
    TextWord *w = e->words->get(i);
    std::wstring s;
    for (int k = 0; k < w->getLength(); ++k) {
      unsigned int c = w->getChar(k);
      // One such character rejects the whole word, since s is emptied and an empty s is never
      // taken. A word starting with U+FB01, the fi ligature, is dropped at its first character.
      // Control characters and values beyond the Unicode range are refused too.
      if (c <= 0x20 || (c >= 0xFB00 && c <= 0xFB06) || c == 0x0132 || c == 0x0133 || c > 0x10FFFF) {
        s.clear();
        break;
      }
      s += static_cast<wchar_t>(c);
    }
    if (!s.empty() && s.size() <= 20) found = s;
  }
  // found holds its own copy of the characters, so it stays valid once the entry is released.
  text.UnlockTextInPage(page, e);
  return found;
}

// The layout queries of one page: every box they give lies on the page's
// boxes' scale (finite), and counts agree with each other.
void checkLayout(CTextPDF &text, int page) {
  int flows = text.GetTextFlowCount(page);
  // A flow of -1 asks for the columns of the whole page, which the sum over the single flows must
  // equal.
  int columns = text.GetTextColumnCount(page, -1), inFlows = 0, blocks = 0;
  double x1, y1, x2, y2;
  for (int f = 0; f < flows; ++f) {
    EXPECT_EQ(text.GetTextFlowBBox(page, f, &x1, &y1, &x2, &y2), 1);
    EXPECT_TRUE(std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2));
    inFlows += text.GetTextColumnCount(page, f);
    // Here -1 in the column's place takes all columns of flow f; the page-wide figure below has -1
    // in both places.
    blocks += text.GetTextBlockCount(page, f, -1);
  }
  EXPECT_EQ(inFlows, columns) << "page " << page;
  EXPECT_EQ(blocks, text.GetTextBlockCount(page, -1, -1)) << "page " << page;
  // With flow -1 the column index runs over the whole page, so every index below the page-wide
  // count must have a box.
  for (int c = 0; c < columns; ++c) EXPECT_EQ(text.GetTextColumnBBox(page, -1, c, &x1, &y1, &x2, &y2), 1);
  for (int i = 0; i < text.GetImageBlockCount(page); ++i) {
    EXPECT_EQ(text.GetImageBlockBBox(page, i, &x1, &y1, &x2, &y2), 1);
  }
  std::unique_ptr<CTextSelection> paragraphs(text.SelectTextInPage(page, false, -1, -1, true));
  // An equivalence, not a one-way check: a selection must come back when the page has both a flow
  // and a word, and must be null when either is missing.
  EXPECT_EQ(paragraphs != nullptr, flows > 0 && text.GetWordCount(page) > 0) << "page " << page;
}

} // namespace

// Every page of every file searched for one of its own words and asked for
// its layout, its addresses and its XML (which xmllint must read).
TEST(Corpus, EveryPageSearchesAndExportsXml) {
  auto files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  zztest::EngineParams params;
  zztest::TempDir dir;
  auto t0 = std::chrono::steady_clock::now();
  int pages = 0, searched = 0, xmlPages = 0, links = 0;
  for (const auto &f : files) {
    if (!f.present) continue;
    SCOPED_TRACE(f.path);
    zztest::ErrorCapture ec;
    GString userPw(corpusUserPassword);
    PDFDoc doc(new GString(f.path.c_str()), nullptr, f.encrypted ? &userPw : nullptr);
    if (!doc.isOk()) continue;
    // Declared before text, which is handed the bare pointer, so the articles are freed only after
    // text is gone.
    std::unique_ptr<Articles> articles(doc.getArticles());
    CTextPDF text(&doc);
    text.SetArticles(articles.get());
    // pages is stepped in the loop header, so a page left early by the continue for missing XML is
    // still counted.
    for (int i = 1; i <= doc.getNumPages(); ++i, ++pages) {
      std::wstring word = searchableWord(text, i);
      if (!word.empty()) {
        // The word was read from this very page, so not finding it is a fault of the search and
        // not of the document.
        EXPECT_EQ(text.FastFindTextInPage(i, word.c_str(), true, false, searchEachTerm, false, false), 1) << i;
        std::unique_ptr<CTextSelection> hits(
            text.FindTextInPage(i, word.c_str(), true, false, searchEachTerm, true, false, false, false));
        EXPECT_NE(hits, nullptr) << "page " << i;
        ++searched;
      }
      checkLayout(text, i);
      // The list and its selections both belong to this code: each selection is deleted in the
      // loop and the list after it. A null list means nothing to check.
      GList *found = text.ExtractURILinks(i, nullptr);
      for (int k = 0; found && k < found->getLength(); ++k) {
        auto *sel = static_cast<CTextSelection *>(found->get(k));
        std::wstring target(sel->GetText(), static_cast<size_t>(sel->GetTextLength()));
        // rfind with position 0 tests for a prefix only. "http" covers https addresses as well.
        EXPECT_TRUE(target.rfind(L"http", 0) == 0 || target.rfind(L"ftp", 0) == 0 || target.rfind(L"mailto:", 0) == 0);
        ++links;
        delete sel;
      }
      delete found;
      std::unique_ptr<GString> xml(text.GetTextInPageAsXML(i, false, -1));
      if (!xml) continue;
      // The number runs on across all documents, so no page overwrites another's file and one
      // xmllint run at the end can take them all.
      std::string path = dir.path() + "/page" + std::to_string(xmlPages++) + ".xml";
      FILE *out = fopen(path.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      // Writes the string's stated length, so a zero byte inside the text would reach xmllint and
      // not cut the file short.
      fwrite(xml->getCString(), 1, static_cast<size_t>(xml->getLength()), out);
      fclose(out);
    }
  }
  std::printf("%d pages, %d searched, %d addresses, %d XML pages, %.1f s\n", pages, searched, links, xmlPages,
              secondsSince(t0));
  EXPECT_GT(searched, 0);
  EXPECT_GT(xmlPages, 0);
  // xmllint reads every page's XML as well-formed (it names any file it
  // cannot).
  EXPECT_EQ(system(("cd " + dir.path() + " && xmllint --noout *.xml 2>&1").c_str()), 0);
}

//------------------------------------------------------------------------
// Document structure against qpdf
//------------------------------------------------------------------------

// The escaping zzpdf structure applies to text from a document.
std::string lineText(const std::string &utf8) {
  std::string out;
  // Taken as unsigned, so bytes of 0x80 and above don't count as control characters and UTF-8
  // sequences pass through unchanged.
  for (unsigned char c : utf8) {
    if (c == '\\') {
      // The backslash itself is doubled, so a literal backslash followed by t in a title stays
      // distinct from an escaped tab.
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n' || c == '\r') {
      // PDF text reads CR and CR LF as LF.
      if (c == '\n' && out.size() >= 2 && out.compare(out.size() - 2, 2, "\\n") == 0) continue;
      out += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      // Always two hex digits: byte 0x01 becomes \x01, four characters and the closing zero, which
      // fit in buf.
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Empty columns between tabs are kept, but one after the last tab is lost: a line of "label", "3"
// and an empty text gives two columns, a case the structure test handles.
std::vector<std::string> splitTabs(const std::string &line) {
  std::vector<std::string> cols;
  std::istringstream fields(line);
  for (std::string c; std::getline(fields, c, '\t');) cols.push_back(c);
  return cols;
}

// qpdf writes PDF strings inside object values as "u:text".
std::string qpdfString(const zztest::JsonValue *v) {
  // A missing value or one that isn't a string becomes "-". Otherwise a leading "u:" is cut off:
  // "u:Intro" gives "Intro", while a name such as "/D" comes back whole.
  if (!v || v->kind != zztest::JsonValue::String) return "-";
  return v->text.compare(0, 2, "u:") == 0 ? v->text.substr(2) : v->text;
}

// Holds an outline item from either program, so that the two lists can be compared by index.
// hasKids is known only on qpdf's side; items read from zzpdf have it false.
struct OutlineLine {
  int depth;
  std::string title;
  bool hasKids;
  bool open;
  std::string page; // "-" when unknown
};

// Appends each item before its kids, one level deeper, which gives the flat top-to-bottom order
// that the lines of zzpdf are compared with. The first call passes depth 0.
void flattenQpdfOutline(const zztest::JsonValue &items, int depth, std::vector<OutlineLine> *out) {
  for (const auto &item : items.items) {
    const zztest::JsonValue *kids = item.get("kids");
    const zztest::JsonValue *open = item.get("open");
    const zztest::JsonValue *page = item.get("destpageposfrom1");
    bool hasKids = kids && !kids->items.empty();
    // An item without an "open" value counts as closed. The page stays text, as it is compared
    // with a column of printed output.
    out->push_back({depth, lineText(qpdfString(item.get("title"))), hasKids, open && open->boolean,
                    page && page->kind == zztest::JsonValue::Number ? page->text : "-"});
    if (kids) flattenQpdfOutline(*kids, depth + 1, out);
  }
}

std::string roman(int v, bool upper) {
  static const struct {
    int value;
    const char *text;
  } rows[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
              {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string s;
  // Greedy, so the rows must stay in falling order with the subtractive pairs among them: 1994
  // takes m, cm, xc and iv, leaving 994, 94, 4 and 0. Zero or a negative value gives an empty
  // string.
  for (const auto &r : rows) {
    for (; v >= r.value; v -= r.value) s += r.text;
  }
  if (upper) std::transform(s.begin(), s.end(), s.begin(), ::toupper);
  return s;
}

// The label of a page (0-based index) from qpdf's ranges.
std::string qpdfLabel(const zztest::JsonValue &ranges, int index) {
  const zztest::JsonValue *governing = nullptr;
  int start = 0;
  // There is no early exit, so the last range that starts at or before the page wins. This relies
  // on the ranges coming in rising order of index.
  for (const auto &r : ranges.items) {
    int i = std::atoi(r.get("index")->text.c_str());
    if (i <= index) {
      governing = r.get("label");
      start = i;
    }
  }
  if (!governing) return "";
  const zztest::JsonValue *st = governing->get("/St");
  // Numbering starts at /St, or at 1 without it. For a range from index 4 with /St 3, the page at
  // index 6 gets 6 - 4 + 3 = 5.
  int v = index - start + (st ? std::atoi(st->text.c_str()) : 1);
  std::string style = qpdfString(governing->get("/S"));
  // Tested for presence first, because qpdfString would turn a missing prefix into "-".
  std::string prefix = governing->get("/P") ? qpdfString(governing->get("/P")) : "";
  std::string num;
  // A range without /S has the style "-", which matches none of these cases, so its labels are the
  // bare prefix.
  if (style == "/D") num = std::to_string(v);
  if (style == "/R" || style == "/r") num = roman(v, style == "/R");
  // Letters repeat after z instead of counting on: 26 gives one Z, 27 gives (27 + 25) / 26 = 2
  // times A, and 28 gives BB. The test for v > 0 keeps the remainder and the length from going
  // negative.
  if ((style == "/A" || style == "/a") && v > 0)
    num.assign(static_cast<size_t>((v + 25) / 26), static_cast<char>((style == "/A" ? 'A' : 'a') + (v - 1) % 26));
  return lineText(prefix + num);
}

TEST(Corpus, StructureCommandAgreesWithQpdf) {
  auto files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  if (std::system("command -v qpdf >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf is absent";
  int outlineItems = 0, labels = 0, attachments = 0;
  for (const auto &f : files) {
    if (!f.present || unreadableReason(f.path)) continue;
    SCOPED_TRACE(f.path);
    std::string pw = f.encrypted ? std::string(" --password=") + corpusUserPassword : "";
    int status = 0;
    std::string ours = runCommand(std::string(ZZ_ZZPDF) + " structure '" + f.path + "'" +
                                      (f.encrypted ? std::string(" -p ") + corpusUserPassword : "") + " 2>/dev/null",
                                  &status);
    ASSERT_EQ(status, 0);
    // qpdf's exit status isn't asserted here, as it is also non-zero for mere warnings; whether
    // its JSON parses decides.
    std::string json = runCommand("qpdf --json --json-key=outlines --json-key=pagelabels --json-key=attachments" + pw +
                                      " '" + f.path + "' 2>/dev/null",
                                  &status);
    zztest::JsonValue q;
    std::string err;
    ASSERT_TRUE(zztest::parseJson(json, &q, &err)) << err;
    std::string listed = runCommand("qpdf --list-attachments" + pw + " '" + f.path + "' 2>/dev/null", &status);

    std::vector<OutlineLine> ourOutline;
    std::vector<std::string> ourLabels, ourAttachments;
    std::istringstream lines(ours);
    for (std::string line; std::getline(lines, line);) {
      auto cols = splitTabs(line);
      // Lines are told apart by their first column and their exact number of columns; any other
      // line is passed over.
      if (cols[0] == "outline" && cols.size() == 5) {
        // Two blanks stand for one level: a title behind four blanks has depth 2, and the blanks
        // are cut from the title.
        size_t indent = cols[1].find_first_not_of(' ');
        ourOutline.push_back({static_cast<int>(indent / 2), cols[1].substr(indent), false, cols[2] == "open", cols[4]});
      } else if (cols[0] == "label" && cols.size() == 3) {
        ourLabels.push_back(cols[2]);
      } else if (cols[0] == "label" && cols.size() == 2) {
        // An empty label: splitTabs dropped the column after the last tab. It must still be
        // stored, or the later labels would move up by one page.
        ourLabels.push_back("");
      } else if (cols[0] == "attachment" && cols.size() == 3) {
        // Joined in the same form as the entries built from qpdf below, so whole lines can be
        // sorted and compared.
        ourAttachments.push_back(cols[1] + "\t" + cols[2]);
      }
    }

    // The outline: every item in order, at its depth, with its title; open
    // or closed for items with kids; the page where qpdf knows it.
    std::vector<OutlineLine> theirs;
    if (const zztest::JsonValue *o = q.get("outlines")) flattenQpdfOutline(*o, 0, &theirs);
    // Must stop the test on a mismatch, as the loop reads both lists with the same index.
    ASSERT_EQ(ourOutline.size(), theirs.size());
    for (size_t i = 0; i < theirs.size(); ++i) {
      EXPECT_EQ(ourOutline[i].depth, theirs[i].depth) << theirs[i].title;
      EXPECT_EQ(ourOutline[i].title, theirs[i].title);
      if (theirs[i].hasKids) {
        EXPECT_EQ(ourOutline[i].open, theirs[i].open) << theirs[i].title;
      }
      if (theirs[i].page != "-") {
        EXPECT_EQ(ourOutline[i].page, theirs[i].page) << theirs[i].title;
      }
    }
    outlineItems += static_cast<int>(theirs.size());

    // Page labels: one per page when the file has ranges, none otherwise.
    const zztest::JsonValue *ranges = q.get("pagelabels");
    if (!ranges || ranges->items.empty()) {
      EXPECT_TRUE(ourLabels.empty());
    } else {
      // Also guards the indexing below. The page count is the one from the corpus list, not one
      // that either program printed.
      ASSERT_EQ(static_cast<int>(ourLabels.size()), f.pages);
      for (int p = 0; p < f.pages; ++p)
        EXPECT_EQ(ourLabels[static_cast<size_t>(p)], qpdfLabel(*ranges, p)) << "page " << p + 1;
      labels += f.pages;
    }

    // Attachments: the names qpdf lists, with the descriptions it reads.
    std::vector<std::string> theirAttachments;
    std::istringstream listLines(listed);
    const zztest::JsonValue *att = q.get("attachments");
    for (std::string line; std::getline(listLines, line);) {
      // Searches from the right, so a name that itself contains an arrow stays whole: "a -> b.txt
      // -> 12,0" gives "a -> b.txt". Lines without an arrow are not entries.
      size_t arrow = line.rfind(" -> ");
      if (arrow == std::string::npos) continue;
      std::string name = line.substr(0, arrow);
      const zztest::JsonValue *entry = att ? att->get(name) : nullptr;
      const zztest::JsonValue *desc = entry ? entry->get("description") : nullptr;
      // An attachment with no description, or a null one, is written as "-", the mark expected in
      // zzpdf's column too.
      theirAttachments.push_back(lineText(name) + "\t" + (desc && !desc->isNull() ? lineText(qpdfString(desc)) : "-"));
    }
    // Both lists are sorted, so only the contents have to agree and not the order in which each
    // program prints them.
    std::sort(ourAttachments.begin(), ourAttachments.end());
    std::sort(theirAttachments.begin(), theirAttachments.end());
    EXPECT_EQ(ourAttachments, theirAttachments);
    attachments += static_cast<int>(theirAttachments.size());
  }
  std::printf("compared with qpdf: %d outline items, %d page labels, %d attachments\n", outlineItems, labels,
              attachments);
  // The totals must be above zero for each kind, or a comparison of empty lists in every file
  // would pass unnoticed.
  EXPECT_GT(outlineItems, 0);
  EXPECT_GT(labels, 0);
  EXPECT_GT(attachments, 0);
}

// What each fault file must give now: its page count when it must open, or
// -1 when a clean failure is as good as opening.
struct FaultExpectation {
  // Compared with the end of the path, so the folder doesn't matter.
  const char *name;
  int pages;
};
const FaultExpectation faultExpectations[] = {
    {"sparse-objnum-xref-table.pdf", 1},
    {"sparse-objnum-xref-stream.pdf", 1},
    {"pagetree-one-bad-contents.pdf", 6},
};

int expectedPages(const std::string &path) {
  for (const FaultExpectation &e : faultExpectations) {
    // The length test has to come first: for a shorter path the unsigned subtraction would wrap
    // round and compare would throw.
    if (path.size() >= strlen(e.name) && path.compare(path.size() - strlen(e.name), strlen(e.name), e.name) == 0) {
      return e.pages;
    }
  }
  return -1;
}

TEST(CorpusFaults, EachOpensOrFailsCleanlyAndDecodes) {
  auto files = zztest::faultFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus/faults is absent";
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    zztest::ErrorCapture ec;
    PDFDoc doc(new GString(path.c_str()));
    int pages = expectedPages(path);
    // Only files in the table must open; for them the page count is checked as well. All others
    // may take either branch below.
    if (pages >= 0) {
      EXPECT_TRUE(doc.isOk()) << "error code " << doc.getErrorCode() << ": " << ec.first();
      if (doc.isOk()) {
        EXPECT_EQ(doc.getNumPages(), pages);
      }
    }
    if (doc.isOk()) {
      readEverything(doc);
      // Drawing and reading text load the fonts: their maps end too.
      for (int n = 1; n <= std::min(doc.getNumPages(), 2); ++n) {
        // The results are dropped, as nothing is known about how a damaged page should look or
        // read; the calls only have to return. The limit of two pages keeps a long document from
        // slowing the test.
        cpages::draw(&doc, n);
        cpages::words(&doc, n);
      }
    } else {
      // A refused file says why.
      EXPECT_NE(doc.getErrorCode(), 0);
      // Besides the code, at least one message must have been reported while opening.
      EXPECT_GT(ec.count(), 0u);
    }
  }
}

} // namespace
