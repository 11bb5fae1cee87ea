/*
 * Builds words glyph by glyph and then searches, compares, measures or reorders them. addChar
 * cleans the code point, stores the geometry and widens the box, calling grow when the arrays are
 * full. The origin arrays hold one entry more than the others: entry len is the end of the word,
 * and every method that moves glyphs has to carry it along. makeR2L and makeVertical rewrite the
 * finished arrays in place, while the find methods share one matching rule over the plain code
 * points. TextWordList only keeps pointers in order and frees no word.
 */
#include "textout/TextWord.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "pdf/config/GlobalParams.h"
#include "pdf/font/UnicodeMap.h"
#include "textout/TextArena.h"
#include "textout/TextCharInfo.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/RefPtr.h"

namespace {

// Room for this many glyphs first; a longer word doubles it.
constexpr int firstSize = 16;

// Doubles of one block for n glyphs: two arrays of n + 1, four of n, and
// the text (n values of 4 bytes) rounded up to whole doubles.
size_t blockDoubles(size_t n) { return 6 * n + 2 + (n + 1) / 2; }

// Private-use Thai forms from U+F701 to U+F71B; 0 keeps the value.
const unsigned short thaiForms[] = {0x0E34, 0x0E35, 0x0E36, 0x0E37, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C,
                                    0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C, 0,      0x0E31, 0x0E4D, 0x0E47,
                                    0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C, 0x0E38, 0x0E39, 0x0E3A, 0x0E33};

unsigned int asciiUpper(unsigned int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// s matches t[at..at+len-1]. A glyph without a Unicode value (U+FFFD)
// matches nothing, not even U+FFFD in the search text.
bool matchAt(const unsigned int *t, int at, const unsigned int *s, int len, bool ignoreCase) {
  for (int i = 0; i < len; ++i) {
    unsigned int c = t[at + i];
    if (c == 0xFFFD) return false;
    // Only the word's side is folded, so with ignoreCase the search text must already be in
    // capitals: a lower-case a in s matches nothing.
    if (ignoreCase) c = asciiUpper(c);
    if (c != s[i]) return false;
  }
  return true;
}

// The match rule of findUnicodeText over the text t of length n.
int findIn(const unsigned int *t, int n, const unsigned int *s, int len, bool wholeWord, bool ignoreCase, int mode,
           int start) {
  if (len <= 0 || !s) return -1;
  // Besides rejecting early, this keeps n - len from going negative and matchAt inside the text.
  if (wholeWord ? n != len : n < len) return -1;
  if (mode < 0) return matchAt(t, 0, s, len, ignoreCase) ? 0 : -1;
  if (mode > 0) return matchAt(t, n - len, s, len, ignoreCase) ? n - len : -1;
  // The lengths are equal here, so 0 is the one possible position and start plays no part.
  if (wholeWord) return matchAt(t, 0, s, len, ignoreCase) ? 0 : -1;
  // A negative start counts as 0, and one past n - len finds nothing. With n 5 and len 2 the
  // positions tried are at most 0 to 3.
  for (int i = std::max(start, 0); i <= n - len; ++i) {
    if (matchAt(t, i, s, len, ignoreCase)) return i;
  }
  return -1;
}

} // namespace

bool IsTextLetter(unsigned int c) {
  // The ranges are broad, so a few signs inside them count as letters too, such as U+00D7, the
  // multiplication sign.
  static const unsigned short ranges[][2] = {{0x0041, 0x005A}, {0x0061, 0x007A}, {0x00C0, 0x024F}, {0x0370, 0x03FF},
                                             {0x0400, 0x052F}, {0x0530, 0x058F}, {0x10A0, 0x10FF}, {0x1E00, 0x1EFF},
                                             {0x1F00, 0x1FFF}, {0x2C60, 0x2C7F}, {0x2C80, 0x2CFF}, {0x2D00, 0x2D2F},
                                             {0x2DE0, 0x2DFF}, {0xA640, 0xA69F}, {0xA720, 0xA7FF}, {0xFB00, 0xFB4F}};
  c &= 0xFFFF;
  for (const auto &r : ranges) {
    if (c >= r[0] && c <= r[1]) return true;
  }
  return false;
}

bool IsHangul(unsigned int c) {
  c &= 0xFFFF;
  return (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F);
}

TextWord::TextWord(const TextCharInfo *rec, TextArena *arenaA)
    : flags(static_cast<unsigned short>(rec->vertical ? textWordVertical : 0)), px(nullptr), py(nullptr),
      descX(nullptr), descY(nullptr), ascX(nullptr), ascY(nullptr), text(nullptr), arena(arenaA),
      rotation(VectorDirection(rec->dx, rec->dy)), charPos(rec->charPos), charLen(0), len(0), size(0), font(rec->font),
      fontSize(rec->fontSize), next(nullptr), colorR(rec->r), colorG(rec->g), colorB(rec->b) {
  // The box covers the four corners of the first glyph's cell while len is still 0: the ascent and
  // descent points, and both moved by the advance.
  xMin = xMax = rec->x + rec->ax;
  yMin = yMax = rec->y + rec->ay;
  includePoint(rec->x + rec->ex, rec->y + rec->ey);
  includePoint(rec->x + rec->ax + rec->dx, rec->y + rec->ay + rec->dy);
  includePoint(rec->x + rec->ex + rec->dx, rec->y + rec->ey + rec->dy);
}

void TextWord::includePoint(double x, double y) {
  xMin = std::min(xMin, x);
  xMax = std::max(xMax, x);
  yMin = std::min(yMin, y);
  yMax = std::max(yMax, y);
}

void TextWord::grow() {
  // Capacity runs 16, 32, 64 and so on, which keeps the copying per added glyph small on average.
  const auto n = static_cast<size_t>(size ? 2 * size : firstSize);
  const size_t doubles = blockDoubles(n);
  std::unique_ptr<double[]> ownBlock;
  double *block;
  if (arena) {
    // Arrays outgrown in an arena stay there until the arena's blocks go; nothing here hands them
    // back.
    block = static_cast<double *>(arena->alloc(doubles * sizeof(double)));
  } else {
    ownBlock.reset(new double[doubles]);
    block = ownBlock.get();
  }
  // For n = 16 the origins take 17 + 17 doubles, the four point arrays 64 and the text 8, which is
  // the 106 that blockDoubles gives. The text comes last, so the doubles before it stay aligned.
  double *npx = block, *npy = npx + n + 1, *nax = npy + n + 1, *nay = nax + n, *ndx = nay + n, *ndy = ndx + n;
  auto *ntext = reinterpret_cast<unsigned int *>(ndy + n);
  // A word without glyphs has no arrays yet, so there is not even an end point to copy.
  if (len > 0) {
    const auto k = static_cast<size_t>(len);
    // One more than the glyph count, to bring the end of the word along.
    std::copy(px, px + k + 1, npx);
    std::copy(py, py + k + 1, npy);
    std::copy(ascX, ascX + k, nax);
    std::copy(ascY, ascY + k, nay);
    std::copy(descX, descX + k, ndx);
    std::copy(descY, descY + k, ndy);
    std::copy(text, text + k, ntext);
  }
  px = npx;
  py = npy;
  ascX = nax;
  ascY = nay;
  descX = ndx;
  descY = ndy;
  text = ntext;
  // This frees the previous block, so it has to follow the copying. With an arena, ownBlock is
  // empty and own stays null.
  own = std::move(ownBlock);
  size = static_cast<int>(n);
}

void TextWord::addChar(GfxState * /*state*/, const TextCharInfo *rec, unsigned int c) {
  if (len == size) grow();
  if (c == 0x2219) {
    c = 0x00B7;
  } else if (c <= 0x20) {
    c = 0x20;
  } else if (c >= 0x7F && c <= 0x9F) {
    // DEL and the C1 controls are no text: a map or a replacement text
    // that gives one gives a glyph without a character.
    c = 0xFFFD;
  } else if (c >= 0xF701 && c <= 0xF71B && len > 0 && text[static_cast<size_t>(len - 1)] >= 0x0E00 &&
             text[static_cast<size_t>(len - 1)] <= 0x0E7F) {
    // Replaced only after a character from U+0E00 to U+0E7F. U+F70A, for instance, is entry 9 and
    // becomes U+0E48, while U+F70F finds 0 and stays.
    unsigned int t = thaiForms[c - 0xF701];
    if (t) c = t;
  }
  // Once glyphs disagree the rotation is -1 for good, because the test is skipped from then on.
  if (len > 0 && rotation != -1 && RotationsDiffer(VectorDirection(rec->dx, rec->dy), rotation)) rotation = -1;

  auto k = static_cast<size_t>(len);
  bool normal = true;
  // A glyph without advance counts as normal only if it lies farther from the word's start than
  // the present end does.
  if (len > 0 && !rec->hasAdvance()) {
    // A combining mark: the word's end must not move back.
    normal = Dist(px[0], py[0], rec->x, rec->y) > Dist(px[0], py[0], px[k], py[k]);
  }
  if (normal) {
    // Overwrites the previous end, so the glyph before now ends where this one starts.
    px[k] = rec->x;
    py[k] = rec->y;
    px[k + 1] = rec->x + rec->dx;
    py[k + 1] = rec->y + rec->dy;
  } else {
    // The mark slips in before the end, which moves up one entry first: origins 0, 10 and a mark
    // at 8 become 0, 8, 10.
    px[k + 1] = px[k];
    py[k + 1] = py[k];
    px[k] = rec->x;
    py[k] = rec->y;
  }
  ascX[k] = rec->x + rec->ax;
  ascY[k] = rec->y + rec->ay;
  descX[k] = rec->x + rec->ex;
  descY[k] = rec->y + rec->ey;
  text[k] = c;

  includePoint(rec->x + rec->ax, rec->y + rec->ay);
  includePoint(rec->x + rec->ex, rec->y + rec->ey);
  includePoint(rec->x + rec->ax + rec->dx, rec->y + rec->ay + rec->dy);
  includePoint(rec->x + rec->ex + rec->dx, rec->y + rec->ey + rec->dy);

  // The flag for a space before is settled by the first glyph, whereas the one for a space after
  // follows whichever glyph came last.
  if (len == 0) {
    if (rec->wordBreak) setFlag(textWordSpaceBefore | textWordSpaceAfter);
  } else if (rec->wordBreak) {
    setFlag(textWordSpaceAfter);
  } else {
    clearFlag(textWordSpaceAfter);
  }
  ++len;
}

void TextWord::updateBBox() {
  // An empty word keeps the box that the constructor gave it.
  if (len == 0) return;
  xMin = xMax = px[0];
  yMin = yMax = py[0];
  for (size_t k = 0; k < static_cast<size_t>(len); ++k) {
    includePoint(ascX[k], ascY[k]);
    includePoint(descX[k], descY[k]);
  }
  // Each earlier glyph adds only its near edge, so the far side of the word has to come from the
  // last glyph's points moved by its advance.
  auto l = static_cast<size_t>(len - 1);
  double mx = px[l + 1] - px[l], my = py[l + 1] - py[l];
  includePoint(ascX[l] + mx, ascY[l] + my);
  includePoint(descX[l] + mx, descY[l] + my);
}

GString *TextWord::getText() const {
  GString *s = new GString();
  // adoptRef takes over the reference it is given, which is released when the method returns.
  RefPtr<UnicodeMap> uMap = adoptRef(globalParams ? globalParams->getTextEncoding() : nullptr);
  if (!uMap) return s;
  char buf[8];
  for (size_t i = 0; i < static_cast<size_t>(len); ++i) {
    int n = uMap->mapUnicode(text[i], buf, sizeof(buf));
    s->append(buf, n);
  }
  return s;
}

int TextWord::getUnicodeText(unsigned int *dst, int dstLen) const {
  if (!dst) return len;
  if (dstLen <= 0) return 0;
  int m = std::min(len, dstLen);
  for (int i = 0; i < m; ++i) dst[i] = text[static_cast<size_t>(i)];
  // Six characters into room for eight leave a 0 at index 6; into room for four they fill it with
  // no terminator, and 4 is returned.
  if (m < dstLen) dst[m] = 0;
  return m;
}

void TextWord::getCharBBox(int i, double *xMinA, double *yMinA, double *xMaxA, double *yMaxA) const {
  if (i < 0 || i >= len) return;
  auto k = static_cast<size_t>(i);
  double x0 = px[k], x1 = px[k], y0 = py[k], y1 = py[k];
  auto take = [&](double x, double y) {
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  };
  take(ascX[k], ascY[k]);
  take(descX[k], descY[k]);
  if (i == len - 1) {
    double mx = px[k + 1] - px[k], my = py[k + 1] - py[k];
    take(ascX[k] + mx, ascY[k] + my);
    take(descX[k] + mx, descY[k] + my);
  }
  *xMinA = x0;
  *yMinA = y0;
  *xMaxA = x1;
  *yMaxA = y1;
}

int TextWord::findUnicodeText(const unsigned int *s, int lenA, bool wholeWord, bool ignoreCase, int mode,
                              int start) const {
  return findIn(text, len, s, lenA, wholeWord, ignoreCase, mode, start);
}

int TextWord::findUnicodeTextWithNext(const unsigned int *s, int lenA, bool wholeWord, bool ignoreCase, int mode,
                                      const TextWord *nextWord, int start) const {
  int m = len;
  // A word that is nothing but a hyphen keeps it.
  if (len > 1) {
    unsigned int last = text[static_cast<size_t>(len - 1)];
    if (last == 0x00AD) {
      // A soft hyphen goes unconditionally, but a plain one only between two letters: "ab-" and
      // "cd" join to "abcd", while "a1-" and "cd" keep the hyphen.
      m = len - 1;
    } else if (last == 0x002D && IsTextLetter(text[static_cast<size_t>(len - 2)]) && nextWord && nextWord->len > 0 &&
               IsTextLetter(nextWord->text[0])) {
      m = len - 1;
    }
  }
  // Positions found refer to the joined text, so one of m or more lies in the next word.
  std::vector<unsigned int> joined(text, text + m);
  if (nextWord) joined.insert(joined.end(), nextWord->text, nextWord->text + nextWord->len);
  // Case folding is the default locale's: only a..z have capitals here.
  return findIn(joined.data(), static_cast<int>(joined.size()), s, lenA, wholeWord, ignoreCase, mode, start);
}

int TextWord::cmpUnicodeText(const TextWord *other) const {
  int n = std::min(len, other->len);
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    if (text[i] != other->text[i]) return text[i] < other->text[i] ? -1 : 1;
  }
  if (len == other->len) return 0;
  return len < other->len ? -1 : 1;
}

void TextWord::makeR2L() {
  auto n = static_cast<size_t>(len);
  // Ascent and descent points are made relative to their glyph's origin, so that they can be
  // reversed independently and then attached to the new origins.
  for (size_t k = 0; k < n; ++k) {
    ascX[k] -= px[k];
    ascY[k] -= py[k];
    descX[k] -= px[k];
    descY[k] -= py[k];
  }
  std::reverse(text, text + len);
  std::reverse(ascX, ascX + len);
  std::reverse(ascY, ascY + len);
  std::reverse(descX, descX + len);
  std::reverse(descY, descY + len);
  // With the end point included, every glyph now starts at its former end: origins 0, 10, 16
  // become 16, 10, 0, and the old second glyph runs first from 16 to 10.
  std::reverse(px, px + len + 1);
  std::reverse(py, py + len + 1);
  for (size_t k = 0; k < n; ++k) {
    ascX[k] += px[k];
    ascY[k] += py[k];
    descX[k] += px[k];
    descY[k] += py[k];
  }
  // Both flags are read before either is cleared, since they trade places with the reading
  // direction.
  bool before = hasFlag(textWordSpaceBefore), after = hasFlag(textWordSpaceAfter);
  clearFlag(textWordSpaceBefore | textWordSpaceAfter);
  if (before) setFlag(textWordSpaceAfter);
  if (after) setFlag(textWordSpaceBefore);
  setFlag(textWordReversed);
}

void TextWord::makeVertical() {
  if (len != 1) return;
  // The old advance is saved first, as the origins it comes from are overwritten next.
  double adx = px[1] - px[0], ady = py[1] - py[0];
  // The glyph now runs from its ascent point to its descent point, and the old advance becomes the
  // offset of the new ascent point. The cell keeps the same four corners, so the box needs no
  // update.
  px[0] = ascX[0];
  py[0] = ascY[0];
  px[1] = descX[0];
  py[1] = descY[0];
  ascX[0] = px[0] + adx;
  ascY[0] = py[0] + ady;
  descX[0] = px[0];
  descY[0] = py[0];
  rotation = VectorDirection(px[1] - px[0], py[1] - py[0]);
  setFlag(textWordVertical);
}

TextWordList::TextWordList() : words(new GList()) {}

TextWordList::~TextWordList() { delete words; }

int TextWordList::getLength() const { return words->getLength(); }

TextWord *TextWordList::get(int i) const {
  if (i < 0 || i >= words->getLength()) return nullptr;
  return static_cast<TextWord *>(words->get(i));
}

void TextWordList::append(TextWord *w) { words->append(w); }

void TextWordList::clear() {
  // Only the list is replaced; the words it pointed to live on.
  delete words;
  words = new GList();
}

void TextWordList::replaceRange(int from, TextWord *const *w, int n) {
  for (int i = 0; i < n; ++i) {
    // Deleting and inserting at the same index keeps the length and the other positions unchanged.
    // The positions from..from+n-1 must already exist.
    words->del(from + i);
    words->insert(from + i, w[i]);
  }
}
