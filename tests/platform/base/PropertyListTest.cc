/*
 * Checks that values written as XML or binary property lists read back the same, and that damaged
 * input yields a message and no value. One sample value with many kinds feeds both the round trips
 * and the test that cuts a file at each length. Bad XML is written out as text, while bad binary
 * files are put together by a small builder, so that a single offset, reference or size can be
 * wrong while the rest stays in order. Both tables of bad input look for a given piece of text in
 * the error, so rewording a reader's message can break them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/base/PropertyList.h"

using namespace plat;
using Format = PropertyList::Format;

namespace {

// The number, the boolean and the string "1" look alike on purpose, so a form that loses the kind
// is caught. The text holds characters that XML must escape and one beyond the 16-bit range, and
// the list holds an empty array and an empty dictionary.
Value sample() {
  return Value::dictionary({{"int", Value::int32(1)},
                            {"real", Value::float64(1.0)},
                            {"bool", Value::boolean(true)},
                            {"string", Value::string("1")},
                            {"data", Value::data({0x7f})},
                            {"date", Value::date({1577934245})},
                            {"text", Value::string("caf\xC3\xA9 & <tags> \xF0\x9F\x98\x80")},
                            {"list", Value::array({Value::int32(-5), Value::array(), Value::dictionary()})}});
}

TEST(PropertyList, KindsSurviveBothForms) {
  for (Format f : {Format::Xml, Format::Binary}) {
    std::string error;
    std::optional<std::string> bytes = PropertyList::write(sample(), f, &error);
    ASSERT_TRUE(bytes) << error;
    // The reader is not told the form. It detects it from the bytes and reports it here.
    Format found;
    std::optional<Value> back = PropertyList::read(*bytes, &error, &found);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(found, f);
    EXPECT_EQ(*back, sample()) << back->description();
    // The kinds are also checked one by one, so the result does not rest on how Value compares
    // numbers of different kinds.
    EXPECT_EQ((*back)["int"].kind(), Value::Kind::Int32);
    EXPECT_EQ((*back)["real"].kind(), Value::Kind::Double);
    EXPECT_EQ((*back)["bool"].kind(), Value::Kind::Bool);
    EXPECT_EQ((*back)["string"].kind(), Value::Kind::String);
    EXPECT_EQ((*back)["data"].size(), 1u);
    EXPECT_EQ((*back)["date"].kind(), Value::Kind::Date);
  }
}

TEST(PropertyList, BinaryKeepsTheFourNumberKindsApart) {
  // The values sit where a detour through another type would show. 9007199254740993 is 2^53 + 1,
  // which a double cannot hold, and the date has a fraction of a second. The smallest int32 is
  // written as a subtraction because the literal 2147483648 does not fit an int.
  Value v = Value::array({Value::int32(7), Value::int64(7), Value::float32(0.5f), Value::float64(0.5),
                          Value::int32(-2147483647 - 1), Value::int64(-1), Value::int64(9007199254740993),
                          Value::float64(0.1), Value::date({1577934245.25})});
  std::optional<std::string> bytes = PropertyList::write(v, Format::Binary);
  ASSERT_TRUE(bytes);
  std::optional<Value> back = PropertyList::read(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v) << back->description();
  const Value::Kind kinds[] = {Value::Kind::Int32, Value::Kind::Int64, Value::Kind::Float, Value::Kind::Double};
  // Equal numbers must still come back in their own width: the first two are both 7 and the next
  // two both 0.5.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ((*back)[i].kind(), kinds[i]) << i;
}

TEST(PropertyList, XmlReadsAHandWrittenFile) {
  // White space around a number and inside Base64 data must be ignored, and the XML comment
  // skipped. AAEC stands for the bytes 0, 1, 2.
  const char *xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<!-- a comment -->
	<key>big</key><integer>4294967296</integer>
	<key>neg</key><integer> -3 </integer>
	<key>real</key><real>2.5e3</real>
	<key>no</key><false/>
	<key>data</key><data>
	AAEC
	</data>
	<key>when</key><date>2020-01-02T03:04:05Z</date>
	<key>esc</key><string>a &lt; b &amp;&#x20AC;</string>
</dict>
</plist>)";
  std::string error;
  std::optional<Value> v = PropertyList::read(xml, &error);
  ASSERT_TRUE(v) << error;
  // XML has one integer element, so the reader picks the kind by size: 4294967296 is 2^32 and
  // needs Int64, while -3 fits Int32.
  EXPECT_EQ((*v)["big"], Value::int64(4294967296));
  EXPECT_EQ((*v)["neg"], Value::int32(-3));
  EXPECT_EQ((*v)["real"], Value::float64(2500));
  EXPECT_EQ((*v)["no"], Value::boolean(false));
  EXPECT_EQ((*v)["data"], Value::data({0, 1, 2}));
  EXPECT_EQ((*v)["when"], Value::date({1577934245}));
  EXPECT_EQ((*v)["esc"], Value::string("a < b &\xE2\x82\xAC"));
}

TEST(PropertyList, WritingRefusesWhatHasNoForm) {
  // The array shows that a null is also found below the top level, not only as the whole value.
  const Value bad[] = {Value(), Value::array({Value()}), Value::boxed("{CGPoint=dd}", {1, 2})};
  for (const Value &v : bad) {
    for (Format f : {Format::Xml, Format::Binary}) {
      std::string error;
      EXPECT_FALSE(PropertyList::write(v, f, &error)) << v.description();
      EXPECT_FALSE(error.empty());
    }
  }
}

struct BadInput {
  const char *name;
  std::string bytes;
  // The error needs to contain this text, not equal it.
  const char *message;
};

// Builds arrays inside each other: nested(2) is <plist><array><array></array></array></plist>.
std::string nested(int depth) {
  std::string s = "<plist>";
  for (int i = 0; i < depth; ++i) s += "<array>";
  for (int i = 0; i < depth; ++i) s += "</array>";
  return s + "</plist>";
}

TEST(PropertyList, BadXmlGivesAMessageAndNoValue) {
  zztest::TempDir dir;
  // The file exists and can be read, so a parser that followed the external entity would bring its
  // text into the value or the error. The last check of the loop looks for it there.
  std::string secret = dir.write("secret.txt", "TOP-SECRET-CONTENT");
  // In the first case each entity repeats the one before it eight times, so a single &d; stands
  // for 8 * 8 * 8 * 10 = 5,120 letters.
  const BadInput cases[] = {
      {"entity expansion",
       "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
       "<plist><string>&d;&d;&d;&d;&d;&d;&d;&d;&d;</string></plist>",
       ""},
      {"external entity naming a local file",
       "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file://" + secret +
           "\">]><plist><string>&x;</string></plist>",
       ""},
      {"10,000-deep nesting", nested(10000), ""},
      {"not XML", "hello", ""},
      {"wrong root", "<dict/>", "root element is not <plist>"},
      {"two values", "<plist><true/><false/></plist>", "one value"},
      {"empty plist", "<plist></plist>", "empty"},
      {"key without value", "<plist><dict><key>k</key></dict></plist>", "<key> without a value"},
      {"value without key", "<plist><dict><string>v</string></dict></plist>", "without <key>"},
      {"bad integer", "<plist><integer>12x</integer></plist>", "bad <integer>"},
      {"integer past 64 bits", "<plist><integer>99999999999999999999</integer></plist>", "bad <integer>"},
      {"bad real", "<plist><real>one</real></plist>", "bad <real>"},
      {"bad date", "<plist><date>2020-13-01T00:00:00Z</date></plist>", "bad <date>"},
      {"bad Base64", "<plist><data>AA=A</data></plist>", "Base64"},
      {"unknown element", "<plist><set/></plist>", "unknown element"},
      {"text between elements", "<plist><array>x<true/></array></plist>", "text between elements"},
      {"element in a string", "<plist><string><b/></string></plist>", "element inside"},
  };
  for (const BadInput &c : cases) {
    std::string error;
    std::optional<Value> v = PropertyList::read(c.bytes, &error);
    // The description is only evaluated when the check fails, which is when v holds a value. On
    // the normal path the empty optional is not dereferenced.
    EXPECT_FALSE(v) << c.name << ": " << v->description();
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(error.find("TOP-SECRET"), std::string::npos) << c.name;
  }
}

TEST(PropertyList, EveryCutOfAFileFailsCleanly) {
  for (Format f : {Format::Xml, Format::Binary}) {
    std::string whole = *PropertyList::write(sample(), f);
    // n stops short of the full size, so each prefix tried lacks at least the last byte. Zero
    // length is tried too.
    for (std::size_t n = 0; n < whole.size(); ++n) {
      std::string error;
      std::optional<Value> v = PropertyList::read(std::string_view(whole).substr(0, n), &error);
      // A cut may only succeed by leaving out trailing white space.
      if (v) {
        EXPECT_EQ(*v, sample()) << n;
      } else {
        EXPECT_FALSE(error.empty()) << n;
      }
    }
  }
}

// Lays out a binary property list: the 8-byte header, the objects, one byte of offset per object,
// then the 32-byte trailer. Offsets count from the start of the file, so the first object is at 8.
// Counts and positions are stored in a single byte here, so they must stay below 256.
std::string bplist(const std::string &objects, std::vector<std::uint64_t> offsets, unsigned refSize,
                   std::uint64_t top) {
  std::string s = "bplist00" + objects;
  // Taken before the offsets are appended, so it is the place where the table starts. With one
  // object of one byte that is 9.
  std::uint64_t table = s.size();
  for (std::uint64_t o : offsets) s.push_back(static_cast<char>(o));
  std::string trailer(32, '\0');
  // The trailer's numbers are big-endian, so setting the last byte of each 8-byte field (15, 23,
  // 31) stores a small value. Bytes 6 and 7 are the sizes of an offset and of a reference.
  trailer[6] = 1;
  trailer[7] = static_cast<char>(refSize);
  trailer[15] = static_cast<char>(offsets.size());
  trailer[23] = static_cast<char>(top);
  trailer[31] = static_cast<char>(table);
  return s + trailer;
}

TEST(PropertyList, BadBinaryGivesAMessageAndNoValue) {
  // Inputs with a NUL byte pass their length, since a bare literal would end at the NUL. The array
  // holding itself is object 0 with a reference to 0, which would recurse without end if the
  // reader did not track what it is decoding.
  const BadInput cases[] = {
      {"too short", "bplist00", "too short"},
      {"array holding itself", bplist(std::string("\xA1\x00", 2), {8}, 1, 0), "refers to itself"},
      {"reference out of range", bplist(std::string("\xA1\x05", 2), {8}, 1, 0), "reference out of range"},
      {"top out of range", bplist("\x09", {8}, 1, 3), "top object"},
      {"string past the end", bplist("\x5F\x10\x7F", {8}, 1, 0), "past the objects"},
      {"null", bplist(std::string("\x00", 1), {8}, 1, 0), "null"},
      {"unpaired surrogate", bplist(std::string("\x61\xD8\x00", 3), {8}, 1, 0), "surrogate"},
      {"non-string key", bplist(std::string("\xD1\x01\x01\x09", 4), {8, 11}, 1, 0), "key is not a string"},
      {"offset into the trailer", bplist("\x09", {200}, 1, 0), "offset out of range"},
      {"zero reference size", bplist("\x09", {8}, 0, 0), "reference size"},
  };
  for (const BadInput &c : cases) {
    std::string error;
    EXPECT_FALSE(PropertyList::read(c.bytes, &error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

TEST(PropertyList, SharedObjectsAreDecodedOnce) {
  // Ten arrays each holding the next twice: 2^10 leaves, from 11 objects.
  std::string objects;
  std::vector<std::uint64_t> offsets;
  for (int i = 0; i < 10; ++i) {
    // The offset is taken before the object is added. Each array takes 3 bytes, so the arrays
    // start at 8, 11, up to 35, and the leaf is at 38.
    offsets.push_back(8 + objects.size());
    objects += "\xA2";
    // Both references name the next object, so array 9 points twice at object 10, the leaf.
    objects += static_cast<char>(i + 1);
    objects += static_cast<char>(i + 1);
  }
  offsets.push_back(8 + objects.size());
  objects += "\x09";
  std::optional<Value> v = PropertyList::read(bplist(objects, offsets, 1, 0));
  ASSERT_TRUE(v);
  const Value *leaf = &*v;
  // Takes the second element at each of the ten levels and so ends at the shared leaf. The pointer
  // looks into v, which must stay alive.
  for (int i = 0; i < 10; ++i) leaf = &(*leaf)[1];
  EXPECT_EQ(*leaf, Value::boolean(true));
}

} // namespace
