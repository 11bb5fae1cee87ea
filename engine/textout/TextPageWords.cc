// The end of a page: every collected line turned into words.
#include <cmath>

#include "textout/TextPage.h"
#include "textout/TextWord.h"

namespace {

bool isBlank(const TextCharInfo *r) {
  if (r->uLen == 0) return true;
  if (r->uLen != 1) return false;
  return r->u[0] <= 0x20 || (r->u[0] >= 0x2000 && r->u[0] <= 0x200F);
}

// The last two glyphs leave a space glyph behind when a ligature was
// drawn as letters (f f, f i, f l, f t, I J, i j).
bool ligatureResidue(const TextWord *w) {
  int n = w->getLength();
  if (n < 2) return false;
  unsigned int a = w->getChar(n - 2), b = w->getChar(n - 1);
  return (a == 'f' && (b == 'f' || b == 'i' || b == 'l' || b == 't')) || (a == 'I' && b == 'J') ||
         (a == 'i' && b == 'j');
}

bool sizesDiffer(double a, double b) { return std::fabs(a - b) + 0.05 >= 1; }

// The letters of a ligature glyph; 0 when it is none.
int ligatureLetters(unsigned int c, unsigned int *out) {
  const char *s = nullptr;
  switch (c) {
  case 0xFB00: s = "ff"; break;
  case 0xFB01: s = "fi"; break;
  case 0xFB02: s = "fl"; break;
  case 0xFB03: s = "ffi"; break;
  case 0xFB04: s = "ffl"; break;
  case 0xFB05:
    out[0] = 0x017F;
    out[1] = 't';
    return 2;
  case 0xFB06: s = "st"; break;
  case 0x0132: s = "IJ"; break;
  case 0x0133: s = "ij"; break;
  default: return 0;
  }
  int k = 0;
  for (; s[k]; ++k) out[k] = static_cast<unsigned char>(s[k]);
  return k;
}

} // namespace

void TextPage::endPage() {
  closeLine(std::move(curLine));
  bool prevJoinable = false;
  for (auto &line : lines) {
    bool joinable = line->size() == 1 || line->front()->vertical;
    double t = computeWordSpacingThreshold(*line);
    prevRec = nullptr;
    for (TextCharInfo *rec : *line) addChar(rec, t, prevJoinable && joinable);
    prevJoinable = joinable;
  }
  endWord();
  clearLines();
}

void TextPage::beginWord(const TextCharInfo *rec) {
  if (!curWord) curWord = wordMemory.make<TextWord>(rec, &wordMemory);
}

void TextPage::endWord() {
  if (curWord) {
    addWord(curWord);
    curWord = nullptr;
  }
  prevRec = nullptr;
}

// The record's text into the current word: a ligature spelled out and a
// string spread over equal parts of the advance.
void TextPage::addText(const TextCharInfo *rec) {
  unsigned int letters[TextCharInfo::maxUnicode];
  int k = 0;
  if (rec->uLen == 1) k = ligatureLetters(rec->u[0], letters);
  if (k == 0) {
    k = rec->uLen;
    for (int i = 0; i < k; ++i) letters[i] = rec->u[i];
  }
  if (k == 1) {
    curWord->addChar(nullptr, rec, letters[0]);
    return;
  }
  for (int i = 0; i < k; ++i) {
    TextCharInfo part = *rec;
    part.x = rec->x + i * rec->dx / k;
    part.y = rec->y + i * rec->dy / k;
    part.dx = rec->dx / k;
    part.dy = rec->dy / k;
    curWord->addChar(nullptr, &part, letters[i]);
  }
}

void TextPage::addChar(TextCharInfo *r, double t, bool join) {
  double fs = r->fontSize;
  // A word as long as a page never is: a run without breaks is cut.
  if (curWord && curWord->getLength() > TextWord::maxLength - TextCharInfo::maxUnicode) endWord();
  TextWord *w = curWord;
  // Blanks end words (except the space left over after a ligature).
  if (w && w->getLength() >= 2 && r->uLen == 1 && r->u[0] == 0x20 && ligatureResidue(w)) return;
  if (isBlank(r)) {
    if (w) {
      w->addCharLen(1);
      w->setFlag(textWordSpaceAfter);
    }
    endWord();
    return;
  }
  TextCharInfo R = *r;
  if (join && !R.vertical) R.makeVertical();

  const TextCharInfo *add = r;
  TextCharInfo c = *r;
  if (w && w->getLength() > 0) {
    int n = w->getLength();
    bool breakDue = false, fromC = false, tested = false, onLine = false;
    bool wordBreakNear = (prevRec && prevRec->wordBreak) || r->wordBreak;
    double limit = wordBreakNear ? t : 1.5;
    if (sizesDiffer(fs, w->getFontSize())) {
      breakDue = true;
    } else {
      bool wVert = w->hasFlag(textWordVertical);
      if (join && wVert) c = R;
      double lx = w->getPX(n - 1), ly = w->getPY(n - 1);
      tested = true;
      onLine = IsSameLine(lx, ly, w->getPX(n) - lx, w->getPY(n) - ly, c.x, c.y, c.dx, c.dy, 0.1 * fs, -1, 10);
      if (!onLine) {
        breakDue = true;
      } else if (join && wVert) {
        double width = Dist(w->getAX(0), w->getAY(0), w->getDX(0), w->getDY(0));
        if (std::fabs(width - ApproxLength(R.ax, R.ay)) >= 0.12 * fs) breakDue = true;
      } else {
        double gap =
            Dist(w->getPX(0), w->getPY(0), c.x, c.y) - Dist(w->getPX(0), w->getPY(0), w->getPX(n), w->getPY(n));
        if (gap > limit * w->getFontSize()) {
          breakDue = true;
          fromC = true;
        }
      }
    }
    // A horizontal one-glyph word followed by a glyph below it: vertical
    // text drawn one glyph per line.
    if (join && !w->hasFlag(textWordVertical) && n == 1 && tested && !onLine) {
      double vlimit = wordBreakNear ? 0.12 : 1.5;
      double ax0 = w->getAX(0), ay0 = w->getAY(0);
      double adv = ApproxLength(w->getPX(1) - w->getPX(0), w->getPY(1) - w->getPY(0));
      if (IsSameLine(ax0, ay0, w->getDX(0) - ax0, w->getDY(0) - ay0, R.x, R.y, R.dx, R.dy, 0.1 * fs, -1, 10) &&
          std::fabs(adv - ApproxLength(R.ax, R.ay)) < 0.12 * fs &&
          Dist(ax0, ay0, R.x, R.y) - Dist(ax0, ay0, w->getDX(0), w->getDY(0)) <= vlimit * w->getFontSize()) {
        w->makeVertical();
        breakDue = false;
        c = R;
      }
    }
    if (!breakDue && (IsRightToLeft(w->getChar(n - 1)) != IsRightToLeft(r->u[0]))) {
      w->clearFlag(textWordSpaceAfter);
      c.wordBreak = 0;
      breakDue = true;
      fromC = true;
    }
    if (breakDue) {
      // Small capitals: a capital followed by smaller lower-case letters.
      if (!w->hasFlag(textWordVertical) && w->hasFlag(textWordSpaceAfter) && sizesDiffer(fs, w->getFontSize()) &&
          w->getFontSize() > fs && prevRec && prevRec->uLen == 1 && r->uLen == 1 && prevRec->u[0] >= 'A' &&
          prevRec->u[0] <= 'Z' && r->u[0] >= 'a' && r->u[0] <= 'z' && wordBreakNear) {
        bool rOnLine = tested ? onLine : false;
        if (!tested || !onLine) {
          rOnLine = IsSameLine(w->getPX(0), w->getPY(0), w->getPX(n) - w->getPX(0), w->getPY(n) - w->getPY(0), r->x,
                               r->y, r->dx, r->dy, 0.1 * fs, -1, 10);
        }
        const TextCharInfo *o = tested && onLine ? &c : r;
        if (rOnLine &&
            Dist(w->getPX(0), w->getPY(0), o->x, o->y) - Dist(w->getPX(0), w->getPY(0), w->getPX(n), w->getPY(n)) <=
                t * w->getFontSize()) {
          w->clearFlag(textWordSpaceAfter);
        }
      }
      endWord();
      add = fromC ? &c : r;
    } else {
      add = &c;
    }
  }
  beginWord(add);
  addText(add);
  prevRec = r;
  curWord->addCharLen(r->nBytes);
}
