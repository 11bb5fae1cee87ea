// The presenter's state indicator: a stack of the states the presenter
// entered (page display, audio, input mode, focus), so that escape can leave
// them newest first. The stack keeps the newest maxDepth states; a deeper
// run of pushes forgets the oldest. The view shows the image of the newest
// state that has one, small, in the window's bar. Main thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/view/View.h"

class ZOStateView : public plat::View {
public:
  // Deep enough for any presenter's session; pushes past it drop the oldest.
  static constexpr std::size_t maxDepth = 64;

  struct State {
    int group = 0;
    int kind = 0;
    std::string imageName; // empty: none
  };

  static std::shared_ptr<ZOStateView> create(const plat::Rect &frame = {}) {
    return std::make_shared<ZOStateView>(frame);
  }
  explicit ZOStateView(const plat::Rect &frame = {}) : plat::View(frame) {}

  // push:kind:imageName:
  void push(int group, int kind, const std::string &imageName = {});
  // The group of the state removed; 0 when the stack is empty.
  int popState();
  const std::deque<State> &states() const { return stack; }

private:
  void showTop();
  std::deque<State> stack;
};

// The presenter's state images by name ("play_state", "pen_state" …), drawn
// at 128 × 128 points; null for a name that is none of them.
plat::ImageRef stateImage(const std::string &name);
