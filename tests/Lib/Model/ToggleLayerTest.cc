// Toggle layers: settings and initial opacity, groups per page and per
// document, each toggle rule (independent, mutually exclusive, in unison,
// group resets, modal, blocked plays, unknown group types), sub-actions,
// re-read annotations, and members whose annotation is gone.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "AnnotRecordTestUtil.h"
#include "Lib/Model/Annotation/LMKnowledgeTap.h"

namespace {

using V = plat::Value;

// A page whose annotations each answer their own entries.
class TogglePage : public zztest::FakePage {
public:
  using FakePage::FakePage;
  // Looks up the annotation's reference number, then the full key; a miss at either step answers
  // nothing. The requested type is ignored, so a value of another kind still reaches the caller,
  // which the GROUP given as int32(3) below relies on.
  std::optional<V> getValueAnnotationKeyObjType(const std::shared_ptr<LMAnnotation> &a, const std::string &key,
                                                unsigned long) override {
    auto it = entries.find(a->refNo());
    if (it == entries.end()) return std::nullopt;
    auto e = it->second.find(key);
    return e == it->second.end() ? std::nullopt : std::optional<V>(e->second);
  }
  // The map holds strong pointers, so an annotation lives on with the page until its entry here is
  // erased.
  std::shared_ptr<LMAnnotation> getAnnotationWithRefNo(int refNo) override {
    auto it = byRef.find(refNo);
    return it == byRef.end() ? nullptr : it->second;
  }
  std::map<int, std::map<std::string, V>> entries;
  std::map<int, std::shared_ptr<LMAnnotation>> byRef;
};

// A document of four pages, numbered from 1. Each page is a TogglePage, which is what makes the
// static_cast in page() valid.
struct Doc {
  std::shared_ptr<zztest::FakeDocument> doc = std::make_shared<zztest::FakeDocument>();
  Doc() {
    for (int n = 1; n <= 4; ++n) doc->pages.push_back(std::make_shared<TogglePage>(doc, n));
  }
  TogglePage &page(int n) { return static_cast<TogglePage &>(*doc->page(n)); }

  // Builds a toggle annotation and its record. The entries, under their full keys such as
  // DIDAZ_TOGGLELAYER.GROUP, must be stored before make() runs, because the record takes its
  // settings and the first opacity from them. A second call with the same number replaces the
  // annotation in byRef but merges the entries into the earlier ones.
  std::shared_ptr<LMAnnotation> layer(int pageNo, int refNo, std::map<std::string, V> entries,
                                      const std::string &action = "Toggle") {
    auto a = zztest::annotation("Square", doc->page(pageNo), refNo);
    a->setToggleAction(action);
    for (auto &[k, v] : entries) page(pageNo).entries[refNo]["DIDAZ_TOGGLELAYER." + k] = v;
    page(pageNo).byRef[refNo] = a;
    a->setKnowledgeTap(LMKnowledgeTap::make(a));
    return a;
  }
};

std::map<std::string, V> grouped(const char *type, const char *id = "G") {
  return {{"GROUP", V::string(id)}, {"GROUPTYPE", V::string(type)}};
}

TEST(ToggleLayer, SettingsAndInitialOpacity) {
  Doc d;
  // A layer hidden at first has opacity 0 when off and 1 when on, so a toggle reveals it. Other
  // layers work the other way round: off shows them at 1 and on hides them at 0.
  auto hidden = d.layer(1, 10, {{"INITIALHIDDEN", V::boolean(true)}, {"ANIMATION", V::int32(11)}});
  auto t = hidden->knowledgeTap();
  EXPECT_EQ(hidden->opacity(), 0.0);
  EXPECT_EQ(t->getStateOpacity(true), 1.0);
  EXPECT_EQ(t->getStateOpacity(false), 0.0);
  EXPECT_EQ(t->animationRef(), 11);
  // Without a GROUPTYPE entry the type falls back to InUnison, and without a GROUP the member list
  // is empty rather than holding the layer itself.
  EXPECT_EQ(t->groupType(), "InUnison");
  EXPECT_TRUE(t->group().empty());
  EXPECT_EQ(t->pageNo(), 1);

  auto shown = d.layer(1, 12, {{"INITIALOPEN", V::boolean(true)}, {"GROUP", V::int32(3)}});
  EXPECT_EQ(shown->opacity(), 1.0);
  EXPECT_EQ(shown->knowledgeTap()->getStateOpacity(true), 0.0);
  EXPECT_EQ(shown->knowledgeTap()->groupID(), ""); // wrong kind: no group
  // Making the record leaves the layer off at opacity 1. It is initial() that applies INITIALOPEN,
  // turning the state on and moving the opacity to its on value, 0.
  shown->knowledgeTap()->initial();
  EXPECT_TRUE(shown->knowledgeTap()->state());
  EXPECT_EQ(shown->opacity(), 0.0);
}

TEST(ToggleLayer, MembersAcrossPagesShareTheGroupButOnlyPageMatesFollow) {
  Doc d;
  auto a = d.layer(3, 1, grouped("InUnison"));
  auto b = d.layer(3, 2, grouped("InUnison"));
  auto c = d.layer(4, 3, grouped("InUnison"));
  // Membership spans pages 3 and 4, so all three count, but the toggle below carries over to b
  // alone, as c lies on the other page.
  EXPECT_EQ(a->knowledgeTap()->group().size(), 3u);
  a->knowledgeTap()->toggle();
  EXPECT_TRUE(a->knowledgeTap()->state());
  EXPECT_TRUE(b->knowledgeTap()->state());
  EXPECT_FALSE(c->knowledgeTap()->state());
  EXPECT_EQ(b->opacity(), 0.0);
  EXPECT_EQ(c->opacity(), 1.0);
  EXPECT_EQ(a->knowledgeTap()->currentState(), 4);
}

TEST(ToggleLayer, IndependentLayerFlipsAlone) {
  Doc d;
  // The layer names group G and would default to InUnison, so only INDEPENDENT keeps b from
  // following it.
  auto a = d.layer(1, 1, {{"INDEPENDENT", V::boolean(true)}, {"GROUP", V::string("G")}});
  auto b = d.layer(1, 2, grouped("InUnison"));
  a->knowledgeTap()->toggle();
  EXPECT_TRUE(a->knowledgeTap()->state());
  EXPECT_EQ(a->knowledgeTap()->currentState(), 4);
  EXPECT_FALSE(b->knowledgeTap()->state());
  a->knowledgeTap()->toggle();
  EXPECT_FALSE(a->knowledgeTap()->state());
}

TEST(ToggleLayer, MutuallyExclusive) {
  Doc d;
  auto a = d.layer(1, 1, grouped("MutuallyExclusive"));
  auto b = d.layer(1, 2, grouped("MutuallyExclusive"));
  a->knowledgeTap()->toggle();
  ASSERT_TRUE(a->knowledgeTap()->state());
  // Opening b closes a, and a's opacity returns to its off value of 1 along with its state.
  b->knowledgeTap()->toggle();
  EXPECT_TRUE(b->knowledgeTap()->state());
  EXPECT_FALSE(a->knowledgeTap()->state());
  EXPECT_EQ(a->opacity(), 1.0);
  // Toggling the open one changes nothing.
  b->knowledgeTap()->toggle();
  EXPECT_TRUE(b->knowledgeTap()->state());
  EXPECT_FALSE(a->knowledgeTap()->state());

  // The member named as the toggled layer's sub-action stays open.
  Doc e;
  auto keep = e.layer(1, 5, grouped("MutuallyExclusive"));
  auto other = e.layer(1, 6, grouped("MutuallyExclusive"));
  auto mgroup = grouped("MutuallyExclusive");
  mgroup["ANIMATION"] = V::int32(5);
  auto toggled = e.layer(1, 7, mgroup);
  // setState opens both members directly, a mix in which two exclusive layers are open at once.
  // The toggle of layer 7 then closes 6 but spares 5, which its ANIMATION entry names.
  keep->knowledgeTap()->setState(true);
  other->knowledgeTap()->setState(true);
  toggled->knowledgeTap()->toggle();
  EXPECT_TRUE(toggled->knowledgeTap()->state());
  EXPECT_TRUE(keep->knowledgeTap()->state());
  EXPECT_FALSE(other->knowledgeTap()->state());
}

TEST(ToggleLayer, GroupResetsModalBlockedAndUnknownTypes) {
  Doc d;
  // Only a carries RESETGROUP. All three members are opened first, so the toggle has something to
  // close in each of them, a included.
  auto reset = grouped("InUnison", "R");
  reset["RESETGROUP"] = V::int32(2);
  auto a = d.layer(1, 1, reset);
  auto b = d.layer(1, 2, grouped("InUnison", "R"));
  auto c = d.layer(1, 3, grouped("InUnison", "R"));
  a->knowledgeTap()->setState(true);
  b->knowledgeTap()->setState(true);
  c->knowledgeTap()->setState(true);
  a->knowledgeTap()->toggle();
  EXPECT_FALSE(a->knowledgeTap()->state());
  EXPECT_FALSE(b->knowledgeTap()->state());
  EXPECT_FALSE(c->knowledgeTap()->state());
  EXPECT_EQ(a->knowledgeTap()->currentState(), 4);

  auto modal = d.layer(2, 9, {{"MODAL", V::boolean(true)}});
  // 0.5 is neither the on nor the off opacity, so the check below shows that a modal toggle
  // changes the state without writing an opacity.
  modal->setOpacity(0.5);
  modal->knowledgeTap()->toggle();
  EXPECT_TRUE(modal->knowledgeTap()->state());
  EXPECT_EQ(modal->opacity(), 0.5);

  auto busy = d.layer(2, 10, {});
  // With the current state at 2 the toggle is refused and the layer stays off.
  busy->knowledgeTap()->setCurrentState(2);
  busy->knowledgeTap()->toggle();
  EXPECT_FALSE(busy->knowledgeTap()->state());

  // A group type the code does not know moves no member, not even the toggled one, yet the current
  // state still ends at 4 as after the other toggles.
  auto odd = d.layer(3, 11, grouped("Shuffle", "S"));
  auto mate = d.layer(3, 12, grouped("Shuffle", "S"));
  odd->knowledgeTap()->toggle();
  EXPECT_FALSE(odd->knowledgeTap()->state());
  EXPECT_FALSE(mate->knowledgeTap()->state());
  EXPECT_EQ(odd->knowledgeTap()->currentState(), 4);
}

TEST(ToggleLayer, SubActionOpensAndClosesATogglePartnerOnThePage) {
  Doc d;
  auto partner = d.layer(1, 2, {});
  auto far = d.layer(2, 3, {});
  // ANIMATION holds the partner's reference number, here 2 on the same page. The partner follows
  // in both directions: it opens with a and closes with it.
  auto a = d.layer(1, 1, {{"ANIMATION", V::int32(2)}});
  a->knowledgeTap()->toggle();
  EXPECT_TRUE(partner->knowledgeTap()->state());
  a->knowledgeTap()->toggle();
  EXPECT_FALSE(partner->knowledgeTap()->state());
  // A partner that names itself, or one that is missing, is harmless.
  auto self = d.layer(1, 4, {{"ANIMATION", V::int32(4)}});
  self->knowledgeTap()->toggle();
  EXPECT_TRUE(self->knowledgeTap()->state());
  // No annotation has number 99, so the lookup finds nothing and the toggle just has to return.
  auto missing = d.layer(1, 5, {{"ANIMATION", V::int32(99)}});
  missing->knowledgeTap()->toggle();
  EXPECT_FALSE(far->knowledgeTap()->state());
}

TEST(ToggleLayer, DocumentsKeepTheirGroupsApart) {
  // The group registry is shared by the whole process, so the checks below compare with the count
  // at the start and not with fixed numbers.
  auto count = LMKnowledgeTap::registeredGroupCount();
  {
    Doc one, two;
    // Both documents use the group id Same, yet each group has one member, so a group belongs to
    // its document as well as to its id.
    auto a = one.layer(1, 1, grouped("MutuallyExclusive", "Same"));
    auto b = two.layer(1, 2, grouped("MutuallyExclusive", "Same"));
    EXPECT_EQ(a->knowledgeTap()->group().size(), 1u);
    a->knowledgeTap()->toggle();
    b->knowledgeTap()->toggle();
    // Before, the second document's toggle closed the first one's layer.
    EXPECT_TRUE(a->knowledgeTap()->state());
    EXPECT_TRUE(b->knowledgeTap()->state());

    // Reading an annotation again replaces its record.
    auto again = one.layer(1, 1, grouped("MutuallyExclusive", "Same"));
    EXPECT_EQ(again->knowledgeTap()->group().size(), 1u);
    // Two groups, one for each document. The second reading of annotation 1 added neither a group
    // nor a member, although a still holds the earlier annotation.
    EXPECT_EQ(LMKnowledgeTap::registeredGroupCount(), count + 2);
  }
  // The groups went with their documents.
  EXPECT_EQ(LMKnowledgeTap::registeredGroupCount(), count);
}

TEST(ToggleLayer, MemberWithoutAnnotationChangesOnlyItsState) {
  Doc d;
  auto a = d.layer(1, 1, grouped("InUnison"));
  auto gone = d.layer(1, 2, grouped("InUnison"));
  // The record is taken while the annotation can still lead to it. After that both owners of the
  // annotation must let go, the page's map and the local pointer, before the record's annotation
  // reads null.
  auto tap = gone->knowledgeTap();
  d.page(1).byRef.erase(2);
  gone.reset();
  a->knowledgeTap()->toggle();
  EXPECT_TRUE(tap->state());
  EXPECT_FALSE(tap->annotation());
}

TEST(ToggleLayer, GroupsMadeFromManyThreads) {
  Doc d;
  std::vector<std::shared_ptr<LMAnnotation>> made(8);
  // Annotations built first; only the records are made concurrently.
  for (int i = 0; i < 8; ++i) {
    made[i] = zztest::annotation("Square", d.doc->page(1), 100 + i);
    made[i]->setToggleAction("Toggle");
    d.page(1).entries[100 + i] = {{"DIDAZ_TOGGLELAYER.GROUP", V::string("T")}};
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing it while threads start.
    // Each thread writes its own slot of a vector sized beforehand, and the page's entries are
    // only read by now, so the shared state under test is the group registry.
    threads.emplace_back([&, i] { made[i]->setKnowledgeTap(LMKnowledgeTap::make(made[i])); });
  }
  for (auto &t : threads) t.join();
  // All eight threads register in group T, so a registration lost in a race would leave fewer than
  // 8 members.
  EXPECT_EQ(made[0]->knowledgeTap()->group().size(), 8u);
}

} // namespace
