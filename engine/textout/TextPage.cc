/*
 * Copies each glyph into the page's record arena and gathers the copies in curLine until a glyph
 * falls off that line; closeLine then removes repeated glyphs and appends what is left to lines.
 * updateFont has to run before the first addChar, because records take curFont and curFontSize and
 * the line tolerances scale with that size. prevRec links one glyph to the next for accents and
 * drawing order, so code that removes a record must keep it valid. Backward insertion and the
 * cross-line check spend one shared budget, workLeft, which clear() refills.
 */
#include "textout/TextPage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdf/font/GfxFont.h"
#include "pdf/gfx/GfxState.h"
#include "textout/TextFontInfo.h"
#include "textout/TextWord.h"
#include "util/GList.h"

namespace {

// Comparisons allowed per page for the checks that compare a line with
// every earlier line, and for putting glyphs drawn backwards in order.
constexpr long long pageWorkBudget = 20000000;

constexpr size_t lineReserve = 128;

} // namespace

TextPage::TextPage(int keepWordsA)
    : prevRec(nullptr), crossLineCheck(1), images(new GList()), keepWords(keepWordsA), pageWidth(0), pageHeight(0),
      curWord(nullptr), charPos(0), curFont(nullptr), curFontSize(0), actualTextOpen(false), actualTextLen(0),
      actualTextStart(0), firstWord(nullptr), lastWord(nullptr), fonts(new GList()), workLeft(pageWorkBudget) {}

TextPage::~TextPage() {
  // clear() frees the fonts and images and leaves two new empty lists, so only the lists
  // themselves remain to delete.
  clear();
  delete fonts;
  delete images;
}

void TextPage::startPage(GfxState *state) {
  clear();
  // Without a state the size stays 0 from clear(), and addChar then drops glyphs that start right
  // of or above the origin.
  if (state) {
    pageWidth = state->getPageWidth();
    pageHeight = state->getPageHeight();
  }
}

void TextPage::clearLines() {
  lines.clear();
  curLine.reset();
  prevRec = nullptr;
  // The lines and prevRec hold bare pointers into this arena, so they have to go whenever its
  // contents do.
  if (records) records->reset();
}

// The next page must hold no lines yet: the move replaces its arena, and records already there
// would go with it. This page is left without an arena; storeRecord makes another when needed.
void TextPage::passRecordMemory(TextPage *next) {
  clearLines();
  next->records = std::move(records);
}

void TextPage::destroyWord(TextWord *w) {
  // The word's memory is the page's; only its destructor runs.
  w->~TextWord();
}

void TextPage::clear() {
  clearLines();
  if (curWord) destroyWord(curWord);
  curWord = nullptr;
  actualText.clear();
  actualTextOpen = false;
  actualTextLen = 0;
  actualTextStart = 0;
  if (keepWords) {
    for (TextWord *w = firstWord; w;) {
      // Read first, since the link lies in the word about to be destroyed.
      TextWord *nextWord = w->getNext();
      destroyWord(w);
      w = nextWord;
    }
  }
  firstWord = lastWord = nullptr;
  // Comes after the destructors above, which run on words lying in this memory.
  wordMemory.reset();
  for (int i = 0; i < fonts->getLength(); ++i) delete static_cast<TextFontInfo *>(fonts->get(i));
  delete fonts;
  fonts = new GList();
  for (int i = 0; i < images->getLength(); ++i) delete static_cast<TextImageBlock *>(images->get(i));
  delete images;
  images = new GList();
  charPos = 0;
  curFont = nullptr;
  curFontSize = 0;
  pageWidth = pageHeight = 0;
  workLeft = pageWorkBudget;
}

void TextPage::updateFont(GfxState *state) {
  curFont = nullptr;
  for (int i = 0; i < fonts->getLength(); ++i) {
    auto *f = static_cast<TextFontInfo *>(fonts->get(i));
    if (f->matches(state)) {
      curFont = f;
      break;
    }
  }
  if (!curFont) {
    curFont = new TextFontInfo(state);
    fonts->append(curFont);
  }
  curFontSize = state->getTransformedFontSize();
  GfxFont *font = state->getFont();
  if (!font || font->getType() != fontType3) return;
  auto *t3 = static_cast<Gfx8BitFont *>(font);
  // A known maximum width sets the scale alone; the glyph widths and the matrix ratio below are
  // then not used.
  if (t3->getMaxWidth() > 0) {
    curFontSize *= t3->getMaxWidth();
    return;
  }
  // Type 3 widths tell the size better than the font matrix: an "m", a
  // letter, or any glyph with a width.
  const char *const *enc = t3->getEncoding();
  int m = -1, letter = -1, any = -1;
  for (int c = 0; c < 256; ++c) {
    const char *name = enc[c];
    if (name && !strcmp(name, "m")) m = c;
    if (letter < 0 && name && name[0] && !name[1] &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
      letter = c;
    }
    if (any < 0 && t3->getWidth(static_cast<unsigned char>(c)) > 0) any = c;
  }
  // An "m" 0.6 wide, or another glyph 0.5 wide, leaves the size as it is; an "m" of 0.9 turns a
  // size of 10 into 15.
  if (m >= 0 && t3->getWidth(static_cast<unsigned char>(m)) > 0) {
    curFontSize *= t3->getWidth(static_cast<unsigned char>(m)) / 0.6;
  } else if (letter >= 0 && t3->getWidth(static_cast<unsigned char>(letter)) > 0) {
    curFontSize *= 2 * t3->getWidth(static_cast<unsigned char>(letter));
  } else if (any >= 0) {
    curFontSize *= 2 * t3->getWidth(static_cast<unsigned char>(any));
  }
  // Corrects for a matrix that scales height and width differently: 0.002 over 0.001 doubles the
  // size.
  const double *fm = t3->getFontMatrix();
  if (fm[0] != 0) curFontSize *= std::fabs(fm[3] / fm[0]);
}

void TextPage::beginActualText(unsigned int *u, int uLen) {
  // A negative length counts as 0, which leaves endActualText nothing to apply.
  actualText.assign(u, u + std::max(uLen, 0));
  actualTextOpen = true;
  actualTextLen = static_cast<int>(actualText.size());
  actualTextStart = curLine ? static_cast<int>(curLine->size()) : 0;
}

// Values are applied one per record, and only when the counts agree. With 3 values and a line
// grown from 5 to 8 records, records 5, 6 and 7 take one each; had it grown to 7 or 9, the glyphs
// would keep their own text.
void TextPage::endActualText() {
  if (actualTextOpen && curLine && actualTextLen > 0 &&
      static_cast<int>(curLine->size()) - actualTextStart == actualTextLen) {
    for (int i = 0; i < actualTextLen; ++i) {
      TextCharInfo *rec = (*curLine)[static_cast<size_t>(actualTextStart + i)];
      rec->u[0] = actualText[static_cast<size_t>(i)];
      rec->uLen = 1;
    }
  }
  actualText.clear();
  actualTextOpen = false;
  actualTextLen = 0;
  actualTextStart = 0;
}

// At a line break the open span's records of the line take the span's
// first values; the rest of the span goes on with the next line.
void TextPage::applyActualTextAtBreak() {
  if (!actualTextOpen) return;
  if (curLine) {
    int k = static_cast<int>(curLine->size()) - actualTextStart;
    if (k > 0 && k <= actualTextLen) {
      for (int i = 0; i < k; ++i) {
        TextCharInfo *rec = (*curLine)[static_cast<size_t>(actualTextStart + i)];
        rec->u[0] = actualText[static_cast<size_t>(i)];
        rec->uLen = 1;
      }
      --actualTextLen;
    }
  }
  actualTextStart = 0;
}

// Both sides must exceed 15: a box from 0 to 15 is dropped, one from 0 to 16 is kept. Corners in
// reverse order give a negative difference and are dropped too.
void TextPage::addImage(int x0, int y0, int x1, int y1, Ref *ref) {
  // Differences taken wide: the corners may lie anywhere in int range.
  if (static_cast<long long>(x1) - x0 <= 15 || static_cast<long long>(y1) - y0 <= 15) return;
  auto *img = new TextImageBlock{x0, y0, x1, y1, ref ? ref->num : 0, ref ? ref->gen : 0};
  images->append(img);
}

void TextPage::addWord(TextWord *word) {
  // Only the destructor runs here; the empty word's memory stays in wordMemory until clear().
  if (word->getLength() == 0) {
    destroyWord(word);
    return;
  }
  if (lastWord) {
    lastWord->setNext(word);
  } else {
    firstWord = word;
  }
  lastWord = word;
}

// The list points at words the page still owns, so it must not be used after clear(). Without
// keepWords it stays empty, although addWord chains the words all the same.
TextWordList *TextPage::makeWordList() {
  auto *list = new TextWordList();
  if (!keepWords) return list;
  for (TextWord *w = firstWord; w; w = w->getNext()) list->append(w);
  return list;
}

//------------------------------------------------------------------------
// Collecting glyphs into lines
//------------------------------------------------------------------------

void TextPage::deleteRecord(Line &line, size_t i) {
  // With prevRec null, the next glyph skips the accent and backward-drawing tests.
  if (line[i] == prevRec) prevRec = nullptr;
  line.erase(line.begin() + static_cast<long>(i));
}

void TextPage::startLine() {
  curLine = std::make_unique<Line>();
  // Room for a line of ordinary length without growing.
  curLine->reserve(lineReserve);
}

// Needs a non-empty lines, and replaces curLine: a caller that still wants its records moves them
// out first. The line goes through closeLine's checks again later.
void TextPage::takeBackLastLine() {
  curLine = std::move(lines.back());
  lines.pop_back();
}

void TextPage::addChar(GfxState *state, TextCharInfo *rec, unsigned int code, int nBytes, unsigned int *u, int uLen) {
  unsigned int replacement = 0xFFFD;
  if (uLen > TextCharInfo::maxUnicode) uLen = TextCharInfo::maxUnicode;
  // Drops glyphs with non-finite values, beyond the page's edges, or with an advance larger than
  // the page.
  bool drop = !rec->isFinite() || rec->x + rec->dx < 0 || rec->x > pageWidth || rec->y + rec->dy < 0 ||
              rec->y > pageHeight || rec->dx > pageWidth || rec->dy > pageHeight;
  // Without a Unicode value the first value is taken as 0 for code 0.
  if (uLen >= 1 ? (!u || u[0] == 0) : code == 0) drop = true;
  if (drop) {
    // Dropped glyphs still count, so the positions of later ones stay in step with the text drawn.
    charPos += nBytes;
    return;
  }
  // A nonzero code without Unicode keeps its place on the line as U+FFFD.
  if (uLen < 1) {
    u = &replacement;
    uLen = 1;
  }
  TextCharInfo r = *rec;
  r.uLen = uLen;
  for (int i = 0; i < uLen; ++i) r.u[i] = u[i];

  // Accents.
  TextCharInfo *p = prevRec;
  // prevRec may still be the last record of the line before, so an accent and its letter can meet
  // across a line break.
  if (p && !p->vertical && !r.vertical && p->uLen == 1 && r.uLen == 1) {
    if (IsAccent(p->u[0]) && IsCombinable(p, &r)) {
      mergeAccents(&r);
    } else if (IsAccent(r.u[0]) && IsCombinable(&r, p)) {
      unsigned int g = GetCombiningLetter(p->u[0], r.u[0]);
      if (g) {
        // The stored letter becomes the composed one, and the accent gets no record of its own.
        p->u[0] = g;
        charPos += nBytes;
        return;
      }
      // With no composed letter the accent becomes a narrow glyph just past its letter: for a
      // letter at x 100 with advance 10, it goes to 111 with advance 1.
      r.x = p->x + 1.1 * p->dx;
      r.y = p->y + 1.1 * p->dy;
      r.dx = p->dx / 10;
      r.dy = p->dy / 10;
      r.ax = p->ax;
      r.ay = p->ay;
      r.ex = p->ex;
      r.ey = p->ey;
    }
  }

  // Line membership.
  bool newLine = true;
  if (curLine && !curLine->empty()) {
    const TextCharInfo *f = curLine->front();
    TextCharInfo c = r;
    if (f->vertical && !c.vertical) c.makeVertical();
    // The vertical form is tried on a copy, so a glyph that starts a new line keeps its own
    // direction.
    if (IsSameLine(f, &c, 0.2 * curFontSize, -1, 1)) {
      r = c;
      newLine = false;
    } else {
      // Must precede closeLine, which takes curLine away and may delete records, shifting the
      // span's indexes.
      applyActualTextAtBreak();
      closeLine(std::move(curLine));
    }
  }
  if (!curLine) startLine();
  storeRecord(state, r, nBytes, r.u, r.uLen, newLine || curLine->empty());
  charPos += nBytes;
}

// An accent drawn before its letter r: composed with r when a precomposed
// letter exists, and every accent just before r is put onto it.
bool TextPage::mergeAccents(TextCharInfo *r) {
  TextCharInfo *p = prevRec;
  unsigned int g = GetCombiningLetter(r->u[0], p->u[0]);
  if (g) {
    r->u[0] = g;
    if (curLine && !curLine->empty()) {
      size_t at = curLine->size() - 1;
      for (size_t i = curLine->size(); i-- > 0;) {
        if ((*curLine)[i] == p) {
          at = i;
          break;
        }
      }
      if ((*curLine)[at] == p) deleteRecord(*curLine, at);
    }
    if (curLine && curLine->empty()) {
      curLine.reset();
      // The accent was alone on its line, so the line before is reopened and the letter can
      // continue it.
      if (!lines.empty()) takeBackLastLine();
    }
    prevRec = curLine && !curLine->empty() ? curLine->back() : nullptr;
  }
  if (!curLine || curLine->empty()) return g != 0;

  size_t moved = 0;
  size_t i = curLine->size();
  // Walks back over the accents at the line's end and places each one a tenth of r's advance
  // before r. Afterwards i is the index of the first one moved.
  while (i > 0) {
    TextCharInfo *a = (*curLine)[i - 1];
    if (a->uLen != 1 || !IsAccent(a->u[0]) || !IsCombinable(a, r)) break;
    a->x = r->x - r->dx / 10;
    a->y = r->y - r->dy / 10;
    a->dx = r->dx / 10;
    a->dy = r->dy / 10;
    a->ax = r->ax;
    a->ay = r->ay;
    a->ex = r->ex;
    a->ey = r->ey;
    ++moved;
    --i;
  }
  double tol = 0.2 * curFontSize;
  // The line holds nothing but moved accents; they join the line before if r belongs there.
  if (i == 0) {
    if (!lines.empty() && IsSameLine(lines.back()->front(), r, tol, -1, 1)) {
      std::unique_ptr<Line> accents = std::move(curLine);
      takeBackLastLine();
      for (TextCharInfo *a : *accents) curLine->push_back(a);
    }
  } else if (moved > 0 && !IsSameLine((*curLine)[i - 1], r, tol, -1, 1)) {
    auto head = std::make_unique<Line>((*curLine).begin(), (*curLine).begin() + static_cast<long>(i));
    curLine->erase(curLine->begin(), curLine->begin() + static_cast<long>(i));
    std::stable_sort(head->begin(), head->end(),
                     [](const TextCharInfo *a, const TextCharInfo *b) { return cmpCharPos(a, b) < 0; });
    closeLine(std::move(head));
  }
  return g != 0;
}

void TextPage::storeRecord(GfxState *state, const TextCharInfo &rec, int nBytes, unsigned int *u, int uLen,
                           bool newLine) {
  // A space never starts a line. addChar still counts its bytes, and the empty curLine serves the
  // next glyph.
  if (newLine && uLen == 1 && u[0] == 0x20) return;
  if (!records) records = std::make_unique<TextArena>();
  TextCharInfo *stored = records->make<TextCharInfo>(rec);
  stored->charPos = charPos;
  stored->nBytes = nBytes;
  stored->uLen = uLen;
  for (int i = 0; i < uLen; ++i) stored->u[i] = u[i];
  stored->fontSize = curFontSize;
  stored->font = curFont;
  stored->wordBreak = NeedsToWordBreak(state->getFont(), u[0]);
  if (newLine) {
    prevRec = stored;
    curLine->push_back(stored);
    return;
  }
  Line &line = *curLine;
  // Once the budget is spent, glyphs are appended in drawing order.
  if (stored->hasAdvance() && prevRec && prevRec->hasAdvance() && cmpCharPos(stored, prevRec) < 0 && workLeft > 0) {
    // Drawn backwards: goes after the last record it does not precede.
    size_t at = 0;
    // The last record is prevRec, already known to follow, so the scan starts before it. With A at
    // 0 and C at 20, a B at 10 stops at A and gives A B C. prevRec stays on C, still the last.
    for (size_t i = line.size() - 1; i-- > 0;) {
      --workLeft;
      const TextCharInfo *it = line[i];
      if (!it->hasAdvance() || cmpCharPos(stored, it) >= 0) {
        at = i + 1;
        break;
      }
    }
    line.insert(line.begin() + static_cast<long>(at), stored);
    return;
  }
  prevRec = stored;
  line.push_back(stored);
}

void TextPage::closeLine(std::unique_ptr<Line> line) {
  // A line left empty (its only glyph a space that was not stored) is
  // dropped before the checks, which read its first record.
  if (!line || line->empty()) return;
  // This check always leaves the first record; the next one may empty the line, hence the second
  // test.
  checkDuplicatesOnLine(*line);
  if (crossLineCheck && !lines.empty()) checkDuplicatesLineByLine(*line);
  if (line->empty()) return;
  lines.push_back(std::move(line));
}

namespace {

// The line's direction from its first advance: 0, 1, or -1 (oblique).
int lineDirection(const TextCharInfo *first) {
  if (IsHorzVector(first->dx, first->dy)) return 0;
  if (IsVertVector(first->dx, first->dy)) return 1;
  return -1;
}

// b repeats a (same text at a's place, within a fifth of a's advance).
bool isDuplicate(const TextCharInfo *a, const TextCharInfo *b, int direction) {
  if (a->uLen != b->uLen) return false;
  for (int i = 0; i < a->uLen; ++i) {
    if (a->u[i] != b->u[i]) return false;
  }
  // An advance of 10 allows a shift of 2. For horizontal and vertical lines only the distance
  // along the line is tested here.
  double ddx = std::fabs(b->x - a->x), ddy = std::fabs(b->y - a->y);
  if (direction == 0) return ddx <= 0.2 * a->dx;
  if (direction == 1) return ddy <= 0.2 * a->dy;
  return ddx <= 0.2 * a->dx && ddy < 0.2 * a->dy;
}

} // namespace

void TextPage::checkDuplicatesOnLine(Line &line) {
  if (line.empty()) return;
  int dir = lineDirection(line.front());
  // Runs from the end so that a deletion does not shift the pairs still to be compared. Of three
  // copies in a row, the first remains.
  for (size_t i = line.size() - 1; i >= 1; --i) {
    if (isDuplicate(line[i - 1], line[i], dir)) deleteRecord(line, i);
  }
}

void TextPage::checkDuplicatesLineByLine(Line &line) {
  int dir = lineDirection(line.front());
  for (const auto &earlier : lines) {
    if (line.empty() || workLeft <= 0) return;
    --workLeft;
    Line &l = *earlier;
    // Read anew for each earlier line, since the round before may have deleted the front record.
    const TextCharInfo *first = line.front();
    if (!IsSameLine(first, l.front(), 0.2 * first->fontSize, dir, 1)) continue;
    // Lines that do not overlap along their direction cannot repeat each other.
    if (cmpCharPos(first, l.back()) > 0 || cmpCharPos(line.back(), l.front()) < 0) continue;
    for (size_t i = line.size(); i-- > 0;) {
      // Charged in full even if a match comes early: 50 records against a line of 80 cost 4000.
      // The budget is tested only between lines, so it may end below zero.
      workLeft -= static_cast<long long>(l.size());
      for (const TextCharInfo *rec : l) {
        if (isDuplicate(rec, line[i], dir)) {
          deleteRecord(line, i);
          break;
        }
      }
    }
  }
}
