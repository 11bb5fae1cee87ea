// The page editor's scrap: a region of a page with the annotations that
// meet it written as a one-page file, redacted under its Redact
// annotations, marked, compacted or not, and refusals and bad input that
// write nothing or a valid file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClipTestUtil.h"
#include "Geometry/PathLib/TPath.h"
#include "MakerTestUtil.h"
#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "maker/DiDAZMaker.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "raster/RasterBitmap.h"
#include "util/GList.h"

namespace {

// Builds small one-page PDFs as strings, has DiDAZMaker::Scrap cut a region out of them, and reads
// the written file back to check its annotations, boxes, streams and drawn pixels.
// annotatedDocument makes the source, an stest::Edited opens it, and scrapRegion runs the call in
// that editor's temporary folder and hands back the result code with the file's bytes. The tests
// reopen those bytes, so they judge what was written and not what the maker holds in memory.
// Well-formed cases expect a result above 0. Bad input may give 0 with no file, or a valid file of
// one page.
const char *const fontRes = "/Font<</F1 10 0 R>>";
const char *const font = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>";
// SECRET sits at (20, 100), KEEP at (20, 200); 10-point glyphs.
const char *const twoWords = "BT /F1 10 Tf 20 100 Td (SECRET) Tj ET BT /F1 10 Tf 20 200 Td (KEEP) Tj ET";
// The rectangle is 55 by 17 points and covers SECRET, whose baseline starts at (20, 100), while
// KEEP at y 200 is far above it. The pixel counts in the redaction tests rest on this size.
const char *const redact = "<</Type/Annot/Subtype/Redact/Rect[15 95 70 112]>>";
// Its overlay, object 30, paints the area green.
const char *const redactOverlaid = "<</Type/Annot/Subtype/Redact/Rect[15 95 70 112]/RO 30 0 R>>";
// Lies wholly inside the redact rectangle (x 30 to 50 within 15 to 70, y 98 to 108 within 95 to
// 112), so redaction has to remove it. squareIn starts at y 215, above that area but still inside
// the region, and has to survive.
const char *const squareUnder = "<</Type/Annot/Subtype/Square/Rect[30 98 50 108]>>";
const char *const squareIn = "<</Type/Annot/Subtype/Square/Rect[20 215 60 240]>>";
// Misses the region on both axes: its left edge 150 is past the region's right edge 120, and its
// top 40 is below the region's bottom 90.
const char *const squareOut = "<</Type/Annot/Subtype/Square/Rect[150 10 190 40]>>";
// Inside the region and clear of the redact area. The /T value is the name that fieldNames gives
// back when the field comes along.
const char *const widgetIn = "<</Type/Annot/Subtype/Widget/FT/Tx/T(name)/Rect[30 150 100 170]>>";
// The order is left, bottom, right, top, as the expected box "10 90 120 250" shows. It is 110 by
// 160 points.
const CPDFRect region{10, 90, 120, 250};

// A one-page document with the annotations as objects 11 on, and form
// fields for the widgets.
std::string annotatedDocument(const std::vector<std::string> &annots, const std::string &content = twoWords,
                              const std::string &catalogEntries = "", const std::map<int, std::string> &more = {}) {
  // The font and the annotations are stored over the caller's entries of the same number, so extra
  // objects must avoid 10 and the run from 11 on. The green overlay uses 30 for that reason.
  std::map<int, std::string> objects = more;
  objects[10] = font;
  std::string list, fields;
  for (size_t i = 0; i < annots.size(); ++i) {
    // Numbers follow the list order: the first annotation is object 11, the third is 13. The field
    // loop case spells 11 and 12 in its own references and breaks if this numbering changes.
    const int num = 11 + (int)i;
    objects[num] = annots[i];
    list += std::to_string(num) + " 0 R ";
    if (annots[i].find("/Widget") != std::string::npos) fields += std::to_string(num) + " 0 R ";
  }
  std::string catalog = catalogEntries;
  if (!fields.empty()) catalog += "/AcroForm<</Fields[" + fields + "]>>";
  // With no annotations the page gets no /Annots key at all, rather than an empty array.
  return ctest::pageDocument(content, fontRes, objects, annots.empty() ? "" : "/Annots[" + list + "]", catalog);
}

// The defaults are the compacted scrap without form fields and without a redaction colour, which
// is what -1 in the three components stands for. Options{0, 0} further down fills the first two
// members by position, so removeOutside and compact must stay first and in this order.
struct Options {
  int removeOutside = 1, compact = 1;
  double margin = 0;
  const char *excluded = "Widget";
  int red = -1, green = -1, blue = -1;
  const char *id = nullptr;
};

// A result above 0 means a scrap was written; 0 goes with empty bytes.
struct Scrapped {
  int result;
  std::string bytes; // "" when no file was written
};

// Runs one scrap through a maker that borrows the exporter of e (second argument 0), so e must
// outlive the call and keeps its document. isPaths has to match what the list holds, TPath
// pointers for 1 and CPDFRect pointers for 0, since the list itself doesn't record the type.
Scrapped scrapRegion(stest::Edited &e, int page, GList *region, int isPaths, const Options &o) {
  DiDAZMaker m(&e.ex(), 0);
  const std::string out = e.dir().file("scrap.pdf");
  const int r = m.Scrap(page, region, out.c_str(), o.removeOutside, o.compact, isPaths, o.margin, 1, nullptr,
                        o.excluded, o.red, o.green, o.blue, o.id);
  Scrapped s{r, std::filesystem::exists(out) ? zztest::TempDir::read(out) : ""};
  // The same Edited can be scrapped again under the same file name. A file left here would make a
  // later refused call look as if it had written something.
  std::remove(out.c_str());
  return s;
}

// The list keeps a pointer to the by-value parameter box, which stays alive until scrapRegion has
// returned.
Scrapped scrapBox(const std::string &doc, CPDFRect box, const Options &o = Options(), int page = 1) {
  stest::Edited e(doc);
  GList list;
  list.append(&box);
  return scrapRegion(e, page, &list, 0, o);
}

// The subtypes of page 1's annotations, blank-separated.
std::string annotTypes(PDFDoc *doc) {
  // A missing /Annots or one that is no array gives "". Entries that aren't dictionaries or lack a
  // /Subtype name are skipped, and the rest keep the array's order, so tests can compare the whole
  // string.
  Object annots;
  std::string out;
  doc->getCatalog()->getPage(1)->getAnnots()->fetch(doc->getXRef(), &annots);
  for (int i = 0; annots.isArray() && i < annots.arrayGetLength(); ++i) {
    Object a, type;
    if (annots.arrayGet(i, &a)->isDict() && a.dictLookup("Subtype", &type)->isName()) {
      out += (out.empty() ? "" : " ") + std::string(type.getName());
    }
  }
  return out;
}

// Every stream of the file, decoded, one after another.
std::string allStreams(PDFDoc *doc) {
  // Walks the cross-reference table instead of the page tree, so a stream that nothing refers to
  // any more is searched too. Object 0 is left out because it heads the free list. The line end
  // added after each stream keeps the end of one from joining the start of the next into a false
  // match.
  XRef *xref = doc->getXRef();
  std::string out;
  for (int num = 1; num < xref->getNumObjects(); ++num) {
    XRefEntry *entry = xref->getEntry(num);
    Object o;
    if (!entry || !xref->fetch(num, entry->gen, &o)->isStream()) continue;
    Stream *s = o.getStream();
    s->reset();
    for (int c; (c = s->getChar()) != EOF;) out += (char)c;
    s->close();
    out += '\n';
  }
  return out;
}

// Pixels of the colour (each component within 60).
long pixelsOf(RasterBitmap *b, int r, int g, int bl) {
  // The limit is strict: for red (255, 0, 0) a pixel (196, 59, 59) counts, while (195, 0, 0) is 60
  // away and doesn't.
  long n = 0;
  for (int y = 0; y < b->getHeight(); ++y) {
    for (int x = 0; x < b->getWidth(); ++x) {
      unsigned char p[4];
      b->getPixel(x, y, p);
      n += std::abs(p[0] - r) < 60 && std::abs(p[1] - g) < 60 && std::abs(p[2] - bl) < 60;
    }
  }
  return n;
}

// A redacted scrap of twoWords: written whole (no update holding the page
// as imported), SECRET in none of its streams, KEEP kept, the square in
// the region kept and the one under the Redact area gone; the page drawn.
std::unique_ptr<RasterBitmap> redactedScrap(const std::string &bytes) {
  EXPECT_EQ(wtest::occurrences(bytes, "%%EOF"), 1);
  // Searches the raw bytes, which catches text outside streams or in unfiltered ones. The search
  // over allStreams below catches text that a filter would hide from this one.
  EXPECT_EQ(bytes.find("SECRET"), std::string::npos);
  EXPECT_EQ(wtest::qpdfCheck(bytes), "");
  auto d = wtest::openBytes(bytes);
  // ASSERT macros need a void function, so a failure to open is passed on as null and the caller's
  // ASSERT_TRUE(bitmap) ends the test.
  if (!d) return nullptr;
  const std::string streams = allStreams(d.get());
  EXPECT_EQ(streams.find("SECRET"), std::string::npos) << streams;
  EXPECT_NE(streams.find("(KEEP)"), std::string::npos) << streams;
  // An exact match: a Redact annotation left in the list, or the square under it, would add a
  // word.
  EXPECT_EQ(annotTypes(d.get()), "Square");
  return ctest::draw(d.get());
}

TEST(MakerScrap, RedactAnnotationIsFinalWhateverTheSave) {
  // The square under the Redact area goes with it.
  const std::string doc = annotatedDocument({redact, squareIn, squareUnder});
  // The second case asks for the options that otherwise leave a blank document plus an update,
  // with two %%EOF marks. redactedScrap insists on one mark, so a redaction has to force the whole
  // file to be written anew.
  struct Case {
    const char *name;
    int removeOutside, compact;
  } cases[] = {{"compacted", 1, 1}, {"kept outside, not compacted", 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.removeOutside = c.removeOutside;
    o.compact = c.compact;
    o.red = 255;
    o.green = o.blue = 0;
    const Scrapped s = scrapBox(doc, region, o);
    ASSERT_GT(s.result, 0);
    auto bitmap = redactedScrap(s.bytes);
    ASSERT_TRUE(bitmap);
    // The area, 55 by 17 points, is painted red.
    EXPECT_GT(pixelsOf(bitmap.get(), 255, 0, 0), 55 * 17 * 9 / 10);
  }
}

TEST(MakerScrap, RedactAreaWithoutColourIsCutOutAndTheAnnotationDrawn) {
  // The form's box has the size of the Redact rectangle, 55 by 17, so the overlay fills the area
  // without scaling.
  const std::string overlay =
      zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 55 17]", "0 1 0 rg 0 0 55 17 re f");
  const Scrapped s =
      scrapBox(annotatedDocument({redactOverlaid, squareIn, squareUnder}, twoWords, "", {{30, overlay}}), region);
  ASSERT_GT(s.result, 0);
  // The Redact annotation is in the page now.
  auto bitmap = redactedScrap(s.bytes);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(pixelsOf(bitmap.get(), 255, 0, 0), 0);
  // 55 * 17 is 935 and integer division brings nine tenths of it to 841, so more than 841 green
  // pixels are needed. That leaves some slack for blended edges.
  EXPECT_GT(pixelsOf(bitmap.get(), 0, 255, 0), 55 * 17 * 9 / 10);
}

TEST(MakerScrap, KeptOutsideUncompactedIsTheBlankDocumentAndOneUpdate) {
  const Options o = [] {
    Options k;
    k.removeOutside = k.compact = 0;
    return k;
  }();
  const Scrapped s = scrapBox(annotatedDocument({squareIn}), region, o);
  ASSERT_GT(s.result, 0);
  EXPECT_EQ(wtest::occurrences(s.bytes, "%%EOF"), 2);
  // The bytes before the first end mark are the blank document alone. It must still have its own
  // page size and none of the source's text, because both the region's box and KEEP arrive with
  // the appended update.
  const std::string first = s.bytes.substr(0, s.bytes.find("%%EOF"));
  // rfind with position 0 can match at the start only, which makes this a "begins with" test.
  EXPECT_EQ(first.rfind("%PDF-1.4\n", 0), 0u);
  EXPECT_NE(first.find("/MediaBox[0 0 595.2 841.92]"), std::string::npos);
  EXPECT_EQ(first.find("KEEP"), std::string::npos);
  EXPECT_EQ(wtest::qpdfCheck(s.bytes), "");
  auto d = wtest::openBytes(s.bytes);
  ASSERT_TRUE(d);
  EXPECT_NE(ctest::bodyOf(d.get()).find("(KEEP)"), std::string::npos);
  EXPECT_EQ(mtest::mediaBox(d.get(), 1), "10 90 120 250");
}

TEST(MakerScrap, IdentifierMarksThePage) {
  Options o;
  o.id = "scrap-7";
  const Scrapped s = scrapBox(annotatedDocument({}), region, o);
  ASSERT_GT(s.result, 0);
  auto d = wtest::openBytes(s.bytes);
  ASSERT_TRUE(d);
  // The mark is nested: the page's piece info holds an application entry, that holds /Private, and
  // there sit the /MC name and the identifier string. Each level is asserted because the next
  // lookup needs a dictionary.
  Object *info = d->getCatalog()->getPage(1)->getAttrs()->getPieceInfo();
  Object app, priv, mc, id;
  ASSERT_TRUE(info->isDict());
  ASSERT_TRUE(info->dictLookup("diDAZZezevo_Scrap", &app)->isDict());
  ASSERT_TRUE(app.dictLookup("Private", &priv)->isDict());
  EXPECT_TRUE(priv.dictLookup("MC", &mc)->isName("DIDAZ_SCRAP"));
  ASSERT_TRUE(priv.dictLookup("DIDAZ_SCRAP_ID", &id)->isString());
  EXPECT_STREQ(id.getString()->getCString(), "scrap-7");
  // Without an identifier there is no mark.
  const Scrapped plain = scrapBox(annotatedDocument({}), region);
  auto p = wtest::openBytes(plain.bytes);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->getCatalog()->getPage(1)->getAttrs()->getPieceInfo()->isDict());
}

TEST(MakerScrap, PagesOutsideTheDocumentWriteNothing) {
  const std::string doc = annotatedDocument({});
  // Pages count from 1, so in a one-page document 0, 2 and -1 are all outside.
  for (int page : {0, 2, -1}) {
    SCOPED_TRACE(page);
    const Scrapped s = scrapBox(doc, region, Options(), page);
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.bytes, "");
  }
}

TEST(MakerScrap, BoxesAreTheRegionWidenedAndCut) {
  struct Case {
    double margin;
    // Margin 5 moves every side outward: 10 to 5, 90 to 85, 120 to 125, 250 to 255. Margin 100
    // would give -90 -10 220 350, which is cut to the page, 0 0 200 300.
    const char *box;
  } cases[] = {{0, "10 90 120 250"}, {5, "5 85 125 255"}, {100, "0 0 200 300"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.margin);
    Options o;
    o.margin = c.margin;
    const Scrapped s = scrapBox(annotatedDocument({}), region, o);
    ASSERT_GT(s.result, 0);
    auto d = wtest::openBytes(s.bytes);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getCatalog()->getNumPages(), 1);
    EXPECT_EQ(mtest::mediaBox(d.get(), 1), c.box);
    EXPECT_EQ(mtest::cropBox(d.get(), 1), c.box);
  }
}

TEST(MakerScrap, AnnotationsMeetingTheRegionComeWithFieldsWhenAsked) {
  const std::string doc = annotatedDocument({squareIn, squareOut, widgetIn});
  struct Case {
    const char *name;
    // Names the subtype to leave out; null leaves out none. squareOut is missing in both cases
    // because it doesn't meet the region.
    const char *excluded;
    const char *types, *fields;
  } cases[] = {{"without fields", "Widget", "Square", ""}, {"with fields", nullptr, "Square Widget", "name"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.excluded = c.excluded;
    const Scrapped s = scrapBox(doc, region, o);
    ASSERT_GT(s.result, 0);
    EXPECT_EQ(wtest::qpdfCheck(s.bytes), "");
    auto d = wtest::openBytes(s.bytes);
    ASSERT_TRUE(d);
    EXPECT_EQ(annotTypes(d.get()), c.types);
    EXPECT_EQ(stest::fieldNames(d.get()), c.fields);
  }
}

TEST(MakerScrap, PolygonRegionKeepsWhatItMeets) {
  const std::string doc = annotatedDocument({squareIn, squareOut});
  stest::Edited e(doc);
  TPath path;
  // A triangle whose slanted side runs from (120, 90) to (10, 250). At y 215 that side is at x 34,
  // so squareIn, which starts at x 20, is inside by its lower left corner only. It is kept all the
  // same, and the page box is the triangle's bounding box.
  path.MoveTo(TFPoint{10, 90});
  path.LineTo(TFPoint{120, 90});
  path.LineTo(TFPoint{10, 250});
  path.ClosePath();
  GList list;
  list.append(&path);
  const Scrapped s = scrapRegion(e, 1, &list, 1, Options());
  ASSERT_GT(s.result, 0);
  EXPECT_EQ(wtest::qpdfCheck(s.bytes), "");
  auto d = wtest::openBytes(s.bytes);
  ASSERT_TRUE(d);
  EXPECT_EQ(mtest::mediaBox(d.get(), 1), "10 90 120 250");
  EXPECT_EQ(annotTypes(d.get()), "Square");
}

TEST(MakerScrap, SourceIsLeftAsItWas) {
  const std::string doc = annotatedDocument({redact, squareIn, widgetIn});
  stest::Edited e(doc);
  const std::string before = zztest::TempDir::read(e.path());
  // The list takes pointers to non-const data, so the shared constant is copied first.
  CPDFRect box = region;
  GList list;
  list.append(&box);
  Options o;
  o.excluded = nullptr;
  ASSERT_GT(scrapRegion(e, 1, &list, 0, o).result, 0);
  EXPECT_EQ(zztest::TempDir::read(e.path()), before);
  XRef *xref = e.xref();
  for (int num = 0; num < xref->getNumObjects(); ++num) {
    // The open document goes on being used after a scrap, so no entry may still carry the used
    // flag from this call.
    if (XRefEntry *entry = xref->getEntry(num)) EXPECT_EQ(entry->flags & xrefFlagUsed, 0) << num;
  }
  EXPECT_EQ(annotTypes(e.doc()), "Redact Square Widget");
  EXPECT_NE(ctest::bodyOf(e.doc()).find("(SECRET)"), std::string::npos);
}

TEST(MakerScrap, LayersComeAlong) {
  // The layer is off by default, and the page reaches it through the /L1 property name. The scrap
  // has to bring the catalog's layer list as well as the page's resources, or getOptionalContent
  // would have no group to show.
  const std::string doc = ctest::pageDocument(
      "/OC /L1 BDC BT /F1 10 Tf 20 200 Td (KEEP) Tj ET EMC", std::string(fontRes) + "/Properties<</L1 20 0 R>>",
      {{10, font}, {20, "<</Type/OCG/Name(Layer one)>>"}}, "", "/OCProperties<</OCGs[20 0 R]/D<</OFF[20 0 R]>>>>");
  const Scrapped s = scrapBox(doc, region);
  ASSERT_GT(s.result, 0);
  EXPECT_EQ(wtest::qpdfCheck(s.bytes), "");
  auto d = wtest::openBytes(s.bytes);
  ASSERT_TRUE(d);
  OptionalContent *oc = d->getOptionalContent();
  ASSERT_TRUE(oc);
  ASSERT_EQ(oc->getNumOCGs(), 1);
  EXPECT_STREQ(oc->getOCG(0)->getName()->getCString(), "Layer one");
}

TEST(MakerScrap, BadRegionsAndSourcesGiveNothingOrAValidScrap) {
  struct Case {
    const char *name;
    std::string doc;
    std::vector<std::vector<double>> polygons; // empty: the box
    CPDFRect box;
  } cases[] = {
      {"box outside the page", annotatedDocument({squareIn}), {}, CPDFRect{500, 500, 600, 600}},
      {"reversed box", annotatedDocument({squareIn}), {}, CPDFRect{120, 250, 10, 90}},
      {"empty polygon", annotatedDocument({squareIn}), {{}}, {}},
      {"self-crossing polygon", annotatedDocument({squareIn}), {{10, 90, 120, 250, 120, 90, 10, 250}}, {}},
      {"annotation without rectangle",
       annotatedDocument({"<</Type/Annot/Subtype/Square>>", "(text)", "7"}),
       {},
       region},
      {"redact without rectangle", annotatedDocument({"<</Type/Annot/Subtype/Redact/QuadPoints[1 2]>>"}), {}, region},
      {"annots not an array", ctest::pageDocument(twoWords, fontRes, {{10, font}}, "/Annots 5"), {}, region},
      {"field tree loop",
       annotatedDocument({"<</Type/Annot/Subtype/Widget/Parent 12 0 R/Rect[30 150 100 170]>>",
                          "<</T(a)/Kids[11 0 R]/Parent 12 0 R>>"},
                         twoWords, "/AcroForm<</Fields[12 0 R]>>"),
       {},
       region},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    stest::Edited e(c.doc);
    GList list;
    CPDFRect box = c.box;
    // Sized once, before pointers to its elements go into the list; growing it later would leave
    // those pointers dangling.
    std::vector<TPath> paths(c.polygons.size());
    for (size_t k = 0; k < c.polygons.size(); ++k) {
      const std::vector<double> &pts = c.polygons[k];
      // Points are x, y pairs. An empty polygon skips the loop and is still appended, so the call
      // receives a path without any points.
      for (size_t i = 0; i + 1 < pts.size(); i += 2) {
        if (i == 0) {
          paths[k].MoveTo(TFPoint{pts[i], pts[i + 1]});
        } else {
          paths[k].LineTo(TFPoint{pts[i], pts[i + 1]});
        }
      }
      list.append(&paths[k]);
    }
    if (c.polygons.empty()) list.append(&box);
    // Both passes use the same open source, so the second also shows that the first left it
    // usable.
    for (const Options &o : {Options(), Options{0, 0}}) {
      const Scrapped s = scrapRegion(e, 1, &list, c.polygons.empty() ? 0 : 1, o);
      if (s.result == 0) {
        EXPECT_EQ(s.bytes, "");
        continue;
      }
      EXPECT_EQ(wtest::qpdfCheck(s.bytes), "");
      auto d = wtest::openBytes(s.bytes);
      ASSERT_TRUE(d);
      EXPECT_EQ(d->getCatalog()->getNumPages(), 1);
    }
  }
}

} // namespace
