// Decoders that read an image row by row and deliver a rectangle of it
// reduced to a requested size (never larger than the image), into memory
// or appended to a block stream. Reduction averages the source pixels
// under each target pixel: by exact area (in 1/1024 units) when allowed and
// the reduction is at most 63 source pixels a target pixel, else by whole
// source pixels.
//
// Rows that the source cannot deliver are zero bytes (transparent where
// there is alpha), and once one is missing the source is not asked again.
// *missingRows, when given, is non-zero when any row was missing, so that a
// caller never takes a short image for a complete one.
#pragma once

class CachedBlockStream;
class Function;
class Stream;

typedef int (*DownSampleRowSource)(void *data, unsigned char *colorLine, unsigned char *alphaLine);

// From a row source of 8-bit samples: components 1 or 3 (+ alpha).
unsigned char *MakeDownSampledImage_3(DownSampleRowSource src, void *srcData, int srcWidth, int srcHeight, int dstWidth,
                                      int dstHeight, int nComps, int x0, int y0, int x1, int y1, int hasAlpha,
                                      CachedBlockStream *out, int (*abortCheck)(void *), void *abortData, int smooth,
                                      int *missingRows = nullptr);

// From a stream of 8-bit rows (colour, then alpha when hasAlpha):
// components 1, 3 or 4; four become RGB. transfer (4 functions, may be
// NULL) passes each colour value through f(v / 255) * 255.
unsigned char *MakeDownSampledImage_4(Stream *str, int srcWidth, int srcHeight, int dstWidth, int dstHeight, int nComps,
                                      Function **transfer, int x0, int y0, int x1, int y1, int hasAlpha,
                                      CachedBlockStream *out, int (*abortCheck)(void *), void *abortData, int smooth,
                                      int *missingRows = nullptr);

// From a stream of packed single-component rows of 1, 2, 4 or 8 bits,
// each sample through lookup (2^bits entries of nOut bytes; NULL: the
// sample value itself for nOut 1, zero bytes for nOut 3).
unsigned char *MakeDownSampledImage_1(Stream *str, int srcWidth, int srcHeight, int dstWidth, int dstHeight, int nOut,
                                      int bits, unsigned char *lookup, int x0, int y0, int x1, int y1,
                                      CachedBlockStream *out, int (*abortCheck)(void *), void *abortData, int smooth,
                                      int *missingRows = nullptr);

// Reads one packed row into raw (rowBytes) and unpacks its first n samples
// into out (1-bit rows write whole groups of 8). NULL when the row was
// short; out then holds zeros where data was missing.
unsigned char *GetImageLine(Stream *str, unsigned char *raw, int rowBytes, int bits, int n, unsigned char *out);

// Packed 1-bit images reduced by area whose target columns each end on a
// whole source column (their own, shorter road), on this thread; tests
// read it to show that the road is taken.
extern thread_local long rasterDownSampleWholeColumnImages;

// Largest source row or image side the decoders accept.
constexpr int rasterDownSampleMaxSide = 1 << 24;
