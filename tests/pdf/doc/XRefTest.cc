// Cross-reference tables, streams, hybrid files, object streams, /Prev
// chains, reconstruction of damaged files and malformed input.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/core/Object.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

using zztest::ErrorCapture;
using zztest::PdfBuilder;

namespace {

// An XRef over bytes held by the fixture.
struct Table {
  // With reconstruct at 0 a broken file leaves a table that is not ok, and a nonzero value asks
  // for the rebuild by scanning. A startXref of 0 leaves the table to find its section through the
  // file's own keyword.
  explicit Table(std::string bytes, int reconstruct = 0, int startXref = 0) : data(std::move(bytes)) {
    Object none;
    str.reset(new MemStream(data.data(), 0, static_cast<unsigned>(data.size()), &none, 0));
    xref.reset(new XRef(str.get(), reconstruct, nullptr, startXref));
  }
  // The object's value printed, "" for null.
  std::string get(int num, int gen = 0) {
    // A missing object, a wrong generation and a failed fetch all read as "", and so would an
    // empty string object, so tests that care which it was look at the messages too.
    Object o;
    xref->fetch(num, gen, &o);
    return text(o);
  }
  // Gives each kind of value a short form that tests can compare. Dictionaries show only their /V
  // entry, so a test marks one with a number: << /V 22 >> reads "dict:22", and one without /V
  // reads "dict:".
  static std::string text(const Object &o) {
    if (o.isNull() || o.isNone()) return "";
    if (o.isInt()) return std::to_string(o.getInt());
    if (o.isName()) return std::string("/") + o.getName();
    if (o.isString()) return std::string(o.getString()->getCString(), static_cast<size_t>(o.getString()->getLength()));
    if (o.isDict()) {
      Object v;
      // Looked up without following a reference, so printing a value never starts another fetch.
      o.dictLookupNF("V", &v);
      return "dict:" + text(v);
    }
    if (o.isStream()) return "stream";
    return o.getTypeName();
  }

  // The order of the members matters: the stream reads the buffer of data and the table reads the
  // stream. Members are destroyed in reverse, so the table goes first and the bytes last.
  std::string data;
  std::unique_ptr<BaseStream> str;
  std::unique_ptr<XRef> xref;
};

// The search goes on behind the inserted text, so a replacement may contain what it replaces, as
// when "/Size" becomes "/Prev 9 /Size". The text to find must not be empty, since that would match
// without end.
std::string replaceAll(std::string s, const std::string &from, const std::string &to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) {
    s.replace(p, from.size(), to);
  }
  return s;
}

// Points the file's last startxref at a place where no section is.
std::string breakStartXref(std::string s) {
  // The keyword and its line feed are 10 bytes, so p + 10 is the first digit. Only the number is
  // exchanged, and everything before it keeps its offset. The last keyword is taken because an
  // updated file has several.
  size_t p = s.rfind("startxref\n");
  size_t e = s.find('\n', p + 10);
  return s.substr(0, p + 10) + "17" + s.substr(e);
}

TEST(XRefTable, ClassicTableServesObjectsAndTrailer) {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /V 11 >>", 1);
  b.addObject("(two)", 2);
  b.addObject("42", 3, 2);
  // The /Type entry does not belong in a table's trailer; it is put here to see that it is gone
  // from the copy the table keeps.
  Table t(b.finishClassic("/Root 1 0 R /Type /XRef"));
  ASSERT_TRUE(t.xref->isOk());
  EXPECT_EQ(t.xref->getRootNum(), 1);
  EXPECT_EQ(t.xref->isXRefStream(), 0);
  EXPECT_EQ(t.xref->isRepaired(), 0);
  EXPECT_EQ(t.get(1), "dict:11");
  EXPECT_EQ(t.get(2), "two");
  // Object 3 was written with generation 2, so it is served under that generation and no other.
  EXPECT_EQ(t.get(3, 2), "42");
  EXPECT_EQ(t.get(3, 0), "") << "uncompressed object with a wrong generation";
  EXPECT_EQ(t.get(4), "");
  EXPECT_EQ(t.get(-1), "");
  Object type;
  t.xref->getTrailerDict()->dictLookupNF("Type", &type);
  EXPECT_TRUE(type.isNull()) << "the trailer copy drops /Type";
  // The entries run from the free head 0 to object 3.
  EXPECT_EQ(t.xref->getLastXRefNum(), 3);
}

TEST(XRefTable, FreeHeadNumberedFromOneIsMovedDown) {
  std::string body = "%PDF-1.4\n";
  long o1 = static_cast<long>(body.size());
  body += "1 0 obj\n<< /Type /Catalog /V 5 >>\nendobj\n";
  long o2 = static_cast<long>(body.size());
  body += "2 0 obj\n(x)\nendobj\n";
  long xr = static_cast<long>(body.size());
  char rec[64];
  // The header numbers the free entry as object 1. Taken literally, the catalog would be object 2
  // and the string object 3; moved down by one, the three entries are 0, 1 and 2, as the objects
  // themselves say.
  body += "xref\n1 3\n0000000000 65535 f \n";
  // Ten digits, a blank, five digits, a blank, the letter and two bytes of line end make the 20
  // bytes of a regular entry.
  snprintf(rec, sizeof(rec), "%010ld 00000 n \n", o1);
  body += rec;
  snprintf(rec, sizeof(rec), "%010ld 00000 n \n", o2);
  body += rec;
  body += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xr) + "\n%%EOF\n";
  Table t(body);
  ASSERT_TRUE(t.xref->isOk());
  EXPECT_EQ(t.get(1), "dict:5");
  EXPECT_EQ(t.get(2), "x");
}

TEST(XRefTable, MalformedRecordsFailTheRead) {
  // Each record is still 20 bytes long and, but for its one fault, describes the catalog at offset
  // 9, right after the header line. The fault alone must therefore be what fails the read.
  const char *bad[] = {
      "0000000009  0000 n \n", // two spaces: records are positional
      "000000009a 00000 n \n", // letter in the offset
      "0000000009 00000 x \n", // neither n nor f
      "0000000009 00000 nX\n", // byte 18 not a space or line end
  };
  for (const char *r : bad) {
    std::string f = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    long xr = static_cast<long>(f.size());
    f += "xref\n0 2\n0000000000 65535 f \n" + std::string(r) + "trailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xr) + "\n%%EOF\n";
    Table t(f);
    EXPECT_FALSE(t.xref->isOk()) << r;
    // The table is made without the rebuild, so the failure stays visible in its error code
    // instead of being repaired.
    EXPECT_EQ(t.xref->getErrorCode(), 3) << r;
  }
}

// Entries of 19 bytes (a one-byte line end) are read as they stand when
// every entry of the section has that length and the objects are where the
// entries say; mixed lengths, and short entries whose offsets miss their
// objects (line ends converted after the file was written), go to repair.
TEST(XRefTable, EntriesOfNineteenBytesAreReadAsTheyStand) {
  // The layouts say where entries of another length stand. The mixed ones use a two-byte line end
  // for some entries whatever the case's own end is, so they are mixed only when that end is one
  // byte.
  enum Layout { oneSubsection, twoSubsections, mixedInSubsection, mixedSubsections };
  struct Case {
    const char *what;
    const char *end; // after "n" or "f"
    Layout layout;
    long shift;      // added to every object's offset
    bool lastMissed; // only the last object's offset is wrong
    bool read;       // read without repair
  } cases[] = {
      {"20 bytes, space LF", " \n", oneSubsection, 0, false, true},
      {"20 bytes, CR LF", "\r\n", twoSubsections, 0, false, true},
      {"19 bytes, LF", "\n", oneSubsection, 0, false, true},
      {"19 bytes, CR", "\r", oneSubsection, 0, false, true},
      {"19 bytes, two subsections", "\n", twoSubsections, 0, false, true},
      {"19 bytes, offsets at the line end before each object", "\n", oneSubsection, -1, false, true},
      {"mixed lengths in a subsection", "\n", mixedInSubsection, 0, false, false},
      {"mixed lengths across subsections", "\n", mixedSubsections, 0, false, false},
      {"19 bytes, offsets two bytes late", "\n", oneSubsection, 2, false, false},
      {"19 bytes, the last object missed", "\n", oneSubsection, 0, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string f = "%PDF-1.4\n";
    std::vector<long> at;
    // A real page tree, so that PDFDoc can open the same bytes further down. The /V values mark
    // objects 1 and 3 for the comparison.
    const char *bodies[] = {"<< /Type /Catalog /Pages 2 0 R /V 7 >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /V 3 >>", "(four)"};
    for (int i = 0; i < 4; ++i) {
      at.push_back(static_cast<long>(f.size()));
      f += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const long xr = static_cast<long>(f.size());
    auto entry = [&](long off, const char *gen, char type, const char *end) {
      char rec[32];
      // Everything up to the letter takes 18 bytes, so a line end of two bytes gives an entry of
      // 20 and a line end of one byte gives 19.
      snprintf(rec, sizeof(rec), "%010ld %s %c%s", off, gen, type, end);
      return std::string(rec);
    };
    auto object = [&](int i, const char *end) {
      // A shift of -1 turns offset 9 into 8, the line feed before "1 0 obj", and the object still
      // follows. A shift of 2 lands on "0 obj", where the object number is already behind.
      long off = at[static_cast<size_t>(i)] + c.shift;
      // Index 3 is object 4. Five bytes into "4 0 obj" leaves "bj", while the other three entries
      // stay right, so checking only the first objects would not notice.
      if (c.lastMissed && i == 3) off += 5;
      return entry(off, "00000", 'n', end);
    };
    const std::string head = entry(0, "65535", 'f', c.end);
    f += "xref\n";
    switch (c.layout) {
    case oneSubsection:
      f += "0 5\n" + head;
      for (int i = 0; i < 4; ++i) f += object(i, c.end);
      break;
    case twoSubsections:
      // The first subsection covers objects 0 to 2 and the second 3 and 4, so a reader has to find
      // the second header right after the last short entry.
      f += "0 3\n" + head + object(0, c.end) + object(1, c.end) + "3 2\n" + object(2, c.end) + object(3, c.end);
      break;
    case mixedInSubsection:
      // Index 1 is object 2: its entry has 20 bytes and its neighbours 19, so no single step size
      // fits the subsection.
      f += "0 5\n" + head + object(0, c.end) + object(1, " \n") + object(2, c.end) + object(3, c.end);
      break;
    case mixedSubsections:
      // Each subsection is even in itself, 19 bytes in the first and 20 in the second. The lengths
      // have to agree over the whole section, so this one fails too.
      f += "0 3\n" + head + object(0, c.end) + object(1, c.end) + "3 2\n" + object(2, " \n") + object(3, " \n");
      break;
    }
    f += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xr) + "\n%%EOF\n";

    Table t(f);
    // isOk returns a number, so it is turned into a truth value before being compared with the
    // flag.
    EXPECT_EQ(t.xref->isOk() != 0, c.read);
    if (c.read) {
      EXPECT_EQ(t.get(1), "dict:7");
      EXPECT_EQ(t.get(3), "dict:3");
      EXPECT_EQ(t.get(4), "four");
    } else {
      EXPECT_EQ(t.xref->getErrorCode(), 3);
    }
    // The document opens either way; only the table that cannot be read as
    // it stands is rebuilt.
    ErrorCapture ec;
    Object none;
    PDFDoc doc(new MemStream(f.data(), 0, static_cast<unsigned>(f.size()), &none, 0));
    ASSERT_TRUE(doc.isOk()) << ec.all();
    EXPECT_EQ(doc.getXRef()->isRepaired() != 0, !c.read);
    // Checked in both directions: the message must appear when the table is rebuilt and must be
    // absent when it is read as it stands.
    EXPECT_EQ(ec.has("PDF file is damaged - attempting to reconstruct xref table..."), !c.read) << ec.all();
    if (c.read) EXPECT_EQ(ec.count(), 0u) << ec.all();
    Object four;
    doc.getXRef()->fetch(4, 0, &four);
    EXPECT_EQ(Table::text(four), "four");
  }
}

TEST(XRefStream, StreamTableServesObjectsAndCompressedObjects) {
  // The same objects with the rows stored plainly and deflated must give the same answers.
  for (bool flate : {false, true}) {
    PdfBuilder b;
    b.addObject("<< /Type /Catalog /V 1 >>", 1);
    b.addCompressedObject("<< /V 22 >>", 2);
    b.addCompressedObject("(in stream)", 3);
    PdfBuilder::XRefStreamOptions opts;
    opts.flate = flate;
    Table t(b.finishXRefStream("/Root 1 0 R", opts));
    ASSERT_TRUE(t.xref->isOk()) << flate;
    EXPECT_EQ(t.xref->isXRefStream(), 1);
    EXPECT_EQ(t.get(1), "dict:1");
    EXPECT_EQ(t.get(2), "dict:22");
    EXPECT_EQ(t.get(3), "in stream");
    EXPECT_EQ(t.get(3, 7), "in stream") << "compressed objects ignore the generation";
    // The type shows that object 2 really came out of an object stream and was not written as a
    // plain object by the builder.
    XRefEntry *e = t.xref->getEntry(2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, xrefEntryCompressed);
  }
}

TEST(XRefStream, PrevChainOfUpdatesNewestWins) {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /V 1 >>", 1);
  b.addObject("(old)", 2);
  b.addObject("(kept)", 3);
  std::string base = b.finishClassic("/Root 1 0 R");
  // The update starts numbering at 4, after the three objects of the base, and then gives object 2
  // again explicitly, so two copies of it are in the file.
  PdfBuilder u(base, 4);
  u.addObject("(new)", 2);
  std::string both = u.finishClassic("/Root 1 0 R /Prev " + std::to_string(b.xrefOffset()));
  Table t(both);
  ASSERT_TRUE(t.xref->isOk());
  EXPECT_EQ(t.get(2), "new");
  // Object 3 is listed only in the older section, so it is found only by following /Prev.
  EXPECT_EQ(t.get(3), "kept");

  // The same with cross-reference streams.
  PdfBuilder bs;
  bs.addObject("<< /Type /Catalog /V 1 >>", 1);
  bs.addObject("(old)", 2);
  bs.addCompressedObject("(kept)", 3);
  std::string sbase = bs.finishXRefStream("/Root 1 0 R");
  // nextNum is used instead of 4 because the base also contains an object stream and the
  // cross-reference stream, which take numbers of their own.
  PdfBuilder us(sbase, bs.nextNum());
  us.addObject("(new)", 2);
  Table ts(us.finishXRefStream("/Root 1 0 R /Prev " + std::to_string(bs.xrefOffset())));
  ASSERT_TRUE(ts.xref->isOk());
  EXPECT_EQ(ts.get(2), "new");
  EXPECT_EQ(ts.get(3), "kept");
}

TEST(XRefStream, HybridFileTableWinsAndTrailerIsTheTables) {
  // Body: catalog 1, object 2 uncompressed; object 3 in an object stream 4
  // that only the XRefStm stream (object 5) knows; object 2 also listed in
  // the stream with a bogus place, which the table overrides.
  std::string f = "%PDF-1.5\n";
  long o1 = static_cast<long>(f.size());
  f += "1 0 obj\n<< /Type /Catalog /V 1 >>\nendobj\n";
  long o2 = static_cast<long>(f.size());
  f += "2 0 obj\n(table)\nendobj\n";
  // The header is four bytes, "3 0 ", meaning object 3 at offset 0 of the data behind it. Its
  // length is what /First gets.
  std::string hdr = "3 0 ", objs = "(compressed)";
  std::string osData = hdr + objs;
  long o4 = static_cast<long>(f.size());
  f += "4 0 obj\n<< /Type /ObjStm /N 1 /First " + std::to_string(hdr.size()) + " /Length " +
       std::to_string(osData.size()) + " >>\nstream\n" + osData + "\nendstream\nendobj\n";
  long o5 = static_cast<long>(f.size());
  std::string rows;
  // Writes one row of four bytes to match /W [1 2 1]: the type, a two-byte value with the high
  // byte first, and a one-byte last field. For type 2 these are the stream's number and the index
  // in it.
  auto row = [&](int type, long off, int gen) {
    rows += static_cast<char>(type);
    rows += static_cast<char>((off >> 8) & 0xff);
    rows += static_cast<char>(off & 0xff);
    rows += static_cast<char>(gen);
  };
  row(2, 4, 0); // object 2: claims to be in the object stream
  row(2, 4, 0); // object 3
  // /Index [2 2] makes the two rows objects 2 and 3. The dictionary has no /Root, so the catalog
  // can only come from the table's trailer.
  f += "5 0 obj\n<< /Type /XRef /Size 6 /W [1 2 1] /Index [2 2] /Length " + std::to_string(rows.size()) +
       " >>\nstream\n" + rows + "\nendstream\nendobj\n";
  long xr = static_cast<long>(f.size());
  char rec[64];
  // The table lists 0 to 2 here and 4 below. It leaves out object 3, which has to be supplied by
  // the stream.
  f += "xref\n0 3\n0000000000 65535 f \n";
  snprintf(rec, sizeof(rec), "%010ld 00000 n \n", o1);
  f += rec;
  snprintf(rec, sizeof(rec), "%010ld 00000 n \n", o2);
  f += rec;
  f += "4 1\n";
  snprintf(rec, sizeof(rec), "%010ld 00000 n \n", o4);
  f += rec;
  f += "trailer\n<< /Size 6 /Root 1 0 R /XRefStm " + std::to_string(o5) + " >>\nstartxref\n" + std::to_string(xr) +
       "\n%%EOF\n";
  Table t(f);
  ASSERT_TRUE(t.xref->isOk());
  // Had the stream's row won, object 2 would be sought at index 0 of object stream 4, where object
  // 3 is.
  EXPECT_EQ(t.get(2), "table");
  EXPECT_EQ(t.get(3), "compressed");
  EXPECT_EQ(t.xref->isXRefStream(), 0);
  Object stm;
  // The offset is still in the trailer, which shows that the stream's dictionary did not take its
  // place.
  t.xref->getTrailerDict()->dictLookupNF("XRefStm", &stm);
  EXPECT_TRUE(stm.isInt());
}

TEST(XRefReconstruct, JunkBeforeHeaderCountsOffsetsFromThePercent) {
  // The document is built on its own, so all its offsets count from its own first byte and are 300
  // short of the position in the joined bytes.
  std::string doc = PdfBuilder::simpleDocument(2);
  std::string junk(300, 'J');
  std::string f = junk + doc;
  Object none;
  MemStream s(f.data(), 0, static_cast<unsigned>(f.size()), &none, 0);
  // Moves the origin of the stream to the percent sign, which makes the offsets right again. The
  // table below is made without a rebuild, so it opens only if they are.
  s.moveStart(300);
  XRef x(&s, 0, nullptr, 0);
  ASSERT_TRUE(x.isOk());
  Object o;
  x.fetch(1, 0, &o);
  EXPECT_TRUE(o.isDict("Catalog"));
}

TEST(XRefReconstruct, RebuildsClassicFileAndKeepsNewestCopies) {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /V 1 >>", 1);
  b.addObject("(seven-0)", 7, 0);
  b.addObject("(seven-1)", 7, 1); // same number, higher generation, later
  b.addRaw("   8 0 obj\n(indented)\nendobj\n");
  // Neither of these is taken: object number 0 is not a usable object, and "9 0obj" has no blank
  // before the keyword. Both must read as null below.
  b.addRaw("0 0 obj\n(zero)\nendobj\n9 0obj\n(glued)\nendobj\n");
  std::string f = breakStartXref(b.finishClassic("/Root 1 0 R"));
  ErrorCapture ec;
  Table t(f);
  EXPECT_FALSE(t.xref->isOk()) << "the chain is unreadable";
  // The same bytes with the rebuild asked for. The table above shows that the chain really is
  // unreadable, so these answers come from the scan.
  Table r(f, 1);
  ASSERT_TRUE(r.xref->isOk());
  EXPECT_EQ(r.xref->isRepaired(), 1);
  EXPECT_EQ(r.get(7, 1), "seven-1");
  EXPECT_EQ(r.get(8), "indented");
  EXPECT_EQ(r.get(0), "");
  EXPECT_EQ(r.get(9), "");
  XRefEntry *e = r.xref->getEntry(8);
  ASSERT_NE(e, nullptr);
  // The recorded offset takes in the three blanks before "8 0 obj", so whoever reads from there
  // has to skip them.
  EXPECT_EQ(f.compare(e->offset, 3, "   "), 0) << "offset is the line start";

  // Generation 1 first, then generation 0: generation 1 stays.
  PdfBuilder c;
  c.addObject("<< /Type /Catalog >>", 1);
  c.addObject("(seven-1)", 7, 1);
  // The lower generation now stands later in the file. Together with the first half this shows
  // that the generation outranks the position.
  c.addObject("(seven-0)", 7, 0);
  Table r2(breakStartXref(c.finishClassic("/Root 1 0 R")), 1);
  ASSERT_TRUE(r2.xref->isOk());
  EXPECT_EQ(r2.get(7, 1), "seven-1");
}

TEST(XRefReconstruct, LaterTrailerWinsAndStreamEndsAreRecorded) {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /V 1 >>", 1);
  b.addObject("<< /Type /Catalog /V 2 >>", 2);
  // An earlier trailer that names the other catalog. The one the builder writes at the end names
  // object 2 and must win.
  b.addRaw("trailer\n<< /Root 1 0 R >>\n");
  // A stream whose /Length is wrong: the rebuilt table cuts it at endstream.
  b.addObject("<< /Length 3 >>\nstream\nabcdefgh\nendstream", 3);
  std::string f = breakStartXref(b.finishClassic("/Root 2 0 R"));
  Table r(f, 1);
  ASSERT_TRUE(r.xref->isOk());
  EXPECT_EQ(r.xref->getRootNum(), 2);
  // "stream\n" is 7 bytes, so this is the offset of the first data byte, the key under which the
  // end is recorded.
  size_t dataStart = f.find("stream\nabcdefgh") + 7;
  unsigned int end = 0;
  ASSERT_TRUE(r.xref->getStreamEnd(static_cast<unsigned>(dataStart), &end));
  // The recorded end is where the keyword begins, so the line feed before it still lies inside the
  // range; a reader of the data takes it off later.
  EXPECT_EQ(end, f.find("endstream", dataStart));
  // No stream begins at the end of the file, so nothing is found for that offset.
  EXPECT_FALSE(r.xref->getStreamEnd(static_cast<unsigned>(f.size()), &end));
  Table plain(PdfBuilder::simpleDocument(1));
  EXPECT_FALSE(plain.xref->getStreamEnd(0, &end)) << "nothing recorded without a rebuild";
}

// In a rebuilt table a stream's data end at the recorded "endstream" line
// less the end-of-line before it, unless its /Length is followed by that
// keyword: the end-of-line is never data (under RC4 it would decrypt to a
// stray byte).
// A second table over the same bytes (a copy of the document's stream)
// takes what the first one's rebuild found instead of scanning again.
struct SeededTable {
  // Works like Table with the rebuild asked for, but passes on what an earlier rebuild found. The
  // pointer is shared and const: several tables can use the result and none can change it.
  SeededTable(std::string bytes, std::shared_ptr<const XRef::RebuiltTable> rebuilt) : data(std::move(bytes)) {
    Object none;
    str.reset(new MemStream(data.data(), 0, static_cast<unsigned>(data.size()), &none, 0));
    xref.reset(new XRef(str.get(), 1, nullptr, 0, std::move(rebuilt)));
  }
  // Kept in this order for the same reason as in Table: the bytes must outlive the stream, and the
  // stream the table.
  std::string data;
  std::unique_ptr<MemStream> str;
  std::unique_ptr<XRef> xref;
};

TEST(XRefReconstruct, RebuiltTableServesACopyOfTheSameBytes) {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /V 1 >>", 1);
  b.addObject("<< /Length 3 >>\nstream\nabcdefgh\nendstream", 3);
  b.addObject("(seven)", 7);
  // The /Info entry is there to be looked for in the second table's trailer.
  const std::string f = breakStartXref(b.finishClassic("/Root 1 0 R /Info 7 0 R"));
  ErrorCapture ec;
  Table read(f);
  EXPECT_EQ(read.xref->getRebuiltTable(), nullptr) << "only a rebuilt table is handed on";
  Table first(f, 1);
  ASSERT_TRUE(first.xref->isOk());
  ASSERT_NE(first.xref->getEntry(7), nullptr);
  // The writer's marks on the first table stay there.
  first.xref->getEntry(7)->flags = 1;
  // The marks are set before getRebuiltTable is called, so a result that carried them along would
  // show them in the second table's entry 7.
  first.xref->getEntry(7)->numNew = 70;
  std::shared_ptr<const XRef::RebuiltTable> rebuilt = first.xref->getRebuiltTable();
  ASSERT_NE(rebuilt, nullptr);

  SeededTable copy(f, rebuilt);
  ASSERT_TRUE(copy.xref->isOk());
  EXPECT_EQ(copy.xref->isRepaired(), 1);
  EXPECT_EQ(copy.xref->getRootNum(), 1);
  EXPECT_EQ(copy.xref->getNumObjects(), first.xref->getNumObjects());
  Object o;
  EXPECT_EQ(Table::text(*copy.xref->fetch(7, 0, &o)), "seven");
  EXPECT_EQ(copy.xref->getEntry(7)->flags, 0);
  EXPECT_EQ(copy.xref->getEntry(7)->numNew, 0);
  Object info;
  copy.xref->getTrailerDict()->dictLookupNF("Info", &info);
  EXPECT_TRUE(info.isRef() && info.getRefNum() == 7) << "the trailer is the copy's own";
  unsigned int end = 0;
  EXPECT_EQ(copy.xref->getStreamEnd(static_cast<unsigned>(f.find("abcdefgh")), &end), 1);
  EXPECT_EQ(end, static_cast<unsigned>(f.find("endstream")));
  // The table is dropped before its stream, which it points into. What the second table still
  // needs has to live in the shared result or in its own bytes.
  first.xref.reset();
  first.str.reset();
  EXPECT_EQ(Table::text(*copy.xref->fetch(7, 0, &o)), "seven") << "the copy outlives the first table";

  // Bytes of the same length are taken as read already: nothing of them is
  // scanned (blanks alone hold no object, so a scan would fail).
  SeededTable blank(std::string(f.size(), ' '), rebuilt);
  EXPECT_TRUE(blank.xref->isOk());
  EXPECT_EQ(blank.xref->getRootNum(), 1);
  // Other bytes are scanned anew.
  SeededTable longer(f + "\n% more\n", rebuilt);
  // The appended comment line only changes the length. The result is therefore not used, and the
  // scan finds the same trailer again.
  ASSERT_TRUE(longer.xref->isOk());
  EXPECT_EQ(longer.xref->getRootNum(), 1);
  // One byte less is enough to make the length differ, and the scan of blanks then has nothing to
  // find.
  SeededTable shorter(std::string(f.size() - 1, ' '), rebuilt);
  EXPECT_FALSE(shorter.xref->isOk()) << "blanks scanned hold no trailer";
}

TEST(XRefReconstruct, StreamDataStopBeforeTheEndOfLine) {
  struct Case {
    const char *what;
    std::string dict;
    std::string bytes; // after "stream\n"
    std::string data;  // the stream's data
  };
  const std::string endLine = "endstream\nendobj\n";
  // With /Length 6 and "hello\n\n", six bytes on comes a line end and the keyword, so the length
  // holds and the first line feed is data. With /Length 2 and "hello\n", what follows is "llo", so
  // the end comes from the keyword and the line feed is cut. In the 18-byte case the length
  // reaches past "endstream-like", which is 3 + 14 + 1 bytes.
  const Case cases[] = {
      {"right /Length, LF", "<< /Length 5 >>", "hello\n" + endLine, "hello"},
      {"right /Length, CR LF", "<< /Length 5 >>", "hello\r\n" + endLine, "hello"},
      {"right /Length, no end-of-line", "<< /Length 5 >>", "hello" + endLine, "hello"},
      {"right /Length, data ending in LF", "<< /Length 6 >>", "hello\n\n" + endLine, "hello\n"},
      {"short /Length, LF", "<< /Length 2 >>", "hello\n" + endLine, "hello"},
      {"short /Length, CR LF", "<< /Length 2 >>", "hello\r\n" + endLine, "hello"},
      {"short /Length, CR", "<< /Length 2 >>", "hello\r" + endLine, "hello"},
      {"long /Length", "<< /Length 40 >>", "hello\n" + endLine, "hello"},
      {"no /Length", "<< >>", "hello\r\n" + endLine, "hello"},
      {"indirect /Length", "<< /Length 9 0 R >>", "hello\n" + endLine, "hello"},
      // A line inside the data that starts like the keyword: /Length knows.
      {"endstream inside the data", "<< /Length 18 >>", "ab\nendstream-like\n\n" + endLine, "ab\nendstream-like\n"},
      {"empty data", "<< /Length 0 >>", "\n" + endLine, ""},
      // The keyword does not begin a line, so the first recorded line is the
      // next stream's: the data end at their own keyword.
      {"short /Length, keyword after the data", "<< /Length 2 >>",
       "hello" + endLine + "4 0 obj\n<< /Length 3 >>\nstream\nxyz\n" + endLine, "hello"},
      {"no /Length, keyword after a blank", "<< >>", "hello endstream endobj\n4 0 obj\n<< >>\nstream\nxyz\n" + endLine,
       "hello "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder b;
    b.addObject("<< /Type /Catalog >>", 1);
    // Written raw because the bytes of each case bring their own "endstream" and "endobj", and in
    // two cases a second stream object as well.
    b.addRaw("3 0 obj\n" + c.dict + "\nstream\n" + c.bytes);
    // The length that the indirect case refers to. It stands behind the stream in the file, where
    // only the table can find it.
    b.addObject("5", 9);
    zztest::ErrorCapture log;
    Table t(breakStartXref(b.finishClassic("/Root 1 0 R")), 1);
    ASSERT_TRUE(t.xref->isOk());
    Object o;
    ASSERT_TRUE(t.xref->fetch(3, 0, &o)->isStream());
    std::string data;
    // The data is read through the stream as a consumer would, so the check covers where reading
    // stops and not merely what was recorded.
    o.streamReset();
    for (int ch; (ch = o.streamGetChar()) != EOF;) data += (char)ch;
    EXPECT_EQ(data, c.data);
  }
}

TEST(XRefReconstruct, FindsObjectStreamsAndStreamTrailers) {
  for (bool flate : {false, true}) {
    PdfBuilder b;
    b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.addCompressedObject("<< /Type /Pages /Kids [] /Count 0 /V 9 >>", 2);
    // Objects 2 and 3 have no "obj" line of their own in the file. The scan can list them only by
    // opening the object stream and reading its header.
    b.addCompressedObject("(only in the object stream)", 3);
    PdfBuilder::XRefStreamOptions opts;
    opts.flate = flate;
    std::string f = breakStartXref(b.finishXRefStream("/Root 1 0 R", opts));
    ErrorCapture ec;
    Table r(f, 1);
    ASSERT_TRUE(r.xref->isOk()) << "the only trailer is the xref stream's";
    // The file has no trailer keyword at all, so the message would appear if the dictionary of the
    // cross-reference stream were not accepted as one.
    EXPECT_FALSE(ec.contains("Couldn't find trailer dictionary"));
    EXPECT_EQ(r.xref->getRootNum(), 1);
    EXPECT_EQ(r.xref->isXRefStream(), 1);
    EXPECT_EQ(r.get(2), "dict:9");
    EXPECT_EQ(r.get(3), "only in the object stream");
  }
}

TEST(XRefReconstruct, NoTrailerAnywhereFails) {
  PdfBuilder b;
  b.addObject("<< /Type /Pages /Note /Catalog >>", 1); // mentions /Catalog, is none
  // This takes away the other way out too: the trailer is there but names no root, and no object
  // has a /Type of /Catalog that could stand in for it.
  std::string f = b.finishClassic("/Info 1 0 R");      // no /Root
  ErrorCapture ec;
  Table r(f, 1);
  EXPECT_FALSE(r.xref->isOk());
  EXPECT_EQ(r.xref->getErrorCode(), 3);
  EXPECT_TRUE(ec.contains("Couldn't find trailer dictionary"));
}

// Files that number their objects sparsely: a catalog 1, a page tree 2,
// `dense` more objects after them, `high` objects just below the page and
// the page itself. Only the objects present are listed in the table.
struct Sparse {
  const char *name;
  int pageNum;
  int dense;
  int high;
};

std::string sparseFile(const Sparse &c, bool stream) {
  PdfBuilder b("%PDF-1.5\n", 1); // an update lists only the objects it holds
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [" + std::to_string(c.pageNum) + " 0 R] /Count 1 >>", 2);
  // Makes each of the dense objects large enough for 1200 of them to bring the file to the size
  // its case asks for.
  std::string pad(40, 'x');
  for (int i = 0; i < c.dense; ++i) b.addObject("(" + pad + ")", 3 + i);
  // Counts down so that the numbers rise: with page 156341 and 40 objects these are 156301 to
  // 156340, directly below the page.
  for (int i = c.high; i > 0; --i) b.addObject("(high)", c.pageNum - i);
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] >>", c.pageNum);
  return stream ? b.finishXRefStream("/Root 1 0 R") : b.finishClassic("/Root 1 0 R");
}

const Sparse sparseCases[] = {
    {"page is object 100000", 100000, 0, 0},
    {"page is object 8,000,000", 8000000, 0, 0},
    {"100 KB file with objects up to 156,341", 156341, 1200, 40},
};

TEST(XRefSparse, HighObjectNumbersOpenWithFewEntries) {
  for (const Sparse &c : sparseCases) {
    // Three forms of each file: a table, a cross-reference stream, and the table file with its
    // startxref spoiled so that it has to be rebuilt.
    for (int form = 0; form < 3; ++form) {
      bool stream = form == 1, rebuilt = form == 2;
      SCOPED_TRACE(std::string(c.name) + (stream ? ", xref stream" : rebuilt ? ", rebuilt" : ", xref table"));
      std::string f = sparseFile(c, stream);
      if (rebuilt) f = breakStartXref(f);
      ErrorCapture ec;
      Table t(f, rebuilt ? 1 : 0);
      ASSERT_TRUE(t.xref->isOk()) << ec.first();
      EXPECT_EQ(t.xref->isRepaired(), rebuilt ? 1 : 0);
      // Even the rebuilt form is silent at this level; messages about a damaged file come from
      // elsewhere.
      EXPECT_EQ(ec.count(), 0u) << ec.all();
      // Object numbers covered up to the page (and the xref stream after it).
      EXPECT_EQ(t.xref->getNumObjects(), c.pageNum + (stream ? 2 : 1));
      if (c.high) {
        EXPECT_EQ(t.get(c.pageNum - 1), "high");
      }
      Object page;
      t.xref->fetch(c.pageNum, 0, &page);
      EXPECT_TRUE(page.isDict("Page"));
      // Beyond the highest number covered, a fetch gives null instead of reading outside the
      // table.
      EXPECT_EQ(t.get(c.pageNum + 5), "");
      // Entry 0 plus the objects present.
      int present = 3 + c.dense + c.high + (stream ? 1 : 0);
      // Entry 0 may or may not be stored, so there are two allowed counts. For the page numbered
      // 100000 in a classic table that is 3 or 4 entries, although the numbers run to 100000.
      EXPECT_LE(t.xref->getNumStoredEntries(), present + 1);
      EXPECT_GE(t.xref->getNumStoredEntries(), present);
      // The walk over stored entries visits each of them once, in order,
      // and nothing else.
      std::vector<int> walked;
      // Each call gives the next stored number above its argument, and -1 when there is none,
      // which ends the loop.
      for (int i = t.xref->nextStoredNum(0); i > 0; i = t.xref->nextStoredNum(i)) {
        // A walk that stopped rising could go round for ever, so the test leaves it here and lets
        // the checks on the count and the last number fail instead.
        if (!walked.empty() && i <= walked.back()) break;
        walked.push_back(i);
        EXPECT_NE(t.xref->getEntry(i), nullptr) << i;
      }
      // The walk begins above 0, so a stored entry 0 is counted by the table but never visited,
      // and has to be subtracted.
      EXPECT_EQ(walked.size(), (size_t)t.xref->getNumStoredEntries() - (t.xref->getEntry(0) ? 1 : 0));
      ASSERT_FALSE(walked.empty());
      EXPECT_EQ(walked.back(), t.xref->getNumObjects() - 1);
      EXPECT_EQ(walked.front(), 1);
      EXPECT_EQ(t.xref->nextStoredNum(t.xref->getNumObjects() + 5), -1);

      // Opens the same bytes as a whole document to see that the page is reached through the page
      // tree too. The height of 20 is from the page's own /MediaBox.
      auto doc = std::make_unique<PDFDoc>(zztest::memStream(f));
      ASSERT_TRUE(doc->isOk());
      ASSERT_EQ(doc->getNumPages(), 1);
      Page *p = doc->getCatalog()->getPage(1);
      ASSERT_NE(p, nullptr);
      EXPECT_DOUBLE_EQ(p->getMediaBox()->y2, 20);
    }
  }
}

TEST(XRefSparse, OlderSectionFillingTheRangeKeepsTheNewerEntry) {
  // The update lists object 2000 first (held apart from the dense range);
  // the base table then fills 0..2100 around it.
  PdfBuilder b;
  b.addObject("<< /Type /Catalog >>", 1);
  // Objects 1 to 2100 without a gap, so the base section is dense while the update names a single
  // number in the middle of its range.
  for (int i = 2; i <= 2100; ++i) b.addObject(i == 2000 ? "(old)" : "(o)", i);
  std::string base = b.finishClassic("/Root 1 0 R");
  PdfBuilder u(base, 2101);
  u.addObject("(new)", 2000);
  Table t(u.finishClassic("/Root 1 0 R /Prev " + std::to_string(b.xrefOffset())));
  ASSERT_TRUE(t.xref->isOk());
  EXPECT_EQ(t.get(2000), "new");
  EXPECT_EQ(t.get(1999), "o");
  EXPECT_EQ(t.get(2100), "o");
  EXPECT_EQ(t.xref->getNumObjects(), 2101);
  // The numbers 0 to 2100 make 2101 entries. Object 2000 stored both apart and inside the dense
  // range would give 2102.
  EXPECT_EQ(t.xref->getNumStoredEntries(), 2101) << "one entry per object number";
}

// An xref stream of one catalog (object 1) and n further rows: free rows
// for 2..n when spread is 0, else one in-use row (pointing at the catalog)
// at every multiple of spread.
std::string xrefStreamRows(int n, int spread, size_t padding = 0) {
  std::string f = "%PDF-1.5\n";
  // The catalog's offset is 9, the length of the header line, so it fits the single offset byte of
  // a row. The padding comes after the catalog and leaves that offset alone.
  long cat = static_cast<long>(f.size());
  f += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  // A comment line of the given size makes the file that large.
  if (padding) f += "%" + std::string(padding, 'p') + "\n";
  std::string rows, index;
  auto row = [&](int type, long off) {
    rows += static_cast<char>(type);
    rows += static_cast<char>(off);
    rows += '\0';
  };
  if (spread) {
    // Each entry needs its own pair in /Index, as no two numbers are neighbours: with a spread of
    // 4000 the array runs "1 1 4000 1 8000 1" and so on.
    index = "1 1 ";
    row(1, cat);
    for (int i = 1; i <= n; ++i) {
      index += std::to_string(i * spread) + " 1 ";
      row(1, cat);
    }
  } else {
    index = "0 " + std::to_string(n + 1);
    for (int i = 0; i <= n; ++i) row(i == 1 ? 1 : 0, i == 1 ? cat : 0);
  }
  // The rows hardly differ and deflate to very little: 200,001 rows of three bytes are about
  // 600,000 bytes of table in a tiny file. This is how a small file comes to claim a large table.
  std::string data = PdfBuilder::flate(rows);
  long xr = static_cast<long>(f.size());
  f += "2 0 obj\n<< /Type /XRef /Size 8388608 /W [1 1 1] /Index [" + index +
       "] /Root 1 0 R /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
       "\nendstream\nendobj\nstartxref\n" + std::to_string(xr) + "\n%%EOF\n";
  return f;
}

TEST(XRefSparse, EntriesStayBoundedByTheFile) {
  {
    // Entries spread thinly over the numbers cost one each.
    Table t(xrefStreamRows(2000, 4000));
    ASSERT_TRUE(t.xref->isOk());
    // The highest number is 2000 times 4000, and the count includes number 0.
    EXPECT_EQ(t.xref->getNumObjects(), 8000001);
    ASSERT_NE(t.xref->getEntry(8000000), nullptr);
    EXPECT_EQ(t.xref->getEntry(8000000)->type, xrefEntryUncompressed);
    EXPECT_EQ(t.xref->getEntry(7999999), nullptr);
    EXPECT_EQ(t.get(1).substr(0, 4), "dict");
    // There are 2001 rows, so the bound is 5026 entries, which leaves some slack but is far below
    // the eight million numbers covered.
    EXPECT_LE(t.xref->getNumStoredEntries(), 2 * 2001 + 1024);
  }
  {
    // A few hundred bytes whose compressed stream lists 200,000 entries:
    // more than a file of that size can hold.
    ErrorCapture ec;
    std::string f = xrefStreamRows(200000, 0);
    // Checks the premise of the case: the file must be small for the limit to bite.
    ASSERT_LT(f.size(), 65536u);
    Table t(f);
    EXPECT_FALSE(t.xref->isOk());
    EXPECT_LE(t.xref->getNumStoredEntries(), 65536);
    EXPECT_TRUE(ec.contains("xref stream")) << ec.all();
  }
  {
    // A 100 KB file whose compressed stream lists every number up to
    // 156,341, nearly all free: well within what such a file can hold.
    ErrorCapture ec;
    std::string f = xrefStreamRows(156341, 0, 100000);
    Table t(f);
    ASSERT_TRUE(t.xref->isOk()) << ec.all();
    EXPECT_EQ(t.xref->isRepaired(), 0);
    // Numbers 0 to 156,341 are all listed, the free ones included.
    EXPECT_EQ(t.xref->getNumObjects(), 156342);
    EXPECT_EQ(t.get(1).substr(0, 4), "dict");
  }
}

// Files cut short before their cross-reference section: every object is
// there, but no table and no trailer.
TEST(XRefReconstruct, TruncatedFileTakesTheLastCatalog) {
  struct Case {
    const char *name;
    // A plain function pointer is enough because the lambdas capture nothing, and each file is
    // built only when its case runs.
    std::string (*make)();
    int root;
  } cases[] = {
      {"classic file cut before xref",
       [] {
         std::string f = PdfBuilder::simpleDocument(3);
         // The line feed in front tells the table's keyword from the end of "startxref". Adding 1
         // keeps that line feed, so the last "endobj" line stays whole.
         return f.substr(0, f.rfind("\nxref\n") + 1);
       },
       1},
      {"a later catalog wins",
       [] {
         PdfBuilder b;
         b.addObject("<< /Type /Catalog /V 1 >>", 1);
         // Spread over several lines with /Type not in first place, so the catalog has to be
         // recognised by reading the dictionary and not by matching fixed text.
         b.addObject("<<\n  /Pages 3 0 R\n  /Type /Catalog\n  /V 2\n>>", 2);
         b.addObject("<< /Type /Pages /Kids [] /Count 0 >>", 3);
         std::string f = b.finishClassic("/Root 1 0 R");
         return f.substr(0, f.rfind("\nxref\n") + 1);
       },
       2},
      {"catalog in an object stream, file cut before the xref stream",
       [] {
         PdfBuilder b;
         b.addObject("<< /Type /Catalog /V 1 >>", 1);
         b.addCompressedObject("<< /Type /Catalog /V 2 >>", 2);
         b.addCompressedObject("(other)", 3);
         std::string f = b.finishXRefStream("/Root 2 0 R");
         // Cutting at the section's offset removes the cross-reference stream, the only place that
         // names the root, but keeps the object stream holding catalog 2.
         return f.substr(0, static_cast<size_t>(b.xrefOffset()));
       },
       2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ErrorCapture ec;
    Table r(c.make(), 1);
    ASSERT_TRUE(r.xref->isOk()) << ec.all();
    EXPECT_EQ(r.xref->getRootNum(), c.root);
    EXPECT_EQ(r.xref->getRootGen(), 0);
    EXPECT_TRUE(ec.has("No trailer dictionary: object " + std::to_string(c.root) + " is taken as the catalog"))
        << ec.all();
    Object root;
    // The trailer made up for such a file must carry /Root as a reference, as one read from a file
    // would, so that others can use it without knowing of the rebuild.
    r.xref->getTrailerDict()->dictLookupNF("Root", &root);
    ASSERT_TRUE(root.isRef());
    EXPECT_EQ(root.getRefNum(), c.root);
    Object cat;
    r.xref->fetch(r.xref->getRootNum(), r.xref->getRootGen(), &cat);
    EXPECT_TRUE(cat.isDict("Catalog"));
  }
}

// Malformed input: each case must end with a clear result (usable or not)
// and no hang, crash or huge allocation.
struct Malformed {
  const char *name;
  std::string (*make)();
  bool usable;         // table usable without a rebuild
  const char *message; // expected message
};

std::string prevLoopTable() {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog >>", 1);
  std::string f = b.finishClassic("/Root 1 0 R");
  // The section's /Prev is its own offset. The trailer stands behind the table, so lengthening it
  // moves neither the section nor any object.
  return replaceAll(f, "/Size", "/Prev " + std::to_string(b.xrefOffset()) + " /Size");
}

std::string prevLoopStreams() {
  // Two xref stream sections whose /Prev point at each other.
  PdfBuilder b;
  b.addObject("<< /Type /Catalog >>", 1);
  // The offset of the second section is known only once it has been written, so six digits are
  // reserved here. An offset of 700 would go in as 000700, and nothing after it would move.
  std::string base = b.finishXRefStream("/Root 1 0 R /Prev 999999");
  long first = b.xrefOffset();
  PdfBuilder u(base, b.nextNum());
  u.addObject("(x)", 5);
  std::string f = u.finishXRefStream("/Root 1 0 R /Prev " + std::to_string(first));
  std::string second = std::to_string(u.xrefOffset());
  // Same width: the first section's /Prev now points at the second.
  std::string pad = second;
  while (pad.size() < 6) pad = "0" + pad;
  return replaceAll(f, "/Prev 999999", "/Prev " + pad);
}

std::string hugeSubsection() {
  std::string f = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  long xr = static_cast<long>(f.size());
  // The header promises two billion entries and two follow. Reserving memory by the count would
  // ask for gigabytes; the entries must be limited by what is really there.
  f += "xref\n0 2000000000\n0000000000 65535 f \n0000000009 00000 n \n"
       "trailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n" +
       std::to_string(xr) + "\n%%EOF\n";
  return f;
}

std::string hugeFirstNumber() {
  std::string f = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  long xr = static_cast<long>(f.size());
  // The first subsection is sound, so the failure is due to the second alone. Its number fits an
  // int, but a table reaching that far, or a little arithmetic on it, would not be harmless.
  f += "xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \n2147483000 1\n0000000009 00000 n \n"
       "trailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n" +
       std::to_string(xr) + "\n%%EOF\n";
  return f;
}

std::string hugeSizeStream() {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog >>", 1);
  std::string f = b.finishXRefStream("/Root 1 0 R");
  // Only /Size is raised, and the rows stay as few as they were, so the reader runs out of data.
  // The change lies behind the start of the last object and leaves all offsets valid.
  return replaceAll(f, "/Size " + std::to_string(b.nextNum()), "/Size 2147483647");
}

std::string hugeWStream() {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog >>", 1);
  std::string f = b.finishXRefStream("/Root 1 0 R");
  size_t p = f.find("/W [");
  size_t e = f.find(']', p);
  // The message expected for this case blames /W itself, so the width has to be judged and not
  // merely the lack of data for a row.
  return f.substr(0, p) + "/W [4 2000000000 4]" + f.substr(e + 1);
}

std::string zeroWStream() {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog >>", 1);
  std::string f = b.finishXRefStream("/Root 1 0 R");
  size_t p = f.find("/W [");
  size_t e = f.find(']', p);
  // Rows of no bytes never use up the data, so running out of it could not stop the two billion
  // entries that /Index asks for. Only refusing the widths ends this.
  return replaceAll(f.substr(0, p) + "/W [0 0 0]" + f.substr(e + 1), "/Type /XRef",
                    "/Type /XRef /Index [0 2000000000]");
}

std::string hugeIndexStream() {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog >>", 1);
  std::string f = b.finishXRefStream("/Root 1 0 R");
  // The count is modest but the first number is not, so the limit has to apply to the number as
  // well as to the size of the section.
  return replaceAll(f, "/Type /XRef", "/Type /XRef /Index [2000000000 1000]");
}

const Malformed malformedCases[] = {
    {"prev loop between tables", prevLoopTable, true, "Infinite loop in xref table"},
    {"prev loop between xref streams", prevLoopStreams, true, "Infinite loop in xref table"},
    {"subsection count of two billion", hugeSubsection, false, "unexpected EOF in xref table"},
    {"subsection starting near INT_MAX", hugeFirstNumber, false, "Object number 2147483000 in xref table out of range"},
    {"xref stream /Size of INT_MAX", hugeSizeStream, false, "unexpected EOF in xref stream"},
    {"xref stream with a huge /W", hugeWStream, false, "Invalid 'W' in xref stream"},
    {"xref stream with /W [0 0 0]", zeroWStream, false, "Invalid 'W' in xref stream"},
    {"xref stream /Index beyond the file", hugeIndexStream, false,
     "Object number 2000000000 in xref stream out of range"},
};

TEST(XRefMalformed, SectionsFailCleanly) {
  for (const Malformed &m : malformedCases) {
    ErrorCapture ec;
    Table t(m.make());
    EXPECT_EQ(t.xref->isOk() != 0, m.usable) << m.name;
    // A loop through /Prev is reported and then left, while the entries read before it was noticed
    // stay in use.
    if (m.usable) {
      EXPECT_EQ(t.get(1).substr(0, 4), "dict") << m.name;
    }
    EXPECT_TRUE(ec.has(m.message)) << m.name << ": " << ec.all();
    // The stored entries are held against the table's own limit, and the next check holds that
    // limit against an absolute one, so a limit that grew with the file's claims would be caught.
    EXPECT_LE(t.xref->getNumStoredEntries(), t.xref->getMaxEntries()) << m.name;
    EXPECT_LE(t.xref->getMaxEntries(), 65536) << m.name << ": small file, small table";
  }
}

// Every way a section can be damaged is reported by name.
struct Damage {
  const char *name;
  std::string (*make)(int *startXref); // the file; may set the section offset
  bool usable;                         // table usable without a rebuild
  const char *message;                 // expected message, whole
  int fetchNum;                        // object fetched afterwards (0: none), giving null
};

// The messages below quote offsets in this file: object 1 is at 15, object 2 at 51 (36 bytes on),
// the table at 72 and its trailer at 141, which is 72 + 5 + 4 + 3 * 20. Changing either object
// changes these numbers.
std::string classicFile() {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog >>", 1);
  b.addObject("(two)", 2);
  return b.finishClassic("/Root 1 0 R");
}

// The same two objects with a cross-reference stream as the section, for the damages to its
// dictionary and rows.
std::string streamFile() {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog >>", 1);
  b.addObject("(two)", 2);
  return b.finishXRefStream("/Root 1 0 R");
}

// The classic file cut after its first entry line or before its trailer,
// read from its section offset.
std::string cutTable(int *startXref, const char *cutBefore) {
  // The first "xref" with a line feed is the table's own, since the one inside "startxref" comes
  // later in the file.
  std::string f = classicFile();
  *startXref = static_cast<int>(f.find("xref\n"));
  // The cut also removes the startxref line, so the offset has to be given to the table directly.
  // The text to cut at is searched from the section on, since it must not match inside an object.
  return f.substr(0, f.find(cutBefore, static_cast<size_t>(*startXref)));
}

// The xref stream's data, between "stream\n" and "\nendstream".
size_t xrefStreamData(const std::string &f) { return f.find("stream\n", f.find("/Type /XRef")) + 7; }

// Where later offsets must hold, the changed text keeps its length, as with "startxrex", "trailor"
// and "/Sise", or stands in a trailer or stream dictionary behind the objects. Each row then shows
// its one damage and no side effect of a shift.
const Damage damages[] = {
    {"no startxref", [](int *) { return replaceAll(classicFile(), "startxref", "startxrex"); }, false,
     "Couldn't find 'startxref'", 0},
    {"startxref without a number",
     [](int *) {
       std::string f = classicFile();
       // The keyword is 9 bytes and the line feed makes 10, so the letter stands exactly where the
       // number was.
       return f.substr(0, f.rfind("startxref") + 10) + "x\n%%EOF\n";
     },
     false, "Invalid 'startxref'", 0},
    {"startxref beyond the file",
     [](int *) {
       std::string f = classicFile();
       return f.substr(0, f.rfind("startxref") + 10) + "99999\n%%EOF\n";
     },
     false, "No xref section at offset 99999", 0},
    {"startxref at an object that is no stream",
     [](int *) {
       std::string f = classicFile();
       // Offset 51 does hold an object, but it is the string "(two)", so the check has to look at
       // what kind of object it is.
       return f.substr(0, f.rfind("startxref") + 10) + std::to_string(f.find("2 0 obj")) + "\n%%EOF\n";
     },
     false, "Bad xref stream object at offset 51", 0},
    {"table cut inside its entries", [](int *sx) { return cutTable(sx, "0000000051"); }, false,
     "unexpected EOF in xref table", 0},
    {"table cut before its trailer", [](int *sx) { return cutTable(sx, "trailer"); }, false,
     "unexpected EOF in xref table", 0},
    {"subsection header with a letter", [](int *) { return replaceAll(classicFile(), "0 3\n", "0 x\n"); }, false,
     "Invalid xref subsection header", 0},
    {"subsection number beyond 32 bits",
     [](int *) { return replaceAll(classicFile(), "xref\n0 3\n", "xref\n99999999999 3\n"); }, false,
     "Xref subsection out of range", 0},
    {"entry with two spaces",
     [](int *) { return replaceAll(classicFile(), "0000000051 00000 n", "0000000051  0000 n"); }, false,
     "Invalid xref entry for object 2", 0},
    {"no trailer keyword", [](int *) { return replaceAll(classicFile(), "trailer", "trailor"); }, false,
     "Missing 'trailer' after xref table", 0},
    {"trailer that is no dictionary", [](int *) { return replaceAll(classicFile(), "trailer\n", "trailer\n42 "); },
     false, "Invalid trailer dictionary", 0},
    {"Prev of the wrong type", [](int *) { return replaceAll(classicFile(), "/Size", "/Prev (x) /Size"); }, true,
     "Invalid 'Prev' in trailer (string)", 0},
    {"XRefStm of the wrong type", [](int *) { return replaceAll(classicFile(), "/Size", "/XRefStm /X /Size"); }, true,
     "Invalid 'XRefStm' in trailer (name)", 0},
    {"XRefStm at no stream",
     [](int *) {
       std::string f = classicFile();
       // Offset 141 is the trailer keyword, where no object begins. The text is inserted after it,
       // so the offset remains right.
       return replaceAll(f, "/Size", "/XRefStm " + std::to_string(f.find("trailer")) + " /Size");
     },
     false, "No xref stream at 'XRefStm' offset 141", 0},
    {"xref stream without Size", [](int *) { return replaceAll(streamFile(), "/Size", "/Sise"); }, false,
     "Invalid 'Size' in xref stream", 0},
    {"xref stream with a short W",
     [](int *) {
       std::string f = streamFile();
       size_t p = f.find("/W [");
       return f.substr(0, p) + "/W [1 2]" + f.substr(f.find(']', p) + 1);
     },
     false, "Invalid 'W' in xref stream", 0},
    {"xref stream with a negative Index count",
     [](int *) { return replaceAll(streamFile(), "/Type /XRef", "/Type /XRef /Index [0 -3]"); }, false,
     "Invalid 'Index' in xref stream", 0},
    {"xref stream entry of type 7",
     [](int *) {
       std::string f = streamFile();
       // Overwrites the type byte of the first row. That works because the rows of this file are
       // not deflated.
       f[xrefStreamData(f)] = 7;
       return f;
     },
     false, "Invalid entry type 7 in xref stream", 0},
    {"xref stream object number out of range",
     [](int *) { return replaceAll(streamFile(), "/Type /XRef", "/Type /XRef /Index [8388608 1]"); }, false,
     "Object number 8388608 in xref stream out of range", 0},
    {"xref stream Prev of the wrong type",
     [](int *) { return replaceAll(streamFile(), "/Type /XRef", "/Type /XRef /Prev /X"); }, true,
     "Invalid 'Prev' in xref stream (name)", 0},
    // Rebuilt at once, taking the file's catalog.
    {"trailer without Root", [](int *) { return replaceAll(classicFile(), "/Root", "/Info"); }, true,
     "No 'Root' reference in the trailer", 0},
    {"entry pointing at another object",
     [](int *) { return replaceAll(classicFile(), "0000000051 00000 n", "0000000015 00000 n"); }, true,
     "Object 2 0 is not at its xref offset 15", 2},
};

TEST(XRefMessages, EachDamageIsNamed) {
  for (const Damage &d : damages) {
    SCOPED_TRACE(d.name);
    int startXref = 0;
    std::string f = d.make(&startXref);
    ErrorCapture ec;
    // The offset stays 0 except for the cut tables, which set it through the pointer.
    Table t(f, 0, startXref);
    EXPECT_EQ(t.xref->isOk() != 0, d.usable);
    if (d.usable) {
      EXPECT_EQ(t.get(1).substr(0, 4), "dict");
    } else {
      EXPECT_EQ(t.xref->getErrorCode(), 3);
    }
    if (d.fetchNum) {
      // The entry of object 2 now leads to "1 0 obj". The number found there does not match, so
      // the fetch gives null instead of passing off the catalog as object 2.
      EXPECT_EQ(t.get(d.fetchNum), "");
    }
    // Checked after the fetches, because the damage to a single entry is noticed only when its
    // object is read.
    EXPECT_TRUE(ec.has(d.message)) << ec.all();
  }
}

TEST(XRefMessages, FetchesNestedTooDeeply) {
  Table t(classicFile());
  ErrorCapture ec;
  Object o;
  // The last argument is the depth already reached. At 501 the fetch is refused, and at 500,
  // checked below, it still succeeds, so the two calls pin down the limit.
  t.xref->fetch(2, 0, &o, 501);
  EXPECT_TRUE(o.isNull());
  EXPECT_TRUE(ec.has("References nested too deeply at object 2")) << ec.all();
  EXPECT_EQ(Table::text(*t.xref->fetch(2, 0, &o, 500)), "two");
}

TEST(XRefMessages, StreamDictionariesThatReachThemselvesOrBranchWithoutEnd) {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog >>", 1);
  // A stream whose length is itself.
  b.addStream("/Length 2 0 R", "data", 2);
  // Image streams whose size entries each name the next image stream: every
  // level looks the next one up several times over.
  const int first = 10, last = 40;
  for (int n = first; n <= last; ++n) {
    std::string next = std::to_string(n + 1) + " 0 R";
    // Four entries of each dictionary name the next stream. From object 10 to object 40 are 30
    // steps, so without a budget the last one would be looked up 4 to the power of 30 times,
    // although the depth is only 31.
    b.addStream("/Subtype /Image /Filter /FlateDecode /Width " + next + " /Height " + next + " /BitsPerComponent " +
                    next + " /ColorSpace " + next,
                "x", n);
  }
  Table t(b.finishClassic("/Root 1 0 R"));
  {
    ErrorCapture ec;
    Object o;
    t.xref->fetch(2, 0, &o);
    // The loop is named by the object's number, and the fetch returns instead of recursing until
    // the stack runs out.
    EXPECT_TRUE(ec.has("Loop in object references at object 2")) << ec.all();
  }
  {
    ErrorCapture ec;
    Object o;
    t.xref->fetch(first, 0, &o);
    // Using up the budget costs the inner lookups only; the object asked for is still delivered as
    // a stream.
    EXPECT_TRUE(o.isStream());
    // Reported once for the whole fetch, not once for each lookup refused after the budget is
    // gone.
    EXPECT_EQ(ec.countContaining("Too many nested object references"), 1) << ec.all();
  }
  // The budget is per outermost fetch: the next one starts afresh.
  EXPECT_EQ(t.get(1).substr(0, 4), "dict");
}

TEST(XRefMessages, FetchAtAnEmptyPlace) {
  Table t(classicFile());
  ErrorCapture ec;
  Object o;
  // Offset 3 is inside the header line. fetchAt goes by position and does not consult the table,
  // so it must cope with a place where no object begins.
  t.xref->fetchAt(3, &o);
  EXPECT_TRUE(o.isNull());
  EXPECT_TRUE(ec.has("No object at offset 3")) << ec.all();
  t.xref->fetchAt(static_cast<unsigned>(t.data.find("2 0 obj")), &o);
  EXPECT_EQ(Table::text(o), "two");
}

TEST(XRefMalformed, RebuildIgnoresAbsurdObjectNumbers) {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog >>", 1);
  // The first number fits 32 bits but is far above any number the table accepts; the second does
  // not even fit. Both are skipped without spoiling the catalog found before them.
  b.addRaw("2000000000 0 obj\n(far)\nendobj\n99999999999999 0 obj\n(farther)\nendobj\n");
  ErrorCapture ec;
  Table r(breakStartXref(b.finishClassic("/Root 1 0 R")), 1);
  ASSERT_TRUE(r.xref->isOk());
  EXPECT_TRUE(ec.contains("Bad object number"));
  EXPECT_LE(r.xref->getNumStoredEntries(), 65536);
}

// A table whose object 2 and 3 live in object stream 4, with the given
// object stream dictionary and data.
std::string withCompressedEntries(const std::string &dict, const std::string &data) {
  // Builds the file by hand so that the object stream's dictionary and data can be wrong in any
  // way while the table itself stays sound.
  std::string f = "%PDF-1.5\n";
  long o1 = static_cast<long>(f.size());
  f += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  long o4 = static_cast<long>(f.size());
  f += "4 0 obj\n<< " + dict + " >>\nstream\n" + data + "\nendstream\nendobj\n";
  long o5 = static_cast<long>(f.size());
  std::string rows;
  auto row = [&](int type, long off, int gen) {
    rows += static_cast<char>(type);
    rows += static_cast<char>((off >> 8) & 0xff);
    rows += static_cast<char>(off & 0xff);
    rows += static_cast<char>(gen);
  };
  row(0, 0, 255);
  row(1, o1, 0);
  // This row and the next place object 2 at index 0 and object 3 at index 1 of stream 4. The rows
  // run from object 0 to 5 in order, because the dictionary gives no /Index.
  row(2, 4, 0);
  row(2, 4, 1);
  row(1, o4, 0);
  row(1, o5, 0);
  f += "5 0 obj\n<< /Type /XRef /Size 6 /W [1 2 1] /Root 1 0 R /Length " + std::to_string(rows.size()) +
       " >>\nstream\n" + rows + "\nendstream\nendobj\n";
  f += "startxref\n" + std::to_string(o5) + "\n%%EOF\n";
  return f;
}

TEST(XRefMalformed, ObjectStreamsFailCleanly) {
  // In the sound data "2 0 3 4 (a) 9" the header "2 0 3 4 " is 8 bytes, hence /First 8. Object 2
  // is at 8 + 0, "(a)", and object 3 at 8 + 4, "9". The data is 13 bytes, and /Length 14 also
  // counts the line feed that the helper puts behind it.
  struct Case {
    const char *name;
    std::string dict, data;
    const char *message;
    const char *obj2; // what object 2 reads afterwards
  } cases[] = {
      // The stream's /Length cannot be had, so the data is found by its
      // "endstream" and the stream still serves its objects.
      {"length inside itself", "/Type /ObjStm /N 2 /First 8 /Length 3 0 R", "2 0 3 4 (a) 9", "depends on itself", "a"},
      {"N inside itself", "/Type /ObjStm /N 2 0 R /First 8 /Length 14", "2 0 3 4 (a) 9",
       "Loop in object references at object 2", ""},
      {"too many objects", "/Type /ObjStm /N 2000000 /First 8 /Length 14", "2 0 3 4 (a) 9",
       "Too many objects in an object stream", ""},
      {"N far beyond the header", "/Type /ObjStm /N 999999 /First 8 /Length 14", "2 0 3 4 (a) 9",
       "Invalid object stream header in object 4", ""},
      {"offsets decreasing", "/Type /ObjStm /N 2 /First 8 /Length 14", "2 4 3 0 (a) 9",
       "Invalid object stream header in object 4", ""},
      {"First beyond the data", "/Type /ObjStm /N 2 /First 900 /Length 14", "2 0 3 4 (a) 9",
       "'First' beyond the data of object stream 4", ""},
      {"negative N", "/Type /ObjStm /N -2 /First 8 /Length 14", "2 0 3 4 (a) 9",
       "Invalid 'N' or 'First' in object stream 4", ""},
      {"no First", "/Type /ObjStm /N 2 /Length 14", "2 0 3 4 (a) 9", "Invalid 'N' or 'First' in object stream 4", ""},
      {"object past the data", "/Type /ObjStm /N 2 /First 8 /Length 14", "2 0 3 90 (a) 9",
       "Object 3 lies past the end of object stream 4", "a"},
      {"object listed under another number", "/Type /ObjStm /N 2 /First 8 /Length 14", "5 0 3 4 (a) 9",
       "Object 2 is not at index 0 of object stream 4", ""},
  };
  for (const Case &c : cases) {
    ErrorCapture ec;
    // In the first two cases the dictionary refers to object 3 or 2, which lie in this very
    // stream, so reading the stream needs an object that needs the stream.
    Table t(withCompressedEntries(c.dict, c.data));
    // The table is ok in every case, since an object stream is opened only when one of its objects
    // is fetched.
    ASSERT_TRUE(t.xref->isOk()) << c.name;
    EXPECT_EQ(t.get(2), c.obj2) << c.name;
    if (c.message) {
      EXPECT_TRUE(ec.contains(c.message)) << c.name;
    }
  }
  // The same layout with a sound object stream serves both objects.
  Table good(withCompressedEntries("/Type /ObjStm /N 2 /First 8 /Length 14", "2 0 3 4 (a) 9"));
  EXPECT_EQ(good.get(2), "a");
  EXPECT_EQ(good.get(3), "9");
}

TEST(XRefMalformed, CompressedEntryPointingAtCompressedStream) {
  // Object 3 claims to live in object stream 2, which itself is compressed.
  std::string f = withCompressedEntries("/Type /ObjStm /N 2 /First 8 /Length 14", "2 0 3 4 (a) 9");
  size_t p = f.find("/W [1 2 1]");
  ASSERT_NE(p, std::string::npos);
  size_t rows = f.find("stream\n", p) + 7;
  // Rows are 4 bytes, so object 3's begins at 12. Byte 0 of it is the type, 1 the high and 2 the
  // low byte of the stream number, which changes from 4 to 2. Object 2 is itself a compressed
  // entry, and an object stream may not be one.
  f[rows + 3 * 4 + 2] = 2; // row of object 3: stream number 2
  ErrorCapture ec;
  Table t(f);
  ASSERT_TRUE(t.xref->isOk());
  EXPECT_EQ(t.get(3), "");
  EXPECT_TRUE(ec.contains("Invalid object stream"));
}

TEST(XRefMalformed, LongChainOfObjectStreamsEndsCleanly) {
  // Object stream k has its /Length inside object stream k + 1; the last
  // one is plain. Objects 1000 + k live in stream k.
  const int n = 60;
  std::string f = "%PDF-1.5\n";
  std::vector<long> off(n + 1);
  long cat = static_cast<long>(f.size());
  f += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  for (int k = 0; k < n; ++k) {
    // Each stream holds two objects: 1000 + k, the string at offset 0, and 2000 + k, the number 14
    // at offset 3 right behind "(o)".
    std::string hdr = std::to_string(1000 + k) + " 0 " + std::to_string(2000 + k) + " 3 ";
    std::string data = hdr + "(o)14";
    // Stream 10 needs object 2001 for its length, which is in stream 11, which needs 2002 and so
    // on. Only the last stream, number 69, has its length written out, which ends the chain.
    std::string len = k + 1 < n ? std::to_string(2000 + k + 1) + " 0 R" : std::to_string(data.size());
    off[k] = static_cast<long>(f.size());
    f += std::to_string(10 + k) + " 0 obj\n<< /Type /ObjStm /N 2 /First " + std::to_string(hdr.size()) + " /Length " +
         len + " >>\nstream\n" + data + "\nendstream\nendobj\n";
  }
  // Xref stream: 0..9 (1 is the catalog), 10..10+n-1 the streams,
  // 1000.. and 2000.. compressed.
  std::string rows;
  auto row = [&](int type, long v, int gen) {
    rows += static_cast<char>(type);
    rows += static_cast<char>((v >> 16) & 0xff);
    rows += static_cast<char>((v >> 8) & 0xff);
    rows += static_cast<char>(v & 0xff);
    rows += static_cast<char>(gen);
  };
  // For 60 streams this is "0 70 1000 60 2000 60", or 190 rows. The loops below must write them in
  // this order, because a row's object number follows from its position alone.
  std::string index = "0 " + std::to_string(10 + n) + " 1000 " + std::to_string(n) + " 2000 " + std::to_string(n);
  for (int i = 0; i < 10 + n; ++i) {
    if (i == 1) row(1, cat, 0);
    else if (i >= 10) row(1, off[i - 10], 0);
    else row(0, 0, 0);
  }
  for (int k = 0; k < n; ++k) row(2, 10 + k, 0);
  // The last field is the index within the stream, 1 for the second object of each pair.
  for (int k = 0; k < n; ++k) row(2, 10 + k, 1);
  long xr = static_cast<long>(f.size());
  f += "5000 0 obj\n<< /Type /XRef /Size 5001 /W [1 3 1] /Index [" + index + "] /Root 1 0 R /Length " +
       std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xr) +
       "\n%%EOF\n";
  ErrorCapture ec;
  Table t(f);
  ASSERT_TRUE(t.xref->isOk());
  // Whatever the depth limit cuts, the data is found by "endstream".
  EXPECT_EQ(t.get(1000), "o");
  EXPECT_EQ(t.get(2000 + n - 1), "14");
  // Shows that the limit was really met, so that the right answers above were not due to a chain
  // short enough to follow.
  EXPECT_TRUE(ec.contains("nested too deeply"));
}

TEST(XRefFetch, ConcurrentFetchesOfPlainAndCompressedObjects) {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog >>", 1);
  for (int i = 0; i < 40; ++i) {
    b.addObject("(plain " + std::to_string(i) + ")", 2 + i);
    // Plain objects take the numbers 2 to 41 and compressed ones 42 to 81, so each thread switches
    // between reading the file and reading object streams.
    b.addCompressedObject("(packed " + std::to_string(i) + ")", 42 + i);
  }
  Table t(b.finishXRefStream("/Root 1 0 R"));
  ASSERT_TRUE(t.xref->isOk());
  // One counter per thread, each written by its own thread only, so no lock is needed. Elements of
  // vector<int> are separate memory locations, which the packed bits of vector<bool> would not be.
  std::vector<int> bad(4, 0);
  std::vector<std::thread> threads;
  for (int th = 0; th < 4; ++th) {
    threads.emplace_back([&t, &bad, th] {
      for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 40; ++i) {
          // The results are local to the thread and made anew each time, so the table is the only
          // object the fetches share.
          Object o1, o2;
          t.xref->fetch(2 + i, 0, &o1);
          t.xref->fetch(42 + i, 0, &o2);
          if (Table::text(o1) != "plain " + std::to_string(i)) ++bad[th];
          if (Table::text(o2) != "packed " + std::to_string(i)) ++bad[th];
        }
      }
    });
  }
  // All threads must end before the counters are read, and before the table and the counters they
  // captured by reference go out of scope.
  for (auto &th : threads) th.join();
  for (int th = 0; th < 4; ++th) EXPECT_EQ(bad[th], 0);
}

TEST(XRefEncryption, PermissionsAndKey) {
  Table t(PdfBuilder::simpleDocument(1));
  // Without encryption nothing is restricted.
  EXPECT_TRUE(t.xref->okToPrint() && t.xref->okToChange() && t.xref->okToCopy() && t.xref->okToAddNotes());
  unsigned char key[40];
  memset(key, 7, sizeof(key));
  // The two bits set are the ones that allow printing and adding notes, as the checks below show;
  // changing and copying stay forbidden. The key length given is 40, more than the table will
  // keep.
  t.xref->setEncryption(0x0004 | 0x0020, 0, key, 40, 4, cryptAES, cryptAES);
  EXPECT_TRUE(t.xref->isEncrypted());
  EXPECT_TRUE(t.xref->okToPrint());
  EXPECT_FALSE(t.xref->okToChange());
  EXPECT_FALSE(t.xref->okToCopy());
  EXPECT_TRUE(t.xref->okToAddNotes());
  unsigned char out[32];
  CryptAlgorithm alg = cryptRC4;
  // A buffer of 16 bytes is too small for the key, so 0 is returned and not a shortened key. The
  // details not asked for may be passed as null.
  EXPECT_EQ(t.xref->getEncryption(out, 16, &alg, nullptr, nullptr, nullptr), 0);
  // The length comes back as 32, so the 40 bytes given were limited to that when they were stored.
  EXPECT_EQ(t.xref->getEncryption(out, 32, &alg, nullptr, nullptr, nullptr), 32);
  EXPECT_EQ(alg, cryptAES);
  // A second call replaces the first. No permission bit is set now, but the second argument is 1:
  // okToChange(0) lets that flag grant the change, while okToChange(1) leaves it out and goes by
  // the bits alone.
  t.xref->setEncryption(0, 1, key, 16, 2, cryptRC4, cryptRC4);
  EXPECT_TRUE(t.xref->okToChange(0));
  EXPECT_FALSE(t.xref->okToChange(1));
}

} // namespace
