// The report of a changed annotation, the object of the per-document
// "ModifiedAnnotation": what changed and what it was before. Target and old
// paths may be read on another thread than the one that set them, so they
// sit behind a lock.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/graphics/Geometry.h"

class LMAnnotation;

class LMModifiedCallback {
public:
  // The kinds of change.
  static constexpr long typeReread = 0;   // read back from the PDF after its data changed
  static constexpr long typePathList = 1; // its path list changed: oldPathList
  static constexpr long typeBounds = 2;   // its bounds changed: oldBounds
  using PathList = std::vector<std::vector<plat::Point>>;

  std::shared_ptr<LMAnnotation> target() const {
    std::lock_guard<std::mutex> hold(lock);
    return target_;
  }
  void setTarget(std::shared_ptr<LMAnnotation> v) {
    std::lock_guard<std::mutex> hold(lock);
    target_ = std::move(v);
  }
  long type() const { return type_; }
  void setType(long v) { type_ = v; }
  PathList oldPathList() const {
    std::lock_guard<std::mutex> hold(lock);
    return oldPathList_;
  }
  void setOldPathList(PathList v) {
    std::lock_guard<std::mutex> hold(lock);
    oldPathList_ = std::move(v);
  }
  const plat::Rect &oldBounds() const { return oldBounds_; }
  void setOldBounds(const plat::Rect &v) { oldBounds_ = v; }

private:
  mutable std::mutex lock;
  std::shared_ptr<LMAnnotation> target_;
  long type_ = typeReread;
  PathList oldPathList_;
  plat::Rect oldBounds_;
};
