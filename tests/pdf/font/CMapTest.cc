// CMaps: predefined files, identity CMaps, cidchar and cidrange blocks,
// usecmap chains and their loops, the Korean middle dot, and hostile data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineParams.h"
#include "ErrorCapture.h"
#include "MemStreams.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/core/Object.h"
#include "pdf/font/CMap.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

using namespace zztest;

namespace {

// Builds small CMap texts, loads them and checks which CID, code and byte count come out for given
// input bytes. A CMap is reached either by name through globalParams, from predefined names or
// files in a configured folder, or by parsing a memory stream as if it were embedded in a
// document. Each test sets up an EngineParams before it loads anything, and an ErrorCapture where
// messages matter. CMaps are reference counted, so each one a test obtains is released with
// decRefCnt.
std::string cmapText(const std::string &name, const std::string &body) {
  return "%!PS-Adobe-3.0 Resource-CMap\n/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
         "/CMapName /" +
         name + " def\n" + body + "\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// Returns null when no such CMap is found; otherwise the caller gets a reference to release. The
// two strings live only for the length of the call.
CMap *named(const char *collection, const char *name) {
  GString c(collection), n(name);
  return globalParams->getCMap(&c, &n);
}

// The stream is deleted as soon as parsing is over, so the CMap must not read from it later. A
// dictionary, if given, goes with the stream and may carry UseCMap.
CMap *fromStream(const std::string &text, Object *dict = nullptr) {
  GString coll("Test-Coll");
  MemStream *str = memStream(text, dict);
  CMap *cMap = CMap::parse(nullptr, &coll, str);
  delete str;
  return cMap;
}

// One lookup and all it should report. A cid of 0 stands for bytes without a mapping, and code and
// used are still expected then, since a caller needs them to move on.
struct Decode {
  std::string bytes;
  unsigned int cid;
  unsigned int code;
  int used;
};

void expectDecodes(CMap *cMap, const std::vector<Decode> &cases) {
  for (const Decode &d : cases) {
    // Neither 99 nor -1 is expected by any case, so a getCID that leaves code or used unset is
    // noticed.
    unsigned int code = 99;
    int used = -1;
    EXPECT_EQ(cMap->getCID(d.bytes.data(), static_cast<int>(d.bytes.size()), &code, &used), d.cid)
        << testing::PrintToString(d.bytes);
    EXPECT_EQ(code, d.code);
    EXPECT_EQ(used, d.used);
  }
}

} // namespace

TEST(CMap, IdentityWithoutAFile) {
  EngineParams params;
  CMap *h = named("Adobe-Identity", "Identity-H");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->getWMode(), 0);
  // A lone byte cannot fill a two-byte code: it gives CID 0 but still counts as used, so a caller
  // moves forward. With three bytes only the first two are taken.
  expectDecodes(h, {{"\x12\x34", 0x1234, 0x1234, 2}, {"\x12", 0, 0x12, 1}, {"\x12\x34\x56", 0x1234, 0x1234, 2}});
  h->decRefCnt();
  CMap *v = named("Adobe-Identity", "Identity-V");
  EXPECT_EQ(v->getWMode(), 1);
  v->decRefCnt();
  ErrorCapture errors;
  EXPECT_EQ(named("Adobe-Identity", "NoSuchCMap"), nullptr);
  EXPECT_TRUE(errors.has("Couldn't find 'NoSuchCMap' CMap file for 'Adobe-Identity' collection"));
}

TEST(CMap, CidcharAndCidrangeBlocks) {
  EngineParams params;
  ErrorCapture errors;
  // The code space ends at <80> for single bytes, yet <a0> is mapped below and has to decode: the
  // entries decide, not the declared ranges.
  CMap *cMap = fromStream(cmapText("Test-H", "/WMode 1 def\n/Supplement 3 def\n"
                                             "2 begincodespacerange <00> <80> <8140> <9ffc> endcodespacerange\n"
                                             "3 begincidrange\n<8140> <817e> 633\n<20> <7e> 1\n"
                                             "<8240> <9240> 2000\nendcidrange\n"
                                             "2 begincidchar\n<a0> 900\n<8180> 901\nendcidchar\n"));
  ASSERT_NE(cMap, nullptr);
  EXPECT_EQ(cMap->getWMode(), 1);
  EXPECT_EQ(cMap->getSupplement(), 3);
  // A CID is the start of the range plus the distance from its first code: <817e> lies 0x3e = 62
  // after <8140>, giving 633 + 62 = 695, and A gives 1 + 0x41 - 0x20 = 34. After 82 a second byte
  // is consumed even if it has no CID, because 82 leads to a further table; 83 leads to none, so
  // just one byte is used.
  expectDecodes(cMap, {
                          {"\x81\x40", 633, 0x8140, 2},
                          {"\x81\x7e", 695, 0x817e, 2},
                          {"\x81\x80", 901, 0x8180, 2},
                          {"A", 34, 0x41, 1},
                          {"\xa0", 900, 0xa0, 1},
                          {"\x82\x40", 2000, 0x8240, 2}, // only the low byte range 40..40 under 82
                          {"\x82\x41", 0, 0x8241, 2},
                          {"\x83\x40", 0, 0x83, 1}, // a first byte that leads nowhere
                          {"\x81", 0, 0x81, 1},
                      });
  EXPECT_EQ(errors.count(), 0u) << errors.all();
  cMap->decRefCnt();
}

// An encoding written with the ToUnicode keywords where the CID ones are
// meant: its CIDs are read, decimal or as hexadecimal strings.
TEST(CMap, BfcharAndBfrangeBlocksGiveCIDs) {
  EngineParams params;
  ErrorCapture errors;
  // Destinations in angle brackets are hexadecimal and bare ones decimal: <01f4> is 500 and 7 is
  // 7. Ranges count on from the start, so <0012> gives 0x100 + 2 = 0x102.
  CMap *cMap = fromStream(cmapText("Test-H", "1 begincodespacerange <0000> <ffff> endcodespacerange\n"
                                             "3 beginbfchar\n<0003> <0024>\n<0004> 7\n<0005> <01f4>\nendbfchar\n"
                                             "2 beginbfrange\n<0010> <0012> <0100>\n<0020> <0021> [<0041> <0042>]\n"
                                             "<0030> <0031> 40\nendbfrange\n"));
  ASSERT_NE(cMap, nullptr);
  // The codes begin with a NUL byte, so each string is made with its length.
  expectDecodes(cMap, {
                          {std::string("\0\3", 2), 0x24, 3, 2},
                          {std::string("\0\4", 2), 7, 4, 2},
                          {std::string("\0\5", 2), 500, 5, 2},
                          {std::string("\0\x10", 2), 0x100, 0x10, 2},
                          {std::string("\0\x12", 2), 0x102, 0x12, 2},
                          {std::string("\0\x20", 2), 0, 0x20, 2},  // a list of destinations gives no CIDs
                          {std::string("\0\x31", 2), 41, 0x31, 2}, // nor is the rest of the block lost
                      });
  EXPECT_EQ(errors.count(), 0u) << errors.all();
  cMap->decRefCnt();
}

TEST(CMap, MalformedEntries) {
  EngineParams params;
  // The messages are the complete list for the body. An empty list means that the entry is dropped
  // silently, as with a range whose two ends differ in length.
  struct Case {
    const char *what;
    std::string body;
    std::vector<std::string> messages;
    Decode check;
  } cases[] = {
      {"cidchar with a missing CID",
       "1 begincidchar\n<41> endcidchar\n",
       {"Illegal entry in cidchar block in CMap"},
       {"A", 0, 0x41, 1}},
      {"cidchar code not hexadecimal",
       "1 begincidchar\n<4g> 5\n<42> 6\nendcidchar\n",
       {"Illegal entry in cidchar block in CMap"},
       {"B", 6, 0x42, 1}},
      {"cidchar code of five bytes",
       "1 begincidchar\n<0102030405> 5\nendcidchar\n",
       {"Illegal entry in cidchar block in CMap"},
       {"\x01", 0, 1, 1}},
      {"cidrange of unequal lengths is skipped",
       "1 begincidrange\n<41> <0042> 5\nendcidrange\n",
       {},
       {"A", 0, 0x41, 1}},
      {"cidrange cut short",
       "1 begincidrange\n<41> <42> endcidrange\n",
       {"Illegal entry in cidrange block in CMap"},
       {"A", 0, 0x41, 1}},
      {"code under an existing vector",
       "1 begincidchar\n<4142> 7\nendcidchar\n1 begincidchar\n<41> 9\nendcidchar\n",
       {"Invalid CID (41 - 41 [1 bytes]) in CMap"},
       {"AB", 7, 0x4142, 2}},
  };
  // A bad entry must cost no more than itself: after the unreadable <4g>, the next entry <42>
  // still gets CID 6. In the last case <4142> has already made 41 the first byte of a longer code,
  // so the later <41> is refused and AB keeps its CID.
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    ErrorCapture errors;
    CMap *cMap = fromStream(cmapText("Bad", c.body));
    ASSERT_NE(cMap, nullptr);
    // Compares the number as well, so that one fault does not set off a row of follow-up messages.
    EXPECT_EQ(errors.count(), c.messages.size()) << errors.all();
    for (const std::string &m : c.messages) EXPECT_TRUE(errors.has(m)) << errors.all();
    expectDecodes(cMap, {c.check});
    cMap->decRefCnt();
  }
}

TEST(CMap, UsecmapChainsAndLoops) {
  // Declared before params, so the folder is removed only after the engine settings that point to
  // it are gone.
  TempDir dir;
  dir.write("cmaps/Base-H", cmapText("Base-H", "1 begincidrange\n<20> <7e> 1\nendcidrange\n"));
  dir.write("cmaps/Derived-H", cmapText("Derived-H", "/Base-H usecmap\n1 begincidchar\n<41> 500\nendcidchar\n"));
  dir.write("cmaps/LoopA-H", cmapText("LoopA-H", "/LoopB-H usecmap\n"));
  dir.write("cmaps/LoopB-H", cmapText("LoopB-H", "/LoopA-H usecmap\n"));
  dir.write("cmaps/Self-H", cmapText("Self-H", "/Self-H usecmap\n"));
  EngineParams params("cMapDir Test-Coll " + dir.file("cmaps") + "\n");

  CMap *derived = named("Test-Coll", "Derived-H");
  ASSERT_NE(derived, nullptr);
  // The derived CMap starts from the entries of Base-H and then adds its own: A would be 34 there
  // but is overridden with 500, while B keeps the inherited 0x42 - 0x20 + 1 = 35.
  expectDecodes(derived, {{"A", 500, 0x41, 1}, {"B", 35, 0x42, 1}});
  derived->decRefCnt();

  // An embedded CMap whose UseCMap names a predefined one starts from it.
  Object dict;
  // The cast gives the null pointer a definite type, which selects the initDict overload that
  // takes an XRef.
  dict.initDict(static_cast<XRef *>(nullptr));
  Object name;
  name.initName("Base-H");
  dict.dictSet("UseCMap", &name);
  CMap *embedded = fromStream(cmapText("Emb", "1 begincidchar\n<42> 77\nendcidchar\n"), &dict);
  expectDecodes(embedded, {{"A", 34, 0x41, 1}, {"B", 77, 0x42, 1}});
  embedded->decRefCnt();

  // One loop goes through two files and one through a single file. Both have to end at the nesting
  // limit, and the result is still a CMap rather than null.
  for (const char *loop : {"LoopA-H", "Self-H"}) {
    ErrorCapture errors;
    CMap *cMap = named("Test-Coll", loop);
    ASSERT_NE(cMap, nullptr) << loop;
    EXPECT_TRUE(errors.contains("CMap usecmap nesting too deep")) << errors.all();
    cMap->decRefCnt();
  }
}

// Hostile data stays bounded: many distinct four-byte prefixes stop at a
// limit with one message instead of taking all memory.
TEST(CMap, ManyCodeRangesAreBounded) {
  EngineParams params;
  std::string body = "5000 begincidchar\n";
  for (int i = 0; i < 5000; ++i) {
    char line[32];
    // Each number becomes the first two bytes of a four-byte code, 5 giving <00050000>. No two
    // codes share their leading pair, so each needs further tables of its own, which is what uses
    // up the limit.
    snprintf(line, sizeof(line), "<%04x0000> %d\n", i, i);
    body += line;
  }
  body += "endcidchar\n";
  ErrorCapture errors;
  CMap *cMap = fromStream(cmapText("Huge", body));
  ASSERT_NE(cMap, nullptr);
  // Thousands of entries may lie beyond the limit, but the message must come once, not once for
  // each of them.
  EXPECT_EQ(errors.count("Too many code ranges in CMap"), 1);
  // Entries read before the limit stay usable: code 5 << 16 still gives CID 5.
  expectDecodes(cMap, {{std::string("\x00\x05\x00\x00", 4), 5, 5 << 16, 4}});
  cMap->decRefCnt();
}

TEST(CMap, KoreanUnicodeCMapsGetTheMiddleDot) {
  EngineParams params(EngineParams::resourceLines());
  // The middle dot is U+00B7, which is C2 B7 in UTF-8 and 00 B7 in the other two encodings. All
  // are two bytes long, hence the fixed length in the call.
  for (auto [name, bytes] :
       std::vector<std::pair<const char *, std::string>>{{"UniKS-UTF8-H", "\xc2\xb7"},
                                                         {"UniKS-UCS2-H", std::string("\x00\xb7", 2)},
                                                         {"UniKS-UTF16-V", std::string("\x00\xb7", 2)}}) {
    CMap *cMap = named("Adobe-Korea1", name);
    ASSERT_NE(cMap, nullptr) << name;
    unsigned int code;
    int used;
    EXPECT_EQ(cMap->getCID(bytes.data(), 2, &code, &used), 104u) << name;
    cMap->decRefCnt();
  }
  // A CMap of another collection shipped with the engine.
  CMap *jis = named("Adobe-Japan1", "90ms-RKSJ-H");
  ASSERT_NE(jis, nullptr);
  unsigned int code;
  int used;
  EXPECT_EQ(jis->getCID("\x82\xa0", 2, &code, &used), 843u); // HIRAGANA LETTER A
  jis->decRefCnt();
  // Names from a document never reach the file system unchecked.
  for (const char *bad : {"../Adobe-Japan1/H", "/etc/passwd", ".."}) {
    EXPECT_EQ(named("Adobe-Japan1", bad), nullptr) << bad;
    EXPECT_EQ(named(bad, "H"), nullptr) << bad;
  }
  // The length of 3 keeps the NUL inside the name. Treated as a C string it would end after H and
  // pass for another, valid name, so it has to be refused as a whole.
  GString withNul("H\0x", 3), coll("Adobe-Japan1");
  EXPECT_EQ(globalParams->findCMapFile(&coll, &withNul), nullptr);
}

TEST(CMap, CacheHoldsFourCMaps) {
  TempDir dir;
  for (int i = 0; i < 5; ++i) {
    std::string n = "C" + std::to_string(i);
    dir.write("c/" + n, cmapText(n, "1 begincidchar\n<41> " + std::to_string(i + 1) + "\nendcidchar\n"));
  }
  EngineParams params("cMapDir X " + dir.file("c") + "\n");
  // A cache of its own, so CMaps loaded elsewhere through globalParams do not affect which entry
  // is pushed out.
  CMapCache cache;
  GString coll("X");
  CMap *first = nullptr;
  for (int i = 0; i < 5; ++i) {
    GString n(("C" + std::to_string(i)).c_str());
    CMap *c = cache.getCMap(&coll, &n);
    ASSERT_NE(c, nullptr);
    // The reference to C0 is kept until the end on purpose. If it were released, the memory could
    // be reused for the newly parsed CMap, and the comparison of addresses below would prove
    // nothing.
    if (i == 0) first = c;
    else c->decRefCnt();
  }
  GString c0("C0");
  CMap *again = cache.getCMap(&coll, &c0);
  EXPECT_NE(again, first); // pushed out by the fifth and parsed anew
  again->decRefCnt();
  first->decRefCnt();
}
