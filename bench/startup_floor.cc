// The least a process needs to do what a one-glyph render does, with the same
// libraries and nothing of the engine: load FreeType, draw "A" at 24 pt from
// the given font file onto a white 200 x 200 picture and write it as PNG.
// bench_startup runs it as the floor a one-glyph render cannot go below.
// Usage: startup_floor FONT OUT.png
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  const int size = 200;
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face)) return 1;
  if (FT_Set_Char_Size(face, 0, 24 * 64, 72, 72) || FT_Load_Char(face, 'A', FT_LOAD_RENDER)) return 1;
  // Plain C allocation: the floor carries no C++ runtime.
  auto *pixels = static_cast<unsigned char *>(std::malloc((size_t)size * size * 3));
  if (!pixels) return 1;
  std::memset(pixels, 255, (size_t)size * size * 3);
  const FT_GlyphSlot g = face->glyph;
  for (int y = 0; y < (int)g->bitmap.rows; ++y) {
    for (int x = 0; x < (int)g->bitmap.width; ++x) {
      const int px = 50 + g->bitmap_left + x, py = 100 - g->bitmap_top + y;
      if (px < 0 || py < 0 || px >= size || py >= size) continue;
      const unsigned char v = 255 - g->bitmap.buffer[y * g->bitmap.pitch + x];
      for (int c = 0; c < 3; ++c) pixels[((size_t)py * size + px) * 3 + c] = v;
    }
  }
  // Made anew, as the render makes its output.
  unlink(argv[2]);
  FILE *f = std::fopen(argv[2], "wb");
  if (!f) return 1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    std::fclose(f);
    return 1;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_strategy(png, 0);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) png_write_row(png, pixels + (size_t)y * size * 3);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::free(pixels);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return std::fclose(f) == 0 ? 0 : 1;
}
