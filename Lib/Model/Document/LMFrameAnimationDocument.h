// A frame animation: an archive of frame pictures, usually with an XML
// frame list giving the title, description, default delay and transition,
// repeat count and each frame's number, delay, picture and transition. Its
// pages are the frames in play order (by number, ties in list order); every
// frame page exists from the open to the close.
//
// Without a frame list, or with one that does not read (damaged, an entity
// declaration, too deep), the pictures in plain name order play once at
// 0.1 seconds each. A list without FRAME_LIST has no frames.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lib/Model/Document/LMArchiveDocument.h"

class LMCompressDataEntry;
class LMFrameAnimationPage;

class LMFrameAnimationDocument : public LMArchiveDocument {
public:
  ~LMFrameAnimationDocument() override;

  // openInit: the entries, the frame list, the binding of frames to
  // pictures and the total duration. The password takes no part.
  void openInit(const std::string &password) override;
  // loadXMLWithData: the frame pages from a frame list (none: the fallback).
  void loadXMLWithData(const LMBytes &bytes);
  bool isOpened() const override;

  int getPageCount() override;
  std::shared_ptr<LMPage> pageCachedOnly(int pageNo, bool cachedOnly) override;
  // The picture entry at a position in name order.
  std::shared_ptr<LMCompressDataEntry> pageEntry(int pageNo) override;
  void *getDocumentPtr() const override;
  std::vector<std::shared_ptr<LMCompressDataEntry>> pageEntries() const;
  std::vector<std::shared_ptr<LMFrameAnimationPage>> pages() const;

  std::string desc() const { return desc_; }
  double defaultDelay() const { return defaultDelay_; }
  std::uint64_t defaultTransition() const { return defaultTransition_; }

protected:
  std::shared_ptr<LMPage> makePage(int) override { return nullptr; }
  void releaseSource() override;

private:
  void buildFallback();

  std::optional<std::vector<std::shared_ptr<LMCompressDataEntry>>> entries;
  std::optional<std::vector<std::shared_ptr<LMFrameAnimationPage>>> frames;
  std::string desc_;
  double defaultDelay_ = 0.1;
  std::uint64_t defaultTransition_ = 0;
};

// Frame-list numbers: leading white space skipped, an optional sign, then
// digits (and for a decimal, a fraction and exponent); 0 when there are none.
long long LMFrameListInteger(std::string_view text);
float LMFrameListFloat(std::string_view text);
