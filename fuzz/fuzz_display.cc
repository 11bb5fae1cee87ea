// A hostile document through the page display: opened from its bytes, shown
// in a small scroll view of page views, its tiles drawn by the tile workers
// and drained, scrolled, navigated (next, goto, previous), closed. The
// loading counter must come back to 0 and every wait stays within a work
// budget of turns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/TilePool.h"
#include "platform/view/View.h"

namespace {

constexpr plat::Size viewSize{160, 120};
// Turns of the queues a wait may take.
constexpr int pumpBudget = 400;

void startDisplayHeadless() {
  if (plat::Platform::isInitialized()) return;
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = (std::filesystem::temp_directory_path() / "fuzz_display").string();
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
    auto host = plat::View::create({0, 0, viewSize.width, viewSize.height});
    auto view = LMScrollView::create(doc, nullptr, host->bounds());
    host->addSubview(view);
    view->loadView(1);
    pump(*doc);
    view->loadViewComplate();
    view->layoutSubviews();
    pump(*doc);
    plat::Compositor::snapshot(*host->layer(), viewSize, 1, true);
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
