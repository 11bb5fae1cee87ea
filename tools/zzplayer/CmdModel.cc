// The model's records and helpers: document identifiers, page groups and the
// configuration records.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Model/Config/LMHTTPConfig.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Util/LMStringUtil.h"

namespace zzplayer {

namespace {

// Prints what the model's helpers compute, for three commands: document identifiers, the page
// limits of a page group, and the fields of the configuration records. The configuration dump runs
// on the table from pageSettings, where a row joins a name, a getter that gives text and a change
// to apply; cmdConfig walks it once to change the values and once to print them. The text
// overloads turn the field types into one printed form, and parseInt guards the numeric arguments
// of the page group command. Wrong arguments end a command with code 2 before any result is
// printed.
bool parseInt(const char *text, int *out) {
  // strtol reports overflow through errno but does not clear it on success, so an old value would
  // make a good number look bad.
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // Refuses an empty text (nothing was consumed), trailing characters as in "12a", and values
  // outside int, such as 3000000000 where long has 64 bits. On failure *out keeps its value.
  if (errno || end == text || *end || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

// One overload for each number type the getters return. They have to match exactly: with bool and
// double alone, a call with an int or a long would be ambiguous, and the table's macros would not
// compile.
std::string text(bool v) { return v ? "YES" : "NO"; }
std::string text(long v) { return std::to_string(v); }
std::string text(int v) { return std::to_string(v); }
std::string text(double v) { return lm::toString(v); }

std::string text(const std::optional<UIColor> &c) {
  if (!c) return "nil";
  // For a gray colour the level is read through red(), so one number and the alpha are printed in
  // place of three equal ones.
  if (c->space() == plat::Color::Space::Gray) return "gray(" + text(c->red()) + ", " + text(c->alpha()) + ")";
  return "rgb(" + text(c->red()) + ", " + text(c->green()) + ", " + text(c->blue()) + ", " + text(c->alpha()) + ")";
}

// Tells just whether the pointer is set. Its address is left out, as it would differ between runs.
template <class P> std::string presence(const std::shared_ptr<P> &p) { return p ? "set" : "nil"; }

// One setting: its name, its value as text, and a change away from the
// default (for --copy).
struct Setting {
  const char *name;
  std::function<std::string(const LMPageConfig &)> get;
  // May do nothing, as it does for settings that hold an object; those print the same with and
  // without --copy.
  std::function<void(LMPageConfig &)> change;
};

// The field's name serves twice, as the printed label and as the getter to call, so the two cannot
// drift apart. The change flips the present value and so works whatever the default is.
#define ZZ_BOOL(name, setter)                                                                                          \
  Setting {                                                                                                            \
#name, [](const LMPageConfig &c) { return text(c.name()); }, [](LMPageConfig & c) { c.setter(!c.name()); }         \
  }
// Sets the given value without looking at the present one. To show up in a --copy dump it has to
// differ from the default, so check it when a default changes.
#define ZZ_NUMBER(name, setter, other)                                                                                 \
  Setting {                                                                                                            \
#name, [](const LMPageConfig &c) { return text(c.name()); }, [](LMPageConfig & c) { c.setter(other); }             \
  }
// All colours are set to one fixed value, whose parts 0.25, 0.5 and 0.75 have exact binary forms
// and carry no rounding error.
#define ZZ_COLOR(name, setter)                                                                                         \
  Setting {                                                                                                            \
#name,                                                                                                             \
        [](const LMPageConfig &c) { return text(c.name()); },                                                          \
                                                           [](LMPageConfig &                                           \
                                                              c) { c.setter(plat::Color::rgb(0.25, 0.5, 0.75, 1)); }   \
  }

// Built on the first call and shared afterwards. The row order is both the order of printing and
// the order in which changes are applied, and the second matters where one setter affects another
// field.
const std::vector<Setting> &pageSettings() {
  static const std::vector<Setting> settings = {
      ZZ_NUMBER(initPageNo, setInitPageNo, 7),
      ZZ_NUMBER(pageScrollDirectionStyle, setPageScrollDirectionStyle, 1L),
      ZZ_NUMBER(pageReadDirectionStyle, setPageReadDirectionStyle, 2L),
      ZZ_NUMBER(pageFittingStyle, setPageFittingStyle, 2L),
      ZZ_NUMBER(displayPageCount, setDisplayPageCount, 2L),
      ZZ_NUMBER(blankPageCount, setBlankPageCount, 1L),
      ZZ_BOOL(documentPageLayout, setDocumentPageLayout),
      ZZ_BOOL(pagingEnabled, setPagingEnabled),
      ZZ_BOOL(pageScrollDecelerateEnabled, setPageScrollDecelerateEnabled),
      ZZ_NUMBER(maximumZoomScale, setMaximumZoomScale, 8.0),
      ZZ_NUMBER(margin, setMargin, 4.0),
      ZZ_NUMBER(changePageDistance, setChangePageDistance, 30.0),
      ZZ_NUMBER(reservePageCount, setReservePageCount, 3),
      ZZ_BOOL(flipEffect, setFlipEffect),
      ZZ_BOOL(scrollDisable, setScrollDisable),
      ZZ_BOOL(zoomDisable, setZoomDisable),
      ZZ_BOOL(showsVerticalScrollIndicator, setShowsVerticalScrollIndicator),
      ZZ_BOOL(showsHorizontalScrollIndicator, setShowsHorizontalScrollIndicator),
      ZZ_BOOL(valiedRanderingPageTest, setValiedRanderingPageTest),
      ZZ_BOOL(zpdfPageRenderingWithCoreGraphic, setZpdfPageRenderingWithCoreGraphic),
      ZZ_BOOL(blackAndWhite, setBlackAndWhite),
      ZZ_NUMBER(darkness, setDarkness, 0.5),
      ZZ_BOOL(cachePageThumbnails, setCachePageThumbnails),
      ZZ_COLOR(backgroundColor, setBackgroundColor),
      Setting{"footer", [](const LMPageConfig &c) { return presence(c.footer()); }, [](LMPageConfig &) {}},
      Setting{"userDrawer", [](const LMPageConfig &c) { return presence(c.userDrawer()); }, [](LMPageConfig &) {}},
      ZZ_BOOL(textSelectionDisable, setTextSelectionDisable),
      ZZ_BOOL(textSelectionByLongTouchTapEvent, setTextSelectionByLongTouchTapEvent),
      ZZ_BOOL(textSelectionByDoubleTapEvent, setTextSelectionByDoubleTapEvent),
      Setting{"textSelectionBySingleTouchTapEvent",
              [](const LMPageConfig &c) { return text(c.textSelectionBySingleTouchTapEvent()); },
              [](LMPageConfig &) {}},
      ZZ_BOOL(enableLongTouchTapEvent, setEnableLongTouchTapEvent),
      ZZ_NUMBER(longTouchTapIntervalTime, setLongTouchTapIntervalTime, 2.0),
      ZZ_BOOL(enableDoubleTouchTapEvent, setEnableDoubleTouchTapEvent),
      ZZ_NUMBER(doubleTouchTapIntervalTime, setDoubleTouchTapIntervalTime, 0.6),
      ZZ_BOOL(audioByLongTouchTapEvent, setAudioByLongTouchTapEvent),
      ZZ_BOOL(disableTouchTapEventDirectPlay, setDisableTouchTapEventDirectPlay),
      ZZ_BOOL(touchTypeStylus, setTouchTypeStylus),
      ZZ_NUMBER(hitDistance, setHitDistance, 20.0),
      ZZ_NUMBER(tapDistance, setTapDistance, 3.0),
      ZZ_COLOR(textSelectionBodyColor, setTextSelectionBodyColor),
      ZZ_COLOR(textSelectionCaretColor, setTextSelectionCaretColor),
      ZZ_COLOR(annotationSelectionBorderColor, setAnnotationSelectionBorderColor),
      Setting{"annotationSelectionBorderHideTypes",
              [](const LMPageConfig &c) {
                // Three cases stay apart: nil for no list, () for an empty list, and (A,B) for
                // entries, joined by commas without blanks.
                std::optional<std::vector<std::string>> types = c.annotationSelectionBorderHideTypes();
                if (!types) return std::string("nil");
                std::string out;
                for (const std::string &t : *types) out += (out.empty() ? "" : ",") + t;
                return "(" + out + ")";
              },
              [](LMPageConfig &c) { c.setAnnotationSelectionBorderHideTypes(std::vector<std::string>{"Ink"}); }},
      ZZ_COLOR(linkHighlightColor, setLinkHighlightColor),
      ZZ_BOOL(presenterMode, setPresenterMode),
      ZZ_BOOL(enableObjectPresenter, setEnableObjectPresenter),
      ZZ_COLOR(presenterFocusBackgroundColor, setPresenterFocusBackgroundColor),
      ZZ_COLOR(presenterBorderColor, setPresenterBorderColor),
      ZZ_NUMBER(presenterBorderWidth, setPresenterBorderWidth, 2.0),
      ZZ_BOOL(presenterClipZoomBox, setPresenterClipZoomBox),
      ZZ_BOOL(presenterKeepPage, setPresenterKeepPage),
      ZZ_BOOL(presenterObjectsRowGroup, setPresenterObjectsRowGroup),
      ZZ_BOOL(enableAudioesAutoPlay, setEnableAudioesAutoPlay),
      ZZ_BOOL(enableAudioesAutoPlayFocusPageSynchronize, setEnableAudioesAutoPlayFocusPageSynchronize),
      ZZ_BOOL(audioPlayBoxEnable, setAudioPlayBoxEnable),
      ZZ_BOOL(showFixedFloatControllerForEmbedMediaView, setShowFixedFloatControllerForEmbedMediaView),
      ZZ_BOOL(forceShowMediaController, setForceShowMediaController),
      ZZ_COLOR(floatingPopupBackgroundColor, setFloatingPopupBackgroundColor),
      ZZ_COLOR(subtitleHighlightColor, setSubtitleHighlightColor),
      ZZ_BOOL(checkOnClick, setCheckOnClick),
      ZZ_NUMBER(mediaRateSlow, setMediaRateSlow, 0.8),
      ZZ_NUMBER(mediaRateNormal, setMediaRateNormal, 1.0),
      ZZ_NUMBER(mediaRateFast, setMediaRateFast, 1.2),
      Setting{"userPlayControl", [](const LMPageConfig &c) { return presence(c.userPlayControl()); },
              [](LMPageConfig &) {}},
      ZZ_BOOL(noSave, setNoSave),
      Setting{"doc", [](const LMPageConfig &c) { return presence(c.doc()); }, [](LMPageConfig &) {}},
      ZZ_BOOL(frontPage, setFrontPage),
      ZZ_BOOL(isDismissOnTap, setIsDismissOnTap),
      ZZ_BOOL(indicatorHidden, setIndicatorHidden),
      ZZ_BOOL(pageLoadingIndicatorHidden, setPageLoadingIndicatorHidden),
      ZZ_BOOL(mediaSelectionLongTouchTapEvent, setMediaSelectionLongTouchTapEvent),
  };
  return settings;
}

#undef ZZ_BOOL
#undef ZZ_NUMBER
#undef ZZ_COLOR

} // namespace

// argv holds only the arguments after the command word. There is one output line per argument, in
// the same order, so results can be paired with inputs.
int cmdDocId(int argc, char **argv) {
  if (argc < 1) {
    std::fprintf(stderr, "usage: zzplayer docid PATH|URL...\n");
    return 2;
  }
  for (int i = 0; i < argc; ++i) std::printf("%s\n", lm::docID(argv[i]).c_str());
  return 0;
}

int cmdPageGroup(int argc, char **argv) {
  int d = 0, b = 0, page = 0, count = 0;
  // The count is tested first, which makes the four argv accesses valid; the conversions then stop
  // at the first bad number.
  if (argc != 4 || !parseInt(argv[0], &d) || !parseInt(argv[1], &b) || !parseInt(argv[2], &page) ||
      !parseInt(argv[3], &count)) {
    std::fprintf(stderr, "usage: zzplayer pagegroup D B PAGE COUNT (whole numbers)\n");
    return 2;
  }
  // A new record with two fields set, so the results rest on D, B and the defaults of everything
  // else.
  LMPageConfig config;
  config.setDisplayPageCount(d);
  config.setBlankPageCount(b);
  std::printf("minPageNo: %d\n", config.minPageNo(page));
  std::printf("maxPageNo:pageCount: %d\n", config.maxPageNoPageCount(page, count));
  return 0;
}

// --copy is the only argument accepted, and repeating it changes nothing; any other word gives the
// usage text and 2.
int cmdConfig(int argc, char **argv) {
  bool copy = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--copy") == 0) {
      copy = true;
    } else {
      std::fprintf(stderr, "usage: zzplayer config [--copy]\n");
      return 2;
    }
  }
  std::shared_ptr<LMPageConfig> config = std::make_shared<LMPageConfig>();
  if (copy) {
    // Changed in table order: the double-tap selection trigger, set after
    // the long-touch one, turns that one off again.
    for (const Setting &s : pageSettings()) s.change(*config);
    // The changes are made before the copy, and the copy replaces the original. The dump therefore
    // shows what copy() carried over: a field it left behind would not show its changed value.
    config = config->copy();
  }
  std::printf("LMPageConfig%s\n", copy ? " (copy)" : "");
  for (const Setting &s : pageSettings()) std::printf("  %s: %s\n", s.name, s.get(*config).c_str());

  // --copy does not touch this record; its values are printed as defaultConfig() gives them.
  std::shared_ptr<LMHTTPConfig> http = LMHTTPConfig::defaultConfig();
  std::printf("LMHTTPConfig\n");
  std::printf("  downloadDir: %s\n", http->downloadDir().c_str());
  // The temporary string from value_or lives until the end of the whole statement, so the pointer
  // stays valid during printf.
  std::printf("  downloadFileURL: %s\n", http->downloadFileURL().value_or("nil").c_str());
  // The cast picks the double overload of text, whatever number type the getter returns.
  std::printf("  downloadTimeoutSeconds: %s\n", text(static_cast<double>(http->downloadTimeoutSeconds())).c_str());
  std::printf("  disableDownload: %s\n", text(http->disableDownload()).c_str());
  std::printf("  disableFileSave: %s\n", text(http->disableFileSave()).c_str());
  std::printf("  enableFastDownload: %s\n", text(http->enableFastDownload()).c_str());
  std::printf("  synchronizeSession: %s\n", text(http->synchronizeSession()).c_str());
  std::printf("  validatesSecureCertificateHTTPS: %s\n", text(http->validatesSecureCertificateHTTPS()).c_str());
  std::printf("  disableFastOpen: %s\n", text(http->disableFastOpen()).c_str());
  std::printf("  disableHTTPHeaderRequest: %s\n", text(http->disableHTTPHeaderRequest()).c_str());
  std::printf("  onlyContentsTypePDF: %s\n", text(http->onlyContentsTypePDF()).c_str());
  // %lld needs exactly a long long, so the cast keeps the call right on platforms where the size's
  // own type differs.
  std::printf("  fastOpenTotalCacheSize: %lld\n", static_cast<long long>(http->fastOpenTotalCacheSize()));
  return 0;
}

} // namespace zzplayer
