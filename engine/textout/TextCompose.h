// A page's text as the selection composes it: each word's counted text
// (at most 999 characters, a trailing soft hyphen dropped, a hyphen that
// joins a word broken at a line end dropped) and between words a line break
// after a word that ends a line (once the page is in reading order: a
// paragraph or block), a blank after a word followed by a space, nothing
// otherwise. Character offsets into a page's text count this text.
#pragma once

#include <string>

class TextWord;
class TextWordList;

// The most characters of one word that the composed text holds.
constexpr int maxCountedChars = 999;

// The counted text of word i of the list, and its length.
std::u32string CountedWordText(TextWordList *words, int i);
int CountedWordLength(TextWordList *words, int i);
// Characters of the counted text of chars from..to-1 of word i:
// everything up to the cap, less a soft hyphen that ends the part (from
// index 2 on) and the joining hyphen when the part ends the word.
int CountedPartLength(TextWordList *words, int i, int from, int to);
// The separator after word p: 2 (a line break), 1 (a blank) or 0.
int WordSeparator(const TextWord *p, bool blockMode);
// The composed text; lineBreak is inserted for each line break.
std::u32string ComposePageText(TextWordList *words, bool blockMode, const std::u32string &lineBreak = U"\r\n");
