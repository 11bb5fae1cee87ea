/*
 * Compresses pixel rows to JPEG with libjpeg, whose output goes to the next stage through a
 * destination manager. Open creates and starts the compressor, Encode cuts the input into rows,
 * and Close pads a partial row, finishes the image and frees the state. A libjpeg error jumps back
 * to the recovery point set by dctEncStart, dctEncWriteRow or dctEncFinish, which then returns 0.
 * A refusal by the next stage only sets the failed flag, which is looked at after each row and
 * after the finish.
 */
#include "diDAZWriter/Encoder/CDCTEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pdf/filter/JpegLibrary.h"
#include "util/Error.h"
#include "util/gmem.h"

int CDCTEncoder::defaultQuality = 75;

namespace {

constexpr size_t destAreaSize = 4096;

// pub has to stay the first member: libjpeg holds a pointer to it, and the callbacks cast that
// pointer back to EncoderDest.
struct EncoderDest {
  jpeg_destination_mgr pub;
  CEncoder *next;
  JOCTET *area;
  int failed;
};

} // namespace

// Everything libjpeg touches lives here. The functions that call into
// libjpeg set the recovery point themselves and own no object with a
// destructor, so the error exit's longjmp skips only libjpeg's frames and
// plain C data.
struct DCTEncoderState {
  const JpegLibrary *jpeg;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  int created;
  // 1 while the function that called setjmp is still running; a jump at another time would land in
  // a frame that has gone.
  int armed;
  int msgCode;
  jmp_buf jmp;
  char msg[JMSG_LENGTH_MAX];
};

extern "C" {

static void dctEncErrorExit(j_common_ptr cinfo) {
  DCTEncoderState *st = (DCTEncoderState *)cinfo->client_data;
  // Kept non-zero, because fail() makes it the stage's error and 0 means no error there.
  st->msgCode = cinfo->err->msg_code ? cinfo->err->msg_code : -1;
  (*cinfo->err->format_message)(cinfo, st->msg);
  error(errInternal, -1, "libjpeg error: {0:s}", st->msg);
  if (st->armed) {
    st->armed = 0;
    longjmp(st->jmp, 1);
  }
  // Every libjpeg call is made with a recovery point; returning into libjpeg
  // here would corrupt it.
  error(errInternal, -1, "libjpeg error outside a recovery point");
  std::abort();
}

static void dctEncOutputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  error(errSyntaxWarning, -1, "libjpeg: {0:s}", text);
}

static void destInit(j_compress_ptr cinfo) {
  EncoderDest *d = (EncoderDest *)cinfo->dest;
  // Memory of the image pool goes when the image is finished or the compressor destroyed, so
  // nothing here frees the area.
  d->area = (JOCTET *)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_IMAGE, destAreaSize);
  d->pub.next_output_byte = d->area;
  d->pub.free_in_buffer = destAreaSize;
}

static void destPass(EncoderDest *d, long n) {
  // After the first refusal the output is dropped while libjpeg runs on undisturbed.
  if (n <= 0 || d->failed) return;
  if (!d->next || d->next->Encode(d->area, n) != n) d->failed = 1;
}

static boolean destEmpty(j_compress_ptr cinfo) {
  EncoderDest *d = (EncoderDest *)cinfo->dest;
  // libjpeg calls this with the area full, so all 4096 bytes go, whatever free_in_buffer says.
  destPass(d, (long)destAreaSize);
  d->pub.next_output_byte = d->area;
  d->pub.free_in_buffer = destAreaSize;
  return TRUE;
}

static void destTerm(j_compress_ptr cinfo) {
  EncoderDest *d = (EncoderDest *)cinfo->dest;
  // Only the used part is passed on: with 1000 bytes free, 3096 go.
  destPass(d, (long)(destAreaSize - d->pub.free_in_buffer));
}

// Creates the compressor and starts it; 0 after a libjpeg error.
static int dctEncStart(DCTEncoderState *st, int width, int height, int components, int quality, CEncoder *next) {
  st->armed = 1;
  // The error exit comes back here with 1, and the caller then cleans up through fail().
  if (setjmp(st->jmp)) return 0;
  jpeg_compress_struct *cinfo = &st->cinfo;
  const JpegLibrary *jpeg = st->jpeg;
  cinfo->err = jpeg->stdError(&st->err);
  st->err.error_exit = dctEncErrorExit;
  st->err.output_message = dctEncOutputMessage;
  // Needed before createCompress, whose checks may already call the error exit, which finds st
  // through this field.
  cinfo->client_data = st;
  jpeg->createCompress(cinfo, JPEG_LIB_VERSION, sizeof(*cinfo));
  cinfo->client_data = st;
  st->created = 1;
  jpeg_encoder_dest(cinfo, next);
  // A negative size becomes 0, which libjpeg refuses as an empty image, and not a huge unsigned
  // number.
  cinfo->image_width = (JDIMENSION)(width < 0 ? 0 : width);
  cinfo->image_height = (JDIMENSION)(height < 0 ? 0 : height);
  if (components == 4) {
    cinfo->input_components = 4;
    cinfo->in_color_space = JCS_CMYK;
  } else if (components == 1) {
    cinfo->input_components = 1;
    cinfo->in_color_space = JCS_GRAYSCALE;
  } else {
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
  }
  // The defaults follow in_color_space, so that comes first; they also set a quality, so
  // setQuality comes after.
  jpeg->setDefaults(cinfo);
  jpeg->setQuality(cinfo, quality, TRUE);
  jpeg->startCompress(cinfo, TRUE);
  st->armed = 0;
  return 1;
}

static int dctEncWriteRow(DCTEncoderState *st, unsigned char *row) {
  st->armed = 1;
  if (setjmp(st->jmp)) return 0;
  JSAMPROW rows[1] = {row};
  st->jpeg->writeScanlines(&st->cinfo, rows, 1);
  st->armed = 0;
  return 1;
}

static int dctEncFinish(DCTEncoderState *st) {
  st->armed = 1;
  if (setjmp(st->jmp)) return 0;
  st->jpeg->finishCompress(&st->cinfo);
  st->armed = 0;
  return 1;
}

static void dctEncDestroy(DCTEncoderState *st) {
  if (st->created) st->jpeg->destroyCompress(&st->cinfo);
  st->created = 0;
}

} // extern "C"

void jpeg_encoder_dest(jpeg_compress_struct *cinfo, CEncoder *next) {
  if (!cinfo->dest) {
    cinfo->dest =
        (jpeg_destination_mgr *)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT, sizeof(EncoderDest));
  }
  EncoderDest *d = (EncoderDest *)cinfo->dest;
  d->pub.init_destination = destInit;
  d->pub.empty_output_buffer = destEmpty;
  d->pub.term_destination = destTerm;
  d->next = next;
  d->area = nullptr;
  d->failed = 0;
}

CDCTEncoder::CDCTEncoder(CEncoder *nextA, int widthA, int heightA, int componentsA, int qualityA)
    : CEncoder(nextA), width(widthA), height(heightA), quality(qualityA <= 0 ? defaultQuality : qualityA),
      components(componentsA == 4 || componentsA == 1 ? componentsA : 3) {
  if (quality > 100) quality = 100;
  // 0 stands for a width that libjpeg refuses. Open then fails, and Encode does not reach its loop
  // with empty rows. 100 RGB pixels give 300.
  rowLength = width > 0 && width <= JPEG_MAX_DIMENSION ? (long)width * components : 0;
}

CDCTEncoder::~CDCTEncoder() {
  if (st) {
    dctEncDestroy(st);
    gfree(st);
  }
  gfree(rowArea);
}

int CDCTEncoder::SetDefaultQuality(int q) {
  defaultQuality = q < 10 ? 10 : q > 100 ? 100 : q;
  return defaultQuality;
}

void CDCTEncoder::fail() {
  if (st) {
    // An error already set by a failed next stage is kept.
    if (!err) err = st->msgCode ? st->msgCode : -1;
    dctEncDestroy(st);
  }
}

int CDCTEncoder::Open() {
  if (open) return 0;
  if (next && !next->Open()) return 0;
  // Set before the steps that may fail, so that Close still frees st and closes the next stage.
  open = true;
  st = (DCTEncoderState *)gmalloc(sizeof(DCTEncoderState));
  memset(st, 0, sizeof(DCTEncoderState));
  st->jpeg = jpegLibrary();
  if (!st->jpeg) {
    error(errInternal, -1, "libjpeg cannot be loaded");
    err = -1;
    return 0;
  }
  if (!dctEncStart(st, width, height, components, quality, next)) {
    fail();
    return 0;
  }
  rowArea = (unsigned char *)gmallocn(2, (int)rowLength);
  rowFill = 0;
  return 1;
}

bool CDCTEncoder::writeRow(unsigned char *row) {
  if (!dctEncWriteRow(st, row)) {
    fail();
    return false;
  }
  EncoderDest *d = (EncoderDest *)st->cinfo.dest;
  if (d->failed) {
    err = next && next->GetError() ? next->GetError() : 1;
    fail();
    return false;
  }
  return true;
}

long CDCTEncoder::Encode(unsigned char *data, long len) {
  if (!open || err || !st || !st->created || len <= 0) return 0;
  long pos = 0;
  if (rowFill > 0) {
    // With rows of 300 bytes, 200 held and 500 given, 100 complete the held row, 300 are written
    // from data and 100 are kept.
    long take = rowLength - rowFill < len ? rowLength - rowFill : len;
    memcpy(rowArea + rowFill, data, (size_t)take);
    rowFill += take;
    pos = take;
    if (rowFill == rowLength) {
      rowFill = 0;
      if (!writeRow(rowArea)) return 0;
    }
  }
  while (len - pos >= rowLength) {
    if (!writeRow(data + pos)) return 0;
    pos += rowLength;
  }
  if (pos < len) {
    memcpy(rowArea, data + pos, (size_t)(len - pos));
    rowFill = len - pos;
  }
  count += len;
  return len;
}

int CDCTEncoder::Close() {
  if (!open) return 0;
  if (!err && st && st->created) {
    if (rowFill > 0) {
      memset(rowArea + rowFill, 0, (size_t)(rowLength - rowFill));
      rowFill = 0;
      writeRow(rowArea);
    }
    if (!err) {
      // libjpeg refuses to finish before all rows of the height are written, so an image with too
      // few rows ends in an error.
      if (!dctEncFinish(st)) {
        fail();
      } else if (((EncoderDest *)st->cinfo.dest)->failed) {
        err = next && next->GetError() ? next->GetError() : 1;
      }
    }
  }
  if (st) {
    dctEncDestroy(st);
    gfree(st);
    st = nullptr;
  }
  open = false;
  int r = next ? next->Close() : 1;
  return err ? 0 : r;
}
