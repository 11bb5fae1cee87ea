// A document of pages of given sizes and nothing else, for the view tests
// and benchmarks: page() makes (and keeps) a page model with those bounds,
// pageCachedOnly answers the kept ones only, unless every page counts as
// cached. Main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"

namespace zztest {

class SizedDocument : public LMDocument {
public:
  // sizes: one (width, height) a page.
  static std::shared_ptr<SizedDocument> make(std::vector<plat::Size> sizes,
                                             std::shared_ptr<LMPageConfig> config = nullptr) {
    auto doc = std::make_shared<SizedDocument>();
    doc->sizes = std::move(sizes);
    doc->setDocID("sized");
    if (!config) config = std::make_shared<LMPageConfig>();
    doc->setPageConfig(config);
    return doc;
  }
  static std::vector<plat::Size> uniform(int count, plat::Size size) { return std::vector<plat::Size>(count, size); }

  void open() override {}
  void open(const std::string &, const std::string &) override {}
  void openWithDataPassword(const LMBytes &, const std::string &) override {}
  bool isOpened() const override { return true; }
  void close() override { setClosing(true); }
  int getPageCount() override { return static_cast<int>(sizes.size()); }
  std::shared_ptr<LMPage> page(int pageNo) override {
    if (pageNo < 1 || pageNo > getPageCount()) return nullptr;
    ++pageLoads;
    auto found = pages.find(pageNo);
    if (found != pages.end()) return found->second;
    auto page = makePage ? makePage(shared_from_this(), pageNo) : std::make_shared<LMPage>(shared_from_this(), pageNo);
    const plat::Size s = sizes[pageNo - 1];
    page->setBounds({0, 0, s.width, s.height});
    pages[pageNo] = page;
    return page;
  }
  std::shared_ptr<LMPage> pageCachedOnly(int pageNo, bool) override {
    if (allCached) return page(pageNo);
    auto found = pages.find(pageNo);
    return found == pages.end() ? nullptr : found->second;
  }
  std::optional<double> getReadDirectionValue() const override { return direction; }
  plat::ImageRef getPosterImage(plat::Size) override { return nullptr; }
  void play() override {}
  void pause() override {}
  bool isStop() override { return true; }
  bool isPause() override { return false; }

  std::vector<plat::Size> sizes;
  // Makes the page models (plain LMPage without it).
  std::function<std::shared_ptr<LMPage>(const std::shared_ptr<LMDocument> &, int pageNo)> makePage;
  std::map<int, std::shared_ptr<LMPage>> pages;
  bool allCached = false;
  std::optional<double> direction = 1.0;
  long pageLoads = 0;
};

} // namespace zztest
