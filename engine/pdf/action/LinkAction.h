// Actions: what happens when a link, outline item, annotation or form-field
// trigger is activated. One class per action kind; parseAction turns an
// action dictionary (or a bare destination) into one of them. The media
// actions live in MediaAction.h and the rendition action in Rendition.h.
#pragma once

#include <memory>
#include <vector>

#include "pdf/core/Object.h"
#include "util/GString.h"
#include "util/RefCount.h"
#include "util/RefPtr.h"

class Array;
class Dict;
class PDFDoc;
class LinkGoTo;
class LinkMovie;
class LinkSound;

enum ActionKind {
  actionGoTo = 0,
  actionGoToR = 1,
  actionLaunch = 2,
  actionURI = 3,
  actionNamed = 4,
  actionMovie = 5,
  actionRendition = 6,
  actionSound = 7,
  actionArticle = 9,
  actionSlideImages = 10,
  actionMediaExecute = 11,
  actionJavaScript = 12,
  actionHide = 13,
  actionSubmitForm = 14,
  actionResetForm = 15,
  actionFileAttachment = 16,
  actionSetOCGState = 17,
  actionUnknown = 100
};

enum DestinationKind {
  destXYZ = 0,
  destFit = 1,
  destFitH = 2,
  destFitV = 3,
  destFitR = 4,
  destFitB = 5,
  destFitBH = 6,
  destFitBV = 7
};

//------------------------------------------------------------------------
// LinkDest
//------------------------------------------------------------------------

class LinkDest {
public:
  explicit LinkDest(Array *a);
  explicit LinkDest(const LinkDest *dest);

  int isOk() const { return ok; }
  DestinationKind getKind() const { return kind; }
  int isPageRef() const { return pageIsRef; }
  int getPageNum() const { return pageNum; }
  Ref getPageRef() const { return pageRef; }
  double getLeft() const { return left; }
  double getBottom() const { return bottom; }
  double getRight() const { return right; }
  double getTop() const { return top; }
  double getZoom() const { return zoom; }
  int getChangeLeft() const { return changeLeft; }
  int getChangeTop() const { return changeTop; }
  int getChangeZoom() const { return changeZoom; }

private:
  DestinationKind kind;
  int pageIsRef;
  Ref pageRef;
  int pageNum;
  double left, bottom, right, top, zoom;
  int changeLeft, changeTop, changeZoom;
  int ok;
};

//------------------------------------------------------------------------
// LinkAction
//------------------------------------------------------------------------

class LinkAction {
public:
  virtual ~LinkAction();
  LinkAction(const LinkAction &) = delete;
  LinkAction &operator=(const LinkAction &) = delete;

  virtual int isOk() = 0;
  virtual ActionKind getKind() = 0;

  // A new action (one reference, the caller's) or nullptr. actionNF is the
  // same entry as stored (a reference, a writer-held object, anything else
  // or nullptr); annotRef the annotation owning the trigger (may be
  // nullptr); pageNum the page it lies on (0: unknown). baseURI is unused.
  static LinkAction *parseAction(PDFDoc *doc, Object *action, GString *baseURI, Object *actionNF, Ref *annotRef,
                                 int pageNum);
  // A go-to action from a bare destination, or nullptr when it is unusable.
  static LinkGoTo *parseDest(Object *dest);
  // The file name of a file entry (a string or a file dictionary); nullptr
  // (reported) when none.
  static GString *getFileSpecName(Object *fileSpec);
  // Media actions (MediaAction.cc).
  static LinkMovie *parseMovie(Object *movie, Ref *annotRef, GString *operation);
  static LinkSound *parseSound(Object *sound, Object *soundNF, Ref *annotRef);
  static LinkAction *parseRichMedia(Dict *annot, Ref *annotRef);

  void incRefCnt() { refCnt.inc(); }
  // Deletes the action when the last reference goes.
  void decRefCnt();
  int getRefCnt() const { return refCnt.get(); }

  // The action dictionary's own reference; {0, 0} for a direct one.
  Ref getRef() const { return ref; }
  // For an action made from a bare destination, the destination's.
  void setRef(Ref r) { ref = r; }
  // /Next as stored (null, a reference, a dictionary or an array).
  Object *getNext() { return &next; }

protected:
  LinkAction();

private:
  RefCount refCnt;
  Ref ref;
  Object next;
};

//------------------------------------------------------------------------
// The non-media actions
//------------------------------------------------------------------------

class LinkGoTo : public LinkAction {
public:
  explicit LinkGoTo(Object *destObj);
  int isOk() override { return dest || namedDest; }
  ActionKind getKind() override { return actionGoTo; }
  LinkDest *getDest() { return dest.get(); }
  GString *getNamedDest() { return namedDest.get(); }

private:
  std::unique_ptr<LinkDest> dest;
  std::unique_ptr<GString> namedDest;
};

class LinkGoToR : public LinkAction {
public:
  LinkGoToR(Object *fileSpec, Object *destObj);
  int isOk() override { return fileName && (dest || namedDest); }
  ActionKind getKind() override { return actionGoToR; }
  GString *getFileName() { return fileName.get(); }
  LinkDest *getDest() { return dest.get(); }
  GString *getNamedDest() { return namedDest.get(); }
  int getNewWindow() const { return newWindow; }
  void setNewWindow(int w) { newWindow = w; }

private:
  std::unique_ptr<GString> fileName;
  std::unique_ptr<LinkDest> dest;
  std::unique_ptr<GString> namedDest;
  int newWindow = 0;
};

// The file is only named here: nothing in the engine runs it.
class LinkLaunch : public LinkAction {
public:
  explicit LinkLaunch(Object *actionObj);
  int isOk() override { return fileName != nullptr; }
  ActionKind getKind() override { return actionLaunch; }
  GString *getFileName() { return fileName.get(); }
  GString *getParams() { return params.get(); }
  int getNewWindow() const { return newWindow; }
  void setNewWindow(int w) { newWindow = w; }

private:
  std::unique_ptr<GString> fileName;
  std::unique_ptr<GString> params;
  int newWindow = 1;
};

class LinkURI : public LinkAction {
public:
  explicit LinkURI(Object *uriObj);
  int isOk() override { return uri != nullptr; }
  ActionKind getKind() override { return actionURI; }
  GString *getURI() { return uri.get(); }

private:
  std::unique_ptr<GString> uri;
};

class LinkNamed : public LinkAction {
public:
  explicit LinkNamed(Object *nameObj);
  int isOk() override { return name != nullptr; }
  ActionKind getKind() override { return actionNamed; }
  GString *getName() { return name.get(); }

private:
  std::unique_ptr<GString> name;
};

class LinkArticle : public LinkAction {
public:
  explicit LinkArticle(Object *actionObj);
  int isOk() override { return threadTitle || threadRef.num > 0 || threadIndex >= 0; }
  ActionKind getKind() override { return actionArticle; }
  GString *getFileName() { return fileName.get(); }
  GString *getThreadTitle() { return threadTitle.get(); }
  Ref getThreadRef() const { return threadRef; }
  int getThreadIndex() const { return threadIndex; }
  Ref getBeadRef() const { return beadRef; }
  int getBeadIndex() const { return beadIndex; }

private:
  std::unique_ptr<GString> fileName;
  std::unique_ptr<GString> threadTitle;
  Ref threadRef = {0, 0};
  int threadIndex = -1;
  Ref beadRef = {0, 0};
  int beadIndex = -1;
};

class LinkJavaScript : public LinkAction {
public:
  explicit LinkJavaScript(Object *jsObj);
  int isOk() override { return script != nullptr; }
  ActionKind getKind() override { return actionJavaScript; }
  GString *getScript() { return script.get(); }

private:
  std::unique_ptr<GString> script;
};

// A list of field or annotation names and references, as Hide, SubmitForm
// and ResetForm carry them.
class LinkTargetList {
public:
  // From /T or /Fields; the rules of each action are applied by the caller.
  void readArray(Object *arr);
  void addOne(Object *obj);
  int exists() const { return present; }
  int getCount() const { return static_cast<int>(items.size()); }
  Object *get(int i) { return present && i >= 0 && i < getCount() ? &items[i] : nullptr; }

private:
  std::vector<Object> items;
  int present = 0;
};

class LinkHide : public LinkAction {
public:
  explicit LinkHide(Object *actionObj);
  int isOk() override { return targets.exists(); }
  ActionKind getKind() override { return actionHide; }
  int getNumTargets() const { return targets.getCount(); }
  Object *getTarget(int i) { return targets.get(i); }
  int getHide() const { return hide; }

private:
  LinkTargetList targets;
  int hide = 1;
};

class LinkSubmitForm : public LinkAction {
public:
  explicit LinkSubmitForm(Object *actionObj);
  int isOk() override { return url != nullptr; }
  ActionKind getKind() override { return actionSubmitForm; }
  GString *getURL() { return url.get(); }
  int getFlags() const { return flags; }
  int getNumFields() const { return fields.getCount(); }
  Object *getField(int i) { return fields.get(i); }

private:
  std::unique_ptr<GString> url;
  int flags = 0;
  LinkTargetList fields;
};

class LinkResetForm : public LinkAction {
public:
  explicit LinkResetForm(Object *actionObj);
  int isOk() override { return 1; }
  ActionKind getKind() override { return actionResetForm; }
  int getFlags() const { return flags; }
  int getNumFields() const { return fields.getCount(); }
  Object *getField(int i) { return fields.get(i); }

private:
  int flags = 0;
  LinkTargetList fields;
};

class LinkSetOCGState : public LinkAction {
public:
  explicit LinkSetOCGState(Object *actionObj);
  int isOk() override { return stateList.isArray() && stateList.arrayGetLength() >= 2; }
  ActionKind getKind() override { return actionSetOCGState; }
  Object *getStateList() { return &stateList; }
  int getPreserveRB() const { return preserveRB; }

private:
  Object stateList;
  int preserveRB = 1;
};

class LinkUnknown : public LinkAction {
public:
  explicit LinkUnknown(const char *actionA);
  int isOk() override { return action != nullptr; }
  ActionKind getKind() override { return actionUnknown; }
  GString *getAction() { return action.get(); }

private:
  std::unique_ptr<GString> action;
};

// Reads a stream's bytes into a new string, up to a sane bound (scripts).
GString *readStreamText(Object *streamObj);
