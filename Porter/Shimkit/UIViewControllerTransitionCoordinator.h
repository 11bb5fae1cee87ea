// A host view's size change under way. Whoever asks to follow it hands two
// blocks: one that runs alongside the change, one that runs once it has
// ended. The host that changes the size runs them: runAlongside as the new
// size takes effect, complete when it is done. Each block runs once; blocks
// handed after complete run at once. Main thread only.
#pragma once

#include <functional>
#include <utility>
#include <vector>

class UIViewControllerTransitionCoordinator {
public:
  using Block = std::function<void()>;

  void animateAlongsideTransitionCompletion(Block alongside, Block completion) {
    if (completed_) {
      if (alongside) alongside();
      if (completion) completion();
      return;
    }
    if (alongside) {
      if (ranAlongside_) {
        alongside();
      } else {
        alongside_.push_back(std::move(alongside));
      }
    }
    if (completion) completion_.push_back(std::move(completion));
  }

  void runAlongside() {
    ranAlongside_ = true;
    std::vector<Block> run = std::move(alongside_);
    alongside_.clear();
    for (Block &b : run) b();
  }

  void complete() {
    if (!ranAlongside_) runAlongside();
    completed_ = true;
    std::vector<Block> run = std::move(completion_);
    completion_.clear();
    for (Block &b : run) b();
  }

private:
  std::vector<Block> alongside_, completion_;
  bool ranAlongside_ = false;
  bool completed_ = false;
};
