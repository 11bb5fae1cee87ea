// The player's text: every string is a std::string of UTF-8, and every
// position, length and index the player counts is in UTF-16 code units, as
// the platform's text helpers and regular expressions count them (a
// character outside the Basic Multilingual Plane counts 2). Byte strings
// (file contents, media bytes) are std::string as well.
//
// Short helpers named after a managed language's string library, the
// document identifier, number formatting and \u escapes. Every helper is a
// pure function of its arguments. None throws or reads outside its text: an
// index out of range gives the empty text, bytes that are not UTF-8 are read
// with U+FFFD for each bad sequence (a surrogate written in three bytes
// pairs with its partner; alone it is U+FFFD).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Text.h"
#include "platform/base/Value.h"

namespace lm {

// The not-found position of indexOf and of the polyline index queries.
inline constexpr std::size_t notFound = plat::text::notFound;

// Unicode, read leniently as above.
std::string validUtf8(std::string_view bytes);
std::u16string utf16(std::string_view utf8);
std::u32string codePoints(std::string_view utf8);
// Pairs joined; an unpaired surrogate becomes U+FFFD.
std::string utf8(std::u16string_view units);
// One code point; a surrogate or a value above U+10FFFF is written as U+FFFD.
void appendUtf8(std::string &out, char32_t c);

// The identifier of a document: for a path where a file or folder exists,
// the decimal file number (it follows the file across renames on its
// volume); otherwise the SHA-256 of the whole text as UTF-8, 64 lower-case
// hexadecimal digits.
std::string docID(std::string_view pathOrURL);

bool equals(std::string_view a, std::string_view b);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// The text holds a match of the regular expression (case-sensitive).
bool testEquals(std::string_view text, const std::string &pattern);
// False for an empty prefix or suffix.
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
// Literal, case-sensitive; notFound when absent or empty.
std::size_t indexOf(std::string_view text, std::string_view sub);
std::size_t lastIndex_Of(std::string_view text, std::string_view sub);
// Units [start, end); the empty text when a bound lies outside the text or
// start > end. A pair split by a bound leaves U+FFFD.
std::string substring(std::string_view text, std::int32_t start, std::int32_t end);
std::string substring(std::string_view text, std::int32_t start);
std::string charAt(std::string_view text, std::int32_t index);
// Every literal occurrence; an empty target changes nothing.
std::string replace(std::string_view text, std::string_view target, std::string_view replacement);
// Every match of the pattern by the template ($0-$9, \ quotes); the text
// unchanged for a pattern that does not compile.
std::string replaceAll(std::string_view text, const std::string &pattern, std::string_view replacementTemplate);
// Pieces between the separators, empty pieces kept; the whole text for an
// empty separator.
std::vector<std::string> split(std::string_view text, std::string_view separator);
// White space and line breaks (Unicode's) removed at both ends.
std::string trim(std::string_view text);
std::string toLowerCase(std::string_view text);
bool isEmpty(std::string_view text);
bool isAssigned(std::string_view text);

// The number leading the text after white space; 0 (NO) when none. parseInt
// saturates; parseBool is YES for a leading Y, y, T, t or a digit 1-9 after
// any "+", "-" and "0".
std::int32_t parseInt(std::string_view text);
double parseDouble(std::string_view text);
bool parseBool(std::string_view text);
// Hexadecimal digits after white space and an optional 0x or 0X; 0 when none,
// 0xffffffff when they overflow.
std::uint32_t hexToInt(std::string_view text);

// "yyyy-MM-dd HH:mm:ss.SSS" in the local time zone; nothing when the text
// does not fit.
std::optional<plat::Date> date(std::string_view text);
std::string toString(plat::Date date);

// The shortest text that reads back to the number ("3", "0.1", "1e+21").
std::string toString(double number);
// One UTF-16 unit, the low 16 bits (a lone surrogate gives U+FFFD).
std::string valueOf(std::int64_t unit);
// Lower-case hexadecimal of the low 32 bits, no leading zeros.
std::string toHexString(std::int64_t value);

// Fixed decimals by cutting or padding, never rounding: ("3.14159", 2) ->
// "3.14", ("3", 2) -> "3.00", ("3.7", 0) -> "3".
std::string numberDecimalDec(std::string_view number, std::int64_t decimals);
// The integer part grouped by threes: ("-1234567.891", ",") -> "-1,234,567.891".
std::string numberSeparateSeparate(std::string_view number, std::string_view separator);
// A space stays; every other UTF-16 unit becomes \u and four lower-case
// hexadecimal digits.
std::string encode(std::string_view text);
// The inverse; an escape without four hexadecimal digits is kept as written.
std::string decode(std::string_view text);

// Mutable-string helpers: an index outside the text inserts nothing.
void insertString(std::string &text, std::int32_t index, std::string_view insert);
void append(std::string &text, std::string_view more);

// The regular-expression class's helpers; a pattern that does not compile
// matches nothing.
// The first case-insensitive match is the whole text.
bool testEqualsPattern(std::string_view text, const std::string &pattern);
bool testIncludePattern(std::string_view text, const std::string &pattern);
// The first match without its first and last unit (the empty text for a
// match shorter than two); nothing without a match.
std::optional<std::string> findFirstPattern(std::string_view text, const std::string &pattern);

} // namespace lm
