// The text of one page. While the interpreter runs the page it receives one
// character record per glyph and collects them into lines, merging accents
// with their letters and dropping text drawn twice at one place; at the end
// of the page it turns the lines into a chain of words. It also keeps the
// page's font records and the boxes of its images.
#pragma once

#include <memory>
#include <vector>

#include "pdf/core/Object.h"
#include "textout/TextArena.h"
#include "textout/TextAssembly.h"
#include "textout/TextCharInfo.h"

class GfxState;
class GList;
class TextFontInfo;
class TextWord;
class TextWordList;

// An image of the page: its box in text space (truncated to integers) and
// its object reference (0 0 without one).
struct TextImageBlock {
  int x1, y1, x2, y2;
  int num, gen;
};

class TextPage {
public:
  explicit TextPage(int keepWordsA);
  ~TextPage();
  TextPage(const TextPage &) = delete;
  TextPage &operator=(const TextPage &) = delete;

  void startPage(GfxState *state);
  // Drops every record, word, font and image; keeps the settings.
  void clear();
  void updateFont(GfxState *state);
  // One glyph from the device; copies what it keeps.
  void addChar(GfxState *state, TextCharInfo *rec, unsigned int code, int nBytes, unsigned int *u, int uLen);
  // Closes the last line and builds the words of every line.
  void endPage();
  void beginActualText(unsigned int *u, int uLen);
  void endActualText();
  void addImage(int x0, int y0, int x1, int y1, Ref *ref);
  // Chains a word with glyphs into the page; deletes an empty one.
  void addWord(TextWord *word);
  // A new list of the chained words, in order (the caller owns the list).
  TextWordList *makeWordList();
  // Gives the memory the glyph records of this (finished) page used to
  // the next page, which then needs no fresh memory for its own.
  void passRecordMemory(TextPage *next);

  void setCrossLineCheck(int on) { crossLineCheck = on; }
  int getCrossLineCheck() const { return crossLineCheck; }
  double getPageWidth() const { return pageWidth; }
  double getPageHeight() const { return pageHeight; }
  // The images (TextImageBlock*), in drawing order until sorted.
  GList *getImageBlocks() { return images; }
  GList *getFonts() { return fonts; }
  TextWord *getFirstWord() const { return firstWord; }
  TextFontInfo *getCurrentFont() const { return curFont; }
  double getCurrentFontSize() const { return curFontSize; }

private:
  using Line = TextCharLine;

  void clearLines();
  void startLine();
  void closeLine(std::unique_ptr<Line> line);
  void checkDuplicatesOnLine(Line &line);
  void checkDuplicatesLineByLine(Line &line);
  void deleteRecord(Line &line, size_t i);
  void applyActualTextAtBreak();
  void takeBackLastLine();
  bool mergeAccents(TextCharInfo *rec);
  void storeRecord(GfxState *state, const TextCharInfo &rec, int nBytes, unsigned int *u, int uLen, bool newLine);
  // Word assembly at the end of the page.
  void addChar(TextCharInfo *rec, double threshold, bool join);
  void addText(const TextCharInfo *rec);
  void beginWord(const TextCharInfo *rec);
  void endWord();
  void destroyWord(TextWord *w);

  // Glyph records live from addChar to endPage (the arena made on the first
  // record, or handed on by the page before); words and their glyph arrays
  // as long as the page.
  std::unique_ptr<TextArena> records;
  TextArena wordMemory;
  std::vector<std::unique_ptr<Line>> lines;
  std::unique_ptr<Line> curLine;
  TextCharInfo *prevRec;
  int crossLineCheck;
  GList *images;
  int keepWords;
  double pageWidth, pageHeight;
  TextWord *curWord;
  int charPos;
  TextFontInfo *curFont;
  double curFontSize;
  std::vector<unsigned int> actualText;
  bool actualTextOpen;
  int actualTextLen;
  int actualTextStart;
  TextWord *firstWord, *lastWord;
  GList *fonts;
  // Work left for the comparisons that grow with the square of a page's
  // text; spent, they are skipped for the rest of the page.
  long long workLeft;
};
