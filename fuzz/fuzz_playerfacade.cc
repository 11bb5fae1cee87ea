// A hostile document through the player façade: opened from its bytes by the
// input-stream road into a small headless host view, navigated by the
// façade (goto, next, previous, also in shadow mode and then reloaded) with
// page numbers from the data's first bytes, a thumbnail and a render asked
// for, closed; the same bytes opened by the document writer, its pages
// counted and a blank page inserted. The open must complete exactly once,
// every navigation request be answered at most once, the loading counter
// come back to 0, and every wait stay within a work budget of turns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "HeadlessPlatform.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Document/Provider/LMDocumentProvider.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Param/LMPageMakeParam.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/lumPDFPlayer.h"
#include "Lib/lumPDFWriter.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/graphics/BitmapContext.h"

namespace {

// Turns of the queues a wait may take.
constexpr int facadeTurnBudget = 300;

void startFacadeHeadless() {
  if (plat::Platform::isInitialized()) return;
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = zzfuzz::headlessRoot("fuzz_playerfacade");
  plat::Platform::initialize(options);
}

void facadeCheck(bool ok) {
  if (!ok) std::abort();
}

void facadeTurn(UIView &host, int turns) {
  for (int i = 0; i < turns; ++i) {
    plat::Platform::stepExecutor()->runAll();
    plat::MainLoop::main().runFor(0.02);
    for (const auto &v : host.subviews()) {
      if (auto s = std::dynamic_pointer_cast<LMScrollView>(v)) s->layoutSubviews();
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  startFacadeHeadless();
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  std::shared_ptr<UIView> host = UIView::create({0, 0, 200, 150});
  {
    auto facade = lumPDFPlayer::create();
    int completions = 0;
    int code = -1;
    facade->openWithPathInputStream(
        "fuzz.pdf", std::make_shared<std::istringstream>(bytes), host, nullptr,
        [&](const std::shared_ptr<lumPDFPlayer> &, int c) {
          ++completions;
          code = c;
        },
        nullptr);
    facadeCheck(completions == 0);
    for (int i = 0; i < facadeTurnBudget && completions == 0; ++i) facadeTurn(*host, 1);
    facadeTurn(*host, 5);
    facadeCheck(completions == 1);
    if (code == 0) {
      const int count = facade->pageCount();
      for (std::size_t i = 0; i < 6 && i < size; ++i) {
        int answers = 0;
        auto answered = [&answers](int) { ++answers; };
        const int pageNo = static_cast<int>(data[i]) % (count + 3) - 1;
        facade->setShadowMode(i == 3);
        switch (i % 3) {
        case 0: facade->gotoPage(pageNo, answered); break;
        case 1: facade->nextPage(answered); break;
        default: facade->prevPage(answered); break;
        }
        facadeTurn(*host, 40);
        facadeCheck(answers <= 1);
      }
      facade->setShadowMode(false);
      facadeCheck(facade->reload());
      facadeTurn(*host, 20);
      auto request = std::make_shared<LMImage>(plat::ImageRef());
      request->setPageNo(size > 0 ? data[0] % (count + 2) : 1);
      request->setMaxSize({48, 48});
      int thumbnails = 0;
      facade->createPageThumbnailImage(request, [&thumbnails](const std::shared_ptr<LMImage> &, int) { ++thumbnails; });
      facadeTurn(*host, 20);
      facadeCheck(thumbnails == 1);
      if (auto context = plat::BitmapContext::create({60, 80}, true, 1)) {
        facade->renderPage(*context, 1, {0, 0, 60, 80});
      }
      std::shared_ptr<LMDocumentPlayer> player = facade->player();
      std::shared_ptr<LMDocument> d = player ? player->doc() : nullptr;
      for (int i = 0; d && d->loading() > 0 && i < facadeTurnBudget; ++i) facadeTurn(*host, 1);
      facadeCheck(!d || d->loading() == 0);
    }
    facade->closeDocument(false);
    facadeTurn(*host, 3);
  }
  {
    lumPDFWriter writer;
    auto provider = std::make_shared<LMDocumentProvider>();
    provider->setData(std::make_shared<const std::string>(bytes));
    int opens = 0;
    int code = -1;
    writer.openWithDocProvider(provider, [&](int c) {
      ++opens;
      code = c;
    });
    facadeCheck(opens == 1);
    if (code == lumPDFWriter::openCodeOpened) {
      auto page = std::make_shared<LMPageMakeParam>();
      page->setPageNo(1);
      writer.insertPage(page);
    }
  }
  return 0;
}
