/*
 * Looks up libjpeg's functions by name at run time and hands them out as one table of function
 * pointers.
 */
#include "pdf/filter/JpegLibrary.h"

#include "util/LazyLibrary.h"

const JpegLibrary *jpegLibrary() {
  static LazyLibrary library(ZZ_JPEG_SONAME);
  static JpegLibrary lib;
  // Evaluated once, on the first call, so a failed lookup is not tried again; the chain stops at
  // the first name that can't be found.
  static const bool ok =
      library.get(&lib.stdError, "jpeg_std_error") && library.get(&lib.resyncToRestart, "jpeg_resync_to_restart") &&
      library.get(&lib.createDecompress, "jpeg_CreateDecompress") && library.get(&lib.readHeader, "jpeg_read_header") &&
      library.get(&lib.startDecompress, "jpeg_start_decompress") &&
      library.get(&lib.readScanlines, "jpeg_read_scanlines") &&
      library.get(&lib.destroyDecompress, "jpeg_destroy_decompress") &&
      library.get(&lib.createCompress, "jpeg_CreateCompress") && library.get(&lib.setDefaults, "jpeg_set_defaults") &&
      library.get(&lib.setQuality, "jpeg_set_quality") && library.get(&lib.startCompress, "jpeg_start_compress") &&
      library.get(&lib.writeScanlines, "jpeg_write_scanlines") &&
      library.get(&lib.finishCompress, "jpeg_finish_compress") &&
      library.get(&lib.destroyCompress, "jpeg_destroy_compress");
  // A partly filled table is never handed out, so callers need to test only this one pointer.
  return ok ? &lib : nullptr;
}
