// The JPEG 2000 decoding core over byte buffers: exact pixels against
// opj_decompress output, reduced levels, sample conversion, hostile data.
#include "pdf/jpx/JPXImage.h"

#include "JPXFixtures.h"

#include <gtest/gtest.h>

#include <openjpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace jpxtest;

namespace {

const uint64_t kBigBudget = 32ull << 20;

std::unique_ptr<JPXImage> decodeBytes(const std::vector<unsigned char> &data, int minReduce = 0,
                                      uint64_t budget = kBigBudget, std::vector<JPXImage::Message> *msgs = nullptr) {
  std::vector<JPXImage::Message> local;
  return JPXImage::decode(data.data(), data.size(), minReduce, budget, msgs ? msgs : &local);
}

std::vector<unsigned char> allPixels(const JPXImage &img) {
  std::vector<unsigned char> out((size_t)img.getWidth() * img.getHeight() * img.getNComps());
  for (uint32_t y = 0; y < img.getHeight(); ++y) {
    img.getPixels(0, y, img.getWidth(), out.data() + (size_t)y * img.getWidth() * img.getNComps());
  }
  return out;
}

class JPXImageFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(JPXImageFixture, MatchesReferenceDecoder) {
  const Fixture &f = GetParam();
  std::vector<unsigned char> data = readFile(f.file);
  ASSERT_FALSE(data.empty()) << f.file;
  std::vector<unsigned char> want = expectedPixels(f);
  ASSERT_FALSE(want.empty()) << f.raw;

  std::vector<JPXImage::Message> msgs;
  std::unique_ptr<JPXImage> img = decodeBytes(data, 0, kBigBudget, &msgs);
  ASSERT_TRUE(img) << f.file;
  EXPECT_TRUE(msgs.empty()) << msgs[0].text;
  EXPECT_EQ(img->getWidth(), f.width);
  EXPECT_EQ(img->getHeight(), f.height);
  ASSERT_EQ(img->getNComps(), f.comps);
  EXPECT_EQ(img->getReduction(), 0);
  EXPECT_EQ(allPixels(*img), want);
  // Single samples agree with row reads.
  uint32_t x = f.width - 1, y = f.height - 1;
  EXPECT_EQ(img->getSample(x, y, f.comps - 1), want.back());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JPXImageFixture, ::testing::ValuesIn(kFixtures), [](const auto &info) {
  std::string n = info.param.file;
  for (char &c : n) {
    if (c == '.') c = '_';
  }
  return n;
});

// Besides the colour: the coded values of the first component (indexes of
// a palette the document gives, not scaled to 8 bits), and the opacity
// channel alone (opaque everywhere when the image has none).
TEST(JPXImage, IndexesAndOpacity) {
  struct Case {
    const char *file;
    JPXImage::Channels channels;
    uint32_t w, h;
    int (*want)(uint32_t x, uint32_t y);
  } cases[] = {
      {"gray4.jp2", JPXImage::Channels::indexes, 24, 16, [](uint32_t x, uint32_t y) { return (int)((x + y) % 16); }},
      {"gray8.jp2", JPXImage::Channels::indexes, 37, 23,
       [](uint32_t x, uint32_t y) { return (int)((x * 7 + y * 11 + (x * y) % 13) & 255); }},
      {"rgba.jp2", JPXImage::Channels::opacity, 30, 20,
       [](uint32_t x, uint32_t y) { return (int)((x * y * 3) & 255); }},
      {"rgb8.jp2", JPXImage::Channels::opacity, 41, 29, [](uint32_t, uint32_t) { return 255; }},
      {"rgb8.j2k", JPXImage::Channels::opacity, 41, 29, [](uint32_t, uint32_t) { return 255; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<unsigned char> data = readFile(c.file);
    std::vector<JPXImage::Message> msgs;
    std::unique_ptr<JPXImage> img = JPXImage::decode(data.data(), data.size(), 0, kBigBudget, &msgs, c.channels);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->getNComps(), 1);
    ASSERT_EQ(img->getWidth(), c.w);
    std::vector<unsigned char> got = allPixels(*img);
    int off = 0;
    for (uint32_t y = 0; y < c.h; ++y) {
      for (uint32_t x = 0; x < c.w; ++x) off += got[(size_t)y * c.w + x] != c.want(x, y);
    }
    EXPECT_EQ(off, 0);
  }
  // At a reduced level the opaque plane still covers the whole image.
  std::vector<unsigned char> data = readFile("rgb8.jp2");
  std::unique_ptr<JPXImage> img =
      JPXImage::decode(data.data(), data.size(), 1, kBigBudget, nullptr, JPXImage::Channels::opacity);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->getReduction(), 1);
  EXPECT_EQ(img->getSample(40, 28, 0), 255);
  EXPECT_EQ(allPixels(*img), std::vector<unsigned char>(41 * 29, 255));
}

// A reduced level keeps the full size and repeats each decoded sample in
// 2^level x 2^level blocks.
TEST(JPXImage, ReducedLevelRepeatsSamples) {
  std::vector<unsigned char> data = readFile("rgb8.jp2");
  for (int r : {1, 2}) {
    std::vector<unsigned char> raw = readFile(r == 1 ? "rgb8_r1.raw" : "rgb8_r2.raw");
    // opj_decompress -r planes of the 41 x 29 image: 21 x 15, then 11 x 8.
    const uint32_t pw = r == 1 ? 21 : 11, ph = r == 1 ? 15 : 8;
    ASSERT_EQ(raw.size(), (size_t)pw * ph * 3);
    std::unique_ptr<JPXImage> img = decodeBytes(data, r);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->getReduction(), r);
    ASSERT_EQ(img->getWidth(), 41u);
    ASSERT_EQ(img->getHeight(), 29u);
    std::vector<unsigned char> got = allPixels(*img);
    for (uint32_t y = 0; y < 29; ++y) {
      for (uint32_t x = 0; x < 41; ++x) {
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(got[(y * 41 + x) * 3 + c], raw[c * pw * ph + (y >> r) * pw + (x >> r)])
              << "r=" << r << " x=" << x << " y=" << y << " c=" << c;
        }
      }
    }
  }
}

// OpenJPEG's own encoder and whole-image decoder, for tiled codestreams of
// any layout.
struct OpjSink {
  std::vector<unsigned char> bytes;
  size_t pos = 0;
};

OPJ_SIZE_T opjSinkWrite(void *buf, OPJ_SIZE_T n, void *user) {
  OpjSink *s = (OpjSink *)user;
  if (s->pos + n > s->bytes.size()) s->bytes.resize(s->pos + n);
  memcpy(s->bytes.data() + s->pos, buf, n);
  s->pos += n;
  return n;
}
OPJ_OFF_T opjSinkSkip(OPJ_OFF_T n, void *user) {
  OpjSink *s = (OpjSink *)user;
  s->pos += n;
  if (s->pos > s->bytes.size()) s->bytes.resize(s->pos);
  return n;
}
OPJ_BOOL opjSinkSeek(OPJ_OFF_T pos, void *user) {
  OpjSink *s = (OpjSink *)user;
  s->pos = (size_t)pos;
  if (s->pos > s->bytes.size()) s->bytes.resize(s->pos);
  return OPJ_TRUE;
}

struct TiledLayout {
  const char *name;
  uint32_t x0, y0, w, h;             // image area on the reference grid
  uint32_t tileX0, tileY0, tileSide; // tileSide 0: one tile
  uint32_t lastDx;                   // subsampling of the last component
  uint32_t prec;                     // bits a sample
  bool lossy;
};

// img encoded with parameters p by OpenJPEG's encoder, which then frees
// img; empty when encoding fails.
std::vector<unsigned char> encoded(opj_image_t *img, opj_cparameters_t *p, OPJ_CODEC_FORMAT format) {
  opj_codec_t *codec = opj_create_compress(format);
  OpjSink sink;
  opj_stream_t *st = opj_stream_default_create(OPJ_FALSE);
  opj_stream_set_user_data(st, &sink, nullptr);
  opj_stream_set_write_function(st, opjSinkWrite);
  opj_stream_set_skip_function(st, opjSinkSkip);
  opj_stream_set_seek_function(st, opjSinkSeek);
  bool ok = opj_setup_encoder(codec, p, img) && opj_start_compress(codec, img, st) && opj_encode(codec, st) &&
            opj_end_compress(codec, st);
  opj_stream_destroy(st);
  opj_destroy_codec(codec);
  opj_image_destroy(img);
  return ok ? sink.bytes : std::vector<unsigned char>();
}

// A 3-component codestream of layout l with busy content, 3 resolutions.
std::vector<unsigned char> tiledCodestream(const TiledLayout &l) {
  opj_image_cmptparm_t cp[3];
  memset(cp, 0, sizeof cp);
  for (int i = 0; i < 3; ++i) {
    cp[i].dx = cp[i].dy = i == 2 ? l.lastDx : 1;
    cp[i].x0 = (l.x0 + cp[i].dx - 1) / cp[i].dx;
    cp[i].y0 = (l.y0 + cp[i].dy - 1) / cp[i].dy;
    cp[i].w = (l.x0 + l.w + cp[i].dx - 1) / cp[i].dx - cp[i].x0;
    cp[i].h = (l.y0 + l.h + cp[i].dy - 1) / cp[i].dy - cp[i].y0;
    cp[i].prec = l.prec;
  }
  opj_image_t *img = opj_image_create(3, cp, OPJ_CLRSPC_SRGB);
  img->x0 = l.x0;
  img->y0 = l.y0;
  img->x1 = l.x0 + l.w;
  img->y1 = l.y0 + l.h;
  const int max = (1 << l.prec) - 1;
  for (int i = 0; i < 3; ++i) {
    for (uint32_t y = 0; y < cp[i].h; ++y) {
      for (uint32_t x = 0; x < cp[i].w; ++x) {
        img->comps[i].data[y * cp[i].w + x] = (int)((x * (5 + i) + y * 3 + ((x * y) >> (1 + i))) % (max + 1));
      }
    }
  }
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  p.tcp_rates[0] = l.lossy ? 8 : 0;
  p.cp_disto_alloc = 1;
  p.irreversible = l.lossy ? 1 : 0;
  p.numresolution = 3;
  p.tile_size_on = l.tileSide ? OPJ_TRUE : OPJ_FALSE;
  p.cp_tx0 = (int)l.tileX0;
  p.cp_ty0 = (int)l.tileY0;
  p.cp_tdx = p.cp_tdy = (int)l.tileSide;
  p.image_offset_x0 = (int)l.x0;
  p.image_offset_y0 = (int)l.y0;
  return encoded(img, &p, OPJ_CODEC_J2K);
}

OPJ_SIZE_T opjSourceRead(void *buf, OPJ_SIZE_T n, void *user) {
  OpjSink *s = (OpjSink *)user;
  if (s->pos >= s->bytes.size()) return (OPJ_SIZE_T)-1;
  size_t k = std::min((size_t)n, s->bytes.size() - s->pos);
  memcpy(buf, s->bytes.data() + s->pos, k);
  s->pos += k;
  return k;
}

// The whole image decoded in one call at level r: pixel (x, y) of component
// c, as the sample at or before it on the reference grid.
struct WholeImage {
  opj_image_t *img = nullptr;
  int r = 0;
  ~WholeImage() { opj_image_destroy(img); }
  bool decode(const std::vector<unsigned char> &data, int level) {
    r = level;
    OpjSink src{data, 0};
    opj_codec_t *codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    opj_setup_decoder(codec, &p);
    opj_stream_t *st = opj_stream_default_create(OPJ_TRUE);
    opj_stream_set_user_data(st, &src, nullptr);
    opj_stream_set_user_data_length(st, data.size());
    opj_stream_set_read_function(st, opjSourceRead);
    opj_stream_set_skip_function(st, opjSinkSkip);
    opj_stream_set_seek_function(st, opjSinkSeek);
    bool ok = opj_read_header(st, codec, &img) && opj_set_decoded_resolution_factor(codec, (OPJ_UINT32)r) &&
              opj_decode(codec, st, img) && opj_end_decompress(codec, st);
    opj_stream_destroy(st);
    opj_destroy_codec(codec);
    return ok;
  }
  int sample(uint32_t imgX0, uint32_t imgY0, uint32_t x, uint32_t y, int c) const {
    const opj_image_comp_t &k = img->comps[c];
    auto index = [&](uint32_t origin, uint32_t v, uint32_t d, uint32_t n) {
      int64_t first = (((int64_t)origin + d - 1) / d + (1 << r) - 1) >> r;
      int64_t j = ((((int64_t)origin + v) / d) >> r) - first;
      return j < 0 ? 0 : j >= (int64_t)n ? (int64_t)n - 1 : j;
    };
    return k.data[index(imgY0, y, k.dy, k.h) * k.w + index(imgX0, x, k.dx, k.w)];
  }
};

// A tiled codestream is decoded a tile at a time: at every level its
// pixels are those of OpenJPEG's whole-image decoding, whatever the tiles'
// grid, the image's offset or a component's subsampling. So are those of a
// one-tile codestream, converted in the decoder's buffer in blocks of
// samples (more than one here).
TEST(JPXImage, TilesMatchWholeImageDecoding) {
  const TiledLayout layouts[] = {
      {"aligned tiles", 0, 0, 96, 64, 0, 0, 32, 1, 8, false},
      {"partial last tiles", 0, 0, 100, 70, 0, 0, 32, 1, 8, true},
      {"offset image and grid", 13, 7, 90, 61, 5, 3, 32, 1, 8, false},
      {"subsampled component", 3, 5, 77, 45, 0, 0, 16, 2, 8, false},
      {"deep samples", 0, 0, 64, 48, 0, 0, 16, 1, 12, true},
      {"one tile", 13, 7, 100, 70, 0, 0, 0, 1, 8, false},
      {"one tile, deep samples", 0, 0, 100, 70, 0, 0, 0, 1, 12, true},
  };
  for (const TiledLayout &l : layouts) {
    SCOPED_TRACE(l.name);
    std::vector<unsigned char> data = tiledCodestream(l);
    ASSERT_FALSE(data.empty());
    for (int r : {0, 1, 2}) {
      SCOPED_TRACE(r);
      WholeImage whole;
      ASSERT_TRUE(whole.decode(data, r));
      std::vector<JPXImage::Message> msgs;
      std::unique_ptr<JPXImage> img = decodeBytes(data, r, kBigBudget, &msgs);
      std::string log;
      for (const auto &m : msgs) log += m.text + "\n";
      ASSERT_TRUE(img) << log;
      EXPECT_EQ(img->getReduction(), r);
      ASSERT_EQ(img->getWidth(), l.w);
      ASSERT_EQ(img->getHeight(), l.h);
      ASSERT_EQ(img->getNComps(), 3);
      std::vector<unsigned char> got = allPixels(*img);
      for (uint32_t y = 0; y < l.h; ++y) {
        for (uint32_t x = 0; x < l.w; ++x) {
          for (int c = 0; c < 3; ++c) {
            const int v = whole.sample(l.x0, l.y0, x, y, c);
            ASSERT_EQ(got[((size_t)y * l.w + x) * 3 + c], JPXImage::toByte(v, (int)l.prec, 0))
                << "x=" << x << " y=" << y << " c=" << c;
          }
        }
      }
    }
  }
}

struct CodedImage {
  const char *name;
  int comps;
  uint32_t prec;
  bool irreversible; // 9/7 wavelet, lossy; else 5/3, lossless
  bool transform;    // the colour transform on the first three components
  bool jp2;          // in a JP2 file (sRGB) rather than a bare codestream
  int tolerance;     // largest difference allowed against the whole decoding
  int rate = 0;      // compression ratio of the 5/3 wavelet; 0: lossless
  bool saturated = false;
};

// A one-tile image of c.comps components with busy content, the
// components' data one after another (component-major progression).
// saturated: blocks of full and of no intensity, else values within the
// middle three quarters of the range.
std::vector<unsigned char> codedImage(const CodedImage &c, uint32_t w, uint32_t h, bool saturated = false) {
  std::vector<opj_image_cmptparm_t> cp(c.comps);
  for (opj_image_cmptparm_t &k : cp) {
    memset(&k, 0, sizeof k);
    k.dx = k.dy = 1;
    k.w = w;
    k.h = h;
    k.prec = c.prec;
  }
  opj_image_t *img = opj_image_create((OPJ_UINT32)c.comps, cp.data(), c.jp2 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_UNSPECIFIED);
  img->x1 = w;
  img->y1 = h;
  const int max = (1 << c.prec) - 1;
  for (int i = 0; i < c.comps; ++i) {
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const int v = (int)((x * (3 + i) + y * (7 - i)) % (max + 1));
        const bool full = (x / 16 + y / 16 + i) % 3 == 0, none = (x / 16 + y / 16 + i) % 5 == 0;
        img->comps[i].data[y * w + x] = !saturated ? max / 8 + v * 3 / 4 : full ? max : none ? 0 : v;
      }
    }
  }
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  p.tcp_rates[0] = c.irreversible ? 10 : (float)c.rate;
  p.cp_disto_alloc = 1;
  p.irreversible = c.irreversible ? 1 : 0;
  p.tcp_mct = c.transform ? 1 : 0;
  p.numresolution = 3;
  p.prog_order = OPJ_CPRL;
  return encoded(img, &p, c.jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
}

std::unique_ptr<JPXImage> decodeWith(const std::vector<unsigned char> &data, int r, JPXImage::Strategy strategy,
                                     std::vector<JPXImage::Message> *msgs) {
  return JPXImage::decode(data.data(), data.size(), r, kBigBudget, msgs, JPXImage::Channels::colour, strategy);
}

// A one-tile image decoded a component at a time, at every level: exactly
// the whole decoding's pixels without the colour transform, and within a
// level or two with the irreversible one (which is then undone here, on
// samples the decoder has rounded), and exactly with the reversible one,
// lossless or not, saturated colours included (its components decoded
// declared wider than they are, the transform undone here). (Saturated
// colours differ more with the irreversible transform at their edges: the
// decoder clamps a component decoded alone to its range, and the coding
// noise around a chroma extreme goes.)
TEST(JPXImage, ByComponentMatchesWholeDecoding) {
  const CodedImage cases[] = {
      {"1 component, 8 bits", 1, 8, true, false, false, 0},
      {"3 components, 8 bits, lossless", 3, 8, false, false, false, 0},
      {"3 components, 12 bits, lossy", 3, 12, true, false, false, 0},
      {"4 components, 8 bits, lossy", 4, 8, true, false, false, 0},
      {"3 components, 8 bits, irreversible transform", 3, 8, true, true, false, 2},
      {"3 components, 8 bits, irreversible transform, JP2", 3, 8, true, true, true, 2},
      {"3 components, 12 bits, irreversible transform", 3, 12, true, true, false, 2},
      {"4 components, 8 bits, irreversible transform", 4, 8, true, true, false, 2},
      {"3 components, 8 bits, reversible transform", 3, 8, false, true, false, 0},
      {"3 components, 8 bits, reversible transform, lossy", 3, 8, false, true, false, 0, 12},
      {"3 components, 12 bits, reversible transform", 3, 12, false, true, false, 0},
      {"3 components, 12 bits, reversible transform, lossy", 3, 12, false, true, false, 0, 12},
      {"3 components, 8 bits, reversible transform, JP2", 3, 8, false, true, true, 0, 20},
      {"4 components, 8 bits, reversible transform", 4, 8, false, true, false, 0, 8},
      {"3 components, 6 bits, reversible transform", 3, 6, false, true, false, 0, 6},
      {"saturated, 8 bits, reversible transform", 3, 8, false, true, false, 0, 0, true},
      {"saturated, 8 bits, reversible transform, lossy", 3, 8, false, true, false, 0, 30, true},
      {"saturated, 12 bits, reversible transform, lossy", 3, 12, false, true, false, 0, 30, true},
  };
  const uint32_t w = 75, h = 50;
  for (const CodedImage &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> data = codedImage(c, w, h, c.saturated);
    ASSERT_FALSE(data.empty());
    for (int r : {0, 1, 2}) {
      SCOPED_TRACE(r);
      std::vector<JPXImage::Message> wholeMsgs, msgs;
      std::unique_ptr<JPXImage> whole = decodeWith(data, r, JPXImage::Strategy::whole, &wholeMsgs);
      std::unique_ptr<JPXImage> img = decodeWith(data, r, JPXImage::Strategy::byComponent, &msgs);
      ASSERT_TRUE(whole);
      ASSERT_TRUE(img);
      EXPECT_TRUE(msgs.empty()) << msgs[0].text;
      EXPECT_EQ(img->getReduction(), r);
      ASSERT_EQ(img->getWidth(), w);
      ASSERT_EQ(img->getHeight(), h);
      ASSERT_EQ(img->getNComps(), c.comps);
      const std::vector<unsigned char> want = allPixels(*whole), got = allPixels(*img);
      int worst = 0;
      for (size_t i = 0; i < want.size(); ++i) {
        worst = std::max(worst, std::abs((int)got[i] - (int)want[i]));
      }
      EXPECT_LE(worst, c.tolerance);
      if (c.tolerance == 0) {
        EXPECT_EQ(got, want);
      } else if (c.prec == 8 && r == 0) {
        // The transform undone here rounds otherwise: this path was taken.
        EXPECT_GT(worst, 0);
      }
    }
  }
}

// Damage inside one component's data of data, decoded a component at a
// time: an error message and no image, or an image every sample of which
// can be read; never a crash.
void damageByComponent(const std::vector<unsigned char> &data) {
  ASSERT_GT(data.size(), 400u);
  auto cut = [&](size_t n) { return std::vector<unsigned char>(data.begin(), data.begin() + n); };
  auto scribble = [&](size_t at, unsigned char v) {
    std::vector<unsigned char> d = data;
    for (size_t i = at; i < at + 40 && i < d.size(); ++i) d[i] = v;
    return d;
  };
  struct Case {
    const char *name;
    std::vector<unsigned char> data;
  } cases[] = {
      {"cut in the second component", cut(data.size() / 2)},
      {"cut in the last component", cut(data.size() * 5 / 6)},
      {"markers in the second component", scribble(data.size() / 2, 0xFF)},
      {"zeros in the first component", scribble(data.size() / 4, 0x00)},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<JPXImage::Message> msgs;
    std::unique_ptr<JPXImage> img = decodeWith(k.data, 0, JPXImage::Strategy::byComponent, &msgs);
    if (!img) {
      ASSERT_FALSE(msgs.empty());
      EXPECT_TRUE(std::any_of(msgs.begin(), msgs.end(), [](const auto &m) { return m.isError == 1; }));
      continue;
    }
    EXPECT_EQ(img->getNComps(), 3);
    allPixels(*img);
  }
}

// Damage inside one component's data, decoded a component at a time, with
// the colour transform undone here, irreversible or reversible.
TEST(JPXImage, ByComponentDamagedData) {
  for (const CodedImage &c : {CodedImage{"irreversible", 3, 8, true, true, false, 0},
                              CodedImage{"reversible, lossy", 3, 8, false, true, false, 0, 10},
                              CodedImage{"reversible", 3, 8, false, true, false, 0}}) {
    SCOPED_TRACE(c.name);
    damageByComponent(codedImage(c, 75, 50, true));
  }
}

// A tile-part header that codes the components anew (here a copy of the
// main header's COD segment) leaves the main header's transform unproven:
// such an image is decoded whole, so exactly as the whole decoding.
TEST(JPXImage, ByComponentLeavesTilePartCodingToWholeDecoding) {
  const CodedImage c{"irreversible", 3, 8, true, true, false, 0};
  std::vector<unsigned char> data = codedImage(c, 75, 50);
  auto find = [&](unsigned char m) {
    for (size_t i = 2; i + 1 < data.size(); ++i) {
      if (data[i] == 0xFF && data[i + 1] == m) return i;
    }
    return (size_t)0;
  };
  const size_t cod = find(0x52), sot = find(0x90);
  ASSERT_TRUE(cod && sot && cod < sot);
  const size_t codLen = 2 + ((data[cod + 2] << 8) | data[cod + 3]);
  std::vector<unsigned char> segment(data.begin() + cod, data.begin() + cod + codLen);
  data.insert(data.begin() + sot + 12, segment.begin(), segment.end());
  uint32_t psot = ((uint32_t)data[sot + 6] << 24) | (data[sot + 7] << 16) | (data[sot + 8] << 8) | data[sot + 9];
  ASSERT_NE(psot, 0u);
  psot += (uint32_t)codLen;
  for (int k = 0; k < 4; ++k) data[sot + 6 + k] = (unsigned char)(psot >> (24 - 8 * k));

  std::vector<JPXImage::Message> wholeMsgs, msgs;
  std::unique_ptr<JPXImage> whole = decodeWith(data, 0, JPXImage::Strategy::whole, &wholeMsgs);
  std::unique_ptr<JPXImage> img = decodeWith(data, 0, JPXImage::Strategy::byComponent, &msgs);
  ASSERT_TRUE(whole);
  ASSERT_TRUE(img);
  EXPECT_EQ(allPixels(*img), allPixels(*whole));
}

// The level asked for is capped below the number of resolutions (rgb8 has 4).
TEST(JPXImage, ReductionCappedBelowResolutions) {
  std::unique_ptr<JPXImage> img = decodeBytes(readFile("rgb8.jp2"), 9);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->getReduction(), 3);
  EXPECT_EQ(img->getWidth(), 41u);
}

// The budget applies to the header's own sizes: a 1280 x 960 gray image
// (1.17 MiB, 6 resolutions) is decoded at the level that fits.
TEST(JPXImage, HeaderSizeChoosesLevelWithinBudget) {
  std::vector<unsigned char> data = readFile("big.j2k");
  std::vector<unsigned char> fnv = readFile("big.fnv");
  std::string hashes(fnv.begin(), fnv.end());
  struct Case {
    uint64_t budget;
    int level;
  } cases[] = {{2ull << 20, 0}, {1ull << 20, 1}, {100u << 10, 2}};
  for (const Case &c : cases) {
    std::unique_ptr<JPXImage> img = decodeBytes(data, 0, c.budget);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->getReduction(), c.level);
    EXPECT_EQ(img->getWidth(), 1280u);
    EXPECT_EQ(img->getHeight(), 960u);
    if (c.level == 0) {
      continue;
    }
    // The decoded plane, read back at one sample per block, is what
    // opj_decompress -r gives.
    uint32_t step = 1u << c.level;
    std::vector<unsigned char> plane;
    for (uint32_t y = 0; y < 960; y += step) {
      for (uint32_t x = 0; x < 1280; x += step) {
        plane.push_back(img->getSample(x, y, 0));
      }
    }
    char want[40];
    snprintf(want, sizeof want, "%d %016llx", c.level, (unsigned long long)fnv1a(plane));
    EXPECT_NE(hashes.find(want), std::string::npos) << want;
  }
  std::vector<JPXImage::Message> msgs;
  // The coarsest level is 40 x 30.
  EXPECT_TRUE(decodeBytes(data, 0, 1200));
  EXPECT_FALSE(decodeBytes(data, 0, 1199, &msgs)) << "no level fits 1199 bytes";
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back().text, "JPEG 2000 image too large");
}

// A JP2 palette multiplies the decoded planes: the budget counts its channels.
TEST(JPXImage, PaletteChannelsCountInBudget) {
  std::vector<unsigned char> data = readFile("gray8.jp2"); // 37 x 23, 3 resolutions
  size_t jp2h = 0;
  for (size_t i = 4; i + 4 <= data.size(); ++i) {
    if (!memcmp(&data[i], "jp2h", 4)) {
      jp2h = i - 4;
      break;
    }
  }
  ASSERT_NE(jp2h, 0u);
  // pclr: 1 entry, 255 channels of 8 bits.
  std::vector<unsigned char> pclr = {0, 0, 2, 9, 'p', 'c', 'l', 'r', 0, 1, 255};
  pclr.insert(pclr.end(), 255, 7);
  pclr.insert(pclr.end(), 255, 0);
  ASSERT_EQ(pclr.size(), 0x209u);
  std::vector<unsigned char> withPalette = data;
  size_t jp2hEnd = jp2h + ((size_t)data[jp2h + 2] << 8 | data[jp2h + 3]);
  withPalette.insert(withPalette.begin() + jp2hEnd, pclr.begin(), pclr.end());
  uint32_t len = ((uint32_t)data[jp2h + 2] << 8 | data[jp2h + 3]) + (uint32_t)pclr.size();
  withPalette[jp2h + 2] = (unsigned char)(len >> 8);
  withPalette[jp2h + 3] = (unsigned char)len;

  // 851 samples fit in 10000 bytes; 255 channels of them do not even at the
  // coarsest level (10 x 6 x 255).
  std::unique_ptr<JPXImage> plain = decodeBytes(data, 0, 10000);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->getReduction(), 0);
  std::vector<JPXImage::Message> msgs;
  EXPECT_FALSE(decodeBytes(withPalette, 0, 10000, &msgs));
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back().text, "JPEG 2000 image too large");
}

TEST(JPXImage, SampleConversion) {
  struct Case {
    int32_t v;
    int prec, sgnd;
    int want;
  } cases[] = {
      {0, 8, 0, 0},       {255, 8, 0, 255},   {300, 8, 0, 255},    {-4, 8, 0, 0},           {15, 4, 0, 255},
      {8, 4, 0, 136},     {0, 4, 0, 0},       {1, 1, 0, 255},      {3, 2, 0, 255},          {1, 2, 0, 85},
      {4095, 12, 0, 255}, {2048, 12, 0, 128}, {65535, 16, 0, 255}, {-128, 8, 1, 0},         {127, 8, 1, 255},
      {0, 8, 1, 128},     {-2048, 12, 1, 0},  {2047, 12, 1, 255},  {-1, 1, 1, 0},           {0, 1, 1, 255},
      {-9999, 4, 1, 0},   {9999, 4, 1, 255},  {7, 0, 0, 0},        {INT32_MAX, 31, 0, 255}, {INT32_MIN, 32, 1, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(JPXImage::toByte(c.v, c.prec, c.sgnd), c.want) << "v=" << c.v << " prec=" << c.prec << " sgnd=" << c.sgnd;
  }
}

TEST(JPXImage, CodecFormatFromBuffer) {
  const unsigned char jp2[] = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0};
  const unsigned char magic[] = {0x0D, 0x0A, 0x87, 0x0A};
  const unsigned char j2k[] = {0xFF, 0x4F, 0xFF, 0x51};
  const unsigned char other[] = {0xFF, 0x4F, 0xFF, 0x52, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(opj_get_codec_format_from_buf(jp2, sizeof jp2), 2);
  EXPECT_EQ(opj_get_codec_format_from_buf(jp2, 11), -1); // too short for the box, not magic
  EXPECT_EQ(opj_get_codec_format_from_buf(magic, 4), 2);
  EXPECT_EQ(opj_get_codec_format_from_buf(j2k, 4), 0);
  EXPECT_EQ(opj_get_codec_format_from_buf(j2k, 3), -1);
  EXPECT_EQ(opj_get_codec_format_from_buf(other, sizeof other), -1);
  EXPECT_EQ(opj_get_codec_format_from_buf(nullptr, 0), -1);
}

// A codestream without its final EOC marker still decodes, with a warning.
TEST(JPXImage, MissingEOCIsAccepted) {
  for (const Fixture &f : {kFixtures[1], kFixtures[2]}) {
    SCOPED_TRACE(f.file);
    std::vector<unsigned char> data = readFile(f.file);
    ASSERT_GE(data.size(), 2u);
    ASSERT_EQ(data[data.size() - 2], 0xFF);
    ASSERT_EQ(data[data.size() - 1], 0xD9);
    data.erase(data.end() - 2, data.end());
    for (int r : {0, 1}) {
      std::vector<JPXImage::Message> msgs;
      std::unique_ptr<JPXImage> img = decodeBytes(data, r, kBigBudget, &msgs);
      ASSERT_TRUE(img);
      ASSERT_EQ(msgs.size(), 1u);
      EXPECT_EQ(msgs[0].isError, 0);
      EXPECT_EQ(msgs[0].text, "JPEG 2000 codestream lacks its EOC marker");
      if (r == 0) {
        EXPECT_EQ(allPixels(*img), expectedPixels(f));
      } else {
        EXPECT_EQ(img->getReduction(), 1);
      }
    }
  }
}

// Hostile data ends with a message and no image, or with a partial image
// whose every sample can be read; never a crash or a huge allocation.
TEST(JPXImage, MalformedInput) {
  std::vector<unsigned char> j2k = readFile("rgb8.j2k");
  std::vector<unsigned char> jp2 = readFile("rgb8.jp2");
  ASSERT_GT(j2k.size(), 200u);
  ASSERT_GT(jp2.size(), 200u);
  auto put32 = [](std::vector<unsigned char> d, size_t at, uint32_t v) {
    d[at] = v >> 24;
    d[at + 1] = v >> 16;
    d[at + 2] = v >> 8;
    d[at + 3] = v;
    return d;
  };
  auto boxAt = [&](const char *type) {
    for (size_t i = 4; i + 4 <= jp2.size(); ++i) {
      if (!memcmp(&jp2[i], type, 4)) return i - 4;
    }
    return (size_t)0;
  };
  auto cut = [](const std::vector<unsigned char> &d, size_t n) {
    return std::vector<unsigned char>(d.begin(), d.begin() + std::min(n, d.size()));
  };
  size_t jp2h = boxAt("jp2h"), ihdr = boxAt("ihdr"), jp2c = boxAt("jp2c");
  ASSERT_TRUE(jp2h && ihdr && jp2c);
  // SIZ: FF4F FF51 Lsiz(2) Rsiz(2) Xsiz Ysiz XOsiz YOsiz XTsiz YTsiz XTOsiz YTOsiz Csiz.
  const size_t xsiz = 8, ysiz = 12, xosiz = 16, xtsiz = 24, ytsiz = 28, csiz = 40;
  std::vector<unsigned char> bigTiles = put32(put32(j2k, xsiz, 0x7FFFFFF0), ysiz, 0x7FFFFFF0);
  bigTiles = put32(put32(bigTiles, xtsiz, 0x7FFFFFF0), ytsiz, 0x7FFFFFF0);
  std::vector<unsigned char> lying = put32(put32(j2k, xsiz, 8000), ysiz, 8000);
  lying = put32(put32(lying, xtsiz, 8000), ytsiz, 8000);
  std::vector<unsigned char> zeroComps = j2k;
  zeroComps[csiz] = zeroComps[csiz + 1] = 0;

  struct Case {
    const char *name;
    std::vector<unsigned char> data;
    bool mayDecode; // a partial image is an acceptable outcome
  } cases[] = {
      {"empty", {}, false},
      {"garbage", std::vector<unsigned char>(500, 0x5A), false},
      {"j2k magic only", cut(j2k, 4), false},
      {"j2k cut in SIZ", cut(j2k, 30), false},
      {"j2k cut after main header", cut(j2k, 120), true},
      {"j2k cut mid tile", cut(j2k, j2k.size() / 2), true},
      {"j2k without EOC", cut(j2k, j2k.size() - 2), true},
      {"jp2 signature only", cut(jp2, 12), false},
      {"jp2 cut in jp2h", cut(jp2, jp2h + 20), false},
      {"jp2 cut in codestream", cut(jp2, jp2c + 200), true},
      {"jp2h length past end", put32(jp2, jp2h, 0xFFFFFFF0), true},
      {"ihdr length 4", put32(jp2, ihdr, 4), false},
      {"ihdr huge height", put32(jp2, ihdr + 8, 0xFFFFFFF0), true},
      {"jp2c length 3", put32(jp2, jp2c, 3), true},
      {"jp2c extended length huge", put32(put32(put32(jp2, jp2c, 1), jp2c + 8, 0xFFFFFFFF), jp2c + 12, 0), false},
      {"siz huge image", put32(put32(j2k, xsiz, 0x7FFFFFF0), ysiz, 0x7FFFFFF0), true},
      {"siz huge image and tile", bigTiles, true},
      {"siz lying size within reach", lying, true},
      {"siz offset past size", put32(j2k, xosiz, 0x1000), false},
      {"siz zero tile", put32(j2k, xtsiz, 0), false},
      {"siz zero components", zeroComps, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<JPXImage::Message> msgs;
    std::unique_ptr<JPXImage> img = decodeBytes(c.data, 0, kBigBudget, &msgs);
    if (!img) {
      EXPECT_FALSE(msgs.empty());
      continue;
    }
    EXPECT_TRUE(c.mayDecode);
    ASSERT_GT(img->getNComps(), 0);
    // Every sample of the first, middle and last rows and columns is readable.
    uint32_t w = img->getWidth(), h = img->getHeight();
    std::vector<unsigned char> row((size_t)std::min<uint32_t>(w, 4096) * img->getNComps());
    for (uint32_t y : {0u, h / 2, h - 1}) {
      img->getPixels(0, y, std::min<uint32_t>(w, 4096), row.data());
      img->getPixels(w - std::min<uint32_t>(w, 4096), y, std::min<uint32_t>(w, 4096), row.data());
    }
  }
}

} // namespace
