/*
 * Thin free functions sit between a player and the engine object: they check the engine pointer,
 * make one engine call or a short chain of them, and turn the result into plain integers, files or
 * strings. Text goes through appendWith, which looks at the first two bytes to decide whether line
 * ends are normalised, then hands the bytes to MapGString with a resident character map. Link
 * calls go through withLink, which borrows the page's link lock or takes it for one call. Strings
 * returned here are heap objects that pass to the caller, and several helpers also delete the
 * engine string they were given.
 */
#include "facade/DiDAZZezevoHelpers.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "facade/DiDAZZezevo_lib.h"
#include "facade/HttpBridge.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/font/UnicodeMap.h"
#include "text/WideString.h"
#include "textout/TextSelection.h"
#include "util/GString.h"
#include "util/RefPtr.h"

namespace {

// The download's read size.
constexpr int downloadBlock = 10240;

// The lookup needs the global parameters to exist already; before that the result is null and
// callers append nothing. adoptRef takes over the reference the lookup returns, so it is dropped
// when the RefPtr goes out of scope.
RefPtr<UnicodeMap> residentMap(const char *name) {
  if (!globalParams) return nullptr;
  GString n(name);
  return adoptRef(globalParams->getResidentUnicodeMap(&n));
}

bool hasData(const GString *s) { return s && s->getLength() > 0; }

// Reads through s without a null check, so hasData has to come first. The casts matter where char
// is signed: byte 0xfe would otherwise compare as -2 and no mark would be found.
bool hasMark(const GString *s) {
  if (s->getLength() < 2) return false;
  const unsigned char a = (unsigned char)s->getChar(0), b = (unsigned char)s->getChar(1);
  return (a == 0xfe && b == 0xff) || (a == 0xff && b == 0xfe);
}

// PDFDocEncoding's tab and line ends as readers show them: a tab is a
// space, CR and CR LF are one line feed.
std::unique_ptr<GString> plainLineEnds(const GString *s) {
  auto out = std::make_unique<GString>();
  for (int i = 0; i < s->getLength(); ++i) {
    const char c = s->getChar(i);
    if (c == '\t') {
      out->append(' ');
    } else if (c == '\r') {
      out->append('\n');
      // The line feed of a CR LF pair is stepped over, since the CR has already written one. So
      // "a", CR, LF, "b" gives one line feed between the letters, while CR, CR, LF gives two.
      if (i + 1 < s->getLength() && s->getChar(i + 1) == '\n') ++i;
    } else {
      out->append(c);
    }
  }
  return out;
}

// A template because UnitsMap and XmlCharsMap share no base with UnicodeMap and offer just a
// mapUnicode of the same shape. Line ends are normalised for unmarked strings alone: in a marked
// string each character takes two-byte units, and a 0x0d or 0x09 byte may be half of one, as in
// U+0D05, so a bytewise rewrite would corrupt it.
template <class Map> void appendWith(Map *map, GString *pdfStr, bool escape, GString *out) {
  if (!hasData(pdfStr) || !map || !out) return;
  if (hasMark(pdfStr)) {
    MapGString(map, pdfStr, escape ? 1 : 0, out);
    return;
  }
  std::unique_ptr<GString> plain = plainLineEnds(pdfStr);
  MapGString(map, plain.get(), escape ? 1 : 0, out);
}

// A map that writes characters beyond U+FFFF as their surrogate units,
// each through the resident map: UCS-2 has no other way to carry them.
struct UnitsMap {
  UnicodeMap *map;
  // For U+1F600, v is 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200, give
  // 0xDE00. The second unit is written behind the n bytes of the first, within the space left. If
  // either unit fails the answer is 0, so half a pair is not counted as output.
  int mapUnicode(unsigned int u, char *buf, int size) const {
    if (u < 0x10000) return map->mapUnicode(u, buf, size);
    const unsigned int v = u - 0x10000;
    const int n = map->mapUnicode(0xd800 + (v >> 10), buf, size);
    if (n <= 0) return 0;
    const int m = map->mapUnicode(0xdc00 + (v & 0x3ff), buf + n, size - n);
    return m > 0 ? n + m : 0;
  }
};

// XML allows neither U+FFFE nor U+FFFF: they become U+FFFD, so that any
// title gives a well-formed document.
struct XmlCharsMap {
  UnicodeMap *map;
  int mapUnicode(unsigned int u, char *buf, int size) const {
    return map->mapUnicode(u == 0xfffe || u == 0xffff ? 0xfffd : u, buf, size);
  }
};

// The ucs2 flag, not the encoding name, selects the surrogate wrapper, so the two arguments must
// agree. An encoding without a resident map leaves out unchanged.
void appendDecoded(GString *pdfStr, GString *out, const char *encoding, bool ucs2) {
  if (!hasData(pdfStr) || !out) return;
  RefPtr<UnicodeMap> map = residentMap(encoding);
  if (!map) return;
  if (ucs2) {
    UnitsMap units{map.get()};
    appendWith(&units, pdfStr, false, out);
  } else {
    appendWith(map.get(), pdfStr, false, out);
  }
}

} // namespace

// The U+FFFE and U+FFFF replacement applies to escaped output alone; unescaped text goes through
// the caller's map as it is.
void appendPDFText(UnicodeMap *map, GString *pdfStr, bool escape, GString *out) {
  if (!map) return;
  if (!escape) {
    appendWith(map, pdfStr, false, out);
    return;
  }
  XmlCharsMap xml{map};
  appendWith(&xml, pdfStr, true, out);
}

GString *IOS_PDFZezevo_getOutlineXML(DiDAZZezevo_lib *engine) {
  if (!engine) return nullptr;
  auto *out = new GString("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<outlines>\n");
  // The map can be null here and is passed on as such; the closing tag is appended regardless of
  // what the engine wrote.
  RefPtr<UnicodeMap> map = residentMap("UTF-8");
  engine->GetOutlineXML(out, map.get());
  out->append("</outlines>\n");
  return out;
}

void IOS_PDFZezevo_getUTF8String(GString *pdfStr, GString *out) { appendDecoded(pdfStr, out, "UTF-8", false); }
void IOS_PDFZezevo_getUCS2String(GString *pdfStr, GString *out) { appendDecoded(pdfStr, out, "UCS-2", true); }
void IOS_PDFZezevo_getUCS2LEString(GString *pdfStr, GString *out) { appendDecoded(pdfStr, out, "UCS-2LE", true); }

// Ownership of pdfStr depends on the result: after a null the caller still owns it, after a
// non-null result the pointer is dead. Without a resident UTF-8 map the new string is empty, yet
// pdfStr is deleted all the same.
GString *IOS_PDFZezevo_getUTF8StringWithDeleteAlloc(GString *pdfStr) {
  if (!hasData(pdfStr)) return nullptr;
  auto *out = new GString();
  IOS_PDFZezevo_getUTF8String(pdfStr, out);
  delete pdfStr;
  return out;
}

// The engine returns a caret as a GPoint whose x is the word and y the character within it; the
// other caret functions here use the same packing. This overload takes a zoom before integer
// coordinates, the next one has no zoom and takes doubles.
int IOS_PDFZezevo_findCaretPos(int page, double zoom, int x, int y, int *word, int *ch, DiDAZZezevo_lib *engine) {
  GPoint caret;
  if (!engine || engine->FindCaretPos(page, zoom, GPoint{x, y}, &caret, nullptr) != 1) return 0;
  if (word) *word = caret.x;
  if (ch) *ch = caret.y;
  return 1;
}

int IOS_PDFZezevo_findCaretPos(int page, double x, double y, int *word, int *ch, DiDAZZezevo_lib *engine) {
  GPoint caret;
  if (!engine || engine->FindCaretPos(page, x, y, &caret, nullptr) != 1) return 0;
  if (word) *word = caret.x;
  if (ch) *ch = caret.y;
  return 1;
}

int IOS_PDFZezevo_getCaretBox(int page, int word, int ch, double *x1, double *y1, double *x2, double *y2,
                              DiDAZZezevo_lib *engine) {
  CPDFRect box;
  if (!engine || engine->GetCaretBox(page, GPoint{word, ch}, &box) != 1) return 0;
  if (x1) *x1 = box.x1;
  if (y1) *y1 = box.y1;
  if (x2) *x2 = box.x2;
  if (y2) *y2 = box.y2;
  return 1;
}

// Each output that is given must have room for two integers, word at index 0 and character at
// index 1.
int IOS_PDFZezevo_getLineCaretPos(int page, int line, int *first, int *last, DiDAZZezevo_lib *engine) {
  GPoint a, b;
  if (!engine || engine->GetLineCaretPos(page, line, &a, &b) != 1) return 0;
  if (first) first[0] = a.x, first[1] = a.y;
  if (last) last[0] = b.x, last[1] = b.y;
  return 1;
}

GString *IOS_PDFZezevo_getTextInRange(int page, int fromWord, int fromChar, int toWord, int toChar,
                                      DiDAZZezevo_lib *engine) {
  if (!engine) return nullptr;
  // The selection object belongs to this function and is freed on each return path; the mapped
  // text is a separate string, so it outlives the selection.
  std::unique_ptr<CTextSelection> sel(
      engine->SelectTextInRange(page, GPoint{fromWord, fromChar}, GPoint{toWord, toChar}, true));
  if (!sel || sel->GetTextLength() <= 0) return nullptr;
  RefPtr<UnicodeMap> map = residentMap("UTF-8");
  if (!map) return nullptr;
  GString *out = MapUnicodeString(map.get(), sel->GetText(), sel->GetTextLength(), 0, nullptr);
  // The terminator is part of the length: for "abc" getLength() gives 4, which callers must allow
  // for when they join strings.
  out->append('\0');
  return out;
}

namespace {

// The copy's block size.
constexpr int saveBlock = 131072;

// Writes the locked media stream of action to path.
void copyStream(DiDAZZezevo_lib *engine, LinkAction *action, const char *path) {
  // A handle of 0 means there is nothing to unlock. With any other handle control reaches the
  // unlock below, even if path is null or the file could not be opened.
  const int handle = engine->Link_LockStream(action);
  if (!handle) return;
  if (FILE *f = path ? fopen(path, "wb") : nullptr) {
    std::vector<unsigned char> buf(saveBlock);
    for (int n; (n = engine->Stream_GetData(handle, buf.data(), saveBlock)) > 0;) {
      if (fwrite(buf.data(), 1, (size_t)n, f) != (size_t)n) break;
    }
    fclose(f);
  }
  engine->Link_UnlockStream(handle);
}

// The text as a new UTF-8 string with a counted NUL; null without text.
GString *utf8WithNul(GString *pdfStr) {
  // Takes ownership of pdfStr. An empty but non-null string still gives a result, holding just the
  // NUL with length 1, so callers can tell it from an absent entry.
  if (!pdfStr) return nullptr;
  auto *out = new GString();
  IOS_PDFZezevo_getUTF8String(pdfStr, out);
  out->append('\0');
  delete pdfStr;
  return out;
}

// Runs use with link i of the page's locked links, locking them for the
// call unless the caller holds them already. Refused (0) while another
// page's links are locked: i would name one of those. Otherwise the
// unlock's result (1 for a lock the caller holds), or the lock's -1.
template <class Use> int withLink(DiDAZZezevo_lib *engine, int page, int i, Use use) {
  if (!engine) return 0;
  // 0 reads as no page locked. For example, with page 3 locked by the caller, a call for page 3
  // reuses that lock and a call for page 5 is refused before any link is touched.
  const int held = engine->Link_GetLockedPage();
  if (held && held != page) return 0;
  if (!held) {
    const int locked = engine->Link_LockLinksInPage(page, 0);
    if (locked < 0) return locked;
  }
  // An index outside the locked list gives a null action and skips use, but the function still
  // unlocks and returns the lock's result, so 1 does not prove that use ran. The action is used
  // only while the links are locked.
  LinkAction *action = i >= 0 && i < engine->Link_GetNumLinks() ? engine->Link_GetAction(i) : nullptr;
  if (action) use(action);
  return held ? 1 : engine->Link_UnlockLinksInPage();
}

} // namespace

int IOS_PDFZezevo_saveStreamToFile(const char *path, int page, int i, DiDAZZezevo_lib *engine) {
  return withLink(engine, page, i, [&](LinkAction *action) { copyStream(engine, action, path); });
}

int IOS_PDFZezevo_getPageNumberWithLinkIndex(int page, int i, DiDAZZezevo_lib *engine) {
  int dest = 0;
  // withLink's own result is dropped: dest starts at 0 and stays there on a refused lock, a bad
  // index or a negative engine answer.
  withLink(engine, page, i, [&](LinkAction *action) { dest = std::max(0, engine->Link_GetDestPage(action)); });
  return dest;
}

GString *IOS_PDFZezevo_annot_GetType(int i, DiDAZZezevo_lib *engine) {
  // Unlike the contents, author and subject, the type is a plain C string that is copied and not
  // deleted here.
  const char *type = engine ? engine->Annot_GetType(i) : nullptr;
  if (!type) return nullptr;
  auto *out = new GString(type);
  out->append('\0');
  return out;
}

GString *IOS_PDFZezevo_annot_GetContents(int i, DiDAZZezevo_lib *engine) {
  return engine ? utf8WithNul(engine->Annot_GetContents(i)) : nullptr;
}

GString *IOS_PDFZezevo_annot_GetAuthor(int i, DiDAZZezevo_lib *engine) {
  return engine ? utf8WithNul(engine->Annot_GetAuthor(i)) : nullptr;
}

GString *IOS_PDFZezevo_annot_GetSubject(int i, DiDAZZezevo_lib *engine) {
  return engine ? utf8WithNul(engine->Annot_GetSubject(i)) : nullptr;
}

GString *IOS_PDFZezevo_getArticleInfo(int thread, const char *key, DiDAZZezevo_lib *engine) {
  return engine ? utf8WithNul(engine->Article_GetInfo(thread, key)) : nullptr;
}

int IOS_PDFZezevo_annot_AddTextMarkup(const char *type, int fromWord, int fromChar, int toWord, int toChar, int r,
                                      int g, int b, double opacity, const wchar_t *contents, const wchar_t *subject,
                                      int editable, DiDAZZezevo_lib *engine) {
  if (!engine) return 0;
  return engine->Annot_AddTextMarkup(type, GPoint{fromWord, fromChar}, GPoint{toWord, toChar}, r, g, b, opacity,
                                     contents, subject, editable, -1);
}

int CreateHttpStream(DiDAZZezevo_lib *engine, const char *url, bool, int cacheMB, bool encrypt) {
  if (!engine || !url) return 1;
  std::unique_ptr<HttpBridge> bridge = CreateHttpBridge();
  if (!bridge) return 1;
  GString address(url);
  bool ranges = false;
  // -1 means no length was announced, and the comparison after the loop is then skipped. With
  // 50000 announced and 40960 bytes read before the body ends, the two differ and the stream is
  // deleted.
  long announced = -1;
  if (!bridge->open(&address, &ranges, &announced)) return 1;
  // If creation fails the loop is skipped, but the bridge is still closed and StreamDelete still
  // runs.
  bool ok = engine->StreamCreate(cacheMB, encrypt, 0, 0) == 1;
  std::vector<unsigned char> buf(downloadBlock);
  long total = 0;
  while (ok) {
    const int n = bridge->read(buf.data(), downloadBlock);
    if (n <= 0) break;
    // Anything but a full store of the n bytes clears ok, which ends the loop and fails the
    // download.
    ok = engine->StreamPutData(buf.data(), n, -1) == n;
    total += n;
  }
  bridge->close();
  // A transfer cut short ends like the body does: the length tells them
  // apart.
  if (ok && announced >= 0 && total != announced) ok = false;
  if (!ok) engine->StreamDelete();
  return ok ? 0 : 1;
}
