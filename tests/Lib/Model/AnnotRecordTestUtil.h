// Stand-ins for the annotation record tests: a document whose folders,
// identifier and page count the test sets, and a page that answers the
// record's questions (dictionary values, destinations, link data) from
// tables and records what was written to it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "platform/base/FileManager.h"

namespace zztest {

// Backs the document interface with plain public fields, so a test sets the state directly.
// Opening, closing and playback do nothing, and the document reports itself as opened and stopped
// from the start.
class FakeDocument : public LMDocument {
public:
  void open() override {}
  void open(const std::string &, const std::string &) override {}
  void openWithDataPassword(const LMBytes &, const std::string &) override {}
  bool isOpened() const override { return true; }
  void close() override {}
  int getPageCount() override { return static_cast<int>(pages.size()); }
  std::shared_ptr<LMPage> page(int n) override {
    // Page numbers start at 1 while the vector starts at 0: page(1) gives pages[0], and 0 or a
    // number past the count gives null.
    return n >= 1 && n <= getPageCount() ? pages[static_cast<std::size_t>(n - 1)] : nullptr;
  }
  plat::ImageRef getPosterImage(plat::Size) override { return nullptr; }
  void play() override {}
  void pause() override {}
  bool isStop() override { return true; }
  bool isPause() override { return false; }
  std::optional<std::string> openedDir() const override { return opened; }
  std::optional<std::string> pathLinkCache() const override { return linkCache; }

  std::vector<std::shared_ptr<LMPage>> pages;
  std::optional<std::string> opened;
  std::optional<std::string> linkCache;
};

// Answers from its fields without looking at which annotation or link is asked about, so one set
// of answers serves them all. Counters and the `written` list let a test check what the record
// asked for and stored.
class FakePage : public LMPage {
public:
  FakePage(const std::shared_ptr<LMDocument> &doc, int n) : LMPage(doc, n) {}

  std::optional<plat::Value> getValueAnnotationKeyObjType(const std::shared_ptr<LMAnnotation> &, const std::string &key,
                                                          unsigned long) override {
    // Only the key is looked up; the requested object type is ignored, so a test must store the
    // value in the type it wants returned.
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  bool setStringValueAnnotationKey(const std::string &v, const std::shared_ptr<LMAnnotation> &,
                                   const std::string &key) override {
    // A write is recorded but not copied into `values`, so reading the same key afterwards still
    // gives the old answer or none.
    written.emplace_back(key, plat::Value::string(v));
    return true;
  }
  bool setIntValueAnnotationKey(int v, const std::shared_ptr<LMAnnotation> &, const std::string &key) override {
    written.emplace_back(key, plat::Value::int32(v));
    return true;
  }
  bool setBoolValueAnnotationKey(bool v, const std::shared_ptr<LMAnnotation> &, const std::string &key) override {
    written.emplace_back(key, plat::Value::boolean(v));
    return true;
  }
  bool setRealValueAnnotationKey(double v, const std::shared_ptr<LMAnnotation> &, const std::string &key) override {
    written.emplace_back(key, plat::Value::float64(v));
    return true;
  }
  std::optional<int> getDestPageNumberWithLink(const std::shared_ptr<LMLink> &) override {
    ++destAsks;
    // The initial answer 0 is a present value, not an empty optional. Both destination questions
    // share this answer and one counter.
    return destAnswer;
  }
  std::optional<int> destURItoDestPageNo(const std::shared_ptr<LMLink> &) override {
    ++destAsks;
    return destAnswer;
  }
  bool saveDataForLinkPath(const std::shared_ptr<LMLink> &, const std::string &path) override {
    // Counted before the write, so a failed save is included; the return value tells whether the
    // file was written.
    ++saves;
    return plat::FileManager::writeAtomically(path, linkData);
  }
  std::optional<std::string> dataForLink(const std::shared_ptr<LMLink> &) override { return linkData; }
  std::shared_ptr<LMAnnotation> getAnnotationWithRefNo(int refNo) override {
    // Searches in list order and returns the first match, so with duplicate reference numbers the
    // later ones are not reached.
    for (const auto &a : getAnnotations())
      if (a->refNo() == refNo) return a;
    return nullptr;
  }
  std::optional<plat::Rect> getBoundsAnnoation(const std::shared_ptr<LMAnnotation> &) override { return pdfRect; }
  bool laodLineDestDisplay(const std::shared_ptr<LMAnnotation> &) override {
    ++lineDestLoads;
    return true;
  }

  std::map<std::string, plat::Value> values;
  // Keeps the order of the writes and repeated keys, which a map would lose.
  std::vector<std::pair<std::string, plat::Value>> written;
  int destAnswer = 0;
  int destAsks = 0;
  std::string linkData;
  int saves = 0;
  plat::Rect pdfRect;
  int lineDestLoads = 0;
};

// A document of n fake pages.
inline std::shared_ptr<FakeDocument> fakeDocument(int pages) {
  auto doc = std::make_shared<FakeDocument>();
  // Pages are numbered from 1 in the order they are added, matching the lookup in page().
  for (int n = 1; n <= pages; ++n) doc->pages.push_back(std::make_shared<FakePage>(doc, n));
  return doc;
}

inline std::shared_ptr<FakePage> fakePage(const std::shared_ptr<FakeDocument> &doc, int n) {
  // The cast is unchecked, so it is valid only while `pages` holds FakePage objects. A number out
  // of range stays null.
  return std::static_pointer_cast<FakePage>(doc->page(n));
}

// An annotation of a kind on a page (or none).
inline std::shared_ptr<LMAnnotation> annotation(const std::string &type, const std::shared_ptr<LMPage> &page = nullptr,
                                                int refNo = 0) {
  // Built by hand, not read from a file: just the type, page and reference number are set here,
  // and a test adds whatever else it needs.
  auto a = std::make_shared<LMAnnotation>();
  a->setType(type);
  a->setPage(page);
  a->setRefNo(refNo);
  return a;
}

} // namespace zztest
