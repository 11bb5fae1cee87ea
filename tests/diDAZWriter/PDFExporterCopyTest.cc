// Copying object graphs into the exporter's document: shared and cyclic
// references, the copy marks with and without force, pages excluded by
// their marks, copies that keep references, streams copied as stored, the
// same document's own objects, long chains, damaged references and
// encrypted sources.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GHash.h"
#include "util/GString.h"

namespace {

using zztest::PdfBuilder;

// The writer record behind a writer-held value.
XPDObj *recOf(Object &o) { return o.isPtr() ? static_cast<XPDObj *>(o.getPtr()) : nullptr; }

// The value of key in the record's dictionary (unresolved).
Object *entry(XPDObj *rec, const char *key, Object *out) {
  // A null record, or one that holds no dictionary, yields a null object instead of a crash. recOf
  // turns that into a null pointer in turn, so nested calls such as the Loop and Back check end in
  // a failed expectation.
  if (!rec || !rec->GetObj() || !rec->GetObj()->isDict()) return out->initNull();
  return rec->GetObj()->dictLookupNF(key, out);
}

std::string sourceWith(const std::map<int, std::string> &objects) { return stest::pagesDocument(3, objects); }

// Object num of a source copied into the destination.
XPDObj *copyFrom(stest::Edited &dst, PDFDoc *source, int num, Object *copy, GHash *excluded = nullptr,
                 GHash *unfollowed = nullptr) {
  Object ref;
  ref.initRef(num, 0);
  return recOf(*dst.ex().CopyObjectRecursive(source->getXRef(), ref, copy, excluded, unfollowed));
}

// Places a copied value in the destination's catalog, so that a save
// writes it.
void keep(stest::Edited &e, const char *key, Object *value) {
  // TouchObject gives the writer's own record of the catalog; setting the key there makes the copy
  // reachable from the root in the saved file. The ASSERT leaves only this helper, so the calling
  // test runs on after a failure.
  XRef *x = e.xref();
  XPDObj *cat = e.writer()->TouchObject(x->getRootNum(), x->getRootGen());
  ASSERT_NE(cat, nullptr);
  cat->GetObj()->dictSet(key, value);
}

// Object 20 names 21 twice, itself once, and 22, which names 20 again. A copier that marked an
// object only after walking its entries would circle here without end, so the mark has to stand
// before the entries are followed.
TEST(ExporterCopy, SharedAndCyclicReferencesCopyOnce) {
  const std::string src = sourceWith({{20, "<</A 21 0 R/B 21 0 R/Self 20 0 R/Loop 22 0 R>>"},
                                      {21, "<</Shared true>>"},
                                      {22, "<</Back 20 0 R/Name(loop)>>"}});
  stest::Edited dst(stest::pagesDocument(1));
  auto source = wtest::openBytes(src);
  XRef *sx = source->getXRef();
  Object ref, copy;
  ref.initRef(20, 0);
  dst.ex().CopyObjectRecursive(sx, ref, &copy, nullptr, nullptr);
  XPDObj *top = recOf(copy);
  ASSERT_NE(top, nullptr);
  Object a, b, self, loop, back;
  EXPECT_EQ(recOf(*entry(top, "A", &a)), recOf(*entry(top, "B", &b)));
  EXPECT_NE(recOf(a), nullptr);
  EXPECT_EQ(recOf(*entry(top, "Self", &self)), top);
  EXPECT_EQ(recOf(*entry(recOf(*entry(top, "Loop", &loop)), "Back", &back)), top);
  // Copied again from the same map: the same copy.
  Object again;
  // The marks sit in the source's cross-reference entries and outlast the call, so a second copy
  // of 20 must find the first record and make no new one.
  dst.ex().CopyObjectRecursive(sx, ref, &again, nullptr, nullptr);
  EXPECT_EQ(recOf(again), top);
  keep(dst, "ZZCopy", &copy);
  std::string whole;
  const std::string saved = dst.save(&whole);
  auto reopened = wtest::openBytes(whole);
  Object cat, c, shared;
  reopened->getXRef()->fetch(reopened->getXRef()->getRootNum(), reopened->getXRef()->getRootGen(), &cat);
  ASSERT_TRUE(cat.dictLookup("ZZCopy", &c)->isDict());
  EXPECT_TRUE(c.dictLookup("A", &shared)->isDict());
  Object nameObj, l;
  EXPECT_TRUE(c.dictLookup("Loop", &l)->dictLookup("Name", &nameObj)->isString());
}

TEST(ExporterCopy, MarksWithAndWithoutForce) {
  auto doc = wtest::openBytes(stest::pagesDocument(3));
  XRef *x = doc->getXRef();
  // An unforced mark takes hold over 0 and over -3 but leaves 5 and the excluded mark as they are;
  // force replaces 5 with 9. The loop resets the entry first because the cases share entry 3.
  struct Case {
    int before, force, expected;
  } const cases[] = {{0, 0, 9}, {-3, 0, 9}, {5, 0, 5}, {5, 1, 9}, {copyMarkExcluded, 0, copyMarkExcluded}};
  for (const Case &c : cases) {
    XRefEntry *e = x->getEntry(3);
    e->numNew = c.before;
    e->genNew = 0;
    PDFExporter::MarkAsVisited(x, 3, 0, 9, -1, c.force);
    EXPECT_EQ(x->getEntry(3)->numNew, c.expected) << c.before << " force " << c.force;
  }
  // A value: only references and writer-held values mark anything.
  Object i;
  // The entry still holds the excluded mark from the last case. The integer 3 equals that entry's
  // number and force is 1, so a mark taken from the bare number would turn it into 7.
  i.initInt(3);
  PDFExporter::MarkAsVisited(x, &i, 7, -1, 1);
  EXPECT_EQ(x->getEntry(3)->numNew, copyMarkExcluded);
  // Numbers outside the table and free entries are passed over.
  PDFExporter::MarkAsVisited(x, 99999, 0, 7, -1, 1);
  PDFExporter::MarkAsVisited(x, -4, 0, 7, -1, 1);
  PDFExporter::MarkAsVisited(x, 0, 65535, 7, -1, 1);
  EXPECT_EQ(x->getEntry(0)->numNew, 0);
}

TEST(ExporterCopy, ExcludedPagesCopyAsNull) {
  // A link on page 1 to page 3, with /P to page 1.
  const std::string src = sourceWith(
      {{20, "<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/P 3 0 R/Dest[5 0 R/XYZ 0 0 0]/A<</S/GoTo/D[4 0 R/Fit]>>>>"}});
  stest::Edited dst(stest::pagesDocument(1));
  auto source = wtest::openBytes(src);
  PDFExporter::MarkAllPagesAsVisited(source->getXRef(), source->getCatalog(), copyMarkExcluded, copyMarkGen, 0);
  Object copy, p, dest, first, action, d, d0;
  XPDObj *rec = copyFrom(dst, source.get(), 20, &copy);
  ASSERT_NE(rec, nullptr);
  EXPECT_TRUE(entry(rec, "P", &p)->isNull());
  ASSERT_TRUE(entry(rec, "Dest", &dest)->isArray());
  EXPECT_TRUE(dest.arrayGetNF(0, &first)->isNull());
  // Nulls stand in for the page references without shortening the array, so /XYZ and its numbers
  // keep their places.
  EXPECT_EQ(stest::valueText(dest), "[null /XYZ 0 0 0]");
  entry(rec, "A", &action)->dictLookupNF("D", &d);
  EXPECT_TRUE(d.arrayGetNF(0, &d0)->isNull());
  // Nothing of the source's pages came along: one record, the link.
  int made = 0;
  // A followed page reference would add at least the page's own record and push the count above
  // one.
  for (int i = 0; i < dst.writer()->GetNumPDObj(); ++i) made += dst.writer()->GetPDObj(i)->GetState() == xpdStateNew;
  EXPECT_EQ(made, 1);
  keep(dst, "ZZLink", &copy);
  dst.save();
}

TEST(ExporterCopy, KeySetsApplyAtEveryLevel) {
  const std::string src = sourceWith({{20, "<</Keep 1/Drop 2/Sub<</Drop 3/Res 21 0 R/Deep<</Res 21 0 R>>>>>>"},
                                      {21, "<</Font<</F1 22 0 R>>>>"},
                                      {22, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"}});
  stest::Edited dst(stest::pagesDocument(1));
  auto source = wtest::openBytes(src);
  auto excluded = std::make_unique<GHash>(true);
  excluded->add(new GString("Drop"), 1);
  auto unfollowed = std::make_unique<GHash>(true);
  unfollowed->add(new GString("Res"), 1);
  Object copy;
  ASSERT_NE(copyFrom(dst, source.get(), 20, &copy, excluded.get(), unfollowed.get()), nullptr);
  // valueText prints writer-held values as ptr, so 21 0 R shows that Res was not followed at
  // either depth. The number is still the source's and means nothing in the destination until the
  // caller maps it. Drop is gone from the top and from Sub.
  EXPECT_EQ(stest::valueText(*recOf(copy)->GetObj()), "<</Keep 1 /Sub <</Res 21 0 R /Deep <</Res 21 0 R>>>>>>");
}

TEST(ExporterCopy, CopiesThatKeepReferences) {
  stest::Edited dst(stest::pagesDocument(1));
  XRef *x = dst.xref();
  Object stream, out;
  x->fetch(1001, 0, &stream);
  ASSERT_TRUE(stream.isStream());
  // CopyObjectRecursiveNF gives null for a stream; the array below is copied as a new container
  // whose reference stays 1 0 R instead of becoming a writer record.
  EXPECT_TRUE(dst.ex().CopyObjectRecursiveNF(x, stream, &out, nullptr)->isNull());
  Object arr, r, s;
  arr.initArray(x);
  arr.arrayAdd(r.initRef(1, 0));
  arr.arrayAdd(s.initString(new GString("x")));
  dst.ex().CopyObjectRecursiveNF(x, arr, &out, nullptr);
  EXPECT_EQ(stest::valueText(out), "[1 0 R (x)]");
  EXPECT_NE(out.getArray(), arr.getArray());
}

TEST(ExporterCopy, StreamsCopyAsStored) {
  const std::string data = "BT /F1 12 Tf (compressed content) Tj ET\n";
  const std::string src =
      sourceWith({{20, zztest::PdfBuilder::streamBody("/Filter/FlateDecode/ZZ 7", zztest::PdfBuilder::flate(data))}});
  stest::Edited dst(stest::pagesDocument(1));
  auto source = wtest::openBytes(src);
  Object copy;
  XPDObj *rec = copyFrom(dst, source.get(), 20, &copy);
  ASSERT_TRUE(rec && rec->GetObj()->isStream());
  Stream *str = rec->GetObj()->getStream();
  Object filter, zz;
  EXPECT_TRUE(str->getDict()->lookup("Filter", &filter)->isName("FlateDecode"));
  EXPECT_TRUE(str->getDict()->lookup("ZZ", &zz)->isInt());
  // Stored bytes are the compressed ones; reading gives the content.
  Stream *und = str->getUndecodedStream();
  std::string stored, decoded;
  und->reset();
  // getChar returns an int so that EOF differs from a 0xFF byte; a char here could end the loop
  // inside compressed data.
  for (int c; (c = und->getChar()) != EOF;) stored += (char)c;
  EXPECT_EQ(stored, zztest::PdfBuilder::flate(data));
  // The undecoded stream is the one the Flate filter reads from, and the loop above ran it to its
  // end, so the stream is rewound before decoding.
  str->reset();
  for (int c; (c = str->getChar()) != EOF;) decoded += (char)c;
  EXPECT_EQ(decoded, data);
  // The own document's streams copy the same way.
  Object own, ownCopy;
  dst.xref()->fetch(1001, 0, &own);
  ASSERT_NE(recOf(*dst.ex().CopyStreamObj(own, &ownCopy)), nullptr);
  Object notStream;
  EXPECT_TRUE(dst.ex().CopyStreamObj(*notStream.initInt(1), &ownCopy)->isNull());
  keep(dst, "ZZStream", &copy);
  std::string whole;
  dst.save(&whole);
  auto reopened = wtest::openBytes(whole);
  Object cat, s;
  reopened->getXRef()->fetch(reopened->getXRef()->getRootNum(), reopened->getXRef()->getRootGen(), &cat);
  ASSERT_TRUE(cat.dictLookup("ZZStream", &s)->isStream());
  std::string again;
  s.streamReset();
  for (int c; (c = s.streamGetChar()) != EOF;) again += (char)c;
  EXPECT_EQ(again, data);
}

TEST(ExporterCopy, OwnObjectsMappedToThemselvesStayShared) {
  stest::Edited dst(stest::pagesDocument(
      3, {{20, "<</Type/Annot/Subtype/Link/Rect[0 0 1 1]/Dest[5 0 R/Fit]/X 21 0 R>>"}, {21, "<</Y 1>>"}}));
  XRef *x = dst.xref();
  // Source and destination share one table here, so marks left by earlier edits would be taken for
  // finished copies.
  dst.writer()->ClearVisitFlag();
  // The page link keeps its page; the other object is copied.
  PDFExporter::MarkAsVisited(x, 5, 0, 5, 0, 1);
  Object ref, copy, dest, page, other;
  ref.initRef(20, 0);
  dst.ex().CopyObjectRecursive(x, ref, &copy, nullptr, nullptr);
  XPDObj *rec = recOf(copy);
  ASSERT_NE(rec, nullptr);
  entry(rec, "Dest", &dest)->arrayGetNF(0, &page);
  // The mark maps object 5 generation 0 to the same number and generation, so the reference comes
  // out unchanged and the page is not copied. Object 21 has no mark and gets a record of its own.
  EXPECT_EQ(stest::valueText(page), "5 0 R");
  EXPECT_NE(recOf(*entry(rec, "X", &other)), nullptr);
  dst.writer()->ClearVisitFlag();
}

TEST(ExporterCopy, LongChainsNeedNoDeepStack) {
  // Each object names the next: a walk that recursed per object would
  // exhaust the stack.
  constexpr int chain = 60000;
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>", 3);
  for (int i = 0; i < chain; ++i) {
    // Object 10 names 11, and so on up to object 60009, whose next is null and ends the chain.
    const std::string next = i + 1 < chain ? std::to_string(11 + i) + " 0 R" : "null";
    b.addObject("<</N " + next + ">>", 10 + i);
  }
  auto source = wtest::openBytes(b.finishClassic("/Root 1 0 R"));
  stest::Edited dst(stest::pagesDocument(1));
  Object ref, copy;
  ref.initRef(10, 0);
  dst.ex().CopyObjectRecursive(source->getXRef(), ref, &copy, nullptr, nullptr);
  XPDObj *rec = recOf(copy);
  int length = 0;
  // Each pass counts one record and steps to the next; 60000 records give 60000 passes, the last
  // finding null. The bound stops at 60001 if the copies formed a ring, so the test fails instead
  // of hanging. The records belong to the writer, so rec outlives n.
  for (; rec && length <= chain; ++length) {
    Object n;
    rec = recOf(*entry(rec, "N", &n));
  }
  EXPECT_EQ(length, chain);
}

TEST(ExporterCopy, DamagedReferencesCopyAsNull) {
  // 9999 lies beyond the table, 0 is the free entry at its head and -3 is below it; 21 shows that
  // a bad reference does not stop the sound one beside it.
  const std::string src = sourceWith({{20, "<</Gone 9999 0 R/Free 0 0 R/Neg -3 0 R/Ok 21 0 R>>"}, {21, "(fine)"}});
  stest::Edited dst(stest::pagesDocument(1));
  auto source = wtest::openBytes(src);
  Object copy;
  XPDObj *rec = copyFrom(dst, source.get(), 20, &copy);
  ASSERT_NE(rec, nullptr);
  for (const char *key : {"Gone", "Free", "Neg"}) {
    Object v;
    EXPECT_TRUE(entry(rec, key, &v)->isNull()) << key;
  }
  Object ok;
  EXPECT_NE(recOf(*entry(rec, "Ok", &ok)), nullptr);
  // Without a writer nothing is copied.
  PDFExporter bare(nullptr, nullptr, 0, 1);
  Object ref;
  EXPECT_TRUE(bare.CopyObjectRecursive(source->getXRef(), *ref.initRef(20, 0), &copy, nullptr, nullptr)->isNull());
}

TEST(ExporterCopy, EncryptedSourcesCopyClear) {
  const std::string data = "0 0 5 5 re f";
  const std::string plain = stest::pagesDocument(
      1, {{20, "<</S(secret text)/C 21 0 R>>"}, {21, PdfBuilder::streamBody("", data)}}, "/ZZSrc 20 0 R");
  auto source = wtest::openBytes(wtest::encryptedCopy(plain, 4, "owner", "user"), "user");
  ASSERT_TRUE(source->isOk());
  stest::Edited dst(stest::pagesDocument(1));
  Object cat, ref, copy, s, c;
  XRef *sx = source->getXRef();
  // The starting reference is read from the catalog, so the test holds whatever number
  // encryptedCopy gives the object.
  sx->fetch(sx->getRootNum(), sx->getRootGen(), &cat)->dictLookupNF("ZZSrc", &ref);
  ASSERT_TRUE(ref.isRef());
  dst.ex().CopyObjectRecursive(source->getXRef(), ref, &copy, nullptr, nullptr);
  XPDObj *rec = recOf(copy);
  ASSERT_NE(rec, nullptr);
  // The destination has no encryption, so ciphertext copied as stored would be unreadable there;
  // strings and stream bytes have to be decrypted on the way.
  EXPECT_EQ(stest::valueText(*entry(rec, "S", &s)), "(secret text)");
  XPDObj *content = recOf(*entry(rec, "C", &c));
  ASSERT_TRUE(content && content->GetObj()->isStream());
  std::string got;
  content->GetObj()->streamReset();
  for (int ch; (ch = content->GetObj()->streamGetChar()) != EOF;) got += (char)ch;
  EXPECT_EQ(got, data);
  keep(dst, "ZZEnc", &copy);
  dst.save();
}

} // namespace
