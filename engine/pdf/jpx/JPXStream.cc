/*
 * Decodes a whole JPEG 2000 image into memory at reset, then hands its samples out as bytes. reset
 * calls decode, which picks a resolution reduction from the dictionary's size, reads the source to
 * its end and keeps the result in img; getChar, lookChar and getBlock then move one shared cursor
 * (curX, curY, curComp), while delivered counts the bytes. getImageParams parses only the headers,
 * through a look-ahead stream over the same source, so it disturbs the source's position. Without
 * an image, before reset or after close, reads give EOF.
 */
#include "pdf/jpx/JPXStream.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pdf/core/Dict.h"
#include "pdf/core/Object.h"
#include "util/Error.h"
#include "util/GString.h"

int MAX_JPX_IMAGE_SIZE_MB = 32;

void SetMaxDrawableJPXImageSize(int megabytes) { MAX_JPX_IMAGE_SIZE_MB = megabytes > 0 ? megabytes : 32; }

// The casts select the pointer-and-length overload. A null buffer gives -1 without reaching it; an
// empty one is passed on with length 0.
int opj_get_codec_format_from_buf(GString *buf) {
  if (!buf) {
    return -1;
  }
  return opj_get_codec_format_from_buf((const unsigned char *)buf->getCString(), (size_t)buf->getLength());
}

// Messages accumulate in the sink, which may be null to drop them. A null msg still leaves its
// prefix there.
void error_callback(const char *msg, void *client_data) {
  GString *sink = (GString *)client_data;
  if (sink) {
    sink->append("[ERROR] ");
    sink->append(msg ? msg : "");
  }
}

void warning_callback(const char *msg, void *client_data) {
  GString *sink = (GString *)client_data;
  if (sink) {
    sink->append("[WARNING] ");
    sink->append(msg ? msg : "");
  }
}

void info_callback(const char *, void *) {}

namespace {

// Encoded data beyond this is not read (a filter chain below could expand
// without bound); what was read is decoded as a truncated stream.
const size_t kMaxEncodedBytes = 256u << 20;

// Decoder messages reported per decode; the rest are counted.
const size_t kMaxReportedMessages = 8;

// Packs the characters first byte highest, the order in which readULong assembles a box type, so
// both compare as integers: "jp2h" is 0x6a703268. Going through unsigned char keeps a negative
// char from sign-extending over the higher bytes.
constexpr unsigned boxType(const char t[5]) {
  return ((unsigned)(unsigned char)t[0] << 24) | ((unsigned)(unsigned char)t[1] << 16) |
         ((unsigned)(unsigned char)t[2] << 8) | (unsigned)(unsigned char)t[3];
}

// Integers and reals both go through a double, so one range test covers them: 612.9 gives 612,
// while 0.5, -3 and other types give 0. The upper bound matters because converting a double of
// 2^32 or more to uint32_t is undefined.
uint32_t dictDimension(Dict *dict, const char *key) {
  if (!dict) {
    return 0;
  }
  Object obj;
  dict->lookup(key, &obj);
  double v = 0;
  if (obj.isInt()) {
    v = obj.getInt();
  } else if (obj.isReal()) {
    v = obj.getReal();
  }
  obj.free();
  // Truncated toward zero; nonsense counts as absent.
  return v >= 1 && v < 4294967296.0 ? (uint32_t)v : 0;
}

// True when the image dictionary names an Indexed colour space.
bool indexedColourSpace(Dict *dict) {
  if (!dict) {
    return false;
  }
  // Only the array form counts: [/Indexed ...] gives true, while a plain name or an empty array
  // leaves family unset and gives false.
  Object cs, family;
  dict->lookup("ColorSpace", &cs);
  if (cs.isArray() && cs.arrayGetLength() > 0) {
    cs.arrayGet(0, &family);
  }
  return family.isName("Indexed");
}

} // namespace

JPXStream::JPXStream(Stream *strA, JPXImage::Channels channelsA) : DecodeFilter(strA), channels(channelsA) {
  bufStr = new BufStream(str, 2);
}

// The source below jpx is copied, not jpx itself, so the new stream decodes the encoded data again
// with its own position. It needs its own reset before reading.
Stream *JPXStream::makeOpacityStream(Stream *jpx) {
  if (!jpx || jpx->getKind() != strJPX || !jpx->getNextStream()) {
    return nullptr;
  }
  return new JPXStream(jpx->getNextStream()->copy(), JPXImage::Channels::opacity);
}

JPXStream::~JPXStream() {
  // The look-ahead stream owns the source.
  delete bufStr;
  // The source went with bufStr, so str is cleared to keep the base destructors from meeting a
  // dangling pointer.
  str = nullptr;
}

// The copy takes over the channel choice but not the decoded image, the cursor or the reduction
// hint; it decodes for itself at its first reset.
Stream *JPXStream::copy() { return new JPXStream(str->copy(), channels); }

// An image already decoded is kept, so a second reset only rewinds the cursor, and a new reduction
// hint has no effect until close has dropped the image. After a failed decode img is still null,
// so the next reset tries again.
void JPXStream::reset() {
  resetStatus();
  if (!img) {
    if (str->isEmbedStream()) {
      error(errSyntaxError, getPos(), "JPX data inside a content stream is not decoded");
      setError(decodeErrDamaged, "JPX data inside a content stream is not decoded");
    } else {
      decode();
    }
  }
  if (img) {
    width = img->getWidth();
    height = img->getHeight();
    nComps = (unsigned)img->getNComps();
  } else {
    width = height = nComps = 0;
  }
  curX = curY = curComp = 0;
  delivered = 0;
}

// Dropping the image makes bytesLeft return 0, so reads give EOF until a reset decodes anew.
void JPXStream::close() {
  img.reset();
  FilterStream::close();
}

void JPXStream::decode() {
  // Reduction level from the dictionary's size and the header's colour space.
  int bpc = 0;
  StreamColorSpaceMode csMode = streamCSNone;
  // Must run before str->reset() below, because reading the headers consumes source bytes. csMode
  // stays streamCSNone when they name no usable colour space.
  getImageParams(&bpc, &csMode);
  // An unknown colour space counts as 0 components. The size product is then 0, so no reduction is
  // chosen here and only the decoder's own budget check applies.
  uint64_t comps = csMode == streamCSDeviceGray   ? 1
                   : csMode == streamCSDeviceRGB  ? 3
                   : csMode == streamCSDeviceCMYK ? 4
                                                  : 0;
  uint64_t w = dictDimension(getDict(), "Width");
  uint64_t h = dictDimension(getDict(), "Height");
  uint64_t budget = (uint64_t)(MAX_JPX_IMAGE_SIZE_MB > 0 ? MAX_JPX_IMAGE_SIZE_MB : 32) << 20;
  int reduce = 0;
  // comps * w is at most 4 * (2^32 - 1) and fits in 64 bits, so only the product with h needs the
  // checked multiply. An overflow counts as over budget.
  auto exceeds = [&] {
    uint64_t size;
    return __builtin_mul_overflow(comps * w, h, &size) || size > budget;
  };
  // Each level halves both sides and so quarters the size. With a budget of 33,554,432 bytes, 8000
  // x 6000 RGB needs 144,000,000; one level gives 36,000,000, still too much; the second gives
  // 9,000,000, so reduce ends at 2.
  while (exceeds() && reduce < 32) {
    w /= 2;
    h /= 2;
    ++reduce;
  }
  // The hint can only raise the level the budget demands: with reduce at 2, a hint of 1 keeps 2
  // and a hint of 3 gives 3.
  reduce = std::max(reduce, std::clamp(reductionHint, 0, 32));

  std::vector<unsigned char> data;
  str->reset();
  char chunk[10240];
  int n;
  while ((n = str->getBlock(chunk, (int)sizeof chunk)) > 0) {
    // Tested before the append, so data never grows past the limit; the chunk that would cross it
    // is dropped whole.
    if (data.size() + (size_t)n > kMaxEncodedBytes) {
      error(errSyntaxError, getPos(), "JPX stream is too long; decoding its first {0:d} bytes", (int)data.size());
      markDamaged("JPX stream is too long");
      break;
    }
    data.insert(data.end(), chunk, chunk + n);
  }
  str->close();

  // The decoder also bounds the planes by the header's own sizes, which a
  // lying or missing dictionary cannot hide.
  std::vector<JPXImage::Message> msgs;
  JPXImage::Channels use = channels;
  if (use == JPXImage::Channels::colour && indexedColourSpace(getDict())) {
    use = JPXImage::Channels::indexes;
  }
  img = JPXImage::decode(data.data(), data.size(), reduce, budget, &msgs, use);
  // With 11 messages, 8 are reported one by one and a last line counts the other 3.
  size_t shown = std::min(msgs.size(), kMaxReportedMessages);
  for (size_t i = 0; i < shown; ++i) {
    error(msgs[i].isError ? errSyntaxError : errSyntaxWarning, getPos(), "JPX stream: {0:s}", msgs[i].text.c_str());
  }
  if (msgs.size() > shown) {
    error(errSyntaxWarning, getPos(), "JPX stream: {0:d} more decoder messages", (int)(msgs.size() - shown));
  }
  if (!img) {
    // The last error says why nothing was decoded.
    const char *why = "JPX stream could not be decoded";
    // Searches all messages, including those past the reporting limit. why may point into msgs,
    // which must therefore outlive the markDamaged call.
    for (auto it = msgs.rbegin(); it != msgs.rend(); ++it) {
      if (it->isError) {
        why = it->text.c_str();
        break;
      }
    }
    markDamaged(why);
  }
}

// The total is width * height * nComps, so 100 x 50 RGB has 15000 bytes, and 14699 are left after
// 301. Every reader must move delivered in step with the cursor, or this count drifts from the
// real position.
uint64_t JPXStream::bytesLeft() const {
  if (!img || curY >= height) {
    return 0;
  }
  uint64_t total;
  if (__builtin_mul_overflow((uint64_t)width * height, (uint64_t)nComps, &total)) {
    return UINT64_MAX; // more than anything can read
  }
  return total - delivered;
}

int JPXStream::getChar() {
  // The order matters: admitOutput is asked only when a sample is left, so reaching the end of the
  // picture is not put to the cap.
  if (!bytesLeft() || admitOutput(1) < 1) {
    return EOF;
  }
  int c = img->getSample(curX, curY, (int)curComp);
  advance();
  ++delivered;
  return c;
}

// Moves neither the cursor nor delivered, so the following getChar returns the byte seen here.
int JPXStream::lookChar() {
  if (!bytesLeft() || outputCapped()) {
    return EOF;
  }
  if (getOutputLimit() && delivered >= getOutputLimit()) {
    // The next byte would pass the cap: report it now, as getChar would.
    admitOutput(1);
    return EOF;
  }
  return img->getSample(curX, curY, (int)curComp);
}

int JPXStream::getBlock(char *blk, int size) {
  uint64_t left = bytesLeft();
  if (!left || size <= 0) {
    return 0;
  }
  // Compared in 64 bits; inside the branch left is below size, so it fits an int.
  if ((uint64_t)size > left) {
    size = (int)left;
  }
  size = admitOutput(size);
  unsigned char *out = (unsigned char *)blk;
  int n = 0;
  while (n < size && curY < height) {
    // The fast path needs the cursor on a pixel's first component and room for a whole pixel. With
    // RGB, width 4, curX 3, curComp 1 and size 9, two single samples finish the row, two whole
    // pixels give 6 bytes, and one single sample fills the last place. Each getPixels call stays
    // within one row.
    if (curComp == 0 && (unsigned)(size - n) >= nComps) {
      // Whole pixels of the current row in one pass.
      uint32_t px = std::min<uint32_t>(width - curX, (uint32_t)((size - n) / (int)nComps));
      img->getPixels(curX, curY, px, out + n);
      n += (int)(px * nComps);
      curX += px;
      if (curX == width) {
        curX = 0;
        ++curY;
      }
    } else {
      out[n++] = img->getSample(curX, curY, (int)curComp);
      advance();
    }
  }
  delivered += (uint64_t)n;
  return n;
}

GString *JPXStream::getPSFilter(int, const char *) { return nullptr; }

int JPXStream::isBinary(int) { return str->isBinary(1); }

//------------------------------------------------------------------------
// Header parameters
//------------------------------------------------------------------------

void JPXStream::getImageParams(int *bitsPerComponent, StreamColorSpaceMode *csMode) {
  // The opacity channel is one 8-bit gray sample a pixel whatever the headers say, so the source
  // is not touched.
  if (channels == JPXImage::Channels::opacity) {
    *bitsPerComponent = 8;
    *csMode = streamCSDeviceGray;
    return;
  }
  bufStr->reset();
  // A bare codestream opens with the marker FF 4F, while a JP2 file opens with a box length whose
  // first byte is 0. Outputs that no header settles are left alone, so callers preset both.
  if (bufStr->lookChar() == 0xff) {
    readCodestreamParams(bitsPerComponent, csMode);
    bufStr->close();
    return;
  }
  int haveBPC = 0, haveCS = 0, csPrec = 0;
  unsigned type, dataLen;
  while (readBoxHeader(&type, &dataLen)) {
    // Leaving its data unskipped lets the next readBoxHeader land on the first sub-box.
    if (type == boxType("jp2h")) {
      // Super box: its sub-boxes follow.
    } else if (type == boxType("ihdr")) {
      // These fields take 4 + 4 + 2 + 1 + 1 + 1 + 1 = 14 bytes and are read only to get past them;
      // a longer box has its rest skipped below.
      unsigned height, width, nc, bpc, compr, unkC, ipr;
      if (!readULong(&height) || !readULong(&width) || !readUWord(&nc) || !readUByte(&bpc) || !readUByte(&compr) ||
          !readUByte(&unkC) || !readUByte(&ipr)) {
        break;
      }
      // Samples are delivered as bytes whatever the coded depth.
      *bitsPerComponent = 8;
      haveBPC = 1;
      if (dataLen > 14) {
        skipBytes(dataLen - 14);
      }
    } else if (type == boxType("colr")) {
      unsigned method, prec, approx;
      if (!readUByte(&method) || !readUByte(&prec) || !readUByte(&approx)) {
        break;
      }
      // The byte is signed: 0xff reads as -1 and ranks below 0.
      int precedence = (int)(signed char)prec;
      if (method == 1) {
        unsigned enumCS;
        if (!readULong(&enumCS)) {
          break;
        }
        StreamColorSpaceMode mode = streamCSNone;
        // A value not listed leaves mode at streamCSNone, so the box is ignored and the codestream
        // can still settle the colour space.
        switch (enumCS) {
        case 0:
        case 17: mode = streamCSDeviceGray; break;
        case 12: mode = streamCSDeviceCMYK; break;
        case 16:
        case 20:
        case 21: mode = streamCSDeviceRGB; break;
        default: break;
        }
        // The first usable box stands unless a later one ranks strictly higher: with precedences
        // 0, 2 and 1 the second wins, and a tie keeps the earlier one.
        if (mode != streamCSNone && (!haveCS || precedence > csPrec)) {
          *csMode = mode;
          csPrec = precedence;
          haveCS = 1;
        }
        if (dataLen > 7) {
          skipBytes(dataLen - 7);
        }
      } else if (dataLen > 3) {
        skipBytes(dataLen - 3);
      }
    } else if (type == boxType("jp2c")) {
      // The box's data is the codestream, so bufStr already stands at its first marker. The walk
      // ends here, and later boxes are not read.
      if (!haveBPC || !haveCS) {
        readCodestreamParams(bitsPerComponent, csMode);
      }
      break;
    } else {
      skipBytes(dataLen);
    }
  }
  bufStr->close();
}

// Walks the marker segments up to SIZ. If the data ends first, both outputs stay as they were; a
// component count other than 1, 3 or 4 sets only the depth.
void JPXStream::readCodestreamParams(int *bitsPerComponent, StreamColorSpaceMode *csMode) {
  int segType;
  unsigned segLen;
  while (readMarkerHeader(&segType, &segLen)) {
    if (segType == 0x51) { // SIZ
      unsigned caps, v, nComps, s;
      if (!readUWord(&caps)) {
        return;
      }
      for (int i = 0; i < 8; ++i) {
        if (!readULong(&v)) {
          return;
        }
      }
      if (!readUWord(&nComps) || !readUByte(&s)) {
        return;
      }
      *bitsPerComponent = 8;
      if (nComps == 1) {
        *csMode = streamCSDeviceGray;
      } else if (nComps == 3) {
        *csMode = streamCSDeviceRGB;
      } else if (nComps == 4) {
        *csMode = streamCSDeviceCMYK;
      }
      return;
    }
    // segLen includes its own two bytes, which are already consumed. Markers without a segment
    // report 0 and skip nothing.
    if (segLen > 2) {
      skipBytes(segLen - 2);
    }
  }
}

// Box header: 4-byte length, 4-byte type, and for length 1 an 8-byte length.
int JPXStream::readBoxHeader(unsigned *type, unsigned *dataLen) {
  // dataLen leaves out the header: a length of 22 gives 14, and so does an extended length of 30.
  // Lengths shorter than the header give 0 instead of wrapping around.
  unsigned len, lenH;
  if (!readULong(&len) || !readULong(type)) {
    return 0;
  }
  if (len == 1) {
    if (!readULong(&lenH) || !readULong(&len)) {
      return 0;
    }
    if (lenH) {
      error(errSyntaxError, getPos(), "JPX stream contains a box larger than 2^32 bytes");
      return 0;
    }
    *dataLen = len >= 16 ? len - 16 : 0;
  } else if (len == 0) {
    *dataLen = 0;
  } else {
    *dataLen = len >= 8 ? len - 8 : 0;
  }
  return 1;
}

// A marker is 0xFF followed by a byte other than 0xFF (fill) and 0x00.
int JPXStream::readMarkerHeader(int *segType, unsigned *segLen) {
  // Hunts for the next marker from wherever the stream stands: 12 FF FF 51 yields 0x51, and an FF
  // 00 pair sends the search on.
  int c;
  do {
    do {
      if ((c = bufStr->getChar()) == EOF) {
        return 0;
      }
    } while (c != 0xff);
    do {
      if ((c = bufStr->getChar()) == EOF) {
        return 0;
      }
    } while (c == 0xff);
  } while (c == 0x00);
  *segType = c;
  // These markers stand alone without a length field; reading one would swallow the start of what
  // follows.
  if ((c >= 0x30 && c <= 0x3f) || c == 0x4f || c == 0x92 || c == 0x93 || c == 0xd9) {
    *segLen = 0;
    return 1;
  }
  return readUWord(segLen);
}

// The three readers write *x only when all its bytes arrived. Wider values are big-endian, so 00
// 00 00 0C read by readULong gives 12.
int JPXStream::readUByte(unsigned *x) {
  int c = bufStr->getChar();
  if (c == EOF) {
    return 0;
  }
  *x = (unsigned)c;
  return 1;
}

int JPXStream::readUWord(unsigned *x) {
  unsigned a, b;
  if (!readUByte(&a) || !readUByte(&b)) {
    return 0;
  }
  *x = (a << 8) | b;
  return 1;
}

int JPXStream::readULong(unsigned *x) {
  unsigned a, b;
  if (!readUWord(&a) || !readUWord(&b)) {
    return 0;
  }
  *x = (a << 16) | b;
  return 1;
}

// Stops at the end of data, so lying lengths cost no more than the stream.
void JPXStream::skipBytes(unsigned n) {
  while (n-- > 0) {
    if (bufStr->getChar() == EOF) {
      return;
    }
  }
}
