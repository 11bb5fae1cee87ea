/*
 * Runs single pages through a text device and turns the recorded words into line lists, line
 * queries and selections. LockTextInPage takes the mutex, looks the page up in the cache, runs it
 * on a miss, and adds lines and reading order when asked; UnlockTextInPage frees the uncached
 * entry and releases the mutex. The line queries hold the page through PageLock and read the entry
 * only while that is in scope. MakeLineList runs before SortTextInPage and sets the line-end flags
 * that composed text relies on. Changing the sorting or non-marking setting drops the stored
 * entries.
 */
#include "textout/TextPDF.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "Geometry/TLine.h"
#include "pdf/doc/Article.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "textout/TextCharInfo.h"
#include "textout/TextOutputDev.h"
#include "textout/TextPDFInternal.h"
#include "textout/TextPage.h"
#include "textout/TextWord.h"

int CTextPDF::s_nTextPageCacheSize = 10;

using textpdf::hasWords;
using textpdf::lineSpan;
using textpdf::PageLock;

CTextPDF::CTextPDF(PDFDoc *docA)
    : doc(docA), pageCount(docA ? docA->getNumPages() : 0), device(nullptr), cache(nullptr), sorting(1), owner(),
      transient(nullptr), articles(nullptr), beadMode(1), nonMarkingCheck(1), displayLists(0), analyses(0) {}

CTextPDF::~CTextPDF() {
  // Waits for a thread that still holds a page before its text is freed.
  lockMutex();
  delete device;
  delete cache;
  delete transient;
  device = nullptr;
  cache = nullptr;
  transient = nullptr;
  unlockMutex();
}

void CTextPDF::lockMutex() {
  // The mutex is not recursive: a thread holding it must not ask again.
  assert(owner.load() != std::this_thread::get_id());
  mutex.lock();
  owner = std::this_thread::get_id();
}

void CTextPDF::unlockMutex() {
  // Only the holder releases; a stray unlock (after a page out of range)
  // does nothing.
  if (owner.load() != std::this_thread::get_id()) return;
  // The owner is cleared before the mutex is released; afterwards the store could wipe out the id
  // of the next holder.
  owner = std::thread::id();
  mutex.unlock();
}

int CTextPDF::Clear() {
  lockMutex();
  if (cache) cache->Clear();
  delete transient;
  transient = nullptr;
  unlockMutex();
  return 1;
}

int CTextPDF::EnableSorting(int on) {
  if (on == sorting) return 0;
  sorting = on;
  // Line breaks depend on the sorting setting, so stored entries no longer fit. Clear takes the
  // mutex itself, so the caller must not hold it.
  Clear();
  return 1;
}

bool CTextPDF::EnalbeNonMarkingCS(bool on) {
  if ((on ? 1 : 0) != nonMarkingCheck) {
    if (cache) cache->Clear();
    delete transient;
    transient = nullptr;
  }
  nonMarkingCheck = on ? 1 : 0;
  // The device's flag has the opposite sense. A device not made yet gets the setting when it is
  // created.
  if (device) device->setNonMarkingCheckOff(on ? 0 : 1);
  return on;
}

int CTextPDF::SetCrop(int page, PDFRectangle * /*crop*/) {
  lockMutex();
  if (cache) cache->FindAndRemove(page, true);
  delete transient;
  transient = nullptr;
  unlockMutex();
  return 1;
}

int CTextPDF::RemoveTextInPage(int page) {
  if (page < 1 || page > pageCount) return 0;
  lockMutex();
  if (cache) cache->FindAndRemove(page, true);
  unlockMutex();
  return 0;
}

std::vector<int> CTextPDF::GetCachedPages() {
  lockMutex();
  std::vector<int> pages = cache ? cache->GetPages() : std::vector<int>();
  unlockMutex();
  return pages;
}

// Runs the page through the device; NULL when the document's stream failed.
CTextPageCacheEntry *CTextPDF::runPage(int page, bool /*keep*/, bool dups, int opListMode) {
  XRef *xref = doc->getXRef();
  // The document is locked here only when its XRef is missing or offers no mutex of its own.
  bool lockDoc = !xref || !xref->getDocMutex();
  if (lockDoc) doc->Lock();
  CTextPageCacheEntry *entry = nullptr;
  Page *p = doc->getCatalog()->getPage(page);
  if (p) {
    // Switched off for this run only, on the page the device is filling, and back on before
    // takeText detaches that page.
    if (!dups) device->getPage()->setCrossLineCheck(0);
    p->display(device, 72, 72, 0, 0, 1, 0, 1, -1, opListMode, nullptr, nullptr);
    if (!dups) device->getPage()->setCrossLineCheck(1);
    if (doc->getBaseStream()->getLastError() == 0) entry = new CTextPageCacheEntry(device->takeText(), page);
  }
  if (lockDoc) doc->Unlock();
  return entry;
}

CTextPageCacheEntry *CTextPDF::LockTextInPage(int page, bool keep, bool analyse, bool dups) {
  if (page < 1 || page > pageCount) return nullptr;
  lockMutex();
  // From here on a null return still leaves the mutex held, so the caller has to unlock in that
  // case too.
  if (doc->requestPage(page) < 0) return nullptr;
  if (!device) {
    device = new TextOutputDev();
    device->setNonMarkingCheckOff(nonMarkingCheck ? 0 : 1);
  }
  if (!device->isOk()) {
    if (cache) cache->Clear();
    delete transient;
    transient = nullptr;
    return nullptr;
  }
  if (!cache) cache = new CTextPageCache(s_nTextPageCacheSize);
  CTextPageCacheEntry *entry = cache->Lookup(page);
  if (!entry) {
    entry = runPage(page, keep, dups, keep && displayLists ? 1 : 0);
    if (!entry) return nullptr;
    if (keep) {
      cache->Add(page, entry);
    } else {
      delete transient;
      // An entry that is not kept belongs to the extractor and lives only until UnlockTextInPage,
      // or until another one replaces it.
      transient = entry;
    }
  }
  if (analyse) {
    // Each step runs once per entry, so a page first cached without analysis gets it on a later
    // request. Lines come first because the sort reorders words and lines together.
    if (!entry->lines) entry->lines.reset(MakeLineList(page, entry));
    if (!entry->flows) SortTextInPage(entry);
  }
  return entry;
}

int CTextPDF::UnlockTextInPage(int /*page*/, CTextPageCacheEntry * /*entry*/) {
  // A thread that does not hold the mutex must not touch transient, which may be in use by the
  // holder.
  if (owner.load() != std::this_thread::get_id()) return 0;
  delete transient;
  transient = nullptr;
  unlockMutex();
  return 0;
}

CTextPageCacheEntry *CTextPDF::lockedEntry(int page) {
  // Uncached entries are checked first, as the cache does not know them.
  if (transient && transient->page == page) return transient;
  return cache ? cache->Lookup(page) : nullptr;
}

PDFRectangle *CTextPDF::pageCropBox(int page) {
  Page *p = doc->getCatalog()->getPage(page);
  return p ? p->getCropBox() : nullptr;
}

PDFRectangle *CTextPDF::catalogCropBox(int page) { return doc->getCatalog()->getPageCropBox(page); }

int CTextPDF::pageRotate(int page) { return doc->getCatalog()->getPageRotate(page); }

CTextPageCacheEntry *CTextPDF::TakeTextInPage(int page, bool analyse, bool linesOnly, bool dups) {
  if (page < 1 || page > pageCount || doc->requestPage(page) < 0) return nullptr;
  lockMutex();
  if (!device) {
    device = new TextOutputDev();
    device->setNonMarkingCheckOff(nonMarkingCheck ? 0 : 1);
  }
  CTextPageCacheEntry *entry = nullptr;
  if (analyse && cache && (entry = cache->Lookup(page)) != nullptr) {
    // Removed with false because the entry itself is returned and now belongs to the caller.
    cache->Remove(entry, false);
  } else if (device->isOk()) {
    entry = runPage(page, false, dups, 0);
    if (entry && (analyse || linesOnly)) entry->lines.reset(MakeLineList(page, entry));
    if (entry && analyse) SortTextInPage(entry);
  }
  unlockMutex();
  return entry;
}

//------------------------------------------------------------------------
// Lines
//------------------------------------------------------------------------

namespace {

// Distance of w's first mid-point from q's mid-line, along the line's
// normal.
double midLineDistance(const TextWord *q, const TextWord *w) {
  int n = q->getLength();
  // Compares points midway between the A and D points at each word's start, so that words of
  // different sizes on one line still come out close; the direction is taken from q's baseline.
  double fx = (q->getAX(0) + q->getDX(0)) / 2, fy = (q->getAY(0) + q->getDY(0)) / 2;
  double vx = q->getPX(n) - q->getPX(0), vy = q->getPY(n) - q->getPY(0);
  double gx = (w->getAX(0) + w->getDX(0)) / 2, gy = (w->getAY(0) + w->getDY(0)) / 2;
  if (IsHorzVector(vx, vy)) return std::fabs(gy - fy);
  if (IsVertVector(vx, vy)) return std::fabs(gx - fx);
  TLine line(TFPoint{fx, fy}, TFPoint{fx + vx, fy + vy});
  return line.dist(TFPoint{gx, gy});
}

} // namespace

// Walks the words in stored order and compares each with the one before; a change of bead or
// rotation, an offset across the line, or a suspicious gap opens a new line. The result holds the
// index of each line's first word, in ascending order. The bead map goes straight into the entry,
// as the tests below read it.
std::vector<int> *CTextPDF::MakeLineList(int page, CTextPageCacheEntry *entry) {
  if (page < 1 || page > pageCount || !entry || !entry->words) return nullptr;
  TextWordList *words = entry->words;
  int nWords = words->getLength();
  if (articles) {
    struct BeadBox {
      int key;
      double x0, y0, x1, y1;
    };
    std::vector<BeadBox> boxes;
    Catalog *cat = doc->getCatalog();
    Page *p = cat->getPage(page);
    int rotate = cat->getPageRotate(page);
    for (int a = 0; p && a < articles->getNumArticles(); ++a) {
      Article *art = articles->getArticle(a);
      for (int b = 0; art && b < art->getNumBeads(); ++b) {
        Bead *bead = art->getBead(b);
        int key;
        // The key joins article and bead index: article 2, bead 5 gives 20005. Beads whose key
        // would overflow are left out.
        if (!bead || bead->getPageNum() != page || __builtin_mul_overflow(a, 10000, &key) ||
            __builtin_add_overflow(key, b, &key)) {
          continue;
        }
        double x0, y0, x1, y1;
        PG2TP(p->getCropBox(), rotate, bead->getX1(), bead->getY1(), &x0, &y0);
        PG2TP(p->getCropBox(), rotate, bead->getX2(), bead->getY2(), &x1, &y1);
        // The corners are reordered because the change to text space can swap them.
        boxes.push_back({key, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)});
      }
    }
    auto map = std::make_unique<std::vector<int>>(static_cast<size_t>(nWords), -1);
    for (int i = 0; i < nWords; ++i) {
      TextWord *w = words->get(i);
      for (const BeadBox &b : boxes) {
        // A word must lie wholly inside a bead to belong to it, and the first match in article
        // order wins; other words keep -1 and so group together.
        if (w->getXMin() >= b.x0 && w->getYMin() >= b.y0 && w->getXMax() <= b.x1 && w->getYMax() <= b.y1) {
          (*map)[static_cast<size_t>(i)] = b.key;
          break;
        }
      }
    }
    entry->beadMap = std::move(map);
  }

  auto *lines = new std::vector<int>();
  TextWord *q = nullptr;
  int qIndex = -1;
  for (int i = 0; i < nWords; ++i) {
    TextWord *w = words->get(i);
    if (!w) continue;
    bool newLine = !q;
    if (!newLine && entry->beadMap) {
      newLine = (*entry->beadMap)[static_cast<size_t>(qIndex)] != (*entry->beadMap)[static_cast<size_t>(i)];
    }
    if (!newLine) newLine = RotationsDiffer(q->getRotation(), w->getRotation());
    if (!newLine) {
      // The limit is half the larger font size: with sizes 10 and 12, an offset of 6 or more
      // breaks the line, while a slightly raised or lowered word stays on it.
      newLine = midLineDistance(q, w) >= 0.5 * std::max(q->getFontSize(), w->getFontSize());
    }
    int qn = q ? q->getLength() : 0;
    if (!newLine && !sorting) {
      // Without sorting, a wide gap also breaks the line: for sizes 10 and 12 the limit is 15,
      // measured from the end of q to the start of w.
      newLine = Dist(q->getPX(qn), q->getPY(qn), w->getPX(0), w->getPY(0)) >=
                1.5 * std::min(q->getFontSize(), w->getFontSize());
    }
    if (!newLine) {
      double qs = q->getFontSize(), ws = w->getFontSize();
      double lo = std::min(qs, ws), hi = std::max(qs, ws);
      double jump = std::fabs(Dist(q->getPX(0), q->getPY(0), w->getPX(0), w->getPY(0)) -
                              Dist(q->getPX(0), q->getPY(0), q->getPX(qn), q->getPY(qn)));
      // Catches a gap or overlap combined with a strong size change. If q has size 24 and length
      // 40, and w has size 10 and starts 44 from q's start, the jump is 4, above 1.2, and 24
      // exceeds 20, so w opens a line. The test on qn keeps a single large initial with the text
      // after it.
      newLine = jump > 0.12 * ws && std::fabs(qs - ws) + 0.05 >= 1 && hi > 2 * lo && qn >= 2;
    }
    if (newLine) {
      lines->push_back(i);
      // A line's end is known only once the next line starts, so the flag goes on the previous
      // word; WordSeparator and the hyphen joining read it.
      if (q) q->setFlag(textWordLineEnd);
    }
    q = w;
    qIndex = i;
  }
  // No later word closes the final line, so it is closed here.
  if (q) q->setFlag(textWordLineEnd);
  return lines;
}

int CTextPDF::GetWordCount(int page) {
  if (page < 1 || page > pageCount) return 0;
  PageLock lock(this, page);
  return lock.get() && lock.get()->words ? lock.get()->words->getLength() : 0;
}

int CTextPDF::GetLineCount(int page) {
  if (page < 1 || page > pageCount) return 0;
  PageLock lock(this, page);
  return hasWords(lock.get()) ? static_cast<int>(lock.get()->lines->size()) : 0;
}

int CTextPDF::GetLineRange(int page, int line, GPoint *start, GPoint *end) {
  if (page < 1 || page > pageCount) return 0;
  PageLock lock(this, page);
  CTextPageCacheEntry *e = lock.get();
  if (!hasWords(e) || line < 1 || line > static_cast<int>(e->lines->size())) return 0;
  int first, stop;
  lineSpan(*e->lines, e->words->getLength(), line - 1, &first, &stop);
  if (start) *start = {first, 0};
  if (end) *end = {stop - 1, e->words->get(stop - 1)->getLength()};
  return 1;
}

CTextSelection *CTextPDF::GetLineText(int page, int line) {
  if (page < 1 || page > pageCount) return nullptr;
  PageLock lock(this, page);
  CTextPageCacheEntry *e = lock.get();
  if (!hasWords(e) || line < 1 || line > static_cast<int>(e->lines->size())) return nullptr;
  Page *p = doc->getCatalog()->getPage(page);
  if (!p) return nullptr;
  int rotate = doc->getCatalog()->getPageRotate(page);
  int first, stop;
  lineSpan(*e->lines, e->words->getLength(), line - 1, &first, &stop);
  auto *sel = new CTextSelection(page);
  std::vector<wchar_t> buf(1000);
  for (int i = first; i < stop; ++i) {
    TextWord *w = e->words->get(i);
    AddResult(sel, p->getCropBox(), rotate, w, 0, w->getLength(), false);
    // The boxes cover the whole word, but its text is cut at 999 characters to fit the buffer.
    int n = std::min(w->getLength(), 999);
    for (int k = 0; k < n; ++k) buf[static_cast<size_t>(k)] = static_cast<wchar_t>(w->getChar(k));
    // The space flag sits on the word before the space, so it is looked up there; the line's first
    // word gets no leading space.
    bool space = i > first && e->words->get(i - 1)->hasFlag(textWordSpaceAfter);
    sel->AddText(buf.data(), n, false, space);
  }
  return sel;
}

// Takes no lock, so the caller must hold the page; the overload by page number locks it and then
// calls this one.
CTextSelection *CTextPDF::GetLineRanges(CTextPageCacheEntry *e) {
  if (!hasWords(e)) return nullptr;
  auto *sel = new CTextSelection(e->page);
  int nLines = static_cast<int>(e->lines->size());
  for (int i = 0; i < nLines; ++i) {
    int first, stop;
    lineSpan(*e->lines, e->words->getLength(), i, &first, &stop);
    // Each range runs from before the first character of the line to after its last one.
    sel->AddRange({first, 0}, {stop - 1, e->words->get(stop - 1)->getLength()});
  }
  return sel;
}

CTextSelection *CTextPDF::GetLineRanges(int page) {
  if (page < 1 || page > pageCount) return nullptr;
  PageLock lock(this, page);
  return GetLineRanges(lock.get());
}
