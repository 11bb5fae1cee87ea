// The PDF page's bookmark: one record per page in the engine's bookmark
// store, whose title carries the date and the memo. Every change goes to
// the engine's incremental writer at once and marks the document modified.
#include <cmath>

#include "Lib/Model/Bookmark/LMBookmark.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "facade/DiDAZZezevo_lib.h"

namespace {

// Characters of a stored date ("yyyy-MM-dd HH:mm:ss.SSS").
constexpr std::size_t dateLength = 23;

// A bookmark without a date gets the current time here, and that time is not put back into the
// bookmark. With memo "note" the result is the date, a "|" and then "note"; without a memo there
// is no "|", which getBookmark reads back as no memo.
std::string storedTitle(const LMBookmark &b) {
  std::string title = lm::toString(b.date().value_or(plat::Date::now()));
  if (b.memo()) title += "|" + *b.memo();
  return title;
}

// Colours agree at the precision the file keeps them (1/255 steps).
bool sameColor(const plat::Color &a, const plat::Color &b) {
  // Values are compared after scaling and rounding: 0.5 and 0.501 both give 128 and agree, while
  // 0.498 gives 127 and differs from them. Alpha takes part as the fourth component.
  double c[4], d[4];
  a.getRGBA(&c[0], &c[1], &c[2], &c[3]);
  b.getRGBA(&d[0], &d[1], &d[2], &d[3]);
  for (int i = 0; i < 4; ++i)
    if (std::lround(c[i] * 255) != std::lround(d[i] * 255)) return false;
  return true;
}

} // namespace

// The bookmark held by the page wins, so repeated calls return the same object and edits not yet
// written are kept. The engine's record is read only when none is held, and the object built from
// it is then held for later calls.
std::shared_ptr<LMBookmark> LMZPDFPage::getBookmark() {
  if (isClosing() || !parse) return nullptr;
  if (std::shared_ptr<LMBookmark> held = storedBookmark()) return held;
  const int record = parse->Bookmark_FindByPageNo(pageNo());
  if (record < 0) return nullptr;
  auto bookmark = std::make_shared<LMBookmark>();
  storeBookmark(bookmark);
  std::lock_guard<std::recursive_mutex> hold(bookmark->lock());
  bookmark->setPageNo(pageNo());
  bookmark->setIsSync(true);
  const std::string title = ToUTF8String(parse->Bookmark_GetTitle(record));
  // The length is counted in code points, not bytes, so a short memo in a non-Latin script is not
  // mistaken for a date. A title under 23 characters cannot hold a full date and becomes the memo
  // whole.
  if (lm::codePoints(title).size() < dateLength) {
    bookmark->setMemo(title);
  } else {
    // The date ends at the first "|"; the memo is everything after it,
    // "|" included.
    const std::size_t bar = title.find('|');
    // "2024-01-02 03:04:05.678|a|b" gives the part before the first bar as the date and "a|b" as
    // the memo. Without a bar, substr gets npos and takes the whole title as the date.
    bookmark->setDate(lm::date(title.substr(0, bar)));
    if (bar != std::string::npos) bookmark->setMemo(title.substr(bar + 1));
  }
  bookmark->setPage(shared_from_this());
  double r = 0, g = 0, b = 0;
  if (parse->Bookmark_GetColor(record, &r, &g, &b)) bookmark->setColor(plat::Color::rgb(r, g, b, 1));
  return bookmark;
}

// The record goes to the page number the bookmark carries, not to this page's own, so the number
// must be set before the call; setBookmark sees to that for new ones.
bool LMZPDFPage::addBookmark(const std::shared_ptr<LMBookmark> &bookmark) {
  if (isClosing() || !parse || !bookmark) return false;
  std::wstring title;
  ToWideChar(storedTitle(*bookmark), title);
  if (!parse->Bookmark_Add(bookmark->pageNo(), title.c_str(), bookmark->redColor(), bookmark->greenColor(),
                           bookmark->blueColor()))
    return false;
  doc()->setModify(true);
  return true;
}

bool LMZPDFPage::updateBookmark(const std::shared_ptr<LMBookmark> &bookmark) {
  if (isClosing() || !parse || !bookmark) return false;
  // The record is looked up afresh because the engine addresses it by index, and the lookup again
  // goes by the bookmark's own page number.
  const int record = parse->Bookmark_FindByPageNo(bookmark->pageNo());
  if (record < 0) return false;
  bool written = false;
  const std::string title = storedTitle(*bookmark);
  if (title != ToUTF8String(parse->Bookmark_GetTitle(record))) {
    std::wstring wide;
    ToWideChar(title, wide);
    if (!parse->Bookmark_SetTitle(record, wide.c_str())) return false;
    written = true;
  }
  double r = 0, g = 0, b = 0;
  const bool stored = parse->Bookmark_GetColor(record, &r, &g, &b) != 0;
  // A record without a readable colour counts as different, so the bookmark's colour is written
  // even if it happens to be black like the zeroes above.
  if (!stored || !sameColor(plat::Color::rgb(r, g, b, 1), bookmark->color())) {
    if (!parse->Bookmark_SetColor(record, bookmark->redColor(), bookmark->greenColor(), bookmark->blueColor())) {
      // The new title may already be in the engine when the colour fails, so the document is
      // marked modified although the call reports failure.
      if (written) doc()->setModify(true);
      return false;
    }
    written = true;
  }
  if (written) doc()->setModify(true);
  return true;
}

bool LMZPDFPage::removeBookmark() {
  if (isClosing() || !parse) return false;
  const int record = parse->Bookmark_FindByPageNo(pageNo());
  if (record < 0 || !parse->Bookmark_Remove(record)) return false;
  doc()->setModify(true);
  return true;
}

bool LMZPDFPage::hasBookmark() {
  if (isClosing() || !parse) return false;
  return parse->Bookmark_FindByPageNo(pageNo()) >= 0;
}

void LMZPDFPage::setBookmark(std::shared_ptr<LMBookmark> bookmark) {
  if (isClosing()) return;
  // The old bookmark's lock is held while it is written or replaced. The same object means an edit
  // in place, another object takes over the existing record, and null drops both the held bookmark
  // and the record.
  if (std::shared_ptr<LMBookmark> old = storedBookmark()) {
    std::lock_guard<std::recursive_mutex> hold(old->lock());
    if (bookmark == old) {
      updateBookmark(old);
    } else if (bookmark) {
      storeBookmark(bookmark);
      std::lock_guard<std::recursive_mutex> holdNew(bookmark->lock());
      updateBookmark(bookmark);
    } else {
      storeBookmark(nullptr);
      removeBookmark();
    }
  } else {
    storeBookmark(bookmark);
    if (bookmark) {
      std::lock_guard<std::recursive_mutex> holdNew(bookmark->lock());
      // A bookmark made for this page and not numbered would land on the
      // engine's page 1.
      if (bookmark->pageNo() < 1) bookmark->setPageNo(pageNo());
      addBookmark(bookmark);
    }
  }
  if (!bookmark) return;
  std::lock_guard<std::recursive_mutex> hold(bookmark->lock());
  bookmark->setIsSync(true);
  if (!bookmark->page()) bookmark->setPage(shared_from_this());
}
