// libpng, loaded the first time a picture is read or written: a zzpdf run
// that writes no PNG (text, info, fonts, save...) never loads it.
//
// PngFile.cc calls libpng's functions by their own names; what links this
// library links no libpng but the definitions below, each of which hands the
// call to the library's function of that name (the library loaded once, each
// function looked up once). Without the library no read or write structure
// is made, so PngFile.cc reports the failure before any other call.
#include <png.h>

#include "util/LazyLibrary.h"

namespace {

LazyLibrary &libpng() {
  static LazyLibrary library(ZZ_PNG_SONAME);
  return library;
}

} // namespace

// Each forwarder keeps the function it found in a static of its own.
#define ZZ_REAL(name) static auto *const fn = libpng().function<decltype(name)>(#name)

png_structp png_create_read_struct(png_const_charp user_png_ver, png_voidp error_ptr, png_error_ptr error_fn,
                                   png_error_ptr warn_fn) {
  ZZ_REAL(png_create_read_struct);
  return fn ? fn(user_png_ver, error_ptr, error_fn, warn_fn) : nullptr;
}

png_structp png_create_write_struct(png_const_charp user_png_ver, png_voidp error_ptr, png_error_ptr error_fn,
                                    png_error_ptr warn_fn) {
  ZZ_REAL(png_create_write_struct);
  return fn ? fn(user_png_ver, error_ptr, error_fn, warn_fn) : nullptr;
}

png_infop png_create_info_struct(png_const_structrp png_ptr) {
  ZZ_REAL(png_create_info_struct);
  return fn ? fn(png_ptr) : nullptr;
}

void png_destroy_read_struct(png_structpp png_ptr_ptr, png_infopp info_ptr_ptr, png_infopp end_info_ptr_ptr) {
  ZZ_REAL(png_destroy_read_struct);
  if (fn) fn(png_ptr_ptr, info_ptr_ptr, end_info_ptr_ptr);
}

void png_destroy_write_struct(png_structpp png_ptr_ptr, png_infopp info_ptr_ptr) {
  ZZ_REAL(png_destroy_write_struct);
  if (fn) fn(png_ptr_ptr, info_ptr_ptr);
}

jmp_buf *png_set_longjmp_fn(png_structrp png_ptr, png_longjmp_ptr longjmp_fn, size_t jmp_buf_size) {
  ZZ_REAL(png_set_longjmp_fn);
  return fn ? fn(png_ptr, longjmp_fn, jmp_buf_size) : nullptr;
}

void png_init_io(png_structrp png_ptr, png_FILE_p fp) {
  ZZ_REAL(png_init_io);
  if (fn) fn(png_ptr, fp);
}

void png_read_info(png_structrp png_ptr, png_inforp info_ptr) {
  ZZ_REAL(png_read_info);
  if (fn) fn(png_ptr, info_ptr);
}

png_uint_32 png_get_image_width(png_const_structrp png_ptr, png_const_inforp info_ptr) {
  ZZ_REAL(png_get_image_width);
  return fn ? fn(png_ptr, info_ptr) : 0;
}

png_uint_32 png_get_image_height(png_const_structrp png_ptr, png_const_inforp info_ptr) {
  ZZ_REAL(png_get_image_height);
  return fn ? fn(png_ptr, info_ptr) : 0;
}

png_byte png_get_color_type(png_const_structrp png_ptr, png_const_inforp info_ptr) {
  ZZ_REAL(png_get_color_type);
  return fn ? fn(png_ptr, info_ptr) : 0;
}

png_uint_32 png_get_valid(png_const_structrp png_ptr, png_const_inforp info_ptr, png_uint_32 flag) {
  ZZ_REAL(png_get_valid);
  return fn ? fn(png_ptr, info_ptr, flag) : 0;
}

size_t png_get_rowbytes(png_const_structrp png_ptr, png_const_inforp info_ptr) {
  ZZ_REAL(png_get_rowbytes);
  return fn ? fn(png_ptr, info_ptr) : 0;
}

void png_set_expand(png_structrp png_ptr) {
  ZZ_REAL(png_set_expand);
  if (fn) fn(png_ptr);
}

void png_set_strip_16(png_structrp png_ptr) {
  ZZ_REAL(png_set_strip_16);
  if (fn) fn(png_ptr);
}

void png_set_gray_to_rgb(png_structrp png_ptr) {
  ZZ_REAL(png_set_gray_to_rgb);
  if (fn) fn(png_ptr);
}

void png_set_background(png_structrp png_ptr, png_const_color_16p background_color, int background_gamma_code,
                        int need_expand, double background_gamma) {
  ZZ_REAL(png_set_background);
  if (fn) fn(png_ptr, background_color, background_gamma_code, need_expand, background_gamma);
}

int png_set_interlace_handling(png_structrp png_ptr) {
  ZZ_REAL(png_set_interlace_handling);
  return fn ? fn(png_ptr) : 1;
}

void png_read_update_info(png_structrp png_ptr, png_inforp info_ptr) {
  ZZ_REAL(png_read_update_info);
  if (fn) fn(png_ptr, info_ptr);
}

void png_read_image(png_structrp png_ptr, png_bytepp image) {
  ZZ_REAL(png_read_image);
  if (fn) fn(png_ptr, image);
}

void png_read_end(png_structrp png_ptr, png_inforp info_ptr) {
  ZZ_REAL(png_read_end);
  if (fn) fn(png_ptr, info_ptr);
}

void png_set_IHDR(png_const_structrp png_ptr, png_inforp info_ptr, png_uint_32 width, png_uint_32 height, int bit_depth,
                  int color_type, int interlace_method, int compression_method, int filter_method) {
  ZZ_REAL(png_set_IHDR);
  if (fn)
    fn(png_ptr, info_ptr, width, height, bit_depth, color_type, interlace_method, compression_method, filter_method);
}

void png_write_info(png_structrp png_ptr, png_const_inforp info_ptr) {
  ZZ_REAL(png_write_info);
  if (fn) fn(png_ptr, info_ptr);
}

void png_set_filter(png_structrp png_ptr, int method, int filters) {
  ZZ_REAL(png_set_filter);
  if (fn) fn(png_ptr, method, filters);
}

void png_set_compression_level(png_structrp png_ptr, int level) {
  ZZ_REAL(png_set_compression_level);
  if (fn) fn(png_ptr, level);
}

void png_set_compression_strategy(png_structrp png_ptr, int strategy) {
  ZZ_REAL(png_set_compression_strategy);
  if (fn) fn(png_ptr, strategy);
}

void png_write_row(png_structrp png_ptr, png_const_bytep row) {
  ZZ_REAL(png_write_row);
  if (fn) fn(png_ptr, row);
}

void png_write_end(png_structrp png_ptr, png_inforp info_ptr) {
  ZZ_REAL(png_write_end);
  if (fn) fn(png_ptr, info_ptr);
}

#undef ZZ_REAL
