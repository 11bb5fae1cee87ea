/*
 * Stores and restores settings dictionaries as keyed archives, using two private entry types that
 * stand for the archive's dictionary and colour classes. Reading goes from path to bytes to
 * unarchived entry, whose factory sorts each key into values, colours or dropped keys. Writing
 * wraps copies of the values and colours in the same entry and archives that. The class factories
 * are shared by the whole process, so both directions register them before touching the archive.
 */
#include "app/window/ConfigDictionary.h"

#include <cmath>
#include <memory>

#include "platform/base/FileManager.h"
#include "platform/base/KeyedArchive.h"
#include "platform/base/Text.h"

namespace {

// These names go into the archive through className() and select the factory on reading, so
// changing one makes files already written unreadable here.
constexpr const char *dictionaryClass = "NSMutableDictionary";
constexpr const char *colorClass = "NSColor";

// The four component keys written here are the ones the colour factory in registerOnce() asks for;
// change them together.
struct ColorEntry : plat::Coding {
  plat::Color color;
  std::string className() const override { return colorClass; }
  void encode(plat::Coder &coder) const override {
    coder.encodeDouble("red", color.red());
    coder.encodeDouble("green", color.green());
    coder.encodeDouble("blue", color.blue());
    coder.encodeDouble("alpha", color.alpha());
  }
};

// Values and colours are written into one key space and separated again by kind on reading, so a
// key should be in only one of the two maps.
struct DictionaryEntry : plat::Coding {
  ConfigDictionary d;
  std::string className() const override { return dictionaryClass; }
  void encode(plat::Coder &coder) const override {
    for (const auto &[k, v] : d.values) coder.encodeValue(k, v);
    for (const auto &[k, c] : d.colors) {
      ColorEntry e;
      e.color = c;
      coder.encodeObject(k, &e);
    }
  }
};

// A component as stored; out of 0…1 or not a number makes no colour.
bool component(const plat::Decoder &d, const char *key, double &out) {
  // Both ends count: 0 and 1 pass, 1.2 and infinity fail. The output may be set even when the
  // result is false, so callers use it only on success.
  plat::Value v = d.decodeValue(key);
  if (!v.isNumber()) return false;
  out = v.toDouble();
  return std::isfinite(out) && out >= 0 && out <= 1;
}

// A text the settings may hold: UTF-8 without NULs (the archive writes no other).
bool isPlainText(const plat::Value &v) {
  const std::string *t = v.asString();
  return t && t->find('\0') == std::string::npos && plat::text::isValidUtf8(*t);
}

void registerOnce() {
  // The initialiser of a local static runs once even when threads race, and the others wait until
  // both classes are registered.
  static const bool done = [] {
    plat::KeyedArchive::registerClass(colorClass, [](const plat::Decoder &d) -> std::shared_ptr<plat::Coding> {
      double r = 0, g = 0, b = 0, a = 0;
      // One missing or bad component refuses the whole colour; no default is put in its place.
      if (!component(d, "red", r) || !component(d, "green", g) || !component(d, "blue", b) || !component(d, "alpha", a))
        return nullptr;
      auto e = std::make_shared<ColorEntry>();
      e->color = plat::Color::rgb(r, g, b, a);
      return e;
    });
    plat::KeyedArchive::registerClass(dictionaryClass, [](const plat::Decoder &d) {
      auto e = std::make_shared<DictionaryEntry>();
      for (const std::string &key : d.keys()) {
        // Colours are tried first; whatever is not one falls through to the plain kinds, and then
        // to the dropped keys.
        if (auto c = d.decodeObjectOf<ColorEntry>(key)) {
          e->d.colors[key] = c->color;
          continue;
        }
        plat::Value v = d.decodeValue(key);
        if (v.isNumber() || v.kind() == plat::Value::Kind::Bool || isPlainText(v)) e->d.values[key] = std::move(v);
        else e->d.dropped.push_back(key);
      }
      return e;
    });
    return true;
  }();
  (void)done;
}

} // namespace

std::optional<ConfigDictionary> ConfigDictionary::read(const std::string &path, std::string *why) {
  if (!plat::FileManager::exists(path)) return std::nullopt;
  registerOnce();
  bool truncated = false;
  std::string error;
  std::optional<std::string> data = plat::FileManager::read(path, maxFileBytes, &error, &truncated);
  if (!data) {
    if (why) *why = "cannot be read: " + error;
    return std::nullopt;
  }
  // A cut-off archive must not reach the decoder, so the flag is tested even though data came
  // back.
  if (truncated) {
    if (why) *why = "is larger than " + std::to_string(maxFileBytes) + " bytes";
    return std::nullopt;
  }
  return fromBytes(*data, why);
}

std::optional<ConfigDictionary> ConfigDictionary::fromBytes(std::string_view bytes, std::string *why) {
  registerOnce();
  std::string error;
  auto e = std::dynamic_pointer_cast<DictionaryEntry>(plat::KeyedArchive::unarchive(bytes, &error));
  if (!e) {
    // No error text means the archive was decoded but its root is another class.
    if (why) *why = error.empty() ? "does not hold a dictionary" : error;
    return std::nullopt;
  }
  return std::move(e->d);
}

std::optional<std::string> ConfigDictionary::bytes(std::string *why) const {
  registerOnce();
  DictionaryEntry e;
  // The dropped keys are not carried over, so reading a file and writing it back removes those
  // entries from it.
  e.d.values = values;
  e.d.colors = colors;
  std::string error;
  std::optional<std::string> out = plat::KeyedArchive::archive(e, &error);
  if (!out && why) *why = error;
  return out;
}

bool ConfigDictionary::write(const std::string &path, std::string *why) const {
  std::optional<std::string> out = bytes(why);
  // The file is not touched when archiving fails; bytes() has then already filled in the reason.
  if (!out) return false;
  std::string error;
  if (plat::FileManager::writeAtomically(path, *out, &error)) return true;
  if (why) *why = error;
  return false;
}
