// Display fonts: builtin resources and their reuse from /DR, the
// PDFDocEncoding differences, widths arrays, ToUnicode runs and blocks,
// CIDSet bits and subset tags, the second phase of a subset font (font
// file, widths, ToUnicode, /Serial, the font cache), characters above
// U+FFFF, and the descriptor's metrics and flags.
#include <memory>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <unistd.h>

#include "ErrorCapture.h"
#include "PdfBuilder.h"
#include "StreamTestUtil.h"
#include "TextWriterTestUtil.h"
#include "diDAZWriter/PDFDisplayFont.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/core/GCache.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/GfxFont.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

namespace {

using twtest::entry;
using twtest::text;
using twtest::TextWriterDoc;

// /AcroForm /DR of the edited document, resolved.
Object dr(TextWriterDoc &d) {
  // Starts from the trailer's root on each call, so a change made to the form since the last call
  // is seen. With no /AcroForm dictionary or no /DR in it, the caller gets an object that is no
  // dictionary, which the helpers below accept.
  XRef *xref = d.doc()->getXRef();
  Object root, form, out;
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &root);
  root.dictLookup("AcroForm", &form);
  if (form.isDict()) form.dictLookup("DR", &out);
  return out;
}

// References are followed here, so the result shows what a value is but not whether it was shared
// or by which number. A non-dictionary argument gives an empty object, which lets calls be nested
// without a check at each level.
Object lookup(const Object &dict, const char *key) {
  Object v;
  if (dict.isDict()) dict.dictLookup(key, &v);
  return v;
}

// Leaves a reference unresolved, so that a test can tell a numbered object of the file (isRef)
// from one the writer holds in memory (isPtr) and compare identities.
Object lookupNF(const Object &dict, const char *key) {
  Object v;
  if (dict.isDict()) dict.dictLookupNF(key, &v);
  return v;
}

// A stream's decoded bytes.
std::string decoded(const Object &o) {
  // A marker text instead of a crash: a comparison with the expected bytes then fails with a
  // readable message.
  if (!o.isStream()) return "(no stream)";
  Stream *s = o.getStream();
  s->reset();
  std::string out = readAll(s);
  s->close();
  return out;
}

// Makes the Identity-H font and its PDF object, the state the second phase starts from. The name
// must be mapped by a fontFile line in the configuration given to d. EXPECT is used because the
// ASSERT macros need a void function, so callers have to check the result for null themselves.
PDFDisplayFont *subsetFont(TextWriterDoc &d, const char *name = "__DEFAULT_EMBEDDING_TT__") {
  PDFDisplayFont *f = d.tw()->MakeDisplayFont(name, nullptr, "Identity-H");
  EXPECT_NE(f, nullptr);
  if (f) {
    EXPECT_NE(f->CreateFontObject(d.exporter(), nullptr), nullptr);
  }
  return f;
}

TEST(DisplayFontBuiltin, TagsEncodingAndRegistration) {
  TextWriterDoc d({}, "");
  PDFTextExporter *tw = d.tw();
  ASSERT_NE(tw, nullptr);
  GString *tiro = tw->PrepareBuiltinFont("Times-Roman", "PDFDocEncoding", nullptr);
  ASSERT_NE(tiro, nullptr);
  EXPECT_STREQ(tiro->getCString(), "TiRo");
  // No encoding is given here, yet further down this font is expected to share the encoding object
  // of the Times-Roman request.
  GString *helv = tw->PrepareBuiltinFont("Helvetica", nullptr, nullptr);
  ASSERT_NE(helv, nullptr);
  EXPECT_STREQ(helv->getCString(), "Helv");
  GString *mine = tw->PrepareBuiltinFont("Courier", "PDFDocEncoding", "MyCour");
  ASSERT_NE(mine, nullptr);
  EXPECT_STREQ(mine->getCString(), "MyCour");

  // Read after all three requests, so the dictionary must hold every font made so far, not just
  // the last one.
  Object res = dr(d), fonts = lookup(res, "Font");
  Object font = lookup(fonts, "TiRo");
  EXPECT_EQ(entry(font, "Type"), "/Font");
  EXPECT_EQ(entry(font, "Subtype"), "/Type1");
  EXPECT_EQ(entry(font, "Name"), "/TiRo");
  EXPECT_EQ(entry(font, "BaseFont"), "/Times-Roman");
  EXPECT_EQ(entry(font, "Serial"), "0");
  Object enc = lookup(font, "Encoding");
  EXPECT_EQ(entry(enc, "Type"), "/Encoding");
  // One encoding object, registered in /DR and shared by the fonts.
  Object encNF = lookupNF(font, "Encoding"), drEnc = lookupNF(lookup(res, "Encoding"), "PDFDocEncoding");
  ASSERT_TRUE(encNF.isPtr());
  ASSERT_TRUE(drEnc.isPtr());
  // Equal pointers prove a single object. Comparing the resolved dictionaries would also pass for
  // two equal copies.
  EXPECT_EQ(encNF.getPtr(), drEnc.getPtr());
  EXPECT_EQ(lookupNF(lookup(fonts, "Helv"), "Encoding").getPtr(), encNF.getPtr());
  EXPECT_EQ(entry(lookup(fonts, "MyCour"), "BaseFont"), "/Courier");
  XRef *xref = d.doc()->getXRef();
  Object root, form;
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &root);
  root.dictLookup("AcroForm", &form);
  EXPECT_EQ(entry(form, "DA"), "(/Helv 0 Tf 0 g )");
  // The catalog's copy of the form sees the new resources at once.
  Object *cached = d.doc()->getCatalog()->getAcroForm();
  EXPECT_EQ(entry(lookup(lookup(*cached, "DR"), "Font"), "TiRo").substr(0, 2), "<<");

  // Symbol keeps its resource but is no display font.
  const int before = tw->GetNumFonts();
  // The null result speaks of the display font alone: the call still adds Symb to /DR, without an
  // /Encoding, and leaves the font count as it was.
  EXPECT_EQ(tw->PrepareBuiltinFont("Symbol", nullptr, nullptr), nullptr);
  Object symb = lookup(lookup(dr(d), "Font"), "Symb");
  EXPECT_EQ(entry(symb, "BaseFont"), "/Symbol");
  EXPECT_EQ(entry(symb, "Encoding"), "(none)");
  EXPECT_EQ(tw->GetNumFonts(), before);
  EXPECT_EQ(tw->PrepareBuiltinFont("NoSuchFont", nullptr, nullptr), nullptr);

  // A second request makes nothing new.
  const int objects = d.writer()->GetNumPDObj();
  EXPECT_STREQ(tw->PrepareBuiltinFont("Times-Roman", "PDFDocEncoding", nullptr)->getCString(), "TiRo");
  EXPECT_EQ(d.writer()->GetNumPDObj(), objects);
  EXPECT_NE(d.save(), "");
}

TEST(DisplayFontBuiltin, ResourcesOfTheFileAreReused) {
  // Three kinds of resource: Helv is a numbered object whose encoding is the one registered in
  // /DR, TiRo is a numbered object with another encoding, and Cour is a direct dictionary with the
  // right encoding. Object 6 holds a single difference, so its reuse cannot depend on a complete
  // table.
  const std::string pdf = zztest::PdfBuilder::documentWith(
      1, "/AcroForm 4 0 R",
      {{4, "<</Fields[]/DR<</Font<</Helv 5 0 R/TiRo 7 0 R/Cour<</Type/Font/Subtype/Type1/BaseFont/Courier"
           "/Encoding 6 0 R>>>>/Encoding<</PDFDocEncoding 6 0 R>>>>/DA(/Helv 0 Tf 0 g)>>"},
       {5, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding 6 0 R>>"},
       {6, "<</Type/Encoding/Differences[24/breve]>>"},
       {7, "<</Type/Font/Subtype/Type1/BaseFont/Times-Roman/Encoding/WinAnsiEncoding>>"}});
  TextWriterDoc d({}, "", pdf);
  PDFTextExporter *tw = d.tw();
  tw->PrepareDisplayFonts();
  // Counted after PrepareDisplayFonts, so that objects made by that call are not charged to the
  // Helvetica request below.
  const int objects = d.writer()->GetNumPDObj();
  EXPECT_STREQ(tw->PrepareBuiltinFont("Helvetica", "PDFDocEncoding", nullptr)->getCString(), "Helv");
  PDFDisplayFont *helv = tw->GetFont(tw->PrepareBuiltinFontInternal("Helvetica", "PDFDocEncoding", nullptr));
  ASSERT_NE(helv, nullptr);
  ASSERT_TRUE(helv->GetFontObject()->isRef());
  // The display font points at object 5 of the file itself, not at a copy of it.
  EXPECT_EQ(helv->GetFontObject()->getRefNum(), 5);
  EXPECT_EQ(d.writer()->GetNumPDObj(), objects) << "nothing new for a matching resource";

  // Another encoding: a new font under the same name, with the file's
  // encoding object.
  EXPECT_STREQ(tw->PrepareBuiltinFont("Times-Roman", "PDFDocEncoding", nullptr)->getCString(), "TiRo");
  // In the file TiRo was the reference 7 0 R. An in-memory object under the same key shows that
  // the entry was replaced.
  Object tiroNF = lookupNF(lookup(dr(d), "Font"), "TiRo");
  EXPECT_TRUE(tiroNF.isPtr());
  Object enc = lookupNF(lookup(lookup(dr(d), "Font"), "TiRo"), "Encoding");
  ASSERT_TRUE(enc.isRef());
  EXPECT_EQ(enc.getRefNum(), 6);
  // A direct dictionary is not shared.
  EXPECT_STREQ(tw->PrepareBuiltinFont("Courier", "PDFDocEncoding", nullptr)->getCString(), "Cour");
  EXPECT_TRUE(lookupNF(lookup(dr(d), "Font"), "Cour").isPtr());
  EXPECT_NE(d.save(), "");
}

TEST(DisplayFontEncoding, DifferencesStartAt24AndSplitWhereNamesAgree) {
  TextWriterDoc d({}, "");
  // No face is needed: the differences are built without looking at any font file.
  PDFDisplayFont font(nullptr, "Helvetica", nullptr, "PDFDocEncoding", nullptr, nullptr);
  XPDObj *rec = font.CreatePDFDocEncoding(d.exporter());
  const std::string diffs = entry(*rec->GetObj(), "Differences");
  EXPECT_EQ(entry(*rec->GetObj(), "BaseEncoding"), "(none)");
  // A number sets the code of the name after it, and each further name takes the next code. From
  // 24/breve the eight names reach 31 with tilde; 39 then needs a number of its own. From
  // 128/bullet the run reaches zcaron at 158, and 160/Euro starts anew because 159 is skipped.
  const std::string prefix =
      "[24/breve/caron/circumflex/dotaccent/hungarumlaut/ogonek/ring/tilde 39/quotesingle 96/grave"
      " 128/bullet/dagger/daggerdbl/ellipsis/emdash/endash/florin/fraction/guilsinglleft"
      "/guilsinglright/minus/perthousand/quotedblbase/quotedblleft/quotedblright/quoteleft"
      "/quoteright/quotesinglbase/trademark/fi/fl/Lslash/OE/Scaron/Ydieresis/Zcaron/dotlessi"
      "/lslash/oe/scaron/zcaron 160/Euro 164/currency 166/brokenbar 168/dieresis/copyright"
      "/ordfeminine 172/logicalnot 174/registered/macron/degree/plusminus/twosuperior"
      "/threesuperior/acute/mu 183/periodcentered/cedilla/onesuperior/ordmasculine 188"
      "/onequarter/onehalf/threequarters 192/Agrave";
  // Compares up to Agrave; names after it are not checked.
  EXPECT_EQ(diffs.substr(0, prefix.size()), prefix);
}

TEST(DisplayFontWidths, FirstCIDAndArraysOnly) {
  Object array;
  array.initArray(nullptr);
  // Each value packs the CID above the low 16 bits and the width into them. Sorted by CID the list
  // reads 3:500, 4:1000, 5:600, 6:600, 9:0. CID 4 has the default width and is left out, which
  // ends the run begun at 3; 5 and 6 share one array; the width 0 of CID 9 leaves no entry. The
  // input is out of order on purpose of the check, as the result must ascend.
  std::vector<uint64_t> pairs = {(9ull << 16) | 0, (5ull << 16) | 600, (3ull << 16) | 500, (4ull << 16) | 1000,
                                 (6ull << 16) | 600};
  PDFDisplayFont::CreateCIDWidthTable(1000, pairs, &array);
  EXPECT_EQ(text(array), "[3[500] 5[600 600]]");
  Object none;
  none.initArray(nullptr);
  // One width equals the default and the other is 0xffff, which is also left out, so the array
  // stays empty.
  std::vector<uint64_t> defaults = {(1ull << 16) | 1000, (2ull << 16) | 0xffff};
  PDFDisplayFont::CreateCIDWidthTable(1000, defaults, &none);
  EXPECT_EQ(text(none), "[]");
}

TEST(DisplayFontToUnicode, RunsSinglesAndBlocks) {
  TextWriterDoc d({{"latin.ttf", zztest::trueTypeFont(twtest::latinSpec())}},
                  "fontFile __DEFAULT_EMBEDDING_TT__ {latin.ttf}\n");
  const std::string head = "/CIDInit /Procset findresource begin\n12 dict begin\nbegincmap\n/CMapType 2 def\n"
                           "1 begincodespacerange\n<0000><ffff>\nendcodespacerange\n";
  const std::string tail = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  struct Case {
    const char *what;
    std::vector<std::pair<int, int>> entries; // CID, Unicode
    std::string body;
  };
  // Singles are written before ranges. In the second case CID 37 was not added, but 36 and 38 lie
  // as far apart as their characters, so one range spans the gap. A range may only count up in the
  // last byte of its target, so 0xff to 0x100 has to become two singles. Above U+FFFF the target
  // is a surrogate pair: 0x1f600 less 0x10000 is 0xf600, whose upper bits 0x3d give D83D and whose
  // low ten bits 0x200 give DE00.
  const Case cases[] = {
      {"a range and a single",
       {{36, 0x41}, {37, 0x42}, {38, 0x43}, {40, 0x50}},
       "1 beginbfchar\n<0028><0050>\nendbfchar\n1 beginbfrange\n<0024><0026><0041>\nendbfrange\n"},
      {"a gap inside a run", {{36, 0x41}, {38, 0x43}}, "1 beginbfrange\n<0024><0026><0041>\nendbfrange\n"},
      {"the high byte changes", {{36, 0xff}, {37, 0x100}}, "2 beginbfchar\n<0024><00FF>\n<0025><0100>\nendbfchar\n"},
      {"above U+FFFF", {{7, 0x20000}, {8, 0x1f600}}, "2 beginbfchar\n<0007><D840DC00>\n<0008><D83DDE00>\nendbfchar\n"},
  };
  // A fresh font for each set of entries.
  FT_Face face = d.tw()->LoadDisplayTrueTypeFont(d.path("latin.ttf").c_str(), 0, 1);
  auto fontWith = [&](const std::vector<std::pair<int, int>> &entries) {
    auto font =
        std::make_unique<PDFDisplayFont>(face, "T", nullptr, "Identity-H", d.path("latin.ttf").c_str(), nullptr);
    EXPECT_NE(font->CreateFontObject(d.exporter(), nullptr), nullptr);
    // The map is keyed by character and yields the CID, the reverse of the order in which the
    // cases list their pairs.
    for (auto [cid, u] : entries) font->GetCodeMap()->add(u, cid);
    return font;
  };
  for (const Case &c : cases) EXPECT_EQ(fontWith(c.entries)->ToUnicodeText(), head + c.body + tail) << c.what;
  std::vector<std::pair<int, int>> many;
  // CIDs advance by 2 and characters by 3, so no two neighbours fit a range and all 150 stay
  // singles. A CMap block may hold at most 100 entries, hence 100 and 50. The second block opens
  // with i = 100: CID 200 is 00C8, and 0x4e00 + 300 is 4F2C.
  for (int i = 0; i < 150; ++i) many.push_back({2 * i, 0x4e00 + 3 * i});
  const std::string cmap = fontWith(many)->ToUnicodeText();
  EXPECT_NE(cmap.find("100 beginbfchar\n<0000><4E00>\n"), std::string::npos);
  EXPECT_NE(cmap.find("endbfchar\n50 beginbfchar\n<00C8><4F2C>\n"), std::string::npos);
  EXPECT_EQ(cmap.find("bfrange"), std::string::npos);
}

TEST(DisplayFontSubset, CIDSetBitsAndTag) {
  TextWriterDoc d({{"latin.ttf", zztest::trueTypeFont(twtest::latinSpec())}},
                  "fontFile __DEFAULT_EMBEDDING_TT__ {latin.ttf}\n");
  PDFDisplayFont *f = subsetFont(d);
  ASSERT_NE(f, nullptr);
  // The characters are arbitrary; the CIDs alone decide the set and the tag.
  for (int cid : {0, 3, 8}) f->GetCodeMap()->add(0x100 + cid, cid);
  // Must be a writable array, because the call overwrites the six letters before the plus sign and
  // leaves the name after it alone.
  char tag[] = "XXXXXX+Name";
  Object set;
  set.initStream(f->CreateCIDSetStream(d.exporter(), tag));
  // CID 0 is the highest bit of the first byte. CIDs 0 and 3 give 0x80 + 0x10 = 0x90, and CID 8
  // opens a second byte with 0x80. The set stops at the byte of its highest CID.
  EXPECT_EQ(decoded(set), std::string("\x90\x80", 2));
  // h = 0x8090 (the bytes read little-endian); letters of h in base 26.
  EXPECT_STREQ(tag, "WRWBAA+Name");
}

TEST(DisplayFontSubset, UpdatesWriteFontFileWidthsToUnicodeAndSerial) {
  const std::string latin = zztest::trueTypeFont(twtest::latinSpec());
  TextWriterDoc d({{"latin.ttf", latin}}, "fontFile __DEFAULT_EMBEDDING_TT__ {latin.ttf}\n");
  PDFDisplayFont *f = subsetFont(d);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->GetResName()->getCString(), "__DEFAULT_EMBEDDING_TT__-Identity-H");
  // The code is the glyph's index, not a running count: '1', asked for third further down, gets 4.
  // Asking also records the character for the next update, so these calls decide what /W and
  // /ToUnicode will hold.
  EXPECT_EQ(f->GetCharCode('A'), 1);
  EXPECT_EQ(f->GetCharCode('B'), 2);
  EXPECT_EQ(f->GetCharCode(0x4e00), 0) << "no glyph, no code";
  EXPECT_TRUE(f->HasGlyph('A'));
  EXPECT_FALSE(f->HasGlyph(0x4e00));

  // A font cached by the renderer is dropped when the font changes.
  XRef *xref = d.doc()->getXRef();
  // A font dictionary that names the display font is built just to make the renderer's loader put
  // it into the cache. The inner scope ends the GfxFontDict at once, so the lookup that follows
  // can find the font through the cache alone.
  Object fonts, v;
  fonts.initDict(xref);
  f->GetFontObject()->copy(&v);
  fonts.dictSet("F", &v);
  { GfxFontDict dict(xref, nullptr, fonts.getDict()); }
  Ref key = f->GetFontObject()->getPtrRef();
  GfxFont *cached = xref->getFontCache()->lookup(&key);
  ASSERT_NE(cached, nullptr);
  // The lookup hands out a counted reference, which is given back here; the pointer is not used
  // afterwards.
  cached->decRefCnt();

  ASSERT_EQ(f->UpdateDisplayCIDFont(d.exporter()), 1);
  EXPECT_EQ(xref->getFontCache()->lookup(&key), nullptr);
  Object font;
  f->GetFontObject()->fetch(xref, &font);
  const std::string base = entry(font, "BaseFont");
  // The slash, six tag letters with the plus sign, then the name. Hence substr(7) starts at the
  // plus sign and substr(1) drops the slash.
  ASSERT_EQ(base.size(), 1 + 7 + std::string("LatinTest").size()) << base;
  EXPECT_EQ(base.substr(7), "+LatinTest");
  EXPECT_EQ(entry(font, "Serial"), "1");
  EXPECT_EQ(entry(font, "Encoding"), "/Identity-H");
  Object desc;
  lookup(font, "DescendantFonts").arrayGet(0, &desc);
  EXPECT_EQ(entry(desc, "BaseFont"), base);
  EXPECT_EQ(entry(desc, "CIDToGIDMap"), "/Identity");
  EXPECT_EQ(entry(desc, "W"), "[1[600 700]]");
  Object descriptor = lookup(desc, "FontDescriptor");
  EXPECT_EQ(entry(descriptor, "FontName"), base);
  // CIDs 1 and 2 give 0x40 + 0x20; the notdef glyph 0 is not listed.
  EXPECT_EQ(decoded(lookup(descriptor, "CIDSet")), std::string("\x60", 1));
  const std::string toUnicode = decoded(lookup(font, "ToUnicode"));
  EXPECT_NE(toUnicode.find("1 beginbfrange\n<0001><0002><0041>\nendbfrange\n"), std::string::npos) << toUnicode;
  Object file = lookup(descriptor, "FontFile2");
  const std::string program = decoded(file);
  Object length1;
  file.streamGetDict()->lookup("Length1", &length1);
  // /Length1 is the size of the font program after decoding, whatever the stream's filter does to
  // the stored length.
  EXPECT_EQ(length1.getInt(), (int)program.size());
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face sub;
  // FreeType reads from the buffer without copying it, so program has to outlive the face, and the
  // face is closed before the library.
  ASSERT_EQ(FT_New_Memory_Face(lib, (const FT_Byte *)program.data(), (FT_Long)program.size(), 0, &sub), 0);
  // The name inside the embedded program has to carry the same tag as /BaseFont.
  EXPECT_EQ(std::string(FT_Get_Postscript_Name(sub)), base.substr(1));
  FT_Done_Face(sub);
  FT_Done_FreeType(lib);

  // New characters: a new tag, the widths grow, /Serial counts on.
  f->GetCharCode('1');
  // The tag comes from the CID set, and CID 4 changes its byte from 0x60 to 0x68. CID 3 is unused,
  // so 4 begins an array of its own in /W.
  ASSERT_EQ(f->UpdateDisplayCIDFont(d.exporter()), 1);
  f->GetFontObject()->fetch(xref, &font);
  EXPECT_EQ(entry(font, "Serial"), "2");
  EXPECT_NE(entry(font, "BaseFont"), base);
  lookup(font, "DescendantFonts").arrayGet(0, &desc);
  EXPECT_EQ(entry(desc, "W"), "[1[600 700] 4[500]]");
  EXPECT_FALSE(f->IsDirty());
  const std::string saved = d.save();
  ASSERT_NE(saved, "");
  EXPECT_EQ(wtest::qpdfCheck(saved), "");
}

TEST(DisplayFontSubset, FailedEmbeddingKeepsTheFontFileObject) {
  TextWriterDoc d({{"latin.ttf", zztest::trueTypeFont(twtest::latinSpec())}},
                  "fontFile __DEFAULT_EMBEDDING_TT__ {latin.ttf}\n");
  PDFDisplayFont *f = subsetFont(d);
  ASSERT_NE(f, nullptr);
  // Has to come before the file is removed, so that there is a character to embed when the update
  // runs.
  f->GetCharCode('A');
  // FreeType keeps the face; the subsetter finds no file.
  ASSERT_EQ(unlink(d.path("latin.ttf").c_str()), 0);
  // A result of 0 does not mean that the font is untouched: /CIDSet and /ToUnicode are in place,
  // while /FontFile2 resolves to null.
  EXPECT_EQ(f->UpdateDisplayCIDFont(d.exporter()), 0);
  Object font, desc;
  f->GetFontObject()->fetch(d.doc()->getXRef(), &font);
  lookup(font, "DescendantFonts").arrayGet(0, &desc);
  Object descriptor = lookup(desc, "FontDescriptor");
  EXPECT_TRUE(lookup(descriptor, "FontFile2").isNull());
  EXPECT_TRUE(lookup(descriptor, "CIDSet").isStream());
  EXPECT_TRUE(lookup(font, "ToUnicode").isStream());
}

TEST(DisplayFontCharacters, AboveTheBasicPlane) {
  TextWriterDoc d({{"cjk.ttf", zztest::trueTypeFont(twtest::cjkSpec())}},
                  zztest::EngineParams::resourceLines() + "fontFile CJKTest {cjk.ttf}\n");
  // The same face is used in two ways. The Identity-H font codes a character by its glyph, so one
  // above U+FFFF is no special case except in /ToUnicode, where it needs a surrogate pair.
  PDFDisplayFont *subset = d.tw()->MakeDisplayFont("CJKTest", nullptr, "Identity-H");
  ASSERT_NE(subset, nullptr);
  ASSERT_NE(subset->CreateFontObject(d.exporter(), nullptr), nullptr);
  EXPECT_TRUE(subset->HasGlyph(0x20000));
  EXPECT_EQ(subset->GetCharCode(0x20000), 7);
  EXPECT_EQ(subset->GetWidth(0x20000), 1000);
  EXPECT_NE(subset->ToUnicodeText().find("<0007><D840DC00>"), std::string::npos);

  // With this CMap the code is the two-byte character value itself and the CMap turns it into a
  // CID. 0x20000 does not fit into two bytes, so it is refused although the face has a glyph for
  // it, as the first font shows.
  PDFDisplayFont *cmap = d.tw()->MakeDisplayFont("CJKTest", "Adobe-Japan1", "UniJIS-UCS2-H");
  ASSERT_NE(cmap, nullptr);
  ASSERT_NE(cmap->GetCMap(), nullptr);
  EXPECT_TRUE(cmap->HasGlyph(0x4e00));
  EXPECT_NE(cmap->GetCID(0x4e00), 0);
  EXPECT_EQ(cmap->GetCharCode(0x4e00), 0x4e00);
  EXPECT_FALSE(cmap->HasGlyph(0x20000)) << "not claimed by the CMap kind";
  EXPECT_EQ(cmap->GetCID(0x20000), 0);
  EXPECT_EQ(cmap->GetCharCode(0x20000), 0);
  // Hiragana counts as specific to this collection; an ideograph that other CJK collections also
  // hold does not, nor does a Hangul syllable.
  EXPECT_TRUE(cmap->IsSpecific(0x3042));
  EXPECT_FALSE(cmap->IsSpecific(0x4e00));
  EXPECT_FALSE(cmap->IsSpecific(0xac00));
}

TEST(DisplayFontCMap, WidthsOfANewAndOfAReusedFont) {
  zztest::TrueTypeSpec spec = twtest::cjkSpec();
  // Gives A a width unlike that of B, so that the two entries in /W can be told apart.
  spec.glyphs[1].advance = 480; // A
  TextWriterDoc d({{"cjk.ttf", zztest::trueTypeFont(spec)}},
                  zztest::EngineParams::resourceLines() + "fontFile CJKTest {cjk.ttf}\n");
  PDFDisplayFont *f = d.tw()->MakeDisplayFont("CJKTest", "Adobe-Japan1", "UniJIS-UCS2-H");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->CreateFontObject(d.exporter(), nullptr), nullptr);
  EXPECT_STREQ(f->GetResName()->getCString(), "CJKTest-UniJIS-UCS2-H");
  XRef *xref = d.doc()->getXRef();
  Object font, desc;
  f->GetFontObject()->fetch(xref, &font);
  EXPECT_EQ(entry(font, "Subtype"), "/Type0");
  EXPECT_EQ(entry(font, "Encoding"), "/UniJIS-UCS2-H");
  EXPECT_EQ(entry(font, "ToUnicode"), "(none)");
  lookup(font, "DescendantFonts").arrayGet(0, &desc);
  EXPECT_EQ(entry(desc, "Subtype"), "/CIDFontType0");
  // 35 characters reach just past the ordering, so the supplement number is left open.
  EXPECT_EQ(entry(desc, "CIDSystemInfo").substr(0, 35), "<</Registry(Adobe)/Ordering(Japan1)");
  // The CIDs are taken from the CMap instead of being written out here. They must be neighbours
  // for the single array expected in /W below.
  const unsigned short cidA = f->GetCID('A'), cidB = f->GetCID('B');
  ASSERT_EQ(cidB, cidA + 1);
  EXPECT_EQ(entry(desc, "W"), "[" + std::to_string(cidA) + "[480 700]]");
  // A CJK character of advance 1000 adds nothing; one of another advance does.
  f->GetCharCode(0x4e00);
  // Here 0 means that there was nothing to update.
  EXPECT_EQ(f->UpdateDisplayCIDFont(d.exporter()), 0);

  // The same font asked again through a new text writer reads /W back.
  d.exporter()->Init(d.writer(), 0, 1);
  zztest::ErrorCapture errors;
  PDFDisplayFont *again = d.tw()->MakeDisplayFont("CJKTest", "Adobe-Japan1", "UniJIS-UCS2-H");
  ASSERT_NE(again->CreateFontObject(d.exporter(), nullptr), nullptr);
  EXPECT_TRUE(again->GetFontObject()->isPtr());
  int w = 0;
  // The map belongs to the new font, for which no character has been requested, so the 480 has to
  // come from the existing /W.
  ASSERT_TRUE(again->GetWidthMap()->lookup(cidA, &w));
  EXPECT_EQ(w, 480);
  EXPECT_EQ(errors.count(), 0u);
}

struct DescriptorCase {
  const char *what;
  zztest::TrueTypeSpec spec;
  // The expected /Flags as a sum of the PDF descriptor bits: 1 fixed pitch, 2 serif, 4 symbolic, 8
  // script, 32 nonsymbolic, 64 italic, 0x40000 force bold. The plain font's 34 is thus 32 + 2.
  int flags;
  std::vector<std::pair<const char *, const char *>> entries; // "(none)" for absent
};

TEST(DisplayFontDescriptor, MetricsAndFlags) {
  std::vector<DescriptorCase> cases;
  {
    DescriptorCase c{"plain", twtest::latinSpec(), 34, {}};
    c.entries = {{"Ascent", "800"},         {"Descent", "-200"},       {"FontFamily", "(Latin Test)"},
                 {"CapHeight", "700"},      {"XHeight", "500"},        {"FontWeight", "400"},
                 {"AvgWidth", "500"},       {"MissingWidth", "500"},   {"ItalicAngle", "0"},
                 {"StemV", "60"},           {"FontStretch", "(none)"}, {"FontBBox", "[-50 -250 1000 900]"},
                 {"FontName", "/LatinTest"}};
    cases.push_back(c);
  }
  {
    DescriptorCase c{"script, bold italic, monospaced by PANOSE, sans serif",
                     twtest::latinSpec(),
                     1 | 8 | 32 | 64 | 0x40000,
                     {{"ItalicAngle", "-12"}}};
    // The class sits in the high byte of the OS/2 field, hence the shift.
    c.spec.familyClass = 10 << 8;
    c.spec.panose = {2, 11, 6, 9};
    c.spec.bold = c.spec.italic = true;
    // The post table keeps the angle in 16.16 fixed point. The descriptor takes the whole number,
    // cut towards zero: -12.5 becomes -12.
    c.spec.italicAngle = (int)(-12.5 * 65536);
    cases.push_back(c);
  }
  {
    DescriptorCase c{"symbolic", twtest::latinSpec(), 4 | 2, {}};
    c.spec.familyClass = 12 << 8;
    cases.push_back(c);
  }
  {
    DescriptorCase c{
        "no OS/2",
        twtest::latinSpec(),
        0,
        {{"CapHeight", "(none)"}, {"AvgWidth", "(none)"}, {"MissingWidth", "500"}, {"FontWeight", "(none)"}}};
    // Without the table neither the symbolic nor the nonsymbolic bit is set, and the entries read
    // from it are left out; /MissingWidth is still written.
    c.spec.os2 = false;
    cases.push_back(c);
  }
  {
    DescriptorCase c{"2048 units, OS/2 version 1, fixed pitch in post",
                     twtest::latinSpec(),
                     1 | 2 | 32,
                     {{"Ascent", "799"},
                      {"Descent", "-200"},
                      {"CapHeight", "(none)"},
                      {"AvgWidth", "500"},
                      {"FontBBox", "[-24 -122 488 439]"}}};
    // Metrics are scaled to 1000 units and cut towards zero, not rounded: 1638 * 1000 / 2048 =
    // 799.8 gives 799, and the box's -50 gives -24. The cap height joined the OS/2 table in
    // version 2, so version 1 has none to offer.
    c.spec.unitsPerEm = 2048;
    c.spec.ascender = 1638;
    c.spec.descender = -410;
    c.spec.os2Version = 1;
    c.spec.xAvgCharWidth = 1024;
    c.spec.fixedPitch = true;
    cases.push_back(c);
  }
  for (const DescriptorCase &c : cases) {
    // Each case gets its own document and writer, so no font or resource of an earlier case can be
    // reused.
    TextWriterDoc d({{"case.ttf", zztest::trueTypeFont(c.spec)}}, "fontFile Case {case.ttf}\n");
    PDFDisplayFont *f = d.tw()->MakeDisplayFont("Case", nullptr, "PDFDocEncoding");
    ASSERT_NE(f, nullptr) << c.what;
    ASSERT_NE(f->CreateFontObject(d.exporter(), nullptr), nullptr) << c.what;
    Object font;
    f->GetFontObject()->fetch(d.doc()->getXRef(), &font);
    // A single-byte encoding makes a simple font with /Widths for codes 0 to 255, not a Type0 font
    // with a descendant.
    EXPECT_EQ(entry(font, "Subtype"), "/TrueType") << c.what;
    EXPECT_EQ(entry(font, "FirstChar"), "0");
    EXPECT_EQ(entry(font, "LastChar"), "255");
    Object descriptor = lookup(font, "FontDescriptor");
    EXPECT_EQ(entry(descriptor, "Flags"), std::to_string(c.flags)) << c.what;
    for (auto [key, value] : c.entries) EXPECT_EQ(entry(descriptor, key), value) << c.what << ": " << key;
  }
}

TEST(DisplayFontTrueType, WidthsByPDFDocEncoding) {
  TextWriterDoc d({{"latin.ttf", zztest::trueTypeFont(twtest::latinSpec())}}, "fontFile Latin {latin.ttf}\n");
  PDFDisplayFont *f = d.tw()->MakeDisplayFont("Latin", nullptr, "PDFDocEncoding");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->CreateFontObject(d.exporter(), nullptr), nullptr);
  EXPECT_STREQ(f->GetResName()->getCString(), "LatinTest");
  Object font, widths, w;
  f->GetFontObject()->fetch(d.doc()->getXRef(), &font);
  font.dictLookup("Widths", &widths);
  ASSERT_EQ(widths.arrayGetLength(), 256);
  struct Width {
    int code, width;
  };
  // 0 the notdef; 0x7f undefined (the missing width); 'A'; an Euro the
  // font lacks (the average width); space.
  for (Width c : {Width{0, 500}, Width{0x7f, 500}, Width{'A', 600}, Width{0xa0, 500}, Width{' ', 250}}) {
    widths.arrayGet(c.code, &w);
    EXPECT_EQ(w.getInt(), c.width) << c.code;
  }
  // A code is returned even though the face has no Euro glyph, so a code other than 0 does not
  // prove that the character can be drawn; HasGlyph answers that.
  EXPECT_EQ(f->GetCharCode(0x20ac), 0xa0);
  EXPECT_FALSE(f->HasGlyph(0x20ac)) << "no glyph in the face";
  EXPECT_FALSE(f->HasGlyph(0x5d0)) << "no PDFDocEncoding byte";
  EXPECT_TRUE(f->HasGlyph('A'));
}

} // namespace
