// The device's images: every route against the general path, the decoded-
// image cache at several zooms, and the faults of short data, soft masks,
// deep masks, transfer functions, cache keys and clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "EngineParams.h"
#include "ErrorCapture.h"
#include "FilterFixtures.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "RenderTestDoc.h"
#include "pdf/core/WriterHooks.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxImageColorMap.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/stream/ImageStream.h"
#include "pdf/stream/Stream.h"
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterImageParams.h"
#include "render/RasterImageCache.h"
#include "render/RasterOutputDev.h"
#include "render/RasterOutputDevImage.h"

using namespace rendertest;

namespace {

constexpr double pageSide = 160;

struct ImageSpec {
  int w, h, bits, comps;
  std::string data;  // the samples as stored (packed rows)
  std::string extra; // more dictionary entries
  bool flate = true;
};

// Packed rows of a smooth picture: every component a gradient.
std::string samples(int w, int h, int bits, int comps, int seed = 0) {
  std::string out;
  const int maxv = (1 << std::min(bits, 8)) - 1;
  for (int y = 0; y < h; ++y) {
    unsigned acc = 0;
    int nb = 0;
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < comps; ++c) {
        double t = ((c % 3 == 0 ? x : c % 3 == 1 ? y : x + y) + seed) / (double)(w + h);
        int v = (int)std::lround(std::fmod(t, 1.0) * maxv);
        if (bits == 16) {
          out += (char)v;
          out += (char)0;
          continue;
        }
        acc = (acc << bits) | (unsigned)v;
        nb += bits;
        while (nb >= 8) {
          out += (char)((acc >> (nb - 8)) & 255);
          nb -= 8;
        }
      }
    }
    if (nb) out += (char)((acc << (8 - nb)) & 255);
  }
  return out;
}

// A document whose objects 10, 11, ... are the given image streams and
// 5 an inverting transfer function.
class ImageDoc {
public:
  explicit ImageDoc(const std::vector<ImageSpec> &images) {
    zztest::PdfBuilder b;
    b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
    b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 160 160] >>", 3);
    b.addObject("<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>", 5);
    int n = 10;
    for (const ImageSpec &im : images) {
      std::string dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(im.w) + " /Height " +
                         std::to_string(im.h) + " /BitsPerComponent " + std::to_string(im.bits) + " " + im.extra;
      if (im.flate) dict += " /Filter /FlateDecode";
      b.addStream(dict, im.flate ? zztest::PdfBuilder::flate(im.data) : im.data, n++);
    }
    std::string file = b.finishClassic("/Root 1 0 R");
    doc = std::make_unique<PDFDoc>(zztest::memStream(file));
  }
  XRef *xref() { return doc->getXRef(); }
  PDFDoc *pdf() { return doc.get(); }
  Object ref(int i) {
    Object o;
    o.initRef(10 + i, 0);
    return o;
  }
  Function *invert() {
    Object o;
    xref()->fetch(5, 0, &o);
    return Function::parse(&o, xref(), 1, -1);
  }

private:
  zztest::EngineParams params;
  std::unique_ptr<PDFDoc> doc;
};

GfxImageColorMap *colorMap(int bits, GfxColorSpaceMode mode, const char *decode = nullptr) {
  Object d;
  d.initNull();
  if (decode) {
    d.initArray(nullptr);
    std::istringstream in(decode);
    double v;
    while (in >> v) {
      Object e;
      e.initReal(v);
      d.arrayAdd(&e);
    }
  }
  return new GfxImageColorMap(bits, &d, GfxColorSpace::create(nullptr, mode));
}

// A device page of pageSide points, optionally with a decoded-image cache.
struct ImgPage {
  std::unique_ptr<DevPage> pg;
  RasterImageCache *cache = nullptr;
  double ctm[6];
  ImgPage(ImageDoc &doc, bool withCache, RasterColorMode mode = RGB8, int aa = 0) {
    pg = std::make_unique<DevPage>(pageSide, pageSide, mode, 0, aa, doc.xref());
    if (withCache) {
      cache = new RasterImageCache(nullptr, 40, 409, 0, "_im_", -1);
      pg->dev.setImageCache(cache);
    }
    pg->state->getCTM(ctm);
  }
  ~ImgPage() {
    if (cache) cache->decRefCnt();
  }
  RasterOutputDev &dev() { return pg->dev; }
  GfxState *s() { return pg->s(); }
  // The image's unit square onto the user-space box at (x, y), size w x h,
  // turned by deg about its corner and skewed by skew.
  void place(double x, double y, double w, double h, double deg = 0, double skew = 0) {
    s()->setCTM(ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]);
    double r = deg * M_PI / 180, c = std::cos(r), sn = std::sin(r);
    s()->concatCTM(c, sn, -sn, c, x, y);
    s()->concatCTM(w, 0, skew * h, h, 0, 0);
  }
  void unplace() { s()->setCTM(ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]); }
  std::vector<unsigned char> bytes() {
    RasterBitmap *b = dev().getBitmap();
    std::vector<unsigned char> v;
    for (int y = 0; y < b->height; ++y) v.insert(v.end(), b->row(y), b->row(y) + b->width * (b->mode >= RGB8 ? 3 : 1));
    return v;
  }
};

struct Diff {
  double mean;
  double farShare; // share of bytes more than 48 apart
};
Diff compare(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
  double sum = 0;
  size_t far = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int d = std::abs(a[i] - b[i]);
    sum += d;
    if (d > 48) ++far;
  }
  return {sum / a.size(), (double)far / a.size()};
}

double meanOf(const std::vector<unsigned char> &a) {
  double s = 0;
  for (unsigned char v : a) s += v;
  return s / a.size();
}

// What one case draws: an image with its mask kind.
enum Kind { plain, keyed, stencil, explicitMask, softMask, softMatte };

struct Case {
  const char *name;
  Kind kind;
  int bits, comps;
  GfxColorSpaceMode space;
};

} // namespace

TEST(RasterOutputDevImage, SampledRoutesMatchTheGeneralPath) {
  const Case cases[] = {
      {"gray1", plain, 1, 1, csDeviceGray},        {"gray2", plain, 2, 1, csDeviceGray},
      {"gray4", plain, 4, 1, csDeviceGray},        {"gray8", plain, 8, 1, csDeviceGray},
      {"gray16", plain, 16, 1, csDeviceGray},      {"rgb8", plain, 8, 3, csDeviceRGB},
      {"rgb4", plain, 4, 3, csDeviceRGB},          {"cmyk8", plain, 8, 4, csDeviceCMYK},
      {"keyed", keyed, 8, 3, csDeviceRGB},         {"stencil", stencil, 1, 1, csDeviceGray},
      {"masked", explicitMask, 8, 3, csDeviceRGB}, {"smask", softMask, 8, 3, csDeviceRGB},
      {"matte", softMatte, 8, 1, csDeviceGray},
  };
  struct Geometry {
    double scale, deg, skew;
  } geometries[] = {{0.1, 0, 0}, {1, 0, 0}, {4, 0, 0}, {1, 30, 0}, {1, 0, 0.4}};
  const int W = 64, H = 48;
  for (const Case &c : cases) {
    std::vector<ImageSpec> specs;
    std::string cs = c.space == csDeviceGray ? "/DeviceGray" : c.space == csDeviceRGB ? "/DeviceRGB" : "/DeviceCMYK";
    if (c.kind == stencil) {
      specs.push_back({W, H, 1, 1, samples(W, H, 1, 1), "/ImageMask true"});
    } else {
      specs.push_back({W, H, c.bits, c.comps, samples(W, H, c.bits, c.comps), "/ColorSpace " + cs});
    }
    // Object 11: a mask (one bit, or 8-bit soft mask at a different size).
    specs.push_back({W / 2, H / 2, 1, 1, samples(W / 2, H / 2, 1, 1, 7), "/ImageMask true"});
    specs.push_back({W, H, 8, 1, samples(W, H, 8, 1, 11), "/ColorSpace /DeviceGray"});
    ImageDoc doc(specs);
    for (const Geometry &g : geometries) {
      std::vector<unsigned char> out[2];
      for (int sampled = 0; sampled < 2; ++sampled) {
        ImgPage page(doc, sampled == 1, RGB8, 1);
        setFillRGB(&page.dev(), page.s(), 0.2, 0.4, 0.8);
        page.place(20, 20, W * g.scale, H * g.scale, g.deg, g.skew);
        Object img = doc.ref(0), mask = doc.ref(1), soft = doc.ref(2);
        GfxImageColorMap *cm = colorMap(c.bits, c.space);
        GfxImageColorMap *mcm = colorMap(8, csDeviceGray);
        int keyRanges[8] = {0, 60, 0, 255, 0, 255, 0, 0};
        double matteGray[1] = {1.0};
        // Twice: the second draw of the sampled page comes from the cache.
        for (int k = 0; k < (sampled ? 2 : 1); ++k) {
          switch (c.kind) {
          case plain: page.dev().drawImage(page.s(), &img, W, H, cm, nullptr, !sampled); break;
          case keyed: page.dev().drawImage(page.s(), &img, W, H, cm, keyRanges, !sampled); break;
          case stencil: page.dev().drawImageMask(page.s(), &img, W, H, 0, !sampled); break;
          case explicitMask: page.dev().drawMaskedImage(page.s(), &img, W, H, cm, &mask, W / 2, H / 2, 0); break;
          case softMask:
          case softMatte:
            page.dev().drawSoftMaskedImage(page.s(), &img, W, H, cm, &soft, W, H, mcm,
                                           c.kind == softMatte ? matteGray : nullptr);
            break;
          }
        }
        cm->decRefCnt();
        mcm->decRefCnt();
        out[sampled] = page.bytes();
      }
      Diff d = compare(out[0], out[1]);
      std::string what = std::string(c.name) + " scale " + std::to_string(g.scale) + " deg " + std::to_string(g.deg) +
                         " skew " + std::to_string(g.skew);
      EXPECT_LT(d.mean, 4.0) << what;
      EXPECT_LT(d.farShare, 0.03) << what;
      // Something was drawn.
      EXPECT_LT(meanOf(out[1]), 254.99) << what;
    }
  }
}

TEST(RasterOutputDevImage, GrayAndStencilImagesDrawTheirGrayInEveryModeWithOrWithoutACache) {
  // One-component images and stencil masks reduced from packed rows: drawn
  // in RGB or BGR, each pixel's three bytes are the gray the same image
  // gives on a gray page, whether or not a cache keeps the decoded rows.
  const int W = 64, H = 48;
  struct Spec {
    const char *name;
    ImageSpec image;
    bool stencil;
  } specs[] = {
      {"gray1", {W, H, 1, 1, samples(W, H, 1, 1), "/ColorSpace /DeviceGray"}, false},
      {"gray4", {W, H, 4, 1, samples(W, H, 4, 1), "/ColorSpace /DeviceGray"}, false},
      {"gray8", {W, H, 8, 1, samples(W, H, 8, 1), "/ColorSpace /DeviceGray"}, false},
      {"stencil", {W, H, 1, 1, samples(W, H, 1, 1), "/ImageMask true"}, true},
  };
  const double scales[] = {0.37, 1, 1.5};
  for (const Spec &sp : specs) {
    ImageDoc doc({sp.image});
    for (double scale : scales) {
      auto draw = [&](RasterColorMode mode, bool withCache) {
        ImgPage page(doc, withCache, mode, 1);
        page.place(20.3, 30.6, W * scale, H * scale);
        Object img = doc.ref(0);
        GfxImageColorMap *cm = colorMap(sp.image.bits, csDeviceGray);
        if (sp.stencil) page.dev().drawImageMask(page.s(), &img, W, H, 0, 0);
        else page.dev().drawImage(page.s(), &img, W, H, cm, nullptr, 0);
        cm->decRefCnt();
        return page.bytes();
      };
      const std::vector<unsigned char> gray = draw(Mono8, true);
      ASSERT_LT(meanOf(gray), 254.99) << sp.name << " " << scale;
      for (RasterColorMode mode : {RGB8, BGR8, Mono8}) {
        for (bool withCache : {false, true}) {
          const std::vector<unsigned char> got = draw(mode, withCache);
          const size_t nc = mode == Mono8 ? 1 : 3;
          ASSERT_EQ(got.size(), gray.size() * nc);
          size_t wrong = 0;
          for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != gray[i / nc];
          EXPECT_EQ(wrong, 0u) << sp.name << " scale " << scale << " mode " << mode << " cache " << withCache;
        }
      }
    }
  }
}

TEST(RasterOutputDevImage, LargeImageDecodedOncePerNeededSize) {
  const int W = 600, H = 500;
  for (int comps : {1, 3}) {
    ImageDoc doc(
        {{W, H, 8, comps, samples(W, H, 8, comps), comps == 1 ? "/ColorSpace /DeviceGray" : "/ColorSpace /DeviceRGB"}});
    ImgPage page(doc, true, RGB8, 1);
    Object img = doc.ref(0);
    GfxImageColorMap *cm = colorMap(8, comps == 1 ? csDeviceGray : csDeviceRGB);
    struct Step {
      double zoom;
      long long decodes; // total after this draw
    } steps[] = {{0.1, 1}, {0.1, 1}, {0.25, 2}, {0.1, 2}, {0.2, 2}, {0.25, 2}};
    for (const Step &st : steps) {
      for (int op = 0; op < 2; ++op) {
        // Opaque and half-opaque draws take the direct and the pipe routes.
        page.s()->setFillOpacity(op ? 0.5 : 1);
        page.dev().updateFillOpacity(page.s());
        page.place(0, 0, W * st.zoom, H * st.zoom);
        page.dev().drawImage(page.s(), &img, W, H, cm, nullptr, 0);
      }
      // Gray images keep their raw rows once; colour images per size and route.
      long long want = comps == 1 ? 1 + st.decodes : 2 * st.decodes;
      EXPECT_EQ(page.cache->getDecodeCount(), want) << comps << " zoom " << st.zoom;
    }
    cm->decRefCnt();
  }
}

TEST(RasterOutputDevImage, ShortDataDrawsZeroRowsAndIsNeverCached) {
  const int W = 64, H = 64;
  // Half the rows of each image are missing.
  std::string gray = samples(W, H / 2, 8, 1), rgb = samples(W, H / 2, 8, 3);
  std::fill(gray.begin(), gray.end(), (char)200);
  std::fill(rgb.begin(), rgb.end(), (char)200);
  std::string mask((W / 8) * (H / 2), '\0');
  ImageDoc doc({{W, H, 8, 1, gray, "/ColorSpace /DeviceGray"},
                {W, H, 8, 3, rgb, "/ColorSpace /DeviceRGB"},
                {W, H, 1, 1, mask, "/ImageMask true"}});
  for (int route = 0; route < 5; ++route) {
    ImgPage page(doc, route < 4);
    Object img = doc.ref(route == 0 ? 0 : route == 4 ? 2 : route == 3 ? 2 : 1);
    GfxImageColorMap *cm = colorMap(8, route == 0 ? csDeviceGray : csDeviceRGB);
    int keys[6] = {255, 255, 255, 255, 255, 255};
    setFillRGB(&page.dev(), page.s(), 0, 0, 0);
    for (int pass = 0; pass < 2; ++pass) {
      page.place(0, 0, 100, 100);
      if (route == 2) {
        page.s()->setFillOpacity(0.999);
        page.dev().updateFillOpacity(page.s());
      }
      if (route >= 3) page.dev().drawImageMask(page.s(), &img, W, H, 0, route == 4);
      else page.dev().drawImage(page.s(), &img, W, H, cm, route == 1 ? keys : nullptr, 0);
      if (page.cache) {
        EXPECT_EQ(page.cache->getDecodeCount(), 0) << route;
      }
    }
    // Top half drawn; bottom half: black for opaque images, untouched
    // (white) for keyed images and masks, never a copy of the last row.
    // The image covers device rows 60 to 159, its first rows at the top.
    Rgb top = pixel(&page.dev(), 50, 70), bottom = pixel(&page.dev(), 50, 140);
    bool transparent = route == 1 || route >= 3;
    EXPECT_EQ(top.r, route >= 3 ? 0 : 200) << route;
    EXPECT_EQ(bottom.r, transparent ? 255 : 0) << route;
    cm->decRefCnt();
  }
}

TEST(RasterOutputDevImage, ColourKeyRangesHoldWholeSamples) {
  struct KeyCase {
    int bits, comps;
    std::vector<int> samples; // four pixels
    std::vector<int> ranges;  // (min, max) per component
    int alpha[4];
  } cases[] = {
      {8, 1, {9, 10, 20, 21}, {10, 20}, {255, 0, 0, 255}},
      {4, 1, {2, 3, 5, 6}, {3, 5}, {255, 0, 0, 255}},
      // 16-bit samples: the low byte decides as much as the high one.
      {16, 1, {0x1280, 0x12ff, 0x1300, 0x127f}, {0x1280, 0x12ff}, {0, 0, 255, 255}},
      {16, 1, {0x0015, 0x1500, 0x0020, 0x0021}, {0x10, 0x20}, {0, 255, 0, 255}},
      {16,
       3,
       {0x0180, 0x1234, 0xff80, 0x0180, 0x1234, 0xfe00, 0x0100, 0, 0xffff, 0x0200, 0, 0xffff},
       {0x0100, 0x01ff, 0, 0xffff, 0xff00, 0xffff},
       {0, 255, 0, 255}},
  };
  for (const KeyCase &kc : cases) {
    std::string data;
    unsigned acc = 0;
    int nb = 0;
    for (int v : kc.samples) {
      acc = (acc << kc.bits) | (unsigned)v;
      nb += kc.bits;
      while (nb >= 8) {
        data += (char)((acc >> (nb - 8)) & 255);
        nb -= 8;
      }
    }
    if (nb) data += (char)((acc << (8 - nb)) & 255);
    std::unique_ptr<Stream> str(zztest::memStream(data));
    ImageStream imgStr(str.get(), 4, kc.comps, kc.bits);
    imgStr.reset();
    GfxImageColorMap *cm = colorMap(kc.bits, kc.comps == 1 ? csDeviceGray : csDeviceRGB);
    std::vector<int> ranges = kc.ranges;
    ImageSourceData d{&imgStr, cm, nullptr, ranges.data(), nullptr, 0, RGB8, 4, 1, 0, 0};
    unsigned char color[12], alpha[4];
    ASSERT_EQ(RasterOutputDev::alphaImageSrc(&d, color, alpha), 1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(alpha[x], kc.alpha[x]) << kc.bits << " bits, pixel " << x;
    cm->decRefCnt();
  }
}

TEST(RasterOutputDevImage, HugeImagesWithTinyDataEndWhenTheDataDoes) {
  // 30000 x 30000 declared, three rows present: every route must stop
  // reading where the data stops instead of walking 30000 missing rows.
  const int N = 30000;
  ImageDoc doc({{N, N, 8, 1, std::string(3 * N, (char)200), "/ColorSpace /DeviceGray"},
                {N, N, 8, 3, std::string(3 * 3 * N, (char)200), "/ColorSpace /DeviceRGB"},
                {N, N, 1, 1, std::string(3 * N / 8, '\0'), "/ImageMask true"},
                {N, N, 8, 1, std::string(3 * N, (char)255), "/ColorSpace /DeviceGray"},
                {N, N, 4, 1, std::string(3 * N / 2, (char)0x11), "/ColorSpace /DeviceGray"}});
  enum Route { gray, gray4, rgb, rgbHalf, keyedRgb, stencilMask, inlineMask, explicitMask, softMasked };
  struct RouteCase {
    Route route;
    int wantGray; // the image's middle: missing rows are black, or transparent
  } cases[] = {{gray, 0},         {gray4, 0},          {rgb, 0},
               {rgbHalf, 128},    {keyedRgb, 255},     {stencilMask, 255},
               {inlineMask, 255}, {explicitMask, 255}, {softMasked, 255}};
  for (int cached = 0; cached < 2; ++cached) {
    for (const RouteCase &rc : cases) {
      ImgPage page(doc, cached == 1);
      setFillRGB(&page.dev(), page.s(), 0, 0, 0);
      page.s()->setFillOpacity(rc.route == rgbHalf ? 0.5 : 1);
      page.dev().updateFillOpacity(page.s());
      page.place(0, 0, pageSide, pageSide);
      Object g = doc.ref(0), c = doc.ref(1), m = doc.ref(2), a = doc.ref(3), g4 = doc.ref(4);
      GfxImageColorMap *graycm = colorMap(8, csDeviceGray), *gray4cm = colorMap(4, csDeviceGray),
                       *rgbcm = colorMap(8, csDeviceRGB);
      int keys[6] = {0, 255, 0, 255, 0, 255};
      switch (rc.route) {
      case gray: page.dev().drawImage(page.s(), &g, N, N, graycm, nullptr, 0); break;
      case gray4: page.dev().drawImage(page.s(), &g4, N, N, gray4cm, nullptr, 0); break;
      case rgb:
      case rgbHalf: page.dev().drawImage(page.s(), &c, N, N, rgbcm, nullptr, 0); break;
      case keyedRgb: page.dev().drawImage(page.s(), &c, N, N, rgbcm, keys, 0); break;
      case stencilMask: page.dev().drawImageMask(page.s(), &m, N, N, 1, 0); break;
      case inlineMask: page.dev().drawImageMask(page.s(), &m, N, N, 1, 1); break;
      case explicitMask: page.dev().drawMaskedImage(page.s(), &c, N, N, rgbcm, &m, N, N, 1); break;
      case softMasked: page.dev().drawSoftMaskedImage(page.s(), &c, N, N, rgbcm, &a, N, N, graycm, nullptr); break;
      }
      graycm->decRefCnt();
      gray4cm->decRefCnt();
      rgbcm->decRefCnt();
      page.dev().endPage();
      EXPECT_NEAR(pixel(&page.dev(), 80, 80).r, rc.wantGray, 1) << "route " << rc.route << " cached " << cached;
      if (page.cache) {
        EXPECT_EQ(page.cache->getDecodeCount(), 0) << "route " << rc.route;
      }
    }
  }
}

TEST(RasterOutputDevImage, SoftMaskedImagesKeepTheStateSoftMask) {
  // Routes A (small), B (same size) and C (mask of another size).
  struct RouteCase {
    int w, h, mw, mh;
  } routes[] = {{16, 16, 16, 16}, {40, 40, 40, 40}, {40, 40, 20, 20}};
  for (const RouteCase &rc : routes) {
    ImageDoc doc({{rc.w, rc.h, 8, 1, std::string(rc.w * rc.h, '\0'), "/ColorSpace /DeviceGray"},
                  {rc.mw, rc.mh, 8, 1, std::string(rc.mw * rc.mh, (char)255), "/ColorSpace /DeviceGray"},
                  {8, 8, 1, 1, std::string(8, (char)0x0f), "/ImageMask true"}});
    for (bool cached : {false, true}) {
      ImgPage page(doc, cached);
      // A soft mask that lets through only the left half of the page.
      Object half = doc.ref(2);
      page.place(0, 0, pageSide, pageSide);
      page.dev().setSoftMaskFromImageMask(page.s(), &half, 8, 8, 0, 0);
      Object img = doc.ref(0), mask = doc.ref(1);
      GfxImageColorMap *cm = colorMap(8, csDeviceGray), *mcm = colorMap(8, csDeviceGray);
      page.place(0, 0, pageSide, pageSide);
      page.dev().drawSoftMaskedImage(page.s(), &img, rc.w, rc.h, cm, &mask, rc.mw, rc.mh, mcm, nullptr);
      cm->decRefCnt();
      mcm->decRefCnt();
      page.unplace();
      EXPECT_EQ(pixel(&page.dev(), 40, 80).r, 0) << rc.w << " " << rc.mw;
      EXPECT_EQ(pixel(&page.dev(), 120, 80).r, 255) << rc.w << " " << rc.mw;
      // What follows is still under the soft mask.
      setFillRGB(&page.dev(), page.s(), 1, 0, 0);
      fillRect(&page.dev(), page.s(), 0, 0, pageSide, pageSide);
      Rgb left = pixel(&page.dev(), 40, 80), right = pixel(&page.dev(), 120, 80);
      EXPECT_EQ(left.r, 255);
      EXPECT_EQ(left.g, 0);
      EXPECT_EQ(right.g, 255) << rc.w << " " << rc.mw << " cached " << cached;
    }
  }
}

TEST(RasterOutputDevImage, DeepSoftMasksAndDecodeBecomeAlpha) {
  struct MaskCase {
    int bits;
    const char *decode;
    int sample;    // the mask's value everywhere
    int wantAlpha; // of the black image on the page's alpha plane
    int wantGray;  // once the paper (white) is put under the page
  } cases[] = {
      {2, nullptr, 3, 255, 0},  {2, nullptr, 1, 85, 170},  {4, nullptr, 15, 255, 0},
      {4, nullptr, 5, 85, 170}, {8, nullptr, 85, 85, 170}, {16, nullptr, 255, 255, 0},
      {4, "1 0", 15, 0, 255},   {4, "1 0", 10, 85, 170},   {8, "1 0", 0, 255, 0},
  };
  // The mask at the image's size, and twice as large (drawn into a
  // page-sized soft mask first).
  for (int side : {16, 40}) {
    for (int maskScale : {1, 2}) {
      for (const MaskCase &mc : cases) {
        const int ms = side * maskScale;
        ImageSpec img{side, side, 8, 1, std::string(side * side, '\0'), "/ColorSpace /DeviceGray"};
        std::string m;
        for (int y = 0; y < ms; ++y) {
          unsigned acc = 0;
          int nb = 0;
          for (int x = 0; x < ms; ++x) {
            if (mc.bits == 16) {
              m += (char)mc.sample;
              m += (char)0;
              continue;
            }
            acc = ((acc << mc.bits) | (unsigned)mc.sample) & 0xffff;
            nb += mc.bits;
            while (nb >= 8) {
              m += (char)((acc >> (nb - 8)) & 255);
              nb -= 8;
            }
          }
          if (nb) m += (char)((acc << (8 - nb)) & 255);
        }
        ImageDoc doc({img, {ms, ms, mc.bits, 1, m, "/ColorSpace /DeviceGray"}});
        ImgPage page(doc, true);
        Object i = doc.ref(0), mk = doc.ref(1);
        GfxImageColorMap *cm = colorMap(8, csDeviceGray), *mcm = colorMap(mc.bits, csDeviceGray, mc.decode);
        page.place(0, 0, pageSide, pageSide);
        page.dev().drawSoftMaskedImage(page.s(), &i, side, side, cm, &mk, ms, ms, mcm, nullptr);
        cm->decRefCnt();
        mcm->decRefCnt();
        RasterBitmap *b = page.dev().getBitmap();
        ASSERT_NE(b->alpha, nullptr);
        EXPECT_NEAR(b->alphaRow(80)[80], mc.wantAlpha, 1)
            << side << " mask x" << maskScale << " bits " << mc.bits << " sample " << mc.sample;
        // The page's colour plane holds the image over a transparent page
        // until the paper goes under it.
        page.dev().endPage();
        EXPECT_NEAR(pixel(&page.dev(), 80, 80).r, mc.wantGray, 1)
            << side << " mask x" << maskScale << " bits " << mc.bits << " sample " << mc.sample;
      }
    }
  }
}

TEST(RasterOutputDevImage, TransferFunctionsOnEveryRoute) {
  auto readFile = [](const std::string &name) {
    std::ifstream f(std::string(ZZ_TEST_DATA_DIR) + "/jpx/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  };
  const int W = 64, H = 64;
  ImageSpec jpx{41, 29, 8, 3, readFile("rgb8.jp2"), "/ColorSpace /DeviceRGB /Filter /JPXDecode", false};
  ImageDoc doc({jpx,
                {W, H, 8, 1, samples(W, H, 8, 1), "/ColorSpace /DeviceGray"},
                {W, H, 8, 3, samples(W, H, 8, 3), "/ColorSpace /DeviceRGB"}});
  struct Img {
    int idx, w, h, comps;
  } imgs[] = {{0, 41, 29, 3}, {1, W, H, 1}, {2, W, H, 3}};
  for (const Img &im : imgs) {
    std::vector<unsigned char> out[3];
    ImgPage general(doc, false), sampled(doc, true);
    for (int k = 0; k < 3; ++k) {
      ImgPage &page = k == 0 ? general : sampled;
      Function *none[4] = {nullptr, nullptr, nullptr, nullptr};
      Function *funcs[4] = {k < 2 ? doc.invert() : nullptr, nullptr, nullptr, nullptr};
      // The sampled page draws with the transfer, then without it: the
      // cached pixels must not carry the first draw's transfer.
      page.s()->setTransfer(k < 2 ? funcs : none);
      page.dev().updateTransfer(page.s());
      Object img = doc.ref(im.idx);
      GfxImageColorMap *cm = colorMap(8, im.comps == 1 ? csDeviceGray : csDeviceRGB);
      page.place(10, 10, 140, 140);
      page.dev().drawImage(page.s(), &img, im.w, im.h, cm, nullptr, k == 0);
      cm->decRefCnt();
      out[k] = page.bytes();
    }
    // Resampling differs a little between the routes; a transfer applied
    // on one route only would differ by about 100.
    Diff d = compare(out[0], out[1]);
    EXPECT_LT(d.mean, 6.0) << im.idx;
    EXPECT_LT(d.farShare, 0.02) << im.idx;
    // Without the transfer the picture differs: nothing of it was cached.
    Diff back = compare(out[1], out[2]);
    EXPECT_GT(back.mean, 20.0) << im.idx;
  }
}

// A JPEG 2000 picture drawn zoomed out on the direct road is decoded at a
// reduced level; a later draw of the same image at full size is decoded
// whole again, as on a fresh page.
TEST(RasterOutputDevImage, JpxZoomedOutLeavesLaterDrawsWhole) {
  std::ifstream f(std::string(ZZ_TEST_DATA_DIR) + "/jpx/rgb8.jp2", std::ios::binary);
  std::string jp2((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ImageDoc doc({{41, 29, 8, 3, jp2, "/ColorSpace /DeviceRGB /Filter /JPXDecode", false}});
  auto draw = [&](ImgPage &page, double side) {
    Object img = doc.ref(0);
    GfxImageColorMap *cm = colorMap(8, csDeviceRGB);
    page.place(0, 0, side, side);
    page.dev().drawImage(page.s(), &img, 41, 29, cm, nullptr, 0);
    cm->decRefCnt();
  };
  ImgPage fresh(doc, false), reused(doc, false);
  const std::vector<unsigned char> blank = fresh.bytes();
  draw(reused, 8);
  std::vector<unsigned char> small = reused.bytes();
  draw(reused, pageSide);
  draw(fresh, pageSide);
  EXPECT_EQ(reused.bytes(), fresh.bytes());
  // The zoomed-out draw showed the picture.
  EXPECT_NE(small, blank);
}

TEST(RasterOutputDevImage, RoutesSharingAnImageKeepTheirOwnEntries) {
  const int W = 64, H = 64;
  ImageDoc doc({{W, H, 8, 1, samples(W, H, 8, 1), "/ColorSpace /DeviceGray"}});
  ImgPage general(doc, false), page(doc, true);
  Object img = doc.ref(0);
  GfxImageColorMap *cm = colorMap(8, csDeviceGray);
  for (ImgPage *p : {&general, &page}) {
    // Opaque (gray route, raw rows), then half-transparent (pipe route).
    for (double op : {1.0, 0.5}) {
      p->s()->setFillOpacity(op);
      p->dev().updateFillOpacity(p->s());
      p->place(op == 1 ? 0 : 80, 0, 80, 80);
      p->dev().drawImage(p->s(), &img, W, H, cm, nullptr, p == &general);
    }
  }
  cm->decRefCnt();
  Diff d = compare(general.bytes(), page.bytes());
  EXPECT_LT(d.mean, 3.0);
  EXPECT_LT(d.farShare, 0.02);
  EXPECT_NE(RasterImageCache::GetImageFileKey(7, 0, RGB8, RasterImageCache::variantImage),
            RasterImageCache::GetImageFileKey(7, 0, RGB8, RasterImageCache::variantKeyed));
  EXPECT_NE(RasterImageCache::GetImageFileKey(7, 0, RGB8, 0), RasterImageCache::GetImageFileKey(7, 1, RGB8, 0));
  EXPECT_NE(RasterImageCache::GetImageFileKey(7, 0, RGB8, 0), RasterImageCache::GetImageFileKey(7, 0, Mono8, 0));
  EXPECT_NE(RasterImageCache::GetImageFileKey(1 << 24, 0, RGB8, 0), RasterImageCache::GetImageFileKey(0, 0, RGB8, 0));
  EXPECT_EQ(RasterImageCache::GetImageFileKey(0, 0, RGB8, 0), 0u);
}

TEST(RasterOutputDevImage, WriterObjectsKeyTheCacheByTheirNumber) {
  // An image the writer holds, known in the document under num.
  struct HeldImage : WriterHeldObj {
    Object obj;
    int num;
    Object *GetObj() override { return &obj; }
    int GetNum() const override { return num; }
    int GetGen() const override { return 0; }
    int GetNumNew() const override { return num; }
    int GetGenNew() const override { return 0; }
    void SetObj(Object *o) override { obj = std::move(*o); }
    void MarkAsDeleted() override {}
  };
  const int W = 64, H = 64;
  ImageDoc doc({{W, H, 8, 3, samples(W, H, 8, 3), "/ColorSpace /DeviceRGB"}});
  HeldImage held, unnumbered;
  doc.xref()->fetch(10, 0, &held.obj);
  held.obj.copy(&unnumbered.obj);
  held.num = 10;
  unnumbered.num = 0;
  Object heldPtr, unnumberedPtr, ref = doc.ref(0);
  heldPtr.initPtr(&held);
  unnumberedPtr.initPtr(&unnumbered);
  ImgPage page(doc, true);
  GfxImageColorMap *cm = colorMap(8, csDeviceRGB);
  struct Draw {
    Object *img;
    double x;
    int entries;       // after the draw
    long long decodes; // after the draw
  } draws[] = {{&heldPtr, 0, 1, 1}, {&heldPtr, 0, 1, 1}, {&ref, 0, 1, 1}, {&unnumberedPtr, 80, 1, 1}};
  for (const Draw &d : draws) {
    page.place(d.x, 0, 80, 80);
    page.dev().drawImage(page.s(), d.img, W, H, cm, nullptr, 0);
    EXPECT_EQ(page.cache->getNumEntries(), d.entries);
    EXPECT_EQ(page.cache->getDecodeCount(), d.decodes);
  }
  cm->decRefCnt();
  // The unnumbered object is drawn all the same (its first column is
  // black on a white page).
  EXPECT_LT(pixel(&page.dev(), 81, 158).r, 16);
  EXPECT_EQ(pixel(&page.dev(), 120, 40).r, 255);
}

TEST(RasterOutputDevImage, ClipPathsCutImagesWithoutAlpha) {
  const int W = 64, H = 64;
  ImageDoc doc({{W, H, 8, 3, std::string(W * H * 3, '\0'), "/ColorSpace /DeviceRGB"}});
  for (int aa : {0, 1}) {
    for (double op : {1.0, 0.6}) {
      ImgPage page(doc, true, RGB8, aa);
      // A triangle: the upper-left half of the page (user space y up).
      page.s()->clearPath();
      page.s()->moveTo(0, 0);
      page.s()->lineTo(0, pageSide);
      page.s()->lineTo(pageSide, pageSide);
      page.s()->closePath();
      page.dev().clip(page.s());
      page.s()->clip();
      page.s()->clearPath();
      page.s()->setFillOpacity(op);
      page.dev().updateFillOpacity(page.s());
      Object img = doc.ref(0);
      GfxImageColorMap *cm = colorMap(8, csDeviceRGB);
      page.place(0, 0, pageSide, pageSide);
      page.dev().drawImage(page.s(), &img, W, H, cm, nullptr, 0);
      cm->decRefCnt();
      // The clip is the device triangle x + y < 160.
      EXPECT_EQ(pixel(&page.dev(), 140, 100).r, 255) << aa << " " << op;
      EXPECT_EQ(pixel(&page.dev(), 100, 70).r, 255) << aa << " " << op;
      EXPECT_LT(pixel(&page.dev(), 20, 20).r, 120) << aa << " " << op;
    }
  }
}

TEST(RasterOutputDevImage, TinyFileCannotFillTheSpillFile) {
  // A few bytes of Flate that claim a 6000 x 6000 picture.
  ImageDoc doc({{6000, 6000, 8, 3, std::string(300, '\x80'), "/ColorSpace /DeviceRGB"},
                {6000, 6000, 1, 1, std::string(300, '\0'), "/ImageMask true"},
                {6000, 6000, 8, 1, std::string(300, '\x80'), "/ColorSpace /DeviceGray"}});
  ImgPage page(doc, true);
  page.cache->setMaxContentBytes(8 << 20);
  GfxImageColorMap *rgb = colorMap(8, csDeviceRGB), *gray = colorMap(8, csDeviceGray);
  for (double zoom : {0.005, 0.02, 1.0}) {
    page.place(0, 0, 6000 * zoom, 6000 * zoom);
    Object a = doc.ref(0), b = doc.ref(1), c = doc.ref(2);
    page.s()->setFillOpacity(0.5);
    page.dev().updateFillOpacity(page.s());
    page.dev().drawImage(page.s(), &a, 6000, 6000, rgb, nullptr, 0);
    page.dev().drawImageMask(page.s(), &b, 6000, 6000, 0, 0);
    page.dev().drawImage(page.s(), &c, 6000, 6000, gray, nullptr, 0);
    EXPECT_LE(page.cache->getContentBytes(), 40 << 20) << zoom;
  }
  rgb->decRefCnt();
  gray->decRefCnt();
  EXPECT_EQ(page.cache->getDecodeCount(), 0); // short data: never stored as complete
}

// A mask of another size than its image is drawn into one soft-mask bitmap
// that serves every such image of the page, over the image's box only: each
// image looks as it does under a mask of its own size with the same value. Each case's box: where it lies, turned, cut
// by the page's edge, or by a clip rectangle (user space, y up).
TEST(RasterOutputDevImage, MasksOfAnotherSizeShareOneBitmapOverEachBox) {
  const int W = 24, H = 24;
  ImageDoc doc({{W, H, 8, 3, samples(W, H, 8, 3), "/ColorSpace /DeviceRGB"},
                {W, H, 8, 1, std::string(W * H, (char)150), "/ColorSpace /DeviceGray"},
                {W * 3, H * 2, 8, 1, std::string(W * H * 6, (char)150), "/ColorSpace /DeviceGray"}});
  struct Case {
    const char *name;
    double x, y, w, h, deg;
    double clip[4]; // x0 y0 x1 y1, or all 0 for none
  } cases[] = {
      {"inside the page", 30, 40, 50, 30, 0, {0, 0, 0, 0}},
      {"turned, over the first", 80, 20, 40, 40, 30, {0, 0, 0, 0}},
      {"half off the page", 130, 100, 60, 40, 0, {0, 0, 0, 0}},
      {"under a clip", 20, 20, 100, 100, 0, {40, 50, 70, 60}}, // last: its clip stays
  };
  // Route 0: masks of the image's size; 1: of another size.
  auto draw = [&](ImgPage &page, const Case &c, int route) {
    if (c.clip[2] > 0) {
      rectPath(page.s(), c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
      page.dev().clip(page.s());
      page.s()->clip();
      page.s()->clearPath();
    }
    Object img = doc.ref(0), mask = doc.ref(route == 0 ? 1 : 2);
    GfxImageColorMap *cm = colorMap(8, csDeviceRGB), *mcm = colorMap(8, csDeviceGray);
    page.place(c.x, c.y, c.w, c.h, c.deg);
    page.dev().drawSoftMaskedImage(page.s(), &img, W, H, cm, &mask, route == 0 ? W : W * 3, route == 0 ? H : H * 2, mcm,
                                   nullptr);
    page.unplace();
    cm->decRefCnt();
    mcm->decRefCnt();
  };
  // Pixels of a and b apart by more than 2, away from where a's ink ends
  // (resampling the mask may move an edge by a pixel).
  auto interiorDiffers = [](const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
    const int side = (int)pageSide;
    auto paper = [&](int x, int y) {
      const size_t i = ((size_t)y * side + x) * 3;
      return a[i] == 255 && a[i + 1] == 255 && a[i + 2] == 255;
    };
    int differing = 0;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        bool edge = false;
        for (int dy = -2; dy <= 2 && !edge; ++dy) {
          for (int dx = -2; dx <= 2 && !edge; ++dx) {
            edge = paper(x, y) != paper(std::clamp(x + dx, 0, side - 1), std::clamp(y + dy, 0, side - 1));
          }
        }
        for (int k = 0; k < 3 && !edge; ++k) {
          const size_t i = ((size_t)y * side + x) * 3 + k;
          differing += std::abs(a[i] - b[i]) > 2;
        }
      }
    }
    return differing;
  };
  // All four on one page: one bitmap serves them, and each draw changes
  // nothing outside its own box (device pixels at 72 dpi, y down), whatever
  // the masks drawn before left in the bitmap.
  {
    ImgPage page(doc, true);
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      const std::vector<unsigned char> before = page.bytes();
      draw(page, c, 1);
      const std::vector<unsigned char> after = page.bytes();
      const double r = c.deg * M_PI / 180, cs = std::cos(r), sn = std::sin(r);
      double bx0 = 1e9, by0 = 1e9, bx1 = -1e9, by1 = -1e9;
      for (int i = 0; i < 4; ++i) {
        const double u = i & 1 ? c.w : 0, v = i & 2 ? c.h : 0;
        const double x = c.x + cs * u - sn * v, y = pageSide - (c.y + sn * u + cs * v);
        bx0 = std::min(bx0, x), bx1 = std::max(bx1, x), by0 = std::min(by0, y), by1 = std::max(by1, y);
      }
      int outside = 0, inside = 0;
      const int side = (int)pageSide;
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          const size_t i = ((size_t)y * side + x) * 3;
          const bool changed = memcmp(&before[i], &after[i], 3) != 0;
          const bool inBox = x >= bx0 - 3 && x <= bx1 + 3 && y >= by0 - 3 && y <= by1 + 3;
          (inBox ? inside : outside) += changed;
        }
      }
      EXPECT_EQ(outside, 0);
      EXPECT_GT(inside, 20);
    }
    EXPECT_EQ(page.dev().getImageSoftMaskAllocations(), 1);
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> alone[2];
    for (int route : {0, 1}) {
      ImgPage page(doc, route == 1);
      draw(page, c, route);
      page.dev().endPage();
      alone[route] = page.bytes();
    }
    EXPECT_EQ(interiorDiffers(alone[0], alone[1]), 0);
  }
}

// An image with a soft mask of its own size or of another, drawn twice at
// one scale: image and mask are decoded for the first draw only, and the
// second copy has the first one's pixels.
TEST(RasterOutputDevImage, SoftMaskedImageDrawnAgainAtOneScaleIsDecodedOnce) {
  ImageDoc doc({{64, 64, 8, 3, samples(64, 64, 8, 3), "/ColorSpace /DeviceRGB"},
                {64, 64, 8, 1, samples(64, 64, 8, 1, 3), "/ColorSpace /DeviceGray"},
                {128, 128, 8, 1, samples(128, 128, 8, 1, 7), "/ColorSpace /DeviceGray"}});
  struct Case {
    const char *name;
    int mask, maskSide;
  } cases[] = {{"mask of the image's size", 1, 64}, {"mask of another size", 2, 128}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ImgPage page(doc, true);
    long long afterFirst = -1;
    for (double x : {10.0, 90.0}) {
      Object img = doc.ref(0), mask = doc.ref(c.mask);
      GfxImageColorMap *cm = colorMap(8, csDeviceRGB), *mcm = colorMap(8, csDeviceGray);
      page.place(x, 60, 48, 48);
      page.dev().drawSoftMaskedImage(page.s(), &img, 64, 64, cm, &mask, c.maskSide, c.maskSide, mcm, nullptr);
      page.unplace();
      cm->decRefCnt();
      mcm->decRefCnt();
      // Masks of another size go to the image cache too.
      ASSERT_EQ(page.dev().softMaskCache(), page.cache);
      const long long decodes = page.cache->getDecodeCount();
      if (afterFirst < 0) {
        afterFirst = decodes;
        EXPECT_GT(decodes, 0);
      } else {
        EXPECT_EQ(decodes, afterFirst) << "nothing decoded again";
      }
    }
    // The copies at x 10 and 90 (device pixels: points at 72 dpi).
    RasterBitmap *b = page.dev().getBitmap();
    int differing = 0, inked = 0;
    for (int y = 0; y < b->height; ++y) {
      const unsigned char *row = b->row(y);
      for (int x = 10 * 3; x < 58 * 3; ++x) {
        inked += row[x] != 255;
        differing += row[x] != row[x + 80 * 3];
      }
    }
    EXPECT_GT(inked, 1000);
    EXPECT_EQ(differing, 0);
  }
}

// A small image drawn again and again under one large soft mask of another
// size: the mask is decoded once for the page, at the size it is drawn at,
// in the image cache or, without one, in the page's own; each copy looks as
// it does drawn alone.
TEST(RasterOutputDevImage, ASoftMaskDrawnAgainAndAgainIsDecodedOnce) {
  const int MW = 1600, MH = 1200;
  ImageDoc doc({{16, 16, 8, 3, samples(16, 16, 8, 3), "/ColorSpace /DeviceRGB"},
                {MW, MH, 8, 1, samples(MW, MH, 8, 1, 5), "/ColorSpace /DeviceGray"}});
  auto draw = [&](ImgPage &page, int k) {
    Object img = doc.ref(0), mask = doc.ref(1);
    GfxImageColorMap *cm = colorMap(8, csDeviceRGB), *mcm = colorMap(8, csDeviceGray);
    page.place(4 + (k % 8) * 19, 4 + (k / 8) * 30, 16, 12);
    page.dev().drawSoftMaskedImage(page.s(), &img, 16, 16, cm, &mask, MW, MH, mcm, nullptr);
    page.unplace();
    cm->decRefCnt();
    mcm->decRefCnt();
  };
  for (bool withCache : {true, false}) {
    SCOPED_TRACE(withCache ? "the image cache" : "the page's own");
    ImgPage page(doc, withCache);
    for (int k = 0; k < 40; ++k) draw(page, k);
    RasterImageCache *masks = page.dev().softMaskCache();
    ASSERT_TRUE(masks);
    EXPECT_EQ(masks->getDecodeCount(), 1);
    // 16 x 12 points: far below the mask's 1.9 million bytes.
    EXPECT_LT(masks->getContentBytes(), 64 * 1024);
    EXPECT_LT(meanOf(page.bytes()), 254.0) << "the copies are drawn";
    // Copies 0 and 13 as each looks drawn alone on a page of its own.
    const std::vector<unsigned char> all = page.bytes();
    for (int k : {0, 13}) {
      ImgPage alone(doc, false);
      draw(alone, k);
      const std::vector<unsigned char> one = alone.bytes();
      ASSERT_EQ(one.size(), all.size());
      int differing = 0, inked = 0;
      for (size_t i = 0; i < one.size(); ++i) {
        if (one[i] == 255) continue;
        ++inked;
        differing += one[i] != all[i];
      }
      EXPECT_GT(inked, 100) << k;
      EXPECT_EQ(differing, 0) << k;
    }
  }
}
