// The incremental writer: updates appended to the source pass qpdf and
// reopen with the edits; the cross-reference sections list exactly the
// changed numbers (tables and streams), new objects keep the numbers they
// were made with (the writer's own records follow the source's), deleted
// ones chain as free entries; encrypted sources get
// encrypted updates; short writes and progress stops end the write.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "ObjectGraph.h"
#include "PdfBuilder.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"

namespace {

using zztest::PdfBuilder;

struct Source {
  std::string bytes;
  long startxref;
};

// Objects 1 to 9; 4, 7 and 9 are reached by nothing, so deleting them
// leaves a sound document. With compressed, objects 2, 4, 6 and 8 sit in
// object stream 20 (which needs an xref stream).
Source sourceDocument(bool xrefStream, bool compressed = false) {
  PdfBuilder b;
  auto add = [&](int num, const char *body) {
    if (compressed && num % 2 == 0) {
      b.addCompressedObject(body, num);
    } else {
      b.addObject(body, num);
    }
  };
  add(1, "<</Type/Catalog/Pages 2 0 R/Extra 8 0 R>>");
  add(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  add(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 5 0 R/Resources<<>>>>");
  add(4, "<</Spare 4>>");
  b.addStream("", "0 0 m 100 100 l S", 5);
  add(6, "<</Title(Incremental)/Producer(PdfBuilder)>>");
  add(7, "<</Spare 7>>");
  add(8, "<</Value(old)>>");
  add(9, "<</Spare 9>>");
  const std::string trailer =
      "/Root 1 0 R/Info 6 0 R/ID[<00112233445566778899AABBCCDDEEFF><0123456789ABCDEF0123456789ABCDEF>]";
  std::string bytes = compressed   ? b.finishXRefStream(trailer, PdfBuilder::XRefStreamOptions{true, 20})
                      : xrefStream ? b.finishXRefStream(trailer)
                                   : b.finishClassic(trailer);
  return {bytes, b.xrefOffset()};
}

// A writer on a document over the source, set to append at its end.
struct Session {
  explicit Session(const std::string &src, const char *password = nullptr, unsigned long start = 0)
      : writer(start ? start : src.size()) {
    EXPECT_EQ(writer.AttachPDFDoc(wtest::openBytes(src, password).release()), 0);
  }
  std::string update() {
    std::string out;
    EXPECT_EQ(wtest::writeToBytes(writer, &out), 0);
    return out;
  }
  XDiDAZIncrementalWriter writer;
};

std::string stringValue(PDFDoc *doc, int num, const char *key) {
  Object o, v;
  doc->getXRef()->fetch(num, 0, &o);
  if (!o.isDict() || !o.dictLookup(key, &v)->isString()) return "<none>";
  return v.getString()->getCString();
}

// The update appended to src: the source bytes stand unchanged, the update
// starts with a newline, names the source's section as /Prev and its own
// section after startxref; qpdf accepts the whole.
std::string appended(const Source &src, const std::string &update, const std::string &password = "") {
  EXPECT_FALSE(update.empty());
  if (update.empty()) return src.bytes;
  EXPECT_EQ(update[0], '\n');
  EXPECT_NE(update.find("/Prev " + std::to_string(src.startxref)), std::string::npos) << update;
  const std::string full = src.bytes + update;
  const size_t sx = full.rfind("startxref\n");
  EXPECT_NE(sx, std::string::npos);
  const long pos = std::stol(full.substr(sx + 10));
  EXPECT_GT(pos, (long)src.bytes.size());
  EXPECT_TRUE(full.compare((size_t)pos, 4, "xref") == 0 || full.compare((size_t)pos, 12, "11 0 obj\n<</") == 0)
      << full.substr((size_t)pos, 20);
  EXPECT_EQ(wtest::qpdfCheck(full, password), "");
  return full;
}

// "%010d" of the offset at which "num 0 obj" starts in the update part.
std::string entryOffset(const std::string &full, size_t from, int num) {
  const size_t p = full.find("\n" + std::to_string(num) + " 0 obj\n", from - 1);
  EXPECT_NE(p, std::string::npos) << num;
  char buf[16];
  snprintf(buf, sizeof buf, "%010zu", p + 1);
  return buf;
}

TEST(IncrementalWriter, TablesOfTheUpdate) {
  const Source src = sourceDocument(false);
  const size_t L = src.bytes.size();
  struct Case {
    const char *name;
    std::function<void(XDiDAZIncrementalWriter &)> edit;
    // The section from "xref\n" to "trailer\n", with @N standing for the
    // offset of object N.
    std::string table;
    int size;
  };
  const Case cases[] = {
      {"no change: one null object", [](XDiDAZIncrementalWriter &) {},
       "xref\n0 1 \n0000000000 65535 f\r\n10 1 \n@10 00000 n\r\n", 11},
      {"delete 7, touch 8",
       [](XDiDAZIncrementalWriter &w) {
         ASSERT_EQ(w.RemoveObject(7, 0), 1);
         Object s;
         w.TouchObject(8, 0)->GetObj()->dictSet("Value", s.initString(new GString("new")));
       },
       "xref\n0 1 \n0000000007 65535 f\r\n7 2 \n0000000000 00001 f\r\n@8 00000 n\r\n", 10},
      {"delete 4 and 9",
       [](XDiDAZIncrementalWriter &w) {
         ASSERT_EQ(w.RemoveObject(9, 0), 1);
         ASSERT_EQ(w.RemoveObject(4, 0), 1);
       },
       "xref\n0 1 \n0000000009 65535 f\r\n4 1 \n0000000000 00001 f\r\n9 1 \n0000000004 00001 f\r\n", 10},
      {"touch 1 and 2, two new objects",
       [](XDiDAZIncrementalWriter &w) {
         XPDObj *a = w.NewObject(), *b = w.NewObject();
         Object v;
         a->SetObj(v.initInt(11));
         b->SetObj(v.initInt(12));
         Object ptr;
         w.TouchObject(1, 0)->GetObj()->dictSet("A", ptr.initPtr(a));
         w.TouchObject(2, 0);
         w.TouchObject(1, 0)->GetObj()->dictSet("B", ptr.initPtr(b));
       },
       // Made as 1010 and 1011 (past the source's numbers and a gap), saved so.
       "xref\n0 3 \n0000000000 65535 f\r\n@1 00000 n\r\n@2 00000 n\r\n1010 2 \n@1010 00000 n\r\n@1011 00000 n\r\n",
       1012},
      {"a new object removed before saving",
       [](XDiDAZIncrementalWriter &w) {
         XPDObj *gone = w.NewObject();
         Object v, ptr;
         gone->SetObj(v.initInt(1));
         XPDObj *kept = w.NewObject();
         kept->SetObj(v.initInt(2));
         w.TouchObject(8, 0)->GetObj()->dictSet("Kept", ptr.initPtr(kept));
         EXPECT_EQ(w.RemoveObjectX(ptr.initPtr(gone)), 1);
         EXPECT_EQ(w.RemoveObjectX(&ptr), 0); // already deleted
       },
       "xref\n0 1 \n0000000000 65535 f\r\n8 1 \n@8 00000 n\r\n1011 1 \n@1011 00000 n\r\n", 1012},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Session s(src.bytes);
    c.edit(s.writer);
    const std::string update = s.update();
    const std::string full = appended(src, update);
    std::string table = c.table;
    for (size_t at; (at = table.find('@')) != std::string::npos;) {
      size_t end = at + 1;
      while (end < table.size() && isdigit((unsigned char)table[end])) ++end;
      table.replace(at, end - at, entryOffset(full, L, std::stoi(table.substr(at + 1, end - at - 1))));
    }
    const size_t x = full.find("xref\n", L), t = full.find("trailer\n", L);
    ASSERT_NE(x, std::string::npos);
    ASSERT_NE(t, std::string::npos);
    EXPECT_EQ(full.substr(x, t - x), table);
    EXPECT_NE(update.find("/Size " + std::to_string(c.size) + "/Prev"), std::string::npos) << update;
    // Unchanged objects are referenced, never copied.
    EXPECT_EQ(update.find("\n3 0 obj"), std::string::npos);
    EXPECT_NE(update.find("/Root 1 0 R"), std::string::npos);
    EXPECT_NE(update.find("/ID[<00112233445566778899AABBCCDDEEFF>"), std::string::npos);
    auto doc = wtest::openBytes(full);
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc->getNumPages(), 1);
  }
}

TEST(IncrementalWriter, EditsReachTheReopenedFile) {
  const Source src = sourceDocument(false);
  Session s(src.bytes);
  Object v;
  XPDObj *r8 = s.writer.TouchObject(8, 0);
  r8->GetObj()->dictSet("Value", v.initString(new GString("new value")));
  // Touching again gives the same record, edits kept.
  EXPECT_EQ(s.writer.TouchObject(8, 0), r8);
  EXPECT_EQ(stringValue(s.writer.GetDoc(), 8, "Value"), "new value");
  EXPECT_EQ(s.writer.TouchObject(8, 3), nullptr); // another generation
  EXPECT_EQ(s.writer.TouchObject(20, 0), nullptr);
  ASSERT_EQ(s.writer.RemoveObject(7, 0), 1);
  EXPECT_EQ(s.writer.RemoveObject(7, 0), 0);
  EXPECT_EQ(s.writer.TouchObject(7, 0), nullptr);
  EXPECT_EQ(s.writer.GetModifiedNumObj(), 2);
  const std::string full = appended(src, s.update());
  auto doc = wtest::openBytes(full);
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(stringValue(doc.get(), 8, "Value"), "new value");
  Object seven;
  EXPECT_TRUE(doc->getXRef()->fetch(7, 0, &seven)->isNull());
  // Writing again gives the same update.
  EXPECT_EQ(s.update(), full.substr(src.bytes.size()));
}

TEST(IncrementalWriter, StreamSourceGetsAnUpdateStream) {
  const Source src = sourceDocument(true);
  Session s(src.bytes);
  EXPECT_EQ(s.writer.GetOldHighestNum(), 10); // the source's own xref stream is 10
  Object v;
  s.writer.TouchObject(8, 0)->GetObj()->dictSet("Value", v.initString(new GString("streamed")));
  ASSERT_EQ(s.writer.RemoveObject(4, 0), 1);
  const std::string update = s.update();
  EXPECT_EQ(update.find("\nxref\n"), std::string::npos);
  EXPECT_EQ(update.find("trailer"), std::string::npos);
  EXPECT_NE(update.find("11 0 obj\n<</Size 12/Prev " + std::to_string(src.startxref)), std::string::npos) << update;
  EXPECT_NE(update.find("/W[1 4 1]/Index[4 1 8 1 11 1]"), std::string::npos) << update;
  const std::string full = appended(src, update);
  auto doc = wtest::openBytes(full);
  ASSERT_TRUE(doc->isOk());
  EXPECT_TRUE(doc->getXRef()->isXRefStream());
  EXPECT_EQ(stringValue(doc.get(), 8, "Value"), "streamed");
  Object four;
  EXPECT_TRUE(doc->getXRef()->fetch(4, 0, &four)->isNull());
}

TEST(IncrementalWriter, StartOffsetZeroCopiesTheSource) {
  const Source src = sourceDocument(false);
  XDiDAZIncrementalWriter w(0);
  ASSERT_EQ(w.AttachPDFDoc(wtest::openBytes(src.bytes).release()), 0);
  Object v;
  w.TouchObject(8, 0)->GetObj()->dictSet("Value", v.initString(new GString("copied")));
  std::string out;
  ASSERT_EQ(wtest::writeToBytes(w, &out), 0);
  ASSERT_GT(out.size(), src.bytes.size());
  EXPECT_EQ(out.substr(0, src.bytes.size()), src.bytes);
  EXPECT_EQ(out[src.bytes.size()], '\n');
  EXPECT_EQ(wtest::qpdfCheck(out), "");
  auto doc = wtest::openBytes(out);
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(stringValue(doc.get(), 8, "Value"), "copied");
}

TEST(IncrementalWriter, OffsetsCountFromTheHeader) {
  const Source plain = sourceDocument(false);
  const std::string junk = "leading junk before the header\n";
  const Source src{junk + plain.bytes, plain.startxref};
  Session s(src.bytes);
  Object v;
  s.writer.TouchObject(8, 0)->GetObj()->dictSet("Value", v.initString(new GString("after junk")));
  const std::string update = s.update();
  const std::string full = src.bytes + update;
  const size_t p = full.find("\n8 0 obj\n", src.bytes.size());
  char entry[32];
  snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", p + 1 - junk.size());
  EXPECT_NE(update.find(entry), std::string::npos) << update;
  zztest::ErrorCapture log;
  auto doc = wtest::openBytes(full);
  ASSERT_TRUE(doc->isOk());
  EXPECT_FALSE(doc->getXRef()->isRepaired());
  EXPECT_EQ(stringValue(doc.get(), 8, "Value"), "after junk");
}

// A file whose table was rebuilt by scanning has no section an update
// could name as /Prev: its update lists every object (the rebuilt table's
// and its own) and stands alone, so that the result opens everywhere
// without a repair.
std::string replaced(std::string s, const std::string &what, const std::string &with) {
  const size_t p = s.rfind(what);
  EXPECT_NE(p, std::string::npos) << what;
  if (p != std::string::npos) s.replace(p, what.size(), with);
  return s;
}

TEST(IncrementalWriter, RebuiltTableGetsACompleteSection) {
  const Source table = sourceDocument(false);
  const std::string junk = "junk before the header\n";
  struct Case {
    const char *name;
    std::string bytes;
    bool stream; // objects in an object stream: the section is a stream
  };
  const Case cases[] = {
      {"startxref past the end", replaced(table.bytes, "startxref\n", "startxref\n9999"), false},
      {"table overwritten", replaced(table.bytes, "xref\n0 ", "xxxx\n0 "), false},
      {"cut before the table", table.bytes.substr(0, (size_t)table.startxref), false},
      {"junk before the header", junk + replaced(table.bytes, "startxref\n", "startxref\n9999"), false},
      {"objects in an object stream", replaced(sourceDocument(true, true).bytes, "startxref\n", "startxref\n9999"),
       true},
      // Numbers without an object get no row: the section stays short.
      {"a far object number", replaced(table.bytes, "xref\n0 ", "4000000 0 obj\n(far)\nendobj\nxxxx\n0 "), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::ErrorCapture log;
    {
      auto before = wtest::openBytes(c.bytes);
      ASSERT_TRUE(before->isOk());
      ASSERT_TRUE(before->getXRef()->isRepaired());
    }
    Session s(c.bytes);
    Object v;
    XPDObj *r8 = s.writer.TouchObject(8, 0);
    ASSERT_NE(r8, nullptr);
    r8->GetObj()->dictSet("Value", v.initString(new GString("after repair")));
    XPDObj *added = s.writer.NewObject();
    Object d;
    d.initDict(s.writer.GetDoc()->getXRef());
    d.dictSet("Added", v.initBool(1));
    added->SetObj(&d);
    r8->GetObj()->dictSet("New", v.initPtr(added));
    ASSERT_EQ(s.writer.RemoveObject(7, 0), 1);
    const std::string update = s.update();
    EXPECT_EQ(update.find("/Prev"), std::string::npos) << update;
    EXPECT_LT(update.size(), 2000u);
    EXPECT_EQ(update.find("\nxref\n0 ") != std::string::npos, !c.stream) << update;
    EXPECT_EQ(update.find("/Index[0 ") != std::string::npos, c.stream) << update;
    const std::string full = c.bytes + update;
    EXPECT_EQ(wtest::qpdfCheck(full), "");
    auto doc = wtest::openBytes(full);
    ASSERT_TRUE(doc->isOk());
    EXPECT_FALSE(doc->getXRef()->isRepaired());
    EXPECT_EQ(doc->getNumPages(), 1);
    EXPECT_EQ(stringValue(doc.get(), 8, "Value"), "after repair");
    EXPECT_EQ(stringValue(doc.get(), 6, "Title"), "Incremental");
    Object seven, eight, added2, content;
    EXPECT_TRUE(doc->getXRef()->fetch(7, 0, &seven)->isNull());
    doc->getXRef()->fetch(8, 0, &eight);
    ASSERT_TRUE(eight.isDict());
    EXPECT_TRUE(eight.dictLookup("New", &added2)->isDict()) << "the new object is listed";
    // Unchanged objects are read where the rebuilt table found them.
    ASSERT_TRUE(doc->getXRef()->fetch(5, 0, &content)->isStream());
    std::string data;
    content.streamReset();
    for (int ch; (ch = content.streamGetChar()) != EOF;) data += (char)ch;
    EXPECT_EQ(data, "0 0 m 100 100 l S");
    if (c.bytes.find("4000000 0 obj") != std::string::npos) {
      Object far;
      doc->getXRef()->fetch(4000000, 0, &far);
      EXPECT_TRUE(far.isString());
    }
  }
}

// An object that runs to the end of a rebuilt file, or whose stream the
// scan had to end, would read otherwise with the update after it (a
// dictionary cut short takes in the update's keys, a wrong /Length is
// searched past an "endstream" inside the data): the update carries a copy
// of it, and of nothing else that did not change.
std::string rebuiltWith(const std::string &bytes, const std::string &tail) {
  return replaced(bytes, "startxref\n", "startxref\n9999") + tail;
}

// The source's objects copied into the update: its headers, less the
// touched catalog and the cross-reference stream at startxref.
std::set<int> copiedObjects(const std::string &full, size_t updateAt) {
  const size_t sx = full.rfind("startxref\n");
  const long xrefAt = sx == std::string::npos ? -1 : std::stol(full.substr(sx + 10));
  std::set<int> nums;
  for (size_t p = full.find(" 0 obj\n", updateAt); p != std::string::npos; p = full.find(" 0 obj\n", p + 1)) {
    const size_t line = full.rfind('\n', p) + 1;
    const int num = std::stoi(full.substr(line, p - line));
    if (num != 1 && (long)line != xrefAt) nums.insert(num);
  }
  return nums;
}

// The source of sourceDocument written encrypted with a cross-reference
// stream; *encNum receives its encryption dictionary's number.
std::string encryptedWithXRefStream(int *encNum) {
  auto w = wtest::attach(sourceDocument(false).bytes);
  w->SetXRefStreamOption(1);
  EXPECT_EQ(w->SetPasswd(128, (unsigned)-3904, "owner", "user", 4, true, nullptr), 0);
  std::string bytes;
  EXPECT_EQ(wtest::writeToBytes(*w, &bytes), 0);
  auto doc = wtest::openBytes(bytes, "user");
  Object enc;
  doc->getXRef()->getTrailerDict()->dictLookupNF("Encrypt", &enc);
  EXPECT_TRUE(enc.isRef());
  *encNum = enc.isRef() ? enc.getRefNum() : 0;
  return bytes;
}

// The dictionary of object num, cut before its closing ">>".
std::string cutDictionary(const std::string &bytes, int num) {
  const std::string header = "\n" + std::to_string(num) + " 0 obj\n";
  const size_t at = bytes.find(header);
  const size_t end = bytes.find(">>\nendobj", at);
  EXPECT_NE(at, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  return at == std::string::npos || end == std::string::npos ? "" : bytes.substr(at + 1, end - at - 1);
}

// The bytes with object num's header given another number, so that a
// definition appended after is its only one.
std::string renumbered(const std::string &bytes, int num) {
  const std::string header = "\n" + std::to_string(num) + " 0 obj\n";
  const size_t at = bytes.find(header);
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return bytes;
  std::string out = bytes;
  out.replace(at + 1, std::to_string(num).size(), std::to_string(num + 900));
  return out;
}

struct RebuiltCase {
  std::string name;
  std::string bytes;
  std::set<int> copied; // the source objects its update copies
  const char *password;
};

// Rebuilt files with one page whose objects read otherwise with an update
// after them, and one whose objects all end where they should.
std::vector<RebuiltCase> rebuiltCases() {
  // Objects 2 (the page tree) and 6 in an uncompressed object stream, the
  // page tree after a string holding "endstream".
  PdfBuilder objStm;
  objStm.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  objStm.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<<>>>>", 3);
  objStm.addCompressedObject("<</Title(a title naming endstream)>>", 6);
  objStm.addCompressedObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
  std::string objStmBytes = objStm.finishXRefStream("/Root 1 0 R/Info 6 0 R", PdfBuilder::XRefStreamOptions{false, 20});
  const size_t lengthAt = objStmBytes.find("/Length", objStmBytes.find("/Type /ObjStm"));
  objStmBytes.replace(lengthAt, objStmBytes.find(' ', lengthAt + 8) - lengthAt, "/Length 7");
  int encNum = 0;
  const std::string encrypted = encryptedWithXRefStream(&encNum);
  return {
      // The update's catalog and stream dictionary would give it
      // /Type/Catalog, then /Type/XRef.
      {"a page cut short at the end",
       rebuiltWith(renumbered(sourceDocument(true).bytes, 3),
                   "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 5 0 R/Resources<<>>"),
       {3},
       nullptr},
      // A whole definition before it is read instead: nothing to copy.
      {"a page cut short after a whole one",
       rebuiltWith(sourceDocument(true).bytes,
                   "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 5 0 R/Resources<<>>"),
       {},
       nullptr},
      {"a content stream with a wrong /Length and \"endstream\" inside",
       rebuiltWith(sourceDocument(false).bytes,
                   "5 0 obj\n<</Length 4>>\nstream\n0 0 m 100 100 l S\n% not the endstream\nendstream\nendobj\n"),
       {5},
       nullptr},
      // Copied whole: its objects keep their rows.
      {"an object stream with a wrong /Length and \"endstream\" inside", rebuiltWith(objStmBytes, ""), {20}, nullptr},
      // The update's stream dictionary would give it /Filter and /Length;
      // the copy stays clear.
      {"an encryption dictionary cut short at the end",
       rebuiltWith(renumbered(encrypted, encNum), cutDictionary(encrypted, encNum)),
       {encNum},
       "user"},
      {"an encryption dictionary cut short after a whole one",
       rebuiltWith(encrypted, cutDictionary(encrypted, encNum)),
       {},
       "user"},
      {"objects that end where they should", rebuiltWith(sourceDocument(true).bytes, ""), {}, nullptr},
  };
}

TEST(IncrementalWriter, RebuiltTableObjectsThatReadOtherwiseAreCopied) {
  for (const RebuiltCase &c : rebuiltCases()) {
    SCOPED_TRACE(c.name);
    zztest::ErrorCapture log;
    auto before = wtest::openBytes(c.bytes, c.password);
    ASSERT_TRUE(before->isOk());
    ASSERT_TRUE(before->getXRef()->isRepaired());
    ASSERT_EQ(before->getNumPages(), 1);
    Session s(c.bytes, c.password);
    ASSERT_NE(s.writer.TouchObject(1, 0), nullptr);
    const std::string full = c.bytes + s.update();
    EXPECT_EQ(copiedObjects(full, c.bytes.size()), c.copied);
    EXPECT_EQ(wtest::qpdfCheck(full, c.password ? c.password : ""), "");
    auto after = wtest::openBytes(full, c.password);
    ASSERT_TRUE(after->isOk());
    EXPECT_FALSE(after->getXRef()->isRepaired());
    EXPECT_EQ(after->getNumPages(), 1);
    EXPECT_EQ(zztest::compareObjectGraphs(before.get(), after.get()), "");
  }
}

// The copies live for one write: a second write of the same session gives
// the same update, and an update of the updated file, which no longer
// needs a repair, chains to its section and copies nothing; the copied
// objects, read now from the first update, can be touched again.
TEST(IncrementalWriter, RepeatedUpdatesOfARebuiltFile) {
  for (const RebuiltCase &c : rebuiltCases()) {
    SCOPED_TRACE(c.name);
    zztest::ErrorCapture log;
    auto before = wtest::openBytes(c.bytes, c.password);
    ASSERT_TRUE(before->isOk());
    std::string first;
    {
      Session s(c.bytes, c.password);
      ASSERT_NE(s.writer.TouchObject(1, 0), nullptr);
      first = s.update();
      EXPECT_EQ(s.update(), first) << "written twice";
    }
    const Source updated{c.bytes + first, std::stol(first.substr(first.rfind("startxref\n") + 10))};

    Session s(updated.bytes, c.password);
    // The catalog, the page tree (in the copied object stream when there
    // is one) and the other copies, which an object stream is not.
    std::set<int> touched{1, 2};
    for (int num : {1, 2}) ASSERT_NE(s.writer.TouchObject(num, 0), nullptr) << num;
    for (int num : c.copied) {
      if (s.writer.TouchObject(num, 0)) touched.insert(num);
    }
    EXPECT_EQ(touched.size(), c.copied.count(20) ? 2u : 2u + c.copied.size());
    const std::string second = s.update();
    EXPECT_NE(second.find("/Prev " + std::to_string(updated.startxref)), std::string::npos) << second;
    const std::string full = updated.bytes + second;
    EXPECT_EQ(wtest::qpdfCheck(full, c.password ? c.password : ""), "");
    std::set<int> written = copiedObjects(full, updated.bytes.size());
    written.insert(1);
    EXPECT_EQ(written, touched) << second;
    auto after = wtest::openBytes(full, c.password);
    ASSERT_TRUE(after->isOk());
    EXPECT_FALSE(after->getXRef()->isRepaired());
    EXPECT_EQ(after->getNumPages(), 1);
    EXPECT_EQ(zztest::compareObjectGraphs(before.get(), after.get()), "");
  }
}

TEST(IncrementalWriter, EncryptedSourceGetsAnEncryptedUpdate) {
  for (int revision : {3, 4, 6}) {
    SCOPED_TRACE(revision);
    Source src;
    src.bytes = wtest::encryptedCopy(sourceDocument(false).bytes, revision, "owner", "user", &src.startxref);
    auto probe = wtest::openBytes(src.bytes, "user");
    ASSERT_TRUE(probe->isOk());
    // The catalog is object 1 in the rewritten source too; find the object
    // holding /Value.
    int valueNum = 0;
    for (int i = 1; i < probe->getXRef()->getNumObjects() && !valueNum; ++i) {
      if (stringValue(probe.get(), i, "Value") == "old") valueNum = i;
    }
    ASSERT_GT(valueNum, 0);
    Object encRef;
    probe->getXRef()->getTrailerDict()->dictLookupNF("Encrypt", &encRef);
    ASSERT_TRUE(encRef.isRef());

    Session s(src.bytes, "user");
    const std::string marker = "plain marker 7f3a";
    Object v;
    s.writer.TouchObject(valueNum, 0)->GetObj()->dictSet("Value", v.initString(new GString(marker.c_str())));
    // Touched, the encryption dictionary is written as it stands.
    ASSERT_NE(s.writer.TouchObject(encRef.getRefNum(), encRef.getRefGen()), nullptr);
    const std::string update = s.update();
    EXPECT_NE(update.find("\n" + std::to_string(encRef.getRefNum()) + " 0 obj\n"), std::string::npos) << update;
    EXPECT_EQ(update.find(marker), std::string::npos);
    EXPECT_NE(update.find("/Encrypt " + std::to_string(encRef.getRefNum()) + " 0 R"), std::string::npos) << update;
    const std::string full = appended(src, update, "user");
    auto doc = wtest::openBytes(full, "user");
    ASSERT_TRUE(doc->isOk());
    EXPECT_TRUE(doc->getXRef()->isEncrypted());
    EXPECT_EQ(stringValue(doc.get(), valueNum, "Value"), marker);
  }
}

std::string withoutSecondID(std::string update) {
  const size_t p = update.find("><", update.find("/ID[<"));
  if (p != std::string::npos) update.erase(p + 2, 32);
  return update;
}

// A sink that accepts the first `limit` bytes and nothing after.
struct LimitedSink {
  unsigned int limit;
  unsigned int taken = 0;
  static unsigned int write(void *user, const unsigned char *, unsigned int len) {
    auto *s = static_cast<LimitedSink *>(user);
    unsigned int n = s->limit - s->taken < len ? s->limit - s->taken : len;
    s->taken += n;
    return n;
  }
  static void reset(void *user) { static_cast<LimitedSink *>(user)->taken = 0; }
};

TEST(IncrementalWriter, ShortWritesAndStopsEndTheWrite) {
  const Source src = sourceDocument(false);
  std::string whole;
  {
    Session s(src.bytes);
    s.writer.TouchObject(8, 0);
    whole = s.update();
  }
  const unsigned int limits[] = {0, 1, 30, (unsigned int)whole.size() / 2, (unsigned int)whole.size() - 1};
  for (unsigned int limit : limits) {
    SCOPED_TRACE(limit);
    Session s(src.bytes);
    s.writer.TouchObject(8, 0);
    LimitedSink sink{limit};
    outproc_st proc{&LimitedSink::write, &LimitedSink::reset, &sink};
    s.writer.SetBuffer(new XBuffer(&proc, false));
    zztest::ErrorCapture log;
    EXPECT_EQ(s.writer.Write(), xwriterErrShortWrite);
    EXPECT_EQ(sink.taken, limit);
    EXPECT_TRUE(log.has("XBuffer PutData Failed")) << log.all();
    s.writer.SetBuffer(nullptr);
    // The records are untouched by the failure: a later write succeeds (the
    // second identifier of an unencrypted source is new in each session).
    EXPECT_EQ(withoutSecondID(s.update()), withoutSecondID(whole));
  }

  Session s(src.bytes);
  s.writer.TouchObject(8, 0);
  s.writer.SetBuffer(new XBuffer(0u, 4096u));
  s.writer.GetBuffer()->SetShowProgressProc([](void *, long, long) { return 0; }, nullptr);
  EXPECT_EQ(s.writer.Write(), xwriterStopped);
  const XBuffer *b = s.writer.GetBuffer();
  const std::string partial(static_cast<const char *>(b->GetData()), b->GetLength());
  EXPECT_EQ(partial.find("xref"), std::string::npos);
  EXPECT_EQ(partial.find("trailer"), std::string::npos);
}

// The update is written with one cipher for strings and streams alike: a
// source whose crypt filters leave one kind plain (or differ) is refused
// rather than given an update it would read wrongly.
TEST(IncrementalWriter, SourceWithCryptFiltersOfTheirOwnIsRefused) {
  const std::string src = wtest::encryptedCopy(sourceDocument(false).bytes, 4, "owner", "user");
  struct Case {
    CryptAlgorithm streams, strings;
    int result;
  } cases[] = {{cryptAES, cryptAES, 0},
               {cryptAES, cryptNone, xwriterErrEncrypted},
               {cryptNone, cryptAES, xwriterErrEncrypted},
               {cryptAES, cryptRC4, xwriterErrEncrypted}};
  for (const Case &c : cases) {
    SCOPED_TRACE((int)c.strings * 10 + (int)c.streams);
    std::unique_ptr<PDFDoc> doc = wtest::openBytes(src, "user");
    ASSERT_TRUE(doc->isOk());
    XRef *xref = doc->getXRef();
    unsigned char key[32];
    int perms = 0, ownerOk = 0, version = 0;
    int n = xref->getEncryption(key, sizeof key, nullptr, &perms, &ownerOk, &version);
    xref->setEncryption(perms, ownerOk, key, n, version, c.streams, c.strings);
    XDiDAZIncrementalWriter w(100);
    EXPECT_EQ(w.AttachPDFDoc(doc.release()), c.result);
  }
}

TEST(IncrementalWriter, AttachFailures) {
  XDiDAZIncrementalWriter w(100);
  EXPECT_EQ(w.AttachPDFDoc(nullptr), xwriterErrNoDoc);
  zztest::ErrorCapture log;
  EXPECT_EQ(w.AttachPDFDoc(wtest::openBytes("not a pdf at all").release()), xwriterErrDocNotOk);
  EXPECT_EQ(w.TouchObject(1, 0), nullptr);
  EXPECT_EQ(w.RemoveObject(1, 0), 0);
  w.SetBuffer(new XBuffer(0u, 0u));
  EXPECT_NE(w.Write(), 0);
}

} // namespace
