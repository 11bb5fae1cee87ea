// An animated GIF or APNG (or any PNG) as a document whose pages are its
// frames, repeated so that every page lasts the same time: a page lasts the
// greatest common divisor g of the frames' delays (in hundredths of a
// second) and a frame of delay d shows on d / g pages in a row. Frames with
// a delay of 0 take no part in the divisor and make no page; with no delay
// at all the animation lasts 1 second on one page.
//
// A GIF's frames are decoded at open and held. An APNG's are not: its frame
// list is read at open and a frame is composed when a page or the player
// asks for it (pages keep theirs in the picture cache), so an animation of
// thousands of frames holds a few. A page finds its frame through the
// running sums of the delays, so nothing is kept per page however many
// pages coprime delays make. Past maxPages pages (a hostile file) every
// frame with a delay gets one page of its own instead, with a log line.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lib/Model/Document/LMNonPDFDocument.h"
#include "Lib/Model/Document/LMPageObjectSource.h"

namespace plat {
class AnimationFrames;
}

class LMGIFDocument : public LMNonPDFDocument, public LMImageObjectSource {
public:
  // Keys of the PNG property dictionary.
  static constexpr const char *kLMCGImagePropertyAPNGDelayTime = "DelayTime";
  static constexpr const char *kLMCGImagePropertyAPNGLoopCount = "LoopCount";
  // The repeat count that stands for endless repetition.
  static constexpr long repeatForever = 2147483647;
  // The most pages the divisor may make.
  static constexpr std::uint64_t maxPages = std::uint64_t(1) << 20;
  // Frames and their pixels all together that an animation may hold.
  static constexpr std::size_t maxFrames = 10000;
  static constexpr std::uint64_t maxTotalPixels = std::uint64_t(1) << 27;

  ~LMGIFDocument() override;

  // Nothing when opened; by path, else by the bytes (possibly none).
  void open() override;
  // open:password: the file's frames, duration and loop count.
  void open(const std::string &path, const std::string &password) override;
  void openWithDataPassword(const LMBytes &data, const std::string &password) override;
  bool isOpened() const override;
  int getPageCount() override;
  std::shared_ptr<void> getPageObject(int pageNo) override;
  LMImageObject imageObject(int pageNo) override;
  bool servesPages() override { return !closing() && isOpened(); }

  // The frame list, each frame repeated for its pages: as many entries as
  // pages, each a reference to the frame's one image (an APNG's frames are
  // all composed for it).
  std::vector<plat::ImageRef> getAnimationImages() const;
  // Frame k of the frames that make pages (0-based), composed when the
  // animation is read frame by frame; null outside.
  plat::ImageRef frameImage(std::size_t k) const;
  // The animation read frame by frame, when it is.
  std::shared_ptr<plat::AnimationFrames> animationFrames() const;
  // The still image (no open fills it).
  plat::ImageRef getAnimationImage() const { return nullptr; }
  // The decoded frames, once each, and the page each one starts on (1-based).
  std::vector<plat::ImageRef> frames() const;
  std::vector<std::uint64_t> framePageStarts() const;
  // The file's number (0-based) of each of frames(): frames with a delay
  // of 0 make no page and are not among them.
  std::vector<std::size_t> frameNumbers() const;

  // +isAnimation:data: YES unless the path's extension is exactly "png"
  // and the picture (from the bytes when given, else the file) holds one
  // image.
  static bool isAnimationData(const std::string &path, const LMBytes &data);

  // The frame algorithm on delays in hundredths of a second: each frame's
  // page count (0 for a frame that makes none) and the total in
  // hundredths (100 when the delays add up to 0).
  struct Pages {
    std::vector<std::uint64_t> perFrame;
    std::uint64_t total = 0;
    std::uint64_t hundredths = 0;
  };
  static Pages pagesOfDelays(const std::vector<std::uint64_t> &delays);

protected:
  std::shared_ptr<LMPage> makePage(int pageNo) override;
  void releaseSource() override;

private:
  void openBytes(std::string_view bytes);
  // The frame of a page; -1 outside.
  long frameOfPage(int pageNo) const;

  bool openFrameByFrame(std::string_view bytes);

  mutable std::mutex framesLock;
  // Held frames; null entries for an animation read frame by frame, whose
  // frame k is lazyFrames' frame lazyIndex[k].
  std::optional<std::vector<plat::ImageRef>> images;
  std::shared_ptr<plat::AnimationFrames> lazyFrames;
  std::vector<std::size_t> lazyIndex;
  // Running sums of the frames' page counts: frame i covers the pages
  // after ends[i - 1] up to ends[i].
  std::vector<std::uint64_t> ends;
  // The file's number of each held frame.
  std::vector<std::size_t> numbers;
};
