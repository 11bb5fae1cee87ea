// libjpeg's functions, the library loaded the first time an image is
// decoded or encoded with it: a start, and every document without a JPEG
// image, never load it.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

struct JpegLibrary {
  decltype(&jpeg_std_error) stdError;
  decltype(&jpeg_resync_to_restart) resyncToRestart;
  // Decoding.
  decltype(&jpeg_CreateDecompress) createDecompress;
  decltype(&jpeg_read_header) readHeader;
  decltype(&jpeg_start_decompress) startDecompress;
  decltype(&jpeg_read_scanlines) readScanlines;
  decltype(&jpeg_destroy_decompress) destroyDecompress;
  // Encoding.
  decltype(&jpeg_CreateCompress) createCompress;
  decltype(&jpeg_set_defaults) setDefaults;
  decltype(&jpeg_set_quality) setQuality;
  decltype(&jpeg_start_compress) startCompress;
  decltype(&jpeg_write_scanlines) writeScanlines;
  decltype(&jpeg_finish_compress) finishCompress;
  decltype(&jpeg_destroy_compress) destroyCompress;
};

// NULL when the library or one of these functions is missing.
const JpegLibrary *jpegLibrary();
