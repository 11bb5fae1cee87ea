// The general pasteboard: data by type, replaced whole by each copy. Plain
// text goes under typeString; the application's annotations under its
// private type as a binary property list. Without a peer the contents live
// in the process (the headless backing); with one (the GTK clipboard) every
// change is handed to it and reads come from it, so other programs see what
// was copied and the application sees what they copied.
//
// Bad input: a read of more than maxBytes, text that is not UTF-8 or a
// property list that does not decode is logged and answers nothing.
// Main thread only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"

namespace plat {

// Where the contents really live.
class PasteboardPeer {
public:
  virtual ~PasteboardPeer() = default;
  // The pasteboard now holds exactly these items (type → bytes).
  virtual void write(const std::map<std::string, std::string> &items) = 0;
  virtual std::vector<std::string> types() = 0;
  // Nothing when the type is not there.
  virtual std::optional<std::string> read(const std::string &type) = 0;
};

class Pasteboard {
public:
  static const std::string typeString;     // "public.utf8-plain-text"
  static const std::string typeAnnotation; // "qor.didaz.zezevo.annotation"
  static constexpr std::size_t maxBytes = 64u << 20;

  static Pasteboard &general();

  // Not owned; null goes back to the contents kept here (emptied).
  void setPeer(PasteboardPeer *peer);
  PasteboardPeer *peer() const { return backing; }

  // Empties it and names the types about to be written.
  long declareTypes(const std::vector<std::string> &types);
  long changeCount() const { return changes; }

  // Adds or replaces the data of one type.
  bool setData(std::string bytes, const std::string &type);
  bool setString(const std::string &text, const std::string &type = typeString);
  // Written as a binary property list.
  bool setPropertyList(const Value &value, const std::string &type);

  std::vector<std::string> types() const;
  std::optional<std::string> dataForType(const std::string &type) const;
  // Nothing for bytes that are not UTF-8.
  std::optional<std::string> stringForType(const std::string &type = typeString) const;
  // Nothing (and a log line) for bytes that do not decode.
  std::optional<Value> propertyListForType(const std::string &type) const;

  // Back to an empty pasteboard without a peer (tests, platform shutdown).
  void reset();

private:
  void push();

  PasteboardPeer *backing = nullptr;
  std::map<std::string, std::string> items;
  long changes = 0;
};

} // namespace plat
