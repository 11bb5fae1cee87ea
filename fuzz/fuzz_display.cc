// A hostile document through the page display: opened from its bytes, shown
// in a small scroll view of page views in a headless window, its tiles
// drawn by the tile workers and drained, driven by input events read from
// the data's last bytes (wheel steps, Ctrl+wheel, pinches, clicks, drags,
// waits), its shown pages searched for words from the data's first bytes
// (the hits drawn), its text picked at points from the same bytes with the
// picked selection's handles dragged, scrolled, navigated (next, goto,
// previous), closed. The loading
// counter must come back to 0, the zoom and the offset stay finite and
// within their limits, and every wait stays within a work budget of turns.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "HeadlessPlatform.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/View/Text/LMTextTouchMakerView.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/TilePool.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"

namespace {

constexpr plat::Size viewSize{160, 120};
// Turns of the queues a wait may take.
constexpr int pumpBudget = 400;

void startDisplayHeadless() {
  if (plat::Platform::isInitialized()) return;
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = zzfuzz::headlessRoot("fuzz_display");
  plat::Platform::initialize(options);
}

void pump(LMDocument &doc) {
  for (int i = 0; i < pumpBudget; ++i) {
    plat::Platform::stepExecutor()->runAll();
    plat::MainLoop::main().runFor(0.05);
    if (doc.loading() == 0 && !plat::Platform::stepExecutor()->pending()) return;
  }
}

void check(bool ok) {
  if (!ok) std::abort();
}

// Input events from the data's last bytes, four a piece.
constexpr std::size_t inputBytes = 96;

void replayInput(const std::uint8_t *data, std::size_t size, plat::HeadlessWindowPeer &peer, LMScrollView &view) {
  const std::size_t n = std::min(size, inputBytes) / 4 * 4;
  const std::uint8_t *in = data + size - n;
  bool pressed = false;
  for (std::size_t i = 0; i < n; i += 4) {
    const plat::Point at{in[i + 1] * viewSize.width / 255.0, in[i + 2] * viewSize.height / 255.0};
    const double v = static_cast<std::int8_t>(in[i + 3]);
    switch (in[i] % 8) {
    case 0: peer.wheel(at, v, 0, true); break;
    case 1: peer.wheel(at, 0, v, (in[i] & 8) != 0); break;
    case 2: peer.wheel(at, 0, v / 8, false, plat::EventPhase::None, plat::ControlKey); break;
    case 3: peer.pinch(at, v / 64); break;
    case 4: peer.click(at, in[i + 3] % 3, 1 + in[i + 3] % 2); break;
    case 5:
      if (!pressed) peer.mouseDown(at);
      pressed = true;
      break;
    case 6:
      if (pressed) peer.mouseDragged(at);
      break;
    case 7:
      if (pressed) peer.mouseUp(at);
      pressed = false;
      plat::MainLoop::main().runFor(in[i + 3] / 100.0);
      break;
    }
    const double z = view.zoomScale();
    check(std::isfinite(z) && z <= view.maximumZoomScale() * (1 + 1e-9));
    const plat::Point o = view.contentOffset();
    check(std::isfinite(o.x) && std::isfinite(o.y));
  }
  if (pressed) peer.mouseUp({0, 0});
  // The gestures' ends and the moves after them.
  plat::MainLoop::main().runFor(1);
}

// Search words from the data's first bytes (any bytes, NULs and broken
// UTF-8 included): the shown pages searched, their hits drawn and hidden.
constexpr std::size_t searchBytes = 24;

void searchShownPages(const std::uint8_t *data, std::size_t size, LMZPDFDocument &doc, LMScrollView &view) {
  const std::size_t n = std::min(size, searchBytes);
  const std::string words(reinterpret_cast<const char *>(data), n);
  doc.setSearchWords(words);
  for (const std::shared_ptr<LMPageView> &pv : view.getCurrentPageViews()) {
    std::shared_ptr<LMPage> page = pv->page();
    if (!page) continue;
    auto request = std::make_shared<LMTextSelection>();
    request->setSearch(words);
    request->setPageNo(page->pageNo());
    page->searchText(request);
    view.showHighlightSearchedText(request);
  }
  plat::Compositor::snapshot(*view.superview()->layer(), viewSize, 1, true);
  view.hideHighlightSearchedText();
}

// Text picks at points from the data's first bytes, five a piece: a pick on
// the current page views, then the picked selection's start or end handle
// dragged to the next point and released. A point may lie off the page.
constexpr std::size_t pickBytes = 40;

void pickText(const std::uint8_t *data, std::size_t size, LMScrollView &view) {
  const std::size_t n = std::min(size, pickBytes) / 5 * 5;
  for (std::size_t i = 0; i < n; i += 5) {
    for (const std::shared_ptr<LMPageView> &pv : view.getCurrentPageViews()) {
      const plat::Rect b = pv->bounds();
      const plat::Point at{(data[i] - 16) * b.size.width / 224.0, (data[i + 1] - 16) * b.size.height / 224.0};
      pv->singleTapExceptView(at, nullptr);
      auto overlay = std::dynamic_pointer_cast<LMTextTouchMakerView>(pv->textTouchMakerView());
      if (!overlay) continue;
      std::shared_ptr<LMTextSelection> s = overlay->textSelection();
      const std::optional<plat::Path> &handle = data[i + 4] % 2 ? s->pathEndCaret() : s->pathStartCaret();
      const plat::Rect h = handle ? handle->bounds() : plat::Rect{};
      const plat::Point from{h.origin.x + h.size.width / 2, h.origin.y + h.size.height / 2};
      const plat::Point to{data[i + 2] * b.size.width / 255.0, data[i + 3] * b.size.height / 255.0};
      auto event = [&](plat::EventType type, plat::Point p) {
        return plat::Event(type, overlay->convertPointToView(p, nullptr), 0);
      };
      const plat::Event down = event(plat::EventType::LeftMouseDown, from);
      const plat::Event drag = event(plat::EventType::LeftMouseDragged, to);
      const plat::Event up = event(plat::EventType::LeftMouseUp, to);
      overlay->mouseDown(down);
      overlay->mouseDragged(drag);
      overlay->mouseUp(up);
      const plat::Rect f = s->frame();
      check(std::isfinite(f.origin.x) && std::isfinite(f.origin.y) && std::isfinite(f.size.width) &&
            std::isfinite(f.size.height));
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  startDisplayHeadless();
  auto config = std::make_shared<LMPageConfig>();
  config->setDisplayPageCount(size % 2 ? 2 : 1);
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(config);
  doc->setData(std::make_shared<const std::string>(reinterpret_cast<const char *>(data), size));
  doc->open();
  if (doc->isOpened() && doc->getPageCount() > 0) {
    auto window = plat::Window::create(viewSize);
    plat::HeadlessWindowPeer peer(window, viewSize);
    auto host = plat::View::create({0, 0, viewSize.width, viewSize.height});
    window->contentView()->addSubview(host);
    auto view = LMScrollView::create(doc, nullptr, host->bounds());
    host->addSubview(view);
    view->loadView(1);
    pump(*doc);
    view->loadViewComplate();
    view->layoutSubviews();
    pump(*doc);
    plat::Compositor::snapshot(*host->layer(), viewSize, 1, true);
    replayInput(data, size, peer, *view);
    pump(*doc);
    searchShownPages(data, size, *doc, *view);
    pump(*doc);
    pickText(data, size, *view);
    view->setContentOffset({viewSize.width * 0.7, viewSize.height * 0.3}, false);
    view->layoutSubviews();
    view->nextPage([](int code) { check(code >= 0 && code <= 4); });
    pump(*doc);
    view->gotoPage(3, [](int code) { check(code >= 0 && code <= 4); });
    pump(*doc);
    view->prevPage(nullptr);
    pump(*doc);
    plat::Compositor::snapshot(*host->layer(), viewSize, 2, true);
    view->close();
    // The document's close waits for the loading counter: what runs on the
    // step executor ends first.
    pump(*doc);
    plat::TilePool::shared().drain();
    plat::MainLoop::main().runFor(0.05);
    check(doc->loading() == 0);
    doc->close();
  } else {
    doc->close();
  }
  return 0;
}
