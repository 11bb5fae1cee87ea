#pragma once

#include "raster/RasterTypes.h"

class RasterBitmap;
class RasterState;
struct RasterPipe;

// How often the fast routes inside the pipes and the coverage stage were
// taken; tests read them to show that each route is reached.
struct RasterRouteCounts {
  long solidRuns = 0;  // runs written in one colour, without blending
  long emptyCells = 0; // groups of pixels with no covered sub-pixel
  long fullCells = 0;  // groups of pixels with every sub-pixel covered
  long rangedRows = 0; // anti-aliased rows drawn as several separate ranges
  long fullRuns = 0;   // fully covered runs drawn without shape bytes
  long cores = 0;      // covered cores of rows drawn without counting coverage
  long spanRows = 0;   // rows with a core drawn from their sub-rows' spans, without bit rows
  long pieceRows = 0;  // rows of several pieces (as a stroke's sides) drawn so, too
  long glyphBlits = 0; // opaque solid-colour glyphs written by the glyph run
};

enum PipeResultColorKind {
  NoAlphaBlendMono = 0,
  NoAlphaBlendRGB = 1,
  AlphaNoBlendMono = 2,
  AlphaNoBlendRGB = 3,
  AlphaBlendMono = 4,
  AlphaBlendRGB = 5
};

// Draws pixels x0..x1 of row y, all inside the bitmap. shape: one byte a
// pixel from x0, or null for 255 everywhere; colors: one colour a pixel from
// x0 (R, G, B or gray), or null for the constant colour.
typedef void (*RasterPipeRun)(RasterPipe *pipe, int x0, int x1, int y, unsigned char *shape, unsigned char *colors);

// Draws pixels x0..x1 of row y in the constant colour, of which c0..c1
// (x0 <= c0 <= c1 <= x1) are wholly covered: shape bytes from x0 for the
// others (those of c0..c1 are not read).
typedef void (*RasterPipeCoredRun)(RasterPipe *pipe, int x0, int c0, int c1, int x1, int y, unsigned char *shape);

// A span of wholly covered pixels x0..x1 of row y.
struct RasterPipeSpan {
  int y, x0, x1;
};

// Draws n spans in the constant colour, as run does them one by one.
typedef void (*RasterPipeSpansRun)(RasterPipe *pipe, const RasterPipeSpan *spans, int n);

// The pixel pipe of one drawing operation: Raster::pipeInit fills it and
// picks its run function once, then the operation draws its spans through it.
// The run functions read the target and its state at every span, so neither
// may change while the pipe is in use.
struct RasterPipe {
  unsigned char constAlpha;
  unsigned char constColor[3];
  int opaque;
  int opaqueShape;
  PipeResultColorKind resultColorKind;
  int nonIsolatedGroup;
  RasterPipeRun run;
  // A row with a wholly covered core, as inside a large fill, in one call:
  // what run draws for its edges and its core, with one set-up.
  RasterPipeCoredRun coredRun;
  // Spans of many rows in one call, as a fill without anti-aliasing draws
  // them: the Simple members set up once for all.
  RasterPipeSpansRun spansRun;

  // What the run functions draw into and read.
  RasterBitmap *bitmap;
  RasterState *state;
  RasterBitmap *groupBackdrop;
  int groupBackdropX, groupBackdropY;
  RasterRouteCounts *routeCounts;
  // Sixteen pixels of the last solid run's colour, starting at each of the
  // three byte phases (50 bytes), built at the first long run of a colour.
  unsigned char solidWords[50];
  unsigned char solidKey[3];
  bool solidBuilt = false;

  void draw(int x0, int x1, int y, unsigned char *shape, unsigned char *colors) { run(this, x0, x1, y, shape, colors); }
  void drawCored(int x0, int c0, int c1, int x1, int y, unsigned char *shape) {
    coredRun(this, x0, c0, c1, x1, y, shape);
  }
  void drawSpans(const RasterPipeSpan *spans, int n) { spansRun(this, spans, n); }
  // The general function of the target's mode, which every other gives the bytes of.
  RasterPipeRun generalRun() const;

  // The family: a general function per mode, and fast ones for the cases
  // that pipeInit routes to them.
  static void pipeRunMono1(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunMono8(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunRGB8(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunBGR8(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunSimpleMono1(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunSimpleMono8(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunSimpleRGB8(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunSimpleBGR8(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunShapeMono1(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunShapeMono8(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunShapeRGB8(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunShapeBGR8(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunAAMono1(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunAAMono8(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunAARGB8(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunAABGR8(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunShapeMaskedMono8(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunShapeMaskedRGB8(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunAAMaskedMono8(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
  static void pipeRunAAMaskedRGB8(RasterPipe *, int, int, int, unsigned char *, unsigned char *);
};
