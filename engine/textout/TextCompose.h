// A page's text as the selection composes it: each word's counted text
// (at most 999 characters, a trailing soft hyphen dropped, a hyphen that
// joins a word broken at a line end dropped) and between words a line break
// after a word that ends a line (once the page is in reading order: a
// paragraph or block), a blank after a word followed by a space, nothing
// otherwise.
#pragma once

#include <string>

class TextWordList;

// The counted text of word i of the list.
std::u32string CountedWordText(TextWordList *words, int i);
// The composed text; lineBreak is inserted for each line break.
std::u32string ComposePageText(TextWordList *words, bool blockMode, const std::u32string &lineBreak = U"\r\n");
