// Reads the committed encrypted fixtures with a small object reader of its
// own, so that key derivation is tested without the document classes.
//
// The fixtures under tests/data/encrypted were made once from plain.pdf (a
// PdfBuilder document: catalog, one page with a content stream, an XMP
// /Metadata stream and an /Info dictionary with /Title (Secret Title)) by
// Debian's qpdf 11.3.0, run as a black box:
//   qpdf --object-streams=disable --compress-streams=n --decode-level=none
//        [--allow-weak-crypto] --encrypt USER OWNER BITS [options] -- plain.pdf OUT
//   rc4-40.pdf            userpw ownerpw 40 --print=n --modify=n          (V1 R2)
//   rc4-128.pdf           userpw ownerpw 128 --use-aes=n --print=none --modify=none (V2 R3)
//   rc4-128-nouser.pdf    "" ownerpw 128 --use-aes=n --print=none         (V2 R3)
//   rc4-128-noowner.pdf   "" "" 128 --use-aes=n --print=none              (V2 R3)
//   aes-128.pdf           userpw ownerpw 128 --use-aes=y --print=none     (V4 R4 AESV2)
//   aes-128-clearmeta.pdf userpw ownerpw 128 --use-aes=y --cleartext-metadata
//   aes-256-r5.pdf        userpw ownerpw 256 --force-R5 --print=none      (V5 R5 AESV3)
//   aes-256-r6.pdf        userpw ownerpw 256 --print=none                 (V5 R6 AESV3)
//   aes-256-r6-nouser.pdf "" ownerpw 256 --print=none                     (V5 R6 AESV3)
//   aes-256-r6-clearmeta.pdf userpw ownerpw 256 --cleartext-metadata --print=none
#pragma once

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/core/Object.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace zztest {

inline std::string readDataFile(const std::string &rel) {
  std::ifstream in(std::string(ZZ_TEST_DATA_DIR) + "/" + rel, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Enough of the object syntax for encryption dictionaries, trailers and
// /Info: dictionaries, arrays, names, integers, booleans, strings, refs.
class MiniReader {
public:
  explicit MiniReader(const std::string &textA, size_t posA = 0) : text(textA), pos(posA) {}

  void parse(Object *obj) {
    skipSpace();
    if (pos >= text.size()) {
      obj->initNull();
      return;
    }
    char c = text[pos];
    if (text.compare(pos, 2, "<<") == 0) {
      pos += 2;
      obj->initDict((XRef *)nullptr);
      for (;;) {
        skipSpace();
        if (pos >= text.size() || text.compare(pos, 2, ">>") == 0) break;
        Object key;
        parse(&key);
        Object val;
        parse(&val);
        if (key.isName()) obj->getDict()->add(copyString(key.getName()), &val);
      }
      pos += 2;
    } else if (c == '[') {
      ++pos;
      obj->initArray((XRef *)nullptr);
      for (;;) {
        skipSpace();
        if (pos >= text.size() || text[pos] == ']') break;
        Object elem;
        parse(&elem);
        obj->getArray()->add(&elem);
      }
      ++pos;
    } else if (c == '/') {
      size_t s = ++pos;
      while (pos < text.size() && !isDelim(text[pos])) ++pos;
      obj->initName(text.substr(s, pos - s).c_str());
    } else if (c == '<') {
      ++pos;
      std::string bytes;
      int nib = -1;
      while (pos < text.size() && text[pos] != '>') {
        int v = hexVal(text[pos++]);
        if (v < 0) continue;
        if (nib < 0) {
          nib = v;
        } else {
          bytes.push_back((char)(nib * 16 + v));
          nib = -1;
        }
      }
      if (nib >= 0) bytes.push_back((char)(nib * 16));
      ++pos;
      obj->initString(new GString(bytes.data(), (int)bytes.size()));
    } else if (c == '(') {
      obj->initString(literal());
    } else if (c == '-' || isdigit((unsigned char)c)) {
      long n = strtol(text.c_str() + pos, nullptr, 10);
      ++pos;
      while (pos < text.size() && isdigit((unsigned char)text[pos])) ++pos;
      // "n g R" is a reference.
      size_t save = pos;
      skipSpace();
      if (pos < text.size() && isdigit((unsigned char)text[pos])) {
        long g = strtol(text.c_str() + pos, nullptr, 10);
        while (pos < text.size() && isdigit((unsigned char)text[pos])) ++pos;
        skipSpace();
        if (pos < text.size() && text[pos] == 'R') {
          ++pos;
          obj->initRef((int)n, (int)g);
          return;
        }
      }
      pos = save;
      obj->initInt((int)n);
    } else {
      size_t s = pos;
      while (pos < text.size() && !isDelim(text[pos])) ++pos;
      if (pos == s) ++pos;
      std::string word = text.substr(s, pos - s);
      if (word == "true" || word == "false") {
        obj->initBool(word == "true");
      } else {
        obj->initNull();
      }
    }
  }

private:
  static bool isDelim(char c) { return isspace((unsigned char)c) || strchr("()<>[]{}/%", c) != nullptr; }
  static int hexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  void skipSpace() {
    while (pos < text.size() && isspace((unsigned char)text[pos])) ++pos;
  }
  GString *literal() {
    ++pos;
    std::string s;
    int depth = 1;
    while (pos < text.size()) {
      char c = text[pos++];
      if (c == '\\' && pos < text.size()) {
        char e = text[pos++];
        switch (e) {
        case 'n': s.push_back('\n'); break;
        case 'r': s.push_back('\r'); break;
        case 't': s.push_back('\t'); break;
        case 'b': s.push_back('\b'); break;
        case 'f': s.push_back('\f'); break;
        case '\r':
          if (pos < text.size() && text[pos] == '\n') ++pos;
          break;
        case '\n': break;
        default:
          if (e >= '0' && e <= '7') {
            int v = e - '0';
            for (int i = 0; i < 2 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7'; ++i)
              v = v * 8 + (text[pos++] - '0');
            s.push_back((char)v);
          } else {
            s.push_back(e);
          }
        }
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) break;
      s.push_back(c);
    }
    return new GString(s.data(), (int)s.size());
  }

  const std::string &text;
  size_t pos;
};

struct EncryptedFixture {
  std::string bytes;
  Object trailer;
  Object encrypt;
  Object id;

  // name under tests/data/encrypted, or an absolute path.
  explicit EncryptedFixture(const std::string &name) {
    if (!name.empty() && name[0] == '/') {
      std::ifstream in(name, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      bytes = ss.str();
    } else {
      bytes = readDataFile("encrypted/" + name);
    }
    size_t t = bytes.rfind("trailer");
    if (t == std::string::npos) return;
    MiniReader(bytes, t + 7).parse(&trailer);
    trailer.dictLookupNF("ID", &id);
    Object ref;
    trailer.dictLookupNF("Encrypt", &ref);
    if (ref.isRef()) objectAt(ref.getRefNum(), &encrypt);
  }

  // Offset just past "num 0 obj", or npos.
  size_t bodyOffset(int num) const {
    std::string head = "\n" + std::to_string(num) + " 0 obj";
    size_t p = bytes.find(head);
    return p == std::string::npos ? p : p + head.size();
  }

  void objectAt(int num, Object *obj) const {
    size_t p = bodyOffset(num);
    if (p == std::string::npos) {
      obj->initNull();
      return;
    }
    MiniReader(bytes, p).parse(obj);
  }

  // The raw (encrypted) data of stream object num.
  std::string streamData(int num) const {
    size_t p = bodyOffset(num);
    if (p == std::string::npos) return "";
    Object dict;
    MiniReader(bytes, p).parse(&dict);
    Object len;
    dict.dictLookupNF("Length", &len);
    size_t s = bytes.find("stream", p);
    if (s == std::string::npos || !len.isInt()) return "";
    s += 6;
    if (bytes[s] == '\r') ++s;
    if (bytes[s] == '\n') ++s;
    return bytes.substr(s, (size_t)len.getInt());
  }

  // Number of the object whose dictionary holds the text marker.
  int findObject(const std::string &marker) const {
    size_t m = bytes.find(marker);
    if (m == std::string::npos) return -1;
    size_t o = bytes.rfind(" 0 obj", m);
    size_t start = bytes.rfind('\n', o);
    return atoi(bytes.c_str() + start + 1);
  }
};

} // namespace zztest
