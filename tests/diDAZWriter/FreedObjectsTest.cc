// Objects freed by an edit, inside and outside object streams, saved by the
// incremental writer (table and stream updates) and by the full writer:
// qpdf accepts every file without a warning, the freed object reads as
// null after reopening while the objects beside it keep their values, and
// the free entries form a list that ends at 0.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"

namespace {

using zztest::PdfBuilder;

// How the source lists its objects. hybrid: a classic table whose
// /XRefStm stream places objects in an object stream.
enum class Form { table, hybrid, stream };

const char *const catalog = "<</Type/Catalog/Pages 2 0 R>>";
const char *const pages = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
const char *const page = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<<>>>>";

std::string spare(int n) { return "<</Spare " + std::to_string(n) + ">>"; }

// Catalog 1, page tree 2, page 3 and the unreached objects 4 to 7 (each
// holding /Spare with its number). Without a classic table, 2, 4 and 5 sit
// in object stream 20 and 6 and 7 are ordinary objects.
std::string hybridSource() {
  std::string f = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
  std::vector<long> at(22, 0);
  auto obj = [&](int n, const std::string &body) {
    at[n] = (long)f.size();
    f += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  obj(1, catalog);
  obj(3, page);
  obj(6, spare(6));
  obj(7, spare(7));
  std::string header, body;
  for (const auto &[num, text] : std::vector<std::pair<int, std::string>>{{2, pages}, {4, spare(4)}, {5, spare(5)}}) {
    header += std::to_string(num) + " " + std::to_string(body.size()) + " ";
    body += text + " ";
  }
  obj(20, "<</Type/ObjStm/N 3/First " + std::to_string(header.size()) + "/Length " +
              std::to_string(header.size() + body.size()) + ">>\nstream\n" + header + body + "\nendstream");
  std::string rows;
  for (int index : {0, 1, 2}) rows += std::string{'\2', '\0', '\0', '\0', '\x14', (char)index};
  obj(21, "<</Type/XRef/Size 22/W[1 4 1]/Index[2 1 4 2]/Length 18>>\nstream\n" + rows + "\nendstream");
  const long xrefAt = (long)f.size();
  char line[32];
  auto entry = [&](int n) {
    snprintf(line, sizeof line, "%010ld 00000 n\r\n", at[n]);
    return std::string(line);
  };
  f += "xref\n0 2 \n0000000000 65535 f\r\n" + entry(1) + "3 1 \n" + entry(3) + "6 2 \n" + entry(6) + entry(7) +
       "20 2 \n" + entry(20) + entry(21);
  f += "trailer\n<</Size 22/Root 1 0 R/XRefStm " + std::to_string(at[21]) + ">>\nstartxref\n" + std::to_string(xrefAt) +
       "\n%%EOF\n";
  return f;
}

std::string source(Form form) {
  if (form == Form::hybrid) return hybridSource();
  PdfBuilder b;
  auto add = [&](int num, const std::string &body, bool compressible) {
    if (form == Form::stream && compressible) {
      b.addCompressedObject(body, num);
    } else {
      b.addObject(body, num);
    }
  };
  add(1, catalog, false);
  add(2, pages, true);
  add(3, page, false);
  add(4, spare(4), true);
  add(5, spare(5), true);
  add(6, spare(6), false);
  add(7, spare(7), false);
  return form == Form::stream ? b.finishXRefStream("/Root 1 0 R", PdfBuilder::XRefStreamOptions{true, 20})
                              : b.finishClassic("/Root 1 0 R");
}

// The /Spare values that some object of doc still holds.
std::set<int> spareValues(PDFDoc *doc) {
  std::set<int> found;
  XRef *xref = doc->getXRef();
  for (int i = 1; i < xref->getNumObjects(); ++i) {
    Object o, v;
    if (xref->fetch(i, 0, &o)->isDict() && o.dictLookup("Spare", &v)->isInt()) found.insert(v.getInt());
  }
  return found;
}

// "" when following the free links from num ends at 0 through free
// entries only; else what went wrong.
std::string freeChainFrom(XRef *xref, int num) {
  for (int steps = 0; steps <= xref->getNumObjects(); ++steps) {
    XRefEntry *e = xref->getEntry(num);
    if (!e || e->type != xrefEntryFree) return "entry " + std::to_string(num) + " is not free";
    if (e->offset == 0) return "";
    num = (int)e->offset;
  }
  return "the free list loops";
}

bool reaches(XRef *xref, int from, int target) {
  std::set<int> seen;
  for (XRefEntry *e; (e = xref->getEntry(from)) && e->type == xrefEntryFree && seen.insert(from).second;) {
    if (from == target) return true;
    from = (int)e->offset;
  }
  return false;
}

// The checks every saved file passes: qpdf, one page, the freed values
// gone and the others kept; with keptNumbers the freed numbers read as
// null and each is on the free list.
void checkSaved(const std::string &bytes, const std::set<int> &freed, bool keptNumbers, bool listHead) {
  EXPECT_EQ(wtest::qpdfCheck(bytes), "");
  auto doc = wtest::openBytes(bytes);
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(doc->getNumPages(), 1);
  std::set<int> expected;
  for (int n : {4, 5, 6, 7}) {
    if (!freed.count(n)) expected.insert(n);
  }
  EXPECT_EQ(spareValues(doc.get()), expected);
  if (!keptNumbers) return;
  XRef *xref = doc->getXRef();
  for (int n : freed) {
    SCOPED_TRACE(n);
    Object o;
    EXPECT_TRUE(xref->fetch(n, 0, &o)->isNull());
    EXPECT_TRUE(xref->fetch(n, 1, &o)->isNull());
    EXPECT_EQ(freeChainFrom(xref, n), "");
    if (listHead) EXPECT_TRUE(reaches(xref, 0, n));
  }
}

struct Case {
  const char *name;
  Form form;
  std::set<int> freed;
};

// Inside an object stream: 4 and 5 (and 2's stream with them); outside:
// 6 and 7. A classic table places nothing in object streams.
const Case cases[] = {
    {"table, outside", Form::table, {6}},
    {"table, several outside", Form::table, {4, 5, 7}},
    {"hybrid table, inside", Form::hybrid, {5}},
    {"hybrid table, outside", Form::hybrid, {6}},
    {"hybrid table, inside and outside", Form::hybrid, {4, 5, 7}},
    {"stream, inside", Form::stream, {5}},
    {"stream, outside", Form::stream, {6}},
    {"stream, inside and outside", Form::stream, {4, 5, 7}},
};

TEST(FreedObjects, IncrementalUpdates) {
  for (const Case &c : cases) {
    for (bool appended : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (appended ? ", appended" : ", copy of the source first"));
      const std::string src = source(c.form);
      XDiDAZIncrementalWriter w(appended ? src.size() : 0);
      ASSERT_EQ(w.AttachPDFDoc(wtest::openBytes(src).release()), 0);
      // Object 5 is touched first, as an editor reads what it removes.
      for (int n : c.freed) {
        if (n == 5) ASSERT_NE(w.TouchObject(5, 0), nullptr);
        ASSERT_EQ(w.RemoveObject(n, 0), 1);
      }
      std::string out;
      ASSERT_EQ(wtest::writeToBytes(w, &out), 0);
      const std::string saved = appended ? src + out : out;
      EXPECT_EQ(saved.compare(0, src.size(), src), 0);
      checkSaved(saved, c.freed, true, c.form != Form::stream);
      auto doc = wtest::openBytes(saved);
      for (int n : c.freed) {
        const XRefEntry *e = doc->getXRef()->getEntry(n);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->type, xrefEntryFree) << n;
        EXPECT_EQ(e->gen, 1) << n;
      }
      // The object stream is written once, by the source.
      EXPECT_EQ(wtest::occurrences(saved, "/ObjStm"), c.form == Form::table ? 0 : 1);
    }
  }
}

TEST(FreedObjects, ObjectsBesideAFreedOneMoveOutOfItsStream) {
  const std::string src = source(Form::stream);
  struct Edit {
    const char *name;
    std::set<int> freed;
    std::set<int> copied; // written by the update besides what it frees
  };
  const Edit edits[] = {
      {"one inside: the other two follow", {5}, {2, 4}},
      {"two inside", {4, 5}, {2}},
      {"outside only: nothing moves", {6}, {}},
  };
  for (const Edit &e : edits) {
    SCOPED_TRACE(e.name);
    XDiDAZIncrementalWriter w(src.size());
    ASSERT_EQ(w.AttachPDFDoc(wtest::openBytes(src).release()), 0);
    for (int n : e.freed) ASSERT_EQ(w.RemoveObject(n, 0), 1);
    EXPECT_EQ(w.GetModifiedNumObj(), (int)e.freed.size());
    std::string out;
    ASSERT_EQ(wtest::writeToBytes(w, &out), 0);
    // Only the copies are written as objects (the section is 8 0 obj).
    std::set<int> written;
    for (int n = 1; n <= 7; ++n) {
      if (out.find("\n" + std::to_string(n) + " 0 obj\n") != std::string::npos) written.insert(n);
    }
    EXPECT_EQ(written, e.copied);
    auto doc = wtest::openBytes(src + out);
    ASSERT_TRUE(doc->isOk());
    for (int n : e.copied) EXPECT_EQ(doc->getXRef()->getEntry(n)->type, xrefEntryUncompressed) << n;
    // The copies are made for one write only.
    EXPECT_EQ(w.GetModifiedNumObj(), (int)e.freed.size());
  }
}

// An encrypted source written with object streams: the objects copied out
// of the stream are encrypted under their own numbers in the update.
TEST(FreedObjects, EncryptedSourceWithObjectStreams) {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R/Extra[4 0 R 5 0 R]>>", 1);
  b.addObject(pages, 2);
  b.addObject(page, 3);
  b.addObject("<</Spare 4/Text(kept text)>>", 4);
  b.addObject(spare(5), 5);
  auto full = wtest::attach(b.finishClassic("/Root 1 0 R"));
  ASSERT_EQ(full->SetPasswd(128, (unsigned)-3904, "owner", "user", 4, true, nullptr), 0);
  full->SetXRefStreamOption(1);
  full->SetObjStreamOption(1);
  std::string src;
  ASSERT_EQ(wtest::writeToBytes(*full, &src), 0);

  auto numberOf = [](PDFDoc *doc, int value) {
    for (int i = 1; i < doc->getXRef()->getNumObjects(); ++i) {
      Object o, v;
      if (doc->getXRef()->fetch(i, 0, &o)->isDict() && o.dictLookup("Spare", &v)->isInt() && v.getInt() == value) {
        return i;
      }
    }
    return 0;
  };
  XDiDAZIncrementalWriter w(src.size());
  ASSERT_EQ(w.AttachPDFDoc(wtest::openBytes(src, "user").release()), 0);
  const int five = numberOf(w.GetDoc(), 5), four = numberOf(w.GetDoc(), 4);
  ASSERT_GT(five, 0);
  ASSERT_EQ(w.GetDoc()->getXRef()->getEntry(five)->type, xrefEntryCompressed);
  ASSERT_EQ(w.GetDoc()->getXRef()->getEntry(four)->type, xrefEntryCompressed);
  ASSERT_EQ(w.RemoveObject(five, 0), 1);
  std::string out;
  ASSERT_EQ(wtest::writeToBytes(w, &out), 0);
  const std::string saved = src + out;
  EXPECT_EQ(wtest::qpdfCheck(saved, "user"), "");
  EXPECT_EQ(out.find("kept text"), std::string::npos); // written encrypted
  auto doc = wtest::openBytes(saved, "user");
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(spareValues(doc.get()), std::set<int>{4});
  EXPECT_EQ(doc->getXRef()->getEntry(four)->type, xrefEntryUncompressed);
  Object o, text;
  doc->getXRef()->fetch(four, 0, &o);
  ASSERT_TRUE(o.isDict());
  ASSERT_TRUE(o.dictLookup("Text", &text)->isString());
  EXPECT_STREQ(text.getString()->getCString(), "kept text");
  EXPECT_TRUE(doc->getXRef()->fetch(five, 0, &o)->isNull());
}

TEST(FreedObjects, FullRewrites) {
  struct Options {
    const char *name;
    bool stream;  // cross-reference stream and object streams
    bool compact; // unreached objects dropped, numbers closed up
  };
  const Options options[] = {
      {"table", false, false}, {"table, compacted", false, true}, {"stream with object streams", true, true}};
  for (const Case &c : cases) {
    for (const Options &o : options) {
      SCOPED_TRACE(std::string(c.name) + " -> " + o.name);
      auto w = wtest::attach(source(c.form));
      w->SetXRefStreamOption(o.stream);
      w->SetObjStreamOption(o.stream);
      w->SetCompactOption(o.compact);
      for (int n : c.freed) ASSERT_EQ(w->RemoveObject(n, 0), 1);
      std::string out;
      ASSERT_EQ(wtest::writeToBytes(*w, &out), 0);
      if (o.compact) {
        // Unreached, so gone whether freed or not.
        EXPECT_EQ(wtest::qpdfCheck(out), "");
        auto doc = wtest::openBytes(out);
        ASSERT_TRUE(doc->isOk());
        EXPECT_EQ(spareValues(doc.get()), std::set<int>{});
      } else {
        checkSaved(out, c.freed, true, true);
      }
    }
  }
}

} // namespace
