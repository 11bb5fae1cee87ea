// Renderer clones that share one decoded-image cache draw a page of images
// on four threads at once: every clone's bytes equal those of a render by
// one device with a cache of its own. The cache holds fewer entries than the page has
// images, so entries are made, filled, found and evicted under the other
// clones' hands. Built with ThreadSanitizer as well (scripts/tsan.sh),
// where any unguarded access to a shared entry fails the run.
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EngineParams.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "raster/RasterBitmap.h"
#include "render/RasterImageCache.h"
#include "render/RasterOutputDev.h"

namespace {

constexpr int nImages = 6;
constexpr int imageSide = 48; // large enough to be cached
constexpr int cacheEntries = 3;

// What image i adds to its dictionary: each kind of image reaches the
// cache by another route (decoded colour, colour key, explicit mask, soft
// mask, the direct RGB route and the gray route).
const char *const imageKinds[nImages] = {
    "/ColorSpace/DeviceRGB/Decode[1 0 1 0 1 0]",
    "/ColorSpace/DeviceRGB/Mask[0 60 0 60 0 60]",
    "/ColorSpace/DeviceRGB/Mask 20 0 R",
    "/ColorSpace/DeviceRGB/SMask 21 0 R",
    "/ColorSpace/DeviceRGB",
    "/ColorSpace/DeviceGray/Decode[1 0]",
};

std::string samples(int comps, int seed) {
  std::string s;
  for (int y = 0; y < imageSide; ++y) {
    for (int x = 0; x < imageSide; ++x) {
      for (int c = 0; c < comps; ++c) s += (char)((x * 5 + y * 3 * c + seed * 40 + (x ^ y) * c) & 255);
    }
  }
  return s;
}

// One page drawing the nImages images side by side.
std::string imagesDocument() {
  using zztest::PdfBuilder;
  std::map<int, std::string> objects;
  std::string content, xobjects;
  const std::string size = "/Width 48/Height 48";
  for (int i = 0; i < nImages; ++i) {
    const int num = 10 + i;
    const int comps = strstr(imageKinds[i], "Gray") ? 1 : 3;
    objects[num] = PdfBuilder::streamBody("/Type/XObject/Subtype/Image" + size + "/BitsPerComponent 8" + imageKinds[i],
                                          samples(comps, i));
    xobjects += "/Im" + std::to_string(i) + " " + std::to_string(num) + " 0 R";
    content += "q 60 0 0 60 " + std::to_string(10 + 62 * (i % 3)) + " " + std::to_string(10 + 62 * (i / 3)) +
               " cm /Im" + std::to_string(i) + " Do Q\n";
  }
  // A stencil (one bit a pixel: a checkerboard of 8-pixel squares) and a
  // soft mask (a gray ramp).
  std::string stencil;
  for (int y = 0; y < imageSide; ++y) {
    for (int x = 0; x < imageSide; x += 8) stencil += (char)(((x / 8 + y / 8) & 1) ? 0xff : 0x00);
  }
  objects[20] = PdfBuilder::streamBody("/Type/XObject/Subtype/Image" + size + "/ImageMask true", stencil);
  objects[21] = PdfBuilder::streamBody(
      "/Type/XObject/Subtype/Image" + size + "/ColorSpace/DeviceGray/BitsPerComponent 8", samples(1, 7));
  objects[3] =
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 140]/Contents 4 0 R/Resources<</XObject<<" + xobjects + ">>>>>>";
  objects[4] = PdfBuilder::streamBody("", content);
  return PdfBuilder::documentWith(1, "", objects);
}

unsigned char white[3] = {255, 255, 255};

std::vector<unsigned char> renderPage(RasterOutputDev *dev, PDFDoc *doc) {
  // Directly, without display lists: only the image cache is shared.
  doc->getCatalog()->getPage(1)->display(dev, 72, 72, 0, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
  RasterBitmap *b = dev->getBitmap();
  std::vector<unsigned char> out;
  for (int y = 0; y < b->height; ++y) out.insert(out.end(), b->row(y), b->row(y) + b->rowStep);
  return out;
}

} // namespace

TEST(RasterImageCacheThreads, FourClonesOverOneCache) {
  zztest::EngineParams params;
  const std::string bytes = imagesDocument();
  PDFDoc doc(zztest::memStream(bytes));
  ASSERT_TRUE(doc.isOk());
  std::mutex docMutex;
  doc.getXRef()->setDocMutex(&docMutex);

  // The reference: one device with a cache of its own, which it fills on
  // the first render and reads on the second (a cached image is drawn from
  // its stored copy, not quite as the uncached route draws it).
  RasterOutputDev single(RGB8, 4, 0, white, 1, 0);
  single.startDoc(doc.getXRef());
  RasterImageCache *own = new RasterImageCache(nullptr, 40, 409, 0, "_im_", -1);
  single.setImageCache(own);
  own->decRefCnt();
  const std::vector<unsigned char> reference = renderPage(&single, &doc);
  ASSERT_EQ(renderPage(&single, &doc), reference);
  size_t ink = 0;
  for (unsigned char v : reference) ink += v != 255;
  ASSERT_GT(ink, reference.size() / 2) << "the images are drawn";

  RasterImageCache *cache = new RasterImageCache(nullptr, cacheEntries, 409, 0, "_im_", -1);
  constexpr int nClones = 4, nRounds = 4;
  std::atomic<int> ready{0};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < nClones; ++t) {
    threads.emplace_back([&] {
      RasterOutputDev clone(RGB8, 4, 0, white, 1, 0);
      clone.startDoc(doc.getXRef());
      clone.setImageCache(cache);
      ++ready;
      while (ready.load() < nClones) std::this_thread::yield();
      for (int round = 0; round < nRounds; ++round) {
        if (renderPage(&clone, &doc) != reference) ++mismatches;
      }
    });
  }
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  // The images went through the cache, and more were decoded than it holds.
  EXPECT_GE(cache->getDecodeCount(), nImages);
  EXPECT_LE(cache->getNumEntries(), cacheEntries);
  cache->decRefCnt();
}
