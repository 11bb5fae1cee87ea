#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ErrorCapture.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CFileBlockCache.h"
#include "pdf/stream/CStreamCache.h"
#include "pdf/stream/CachedBlockStream.h"
#include "util/gfile.h"

using zztest::ErrorCapture;

namespace {

std::string bytes(size_t n, int seed) {
  std::string s(n, '\0');
  unsigned x = 0x12345u + (unsigned)seed * 7919u;
  for (auto &c : s) {
    x = x * 1103515245u + 12345u;
    c = (char)(x >> 16);
  }
  return s;
}

Object nullDict() {
  Object o;
  o.initNull();
  return o;
}

std::string readAll(CachedBlockStream &s, long n) {
  std::string out((size_t)n, '\0');
  long got = s.read(&out[0], n);
  out.resize((size_t)(got > 0 ? got : 0));
  return out;
}

// A shared cache (released at scope end) and a growable stream on it.
struct Shared {
  CFileBlockCache *cache;
  explicit Shared(const char *path, int memBlocks = 100, int encrypt = 0)
      : cache(new CFileBlockCache(path, 0, memBlocks, encrypt, 10240)) {}
  ~Shared() { cache->Free(); }
  CachedBlockStream *stream() {
    Object d = nullDict();
    return new CachedBlockStream(cache, &d);
  }
};

} // namespace

TEST(CachedBlockStream, GrowableStreamWriteSeekRead) {
  Shared sh(nullptr);
  std::unique_ptr<CachedBlockStream> s(sh.stream());
  EXPECT_EQ(s->getKind(), strCachedBlock);
  EXPECT_EQ(s->appendable(), 1);
  std::string data = bytes(25000, 1);
  EXPECT_EQ(s->write(data.data(), 25000), 25000);
  EXPECT_EQ(s->getLength(), 25000u);
  EXPECT_EQ(s->getPos(), 25000);
  s->seek(0);
  EXPECT_EQ(readAll(*s, 25000), data);
  EXPECT_EQ(s->getPos(), 25000);

  // Seeking past the end grows the stream; the rest of the last written
  // block reads as zeros, and the block after it was never written.
  EXPECT_EQ(s->seek(40000), 40000u);
  EXPECT_EQ(s->getLength(), 40000u);
  s->seek(25000);
  std::string rest;
  for (int c; (c = s->getChar()) != EOF;) rest.push_back((char)c);
  EXPECT_EQ(rest, std::string(30720 - 25000, '\0'));
  EXPECT_EQ(s->getPos(), 30720);
  // A read over the missing block stops there without an error.
  s->seek(20000);
  EXPECT_EQ(readAll(*s, 20000), data.substr(20000) + std::string(30720 - 25000, '\0'));
  EXPECT_EQ(s->getLastError(), 0);
  EXPECT_STREQ(s->getLastErrorMsg(), "");
  // setPos from the end.
  s->setPos(39990, -1);
  EXPECT_EQ(s->getPos(), 10);
  EXPECT_EQ(s->getChar(), (unsigned char)data[10]);
  s->setPos(50000, -1);
  EXPECT_EQ(s->getPos(), 0);
}

TEST(CachedBlockStream, SubStreamsAndCopies) {
  std::string data = bytes(30000, 2);
  Object d = nullDict();
  CachedBlockStream s(data.data(), (long)data.size(), nullptr, &d, 0, 0, 1024, nullptr, nullptr);
  ASSERT_TRUE(s.isOK());
  EXPECT_EQ(readAll(s, 30000), data);
  Object d2 = nullDict();
  std::unique_ptr<BaseStream> sub(s.makeSubStream(100, 1, 50, &d2));
  sub->reset();
  EXPECT_EQ(sub->getPos(), 100);
  std::string got;
  for (int c; (c = sub->getChar()) != EOF;) got.push_back((char)c);
  EXPECT_EQ(got, data.substr(100, 50));
  std::unique_ptr<Stream> cp(sub->copy());
  cp->reset();
  char buf[100];
  EXPECT_EQ(cp->getBlock(buf, 100), 50);
  EXPECT_EQ(std::string(buf, 50), data.substr(100, 50));
  // The parent outlives nothing it shares: drop it first.
  sub.reset();
  cp->reset();
  EXPECT_EQ(cp->getChar(), (unsigned char)data[100]);
}

TEST(CachedBlockStream, TruncateAppendDataAndAppend) {
  Shared sh(nullptr);
  std::unique_ptr<CachedBlockStream> s(sh.stream());
  std::string data = bytes(25000, 3);
  s->write(data.data(), 25000);
  long before = sh.cache->GetActualContentLength();
  EXPECT_EQ(s->truncate(5000), 5000);
  EXPECT_EQ(sh.cache->GetActualContentLength(), before - 2 * 10240);
  EXPECT_EQ(s->getLength(), 5000u);
  EXPECT_EQ(s->getPos(), 5000);

  // appendData at -1 appends and leaves the reading position alone.
  s->seek(10);
  EXPECT_EQ(s->getChar(), (unsigned char)data[10]);
  std::string more = bytes(12000, 4);
  EXPECT_EQ(s->appendData(more.data(), (long)more.size(), -1), 12000);
  EXPECT_EQ(s->getLength(), 17000u);
  EXPECT_EQ(s->getPos(), 11);
  // Also into the block the read buffer holds.
  EXPECT_EQ(s->appendData("XY", 2, 12), 2);
  EXPECT_EQ(s->getChar(), (unsigned char)data[11]);
  EXPECT_EQ(s->getChar(), 'X');
  s->seek(0);
  std::string expect = data.substr(0, 5000) + more;
  expect[12] = 'X';
  expect[13] = 'Y';
  EXPECT_EQ(readAll(*s, 17000), expect);

  // append: replace from an offset with another stream's bytes.
  std::string tail = bytes(50000, 5);
  char *mem = (char *)gmalloc((int)tail.size());
  memcpy(mem, tail.data(), tail.size());
  Object d = nullDict();
  MemStream src(mem, 0, (unsigned)tail.size(), &d, 1);
  EXPECT_EQ(s->append(1000, &src), 1);
  EXPECT_EQ(s->getLength(), 51000u);
  s->seek(0);
  EXPECT_EQ(readAll(*s, 60000), expect.substr(0, 1000) + tail);
  // A NULL stream only cuts.
  EXPECT_EQ(s->append(300, nullptr), 1);
  EXPECT_EQ(s->getLength(), 300u);
  s->seek(0);
  EXPECT_EQ(readAll(*s, 1000), expect.substr(0, 300));
}

TEST(CachedBlockStream, StreamsShareOneSpillingCache) {
  Shared sh("/tmp/_shared_spill", 4, 1);
  std::vector<std::unique_ptr<CachedBlockStream>> streams;
  std::vector<std::string> data;
  for (int i = 0; i < 3; ++i) {
    streams.emplace_back(sh.stream());
    data.push_back(bytes(100000 + 1000 * (size_t)i, 10 + i));
  }
  // Interleaved writes through a cache of four memory blocks.
  for (size_t off = 0; off < 102000; off += 7000) {
    for (int i = 0; i < 3; ++i) {
      if (off >= data[(size_t)i].size()) continue;
      size_t n = std::min<size_t>(7000, data[(size_t)i].size() - off);
      ASSERT_EQ(streams[(size_t)i]->write(data[(size_t)i].data() + off, (long)n), (long)n);
    }
  }
  for (int i = 2; i >= 0; --i) {
    streams[(size_t)i]->seek(0);
    EXPECT_EQ(readAll(*streams[(size_t)i], 200000), data[(size_t)i]) << i;
    EXPECT_TRUE(streams[(size_t)i]->isOK());
  }
  EXPECT_EQ(streams[0]->getMaxDataSize(), 0);
  // Freed blocks of one stream are reused by another.
  long used = sh.cache->GetContentLength();
  streams[0].reset();
  std::unique_ptr<CachedBlockStream> again(sh.stream());
  again->write(data[0].data(), 50000);
  EXPECT_EQ(sh.cache->GetContentLength(), used);
}

TEST(CachedBlockStream, MemoryOnlyLimits) {
  Object d = nullDict();
  CachedBlockStream s(nullptr, 0, nullptr, &d, 0, 10, 1024, nullptr, nullptr);
  EXPECT_EQ(s.getMaxDataSize(), 9 * 1024);
  std::string data = bytes(20000, 6);
  EXPECT_EQ(s.write(data.data(), 20000), 20000);
  // The early blocks were dropped: reading from 0 gives nothing.
  s.seek(0);
  EXPECT_EQ(readAll(s, 100), "");
  s.seek(19000);
  EXPECT_EQ(readAll(s, 1000), data.substr(19000));
}

namespace {

// Delivers bytes of a source on request, counting calls.
struct Supplier {
  std::string source;
  std::vector<std::pair<long, int>> calls;
  bool fail = false;
  static int deliver(void *user, void *stream, long offset, int length) {
    Supplier *s = (Supplier *)user;
    s->calls.push_back({offset, length});
    if (s->fail) return 0;
    return (int)((CachedBlockStream *)stream)->appendData(s->source.data() + offset, length, offset);
  }
};

} // namespace

TEST(CachedBlockStream, RequestCallbackFetchesMissingBlocks) {
  Supplier sup;
  sup.source = bytes(10 * 1024 + 500, 7);
  Object d = nullDict();
  CachedBlockStream s(nullptr, (long)sup.source.size(), nullptr, &d, 0, 0, 1024, &Supplier::deliver, &sup);
  s.reset();
  // Byte reads fetch one block at a time.
  EXPECT_EQ(s.getChar(), (unsigned char)sup.source[0]);
  ASSERT_EQ(sup.calls.size(), 1u);
  EXPECT_EQ(sup.calls[0], std::make_pair(0L, 1024));
  // A range with nothing present is asked for in one call, clipped at the end.
  sup.calls.clear();
  EXPECT_EQ(s.requestData(5000, 20000), 7);
  ASSERT_EQ(sup.calls.size(), 1u);
  EXPECT_EQ(sup.calls[0], std::make_pair(4L * 1024, 6 * 1024 + 500));
  EXPECT_EQ(s.requestData(5000, 6000), 0); // all present
  s.seek(0);
  EXPECT_EQ(readAll(s, 20000), sup.source);
  EXPECT_EQ(s.requestData(10, 5), 0);

  // Mostly present: the missing blocks one by one.
  Supplier part;
  part.source = sup.source;
  Object d1 = nullDict();
  CachedBlockStream p(nullptr, (long)part.source.size(), nullptr, &d1, 0, 0, 1024, &Supplier::deliver, &part);
  p.seek(2048);
  EXPECT_EQ(p.getChar(), (unsigned char)part.source[2048]);
  p.seek(3072);
  EXPECT_EQ(p.getChar(), (unsigned char)part.source[3072]);
  part.calls.clear();
  EXPECT_EQ(p.requestData(1024, 5119), 2);
  ASSERT_EQ(part.calls.size(), 2u);
  EXPECT_EQ(part.calls[0], std::make_pair(1024L, 1024));
  EXPECT_EQ(part.calls[1], std::make_pair(4096L, 1024));

  // A callback that fails: reads give nothing, requestData -1.
  Supplier bad;
  bad.source = sup.source;
  bad.fail = true;
  Object d2 = nullDict();
  CachedBlockStream t(nullptr, (long)bad.source.size(), nullptr, &d2, 0, 0, 1024, &Supplier::deliver, &bad);
  t.reset();
  EXPECT_EQ(readAll(t, 100), "");
  EXPECT_EQ(t.getChar(), EOF);
  EXPECT_EQ(t.requestData(0, 100), -1);
  EXPECT_EQ(t.getLastError(), 0);
}

TEST(CachedBlockStream, ErrorsAreStickyAndReported) {
  // A spill file that cannot be created stops the stream: the configured
  // folder is there, but no per-user folder can be made in it.
  const char *saved = getenv("TMPDIR");
  setTempDir("/proc/self");
  ErrorCapture errors;
  Object d = nullDict();
  std::string data = bytes(8 * 1024, 8);
  CachedBlockStream s(data.data(), (long)data.size(), "/tmp/_nofile", &d, 0, 2, 1024, nullptr, nullptr);
  setTempDir(saved && *saved ? saved : "/tmp");
  EXPECT_FALSE(s.isOK());
  EXPECT_EQ(s.getLastError(), -3);
  EXPECT_TRUE(errors.contains("File Block Cache Error(-3)"));
  EXPECT_EQ(s.write("abc", 3), 0);
  EXPECT_EQ(s.appendData("abc", 3, 0), 0);
  EXPECT_EQ(s.seek(500), 0u); // positions snap to start
  char b[10];
  EXPECT_EQ(s.read(b, 10), 0);
  s.setError(-9, "custom");
  EXPECT_EQ(s.getLastError(), -9);
  EXPECT_STREQ(s.getLastErrorMsg(), "custom");
  // Absurd sizes are refused, not allocated.
  Object d2 = nullDict();
  CachedBlockStream big(nullptr, -100, nullptr, &d2, 0, 0, 16, nullptr, nullptr);
  EXPECT_EQ(big.getLength(), 0u);
  EXPECT_EQ(big.truncate(-5), 0);
  // A huge size is accepted, but storing at its end fails cleanly.
  EXPECT_EQ(big.ResetSize(0x7fffffffL), 0x7fffffffu);
  big.seek(0x7fff0000u);
  EXPECT_EQ(big.write("abc", 3), 0);
  EXPECT_NE(big.getLastError(), 0);
  CFileBlockCache *tiny = new CFileBlockCache(nullptr, 0, 100, 0, 16);
  Object d3 = nullDict();
  std::unique_ptr<CachedBlockStream> grow(new CachedBlockStream(tiny, &d3));
  tiny->Free();
  grow->write("abc", 3);
  EXPECT_EQ(grow->ResetSize(0xffff0000L), 3u); // block map too large: refused
  grow->seek(0);
  EXPECT_EQ(readAll(*grow, 10), "abc");
}

class CachedBlockStreamStress : public ::testing::TestWithParam<int> {};

TEST_P(CachedBlockStreamStress, WriteAndReadBackThroughSpillFile) {
  // 8 MiB per cipher under the sanitizers; bench_pdf pushes 100 MB.
  int saved = CFileBlockCache::s_nDefaultEncrypt;
  CFileBlockCache::s_nDefaultEncrypt = GetParam() ? GetParam() : 1;
  const long total = 8L * 1048576;
  Object d = nullDict();
  CachedBlockStream s(nullptr, 0, "/tmp/_stress", &d, GetParam() ? 1 : 0, 2 * 1048576 / 10240, 10240, nullptr, nullptr);
  std::string chunk = bytes(65536 + 17, 9);
  for (long off = 0; off < total; off += (long)chunk.size()) {
    chunk[0] = (char)(off >> 16);
    ASSERT_EQ(s.write(chunk.data(), (long)chunk.size()), (long)chunk.size());
  }
  s.seek(0);
  std::string got(chunk.size(), '\0');
  for (long off = 0; off < total; off += (long)chunk.size()) {
    chunk[0] = (char)(off >> 16);
    ASSERT_EQ(s.read(&got[0], (long)got.size()), (long)got.size());
    ASSERT_EQ(got, chunk) << off;
  }
  EXPECT_TRUE(s.isOK());
  CFileBlockCache::s_nDefaultEncrypt = saved;
}

INSTANTIATE_TEST_SUITE_P(Modes, CachedBlockStreamStress, ::testing::Values(0, 1, 2, 3, 4));

TEST(CStreamCache, Settings) {
  CStreamCache none(nullptr, 40, -1);
  EXPECT_EQ(none.GetMaxStreams(), 40);
  EXPECT_EQ(none.GetByteLimit(), -1);
  EXPECT_EQ(none.GetBlockCache(), nullptr);
  CStreamCache withCache(new CFileBlockCache(nullptr, 0, 204, 0, 10240), 7, 3);
  EXPECT_EQ(withCache.GetByteLimit(), 3L * 1048576);
  EXPECT_EQ(withCache.GetBlockCache()->GetMaxMemBlocks(), 204);
  std::unique_ptr<CStreamCache> made(CStreamCache::CreateStreamCache(nullptr));
  EXPECT_EQ(made->GetBlockCache(), nullptr);
  EXPECT_EQ(made->GetMaxStreams(), CStreamCache::s_nStreamCacheSize);
}

TEST(CachedBlockStream, ThreadsShareOneCache) {
  Shared sh("/tmp/_threads", 8, 1);
  const int nThreads = 4;
  std::vector<std::string> data;
  for (int i = 0; i < nThreads; ++i) data.push_back(bytes(300000 + 777 * (size_t)i, 20 + i));
  std::vector<int> good((size_t)nThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < nThreads; ++i) {
    threads.emplace_back([&, i]() {
      std::unique_ptr<CachedBlockStream> s(sh.stream());
      const std::string &d = data[(size_t)i];
      for (size_t off = 0; off < d.size(); off += 3001) {
        long n = (long)std::min<size_t>(3001, d.size() - off);
        if (s->write(d.data() + off, n) != n) return;
      }
      s->seek(0);
      good[(size_t)i] = readAll(*s, (long)d.size() + 10) == d && s->isOK();
    });
  }
  for (auto &t : threads) t.join();
  for (int i = 0; i < nThreads; ++i) EXPECT_EQ(good[(size_t)i], 1) << i;
}

// Lines read block-wise agree with the byte-at-a-time reading of a memory
// stream over the same bytes, wherever the line ends fall against the
// block boundaries, mixed with the other reading calls and in windows.
TEST(CachedBlockStream, LinesMatchByteReadingAcrossBlocks) {
  // Terminators right before, at and after the 64-byte boundaries: "\r\n"
  // split over two blocks, "\r" ending a block, lines longer than a block
  // and than the line buffer, empty lines and a last line without end.
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += std::string((size_t)(i * 7) % 70, (char)('a' + i % 26));
    text += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n";
    if (i % 5 == 0) text += "\n\r\r\n";
  }
  text.insert(127, "\r\n");
  text.insert(191, "\r");
  text += std::string(300, 'z') + "tail";

  struct Case {
    const char *name;
    unsigned start;
    int limited;
    unsigned length;
    int lineSize;
  };
  const Case cases[] = {
      {"whole", 0, 0, 0, 256},
      {"short buffer", 0, 0, 0, 9},
      {"one-byte buffer", 0, 0, 0, 1},
      {"window cut mid-line", 63, 1, 500, 256},
      {"window ending on a CR", 100, 1, 92, 256},
  };
  for (int spill = 0; spill < 2; ++spill) {
    Object d = nullDict();
    // Four memory blocks of 64 bytes: with a file, most of the bytes spill.
    CachedBlockStream whole(text.data(), (long)text.size(), spill ? "/tmp/_lines_spill" : nullptr, &d, spill,
                            spill ? 4 : 1000, 64, nullptr, nullptr);
    ASSERT_TRUE(whole.isOK());
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (spill ? ", spilled" : ""));
      const unsigned len = c.limited ? c.length : (unsigned)text.size() - c.start;
      Object d1 = nullDict(), d2 = nullDict();
      std::unique_ptr<BaseStream> got(whole.makeSubStream(c.start, c.limited, c.length, &d1));
      MemStream want(const_cast<char *>(text.data()), c.start, len, &d2, 0);
      got->reset();
      want.reset();
      std::vector<char> a((size_t)c.lineSize), b((size_t)c.lineSize);
      // Each step reads a line, then looks, takes a byte or a block, or
      // moves back, so every call meets every buffer position.
      for (int step = 0; step < 400; ++step) {
        char *ga = got->getLine(a.data(), c.lineSize);
        char *wa = want.Stream::getLine(b.data(), c.lineSize);
        ASSERT_EQ(ga == nullptr, wa == nullptr) << step;
        if (!ga) break;
        ASSERT_STREQ(a.data(), b.data()) << step;
        ASSERT_EQ(got->getPos(), want.getPos()) << step;
        switch (step % 4) {
        case 0: ASSERT_EQ(got->lookChar(), want.lookChar()) << step; break;
        case 1: ASSERT_EQ(got->getChar(), want.getChar()) << step; break;
        case 2: {
          char x[70], y[70];
          const int n = got->getBlock(x, 1 + step % 70);
          ASSERT_EQ(n, want.getBlock(y, 1 + step % 70)) << step;
          ASSERT_EQ(std::string(x, (size_t)n), std::string(y, (size_t)n)) << step;
          break;
        }
        default: {
          const unsigned back = (unsigned)got->getPos() > c.start + 30 ? (unsigned)got->getPos() - 30 : c.start;
          got->setPos(back);
          want.setPos(back);
          break;
        }
        }
      }
      // A one-byte buffer takes no byte: the other calls alone move on.
      if (c.lineSize > 1) EXPECT_EQ(got->getLine(a.data(), c.lineSize), nullptr);
    }
    EXPECT_EQ(whole.getLine(nullptr, 0), nullptr);
  }
}

// Bytes appended after the reader met the end are read on, by line.
TEST(CachedBlockStream, LinesContinueIntoAppendedData) {
  Shared sh(nullptr);
  std::unique_ptr<CachedBlockStream> s(sh.stream());
  const std::string first = std::string(10239, 'a') + "\r";
  s->write(first.data(), (long)first.size());
  s->seek(0);
  char line[20000];
  ASSERT_NE(s->getLine(line, sizeof line), nullptr);
  EXPECT_EQ(std::string(line), std::string(10239, 'a'));
  EXPECT_EQ(s->getLine(line, sizeof line), nullptr);
  // The "\n" that completes the "\r" arrives in the next block.
  const std::string more = "\nsecond line\nthird";
  EXPECT_EQ(s->appendData(more.data(), (long)more.size(), -1), (long)more.size());
  ASSERT_NE(s->getLine(line, sizeof line), nullptr);
  EXPECT_STREQ(line, "");
  ASSERT_NE(s->getLine(line, sizeof line), nullptr);
  EXPECT_STREQ(line, "second line");
  ASSERT_NE(s->getLine(line, sizeof line), nullptr);
  EXPECT_STREQ(line, "third");
  EXPECT_EQ(s->getLine(line, sizeof line), nullptr);
}

// A damaged file (its cross-reference offset points nowhere) is rebuilt to
// the same table through a block stream, spilled to its file or not, as
// through a memory stream.
TEST(CachedBlockStream, ReconstructionFindsTheSameObjects) {
  std::string pdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                    "2 0 obj\n<< /Type /Pages /Count 30 /Kids [";
  for (int i = 0; i < 30; ++i) pdf += std::to_string(3 + 2 * i) + " 0 R ";
  pdf += "] >>\nendobj\n";
  for (int i = 0; i < 30; ++i) {
    const int n = 3 + 2 * i;
    // Lines ended each way, and binary data with stray line ends.
    const char *eol = i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n";
    const std::string data = bytes(150 + (size_t)i * 13, 20 + i);
    pdf += std::to_string(n) + " 0 obj" + eol + "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
           std::to_string(n + 1) + " 0 R >>" + eol + "endobj" + eol + std::to_string(n + 1) + " 0 obj" + eol +
           "<< /Length " + std::to_string(data.size()) + " >>" + eol + "stream\n" + data + "\nendstream" + eol +
           "endobj" + eol;
  }
  pdf += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 63 /Root 1 0 R >>\nstartxref\n99999999\n%%EOF\n";

  ErrorCapture errors;
  char *mem = (char *)gmalloc((int)pdf.size());
  memcpy(mem, pdf.data(), pdf.size());
  Object d = nullDict();
  PDFDoc want(new MemStream(mem, 0, (unsigned)pdf.size(), &d, 1));
  ASSERT_TRUE(want.isOk());
  ASSERT_TRUE(want.getXRef()->isRepaired());
  ASSERT_EQ(want.getNumPages(), 30);
  for (int spill = 0; spill < 2; ++spill) {
    SCOPED_TRACE(spill ? "spilled" : "in memory");
    Object d2 = nullDict();
    PDFDoc got(new CachedBlockStream(pdf.data(), (long)pdf.size(), spill ? "/tmp/_rebuild_spill" : nullptr, &d2, spill,
                                     spill ? 4 : 1000, 64, nullptr, nullptr));
    ASSERT_TRUE(got.isOk());
    EXPECT_TRUE(got.getXRef()->isRepaired());
    EXPECT_EQ(got.getNumPages(), 30);
    ASSERT_EQ(got.getXRef()->getNumObjects(), want.getXRef()->getNumObjects());
    for (int i = 0; i < want.getXRef()->getNumObjects(); ++i) {
      const XRefEntry *a = got.getXRef()->getEntry(i), *b = want.getXRef()->getEntry(i);
      ASSERT_EQ(a == nullptr, b == nullptr) << i;
      if (!a) continue;
      EXPECT_EQ(a->type, b->type) << i;
      EXPECT_EQ(a->offset, b->offset) << i;
      EXPECT_EQ(a->gen, b->gen) << i;
    }
  }
}
