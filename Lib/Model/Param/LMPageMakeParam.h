// A page insertion, duplication or removal: the page acted on, where copies
// go, how often, and the page to show afterwards (0 means pageNo).
#pragma once

class LMPageMakeParam {
public:
  int pageNo() const { return pageNo_; }
  void setPageNo(int v) { pageNo_ = v; }
  // For a duplication: the page before which the copies are placed.
  int pageNoBefore() const { return pageNoBefore_; }
  void setPageNoBefore(int v) { pageNoBefore_ = v; }
  int count() const { return count_; }
  void setCount(int v) { count_ = v; }
  int complationPageNo() const { return complationPageNo_; }
  void setComplationPageNo(int v) { complationPageNo_ = v; }

private:
  int pageNo_ = 1;
  int pageNoBefore_ = 1;
  int count_ = 1;
  int complationPageNo_ = 1;
};
