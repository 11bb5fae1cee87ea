// What every document model other than the PDF one shares: the close that
// marks the model closing while it lets its source go, the open by path or
// bytes, one page model per page number kept until the close (guarded, for
// pages are asked for from tile and background threads), the poster image
// from page 1, the document identifier and the still-media answers.
//
// A model opens once on the calling thread; close belongs to the main
// thread. After a close every page request answers null, and pages made
// before it find their document no longer opened and draw nothing.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "Lib/Model/Document/LMDocument.h"

class LMNonPDFDocument : public LMDocument {
public:
  // sourceZoom stays 0 unless the kind sets it.
  LMNonPDFDocument() { setSourceZoom(0); }
  ~LMNonPDFDocument() override = default;

  // Nothing when opened; with a path open:password:, else
  // openWithData:password: with the bytes (then cleared when
  // clearsDataAfterOpen).
  void open() override;
  using LMDocument::open;
  // readyClosing; the page cache and the source released; closing NO.
  void close() override;

  std::optional<double> getReadDirectionValue() const override { return 1.0; }
  std::shared_ptr<LMPage> page(int pageNo) override { return pageCachedOnly(pageNo, false); }
  // Null for an invalid number or an unopened document; else the stored
  // page, or (unless cachedOnly) a new one from makePage, stored when made.
  std::shared_ptr<LMPage> pageCachedOnly(int pageNo, bool cachedOnly) override;
  // Page 1's thumbnail within the size, as a display copy.
  plat::ImageRef getPosterImage(plat::Size maxSize) override;
  // With a path, its identifier; with bytes, their SHA-256; else a new
  // random identifier.
  void updateDocID();

  void play() override {}
  void pause() override {}
  bool isStop() override { return !isOpened(); }
  bool isPause() override { return true; }

protected:
  // The page model for a number (null when none can be made).
  virtual std::shared_ptr<LMPage> makePage(int pageNo) = 0;
  // Lets the document's own source go (provider, lists, frames).
  virtual void releaseSource() = 0;
  virtual bool clearsDataAfterOpen() const { return true; }
  void dropPages();

private:
  // A footer page asks for the page before it while this is held.
  std::recursive_mutex pageMapLock;
  std::map<int, std::shared_ptr<LMPage>> pageMap;
};
