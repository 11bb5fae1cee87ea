// The request and working state of one XFDF export or import: the file or
// the bytes, what is exported (pages, kinds of annotation, one target,
// annotations and or fields), the delegate handed to touched annotations,
// and the XML being written or read. Lives for one operation, on one
// thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Lib/Model/Document/LMDocument.h"

class LMAnnotation;
class LMAnnotationDelegate;
namespace plat::xml {
class Document;
class Node;
} // namespace plat::xml

class LMXFDFParam {
public:
  // kindAccepts bits.
  static constexpr unsigned kindAnnots = 0x1;
  static constexpr unsigned kindFields = 0x2;

  // Export: YES when pageAccepts is empty or holds the page number.
  bool isInPageAccepts(int pageNo) const {
    if (pageAccepts_.empty()) return true;
    for (int n : pageAccepts_)
      if (n == pageNo) return true;
    return false;
  }
  // Export: YES when typeAccepts is empty or holds the kind.
  bool isInTypeAccepts(const std::string &kind) const {
    if (typeAccepts_.empty()) return true;
    for (const std::string &t : typeAccepts_)
      if (t == kind) return true;
    return false;
  }

  // Empty for none. Export: written atomically when set; import: read when
  // a file is there.
  const std::string &path() const { return path_; }
  void setPath(std::string v) { path_ = std::move(v); }
  // The XFDF bytes written (export) or read when path names no file
  // (import); null for none.
  LMBytes data() const { return data_; }
  void setData(LMBytes v) { data_ = std::move(v); }
  const std::vector<int> &pageAccepts() const { return pageAccepts_; }
  void setPageAccepts(std::vector<int> v) { pageAccepts_ = std::move(v); }
  const std::vector<std::string> &typeAccepts() const { return typeAccepts_; }
  void setTypeAccepts(std::vector<std::string> v) { typeAccepts_ = std::move(v); }
  std::shared_ptr<LMAnnotation> targetAnnotation() const { return targetAnnotation_; }
  void setTargetAnnotation(std::shared_ptr<LMAnnotation> v) { targetAnnotation_ = std::move(v); }
  unsigned kindAccepts() const { return kindAccepts_; }
  void setKindAccepts(unsigned v) { kindAccepts_ = v; }
  std::shared_ptr<LMAnnotationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<LMAnnotationDelegate> &v) { delegate_ = v; }

  //----- working state
  // The element written under (export) or being read (import).
  std::shared_ptr<plat::xml::Node> currentNode() const { return currentNode_; }
  void setCurrentNode(std::shared_ptr<plat::xml::Node> v) { currentNode_ = std::move(v); }
  // The parsed input of an import.
  std::shared_ptr<plat::xml::Document> currentDocument() const { return currentDocument_; }
  void setCurrentDocument(std::shared_ptr<plat::xml::Document> v) { currentDocument_ = std::move(v); }
  // A writer wrote the one target: the walk stops.
  bool breakExport() const { return breakExport_; }
  void setBreakExport(bool v) { breakExport_ = v; }
  // Import: each page's annotations by name, made at the page's first
  // element and kept up to date, so that a file of thousands of
  // annotations is matched in linear time.
  using NameIndex = std::unordered_map<std::string, std::weak_ptr<LMAnnotation>>;
  std::map<int, NameIndex> &annotationNames() { return annotationNames_; }

  //----- what an import brought in
  // The annotation elements made into annotations or applied to one.
  int importedAnnotations() const { return imported_; }
  // The annotation elements that did not come in, and why: the first
  // maxSkipReasons of them, one line each.
  int skippedAnnotations() const { return skipped_; }
  const std::vector<std::string> &skipReasons() const { return skipReasons_; }
  void noteImported() { ++imported_; }
  void noteSkipped(std::string why) {
    ++skipped_;
    if (skipReasons_.size() < maxSkipReasons) skipReasons_.push_back(std::move(why));
  }
  static constexpr std::size_t maxSkipReasons = 100;

private:
  std::string path_;
  LMBytes data_;
  std::vector<int> pageAccepts_;
  std::vector<std::string> typeAccepts_;
  std::shared_ptr<LMAnnotation> targetAnnotation_;
  unsigned kindAccepts_ = kindAnnots | kindFields;
  std::weak_ptr<LMAnnotationDelegate> delegate_;
  std::shared_ptr<plat::xml::Node> currentNode_;
  std::shared_ptr<plat::xml::Document> currentDocument_;
  bool breakExport_ = false;
  std::map<int, NameIndex> annotationNames_;
  int imported_ = 0;
  int skipped_ = 0;
  std::vector<std::string> skipReasons_;
};
