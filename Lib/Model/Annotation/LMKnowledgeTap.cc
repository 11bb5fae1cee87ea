/*
 * Builds toggle layer records from annotation settings and turns a click into opacity changes on
 * the layer, its linked layer and its page mates. make() files a grouped record in a registry
 * whose lists own the records, while each record points back weakly. State changes come before the
 * opacity is worked out, because linked layers and mates read state_ to decide what to do. The
 * initially open setting reaches state_ only through initial(), to be called after make().
 */
#include "Lib/Model/Annotation/LMKnowledgeTap.h"

#include <algorithm>
#include <map>
#include <utility>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"

struct LMKnowledgeTap::Members {
  std::mutex lock;
  Group list;
};

namespace {

// Groups by document and name. A document is held weakly and its groups
// are dropped once it is gone; layers without a document share the null key.
class ToggleRegistry {
public:
  static ToggleRegistry &shared() {
    static ToggleRegistry *r = new ToggleRegistry; // thread-safe first creation; never destroyed
    return *r;
  }

  // The registry lock is released on return and the caller then takes the members' own lock, so
  // the two are not held together. The returned shared pointer keeps the list valid even if a
  // later prune drops the group.
  std::shared_ptr<LMKnowledgeTap::Members> groupFor(const std::shared_ptr<LMDocument> &doc, const std::string &id) {
    std::lock_guard<std::mutex> g(lock);
    prune();
    auto &groups = byDocument[doc];
    auto &members = groups[id];
    if (!members) members = std::make_shared<LMKnowledgeTap::Members>();
    return members;
  }

  std::size_t groupCount() {
    std::lock_guard<std::mutex> g(lock);
    prune();
    std::size_t n = 0;
    for (const auto &[doc, groups] : byDocument) n += groups.size();
    return n;
  }

private:
  void prune() {
    const std::weak_ptr<LMDocument> none;
    for (auto it = byDocument.begin(); it != byDocument.end();) {
      // An empty weak pointer also reports expired(), so ownership order tells the null key from a
      // dead document. Without this test the groups under the null key would be dropped at the
      // next lookup.
      const bool isNone = !it->first.owner_before(none) && !none.owner_before(it->first);
      it = !isNone && it->first.expired() ? byDocument.erase(it) : std::next(it);
    }
  }

  using Groups = std::map<std::string, std::shared_ptr<LMKnowledgeTap::Members>>;
  std::mutex lock;
  // Owner order does not change when a document dies, so the map stays correctly sorted while it
  // still holds expired keys.
  std::map<std::weak_ptr<LMDocument>, Groups, std::owner_less<std::weak_ptr<LMDocument>>> byDocument;
};

} // namespace

std::shared_ptr<LMKnowledgeTap> LMKnowledgeTap::make(const std::shared_ptr<LMAnnotation> &a) {
  auto t = std::make_shared<LMKnowledgeTap>();
  if (!a) return t;
  const std::string k = "DIDAZ_TOGGLELAYER.";
  t->initialOpen_ = a->getBoolValueForKey(k + "INITIALOPEN", false);
  t->initialHidden_ = a->getBoolValueForKey(k + "INITIALHIDDEN", false);
  // state_ is still false here, so this matches getStateOpacity(): 0.0 for a layer that starts
  // hidden, 1.0 otherwise.
  a->setOpacity(t->initialHidden_ ? 0.0 : 1.0);
  t->animationRef_ = a->getRefValueForKey(k + "ANIMATION", 0);
  t->isTTS_ = a->getBoolValueForKey(k + "TTS", false);
  t->isIndependent_ = a->getBoolValueForKey(k + "INDEPENDENT", false);
  t->groupID_ = a->getNameValueForKey(k + "GROUP", "");
  t->isDisabled_ = a->getBoolValueForKey(k + "Disabled", false);
  t->groupType_ = a->getNameValueForKey(k + "GROUPTYPE", "InUnison");
  t->resetGroupType_ = a->getIntValueForKey(k + "RESETGROUP", 0);
  t->isModal_ = a->getBoolValueForKey(k + "MODAL", false);
  t->pageNo_ = a->pageNo();
  t->refNo_ = a->refNo();
  t->annotation_ = a;
  if (t->groupID_.empty()) return t;
  std::shared_ptr<LMPage> page = a->page();
  std::shared_ptr<LMDocument> doc = page ? page->doc() : nullptr;
  std::shared_ptr<Members> members = ToggleRegistry::shared().groupFor(doc, t->groupID_);
  {
    std::lock_guard<std::mutex> g(members->lock);
    // A re-read annotation replaces its own record.
    auto &list = members->list;
    // Page and ref number catch a new annotation object for the same layer; the owner test catches
    // the same object under changed numbers.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::shared_ptr<LMKnowledgeTap> &m) {
                                // Compared by owner, without locking each member's
                                // annotation: a group may hold thousands.
                                return (m->refNo_ == t->refNo_ && m->pageNo_ == t->pageNo_) ||
                                       (!m->annotation_.owner_before(a) && !a.owner_before(m->annotation_));
                              }),
               list.end());
    list.push_back(t);
  }
  t->group_ = members;
  return t;
}

std::size_t LMKnowledgeTap::registeredGroupCount() { return ToggleRegistry::shared().groupCount(); }

LMKnowledgeTap::Group LMKnowledgeTap::group() const {
  std::shared_ptr<Members> members = group_.lock();
  if (!members) return {};
  std::lock_guard<std::mutex> g(members->lock);
  // Returning a copy lets callers walk the group unlocked. Playing a member calls group() again,
  // and this mutex is not recursive.
  return members->list;
}

LMKnowledgeTap::Group LMKnowledgeTap::pageMates() const {
  Group out;
  for (const auto &m : group()) {
    if (m.get() != this && m->pageNo_ == pageNo_) out.push_back(m);
  }
  return out;
}

double LMKnowledgeTap::getStateOpacity(bool state) const {
  if (initialHidden_) return state ? 1.0 : 0.0;
  return state ? 0.0 : 1.0;
}

void LMKnowledgeTap::setAnnotationOpacity(double opacity) {
  if (auto a = annotation()) a->setOpacity(opacity);
}

void LMKnowledgeTap::actionStartOpacityDoSubAction(double opacity, bool doSubAction) {
  // The linked layer follows even when this one is modal and keeps its own opacity.
  if (doSubAction) subAction();
  if (isModal_) {
    popup();
    return;
  }
  setAnnotationOpacity(opacity);
}

void LMKnowledgeTap::subAction() {
  if (animationRef_ == 0) return;
  auto a = annotation();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMAnnotation> target = page ? page->getAnnotationWithRefNo(animationRef_) : nullptr;
  if (!target || target->pageNo() != pageNo_) return;
  if (target->toggleAction() != "Toggle") return;
  std::shared_ptr<LMKnowledgeTap> tap = target->knowledgeTap();
  // A layer that names itself would recurse for ever.
  if (!tap || tap.get() == this) return;
  // Passes this layer's state on, so callers must change state_ before they come here.
  if (state_) {
    tap->open();
  } else {
    tap->close();
  }
}

void LMKnowledgeTap::toggleActionSubAction(bool doSubAction) {
  auto a = annotation();
  if (a && a->toggleAction() == "Toggle") state_ = !state_;
  actionStartOpacityDoSubAction(getStateOpacity(), doSubAction);
}

void LMKnowledgeTap::initial() {
  state_ = initialOpen_;
  actionStartOpacityDoSubAction(getStateOpacity(), false);
}

// Unlike close(), this leaves the page mates alone. A layer that is already open still passes the
// open on to its linked layer.
void LMKnowledgeTap::open() {
  if (state_) {
    subAction();
    return;
  }
  state_ = true;
  actionStartOpacityDoSubAction(getStateOpacity(), true);
}

void LMKnowledgeTap::close() {
  if (blocked()) return;
  if (state_) {
    state_ = false;
    actionStartOpacityDoSubAction(getStateOpacity(), true);
  }
  // Reached even when this layer was already closed, and whatever the group type is.
  for (const auto &m : pageMates()) {
    if (m->annotation() == annotation() || !m->state_) continue;
    m->state_ = false;
    m->play();
  }
  currentState_ = 4;
}

void LMKnowledgeTap::playWithOpacityDoSubAction(double opacity, bool doSubAction) {
  if (blocked()) return;
  currentState_ = 2;
  actionStartOpacityDoSubAction(opacity, doSubAction);
  if (groupType_ == "MutuallyExclusive") {
    if (state_) {
      for (const auto &m : pageMates()) {
        if (!m->state_) continue;
        m->state_ = false;
        m->play();
      }
    }
  } else if (groupType_ == "InUnison") {
    // Setting a mate's state before its play ends the recursion. With A, B and C open in unison
    // and A now closed, A closes B, B's play closes C, and A's loop then finds C already matching.
    for (const auto &m : pageMates()) {
      if (m->state_ == state_) continue;
      m->state_ = state_;
      m->play();
    }
  }
  currentState_ = 4;
}

void LMKnowledgeTap::toggle() {
  // Stricter than blocked(): only 0 and 4 let a click through, so 3 is refused as well.
  if (currentState_ != 0 && currentState_ != 4) return;
  // Independence works one way: this click skips the mates, yet a mate's click can still change
  // this layer.
  if (isIndependent_ || groupID_.empty()) {
    toggleActionSubAction(true);
    currentState_ = 4;
    return;
  }
  // A reset setting takes precedence over the group type and moves to a fixed state instead of
  // flipping.
  if (resetGroupType_ == 2) {
    if (state_) {
      state_ = false;
      actionStartOpacityDoSubAction(getStateOpacity(), true);
    }
    for (const auto &m : pageMates()) {
      if (!m->state_) continue;
      m->state_ = false;
      m->playWithOpacityDoSubAction(m->getStateOpacity(), false);
    }
  } else if (resetGroupType_ == 1) {
    if (!state_) {
      state_ = true;
      actionStartOpacityDoSubAction(getStateOpacity(), true);
    }
    for (const auto &m : pageMates()) {
      if (m->state_) continue;
      m->state_ = true;
      m->play();
    }
  } else if (groupType_ == "MutuallyExclusive") {
    // A click on an open exclusive layer leaves it open.
    if (!state_) {
      state_ = true;
      actionStartOpacityDoSubAction(getStateOpacity(), true);
      for (const auto &m : pageMates()) {
        // The sub action may just have opened the linked layer, and closing it here would undo
        // that.
        if (!m->state_ || m->refNo_ == animationRef_) continue;
        m->state_ = false;
        m->play();
      }
    }
  } else if (groupType_ == "InUnison") {
    toggleActionSubAction(true);
    for (const auto &m : pageMates()) {
      if (m->state_ == state_) continue;
      m->state_ = state_;
      m->play();
    }
  }
  currentState_ = 4;
}
