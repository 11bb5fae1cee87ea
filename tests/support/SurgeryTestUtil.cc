/*
 * Builds small PDFs as strings, edits them through the exporter and the incremental writer, and
 * reads the results back as short texts that a test can compare. Edited owns the folder, the input
 * file and the open document; the editing steps work on that live document, and save() turns its
 * state into bytes. Those bytes are then reopened from scratch, by this library and by qpdf, and
 * qpdfDisagrees compares the two readings. The text forms, such as page markers, field names and
 * content layouts, are deterministic, so a plain string comparison is enough.
 */
#include "SurgeryTestUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "Json.h"
#include "PdfBuilder.h"
#include "diDAZWriter/Encoder/CEncoder.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"
#include "util/GString.h"

namespace stest {

namespace {

// Up to six significant digits without trailing zeros: 200.0 gives 200 and 0.25 gives 0.25.
std::string num(double d) {
  char buf[64];
  snprintf(buf, sizeof buf, "%g", d);
  return buf;
}

} // namespace

// The widget, object 21, is listed both in the page's /Annots and in the form's /Fields, so one
// object is reached by two paths when the page is edited.
std::string squareAndFieldPage() {
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 100 0 R /Annots [20 0 R 21 0 R] >>";
  objects[100] = zztest::PdfBuilder::streamBody("", "0 0 1 rg 10 10 180 280 re f");
  objects[20] = "<< /Type /Annot /Subtype /Square /Rect [20 30 60 90] /C [1 0 0] /F 4 /P 3 0 R >>";
  objects[21] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /Rect [100 200 180 220] /F 4 "
                "/P 3 0 R >>";
  objects[30] = "<< /Fields [21 0 R] >>";
  return zztest::PdfBuilder::documentWith(1, "/AcroForm 30 0 R", objects);
}

// nestedDocument searches this text for "/Parent 2 0 R" and replaces it, so the spelling of that
// entry has to stay as it is.
std::string pageBody(int k, const std::string &extra) {
  return "<</Type/Page/Parent 2 0 R/ZZ(p" + std::to_string(k) + ")/Contents " + std::to_string(1000 + k) + " 0 R" +
         extra + ">>";
}

// With n = 3 the pages are objects 3, 4 and 5 and their contents 1001, 1002 and 1003. The content
// streams are written even for a page whose body is replaced, so a replacement can still refer to
// its stream. The media box sits on the root node, so a page body without one inherits it.
std::string pagesDocument(int n, const std::map<int, std::string> &objects, const std::string &catalogExtra,
                          const std::string &rootExtra) {
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R" + catalogExtra + ">>", 1);
  std::string kids;
  for (int k = 1; k <= n; ++k) kids += std::to_string(k + 2) + " 0 R ";
  b.addObject(
      "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(n) + "/MediaBox[0 0 200 300]" + rootExtra + ">>", 2);
  for (int k = 1; k <= n; ++k) {
    auto it = objects.find(k + 2);
    b.addObject(it != objects.end() ? it->second : pageBody(k), k + 2);
    b.addStream("", "0 0 " + std::to_string(k) + " 10 re f", 1000 + k);
  }
  for (const auto &o : objects) {
    // Page replacements were written in the loop above; adding them here again would define the
    // number twice.
    if (o.first >= 3 && o.first <= n + 2) continue;
    b.addObject(o.second, o.first);
  }
  return b.finishClassic("/Root 1 0 R");
}

//------------------------------------------------------------------------
// Edited documents
//------------------------------------------------------------------------

Edited::Edited(const std::string &bytes) {
  // The bytes must be on disk before EditedFile is given the path. Since tmp is declared before
  // file, the document is destroyed before its folder is removed.
  inPath = tmp.write("in.pdf", bytes);
  file = std::make_unique<wtest::EditedFile>(inPath);
}

XRef *Edited::xref() { return file->doc->getXRef(); }

XDiDAZWriter *Edited::writer() { return file->writer; }

// The counter gives a new name on each call, so earlier saves stay on disk and several states of
// one document can be compared. The checks are non-fatal: if no file was written, the bytes are
// "<missing>" and the later checks report that too.
std::string Edited::save(std::string *whole) {
  const std::string out = tmp.file("saved" + std::to_string(++saves) + ".pdf");
  EXPECT_EQ(file->exporter.SaveIncremental(out.c_str(), 0), 1);
  const std::string bytes = zztest::TempDir::read(out);
  EXPECT_EQ(wtest::qpdfCheck(bytes), "");
  EXPECT_EQ(qpdfDisagrees(bytes), "");
  // The full rewrite starts from the saved bytes and not from the live document, so it also shows
  // that the update can be read and written again.
  if (whole) {
    auto w = wtest::attach(bytes);
    w->SetCleanOption(1);
    *whole = wtest::writeChecked(*w);
    EXPECT_EQ(qpdfDisagrees(*whole), "");
  }
  return bytes;
}

// A document that fails to open is reported but still returned, so a caller must be ready for one
// that is not ok.
std::unique_ptr<PDFDoc> openFile(const std::string &path) {
  auto doc = std::make_unique<PDFDoc>(new GString(path.c_str()));
  EXPECT_TRUE(doc->isOk()) << path;
  return doc;
}

//------------------------------------------------------------------------
// Reading documents back
//------------------------------------------------------------------------

std::string pageMarkers(PDFDoc *doc) {
  std::string out;
  Catalog *cat = doc->getCatalog();
  for (int i = 1; i <= cat->getNumPages(); ++i) {
    Ref *r = cat->getPageRef(i);
    Object page, zz;
    std::string m = "?";
    // The conditions are chained so that a page that is no dictionary, or whose /ZZ is missing or
    // no string, keeps the "?" and its place in the list: "p1 ? p3".
    if (r && doc->getXRef()->fetch(r->num, r->gen, &page)->isDict() && page.dictLookup("ZZ", &zz)->isString()) {
      m = zz.getString()->getCString();
    }
    out += (out.empty() ? "" : " ") + m;
  }
  return out;
}

std::string pageMarkers(const std::string &bytes) {
  auto doc = wtest::openBytes(bytes);
  // The placeholder keeps an unreadable file apart from a document without pages, which gives an
  // empty text.
  return doc->isOk() ? pageMarkers(doc.get()) : "<not ok>";
}

namespace {

// Walks the field tree depth first, passing the name so far down as prefix: /T (b) below /T (a)
// gives a.b. A node without /T keeps its parent's name, so a field with two unnamed kids is listed
// twice. A node with no kids, or an empty /Kids, counts as a leaf. The depth limit ends the walk
// when /Kids leads back to an ancestor.
void collectFields(XRef *xref, Object &kids, const std::string &prefix, int depth, std::vector<std::string> *out) {
  if (!kids.isArray() || depth > 32) return;
  for (int i = 0; i < kids.arrayGetLength(); ++i) {
    Object node, t, sub;
    if (!kids.arrayGet(i, &node)->isDict()) continue;
    std::string name = prefix;
    if (node.dictLookup("T", &t)->isString()) {
      std::unique_ptr<GString> u(PDFStrToUTF8Str(t.getString()));
      name = prefix.empty() ? u->getCString() : prefix + "." + u->getCString();
    }
    if (node.dictLookup("Kids", &sub)->isArray() && sub.arrayGetLength() > 0) {
      collectFields(xref, sub, name, depth + 1, out);
    } else {
      out->push_back(name);
    }
  }
}

// Takes a copy to sort, so two lists of the same names give the same text whatever order the trees
// were walked in; duplicates are kept.
std::string joined(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  std::string out;
  for (const std::string &s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

// qpdf's objects by "N G R".
struct QpdfObjects {
  // The pointers lead into the parsed JSON, which must outlive this map.
  std::map<std::string, const zztest::JsonValue *> byRef;
  // Follows reference strings such as "7 0 R" to the object they name, at most four hops, so that
  // references in a circle end. A string that names no known object gives null; a value of another
  // kind is returned as it is.
  const zztest::JsonValue *value(const zztest::JsonValue *v) const {
    for (int hops = 0; v && v->kind == zztest::JsonValue::String && hops < 4; ++hops) {
      auto it = byRef.find(v->text);
      if (it == byRef.end()) return nullptr;
      v = it->second;
    }
    return v;
  }
  // The key on the node or its nearest ancestor, resolved.
  const zztest::JsonValue *inherited(const std::string &ref, const std::string &key) const {
    // A key found on the node itself wins over its ancestors. A page without /MediaBox below node
    // 7 is followed by 7 and then by the root until the key turns up; the limit of 64 stops a
    // /Parent chain that loops.
    auto it = byRef.find(ref);
    const zztest::JsonValue *node = it == byRef.end() ? nullptr : it->second;
    for (int depth = 0; node && depth < 64; ++depth) {
      if (const zztest::JsonValue *v = node->get(key)) return value(v);
      const zztest::JsonValue *parent = node->get("/Parent");
      node = parent ? value(parent) : nullptr;
    }
    return nullptr;
  }
};

} // namespace

std::string fieldNames(PDFDoc *doc) {
  XRef *xref = doc->getXRef();
  Object cat, form, fields;
  std::vector<std::string> names;
  // A document without a form, or whose /Fields is no array, ends with an empty list and so an
  // empty text.
  if (xref->fetch(xref->getRootNum(), xref->getRootGen(), &cat)->isDict() &&
      cat.dictLookup("AcroForm", &form)->isDict() && form.dictLookup("Fields", &fields)->isArray()) {
    collectFields(xref, fields, "", 0, &names);
  }
  return joined(names);
}

// Returns at the first difference, with a text that names the page or the fields. The order of the
// checks matters: the page counts are compared before the pages are indexed, so each index is
// valid in both readings.
std::string qpdfDisagrees(const std::string &bytes) {
  // Without qpdf there is nothing to compare with, and the result is the same as for agreement.
  if (!wtest::haveQpdf()) return "";
  zztest::TempDir dir;
  const std::string path = dir.write("json.pdf", bytes);
  std::string text;
  const int code =
      wtest::runQpdf({"--json", "--json-key=pages", "--json-key=acroform", "--json-key=qpdf", path}, &text);
  // Warnings go to standard error, after the JSON.
  const size_t end = text.rfind("\n}");
  if (code != 0 || end == std::string::npos) return "qpdf --json failed:\n" + text;
  zztest::JsonValue json;
  std::string err;
  // The search matched the newline before the closing brace, so end + 2 keeps both characters and
  // cuts off what follows.
  if (!zztest::parseJson(text.substr(0, end + 2), &json, &err)) return "bad JSON: " + err;
  QpdfObjects objs;
  const zztest::JsonValue *q = json.get("qpdf");
  // The objects are in the second element of this array, under keys such as "obj:3 0 R"; cutting
  // the four-character prefix leaves the text that references use.
  if (!q || q->items.size() < 2) return "no objects";
  for (const auto &m : q->items[1].members) {
    if (m.key.rfind("obj:", 0) == 0) objs.byRef[m.key.substr(4)] = m.value.get("value");
  }
  auto doc = wtest::openBytes(bytes);
  if (!doc->isOk()) return "does not reopen";
  Catalog *cat = doc->getCatalog();
  const zztest::JsonValue *pages = json.get("pages");
  if (!pages || (int)pages->items.size() != cat->getNumPages()) {
    return "page count: qpdf " + std::to_string(pages ? pages->items.size() : 0) + ", here " +
           std::to_string(cat->getNumPages());
  }
  for (int i = 1; i <= cat->getNumPages(); ++i) {
    const zztest::JsonValue *o = pages->items[(size_t)i - 1].get("object");
    Ref *r = cat->getPageRef(i);
    const std::string ref = std::to_string(r->num) + " " + std::to_string(r->gen) + " R";
    if (!o || o->text != ref) return "page " + std::to_string(i) + ": qpdf " + (o ? o->text : "?") + ", here " + ref;
    Page *page = cat->getPage(i);
    // The library gives the effective box, while qpdf lists what the page dictionary itself holds,
    // so the inheritance has to be worked out here before the two can be compared.
    const zztest::JsonValue *box = objs.inherited(ref, "/MediaBox");
    PDFRectangle *m = page->getMediaBox();
    const double here[4] = {m->x1, m->y1, m->x2, m->y2};
    if (!box || box->items.size() != 4) return "page " + std::to_string(i) + ": no media box in qpdf";
    for (int k = 0; k < 4; ++k) {
      // A box element may itself be a reference, so it is resolved before it is read as a number.
      const zztest::JsonValue *v = objs.value(&box->items[(size_t)k]);
      if (!v || std::fabs(std::stod(v->text) - here[k]) > 1e-9) {
        return "page " + std::to_string(i) + " media box: here " + num(here[k]);
      }
    }
    const zztest::JsonValue *rot = objs.inherited(ref, "/Rotate");
    // Brings the angle into 0 to 359, since % keeps the sign: -90 becomes 270 and 450 becomes 90.
    // A missing /Rotate counts as 0.
    int r360 = rot ? ((std::stoi(rot->text) % 360) + 360) % 360 : 0;
    if (r360 != page->getRotate()) return "page " + std::to_string(i) + " rotation";
  }
  std::vector<std::string> qnames;
  // If qpdf reports no form, the list stays empty, which agrees only with a document that has no
  // fields here either.
  if (const zztest::JsonValue *form = json.get("acroform")) {
    if (const zztest::JsonValue *fields = form->get("fields")) {
      for (const auto &f : fields->items) {
        if (const zztest::JsonValue *n = f.get("fullname")) qnames.push_back(n->text);
      }
    }
  }
  const std::string ours = fieldNames(doc.get()), theirs = joined(qnames);
  if (ours != theirs) return "fields: qpdf [" + theirs + "], here [" + ours + "]";
  return "";
}

//------------------------------------------------------------------------
// Editing steps
//------------------------------------------------------------------------

std::string nestedDocument(const std::string &nodeA, const std::string &nodeB, const std::map<int, std::string> &more) {
  // The same numbering as pagesDocument, with two nodes between the root and the pages, so
  // attributes can be inherited from 7, from 8 or from the root.
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[7 0 R 8 0 R]/Count 3/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Pages/Parent 2 0 R/Kids[3 0 R 4 0 R]/Count 2" + nodeA + ">>", 7);
  b.addObject("<</Type/Pages/Parent 2 0 R/Kids[5 0 R]/Count 1" + nodeB + ">>", 8);
  for (int k = 1; k <= 3; ++k) {
    auto it = more.find(k + 2);
    // A replacement body must contain "/Parent 2 0 R" as well: its 13 characters are exchanged for
    // the real parent, and the replace throws if the text is not found.
    std::string body = it != more.end() ? it->second : stest::pageBody(k);
    // Pages 1 and 2 hang below 7, page 3 below 8.
    body.replace(body.find("/Parent 2 0 R"), 13, k < 3 ? "/Parent 7 0 R" : "/Parent 8 0 R");
    b.addObject(body, k + 2);
    b.addStream("", "0 0 1 rg 0 0 " + std::to_string(20 * k) + " 40 re f", 1000 + k);
  }
  for (const auto &o : more) {
    if (o.first < 3 || o.first > 5) b.addObject(o.second, o.first);
  }
  return b.finishClassic("/Root 1 0 R");
}

int insertEmptyPage(Edited &e, int after) {
  Catalog *cat = e.doc()->getCatalog();
  // Inserting at the front, after = 0, takes page 1 as the model, and a number past the end takes
  // the last page. The document needs at least one page.
  Page *like = cat->getPage(std::clamp(after, 1, cat->getNumPages()));
  XPDObj *page = e.writer()->NewObject();
  Object d, v, procset;
  d.initDict(e.xref());
  d.dictSet("Type", v.initName("Page"));
  // Shows the inserted page in pageMarkers, for example "p1 new p2".
  d.dictSet("ZZ", v.initString(new GString("new")));
  PDFExporter::SetPageBox("MediaBox", e.xref(), &d, like->getMediaBox());
  PDFExporter::SetPageBox("CropBox", e.xref(), &d, like->getCropBox());
  d.dictSet("Rotate", v.initInt(like->getRotate()));
  Object res;
  res.initDict(e.xref());
  procset.initArray(e.xref());
  procset.arrayAdd(v.initName("PDF"));
  res.dictSet("ProcSet", &procset);
  d.dictSet("Resources", &res);
  page->SetObj(&d);
  // The new record goes in with -1 as its generation, while movePage passes the generation the
  // page already has.
  return e.ex().InsertPageObjIntoCatalog(after, page->GetNum(), -1);
}

int movePage(Edited &e, int from, int to) {
  Catalog *cat = e.doc()->getCatalog();
  // Both references are copied out before the page tree changes, because the page numbers mean
  // something else after the removal.
  const Ref ref = *cat->getPageRef(from);
  const Ref anchor = *cat->getPageRef(std::max(to, 1));
  // Has to run while the page still hangs in its old place, since the attributes it inherits come
  // from the ancestors there.
  e.ex().MergeInheritablePageProperties(cat->getPage(from), ref, anchor);
  if (!e.ex().RemovePageObjFromCatalog(from)) return 0;
  // Taking out an earlier page shifts the target down by one. Moving page 1 after page 3 inserts
  // after position 2 and gives p2 p3 p1; moving page 3 after page 1 needs no correction and gives
  // p1 p3 p2.
  return e.ex().InsertPageObjIntoCatalog(from < to ? to - 1 : to, ref.num, ref.gen);
}

// The copy becomes a record of its own first, then gets inherited properties, contents and
// annotations, and is put into the page tree last. If the contents cannot be copied, the function
// returns 0 and the tree is left without the new page. b = 0 means the front, with page 1 as the
// anchor.
int duplicatePage(Edited &e, int a, int b) {
  Catalog *cat = e.doc()->getCatalog();
  const Ref ref = *cat->getPageRef(a);
  Object page, copy;
  e.xref()->fetch(ref.num, ref.gen, &page);
  XPDObj *dup = e.writer()->NewObject();
  dup->SetObj(e.ex().CopyObjectRecursiveNF(e.xref(), page, &copy, nullptr));
  e.ex().MergeInheritablePageProperties(cat->getPage(a), {dup->GetNum(), -1}, *cat->getPageRef(std::max(b, 1)));
  if (!e.ex().CopyPageContents(page, dup)) return 0;
  e.ex().CopyPageAnnots(page, dup);
  return e.ex().InsertPageObjIntoCatalog(b, dup->GetNum(), -1);
}

// A new content stream of the destination holding text.
namespace {

Object *newStream(Edited &e, const std::string &text, Object *out) {
  // The text goes through the encoder chain, and closing the chain gives the stream that the new
  // record holds. out becomes a pointer to that record, ready to be set as a dictionary value.
  CEncoder *chain = e.ex().OpenStreamEncoder((Object *)nullptr, 0);
  chain->Encode((unsigned char *)text.data(), (long)text.size());
  XPDObj *rec = e.writer()->NewObject();
  Object s;
  s.initStream(e.ex().CloseStreamEncoder(chain));
  rec->SetObj(&s);
  return out->initPtr(rec);
}

} // namespace

XPDObj *recordOf(Edited &e, int num) { return e.writer()->FindPDObj(num, -1, nullptr, 0); }

void placeForm(Edited &e, int n, int num) {
  Ref *r = e.doc()->getCatalog()->getPageRef(n);
  XPDObj *page = e.writer()->TouchObject(r->num, r->gen);
  // A fatal assertion returns from this helper only; the calling test goes on and has to check for
  // failure itself.
  ASSERT_NE(page, nullptr);
  Object contents, res, xobjs, f;
  page->GetObj()->dictSet("Contents", newStream(e, "/ZZF Do", &contents));
  res.initDict(e.xref());
  xobjs.initDict(e.xref());
  xobjs.dictSet("ZZF", f.initPtr(recordOf(e, num)));
  res.dictSet("XObject", &xobjs);
  // Replaces the page's resources outright, including inherited ones, so /ZZF is the one name the
  // new content can use.
  page->GetObj()->dictSet("Resources", &res);
}

// References are printed and not followed, so a dictionary with a /Parent entry cannot lead into
// endless recursion. A pointer to a writer's record prints as "ptr" and a stream as "stream",
// without their contents. A page dictionary might read <</Type /Page /Parent 2 0 R>>.
std::string valueText(Object &o) {
  switch (o.getType()) {
  case objBool: return o.getBool() ? "true" : "false";
  case objInt: return std::to_string(o.getInt());
  case objReal: return num(o.getReal());
  // Uses the stored length, so zero bytes inside the string are kept; parentheses are not escaped.
  case objString: return "(" + std::string(o.getString()->getCString(), (size_t)o.getString()->getLength()) + ")";
  case objName: return std::string("/") + o.getName();
  case objNull: return "null";
  case objRef: return std::to_string(o.getRefNum()) + " " + std::to_string(o.getRefGen()) + " R";
  case objPtr: return "ptr";
  case objArray: {
    std::string s = "[";
    for (int i = 0; i < o.arrayGetLength(); ++i) {
      Object e;
      o.arrayGetNF(i, &e);
      s += (i ? " " : "") + valueText(e);
    }
    return s + "]";
  }
  case objDict: {
    std::string s = "<<";
    for (int i = 0; i < o.dictGetLength(); ++i) {
      Object e;
      o.dictGetValNF(i, &e);
      s += std::string("/") + o.dictGetKey(i) + " " + valueText(e) + (i + 1 < o.dictGetLength() ? " " : "");
    }
    return s + ">>";
  }
  case objStream: return "stream";
  default: return "?";
  }
}

} // namespace stest

namespace stest {

namespace {

std::string streamText(Object &s) {
  // The angle brackets mark something that is no stream, so a null element reads "<null>" and
  // differs from an empty stream.
  if (!s.isStream()) return "<" + valueText(s) + ">";
  std::string out;
  // The reset puts the stream at its first byte; it has to come before the first getChar.
  s.streamReset();
  int c;
  while ((c = s.getStream()->getChar()) != EOF) out.push_back((char)c);
  s.streamClose();
  return out;
}

} // namespace

std::string contentLayout(PDFDoc *doc, int n) {
  Ref *r = doc->getCatalog()->getPageRef(n);
  Object page, contents;
  if (!r || !doc->getXRef()->fetch(r->num, r->gen, &page)->isDict()) return "<no page>";
  page.dictLookup("Contents", &contents);
  // Missing contents give an empty text, while an empty array gives "[]", so the two can be told
  // apart.
  if (contents.isNull()) return "";
  if (!contents.isArray()) return streamText(contents);
  std::string out = "[";
  for (int i = 0; i < contents.arrayGetLength(); ++i) {
    Object s;
    out += (i ? "|" : "") + streamText(*contents.arrayGet(i, &s));
  }
  return out + "]";
}

} // namespace stest
