// Paragraph marks between and within the blocks of a sorted page, and the
// words of right-to-left lines put in display order.
#include <cmath>
#include <string>
#include <vector>

#include "textout/TextBlock.h"
#include "textout/TextCharInfo.h"
#include "textout/TextLineGeometry.h"
#include "textout/TextPDF.h"
#include "textout/TextWord.h"
#include "util/GList.h"

namespace {

// Sets and clears the paragraph, block and space flags on words that end lines, which decides
// where the text of a sorted page breaks or runs on. MarkParagraphs first settles the seams
// between neighbouring blocks, then goes through each block's lines. Within a block a line is put
// in right-to-left order, if need be, before its first word is compared with the end of the line
// above. The word list is changed in place, but line starts stay valid because reordering keeps
// the number of words in a line.
bool inRange(unsigned int c, unsigned int lo, unsigned int hi) { return c >= lo && c <= hi; }

bool isRightToLeftFirst(unsigned int c) {
  c &= 0xFFFF;
  return inRange(c, 0x0590, 0x05FF) || inRange(c, 0x0600, 0x06FF) || inRange(c, 0x0750, 0x077F) ||
         inRange(c, 0x08A0, 0x08FF) || inRange(c, 0xFB1D, 0xFDFF) || inRange(c, 0xFE70, 0xFEFF);
}

bool isClosingMark(unsigned int c) { return c == 0x22 || c == 0x27 || c == 0x201D || c == 0x300D || c == 0x300F; }

// U+FFFD counts because a bullet glyph without a Unicode value can arrive as that. ASCII digits do
// not, since a wrapped sentence may go on with a number.
bool isListMarker(unsigned int c) {
  return inRange(c, 0x2580, 0x25EF) || inRange(c, 0x2600, 0x27BE) || inRange(c, 0x2460, 0x24EA) ||
         inRange(c, 0x2160, 0x2182) || inRange(c, 0xFF10, 0xFF19) || c == 0x00B7 || c == 0x203B || c == 0xFFFD;
}

bool isDigit(unsigned int c) { return inRange(c, '0', '9') || inRange(c, 0xFF10, 0xFF19); }

// The ASCII full stop is left out because withinBlock tests it separately, together with
// endsWithAbbreviation.
bool isSentenceMark(unsigned int c) {
  switch (c) {
  case 0x09:
  case 0x0A:
  case 0x0D:
  case '!':
  case ':':
  case ';':
  case '?':
  case 0x3002:
  case 0x3007:
  case 0xFF01:
  case 0xFF0E:
  case 0xFF1A:
  case 0xFF1B:
  case 0xFF1F: return true;
  default: return false;
  }
}

// The word's characters up to and including index end spell an
// abbreviation at their end.
bool endsWithAbbreviation(const TextWord *w, int end) {
  // With fold set, the word's letters are raised to capitals before comparing, so s must be in
  // capitals: "Inc." matches "INC.".
  auto endsWith = [&](const char *s, bool fold) {
    int n = static_cast<int>(std::char_traits<char>::length(s));
    if (end + 1 < n) return false;
    for (int i = 0; i < n; ++i) {
      unsigned int c = w->getChar(end + 1 - n + i);
      if (fold && c >= 'a' && c <= 'z') c -= 'a' - 'A';
      if (c != static_cast<unsigned char>(s[i])) return false;
    }
    return true;
  };
  return endsWith("i.e.", false) || endsWith("Mr.", false) || endsWith("Mrs.", false) || endsWith("Ms.", false) ||
         endsWith("U.S.", false) || endsWith("INC.", true);
}

struct Page {
  TextWordList *words;
  std::vector<int> &lines;
  int lineFirst(int l) const { return lines[static_cast<size_t>(l)]; }
  int lineEnd(int l) const {
    return l + 1 < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(l) + 1] : words->getLength();
  }
  TextWord *first(int l) const { return words->get(lineFirst(l)); }
  TextWord *last(int l) const { return words->get(lineEnd(l) - 1); }
};

void betweenBlocks(const Page &pg, CTextBlock *prev, CTextBlock *cur) {
  TextWord *pl = pg.last(prev->lastLine), *pf = pg.first(prev->lastLine);
  TextWord *nf = pg.first(cur->firstLine), *nl = pg.last(cur->firstLine);
  if (!pl || !pf || !nf || !nl) return;
  if (pl->hasFlag(textWordVertical) != nf->hasFlag(textWordVertical) ||
      RotationsDiffer(pl->getRotation(), nf->getRotation())) {
    return;
  }
  TextLineGap g = LineGap(pl, nf);
  double lim = cur->lineSpacing > 0 ? cur->lineSpacing : 1.5 * cur->fontSize;
  if (g.dist <= lim && g.rightSide) {
    int n = pl->getLength();
    // Almost no gap, and the next block starts near where this one ends: the text runs on.
    if (g.dist < 0.1 * nf->getFontSize() &&
        Dist(pl->getPX(n), pl->getPY(n), nf->getPX(0), nf->getPY(0)) <= 1.5 * pl->getFontSize()) {
      // A font change counts only when both the first and the last words of the two lines differ,
      // so one emphasised word is not enough. The 0.05 lets a size step of 0.95 pass as a full
      // point.
      pl->clearFlag(textWordBlockEnd);
    } else if (std::fabs(nf->getFontSize() - pl->getFontSize()) + 0.05 >= 1 ||
               (nf->getFont() != pf->getFont() && nl->getFont() != pl->getFont())) {
      // A step up in size, such as 10 to 12, ends the block; 12 to 10 does not.
      if (nf->getFontSize() > pl->getFontSize()) {
        pl->setFlag(textWordBlockEnd);
      } else {
        pl->clearFlag(textWordBlockEnd);
      }
    }
  }
  // Runs last, so it overrides a block end set above. Columns 1 and 2 of a group can join, but 0
  // and 1 cannot.
  if (prev->groupID == cur->groupID && prev->columnIndex > 0 && cur->columnIndex == prev->columnIndex + 1 &&
      prev->font == cur->font && std::fabs(prev->fontSize - cur->fontSize) < 1) {
    pl->clearFlag(textWordParaEnd | textWordBlockEnd);
  }
}

// Right-to-left words of the line reversed, and the line reordered when
// they dominate it.
void rightToLeftLine(const Page &pg, CTextBlock *v, int l) {
  int from = pg.lineFirst(l), to = pg.lineEnd(l);
  int count = 0;
  for (int i = from; i < to; ++i) {
    TextWord *w = pg.words->get(i);
    if (w->getLength() > 0 && isRightToLeftFirst(w->getChar(0))) {
      w->makeR2L();
      ++count;
    }
  }
  int n = to - from;
  if (n <= 0) return;
  // The half is rounded down: 2 right-to-left words out of 5 are enough.
  if (!pg.words->get(to - 1)->hasFlag(textWordReversed) && !(count > 0 && count >= n / 2)) return;
  std::vector<TextWord *> order;
  size_t insertAt = 0;
  // Walking backwards reverses the order of the reversed words, while each run of other words
  // keeps its own order by being inserted at one fixed place. R1 a b R2 becomes R2 a b R1.
  for (int i = to - 1; i >= from; --i) {
    TextWord *w = pg.words->get(i);
    if (w->hasFlag(textWordReversed)) {
      order.push_back(w);
      insertAt = order.size();
    } else {
      order.insert(order.begin() + static_cast<long>(insertAt), w);
    }
  }
  // End flags belong to the place at the line's end, so they move to the word that now stands
  // there; otherwise a break would fall inside the line.
  TextWord *oldLast = pg.words->get(to - 1), *newLast = order.back();
  if (oldLast != newLast) {
    const int ends = textWordLineEnd | textWordParaEnd | textWordBlockEnd;
    int moved = oldLast->getFlags() & ends;
    oldLast->clearFlag(ends);
    newLast->setFlag(moved);
  }
  pg.words->replaceRange(from, order.data(), n);
  v->alignment = 2;
}

void joinRule(const Page &pg, TextWord *p, TextWord *nw, int l) {
  p->clearFlag(textWordParaEnd);
  int pn = p->getLength();
  unsigned int last = pn > 0 ? p->getChar(pn - 1) : 0;
  unsigned int first = nw->getLength() > 0 ? nw->getChar(0) : 0;
  if (last == '-') {
    p->clearFlag(textWordSpaceAfter);
  } else if (!p->hasFlag(textWordSpaceAfter) && !nw->hasFlag(textWordSpaceBefore)) {
    p->clearFlag(textWordSpaceAfter);
  } else if ((pn == 1 || nw->getLength() == 1) && IsHangul(last) && IsHangul(first)) {
    // Between Hangul words, one of them a single character, the line below decides: 5 words with 5
    // characters give 100 and a space, 5 words with 8 give 160 and none.
    int words = pg.lineEnd(l) - pg.lineFirst(l);
    long long chars = 0;
    for (int i = pg.lineFirst(l); i < pg.lineEnd(l); ++i) chars += pg.words->get(i)->getLength();
    if (words >= 2 && 100 * chars / words <= 100) {
      p->setFlag(textWordSpaceAfter);
    } else {
      p->clearFlag(textWordSpaceAfter);
    }
  } else {
    p->setFlag(textWordSpaceAfter);
  }
}

void withinBlock(const Page &pg, CTextBlock *v) {
  // Line ends in a digit that are joined for now; the end of the block decides whether they become
  // paragraph ends.
  std::vector<TextWord *> remembered;
  for (int l = v->firstLine; l <= v->lastLine; ++l) {
    rightToLeftLine(pg, v, l);
    if (l == v->firstLine) continue;
    TextWord *p = pg.last(l - 1), *nw = pg.first(l);
    if (LineGap(p, nw).dist > v->lineSpacing) {
      p->setFlag(textWordParaEnd);
      remembered.clear();
      continue;
    }
    // Closing quotes are skipped to reach the character that matters, so a line ending in a full
    // stop and a quote is judged by the full stop.
    int k = p->getLength() - 1;
    while (k >= 0 && isClosingMark(p->getChar(k))) --k;
    if (k < 0) {
      joinRule(pg, p, nw, l);
      continue;
    }
    unsigned int c = p->getChar(k);
    if (isSentenceMark(c) || (c == '.' && !endsWithAbbreviation(p, k))) {
      p->setFlag(textWordParaEnd);
      remembered.clear();
    } else if (isDigit(c)) {
      remembered.push_back(p);
      joinRule(pg, p, nw, l);
    } else if (nw->getLength() > 0 && isListMarker(nw->getChar(0))) {
      p->setFlag(textWordParaEnd);
    } else {
      joinRule(pg, p, nw, l);
    }
  }
  // A block whose last line ends like a sentence is taken as prose, and its digits as chance line
  // ends. Otherwise, as with the lines "Intro 3", "Methods 7", "Results 12", the remembered words
  // become paragraph ends.
  if (remembered.empty()) return;
  TextWord *last = pg.last(v->lastLine);
  if (last) {
    int k = last->getLength() - 1;
    while (k >= 0 && (last->getChar(k) == 0x201D || last->getChar(k) == 0x300D || last->getChar(k) == 0x300F)) --k;
    if (k >= 0) {
      unsigned int c = last->getChar(k);
      if (isSentenceMark(c) || c == 0x22 || (c == '.' && !endsWithAbbreviation(last, k))) return;
    }
  }
  for (TextWord *w : remembered) w->setFlag(textWordParaEnd);
}

} // namespace

void MarkParagraphs(CTextPageCacheEntry *e) {
  if (!e || !e->textBlocks || !e->lines || !e->words) return;
  Page pg{e->words, *e->lines};
  int nLines = static_cast<int>(e->lines->size());
  auto valid = [&](CTextBlock *b) { return b->firstLine >= 0 && b->lastLine < nLines && b->firstLine <= b->lastLine; };
  // Seams come first because betweenBlocks measures gaps from the words in their sorted order,
  // which withinBlock may change; flags set here then move along with the line's end.
  for (int i = 1; i < e->textBlocks->getLength(); ++i) {
    auto *prev = static_cast<CTextBlock *>(e->textBlocks->get(i - 1));
    auto *cur = static_cast<CTextBlock *>(e->textBlocks->get(i));
    if (valid(prev) && valid(cur)) betweenBlocks(pg, prev, cur);
  }
  for (int i = 0; i < e->textBlocks->getLength(); ++i) {
    auto *v = static_cast<CTextBlock *>(e->textBlocks->get(i));
    if (valid(v)) withinBlock(pg, v);
  }
}
