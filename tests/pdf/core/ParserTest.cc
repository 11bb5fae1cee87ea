/*
 * Feeds short hand-written PDF fragments to the parser and compares the objects it returns, the
 * messages it logs and the bytes its streams deliver with expected values. Most tests build a
 * parser with the parser helper and call getObj repeatedly, each call going on where the last one
 * stopped. Stream tests put "1 0 obj" in front of the body, so three tokens are read before the
 * object under test. An ErrorCapture has to be alive while getObj runs, because a wrong /Length is
 * noticed and repaired during parsing, not when the data is read later.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "ObjectDump.h"
#include "StreamTestUtil.h"
#include "pdf/core/Lexer.h"
#include "pdf/core/Parser.h"
#include "pdf/security/DecryptStream.h"
#include "util/GString.h"
#include "util/gmem.h"

using zztest::memStream;

namespace {

// A parser over a copy of data, held by a memory stream that owns it. Stream
// objects it makes are read while the parser is alive.
std::unique_ptr<Parser> parser(const std::string &data, int allowStreams = 1) {
  MemStream *str = memStream(data);
  // The lexer and the stream are handed over with the raw pointers, and nothing in the tests
  // deletes them. No document stands behind the parser, so the inputs write each /Length as a
  // direct value.
  return std::make_unique<Parser>(nullptr, new Lexer(nullptr, str), allowStreams);
}

// Follows the first element of each array downwards and counts the arrays passed. The object that
// ends the walk is described in innermost: "[[]]" gives 2 and "empty", while an array holding a
// command gives "cmd" and the command's text.
int depthOf(const Object &obj, std::string *innermost) {
  int depth = 0;
  Object cur;
  obj.copy(&cur);
  // An empty array has no first element to step into, so it ends the loop uncounted and the check
  // below adds its level.
  while (cur.isArray() && cur.getArray()->getLength() > 0) {
    ++depth;
    // The element goes through a second object because cur holds the array it is read from.
    Object next;
    cur.getArray()->getNF(0, &next);
    cur = std::move(next);
  }
  if (cur.isArray()) {
    ++depth;
    *innermost = "empty";
  } else {
    *innermost = cur.getTypeName();
    // The command's text tells a bracket left over at the nesting limit, "cmd [", from another
    // command.
    if (cur.isCmd()) {
      *innermost += std::string(" ") + cur.getCmd();
    }
  }
  return depth;
}

// Reads the decoded data from its start to its end. The reset has to come first, as it sets the
// stream to the beginning of its data.
std::string streamData(Object &obj) {
  Stream *str = obj.getStream();
  str->reset();
  std::string s = readAll(str);
  str->close();
  return s;
}

} // namespace

// The parser must look two tokens past an integer before it knows whether a reference starts. When
// the third token is not R, the tokens read ahead still have to come out one by one and in order.
TEST(Parser, ReferencesNeedTwoIntegersAndR) {
  auto p = parser("12 0 R 12 0 S 7 -1 R 3 R");
  Object obj;
  p->getObj(&obj);
  ASSERT_TRUE(obj.isRef());
  EXPECT_EQ(obj.getRefNum(), 12);
  EXPECT_EQ(obj.getRefGen(), 0);
  p->getObj(&obj);
  ASSERT_TRUE(obj.isInt());
  EXPECT_EQ(obj.getInt(), 12);
  p->getObj(&obj);
  ASSERT_TRUE(obj.isInt()); // the 0 stays the next token
  EXPECT_EQ(obj.getInt(), 0);
  p->getObj(&obj);
  EXPECT_TRUE(obj.isCmd("S"));
  p->getObj(&obj);
  // A negative generation does not stop two integers and R from forming a reference.
  ASSERT_TRUE(obj.isRef());
  EXPECT_EQ(obj.getRefGen(), -1);
  p->getObj(&obj);
  // In "3 R" only one integer stands before R, so both come back as separate tokens.
  EXPECT_TRUE(obj.isInt());
  p->getObj(&obj);
  EXPECT_TRUE(obj.isCmd("R"));
  p->getObj(&obj);
  EXPECT_TRUE(obj.isEOF());
}

// Nesting is cut at a fixed depth, so the recursion that reads containers cannot grow with the
// input.
TEST(Parser, NestingStopsAt500Levels) {
  struct Case {
    int levels;
    int depth;
    std::string innermost;
  };
  // With 501 brackets the outer 500 become arrays and the 501st "[" stays a command, stored as
  // first element of the innermost array. 5000 brackets give the same picture, and 500 still end
  // in a real empty array.
  const Case cases[] = {{1, 1, "empty"}, {500, 500, "empty"}, {501, 500, "cmd ["}, {5000, 500, "cmd ["}};
  for (const Case &c : cases) {
    std::string data = std::string((size_t)c.levels, '[') + std::string((size_t)c.levels, ']');
    auto p = parser(data);
    Object obj;
    p->getObj(&obj);
    std::string innermost;
    EXPECT_EQ(depthOf(obj, &innermost), c.depth) << c.levels;
    EXPECT_EQ(innermost, c.innermost) << c.levels;
  }
  // Dictionaries count towards the same limit.
  std::string dicts;
  // 600 openings are 100 more than the limit, so the last 100 "<<" are read as values and not as
  // dictionaries.
  for (int i = 0; i < 600; ++i) {
    dicts += "<</A ";
  }
  dicts += "1";
  for (int i = 0; i < 600; ++i) {
    dicts += ">>";
  }
  auto p = parser(dicts);
  Object obj;
  p->getObj(&obj);
  int depth = 0;
  while (obj.isDict()) {
    ++depth;
    Object next;
    obj.getDict()->lookupNF("A", &next);
    obj = std::move(next);
  }
  // Below 500 levels each "<<" is a plain token, later replaced by the
  // innermost value of the repeated key.
  EXPECT_EQ(depth, 500);
  // The 500th dictionary reads "/A <<" a hundred times and then "/A 1". The last value of a
  // repeated key wins, so the walk ends on the integer.
  EXPECT_TRUE(obj.isInt());
}

// The second argument of getObj asks for a plain token: "[" and "<<" then come back as commands
// instead of starting a container. It is given per call, so a caller can mix both ways of reading
// on one parser.
TEST(Parser, SimpleOnlyLeavesContainersAsTokens) {
  auto p = parser("[1] <<>>");
  Object obj;
  p->getObj(&obj, 1);
  EXPECT_TRUE(obj.isCmd("["));
  p->getObj(&obj);
  EXPECT_TRUE(obj.isInt());
  p->getObj(&obj, 1);
  EXPECT_TRUE(obj.isCmd("]"));
  p->getObj(&obj, 1);
  EXPECT_TRUE(obj.isCmd("<<"));
}

// Damage inside a dictionary must still yield a dictionary with the pairs read so far, and leave
// the parser at a known token. The token after the dictionary is checked for that reason.
TEST(Parser, DictionaryKeysAndDamage) {
  struct Case {
    std::string input;
    std::string keys; // key=value pairs in order
    std::string message;
    std::string next; // type of the token after the dictionary
  };
  // In the second case 5 stands where a key is due: it is reported and skipped, and /B is still
  // read. A key without a value is dropped. The illegal ")" ends the dictionary at once, so /B is
  // not a key but the next token, a name.
  const Case cases[] = {
      {"<< /A 1 /B 3 /A 2 >> x", "A=2 B=3", "", "cmd"},
      {"<< /A 1 5 /B 2 >> x", "A=1 B=2", "Dictionary key must be a name object", "cmd"},
      {"<< /A", "", "End of file inside dictionary", "eof"},
      {"<< /A 1", "A=1", "End of file inside dictionary", "eof"},
      {"<< /A ) /B 2 >>", "", "Illegal character ')'", "name"},
      {"<< >>", "", "", "eof"},
      // ">>" and x become elements of the open array.
      {"<< /A [1 2 >> x", "A=[4]", "End of file inside array", "eof"},
  };
  for (const Case &c : cases) {
    // A new capture for each input keeps the messages of one case from satisfying the check of the
    // next.
    zztest::ErrorCapture log;
    auto p = parser(c.input);
    Object obj;
    p->getObj(&obj);
    ASSERT_TRUE(obj.isDict()) << c.input;
    std::string keys;
    for (int i = 0; i < obj.getDict()->getLength(); ++i) {
      Object v;
      obj.getDict()->getValNF(i, &v);
      keys += std::string(keys.empty() ? "" : " ") + obj.getDict()->getKey(i) + "=";
      // Integers are written by value and arrays by length, so "A=[4]" stands for an array of four
      // elements under /A.
      if (v.isInt()) {
        keys += std::to_string(v.getInt());
      } else if (v.isArray()) {
        keys += "[" + std::to_string(v.getArray()->getLength()) + "]";
      } else {
        keys += v.getTypeName();
      }
    }
    EXPECT_EQ(keys, c.keys) << c.input;
    // An empty message is a strict expectation: the parser must have logged nothing at all.
    if (!c.message.empty()) {
      EXPECT_TRUE(log.has(c.message)) << c.input << "\n" << log.all();
    } else {
      EXPECT_TRUE(log.messages().empty()) << c.input << "\n" << log.all();
    }
    p->getObj(&obj);
    EXPECT_EQ(std::string(obj.getTypeName()), c.next == "eof" ? "eof" : c.next) << c.input;
  }
}

// One parser reads dictionaries nested in dictionaries and arrays, a large
// one and a small one after it: each keeps its own keys in order, the last
// value of a repeated key, and names that only look like common ones.
TEST(Parser, NestedAndSuccessiveDictionaries) {
  // Builds "/k0 0 /k1 1" and so on up to k2999, so the value under a key can be worked out from
  // its name.
  std::string big = "<<";
  for (int i = 0; i < 3000; ++i) big += " /k" + std::to_string(i) + " " + std::to_string(i);
  big += " >>";
  struct Case {
    std::string input;
    // The expected dump; an empty string marks the large dictionary, which is checked by samples
    // instead.
    std::string stored;
  };
  // In the first case "#41" is the letter A, so /Type#41 and /TypeA are one key and the later 5
  // wins. "#54ype" spells Type, so /Z replaces /Annot while the key keeps its first place in the
  // order.
  const Case cases[] = {
      {"<< /Type /Annot /A << /Type /X /B << /C 1 >> /Type /Y >> /D [<< /E 2 >> << >>] /Typ 3 /Type#41 4 /TypeA 5 "
       "/#54ype /Z >>",
       "<<Type /Z A <<Type /Y B <<C 1>>>> D [<<E 2>> <<>>] Typ 3 TypeA 5>>"},
      {"<< /A [ << /B << /C << /D 1 >> >> >> ] /E 2 >>", "<<A [<<B <<C <<D 1>>>>>>] E 2>>"},
      {big, ""},
      {"<< /Z 1 /Rect [0 0 10 10] >>", "<<Z 1 Rect [0 0 10 10]>>"},
      {"<< /Z 2 >>", "<<Z 2>>"},
      // Unclosed at the end of the input: each level is still made.
      {"<< /Type << /Type << /Type 1", "<<Type <<Type <<Type 1>>>>>>"},
  };
  // The inputs are joined for a single parser, so keys left over from one dictionary would show up
  // in the next. The unclosed case has to stay last, since it swallows whatever follows.
  std::string all;
  for (const Case &c : cases) all += c.input + "\n";
  zztest::ErrorCapture log;
  auto p = parser(all);
  for (const Case &c : cases) {
    Object obj;
    p->getObj(&obj);
    ASSERT_TRUE(obj.isDict()) << c.input.substr(0, 40);
    if (c.stored.empty()) {
      ASSERT_EQ(obj.dictGetLength(), 3000);
      // The samples are the keys 0, 999, 1998 and 2997, each looked up by position and by name.
      for (int i = 0; i < 3000; i += 999) {
        EXPECT_EQ(std::string(obj.dictGetKey(i)), "k" + std::to_string(i));
        EXPECT_EQ(obj.lookupInt(("k" + std::to_string(i)).c_str(), -1), i);
      }
    } else {
      EXPECT_EQ(zztest::storedDump(obj), c.stored);
    }
  }
}

// The end of the input closes both open arrays. The outer one holds 1, (a), /n and the inner
// array, which makes four elements, and each unclosed level reports once.
TEST(Parser, ArraysEndAtEndOfFile) {
  zztest::ErrorCapture log;
  auto p = parser("[1 (a) /n [2");
  Object obj;
  p->getObj(&obj);
  ASSERT_TRUE(obj.isArray());
  EXPECT_EQ(obj.getArray()->getLength(), 4);
  EXPECT_EQ(log.count("End of file inside array"), 2);
  // After the cut arrays the parser stays at the end of the input instead of returning leftovers.
  p->getObj(&obj);
  EXPECT_TRUE(obj.isEOF());
}

// After ID the parser must not read ahead, or it would take image bytes for tokens. The ")" among
// them would be an illegal character, which makes such a mistake visible.
TEST(Parser, InlineImageDataIsNotTokenised) {
  std::string data = "BI /W 1 ID \x01)\x02 EI 5";
  auto p = parser(data, 0);
  Object obj;
  p->getObj(&obj);
  EXPECT_TRUE(obj.isCmd("BI"));
  p->getObj(&obj);
  EXPECT_TRUE(obj.isName("W"));
  p->getObj(&obj);
  EXPECT_TRUE(obj.isInt());
  p->getObj(&obj);
  EXPECT_TRUE(obj.isCmd("ID"));
  // The image bytes come straight from the lexer's stream, past one separator.
  Stream *str = p->getLexer()->getStream();
  ASSERT_NE(str, nullptr);
  char img[3];
  // The bytes have to be taken between the ID token and the next getObj, while the stream stands
  // right at the image data.
  ASSERT_EQ(str->getBlock(img, 3), 3);
  EXPECT_EQ(std::string(img, 3), "\x01)\x02");
  // The look-ahead must be filled again from behind the image, so EI and the 5 arrive as ordinary
  // tokens.
  p->getObj(&obj);
  EXPECT_TRUE(obj.isCmd("EI"));
  p->getObj(&obj);
  EXPECT_TRUE(obj.isInt());
}

//------------------------------------------------------------------------
// Stream objects
//------------------------------------------------------------------------

namespace {

struct StreamCase {
  const char *what;
  std::string file;
  std::string data;    // expected stream data; "<error>" for an error object
  std::string message; // an expected engine message, "" for none
};

// The CR LF after "stream" belongs to the keyword and not to the data, so "hello" matches a
// /Length of 5.
std::string streamBody(const std::string &dict, const std::string &data) { return dict + "\nstream\r\n" + data; }
// The header is "1 0 obj" each time, even when a test joins two objects in one text.
std::string obj(const std::string &dict, const std::string &body) { return "1 0 obj\n" + streamBody(dict, body); }

} // namespace

// When "endstream" follows the /Length bytes, the length is taken as it stands. Otherwise the
// parser searches for the end of the data and logs why, with one message for an unusable /Length
// and another for a missing "endstream".
TEST(Parser, StreamLengthAndRepair) {
  const std::string hundred(100, 'x');
  // Up to 99 spaces may stand before "endstream"; with 100 the search takes over and they count as
  // data. The search drops one line end before the keyword: "hello\r\r" keeps its first CR, and CR
  // LF goes as a pair. If "endstream" is not at the start of its line, the text before it stays,
  // as in "hello\n ". The string with NULs is given a length of 13, four data bytes and nine
  // letters, as it would otherwise end at the first NUL.
  const StreamCase cases[] = {
      {"exact length", obj("<< /Length 5 >>", "hello\nendstream\nendobj\n"), "hello", ""},
      {"spaces before endstream", obj("<< /Length 5 >>", "hello" + std::string(99, ' ') + "endstream"), "hello", ""},
      {"too many spaces", obj("<< /Length 5 >>", "hello" + std::string(100, ' ') + "endstream"),
       "hello" + std::string(100, ' '), "Missing 'endstream'"},
      {"missing length, data of 100 bytes", obj("<< >>", hundred + "\nendstream\nendobj\n"), hundred,
       "Bad 'Length' attribute in stream"},
      {"length of the wrong type", obj("<< /Length (5) >>", "hello\nendstream"), "hello",
       "Bad 'Length' attribute in stream"},
      {"negative length", obj("<< /Length -5 >>", "hello\nendstream"), "hello", "Bad 'Length' attribute in stream"},
      {"length too short", obj("<< /Length 3 >>", "hello world\nendstream\nendobj\n"), "hello world",
       "Missing 'endstream'"},
      {"length too long", obj("<< /Length 20 >>", "hello\nendstream\nendobj\n2 0 obj\n"), "hello",
       "Missing 'endstream'"},
      {"huge length", obj("<< /Length 2000000000 >>", "hello\nendstream\nendobj\n9 0 obj 1\n"), "hello",
       "Missing 'endstream'"},
      {"largest length", obj("<< /Length 2147483647 >>", "hi\nendstream"), "hi", "Missing 'endstream'"},
      {"next object instead of endstream", obj("<< /Length 2 >>", "abcdef\nmore\n2 0 obj\n<< >>\n"), "abcdef\nmore",
       "Missing 'endstream'"},
      {"endobj instead of endstream", obj("<< /Length 2 >>", "abcdef\nendobj\n"), "abcdef", "Missing 'endstream'"},
      {"CR LF before endstream", obj("<< /Length 2 >>", "hello\r\nendstream"), "hello", "Missing 'endstream'"},
      {"CR before endstream", obj("<< /Length 2 >>", "hello\r\rendstream"), "hello\r", "Missing 'endstream'"},
      {"endstream later in a line", obj("<< /Length 2 >>", "hello\n endstream"), "hello\n ", "Missing 'endstream'"},
      {"truncated data", obj("<< /Length 50 >>", "abc"), "abc", "Missing 'endstream'"},
      {"empty data", obj("<< /Length 0 >>", "endstream"), "", ""},
      {"binary data with NULs", obj("<< /Length 1 >>", std::string("a\0b\0endstream", 13)), std::string("a\0b\0", 4),
       "Missing 'endstream'"},
      {"stream keyword at the end", "1 0 obj\n<< /Length 5 >>\nstream", "<error>", ""},
  };
  for (const StreamCase &c : cases) {
    zztest::ErrorCapture log;
    auto p = parser(c.file);
    Object num, gen, kw, o;
    p->getObj(&num);
    p->getObj(&gen);
    p->getObj(&kw);
    ASSERT_TRUE(kw.isCmd("obj")) << c.what;
    p->getObj(&o);
    if (c.data == "<error>") {
      // With nothing after the "stream" keyword there is no data to point at, so an error object
      // comes back instead of a stream.
      EXPECT_TRUE(o.isError()) << c.what;
    } else {
      ASSERT_TRUE(o.isStream()) << c.what << ": " << o.getTypeName();
      EXPECT_EQ(streamData(o), c.data) << c.what;
      // A repaired stream must keep its dictionary too.
      ASSERT_NE(o.getStream()->getDict(), nullptr) << c.what;
    }
    if (c.message.empty()) {
      EXPECT_TRUE(log.messages().empty()) << c.what << "\n" << log.all();
    } else {
      EXPECT_TRUE(log.has(c.message)) << c.what << "\n" << log.all();
    }
  }
}

// Lines are searched in pieces of 127 bytes: "endstream" and "endobj"
// across the cut between two pieces of one long line are found all the
// same, wherever the cut falls in them.
TEST(Parser, StreamEndSearchAcrossPiecesOfALongLine) {
  const std::string next = "\n2 0 obj\n<< >>\nendobj\n";
  // Counted from the start of the run, a cut after 127 bytes falls inside "endstream" for n from
  // 119 to 126 and inside "endobj" for n from 122 to 126. The range leaves room on both sides.
  for (size_t n = 110; n <= 140; ++n) {
    SCOPED_TRACE(n);
    const std::string run(n, 'x');
    const struct {
      std::string body, data;
    } cases[] = {
        {run + "endstream\nendobj" + next, run},
        // A line holding "endobj" is not data.
        {"abc\n" + run + "endobj" + next, "abc"},
    };
    for (const auto &c : cases) {
      zztest::ErrorCapture log;
      // A /Length of 2 is too short for these bodies, which forces the search.
      auto p = parser(obj("<< /Length 2 >>", c.body));
      Object t, o;
      for (int i = 0; i < 3; ++i) p->getObj(&t);
      p->getObj(&o);
      ASSERT_TRUE(o.isStream());
      EXPECT_EQ(streamData(o), c.data);
      EXPECT_TRUE(log.has("Missing 'endstream'"));
    }
  }
}

TEST(Parser, StreamsOutliveTheirParser) {
  std::string file =
      obj("<< /Length 3 /K 7 >>", "abc\nendstream\nendobj\n") + obj("<< /Length 1 >>", "long data\nendstream\n");
  // Both objects start with "1 0 obj"; searching from index 1 skips the header at 0 and finds the
  // second.
  size_t second = file.find("1 0 obj", 1);
  Object streams[2];
  for (int i = 0; i < 2; ++i) {
    // Over bytes that outlive the parser, as a document's file does.
    unsigned start = i ? (unsigned)second : 0;
    Object none;
    none.initNull();
    // The last argument 0 leaves the bytes with the string file, which lives longer than both
    // streams.
    auto *base = new MemStream(const_cast<char *>(file.data()), start, (unsigned)file.size() - start, &none, 0);
    // The parser is destroyed at the end of each round, before the stream it made is read.
    auto p = std::make_unique<Parser>(nullptr, new Lexer(nullptr, base), 1);
    Object t;
    for (int j = 0; j < 3; ++j) {
      p->getObj(&t);
    }
    p->getObj(&streams[i]);
  }
  ASSERT_TRUE(streams[0].isStream());
  EXPECT_EQ(streamData(streams[0]), "abc");
  Object k;
  streams[0].getStream()->getDict()->lookup("K", &k);
  EXPECT_TRUE(k.isInt());
  // The second stream has a wrong /Length, so the window found by the repair must outlive the
  // parser as well.
  ASSERT_TRUE(streams[1].isStream());
  EXPECT_EQ(streamData(streams[1]), "long data");
}

TEST(Parser, RepairedStreamOverAnOwningMemoryStream) {
  // The repair path reads a copy of the base stream; the data window must
  // still point into the stream the lexer reads, not into that copy.
  std::string file = obj("<< /Length 2 >>", "abcdef\nendstream\nendobj\n");
  zztest::ErrorCapture log;
  Parser p(nullptr, new Lexer(nullptr, memStream(file)), 1);
  Object t, o;
  for (int i = 0; i < 3; ++i) {
    p.getObj(&t);
  }
  p.getObj(&o);
  ASSERT_TRUE(o.isStream());
  // The data is read only after getObj has returned, when a copy used for the repair can no longer
  // be relied on.
  EXPECT_EQ(streamData(o), "abcdef");
  EXPECT_TRUE(log.has("Missing 'endstream'"));
}

// An object reads the same whatever follows the input only when no token
// it rests on (the token after a dictionary and after two integers
// included) met the end of the input, and its stream data ran exactly
// their /Length up to "endstream".
TEST(Parser, SelfDelimitedObjects) {
  const struct {
    const char *what;
    std::string text;
    // The expected isSelfDelimited after one getObj. A newline after "endobj" matters, because a
    // word that touches the end of the input might go on. A stream of exact /Length is settled by
    // "endstream" itself, even at the very end.
    bool delimited;
  } cases[] = {
      {"dictionary, endobj", "<</A 1>>\nendobj\n", true},
      {"nested containers, endobj", "<</A<</B[1 (x) 2]>>>>\nendobj\n", true},
      {"dictionary at the end: a stream may follow", "<</A 1>> ", false},
      {"endobj running to the end", "<</A 1>>\nendobj", false},
      {"array cut short", "[1 2", false},
      {"dictionary cut short", "<</Type/Page/Parent 2 0 R", false},
      {"string cut short", "(abc", false},
      {"integer, endobj", "42\nendobj\n", true},
      {"integer at the end", "42", false},
      {"two integers, endobj", "5 0\nendobj\n", true},
      {"two integers at the end: a reference may follow", "5 0 ", false},
      {"reference, endobj", "5 0 R\nendobj\n", true},
      {"reference at the end", "5 0 R", false},
      {"stream of its /Length", streamBody("<</Length 5>>", "hello\nendstream\nendobj\n"), true},
      {"stream of its /Length, endstream at the end", streamBody("<</Length 5>>", "hello\nendstream"), true},
      {"/Length too short", streamBody("<</Length 3>>", "hello\nendstream\nendobj\n"), false},
      {"/Length too long", streamBody("<</Length 9>>", "hello\nendstream\nendobj\n2 0 obj\n"), false},
      {"no /Length", streamBody("<<>>", "hello\nendstream\nendobj\n"), false},
      {"stream cut short", streamBody("<</Length 50>>", "abc"), false},
      {"stream keyword at the end", "<</Length 5>>\nstream", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    zztest::ErrorCapture log;
    auto p = parser(c.text);
    Object o;
    p->getObj(&o);
    // Even a cut object comes back as something other than the end of the file, so the flag is the
    // only sign that more input could change it.
    EXPECT_FALSE(o.isEOF());
    EXPECT_EQ(p->isSelfDelimited(), c.delimited);
  }
  // Once a token met the end, the parser says so for good.
  auto p = parser("1 2");
  Object o;
  p->getObj(&o);
  p->getObj(&o);
  EXPECT_FALSE(p->isSelfDelimited());
}

// With allowStreams 0 the dictionary is returned alone and "stream" is simply the next token.
TEST(Parser, StreamsOnlyWhereAllowed) {
  std::string file = "<< /Length 1 >> stream\nx\nendstream";
  auto p = parser(file, 0);
  Object o;
  p->getObj(&o);
  EXPECT_TRUE(o.isDict());
  p->getObj(&o);
  EXPECT_TRUE(o.isCmd("stream"));
}

TEST(Parser, StreamsFromAFile) {
  zztest::TempDir dir;
  std::string body(10000, 'z');
  std::string file = obj("<< /Length 10000 >>", body + "\nendstream\n");
  std::string path = dir.write("s.pdf", file);
  FILE *f = fopen(path.c_str(), "rb");
  Object none;
  none.initNull();
  Parser p(nullptr, new Lexer(nullptr, new FileStream(f, 0, 0, 0, &none, 1)), 1);
  Object t, o;
  for (int i = 0; i < 3; ++i) {
    p.getObj(&t);
  }
  p.getObj(&o);
  ASSERT_TRUE(o.isStream());
  // The stream object reads from the file itself rather than from a copy in memory.
  EXPECT_EQ(o.getStream()->getKind(), strFile);
  EXPECT_EQ(streamData(o), body);
  // The data starts 8 characters after the keyword begins, six for "stream" and two for CR LF.
  // Here the keyword is at offset 28, behind the 8 characters of the header and the 20 of the
  // dictionary line, so the data starts at 36.
  EXPECT_EQ(o.getStream()->getBaseStream()->getStart(), (unsigned)file.find("stream\r\n") + 8);
}

TEST(Parser, StringsGoThroughTheDecryptionPath) {
  // RC4 is its own inverse: the object's cipher text is the decryption of
  // the plain text.
  unsigned char key[5] = {1, 2, 3, 4, 5};
  char plain[] = "secret";
  Object none;
  none.initNull();
  // The length 6 leaves out the terminating NUL. The last two arguments are the object and
  // generation number, which take part in the key.
  DecryptStream rc4(new MemStream(plain, 0, 6, &none, 0), key, cryptRC4, 5, 1, 0);
  rc4.reset();
  std::string hex;
  for (int c; (c = rc4.getChar()) != EOF;) {
    char h[3];
    snprintf(h, sizeof(h), "%02x", c);
    hex += h;
  }
  auto p = parser("<< /S <" + hex + "> /N /name /I 5 >>");
  Object o;
  // Key, length and object number must equal those used above, otherwise the string decrypts to
  // other bytes.
  p->getObj(&o, 0, key, cryptRC4, 5, 1, 0);
  ASSERT_TRUE(o.isDict());
  Object s, n;
  o.getDict()->lookup("S", &s);
  ASSERT_TRUE(s.isString());
  EXPECT_EQ(std::string(s.getString()->getCString()), "secret");
  o.getDict()->lookup("N", &n);
  // Only strings are encrypted, so the name passes through unchanged.
  EXPECT_TRUE(n.isName("name"));
}

// A restarted parser reads from its new position as a new parser there
// would: the look-ahead, the delimitation flags and the streams it makes. One
// whose input ran out has let its stream go and cannot restart.
TEST(Parser, RestartReadsAsANewParser) {
  const std::string text = "1 0 obj\n<</A[1 2]>>\nendobj\n2 0 obj\n" +
                           streamBody("<</Length 9>>", "hello\nendstream\nendobj\n") + "3 0 obj\n(cut";
  const unsigned second = (unsigned)text.find("2 0 obj"), third = (unsigned)text.find("3 0 obj");
  auto p = parser(text);
  Object o;
  // Stopping after "obj" leaves tokens of the first object in the look-ahead, which the restart
  // has to throw away.
  for (int i = 0; i < 3; ++i) p->getObj(&o);
  ASSERT_TRUE(p->restartAt(second));
  for (int i = 0; i < 3; ++i) p->getObj(&o);
  EXPECT_TRUE(o.isCmd("obj"));
  {
    zztest::ErrorCapture log;
    // /Length 9 does not fit "hello", so the stream is repaired and the flag checked below turns
    // false.
    p->getObj(&o);
  }
  ASSERT_TRUE(o.isStream());
  EXPECT_FALSE(p->isSelfDelimited());
  // Going backwards works as well, and the false flag of the repaired stream must not survive the
  // restart.
  ASSERT_TRUE(p->restartAt(0));
  for (int i = 0; i < 4; ++i) p->getObj(&o);
  ASSERT_TRUE(o.isDict());
  Object a;
  EXPECT_TRUE(o.dictLookup("A", &a)->isArray());
  p->getObj(&o);
  EXPECT_TRUE(o.isCmd("endobj"));
  EXPECT_TRUE(p->isSelfDelimited());
  ASSERT_TRUE(p->restartAt(third));
  for (int i = 0; i < 4; ++i) p->getObj(&o);
  // The string "(cut" ran into the end of the input, so this restart is refused.
  EXPECT_FALSE(p->restartAt(0));
}
