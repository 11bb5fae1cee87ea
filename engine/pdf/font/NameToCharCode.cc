#include "pdf/font/NameToCharCode.h"

#include <cstring>

#include "util/gmem.h"

namespace {

constexpr int initialSize = 31;

} // namespace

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
  tab[h].c = c;
  ++len;
}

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
  unsigned int h = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) {
    h = 17 * h + *p;
  }
  return static_cast<int>(h % static_cast<unsigned int>(size));
}
