// The engine object's page thumbnails and its list of the file's verified
// versions, read back through the update records of its incremental saves.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;
using zztest::PdfBuilder;

//------------------------------------------------------------------------
// Thumbnails
//------------------------------------------------------------------------

TEST(EngineThumbs, ThumbnailReferences) {
  // The map supplies objects 3 and 4, the first two pages, and leaves the third page without a
  // /Thumb, so the lookups below meet an indirect reference, a direct dictionary and a missing
  // entry.
  std::map<int, std::string> objects = {
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Thumb 40 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Thumb << /Width 1 >> >>"},
      {40, PdfBuilder::streamBody("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x")},
  };
  Engine e;
  ASSERT_EQ(1, e.open(PdfBuilder::documentWith(3, "", objects)));
  EXPECT_EQ(40, e->PageThumb_GetRef(1));
  EXPECT_EQ(0, e->PageThumb_GetRef(2)); // direct, no reference
  EXPECT_EQ(0, e->PageThumb_GetRef(3));
  // Page numbers run from 1 to 3 here, so 0 and 4 test both ends of the range.
  EXPECT_EQ(0, e->PageThumb_GetRef(0));
  EXPECT_EQ(0, e->PageThumb_GetRef(4));

  // The refused calls come before the valid one so that IsDocModified, still false after them,
  // shows that they left no change behind. A page out of range and a reference of 0 both answer 0.
  EXPECT_EQ(0, e->PageThumb_SetRef(4, 40));
  EXPECT_EQ(0, e->PageThumb_SetRef(0, 40));
  EXPECT_EQ(0, e->PageThumb_SetRef(3, 0));
  EXPECT_FALSE(e->IsDocModified());
  EXPECT_EQ(40, e->PageThumb_SetRef(3, 40));
  EXPECT_EQ(40, e->PageThumb_GetRef(3));
  // A null name saves into the open file, which is why the bytes are read back from the engine's
  // own path.
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  std::string saved = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(saved));
  Engine again;
  ASSERT_EQ(1, again.open(saved));
  EXPECT_EQ(40, again->PageThumb_GetRef(3));

  Engine closed;
  EXPECT_EQ(0, closed->PageThumb_GetRef(1));
  EXPECT_EQ(0, closed->PageThumb_SetRef(1, 40));
}

//------------------------------------------------------------------------
// Revisions
//------------------------------------------------------------------------

struct Revision {
  int number, startXRef, length;
  // EXPECT_EQ on vectors of revisions compares element by element with this operator, so a
  // difference in any one of the three fields fails the test.
  bool operator==(const Revision &o) const {
    return number == o.number && startXRef == o.startXRef && length == o.length;
  }
};

// GoogleTest prints a failed comparison through this operator; without it the entries would show
// as raw bytes.
std::ostream &operator<<(std::ostream &os, const Revision &r) {
  return os << "{" << r.number << ", " << r.startXRef << ", " << r.length << "}";
}

std::vector<Revision> revisionsOf(DiDAZZezevo_lib &e) {
  std::vector<Revision> out;
  // Reads the list the engine holds at the moment, in its own order, and does not ask for it to be
  // built. After FreeRevisionList the count is 0 and the result is empty.
  for (int i = 0; i < e.Revision_GetNumRevisions(); ++i) {
    out.push_back({e.Revision_GetRevisionNumber(i), e.Revision_GetStartXRef(i), e.Revision_GetDocLength(i)});
  }
  return out;
}

// The offset startxref names at the end of a file.
int startXRefOf(const std::string &bytes) {
  // An incrementally saved file has one startxref for each section, so the search runs from the
  // end to find the newest. The 9 skips the keyword itself; stoi then passes over the line break
  // and stops after the digits. A file without the keyword gives -1.
  size_t at = bytes.rfind("startxref");
  return at == std::string::npos ? -1 : std::stoi(bytes.substr(at + 9));
}

TEST(EngineRevisions, AFileNeverSavedHasItsPresentState) {
  Engine e;
  std::string bytes = PdfBuilder::documentWith(1, "", {});
  ASSERT_EQ(1, e.open(bytes));
  EXPECT_EQ(1, e->GetRevisionList());
  EXPECT_EQ(std::vector<Revision>({{0, startXRefOf(bytes), (int)bytes.size()}}), revisionsOf(*e));
  EXPECT_EQ(nullptr, e->Revision_GetModDate(0));
  EXPECT_EQ(nullptr, e->Revision_GetDesc(0));
  // Bad indices.
  EXPECT_EQ(0, e->Revision_GetRevisionNumber(1));
  // An index out of range answers 0 or null. Since 0 is also the number of the first version, the
  // number alone does not tell a caller that the index was bad.
  EXPECT_EQ(0, e->Revision_GetStartXRef(-1));
  EXPECT_EQ(0, e->Revision_GetDocLength(1));
  EXPECT_EQ(nullptr, e->Revision_GetModDate(1));
  EXPECT_EQ(1, e->FreeRevisionList());
  EXPECT_EQ(0, e->Revision_GetNumRevisions());
  EXPECT_EQ(1, e->GetRevisionList());
  Engine closed;
  EXPECT_EQ(0, closed->GetRevisionList());
  EXPECT_EQ(0, closed->Revision_GetNumRevisions());
}

TEST(EngineRevisions, TwoEngineUpdatesAndAForeignOne) {
  Engine e;
  std::string original = PdfBuilder::documentWith(1, "", {});
  ASSERT_EQ(1, e.open(original));
  ASSERT_EQ(1, e->SetDocInfo("Title", L"one"));
  // Reload saves the change and makes the saved file the new base. Without it the next save would
  // replace this update instead of following it, and the list would be one entry short.
  ASSERT_TRUE(e->Reload(1, 1));
  std::string first = zztest::TempDir::read(e.path());
  ASSERT_EQ(1, e->SetDocInfo("Title", L"two"));
  ASSERT_TRUE(e->Reload(1, 1));
  std::string second = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(second));

  // Reloading built the list again: the newest first, the stored numbers,
  // then the first version.
  const std::vector<Revision> expected = {{2, startXRefOf(second), (int)second.size()},
                                          {1, startXRefOf(first), (int)first.size()},
                                          {0, startXRefOf(original), (int)original.size()}};
  EXPECT_EQ(expected, revisionsOf(*e));
  for (int i = 0; i < 2; ++i) {
    GString *date = e->Revision_GetModDate(i);
    ASSERT_NE(nullptr, date) << i;
    // With a start position of 0, rfind can match only at the front, so this is a prefix test.
    EXPECT_EQ(0, std::string(date->getCString()).rfind("D:", 0)) << i;
    EXPECT_EQ(nullptr, e->Revision_GetDesc(i)) << i;
  }
  // The last entry is the file before any engine update, and no update record gives it a date.
  EXPECT_EQ(nullptr, e->Revision_GetModDate(2));
  Engine reopened;
  ASSERT_EQ(1, reopened.open(second));
  EXPECT_EQ(expected, revisionsOf(*reopened));

  // Another program's update after the engine's: only the present state.
  PdfBuilder foreign(second, 50);
  // The update brings its own Info object and chains to the previous xref, but leaves the engine's
  // record as it was. That record still gives the length and xref offset of the file before this
  // update, so it no longer matches the end of the file.
  foreign.addObject("<< /Title (foreign) >>", 50);
  std::string changed = foreign.finishClassic("/Root 1 0 R /Info 50 0 R /Prev " + std::to_string(startXRefOf(second)));
  Engine other;
  ASSERT_EQ(1, other.open(changed));
  EXPECT_EQ(std::vector<Revision>({{0, startXRefOf(changed), (int)changed.size()}}), revisionsOf(*other));
}

// An update to a one-page file that carries a record array as object 21;
// fill turns the update's own numbers (xref offset, appended length, /Size)
// and the first version's into the record's entries. Numbers keep ten
// digits, so filling in moves no byte.
std::string recordedFile(const std::function<std::string(long, long, long, long, long, long)> &fill) {
  std::string base = PdfBuilder::documentWith(1, "", {});
  // The one-page base holds objects 1 to 3, and /Size counts object 0 as well, hence 4.
  const long baseXRef = startXRefOf(base), baseSize = 4, baseLength = (long)base.size();
  auto build = [&](long updXRef, long updLength, long updSize) {
    PdfBuilder u(base, 22);
    // Object 1 is written again so that the catalog leads through /PieceInfo to object 20, whose
    // /Private names the record in object 21.
    u.addObject("<< /Type /Catalog /Pages 2 0 R /PieceInfo 20 0 R >>", 1);
    u.addObject("<< /diDAZZezevo_Update << /LastModified (D:20260101) /Private 21 0 R >> >>", 20);
    // The argument order is that of the record's entries: the update's length comes before its
    // xref offset, the reverse of build's own parameters.
    u.addObject(fill(baseXRef, baseSize, baseLength, updLength, updXRef, updSize), 21);
    return u.finishClassic("/Root 1 0 R /Prev " + std::to_string(baseXRef));
  };
  // The record must state the offset of an xref that is written after it, so the file is built
  // twice. The draft, filled with zeros, yields the offset and length, and the second pass puts
  // them in. With a base of 600 bytes and a draft of 1000, the appended length would be 400.
  std::string draft = build(0, 0, 22);
  return build(startXRefOf(draft), (long)(draft.size() - base.size()), 22);
}

std::string n10(long v) {
  char buf[32];
  // Pads with zeros, so 42 becomes 0000000042. Ten is a minimum width: a longer value would shift
  // the bytes after it and spoil the numbers taken from the draft.
  std::snprintf(buf, sizeof buf, "%010ld", v);
  return buf;
}

struct RecordCase {
  const char *what;
  // The record from the base's xref, size and length and the update's
  // length, xref and size.
  std::function<std::string(long, long, long, long, long, long)> record;
  // An accepted record gives two numbers, the update's and 0 for the base; a refused one leaves
  // just 0.
  std::vector<int> numbers; // revision numbers of the list
  const char *date;         // of the newest entry
  const char *desc;
};

TEST(EngineRevisions, RecordsInEveryForm) {
  auto six = [](long x0, long s0, long l0, long len, long x, long s) {
    // The bracket, six numbers of ten digits and five spaces make 1 + 60 + 5 = 66 characters, so
    // the closing bracket is at index 66. The cases below insert there to add entries after the
    // sixth.
    return "[" + n10(x0) + " " + n10(s0) + " " + n10(l0) + " " + n10(len) + " " + n10(x) + " " + n10(s) + "]";
  };
  // The refused cases stray from an accepted form by a wrong value or an incomplete tail. The list
  // then falls back to a single entry numbered 0 that covers the whole file.
  const RecordCase cases[] = {
      {"six entries", six, {1, 0}, nullptr, nullptr},
      {"nine entries",
       [&](long x0, long s0, long l0, long len, long x, long s) {
         // Three more entries make nine. The eighth is the revision number, so the list starts
         // with 5, and the ninth is the date.
         return six(x0, s0, l0, len, x, s).insert(66, " 0000000000 0000000005 (D:2026)");
       },
       {5, 0},
       "D:2026",
       nullptr},
      {"ten, no number",
       [&](long x0, long s0, long l0, long len, long x, long s) {
         // The eighth entry is a string here, not a number. The record still counts: the update
         // gets number 1, and its date and description are kept.
         return six(x0, s0, l0, len, x, s).insert(66, " 0000000000 (seven) (D:2026) (Notes)");
       },
       {1, 0},
       "D:2026",
       "Notes"},
      {"seven entries",
       [&](long x0, long s0, long l0, long len, long x, long s) { return six(x0, s0, l0, len, x, s).insert(66, " 0"); },
       {0},
       nullptr,
       nullptr},
      {"other xref",
       [&](long x0, long s0, long l0, long len, long x, long s) { return six(x0, s0, l0, len, x + 1, s); },
       {0},
       nullptr,
       nullptr},
      {"other length",
       [&](long x0, long s0, long l0, long len, long x, long s) { return six(x0, s0, l0, len - 1, x, s); },
       {0},
       nullptr,
       nullptr},
      {"other prev",
       [&](long x0, long s0, long l0, long len, long x, long s) { return six(x0 + 1, s0, l0, len, x, s); },
       {0},
       nullptr,
       nullptr},
      {"other size",
       [&](long x0, long s0, long l0, long len, long x, long s) { return six(x0, s0, l0, len, x, s + 1); },
       {0},
       nullptr,
       nullptr},
      {"previous record after it",
       [&](long x0, long s0, long l0, long len, long x, long s) {
         // The seventh entry places the previous record one byte past the base's length, outside
         // the version it should belong to, and the whole record is refused. The nine-entry case
         // above has 0 there and is accepted.
         return six(x0, s0, l0, len, x, s).insert(66, " " + n10(l0 + 1) + " 0000000002 (D:2026)");
       },
       {0},
       nullptr,
       nullptr},
  };
  for (const RecordCase &c : cases) {
    std::string bytes = recordedFile(c.record);
    Engine e;
    ASSERT_EQ(1, e.open(bytes)) << c.what;
    std::vector<int> numbers;
    for (const Revision &r : revisionsOf(*e)) numbers.push_back(r.number);
    EXPECT_EQ(c.numbers, numbers) << c.what;
    // The newest entry is the file as it is; the last the first version.
    EXPECT_EQ(startXRefOf(bytes), e->Revision_GetStartXRef(0)) << c.what;
    EXPECT_EQ((int)bytes.size(), e->Revision_GetDocLength(0)) << c.what;
    // Two entries mean that the record was accepted, so the second must describe the base.
    // Building the base again with the same arguments gives the size and offset to compare with.
    if (c.numbers.size() == 2) {
      std::string base = PdfBuilder::documentWith(1, "", {});
      EXPECT_EQ(startXRefOf(base), e->Revision_GetStartXRef(1)) << c.what;
      EXPECT_EQ((int)base.size(), e->Revision_GetDocLength(1)) << c.what;
    }
    GString *date = e->Revision_GetModDate(0), *desc = e->Revision_GetDesc(0);
    // Null becomes the text <null> on both sides, because a std::string may not be built from a
    // null pointer, and a missing date then compares like any other value.
    EXPECT_EQ(std::string(c.date ? c.date : "<null>"), date ? date->getCString() : "<null>") << c.what;
    EXPECT_EQ(std::string(c.desc ? c.desc : "<null>"), desc ? desc->getCString() : "<null>") << c.what;
  }
}

} // namespace
