// JSON text to and from Value. The reader is bounded: input size, nesting
// depth and string length have limits, and every failure names what was
// wrong and where. Integers that fit become int64 (int32 when small enough),
// other numbers double; null becomes a null Value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Value.h"

namespace plat {

class Json {
public:
  struct Limits {
    std::size_t maxBytes = 16u << 20;
    std::size_t maxDepth = 256;
  };

  static std::optional<Value> parse(std::string_view text, std::string *error = nullptr);
  static std::optional<Value> parse(std::string_view text, const Limits &limits, std::string *error = nullptr);
  // Dates are written as seconds since 1970, data as Base64 text; boxed values are refused.
  static std::optional<std::string> write(const Value &value, std::string *error = nullptr);
};

} // namespace plat
