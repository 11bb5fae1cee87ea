// Reading and writing RGB pictures as PNG files (libpng), for the rendering
// tests, the golden images and zzpdf render.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zztest {

// An RGB picture, three bytes a pixel, rows top to bottom without padding.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

// Reads any PNG (palette, gray, 16-bit and alpha are brought to RGB8, alpha
// composed over white). False with *err set when the file cannot be read.
bool readPng(const std::string &path, RgbImage *img, std::string *err);
// The same with transparency kept apart: alpha gets one byte a pixel when
// the file has an alpha channel or a transparent colour (the colours then
// stay as stored), and stays empty otherwise.
bool readPng(const std::string &path, RgbImage *img, std::vector<unsigned char> *alpha, std::string *err);

// Opens a picture file for writing ("wb"). A plain file already there with
// no other name is removed first and made anew: truncating it makes the
// file system write its blocks out before the new data, and wait for the
// previous run's writing, a few tenths of a millisecond a page. Links and
// files with other names are written through, as fopen does; a file that may
// not be written is refused, as fopen refuses it.
FILE *createFileAnew(const std::string &path);

// Writes w x h RGB8 pixels whose rows are rowStep bytes apart. False with
// *err set on failure (the partial file is removed).
bool writePng(const std::string &path, int w, int h, const unsigned char *rgb, int rowStep, std::string *err);

} // namespace zztest
