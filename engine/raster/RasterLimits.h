#pragma once

#include "raster/RasterTypes.h"

#include <atomic>

// Most segments that a flattened or outlined path may hold, and most
// crossing records that one scanner keeps (8M segments, 32M crossings of
// 16 bytes): far beyond real pages, far below exhausting memory. A fill,
// stroke or clip whose path needs more is refused, and nothing is drawn.
constexpr int rasterDefaultMaxPathSegments = 1 << 23;
constexpr int rasterDefaultMaxCrossings = 1 << 25;

// The limits in force; tests lower them to reach the refusal cheaply.
extern std::atomic<int> rasterMaxPathSegments;
extern std::atomic<int> rasterMaxCrossings;

// Most crossings that a scanner sorts through a copy (16 bytes each); more
// are sorted in place, slower but never held twice.
constexpr int rasterDefaultMaxSortScratch = 1 << 20;
extern std::atomic<int> rasterMaxSortScratch;

// Reports a path refused for its size and gives rasterErrPathTooComplex.
int rasterRefuseComplexPath();
