// An animated GIF or APNG (or any PNG) as a document whose pages are its
// frames, repeated so that every page lasts the same time: a page lasts the
// greatest common divisor g of the frames' delays (in hundredths of a
// second) and a frame of delay d shows on d / g pages in a row. Frames with
// a delay of 0 take no part in the divisor and make no page; with no delay
// at all the animation lasts 1 second on one page.
//
// A GIF's or APNG's frames are not decoded at open: its frame list is read
// (every block checked) and a frame is composed when a page or the player
// asks for it (pages keep theirs in the picture cache, the player in its
// frame source), so an animation of thousands of frames holds a few. Other
// pictures are read whole. A page finds its frame through the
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
#include "platform/layer/Animation.h"

namespace plat {
class AnimationFrames;
}

class LMGIFDocument;

// An animation's pages as the keyframes of its player: a page's frame is
// composed when it is shown and kept while it is among the latest shown,
// at most maxHeld of them and within a budget of bytes (the frame shown
// always), so playing holds a few frames however many the file has.
// Main thread, as the layer that asks.
class LMGIFFrameSource : public plat::KeyframeSource {
public:
  static constexpr std::size_t maxHeld = 3;
  static constexpr std::size_t defaultBudget = std::size_t(16) << 20;

  LMGIFFrameSource(const std::shared_ptr<const LMGIFDocument> &doc, std::size_t budget = defaultBudget);
  std::size_t count() const override { return pages; }
  // The frame of page index + 1; no value when the document is gone or the
  // frame does not decode.
  plat::AnimValue value(std::size_t index) override;

  // What is held now, the most bytes ever held, and frames composed.
  std::size_t heldFrames() const { return held.size(); }
  std::size_t heldBytes() const;
  std::size_t mostHeldBytes() const { return mostBytes; }
  std::size_t madeFrames() const { return made; }
  // The frame (among the frames that make pages, 0-based) of an image this
  // source gave and still holds.
  std::optional<std::size_t> frameOf(const plat::ImageRef &image) const;

private:
  std::weak_ptr<const LMGIFDocument> doc;
  std::size_t pages = 0;
  std::size_t budget;
  struct Held {
    std::size_t frame;
    plat::ImageRef image;
  };
  std::vector<Held> held; // the latest shown last
  std::size_t mostBytes = 0;
  std::size_t made = 0;
};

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
  // The largest canvas of an animation read frame by frame (128 MB of
  // pixels, composed again for each frame shown): a larger one is read
  // whole, within the limits above.
  static constexpr std::uint64_t maxFrameByFramePixels = std::uint64_t(1) << 25;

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
  // pages, each a reference to the frame's one image (the frames are all
  // composed for it).
  std::vector<plat::ImageRef> getAnimationImages() const;
  // The pages as keyframes composed when shown: what the player plays.
  std::shared_ptr<LMGIFFrameSource> animationSource() const;
  // The frame of a page (0-based among the frames that make pages); -1
  // outside.
  long frameOfPage(int pageNo) const;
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
  friend class LMGIFFrameSource;
  void openBytes(std::string_view bytes);

  bool openFrameByFrame(std::string_view bytes);

  mutable std::mutex framesLock;
  // Held frames; null entries for an animation read frame by frame, whose
  // frame k is lazyFrames' frame numbers[k].
  std::optional<std::vector<plat::ImageRef>> images;
  std::shared_ptr<plat::AnimationFrames> lazyFrames;
  // Running sums of the frames' page counts: frame i covers the pages
  // after ends[i - 1] up to ends[i].
  std::vector<std::uint64_t> ends;
  // The file's number of each frame that makes pages.
  std::vector<std::size_t> numbers;
};
