#include "Lib/Model/Document/LMDocument.h"

#include "platform/base/Log.h"

void LMDocument::startLoading() {
  int count;
  {
    std::lock_guard<std::mutex> hold(objectLock_);
    count = ++loading_;
  }
  plat::log::printf(plat::LogLevel::Debug, "startLoading loading count = %d", count);
}

void LMDocument::endLoading() {
  int count;
  {
    std::lock_guard<std::mutex> hold(objectLock_);
    count = --loading_;
  }
  plat::log::printf(plat::LogLevel::Debug, "endLoading loading count = %d", count);
}

std::string LMDocument::postName(const std::string &base) const {
  const std::string id = docID();
  if (id.empty()) {
    plat::log::warning("PostNameError");
    return "PostNameError";
  }
  return base + id;
}

bool LMDocument::isInvaliedPage(int pageNo) { return pageNo <= 0 || pageNo > getPageCount(); }
