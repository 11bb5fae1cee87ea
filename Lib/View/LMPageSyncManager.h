// The pages whose load is in progress, so that work that must not overlap a
// page load (navigation, page insertion and removal, XFDF, removing all
// markup) can refuse to start. The scroll view makes one; each page view
// registers its page when it starts loading and deregisters it when the load
// ends or the view goes.
//
// Any thread: every operation but wait runs under the manager's own
// (recursive) lock; wait does not hold it while it waits, so that the run
// loop it turns can deliver the loadEnd it waits for.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

class LMDocument;
class LMPageConfig;

class LMPageSyncManager {
public:
  // Appends the page (duplicates allowed).
  void loadBegin(int pageNo);
  // Removes the first entry of the page and then clears the reload mark;
  // a page never registered changes nothing.
  void loadEnd(int pageNo);
  // YES once after reloadBegin, then whether any page is loading.
  bool isLoading();
  // Empties the list and marks a reload.
  void reloadBegin();
  // Until no page loads: on the main thread the main loop turns 0.2 s at a
  // time, elsewhere the thread sleeps 0.2 s; "loading" is logged each time.
  // The rounds are bounded by maxWaitRounds, after which the list is emptied
  // ("loading count over").
  void wait();

  // The pages now loading, in registration order.
  std::vector<int> pageLoadList() const;

  std::shared_ptr<LMPageConfig> config() const;
  void setConfig(const std::shared_ptr<LMPageConfig> &v);
  std::shared_ptr<LMDocument> doc() const;
  void setDoc(const std::shared_ptr<LMDocument> &v);

  // The bound of wait's rounds; settable so a stuck wait can be tested.
  long maxWaitRounds = 2147483647;

private:
  mutable std::recursive_mutex lock;
  std::vector<int> pages;
  bool reloadBegin_ = false;
  std::weak_ptr<LMPageConfig> config_;
  std::weak_ptr<LMDocument> doc_;
};
