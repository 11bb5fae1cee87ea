// Pixel pipes: a general compositing function per bitmap mode and fast
// members for the common cases; every member gives the general function's bytes.
#include "raster/RasterPipe.h"

#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterBlend.h"
#include "raster/RasterScreen.h"
#include "raster/RasterState.h"
#include <cstdint>
#include <cstring>
#include <type_traits>

// These tables are indexed by the bitmap mode in the order Mono1, Mono8, RGB8, BGR8, as are the
// member tables in pipeInit and generalRun. Both gray modes share one kind and both colour modes
// another.
const PipeResultColorKind Raster::pipeResultColorNoAlphaBlend[4] = {NoAlphaBlendMono, NoAlphaBlendMono, NoAlphaBlendRGB,
                                                                    NoAlphaBlendRGB};
const PipeResultColorKind Raster::pipeResultColorAlphaNoBlend[4] = {AlphaNoBlendMono, AlphaNoBlendMono, AlphaNoBlendRGB,
                                                                    AlphaNoBlendRGB};
const PipeResultColorKind Raster::pipeResultColorAlphaBlend[4] = {AlphaBlendMono, AlphaBlendMono, AlphaBlendRGB,
                                                                  AlphaBlendRGB};

namespace {

template <RasterColorMode M> constexpr int compsOf() { return (M == RGB8 || M == BGR8) ? 3 : 1; }

// Reads the colour of pixel x of a row in R, G, B (or gray) order.
template <RasterColorMode M> inline void readPixel(const unsigned char *row, int x, unsigned char *c) {
  if constexpr (M == Mono1) {
    // The leftmost pixel is the highest bit: x = 10 is byte 1, mask 0x20. Bits widen to 0 or 255
    // so that the blending arithmetic is the same as for Mono8.
    c[0] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
  } else if constexpr (M == Mono8) {
    c[0] = row[x];
  } else if constexpr (M == RGB8) {
    c[0] = row[3 * x];
    c[1] = row[3 * x + 1];
    c[2] = row[3 * x + 2];
  } else {
    c[0] = row[3 * x + 2];
    c[1] = row[3 * x + 1];
    c[2] = row[3 * x];
  }
}

// Writes a result colour (after the transfer tables); Mono1 goes through the screen.
template <RasterColorMode M>
inline void writePixel(unsigned char *row, int x, int y, const unsigned char *c, const RasterScreen *screen) {
  if constexpr (M == Mono1) {
    unsigned char bit = (unsigned char)(0x80 >> (x & 7));
    // The screen decides from position and gray value whether the bit is set; the other seven
    // pixels of the byte are kept.
    if (screen->test(x, y, c[0])) row[x >> 3] |= bit;
    else row[x >> 3] &= (unsigned char)~bit;
  } else if constexpr (M == Mono8) {
    row[x] = c[0];
  } else if constexpr (M == RGB8) {
    row[3 * x] = c[0];
    row[3 * x + 1] = c[1];
    row[3 * x + 2] = c[2];
  } else {
    row[3 * x] = c[2];
    row[3 * x + 1] = c[1];
    row[3 * x + 2] = c[0];
  }
}

template <RasterColorMode M> inline void applyTransfer(const RasterState *st, unsigned char *c) {
  // Runs after compositing, while the colour is still in R, G, B order. The bitmap thus holds
  // values after transfer, and a later draw that reads the destination blends with those.
  if constexpr (compsOf<M>() == 1) {
    c[0] = st->transferGray[c[0]];
  } else {
    c[0] = st->transferR[c[0]];
    c[1] = st->transferG[c[1]];
    c[2] = st->transferB[c[2]];
  }
}

// Normal-mode colour for result alpha alphaI.
inline unsigned char alphaNoBlendColor(int alphaI, int aSrc, int cSrc, int cDest) {
  // Equal alphas mean that the destination has no weight, which also keeps alphaI = 0 away from
  // the division below. Otherwise, for aSrc 128 over aDest 128, alphaI is 192, and colour 200 over
  // 100 gives (64 * 100 + 128 * 200) / 192 = 166.
  if (alphaI == aSrc) return (unsigned char)cSrc;
  if (alphaI == 255) return (unsigned char)roundDiv255((255 - aSrc) * cDest + aSrc * cSrc);
  return (unsigned char)(((alphaI - aSrc) * cDest + aSrc * cSrc) / alphaI);
}

// Read again and again with a step of 0 where a span comes without shape bytes, so that one loop
// serves both cases.
const unsigned char fullShape = 255;

// Sixteen pixels of the colour (bytes b0, b1, b2) from each byte phase,
// kept in the pipe: built once, not at every row, where stores of the
// pattern would stall the loads that follow them.
inline const unsigned char *solidPattern(RasterPipe *pipe, unsigned char b0, unsigned char b1, unsigned char b2) {
  unsigned char *const w = pipe->solidWords;
  // The key holds the colour in the bitmap's byte order, after transfer. A pipe that keeps its
  // colour builds the pattern once, and a changed colour rebuilds it.
  if (!pipe->solidBuilt || pipe->solidKey[0] != b0 || pipe->solidKey[1] != b1 || pipe->solidKey[2] != b2) {
    // Fifty bytes are needed so that 48 can be read from phase 0, 1 or 2. The last round, at i =
    // 48, writes two bytes and must leave out the third.
    for (int i = 0; i < 48 + 2; i += 3) {
      w[i] = b0;
      w[i + 1] = b1;
      if (i + 2 < 48 + 2) w[i + 2] = b2;
    }
    pipe->solidKey[0] = b0;
    pipe->solidKey[1] = b1;
    pipe->solidKey[2] = b2;
    pipe->solidBuilt = true;
  }
  return w;
}

// Writes pixels x0..x1 of a row in one colour (R, G, B or gray order);
// not for Mono1, which goes through the screen.
template <RasterColorMode M>
void fillRun(RasterPipe *pipe, unsigned char *row, int x0, int x1, const unsigned char *c) {
  if constexpr (M == Mono8) {
    // Callers pass x0 <= x1; a negative length would turn into a huge size here.
    memset(row + x0, c[0], x1 - x0 + 1);
  } else {
    unsigned char *p = row + 3 * x0;
    int n = x1 - x0 + 1;
    // With three equal components each byte of the run is the same, so the byte phase does not
    // matter.
    if (c[0] == c[1] && c[1] == c[2]) {
      memset(p, c[0], 3 * n);
      return;
    }
    const unsigned char b0 = M == RGB8 ? c[0] : c[2], b2 = M == RGB8 ? c[2] : c[0];
    // Shorter runs would not hold the 48-byte copies below, which would then write outside the
    // run.
    if (n < 16) {
      for (; n > 0; --n, p += 3) {
        p[0] = b0;
        p[1] = c[1];
        p[2] = b2;
      }
      return;
    }
    // Sixteen pixels are three 16-byte words. The middle of the run is
    // written in aligned words: unaligned ones that straddle cache lines
    // cost twice.
    const unsigned char *const pattern = solidPattern(pipe, b0, c[1], b2);
    unsigned char *const end = p + 3 * n;
    // Both ends unaligned; they may overlap the middle with equal bytes.
    memcpy(p, pattern, 48);
    // Both 3 * n and 48 are multiples of 3, so end - 48 starts on a whole pixel and takes the
    // pattern from phase 0.
    memcpy(end - 48, pattern, 48);
    // The next 16-byte boundary after p, 1 to 16 bytes on, so the first copy has covered the gap.
    // If p ends in 5, q - p is 11 and the middle starts at phase 2, the third byte of a pixel.
    unsigned char *q = (unsigned char *)(((uintptr_t)p + 16) & ~(uintptr_t)15);
    const unsigned char *const phased = pattern + (q - p) % 3;
    using Word = unsigned char __attribute__((vector_size(16)));
    Word w0, w1, w2;
    memcpy(&w0, phased, 16);
    memcpy(&w1, phased + 16, 16);
    memcpy(&w2, phased + 32, 16);
    // The colour repeats every 3 bytes and the words every 16, so the same three words fit again
    // after 48 bytes; each turn writes them twice.
    for (; q + 96 <= end; q += 96) {
      unsigned char *const a = (unsigned char *)__builtin_assume_aligned(q, 16);
      memcpy(a, &w0, 16);
      memcpy(a + 16, &w1, 16);
      memcpy(a + 32, &w2, 16);
      memcpy(a + 48, &w0, 16);
      memcpy(a + 64, &w1, 16);
      memcpy(a + 80, &w2, 16);
    }
    // After this fewer than 48 bytes can be left, and the copy at the end of the run has already
    // written them.
    if (q + 48 <= end) {
      unsigned char *const a = (unsigned char *)__builtin_assume_aligned(q, 16);
      memcpy(a, &w0, 16);
      memcpy(a + 16, &w1, 16);
      memcpy(a + 32, &w2, 16);
    }
  }
}

// Index of the first byte of s[0..n) that is not 255 (n when all are).
// Kept out of line, so that the pipes' per-pixel loops stay small.
[[gnu::noinline]] int fullPrefix(const unsigned char *s, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    unsigned long long w;
    // The copy allows any alignment of s. A word that is not all ones ends the fast loop, and the
    // byte loop below finds the exact place in it.
    memcpy(&w, s + i, 8);
    if (w != ~0ULL) break;
  }
  while (i < n && s[i] == 255) ++i;
  return i;
}

template <RasterColorMode M, bool Masked>
void pipeRunShapedCored(RasterPipe *pipe, int x0, int c0, int c1, int x1, int y, unsigned char *shape);
void pipeRunCoredByParts(RasterPipe *pipe, int x0, int c0, int c1, int x1, int y, unsigned char *shape);
template <RasterColorMode M> void pipeRunSimpleSpans(RasterPipe *pipe, const RasterPipeSpan *spans, int n);
void pipeRunSpansByOne(RasterPipe *pipe, const RasterPipeSpan *spans, int n);

} // namespace

void Raster::pipeInit(RasterPipe *pipe, unsigned char *color, unsigned char alpha, int usesShape,
                      int nonIsolatedGroup) {
  // Copies the current drawing state into the pipe and picks its members from it. The choice is
  // made once: if the soft mask, blend function, group flags or overprint mask change afterwards,
  // the pipe has to be initialised again.
  RasterState *st = state;
  pipe->bitmap = bitmap;
  pipe->state = st;
  pipe->groupBackdrop = groupBackdrop;
  pipe->groupBackdropX = groupBackdropX;
  pipe->groupBackdropY = groupBackdropY;
  pipe->routeCounts = &routeCounts;
  // Three bytes are copied in each mode, so a gray colour must also come from an array of at least
  // three.
  if (color) memcpy(pipe->constColor, color, 3);
  else memset(pipe->constColor, 0, 3);
  pipe->constAlpha = alpha;
  // The key may hold leftover bytes from before, so it must not be compared until a pattern has
  // been built.
  pipe->solidBuilt = false;
  if (alpha == 255) {
    // Plain means that nothing but shape can let the destination show through. The blend function
    // is not part of the test, so a pipe can be opaque and still blend; the general member handles
    // that pair.
    bool plain = !st->softMask && !st->inNonIsolatedGroup && !nonIsolatedGroup && !st->inKnockoutGroup &&
                 st->overprintMask == 0xffffffff;
    pipe->opaque = plain && !usesShape;
    pipe->opaqueShape = plain && usesShape;
  } else {
    pipe->opaque = pipe->opaqueShape = 0;
  }
  RasterColorMode mode = bitmap->mode;
  // Opaque is tested first, even with a blend function set: source alpha is then 255 and the
  // shorter formula is enough. Without a blend function the general member writes opaque pixels
  // before it looks at this kind.
  if (pipe->opaque) pipe->resultColorKind = pipeResultColorNoAlphaBlend[mode];
  else if (st->blendFunc) pipe->resultColorKind = pipeResultColorAlphaBlend[mode];
  else pipe->resultColorKind = pipeResultColorAlphaNoBlend[mode];
  pipe->nonIsolatedGroup = nonIsolatedGroup;
  // The general members are installed first, so each early return below leaves a complete pipe.
  // The fast members only replace them where their simpler formulas apply.
  pipe->run = pipe->generalRun();
  pipe->coredRun = &pipeRunCoredByParts;
  pipe->spansRun = &pipeRunSpansByOne;
  // None of the fast members calls a blend function.
  if (st->blendFunc) return;

  // Mono1 has no member that writes an alpha plane; the other members take
  // a missing plane as opaque.
  bool fits = mode != Mono1 || bitmap->alpha == nullptr;
  // A non-isolated group whose backdrop has no alpha plane still counts as plain: the general
  // member would take alpha0 as 0 there, which gives the ordinary alpha union.
  bool groupPlain =
      !(st->inNonIsolatedGroup && groupBackdrop && groupBackdrop->alpha) && !st->inKnockoutGroup && !nonIsolatedGroup;
  static const RasterPipeRun simple[4] = {&RasterPipe::pipeRunSimpleMono1, &RasterPipe::pipeRunSimpleMono8,
                                          &RasterPipe::pipeRunSimpleRGB8, &RasterPipe::pipeRunSimpleBGR8};
  static const RasterPipeRun shaped[4] = {&RasterPipe::pipeRunShapeMono1, &RasterPipe::pipeRunShapeMono8,
                                          &RasterPipe::pipeRunShapeRGB8, &RasterPipe::pipeRunShapeBGR8};
  static const RasterPipeRun aa[4] = {&RasterPipe::pipeRunAAMono1, &RasterPipe::pipeRunAAMono8,
                                      &RasterPipe::pipeRunAARGB8, &RasterPipe::pipeRunAABGR8};
  // The Shape and AA members share their function, and so their cored run.
  static const RasterPipeCoredRun cored[4] = {&pipeRunShapedCored<Mono1, false>, &pipeRunShapedCored<Mono8, false>,
                                              &pipeRunShapedCored<RGB8, false>, &pipeRunShapedCored<BGR8, false>};
  if (!fits) return;
  static const RasterPipeSpansRun simpleSpans[4] = {&pipeRunSimpleSpans<Mono1>, &pipeRunSimpleSpans<Mono8>,
                                                    &pipeRunSimpleSpans<RGB8>, &pipeRunSimpleSpans<BGR8>};
  // The order runs from the fewest conditions per pixel to the most. Cases that match no branch
  // keep the general member, for example alpha 128 without shape, or a soft mask on Mono1 or BGR8.
  if (pipe->opaque) {
    pipe->run = simple[mode];
    pipe->spansRun = simpleSpans[mode];
  } else if (pipe->opaqueShape) {
    pipe->run = shaped[mode];
    pipe->coredRun = cored[mode];
  } else if (usesShape && !st->softMask && groupPlain) {
    pipe->run = aa[mode];
    pipe->coredRun = cored[mode];
  } else if (usesShape && st->softMask && groupPlain && (mode == Mono8 || mode == RGB8)) {
    // The two masked names lead to the same code, which reads the constant alpha from the pipe;
    // the cored run is therefore the same for both.
    if (alpha == 255)
      pipe->run = mode == Mono8 ? &RasterPipe::pipeRunShapeMaskedMono8 : &RasterPipe::pipeRunShapeMaskedRGB8;
    else pipe->run = mode == Mono8 ? &RasterPipe::pipeRunAAMaskedMono8 : &RasterPipe::pipeRunAAMaskedRGB8;
    pipe->coredRun = mode == Mono8 ? &pipeRunShapedCored<Mono8, true> : &pipeRunShapedCored<RGB8, true>;
  }
}

RasterPipeRun RasterPipe::generalRun() const {
  static const RasterPipeRun general[4] = {&RasterPipe::pipeRunMono1, &RasterPipe::pipeRunMono8,
                                           &RasterPipe::pipeRunRGB8, &RasterPipe::pipeRunBGR8};
  return general[bitmap->mode];
}

namespace {

// The general member: its loops over a pixel's components are unrolled, so that
// the colours stay in registers, not in stack arrays read back right after being
// stored.
template <RasterColorMode M>
void pipeRunGeneral(RasterPipe *pipe, int x0, int x1, int y, unsigned char *shape, unsigned char *colors) {
  constexpr int nc = compsOf<M>();
  RasterBitmap *const bitmap = pipe->bitmap;
  RasterState *const st = pipe->state;
  // Without per-pixel colours the constant colour is read at each pixel with a step of 0.
  const unsigned char *cp = colors ? colors : pipe->constColor;
  const int cStep = colors ? nc : 0;
  // Skips the uncovered start of the span. This has to happen before the alpha and mask pointers
  // are formed from x0, and the colour pointer must move along.
  if (shape) {
    while (x0 <= x1 && *shape == 0) {
      ++x0;
      ++shape;
      cp += cStep;
    }
    if (x0 > x1) return;
  }
  unsigned char *row = bitmap->row(y);
  unsigned char *aPtr = bitmap->alpha ? bitmap->alphaRow(y) + x0 : nullptr;
  RasterBitmap *sm = st->softMask;
  const unsigned char *mPtr = nullptr;
  if (sm) {
    // A mask that does not cover the span hides it.
    if (y >= sm->height || x1 >= sm->width || !sm->data) return;
    mPtr = sm->row(y) + x0;
  }
  RasterBitmap *bd = pipe->groupBackdrop;
  const bool knockout = st->inKnockoutGroup && bd;
  const bool useAlpha0 = st->inNonIsolatedGroup && bd && bd->alpha;
  const int by = y + pipe->groupBackdropY;
  const RasterBlendFunc blend = st->blendFunc;
  const bool opaque = pipe->opaque;
  const int constAlpha = pipe->constAlpha;
  // Locals, not the record: a store through the row pointer could alias it.
  const bool nonIsolated = pipe->nonIsolatedGroup;
  const PipeResultColorKind resultKind = pipe->resultColorKind;

  for (int x = x0; x <= x1; ++x, cp += cStep) {
    int s = shape ? *shape++ : 255;
    int m = mPtr ? *mPtr++ : 255;
    unsigned char *a = aPtr ? aPtr++ : nullptr;
    // The shape, mask and alpha pointers have already moved on, so skipping keeps them in step
    // with x. It also keeps s = 0 away from the division further down.
    if (s == 0 || (mPtr && m == 0)) continue;

    unsigned char cSrc[3] = {cp[0], nc == 3 ? cp[1] : (unsigned char)0, nc == 3 ? cp[2] : (unsigned char)0};
    unsigned char cResult[3] = {0, 0, 0};
    int aResult;
    // The result does not depend on the destination, so nothing is read back.
    if (opaque && !blend) {
      memcpy(cResult, cSrc, 3);
      applyTransfer<M>(st, cResult);
      writePixel<M>(row, x, y, cResult, st->screen);
      if (a) *a = 255;
      continue;
    }

    // Destination (or the knockout group's backdrop) and its alpha.
    unsigned char cDest[3] = {0, 0, 0};
    int bx = x + pipe->groupBackdropX;
    // Outside the backdrop the destination colour of a knockout group stays 0, and alpha0 stays 0
    // too.
    bool inBackdrop = bd && bx >= 0 && bx < bd->width && by >= 0 && by < bd->height && bd->data;
    // In a knockout group each object composites with the group's start, not with what the group
    // has drawn so far. The backdrop is read by its own mode, which may differ from M.
    if (knockout) {
      if (inBackdrop) {
        switch (bd->mode) {
        case Mono1: readPixel<Mono1>(bd->row(by), bx, cDest); break;
        case Mono8: readPixel<Mono8>(bd->row(by), bx, cDest); break;
        case RGB8: readPixel<RGB8>(bd->row(by), bx, cDest); break;
        case BGR8: readPixel<BGR8>(bd->row(by), bx, cDest); break;
        }
      }
    } else {
      readPixel<M>(row, x, cDest);
    }
    // A bitmap without an alpha plane counts as opaque everywhere.
    int aDest = a ? *a : 255;
    int alpha0 = 0;
    if (useAlpha0 && inBackdrop) alpha0 = bd->alphaRow(by)[bx];

    int aSrc;
    // Mask first, then shape, with rounding after each product: 128, 128 and 128 give 64, then 32.
    // The masked fast members must keep this order to produce the same bytes.
    if (mPtr && shape) aSrc = roundDiv255(roundDiv255(constAlpha * m) * s);
    else if (mPtr) aSrc = roundDiv255(constAlpha * m);
    else if (shape) aSrc = roundDiv255(constAlpha * s);
    else aSrc = constAlpha;

    if (nonIsolated && s != 255) {
      // The group drew over its backdrop; in a knockout group that is the
      // group's start, where nothing of its own was drawn yet.
      const int aBackdrop = knockout ? 0 : aDest;
      // Takes the backdrop's share out of the source colour. With s = 51 and backdrop alpha 255, t
      // is 1275 - 255 = 1020, so the difference from the destination is added four times: 100 over
      // 90 becomes 140. The result can leave the byte range and is clamped. For s = 255, t would
      // be 0, which is why that case is skipped.
      int t = (aBackdrop * 255) / s - aBackdrop;
#pragma GCC unroll 3
      for (int i = 0; i < nc; ++i) {
        int v = cSrc[i] + (cSrc[i] - cDest[i]) * t / 255;
        cSrc[i] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }

    unsigned char cBlend[3] = {0, 0, 0};
    if (blend) {
      // The three common blend functions are recognised by address and computed in place, sparing
      // a call per pixel. Their formulas must stay equal to those of the functions they replace.
      if (blend == rasterOutBlendMultiply) {
#pragma GCC unroll 3
        for (int i = 0; i < nc; ++i) cBlend[i] = (unsigned char)roundDiv255(cSrc[i] * cDest[i]);
      } else if (blend == rasterOutBlendScreen) {
#pragma GCC unroll 3
        for (int i = 0; i < nc; ++i) {
          cBlend[i] = (unsigned char)(cSrc[i] + cDest[i] - roundDiv255(cSrc[i] * cDest[i]));
        }
      } else if (blend == rasterOutBlendOverlay) {
#pragma GCC unroll 3
        for (int i = 0; i < nc; ++i) {
          // Source 200 over 64 gives 100, and source 100 over 200 gives 255 - 2 * 33 = 189.
          cBlend[i] = (unsigned char)(cDest[i] < 128 ? roundDiv255(2 * cSrc[i] * cDest[i])
                                                     : 255 - 2 * roundDiv255((255 - cSrc[i]) * (255 - cDest[i])));
        }
      } else {
        blend(cSrc, cDest, cBlend, M);
      }
    }

    // aResult is what goes into the alpha plane. alphaI and alphaIm1 weigh the colours: the alpha
    // with and without this object, including the group's backdrop where there is one.
    int alphaI, alphaIm1;
    if (opaque) {
      aResult = alphaI = alphaIm1 = 255;
    } else if (useAlpha0) {
      if (st->inKnockoutGroup) {
        aResult = aSrc;
        alphaI = aSrc + alpha0 - roundDiv255(aSrc * alpha0);
        alphaIm1 = alpha0;
      } else {
        // The plane keeps the group's own alpha, without the backdrop. For aSrc 128, aDest 0 and
        // alpha0 255, aResult is 128 while alphaI and alphaIm1 are both 255.
        aResult = aSrc + aDest - roundDiv255(aSrc * aDest);
        alphaI = aResult + alpha0 - roundDiv255(aResult * alpha0);
        alphaIm1 = aDest + alpha0 - roundDiv255(aDest * alpha0);
      }
    } else if (st->inKnockoutGroup) {
      // Earlier objects of the knockout group are replaced, so the old alpha does not count; with
      // alphaI equal to aSrc, the destination colour drops out as well.
      aResult = alphaI = aSrc;
      alphaIm1 = 0;
    } else {
      aResult = alphaI = aSrc + aDest - roundDiv255(aSrc * aDest);
      alphaIm1 = aDest;
    }

    bool zero = false;
    switch (resultKind) {
    case NoAlphaBlendMono:
    case NoAlphaBlendRGB:
#pragma GCC unroll 3
      for (int i = 0; i < nc; ++i) {
        // Blending applies only as far as the destination is present: at aDest = 0 the source
        // colour comes through unchanged.
        cResult[i] = (unsigned char)roundDiv255((255 - aDest) * cSrc[i] + aDest * cBlend[i]);
      }
      break;
    case AlphaNoBlendMono:
    case AlphaNoBlendRGB:
      if (alphaI == 0) {
        zero = true;
      } else {
#pragma GCC unroll 3
        for (int i = 0; i < nc; ++i) cResult[i] = alphaNoBlendColor(alphaI, aSrc, cSrc[i], cDest[i]);
      }
      break;
    case AlphaBlendMono:
    case AlphaBlendRGB:
      if (alphaI == 0) {
        zero = true;
      } else {
#pragma GCC unroll 3
        for (int i = 0; i < nc; ++i) {
          // The blended colour counts by the alpha that was there before; with alphaIm1 = 0 the
          // mix is the plain source.
          int mix = roundDiv255((255 - alphaIm1) * cSrc[i] + alphaIm1 * cBlend[i]);
          if (alphaI == aSrc) cResult[i] = (unsigned char)mix;
          else if (alphaI == 255 && alphaIm1 == 255) {
            // Over an opaque destination the mix equals cBlend, and the division is the rounded
            // one by 255. The general case below truncates, so the two are not interchangeable
            // byte for byte.
            cResult[i] = (unsigned char)roundDiv255((255 - aSrc) * cDest[i] + aSrc * cBlend[i]);
          } else {
            cResult[i] = (unsigned char)(((alphaI - aSrc) * cDest[i] + aSrc * mix) / alphaI);
          }
        }
      }
      break;
    }
    // A fully transparent pixel is stored as colour 0, not as the transfer tables' value for 0.
    if (zero) {
      cResult[0] = cResult[1] = cResult[2] = 0;
    } else {
      if (nc == 1) cResult[1] = cResult[2] = 0;
      applyTransfer<M>(st, cResult);
    }
    writePixel<M>(row, x, y, cResult, st->screen);
    if (a) *a = (unsigned char)aResult;
  }
}

template <RasterColorMode M>
void pipeRunSimple(RasterPipe *pipe, int x0, int x1, int y, unsigned char *, unsigned char *colors) {
  constexpr int nc = compsOf<M>();
  RasterBitmap *const bitmap = pipe->bitmap;
  RasterState *const st = pipe->state;
  unsigned char *row = bitmap->row(y);
  unsigned char *a = bitmap->alpha ? bitmap->alphaRow(y) + x0 : nullptr;
  if (!colors) {
    // The constant colour goes through the transfer tables once for the span. The shape argument
    // is ignored, since pipeInit picks this member only for pipes without shape.
    unsigned char c[3] = {pipe->constColor[0], pipe->constColor[1], pipe->constColor[2]};
    applyTransfer<M>(st, c);
    if constexpr (M == Mono1) {
      // The screen's answer depends on x and y, so even one colour has to be tested at each pixel.
      for (int x = x0; x <= x1; ++x) writePixel<M>(row, x, y, c, st->screen);
    } else if (x0 <= x1) {
      fillRun<M>(pipe, row, x0, x1, c);
      ++pipe->routeCounts->solidRuns;
    }
  } else {
    const unsigned char *cp = colors;
    for (int x = x0; x <= x1; ++x, cp += nc) {
      unsigned char c[3] = {cp[0], nc == 3 ? cp[1] : (unsigned char)0, nc == 3 ? cp[2] : (unsigned char)0};
      applyTransfer<M>(st, c);
      writePixel<M>(row, x, y, c, st->screen);
    }
  }
  if (a && x1 >= x0) memset(a, 255, x1 - x0 + 1);
}

// The Shape, AA and masked members over x0..x1 of row y; with a core
// c0..c1 (c0 <= c1, within x0..x1) those pixels are wholly covered, their
// shape bytes not read, and the set-up serves the edges and the core alike.
template <RasterColorMode M, bool Masked>
void pipeRunShapedRow(RasterPipe *pipe, int x0, int x1, int y, unsigned char *shape, unsigned char *colors, int c0,
                      int c1) {
  constexpr int nc = compsOf<M>();
  RasterBitmap *const bitmap = pipe->bitmap;
  RasterState *const st0 = pipe->state;
  const unsigned char *const cp0 = colors ? colors : pipe->constColor;
  const int cStep0 = colors ? nc : 0;
  const unsigned char *mPtr0 = nullptr;
  int maskWidth = 0;
  if constexpr (Masked) {
    // A mask that does not cover a span hides it (each of a cored row's).
    RasterBitmap *sm = st0->softMask;
    if (y >= sm->height || !sm->data) return;
    maskWidth = sm->width;
    // Later parts start further right, so if the first pixel is past the mask no part can be
    // drawn. The right end is tested per part in the loop.
    if (x0 >= maskWidth) return;
    mPtr0 = sm->row(y) + x0;
  }
  unsigned char *const row0 = bitmap->row(y);
  unsigned char *const a0 = bitmap->alpha ? bitmap->alphaRow(y) + x0 : nullptr;
  const int constAlpha0 = pipe->constAlpha;
  // Fully covered runs of an opaque constant colour need no blending.
  const bool solid = M != Mono1 && !Masked && !colors && constAlpha0 == 255;
  unsigned char solidColor[3] = {pipe->constColor[0], pipe->constColor[1], pipe->constColor[2]};
  // Only solid runs use this copy; the other pixels start from the untransferred colour, because
  // the tables apply after blending.
  if (solid) applyTransfer<M>(st0, solidColor);
  // One loop per combination of alpha plane and solid runs, so that the
  // per-pixel path tests neither; it draws from..last, with shape bytes
  // from shapeIn (null: all covered).
  auto loop = [&](auto hasAlpha, auto solidTag, int from, int last, const unsigned char *shapeIn)
      __attribute__((always_inline)) {
    constexpr bool HasAlpha = decltype(hasAlpha)::value, Solid = decltype(solidTag)::value;
    // Tested per part to match three separate draws. With a mask 100 wide and a row 10..100 with
    // core 12..98, the left edge and the core are drawn, and only 99..100 is dropped.
    if (Masked && last >= maskWidth) return;
    // Plain locals: stores through the row pointer could alias anything
    // reached through a reference.
    const unsigned char *sp = shapeIn ? shapeIn : &fullShape;
    const int sStep = shapeIn ? 1 : 0;
    // The base pointers belong to x0, so each part moves them by its distance from there.
    const unsigned char *cp = cp0 + (from - x0) * cStep0, *mPtr = Masked ? mPtr0 + (from - x0) : nullptr;
    unsigned char *a = HasAlpha ? a0 + (from - x0) : nullptr, *const row = row0;
    RasterState *const st = st0;
    const int cStep = cStep0, constAlpha = constAlpha0;
    const unsigned char sc[3] = {solidColor[0], solidColor[1], solidColor[2]};
    long solidRuns = 0;
    for (int x = from; x <= last; ++x, sp += sStep, cp += cStep) {
      const int s = *sp;
      int m = 255;
      if constexpr (Masked) m = *mPtr++;
      unsigned char *ap = nullptr;
      if constexpr (HasAlpha) ap = a++;
      // Pointers advanced in the body have already moved on, so this skip leaves them in step with
      // the loop's own increments.
      if (s == 0 || m == 0) continue;
      // With shape bytes, two full ones in a row are required, so a lone 255 takes the pixel path
      // without the call to fullPrefix. Shape 255 255 255 80 gives a run of 3.
      if (Solid && s == 255 && (!shapeIn || (x < last && sp[1] == 255))) [[unlikely]] {
        // Runs of full coverage are written in one colour.
        const int n = shapeIn ? fullPrefix(sp, last - x + 1) : last - x + 1;
        fillRun<M>(pipe, row, x, x + n - 1, sc);
        ++solidRuns;
        if constexpr (HasAlpha) {
          memset(ap, 255, n);
          // The alpha pointer was already past the first pixel, so it is set from ap, not moved by
          // n.
          a = ap + n;
        }
        // The loop's increment adds the last step for x and sp. The colour pointer needs none, as
        // solid runs exist only for the constant colour, whose step is 0.
        x += n - 1;
        sp += (n - 1) * sStep;
        continue;
      }
      int aSrc;
      // Same order of rounding as in the general member.
      if constexpr (Masked) aSrc = roundDiv255(roundDiv255(constAlpha * m) * s);
      else aSrc = constAlpha == 255 ? s : roundDiv255(constAlpha * s);
      unsigned char cDest[3];
      unsigned char c[3] = {cp[0], nc == 3 ? cp[1] : (unsigned char)0, nc == 3 ? cp[2] : (unsigned char)0};
      if constexpr (M == Mono1 || !HasAlpha) {
        // No alpha plane: the destination is opaque.
        if (aSrc != 255) {
          readPixel<M>(row, x, cDest);
          // Written out, not looped: the colour then stays in registers.
          c[0] = (unsigned char)roundDiv255((255 - aSrc) * cDest[0] + aSrc * c[0]);
          if constexpr (nc == 3) {
            c[1] = (unsigned char)roundDiv255((255 - aSrc) * cDest[1] + aSrc * c[1]);
            c[2] = (unsigned char)roundDiv255((255 - aSrc) * cDest[2] + aSrc * c[2]);
          }
        }
        applyTransfer<M>(st, c);
        writePixel<M>(row, x, y, c, st->screen);
      } else {
        const int aDest = *ap;
        int aResult;
        // The shortcuts give what the full formula would: with either alpha at 255 the union is
        // 255, and over an empty destination it is aSrc.
        if (aSrc == 255 || aDest == 255) aResult = 255;
        else if (aDest == 0) aResult = aSrc;
        else aResult = aSrc + aDest - roundDiv255(aSrc * aDest);
        // Reached when a small product rounds to 0 over an empty destination, such as constant
        // alpha 1 with shape 100.
        if (aResult == 0) {
          // Fully transparent result: colour 0, no transfer.
          c[0] = c[1] = c[2] = 0;
          writePixel<M>(row, x, y, c, st->screen);
          *ap = 0;
          continue;
        }
        // Equal alphas mean that the destination has no weight, so the source colour stands and
        // the read is saved.
        if (aResult != aSrc) {
          readPixel<M>(row, x, cDest);
          c[0] = alphaNoBlendColor(aResult, aSrc, c[0], cDest[0]);
          if constexpr (nc == 3) {
            c[1] = alphaNoBlendColor(aResult, aSrc, c[1], cDest[1]);
            c[2] = alphaNoBlendColor(aResult, aSrc, c[2], cDest[2]);
          }
        }
        applyTransfer<M>(st, c);
        writePixel<M>(row, x, y, c, st->screen);
        *ap = (unsigned char)aResult;
      }
    }
    // Counted in a local and added once per part, which keeps the shared counter out of the pixel
    // loop.
    pipe->routeCounts->solidRuns += solidRuns;
  };
  auto parts = [&](auto hasAlpha, auto solidTag) {
    // An empty core, c0 > c1, marks a row without one; the whole span then goes through its shape
    // bytes.
    if (c0 > c1) {
      loop(hasAlpha, solidTag, x0, x1, shape);
      return;
    }
    if (x0 < c0) loop(hasAlpha, solidTag, x0, c0 - 1, shape);
    loop(hasAlpha, solidTag, c0, c1, nullptr);
    // Shape bytes are indexed from x0 even though those of the core are skipped: with x0 = 10 and
    // c1 = 90 the right edge starts at shape + 81.
    if (c1 < x1) loop(hasAlpha, solidTag, c1 + 1, x1, shape + (c1 + 1 - x0));
  };
  using yes = std::true_type;
  using no = std::false_type;
  // The tags turn run-time facts into template constants, so each combination gets its own copy of
  // the loop.
  if constexpr (M == Mono1) {
    // Mono1 members never write an alpha plane, nor solid runs.
    parts(no{}, no{});
  } else if constexpr (Masked) {
    if (a0) parts(yes{}, no{});
    else parts(no{}, no{});
  } else if (a0) {
    if (solid) parts(yes{}, yes{});
    else parts(yes{}, no{});
  } else {
    if (solid) parts(no{}, yes{});
    else parts(no{}, no{});
  }
}

// The Simple member's spans without colours, the colour's transfer done once.
template <RasterColorMode M> void pipeRunSimpleSpans(RasterPipe *pipe, const RasterPipeSpan *spans, int n) {
  RasterBitmap *const bitmap = pipe->bitmap;
  RasterState *const st = pipe->state;
  unsigned char c[3] = {pipe->constColor[0], pipe->constColor[1], pipe->constColor[2]};
  applyTransfer<M>(st, c);
  const bool alpha = bitmap->alpha != nullptr;
  long solidRuns = 0;
  for (int i = 0; i < n; ++i) {
    const int y = spans[i].y, x0 = spans[i].x0, x1 = spans[i].x1;
    // Empty spans must be dropped here, because both fillRun and memset take a length computed
    // from the ends.
    if (x0 > x1) continue;
    unsigned char *const row = bitmap->row(y);
    if constexpr (M == Mono1) {
      for (int x = x0; x <= x1; ++x) writePixel<M>(row, x, y, c, st->screen);
    } else {
      fillRun<M>(pipe, row, x0, x1, c);
      ++solidRuns;
    }
    if (alpha) memset(bitmap->alphaRow(y) + x0, 255, x1 - x0 + 1);
  }
  pipe->routeCounts->solidRuns += solidRuns;
}

// Any other member: one draw a span.
void pipeRunSpansByOne(RasterPipe *pipe, const RasterPipeSpan *spans, int n) {
  for (int i = 0; i < n; ++i) pipe->draw(spans[i].x0, spans[i].x1, spans[i].y, nullptr, nullptr);
}

template <RasterColorMode M, bool Masked>
void pipeRunShaped(RasterPipe *pipe, int x0, int x1, int y, unsigned char *shape, unsigned char *colors) {
  // Core 1..0 is empty, so the span is drawn as one part.
  pipeRunShapedRow<M, Masked>(pipe, x0, x1, y, shape, colors, 1, 0);
}

template <RasterColorMode M, bool Masked>
void pipeRunShapedCored(RasterPipe *pipe, int x0, int c0, int c1, int x1, int y, unsigned char *shape) {
  // A cored row has no per-pixel colours; it is drawn in the pipe's constant colour.
  pipeRunShapedRow<M, Masked>(pipe, x0, x1, y, shape, nullptr, c0, c1);
}

// Any other member: the edges and the core as three draws.
void pipeRunCoredByParts(RasterPipe *pipe, int x0, int c0, int c1, int x1, int y, unsigned char *shape) {
  if (x0 < c0) pipe->draw(x0, c0 - 1, y, shape, nullptr);
  // The null shape stands for full coverage, so the core's shape bytes are not read here either.
  // The core is never empty, hence no test.
  pipe->draw(c0, c1, y, nullptr, nullptr);
  if (c1 < x1) pipe->draw(c1 + 1, x1, y, shape + (c1 + 1 - x0), nullptr);
}

} // namespace

// Gives each static member of RasterPipe a body that forwards to a template of the unnamed
// namespace. Calls with two template arguments are wrapped in parentheses below, since the
// preprocessor would otherwise split them at the comma.
#define RASTER_PIPE_MEMBER(name, call)                                                                                 \
  void RasterPipe::name(RasterPipe *p, int x0, int x1, int y, unsigned char *s, unsigned char *c) {                    \
    call(p, x0, x1, y, s, c);                                                                                          \
  }

RASTER_PIPE_MEMBER(pipeRunMono1, pipeRunGeneral<Mono1>)
RASTER_PIPE_MEMBER(pipeRunMono8, pipeRunGeneral<Mono8>)
RASTER_PIPE_MEMBER(pipeRunRGB8, pipeRunGeneral<RGB8>)
RASTER_PIPE_MEMBER(pipeRunBGR8, pipeRunGeneral<BGR8>)
RASTER_PIPE_MEMBER(pipeRunSimpleMono1, pipeRunSimple<Mono1>)
RASTER_PIPE_MEMBER(pipeRunSimpleMono8, pipeRunSimple<Mono8>)
RASTER_PIPE_MEMBER(pipeRunSimpleRGB8, pipeRunSimple<RGB8>)
RASTER_PIPE_MEMBER(pipeRunSimpleBGR8, pipeRunSimple<BGR8>)
// The Shape members are the AA members at constant alpha 255.
RASTER_PIPE_MEMBER(pipeRunShapeMono1, (pipeRunShaped<Mono1, false>))
RASTER_PIPE_MEMBER(pipeRunShapeMono8, (pipeRunShaped<Mono8, false>))
RASTER_PIPE_MEMBER(pipeRunShapeRGB8, (pipeRunShaped<RGB8, false>))
RASTER_PIPE_MEMBER(pipeRunShapeBGR8, (pipeRunShaped<BGR8, false>))
RASTER_PIPE_MEMBER(pipeRunAAMono1, (pipeRunShaped<Mono1, false>))
RASTER_PIPE_MEMBER(pipeRunAAMono8, (pipeRunShaped<Mono8, false>))
RASTER_PIPE_MEMBER(pipeRunAARGB8, (pipeRunShaped<RGB8, false>))
RASTER_PIPE_MEMBER(pipeRunAABGR8, (pipeRunShaped<BGR8, false>))
RASTER_PIPE_MEMBER(pipeRunShapeMaskedMono8, (pipeRunShaped<Mono8, true>))
RASTER_PIPE_MEMBER(pipeRunShapeMaskedRGB8, (pipeRunShaped<RGB8, true>))
RASTER_PIPE_MEMBER(pipeRunAAMaskedMono8, (pipeRunShaped<Mono8, true>))
RASTER_PIPE_MEMBER(pipeRunAAMaskedRGB8, (pipeRunShaped<RGB8, true>))
