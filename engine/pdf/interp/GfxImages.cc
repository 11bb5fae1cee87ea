// Inline images: BI ... ID data EI, executed, recorded into a display list
// with their data in memory, or replayed from one.
#include <climits>

#include "pdf/core/Lexer.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxImageColorMap.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/gfx/OutputDev.h"
#include "pdf/interp/ContentStreamParser.h"
#include "pdf/interp/Gfx.h"
#include "pdf/interp/GfxOpList.h"
#include "pdf/interp/GfxResources.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"
#include "util/GList.h"
#include "util/gmem.h"

namespace {

// Bytes of an image's data, from its checked parameters; LLONG_MAX when
// the product does not fit.
long long inlineImageBytes(GfxImageXObject *img) {
  long long bitsPerRow = img->getWidth();
  if (!img->getImageMask()) {
    GfxImageColorMap *map = img->getColorMap();
    bitsPerRow *= (long long)map->getNumPixelComps() * map->getBits();
  }
  long long size;
  if (__builtin_mul_overflow((bitsPerRow + 7) / 8, (long long)img->getHeight(), &size)) return LLONG_MAX;
  return size;
}

} // namespace

void Gfx::opBeginImage(Object *, int) {
  Stream *str = parser->buildImageStream();
  if (!str) return;
  Object strObj;
  strObj.initStream(str);
  if (opList) {
    recordInlineImage(str);
  } else {
    runInlineImage(&strObj);
  }
  // The data ends at EI followed by white space.
  Stream *raw = str->getUndecodedStream();
  int c1 = raw->getChar();
  while (true) {
    int c2 = raw->getChar();
    int c3 = raw->lookChar();
    if ((c1 == 'E' && c2 == 'I' && Lexer::isSpace(c3)) || c3 == EOF) break;
    c1 = c2;
  }
}

void Gfx::opImageData(Object *, int) { error(errInternal, getPos(), "Got 'ID' operator"); }

void Gfx::opEndImage(Object *, int) { error(errInternal, getPos(), "Got 'EI' operator"); }

void Gfx::runInlineImage(Object *strObj) {
  Stream *str = strObj->getStream();
  GfxResources *res = resStack.empty() ? nullptr : resStack.back().get();
  RefPtr<GfxImageXObject> img = adoptRef(GfxImageXObject::parseInline(str, xref, res));
  if (!img) return;
  if (!doInlineImage(img.get(), strObj)) {
    // Consume the data, so that the content continues after it.
    long long n = inlineImageBytes(img.get());
    char buf[4096];
    str->reset();
    while (n > 0) {
      int got = str->getBlock(buf, n < (long long)sizeof(buf) ? (int)n : (int)sizeof(buf));
      if (got <= 0) break;
      n -= got;
    }
    str->close();
  }
}

int Gfx::doInlineImage(GfxImageXObject *img, Object *str) {
  if (!img || !ocState || !out->isImageDrawable(state, img)) return 0;
  if (img->getImageMask()) {
    if (state->getFillColorSpace()->getMode() == csPattern) {
      doPatternImageMask(str, img->getWidth(), img->getHeight(), img->getInvert(), 1);
    } else {
      out->drawImageMask(state, str, img->getWidth(), img->getHeight(), img->getInvert(), 1);
    }
  } else {
    out->drawImage(state, str, img->getWidth(), img->getHeight(), img->getColorMap(), nullptr, 1);
  }
  return 1;
}

// Reads the image's data into memory: as many bytes as its parameters give,
// and no more than the data holds, so that neither a bogus size nor a
// decoder that expands without end makes the list grow past its budget.
void Gfx::recordInlineImage(Stream *str) {
  GfxResources *res = resStack.empty() ? nullptr : resStack.back().get();
  RefPtr<GfxImageXObject> img = adoptRef(GfxImageXObject::parseInline(str, xref, res));
  if (!img) return;
  long long want = inlineImageBytes(img.get());
  long long room = opList->getBytesLeft() - 104;
  long long limit = want < room ? want : room + 1;
  if (limit > INT_MAX) limit = INT_MAX;
  int size = 0, cap = 0;
  char *data = nullptr;
  str->reset();
  while (size < limit) {
    if (size == cap) {
      long long next = cap ? 2LL * cap : 65536;
      if (next > limit) next = limit;
      cap = (int)next;
      data = (char *)grealloc(data, cap);
    }
    int got = str->getBlock(data + size, cap - size);
    if (got <= 0) break;
    size += got;
  }
  str->close();
  if (size > room) {
    gfree(data);
    error(errSyntaxError, getPos(), "Display list too large; content is drawn directly");
    opList->setOverBudget();
    return;
  }
  if (size < cap) data = (char *)grealloc(data, size);
  record(new GfxOpBeginImage(std::move(img), data, size));
}
