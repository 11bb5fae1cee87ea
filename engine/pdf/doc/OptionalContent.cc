/*
 * Decides whether optional content (layers) in a PDF is shown, and builds the tree in which a
 * viewer lists the groups. The OptionalContent constructor must read the groups first, because the
 * /OFF list, display order, usage applications and memberships all find them by reference. Content
 * is then resolved through parseOCObject to a membership, and evalOCObject works out its
 * visibility from the on/off state of the groups at that moment. That state is shared: user
 * switches, usage applications, reset and restore all write to the same groups, so a change shows
 * at the next evaluation without reparsing. Memberships are reference counted and may outlive the
 * OptionalContent, which keeps a list of the live ones so that it can detach them.
 */
#include "pdf/doc/OptionalContent.h"

#include <cstring>

#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/Error.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

// /Order and /VE nest this deep at most; a structure that contains itself
// stops here.
constexpr int maxNestingDepth = 50;
// Nodes one /Order or one /VE may make: an array that holds itself twice
// would otherwise double the work at every level.
constexpr int maxParseNodes = 100000;

// Unset is kept apart from off, since callers treat a missing entry as no objection. /Print <<
// /PrintState /OFF >> gives off, any name other than ON also gives off, and a missing category,
// missing key or non-name value gives unset.
OCUsageState usageState(Object *usage, const char *category, const char *key) {
  Object cat, state;
  if (usage->dictLookup(category, &cat)->isDict() && cat.dictLookup(key, &state)->isName()) {
    return state.isName("ON") ? ocUsageOn : ocUsageOff;
  }
  return ocUsageUnset;
}

// A known group named by an entry as stored; nullptr otherwise.
OptionalContentGroup *groupOf(OptionalContent *oc, Object *entryNF) {
  // Works on the unfetched entry because a group is identified by its object number, which a
  // fetched dictionary no longer carries.
  if (!oc || !isRefLike(*entryNF)) return nullptr;
  Ref r = refOf(*entryNF);
  return oc->findOCG(&r);
}

} // namespace

//------------------------------------------------------------------------
// OptionalContentGroup
//------------------------------------------------------------------------

OptionalContentGroup::OptionalContentGroup(Ref *refA, GString *nameA, OCUsageState viewStateA, OCUsageState printStateA,
                                           OCUsageState exportStateA)
    : ref(refA ? *refA : Ref{-1, -1}), name(nameA), viewState(viewStateA), printState(printStateA),
      exportState(exportStateA), state(1) {}

OptionalContentGroup::~OptionalContentGroup() { delete name; }

// Returns null for a non-dictionary or a group without a string /Name; the caller owns the result.
// A group starts switched on whatever its /Usage says, as usage states only take effect through
// OCUsageApplication::setState.
OptionalContentGroup *OptionalContentGroup::parse(Ref *refA, Object *obj) {
  if (!obj->isDict()) return nullptr;
  Object name;
  if (!obj->dictLookup("Name", &name)->isString()) {
    error(errSyntaxError, -1, "Missing or invalid Name in OCG");
    return nullptr;
  }
  OCUsageState view = ocUsageUnset, print = ocUsageUnset, exp = ocUsageUnset;
  Object usage;
  if (obj->dictLookup("Usage", &usage)->isDict()) {
    view = usageState(&usage, "View", "ViewState");
    print = usageState(&usage, "Print", "PrintState");
    exp = usageState(&usage, "Export", "ExportState");
  }
  // The group deletes its name, so it gets a copy and not the string held by the local object.
  return new OptionalContentGroup(refA, name.getString()->copy(), view, print, exp);
}

//------------------------------------------------------------------------
// OptionalContentVisibilityExporession
//------------------------------------------------------------------------

OptionalContentVisibilityExporession::~OptionalContentVisibilityExporession() = default;

// A group leaf keeps its operand in group and not in children, so it is counted separately.
int OptionalContentVisibilityExporession::getNumOperands() const {
  return op == ocVEGroup ? (group ? 1 : 0) : static_cast<int>(children.size());
}

// Recursive descent over the array form: an operator name followed by operands, each a group
// reference or a nested array. The caller owns the result; budget is shared by the whole
// recursion, so it limits the total and not just one branch.
OptionalContentVisibilityExporession *OptionalContentVisibilityExporession::parse(Object *obj, OptionalContent *oc,
                                                                                  XRef *xref, int depth, int *budget) {
  // The first loop ends the whole expression: nothing more is parsed.
  if (*budget <= 0) return nullptr;
  // The root has depth 0, so depth 51 is the first refused. The budget is counted down before the
  // test: starting from 100000, the 100000th node is refused. Zeroing it afterwards makes the
  // remaining siblings return at once, with no further messages.
  if (depth > maxNestingDepth || --*budget == 0) {
    error(errSyntaxError, -1, "Loop detected in optional content visibility expression");
    *budget = 0;
    return nullptr;
  }
  // Must come before the fetch: once resolved, a group is a plain dictionary and would be rejected
  // as an invalid expression.
  if (OptionalContentGroup *g = groupOf(oc, obj)) {
    auto *e = new OptionalContentVisibilityExporession(ocVEGroup);
    e->group = g;
    return e;
  }
  Object arr, opName;
  obj->fetch(xref, &arr);
  if (!arr.isArray() || arr.arrayGetLength() < 1 || !arr.arrayGet(0, &opName)->isName()) {
    error(errSyntaxError, -1, "Invalid optional content visibility expression");
    return nullptr;
  }
  std::unique_ptr<OptionalContentVisibilityExporession> e;
  if (opName.isName("Not")) {
    // The length includes the operator name, so 2 means exactly one operand.
    if (arr.arrayGetLength() != 2) {
      error(errSyntaxError, -1, "Invalid optional content visibility expression");
      return nullptr;
    }
    e = std::make_unique<OptionalContentVisibilityExporession>(ocVENot);
    Object operandNF;
    arr.arrayGetNF(1, &operandNF);
    OptionalContentVisibilityExporession *operand = parse(&operandNF, oc, xref, depth + 1, budget);
    // Without its operand a negation has no meaning, so the failure is passed up. And and Or
    // instead drop a bad operand and go on with the rest.
    if (!operand) return nullptr;
    e->children.emplace_back(operand);
  } else if (opName.isName("And") || opName.isName("Or")) {
    e = std::make_unique<OptionalContentVisibilityExporession>(opName.isName("And") ? ocVEAnd : ocVEOr);
    for (int i = 1; i < arr.arrayGetLength(); ++i) {
      Object operandNF;
      arr.arrayGetNF(i, &operandNF);
      if (OptionalContentVisibilityExporession *operand = parse(&operandNF, oc, xref, depth + 1, budget)) {
        e->children.emplace_back(operand);
      }
    }
  } else {
    error(errSyntaxError, -1, "Invalid optional content visibility expression");
    return nullptr;
  }
  // An And with no operands would evaluate to shown and an Or to hidden; returning null avoids
  // both and lets the caller treat the expression as absent.
  if (e->children.empty()) return nullptr;
  return e.release();
}

// Stops at the first operand that settles the result. Recursion is bounded because parse limits
// the nesting depth.
int OptionalContentVisibilityExporession::evalState() {
  switch (op) {
  case ocVEGroup: return group ? group->getState() : 1;
  case ocVEAnd:
    for (auto &c : children) {
      if (!c->evalState()) return 0;
    }
    return 1;
  case ocVEOr:
    for (auto &c : children) {
      if (c->evalState()) return 1;
    }
    return 0;
  case ocVENot: return children.empty() ? 1 : !children[0]->evalState();
  }
  return 1;
}

//------------------------------------------------------------------------
// OptionalContentMembershipDict
//------------------------------------------------------------------------

OptionalContentMembershipDict::OptionalContentMembershipDict(Ref *refA)
    : refCnt(1), ref(refA ? *refA : Ref{-1, -1}), policy(ocPolicyAnyOn) {}

// Leaves the owner's live set, so the owner's destructor does not visit a deleted membership. The
// owner clears this pointer when it goes first.
OptionalContentMembershipDict::~OptionalContentMembershipDict() {
  if (owner) owner->live.erase(this);
}

// Needed for every membership that points at groups: registration is what lets ~OptionalContent
// clear those pointers before they dangle.
void OptionalContentMembershipDict::adopt(OptionalContent *oc) {
  owner = oc;
  oc->live.insert(this);
}

// Deletes the object at zero, so the caller must not touch it after giving up its reference.
void OptionalContentMembershipDict::decRefCnt() {
  if (refCnt.dec() == 0) delete this;
}

// Returns a reference the caller must release, or null when obj is not optional content. A bare
// group is wrapped in a membership of one, so callers evaluate both kinds alike.
OptionalContentMembershipDict *OptionalContentMembershipDict::parse(XRef *xref, Object *obj) {
  OptionalContent *oc = xref ? xref->getOptionalContent() : nullptr;
  if (!oc) return nullptr;
  // {-1, -1} marks a dictionary without a usable object number; parseOCObject will not cache such
  // a membership.
  Ref r = {-1, -1};
  if (isRefLike(*obj) && refOf(*obj).num > 0) {
    r = refOf(*obj);
    if (OptionalContentGroup *g = oc->findOCG(&r)) {
      auto *m = new OptionalContentMembershipDict(&r);
      m->adopt(oc);
      // With the default any-on policy and a single group, the membership is visible exactly when
      // that group is on.
      m->groups.push_back(g);
      return m;
    }
    if (OptionalContentMembershipDict *m = oc->findOCMD(&r)) {
      return newRef(m);
    }
  }
  Object dict;
  if (!obj->fetch(xref, &dict)->isDict()) return nullptr;
  Object type;
  dict.dictLookup("Type", &type);
  if (type.isName("OCMD")) {
    auto m = std::make_unique<OptionalContentMembershipDict>(&r);
    m->adopt(oc);
    Object ve;
    if (dict.dictLookupNF("VE", &ve)->isArray()) {
      // An expression takes the place of /P and /OCGs, which are not read here. If it fails to
      // parse, the membership has neither expression nor groups and evalState shows the content.
      int budget = maxParseNodes;
      m->expression.reset(OptionalContentVisibilityExporession::parse(&ve, oc, xref, 0, &budget));
      return m.release();
    }
    // Any other name, or no /P at all, leaves the any-on policy set by the constructor.
    Object p;
    if (dict.dictLookup("P", &p)->isName()) {
      if (p.isName("AllOn")) {
        m->policy = ocPolicyAllOn;
      } else if (p.isName("AnyOff")) {
        m->policy = ocPolicyAnyOff;
      } else if (p.isName("AllOff")) {
        m->policy = ocPolicyAllOff;
      }
    }
    Object ocgsNF, ocgs;
    dict.dictLookupNF("OCGs", &ocgsNF);
    // /OCGs may be one group or an array of them, so the stored value is tried as a group first.
    // Otherwise it is resolved, which also covers an array held in its own object.
    if (OptionalContentGroup *g = groupOf(oc, &ocgsNF)) {
      m->groups.push_back(g);
    } else if (dict.dictLookup("OCGs", &ocgs)->isArray()) {
      for (int i = 0; i < ocgs.arrayGetLength(); ++i) {
        Object eNF;
        ocgs.arrayGetNF(i, &eNF);
        // Entries that are not known groups are dropped and so have no say in the policy. If none
        // is left, evalState returns visible.
        if (OptionalContentGroup *g2 = groupOf(oc, &eNF)) m->groups.push_back(g2);
      }
    }
    return m.release();
  }
  if (type.isName("OCG")) {
    OptionalContentGroup *g = OptionalContentGroup::parse(&r, &dict);
    if (!g) return nullptr;
    // A group not found in the document's list is registered on first use, so that it can be found
    // by reference and follows setAllState and the saved states like the others.
    oc->addOCG(g);
    auto *m = new OptionalContentMembershipDict(&r);
    m->adopt(oc);
    m->groups.push_back(g);
    return m;
  }
  return nullptr;
}

// The expression wins over the policy, and a membership with nothing to test is visible. With one
// group on and one off, any-on and any-off give 1, while all-on and all-off give 0.
int OptionalContentMembershipDict::evalState() {
  if (expression) return expression->evalState();
  if (groups.empty()) return 1;
  switch (policy) {
  case ocPolicyAllOn:
    for (auto *g : groups) {
      if (!g->getState()) return 0;
    }
    return 1;
  case ocPolicyAnyOn:
    for (auto *g : groups) {
      if (g->getState()) return 1;
    }
    return 0;
  case ocPolicyAnyOff:
    for (auto *g : groups) {
      if (!g->getState()) return 1;
    }
    return 0;
  case ocPolicyAllOff:
    for (auto *g : groups) {
      if (g->getState()) return 0;
    }
    return 1;
  }
  return 1;
}

//------------------------------------------------------------------------
// OCUsageApplication
//------------------------------------------------------------------------

OCUsageApplication::OCUsageApplication(GString *eventA, GList *categoriesA, GList *groupsA)
    : event(eventA), categories(categoriesA), groups(groupsA) {}

// Builds an application that is not in the file. The event name doubles as its only category, so
// one made for "Print" tests the print state of its groups.
OCUsageApplication::OCUsageApplication(const char *eventName)
    : event(new GString(eventName)), categories(new GList()), groups(new GList()) {
  categories->append(new GString(eventName));
}

// The category strings belong to this object, but the groups are only pointed at; deleting them
// here would break the memberships and display nodes that share them.
OCUsageApplication::~OCUsageApplication() {
  delete event;
  for (int i = 0; i < categories->getLength(); ++i) delete static_cast<GString *>(categories->get(i));
  delete categories;
  delete groups;
}

// Only a missing /Event rejects the entry. Missing or odd categories and groups just leave the
// lists shorter, and group references that findOCG does not know are ignored.
OCUsageApplication *OCUsageApplication::parse(Object *obj, OptionalContent *oc) {
  if (!obj->isDict()) return nullptr;
  Object ev;
  if (!obj->dictLookup("Event", &ev)->isName()) {
    error(errSyntaxError, -1, "Missing or invalid Event in OC Usage Application Dictionary");
    return nullptr;
  }
  // Allocated after the checks that return early, so those paths have no lists to free.
  GList *cats = new GList();
  GList *grps = new GList();
  Object cat, ocgs;
  if (obj->dictLookup("Category", &cat)->isArray()) {
    for (int i = 0; i < cat.arrayGetLength(); ++i) {
      Object c;
      if (cat.arrayGet(i, &c)->isName()) cats->append(new GString(c.getName()));
    }
  }
  if (obj->dictLookup("OCGs", &ocgs)->isArray()) {
    for (int i = 0; i < ocgs.arrayGetLength(); ++i) {
      Object eNF;
      ocgs.arrayGetNF(i, &eNF);
      if (OptionalContentGroup *g = groupOf(oc, &eNF)) grps->append(g);
    }
  }
  return new OCUsageApplication(new GString(ev.getName()), cats, grps);
}

// cmp gives 0 for equal strings; a null event name matches nothing.
int OCUsageApplication::matches(const char *eventName) const { return eventName && !event->cmp(eventName); }

int OCUsageApplication::addOCG(OptionalContentGroup *g) {
  groups->append(g);
  return groups->getLength();
}

// A group goes on unless some listed category objects, and unset is no objection. With categories
// View and Print, a view state of on and a print state of off switch the group off; with an empty
// category list it goes on.
void OCUsageApplication::setState() {
  for (int i = 0; i < groups->getLength(); ++i) {
    auto *g = static_cast<OptionalContentGroup *>(groups->get(i));
    int on = 1;
    for (int k = 0; k < categories->getLength() && on; ++k) {
      GString *c = static_cast<GString *>(categories->get(k));
      if (!c->cmp("View")) {
        on = g->getViewState() != ocUsageOff;
      } else if (!c->cmp("Print")) {
        on = g->getPrintState() != ocUsageOff;
      } else if (!c->cmp("Export")) {
        // Zoom, User and Language are recognised but not evaluated, so they leave the result
        // alone. Any other category name switches the group off.
        on = g->getExportState() != ocUsageOff;
      } else if (c->cmp("Zoom") && c->cmp("User") && c->cmp("Language")) {
        on = 0;
      }
    }
    g->setState(on);
  }
}

//------------------------------------------------------------------------
// OCDisplayNode
//------------------------------------------------------------------------

OCDisplayNode::OCDisplayNode() : name(nullptr), group(nullptr), children(nullptr) {}

OCDisplayNode::OCDisplayNode(GString *label)
    : name(label ? label->copy() : nullptr), group(nullptr), children(nullptr) {}

// Copies the name, as each node deletes its own, but only borrows the group.
OCDisplayNode::OCDisplayNode(OptionalContentGroup *groupA)
    : name(groupA->getName() ? groupA->getName()->copy() : nullptr), group(groupA), children(nullptr) {}

// Deletes the whole subtree, so a child must be detached with takeChildren before its old parent
// goes if it is to survive.
OCDisplayNode::~OCDisplayNode() {
  delete name;
  if (children) {
    for (int i = 0; i < children->getLength(); ++i) delete static_cast<OCDisplayNode *>(children->get(i));
    delete children;
  }
}

// Starts a fresh node budget for each tree; parse2 passes it down by pointer so that all branches
// draw on the same count.
OCDisplayNode *OCDisplayNode::parse(Object *obj, OptionalContent *oc, XRef *xref, int depth) {
  int budget = maxParseNodes;
  return parse2(obj, oc, xref, depth, &budget);
}

OCDisplayNode *OCDisplayNode::parse2(Object *obj, OptionalContent *oc, XRef *xref, int depth, int *budget) {
  // The first loop ends the whole tree: nothing more is parsed.
  if (*budget <= 0) return nullptr;
  if (depth > maxNestingDepth || --*budget == 0) {
    error(errSyntaxError, -1, "Loop detected in optional content order");
    *budget = 0;
    return nullptr;
  }
  // Tested on the stored entry before it is fetched, since a group is recognised by its reference
  // and becomes a leaf here.
  if (OptionalContentGroup *g = groupOf(oc, obj)) return new OCDisplayNode(g);
  Object arr;
  if (!obj->fetch(xref, &arr)->isArray()) return nullptr;
  Object firstObj;
  int start = 0;
  OCDisplayNode *node;
  // A leading string is the label of the array and not an entry, so the children start at index 1.
  if (arr.arrayGetLength() > 0 && arr.arrayGet(0, &firstObj)->isString()) {
    node = new OCDisplayNode(firstObj.getString());
    start = 1;
  } else {
    node = new OCDisplayNode();
  }
  for (int i = start; i < arr.arrayGetLength(); ++i) {
    Object eNF;
    arr.arrayGetNF(i, &eNF);
    OCDisplayNode *child = parse2(&eNF, oc, xref, depth + 1, budget);
    if (!child) continue;
    // In [A [B C] D] the inner array has neither group nor label, so B and C become children of A,
    // and D follows A at the outer level. When no entry comes before it, the unlabelled array
    // stays as a node of its own.
    if (child->group || child->name || node->getNumChildren() == 0) {
      node->addChild(child);
    } else {
      // An unlabelled sub-array holds the children of the entry before it.
      node->getChild(node->getNumChildren() - 1)->addChildren(child->takeChildren());
      // Only the empty shell is deleted: takeChildren has already cleared its list, so the
      // destructor does not reach the moved nodes.
      delete child;
    }
  }
  return node;
}

int OCDisplayNode::getNumChildren() const { return children ? children->getLength() : 0; }

// Needs at least one child and an index below getNumChildren(), as children stays null until the
// first one is added.
OCDisplayNode *OCDisplayNode::getChild(int i) { return static_cast<OCDisplayNode *>(children->get(i)); }

void OCDisplayNode::addChild(OCDisplayNode *child) {
  if (!children) children = new GList();
  children->append(child);
}

// Takes list over: its nodes join this node's children, and then just the list object is deleted.
// Null, as takeChildren returns for a node without children, is accepted.
void OCDisplayNode::addChildren(GList *list) {
  if (!list) return;
  if (!children) children = new GList();
  children->append(list);
  delete list;
}

// Hands the list and the nodes in it to the caller; clearing the member keeps the destructor from
// deleting them.
GList *OCDisplayNode::takeChildren() {
  GList *list = children;
  children = nullptr;
  return list;
}

//------------------------------------------------------------------------
// OptionalContent
//------------------------------------------------------------------------

OptionalContent::OptionalContent(PDFDoc *doc) : xref(doc ? doc->getXRef() : nullptr), displayRoot(nullptr) {
  Catalog *catalog = doc ? doc->getCatalog() : nullptr;
  Object *props = catalog ? catalog->getOCProperties() : nullptr;
  Object ocgs;
  if (props && props->isDict() && props->dictLookup("OCGs", &ocgs)->isArray()) {
    for (int i = 0; i < ocgs.arrayGetLength(); ++i) {
      Object eNF, e;
      // A group stored directly in the array has no object number by which content could refer to
      // it, so it is skipped.
      if (!isRefLike(*ocgs.arrayGetNF(i, &eNF))) continue;
      Ref r = refOf(eNF);
      if (OptionalContentGroup *g = OptionalContentGroup::parse(&r, eNF.fetch(xref, &e))) addOCG(g);
    }
    Object d;
    if (!props->dictLookup("D", &d)->isDict()) {
      error(errSyntaxError, -1, "Missing or invalid default viewing OCCD");
    } else {
      Object off, orderNF, as;
      if (d.dictLookup("OFF", &off)->isArray()) {
        for (int i = 0; i < off.arrayGetLength(); ++i) {
          Object eNF;
          if (!isRefLike(*off.arrayGetNF(i, &eNF))) continue;
          if (OptionalContentGroup *g = groupOf(this, &eNF)) {
            // Groups are created switched on, so only those listed in /OFF need changing.
            g->setState(0);
          } else {
            error(errSyntaxError, -1, "Invalid OCG reference in OFF array in default viewing OCCD");
          }
        }
      }
      Object order;
      // The resolved value is used only to check the type; the parser gets the stored one, because
      // it does its own fetching after looking for a group.
      if (d.dictLookup("Order", &order)->isArray()) {
        d.dictLookupNF("Order", &orderNF);
        displayRoot = OCDisplayNode::parse(&orderNF, this, xref, 0);
      }
      // The applications are only recorded here. They change no state until setAutoState is called
      // with their event.
      if (d.dictLookup("AS", &as)->isArray()) {
        for (int i = 0; i < as.arrayGetLength(); ++i) {
          Object app;
          if (!as.arrayGet(i, &app)->isDict()) continue;
          if (OCUsageApplication *u = OCUsageApplication::parse(&app, this)) {
            if (!usageApps) usageApps = std::make_unique<std::vector<std::unique_ptr<OCUsageApplication>>>();
            usageApps->emplace_back(u);
          }
        }
      }
    }
  }
  // Guarantees a root, so the display tree can be walked even when the document has no usable
  // order or no optional content.
  if (!displayRoot) displayRoot = new OCDisplayNode();
}

OptionalContent::~OptionalContent() {
  // Must come before the loop below. Releasing the last reference runs the membership's
  // destructor, which erases it from live, and that would upset an iteration over live already
  // under way.
  ocmds.clear();
  // Memberships still held elsewhere lose their groups and show their
  // content from now on.
  for (OptionalContentMembershipDict *m : live) {
    // A membership released later must not reach back into the live set, which is about to be
    // destroyed.
    m->owner = nullptr;
    m->groups.clear();
    m->expression.reset();
  }
  delete displayRoot;
}

OptionalContentGroup *OptionalContent::findOCG(Ref *r) {
  auto it = groupByRef.find(key(*r));
  return it == groupByRef.end() ? nullptr : it->second;
}

OptionalContentMembershipDict *OptionalContent::findOCMD(Ref *r) {
  auto it = ocmdByRef.find(key(*r));
  return it == ocmdByRef.end() ? nullptr : it->second;
}

// The cache holds a reference of its own besides the caller's, so a cached membership stays valid
// until ocmds is cleared.
void OptionalContent::addOCMD(OptionalContentMembershipDict *m) {
  ocmds.push_back(shareRef(m));
  ocmdByRef.emplace(key(m->getRef()), m);
}

// Repeated uses of the same object share one membership, so it is parsed once. The caller gets its
// own reference either way and must release it.
OptionalContentMembershipDict *OptionalContent::parseOCObject(Object *obj) {
  if (isRefLike(*obj) && refOf(*obj).num > 0) {
    Ref r = refOf(*obj);
    if (OptionalContentMembershipDict *m = findOCMD(&r)) {
      return newRef(m);
    }
  }
  OptionalContentMembershipDict *m = OptionalContentMembershipDict::parse(xref, obj);
  // Only memberships with a real object number are cached: all direct dictionaries carry {-1, -1}
  // and would be taken for one another.
  if (m && m->getRef().num > 0 && !findOCMD(&m->ref)) {
    addOCMD(m);
  }
  return m;
}

// Returns false for a null membership and leaves *visible untouched, so the caller must have set a
// default.
bool OptionalContent::evalOCObject(OptionalContentMembershipDict *ocObj, int *visible) {
  if (!ocObj) return false;
  *visible = ocObj->evalState();
  return true;
}

// Matching applications run in file order and each one overwrites the state, so for a group listed
// in two of them the last decides.
void OptionalContent::setAutoState(const char *event) {
  if (!usageApps) return;
  for (auto &u : *usageApps) {
    if (u->matches(event)) u->setState();
  }
}

void OptionalContent::resetToDefault(PDFDoc *doc) {
  Catalog *catalog = doc ? doc->getCatalog() : nullptr;
  Object *props = catalog ? catalog->getOCProperties() : nullptr;
  if (groups.empty() || !props || !props->isDict()) return;
  // Everything goes on before /OFF is applied, so groups switched off since loading come back, and
  // without an /OFF array all end up on. Usage applications are not run again here.
  for (auto &g : groups) g->setState(1);
  Object d, off;
  if (!props->dictLookup("D", &d)->isDict() || !d.dictLookup("OFF", &off)->isArray()) return;
  for (int i = 0; i < off.arrayGetLength(); ++i) {
    Object eNF;
    if (!off.arrayGetNF(i, &eNF)->isRef()) continue;
    Ref r = eNF.getRef();
    if (OptionalContentGroup *g = findOCG(&r)) g->setState(0);
  }
}

int OptionalContent::setAllState(int state) {
  for (auto &g : groups) g->setState(state);
  return getNumOCGs();
}

// One bit per group in list order, highest bit first, zero bits filling the last byte. Ten groups
// give 2 bytes, and group 9 is bit 0x40 of the second. The caller owns the string.
GString *OptionalContent::saveAllState() {
  int n = getNumOCGs();
  GString *bits = new GString();
  for (int byte = 0; byte < (n + 7) / 8; ++byte) {
    unsigned char c = 0;
    for (int b = 0; b < 8 && byte * 8 + b < n; ++b) {
      if (groups[static_cast<size_t>(byte * 8 + b)]->getState()) c |= static_cast<unsigned char>(0x80 >> b);
    }
    bits->append(static_cast<char>(c));
  }
  return bits;
}

// Reads the layout written by saveAllState: group 9 is in byte 1, shifted down by 7 - 1 = 6.
// States are matched by position and not by reference, so the group order must be the same as when
// they were saved.
void OptionalContent::restoreAllState(GString *bits) {
  if (!bits) return;
  // Computed in a wider type so that eight times the length cannot overflow an int. Groups beyond
  // the end of a short string keep their state.
  long long nBits = 8LL * bits->getLength();
  for (int i = 0; i < getNumOCGs() && i < nBits; ++i) {
    unsigned char c = static_cast<unsigned char>(bits->getChar(i / 8));
    groups[static_cast<size_t>(i)]->setState((c >> (7 - i % 8)) & 1);
  }
}

int OptionalContent::addOCG(OptionalContentGroup *g) {
  groups.emplace_back(g);
  // emplace does not replace an existing entry, so if a reference is added twice, findOCG goes on
  // returning the first group.
  groupByRef.emplace(key(g->getRef()), g);
  return getNumOCGs();
}

// Adds the group to the first application for the event, making one if there is none, and returns
// how many groups that application now has. The group's state is unchanged until setAutoState runs
// for the event.
int OptionalContent::addOCGToUsageApplication(OptionalContentGroup *g, const char *event) {
  if (!usageApps) usageApps = std::make_unique<std::vector<std::unique_ptr<OCUsageApplication>>>();
  for (auto &u : *usageApps) {
    if (u->matches(event)) return u->addOCG(g);
  }
  usageApps->push_back(std::make_unique<OCUsageApplication>(event));
  return usageApps->back()->addOCG(g);
}
