// The engine object's annotation calls: the annotation manager of the open
// document reached through four frames (read; change, which delivers the
// pending invalidations; media object, under the document lock; widget
// redirect, which hands widgets to the form manager).
#include <cstring>
#include <memory>
#include <string>

#include "facade/DiDAZZezevo_lib.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZFormManager.h"
#include "textout/TextPDF.h"
#include "util/GHash.h"
#include "util/GString.h"

namespace {

using Manager = DiDAZAnnotManager;

// The manager while a document is open, else null.
Manager *annots(DiDAZZezevo_lib *lib) { return lib->IsOpened() ? lib->GetAnnotManager() : nullptr; }

// Null when no document is open. The callers fetch it before they enter change and test it there:
// with null, a widget is treated like any other annotation and goes to the annotation manager.
DiDAZFormManager *formsOf(DiDAZZezevo_lib *lib) { return lib->IsOpened() ? lib->GetFormManager() : nullptr; }

// R comes from none as well as from the declared result, so the callers spell the type of the
// fallback out: a bare nullptr would make R the null pointer type instead of GString *, and a
// plain 0 would make it int. op runs on the calling thread with no lock taken here, so it may
// capture the caller's arguments by reference.
template <typename R, typename F> R read(DiDAZZezevo_lib *lib, R none, F op) {
  Manager *m = annots(lib);
  // Without a manager op never runs: output arguments keep what the caller had in them, and the
  // fallback is the only sign that nothing was read.
  return m ? op(*m) : none;
}

// Frame for the calls that edit. It takes no document lock itself, so an op that needs one must
// take it and let go of it before it returns; Annot_ImportAnnotsFromPDFPage does so with a lock
// that ends inside its block.
template <typename F> int change(DiDAZZezevo_lib *lib, F op) {
  Manager *m = annots(lib);
  // No manager means no edit, so nothing is refreshed either. An argument whose ownership was
  // handed over is not freed here, which is why such calls test annots themselves before they come
  // this far.
  if (!m) return 0;
  const int result = op(*m);
  // Runs whatever op answered, also after a 0, since an op that failed half way may have left
  // invalidations pending. The result was saved beforehand, so the caller gets the answer of the
  // edit and not of the refresh.
  lib->Annot_RefreshAll();
  return result;
}

// The manager's call under the document lock, which it does not take.
template <typename F> int mediaObject(DiDAZZezevo_lib *lib, F op) {
  Manager *m = annots(lib);
  if (!m) return 0;
  // Taken only after the manager was found, so the early return above has nothing to release. op
  // must not take the document lock again. Unlike change, this frame calls no Annot_RefreshAll.
  lib->LockDoc();
  // Kept in a local so that the lock is released before the answer goes back; a direct return of
  // op's result would skip UnlockDoc.
  const int result = op(*m);
  lib->UnlockDoc();
  return result;
}

// Decides whether an index is handed to the form manager. A null type counts as no widget, so an
// index without a type takes the ordinary path and the annotation manager gives the answer. The
// comparison is exact, case included.
bool isWidget(Manager &m, int i) {
  const char *type = m.GetType(i);
  return type && !std::strcmp(type, "Widget");
}

// The subtype names of a space-separated list; every piece between two
// spaces counts, the empty one included.
std::unique_ptr<GHash> annotTypeSet(const char *types) {
  // The argument makes the hash the owner of its keys: the names added below are deleted together
  // with the set.
  auto set = std::make_unique<GHash>(true);
  // A null list gives a set with no entries. An empty list is different: it passes through the
  // loop once and gives a set that holds one empty name.
  if (!types) return set;
  const char *p = types;
  for (;;) {
    // Example: "Link  Text" with two spaces gives n = 4 for Link; p then steps over both spaces
    // and the second round takes Text up to the end of the string. Only a space at the very start
    // or the very end yields an empty name: " Link" gives an empty name and Link, and so does
    // "Link ".
    const char *end = std::strchr(p, ' ');
    const size_t n = end ? (size_t)(end - p) : std::strlen(p);
    auto name = std::make_unique<GString>(p, (int)n);
    // The value 1 only marks presence, as lookupInt answers 0 for a missing key. The name is
    // released to the set just when it is added; for a repeated subtype, as in "Link Link", the
    // unique_ptr deletes the second copy and the set keeps one entry.
    if (!set->lookupInt(name.get())) set->add(name.release(), 1);
    // No further space was found, so this was the last piece. The test has to come before the next
    // line, which would otherwise compute from a null end.
    if (!end) break;
    p = end + 1;
    // A run of spaces is one separator.
    while (*p == ' ') ++p;
  }
  return set;
}

} // namespace

//------------------------------------------------------------------------
// format, pages and lookup
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Annot_GetLumPDFVersion() {
  return read(this, 0, [](Manager &m) { return m.formatVersion; });
}

int DiDAZZezevo_lib::Annot_UpgradeLumPDFVersion(int target) {
  // Goes through read, so no Annot_RefreshAll follows the upgrade from here.
  return read(this, 0, [&](Manager &m) { return m.UpgradeLumPDFVersion(target); });
}

GString *DiDAZZezevo_lib::Annot_GetUserName() {
  return read(this, (GString *)nullptr, [](Manager &m) { return m.GetUserName(); });
}

int DiDAZZezevo_lib::Annot_SetUserName(const wchar_t *name) {
  return read(this, 0, [&](Manager &m) { return m.SetUserName(name); });
}

int DiDAZZezevo_lib::Annot_PageHasAnnotsWithType(int page, const char *types) {
  // The set is built inside the lambda, so the list is not parsed unless a document is open. It is
  // a temporary that dies at the end of this statement: the manager can use the pointer during the
  // call but must not keep it.
  return read(this, 0, [&](Manager &m) { return m.PageHasAnnotsWithType(page, annotTypeSet(types).get()); });
}

int DiDAZZezevo_lib::Annot_FindPageByAnnotType(int first, const char *types) {
  // The set has the same short life as in Annot_PageHasAnnotsWithType: it is gone once the
  // manager's answer is back.
  return read(this, 0, [&](Manager &m) { return m.FindPageByAnnotType(first, annotTypeSet(types).get()); });
}

int DiDAZZezevo_lib::Annot_LockAnnotsInPage(int page) {
  // The lock picks the page that later calls work on: Annot_AddTextMarkup selects text on it, and
  // Annot_ExportAnnotsAsPDF takes its indexes from its list. Annot_UnlockAnnotsInPage is the
  // counterpart and also ends the action handles tied to that list.
  return read(this, 0, [&](Manager &m) { return m.LockAnnotsInPage(page); });
}

int DiDAZZezevo_lib::Annot_UnlockAnnotsInPage() {
  // Also after Close: the page lock is released whatever the document.
  Manager *m = GetAnnotManager();
  // The manager is asked for directly and not through annots, which would give null once the
  // document is closed; so the null test has to be made here.
  if (!m) return 0;
  // Must be read before the unlock, after which the manager no longer offers this list. From then
  // on the pointer serves merely as the key under which Annot_GetActionHandle registered its
  // handles, hence the untyped const void *: the list itself must not be touched through it.
  const void *list = m->GetLockedList();
  const int result = m->UnlockAnnotsInPage();
  // Runs whatever the unlock answered. Without it, handles would go on naming actions that were
  // freed with the list.
  ReleaseActionHandlesOf(list);
  return result;
}

int DiDAZZezevo_lib::Annot_GetLockedPage() {
  // A value below 1 means that no page is locked, which is the test Annot_ExportAnnotsAsPDF makes
  // before it uses the list. The 0 given without an open document fits the same test.
  return read(this, 0, [](Manager &m) { return m.lockedPage; });
}

int DiDAZZezevo_lib::Annot_GetNumAnnots() {
  return read(this, 0, [](Manager &m) { return m.GetNumAnnots(); });
}

const char *DiDAZZezevo_lib::Annot_GetType(int i) {
  return read(this, (const char *)nullptr, [&](Manager &m) { return m.GetType(i); });
}

int DiDAZZezevo_lib::Annot_GetRefNum(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetRefNum(i); });
}

int DiDAZZezevo_lib::Annot_FindAnnot(int num) {
  // The fallback is -1 because 0 is a valid index, that of the first annotation in the list.
  // Callers must test for a negative answer and not for 0.
  return read(this, -1, [&](Manager &m) { return m.FindAnnot(num); });
}

int DiDAZZezevo_lib::Annot_FindAnnotByName(const char *name) {
  // A null name is answered here as not found, so the manager is never asked to compare with it.
  if (!name) return -1;
  return read(this, -1, [&](Manager &m) { return m.FindAnnotByName(name, 1); });
}

//------------------------------------------------------------------------
// flags and geometry
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Annot_SetEditable(int i, int on) {
  // The setters from here on go through change, so each call delivers its own invalidations before
  // it returns. A caller that sets several properties in a row therefore gets one refresh per
  // call, not one for the whole group.
  return change(this, [&](Manager &m) { return m.SetEditable(i, on); });
}

int DiDAZZezevo_lib::Annot_SetNoDisplay(int i, int on) {
  return change(this, [&](Manager &m) { return m.SetNoDisplay(i, on); });
}

int DiDAZZezevo_lib::Annot_SetTogglable(int i, int on) {
  return change(this, [&](Manager &m) { return m.SetTogglable(i, on); });
}

int DiDAZZezevo_lib::Annot_EvalOCObject(int i) {
  return read(this, 0, [&](Manager &m) { return m.evalOCObject(i); });
}

int DiDAZZezevo_lib::Annot_IsVisible(int i) {
  // For this and the other yes or no calls, 0 stands for "no" and also for "no document open". A
  // caller that has to tell the two apart must ask IsOpened.
  return read(this, 0, [&](Manager &m) { return m.IsVisible(i); });
}

int DiDAZZezevo_lib::Annot_IsNoZoom(int i) {
  return read(this, 0, [&](Manager &m) { return m.IsNoZoom(i); });
}

int DiDAZZezevo_lib::Annot_IsNoDisplay(int i) {
  return read(this, 0, [&](Manager &m) { return m.IsNoDisplay(i); });
}

int DiDAZZezevo_lib::Annot_IsStatic(int i) {
  return read(this, 0, [&](Manager &m) { return m.IsStatic(i); });
}

int DiDAZZezevo_lib::Annot_GetFlags(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetFlags(i); });
}

int DiDAZZezevo_lib::Annot_SetFlags(int i, int flags) {
  return change(this, [&](Manager &m) { return m.SetFlags(i, flags); });
}

int DiDAZZezevo_lib::Annot_GetRect(int i, double *x1, double *y1, double *x2, double *y2, int pathBox) {
  // Without an open document the four outputs are not written, so the caller must look at the
  // result before it uses them.
  return read(this, 0, [&](Manager &m) { return m.GetRect(i, x1, y1, x2, y2, pathBox); });
}

int DiDAZZezevo_lib::Annot_SetRect(int i, double x1, double y1, double x2, double y2, int pathBox) {
  return change(this, [&](Manager &m) { return m.SetRect(i, x1, y1, x2, y2, pathBox); });
}

int DiDAZZezevo_lib::Annot_Move(int i, double dx, double dy) {
  return change(this, [&](Manager &m) { return m.Move(i, dx, dy); });
}

//------------------------------------------------------------------------
// text entries
//------------------------------------------------------------------------

GString *DiDAZZezevo_lib::Annot_GetAuthor(int i) {
  // Null also stands for "no document open", here and in the other calls that return a GString, so
  // the pointer has to be tested before it is read.
  return read(this, (GString *)nullptr, [&](Manager &m) { return m.GetAuthor(i); });
}

int DiDAZZezevo_lib::Annot_SetAuthor(int i, const wchar_t *name) {
  return change(this, [&](Manager &m) { return m.SetAuthor(i, name); });
}

GString *DiDAZZezevo_lib::Annot_GetSubject(int i) {
  return read(this, (GString *)nullptr, [&](Manager &m) { return m.GetSubject(i); });
}

int DiDAZZezevo_lib::Annot_SetSubject(int i, const wchar_t *subject) {
  return change(this, [&](Manager &m) { return m.SetSubject(i, subject); });
}

GString *DiDAZZezevo_lib::Annot_GetContents(int i) {
  return read(this, (GString *)nullptr, [&](Manager &m) { return m.GetContents(i); });
}

int DiDAZZezevo_lib::Annot_SetContents(int i, const wchar_t *text) {
  return change(this, [&](Manager &m) { return m.SetContents(i, text); });
}

GString *DiDAZZezevo_lib::Annot_GetNM(int i) {
  return read(this, (GString *)nullptr, [&](Manager &m) { return m.GetNM(i); });
}

int DiDAZZezevo_lib::Annot_SetNM(int i, const char *name) {
  return change(this, [&](Manager &m) { return m.SetNM(i, name); });
}

//------------------------------------------------------------------------
// images
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Annot_SetImageRefNo(int i, int num) {
  // Fetched outside the lambda and captured by reference. That works because change runs the
  // lambda before it returns; it must not be stored for later use.
  DiDAZFormManager *forms = formsOf(this);
  return change(this, [&](Manager &m) {
    // The null test comes first, so that the manager is not asked for the type when there is no
    // form manager to send a widget to.
    if (!forms || !isWidget(m, i)) return m.SetImageRefNo(i, num);
    // A widget is found in two steps, as the form manager does not know the index i: the index
    // gives the object number ref, and ref gives the field. The next line uses both to find the
    // widget within that field, since one field can have several widgets. The order of the two
    // declarators matters: field is computed from ref.
    const int ref = m.GetRefNum(i), field = forms->Field_FindByAnnot(ref);
    return forms->Field_BtnSetImageRefNo(field, forms->Field_FindAnnot(field, ref), num, 0);
  });
}

int DiDAZZezevo_lib::Annot_SetImage(int i, int handle) {
  // The same redirect as in Annot_SetImageRefNo, with an image handle in place of an object
  // number. Both paths lie inside change, so the refresh also follows when the form manager did
  // the work.
  DiDAZFormManager *forms = formsOf(this);
  return change(this, [&](Manager &m) {
    if (!forms || !isWidget(m, i)) return m.SetImage(i, handle);
    // Object number first, then the field that holds it; both are needed below to name the widget
    // to the form manager.
    const int ref = m.GetRefNum(i), field = forms->Field_FindByAnnot(ref);
    return forms->Field_BtnSetImage(field, forms->Field_FindAnnot(field, ref), handle, 0);
  });
}

int DiDAZZezevo_lib::Annot_IsImageStamp(int i) {
  return read(this, 0, [&](Manager &m) { return m.IsImageStamp(i); });
}

int DiDAZZezevo_lib::Annot_IsStickerStamp(int i) {
  return read(this, 0, [&](Manager &m) { return m.IsStickerStamp(i); });
}

int DiDAZZezevo_lib::Annot_GetImageWidth(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetImageWidth(i); });
}

int DiDAZZezevo_lib::Annot_GetImageHeight(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetImageHeight(i); });
}

int DiDAZZezevo_lib::Annot_GetImageBPP(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetImageBPP(i); });
}

int DiDAZZezevo_lib::Annot_GetImagePalette(int i, unsigned char *buf, int size) {
  // The buffer stays untouched when no document is open, and the answer is then 0.
  return read(this, 0, [&](Manager &m) { return m.GetImagePalette(i, buf, size); });
}

GString *DiDAZZezevo_lib::Annot_GetImageStreamFilter(int i) {
  return read(this, (GString *)nullptr, [&](Manager &m) { return m.GetImageStreamFilter(i); });
}

int DiDAZZezevo_lib::Annot_GetImageStreamLength(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetImageStreamLength(i); });
}

int DiDAZZezevo_lib::Annot_GetImageStream(int i, int decoded) {
  return read(this, 0, [&](Manager &m) { return m.GetImageStream(i, decoded); });
}

int DiDAZZezevo_lib::Annot_GetImageRefNo(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetImageRefNo(i); });
}

int DiDAZZezevo_lib::Annot_GetImageMaskColorKey(int i, int *values, int n) {
  return read(this, 0, [&](Manager &m) { return m.GetImageMaskColorKey(i, values, n); });
}

int DiDAZZezevo_lib::Annot_GetImageMaskWidth(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetImageMaskWidth(i); });
}

int DiDAZZezevo_lib::Annot_GetImageMaskHeight(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetImageMaskHeight(i); });
}

int DiDAZZezevo_lib::Annot_GetImageMaskBPP(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetImageMaskBPP(i); });
}

int DiDAZZezevo_lib::Annot_GetImageMaskStream(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetImageMaskStream(i); });
}

int DiDAZZezevo_lib::Annot_GetImageMaskRefNo(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetImageMaskRefNo(i); });
}

//------------------------------------------------------------------------
// appearances
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Annot_SetAppearanceImage(int i, int handle, int noImageEntry, const char *key) {
  // There is no widget redirect in the appearance calls: unlike Annot_SetImage, this one hands a
  // widget's index to the annotation manager like any other.
  return change(this, [&](Manager &m) { return m.SetAppearanceImage(i, handle, noImageEntry, key); });
}

int DiDAZZezevo_lib::Annot_SetAppearanceImageRefNo(int i, int num, int noImageEntry, const char *key) {
  return change(this, [&](Manager &m) { return m.SetAppearanceImageRefNo(i, num, noImageEntry, key); });
}

int DiDAZZezevo_lib::Annot_SetAppearanceImageScaling(int i, int scaling) {
  return change(this, [&](Manager &m) { return m.SetAppearanceImageScaling(i, scaling); });
}

int DiDAZZezevo_lib::Annot_SetAppearanceTextPosition(int i, int position) {
  return change(this, [&](Manager &m) { return m.SetAppearanceTextPosition(i, position); });
}

int DiDAZZezevo_lib::Annot_SetAppearanceCaption(int i, const wchar_t *caption, const char *key) {
  return change(this, [&](Manager &m) { return m.SetAppearanceCaption(i, caption, key); });
}

int DiDAZZezevo_lib::Annot_RefreshAppearance(int i, int regen, int modify, const char *onState) {
  // The edit ends with change's refresh, so what the manager marked for redrawing here is
  // delivered before the caller gets the answer.
  return change(this, [&](Manager &m) { return m.RefreshAppearance(i, regen, modify, onState); });
}

int DiDAZZezevo_lib::Annot_SelectAppearance(int i, const char *name, int generate) {
  return change(this, [&](Manager &m) { return m.SelectAppearance(i, name, generate); });
}

int DiDAZZezevo_lib::Annot_GetAppearanceImageRefNo(int i, const char *key) {
  return read(this, 0, [&](Manager &m) { return m.GetAppearanceImageRefNo(i, key); });
}

int DiDAZZezevo_lib::Annot_GetAppearanceImageScaling(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetAppearanceImageScaling(i); });
}

int DiDAZZezevo_lib::Annot_GetAppearanceTextPosition(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetAppearanceTextPosition(i); });
}

GString *DiDAZZezevo_lib::Annot_GetAppearanceCaption(int i, const char *key) {
  return read(this, (GString *)nullptr, [&](Manager &m) { return m.GetAppearanceCaption(i, key); });
}

int DiDAZZezevo_lib::Annot_HasAppearance(int i, const char *name) {
  return read(this, 0, [&](Manager &m) { return m.HasAppearance(i, name); });
}

GString *DiDAZZezevo_lib::Annot_GetAppearanceName(int i) {
  return read(this, (GString *)nullptr, [&](Manager &m) { return m.GetAppearanceName(i); });
}

int DiDAZZezevo_lib::Annot_GetAppearanceAsXForm(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetAppearanceAsXForm(i); });
}

//------------------------------------------------------------------------
// actions and media: the manager records nothing for these
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Annot_SetActionRefNo(int i, int num, const char *trigger) {
  // The action setters use read on purpose: with nothing recorded for delivery, a refresh after
  // each of them would have nothing to do. Should the manager start to record invalidations for
  // one of them, that call has to move to change.
  return read(this, 0, [&](Manager &m) { return m.SetActionRefNo(i, num, trigger); });
}

int DiDAZZezevo_lib::Annot_SetURIAction(int i, const wchar_t *uri, const char *trigger) {
  return read(this, 0, [&](Manager &m) { return m.SetURIAction(i, uri, trigger); });
}

int DiDAZZezevo_lib::Annot_SetNamedAction(int i, const char *name, const char *trigger) {
  return read(this, 0, [&](Manager &m) { return m.SetNamedAction(i, name, trigger); });
}

int DiDAZZezevo_lib::Annot_SetMediaAction(int i, const char *command, int target, const char *trigger) {
  return read(this, 0, [&](Manager &m) { return m.SetMediaAction(i, command, target, trigger); });
}

int DiDAZZezevo_lib::Annot_SetHideAction(int i, int hide, int target, const char *trigger) {
  return read(this, 0, [&](Manager &m) { return m.SetHideAction(i, hide, target, trigger); });
}

int DiDAZZezevo_lib::Annot_SetLaunchAction(int i, const wchar_t *file, int newWindow, const char *trigger) {
  return read(this, 0, [&](Manager &m) { return m.SetLaunchAction(i, file, newWindow, trigger); });
}

int DiDAZZezevo_lib::Annot_SetGoToAction(int i, int page, const char *trigger) {
  return read(this, 0, [&](Manager &m) { return m.SetGoToAction(i, page, trigger); });
}

int DiDAZZezevo_lib::Annot_SetJavaScriptAction(int i, const wchar_t *script, const char *trigger) {
  return read(this, 0, [&](Manager &m) { return m.SetJavaScriptAction(i, script, trigger); });
}

int DiDAZZezevo_lib::Annot_SetSubmitFormAction(int i, int flags, const wchar_t *url, const wchar_t *const *fields,
                                               int count, const char *trigger) {
  return read(this, 0, [&](Manager &m) { return m.SetSubmitFormAction(i, flags, url, fields, count, trigger); });
}

int DiDAZZezevo_lib::Annot_SetResetFormAction(int i, int flags, const wchar_t *const *fields, int count,
                                              const char *trigger) {
  return read(this, 0, [&](Manager &m) { return m.SetResetFormAction(i, flags, fields, count, trigger); });
}

int DiDAZZezevo_lib::Annot_SetRenditionAction(int i, int rendition, int screen, int op, const char *trigger,
                                              const wchar_t *script) {
  return read(this, 0, [&](Manager &m) { return m.SetRenditionAction(i, rendition, screen, op, trigger, script); });
}

int DiDAZZezevo_lib::Annot_SetRenditionAction(int i, const wchar_t *renditionName, const wchar_t *clipName,
                                              const char *contentType, const wchar_t *fileName, int handle,
                                              int windowType, int controller, const char *trigger) {
  // This overload is chosen by the wide string in second place; the one above takes an int there.
  // Both rely on the manager having the same pair of overloads, so a changed parameter type in one
  // place can silently pick the other.
  return read(this, 0, [&](Manager &m) {
    return m.SetRenditionAction(i, renditionName, clipName, contentType, fileName, handle, windowType, controller,
                                trigger);
  });
}

int DiDAZZezevo_lib::Annot_SetMediaClipName(int clip, const wchar_t *name, const wchar_t *fileName) {
  return read(this, 0, [&](Manager &m) { return m.SetMediaClipName(clip, name, fileName); });
}

int DiDAZZezevo_lib::Annot_SetMediaClipType(int clip, const char *contentType) {
  return read(this, 0, [&](Manager &m) { return m.SetMediaClipType(clip, contentType); });
}

long long DiDAZZezevo_lib::Annot_ExportMediaClip(int clip, const char *path) {
  // The fallback is written 0LL so that R becomes long long. With a plain 0, R would be int and a
  // byte count beyond 2147483647 would not survive the way back.
  return read(this, 0LL, [&](Manager &m) { return m.ExportMediaClip(clip, path); });
}

int DiDAZZezevo_lib::Annot_RefreshAction(int i) {
  return read(this, 0, [&](Manager &m) { return m.RefreshAction(i); });
}

int DiDAZZezevo_lib::Annot_RemoveAction(int i, const char *trigger) {
  return read(this, 0, [&](Manager &m) { return m.RemoveAction(i, trigger); });
}

LinkAction *DiDAZZezevo_lib::Annot_GetAction(int i, const char *trigger) {
  // The action belongs to the list of the locked page: the caller must not delete it, nor use the
  // pointer after Annot_UnlockAnnotsInPage.
  return read(this, (LinkAction *)nullptr, [&](Manager &m) { return m.GetAction(i, trigger); });
}

int DiDAZZezevo_lib::Annot_GetActionHandle(int i, const char *trigger) {
  // Gives a number in place of the pointer that Annot_GetAction returns. The list passed along is
  // the key that Annot_UnlockAnnotsInPage later gives to ReleaseActionHandlesOf, so both must use
  // the same pointer. When there is no action, no handle is made and the answer is 0.
  return read(this, 0, [&](Manager &m) {
    LinkAction *action = m.GetAction(i, trigger);
    // The locked page's list frees the action: the unlock ends the handle.
    return action ? GetActionHandle(action, false, m.GetLockedList()) : 0;
  });
}

int DiDAZZezevo_lib::Annot_AddMediaClipDataObj(const wchar_t *name, const char *contentType, int fileObj) {
  // The calls that build or update media objects need the mediaObject frame, because the manager
  // expects its caller to hold the document lock. A caller that already holds it must not come
  // through here.
  return mediaObject(this, [&](Manager &m) { return m.AddMediaClipDataObj(name, contentType, fileObj); });
}

int DiDAZZezevo_lib::Annot_AddMediaClipDataObj(const wchar_t *name, const char *contentType, const wchar_t *fileName,
                                               int handle) {
  return mediaObject(this, [&](Manager &m) { return m.AddMediaClipDataObj(name, contentType, fileName, handle); });
}

int DiDAZZezevo_lib::Annot_AddMediaClipSectionObj(int clip, double begin, double end, const wchar_t *name) {
  return mediaObject(this, [&](Manager &m) { return m.AddMediaClipSectionObj(clip, begin, end, name); });
}

int DiDAZZezevo_lib::Annot_AddRenditionObj(int clip, const wchar_t *name, int windowType, int controller, int width,
                                           int height, int position, int titleBar, const wchar_t *title, double r,
                                           double g, double b, GList *subtitles) {
  return mediaObject(this, [&](Manager &m) {
    return m.AddRenditionObj(clip, name, windowType, controller, width, height, position, titleBar, title, r, g, b,
                             subtitles);
  });
}

int DiDAZZezevo_lib::Annot_UpdateRenditionObj(int rendition, int clip, const wchar_t *name, int windowType,
                                              int controller, int width, int height, int position, int titleBar,
                                              const wchar_t *title, double r, double g, double b, double repeat) {
  // Takes the same path as the Add calls, under the document lock. This call has a repeat argument
  // that Annot_AddRenditionObj lacks, and no subtitles list.
  return mediaObject(this, [&](Manager &m) {
    return m.UpdateRenditionObj(rendition, clip, name, windowType, controller, width, height, position, titleBar, title,
                                r, g, b, repeat);
  });
}

//------------------------------------------------------------------------
// typed values and connections
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Annot_GetValueType(int i, const char *key) {
  // The fallback is -1 here and not 0, so a closed document does not look like a value type
  // numbered 0.
  return read(this, -1, [&](Manager &m) { return m.GetValueType(i, key); });
}

int DiDAZZezevo_lib::Annot_RemoveValue(int i, const char *key) {
  // Runs through read, so unlike the Set calls for typed values it is not followed by
  // Annot_RefreshAll.
  return read(this, 0, [&](Manager &m) { return m.RemoveValue(i, key); });
}

GString *DiDAZZezevo_lib::Annot_GetStringValue(int i, const char *key) {
  return read(this, (GString *)nullptr, [&](Manager &m) { return m.GetStringValue(i, key); });
}

GString *DiDAZZezevo_lib::Annot_GetNameValue(int i, const char *key) {
  return read(this, (GString *)nullptr, [&](Manager &m) { return m.GetNameValue(i, key); });
}

int DiDAZZezevo_lib::Annot_GetIntValue(int i, const char *key, int def) {
  // def is passed on to the manager and plays no part without one: with no document open the
  // answer is 0, even if def is 5.
  return read(this, 0, [&](Manager &m) { return m.GetIntValue(i, key, def); });
}

double DiDAZZezevo_lib::Annot_GetRealValue(int i, const char *key, double def) {
  // As with Annot_GetIntValue, a closed document answers 0.0 and not def. The fallback must be
  // written as a double, or R would be deduced as int.
  return read(this, 0.0, [&](Manager &m) { return m.GetRealValue(i, key, def); });
}

int DiDAZZezevo_lib::Annot_GetBooleanValue(int i, const char *key) {
  return read(this, 0, [&](Manager &m) { return m.GetBooleanValue(i, key); });
}

int DiDAZZezevo_lib::Annot_GetRefValue(int i, const char *key) {
  return read(this, 0, [&](Manager &m) { return m.GetRefValue(i, key); });
}

int DiDAZZezevo_lib::Annot_GetRefArrayValue(int i, const char *key, int *nums, int n) {
  return read(this, 0, [&](Manager &m) { return m.GetRefArrayValue(i, key, nums, n); });
}

int DiDAZZezevo_lib::Annot_GetColorValue(int i, const char *key, double *r, double *g, double *b) {
  return read(this, 0, [&](Manager &m) { return m.GetColorValue(i, key, r, g, b); });
}

int DiDAZZezevo_lib::Annot_GetConnectedAnnots(int i, int *nums, int n, int kind) {
  return read(this, 0, [&](Manager &m) { return m.GetConnectedAnnots(i, nums, n, kind); });
}

int DiDAZZezevo_lib::Annot_GetConnectedAnnotsDuration(int i, int kind) {
  return read(this, 0, [&](Manager &m) { return m.GetConnectedAnnotsDuration(i, kind); });
}

int DiDAZZezevo_lib::Annot_SetConnectedAnnotsDuration(int i, int duration, int kind) {
  // Also a read, in contrast to Annot_SetConnectedAnnots: the duration is stored without a refresh
  // after it.
  return read(this, 0, [&](Manager &m) { return m.SetConnectedAnnotsDuration(i, duration, kind); });
}

int DiDAZZezevo_lib::Annot_SetStringValue(int i, const char *key, GString *value) {
  // This call owns value from the moment it is called. change would answer 0 without running its
  // op when no document is open, and the string would then have no owner left; so that case is
  // caught here and the string deleted. Otherwise value goes on to the manager, and the caller
  // must not use or delete it in either case.
  if (!annots(this)) {
    // The value was handed over.
    delete value;
    return 0;
  }
  return change(this, [&](Manager &m) { return m.SetStringValue(i, key, value); });
}

int DiDAZZezevo_lib::Annot_SetStringValue(int i, const char *key, const char *value) {
  // The overloads for const char * and const wchar_t * take over no ownership and so need no test
  // before change. A bare nullptr fits all three overloads equally well and does not compile; the
  // caller has to cast it.
  return change(this, [&](Manager &m) { return m.SetStringValue(i, key, value); });
}

int DiDAZZezevo_lib::Annot_SetStringValue(int i, const char *key, const wchar_t *value) {
  return change(this, [&](Manager &m) { return m.SetStringValue(i, key, value); });
}

int DiDAZZezevo_lib::Annot_SetNameValue(int i, const char *key, const char *value) {
  return change(this, [&](Manager &m) { return m.SetNameValue(i, key, value); });
}

int DiDAZZezevo_lib::Annot_SetIntValue(int i, const char *key, int v) {
  return change(this, [&](Manager &m) { return m.SetIntValue(i, key, v); });
}

int DiDAZZezevo_lib::Annot_SetRealValue(int i, const char *key, double v) {
  return change(this, [&](Manager &m) { return m.SetRealValue(i, key, v); });
}

int DiDAZZezevo_lib::Annot_SetBooleanValue(int i, const char *key, int v) {
  return change(this, [&](Manager &m) { return m.SetBooleanValue(i, key, v); });
}

int DiDAZZezevo_lib::Annot_SetRefValue(int i, const char *key, int num) {
  return change(this, [&](Manager &m) { return m.SetRefValue(i, key, num); });
}

int DiDAZZezevo_lib::Annot_SetRefArrayValue(int i, const char *key, const int *nums, int n) {
  return change(this, [&](Manager &m) { return m.SetRefArrayValue(i, key, nums, n); });
}

int DiDAZZezevo_lib::Annot_SetColorValue(int i, const char *key, double r, double g, double b) {
  return change(this, [&](Manager &m) { return m.SetColorValue(i, key, r, g, b); });
}

int DiDAZZezevo_lib::Annot_SetConnectedAnnots(int i, int *nums, int n, int kind) {
  return change(this, [&](Manager &m) { return m.SetConnectedAnnots(i, nums, n, kind); });
}

//------------------------------------------------------------------------
// visual properties
//------------------------------------------------------------------------

double DiDAZZezevo_lib::Annot_GetTransparency(int i) {
  // The 0.0 keeps R a double. With a plain 0 the result would pass through int, and a value of 0.5
  // would arrive as 0.
  return read(this, 0.0, [&](Manager &m) { return m.GetTransparency(i); });
}

int DiDAZZezevo_lib::Annot_GetColor(int i, double *r, double *g, double *b) {
  // The three components are written by the manager alone: without an open document they keep
  // their old contents and the answer is 0.
  return read(this, 0, [&](Manager &m) { return m.GetColor(i, r, g, b); });
}

int DiDAZZezevo_lib::Annot_GetInnerColor(int i, double *r, double *g, double *b) {
  return read(this, 0, [&](Manager &m) { return m.GetInnerColor(i, r, g, b); });
}

int DiDAZZezevo_lib::Annot_GetTextColor(int i, double *r, double *g, double *b) {
  return read(this, 0, [&](Manager &m) { return m.GetTextColor(i, r, g, b); });
}

int DiDAZZezevo_lib::Annot_GetBorderType(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetBorderType(i); });
}

double DiDAZZezevo_lib::Annot_GetBorderWidth(int i) {
  return read(this, 0.0, [&](Manager &m) { return m.GetBorderWidth(i); });
}

double DiDAZZezevo_lib::Annot_GetBorderEffectIntensity(int i) {
  return read(this, 0.0, [&](Manager &m) { return m.GetBorderEffectIntensity(i); });
}

int DiDAZZezevo_lib::Annot_GetBorderDash(int i, double *dash) {
  return read(this, 0, [&](Manager &m) { return m.GetBorderDash(i, dash); });
}

GString *DiDAZZezevo_lib::Annot_GetArrow(int i, int end) {
  return read(this, (GString *)nullptr, [&](Manager &m) { return m.GetArrow(i, end); });
}

double DiDAZZezevo_lib::Annot_GetFontSize(int i) {
  return read(this, 0.0, [&](Manager &m) { return m.GetFontSize(i); });
}

int DiDAZZezevo_lib::Annot_GetTextRotate(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetTextRotate(i); });
}

int DiDAZZezevo_lib::Annot_GetQuadding(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetQuadding(i); });
}

int DiDAZZezevo_lib::Annot_GetPathNum(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetPathNum(i); });
}

int DiDAZZezevo_lib::Annot_GetPathPoints(int i, int n, double *points) {
  // Here n comes before the array, while Annot_SetPathPoints takes the array first and then count
  // and n. Keep the orders apart when the two calls are used together.
  return read(this, 0, [&](Manager &m) { return m.GetPathPoints(i, n, points); });
}

int DiDAZZezevo_lib::Annot_SetTransparency(int i, double opacity) {
  return change(this, [&](Manager &m) { return m.SetTransparency(i, opacity); });
}

int DiDAZZezevo_lib::Annot_SetColor(int i, double r, double g, double b) {
  return change(this, [&](Manager &m) { return m.SetColor(i, r, g, b); });
}

int DiDAZZezevo_lib::Annot_SetInnerColor(int i, double r, double g, double b) {
  return change(this, [&](Manager &m) { return m.SetInnerColor(i, r, g, b); });
}

int DiDAZZezevo_lib::Annot_SetTextColor(int i, double r, double g, double b) {
  return change(this, [&](Manager &m) { return m.SetTextColor(i, r, g, b); });
}

int DiDAZZezevo_lib::Annot_SetBorderStyle(int i, int kind, double width, double *dash, int dashLength) {
  // The dash array and its length travel together: dashLength is the manager's only way to know
  // how many entries it may read.
  return change(this, [&](Manager &m) { return m.SetBorderStyle(i, kind, width, dash, dashLength); });
}

int DiDAZZezevo_lib::Annot_SetBorderEffect(int i, int effect, double intensity) {
  return change(this, [&](Manager &m) { return m.SetBorderEffect(i, effect, intensity); });
}

int DiDAZZezevo_lib::Annot_SetArrow(int i, const char *start, const char *end) {
  return change(this, [&](Manager &m) { return m.SetArrow(i, start, end); });
}

int DiDAZZezevo_lib::Annot_SetFontSize(int i, double size) {
  return change(this, [&](Manager &m) { return m.SetFontSize(i, size); });
}

int DiDAZZezevo_lib::Annot_SetTextRotate(int i, int degrees) {
  return change(this, [&](Manager &m) { return m.SetTextRotate(i, degrees); });
}

int DiDAZZezevo_lib::Annot_SetQuadding(int i, int quadding) {
  return change(this, [&](Manager &m) { return m.SetQuadding(i, quadding); });
}

int DiDAZZezevo_lib::Annot_SetPathPoints(int i, double *points, int count, int n) {
  return change(this, [&](Manager &m) { return m.SetPathPoints(i, points, count, n); });
}

//------------------------------------------------------------------------
// creating, removing and replies
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Annot_Remove(int i) {
  // Taken once, before the edit; null sends widgets down the ordinary path as well.
  DiDAZFormManager *forms = formsOf(this);
  return change(this, [&](Manager &m) {
    if (forms && isWidget(m, i)) {
      // The form manager is given the object number, not the index, and gets the first try so that
      // the field loses the widget too.
      const int removed = forms->Field_RemoveAnnot(m.GetRefNum(i), 1);
      // A positive answer ends the call at once: with the widget gone, the index i may name
      // another annotation, and the general removal must not run on it. With 0 or less the form
      // manager removed nothing, and the annotation manager removes the widget like any other
      // annotation.
      if (removed > 0) return removed;
    }
    return m.Remove(i, 1, 0);
  });
}

int DiDAZZezevo_lib::Annot_InsertAt(int pos, int num) {
  return change(this, [&](Manager &m) { return m.InsertAt(pos, num, 1); });
}

int DiDAZZezevo_lib::Annot_AddTextMarkup(const char *subtype, GPoint from, GPoint to, int r, int g, int b,
                                         double opacity, const wchar_t *contents, const wchar_t *subject, int editable,
                                         int after) {
  Manager *m = annots(this);
  // The text cache is needed to turn the two points into a selection, so without it nothing can be
  // marked, even if a document is open.
  if (!m || !textCache) return 0;
  int caretBefore = 0;
  // Equal points span no text, which a caret may ask for; the range is widened by one step in y so
  // that there is something to select. With both points at (3, 7), from becomes (3, 6) and the
  // caret belongs after the selection. With both at (3, 0) there is nothing before it, so to
  // becomes (3, 1) and caretBefore is 1. Other subtypes keep their empty range. The points are
  // passed by value, so the caller's copies do not change.
  if (from.x == to.x && from.y == to.y && subtype && !std::strcmp(subtype, "Caret")) {
    if (from.y == 0) {
      to.y = 1;
      caretBefore = 1;
    } else {
      from.y -= 1;
    }
  }
  // The selection is made on the locked page, so a page has to be locked before this call.
  CTextSelection *selection = textCache->SelectTextInRange(m->lockedPage, from, to, false);
  // Without a selection there is nothing to add: change is not entered and no refresh takes place.
  if (!selection) return 0;
  // The selection is handed to the manager, as in the overload below. The lambda's parameter is
  // called mgr because m already names the manager looked up at the top.
  return change(this, [&](Manager &mgr) {
    return mgr.AddTextMarkup(subtype, selection, r, g, b, opacity, contents, subject, editable, after, caretBefore);
  });
}

int DiDAZZezevo_lib::Annot_AddTextMarkup(const char *subtype, CTextSelection *selection, int r, int g, int b,
                                         double opacity, const wchar_t *contents, const wchar_t *subject, int editable,
                                         int after) {
  if (!selection) return 0;
  // The selection was handed over with the call, so it is deleted here when there is no manager to
  // pass it to; change alone would return 0 and leave it without an owner. The caller must not use
  // it afterwards, whatever the answer.
  if (!annots(this)) {
    delete selection;
    return 0;
  }
  return change(this, [&](Manager &m) {
    // The last argument, caretBefore in the overload above, is fixed at 0: a ready selection is
    // used as it stands, with no widening and so no caret placed before it.
    return m.AddTextMarkup(subtype, selection, r, g, b, opacity, contents, subject, editable, after, 0);
  });
}

int DiDAZZezevo_lib::Annot_AddNote(double x, double y, int r, int g, int b, double opacity, const char *icon,
                                   const wchar_t *contents, const wchar_t *subject, int editable, int after) {
  // The colour components are int in the Add calls but double in Annot_SetColor. The language
  // converts between them without a word, so a 0.5 passed here arrives as 0.
  return change(
      this, [&](Manager &m) { return m.AddNote(x, y, r, g, b, opacity, icon, contents, subject, editable, after); });
}

int DiDAZZezevo_lib::Annot_AddImageStamp(int handle, double x1, double y1, double x2, double y2, double opacity,
                                         const wchar_t *contents, const wchar_t *subject, int editable, int after) {
  return change(this, [&](Manager &m) {
    return m.AddImageStamp(handle, x1, y1, x2, y2, opacity, contents, subject, editable, after);
  });
}

int DiDAZZezevo_lib::Annot_AddFileAttachment(int handle, const char *fileName, const wchar_t *wideFileName,
                                             const wchar_t *description, double x, double y, int r, int g, int b,
                                             double opacity, const char *icon, const wchar_t *contents,
                                             const wchar_t *subject, int editable, int after) {
  return change(this, [&](Manager &m) {
    return m.AddFileAttachment(handle, fileName, wideFileName, description, x, y, r, g, b, opacity, icon, contents,
                               subject, editable, after);
  });
}

int DiDAZZezevo_lib::Annot_Add(const char *subtype, double x1, double y1, double x2, double y2, int r, int g, int b,
                               double opacity, const wchar_t *contents, const wchar_t *subject, int editable,
                               int after) {
  return change(this, [&](Manager &m) {
    return m.Add(subtype, x1, y1, x2, y2, r, g, b, opacity, contents, subject, editable, after);
  });
}

int DiDAZZezevo_lib::Annot_AddReply(int i, int r, int g, int b, double opacity, const wchar_t *contents,
                                    const wchar_t *subject, int after) {
  return change(this, [&](Manager &m) { return m.AddReply(i, r, g, b, opacity, contents, subject, after); });
}

int DiDAZZezevo_lib::Annot_GetReplies(int i, int *out, int max) {
  return read(this, 0, [&](Manager &m) { return m.GetReplies(i, out, max); });
}

int DiDAZZezevo_lib::Annot_FindReplyByName(int i, const char *name) {
  // The fallback is 0 here and not the -1 of Annot_FindAnnotByName, so the two results cannot be
  // tested in the same way.
  return read(this, 0, [&](Manager &m) { return m.FindReplyByName(i, name); });
}

int DiDAZZezevo_lib::Annot_IsReply(int i) {
  return read(this, 0, [&](Manager &m) { return m.IsReply(i); });
}

int DiDAZZezevo_lib::Annot_GetIRT(int i) {
  return read(this, 0, [&](Manager &m) { return m.GetIRT(i); });
}

//------------------------------------------------------------------------
// flattening, moving and import
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Annot_Flatten(int i, const char *pieceName, int merge, int ocNum) {
  DiDAZFormManager *forms = formsOf(this);
  // The lambda covers both paths and the clearing of the text cache, so the refresh that change
  // makes afterwards already finds the old text gone.
  return change(this, [&](Manager &m) {
    int result;
    if (forms && isWidget(m, i)) {
      // A widget is flattened through its field: the call names the field that owns the
      // annotation, not the index i. pieceName is not used on this path; merge and ocNum are
      // passed on as in the other one.
      result = forms->Field_Flatten(forms->Field_FindByAnnot(m.GetRefNum(i)), 1, merge, ocNum);
    } else {
      result = m.Flatten(i, pieceName, merge, ocNum);
    }
    // The page content changed: its text is read again.
    if (textCache) textCache->Clear();
    // Reached after the cache was cleared whatever the result, so a 0 from either manager also
    // costs a fresh reading of the text.
    return result;
  });
}

int DiDAZZezevo_lib::Annot_FlattenPage(int page, const char *types, const char *pieceName, int merge, int ocNum) {
  return change(this, [&](Manager &m) {
    // The whole page goes to the annotation manager, widgets included: there is no redirect to the
    // form manager as in Annot_Flatten. The type set lives until the end of this statement, long
    // enough for the call.
    const int result = m.FlattenPage(page, annotTypeSet(types).get(), pieceName, merge, ocNum);
    // Cleared for the same reason as in Annot_Flatten, and before change delivers the
    // invalidations; the test is needed because the cache may not exist.
    if (textCache) textCache->Clear();
    return result;
  });
}

int DiDAZZezevo_lib::Annot_MoveToPage(int i, int page) {
  return change(this, [&](Manager &m) { return m.MoveToPage(i, page); });
}

int DiDAZZezevo_lib::Annot_SetTabOrder(int page, int *nums, int count) {
  return change(this, [&](Manager &m) { return m.SetTabOrder(page, nums, count); });
}

int DiDAZZezevo_lib::Annot_ImportAnnotsFromPDFPage(int page, double x1, double y1, double x2, double y2, char *path,
                                                   int srcPage, int keepSource, const char *include,
                                                   const char *exclude) {
  // Needed only after the import, when the field list may have to be rebuilt; null skips that
  // step.
  DiDAZFormManager *forms = formsOf(this);
  return change(this, [&](Manager &m) {
    const int result =
        m.ImportAnnotsFromPDFPage(page, x1, y1, x2, y2, path, srcPage, keepSource, include, exclude, nullptr, nullptr);
    // The result carries two messages: a value above annotImportWidgets says that widgets were
    // among the imported annotations, a value up to and including it says that there is nothing to
    // rebuild.
    if (result > annotImportWidgets && forms) {
      // Widgets came along: the field list is built again with their fields.
      std::lock_guard<std::mutex> lock(docMutex);
      // The handles tied to the old field list are released first, as Close ends that list and its
      // pointer is the key to find them; after Close the key could no longer be asked for.
      // docMutex is a plain mutex and is held here, so none of the three calls may lock it again.
      // It is free again at the end of this block, before change runs the refresh.
      ReleaseActionHandlesOf(forms->getFields());
      // Close must come before Init, so that the new list does not build on the old one. Field
      // numbers that a caller kept from before the import have to be looked up again.
      forms->Close();
      forms->Init(doc.get(), exporter.get());
    }
    // Passed on as it came, without taking annotImportWidgets off, so the caller can make the same
    // test and learn that the fields were rebuilt.
    return result;
  });
}
