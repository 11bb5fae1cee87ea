// zzpdf search: the pages that hold a query, found cheaply first, and one
// line per hit with its text and its boxes.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "TextCommon.h"
#include "textout/TextPDF.h"

namespace zzpdf {

namespace {

// Finds a query in the text of a range of pages and prints a line for each hit. parseSearchArgs
// fills this struct, wide() turns the UTF-8 query into wide characters, and cmdSearch hands a
// callback to forEachTextPage. For each page the callback runs a quick test, then the full search,
// then selects every hit again to get its own text and boxes.
struct SearchArgs {
  DocArgs doc;
  std::string query;
  int first = 1, last = 0; // 0: the last page
  bool caseSensitive = false, whole = false, joinLines = false, ignoreSpace = false;
  int mode = searchEachTerm;
};

// An unknown word leaves *mode as it was.
bool parseMode(const std::string &s, int *mode) {
  if (s == "each") {
    *mode = searchEachTerm;
  } else if (s == "all") {
    *mode = searchAllTerms;
  } else if (s == "phrase") {
    *mode = searchPhrase;
  } else {
    return false;
  }
  return true;
}

bool parseSearchArgs(int argc, char **argv, SearchArgs *a) {
  for (int i = 0; i < argc; ++i) {
    // Negative means a bad option and positive one that was consumed, with i moved on as needed;
    // zero leaves the word to the tests below.
    int taken = parsePageOption(argc, argv, &i, &a->doc, &a->first, &a->last);
    if (taken < 0) return false;
    if (taken) continue;
    std::string arg = argv[i];
    if (arg == "--mode") {
      if (i + 1 >= argc || !parseMode(argv[++i], &a->mode)) return false;
    } else if (arg == "--case") {
      a->caseSensitive = true;
    } else if (arg == "--whole") {
      a->whole = true;
    } else if (arg == "--join-lines") {
      a->joinLines = true;
    } else if (arg == "--ignore-space") {
      a->ignoreSpace = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else if (!a->doc.file) {
      a->doc.file = argv[i];
    } else {
      // The words after FILE are joined with single spaces, so foo bar and "foo bar" give the same
      // query.
      a->query += (a->query.empty() ? "" : " ") + arg;
    }
  }
  return a->doc.file != nullptr && !a->query.empty();
}

// The query as wide characters (UTF-8 in; a bad byte stands for itself).
std::wstring wide(const std::string &s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes the lead byte announces, and v starts with the lead
    // byte's payload bits. For E2 82 AC, n is 2 and v goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t v = n == 3 ? c & 0x07 : n == 2 ? c & 0x0F : n == 1 ? c & 0x1F : c;
    size_t j = i + 1;
    for (int k = 0; k < n && j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80; ++k, ++j) {
      v = (v << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    // The decoded value is used only when all n continuation bytes were found, that is when j - i
    // is n + 1 (3 in the example above). Otherwise the lead byte's own value is added.
    out += static_cast<wchar_t>(j - i == static_cast<size_t>(n) + 1 ? v : c);
    i = j;
  }
  return out;
}

} // namespace

int cmdSearch(int argc, char **argv) {
  SearchArgs a;
  if (!parseSearchArgs(argc, argv, &a)) {
    std::fprintf(stderr, "usage: zzpdf search FILE WORDS... [-p PASSWORD] [-f FIRST] [-l LAST] [--case] [--whole] "
                         "[--mode each|all|phrase] [--join-lines] [--ignore-space]\n");
    return 2;
  }
  std::wstring query = wide(a.query);
  return forEachTextPage(a.doc, a.first, a.last, false, [&](CTextPDF &text, int p, int) {
    // Takes the same query and matching options as the full search below. Keep the two calls in
    // step, or pages with hits could be skipped.
    if (!text.FastFindTextInPage(p, query.c_str(), a.caseSensitive, a.whole, a.mode, a.joinLines, a.ignoreSpace)) {
      return;
    }
    std::unique_ptr<CTextSelection> hits(text.FindTextInPage(p, query.c_str(), a.caseSensitive, a.whole, a.mode, false,
                                                             true, a.joinLines, a.ignoreSpace));
    for (int i = 0; hits && i < hits->GetRangeSize(); ++i) {
      GPointRange *r = hits->GetRange(i);
      std::unique_ptr<CTextSelection> hit(text.SelectTextInRange(p, r->start, r->end, true));
      if (!hit) continue;
      // Three fields separated by tabs: page, text, and the boxes joined with "; ".
      std::string line = std::to_string(p) + "\t" + utf8Line(hit->GetText(), hit->GetTextLength()) + "\t";
      for (int b = 0; b < hit->GetWordBBox2Size(); ++b) line += (b ? "; " : "") + corners(*hit->GetWordBBox2(b));
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
  });
}

} // namespace zzpdf
