// Property lists in the XML and the binary ("bplist00") form. The binary form
// keeps every kind apart: int32 as a 4-byte integer, int64 as an 8-byte one,
// float as a 4-byte real, double as an 8-byte one, dates to the fraction of a
// second; it is the form archives use. The XML form has one integer and one
// real kind: integers read back as int32 when they fit, else int64; reals as
// double; dates to the whole second. Null and boxed values have no
// property-list form. XML is read through libxml2 with no network, no DTD and
// no entity substitution; an entity reference is an error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Value.h"

namespace plat {

class PropertyList {
public:
  enum class Format { Xml, Binary };

  // Nesting deeper than this is refused (arrays and dictionaries).
  static constexpr std::size_t maxDepth = 512;
  // Inputs larger than this are refused before parsing.
  static constexpr std::size_t maxBytes = 256u << 20;

  // Either form, told apart by the "bplist00" magic.
  static std::optional<Value> read(std::string_view bytes, std::string *error = nullptr, Format *format = nullptr);
  static std::optional<std::string> write(const Value &value, Format format, std::string *error = nullptr);
};

} // namespace plat
