/*
 * Draws pages, page slices, single annotations and image objects of one open document into
 * caller-supplied pixel buffers, and keeps finished page images in a file-backed cache. A render
 * call checks its buffer and page, takes the device mutex, looks for a cached image by key, draws
 * through the one raster device and converts the resulting bitmap to the buffer's depth. Init must
 * come first, since it makes the device and caches; Close undoes it. The main renderer has clone
 * id 0 and can make clones, each with its own device and mutex, which share its fonts and decoded
 * images and possibly a page cache. Setting changes go to the clones before the renderer takes its
 * own device mutex.
 */
#include "facade/DiDAZRenderer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "facade/CPageImageFileCache.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/Annots.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/core/Dict.h"
#include "pdf/core/GCache.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/interp/Gfx.h"
#include "pdf/interp/GfxOpList.h"
#include "pdf/interp/GfxResources.h"
#include "pdf/stream/Stream.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterImageParams.h"
#include "render/ImageCacheLimits.h"
#include "render/RasterImageCache.h"
#include "render/RasterOutputDev.h"
#include "util/gmem.h"

namespace {

// Annotations kept out of the annotation layer: edited by the player as a
// view of their own, drawn with the content, or never drawn.
constexpr int annotLayerExcluded = annotFlagEditable | annotFlagBackground | annotFlagSubordinate;

// Bytes of one row of width pixels at a buffer depth; 0 for other depths.
long long rowBytesFor(int depth, int width) {
  // One-bit rows round up to whole bytes, so 10 pixels need 2. The sums are 64-bit because four
  // times a large width would overflow an int.
  switch (depth) {
  case 1: return ((long long)width + 7) / 8;
  case 8: return width;
  case 16: return 2LL * width;
  case 24: return 3LL * width;
  case 32: return 4LL * width;
  default: return 0;
  }
}

// An unsupported depth makes need 0 and so fails here too. At depth 24 a width of 10 needs
// rowBytes of at least 30; wider rows are fine, their extra bytes being padding.
bool bufferOk(unsigned char *buf, int rowBytes, int width, int height, int depth) {
  long long need = rowBytesFor(depth, width);
  return buf && width > 0 && height > 0 && need > 0 && rowBytes >= need;
}

int bitsOf(RasterColorMode mode) { return mode == Mono1 ? 1 : mode == Mono8 ? 8 : 24; }

// Reads the next "-"-separated number of a key at *p; the separator comes
// first unless first is set. A negative number follows its separator, so
// "--5" is the field -5.
bool keyField(const char **p, bool first, double *out) {
  // The separator is consumed apart from the number, so strtod sees a following minus as a sign:
  // in "7--5" the first field stops at 7, one minus is skipped and -5 is read.
  if (!first) {
    if (**p != '-') return false;
    ++*p;
  }
  char *end = nullptr;
  *out = std::strtod(*p, &end);
  // strtod leaves end at the start when it finds no number, which marks the key as malformed.
  if (end == *p) return false;
  *p = end;
  return true;
}

// The page-space rectangle of a slice key ("AT" or "T" first).
bool sliceKeyRect(const std::string &key, PDFRectangle *r) {
  // Reads back what SliceKey writes, so both must change together. The 13 fields are depth, page,
  // zoom, x, y, w, h, the four box numbers, the OCG context and the annotation flag, which puts
  // the box at indexes 7 to 10. Page keys fail for want of the T.
  const char *p = key.c_str();
  if (*p == 'A') ++p;
  if (*p != 'T') return false;
  ++p;
  double v[13];
  for (int i = 0; i < 13; ++i) {
    if (!keyField(&p, i == 0, &v[i])) return false;
  }
  // Text left after the thirteenth field means the key has another layout, so its numbers are not
  // relied on.
  if (*p) return false;
  r->x1 = v[7];
  r->y1 = v[8];
  r->x2 = v[9];
  r->y2 = v[10];
  return true;
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut off, since vsnprintf returns the full length while the buffer
// holds less; hence the min. A formatting error gives an empty string.
std::string format(const char *fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return n < 0 ? std::string() : std::string(buf, std::min<size_t>((size_t)n, sizeof buf - 1));
}

} // namespace

// The abort check of one drawing.
struct DiDAZRenderer::Drawing {
  // The render methods fill this with the caller's check or, when there is none, with
  // AbortCheckCbk on the renderer, whose answer AbortRendering changes.
  DiDAZAbortCheck check;
  void *data;
  bool aborted() const { return check && check(data); }
};

DiDAZRenderer::DiDAZRenderer(const char *tempDirA, int cloneIdA)
    : tempDir(tempDirA ? tempDirA : ""), cloneId(cloneIdA) {}

DiDAZRenderer::~DiDAZRenderer() { Close(); }

// Just stores the numbers. They take effect when Init or MakeClone next builds a cache, and an
// entry count of 0 means no cache is built.
void DiDAZRenderer::SetPageImageCacheParams(int entries, int memMB, int fileMB) {
  pageCacheEntries = entries;
  pageCacheMemMB = memMB;
  pageCacheFileMB = fileMB;
}

// The first three values wait for Init, but decodeMB goes at once to the free function of the same
// name; the leading :: is needed because the member hides it.
void DiDAZRenderer::SetRasterImageCacheParams(int entries, int memMB, int fileMB, int decodeMB) {
  imageCacheEntries = entries;
  imageCacheMemMB = memMB;
  imageCacheFileMB = fileMB;
  ::SetRasterImageCacheParams(decodeMB);
}

void DiDAZRenderer::SetContentStreamCacheParams(int enabled, int mb, int minPages) {
  csEnabled = enabled ? 1 : 0;
  csMB = mb;
  csMinPages = minPages;
}

RasterImageCache *DiDAZRenderer::GetImageCache() const { return dev ? dev->getImageCache() : nullptr; }

namespace {

// Memory blocks of a cache from its budget in MB (held below 2048 MB).
int memBlocksFor(int memMB) {
  // Negative budgets count as 0. The shift is done in 64 bits: 2047 MB is 2146435072 bytes, just
  // under the int limit.
  long long mb = std::clamp(memMB, 0, 2047);
  return (int)((mb << 20) / imagecache::blockSize);
}

} // namespace

void DiDAZRenderer::paperBytes(unsigned char *out) const {
  // The colour is packed as 0xRRGGBB in one atomic, so a reader gets three bytes that belong
  // together. 0xFFF0E0 gives 255, 240, 224.
  unsigned v = paperRGB.load();
  out[0] = (unsigned char)(v >> 16);
  out[1] = (unsigned char)(v >> 8);
  out[2] = (unsigned char)v;
}

// The device keeps a pointer to this renderer for its abort callback, so it must not outlive it.
// The mode given to the constructor is provisional; applyColorMode sets the real one at once.
void DiDAZRenderer::makeDevice() {
  unsigned char paper[3];
  paperBytes(paper);
  dev = std::make_unique<RasterOutputDev>(RGB8, 4, 0, paper, 1, 1, AbortCheckCbk, this);
  applyColorMode();
}

// The device's colour mode, row padding, inversion and paper from night
// mode and the bit depth.
void DiDAZRenderer::applyColorMode() {
  // Night mode wins over the bit depth: it draws in grey, and ConvertPageImage spreads the grey
  // over the colour channels of deeper buffers. Otherwise depths 8 and 1 get grey or one-bit
  // bitmaps on white paper, and the rest get RGB. The caller must have made dev.
  unsigned char white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
  if (nightMode) {
    dev->setColorMode(Mono8, 1);
    dev->setReverseVideo(reverseVideo);
    dev->setPaperColor(reverseVideo ? black : white);
    return;
  }
  dev->setReverseVideo(0);
  if (bitDepth == 8 || bitDepth == 1) {
    dev->setColorMode(bitDepth == 8 ? Mono8 : Mono1, 1);
    dev->setPaperColor(white);
    return;
  }
  unsigned char paper[3];
  paperBytes(paper);
  dev->setColorMode(RGB8, 4);
  dev->setPaperColor(bitDepth > 8 ? paper : white);
}

// The parts under cloneId == 0 set up what clones share or receive later from MakeClone: operator
// list limits, global antialiasing, both caches and startDoc. A clone passing through here gets
// just a device and default state.
int DiDAZRenderer::Init(PDFDoc *docA, int bitDepthA, int antialiasA) {
  std::lock_guard<std::mutex> lock(devMutex);
  doc = docA;
  converter.Init(doc);
  if (cloneId == 0 && doc) {
    if (csEnabled && doc->getXRef() && doc->getXRef()->getOpListCache()) {
      // The operator list budget is 0 unless the document has more than csMinPages pages. With
      // csMinPages 100 and csMB 64, a 500-page file gets 67108864 bytes and an 80-page file gets
      // none; the cap is 1 GB.
      int budget = doc->getNumPages() > csMinPages ? (int)std::min<long long>((long long)csMB << 20, 1LL << 30) : 0;
      doc->getXRef()->getOpListCache()->setLimits(budget, 0);
    }
    if (globalParams) {
      globalParams->setAntialias(antialiasA ? "yes" : "no");
      globalParams->setVectorAntialias(antialiasA ? "yes" : "no");
    }
  }
  bitDepth = bitDepthA;
  antialias = antialiasA ? 1 : 0;
  makeDevice();
  // Conversion to a 32-bit buffer reads the bitmap's alpha plane and stops without one, so the
  // device has to keep it.
  if (bitDepth >= 32) dev->setKeepAlpha(1);
  if (cloneId == 0 && doc) {
    // Cache files are encrypted when the document itself is, whatever the setting says, so that
    // its page images do not reach the disk in the open.
    int encrypt = (doc->getXRef() && doc->getXRef()->isEncrypted()) || cacheFileEncryption ? 1 : 0;
    if (pageCacheEntries != 0) {
      setPageCache(new CPageImageFileCache(tempDir.c_str(), pageCacheEntries, memBlocksFor(pageCacheMemMB), encrypt,
                                           "_pg_", pageCacheFileMB));
    }
    if (imageCacheEntries != 0) {
      auto *images = new RasterImageCache(tempDir.c_str(), imageCacheEntries, memBlocksFor(imageCacheMemMB), encrypt,
                                          "_im_", imageCacheFileMB);
      dev->setImageCache(images);
      // Drops the reference held since construction; from here on the device's own reference keeps
      // the cache alive.
      images->decRefCnt();
    }
    dev->startDoc(doc->getXRef());
  }
  // The member and the device flag have opposite senses: nonMarking true goes with
  // setPaintNonMarking(0).
  nonMarking = true;
  dev->setPaintNonMarking(0);
  ocgContext = 0;
  // Stays 0 for a missing or damaged document. ClearCache and ClearRenderedPage test this count
  // before doing anything, without taking the device mutex.
  openPages = doc && doc->isOk() ? std::max(doc->getNumPages(), 0) : 0;
  initialised = true;
  return 1;
}

// The caller must call DecRefCnt on a non-null result. Reading the pointer and adding the
// reference happen under one lock, or setPageCache could release the cache between the two steps.
CPageImageFileCache *DiDAZRenderer::takeCacheRef() {
  std::lock_guard<std::mutex> lock(cacheRefMutex);
  if (pageCache) pageCache->IncRefCnt();
  return pageCache;
}

// Takes over one reference to c: the one a new cache starts with, or the one takeCacheRef added.
// Passing null just releases the present cache.
void DiDAZRenderer::setPageCache(CPageImageFileCache *c) {
  CPageImageFileCache *old;
  {
    std::lock_guard<std::mutex> lock(cacheRefMutex);
    old = pageCache;
    pageCache = c;
  }
  // Released after the lock is gone, since dropping the last reference may destroy the cache and
  // that work should not hold up takeCacheRef.
  if (old) old->DecRefCnt();
}

void DiDAZRenderer::Close() {
  // Once is enough: a removed clone is closed at once, and its destructor
  // may run later wherever its last handle goes (under other locks).
  if (!initialised.exchange(false)) return;
  // Clones go first, and before this device mutex is taken: each clone's Close waits for its own
  // render to end, and their devices use this device's font engine.
  if (cloneId == 0) RemoveRendererClones();
  std::lock_guard<std::mutex> lock(devMutex);
  openPages = 0;
  doc = nullptr;
  converter.Close();
  dev.reset();
  setPageCache(nullptr);
  ocgContext = 0;
}

//------------------------------------------------------------------------
// clones
//------------------------------------------------------------------------

int DiDAZRenderer::MakeClone(PDFDoc *, int templateId, int ownCache, int cacheEntries, int cacheMemMB, int cacheFileMB,
                             int contentStreamCache, int contentStreamMB, int contentStreamMinPages) {
  // Clones cannot be cloned. The result is the new id, or 0 when there is no open document, no
  // free id, or all clones were removed during the set-up.
  if (cloneId != 0) return 0;
  int id;
  std::shared_ptr<DiDAZRenderer> held; // keeps a clone template alive
  {
    std::lock_guard<std::mutex> lock(cloneListMutex);
    if (!doc || !dev) return 0;
    id = pickRendererCloneId(nextCloneId, clones);
    if (!id) return 0;
    if (templateId >= 1) {
      auto it = clones.find(templateId);
      // An unknown template id, or one whose clone is still being set up and is therefore null,
      // leaves held empty, and the main renderer serves as the template.
      if (it != clones.end()) held = it->second;
    }
    // The id is taken while the clone is set up outside the list lock:
    // setting it up takes the clone's device lock, which is never awaited
    // under the list lock.
    clones[id] = nullptr;
  }
  DiDAZRenderer *tmpl = held ? held.get() : this;
  auto clone = std::make_shared<DiDAZRenderer>(tempDir.c_str(), id);
  // These settings must be copied before Init, because Init builds the device and chooses its
  // colour mode from them.
  clone->nightMode = tmpl->nightMode.load();
  clone->reverseVideo = tmpl->reverseVideo.load();
  clone->brightness = tmpl->brightness.load();
  clone->paperRGB = tmpl->paperRGB.load();
  clone->SetPageImageCacheParams(tmpl->pageCacheEntries, tmpl->pageCacheMemMB, tmpl->pageCacheFileMB);
  clone->imageCacheEntries = tmpl->imageCacheEntries;
  clone->imageCacheMemMB = tmpl->imageCacheMemMB;
  clone->imageCacheFileMB = tmpl->imageCacheFileMB;
  clone->cacheFileEncryption = tmpl->cacheFileEncryption;
  // A negative contentStreamCache means the template's values are inherited; the two parameters
  // after it are then ignored.
  if (contentStreamCache < 0) {
    clone->SetContentStreamCacheParams(tmpl->csEnabled, tmpl->csMB, tmpl->csMinPages.load());
  } else {
    clone->SetContentStreamCacheParams(contentStreamCache != 0, contentStreamMB, contentStreamMinPages);
  }
  clone->Init(doc, tmpl->bitDepth, tmpl->antialias);
  // Fonts and Type 3 glyphs come from the main device even when another clone is the template, so
  // all clones share one font engine and one glyph cache.
  clone->dev->startDoc(doc->getXRef(), dev->getFontEngine(), dev->getT3Cache());
  if (RasterImageCache *images = dev->getImageCache()) clone->dev->setImageCache(images);
  if (ownCache) {
    clone->SetPageImageCacheParams(cacheEntries, cacheMemMB, cacheFileMB);
    if (cacheEntries != 0) {
      int encrypt = (doc->getXRef() && doc->getXRef()->isEncrypted()) || clone->cacheFileEncryption ? 1 : 0;
      clone->setPageCache(new CPageImageFileCache(tempDir.c_str(), cacheEntries, memBlocksFor(cacheMemMB), encrypt,
                                                  "_pg_", cacheFileMB));
    }
  } else {
    // The reference that takeCacheRef adds is the one setPageCache takes over, so no release is
    // needed here. A null cache passes through unchanged.
    clone->setPageCache(tmpl->takeCacheRef());
  }
  // Has to follow Init, which resets the OCG context to 0 and nonMarking to true. Both values come
  // from the main renderer, not from the template.
  clone->ocgContext = ocgContext.load();
  clone->nonMarking = nonMarking.load();
  clone->dev->setPaintNonMarking(nonMarking ? 0 : 1);
  {
    std::lock_guard<std::mutex> lock(cloneListMutex);
    auto it = clones.find(id);
    // All clones were removed meanwhile: this one goes too.
    if (it == clones.end() || it->second) id = 0;
    else it->second = clone;
  }
  // The clone was never listed, so nobody else can close it. Closing releases its device and its
  // page cache reference.
  if (!id) clone->Close();
  return id;
}

// The shared pointer keeps the clone object alive for its holder even when it is removed
// meanwhile, though it is closed by then. An id whose clone is still being set up gives null.
std::shared_ptr<DiDAZRenderer> DiDAZRenderer::GetRendererClone(int id) {
  if (id <= 0 || cloneId != 0) return nullptr;
  std::lock_guard<std::mutex> lock(cloneListMutex);
  auto it = clones.find(id);
  return it == clones.end() ? nullptr : it->second;
}

int DiDAZRenderer::RemoveRendererClone(int id) {
  if (cloneId != 0) return 0;
  std::shared_ptr<DiDAZRenderer> gone;
  {
    std::lock_guard<std::mutex> lock(cloneListMutex);
    auto it = clones.find(id);
    // A clone still being set up is not there yet.
    if (it == clones.end() || !it->second) return 0;
    gone = std::move(it->second);
    clones.erase(it);
  }
  // Closed outside the list lock: its device lock waits for a render of it
  // still running.
  gone->Close();
  return id;
}

// The whole map is swapped out under the lock and the clones are closed afterwards, so no device
// mutex is awaited while the list is locked. Null entries are clones in the making; MakeClone
// finds its id missing and closes them itself. Returns the number closed.
int DiDAZRenderer::RemoveRendererClones() {
  if (cloneId != 0) return 0;
  std::map<int, std::shared_ptr<DiDAZRenderer>> gone;
  {
    std::lock_guard<std::mutex> lock(cloneListMutex);
    gone.swap(clones);
    nextCloneId = 1;
  }
  int n = 0;
  for (auto &kv : gone) {
    if (!kv.second) continue;
    kv.second->Close();
    ++n;
  }
  return n;
}

int DiDAZRenderer::NumRendererClones() {
  std::lock_guard<std::mutex> lock(cloneListMutex);
  return (int)std::count_if(clones.begin(), clones.end(), [](const auto &kv) { return kv.second != nullptr; });
}

// Lets a setting be passed on without holding the list lock while each clone's device mutex is
// awaited. For a clone the list is empty, which ends the recursion of the setters.
std::vector<std::shared_ptr<DiDAZRenderer>> DiDAZRenderer::cloneSnapshot() {
  std::vector<std::shared_ptr<DiDAZRenderer>> out;
  if (cloneId != 0) return out;
  std::lock_guard<std::mutex> lock(cloneListMutex);
  for (auto &kv : clones) {
    if (kv.second) out.push_back(kv.second);
  }
  return out;
}

//------------------------------------------------------------------------
// settings
//------------------------------------------------------------------------

void DiDAZRenderer::AbortRendering() {
  // Turns 1 (drawing) into -1 and leaves 0 (idle) alone, so a call between renders has no effect
  // on the next one. No mutex is taken, as the render to be stopped is holding the device mutex. A
  // failed exchange reloads expected, and the loop ends once the state is no longer positive.
  int expected = renderingState.load();
  while (expected > 0 && !renderingState.compare_exchange_weak(expected, -1)) {
  }
}

int DiDAZRenderer::AbortCheckCbk(void *data) {
  // Idle counts as aborted too, so a render method must set renderingState to 1 before drawing and
  // may set it back only after its last abort check.
  return data && static_cast<DiDAZRenderer *>(data)->renderingState.load() <= 0 ? 1 : 0;
}

// Each caller holds the device mutex. Needed for settings that change the picture but are not part
// of the keys.
void DiDAZRenderer::clearPageCache() {
  if (pageCache) pageCache->Clear();
}

int DiDAZRenderer::NightMode_Set(int mode, int reverseVideoA, int brightnessA) {
  for (auto &c : cloneSnapshot()) c->NightMode_Set(mode, reverseVideoA, brightnessA);
  std::lock_guard<std::mutex> lock(devMutex);
  nightMode = mode;
  reverseVideo = reverseVideoA;
  brightness = brightnessA;
  if (dev && doc) {
    // The keys do not record night mode, so images drawn in the old mode would otherwise still be
    // found.
    clearPageCache();
    applyColorMode();
  }
  return 1;
}

int DiDAZRenderer::GetPaperColor(unsigned char *r, unsigned char *g, unsigned char *b) {
  std::lock_guard<std::mutex> lock(devMutex);
  unsigned char paper[3];
  paperBytes(paper);
  if (r) *r = paper[0];
  if (g) *g = paper[1];
  if (b) *b = paper[2];
  return 1;
}

int DiDAZRenderer::SetPaperColor(unsigned char r, unsigned char g, unsigned char b) {
  for (auto &c : cloneSnapshot()) c->SetPaperColor(r, g, b);
  std::lock_guard<std::mutex> lock(devMutex);
  paperRGB = (unsigned)r << 16 | (unsigned)g << 8 | b;
  clearPageCache();
  unsigned char paper[3] = {r, g, b};
  // The device gets the colour only where applyColorMode would use it. In night mode, or at 8 bits
  // and less, it is merely remembered for the next change of mode.
  if (dev && !nightMode && bitDepth > 8) dev->setPaperColor(paper);
  return 1;
}

int DiDAZRenderer::SetOCGContext(int context) {
  for (auto &c : cloneSnapshot()) c->SetOCGContext(context);
  // No cache has to be emptied: the context is a field of each key, so images of another context
  // are simply not found.
  ocgContext = context;
  return context;
}

void DiDAZRenderer::EnalbeNonMarkingCS(bool on) {
  std::lock_guard<std::mutex> lock(devMutex);
  nonMarking = on;
  if (dev) {
    dev->setPaintNonMarking(on ? 0 : 1);
    // The flag changes the picture but is not in the keys, so the images drawn before must go.
    clearPageCache();
  }
}

void DiDAZRenderer::ClearCache() {
  if (!openPages) return;
  for (auto &c : cloneSnapshot()) c->ClearCache();
  std::lock_guard<std::mutex> lock(devMutex);
  if (!doc || !doc->isOk()) return;
  if (dev && dev->getImageCache()) dev->getImageCache()->Clear();
  // The clones' caches were emptied above.
  if (CPageImageFileCache *cache = takeCacheRef()) {
    cache->Clear();
    cache->DecRefCnt();
  }
}

// A page of 0 or less means the whole cache, and keep spares the annotation-free layers. Returns 0
// for a page beyond the end or with nothing open, and 1 otherwise, even when there is no cache to
// clear.
int DiDAZRenderer::ClearRenderedPage(int page, int keep, double x1, double y1, double x2, double y2, int) {
  const int pages = openPages;
  if (!pages || page > pages) return 0;
  for (auto &c : cloneSnapshot()) c->clearOwnCache(pageCache, page, keep, x1, y1, x2, y2);
  CPageImageFileCache *cache = takeCacheRef();
  if (!cache) return 1;
  clearKeys(cache, page, keep, x1, y1, x2, y2);
  cache->DecRefCnt();
  return 1;
}

void DiDAZRenderer::clearOwnCache(const CPageImageFileCache *shared, int page, int keep, double x1, double y1,
                                  double x2, double y2) {
  CPageImageFileCache *cache = takeCacheRef();
  if (!cache) return;
  // The pointer serves for comparison alone: a clone on the shared cache leaves it to the main
  // renderer, which clears it afterwards.
  if (cache != shared) clearKeys(cache, page, keep, x1, y1, x2, y2);
  cache->DecRefCnt();
}

void DiDAZRenderer::clearKeys(CPageImageFileCache *pageCache, int page, int keep, double x1, double y1, double x2,
                              double y2) {
  if (page <= 0) {
    pageCache->Clear();
    return;
  }
  // The closing hyphen keeps pages apart: at depth 24 page 3 gives "24-3-", which does not fit
  // "24-30-". Keys starting with A hold finished images, and the same key without the A holds the
  // annotation-free layer; T marks slices.
  std::string pageTail = format("%d-%d-", bitDepth, page);
  pageCache->Remove(("A" + pageTail).c_str(), 0);
  if (!keep) pageCache->Remove(pageTail.c_str(), 0);
  // An empty rectangle stands for the whole page, so its slices go without comparing boxes.
  if (x1 == x2 || y1 == y2) {
    pageCache->Remove(("AT" + pageTail).c_str(), 0);
    if (!keep) pageCache->Remove(("T" + pageTail).c_str(), 0);
    return;
  }
  std::vector<std::string> keys;
  pageCache->GetKeys(("AT" + pageTail).c_str(), &keys);
  if (!keep) pageCache->GetKeys(("T" + pageTail).c_str(), &keys);
  // The corners may come in either order, and 2 units are added all round to cover ink at the
  // edges. An area from x 100 to 200 becomes 98 to 202: a slice starting at 201 is dropped, one
  // starting at 203 stays.
  double lx = std::min(x1, x2) - 2, hx = std::max(x1, x2) + 2;
  double ly = std::min(y1, y2) - 2, hy = std::max(y1, y2) + 2;
  for (const std::string &k : keys) {
    PDFRectangle r;
    // A key that does not read is dropped rather than left stale.
    bool apart = sliceKeyRect(k, &r) && (r.x2 < lx || r.x1 > hx || r.y2 < ly || r.y1 > hy);
    if (!apart) pageCache->Remove(k.c_str(), 1);
  }
}

//------------------------------------------------------------------------
// keys and lookups
//------------------------------------------------------------------------

std::string DiDAZRenderer::PageKey(int page, double zoom, const PDFRectangle &crop, int withAnnots) const {
  // Page 3 at zoom 100 and depth 24 with annotations gives
  // "A24-3-100.000-0.000-0.000-612.000-792.000-0-1" for a 612 x 792 crop box. The annotation flag
  // must stay last, because the lookups cut it off with keyStem and try both values.
  return format("A%d-%d-%.3f-%.3f-%.3f-%.3f-%.3f-%d-%d", bitDepth, page, zoom, crop.x1, crop.y1, crop.x2, crop.y2,
                ocgContext.load(), withAnnots ? 1 : 0);
}

std::string DiDAZRenderer::SliceKey(int page, double zoom, int x, int y, int w, int h, const PDFRectangle &box,
                                    int withAnnots) const {
  // The pixel position and the page-space box are both written: the first tells slices apart, the
  // second lets clearKeys compare a slice with an edited area.
  return format("AT%d-%d-%.3f-%d-%d-%d-%d", bitDepth, page, zoom, x, y, w, h) +
         format("-%.3f-%.3f-%.3f-%.3f-%d-%d", box.x1, box.y1, box.x2, box.y2, ocgContext.load(), withAnnots ? 1 : 0);
}

bool DiDAZRenderer::pageReady(int page) {
  // The range is tested before the page is requested, and a negative answer from requestPage
  // counts as not ready.
  return doc && doc->isOk() && page >= 1 && page <= doc->getNumPages() && doc->requestPage(page) >= 0;
}

namespace {

// The key without its last field.
std::string keyStem(const std::string &key) { return key.substr(0, key.rfind('-')); }

} // namespace

bool DiDAZRenderer::LookupRenderedPage(int page, double zoom) {
  if (!pageCache || !pageReady(page)) return false;
  Page *p = doc->getCatalog()->getPage(page);
  if (!p) return false;
  // The lookup does not say which annotation setting it means: either.
  std::string stem = keyStem(PageKey(page, zoom, *p->getCropBox(), 0));
  return pageCache->Contains((stem + "-0").c_str()) || pageCache->Contains((stem + "-1").c_str());
}

namespace {

// The page-space rectangle of a slice from its converted corners.
bool sliceRect(DiDAZCoordConverter *conv, int page, double zoom, int x, int y, int w, int h, PDFRectangle *r) {
  int zw = conv->GetZoomedPageWidth(page, zoom), zh = conv->GetZoomedPageHeight(page, zoom);
  // The slice must lie wholly on the zoomed page and is not clipped: with a page 612 pixels wide,
  // x 500 and w 200 end at 700 and fail. The ends are summed in 64 bits so that a huge w cannot
  // wrap round.
  if (x < 0 || y < 0 || w < 0 || h < 0 || x >= zw || y >= zh) return false;
  long long xe = (long long)x + w, ye = (long long)y + h;
  if (xe <= 0 || xe > zw || ye <= 0 || ye > zh) return false;
  double in[4] = {(double)x, (double)y, (double)xe, (double)ye}, out[4] = {0, 0, 0, 0};
  if (!conv->DP2PG(page, zoom, in, out, 2)) return false;
  // Device y may run against page y and the page may be rotated, so the two converted corners are
  // sorted before use.
  r->x1 = std::min(out[0], out[2]);
  r->y1 = std::min(out[1], out[3]);
  r->x2 = std::max(out[0], out[2]);
  r->y2 = std::max(out[1], out[3]);
  return true;
}

} // namespace

bool DiDAZRenderer::LookupRenderedPageSlice(int page, double zoom, int x, int y, int w, int h) {
  PDFRectangle r;
  if (!pageCache || !pageReady(page) || !sliceRect(&converter, page, zoom, x, y, w, h, &r)) return false;
  std::string stem = keyStem(SliceKey(page, zoom, x, y, w, h, r, 0));
  return pageCache->Contains((stem + "-0").c_str()) || pageCache->Contains((stem + "-1").c_str());
}

bool DiDAZRenderer::PageHasAnnotsToDisplay(int page, const PDFRectangle *rect) {
  if (!doc || !doc->isOk() || page < 1 || page > doc->getNumPages()) return false;
  // Under the document lock: an annotation edit replaces the page's list
  // under the same lock, so the list read here is never one being deleted.
  doc->Lock();
  bool found = false;
  Page *p = doc->getCatalog()->getPage(page);
  Annots *list = p ? p->getAnnotList(nullptr, 0, 1) : nullptr;
  PDFRectangle box = rect ? *rect : p ? *p->getCropBox() : PDFRectangle();
  for (int i = 0; list && i < list->getNumAnnots() && !found; ++i) {
    Annot *a = list->getAnnot(i);
    // Hidden annotations and those kept out of the layer do not count; a page holding nothing else
    // can be drawn in one pass.
    if (!a->isVisible() || (a->flags & annotLayerExcluded)) continue;
    // The test allows 2 units of slack on each side: for a box ending at x 100, an annotation
    // starting at 101.5 still counts and one starting at 103 does not.
    found = !(box.x1 > a->xMax + 2 || a->xMin - 2 > box.x2 || box.y1 > a->yMax + 2 || a->yMin - 2 > box.y2);
  }
  doc->Unlock();
  return found;
}

//------------------------------------------------------------------------
// rendering
//------------------------------------------------------------------------

bool DiDAZRenderer::streamFailed() { return doc && doc->getBaseStream() && doc->getBaseStream()->getLastError() != 0; }

int DiDAZRenderer::RenderPage(int page, double zoom, unsigned char *buf, int rowBytes, int width, int height,
                              int useCache, int cacheOnly, DiDAZAbortCheck abortCheck, void *abortData,
                              int withAnnots) {
  // Written as !(zoom > 0) so that a NaN zoom is refused as well.
  if (!(zoom > 0) || !bufferOk(buf, rowBytes, width, height, bitDepth) || !pageReady(page)) return 0;
  std::lock_guard<std::mutex> lock(devMutex);
  // Tested again under the mutex, since Close may have run after the checks above.
  Page *p = dev && doc ? doc->getCatalog()->getPage(page) : nullptr;
  if (!p) return 0;
  PDFRectangle crop = *p->getCropBox();
  // The width and height of -1 tell renderPageOrSlice to draw the whole page.
  return renderPageOrSlice(page, zoom, 0, 0, -1, -1, crop, PageKey(page, zoom, crop, withAnnots), buf, rowBytes, width,
                           height, useCache, cacheOnly, abortCheck, abortData, withAnnots);
}

int DiDAZRenderer::RenderPageSlice(int page, double zoom, int x, int y, int w, int h, unsigned char *buf, int rowBytes,
                                   int useCache, int cacheOnly, DiDAZAbortCheck abortCheck, void *abortData,
                                   int withAnnots) {
  if (!(zoom > 0) || !bufferOk(buf, rowBytes, w, h, bitDepth) || !pageReady(page)) return 0;
  PDFRectangle box;
  if (!sliceRect(&converter, page, zoom, x, y, w, h, &box)) return 0;
  std::lock_guard<std::mutex> lock(devMutex);
  if (!dev || !doc) return 0;
  return renderPageOrSlice(page, zoom, x, y, w, h, box, SliceKey(page, zoom, x, y, w, h, box, withAnnots), buf,
                           rowBytes, w, h, useCache, cacheOnly, abortCheck, abortData, withAnnots);
}

int DiDAZRenderer::renderPageOrSlice(int page, double zoom, int x, int y, int w, int h, const PDFRectangle &box,
                                     const std::string &key, unsigned char *buf, int rowBytes, int width, int height,
                                     int useCache, int cacheOnly, DiDAZAbortCheck abortCheck, void *abortData,
                                     int withAnnots) {
  // Printed output is neither read from the cache nor stored: the key holds just 0 or 1 for
  // annotations and could not tell it from the screen image.
  const int printing = withAnnots == renderAnnotsPrinted ? 1 : 0;
  if (printing) useCache = 0;
  // useCache does not matter here: a stored image is used whenever there is one, and the flag
  // governs only layering and storing. Each successful LockImage needs the Unlock below.
  if (pageCache && !printing) {
    if (CImageFileCacheEntry *e = pageCache->LockImage(key.c_str(), 1)) {
      // A buffer narrower than the stored rows cannot take them.
      int ok = rowBytes >= e->rowBytes && e->Load(buf, rowBytes, std::min(height, e->height)) ? 1 : 0;
      pageCache->Unlock();
      return ok;
    }
  }
  if (cacheOnly) return 0;

  Page *p = doc->getCatalog()->getPage(page);
  if (!p) return 0;
  // A zoom of 100 means 72 dpi, one pixel per point; a zoom of 150 gives 108 dpi.
  const double dpi = zoom * 72 / 100;
  const bool slice = w >= 0;
  const int opList = csEnabled ? 0 : -1;
  // Must precede any use of AbortCheckCbk, which takes 0 for an abort. It also forgets an abort
  // meant for an earlier drawing.
  renderingState = 1;
  Drawing d{abortCheck ? abortCheck : AbortCheckCbk, abortCheck ? abortData : this};
  dev->setAbortCheck(d.check, d.data);
  auto draw = [&](int drawContents, int annotMode) {
    if (slice) {
      p->displaySlice(dev.get(), dpi, dpi, 0, 0, 1, x, y, w, h, printing, drawContents, annotMode, opList, d.check,
                      d.data);
    } else {
      p->display(dev.get(), dpi, dpi, 0, 0, 1, printing, drawContents, annotMode, opList, d.check, d.data);
    }
  };

  RasterBitmap *bitmap = nullptr;
  // Two passes are worth while only if the result may be cached and an annotation touches the
  // area; otherwise one pass draws everything.
  bool layered = useCache && withAnnots && pageCache && PageHasAnnotsToDisplay(page, slice ? &box : nullptr);
  if (layered) {
    // The annotation-free layer is kept apart, so that an annotation edit
    // redraws only the annotations over it.
    std::string layerKey = key.substr(1);
    // The layer's key is the finished image's key without its A, for example "24-3-..." beside
    // "A24-3-...". Its last field is still 1 although no annotations are in it.
    RasterBitmap *layer = pageCache->LookupBitmap(layerKey.c_str(), 1);
    bool drawnNow = !layer;
    if (drawnNow) {
      draw(1, 0);
      layer = dev->takeBitmap();
      if (streamFailed()) {
        delete layer;
        layer = nullptr;
      }
    }
    // An aborted layer is incomplete and must not reach the cache. It goes to finish, which frees
    // it and reports the abort.
    if (d.aborted() || !layer || layer->getWidth() < 2 || layer->getHeight() < 2) {
      bitmap = layer;
    } else {
      if (drawnNow) {
        // Stored before the annotations are drawn, since they go into this same bitmap and would
        // otherwise become part of the layer.
        pageCache->Add(layerKey.c_str(), layer->getDataPtr(), layer->getWidth(), layer->getHeight(),
                       layer->getRowStep(), bitsOf(layer->getMode()), 1);
      }
      dev->setBitmap(layer, 0);
      draw(0, 1);
    }
  } else {
    draw(1, withAnnots ? 1 : -1);
  }
  // The caller's check and its data may be gone after this call, so the device goes back to the
  // renderer's own check.
  dev->setAbortCheck(AbortCheckCbk, this);
  if (!bitmap) bitmap = dev->takeBitmap();
  int result = finish(bitmap, d, buf, width, height, rowBytes, bitDepth);
  // Only a complete image is stored, and in converted form, so a later hit can be loaded straight
  // into a buffer.
  if (result == 1 && pageCache && useCache) {
    pageCache->Add(key.c_str(), buf, width, height, rowBytes, bitDepth, 1);
  }
  // Comes after finish, whose abort check would read 0 as an abort and discard the image.
  renderingState = 0;
  return result;
}

// Takes over bitmap on every path: it is deleted here or handed to ConvertPageImage, which frees
// it. Returns 1 with buf filled, renderAborted, or 0 when the stream failed or nothing was drawn.
int DiDAZRenderer::finish(RasterBitmap *bitmap, Drawing &d, unsigned char *buf, int width, int height, int rowBytes,
                          int depth) {
  if (bitmap && streamFailed()) {
    delete bitmap;
    bitmap = nullptr;
  }
  if (d.aborted()) {
    delete bitmap;
    return renderAborted;
  }
  if (!bitmap) return 0;
  // A 1 x 1 bitmap is what the device holds when no page or annotation was started on it, so a
  // side below 2 means no image.
  if (bitmap->getWidth() < 2 || bitmap->getHeight() < 2) {
    delete bitmap;
    return 0;
  }
  // Brightness applies in night mode alone; 0 turns the dimming off.
  ConvertPageImage(bitmap, buf, width, height, rowBytes, depth, nightMode ? brightness.load() : 0);
  return 1;
}

int DiDAZRenderer::renderAnnotCommon(int page, int annotNum, double zoom, int x, int y, int w, int h,
                                     unsigned char *buf, int rowBytes, int width, int height, int depth,
                                     int scaleNoZoom, DiDAZAbortCheck abortCheck, void *abortData, const char *state,
                                     int drawHidden, bool background) {
  if (!(zoom > 0) || !bufferOk(buf, rowBytes, width, height, depth)) return 0;
  if (!doc || !doc->isOk() || page < 1 || page > doc->getNumPages()) return 0;
  std::lock_guard<std::mutex> lock(devMutex);
  if (!dev || doc->requestPage(page) < 0) return 0;
  Page *p = doc->getCatalog()->getPage(page);
  if (!p) return 0;
  renderingState = 1;
  const double dpi = zoom * 72 / 100;
  Drawing d{abortCheck ? abortCheck : AbortCheckCbk, abortCheck ? abortData : this};
  dev->setAbortCheck(d.check, d.data);
  // The device starts from a clean 1 x 1 bitmap: an annotation the page
  // does not hold leaves nothing to convert.
  delete dev->takeBitmap();
  // The buffer depth is chosen per call and may differ from the renderer's bitDepth, so alpha is
  // switched on for this drawing and set back to the renderer's own need afterwards.
  dev->setKeepAlpha(depth >= 32 || bitDepth >= 32 ? 1 : 0);
  bool slice = w >= 0;
  if (background) {
    if (slice) {
      p->displayAnnotBackgroundSlice(dev.get(), dpi, dpi, annotNum, x, y, w, h, scaleNoZoom, d.check, d.data);
    } else {
      p->displayAnnotBackground(dev.get(), dpi, dpi, annotNum, scaleNoZoom, d.check, d.data);
    }
  } else if (slice) {
    p->displayAnnotSlice(dev.get(), dpi, dpi, annotNum, x, y, w, h, scaleNoZoom, d.check, d.data, state, drawHidden);
  } else {
    p->displayAnnot(dev.get(), dpi, dpi, annotNum, scaleNoZoom, d.check, d.data, state, drawHidden);
  }
  dev->setKeepAlpha(bitDepth >= 32 ? 1 : 0);
  dev->setAbortCheck(AbortCheckCbk, this);
  int result = finish(dev->takeBitmap(), d, buf, width, height, rowBytes, depth);
  renderingState = 0;
  return result;
}

int DiDAZRenderer::RenderAnnot(int page, int annotNum, double zoom, unsigned char *buf, int rowBytes, int width,
                               int height, int depth, int scaleNoZoom, DiDAZAbortCheck abortCheck, void *abortData,
                               const char *state, int drawHidden) {
  return renderAnnotCommon(page, annotNum, zoom, 0, 0, -1, -1, buf, rowBytes, width, height, depth, scaleNoZoom,
                           abortCheck, abortData, state, drawHidden, false);
}

int DiDAZRenderer::RenderAnnotSlice(int page, int annotNum, double zoom, int x, int y, int w, int h, unsigned char *buf,
                                    int rowBytes, int depth, int scaleNoZoom, DiDAZAbortCheck abortCheck,
                                    void *abortData, const char *state, int drawHidden) {
  // A negative width would be taken as a request for the whole annotation by renderAnnotCommon,
  // with a buffer not sized for it.
  if (w < 0 || h < 0) return 0;
  return renderAnnotCommon(page, annotNum, zoom, x, y, w, h, buf, rowBytes, w, h, depth, scaleNoZoom, abortCheck,
                           abortData, state, drawHidden, false);
}

int DiDAZRenderer::RenderAnnotBackground(int page, int annotNum, double zoom, unsigned char *buf, int rowBytes,
                                         int width, int height, int depth, int scaleNoZoom, DiDAZAbortCheck abortCheck,
                                         void *abortData) {
  return renderAnnotCommon(page, annotNum, zoom, 0, 0, -1, -1, buf, rowBytes, width, height, depth, scaleNoZoom,
                           abortCheck, abortData, nullptr, 0, true);
}

int DiDAZRenderer::RenderAnnotBackgroundSlice(int page, int annotNum, double zoom, int x, int y, int w, int h,
                                              unsigned char *buf, int rowBytes, int depth, int scaleNoZoom,
                                              DiDAZAbortCheck abortCheck, void *abortData) {
  if (w < 0 || h < 0) return 0;
  return renderAnnotCommon(page, annotNum, zoom, x, y, w, h, buf, rowBytes, w, h, depth, scaleNoZoom, abortCheck,
                           abortData, nullptr, 0, true);
}

namespace {

// The content that places object /Img in a w x h box: an image stretched
// over it, a form scaled to fit and centred; "" for anything else.
std::string imageContent(Object *obj, int w, int h) {
  if (!obj->isStream()) return "";
  Dict *dict = obj->streamGetDict();
  Object subtype;
  dict->lookup("Subtype", &subtype);
  // An image fills the unit square, so the matrix alone gives its size. A 100 x 50 box yields "q
  // 99 0 0 49 0 1 cm /Img Do Q".
  if (subtype.isName("Image")) return format("q %d 0 0 %d 0 1 cm /Img Do Q\n", w - 1, h - 1);
  if (!subtype.isName("Form")) return "";
  Object bboxObj, matrixObj;
  dict->lookup("BBox", &bboxObj);
  dict->lookup("Matrix", &matrixObj);
  double bbox[4] = {0, 0, 0, 0}, m[6] = {1, 0, 0, 1, 0, 0};
  // A form needs a BBox of four numbers. Matrix is optional: a missing one, or an element that is
  // not a number, keeps the identity value.
  if (!bboxObj.isArray() || bboxObj.arrayGetLength() != 4) return "";
  for (int i = 0; i < 4; ++i) {
    Object v;
    bboxObj.arrayGet(i, &v);
    if (!v.isNum()) return "";
    bbox[i] = v.getNum();
  }
  if (matrixObj.isArray() && matrixObj.arrayGetLength() == 6) {
    for (int i = 0; i < 6; ++i) {
      Object v;
      matrixObj.arrayGet(i, &v);
      if (v.isNum()) m[i] = v.getNum();
    }
  }
  // The box's corners through the matrix.
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    // The two bits of i choose the corner: bit 0 the x side, bit 1 the y side. All four are needed
    // because a rotating or skewing matrix can make any of them the extreme one.
    double x = bbox[(i & 1) ? 2 : 0], y = bbox[(i & 2) ? 3 : 1];
    double tx = m[0] * x + m[2] * y + m[4], ty = m[1] * x + m[3] * y + m[5];
    if (i == 0 || tx < minX) minX = tx;
    if (i == 0 || tx > maxX) maxX = tx;
    if (i == 0 || ty < minY) minY = ty;
    if (i == 0 || ty > maxY) maxY = ty;
  }
  double bw = maxX - minX, bh = maxY - minY;
  if (!(bw > 0) || !(bh > 0)) return "";
  // The smaller ratio keeps the whole form visible. A 200 x 100 form at the origin in a 100 x 100
  // box gets scale 0.5 and is moved up by (100 - 50) / 2 = 25; the minX and minY terms bring a box
  // lying elsewhere back to the origin.
  double sc = std::min(w / bw, h / bh);
  return format("q %.3f 0 0 %.3f %.3f %.3f cm /Img Do Q\n", sc, sc, (w - sc * bw) / 2 - sc * minX,
                (h - sc * bh) / 2 - sc * minY);
}

} // namespace

int DiDAZRenderer::RenderImage(int objNum, unsigned char *buf, int rowBytes, int width, int height, int depth,
                               DiDAZAbortCheck abortCheck, void *abortData) {
  if (!bufferOk(buf, rowBytes, width, height, depth) || !doc || !doc->isOk()) return 0;
  XRef *xref = doc->getXRef();
  XRefEntry *entry = xref ? xref->getEntry(objNum) : nullptr;
  if (objNum <= 0 || !entry) return 0;
  std::lock_guard<std::mutex> lock(devMutex);
  if (!dev) return 0;
  renderingState = 1;
  Drawing d{abortCheck ? abortCheck : AbortCheckCbk, abortCheck ? abortData : this};
  Object obj;
  // Objects inside object streams have generation 0 by definition, so the entry's gen field is not
  // used for them.
  xref->fetch(objNum, entry->type == xrefEntryCompressed ? 0 : entry->gen, &obj);
  std::string content = imageContent(&obj, width, height);

  // « /XObject « /Img ref » » as the resources of a page of width x height.
  Object ref, xobjects, resources;
  ref.initRef(objNum, entry->type == xrefEntryCompressed ? 0 : entry->gen);
  xobjects.initDict(xref);
  xobjects.dictAdd(copyString("Img"), &ref);
  resources.initDict(xref);
  resources.dictAdd(copyString("XObject"), &xobjects);
  auto *res = new GfxResources(xref, resources.getDict(), nullptr, nullptr);
  // The extra byte keeps the request above zero when there is no content.
  char *bytes = (char *)gmalloc(content.size() + 1);
  std::memcpy(bytes, content.data(), content.size());
  Object none, str;
  str.initStream(new MemStream(bytes, 0, (unsigned)content.size(), &none, 1));

  // Drawn without the decoded-image cache: the object may not be an image
  // of the page at all, and its size here is the caller's.
  RasterImageCache *images = dev->getImageCache();
  // Holds the cache while it is off the device; without this reference, detaching it could free it
  // before it is put back.
  if (images) images->incRefCnt();
  dev->setImageCache(nullptr);
  dev->setKeepAlpha(depth >= 32 ? 1 : 0);
  dev->setAbortCheck(d.check, d.data);
  // Starts from an empty bitmap, so an object that gives no content ends as 0 in finish and not as
  // a leftover of the last drawing.
  delete dev->takeBitmap();
  PDFRectangle box(0, 0, width, height);
  {
    // At 72 dpi a box of width x height points gives one pixel per unit, which the matrix from
    // imageContent counts on. The inner block ends gfx before its resources are released and the
    // bitmap is taken.
    Gfx gfx(doc, dev.get(), 1, res, 72, 72, &box, nullptr, 0, -1, d.check, d.data);
    if (!content.empty()) gfx.display(&str);
  }
  res->decRefCnt();
  dev->setImageCache(images);
  if (images) images->decRefCnt();
  dev->setKeepAlpha(bitDepth >= 32 ? 1 : 0);
  dev->setAbortCheck(AbortCheckCbk, this);
  int result = finish(dev->takeBitmap(), d, buf, width, height, rowBytes, depth);
  renderingState = 0;
  return result;
}

//------------------------------------------------------------------------
// conversion
//------------------------------------------------------------------------

void DiDAZRenderer::ConvertPageImage(RasterBitmap *bitmap, unsigned char *buf, int width, int height, int rowBytes,
                                     int depth, int brightness) {
  if (!bitmap) return;
  // Ownership is taken before anything else can return, so the bitmap is freed even without a
  // buffer or when a format pair is not handled.
  std::unique_ptr<RasterBitmap> owned(bitmap);
  if (!buf) return;
  // Only the area common to bitmap and buffer is written; the rest of the buffer keeps its
  // contents.
  const int rows = std::min(bitmap->getHeight(), height);
  const int cols = std::min(bitmap->getWidth(), width);
  const RasterColorMode mode = bitmap->getMode();
  // Values outside 1 to 99 mean no dimming. At brightness 50 a grey of 200 becomes 100. Colour
  // bitmaps are not dimmed.
  const bool dim = brightness >= 1 && brightness <= 99;
  auto grey = [&](unsigned char g) { return dim ? (unsigned char)(brightness * g / 100) : g; };
  const bool alpha = bitmap->getAlphaPtr() != nullptr;
  for (int y = 0; y < rows; ++y) {
    const unsigned char *src = bitmap->row(y);
    const unsigned char *a = alpha ? bitmap->alphaRow(y) : nullptr;
    unsigned char *dst = buf + (ptrdiff_t)y * rowBytes;
    if (mode == RGB8 || mode == BGR8) {
      // The output order is red, green, blue for both modes; for BGR8 the red index is 2 and the
      // blue index 0.
      const int ri = mode == RGB8 ? 0 : 2, bi = 2 - ri;
      for (int x = 0; x < cols; ++x) {
        const unsigned char *s = src + 3 * x;
        unsigned char r = s[ri], g = s[1], b = s[bi];
        if (depth == 32) {
          if (!a) return;
          unsigned char al = a[x];
          // Colours are stored premultiplied by alpha, followed by alpha itself: red 200 at alpha
          // 128 gives 200 * 128 / 255 = 100.
          dst[4 * x] = (unsigned char)(r * al / 255);
          dst[4 * x + 1] = (unsigned char)(g * al / 255);
          dst[4 * x + 2] = (unsigned char)(b * al / 255);
          dst[4 * x + 3] = al;
        } else if (depth == 24) {
          dst[3 * x] = r;
          dst[3 * x + 1] = g;
          dst[3 * x + 2] = b;
        } else if (depth == 16) {
          // Packs 5 bits of red, 6 of green and 5 of blue: 255, 128, 0 becomes 31, 32, 0 and so
          // 0xFC00. The copy below writes it in the machine's byte order and works at odd
          // addresses too.
          uint16_t v = (uint16_t)(((r / 8) << 11) | ((g / 4) << 5) | (b / 8));
          std::memcpy(dst + 2 * x, &v, 2);
        } else {
          return;
        }
      }
    } else if (mode == Mono8) {
      if (depth == 8) {
        int n = std::min(cols, rowBytes);
        for (int x = 0; x < n; ++x) dst[x] = grey(src[x]);
        continue;
      }
      for (int x = 0; x < cols; ++x) {
        unsigned char g = grey(src[x]);
        if (depth == 32) {
          if (!a) return;
          unsigned char v = (unsigned char)(g * a[x] / 255);
          dst[4 * x] = dst[4 * x + 1] = dst[4 * x + 2] = v;
          dst[4 * x + 3] = a[x];
        } else if (depth == 24) {
          dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = g;
        } else if (depth == 16) {
          uint16_t v = (uint16_t)(((g / 8) << 11) | ((g / 4) << 5) | (g / 8));
          std::memcpy(dst + 2 * x, &v, 2);
        } else {
          return;
        }
      }
    } else if (mode == Mono1 && depth == 1) {
      // One-bit rows keep their bit order and are copied as whole bytes: 10 columns take 2 bytes,
      // so the unused bits of the last byte are copied along.
      std::memcpy(dst, src, (size_t)std::min((cols + 7) / 8, rowBytes));
    } else {
      return;
    }
  }
}
