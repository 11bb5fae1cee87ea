// The output buffer: its three kinds of sink, growth, number formatting,
// positions and the failure of short writes.
#include <climits>
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "ParseObject.h"
#include "StreamTestUtil.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/core/Object.h"
#include "util/XMem.h"

namespace {

// Copies by length rather than up to a NUL, so zero bytes would survive. A buffer that holds no
// block gives an empty string instead of a null pointer dereference.
std::string contents(const XBuffer &b) {
  return b.GetData() ? std::string(static_cast<const char *>(b.GetData()), b.GetLength()) : std::string();
}

// A callback sink that keeps what it accepts, taking at most `limit` bytes
// of each write.
struct Collector {
  std::string data;
  unsigned int limit = UINT_MAX;
  int resets = 0;
  // Returning k below n is how the sink reports a short write. With limit 3, six offered bytes
  // give 3; the default UINT_MAX takes whatever is offered.
  static unsigned int write(void *user, const unsigned char *p, unsigned int n) {
    Collector *c = static_cast<Collector *>(user);
    unsigned int k = n < c->limit ? n : c->limit;
    c->data.append(reinterpret_cast<const char *>(p), k);
    return k;
  }
  static void reset(void *user) {
    Collector *c = static_cast<Collector *>(user);
    c->data.clear();
    ++c->resets;
  }
};

TEST(XBufferMemory, GrowsInStepsNeverDoubling) {
  XBuffer empty(0u, 0u);
  EXPECT_EQ(empty.GetCapacity(), 0u);
  empty.PutStr("x");
  EXPECT_EQ(empty.GetCapacity(), 4096u); // one default step

  // 1000 bytes to start with plus one step of 4096 make 5096, enough for the 5000 written;
  // doubling would have ended at 8000.
  XBuffer b(1000u, 4096u);
  std::string big(5000, 'a');
  EXPECT_EQ(b.PutStr(big.c_str()), 5000u);
  EXPECT_EQ(b.GetCapacity(), 5096u);
  EXPECT_EQ(b.GetLength(), 5000u);
  EXPECT_EQ(contents(b), big);
  // Byte 5001 still fits in 5096, so the capacity must not move.
  b.PutData(reinterpret_cast<const unsigned char *>("b"), 1);
  EXPECT_EQ(b.GetCapacity(), 5096u);
}

TEST(XBufferMemory, BigEndianShortsAndInts) {
  XBuffer b(16u, 16u);
  b.PutShort(static_cast<short>(0x1234));
  b.PutInt(static_cast<int>(0x89abcdefu));
  b.PutChar(0xff);
  EXPECT_EQ(contents(b), std::string("\x12\x34\x89\xab\xcd\xef\xff", 7));
}

TEST(XBufferMemory, SeekTruncateAndDetach) {
  XBuffer b(4u, 4u);
  b.PutStr("abc");
  // Seeking past the three bytes written extends the data: the length becomes 10, and the block
  // must outgrow its 4 bytes. The next byte lands at offset 10, making 11.
  EXPECT_EQ(b.Seek(10), 10);
  EXPECT_EQ(b.GetLength(), 10u);
  EXPECT_GE(b.GetCapacity(), 10u);
  b.PutStr("d");
  EXPECT_EQ(b.GetLength(), 11u);
  EXPECT_EQ(b.Seek(1), 1);
  b.PutStr("X");
  EXPECT_EQ(b.GetLength(), 11u); // the high-water mark stays
  EXPECT_EQ(std::string(static_cast<const char *>(b.GetData()), 3), "aXc");
  // Truncating also moves the position, here from 2 (after the X) to the new end at 5.
  EXPECT_EQ(b.Truncate(5), 5);
  EXPECT_EQ(b.GetLength(), 5u);
  EXPECT_EQ(b.GetPos(), 5u);
  EXPECT_EQ(b.Truncate(50), 5); // longer than the data: nothing changes

  // Detach hands the block to the caller, who must release it with xfree. The position returns to
  // 0 but the length still reads 5, so after a detach the length says nothing about data held;
  // IsNull does.
  void *block = b.Detach();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(static_cast<const char *>(block), 3), "aXc");
  xfree(block);
  EXPECT_EQ(b.GetLength(), 5u);
  EXPECT_EQ(b.GetPos(), 0u);
  EXPECT_TRUE(b.IsNull());
  b.PutStr("new"); // a fresh block
  EXPECT_EQ(std::string(static_cast<const char *>(b.GetData()), 3), "new");
  b.Clear();
  EXPECT_EQ(b.GetLength(), 0u);
  EXPECT_EQ(b.GetPos(), 0u);
}

TEST(XBufferCallback, ShortWriteLatchesErrorTenAndAdvancesByWhatWasTaken) {
  Collector c;
  c.limit = 3;
  outproc_st proc{Collector::write, Collector::reset, &c};
  XBuffer b(&proc, false);
  zztest::ErrorCapture ec;
  // Six bytes are offered and three taken. The rest is dropped, not queued: "def" is absent from
  // what the sink holds after the next write.
  EXPECT_EQ(b.PutStr("abcdef"), 3u);
  EXPECT_EQ(b.GetError(), 10u);
  EXPECT_EQ(b.GetPos(), 3u);
  EXPECT_EQ(b.GetLength(), 3u);
  EXPECT_EQ(ec.count("XBuffer PutData Failed"), 1);
  c.limit = UINT_MAX;
  EXPECT_EQ(b.PutStr("gh"), 2u); // later writes are still attempted
  EXPECT_EQ(b.GetError(), 10u);  // and the error stays
  EXPECT_EQ(c.data, "abcgh");
  // A callback sink cannot be repositioned or cut, so both calls answer -1.
  EXPECT_EQ(b.Seek(0), -1);
  EXPECT_EQ(b.Truncate(2), -1);
  EXPECT_EQ(b.GetLength(), 2u);
  b.Clear();
  EXPECT_EQ(c.resets, 1);
}

TEST(XBufferFile, UnopenablePathAndCallerFile) {
  // A path that cannot be opened leaves a null buffer to be tested for. Writing to it anyway takes
  // 0 bytes and sets the same error 10 as a short write.
  XBuffer bad("/nonexistent-dir/x/y.pdf");
  EXPECT_TRUE(bad.IsNull());
  EXPECT_FALSE(bad.CheckBuffer());
  zztest::ErrorCapture ec;
  EXPECT_EQ(bad.PutStr("abc"), 0u);
  EXPECT_EQ(bad.GetError(), 10u);

  zztest::TempDir dir;
  std::string path = dir.path("out.bin");
  {
    // The inner block destroys the buffer before the file is read back, so that nothing written is
    // still pending.
    XBuffer f(path.c_str());
    ASSERT_FALSE(f.IsNull());
    f.PutStr("hello");
    EXPECT_EQ(f.Seek(1), 1);
    f.PutStr("E");
    EXPECT_EQ(f.Truncate(1), -1);
  }
  EXPECT_EQ(zztest::TempDir::read(path), "hEllo");
}

// The value is a long long so that INT_MIN and 4294967295 both fit. The width is a minimum that
// counts the sign: -5 at width 4 gives "-005", while 12 at width 1 stays whole. A radix of 1 falls
// back to decimal.
struct IntCase {
  long long value;
  bool isUnsigned;
  int pad, width, radix;
  const char *text;
};

TEST(XBufferNumbers, Integers) {
  const IntCase cases[] = {
      {-5, false, 1, 4, 10, "-005"},
      {5, false, 1, 4, 10, "0005"},
      {0, false, 0, 0, 10, "0"},
      {255, false, 0, 0, 16, "ff"},
      {7, false, 0, 0, 2, "111"},
      {42, false, 0, 0, 1, "42"},
      {INT_MIN, false, 0, 0, 10, "-2147483648"},
      {12, false, 1, 1, 10, "12"},
      {4294967295LL, true, 0, 0, 10, "4294967295"},
      {10, true, 1, 6, 8, "000012"},
  };
  for (const IntCase &c : cases) {
    XBuffer b(0u, 0u);
    if (c.isUnsigned) {
      b.PutUIntStr(static_cast<unsigned int>(c.value), c.pad, c.width, c.radix);
    } else {
      b.PutIntStr(static_cast<int>(c.value), c.pad, c.width, c.radix);
    }
    EXPECT_EQ(contents(b), c.text) << c.value;
  }
}

// digits is the number of decimals rounded to, trim drops trailing zeros and a bare point, and
// force keeps one decimal after trimming. So 2.5 at 5 digits is "2.50000" untrimmed and "2.5"
// trimmed, and 1 with force is "1.0".
struct RealCase {
  double value;
  int digits, trim, force;
  const char *text;
};

TEST(XBufferNumbers, RealsOfTheContentFormatter) {
  // Ties round away from zero: 0.125, exact in binary, gives "0.13" at 2 digits. A value that
  // rounds to zero keeps its sign ("-0"), but one as small as -1e-39 is taken as plain zero.
  const RealCase cases[] = {
      {0, 5, 1, 0, "0"},
      {0, 5, 1, 1, "0.0"},
      {1, 5, 1, 1, "1.0"},
      {123.456789, 5, 1, 0, "123.45679"},
      {-0.000001, 5, 1, 0, "-0"},
      {-1e-39, 5, 1, 0, "0"},
      {1e-39, 5, 1, 0, "0"},
      {2.5, 5, 0, 0, "2.50000"},
      {1.5, 5, 1, 0, "1.5"},
      {2, 5, 1, 0, "2"},
      {0.125, 2, 1, 0, "0.13"},
      {-0.125, 2, 1, 0, "-0.13"},
      {1.0 / 3, 5, 1, 0, "0.33333"},
      {5, 0, 0, 0, "5."},
      {-0.000001, 5, 0, 0, "-0.00000"},
      {NAN, 5, 1, 0, "0"},
      {99.99, 1, 1, 0, "100"},
      {0.5, 0, 1, 0, "1"},
  };
  for (const RealCase &c : cases) {
    XBuffer b(0u, 0u);
    b.PutRealStr(c.value, c.digits, c.trim, c.force);
    EXPECT_EQ(contents(b), c.text) << c.value << " digits " << c.digits;
  }
  XBuffer huge(0u, 0u);
  huge.PutRealStr(1e300, 0, 1, 0); // clamped to 3.403e38
  EXPECT_EQ(contents(huge).size(), 39u);
  EXPECT_EQ(contents(huge).substr(0, 3), "340");

  XBuffer ops(0u, 0u);
  // The prefix may be null; prefix and suffix bring their own spacing, and the numbers are
  // separated by one space. The last argument is the number of decimals, so 0.333333 at 5 becomes
  // 0.33333.
  ops.PutRealStr4(nullptr, 1, 2.5, 0.333333, -4, " re\n", 5);
  ops.PutRealStr1("/Fm1 ", 1.25, " Tf\n", 2);
  ops.PutRealStr2(nullptr, 10, 20, " m\n", 5);
  ops.PutRealStr3("[", 1, 0, 0.5, "]", 5);
  EXPECT_EQ(contents(ops), "1 2.5 0.33333 -4 re\n/Fm1 1.25 Tf\n10 20 m\n[1 0 0.5]");
}

// Object reals: the shortest positional text that reads back (through the
// engine's lexer) as the same double.
TEST(XBufferNumbers, RealsOfTheObjectFormatter) {
  const std::pair<double, const char *> cases[] = {
      {1e-39, "0.0"},
      {-1e-39, "0.0"},
      {0, "0.0"},
      {NAN, "0.0"},
      {1, "1.0"},
      {-2, "-2.0"},
      {0.5, "0.5"},
      {2.5, "2.5"},
      {1000000.25, "1000000.25"},
      {1.0 / 65536, "0.0000152587890625"},
      {1.5e-6, "0.0000015"},
      {0.699997, "0.699997"},
      {12345.678901, "12345.678901"},
      {1e-30, "0.000000000000000000000000000001"},
      {-0.000001, "-0.000001"},
      {1.0 / 3, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123.456789, "123.456789"},
      {1.2e-38, "0.000000000000000000000000000000000000012"},
  };
  for (const auto &c : cases) {
    XBuffer b(0u, 0u);
    WriteReal2Buffer(&b, c.first);
    const std::string text = contents(b);
    EXPECT_EQ(text, c.second) << c.first;
    Object back;
    zztest::parseObject(text, nullptr, &back);
    ASSERT_TRUE(back.isReal()) << text;
    // Values below the smallest normal float, about 1.175e-38, are written as "0.0" and cannot
    // read back equal. The others are compared exactly, without a tolerance.
    if (!std::isnan(c.first) && std::fabs(c.first) > 1.175e-38) {
      EXPECT_EQ(back.getReal(), c.first) << text;
    }
  }
  // Clamped to a float's range, written without an exponent.
  for (double huge : {-1e300, -(double)INFINITY}) {
    XBuffer b(0u, 0u);
    WriteReal2Buffer(&b, huge);
    std::string t = contents(b);
    // The limit here is the largest float, 3.4028e38, hence the digits 3402; the content
    // formatter's limit of 3.403e38 starts with 3403.
    EXPECT_EQ(t.substr(0, 5), "-3402");
    EXPECT_EQ(t.substr(t.size() - 2), ".0");
    EXPECT_EQ(t.size(), 42u); // 39 digits, sign, ".0"
  }
}

TEST(XBufferFormat, PiecesLongerThanTheScratchAreaAreWrittenWhole) {
  // The differing last character exposes a lost or repeated tail.
  std::string longText(10000, 'x');
  longText[9999] = 'y';
  XBuffer b(0u, 0u);
  EXPECT_EQ(b.Printf("<%s>", longText.c_str()), 10002u);
  EXPECT_EQ(contents(b), "<" + longText + ">");

  std::string exact(XBuffer::scratchSize - 1, 'z'); // fits with its NUL
  XBuffer c(0u, 0u);
  c.PrintfR("%s,%s", exact.c_str(), exact.c_str());
  // PrintfR turns even the literal comma of the format into a point.
  EXPECT_EQ(contents(c), exact + "." + exact);

  struct Seen {
    std::string text;
    int level = 0;
  } seen;
  XBuffer m(0u, 0u);
  m.SetShowMessageProc(
      [](void *d, const char *text, int level) {
        static_cast<Seen *>(d)->text = text;
        static_cast<Seen *>(d)->level = level;
        return 7;
      },
      &seen);
  EXPECT_EQ(m.PrintMessage(2, "%s!", longText.c_str()), 7);
  EXPECT_EQ(seen.text, longText + "!");
  EXPECT_EQ(seen.level, 2);
}

TEST(XBufferFormat, DecimalCommaLocaleLeavesPdfNumbersAlone) {
  const char *const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
  const char *found = nullptr;
  for (const char *l : commaLocales) {
    if (setlocale(LC_NUMERIC, l)) {
      found = l;
      break;
    }
  }
  if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed";
  XBuffer plain(0u, 0u), pdf(0u, 0u);
  // The control: Printf follows the locale, so "1,50" proves that a decimal comma was in force
  // when the PDF numbers were formatted.
  plain.Printf("%.2f", 1.5);
  pdf.PrintfR("%.2f %.1f", 1.5, 2.0);
  WriteReal2Buffer(&pdf, 0.25);
  pdf.PutChar(' ');
  pdf.PutRealStr(-3.75, 5, 1, 0);
  // The locale belongs to the whole process, so it is put back before the checks and the tests
  // that follow.
  setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(contents(plain), "1,50") << "the locale " << found << " is not in effect";
  // "2.00.25" is 2.0 followed directly by 0.25, with no separator written between them.
  EXPECT_EQ(contents(pdf), "1.50 2.00.25 -3.75");
}

TEST(XBufferHooks, DefaultsAndInstalledProcedures) {
  XBuffer b(0u, 0u);
  // Without installed procedures, progress and messages answer 1, which lets work go on (a
  // progress answer of 0 stops a write), and EncryptData returns the length of its data.
  EXPECT_EQ(b.ShowProgress(1, 2), 1);
  EXPECT_EQ(b.ShowMessage("x", 0), 1);
  EXPECT_FALSE(b.PutObject(nullptr, nullptr));
  XBuffer data(0u, 0u);
  data.PutStr("abc");
  EXPECT_EQ(b.EncryptData(&data, 1, 0), 3);
  EXPECT_EQ(b.EncryptStream(nullptr, 1, 0), nullptr);
  EXPECT_EQ(b.GetEncrypter(), nullptr);

  long calls = 0;
  // The comma operator adds 3 + 4 to calls, then returns 0, which ShowProgress must pass back.
  b.SetShowProgressProc([](void *d, long done, long total) { return (*static_cast<long *>(d) += done + total), 0; },
                        &calls);
  EXPECT_EQ(b.ShowProgress(3, 4), 0);
  EXPECT_EQ(calls, 7);
  b.SetObjectWriter([](XPDObj *, void *, XBuffer *out, Object *) { return out->PutStr("mine"), 1; }, nullptr);
  EXPECT_TRUE(b.PutObject(nullptr, nullptr));
  EXPECT_EQ(contents(b), "mine");
  int tag = 0;
  // The result, 3 bytes plus object number 10, shows that both arguments reach the procedure.
  b.SetDataEncrypter([](void *, XBuffer *d, int num, int) { return (long)d->GetLength() + num; }, &tag);
  EXPECT_EQ(b.GetEncrypter(), &tag);
  EXPECT_EQ(b.EncryptData(&data, 10, 0), 13);
}

} // namespace
