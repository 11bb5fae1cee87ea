// Open-addressing hash table from glyph names to codes (Unicode values or
// MacRoman codes). Filled while the parameters are built, read afterwards.
#pragma once

class NameToCharCode {
public:
  NameToCharCode();
  ~NameToCharCode();
  NameToCharCode(const NameToCharCode &) = delete;
  NameToCharCode &operator=(const NameToCharCode &) = delete;

  // A name already present gets the new code.
  void add(const char *name, unsigned int c);
  // The code of a name, 0 when absent.
  unsigned int lookup(const char *name) const;
  int getSize() const { return size; }

private:
  struct Entry {
    char *name;
    unsigned int c;
  };
  int hash(const char *name) const;

  Entry *tab;
  int size;
  int len; // additions so far
};
