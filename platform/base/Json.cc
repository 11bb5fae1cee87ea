/*
 * Reads JSON text into a Value by recursive descent and writes a Value back as compact JSON. The
 * parser's steps share one cursor, pos: value looks at the first character and hands over to the
 * step for that kind, and objects and arrays call value again one level deeper. A failing step
 * stores its message with the cursor's byte position and returns false, which its callers pass up
 * until run answers nothing. Writing recurses in the same way through emit, which appends to one
 * output string and stops at the first value it must refuse.
 */
#include "platform/base/Json.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/base/Text.h"

namespace plat {

namespace {

// Good for one run, since pos is not reset. The text and the limits are only referred to, so both
// must outlive the parser.
class Parser {
public:
  Parser(std::string_view t, const Json::Limits &l, std::string *e) : text(t), limits(l), error(e) {}

  std::optional<Value> run() {
    if (text.size() > limits.maxBytes)
      return fail("JSON text larger than " + std::to_string(limits.maxBytes) + " bytes");
    // A byte-order mark is allowed at the start.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
    Value v;
    if (!value(0, v)) return std::nullopt;
    space();
    // Only white space may follow the value: "1 2" fails at byte 2.
    if (pos != text.size()) return fail("text after the value");
    return v;
  }

private:
  // The message reports pos as it is now, so a step that wants to point elsewhere has to move pos
  // before it fails.
  std::nullopt_t fail(const std::string &m) {
    if (error) *error = "JSON: " + m + " at byte " + std::to_string(pos);
    return std::nullopt;
  }
  bool bad(const std::string &m) {
    fail(m);
    return false;
  }

  void space() {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
      ++pos;
  }

  bool literal(const char *word, Value v, Value &out) {
    std::string_view w(word);
    // substr stops at the end of the text, so a cut-off "tr" is a mismatch and not a read past the
    // end. What follows the word is left to the caller: "truex" fails there on the x.
    if (text.substr(pos, w.size()) != w) return bad("unknown literal");
    pos += w.size();
    out = std::move(v);
    return true;
  }

  bool value(std::size_t depth, Value &out) {
    // Checked before anything recurses, which bounds the stack. The root has depth 0, so with a
    // maxDepth of 2 the text [[1]] passes, its 1 being at depth 2, while [[[1]]] fails.
    if (depth > limits.maxDepth) return bad("nesting deeper than " + std::to_string(limits.maxDepth));
    space();
    if (pos >= text.size()) return bad("unexpected end of text");
    char c = text[pos];
    switch (c) {
    case '{': return object(depth, out);
    case '[': return array(depth, out);
    case '"': {
      std::string s;
      if (!string(s)) return false;
      out = Value::string(std::move(s));
      return true;
    }
    case 't': return literal("true", Value::boolean(true), out);
    case 'f': return literal("false", Value::boolean(false), out);
    case 'n': return literal("null", Value(), out);
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return number(out);
      return bad(std::string("unexpected character '") + c + "'");
    }
  }

  bool object(std::size_t depth, Value &out) {
    ++pos;
    Value::Dictionary d;
    space();
    // The empty object is handled ahead of the loop, because the loop demands a key on each pass.
    // That is also what refuses a trailing comma, as in {"a":1,}.
    if (pos < text.size() && text[pos] == '}') {
      ++pos;
      out = Value::dictionary(std::move(d));
      return true;
    }
    for (;;) {
      space();
      if (pos >= text.size() || text[pos] != '"') return bad("expected a string key");
      std::string key;
      if (!string(key)) return false;
      space();
      if (pos >= text.size() || text[pos] != ':') return bad("expected ':'");
      ++pos;
      Value v;
      if (!value(depth + 1, v)) return false;
      // A repeated key keeps its last value: {"a":1,"a":2} gives 2.
      d[key] = std::move(v);
      space();
      if (pos >= text.size()) return bad("unexpected end of text in an object");
      if (text[pos] == ',') {
        ++pos;
        continue;
      }
      if (text[pos] == '}') {
        ++pos;
        out = Value::dictionary(std::move(d));
        return true;
      }
      return bad("expected ',' or '}'");
    }
  }

  bool array(std::size_t depth, Value &out) {
    ++pos;
    Value::Array a;
    space();
    if (pos < text.size() && text[pos] == ']') {
      ++pos;
      out = Value::array(std::move(a));
      return true;
    }
    for (;;) {
      Value v;
      // After a comma this must find a value, so [1,] fails on the closing bracket.
      if (!value(depth + 1, v)) return false;
      a.push_back(std::move(v));
      space();
      if (pos >= text.size()) return bad("unexpected end of text in an array");
      if (text[pos] == ',') {
        ++pos;
        continue;
      }
      if (text[pos] == ']') {
        ++pos;
        out = Value::array(std::move(a));
        return true;
      }
      return bad("expected ',' or ']'");
    }
  }

  bool hex4(unsigned &u) {
    // Callers leave pos right after the "u", at most at the end of the text, so the subtraction
    // cannot wrap.
    if (text.size() - pos < 4) return bad("short \\u escape");
    u = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text[pos++];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return bad("bad \\u escape");
      u = u * 16 + static_cast<unsigned>(d);
    }
    return true;
  }

  // Appends the decoded text to out, which must come in empty because the UTF-8 check at the end
  // covers all of it. Bytes outside escapes are copied one at a time, so a character of several
  // bytes is judged only once the string is whole.
  bool string(std::string &out) {
    ++pos; // the opening quote
    std::size_t start = pos;
    for (;;) {
      if (pos >= text.size()) return bad("unterminated string");
      unsigned char c = static_cast<unsigned char>(text[pos]);
      if (c == '"') {
        ++pos;
        break;
      }
      if (c < 0x20) return bad("control character in a string");
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        ++pos;
        continue;
      }
      if (++pos >= text.size()) return bad("unterminated escape");
      char e = text[pos++];
      switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned u;
        if (!hex4(u)) return false;
        // Characters above U+FFFF come as two escapes, a high surrogate and then a low one. Either
        // one alone has no UTF-8 form and is refused.
        if (u >= 0xD800 && u <= 0xDBFF) {
          unsigned lo;
          if (text.substr(pos, 2) != "\\u") return bad("unpaired surrogate");
          pos += 2;
          if (!hex4(lo)) return false;
          if (lo < 0xDC00 || lo > 0xDFFF) return bad("unpaired surrogate");
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
          return bad("unpaired surrogate");
        }
        // Four bytes are enough, as a surrogate pair reaches 0x10FFFF at most.
        char buf[4];
        int n = 0;
        if (u < 0x80) {
          buf[n++] = static_cast<char>(u);
        } else if (u < 0x800) {
          // U+00E9 comes here and becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
          buf[n++] = static_cast<char>(0xC0 | (u >> 6));
          buf[n++] = static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
          buf[n++] = static_cast<char>(0xE0 | (u >> 12));
          buf[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
          buf[n++] = static_cast<char>(0x80 | (u & 0x3F));
        } else {
          buf[n++] = static_cast<char>(0xF0 | (u >> 18));
          buf[n++] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
          buf[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
          buf[n++] = static_cast<char>(0x80 | (u & 0x3F));
        }
        out.append(buf, static_cast<std::size_t>(n));
        break;
      }
      default: return bad("unknown escape");
      }
    }
    if (!text::isValidUtf8(out)) {
      // Back to the first byte after the opening quote, so the message points at the string and
      // not past its end.
      pos = start;
      return bad("string is not UTF-8");
    }
    return true;
  }

  // A fraction or an exponent makes the result a double even when it is whole, so 1.0 and 1e3 are
  // doubles. Without either, the smallest integer kind that holds the number is chosen.
  bool number(Value &out) {
    std::size_t start = pos;
    bool integral = true;
    if (text[pos] == '-') ++pos;
    auto digits = [&] {
      std::size_t s = pos;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
      return pos - s;
    };
    std::size_t intStart = pos;
    if (digits() == 0) return bad("number without digits");
    // A lone 0 passes, as do 0.5 and -0; 01 does not.
    if (text[intStart] == '0' && pos - intStart > 1) return bad("number with a leading zero");
    if (pos < text.size() && text[pos] == '.') {
      integral = false;
      ++pos;
      if (digits() == 0) return bad("number without digits after '.'");
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
      integral = false;
      ++pos;
      if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
      if (digits() == 0) return bad("number without exponent digits");
    }
    // The C conversion functions need a terminated string, which a view does not promise.
    std::string s(text.substr(start, pos - start));
    if (integral) {
      // strtoll does not clear errno on success, so an old ERANGE would otherwise look like an
      // overflow.
      errno = 0;
      long long v = std::strtoll(s.c_str(), nullptr, 10);
      // 2147483647 becomes an int32 and 2147483648 an int64. 9223372036854775808 is out of range
      // and falls through to the double below.
      if (errno != ERANGE) {
        if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
          out = Value::int32(static_cast<std::int32_t>(v));
        else out = Value::int64(v);
        return true;
      }
    }
    out = Value::float64(std::strtod(s.c_str(), nullptr));
    return true;
  }

  std::string_view text;
  const Json::Limits &limits;
  std::string *error;
  std::size_t pos = 0;
};

void quote(std::string &out, const std::string &s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  out += '"';
}

// On failure out keeps the text appended so far, so the caller has to drop it, as write does.
bool emit(std::string &out, const Value &v, std::size_t depth, std::string *error) {
  auto fail = [error](const std::string &m) {
    if (error) *error = "JSON: " + m;
    return false;
  };
  // The default limit applies here, whatever limits a caller gave to parse.
  if (depth > Json::Limits().maxDepth) return fail("nested too deep");
  char buf[64];
  switch (v.kind()) {
  case Value::Kind::Null: out += "null"; return true;
  case Value::Kind::Bool: out += v.toBool() ? "true" : "false"; return true;
  case Value::Kind::Int32:
  case Value::Kind::Int64: out += std::to_string(v.toInt64()); return true;
  case Value::Kind::Float:
  case Value::Kind::Double:
  case Value::Kind::Date: {
    double d = v.kind() == Value::Kind::Date ? v.asDate()->sinceEpoch : v.toDouble();
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(d)) return fail("a number that is not finite");
    // Nine significant digits bring a float back exactly, and seventeen a double. The kind may
    // still change on the way: 1.0 is written as 1 and reads back as an int32.
    std::snprintf(buf, sizeof buf, v.kind() == Value::Kind::Float ? "%.9g" : "%.17g", d);
    out += buf;
    return true;
  }
  case Value::Kind::String:
    // Checked before quoting, because quote copies high bytes without looking at them.
    if (!text::isValidUtf8(*v.asString())) return fail("string is not UTF-8");
    quote(out, *v.asString());
    return true;
  case Value::Kind::Data: {
    const Value::Bytes &b = *v.asData();
    quote(out, text::base64Encode(std::string_view(reinterpret_cast<const char *>(b.data()), b.size())));
    return true;
  }
  case Value::Kind::Array: {
    out += '[';
    bool first = true;
    for (const Value &e : *v.asArray()) {
      if (!first) out += ',';
      first = false;
      if (!emit(out, e, depth + 1, error)) return false;
    }
    out += ']';
    return true;
  }
  case Value::Kind::Dictionary: {
    out += '{';
    bool first = true;
    for (const auto &[k, e] : *v.asDictionary()) {
      if (!first) out += ',';
      first = false;
      if (!text::isValidUtf8(k)) return fail("key is not UTF-8");
      quote(out, k);
      out += ':';
      if (!emit(out, e, depth + 1, error)) return false;
    }
    out += '}';
    return true;
  }
  case Value::Kind::Boxed: return fail("a boxed value has no JSON form");
  }
  // Reached only for a kind that no case names; error is then left as it was.
  return false;
}

} // namespace

// The temporary Limits lives until the call returns, long enough for the parser's reference to it.
std::optional<Value> Json::parse(std::string_view text, std::string *error) { return parse(text, Limits(), error); }

std::optional<Value> Json::parse(std::string_view text, const Limits &limits, std::string *error) {
  return Parser(text, limits, error).run();
}

std::optional<std::string> Json::write(const Value &value, std::string *error) {
  std::string out;
  if (!emit(out, value, 0, error)) return std::nullopt;
  return out;
}

} // namespace plat
