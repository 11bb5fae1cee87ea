/*
 * Maps glyph names to numeric codes through two open-addressed hash tables sharing one hash
 * function and linear probing. The built-in lookups search a prebuilt slot table that points into
 * two name lists laid end to end. NameToCharCode is the table filled at run time, which owns
 * copies of its names and grows as they are added.
 */
#include "pdf/font/NameToCharCode.h"

#include <cstring>

#include "pdf/font/NameToUnicodeTables.h"
#include "util/gmem.h"

namespace {

constexpr int initialSize = 31;

unsigned int nameHash(const char *name) {
  unsigned int h = 0;
  // Bytes are read unsigned so the hash is the same whether char is signed or not.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) {
    h = 17 * h + *p;
  }
  return h;
}

} // namespace

namespace {

// The slot of the name in glyphNameSlots (1 + its entry's index), 0 when
// absent.
int builtinNameSlot(const char *name) {
  const auto size = static_cast<unsigned int>(glyphNameSlotCount);
  for (unsigned int h = nameHash(name) % size;; h = h + 1 == size ? 0 : h + 1) {
    int slot = glyphNameSlots[h];
    // An empty slot ends the probe, so the table must keep at least one.
    if (slot == 0) {
      return 0;
    }
    const NameToUnicodeEntry &e = slot <= nameToUnicodeTabSize
                                      ? nameToUnicodeTab[slot - 1]
                                      : zapfDingbatsToUnicodeTab[slot - 1 - nameToUnicodeTabSize];
    if (!strcmp(e.name(), name)) {
      return slot;
    }
  }
}

} // namespace

unsigned int builtinNameToUnicode(const char *name) {
  int slot = builtinNameSlot(name);
  if (slot == 0) {
    return 0;
  }
  return slot <= nameToUnicodeTabSize ? nameToUnicodeTab[slot - 1].u
                                      : zapfDingbatsToUnicodeTab[slot - 1 - nameToUnicodeTabSize].u;
}

// An absent name gives slot 0, hence false.
bool isZapfDingbatsGlyphName(const char *name) { return builtinNameSlot(name) > nameToUnicodeTabSize; }

NameToCharCode::NameToCharCode() : tab(nullptr), size(initialSize), len(0) {
  tab = static_cast<Entry *>(gmallocn(size, sizeof(Entry)));
  for (int i = 0; i < size; ++i) {
    tab[i].name = nullptr;
  }
}

NameToCharCode::~NameToCharCode() {
  for (int i = 0; i < size; ++i) {
    gfree(tab[i].name);
  }
  gfree(tab);
}

void NameToCharCode::add(const char *name, unsigned int c) {
  // Growing at half full keeps empty slots, which end every probe: at size 31, len 15 triggers
  // growth to 63.
  if (len >= size / 2) {
    int oldSize = size;
    Entry *oldTab = tab;
    size = 2 * size + 1;
    tab = static_cast<Entry *>(gmallocn(size, sizeof(Entry)));
    for (int i = 0; i < size; ++i) {
      tab[i].name = nullptr;
    }
    for (int i = 0; i < oldSize; ++i) {
      if (oldTab[i].name) {
        int h = hash(oldTab[i].name);
        while (tab[h].name) {
          if (++h == size) h = 0;
        }
        // The name pointer moves with the entry, so only the old array is freed.
        tab[h] = oldTab[i];
      }
    }
    gfree(oldTab);
  }
  int h = hash(name);
  while (tab[h].name && strcmp(tab[h].name, name)) {
    if (++h == size) h = 0;
  }
  if (!tab[h].name) {
    tab[h].name = copyString(name);
  }
  // A repeated name keeps its first copy but takes the new code.
  tab[h].c = c;
  ++len;
}

// Returns 0 when absent, indistinguishable from a stored 0.
unsigned int NameToCharCode::lookup(const char *name) const {
  int h = hash(name);
  while (tab[h].name) {
    if (!strcmp(tab[h].name, name)) {
      return tab[h].c;
    }
    if (++h == size) h = 0;
  }
  return 0;
}

int NameToCharCode::hash(const char *name) const {
  return static_cast<int>(nameHash(name) % static_cast<unsigned int>(size));
}
