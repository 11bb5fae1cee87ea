/*
 * Checks the byte streams that sit on memory, on a shared file or on another stream, and the code
 * that saves them or appends them to a file on disk. The tests wrap known text in a stream and
 * compare the bytes it returns, and often the position it leaves, with the matching slice of that
 * text. readAll() and readBlocks() go on from the current position, so reset(), setPos() or
 * moveStart() decides where a reading begins. Copies and substreams of a file stream share one
 * open file, so several tests change that file through one stream and check what another then
 * reads. The append tests force failures with BrokenStream and FileSizeLimit and expect the target
 * file to keep its old bytes.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "StreamTestUtil.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"
#include "util/gmem.h"

using zztest::memStream;

namespace {

// Gives n lower-case letters in which a misplaced read shows up. The step of 7 visits all 26
// letters before one repeats, and i / 26 shifts each further row by one: i = 0 gives 'a', i = 1
// gives 'h', i = 26 gives 'b' (183 % 26 = 1). The text repeats after 676 bytes, and 4096 is not a
// multiple of that, so a block taken 4096 bytes too early or late does not match.
std::string pattern(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += (char)('a' + (i * 7 + i / 26) % 26);
  }
  return s;
}

// Reads from the current position to the end through getBlock(). A short block is accepted and
// reading goes on; only a result of 0 or less ends the loop. blockSize must be above 0, or nothing
// is read.
std::string readBlocks(Stream *str, int blockSize) {
  std::string s;
  std::vector<char> buf((size_t)blockSize);
  int n;
  while ((n = str->getBlock(buf.data(), blockSize)) > 0) {
    s.append(buf.data(), (size_t)n);
  }
  return s;
}

// Opens a named file stream with no dictionary. The defaults give an unlimited stream over the
// whole file; with limited set, the stream is the window of length bytes at start. The file must
// exist, since the handle is passed on as fopen() returned it.
FileStream *fileStream(const std::string &path, unsigned start = 0, int limited = 0, unsigned length = 0) {
  FILE *f = fopen(path.c_str(), "rb");
  Object none;
  none.initNull();
  return new FileStream(f, new GString(path.c_str()), start, limited, length, &none);
}

} // namespace

//------------------------------------------------------------------------
// Stream defaults: getLine, discardChars, getRawChar
//------------------------------------------------------------------------

TEST(StreamDefaults, GetLineSplitsAtEveryTerminator) {
  struct Case {
    std::string data;
    // Room in the line buffer with the closing NUL counted, so size 4 splits "abcdef" after three
    // characters.
    int size;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"ab\r\ncd", 100, {"ab", "cd"}},     {"ab\rcd\n", 100, {"ab", "cd"}},
      {"ab\n\ncd", 100, {"ab", "", "cd"}}, {"\r\r\n", 100, {"", ""}},
      {"abcdef", 4, {"abc", "def"}},       {"ab", 1, {"", "", ""}}, // size 1 stores only the NUL and reads nothing
  };
  for (const Case &c : cases) {
    std::unique_ptr<Stream> str(memStream(c.data));
    str->reset();
    char buf[100];
    std::vector<std::string> got;
    // The bound on got.size() is needed for size 1: getLine() then succeeds without consuming
    // anything, so waiting for nullptr would loop forever. With larger sizes the call after the
    // last line must return nullptr, which is checked below. In "\r\r\n" the first CR ends a line
    // by itself and CR LF ends the second, hence two empty lines.
    while (got.size() < c.lines.size() && str->getLine(buf, c.size)) {
      got.push_back(buf);
    }
    EXPECT_EQ(got, c.lines) << c.data;
    if (c.size > 1) {
      EXPECT_EQ(str->getLine(buf, c.size), nullptr) << c.data;
    }
  }
}

TEST(StreamDefaults, GetLineRefusesBadSizes) {
  std::string data = "abc";
  std::unique_ptr<Stream> str(memStream(data));
  str->reset();
  char buf[4];
  // A size below 1 leaves no room even for the NUL, so the call must fail before it touches the
  // buffer or the stream.
  EXPECT_EQ(str->getLine(buf, -1), nullptr);
  EXPECT_EQ(str->getLine(buf, 0), nullptr);
  EXPECT_EQ(str->getChar(), 'a'); // nothing was consumed
}

TEST(StreamDefaults, DiscardCharsStopsAtTheEnd) {
  std::string data = pattern(5000);
  std::unique_ptr<Stream> str(memStream(data));
  str->reset();
  // The result is the number of bytes really skipped, 5000 here, not the 10000 asked for.
  EXPECT_EQ(str->discardChars(10000), 5000u);
  str->reset();
  // 4097 is one byte more than 4096, and the next character must be data[4097], so the skip may
  // neither stop early nor swallow a byte too many.
  EXPECT_EQ(str->discardChars(4097), 4097u);
  EXPECT_EQ(str->getChar(), (unsigned char)data[4097]);
}

TEST(StreamDefaults, GetRawCharIsAnInternalError) {
  // The capture has to exist before the call whose message it is to record.
  zztest::ErrorCapture log;
  std::string data = "x";
  std::unique_ptr<Stream> str(memStream(data));
  str->reset();
  // The base version has no raw data to give: it reports the misuse and returns EOF, so a caller's
  // read loop still ends. The position is -1 because the message belongs to no place in the
  // stream.
  EXPECT_EQ(str->getRawChar(), EOF);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0].category, errInternal);
  EXPECT_EQ(log.messages()[0].pos, -1);
  EXPECT_EQ(log.messages()[0].text, "Called getRawChar() on non-predictor stream");
}

TEST(StreamDefaults, LengthComesFromTheDictionary) {
  std::string data = "0123456789";
  // An EOFStream has no length of its own: it asks the dictionary.
  Object d;
  d.initDict((XRef *)nullptr);
  Object v;
  d.getDict()->add(copyString("Length"), v.initInt(7));
  Object none;
  none.initNull();
  // The dictionary says 7 while the memory window holds 10 bytes, so the answer shows which of the
  // two was used. Without a dictionary the answer is 0, not 10.
  EOFStream withLen(new MemStream(const_cast<char *>(data.data()), 0, 10, &d, 0));
  EXPECT_EQ(withLen.getLength(), 7u);
  EOFStream noDict(new MemStream(const_cast<char *>(data.data()), 0, 10, &none, 0));
  EXPECT_EQ(noDict.getLength(), 0u);
}

//------------------------------------------------------------------------
// MemStream
//------------------------------------------------------------------------

TEST(MemStream, ReadsItsWindow) {
  std::string data = "0123456789";
  // The window starts at offset 2, so it holds the 8 bytes "23456789".
  std::unique_ptr<MemStream> str(memStream(data, nullptr, 2));
  EXPECT_EQ(str->getKind(), strWeird);
  EXPECT_EQ(str->getStart(), 2u);
  EXPECT_EQ(str->getLength(), 8u);
  str->reset();
  EXPECT_EQ(str->getPos(), 2); // positions count from the buffer, not the window
  EXPECT_EQ(str->lookChar(), '2');
  EXPECT_EQ(str->getChar(), '2');
  char buf[4];
  EXPECT_EQ(str->getBlock(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "3456");
  EXPECT_EQ(str->getPos(), 7);
  // Sizes of 0 and below return 0 and leave the position alone; the read after them still starts
  // at '7'.
  EXPECT_EQ(str->getBlock(buf, 0), 0);
  EXPECT_EQ(str->getBlock(buf, -3), 0);
  EXPECT_EQ(readAll(str.get()), "789");
  EXPECT_EQ(str->getChar(), EOF);
  EXPECT_EQ(str->lookChar(), EOF);
  str->reset();
  EXPECT_EQ(readBlocks(str.get(), 3), "23456789");
}

TEST(MemStream, SetPosClampsIntoTheWindow) {
  std::string data = "0123456789";
  struct Case {
    unsigned start, length, pos;
    int dir;
    int expected;
  };
  // A dir of 0 counts from the start of the buffer and -1 counts back from the window's end. For
  // the window 2..5, pos 1 backwards gives 4, pos 9 forwards is cut to 5, and pos 0 forwards is
  // raised to 2. Going back 5 in a window of 3 must not wrap around below zero, so it stops at the
  // window's start.
  const Case cases[] = {
      {2, 3, 3, 0, 3},           {2, 3, 0, 0, 2},  {2, 3, 9, 0, 5},  {2, 3, 1, -1, 4},
      {2, 3, 5, -1, 2},          {2, 3, 0, -1, 5}, {0, 3, 5, -1, 0}, // pos past the window: its start
      {2, 3, 0xFFFFFFFFu, 0, 5},
  };
  for (const Case &c : cases) {
    Object none;
    none.initNull();
    MemStream str(const_cast<char *>(data.data()), c.start, c.length, &none, 0);
    str.reset();
    str.setPos(c.pos, c.dir);
    EXPECT_EQ(str.getPos(), c.expected) << c.start << " " << c.pos << " " << c.dir;
  }
}

TEST(MemStream, SubStreamsStayInsideTheParent) {
  std::string data = "0123456789";
  std::unique_ptr<MemStream> parent(memStream(data, nullptr, 2)); // window 2..10
  struct Case {
    unsigned start;
    int limited;
    unsigned length;
    std::string expected;
  };
  const Case cases[] = {
      {0, 1, 3, "234"},      // a start before the parent's begins at it
      {4, 0, 0, "456789"},   // unlimited runs to the parent's end
      {4, 1, 100, "456789"}, // a length past the end is clipped
      {12, 1, 5, ""},        // a start past the end gives nothing
      {5, 1, 0, ""},
  };
  for (const Case &c : cases) {
    Object none;
    none.initNull();
    // The start of a substream is an offset in the whole buffer, not in the parent's window: start
    // 4 gives '4', although the parent begins at '2'.
    std::unique_ptr<BaseStream> sub(parent->makeSubStream(c.start, c.limited, c.length, &none));
    sub->reset();
    EXPECT_EQ(readAll(sub.get()), c.expected) << c.start;
  }
  // This is the reset() of unique_ptr, which deletes the parent, not the stream's own reset().
  parent.reset();
}

TEST(MemStream, CopyOfAnOwningStreamOwnsItsOwnBuffer) {
  const char text[] = "abcdefgh";
  // The buffer comes from gmalloc() because the last constructor argument, 1, hands it to the
  // stream, which then frees it.
  char *owned = (char *)gmalloc(8);
  memcpy(owned, text, 8);
  Object none;
  none.initNull();
  auto *str = new MemStream(owned, 0, 8, &none, 1);
  // Moving the start by 3 shortens the window from 8 bytes to 5. The copy made next must carry the
  // moved window over, so it reads "defgh" and not the whole text.
  str->moveStart(3);
  EXPECT_EQ(str->getStart(), 3u);
  EXPECT_EQ(str->getLength(), 5u);
  Stream *copy = str->copy();
  delete str; // the copy must not read the freed buffer
  copy->reset();
  EXPECT_EQ(readAll(copy), "defgh");
  delete copy;
}

TEST(MemStream, CopySharesAForeignBufferAndDictionary) {
  std::string data = "xyz";
  Object d;
  d.initDict((XRef *)nullptr);
  Object v;
  d.getDict()->add(copyString("K"), v.initInt(1));
  // The last argument 0 leaves the buffer with the caller, so data must outlive both the stream
  // and its copy.
  MemStream str(const_cast<char *>(data.data()), 0, 3, &d, 0);
  EXPECT_TRUE(d.isNone()); // taken over
  std::unique_ptr<Stream> copy(str.copy());
  ASSERT_NE(copy->getDict(), nullptr);
  // The same pointer is expected: the copy refers to the one dictionary and does not duplicate it.
  EXPECT_EQ(copy->getDict(), str.getDict());
  copy->reset();
  EXPECT_EQ(readAll(copy.get()), "xyz");
}

TEST(MemStream, MoveStartStaysInsideTheBuffer) {
  std::string data = "0123456789";
  std::unique_ptr<MemStream> str(memStream(data, nullptr, 2));
  // The end of the data stays at 10 while the start moves. Going 100 forward puts the start at
  // that end and leaves a length of 0; going 100 back stops at 0, before the original start of 2,
  // and the length becomes 10.
  str->moveStart(100);
  EXPECT_EQ(str->getLength(), 0u);
  EXPECT_EQ(str->getChar(), EOF);
  str->moveStart(-100);
  EXPECT_EQ(str->getStart(), 0u);
  EXPECT_EQ(str->getLength(), 10u);
}

//------------------------------------------------------------------------
// FileStream and SharedFile
//------------------------------------------------------------------------

class FileStreamTest : public ::testing::Test {
protected:
  // Holds the files a test writes; each test has its own fixture object and so its own directory
  // member.
  zztest::TempDir dir;
};

TEST_F(FileStreamTest, ReadsAcrossBufferRefills) {
  // 10000 bytes need three fills of a 4096-byte buffer, the last one only partly full.
  std::string data = pattern(10000);
  std::string path = dir.write("a.bin", data);
  std::unique_ptr<FileStream> str(fileStream(path));
  EXPECT_EQ(str->getKind(), strFile);
  str->reset();
  EXPECT_EQ(readAll(str.get()), data);
  EXPECT_EQ(str->getPos(), 10000);
  // The sizes cover blocks far smaller than the buffer, exactly one buffer, more than one buffer
  // and more than the whole file.
  for (int block : {1, 100, 4096, 5000, 20000}) {
    str->reset();
    EXPECT_EQ(readBlocks(str.get(), block), data) << block;
  }
  str->reset();
  char buf[10];
  // Two bytes are left before offset 4096, so this 10-byte block has to be put together from the
  // end of one fill and the start of the next.
  str->discardChars(4094);
  EXPECT_EQ(str->getBlock(buf, 10), 10);
  EXPECT_EQ(std::string(buf, 10), data.substr(4094, 10));
  EXPECT_EQ(str->getPos(), 4104);
  EXPECT_EQ(str->lookChar(), (unsigned char)data[4104]);
}

// Lines read out of the file buffer agree with the byte-at-a-time reading
// of a memory stream, wherever the line ends fall against the 4096-byte
// refills, in windows and with a short line buffer.
TEST_F(FileStreamTest, LinesMatchByteReadingAcrossRefills) {
  std::string text;
  for (int i = 0; text.size() < 13000; ++i) {
    text += std::string((size_t)(i * 37) % 300, (char)('a' + i % 26));
    text += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n";
  }
  // "\r\n" split by a refill, "\r" ending a buffer, a line longer than one.
  text.replace(4095, 2, "\r\n");
  // Offset 8191 is the last byte before the third fill: after this CR the reader must look into
  // the next buffer to learn whether an LF belongs to it. The replacements up to here keep the
  // text's length, so the offsets stay valid.
  text.replace(8191, 1, "\r");
  text.replace(8300, 5000, std::string(5000, 'L'));
  const std::string path = dir.write("lines.txt", text);
  struct Case {
    const char *name;
    unsigned start;
    int limited;
    unsigned length;
    int lineSize;
  } cases[] = {{"whole", 0, 0, 0, 256},
               {"short buffer", 0, 0, 0, 7},
               {"window cut mid-line", 4000, 1, 4500, 256},
               {"window ending on a CR", 100, 1, 8092, 256}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // An unlimited file stream runs to the end of the file, so the memory stream needs the rest of
    // the text as its explicit length. The last window ends at 100 + 8092 = 8192, which makes the
    // CR at 8191 its final byte: no LF from outside the window may be looked for.
    const unsigned len = c.limited ? c.length : (unsigned)text.size() - c.start;
    std::unique_ptr<FileStream> got(fileStream(path, c.start, c.limited, c.length));
    Object none;
    MemStream want(const_cast<char *>(text.data()), c.start, len, &none, 0);
    got->reset();
    want.reset();
    std::vector<char> a((size_t)c.lineSize), b((size_t)c.lineSize);
    for (int step = 0;; ++step) {
      char *ga = got->getLine(a.data(), c.lineSize);
      // The qualified call picks the base class's byte-at-a-time getLine() whatever the stream's
      // class overrides, which makes it the yardstick for the file stream's version.
      char *wa = want.Stream::getLine(b.data(), c.lineSize);
      ASSERT_EQ(ga == nullptr, wa == nullptr) << step;
      if (!ga) break;
      ASSERT_STREQ(a.data(), b.data()) << step;
      // Equal text is not enough: a CR LF consumed only halfway would show first in the position.
      ASSERT_EQ(got->getPos(), want.getPos()) << step;
      // A single getChar() between lines checks that both ways of reading advance the same state.
      // It also makes some later lines start in the middle of a line of the text.
      if (step % 3 == 1) ASSERT_EQ(got->getChar(), want.getChar()) << step;
    }
  }
}

TEST_F(FileStreamTest, WindowsAndLengths) {
  std::string data = pattern(100);
  std::string path = dir.write("w.bin", data);
  struct Case {
    unsigned start;
    int limited;
    unsigned length;
    std::string expected;
    // What getLength() must return. For a limited window it is the length asked for, even if the
    // file ends sooner: 50 bytes from offset 90 of 100 read as 10 but still report 50.
    unsigned reportedLength;
  };
  const Case cases[] = {
      {10, 1, 5, data.substr(10, 5), 5},
      {10, 1, 0, "", 0},                // an empty window ends at once
      {90, 1, 50, data.substr(90), 50}, // a window past the file ends with it
      {10, 0, 0, data.substr(10), 100}, // unlimited: to the end; length = file size
      {200, 1, 10, "", 10},
      {0xFFFFFFF0u, 1, 0xFFFFFFFFu, "", 0xFFFFFFFFu}, // start + length beyond 32 bits
  };
  std::unique_ptr<FileStream> file(fileStream(path));
  for (const Case &c : cases) {
    Object none;
    none.initNull();
    std::unique_ptr<BaseStream> sub(file->makeSubStream(c.start, c.limited, c.length, &none));
    sub->reset();
    EXPECT_EQ(sub->getStart(), c.start);
    EXPECT_EQ(readAll(sub.get()), c.expected) << c.start << "+" << c.length;
    EXPECT_EQ(sub->getLength(), c.reportedLength);
  }
}

TEST_F(FileStreamTest, UnlimitedLengthPrefersTheDictionary) {
  std::string path = dir.write("d.bin", pattern(50));
  FILE *f = fopen(path.c_str(), "rb");
  Object d;
  d.initDict((XRef *)nullptr);
  Object v;
  d.getDict()->add(copyString("Length"), v.initInt(20));
  // The stream is built without a file name, so getFileName() is null and the stream cannot be
  // appended to. The dictionary's 20 wins over the 50 bytes the file really has.
  FileStream str(f, 0, 0, 0, &d, 1);
  EXPECT_EQ(str.getLength(), 20u);
  EXPECT_EQ(str.getFileName(), nullptr);
  EXPECT_EQ(str.appendable(), 0);
}

TEST_F(FileStreamTest, SetPosMoveStartAndReset) {
  std::string data = pattern(3);
  std::string path = dir.write("s.bin", data);
  std::unique_ptr<FileStream> str(fileStream(path));
  str->reset();
  str->setPos(5, -1); // more than the file holds: offset 0
  EXPECT_EQ(str->getPos(), 0);
  EXPECT_EQ(str->getChar(), (unsigned char)data[0]);
  str->setPos(1, -1);
  EXPECT_EQ(str->getPos(), 2);
  EXPECT_EQ(str->getChar(), (unsigned char)data[2]);
  str->setPos(1);
  EXPECT_EQ(str->getChar(), (unsigned char)data[1]);
  str->setPos(100);
  EXPECT_EQ(str->getChar(), EOF);
  // moveStart() also moves the reading position to the new start. The stream stood past the end
  // after the failed read, yet the text from offset 1 is read next without a reset().
  str->moveStart(1);
  EXPECT_EQ(str->getStart(), 1u);
  EXPECT_EQ(str->getPos(), 1);
  EXPECT_EQ(readAll(str.get()), data.substr(1));
}

// A seek into the bytes already buffered keeps them; every seek, kept or
// not, reads what a fresh stream reads there.
TEST_F(FileStreamTest, SeeksInsideAndOutsideTheBufferReadTheFile) {
  // Three full buffers and a short tail leave room for seeks before, inside and behind the buffer
  // that is held at the time.
  const std::string data = pattern(3 * fileStreamBufSize + 100);
  const std::string path = dir.write("p.bin", data);
  struct Step {
    unsigned pos;
    int dir;
    int read;    // bytes read after the seek
    unsigned at; // the position the seek lands on
    const char *what;
  };
  const unsigned buf = fileStreamBufSize;
  const Step steps[] = {
      {0, 0, 10, 0, "first fill"},
      {5, 0, 10, 5, "back inside the buffer"},
      {buf - 3, 0, 10, buf - 3, "forward inside, reading on past its end"},
      {buf + 7, 0, 1, buf + 7, "inside the refilled buffer"},
      {buf + 2, 0, 4, buf + 2, "refilled buffer, just after its start"},
      {buf - 1, 0, 3, buf - 1, "just before the buffer"},
      {2 * buf - 1, 0, 1, 2 * buf - 1, "last byte of the buffer"},
      {2 * buf, 0, 5, 2 * buf, "exactly at the buffer's end"},
      {100, 0, 0, 100, "seek without a read"},
      {100, 0, 2, 100, "same place again"},
      {50, -1, 20, (unsigned)data.size() - 50, "from the end"},
      {(unsigned)data.size() + 10, 0, 3, (unsigned)data.size() + 10, "past the end"},
      {3, 0, 2, 3, "back to the start"},
  };
  std::unique_ptr<FileStream> str(fileStream(path));
  str->reset();
  for (const Step &s : steps) {
    str->setPos(s.pos, s.dir < 0 ? -1 : 0);
    EXPECT_EQ(str->getPos(), (int)s.at) << s.what;
    std::string got;
    for (int i = 0; i < s.read; ++i) {
      const int c = str->getChar();
      if (c == EOF) break;
      got += (char)c;
    }
    const std::string want = s.at < data.size() ? data.substr(s.at, (size_t)s.read) : "";
    EXPECT_EQ(got, want) << s.what;
    // The position grows by the bytes delivered only; meeting EOF does not advance it.
    EXPECT_EQ(str->getPos(), (int)(s.at + want.size())) << s.what;
  }
}

// A window's stream keeps its buffer only inside the window it read.
TEST_F(FileStreamTest, SeeksInsideTheBufferOfAWindow) {
  const std::string data = pattern(500);
  const std::string path = dir.write("win.bin", data);
  std::unique_ptr<FileStream> file(fileStream(path));
  Object none;
  none.initNull();
  std::unique_ptr<BaseStream> sub(file->makeSubStream(100, 1, 50, &none));
  sub->reset();
  EXPECT_EQ(readAll(sub.get()), data.substr(100, 50));
  // Positions are offsets in the file, not in the window 100..150: 120 leaves 30 bytes, 149 leaves
  // the last one, and 150 is already the end although the file holds 500 bytes.
  sub->setPos(120);
  EXPECT_EQ(readAll(sub.get()), data.substr(120, 30));
  sub->setPos(149);
  EXPECT_EQ(readAll(sub.get()), data.substr(149, 1));
  sub->setPos(150);
  EXPECT_EQ(sub->getChar(), EOF);
}

// The file replaced on disk through one stream: another stream sharing it
// that seeks into bytes it buffered before reads the new file, not them.
TEST_F(FileStreamTest, SeekAfterTheFileChangedReadsTheNewBytes) {
  const std::string oldData = pattern(200), newData(200, 'N');
  const std::string oldPath = dir.write("old.bin", oldData), newPath = dir.write("new.bin", newData);
  std::unique_ptr<FileStream> str(fileStream(oldPath));
  std::unique_ptr<FileStream> other(static_cast<FileStream *>(str->copy()));
  str->reset();
  // These reads fill the stream's buffer from the old file, so the seek to 10 below lands on bytes
  // it may still hold. Upper-case 'N' and 'M' cannot occur in pattern(), so one character tells
  // which content was read.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(str->getChar(), (unsigned char)oldData[(size_t)i]);
  other->resetFile(fopen(newPath.c_str(), "rb"), new GString(newPath.c_str()));
  str->setPos(10);
  EXPECT_EQ(str->getChar(), 'N');
  // Back to the old file, then that file rewritten in place.
  str->setPos(20);
  EXPECT_EQ(str->getChar(), 'N');
  other->resetFile(fopen(oldPath.c_str(), "rb"), new GString(oldPath.c_str()));
  str->setPos(25);
  EXPECT_EQ(str->getChar(), (unsigned char)oldData[25]);
  FILE *f = fopen(oldPath.c_str(), "wb");
  ASSERT_TRUE(f);
  fputs(std::string(200, 'M').c_str(), f);
  fclose(f);
  // The rewritten file has the same path and the same 200-byte length, so the change has to be
  // announced. The call goes through the other stream, and str must notice it at its next seek.
  other->forgetCachedData();
  str->setPos(30);
  EXPECT_EQ(str->getChar(), 'M');
}

TEST_F(FileStreamTest, CopiesAndSubStreamsShareTheFile) {
  std::string data = pattern(9000);
  std::string path = dir.write("c.bin", data);
  Stream *copy;
  BaseStream *sub;
  {
    // The copy keeps the window of 8000 bytes from offset 100, while the substream names its own
    // file offset 5000 and is not counted from that window.
    std::unique_ptr<FileStream> str(fileStream(path, 100, 1, 8000));
    copy = str->copy();
    Object none;
    none.initNull();
    sub = str->makeSubStream(5000, 1, 10, &none);
    ASSERT_NE(str->getFileName(), nullptr);
    EXPECT_EQ(std::string(str->getFileName()->getCString()), path);
    // Comparing pointers, not text, shows that the copy uses the very same name object.
    EXPECT_EQ(static_cast<BaseStream *>(copy)->getFileName(), str->getFileName());
  }
  // The original is gone; the shared handle lives on in the others.
  copy->reset();
  EXPECT_EQ(readAll(copy), data.substr(100, 8000));
  sub->reset();
  EXPECT_EQ(readAll(sub), data.substr(5000, 10));
  delete copy;
  delete sub;
}

TEST_F(FileStreamTest, ThreadsReadOneSharedFileAtOnce) {
  std::string data = pattern(64 * 1024);
  std::string path = dir.write("t.bin", data);
  std::unique_ptr<FileStream> str(fileStream(path));
  std::vector<std::unique_ptr<BaseStream>> subs;
  for (int i = 0; i < 4; ++i) {
    // The starts differ by 1000, so the threads want different places of the one handle at the
    // same time. A seek by one thread between another's seek and read would return wrong bytes.
    Object none;
    none.initNull();
    subs.emplace_back(str->makeSubStream((unsigned)(i * 1000), 0, 0, &none));
  }
  // One int per thread, since the elements of a vector<bool> share storage and could not be
  // written by several threads at once. The results are checked after the joins, on the main
  // thread.
  std::vector<int> ok(subs.size(), 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < subs.size(); ++i) {
    // i is captured by value because the loop changes it while the threads run. The vectors
    // captured by reference outlive the threads, which are joined below.
    threads.emplace_back([&, i] {
      int good = 1;
      for (int pass = 0; pass < 5; ++pass) {
        subs[i]->reset();
        // 333 does not divide 4096, so blocks keep straddling buffer ends at changing places.
        good &= readBlocks(subs[i].get(), 333) == data.substr(i * 1000);
      }
      ok[i] = good;
    });
  }
  for (std::thread &t : threads) {
    t.join();
  }
  for (size_t i = 0; i < ok.size(); ++i) {
    EXPECT_TRUE(ok[i]) << i;
  }
}

// Windows anywhere in a file of many read blocks, read a byte, a buffer or
// many blocks at a time, in an order that makes the kept blocks change
// over and over: always the file's bytes.
TEST_F(FileStreamTest, ReadsAnywhereThroughTheBlocksKept) {
  const int blockSize = SharedFile::cacheBlockSize;
  const int fileSize = 40 * blockSize + 123;
  std::string data = pattern(fileSize);
  std::string path = dir.write("big.bin", data);
  std::unique_ptr<FileStream> str(fileStream(path));
  // A fixed seed repeats the same kind of sequence on each run, so a failure can be looked into
  // again. The shift drops the lowest bits, which have short cycles in a generator that wraps at a
  // power of two.
  unsigned seed = 12345;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int i = 0; i < 200; ++i) {
    unsigned start = next((unsigned)fileSize + 10);
    // Each fifth window starts at a block edge or one or two bytes before it. With block 0 the
    // subtraction can wrap to a value near the top of the unsigned range, and with block 41 the
    // start lies beyond the file; both must read as empty.
    if (i % 5 == 0) start = (unsigned)(next(42) * blockSize) - (unsigned)next(3); // at a block edge
    const unsigned length = next(3 * (unsigned)blockSize);
    const int piece = std::vector<int>{1, 100, 4096, blockSize - 1, blockSize, 100000}[next(6)];
    Object none;
    none.initNull();
    std::unique_ptr<BaseStream> sub(str->makeSubStream(start, 1, length, &none));
    sub->reset();
    const std::string expected = start < data.size() ? data.substr(start, length) : "";
    ASSERT_EQ(piece == 1 ? readAll(sub.get()) : readBlocks(sub.get(), piece), expected)
        << start << "+" << length << " by " << piece;
  }
}

// Bytes of a file changed on disk are read afresh once the document says
// so, not served from what was read before.
TEST_F(FileStreamTest, ForgetsWhatItReadWhenTheFileChanges) {
  std::string path = dir.write("f.bin", "first version of the file");
  std::unique_ptr<FileStream> str(fileStream(path));
  str->reset();
  EXPECT_EQ(readAll(str.get()), "first version of the file");
  // This second handle overwrites five bytes in place and keeps the rest. fclose() flushes them,
  // so they are in the file before the stream is told to forget.
  FILE *f = fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  fwrite("FIRST", 1, 5, f);
  fclose(f);
  str->forgetCachedData();
  // No reset() comes before this read: after forgetCachedData() alone the stream must deliver the
  // text from its start again.
  EXPECT_EQ(readAll(str.get()), "FIRST version of the file");
}

TEST_F(FileStreamTest, ResetFileSwitchesEveryStream) {
  std::string oldPath = dir.write("old.bin", "old data");
  std::string newPath = dir.write("new.bin", "new data!");
  std::unique_ptr<FileStream> str(fileStream(oldPath));
  Object none;
  none.initNull();
  std::unique_ptr<BaseStream> sub(str->makeSubStream(4, 0, 0, &none));
  // The substream was made before the switch and is not told of it. Offset 4 now falls in "new
  // data!", so it must read "data!" and not stop at the old file's size.
  str->resetFile(fopen(newPath.c_str(), "rb"), new GString(newPath.c_str()));
  sub->reset();
  EXPECT_EQ(readAll(sub.get()), "data!");
  EXPECT_EQ(std::string(str->getFileName()->getCString()), newPath);
}

//------------------------------------------------------------------------
// EmbedStream, EOFStream, BufStream
//------------------------------------------------------------------------

TEST(EmbedStream, LimitedCountBoundsEveryRead) {
  std::string data = "abcdefgh";
  std::unique_ptr<MemStream> outer(memStream(data));
  outer->reset();
  Object none;
  none.initNull();
  EmbedStream byChar(outer.get(), &none, 1, 3);
  EXPECT_EQ(byChar.isEmbedStream(), 1);
  EXPECT_EQ(byChar.getKind(), strWeird);
  EXPECT_EQ(readAll(&byChar), "abc");
  EXPECT_EQ(byChar.lookChar(), EOF);
  EXPECT_EQ(outer->getPos(), 3); // the embedding stream moved along

  none.initNull();
  // The outer stream stands at 3, so this one begins with 'd'. Ten bytes are asked for but the
  // limit of 3 caps the block, and the next call returns 0 although the outer stream still has
  // "gh".
  EmbedStream byBlock(outer.get(), &none, 1, 3);
  char buf[10];
  EXPECT_EQ(byBlock.getBlock(buf, 10), 3);
  EXPECT_EQ(std::string(buf, 3), "def");
  EXPECT_EQ(byBlock.getBlock(buf, 10), 0);
  EXPECT_EQ(byBlock.getBlock(buf, 0), 0);

  none.initNull();
  EmbedStream unlimited(outer.get(), &none, 0, 0);
  EXPECT_EQ(unlimited.getPos(), 6);
  EXPECT_EQ(readAll(&unlimited), "gh");
}

TEST(EmbedStream, WindowOperationsAreInternalErrors) {
  std::string data = "abc";
  std::unique_ptr<MemStream> outer(memStream(data));
  Object none;
  none.initNull();
  EmbedStream str(outer.get(), &none, 0, 0);
  // An embedded stream depends on the outer stream's position and has no window of its own. These
  // calls therefore only report an error and return a neutral value: nullptr for a substream and 0
  // for the start.
  zztest::ErrorCapture log;
  str.setPos(1);
  none.initNull();
  EXPECT_EQ(str.makeSubStream(0, 0, 0, &none), nullptr);
  EXPECT_EQ(str.getStart(), 0u);
  str.moveStart(1);
  for (const char *msg : {"Called setPos() on EmbedStream", "Called makeSubStream() on EmbedStream",
                          "Called getStart() on EmbedStream", "Called moveStart() on EmbedStream"}) {
    EXPECT_TRUE(log.has(msg)) << msg;
  }
  std::unique_ptr<Stream> copy(str.copy());
  EXPECT_EQ(copy->isEmbedStream(), 1);
}

TEST(FilterStreams, EOFStreamIsEmptyAndOwnsItsSource) {
  std::string data = "abc";
  EOFStream str(memStream(data));
  str.reset();
  // The source holds "abc", yet not one byte of it comes through.
  EXPECT_EQ(str.getChar(), EOF);
  EXPECT_EQ(str.lookChar(), EOF);
  char buf[4];
  EXPECT_EQ(str.getBlock(buf, 4), 0);
  EXPECT_EQ(str.getPSFilter(3, ""), nullptr);
  EXPECT_EQ(str.isBinary(1), 0);
  EXPECT_EQ(str.getKind(), strWeird);
  EXPECT_NE(str.getNextStream(), nullptr);
  EXPECT_EQ(str.getBaseStream(), str.getNextStream());
  zztest::ErrorCapture log;
  str.setPos(0);
  EXPECT_TRUE(log.has("Called setPos() on FilterStream"));
  std::unique_ptr<Stream> copy(str.copy());
  EXPECT_EQ(copy->getChar(), EOF);
}

TEST(FilterStreams, BufStreamLooksAhead) {
  std::string data = "abcde";
  // Three values of look-ahead allow the indices 0 to 2. Each getChar() moves them along by one,
  // so after 'a' is taken, index 2 means 'd'.
  BufStream str(memStream(data), 3);
  str.reset();
  EXPECT_EQ(str.lookChar(0), 'a');
  EXPECT_EQ(str.lookChar(2), 'c');
  EXPECT_EQ(str.lookChar(3), EOF); // outside the look-ahead
  EXPECT_EQ(str.lookChar(-1), EOF);
  EXPECT_EQ(str.getChar(), 'a');
  EXPECT_EQ(str.lookChar(2), 'd');
  EXPECT_EQ(readAll(&str), "bcde");
  EXPECT_EQ(str.lookChar(0), EOF);
  std::unique_ptr<Stream> copy(str.copy());
  // The source of the copied stream was already read to its end; the copy delivers the whole text
  // after its own reset().
  copy->reset();
  EXPECT_EQ(readAll(copy.get()), "abcde");

  BufStream tiny(memStream(data), 0); // still one value of look-ahead
  tiny.reset();
  EXPECT_EQ(readAll(&tiny), "abcde");
}

//------------------------------------------------------------------------
// saveAs and the append path
//------------------------------------------------------------------------

class SaveTest : public ::testing::Test {
protected:
  zztest::TempDir dir;
};

TEST_F(SaveTest, SaveAsCopiesTheAskedLength) {
  std::string data = pattern(50);
  std::string extraData = "EXTRA";
  struct Case {
    int length;
    bool extra;
    int result;
    std::string expected;
  };
  // A length of 0 or below means the whole stream, and extra is written after the part copied: 20
  // with extra gives 25 bytes. A length beyond the 50 bytes available returns 0, and the output
  // file is then not compared.
  const Case cases[] = {
      {0, false, 1, data},
      {-1, false, 1, data},
      {20, false, 1, data.substr(0, 20)},
      {100, false, 0, ""}, // not enough data
      {0, true, 1, data + extraData},
      {20, true, 1, data.substr(0, 20) + extraData},
      {100, true, 0, ""},
  };
  int i = 0;
  for (const Case &c : cases) {
    std::unique_ptr<MemStream> str(memStream(data));
    std::unique_ptr<MemStream> extra(memStream(extraData));
    std::string out = dir.path("out" + std::to_string(i++));
    GString path(out.c_str());
    EXPECT_EQ(str->saveAs(&path, c.length, c.extra ? extra.get() : nullptr), c.result) << c.length;
    if (c.result) {
      EXPECT_EQ(zztest::TempDir::read(out), c.expected) << c.length;
    }
  }
  std::unique_ptr<MemStream> str(memStream(data));
  GString bad((dir.path() + "/no/such/dir/x").c_str());
  EXPECT_EQ(str->saveAs(&bad, 0, nullptr), 0);
}

TEST_F(SaveTest, AppendStreamToFileReplacesTheTail) {
  std::string update = "UPDATE";
  struct Case {
    int offset;
    bool withStream;
    std::string expected;
  };
  // The bytes before the offset stay and everything from it on is replaced, so offset 4 gives
  // "0123UPDATE" with no old tail behind it. A negative offset acts like 0.
  const Case cases[] = {
      {10, true, "0123456789UPDATE"},
      {4, true, "0123UPDATE"},
      {4, false, "0123"}, // no stream: the file is only cut
      {0, true, "UPDATE"},
      {-5, true, "UPDATE"},
  };
  int i = 0;
  for (const Case &c : cases) {
    std::string file = dir.write("f" + std::to_string(i++), "0123456789");
    GString path(file.c_str());
    std::unique_ptr<MemStream> str(memStream(update));
    EXPECT_EQ(AppendStreamToFile(&path, c.offset, c.withStream ? str.get() : nullptr), 0);
    EXPECT_EQ(zztest::TempDir::read(file), c.expected) << c.offset;
  }
  GString missing((dir.path() + "/missing").c_str());
  std::unique_ptr<MemStream> str(memStream(update));
  // A missing target returns 1, a different code from the 10 that the failing writes below return.
  EXPECT_EQ(AppendStreamToFile(&missing, 0, str.get()), 1);
}

// A stream that delivers its bytes and then reports a read failure.
class BrokenStream : public FilterStream {
public:
  // The base class is constructed before data, so it first gets nullptr; str is set in the body,
  // when data exists and can be wrapped.
  explicit BrokenStream(const std::string &s) : FilterStream(nullptr), data(s) { str = memStream(data); }
  ~BrokenStream() override { delete str; }
  Stream *copy() override { return new BrokenStream(data); }
  int getKind() override { return strWeird; }
  void reset() override { str->reset(); }
  int getChar() override { return str->getChar(); }
  int lookChar() override { return str->lookChar(); }
  int getBlock(char *blk, int size) override { return str->getBlock(blk, size); }
  int isBinary(int = 1) override { return 1; }
  // The failure shows only once the bytes are used up. A caller that took EOF for a good end,
  // without asking here, would accept a cut-off source.
  int getLastError() override { return str->lookChar() == EOF ? -1 : 0; }

private:
  std::string data;
};

// Files may grow to `limit` bytes while alive; a write past it fails (EFBIG).
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t limit) {
    // The signal must be ignored before the limit is lowered: by default SIGXFSZ ends the process,
    // and only when it is ignored does write() return the error. Both settings hold for the whole
    // process, so objects of this class should live briefly.
    oldHandler = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit lim = old;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    lim.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    // The limit is lifted first, while the signal is still ignored, and then the old handler comes
    // back.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
  }

private:
  struct rlimit old;
  void (*oldHandler)(int);
};

TEST_F(SaveTest, AFailedAppendLeavesTheFileAsItWas) {
  std::string original = pattern(20000);
  std::string update = pattern(100000);
  struct Case {
    const char *what;
    int offset;
  };
  // In place over an earlier update, and at the very end of the file.
  const Case cases[] = {{"over a tail", 15000}, {"at the end", 20000}};
  for (const Case &c : cases) {
    std::string file = dir.write("big", original);
    GString path(file.c_str());
    std::unique_ptr<MemStream> str(memStream(update));
    zztest::ErrorCapture log;
    int result;
    {
      FileSizeLimit limit(60000);
      result = AppendStreamToFile(&path, c.offset, str.get());
    }
    EXPECT_EQ(result, 10) << c.what;
    EXPECT_TRUE(log.has("Couldn't write file '" + file + "'")) << log.all();
    EXPECT_FALSE(log.has("Couldn't restore file '" + file + "'")) << log.all();
    // Comparing to a bool keeps a failure from printing two strings of 20000 bytes.
    EXPECT_EQ(zztest::TempDir::read(file) == original, true) << c.what;
  }
}

TEST_F(SaveTest, ASourceErrorFailsTheAppend) {
  std::string original = "0123456789";
  std::string file = dir.write("src", original);
  GString path(file.c_str());
  BrokenStream broken("partial update");
  zztest::ErrorCapture log;
  // A source that fails gives the same code 10 as a failed write. Its 14 bytes all arrive before
  // the error, so the file must be restored even though the writing itself went well.
  EXPECT_EQ(AppendStreamToFile(&path, 5, &broken), 10);
  EXPECT_EQ(zztest::TempDir::read(file), original);
}

TEST_F(SaveTest, FileStreamAppendRewritesAndReopens) {
  std::string file = dir.write("doc.pdf", "HEADER-old-update");
  std::unique_ptr<FileStream> str(fileStream(file));
  Object none;
  none.initNull();
  std::unique_ptr<BaseStream> sub(str->makeSubStream(0, 0, 0, &none));
  EXPECT_EQ(str->appendable(), 1);
  sub->reset();
  // This read leaves the old bytes in the substream's buffer, so the later read shows whether they
  // are dropped after the append.
  EXPECT_EQ(readAll(sub.get()), "HEADER-old-update");
  std::string update = "new";
  std::unique_ptr<MemStream> upd(memStream(update));
  // append() returns 1 for success and 0 for failure, while AppendStreamToFile() returns 0 for
  // success. Offset 7 keeps "HEADER-"; the new file is shorter than the old one, so the old tail
  // must be cut off.
  EXPECT_EQ(str->append(7, upd.get()), 1);
  EXPECT_EQ(zztest::TempDir::read(file), "HEADER-new");
  // Other streams on the shared handle read the new bytes once repositioned.
  sub->reset();
  EXPECT_EQ(readAll(sub.get()), "HEADER-new");

  // A failing append reports failure, and the file and handle stay usable.
  BrokenStream broken("garbage");
  zztest::ErrorCapture log;
  EXPECT_EQ(str->append(7, &broken), 0);
  EXPECT_EQ(zztest::TempDir::read(file), "HEADER-new");
  sub->reset();
  EXPECT_EQ(readAll(sub.get()), "HEADER-new");
}

TEST_F(SaveTest, AppendWithoutAPathChangesNothing) {
  std::string file = dir.write("nopath", "abcdef");
  FILE *f = fopen(file.c_str(), "rb");
  Object none;
  none.initNull();
  // Without a file name there is nothing to open for writing, so append() has to refuse. It must
  // do so without losing the handle, which is still read afterwards.
  FileStream str(f, 0, 0, 0, &none, 1);
  std::string update = "xyz";
  std::unique_ptr<MemStream> upd(memStream(update));
  EXPECT_EQ(str.append(2, upd.get()), 0);
  EXPECT_EQ(zztest::TempDir::read(file), "abcdef");
  str.reset();
  EXPECT_EQ(readAll(&str), "abcdef");
}
