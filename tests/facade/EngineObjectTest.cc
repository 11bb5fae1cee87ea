// The engine object's states: opening from a file or a memory stream, with
// and without passwords, errors, settings and clone calls before opening.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "WriterTestUtil.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CFileBlockCache.h"
#include "pdf/stream/CStreamCache.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;
using facadetest::PageSpec;

// Every page gets the same three rectangles; the tests tell documents apart by their page count.
std::string plainDoc(int pages = 2) {
  std::vector<PageSpec> specs(pages, PageSpec{facadetest::colouredContent});
  return facadetest::documentOf(specs);
}

// A two-page copy that opens with either "owner" or "user"; the tests below rely on these two
// words.
std::string encryptedDoc() { return wtest::encryptedCopy(plainDoc(), 4, "owner", "user"); }

// Error 1 stands for the missing file and 4 for a missing or wrong password. An encrypted file
// that failed to open still reports that it is encrypted and by which filter, so a caller can ask
// for the password and try again.
TEST(EngineOpen, StatesAfterOpen) {
  struct Case {
    const char *name;
    bool missing;
    bool encrypted;
    const char *password;
    int result, errorCode;
    bool isEncrypted;
  } cases[] = {
      {"plain", false, false, nullptr, 1, 0, false},      {"missing file", true, false, nullptr, 0, 1, false},
      {"no password", false, true, nullptr, 0, 4, true},  {"wrong password", false, true, "nope", 0, 4, true},
      {"user password", false, true, "user", 1, 0, true}, {"owner password", false, true, "owner", 1, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    int r;
    // Calls Open directly, because the fixture's open writes the file first and so could not test
    // a missing one.
    if (c.missing) {
      r = e->Open((e.dir().path() + "/absent.pdf").c_str(), nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0);
    } else {
      r = e.open(c.encrypted ? encryptedDoc() : plainDoc(), c.password);
    }
    EXPECT_EQ(c.result, r);
    EXPECT_EQ(c.result == 1, e->IsOpened());
    EXPECT_EQ(c.errorCode, e->GetErrorCode());
    EXPECT_EQ(c.isEncrypted, e->IsEncrypted());
    EXPECT_EQ(c.result == 1 ? 2 : 0, e->GetNumPages());
    if (c.isEncrypted) EXPECT_STREQ("Standard", e->GetEncryptFilter());
    // Close is called after failed opens too, and has to clear the error code and the filter name
    // as well as the document.
    e->Close();
    EXPECT_FALSE(e->IsOpened());
    EXPECT_EQ(0, e->GetErrorCode());
    EXPECT_EQ(nullptr, e->GetEncryptFilter());
  }
}

// The first argument of ReopenWithPassword is the owner's password and the second the user's. A
// failed retry leaves error 4 standing, which is what lets the next retry go ahead. Once the
// document is open, a further call gives 0, even with the right password.
TEST(EngineOpen, ReopenWithPassword) {
  Engine e;
  ASSERT_EQ(0, e.open(encryptedDoc(), "nope"));
  EXPECT_EQ(0, e->ReopenWithPassword("wrong", "wrong", nullptr, nullptr, 24, true));
  EXPECT_EQ(4, e->GetErrorCode());
  EXPECT_EQ(1, e->ReopenWithPassword(nullptr, "user", nullptr, nullptr, 24, true));
  EXPECT_TRUE(e->IsOpened());
  EXPECT_FALSE(e->IsOwnerPasswordOK());
  EXPECT_EQ(2, e->GetNumPages());
  // Only a document that failed for its password is retried.
  EXPECT_EQ(0, e->ReopenWithPassword(nullptr, "user", nullptr, nullptr, 24, true));

  // The player's form: the password in the owner's place.
  Engine owner;
  ASSERT_EQ(0, owner.open(encryptedDoc()));
  EXPECT_EQ(1, owner->ReopenWithPassword("owner", nullptr, nullptr, nullptr, 24, true));
  EXPECT_TRUE(owner->IsOwnerPasswordOK());

  Engine damaged;
  // Fails for a reason other than the password, so the error isn't 4 and the retry below is
  // refused whatever password it brings.
  ASSERT_EQ(0, damaged.open("not a PDF at all"));
  EXPECT_NE(4, damaged->GetErrorCode());
  EXPECT_EQ(0, damaged->ReopenWithPassword("user", "user", nullptr, nullptr, 24, true));
}

// Goes through the states in order: before opening, open, failed by SetError, and closed. Calls
// made before opening report 0, and the message is an empty text, not null.
TEST(EngineOpen, ErrorsAndPages) {
  Engine e;
  EXPECT_STREQ("", e->GetLastErrorMsg());
  EXPECT_EQ(0, e->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 0, 0));
  EXPECT_EQ(0, e->LoadPage(1));
  ASSERT_EQ(1, e.open(plainDoc()));
  // A file without encryption counts as opened with the owner's rights.
  EXPECT_TRUE(e->IsOwnerPasswordOK());
  // Pages count from 1, so in this two-page file 0 and 3 are the nearest numbers that fail.
  EXPECT_EQ(0, e->LoadPage(0));
  EXPECT_EQ(1, e->LoadPage(2));
  EXPECT_EQ(0, e->LoadPage(3));

  std::string msg = "gone";
  e->SetError(zezevoErrStreamGone, msg.c_str());
  // Changes the caller's buffer after the call: the engine has to keep its own copy of the
  // message, so "gone" is still expected below.
  msg = "changed";
  // SetError makes an open document count as not open: the page count drops to 0 until Close
  // clears the code and the message.
  EXPECT_FALSE(e->IsOpened());
  EXPECT_EQ(410, e->GetErrorCode());
  EXPECT_STREQ("gone", e->GetLastErrorMsg());
  EXPECT_EQ(0, e->GetNumPages());
  e->Close();
  EXPECT_STREQ("", e->GetLastErrorMsg());
  EXPECT_EQ(0, e->GetErrorCode());
}

TEST(EngineOpen, SettingsOfTheProcess) {
  // The cipher is a static member shared by the whole process, so it is saved here and put back at
  // the end; otherwise the value 2 set below would reach later tests.
  int cipher = CFileBlockCache::s_nDefaultEncrypt;
  {
    Engine e;
    e->SetCacheFileEncryptionAlgorithm(2);
    EXPECT_EQ(2, CFileBlockCache::s_nDefaultEncrypt);
    // 5 is not taken, and the 2 set before stays.
    e->SetCacheFileEncryptionAlgorithm(5);
    EXPECT_EQ(2, CFileBlockCache::s_nDefaultEncrypt);
    e->SetStreamCacheParams(7, 8, 9);
    e->SetCacheFileEncryptionParams(true);
    EXPECT_EQ(7, CStreamCache::s_nStreamCacheSize);
    EXPECT_EQ(1, CStreamCache::s_bEncryptCacheFile);
    // A second engine object puts the decoded-stream settings back.
    Engine second;
    EXPECT_EQ(40, CStreamCache::s_nStreamCacheSize);
    EXPECT_EQ(2, CStreamCache::s_nStreamCacheMemSizeMB);
    EXPECT_EQ(-1, CStreamCache::s_nStreamCacheFileSizeMB);
    EXPECT_EQ(0, CStreamCache::s_bEncryptCacheFile);
    // The call returns the value in effect: 0 is not taken as a size and gives 32, while 64 is
    // taken and returned.
    EXPECT_EQ(32, e->SetMaxDrawableJPXImageSize(0));
    EXPECT_EQ(64, e->SetMaxDrawableJPXImageSize(64));
    // Puts back 32, the value reported above, after the 64 set by this test.
    e->SetMaxDrawableJPXImageSize(32);
  }
  CFileBlockCache::s_nDefaultEncrypt = cipher;
}

// The check reports whether the lock is free without waiting for it: 1 before and after, 0 while
// it is held.
TEST(EngineOpen, LocksArePlainAndTried) {
  Engine e;
  ASSERT_EQ(1, e.open(plainDoc()));
  EXPECT_EQ(1, e->checkCanLockDoc());
  e->LockDoc();
  // Starts at -1, a value the check isn't expected to give, so the 0 below has to come from the
  // other thread. The lock is taken and released on this thread, and join ends the other one
  // before seen is read.
  int seen = -1;
  std::thread other([&] { seen = e->checkCanLockDoc(); });
  other.join();
  EXPECT_EQ(0, seen);
  e->UnlockDoc();
  EXPECT_EQ(1, e->checkCanLockDoc());
}

//------------------------------------------------------------------------
// memory streams
//------------------------------------------------------------------------

TEST(EngineStream, PutDataOrderAndOffsets) {
  Engine e;
  EXPECT_EQ(0, e->StreamPutData((const unsigned char *)"x", 1, -1));
  ASSERT_EQ(1, e->StreamCreate(8, true, 0, 0));
  std::string a(10, 'a'), b(20, 'b'), c(30, 'c');
  EXPECT_EQ(10, e->StreamPutData((const unsigned char *)a.data(), 10, -1));
  EXPECT_EQ(20, e->StreamPutData((const unsigned char *)b.data(), 20, -1));
  EXPECT_EQ(30, e->StreamPutData((const unsigned char *)c.data(), 30, -1));
  BaseStream *s = e->GetPendingStream();
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(60u, s->getLength());
  s->setPos(0);
  std::string got;
  // getChar returns an int, so that EOF stays different from a byte 0xff; the cast to char comes
  // after the test for the end.
  for (int ch; (ch = s->getChar()) != EOF;) got += (char)ch;
  EXPECT_EQ(a + b + c, got);

  // A second StreamCreate puts a new stream in place of the first. Five bytes at offset 100 then
  // give a length of 105: the gap ahead of them counts, and the earlier 60 bytes do not.
  ASSERT_EQ(1, e->StreamCreate(8, false, 0, 0));
  EXPECT_EQ(5, e->StreamPutData((const unsigned char *)"hello", 5, 100));
  EXPECT_EQ(105u, e->GetPendingStream()->getLength());
  EXPECT_EQ(1, e->StreamDelete());
  EXPECT_EQ(nullptr, e->GetPendingStream());
}

TEST(EngineStream, OpenFromPushedBytes) {
  std::string bytes = plainDoc(3);
  Engine e;
  EXPECT_EQ(0, e->OpenStream(nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0));
  ASSERT_EQ(1, e->StreamCreate(16, true, 0, 16384));
  // Pushes the file in pieces of 1000 bytes, the last one shorter. Each call has to return the
  // size of its piece, so a short write stops the test here and not later in the parser.
  for (size_t at = 0; at < bytes.size(); at += 1000) {
    int n = (int)std::min<size_t>(1000, bytes.size() - at);
    ASSERT_EQ(n, e->StreamPutData((const unsigned char *)bytes.data() + at, n, -1));
  }
  ASSERT_EQ(1, e->OpenStream(nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0));
  EXPECT_EQ(3, e->GetNumPages());
  EXPECT_TRUE(e->IsDocWritable());
  // The document keeps its stream.
  EXPECT_EQ(1, e->StreamDelete());
  // Drawing the page needs its content from the stream, so it would fail if StreamDelete had taken
  // the stream away from the open document.
  facadetest::Picture pic(e->GetZoomedPageWidth(1, 10), e->GetZoomedPageHeight(1, 10), 24);
  EXPECT_EQ(1, e->RenderPage(1, 10, pic.data(), pic.rowBytes, pic.width, pic.height, 0, 0, nullptr, nullptr, 0, 0));
}

TEST(EngineStream, FailedOpenKeepsTheStream) {
  Engine e;
  ASSERT_EQ(1, e->StreamCreate(1, false, 0, 0));
  // 16 is the length of the text, a valid header with nothing usable behind it, so OpenStream has
  // a stream to read but finds no document.
  e->StreamPutData((const unsigned char *)"%PDF-1.4 garbage", 16, -1);
  EXPECT_EQ(0, e->OpenStream(nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0));
  EXPECT_FALSE(e->IsOpened());
  EXPECT_NE(0, e->GetErrorCode());
  e->Close(); // the failed document deletes the stream (the sanitizers watch)
}

// Within one engine object the name stays the same from call to call. The argument replaces the
// default "_tmpdoc_" at the start of the file name, and the caller owns the returned string.
TEST(EngineStream, TempDocFileName) {
  Engine e;
  std::unique_ptr<GString> a(e->GetTempDocFileName(nullptr)), b(e->GetTempDocFileName(nullptr));
  std::unique_ptr<GString> p(e->GetTempDocFileName("_x_"));
  EXPECT_EQ(std::string(a->getCString()), std::string(b->getCString()));
  EXPECT_NE(std::string::npos, std::string(a->getCString()).find("/_tmpdoc_"));
  EXPECT_NE(std::string::npos, std::string(p->getCString()).find("/_x_"));
}

// Page and thumbnail objects open a copy of the main object's stream; a
// file with a user password opens there only with the password.
TEST(EngineStream, CopyOfTheMainStreamNeedsThePassword) {
  Engine main;
  ASSERT_EQ(1, main.open(encryptedDoc(), "user"));
  Engine pages;
  // SetStream hands the copy over, so it isn't deleted here. The first attempt brings no password
  // and has to fail with 4, although the main object has the same file open.
  pages->SetStream(main->CopyDocStream());
  EXPECT_EQ(0, pages->OpenStream(nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0));
  EXPECT_EQ(4, pages->GetErrorCode());
  pages->Close();
  // OpenStreamCopy makes the copy and opens it in one call. Close comes first to clear the failed
  // attempt.
  ASSERT_EQ(1, pages->OpenStreamCopy(&*main, "user", 24, true));
  EXPECT_EQ(2, pages->GetNumPages());
  // A page of 612 x 792 points at 10 percent is 61.2 x 79.2, drawn into 61 x 79 pixels.
  facadetest::Picture pic(61, 79, 24);
  EXPECT_EQ(1, pages->RenderPage(1, 10, pic.data(), pic.rowBytes, 61, 79, 0, 0, nullptr, nullptr, 0, 0));
}

// A damaged document: its startxref points past the end, so it opens only
// by rebuilding the table.
std::string damaged(std::string doc) {
  // "startxref\n" is 10 characters long, so at + 10 is the first digit of the offset, and the
  // digits up to the line's end are replaced. The objects ahead of it stay where they are.
  const size_t at = doc.rfind("startxref\n");
  const size_t end = doc.find('\n', at + 10);
  return doc.replace(at + 10, end - at - 10, "999999999");
}

// The page and thumbnail objects of a damaged document take the table the
// main object rebuilt rather than scanning the file again, and show what
// the main object shows.
TEST(EngineStream, CopyOfADamagedMainTakesItsRebuiltTable) {
  struct Case {
    const char *name;
    std::string doc;
    const char *password;
    bool rebuilt;
  } cases[] = {{"sound", plainDoc(), nullptr, false},
               {"damaged", damaged(plainDoc()), nullptr, true},
               {"damaged and encrypted", damaged(encryptedDoc()), "user", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Engine main;
    ASSERT_EQ(1, main.open(c.doc, c.password));
    std::shared_ptr<const XRef::RebuiltTable> table;
    // Here just the table is wanted, so the stream copy is deleted at once. The table is held by a
    // shared pointer and outlives it; for the sound file it stays null.
    delete main->CopyDocStream(&table);
    EXPECT_EQ(c.rebuilt, table != nullptr);
    Engine pages;
    ASSERT_EQ(1, pages->OpenStreamCopy(&*main, c.password, 24, true));
    EXPECT_EQ(2, pages->GetNumPages());
    // The two buffers start with different fills, 0x5a and 0. Pixels that neither drawing writes
    // would differ, so equal bytes mean that both pictures were really drawn in full.
    facadetest::Picture a(61, 79, 24), b(61, 79, 24, 0);
    ASSERT_EQ(1, main->RenderPage(2, 10, a.data(), a.rowBytes, 61, 79, 0, 0, nullptr, nullptr, 0, 0));
    ASSERT_EQ(1, pages->RenderPage(2, 10, b.data(), b.rowBytes, 61, 79, 0, 0, nullptr, nullptr, 0, 0));
    EXPECT_EQ(a.bytes, b.bytes);
  }
}

// A damaged document handed over as bytes into an enciphered stream whose
// memory holds a fraction of it: the bytes spill to the file and read back
// as they were given, and the document rebuilt from them shows what the
// same bytes opened from a file show.
TEST(EngineStream, DamagedBytesThroughAnEncipheredSpillReadBackEqual) {
  std::string doc = damaged(plainDoc(3));
  // 2 MB of comment lines after the header: twice the stream's memory.
  std::string padding;
  // A fixed seed gives the same padding on every run. Each line is "% ", 120 letters from a to t
  // and a line end, 123 bytes, and the varied text would show blocks that come back swapped or
  // repeated.
  unsigned x = 7;
  while (padding.size() < 2 * 1048576) {
    padding += "% ";
    for (int i = 0; i < 120; ++i) {
      x = x * 1103515245u + 12345u;
      padding += (char)('a' + (x >> 16) % 20);
    }
    padding += '\n';
  }
  // Goes in behind the header line and so moves every object. That does no harm to the test, as
  // the table is rebuilt from the file's content anyway.
  doc.insert(doc.find('\n') + 1, padding);
  Engine e;
  ASSERT_EQ(1, e->StreamCreate(1, true, 0, 0));
  for (size_t at = 0; at < doc.size(); at += 4000) {
    const int n = (int)std::min<size_t>(4000, doc.size() - at);
    ASSERT_EQ(n, e->StreamPutData((const unsigned char *)doc.data() + at, n, -1));
  }
  BaseStream *s = e->GetPendingStream();
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(doc.size(), (size_t)s->getLength());
  std::string back(doc.size(), '\0');
  s->setPos(0);
  size_t got = 0;
  // getBlock may return fewer bytes than asked for, so the loop goes on from where it stopped
  // until the buffer is full or nothing more comes.
  for (int n; got < back.size() && (n = s->getBlock(&back[got], (int)(back.size() - got))) > 0;) got += (size_t)n;
  ASSERT_EQ(doc.size(), got);
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both texts of over 2 MB on failure.
  EXPECT_TRUE(back == doc) << "the bytes read back differ";
  ASSERT_EQ(1, e->OpenStream(nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0));
  EXPECT_EQ(3, e->GetNumPages());
  Engine file;
  ASSERT_EQ(1, file.open(doc, nullptr));
  facadetest::Picture a(61, 79, 24), b(61, 79, 24, 0);
  ASSERT_EQ(1, e->RenderPage(3, 10, a.data(), a.rowBytes, 61, 79, 0, 0, nullptr, nullptr, 0, 0));
  ASSERT_EQ(1, file->RenderPage(3, 10, b.data(), b.rowBytes, 61, 79, 0, 0, nullptr, nullptr, 0, 0));
  EXPECT_EQ(a.bytes, b.bytes);
}

} // namespace
