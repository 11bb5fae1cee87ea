/*
 * Presents an animated picture as pages of equal time, where a frame fills as many pages as its
 * delay needs. openBytes first tries openFrameByFrame, which leaves frames to be composed on
 * demand, and otherwise decodes all of them at once. Both use pagesOfDelays and framesWithPages to
 * fill images, ends and numbers, lists with one item for each frame that has pages, guarded by
 * framesLock. A page number leads through frameOfPage to a place in those lists, and from there to
 * a picture. LMGIFFrameSource follows the same path for playback and keeps a limited set of recent
 * pictures.
 */
#include "Lib/Model/Document/LMGIFDocument.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <sstream>

#include "Lib/Model/Page/LMImagesPage.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/graphics/AnimationFrames.h"
#include "platform/graphics/ImageSource.h"

namespace {

// Gives nullopt only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

plat::ImageSource::Limits frameLimits() {
  plat::ImageSource::Limits limits;
  limits.maxFrames = LMGIFDocument::maxFrames;
  limits.maxTotalPixels = LMGIFDocument::maxTotalPixels;
  return limits;
}

// A delay in hundredths of a second, to the nearest, halves to even; a
// frame of a GIF or PNG without one reads 0, one of any other kind 1.
std::uint64_t hundredths(plat::ImageSource::Type type, std::optional<double> delay) {
  switch (type) {
  case plat::ImageSource::Type::Gif:
  case plat::ImageSource::Type::Png:
  case plat::ImageSource::Type::Apng: break;
  default: return 1;
  }
  // The negated comparison below also catches NaN, which fails every comparison. As an example of
  // the rounding, 0.125 seconds is 12.5 hundredths and becomes 12.
  const double seconds = delay.value_or(0);
  if (!(seconds > 0) || !std::isfinite(seconds)) return 0;
  // A delay beyond a year is a damaged file; it still counts, capped.
  const double cs = std::nearbyint(std::min(seconds * 100, 3.2e9));
  return static_cast<std::uint64_t>(cs);
}

long loopCountOf(const plat::ImageSource &source) {
  const plat::ImageSource::Type t = source.type();
  if (t != plat::ImageSource::Type::Gif && t != plat::ImageSource::Type::Png && t != plat::ImageSource::Type::Apng)
    return LMGIFDocument::repeatForever;
  // A missing loop count and a stored 0 both mean repeating forever.
  const int loops = source.loopCount().value_or(0);
  return loops == 0 ? LMGIFDocument::repeatForever : loops;
}

} // namespace

// Closed here so that virtual calls made by close() still reach this class's overrides.
LMGIFDocument::~LMGIFDocument() { close(); }

namespace {

// The frames that make pages, and the page count up to and with each.
void framesWithPages(const LMGIFDocument::Pages &pages, std::vector<std::size_t> &frames,
                     std::vector<std::uint64_t> &ends) {
  // Page counts {2, 0, 3} give frames {0, 2} and ends {2, 5}. Skipping empty frames keeps ends
  // strictly rising, so that each place in it stands for a frame with pages; frameOfPage searches
  // it by halves.
  std::uint64_t running = 0;
  for (std::size_t i = 0; i < pages.perFrame.size(); ++i) {
    if (pages.perFrame[i] == 0) continue;
    running += pages.perFrame[i];
    frames.push_back(i);
    ends.push_back(running);
  }
}

} // namespace

// One page lasts the greatest common divisor of the delays, so each delay is a whole number of
// pages. Delays {10, 20, 5} have divisor 5 and sum 35, giving 2, 4 and 1 pages, 7 in all. A frame
// of zero delay gets none, unless it is the first and the whole comes to one page.
LMGIFDocument::Pages LMGIFDocument::pagesOfDelays(const std::vector<std::uint64_t> &delays) {
  Pages out;
  out.perFrame.assign(delays.size(), 0);
  if (delays.empty()) return out;
  std::uint64_t sum = 0, g = 0;
  for (std::uint64_t d : delays) {
    sum += d;
    // A zero delay would end Euclid's algorithm at once: it takes no part.
    if (d != 0) g = g == 0 ? d : std::gcd(g, d);
  }
  // When all delays are zero, the animation lasts one second: the divisor becomes 100, the count
  // below is 0, and the first frame gets the only page.
  out.hundredths = sum == 0 ? 100 : sum;
  if (g == 0) g = 100;
  const std::uint64_t count = sum / g;
  if (count <= 1) {
    // One page: the first frame.
    out.perFrame[0] = 1;
    out.total = 1;
    return out;
  }
  if (count > maxPages) {
    plat::log::warning("animation of " + std::to_string(count) + " pages at its common delay: one page a frame");
    // Pages no longer follow the delays here, but hundredths keeps their true sum, so the total
    // duration is unchanged.
    for (std::size_t i = 0; i < delays.size(); ++i) out.perFrame[i] = delays[i] ? 1 : 0;
  } else {
    for (std::size_t i = 0; i < delays.size(); ++i) out.perFrame[i] = delays[i] / g;
  }
  out.total = std::accumulate(out.perFrame.begin(), out.perFrame.end(), std::uint64_t(0));
  return out;
}

void LMGIFDocument::open() {
  // A failed read leaves images unset, so calling open again tries once more.
  if (isOpened()) return;
  if (!path().empty()) {
    open(path(), password());
  } else {
    openWithDataPassword(data(), password());
  }
}

void LMGIFDocument::open(const std::string &pathA, const std::string &) {
  close();
  std::optional<std::string> bytes = readFile(pathA);
  if (!bytes) plat::log::warning("picture " + pathA + " not read");
  // The view may point at a temporary that lives only until this call returns, so openBytes must
  // not keep it. An unread file goes on as empty input, which sets the duration to 0.
  openBytes(bytes ? *bytes : std::string());
  updateDocID();
}

void LMGIFDocument::openWithDataPassword(const LMBytes &bytes, const std::string &) {
  close();
  openBytes(bytes ? std::string_view(*bytes) : std::string_view());
  updateDocID();
}

// Members change only after everything has succeeded, so a false return lets openBytes start its
// whole read from an untouched state.
bool LMGIFDocument::openFrameByFrame(std::string_view bytes) {
  std::optional<plat::ImageSource::Header> header = plat::ImageSource::probe(bytes);
  if (!header || (header->type != plat::ImageSource::Type::Apng && header->type != plat::ImageSource::Type::Gif))
    return false;
  std::string error;
  plat::ImageSource::Limits limits = frameLimits();
  limits.maxPixels = std::min<std::uint64_t>(limits.maxPixels, maxFrameByFramePixels);
  // The frames are composed long after the view has ended, so the reader gets its own copy of the
  // bytes.
  std::shared_ptr<plat::AnimationFrames> lazy =
      plat::AnimationFrames::open(std::make_shared<const std::string>(bytes), limits, &error);
  // A damaged file is read whole, which says what is wrong; so is a
  // canvas too large to compose again and again.
  if (!lazy) return false;
  std::vector<std::uint64_t> delays;
  for (std::size_t i = 0; i < lazy->count(); ++i) delays.push_back(hundredths(header->type, lazy->delay(i)));
  const Pages pages = pagesOfDelays(delays);
  std::vector<std::size_t> index;
  std::vector<std::uint64_t> sums;
  framesWithPages(pages, index, sums);
  const long loops = lazy->loopCount().value_or(0);
  {
    std::lock_guard<std::mutex> hold(framesLock);
    // Null placeholders, one for each frame with pages: they mark the document opened and give the
    // frame count, while the pictures come from lazyFrames. All four members are set under one
    // lock, so no reader sees lists that do not match.
    images = std::vector<plat::ImageRef>(index.size());
    lazyFrames = std::move(lazy);
    numbers = std::move(index);
    ends = std::move(sums);
  }
  setDuration(static_cast<double>(pages.hundredths) / 100.0);
  setRepeatCount(loops == 0 ? repeatForever : loops);
  return true;
}

void LMGIFDocument::openBytes(std::string_view bytes) {
  if (openFrameByFrame(bytes)) return;
  std::string error;
  std::optional<plat::ImageSource> source = plat::ImageSource::read(bytes, frameLimits(), &error);
  if (!source || source->count() == 0) {
    // Empty input brings no second warning, as open has already reported a file it could not read.
    // images stays unset on this path.
    if (!bytes.empty()) plat::log::warning("animation not read: " + error);
    setRepeatCount(repeatForever);
    setDuration(0);
    return;
  }
  std::vector<std::uint64_t> delays;
  std::vector<plat::ImageRef> decoded;
  for (std::size_t i = 0; i < source->count(); ++i) {
    delays.push_back(hundredths(source->type(), source->delay(i)));
    decoded.push_back(source->image(i));
  }
  const Pages pages = pagesOfDelays(delays);
  std::vector<std::uint64_t> sums;
  std::vector<std::size_t> keptNumbers;
  framesWithPages(pages, keptNumbers, sums);
  std::vector<plat::ImageRef> kept;
  // Pictures without pages are dropped. Delays {10, 0, 5} keep file frames 0 and 2, so place 1 in
  // images is file frame 2, as numbers records.
  for (std::size_t i : keptNumbers) kept.push_back(decoded[i]);
  {
    std::lock_guard<std::mutex> hold(framesLock);
    images = std::move(kept);
    ends = std::move(sums);
    numbers = std::move(keptNumbers);
  }
  setDuration(static_cast<double>(pages.hundredths) / 100.0);
  setRepeatCount(loopCountOf(*source));
}

bool LMGIFDocument::isOpened() const {
  std::lock_guard<std::mutex> hold(framesLock);
  return images.has_value();
}

int LMGIFDocument::getPageCount() {
  std::lock_guard<std::mutex> hold(framesLock);
  return ends.empty() ? 0 : static_cast<int>(ends.back());
}

// Returns the place among the kept frames, not the frame's number in the file, or -1 outside the
// pages. With ends {2, 5}, page 2 gives 0 and page 3 gives 1.
long LMGIFDocument::frameOfPage(int pageNo) const {
  std::lock_guard<std::mutex> hold(framesLock);
  if (pageNo < 1 || ends.empty() || static_cast<std::uint64_t>(pageNo) > ends.back()) return -1;
  // The first frame whose run ends at or after the page.
  auto at = std::lower_bound(ends.begin(), ends.end(), static_cast<std::uint64_t>(pageNo));
  return static_cast<long>(at - ends.begin());
}

LMImageObject LMGIFDocument::imageObject(int pageNo) {
  // frameOfPage takes framesLock itself, so it must run before the lock below. The document may
  // close in between, hence the second check of images.
  const long frame = frameOfPage(pageNo);
  if (frame < 0) return {};
  std::lock_guard<std::mutex> hold(framesLock);
  if (!images || static_cast<std::size_t>(frame) >= images->size()) return {};
  if (!lazyFrames) return (*images)[static_cast<std::size_t>(frame)];
  LMImageFrame lazy;
  lazy.pixelWidth = lazyFrames->pixelWidth();
  lazy.pixelHeight = lazyFrames->pixelHeight();
  lazy.scale = lazyFrames->scale();
  // The page holds the document weakly, as it holds any picture.
  std::weak_ptr<LMGIFDocument> weak = std::static_pointer_cast<LMGIFDocument>(shared_from_this());
  // Capturing a weak pointer keeps the picture from holding the document alive. Once the document
  // is gone or no longer serves pages, loading gives null.
  lazy.load = [weak, frame] {
    std::shared_ptr<LMGIFDocument> d = weak.lock();
    return d && d->servesPages() ? d->frameImage(static_cast<std::size_t>(frame)) : nullptr;
  };
  return lazy;
}

// k is a place among the kept frames; numbers turns it into the file's own frame index.
plat::ImageRef LMGIFDocument::frameImage(std::size_t k) const {
  std::shared_ptr<plat::AnimationFrames> lazy;
  std::size_t index = 0;
  {
    std::lock_guard<std::mutex> hold(framesLock);
    if (!images || k >= images->size()) return nullptr;
    if (!lazyFrames) return (*images)[k];
    // With its own reference, the composing below runs outside the lock: other readers need not
    // wait, and a release meanwhile cannot destroy the reader in use.
    lazy = lazyFrames;
    index = numbers[k];
  }
  std::string error;
  plat::ImageRef image = lazy->frame(index, &error);
  if (!image) plat::log::warning("animation frame " + std::to_string(index + 1) + " not read: " + error);
  return image;
}

std::shared_ptr<plat::AnimationFrames> LMGIFDocument::animationFrames() const {
  std::lock_guard<std::mutex> hold(framesLock);
  return lazyFrames;
}

// The const is cast away because a shared pointer to a const picture does not convert to one to
// void.
std::shared_ptr<void> LMGIFDocument::getPageObject(int pageNo) {
  LMImageObject object = imageObject(pageNo);
  if (const auto *image = std::get_if<plat::ImageRef>(&object)) return std::const_pointer_cast<plat::Image>(*image);
  // A frame composed when asked is composed now and held by the caller alone.
  if (const auto *frame = std::get_if<LMImageFrame>(&object); frame && frame->load)
    return std::const_pointer_cast<plat::Image>(frame->load());
  return nullptr;
}

// Repeats each frame once for each of its pages: ends {2, 5} give the first picture twice and the
// second three times, as shared pointers and not copies of pixels. For a document read frame by
// frame, this composes every kept frame.
std::vector<plat::ImageRef> LMGIFDocument::getAnimationImages() const {
  std::vector<plat::ImageRef> list = frames();
  std::vector<std::uint64_t> runs;
  {
    std::lock_guard<std::mutex> hold(framesLock);
    runs = ends;
  }
  std::vector<plat::ImageRef> out;
  std::uint64_t previous = 0;
  // The list and the runs are read under separate locks, so both lengths are tested in case the
  // document closed in between.
  for (std::size_t i = 0; i < list.size() && i < runs.size(); ++i) {
    out.insert(out.end(), static_cast<std::size_t>(runs[i] - previous), list[i]);
    previous = runs[i];
  }
  return out;
}

std::vector<plat::ImageRef> LMGIFDocument::frames() const {
  std::size_t count = 0;
  {
    std::lock_guard<std::mutex> hold(framesLock);
    if (!lazyFrames) return images.value_or(std::vector<plat::ImageRef>{});
    // images has a value whenever lazyFrames is set, as the two are set and released together. The
    // lock must end before the loop, because frameImage takes it.
    count = images->size();
  }
  std::vector<plat::ImageRef> out;
  for (std::size_t k = 0; k < count; ++k) out.push_back(frameImage(k));
  return out;
}

std::shared_ptr<LMGIFFrameSource> LMGIFDocument::animationSource() const {
  return std::make_shared<LMGIFFrameSource>(std::static_pointer_cast<const LMGIFDocument>(shared_from_this()));
}

// The page count is read once, here. If the document closes later, value still finds out through
// frameOfPage.
LMGIFFrameSource::LMGIFFrameSource(const std::shared_ptr<const LMGIFDocument> &d, std::size_t budgetA)
    : doc(d), budget(budgetA) {
  std::lock_guard<std::mutex> hold(d->framesLock);
  pages = d->ends.empty() ? 0 : static_cast<std::size_t>(d->ends.back());
}

std::size_t LMGIFFrameSource::heldBytes() const {
  std::size_t bytes = 0;
  // Counts four bytes a pixel, so 4000 by 3000 comes to 48,000,000. Widening the first factor
  // makes the whole product a size_t.
  for (const Held &h : held) bytes += std::size_t(h.image->pixelWidth()) * h.image->pixelHeight() * 4;
  return bytes;
}

// Matches the picture object itself, not its pixels, and only among those still held.
std::optional<std::size_t> LMGIFFrameSource::frameOf(const plat::ImageRef &image) const {
  for (const Held &h : held)
    if (h.image == image) return h.frame;
  return std::nullopt;
}

plat::AnimValue LMGIFFrameSource::value(std::size_t index) {
  std::shared_ptr<const LMGIFDocument> d = doc.lock();
  if (!d || index >= pages) return {};
  // Indexes start at 0 and pages at 1. Pictures are held by frame, so all the pages of one frame
  // share a single picture.
  const long frame = d->frameOfPage(static_cast<int>(index + 1));
  if (frame < 0) return {};
  const std::size_t k = static_cast<std::size_t>(frame);
  auto at = std::find_if(held.begin(), held.end(), [k](const Held &h) { return h.frame == k; });
  if (at != held.end()) {
    // The latest shown goes last, the first to go is the one longest unseen.
    std::rotate(at, at + 1, held.end());
    return held.back().image;
  }
  plat::ImageRef image = d->frameImage(k);
  if (!image) return {};
  ++made;
  // The newest goes to the back and the loop drops from the front. It stops at one picture, so a
  // frame larger than the whole budget is still held.
  held.push_back({k, image});
  while (held.size() > 1 && (held.size() > maxHeld || heldBytes() > budget)) held.erase(held.begin());
  // Measured after dropping, so this is the most ever kept between calls.
  mostBytes = std::max(mostBytes, heldBytes());
  return image;
}

// Ends {2, 5} give starts {1, 3}, the first page of each kept frame.
std::vector<std::uint64_t> LMGIFDocument::framePageStarts() const {
  std::lock_guard<std::mutex> hold(framesLock);
  std::vector<std::uint64_t> starts;
  std::uint64_t previous = 0;
  for (std::uint64_t end : ends) {
    starts.push_back(previous + 1);
    previous = end;
  }
  return starts;
}

std::vector<std::size_t> LMGIFDocument::frameNumbers() const {
  std::lock_guard<std::mutex> hold(framesLock);
  return numbers;
}

// Only a name ending in png is examined; others count as animation unread. A PNG is refused only
// if it reads as exactly one frame, so one that cannot be read counts as animation too.
bool LMGIFDocument::isAnimationData(const std::string &pathA, const LMBytes &bytes) {
  if (plat::Paths::extension(pathA) != "png") return true;
  std::string fromFile;
  if (!bytes) fromFile = readFile(pathA).value_or("");
  const std::string_view view = bytes ? std::string_view(*bytes) : std::string_view(fromFile);
  // An APNG's frames are counted from its frame list, never decoded.
  std::optional<plat::ImageSource::Header> header = plat::ImageSource::probe(view);
  if (header && header->type == plat::ImageSource::Type::Apng) {
    std::unique_ptr<plat::AnimationFrames> frames =
        plat::AnimationFrames::open(std::make_shared<const std::string>(view), frameLimits());
    // An APNG that does not open this way goes on to the whole read below.
    if (frames) return frames->count() != 1;
  }
  std::optional<plat::ImageSource> source = plat::ImageSource::read(view, frameLimits());
  return !(source && source->count() == 1);
}

std::shared_ptr<LMPage> LMGIFDocument::makePage(int pageNo) {
  return LMImagesPage::initWithDocumentPageNo(shared_from_this(), pageNo);
}

// The lock, declared last, is released first, so the old pictures are freed outside it. A frame
// being composed meanwhile keeps the reader alive through its own reference.
void LMGIFDocument::releaseSource() {
  std::optional<std::vector<plat::ImageRef>> dropped;
  std::shared_ptr<plat::AnimationFrames> droppedFrames;
  std::lock_guard<std::mutex> hold(framesLock);
  dropped.swap(images);
  droppedFrames.swap(lazyFrames);
  ends.clear();
  numbers.clear();
}
