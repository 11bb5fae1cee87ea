/*
 * Implements a tagged value on top of a variant whose index is the kind. The factories pick the
 * alternative, the conversions and accessors switch on it, and a mismatch gives a fallback, a null
 * pointer or a shared null value instead of an exception. Larger contents sit behind shared
 * pointers, so copying a value copies a pointer. The mutators therefore look at the use count or
 * build a new container, and equality and hash look through the pointers at the contents.
 */
#include "platform/base/Value.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

namespace plat {

Date Date::now() {
  using namespace std::chrono;
  return {duration<double>(system_clock::now().time_since_epoch()).count()};
}

namespace {

// Lookups return references, so a miss needs an object that outlives the call.
const Value nullValue;

// Converts by cutting off the fraction (-2.7 gives -2) and clamps to the range of T, though the
// result type is int64 for either T. With T as int32, 3e9 gives 2147483647. The limits are tested
// before the cast because casting a double outside the integer's range is undefined, and NaN,
// which fails both comparisons, is caught first.
template <class T> std::int64_t saturate(double d) {
  if (std::isnan(d)) return 0;
  // For int64 the maximum rounds up to 2^63 as a double, so >= is needed: with > a value of
  // exactly 2^63 would reach the cast.
  if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  return static_cast<std::int64_t>(d);
}

// The running h enters the mix, so the order of the calls matters.
void hashCombine(std::size_t &h, std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }

} // namespace

// The static type of the argument selects the variant alternative and with it the kind, so the
// factories must pass exactly the type they mean.
Value Value::of(Storage s) {
  Value r;
  r.v = std::move(s);
  return r;
}

Value Value::boolean(bool b) { return of(b); }
Value Value::int32(std::int32_t i) { return of(i); }
Value Value::int64(std::int64_t i) { return of(i); }
Value Value::float32(float f) { return of(f); }
Value Value::float64(double d) { return of(d); }
Value Value::string(std::string s) { return of(std::move(s)); }
Value Value::date(Date d) { return of(d); }
// Containers are made non-const, so that their sole owner may change them in place.
Value Value::data(Bytes b) { return of(std::shared_ptr<const Bytes>(std::make_shared<Bytes>(std::move(b)))); }
Value Value::array(Array a) { return of(std::shared_ptr<const Array>(std::make_shared<Array>(std::move(a)))); }
Value Value::dictionary(Dictionary d) {
  return of(std::shared_ptr<const Dictionary>(std::make_shared<Dictionary>(std::move(d))));
}
Value Value::boxed(std::string encoding, Bytes bytes) {
  // No method changes a box in place, so this one can be created const, unlike the containers.
  return of(std::make_shared<const Boxed>(Boxed{std::move(encoding), std::move(bytes)}));
}

bool Value::isNumber() const {
  Kind k = kind();
  return k == Kind::Int32 || k == Kind::Int64 || k == Kind::Float || k == Kind::Double;
}

const char *Value::kindName(Kind k) {
  // The order must match Kind, which in turn must match the alternatives of Storage, since both
  // are used as indexes.
  static const char *names[] = {"null",   "bool", "int32", "int64", "float",      "double",
                                "string", "data", "date",  "array", "dictionary", "boxed"};
  return names[static_cast<int>(k)];
}

bool Value::toBool(bool fallback) const {
  switch (kind()) {
  case Kind::Bool: return std::get<bool>(v);
  case Kind::Int32: return std::get<std::int32_t>(v) != 0;
  case Kind::Int64: return std::get<std::int64_t>(v) != 0;
  case Kind::Float: return std::get<float>(v) != 0;
  // Any non-zero number is true, so 0.5 is true although toInt64 makes it 0; NaN is true as well.
  case Kind::Double: return std::get<double>(v) != 0;
  default: return fallback;
  }
}

std::int64_t Value::toInt64(std::int64_t fallback) const {
  switch (kind()) {
  case Kind::Bool: return std::get<bool>(v) ? 1 : 0;
  case Kind::Int32: return std::get<std::int32_t>(v);
  case Kind::Int64: return std::get<std::int64_t>(v);
  case Kind::Float: return saturate<std::int64_t>(std::get<float>(v));
  case Kind::Double: return saturate<std::int64_t>(std::get<double>(v));
  default: return fallback;
  }
}

std::int32_t Value::toInt32(std::int32_t fallback) const {
  switch (kind()) {
  // Floating kinds clamp straight to the int32 range; the integer kinds below go through int64 and
  // clamp there, so int64 5000000000 gives 2147483647.
  case Kind::Float: return static_cast<std::int32_t>(saturate<std::int32_t>(std::get<float>(v)));
  case Kind::Double: return static_cast<std::int32_t>(saturate<std::int32_t>(std::get<double>(v)));
  case Kind::Bool:
  case Kind::Int32:
  case Kind::Int64: {
    std::int64_t i = toInt64();
    if (i > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (i < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(i);
  }
  default: return fallback;
  }
}

double Value::toDouble(double fallback) const {
  switch (kind()) {
  case Kind::Bool: return std::get<bool>(v) ? 1 : 0;
  case Kind::Int32: return std::get<std::int32_t>(v);
  // Beyond 2^53 not every integer has a double: 9007199254740993 becomes 9007199254740992.
  case Kind::Int64: return static_cast<double>(std::get<std::int64_t>(v));
  case Kind::Float: return std::get<float>(v);
  case Kind::Double: return std::get<double>(v);
  default: return fallback;
  }
}

float Value::toFloat(float fallback) const { return isNumber() || kind() == Kind::Bool ? float(toDouble()) : fallback; }

const std::string *Value::asString() const { return std::get_if<std::string>(&v); }
// The pointer is borrowed from the shared block, so don't keep it past a change to this value or
// its destruction.
const Value::Bytes *Value::asData() const {
  auto p = std::get_if<std::shared_ptr<const Bytes>>(&v);
  return p ? p->get() : nullptr;
}
const Date *Value::asDate() const { return std::get_if<Date>(&v); }
const Value::Array *Value::asArray() const {
  auto p = std::get_if<std::shared_ptr<const Array>>(&v);
  return p ? p->get() : nullptr;
}
const Value::Dictionary *Value::asDictionary() const {
  auto p = std::get_if<std::shared_ptr<const Dictionary>>(&v);
  return p ? p->get() : nullptr;
}
const Value::Boxed *Value::asBoxed() const {
  auto p = std::get_if<std::shared_ptr<const Boxed>>(&v);
  return p ? p->get() : nullptr;
}

std::string Value::stringOr(const std::string &fallback) const {
  const std::string *s = asString();
  return s ? *s : fallback;
}

// A miss yields a null value that can itself be indexed, so chained lookups such as v["a"]["b"]
// need no check in between.
const Value &Value::operator[](const std::string &key) const {
  if (const Dictionary *d = asDictionary()) {
    auto it = d->find(key);
    if (it != d->end()) return it->second;
  }
  return nullValue;
}

const Value &Value::operator[](std::size_t index) const {
  const Array *a = asArray();
  return a && index < a->size() ? (*a)[index] : nullValue;
}

bool Value::contains(const std::string &key) const {
  const Dictionary *d = asDictionary();
  return d && d->count(key);
}

std::size_t Value::size() const {
  if (const Array *a = asArray()) return a->size();
  if (const Dictionary *d = asDictionary()) return d->size();
  if (const Bytes *b = asData()) return b->size();
  return 0;
}

// Takes the value by copy, which also covers d.set("self", d): the argument holds a second
// reference, so d gets a new dictionary and the entry keeps the old one, without a cycle. A null
// value is stored as an entry, not treated as a removal.
void Value::set(const std::string &key, Value value) {
  if (isNull()) v = std::shared_ptr<const Dictionary>(std::make_shared<Dictionary>());
  auto p = std::get_if<std::shared_ptr<const Dictionary>>(&v);
  if (!p) return;
  // Containers are always made non-const, so the sole owner may change one in place.
  if (p->use_count() == 1) {
    // Nobody else sees this dictionary, so the change stays private. After b = a the count is 2,
    // and b.set takes the copying path below while a keeps its entries.
    const_cast<Dictionary &>(**p)[key] = std::move(value);
    return;
  }
  auto copy = std::make_shared<Dictionary>(**p); // copy on write; the entries stay shared
  (*copy)[key] = std::move(value);
  *p = std::move(copy);
}

bool Value::remove(const std::string &key) {
  auto p = std::get_if<std::shared_ptr<const Dictionary>>(&v);
  // Another kind or an absent key returns before anything is copied.
  if (!p || !(*p)->count(key)) return false;
  // A sole owner gets a new dictionary too, so pointers obtained earlier from asDictionary must
  // not be used after a removal. Removing the last entry leaves an empty dictionary, not null.
  auto copy = std::make_shared<Dictionary>(**p);
  copy->erase(key);
  *p = std::move(copy);
  return true;
}

void Value::append(Value value) {
  if (isNull()) v = std::shared_ptr<const Array>(std::make_shared<Array>());
  auto p = std::get_if<std::shared_ptr<const Array>>(&v);
  if (!p) return;
  // As in set, a container that other values share is copied before it grows, so they keep their
  // old length.
  if (p->use_count() == 1) {
    // Sole owner: grow in place (appending many entries stays linear).
    const_cast<Array &>(**p).push_back(std::move(value));
    return;
  }
  auto copy = std::make_shared<Array>(**p);
  copy->push_back(std::move(value));
  *p = std::move(copy);
}

// The variant's own comparison would compare shared pointers by address, so two arrays built
// separately with the same entries would differ. The pointer kinds are therefore compared by
// content, entry by entry through this same operator for nested values.
bool Value::operator==(const Value &o) const {
  if (kind() != o.kind()) return false;
  switch (kind()) {
  case Kind::Data: return *asData() == *o.asData();
  case Kind::Array: return *asArray() == *o.asArray();
  case Kind::Dictionary: return *asDictionary() == *o.asDictionary();
  case Kind::Boxed: return *asBoxed() == *o.asBoxed();
  default: return v == o.v;
  }
}

// Must agree with ==: equal values need equal hashes. The kind seeds the result, which is why
// int32 7 and int64 7 start from different states even though both hash their number as int64.
std::size_t Value::hash() const {
  std::size_t h = static_cast<std::size_t>(kind());
  switch (kind()) {
  case Kind::Null: break;
  case Kind::Bool: hashCombine(h, std::get<bool>(v)); break;
  case Kind::Int32:
  case Kind::Int64: hashCombine(h, std::hash<std::int64_t>()(toInt64())); break;
  case Kind::Float:
  case Kind::Double: hashCombine(h, std::hash<double>()(toDouble())); break;
  case Kind::String: hashCombine(h, std::hash<std::string>()(*asString())); break;
  case Kind::Date: hashCombine(h, std::hash<double>()(asDate()->sinceEpoch)); break;
  case Kind::Data:
    hashCombine(h, std::hash<std::string_view>()(
                       std::string_view(reinterpret_cast<const char *>(asData()->data()), asData()->size())));
    break;
  case Kind::Array:
    for (const Value &e : *asArray()) hashCombine(h, e.hash());
    break;
  case Kind::Dictionary:
    // The map iterates in key order, so equal dictionaries hash alike whatever order their entries
    // were added in.
    for (const auto &[k, e] : *asDictionary()) {
      hashCombine(h, std::hash<std::string>()(k));
      hashCombine(h, e.hash());
    }
    break;
  // Boxes with the same encoding but different bytes get the same hash; that is allowed, and ==
  // tells them apart.
  case Kind::Boxed: hashCombine(h, std::hash<std::string>()(asBoxed()->encoding)); break;
  }
  return h;
}

std::string Value::description() const {
  char buf[64];
  switch (kind()) {
  case Kind::Null: return "null";
  case Kind::Bool: return std::get<bool>(v) ? "true" : "false";
  case Kind::Int32:
  case Kind::Int64: return std::to_string(toInt64());
  case Kind::Float:
  // 17 significant digits are enough to tell any two doubles apart; a float is widened first, so
  // 0.1f prints as 0.10000000149011612.
  case Kind::Double: std::snprintf(buf, sizeof buf, "%.17g", toDouble()); return buf;
  case Kind::String: return "\"" + *asString() + "\"";
  case Kind::Data: return "<" + std::to_string(asData()->size()) + " bytes>";
  case Kind::Date: std::snprintf(buf, sizeof buf, "date(%.3f)", asDate()->sinceEpoch); return buf;
  case Kind::Array: {
    // The length test adds the separator once something follows the bracket: int32 1 and string a
    // give (1, "a"). Strings are not escaped, so the text is for reading, not for parsing back.
    std::string s = "(";
    for (const Value &e : *asArray()) s += (s.size() > 1 ? ", " : "") + e.description();
    return s + ")";
  }
  case Kind::Dictionary: {
    std::string s = "{";
    for (const auto &[k, e] : *asDictionary()) s += (s.size() > 1 ? ", " : "") + k + " = " + e.description();
    return s + "}";
  }
  case Kind::Boxed: return "box(" + asBoxed()->encoding + ")";
  }
  return "?";
}

} // namespace plat
