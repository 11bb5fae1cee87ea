/*
 * Turns short PDF-like text into Object values by recursive descent and keeps the numbered ones in
 * holders owned by a TestDoc. A braced number becomes a pointer to such a holder, created empty on
 * first mention, so objects may refer to ones set later, to themselves or in circles. Setting a
 * number again replaces the content but keeps the holder, so earlier references lead to the new
 * value. BitWriter stands apart and packs bit fields into a string.
 */
#include "GfxTestObjects.h"
#include "MemStreams.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "pdf/core/WriterHooks.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace gfxtest {

// A writer-held object without the writer: what pdf/core/WriterHooks.h
// lets the object layer see, so these tests link nothing above it.
class TestHeldObj : public WriterHeldObj {
public:
  explicit TestHeldObj(int n) : num(n) {}
  // An object mentioned but not yet set gives a null pointer rather than an empty Object.
  Object *GetObj() override { return obj.isNone() ? nullptr : &obj; }
  int GetNum() const override { return num; }
  int GetGen() const override { return 0; }
  int GetNumNew() const override { return 0; }
  int GetGenNew() const override { return 0; }
  void SetObj(Object *o) override { obj = std::move(*o); }
  void MarkAsDeleted() override {}
  void set(Object o) { obj = std::move(o); }

private:
  Object obj;
  int num;
};

namespace {

class TextParser {
public:
  TextParser(const std::string &s, TestDoc *d) : text(s), doc(d) {}

  // Reads one value at pos and leaves pos just behind it, which lets arrays and dictionaries call
  // it for their elements. Text after the outermost value is not looked at.
  void parse(Object *obj) {
    skipSpace();
    if (pos >= text.size()) {
      throw std::runtime_error("unexpected end of test object text");
    }
    char c = text[pos];
    if (c == '[') {
      ++pos;
      obj->initArray(nullptr);
      for (;;) {
        skipSpace();
        if (pos < text.size() && text[pos] == ']') {
          ++pos;
          return;
        }
        Object elem;
        parse(&elem);
        obj->arrayAdd(&elem);
      }
    }
    // This test must come before the one for hex strings, which also start with <.
    if (c == '<' && pos + 1 < text.size() && text[pos + 1] == '<') {
      pos += 2;
      obj->initDict((XRef *)nullptr);
      for (;;) {
        skipSpace();
        if (text.compare(pos, 2, ">>") == 0) {
          pos += 2;
          return;
        }
        // With pos at the end of the text this reads the null character, so an unclosed dictionary
        // throws here.
        if (text[pos] != '/') {
          throw std::runtime_error("dictionary key expected");
        }
        ++pos;
        std::string key = word();
        Object val;
        parse(&val);
        obj->dictSet(key.c_str(), &val);
      }
    }
    if (c == '<') {
      ++pos;
      std::string bytes;
      std::string hex;
      while (pos < text.size() && text[pos] != '>') {
        if (!isspace((unsigned char)text[pos])) {
          hex += text[pos];
        }
        ++pos;
      }
      ++pos;
      // A missing last digit counts as 0, so ABC gives the bytes AB C0.
      if (hex.size() % 2) {
        hex += '0';
      }
      for (size_t i = 0; i < hex.size(); i += 2) {
        bytes += (char)strtol(hex.substr(i, 2).c_str(), nullptr, 16);
      }
      obj->initString(new GString(bytes.data(), (int)bytes.size()));
      return;
    }
    // The string ends at the first closing parenthesis and a backslash is an ordinary character,
    // so there are no nested parentheses or escapes.
    if (c == '(') {
      ++pos;
      std::string s;
      while (pos < text.size() && text[pos] != ')') {
        s += text[pos++];
      }
      ++pos;
      obj->initString(new GString(s.data(), (int)s.size()));
      return;
    }
    if (c == '/') {
      ++pos;
      obj->initName(word().c_str());
      return;
    }
    if (c == '{') {
      ++pos;
      int n = atoi(word().c_str());
      skipSpace();
      ++pos; // '}'
      *obj = doc->ref(n);
      return;
    }
    std::string w = word();
    if (w == "true") {
      obj->initBool(true);
    } else if (w == "false") {
      obj->initBool(false);
    } else if (w == "null") {
      obj->initNull();
    } else if (w.find('.') != std::string::npos) {
      obj->initReal(atof(w.c_str()));
    } else if (!w.empty()) {
      obj->initInt((int)strtol(w.c_str(), nullptr, 10));
    } else {
      // An empty word means a delimiter that starts no value, such as a stray ].
      throw std::runtime_error("bad test object text at " + text.substr(pos));
    }
  }

private:
  void skipSpace() {
    while (pos < text.size() && isspace((unsigned char)text[pos])) {
      ++pos;
    }
  }
  std::string word() {
    size_t start = pos;
    while (pos < text.size() && !isspace((unsigned char)text[pos]) && !strchr("[]<>(){}/", text[pos])) {
      ++pos;
    }
    return text.substr(start, pos - start);
  }

  // Held by reference, so the string must outlive the parser.
  const std::string &text;
  TestDoc *doc;
  size_t pos = 0;
};

} // namespace

TestDoc::TestDoc() {}

TestDoc::~TestDoc() {
  // Break reference cycles between held objects before deleting them.
  for (auto &e : objs) e.second->set(Object());
}

TestHeldObj *TestDoc::get(int num) {
  auto it = objs.find(num);
  if (it == objs.end()) {
    it = objs.emplace(num, std::make_unique<TestHeldObj>(num)).first;
  }
  return it->second.get();
}

void TestDoc::set(int num, const std::string &text) { get(num)->set(parse(text)); }

void TestDoc::setStream(int num, const std::string &dictText, const std::string &data) {
  get(num)->set(stream(dictText, data));
}

Object TestDoc::ref(int num) {
  Object o;
  o.initPtr(get(num));
  return o;
}

Object TestDoc::parse(const std::string &text) {
  Object o;
  TextParser p(text, this);
  p.parse(&o);
  return o;
}

Object TestDoc::stream(const std::string &dictText, const std::string &data) {
  Object dict = parse(dictText.empty() ? "<< >>" : dictText);
  Object o;
  o.initStream(zztest::memStream(data, &dict));
  return o;
}

// Only the low bits of value are written, from the highest of them down. Writing 5 in 3 bits, then
// 1 in 2 bits, then flushing gives 10101000, the byte A8.
void BitWriter::put(unsigned long long value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    acc = (acc << 1) | ((value >> i) & 1);
    if (++nAcc == 8) {
      out += (char)acc;
      acc = 0;
      nAcc = 0;
    }
  }
}

void BitWriter::flush() {
  if (nAcc > 0) {
    // This fills the byte and brings nAcc back to 0, so a second flush adds nothing.
    put(0, 8 - nAcc);
  }
}

// Pads as well, so a later put starts on a new byte.
const std::string &BitWriter::data() {
  flush();
  return out;
}

} // namespace gfxtest
