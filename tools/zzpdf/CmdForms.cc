// zzpdf fields, fill and annot-edit: the form fields as the engine reads
// them, a field filled and its widgets drawn anew, and one annotation moved,
// resized or restyled with a new appearance; edits are saved as an
// incremental update.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/form/Fields.h"
#include "text/WideString.h"
#include "util/GList.h"

namespace zzpdf {

namespace {

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string utf8(const GString *s) {
  if (!s || s->getLength() == 0) return "";
  std::unique_ptr<wchar_t[]> w(PDFStrToWStr(s));
  std::unique_ptr<GString> u(w ? WStrToUTF8Str(w.get()) : nullptr);
  return u ? std::string(u->getCString(), (size_t)u->getLength()) : "";
}

std::unique_ptr<wchar_t[]> wide(const char *utf8Text) { return std::unique_ptr<wchar_t[]>(UTF8StrToWStr(utf8Text)); }

Dict *acroFormOf(PDFDoc *doc) {
  Object *af = doc->getCatalog()->getAcroForm();
  return af && af->isDict() ? af->getDict() : nullptr;
}

// The field's dictionary as the document (or the writer) serves it now.
Object *fieldObject(PDFDoc *doc, Field *f, Object *out) {
  return doc->getXRef()->fetch(f->getRef().num, f->getRef().gen, out);
}

std::string valueText(PDFDoc *doc, Field *f) {
  Object d;
  if (!fieldObject(doc, f, &d)->isDict()) return "-";
  std::unique_ptr<GString> v(f->getValue(d.getDict()));
  if (!v) return "-";
  return f->isType("Btn") ? std::string(v->getCString(), (size_t)v->getLength()) : utf8(v.get());
}

std::string selection(PDFDoc *doc, Field *f) {
  Object d;
  if (!fieldObject(doc, f, &d)->isDict()) return "-";
  const int n = f->getChSel(d.getDict(), nullptr, 0);
  if (n <= 0) return "-";
  std::vector<int> sel((size_t)n, -1);
  f->getChSel(d.getDict(), sel.data(), n);
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(sel[(size_t)i]);
  return s;
}

std::string options(Field *f) {
  GList ex, di;
  const int n = f->getOptList(&ex, &di);
  if (n == 0) return "-";
  std::string s;
  for (int i = 0; i < n; ++i) {
    std::unique_ptr<GString> e(static_cast<GString *>(ex.get(i))), d(static_cast<GString *>(di.get(i)));
    s += (i ? "|" : "") + lineText(utf8(e.get()));
    if (e->cmp(d.get()) != 0) s += "=" + lineText(utf8(d.get()));
  }
  return s;
}

std::string widgets(Field *f) {
  if (f->getNumAnnots() == 0) return "-";
  std::string s;
  for (int i = 0; i < f->getNumAnnots(); ++i) {
    Annot *w = f->getAnnot(i);
    s += (i ? " " : "") + std::to_string(w->getPageNum()) + ":" + std::to_string(w->getRef().num) + ":" +
         lineText(w->appearanceStateName ? w->appearanceStateName->getCString() : "-");
  }
  return s;
}

// Parses FILE, the positional words and the common options.
struct EditArgs {
  DocArgs doc;
  std::vector<std::string> words;
  const char *out = nullptr;
};

bool parseEditArgs(int argc, char **argv, EditArgs *a, bool withOut) {
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-p" || (withOut && arg == "-o")) {
      if (i + 1 >= argc) return false;
      (arg == "-p" ? a->doc.password : a->out) = argv[++i];
    } else if (!a->doc.file) {
      a->doc.file = argv[i];
    } else {
      a->words.push_back(arg);
    }
  }
  return a->doc.file != nullptr;
}

// A writer object holding the stream (taken over); NULL when none.
XPDObj *storeStream(Editing &e, Object *stream) {
  if (!stream->isStream()) return nullptr;
  XPDObj *rec = e.writer->NewObject();
  if (rec) rec->SetObj(stream);
  return rec;
}

// The writable dictionary of an annotation or field object.
Dict *writable(Editing &e, Ref r) {
  XPDObj *rec = e.writer->TouchObject(r.num, r.gen);
  Object *o = rec ? rec->GetObj() : nullptr;
  return o && o->isDict() ? o->getDict() : nullptr;
}

// Draws every widget of the field anew and installs /AP (and /AS for
// check boxes and radio buttons); false when one cannot be drawn.
bool regenerateWidgets(Editing &e, Field *f, Dict *fieldDict) {
  Dict *acroForm = acroFormOf(e.doc.get());
  const bool toggles = f->isType("Btn") && !f->isPushButton();
  Object value, o;
  fieldDict->lookup("V", &value);
  for (int i = 0; i < f->getNumAnnots(); ++i) {
    Annot *w = f->getAnnot(i);
    Dict *wd = w->getRef().num == f->getRef().num ? fieldDict : writable(e, w->getRef());
    if (!wd) return false;
    Object ap, n;
    ap.initDict(e.doc->getXRef());
    n.initDict(e.doc->getXRef());
    if (toggles) {
      std::unique_ptr<GString> state(w->getBtnState(0));
      const std::string on = state ? state->getCString() : "Yes";
      if (!w->generateFieldAppearance(fieldDict, wd, acroForm, &e.exporter, 1) ||
          !w->generateFieldAppearance(fieldDict, wd, acroForm, &e.exporter, 0)) {
        return false;
      }
      XPDObj *onRec = storeStream(e, &w->appearanceOn), *offRec = storeStream(e, &w->appearanceOff);
      if (!onRec || !offRec) return false;
      n.dictSet(on.c_str(), o.initPtr(onRec));
      n.dictSet("Off", o.initPtr(offRec));
      const bool isOn = value.isName(on.c_str());
      wd->set("AS", o.initName(isOn ? on.c_str() : "Off"));
    } else {
      if (!w->generateFieldAppearance(fieldDict, wd, acroForm, &e.exporter, -1)) return false;
      XPDObj *rec = storeStream(e, &w->appearance);
      if (!rec) return false;
      ap.dictSet("N", o.initPtr(rec));
      wd->set("AP", &ap);
      continue;
    }
    ap.dictSet("N", &n);
    wd->set("AP", &ap);
  }
  return true;
}

int save(Editing &e, const EditArgs &a) {
  if (!e.exporter.SaveIncremental(a.out, 0)) {
    std::fprintf(stderr, "zzpdf: %s: saving failed; the file is as it was\n", a.out ? a.out : a.doc.file);
    return 1;
  }
  return 0;
}

} // namespace

int cmdFields(int argc, char **argv) {
  EditArgs a;
  if (!parseEditArgs(argc, argv, &a, false) || !a.words.empty()) {
    std::fprintf(stderr, "usage: zzpdf fields FILE [-p PASSWORD]\n");
    return 2;
  }
  EngineSettings settings;
  int code;
  std::unique_ptr<PDFDoc> doc = openDoc(a.doc, &code);
  if (!doc) return code;
  Fields fields(doc.get());
  for (int i = 0; i < fields.getNumFields(); ++i) {
    Field *f = fields.getField(i);
    std::printf("field\t%s\t%s\t%d\t%s\t%s\t%s\t%s\n", lineText(utf8(f->getName())).c_str(),
                lineText(f->getType()->getCString()).c_str(), f->getFlags(), lineText(valueText(doc.get(), f)).c_str(),
                selection(doc.get(), f).c_str(), options(f).c_str(), widgets(f).c_str());
  }
  return 0;
}

int cmdFill(int argc, char **argv) {
  EditArgs a;
  if (!parseEditArgs(argc, argv, &a, true) || a.words.size() < 2) {
    std::fprintf(stderr, "usage: zzpdf fill FILE NAME VALUE... [-p PASSWORD] [-o OUT]\n");
    return 2;
  }
  EngineSettings settings;
  int code;
  std::unique_ptr<Editing> edited = openEditing(a.doc, "edited", &code);
  if (!edited) return code;
  Editing &e = *edited;
  Fields fields(e.doc.get());
  Field *f = nullptr;
  for (int i = 0; i < fields.getNumFields() && !f; ++i) {
    if (utf8(fields.getField(i)->getName()) == a.words[0]) f = fields.getField(i);
  }
  if (!f) {
    std::fprintf(stderr, "zzpdf: %s: no field named '%s'\n", a.doc.file, lineText(a.words[0]).c_str());
    return 1;
  }
  Dict *fd = writable(e, f->getRef());
  if (!fd) {
    std::fprintf(stderr, "zzpdf: %s: field '%s' cannot be edited\n", a.doc.file, lineText(a.words[0]).c_str());
    return 1;
  }
  int result;
  if (f->isType("Ch") && a.words.size() > 2) {
    std::vector<int> rows;
    for (size_t i = 1; i < a.words.size(); ++i) {
      const int idx = f->findOptValueIdx(wide(a.words[i].c_str()).get());
      if (idx < 0) {
        std::fprintf(stderr, "zzpdf: %s: '%s' is no option of the field\n", a.doc.file, lineText(a.words[i]).c_str());
        return 1;
      }
      rows.push_back(idx);
    }
    result = f->setChSel(fd, rows.data(), (int)rows.size(), -1);
  } else {
    result = f->setValue(fd, wide(a.words[1].c_str()).get());
  }
  if (!result) {
    std::fprintf(stderr, "zzpdf: %s: a %s field takes no value\n", a.doc.file, f->getType()->getCString());
    return 1;
  }
  if (!regenerateWidgets(e, f, fd)) {
    std::fprintf(stderr, "zzpdf: %s: the widgets of '%s' cannot be drawn\n", a.doc.file, lineText(a.words[0]).c_str());
    return 1;
  }
  if ((code = save(e, a)) != 0) return code;
  std::printf("filled\t%s\t%s\n", lineText(a.words[0]).c_str(), lineText(valueText(e.doc.get(), f)).c_str());
  return 0;
}

namespace {

// The number of arguments each operation takes.
struct EditOp {
  const char *name;
  int args;
};
const EditOp kEditOps[] = {{"move", 2},   {"box", 4},     {"color", 3},   {"inner", 3}, {"border", 2},
                           {"cloudy", 2}, {"opacity", 1}, {"font", 1},    {"size", 1},  {"align", 1},
                           {"rotate", 1}, {"arrows", 2},  {"contents", 1}};

// Runs one operation on the annotation; false for a bad argument.
bool runOp(Editing &e, Annot *an, Dict *d, const std::string &op, const std::vector<std::string> &v) {
  double x[4] = {0, 0, 0, 0};
  auto nums = [&](int n) {
    for (int i = 0; i < n; ++i) {
      if (!parseDouble(v[(size_t)i], &x[i])) return false;
    }
    return true;
  };
  int k;
  if (op == "move") return nums(2) && an->move(d, x[0], x[1]);
  if (op == "box") {
    if (!nums(4)) return false;
    double b[4] = {0, 0, 0, 0};
    if (an->getPathBBox(d, &b[0], &b[1], &b[2], &b[3])) return an->setPathBBox(d, x[0], x[1], x[2], x[3]);
    return an->setRect(d, x[0], x[1], x[2], x[3]);
  }
  if (op == "color") return nums(3) && an->setColor(d, x[0], x[1], x[2]);
  if (op == "inner") return nums(3) && an->setInnerColor(d, x[0], x[1], x[2]);
  if (op == "border")
    return parseInt(v[0], &k) && parseDouble(v[1], &x[0]) && an->setBorderStyle(d, k, x[0], nullptr, 0);
  if (op == "cloudy") return parseInt(v[0], &k) && parseDouble(v[1], &x[0]) && an->setBorderEffect(d, k, x[0]);
  if (op == "opacity") return nums(1) && an->setTransparency(d, x[0]);
  if (op == "font") {
    GString name(v[0].c_str());
    return an->setFontName(d, &name, &e.exporter);
  }
  if (op == "size") return nums(1) && an->setFontSize(d, x[0]);
  if (op == "align") return parseInt(v[0], &k) && an->setQuadding(d, k);
  if (op == "rotate") return parseInt(v[0], &k) && an->setTextRotate(d, k);
  if (op == "arrows") return an->setArrow(d, v[0].c_str(), v[1].c_str());
  if (op == "contents") {
    std::unique_ptr<wchar_t[]> w = wide(v[0].c_str());
    return an->setContents(d, WStrToPDFStr(w.get()));
  }
  return false;
}

} // namespace

int cmdAnnotEdit(int argc, char **argv) {
  EditArgs a;
  int pageNum = 0, objNum = 0;
  if (!parseEditArgs(argc, argv, &a, true) || a.words.size() < 3 || !parseInt(a.words[0], &pageNum) ||
      !parseInt(a.words[1], &objNum)) {
    std::fprintf(stderr, "usage: zzpdf annot-edit FILE PAGE OBJNUM OP... [-p PASSWORD] [-o OUT]\n");
    return 2;
  }
  EngineSettings settings;
  int code;
  std::unique_ptr<Editing> edited = openEditing(a.doc, "edited", &code);
  if (!edited) return code;
  Editing &e = *edited;
  if (!checkPageRange(a.doc, e.doc.get(), pageNum, &pageNum)) return 2;
  Page *page = e.doc->getCatalog()->getPage(pageNum);
  Annots *list = page ? page->getAnnotList(nullptr, 0, 1) : nullptr;
  Ref r{objNum, -1};
  Annot *an = list ? list->findAnnot(&r) : nullptr;
  if (!an) {
    std::fprintf(stderr, "zzpdf: %s: page %d has no annotation %d\n", a.doc.file, pageNum, objNum);
    return 1;
  }
  Dict *d = writable(e, an->getRef());
  if (!d) {
    std::fprintf(stderr, "zzpdf: %s: annotation %d cannot be edited\n", a.doc.file, objNum);
    return 1;
  }
  for (size_t i = 2; i < a.words.size();) {
    const std::string op = a.words[i];
    const EditOp *known = nullptr;
    for (const EditOp &k : kEditOps) known = op == k.name ? &k : known;
    if (!known || i + 1 + (size_t)known->args > a.words.size()) {
      std::fprintf(stderr, "zzpdf: unknown operation or missing arguments: '%s'\n", lineText(op).c_str());
      return 2;
    }
    std::vector<std::string> args(a.words.begin() + (long)i + 1, a.words.begin() + (long)i + 1 + known->args);
    if (!runOp(e, an, d, op, args)) {
      std::fprintf(stderr, "zzpdf: %s: '%s' does not apply to annotation %d\n", a.doc.file, op.c_str(), objNum);
      return 1;
    }
    i += 1 + (size_t)known->args;
  }
  int made;
  if (an->isType("Widget")) {
    made = an->generateFieldAppearance(d, d, acroFormOf(e.doc.get()), &e.exporter, -1);
  } else {
    made = an->generateAppearance(d, acroFormOf(e.doc.get()), 0, &e.exporter, page->getRotate(), nullptr);
  }
  if (made) {
    Object stream = std::move(an->appearance), ap, o;
    XPDObj *rec = storeStream(e, &stream);
    if (rec) {
      ap.initDict(e.doc->getXRef());
      ap.dictSet("N", o.initPtr(rec));
      d->set("AP", &ap);
      an->appearance.initPtr(rec);
    }
  } else {
    std::fprintf(stderr, "zzpdf: %s: no new appearance for a %s; the old one stays\n", a.doc.file, an->getType());
  }
  if ((code = save(e, a)) != 0) return code;
  std::printf("edited\t%d\t%s\t%s %s %s %s\n", objNum, an->getType(), num(an->xMin).c_str(), num(an->yMin).c_str(),
              num(an->xMax).c_str(), num(an->yMax).c_str());
  return 0;
}

} // namespace zzpdf
