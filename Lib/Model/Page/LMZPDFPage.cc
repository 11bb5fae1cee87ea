// The PDF page: its rectangle, rendering window, label, page images, slices
// and thumbnails.
#include "Lib/Model/Page/LMZPDFPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMZPDFPageInternal.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileManager.h"
#include "platform/base/Paths.h"
#include "platform/base/Performer.h"
#include "platform/graphics/BitmapContext.h"

namespace {

// The intersection of two rectangles given by origin and size (sizes are
// not negative); the zero rectangle when they do not meet.
plat::Rect meet(const plat::Rect &a, const plat::Rect &b) {
  // A crop box of 600 x 800 at (0, 0) and a media box of 600 x 800 at (50, 50) meet in 550 x 750
  // at (50, 50).
  const double x1 = std::max(a.origin.x, b.origin.x), y1 = std::max(a.origin.y, b.origin.y);
  const double x2 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const double y2 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
  // Rectangles that only touch count as apart, and the negated test sends NaN the same way.
  if (!(x2 > x1 && y2 > y1)) return {};
  return {x1, y1, x2 - x1, y2 - y1};
}

// A buffer the engine did not fill shows white, not the zeroes it was made
// with.
void whiten(LMImage &image) {
  if (std::uint8_t *buffer = image.buffer()) std::memset(buffer, 0xff, static_cast<std::size_t>(image.size()));
}

} // namespace

LMZPDFPage::LMZPDFPage(const std::shared_ptr<LMZPDFDocument> &document, int pageNo) : LMPage(document, pageNo) {
  // Without a document the engine pointers stay null and the sizes 0, which the render methods
  // test for.
  if (!document) return;
  std::vector<std::weak_ptr<LMForm>> forms;
  // Forms are kept weakly, so the page does not prolong their life beyond the document's list.
  for (const std::shared_ptr<LMForm> &f : document->getForms()) forms.push_back(f);
  setForms(std::move(forms));
  parse = document->mainEngine();
  page = document->pageEngine();
  thumb = document->thumbEngine();
  if (!parse) return;
  // The zeros matter: if the engine writes no boxes, the two empty rectangles do not meet and the
  // page stays without area.
  float cx = 0, cy = 0, cw = 0, ch = 0, mx = 0, my = 0, mw = 0, mh = 0;
  parse->GetCropRect(pageNo, cx, cy, cw, ch);
  parse->GetMediaRect(pageNo, mx, my, mw, mh);
  const plat::Rect visible = meet({cx, cy, cw, ch}, {mx, my, mw, mh});
  // An unusable zoom counts as 1, so the divisions below stay finite. With a zoom of 2, a box 1200
  // wide gives a page 600 wide.
  const double zoom = lmzpdf::finitePositive(document->sourceZoom()) ? document->sourceZoom() : 1;
  // Leaving here keeps pageWidth_ at 0; every render method below checks it before dividing by it.
  if (!lmzpdf::finitePositive(visible.size.width / zoom) || !lmzpdf::finitePositive(visible.size.height / zoom)) return;
  pageWidth_ = visible.size.width / zoom;
  pageHeight_ = visible.size.height / zoom;
  pageOffsetX_ = visible.origin.x / zoom;
  pageOffsetY_ = visible.origin.y / zoom;
  setBounds({0, 0, pageWidth_, pageHeight_});
}

// The unchecked cast holds because the constructor accepts no other kind of document. The result
// is null once the document is gone.
std::shared_ptr<LMZPDFDocument> LMZPDFPage::document() const { return std::static_pointer_cast<LMZPDFDocument>(doc()); }

bool LMZPDFPage::isClosing() const {
  std::shared_ptr<LMDocument> d = doc();
  return !d || d->closing();
}

DiDAZZezevo_lib *LMZPDFPage::renderEngine() const { return page ? page : parse; }

DiDAZZezevo_lib *LMZPDFPage::thumbnailEngine() const { return thumb ? thumb : parse; }

// The engine must not be null, and the caller owes a RemoveRendererClone on every path after this
// call.
int LMZPDFPage::makeClone(DiDAZZezevo_lib *engine) const {
  std::shared_ptr<LMDocument> d = doc();
  const std::string password = d ? d->password() : "";
  return engine->MakeRendererClone(nullptr, password.c_str(), password.c_str(), nullptr, nullptr, 0, 0, 0, 0, 0, -1, 16,
                                   10);
}

double LMZPDFPage::zoomForWidth(double width) const {
  std::shared_ptr<LMDocument> d = doc();
  const double sourceZoom = d ? d->sourceZoom() : 1;
  // The width is cut to whole units first: with a source zoom of 2 and a page 600 wide, 300.7
  // becomes 300 and gives 100 per cent. pageWidth_ must be positive, which renderPageImage checks
  // before calling.
  return sourceZoom * std::floor(static_cast<float>(width)) / pageWidth_ * 100;
}

//------------------------------------------------------------------------
// the rendering window
//------------------------------------------------------------------------

bool LMZPDFPage::isValiedRenderingPageMaxPageNo(int minPageNo, int maxPageNo) const {
  std::shared_ptr<LMDocument> d = doc();
  if (!d || d->closing()) return false;
  std::shared_ptr<LMPageConfig> config = d->getPageConfig();
  // A document without a configuration is treated as having the range test on.
  const bool test = config ? config->valiedRanderingPageTest() : true;
  // Both bounds at 0 mean that no window is set, so every page passes. Otherwise both ends are
  // included: with 3 to 7, pages 3 and 7 pass and page 8 does not.
  if ((minPageNo != 0 || maxPageNo != 0) && test) {
    const int n = pageNo();
    if (n < minPageNo || n > maxPageNo) return false;
  }
  return true;
}

std::optional<bool> LMZPDFPage::isValiedRanderingPage() {
  std::shared_ptr<LMDocument> d = doc();
  if (!d) return false;
  return isValiedRenderingPageMaxPageNo(d->renderingRangeMinPageNo(), d->renderingRangeMaxPageNo());
}

int LMZPDFPage::AnnotAbortCheckCbk(void *data) {
  // data is cast straight back, so it must have been passed as an LMZPDFPage pointer. The answer
  // is inverted for the engine, 1 to stop, and a missing answer counts as outside the window.
  return static_cast<LMZPDFPage *>(data)->isValiedRanderingPage().value_or(false) ? 0 : 1;
}

int LMZPDFPage::PagePiceAbortCheckCbk(void *data) {
  auto *p = static_cast<LMZPDFPage *>(data);
  if (p->isValiedRanderingPage().value_or(false)) return 0;
  // Marked only when the render is being stopped, so the tile is drawn again later;
  // PageAbortCheckCbk marks the thumbnail instead.
  p->setNeedDisplayTile(true);
  return 1;
}

int LMZPDFPage::PageAbortCheckCbk(void *data) {
  auto *p = static_cast<LMZPDFPage *>(data);
  if (p->isValiedRanderingPage().value_or(false)) return 0;
  p->setNeedDisplayThumbnail(true);
  return 1;
}

//------------------------------------------------------------------------
// label
//------------------------------------------------------------------------

std::string LMZPDFPage::pageLabel() {
  if (isClosing()) return "";
  // The fallback number is stored like a real label, so the engine is asked once and later calls
  // end here.
  if (std::optional<std::string> stored = storedPageLabel()) return *stored;
  wchar_t buffer[256] = {};
  const int n = parse ? parse->GetPageLabel(pageNo(), buffer, 256) : 0;
  // The engine may report more characters than fit: the cap of 255 keeps the conversion inside the
  // 256-element buffer.
  const std::string label = n < 1 ? std::to_string(pageNo()) : ToNSString(buffer, std::min(n, 255));
  setPageLabel(label);
  return label;
}

//------------------------------------------------------------------------
// thumbnails, page images and slices
//------------------------------------------------------------------------

std::shared_ptr<LMImage> LMZPDFPage::getThumbnailImage(const std::shared_ptr<LMImage> &request) {
  if (isClosing() || !request) return nullptr;
  std::shared_ptr<LMDocument> d = doc();
  const double z = d->sourceZoom();
  const plat::Size max = request->maxSize();
  const plat::Size b = getBounds().size;
  if (!lmzpdf::finitePositive(b.width) || !lmzpdf::finitePositive(b.height) || !lmzpdf::finitePositive(pageWidth_))
    return nullptr;
  // The smaller ratio keeps the page's shape inside z times the requested box. A 600 x 800 page
  // asked for at 150 x 150 with z = 2 gives min(0.5, 0.375) = 0.375, so 225 x 300 pixels.
  const double s = std::min(z * max.width / b.width, z * max.height / b.height);
  const double w = b.width * s, h = b.height * s;
  if (!(w >= 1 && h >= 1)) return nullptr;
  // For the same example this is 225 / 600 * 100 / 2 = 18.75 per cent.
  const double zoomPercent = std::floor(static_cast<float>(w)) / pageWidth_ * 100 / z;
  // Tests the request's own page window, not the document's. It runs before the render, after it
  // and after createImage, so a request that has gone stale answers null instead of an image.
  auto inRange = [&] {
    return !request->valiedTest() || isValiedRenderingPageMaxPageNo(request->getMinPageNo(), request->getMaxPageNo());
  };
  if (!inRange()) return nullptr;
  // The page with its annotations, as the window shows it. Once the
  // document changed, only the main object holds what was added, changed
  // or saved since the open; until then the thumbnails' own object draws,
  // out of the way of the page's loading.
  DiDAZZezevo_lib *engine = d->changedSinceOpen() && parse ? parse : thumbnailEngine();
  if (!engine) return nullptr;
  auto image = std::make_shared<LMImage>(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), 8, 24);
  image->setPageNo(pageNo());
  if (!image->buffer()) return nullptr;
  const int clone = makeClone(engine);
  // No abort test is passed, so this render runs to its end and the range test afterwards drops an
  // unwanted result.
  const int result = engine->RenderPage(pageNo(), zoomPercent, image->buffer(), static_cast<int>(image->bytesPerRow()),
                                        static_cast<int>(image->width()), static_cast<int>(image->height()), 0, 0,
                                        nullptr, nullptr, 1, clone);
  ++engineRenders_;
  // Set whatever the result was; from here on reserveCache schedules nothing for this page.
  isRendered_ = true;
  // Removed before the result is looked at, so none of the returns below can leave a clone behind.
  engine->RemoveRendererClone(clone);
  if (result != 1) whiten(*image);
  if (!inRange()) return nullptr;
  image->createImage();
  if (!inRange()) return nullptr;
  return image;
}

std::shared_ptr<LMImage> LMZPDFPage::getPageImageWithBoundsIsValiedTest(plat::Rect bounds, bool valiedTest) {
  if (isClosing()) return nullptr;
  return renderPageImage(renderEngine(), bounds, valiedTest);
}

std::shared_ptr<LMImage> LMZPDFPage::getQuickPageImageWithBounds(plat::Rect bounds) {
  if (isClosing()) return nullptr;
  return renderPageImage(thumbnailEngine(), bounds, true);
}

std::shared_ptr<LMImage> LMZPDFPage::renderPageImage(DiDAZZezevo_lib *engine, plat::Rect bounds, bool valiedTest) {
  if (!engine || !engine->IsOpened() || !lmzpdf::finitePositive(pageWidth_)) return nullptr;
  // The first window test comes before the buffer and the clone are made, so a page already
  // scrolled away costs almost nothing.
  if (valiedTest && !isValiedRanderingPage().value_or(false)) return nullptr;
  const double zoomPercent = zoomForWidth(bounds.size.width);
  const plat::Rect pixels = boundsAccuracyRectZoom(bounds, zoomPercent);
  // The pixel rectangle is zero when the document closed meanwhile, and that ends here as well.
  if (!(pixels.size.width >= 1 && pixels.size.height >= 1)) return nullptr;
  auto image = std::make_shared<LMImage>(static_cast<std::uint64_t>(pixels.size.width),
                                         static_cast<std::uint64_t>(pixels.size.height), 8, 24);
  if (!image->buffer()) return nullptr;
  const int clone = makeClone(engine);
  if (valiedTest && !isValiedRanderingPage().value_or(false)) {
    // This early return passes by the removal after the render, so the clone has to be released
    // here too.
    engine->RemoveRendererClone(clone);
    return nullptr;
  }
  // The abort test goes along only with valiedTest; without it the render ignores the window,
  // which the pre-render in reserveCacheRun relies on.
  const int result = engine->RenderPage(pageNo(), zoomPercent, image->buffer(), static_cast<int>(image->bytesPerRow()),
                                        static_cast<int>(image->width()), static_cast<int>(image->height()), 1, 0,
                                        valiedTest ? PageAbortCheckCbk : nullptr, this, 0, clone);
  ++engineRenders_;
  isRendered_ = true;
  engine->RemoveRendererClone(clone);
  if (result != 1) whiten(*image);
  // The engine may have stopped halfway because the page left the window, so the picture is thrown
  // away rather than shown.
  if (valiedTest && !isValiedRanderingPage().value_or(false)) return nullptr;
  std::shared_ptr<LMDocument> d = doc();
  image->setConfig(d ? d->getPageConfig() : nullptr);
  image->createImage();
  // Needs the picture that createImage has just made, since the annotations are painted over it.
  paintBackgroundAnnotations(*image);
  return image;
}

void LMZPDFPage::paintBackgroundAnnotations(LMImage &image) {
  const std::vector<std::shared_ptr<LMAnnotation>> snapshot = getAnnotations();
  // Pages without background annotations, or without any, keep their picture and are spared a
  // second bitmap.
  if (std::none_of(snapshot.begin(), snapshot.end(), [](const auto &a) { return a && a->isBackgroundLayer(); })) return;
  const plat::ImageRef picture = image.image();
  const plat::Rect b = getBounds();
  if (!picture || !lmzpdf::finitePositive(b.size.width) || !lmzpdf::finitePositive(b.size.height)) return;
  const plat::Size size{static_cast<double>(picture->pixelWidth()), static_cast<double>(picture->pixelHeight())};
  std::shared_ptr<plat::BitmapContext> context = plat::BitmapContext::create(size, true, 1);
  if (!context) return;
  // Drawn before the scale is set, because this rectangle is in pixels while the annotations are
  // in page units.
  context->drawImage(*picture, {0, 0, size.width, size.height});
  // The tiles' space: the page's bounds.
  context->scale(size.width / b.size.width, size.height / b.size.height);
  drawAnnotationsInContextBounds(*context, b);
  image.setImage(context->makeImage());
}

plat::ImageRef LMZPDFPage::getPageImage() {
  if (isClosing()) return nullptr;
  // Goes through the window test, so a page outside the rendering window gives null here.
  std::shared_ptr<LMImage> image = getPageImageWithBounds(getBounds());
  return image ? image->copyImage() : nullptr;
}

std::shared_ptr<LMImage> LMZPDFPage::getImagePageSliceBounds(plat::Rect slice, plat::Rect bounds) {
  if (isClosing() || !lmzpdf::finitePositive(pageWidth_)) return nullptr;
  DiDAZZezevo_lib *engine = renderEngine();
  if (!engine) return nullptr;
  // bounds is the whole page as shown and slice the part wanted: bounds 1200 wide on a page 600
  // wide mean 200 per cent.
  const double zoomPercent = bounds.size.width / pageWidth_ * 100;
  plat::Rect pixels = boundsAccuracyRectZoom(slice, zoomPercent);
  // Truncation can bring a thin slice down to height 0; it still gets one row, while a width below
  // one pixel is refused.
  if (pixels.size.height < 1) pixels.size.height = 1;
  if (!(pixels.size.width >= 1)) return nullptr;
  auto image = std::make_shared<LMImage>(static_cast<std::uint64_t>(pixels.size.width),
                                         static_cast<std::uint64_t>(pixels.size.height), 8, 24);
  if (!image->buffer()) return nullptr;
  const int clone = makeClone(engine);
  // A slice has neither window test nor abort test, and it leaves isRendered_ alone, so it does
  // not hold back a later reserveCache.
  const int result = engine->RenderPageSlice(pageNo(), zoomPercent, static_cast<int>(pixels.origin.x),
                                             static_cast<int>(pixels.origin.y), static_cast<int>(image->width()),
                                             static_cast<int>(image->height()), image->buffer(),
                                             static_cast<int>(image->bytesPerRow()), 1, 0, nullptr, nullptr, 0, clone);
  ++engineRenders_;
  engine->RemoveRendererClone(clone);
  if (result != 1) whiten(*image);
  image->createImage();
  return image;
}

// The engine's render time grows with the pixels of the pictures it decodes
// and scales and with the operators it runs; the page's dictionaries give
// both without decoding anything. A stored content byte, usually
// compressed, stands for several operators: 256 KiB of it draws about as
// long as a 4-megapixel picture (a scan, a large photo).
bool LMZPDFPage::isHeavy() {
  const int known = heavy_.load();
  if (known >= 0) return known == 1;
  // This answer and the one after a failed GetPageWeight are not stored, so a later call asks
  // again.
  if (isClosing() || !parse) return false;
  long long content = 0, pixels = 0;
  if (!parse->GetPageWeight(pageNo(), content, pixels)) return false;
  // Both are at most 2^50: the sum cannot overflow.
  const bool heavy = pixels + content * contentByteWeight >= heavyWeight;
  heavy_ = heavy ? 1 : 0;
  return heavy;
}

bool LMZPDFPage::clearMemory() {
  // Without this test getAnnotations would read the list from the engine just to clear images that
  // were never made.
  if (hasAnnotationList()) {
    plat::RecursiveMutexLock hold(annotationLock());
    for (const std::shared_ptr<LMAnnotation> &a : getAnnotations()) {
      if (a) a->setImage(nullptr);
    }
  }
  if (std::shared_ptr<LMDocument> d = doc()) d->removeImageInvaliedRenderingPage(pageNo());
  return true;
}

//------------------------------------------------------------------------
// thumbnail file and pre-render
//------------------------------------------------------------------------

std::optional<std::string> LMZPDFPage::pathThumbnail() {
  if (isClosing() || renumbered_) return std::nullopt;
  std::shared_ptr<LMDocument> d = doc();
  std::optional<std::string> folder = d->pathPageCache();
  if (!folder) return std::nullopt;
  char name[32];
  // The number is padded with spaces, not zeros: page 12 has two spaces before it. The longest int
  // still fits in the 32 bytes.
  std::snprintf(name, sizeof name, "thumb_%4d.jpg", pageNo());
  return plat::Paths::join(*folder, name);
}

bool LMZPDFPage::reserveCache() {
  if (isClosing() || isRendered_) return true;
  plat::Performer &performer = plat::Performer::shared();
  // Drops the run still waiting, so calls at 0 s and 2 s lead to one run at 5 s. The cast gives
  // the LMPage address, the same object that perform is handed below.
  performer.cancel(static_cast<const LMPage *>(this), "reserveCacheRun", {});
  std::weak_ptr<LMPage> weak = weak_from_this();
  // The block holds the page weakly, so it does nothing for a page released during the wait.
  performer.perform(shared_from_this(), "reserveCacheRun", {}, 3.0, [weak] {
    if (std::shared_ptr<LMPage> self = weak.lock()) static_cast<LMZPDFPage &>(*self).reserveCacheRun();
  });
  return true;
}

void LMZPDFPage::reserveCacheRun() {
  if (isClosing()) return;
  std::shared_ptr<LMDocument> d = doc();
  // Set before the work is queued, so a reserveCache call made meanwhile does not schedule a
  // second run.
  isRendered_ = true;
  // Paired with endLoading at the end of the block: an early return added there would leave the
  // document loading.
  d->startLoading();
  // The block keeps the page and its document alive until it has run.
  std::shared_ptr<LMZPDFPage> self = std::static_pointer_cast<LMZPDFPage>(shared_from_this());
  plat::Dispatch::global(plat::Qos::Background)->async([self, d] {
    // Rendered without the window test, so the page image is made even when the page is out of
    // view.
    std::shared_ptr<LMImage> image = self->getPageImageWithBoundsIsValiedTest(self->getBounds(), false);
    std::shared_ptr<LMPageConfig> config = d->getPageConfig();
    std::optional<std::string> path =
        config && config->cachePageThumbnails() && image ? self->pathThumbnail() : std::nullopt;
    // The JPEG is encoded before the file lock is taken, and only when no file exists yet; the
    // existence test is repeated under the lock because another writer may have come first.
    std::optional<std::string> jpeg = path && !plat::FileManager::exists(*path) ? image->jpgData() : std::nullopt;
    if (jpeg) {
      // A page edit renumbers pages and drops their files under the same
      // lock: a page renumbered meanwhile writes nothing. Written whole or
      // not at all: a half-written file would never be written again.
      std::lock_guard<std::mutex> hold(self->document()->thumbnailFileLock());
      if (!self->renumbered() && !plat::FileManager::exists(*path)) plat::FileManager::writeAtomically(*path, *jpeg);
    }
    d->endLoading();
  });
}
