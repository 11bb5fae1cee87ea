// Layers through the engine object: the panel's display tree as handles,
// layer states and the state contexts they add up to, restoring a context,
// bulk changes, new layers, and pages drawn and cached per context.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "facade/CPageImageFileCache.h"
#include "facade/DiDAZLayerTable.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;
using facadetest::PageSpec;
using facadetest::Picture;

constexpr int firstLayer = 200;

std::string ref(int num) { return std::to_string(num) + " 0 R "; }

// One page with n layers (objects 200 + i, named L0, L1, ...): layer 0
// holds a red square over [50 50 150 150], layer 1 a blue one over [300
// 300 400 400]. off: the layers /D /OFF lists; order: the /D /Order array
// (none when empty).
std::string layeredDoc(int n, const std::vector<int> &off = {}, const std::string &order = "") {
  std::map<int, std::string> objects;
  std::string ocgs, props, offs;
  for (int i = 0; i < n; ++i) {
    objects[firstLayer + i] = "<< /Type /OCG /Name (L" + std::to_string(i) + ") >>";
    ocgs += ref(firstLayer + i);
    props += "/P" + std::to_string(i) + " " + ref(firstLayer + i);
  }
  for (int i : off) offs += ref(firstLayer + i);
  PageSpec page("/OC /P0 BDC 1 0 0 rg 50 50 100 100 re f EMC /OC /P1 BDC 0 0 1 rg 300 300 100 100 re f EMC");
  page.entries = "/Resources << /Properties << " + props + ">> >>";
  std::string d = "/OFF [" + offs + "]" + (order.empty() ? "" : " /Order " + order);
  std::string catalog = "/OCProperties << /OCGs [" + ocgs + "] /D << " + d + " >> >>";
  std::map<int, std::string> all = objects;
  all[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 100 0 R " + page.entries + " >>";
  all[100] = zztest::PdfBuilder::streamBody("", page.content);
  return zztest::PdfBuilder::documentWith(1, catalog, all);
}

std::string states(DiDAZZezevo_lib &e) { return DiDAZLayerTable::StateString(e.GetDoc()->getOptionalContent()); }

// The layer handles in document order, taken through the display tree of
// a flat /Order.
std::vector<int> layerHandles(DiDAZZezevo_lib &e) {
  std::vector<int> out;
  const int root = e.OCD_GetRoot();
  for (int i = 0; i < e.OCD_GetNumChildren(root); ++i) out.push_back(e.OCD_GetOCG(e.OCD_GetChild(root, i)));
  return out;
}

std::string flatOrder(int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += ref(firstLayer + i);
  return s + "]";
}

TEST(LayerContexts, StateStringsAndContextNumbers) {
  Engine e;
  ASSERT_EQ(1, e.open(layeredDoc(2, {}, flatOrder(2))));
  EXPECT_EQ(1, e->OCG_GetStateContext());
  EXPECT_EQ(std::string("\xC0", 1), states(*e));
  std::vector<int> h = layerHandles(*e);
  ASSERT_EQ((std::vector<int>{10000, 10001}), h);
  struct Step {
    int layer, state;
    int changed, context;
    std::string states;
  } steps[] = {
      {1, 0, 1, 2, "\x80"}, {1, 0, 0, 2, "\x80"}, // its present state: no change
      {1, 1, 1, 1, "\xC0"}, {0, 0, 1, 3, "\x40"}, {1, 0, 1, 4, std::string(1, '\0')}, {0, 1, 1, 2, "\x80"},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(testing::Message() << s.layer << " " << s.state);
    EXPECT_EQ(s.changed, e->OCG_SetState(h[(size_t)s.layer], s.state));
    EXPECT_EQ(s.context, e->OCG_GetStateContext());
    EXPECT_EQ(s.context, e->GetRenderer()->GetOCGContext());
    EXPECT_EQ(s.states, states(*e));
  }
  // The same states computed again keep their number; so does a call that
  // takes the lock itself.
  EXPECT_EQ(2, e->OCG_CalcStateContext(0));
  EXPECT_EQ(2, e->OCG_CalcStateContext(1));
}

TEST(LayerContexts, NineLayersTakeTwoBytes) {
  Engine e;
  ASSERT_EQ(1, e.open(layeredDoc(9, {8}, flatOrder(9))));
  EXPECT_EQ(std::string("\xFF\x00", 2), states(*e));
  EXPECT_EQ(1, e->OCG_GetStateContext());
  std::vector<int> h = layerHandles(*e);
  ASSERT_EQ(9u, h.size());
  EXPECT_EQ(1, e->OCG_SetState(h[8], 1));
  EXPECT_EQ(std::string("\xFF\x80", 2), states(*e));
  EXPECT_EQ(2, e->OCG_GetStateContext());
  EXPECT_EQ(1, e->OCG_SetState(h[7], 0));
  EXPECT_EQ(std::string("\xFE\x80", 2), states(*e));
  EXPECT_EQ(3, e->OCG_GetStateContext());
}

TEST(LayerContexts, RestoringAContext) {
  Engine e;
  ASSERT_EQ(1, e.open(layeredDoc(3, {}, flatOrder(3))));
  std::vector<int> h = layerHandles(*e);
  ASSERT_EQ(1, e->OCG_SetState(h[0], 0));
  ASSERT_EQ(1, e->OCG_SetState(h[2], 0));
  ASSERT_EQ(3, e->OCG_GetStateContext());
  EXPECT_EQ(std::string("\x40", 1), states(*e));

  // Out of range: nothing changes.
  for (int bad : {0, -1, 4, 1000}) {
    EXPECT_EQ(0, e->OCG_SetStateContext(bad)) << bad;
    EXPECT_EQ(3, e->OCG_GetStateContext());
    EXPECT_EQ(std::string("\x40", 1), states(*e));
  }
  EXPECT_EQ(2, e->OCG_SetStateContext(2));
  EXPECT_EQ(std::string("\x60", 1), states(*e));
  EXPECT_EQ(2, e->GetRenderer()->GetOCGContext());
  EXPECT_EQ(0, e->OCG_GetState(h[0]));
  EXPECT_EQ(1, e->OCG_GetState(h[1]));
  EXPECT_EQ(1, e->OCG_GetState(h[2]));
  EXPECT_EQ(1, e->OCG_SetStateContext(1));
  EXPECT_EQ(std::string("\xE0", 1), states(*e));
}

TEST(LayerContexts, BulkChanges) {
  Engine e;
  ASSERT_EQ(1, e.open(layeredDoc(3, {1}, flatOrder(3))));
  EXPECT_EQ(std::string("\xA0", 1), states(*e));
  EXPECT_EQ(2, e->OCG_SetAllState(1));
  EXPECT_EQ(std::string("\xE0", 1), states(*e));
  EXPECT_EQ(3, e->OCG_SetAllState(0));
  EXPECT_EQ(std::string(1, '\0'), states(*e));
  // Back to /D: all on, then /OFF off.
  EXPECT_EQ(1, e->OCG_SetAllStateToDefault());
  EXPECT_EQ(std::string("\xA0", 1), states(*e));
  // No usage applications: nothing changes.
  EXPECT_EQ(1, e->OCG_SetAutoState("View"));
  EXPECT_EQ(0, e->OCG_SetAutoState(nullptr));
}

TEST(LayerContexts, AutoStateOfAnEvent) {
  // Layer 1 says it is off for viewing; the View application lists it.
  std::string doc = layeredDoc(2, {}, flatOrder(2));
  const std::string usage = "/Type /OCG /Name (L1)";
  doc = zztest::PdfBuilder::documentWith(
      1,
      "/OCProperties << /OCGs [200 0 R 201 0 R] /D << /Order [200 0 R 201 0 R] /AS [<< /Event /View /Category [/View] "
      "/OCGs [201 0 R] >>] >> >>",
      {{200, "<< /Type /OCG /Name (L0) >>"}, {201, "<< " + usage + " /Usage << /View << /ViewState /OFF >> >> >>"}});
  Engine e;
  ASSERT_EQ(1, e.open(doc));
  // The open applies the View event already.
  EXPECT_EQ(std::string("\x80", 1), states(*e));
  EXPECT_EQ(2, e->OCG_SetAllState(1));
  EXPECT_EQ(1, e->OCG_SetAutoState("View"));
  EXPECT_EQ(std::string("\x80", 1), states(*e));
  // Print has no application here.
  EXPECT_EQ(1, e->OCG_SetAutoState("Print"));
}

TEST(LayerTree, HandlesNamesAndChildren) {
  // L0 with the child L1, a label node "Group" holding L2, then L3.
  Engine e;
  ASSERT_EQ(1, e.open(layeredDoc(4, {}, "[200 0 R [201 0 R] [(Group) 202 0 R] 203 0 R]")));
  const int root = e->OCD_GetRoot();
  ASSERT_EQ(20000, root);
  EXPECT_EQ(20000, e->OCD_GetRoot());
  ASSERT_EQ(3, e->OCD_GetNumChildren(root));
  // Ids in first-hand-out order: the third child before the first.
  const int third = e->OCD_GetChild(root, 2), first = e->OCD_GetChild(root, 0);
  EXPECT_EQ(20001, third);
  EXPECT_EQ(20002, first);
  EXPECT_EQ(first, e->OCD_GetChild(root, 0));
  const int group = e->OCD_GetChild(root, 1);
  EXPECT_EQ(20003, group);
  ASSERT_NE(nullptr, e->OCD_GetName(group));
  EXPECT_STREQ("Group", e->OCD_GetName(group)->getCString());
  EXPECT_EQ(0, e->OCD_GetOCG(group));
  EXPECT_EQ(0, e->OCD_GetOCG(root));

  const int l3 = e->OCD_GetOCG(third), l0 = e->OCD_GetOCG(first);
  EXPECT_EQ(10000, l3);
  EXPECT_EQ(10001, l0);
  EXPECT_EQ(l0, e->OCD_GetOCG(first));
  EXPECT_STREQ("L3", e->OCG_GetName(l3)->getCString());
  ASSERT_EQ(1, e->OCD_GetNumChildren(first));
  const int l1node = e->OCD_GetChild(first, 0);
  EXPECT_STREQ("L1", e->OCG_GetName(e->OCD_GetOCG(l1node))->getCString());
  ASSERT_EQ(1, e->OCD_GetNumChildren(group));
  EXPECT_STREQ("L2", e->OCG_GetName(e->OCD_GetOCG(e->OCD_GetChild(group, 0)))->getCString());

  // Handles outside their maps and indexes out of range.
  EXPECT_EQ(nullptr, e->OCD_GetName(19999));
  EXPECT_EQ(nullptr, e->OCD_GetName(20099));
  EXPECT_EQ(0, e->OCD_GetNumChildren(10000));
  EXPECT_EQ(0, e->OCD_GetChild(root, 3));
  EXPECT_EQ(0, e->OCD_GetChild(root, -1));
  EXPECT_EQ(0, e->OCD_GetOCG(-5));
  EXPECT_EQ(0, e->OCG_GetState(9999));
  EXPECT_EQ(0, e->OCG_GetState(10099));
  EXPECT_EQ(0, e->OCG_SetState(10099, 0));
  EXPECT_EQ(0, e->OCG_SetState(20000, 0));
  EXPECT_EQ(nullptr, e->OCG_GetName(10099));
  EXPECT_EQ(1, e->OCG_GetState(l0));
}

TEST(LayerTree, NoLayersAndNoDocument) {
  Engine none;
  EXPECT_EQ(0, none->OCD_GetRoot());
  EXPECT_EQ(0, none->OCG_CalcStateContext(1));
  EXPECT_EQ(0, none->OCG_SetAllState(1));
  EXPECT_EQ(0, none->OCG_SetAllStateToDefault());
  EXPECT_EQ(0, none->OCG_SetStateContext(1));
  EXPECT_EQ(0, none->OCG_Create(L"New", 1, 1, 1, 1));

  Engine plain;
  ASSERT_EQ(1, plain.open(facadetest::documentOf({PageSpec{facadetest::colouredContent}})));
  EXPECT_EQ(0, plain->OCD_GetRoot());
  EXPECT_EQ(0, plain->OCG_GetStateContext());
  EXPECT_EQ(0, plain->OCG_CalcStateContext(1));
  EXPECT_EQ(0, plain->OCG_SetAllState(0));
  EXPECT_EQ(0, plain->OCG_SetStateContext(1));

  // Layers without /Order: an empty tree.
  Engine flat;
  ASSERT_EQ(1, flat.open(layeredDoc(2)));
  EXPECT_EQ(20000, flat->OCD_GetRoot());
  EXPECT_EQ(0, flat->OCD_GetNumChildren(20000));
  EXPECT_EQ(1, flat->OCG_GetStateContext());
  EXPECT_EQ(2, flat->OCG_SetAllState(0));

  // Close forgets handles and contexts.
  Engine e;
  ASSERT_EQ(1, e.open(layeredDoc(2, {}, flatOrder(2))));
  ASSERT_EQ(2, e->OCG_SetAllState(0));
  e->Close();
  EXPECT_EQ(0, e->OCG_GetStateContext());
  EXPECT_EQ(0, e->OCG_GetState(10000));
  EXPECT_EQ(0, e->OCG_SetStateContext(2));
}

TEST(LayerContexts, AReloadKeepsStatesAndNumbersButNotTheHandles) {
  Engine e;
  ASSERT_EQ(1, e.open(layeredDoc(2, {}, flatOrder(2))));
  std::vector<int> h = layerHandles(*e);
  ASSERT_EQ(1, e->OCG_SetState(h[1], 0));
  ASSERT_EQ(2, e->OCG_GetStateContext());
  ASSERT_TRUE(e->Reload(1, 1));
  EXPECT_EQ(2, e->OCG_GetStateContext());
  EXPECT_EQ(0, e->OCG_GetState(h[0]));
  EXPECT_EQ(0, e->OCG_SetState(h[0], 0));
  // Walked again, the panel hands out the same numbers.
  h = layerHandles(*e);
  ASSERT_EQ((std::vector<int>{10000, 10001}), h);
  EXPECT_EQ(0, e->OCG_GetState(h[1]));
  EXPECT_EQ(1, e->OCG_SetState(h[1], 1));
  EXPECT_EQ(1, e->OCG_GetStateContext());
}

TEST(LayerCreate, NewLayersJoinTheDocument) {
  Engine e;
  ASSERT_EQ(1, e.open(layeredDoc(2, {}, flatOrder(2))));
  OptionalContent *oc = e->GetDoc()->getOptionalContent();
  const int shown = e->OCG_Create(L"Shown", 1, 1, -1, -1);
  const int hidden = e->OCG_Create(L"Hidden", 0, 2, 2, 2);
  ASSERT_GT(shown, 0);
  ASSERT_GT(hidden, shown);
  ASSERT_EQ(4, oc->getNumOCGs());
  EXPECT_EQ(1, oc->getOCG(2)->getState());
  EXPECT_EQ(0, oc->getOCG(3)->getState());
  EXPECT_STREQ("Hidden", oc->getOCG(3)->getName()->getCString());
  // Only the first joined the View application.
  ASSERT_EQ(1, oc->getNumUsageApplications());
  EXPECT_EQ(1, oc->getUsageApplication(0)->getOCGs()->getLength());
  // A context restored from before leaves the new layers as they are.
  EXPECT_EQ(std::string("\xE0", 1), states(*e));
  ASSERT_EQ(2, e->OCG_SetAllState(0));
  EXPECT_EQ(1, e->OCG_SetStateContext(1));
  EXPECT_EQ(std::string("\xC0", 1), states(*e));
}

//------------------------------------------------------------------------
// drawing
//------------------------------------------------------------------------

// A pixel at page point (x, y) of a picture at 100 %.
const unsigned char *at(const Picture &p, int x, int y) { return p.at(x, 792 - y, 3); }

bool isRed(const unsigned char *px) { return px[0] == 255 && px[1] == 0 && px[2] == 0; }
bool isBlue(const unsigned char *px) { return px[0] == 0 && px[1] == 0 && px[2] == 255; }
bool isWhite(const unsigned char *px) { return px[0] == 255 && px[1] == 255 && px[2] == 255; }

int render(DiDAZZezevo_lib &e, Picture &pic, int clone = 0) {
  return e.RenderPage(1, 100, pic.data(), pic.rowBytes, pic.width, pic.height, 1, 0, nullptr, nullptr, 0, clone);
}

TEST(LayerDrawing, ALayerSwitchedOffLeavesThePage) {
  Engine e;
  ASSERT_EQ(1, e.open(layeredDoc(2, {}, flatOrder(2))));
  std::vector<int> h = layerHandles(*e);
  Picture both(612, 792, 24);
  ASSERT_EQ(1, render(*e, both));
  EXPECT_TRUE(isRed(at(both, 100, 100)));
  EXPECT_TRUE(isBlue(at(both, 350, 350)));

  ASSERT_EQ(1, e->OCG_SetState(h[0], 0));
  const int clone = e->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 0, 0);
  ASSERT_GT(clone, 0);
  for (int id : {0, clone}) {
    SCOPED_TRACE(id);
    Picture blueOnly(612, 792, 24);
    ASSERT_EQ(1, render(*e, blueOnly, id));
    EXPECT_TRUE(isWhite(at(blueOnly, 100, 100)));
    EXPECT_TRUE(isBlue(at(blueOnly, 350, 350)));
    // Nothing else moved: the pictures differ only inside the red square.
    int differ = 0;
    for (int y = 0; y < 792; ++y) {
      for (int x = 0; x < 612; ++x) {
        if (!std::equal(both.at(x, y, 3), both.at(x, y, 3) + 3, blueOnly.at(x, y, 3))) {
          ++differ;
          EXPECT_TRUE(x >= 49 && x <= 151 && y >= 641 && y <= 743) << x << "," << y;
        }
      }
    }
    EXPECT_GE(differ, 100 * 100);
    // Also what the page looks like drawn directly with these states.
    EXPECT_EQ(facadetest::directRender(e->GetDoc(), 1, 100, -1).bytes, blueOnly.bytes);
  }
  e->RemoveRendererClone(clone);
}

TEST(LayerDrawing, CacheEntriesStayApartByContext) {
  Engine e;
  ASSERT_EQ(1, e.open(layeredDoc(2, {}, flatOrder(2))));
  std::vector<int> h = layerHandles(*e);
  Picture first(612, 792, 24);
  ASSERT_EQ(1, render(*e, first));
  ASSERT_EQ(1, e->OCG_SetState(h[1], 0));
  EXPECT_FALSE(e->LookupRenderedPage(1, 100, 0));
  Picture second(612, 792, 24);
  ASSERT_EQ(1, render(*e, second));
  EXPECT_TRUE(isWhite(at(second, 350, 350)));

  std::vector<std::string> keys;
  e->GetRenderer()->GetPageImageCache()->GetKeys("A24-1-", &keys);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ((std::vector<std::string>{"A24-1-100.000-0.000-0.000-612.000-792.000-1-0",
                                      "A24-1-100.000-0.000-0.000-612.000-792.000-2-0"}),
            keys);
  // Back to the first states: the first picture comes from the cache.
  ASSERT_EQ(1, e->OCG_SetState(h[1], 1));
  EXPECT_TRUE(e->LookupRenderedPage(1, 100, 0));
  Picture again(612, 792, 24, 0);
  ASSERT_EQ(
      1, e->RenderPage(1, 100, again.data(), again.rowBytes, again.width, again.height, 1, 1, nullptr, nullptr, 0, 0));
  EXPECT_EQ(first.bytes, again.bytes);
  // Restoring a context by number does the same.
  ASSERT_EQ(2, e->OCG_SetStateContext(2));
  ASSERT_EQ(
      1, e->RenderPage(1, 100, again.data(), again.rowBytes, again.width, again.height, 1, 1, nullptr, nullptr, 0, 0));
  EXPECT_EQ(second.bytes, again.bytes);
}

} // namespace
