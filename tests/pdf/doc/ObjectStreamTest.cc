// Object streams: members parsed only when fetched, decoded bytes spooled
// into the document's block cache (enciphered for encrypted documents), and
// reconstruction that reads only the headers of object streams.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "crypto/ARC4.h"
#include "crypto/XMD5.h"
#include "pdf/core/Object.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CFileBlockCache.h"
#include "pdf/stream/CStreamCache.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"
#include "util/gfile.h"

using zztest::ErrorCapture;
using zztest::PdfBuilder;

namespace {

// An XRef over bytes it keeps.
struct Table {
  explicit Table(const std::string &bytes, int reconstruct = 0)
      : str(zztest::memStream(bytes)), xref(new XRef(str.get(), reconstruct, nullptr, 0)) {}
  std::unique_ptr<BaseStream> str;
  std::unique_ptr<XRef> xref;
};

std::string text(const Object &o) {
  if (o.isString()) return std::string(o.getString()->getCString(), static_cast<size_t>(o.getString()->getLength()));
  if (o.isInt()) return std::to_string(o.getInt());
  return o.getTypeName();
}

std::string fetchText(XRef *xref, int num) {
  Object o;
  return text(*xref->fetch(num, 0, &o));
}

// Sets the memory of new stream caches for the life of the guard.
struct SpoolMemory {
  explicit SpoolMemory(int mb) : saved(CStreamCache::s_nStreamCacheMemSizeMB) {
    CStreamCache::s_nStreamCacheMemSizeMB = mb;
  }
  ~SpoolMemory() { CStreamCache::s_nStreamCacheMemSizeMB = saved; }
  int saved;
};

// Object 1 (uncompressed, body one), object stream 2 holding members
// 10, 11, ... at the offsets of their bytes after `junk` leading bytes,
// and an xref stream with /Root root 0 R. cut: the file ends before the
// xref stream (no table, no trailer). The table gives member i the index
// i + indexShift.
std::string objStmFile(const std::string &one, const std::vector<std::string> &members, size_t junk, bool cut,
                       int indexShift = 0, int root = 1) {
  std::string header, body(junk, ' ');
  for (size_t i = 0; i < members.size(); ++i) {
    header += std::to_string(10 + i) + " " + std::to_string(body.size()) + " ";
    body += members[i] + "\n";
  }
  std::string f = "%PDF-1.5\n";
  long off1 = static_cast<long>(f.size());
  f += "1 0 obj\n" + one + "\nendobj\n";
  long off2 = static_cast<long>(f.size());
  f += "2 0 obj\n<< /Type /ObjStm /N " + std::to_string(members.size()) + " /First " + std::to_string(header.size()) +
       " /Length " + std::to_string(header.size() + body.size()) + " >>\nstream\n" + header + body +
       "\nendstream\nendobj\n";
  if (cut) return f;
  std::string rows;
  auto row = [&rows](int type, long v, int gen) {
    rows += static_cast<char>(type);
    for (int s = 24; s >= 0; s -= 8) rows += static_cast<char>((v >> s) & 0xff);
    for (int s = 24; s >= 0; s -= 8) rows += static_cast<char>((gen >> s) & 0xff);
  };
  row(0, 0, 65535);
  row(1, off1, 0);
  row(1, off2, 0);
  for (size_t i = 0; i < members.size(); ++i) row(2, 2, static_cast<int>(i) + indexShift);
  long offX = static_cast<long>(f.size());
  int xnum = 10 + static_cast<int>(members.size());
  f += std::to_string(xnum) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xnum) + " /W [1 4 4] /Index [0 3 10 " +
       std::to_string(members.size()) + "] /Root " + std::to_string(root) + " 0 R /Length " +
       std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
       std::to_string(offX) + "\n%%EOF\n";
  return f;
}

std::string breakStartXref(std::string f) {
  size_t p = f.rfind("startxref\n");
  return f.substr(0, p) + "startxref\n17\n%%EOF\n";
}

std::string fileBytes(const char *path) {
  std::string s;
  FILE *f = path ? fopen(path, "rb") : nullptr;
  if (!f) return s;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

} // namespace

TEST(ObjectStreamFetch, MembersAreParsedOnlyWhenFetched) {
  struct Case {
    const char *name;
    int spoolMB; // 0: no block cache, the bytes stay in memory
  } cases[] = {{"spooled", 2}, {"in memory", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SpoolMemory mem(c.spoolMB);
    std::string f = objStmFile("<< /Type /Catalog >>", {"(good)", "<< /K", "[1 2", "(fine)"}, 0, false);
    ErrorCapture ec;
    Table t(f);
    ASSERT_TRUE(t.xref->isOk());
    ASSERT_NE(t.xref->getStreamCache(), nullptr);
    EXPECT_EQ(t.xref->getStreamCache()->GetBlockCache() != nullptr, c.spoolMB > 0);
    EXPECT_EQ(fetchText(t.xref.get(), 10), "good");
    EXPECT_EQ(fetchText(t.xref.get(), 13), "fine");
    EXPECT_EQ(ec.count(), 0u) << ec.all();
    // Each fetch parses the member afresh.
    fetchText(t.xref.get(), 11);
    fetchText(t.xref.get(), 11);
    EXPECT_EQ(ec.count("End of file inside dictionary"), 2) << ec.all();
    EXPECT_EQ(ec.countContaining("inside array"), 0);
    fetchText(t.xref.get(), 12);
    EXPECT_EQ(ec.count("End of file inside array"), 1) << ec.all();
    EXPECT_EQ(fetchText(t.xref.get(), 10), "good");
  }
}

TEST(ObjectStreamFetch, MembersAcrossBlocksAndAfterLeadingBytes) {
  // 3000 members of varied length span several 10240-byte blocks; the
  // first member starts 5 bytes after the header.
  std::vector<std::string> members;
  for (int i = 0; i < 3000; ++i)
    members.push_back("(m" + std::to_string(i) + std::string(static_cast<size_t>(i % 37), 'x') + ")");
  for (int spoolMB : {2, 0}) {
    SCOPED_TRACE(spoolMB);
    SpoolMemory mem(spoolMB);
    ErrorCapture ec;
    Table t(objStmFile("<< /Type /Catalog >>", members, 5, false));
    ASSERT_TRUE(t.xref->isOk());
    int bad = 0;
    for (int i = 2999; i >= 0; i -= 7) {
      bad += fetchText(t.xref.get(), 10 + i) !=
             members[static_cast<size_t>(i)].substr(1, members[static_cast<size_t>(i)].size() - 2);
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(ec.count(), 0u) << ec.all();
  }
}

// A table whose index of a member disagrees with the stream's header: the
// member is found by its number in the header, and the document opens
// without repair. A number the header lacks still fails.
TEST(ObjectStreamFetch, MembersAreFoundByNumberWhenTheTableGivesAnotherIndex) {
  const std::vector<std::string> members = {"<< /Type /Catalog /Pages 11 0 R >>",
                                            "<< /Type /Pages /Kids [12 0 R] /Count 1 >>",
                                            "<< /Type /Page /Parent 11 0 R /MediaBox [0 0 10 10] >>", "(last)"};
  struct Case {
    const char *name;
    int shift;
  } cases[] = {{"as in the header", 0}, {"one too high", 1}, {"one too low", -1}, {"far beyond the header", 1000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ErrorCapture ec;
    PDFDoc doc(zztest::memStream(objStmFile("(one)", members, 0, false, c.shift, 10)));
    ASSERT_TRUE(doc.isOk()) << ec.all();
    EXPECT_EQ(doc.getNumPages(), 1);
    EXPECT_EQ(fetchText(doc.getXRef(), 13), "last");
    EXPECT_EQ(fetchText(doc.getXRef(), 1), "one");
    EXPECT_EQ(ec.count(), 0u) << ec.all();
  }
  // The header lists member 0 as 15: object 10's entry leads nowhere.
  std::string f = objStmFile("<< /Type /Catalog >>", {"(a)", "(b)", "(c)", "(d)"}, 0, false, 1);
  size_t n = f.find("/N 4");
  ASSERT_NE(n, std::string::npos);
  size_t header = f.find("stream\n", n) + 7;
  ASSERT_EQ(f.compare(header, 2, "10"), 0);
  f[header + 1] = '5'; // member 0 is listed as 15
  ErrorCapture ec;
  Table t(f);
  ASSERT_TRUE(t.xref->isOk());
  EXPECT_EQ(fetchText(t.xref.get(), 11), "b");
  EXPECT_EQ(fetchText(t.xref.get(), 10), "null");
  EXPECT_TRUE(ec.has("Object 10 is not at index 1 of object stream 2")) << ec.all();
}

TEST(ObjectStreamRebuild, FindsEveryMemberByHeaderOnly) {
  // 20000 members, all unparseable but two.
  const int n = 20000;
  std::vector<std::string> members(n, "<< /K");
  members[0] = "(first)";
  members[12345] = "(chosen)";
  ErrorCapture ec;
  Table t(breakStartXref(objStmFile("<< /Type /Catalog >>", members, 0, false)), 1);
  ASSERT_TRUE(t.xref->isOk()) << ec.all();
  EXPECT_EQ(t.xref->getRootNum(), 1);
  int wrong = 0;
  for (int i = 0; i < n; ++i) {
    XRefEntry *e = t.xref->getEntry(10 + i);
    wrong += !e || e->type != xrefEntryCompressed || e->offset != 2 || e->gen != i;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(ec.countContaining("inside dictionary"), 0) << "no member parsed by the rebuild";
  EXPECT_EQ(fetchText(t.xref.get(), 10 + 12345), "chosen");
  EXPECT_EQ(fetchText(t.xref.get(), 10), "first");
  EXPECT_EQ(ec.countContaining("inside dictionary"), 0);
  fetchText(t.xref.get(), 10 + 777);
  EXPECT_EQ(ec.count("End of file inside dictionary"), 1);
}

TEST(ObjectStreamRebuild, WithoutTrailerOnlyMembersNamingCatalogAreParsed) {
  // No table and no trailer: the catalog is looked for among the members,
  // the last first; only those that mention /Catalog are parsed. The two
  // last of them are no dictionaries, so the one before them is taken.
  const int n = 5000;
  std::vector<std::string> members(n, "<< /K");
  members[100] = "<< /Type /Catalog /V 7 >>";
  members[200] = "[/Type /Catalog";
  members[300] = "(/Catalog in a string)";
  ErrorCapture ec;
  Table t(objStmFile("<< /Type /Pages /Kids [] /Count 0 >>", members, 0, true), 1);
  ASSERT_TRUE(t.xref->isOk()) << ec.all();
  EXPECT_EQ(t.xref->getRootNum(), 110);
  EXPECT_EQ(ec.count("End of file inside array"), 1) << ec.all();
  EXPECT_EQ(ec.countContaining("inside dictionary"), 0) << ec.all();
  Object cat;
  EXPECT_TRUE(t.xref->fetch(110, 0, &cat)->isDict("Catalog"));
}

// Encrypted documents: the decoded bytes of their object streams only ever
// reach the spool file enciphered.
namespace {

// The /Encrypt dictionary and /ID of the rc4-40.pdf fixture (RC4, 40 bits,
// user password "userpw"); the same values give the same file key.
const char *const rc4Encrypt = "<< /Filter /Standard /Length 40 /O "
                               "<fd7d1bc157fcf76e079d3daf15981cc03686819d8ffd9ea5836d4fec05b4f0aa> /P -16 /R 2 /U "
                               "<f0b7bd50f4e463163349f066f3046dfb8d54dc625fe95fc8eeef12b9f34e6b4b> /V 1 >>";
const char *const rc4Id = "[<0123456789abcdef0123456789abcdef><5382007741f0c02ed9d566f97b6a4f4b>]";
const char *const marker = "SPOOL-MARKER-7f3a";

std::string fixtureFileKey() {
  GString *name = new GString((std::string(ZZ_TEST_DATA_DIR) + "/encrypted/rc4-40.pdf").c_str());
  GString user("userpw");
  PDFDoc doc(name, nullptr, &user);
  unsigned char key[32];
  int len = doc.isOk() ? doc.getXRef()->getEncryption(key, sizeof(key), nullptr, nullptr, nullptr, nullptr) : 0;
  return std::string(reinterpret_cast<char *>(key), static_cast<size_t>(len));
}

// RC4 with the object key: MD5 of the file key, the number's low three
// bytes and the generation's low two, cut to the key length plus 5.
void rc4Object(std::string &data, const std::string &fileKey, int num) {
  std::string k = fileKey;
  k += static_cast<char>(num & 0xff);
  k += static_cast<char>((num >> 8) & 0xff);
  k += static_cast<char>((num >> 16) & 0xff);
  k += '\0';
  k += '\0';
  XMD5_CONTEXT md;
  XMD5_init(&md);
  XMD5_write(&md, reinterpret_cast<const unsigned char *>(k.data()), k.size());
  unsigned char digest[16];
  XMD5_final(digest, &md);
  ARC4_KEY rc4;
  ARC4_set_key(&rc4, static_cast<int>(std::min<size_t>(fileKey.size() + 5, 16)), digest);
  ARC4(&rc4, data.size(), reinterpret_cast<unsigned char *>(&data[0]), reinterpret_cast<unsigned char *>(&data[0]));
}

// Catalog, pages and a page plus 20000 members carrying the marker, all in
// object stream 30000 (about 1.5 MB decoded); enciphered with the fixture's
// key when fileKey is not empty.
std::string spoolDocument(const std::string &fileKey) {
  PdfBuilder b;
  b.addCompressedObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addCompressedObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addCompressedObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>", 3);
  for (int i = 4; i < 20004; ++i) {
    b.addCompressedObject("(" + std::string(marker) + " member " + std::to_string(i) + " of the spool test)", i);
  }
  PdfBuilder::XRefStreamOptions opts;
  opts.objStreamNum = 30000;
  std::string trailer = "/Root 1 0 R";
  if (!fileKey.empty()) {
    // Indirect, as its /Length would stand for the xref stream's otherwise.
    b.addObject(rc4Encrypt, 25000);
    trailer += std::string(" /Encrypt 25000 0 R /ID ") + rc4Id;
  }
  std::string f = b.finishXRefStream(trailer, opts);
  if (!fileKey.empty()) {
    size_t dataStart = f.find("stream\n", f.find("30000 0 obj\n")) + 7;
    size_t dataEnd = f.find("\nendstream", dataStart);
    std::string data = f.substr(dataStart, dataEnd - dataStart);
    rc4Object(data, fileKey, 30000);
    f.replace(dataStart, data.size(), data);
  }
  return f;
}

} // namespace

TEST(ObjectStreamSpool, EncryptedDocumentsSpoolEnciphered) {
  ASSERT_EQ(CStreamCache::s_bEncryptCacheFile, 0);
  std::string key = fixtureFileKey();
  ASSERT_EQ(key.size(), 5u);
  struct Case {
    const char *name;
    bool encrypted;
  } cases[] = {{"plain", false}, {"RC4 40", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // 1 MiB of memory: most of the stream goes to the spool file.
    SpoolMemory mem(1);
    std::string file = spoolDocument(c.encrypted ? key : "");
    ASSERT_EQ(file.find(marker) == std::string::npos, c.encrypted);
    GString user("userpw");
    ErrorCapture ec;
    PDFDoc doc(zztest::memStream(file), nullptr, c.encrypted ? &user : nullptr);
    ASSERT_TRUE(doc.isOk()) << ec.all();
    XRef *xref = doc.getXRef();
    // Members from both ends of the stream: the first blocks went to the
    // file and come back from it.
    EXPECT_EQ(fetchText(xref, 20003), std::string(marker) + " member 20003 of the spool test");
    EXPECT_EQ(fetchText(xref, 5), std::string(marker) + " member 5 of the spool test");
    CFileBlockCache *cache = xref->getStreamCache()->GetBlockCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->GetEncryptMode() != 0, c.encrypted);
    std::string spooled = fileBytes(cache->GetTempFileName());
    EXPECT_GT(spooled.size(), 300000u);
    EXPECT_EQ(spooled.find(marker) == std::string::npos, c.encrypted);
    EXPECT_EQ(ec.count(), 0u) << ec.all();
  }
}

TEST(ObjectStreamSpool, SpoolFileFailureKeepsTheBytesInMemory) {
  // No temporary folder can be made: the spool file cannot be created. A
  // folder configured by an earlier test in this process wins over TMPDIR,
  // so it is pointed at the same place meanwhile.
  struct TmpDir {
    explicit TmpDir(const char *dir)
        : had(getenv("TMPDIR") != nullptr), saved(had ? getenv("TMPDIR") : ""), configured(getTempDir()) {
      setenv("TMPDIR", dir, 1);
      if (!configured.empty()) setTempDir(dir);
    }
    ~TmpDir() {
      if (had) setenv("TMPDIR", saved.c_str(), 1);
      else unsetenv("TMPDIR");
      if (!configured.empty()) setTempDir(configured.c_str());
    }
    bool had;
    std::string saved, configured;
  } tmp("/nonexistent-zz-spool/none");
  SpoolMemory mem(1);
  ErrorCapture ec;
  PDFDoc doc(zztest::memStream(spoolDocument("")));
  ASSERT_TRUE(doc.isOk()) << ec.all();
  EXPECT_TRUE(ec.has("File Block Cache Error(-3)")) << ec.all();
  EXPECT_EQ(fetchText(doc.getXRef(), 5), std::string(marker) + " member 5 of the spool test");
  EXPECT_EQ(fetchText(doc.getXRef(), 20003), std::string(marker) + " member 20003 of the spool test");
  EXPECT_EQ(ec.count(), 1u) << ec.all();
}

TEST(ObjectStreamMalformed, DecodedSizeIsBounded) {
  // 65 MiB of decoded bytes from a small Flate stream.
  std::string big(65u << 20, ' ');
  memcpy(&big[0], "10 0 11 2 ", 10);
  std::string data = PdfBuilder::flate(big);
  std::string f = objStmFile("<< /Type /Catalog >>", {"(a)", "(b)"}, 0, false);
  size_t dictEnd = f.find(">>\nstream\n", f.find("2 0 obj"));
  size_t dataStart = dictEnd + 10;
  size_t dataEnd = f.find("\nendstream", dataStart);
  f = f.substr(0, f.find("/Length", f.find("2 0 obj"))) + "/Filter /FlateDecode /Length " +
      std::to_string(data.size()) + " >>\nstream\n" + data + f.substr(dataEnd);
  ErrorCapture ec;
  Table t(breakStartXref(f), 1);
  ASSERT_TRUE(t.xref->isOk()) << ec.all();
  EXPECT_TRUE(ec.has("Object stream 2 is too large")) << ec.all();
  EXPECT_EQ(fetchText(t.xref.get(), 10), "null");
}
