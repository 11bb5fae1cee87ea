// Web and e-mail addresses printed in a page's text, each as a selection of
// its boxes whose text is the link target.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "textout/TextPDFInternal.h"
#include "util/GList.h"

using textpdf::PageLock;

namespace {

const wchar_t *const defaultPrefixes = L"http:// https:// ftp:// mailto: @ www.";

bool isAsciiAlnum(unsigned int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

unsigned int asciiLower(unsigned int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The word holds the prefix at index j, letters compared without case (a
// scheme may be written in capitals).
bool prefixAt(const unsigned int *t, int n, int j, const char *prefix) {
  for (int k = 0; prefix[k]; ++k) {
    if (j + k >= n || asciiLower(t[j + k]) != static_cast<unsigned char>(prefix[k])) return false;
  }
  return true;
}

struct Address {
  int start = 0, end = 0;
  std::wstring text;
};

std::wstring copyOf(const unsigned int *t, int from, int to) {
  std::wstring s;
  for (int k = from; k < to; ++k) s += static_cast<wchar_t>(t[k]);
  return s;
}

// The forms the prefix list turns on.
struct Forms {
  bool schemes[4];
  bool mailto, www, at;
};

const char *const schemes[4] = {"http://", "https://", "ftp://", "ftps://"};

Forms formsOf(const std::wstring &list) {
  Forms f{};
  for (int i = 0; i < 4; ++i)
    f.schemes[i] = list.find(std::wstring(schemes[i], schemes[i] + strlen(schemes[i]))) != std::wstring::npos;
  f.mailto = list.find(L"mailto:") != std::wstring::npos;
  f.www = list.find(L"www.") != std::wstring::npos;
  f.at = list.find(L"@") != std::wstring::npos;
  return f;
}

// The address that starts at index j of the word, trying the forms in
// order; resume is where the scan last resumed.
bool addressAt(const unsigned int *t, int n, int j, int resume, const Forms &f, Address *a) {
  unsigned int prev = j > 0 ? t[j - 1] : 0;
  for (int i = 0; i < 4; ++i) {
    if (!f.schemes[i] || !prefixAt(t, n, j, schemes[i])) continue;
    int len = static_cast<int>(strlen(schemes[i]));
    int rest = SkipHttpURL(t + j + len, n - j - len, prev);
    if (rest < 1) continue;
    *a = {j, j + len + rest, copyOf(t, j, j + len + rest)};
    return true;
  }
  if (f.mailto && prefixAt(t, n, j, "mailto:")) {
    int at = j + 8;
    while (at < n && t[at] != '@') ++at;
    if (at < n) {
      int user = SkipEMailUser(t + j + 7, t + at - 1);
      int host = SkipEMailHost(t + at + 1, n - at - 1);
      // The user part must fill the gap after the scheme.
      if (user > 0 && host > 0 && at - user == j + 7) {
        *a = {j, at + 1 + host, copyOf(t, j, at + 1 + host)};
        return true;
      }
    }
  }
  if (f.www && prefixAt(t, n, j, "www.")) {
    int len = SkipHttpURL(t + j, n - j, prev);
    if (len > 4) {
      *a = {j, j + len, L"http://" + copyOf(t, j, j + len)};
      return true;
    }
  }
  if (f.at && j > 0 && t[j] == '@') {
    int user = SkipEMailUser(t + resume, t + j - 1);
    int host = SkipEMailHost(t + j + 1, n - j - 1);
    if (user > 0 && host > 0) {
      *a = {j - user, j + 1 + host, L"mailto:" + copyOf(t, j - user, j + 1 + host)};
      return true;
    }
  }
  return false;
}

} // namespace

int SkipHttpURL(const unsigned int *s, int n, unsigned int prev) {
  unsigned int close = prev == '(' ? ')' : prev == '<' ? '>' : prev == '[' ? ']' : prev == '{' ? '}' : 0;
  for (int i = 0; i < n; ++i) {
    unsigned int c = s[i];
    if (isAsciiAlnum(c)) continue;
    if (c == ' ' || c == ',' || c == '<' || c == '>' || c == '\\' || c == '|' || c > 0x7F || (close && c == close)) {
      return i;
    }
  }
  return n > 0 ? n : 0;
}

int SkipEMailUser(const unsigned int *first, const unsigned int *last) {
  if (!first || !last || last < first || *last == '.') return 0;
  int count = 0;
  for (const unsigned int *p = last; p >= first && (isAsciiAlnum(*p) || *p == '.'); --p) ++count;
  if (count == 0 || *(last - count + 1) == '.') return 0;
  return count;
}

int SkipEMailHost(const unsigned int *s, int n) {
  int count = 0;
  bool dot = false;
  while (count < n && (isAsciiAlnum(s[count]) || s[count] == '.' || s[count] == '-')) dot |= s[count++] == '.';
  // A hyphen ending the word (a line broken after the address) is no part
  // of the host.
  while (count > 0 && s[count - 1] == '-') --count;
  if (count == 0 || s[0] == '.' || s[0] == '-' || s[count - 1] == '.') return 0;
  // Hyphens stand inside labels, as in host names: never next to a dot.
  dot = false;
  for (int i = 1; i < count; ++i) {
    if (s[i] != '.') continue;
    dot = true;
    if (s[i - 1] == '-' || s[i + 1] == '-') return 0;
  }
  return dot ? count : 0;
}

GList *CTextPDF::ExtractURILinks(int page, const wchar_t *prefixes) {
  if (page < 1 || page > pageCount) return nullptr;
  std::wstring list = prefixes && *prefixes ? prefixes : defaultPrefixes;
  if (!FastFindTextInPage(page, list.c_str(), false, false, searchEachTerm, false, false)) return nullptr;
  std::unique_ptr<CTextSelection> hits(
      FindTextInPage(page, list.c_str(), false, false, searchEachTerm, false, true, false, false));
  if (!hits) return nullptr;
  Forms forms = formsOf(list);
  PageLock lock(this, page, false, true, true);
  CTextPageCacheEntry *e = lock.get();
  if (!e || !e->words) return nullptr;
  auto *out = new GList();
  // Each word once, however many prefixes it holds: one link per address.
  std::vector<char> scanned(static_cast<size_t>(e->words->getLength()), 0);
  for (int r = 0; r < hits->GetRangeSize(); ++r) {
    int wi = hits->GetRange(r)->start.x;
    TextWord *w = e->words->get(wi);
    if (!w || scanned[static_cast<size_t>(wi)]) continue;
    scanned[static_cast<size_t>(wi)] = 1;
    const unsigned int *t = w->getChars();
    int n = w->getLength();
    for (int j = 0, resume = 0; j < n;) {
      Address a;
      if (!addressAt(t, n, j, resume, forms, &a)) {
        ++j;
        continue;
      }
      GPoint s{wi, a.start}, end{wi, a.end};
      auto *sel = new CTextSelection(page, s, end);
      SelectTextInRange(page, e->words, s, end, sel, false, false, true);
      sel->AddText(a.text.c_str(), static_cast<int>(a.text.size()), false, false);
      out->append(sel);
      // The character right after an address cannot start the next one.
      j = resume = a.end + 1;
    }
  }
  if (out->getLength() > 0) return out;
  delete out;
  return nullptr;
}
