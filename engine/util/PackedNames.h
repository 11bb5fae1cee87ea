// A table of names (some of them NULL) kept as offsets into one character
// array instead of pointers. A table of pointers in a position-independent
// program is relocated, so written, by the dynamic linker at every start;
// this one is constant data that costs nothing until it is read. Packed at
// compile time from a list of string literals that is not kept:
//
//   constexpr const char *fooList[] = {"a", nullptr, "b"};
//   constexpr auto foo = packNames<packedNamesChars(fooList)>(fooList);
//   foo[2] // "b"
#pragma once

#include <cstddef>

// The characters a list needs once packed: each distinct name once, with
// its NUL.
template <size_t Count> consteval size_t packedNamesChars(const char *const (&names)[Count]);

template <size_t Count, size_t Chars> class PackedNames {
public:
  // Throws, so fails to compile, when the names need more than Chars
  // characters.
  consteval explicit PackedNames(const char *const (&names)[Count]);

  // The name at i; NULL where the list has none and for i out of range.
  constexpr const char *operator[](size_t i) const { return i < Count && at[i] ? chars + (at[i] - 1) : nullptr; }
  static constexpr size_t size() { return Count; }

private:
  static_assert(Chars < 0xFFFF, "offsets are 16 bits");
  unsigned short at[Count]; // 1 + the name's offset in chars; 0 for NULL
  char chars[Chars];
};

template <size_t Chars, size_t Count> consteval PackedNames<Count, Chars> packNames(const char *const (&names)[Count]) {
  return PackedNames<Count, Chars>(names);
}

namespace packednames {

constexpr size_t length(const char *s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

constexpr bool same(const char *a, const char *b) {
  size_t i = 0;
  while (a[i] && a[i] == b[i]) ++i;
  return a[i] == b[i];
}

// The first j < i whose name is the same as names[i]'s, or i.
template <size_t Count> constexpr size_t firstSame(const char *const (&names)[Count], size_t i) {
  for (size_t j = 0; j < i; ++j) {
    if (names[j] && same(names[j], names[i])) return j;
  }
  return i;
}

} // namespace packednames

template <size_t Count> consteval size_t packedNamesChars(const char *const (&names)[Count]) {
  size_t n = 0;
  for (size_t i = 0; i < Count; ++i) {
    if (names[i] && packednames::firstSame(names, i) == i) n += packednames::length(names[i]) + 1;
  }
  return n;
}

template <size_t Count, size_t Chars>
consteval PackedNames<Count, Chars>::PackedNames(const char *const (&names)[Count]) : at(), chars() {
  size_t used = 0;
  for (size_t i = 0; i < Count; ++i) {
    if (!names[i]) continue;
    const size_t j = packednames::firstSame(names, i);
    if (j < i) {
      at[i] = at[j];
      continue;
    }
    const size_t n = packednames::length(names[i]) + 1;
    if (used + n > Chars) throw "the names need more characters than the table holds";
    for (size_t k = 0; k < n; ++k) chars[used + k] = names[i][k];
    at[i] = static_cast<unsigned short>(used + 1);
    used += n;
  }
}
