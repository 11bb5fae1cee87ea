// Optional content (layers): the groups of one document with their on/off
// states, the membership dictionaries and visibility expressions that
// content refers to, the usage applications that switch groups by event,
// and the display tree (/Order) a user interface shows. The document makes
// it after the catalog and hands it to its XRef, from where the content
// interpreter's resource lookups reach it.
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/core/Object.h"
#include "util/RefCount.h"
#include "util/RefPtr.h"

class GList;
class GString;
class OptionalContent;
class PDFDoc;
class XRef;

enum OCUsageState { ocUsageOn = 0, ocUsageOff = 1, ocUsageUnset = 2 };

enum OCPolicy { ocPolicyAllOn = 0, ocPolicyAnyOn = 1, ocPolicyAnyOff = 2, ocPolicyAllOff = 3 };

enum OCVisibilityExporessionOP { ocVEGroup = 0, ocVEAnd = 1, ocVEOr = 2, ocVENot = 3 };

//------------------------------------------------------------------------

class OptionalContentGroup {
public:
  // name is taken over; the state starts on.
  OptionalContentGroup(Ref *refA, GString *nameA, OCUsageState viewStateA, OCUsageState printStateA,
                       OCUsageState exportStateA);
  ~OptionalContentGroup();
  OptionalContentGroup(const OptionalContentGroup &) = delete;
  OptionalContentGroup &operator=(const OptionalContentGroup &) = delete;

  // A new group from an /OCG dictionary; nullptr (reported) without a name.
  static OptionalContentGroup *parse(Ref *refA, Object *obj);
  int matches(Ref *r) const { return r->num == ref.num && r->gen == ref.gen; }

  Ref getRef() const { return ref; }
  // A PDF text string as stored.
  GString *getName() { return name; }
  OCUsageState getViewState() const { return viewState; }
  OCUsageState getPrintState() const { return printState; }
  OCUsageState getExportState() const { return exportState; }
  int getState() const { return state; }
  void setState(int s) { state = s ? 1 : 0; }

private:
  Ref ref;
  GString *name;
  OCUsageState viewState, printState, exportState;
  int state;
};

//------------------------------------------------------------------------

class OptionalContentVisibilityExporession {
public:
  explicit OptionalContentVisibilityExporession(OCVisibilityExporessionOP opA) : op(opA) {}
  ~OptionalContentVisibilityExporession();
  OptionalContentVisibilityExporession(const OptionalContentVisibilityExporession &) = delete;
  OptionalContentVisibilityExporession &operator=(const OptionalContentVisibilityExporession &) = delete;

  // A new expression from /VE (as stored); nullptr (reported) when it is
  // malformed, nests too deeply or is too large.
  static OptionalContentVisibilityExporession *parse(Object *obj, OptionalContent *oc, XRef *xref, int depth,
                                                     int *budget);
  OCVisibilityExporessionOP getOp() const { return op; }
  int getNumOperands() const;
  OptionalContentGroup *getGroup() { return group; }
  OptionalContentVisibilityExporession *getOperand(int i) { return children[static_cast<size_t>(i)].get(); }
  int evalState();

private:
  OCVisibilityExporessionOP op;
  OptionalContentGroup *group = nullptr; // operator ocVEGroup; not owned
  std::vector<std::unique_ptr<OptionalContentVisibilityExporession>> children;
};

//------------------------------------------------------------------------

class OptionalContentMembershipDict {
public:
  explicit OptionalContentMembershipDict(Ref *refA);
  ~OptionalContentMembershipDict();
  OptionalContentMembershipDict(const OptionalContentMembershipDict &) = delete;
  OptionalContentMembershipDict &operator=(const OptionalContentMembershipDict &) = delete;

  // A membership for an /OC value (as stored), with one reference for the
  // caller: shared when its reference is known, nullptr when it is no
  // optional content. Uses the optional content xref points at.
  static OptionalContentMembershipDict *parse(XRef *xref, Object *obj);

  void incRefCnt() { refCnt.inc(); }
  void decRefCnt();
  int getRefCnt() const { return refCnt.get(); }
  int matches(Ref *r) const { return r->num == ref.num && r->gen == ref.gen; }
  Ref getRef() const { return ref; }
  // 1 visible, 0 hidden.
  int evalState();

  int getNumOCGs() const { return static_cast<int>(groups.size()); }
  OptionalContentGroup *getOCG(int i) { return groups[static_cast<size_t>(i)]; }
  void addOCG(OptionalContentGroup *g) { groups.push_back(g); }
  OCPolicy getPolicy() const { return policy; }
  void setPolicy(OCPolicy p) { policy = p; }
  OptionalContentVisibilityExporession *getVisibilityExpression() { return expression.get(); }

private:
  // Made by parse for oc, which forgets its groups when it goes first.
  void adopt(OptionalContent *oc);

  RefCount refCnt;
  Ref ref;
  std::vector<OptionalContentGroup *> groups; // not owned
  OCPolicy policy;
  std::unique_ptr<OptionalContentVisibilityExporession> expression;
  OptionalContent *owner = nullptr;

  friend class OptionalContent;
};

//------------------------------------------------------------------------

class OCUsageApplication {
public:
  // All three are taken over.
  OCUsageApplication(GString *eventA, GList *categoriesA, GList *groupsA);
  // Event and its single category are the name.
  explicit OCUsageApplication(const char *eventName);
  ~OCUsageApplication();
  OCUsageApplication(const OCUsageApplication &) = delete;
  OCUsageApplication &operator=(const OCUsageApplication &) = delete;

  // nullptr (reported) without an /Event name.
  static OCUsageApplication *parse(Object *obj, OptionalContent *oc);
  int matches(const char *eventName) const;
  int addOCG(OptionalContentGroup *g);
  // Switches each group on unless one of the categories turns it off.
  void setState();

  GString *getEvent() { return event; }
  GList *getCategories() { return categories; }
  GList *getOCGs() { return groups; }

private:
  GString *event;
  GList *categories; // GString*, owned
  GList *groups;     // OptionalContentGroup*, not owned
};

//------------------------------------------------------------------------

class OCDisplayNode {
public:
  OCDisplayNode();
  // label is copied (may be nullptr).
  explicit OCDisplayNode(GString *label);
  explicit OCDisplayNode(OptionalContentGroup *groupA);
  ~OCDisplayNode();
  OCDisplayNode(const OCDisplayNode &) = delete;
  OCDisplayNode &operator=(const OCDisplayNode &) = delete;

  // A node from an /Order entry (as stored); nullptr when it is none.
  static OCDisplayNode *parse(Object *obj, OptionalContent *oc, XRef *xref, int depth);

  GString *getName() { return name; }
  OptionalContentGroup *getOCG() { return group; }
  int getNumChildren() const;
  OCDisplayNode *getChild(int i);
  void addChild(OCDisplayNode *child);
  // Appends every node of the list and deletes the list.
  void addChildren(GList *list);
  // Detaches and returns the children (nullptr when none).
  GList *takeChildren();

private:
  static OCDisplayNode *parse2(Object *obj, OptionalContent *oc, XRef *xref, int depth, int *budget);

  GString *name;
  OptionalContentGroup *group;
  GList *children;
};

//------------------------------------------------------------------------

class OptionalContent {
public:
  explicit OptionalContent(PDFDoc *doc);
  ~OptionalContent();
  OptionalContent(const OptionalContent &) = delete;
  OptionalContent &operator=(const OptionalContent &) = delete;

  int getNumOCGs() const { return static_cast<int>(groups.size()); }
  OptionalContentGroup *getOCG(int i) { return groups[static_cast<size_t>(i)].get(); }
  OptionalContentGroup *findOCG(Ref *r);
  // The membership with that reference from the list, or nullptr (no
  // reference added).
  OptionalContentMembershipDict *findOCMD(Ref *r);

  // An /OC entry or /Properties value, as stored: a membership with one
  // reference for the caller, or nullptr when it is not optional content.
  OptionalContentMembershipDict *parseOCObject(Object *obj);
  // With a membership stores its visibility and returns true; with nullptr
  // stores nothing and returns false.
  bool evalOCObject(OptionalContentMembershipDict *ocObj, int *visible);

  // Applies every usage application of that event.
  void setAutoState(const char *event);
  // Every group on, then /D /OFF off.
  void resetToDefault(PDFDoc *doc);
  // Returns the group count.
  int setAllState(int state);
  // One bit per group, most significant first; a new string.
  GString *saveAllState();
  void restoreAllState(GString *bits);

  // Takes the group over; returns the new count.
  int addOCG(OptionalContentGroup *g);
  int addOCGToUsageApplication(OptionalContentGroup *g, const char *event);

  int getNumUsageApplications() const { return usageApps ? static_cast<int>(usageApps->size()) : 0; }
  OCUsageApplication *getUsageApplication(int i) { return (*usageApps)[static_cast<size_t>(i)].get(); }
  OCDisplayNode *getDisplayRoot() { return displayRoot; }

private:
  static long long key(Ref r) { return (static_cast<long long>(r.num) << 32) ^ static_cast<unsigned int>(r.gen); }
  // Keeps the membership, with a reference of its own.
  void addOCMD(OptionalContentMembershipDict *m);

  XRef *xref;
  std::vector<std::unique_ptr<OptionalContentGroup>> groups;
  std::unordered_map<long long, OptionalContentGroup *> groupByRef;
  std::unique_ptr<std::vector<std::unique_ptr<OCUsageApplication>>> usageApps;
  OCDisplayNode *displayRoot;
  std::vector<RefPtr<OptionalContentMembershipDict>> ocmds;
  std::unordered_map<long long, OptionalContentMembershipDict *> ocmdByRef;
  // Every membership parsed for this document that is still alive: graphics
  // resources may keep one past a reset of the optional content, and it must
  // not reach the groups deleted with it then.
  std::unordered_set<OptionalContentMembershipDict *> live;

  friend class OptionalContentMembershipDict;
};
