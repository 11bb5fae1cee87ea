// FreeType, loaded the first time one of its functions is called: a start,
// and every run that draws no glyph and reads no font file through it (text
// of most pages, info, fonts), never loads it nor the libraries it needs.
//
// The engine calls FreeType's functions by their own names; what links the
// engine links no FreeType but the definitions below, each of which hands
// the call to the library's function of that name (the library loaded once,
// each function looked up once). Where another library of the same process
// links FreeType itself and ends up calling one of these, it reaches the
// same FreeType through them. Without the library every call fails as
// FreeType would (an error code, no glyph, no name); the engine already
// copes with a FreeType that cannot open a font.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "util/LazyLibrary.h"

namespace {

LazyLibrary &freeType() {
  static LazyLibrary library(ZZ_FREETYPE_SONAME);
  return library;
}

constexpr FT_Error missing = FT_Err_Cannot_Open_Resource;

} // namespace

// Each forwarder keeps the function it found in a static of its own.
#define ZZ_REAL(name) static auto *const fn = freeType().function<decltype(name)>(#name)

FT_Error FT_Init_FreeType(FT_Library *alibrary) {
  ZZ_REAL(FT_Init_FreeType);
  if (!fn) {
    *alibrary = nullptr;
    return missing;
  }
  return fn(alibrary);
}

FT_Error FT_Done_FreeType(FT_Library library) {
  ZZ_REAL(FT_Done_FreeType);
  return fn ? fn(library) : missing;
}

void FT_Library_Version(FT_Library library, FT_Int *amajor, FT_Int *aminor, FT_Int *apatch) {
  ZZ_REAL(FT_Library_Version);
  if (fn) {
    fn(library, amajor, aminor, apatch);
    return;
  }
  *amajor = *aminor = *apatch = 0;
}

FT_Error FT_New_Face(FT_Library library, const char *filepathname, FT_Long face_index, FT_Face *aface) {
  ZZ_REAL(FT_New_Face);
  if (!fn) {
    *aface = nullptr;
    return missing;
  }
  return fn(library, filepathname, face_index, aface);
}

FT_Error FT_New_Memory_Face(FT_Library library, const FT_Byte *file_base, FT_Long file_size, FT_Long face_index,
                            FT_Face *aface) {
  ZZ_REAL(FT_New_Memory_Face);
  if (!fn) {
    *aface = nullptr;
    return missing;
  }
  return fn(library, file_base, file_size, face_index, aface);
}

FT_Error FT_Done_Face(FT_Face face) {
  ZZ_REAL(FT_Done_Face);
  return fn ? fn(face) : missing;
}

FT_Error FT_Set_Char_Size(FT_Face face, FT_F26Dot6 char_width, FT_F26Dot6 char_height, FT_UInt horz_resolution,
                          FT_UInt vert_resolution) {
  ZZ_REAL(FT_Set_Char_Size);
  return fn ? fn(face, char_width, char_height, horz_resolution, vert_resolution) : missing;
}

FT_Error FT_Select_Charmap(FT_Face face, FT_Encoding encoding) {
  ZZ_REAL(FT_Select_Charmap);
  return fn ? fn(face, encoding) : missing;
}

void FT_Set_Transform(FT_Face face, FT_Matrix *matrix, FT_Vector *delta) {
  ZZ_REAL(FT_Set_Transform);
  if (fn) fn(face, matrix, delta);
}

FT_Error FT_Load_Glyph(FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags) {
  ZZ_REAL(FT_Load_Glyph);
  return fn ? fn(face, glyph_index, load_flags) : missing;
}

FT_Error FT_Render_Glyph(FT_GlyphSlot slot, FT_Render_Mode render_mode) {
  ZZ_REAL(FT_Render_Glyph);
  return fn ? fn(slot, render_mode) : missing;
}

FT_Error FT_Get_Glyph(FT_GlyphSlot slot, FT_Glyph *aglyph) {
  ZZ_REAL(FT_Get_Glyph);
  if (!fn) {
    *aglyph = nullptr;
    return missing;
  }
  return fn(slot, aglyph);
}

void FT_Done_Glyph(FT_Glyph glyph) {
  ZZ_REAL(FT_Done_Glyph);
  if (fn) fn(glyph);
}

FT_Error FT_Outline_Decompose(FT_Outline *outline, const FT_Outline_Funcs *func_interface, void *user) {
  ZZ_REAL(FT_Outline_Decompose);
  return fn ? fn(outline, func_interface, user) : missing;
}

FT_Error FT_Get_Advance(FT_Face face, FT_UInt gindex, FT_Int32 load_flags, FT_Fixed *padvance) {
  ZZ_REAL(FT_Get_Advance);
  return fn ? fn(face, gindex, load_flags, padvance) : missing;
}

FT_UInt FT_Get_Char_Index(FT_Face face, FT_ULong charcode) {
  ZZ_REAL(FT_Get_Char_Index);
  return fn ? fn(face, charcode) : 0;
}

FT_UInt FT_Get_Name_Index(FT_Face face, const FT_String *glyph_name) {
  ZZ_REAL(FT_Get_Name_Index);
  return fn ? fn(face, glyph_name) : 0;
}

FT_Error FT_Get_Glyph_Name(FT_Face face, FT_UInt glyph_index, FT_Pointer buffer, FT_UInt buffer_max) {
  ZZ_REAL(FT_Get_Glyph_Name);
  if (fn) return fn(face, glyph_index, buffer, buffer_max);
  if (buffer && buffer_max > 0) *(char *)buffer = 0;
  return missing;
}

FT_ULong FT_Get_First_Char(FT_Face face, FT_UInt *agindex) {
  ZZ_REAL(FT_Get_First_Char);
  if (!fn) {
    *agindex = 0;
    return 0;
  }
  return fn(face, agindex);
}

FT_ULong FT_Get_Next_Char(FT_Face face, FT_ULong char_code, FT_UInt *agindex) {
  ZZ_REAL(FT_Get_Next_Char);
  if (!fn) {
    *agindex = 0;
    return 0;
  }
  return fn(face, char_code, agindex);
}

const char *FT_Get_Postscript_Name(FT_Face face) {
  ZZ_REAL(FT_Get_Postscript_Name);
  return fn ? fn(face) : nullptr;
}

void *FT_Get_Sfnt_Table(FT_Face face, FT_Sfnt_Tag tag) {
  ZZ_REAL(FT_Get_Sfnt_Table);
  return fn ? fn(face, tag) : nullptr;
}

#undef ZZ_REAL
