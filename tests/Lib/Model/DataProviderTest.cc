// The data provider and the engine stream over it: reads only while the
// document is there and not closing, windows of 4096 bytes, limited
// streams, positions from the end, lengths, one holder shared by every
// copy and sub-stream, and callbacks that answer more or less than asked.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DocumentTestUtil.h"
#include "ErrorCapture.h"
#include "Lib/Model/Document/Provider/LMDataProviderCallbacks.h"
#include "Lib/Model/Document/Provider/RandomAccessFileStream.h"
#include "pdf/core/Dict.h"
#include "pdf/core/Object.h"
#include "util/gmem.h"

namespace {

using zztest::DocumentTest;

// Bytes a test serves through the callbacks, with every call noted.
struct FakeSource {
  explicit FakeSource(std::string b) : bytes(std::move(b)) {}
  std::string bytes;
  // Each request is noted before read checks its bounds, so a request past the end would show up
  // here too. Tests compare this list with the windows they expect.
  std::vector<std::pair<std::uint32_t, std::int32_t>> reads; // position, count asked
  int sizes = 0, opens = 0, closes = 0;
  // Added to every read's answer (a provider that answers more, or less).
  std::int32_t answerBias = 0;

  // Static, so it reaches its FakeSource only through user. It copies no more than what is left:
  // with 5000 bytes, a request for 4096 at position 4196 copies 804.
  static std::int32_t read(void *user, unsigned char *buffer, std::uint32_t position, std::int32_t count) {
    auto *s = static_cast<FakeSource *>(user);
    s->reads.emplace_back(position, count);
    if (position >= s->bytes.size()) return s->answerBias;
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(count, s->bytes.size() - position));
    std::memcpy(buffer, s->bytes.data() + position, static_cast<std::size_t>(n));
    // The bias changes only the reported count, not the bytes copied. An honest 50 with a bias of
    // 100000 is reported as 100050 while the buffer holds 50 bytes.
    return n + s->answerBias;
  }
  static std::uint32_t size(void *user) {
    auto *s = static_cast<FakeSource *>(user);
    ++s->sizes;
    return static_cast<std::uint32_t>(s->bytes.size());
  }
  static void open(void *user) { ++static_cast<FakeSource *>(user)->opens; }
  static void close(void *user) { ++static_cast<FakeSource *>(user)->closes; }
  // The order matters: read, size, open, close is the order in which LMDataProviderCallbacks takes
  // them.
  static LMDataProviderCallbacks callbacks() { return {read, size, open, close}; }
};

// Byte i of a test file: never a run of equal bytes, so that a misplaced
// window shows.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  // The i / 251 term breaks the 256-byte period that i * 7 alone would have. Byte 0 is 0, byte 256
  // is 1 and byte 4096 is 16, so a window read from a wrong multiple of 256 does not compare
  // equal.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

// The stream gets the source by address, so a test declares its source first and lets it outlive
// the stream. By default the stream starts at 0, is unlimited and leaves the provider open when it
// goes.
std::unique_ptr<RandomAccessFileStream> streamOver(FakeSource &source, std::uint32_t start = 0, int limited = 0,
                                                   std::uint32_t length = 0, int closeOnDestroy = 0) {
  Object none;
  return std::make_unique<RandomAccessFileStream>(&source, FakeSource::callbacks(), start, limited, length, &none,
                                                  closeOnDestroy);
}

TEST(RandomAccessFileStream, LimitedStreamReadsWholeWindowsThenTheRest) {
  FakeSource source(pattern(20000));
  auto s = streamOver(source, 100, 1, 5000);
  EXPECT_EQ(s->getLength(), 5000u);
  EXPECT_EQ(source.sizes, 0) << "a limited stream knows its length";
  std::string got(6000, '\0');
  EXPECT_EQ(s->getBlock(got.data(), 6000), 5000);
  EXPECT_EQ(got.substr(0, 5000), source.bytes.substr(100, 5000));
  // The stream covers 100 to 5099. The first window takes 4096 bytes, the next starts at 100 +
  // 4096 = 4196 and asks only for the remaining 5000 - 4096 = 904, not for a full window beyond
  // the limit.
  const std::vector<std::pair<std::uint32_t, std::int32_t>> expected = {{100, 4096}, {4196, 904}};
  EXPECT_EQ(source.reads, expected);
  EXPECT_EQ(s->getChar(), EOF);
  EXPECT_EQ(source.reads.size(), 2u) << "nothing is asked past the end";
  // Positions count from the provider's start, not the stream's: 100 + 5000.
  EXPECT_EQ(s->getPos(), 5100);
  EXPECT_EQ(source.opens, 1);
}

TEST(RandomAccessFileStream, CharactersPositionsAndReset) {
  FakeSource source(pattern(9000));
  auto s = streamOver(source, 10);
  EXPECT_EQ(s->lookChar(), static_cast<unsigned char>(source.bytes[10]));
  EXPECT_EQ(s->getChar(), static_cast<unsigned char>(source.bytes[10]));
  EXPECT_EQ(s->getPos(), 11);
  s->setPos(8191);
  EXPECT_EQ(s->getChar(), static_cast<unsigned char>(source.bytes[8191]));
  s->reset();
  EXPECT_EQ(s->getPos(), 10);
  EXPECT_EQ(s->getStart(), 10u);
  // moveStart adds to the start, 10 + 5 = 15, and takes the reading position along: the next
  // character is byte 15 without another reset.
  s->moveStart(5);
  EXPECT_EQ(s->getStart(), 15u);
  EXPECT_EQ(s->getChar(), static_cast<unsigned char>(source.bytes[15]));
  // Unlimited: to the provider's end.
  s->setPos(8998);
  EXPECT_EQ(s->getChar(), static_cast<unsigned char>(source.bytes[8998]));
  EXPECT_EQ(s->getChar(), static_cast<unsigned char>(source.bytes[8999]));
  EXPECT_EQ(s->getChar(), EOF);
}

TEST(RandomAccessFileStream, PositionsFromTheEnd) {
  FakeSource source(pattern(1000));
  auto s = streamOver(source);
  // With a direction of -1 the offset is taken back from the size: 1000 - 10 = 990. An offset of
  // 1000 gives exactly 0, and a larger one stops at 0 instead of going negative.
  s->setPos(10, -1);
  EXPECT_EQ(s->getPos(), 990);
  EXPECT_EQ(s->getChar(), static_cast<unsigned char>(source.bytes[990]));
  s->setPos(1000, -1);
  EXPECT_EQ(s->getPos(), 0);
  s->setPos(5000, -1); // beyond the size
  EXPECT_EQ(s->getPos(), 0);
  EXPECT_EQ(s->getChar(), static_cast<unsigned char>(source.bytes[0]));
}

TEST(RandomAccessFileStream, LengthFromDictionaryOrProvider) {
  FakeSource source(pattern(777));
  struct Case {
    const char *name;
    std::function<void(Object *)> dict;
    unsigned expected;
  };
  const std::vector<Case> cases = {
      {"no dictionary", [](Object *o) { o->initNull(); }, 777},
      {"integer Length",
       [](Object *o) {
         o->initDict((XRef *)nullptr);
         Object n;
         n.initInt(123);
         // The key handed to add is a copy made by copyString, not the literal itself.
         o->getDict()->add(copyString("Length"), &n);
       },
       123},
      {"Length not an integer",
       [](Object *o) {
         o->initDict((XRef *)nullptr);
         Object n;
         // A real number is not rounded to a length; the provider's 777 is used, as it is for a
         // negative integer.
         n.initReal(12.5);
         o->getDict()->add(copyString("Length"), &n);
       },
       777},
      {"negative Length",
       [](Object *o) {
         o->initDict((XRef *)nullptr);
         Object n;
         n.initInt(-4);
         o->getDict()->add(copyString("Length"), &n);
       },
       777},
  };
  for (const Case &c : cases) {
    Object dict;
    c.dict(&dict);
    // With limited at 0, the length argument of 0 is not taken as the length. The answer comes
    // from the dictionary's Length if it is usable, otherwise from the provider.
    RandomAccessFileStream s(&source, FakeSource::callbacks(), 0, 0, 0, &dict, 0);
    EXPECT_EQ(s.getLength(), c.expected) << c.name;
  }
}

TEST(RandomAccessFileStream, CopiesAndSubStreamsShareOneHolder) {
  FakeSource source(pattern(3000));
  auto first = streamOver(source);
  // A plain pointer that keeps nothing alive: it may be read only while at least one stream
  // remains, so the test stops using it before the last two go.
  RandomAccessSharedFile *holder = first->sharedFile();
  std::unique_ptr<Stream> copy(first->copy());
  Object none;
  std::unique_ptr<BaseStream> sub(first->makeSubStream(1000, 1, 10, &none));
  EXPECT_EQ(holder->references(), 3);
  EXPECT_EQ(source.opens, 1) << "the provider is opened once per document";
  // Each has its own position.
  std::string a(10, '\0'), b(10, '\0');
  // The buffer has room for 10 bytes though 100 are asked for. The sub-stream's limit of 10 is
  // what keeps getBlock inside it.
  EXPECT_EQ(sub->getBlock(a.data(), 100), 10);
  EXPECT_EQ(a, source.bytes.substr(1000, 10));
  EXPECT_EQ(copy->getBlock(b.data(), 10), 10);
  EXPECT_EQ(b, source.bytes.substr(0, 10));
  // The first stream goes: the others still read through the holder.
  first.reset();
  EXPECT_EQ(holder->references(), 2);
  // The copy had read bytes 0 to 9, and goes on at 10 even though the stream it was copied from is
  // gone.
  EXPECT_EQ(copy->getChar(), static_cast<unsigned char>(source.bytes[10]));
  copy.reset();
  sub.reset();
  // The holder went with the last stream and did not close the provider.
  EXPECT_EQ(source.closes, 0);
}

TEST(RandomAccessFileStream, HolderClosesOnlyWhenAsked) {
  FakeSource source(pattern(10));
  streamOver(source, 0, 0, 0, 1).reset();
  EXPECT_EQ(source.opens, 1);
  EXPECT_EQ(source.closes, 1);
}

TEST(RandomAccessFileStream, AnswersBeyondTheRequestAreCut) {
  FakeSource source(pattern(5000));
  source.answerBias = 100000; // claims far more than the window holds
  auto s = streamOver(source, 0, 1, 50);
  std::string got(100, '\0');
  // The callback claims over 100000 bytes, yet the stream stops at its own limit of 50.
  EXPECT_EQ(s->getBlock(got.data(), 100), 50);
  EXPECT_EQ(got.substr(0, 50), source.bytes.substr(0, 50));

  FakeSource negative(pattern(5000));
  negative.answerBias = -100000;
  auto n = streamOver(negative);
  // The answer is at most 5000 - 100000, a negative count, and the stream must treat it as no
  // bytes at all.
  EXPECT_EQ(n->getChar(), EOF);
}

class DataProviderTest : public DocumentTest {
protected:
  // Written anew for each test, since one of them shrinks the file. It needs temp, which has to be
  // constructed before this member.
  std::string file = temp.write("bytes.bin", pattern(10000));
};

TEST_F(DataProviderTest, ServesOnlyWhileItsDocumentIsThereAndOpen) {
  auto provider = std::make_shared<LMDataProvider>(file);
  unsigned char buf[16];
  // No document yet: nothing, and the file is not touched.
  provider->open();
  // Opening without a document changes nothing: a provider with no document counts as closing.
  EXPECT_TRUE(provider->isClosing());
  EXPECT_EQ(provider->size(), 0u);
  EXPECT_EQ(provider->getBytesOffsetSize(buf, 0, 16), 0);

  auto doc = std::make_shared<LMZPDFDocument>();
  provider->setDoc(doc);
  EXPECT_FALSE(provider->isClosing());
  EXPECT_EQ(provider->size(), 10000u);
  ASSERT_EQ(provider->getBytesOffsetSize(buf, 9990, 16), 10) << "a read past the end gives what exists";
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 10), pattern(10000).substr(9990));
  EXPECT_EQ(provider->getBytesOffsetSize(buf, 10000, 16), 0);
  EXPECT_EQ(provider->getBytesOffsetSize(buf, 0, -1), 0);

  // Only the document is told to close. The provider asks its document at each call, so it stops
  // serving without being told itself.
  doc->readyClosing();
  EXPECT_TRUE(provider->isClosing());
  EXPECT_EQ(provider->size(), 0u);
  EXPECT_EQ(provider->getBytesOffsetSize(buf, 0, 16), 0);

  // The provider never keeps its document alive.
  auto other = std::make_shared<LMZPDFDocument>();
  // A new open document makes the same provider serve again, although its previous one was
  // closing.
  provider->setDoc(other);
  EXPECT_EQ(provider->size(), 10000u);
  other.reset();
  EXPECT_EQ(provider->doc(), nullptr);
  EXPECT_EQ(provider->size(), 0u);

  auto third = std::make_shared<LMZPDFDocument>();
  provider->setDoc(third);
  // The provider's own close ends the reading even though its document is still there and not
  // closing.
  provider->close();
  EXPECT_TRUE(provider->isClosing());
  EXPECT_EQ(provider->getBytesOffsetSize(buf, 0, 16), 0);
}

TEST_F(DataProviderTest, AFileThatDoesNotOpenIsReported) {
  zztest::ErrorCapture errors;
  const std::string missing = temp.path("missing.pdf");
  auto provider = std::make_shared<LMDataProvider>(missing);
  auto doc = std::make_shared<LMZPDFDocument>();
  provider->setDoc(doc);
  provider->open();
  EXPECT_TRUE(errors.has("Couldn't open file '" + missing + "'")) << errors.all();
  // The document is present and open, so it is the failed open alone that makes the provider count
  // as closing.
  EXPECT_TRUE(provider->isClosing());
  EXPECT_EQ(provider->size(), 0u);
}

TEST_F(DataProviderTest, AFileShrinkingUnderItGivesShortReads) {
  auto provider = std::make_shared<LMDataProvider>(file);
  auto doc = std::make_shared<LMZPDFDocument>();
  provider->setDoc(doc);
  provider->open();
  std::filesystem::resize_file(file, 100);
  unsigned char buf[64];
  // The size is that of the file now, not the 10000 bytes it had at open. A read at 80 therefore
  // gets 100 - 80 = 20 bytes.
  EXPECT_EQ(provider->size(), 100u);
  EXPECT_EQ(provider->getBytesOffsetSize(buf, 80, 64), 20);
  EXPECT_EQ(provider->getBytesOffsetSize(buf, 500, 64), 0);
  // The stream over it ends where the file now ends.
  Object none;
  RandomAccessFileStream s(provider.get(), LMStandardDataProviderCallbacks(), 0, 0, 0, &none, 0);
  std::string all(1000, '\0');
  EXPECT_EQ(s.getBlock(all.data(), 1000), 100);
}

} // namespace
