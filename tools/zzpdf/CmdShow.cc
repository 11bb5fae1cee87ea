// zzpdf show: one object in PDF syntax.

#include <cstdio>
#include <cstring>

#include "Commands.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"

namespace zzpdf {

// Writes a single object in PDF syntax to stdout, optionally followed by its stream data. cmdShow
// finds the object, then printObject and printDict call each other to walk arrays and
// dictionaries, with printString and printName handling the escapes. Nested references are printed
// as references and not followed, so the walk stays inside the one object even where objects point
// at each other.
void printString(const GString *s, FILE *f) {
  const char *p = s->getCString();
  int n = s->getLength();
  // One control byte other than newline, return or tab, or one byte from 0x7f up, turns the whole
  // string into hex: an "a" followed by 0x80 comes out as <6180>.
  bool binary = false;
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') binary = true;
    if (c >= 0x7f) binary = true;
  }
  if (binary) {
    std::fputc('<', f);
    for (int i = 0; i < n; ++i) std::fprintf(f, "%02x", static_cast<unsigned char>(p[i]));
    std::fputc('>', f);
    return;
  }
  std::fputc('(', f);
  for (int i = 0; i < n; ++i) {
    char c = p[i];
    switch (c) {
    case '(':
    case ')':
    case '\\':
      std::fputc('\\', f);
      std::fputc(c, f);
      break;
    case '\n': std::fputs("\\n", f); break;
    case '\r': std::fputs("\\r", f); break;
    case '\t': std::fputs("\\t", f); break;
    default: std::fputc(c, f);
    }
  }
  std::fputc(')', f);
}

void printName(const char *name, FILE *f) {
  std::fputc('/', f);
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) {
    // Bytes that would end or alter a name are written as # and two hex digits, so "A B" becomes
    // /A#20B. The # is itself escaped because it starts such a sequence.
    if (*p <= 0x20 || *p >= 0x7f || std::strchr("#()<>[]{}/%", *p)) {
      std::fprintf(f, "#%02x", *p);
    } else {
      std::fputc(*p, f);
    }
  }
}

void printObject(const Object &o, FILE *f, int depth);

// Entries are indented one step deeper than the closing brackets: two spaces against none at depth
// 0. An empty dictionary stays on one line as "<< >>".
void printDict(Dict *d, FILE *f, int depth) {
  std::fputs("<<", f);
  for (int i = 0; i < d->getLength(); ++i) {
    std::fputc('\n', f);
    for (int k = 0; k <= depth; ++k) std::fputs("  ", f);
    printName(d->getKey(i), f);
    std::fputc(' ', f);
    Object v;
    // Fetches the value without resolving it, so a reference arrives as objRef.
    d->getValNF(i, &v);
    printObject(v, f, depth + 1);
  }
  std::fputs(d->getLength() ? "\n" : " ", f);
  for (int k = 0; k < depth && d->getLength(); ++k) std::fputs("  ", f);
  std::fputs(">>", f);
}

void printObject(const Object &o, FILE *f, int depth) {
  switch (o.getType()) {
  case objBool: std::fputs(o.getBool() ? "true" : "false", f); break;
  case objInt: std::fprintf(f, "%d", o.getInt()); break;
  case objReal: std::fprintf(f, "%g", o.getReal()); break;
  case objString: printString(o.getString(), f); break;
  case objName: printName(o.getName(), f); break;
  case objNull: std::fputs("null", f); break;
  case objArray:
    std::fputc('[', f);
    for (int i = 0; i < o.arrayGetLength(); ++i) {
      if (i) std::fputc(' ', f);
      Object e;
      o.arrayGetNF(i, &e);
      printObject(e, f, depth + 1);
    }
    std::fputc(']', f);
    break;
  case objDict: printDict(o.getDict(), f, depth); break;
  // Only the dictionary is printed here; the data is left to cmdShow, which knows whether it was
  // asked for.
  case objStream:
    if (Dict *d = o.getStream()->getDict()) printDict(d, f, depth);
    break;
  case objRef: std::fprintf(f, "%d %d R", o.getRefNum(), o.getRefGen()); break;
  // Types with no syntax of their own appear as % and the type's name, which PDF reads as a
  // comment.
  default: std::fprintf(f, "%%%s", o.getTypeName()); break;
  }
}

int cmdShow(int argc, char **argv) {
  DocArgs a;
  int num = 0, gen = -1;
  if (!parseDocArgs(argc, argv, &a) || a.nPositional < 1 || !parseInt(a.positional[0], &num) ||
      (a.nPositional == 2 && !parseInt(a.positional[1], &gen))) {
    std::fprintf(stderr, "usage: zzpdf show FILE NUM [GEN] [-p PASSWORD] [--raw|--decoded]\n");
    return 2;
  }
  int code;
  std::unique_ptr<PDFDoc> doc = openDoc(a, &code);
  if (!doc) return code;
  XRef *xref = doc->getXRef();
  // No GEN was given. The entry's generation is used only for uncompressed objects, since those
  // held in object streams have generation 0 by the PDF standard.
  if (gen < 0) {
    XRefEntry *e = xref->getEntry(num);
    gen = e && e->type == xrefEntryUncompressed ? e->gen : 0;
  }
  Object obj;
  xref->fetch(num, gen, &obj);
  // A null object that has an entry is printed as null; it is reported as not found only when
  // there is no entry either.
  if (obj.isNull() && !xref->getEntry(num)) {
    std::fprintf(stderr, "zzpdf: object %d %d not found\n", num, gen);
    return 1;
  }
  std::printf("%d %d obj\n", num, gen);
  printObject(obj, stdout, 0);
  std::printf("\n");
  if (obj.isStream() && (a.raw || a.decoded)) {
    // With both flags given, --raw wins.
    Stream *s = a.raw ? obj.getStream()->getUndecodedStream() : obj.getStream();
    std::printf("stream\n");
    s->reset();
    char buf[4096];
    int n;
    while ((n = s->getBlock(buf, sizeof(buf))) > 0) {
      // Written by count, since stream data may contain zero bytes.
      std::fwrite(buf, 1, static_cast<size_t>(n), stdout);
    }
    s->close();
    std::printf("\nendstream\n");
  }
  std::printf("endobj\n");
  return 0;
}

} // namespace zzpdf
