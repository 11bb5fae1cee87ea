// zzpdf fields and fill: the form fields as the form manager reads them,
// and a field filled (or added) through the engine object's field calls
// (its widgets drawn anew or switched, the form flattened on request),
// saved as an incremental update.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "diDAZWriter/XZoFDFWriter.h"
#include "facade/DiDAZZezevo_lib.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/form/Fields.h"
#include "text/WideString.h"
#include "util/GList.h"

namespace zzpdf {

namespace {

// Reads form fields for printing and changes them, by two routes. Listing and the FDF exchange
// bind the annotation and form managers to an edited document through FormSession; filling and
// adding go through the engine object and end in this file's save. Small helpers turn a field's
// value, selection, options and widgets into text, with "-" where there is nothing to show.
// Success lines for changes are printed after the save, so they are not seen when writing failed.
std::string utf8(const GString *s) {
  if (!s || s->getLength() == 0) return "";
  std::unique_ptr<wchar_t[]> w(PDFStrToWStr(s));
  std::unique_ptr<GString> u(w ? WStrToUTF8Str(w.get()) : nullptr);
  return u ? std::string(u->getCString(), (size_t)u->getLength()) : "";
}

// Text strings decoded; names (which are bytes) as they are.
std::string utf8OrBytes(const GString *s) {
  // The bytes FE FF are the mark that opens a UTF-16BE text string. The length is tested first, so
  // a string of 0 or 1 bytes is not read past its end; strings without the mark come back
  // unchanged.
  const bool text = s->getLength() >= 2 && (unsigned char)s->getChar(0) == 0xfe && (unsigned char)s->getChar(1) == 0xff;
  return text ? utf8(s) : std::string(s->getCString(), (size_t)s->getLength());
}

// The array is owned by the result. Callers that pass get() from the temporary may use the pointer
// until the end of that full expression.
std::unique_ptr<wchar_t[]> wide(const char *utf8Text) { return std::unique_ptr<wchar_t[]>(UTF8StrToWStr(utf8Text)); }

// The field's dictionary as the document (or the writer) serves it now.
Object *fieldObject(PDFDoc *doc, Field *f, Object *out) {
  return doc->getXRef()->fetch(f->getRef().num, f->getRef().gen, out);
}

std::string valueText(PDFDoc *doc, Field *f) {
  Object d;
  if (!fieldObject(doc, f, &d)->isDict()) return "-";
  std::unique_ptr<GString> v(f->getValue(d.getDict()));
  if (!v) return "-";
  // Button values are names and are kept as bytes, while other values are decoded as text. An
  // empty value gives an empty text, not "-", which stands for no value.
  return f->isType("Btn") ? std::string(v->getCString(), (size_t)v->getLength()) : utf8(v.get());
}

std::string selection(PDFDoc *doc, Field *f) {
  Object d;
  if (!fieldObject(doc, f, &d)->isDict()) return "-";
  // The first call has no buffer and just asks for the count; the second fills a buffer of that
  // size.
  const int n = f->getChSel(d.getDict(), nullptr, 0);
  if (n <= 0) return "-";
  // Preset to -1, so a slot the second call leaves alone shows as -1 and not as row 0.
  std::vector<int> sel((size_t)n, -1);
  f->getChSel(d.getDict(), sel.data(), n);
  std::string s;
  // Rows 0 and 2 come out as "0,2".
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(sel[(size_t)i]);
  return s;
}

std::string options(Field *f) {
  GList ex, di;
  const int n = f->getOptList(&ex, &di);
  if (n == 0) return "-";
  std::string s;
  for (int i = 0; i < n; ++i) {
    // The strings in both lists belong to this function, and each pair is freed at the end of its
    // turn.
    std::unique_ptr<GString> e(static_cast<GString *>(ex.get(i))), d(static_cast<GString *>(di.get(i)));
    s += (i ? "|" : "") + lineText(utf8(e.get()));
    // The second text is added when it differs from the first: the pairs de/German and fr/fr print
    // as "de=German|fr".
    if (e->cmp(d.get()) != 0) s += "=" + lineText(utf8(d.get()));
  }
  return s;
}

std::string widgets(Field *f) {
  if (f->getNumAnnots() == 0) return "-";
  std::string s;
  for (int i = 0; i < f->getNumAnnots(); ++i) {
    Annot *w = f->getAnnot(i);
    // Each widget is page:object:state, so "1:12:Yes 2:15:-" is two widgets, the second without an
    // appearance state.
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

// With withOut false, -o has no special meaning and is taken like an ordinary word; cmdFields uses
// this, as it saves nothing.
bool parseEditArgs(int argc, char **argv, EditArgs *a, bool withOut) {
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-p" || (withOut && arg == "-o")) {
      // A -p or -o at the end has no value to take, so the parse fails before argv is read past
      // its end.
      if (i + 1 >= argc) return false;
      (arg == "-p" ? a->doc.password : a->out) = argv[++i];
    } else if (!a->doc.file) {
      a->doc.file = argv[i];
    } else {
      // Words that start with a dash are kept, so a value or coordinate such as -5 gets through.
      // The commands must therefore take out their own switches before calling this.
      a->words.push_back(arg);
    }
  }
  return a->doc.file != nullptr;
}

// The annotation and form managers bound to an edited document.
struct FormSession {
  explicit FormSession(Editing &e) {
    // The annotation manager is set up first, because the form manager holds a pointer to it;
    // closing runs in the reverse order.
    annots.Init(e.doc.get(), &e.exporter);
    forms.Init(e.doc.get(), &e.exporter);
  }
  ~FormSession() {
    forms.Close();
    annots.Close();
  }
  FormSession(const FormSession &) = delete;
  FormSession &operator=(const FormSession &) = delete;
  // Must stay declared before forms: members are constructed in this order, and forms takes the
  // address of annots.
  DiDAZAnnotManager annots;
  DiDAZFormManager forms{&annots};
};

// Check boxes and radio buttons keep the appearances their states switch
// between; a widget without a stored pair gets both drawn and stored.
void storeButtonAppearances(DiDAZZezevo_lib &lib, Field *f, int i) {
  // Push buttons have no on and off states to switch between, and other field types are drawn
  // without such a pair.
  if (!f->isType("Btn") || f->isPushButton()) return;
  for (int k = 0; k < f->getNumAnnots(); ++k) {
    Annot *w = f->getAnnot(k);
    // One missing half is enough to have the widget's appearances created. i is the field's index
    // and k the widget's index within it.
    if (!w->appearanceOn.isPtr() || !w->appearanceOff.isPtr()) lib.Field_BtnCreateAppearance(i, k);
  }
}

// What the form manager tells of field i beyond its line: button export
// values and shapes, formatted values, line destinations, signatures.
void printFieldDetails(DiDAZFormManager &m, int i, const std::string &name) {
  // i has to be the index in the manager's own field list, as the manager calls below take the
  // same number.
  Field *f = m.getFields()->getField(i);
  for (int k = 0; k < f->getNumAnnots(); ++k) {
    // Check boxes and radio buttons get one export row per widget, with the widget's shape as last
    // column.
    if (f->isType("Btn") && !f->isPushButton()) {
      std::unique_ptr<GString> ex(m.Field_BtnGetExportValue(i, k));
      std::printf("export\t%s\t%d\t%s\t%d\n", name.c_str(), k, ex ? lineText(utf8OrBytes(ex.get())).c_str() : "-",
                  m.Field_BtnGetShape(i, k));
    }
    // A row appears just for the widgets that have a formatted value.
    if (GString *fv = m.Field_GetFormattedValue(i, k)) {
      std::printf("formatted\t%s\t%d\t%s\t%d\n", name.c_str(), k, lineText(utf8(fv)).c_str(),
                  m.Field_IsFormattedValueRed(i, k));
    }
  }
  double x1, y1, x2, y2;
  // No count is asked for: the calls go on with k = 0, 1, 2 until one reports no destination. For
  // fields of other types the loop ends before the first call.
  for (int k = 0; f->isType("Ch") && m.Field_ChGetLineDest(i, k, &x1, &y1, &x2, &y2); ++k) {
    std::printf("linedest\t%s\t%d\t%g %g %g %g\n", name.c_str(), k, x1, y1, x2, y2);
  }
  if (f->isType("Sig")) {
    std::unique_ptr<GString> filter(m.Field_SigGetFilter(i)), sub(m.Field_SigGetSubFilter(i));
    int range[8];
    // The buffer holds 4 pairs, or 8 numbers, which is why 4 is passed as the limit.
    const int pairs = m.Field_SigGetByteRange(i, range, 4);
    std::string r;
    // The count is capped at 4 pairs again, so a larger returned count cannot lead past the
    // buffer. Two pairs print four numbers, and no pairs leave r empty, shown as "-".
    for (int k = 0; k < 2 * std::min(pairs, 4); ++k) r += (k ? " " : "") + std::to_string(range[k]);
    std::printf("signature\t%s\t%s\t%s\t%s\n", name.c_str(), filter ? filter->getCString() : "-",
                sub ? sub->getCString() : "-", r.empty() ? "-" : r.c_str());
  }
}

int save(DiDAZZezevo_lib &lib, const EditArgs &a) {
  if (lib.SaveAs(a.out, 0, nullptr) <= 0) {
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
  std::unique_ptr<Editing> edited = openEditing(a.doc, "read", &code);
  if (!edited) return code;
  // Declared after edited, so the managers are closed before the document they use is destroyed.
  FormSession s(*edited);
  PDFDoc *doc = edited->doc.get();
  Fields *fields = s.forms.getFields();
  // A document for which the manager gives no field list prints nothing and still exits with 0.
  for (int i = 0; fields && i < fields->getNumFields(); ++i) {
    Field *f = fields->getField(i);
    const std::string name = lineText(utf8(f->getName()));
    // The columns are name, type, flags, value, selected rows, options and widgets. The detail
    // rows that follow repeat the name, so they can be matched to their field.
    std::printf("field\t%s\t%s\t%d\t%s\t%s\t%s\t%s\n", name.c_str(), lineText(f->getType()->getCString()).c_str(),
                f->getFlags(), lineText(valueText(doc, f)).c_str(), selection(doc, f).c_str(), options(f).c_str(),
                widgets(f).c_str());
    printFieldDetails(s.forms, i, name);
  }
  return 0;
}

int cmdFill(int argc, char **argv) {
  EditArgs a;
  bool flatten = false;
  std::vector<char *> rest;
  for (int i = 0; i < argc; ++i) {
    // Taken out before parseEditArgs, which would count it as a value. It may therefore stand
    // anywhere, but cannot itself be filled in as a value.
    if (!std::strcmp(argv[i], "--flatten")) {
      flatten = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  // At least a name and one value are required, so words[0] and words[1] exist below.
  if (!parseEditArgs((int)rest.size(), rest.data(), &a, true) || a.words.size() < 2) {
    std::fprintf(stderr, "usage: zzpdf fill FILE NAME VALUE... [--flatten] [-p PASSWORD] [-o OUT]\n");
    return 2;
  }
  EngineSettings settings;
  int code;
  std::unique_ptr<DiDAZZezevo_lib> lib = openEngine(a.doc, "edited", &code);
  if (!lib) return code;
  const int i = lib->Field_Find(wide(a.words[0].c_str()).get());
  Fields *fields = lib->GetFormManager()->getFields();
  // Both a missing form and a name that was not found end in the same null and the same message.
  Field *f = fields && i >= 0 ? fields->getField(i) : nullptr;
  if (!f) {
    std::fprintf(stderr, "zzpdf: %s: no field named '%s'\n", a.doc.file, lineText(a.words[0]).c_str());
    return 1;
  }
  int result;
  // Several values make sense for a choice field, where each selects a row. A single value for a
  // choice field goes through Field_SetValue below.
  if (f->isType("Ch") && a.words.size() > 2) {
    std::vector<int> rows;
    for (size_t k = 1; k < a.words.size(); ++k) {
      // All words are turned into row numbers before the selection is set, so one unknown option
      // returns with the field unchanged.
      const int idx = f->findOptValueIdx(wide(a.words[k].c_str()).get());
      if (idx < 0) {
        std::fprintf(stderr, "zzpdf: %s: '%s' is no option of the field\n", a.doc.file, lineText(a.words[k]).c_str());
        return 1;
      }
      rows.push_back(idx);
    }
    result = lib->Field_ChSetSel(i, rows.data(), (int)rows.size(), -1);
  } else if (f->isType("Btn") && !f->isPushButton() && a.words[1] == "Off") {
    // Check boxes turn off through any widget; radio groups stay as they are.
    result = lib->Field_BtnSetState(i, 0, 0);
  } else {
    // Takes the remaining cases: text, a single choice, and the state to switch a button to.
    result = lib->Field_SetValue(i, wide(a.words[1].c_str()).get());
  }
  if (!result) {
    std::fprintf(stderr, "zzpdf: %s: a %s field takes no value\n", a.doc.file, f->getType()->getCString());
    return 1;
  }
  // The widgets' drawn appearances go into the file with the value.
  storeButtonAppearances(*lib, f, i);
  // Read back from the document, not echoed from the command line, so the line printed at the end
  // shows what was stored. It is read before the flattening, while the field still stands.
  const std::string value = lineText(valueText(lib->GetDoc(), f));
  // Comes after the value and the appearances are in place, so that the flattened form shows the
  // new value. A failure returns before the save.
  if (flatten && !lib->Field_Flatten(-1, 0, 0, 0)) {
    std::fprintf(stderr, "zzpdf: %s: the form cannot be flattened; nothing was saved\n", a.doc.file);
    return 1;
  }
  if ((code = save(*lib, a)) != 0) return code;
  std::printf("filled\t%s\t%s\n", lineText(a.words[0]).c_str(), value.c_str());
  return 0;
}

int cmdFieldAdd(int argc, char **argv) {
  EditArgs a;
  int flags = 0;
  std::vector<char *> rest;
  bool flagsOk = true;
  for (int i = 0; i < argc; ++i) {
    // Taken out ahead of parseEditArgs for the same reason as the switch in cmdFill.
    if (!std::strcmp(argv[i], "--flags")) {
      char *end = nullptr;
      // Base 0 accepts decimal, hex and octal: 4096, 0x1000 and 010000 give the same flags. The
      // text must be used up to its end, so "12x" is refused, and a missing value fails before
      // argv is read.
      flagsOk = i + 1 < argc && (flags = (int)std::strtol(argv[++i], &end, 0), end && !*end);
    } else {
      rest.push_back(argv[i]);
    }
  }
  double box[4];
  int page = 0;
  // The seven words are NAME, TYPE, PAGE and four coordinates. The count is tested before words[2]
  // is read.
  bool parsed = flagsOk && parseEditArgs((int)rest.size(), rest.data(), &a, true) && a.words.size() == 7 &&
                parseInt(a.words[2], &page) && page >= 1;
  // Words 3 to 6 fill box[0] to box[3]. A bad number ends the loop, and the usage return below
  // keeps a partly filled box from being used.
  for (int k = 0; parsed && k < 4; ++k) parsed = parseDouble(a.words[3 + (size_t)k], &box[k]);
  if (!parsed) {
    std::fprintf(stderr, "usage: zzpdf field-add FILE NAME TYPE PAGE X1 Y1 X2 Y2 [--flags F] [-p PASSWORD] [-o OUT]\n");
    return 2;
  }
  EngineSettings settings;
  int code;
  std::unique_ptr<DiDAZZezevo_lib> lib = openEngine(a.doc, "edited", &code);
  if (!lib) return code;
  // The lower bound was checked while parsing; the upper one needs the opened document.
  if (page > lib->GetNumPages()) {
    std::fprintf(stderr, "zzpdf: %s: no page %d\n", a.doc.file, page);
    return 1;
  }
  // A positive result is the new field's object number; 0 or less means that the field was
  // refused.
  const int num = lib->Field_Add(wide(a.words[0].c_str()).get(), a.words[1].c_str(), flags, page, box[0], box[1],
                                 box[2], box[3], -1, -2);
  if (num <= 0) {
    std::fprintf(stderr, "zzpdf: %s: '%s' cannot be added as a %s field\n", a.doc.file, lineText(a.words[0]).c_str(),
                 lineText(a.words[1]).c_str());
    return 1;
  }
  if ((code = save(*lib, a)) != 0) return code;
  // The number from Field_Add is passed through savedObjNum after the save, so that the printed
  // one fits the saved file.
  std::printf("added\t%s\t%d\n", lineText(a.words[0]).c_str(), savedObjNum(*lib, num));
  return 0;
}

int cmdFieldsFdf(int argc, char **argv) {
  EditArgs a;
  // The count of words is tested first, so the comparisons with words[0] have something to read.
  if (!parseEditArgs(argc, argv, &a, true) || a.words.size() != 2 ||
      (a.words[0] != "export" && a.words[0] != "import")) {
    std::fprintf(stderr, "usage: zzpdf fields-fdf FILE (export OUT.fdf | import IN.fdf) [-p PASSWORD] [-o OUT]\n");
    return 2;
  }
  EngineSettings settings;
  int code;
  std::unique_ptr<Editing> edited = openEditing(a.doc, a.words[0] == "export" ? "read" : "edited", &code);
  if (!edited) return code;
  FormSession s(*edited);
  const char *fdfPath = a.words[1].c_str();
  if (a.words[0] == "export") {
    // An output path refused against FILE ends the command before the FDF is written.
    if (refuseOverInput(fdfPath, {a.doc.file})) return 1;
    XZoFDFWriter fdf(nullptr);
    const int n = s.forms.FDF_ExportFields(&fdf);
    // This writer reports success as 0.
    if (fdf.WriteToFile(fdfPath) != 0) {
      std::fprintf(stderr, "zzpdf: %s: cannot be written\n", fdfPath);
      return 1;
    }
    std::printf("exported\t%d\n", n);
    // Export leaves without saveEditing, so the document itself is not written.
    return 0;
  }
  FDFDoc fdf(new GString(fdfPath), nullptr);
  // An unreadable FDF returns here, before a field is touched or the document is saved.
  if (!fdf.isOk()) {
    std::fprintf(stderr, "zzpdf: %s: no FDF file (error %d)\n", fdfPath, fdf.getErrorCode());
    return 1;
  }
  const int n = s.forms.FDF_ImportFields(fdf.getFields());
  // The count is held back until the save succeeded; otherwise the code from saveEditing becomes
  // the exit code.
  if ((code = saveEditing(*edited, a.out, a.doc)) != 0) return code;
  std::printf("imported\t%d\n", n);
  return 0;
}

} // namespace zzpdf
