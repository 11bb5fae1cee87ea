/*
 * Recursive-descent JSON parsing into a tree of JsonValue nodes. One cursor moves forward over the
 * text; value() looks at the next character, picks the matching parser, and the array and object
 * parsers call value() again for their children. Failure travels up as false, with a message and
 * position left in the reader, and parseJson() then checks that nothing but whitespace follows the
 * root value.
 */
#include "Json.h"

#include <cstdlib>

namespace zztest {

namespace {

class Reader {
public:
  explicit Reader(const std::string &t) : s(t) {}

  bool value(JsonValue *v, int depth) {
    skip();
    // The root has depth 0 and each container adds one, so depth 201 is refused before recursion
    // can exhaust the stack. The size check makes s[i] below valid.
    if (depth > 200 || i >= s.size()) return fail("unexpected end or nesting");
    char c = s[i];
    if (c == '{') return object(v, depth);
    if (c == '[') return array(v, depth);
    if (c == '"') {
      v->kind = JsonValue::String;
      return string(&v->text);
    }
    // compare() clamps its length at the end of the text, so a shorter remainder is just unequal.
    if (!s.compare(i, 4, "true")) return word(v, JsonValue::Bool, true, 4);
    if (!s.compare(i, 5, "false")) return word(v, JsonValue::Bool, false, 5);
    if (!s.compare(i, 4, "null")) return word(v, JsonValue::Null, false, 4);
    size_t start = i;
    while (i < s.size() &&
           (isdigit(static_cast<unsigned char>(s[i])) || std::string("+-.eE").find(s[i]) != std::string::npos))
      ++i;
    if (i == start) return fail("unexpected character");
    v->kind = JsonValue::Number;
    v->text = s.substr(start, i - start);
    return true;
  }

  bool atEnd() {
    skip();
    return i == s.size();
  }

  std::string error;

private:
  bool fail(const char *why) {
    error = std::string(why) + " at " + std::to_string(i);
    return false;
  }
  void skip() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  bool word(JsonValue *v, JsonValue::Kind k, bool b, size_t n) {
    v->kind = k;
    v->boolean = b;
    i += n;
    return true;
  }
  // Example: 0x20ac takes the three-byte branch and gives e2 82 ac.
  static void putUtf8(std::string *out, unsigned cp) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xc0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xe0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      *out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      *out += static_cast<char>(0xf0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      *out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }
  bool hex4(unsigned *cp) {
    if (i + 4 > s.size()) return false;
    *cp = static_cast<unsigned>(std::strtoul(s.substr(i, 4).c_str(), nullptr, 16));
    i += 4;
    return true;
  }
  // Expects i on the opening quote and leaves it just past the closing one.
  bool string(std::string *out) {
    ++i;
    while (i < s.size() && s[i] != '"') {
      char c = s[i++];
      if (c != '\\') {
        *out += c;
        continue;
      }
      // A backslash ending the text leaves the loop, and the check after it reports the
      // unterminated string.
      if (i >= s.size()) break;
      char e = s[i++];
      switch (e) {
      case 'n': *out += '\n'; break;
      case 't': *out += '\t'; break;
      case 'r': *out += '\r'; break;
      case 'b': *out += '\b'; break;
      case 'f': *out += '\f'; break;
      case 'u': {
        unsigned cp;
        if (!hex4(&cp)) return fail("bad \\u escape");
        if (cp >= 0xd800 && cp < 0xdc00 && i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
          i += 2;
          unsigned lo;
          if (!hex4(&lo)) return fail("bad \\u escape");
          // Joins a surrogate pair: d83d and de00 give 0x10000 + 0xf400 + 0x200 = 0x1f600.
          cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
        }
        putUtf8(out, cp);
        break;
      }
      default: *out += e;
      }
    }
    if (i >= s.size()) return fail("unterminated string");
    ++i;
    return true;
  }
  bool array(JsonValue *v, int depth) {
    v->kind = JsonValue::Array;
    ++i;
    skip();
    if (i < s.size() && s[i] == ']') return ++i, true;
    for (;;) {
      // The element is parsed in place; nested calls grow only its own vectors, so the pointer
      // stays valid.
      v->items.emplace_back();
      if (!value(&v->items.back(), depth + 1)) return false;
      skip();
      if (i < s.size() && s[i] == ',') {
        ++i;
        continue;
      }
      if (i < s.size() && s[i] == ']') return ++i, true;
      return fail("expected , or ]");
    }
  }
  bool object(JsonValue *v, int depth) {
    v->kind = JsonValue::Object;
    ++i;
    skip();
    if (i < s.size() && s[i] == '}') return ++i, true;
    for (;;) {
      skip();
      std::string key;
      if (i >= s.size() || s[i] != '"' || !string(&key)) return fail("expected a key");
      skip();
      if (i >= s.size() || s[i] != ':') return fail("expected :");
      ++i;
      // Duplicate keys are all kept in order; get() returns the first.
      v->members.push_back({key, JsonValue()});
      if (!value(&v->members.back().value, depth + 1)) return false;
      skip();
      if (i < s.size() && s[i] == ',') {
        ++i;
        continue;
      }
      if (i < s.size() && s[i] == '}') return ++i, true;
      return fail("expected , or }");
    }
  }

  // Held by reference, so the text must outlive the reader.
  const std::string &s;
  size_t i = 0;
};

} // namespace

const JsonValue *JsonValue::get(const std::string &key) const {
  for (const auto &[k, v] : members) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Pass a fresh value: items and members are appended to what it holds, and a failed parse leaves
// it partly filled.
bool parseJson(const std::string &text, JsonValue *out, std::string *error) {
  Reader r(text);
  if (!r.value(out, 0) || !r.atEnd()) {
    // An empty message means value() succeeded and atEnd() did not.
    if (error) *error = r.error.empty() ? "trailing text" : r.error;
    return false;
  }
  return true;
}

} // namespace zztest
