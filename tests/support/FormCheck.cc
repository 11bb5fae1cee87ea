/*
 * Walks a document's form tree and page annotations and writes what it finds as plain text, so
 * that a test can compare one string. The link check resolves arrays through one helper, which
 * hands back the entries that are dictionaries and adds a line to the caller's output for the
 * others. The field summary reads through Fields instead, and the fixture supplies numbered object
 * texts with links crossing two areas of a page.
 */
#include "FormCheck.h"

#include <memory>
#include <set>
#include <vector>

#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/form/Fields.h"
#include "util/GString.h"

namespace zztest {

namespace {

// A link can be a plain reference or a pointer to a held object, and each kind gives its number by
// its own call. A direct value has none and yields 0.
int numOf(const Object &o) { return o.isRef() ? o.getRefNum() : o.isPtr() ? o.getPtrNum() : 0; }

// Checks the entries of an array of references; returns the dictionaries
// they lead to.
std::vector<Object> follow(XRef *xref, Object &arr, const std::string &where, std::string *out) {
  std::vector<Object> found;
  // A missing or non-array value ends the loop at once, so callers may pass on whatever their
  // lookup gave.
  for (int i = 0; arr.isArray() && i < arr.arrayGetLength(); ++i) {
    Object nf, d;
    arr.arrayGetNF(i, &nf);
    if (nf.fetch(xref, &d)->isDict()) {
      found.push_back(std::move(d));
    } else {
      *out += where + " " + std::to_string(numOf(nf)) + "\n";
    }
  }
  return found;
}

} // namespace

std::string danglingFormLinks(PDFDoc *doc) {
  std::string out;
  XRef *xref = doc->getXRef();
  Object *form = doc->getCatalog()->getAcroForm();
  Object fields;
  if (form && form->isDict() && form->dictLookup("Fields", &fields)->isArray()) {
    std::vector<Object> pending = follow(xref, fields, "Fields", &out);
    // Trees in tests are small; the bound only stops a loop.
    for (int budget = 10000; !pending.empty() && budget > 0; --budget) {
      // The node is moved out before pop_back destroys its slot; the pushes below may then
      // reallocate the vector freely.
      Object node = std::move(pending.back()), kids;
      pending.pop_back();
      if (!node.dictLookup("Kids", &kids)->isArray()) continue;
      for (Object &k : follow(xref, kids, "Kids", &out)) pending.push_back(std::move(k));
    }
  }
  for (int p = 1; p <= doc->getNumPages(); ++p) {
    Ref *r = doc->getCatalog()->getPageRef(p);
    Object page, annots;
    if (!r || !xref->fetch(r->num, r->gen, &page)->isDict()) continue;
    page.dictLookup("Annots", &annots);
    for (Object &a : follow(xref, annots, "Annots", &out)) {
      for (const char *key : {"Popup", "Parent", "IRT"}) {
        Object nf, d;
        // The unresolved lookup tells an absent key, which is fine, from a reference that leads
        // nowhere, which is reported.
        if (a.dictLookupNF(key, &nf)->isNull()) continue;
        if (!nf.fetch(xref, &d)->isDict()) out += std::string(key) + " " + std::to_string(numOf(nf)) + "\n";
      }
    }
  }
  return out;
}

std::string fieldSummary(PDFDoc *doc) {
  Fields fields(doc);
  std::string out;
  for (int i = 0; i < fields.getNumFields(); ++i) {
    Field *f = fields.getField(i);
    std::string name;
    // UTF-16BE after its mark; the tests' names are ASCII.
    const GString *n = f->getName();
    // Bytes 0 and 1 are the mark and byte 2 the first high byte, so the low bytes sit at 3, 5, 7:
    // FE FF 00 73 00 6F gives "so".
    for (int k = 3; n && k < n->getLength(); k += 2) name += n->getChar(k);
    Object d;
    Ref r = f->getRef();
    // The string from getValue is owned here; a field whose object is not a dictionary prints an
    // empty value.
    std::unique_ptr<GString> v(doc->getXRef()->fetch(r.num, r.gen, &d)->isDict() ? f->getValue(d.getDict()) : nullptr);
    out += (out.empty() ? "" : " ") + name + "=" + (v ? v->getCString() : "") + "/" + std::to_string(f->getNumAnnots());
  }
  return out;
}

FormLinksFixture formLinksFixture() {
  const std::string in = "/Rect[10 10 90 90]", out = "/Rect[110 110 190 190]";
  FormLinksFixture f;
  f.catalogEntries = "/AcroForm<</Fields[10 0 R 11 0 R 20 0 R]>>";
  f.annots = "[10 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 18 0 R 19 0 R 21 0 R 22 0 R 23 0 R 24 0 R 25 0 R 26 0 "
             "R 27 0 R 28 0 R 29 0 R 30 0 R]";
  f.objects = {
      {10, "<</Type/Annot/Subtype/Widget/FT/Tx/T(solo)/V(one)/P 3 0 R" + out + ">>"},
      {11, "<</FT/Tx/T(pair)/V(two)/Kids[12 0 R 13 0 R]>>"},
      {12, "<</Type/Annot/Subtype/Widget/Parent 11 0 R/P 3 0 R" + in + ">>"},
      {13, "<</Type/Annot/Subtype/Widget/Parent 11 0 R/P 3 0 R" + out + ">>"},
      {20, "<</FT/Tx/T(lone)/V(three)/Kids[14 0 R]>>"},
      {14, "<</Type/Annot/Subtype/Widget/Parent 20 0 R/P 3 0 R" + out + ">>"},
      {15, "<</Type/Annot/Subtype/Widget/FT/Tx/T(stray)/P 3 0 R" + out + ">>"},
      {16, "<</Type/Annot/Subtype/Square" + out + ">>"},
      {17, "<</Type/Annot/Subtype/Text/Popup 18 0 R" + in + ">>"},
      {18, "<</Type/Annot/Subtype/Popup/Parent 17 0 R" + out + ">>"},
      {19, "<</Type/Annot/Subtype/Text/Popup 21 0 R" + out + ">>"},
      {21, "<</Type/Annot/Subtype/Popup/Parent 19 0 R" + in + ">>"},
      {22, "<</Type/Annot/Subtype/Text/IRT 23 0 R" + in + ">>"},
      {23, "<</Type/Annot/Subtype/Text" + out + ">>"},
      {24, "<</Type/Annot/Subtype/Text/Popup 25 0 R" + out + ">>"},
      {25, "<</Type/Annot/Subtype/Popup/Parent 24 0 R" + out + ">>"},
      {26, "<</Type/Annot/Subtype/Text/IRT 24 0 R" + out + ">>"},
      {27, "<</Type/Annot/Subtype/Text/IRT 28 0 R/RT/Group" + in + ">>"},
      {28, "<</Type/Annot/Subtype/Text" + out + ">>"},
      {29, "<</Type/Annot/Subtype/Popup/Parent 30 0 R" + in + ">>"},
      {30, "<</Type/Annot/Subtype/Text" + out + ">>"},
  };
  for (auto &[num, text] : f.objects) {
    // Position 2 is just after the two opening brackets, so object 16 begins with
    // /NM(16)/Type/Annot. Objects 11 and 20 are fields without that type and get no /NM.
    if (text.find("/Type/Annot") != std::string::npos) text.insert(2, "/NM(" + std::to_string(num) + ")");
  }
  return f;
}

} // namespace zztest
