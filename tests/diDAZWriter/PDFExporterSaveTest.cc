// Saving through the exporter: incremental updates in place, replacing the
// session's earlier update, to another path and to the file by another
// name; encrypted documents; the save-history record (its fixed-width
// group, its chain across sessions, which records count as valid, the
// threshold); failures that leave the file as it was; full rewrites.
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "PdfBuilder.h"
#include "StreamTestUtil.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDObjPrivateUpdateInfo.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CachedBlockStream.h"
#include "util/GString.h"

namespace {

using wtest::EditedFile;
using zztest::PdfBuilder;

// Six objects with fixed numbers that the tests rely on: 1 is the catalog, 5 is /Info, and 6 is a
// spare dictionary that tests point /Private at or have a foreign update replace. Numbers 0 to 6
// make the trailer's /Size 7. catalogExtra goes into the catalog dictionary verbatim, so it must
// be complete key and value pairs.
std::string sourceDocument(const std::string &catalogExtra = "") {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R" + catalogExtra + ">>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>", 3);
  b.addStream("", "0 0 m 200 200 l S", 4);
  b.addObject("<</Title(original)/Producer(PdfBuilder)>>", 5);
  b.addObject("<</Other(kept)>>", 6);
  return b.finishClassic(
      "/Root 1 0 R/Info 5 0 R/ID[<00112233445566778899AABBCCDDEEFF><00112233445566778899AABBCCDDEEFF>]");
}

// Searching from the end finds the newest update's entry, not the source's. The 10 skips
// "startxref" and its newline, and stol stops at the first character after the digits. Without the
// keyword the result is -1.
long startxrefOf(const std::string &bytes) {
  const size_t p = bytes.rfind("startxref\n");
  return p == std::string::npos ? -1 : std::stol(bytes.substr(p + 10));
}

std::string infoValue(const std::string &path, const char *key, const char *password = nullptr) {
  GString pw(password ? password : "");
  PDFDoc doc(new GString(path.c_str()), password ? &pw : nullptr, password ? &pw : nullptr);
  if (!doc.isOk()) return "<not ok>";
  Object info, v;
  doc.getXRef()->getDocInfo(&info);
  if (!info.isDict() || !info.dictLookup(key, &v)->isString()) return "<none>";
  return std::string(v.getString()->getCString(), (size_t)v.getString()->getLength());
}

// now is original followed by one update: a newline at the old length,
// /Prev on the old startxref, and qpdf's approval.
void expectAppended(const std::string &original, const std::string &now, const std::string &password = "") {
  // A fatal failure here leaves this helper but not the calling test. It has to come first,
  // because the later checks index now at original.size().
  ASSERT_GT(now.size(), original.size());
  EXPECT_EQ(now.compare(0, original.size(), original), 0);
  EXPECT_EQ(now[original.size()], '\n');
  // The search starts at the old length because original may itself hold updates with their own
  // /Prev, as in the test of chained sessions.
  EXPECT_NE(now.find("/Prev " + std::to_string(startxrefOf(original)), original.size()), std::string::npos);
  EXPECT_GT(startxrefOf(now), (long)original.size());
  EXPECT_EQ(wtest::qpdfCheck(now, password), "");
}

// One session saves three times. Both later results are compared with original and not with
// afterFirst: the second save must cut off the first update and write one that holds both edits.
TEST(ExporterSave, InPlaceAndTheSecondSaveReplacesTheFirst) {
  zztest::TempDir dir;
  const std::string original = sourceDocument();
  const std::string path = dir.write("doc.pdf", original);
  EditedFile f(path);
  ASSERT_TRUE(f.ok());
  f.setInfo("Title", "first save");
  ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 0), 1);
  const std::string afterFirst = zztest::TempDir::read(path);
  expectAppended(original, afterFirst);
  EXPECT_EQ(infoValue(path, "Title"), "first save");
  // The document goes on reading its file.
  Object pages;
  // Object 2 was not edited, so fetching it has to go to the file that the save has just extended.
  EXPECT_TRUE(f.doc->getXRef()->fetch(2, 0, &pages)->isDict());

  // Only /Subject changes here, yet /Title must still read "first save" below. The change from the
  // first save stays in the session, since the update that carried it is replaced.
  f.setInfo("Subject", "second save");
  ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 0), 1);
  const std::string afterSecond = zztest::TempDir::read(path);
  expectAppended(original, afterSecond);
  EXPECT_EQ(wtest::occurrences(afterSecond, "%%EOF"), 2); // one update, not two
  EXPECT_EQ(infoValue(path, "Title"), "first save");
  EXPECT_EQ(infoValue(path, "Subject"), "second save");

  // Without changes in between: the same update again.
  ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 0), 1);
  EXPECT_EQ(zztest::TempDir::read(path), afterSecond);
}

TEST(ExporterSave, BytesAnotherProgramAddedAfterTheOpenAreNeverCut) {
  zztest::TempDir dir;
  const std::string original = sourceDocument();
  const std::string path = dir.write("doc.pdf", original);
  // The session has to be open before the bytes are appended, because the save compares the file
  // with what was there at the open. No edit is made, so the refusal does not depend on having
  // something to write.
  EditedFile f(path);
  // Bytes that arrived after the open are another program's: an update of
  // this session, even an empty one, would cut them off.
  FILE *fp = fopen(path.c_str(), "ab");
  fputs("trailing bytes\n", fp);
  fclose(fp);
  zztest::ErrorCapture log;
  EXPECT_EQ(f.exporter.SaveIncremental(nullptr, 0), 0);
  // The refused save must leave both parts in place, the original bytes and the foreign ones after
  // them.
  EXPECT_EQ(zztest::TempDir::read(path), original + "trailing bytes\n");
  EXPECT_TRUE(log.contains("was changed by another program since it was read")) << log.all();
}

// Saving to another path must not use up the session's changes or move its base. The order is
// copy, in-place save, further edit, second copy, and both copies are checked against the bytes at
// open.
TEST(ExporterSave, ToAnotherPathTheBytesAtOpenAndTheUpdate) {
  zztest::TempDir dir;
  const std::string original = sourceDocument();
  const std::string path = dir.write("doc.pdf", original);
  const std::string copy1 = dir.path("copy1.pdf"), copy2 = dir.path("copy2.pdf");
  EditedFile f(path);
  f.setInfo("Title", "copied");
  ASSERT_EQ(f.exporter.SaveIncremental(copy1.c_str(), 0), 1);
  EXPECT_EQ(zztest::TempDir::read(path), original);
  const std::string c1 = zztest::TempDir::read(copy1);
  expectAppended(original, c1);
  EXPECT_EQ(infoValue(copy1, "Title"), "copied");

  // After an in-place save the copy still starts with the bytes at open.
  ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 0), 1);
  // Equal bytes show that the in-place save wrote the same update as the copy did, so saving
  // elsewhere left the pending changes in the session. The second argument is 0 in both saves, so
  // no dated history record can make them differ.
  EXPECT_EQ(zztest::TempDir::read(path), c1);
  f.setInfo("Title", "copied again");
  ASSERT_EQ(f.exporter.SaveIncremental(copy2.c_str(), 0), 1);
  expectAppended(original, zztest::TempDir::read(copy2));
  EXPECT_EQ(infoValue(copy2, "Title"), "copied again");
  // The file keeps the title "copied" from its own save; the later edit went to copy2 alone.
  EXPECT_EQ(zztest::TempDir::read(path), c1);
}

TEST(ExporterSave, AnotherNameOfTheFileIsSavedInPlace) {
  zztest::TempDir dir;
  const std::string original = sourceDocument();
  const std::string path = dir.write("doc.pdf", original);
  const std::string link = dir.path("link.pdf"), hard = dir.path("hard.pdf");
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  ASSERT_EQ(::link(path.c_str(), hard.c_str()), 0);
  // Five spellings of one file: the plain path, one with "/./", one with a double slash, a
  // symbolic link and a hard link. The first three could be matched by tidying the text, but the
  // hard link can be recognised only by comparing the files themselves.
  const std::string names[] = {path, dir.path() + "/./doc.pdf", dir.path() + "//doc.pdf", link, hard};
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    {
      // Mode "wb" empties the existing file and keeps its identity, so the hard link and the
      // symbolic link still lead to it in the next round. Removing and recreating the file would
      // cut the hard link loose.
      FILE *fp = fopen(path.c_str(), "wb");
      fwrite(original.data(), 1, original.size(), fp);
      fclose(fp);
    }
    EditedFile f(path);
    EXPECT_EQ(f.exporter.IsSameFileName(name.c_str()), 1);
    f.setInfo("Title", "in place");
    ASSERT_EQ(f.exporter.SaveIncremental(name.c_str(), 0), 1);
    expectAppended(original, zztest::TempDir::read(path));
    EXPECT_EQ(infoValue(path, "Title"), "in place");
    struct stat st;
    // lstat looks at the link itself and not at its target. A save that put a new regular file in
    // the link's place would pass the checks above and fail here.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  EditedFile f(path);
  // A null name is not the same file for IsSameFileName, although SaveIncremental takes null to
  // mean the document's own file.
  EXPECT_EQ(f.exporter.IsSameFileName(nullptr), 0);
  EXPECT_EQ(f.exporter.IsSameFileName(dir.path("other.pdf").c_str()), 0);
  // The document never copies itself over its own file, by any name.
  const std::string saved = zztest::TempDir::read(path);
  zztest::ErrorCapture log;
  for (const std::string &name : names) {
    GString target(name.c_str());
    EXPECT_EQ(f.doc->saveAs(&target, 0, nullptr), 0) << name;
  }
  // One message for each of the five names, so none of the refusals happened for another reason.
  EXPECT_EQ(log.countContaining("it is the document's own file"), 5) << log.all();
  EXPECT_EQ(zztest::TempDir::read(path), saved);
}

// The owner and user passwords differ on purpose: opening with "user" allows an incremental save,
// while a full rewrite asks for "owner".
std::string encryptedSource() { return wtest::encryptedCopy(sourceDocument(), 4, "owner", "user"); }

// Adds an update to an encrypted file that was opened with the user password. The update must
// encrypt its own strings and carry the /Encrypt entry on, since a reader starts from the newest
// trailer.
TEST(ExporterSave, EncryptedDocumentsKeepTheirEncryption) {
  zztest::TempDir dir;
  const std::string original = encryptedSource();
  const std::string path = dir.write("enc.pdf", original);
  const std::string marker = "secret title 4711";
  {
    EditedFile f(path, "user");
    ASSERT_TRUE(f.ok());
    // The fixture did not ask for this; an encrypted document turns enciphered temporary files on
    // by itself.
    EXPECT_EQ(f.exporter.GetEncryptTempFiles(), 1);
    f.setInfo("Title", marker);
    ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 1), 1);
  }
  const std::string now = zztest::TempDir::read(path);
  expectAppended(original, now, "user");
  // Searches the raw bytes, so a title written in clear anywhere in the file is found. The check
  // with infoValue below then shows that the title is there, but encrypted.
  EXPECT_EQ(now.find(marker), std::string::npos);
  // Starting at the old length skips the source's own /Encrypt, which would otherwise satisfy the
  // check.
  EXPECT_NE(now.find("/Encrypt", original.size()), std::string::npos);
  EXPECT_EQ(infoValue(path, "Title", "user"), marker);
  EXPECT_EQ(infoValue(path, "Title"), "<not ok>");
}

// The save-history record of the last update: its object's offset and its
// numbers; offset -1 when there is none.
struct Record {
  long offset = -1;
  int num = 0;
  // In order: the previous startxref, /Size and file length; then the patched group, which is the
  // update's length, its startxref, its /Size, the offset of the previous record and the save
  // count. A date string follows them in the file.
  std::vector<long> entries;
  std::string group; // the second group as written
};

// Takes the last object of generation 0 whose value begins with an array, which holds as long as
// the update has no other such object after the record. Without a match entries stays empty, so
// tests assert a size of 8 before they index it.
Record lastRecord(const std::string &bytes) {
  Record r;
  const std::string head = " 0 obj\n[";
  size_t p = bytes.rfind(head);
  if (p == std::string::npos) return r;
  // Steps back to the line break before the object number. The offset is then where the object
  // itself starts, the same position that the next record stores for its predecessor.
  size_t numStart = bytes.rfind('\n', p);
  numStart = numStart == std::string::npos ? 0 : numStart + 1;
  r.offset = (long)numStart;
  r.num = std::stoi(bytes.substr(numStart, p - numStart));
  const size_t first = p + head.size();
  // Each number takes ten digits and a space, 11 bytes. The second group follows three numbers, so
  // it starts at 3 * 11 = 33 and runs for 5 * 11 = 55 bytes.
  r.group = bytes.substr(first + 33, XPDObjPrivateUpdateInfo::patchLength);
  for (int i = 0; i < 8; ++i) r.entries.push_back(std::stol(bytes.substr(first + 11 * (size_t)i, 10)));
  return r;
}

// Where the date of the last record lies in bytes: the text between the
// parentheses after its numbers.
std::pair<size_t, size_t> recordDateSpan(const std::string &bytes) {
  const Record r = lastRecord(bytes);
  if (r.offset < 0) return {std::string::npos, 0};
  const size_t open = bytes.find('(', (size_t)r.offset);
  // The first closing parenthesis ends the span, which works because a date of the form
  // D:19990101000000+00'00' holds none itself.
  const size_t close = bytes.find(')', open);
  return {open + 1, close - open - 1};
}

// bytes with the last record's date replaced by date (of the same length).
std::string withRecordDate(std::string bytes, const std::string &date) {
  const auto [at, length] = recordDateSpan(bytes);
  // A date of another length would shift the bytes after it and make the cross-reference positions
  // wrong, so bytes then comes back unchanged. The caller asserts that the lengths match before it
  // relies on this.
  if (at != std::string::npos && length == date.size()) bytes.replace(at, length, date);
  return bytes;
}

// A date no save of today's clock writes, as long as a real one.
const std::string longAgo = "D:19990101000000+00'00'";

// Reads the digits after the last /Size: in "/Size 7/Root" they start at p + 6 and end at p + 7,
// which gives "7". The bytes must contain the key, as there is no check for a missing one.
std::string trailerSizeOf(const std::string &bytes) {
  const size_t p = bytes.rfind("/Size ");
  return bytes.substr(p + 6, bytes.find_first_not_of("0123456789", p + 6) - p - 6);
}

// The group holds numbers that are known only after the update has been written, such as its
// length and its startxref. They are patched in afterwards, and the fixed width of 5 * 11 bytes
// keeps that from moving anything behind them.
TEST(ExporterSave, HistoryGroupIs55BytesBeforeAndAfterPatching) {
  zztest::TempDir dir;
  // The catalog starts with another program's /PieceInfo key, so that the test can see the history
  // entry being added beside it.
  const std::string original = sourceDocument("/PieceInfo<</App<</Private 6 0 R>>>>");
  const std::string path = dir.write("doc.pdf", original);
  EditedFile f(path);
  f.setInfo("Title", "with history");

  // Before patching: zeros, count 1.
  XPDObjPrivateUpdateInfo unpatched(f.writer);
  XBuffer b(0u, 0u);
  unpatched.Write(&b);
  const std::string text(static_cast<const char *>(b.GetData()), b.GetLength());
  EXPECT_EQ(text.substr(unpatched.patchPos, XPDObjPrivateUpdateInfo::patchLength),
            "0000000000 0000000000 0000000000 0000000000 0000000001 ");
  // The date string follows the group directly, so a group that is one byte too long would
  // overwrite its parenthesis.
  EXPECT_EQ(text[unpatched.patchPos + XPDObjPrivateUpdateInfo::patchLength], '(');

  ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 1), 1);
  const std::string now = zztest::TempDir::read(path);
  expectAppended(original, now);
  const Record r = lastRecord(now);
  ASSERT_GT(r.offset, (long)original.size());
  ASSERT_EQ(r.entries.size(), 8u);
  char group[64];
  // Builds the expected group from the finished file: the bytes added, the new startxref, the new
  // /Size, 0 for no previous record and 1 for the first save.
  snprintf(group, sizeof group, "%010zu %010ld %010d %010d %010d ", now.size() - original.size(), startxrefOf(now),
           std::stoi(trailerSizeOf(now)), 0, 1);
  EXPECT_EQ(r.group, group);
  EXPECT_EQ(r.entries[0], startxrefOf(original));
  EXPECT_EQ(r.entries[1], 7); // the source's /Size
  EXPECT_EQ(r.entries[2], (long)original.size());

  // The second half follows the references from the catalog to the record, so the record must be
  // reachable for a reader and not merely present in the bytes.
  auto doc = wtest::openBytes(now);
  Object cat, piece, entry, priv, info, date, app;
  doc->getXRef()->fetch(1, 0, &cat)->dictLookup("PieceInfo", &piece);
  ASSERT_TRUE(piece.isDict());
  EXPECT_TRUE(piece.dictLookup("App", &app)->isDict()); // other keys stay
  ASSERT_TRUE(piece.dictLookup("diDAZZezevo_Update", &entry)->isDict());
  EXPECT_TRUE(entry.dictLookup("LastModified", &date)->isString());
  EXPECT_EQ(std::string(date.getString()->getCString(), 2), "D:");
  // The NF lookup leaves the reference unresolved, which is what lets its object number be
  // compared with the record found in the bytes.
  ASSERT_TRUE(entry.dictLookupNF("Private", &priv)->isRef());
  EXPECT_EQ(priv.getRefNum(), r.num);
  doc->getXRef()->getDocInfo(&info);
  EXPECT_TRUE(info.dictLookup("ModDate", &date)->isString());
}

TEST(ExporterSave, HistoryChainsAcrossSessionsUntilAForeignUpdate) {
  zztest::TempDir dir;
  const std::string original = sourceDocument();
  const std::string path = dir.write("doc.pdf", original);
  std::vector<Record> records;
  for (int session = 1; session <= 3; ++session) {
    SCOPED_TRACE(session);
    const std::string before = zztest::TempDir::read(path);
    {
      // The inner scope ends the session before the file is read again. The next session can then
      // learn the count and the earlier offset only from the record on disk.
      EditedFile f(path);
      f.setInfo("Title", "session " + std::to_string(session));
      ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 1), 1);
      // A second save of the session rewrites the same record.
      ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 1), 1);
    }
    const std::string now = zztest::TempDir::read(path);
    expectAppended(before, now);
    records.push_back(lastRecord(now));
    ASSERT_EQ(records.back().entries.size(), 8u);
    EXPECT_EQ(records.back().entries[7], session);
    // records holds one entry per finished session, so session 3 looks at records[1], the record
    // of session 2. The first session has no predecessor and stores 0.
    EXPECT_EQ(records.back().entries[6], session == 1 ? 0 : records[(size_t)session - 2].offset);
    EXPECT_EQ(records.back().entries[2], (long)before.size());
  }
  // Each session's record took over the earlier record's object.
  EXPECT_EQ(records[1].num, records[0].num);
  // The object number stays the same while the offsets differ, since the older versions of the
  // object remain in the earlier parts of the file.
  EXPECT_EQ(records[2].num, records[0].num);

  // Another program's update after the last record: the chain restarts.
  const std::string saved = zztest::TempDir::read(path);
  PdfBuilder foreign(saved, 100);
  // Redefines object 6 and leaves the history record untouched. The record is still reachable, but
  // the positions in it no longer describe the last update of the file.
  foreign.addObject("<</Foreign true>>", 6);
  const std::string withForeign =
      foreign.finishClassic("/Root 1 0 R/Info 5 0 R/Prev " + std::to_string(startxrefOf(saved)));
  zztest::TempDir::read(path); // (unchanged so far)
  {
    FILE *fp = fopen(path.c_str(), "wb");
    fwrite(withForeign.data(), 1, withForeign.size(), fp);
    fclose(fp);
  }
  {
    EditedFile f(path);
    f.setInfo("Title", "after a foreign update");
    ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 1), 1);
  }
  const Record r = lastRecord(zztest::TempDir::read(path));
  ASSERT_EQ(r.entries.size(), 8u);
  // Count 1 and previous offset 0 are the values of a first save: a record that does not describe
  // the newest update is not chained to.
  EXPECT_EQ(r.entries[7], 1);
  EXPECT_EQ(r.entries[6], 0);
}

// A source followed by an update that carries a record array of the given
// entries ("@2" and the like stand for the real values of entries 0 to 5,
// computed once the update is written).
std::string withRecord(const std::string &src, const std::string &entries) {
  PdfBuilder u(src, 7);
  u.addObject("<</Type/Catalog/Pages 2 0 R/PieceInfo 7 0 R>>", 1);
  u.addObject("<</diDAZZezevo_Update<</LastModified(D:20200101000000+00'00')/Private 8 0 R>>>>", 7);
  std::string body = entries;
  for (int i = 0; i <= 5; ++i) {
    const std::string token = "@" + std::to_string(i);
    // Each two-character token becomes "PLACEHOLD" and its digit, which is 9 + 1 = 10 characters,
    // as wide as the "%010" numbers put in later. The real values can then replace it in the
    // finished file without moving an offset.
    for (size_t p; (p = body.find(token)) != std::string::npos;) body.replace(p, 2, "PLACEHOLD" + std::to_string(i));
  }
  u.addObject("[" + body + "]", 8);
  std::string out = u.finishClassic("/Root 1 0 R/Info 5 0 R/Prev " + std::to_string(startxrefOf(src)));
  char v[6][16];
  snprintf(v[0], 16, "%010ld", startxrefOf(src));
  // The /Size of the source, whose objects run from 0 to 6.
  snprintf(v[1], 16, "%010d", 7);
  snprintf(v[2], 16, "%010zu", src.size());
  snprintf(v[3], 16, "%010zu", out.size() - src.size());
  snprintf(v[4], 16, "%010ld", u.xrefOffset());
  snprintf(v[5], 16, "%010d", std::stoi(trailerSizeOf(out)));
  for (int i = 0; i <= 5; ++i) {
    const std::string token = "PLACEHOLD" + std::to_string(i);
    // This has to wait until finishClassic is done, since the update's length, its cross-reference
    // offset and its /Size do not exist before. The loop ends because the digits put in contain no
    // token.
    for (size_t p; (p = out.find(token)) != std::string::npos;) out.replace(p, token.size(), v[i]);
  }
  return out;
}

// Two separate answers are checked for each record: whether its shape is accepted, which decides
// GetInfoPos, and whether its numbers match the file, which decides the chain. A record with a
// wrong /Size has a position but still restarts the count at 1.
TEST(ExporterSave, WhichRecordsAreValid) {
  struct Case {
    const char *name;
    std::string entries;
    unsigned long saveCount; // of the next record; 1 when the old one is not valid
    bool shaped;             // 6 entries, or 9 and more
  };
  const std::string six = "@0 @1 @2 @3 @4 @5";
  // A valid record without a count, or with count 0, stands for one save, so the next is 2; a
  // count of 4 gives 5. The cases with wrong numbers change one entry at a time, so each
  // comparison has to reject the record on its own.
  const Case cases[] = {
      {"6 entries", six, 2, true},
      {"7 entries", six + " 0", 1, false},
      {"8 entries", six + " 0 4", 1, false},
      {"9 entries with a count", six + " 0 4 (D:2020)", 5, true},
      {"9 entries, count 0", six + " 0 0 (D:2020)", 2, true},
      {"10 entries", six + " 0 3 (D:2020) 99", 4, true},
      {"previous record not before the update", six + " 9999999 4 (D:2020)", 1, true},
      {"another update's position", "@0 @1 @2 @3 12 @5", 1, true},
      {"another /Prev", "5 @1 @2 @3 @4 @5", 1, true},
      {"another /Size", "@0 @1 @2 @3 @4 99", 1, true},
      {"another length", "@0 @1 @2 7 @4 @5", 1, true},
  };
  zztest::TempDir dir;
  const std::string src = sourceDocument();
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = withRecord(src, c.entries);
    // The files must be sound apart from the record, so that a count of 1 comes from its entries
    // and not from a document that failed to load.
    ASSERT_EQ(wtest::qpdfCheck(bytes), "");
    const std::string path = dir.write("rec" + std::to_string(i++) + ".pdf", bytes);
    EditedFile f(path);
    XPDObjPrivateUpdateInfo next(f.writer);
    EXPECT_EQ(next.saveCount, c.saveCount);
    const unsigned long pos = XPDObjPrivateUpdateInfo::GetInfoPos(f.writer);
    // The offset is carried over together with the count: a record that is found but not valid
    // leaves 0 here although pos is not 0.
    EXPECT_EQ(next.prevRecordPos, c.saveCount > 1 ? pos : 0);
    EXPECT_EQ(pos != 0, c.shaped);
  }
}

// A history record is written beside other changes but is no reason for an update of its own. The
// test then goes on to saves whose content has not changed, where the record's date must not
// change either.
TEST(ExporterSave, HistoryAloneWritesNoUpdate) {
  zztest::TempDir dir;
  const std::string original = sourceDocument();
  const std::string path = dir.write("doc.pdf", original);
  EditedFile f(path);
  // Having nothing to write counts as success: the call returns 1, while the file keeps its bytes
  // and no update info exists.
  ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 1), 1);
  EXPECT_EQ(zztest::TempDir::read(path), original);
  EXPECT_EQ(f.exporter.GetUpdateInfo(), nullptr);
  f.setInfo("Title", "now something changed");
  ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 1), 1);
  const std::string now = zztest::TempDir::read(path);
  expectAppended(original, now);
  ASSERT_NE(f.exporter.GetUpdateInfo(), nullptr);
  EXPECT_EQ(f.exporter.GetUpdateInfo()->objectsAdded, 3); // record, PieceInfo, catalog (/Info was touched)
  ASSERT_EQ(lastRecord(now).entries.size(), 8u);
  EXPECT_EQ(lastRecord(now).entries[7], 1);

  // Once an extra object is undone, the update is the first one again,
  // with the date of the last save.
  XPDObj *extra = f.writer->NewObject();
  Object v;
  extra->SetObj(v.initInt(1));
  ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 1), 1);
  EXPECT_NE(zztest::TempDir::read(path), now);
  // Taking the extra object back returns the session to the content of the earlier save, so the
  // update must lose that object again.
  ASSERT_EQ(f.writer->RemoveObjectX(v.initPtr(extra)), 1);
  ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 1), 1);
  const std::string again = zztest::TempDir::read(path);
  // Both sides get the same fixed date first, because the saves may fall in different seconds. All
  // other bytes, offsets included, have to match.
  EXPECT_EQ(withRecordDate(again, longAgo), withRecordDate(now, longAgo));

  // A save with nothing new leaves the file byte-identical, its date too:
  // the file and the record are set to a date the clock cannot give.
  ASSERT_EQ(recordDateSpan(again).second, longAgo.size());
  dir.write("doc.pdf", withRecordDate(again, longAgo));
  // The exporter's copy of the date has to change along with the one in the file, or the two would
  // disagree. The old string is deleted first because the field is a plain owning pointer.
  delete f.exporter.GetUpdateInfo()->time;
  f.exporter.GetUpdateInfo()->time = new GString(longAgo.c_str());
  ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 1), 1);
  EXPECT_EQ(zztest::TempDir::read(path), withRecordDate(again, longAgo));
  // Private records off: none is made.
  zztest::TempDir dir2;
  const std::string path2 = dir2.write("doc.pdf", original);
  EditedFile g(path2);
  // Switching private records off outweighs the 1 passed to SaveIncremental below: the title is
  // saved, but no record is.
  g.exporter.SetWritePrivateInfo(0);
  g.setInfo("Title", "no record");
  ASSERT_EQ(g.exporter.SaveIncremental(nullptr, 1), 1);
  EXPECT_EQ(lastRecord(zztest::TempDir::read(path2)).offset, -1);
}

// Breaks saves in two ways, by a file size limit and by the progress procedure, over the bare
// source, over an earlier update and to another path. The file must return to its bytes from just
// before the save, which with an earlier save includes that update.
TEST(ExporterSave, AFailedSaveLeavesTheFileAsItWas) {
  struct Case {
    const char *name;
    bool earlierSave;
    bool toOtherPath;
    bool stop; // the progress procedure stops the save (else the file size limit)
  };
  const Case cases[] = {
      {"first save, file size limit", false, false, false},
      {"over an earlier update, file size limit", true, false, false},
      {"progress stop", false, false, true},
      {"over an earlier update, progress stop", true, false, true},
      {"to another path, file size limit", false, true, false},
  };
  const std::string original = sourceDocument();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::TempDir dir;
    const std::string path = dir.write("doc.pdf", original);
    const std::string other = dir.path("other.pdf");
    EditedFile f(path);
    if (c.earlierSave) {
      f.setInfo("Title", "earlier");
      ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 1), 1);
    }
    const std::string before = zztest::TempDir::read(path);
    // 20000 bytes are far more than the 1000 spare bytes that the size limit leaves below, so the
    // write breaks off partway and not at its start.
    f.setInfo("Subject", std::string(20000, 's'));
    zztest::ErrorCapture log;
    int r;
    if (c.stop) {
      // A progress procedure that returns 0 asks for the stop. It is removed right after the save
      // so that the later, successful save is not stopped too.
      f.exporter.SetShowProgressProc([](void *, long, long) { return 0; }, nullptr);
      r = f.exporter.SaveIncremental(nullptr, 1);
      f.exporter.SetShowProgressProc(nullptr, nullptr);
    } else {
      // The limit lasts for this scope only, which lets the save after it succeed. It leaves room
      // for the existing file and 1000 bytes more.
      wtest::FileSizeLimit limit(before.size() + 1000);
      r = f.exporter.SaveIncremental(c.toOtherPath ? other.c_str() : nullptr, 1);
    }
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(zztest::TempDir::read(path) == before);
    // A size of -1 means that there is no such file: a partly written target is removed again, and
    // the in-place cases do not create one.
    EXPECT_EQ(wtest::fileSize(other), -1);
    if (!c.stop && !c.toOtherPath) {
      EXPECT_TRUE(log.contains("Couldn't write file")) << log.all();
      // The failed write must be undone without trouble; a second message would mean that putting
      // the old bytes back had failed as well.
      EXPECT_FALSE(log.contains("Couldn't restore file")) << log.all();
    }
    // The session goes on: the next save succeeds.
    ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 1), 1);
    expectAppended(original, zztest::TempDir::read(path));
    EXPECT_EQ(infoValue(path, "Subject"), std::string(20000, 's'));
  }
}

TEST(ExporterSave, PositionsOf2GiBOrMoreFailCleanly) {
  zztest::TempDir dir;
  const std::string original = sourceDocument();
  const std::string path = dir.write("doc.pdf", original);
  {
    // The file layer cannot append at such an offset.
    EditedFile f(path, nullptr, 3000000000UL);
    f.setInfo("Title", "too far");
    zztest::ErrorCapture log;
    EXPECT_EQ(f.exporter.SaveIncremental(nullptr, 0), 0);
    EXPECT_TRUE(log.has("The document is too large to be saved incrementally")) << log.all();
  }
  EXPECT_EQ(zztest::TempDir::read(path), original);
  {
    // The update's start fits, its cross-reference position does not.
    EditedFile f(path, nullptr, (unsigned long)INT_MAX - 100);
    // The start is 2147483647 - 100 = 2147483547. An update with more than 100 bytes ahead of its
    // cross-reference section therefore puts that section past INT_MAX, which is found only once
    // the update has been laid out.
    f.setInfo("Title", "too far");
    zztest::ErrorCapture log;
    EXPECT_EQ(f.exporter.SaveIncremental(nullptr, 1), 0);
    EXPECT_TRUE(log.contains("does not fit its record")) << log.all();
  }
  EXPECT_EQ(zztest::TempDir::read(path), original);

  // The record itself never writes a wider group.
  EditedFile f(path);
  XPDObjPrivateUpdateInfo rec(f.writer);
  // 2147483648 is INT_MAX + 1. It still has ten digits, so what is refused here is the range of
  // the number and not its width in the file.
  rec.prevRecordPos = 2147483648UL;
  XBuffer b(0u, 0u);
  zztest::ErrorCapture log;
  rec.Write(&b);
  // The refusal is complete: the buffer gets no part of the record, and its error state is set.
  EXPECT_EQ(b.GetLength(), 0u);
  EXPECT_NE(b.GetError(), 0u);
  // Patching with numbers that do not fit leaves the update unchanged.
  XPDObjPrivateUpdateInfo fits(f.writer);
  XBuffer out(0u, 0u);
  fits.Write(&out);
  std::unique_ptr<CachedBlockStream> str(f.exporter.NewTempStream(nullptr, 1, 0));
  const std::string written(static_cast<const char *>(out.GetData()), out.GetLength());
  str->write(written.data(), (long)written.size());
  // The count is raised after Write, so the text in the stream is a normal record with a group of
  // zeros. Only the patching step meets the number that does not fit.
  fits.saveCount = 3000000000UL;
  EXPECT_EQ(fits.GenerateInfo(f.writer, str.get()), 0);
  str->reset();
  EXPECT_EQ(readAll(str.get()), written);
}

// The catalog's /PieceInfo keys, space-separated.
std::string pieceInfoKeys(PDFDoc *doc) {
  // Looks the root up in the cross-reference data instead of assuming object 1, because a full
  // rewrite may give the catalog another number.
  Object cat, piece;
  XRef *xref = doc->getXRef();
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &cat);
  if (!cat.isDict() || !cat.dictLookup("PieceInfo", &piece)->isDict()) return "<none>";
  std::string keys;
  for (int i = 0; i < piece.dictGetLength(); ++i) keys += (keys.empty() ? "" : " ") + std::string(piece.dictGetKey(i));
  return keys;
}

TEST(ExporterSave, CompactAndFullRewrites) {
  zztest::TempDir dir;
  const std::string original =
      sourceDocument("/PieceInfo<</diDAZZezevo_UpdateOld<</Private 6 0 R>>/App<</Private 6 0 R>>>>");
  const std::string path = dir.write("doc.pdf", original);
  {
    EditedFile f(path);
    f.setInfo("Title", "history to drop");
    ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 1), 1);
  }
  const std::string saved = zztest::TempDir::read(path);
  // Before the rewrite all three keys are there, which shows that the save kept the two old ones
  // and that Compact is what removes them later.
  EXPECT_EQ(pieceInfoKeys(wtest::openBytes(saved).get()), "diDAZZezevo_UpdateOld App diDAZZezevo_Update");
  EditedFile f(path);
  const std::string target = dir.path("compact.pdf");
  ASSERT_EQ(f.exporter.Compact(nullptr, target.c_str(), 1), 1);
  const std::string compacted = zztest::TempDir::read(target);
  EXPECT_EQ(wtest::qpdfCheck(compacted), "");
  auto doc = wtest::openBytes(compacted);
  ASSERT_TRUE(doc->isOk());
  // The source has a classic table, so a cross-reference stream shows that the file was written
  // anew and not copied.
  EXPECT_TRUE(doc->getXRef()->isXRefStream());
  EXPECT_EQ(pieceInfoKeys(doc.get()), "App");
  EXPECT_EQ(infoValue(target, "Title"), "history to drop");

  // Into a stream handed out by handle.
  const int h = f.exporter.Compact(nullptr, nullptr, 1);
  // With neither a source nor a target name the result is a handle from the exporter's range,
  // which starts at 1000, and no longer a plain 1.
  ASSERT_GE(h, 1000);
  const unsigned int len = f.exporter.Stream_GetLength(h);
  std::string data(len, '\0');
  ASSERT_EQ(f.exporter.Stream_GetData(h, (unsigned char *)&data[0], (int)len), (int)len);
  EXPECT_EQ(data.substr(0, 5), "%PDF-");
  EXPECT_EQ(wtest::qpdfCheck(data), "");
  EXPECT_EQ(f.exporter.Stream_Delete(h), 1);

  // From another file, and never over the file being read.
  const std::string other = dir.write("other.pdf", original);
  ASSERT_EQ(f.exporter.Compact(other.c_str(), dir.path("other-compact.pdf").c_str(), 0), 1);
  zztest::ErrorCapture log;
  EXPECT_EQ(f.exporter.Compact(nullptr, path.c_str(), 1), 0);
  // The target must not be the file being read, whether that is the session's document or a source
  // given by name: writing would destroy the input while it is still needed.
  EXPECT_EQ(f.exporter.Compact(other.c_str(), other.c_str(), 1), 0);
  EXPECT_EQ(zztest::TempDir::read(path), saved);
  EXPECT_EQ(zztest::TempDir::read(other), original);
  EXPECT_EQ(f.exporter.Compact(dir.path("missing.pdf").c_str(), target.c_str(), 1), 0);

  // OpenWriter with the clean flag drops every key holding the history
  // key, and nothing else.
  XDiDAZWriter *w = f.exporter.OpenWriter(nullptr, nullptr, 1, 0);
  ASSERT_NE(w, nullptr);
  std::string bytes;
  ASSERT_EQ(wtest::writeToBytes(*w, &bytes), 0);
  EXPECT_EQ(pieceInfoKeys(wtest::openBytes(bytes).get()), "App");
  // A writer from OpenWriter is handed back through CloseWriter once it has been used; a null
  // writer gives 0.
  EXPECT_EQ(f.exporter.CloseWriter(w), 1);
  EXPECT_EQ(f.exporter.CloseWriter(nullptr), 0);
}

// The user password is enough to open the document but not to rewrite it as a whole, through
// OpenWriter or through Compact. With the owner password the copy stays encrypted, and the user
// password still opens it.
TEST(ExporterSave, EncryptedFullRewritesNeedTheOwnerPassword) {
  zztest::TempDir dir;
  const std::string path = dir.write("enc.pdf", encryptedSource());
  {
    EditedFile f(path, "user");
    EXPECT_EQ(f.exporter.OpenWriter(nullptr, "user", 1, 1), nullptr);
    EXPECT_EQ(f.exporter.Compact(nullptr, dir.path("a.pdf").c_str(), 1, "user"), 0);
  }
  EditedFile f(path, "owner");
  const std::string target = dir.path("b.pdf");
  ASSERT_EQ(f.exporter.Compact(nullptr, target.c_str(), 1, "owner"), 1);
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(target), "user"), "");
  EXPECT_EQ(infoValue(target, "Title", "user"), "original");
}

// Without a writer the calls that need a document return their failure values, null or 0, even
// when the other arguments would be acceptable.
TEST(ExporterSave, WithoutADocumentNothingIsSaved) {
  PDFExporter e(nullptr, nullptr, 0, 1);
  EXPECT_EQ(e.SaveIncremental(nullptr, 1), 0);
  EXPECT_EQ(e.IsSameFileName("/tmp/x.pdf"), 0);
  EXPECT_EQ(e.OpenWriter(nullptr, nullptr, 1, 1), nullptr);
  EXPECT_EQ(e.Compact(nullptr, nullptr, 1), 0);
  EXPECT_EQ(e.SaveWriter(nullptr, nullptr), 0);
}

} // namespace
