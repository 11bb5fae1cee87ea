// The split view of the document window: the platform's, with a weak source
// it never asks (the window controller's side column is one).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/app/SplitView.h"

class DIDAZSplitViewSource {
public:
  virtual ~DIDAZSplitViewSource() = default;
  virtual std::int16_t maskIndex() const = 0;
};

class DIDAZSplitView : public plat::SplitView {
public:
  static std::shared_ptr<DIDAZSplitView> create(const plat::Rect &frame = {}) {
    return std::make_shared<DIDAZSplitView>(frame);
  }
  explicit DIDAZSplitView(const plat::Rect &frame = {}) : plat::SplitView(frame) {}

  std::shared_ptr<DIDAZSplitViewSource> source() const { return source_.lock(); }
  void setSource(std::weak_ptr<DIDAZSplitViewSource> s) { source_ = std::move(s); }

private:
  std::weak_ptr<DIDAZSplitViewSource> source_;
};
