// The player's settings that a PDF carries for itself (page-piece values of
// "diDAZPlayer" on the catalog, the reading direction, the page layout),
// read into the page configuration after the open and written back when
// the host changed them; the host's blobs in the user-data store; document
// information strings.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <vector>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/Log.h"

namespace {

const char *const pieceCategory = "diDAZPlayer";
// Passed as the page number in all the page-piece calls here, so the values belong to the catalog
// and not to one of the pages.
constexpr int catalogPage = 0;
// Both the buffer size and the byte count asked for per call in getUser; the two must stay equal,
// or a read could run past the buffer.
constexpr int userDataChunk = 40960;

// Exactly three integers 0 to 255 as a colour of that alpha; none otherwise.
std::optional<plat::Color> readColor(DiDAZZezevo_lib *e, const char *key, double alpha) {
  // The first call passes no buffer and only asks for the length. An array of two or four numbers
  // is thus refused before anything is read into v.
  if (e->PagePiece_GetIntArrayValue(catalogPage, pieceCategory, key, nullptr, 0) != 3) return std::nullopt;
  int v[3] = {};
  if (e->PagePiece_GetIntArrayValue(catalogPage, pieceCategory, key, v, 3) != 3) return std::nullopt;
  // The stored values 255, 128, 0 become 1.0, about 0.502 and 0.0. The alpha is not part of the
  // array; the caller reads it from a key of its own.
  return plat::Color::rgb(v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, alpha);
}

// Stores the three components only: an alpha needs its own key, which the caller writes. It does
// not note that something was written either, so updateConfigration has to do that after the call.
void writeColor(DiDAZZezevo_lib *e, const char *key, const plat::Color &c) {
  const int v[3] = {static_cast<int>(c.red() * 255), static_cast<int>(c.green() * 255),
                    static_cast<int>(c.blue() * 255)};
  e->PagePiece_SetIntArrayValue(catalogPage, pieceCategory, key, v, 3);
}

// The engine's boolean of a key: 1, 0, or the default when absent.
bool readBool(DiDAZZezevo_lib *e, const char *key, bool absent) {
  const int v = e->PagePiece_GetBooleanValue(catalogPage, pieceCategory, key);
  // A number other than 0 and 1 counts as absent too.
  return v == 0 || v == 1 ? v == 1 : absent;
}

// Equal as device RGB with alpha; none equals only none.
bool sameColor(const std::optional<plat::Color> &a, const std::optional<plat::Color> &b) {
  if (!a || !b) return !a && !b;
  return a->red() == b->red() && a->green() == b->green() && a->blue() == b->blue() && a->alpha() == b->alpha();
}

bool sameRate(double a, double b) { return !std::isnan(a) && !std::isnan(b) && a == b; }

} // namespace

// The reverse of the layout part of loadConfig: with paging on, one page is SinglePage and two are
// TwoPageLeft or TwoPageRight, where any blank page count but 0 means Right. None means that no
// PDF layout name describes the configuration, for example three pages at once; updateConfigration
// then leaves the stored layout alone.
std::optional<std::string> LMZPDFDocument::getLayoutName(const std::shared_ptr<LMPageConfig> &c) {
  if (!c) return std::nullopt;
  const long pages = c->displayPageCount();
  if (c->pagingEnabled()) {
    if (pages == 1) return "SinglePage";
    if (pages == 2) return c->blankPageCount() == 0 ? "TwoPageLeft" : "TwoPageRight";
    return std::nullopt;
  }
  // The column layouts exist only for scroll direction style 1, the one loadConfig sets for them.
  if (c->pageScrollDirectionStyle() != 1) return std::nullopt;
  if (pages == 1) return "OneColumn";
  if (pages == 2) return c->blankPageCount() == 0 ? "TwoColumnLeft" : "TwoColumnRight";
  return std::nullopt;
}

// Fills whichever configuration getPageConfig returns at the moment and writes nothing to the PDF.
// updateConfigration relies on both: it installs an empty configuration and calls this to learn
// what the PDF holds.
void LMZPDFDocument::loadConfig() {
  DiDAZZezevo_lib *e = mainEngine();
  std::shared_ptr<LMPageConfig> c = getPageConfig();
  if (!e || !c) return;
  c->setEnableObjectPresenter(true);
  // An absent key leaves the host's choice.
  const int check = e->PagePiece_GetBooleanValue(catalogPage, pieceCategory, "QA.CheckOnClick");
  if (check == 0 || check == 1) c->setCheckOnClick(check == 1);

  // This alpha is stored on a scale of 0 to 255, so the default 64 gives about 0.25. The
  // presenter's alpha further down is stored in percent. The writing side has to use the same two
  // scales.
  const double alpha = e->PagePiece_GetIntValue(catalogPage, pieceCategory, "Subtitle.Highlight.Alpha", 64) / 255.0;
  // Without a usable colour the highlight becomes yellow, still with the alpha read above. The
  // background and the presenter border instead keep what the configuration had.
  c->setSubtitleHighlightColor(
      readColor(e, "Subtitle.Highlight.Color", alpha).value_or(plat::Color::rgb(1, 1, 0, alpha)));
  if (std::optional<plat::Color> bg = readColor(e, "Viewer.Background.Color", 1.0)) c->setBackgroundColor(bg);

  // Only a style of 0 is filled from the PDF; one that is already set wins over the file. R2L in
  // upper or lower case gives 2, any other text, the empty one included, gives 1.
  if (c->pageReadDirectionStyle() == 0) {
    const std::string direction = ownedUTF8(e->LookupNameTypeViewerPreference("Direction"));
    c->setPageReadDirectionStyle(strcasecmp(direction.c_str(), "R2L") == 0 ? 2 : 1);
  }
  const int fit = e->PagePiece_GetIntValue(catalogPage, pieceCategory, "Viewer.Fit", 0);
  // The default 0 lies outside the range on purpose: a missing key, like a value above 3, leaves
  // the fitting style as it was.
  if (fit >= 1 && fit <= 3) c->setPageFittingStyle(fit);

  if (c->documentPageLayout()) {
    std::string layout = ownedUTF8(e->LookupPageLayout());
    // SinglePage is also what the PDF standard assumes when no layout is given. updateConfigration
    // makes the same substitution before it compares.
    if (layout.empty()) layout = "SinglePage";
    if (layout == "OneColumn" || layout == "TwoColumnLeft" || layout == "TwoColumnRight") {
      c->setPagingEnabled(false);
      c->setDisplayPageCount(layout == "OneColumn" ? 1 : 2);
      // One blank page stands for the Right variants, where odd page numbers are on the right.
      // With one column the blank page count is not touched.
      if (layout != "OneColumn") c->setBlankPageCount(layout == "TwoColumnRight" ? 1 : 0);
      c->setPageScrollDirectionStyle(1);
      c->setMargin(0);
    } else {
      // Takes SinglePage and also every name not known here: those are shown as one page with
      // paging on.
      const bool two = layout == "TwoPageLeft" || layout == "TwoPageRight";
      c->setPagingEnabled(true);
      c->setDisplayPageCount(two ? 2 : 1);
      if (two) c->setBlankPageCount(layout == "TwoPageRight" ? 1 : 0);
      c->setPageScrollDirectionStyle(0);
      c->setMargin(1.0);
    }
  }

  // Rates are stored as whole percentages: 80 becomes 0.8. Unlike the fitting style they are set
  // in any case, so a missing key replaces the configuration's rate by the default given here.
  c->setMediaRateSlow(e->PagePiece_GetIntValue(catalogPage, pieceCategory, "Media.Rate.Slow", 80) / 100.0);
  c->setMediaRateNormal(e->PagePiece_GetIntValue(catalogPage, pieceCategory, "Media.Rate.Normal", 100) / 100.0);
  c->setMediaRateFast(e->PagePiece_GetIntValue(catalogPage, pieceCategory, "Media.Rate.Fast", 120) / 100.0);
  const double presenterAlpha =
      e->PagePiece_GetIntValue(catalogPage, pieceCategory, "Presenter.Highlight.Alpha", 100) / 100.0;
  if (std::optional<plat::Color> border = readColor(e, "Presenter.Highlight.Color", presenterAlpha))
    c->setPresenterBorderColor(border);
  c->setPresenterKeepPage(readBool(e, "Presenter.KeepPage", false));
  c->setPresenterClipZoomBox(readBool(e, "Presenter.ClipZoomBox", true));
  c->setPresenterObjectsRowGroup(readBool(e, "Presenter.MakeRows", false));
}

// Finds the changes by reading the PDF's own settings into a fresh configuration and comparing it
// with the one in use; only keys that differ are written. The result tells whether anything was
// written, so false also means that there was nothing to do.
bool LMZPDFDocument::updateConfigration(const std::shared_ptr<LMPageConfig> &) {
  DiDAZZezevo_lib *e = mainEngine();
  std::shared_ptr<LMPageConfig> current = getPageConfig();
  if (!e || !current) return false;
  auto fresh = std::make_shared<LMPageConfig>();
  // loadConfig works on the installed configuration, so the fresh one has to be in place during
  // the call. The one in use must be put back directly after it, before anything can return.
  setPageConfig(fresh);
  loadConfig();
  setPageConfig(current);

  bool wrote = false;
  const auto setInt = [&](const char *key, int v) {
    e->PagePiece_SetIntValue(catalogPage, pieceCategory, key, v);
    wrote = true;
  };
  const auto setBool = [&](const char *key, bool v) {
    e->PagePiece_SetBooleanValue(catalogPage, pieceCategory, key, v ? 1 : 0);
    wrote = true;
  };
  if (current->checkOnClick() != fresh->checkOnClick()) setBool("QA.CheckOnClick", current->checkOnClick());
  const std::optional<plat::Color> subtitle = current->subtitleHighlightColor();
  // A colour of none has no components to store, so in that case the PDF keeps the colour it has.
  if (!sameColor(subtitle, fresh->subtitleHighlightColor()) && subtitle) {
    writeColor(e, "Subtitle.Highlight.Color", *subtitle);
    setInt("Subtitle.Highlight.Alpha", static_cast<int>(subtitle->alpha() * 255));
  }
  const std::optional<plat::Color> background = current->backgroundColor();
  if (!sameColor(background, fresh->backgroundColor()) && background) {
    writeColor(e, "Viewer.Background.Color", *background);
    // No setInt or setBool follows this colour, so the flag has to be set by hand; the other two
    // colours get it from writing their alpha.
    wrote = true;
  }
  if (current->pageFittingStyle() != fresh->pageFittingStyle())
    setInt("Viewer.Fit", static_cast<int>(current->pageFittingStyle()));
  if (!sameRate(current->mediaRateSlow(), fresh->mediaRateSlow()))
    setInt("Media.Rate.Slow", static_cast<int>(current->mediaRateSlow() * 100));
  if (!sameRate(current->mediaRateNormal(), fresh->mediaRateNormal()))
    setInt("Media.Rate.Normal", static_cast<int>(current->mediaRateNormal() * 100));
  if (!sameRate(current->mediaRateFast(), fresh->mediaRateFast()))
    setInt("Media.Rate.Fast", static_cast<int>(current->mediaRateFast() * 100));
  const std::optional<plat::Color> presenter = current->presenterBorderColor();
  if (!sameColor(presenter, fresh->presenterBorderColor()) && presenter) {
    writeColor(e, "Presenter.Highlight.Color", *presenter);
    // In percent, as loadConfig divides it by 100: an alpha of 0.5 is stored as 50, not as 127.
    setInt("Presenter.Highlight.Alpha", static_cast<int>(presenter->alpha() * 100));
  }
  if (current->presenterKeepPage() != fresh->presenterKeepPage())
    setBool("Presenter.KeepPage", current->presenterKeepPage());
  if (current->presenterClipZoomBox() != fresh->presenterClipZoomBox())
    setBool("Presenter.ClipZoomBox", current->presenterClipZoomBox());
  if (current->presenterObjectsRowGroup() != fresh->presenterObjectsRowGroup())
    setBool("Presenter.MakeRows", current->presenterObjectsRowGroup());
  if (current->pageReadDirectionStyle() != fresh->pageReadDirectionStyle()) {
    e->SetNameTypeViewerPreference("Direction", current->pageReadDirectionStyle() == 2 ? "R2L" : "L2R");
    wrote = true;
  }
  // Compared with the layout the PDF holds: the fresh reading applies the
  // layout only for a configuration that asks for it.
  if (std::optional<std::string> layout = getLayoutName(current)) {
    // An empty layout counts as SinglePage, so a PDF without the entry is not changed just because
    // the player shows single pages.
    std::string stored = ownedUTF8(e->LookupPageLayout());
    if (stored.empty()) stored = "SinglePage";
    if (*layout != stored) {
      e->SetPageLayout(layout->c_str());
      wrote = true;
    }
  }
  // The new values are only in the engine's document until it is saved, and save without a path
  // refuses to write while this flag is not set.
  if (wrote) setModify(true);
  return wrote;
}

// Runs the bytes through an encoder stream of the engine and files that stream under the key in
// the "eBook" category, where getUser looks for it. Empty data is refused, so this cannot be used
// to clear an entry.
std::optional<bool> LMZPDFDocument::putUserKey(const std::string &bytes, const std::string &key) {
  DiDAZZezevo_lib *e = mainEngine();
  // The engine takes the length as an int, so a larger size has to be turned away before the cast
  // below.
  if (bytes.empty() || !e || !isOpened() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const int handle = e->StreamEncoder_Create(1, 1);
  if (handle < 1) {
    plat::log::printf(plat::LogLevel::Error, "error StreamEncoder_Create");
    return false;
  }
  std::vector<unsigned char> copy(bytes.begin(), bytes.end());
  if (e->StreamEncoder_PutData(handle, copy.data(), static_cast<int>(copy.size())) <= 0) {
    plat::log::printf(plat::LogLevel::Error, "error StreamEncoder_PutData");
    // Nothing is put into the store from an encoder that did not take its data; its handle is
    // given up here.
    e->StreamEncoder_Delete(handle);
    return false;
  }
  const int result = e->UserData_Put("eBook", key.c_str(), handle);
  // Only an entry that was really stored marks the document as changed.
  if (result == 1) setModify(true);
  return result == 1;
}

// Null means that the document is not open or has no such entry; an entry that yields no bytes
// gives an empty string instead.
LMBytes LMZPDFDocument::getUser(const std::string &key) {
  DiDAZZezevo_lib *e = mainEngine();
  if (!e || !isOpened()) return nullptr;
  const int handle = e->UserData_Get("eBook", key.c_str());
  if (handle < 1) return nullptr;
  auto out = std::make_shared<std::string>();
  std::vector<unsigned char> chunk(userDataChunk);
  for (;;) {
    // If each call fills the buffer, 100000 bytes arrive as 40960, 40960 and 18080, and the next
    // count below 1 ends the loop.
    const int n = e->Stream_GetData(handle, chunk.data(), userDataChunk);
    if (n < 1) break;
    // The count is capped at the buffer's size, so the append cannot read beyond the chunk.
    out->append(reinterpret_cast<const char *>(chunk.data()), static_cast<std::size_t>(std::min(n, userDataChunk)));
  }
  // The loop has no other way out than its break, so the stream is deleted on each path that
  // opened it.
  e->Stream_Delete(handle);
  return out;
}

std::optional<std::string> LMZPDFDocument::getDocInfo(const std::string &key) const {
  DiDAZZezevo_lib *e = mainEngine();
  // Without an engine or a key the answer is an empty string, not none.
  if (!e || key.empty()) return std::string();
  return ownedUTF8(e->LookupDocInfo(key.c_str()));
}
