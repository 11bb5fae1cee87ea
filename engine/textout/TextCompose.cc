#include "textout/TextCompose.h"

#include <algorithm>

#include "textout/TextWord.h"

std::u32string CountedWordText(TextWordList *words, int i) {
  TextWord *w = words->get(i);
  if (!w) return std::u32string();
  int n = std::min(w->getLength(), 999);
  std::u32string s;
  for (int k = 0; k < n; ++k) s += static_cast<char32_t>(w->getChar(k));
  if (n < w->getLength() || n < 2) return s;
  if (s.back() == 0x00AD) {
    s.pop_back();
  } else if (s.back() == 0x002D && IsTextLetter(s[s.size() - 2]) && w->hasFlag(textWordLineEnd) &&
             !w->hasFlag(textWordSpaceAfter)) {
    TextWord *next = words->get(i + 1);
    if (next && next->getLength() > 0 && IsTextLetter(next->getChar(0))) s.pop_back();
  }
  return s;
}

std::u32string ComposePageText(TextWordList *words, bool blockMode, const std::u32string &lineBreak) {
  std::u32string out;
  for (int i = 0; i < words->getLength(); ++i) {
    if (i > 0) {
      TextWord *p = words->get(i - 1);
      bool brk = blockMode ? p->hasFlag(textWordParaEnd) || p->hasFlag(textWordBlockEnd) : p->hasFlag(textWordLineEnd);
      if (brk) {
        out += lineBreak;
      } else if (p->hasFlag(textWordSpaceAfter)) {
        out += U' ';
      }
    }
    out += CountedWordText(words, i);
  }
  return out;
}
