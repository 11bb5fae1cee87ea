/*
 * Checks that PDF functions of types 0, 2, 3 and 4, and the name /Identity, are parsed, evaluated,
 * copied and refused as expected. Tests write a function as dictionary text, with raw bytes added
 * for the stream types, parse it with the input and output counts the caller would need, and
 * compare what transform writes. A successful parse hands over one reference, which a FuncHolder
 * or an explicit decRefCnt gives back. Two kinds of failure are kept apart: a malformed function
 * gives null at parse time, while an error inside a running PostScript program still leaves a
 * result and only reports a message. The last tests cover reuse through a document's function
 * cache and evaluation from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "ContentDoc.h"
#include "ErrorCapture.h"
#include "GfxTestObjects.h"
#include "pdf/gfx/Function.h"

using gfxtest::BitWriter;
using gfxtest::TestDoc;
using zztest::ErrorCapture;

namespace {

// Owns one reference, or null when the parse was refused. A test that releases the function early
// has to clear f as well, or the destructor drops the reference a second time.
struct FuncHolder {
  Function *f = nullptr;
  explicit FuncHolder(Function *fA) : f(fA) {}
  ~FuncHolder() {
    if (f) {
      f->decRefCnt();
    }
  }
};

// Used for the kinds that need no data: exponential, stitching and identity. The counts are what
// the caller requires, so a well-formed function with other counts is refused too.
Function *parseText(TestDoc &doc, const std::string &text, int nIn, int nOut) {
  Object obj = doc.parse(text);
  return Function::parse(&obj, nullptr, nIn, nOut, 0);
}

// Sampled and PostScript functions keep their samples or program in the stream data, so they can't
// be written as plain text.
Function *parseStream(TestDoc &doc, const std::string &dict, const std::string &data, int nIn, int nOut) {
  Object obj = doc.stream(dict, data);
  return Function::parse(&obj, nullptr, nIn, nOut, 0);
}

// Builds bounds wide enough that clipping doesn't disturb the results under test; the largest one
// expected is 2147483648, well below the 10000000000 limit.
std::string psDict(int nIn, int nOut) {
  std::string d = "<< /FunctionType 4 /Domain [";
  for (int i = 0; i < nIn; ++i) {
    d += " -1000000 1000000";
  }
  d += "] /Range [";
  for (int i = 0; i < nOut; ++i) {
    // The decimal point makes these bounds reals; as integers they wouldn't fit in 32 bits.
    d += " -10000000000.0 10000000000.0";
  }
  return d + "] >>";
}

// Takes the input count from the vector and runs the program once. An empty result means the
// program was refused at parse time, so callers check the size before they read any output.
std::vector<double> evalPS(TestDoc &doc, const std::string &prog, std::vector<double> in, int nOut) {
  Function *f = parseStream(doc, psDict((int)in.size(), nOut), prog, (int)in.size(), nOut);
  if (!f) {
    return {};
  }
  std::vector<double> out(nOut);
  f->transform(in.data(), out.data());
  f->decRefCnt();
  return out;
}

} // namespace

//------------------------------------------------------------------------
// Sampled functions
//------------------------------------------------------------------------

TEST(SampledFunction, EveryBitWidthDecodesAndInterpolates) {
  for (int bits : {1, 2, 4, 8, 12, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    TestDoc doc;
    // The largest value n bits can hold is divisible by 3 for every even n, for example 255 / 3 =
    // 85. That is why only the 1-bit case needs a different expected value.
    unsigned long long maxV = (bits == 32) ? 0xffffffffULL : ((1ULL << bits) - 1);
    // Five samples: 0, max, max/3 rounded down, max, 0 -- odd counts leave
    // partial bytes. max/3 is exactly a third of max except for 1 bit (0).
    std::vector<unsigned long long> s = {0, maxV, maxV / 3, maxV, 0};
    const double third = bits == 1 ? 0 : 1.0 / 3;
    const double expected[5] = {0, 1, third, 1, 0};
    BitWriter w;
    // Samples are packed without padding between them: five 12-bit samples take 60 bits, which
    // ends in the middle of the eighth byte.
    for (auto v : s) {
      w.put(v, bits);
    }
    // A domain of 0 to 4 over five samples maps input i straight onto sample i, so whole inputs
    // test the decoding alone, without interpolation.
    std::string dict =
        "<< /FunctionType 0 /Domain [0 4] /Range [0 1] /Size [5] /BitsPerSample " + std::to_string(bits) + " >>";
    FuncHolder h(parseStream(doc, dict, w.data(), 1, 1));
    ASSERT_NE(h.f, nullptr);
    EXPECT_EQ(h.f->getType(), 0);
    for (int i = 0; i < 5; ++i) {
      double in = i, out = -1;
      h.f->transform(&in, &out);
      EXPECT_NEAR(out, expected[i], 1e-9) << "sample " << i;
    }
    // Halfway between sample 0, which is 0, and sample 1, which is the maximum, interpolation has
    // to give 0.5 at every width.
    double in = 0.5, out;
    h.f->transform(&in, &out);
    EXPECT_NEAR(out, 0.5, 1e-9);
  }
}

TEST(SampledFunction, EightBitEdgesAndLastCell) {
  TestDoc doc;
  FuncHolder h(parseStream(doc, "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
                           std::string("\x00\xff", 2), 1, 1));
  ASSERT_NE(h.f, nullptr);
  double in = 0.5, out;
  h.f->transform(&in, &out);
  EXPECT_DOUBLE_EQ(out, 0.5);
  in = 1.0;
  // The input now falls exactly on the last sample, which has no right-hand neighbour. The
  // evaluation must not read past the table to interpolate.
  h.f->transform(&in, &out);
  EXPECT_DOUBLE_EQ(out, 1.0);
  in = 7.0; // clipped to the domain
  h.f->transform(&in, &out);
  EXPECT_DOUBLE_EQ(out, 1.0);
}

TEST(SampledFunction, SizeOneIsConstantAndTwoInputsInterpolate) {
  TestDoc doc;
  // With a single sample there is nothing to interpolate between, so every input gives the same
  // value, 128 / 255.
  FuncHolder c(parseStream(doc, "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [1] /BitsPerSample 8 >>",
                           std::string("\x80", 1), 1, 1));
  ASSERT_NE(c.f, nullptr);
  for (double in : {0.0, 0.3, 1.0}) {
    double out;
    c.f->transform(&in, &out);
    EXPECT_NEAR(out, 0.50196078431372548, 1e-12); // byte 0x80 of 0xff
  }
  // 2 x 2 grid, two outputs: corners (0,0)=0/255 (1,0)=255/0 (0,1)=0/0 (1,1)=255/255.
  FuncHolder b(parseStream(doc,
                           "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1] /Size [2 2] "
                           "/BitsPerSample 8 >>",
                           std::string("\x00\xff\xff\x00\x00\x00\xff\xff", 8), 2, 2));
  ASSERT_NE(b.f, nullptr);
  // The centre weighs all four corners equally: (0 + 1 + 0 + 1) / 4 for the first output and (1 +
  // 0 + 0 + 1) / 4 for the second.
  double in[2] = {0.5, 0.5}, out[2];
  b.f->transform(in, out);
  EXPECT_NEAR(out[0], 0.5, 1e-12);
  EXPECT_NEAR(out[1], 0.5, 1e-12);
  // A corner off the diagonal catches swapped inputs: (1,0) gives 1 and 0, while (0,1) would give
  // 0 and 0.
  double in2[2] = {1, 0};
  b.f->transform(in2, out);
  EXPECT_NEAR(out[0], 1, 1e-12);
  EXPECT_NEAR(out[1], 0, 1e-12);
}

TEST(SampledFunction, ShortStreamIsClippedToRange) {
  TestDoc doc;
  // Four samples of 4 bits need two bytes and only one is present. Input 1 asks for the last
  // sample, which lies wholly in the missing byte.
  FuncHolder h(parseStream(doc, "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 4 >>",
                           std::string("\x0f", 1), 1, 1));
  ASSERT_NE(h.f, nullptr);
  double in = 1, out;
  h.f->transform(&in, &out);
  EXPECT_DOUBLE_EQ(out, 1.0); // missing bytes read as 255
}

TEST(SampledFunction, CopyIsIndependent) {
  TestDoc doc;
  FuncHolder h(parseStream(doc, "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
                           std::string("\x00\xff", 2), 1, 1));
  ASSERT_NE(h.f, nullptr);
  FuncHolder c(h.f->copy());
  // The original is released before the copy is used, so a copy that still pointed into its sample
  // data would fail here.
  h.f->decRefCnt();
  h.f = nullptr;
  double in = 0.25, out;
  c.f->transform(&in, &out);
  EXPECT_DOUBLE_EQ(out, 0.25);
  // The copy starts its own reference count instead of inheriting the one of the original.
  EXPECT_EQ(c.f->getRefCnt(), 1);
}

//------------------------------------------------------------------------
// Exponential, stitching, identity
//------------------------------------------------------------------------

TEST(ExponentialFunction, InterpolatesAndClips) {
  TestDoc doc;
  // With N = 1 the result runs straight from C0 to C1, so the output equals the input.
  FuncHolder h(parseText(doc, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>", 1, 1));
  ASSERT_NE(h.f, nullptr);
  double in = 0.25, out;
  h.f->transform(&in, &out);
  EXPECT_DOUBLE_EQ(out, 0.25);
  in = 2;
  // The input is clipped to the domain first: 2 is evaluated as 1.
  h.f->transform(&in, &out);
  EXPECT_DOUBLE_EQ(out, 1);

  FuncHolder q(
      parseText(doc, "<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [1 0 1] /N 2 /Range [0 1 0 1 0 0.5] >>", 1, 3));
  ASSERT_NE(q.f, nullptr);
  double o3[3];
  in = 0.5;
  // With N = 2 the weight is 0.5 * 0.5 = 0.25. Outputs that rise from 0 to 1 give 0.25, the one
  // that falls from 1 to 0 gives 0.75, and the third stays under its range limit of 0.5.
  q.f->transform(&in, o3);
  EXPECT_DOUBLE_EQ(o3[0], 0.25);
  EXPECT_DOUBLE_EQ(o3[1], 0.75);
  EXPECT_DOUBLE_EQ(o3[2], 0.25);
  // Without C0 and C1 the function has one output that runs from 0 to 1.
  FuncHolder d(parseText(doc, "<< /FunctionType 2 /Domain [0 1] /N 1 >>", 1, 1));
  ASSERT_NE(d.f, nullptr);
  in = 0.75;
  d.f->transform(&in, &out);
  EXPECT_DOUBLE_EQ(out, 0.75);
}

TEST(StitchingFunction, SelectsSubfunctionsByBounds) {
  TestDoc doc;
  std::string f = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
  FuncHolder h(parseText(
      doc, "<< /FunctionType 3 /Domain [0 1] /Functions [" + f + " " + f + "] /Bounds [0.5] /Encode [0 1 0 1] >>", 1,
      1));
  ASSERT_NE(h.f, nullptr);
  // An input equal to a bound belongs to the interval that starts there. So 0.5 goes to the second
  // subfunction, is encoded as 0 and gives 0; assigned to the first it would give 1.
  double in = 0.5, out;
  h.f->transform(&in, &out);
  EXPECT_DOUBLE_EQ(out, 0);
  in = 0.49;
  // Just below the bound, the first subfunction gets 0.49 / 0.5 = 0.98.
  h.f->transform(&in, &out);
  EXPECT_NEAR(out, 0.98, 1e-12);
  // The bound equals the end of the domain, so the second interval runs from 1 to 1 and has no
  // width. Scaling by that width would divide by zero; the input takes the lower encode value,
  // 0.4, instead.
  FuncHolder z(parseText(
      doc, "<< /FunctionType 3 /Domain [0 1] /Functions [" + f + " " + f + "] /Bounds [1] /Encode [0 1 0.4 1] >>", 1,
      1));
  ASSERT_NE(z.f, nullptr);
  // Evaluating through a copy also shows that the copy carries the subfunctions, bounds and
  // encoding along.
  FuncHolder c(z.f->copy());
  in = 5; // clipped to 1: the second subfunction, whose bounds coincide
  c.f->transform(&in, &out);
  EXPECT_DOUBLE_EQ(out, 0.4);
}

TEST(StitchingFunction, DeepNestingIsALoop) {
  TestDoc doc;
  // Each round wraps the function in a stitching function with a single part, which needs no
  // bounds. Eight wrappers are accepted and nine are refused, so the limit is pinned from both
  // sides.
  auto nest = [](int depth) {
    std::string f = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";
    for (int i = 0; i < depth; ++i) {
      f = "<< /FunctionType 3 /Domain [0 1] /Functions [" + f + "] /Bounds [] /Encode [0 1] >>";
    }
    return f;
  };
  {
    FuncHolder ok(parseText(doc, nest(8), 1, 1));
    EXPECT_NE(ok.f, nullptr);
  }
  ErrorCapture errs;
  FuncHolder bad(parseText(doc, nest(9), 1, 1));
  EXPECT_EQ(bad.f, nullptr);
  EXPECT_TRUE(errs.contains("Loop detected in function objects"));
}

TEST(IdentityFunction, NameNeedsMatchingCounts) {
  TestDoc doc;
  FuncHolder h(parseText(doc, "/Identity", 3, 3));
  ASSERT_NE(h.f, nullptr);
  // The values 2 and -3 lie outside 0 to 1 on purpose: identity has no domain or range to clip
  // them to.
  double in[3] = {0.1, 2, -3}, out[3];
  h.f->transform(in, out);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(h.f->getType(), -1);
  ErrorCapture errs;
  FuncHolder bad(parseText(doc, "/Identity", 1, 3));
  EXPECT_EQ(bad.f, nullptr);
  EXPECT_TRUE(errs.contains("Invalid use of identity function"));
}

//------------------------------------------------------------------------
// PostScript calculator
//------------------------------------------------------------------------

struct PSCase {
  const char *prog;
  std::vector<double> in;
  std::vector<double> out;
};

TEST(PostScriptFunction, EveryOperatorGroup) {
  // Inputs are on the stack when a program starts, and the outputs are what is left on top at the
  // end. Programs that don't pop the unused input 0 therefore list it as their first output. Among
  // the less obvious results, idiv truncates toward zero (7 by -2 is -3, remainder 1), halves
  // round away from zero, and a right shift brings in zero bits, so -8 by -1 gives 2147483644.
  // Sums that leave the 32-bit integer range become reals instead of wrapping.
  const PSCase cases[] = {
      // stack
      {"{ 2 copy add }", {1, 2}, {1, 2, 3}},
      {"{ pop 1 2 3 3 1 roll }", {0}, {3, 1, 2}},
      {"{ pop 1 2 3 0 1 roll }", {0}, {1, 2, 3}},
      {"{ pop 1 2 3 3 -1 roll }", {0}, {2, 3, 1}},
      {"{ dup exch pop 1 index }", {5, 6}, {5, 6, 5}},
      {"{ pop }", {4, 9}, {4}},
      // arithmetic
      {"{ 7 -2 idiv 7 -2 mod }", {0}, {0, -3, 1}},
      {"{ 3 4 add 2 sub 1.5 mul 4 div }", {0}, {0, 1.875}},
      {"{ -5 abs 3 neg }", {0}, {0, 5, -3}},
      {"{ 2147483647 1 add }", {0}, {0, 2147483648.0}},
      {"{ -2147483648 neg }", {0}, {0, 2147483648.0}},
      // math
      {"{ pop 90 sin 0 cos }", {0}, {1, 1}},
      {"{ pop 1 1 atan -1 0 atan }", {0}, {45, 270}},
      {"{ pop 16 sqrt 2 10 exp 100 log 1 ln }", {0}, {4, 1024, 2, 0}},
      // conversion and rounding
      {"{ pop 2.5 round -2.5 round 2.7 truncate -2.7 floor 2.1 ceiling }", {0}, {3, -3, 2, -3, 3}},
      {"{ pop 3.9 cvi 4 cvr }", {0}, {3, 4}},
      // bitwise and boolean
      {"{ pop 1 3 bitshift -8 -1 bitshift 12 10 and 12 10 or 12 10 xor 0 not }", {0}, {8, 2147483644, 8, 14, 6, -1}},
      {"{ pop true false and { 1 } { 0 } ifelse true false or { 1 } { 0 } ifelse }", {0}, {0, 1}},
      {"{ pop true not { 1 } { 0 } ifelse true true xor { 1 } { 0 } ifelse }", {0}, {0, 0}},
      // relational
      {"{ pop 1 1.0 eq { 1 } { 0 } ifelse 2 3 ne { 1 } { 0 } ifelse 3 2 gt { 1 } { 0 } ifelse "
       "2 2 ge { 1 } { 0 } ifelse 2.5 2 le { 1 } { 0 } ifelse 1 2 lt { 1 } { 0 } ifelse }",
       {0},
       {1, 1, 1, 1, 0, 1}},
      // conditionals
      {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {0.7}, {1}},
      {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {0.3}, {0}},
      {"{ dup 0 lt { neg } if }", {-4}, {4}},
      {"{ % comment\n dup mul }", {3}, {9}},
  };
  for (const PSCase &c : cases) {
    SCOPED_TRACE(c.prog);
    TestDoc doc;
    std::vector<double> out = evalPS(doc, c.prog, c.in, (int)c.out.size());
    // Stops here if the program was refused, because the loop below indexes out by position.
    ASSERT_EQ(out.size(), c.out.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_NEAR(out[i], c.out[i], 1e-9) << "output " << i;
    }
  }
}

TEST(PostScriptFunction, RangeClipsOutputs) {
  TestDoc doc;
  // The range ends at 0.5, so input 0.4 doubles to 0.8 and is cut to 0.5, while 0.1 gives 0.2
  // untouched.
  FuncHolder h(parseStream(doc, "<< /FunctionType 4 /Domain [0 1] /Range [0 0.5] >>", "{ 2 mul }", 1, 1));
  ASSERT_NE(h.f, nullptr);
  double in = 0.4, out;
  h.f->transform(&in, &out);
  EXPECT_DOUBLE_EQ(out, 0.5);
  in = 0.1;
  h.f->transform(&in, &out);
  EXPECT_DOUBLE_EQ(out, 0.2);
  FuncHolder c(h.f->copy());
  in = 0.2;
  c.f->transform(&in, &out);
  EXPECT_DOUBLE_EQ(out, 0.4);
}

// These programs are well formed and fail only when run. An error must still leave a finite number
// in the output, because transform has no return value to report failure with.
TEST(PostScriptFunction, RuntimeErrorsFailCleanly) {
  struct Case {
    const char *prog;
    const char *msg;
  };
  // Dividing -2147483648 by -1 has a result one above the largest 32-bit integer, which is
  // undefined in C++ just like division by zero, so both share one message. The copy count
  // 2147483647 checks that the stack test itself doesn't overflow. The last row has no message:
  // any finite result is accepted for it.
  const Case cases[] = {
      {"{ pop 1 0 idiv }", "Invalid integer division in PostScript function"},
      {"{ pop 1 0 mod }", "Invalid integer division in PostScript function"},
      {"{ pop -2147483648 -1 idiv }", "Invalid integer division in PostScript function"},
      {"{ pop -2147483648 -1 mod }", "Invalid integer division in PostScript function"},
      {"{ pop pop pop }", "Stack underflow in PostScript function"},
      {"{ pop true 1 add }", "Type mismatch in PostScript function"},
      {"{ pop 0 copy }", "Invalid copy param value"},
      {"{ pop 1 2147483647 copy }", "Stack underflow in PostScript function"},
      {"{ pop 1 5 index }", "Invalid index param value"},
      {"{ pop 1 2 -2147483648 roll }", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.prog);
    TestDoc doc;
    ErrorCapture errs;
    std::vector<double> out = evalPS(doc, c.prog, {0}, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(std::isfinite(out[0]));
    if (c.msg) {
      EXPECT_TRUE(errs.contains(c.msg));
    }
  }
}

TEST(PostScriptFunction, StackOverflowDropsValue) {
  std::string prog = "{";
  // The input plus 100 constants is more than the stack holds. All the constants are 1, so the top
  // is 1 no matter which of them were dropped.
  for (int i = 0; i < 100; ++i) {
    prog += " 1";
  }
  prog += " }";
  TestDoc doc;
  ErrorCapture errs;
  std::vector<double> out = evalPS(doc, prog, {7}, 1);
  EXPECT_TRUE(errs.contains("Stack overflow in PostScript function"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], 1);
}

TEST(PostScriptFunction, MalformedProgramsAreRefused) {
  // Opens 150 nested blocks after the outer one and closes just one. The depth limit has to stop
  // the parser before it reaches the end of the stream, or the message would be the one about an
  // unexpected end.
  std::string deep = "{ pop true";
  for (int i = 0; i < 150; ++i) {
    deep += " { true";
  }
  deep += " }";
  struct Case {
    std::string prog;
    const char *msg;
  };
  // An if or ifelse is only known once its blocks have been read, so the rows cover each mismatch:
  // two blocks before if, one before ifelse, and a block followed by some other operator or by
  // nothing.
  const Case cases[] = {
      {"{ 1 foo }", "Unknown operator 'foo' in PostScript function"},
      {"{ 1 2 add", "Unexpected end of PostScript function stream"},
      {"1 2 add }", "Expected '{' at start of PostScript function"},
      {"", "Expected '{' at start of PostScript function"},
      {"{ true { 1 } { 2 } if }", "Got 'if' operator with two blocks in PostScript function"},
      {"{ true { 1 } ifelse }", "Got 'ifelse' operator with one block in PostScript function"},
      {"{ true { 1 } add }", "Expected if/ifelse operator in PostScript function"},
      {"{ true { 1 }", "Unexpected end of PostScript function stream"},
      {deep, "PostScript function is nested too deeply"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.prog);
    TestDoc doc;
    ErrorCapture errs;
    FuncHolder h(parseStream(doc, psDict(1, 1), c.prog, 1, 1));
    EXPECT_EQ(h.f, nullptr);
    EXPECT_TRUE(errs.contains(c.msg));
  }
}

//------------------------------------------------------------------------
// Malformed dictionaries
//------------------------------------------------------------------------

TEST(FunctionParse, MalformedInputsAreRefused) {
  // Bounds come in pairs, so 65 numbers make 32 inputs with one left over, and 66 numbers make 33
  // outputs, one above the limit of 32.
  std::string d65 = "[", r66 = "[";
  for (int i = 0; i < 65; ++i) {
    d65 += " 0";
  }
  for (int i = 0; i < 66; ++i) {
    r66 += " 0";
  }
  d65 += "]";
  r66 += "]";
  struct Case {
    std::string dict;
    std::string data; // empty: a dictionary, not a stream
    int nIn, nOut;
    const char *msg;
  };
  // Rows go from the general entries through each function type. The two size rows differ in kind:
  // 65536 cubed is 2 to the 48th and overflows the entry count, while 8192 * 8192 = 67108864 fits
  // in an int but is above the table limit. In the row with 32 inputs the caller also asks for 32,
  // so the sampled limit of 16 is what refuses it.
  const Case cases[] = {
      {"/Foo", "", 1, 1, "Expected function dictionary or stream"},
      {"42", "", 1, 1, "Expected function dictionary or stream"},
      {"<< /Domain [0 1] >>", "", 1, 1, "Function type is missing or wrong type"},
      {"<< /FunctionType 1 /Domain [0 1] >>", "", 1, 1, "Unimplemented function type (1)"},
      {"<< /FunctionType 2 /N 1 >>", "", 1, 1, "Function is missing domain"},
      {"<< /FunctionType 2 /Domain [0 (x)] /N 1 >>", "", 1, 1, "Illegal value in function domain array"},
      {"<< /FunctionType 2 /Domain [0 1] /Range [0 /x] /N 1 >>", "", 1, 1, "Illegal value in function range array"},
      {"<< /FunctionType 2 /Domain [0 1] /Range " + r66 + " /N 1 >>", "", 1, -1,
       "Functions with more than 32 outputs are unsupported"},
      {"<< /FunctionType 2 /Domain [0 1 0 1] /N 1 >>", "", 2, 1, "Exponential function with more than one input"},
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /Range [0 1] /N 1 >>", "", 1, 1,
       "Function's C0 array is wrong length"},
      {"<< /FunctionType 2 /Domain [0 1] /C1 [0 0] /N 1 >>", "", 1, 1, "Function's C1 array is wrong length"},
      {"<< /FunctionType 2 /Domain [0 1] /C1 [/a] /N 1 >>", "", 1, 1, "Illegal value in function C1 array"},
      {"<< /FunctionType 2 /Domain [0 1] >>", "", 1, 1, "Function has missing or invalid N"},
      {"<< /FunctionType 2 /Domain [0 1] /N 1 >>", "", 1, 2, "Incorrect number of function inputs or outputs"},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [] /Bounds [] /Encode [] >>", "", 1, 1,
       "Missing 'Functions' entry in stitching function"},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] "
       "/Bounds [0.5] /Encode [0 1] >>",
       "", 1, 1, "Missing or invalid 'Bounds' entry in stitching function"},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] "
       "/Bounds [] /Encode [0] >>",
       "", 1, 1, "Missing or invalid 'Encode' entry in stitching function"},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >> "
       "<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >>] /Bounds [0.5] /Encode [0 1 0 1] >>",
       "", 1, -1, "Incompatible subfunctions in stitching function"},
      {"<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 >>", "\x01\x02", 1, -1,
       "Type 0 function is missing range"},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", "", 1, 1,
       "Type 0 function isn't a stream"},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8 >>", "xx", 1, 1,
       "Function has missing or invalid size array"},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8 >>", "xx", 1, 1,
       "Illegal non-positive value in function size array"},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2.5] /BitsPerSample 8 >>", "xx", 1, 1,
       "Illegal value in function size array"},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 0 >>", "xx", 1, 1,
       "Function has missing or invalid BitsPerSample"},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 33 >>", "xx", 1, 1,
       "Function has missing or invalid BitsPerSample"},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] >>", "xx", 1, 1,
       "Function has missing or invalid BitsPerSample"},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 /Encode [0 /x] >>", "xx", 1, 1,
       "Illegal value in function encode array"},
      {"<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [65536 65536 65536] "
       "/BitsPerSample 8 >>",
       "xx", 3, 1, "Integer overflow in sampled function setup"},
      {"<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [8192 8192] /BitsPerSample 8 >>", "xx", 2, 1,
       "Sampled function table is too large"},
      {"<< /FunctionType 0 /Domain " + d65 + " /Range [0 1] /Size [2] /BitsPerSample 8 >>", "xx", 32, 1,
       "Sampled functions with more than 16 inputs are unsupported"},
      {"<< /FunctionType 4 /Domain [0 1] >>", "{ }", 1, -1, "Type 4 function is missing range"},
      {"<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "", 1, 1, "Type 4 function isn't a stream"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dict);
    TestDoc doc;
    ErrorCapture errs;
    // Rows that expect "isn't a stream" leave data empty, so that the same dictionary arrives
    // without a stream around it.
    bool isStream = !c.data.empty();
    FuncHolder h(isStream ? parseStream(doc, c.dict, c.data, c.nIn, c.nOut) : parseText(doc, c.dict, c.nIn, c.nOut));
    EXPECT_EQ(h.f, nullptr);
    EXPECT_TRUE(errs.contains(c.msg)) << (errs.count() ? errs.messages()[0].text : "");
  }
}

//------------------------------------------------------------------------
// Functions through the document cache
//------------------------------------------------------------------------

TEST(FunctionParse, CachedFunctionIsCheckedLikeAFreshOne) {
  zztest::ContentDoc cachingDoc(""); // any document: its function cache is used
  XRef *xref = cachingDoc.xref();
  TestDoc doc;
  doc.set(7, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>");
  Object ref = doc.ref(7);
  // The function has to be parsed through a reference, since the object number is what the cache
  // can recognise it by.
  Function *f1 = Function::parse(&ref, xref, 1, 3, 0);
  ASSERT_NE(f1, nullptr);
  Function *f2 = Function::parse(&ref, xref, 1, 3, 0);
  EXPECT_EQ(f1, f2);
  // Three references exist: f1, f2 and the one the cache keeps.
  EXPECT_EQ(f1->getRefCnt(), 3);
  ErrorCapture errs;
  // A Separation over DeviceCMYK naming the same 3-output function.
  Function *f3 = Function::parse(&ref, xref, 1, 4, 0);
  EXPECT_EQ(f3, nullptr);
  EXPECT_TRUE(errs.contains("Incorrect number of function inputs or outputs"));
  // The refused request must give back the reference it took on the cached function, so the count
  // is still 3.
  EXPECT_EQ(f1->getRefCnt(), 3);
  // These drop the two references handed out above; the one held by the cache isn't the test's to
  // release.
  f1->decRefCnt();
  f2->decRefCnt();
}

TEST(FunctionEval, SharedFunctionsEvaluateOnSeveralThreads) {
  TestDoc doc;
  FuncHolder ps(parseStream(doc, "<< /FunctionType 4 /Domain [0 1] /Range [0 2] >>", "{ 2 mul }", 1, 1));
  FuncHolder sampled(parseStream(doc, "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
                                 std::string("\x00\xff", 2), 1, 1));
  // Both pointers are checked before any thread starts, because the workers use them without a
  // test.
  ASSERT_TRUE(ps.f && sampled.f);
  // Workers only count mismatches, and the single check follows the joins, so the counter is the
  // only thing they write in common.
  std::atomic<int> wrong{0};
  auto work = [&](int seed) {
    for (int i = 0; i < 2000; ++i) {
      // Steps through 0.00 to 1.00 in hundredths. Since 7 and 101 share no factor, each thread
      // meets all 101 values, and the seeds make the threads ask for different inputs at the same
      // step. Evaluation state shared between calls would then show up as the result for another
      // thread's input.
      double in = ((i * 7 + seed) % 101) / 100.0, out;
      ps.f->transform(&in, &out);
      if (std::fabs(out - 2 * in) > 1e-12) {
        ++wrong;
      }
      // Two samples, 0 and 255, make a straight line, so the output must equal the input.
      sampled.f->transform(&in, &out);
      if (std::fabs(out - in) > 1e-12) {
        ++wrong;
      }
    }
  };
  std::thread t1(work, 1), t2(work, 2), t3(work, 3);
  // The workers refer to locals of this test, so all three have to finish before it returns.
  t1.join();
  t2.join();
  t3.join();
  EXPECT_EQ(wrong.load(), 0);
}
