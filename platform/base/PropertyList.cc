/*
 * Turns property lists into Value trees and back, in the binary bplist00 form and in XML.
 * PropertyList::read looks at the first eight bytes: a binary list goes to BinaryReader, which
 * checks the trailer and then decodes objects recursively from the top one; the rest goes to
 * readXml, where libxml2 builds a tree that XmlReader walks. PropertyList::write uses BinaryWriter
 * or writeXmlValue. Failures travel up as false or nullopt, with a message that setError puts into
 * the caller's error string.
 */
#include "platform/base/PropertyList.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <unordered_map>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/base/Text.h"

namespace plat {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the binary form's date origin.
constexpr double referenceDate = 978307200.0;

// The result is false in every case, so a caller can report and fail in one return statement; a
// null error drops the message.
bool setError(std::string *error, const std::string &message) {
  if (error) *error = message;
  return false;
}

// ---- binary reader ----

class BinaryReader {
public:
  // Keeps a view and copies nothing, so the bytes must outlive the reader.
  BinaryReader(std::string_view d, std::string *e) : data(d), error(e) {}

  // Works from the end: the last 32 bytes hold the two widths, the object count, the number of the
  // top object and the position of the offset table. They are checked here because object and refs
  // index the table and the memo without testing these bounds again.
  std::optional<Value> read() {
    // Eight bytes of header and 32 of trailer are the least there can be; with fewer, the trailer
    // pointer below would lie before the data.
    if (data.size() < 8 + 32) return fail("binary property list too short");
    const std::uint8_t *t = bytes() + data.size() - 32;
    offsetSize = t[6];
    refSize = t[7];
    std::uint64_t numObjects = be(t + 8, 8), top = be(t + 16, 8), tableOffset = be(t + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
      return fail("binary property list: bad offset or reference size");
    std::uint64_t trailer = data.size() - 32;
    if (numObjects == 0 || numObjects > trailer) return fail("binary property list: bad object count");
    if (top >= numObjects) return fail("binary property list: top object out of range");
    // Dividing the room by the width, instead of multiplying the count, avoids overflow. In 100
    // bytes the trailer starts at 68, so a table at 50 with 2-byte offsets has room for (68 - 50)
    // / 2 = 9 objects.
    if (tableOffset < 8 || tableOffset > trailer || numObjects > (trailer - tableOffset) / offsetSize)
      return fail("binary property list: offset table out of range");
    count = numObjects;
    table = tableOffset;
    // Sized only after the count is known to fit the table, so a wrong count in a short list
    // cannot ask for a huge allocation.
    memo.resize(count);
    state.assign(count, 0);
    Value v;
    if (!object(top, 0, v)) return std::nullopt;
    return v;
  }

private:
  const std::uint8_t *bytes() const { return reinterpret_cast<const std::uint8_t *>(data.data()); }
  // Reads n bytes, at most 8, most significant first: 01 2C gives 1 * 256 + 44 = 300.
  static std::uint64_t be(const std::uint8_t *p, unsigned n) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
  }
  std::nullopt_t fail(const std::string &m) {
    setError(error, m);
    return std::nullopt;
  }
  bool bad(const std::string &m) { return setError(error, "binary property list: " + m); }

  // The body of the objects: from the header to the offset table.
  bool span(std::uint64_t at, std::uint64_t n) const { return at <= table && n <= table - at; }

  // On entry at is just past the marker; on success it is at the first byte of the body. A low
  // nibble below 15 is the length itself, and 15 says that an integer with the length follows. 5F
  // 10 14 is a string of 20 bytes: m is 0x10, w is 1, n becomes 20 and at moves on by 2.
  bool lengthOf(std::uint64_t &at, std::uint8_t marker, std::uint64_t &n) {
    n = marker & 0x0F;
    if (n != 0x0F) return true;
    if (!span(at, 1)) return bad("length runs past the objects");
    std::uint8_t m = bytes()[at];
    if ((m & 0xF0) != 0x10 || (m & 0x0F) > 3) return bad("bad length marker");
    unsigned w = 1u << (m & 0x0F);
    if (!span(at + 1, w)) return bad("length runs past the objects");
    n = be(bytes() + at + 1, w);
    at += 1 + w;
    return true;
  }

  // Decodes the object of that number, which the caller has checked against count. Meeting an
  // object still in state 1 means that a container holds itself, directly or through others, and
  // would recurse without end.
  bool object(std::uint64_t index, std::size_t depth, Value &out) {
    if (state[index] == 2) {
      out = memo[index]; // shared sub-objects are decoded once
      return true;
    }
    if (state[index] == 1) return bad("object refers to itself");
    if (depth > PropertyList::maxDepth) return bad("nesting too deep");
    std::uint64_t at = be(bytes() + table + index * offsetSize, offsetSize);
    // The first eight bytes are the header, so no object starts below 8. The marker byte must lie
    // before the table, since decode reads it without a test.
    if (at < 8 || !span(at, 1)) return bad("object offset out of range");
    state[index] = 1;
    if (!decode(at, depth, out)) return false;
    state[index] = 2;
    memo[index] = out;
    return true;
  }

  // at must not be past table, or the subtraction would wrap; lengthOf leaves it within. The
  // division comes first so that n * refSize cannot overflow. On success each number in out is
  // below count, which object relies on.
  bool refs(std::uint64_t at, std::uint64_t n, std::vector<std::uint64_t> &out) {
    if (n > (table - at) / refSize || !span(at, n * refSize)) return bad("references run past the objects");
    out.resize(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      out[i] = be(bytes() + at + i * refSize, refSize);
      if (out[i] >= count) return bad("reference out of range");
    }
    return true;
  }

  // The high nibble of the marker picks the type; the low one gives a width or a length. object
  // has checked room for the marker only, so the cases test their own range before reading
  // further. Arrays and dictionaries go back to object with depth + 1.
  bool decode(std::uint64_t at, std::size_t depth, Value &out) {
    std::uint8_t marker = bytes()[at++];
    std::uint8_t low = marker & 0x0F;
    switch (marker >> 4) {
    case 0x0:
      if (marker == 0x08 || marker == 0x09) {
        out = Value::boolean(marker == 0x09);
        return true;
      }
      return bad(marker == 0 ? "null has no property-list form" : "unknown marker");
    case 0x1: {
      if (low > 4) return bad("integer too wide");
      // The nibble is a power of two: 0x13 has low 3, so 8 bytes follow the marker.
      unsigned w = 1u << low;
      if (!span(at, w)) return bad("integer runs past the objects");
      const std::uint8_t *p = bytes() + at;
      if (w == 16) {
        // 16 bytes are written for values above 2^63; only those that fit are kept.
        if (be(p, 8) != 0 || be(p + 8, 8) > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return bad("integer out of range");
        out = Value::int64(static_cast<std::int64_t>(be(p + 8, 8)));
      } else if (w == 8) {
        out = Value::int64(static_cast<std::int64_t>(be(p, 8)));
      } else if (w == 4) {
        out = Value::int32(static_cast<std::int32_t>(static_cast<std::uint32_t>(be(p, 4))));
      } else {
        // One and two byte integers come out non-negative: 10 FF gives 255, not -1.
        out = Value::int32(static_cast<std::int32_t>(be(p, w)));
      }
      return true;
    }
    case 0x2: {
      if (low != 2 && low != 3) return bad("real of unsupported width");
      unsigned w = 1u << low;
      if (!span(at, w)) return bad("real runs past the objects");
      std::uint64_t bits = be(bytes() + at, w);
      if (w == 4) {
        std::uint32_t b32 = static_cast<std::uint32_t>(bits);
        float f;
        // be has already put the bytes into the machine's order, so copying the bits needs no
        // swap.
        std::memcpy(&f, &b32, 4);
        out = Value::float32(f);
      } else {
        double d;
        std::memcpy(&d, &bits, 8);
        out = Value::float64(d);
      }
      return true;
    }
    case 0x3: {
      if (marker != 0x33 || !span(at, 8)) return bad("bad date");
      std::uint64_t bits = be(bytes() + at, 8);
      double d;
      std::memcpy(&d, &bits, 8);
      // A stored 0 is the start of 2001 and becomes 978307200 seconds since 1970; BinaryWriter
      // subtracts the same constant.
      out = Value::date({d + referenceDate});
      return true;
    }
    case 0x4: {
      std::uint64_t n;
      if (!lengthOf(at, marker, n)) return false;
      if (!span(at, n)) return bad("data runs past the objects");
      out = Value::data(Value::Bytes(bytes() + at, bytes() + at + n));
      return true;
    }
    case 0x5: {
      std::uint64_t n;
      if (!lengthOf(at, marker, n)) return false;
      if (!span(at, n)) return bad("string runs past the objects");
      std::string s(data.substr(at, n));
      // ASCII is a subset of UTF-8, so the bytes can be taken over as they are once none is above
      // 127.
      for (unsigned char c : s) {
        if (c >= 0x80) return bad("ASCII string holds a byte above 127");
      }
      out = Value::string(std::move(s));
      return true;
    }
    case 0x6: {
      std::uint64_t n;
      if (!lengthOf(at, marker, n)) return false;
      // n counts 16-bit units, not bytes, so three units take 6 bytes. Comparing with table / 2
      // first keeps n * 2 from overflowing.
      if (n > table / 2 || !span(at, n * 2)) return bad("string runs past the objects");
      std::u16string u(n, u'\0');
      for (std::uint64_t i = 0; i < n; ++i) u[i] = static_cast<char16_t>(be(bytes() + at + 2 * i, 2));
      std::optional<std::string> s = text::fromUtf16(u);
      if (!s) return bad("UTF-16 string with an unpaired surrogate");
      out = Value::string(std::move(*s));
      return true;
    }
    case 0xA: {
      std::uint64_t n;
      std::vector<std::uint64_t> r;
      if (!lengthOf(at, marker, n) || !refs(at, n, r)) return false;
      Value::Array a;
      a.reserve(r.size());
      for (std::uint64_t i : r) {
        Value e;
        if (!object(i, depth + 1, e)) return false;
        a.push_back(std::move(e));
      }
      out = Value::array(std::move(a));
      return true;
    }
    case 0xD: {
      std::uint64_t n;
      std::vector<std::uint64_t> keys, values;
      if (!lengthOf(at, marker, n) || !refs(at, n, keys)) return false;
      // All key references come first, then all value references, and entry i pairs number i of
      // both runs. With 3 entries and 2-byte references the values start 6 bytes after the keys.
      if (!refs(at + n * refSize, n, values)) return false;
      Value::Dictionary d;
      for (std::uint64_t i = 0; i < n; ++i) {
        Value k, v;
        if (!object(keys[i], depth + 1, k)) return false;
        if (!k.asString()) return bad("dictionary key is not a string");
        if (!object(values[i], depth + 1, v)) return false;
        // A key that occurs twice keeps its last value.
        d[*k.asString()] = std::move(v);
      }
      out = Value::dictionary(std::move(d));
      return true;
    }
    default: return bad("unknown marker");
    }
  }

  std::string_view data;
  std::string *error;
  unsigned offsetSize = 0, refSize = 0;
  std::uint64_t count = 0, table = 0;
  // Decoded objects by number; an entry counts only where state is 2.
  std::vector<Value> memo;
  std::vector<std::uint8_t> state; // 0 not read, 1 being read, 2 read
};

// ---- binary writer ----

class BinaryWriter {
public:
  explicit BinaryWriter(std::string *e) : error(e) {}

  // Objects go out first, then the offset table, then the trailer. An array of two Int32 values
  // puts the integers at 8 and 13 and the array at 18, so the table starts at 21 and holds 18, 8,
  // 13 in one byte each. out is moved to the caller and offsets is not cleared, so a writer serves
  // one call.
  std::optional<std::string> write(const Value &root) {
    out = "bplist00";
    std::uint64_t top;
    if (!add(root, 0, top)) return std::nullopt;
    std::uint64_t tableOffset = out.size();
    // Each object starts before the table, so a width that holds tableOffset holds every offset.
    unsigned offsetSize = widthFor(tableOffset);
    for (std::uint64_t off : offsets) putBE(off, offsetSize);
    unsigned char trailer[32] = {};
    trailer[6] = static_cast<unsigned char>(offsetSize);
    trailer[7] = static_cast<unsigned char>(refSize);
    // The three numbers take 8 bytes each, most significant first: i = 0 stores bits 56 to 63 and
    // i = 7 the lowest eight.
    for (int i = 0; i < 8; ++i) {
      trailer[8 + i] = static_cast<unsigned char>(offsets.size() >> (56 - 8 * i));
      trailer[16 + i] = static_cast<unsigned char>(top >> (56 - 8 * i));
      trailer[24 + i] = static_cast<unsigned char>(tableOffset >> (56 - 8 * i));
    }
    out.append(reinterpret_cast<char *>(trailer), 32);
    return std::move(out);
  }

private:
  // The smallest of 1, 2, 4 and 8 bytes that holds v: 255 needs 1, 256 needs 2.
  static unsigned widthFor(std::uint64_t v) { return v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x100000000ull ? 4 : 8; }

  void putBE(std::uint64_t v, unsigned w) {
    for (unsigned i = 0; i < w; ++i) out.push_back(static_cast<char>(v >> (8 * (w - 1 - i))));
  }

  // The counterpart of the reader's lengthOf. Lengths up to 14 fit into the marker; 15 is kept as
  // the sign that an integer follows. An array of 300 elements starts with AF 11 01 2C.
  void header(std::uint8_t type, std::uint64_t n) {
    if (n < 15) {
      out.push_back(static_cast<char>(type | n));
      return;
    }
    out.push_back(static_cast<char>(type | 0x0F));
    unsigned w = widthFor(n);
    out.push_back(static_cast<char>(0x10 | (w == 1 ? 0 : w == 2 ? 1 : w == 4 ? 2 : 3)));
    putBE(n, w);
  }

  // Objects are numbered before their children are written; a reference is
  // written at a fixed width, so every count is known before the first one.
  bool countObjects(const Value &v, std::size_t depth, std::uint64_t &n) {
    if (depth > PropertyList::maxDepth) return setError(error, "property list nested too deep");
    ++n;
    if (const Value::Array *a = v.asArray()) {
      for (const Value &e : *a)
        if (!countObjects(e, depth + 1, n)) return false;
    } else if (const Value::Dictionary *d = v.asDictionary()) {
      for (const auto &kv : *d) {
        // A key is an object of its own in the binary form, so a dictionary of two numbers makes 1
        // + 2 * 2 = 5 objects.
        ++n;
        if (!countObjects(kv.second, depth + 1, n)) return false;
      }
    }
    return true;
  }

  // Gives v the next number, writes its children and then its own body, and returns the number in
  // index. The slot in offsets is reserved before the children, so the root is object 0, and
  // filled after them, because their bodies come earlier in out. Equal values are not merged; each
  // gets an object of its own.
  bool add(const Value &v, std::size_t depth, std::uint64_t &index) {
    // Only the root call settles refSize, before any container body uses it. countObjects has to
    // count just the objects that add makes, or a reference might not fit its width.
    if (depth == 0) {
      std::uint64_t n = 0;
      if (!countObjects(v, 0, n)) return false;
      refSize = widthFor(n);
    }
    index = offsets.size();
    offsets.push_back(0);
    switch (v.kind()) {
    case Value::Kind::Null: return setError(error, "null has no property-list form");
    case Value::Kind::Boxed: return setError(error, "a boxed value has no property-list form");
    case Value::Kind::Array: {
      const Value::Array &a = *v.asArray();
      std::vector<std::uint64_t> r(a.size());
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!add(a[i], depth + 1, r[i])) return false;
      offsets[index] = out.size();
      header(0xA0, a.size());
      for (std::uint64_t i : r) putBE(i, refSize);
      return true;
    }
    case Value::Kind::Dictionary: {
      const Value::Dictionary &d = *v.asDictionary();
      std::vector<std::uint64_t> keys, values;
      for (const auto &[k, e] : d) {
        std::uint64_t ki, vi;
        if (!add(Value::string(k), depth + 1, ki) || !add(e, depth + 1, vi)) return false;
        keys.push_back(ki);
        values.push_back(vi);
      }
      offsets[index] = out.size();
      header(0xD0, d.size());
      for (std::uint64_t i : keys) putBE(i, refSize);
      for (std::uint64_t i : values) putBE(i, refSize);
      return true;
    }
    default: offsets[index] = out.size(); return scalar(v);
    }
  }

  // Appends the marker and body at the end of out; add has just recorded that position. Numbers
  // keep the width of their kind, so an Int32 takes 5 bytes even for 0, and the reader gets the
  // same kind back.
  bool scalar(const Value &v) {
    switch (v.kind()) {
    case Value::Kind::Bool: out.push_back(v.toBool() ? '\x09' : '\x08'); return true;
    case Value::Kind::Int32:
      out.push_back('\x12');
      putBE(static_cast<std::uint32_t>(v.toInt32()), 4);
      return true;
    case Value::Kind::Int64:
      out.push_back('\x13');
      putBE(static_cast<std::uint64_t>(v.toInt64()), 8);
      return true;
    case Value::Kind::Float: {
      float f = v.toFloat();
      std::uint32_t b;
      std::memcpy(&b, &f, 4);
      out.push_back('\x22');
      putBE(b, 4);
      return true;
    }
    case Value::Kind::Double: {
      double d = v.toDouble();
      std::uint64_t b;
      std::memcpy(&b, &d, 8);
      out.push_back('\x23');
      putBE(b, 8);
      return true;
    }
    case Value::Kind::Date: {
      double d = v.asDate()->sinceEpoch - referenceDate;
      std::uint64_t b;
      std::memcpy(&b, &d, 8);
      out.push_back('\x33');
      putBE(b, 8);
      return true;
    }
    case Value::Kind::Data: {
      const Value::Bytes &b = *v.asData();
      header(0x40, b.size());
      out.append(reinterpret_cast<const char *>(b.data()), b.size());
      return true;
    }
    case Value::Kind::String: {
      const std::string &s = *v.asString();
      bool ascii = true;
      // The reader refuses bytes above 127 in the ASCII form, so a single one sends the whole
      // string to UTF-16.
      for (unsigned char c : s) ascii = ascii && c < 0x80;
      if (ascii) {
        header(0x50, s.size());
        out += s;
        return true;
      }
      std::optional<std::u16string> u = text::toUtf16(s);
      if (!u) return setError(error, "string is not UTF-8");
      // The length is in 16-bit units, so a character written as a surrogate pair counts as two.
      header(0x60, u->size());
      for (char16_t c : *u) putBE(c, 2);
      return true;
    }
    default: return setError(error, "value has no property-list form");
    }
  }

  std::string *error;
  std::string out;
  std::vector<std::uint64_t> offsets;
  unsigned refSize = 1;
};

// ---- XML ----

std::string nodeText(xmlNode *node) {
  std::string s;
  // Text can be split over several nodes, for instance around a comment, so the pieces are joined:
  // ab, a comment and cd give abcd.
  for (xmlNode *c = node->children; c; c = c->next) {
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
      s += reinterpret_cast<const char *>(c->content);
  }
  return s;
}

bool isBlank(const std::string &s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

std::string trimmed(const std::string &s) {
  std::string::size_type a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Reads the form that writeXmlValue writes, in UTC: 2001-01-01T00:00:00Z gives 978307200. On
// failure out is left alone.
bool parseIsoDate(const std::string &s, double &out) {
  int y, mo, d, h, mi, sec;
  char z;
  int n = 0;
  // %n stores the number of characters read and does not count in the result, hence 7 for six
  // numbers and one letter. Comparing n with the length refuses anything after the Z.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &y, &mo, &d, &h, &mi, &sec, &z, &n) != 7 || z != 'Z' ||
      static_cast<std::size_t>(n) != s.size())
    return false;
  // The lower bounds are needed because %d accepts a sign. Second 60 passes as a leap second, and
  // timegm carries it into the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60 || y < 0 || h < 0 || mi < 0 || sec < 0)
    return false;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  // timegm takes the fields as UTC, where mktime would apply the local time zone.
  out = static_cast<double>(timegm(&tm));
  return true;
}

// Walks a tree that readXml owns and frees, so values take copies of the text. element and dict
// call each other for nested containers, and both report through the same error string.
class XmlReader {
public:
  explicit XmlReader(std::string *e) : error(e) {}

  bool element(xmlNode *node, std::size_t depth, Value &out) {
    if (depth > PropertyList::maxDepth) return bad("nesting too deep");
    std::string name = reinterpret_cast<const char *>(node->name);
    if (name == "dict") return dict(node, depth, out);
    if (name == "array") {
      Value::Array a;
      for (xmlNode *c = node->children; c; c = c->next) {
        if (!skippable(c)) {
          // For stray text or an entity reference, skippable has already set the error, so there
          // is nothing to add here.
          if (c->type != XML_ELEMENT_NODE) return false;
          Value e;
          if (!element(c, depth + 1, e)) return false;
          a.push_back(std::move(e));
        }
      }
      out = Value::array(std::move(a));
      return true;
    }
    // Only dict and array may hold elements, and both have returned by now. The rest reads the
    // node's text alone, so a child element has to be refused here or it would be lost silently.
    if (!leafOnly(node)) return false;
    std::string t = nodeText(node);
    if (name == "string") {
      out = Value::string(t);
      return true;
    }
    if (name == "true" || name == "false") {
      if (!isBlank(t)) return bad("<" + name + "> with content");
      out = Value::boolean(name == "true");
      return true;
    }
    if (name == "integer") {
      std::string s = trimmed(t);
      errno = 0;
      char *end = nullptr;
      long long v = std::strtoll(s.c_str(), &end, 10);
      // strtoll reports overflow through errno but never clears it, hence the reset above. *end
      // catches text after the digits, as in 12x; an empty string leaves end at the terminator and
      // needs its own test.
      if (s.empty() || *end || errno == ERANGE) return bad("bad <integer> \"" + s + "\"");
      // XML records no width, so the value decides: 2147483647 becomes an Int32 and 2147483648 an
      // Int64. An Int64 of 5 written as XML therefore comes back as an Int32.
      if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
        out = Value::int32(static_cast<std::int32_t>(v));
      else out = Value::int64(v);
      return true;
    }
    if (name == "real") {
      std::string s = trimmed(t);
      double v;
      // The names include those that writeXmlValue uses for numbers that are not finite.
      if (s == "nan") {
        v = std::nan("");
      } else if (s == "+infinity" || s == "inf" || s == "+inf") {
        v = HUGE_VAL;
      } else if (s == "-infinity" || s == "-inf") {
        v = -HUGE_VAL;
      } else {
        char *end = nullptr;
        v = std::strtod(s.c_str(), &end);
        if (s.empty() || *end) return bad("bad <real> \"" + s + "\"");
      }
      // The element does not tell a Float from a Double, so a Float written as XML comes back as a
      // Double.
      out = Value::float64(v);
      return true;
    }
    if (name == "date") {
      double d;
      if (!parseIsoDate(trimmed(t), d)) return bad("bad <date> \"" + trimmed(t) + "\"");
      out = Value::date({d});
      return true;
    }
    if (name == "data") {
      std::optional<std::string> b = text::base64Decode(t);
      if (!b) return bad("bad Base64 in <data>");
      out = Value::data(Value::Bytes(b->begin(), b->end()));
      return true;
    }
    return bad("unknown element <" + name + ">");
  }

  bool bad(const std::string &m) { return setError(error, "XML property list: " + m); }

  // Comments, processing instructions and white space between elements; an
  // entity reference or stray text is not, and sets the error.
  bool skippable(xmlNode *c) {
    if (c->type == XML_COMMENT_NODE || c->type == XML_PI_NODE) return true;
    if (c->type == XML_TEXT_NODE) {
      if (c->content && !isBlank(reinterpret_cast<const char *>(c->content))) return bad("text between elements");
      return true;
    }
    if (c->type == XML_ENTITY_REF_NODE) return bad("entity reference");
    return false;
  }

private:
  bool leafOnly(xmlNode *node) {
    for (xmlNode *c = node->children; c; c = c->next) {
      if (c->type == XML_ENTITY_REF_NODE) return bad("entity reference");
      if (c->type == XML_ELEMENT_NODE) return bad("element inside <" + std::string((const char *)node->name) + ">");
    }
    return true;
  }

  // key also serves as the state: empty means that a key element is due, set means that its value
  // is. It is reset after each pair, so one still set at the end had no value. A repeated key
  // keeps its last value.
  bool dict(xmlNode *node, std::size_t depth, Value &out) {
    Value::Dictionary d;
    std::optional<std::string> key;
    for (xmlNode *c = node->children; c; c = c->next) {
      if (skippable(c)) continue;
      if (c->type != XML_ELEMENT_NODE) return false;
      if (!key) {
        if (std::strcmp(reinterpret_cast<const char *>(c->name), "key") != 0) return bad("<dict> entry without <key>");
        if (!leafOnly(c)) return false;
        key = nodeText(c);
        continue;
      }
      Value v;
      if (!element(c, depth + 1, v)) return false;
      d[*key] = std::move(v);
      key.reset();
    }
    if (key) return bad("<key> without a value");
    out = Value::dictionary(std::move(d));
    return true;
  }

  std::string *error;
};

// Once the parser context exists, each branch runs on to the single exit, which frees the document
// and the context; an early return in between would leak them. The result holds copies, so it
// outlives both.
std::optional<Value> readXml(std::string_view bytes, std::string *error) {
  // No network, no DTD loading, no entity substitution; messages stay ours.
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    setError(error, "XML property list: out of memory");
    return std::nullopt;
  }
  // External entities are never fetched, whatever the options say.
  ctxt->sax->resolveEntity = [](void *, const xmlChar *, const xmlChar *) -> xmlParserInputPtr { return nullptr; };
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options);
  std::optional<Value> result;
  if (!doc) {
    // The error belongs to ctxt, so its message is copied before the context is freed. libxml2
    // ends its messages with a newline, which trimmed takes off.
    const xmlError *e = xmlCtxtGetLastError(ctxt);
    std::string m = e && e->message ? trimmed(e->message) : "not well-formed";
    setError(error, "XML property list: " + m + (e ? " at line " + std::to_string(e->line) : ""));
  } else if (doc->intSubset && doc->intSubset->entities) {
    setError(error, "XML property list: entity declarations are not allowed");
  } else {
    xmlNode *root = xmlDocGetRootElement(doc);
    XmlReader reader(error);
    if (!root || std::strcmp(reinterpret_cast<const char *>(root->name), "plist") != 0) {
      reader.bad("root element is not <plist>");
    } else {
      xmlNode *only = nullptr;
      bool ok = true;
      // Looks for the one value below the root, passing over comments and white space. A second
      // element finds only already set and fails.
      for (xmlNode *c = root->children; c && ok; c = c->next) {
        if (reader.skippable(c)) continue;
        if (c->type != XML_ELEMENT_NODE || only) ok = reader.bad("<plist> must hold one value");
        only = c;
      }
      Value v;
      if (ok && !only) ok = reader.bad("<plist> is empty");
      if (ok && reader.element(only, 0, v)) result = std::move(v);
    }
  }
  if (doc) xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  return result;
}

// Meant for text between tags, where quotes can stand as they are; an attribute value would need
// them escaped too.
void escapeXml(std::string &out, const std::string &s) {
  for (char c : s) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    default: out += c;
    }
  }
}

// Appends v as an element on lines of its own, indented by depth tabs, and calls itself with depth
// + 1 for what a container holds. On failure out keeps the part already written, which
// PropertyList::write throws away.
bool writeXmlValue(std::string &out, const Value &v, int depth, std::string *error) {
  if (depth > static_cast<int>(PropertyList::maxDepth)) return setError(error, "property list nested too deep");
  std::string indent(static_cast<std::size_t>(depth), '\t');
  char buf[64];
  switch (v.kind()) {
  case Value::Kind::Null: return setError(error, "null has no property-list form");
  case Value::Kind::Boxed: return setError(error, "a boxed value has no property-list form");
  case Value::Kind::Bool: out += indent + (v.toBool() ? "<true/>\n" : "<false/>\n"); return true;
  case Value::Kind::Int32:
  case Value::Kind::Int64: out += indent + "<integer>" + std::to_string(v.toInt64()) + "</integer>\n"; return true;
  case Value::Kind::Float:
  case Value::Kind::Double: {
    double d = v.toDouble();
    if (std::isnan(d)) {
      std::snprintf(buf, sizeof buf, "nan");
    } else if (std::isinf(d)) {
      std::snprintf(buf, sizeof buf, d > 0 ? "+infinity" : "-infinity");
    } else {
      // Nine significant digits bring back any float exactly, and seventeen any double. A Float of
      // 0.1 is written as 0.100000001.
      std::snprintf(buf, sizeof buf, v.kind() == Value::Kind::Float ? "%.9g" : "%.17g", d);
    }
    out += indent + "<real>" + buf + "</real>\n";
    return true;
  }
  case Value::Kind::Date: {
    // The XML date has whole seconds only. floor rounds down on both sides of 1970: 1.5 becomes 1
    // and -0.5 becomes -1.
    double s = std::floor(v.asDate()->sinceEpoch);
    // Put as a negation so that NaN, which fails every comparison, is refused as well.
    if (!(std::fabs(s) < 1e15)) return setError(error, "date out of range");
    std::time_t t = static_cast<std::time_t>(s);
    std::tm tm;
    if (!gmtime_r(&t, &tm)) return setError(error, "date out of range");
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    out += indent + "<date>" + buf + "</date>\n";
    return true;
  }
  case Value::Kind::Data: {
    const Value::Bytes &b = *v.asData();
    out += indent + "<data>" +
           text::base64Encode(std::string_view(reinterpret_cast<const char *>(b.data()), b.size())) + "</data>\n";
    return true;
  }
  case Value::Kind::String:
    if (!text::isValidUtf8(*v.asString())) return setError(error, "string is not UTF-8");
    out += indent + "<string>";
    escapeXml(out, *v.asString());
    out += "</string>\n";
    return true;
  case Value::Kind::Array:
    if (v.size() == 0) {
      out += indent + "<array/>\n";
      return true;
    }
    out += indent + "<array>\n";
    for (const Value &e : *v.asArray())
      if (!writeXmlValue(out, e, depth + 1, error)) return false;
    out += indent + "</array>\n";
    return true;
  case Value::Kind::Dictionary:
    if (v.size() == 0) {
      out += indent + "<dict/>\n";
      return true;
    }
    out += indent + "<dict>\n";
    for (const auto &[k, e] : *v.asDictionary()) {
      if (!text::isValidUtf8(k)) return setError(error, "key is not UTF-8");
      out += indent + "\t<key>";
      escapeXml(out, k);
      out += "</key>\n";
      if (!writeXmlValue(out, e, depth + 1, error)) return false;
    }
    out += indent + "</dict>\n";
    return true;
  }
  return false;
}

} // namespace

// format is set from the first bytes before anything is decoded, so it is filled in even when the
// parse then fails, but not when the size is refused.
std::optional<Value> PropertyList::read(std::string_view bytes, std::string *error, Format *format) {
  if (bytes.size() > maxBytes) {
    setError(error, "property list larger than " + std::to_string(maxBytes) + " bytes");
    return std::nullopt;
  }
  // substr stops at the end of the input, so fewer than eight bytes, or none, cannot match and go
  // on to readXml.
  if (bytes.substr(0, 8) == "bplist00") {
    if (format) *format = Format::Binary;
    return BinaryReader(bytes, error).read();
  }
  if (format) *format = Format::Xml;
  return readXml(bytes, error);
}

// Both forms are built in memory as a whole, so a failure halfway returns nullopt and no partial
// list.
std::optional<std::string> PropertyList::write(const Value &value, Format format, std::string *error) {
  if (format == Format::Binary) return BinaryWriter(error).write(value);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                    "<plist version=\"1.0\">\n";
  if (!writeXmlValue(out, value, 0, error)) return std::nullopt;
  out += "</plist>\n";
  return out;
}

} // namespace plat
