// The renderer through the engine object: page and slice keys, the
// page-image cache, clones, night mode and paper, buffer depths, aborts,
// and pictures that equal the page drawn directly.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "facade/CPageImageFileCache.h"
#include "facade/DiDAZRenderer.h"
#include "render/RasterImageCache.h"

namespace {

using facadetest::Engine;
using facadetest::PageSpec;
using facadetest::Picture;

std::string pagesDoc(int n, const std::string &content = facadetest::colouredContent) {
  return facadetest::documentOf(std::vector<PageSpec>(n, PageSpec{content}));
}

std::vector<std::string> keysOf(DiDAZZezevo_lib &e, const char *prefix) {
  std::vector<std::string> keys;
  e.GetRenderer()->GetPageImageCache()->GetKeys(prefix, &keys);
  std::sort(keys.begin(), keys.end());
  return keys;
}

int renderPage(DiDAZZezevo_lib &e, int page, double zoom, Picture &pic, int useCache = 1, int cacheOnly = 0,
               DiDAZAbortCheck abort = nullptr, void *data = nullptr, int annots = 0, int clone = 0) {
  return e.RenderPage(page, zoom, pic.data(), pic.rowBytes, pic.width, pic.height, useCache, cacheOnly, abort, data,
                      annots, clone);
}

struct CountingAbort {
  int calls = 0;
  int answer = 0;
  static int check(void *d) {
    auto *c = static_cast<CountingAbort *>(d);
    ++c->calls;
    return c->answer;
  }
};

TEST(RendererKeys, PageAndSliceKeysAreExact) {
  Engine e;
  ASSERT_EQ(1, e.open(pagesDoc(3)));
  Picture page(612, 792, 24), tile(256, 256, 24);
  ASSERT_EQ(1, renderPage(*e, 3, 100, page));
  ASSERT_EQ(1, e->RenderPageSlice(3, 100, 0, 0, 256, 256, tile.data(), tile.rowBytes, 1, 0, nullptr, nullptr, 0, 0));
  EXPECT_EQ(std::vector<std::string>{"A24-3-100.000-0.000-0.000-612.000-792.000-0-0"}, keysOf(*e, "A24-"));
  EXPECT_EQ(std::vector<std::string>{"AT24-3-100.000-0-0-256-256-0.000-536.000-256.000-792.000-0-0"},
            keysOf(*e, "AT24-"));
  EXPECT_TRUE(e->LookupRenderedPage(3, 100, 0));
  EXPECT_FALSE(e->LookupRenderedPage(3, 50, 0));
  EXPECT_TRUE(e->LookupRenderedPageSlice(3, 100, 0, 0, 256, 256, 0));
  EXPECT_FALSE(e->LookupRenderedPageSlice(3, 100, 256, 0, 256, 256, 0));

  // Another layer context is another picture.
  e->GetRenderer()->SetOCGContext(1);
  ASSERT_EQ(1, renderPage(*e, 3, 100, page));
  EXPECT_EQ(2u, keysOf(*e, "A24-3-").size());
}

TEST(RendererCache, HitsDrawNothingAndCacheOnlyMisses) {
  Engine e;
  ASSERT_EQ(1, e.open(pagesDoc(1)));
  Picture first(306, 396, 24), again(306, 396, 24, 0), untouched(306, 396, 24, 0x33);
  EXPECT_EQ(0, renderPage(*e, 1, 50, untouched, 1, 1));
  EXPECT_TRUE(std::all_of(untouched.bytes.begin(), untouched.bytes.end(), [](unsigned char c) { return c == 0x33; }));

  CountingAbort drawn, cached;
  ASSERT_EQ(1, renderPage(*e, 1, 50, first, 1, 0, CountingAbort::check, &drawn));
  EXPECT_GT(drawn.calls, 0);
  ASSERT_EQ(1, renderPage(*e, 1, 50, again, 1, 0, CountingAbort::check, &cached));
  EXPECT_EQ(0, cached.calls);
  EXPECT_EQ(0, e->GetRenderingState(0));
  EXPECT_EQ(first.bytes, again.bytes);
  EXPECT_EQ(1, renderPage(*e, 1, 50, untouched, 1, 1));
}

TEST(RendererCache, AbortedAndTinyRendersStoreNothing) {
  Engine e;
  ASSERT_EQ(1, e.open(pagesDoc(1)));
  Picture pic(612, 792, 24);
  CountingAbort stop;
  stop.answer = 1;
  EXPECT_EQ(renderAborted, renderPage(*e, 1, 100, pic, 1, 0, CountingAbort::check, &stop));
  EXPECT_FALSE(e->LookupRenderedPage(1, 100, 0));
  EXPECT_EQ(0, e->GetRenderingState(0));
  // A page below 2 x 2 pixels is no picture.
  Picture tiny(4, 4, 24);
  EXPECT_EQ(0, renderPage(*e, 1, 0.1, tiny));
  // Bad arguments.
  EXPECT_EQ(0, renderPage(*e, 0, 100, pic));
  EXPECT_EQ(0, renderPage(*e, 2, 100, pic));
  EXPECT_EQ(0, e->RenderPage(1, 100, pic.data(), 10, pic.width, pic.height, 0, 0, nullptr, nullptr, 0, 0));
  EXPECT_EQ(0, renderPage(*e, 1, 100, pic, 1, 0, nullptr, nullptr, 0, 7));
}

// The coloured page with one square annotation (object 21) over [100 100
// 300 250]: a blue frame 8 units wide inside its rectangle.
std::string squareAnnotDoc() {
  std::string annot = "<< /Type /Annot /Subtype /Square /Rect [100 100 300 250] /C [1 0 0] /F 4 "
                      "/AP << /N 20 0 R >> >>";
  std::string ap = zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 150]",
                                                  "0 0 1 RG 8 w 4 4 192 142 re S");
  PageSpec spec{facadetest::colouredContent};
  spec.entries = "/Annots [21 0 R]";
  return facadetest::documentOf({spec}, {{20, ap}, {21, annot}});
}

TEST(RendererPictures, EqualTheDirectDrawingAndTilesMakeThePage) {
  Engine e;
  ASSERT_EQ(1, e.open(squareAnnotDoc()));
  for (int annots : {0, 1}) {
    SCOPED_TRACE(annots);
    const double zoom = 75;
    Picture direct = facadetest::directRender(e->GetDoc(), 1, zoom, annots ? 1 : -1);
    ASSERT_EQ(direct.width, e->GetZoomedPageWidth(1, zoom));
    ASSERT_EQ(direct.height, e->GetZoomedPageHeight(1, zoom));
    Picture page(direct.width, direct.height, 24);
    ASSERT_EQ(1, renderPage(*e, 1, zoom, page, 1, 0, nullptr, nullptr, annots));
    EXPECT_EQ(direct.bytes, page.bytes);
    // Tiles of 128 x 128 through a clone each, cut at the page's edges. The
    // annotation's lower edge lies on a pixel boundary of the page (row 519)
    // inside a tile: it must fall there in the tile too.
    Picture joined(direct.width, direct.height, 24, 0);
    for (int y = 0; y < direct.height; y += 128) {
      for (int x = 0; x < direct.width; x += 128) {
        int w = std::min(128, direct.width - x), h = std::min(128, direct.height - y);
        int id = e->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 0, 0);
        ASSERT_GT(id, 0);
        Picture tile(w, h, 24);
        ASSERT_EQ(
            1, e->RenderPageSlice(1, zoom, x, y, w, h, tile.data(), tile.rowBytes, 1, 0, nullptr, nullptr, annots, id));
        EXPECT_EQ(id, e->RemoveRendererClone(id));
        for (int r = 0; r < h; ++r) {
          std::memcpy(joined.data() + (size_t)(y + r) * joined.rowBytes + 3 * x,
                      tile.data() + (size_t)r * tile.rowBytes, (size_t)tile.rowBytes);
        }
      }
    }
    EXPECT_EQ(direct.bytes, joined.bytes);
  }
  // The annotation-free layers were cached apart from the pictures.
  EXPECT_EQ(1u, keysOf(*e, "24-1-").size());
  EXPECT_GT(keysOf(*e, "T24-1-").size(), 0u);
}

// An annotation and what lies under it, drawn whole and in slices through
// clones: the slices make the whole picture.
TEST(RendererPictures, AnnotationAndBackgroundSlicesMakeTheWhole) {
  Engine e;
  ASSERT_EQ(1, e.open(squareAnnotDoc()));
  const int annot = 21, w = 200, h = 150, side = 64;
  for (bool background : {false, true}) {
    SCOPED_TRACE(background);
    Picture whole(w, h, 24);
    ASSERT_EQ(1, background ? e->RenderAnnotBackground(1, annot, 100, whole.data(), whole.rowBytes, w, h, 24, 0,
                                                       nullptr, nullptr, 0)
                            : e->RenderAnnot(1, annot, 100, whole.data(), whole.rowBytes, w, h, 24, 0, nullptr, nullptr,
                                             nullptr, 0, 0));
    // Inside the frame's left side: the blue frame, or the red rectangle of
    // the page under it.
    const unsigned char blue[3] = {0, 0, 255}, red[3] = {255, 0, 0};
    EXPECT_EQ(0, std::memcmp(whole.at(2, 75, 3), background ? red : blue, 3));
    auto slice = [&](int id, int x, int y, int sw, int sh, Picture *pic) {
      return background ? e->RenderAnnotBackgroundSlice(1, annot, 100, x, y, sw, sh, pic->data(), pic->rowBytes, 24, 0,
                                                        nullptr, nullptr, id)
                        : e->RenderAnnotSlice(1, annot, 100, x, y, sw, sh, pic->data(), pic->rowBytes, 24, 0, nullptr,
                                              nullptr, nullptr, 0, id);
    };
    Picture joined(w, h, 24, 0);
    for (int y = 0; y < h; y += side) {
      for (int x = 0; x < w; x += side) {
        int sw = std::min(side, w - x), sh = std::min(side, h - y);
        int id = e->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 0, 0);
        ASSERT_GT(id, 0);
        Picture tile(sw, sh, 24);
        ASSERT_EQ(1, slice(id, x, y, sw, sh, &tile));
        EXPECT_EQ(id, e->RemoveRendererClone(id));
        for (int r = 0; r < sh; ++r) {
          std::memcpy(joined.data() + (size_t)(y + r) * joined.rowBytes + 3 * x,
                      tile.data() + (size_t)r * tile.rowBytes, (size_t)tile.rowBytes);
        }
      }
    }
    EXPECT_EQ(whole.bytes, joined.bytes);
    // A clone that is not there draws nothing; the master draws.
    Picture tile(side, side, 24);
    EXPECT_EQ(0, slice(999, 0, 0, side, side, &tile));
    EXPECT_EQ(1, slice(0, 0, 0, side, side, &tile));
  }
}

TEST(RendererPictures, SliceBounds) {
  Engine e;
  ASSERT_EQ(1, e.open(pagesDoc(1)));
  Picture tile(100, 100, 24);
  auto slice = [&](int x, int y, int w, int h) {
    return e->RenderPageSlice(1, 100, x, y, w, h, tile.data(), tile.rowBytes, 0, 0, nullptr, nullptr, 0, 0);
  };
  EXPECT_EQ(1, slice(512, 692, 100, 100));
  EXPECT_EQ(0, slice(513, 0, 100, 100)); // one pixel beyond the zoomed width
  EXPECT_EQ(0, slice(0, 693, 100, 100));
  EXPECT_EQ(0, slice(-1, 0, 100, 100));
  EXPECT_EQ(0, slice(612, 0, 0, 100));
}

TEST(RendererPictures, NightModeAndDepths) {
  Engine e;
  ASSERT_EQ(1, e.open(pagesDoc(1, "")));
  struct Case {
    int reverse;
    unsigned char want;
  } cases[] = {{1, 0}, {0, 191}};
  for (const Case &c : cases) {
    e->NightMode_Set(1, c.reverse, 75);
    Picture pic(61, 79, 24);
    ASSERT_EQ(1, renderPage(*e, 1, 10, pic));
    EXPECT_TRUE(std::all_of(pic.bytes.begin(), pic.bytes.end(), [&](unsigned char v) { return v == c.want; }))
        << "reverse " << c.reverse;
  }
  EXPECT_EQ(1, e->NightMode_GetMode());
  e->NightMode_Set(0, 1, 75);
  Picture white(61, 79, 24);
  ASSERT_EQ(1, renderPage(*e, 1, 10, white));
  EXPECT_TRUE(std::all_of(white.bytes.begin(), white.bytes.end(), [](unsigned char v) { return v == 255; }));
}

// Pictures at the other depths, from an engine object opened at that depth.
TEST(RendererPictures, SixteenBitAndPremultipliedPixels) {
  std::string content = "1 0 0 rg 0 0 100 100 re f 0 g 0 0 40 40 re f /G gs 0 1 0 rg 0 100 100 100 re f";
  PageSpec spec{content, "[0 0 100 200]", "/Resources << /ExtGState << /G << /ca 0.5 >> >> >>"};
  std::string bytes = facadetest::documentOf({spec});
  {
    Engine e;
    std::string path = e.dir().write("d16.pdf", bytes);
    ASSERT_EQ(1, e->Open(path.c_str(), nullptr, nullptr, nullptr, nullptr, 16, true, 0, 0));
    Picture pic(100, 200, 16);
    ASSERT_EQ(1, renderPage(*e, 1, 100, pic));
    uint16_t red, half;
    std::memcpy(&red, pic.at(50, 150, 2), 2);
    std::memcpy(&half, pic.at(50, 50, 2), 2);
    EXPECT_EQ(0xF800, red);
    // Half green over white: R and B near 128 / 8, G at 255 / 4.
    EXPECT_NEAR(16, half >> 11, 1);
    EXPECT_NEAR(16, half & 31, 1);
    EXPECT_EQ(63, (half >> 5) & 63);
  }
  {
    Engine e;
    std::string path = e.dir().write("d32.pdf", bytes);
    ASSERT_EQ(1, e->Open(path.c_str(), nullptr, nullptr, nullptr, nullptr, 32, true, 0, 0));
    Picture pic(100, 200, 32);
    ASSERT_EQ(1, renderPage(*e, 1, 100, pic));
    const unsigned char *red = pic.at(50, 150, 4), *half = pic.at(50, 50, 4);
    EXPECT_EQ(255, red[0]);
    EXPECT_EQ(255, red[3]);
    // Half-opaque green kept transparent over no paper, premultiplied.
    EXPECT_NEAR(128, half[3], 1);
    EXPECT_EQ(half[3], half[1]);
    EXPECT_EQ(0, half[0]);
    EXPECT_EQ(0, half[2]);
  }
  {
    Engine e;
    std::string path = e.dir().write("d1.pdf", bytes);
    ASSERT_EQ(1, e->Open(path.c_str(), nullptr, nullptr, nullptr, nullptr, 1, true, 0, 0));
    e->NightMode_Set(1, 1, 75);
    e->NightMode_Set(0, 1, 75);
    Picture pic(100, 200, 1);
    ASSERT_EQ(1, renderPage(*e, 1, 100, pic));
    // A bit a pixel again (set bits white): the black square is dark, the
    // top is light.
    EXPECT_EQ(0, pic.at(0, 190, 0)[0]);
    EXPECT_NE(0, pic.at(0, 20, 0)[0] & 0x80);
  }
}

TEST(RendererClones, IdsTemplatesAndSharedCaches) {
  Engine e;
  ASSERT_EQ(1, e.open(pagesDoc(1)));
  auto make = [&](int tmpl) {
    return e->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, tmpl, 0, 0, 0, 0, -1, 0, 0);
  };
  EXPECT_EQ(1, make(0));
  EXPECT_EQ(2, make(0));
  EXPECT_EQ(3, make(0));
  EXPECT_EQ(2, e->RemoveRendererClone(2));
  EXPECT_EQ(0, e->RemoveRendererClone(2));
  EXPECT_EQ(4, make(0));
  EXPECT_EQ(3, e->NumRendererClones());
  EXPECT_EQ(3, e->RemoveRendererClones());
  EXPECT_EQ(1, make(0));

  // A missing template gives the master's settings; a clone makes none.
  e->NightMode_Set(1, 0, 50);
  int id = make(7);
  auto clone = e->GetRenderer()->GetRendererClone(id);
  ASSERT_TRUE(clone);
  EXPECT_EQ(1, clone->GetNightMode());
  EXPECT_EQ(50, clone->GetBrightness());
  EXPECT_EQ(0, clone->MakeClone(nullptr, 0, 0, 0, 0, 0, -1, 0, 0));
  EXPECT_EQ(e->GetRenderer()->GetPageImageCache(), clone->GetPageImageCache());
  EXPECT_EQ(e->GetRenderer()->GetImageCache(), clone->GetImageCache());
  e->NightMode_Set(0, 1, 75);

  // A clone removed while the master draws leaves the shared caches whole.
  Picture pic(306, 396, 24);
  ASSERT_EQ(1, renderPage(*e, 1, 50, pic, 1, 0, nullptr, nullptr, 0, id));
  e->RemoveRendererClones();
  clone.reset();
  EXPECT_TRUE(e->LookupRenderedPage(1, 50, 0));
  ASSERT_EQ(1, renderPage(*e, 1, 50, pic, 1, 1));

  // A clone with a cache of its own.
  int own = e->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1, 5, 1, -1, -1, 0, 0);
  ASSERT_GT(own, 0);
  EXPECT_NE(e->GetRenderer()->GetPageImageCache(), e->GetRenderer()->GetRendererClone(own)->GetPageImageCache());
}

// Ids from the next one on, skipping those held, 999999 followed by 1; a
// removed clone's id comes back once the search reaches it.
TEST(RendererClones, IdsWrapAfterTheLargestAndSkipThoseHeld) {
  struct Case {
    int next;
    std::set<int> held;
    int id, nextAfter;
  };
  const Case cases[] = {
      {1, {}, 1, 2},
      {2, {1}, 2, 3},
      {1, {1, 2, 3}, 4, 5},
      {4, {1, 3}, 4, 5}, // 2 removed: not yet reached
      {999998, {}, 999998, 999999},
      {999999, {}, 999999, 1},                // the largest, then 1
      {999999, {999999}, 1, 2},               // wraps to 1
      {999998, {999998, 999999, 1, 2}, 3, 4}, // wraps, skipping ids held
      {999999, {999999, 1, 3}, 2, 3},         // a removed id used again
      {5, {5, 6, 7, 999999, 1, 2, 3, 4}, 8, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.next);
    int next = c.next;
    EXPECT_EQ(c.id, pickRendererCloneId(next, c.held));
    EXPECT_EQ(c.nextAfter, next);
  }
  // Every id held: none given, the next one kept.
  struct Full {
    size_t size() const { return maxRendererCloneId; }
    size_t count(int) const { return 1; }
  };
  int next = 17;
  EXPECT_EQ(0, pickRendererCloneId(next, Full{}));
  EXPECT_EQ(17, next);
}

// An image page drawn again at a smaller zoom decodes nothing again.
TEST(RendererImages, DecodedImagesAreKeptBetweenRenders) {
  const int W = 400, H = 300;
  std::string samples;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) samples += {(char)(x & 255), (char)(y & 255), (char)((x + y) & 255)};
  }
  std::string image = zztest::PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Image /Width 400 /Height 300 /BitsPerComponent 8 /ColorSpace /DeviceRGB", samples);
  // A stencil mask beside it, filled through the sampled route.
  std::string maskBits;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 50; ++x) maskBits += (char)((x + y) % 3 ? 0xf0 : 0x0f);
  }
  std::string mask = zztest::PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Image /Width 400 /Height 200 /BitsPerComponent 1 /ImageMask true", maskBits);
  PageSpec spec{"q 400 0 0 300 100 100 cm /Im Do Q q 0 0 1 rg 300 0 0 150 200 500 cm /Mk Do Q", "[0 0 612 792]",
                "/Resources << /XObject << /Im 20 0 R /Mk 21 0 R >> >>"};
  Engine e;
  ASSERT_EQ(1, e.open(facadetest::documentOf({spec}, {{20, image}, {21, mask}})));
  RasterImageCache *cache = e->GetRenderer()->GetImageCache();
  ASSERT_NE(nullptr, cache);
  Picture big(e->GetZoomedPageWidth(1, 60), e->GetZoomedPageHeight(1, 60), 24);
  ASSERT_EQ(1, renderPage(*e, 1, 60, big, 0));
  long long decodes = cache->getDecodeCount();
  EXPECT_GE(decodes, 2);
  Picture small(e->GetZoomedPageWidth(1, 40), e->GetZoomedPageHeight(1, 40), 24);
  int id = e->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 0, 0);
  ASSERT_EQ(1, renderPage(*e, 1, 40, small, 0, 0, nullptr, nullptr, 0, id));
  EXPECT_EQ(decodes, cache->getDecodeCount());
  e->ClearCache();
  ASSERT_EQ(1, renderPage(*e, 1, 40, small, 0));
  EXPECT_GT(cache->getDecodeCount(), decodes);
}

// A JPEG 2000 image (41 x 29, three resolution levels below the full one)
// decodes at the level the zoom needs: reduced by 2 is 11 x 8, by 1 is
// 21 x 15. A larger zoom decodes again, a smaller one uses what is kept.
TEST(RendererImages, JpegTwoThousandDecodesAtTheLevelTheZoomNeeds) {
  std::ifstream f(std::string(ZZ_TEST_DATA_DIR) + "/jpx/rgb8.jp2", std::ios::binary);
  std::string jpx((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(jpx.empty());
  std::string image = zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Image /Width 41 /Height 29 "
                                                     "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /JPXDecode",
                                                     jpx);
  PageSpec spec{"q 41 0 0 29 100 100 cm /Im Do Q", "[0 0 612 792]", "/Resources << /XObject << /Im 20 0 R >> >>"};
  Engine e;
  ASSERT_EQ(1, e.open(facadetest::documentOf({spec}, {{20, image}})));
  RasterImageCache *cache = e->GetRenderer()->GetImageCache();
  ASSERT_NE(nullptr, cache);
  const uint64_t key = RasterImageCache::GetImageFileKey(20, 0, RGB8, RasterImageCache::variantDirect);
  struct Case {
    double zoom;
    int width, height;
    long long decodes;
  };
  const Case cases[] = {{20, 11, 8, 1}, {45, 21, 15, 2}, {100, 41, 29, 3}, {20, 41, 29, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.zoom);
    Picture pic(e->GetZoomedPageWidth(1, c.zoom), e->GetZoomedPageHeight(1, c.zoom), 24);
    ASSERT_EQ(1, renderPage(*e, 1, c.zoom, pic, 0));
    RefPtr<RasterImageCacheEntry> entry = adoptRef(cache->AddImage(key, nullptr, 41, 29, 24));
    ASSERT_TRUE(entry);
    entry->LockImageFile();
    EXPECT_TRUE(entry->hasImage);
    EXPECT_EQ(c.width, entry->width);
    EXPECT_EQ(c.height, entry->height);
    entry->UnlockImageFile();
    EXPECT_EQ(c.decodes, cache->getDecodeCount());
  }
}

// An image object stretched over the buffer, a form fitted and centred,
// anything else a blank picture.
TEST(RendererImages, RenderImageObjects) {
  std::string image = zztest::PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB",
      std::string("\xff\x00\x00\x00\x00\xff", 6));
  // A 100 x 50 form: red square on its left half.
  std::string form =
      zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 100 50]", "1 0 0 rg 0 0 50 50 re f");
  Engine e;
  ASSERT_EQ(1, e.open(facadetest::documentOf({PageSpec{""}}, {{20, image}, {21, form}, {22, "<< /A 1 >>"}})));
  Picture pic(40, 40, 24);
  ASSERT_EQ(1, e->RenderImage(20, pic.data(), pic.rowBytes, 40, 40, 24, nullptr, nullptr, 0));
  EXPECT_EQ(255, pic.at(5, 20, 3)[0]);  // left sample red
  EXPECT_EQ(255, pic.at(34, 20, 3)[2]); // right sample blue
  ASSERT_EQ(1, e->RenderImage(21, pic.data(), pic.rowBytes, 40, 40, 24, nullptr, nullptr, 0));
  // Scaled by 0.4 to 40 x 20, centred: rows 10 to 29; red on the left.
  const unsigned char *red = pic.at(10, 20, 3), *right = pic.at(30, 20, 3), *above = pic.at(10, 5, 3);
  EXPECT_EQ(255, red[0]);
  EXPECT_EQ(0, red[1]);
  EXPECT_EQ(255, right[1]);
  EXPECT_EQ(255, above[1]);
  ASSERT_EQ(1, e->RenderImage(22, pic.data(), pic.rowBytes, 40, 40, 24, nullptr, nullptr, 0));
  EXPECT_TRUE(std::all_of(pic.bytes.begin(), pic.bytes.end(), [](unsigned char v) { return v == 255; }));
  EXPECT_EQ(0, e->RenderImage(999, pic.data(), pic.rowBytes, 40, 40, 24, nullptr, nullptr, 0));
}

//------------------------------------------------------------------------
// ClearRenderedPage
//------------------------------------------------------------------------

class ClearRendered : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(1, e.open(pagesDoc(30, "")));
    cache = e->GetRenderer()->GetPageImageCache();
    ASSERT_NE(nullptr, cache);
  }
  void add(const std::string &key) {
    unsigned char px[12] = {0};
    ASSERT_NE(nullptr, cache->Add(key.c_str(), px, 2, 2, 6, 24, 1)) << key;
  }
  std::vector<std::string> all() { return keysOf(*e, ""); }

  Engine e;
  CPageImageFileCache *cache = nullptr;
};

TEST_F(ClearRendered, PrefixesEndAtTheDash) {
  for (const char *k :
       {"A24-3-100.000-0.000-0.000-612.000-792.000-0-1", "24-3-100.000-0.000-0.000-612.000-792.000-0-1",
        "A24-13-100.000-0.000-0.000-612.000-792.000-0-1", "A24-30-100.000-0.000-0.000-612.000-792.000-0-1",
        "AT24-3-100.000-0-0-256-256-0.000-536.000-256.000-792.000-0-1",
        "T24-3-100.000-0-0-256-256-0.000-536.000-256.000-792.000-0-1"}) {
    add(k);
  }
  // An annotation of page 3 changed: the finished pictures go, the
  // annotation-free layers stay.
  EXPECT_EQ(1, e->ClearRenderedPage(3, 1, 0, 0, 0, 0));
  EXPECT_EQ((std::vector<std::string>{"24-3-100.000-0.000-0.000-612.000-792.000-0-1",
                                      "A24-13-100.000-0.000-0.000-612.000-792.000-0-1",
                                      "A24-30-100.000-0.000-0.000-612.000-792.000-0-1",
                                      "T24-3-100.000-0-0-256-256-0.000-536.000-256.000-792.000-0-1"}),
            all());
  EXPECT_EQ(1, e->ClearRenderedPage(3, 0, 0, 0, 0, 0));
  EXPECT_EQ((std::vector<std::string>{"A24-13-100.000-0.000-0.000-612.000-792.000-0-1",
                                      "A24-30-100.000-0.000-0.000-612.000-792.000-0-1"}),
            all());
  EXPECT_EQ(0, e->ClearRenderedPage(31, 0, 0, 0, 0, 0));
  EXPECT_EQ(1, e->ClearRenderedPage(0, 0, 0, 0, 0, 0));
  EXPECT_TRUE(all().empty());
}

TEST_F(ClearRendered, SlicesMeetingTheRegionGrownByTwoUnits) {
  // The region x 300..400, y 300..400; slices to its right at a gap.
  struct Case {
    const char *key;
    bool stays;
  } cases[] = {
      {"AT24-3-100.000-0-0-10-10-401.500-300.000-450.000-350.000-0-0", false},
      {"AT24-3-100.000-0-10-10-10-402.500-300.000-450.000-350.000-0-0", true},
      {"AT24-3-100.000-0-20-10-10-250.000-200.000-298.500-298.500-0-0", false},
      {"AT24-3-100.000-0-30-10-10-250.000-200.000-297.500-350.000-0-0", true},
      // Page-space coordinates below zero: the fields hold "--".
      {"AT24-3-100.000-0-40-10-10--50.000--40.000--20.000--10.000-0-0", true},
      {"AT24-3-100.000-0-50-10-10--50.000-350.000-310.000-360.000-0-0", false},
      {"T24-3-100.000-0-60-10-10-350.000-350.000-360.000-360.000-0-0", true}, // keep
  };
  for (const Case &c : cases) add(c.key);
  EXPECT_EQ(1, e->ClearRenderedPage(3, 1, 300, 300, 400, 400));
  std::vector<std::string> left = all();
  for (const Case &c : cases) {
    EXPECT_EQ(c.stays, std::count(left.begin(), left.end(), c.key) == 1) << c.key;
  }
  // A region below zero meets the slice whose fields hold "--".
  EXPECT_EQ(1, e->ClearRenderedPage(3, 0, -45, -30, -25, -20));
  left = all();
  EXPECT_EQ(0, std::count(left.begin(), left.end(),
                          std::string("AT24-3-100.000-0-40-10-10--50.000--40.000--20.000--10.000-0-0")));
}

} // namespace
