#include "textout/TextCompose.h"

#include <algorithm>

#include "textout/TextWord.h"

namespace {

// A hyphen-minus at the end of word i that joins it with the next word: a
// letter before it, a line end without a space after it, a letter after.
bool joiningHyphen(TextWordList *words, int i, TextWord *w) {
  int n = w->getLength();
  if (n < 2 || w->getChar(n - 1) != 0x002D || !IsTextLetter(w->getChar(n - 2))) return false;
  if (!w->hasFlag(textWordLineEnd) || w->hasFlag(textWordSpaceAfter)) return false;
  TextWord *next = words->get(i + 1);
  return next && next->getLength() > 0 && IsTextLetter(next->getChar(0));
}

} // namespace

int CountedPartLength(TextWordList *words, int i, int from, int to) {
  TextWord *w = words->get(i);
  if (!w) return 0;
  int n = w->getLength();
  to = std::clamp(to, 0, n);
  from = std::clamp(from, 0, to);
  // A part cut at the cap keeps its last character.
  if (to > maxCountedChars) return std::max(maxCountedChars - from, 0);
  if (to >= 2 && to > from && w->getChar(to - 1) == 0x00AD) return to - 1 - from;
  if (to == n && to > from && joiningHyphen(words, i, w)) return to - 1 - from;
  return to - from;
}

int CountedWordLength(TextWordList *words, int i) {
  TextWord *w = words->get(i);
  return w ? CountedPartLength(words, i, 0, w->getLength()) : 0;
}

std::u32string CountedWordText(TextWordList *words, int i) {
  TextWord *w = words->get(i);
  if (!w) return std::u32string();
  int n = CountedWordLength(words, i);
  std::u32string s;
  for (int k = 0; k < n; ++k) s += static_cast<char32_t>(w->getChar(k));
  return s;
}

int WordSeparator(const TextWord *p, bool blockMode) {
  if (!p) return 0;
  bool brk = blockMode ? p->hasFlag(textWordParaEnd) || p->hasFlag(textWordBlockEnd) : p->hasFlag(textWordLineEnd);
  if (brk) return 2;
  return p->hasFlag(textWordSpaceAfter) ? 1 : 0;
}

std::u32string ComposePageText(TextWordList *words, bool blockMode, const std::u32string &lineBreak) {
  std::u32string out;
  for (int i = 0; i < words->getLength(); ++i) {
    if (i > 0) {
      int sep = WordSeparator(words->get(i - 1), blockMode);
      if (sep == 2) {
        out += lineBreak;
      } else if (sep == 1) {
        out += U' ';
      }
    }
    out += CountedWordText(words, i);
  }
  return out;
}
