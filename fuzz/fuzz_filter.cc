// One decoder alone, chosen at build time (ZZ_FILTER), its parameters and
// the image dictionary around it taken from the first input bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "pdf/core/Dict.h"
#include "pdf/core/Object.h"
#include "pdf/jpx/JPXImage.h"
#include "pdf/stream/Stream.h"
#include "util/gmem.h"

#ifndef ZZ_FILTER
#error "ZZ_FILTER names the decoder, e.g. FlateDecode"
#endif

namespace {

const std::string filterName = ZZ_FILTER;

// Parameters that select a code path; the others get small values.
std::string decodeParms(zzfuzz::Input &in) {
  std::string p;
  if (filterName == "FlateDecode" || filterName == "LZWDecode") {
    static const int predictors[] = {1, 2, 10, 11, 12, 13, 14, 15};
    p += " /Predictor " + std::to_string(predictors[in.byte() % 8]);
    p += " /Colors " + std::to_string(in.byte() % 5);
    static const int bits[] = {1, 2, 4, 8, 16, 3};
    p += " /BitsPerComponent " + std::to_string(bits[in.byte() % 6]);
    p += " /Columns " + std::to_string(in.u16() % 5000);
    if (filterName == "LZWDecode") p += " /EarlyChange " + std::to_string(in.byte() % 2);
  } else if (filterName == "CCITTFaxDecode") {
    p += " /K " + std::to_string(static_cast<int8_t>(in.byte()));
    uint8_t sel = in.byte();
    // Mostly plausible widths, sometimes anything at all.
    p += " /Columns " + std::to_string(sel < 200 ? static_cast<int>(in.u16() % 4000) : in.i32());
    p += " /Rows " + std::to_string(in.u16() % 4000);
    uint8_t flags = in.byte();
    p += flags & 1 ? " /EncodedByteAlign true" : "";
    p += flags & 2 ? " /BlackIs1 true" : "";
    p += flags & 4 ? " /EndOfLine true" : "";
    p += flags & 8 ? "" : " /EndOfBlock false";
    p += " /DamagedRowsBeforeError " + std::to_string(in.byte() % 8);
  } else if (filterName == "DCTDecode") {
    p += " /ColorTransform " + std::to_string(static_cast<int>(in.byte() % 3) - 1);
  }
  return p.empty() ? "" : " /DecodeParms <<" + p + " >>";
}

std::string imageEntries(zzfuzz::Input &in) {
  uint8_t sel = in.byte();
  if (sel & 0x80) return ""; // not an image: no output cap from a size
  static const char *const spaces[] = {"/DeviceGray", "/DeviceRGB", "/DeviceCMYK"};
  static const int bits[] = {1, 2, 4, 8, 16};
  return " /Subtype /Image /Width " + std::to_string(in.u16() % 3000) + " /Height " + std::to_string(in.u16() % 3000) +
         " /BitsPerComponent " + std::to_string(bits[sel % 5]) + " /ColorSpace " + spaces[(sel >> 3) % 3];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  zzfuzz::Input in(data, size);
  std::string text = "<< /Filter /" + filterName + decodeParms(in) + imageEntries(in) + " >>";
  Object dict;
  zzfuzz::parseObject(text, &dict);
  if (!dict.isDict()) return 0;
  if (filterName == "JBIG2Decode" && (in.byte() & 1)) {
    // Globals: a length-prefixed piece of the input.
    size_t n = in.u16();
    if (n > in.restSize()) n = in.restSize();
    Object globals;
    globals.initStream(zzfuzz::memStream(in.rest(), n));
    zzfuzz::Input skip(in.rest() + n, in.restSize() - n);
    in = skip;
    Object parms;
    parms.initDict(static_cast<XRef *>(nullptr));
    parms.getDict()->add(copyString("JBIG2Globals"), &globals);
    dict.getDict()->add(copyString("DecodeParms"), &parms);
  }
  if (filterName == "JPXDecode" && (size & 1)) {
    // Inputs of odd length: also decoded a component at a time wherever the
    // image allows it, which the filter takes only for large images.
    std::vector<JPXImage::Message> msgs;
    JPXImage::decode(in.rest(), in.restSize(), 0, 64u << 20, &msgs, JPXImage::Channels::colour,
                     JPXImage::Strategy::byComponent);
  }
  Object streamDict;
  dict.copy(&streamDict);
  Stream *base = zzfuzz::memStream(in.rest(), in.restSize(), &streamDict);
  Object str;
  str.initStream(base->addFilters(&dict));
  zzfuzz::drain(str.getStream());
  return 0;
}
