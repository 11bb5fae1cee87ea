// The content tokenizer: objects, operators with their operands, recovery
// from broken arrays and dictionaries, the operand limit, the three reading
// modes and inline-image streams.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/core/Object.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/interp/ContentStreamParser.h"
#include "util/GString.h"

using zztest::ErrorCapture;

namespace {

// Renders one object as text, calling itself for the elements of arrays and dictionaries, so that
// a test can compare a whole operand list with a single literal. The marks keep types apart: 3 is
// an integer, r3 a real, (A) a string and /A a name. A type without a case here shows just its
// type name.
std::string describe(Object *o) {
  char buf[64];
  switch (o->getType()) {
  case objBool: return o->getBool() ? "true" : "false";
  case objInt: return std::to_string(o->getInt());
  // Ten significant digits are printed, so 1.1234567891 is expected as r1.123456789.
  case objReal: snprintf(buf, sizeof(buf), "r%.10g", o->getReal()); return buf;
  case objString: {
    std::string s = "(";
    for (int i = 0; i < o->getString()->getLength(); ++i) {
      // Unsigned, because a negative char would be widened for %02x and print as ffffffff instead
      // of ff.
      unsigned char c = (unsigned char)o->getString()->getChar(i);
      if (c >= 0x20 && c < 0x7f) {
        s += (char)c;
      } else {
        snprintf(buf, sizeof(buf), "\\x%02x", c);
        s += buf;
      }
    }
    return s + ")";
  }
  case objName: return std::string("/") + o->getName();
  case objNull: return "null";
  case objError: return "error";
  case objArray: {
    std::string s = "[";
    for (int i = 0; i < o->arrayGetLength(); ++i) {
      Object e;
      o->arrayGetNF(i, &e);
      s += (i ? " " : "") + describe(&e);
    }
    return s + "]";
  }
  case objDict: {
    std::string s = "<<";
    for (int i = 0; i < o->dictGetLength(); ++i) {
      Object v;
      o->dictGetValNF(i, &v);
      s += std::string(" /") + o->dictGetKey(i) + " " + describe(&v);
    }
    return s + " >>";
  }
  default: return o->getTypeName();
  }
}

// Every operator with its operands: "op(a b c)" per operator, joined by
// spaces.
std::string ops(const std::string &content) {
  ContentStreamParser p(nullptr, new GString(content.data(), (int)content.size()));
  Object args[ContentStreamParser::maxArgs];
  int n;
  std::string out;
  // A null operator ends the loop. Operands that no operator follows are therefore not shown:
  // "/A#4" alone gives an empty result.
  while (const char *op = p.getOp(args, n)) {
    std::string s = std::string(op) + "(";
    for (int i = 0; i < n; ++i) {
      s += (i ? " " : "") + describe(&args[i]);
      // The next getOp() fills the same slots again, so what they hold is released first.
      args[i].free();
    }
    out += (out.empty() ? "" : " ") + s + ")";
  }
  return out;
}

struct Case {
  const char *content;
  const char *ops;
  const char *message; // one message expected, or nullptr for none
};

// Runs each case under an ErrorCapture of its own, so counts start from zero. A case with a
// message requires that text exactly once but tolerates other messages beside it; a case without
// one requires complete silence.
void runCases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    ErrorCapture ec;
    EXPECT_EQ(ops(c.content), c.ops) << c.content;
    if (c.message) {
      EXPECT_EQ(ec.count(c.message), 1) << c.content << ": " << ec.all();
    } else {
      EXPECT_EQ(ec.count(), 0u) << c.content << ": " << ec.all();
    }
  }
}

} // namespace

// These cases pin how odd numbers read. A minus inside a number does not start a new one: "12-5"
// gives the single operand 12. 4294967297 is 2^32 + 1 and so wraps to 1.
TEST(ContentStreamParser, Numbers) {
  runCases({
      {"12-5 w", "w(12)", nullptr},
      {"--5 w", "w(0)", nullptr},
      {"--5.5 w", "w(r-5.5)", nullptr},
      {".5 -.25 +3 -7 w", "w(r0.5 r-0.25 3 -7)", nullptr},
      {"1.1234567891 w", "w(r1.123456789)", nullptr},
      {"5.-3 w", "w(r5.3)", "Badly formatted number"},
      {"- + . w", "w(0 0 r0)", nullptr},
      // 32-bit arithmetic without an overflow test.
      {"4294967297 w", "w(1)", nullptr},
  });
}

// Octal escapes take at most three digits: \0101 is byte 8 followed by the character 1, and \777
// (511) keeps its low eight bits, ff. A missing last hex digit counts as 0, so <41 4> ends in 40,
// the character @. In names, #zz stays as written, while #4z becomes @ and is reported.
TEST(ContentStreamParser, StringsNamesAndOtherTokens) {
  runCases({
      {"(a\\053b) Tj", "Tj((a+b))", nullptr},
      {"(a(b)c) Tj", "Tj((a(b)c))", nullptr},
      {"(a\\\nb\\\r\nc) Tj", "Tj((abc))", nullptr},
      {"(a\rb\r\nc) Tj", "Tj((a\\x0ab\\x0ac))", nullptr},
      {"(\\n\\r\\t\\b\\f\\(\\)\\\\\\q) Tj", "Tj((\\x0a\\x0d\\x09\\x08\\x0c()\\q))", nullptr},
      {"(\\0101\\777) Tj", "Tj((\\x081\\xff))", nullptr},
      {"(abc", "", "Unterminated string"},
      {"<41 4> Tj", "Tj((A@))", nullptr},
      {"<4g1> Tj", "Tj((A))", "Illegal character <67> in hex string"},
      {"<41", "", "Unterminated hex string"},
      {"/A#42 /A#zz /#20x /A#4z Do", "Do(/AB /A#zz / x /A@)", "Illegal digit in hex char in name"},
      {"/A#4", "", "Illegal digit in hex char in name"},
      {"true false null 1 d0", "d0(true false null 1)", nullptr},
      {") m", "m(error)", "Illegal character ')'"},
      {"> m", "m(error)", "Illegal character '>'"},
      {"1 % a comment ) (\n2 m", "m(1 2)", nullptr},
      {"1 2m", "m(1 2)", nullptr},
  });
  // Names and strings on both sides of the parser's 128-byte piece.
  for (size_t n : {0, 1, 127, 128, 129, 256, 300}) {
    // Length 0 gives an empty name and an empty string, which must still arrive as operands; 256
    // fills exactly two pieces.
    const std::string text(n, 'n');
    EXPECT_EQ(ops("/" + text + " (" + text + ") Do"), "Do(/" + text + " (" + text + "))") << n;
  }
  ErrorCapture ec;
  EXPECT_EQ(ops("{ } m"), "m(error error)");
  EXPECT_EQ(ec.count("Illegal character '{'"), 1);
  EXPECT_EQ(ec.count("Illegal character '}'"), 1);
}

TEST(ContentStreamParser, CommandTokens) {
  ErrorCapture ec;
  // Two characters over the limit: they must vanish, not turn up as an operator of their own
  // before the 2.
  std::string longOp(130, 'x');
  // The first 128 characters are kept.
  EXPECT_EQ(ops("1 " + longOp + " 2 m"), std::string(128, 'x') + "(1) m(2)");
  EXPECT_EQ(ec.count("Command token too long"), 1);
  // Short tokens are NUL-padded to four bytes, so that they pack as keys.
  ContentStreamParser p(nullptr, new GString("ab"));
  Object args[ContentStreamParser::maxArgs];
  int n;
  const char *op = p.getOp(args, n);
  ASSERT_NE(op, nullptr);
  // Both strings are built with an explicit length, since one made from a plain C string would
  // stop at the first NUL and leave the padding unchecked.
  EXPECT_EQ(std::string(op, 4), std::string("ab\0\0", 4));
}

// An operator inside an open array dissolves it into plain operands, whereas an open dictionary is
// closed and passed on whole. In "[1 2 ) 3] TJ" the array closes early as [1 2], the 3 becomes an
// operand, and the stray ] is read as an operator that takes both, leaving TJ with none.
TEST(ContentStreamParser, BrokenArraysAndDictionaries) {
  runCases({
      {"[1 2 3 re", "re(1 2 3)", "No end of array"},
      {"[1 (a) /N] TJ", "TJ([1 (a) /N])", nullptr},
      {"[1 2 ) 3] TJ", "]([1 2] 3) TJ()", "No end of array"},
      {"<< /A 1 BDC", "BDC(<< /A 1 >>)", "No end of dictionary"},
      {"/P << /A 1 /B [2] >> BDC", "BDC(/P << /A 1 /B [2] >>)", nullptr},
      {"<< 1 /A 2 >> BDC", "BDC(<< /A 2 >>)", "Dictionary key must be a name object"},
      {"<< /A >> /B BDC", "BDC(<< >> /B)", nullptr},
      {"<< /A 1", "", "End of file inside dictionary"},
  });
  // The illegal byte ends the array and is not kept; the rest is read on.
  ErrorCapture ec;
  // The table above has already compared the result; this run only counts the second message,
  // which a case has no room for.
  ops("[1 2 ) 3] TJ");
  EXPECT_EQ(ec.count("Illegal character ')'"), 1);
}

TEST(ContentStreamParser, ArraysNestAtMost500Deep) {
  ErrorCapture ec;
  std::string deep = std::string(501, '[') + std::string(501, ']') + " TJ";
  ContentStreamParser p(nullptr, new GString(deep.c_str()));
  Object args[ContentStreamParser::maxArgs];
  int n;
  const char *op = p.getOp(args, n);
  ASSERT_NE(op, nullptr);
  ASSERT_EQ(n, 1);
  // Down 499 arrays, the innermost bracket reads as null.
  Object *o = &args[0];
  Object cur;
  // Walks on a copy, so that args[0] stays intact until it is freed at the end.
  o->copy(&cur);
  int depth = 0;
  // Each pass steps into the only element. The 500th array holds null where the 501st bracket
  // stood, which ends the loop at depth 500.
  while (cur.isArray() && cur.arrayGetLength() == 1) {
    Object next;
    cur.arrayGetNF(0, &next);
    cur = std::move(next);
    ++depth;
  }
  EXPECT_EQ(depth, 500);
  EXPECT_TRUE(cur.isNull());
  EXPECT_EQ(ec.count(), 0u) << ec.all();
  args[0].free();
}

// Fault mended: a 33rd operand used to end the whole stream.
TEST(ContentStreamParser, SurplusOperandsAreDroppedAndTheStreamGoesOn) {
  ErrorCapture ec;
  std::string content;
  // Each operand's value is its position, so the values show which ones survived: of 40, the first
  // 8 go and 9 to 40 remain.
  for (int i = 1; i <= 40; ++i) content += std::to_string(i) + " ";
  content += "m 7 8 l";
  ContentStreamParser p(nullptr, new GString(content.c_str()));
  Object args[ContentStreamParser::maxArgs];
  int n;
  const char *op = p.getOp(args, n);
  ASSERT_NE(op, nullptr);
  EXPECT_STREQ(op, "m");
  // The 32 operands right before the operator are kept.
  ASSERT_EQ(n, 32);
  EXPECT_EQ(args[0].getInt(), 9);
  EXPECT_EQ(args[31].getInt(), 40);
  for (int i = 0; i < n; ++i) args[i].free();
  EXPECT_EQ(ec.count("Too many args in content stream"), 1);
  op = p.getOp(args, n);
  ASSERT_NE(op, nullptr);
  EXPECT_STREQ(op, "l");
  EXPECT_EQ(n, 2);
  for (int i = 0; i < n; ++i) args[i].free();
  EXPECT_EQ(p.getOp(args, n), nullptr);

  // Elements of a broken array count the same way.
  ec.clear();
  // The array is never closed, so "re" turns its 35 elements into operands; the first 3 are
  // dropped and the list starts at 4.
  std::string arr = "[";
  for (int i = 1; i <= 35; ++i) arr += std::to_string(i) + " ";
  EXPECT_EQ(ops(arr + "re").substr(0, 12), "re(4 5 6 7 8");
  EXPECT_EQ(ec.count("Too many args in content stream"), 1);
}

namespace {

// A document whose objects 10 and 11 are streams and 12 an array of both.
struct TwoStreams {
  TwoStreams() {
    zztest::PdfBuilder b;
    b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
    b.addObject("<< /Type /Page /Parent 2 0 R >>", 3);
    // The streams end without a line break, so any LF in the text read back comes from the parser.
    b.addStream("", "1 w", 10);
    b.addStream("", "2 J", 11);
    b.addObject("[10 0 R 5 11 0 R]", 12);
    b.addObject("[10 0 R 11 0 R]", 13);
    doc = std::make_unique<PDFDoc>(zztest::memStream(b.finishClassic("/Root 1 0 R")));
  }
  // Reads the content object to its end in the given mode. Each position is taken after its
  // character, so the first is 1; positions are appended, and the caller must clear the vector
  // between reads.
  std::string read(int num, int whole, int *valid, std::vector<int> *positions = nullptr) {
    Object ref;
    ref.initRef(num, 0);
    ContentStreamParser p(doc->getXRef(), &ref, whole);
    *valid = p.isOk();
    std::string s;
    int c;
    while ((c = p.getChar()) != EOF) {
      s += (char)c;
      if (positions) positions->push_back(p.getPos());
    }
    return s;
  }
  std::unique_ptr<PDFDoc> doc;
};

} // namespace

TEST(ContentStreamParser, WholeAndStreamedModes) {
  TwoStreams t;
  ASSERT_TRUE(t.doc->isOk());
  int valid;
  std::vector<int> pos;
  // Whole-stream mode puts an LF after each stream, the last included: 3 + 1 + 3 + 1 = 8 bytes.
  // Streamed mode only separates them, which gives 7.
  EXPECT_EQ(t.read(13, 1, &valid, &pos), "1 w\n2 J\n");
  EXPECT_TRUE(valid);
  EXPECT_EQ(pos.back(), 8);
  pos.clear();
  EXPECT_EQ(t.read(13, 0, &valid, &pos), "1 w\n2 J");
  EXPECT_TRUE(valid);
  // Positions count the LF between the streams.
  EXPECT_EQ(pos, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));

  // A non-stream element: whole-stream mode reads nothing, streamed mode
  // skips it.
  ErrorCapture ec;
  t.read(12, 1, &valid);
  EXPECT_FALSE(valid);
  EXPECT_EQ(ec.count("Invalid object type for content stream"), 1);
  ec.clear();
  EXPECT_EQ(t.read(12, 0, &valid), "1 w\n2 J");
  EXPECT_TRUE(valid);
  EXPECT_EQ(ec.count(), 0u);
  // Anything else: whole-stream mode is invalid, streamed mode empty.
  t.read(1, 1, &valid);
  EXPECT_FALSE(valid);
  EXPECT_EQ(t.read(1, 0, &valid), "");
  // In streamed mode isOk() does not reveal that there was nothing to read.
  EXPECT_TRUE(valid);
}

TEST(ContentStreamParser, InlineImageDictionaries) {
  struct ImgCase {
    const char *content;
    const char *dict;
    // Unfiltered data includes the closing EI, as nothing here stops at it; the /AHx data ends at
    // its > mark.
    const char *data; // the bytes that follow, up to the end
    const char *message;
  } cases[] = {
      {"/W 1 /H 1 /BPC 1 /IM true ID \x80 EI", "<< /W 1 /H 1 /BPC 1 /IM true /Inline true >>", "\x80 EI", nullptr},
      {"/W 2 /F /AHx ID\r\n4142> EI", "<< /W 2 /F /AHx /Inline true >>", "AB", nullptr},
      {"1 /W 2 ID xy", "<< /W 2 /Inline true >>", "xy", "Inline image dictionary key must be a name object"},
      // A key without a value: the data starts right there.
      {"/W EI", "<< /Inline true >>", "", nullptr},
  };
  for (const ImgCase &c : cases) {
    ErrorCapture ec;
    ContentStreamParser p(nullptr, new GString(c.content));
    // The caller owns the stream returned and deletes it below. The result is null when the
    // content ends before the dictionary does.
    Stream *s = p.buildImageStream();
    ASSERT_NE(s, nullptr) << c.content;
    Object d;
    d.initDict(s->getDict());
    EXPECT_EQ(describe(&d), c.dict) << c.content;
    std::string data;
    s->reset();
    // An int, so that EOF stays distinct from every byte value.
    int ch;
    while ((ch = s->getChar()) != EOF) data += (char)ch;
    EXPECT_EQ(data, c.data) << c.content;
    delete s;
    // Unlike in runCases(), a null message means that messages are not checked.
    if (c.message) {
      EXPECT_EQ(ec.count(c.message), 1) << c.content << ": " << ec.all();
    }
  }
  ErrorCapture ec;
  ContentStreamParser p(nullptr, new GString("/W 1 /H"));
  EXPECT_EQ(p.buildImageStream(), nullptr);
  EXPECT_EQ(ec.count("End of file in inline image"), 1);
}
