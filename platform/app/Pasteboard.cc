/*
 * Keeps bytes by type in a map and hands the whole map to the peer, if there is one, after each
 * write. The string and property list writers check or encode first and then go through setData,
 * while their readers go through dataForType and then decode, so the size limit holds both ways.
 * With a peer, reads skip the map, which then only gathers what is written next. A new copy starts
 * with declareTypes, which empties the map; setData adds to what is there.
 */
#include "platform/app/Pasteboard.h"

#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Text.h"

namespace plat {

const std::string Pasteboard::typeString = "public.utf8-plain-text";
const std::string Pasteboard::typeAnnotation = "qor.didaz.zezevo.annotation";

Pasteboard &Pasteboard::general() {
  static Pasteboard *board = [] {
    // Never deleted, so references to it stay good through shutdown; the hook only empties it and
    // lets go of the peer, which it does not own.
    auto *b = new Pasteboard();
    Platform::addShutdownHook([b] { b->reset(); });
    return b;
  }();
  return *board;
}

void Pasteboard::setPeer(PasteboardPeer *peer) {
  backing = peer;
  // Otherwise the next write would hand the old contents to the new peer. Nothing is pushed here
  // and the change count stays as it was.
  items.clear();
}

void Pasteboard::push() {
  // Counts writes made through this object, not copies and not what other programs put on the
  // clipboard: declaring one type and setting its data raises it by two.
  ++changes;
  if (backing) backing->write(items);
}

long Pasteboard::declareTypes(const std::vector<std::string> &types) {
  PLAT_ASSERT_MAIN();
  items.clear();
  // A declared type reads as empty until its data is set.
  for (const std::string &t : types) items[t];
  push();
  return changes;
}

bool Pasteboard::setData(std::string bytes, const std::string &type) {
  PLAT_ASSERT_MAIN();
  // The limit itself is still accepted: 64 << 20 is 67108864 bytes, and one byte more is refused
  // with the contents left as they were.
  if (type.empty() || bytes.size() > maxBytes) {
    log::warning("pasteboard: data for \"" + type.substr(0, 80) + "\" refused (no type, or too large)");
    return false;
  }
  items[type] = std::move(bytes);
  push();
  return true;
}

bool Pasteboard::setString(const std::string &text, const std::string &type) {
  // The UTF-16 result is thrown away; the conversion serves only to tell whether the text is valid
  // UTF-8. The original bytes are what gets stored.
  if (!text::toUtf16(text)) {
    log::warning("pasteboard: text that is not UTF-8 is not copied");
    return false;
  }
  return setData(text, type);
}

bool Pasteboard::setPropertyList(const Value &value, const std::string &type) {
  std::string error;
  std::optional<std::string> bytes = PropertyList::write(value, PropertyList::Format::Binary, &error);
  if (!bytes) {
    log::warning("pasteboard: cannot write \"" + type + "\": " + error);
    return false;
  }
  return setData(std::move(*bytes), type);
}

std::vector<std::string> Pasteboard::types() const {
  PLAT_ASSERT_MAIN();
  if (backing) return backing->types();
  std::vector<std::string> out;
  for (const auto &[type, bytes] : items) out.push_back(type);
  return out;
}

std::optional<std::string> Pasteboard::dataForType(const std::string &type) const {
  PLAT_ASSERT_MAIN();
  std::optional<std::string> bytes;
  if (backing) {
    bytes = backing->read(type);
  } else if (auto it = items.find(type); it != items.end()) {
    bytes = it->second;
  }
  // Checked again on reading because a peer's data may come from another program and never passed
  // through setData.
  if (bytes && bytes->size() > maxBytes) {
    log::warning("pasteboard: the data for \"" + type + "\" is larger than allowed; ignored");
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> Pasteboard::stringForType(const std::string &type) const {
  std::optional<std::string> bytes = dataForType(type);
  if (bytes && !text::toUtf16(*bytes)) {
    log::warning("pasteboard: the text for \"" + type + "\" is not UTF-8; ignored");
    return std::nullopt;
  }
  return bytes;
}

std::optional<Value> Pasteboard::propertyListForType(const std::string &type) const {
  std::optional<std::string> bytes = dataForType(type);
  if (!bytes) return std::nullopt;
  std::string error;
  std::optional<Value> value = PropertyList::read(*bytes, &error);
  if (!value) log::warning("pasteboard: the data for \"" + type + "\" does not decode (" + error + "); ignored");
  return value;
}

void Pasteboard::reset() {
  backing = nullptr;
  items.clear();
  changes = 0;
}

} // namespace plat
