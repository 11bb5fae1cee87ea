// Building decoder chains from /Filter and /DecodeParms.

#include <cstring>

#include "pdf/core/Object.h"
#include "pdf/filter/ASCII85Stream.h"
#include "pdf/filter/ASCIIHexStream.h"
#include "pdf/filter/CCITTFaxStream.h"
#include "pdf/filter/DCTStream.h"
#include "pdf/filter/DecodeFilter.h"
#include "pdf/filter/FlateStream.h"
#include "pdf/filter/LZWStream.h"
#include "pdf/filter/RunLengthStream.h"
#include "pdf/jbig2/JBIG2Stream.h"
#include "pdf/jpx/JPXStream.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"

namespace {

// Components per pixel of an image colour space, or 0 when not known here.
int colorSpaceComps(Object *cs) {
  Object first;
  const char *name = nullptr;
  if (cs->isName()) {
    name = cs->getName();
  } else if (cs->isArray() && cs->arrayGetLength() > 0) {
    // An array colour space names its family in the first element, as in [/Indexed ...]; the later
    // elements do not affect the count.
    cs->arrayGet(0, &first);
    if (first.isName()) {
      name = first.getName();
    }
  }
  int n = 0;
  if (name) {
    // Indexed counts as 1 because a pixel stores one index, whatever the base space has. A family
    // missing from these lists, such as ICCBased or DeviceN, leaves n at 0, which
    // declaredImageLimit replaces with a generous guess.
    if (!std::strcmp(name, "DeviceGray") || !std::strcmp(name, "G") || !std::strcmp(name, "CalGray") ||
        !std::strcmp(name, "Indexed") || !std::strcmp(name, "I") || !std::strcmp(name, "Separation")) {
      n = 1;
    } else if (!std::strcmp(name, "DeviceRGB") || !std::strcmp(name, "RGB") || !std::strcmp(name, "CalRGB") ||
               !std::strcmp(name, "Lab")) {
      n = 3;
    } else if (!std::strcmp(name, "DeviceCMYK") || !std::strcmp(name, "CMYK")) {
      n = 4;
    }
  }
  // name may point into first, so first is released only after the last comparison.
  first.free();
  return n;
}

// The most bytes an image XObject's decoded data can usefully hold, from its
// declared Width, Height, BitsPerComponent and colour space (twice that plus
// some slack, so that no sensible data is ever cut); 0 when the dictionary
// does not describe an image.
unsigned long long declaredImageLimit(Dict *dict, int kind, int recursion) {
  Object obj;
  dict->lookup("Subtype", &obj, recursion);
  // A missing Subtype still counts as an image; only another explicit value, such as Form, turns
  // the limit off.
  bool image = obj.isNull() || obj.isName("Image");
  obj.free();
  if (!image) {
    return 0;
  }
  int width = dict->lookupInt("Width", 0, recursion);
  int height = dict->lookupInt("Height", 0, recursion);
  // Without positive dimensions no bound can be worked out, and the 0 leaves the decoder uncapped.
  if (width <= 0 || height <= 0) {
    return 0;
  }
  int comps, bits;
  if (dict->lookupBool("ImageMask", false, recursion)) {
    comps = 1;
    bits = 1;
  } else {
    // A missing or out-of-range depth becomes 16, the largest accepted, so a doubtful dictionary
    // raises the limit instead of cutting data.
    bits = dict->lookupInt("BitsPerComponent", 16, recursion);
    if (bits < 1 || bits > 16) {
      bits = 16;
    }
    dict->lookup("ColorSpace", &obj, recursion);
    comps = colorSpaceComps(&obj);
    obj.free();
    // An unknown colour space is counted as 32 components, again erring upwards.
    if (comps == 0) {
      comps = 32;
    }
  }
  if (kind == strDCT || kind == strJPX) {
    // libjpeg and OpenJPEG deliver bytes of what the image holds, whatever
    // the dictionary says.
    bits = 8;
    if (comps < 4) {
      comps = 4;
    }
  }
  // The cast comes first so that the row product is worked out in 64 bits. For 100 x 50 DeviceRGB
  // pixels at 8 bits under Flate, a row is (2400 + 7) / 8 + 1 = 301 bytes and the limit 2 * 301 *
  // 50 + 65536 = 95636.
  unsigned long long rowBytes = ((unsigned long long)width * comps * bits + 7) / 8 + 1;
  return 2 * rowBytes * (unsigned long long)height + 65536;
}

// Caps the outermost decoder of an image by its declared size, so that a
// small stream cannot expand without bound. Decoders below it carry encoded
// data of unknown size and stay uncapped.
void capImageOutput(Stream *str, Dict *dict, int recursion) {
  int kind = str->getKind();
  // This list guards the static_cast below: a kind may stand here only if its class derives from
  // DecodeFilter. Others, such as the EOFStream put in for a bad filter, return untouched.
  if (kind != strLZW && kind != strRunLength && kind != strCCITTFax && kind != strDCT && kind != strFlate &&
      kind != strJPX && kind != strJBIG2) {
    return;
  }
  unsigned long long limit = declaredImageLimit(dict, kind, recursion);
  if (limit) {
    static_cast<DecodeFilter *>(str)->setOutputLimit(limit);
  }
}

} // namespace

// Starts from this stream and lets makeFilter wrap the result once per name, so the first name
// ends up innermost. [/ASCII85Decode /FlateDecode] gives Flate reading from ASCII85 reading from
// this stream, and only the Flate layer is capped. Each layer owns the one below, so deleting the
// returned stream deletes the whole chain, this stream included.
Stream *Stream::addFilters(Object *dict, int recursion) {
  Stream *str = this;
  if (!dict || !dict->isDict()) {
    return str;
  }
  Object obj, params;
  dict->dictLookup("Filter", &obj, recursion);
  // The short keys F and DP are tried only when the full key is null; the null result is released
  // before the object is filled again.
  if (obj.isNull()) {
    obj.free();
    dict->dictLookup("F", &obj, recursion);
  }
  dict->dictLookup("DecodeParms", &params, recursion);
  if (params.isNull()) {
    params.free();
    dict->dictLookup("DP", &params, recursion);
  }
  if (obj.isName()) {
    str = makeFilter(obj.getName(), str, &params, recursion);
  } else if (obj.isArray()) {
    for (int i = 0; i < obj.arrayGetLength(); ++i) {
      Object name, params2;
      obj.arrayGet(i, &name, recursion);
      // Parameters pair with filters by index. When Filter is an array but the parameters are a
      // single dictionary, that dictionary is not used and each filter runs on its defaults.
      if (params.isArray()) {
        params.arrayGet(i, &params2, recursion);
      } else {
        params2.initNull();
      }
      if (name.isName()) {
        str = makeFilter(name.getName(), str, &params2, recursion);
      } else {
        error(errSyntaxError, getPos(), "Bad filter name");
        // The loop goes on after a bad entry, so later decoders are stacked on a stream that
        // delivers no data.
        str = new EOFStream(str);
      }
      name.free();
      params2.free();
    }
  } else if (!obj.isNull()) {
    // Here str is still this stream, so the caller gets the stored bytes undecoded.
    error(errSyntaxError, getPos(), "Bad 'Filter' attribute in stream");
  }
  obj.free();
  params.free();
  // str equals this when there was no filter or only Crypt; no decoder exists then that could take
  // a limit.
  if (str != this) {
    capImageOutput(str, dict->getDict(), recursion);
  }
  return str;
}

// Compares the full name and, where there is one, the inline-image abbreviation, and hands str
// over to the new decoder. this serves only to report a position in errors; the data comes from
// str, which may already be a chain.
Stream *Stream::makeFilter(const char *name, Stream *str, Object *params, int recursion) {
  // Null or non-dictionary parameters are treated alike: pd is null and the defaults below stand.
  Dict *pd = params && params->isDict() ? params->getDict() : nullptr;
  if (!std::strcmp(name, "ASCIIHexDecode") || !std::strcmp(name, "AHx")) {
    return new ASCIIHexStream(str);
  }
  if (!std::strcmp(name, "ASCII85Decode") || !std::strcmp(name, "A85")) {
    return new ASCII85Stream(str);
  }
  if (!std::strcmp(name, "LZWDecode") || !std::strcmp(name, "LZW")) {
    // Predictor 1 means no prediction, in which case columns, colors and bits have no role. Each
    // default is also passed to its lookup as the fallback.
    int pred = 1, columns = 1, colors = 1, bits = 8, early = 1;
    if (pd) {
      pred = pd->lookupInt("Predictor", pred, recursion);
      columns = pd->lookupInt("Columns", columns, recursion);
      colors = pd->lookupInt("Colors", colors, recursion);
      bits = pd->lookupInt("BitsPerComponent", bits, recursion);
      early = pd->lookupInt("EarlyChange", early, recursion);
    }
    return new LZWStream(str, pred, columns, colors, bits, early);
  }
  if (!std::strcmp(name, "RunLengthDecode") || !std::strcmp(name, "RL")) {
    return new RunLengthStream(str);
  }
  if (!std::strcmp(name, "CCITTFaxDecode") || !std::strcmp(name, "CCF")) {
    // K selects the coding: negative for Group 4, 0 for one-dimensional Group 3, positive for
    // mixed Group 3. Rows 0 means the height is not given.
    int encoding = 0, endOfLine = 0, byteAlign = 0, columns = 1728, rows = 0, endOfBlock = 1, black = 0;
    if (pd) {
      encoding = pd->lookupInt("K", encoding, recursion);
      endOfLine = pd->lookupBool("EndOfLine", endOfLine, recursion);
      byteAlign = pd->lookupBool("EncodedByteAlign", byteAlign, recursion);
      columns = pd->lookupInt("Columns", columns, recursion);
      rows = pd->lookupInt("Rows", rows, recursion);
      endOfBlock = pd->lookupBool("EndOfBlock", endOfBlock, recursion);
      black = pd->lookupBool("BlackIs1", black, recursion);
    }
    return new CCITTFaxStream(str, encoding, endOfLine, byteAlign, columns, rows, endOfBlock, black);
  }
  if (!std::strcmp(name, "DCTDecode") || !std::strcmp(name, "DCT")) {
    // -1 stands for an absent ColorTransform, which must stay distinct from the explicit values 0
    // and 1.
    int colorXform = pd ? pd->lookupInt("ColorTransform", -1, recursion) : -1;
    return new DCTStream(str, colorXform);
  }
  if (!std::strcmp(name, "FlateDecode") || !std::strcmp(name, "Fl")) {
    int pred = 1, columns = 1, colors = 1, bits = 8;
    if (pd) {
      pred = pd->lookupInt("Predictor", pred, recursion);
      columns = pd->lookupInt("Columns", columns, recursion);
      colors = pd->lookupInt("Colors", colors, recursion);
      bits = pd->lookupInt("BitsPerComponent", bits, recursion);
    }
    return new FlateStream(str, pred, columns, colors, bits);
  }
  if (!std::strcmp(name, "JBIG2Decode")) {
    Object globals;
    if (pd) {
      pd->lookup("JBIG2Globals", &globals, recursion);
    } else {
      globals.initNull();
    }
    Stream *s = new JBIG2Stream(str, &globals);
    // globals is released as soon as the decoder is built, so the JBIG2Stream constructor has to
    // take its own hold on whatever it needs from it.
    globals.free();
    return s;
  }
  if (!std::strcmp(name, "JPXDecode")) {
    return new JPXStream(str);
  }
  // The parser has already decrypted (or left plain) the data by the crypt
  // filter this names.
  if (!std::strcmp(name, "Crypt")) {
    // No layer is added, so a list holding only Crypt leaves addFilters with the stream it started
    // from.
    return str;
  }
  error(errSyntaxError, getPos(), "Unknown filter '{0:s}'", name);
  // The EOFStream takes str over like a real decoder, so the chain is still freed as one, and
  // readers see the end of data instead of encoded bytes passed off as decoded ones.
  return new EOFStream(str);
}
