// The full-rewrite writer: every mode gives a file that qpdf accepts and
// that reopens with the same object graph; numbering, object streams,
// compaction, identifiers, edits and the failures that stop a write.
#include <cctype>
#include <clocale>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "ObjectGraph.h"
#include "PdfBuilder.h"
#include "StreamTestUtil.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"

namespace {

using zztest::PdfBuilder;

// Upper case matters: trailerID prints the bytes it reads in upper-case hex, and the tests compare
// that text with this one directly.
const char *const sourceID0 = "00112233445566778899AABBCCDDEEFF";

// A document with two pages, shared resources, an image and metadata
// without filters, strings and names that need escapes, dead references
// (object 20 is free, 11 99 R has the wrong generation) and two objects
// nothing reaches.
std::string sourceDocument(bool xrefStream, bool withID = true, int extraAnnots = 0) {
  PdfBuilder b;
  std::string annots = "10 0 R 11 99 R";
  // The extra annotations take numbers from 100 up, above the fixed objects 1 to 16. The loop near
  // the end of the function must add the same numbers, or page 1 would hold references to nothing
  // and the object counts in the object stream test would be off.
  for (int i = 0; i < extraAnnots; ++i) annots += " " + std::to_string(100 + i) + " 0 R";
  b.addObject("<</Type/Catalog/Pages 2 0 R/Metadata 9 0 R/Outlines 12 0 R/Names<</X 13 0 R>>>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 5 0 R>>/XObject<</Im1 8 0 "
              "R>>>>/Contents 6 0 R/Annots[" +
                  annots + "]>>",
              3);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.28 841.89]/Resources 7 0 R/Contents[6 0 R]/Rotate 90>>", 4);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Name/A#20B#23>>", 5);
  b.addStream("/Filter/FlateDecode", PdfBuilder::flate("BT /F1 12 Tf 72 720 Td (Hello) Tj ET"), 6);
  b.addObject("<</Font<</F1 5 0 R>>/ProcSet[/PDF/Text]>>", 7);
  std::string pixels;
  // 64 bytes are exactly 8 by 8 samples of 8-bit gray, so the unfiltered image is complete. The
  // values run 0, 4, 8 up to 252, which puts bytes above 127 and a zero byte into the stream data.
  for (int i = 0; i < 64; ++i) pixels += (char)(i * 4);
  b.addStream("/Type/XObject/Subtype/Image/Width 8/Height 8/ColorSpace/DeviceGray/BitsPerComponent 8", pixels, 8);
  b.addStream("/Type/Metadata/Subtype/XML", "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta/>", 9);
  b.addObject("<</Type/Annot/Subtype/Text/Rect[0 0 1.5 2.25]/Contents(\\(a\\)\\n\\200 note)/P 3 0 R/Dead 20 0 R"
              "/Arr[20 0 R 5 0 R]/Real -0.000001/Tiny 0.000000000000000000000000000000000000001>>",
              10);
  b.addObject("<</Count 0>>", 12);
  b.addObject("<</Names[(a)14 0 R]>>", 13);
  b.addObject("<</Title(Writer test)/Producer(\\351t\\351)>>", 14);
  b.addObject("<</Orphan true>>", 15);
  b.addStream("/Orphan true", "orphan stream data", 16);
  for (int i = 0; i < extraAnnots; ++i) {
    b.addObject("<</Type/Annot/Subtype/Square/Rect[" + std::to_string(i) + " 0 10 10]/P 3 0 R>>", 100 + i);
  }
  std::string trailer = "/Root 1 0 R/Info 14 0 R";
  // The two identifiers differ on purpose: a test can then tell the first, which a rewrite keeps,
  // from the second, which it must replace.
  if (withID) trailer += std::string("/ID[<") + sourceID0 + "><FFEEDDCCBBAA99887766554433221100>]";
  return xrefStream ? b.finishXRefStream(trailer) : b.finishClassic(trailer);
}

// One combination of writer options. A compressed object can be listed in a cross-reference stream
// but not in a classic table, so a mode with objStream also needs xrefStream. Object stream output
// drops unreached objects even with compact off: the graph test expects no orphans in either of
// its modes.
struct Mode {
  const char *name;
  bool xrefStream, objStream, compact, recompress;
};

// Tests pick modes by position: 0 plain, 1 compact, 3 objStreams, 4 objStreamsCompact, 5
// recompress. Add new ones at the end, or those tests will run with other options while still
// compiling.
const Mode modes[] = {
    {"plain", false, false, false, false},          {"compact", false, false, true, false},
    {"xrefStream", true, false, false, false},      {"objStreams", true, true, false, false},
    {"objStreamsCompact", true, true, true, false}, {"recompress", false, false, true, true},
};

// Sets all five options on every call, so a writer that writes several times in different modes
// carries nothing over from the mode before.
void setMode(XDiDAZWriter &w, const Mode &m) {
  w.SetCleanOption(1);
  w.SetXRefStreamOption(m.xrefStream);
  w.SetObjStreamOption(m.objStream);
  w.SetCompactOption(m.compact);
  w.SetRecompressOption(m.recompress);
}

// Every object of the table that is a dictionary or stream with key.
int objectsWithKey(PDFDoc *doc, const char *key) {
  XRef *xref = doc->getXRef();
  int n = 0;
  for (int i = 1; i < xref->getNumObjects(); ++i) {
    Object o, v;
    // In a compressed entry the gen field holds the object's index inside its object stream, not a
    // generation, so such objects are fetched with generation 0.
    xref->fetch(i, xref->getEntry(i)->type == xrefEntryUncompressed ? xref->getEntry(i)->gen : 0, &o);
    Dict *d = o.isDict() ? o.getDict() : o.isStream() ? o.getStream()->getDict() : nullptr;
    // lookupNF does not follow references, so a key counts even when its value is a reference to
    // an object that is not there.
    if (d && !d->lookupNF(key, &v)->isNull()) ++n;
  }
  return n;
}

// Identifier i of the trailer as hex, two digits for each byte: 16 bytes give 32 characters. A
// missing /ID or an element that is not a string gives an empty text, which then fails the
// caller's comparison.
std::string trailerID(PDFDoc *doc, int i) {
  Object ids, s;
  doc->getXRef()->getTrailerDict()->dictLookup("ID", &ids);
  if (!ids.isArray() || !ids.arrayGet(i, &s)->isString()) return "";
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (int k = 0; k < s.getString()->getLength(); ++k) {
    // Without the cast a byte such as 0xE9 could be negative where char is signed, and the shift
    // would index in front of the table.
    unsigned char c = (unsigned char)s.getString()->getChar(k);
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// Streams whose dictionary ends in a direct "/Length n".
int streamsWithLengthLast(const std::string &out) {
  int n = 0;
  const std::string tail = ">>\nstream\r\n";
  for (size_t p = out.find(tail); p != std::string::npos; p = out.find(tail, p + 1)) {
    // Steps back over the digits in front of the closing brackets. For "/Length 15>>" d stops at
    // the 1 and the eight characters before it are "/Length ", so the stream counts. For "/Length
    // 15 0 R>>" the character before the brackets is R, d stays equal to p and nothing is counted.
    size_t d = p;
    while (d > 0 && isdigit((unsigned char)out[d - 1])) --d;
    if (d < p && d >= 8 && out.compare(d - 8, 8, "/Length ") == 0) ++n;
  }
  return n;
}

// A missing identifier, which trailerID returns as an empty string, fails here on its length.
bool isUpperHex(const std::string &s, size_t len) {
  if (s.size() != len) return false;
  for (char c : s) {
    if (!isdigit((unsigned char)c) && !(c >= 'A' && c <= 'F')) return false;
  }
  return true;
}

// A classic table entry line: ten digits, " 00000 n", CR LF.
bool isInUseEntry(const std::string &line) {
  // The line is 20 bytes: ten digits of offset, then a space, five zeros, a space, the n and the
  // two line-end bytes. The fixed width lets PlainFileLayout find entry i at 20 times i.
  if (line.size() != 20 || line.compare(10, 10, " 00000 n\r\n") != 0) return false;
  for (int i = 0; i < 10; ++i) {
    if (!isdigit((unsigned char)line[(size_t)i])) return false;
  }
  return true;
}

// The file with its /ID array taken out.
std::string withoutID(std::string out) {
  size_t p = out.find("/ID[<");
  // The count runs from the slash up to and including the bracket. Identifiers written as hex
  // strings cannot contain a bracket themselves, so the first one found closes the array. Text
  // without such an array comes back unchanged.
  if (p != std::string::npos) out.erase(p, out.find(']', p) + 1 - p);
  return out;
}

class WriterModes : public ::testing::TestWithParam<Mode> {};

TEST_P(WriterModes, RewriteReopensWithTheSameGraph) {
  const Mode &m = GetParam();
  for (bool xrefStreamSource : {false, true}) {
    SCOPED_TRACE(xrefStreamSource ? "xref stream source" : "table source");
    const std::string src = sourceDocument(xrefStreamSource);
    auto w = wtest::attach(src);
    setMode(*w, m);
    std::string out = wtest::writeChecked(*w);
    // The source is parsed a second time, so the output is compared with an untouched document and
    // not with the one the writer worked on.
    auto a = wtest::openBytes(src);
    auto b = wtest::openBytes(out);
    ASSERT_TRUE(b->isOk());
    zztest::GraphCompareOptions opts;
    // Recompression changes the raw bytes and the filter of a stream, which the comparison would
    // otherwise report as a difference.
    opts.allowRecompressed = m.recompress;
    EXPECT_EQ(zztest::compareObjectGraphs(a.get(), b.get(), opts), "");
    EXPECT_EQ(b->getNumPages(), 2);

    // Contiguous numbers: every entry below /Size is in use.
    XRef *x = b->getXRef();
    Object size;
    x->getTrailerDict()->dictLookup("Size", &size);
    ASSERT_TRUE(size.isInt());
    // Entry 0 is the head of the free list, so the loop below starts at 1. From there on any free
    // entry would mean that the writer left a gap in its numbering.
    EXPECT_EQ(x->getNumObjects(), size.getInt());
    for (int i = 1; i < size.getInt(); ++i) EXPECT_NE(x->getEntry(i)->type, xrefEntryFree) << i;
    EXPECT_EQ(x->isXRefStream(), m.xrefStream ? 1 : 0);
    // Every /Length is direct and the last key of its dictionary.
    EXPECT_EQ(wtest::occurrences(out, ">>\nstream\r\n"), streamsWithLengthLast(out));
    // The orphans survive only without compaction.
    EXPECT_EQ(objectsWithKey(b.get(), "Orphan"), m.compact || m.objStream ? 0 : 2);
    EXPECT_EQ(trailerID(b.get(), 0), sourceID0);
  }
}

// The mode's name becomes part of the test's name. GoogleTest accepts just letters, digits and
// underscores there, which is why the names in the table hold no spaces.
INSTANTIATE_TEST_SUITE_P(All, WriterModes, ::testing::ValuesIn(modes),
                         [](const ::testing::TestParamInfo<Mode> &i) { return std::string(i.param.name); });

// Reals that the old five-decimal form changed (a Type 3 font's 1/65536
// grew, a form's 1.5e-6 became 0) keep their exact value in a rewrite and
// in an update that writes the objects again.
std::string realsDocument() {
  // 0.0000152587890625 is exactly 1/65536; rounded to five decimals it would become 0.00002. The
  // matrix also holds 1e-30 written out in full, because PDF numbers have no exponent form.
  return PdfBuilder::documentWith(
      1, "",
      {{3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R"
           "/Resources<</XObject<</Fm1 5 0 R/Im1 7 0 R>>/Font<</T3 6 0 R>>>>>>"},
       {4, PdfBuilder::streamBody("", "/Fm1 Do /Im1 Do")},
       {5, PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 100 100]"
                                  "/Matrix[0.0000015 0 0 0.000000000000000000000000000001 12345.678901 -0.000001]",
                                  "0 0 m 1 1 l S")},
       {6, "<</Type/Font/Subtype/Type3/FontMatrix[0.0000152587890625 0 0 0.0000152587890625 0 0]"
           "/FontBBox[0 0 1 1]/CharProcs<<>>/Encoding<</Differences[]>>/FirstChar 0/LastChar 0/Widths[0.699997]>>"},
       {7, PdfBuilder::streamBody("/Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray"
                                  "/BitsPerComponent 8/Decode[0.699997 -0.000001]",
                                  std::string(1, '\x80'))}});
}

// The numbers of array `key` of resource `group`/`name` of page 1.
std::vector<double> resourceReals(PDFDoc *doc, const char *group, const char *name, const char *key) {
  std::vector<double> out;
  XRef *x = doc->getXRef();
  Object cat, pages, kids, page, res, dict, item, arr;
  x->getTrailerDict()->dictLookup("Root", &cat);
  // The chain stops at the first step that fails, so a lookup runs on a value already known to be
  // a dictionary or array. A broken path gives an empty vector, which fails the caller's
  // comparison instead of crashing. Kids[0] is taken as the page itself, so the page tree must
  // have a single level.
  if (!cat.isDict() || !cat.dictLookup("Pages", &pages)->isDict() || !pages.dictLookup("Kids", &kids)->isArray() ||
      !kids.arrayGet(0, &page)->isDict() || !page.dictLookup("Resources", &res)->isDict() ||
      !res.dictLookup(group, &dict)->isDict() || dict.dictLookup(name, &item)->isNull()) {
    return out;
  }
  // Forms and images are streams and keep the array in their stream dictionary, while a font is a
  // plain dictionary.
  Dict *d = item.isStream() ? item.streamGetDict() : item.isDict() ? item.getDict() : nullptr;
  if (!d || !d->lookup(key, &arr)->isArray()) return out;
  for (int i = 0; i < arr.arrayGetLength(); ++i) {
    Object v;
    arr.arrayGet(i, &v);
    // A value that is not a number becomes -999, so the others keep their positions and the
    // mismatch shows up in the comparison.
    out.push_back(v.isNum() ? v.getNum() : -999);
  }
  return out;
}

TEST(WriterReals, MatrixFontMatrixAndDecodeKeepTheirValues) {
  // These are compared with no tolerance: the text in the output must parse back to the same
  // double as the literal here.
  const std::vector<double> matrix{1.5e-6, 0, 0, 1e-30, 12345.678901, -1e-6};
  const std::vector<double> fontMatrix{1.0 / 65536, 0, 0, 1.0 / 65536, 0, 0};
  const std::vector<double> decode{0.699997, -1e-6};
  const std::string src = realsDocument();
  struct Case {
    const char *name;
    bool objStreams;
    bool update;
  };
  for (const Case &c :
       {Case{"plain", false, false}, Case{"object streams", true, false}, Case{"update", false, true}}) {
    SCOPED_TRACE(c.name);
    std::string out;
    if (c.update) {
      // Written again from their parsed values.
      XDiDAZIncrementalWriter w(0);
      ASSERT_EQ(w.AttachPDFDoc(wtest::openBytes(src).release()), 0);
      // Touching the form, the font and the image puts them into the update; an object left alone
      // would prove nothing about how reals are written.
      for (int n : {5, 6, 7}) ASSERT_NE(w.TouchObject(n, 0), nullptr);
      // With a start of 0 the writer's output is opened as a file on its own. The encrypted test
      // further down passes the source's size instead and places the output behind the source's
      // bytes.
      ASSERT_EQ(wtest::writeToBytes(w, &out), 0);
    } else {
      auto w = wtest::attach(src);
      // One flag drives three options, since object streams need the cross-reference stream that
      // lists their contents.
      w->SetXRefStreamOption(c.objStreams);
      w->SetObjStreamOption(c.objStreams);
      w->SetCompactOption(c.objStreams);
      ASSERT_EQ(wtest::writeToBytes(*w, &out), 0);
    }
    EXPECT_EQ(wtest::qpdfCheck(out), "");
    // With object streams the font dictionary can sit inside one of them, where its text need not
    // be visible in the file. The parsed values below are checked in all three cases.
    if (!c.objStreams) {
      EXPECT_NE(out.find("/FontMatrix[0.0000152587890625 0 0 0.0000152587890625 0 0]"), std::string::npos);
    }
    auto doc = wtest::openBytes(out);
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(resourceReals(doc.get(), "XObject", "Fm1", "Matrix"), matrix);
    EXPECT_EQ(resourceReals(doc.get(), "Font", "T3", "FontMatrix"), fontMatrix);
    EXPECT_EQ(resourceReals(doc.get(), "XObject", "Im1", "Decode"), decode);
  }
}

TEST(WriterStructure, PlainFileLayout) {
  auto w = wtest::attach(sourceDocument(false));
  setMode(*w, modes[1]);
  std::string out = wtest::writeChecked(*w);
  // Sixteen bytes: nine for the version line, then a percent sign, four bytes above 127 and CR LF.
  // The high bytes make transfer tools treat the file as binary.
  EXPECT_EQ(out.substr(0, 16), "%PDF-1.7\n%\xE2\xE3\xCF\xD3\r\n");
  const size_t xref = out.find("xref\n0 ");
  ASSERT_NE(xref, std::string::npos);
  // The text searched for is seven characters long, so the number parsed here is the entry count
  // that follows the first object number 0.
  const int n = std::stoi(out.substr(xref + 7));
  // The subsection line ends in a space and a newline; the byte after them is the first entry. The
  // table entries end in CR LF instead, so this search cannot stop at one of them.
  size_t pos = out.find(" \n", xref) + 2;
  EXPECT_EQ(out.substr(pos, 20), "0000000000 65535 f\r\n");
  for (int i = 1; i < n; ++i) {
    std::string line = out.substr(pos + 20 * (size_t)i, 20);
    EXPECT_TRUE(isInUseEntry(line)) << line;
    long off = std::stol(line.substr(0, 10));
    // The offset must lead to the object's own header. " 0 obj" is six characters, so for object
    // 12 the comparison takes eight: "12 0 obj".
    EXPECT_EQ(out.substr((size_t)off, std::to_string(i).size() + 6), std::to_string(i) + " 0 obj") << i;
  }
  EXPECT_EQ(out.substr(pos + 20 * (size_t)n, 8), "trailer\n");
  EXPECT_NE(out.find("/Size " + std::to_string(n)), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 6), "%%EOF\n");
  // Escapes and reals in object syntax; the dead reference's key is gone.
  EXPECT_NE(out.find("/Contents(\\(a\\)\\n\\200 note)"), std::string::npos);
  // A space and a number sign cannot stand as themselves in a PDF name; written plainly, the name
  // would end at the space.
  EXPECT_NE(out.find("/Name/A#20B#23"), std::string::npos);
  EXPECT_NE(out.find("/Rect[0 0 1.5 2.25]"), std::string::npos);
  // Printf's general format would give -1e-06 here, which is not a PDF number. For the tiny value
  // the test asks that decimals are written, not that it collapses to a bare 0.
  EXPECT_NE(out.find("/Real -0.000001/Tiny 0.0"), std::string::npos);
  // A dead reference in an array is replaced and not removed, so the elements after it keep their
  // index. In a dictionary no position depends on it, and the whole key goes.
  EXPECT_NE(out.find("/Arr[0 0 R "), std::string::npos);
  EXPECT_EQ(out.find("/Dead"), std::string::npos);
  EXPECT_NE(out.find("/Annots[10 0 R 0 0 R]"), std::string::npos) << "11 99 R is dead";
  // The source has no object 11, so closing the gap moves 12 to 11, 13 to 12 and 14 to 13. The
  // orphans 15 and 16 are dropped and take no number.
  EXPECT_NE(out.find("/Names[(a) 13 0 R]"), std::string::npos) << "14 follows 12 and 13 down";
}

TEST(WriterStructure, ObjectStreamsKeepPagesCatalogAndMetadataOutAndHoldAtMostAHundred) {
  // 250 annotations at no more than 100 objects per stream need at least three object streams,
  // which is what the counts below rely on.
  auto w = wtest::attach(sourceDocument(false, true, 250));
  setMode(*w, modes[4]);
  std::string out = wtest::writeChecked(*w);
  EXPECT_EQ(out.substr(0, 9), "%PDF-1.7\n");
  auto a = wtest::openBytes(sourceDocument(false, true, 250));
  auto b = wtest::openBytes(out);
  ASSERT_TRUE(b->isOk());
  EXPECT_EQ(zztest::compareObjectGraphs(a.get(), b.get()), "");
  XRef *x = b->getXRef();
  const int size = x->getNumObjects();

  std::set<int> streams;
  int compressed = 0;
  for (int i = 1; i < size; ++i) {
    XRefEntry *e = x->getEntry(i);
    if (e->type == xrefEntryCompressed) {
      // For a compressed entry the offset field is the number of the object stream that holds the
      // object, not a byte position, and gen is the index in that stream. An index below 100 is
      // thus another check of the size limit.
      streams.insert((int)e->offset);
      ++compressed;
      EXPECT_LT(e->gen, 100);
    }
  }
  EXPECT_GE(streams.size(), 3u);
  EXPECT_GT(compressed, 250);
  for (int s : streams) {
    Object os, n;
    x->fetch(s, 0, &os);
    ASSERT_TRUE(os.isStream("ObjStm")) << s;
    os.streamGetDict()->lookup("N", &n);
    EXPECT_LE(n.getInt(), 100);
    // With size 270 and three object streams, number 269 is the cross-reference stream and 266 to
    // 268 are the object streams. The bound is then 270 - 2 - 3 = 265, and each of the three must
    // lie above it.
    EXPECT_GT(s, size - 2 - (int)streams.size()); // after every renumbered object
  }
  // The last object is the cross-reference stream.
  Object last;
  x->fetch(size - 1, 0, &last);
  EXPECT_TRUE(last.isStream("XRef"));

  Catalog *cat = b->getCatalog();
  // Collects the numbers that must have ordinary entries: the catalog, both pages and the
  // metadata. The metadata could not be compressed in any case, since a stream may not be stored
  // inside an object stream.
  std::vector<int> direct{x->getRootNum()};
  for (int p = 1; p <= cat->getNumPages(); ++p) direct.push_back(cat->getPageRef(p)->num);
  Object root, meta;
  x->fetch(x->getRootNum(), 0, &root);
  // Read without following the reference, because the test needs the object's number and not the
  // stream behind it.
  root.dictLookupNF("Metadata", &meta);
  direct.push_back(meta.getRefNum());
  for (int n : direct) EXPECT_EQ(x->getEntry(n)->type, xrefEntryUncompressed) << n;

  // Page 1's font sits in an object stream written before page 1.
  Object page, res, fonts, f1;
  x->fetch(cat->getPageRef(1)->num, 0, &page);
  page.dictLookup("Resources", &res)->dictLookup("Font", &fonts)->dictLookupNF("F1", &f1);
  XRefEntry *font = x->getEntry(f1.getRefNum());
  ASSERT_EQ(font->type, xrefEntryCompressed);
  // Two steps are needed: the font's entry names its object stream, and that stream's own entry
  // gives the byte position. The page's entry holds a byte position directly, so the two can be
  // compared.
  EXPECT_LT(x->getEntry((int)font->offset)->offset, x->getEntry(cat->getPageRef(1)->num)->offset);
}

TEST(WriterStructure, Identifiers) {
  // Without /ID: two equal random identifiers, new with every write.
  std::string ids[2];
  for (std::string &id : ids) {
    auto w = wtest::attach(sourceDocument(false, false));
    auto b = wtest::openBytes(wtest::writeChecked(*w));
    id = trailerID(b.get(), 0);
    EXPECT_TRUE(isUpperHex(id, 32)) << id;
    EXPECT_EQ(trailerID(b.get(), 1), id);
  }
  // Both writes start from the same bytes, so an identifier computed from the content alone would
  // come out equal and fail here.
  EXPECT_NE(ids[0], ids[1]);
  // With /ID: the first is kept, the second is new.
  auto w = wtest::attach(sourceDocument(false));
  auto b = wtest::openBytes(wtest::writeChecked(*w));
  EXPECT_EQ(trailerID(b.get(), 0), sourceID0);
  EXPECT_NE(trailerID(b.get(), 1), "FFEEDDCCBBAA99887766554433221100");
  EXPECT_EQ(trailerID(b.get(), 1).size(), 32u);
}

TEST(WriterStructure, DecimalCommaLocaleChangesNoByte) {
  auto writeOnce = []() {
    auto w = wtest::attach(sourceDocument(false));
    setMode(*w, modes[4]);
    std::string out;
    // An EXPECT and not an ASSERT: GoogleTest's fatal checks return without a value, which a
    // lambda that returns a string does not allow.
    EXPECT_EQ(wtest::writeToBytes(*w, &out), 0);
    // The random second identifier aside.
    return withoutID(out);
  };
  const std::string plain = writeOnce();
  // The two spellings cover systems that name the encoding differently. A failed setlocale leaves
  // the locale as it was, so the skip has nothing to restore.
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "de_DE.utf8")) {
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  // The source is parsed again under the new locale too, so this covers reading as well as
  // writing: number routines that follow the locale would stop at the point in 595.28 and print
  // 1.5 as 1,5.
  const std::string comma = writeOnce();
  // Restored before the comparison, so tests that run later in this process get the C locale
  // whatever the result.
  setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(comma, plain);
}

// Progress callback: 1 lets the write go on, 0 stops it. With a limit of 0 the first call already
// stops; with 3, calls that report 0, 1 or 2 go on and the first that reports 3 or more stops.
int stopAt(void *data, long done, long) { return done < *static_cast<long *>(data) ? 1 : 0; }

TEST(WriterFailures, ProgressStopGivesThreeHundredAndNoTrailer) {
  for (const Mode &m : {modes[0], modes[4]}) {
    for (long stop : {0L, 3L}) {
      auto w = wtest::attach(sourceDocument(false, true, 20));
      setMode(*w, m);
      w->SetBuffer(new XBuffer(0u, 0u));
      // The callback belongs to the buffer, so the buffer must be set first. It keeps a pointer to
      // the loop variable, which outlives the writer declared inside the loop body.
      w->GetBuffer()->SetShowProgressProc(stopAt, &stop);
      EXPECT_EQ(w->Write(), 300) << m.name;
      XBuffer *out = w->GetBuffer();
      // The length is passed explicitly because the output may hold zero bytes, at which a plain C
      // string would end and hide what follows.
      std::string text(static_cast<const char *>(out->GetData()), out->GetLength());
      EXPECT_EQ(text.find("trailer"), std::string::npos);
      EXPECT_EQ(text.find("startxref"), std::string::npos);
      // A table would show up as "trailer", a cross-reference stream as this type. With neither
      // present, a stopped write leaves output that cannot pass for a finished file.
      EXPECT_EQ(text.find("/Type/XRef"), std::string::npos);
    }
  }
}

TEST(WriterFailures, ShortWriteGivesTen) {
  // A sink with room for a fixed number of bytes. It ignores the data and returns how many bytes
  // it took; once the room is used up that is fewer than it was given, which is how the failure
  // reaches the buffer.
  struct Limited {
    size_t room;
    static unsigned int write(void *u, const unsigned char *, unsigned int n) {
      Limited *l = static_cast<Limited *>(u);
      unsigned int k = n < l->room ? n : (unsigned int)l->room;
      l->room -= k;
      return k;
    }
  };
  // The limits make the write fail at different depths: 5 bytes end inside the version line, the
  // others further on.
  for (size_t room : {(size_t)5, (size_t)300, (size_t)1000}) {
    Limited lim{room};
    outproc_st proc{Limited::write, nullptr, &lim};
    auto w = wtest::attach(sourceDocument(false));
    w->SetBuffer(new XBuffer(&proc, false));
    zztest::ErrorCapture ec;
    EXPECT_EQ(w->Write(), 10) << room;
    EXPECT_TRUE(ec.has("XBuffer PutData Failed"));
  }
  // A file that cannot be made.
  auto w = wtest::attach(sourceDocument(false));
  zztest::ErrorCapture ec;
  EXPECT_EQ(w->WriteToFile("/nonexistent-dir/out.pdf"), 1);
}

// A stream that claims more bytes than it holds.
class LongerThanItIs : public MemStream {
public:
  LongerThanItIs(char *buf, unsigned len, Object *dict) : MemStream(buf, 0, len, dict, 0) {}
  // Claims one byte more than the buffer can deliver: the five bytes of "short" are announced as
  // six.
  unsigned getLength() override { return MemStream::getLength() + 1; }
};

TEST(WriterFailures, StreamShorterThanItsLengthFailsTheWrite) {
  auto w = wtest::attach(sourceDocument(false));
  std::string data = "short";
  Object d, s;
  d.initDict(w->GetDoc()->getXRef());
  s.initStream(new LongerThanItIs(&data[0], 5, &d));
  // Nothing refers to the new object. Compaction would drop it and the write would not meet its
  // wrong length, so this test leaves that option alone.
  w->NewObject()->SetObj(&s);
  zztest::ErrorCapture ec;
  std::string out;
  EXPECT_EQ(wtest::writeToBytes(*w, &out), xwriterErrBadObject);
  EXPECT_TRUE(ec.has("Wrong stream length")) << ec.all();
}

TEST(WriterEditing, TouchedNewAndRemovedObjectsAreWritten) {
  auto w = wtest::attach(sourceDocument(false));
  PDFDoc *doc = w->GetDoc();
  XPDObj *page = w->TouchObject(3, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(w->TouchObject(3, 0), page); // the same record again
  Object v;
  page->GetObj()->dictSet("Rotate", v.initInt(180));
  XPDObj *extra = w->NewObject();
  Object d;
  d.initDict(doc->getXRef());
  d.dictSet("Note", v.initString(new GString("added")));
  d.dictSet("Font", v.initRef(5, 0)); // a source object, renumbered
  extra->SetObj(&d);
  // The page refers to the new record by pointer, not by number. After reopening, /Extra must
  // resolve to the dictionary given to that record.
  page->GetObj()->dictSet("Extra", v.initPtr(extra));
  XPDObj *dropped = w->NewObject();
  // Counted after the extra record was added, so its removal must lower the count by exactly one.
  const int before = w->GetNumPDObj();
  Object ptr;
  ptr.initPtr(dropped);
  EXPECT_EQ(w->RemoveObjectX(&ptr), 1);
  EXPECT_EQ(w->GetNumPDObj(), before - 1);
  // Removal reports 1 once and 0 when the object is already gone. After it, TouchObject must not
  // bring the object back.
  EXPECT_EQ(w->RemoveObject(14, 0), 1); // /Info
  EXPECT_EQ(w->RemoveObject(14, 0), 0);
  EXPECT_EQ(w->TouchObject(14, 0), nullptr);
  EXPECT_EQ(w->TouchObject(20, 0), nullptr); // free

  // The engine sees the edit before anything is written.
  Object seen, r;
  doc->getXRef()->fetch(3, 0, &seen);
  EXPECT_EQ(seen.dictLookup("Rotate", &r)->getInt(), 180);

  // This mode renumbers objects and packs them into object streams, so the references set above
  // are followed through both.
  setMode(*w, modes[4]);
  auto b = wtest::openBytes(wtest::writeChecked(*w));
  ASSERT_TRUE(b->isOk());
  Object p1, rot, ex, note, font, base;
  b->getXRef()->fetch(b->getCatalog()->getPageRef(1)->num, 0, &p1);
  EXPECT_EQ(p1.dictLookup("Rotate", &rot)->getInt(), 180);
  ASSERT_TRUE(p1.dictLookup("Extra", &ex)->isDict());
  EXPECT_STREQ(ex.dictLookup("Note", &note)->getString()->getCString(), "added");
  EXPECT_TRUE(ex.dictLookup("Font", &font)->dictLookup("BaseFont", &base)->isName("Helvetica"));
  Object info;
  b->getXRef()->getTrailerDict()->dictLookupNF("Info", &info);
  EXPECT_TRUE(info.isNone() || info.isNull()); // a deleted object leaves the trailer
}

TEST(WriterEditing, FindPDObjTakesTheNewestMatch) {
  auto w = wtest::attach(PdfBuilder::simpleDocument(1));
  XPDObj *older = w->AddObj(new XPDObj(nullptr, 77, 0));
  XPDObj *newer = w->AddObj(new XPDObj(nullptr, 77, 0));
  EXPECT_EQ(w->FindPDObj(77, 0, nullptr, 0), newer);
  EXPECT_EQ(w->FindPDObj(77, 1, nullptr, 0), nullptr);
  // Both records have the same number and generation, so sorting must keep their relative order;
  // otherwise the older one could turn up as the newest.
  w->SortObjects();
  EXPECT_EQ(w->FindPDObj(77, 0, nullptr, 0), newer);
  newer->MarkAsDeleted();
  EXPECT_EQ(w->FindPDObj(77, 0, nullptr, 0), older);
  // The last argument decides whether deleted records count: with 0 the search passes over them to
  // an older live record, with 1 it returns the newest whatever its state.
  EXPECT_EQ(w->FindPDObj(77, 0, nullptr, 1), newer);
  w->RemoveObj(newer, 1);
  older->MarkAsDeleted();
  EXPECT_EQ(w->FindPDObj(77, 0, nullptr, 0), nullptr);
  EXPECT_EQ(w->FindPDObj(77, 0, nullptr, 1), older);
  // Source records: one per object in use, found by their document.
  EXPECT_NE(w->FindPDObj(3, 0, w->GetDoc(), 0), nullptr);
  // The document is part of the key: a record that came from the source is not found under a null
  // document, even with the right number and generation.
  EXPECT_EQ(w->FindPDObj(3, 0, nullptr, 0), nullptr);
}

TEST(WriterEditing, RecompressionFlatesUnfilteredStreamsOnly) {
  auto w = wtest::attach(sourceDocument(false));
  setMode(*w, modes[5]);
  auto b = wtest::openBytes(wtest::writeChecked(*w));
  ASSERT_TRUE(b->isOk());
  Object p1, res, xo, im, filter, cat, meta, mfilter;
  XRef *x = b->getXRef();
  x->fetch(b->getCatalog()->getPageRef(1)->num, 0, &p1);
  p1.dictLookup("Resources", &res)->dictLookup("XObject", &xo)->dictLookup("Im1", &im);
  ASSERT_TRUE(im.isStream());
  // The image had no filter in the source, so a FlateDecode filter here can come from the writer
  // alone.
  EXPECT_TRUE(im.streamGetDict()->lookup("Filter", &filter)->isName("FlateDecode"));
  x->fetch(x->getRootNum(), 0, &cat);
  cat.dictLookup("Metadata", &meta);
  EXPECT_TRUE(meta.streamGetDict()->lookup("Filter", &mfilter)->isNull()); // metadata stays readable
  auto a = wtest::openBytes(sourceDocument(false));
  zztest::GraphCompareOptions opts;
  opts.allowRecompressed = true;
  EXPECT_EQ(zztest::compareObjectGraphs(a.get(), b.get(), opts), "");
}

} // namespace

namespace {

// The other tests take an empty string from these two helpers as success. A helper that returned
// one for everything would make them pass without checking anything, so both are shown input they
// must reject.
TEST(WriterTestHelpers, QpdfRejectsABrokenFileAndTheGraphComparisonSeesEdits) {
  if (!wtest::haveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  EXPECT_NE(wtest::qpdfCheck("%PDF-1.4\nnot a pdf\n"), "");
  EXPECT_EQ(wtest::qpdfCheck(zztest::PdfBuilder::simpleDocument(2)), "");

  // Changed values, a lost key and a lost page are all reported.
  const std::string src = sourceDocument(false);
  auto a = wtest::openBytes(src);
  auto w = wtest::attach(src);
  Object v;
  w->TouchObject(10, 0)->GetObj()->dictSet("Contents", v.initString(new GString("changed")));
  auto b = wtest::openBytes(wtest::writeChecked(*w));
  EXPECT_NE(zztest::compareObjectGraphs(a.get(), b.get()).find("/Contents: string bytes differ"), std::string::npos);
  // A second writer starts again from the original bytes, so the lost key is reported without the
  // changed string of the first edit.
  auto w2 = wtest::attach(src);
  w2->TouchObject(5, 0)->GetObj()->getDict()->del("BaseFont");
  auto c = wtest::openBytes(wtest::writeChecked(*w2));
  EXPECT_NE(zztest::compareObjectGraphs(a.get(), c.get()).find("/BaseFont: missing"), std::string::npos);
  auto one = wtest::openBytes(zztest::PdfBuilder::simpleDocument(1));
  auto two = wtest::openBytes(zztest::PdfBuilder::simpleDocument(2));
  EXPECT_NE(zztest::compareObjectGraphs(one.get(), two.get()), "");
}

} // namespace

namespace {

TEST(WriterLifeCycle, LoadDocAttachAndDetach) {
  const std::string src = sourceDocument(false);
  zztest::TempDir dir;
  const std::string path = dir.write("src.pdf", src);
  zztest::ErrorCapture ec;
  {
    XDiDAZWriter w;
    EXPECT_EQ(w.LoadDoc("/nonexistent-dir/missing.pdf", nullptr, nullptr), xwriterErrOpen);
    // The same writer loads a good file after a failed load, so a failure must leave it usable.
    EXPECT_EQ(w.LoadDoc(path.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(w.GetNumOfPages(), 2);
    auto a = wtest::openBytes(src);
    auto b = wtest::openBytes(wtest::writeChecked(w));
    EXPECT_EQ(zztest::compareObjectGraphs(a.get(), b.get()), "");
    const std::string garbage = dir.write("garbage.pdf", "no pdf at all");
    EXPECT_NE(w.LoadDoc(garbage.c_str(), nullptr, nullptr), 0);
  }
  {
    XDiDAZWriter w;
    EXPECT_EQ(w.LoadDoc(reinterpret_cast<const unsigned char *>(src.data()), (int)src.size(), nullptr, nullptr), 0);
    // The source has 15 objects in use, 1 to 10 and 12 to 16, and the writer keeps a record for
    // each.
    EXPECT_GT(w.GetNumPDObj(), 10);
    EXPECT_EQ(w.AttachPDFDoc(nullptr), xwriterErrNoDoc);
    // Attaching null is refused, but it still lets go of the document and records from before.
    EXPECT_EQ(w.GetNumPDObj(), 0);
  }
  {
    // An encrypted source is refused by LoadDoc; AttachPDFDoc takes its key.
    auto enc = wtest::attach(src);
    ASSERT_EQ(enc->SetPasswd(128, (unsigned)-3904, "o", "u", 4, true, nullptr), 0);
    const std::string encrypted = wtest::writeChecked(*enc, "u");
    XDiDAZWriter w;
    // The user password given is the right one, so the refusal is due to the encryption itself and
    // not to a failed login.
    EXPECT_EQ(w.LoadDoc(reinterpret_cast<const unsigned char *>(encrypted.data()), (int)encrypted.size(), "u", "u"),
              xwriterErrEncrypted);
  }
  {
    XDiDAZWriter w;
    PDFDoc *doc = wtest::openBytes(src).release();
    ASSERT_EQ(w.AttachPDFDoc(doc), 0);
    ASSERT_NE(w.TouchObject(3, 0), nullptr);
    EXPECT_EQ(w.DetachPDFDoc(), doc);
    EXPECT_EQ(doc->getXRef()->getWriter(), nullptr); // the table no longer asks the writer
    // Detaching hands the document back to the caller, who must delete it. The table's link to the
    // writer has to be cleared by then, or a later fetch could call a writer that no longer
    // exists.
    delete doc;
  }
}

} // namespace

namespace {

TEST(WriterDamagedSources, WrongLengthsAndABrokenTableGiveValidFiles) {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents[4 0 R 5 0 R]>>", 3);
  b.addStream("/Length 9999", "0 0 m 10 10 l S", 4); // runs past the end of the file
  b.addStream("/Length 3", "1 0 0 1 5 5 cm", 5);     // shorter than its data
  std::string file = b.finishClassic("/Root 1 0 R");
  std::string broken = file;
  broken.replace(broken.rfind("startxref\n") + 10, 1, "9"); // a table that is not where it says
  for (const std::string &src : {file, broken}) {
    zztest::ErrorCapture ec;
    auto w = wtest::attach(src);
    // One writer writes twice, so the first write must leave the parsed objects in a state from
    // which the second gives the same graph.
    for (const Mode &m : {modes[0], modes[4]}) {
      setMode(*w, m);
      auto a = wtest::openBytes(src);
      auto out = wtest::openBytes(wtest::writeChecked(*w));
      ASSERT_TRUE(out->isOk());
      EXPECT_EQ(zztest::compareObjectGraphs(a.get(), out.get()), "");
    }
  }
}

// Streams whose /Length is wrong and whose "endstream" follows the data on
// the same line, in a file read through its table and in one whose table is
// rebuilt (where every other stream's keyword begins a line and is
// recorded). Data that ran on to a later recorded keyword line, or past a
// keyword cut between two pieces of a long line, would take in the objects
// after them, and the rewrite would write those objects twice.
TEST(WriterDamagedSources, EachObjectIsWrittenOnce) {
  const int streams = 40;
  // Both files get the same objects and differ in how the streams end and in their lengths. The
  // good one is the reference for what the damaged one must be read as.
  PdfBuilder good, bad;
  std::string refs;
  for (PdfBuilder *b : {&good, &bad}) {
    b->addObject("<</Type/Catalog/Pages 2 0 R/Data 3 0 R>>", 1);
    b->addObject("<</Type/Pages/Kids[4 0 R]/Count 1>>", 2);
  }
  for (int i = 0; i < streams; ++i) refs += std::to_string(10 + i) + " 0 R ";
  for (PdfBuilder *b : {&good, &bad}) {
    // The catalog reaches the streams through this array, so compaction keeps them and their
    // absence would be an error.
    b->addObject("[" + refs + "]", 3);
    b->addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>", 4);
  }
  for (int i = 0; i < streams; ++i) {
    // Lengths from 120 to 393 bytes put the keyword at every place of a
    // 127-byte piece.
    std::string data = "[s" + std::to_string(i) + "]";
    while (data.size() < 120 + 7 * (size_t)i) data += (char)('a' + data.size() % 26);
    good.addStream("", data, 10 + i);
    // Written as a raw object body so that the wrong length of 5 stands. Odd streams have a
    // newline before the keyword; even ones have it directly behind the last data byte.
    bad.addObject("<</Length 5>>\nstream\n" + data + (i % 2 ? "\n" : "") + "endstream", 10 + i);
  }
  const std::string goodFile = good.finishClassic("/Root 1 0 R");
  const std::string badFile = bad.finishClassic("/Root 1 0 R");
  std::string rebuilt = badFile;
  rebuilt.replace(rebuilt.rfind("startxref\n") + 10, std::string::npos, "9999\n%%EOF\n");
  for (const std::string &src : {badFile, rebuilt}) {
    SCOPED_TRACE(&src == &badFile ? "table" : "rebuilt");
    zztest::ErrorCapture ec;
    auto w = wtest::attach(src);
    for (const Mode &m : {modes[0], modes[4]}) {
      SCOPED_TRACE(m.name);
      setMode(*w, m);
      const std::string out = wtest::writeChecked(*w);
      // The closing bracket is part of the search text, so the tag of stream 3 does not match
      // inside that of stream 30. A count of 2 would mean that some stream took in the one behind
      // it.
      for (int i = 0; i < streams; ++i) EXPECT_EQ(wtest::occurrences(out, "[s" + std::to_string(i) + "]"), 1) << i;
      EXPECT_EQ(zztest::compareObjectGraphs(wtest::openBytes(goodFile).get(), wtest::openBytes(out).get()), "");
    }
  }
}

// Without a header, offsets count from the file's first byte, and an object
// may stand there: a rewrite keeps it.
TEST(WriterDamagedSources, ObjectAtTheStartOfAFileWithoutHeader) {
  PdfBuilder b;
  // Object 2 is added first so that it is the one left at the very start once the header is cut
  // off.
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>", 3);
  const std::string withHeader = b.finishClassic("/Root 1 0 R");
  const std::string src = withHeader.substr(withHeader.find("2 0 obj"));
  zztest::ErrorCapture ec;
  auto a = wtest::openBytes(src);
  ASSERT_TRUE(a->isOk());
  // Confirms that the case is really set up: the offset is 0 here, a value that must not be taken
  // to mean that the object has no position.
  ASSERT_EQ(a->getXRef()->getEntry(2)->offset, 0u);
  auto w = wtest::attach(src);
  for (const Mode &m : {modes[0], modes[4]}) {
    SCOPED_TRACE(m.name);
    setMode(*w, m);
    auto out = wtest::openBytes(wtest::writeChecked(*w));
    ASSERT_TRUE(out->isOk());
    EXPECT_EQ(out->getNumPages(), 1);
    EXPECT_EQ(zztest::compareObjectGraphs(a.get(), out.get()), "");
  }
}

// A reference whose generation does not match reaches nothing; the walk
// that keeps what the trailer reaches still follows the one that matches.
TEST(WriterDamagedSources, ReferenceWithAnotherGenerationHidesNothing) {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>", 3);
  // The stale reference stands before /Root, so a walk in trailer order meets number 2 with
  // generation 1 first. If that marked the object as visited by number alone, the page tree would
  // be missed and dropped by compaction.
  const std::string src = b.finishClassic("/Stale 2 1 R/Root 1 0 R");
  zztest::ErrorCapture ec;
  auto a = wtest::openBytes(src);
  ASSERT_TRUE(a->isOk());
  for (const Mode &m : modes) {
    SCOPED_TRACE(m.name);
    auto w = wtest::attach(src);
    setMode(*w, m);
    auto out = wtest::openBytes(wtest::writeChecked(*w));
    ASSERT_TRUE(out->isOk());
    EXPECT_EQ(out->getNumPages(), 1);
    EXPECT_EQ(zztest::compareObjectGraphs(a.get(), out.get()), "");
  }
}

// A file whose last update was cut short (a crash while it was appended)
// and whose table is rebuilt: the repair finds each stream at several
// offsets, one per update, and the last of stream 20 is cut inside its
// data. Every object is written once, in its last whole definition: the
// cut one gives way to the update before.
TEST(WriterDamagedSources, ACutDefinitionGivesWayToTheLastWholeOne) {
  const int streams = 40;
  PdfBuilder base;
  base.addObject("<</Type/Catalog/Pages 2 0 R/Data 3 0 R>>", 1);
  base.addObject("<</Type/Pages/Kids[4 0 R]/Count 1>>", 2);
  std::string refs;
  for (int i = 0; i < streams; ++i) refs += std::to_string(10 + i) + " 0 R ";
  base.addObject("[" + refs + "]", 3);
  base.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>", 4);
  auto data = [](int rev, int i) {
    // The tag names update and stream, and filler brings the data to 200 + 9 * i bytes. Stream 20
    // thus has 380 bytes, so a cut 30 bytes in falls well inside its data.
    std::string d = "[r" + std::to_string(rev) + " s" + std::to_string(i) + "]";
    while (d.size() < 200 + 9 * (size_t)i) d += (char)('a' + d.size() % 26);
    return d;
  };
  for (int i = 0; i < streams; ++i) base.addStream("", data(0, i), 10 + i);
  std::string file = base.finishClassic("/Root 1 0 R");
  // Each update appends new definitions of all forty streams to the file so far, which gives every
  // number from 10 to 49 three offsets.
  for (int rev = 1; rev <= 2; ++rev) {
    PdfBuilder u(file, 60);
    for (int i = 0; i < streams; ++i) u.addStream("", data(rev, i), 10 + i);
    file = u.finishClassic("/Root 1 0 R");
  }
  // Cut 30 bytes into the data of the last update's stream 20.
  const std::string cut = file.substr(0, file.find("[r2 s20]") + 30);
  for (const Mode &m : {modes[0], modes[3]}) {
    SCOPED_TRACE(m.name);
    zztest::ErrorCapture ec;
    auto w = wtest::attach(cut);
    setMode(*w, m);
    const std::string out = wtest::writeChecked(*w);
    for (int i = 0; i < streams; ++i) {
      // The cut loses streams 20 to 39 of the second update, so those fall back to the first;
      // streams 0 to 19 were already complete. Stream 20 is object 30, since the numbers start at
      // 10.
      const int rev = i < 20 ? 2 : 1;
      EXPECT_EQ(wtest::occurrences(out, data(rev, i)), 1) << i;
      // This tag leaves out the update's number, so it also counts older versions: a total of 1
      // shows that none was written beside the chosen one.
      EXPECT_EQ(wtest::occurrences(out, " s" + std::to_string(i) + "]"), 1) << i;
    }
    // No more than the one version of each: about a third of the input.
    EXPECT_LT(out.size(), cut.size() / 2);
  }
}

// An encrypted file opened by rebuilding its table: each stream's data end
// before the end-of-line that precedes "endstream", so they decrypt to the
// bytes written (RC4 and AES alike), and a rewrite or an update keeps them.
TEST(WriterDamagedSources, RebuiltEncryptedFileKeepsItsStreamBytes) {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>", 3);
  b.addStream("", "0 0 m 10 10 l S", 4);
  b.addObject("<</Title(rebuilt)>>", 5);
  const std::string plain = b.finishClassic("/Root 1 0 R/Info 5 0 R");
  for (int revision : {2, 3, 4, 6}) {
    SCOPED_TRACE(revision);
    const std::string enc = wtest::encryptedCopy(plain, revision, "owner", "user");
    std::string broken = enc;
    broken.replace(broken.rfind("startxref\n") + 10, std::string::npos, "9999\n%%EOF\n");
    zztest::ErrorCapture ec;
    auto good = wtest::openBytes(enc, "user");
    auto rebuilt = wtest::openBytes(broken, "user");
    ASSERT_TRUE(rebuilt->isOk());
    // Without this the test could pass on a file that was still read through its table, and the
    // repair would go untested.
    ASSERT_TRUE(rebuilt->getXRef()->isRepaired());
    // A line end counted as data would show here: RC4 would turn it into extra plain bytes, and
    // AES data, made of 16-byte blocks, would no longer end on a block.
    EXPECT_EQ(zztest::compareObjectGraphs(good.get(), rebuilt.get()), "");

    // Opened with the owner password and read back with the user password, so the rewrite must
    // carry the encryption over to the new file.
    auto w = wtest::attach(broken, "owner");
    const std::string rewritten = wtest::writeChecked(*w, "user");
    EXPECT_EQ(zztest::compareObjectGraphs(good.get(), wtest::openBytes(rewritten, "user").get()), "");

    // The update is placed behind the existing bytes, so its offsets must count from the end of
    // the source; hence its size is given to the constructor.
    XDiDAZIncrementalWriter iw(broken.size());
    ASSERT_EQ(iw.AttachPDFDoc(wtest::openBytes(broken, "owner").release()), 0);
    ASSERT_NE(iw.TouchObject(3, 0), nullptr);
    std::string update;
    ASSERT_EQ(wtest::writeToBytes(iw, &update), 0);
    // The update holds just the appended part, so it is checked together with the source in front
    // of it. That source still has its wrong startxref, and the one in the update is the last in
    // the joined file.
    EXPECT_EQ(wtest::qpdfCheck(broken + update, "user"), "");
    EXPECT_EQ(zztest::compareObjectGraphs(good.get(), wtest::openBytes(broken + update, "user").get()), "");
  }
}

} // namespace
