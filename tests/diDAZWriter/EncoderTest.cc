// The encoder chain: every stage's output decodes back through the engine's
// own decoders (or an independent reference), errors end a stage cleanly.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "HexUtil.h"
#include "MemStreams.h"
#include "StreamTestUtil.h"
#include "diDAZWriter/Encoder/CAESDecrypter.h"
#include "diDAZWriter/Encoder/CAESEncrypter.h"
#include "diDAZWriter/Encoder/CBlockCacheWriter.h"
#include "diDAZWriter/Encoder/CCITT4Encoder.h"
#include "diDAZWriter/Encoder/CDCTEncoder.h"
#include "diDAZWriter/Encoder/CFlateEncoder.h"
#include "diDAZWriter/Encoder/CXBufferWriter.h"
#include "diDAZWriter/XBuffer.h"
#include "pdf/filter/CCITTFaxStream.h"
#include "pdf/filter/DCTStream.h"
#include "pdf/filter/FlateStream.h"
#include "pdf/security/DecryptStream.h"
#include "pdf/stream/CachedBlockStream.h"

namespace {

// A sink that keeps what it is given, refusing everything once `limit`
// bytes are in.
class StringSink : public CEncoder {
public:
  long Encode(unsigned char *data, long len) override {
    // A piece is taken whole or not at all: with a limit of 100 and 90 bytes held, 11 more are
    // refused and the 90 stay.
    if (data_.size() + (size_t)len > limit) return 0;
    data_.append(reinterpret_cast<const char *>(data), (size_t)len);
    return len;
  }
  const std::string &data() const { return data_; }
  // The largest size_t, so there is no limit unless a test sets one.
  size_t limit = (size_t)-1;

private:
  std::string data_;
};

// Runs bytes through a chain headed by head (whose sink is sink), in pieces
// of the given size; the Close result goes to *closed.
std::string run(CEncoder *head, StringSink *sink, const std::string &in, size_t piece, int *closed) {
  std::unique_ptr<CEncoder> chain(head);
  EXPECT_EQ(chain->Open(), 1);
  // Encode takes a pointer to non-const bytes, so the chain works on a copy and the caller's input
  // stays intact for later comparison.
  std::string copy = in;
  // piece must not be 0, or the loop would not advance. Empty input never enters the loop, so
  // Encode is not called at all. 100000 bytes in pieces of 3001 make 33 full pieces and a last one
  // of 967.
  for (size_t pos = 0; pos < copy.size(); pos += piece) {
    long n = (long)std::min(piece, copy.size() - pos);
    EXPECT_EQ(chain->Encode(reinterpret_cast<unsigned char *>(&copy[pos]), n), n);
  }
  *closed = chain->Close();
  // The returned string is copied before the local chain is destroyed, so the sink is still alive
  // here. Callers should use this result and not the sink afterwards.
  return sink->data();
}

// Repeatable test bytes: i * 7 repeats every 256 bytes, and i / 100 shifts the sequence by one
// every 100 bytes. Byte 100 is (700 + 1) & 0xff = 189.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = (char)((i * 7 + i / 100) & 0xff);
  return s;
}

std::string inflated(const std::string &z) {
  // Room for 4 MiB. Larger contents would make uncompress fail with Z_BUF_ERROR, so test inputs
  // have to stay below that.
  uLongf len = 1 << 22;
  std::string out(len, '\0');
  int r =
      uncompress(reinterpret_cast<Bytef *>(&out[0]), &len, reinterpret_cast<const Bytef *>(z.data()), (uLong)z.size());
  EXPECT_EQ(r, Z_OK);
  // On failure the result is empty, so a comparison with non-empty input fails as well.
  out.resize(r == Z_OK ? len : 0);
  return out;
}

// Takes ownership of the decoder and deletes it, so callers can pass a new stream directly. The
// reset has to come before the first read.
std::string decodedBy(Stream *decoder) {
  decoder->reset();
  std::string s = readAll(decoder);
  delete decoder;
  return s;
}

TEST(FlateEncoder, LevelsAndDecodingBack) {
  const std::string in = pattern(100000);
  std::string byLevel[10];
  for (int level : {0, 1, 5, 9, -1}) {
    StringSink *sink = new StringSink;
    int closed = 0;
    std::string z = run(new CFlateEncoder(sink, level), sink, in, 3001, &closed);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(inflated(z), in) << level;
    EXPECT_EQ(decodedBy(new FlateStream(zztest::memStream(z), 1, 0, 0, 0)), in) << level;
    // Level 6 is not in the list, so its slot is free to hold the result of -1 for the comparison
    // with 5.
    byLevel[level < 0 ? 6 : level] = z;
  }
  // 5 is no level of its own: zlib's default; 0 stores.
  EXPECT_EQ(byLevel[5], byLevel[6]);
  // compress2 reads refLen as the buffer's capacity and writes the real length back, which is why
  // ref is resized afterwards.
  uLongf refLen = compressBound((uLong)in.size());
  std::string ref(refLen, '\0');
  compress2(reinterpret_cast<Bytef *>(&ref[0]), &refLen, reinterpret_cast<const Bytef *>(in.data()), (uLong)in.size(),
            Z_DEFAULT_COMPRESSION);
  ref.resize(refLen);
  EXPECT_EQ(byLevel[5], ref);
  // Stored data gains block headers and the zlib wrapper, so it must come out longer than the
  // input; an equal or shorter result would mean level 0 had compressed.
  EXPECT_GT(byLevel[0].size(), in.size());
  EXPECT_LE(byLevel[9].size(), byLevel[1].size());
}

// zlib's own one-call compression of the bytes at a level.
std::string zlibCompressed(const std::string &in, int level) {
  uLongf len = compressBound((uLong)in.size());
  std::string out(len, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(&out[0]), &len, reinterpret_cast<const Bytef *>(in.data()),
                      (uLong)in.size(), level),
            Z_OK);
  out.resize(len);
  return out;
}

// Streams made one after another on a thread (as an edit regenerates
// appearances), some abandoned half way or of another level: each is the
// stream a fresh compressor makes, whatever came before it.
TEST(FlateEncoder, EachStreamOfASeriesIsCompressedAfresh) {
  struct Step {
    int level;
    size_t size;
    bool abandon; // encoded in part and dropped without Close
  };
  // Each abandoned stream is followed by one that must not notice it: 300 bytes dropped before
  // 5000 at the same level, and 2000 dropped at level 9 before an empty stream at -1. The levels
  // also change between finished streams.
  const Step steps[] = {{-1, 70000, false}, {-1, 300, true}, {-1, 5000, false}, {9, 40000, false},
                        {9, 2000, true},    {-1, 0, false},  {1, 90000, false}, {-1, 123, false}};
  for (const Step &step : steps) {
    const std::string in = pattern(step.size);
    StringSink *sink = new StringSink;
    if (step.abandon) {
      std::unique_ptr<CEncoder> chain(new CFlateEncoder(sink, step.level));
      ASSERT_EQ(chain->Open(), 1);
      std::string copy = in;
      EXPECT_EQ(chain->Encode(reinterpret_cast<unsigned char *>(&copy[0]), (long)copy.size()), (long)copy.size());
      // Leaving the scope destroys the chain in the middle of its stream, with no Close; the next
      // step must still start clean.
      continue;
    }
    int closed = 0;
    std::string z = run(new CFlateEncoder(sink, step.level), sink, in, 4099, &closed);
    EXPECT_EQ(closed, 1);
    // Compared byte for byte and not just decoded, because a stream influenced by an earlier one
    // could still inflate to the right data.
    EXPECT_EQ(z, zlibCompressed(in, step.level)) << step.level << " " << step.size;
  }
}

TEST(FlateEncoder, EmptyInputStillMakesAValidStream) {
  StringSink *sink = new StringSink;
  int closed = 0;
  std::string z = run(new CFlateEncoder(sink, -1), sink, "", 1, &closed);
  EXPECT_EQ(closed, 1);
  // No Encode call was made, so these bytes, the zlib header, an empty block and the checksum,
  // come from opening and closing alone.
  EXPECT_FALSE(z.empty());
  EXPECT_EQ(inflated(z), "");
}

TEST(FlateEncoder, ShortNextStageAndDoubleOpen) {
  StringSink *sink = new StringSink;
  sink->limit = 100;
  // Level 0 stores, so 50000 bytes cannot shrink below the sink's limit of 100 and the refusal is
  // certain to come during Encode.
  std::unique_ptr<CEncoder> chain(new CFlateEncoder(sink, 0));
  ASSERT_EQ(chain->Open(), 1);
  EXPECT_EQ(chain->Open(), 0);
  std::string in = pattern(50000);
  EXPECT_EQ(chain->Encode(reinterpret_cast<unsigned char *>(&in[0]), (long)in.size()), 0);
  EXPECT_EQ(chain->GetError(), 1);
  EXPECT_EQ(chain->Encode(reinterpret_cast<unsigned char *>(&in[0]), 10), 0); // refuses once failed
  EXPECT_EQ(chain->Close(), 0);
}

TEST(AESEncoder, LengthsWithPadding) {
  const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const unsigned char iv[16] = {0};
  // Padding adds 1 to 16 bytes, so a length that is already a multiple of 16 grows by a whole
  // block: 32 gives 48, while 15 gives 16 and 4106 gives 4112. The vector is not part of the
  // output, or each size would be 16 larger.
  const std::pair<size_t, size_t> cases[] = {{32, 48}, {4096 + 10, 4112}, {0, 16},
                                             {15, 16}, {4096, 4112},      {10000, 10016}};
  for (const auto &c : cases) {
    StringSink *sink = new StringSink;
    int closed = 0;
    std::string out = run(new CAESEncrypter(sink, 1, key, 16, iv), sink, pattern(c.first), 1000, &closed);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(out.size(), c.second) << c.first;
  }
}

TEST(AESEncoder, KnownAnswersForEachKeySize) {
  // FIPS-197 appendix C; ECB, so the first block is the plain cipher.
  const std::vector<uint8_t> pt = fromHex("00112233445566778899aabbccddeeff");
  const std::string plain(pt.begin(), pt.end());
  const std::pair<int, const char *> cases[] = {
      {16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {32, "8ea2b7ca516745bfeafc49904b496089"},
  };
  unsigned char key[32];
  // Key bytes count up from 0, and the 16, 24 and 32 byte keys are prefixes of this one array.
  for (int i = 0; i < 32; ++i) key[i] = (unsigned char)i;
  for (const auto &c : cases) {
    StringSink *sink = new StringSink;
    int closed = 0;
    std::string out = run(new CAESEncrypter(sink, 0, key, c.first, nullptr), sink, plain, 16, &closed);
    // One block of input gives two of output, the second being all padding; just the first has a
    // published answer to compare with.
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(toHex(reinterpret_cast<const uint8_t *>(out.data()), 16), c.second) << c.first;
  }
}

TEST(AESEncoder, PiecesDoNotMatterAndDecryptionRestores) {
  unsigned char key[32];
  for (int i = 0; i < 32; ++i) key[i] = (unsigned char)(0xa0 + i);
  const unsigned char iv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  // 20007 bytes are not a multiple of 16, so the last block mixes data with padding and the cipher
  // text is 20016 bytes.
  const std::string in = pattern(20000 + 7);
  std::string whole;
  // The whole input goes first and sets the reference. Pieces of 1 and 15 never fill a block
  // alone, and 4095 and 5000 are no multiples of 16, so blocks have to be joined across calls.
  for (size_t piece : {in.size(), (size_t)1, (size_t)15, (size_t)4095, (size_t)5000}) {
    StringSink *sink = new StringSink;
    int closed = 0;
    std::string out = run(new CAESEncrypter(sink, 1, key, 32, iv), sink, in, piece, &closed);
    if (whole.empty()) whole = out;
    EXPECT_EQ(out, whole) << piece;

    StringSink *back = new StringSink;
    EXPECT_EQ(run(new CAESDecrypter(back, 1, key, 32, iv), back, out, piece, &closed), in) << piece;
    EXPECT_EQ(closed, 1);
  }
  // The engine's decryption stream reads vector and cipher text.
  std::string stored = std::string(reinterpret_cast<const char *>(iv), 16) + whole;
  EXPECT_EQ(decodedBy(new DecryptStream(zztest::memStream(stored), key, cryptAES256, 32, 1, 0)), in);

  // Bad padding or a cut block is refused at Close.
  StringSink *back = new StringSink;
  // Starts at 1 so that the 0 expected below can only come from Close. Cutting 3 of 20016 bytes
  // leaves a last block of 13.
  int closed = 1;
  run(new CAESDecrypter(back, 1, key, 32, iv), back, whole.substr(0, whole.size() - 3), 64, &closed);
  EXPECT_EQ(closed, 0);
}

// A w x h grey, RGB or CMYK test image: smooth ramps that JPEG keeps (w, h <= 32).
std::string ramp(int w, int h, int comps) {
  std::string s;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // For the 32 x 24 image with 4 components the largest value is (124 + 69) * 4 / 4 + 60 =
      // 253, so no byte wraps round; a jump from 255 to 0 would be a hard edge that JPEG blurs.
      for (int c = 0; c < comps; ++c) s += (char)((x * 4 + y * 3) * (c + 1) / comps + c * 20);
    }
  }
  return s;
}

int maxDiff(const std::string &a, const std::string &b) {
  // 256 is more than two bytes can differ by, so a size mismatch fails whatever bound the caller
  // sets.
  if (a.size() != b.size()) return 256;
  int m = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Where char is signed, comparing without the casts would make 0x7f and 0x80 differ by 255
    // instead of 1.
    int d = std::abs((unsigned char)a[i] - (unsigned char)b[i]);
    if (d > m) m = d;
  }
  return m;
}

TEST(DCTEncoder, DecodesBackThroughTheDCTDecoder) {
  for (int comps : {1, 3, 4}) {
    const std::string img = ramp(32, 24, comps);
    StringSink *sink = new StringSink;
    int closed = 0;
    // Rows are 32, 96 or 128 bytes long, so pieces of 77 end in mid-row and the encoder has to
    // carry the rest over.
    std::string jpeg = run(new CDCTEncoder(sink, 32, 24, comps, 95), sink, img, 77, &closed);
    EXPECT_EQ(closed, 1);
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xff\xd8");
    // JPEG is lossy, so each sample may be off by up to 16 levels.
    EXPECT_LE(maxDiff(decodedBy(new DCTStream(zztest::memStream(jpeg), -1)), img), 16) << comps;
  }
}

TEST(DCTEncoder, IncompleteLastRowAndDefaultQuality) {
  const std::string img = ramp(16, 16, 3);
  StringSink *a = new StringSink, *b = new StringSink;
  int closed = 0;
  // 763 of 768 bytes are given, so the last row has 43 of its 48. Close must still succeed and the
  // picture keep its full height.
  std::string cut = run(new CDCTEncoder(a, 16, 16, 3, 0), a, img.substr(0, img.size() - 5), 100, &closed);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(decodedBy(new DCTStream(zztest::memStream(cut), -1)).size(), img.size());
  std::string at75 = run(new CDCTEncoder(b, 16, 16, 3, 75), b, img.substr(0, img.size() - 5), 100, &closed);
  EXPECT_EQ(cut, at75); // quality 0 is the default, 75

  // The default is held between 10 and 100, so 5 becomes 10 and 150 becomes 100; the setter
  // returns the value it took.
  EXPECT_EQ(CDCTEncoder::SetDefaultQuality(5), 10);
  EXPECT_EQ(CDCTEncoder::SetDefaultQuality(150), 100);
  EXPECT_EQ(CDCTEncoder::GetDefaultQuality(), 100);
  // The default is static and outlives this test, so it is put back to 75 for whatever runs later
  // in the process.
  CDCTEncoder::SetDefaultQuality(75);
}

TEST(DCTEncoder, LibjpegErrorsEndTheStage) {
  zztest::ErrorCapture ec;
  {
    StringSink *sink = new StringSink;
    // A width of 0 makes Open fail, and the calls after it must refuse quietly instead of using a
    // compressor that never started.
    std::unique_ptr<CEncoder> chain(new CDCTEncoder(sink, 0, 10, 3, 75));
    EXPECT_EQ(chain->Open(), 0);
    EXPECT_NE(chain->GetError(), 0);
    unsigned char row[30] = {0};
    EXPECT_EQ(chain->Encode(row, 30), 0);
    EXPECT_EQ(chain->Close(), 0);
  }
  EXPECT_TRUE(ec.contains("libjpeg error")) << ec.all();
  // Without this the first block's message would satisfy the second check below.
  ec.clear();
  {
    // Fewer rows than the height: libjpeg refuses to finish.
    StringSink *sink = new StringSink;
    std::unique_ptr<CEncoder> chain(new CDCTEncoder(sink, 8, 8, 1, 75));
    ASSERT_EQ(chain->Open(), 1);
    std::string rows = ramp(8, 3, 1);
    // The three rows are valid in themselves and are accepted; that five are missing can be known
    // only at Close.
    EXPECT_EQ(chain->Encode(reinterpret_cast<unsigned char *>(&rows[0]), (long)rows.size()), (long)rows.size());
    EXPECT_EQ(chain->Close(), 0);
    EXPECT_NE(chain->GetError(), 0);
  }
  EXPECT_TRUE(ec.contains("libjpeg error")) << ec.all();
  {
    // A next stage that refuses the data.
    StringSink *sink = new StringSink;
    sink->limit = 10;
    std::unique_ptr<CEncoder> chain(new CDCTEncoder(sink, 64, 64, 3, 75));
    ASSERT_EQ(chain->Open(), 1);
    std::string img = ramp(64, 64, 3);
    // The result is not checked here, because the compressor buffers its output and the refusal
    // may appear now or later. Close has to report it either way.
    chain->Encode(reinterpret_cast<unsigned char *>(&img[0]), (long)img.size());
    EXPECT_EQ(chain->Close(), 0);
  }
}

// Bits of a w x h bilevel image, rows padded to whole bytes.
std::string bilevel(int w, int h, bool blank) {
  // Rounds up to whole bytes: 37 pixels take 5 bytes, 64 take 8.
  const int rowBytes = (w + 7) / 8;
  std::string s((size_t)(rowBytes * h), '\0');
  if (blank) return s;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // A checkerboard of 5 x 3 cells with a diagonal across it, so that neighbouring rows differ
      // and the coder is not just repeating the row above.
      bool on = ((x / 5 + y / 3) % 2 == 0) || x == y;
      // The leftmost pixel is the highest bit: x = 10 falls in byte 1 as 0x80 >> 2 = 0x20.
      if (on) s[(size_t)(y * rowBytes + x / 8)] |= (char)(0x80 >> (x % 8));
    }
  }
  return s;
}

// The bits past the width in each row's last byte cleared.
std::string withoutPadding(std::string s, int w) {
  const int rowBytes = (w + 7) / 8;
  // For w = 37 there are 3 spare bits, so 0xff << 3 cut to a byte is 0xf8. For w = 64 the shift is
  // 0 and nothing is cleared.
  const unsigned char mask = (unsigned char)(0xff << (rowBytes * 8 - w));
  for (size_t i = (size_t)rowBytes - 1; i < s.size(); i += (size_t)rowBytes) s[i] = (char)(s[i] & mask);
  return s;
}

TEST(CCITT4Encoder, StripDecodesBack) {
  for (int w : {64, 37}) {
    for (int photometric : {0, 1}) {
      const int h = 40;
      const std::string img = bilevel(w, h, false);
      StringSink *sink = new StringSink;
      int closed = 0;
      // Rows are 8 or 5 bytes long, so pieces of 13 cross row ends.
      std::string g4 = run(new CCITT4Encoder(sink, w, h, photometric), sink, img, 13, &closed);
      EXPECT_EQ(closed, 1);
      // The bits are coded as they stand (a 1 bit is black, as /BlackIs1
      // true reads it); the photometric value only labels them.
      Stream *dec = new CCITTFaxStream(zztest::memStream(g4), -1, 0, 0, w, h, 1, 1);
      // Padding bits are no part of the picture and may differ after decoding, so both sides are
      // masked.
      EXPECT_EQ(withoutPadding(decodedBy(dec), w), withoutPadding(img, w)) << w << " " << photometric;
    }
  }
}

TEST(CCITT4Encoder, HandsOnTheStripAloneWithoutTheDirectory) {
  StringSink *sink = new StringSink;
  int closed = 0;
  std::string g4 = run(new CCITT4Encoder(sink, 64, 64, 0), sink, bilevel(64, 64, true), 512, &closed);
  EXPECT_EQ(closed, 1);
  // 64 white rows are 64 one-bit codes and the end-of-block: 11 bytes; a
  // directory would add over a hundred.
  EXPECT_LE(g4.size(), 12u);
  // The row codes alone fill 8 bytes, so at least 9 shows that an end marker follows them.
  EXPECT_GE(g4.size(), 9u);
  EXPECT_EQ(decodedBy(new CCITTFaxStream(zztest::memStream(g4), -1, 0, 0, 64, 64, 1, 1)), bilevel(64, 64, true));

  zztest::ErrorCapture ec;
  StringSink *none = new StringSink;
  std::unique_ptr<CEncoder> bad(new CCITT4Encoder(none, 0, 5, 0));
  EXPECT_EQ(bad->Open(), 0);
  EXPECT_EQ(bad->Close(), 0);
}

TEST(Sinks, BlockStreamAndXBuffer) {
  Object nullDict;
  nullDict.initNull();
  // Declared before the chain that writes into it, so it is destroyed after it.
  CachedBlockStream target(nullptr, 0, nullptr, &nullDict, 0, 4, 1024, nullptr, nullptr);
  std::unique_ptr<CEncoder> chain(new CFlateEncoder(new CBlockCacheWriter(&target), 9));
  ASSERT_EQ(chain->Open(), 1);
  std::string in = pattern(70000);
  EXPECT_EQ(chain->Encode(reinterpret_cast<unsigned char *>(&in[0]), (long)in.size()), (long)in.size());
  EXPECT_EQ(chain->Close(), 1);
  // Goes back to the start of the stream so that what was just written can be read from its first
  // byte.
  target.reset();
  EXPECT_EQ(inflated(readAll(&target)), in);

  XBuffer buf(0u, 0u);
  std::unique_ptr<CEncoder> x(new CXBufferWriter(&buf));
  ASSERT_EQ(x->Open(), 1);
  EXPECT_EQ(x->Encode(reinterpret_cast<unsigned char *>(&in[0]), 100), 100);
  EXPECT_EQ(x->GetCount(), 100);
  EXPECT_EQ(x->Close(), 1);
  EXPECT_EQ(std::string(static_cast<const char *>(buf.GetData()), buf.GetLength()), in.substr(0, 100));

  // The base class works by itself as a last stage that counts bytes and passes them nowhere.
  CEncoder counter;
  unsigned char b[3] = {1, 2, 3};
  // Refused before Open; the count of 3 below shows that these bytes were not added.
  EXPECT_EQ(counter.Encode(b, 3), 0); // not open
  counter.Open();
  EXPECT_EQ(counter.Encode(b, 3), 3);
  EXPECT_EQ(counter.GetCount(), 3);
  EXPECT_EQ(counter.Close(), 1);
}

} // namespace
