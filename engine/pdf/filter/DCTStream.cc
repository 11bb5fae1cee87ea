/*
 * Decodes JPEG data a row at a time through the libjpeg entry points that jpegLibrary() supplies.
 * reset() builds a DCTState, connects its input callbacks to the source stream and starts
 * decompression. getChar, lookChar and getBlock then drain one row buffer, which readRowInto
 * refills, and close() tears the state down. A libjpeg error comes back by longjmp as a 0 from
 * dctStart, dctReadRow or dctDestroy; after a failed start or row, the failed flag makes reads
 * return nothing until the next reset.
 */
#include "pdf/filter/DCTStream.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pdf/filter/JpegLibrary.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {
const int dctInBufSize = 10240;
}

// Everything libjpeg touches lives here. The functions that call into libjpeg
// set the recovery point themselves and own no object with a destructor, so
// the error exit's longjmp skips only libjpeg's frames and plain C data.
struct DCTState {
  const JpegLibrary *jpeg;
  Stream *str;
  unsigned char *inBuf;
  int inSize;
  int colorXform;
  int rowSize;
  unsigned char *rowBuf;
  // rowPtr up to rowEnd are the decoded bytes not yet delivered; when the two are equal, the next
  // read has to decode a row.
  unsigned char *rowPtr;
  unsigned char *rowEnd;
  jpeg_decompress_struct cinfo;
  jpeg_source_mgr src;
  jpeg_error_mgr err;
  // Set once createDecompress has returned; dctDestroy calls into libjpeg only then.
  int created;
  int failed;
  // Nonzero only while jmp belongs to a function that is still running; jumping to a frame that
  // has returned is undefined.
  int armed;
  jmp_buf jmp;
  char msg[JMSG_LENGTH_MAX];
};

extern "C" {

static void dctErrorExit(j_common_ptr cinfo) {
  DCTState *st = (DCTState *)cinfo->client_data;
  (*cinfo->err->format_message)(cinfo, st->msg);
  error(errSyntaxError, st->str->getPos(), "libjpeg error:{0:s}", st->msg);
  if (st->armed) {
    st->armed = 0;
    longjmp(st->jmp, 1);
  }
  // Every libjpeg call is made with a recovery point; returning into libjpeg
  // here would corrupt it.
  error(errInternal, -1, "libjpeg error outside a recovery point");
  std::abort();
}

static void dctInitSource(j_decompress_ptr) {}

// Returns TRUE even at the end of the data, so libjpeg never suspends waiting for input.
static boolean dctFillInput(j_decompress_ptr cinfo) {
  DCTState *st = (DCTState *)cinfo->client_data;
  int n = st->str->getBlock((char *)st->inBuf, st->inSize);
  if (n <= 0) {
    // Out of data: an end-of-image marker lets libjpeg finish the image.
    st->inBuf[0] = 0xff;
    st->inBuf[1] = JPEG_EOI;
    n = 2;
  }
  st->src.next_input_byte = st->inBuf;
  st->src.bytes_in_buffer = (size_t)n;
  return TRUE;
}

static void dctSkipInput(j_decompress_ptr cinfo, long numBytes) {
  DCTState *st = (DCTState *)cinfo->client_data;
  if (numBytes <= 0) {
    return;
  }
  // Whole buffers are discarded until the rest of the skip lies inside the current one: skipping
  // 5000 bytes with 3000 buffered drops those, refills, and then advances 2000.
  size_t left = (size_t)numBytes;
  while (left > st->src.bytes_in_buffer) {
    left -= st->src.bytes_in_buffer;
    st->src.bytes_in_buffer = 0;
    dctFillInput(cinfo);
    if (st->src.next_input_byte == st->inBuf && st->src.bytes_in_buffer == 2 && st->inBuf[0] == 0xff &&
        st->inBuf[1] == JPEG_EOI) {
      // The source ran dry: keep the end-of-image marker instead of skipping it.
      return;
    }
  }
  st->src.next_input_byte += left;
  st->src.bytes_in_buffer -= left;
}

static void dctTermSource(j_decompress_ptr) {}

// Creates the decompressor, reads the header, picks the colour spaces and
// starts decompression; 0 when libjpeg reported an error.
static int dctStart(DCTState *st, int givenXform) {
  st->armed = 1;
  if (setjmp(st->jmp)) {
    return 0;
  }
  jpeg_decompress_struct *cinfo = &st->cinfo;
  const JpegLibrary *jpeg = st->jpeg;
  // The error manager and client_data must be in place before createDecompress, because that call
  // can already end in dctErrorExit, which finds the DCTState through client_data.
  cinfo->err = jpeg->stdError(&st->err);
  st->err.error_exit = dctErrorExit;
  cinfo->client_data = st;
  jpeg->createDecompress(cinfo, JPEG_LIB_VERSION, sizeof(*cinfo));
  cinfo->client_data = st;
  st->created = 1;
  // Possible only now: createDecompress is what sets up cinfo->mem.
  cinfo->mem->max_memory_to_use = DCTStream::maxDecoderMemory;
  st->src.init_source = dctInitSource;
  st->src.fill_input_buffer = dctFillInput;
  st->src.skip_input_data = dctSkipInput;
  st->src.resync_to_restart = jpeg->resyncToRestart;
  st->src.term_source = dctTermSource;
  st->src.bytes_in_buffer = 0;
  st->src.next_input_byte = nullptr;
  cinfo->src = &st->src;
  // The first buffer is loaded here, since dctInitSource does nothing when readHeader calls it.
  dctFillInput(cinfo);
  jpeg->readHeader(cinfo, TRUE);
  cinfo->dct_method = JDCT_IFAST;
  cinfo->do_fancy_upsampling = FALSE;
  cinfo->scale_num = 1;
  cinfo->scale_denom = 1;
  // An Adobe marker overrides even an explicit givenXform; otherwise -1 means a transform for
  // three components and none for other counts. Four components with -1 and no marker give 0,
  // hence JCS_CMYK; with an Adobe transform of 2 they give JCS_YCCK, which libjpeg converts to
  // CMYK. Other component counts keep the colour spaces readHeader chose.
  int xform = givenXform;
  if (xform == -1) {
    xform = cinfo->num_components == 3 ? 1 : 0;
  }
  if (cinfo->saw_Adobe_marker) {
    xform = cinfo->Adobe_transform;
  }
  st->colorXform = xform;
  if (cinfo->num_components == 4) {
    cinfo->jpeg_color_space = xform ? JCS_YCCK : JCS_CMYK;
    cinfo->out_color_space = JCS_CMYK;
  } else if (cinfo->num_components == 3) {
    cinfo->jpeg_color_space = xform ? JCS_YCbCr : JCS_RGB;
    cinfo->out_color_space = JCS_RGB;
  }
  jpeg->startDecompress(cinfo);
  st->armed = 0;
  return 1;
}

// Decodes one row; 0 when libjpeg reported an error or had no row.
static int dctReadRow(DCTState *st, unsigned char *row) {
  st->armed = 1;
  if (setjmp(st->jmp)) {
    return 0;
  }
  JSAMPROW rows[1] = {row};
  int n = (int)st->jpeg->readScanlines(&st->cinfo, rows, 1);
  st->armed = 0;
  return n;
}

// Clears created before the call, so a destroy that fails is not tried a second time.
static int dctDestroy(DCTState *st) {
  if (!st->created) {
    return 1;
  }
  st->created = 0;
  st->armed = 1;
  if (setjmp(st->jmp)) {
    return 0;
  }
  st->jpeg->destroyDecompress(&st->cinfo);
  st->armed = 0;
  return 1;
}

} // extern "C"

DCTStream::DCTStream(Stream *strA, int colorXformA) : DecodeFilter(strA), colorXform(colorXformA) {}

DCTStream::~DCTStream() { close(); }

Stream *DCTStream::copy() { return new DCTStream(str->copy(), colorXform); }

int DCTStream::getKind() { return strDCT; }

void DCTStream::reset() {
  if (st) {
    close();
  }
  resetStatus();
  str->reset();
  // Zeroed memory leaves created at 0 and the buffers null, so close() can take down a state that
  // reset() abandoned halfway.
  st = (DCTState *)std::calloc(1, sizeof(DCTState));
  if (!st) {
    // The stream reads as empty; a document never ends the process.
    error(errInternal, -1, "Out of memory");
    setError(decodeErrStart, "out of memory");
    return;
  }
  st->jpeg = jpegLibrary();
  if (!st->jpeg) {
    error(errInternal, -1, "libjpeg cannot be loaded");
    st->failed = 1;
    setError(decodeErrStart, "libjpeg cannot be loaded");
    return;
  }
  st->str = str;
  // An embedded stream is read a byte at a time, so that no data after the image is consumed.
  st->inSize = str->isEmbedStream() ? 1 : dctInBufSize;
  // Full size even for one-byte reads: dctFillInput stores a two-byte marker here when the data
  // ends.
  st->inBuf = (unsigned char *)gmalloc(dctInBufSize);
  if (!dctStart(st, colorXform)) {
    st->failed = 1;
    // setError copies the text, so the message outlives st.
    setError(decodeErrStart, st->msg);
    return;
  }
  st->rowSize = (int)(st->cinfo.output_width * st->cinfo.output_components);
  st->rowBuf = (unsigned char *)gmalloc(st->rowSize > 0 ? st->rowSize : 1);
  // An empty range makes the first read decode a row.
  st->rowPtr = st->rowEnd = st->rowBuf;
}

void DCTStream::close() {
  if (st) {
    if (!dctDestroy(st)) {
      st->failed = 1;
    }
    gfree(st->rowBuf);
    gfree(st->inBuf);
    std::free(st);
    st = nullptr;
  }
  str->close();
}

// Needs a started st and room for rowSize bytes at row. Returns 1 only for a row the output cap
// admits in full; a row that crosses the cap is withheld entirely.
int DCTStream::readRowInto(unsigned char *row) {
  if (st->cinfo.output_scanline >= st->cinfo.output_height || outputCapped()) {
    return 0;
  }
  if (dctReadRow(st, row) != 1) {
    st->failed = 1;
    markDamaged(st->msg);
    return 0;
  }
  return admitOutput(st->rowSize) == st->rowSize;
}

// Makes sure at least one undelivered byte is at rowPtr; 0 means the end of the image, the cap or
// an error.
int DCTStream::fillRow() {
  if (!st || st->failed || getLastError() == decodeErrStart) {
    return 0;
  }
  if (st->rowPtr < st->rowEnd) {
    return 1;
  }
  if (!readRowInto(st->rowBuf)) {
    return 0;
  }
  st->rowPtr = st->rowBuf;
  st->rowEnd = st->rowBuf + st->rowSize;
  return 1;
}

int DCTStream::getChar() {
  if (!fillRow()) {
    return EOF;
  }
  return *st->rowPtr++;
}

int DCTStream::lookChar() {
  if (!fillRow()) {
    return EOF;
  }
  return *st->rowPtr;
}

int DCTStream::getBlock(char *blk, int size) {
  if (!st || st->failed || getLastError() == decodeErrStart || size <= 0) {
    return 0;
  }
  unsigned char *out = (unsigned char *)blk;
  int n = 0;
  // Bytes left over from earlier reads go first, to keep the output in order.
  int k = (int)(st->rowEnd - st->rowPtr);
  if (k > size) {
    k = size;
  }
  std::memcpy(out, st->rowPtr, k);
  st->rowPtr += k;
  n += k;
  while (n < size) {
    // Rows that fit whole are decoded straight into the caller's buffer; only a final partial row
    // passes through rowBuf. With rowSize 300, 100 bytes left over and size 1100, this copies 100,
    // decodes three rows directly, then copies 100 from a buffered row and keeps its other 200 for
    // the next read.
    if (size - n >= st->rowSize) {
      if (!readRowInto(out + n)) {
        break;
      }
      n += st->rowSize;
      continue;
    }
    if (!readRowInto(st->rowBuf)) {
      break;
    }
    st->rowPtr = st->rowBuf;
    st->rowEnd = st->rowBuf + st->rowSize;
    k = size - n;
    std::memcpy(out + n, st->rowPtr, k);
    st->rowPtr += k;
    n += k;
  }
  if (st->failed) {
    return 0;
  }
  return n;
}

GString *DCTStream::getPSFilter(int psLevel, const char *indent) {
  if (psLevel < 2) {
    return nullptr;
  }
  // The source's filters come first in the string, since PostScript has to undo them before
  // DCTDecode.
  GString *s = str->getPSFilter(psLevel, indent);
  if (!s) {
    return nullptr;
  }
  s->append(indent)->append("<< >> /DCTDecode filter\n");
  return s;
}

int DCTStream::isBinary(int /*last*/) { return str->isBinary(1); }
