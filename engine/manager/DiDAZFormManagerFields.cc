// The structure of the form: widgets and fields added under dotted names
// (the field tree built as needed), widgets moved to another field name,
// field flags, hiding and showing, and widgets removed.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/Page.h"
#include "pdf/form/Fields.h"
#include "text/WideString.h"

using namespace annotmgr;

namespace {

// Keys a widget gives up when it joins another field.
const char *const fieldKeys[] = {"FT", "T", "TU", "TM", "Ff", "V", "DV", "Opt", "TI", "I", "MaxLen", "M", "Kids"};
// Flags whose change alters how a field's widgets are drawn.
constexpr int drawnFlags = 0x2083000;

// Splits at every dot and keeps empty parts: "a.b" gives two parts, "a..b" three with an empty one
// in the middle. The result has at least one part, which walkTree needs when it reads the first.
std::vector<std::wstring> splitName(const wchar_t *name) {
  std::vector<std::wstring> parts;
  std::wstring cur;
  for (const wchar_t *p = name; *p; ++p) {
    if (*p == L'.') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  parts.push_back(cur);
  return parts;
}

bool titleIs(Object &node, const std::wstring &part) {
  Object t;
  // A node without a string /T has no name part of its own and so matches nothing.
  if (!node.isDict() || !node.dictLookup("T", &t)->isString()) return false;
  return ComparePDFStr(part.c_str(), t.getString()) == 0;
}

// The value that names a record: its reference form.
Object *nodeValue(XPDObj *rec, Object *out) { return out->initPtr(rec); }

// Appends kid to the field's /Kids (made when absent).
void appendKid(XRef *xref, Dict *field, XPDObj *kid) {
  // Builds a new array instead of changing the old one, keeping the present kids as references.
  // Only the parent's side of the link is made; callers set /Parent in the kid.
  Object kids, own, o;
  own.initArray(xref);
  if (field->lookup("Kids", &kids)->isArray()) {
    for (int k = 0; k < kids.arrayGetLength(); ++k) own.arrayAdd(kids.arrayGetNF(k, &o));
  }
  own.arrayAdd(nodeValue(kid, &o));
  field->set("Kids", &own);
}

// Sets /MK key of the widget to an integer, /MK made when absent.
void setMKInt(XRef *xref, Dict *widget, const char *key, int value) {
  Object o, mk;
  ownDict(xref, *widget->lookup("MK", &o), &mk);
  mk.dictSet(key, o.initInt(value));
  widget->set("MK", &mk);
}

} // namespace

// Gives the record to which further kids can be added. When the only widget shares the field's
// object, say both are object 12, the two are split first, since one object cannot be both the
// parent and one of its own kids.
XPDObj *DiDAZFormManager::fieldObjectFor(Field *f) {
  XPDObj *rec = nullptr;
  if (f->getNumAnnots() == 1 && f->getAnnot(0)->getRef().num == f->getRef().num) rec = SeparateFieldAnnotObj(f);
  return rec ? rec : writer->TouchObject(f->getRef().num, f->getRef().gen);
}

// A page that cannot be found counts as unrotated.
int DiDAZFormManager::pageRotation(int page) {
  Page *p = doc ? doc->getCatalog()->getPage(page) : nullptr;
  return p ? p->getRotate() : 0;
}

// Walks one level of the field tree for parts[at..]; the new node made at
// this level, NULL when the level had the node already. *term receives
// the terminal node.
static XPDObj *walkTree(XDiDAZIncrementalWriter *writer, XRef *xref, Object &level,
                        const std::vector<std::wstring> &parts, size_t at, XPDObj *terminal, XPDObj **term) {
  // Each call handles one name part. For "a.b.c" where only "a" exists, level 0 finds "a", level 1
  // makes "b" and level 2 makes "c". The new nodes are linked on the way back, and the top call
  // returns null because "a" was there already.
  const bool last = at + 1 == parts.size();
  for (int k = 0; level.isArray() && k < level.arrayGetLength(); ++k) {
    Object e, node;
    level.arrayGetNF(k, &e);
    // Only indirect dictionaries with the right title are considered, since a node has to have an
    // object of its own to be rewritten and named as a parent.
    if (!indirect(e) || !e.fetch(xref, &node)->isDict() || !titleIs(node, parts[at])) continue;
    if (last) {
      *term = writer->TouchObjectX(&e);
      // The whole name exists: the node goes out through term, and null tells the caller that
      // nothing has to be added at this level.
      return nullptr;
    }
    Object kids, own, o;
    own.initArray(xref);
    if (node.dictLookup("Kids", &kids)->isArray()) {
      for (int j = 0; j < kids.arrayGetLength(); ++j) own.arrayAdd(kids.arrayGetNF(j, &o));
    }
    XPDObj *child = walkTree(writer, xref, own, parts, at + 1, terminal, term);
    // The existing node is touched only when something new was made below it, so a walk that only
    // finds nodes leaves the ones on its path unwritten.
    if (child) {
      own.arrayAdd(nodeValue(child, &o));
      XPDObj *rec = writer->TouchObjectX(&e);
      Dict *d = dictOf(rec);
      if (d) d->set("Kids", &own);
      // The link is needed both ways: /Kids leads down to the new node and /Parent back up to this
      // one.
      if (Dict *cd = dictOf(child)) cd->set("Parent", nodeValue(rec, &o));
    }
    return nullptr;
  }
  std::unique_ptr<GString> title(WStrToPDFStr(parts[at].c_str()));
  Object o;
  // The caller's own object becomes the leaf. It gets just the last name part as /T and keeps its
  // other entries.
  if (last && terminal) {
    if (Dict *d = dictOf(terminal)) d->set("T", o.initString(title.release()));
    *term = terminal;
    return terminal;
  }
  XPDObj *rec = writer->NewObject();
  if (!rec) return nullptr;
  Object dict;
  dict.initDict(xref);
  dict.dictSet("T", o.initString(title.release()));
  rec->SetObj(&dict);
  if (last) {
    *term = rec;
    return rec;
  }
  // A node just made has no kids to search, so the walk goes on with an empty array and creates
  // every remaining level.
  Object none, kids;
  none.initArray(xref);
  XPDObj *child = walkTree(writer, xref, none, parts, at + 1, terminal, term);
  kids.initArray(xref);
  if (child) {
    kids.arrayAdd(nodeValue(child, &o));
    if (Dict *cd = dictOf(child)) cd->set("Parent", nodeValue(rec, &o));
  }
  dictOf(rec)->set("Kids", &kids);
  return rec;
}

// Finds or builds the nodes for a dotted name and returns the terminal record, or null on failure.
// A given terminal is used as the leaf if the name is new; if the name exists, the existing node
// is returned instead.
XPDObj *DiDAZFormManager::ConstructFieldTree(const wchar_t *name, XPDObj *terminal) {
  if (!doc || !writer || !exporter || !name) return nullptr;
  XRef *xref = doc->getXRef();
  Object catalog;
  if (!xref->fetch(xref->getRootNum(), xref->getRootGen(), &catalog)->isDict()) return nullptr;
  Object list, own, o;
  Dict *form = acroForm();
  const bool existed = form && form->lookup("Fields", &list)->isArray();
  own.initArray(xref);
  // Copied so that a new top node can be appended without changing the list that is being read.
  for (int k = 0; existed && k < list.arrayGetLength(); ++k) own.arrayAdd(list.arrayGetNF(k, &o));
  XPDObj *term = nullptr;
  XPDObj *top = walkTree(writer, xref, own, splitName(name), 0, terminal, &term);
  if (top) own.arrayAdd(nodeValue(top, &o));
  // If the first name part was there already, the top-level list is unchanged, and any new nodes
  // hang below it.
  if (!top && existed) return term;
  XPDObj *formRec = exporter->PrepareAcroForm();
  Dict *fd = dictOf(formRec);
  if (!fd) return term;
  fd->set("Fields", &own);
  Object copy;
  // The catalog keeps its own form dictionary, so it is given a copy of the new one; otherwise it
  // would go on showing the old /Fields.
  formRec->GetObj()->copy(&copy);
  *doc->getCatalog()->getAcroForm() = std::move(copy);
  return term;
}

XPDObj *DiDAZFormManager::SeparateFieldAnnotObj(Field *f) {
  if (!f || !exporter) return nullptr;
  XPDObj *rec = exporter->SeparateFieldAnnotObj(f->getRef());
  // The field now lives in the returned record, so its reference has to follow, or later edits
  // would go to the former object.
  if (rec) f->setRef(Ref{rec->GetNum(), rec->GetGen()});
  return rec;
}

// Adds a widget and, if needed, its field, and returns the widget's object number or 0. An index
// of -2 or less looks the name up first, -1 makes a new field, and 0 or more adds to that field.
int DiDAZFormManager::AddFieldAnnotObj(const wchar_t *name, const char *type, int flags, int page, double x1, double y1,
                                       double x2, double y2, int pos, int index) {
  if (!canEdit() || !name || !*name || !type) return 0;
  if (index <= -2) index = Field_Find(name);
  XRef *xref = doc->getXRef();
  Object o;
  Field *f = nullptr;
  Annot *w = nullptr;
  if (index < 0) {
    // A new field and its first widget share one object: the node gets the field entries here and
    // the annotation entries further down.
    XPDObj *node = ConstructFieldTree(name, nullptr);
    Dict *nd = dictOf(node);
    if (!nd) return 0;
    nd->set("FT", o.initName(type));
    nd->set("Ff", o.initInt(flags));
    Ref ref{node->GetNum(), node->GetGen()};
    GString *full = utf16be(name, true);
    f = new Field(doc, full, nd, nd, &ref, nullptr, 0, nullptr);
    fields->addField(f);
    Object dict;
    dict.initDict(xref);
    annotManager->CreateAnnotObj(&dict, xref, "Widget", annotFlagPrint, x1, y1, x2, y2, -1, -1, -1, 1, nullptr, nullptr,
                                 nullptr);
    // The annotation is built in a temporary dictionary and its entries are copied into the node,
    // so /T, /FT and /Ff set before remain beside them.
    for (int k = 0; k < dict.dictGetLength(); ++k) nd->set(dict.dictGetKey(k), dict.dictGetValNF(k, &o));
    w = annotManager->AddAnnotObj(node, 0, page, pos);
  } else {
    f = fieldAt(index);
    // A widget can join only a field of the same type; a text widget is refused by a button field.
    if (!f || !f->getType() || f->getType()->cmp(type) != 0) return 0;
    // Must come before the new widget is linked, because a field still merged with its only widget
    // is split here and may get another object number.
    XPDObj *fieldRec = fieldObjectFor(f);
    Dict *fd = dictOf(fieldRec);
    if (!fd) return 0;
    // The flags passed in replace those in the dictionary of the existing field.
    fd->set("Ff", o.initInt(flags));
    XPDObj *rec = writer->NewObject();
    if (!rec) return 0;
    Object dict;
    dict.initDict(xref);
    annotManager->CreateAnnotObj(&dict, xref, "Widget", annotFlagPrint, x1, y1, x2, y2, -1, -1, -1, 1, nullptr, nullptr,
                                 nullptr);
    dict.dictSet("Parent", nodeValue(fieldRec, &o));
    rec->SetObj(&dict);
    appendKid(xref, fd, rec);
    w = annotManager->AddAnnotObj(rec, 0, page, pos);
  }
  if (!w) return 0;
  // Reached only with a valid annotation, so the field's widget list never receives a null.
  f->addAnnot(w);
  return w->getRef().num;
}

// Finds what AddFieldAnnotObj has just made. With a negative index the field is found through the
// widget's number, as its position is not known to the caller. The four outputs may be used only
// when the result is true.
bool DiDAZFormManager::createdField(int index, int widgetNum, Field **f, Annot **w, Dict **fd, Dict **wd) {
  *f = index >= 0 ? fieldAt(index) : fieldAt(Field_FindByAnnot(widgetNum));
  if (!*f) return false;
  Ref r{widgetNum, -100};
  *w = (*f)->findAnnot(&r);
  if (!*w) return false;
  *fd = touchField(*f);
  *wd = dictOf(writer->TouchObject(widgetNum, (*w)->getRef().gen));
  return *fd && *wd;
}

int DiDAZFormManager::addButton(const wchar_t *name, const wchar_t *exportValue, int shape, int page, double x1,
                                double y1, double x2, double y2, int pos, int index, int flags) {
  if (!canEdit()) return 0;
  DocLock lock(doc);
  const int num = AddFieldAnnotObj(name, "Btn", flags, page, x1, y1, x2, y2, pos, index);
  Field *f;
  Annot *w;
  Dict *fd, *wd;
  // If the widget was made but cannot be found again, its number is still returned, because it
  // exists; only the styling below is left out.
  if (num <= 0 || !createdField(index, num, &f, &w, &fd, &wd)) return num;
  // The fonts are prepared first because the /DA string below refers to ZaDb by its resource name.
  if (PDFTextExporter *text = exporter->GetTextExporter()) {
    text->PrepareBuiltinFont("Helvetica", "PDFDocEncoding", "Helv");
    text->PrepareBuiltinFont("ZapfDingbats", nullptr, "ZaDb");
  }
  Object o, mk;
  wd->set("DA", o.initString(new GString("/ZaDb 0 Tf 0 0 0 rg")));
  ownDict(doc->getXRef(), *wd->lookup("MK", &o), &mk);
  mk.dictSet("CA", o.initString(new GString(Annot_BtnGetSahpeCaption(shape))));
  // Written only for a rotated page; without /R a widget counts as unrotated.
  if (const int rot = pageRotation(page)) mk.dictSet("R", o.initInt(rot));
  wd->set("MK", &mk);
  // Comes after /DA and /MK are stored, since giving the on state its name also draws the button
  // from them.
  BtnSetExportValue(f, w, exportValue);
  annotManager->Refresh(w, 0);
  return num;
}

int DiDAZFormManager::Field_AddRadio(const wchar_t *name, const wchar_t *exportValue, int shape, int page, double x1,
                                     double y1, double x2, double y2, int pos, int index) {
  return addButton(name, exportValue, shape, page, x1, y1, x2, y2, pos, index, fieldFlagRadio);
}

int DiDAZFormManager::Field_AddCheck(const wchar_t *name, const wchar_t *exportValue, int shape, int page, double x1,
                                     double y1, double x2, double y2, int pos, int index) {
  return addButton(name, exportValue, shape, page, x1, y1, x2, y2, pos, index, 0);
}

static GString *daString(const char *font, double size) {
  // The size is rounded to a whole number: 11.4 gives 11 and 11.6 gives 12. A size of 0 stays 0,
  // which in a /DA string asks for automatic sizing.
  return GString::format("/{0:s} {1:d} Tf 0 0 0 rg", font, (int)(size + 0.5));
}

int DiDAZFormManager::Field_AddPushbutton(const wchar_t *name, int captionPosition, const wchar_t *caption,
                                          const char *, double fontSize, int page, double x1, double y1, double x2,
                                          double y2, int pos, int index) {
  if (!canEdit()) return 0;
  DocLock lock(doc);
  const int num = AddFieldAnnotObj(name, "Btn", fieldFlagPushbutton, page, x1, y1, x2, y2, pos, index);
  Field *f;
  Annot *w;
  Dict *fd, *wd;
  if (num <= 0 || !createdField(index, num, &f, &w, &fd, &wd)) return num;
  if (PDFTextExporter *text = exporter->GetTextExporter())
    text->PrepareBuiltinFont("Helvetica", "PDFDocEncoding", "Helv");
  Object o, mk;
  wd->set("DA", o.initString(daString("Helv", fontSize)));
  ownDict(doc->getXRef(), *wd->lookup("MK", &o), &mk);
  mk.dictSet("CA", o.initString(caption && *caption ? WStrToPDFStr(caption) : new GString()));
  mk.dictSet("TP", o.initInt(captionPosition));
  if (const int rot = pageRotation(page)) mk.dictSet("R", o.initInt(rot));
  wd->set("MK", &mk);
  // Caption, position, rotation and /DA must all be in place by now, as the appearance is
  // generated from these dictionaries.
  w->generateFieldAppearance(fd, wd, acroForm(), exporter, -1);
  annotManager->Refresh(w, 0);
  return num;
}

// Shared by text and choice fields, which differ here only in type and flags. The widget is made
// first, then given its font, alignment and rotation, and refreshed last.
int DiDAZFormManager::addTextLike(const wchar_t *name, const char *type, int flags, int quadding,
                                  const char *collection, double fontSize, int page, double x1, double y1, double x2,
                                  double y2, int pos, int index) {
  if (!canEdit()) return 0;
  DocLock lock(doc);
  const int num = AddFieldAnnotObj(name, type, flags, page, x1, y1, x2, y2, pos, index);
  Field *f;
  Annot *w;
  Dict *fd, *wd;
  if (num <= 0 || !createdField(index, num, &f, &w, &fd, &wd)) return num;
  std::string font = "Helv";
  if (PDFTextExporter *text = exporter->GetTextExporter()) {
    GString *res = collection ? text->PrepareDisplayFont(collection, nullptr) : nullptr;
    // The display font comes back as the resource name to use in /DA. Without a collection, or
    // when no font is found for it, Helvetica is prepared to match the default name "Helv".
    if (res) {
      font.assign(res->getCString(), (size_t)res->getLength());
    } else {
      text->PrepareBuiltinFont("Helvetica", "PDFDocEncoding", "Helv");
    }
  }
  Object o;
  wd->set("DA", o.initString(daString(font.c_str(), fontSize)));
  wd->set("Q", o.initInt(quadding));
  if (const int rot = pageRotation(page)) setMKInt(doc->getXRef(), wd, "R", rot);
  annotManager->Refresh(w, 0);
  return num;
}

int DiDAZFormManager::Field_AddText(const wchar_t *name, int multiline, int quadding, const char *collection,
                                    double fontSize, int page, double x1, double y1, double x2, double y2, int pos,
                                    int index) {
  // multiline decides a single bit: 0x41000 is 0x40000 plus 0x1000.
  return addTextLike(name, "Tx", multiline ? 0x41000 : 0x40000, quadding, collection, fontSize, page, x1, y1, x2, y2,
                     pos, index);
}

int DiDAZFormManager::Field_AddCombo(const wchar_t *name, int editable, int quadding, const char *collection,
                                     double fontSize, int page, double x1, double y1, double x2, double y2, int pos,
                                     int index) {
  // 0x20000 is present in both cases and makes the choice field a combo box; editable adds
  // 0x40000.
  return addTextLike(name, "Ch", editable ? 0x60000 : 0x20000, quadding, collection, fontSize, page, x1, y1, x2, y2,
                     pos, index);
}

// Sends buttons and text fields to their own methods with default captions and export values.
// Those calls pass -2, so the name decides whether a widget joins an existing field; index is used
// only for the other types.
int DiDAZFormManager::Field_Add(const wchar_t *name, const char *type, int flags, int page, double x1, double y1,
                                double x2, double y2, int pos, int index) {
  if (!type) return 0;
  if (!std::strcmp(type, "Btn")) {
    // Tested before the push button flag, so a field with both flags becomes a radio button.
    if (flags & fieldFlagRadio) return Field_AddRadio(name, L"Yes", 1, page, x1, y1, x2, y2, pos, -2);
    if (flags & fieldFlagPushbutton) {
      return Field_AddPushbutton(name, 0, L"Push Button", nullptr, 0, page, x1, y1, x2, y2, pos, -2);
    }
    return Field_AddCheck(name, L"Yes", 1, page, x1, y1, x2, y2, pos, -2);
  }
  if (!std::strcmp(type, "Tx")) return Field_AddText(name, 0, 0, "PDFDocEncoding", 0, page, x1, y1, x2, y2, pos, -2);
  if (!canEdit()) return 0;
  DocLock lock(doc);
  const int num = AddFieldAnnotObj(name, type, flags, page, x1, y1, x2, y2, pos, index);
  Field *f;
  Annot *w;
  Dict *fd, *wd;
  if (num <= 0 || !createdField(index, num, &f, &w, &fd, &wd)) return num;
  if (const int rot = pageRotation(page)) setMKInt(doc->getXRef(), wd, "R", rot);
  annotManager->Refresh(w, 0);
  return num;
}

// Moves only widget k to the new name; the field's other widgets keep the old one. If a field of
// that name exists the widget joins it, otherwise one is built around the widget's own object.
// Returns the widget's object number, or 0 if refused.
int DiDAZFormManager::Field_Rename(int i, int k, const wchar_t *newName) {
  Field *f = fieldAt(i);
  if (i < 0 || k < 0 || !f || !f->getAnnot(k) || !newName || !*newName || !canEdit()) return 0;
  DocLock lock(doc);
  const int j = Field_Find(newName);
  Field *target = j >= 0 ? fieldAt(j) : nullptr;
  // Checked before anything is detached, so a clash of types leaves the form as it was.
  if (target && target->getType()->cmp(f->getType()) != 0) return 0;
  if (target == f) return f->getAnnot(k)->getRef().num;
  Annot *w = f->removeAnnot(k);
  XRef *xref = doc->getXRef();
  Object d, parent, o;
  // /Parent has to be read now: it tells RemoveFieldNode where to unhook the widget, and the entry
  // is replaced or deleted further down.
  if (w->getObject(&d)->isDict()) d.dictLookupNF("Parent", &parent);
  RemoveFieldNode(w->getRef().num, w->getRef().gen, parent);
  XPDObj *wrec = writer->TouchObject(w->getRef().num, w->getRef().gen);
  Dict *wd = dictOf(wrec);
  if (target) {
    XPDObj *fieldRec = fieldObjectFor(target);
    Dict *fd = dictOf(fieldRec);
    if (fd && wd) {
      fd->set("Ff", o.initInt(target->getFlags()));
      // With its own /T the widget would still count as a named field below the target, and a
      // leftover /V or /Ff would override the target's.
      for (const char *key : fieldKeys) wd->del(key);
      wd->set("Parent", nodeValue(fieldRec, &o));
      appendKid(xref, fd, wrec);
    }
    target->addAnnot(w);
  } else if (wd) {
    // The old parent link goes before the object is placed in the tree; walkTree sets a new one
    // only if the new name has more than one part.
    wd->del("Parent");
    XPDObj *node = ConstructFieldTree(newName, wrec);
    Dict *nd = dictOf(node);
    if (nd) {
      // Type and flags are written out, because the widget may have had them only through its old
      // parent.
      nd->set("FT", o.initName(f->getType()->getCString()));
      nd->set("Ff", o.initInt(f->getFlags()));
      Ref ref{node->GetNum(), node->GetGen()};
      auto *nf = new Field(doc, utf16be(newName, true), nd, nd, &ref, nullptr, 0, nullptr);
      nf->addAnnot(w);
      fields->addField(nf);
    }
  }
  // A field that lost its last widget is removed, and only now, since its type and flags were
  // needed above. It is looked up by reference because the list may have grown meanwhile.
  if (f->getNumAnnots() == 0) {
    Ref r = f->getRef();
    fields->removeField(fields->findField(&r));
  }
  return w->getRef().num;
}

int DiDAZFormManager::Field_SetFlags(int i, int flags) {
  Field *f = fieldAt(i);
  if (!f || !writer || !annotManager) return 0;
  DocLock lock(doc);
  Dict *fd = touchField(f);
  if (!fd) return 0;
  Object o;
  fd->set("Ff", o.initInt(flags));
  const int old = f->getFlags();
  // Set after the old flags are saved for the comparison and before the drawing, so that the new
  // appearance follows the new flags.
  f->setFlags(flags);
  // The exclusive or leaves just the changed bits. Going from 0 to 0x1000 meets the mask 0x2083000
  // and redraws; going from 0 to 0x2 does not, and the widgets are merely refreshed.
  const bool redraw = ((old ^ flags) & drawnFlags) != 0;
  for (int k = 0; k < f->getNumAnnots(); ++k) {
    Annot *w = f->getAnnot(k);
    Object wd;
    if (redraw && w->getObject(&wd)->isDict()) {
      w->generateFieldAppearance(fd, wd.getDict(), acroForm(), exporter, -1);
      annotManager->Refresh(w, 0);
    } else {
      annotManager->Refresh(w, 1);
    }
  }
  return 1;
}

int DiDAZFormManager::Field_GetHidden(int i) {
  Field *f = fieldAt(i);
  if (!f) return 0;
  for (int k = 0; k < f->getNumAnnots(); ++k) {
    // One invisible widget is enough for the field to count as hidden, even if the others show.
    if (!f->getAnnot(k)->isVisible()) return 1;
  }
  return 0;
}

int DiDAZFormManager::Field_SetHidden(int i, int hide) {
  Field *f = fieldAt(i);
  if (!f || !annotManager) return 0;
  int count = 0;
  for (int k = 0; k < f->getNumAnnots(); ++k) {
    Annot *w = f->getAnnot(k);
    // Widgets already in the wanted state are passed over, so the result counts only those that
    // were changed.
    if ((w->isVisible() != 0) != (hide != 0)) continue;
    if (annotManager->LockAnnotsInPage(w->getPageNum()) < 0) continue;
    // The index is looked up and used while the page's annotations are locked; it must not be kept
    // after the unlock.
    const int at = annotManager->FindAnnot(w->getRef().num);
    if (at >= 0) {
      const int flags = annotManager->GetFlags(at);
      // Hiding sets one flag, but showing clears both Hidden and NoView, as either could keep the
      // widget off the screen.
      const int want = hide ? flags | annotFlagHidden : flags & ~(annotFlagHidden | annotFlagNoView);
      if (annotManager->SetFlags(at, want)) ++count;
    }
    annotManager->UnlockAnnotsInPage();
  }
  // A widget that is to be shown may have no appearance yet. Any without one gets it here, while
  // widgets that have one are left alone.
  if (!hide && doc) {
    DocLock lock(doc);
    for (int k = 0; k < f->getNumAnnots(); ++k) {
      Annot *w = f->getAnnot(k);
      Object fd, wd;
      if (w->hasAppearance() || !doc->getXRef()->fetch(f->getRef().num, f->getRef().gen, &fd)->isDict() ||
          !w->getObject(&wd)->isDict()) {
        continue;
      }
      w->generateFieldAppearance(fd.getDict(), wd.getDict(), acroForm(), exporter, -1);
      annotManager->Refresh(w, 0);
    }
  }
  return count;
}

int DiDAZFormManager::Field_RemoveAnnot(int num, int lock) {
  if (!fields || !annotManager) return 0;
  const int i = Field_FindByAnnot(num);
  Field *f = fieldAt(i);
  if (!f) return 0;
  // Pass lock as 0 when the document is not to be locked here; the guard then gets a null
  // document.
  DocLock held(lock ? doc : nullptr);
  const int k = Field_FindAnnot(i, num);
  Annot *w = f->removeAnnot(k);
  if (!w) return 0;
  Object d, parent;
  // Read before the node is taken out of the field tree, which needs to know the parent to remove
  // it from.
  if (w->getObject(&d)->isDict()) d.dictLookupNF("Parent", &parent);
  RemoveFieldNode(w->getRef().num, w->getRef().gen, parent);
  // The index i is still good here, as nothing has been added or removed in the field list since
  // it was found.
  if (f->getNumAnnots() == 0) fields->removeField(i);
  // The annotation goes last, because the steps above still read its dictionary and its reference.
  return annotManager->RemoveAnnot(w);
}
