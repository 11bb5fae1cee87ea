// Array and dictionary helpers named after a managed language's collections.
// Arrays are std::vector, dictionaries any map with find, erase and
// operator[] (std::map, std::unordered_map). Equality is the element's ==
// (for shared objects: the same object). An index outside the array reads as
// the element type's empty value (nullptr, the empty text) and removes
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lm {

template <class T> T get(const std::vector<T> &array, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= array.size()) return T();
  return array[static_cast<std::size_t>(index)];
}
template <class T> std::size_t size(const std::vector<T> &array) { return array.size(); }
template <class T> std::size_t length(const std::vector<T> &array) { return array.size(); }
template <class C>
requires requires(const C &c) { c.empty(); }
bool isEmpty(const C &collection) { return collection.empty(); }
template <class T, class U> bool contains(const std::vector<T> &array, const U &object) {
  for (const T &item : array)
    if (item == object) return true;
  return false;
}
template <class C> void clear(C &collection) { collection.clear(); }
template <class T, class U> void add(std::vector<T> &array, U &&object) { array.push_back(std::forward<U>(object)); }
template <class T> void addAll(std::vector<T> &array, const std::vector<T> &more) {
  array.insert(array.end(), more.begin(), more.end());
}
template <class T> void remove(std::vector<T> &array, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= array.size()) return;
  array.erase(array.begin() + index);
}
// Every element equal to the object removed; the object when there was one.
template <class T> std::optional<T> removeReturnObject(std::vector<T> &array, const T &object) {
  const T value = object; // the object may be one of the elements
  const std::size_t before = array.size();
  std::erase(array, value);
  if (array.size() == before) return std::nullopt;
  return value;
}

template <class Map> bool containsKey(const Map &map, const typename Map::key_type &key) {
  return map.find(key) != map.end();
}
// The value of the key; the empty value when it has none.
template <class Map> typename Map::mapped_type get(const Map &map, const typename Map::key_type &key) {
  auto it = map.find(key);
  return it == map.end() ? typename Map::mapped_type() : it->second;
}
// Key first, as the original argument order has it.
template <class Map, class V> void putValue(Map &map, const typename Map::key_type &key, V &&value) {
  map[key] = std::forward<V>(value);
}
template <class Map> void remove(Map &map, const typename Map::key_type &key) { map.erase(key); }

} // namespace lm
