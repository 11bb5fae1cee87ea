/*
 * Checks that values survive being written as JSON or as a keyed archive and read back, with their
 * number kinds intact. Damaged or foreign input must give an empty result and a message, not a
 * partial value. For archives, Shape supplies both halves: encode skips most fields that are zero
 * or empty, and decode rebuilds the object from the keys present. It has to be registered under
 * the name its className() returns before unarchive can create it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/base/Json.h"
#include "platform/base/KeyedArchive.h"

using namespace plat;

namespace {

TEST(Json, ParsesTheServerErrorAnswer) {
  std::string error;
  std::optional<Value> v = Json::parse(
      R"({"state": {"RESULTCODE": 3, "RESULTMESSAGE": "Gesperrt \u00e4 \ud83d\ude00"}, "n": -1.5e2, "big": 9007199254740993, "ok": [true, false, null]})",
      &error);
  ASSERT_TRUE(v) << error;
  EXPECT_EQ((*v)["state"]["RESULTCODE"], Value::int32(3));
  EXPECT_EQ((*v)["state"]["RESULTMESSAGE"], Value::string("Gesperrt \xC3\xA4 \xF0\x9F\x98\x80"));
  // The fraction and exponent make this a double, although its value is the whole number -150.
  EXPECT_EQ((*v)["n"], Value::float64(-150));
  // This is 2^53 + 1, which a double cannot hold. A parser that went through double would give
  // 9007199254740992.
  EXPECT_EQ((*v)["big"], Value::int64(9007199254740993));
  EXPECT_EQ((*v)["ok"][2].kind(), Value::Kind::Null);
}

TEST(Json, WritesWhatItReads) {
  Value v = Value::dictionary({{"a", Value::array({Value::int32(1), Value::float64(0.25), Value::string("q\"\n")})},
                               {"b", Value::boolean(false)}});
  std::optional<std::string> text = Json::write(v);
  ASSERT_TRUE(text);
  // The text has no spaces. 0.25 is exact in binary, so its short form reads back to the same
  // double.
  EXPECT_EQ(*text, R"({"a":[1,0.25,"q\"\n"],"b":false})");
  EXPECT_EQ(*Json::parse(*text), v);
}

TEST(Json, BadInputGivesAMessageAndNoValue) {
  // Each text breaks one rule. The deep case closes all its brackets, so only the nesting limit
  // can refuse it; a parser recursing without a limit could run out of stack on it.
  struct Case {
    const char *name;
    std::string text;
    const char *message;
  } cases[] = {
      {"empty", "", "unexpected end"},
      {"truncated object", R"({"a": [1, 2)", "end of text"},
      {"truncated string", R"(["abc)", "unterminated string"},
      {"10,000 deep", std::string(10000, '[') + std::string(10000, ']'), "nesting deeper than 256"},
      {"trailing text", "[1] x", "text after the value"},
      {"leading zero", "012", "leading zero"},
      {"bad literal", "tru", "unknown literal"},
      {"unpaired surrogate", R"("\ud800x")", "unpaired surrogate"},
      {"control character", "\"a\x01\"", "control character"},
      {"bad escape", R"("\q")", "unknown escape"},
      {"key not a string", "{1: 2}", "expected a string key"},
      {"not UTF-8", "\"\xFF\"", "not UTF-8"},
      {"missing colon", R"({"a" 1})", "expected ':'"},
  };
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(Json::parse(c.text, &error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
  Json::Limits small;
  // The text below is valid JSON of eleven bytes, so nothing but the size limit can refuse it.
  small.maxBytes = 8;
  std::string error;
  EXPECT_FALSE(Json::parse("[1,2,3,4,5]", small, &error));
  EXPECT_NE(error.find("larger than 8 bytes"), std::string::npos) << error;
}

// A record archived the way the markup parameter record is: only what is set.
class Shape : public Coding {
public:
  std::string type;
  std::int32_t pageNo = 0;
  // The defaults of opacity and alignment are not zero, so a fresh Shape does write both keys.
  float opacity = -1;
  std::int64_t alignment = 4;
  bool flag = false;
  Value paths;
  Value userProperties;
  std::shared_ptr<Shape> child;

  std::string className() const override { return "TestShape"; }
  void encode(Coder &c) const override {
    if (!type.empty()) c.encodeString("type", type);
    if (pageNo) c.encodeInt32("pageNo", pageNo);
    if (opacity != 0) c.encodeFloat("opacity", opacity);
    if (alignment) c.encodeInt64("textAlignment", alignment);
    if (flag) c.encodeBool("typeWriter", flag);
    if (!paths.isNull()) c.encodeValue("paths", paths);
    // The key begins with a dollar sign like the archive's own $archiver, so the round trip also
    // shows that such a user key survives.
    if (!userProperties.isNull()) c.encodeValue("$userProperties", userProperties);
    // Passed even when null, unlike the fields above. The raw pointer is only lent for the call;
    // the shared pointer stays the owner.
    c.encodeObject("child", child.get());
  }
  static std::shared_ptr<Coding> decode(const Decoder &d) {
    auto s = std::make_shared<Shape>();
    // Zero is what encode leaves out, so an absent key has to mean 0 here and not the member
    // defaults of -1 and 4.
    s->opacity = 0;
    s->alignment = 0;
    s->type = d.decodeString("type").value_or("");
    s->pageNo = d.decodeInt32("pageNo");
    s->opacity = d.decodeFloat("opacity");
    s->alignment = d.decodeInt64("textAlignment");
    s->flag = d.decodeBool("typeWriter");
    s->paths = d.decodeValue("paths");
    s->userProperties = d.decodeValue("$userProperties");
    // A nested Shape goes through this same function again; the chain ends at a shape whose child
    // is null.
    s->child = d.decodeObjectOf<Shape>("child");
    return s;
  }
};

TEST(KeyedArchive, RoundTripKeepsKindsBoxesAndNestedObjects) {
  KeyedArchive::registerClass("TestShape", Shape::decode);
  Shape s;
  s.type = "Ink";
  s.pageNo = 3;
  s.opacity = -1;
  s.flag = true;
  // Three bytes are too few for the two doubles the type string describes, so the box must come
  // back byte for byte without being interpreted.
  Value point = Value::boxed("{CGPoint=dd}", {1, 2, 3});
  s.paths = Value::array({Value::array({point, point})});
  // A plain dictionary may hold a "$class" key. It has to return as data and not be taken for a
  // reference to an archived object.
  s.userProperties = Value::dictionary({{"$class", Value::string("not an object")}, {"n", Value::float32(1.5f)}});
  s.child = std::make_shared<Shape>();
  s.child->type = "Line";
  std::string error;
  std::optional<std::string> bytes = KeyedArchive::archive(s, &error);
  ASSERT_TRUE(bytes) << error;
  auto back = std::dynamic_pointer_cast<Shape>(KeyedArchive::unarchive(*bytes, &error));
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->type, "Ink");
  EXPECT_EQ(back->pageNo, 3);
  EXPECT_EQ(back->opacity, -1.0f);
  // The test never sets this field: the default of 4 was written because it is not zero.
  EXPECT_EQ(back->alignment, 4);
  EXPECT_TRUE(back->flag);
  EXPECT_EQ(back->paths, s.paths);
  EXPECT_EQ(back->userProperties, s.userProperties);
  // Checks the kind by itself, so a float that came back widened to double is noticed.
  EXPECT_EQ(back->userProperties["n"].kind(), Value::Kind::Float);
  ASSERT_TRUE(back->child);
  EXPECT_EQ(back->child->type, "Line");
  EXPECT_FALSE(back->child->child);
}

TEST(KeyedArchive, ForeignOrDamagedDataGivesNothing) {
  KeyedArchive::registerClass("TestShape", Shape::decode);
  Shape s;
  std::optional<std::string> good = KeyedArchive::archive(s);
  ASSERT_TRUE(good);
  std::string error;
  EXPECT_FALSE(KeyedArchive::unarchive("", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(KeyedArchive::unarchive(good->substr(0, good->size() / 2), &error));
  // A well-formed property list whose archiver name is wrong, so the refusal comes from the
  // archive check and not from the parser.
  std::string plist = "<plist><dict><key>$archiver</key><string>other</string></dict></plist>";
  EXPECT_FALSE(KeyedArchive::unarchive(plist, &error));
  EXPECT_NE(error.find("not an archive"), std::string::npos);
  std::string unknown = *good;
  // The new name is nine characters long like the old one, so lengths and offsets in the data stay
  // right and only the class lookup can fail.
  unknown.replace(unknown.find("TestShape"), 9, "TestShapX");
  EXPECT_FALSE(KeyedArchive::unarchive(unknown, &error));
  EXPECT_NE(error.find("no class registered as \"TestShapX\""), std::string::npos) << error;
}

} // namespace
