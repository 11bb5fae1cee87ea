// A PDF object as short text for the tests' expected values: numbers as
// %g, names with their slash, strings in parentheses, arrays and
// dictionaries in their brackets; "-" for null.
#pragma once

#include <string>

class Object;

namespace zztest {

std::string objectDump(const Object &o);
// The value as stored: references as "N R" (not followed), booleans as
// true and false, reals ending in ".", keys without their slash.
std::string storedDump(const Object &o);
// The value under key (references followed), dumped.
std::string entryDump(const Object &dict, const char *key);

} // namespace zztest
