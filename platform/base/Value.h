// A property-list value: null, bool, the four number kinds (int32, int64,
// float, double, kept apart so archives read back what was written), string
// (UTF-8), data, date, array, dictionary (string keys, sorted), and a boxed
// value (an encoding name and its bytes: points, rectangles, transforms).
// Values are cheap to copy: arrays, dictionaries, data and boxes are shared
// and copied only when a shared one is changed. Equality and hash include
// the kind: int32 1 and int64 1 differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plat {

// A moment as seconds since 1970-01-01 00:00:00 UTC.
struct Date {
  double sinceEpoch = 0;
  bool operator==(const Date &o) const { return sinceEpoch == o.sinceEpoch; }
  static Date now(); // the wall clock
};

class Value {
public:
  enum class Kind { Null, Bool, Int32, Int64, Float, Double, String, Data, Date, Array, Dictionary, Boxed };
  using Bytes = std::vector<std::uint8_t>;
  using Array = std::vector<Value>;
  using Dictionary = std::map<std::string, Value>;
  struct Boxed {
    std::string encoding;
    Bytes bytes;
    bool operator==(const Boxed &o) const { return encoding == o.encoding && bytes == o.bytes; }
  };

  Value() = default;
  static Value boolean(bool v);
  static Value int32(std::int32_t v);
  static Value int64(std::int64_t v);
  static Value float32(float v);
  static Value float64(double v);
  static Value string(std::string v);
  static Value data(Bytes v);
  static Value date(Date v);
  static Value array(Array v = {});
  static Value dictionary(Dictionary v = {});
  static Value boxed(std::string encoding, Bytes bytes);

  Kind kind() const { return static_cast<Kind>(v.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isNumber() const; // int32, int64, float or double
  static const char *kindName(Kind k);

  // Numbers and bools convert into one another; anything else gives the fallback.
  bool toBool(bool fallback = false) const;
  std::int32_t toInt32(std::int32_t fallback = 0) const; // saturating
  std::int64_t toInt64(std::int64_t fallback = 0) const; // saturating
  float toFloat(float fallback = 0) const;
  double toDouble(double fallback = 0) const;

  // The stored item when the kind matches, else null.
  const std::string *asString() const;
  const Bytes *asData() const;
  const Date *asDate() const;
  const Array *asArray() const;
  const Dictionary *asDictionary() const;
  const Boxed *asBoxed() const;
  std::string stringOr(const std::string &fallback = {}) const;

  // Lookups answer a null value when the key or index is absent or the kind differs.
  const Value &operator[](const std::string &key) const;
  const Value &operator[](std::size_t index) const;
  bool contains(const std::string &key) const;
  // Entries of an array or dictionary, bytes of data; 0 otherwise.
  std::size_t size() const;

  // Changes: a null value becomes the container first; other kinds are left alone.
  void set(const std::string &key, Value value);
  bool remove(const std::string &key);
  void append(Value value);

  bool operator==(const Value &o) const;
  bool operator!=(const Value &o) const { return !(*this == o); }
  std::size_t hash() const;
  // A short text for messages and test output.
  std::string description() const;

private:
  using Storage = std::variant<std::monostate, bool, std::int32_t, std::int64_t, float, double, std::string,
                               std::shared_ptr<const Bytes>, Date, std::shared_ptr<const Array>,
                               std::shared_ptr<const Dictionary>, std::shared_ptr<const Boxed>>;
  static Value of(Storage s);
  Storage v;
};

} // namespace plat
