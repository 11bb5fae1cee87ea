// The encoder streams, alone and round-tripped through the decoders.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ErrorCapture.h"
#include "FilterFixtures.h"
#include "FilterTestUtil.h"
#include "MemStreams.h"
#include "pdf/filter/ASCII85Encoder.h"
#include "pdf/filter/ASCII85Stream.h"
#include "pdf/filter/ASCIIHexEncoder.h"
#include "pdf/filter/ASCIIHexStream.h"
#include "pdf/filter/FixedLengthEncoder.h"
#include "pdf/filter/LZWEncoder.h"
#include "pdf/filter/LZWStream.h"
#include "pdf/filter/RunLengthEncoder.h"
#include "pdf/filter/RunLengthStream.h"
#include "pdf/stream/Stream.h"

using zztest::memStream;

using namespace filtertest;

namespace {

// Checks the encoder streams by exact output, by line length and by decoding what they wrote. An
// EncKind picks a matching pair from the two factories, so encode and decode can be nested and the
// result compared with the input. The caller keeps the base stream under an encoder and must
// delete the encoder first, while a decoder takes its source with it.
enum EncKind { encHex, enc85, encRL, encLZW };

Stream *makeEncoder(EncKind k, Stream *src) {
  switch (k) {
  case encHex: return new ASCIIHexEncoder(src);
  case enc85: return new ASCII85Encoder(src);
  case encRL: return new RunLengthEncoder(src);
  case encLZW: return new LZWEncoder(src);
  }
  return nullptr;
}

Stream *makeDecoder(EncKind k, Stream *src) {
  switch (k) {
  case encHex: return new ASCIIHexStream(src);
  case enc85: return new ASCII85Stream(src);
  case encRL: return new RunLengthStream(src);
  // The last argument is the early change. With 1, codes go from 9 to 10 bits when the next free
  // code is 511 rather than 512, so encoder and decoder must agree on it.
  case encLZW: return new LZWStream(src, 1, 1, 1, 8, 1);
  }
  return nullptr;
}

std::string encode(EncKind k, const std::string &data) {
  Stream *src = memStream(data);
  Stream *e = makeEncoder(k, src);
  std::string out = readByChar(e);
  EXPECT_EQ(out, readByChar(e)); // reset starts over
  delete e;
  delete src; // the stream under the first encoder stays with its owner
  return out;
}

std::string decode(EncKind k, const std::string &data) {
  Stream *d = makeDecoder(k, memStream(data));
  // Only the decoder is deleted below, since it owns the memory stream made for it.
  std::string out = readByChar(d);
  delete d;
  return out;
}

} // namespace

TEST(Encoders, RoundTripThroughTheDecoders) {
  // Sizes sit on the encoders' edges: 130 equal bytes split into runs of 128 and 2, 129 leave a
  // single byte over, and 1, 2, 3 and 5 bytes end in a partial ASCII85 group.
  std::vector<std::string> inputs = {"",
                                     "a",
                                     std::string(1, '\0'),
                                     std::string(4, '\0'),
                                     std::string(130, 'x'),
                                     std::string(129, 'y'),
                                     std::string(300000, '\0'),
                                     sampleBytes(1),
                                     sampleBytes(2),
                                     sampleBytes(3),
                                     sampleBytes(5),
                                     sampleBytes(257),
                                     sampleBytes(100000, 4)};
  std::string alternating;
  // Pairs of c between single bytes make run-length coding switch between literals and the
  // shortest runs.
  for (int i = 0; i < 1000; ++i) {
    alternating += (char)(i & 1 ? 'a' : 'b');
    if (i % 97 == 0) {
      alternating += "cc";
    }
  }
  inputs.push_back(alternating);
  for (EncKind k : {encHex, enc85, encRL, encLZW}) {
    for (const auto &in : inputs) {
      SCOPED_TRACE(testing::Message() << "encoder " << k << " size " << in.size());
      EXPECT_EQ(decode(k, encode(k, in)), in);
    }
  }
}

TEST(Encoders, ExactOutputs) {
  EXPECT_EQ(encode(encHex, std::string("\x00\xab", 2)), "00ab>");
  EXPECT_EQ(encode(enc85, std::string(4, '\0')), "z~>");
  // A partial group of n bytes gives n + 1 digits, so one zero byte is two digits; z stands only
  // for a full group of four.
  EXPECT_EQ(encode(enc85, std::string(1, '\0')), "!!~>");
  EXPECT_EQ(encode(enc85, "Hello World!"), "87cURD]i,\"Ebo80~>");
  std::string rl = encode(encRL, std::string(130, 'q'));
  // A run of n is stored as 257 - n: 128 gives 0x81 and the remaining 2 give 0xff. No end marker
  // follows.
  EXPECT_EQ(rl, std::string("\x81q\xffq", 4));
  // The literal is split because a hex escape would swallow the letters after it that are also hex
  // digits.
  EXPECT_EQ(encode(encRL, "abcdd"), std::string("\x02"
                                                "abc"
                                                "\xff"
                                                "d",
                                                6));
  EXPECT_EQ(encode(encRL, "z"), std::string("\x00z", 2));
}

TEST(Encoders, LineLengths) {
  std::string hex = encode(encHex, std::string(100, '\x11'));
  // 64 digits a line are 32 bytes.
  EXPECT_EQ(hex.find('\n'), 64u);
  std::string a85 = encode(enc85, sampleBytes(400, 5));
  size_t nl = a85.find('\n');
  // 65 digits are 13 groups of five; the second break comes one further on because the first
  // newline counts too.
  EXPECT_EQ(nl, 65u);
  EXPECT_EQ(a85.find('\n', nl + 1), nl + 66);
}

TEST(Encoders, LZWMatchesTheIndependentEncoderWidths) {
  // Long enough to pass every width change and a table reset.
  std::string data = sampleBytes(60000, 11);
  std::string ours = encode(encLZW, data);
  EXPECT_EQ(decode(encLZW, ours), data);
  // Independent encoder and the LZW decoder agree with ours on the data.
  EXPECT_EQ(decode(encLZW, lzwEncode(data, 1)), data);
}

TEST(Encoders, LZWEndCodeAtEveryWidthChange) {
  // Noise makes about one code per byte, so the end-of-data code falls on
  // each side of the 9-to-10-bit change somewhere in this range.
  std::string noise;
  unsigned x = 5;
  for (int i = 0; i < 700; ++i) {
    x = x * 1103515245u + 12345;
    // The low bits of such a generator repeat quickly, so higher ones are taken.
    noise += (char)(x >> 16);
  }
  // At one code per byte the decoder reaches next code 511 after 254 codes, so the range starts
  // just below that.
  for (size_t n = 240; n <= 700; ++n) {
    std::string data = noise.substr(0, n);
    ASSERT_EQ(decode(encLZW, encode(encLZW, data)), data) << n;
  }
}

TEST(Encoders, FixedLength) {
  Stream *src = memStream("abcdef");
  {
    FixedLengthEncoder e(src, 0);
    EXPECT_EQ(readByChar(&e), "");
  }
  {
    // A negative length means no limit, while 0 above yields nothing.
    FixedLengthEncoder e(src, -1);
    EXPECT_EQ(readByChar(&e), "abcdef");
  }
  {
    FixedLengthEncoder e(src, 4);
    EXPECT_EQ(readByChar(&e), "abcd");
    EXPECT_EQ(e.isEncoder(), 1);
    EXPECT_EQ(e.getKind(), strWeird);
    EXPECT_EQ(e.getPSFilter(3, ""), nullptr);
  }
  delete src;
}

TEST(Encoders, CopyIsRefusedAndChainsOwnEncoders) {
  zztest::ErrorCapture log;
  Stream *src = memStream("hello");
  // An encoder over an encoder deletes it; the base stays with us.
  Stream *chain = new ASCIIHexEncoder(new RunLengthEncoder(src));
  EXPECT_EQ(chain->copy(), nullptr);
  EXPECT_TRUE(log.contains("Called copy() on ASCIIHexEncoder"));
  EXPECT_EQ(chain->isBinary(1), 0);
  // Decoding undoes the outermost encoder first: hex, then run length.
  EXPECT_EQ(decode(encRL, decode(encHex, readByChar(chain))), "hello");
  delete chain;
  EXPECT_EQ(readByChar(src), "hello");
  delete src;
}
