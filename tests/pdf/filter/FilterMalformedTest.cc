// Damaged, hostile and absurd input for every decoder: each must end early
// with a message, never crash, hang or grow without bound.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ErrorCapture.h"
#include "FilterFixtures.h"
#include "FilterTestUtil.h"
#include "MemStreams.h"
#include "pdf/stream/Stream.h"

using zztest::memStream;

using namespace filtertest;

namespace {

// Runs every listed filter over bad input by way of a dictionary with Filter and DecodeParms, as a
// document would name them. The first test walks a table of fixed cases, each with a limit on the
// output and mostly a message that has to be reported. The second takes valid encoded streams,
// edits them with a repeatable random sequence and checks only that decoding ends within a size
// limit. In both, the parameter list is turned into a dictionary, addFilters puts the decoder on a
// memory stream, and the stream is read to its end.
struct MalformedCase {
  const char *name;
  const char *filter;
  // The int also carries boolean entries; the loop below turns EndOfLine into a real boolean
  // object.
  std::vector<std::pair<const char *, int>> params;
  std::string data;
  const char *message; // a message that must appear, or NULL
  // An upper limit in bytes, not the exact size: a decoder may give out whatever it managed to
  // read before the damage.
  size_t maxOut;
};

} // namespace

TEST(MalformedInput, EveryDecoderEndsCleanly) {
  std::string z = zlibCompress(sampleBytes(50000, 3));
  std::string lzw = lzwEncode(sampleBytes(50000, 3), 1);
  // Data with NUL bytes is given with its length, as in "\x80\x40\x80\x00" with 4, or the string
  // would stop at the NUL. Literals are split after a hex escape because "\x7fabc" would read abc
  // as more hex digits. The CCITT limits are rows times row bytes: 50 columns take (50 + 7) / 8 =
  // 7 bytes, 77 take 10 and 1728 take 216. The lowest int is written as -2147483647 - 1 because
  // 2147483648 itself does not fit an int.
  const std::vector<MalformedCase> cases = {
      {"hex garbage", "AHx", {}, "zz qq !!>", "Illegal character", 5},
      {"a85 garbage", "A85", {}, std::string(50, '\x7f') + "~>", nullptr, 40},
      {"a85 truncated", "A85", {}, "87cUR", nullptr, 4},
      {"rl truncated literal",
       "RL",
       {},
       std::string("\x7f"
                   "abc",
                   4),
       "Unexpected end of data in RunLength stream",
       3},
      {"rl truncated run", "RL", {}, std::string("\x90", 1), "Unexpected end of data in RunLength stream", 0},
      {"lzw truncated", "LZW", {}, lzw.substr(0, lzw.size() / 3), "Unexpected end of data in LZW stream", 50000},
      {"lzw unexpected code", "LZW", {}, std::string("\x80\x7f\xff\xff", 4), "Bad LZW stream - unexpected code", 10},
      {"lzw garbage", "LZW", {}, std::string(5000, '\xff'), "Bad LZW stream", 50000},
      {"lzw code after clear equal to next",
       "LZW",
       {},
       std::string("\x80\x40\x80\x00", 4),
       "Bad LZW stream - unexpected code",
       0},
      {"flate truncated", "Fl", {}, z.substr(0, z.size() / 4), "Unexpected end of data in flate stream", 50000},
      {"flate garbage", "Fl", {}, std::string(3000, '\xee'), "Flate stream error", 0},
      {"flate huge predictor columns",
       "Fl",
       {{"Predictor", 12}, {"Columns", 2147483647}},
       z,
       "Invalid predictor parameters",
       51000},
      {"flate product over limit",
       "Fl",
       {{"Predictor", 12}, {"Columns", 100000000}, {"Colors", 32}, {"BitsPerComponent", 16}},
       z,
       "Invalid predictor parameters",
       51000},
      {"flate zero columns", "Fl", {{"Predictor", 12}, {"Columns", 0}}, z, "Invalid predictor parameters", 51000},
      {"flate bad bpc",
       "Fl",
       {{"Predictor", 2}, {"Columns", 5}, {"BitsPerComponent", 0}},
       z,
       "Invalid predictor parameters",
       51000},
      {"lzw bad colors",
       "LZW",
       {{"Predictor", 11}, {"Columns", 5}, {"Colors", 99}},
       lzw,
       "Invalid predictor parameters",
       51000},
      {"png row type out of range",
       "Fl",
       {{"Predictor", 10}, {"Columns", 4}},
       zlibCompress(std::string("\x09"
                                "abcd"
                                "\xff"
                                "efgh",
                                10)),
       nullptr,
       8},
      {"ccitt garbage 1-D",
       "CCF",
       {{"K", 0}, {"Columns", 50}},
       std::string(3000, '\0') + std::string(3000, '\x01'),
       nullptr,
       1002 * 7},
      {"ccitt garbage 2-D",
       "CCF",
       {{"K", -1}, {"Columns", 77}},
       std::string(3000, '\x03'),
       "Too many errors in CCITTFaxStream",
       1002 * 10},
      {"ccitt garbage mixed EOL",
       "CCF",
       {{"K", 2}, {"Columns", 90}, {"EndOfLine", 1}},
       std::string(2000, '\x0f'),
       nullptr,
       200000},
      {"ccitt huge columns", "CCF", {{"K", -1}, {"Columns", 2000000000}}, "\x80", "CCITTFax Columns too large", 0},
      // Widths near the int limit are refused before any row size is computed.
      {"ccitt columns 2^31-1", "CCF", {{"K", -1}, {"Columns", 2147483647}}, "\x80", "CCITTFax Columns too large", 0},
      {"ccitt columns 2^31-4", "CCF", {{"K", -1}, {"Columns", 2147483644}}, "\x80", "CCITTFax Columns too large", 0},
      {"ccitt columns 2^31-8", "CCF", {{"K", 0}, {"Columns", 2147483640}}, "\x80", "CCITTFax Columns too large", 0},
      {"ccitt columns 2^31-9", "CCF", {{"K", 2}, {"Columns", 2147483639}}, "\x80", "CCITTFax Columns too large", 0},
      {"ccitt columns 2^20+1", "CCF", {{"K", -1}, {"Columns", 1048577}}, "\x80", "CCITTFax Columns too large", 0},
      {"ccitt columns -2^31", "CCF", {{"K", -1}, {"Columns", -2147483647 - 1}}, "\x80", nullptr, 1},
      // Rows of one or two pixels: a horizontal code whose first run reaches
      // the row end must not add a run end for its second run.
      // VL1 (no change, colour turns black), H black 2 (11) white 1 (000111).
      {"ccitt columns 0 2-D", "CCF", {{"K", -1}, {"Columns", 0}}, "\x47\x1c", "CCITTFax row is wrong length (2)", 2},
      {"ccitt columns 1 2-D", "CCF", {{"K", -1}, {"Columns", 1}}, "\x47\x1c", "CCITTFax row is wrong length (2)", 2},
      // The same after a 2-D tag bit.
      {"ccitt columns 0 mixed", "CCF", {{"K", 1}, {"Columns", 0}}, "\x23\x8e", "CCITTFax row is wrong length (2)", 2},
      {"ccitt columns 1 mixed", "CCF", {{"K", 1}, {"Columns", 1}}, "\x23\x8e", "CCITTFax row is wrong length (2)", 2},
      // H white 0 black 1, then H white 5 (1100) black 1 (010): one-pixel runs
      // fill the row before the last run.
      {"ccitt columns 2 2-D",
       "CCF",
       {{"K", -1}, {"Columns", 2}},
       "\x26\xa8\xe2",
       "CCITTFax row is wrong length (3)",
       3},
      {"ccitt columns 2 mixed",
       "CCF",
       {{"K", 1}, {"Columns", 2}},
       std::string("\x13\x54\x71\x00", 4),
       "CCITTFax row is wrong length (3)",
       3},
      {"ccitt truncated", "CCF", {{"K", -1}, {"Columns", 1728}}, std::string("\x26\xa0", 2), nullptr, 216 * 3},
      {"dct garbage", "DCT", {}, std::string(500, '\xff'), "libjpeg error:", 0},
      {"dct truncated header", "DCT", {}, std::string("\xff\xd8\xff\xc0\x00\x11", 6), "libjpeg error:", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Made before the filter chain, so messages raised while the chain is being built count as
    // well, and made anew for each case, so an earlier case cannot supply the message.
    zztest::ErrorCapture log;
    DictBuilder parms;
    for (const auto &p : c.params) {
      // The std::string makes this a comparison of text; two const char pointers would compare
      // addresses.
      if (std::string(p.first) == "EndOfLine") {
        parms.boolean(p.first, p.second != 0);
      } else {
        parms.integer(p.first, p.second);
      }
    }
    Object po = parms.take();
    DictBuilder d;
    // DecodeParms is put in even when the case has no parameters, so those decoders see an empty
    // dictionary. Only dict is freed at the end; po has no free of its own.
    d.name("Filter", c.filter).put("DecodeParms", &po);
    Object dict = d.take();
    // From here on only the stream returned by addFilters is held, and closing and deleting that
    // one ends the whole chain.
    Stream *s = memStream(c.data)->addFilters(&dict);
    std::string out = readByBlock(s, 1000);
    EXPECT_LE(out.size(), c.maxOut);
    // The same stream object is read a second time, byte by byte. It has to give the same bytes,
    // so an error in the first pass must leave no state behind that changes the second.
    EXPECT_EQ(out, readByChar(s));
    if (c.message) {
      EXPECT_TRUE(log.contains(c.message)) << log.first();
      // A message alone is not enough: the stream itself must also remember that it failed. This
      // is asked before close.
      EXPECT_NE(s->getLastError(), 0);
    }
    s->close();
    delete s;
    // Freed only once the stream that was built from it is gone.
    dict.free();
  }
}

// Valid streams of every decoder with bytes flipped, cut or inserted: each
// must still end cleanly (the sanitizers catch what a plain run would not).
TEST(MalformedInput, MutatedStreams) {
  std::string raw = sampleBytes(3000, 21);
  // A bitmap of 40 rows of 26 bytes, since 203 columns need (203 + 7) / 8 = 26.
  std::string bits = std::string(40 * 26, '\0');
  // 7 does not divide 26, so the marks move from row to row: bytes 0, 7, 14 and 21 in the first
  // row, then byte 28, which is byte 2 of the second. Neighbouring rows differ, which gives the
  // 2-D fax coders changes to encode.
  for (size_t i = 0; i < bits.size(); i += 7) {
    bits[i] = (char)0x3c;
  }
  // No message or output limit per seed, because what an edit does to the data is not known
  // beforehand.
  struct Seed {
    const char *filter;
    std::vector<std::pair<const char *, int>> params;
    std::string data;
  };
  // The encoder arguments have to agree with the parameters beside them. For the PNG seed, 30
  // columns of 2 colours at 8 bits make rows of 60 bytes and pixels of 2. The RunLength seed is a
  // literal of 5 + 1 = 6 bytes, a run of 257 - 240 = 17 times x, and a literal of one byte.
  const std::vector<Seed> seeds = {
      {"LZW", {}, lzwEncode(raw, 1)},
      {"Fl",
       {{"Predictor", 15}, {"Columns", 30}, {"Colors", 2}},
       zlibCompress(pngPredict(raw, 60, 2, {0, 1, 2, 3, 4}))},
      {"LZW", {{"Predictor", 2}, {"Columns", 30}, {"BitsPerComponent", 4}}, lzwEncode(tiffPredict(raw, 30, 1, 4), 1)},
      {"CCF", {{"K", -1}, {"Columns", 203}}, faxEncode(faxG4, 203, 40, bits, false)},
      {"CCF", {{"K", 4}, {"Columns", 203}, {"EndOfLine", 1}}, faxEncode(faxG3TwoD, 203, 40, bits, false)},
      {"CCF",
       {{"K", 0}, {"Columns", 203}, {"EncodedByteAlign", 1}},
       faxEncode(faxModifiedHuffman, 203, 40, bits, true)},
      {"RL",
       {},
       std::string("\x05"
                   "abcdef"
                   "\xf0"
                   "x"
                   "\x00"
                   "y",
                   11)},
      {"A85", {}, "87cURD]i,\"Ebo80~>"},
  };
  // A fixed start value makes each run of the test edit the same bytes. The state carries on
  // through all seeds and rounds, so adding a seed or changing the edits alters everything that
  // comes after.
  unsigned x = 77;
  // A linear congruential generator giving 0 to n - 1. It relies on unsigned wrap-around, and
  // drops the low 8 bits because they repeat after short periods. n must not be 0, as it is the
  // divisor.
  auto rnd = [&x](unsigned n) {
    x = x * 1103515245u + 12345;
    return (x >> 8) % n;
  };
  for (const auto &seed : seeds) {
    for (int round = 0; round < 60; ++round) {
      std::string data = seed.data;
      int edits = 1 + (int)rnd(4);
      // A cut at position 0 empties the data, and rnd(0) would then divide by zero, so the edits
      // stop there.
      for (int e = 0; e < edits && !data.empty(); ++e) {
        size_t pos = rnd((unsigned)data.size());
        // Overwrite one byte, keep only the first pos bytes, or insert a byte before pos. Since
        // pos is below the size, nothing is inserted after the last byte.
        switch (rnd(3)) {
        case 0: data[pos] = (char)rnd(256); break;
        case 1: data.resize(pos); break;
        default: data.insert(pos, 1, (char)rnd(256)); break;
        }
      }
      // Several seeds share a filter name, so the trace narrows a failure to the filter and round,
      // not to one seed.
      SCOPED_TRACE(testing::Message() << seed.filter << " round " << round);
      zztest::ErrorCapture log;
      DictBuilder parms;
      for (const auto &p : seed.params) {
        if (std::string(p.first) == "EndOfLine" || std::string(p.first) == "EncodedByteAlign") {
          parms.boolean(p.first, p.second != 0);
        } else {
          parms.integer(p.first, p.second);
        }
      }
      Object po = parms.take();
      DictBuilder d;
      d.name("Filter", seed.filter).put("DecodeParms", &po);
      Object dict = d.take();
      Stream *s = memStream(data)->addFilters(&dict);
      std::string out = readByBlock(s, 333);
      // The seeds are a few kilobytes at most, so 8 MiB leaves room for odd but finite output and
      // still catches a decoder that runs on.
      EXPECT_LE(out.size(), 8u << 20);
      delete s;
      dict.free();
    }
  }
}
