// The writer object record and its serialiser: PDF syntax of every value,
// dead references, streams with /Length last, encryption hooks, and the
// reachability walk with its marks.
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/core/Lexer.h"
#include "pdf/core/Parser.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"

namespace {

using zztest::PdfBuilder;

// A value parsed from PDF syntax, references left unresolved.
Object parsed(const std::string &text) {
  // Only the first object in the text is read. Parser and lexer get no cross-reference table, so
  // "7 3 R" stays a reference. The last argument, 0, keeps the parser from building streams, which
  // the object stream case further down relies on.
  Parser parser(nullptr, new Lexer(nullptr, zztest::memStream(text)), 0);
  Object o;
  parser.getObj(&o);
  return o;
}

// A buffer that nothing was written to may have no data pointer, and building a string from null
// is undefined, so that case gives an empty string. The length is passed on because the output may
// hold NUL bytes.
std::string contents(const XBuffer &b) {
  return b.GetData() ? std::string(static_cast<const char *>(b.GetData()), b.GetLength()) : std::string();
}

// Gives the bare value without the "n g obj" frame. Pass a buffer to set an encrypter on it first
// or to read its error afterwards. The result is the whole buffer, so text from earlier calls on
// the same buffer comes first.
std::string serialised(XPDObj &rec, Object &o, XBuffer *buf = nullptr) {
  XBuffer local(0u, 0u);
  XBuffer *b = buf ? buf : &local;
  rec.WriteObject2Buffer(b, o, false);
  return contents(*b);
}

// Goes through Write, so the result has the "n g obj" line and "endobj" around the value, with the
// number given to SetupNew.
std::string recordWritten(XPDObj &rec, XBuffer *buf = nullptr) {
  XBuffer local(0u, 0u);
  XBuffer *b = buf ? buf : &local;
  rec.Write(b);
  return contents(*b);
}

// A test encrypter: upper-cases the data (or fails when asked to).
long upperCaser(void *fail, XBuffer *data, int, int) {
  // A negative result is how an encrypter reports failure. On success it returns the data length,
  // which upper-casing in place leaves unchanged. The bool is read on each call, so a test can
  // switch from success to failure without setting the encrypter again.
  if (*static_cast<bool *>(fail)) return -1;
  char *p = static_cast<char *>(data->GetData());
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes from 0x80 up would be where char is signed.
  for (unsigned int i = 0; i < data->GetLength(); ++i) p[i] = (char)toupper((unsigned char)p[i]);
  return (long)data->GetLength();
}

// A stream that claims more bytes than it holds.
class LongerThanItIs : public MemStream {
public:
  LongerThanItIs(char *buf, unsigned len, Object *dict) : MemStream(buf, 0, len, dict, 0) {}
  // With 5 bytes held this reports 10, while reading still ends after the 5 real bytes.
  unsigned getLength() override { return MemStream::getLength() + 5; }
};

TEST(Serialiser, NamesEscapeWhatPdfSyntaxNeeds) {
  // Spaces, "#", the PDF delimiters and bytes outside printable ASCII become "#" and two
  // upper-case hex digits: a space is 0x20 and gives #20. A backslash has no special meaning in a
  // name, so it stays as it is.
  const std::pair<const char *, const char *> cases[] = {
      {"A B#", "/A#20B#23"},   {"\xE9", "/#E9"},  {"Type", "/Type"},
      {"a(b)", "/a#28b#29"},   {"x\\y", "/x\\y"}, {"%[]{}<>", "/#25#5B#5D#7B#7D#3C#3E"},
      {"\x7f\x01", "/#7F#01"},
  };
  for (const auto &c : cases) {
    XBuffer b(0u, 0u);
    WriteNameString2Buffer(c.first, &b);
    EXPECT_EQ(contents(b), c.second);
  }
  // The only character to escape is the last of 150, so the result has 1 + 149 + 3 = 153 bytes. A
  // long name must neither be cut nor lose its final escape.
  std::string longName(150, 'n');
  longName[149] = ' ';
  XBuffer b(0u, 0u);
  WriteNameString2Buffer(longName.c_str(), &b);
  EXPECT_EQ(contents(b), "/" + longName.substr(0, 149) + "#20");
}

TEST(Serialiser, StringsAreLiteralWithEscapes) {
  // Parentheses and backslashes get a backslash, the usual control characters their letter, and
  // bytes from 0x80 up three octal digits: 0x80 is \200 and 0xff is \377. Other control bytes,
  // such as 0x1f and 0x7f, go out raw.
  const std::pair<std::string, std::string> cases[] = {
      {"(a)\n\x80", "(\\(a\\)\\n\\200)"}, {std::string("a\0b", 3), std::string("(a\0b)", 5)}, // NUL raw
      {"\r\t\b\f", "(\\r\\t\\b\\f)"},     {"\\\x7f\x1f", "(\\\\\x7f\x1f)"},
      {"\xff\x80", "(\\377\\200)"},       {"", "()"},
  };
  XPDObj rec;
  for (const auto &c : cases) {
    Object s;
    // The length is given explicitly so that the string with a NUL in the middle keeps all three
    // of its bytes.
    s.initString(new GString(c.first.data(), (int)c.first.size()));
    EXPECT_EQ(serialised(rec, s), c.second);
  }
  // Each parenthesis doubles in size, so 3000 bytes become 6002 with the outer pair. This covers
  // output much longer than its input.
  std::string longString(3000, '(');
  Object s;
  s.initString(new GString(longString.c_str()));
  std::string expect = "(";
  for (int i = 0; i < 3000; ++i) expect += "\\(";
  EXPECT_EQ(serialised(rec, s), expect + ")");
}

TEST(Serialiser, ValuesInCompactForm) {
  XPDObj target;
  target.SetupNew(5, 0);
  // Spaces appear only where two tokens would otherwise run together: "1 2" needs one, "/A/B" and
  // "(a)(b)" do not. Reals are written without an exponent, keep a decimal part, and a tiny
  // negative value becomes 0.0 without its sign.
  const std::pair<const char *, const char *> cases[] = {
      {"[1 2 3]", "[1 2 3]"},
      {"[/A/B]", "[/A/B]"},
      {"[(a)(b)]", "[(a)(b)]"},
      {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Catalog/Pages 2 0 R>>"},
      {"[1.0 0.5 -3 true false null]", "[1.0 0.5 -3 true false null]"},
      {"<</K[<</N 1>>]/E<<>>/S()/R 7 3 R>>", "<</K[<</N 1>>]/E<<>>/S()/R 7 3 R>>"},
      {"[[1][2]]", "[[1][2]]"},
      {"0.000001", "0.000001"},
      {"-0.00000000000000000000000000000000000000001", "0.0"},
  };
  XPDObj rec;
  for (const auto &c : cases) {
    Object o = parsed(c.first);
    EXPECT_EQ(serialised(rec, o), c.second) << c.first;
  }
  // Pointers to writer objects cannot come from parsed text, so this array is built by hand. A
  // pointer is written as a reference to the record's new number, here 5, a null pointer as 0 0 R,
  // and a command is followed by a newline.
  Object arr;
  arr.initArray(nullptr);
  Object e;
  arr.arrayAdd(e.initPtr(&target));
  arr.arrayAdd(e.initPtr(nullptr));
  arr.arrayAdd(e.initCmd("BT"));
  EXPECT_EQ(serialised(rec, arr), "[5 0 R 0 0 R BT\n]");
}

// A key can be left out of a dictionary without changing the others, but dropping an array element
// would shift those behind it. Arrays therefore keep the place and write 0 0 R.
TEST(Serialiser, DeadReferencesDropDictionaryEntriesAndBecomeZeroInArrays) {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>", 3);
  b.addObject("(five)", 5);
  b.addObject("(six)", 6); // 4 is free
  auto w = wtest::attach(b.finishClassic("/Root 1 0 R"));
  w->SetCleanOption(1);
  ASSERT_EQ(w->RemoveObject(5, 0), 1);
  // References are written with the new numbers, so this has to run before anything is serialised.
  // It must also follow the removal, or object 5 would still take a number.
  w->SetupNewNums(); // 1 2 3 6 become 1 2 3 4
  XPDObj *rec = w->NewObject();
  // A is removed, B is free and C lies beyond the table, so these three keys go. In the array, 6 1
  // R has the wrong generation and -1 0 R is out of range. Only 6 0 R survives there, as 4 0 R,
  // and the array still has five elements.
  Object o = parsed("<</A 5 0 R/B 4 0 R/C 99 0 R/D 6 0 R/E[5 0 R 4 0 R 6 0 R 6 1 R -1 0 R]/F 3 0 R>>");
  EXPECT_EQ(serialised(*rec, o), "<</D 4 0 R/E[0 0 R 0 0 R 4 0 R 0 0 R 0 0 R]/F 3 0 R>>");

  // A deleted writer object takes its dictionary entry with it.
  XPDObj *gone = w->NewObject();
  // The record still exists and the pointer to it is valid; the deleted mark alone makes the
  // serialiser drop key G.
  gone->MarkAsDeleted();
  Object d;
  d.initDict(static_cast<XRef *>(nullptr));
  Object p;
  d.dictSet("G", p.initPtr(gone));
  d.dictSet("H", p.initInt(1));
  EXPECT_EQ(serialised(*rec, d), "<</H 1>>");
}

TEST(Serialiser, RecordBodies) {
  // A record that holds nothing is still written in full, with null as its value.
  XPDObj empty;
  empty.SetupNew(7, 0);
  EXPECT_EQ(recordWritten(empty), "7 0 obj\nnull\nendobj\n");

  XPDObj held;
  held.SetupNew(12, 0);
  Object o = parsed("<</Type/Page/Parent 3 0 R>>");
  held.SetObj(&o);
  EXPECT_EQ(recordWritten(held), "12 0 obj\n<</Type/Page/Parent 3 0 R>>\nendobj\n");

  XBuffer raw(0u, 0u);
  raw.PutStr("<</S(ab)>>");
  XPDObj fromRaw;
  // The record gets its value as ready-made bytes instead of an object. Without an encrypter they
  // come out unchanged between the "obj" and "endobj" lines.
  fromRaw.Setup(nullptr, 0, nullptr, &raw, nullptr);
  fromRaw.SetupNew(3, 0);
  EXPECT_EQ(recordWritten(fromRaw), "3 0 obj\n<</S(ab)>>\nendobj\n");
  // With an encrypter the raw bytes are parsed, so their strings are
  // encrypted.
  bool fail = false;
  // The same record is written a second time, now to a buffer with an encrypter. Copying the raw
  // bytes would leave (ab) in the clear, while the expected text has (AB).
  XBuffer enc(0u, 0u);
  enc.SetDataEncrypter(upperCaser, &fail);
  EXPECT_EQ(recordWritten(fromRaw, &enc), "3 0 obj\n<</S(AB)>>\nendobj\n");
}

TEST(Serialiser, StreamsPutLengthLastAndDirect) {
  // The 99 is wrong on purpose. The stream holds 3 bytes, and the written /Length comes from the
  // stream itself. The old /Length and the /Encrypt entry are left out, the other keys keep their
  // order, and the new /Length follows them.
  Object dict = parsed("<</Length 99/Filter/X/Encrypt/Y/Z 1>>");
  Object s;
  s.initStream(zztest::memStream(std::string("abc"), &dict));
  XPDObj rec;
  rec.SetupNew(12, 0);
  rec.SetObj(&s);
  EXPECT_EQ(recordWritten(rec), "12 0 obj\n<</Filter/X/Z 1/Length 3>>\nstream\r\nabc\r\nendstream\nendobj\n");

  // An indirect /Length of the source is written directly.
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[6 0 R]/Count 1>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>", 6);
  // The length is in object 4, whose value 5 matches the five bytes of "xyzzy". The output shows
  // those bytes unchanged under /FlateDecode, so stream data is copied as stored and not decoded.
  b.addStream("/Length 4 0 R/Filter/FlateDecode", "xyzzy", 3);
  b.addObject("5", 4);
  std::string file = b.finishClassic("/Root 1 0 R");
  auto doc = wtest::openBytes(file);
  ASSERT_TRUE(doc->isOk());
  // This record names object 3 of the document and is given no value, so what it writes has to
  // come from the source file.
  XPDObj src(doc.get(), 3, 0);
  src.SetupNew(3, 0);
  EXPECT_EQ(recordWritten(src), "3 0 obj\n<</Filter/FlateDecode/Length 5>>\nstream\r\nxyzzy\r\nendstream\nendobj\n");
}

// Inside an array or dictionary a stream (only an indirect object holds
// one) and the keyword "stream" (after a dictionary it starts one) cannot be
// written so that they read back: arrays hold null for them, dictionaries
// drop them, and what is written reads back as written.
TEST(Serialiser, StreamsInsideObjectsAreNotWritten) {
  // Makes a one-byte stream in the Object passed in and returns that pointer, so the call can
  // stand directly inside arrayAdd or dictSet.
  auto stream = [](Object *s) {
    Object dict = parsed("<</Length 1>>");
    return s->initStream(zztest::memStream(std::string("x"), &dict));
  };
  Object arr, dict, e;
  arr.initArray(nullptr);
  arr.arrayAdd(e.initInt(1));
  arr.arrayAdd(stream(&e));
  arr.arrayAdd(e.initCmd("stream"));
  arr.arrayAdd(e.initInt(2));
  dict.initDict(static_cast<XRef *>(nullptr));
  dict.dictSet("K", stream(&e));
  dict.dictSet("L", e.initCmd("stream"));
  dict.dictSet("M", e.initInt(3));
  // An object stream's objects are read without streams: a dictionary
  // followed by the keyword.
  Object fromObjStm = parsed("[<</A 1>> stream 2]");
  // Arrays keep their length: the stream and the keyword at positions 1 and 2 both turn into null.
  // In the dictionary, K and L vanish and only M is left.
  const std::pair<Object *, std::string> cases[] = {
      {&arr, "[1 null null 2]"},
      {&dict, "<</M 3>>"},
      {&fromObjStm, "[<</A 1>> null 2]"},
  };
  XPDObj rec;
  for (const auto &[o, written] : cases) {
    SCOPED_TRACE(written);
    EXPECT_EQ(serialised(rec, *o), written);
    // Unlike parsed(), this parser may build streams. If the keyword were still written after a
    // dictionary, it would be taken as the start of stream data here and the second serialising
    // would differ.
    Parser reader(nullptr, new Lexer(nullptr, zztest::memStream(written)), 1);
    Object again;
    reader.getObj(&again);
    EXPECT_EQ(serialised(rec, again), written);
  }
}

TEST(Serialiser, StreamWhoseBytesDifferFromItsLengthFailsTheOutput) {
  std::string data = "12345";
  Object dict = parsed("<</Length 5>>");
  Object s;
  // The stream reads straight from the bytes of data, which is declared before it and so is
  // destroyed after it.
  s.initStream(new LongerThanItIs(&data[0], 5, &dict));
  XPDObj rec;
  rec.SetupNew(2, 0);
  rec.SetObj(&s);
  zztest::ErrorCapture ec;
  XBuffer out(0u, 0u);
  std::string text = recordWritten(rec, &out);
  // /Length stands before the data, so 10 is already written when the copy ends after 5 bytes. The
  // record is still closed in the normal way, and the mismatch shows only in the buffer's error
  // code and the reported message.
  EXPECT_EQ(text, "2 0 obj\n<</Length 10>>\nstream\r\n12345\r\nendstream\nendobj\n");
  EXPECT_EQ(out.GetError(), (unsigned)xbufErrBadObject);
  EXPECT_TRUE(ec.has("Wrong stream length")) << ec.all();
}

TEST(Serialiser, FailedEncryptionWritesNoClearBytes) {
  // The encrypter gets the address of this flag, so setting it to true further down makes the same
  // function fail.
  bool fail = false;
  Object dict = parsed("<</Length 6>>");
  Object stream;
  stream.initStream(zztest::memStream(std::string("secret"), &dict));
  Object str;
  str.initString(new GString("hidden"));
  XPDObj rec;
  rec.SetupNew(4, 0);

  {
    // Both writes go to this one buffer, which then holds "(HIDDEN)" followed by the stream. That
    // is why the stream is looked for with find and not compared whole.
    XBuffer out(0u, 0u);
    out.SetDataEncrypter(upperCaser, &fail);
    EXPECT_EQ(serialised(rec, str, &out), "(HIDDEN)");
    rec.WriteObject2Buffer(&out, stream, false);
    EXPECT_NE(contents(out).find("/Length 6>>\nstream\r\nSECRET\r\nendstream"), std::string::npos);
    EXPECT_EQ(out.GetError(), 0u);
  }
  fail = true;
  // Strings and streams are both checked, each with a buffer and error capture of its own, so that
  // a failure of one cannot pass for a failure of the other. The plain text is lower case, so any
  // trace of it would be unencrypted output.
  for (Object *o : {&str, &stream}) {
    zztest::ErrorCapture ec;
    XBuffer out(0u, 0u);
    out.SetDataEncrypter(upperCaser, &fail);
    std::string text = serialised(rec, *o, &out);
    EXPECT_EQ(out.GetError(), (unsigned)xbufErrBadObject);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_TRUE(ec.contains("Cannot encrypt")) << ec.all();
  }
}

TEST(Serialiser, SourceObjectStreamsAreWrittenAsNull) {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  // Object 2 is stored inside object stream 9, so the file has a container record and a record for
  // an object within it.
  b.addCompressedObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>", 3);
  PdfBuilder::XRefStreamOptions opts;
  opts.objStreamNum = 9;
  auto w = wtest::attach(b.finishXRefStream("/Root 1 0 R", opts));
  XPDObj *os = w->FindPDObj(9, 0, w->GetDoc(), 0);
  ASSERT_NE(os, nullptr);
  os->SetupNew(4, 0);
  // The objects inside have records of their own, so the container's content is not carried over.
  // Its record still gives a complete object with the value null.
  EXPECT_EQ(recordWritten(*os), "4 0 obj\nnull\nendobj\n");
  EXPECT_EQ(os->Read(true), (int)xpdFlagUnreadable);
  EXPECT_EQ(w->TouchObject(9, 0), nullptr); // never edited
  XPDObj *inside = w->FindPDObj(2, 0, w->GetDoc(), 0);
  ASSERT_NE(inside, nullptr);
  // For a compressed object the cross-reference entry holds the number of its object stream in
  // place of a byte offset, hence 9.
  EXPECT_EQ(inside->GetOffset(), 9u); // sorted with its object stream
}

TEST(Serialiser, MarksReachTheCrossReferenceEntry) {
  auto w = wtest::attach(PdfBuilder::simpleDocument(1));
  XRef *xref = w->GetDoc()->getXRef();
  // Touching sets the state on the record and a flag on the table entry. The flag has to be there
  // for the fetch below to see the edited value.
  XPDObj *page = w->TouchObject(3, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetState(), (int)xpdStateTouched);
  EXPECT_TRUE(xref->getEntry(3)->flags & xrefFlagTouched);
  Object rotate;
  page->GetObj()->dictSet("Rotate", rotate.initInt(90));
  Object seen;
  xref->fetch(3, 0, &seen); // the table now answers from the writer
  ASSERT_TRUE(seen.isDict());
  Object r;
  EXPECT_EQ(seen.dictLookup("Rotate", &r)->getInt(), 90);

  XPDObj *pages = w->FindPDObj(2, 0, w->GetDoc(), 0);
  pages->MarkAsUsed();
  EXPECT_TRUE(xref->getEntry(2)->flags & xrefFlagUsed);
  pages->MarkAsDeleted();
  EXPECT_TRUE(xref->getEntry(2)->flags & xrefFlagDeleted);
  EXPECT_TRUE(IsDeletedObj(xref, 2, 0));
  // Undeleting clears the used mark along with the deleted one and puts the record back in its
  // source state. A caller that still needs the used mark has to set it again.
  pages->MarkAsUndeleted();
  EXPECT_FALSE(xref->getEntry(2)->flags & (xrefFlagDeleted | xrefFlagUsed));
  EXPECT_EQ(pages->GetState(), (int)xpdStateSource);
  EXPECT_FALSE(IsDeletedObj(xref, 2, 0));
  // A number that is not in the table counts as deleted, and touching it gives null instead of a
  // new record.
  EXPECT_TRUE(IsDeletedObj(xref, 77, 0));
  EXPECT_EQ(w->TouchObject(77, 0), nullptr);
}

TEST(VisitObjects, ReachesEveryLevelOnceAndMarksStreams) {
  PdfBuilder b;
  // Object 2 nests 25 arrays; level k refers to object 10 + k.
  std::string nested;
  // Builds "[10 0 R [11 0 R ... [34 0 R " and the next line closes all 25 arrays. A walk that
  // stopped at some depth would miss the objects with the highest numbers.
  for (int k = 0; k < 25; ++k) nested += "[" + std::to_string(10 + k) + " 0 R ";
  nested += std::string(25, ']');
  b.addObject("<</Type/Catalog/Pages 3 0 R/Deep 2 0 R/Loop 50 0 R/Data 40 0 R>>", 1);
  b.addObject(nested, 2);
  b.addObject("<</Type/Pages/Kids[4 0 R]/Count 1>>", 3);
  b.addObject("<</Type/Page/Parent 3 0 R/MediaBox[0 0 10 10]>>", 4);
  for (int k = 0; k < 25; ++k) b.addObject(std::to_string(k), 10 + k);
  // The length of this stream is an object of its own, so the walk has to follow the stream's
  // dictionary to reach 41.
  b.addStream("/Length 41 0 R", "abc", 40);
  b.addObject("3", 41);
  // Objects 50 and 51 refer to each other. The walk ends only because an object already marked is
  // not entered again.
  b.addObject("[51 0 R]", 50);
  b.addObject("[50 0 R]", 51);
  b.addObject("(unreached)", 60);
  auto doc = wtest::openBytes(b.finishClassic("/Root 1 0 R"));
  ASSERT_TRUE(doc->isOk());
  XRef *xref = doc->getXRef();
  Object root;
  root.initRef(1, 0);
  // Each object reached takes the current value as its order and moves the counter on by one. Here
  // 8 + 25 = 33 objects get 1 to 33, which leaves the counter at 34.
  int counter = 1;
  VisitObjects(xref, root, &counter, nullptr, 0);

  std::vector<int> reached{1, 2, 3, 4, 40, 41, 50, 51};
  for (int k = 0; k < 25; ++k) reached.push_back(10 + k);
  std::set<int> orders;
  for (int n : reached) {
    XRefEntry *e = xref->getEntry(n);
    EXPECT_TRUE(e->flags & xrefFlagUsed) << n;
    // During the walk genNew holds the visiting order. As a set drops duplicates, equal sizes
    // prove that no two objects share a number.
    orders.insert(e->genNew);
  }
  EXPECT_EQ(orders.size(), reached.size()); // each numbered once
  EXPECT_EQ(*orders.begin(), 1);
  EXPECT_EQ(*orders.rbegin(), (int)reached.size());
  EXPECT_EQ(counter, (int)reached.size() + 1);
  EXPECT_FALSE(xref->getEntry(60)->flags & xrefFlagUsed);
  // The keep-out mark goes on the stream and also on object 41, which holds nothing but the
  // stream's length.
  EXPECT_EQ(xref->getEntry(40)->flags & (xrefFlagStream | xrefFlagKeepOut), xrefFlagStream | xrefFlagKeepOut);
  EXPECT_TRUE(xref->getEntry(41)->flags & xrefFlagKeepOut);
  EXPECT_EQ(xref->getEntry(1)->genNew, 1);

  // The marks would stop a later walk at once, so they have to be cleared before the objects can
  // be visited again.
  ClearVisitFlag(xref);
  for (int n : reached) EXPECT_FALSE(xref->getEntry(n)->flags & (xrefFlagUsed | xrefFlagKeepOut)) << n;
}

TEST(VisitObjects, FollowsWriterObjectsAndStopsAtVisitedOnes) {
  auto w = wtest::attach(PdfBuilder::simpleDocument(1));
  XRef *xref = w->GetDoc()->getXRef();
  XPDObj *a = w->NewObject();
  XPDObj *bRec = w->NewObject();
  Object v, p;
  v.initArray(xref);
  v.arrayAdd(p.initPtr(bRec));
  // The page is the link from the writer's own objects into the source document, so one walk has
  // to cover both kinds.
  v.arrayAdd(p.initRef(3, 0));
  a->SetObj(&v);
  v.initArray(xref);
  v.arrayAdd(p.initPtr(a)); // a cycle through writer objects
  bRec->SetObj(&v);
  Object start;
  start.initPtr(a);
  // Starting at 5 shows that numbering goes on from the caller's value. The two writer objects
  // take 5 and 6, the page and its parent the next two, which leaves 9.
  int counter = 5;
  VisitObjects(xref, start, &counter, nullptr, 0);
  EXPECT_TRUE(a->GetFlags() & xpdFlagVisited);
  EXPECT_TRUE(bRec->GetFlags() & xpdFlagVisited);
  EXPECT_EQ(a->GetGenNew(), 5);
  EXPECT_EQ(bRec->GetGenNew(), 6);
  // The page leads on to its parent, which leads back to the page.
  EXPECT_TRUE(xref->getEntry(3)->flags & xrefFlagUsed);
  EXPECT_TRUE(xref->getEntry(2)->flags & xrefFlagUsed);
  // The catalog points to the page tree, but nothing on this walk points back to the catalog, so
  // it stays unmarked.
  EXPECT_FALSE(xref->getEntry(1)->flags & xrefFlagUsed);
  EXPECT_EQ(counter, 9);
  // The record is met twice, as the start and again through bRec, but it is counted once.
  EXPECT_EQ(a->GetVisitCount(), 1);
}

// The writer's objects as the object layer reaches them.
TEST(WriterObject, FetchAndLookups) {
  XDiDAZWriter writer(nullptr);
  XPDObj *added = writer.AddObj(new XPDObj(nullptr, 12, 0));
  Object v;
  added->SetObj(v.initString(new GString("held")));
  // The new number differs from the source number 12, so the checks below can tell which one an
  // accessor returns: getPtrNum gives 12 and getPtrNumNew gives 40.
  added->SetNew(40, 0);
  XPDObj *empty = writer.AddObj(new XPDObj(nullptr, 13, -1));

  Object ptr;
  // Gives a pointer to the record, not its value. This works for a record that holds nothing as
  // well, whereas FetchAddedObj gives null for one.
  GetRefObject(&writer, 12, 0, &ptr);
  ASSERT_TRUE(ptr.isPtr());
  EXPECT_EQ(ptr.getPtr(), added);
  EXPECT_EQ(ptr.getPtrNum(), 12);
  EXPECT_EQ(ptr.getPtrGen(), 0);
  EXPECT_EQ(ptr.getPtrRef(), (Ref{12, 0}));
  EXPECT_EQ(ptr.getPtrNumNew(), 40);

  Object fetched;
  // No cross-reference table is needed, because the value comes from the record itself. The result
  // is a separate string, so changing it leaves the record as it was.
  ptr.fetch(nullptr, &fetched);
  ASSERT_TRUE(fetched.isString());
  EXPECT_NE(fetched.getString(), added->GetObj()->getString()); // a full copy

  Object copyOfPtr;
  ptr.copy(&copyOfPtr);
  EXPECT_EQ(copyOfPtr.getPtr(), added); // pointer shared, not owned

  EXPECT_TRUE(FetchAddedObj(&writer, 12, 0, &v)->isString());
  EXPECT_TRUE(FetchAddedObj(&writer, 12, 1, &v)->isNull());
  EXPECT_TRUE(FetchAddedObj(&writer, 13, -1, &v)->isNull()); // holds nothing
  EXPECT_TRUE(GetRefObject(&writer, 13, -1, &v)->isPtr());
  EXPECT_TRUE(GetRefObject(nullptr, 12, 0, &v)->isNull());
  Object emptyPtr;
  emptyPtr.initPtr(empty);
  EXPECT_TRUE(emptyPtr.fetch(nullptr, &v)->isNull());

  // The newest matching object wins; deleted ones are skipped.
  XPDObj *newer = writer.AddObj(new XPDObj(nullptr, 12, 0));
  newer->SetObj(v.initInt(7));
  EXPECT_EQ(FetchAddedObj(&writer, 12, 0, &v)->getInt(), 7);
  // With the newer record deleted, the lookup falls back to the older one with the same number and
  // generation, so the string is found again.
  newer->SetDeleted(true);
  EXPECT_TRUE(FetchAddedObj(&writer, 12, 0, &v)->isString());
  EXPECT_TRUE(XPDObjCopyObj(nullptr, &v)->isNull());
}

TEST(WriterObject, OtherDocumentsObjectsAreNotFound) {
  // Any non-null value will do: it only has to differ from the null document of the records added
  // below.
  PDFDoc *doc = reinterpret_cast<PDFDoc *>(0x1000); // never dereferenced
  XDiDAZWriter writer(doc);
  Object v;
  writer.AddObj(new XPDObj(nullptr, 5, 0))->SetObj(v.initInt(1));
  writer.AddObj(new XPDObj(nullptr, 6, -1))->SetObj(v.initInt(2));
  // Record 5 belongs to no document while the writer has one, so it is not found. Record 6 has
  // generation -1 and is found in spite of the same difference.
  EXPECT_TRUE(FetchAddedObj(&writer, 5, 0, &v)->isNull());
  EXPECT_EQ(FetchAddedObj(&writer, 6, -1, &v)->getInt(), 2);
}

} // namespace
