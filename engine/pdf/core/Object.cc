/*
 * Implements a tagged value: type tells which member of u is live and how it must be released. The
 * init methods release the old value and store a new one, copy and fetch fill another Object, and
 * freeHeld gives up what is held. Strings and streams have a single owner, arrays and dictionaries
 * are shared by reference count, and name texts are either shared common ones or private copies.
 * The remaining methods pass calls on to the Array, Dict or Stream held; most of them rely on the
 * caller having checked the type.
 */
#include "pdf/core/Object.h"

#include <cstring>
#include <utility>

#include "pdf/core/CommonNamesInternal.h"
#include "pdf/core/WriterHooks.h"

#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"

namespace {

// Text of a name or keyword: the shared copy of a common one, else a copy.
char *nameText(const char *s, size_t len) {
  // The const_cast only fits the type of u.name: shared text must not be written to or freed.
  if (const char *common = findCommonName(s, len)) return const_cast<char *>(common);
  char *copy = static_cast<char *>(gmalloc(static_cast<int>(len) + 1));
  memcpy(copy, s, len);
  copy[len] = '\0';
  return copy;
}

// NULL reads as the empty name, as copyString has it.
char *copyNameText(const char *s) {
  if (!s) s = "";
  // A text that already is a shared one is used as it stands, without a search or a copy.
  return isCommonName(s) ? const_cast<char *>(s) : nameText(s, strlen(s));
}

// Every release of a name or keyword text must come through here, since gfree may only get the
// copies made by nameText.
void freeNameText(char *s) {
  if (!isCommonName(s)) gfree(s);
}

// Indexed by type in getTypeName, so the order must match the type enumeration, with objPtr last.
const char *const objTypeNames[] = {
    "boolean", "integer", "real", "string", "name", "null", "array",  "dictionary",
    "stream",  "ref",     "cmd",  "error",  "eof",  "none", "xpdobj",
};

} // namespace

// Takes s over without copying it.
Object *Object::initString(GString *s) {
  // Without this test, setting the string already held would free it and then keep the dangling
  // pointer.
  if (type == objString && u.string == s) return this;
  free();
  type = objString;
  u.string = s;
  return this;
}

Object *Object::initName(const char *name) {
  char *copy = copyNameText(name); // before free: name may be our own text
  free();
  type = objName;
  u.name = copy;
  return this;
}

Object *Object::initName(const char *name, size_t len) {
  // Copied before free, as name may point into the text this object holds.
  char *copy = nameText(name, len);
  free();
  type = objName;
  u.name = copy;
  return this;
}

Object *Object::initArray(XRef *xref) {
  free();
  type = objArray;
  u.array = new Array(xref);
  return this;
}

Object *Object::initDict(XRef *xref) {
  free();
  type = objDict;
  u.dict = new Dict(xref);
  return this;
}

Object *Object::initDict(XRef *xref, int capacity) {
  free();
  type = objDict;
  u.dict = new Dict(xref, capacity);
  return this;
}

// Shares dict by adding a reference; the caller keeps its own. If this object holds the only
// reference to the same dict, the count goes 1, 2, 1 and the dictionary survives.
Object *Object::initDict(Dict *dict) {
  dict->incRef(); // before free: dict may be the one we hold
  free();
  type = objDict;
  u.dict = dict;
  return this;
}

// Takes the stream over; the same-pointer test guards against deleting it just before it is
// stored.
Object *Object::initStream(Stream *stream) {
  if (type == objStream && u.stream == stream) return this;
  free();
  type = objStream;
  u.stream = stream;
  return this;
}

Object *Object::initCmd(const char *cmd) {
  char *copy = copyNameText(cmd);
  free();
  type = objCmd;
  u.cmd = copy;
  return this;
}

Object *Object::initCmd(const char *cmd, size_t len) {
  char *copy = nameText(cmd, len);
  free();
  type = objCmd;
  u.cmd = copy;
  return this;
}

// Stores the pointer only. freeHeld does nothing for this type, so the pointee must be kept alive
// elsewhere.
Object *Object::initPtr(WriterHeldObj *p) {
  free();
  type = objPtr;
  u.xpdobj = p;
  return this;
}

// Arrays and dictionaries are shared, so a change made through the copy shows in the original;
// strings, names, commands and streams get a copy of their own. The result is built in tmp and
// moved to dest last, because releasing dest's old value could destroy this object, for instance
// when it is an element of an array held by dest.
Object *Object::copy(Object *dest) const {
  if (dest == this) return dest;
  Object tmp;
  tmp.type = type;
  // tmp briefly holds the same pointers as this object; the switch must replace or count each
  // owned one before tmp is released.
  tmp.u = u;
  switch (type) {
  case objString: tmp.u.string = u.string->copy(); break;
  case objName: tmp.u.name = copyNameText(u.name); break;
  case objArray: u.array->incRef(); break;
  case objDict: u.dict->incRef(); break;
  case objStream: tmp.u.stream = u.stream->copy(); break;
  case objCmd: tmp.u.cmd = copyNameText(u.cmd); break;
  default: break;
  }
  *dest = std::move(tmp);
  return dest;
}

// Resolves one step of indirection: a writer object through its held value, a reference through
// xref. Anything else, including a reference when xref is null, is copied as it is.
Object *Object::fetch(XRef *xref, Object *dest, int recursion) const {
  if (type == objPtr) {
    Object value;
    if (Object *held = u.xpdobj ? u.xpdobj->GetObj() : nullptr) {
      // Copied rather than fetched, so a held value that is itself a reference stays one. A
      // missing value reads as null.
      held->copy(&value);
    } else {
      value.initNull();
    }
    *dest = std::move(value);
    return dest;
  }
  if (type == objRef && xref) {
    Ref r = u.ref;
    // dest may be this very object.
    Object value;
    // recursion is handed on so that the depth of nested fetches stays known to the XRef.
    xref->fetch(r.num, r.gen, &value, recursion);
    *dest = std::move(value);
    return dest;
  }
  return copy(dest);
}

// Leaves type and u as they were, so the caller must overwrite them at once or the value would be
// released twice.
void Object::freeHeld() {
  switch (type) {
  case objString: delete u.string; break;
  case objName: freeNameText(u.name); break;
  case objArray:
    // Only the holder that drops the last reference deletes the array; dictionaries work the same
    // way.
    if (u.array->decRef() == 0) delete u.array;
    break;
  case objDict:
    if (u.dict->decRef() == 0) delete u.dict;
    break;
  case objStream: delete u.stream; break;
  case objCmd: freeNameText(u.cmd); break;
  default: break;
  }
}

// Hands the text to the caller and leaves this object empty, so that it no longer frees it. The
// text may be a shared common name, so the caller must not simply gfree it; Dict::add accepts it
// as a key. Commands give nullptr.
char *Object::takeName() {
  if (type != objName) return nullptr;
  char *name = u.name;
  type = objNone;
  u.ptr = nullptr;
  return name;
}

const char *Object::getTypeName() const {
  int t = static_cast<int>(type);
  // The range test keeps a type value outside the table from indexing past it.
  return t >= 0 && t <= static_cast<int>(objPtr) ? objTypeNames[t] : "unknown";
}

bool Object::isName(const char *name) const { return type == objName && !strcmp(u.name, name); }

bool Object::isDict(const char *dictType) const { return type == objDict && u.dict->is(dictType); }

bool Object::isCmd(const char *cmd) const { return type == objCmd && !strcmp(u.cmd, cmd); }

// These getters give 0 when the object is of another type or its pointer is null, so they can be
// called on any object.
int Object::getPtrNum() const { return type == objPtr && u.xpdobj ? u.xpdobj->GetNum() : 0; }
int Object::getPtrGen() const { return type == objPtr && u.xpdobj ? u.xpdobj->GetGen() : 0; }
Ref Object::getPtrRef() const { return {getPtrNum(), getPtrGen()}; }
int Object::getPtrNumNew() const { return type == objPtr && u.xpdobj ? u.xpdobj->GetNumNew() : 0; }
int Object::getPtrGenNew() const { return type == objPtr && u.xpdobj ? u.xpdobj->GetGenNew() : 0; }

// The array, dict and stream forwarders read u without testing type; on another type they would
// take unrelated bits for a pointer.
int Object::arrayGetLength() const { return u.array->getLength(); }
void Object::arrayAdd(Object *elem) { u.array->add(elem); }
Object *Object::arrayGet(int i, Object *obj, int recursion) const { return u.array->get(i, obj, recursion); }
Object *Object::arrayGetNF(int i, Object *obj) const { return u.array->getNF(i, obj); }

int Object::dictGetLength() const { return u.dict->getLength(); }
void Object::dictAdd(char *key, Object *val) { u.dict->add(key, val); }
void Object::dictSet(const char *key, Object *val) { u.dict->set(key, val); }
bool Object::dictIs(const char *dictType) const { return u.dict->is(dictType); }
Object *Object::dictLookup(const char *key, Object *obj, int recursion) const {
  return u.dict->lookup(key, obj, recursion);
}
Object *Object::dictLookupNF(const char *key, Object *obj) const { return u.dict->lookupNF(key, obj); }
// The typed lookups do test the type: on anything but a dictionary they give def, an empty
// optional or false.
int Object::lookupInt(const char *key, int def) const { return isDict() ? u.dict->lookupInt(key, def) : def; }
double Object::lookupNum(const char *key, double def) const { return isDict() ? u.dict->lookupNum(key, def) : def; }
bool Object::lookupBool(const char *key, bool def) const { return isDict() ? u.dict->lookupBool(key, def) : def; }
std::optional<int> Object::lookupInt(const char *key) const { return isDict() ? u.dict->lookupInt(key) : std::nullopt; }
std::optional<double> Object::lookupNum(const char *key) const {
  return isDict() ? u.dict->lookupNum(key) : std::nullopt;
}
std::optional<bool> Object::lookupBool(const char *key) const {
  return isDict() ? u.dict->lookupBool(key) : std::nullopt;
}
std::string Object::lookupName(const char *key, const char *def) const {
  // def is turned into a std::string, so it must not be null.
  return isDict() ? u.dict->lookupName(key, def) : def;
}
bool Object::lookupNumbers(const char *key, int n, double *out) const {
  return isDict() && u.dict->lookupNumbers(key, n, out);
}
char *Object::dictGetKey(int i) const { return u.dict->getKey(i); }
Object *Object::dictGetVal(int i, Object *obj) const { return u.dict->getVal(i, obj); }
Object *Object::dictGetValNF(int i, Object *obj) const { return u.dict->getValNF(i, obj); }

bool Object::isStream(const char *dictType) const { return type == objStream && streamIs(dictType); }
bool Object::streamIs(const char *dictType) const {
  // A stream may have no dictionary, and then matches no type.
  Dict *dict = u.stream->getDict();
  return dict && dict->is(dictType);
}
void Object::streamReset() { u.stream->reset(); }
void Object::streamClose() { u.stream->close(); }
int Object::streamGetChar() { return u.stream->getChar(); }
int Object::streamLookChar() { return u.stream->lookChar(); }
int Object::streamGetPos() { return u.stream->getPos(); }
void Object::streamSetPos(unsigned int pos, int dir) { u.stream->setPos(pos, dir); }
Dict *Object::streamGetDict() const { return u.stream->getDict(); }

// Writes a readable form, not one meant to be parsed again: string bytes go out without escapes,
// and %g keeps six significant digits, so 1234567.0 prints as 1.23457e+06.
void Object::print(FILE *f) const {
  switch (type) {
  case objBool: fprintf(f, "%s", u.booln ? "true" : "false"); break;
  case objInt: fprintf(f, "%d", u.intg); break;
  case objReal: fprintf(f, "%g", u.real); break;
  case objString:
    fputc('(', f);
    fwrite(u.string->getCString(), 1, static_cast<size_t>(u.string->getLength()), f);
    fputc(')', f);
    break;
  case objName: fprintf(f, "/%s", u.name); break;
  case objNull: fprintf(f, "null"); break;
  case objArray: {
    fputc('[', f);
    for (int i = 0; i < u.array->getLength(); ++i) {
      if (i > 0) fputc(' ', f);
      Object elem;
      // Elements are taken unresolved, so a reference prints as 5 0 R. This also keeps objects
      // that refer to each other from causing endless recursion; dictionary values are handled
      // alike.
      u.array->getNF(i, &elem);
      elem.print(f);
    }
    fputc(']', f);
    break;
  }
  case objDict: {
    fprintf(f, "<<");
    for (int i = 0; i < u.dict->getLength(); ++i) {
      fprintf(f, " /%s ", u.dict->getKey(i));
      Object val;
      u.dict->getValNF(i, &val);
      val.print(f);
    }
    fprintf(f, " >>");
    break;
  }
  case objStream: fprintf(f, "<stream>"); break;
  case objRef: fprintf(f, "%d %d R", u.ref.num, u.ref.gen); break;
  case objCmd: fprintf(f, "%s", u.cmd); break;
  case objError: fprintf(f, "<error>"); break;
  case objEOF: fprintf(f, "<EOF>"); break;
  case objNone: fprintf(f, "<none>"); break;
  case objPtr: break;
  }
}
