// Keyed archives of objects: a class that adopts Coding writes its fields
// into a Coder under keys, and a factory registered under its class name
// builds it back from a Decoder. The archive is a binary property list, so
// the number kinds stay apart (an int32 reads back as int32, a float as
// float). Nested objects, arrays, dictionaries and boxed values (points,
// rectangles) may be entries. Reading checks every kind and answers the
// default for a missing or mistyped entry; an unknown class gives nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Value.h"

namespace plat {

class Coder;
class Decoder;

class Coding {
public:
  virtual ~Coding() = default;
  virtual std::string className() const = 0;
  virtual void encode(Coder &coder) const = 0;
};

class Coder {
public:
  void encodeString(const std::string &key, const std::string &v) { put(key, Value::string(v)); }
  void encodeInt32(const std::string &key, std::int32_t v) { put(key, Value::int32(v)); }
  void encodeInt64(const std::string &key, std::int64_t v) { put(key, Value::int64(v)); }
  void encodeFloat(const std::string &key, float v) { put(key, Value::float32(v)); }
  void encodeDouble(const std::string &key, double v) { put(key, Value::float64(v)); }
  void encodeBool(const std::string &key, bool v) { put(key, Value::boolean(v)); }
  void encodeData(const std::string &key, Value::Bytes v) { put(key, Value::data(std::move(v))); }
  // Any value, arrays and dictionaries of values included.
  void encodeValue(const std::string &key, const Value &v);
  // A nested object; null writes nothing.
  void encodeObject(const std::string &key, const Coding *object);

  Value::Dictionary &entries() { return items; }

private:
  void put(const std::string &key, Value v);
  Value::Dictionary items;
};

class Decoder {
public:
  explicit Decoder(const Value::Dictionary &entries) : items(entries) {}

  bool contains(const std::string &key) const;
  // The caller's keys (the archive's own "$" keys left out).
  std::vector<std::string> keys() const;
  std::optional<std::string> decodeString(const std::string &key) const;
  std::int32_t decodeInt32(const std::string &key) const;
  std::int64_t decodeInt64(const std::string &key) const;
  float decodeFloat(const std::string &key) const;
  bool decodeBool(const std::string &key) const;
  std::optional<Value::Bytes> decodeData(const std::string &key) const;
  // Null when absent.
  Value decodeValue(const std::string &key) const;
  std::shared_ptr<Coding> decodeObject(const std::string &key) const;
  template <class T> std::shared_ptr<T> decodeObjectOf(const std::string &key) const {
    return std::dynamic_pointer_cast<T>(decodeObject(key));
  }

private:
  const Value &raw(const std::string &key) const;
  const Value::Dictionary &items;
};

class KeyedArchive {
public:
  using Factory = std::function<std::shared_ptr<Coding>(const Decoder &)>;

  // Any thread; a later registration of the same name replaces the earlier.
  static void registerClass(const std::string &name, Factory factory);
  static std::optional<std::string> archive(const Coding &root, std::string *error = nullptr);
  static std::shared_ptr<Coding> unarchive(std::string_view bytes, std::string *error = nullptr);
};

} // namespace plat
