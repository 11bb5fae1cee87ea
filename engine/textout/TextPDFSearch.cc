// Search in one page's words: each term on its own, all terms, a phrase of
// terms in consecutive words, or the query across the page with white space
// ignored. A page is taken without analysis; its reading order is worked
// out only once a match is found, so pages without one stay cheap.
#include <algorithm>
#include <functional>
#include <vector>

#include "text/WideString.h"
#include "textout/TextAssembly.h"
#include "textout/TextCompose.h"
#include "textout/TextPDFInternal.h"

using textpdf::blockMode;
using textpdf::PageLock;

namespace {

// The prepared query holds at most this many characters.
constexpr int maxQueryChars = 1023;
// Terms beyond this many stay part of the last one.
constexpr int maxTerms = 20;

bool isBlank(unsigned int c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }

// Case folding is ASCII only, whatever the process locale says: a search
// answers the same in every locale (a Turkish dotless i must not change
// what "I" finds).
unsigned int asciiUpper(unsigned int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

struct Query {
  std::vector<unsigned int> chars;
  struct Term {
    int start, len;
  };
  std::vector<Term> terms;
  bool hangul = false;

  const unsigned int *term(size_t t) const { return chars.data() + terms[t].start; }
  int length(size_t t) const { return terms[t].len; }
};

void appendCapped(std::vector<unsigned int> *out, std::initializer_list<unsigned int> cs) {
  for (unsigned int c : cs) {
    if (static_cast<int>(out->size()) >= maxQueryChars) return;
    out->push_back(c);
  }
}

Query prepare(const wchar_t *query, bool caseSensitive, bool ignoreSpace, bool reverseRightToLeft) {
  Query q;
  for (const wchar_t *p = query; *p && static_cast<int>(q.chars.size()) < maxQueryChars; ++p) {
    auto c = static_cast<unsigned int>(*p);
    // A query in UTF-16 units: a pair is one character of the page text.
    if (isHighSurrogate(c) && isLowSurrogate(static_cast<unsigned int>(p[1]))) {
      c = combineSurrogates(c, static_cast<unsigned int>(*++p));
    }
    switch (c) {
    case 0xFB00: appendCapped(&q.chars, {'f', 'f'}); continue;
    case 0xFB01: appendCapped(&q.chars, {'f', 'i'}); continue;
    case 0xFB02: appendCapped(&q.chars, {'f', 'l'}); continue;
    case 0xFB03: appendCapped(&q.chars, {'f', 'f', 'i'}); continue;
    case 0xFB04: appendCapped(&q.chars, {'f', 'f', 'l'}); continue;
    case 0xFB05: appendCapped(&q.chars, {0x017F, 't'}); continue;
    case 0xFB06: appendCapped(&q.chars, {'s', 't'}); continue;
    case 0x0132: appendCapped(&q.chars, {'I', 'J'}); continue;
    case 0x0133: appendCapped(&q.chars, {'i', 'j'}); continue;
    default: break;
    }
    if (ignoreSpace && isBlank(c)) continue;
    q.chars.push_back(c);
  }
  if (reverseRightToLeft && std::any_of(q.chars.begin(), q.chars.end(), IsRightToLeft)) {
    std::reverse(q.chars.begin(), q.chars.end());
  }
  q.hangul = std::any_of(q.chars.begin(), q.chars.end(), IsHangul);
  int n = static_cast<int>(q.chars.size());
  int i = 0;
  while (i < n && isBlank(q.chars[static_cast<size_t>(i)])) ++i;
  while (i < n) {
    int start = i;
    if (static_cast<int>(q.terms.size()) == maxTerms - 1) {
      i = n;
      while (i > start && isBlank(q.chars[static_cast<size_t>(i) - 1])) --i;
    } else {
      while (i < n && !isBlank(q.chars[static_cast<size_t>(i)])) ++i;
    }
    q.terms.push_back({start, i - start});
    if (static_cast<int>(q.terms.size()) == maxTerms) break;
    while (i < n && isBlank(q.chars[static_cast<size_t>(i)])) ++i;
  }
  if (!caseSensitive) {
    for (unsigned int &c : q.chars) c = asciiUpper(c);
  }
  return q;
}

// A match from one caret to another; returns false to stop the search.
using Report = std::function<bool(GPoint, GPoint)>;

class Matcher {
public:
  Matcher(TextWordList *wordsA, const Query &qA, bool wholeA, bool ignoreCaseA, bool joinA)
      : words(wordsA), n(wordsA->getLength()), q(qA), whole(wholeA), ignoreCase(ignoreCaseA), join(joinA) {}

  // The search of the mode given (one term: each term); reports until
  // report returns false.
  void run(int mode, bool ignoreSpace, const Report &report) {
    if (ignoreSpace) {
      ignoringSpace(report);
    } else if (mode == searchEachTerm || q.terms.size() == 1) {
      eachTerm(report);
    } else if (mode == searchAllTerms) {
      // Only a page that holds every term reports them.
      if (allTermsOccur()) eachTerm(report);
    } else {
      phrase(report);
    }
  }

  // Every occurrence of every term (mode 1); false when stopped.
  bool eachTerm(const Report &report) {
    for (int i = 0; i < n; ++i) {
      for (size_t t = 0; t < q.terms.size(); ++t) {
        if (!occurrences(i, t, report)) return false;
      }
    }
    return true;
  }

  // Whether every term occurs (mode 2's first pass); terms found once are
  // not looked for again.
  bool allTermsOccur() {
    std::vector<char> found(q.terms.size(), 0);
    size_t left = q.terms.size();
    for (int i = 0; i < n && left > 0; ++i) {
      for (size_t t = 0; t < q.terms.size() && left > 0; ++t) {
        if (found[t]) continue;
        if (!occurrences(i, t, [](GPoint, GPoint) { return false; })) found[t] = 1, --left;
      }
    }
    return left == 0;
  }

  // The terms in consecutive words.
  bool phrase(const Report &report) {
    size_t nTerms = q.terms.size();
    for (int i = 0; i < n;) {
      int cur = i, last = i;
      GPoint start{}, end{};
      bool ok = true;
      for (size_t t = 0; t < nTerms && ok; ++t) {
        bool wholeTerm = whole || (t != 0 && t + 1 != nTerms);
        int anchor = wholeTerm ? 0 : t == 0 ? 1 : -1;
        Hit h;
        ok = cur < n && match(cur, t, wholeTerm, anchor, 0, &h);
        if (!ok) break;
        if (t == 0) start = h.start;
        end = h.end;
        last = h.end.x;
        cur = last + 1;
      }
      if (!ok) {
        ++i;
        continue;
      }
      if (!report(start, end)) return false;
      i = last + 1;
    }
    return true;
  }

  // The query (one term without blanks) across the words read as one
  // stream.
  bool ignoringSpace(const Report &report) {
    if (q.terms.empty()) return true;
    const unsigned int *s = q.term(0);
    int len = q.length(0);
    for (int i = 0; i < n; ++i) {
      TextWord *w = words->get(i);
      int eff = streamLength(i);
      if (!w || eff <= 0) continue;
      if (whole) {
        GPoint end;
        if (matchStream(i, 0, s, len, true, &end) && !report({i, 0}, end)) return false;
        continue;
      }
      for (int j = 0; j < eff;) {
        GPoint end;
        if (!matchStream(i, j, s, len, false, &end)) {
          ++j;
          continue;
        }
        if (!report({i, j}, end)) return false;
        if (end.x != i) break;
        // Matches in one word do not overlap.
        j = std::max(end.y, j + 1);
      }
    }
    return true;
  }

private:
  struct Hit {
    GPoint start, end;
  };

  TextWord *word(int i) const { return words->get(i); }

  // A glyph without a Unicode value (U+FFFD) matches nothing.
  bool sameChar(unsigned int wordChar, unsigned int queryChar) const {
    if (wordChar == 0xFFFD) return false;
    return (ignoreCase ? asciiUpper(wordChar) : wordChar) == queryChar;
  }

  // A match may run from word i into the next one.
  bool joinable(int i) const {
    TextWord *w = word(i);
    if (!w || !word(i + 1)) return false;
    int len = w->getLength();
    unsigned int last = len > 0 ? w->getChar(len - 1) : 0;
    bool hyphen = last == 0x002D || last == 0x00AD;
    if (!w->hasFlag(textWordSpaceAfter)) return true;
    if (w->hasFlag(textWordLineEnd)) return join || hyphen;
    return hyphen;
  }

  // Word i's length less a soft hyphen, or a hyphen between two letters,
  // at its end.
  int effective(int i) const {
    TextWord *w = word(i), *next = word(i + 1);
    int len = w->getLength();
    if (len < 2) return len;
    unsigned int last = w->getChar(len - 1);
    if (last == 0x00AD) return len - 1;
    if (last == 0x002D && IsTextLetter(w->getChar(len - 2)) && next && next->getLength() > 0 &&
        IsTextLetter(next->getChar(0))) {
      return len - 1;
    }
    return len;
  }

  // Term t in word i (with its next word when joinable), from index from.
  bool match(int i, size_t t, bool wholeTerm, int anchor, int from, Hit *h) const {
    TextWord *w = word(i);
    if (!w) return false;
    const unsigned int *s = q.term(t);
    int len = q.length(t);
    int pos = w->findUnicodeText(s, len, wholeTerm, ignoreCase, anchor, from);
    if (pos >= 0) {
      h->start = {i, pos};
      h->end = {i, pos + len};
      return true;
    }
    if (!joinable(i)) return false;
    TextWord *next = word(i + 1);
    pos = w->findUnicodeTextWithNext(s, len, wholeTerm, ignoreCase, anchor, next, from);
    int eff = effective(i);
    if (pos < 0) return false;
    int end = pos + len;
    h->start = pos < eff ? GPoint{i, pos} : GPoint{i + 1, pos - eff};
    h->end = end > eff ? GPoint{i + 1, end - eff} : GPoint{i, end};
    return true;
  }

  // Every occurrence of term t that starts in word i; false when stopped.
  bool occurrences(int i, size_t t, const Report &report) const {
    int from = 0;
    for (;;) {
      Hit h;
      if (!match(i, t, whole, 0, from, &h) || h.start.x != i) return true;
      if (!report(h.start, h.end)) return false;
      if (whole || h.end.x != i) return true;
      from = h.end.y;
    }
  }

  // Word i's length in the blank-ignoring stream: trailing blanks, a soft
  // hyphen and a hyphen that joins a word broken at a line end dropped.
  int streamLength(int i) const {
    TextWord *w = word(i);
    if (!w) return 0;
    int len = w->getLength();
    while (len > 0 && w->getChar(len - 1) == 0x20) --len;
    if (len >= 2 && len == w->getLength()) {
      unsigned int last = w->getChar(len - 1);
      if (last == 0x00AD) return len - 1;
      if (last == 0x002D && w->hasFlag(textWordLineEnd) && !w->hasFlag(textWordSpaceAfter) && effective(i) < len) {
        return len - 1;
      }
    }
    return len;
  }

  // The query from word i's index j on, through the following words.
  bool matchStream(int i, int j, const unsigned int *s, int len, bool wholeWords, GPoint *end) const {
    int used = 0, w = i, at = j;
    for (;;) {
      TextWord *word = words->get(w);
      if (!word) return false;
      int stop = streamLength(w);
      // Blanks that open a following word are not read (the stream has
      // none between words).
      if (w != i) {
        while (at < stop && word->getChar(at) == 0x20) ++at;
      }
      int part = std::min(len - used, stop - at);
      if (wholeWords && part != stop - at) return false;
      for (int k = 0; k < part; ++k) {
        if (!sameChar(word->getChar(at + k), s[used + k])) return false;
      }
      used += part;
      if (used == len) {
        *end = {w, at + part};
        return true;
      }
      if (++w >= n) return false;
      at = 0;
    }
  }

  TextWordList *words;
  int n;
  const Query &q;
  bool whole, ignoreCase, join;
};

} // namespace

CTextSelection *CTextPDF::FindTextInPage(int page, const wchar_t *query, bool caseSensitive, bool wholeWord, int mode,
                                         bool withText, bool rangesOnly, bool joinLines, bool ignoreSpace) {
  if (page < 1 || page > pageCount || !query) return nullptr;
  PageLock lock(this, page, false, false, true);
  CTextPageCacheEntry *e = lock.get();
  if (!e || !e->words || e->words->getLength() == 0) return nullptr;
  auto analyse = [&] {
    if (!e->lines) e->lines.reset(MakeLineList(page, e));
    if (!e->flows) SortTextInPage(e);
  };
  if (ignoreSpace && !blockMode(e)) analyse();
  // A match on a page not yet in reading order: order it and search again,
  // so that matches come in reading order.
  bool deferred = ignoreSpace;
  auto *sel = new CTextSelection(page);
  for (;;) {
    Query q = prepare(query, caseSensitive, ignoreSpace, !blockMode(e) && !ignoreSpace);
    if (q.terms.empty()) break;
    bool join = joinLines || q.hangul;
    if (join && !ignoreSpace && !e->lines) e->lines.reset(MakeLineList(page, e));
    bool restart = false;
    Report report = [&](GPoint s, GPoint t) {
      if (!deferred && !blockMode(e)) {
        deferred = true;
        analyse();
        restart = true;
        return false;
      }
      if (rangesOnly && !withText) {
        sel->AddRange(s, t);
      } else {
        selectRange(e, s, t, sel, withText, true);
      }
      return true;
    };
    Matcher(e->words, q, wholeWord, !caseSensitive, join).run(mode, ignoreSpace, report);
    if (!restart) break;
  }
  if (sel->GetRangeSize() > 0 || sel->GetWordBBox2Size() > 0 || sel->GetTextLength() > 0) return sel;
  delete sel;
  return nullptr;
}

int CTextPDF::FastFindTextInPage(int page, const wchar_t *query, bool caseSensitive, bool wholeWord, int mode,
                                 bool joinLines, bool ignoreSpace) {
  if (page < 1 || page > pageCount || !query) return 0;
  PageLock lock(this, page, false, false, false);
  CTextPageCacheEntry *e = lock.get();
  if (!e || !e->words || e->words->getLength() == 0) return 0;
  Query q = prepare(query, caseSensitive, ignoreSpace, !blockMode(e));
  if (q.terms.empty()) return 0;
  bool join = joinLines || q.hangul;
  if (join && !e->lines) e->lines.reset(MakeLineList(page, e));
  bool found = false;
  Matcher(e->words, q, wholeWord, !caseSensitive, join).run(mode, ignoreSpace, [&](GPoint, GPoint) {
    found = true;
    return false;
  });
  return found ? 1 : 0;
}
