/*
 * Turns objects into tagged dictionaries inside a binary property list, and back. On writing, an
 * object fills a Coder, its class name is added under "$class", and nested objects sit as entries
 * in their parent's dictionary. On reading, the class name picks a factory from a registry shared
 * by all threads, and the factory takes its fields from a Decoder over that dictionary. A class
 * therefore has to be registered before an archive that names it is read.
 */
#include "platform/base/KeyedArchive.h"

#include <map>
#include <mutex>

#include "platform/base/PropertyList.h"

namespace plat {

namespace {

const char *const archiverName = "zz.KeyedArchive";

std::mutex registryMutex;
// Built on first use and never deleted, so it works from static initialisers and during exit. Hold
// registryMutex while using the reference.
std::map<std::string, KeyedArchive::Factory> &registry() {
  static std::map<std::string, KeyedArchive::Factory> *r = new std::map<std::string, KeyedArchive::Factory>;
  return *r;
}

// "$" starts the archive's own keys; a caller's key that starts with it gets one more.
std::string escapeKey(const std::string &key) { return !key.empty() && key[0] == '$' ? "$" + key : key; }

Value marker(const char *cls) { return Value::dictionary({{"$class", Value::string(cls)}}); }

// Plain values as the archive holds them: containers and boxes are tagged so
// that they cannot be taken for objects.
Value encodePlain(const Value &v) {
  switch (v.kind()) {
  // A marked dictionary keeps the entry present, so contains still finds a key whose value is
  // null.
  case Value::Kind::Null: return marker("Null");
  case Value::Kind::Boxed: {
    Value m = marker("Value");
    m.set("$encoding", Value::string(v.asBoxed()->encoding));
    m.set("$bytes", Value::data(v.asBoxed()->bytes));
    return m;
  }
  case Value::Kind::Array: {
    Value::Array a;
    // Arrays need no tag, since objects are stored as dictionaries; only their elements are
    // encoded.
    for (const Value &e : *v.asArray()) a.push_back(encodePlain(e));
    return Value::array(std::move(a));
  }
  case Value::Kind::Dictionary: {
    Value::Dictionary d;
    // These keys stay unescaped because they get a dictionary of their own. {"a": null} becomes
    // {"$class": "Dictionary", "$entries": {"a": {"$class": "Null"}}}.
    for (const auto &[k, e] : *v.asDictionary()) d[k] = encodePlain(e);
    Value m = marker("Dictionary");
    m.set("$entries", Value::dictionary(std::move(d)));
    return m;
  }
  default: return v;
  }
}

// Undoes encodePlain. A box whose bytes are missing or of another kind comes back with empty
// bytes.
Value decodePlain(const Value &v) {
  if (const Value::Array *a = v.asArray()) {
    Value::Array out;
    for (const Value &e : *a) out.push_back(decodePlain(e));
    return Value::array(std::move(out));
  }
  if (!v.asDictionary()) return v;
  std::string cls = v["$class"].stringOr();
  if (cls == "Value") {
    const Value::Bytes *b = v["$bytes"].asData();
    return Value::boxed(v["$encoding"].stringOr(), b ? *b : Value::Bytes());
  }
  if (cls == "Dictionary") {
    Value::Dictionary out;
    if (const Value::Dictionary *d = v["$entries"].asDictionary()) {
      for (const auto &[k, e] : *d) out[k] = decodePlain(e);
    }
    return Value::dictionary(std::move(out));
  }
  return Value(); // Null, or an object where a plain value was expected
}

Value encodeObjectValue(const Coding &object) {
  Coder c;
  object.encode(c);
  Value::Dictionary d = std::move(c.entries());
  // Cannot overwrite a caller's entry: a field named "$class" was already stored as "$$class".
  d["$class"] = Value::string(object.className());
  return Value::dictionary(std::move(d));
}

std::shared_ptr<Coding> decodeObjectValue(const Value &v, std::string *error) {
  const Value::Dictionary *d = v.asDictionary();
  std::string cls = v["$class"].stringOr();
  // The three marker names belong to encodePlain, so a class that used one as its name could not
  // be read back.
  if (!d || cls.empty() || cls == "Value" || cls == "Dictionary" || cls == "Null") {
    if (error) *error = "keyed archive: entry is not an object";
    return nullptr;
  }
  // The factory is copied under the lock and called after its release. A factory that decodes a
  // nested object comes back through here, and std::mutex cannot be locked twice by one thread.
  KeyedArchive::Factory factory;
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = registry().find(cls);
    if (it != registry().end()) factory = it->second;
  }
  if (!factory) {
    if (error) *error = "keyed archive: no class registered as \"" + cls + "\"";
    return nullptr;
  }
  // The decoder only refers to the dictionary, so a factory must not keep it beyond the call.
  Decoder decoder(*d);
  return factory(decoder);
}

} // namespace

void Coder::put(const std::string &key, Value v) { items[escapeKey(key)] = std::move(v); }

void Coder::encodeValue(const std::string &key, const Value &v) { put(key, encodePlain(v)); }

void Coder::encodeObject(const std::string &key, const Coding *object) {
  if (object) put(key, encodeObjectValue(*object));
}

// A missing key gives a shared null Value, so the typed readers need no check of their own for
// absence.
const Value &Decoder::raw(const std::string &key) const {
  static const Value none;
  auto it = items.find(escapeKey(key));
  return it == items.end() ? none : it->second;
}

bool Decoder::contains(const std::string &key) const { return items.count(escapeKey(key)) != 0; }

// Undoes escapeKey: "$class" is left out, while "$$x" comes back as "$x".
std::vector<std::string> Decoder::keys() const {
  std::vector<std::string> out;
  for (const auto &entry : items) {
    const std::string &k = entry.first;
    if (k.empty() || k[0] != '$') out.push_back(k);
    else if (k.size() > 1 && k[1] == '$') out.push_back(k.substr(1));
  }
  return out;
}

std::optional<std::string> Decoder::decodeString(const std::string &key) const {
  const std::string *s = raw(key).asString();
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

std::int32_t Decoder::decodeInt32(const std::string &key) const { return raw(key).toInt32(); }
std::int64_t Decoder::decodeInt64(const std::string &key) const { return raw(key).toInt64(); }
float Decoder::decodeFloat(const std::string &key) const { return raw(key).toFloat(); }
bool Decoder::decodeBool(const std::string &key) const { return raw(key).toBool(); }

std::optional<Value::Bytes> Decoder::decodeData(const std::string &key) const {
  const Value::Bytes *b = raw(key).asData();
  return b ? std::optional<Value::Bytes>(*b) : std::nullopt;
}

Value Decoder::decodeValue(const std::string &key) const { return decodePlain(raw(key)); }

// No error is passed on: a nested object that cannot be built gives null just like an absent one.
// contains tells the two apart.
std::shared_ptr<Coding> Decoder::decodeObject(const std::string &key) const {
  const Value &v = raw(key);
  return v.isNull() ? nullptr : decodeObjectValue(v, nullptr);
}

void KeyedArchive::registerClass(const std::string &name, Factory factory) {
  std::lock_guard<std::mutex> lock(registryMutex);
  registry()[name] = std::move(factory);
}

std::optional<std::string> KeyedArchive::archive(const Coding &root, std::string *error) {
  Value top = Value::dictionary(
      {{"$archiver", Value::string(archiverName)}, {"$version", Value::int32(1)}, {"$top", encodeObjectValue(root)}});
  return PropertyList::write(top, PropertyList::Format::Binary, error);
}

std::shared_ptr<Coding> KeyedArchive::unarchive(std::string_view bytes, std::string *error) {
  std::optional<Value> v = PropertyList::read(bytes, error);
  if (!v) return nullptr;
  // Tested before "$top" is touched, so a property list from elsewhere gets its own message.
  if ((*v)["$archiver"].stringOr() != archiverName) {
    if (error) *error = "keyed archive: not an archive of this program";
    return nullptr;
  }
  return decodeObjectValue((*v)["$top"], error);
}

} // namespace plat
