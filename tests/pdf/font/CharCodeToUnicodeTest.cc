// ToUnicode CMaps (bfchar, bfrange with offsets and arrays, usecmap of a
// collection), collection and Unicode-to-Unicode files, word breaks,
// copy-on-write and the cache.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "EngineParams.h"
#include "ErrorCapture.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/font/CharCodeToUnicode.h"
#include "util/GString.h"
#include "util/RefPtr.h"

using namespace zztest;

namespace {

// Parses ToUnicode text and table files into maps from character codes to Unicode, and checks the
// maps by looking codes up. Most tests go through parse, which wraps a CMap body and hands it over
// with a code width, and lookup, which returns the values of one code as a vector. Other tests
// fetch the shipped collection tables through globalParams, or make maps directly to try merging,
// remapping and caching. Maps are reference counted: a test gives back each reference it holds, by
// decRefCnt or through a RefPtr.
CharCodeToUnicode *parse(const std::string &body, int nBits) {
  GString buf(("/CIDInit /ProcSet findresource begin\nbegincmap\n" + body + "\nendcmap\n").c_str());
  return CharCodeToUnicode::parseCMap(&buf, nBits);
}

// A code without a mapping gives an empty vector, which the tables below write as {}. The buffer
// holds eight values, the most that the longest cases here expect for a code.
std::vector<unsigned int> lookup(CharCodeToUnicode *ctu, unsigned int code) {
  unsigned int u[8];
  int n = ctu->mapToUnicode(code, u, 8);
  return std::vector<unsigned int>(u, u + n);
}

using U = std::vector<unsigned int>;

std::string repeated(const std::string &line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

// One CMap body with the lookups and messages expected from it. A code with an empty list must
// have no mapping at all.
struct MapCase {
  const char *what;
  std::string body;
  int nBits;
  std::vector<std::pair<unsigned int, U>> expect;
  std::vector<std::string> messages;
};

} // namespace

TEST(CharCodeToUnicode, ToUnicodeCMapBlocks) {
  EngineParams params;
  // Ranges add the offset to the last value only, so <0042> in the second range case gives 66, 6C
  // + 1 = 6D. A surrogate pair is joined before counting: D83D DFFF is 0x10000 + (0x3D << 10) +
  // 0x3FF = 0x1F7FF, and the next code gets 0x1F800. In the budget case four full ranges come
  // first, so the later range for code 5 is dropped and 0x41 + 5 = 0x46 stays, whereas the bfchar
  // for code 6 still replaces its value.
  const std::vector<MapCase> cases = {
      {"bfchar",
       "2 beginbfchar\n<41> <0061>\n<42> <00660069>\nendbfchar",
       8,
       {{0x41, {0x61}}, {0x42, {0x66, 0x69}}, {0x43, {}}},
       {}},
      {"bfrange, one destination",
       "1 beginbfrange\n<0041> <0043> <0061>\nendbfrange",
       16,
       {{0x41, {0x61}}, {0x43, {0x63}}, {0x44, {}}},
       {}},
      {"bfrange, offset goes to the last value",
       "1 beginbfrange\n<0041> <0042> <0066006C>\nendbfrange",
       16,
       {{0x41, {0x66, 0x6c}}, {0x42, {0x66, 0x6d}}},
       {}},
      {"bfrange, one code to two values",
       "1 beginbfrange\n<0041> <0041> <0066006C>\nendbfrange",
       16,
       {{0x41, {0x66, 0x6c}}},
       {}},
      {"bfrange with an array",
       "1 beginbfrange\n<10> <12> [<0041> <00420043> <0044> <0045>]\nendbfrange",
       8,
       {{0x10, {0x41}}, {0x11, {0x42, 0x43}}, {0x12, {0x44}}, {0x13, {}}},
       {}},
      {"forty digits keep eight values",
       "1 beginbfchar\n<01> <0041004200430044004500460047004800490050>\nendbfchar",
       8,
       {{0x01, {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}}},
       {}},
      {"source above an 8-bit code still maps",
       "1 beginbfchar\n<0100> <0041>\nendbfchar",
       8,
       {{0x100, {0x41}}},
       {"Invalid entry in bfchar block in ToUnicode CMap"}},
      {"bfrange above the largest code is cut",
       "1 beginbfrange\n<00fe> <0101> <0041>\nendbfrange",
       8,
       {{0xfe, {0x41}}, {0xff, {0x42}}, {0x100, {}}},
       {"Invalid entry in bfrange block in ToUnicode CMap"}},
      {"bfchar pair cut short",
       "2 beginbfchar\n<41> <0061>\n<42> endbfchar",
       8,
       {{0x41, {0x61}}, {0x42, {}}},
       {"Illegal entry in bfchar block in ToUnicode CMap"}},
      {"bfchar source not hexadecimal",
       "2 beginbfchar\n<4x> <0061>\n<42> <0062>\nendbfchar",
       8,
       {{0x42, {0x62}}},
       {"Illegal entry in bfchar block in ToUnicode CMap"}},
      {"bad digit in a destination",
       "1 beginbfchar\n<41> <00zz>\nendbfchar",
       8,
       {{0x41, {}}},
       {"Illegal entry in ToUnicode CMap"}},
      {"bfrange with a name destination",
       "1 beginbfrange\n<41> <42> /x\nendbfrange",
       8,
       {{0x41, {}}},
       {"Illegal entry in bfrange block in ToUnicode CMap"}},
      {"three-byte codes of a UTF-8 encoded font",
       "1 beginbfchar\n<e38182> <3042>\nendbfchar",
       16,
       {{0xe38182, {0x3042}}},
       {"Invalid entry in bfchar block in ToUnicode CMap"}},
      // UTF-16 surrogate pairs: one character beyond U+FFFF each.
      {"bfchar of surrogate pairs",
       "3 beginbfchar\n<0001> <D83DDE03>\n<0002> <D803DC800041>\n<0003> <D83DDE03D83DDE04>\nendbfchar",
       16,
       {{1, {0x1F603}}, {2, {0x10C80, 0x41}}, {3, {0x1F603, 0x1F604}}},
       {}},
      {"bfrange of a surrogate pair counts on in code points",
       "1 beginbfrange\n<0010> <0012> <D83DDFFF>\nendbfrange",
       16,
       {{0x10, {0x1F7FF}}, {0x11, {0x1F800}}, {0x12, {0x1F801}}},
       {}},
      {"bfrange array of surrogate pairs",
       "1 beginbfrange\n<20> <21> [<D803DC80> <0041D803DC81>]\nendbfrange",
       8,
       {{0x20, {0x10C80}}, {0x21, {0x41, 0x10C81}}},
       {}},
      {"halves that are no pair stay as they are",
       "2 beginbfchar\n<01> <DE03D83D>\n<02> <D83D0041>\nendbfchar",
       8,
       {{1, {0xDE03, 0xD83D}}, {2, {0xD83D, 0x41}}},
       {}},
      {"sixteen units of pairs keep eight characters",
       "1 beginbfchar\n<01> <D83DDE00D83DDE01D83DDE02D83DDE03D83DDE04D83DDE05D83DDE06D83DDE07D83DDE08>\nendbfchar",
       8,
       {{1, {0x1F600, 0x1F601, 0x1F602, 0x1F603, 0x1F604, 0x1F605, 0x1F606, 0x1F607}}},
       {}},
      {"codes above 24 bits are ignored",
       "1 beginbfchar\n<01000000> <0041>\nendbfchar",
       16,
       {{0x1000000, {}}},
       {"Invalid entry in bfchar block in ToUnicode CMap"}},
      {"a later sequence of a code is not kept: lookups find the first",
       "2 beginbfchar\n<41> <00660069>\n<41> <00670068>\nendbfchar",
       8,
       {{0x41, {0x66, 0x69}}},
       {}},
      // A damaged CMap of many full ranges: filled without end before.
      {"full ranges past the budget are dropped, bfchar still read",
       "1 beginbfrange\n" + repeated("<0000> <FFFF> <0041>\n", 4) +
           "<0005> <0005> <0058>\nendbfrange\n1 beginbfchar\n<0006> <0059>\nendbfchar",
       16,
       {{0x5, {0x46}}, {0x6, {0x59}}, {0xffff, {0x41 + 0xffff}}},
       {"Too many codes in bfrange blocks of ToUnicode CMap; the rest are ignored"}},
      {"many full ranges to two values end",
       "1 beginbfrange\n" + repeated("<0000> <FFFF> <00410042>\n", 400) + "endbfrange",
       16,
       {{0x3, {0x41, 0x45}}, {0x100, {0x41, 0x142}}},
       {"Too many codes in bfrange blocks of ToUnicode CMap; the rest are ignored"}},
  };
  for (const MapCase &c : cases) {
    SCOPED_TRACE(c.what);
    ErrorCapture errors;
    // nBits sets the largest regular code, 0xff for 8 and 0xffff for 16. Codes above it bring a
    // message, though single ones up to 24 bits are still mapped.
    CharCodeToUnicode *ctu = parse(c.body, c.nBits);
    for (auto &[code, u] : c.expect) {
      EXPECT_EQ(lookup(ctu, code), u) << std::hex << code;
    }
    // The number has to match exactly: valid bodies must be silent, and a flood of bad ranges must
    // give one message, not hundreds.
    EXPECT_EQ(errors.count(), c.messages.size()) << errors.all();
    for (const std::string &m : c.messages) EXPECT_TRUE(errors.has(m)) << errors.all();
    // Codes taken from the document never grow the table past 64 K.
    EXPECT_LE(ctu->getLength(), 0x10000u);
    ctu->decRefCnt();
  }
}

TEST(CharCodeToUnicode, UsecmapOfACollectionAndOfFiles) {
  TempDir dir;
  dir.write("tu/Extra", "/CIDInit begin\n1 beginbfchar\n<0005> <2605>\nendbfchar\nend\n");
  dir.write("tu/Loop", "/Loop usecmap\n");
  // A file with valid content under the refused name. If it were opened, code 5 would map to
  // 0x2605, so the empty lookup further down shows that it was not read.
  dir.write("tu/..Extra", "1 beginbfchar\n<0005> <2605>\nendbfchar\n");
  // The resource lines provide the collection map used first, and toUnicodeDir adds the test
  // folder where Extra and Loop are found.
  EngineParams params(EngineParams::resourceLines() + "toUnicodeDir " + dir.file("tu") + "\n");
  // The name is the collection followed by -UCS2, and it leads to that collection's CID table
  // instead of a file in the test folder.
  CharCodeToUnicode *ctu = parse("/Adobe-Japan1-UCS2 usecmap\n1 beginbfchar\n<0001> <0021>\nendbfchar", 16);
  EXPECT_EQ(lookup(ctu, 842), U{0x3041}); // from the collection map
  EXPECT_EQ(lookup(ctu, 1), U{0x21});     // the CMap's own entry wins
  ctu->decRefCnt();

  ctu = parse("/Extra usecmap", 16);
  EXPECT_EQ(lookup(ctu, 5), U{0x2605});
  ctu->decRefCnt();

  ErrorCapture errors;
  // A name with ".." never reaches the file system, even when such a file
  // exists.
  ctu = parse("/Missing usecmap /..Extra usecmap", 16);
  EXPECT_EQ(errors.count("Couldn't find ToUnicode CMap file for 'Missing'"), 1);
  EXPECT_EQ(errors.count("Couldn't find ToUnicode CMap file for '..Extra'"), 1);
  EXPECT_EQ(lookup(ctu, 5), U{});
  ctu->decRefCnt();
  // Drops the two messages about files not found, so that a failure below prints only what the
  // loop caused.
  errors.clear();
  // The file names itself, so just the nesting limit ends the reading. A map is still returned and
  // has to be released.
  ctu = parse("/Loop usecmap", 16);
  EXPECT_TRUE(errors.contains("Too many nested usecmap files")) << errors.all();
  ctu->decRefCnt();
}

TEST(CharCodeToUnicode, CollectionAndUnicodeToUnicodeFiles) {
  TempDir dir;
  // The position of a line is the CID, counted from 0. The value 0 and the unreadable zz give no
  // mapping but still take up their line, so 3042 belongs to CID 3.
  std::string cid = dir.write("cid", "0\n41\nzz\n3042\n");
  // The first number on a line is the source and the rest are its replacement, so 0042 turns into
  // two characters. The bad third line is reported by its number, counted from 1, and the lines
  // before it are kept.
  std::string utu = dir.write("utu", "0041 0061\n0042 0062 0063\nbad line\n");
  EngineParams params;
  GString cidName(cid.c_str()), coll("Test-Coll"), utuName(utu.c_str());
  CharCodeToUnicode *ctu = CharCodeToUnicode::parseCIDToUnicode(&cidName, &coll);
  ASSERT_NE(ctu, nullptr);
  EXPECT_TRUE(ctu->match(&coll));
  EXPECT_EQ(lookup(ctu, 0), U{});
  EXPECT_EQ(lookup(ctu, 1), U{0x41});
  EXPECT_EQ(lookup(ctu, 2), U{});
  EXPECT_EQ(lookup(ctu, 3), U{0x3042});
  ctu->decRefCnt();

  ErrorCapture errors;
  CharCodeToUnicode *remap = CharCodeToUnicode::parseUnicodeToUnicode(&utuName);
  ASSERT_NE(remap, nullptr);
  EXPECT_EQ(lookup(remap, 0x41), U{0x61});
  EXPECT_EQ(lookup(remap, 0x42), (U{0x62, 0x63}));
  EXPECT_TRUE(errors.contains("Bad line (3) in unicodeToUnicode file"));
  remap->decRefCnt();

  GString missing("/nonexistent/file");
  // A file that cannot be opened gives null and a message, not an empty map.
  EXPECT_EQ(CharCodeToUnicode::parseCIDToUnicode(&missing, &coll), nullptr);
  EXPECT_EQ(CharCodeToUnicode::parseUnicodeToUnicode(&missing), nullptr);
  EXPECT_TRUE(errors.has("Couldn't open cidToUnicode file '/nonexistent/file'"));
  EXPECT_TRUE(errors.has("Couldn't open unicodeToUnicode file '/nonexistent/file'"));
}

// The shipped collection tables give a value wherever some Unicode CMap of
// the collection reaches the CID, not only where the UTF-32 one does: the
// half-width Roman of Adobe-Japan1 (only in UniJIS-UCS2-HW), CNS1 and GB1
// CIDs that only their UCS-2 CMaps reach, JIS X 0213 letters.
TEST(CharCodeToUnicode, ShippedCollectionTablesFillFromEveryUnicodeColumn) {
  EngineParams params(EngineParams::resourceLines());
  struct Case {
    const char *collection;
    unsigned int cid, unicode;
  } cases[] = {
      {"Adobe-Japan1", 239, 0x28},   {"Adobe-Japan1", 240, 0x29},    {"Adobe-Japan1", 248, 0x31},
      {"Adobe-Japan1", 255, 0x38},   {"Adobe-Japan1", 264, 0x41},    {"Adobe-Japan1", 106, 0xA7},
      {"Adobe-Japan1", 2, 0x21},     {"Adobe-Japan1", 15745, 0x105}, {"Adobe-CNS1", 322, 0x2550},
      {"Adobe-CNS1", 14347, 0x8771}, {"Adobe-GB1", 734, 0x3127},     {"Adobe-Korea1", 2, 0x21},
  };
  for (const Case &c : cases) {
    GString coll(c.collection);
    // adoptRef takes over the reference that the call returned, so there is no decRefCnt here. A
    // second release would free a map that others may still hold.
    RefPtr<CharCodeToUnicode> ctu = adoptRef(globalParams->getCIDToUnicode(&coll));
    ASSERT_NE(ctu, nullptr) << c.collection;
    EXPECT_EQ(lookup(ctu.get(), c.cid), U{c.unicode}) << c.collection << " CID " << c.cid;
  }
}

// Against Adobe's own data, where it is at hand: every CID that any Uni*
// column of cid2code.txt maps has a value in the shipped table.
TEST(CharCodeToUnicode, EveryCIDAUnicodeCMapReachesHasAValue) {
  const std::string src = ZZ_CMAP_SOURCE_DIR;
  EngineParams params(EngineParams::resourceLines());
  // Counts the CIDs compared over all collections; if it is still 0 at the end, the data was
  // absent and the test is skipped instead of passing.
  int checked = 0;
  for (const char *coll : {"Adobe-Japan1", "Adobe-CNS1", "Adobe-GB1", "Adobe-Korea1"}) {
    // The folder carries the supplement: Adobe-Japan1-7 and the like.
    std::string file;
    // Tries the highest supplement first and stops at the first file that opens, so one file is
    // used per collection even if several are there.
    for (int supplement = 9; supplement >= 0 && file.empty(); --supplement) {
      std::string path = src + "/" + coll + "-" + std::to_string(supplement) + "/cid2code.txt";
      if (std::ifstream(path).good()) file = path;
    }
    // A collection without its file is left out, and the others are still checked.
    if (file.empty()) continue;
    GString name(coll);
    RefPtr<CharCodeToUnicode> ctu = adoptRef(globalParams->getCIDToUnicode(&name));
    ASSERT_NE(ctu, nullptr) << coll;
    std::ifstream in(file);
    std::string line;
    std::vector<size_t> uniColumns;
    int missing = 0;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> fields;
      // Splits at tabs and keeps empty fields. Dropping them would shift the later fields against
      // the column numbers taken from the header line.
      for (size_t at = 0;;) {
        size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
      }
      // The header line has to come before the data: it fills uniColumns, and until then no row
      // counts as reached. Columns are picked by the prefix Uni, so new ones are covered without a
      // change here.
      if (fields[0] == "CID") {
        for (size_t i = 0; i < fields.size(); ++i) {
          if (fields[i].rfind("Uni", 0) == 0) uniColumns.push_back(i);
        }
        continue;
      }
      bool reached = false;
      for (size_t i : uniColumns) {
        // An asterisk or an empty field means that the CMap of that column does not reach the CID.
        // The size check covers rows shorter than the header.
        if (i < fields.size() && fields[i] != "*" && !fields[i].empty()) reached = true;
      }
      if (!reached) continue;
      const auto cid = static_cast<unsigned int>(std::stoul(fields[0]));
      ++checked;
      // The count goes up only for CIDs without a value, because && stops early. The first five of
      // a collection are listed one by one, and the check after the loop gives the total.
      if (lookup(ctu.get(), cid).empty() && ++missing <= 5) ADD_FAILURE() << coll << " CID " << cid << " has no value";
    }
    EXPECT_EQ(missing, 0) << coll;
    // Without any Uni column every row would be skipped and the comparison would pass with nothing
    // compared.
    EXPECT_FALSE(uniColumns.empty()) << coll;
  }
  if (checked == 0) GTEST_SKIP() << "Adobe's cid2code.txt files are not at " << src;
}

// A font that remaps its Unicode never edits a map other holders share.
TEST(CharCodeToUnicode, RemappingACopyLeavesTheSharedMapAlone) {
  EngineParams params;
  CharCodeToUnicode *shared = parse("2 beginbfchar\n<0001> <0041>\n<0002> <00410042>\nendbfchar", 16);
  // With two references the map counts as shared, which forces remapped to work on a copy. Both
  // references are given back at the end.
  shared->incRefCnt(); // a second holder, as a cache would be
  EXPECT_TRUE(shared->isShared());
  CharCodeToUnicode *remap = parse("1 beginbfchar\n<0041> <0061>\nendbfchar", 16);
  // The call does not use up a reference to shared or remap; the result has one of its own, so the
  // three maps are released separately.
  CharCodeToUnicode *own = shared->remapped(remap);
  EXPECT_EQ(lookup(own, 1), U{0x61});
  // Each value of a sequence is remapped by itself: 0x41 becomes 0x61, and 0x42 stays because
  // remap has no entry for it.
  EXPECT_EQ(lookup(own, 2), (U{0x61, 0x42}));
  EXPECT_EQ(lookup(shared, 1), U{0x41});
  EXPECT_EQ(lookup(shared, 2), (U{0x41, 0x42}));
  EXPECT_FALSE(own->isShared());
  own->decRefCnt();
  remap->decRefCnt();
  shared->decRefCnt();
  shared->decRefCnt();
}

TEST(CharCodeToUnicode, MergeAndIdentity) {
  EngineParams params;
  CharCodeToUnicode *ctu = parse("1 beginbfchar\n<0001> <0041>\nendbfchar", 16);
  // Indexed by character code; a zero entry means no mapping. Code 1 clashes with the CMap's own
  // entry and code 2 is free, which covers both outcomes of the merge.
  unsigned int table[256] = {0};
  table[1] = 0x5a;
  table[2] = 0x42;
  CharCodeToUnicode *other = CharCodeToUnicode::make8BitToUnicode(table);
  ctu->mergeCIDToUnicode(other);
  EXPECT_EQ(lookup(ctu, 1), U{0x41}); // kept
  EXPECT_EQ(lookup(ctu, 2), U{0x42}); // filled
  other->decRefCnt();
  ctu->decRefCnt();
  CharCodeToUnicode *id = CharCodeToUnicode::makeIdentityMapping();
  EXPECT_EQ(lookup(id, 0x1234), U{0x1234});
  EXPECT_TRUE(id->needsWordBreak());
  id->decRefCnt();
}

// Katakana alone turns word breaks off, but a single Hangul character beside it turns them on
// again, so the answer depends on the whole map and not on the first entry.
TEST(CharCodeToUnicode, NeedsWordBreak) {
  EngineParams params;
  struct Case {
    const char *what;
    std::string body;
    bool breaks;
  } cases[] = {
      {"Hangul", "1 beginbfchar\n<01> <AC00>\nendbfchar", true},
      {"Katakana only", "1 beginbfchar\n<01> <30A2>\nendbfchar", false},
      {"Katakana then Hangul", "2 beginbfchar\n<01> <30A2>\n<02> <AC00>\nendbfchar", true},
      {"Latin", "1 beginbfchar\n<01> <0041>\nendbfchar", true},
  };
  for (const Case &c : cases) {
    CharCodeToUnicode *ctu = parse(c.body, 8);
    EXPECT_EQ(ctu->needsWordBreak(), c.breaks) << c.what;
    ctu->decRefCnt();
  }
}

// A cache for two maps is given three, so adding the last pushes out t0. The test keeps its own
// reference to each map throughout, so the one pushed out stays valid until the final loop.
TEST(CharCodeToUnicode, CacheKeepsTheNewestMaps) {
  CharCodeToUnicodeCache cache(2);
  CharCodeToUnicode *maps[3];
  for (int i = 0; i < 3; ++i) {
    maps[i] = CharCodeToUnicode::makeIdentityMapping();
    // The map takes over the new string, which is why nothing here deletes it. The tag is the key
    // that the cache compares, so it is set before the map is added.
    maps[i]->setTag(new GString(("t" + std::to_string(i)).c_str()));
    cache.add(maps[i]);
  }
  GString t0("t0"), t2("t2");
  EXPECT_EQ(cache.getCharCodeToUnicode(&t0), nullptr);
  CharCodeToUnicode *hit = cache.getCharCodeToUnicode(&t2);
  EXPECT_EQ(hit, maps[2]);
  // A hit carries a reference of its own, separate from the one in maps, and is released
  // separately.
  hit->decRefCnt();
  for (CharCodeToUnicode *m : maps) m->decRefCnt();
}
