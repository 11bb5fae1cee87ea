// Draws pages, page slices, single annotations, what lies under an
// annotation, and image or form objects into a caller's pixel buffer
// through the raster output device, keeping finished pictures in the
// page-image cache.
//
// One master renderer per engine object; renderer clones are light copies
// with a device and device lock of their own that share the master's
// document, font engine, Type 3 cache, decoded-image cache and (by default)
// page-image cache, so that several threads draw at once.
//
// Locks, in order: the document mutex (when a caller holds it), the
// master's clone-list lock, a renderer's device lock, the cache locks. A
// render holds its device lock and takes the document mutex only briefly,
// through the XRef. All locks are plain, not recursive.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "facade/DiDAZCoordConverter.h"
#include "raster/RasterTypes.h"

class CPageImageFileCache;
class PDFDoc;
class Page;
class RasterBitmap;
class RasterImageCache;
class RasterOutputDev;
struct PDFRectangle;

typedef int (*DiDAZAbortCheck)(void *data);

// Results of the renders besides 1 (drawn) and 0 (nothing drawn).
constexpr int renderAborted = -1;
// withAnnots of the page renders: 0 no annotations, 1 those shown on the
// screen, renderAnnotsPrinted those a print shows (the Print flag set,
// never hidden ones), drawn afresh and never cached.
constexpr int renderAnnotsPrinted = 2;
// Largest renderer clone id; ids then start again at 1.
constexpr int maxRendererCloneId = 999999;

// The id a new clone gets: the first id from next on that held (anything
// with count(id)) does not hold, maxRendererCloneId followed by 1; next
// moves past it. 0, next unchanged, when every id is held.
template <class Held> int pickRendererCloneId(int &next, const Held &held) {
  if (held.size() >= (size_t)maxRendererCloneId) return 0;
  int id = next >= 1 && next <= maxRendererCloneId ? next : 1;
  while (held.count(id)) id = id >= maxRendererCloneId ? 1 : id + 1;
  next = id >= maxRendererCloneId ? 1 : id + 1;
  return id;
}

class DiDAZRenderer {
public:
  DiDAZRenderer(const char *tempDirA, int cloneIdA);
  ~DiDAZRenderer();
  DiDAZRenderer(const DiDAZRenderer &) = delete;
  DiDAZRenderer &operator=(const DiDAZRenderer &) = delete;

  int Init(PDFDoc *docA, int bitDepthA, int antialiasA);
  void Close();

  // Clones (master only: a clone answers 0, null or nothing).
  int MakeClone(PDFDoc *unused, int templateId, int ownCache, int cacheEntries, int cacheMemMB, int cacheFileMB,
                int contentStreamCache, int contentStreamMB, int contentStreamMinPages);
  int RemoveRendererClone(int id);
  int RemoveRendererClones();
  int NumRendererClones();
  // The clone (null for id <= 0 or a missing one); the handle keeps it
  // alive while a render runs on it, even if it is removed meanwhile.
  std::shared_ptr<DiDAZRenderer> GetRendererClone(int id);
  void LockCloneList() { cloneListMutex.lock(); }
  void UnlockCloneList() { cloneListMutex.unlock(); }
  void LockDev() { devMutex.lock(); }
  void UnlockDev() { devMutex.unlock(); }
  void LockDoc() {}
  void UnlockDoc() {}

  int GetRenderingState() const { return renderingState.load(); }
  int SetRenderingState(int state) { return state; }
  void AbortRendering();
  static int AbortCheckCbk(void *data);

  // Settings used at the next Init.
  void SetCacheFileEncryptionParams(bool on) { cacheFileEncryption = on ? 1 : 0; }
  void SetPageImageCacheParams(int entries, int memMB, int fileMB);
  void SetRasterImageCacheParams(int entries, int memMB, int fileMB, int decodeMB);
  void SetContentStreamCacheParams(int enabled, int mb, int minPages);

  void ClearCache();
  int ClearRenderedPage(int page, int keep, double x1, double y1, double x2, double y2, int unused);
  int NightMode_Set(int mode, int reverseVideoA, int brightnessA);
  int GetPaperColor(unsigned char *r, unsigned char *g, unsigned char *b);
  int SetPaperColor(unsigned char r, unsigned char g, unsigned char b);
  int SetOCGContext(int context);
  void EnalbeNonMarkingCS(bool on);
  bool IsNonMarkingCSEnabled() const { return nonMarking; }

  bool LookupRenderedPage(int page, double zoom);
  bool LookupRenderedPageSlice(int page, double zoom, int x, int y, int w, int h);

  // Each returns 1 (the buffer holds the picture), 0 (nothing drawn) or
  // renderAborted. A null abort callback uses AbortCheckCbk on this
  // renderer, so that AbortRendering stops the render.
  int RenderPage(int page, double zoom, unsigned char *buf, int rowBytes, int width, int height, int useCache,
                 int cacheOnly, DiDAZAbortCheck abortCheck, void *abortData, int withAnnots);
  int RenderPageSlice(int page, double zoom, int x, int y, int w, int h, unsigned char *buf, int rowBytes, int useCache,
                      int cacheOnly, DiDAZAbortCheck abortCheck, void *abortData, int withAnnots);
  int RenderAnnot(int page, int annotNum, double zoom, unsigned char *buf, int rowBytes, int width, int height,
                  int depth, int scaleNoZoom, DiDAZAbortCheck abortCheck, void *abortData, const char *state,
                  int drawHidden);
  int RenderAnnotSlice(int page, int annotNum, double zoom, int x, int y, int w, int h, unsigned char *buf,
                       int rowBytes, int depth, int scaleNoZoom, DiDAZAbortCheck abortCheck, void *abortData,
                       const char *state, int drawHidden);
  int RenderAnnotBackground(int page, int annotNum, double zoom, unsigned char *buf, int rowBytes, int width,
                            int height, int depth, int scaleNoZoom, DiDAZAbortCheck abortCheck, void *abortData);
  int RenderAnnotBackgroundSlice(int page, int annotNum, double zoom, int x, int y, int w, int h, unsigned char *buf,
                                 int rowBytes, int depth, int scaleNoZoom, DiDAZAbortCheck abortCheck, void *abortData);
  int RenderImage(int objNum, unsigned char *buf, int rowBytes, int width, int height, int depth,
                  DiDAZAbortCheck abortCheck, void *abortData);

  // Copies a bitmap into a buffer of the given depth (see the renderer's
  // formats) and frees it; brightness 1 to 99 dims grey pixels.
  static void ConvertPageImage(RasterBitmap *bitmap, unsigned char *buf, int width, int height, int rowBytes, int depth,
                               int brightness);
  // Whether an annotation drawn in the annotation layer meets rect (NULL:
  // the crop box) grown by 2 units. Reads the page's list under the
  // document lock, so an edit never deletes it meanwhile.
  bool PageHasAnnotsToDisplay(int page, const PDFRectangle *rect);

  // Keys of the page-image cache.
  std::string PageKey(int page, double zoom, const PDFRectangle &crop, int withAnnots) const;
  std::string SliceKey(int page, double zoom, int x, int y, int w, int h, const PDFRectangle &box,
                       int withAnnots) const;

  PDFDoc *GetDoc() const { return doc; }
  int GetBitDepth() const { return bitDepth; }
  int GetAntialias() const { return antialias; }
  int GetCloneId() const { return cloneId; }
  int GetNightMode() const { return nightMode; }
  int GetReverseVideo() const { return reverseVideo; }
  int GetBrightness() const { return brightness; }
  int GetOCGContext() const { return ocgContext; }
  int GetContentStreamCache() const { return csEnabled; }
  CPageImageFileCache *GetPageImageCache() const { return pageCache; }
  RasterImageCache *GetImageCache() const;
  DiDAZCoordConverter *GetConverter() { return &converter; }

private:
  struct Drawing;
  bool pageReady(int page);
  void makeDevice();
  void applyColorMode();
  void clearPageCache();
  // The shared part of RenderPage and RenderPageSlice (slice w < 0: the page).
  int renderPageOrSlice(int page, double zoom, int x, int y, int w, int h, const PDFRectangle &box,
                        const std::string &key, unsigned char *buf, int rowBytes, int width, int height, int useCache,
                        int cacheOnly, DiDAZAbortCheck abortCheck, void *abortData, int withAnnots);
  // Steps after a drawing: abort, error and size checks, conversion.
  int finish(RasterBitmap *bitmap, Drawing &d, unsigned char *buf, int width, int height, int rowBytes, int depth);
  int renderAnnotCommon(int page, int annotNum, double zoom, int x, int y, int w, int h, unsigned char *buf,
                        int rowBytes, int width, int height, int depth, int scaleNoZoom, DiDAZAbortCheck abortCheck,
                        void *abortData, const char *state, int drawHidden, bool background);
  bool streamFailed();
  // The clones at this moment: the operations that reach every clone call
  // them outside the clone-list lock, which is never held while a device
  // lock is awaited (a render holding its device lock may wait for the
  // document mutex, whose holder may want the clone-list lock).
  std::vector<std::shared_ptr<DiDAZRenderer>> cloneSnapshot();

  PDFDoc *doc = nullptr;
  // The page count while a document is set (0 without): what the calls
  // that run without the device lock check.
  std::atomic<int> openPages{0};
  // Between Init and Close.
  std::atomic<bool> initialised{false};
  DiDAZCoordConverter converter;
  std::unique_ptr<RasterOutputDev> dev;
  std::string tempDir;
  int bitDepth = 24;
  int antialias = 1;
  std::atomic<int> renderingState{0};
  CPageImageFileCache *pageCache = nullptr;
  // Guards the pageCache pointer for the calls that run without the device
  // lock (they hold a reference while they use the cache); innermost.
  std::mutex cacheRefMutex;
  CPageImageFileCache *takeCacheRef();
  void setPageCache(CPageImageFileCache *c);
  // A clone's part of ClearRenderedPage: its own cache only.
  void clearOwnCache(const CPageImageFileCache *shared, int page, int keep, double x1, double y1, double x2, double y2);
  void clearKeys(CPageImageFileCache *cache, int page, int keep, double x1, double y1, double x2, double y2);
  int pageCacheEntries = 40, pageCacheMemMB = 4, pageCacheFileMB = -1;
  int imageCacheEntries = 40, imageCacheMemMB = 4, imageCacheFileMB = -1;
  int cacheFileEncryption = 0;
  const int cloneId;
  std::mutex devMutex;
  int nextCloneId = 1;
  std::map<int, std::shared_ptr<DiDAZRenderer>> clones;
  std::mutex cloneListMutex;
  // Settings a new clone copies from its template without the template's
  // device lock (a render holding it may wait for the document mutex):
  // each is read and written whole.
  std::atomic<int> ocgContext{0};
  std::atomic<bool> nonMarking{true};
  std::atomic<int> nightMode{0};
  std::atomic<int> reverseVideo{1};
  std::atomic<int> brightness{75};
  std::atomic<unsigned> paperRGB{0xffffff};
  std::atomic<int> csEnabled{0}, csMB{16}, csMinPages{10};
  void paperBytes(unsigned char *out) const;
};
