/*
 * Feeds byte strings to Lexer and compares the tokens that come back with expected text. describe
 * turns one Object into a short string, tokens gathers these up to the end of input, and lex does
 * both for a single in-memory stream, so the tables read as plain input and output. The table test
 * also holds the engine's messages against a list, in order. The separate tests after the tables
 * cover the end of input, exact reals, positions, input spread over an array of streams, and very
 * long input.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "StreamTestUtil.h"
#include "pdf/core/Lexer.h"
#include "util/GString.h"

using zztest::memStream;

namespace {

// Goes by the string's length and not by a terminator, so a zero byte shows up: (\0a) gives 0061.
// The cast to unsigned char keeps bytes from 0x80 up from becoming negative indexes into digits.
std::string hexBytes(const GString *s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < s->getLength(); ++i) {
    unsigned char b = (unsigned char)s->getCString()[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// A token as text: "int 5", "real -0.5", "str 'ab'", "hex 901f", "name A",
// "cmd <<", "bool 1", "null", "error", "eof".
std::string describe(const Object &obj) {
  char buf[64];
  switch (obj.getType()) {
  case objInt: return "int " + std::to_string(obj.getInt());
  // Ten significant digits, so 3.1234567891234 shows as 3.123456789. Comparing the full value is
  // left to RealsReadExactly.
  case objReal: snprintf(buf, sizeof(buf), "real %.10g", obj.getReal()); return buf;
  case objString: {
    const GString *s = obj.getString();
    // One byte outside 0x20 to 0x7e switches the whole string to the hex form. An empty string has
    // no such byte and prints as str ''.
    bool printable = true;
    for (int i = 0; i < s->getLength(); ++i) {
      unsigned char b = (unsigned char)s->getCString()[i];
      printable &= b >= 0x20 && b < 0x7f;
    }
    if (printable) {
      return "str '" + std::string(s->getCString(), (size_t)s->getLength()) + "'";
    }
    return "hex " + hexBytes(s);
  }
  case objName: return std::string("name ") + obj.getName();
  case objCmd: return std::string("cmd ") + obj.getCmd();
  case objBool: return obj.getBool() ? "bool 1" : "bool 0";
  case objNull: return "null";
  case objError: return "error";
  case objEOF: return "eof";
  default: return obj.getTypeName();
  }
}

// Every token of the input up to and including the first "eof".
std::vector<std::string> tokens(Lexer &lexer) {
  std::vector<std::string> out;
  // The cap ends the loop even if eof does not come; the list then lacks its last entry and the
  // comparison with the expected tokens fails.
  for (int i = 0; i < 1000; ++i) {
    Object obj;
    lexer.getObj(&obj);
    out.push_back(describe(obj));
    if (obj.isEOF()) {
      break;
    }
  }
  return out;
}

// Each input gets a fresh lexer, so no state carries over from one table row to the next.
std::vector<std::string> lex(const std::string &input) {
  Lexer lexer(nullptr, memStream(input));
  return tokens(lexer);
}

// One table row. An empty messages list is a claim too: Tokens compares the whole list, so a
// message that is not listed fails the row.
struct LexCase {
  std::string input;
  std::vector<std::string> expected;
  std::vector<std::string> messages; // every engine message, in order
};

// GoogleTest finds this through the namespace of LexCase and uses it to show the parameter. The
// cut at 40 bytes keeps rows with hundreds of repeated characters readable.
void PrintTo(const LexCase &c, std::ostream *os) { *os << '"' << c.input.substr(0, 40) << '"'; }

class LexerTable : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerTable, Tokens) {
  const LexCase &c = GetParam();
  // Set up before the lexer runs, so that messages raised while reading end up in it.
  zztest::ErrorCapture log;
  EXPECT_EQ(lex(c.input), c.expected);
  std::vector<std::string> messages;
  for (const zztest::ErrorCapture::Message &m : log.messages()) {
    messages.push_back(m.text);
  }
  EXPECT_EQ(messages, c.messages);
}

// Integers wrap modulo 2 to the 32: 4294967301 is 4294967296 + 5 and reads as 5, and 2147483648
// reads as -2147483648. A minus sign inside an integer ends its value, and the digits after it are
// dropped, as in 50-100. Inside a real it is skipped with a message and the digits go on, so 1.5-2
// gives 1.52. A second point ends the real and starts another one.
const LexCase numberCases[] = {
    {"0 17 +17 -17", {"int 0", "int 17", "int 17", "int -17", "eof"}, {}},
    {"--5", {"int 0", "eof"}, {}},
    {"--5.5", {"real -5.5", "eof"}, {}},
    {"-.5 +.5 .5 5.", {"real -0.5", "real 0.5", "real 0.5", "real 5", "eof"}, {}},
    {"- + .", {"int 0", "int 0", "real 0", "eof"}, {}},
    {"50-100 7", {"int 50", "int 7", "eof"}, {}},
    {"3.1234567891234", {"real 3.123456789", "eof"}, {}},
    {"4294967301", {"int 5", "eof"}, {}},
    {"2147483648 -2147483648 2147483647", {"int -2147483648", "int -2147483648", "int 2147483647", "eof"}, {}},
    {"99999999999999999999", {"int 1661992959", "eof"}, {}},
    {"1.5-2", {"real 1.52", "eof"}, {"Badly formatted number"}},
    {"12abc", {"int 12", "cmd abc", "eof"}, {}},
    {"1.2.3", {"real 1.2", "real 0.3", "eof"}, {}},
    {"007", {"int 7", "eof"}, {}},
    // No exponents in PDF: the "e" starts a keyword.
    {"1e5 1.5E3", {"int 1", "cmd e5", "real 1.5", "cmd E3", "eof"}, {}},
    {"5", {"int 5", "eof"}, {}}, // input ends inside the number
};
INSTANTIATE_TEST_SUITE_P(Numbers, LexerTable, ::testing::ValuesIn(numberCases));

// Octal escapes take at most three digits and keep the low byte: \1234 is \123, which is 83 or S,
// followed by a plain 4, and \777 is 511, cut to ff. A raw CR or CR LF becomes one LF, while a
// line end after a backslash disappears. An odd last hex digit is padded with zero, so 901FA ends
// in a0, and in <4G> the G is reported and the lone 4 becomes 0x40, the @ sign.
const LexCase stringCases[] = {
    {"(abc)", {"str 'abc'", "eof"}, {}},
    {"()", {"str ''", "eof"}, {}},
    {"(a(b)c)", {"str 'a(b)c'", "eof"}, {}},
    {"(a\\(b\\)c\\\\)", {"str 'a(b)c\\'", "eof"}, {}},
    {"(\\101)", {"str 'A'", "eof"}, {}},
    {"(\\777)", {"hex ff", "eof"}, {}},
    {"(\\1234)", {"str 'S4'", "eof"}, {}},
    {"(\\0a)", {"hex 0061", "eof"}, {}},
    {"(\\n\\r\\t\\b\\f)", {"hex 0a0d09080c", "eof"}, {}},
    {"(\\q\\))", {"str 'q)'", "eof"}, {}},
    {"(a\\\nb)", {"str 'ab'", "eof"}, {}},
    {"(a\\\r\nb)", {"str 'ab'", "eof"}, {}},
    {"(a\\\rb)", {"str 'ab'", "eof"}, {}},
    {"(a\rb\r\nc\nd)", {"hex 610a620a630a64", "eof"}, {}},
    {"(abc", {"str 'abc'", "eof"}, {"Unterminated string"}},
    {"(ab\\", {"str 'ab'", "eof"}, {"Unterminated string"}},
    {"((a)", {"str '(a)'", "eof"}, {"Unterminated string"}},
    {"(" + std::string(300, 'x') + ")", {"str '" + std::string(300, 'x') + "'", "eof"}, {}},
    {"<901FA>", {"hex 901fa0", "eof"}, {}},
    {"<41 42\n4a>", {"str 'ABJ'", "eof"}, {}},
    {"<>", {"str ''", "eof"}, {}},
    {"<4G>", {"str '@'", "eof"}, {"Illegal character <47> in hex string"}},
    {"<414", {"str 'A@'", "eof"}, {"Unterminated hex string"}},
    {"<" + std::string(400, 'a') + ">", {"hex " + std::string(400, 'a'), "eof"}, {}},
};
INSTANTIATE_TEST_SUITE_P(Strings, LexerTable, ::testing::ValuesIn(stringCases));

// An escaped slash belongs to the name and does not end it. With no hex digit after it the # stays
// as text, and with just one the digit is the byte's value, so #4x gives 0x04 and then x. That is
// why #0 followed by a space brings two messages: the escape is short, and its value is the null
// character, which turns the whole name into an error token.
const LexCase nameCases[] = {
    {"/Type", {"name Type", "eof"}, {}},
    {"/A#20B", {"name A B", "eof"}, {}},
    {"/A#2f#2F", {"name A//", "eof"}, {}},
    {"/A#00", {"error", "eof"}, {"Null character in name"}},
    {"/A#0 x", {"error", "cmd x", "eof"}, {"Invalid hex escape in name", "Null character in name"}},
    {"/A#zz", {"name A#zz", "eof"}, {"Invalid hex escape in name"}},
    {"/A#4", {"name A\x04", "eof"}, {"Invalid hex escape in name"}},
    {"/A#4x", {"name A\x04x", "eof"}, {"Invalid hex escape in name"}},
    {"/ /", {"name ", "name ", "eof"}, {}},
    {"/a/b(c)", {"name a", "name b", "str 'c'", "eof"}, {}},
    {"/" + std::string(300, 'n'), {"name " + std::string(300, 'n'), "eof"}, {}},
};
INSTANTIATE_TEST_SUITE_P(Names, LexerTable, ::testing::ValuesIn(nameCases));

// A keyword is matched whole, so truex is not the boolean. The run of 200 bytes comes out as 127
// and then 72; the byte at the split is consumed and is in neither token. A stray delimiter costs
// one error token and lexing goes on behind it, as the row with 1 after > shows.
const LexCase keywordCases[] = {
    {"true false null", {"bool 1", "bool 0", "null", "eof"}, {}},
    {"truex obj R", {"cmd truex", "cmd obj", "cmd R", "eof"}, {}},
    {"<<>>[]", {"cmd <<", "cmd >>", "cmd [", "cmd ]", "eof"}, {}},
    {std::string(200, 'k'),
     {"cmd " + std::string(127, 'k'), "cmd " + std::string(72, 'k'), "eof"},
     {"Command token too long"}},
    {")", {"error", "eof"}, {"Illegal character ')'"}},
    {"{}", {"error", "error", "eof"}, {"Illegal character '{'", "Illegal character '}'"}},
    {"> 1", {"error", "int 1", "eof"}, {"Illegal character '>'"}},
    {"\x80\xff", {"cmd \x80\xff", "eof"}, {}},
};
INSTANTIATE_TEST_SUITE_P(Keywords, LexerTable, ::testing::ValuesIn(keywordCases));

// The row with the null byte passes its length, since a plain literal would end at the null, and
// it is split in two so that \0 and 2 do not merge into one octal escape. A comment ends at CR as
// well as at LF.
const LexCase spaceCases[] = {
    {"", {"eof"}, {}},
    {" \t\r\n\f", {"eof"}, {}},
    {std::string("1\0"
                 "2",
                 3),
     {"int 1", "int 2", "eof"},
     {}},
    {"% comment\n5", {"int 5", "eof"}, {}},
    {"%c\r6 %x", {"int 6", "eof"}, {}},
    {"1%c\n%d\n2", {"int 1", "int 2", "eof"}, {}},
};
INSTANTIATE_TEST_SUITE_P(Spaces, LexerTable, ::testing::ValuesIn(spaceCases));

} // namespace

TEST(Lexer, EofRepeatsForever) {
  std::string data = "x";
  Lexer lexer(nullptr, memStream(data));
  Object obj;
  lexer.getObj(&obj);
  EXPECT_TRUE(obj.isCmd("x"));
  for (int i = 0; i < 3; ++i) {
    lexer.getObj(&obj);
    EXPECT_TRUE(obj.isEOF());
  }
  // Once the input is used up there is no current stream, so the position is -1 and not the
  // input's length.
  EXPECT_EQ(lexer.getPos(), -1);
  EXPECT_EQ(lexer.getStream(), nullptr);
}

// Reals come back exactly as written: the value nearest the decimal text,
// whatever the number of fraction digits (the writer prints the shortest
// text that reads back the same). An integer part beyond nine digits wraps
// as integers do.
TEST(Lexer, RealsReadExactly) {
  // These are compared for equality, without a tolerance. In the last row 12345678901 keeps its
  // low 32 bits, 3755744309, which is -539222987 as an int; adding the fraction gives
  // -539222986.5.
  const std::pair<std::string, double> cases[] = {
      {"0.0000152587890625", 1.0 / 65536},
      {"0.0000015", 1.5e-6},
      {"0.699997", 0.699997},
      {"12345.678901", 12345.678901},
      {"0.000000000000000000000000000001", 1e-30},
      {"-0.000001", -1e-6},
      {"0.3333333333333333", 1.0 / 3},
      {"0.30000000000000004", 0.1 + 0.2},
      {"-000123.4560", -123.456},
      {"999999999.75", 999999999.75},
      {"3.1234567891234", 3.1234567891234},
      // 120 fraction digits: those past the 80th are read and dropped.
      {"0." + std::string(119, '0') + "1", 0},
      {"12345678901.5", (double)(int)(unsigned)(12345678901ULL & 0xffffffffULL) + 0.5},
  };
  for (const auto &c : cases) {
    const std::string text = c.first;
    // The keyword after the number shows that the lexer stops right behind its text, even when
    // part of the digits is dropped.
    Lexer lexer(nullptr, memStream(text + " x"));
    Object obj;
    lexer.getObj(&obj);
    ASSERT_TRUE(obj.isReal()) << text;
    EXPECT_EQ(obj.getReal(), c.second) << text;
    lexer.getObj(&obj);
    EXPECT_TRUE(obj.isCmd("x")) << text;
  }
}

TEST(Lexer, IsSpace) {
  // The range leaves the byte values at both ends: -1 and 256 to 299 must give zero. Vertical tab,
  // 11, does not count as white space.
  for (int c = -1; c < 300; ++c) {
    bool space = c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
    EXPECT_EQ(Lexer::isSpace(c) != 0, space) << c;
  }
}

TEST(Lexer, SkipsLinesAndReportsPositions) {
  // CR LF at bytes 3 and 4 counts as one line end, so the next line starts at 5. The lone CR at 8
  // leads to 9, and j stands at 13.
  std::string data = "abc\r\ndef\rghi\njkl";
  Lexer lexer(nullptr, memStream(data));
  EXPECT_EQ(lexer.getPos(), 0);
  lexer.skipToNextLine();
  EXPECT_EQ(lexer.getPos(), 5);
  lexer.skipToNextLine();
  EXPECT_EQ(lexer.getPos(), 9);
  lexer.skipChar();
  EXPECT_EQ(lexer.getPos(), 10);
  lexer.setPos(13);
  Object obj;
  lexer.getObj(&obj);
  EXPECT_TRUE(obj.isCmd("jkl"));
  // Back to the start first: if skipToEOF left anything unread, the next token would be a keyword
  // and not eof.
  lexer.setPos(0);
  lexer.skipToEOF();
  lexer.getObj(&obj);
  EXPECT_TRUE(obj.isEOF());
}

namespace {

// Lexes the concatenation of parts, each its own stream.
std::vector<std::string> lexParts(const std::vector<std::string> &parts) {
  Object arr;
  arr.initArray((XRef *)nullptr);
  for (const std::string &p : parts) {
    Object s;
    s.initStream(memStream(p));
    arr.getArray()->add(&s);
  }
  Lexer lexer(nullptr, &arr);
  return tokens(lexer);
}

} // namespace

TEST(Lexer, SequenceOfStreams) {
  // Numbers, names and keywords end at a stream boundary.
  EXPECT_EQ(lexParts({"12", "34"}), (std::vector<std::string>{"int 12", "int 34", "eof"}));
  // Without a slash of its own, the rest of the split name reads as a keyword.
  EXPECT_EQ(lexParts({"/ab", "cd"}), (std::vector<std::string>{"name ab", "cmd cd", "eof"}));
  // Strings, hex strings and comments run on into the next stream.
  EXPECT_EQ(lexParts({"(ab", "cd) 1"}), (std::vector<std::string>{"str 'abcd'", "int 1", "eof"}));
  EXPECT_EQ(lexParts({"<41", "42>"}), (std::vector<std::string>{"str 'AB'", "eof"}));
  EXPECT_EQ(lexParts({"%comment", " more\n7"}), (std::vector<std::string>{"int 7", "eof"}));
  // The empty stream is passed over, and the digits around it do not join into 12.
  EXPECT_EQ(lexParts({"1", "", "2"}), (std::vector<std::string>{"int 1", "int 2", "eof"}));
  EXPECT_EQ(lexParts({}), (std::vector<std::string>{"eof"}));
}

TEST(Lexer, SequenceSkipsNonStreams) {
  Object arr;
  arr.initArray((XRef *)nullptr);
  Object elem;
  // The integer is no stream, so it is skipped; it neither shows up as a token nor ends the input.
  arr.getArray()->add(elem.initInt(5));
  std::string data = "7";
  elem.initStream(memStream(data));
  arr.getArray()->add(&elem);
  Lexer lexer(nullptr, &arr);
  EXPECT_EQ(tokens(lexer), (std::vector<std::string>{"int 7", "eof"}));
}

TEST(Lexer, SingleStreamObjectIsCopied) {
  std::string data = "1 2";
  Object str;
  str.initStream(memStream(data));
  {
    // The block ends the lexer's life before str is looked at again, so a lexer that released the
    // caller's stream would be noticed.
    Lexer lexer(nullptr, &str);
    EXPECT_EQ(tokens(lexer), (std::vector<std::string>{"int 1", "int 2", "eof"}));
  }
  // The caller's stream is still there and usable.
  ASSERT_TRUE(str.isStream());
  // Back to the start, so that readAll returns the whole text wherever lexing left the position.
  str.getStream()->reset();
  EXPECT_EQ(readAll(str.getStream()), data);
}

TEST(Lexer, HugeInputStaysLinear) {
  // A long run of unterminated nesting and a very long name must neither
  // hang nor blow up; every byte is consumed once.
  std::string data(200000, '(');
  data += std::string(100000, 'a');
  zztest::ErrorCapture log;
  EXPECT_EQ(lex(data).size(), 2u);
  // One message for the whole string, not one for each open parenthesis.
  EXPECT_EQ(log.count("Unterminated string"), 1);
  std::string name = "/" + std::string(300000, 'b');
  EXPECT_EQ(lex(name).size(), 2u);
}
