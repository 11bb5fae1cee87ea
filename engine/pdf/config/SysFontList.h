// The TrueType fonts found in the configured font folders (the system font
// list), with FontMap aliases. Used only under the parameters mutex.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pdf/config/GlobalParams.h"

class GString;
class GList;
class GHash;

struct SysFontInfo {
  SysFontInfo(GString *nameA, int boldA, int italicA, GString *pathA, SysFontType typeA, int fontNumA);
  ~SysFontInfo();
  SysFontInfo(const SysFontInfo &) = delete;
  SysFontInfo &operator=(const SysFontInfo &) = delete;
  bool match(SysFontInfo *fi) const;
  bool match(GString *nameA, int boldA, int italicA) const;

  GString *name; // normalized
  int bold;
  int italic;
  GString *path;
  SysFontType type;
  int fontNum; // face index in a collection
};

class SysFontList {
public:
  SysFontList();
  ~SysFontList();
  SysFontList(const SysFontList &) = delete;
  SysFontList &operator=(const SysFontList &) = delete;

  // The first font matching name (and its bold and italic parts); exact
  // suppresses FontMap aliases only.
  SysFontInfo *find(GString *name, bool exact);
  // The first font whose face has every character of the 0-terminated list.
  SysFontInfo *findForGlyphs(const unsigned int *chars, FT_Library lib);

  // The faces of a TrueType file or collection; returns the number added.
  int addTTFont(GString *path, FT_Library lib);
  void scanTTFonts(GString *dir, FT_Library lib);
  // Two tokens a line: alias, font name. Returns the number added.
  int parseFontMapFile(GString *path);
  void addFontMap(GString *alias, GString *fontName);

  // A new string: name without blanks, commas, hyphens, at signs and the
  // style suffixes, which set *bold and *italic.
  static GString *normalizeName(GString *name, int *bold, int *italic);

  int getLength() const;
  SysFontInfo *get(int i) const;
  bool isScanned() const { return scannedFlag != 0; }

  // A scan kept from an earlier run: its fonts appended as they are, its
  // aliases, and the list marked as scanned.
  void addFont(SysFontInfo *fi);
  void markScanned() { scannedFlag = 1; }
  // Every alias with its font name, in no particular order.
  std::vector<std::pair<std::string, std::string>> getAliases() const;

private:
  SysFontInfo *findExact(GString *name, int bold, int italic);

  GList *sysFontInfos; // SysFontInfo
  int scannedFlag;
  GHash *scannedFolders; // folder -> 2
  GHash *fontAliasMap;   // alias -> GString font name
};

// Whether the face opens and has a glyph for every character of the
// 0-terminated list.
bool checkTTFontGlyphs(GString *path, int faceIndex, const unsigned int *chars, FT_Library lib);
