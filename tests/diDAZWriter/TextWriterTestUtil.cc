/*
 * Builds small TrueType fonts and opens a PDF that can use them, so that text-writing tests run on
 * known glyphs. The spec functions describe fonts whose glyph indices follow the order of adding.
 * TextWriterDoc writes the fonts and the document to its folder, puts the font paths into the
 * configuration, loads the parameters and only then opens the document. After edits, save returns
 * the bytes of the incremental save, while text and entry turn objects into strings for
 * comparison.
 */
#include "TextWriterTestUtil.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/core/Object.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"

namespace twtest {

namespace {

zztest::TTGlyph glyph(int advance, bool visible = true) {
  zztest::TTGlyph g;
  g.advance = advance;
  // The box leaves 50 units at each side, so a visible glyph needs an advance above 100; 600 gives
  // a box from 50 to 550.
  if (visible) g.rects = {{50, 0, advance - 50, 700}};
  return g;
}

void addLatin(zztest::TrueTypeSpec &s) {
  auto add = [&](int c, int advance, bool visible = true) {
    // The index is taken before the glyph is appended, so glyph 0 must already be there: 'A'
    // becomes 1, 'B' 2 and the space 3.
    s.cmap[c] = (int)s.glyphs.size();
    s.glyphs.push_back(glyph(advance, visible));
  };
  add('A', 600);
  add('B', 700);
  add(' ', 250, false);
  for (int c = '1'; c <= '3'; ++c) add(c, 500);
  add('(', 300);
  add(')', 300);
  for (int c = 'a'; c <= 'z'; ++c) add(c, 500);
}

} // namespace

zztest::TrueTypeSpec latinSpec() {
  zztest::TrueTypeSpec s;
  s.glyphs = {glyph(500)};
  addLatin(s);
  s.names = {{3, 1, 0x409, 1, zztest::utf16be("Latin Test")}, {3, 1, 0x409, 6, zztest::utf16be("LatinTest")}};
  return s;
}

zztest::TrueTypeSpec hebrewSpec() {
  zztest::TrueTypeSpec s = latinSpec();
  for (int c = 0x5d0; c <= 0x5d4; ++c) {
    s.cmap[c] = (int)s.glyphs.size();
    s.glyphs.push_back(glyph(550));
  }
  s.names = {{3, 1, 0x409, 1, zztest::utf16be("Hebrew Test")}, {3, 1, 0x409, 6, zztest::utf16be("HebrewTest")}};
  return s;
}

zztest::TrueTypeSpec cjkSpec() {
  zztest::TrueTypeSpec s;
  s.glyphs = {glyph(1000)};
  s.cmap['A'] = 1;
  s.glyphs.push_back(glyph(600));
  s.cmap['B'] = 2;
  s.glyphs.push_back(glyph(700));
  // The last code does not fit in 16 bits, so the font also covers a character outside the basic
  // plane.
  for (int c : {0x4e00, 0x4e8c, 0x3042, 0xac00, 0x20000}) {
    s.cmap[c] = (int)s.glyphs.size();
    s.glyphs.push_back(glyph(1000));
  }
  s.names = {{3, 1, 0x409, 1, zztest::utf16be("CJK Test")}, {3, 1, 0x409, 6, zztest::utf16be("CJKTest")}};
  return s;
}

TextWriterDoc::TextWriterDoc(const std::map<std::string, std::string> &fontFiles, const std::string &lines,
                             const std::string &pdf) {
  std::string config = lines;
  for (auto &[name, bytes] : fontFiles) {
    const std::string p = dir.write(name, bytes);
    const std::string key = "{" + name + "}";
    // Replaces every {name} with the quoted path of the file just written. The search restarts
    // from the beginning each time, so a path must not contain its own key.
    for (size_t at; (at = config.find(key)) != std::string::npos;) config.replace(at, key.size(), "\"" + p + "\"");
  }
  params = std::make_unique<zztest::EngineParams>(config);
  const std::string doc = dir.write("doc.pdf", pdf.empty() ? zztest::PdfBuilder::simpleDocument(1) : pdf);
  file = std::make_unique<wtest::EditedFile>(doc);
}

TextWriterDoc::~TextWriterDoc() {
  // The document and its fonts go before the parameters.
  file.reset();
  params.reset();
}

std::string TextWriterDoc::save() {
  const std::string out = dir.file("saved.pdf");
  if (!file->exporter.SaveIncremental(out.c_str(), 0)) return "";
  std::ifstream in(out, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string text(const Object &o) {
  XBuffer b(0u, 0u);
  XPDObj rec;
  Object copy;
  o.copy(&copy);
  rec.WriteObject2Buffer(&b, copy, false);
  // The data pointer may be null, and a std::string must not be built from null, so an empty
  // literal stands in.
  return std::string(static_cast<const char *>(b.GetData()) ? static_cast<const char *>(b.GetData()) : "",
                     b.GetLength());
}

std::string entry(const Object &dict, const char *key) {
  if (!dict.isDict()) return "(no dictionary)";
  bool present = false;
  // Looks for the key itself first, so an entry whose value is null is not reported as missing.
  for (int i = 0; i < dict.dictGetLength(); ++i) present |= !strcmp(dict.dictGetKey(i), key);
  if (!present) return "(none)";
  Object v;
  dict.dictLookup(key, &v);
  return text(v);
}

} // namespace twtest
