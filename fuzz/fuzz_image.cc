// An image XObject (or inline image) drawn by the raster output device at
// several places on a page: full page, small, enlarged under a clip,
// turned, flipped and skewed, and turned by 90 degrees. The image
// dictionary comes from the input's head: size, bits, colour space,
// Decode, filter, and a colour key, stencil, explicit mask, soft mask
// (with Matte) or inline form; the device mode, anti-aliasing, the
// decoded-image cache, a half opacity, /Interpolate and /SMaskInData are
// switches. The rest of the input is the image data.
// Layout: flags, width (16 bits), height (16 bits), bits, colour space,
// Decode kind, filter, placements, mask width (16), mask height (16), mask
// bits, 8 key bytes, 4 matte or Decode bytes, a palette piece, a mask piece
// (16-bit length), then the image data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "render/RasterImageCache.h"
#include "render/RasterOutputDev.h"

namespace {

struct Budget {
  long polls = 0;
};

int abortCheck(void *data) { return ++static_cast<Budget *>(data)->polls > 20000; }

std::string num(int v) { return std::to_string(v); }
// A Decode or Matte value from a byte: -2 to about 2.
std::string val(uint8_t b) { return std::to_string((b - 128) / 64.0); }

const char *const colorSpaces[] = {
    "/DeviceGray",
    "/DeviceRGB",
    "/DeviceCMYK",
    nullptr, // indexed, with the palette from the input
    "[/CalRGB << /WhitePoint [0.95 1 1.09] /Gamma [2.2 2.2 2.2] >>]",
    "[/Lab << /WhitePoint [0.95 1 1.09] /Range [-100 100 -100 100] >>]",
    "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0.2 0.1 0.7] /N 1 >>]",
    "[/ICCBased 7 0 R]",
};
const int colorComps[] = {1, 3, 4, 1, 3, 3, 1, 3};
const char *const filters[] = {"", " /Filter /FlateDecode", " /Filter /DCTDecode", " /Filter /JPXDecode",
                               " /Filter /RunLengthDecode"};
const char *const inlineFilters[] = {"", " /F /Fl", " /F /DCT", " /F /JPX", " /F /RL"};
const int bitDepths[] = {1, 2, 4, 8, 16};
const char *const placements[] = {
    "200 0 0 200 0 0 cm",                            // the page
    "15 0 0 12 5 170 cm",                            // small
    "10 10 150 150 re W n 700 0 0 700 -200 -300 cm", // enlarged, clipped
    "86.6 50 -50 86.6 100 20 cm",                    // turned by 30 degrees
    "90 0 30 -80 20 190 cm",                         // flipped and skewed
    "0 120 -120 0 150 40 cm",                        // turned by 90 degrees
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  if (!globalParams) globalParams = new GlobalParams("/dev/null");

  zzfuzz::Input in(data, size);
  const int flags = in.byte();
  const int width = in.u16(), height = in.u16();
  const int bits = bitDepths[in.byte() % 5];
  int cs = in.byte() % 8;
  const int decodeKind = in.byte() % 3;
  const int filter = in.byte() % 5;
  const int placeByte = in.byte();
  int placeMask = placeByte & 63;
  if (!placeMask) placeMask = 63;
  const bool interpolate = placeByte & 64, maskInData = placeByte & 128;
  const int maskW = in.u16(), maskH = in.u16();
  const int maskBits = bitDepths[in.byte() % 5];
  uint8_t keys[8], extra[4];
  for (uint8_t &k : keys) k = in.byte();
  for (uint8_t &e : extra) e = in.byte();
  const std::string palette = in.piece();
  std::string maskData;
  for (int n = in.u16(); n > 0 && in.restSize() > 0; --n) maskData += (char)in.byte();
  const std::string imageData(reinterpret_cast<const char *>(in.rest()), in.restSize());

  const int maskKind = flags & 7;
  const bool inlineImage = maskKind >= 6, stencil = maskKind == 2 || maskKind == 7;
  if (inlineImage) cs %= 3; // the device spaces, by their short names
  const int nComps = colorComps[cs];

  // The image dictionary.
  std::string csName = colorSpaces[cs]
                           ? colorSpaces[cs]
                           : "[/Indexed /DeviceRGB " + num(palette.size() / 3 > 0 ? palette.size() / 3 - 1 : 0) + " <" +
                                 [&] {
                                   std::string hex;
                                   static const char digits[] = "0123456789abcdef";
                                   for (unsigned char c : palette) {
                                     hex += digits[c >> 4];
                                     hex += digits[c & 15];
                                   }
                                   return hex;
                                 }() +
                                 ">]";
  std::string decode;
  const int decodeComps = stencil ? 1 : nComps;
  if (decodeKind == 1) {
    for (int k = 0; k < decodeComps; ++k) decode += " 1 0";
  } else if (decodeKind == 2) {
    for (int k = 0; k < decodeComps; ++k) decode += " " + val(extra[k % 4]) + " " + val(extra[(k + 1) % 4]);
  }
  std::string dict = "/Type /XObject /Subtype /Image /Width " + num(width) + " /Height " + num(height);
  if (stencil) {
    dict += " /ImageMask true";
  } else {
    dict += " /BitsPerComponent " + num(bits) + " /ColorSpace " + csName;
  }
  if (!decode.empty()) dict += " /Decode [" + decode + " ]";
  if (interpolate) dict += " /Interpolate true";
  // A JPEG 2000 image's own opacity channel, or (for an explicit soft mask)
  // an /SMask of /None.
  if (maskInData) dict += maskKind == 4 ? " /SMask /None" : " /SMaskInData " + num(1 + (keys[0] & 1));
  dict += filters[filter];
  std::string maskDict = "/Type /XObject /Subtype /Image /Width " + num(maskW) + " /Height " + num(maskH);
  switch (maskKind) {
  case 1: {
    dict += " /Mask [";
    for (int k = 0; k < 2 * nComps && k < 8; k += 2) {
      int lo = keys[k], hi = keys[k + 1];
      if (bits == 16) lo *= 257, hi *= 257;
      dict += " " + num(lo) + " " + num(hi);
    }
    dict += " ]";
    break;
  }
  case 3:
    dict += " /Mask 6 0 R";
    maskDict += " /ImageMask true" + std::string((keys[0] & 1) ? " /Decode [1 0]" : "");
    break;
  case 4:
  case 5:
    if (maskKind == 5 || !maskInData) dict += " /SMask 6 0 R";
    maskDict += " /ColorSpace /DeviceGray /BitsPerComponent " + num(maskBits);
    if (maskKind == 5) {
      maskDict += " /Matte [";
      for (int k = 0; k < nComps; ++k) maskDict += " " + val(extra[k % 4]);
      maskDict += " ]";
    }
    break;
  }

  // The page: the image at the chosen places, half opaque when asked.
  std::string content = (flags & 128) ? "/GS1 gs\n" : "";
  for (int i = 0; i < 6; ++i) {
    if (!(placeMask & (1 << i))) continue;
    content += std::string("q ") + placements[i];
    if (inlineImage) {
      content += " BI /W " + num(width) + " /H " + num(height);
      if (stencil) content += " /IM true";
      else content += " /BPC " + num(bits) + " /CS " + (cs == 0 ? "/G" : cs == 1 ? "/RGB" : "/CMYK");
      if (!decode.empty()) content += " /D [" + decode + " ]";
      if (interpolate) content += " /I true";
      content += std::string(inlineFilters[filter]) + " ID " + imageData + "\nEI Q\n";
    } else {
      content += " /Im1 Do Q\n";
    }
  }
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << "
      "/XObject << /Im1 5 0 R >> /ExtGState << /GS1 << /ca 0.5 /CA 0.5 >> >> >> >>",
      zzfuzz::streamObj("", content),
      zzfuzz::streamObj(dict, inlineImage ? std::string() : imageData),
      zzfuzz::streamObj(maskDict, maskData),
      zzfuzz::streamObj("/N 3 /Alternate /DeviceRGB", "no profile"),
  };
  std::string file = zzfuzz::buildFile(objs);

  PDFDoc doc(zzfuzz::memStream(reinterpret_cast<const uint8_t *>(file.data()), file.size()));
  if (!doc.isOk()) return 0;
  Page *page = doc.getCatalog()->getPage(1);
  if (!page) return 0;
  static const RasterColorMode modes[4] = {RGB8, Mono8, Mono1, RGB8};
  unsigned char paper[3] = {255, 255, 255};
  Budget budget;
  RasterOutputDev dev(modes[(flags >> 5) & 3], 1, 0, paper, 1, (flags >> 3) & 1, &abortCheck, &budget);
  dev.startDoc(doc.getXRef());
  RasterImageCache *cache = nullptr;
  if (flags & 16) {
    cache = new RasterImageCache(nullptr, 40, 409, 0, "_im_", -1);
    dev.setImageCache(cache);
  }
  // With the cache, a second drawing reads what the first one stored.
  for (int pass = 0; pass < (cache ? 2 : 1); ++pass) {
    page->display(&dev, 72, 72, 0, 0, 1, 0, 1, -1, -1, &abortCheck, &budget);
  }
  if (cache) cache->decRefCnt();
  return 0;
}
