// The engine's tagged PDF value. An Object is move-only and frees what it
// holds when it goes away; free() is idempotent and copy() is the explicit
// copy. Initialisers release any previous value first, so filling a used
// Object never leaks.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "util/GString.h"
#include "util/gmem.h"
#include "util/gtypes.h"

class XRef;
class Array;
class Dict;
class Stream;
class WriterHeldObj;

struct Ref {
  int num; // object number
  int gen; // generation number
};

inline bool operator==(const Ref &a, const Ref &b) { return a.num == b.num && a.gen == b.gen; }

enum ObjType {
  objBool = 0, // "boolean"
  objInt,      // "integer"
  objReal,     // "real"
  objString,   // "string"
  objName,     // "name"
  objNull,     // "null"
  objArray,    // "array"
  objDict,     // "dictionary"
  objStream,   // "stream"
  objRef,      // "ref"
  objCmd,      // "cmd"
  objError,    // "error"
  objEOF,      // "eof"
  objNone,     // "none": empty or freed
  objPtr       // "xpdobj": an indirect object held by the PDF writer
};

class Object {
public:
  Object() : type(objNone) { u.ptr = nullptr; }
  ~Object() { free(); }
  // Inline, as free and the simple initialisers: the parser runs them
  // several times per token.
  Object(Object &&other) noexcept : type(other.type), u(other.u) {
    other.type = objNone;
    other.u.ptr = nullptr;
  }
  Object &operator=(Object &&other) noexcept {
    if (this != &other) {
      free();
      type = other.type;
      u = other.u;
      other.type = objNone;
      other.u.ptr = nullptr;
    }
    return *this;
  }
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  // Initialisers. initString takes the GString over; initName and initCmd copy
  // the text they are given (common names and keywords are not copied but
  // point at one shared, never-freed copy).
  Object *initBool(bool b) {
    free();
    type = objBool;
    u.booln = b;
    return this;
  }
  Object *initInt(int i) {
    free();
    type = objInt;
    u.intg = i;
    return this;
  }
  Object *initReal(double r) {
    free();
    type = objReal;
    u.real = r;
    return this;
  }
  Object *initString(GString *s);
  Object *initName(const char *name);
  Object *initName(const char *name, size_t len); // len bytes, no NUL among them
  Object *initNull() {
    free();
    type = objNull;
    return this;
  }
  Object *initArray(XRef *xref);
  Object *initDict(XRef *xref);
  Object *initDict(XRef *xref, int capacity); // room for capacity entries
  Object *initDict(Dict *dict);               // shares the dictionary
  Object *initStream(Stream *stream);         // takes the stream over
  Object *initRef(int num, int gen) {
    free();
    type = objRef;
    u.ref.num = num;
    u.ref.gen = gen;
    return this;
  }
  Object *initCmd(const char *cmd);
  Object *initCmd(const char *cmd, size_t len); // len bytes, no NUL among them
  Object *initError() {
    free();
    type = objError;
    return this;
  }
  Object *initEOF() {
    free();
    type = objEOF;
    return this;
  }
  Object *initNone() {
    free();
    return this;
  }
  Object *initPtr(WriterHeldObj *p); // not owned

  // Writes a copy into dest (released first) and returns dest.
  Object *copy(Object *dest) const;

  // Type 14 gives a copy of the writer object's value; a reference with an
  // XRef gives XRef::fetch; anything else a copy.
  Object *fetch(XRef *xref, Object *dest, int recursion = 0) const;

  // Releases the value; the type becomes none. Safe to call again.
  void free() {
    if ((1u << type) & heldTypes) freeHeld();
    type = objNone;
    u.ptr = nullptr;
  }

  // A name's text handed over, the object left none: a key Dict::add takes
  // as it is. NULL when the object is not a name.
  char *takeName();

  ObjType getType() const { return type; }
  const char *getTypeName() const;

  bool isBool() const { return type == objBool; }
  bool isInt() const { return type == objInt; }
  bool isReal() const { return type == objReal; }
  bool isNum() const { return type == objInt || type == objReal; }
  bool isString() const { return type == objString; }
  bool isName() const { return type == objName; }
  bool isNull() const { return type == objNull; }
  bool isArray() const { return type == objArray; }
  bool isDict() const { return type == objDict; }
  bool isStream() const { return type == objStream; }
  bool isRef() const { return type == objRef; }
  bool isCmd() const { return type == objCmd; }
  bool isError() const { return type == objError; }
  bool isEOF() const { return type == objEOF; }
  bool isNone() const { return type == objNone; }
  bool isPtr() const { return type == objPtr; }

  bool isName(const char *name) const;
  bool isDict(const char *dictType) const;
  bool isStream(const char *dictType) const;
  bool isCmd(const char *cmd) const;

  // Accessors; the caller has tested the type.
  bool getBool() const { return u.booln; }
  int getInt() const { return u.intg; }
  double getReal() const { return u.real; }
  double getNum() const { return type == objInt ? static_cast<double>(u.intg) : u.real; }
  GString *getString() const { return u.string; }
  char *getName() const { return u.name; }
  Array *getArray() const { return u.array; }
  Dict *getDict() const { return u.dict; }
  Stream *getStream() const { return u.stream; }
  Ref getRef() const { return u.ref; }
  int getRefNum() const { return u.ref.num; }
  int getRefGen() const { return u.ref.gen; }
  char *getCmd() const { return u.cmd; }
  WriterHeldObj *getPtr() const { return u.xpdobj; }

  // For type 14: the number pair under which the writer object is known in
  // the document, and the pair it receives in the file being written.
  int getPtrNum() const;
  int getPtrGen() const;
  Ref getPtrRef() const;
  int getPtrNumNew() const;
  int getPtrGenNew() const;

  // Array helpers.
  int arrayGetLength() const;
  void arrayAdd(Object *elem);
  Object *arrayGet(int i, Object *obj, int recursion = 0) const;
  Object *arrayGetNF(int i, Object *obj) const;

  // Dictionary helpers.
  int dictGetLength() const;
  void dictAdd(char *key, Object *val); // takes a gmalloc'd key over
  void dictSet(const char *key, Object *val);
  bool dictIs(const char *dictType) const;
  Object *dictLookup(const char *key, Object *obj, int recursion = 0) const;
  Object *dictLookupNF(const char *key, Object *obj) const;
  char *dictGetKey(int i) const;
  Object *dictGetVal(int i, Object *obj) const;
  Object *dictGetValNF(int i, Object *obj) const;
  // Dict's typed lookups on a dictionary object; anything else holds none of
  // the keys.
  int lookupInt(const char *key, int def) const;
  double lookupNum(const char *key, double def) const;
  bool lookupBool(const char *key, bool def) const;
  std::optional<int> lookupInt(const char *key) const;
  std::optional<double> lookupNum(const char *key) const;
  std::optional<bool> lookupBool(const char *key) const;
  std::string lookupName(const char *key, const char *def = "") const;
  bool lookupNumbers(const char *key, int n, double *out) const;

  // Stream helpers.
  bool streamIs(const char *dictType) const;
  void streamReset();
  void streamClose();
  int streamGetChar();
  int streamLookChar();
  int streamGetPos();
  void streamSetPos(unsigned int pos, int dir = 0);
  Dict *streamGetDict() const;

  // Debug text in PDF-like syntax.
  void print(FILE *f = stdout) const;

private:
  // The types whose value owns or shares memory that free releases.
  static constexpr unsigned heldTypes =
      1u << objString | 1u << objName | 1u << objArray | 1u << objDict | 1u << objStream | 1u << objCmd;
  void freeHeld();

  ObjType type;
  union {
    bool booln;
    int intg;
    double real;
    GString *string;
    char *name;
    Array *array;
    Dict *dict;
    Stream *stream;
    Ref ref;
    char *cmd;
    WriterHeldObj *xpdobj;
    void *ptr;
  } u;
};

#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
