// A small JSON reader for tests that compare with the JSON of external
// validators: objects keep their key order, numbers keep their text.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zztest {

struct JsonMember;

struct JsonValue {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  std::string text; // a string's UTF-8, or a number as written
  std::vector<JsonValue> items;
  std::vector<JsonMember> members; // an object's, in order

  // The member of an object, or nullptr.
  const JsonValue *get(const std::string &key) const;
  bool isNull() const { return kind == Null; }
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Parses a whole JSON text; false (with *error set) when it is malformed.
bool parseJson(const std::string &text, JsonValue *out, std::string *error);

} // namespace zztest
