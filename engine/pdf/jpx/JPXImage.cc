#include "pdf/jpx/JPXImage.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "util/LazyLibrary.h"

int opj_get_codec_format_from_buf(const unsigned char *buf, size_t len) {
  static const unsigned char jp2Sig[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  static const unsigned char jp2Magic[4] = {0x0D, 0x0A, 0x87, 0x0A};
  static const unsigned char j2kMagic[4] = {0xFF, 0x4F, 0xFF, 0x51};
  if (!buf) {
    return -1;
  }
  if (len >= 12 && !memcmp(buf, jp2Sig, 12)) {
    return OPJ_CODEC_JP2;
  }
  if (len >= 4 && !memcmp(buf, jp2Magic, 4)) {
    return OPJ_CODEC_JP2;
  }
  if (len >= 4 && !memcmp(buf, j2kMagic, 4)) {
    return OPJ_CODEC_J2K;
  }
  return -1;
}

namespace {

// OpenJPEG, loaded the first time a JPEG 2000 image is decoded: a start,
// and every document without one, never load it.
struct OpenJpeg {
  decltype(&opj_destroy_codec) destroyCodec;
  decltype(&opj_stream_destroy) streamDestroy;
  decltype(&opj_image_destroy) imageDestroy;
  decltype(&opj_get_cstr_info) getCstrInfo;
  decltype(&opj_destroy_cstr_info) destroyCstrInfo;
  decltype(&opj_create_decompress) createDecompress;
  decltype(&opj_set_error_handler) setErrorHandler;
  decltype(&opj_set_warning_handler) setWarningHandler;
  decltype(&opj_set_info_handler) setInfoHandler;
  decltype(&opj_set_default_decoder_parameters) setDefaultDecoderParameters;
  decltype(&opj_setup_decoder) setupDecoder;
  decltype(&opj_decoder_set_strict_mode) decoderSetStrictMode;
  decltype(&opj_stream_create) streamCreate;
  decltype(&opj_stream_set_user_data) streamSetUserData;
  decltype(&opj_stream_set_user_data_length) streamSetUserDataLength;
  decltype(&opj_stream_set_read_function) streamSetReadFunction;
  decltype(&opj_stream_set_skip_function) streamSetSkipFunction;
  decltype(&opj_stream_set_seek_function) streamSetSeekFunction;
  decltype(&opj_read_header) readHeader;
  decltype(&opj_set_decoded_resolution_factor) setDecodedResolutionFactor;
  decltype(&opj_decode) decode;
  decltype(&opj_end_decompress) endDecompress;
  decltype(&opj_get_decoded_tile) getDecodedTile;
  decltype(&opj_image_data_free) imageDataFree;
  decltype(&opj_set_decoded_components) setDecodedComponents;
};

// NULL when the library or one of its functions is missing.
const OpenJpeg *openJpeg() {
  static LazyLibrary library(ZZ_OPENJPEG_SONAME);
  static OpenJpeg lib;
  static const bool ok =
      library.get(&lib.destroyCodec, "opj_destroy_codec") && library.get(&lib.streamDestroy, "opj_stream_destroy") &&
      library.get(&lib.imageDestroy, "opj_image_destroy") && library.get(&lib.getCstrInfo, "opj_get_cstr_info") &&
      library.get(&lib.destroyCstrInfo, "opj_destroy_cstr_info") &&
      library.get(&lib.createDecompress, "opj_create_decompress") &&
      library.get(&lib.setErrorHandler, "opj_set_error_handler") &&
      library.get(&lib.setWarningHandler, "opj_set_warning_handler") &&
      library.get(&lib.setInfoHandler, "opj_set_info_handler") &&
      library.get(&lib.setDefaultDecoderParameters, "opj_set_default_decoder_parameters") &&
      library.get(&lib.setupDecoder, "opj_setup_decoder") &&
      library.get(&lib.decoderSetStrictMode, "opj_decoder_set_strict_mode") &&
      library.get(&lib.streamCreate, "opj_stream_create") &&
      library.get(&lib.streamSetUserData, "opj_stream_set_user_data") &&
      library.get(&lib.streamSetUserDataLength, "opj_stream_set_user_data_length") &&
      library.get(&lib.streamSetReadFunction, "opj_stream_set_read_function") &&
      library.get(&lib.streamSetSkipFunction, "opj_stream_set_skip_function") &&
      library.get(&lib.streamSetSeekFunction, "opj_stream_set_seek_function") &&
      library.get(&lib.readHeader, "opj_read_header") &&
      library.get(&lib.setDecodedResolutionFactor, "opj_set_decoded_resolution_factor") &&
      library.get(&lib.decode, "opj_decode") && library.get(&lib.endDecompress, "opj_end_decompress") &&
      library.get(&lib.getDecodedTile, "opj_get_decoded_tile") &&
      library.get(&lib.imageDataFree, "opj_image_data_free") &&
      library.get(&lib.setDecodedComponents, "opj_set_decoded_components");
  return ok ? &lib : nullptr;
}

// The encoded bytes as an OpenJPEG input stream.
// head, when given, stands in for the first headLen bytes of data.
struct MemSource {
  const unsigned char *data;
  size_t len;
  size_t pos;
  const unsigned char *head = nullptr;
  size_t headLen = 0;
};

OPJ_SIZE_T memRead(void *buf, OPJ_SIZE_T n, void *user) {
  MemSource *src = (MemSource *)user;
  if (src->pos >= src->len) {
    return (OPJ_SIZE_T)-1;
  }
  size_t k = std::min((size_t)n, src->len - src->pos);
  const size_t fromHead = src->pos < src->headLen ? std::min(k, src->headLen - src->pos) : 0;
  if (fromHead) {
    memcpy(buf, src->head + src->pos, fromHead);
  }
  memcpy((unsigned char *)buf + fromHead, src->data + src->pos + fromHead, k - fromHead);
  src->pos += k;
  return k;
}

// OpenJPEG loops until the whole count is skipped, so a skip either succeeds
// in full or fails.
OPJ_OFF_T memSkip(OPJ_OFF_T n, void *user) {
  MemSource *src = (MemSource *)user;
  if (n < 0) {
    if ((uint64_t)-n > src->pos) {
      return -1;
    }
  } else if ((uint64_t)n > src->len - src->pos) {
    return -1;
  }
  src->pos = (size_t)((OPJ_OFF_T)src->pos + n);
  return n;
}

OPJ_BOOL memSeek(OPJ_OFF_T pos, void *user) {
  MemSource *src = (MemSource *)user;
  if (pos < 0 || (uint64_t)pos > src->len) {
    return OPJ_FALSE;
  }
  src->pos = (size_t)pos;
  return OPJ_TRUE;
}

void addMessage(std::vector<JPXImage::Message> *msgs, int isError, const char *msg) {
  if (!msgs) {
    return;
  }
  std::string text(msg ? msg : "");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  msgs->push_back({isError, text});
}

// Appends the messages of from not yet in msgs.
void addMessages(std::vector<JPXImage::Message> *msgs, const std::vector<JPXImage::Message> &from) {
  if (!msgs) {
    return;
  }
  for (const JPXImage::Message &m : from) {
    if (std::none_of(msgs->begin(), msgs->end(),
                     [&](const JPXImage::Message &k) { return k.isError == m.isError && k.text == m.text; })) {
      msgs->push_back(m);
    }
  }
}

void onError(const char *msg, void *data) { addMessage((std::vector<JPXImage::Message> *)data, 1, msg); }

void onWarning(const char *msg, void *data) { addMessage((std::vector<JPXImage::Message> *)data, 0, msg); }

void onInfo(const char *, void *) {}

struct CodecDeleter {
  void operator()(opj_codec_t *c) const { openJpeg()->destroyCodec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t *s) const { openJpeg()->streamDestroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t *i) const { openJpeg()->imageDestroy(i); }
};

// A decoder reading encoded bytes held in memory.
struct Session {
  MemSource src{nullptr, 0, 0};
  std::unique_ptr<opj_codec_t, CodecDeleter> codec;
  std::unique_ptr<opj_stream_t, StreamDeleter> stream;
  std::unique_ptr<opj_image_t, ImageDeleter> image;

  // Reads the header of data, in container format format; indexes: a JP2
  // palette stays unapplied; head, when not empty, replaces data's first
  // bytes. Failures are reported to msgs.
  bool open(const unsigned char *data, size_t len, int format, bool indexes, std::vector<JPXImage::Message> *msgs,
            const std::vector<unsigned char> &head = {}) {
    const OpenJpeg *opj = openJpeg();
    codec.reset(opj->createDecompress((OPJ_CODEC_FORMAT)format));
    if (!codec) {
      addMessage(msgs, 1, "Couldn't create the JPEG 2000 decoder");
      return false;
    }
    opj->setErrorHandler(codec.get(), onError, msgs);
    opj->setWarningHandler(codec.get(), onWarning, msgs);
    opj->setInfoHandler(codec.get(), onInfo, nullptr);
    opj_dparameters_t params;
    opj->setDefaultDecoderParameters(&params);
    if (indexes) {
      // The indexes themselves, for a palette that the document gives.
      params.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
    }
    if (!opj->setupDecoder(codec.get(), &params)) {
      addMessage(msgs, 1, "Couldn't set up the JPEG 2000 decoder");
      return false;
    }
    // Strict decoding: the partial-codestream mode of OpenJPEG 2.5 reads out of
    // bounds on some damaged data. Damaged streams give no image instead.
    opj->decoderSetStrictMode(codec.get(), OPJ_TRUE);

    src = MemSource{data, len, 0, head.data(), std::min(head.size(), len)};
    stream.reset(opj->streamCreate(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!stream) {
      addMessage(msgs, 1, "Couldn't create the JPEG 2000 input stream");
      return false;
    }
    opj->streamSetUserData(stream.get(), &src, nullptr);
    opj->streamSetUserDataLength(stream.get(), len);
    opj->streamSetReadFunction(stream.get(), memRead);
    opj->streamSetSkipFunction(stream.get(), memSkip);
    opj->streamSetSeekFunction(stream.get(), memSeek);

    opj_image_t *rawImg = nullptr;
    if (!opj->readHeader(stream.get(), codec.get(), &rawImg)) {
      opj->imageDestroy(rawImg);
      addMessage(msgs, 1, "Couldn't read the JPEG 2000 header");
      return false;
    }
    image.reset(rawImg);
    return true;
  }
};

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }
int64_t ceilDivPow2(int64_t a, int r) { return (a + ((int64_t)1 << r) - 1) >> r; }

// Plane geometry of a component at reduction level r, from the image header.
struct CompGeom {
  int64_t x0, y0, w, h; // in reduced component coordinates
};

struct Area {
  int64_t x0, y0, x1, y1; // image area on the reference grid
};

CompGeom compGeom(const Area &a, const opj_image_comp_t &c, int r) {
  int64_t cx0 = ceilDiv(a.x0, c.dx), cx1 = ceilDiv(a.x1, c.dx);
  int64_t cy0 = ceilDiv(a.y0, c.dy), cy1 = ceilDiv(a.y1, c.dy);
  CompGeom g;
  g.x0 = ceilDivPow2(cx0, r);
  g.y0 = ceilDivPow2(cy0, r);
  g.w = ceilDivPow2(cx1, r) - g.x0;
  g.h = ceilDivPow2(cy1, r) - g.y0;
  return g;
}

// Bytes of all decoded planes at reduction level r (saturating).
uint64_t planeBytes(const opj_image_t *img, int r) {
  uint64_t total = 0;
  Area a{img->x0, img->y0, img->x1, img->y1};
  for (OPJ_UINT32 i = 0; i < img->numcomps; ++i) {
    CompGeom g = compGeom(a, img->comps[i], r);
    uint64_t n;
    if (g.w < 0 || g.h < 0 || __builtin_mul_overflow((uint64_t)g.w, (uint64_t)g.h, &n) ||
        __builtin_add_overflow(total, n, &total)) {
      return UINT64_MAX;
    }
  }
  return total;
}

// The lowest number of resolutions any component has in the main header, or
// 0 when unknown.
int minResolutions(opj_codec_t *codec, OPJ_UINT32 ncomps) {
  opj_codestream_info_v2_t *info = openJpeg()->getCstrInfo(codec);
  if (!info) {
    return 0;
  }
  int res = 0;
  if (info->m_default_tile_info.tccp_info) {
    for (OPJ_UINT32 i = 0; i < ncomps && i < info->nbcomps; ++i) {
      int n = (int)info->m_default_tile_info.tccp_info[i].numresolutions;
      if (i == 0 || n < res) {
        res = n;
      }
    }
  }
  openJpeg()->destroyCstrInfo(&info);
  return res;
}

// The tile grid of a codestream: its origin and tile size on the reference
// grid, and the tiles across and down; none (count 0) when unknown.
struct TileGrid {
  int64_t x0 = 0, y0 = 0, w = 0, h = 0;
  uint32_t across = 0, down = 0;
  uint32_t count() const { return across * down; }
  // Tile t's part of the image area.
  Area tile(uint32_t t, const Area &image) const {
    const int64_t tx = t % across, ty = t / across;
    return {std::max(image.x0, x0 + tx * w), std::max(image.y0, y0 + ty * h), std::min(image.x1, x0 + (tx + 1) * w),
            std::min(image.y1, y0 + (ty + 1) * h)};
  }
};

TileGrid tileGrid(opj_codec_t *codec) {
  TileGrid g;
  opj_codestream_info_v2_t *info = openJpeg()->getCstrInfo(codec);
  if (!info) {
    return g;
  }
  // A codestream holds at most 65535 tiles.
  if (info->tdx && info->tdy && (uint64_t)info->tw * info->th <= 65535) {
    g.x0 = info->tx0;
    g.y0 = info->ty0;
    g.w = info->tdx;
    g.h = info->tdy;
    g.across = info->tw;
    g.down = info->th;
  }
  openJpeg()->destroyCstrInfo(&info);
  return g;
}

// Whether every tile at level r holds samples of all components or of none:
// the decoder refuses a tile left with an empty component, which the
// decoding of the whole image passes over.
bool tilesWholeOrEmpty(const TileGrid &grid, const opj_image_t *img, const Area &image, int r) {
  for (uint32_t t = 0; t < grid.count(); ++t) {
    const Area a = grid.tile(t, image);
    OPJ_UINT32 empty = 0;
    for (OPJ_UINT32 i = 0; i < img->numcomps; ++i) {
      CompGeom g = compGeom(a, img->comps[i], r);
      empty += g.w <= 0 || g.h <= 0;
    }
    if (empty && empty != img->numcomps) {
      return false;
    }
  }
  return true;
}

// Colour components a JP2 colour space names; 0 when it names none.
OPJ_UINT32 colourComps(OPJ_COLOR_SPACE cs) {
  switch (cs) {
  case OPJ_CLRSPC_GRAY: return 1;
  case OPJ_CLRSPC_SRGB:
  case OPJ_CLRSPC_SYCC:
  case OPJ_CLRSPC_EYCC: return 3;
  case OPJ_CLRSPC_CMYK: return 4;
  default: return 0;
  }
}

uint32_t be32(const unsigned char *p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// JP2 box at pos, within data[.. end): header size and total size (to the
// end for length 0); false when it does not fit.
bool jp2BoxAt(const unsigned char *data, size_t pos, size_t end, size_t *hdr, size_t *total) {
  if (end - pos < 8) return false;
  uint64_t l = be32(data + pos);
  *hdr = 8;
  if (l == 1) {
    if (end - pos < 16) return false;
    if (be32(data + pos + 8)) return false;
    l = be32(data + pos + 12);
    *hdr = 16;
  } else if (l == 0) {
    l = end - pos;
  }
  if (l < *hdr || l > end - pos) return false;
  *total = (size_t)l;
  return true;
}

// The components delivered for channels: alpha and extra channels would
// break the consumer's pixel layout.
std::vector<OPJ_UINT32> chosenComps(const opj_image_t *img, JPXImage::Channels channels) {
  std::vector<OPJ_UINT32> chosen;
  for (OPJ_UINT32 i = 0; i < img->numcomps; ++i) {
    if (channels == JPXImage::Channels::opacity ? img->comps[i].alpha != 0 : !img->comps[i].alpha) {
      chosen.push_back(i);
    }
  }
  OPJ_UINT32 want = channels == JPXImage::Channels::colour ? colourComps(img->color_space) : 1;
  if (want && chosen.size() > want) {
    chosen.resize(want);
  }
  return chosen;
}

// Channels a JP2 palette ('pclr' inside 'jp2h') expands its component into;
// 1 without a palette. The decoder expands palettes itself, so the budget
// must know beforehand.
// *remaps, when given, tells whether the header holds a palette or channel
// definitions, which the decoder applies to a whole decoded image only.
unsigned paletteChannels(const unsigned char *data, size_t len, bool *remaps = nullptr) {
  auto boxAt = [&](size_t pos, size_t end, size_t *hdr, size_t *total) { return jp2BoxAt(data, pos, end, hdr, total); };
  size_t pos = 0, hdr, total;
  while (boxAt(pos, len, &hdr, &total)) {
    if (!memcmp(data + pos + 4, "jp2h", 4)) {
      size_t end = pos + total;
      size_t sub = pos + hdr;
      unsigned channels = 0;
      while (boxAt(sub, end, &hdr, &total)) {
        if (!memcmp(data + sub + 4, "pclr", 4) || !memcmp(data + sub + 4, "cdef", 4)) {
          if (remaps) {
            *remaps = true;
          }
        }
        if (!channels && !memcmp(data + sub + 4, "pclr", 4) && total >= hdr + 3) {
          unsigned npc = data[sub + hdr + 2];
          channels = npc ? npc : 1;
        }
        sub += total;
      }
      return channels ? channels : 1;
    }
    if (!memcmp(data + pos + 4, "jp2c", 4)) {
      return 1;
    }
    pos += total;
  }
  return 1;
}

// Samples clamped to bytes; N a constant where the compiler should
// vectorise (at -O2 it does so only for counts known beforehand).
template <size_t N> void clampToBytes(const OPJ_INT32 *from, unsigned char *to, size_t n = N) {
  for (size_t i = 0; i < (N ? N : n); ++i) {
    OPJ_INT32 v = from[i];
    to[i] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

// Converts n decoded samples to bytes at d, which may be the samples' own
// storage: byte k lies in sample k / 4 or before, read before it is
// overwritten. plain: 8-bit unsigned samples, or indexes, only clamped.
void convertSamples(const OPJ_INT32 *s, size_t n, int prec, int sgnd, bool plain, unsigned char *d) {
  const size_t kBlock = 4096;
  unsigned char block[kBlock];
  for (size_t k = 0; k < n; k += kBlock) {
    // Through a local block, so that the loop sees no aliasing and stays fast.
    const size_t m = std::min(kBlock, n - k);
    const OPJ_INT32 *from = s + k;
    if (plain && m == kBlock) {
      clampToBytes<kBlock>(from, block);
    } else if (plain) {
      clampToBytes<0>(from, block, m);
    } else {
      for (size_t i = 0; i < m; ++i) {
        block[i] = JPXImage::toByte(from[i], prec, sgnd);
      }
    }
    memcpy(d + k, block, m);
  }
}

// Where the codestream lies in data: all of it for a bare codestream, the
// 'jp2c' box's contents in a JP2 file. False when it cannot be found.
bool codestreamIn(const unsigned char *data, size_t len, int format, size_t *at, size_t *n) {
  if (format != OPJ_CODEC_JP2) {
    *at = 0;
    *n = len;
    return true;
  }
  size_t pos = 0, hdr, total;
  while (jp2BoxAt(data, pos, len, &hdr, &total)) {
    if (!memcmp(data + pos + 4, "jp2c", 4)) {
      *at = pos + hdr;
      *n = total - hdr;
      return true;
    }
    pos += total;
  }
  return false;
}

// Whether some tile-part header codes the components otherwise than the
// main header (a COD or COC segment; with quantToo also QCD, QCC or RGN),
// or the codestream cannot be walked far enough to tell: the main header's
// transform, wavelet (and quantization) are then not known to hold for the
// image.
bool tilePartsRecode(const unsigned char *cs, size_t n, bool quantToo) {
  auto be16 = [&](size_t at) { return (size_t)((cs[at] << 8) | cs[at + 1]); };
  if (n < 2 || cs[0] != 0xFF || cs[1] != 0x4F) {
    return true;
  }
  size_t pos = 2;
  // Main header segments up to the first SOT.
  for (;;) {
    if (n - pos < 4 || cs[pos] != 0xFF) {
      return true;
    }
    if (cs[pos + 1] == 0x90) {
      break;
    }
    const size_t l = be16(pos + 2);
    if (l < 2 || l > n - pos - 2) {
      return true;
    }
    pos += 2 + l;
  }
  // Each tile-part: SOT (Psot: bytes from the SOT to the part's end, 0 for
  // up to the end), header segments, SOD. Every step moves forward.
  while (n - pos >= 2 && !(cs[pos] == 0xFF && cs[pos + 1] == 0xD9)) {
    if (n - pos < 12 || cs[pos] != 0xFF || cs[pos + 1] != 0x90 || be16(pos + 2) != 10) {
      return true;
    }
    const size_t psot = be32(cs + pos + 6);
    const size_t end = psot ? pos + psot : n;
    if (psot && (psot < 14 || psot > n - pos)) {
      return true;
    }
    size_t q = pos + 12;
    for (;;) {
      if (end - q < 2 || cs[q] != 0xFF) {
        return true;
      }
      const unsigned char m = cs[q + 1];
      if (m == 0x93) {
        break;
      }
      if (m == 0x52 || m == 0x53 || (quantToo && (m == 0x5C || m == 0x5D || m == 0x5E)) || end - q < 4) {
        return true;
      }
      const size_t l = be16(q + 2);
      if (l < 2 || l > end - q - 2) {
        return true;
      }
      q += 2 + l;
    }
    if (!psot) {
      break;
    }
    pos = end;
  }
  return false;
}

// Precision declared for the reversible transform's components when each
// is decoded alone: reversible coding without quantization does not depend
// on it, but the decoder clamps to it, and the transform's chroma (and a
// lossy luma's overshoot) needs room beyond the image's own precision.
// 16 keeps the samples in 16-bit planes until the transform.
const int kRctPrec = 16;

// Where the SIZ segment of codestream cs holds the Ssiz byte (sign and
// precision) of component 0; the next ones follow 3 bytes apart.
const size_t kCsizAt = 2 + 2 + 2 + 2 + 32, kFirstSsizAt = kCsizAt + 2;

// Whether codestream cs starts with a SIZ segment of ncomps components whose
// first three are unsigned of precision prec, as the header read them.
bool rctSizAsRead(const unsigned char *cs, size_t n, OPJ_UINT32 ncomps, int prec) {
  // SOC, then SIZ: marker, Lsiz, Rsiz, 8 sizes of 4 bytes, Csiz, and
  // Ssiz, XRsiz, YRsiz per component.
  if (n < kFirstSsizAt + 9 || cs[0] != 0xFF || cs[1] != 0x4F || cs[2] != 0xFF || cs[3] != 0x51) {
    return false;
  }
  const size_t lsiz = (size_t)((cs[4] << 8) | cs[5]);
  const OPJ_UINT32 csiz = (OPJ_UINT32)((cs[kCsizAt] << 8) | cs[kCsizAt + 1]);
  if (csiz != ncomps || lsiz != 38 + 3 * (size_t)csiz || lsiz > n - 4) {
    return false;
  }
  for (size_t i = 0; i < 3; ++i) {
    if (cs[kFirstSsizAt + 3 * i] != prec - 1) {
      return false;
    }
  }
  return true;
}

// A copy of the start of codestream cs (checked by rctSizAsRead), to its SIZ
// segment's end, whose components 0..2 declare precision kRctPrec.
std::vector<unsigned char> rctCodestreamHead(const unsigned char *cs) {
  const size_t lsiz = (size_t)((cs[4] << 8) | cs[5]);
  std::vector<unsigned char> copy(cs, cs + 4 + lsiz);
  for (size_t i = 0; i < 3; ++i) {
    copy[kFirstSsizAt + 3 * i] = (unsigned char)(kRctPrec - 1);
  }
  return copy;
}

// How the colour components of a one-tile image can be decoded one at a
// time: not at all, as they are, or with the colour transform left to us
// (the decoder applies it only to components decoded together), the
// irreversible one or the reversible one.
enum class ByComponent { no, plain, ict, rct };

// Quantization style "none" of a tile-component: reversible coding whose
// subband exponents give the bit-planes directly.
const OPJ_UINT32 kNoQuantization = 0;

ByComponent byComponentPlan(opj_codec_t *codec, const opj_image_t *img, const std::vector<OPJ_UINT32> &chosen,
                            const unsigned char *data, size_t len, int format) {
  // The decoder leaves these colour spaces to its caller; keep the tested
  // path for them.
  if (chosen.size() < 2 || img->color_space == OPJ_CLRSPC_SYCC || img->color_space == OPJ_CLRSPC_EYCC) {
    return ByComponent::no;
  }
  opj_codestream_info_v2_t *info = openJpeg()->getCstrInfo(codec);
  if (!info) {
    return ByComponent::no;
  }
  ByComponent plan = ByComponent::no;
  const opj_tile_info_v2_t &tile = info->m_default_tile_info;
  if (tile.mct == 0) {
    plan = ByComponent::plain;
  } else if (tile.mct == 1 && tile.tccp_info && img->numcomps >= 3 && info->nbcomps >= 3 && chosen[0] == 0 &&
             chosen.size() >= 3 && chosen[1] == 1 && chosen[2] == 2) {
    // The transform on three like components: the irreversible one with the
    // 9/7 wavelet; the reversible one with the 5/3 wavelet, unquantized,
    // no region of interest, and room for its chroma in 16 bits.
    const opj_image_comp_t &c0 = img->comps[0];
    const opj_tccp_info_t &t0 = tile.tccp_info[0];
    bool like = !c0.sgnd && c0.prec >= 1 && c0.prec <= 16;
    for (int i = 0; i < 3 && like; ++i) {
      const opj_image_comp_t &c = img->comps[i];
      const opj_tccp_info_t &t = tile.tccp_info[i];
      like = t.qmfbid == t0.qmfbid && c.dx == c0.dx && c.dy == c0.dy && c.prec == c0.prec && !c.sgnd;
      if (like && t.qmfbid == 1) {
        like = t.qntsty == kNoQuantization && t.roishift == 0 && c0.prec + 2 <= kRctPrec;
      }
    }
    plan = !like            ? ByComponent::no
           : t0.qmfbid == 0 ? ByComponent::ict
           : t0.qmfbid == 1 ? ByComponent::rct
                            : ByComponent::no;
  }
  openJpeg()->destroyCstrInfo(&info);
  size_t at, n;
  if (plan != ByComponent::no &&
      (!codestreamIn(data, len, format, &at, &n) || tilePartsRecode(data + at, n, plan == ByComponent::rct) ||
       (plan == ByComponent::rct && !rctSizAsRead(data + at, n, img->numcomps, (int)img->comps[0].prec)))) {
    plan = ByComponent::no;
  }
  return plan;
}

// Samples of the chosen components below which a one-tile image is decoded
// whole: decoding a component at a time reads the codestream once per
// component, which only pays where the decoder's wide samples weigh.
const uint64_t kByComponentMinSamples = 1 << 20;

// The irreversible colour transform undone on n pixels of prec-bit samples
// (the DC shift in them): Y, Cb, Cr in, R, G, B out, rounded and clamped.
// In float, as the decoder does it, which vectorises where 32-bit integer
// products do not; N a constant count where it should.
template <size_t N, typename T, typename C>
void inverseIctRun(T *__restrict y, T *__restrict cb, const C *__restrict cr, T *__restrict b, float half, float max,
                   size_t n = N) {
  auto out = [max](float v) { return (T)(int)(std::min(std::max(v, 0.0f), max) + 0.5f); };
  for (size_t i = 0; i < (N ? N : n); ++i) {
    const float l = y[i], u = (float)cb[i] - half, v = (float)cr[i] - half;
    y[i] = out(l + 1.402f * v);
    cb[i] = out(l - 0.344136f * u - 0.714136f * v);
    b[i] = out(l + 1.772f * u);
  }
}

// On three planes of 16-bit samples, in place.
void inverseIct(uint16_t *y, uint16_t *cb, uint16_t *cr, size_t n, int prec) {
  const float half = (float)(1 << (prec - 1)), max = (float)((1 << prec) - 1);
  const size_t kRun = 4096;
  uint16_t block[kRun];
  for (size_t i = 0; i < n; i += kRun) {
    const size_t m = std::min(kRun, n - i);
    inverseIctRun<0>(y + i, cb + i, cr + i, block, half, max, m);
    memcpy(cr + i, block, m * sizeof *block);
  }
}

// On byte planes Y and Cb (R and G written over them) and the decoder's Cr
// samples; B to b, which may be the Cr samples' storage (byte k lies in
// sample k / 4 or before, read before it is overwritten).
void inverseIctBytes(unsigned char *y, unsigned char *cb, const OPJ_INT32 *cr, unsigned char *b, size_t n, int prec) {
  const float half = (float)(1 << (prec - 1)), max = (float)((1 << prec) - 1);
  const size_t kRun = 4096;
  unsigned char block[kRun];
  for (size_t i = 0; i < n; i += kRun) {
    const size_t m = std::min(kRun, n - i);
    if (m == kRun) {
      inverseIctRun<kRun>(y + i, cb + i, cr + i, block, half, max);
    } else {
      inverseIctRun<0>(y + i, cb + i, cr + i, block, half, max, m);
    }
    memcpy(b + i, block, m);
  }
}

// The reversible colour transform undone on n pixels: Y and Cb as signed
// samples, Cr as the decoder's samples of precision kRctPrec; R, G and B
// out as bytes, each with the DC shift of precision prec (>= 8) added,
// clamped to its range and cut to 8 bits, as the whole decoding gives them.
// N a constant count where the loop should vectorise.
template <size_t N>
void inverseRctRun(const int16_t *__restrict y, const int16_t *__restrict cb, const OPJ_INT32 *__restrict cr,
                   unsigned char *__restrict r, unsigned char *__restrict g, unsigned char *__restrict b, int prec,
                   size_t n = N) {
  const int32_t crHalf = 1 << (kRctPrec - 1), half = 1 << (prec - 1), max = (1 << prec) - 1, shift = prec - 8;
  auto out = [=](int32_t v) {
    v += half;
    return (unsigned char)((v < 0 ? 0 : v > max ? max : v) >> shift);
  };
  for (size_t i = 0; i < (N ? N : n); ++i) {
    const int32_t u = cb[i], v = cr[i] - crHalf;
    const int32_t green = y[i] - ((u + v) >> 2);
    r[i] = out(v + green);
    g[i] = out(green);
    b[i] = out(u + green);
  }
}

// The decoder's samples of precision kRctPrec as the signed values they
// code (they fit: the decoder clamps them to that precision); N a constant
// count where the loop should vectorise.
template <size_t N> void rctSignedRun(const OPJ_INT32 *__restrict from, int16_t *__restrict to, size_t n = N) {
  const OPJ_INT32 half = 1 << (kRctPrec - 1);
  for (size_t i = 0; i < (N ? N : n); ++i) {
    to[i] = (int16_t)(from[i] - half);
  }
}

void rctSigned(const OPJ_INT32 *from, int16_t *to, size_t n) {
  const size_t kRun = 4096;
  size_t i = 0;
  for (; n - i >= kRun; i += kRun) {
    rctSignedRun<kRun>(from + i, to + i);
  }
  rctSignedRun<0>(from + i, to + i, n - i);
}

// On whole planes. Each of r, g and b may be the storage of the samples
// its pixels come from, y, cb or cr: byte k lies in sample k / 2 (or k / 4)
// or before, read before it is overwritten.
void inverseRct(const int16_t *y, const int16_t *cb, const OPJ_INT32 *cr, unsigned char *r, unsigned char *g,
                unsigned char *b, size_t n, int prec) {
  const size_t kRun = 4096;
  unsigned char block[3][kRun];
  for (size_t i = 0; i < n; i += kRun) {
    const size_t m = std::min(kRun, n - i);
    if (prec >= 8 && m == kRun) {
      inverseRctRun<kRun>(y + i, cb + i, cr + i, block[0], block[1], block[2], prec);
    } else if (prec >= 8) {
      inverseRctRun<0>(y + i, cb + i, cr + i, block[0], block[1], block[2], prec, m);
    } else {
      // Shallow samples are scaled up, rarely met: one at a time.
      const int32_t crHalf = 1 << (kRctPrec - 1), half = 1 << (prec - 1);
      for (size_t k = 0; k < m; ++k) {
        const int32_t u = cb[i + k], v = cr[i + k] - crHalf;
        const int32_t green = y[i + k] - ((u + v) >> 2);
        block[0][k] = JPXImage::toByte(v + green + half, prec, 0);
        block[1][k] = JPXImage::toByte(green + half, prec, 0);
        block[2][k] = JPXImage::toByte(u + green + half, prec, 0);
      }
    }
    memcpy(r + i, block[0], m);
    memcpy(g + i, block[1], m);
    memcpy(b + i, block[2], m);
  }
}

} // namespace

void JPXImage::DecoderFree::operator()(void *p) const { openJpeg()->imageDataFree(p); }

void JPXImage::HeapFree::operator()(void *p) const { std::free(p); }

unsigned char JPXImage::toByte(int32_t v, int prec, int sgnd) {
  if (prec <= 0) {
    return 0;
  }
  if (prec > 32) {
    prec = 32;
  }
  int64_t max = ((int64_t)1 << prec) - 1;
  int64_t x = v;
  if (sgnd) {
    x += (int64_t)1 << (prec - 1);
  }
  x = x < 0 ? 0 : x > max ? max : x;
  if (prec == 8) {
    return (unsigned char)x;
  }
  if (prec > 8) {
    return (unsigned char)(x >> (prec - 8));
  }
  return (unsigned char)((x * 255 + max / 2) / max);
}

std::unique_ptr<JPXImage> JPXImage::decode(const unsigned char *data, size_t len, int minReduce, uint64_t budget,
                                           std::vector<Message> *msgs, Channels channels, Strategy strategy) {
  int failedDecode = 0;
  std::vector<Message> first;
  std::unique_ptr<JPXImage> img = decodeOnce(data, len, minReduce, budget, &first, channels, strategy, &failedDecode);
  // Strict decoding refuses a codestream whose EOC marker is missing, a
  // common writer slip: try once more with the marker added.
  if (!img && failedDecode && !(len >= 2 && data[len - 2] == 0xFF && data[len - 1] == 0xD9)) {
    std::vector<unsigned char> fixed(data, data + len);
    fixed.push_back(0xFF);
    fixed.push_back(0xD9);
    std::vector<Message> retry;
    img = decodeOnce(fixed.data(), fixed.size(), minReduce, budget, &retry, channels, strategy, &failedDecode);
    if (img) {
      first = std::move(retry);
      first.push_back({0, "JPEG 2000 codestream lacks its EOC marker"});
    }
  }
  if (msgs) {
    msgs->insert(msgs->end(), first.begin(), first.end());
  }
  return img;
}

std::unique_ptr<JPXImage> JPXImage::decodeOnce(const unsigned char *data, size_t len, int minReduce, uint64_t budget,
                                               std::vector<Message> *msgs, Channels channels, Strategy strategy,
                                               int *failedDecode) {
  const OpenJpeg *opj = openJpeg();
  if (!opj) {
    addMessage(msgs, 1, "OpenJPEG cannot be loaded");
    return nullptr;
  }
  int format = opj_get_codec_format_from_buf(data, len);
  if (format < 0) {
    addMessage(msgs, 1, "Unknown JPEG 2000 container");
    return nullptr;
  }
  Session session;
  if (!session.open(data, len, format, channels == Channels::indexes, msgs)) {
    return nullptr;
  }
  std::unique_ptr<opj_codec_t, CodecDeleter> &codec = session.codec;
  std::unique_ptr<opj_stream_t, StreamDeleter> &stream = session.stream;
  std::unique_ptr<opj_image_t, ImageDeleter> &img = session.image;
  if (!img->numcomps || !img->comps || img->x1 <= img->x0 || img->y1 <= img->y0) {
    addMessage(msgs, 1, "Bad JPEG 2000 image size");
    return nullptr;
  }
  for (OPJ_UINT32 i = 0; i < img->numcomps; ++i) {
    if (!img->comps[i].dx || !img->comps[i].dy) {
      addMessage(msgs, 1, "Bad JPEG 2000 component subsampling");
      return nullptr;
    }
  }
  // The header's own sizes bound the planes, whatever the PDF dictionary says.
  int maxReduce = minResolutions(codec.get(), img->numcomps) - 1;
  if (maxReduce < 0) {
    maxReduce = 0;
  }
  bool remaps = false;
  unsigned expansion = 1;
  if (format == OPJ_CODEC_JP2) {
    unsigned n = paletteChannels(data, len, &remaps);
    if (channels != Channels::indexes) {
      expansion = n;
    }
  }
  auto decodedBytes = [&](int level) {
    uint64_t n = planeBytes(img.get(), level), total;
    return __builtin_mul_overflow(n, (uint64_t)expansion, &total) ? UINT64_MAX : total;
  };
  int r = std::clamp(minReduce, 0, maxReduce);
  while (decodedBytes(r) > budget && r < maxReduce) {
    ++r;
  }
  if (decodedBytes(r) > budget) {
    addMessage(msgs, 1, "JPEG 2000 image too large");
    return nullptr;
  }
  if (r > 0 && !opj->setDecodedResolutionFactor(codec.get(), (OPJ_UINT32)r)) {
    addMessage(msgs, 1, "Couldn't set the JPEG 2000 resolution level");
    return nullptr;
  }
  // Remember the header's image area: the decoder may rewrite it for the
  // level, and a palette changes the components.
  const Area area{img->x0, img->y0, img->x1, img->y1};

  // A tiled codestream goes a tile at a time, each converted before the
  // next is decoded: the decoder's wide samples are held for one tile only.
  const TileGrid grid = tileGrid(codec.get());
  if (!remaps && channels != Channels::opacity && grid.count() > 1 && tilesWholeOrEmpty(grid, img.get(), area, r)) {
    return decodeTiles(codec.get(), stream.get(), img.get(), area.x0, area.y0, area.x1, area.y1, r, channels, msgs,
                       failedDecode);
  }
  // A one-tile image with several colour components: the decoder's wide
  // samples of one component at a time, where that saves enough.
  if (!remaps && channels == Channels::colour && grid.count() <= 1 && strategy != Strategy::whole) {
    const std::vector<OPJ_UINT32> chosen = chosenComps(img.get(), channels);
    uint64_t samples = 0; // within the budget, so no overflow
    for (OPJ_UINT32 i : chosen) {
      const CompGeom g = compGeom(area, img->comps[i], r);
      samples += (uint64_t)std::max<int64_t>(g.w, 0) * (uint64_t)std::max<int64_t>(g.h, 0);
    }
    const ByComponent plan = strategy == Strategy::byComponent || samples >= kByComponentMinSamples
                                 ? byComponentPlan(codec.get(), img.get(), chosen, data, len, format)
                                 : ByComponent::no;
    if (plan != ByComponent::no) {
      const Undo undo = plan == ByComponent::ict ? Undo::ict : plan == ByComponent::rct ? Undo::rct : Undo::nothing;
      return decodeByComponent(data, len, format, img.get(), chosen, undo, area.x0, area.y0, area.x1, area.y1, r, msgs,
                               failedDecode);
    }
  }

  if (!opj->decode(codec.get(), stream.get(), img.get())) {
    *failedDecode = 1;
    addMessage(msgs, 1, "JPEG 2000 decoding failed");
    return nullptr;
  }
  opj->endDecompress(codec.get(), stream.get());
  // The decoder's own buffers go before the samples are converted.
  codec.reset();
  stream.reset();

  const std::vector<OPJ_UINT32> chosen = chosenComps(img.get(), channels);
  std::unique_ptr<JPXImage> out(new JPXImage());
  out->width = (uint32_t)(area.x1 - area.x0);
  out->height = (uint32_t)(area.y1 - area.y0);
  out->reduce = r;
  if (chosen.empty() && channels == Channels::opacity) {
    // No opacity channel: opaque everywhere.
    opj_image_comp_t whole{};
    whole.dx = whole.dy = 1;
    CompGeom g = compGeom(area, whole, r);
    Plane p;
    p.place(g.w, g.h, 1, 1, g.x0, g.y0, area.x0, area.y0, r);
    p.own.assign((size_t)p.w * p.h, 255);
    p.data = p.own.data();
    out->planes.push_back(std::move(p));
    return out;
  }
  if (chosen.empty()) {
    addMessage(msgs, 1, "JPEG 2000 image has no colour components");
    return nullptr;
  }
  for (OPJ_UINT32 i : chosen) {
    opj_image_comp_t &c = img->comps[i];
    if (!c.dx || !c.dy) {
      addMessage(msgs, 1, "Bad JPEG 2000 component subsampling");
      return nullptr;
    }
    CompGeom g = compGeom(area, c, r);
    // The plane must be the size the header promises at this level.
    if (!c.data || (int64_t)c.w != g.w || (int64_t)c.h != g.h || !c.w || !c.h) {
      addMessage(msgs, 1, "JPEG 2000 component plane has an unexpected size");
      return nullptr;
    }
    Plane p;
    p.place(c.w, c.h, c.dx, c.dy, g.x0, g.y0, area.x0, area.y0, r);
    // The bytes go in place into the decoder's buffer, which the plane keeps:
    // the wide samples and a copy of the image are never held together. Its
    // pages past the bytes stay: handing them back made the next decoding
    // fault them in again, slower than before.
    p.decoderBuffer.reset(c.data);
    p.data = (unsigned char *)c.data;
    convertSamples(c.data, (size_t)c.w * c.h, (int)c.prec, (int)c.sgnd,
                   (c.prec == 8 && !c.sgnd) || channels == Channels::indexes, (unsigned char *)c.data);
    c.data = nullptr;
    out->planes.push_back(std::move(p));
  }
  return out;
}

std::unique_ptr<JPXImage> JPXImage::decodeTiles(void **codec, void **stream, opj_image_t *img, int64_t x0, int64_t y0,
                                                int64_t x1, int64_t y1, int r, Channels channels,
                                                std::vector<Message> *msgs, int *failedDecode) {
  const OpenJpeg *opj = openJpeg();
  const Area area{x0, y0, x1, y1};
  // The colour components, as the whole image's decoding picks them; the
  // header has them all (no palette or channel definitions here).
  std::vector<OPJ_UINT32> chosen;
  for (OPJ_UINT32 i = 0; i < img->numcomps; ++i) {
    if (!img->comps[i].alpha) {
      chosen.push_back(i);
    }
  }
  OPJ_UINT32 want = channels == Channels::colour ? colourComps(img->color_space) : 1;
  if (want && chosen.size() > want) {
    chosen.resize(want);
  }
  if (chosen.empty()) {
    addMessage(msgs, 1, "JPEG 2000 image has no colour components");
    return nullptr;
  }
  std::unique_ptr<JPXImage> out(new JPXImage());
  out->width = (uint32_t)(x1 - x0);
  out->height = (uint32_t)(y1 - y0);
  out->reduce = r;
  // Precision and sign as the header gives them: a tile's image carries them too.
  std::vector<int> precs, sgnds;
  for (OPJ_UINT32 i : chosen) {
    const opj_image_comp_t &c = img->comps[i];
    CompGeom g = compGeom(area, c, r);
    if (g.w <= 0 || g.h <= 0) {
      addMessage(msgs, 1, "JPEG 2000 component plane has an unexpected size");
      return nullptr;
    }
    Plane p;
    p.place(g.w, g.h, c.dx, c.dy, g.x0, g.y0, x0, y0, r);
    // Every sample is written by some tile; a missing one reads as 0.
    p.own.assign((size_t)p.w * p.h, 0);
    p.data = p.own.data();
    out->planes.push_back(std::move(p));
  }
  const TileGrid grid = tileGrid(codec);
  for (uint32_t t = 0; t < grid.count(); ++t) {
    CompGeom first = compGeom(grid.tile(t, area), img->comps[0], r);
    if (first.w <= 0 || first.h <= 0) {
      continue; // no samples at this level
    }
    // The decoder frees the last tile's samples and sets the image to this tile.
    if (!opj->getDecodedTile(codec, stream, img, t)) {
      *failedDecode = 1;
      addMessage(msgs, 1, "JPEG 2000 decoding failed");
      return nullptr;
    }
    const Area tileArea{img->x0, img->y0, img->x1, img->y1};
    for (size_t k = 0; k < chosen.size(); ++k) {
      const opj_image_comp_t &c = img->comps[chosen[k]];
      Plane &p = out->planes[k];
      CompGeom g = compGeom(tileArea, c, r);
      // The tile's samples must land inside the plane, as large as promised.
      if (!c.data || (int64_t)c.w != g.w || (int64_t)c.h != g.h || g.x0 < p.colOrigin || g.y0 < p.rowOrigin ||
          g.x0 - p.colOrigin + g.w > (int64_t)p.w || g.y0 - p.rowOrigin + g.h > (int64_t)p.h) {
        addMessage(msgs, 1, "JPEG 2000 component plane has an unexpected size");
        return nullptr;
      }
      const int prec = (int)c.prec, sgnd = (int)c.sgnd;
      const bool plain = (prec == 8 && !sgnd) || channels == Channels::indexes;
      for (int64_t y = 0; y < g.h; ++y) {
        const OPJ_INT32 *s = c.data + (size_t)y * c.w;
        unsigned char *d = p.data + (size_t)(g.y0 - p.rowOrigin + y) * p.w + (size_t)(g.x0 - p.colOrigin);
        if (plain) {
          for (int64_t x = 0; x < g.w; ++x) {
            OPJ_INT32 v = s[x];
            d[x] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
          }
        } else {
          for (int64_t x = 0; x < g.w; ++x) {
            d[x] = toByte(s[x], prec, sgnd);
          }
        }
      }
    }
  }
  return out;
}

std::unique_ptr<JPXImage> JPXImage::decodeByComponent(const unsigned char *data, size_t len, int format,
                                                      const opj_image_t *header, const std::vector<uint32_t> &chosen,
                                                      Undo undo, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int r,
                                                      std::vector<Message> *msgs, int *failedDecode) {
  const OpenJpeg *opj = openJpeg();
  const Area area{x0, y0, x1, y1};
  std::unique_ptr<JPXImage> out(new JPXImage());
  out->width = (uint32_t)(x1 - x0);
  out->height = (uint32_t)(y1 - y0);
  out->reduce = r;
  const bool ict = undo == Undo::ict, rct = undo == Undo::rct;
  // The transform takes the first three, of one precision; deep samples
  // wait for it at 16 bits.
  const int prec = ict || rct ? (int)header->comps[0].prec : 8;
  std::vector<uint16_t> wide[3];
  // The reversible transform's components are decoded from the bare
  // codestream, its header changed to declare them wide enough; Y and Cb
  // are then held signed.
  std::vector<unsigned char> widened;
  if (rct) {
    size_t at, n;
    if (!codestreamIn(data, len, format, &at, &n) || !rctSizAsRead(data + at, n, header->numcomps, prec)) {
      addMessage(msgs, 1, "JPEG 2000 codestream differs from its header");
      return nullptr;
    }
    widened = rctCodestreamHead(data + at);
    data += at;
    len = n;
    format = OPJ_CODEC_J2K;
  }
  for (OPJ_UINT32 ci : chosen) {
    // Each decoder reports the header's warnings again: pass on new messages only.
    std::vector<Message> local;
    Session session;
    if (!session.open(data, len, format, false, &local, widened)) {
      addMessages(msgs, local);
      return nullptr;
    }
    if (!opj->setDecodedComponents(session.codec.get(), 1, &ci, OPJ_FALSE) ||
        (r > 0 && !opj->setDecodedResolutionFactor(session.codec.get(), (OPJ_UINT32)r))) {
      addMessages(msgs, local);
      addMessage(msgs, 1, "Couldn't set up the JPEG 2000 decoder");
      return nullptr;
    }
    if (!opj->decode(session.codec.get(), session.stream.get(), session.image.get())) {
      addMessages(msgs, local);
      *failedDecode = 1;
      addMessage(msgs, 1, "JPEG 2000 decoding failed");
      return nullptr;
    }
    opj->endDecompress(session.codec.get(), session.stream.get());
    addMessages(msgs, local);
    session.codec.reset();
    session.stream.reset();
    opj_image_t *img = session.image.get();
    const opj_image_comp_t &h = header->comps[ci];
    const CompGeom g = compGeom(area, h, r);
    // The one component, the size the header promises at this level.
    if (img->numcomps != 1 || !img->comps || !img->comps[0].data || (int64_t)img->comps[0].w != g.w ||
        (int64_t)img->comps[0].h != g.h || g.w <= 0 || g.h <= 0) {
      addMessage(msgs, 1, "JPEG 2000 component plane has an unexpected size");
      return nullptr;
    }
    opj_image_comp_t &c = img->comps[0];
    Plane p;
    p.place(c.w, c.h, h.dx, h.dy, g.x0, g.y0, x0, y0, r);
    const size_t n = (size_t)c.w * c.h;
    if ((ict || rct) && ci <= 2 && ((int)c.prec != (rct ? kRctPrec : prec) || c.sgnd)) {
      addMessage(msgs, 1, "JPEG 2000 component differs from its header");
      return nullptr;
    }
    const OPJ_INT32 *from = c.data;
    // Samples kept wide until the transform, the byte planes made then.
    const bool held = ci <= 2 && ((ict && prec > 8) || (rct && ci < 2));
    if (!held && ci == chosen.back()) {
      // The last component's bytes go in place into the decoder's buffer, as
      // for a whole image: no copy at the peak.
      p.decoderBuffer.reset(c.data);
      p.data = (unsigned char *)c.data;
      c.data = nullptr;
    } else if (!held) {
      p.own.resize(n);
      p.data = p.own.data();
    }
    if ((!ict && !rct) || ci > 2) {
      convertSamples(from, n, (int)c.prec, (int)c.sgnd, c.prec == 8 && !c.sgnd, p.data);
    } else if (rct && ci < 2) {
      // Signed, as the transform takes them, in a buffer its bytes will
      // replace; the decoder has clamped them to kRctPrec bits.
      size_t bytes = 0;
      if (!__builtin_mul_overflow(n, sizeof(int16_t), &bytes)) {
        p.heap.reset(std::malloc(bytes));
      }
      if (!p.heap) {
        addMessage(msgs, 1, "JPEG 2000 image too large");
        return nullptr;
      }
      p.data = (unsigned char *)p.heap.get();
      rctSigned(from, (int16_t *)p.heap.get(), n);
    } else if (rct) {
      // Cr: the transform undone as its samples become bytes, each plane's
      // in its own samples' storage, which then gives back what it no
      // longer needs.
      Plane *rg = out->planes.data();
      inverseRct((const int16_t *)rg[0].heap.get(), (const int16_t *)rg[1].heap.get(), from, rg[0].data, rg[1].data,
                 p.data, n, prec);
      for (int k = 0; k < 2; ++k) {
        if (void *shrunk = std::realloc(rg[k].heap.get(), n)) {
          (void)rg[k].heap.release();
          rg[k].heap.reset(shrunk);
          rg[k].data = (unsigned char *)shrunk;
        }
      }
    } else if (prec <= 8 && ci < 2) {
      // Samples of their own precision for the transform; the decoder has
      // clamped them to it.
      convertSamples(from, n, prec, 0, true, p.data);
    } else if (prec <= 8) {
      // Cr: the transform undone as its samples become bytes.
      unsigned char *rgb[3] = {out->planes[0].data, out->planes[1].data, p.data};
      inverseIctBytes(rgb[0], rgb[1], from, rgb[2], n, prec);
      for (int k = 0; prec != 8 && k < 3; ++k) {
        for (size_t i = 0; i < n; ++i) {
          rgb[k][i] = toByte(rgb[k][i], prec, 0);
        }
      }
    } else {
      const OPJ_INT32 max = (OPJ_INT32)((1u << prec) - 1);
      wide[ci].resize(n);
      for (size_t i = 0; i < n; ++i) {
        const OPJ_INT32 v = from[i];
        wide[ci][i] = (uint16_t)(v < 0 ? 0 : v > max ? max : v);
      }
    }
    out->planes.push_back(std::move(p));
  }
  if (ict && prec > 8) {
    Plane *p = out->planes.data();
    const size_t n = (size_t)p[0].w * p[0].h;
    inverseIct(wide[0].data(), wide[1].data(), wide[2].data(), n, prec);
    for (int k = 0; k < 3; ++k) {
      p[k].own.resize(n);
      p[k].data = p[k].own.data();
      for (size_t i = 0; i < n; ++i) {
        p[k].data[i] = (unsigned char)(wide[k][i] >> (prec - 8));
      }
      wide[k] = std::vector<uint16_t>();
    }
  }
  return out;
}

void JPXImage::getPixels(uint32_t x0, uint32_t y, uint32_t n, unsigned char *out) const {
  const int nc = (int)planes.size();
  for (int c = 0; c < nc; ++c) {
    const Plane &p = planes[c];
    const unsigned char *row = p.data + (size_t)p.rowIndex(y) * p.w;
    unsigned char *o = out + c;
    if (p.dx == 1 && p.reduce == 0 && p.colOrigin == (int64_t)p.imgX0) {
      // Full resolution, no subsampling: plane columns are pixel columns.
      for (uint32_t i = 0; i < n; ++i, o += nc) {
        *o = row[x0 + i];
      }
    } else {
      for (uint32_t i = 0; i < n; ++i, o += nc) {
        *o = row[p.colIndex(x0 + i)];
      }
    }
  }
}
