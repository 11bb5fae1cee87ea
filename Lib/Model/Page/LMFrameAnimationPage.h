// One frame of a frame animation: a picture page of its archive with the
// frame's number (its place in the play order), delay, picture name and
// transition. It is made for the frame list and shows the entry the list
// names, or else the entry at its position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Lib/Model/Page/LMZIPPage.h"

namespace plat::xml {
class Node;
}

class LMFrameAnimationPage : public LMZIPPage {
public:
  // initWithDocument:pageNo: no entry bound, nothing decoded.
  LMFrameAnimationPage(const std::shared_ptr<LMDocument> &doc, int pageNo);

  // loadXML:defaultTransition:defaultDelay: the frame element's attributes
  // over the defaults; then the first entry of that exact name is bound.
  void loadXMLDefaultTransitionDefaultDelay(const plat::xml::Node &frame, std::uint64_t defaultTransition,
                                            double defaultDelay);
  // compare: by number, small to large.
  int compare(const LMFrameAnimationPage &other) const;

  int no() const { return no_; }
  void setNo(int v) { no_ = v; }
  double delay() const { return delay_; }
  void setDelay(double v) { delay_ = v; }
  const std::string &fileName() const { return fileName_; }
  std::uint64_t transition() const { return transition_; }
  void setTransition(std::uint64_t v) { transition_ = v; }

private:
  int no_ = 0;
  double delay_ = 0;
  std::string fileName_;
  std::uint64_t transition_ = 0;
};
