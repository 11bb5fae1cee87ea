/*
 * Walks a document outwards from the requested page, with at most one background page search at a
 * time in each direction. searchText registers the words and calls begin, which starts a Run at
 * once or polls until the older one is over. pageStep does the main-thread half of a step and
 * searchPage the background half; searchPage then queues the next pageStep, so the two alternate
 * until endDirections closes that direction. The steps share the Run, whose flags and counter are
 * atomic because several threads touch them.
 */
#include "Lib/Control/Player/LMTextFinder.h"

#include <utility>

#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"

struct LMTextFinder::Run {
  // Directions not yet ended; the one that brings it to 0 completes.
  std::atomic<int> live{2};
  // Pending flags: ascend is cleared by directionForward, descend by directionBackward, and both
  // by directionStart.
  std::atomic<bool> ascend{true};
  std::atomic<bool> descend{true};
  // Set on main when a newer search or stop takes over: with the same words
  // searched again after a stop, the words alone could not tell the runs
  // apart.
  std::atomic<bool> superseded{false};
  // The request that started the search: its process counts the pages
  // delivered (main thread only).
  std::shared_ptr<LMTextSelection> selection;
  SearchingBlock searching;
  CompletionBlock completion;
};

std::shared_ptr<LMTextFinder> LMTextFinder::create(const std::shared_ptr<LMDocumentPlayer> &player,
                                                   const std::shared_ptr<LMDocument> &doc) {
  auto finder = std::make_shared<LMTextFinder>();
  finder->player_ = player;
  finder->doc_ = doc;
  return finder;
}

// run_ stays set after a search is over, so the counter, not the pointer, tells whether one is
// still going.
bool LMTextFinder::isSearching() const { return run_ && run_->live.load() > 0; }

bool LMTextFinder::searchingAscend() const { return run_ && run_->ascend.load(); }

bool LMTextFinder::searchingDescend() const { return run_ && run_->descend.load(); }

bool LMTextFinder::isClosing() const {
  std::shared_ptr<LMDocument> d = doc();
  return !d || d->closing();
}

void LMTextFinder::onMain(std::function<void(LMTextFinder &)> task) {
  // The strong reference keeps the finder alive until the task has run. Closing is tested inside
  // the task, since a close may begin while it is queued.
  std::shared_ptr<LMTextFinder> self = shared_from_this();
  plat::Dispatch::main()->async([self, task = std::move(task)] {
    if (!self->isClosing()) task(*self);
  });
}

void LMTextFinder::searchText(const std::shared_ptr<LMTextSelection> &request, SearchingBlock searching,
                              CompletionBlock completion) {
  std::shared_ptr<LMDocument> d = doc();
  if (!request || !d || d->isInvaliedPage(request->pageNo())) {
    if (completion) completion(searchEnded);
    return;
  }
  const std::string words = lm::trim(request->search());
  // Words already in force are refused, even when their search has run to its end, because
  // finishing does not clear them. A search still running for them goes on untouched.
  if (d->isSearchWords(words)) {
    if (completion) completion(searchEnded);
    return;
  }
  // These must be set before begin: its retry compares searchSelection_ with its own request, and
  // the first pageStep compares the document's words with the request's and would cancel itself.
  searchSelection_ = request;
  if (run_) run_->superseded = true;
  d->setSearchWords(words);
  if (std::shared_ptr<LMDocumentPlayer> p = player()) p->hideHighlightSearchedText();
  begin(request, std::move(searching), std::move(completion));
}

void LMTextFinder::begin(const std::shared_ptr<LMTextSelection> &request, SearchingBlock searching,
                         CompletionBlock completion) {
  std::shared_ptr<LMDocument> d = doc();
  if (!d) return;
  if (!isSearching()) {
    auto run = std::make_shared<Run>();
    run->selection = request;
    run->searching = std::move(searching);
    run->completion = std::move(completion);
    run_ = run;
    pageStep(run, request, directionStart);
    return;
  }
  if (d->closing()) return;
  // The older search ends its directions at its next checks; look again.
  d->startLoading();
  std::shared_ptr<LMTextFinder> self = shared_from_this();
  // The loading counter stays raised during the wait, and the callback lowers it before it looks
  // at closing or at a takeover, so those early returns leave it balanced.
  plat::MainLoop::main().postAfter(
      retryDelay, [self, request, searching = std::move(searching), completion = std::move(completion)]() mutable {
        std::shared_ptr<LMDocument> d = self->doc();
        if (!d) return;
        d->endLoading();
        if (d->closing()) return;
        // A later search or a stop took over while this one waited: it ends
        // here, never having begun.
        if (self->searchSelection_ != request) {
          if (completion) completion(searchCancelled);
          return;
        }
        // Goes through begin again because the older run may still have a direction left; another
        // wait then follows.
        self->begin(request, std::move(searching), std::move(completion));
      });
}

void LMTextFinder::endDirections(const std::shared_ptr<Run> &run, int direction, int code) {
  int ended = 0;
  // exchange lets a direction be counted once, however often its end is reported. A start step
  // stands for both directions, so it can end two here.
  if (direction != directionBackward && run->ascend.exchange(false)) ++ended;
  if (direction != directionForward && run->descend.exchange(false)) ++ended;
  // fetch_sub returns the value before the subtraction, so equality means the counter has just
  // reached 0. Ending one direction of two gives 2 != 1 and returns; ending the other gives 1 == 1
  // and completes with that last caller's code. A cancelled start step gives 2 == 2 and completes
  // at once.
  if (ended == 0 || run->live.fetch_sub(ended) != ended) return;
  if (!run->completion) return;
  onMain([run, code](LMTextFinder &) { run->completion(code); });
}

bool LMTextFinder::checkCancelSearching(const std::shared_ptr<Run> &run, const std::string &words, int pageNo,
                                        int direction) {
  std::shared_ptr<LMDocument> d = doc();
  if (d && !run->superseded.load() && d->isSearchWords(words)) return false;
  plat::log::printf(plat::LogLevel::Info, "Cancel Search Text pageNo = %d", pageNo);
  endDirections(run, direction, searchCancelled);
  return true;
}

void LMTextFinder::pageStep(const std::shared_ptr<Run> &run, const std::shared_ptr<LMTextSelection> &request,
                            int direction) {
  std::shared_ptr<LMDocument> d = doc();
  if (!d || d->closing()) return;
  const std::string words = lm::trim(request->search());
  const int pageNo = request->pageNo();
  if (checkCancelSearching(run, words, pageNo, direction)) return;
  if (!request->page()) request->setPage(d->page(pageNo));
  bool hadPageView = false;
  // Views are looked up here, on the main thread; the background half gets only the answer.
  if (std::shared_ptr<LMDocumentPlayer> p = player()) {
    std::shared_ptr<LMScrollView> s = p->scrollView();
    hadPageView = s && s->getPageView(pageNo);
  }
  // Raised before the dispatch so that a close also counts a search still waiting in the queue.
  // searchPage lowers it on its return paths.
  d->startLoading();
  std::shared_ptr<LMTextFinder> self = shared_from_this();
  plat::Dispatch::global(plat::Qos::Default)->async([self, run, request, direction, hadPageView] {
    self->searchPage(run, request, direction, hadPageView);
  });
}

void LMTextFinder::searchPage(const std::shared_ptr<Run> &run, const std::shared_ptr<LMTextSelection> &request,
                              int direction, bool hadPageView) {
  std::shared_ptr<LMDocument> d = doc();
  if (!d) return;
  if (d->closing()) {
    d->endLoading();
    return;
  }
  const std::string words = lm::trim(request->search());
  const int pageNo = request->pageNo();
  if (checkCancelSearching(run, words, pageNo, direction)) {
    d->endLoading();
    return;
  }
  std::shared_ptr<LMPage> page = request->page();
  // A page whose text cannot be read is delivered without hits.
  Results results = page ? page->searchText(request) : std::nullopt;
  d->endLoading();

  if (run->searching) {
    // Queued before this step can end a direction, so a page's hits are queued ahead of the
    // completion. The page is delivered even if the search was cancelled meanwhile. Both
    // directions count on the run's first request, as the copies each have their own process
    // value.
    onMain([run, results, pageNo](LMTextFinder &) {
      const int process = run->selection->process() + 1;
      run->selection->setProcess(process);
      run->searching(results, pageNo, process);
    });
  }
  if (checkCancelSearching(run, words, pageNo, direction)) return;
  if (hadPageView) {
    onMain([request](LMTextFinder &f) {
      if (std::shared_ptr<LMDocumentPlayer> p = f.player()) p->showHighlightSearchedText(request);
    });
  }
  // Page numbers start at 1, so 0 ends the backward direction without asking the document; going
  // forward, a missing page ends it.
  auto next = [&](int nextPageNo, int nextDirection) {
    std::shared_ptr<LMPage> nextPage = nextPageNo >= 1 ? d->page(nextPageNo) : nullptr;
    if (!nextPage) {
      endDirections(run, nextDirection, searchEnded);
      return;
    }
    // Each step gets its own copy, because the other direction and the queued highlight task may
    // still be using this request.
    std::shared_ptr<LMTextSelection> copy = request->copy();
    copy->setPageNo(nextPageNo);
    copy->setPage(nextPage);
    onMain([run, copy, nextDirection](LMTextFinder &f) { f.pageStep(run, copy, nextDirection); });
  };
  // A start on page 5 branches to 6 and 4; the step on 6 then goes on to 7 only, and the one on 4
  // to 3.
  if (direction == directionForward || direction == directionStart) next(pageNo + 1, directionForward);
  if (direction == directionBackward || direction == directionStart) next(pageNo - 1, directionBackward);
}

void LMTextFinder::stop() {
  // Makes a search still waiting in begin find a different selection and report searchCancelled.
  // run_ is kept, so a search started right after this still waits for the old directions to end.
  searchSelection_ = nullptr;
  if (run_) run_->superseded = true;
  if (std::shared_ptr<LMDocument> d = doc()) d->clearSearchWords();
  if (std::shared_ptr<LMDocumentPlayer> p = player()) p->hideHighlightSearchedText();
}
