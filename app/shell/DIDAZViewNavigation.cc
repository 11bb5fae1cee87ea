// The document view's navigation, zoom and page-display commands: the page
// and zoom fields, next and previous page, zoom steps, the page-display
// settings, the display-mode cycle and the fit toggle.
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/lumPDFPlayer.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/DIDAZView.h"
#include "app/shell/WindowController.h"
#include "app/window/WindowActionNames.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/view/Editor.h"
#include "platform/view/TextField.h"

namespace {

// A field's text read as an integer the way the fields always have: leading
// blanks, a sign and the digits up to the first other character; no digits
// give 0, and values past the int range stop at its ends.
int fieldInteger(const std::string &text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Saturates; a run of digits of any length costs one pass.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Whole percent of a zoom: z comes from a typed whole percent, and a binary
// 0.29 times 100 lies just below 29.
int wholePercent(double z) {
  const double percent = z * 100;
  const double nearest = std::round(percent);
  const double whole = std::fabs(percent - nearest) < 1e-6 ? nearest : std::trunc(percent);
  return whole >= INT_MAX ? INT_MAX : whole <= INT_MIN ? INT_MIN : static_cast<int>(whole);
}

class FieldEditing : public plat::EditorDelegate {
public:
  explicit FieldEditing(std::weak_ptr<DIDAZView> v) : view(std::move(v)) {}
  bool editorShouldEndEditing(plat::Editor &e) override {
    std::shared_ptr<DIDAZView> v = view.lock();
    return !v || v->controlTextShouldEndEditing(e);
  }

private:
  std::weak_ptr<DIDAZView> view;
};

// Between two asks of a page change the player refused as busy.
constexpr double gotoRetrySeconds = 0.05;
// A key's page change waits this many asks (20 s) for a page of the shown
// spread to finish loading; a page of tens of thousands of annotations on
// a busy machine takes seconds.
constexpr int keyGotoTries = 400;

} // namespace

void DIDAZView::gotoWhenFree(const std::weak_ptr<lumPDFPlayer> &weak, int pageNo, int from, int triesLeft,
                             const std::shared_ptr<bool> &pending) {
  std::shared_ptr<lumPDFPlayer> p = weak.lock();
  if (!p || p->currentPageNo() != from) {
    *pending = false;
    return;
  }
  p->gotoPage(pageNo, [weak, pageNo, from, triesLeft, pending](int code) {
    if (code != LMDocumentPlayer::navigationBusy || triesLeft <= 0) {
      *pending = false;
      return;
    }
    *pending = true;
    plat::MainLoop::main().postAfter(gotoRetrySeconds, [weak, pageNo, from, triesLeft, pending] {
      gotoWhenFree(weak, pageNo, from, triesLeft - 1, pending);
    });
  });
}

void DIDAZView::gotoByKey(const std::shared_ptr<lumPDFPlayer> &player, int pageNo) {
  if (window()) window()->makeFirstResponder(this);
  // A key that comes while a page still loads (its annotations, out of
  // sight) is not lost: the turn waits for the load instead.
  gotoWhenFree(player, pageNo, player->currentPageNo(), keyGotoTries, keyGoto);
}

void DIDAZView::attachFields() {
  if (!fieldDelegate)
    fieldDelegate = std::make_shared<FieldEditing>(std::static_pointer_cast<DIDAZView>(shared_from_this()));
  if (auto f = textGoPage.lock()) f->setDelegate(fieldDelegate);
  if (auto f = textZoom.lock()) f->setDelegate(fieldDelegate);
}

bool DIDAZView::controlTextShouldEndEditing(plat::Editor &control) {
  std::shared_ptr<lumPDFPlayer> player = zodoc ? zodoc->player() : nullptr;
  std::weak_ptr<lumPDFPlayer> weakPlayer = player;
  std::shared_ptr<plat::TextField> page = textGoPage.lock(), zoom = textZoom.lock();
  if (page && &control == page.get()) {
    int n = fieldInteger(control.text());
    if (n <= 0) return false;
    if (player && player->pageCount() > 0) {
      // Past the end: the last page, and the field says so (the player
      // reports no change when that page is the one shown).
      if (n > player->pageCount()) {
        n = player->pageCount();
        page->setText(std::to_string(n));
      }
      plat::MainLoop::main().postAfter(0.2, [weakPlayer, n] {
        if (std::shared_ptr<lumPDFPlayer> p = weakPlayer.lock()) p->gotoPage(n, [](int) {});
      });
    }
  } else if (zoom && &control == zoom.get()) {
    std::shared_ptr<LMScrollView> scroll = player ? player->scrollView() : nullptr;
    if (scroll) {
      double z = fieldInteger(control.text()) / 100.0;
      if (z < scroll->minimumZoomScale()) z = scroll->minimumZoomScale();
      std::weak_ptr<LMScrollView> weakScroll = scroll;
      // The zoom is kept in single precision; a typed 29 % is the zoom shown as 29 %.
      if (static_cast<float>(z) != static_cast<float>(scroll->zoomScale())) {
        plat::MainLoop::main().postAfter(0.2, [weakScroll, z] {
          if (std::shared_ptr<LMScrollView> s = weakScroll.lock()) s->setZoomScale(z, false);
        });
      } else {
        std::weak_ptr<plat::TextField> weakField = zoom;
        plat::MainLoop::main().postAfter(0.2, [weakField, z] {
          char text[32];
          std::snprintf(text, sizeof text, "%d%%", wholePercent(z));
          if (std::shared_ptr<plat::TextField> f = weakField.lock()) f->setText(text);
        });
      }
    }
  }
  std::weak_ptr<DIDAZView> weakSelf = std::static_pointer_cast<DIDAZView>(shared_from_this());
  plat::MainLoop::main().postAfter(0.1, [weakSelf] {
    std::shared_ptr<DIDAZView> v = weakSelf.lock();
    if (v && v->window()) v->window()->makeFirstResponder(v.get());
  });
  return true;
}

void DIDAZView::goToNextPage() {
  std::shared_ptr<lumPDFPlayer> player = zodoc ? zodoc->player() : nullptr;
  std::shared_ptr<LMPageConfig> config = zodoc ? zodoc->config() : nullptr;
  if (!player || !config) return;
  const int current = player->currentPageNo(), count = player->pageCount();
  if (current >= count) return;
  // The last group already shows the last page: there is no page after it.
  const int next = config->maxPageNoPageCount(current, count) + 1;
  if (next > count) return;
  gotoByKey(player, next);
}

void DIDAZView::goToPreviousPage() {
  std::shared_ptr<lumPDFPlayer> player = zodoc ? zodoc->player() : nullptr;
  std::shared_ptr<LMPageConfig> config = zodoc ? zodoc->config() : nullptr;
  if (!player || !config) return;
  const int current = player->currentPageNo();
  if (current <= 1) return;
  const int previous = config->minPageNo(current) - 1;
  if (previous < 1) return;
  gotoByKey(player, previous);
}

void DIDAZView::goToFirstPage() {
  std::shared_ptr<lumPDFPlayer> player = zodoc ? zodoc->player() : nullptr;
  if (!player || player->pageCount() <= 0 || player->currentPageNo() == 1) return;
  gotoByKey(player, 1);
}

void DIDAZView::goToLastPage() {
  std::shared_ptr<lumPDFPlayer> player = zodoc ? zodoc->player() : nullptr;
  if (!player) return;
  const int count = player->pageCount();
  if (count <= 0 || player->currentPageNo() == count) return;
  gotoByKey(player, count);
}

void DIDAZView::zoomIn() {
  std::shared_ptr<lumPDFPlayer> player = zodoc ? zodoc->player() : nullptr;
  std::shared_ptr<LMScrollView> scroll = player ? player->scrollView() : nullptr;
  if (!scroll || player->isPresenterFocusIn()) return;
  if (window()) window()->makeFirstResponder(this);
  scroll->setZoomScale(scroll->zoomScale() * 1.2);
}

void DIDAZView::zoomOut() {
  std::shared_ptr<lumPDFPlayer> player = zodoc ? zodoc->player() : nullptr;
  std::shared_ptr<LMScrollView> scroll = player ? player->scrollView() : nullptr;
  if (!scroll || player->isPresenterFocusIn()) return;
  if (window()) window()->makeFirstResponder(this);
  double z = scroll->zoomScale() * 0.8;
  if (z < scroll->minimumZoomScale()) z = scroll->minimumZoomScale();
  scroll->setZoomScale(z);
}

//----- page display

void DIDAZView::modeButtons(int mode) {
  if (std::shared_ptr<WindowController> c = windowController.lock())
    c->commands()->updateButtonStatePageDisplayMode(mode);
}

void DIDAZView::pageDisplaySettings(long scrollDirection, long fitting, bool paging, long pageCount) {
  std::shared_ptr<LMPageConfig> config = zodoc->config();
  config->setPageScrollDirectionStyle(scrollDirection);
  config->setPageFittingStyle(fitting);
  config->setPagingEnabled(paging);
  config->setDisplayPageCount(pageCount);
  config->setInitPageNo(zodoc->player()->currentPageNo());
}

namespace {

// The player and configuration the display commands act on; null while
// there is none or an object holds the presenter focus.
bool displayChangeable(const std::shared_ptr<DIDAZDocument> &doc) {
  return doc && doc->player() && doc->config() && !doc->player()->isPresenterFocusIn();
}

} // namespace

void DIDAZView::onePage() {
  if (!displayChangeable(zodoc)) return;
  pageDisplaySettings(0, 1, true, 1);
  pushState(1, 0, "");
}

void DIDAZView::contiuousOnePage() {
  if (!displayChangeable(zodoc)) return;
  pageDisplaySettings(1, 2, false, 1);
  pushState(1, 2, "scroll_state");
}

void DIDAZView::twoPage() {
  if (!displayChangeable(zodoc)) return;
  pageDisplaySettings(0, 1, true, 2);
  pushState(1, 1, "double_page_state");
}

void DIDAZView::contiuousTwoPage() {
  if (!displayChangeable(zodoc)) return;
  pageDisplaySettings(1, 2, false, 2);
  pushState(1, 2, "scroll_state");
}

void DIDAZView::onePageMode() {
  if (!displayChangeable(zodoc)) return;
  pageDisplaySettings(0, 1, true, 1);
  zodoc->player()->reload();
  showZoomWhenSettled();
  pushState(1, 0, "");
  modeButtons(0);
}

void DIDAZView::onePageUnrecorded() {
  if (!zodoc || !zodoc->player()) return;
  pageDisplaySettings(0, 1, true, 1);
  zodoc->player()->reload();
  showZoomWhenSettled();
  modeButtons(0);
}

void DIDAZView::twoPageMode() {
  if (!displayChangeable(zodoc)) return;
  pageDisplaySettings(0, 1, true, 2);
  zodoc->player()->reload();
  showZoomWhenSettled();
  pushState(1, 1, "double_page_state");
  modeButtons(2);
}

void DIDAZView::changeViewMode() {
  if (!displayChangeable(zodoc)) return;
  LMPageConfig &config = *zodoc->config();
  const long fitting = config.pageFittingStyle(), count = config.displayPageCount();
  if (fitting == 1 && count == 1) {
    config.setDisplayPageCount(2);
    displayState("double_page_state");
    pushState(1, 1, "double_page_state");
    modeButtons(2);
  } else if (fitting == 1 && count == 2) {
    config.setPageFittingStyle(2);
    config.setPageScrollDirectionStyle(1);
    config.setPagingEnabled(false);
    config.setDisplayPageCount(1);
    displayState("scroll_state");
    pushState(1, 2, "scroll_state");
    modeButtons(1);
  } else if (fitting == 2 && count == 2) {
    config.setDisplayPageCount(1);
  } else if (fitting == 2 && count == 1) {
    config.setPageFittingStyle(1);
    config.setPageScrollDirectionStyle(0);
    config.setPagingEnabled(true);
    displayState("single_page_state");
    pushState(1, 0, "");
    modeButtons(0);
  }
  zodoc->player()->reload();
  showZoomWhenSettled();
}

void DIDAZView::fit() {
  if (!displayChangeable(zodoc)) return;
  LMPageConfig &config = *zodoc->config();
  const long fitting = config.pageFittingStyle() == 2 ? 1 : 2;
  config.setPageFittingStyle(fitting);
  if (fitting == 2) {
    config.setPagingEnabled(false);
    config.setPageScrollDirectionStyle(1);
    pushState(1, 2, "scroll_state");
  } else {
    config.setPagingEnabled(true);
    config.setPageScrollDirectionStyle(0);
    if (config.displayPageCount() == 1) pushState(1, 0, "");
    else pushState(1, 1, "double_page_state");
  }
  zodoc->player()->reload();
  showZoomWhenSettled();
}

namespace {

// Polls of showZoomWhenSettled, one every zoomFieldPoll seconds: a work
// budget well beyond a reload's layout.
constexpr int zoomFieldPollBudget = 200;
constexpr double zoomFieldPoll = 0.05;

} // namespace

void DIDAZView::showZoomWhenSettled() {
  const bool running = zoomFieldPolls > 0;
  zoomFieldPolls = zoomFieldPollBudget;
  if (running) return;
  std::weak_ptr<DIDAZView> weak = std::static_pointer_cast<DIDAZView>(shared_from_this());
  plat::MainLoop::main().postAfter(zoomFieldPoll, [weak] {
    if (std::shared_ptr<DIDAZView> v = weak.lock()) v->pollZoomField();
  });
}

void DIDAZView::pollZoomField() {
  std::shared_ptr<lumPDFPlayer> player = zodoc ? zodoc->player() : nullptr;
  std::shared_ptr<LMScrollView> scroll = player ? player->scrollView() : nullptr;
  const bool moving =
      !scroll || player->isScrollViewLoading() || scroll->reloading() || scroll->ing() || scroll->stepPending();
  if (moving && --zoomFieldPolls > 0) {
    std::weak_ptr<DIDAZView> weak = std::static_pointer_cast<DIDAZView>(shared_from_this());
    plat::MainLoop::main().postAfter(zoomFieldPoll, [weak] {
      if (std::shared_ptr<DIDAZView> v = weak.lock()) v->pollZoomField();
    });
    return;
  }
  zoomFieldPolls = 0;
  if (!scroll) return;
  if (auto f = textZoom.lock()) f->setText(std::to_string(static_cast<int>(scroll->zoomScale() * 100)) + "%");
}

void DIDAZView::focusPageField() {
  std::shared_ptr<plat::TextField> field = textGoPage.lock();
  if (!field || !field->isEditable() || !window()) return;
  // Typing replaces the number shown: the whole text selected before the
  // field takes the focus, which hands the selection to a native entry.
  field->setSelectedRange({0, field->length()});
  window()->makeFirstResponder(field.get());
  field->setSelectedRange({0, field->length()});
}

bool DIDAZView::performViewAction(const std::string &action) {
  static const std::pair<const char *, void (DIDAZView::*)()> commands[] = {
      {windowaction::kGoToNextPage, &DIDAZView::goToNextPage},
      {windowaction::kGoToPreviousPage, &DIDAZView::goToPreviousPage},
      {windowaction::kGoToFirstPage, &DIDAZView::goToFirstPage},
      {windowaction::kGoToLastPage, &DIDAZView::goToLastPage},
      {windowaction::kZoomIn, &DIDAZView::zoomIn},
      {windowaction::kZoomOut, &DIDAZView::zoomOut},
      {windowaction::kOnePageMode, &DIDAZView::onePageMode},
      {windowaction::kTwoPageMode, &DIDAZView::twoPageMode},
      {windowaction::kChangeViewMode, &DIDAZView::changeViewMode},
      {windowaction::kFit, &DIDAZView::fit},
      {windowaction::kFocusPageField, &DIDAZView::focusPageField},
      {windowaction::kStartSpeaking, &DIDAZView::startSpeaking},
      {windowaction::kStopSpeaking, &DIDAZView::stopSpeaking},
      {windowaction::kCopyText, &DIDAZView::copyText},
      {windowaction::kLookupInDictionary, &DIDAZView::lookupInDictionary},
      {windowaction::kHighlightAnnot, &DIDAZView::highlightAnnot},
      {windowaction::kDeleteAnnotation, &DIDAZView::deleteAnnotation},
  };
  for (const auto &[name, command] : commands) {
    if (action != name) continue;
    (this->*command)();
    return true;
  }
  return false;
}
