/*
 * Inflates zlib data into a 32768-byte window and serves reads from it. reset() must run first: it
 * allocates the window and the zlib state, and only then clears the end flags. readSome refills
 * the window once it is empty, and getRawChar, lookChar and getBlock drain it; with a predictor
 * present, getChar, lookChar and getBlock go to the predictor instead. Damage still lets the bytes
 * inflated before it through, with the sticky error set.
 */
#include "pdf/filter/FlateStream.h"

#include <zlib.h>

#include <cstring>

#include "pdf/filter/StreamPredictor.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gmem.h"

struct FlateState {
  z_stream zs;
  unsigned char *inBuf;
  int inSize;
};

FlateStream::FlateStream(Stream *strA, int predictorA, int columnsA, int colorsA, int bitsA)
    : DecodeFilter(strA), predictor(predictorA), columns(columnsA), colors(colorsA), bits(bitsA) {
  // Predictor 1 means no prediction, so no StreamPredictor is built.
  if (predictor != 1) {
    pred = new StreamPredictor(this, predictor, columns, colors, bits);
    if (!pred->isOk()) {
      error(errSyntaxWarning, -1, "Invalid predictor parameters in flate stream - ignoring the predictor");
      delete pred;
      pred = nullptr;
      predDropped = 1;
    }
  }
}

FlateStream::~FlateStream() {
  releaseState();
  gfree(window);
  delete pred;
}

// Passes on the original parameters, even rejected ones, so the copy drops its predictor and
// reports the damage just as this filter does.
Stream *FlateStream::copy() { return new FlateStream(str->copy(), predictor, columns, colors, bits); }

int FlateStream::getKind() { return strFlate; }

void FlateStream::releaseState() {
  if (!zst) {
    return;
  }
  inflateEnd(&zst->zs);
  gfree(zst->inBuf);
  delete zst;
  zst = nullptr;
}

void FlateStream::reset() {
  // Reads stay at EOF until the end of this function, so a failed inflateInit leaves an empty
  // stream.
  endOfBlock = eof = 1;
  index = remain = 0;
  // Only bytes that inflate wrote (index .. index + remain) are ever read
  // from the window, so it needs no clearing.
  if (!window) {
    window = (unsigned char *)gmalloc(windowSize);
  }
  resetStatus();
  // Repeated at each reset, because resetStatus has just cleared the error.
  if (predDropped) {
    markDamaged("invalid predictor parameters");
  }
  str->reset();
  if (pred) {
    pred->reset();
  }
  releaseState();
  zst = new FlateState();
  // Zeroed allocator fields make zlib use its own default allocator, and avail_in of 0 makes
  // readSome fetch input first.
  std::memset(&zst->zs, 0, sizeof(zst->zs));
  int r = inflateInit(&zst->zs);
  if (r != Z_OK) {
    error(errSyntaxError, getPos(), "Flate stream error: {0:s}", zst->zs.msg ? zst->zs.msg : "");
    markDamaged("flate stream error");
    delete zst;
    zst = nullptr;
    return;
  }
  // Embedded data (inline images) is fed a byte at a time so that inflating
  // never consumes bytes beyond the compressed data.
  zst->inSize = str->isEmbedStream() ? 1 : 32768;
  zst->inBuf = (unsigned char *)gmalloc(zst->inSize);
  endOfBlock = eof = 0;
}

void FlateStream::close() {
  releaseState();
  gfree(window);
  // A null window tells the next reset to allocate a new one.
  window = nullptr;
  index = remain = 0;
  endOfBlock = eof = 1;
  str->close();
}

namespace {

// zlib's message for an Adler-32 sum that does not match the inflated data;
// it is checked only after the last block.
bool isChecksumError(const char *msg) { return !strcmp(msg, "incorrect data check"); }

} // namespace

void FlateStream::readSome() {
  // Refilling starts at the beginning of the window, so it must wait until each earlier byte has
  // been delivered.
  if (remain > 0 || ended() || !zst) {
    return;
  }
  z_stream &zs = zst->zs;
  zs.next_out = window;
  zs.avail_out = windowSize;
  while (!eof) {
    if (zs.avail_out == 0) {
      break;
    }
    // At the end of the source avail_in stays 0, and inflate reports Z_BUF_ERROR once it can make
    // no more progress.
    if (zs.avail_in == 0) {
      int n = str->getBlock((char *)zst->inBuf, zst->inSize);
      zs.next_in = zst->inBuf;
      zs.avail_in = n > 0 ? (unsigned)n : 0;
    }
    int r = inflate(&zs, Z_SYNC_FLUSH);
    if (r == Z_OK) {
      continue;
    }
    if (r == Z_STREAM_END) {
      endOfBlock = eof = 1;
      break;
    }
    if (r == Z_BUF_ERROR) {
      // The end flags stay clear here, so what was inflated is delivered first; a later call that
      // produces nothing sets them.
      error(errSyntaxWarning, getPos(), "Unexpected end of data in flate stream");
      markDamaged("unexpected end of data in flate stream");
      break;
    }
    const char *msg = zs.msg ? zs.msg : "";
    if (r == Z_DATA_ERROR && isChecksumError(msg)) {
      // Everything before the checksum inflated: the data is whole, only
      // the sum written after it is wrong.
      error(errSyntaxWarning, getPos(), "Flate stream error: {0:s}", msg);
      endOfBlock = eof = 1;
      break;
    }
    if (r == Z_DATA_ERROR && zs.avail_in == 0) {
      error(errSyntaxWarning, getPos(), "Flate stream error: {0:s}", msg);
      markDamaged("flate stream error");
      break;
    }
    // Any other result is final, including a request for a preset dictionary, which is not
    // supported here.
    endOfBlock = eof = 1;
    error(errSyntaxError, getPos(), "Flate stream error: {0:s}", msg);
    markDamaged("flate stream error");
    break;
  }
  // The bytes written are the window size less the space left: avail_out of 32000 means 768. If
  // the cap admits only 500 of them, those 500 are delivered and the stream ends.
  int produced = windowSize - (int)zs.avail_out;
  int allowed = admitOutput(produced);
  if (allowed < produced) {
    endOfBlock = eof = 1;
  }
  remain = allowed;
  index = 0;
  // Callers loop while remain is 0 and the stream has not ended, so a pass without output must end
  // it or they would spin.
  if (remain == 0) {
    endOfBlock = eof = 1;
  }
}

// Delivers inflated bytes without going through the predictor, even when there is one.
int FlateStream::getRawChar() {
  while (remain == 0) {
    if (ended()) {
      return EOF;
    }
    readSome();
  }
  int c = window[index];
  index = (index + 1) & windowMask;
  --remain;
  return c;
}

int FlateStream::getChar() {
  if (pred) {
    return pred->getChar();
  }
  return getRawChar();
}

int FlateStream::lookChar() {
  if (pred) {
    return pred->lookChar();
  }
  while (remain == 0) {
    if (ended()) {
      return EOF;
    }
    readSome();
  }
  return window[index];
}

int FlateStream::getBlock(char *blk, int size) {
  if (pred) {
    return pred->getBlock(blk, size);
  }
  int n = 0;
  while (n < size) {
    if (remain == 0) {
      if (ended()) {
        break;
      }
      readSome();
      continue;
    }
    // Copies the smallest of what is buffered, what the caller still wants and what lies before
    // the window's end. With 30 bytes buffered and 100 wanted, it copies 30, and the next pass
    // refills.
    int k = remain;
    if (k > size - n) {
      k = size - n;
    }
    if (k > windowSize - index) {
      k = windowSize - index;
    }
    std::memcpy(blk + n, window + index, k);
    index = (index + k) & windowMask;
    remain -= k;
    n += k;
  }
  return n;
}

GString *FlateStream::getPSFilter(int psLevel, const char *indent) {
  // The emitted filter carries an empty parameter dictionary, so predicted data cannot be
  // expressed this way; FlateDecode itself needs PostScript level 3.
  if (psLevel < 3 || pred) {
    return nullptr;
  }
  GString *s = str->getPSFilter(psLevel, indent);
  if (!s) {
    return nullptr;
  }
  s->append(indent)->append("<< >> /FlateDecode filter\n");
  return s;
}

int FlateStream::isBinary(int /*last*/) { return str->isBinary(1); }
