// Annotations added to, written into and removed from a PDF page through
// the page model: what the engine is asked to make, what the model keeps,
// when the document counts as modified, and what the player is told.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "AnnotTestUtil.h"
#include "Lib/Model/Annotation/LMAnnotationDelegate.h"
#include "Lib/Model/Annotation/LMTreeItemView.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Param/LMModifiedCallback.h"
#include "Lib/Model/Param/LMPageMakeParam.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"

using namespace zztest;

namespace {

// PDF coordinates, with y counted from the bottom. squareAt(40) spans 40 to 60 across and 10 to 30
// up, which on the 200-point page is y 170 to 190 in model bounds. That is where the 170 in the
// tests below comes from.
const std::string squareAt(int x) {
  return "/Subtype /Square /Rect [" + std::to_string(x) + " 10 " + std::to_string(x + 20) + " 30] /C [1 0 0] /CA 1";
}

// Builds an annotation that exists only in the model, as input for addAnnotation. It starts with a
// full red stroke of width 1, so a test changes just the value it is about. It carries no name and
// no index until a test or the page gives it one.
std::shared_ptr<LMAnnotation> sourceOf(const std::string &type, plat::Rect bounds) {
  auto a = std::make_shared<LMAnnotation>();
  a->setType(type);
  a->setBounds(bounds);
  a->setOpacity(1);
  a->setBorderWidth(1);
  a->setBorderColor(plat::Color::rgb(1, 0, 0));
  return a;
}

// The stored stroke colour of position i as 0-255 bytes, or -1s.
std::array<long, 3> storedColor(DiDAZZezevo_lib *e, int i) {
  // A failed read gives -1s, which cannot be confused with black at {0, 0, 0}. Rounding absorbs
  // what a short decimal loses: a component stored as 0.498 gives 126.99 and counts as 127.
  double r = 0, g = 0, b = 0;
  if (!e->Annot_GetColor(i, &r, &g, &b)) return {-1, -1, -1};
  return {std::lround(r * 255), std::lround(g * 255), std::lround(b * 255)};
}

// Answers the same size for whatever annotation asks. The size is in page points, not in zoomed
// model units; the test at zoom 2 shows the difference.
class SizeDelegate : public LMAnnotationDelegate {
public:
  std::optional<plat::Size> userSize(const std::shared_ptr<LMAnnotation> &) override { return plat::Size{200, 100}; }
};

// Notifications of one name, with the thread they came on.
struct Posts {
  // The document turns the base name into the name it posts under. The observer captures this, so
  // a Posts must stay where it was built and be neither copied nor moved. Build it before the
  // action under test, since earlier posts are not collected.
  Posts(const std::shared_ptr<LMDocument> &doc, const std::string &base)
      : watch(plat::NotificationCenter::defaultCenter().addObserver(
            doc->postName(base), nullptr, [this](const plat::Notification &n) { objects.push_back(n.object); })) {}
  // Declared before watch on purpose of lifetime: it exists when the observer is registered and is
  // destroyed after the observation.
  std::vector<std::shared_ptr<void>> objects;
  plat::Observation watch;
};

// A view that notes what the model asks of it.
class NotingView : public LMTreeItemView, public LMAnnotationViewSync {
public:
  // Calls in the order they came. Tests compare the whole vector, so an extra or reordered call
  // fails as much as a missing one. The stroke and text input calls are not noted.
  std::vector<std::string> asked;
  std::shared_ptr<LMImage> lmImage() const override { return nullptr; }
  void setLmImage(std::shared_ptr<LMImage>) override { asked.push_back("setLmImage"); }
  void redraw() override { asked.push_back("redraw"); }
  void clearLayerContents() override { asked.push_back("clearLayerContents"); }
  void displayLayer() override { asked.push_back("displayLayer"); }
  void setAlpha(double) override { asked.push_back("setAlpha"); }
  plat::Rect frame() const override { return {}; }
  void setFrame(const plat::Rect &) override { asked.push_back("setFrame"); }
  void setCenter(plat::Point) override { asked.push_back("setCenter"); }
  plat::Rect bounds() const override { return {}; }
  std::optional<plat::Rect> superviewBounds() const override { return std::nullopt; }
  plat::Point convertPointToSuperview(plat::Point p) const override { return p; }
  void reload() override { asked.push_back("reload"); }
  void reloadPath() override { asked.push_back("reloadPath"); }
  void removeFromPage(bool) override { asked.push_back("removeFromPage"); }
  bool displayStrokeBegin() override { return false; }
  void displayStrokeAddPoint(plat::Point) override {}
  void displayStrokeEnd() override {}
  void inputText(plat::Point) override {}
};

class AnnotAddTest : public AnnotReadTest {
protected:
  // Like open, but with a source zoom, which is set before the document is opened. At zoom 2 model
  // bounds are half the page points, so the 200-point page is 100 wide in the model. The document
  // joins docs so that TearDown closes it.
  std::shared_ptr<LMZPDFDocument> openZoomed(const std::string &bytes, double zoom) {
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(std::make_shared<LMPageConfig>());
    doc->setSourceZoom(zoom);
    doc->open(temp.write("zoomed.pdf", bytes), "");
    EXPECT_TRUE(doc->isOpened());
    docs.push_back(doc);
    return doc;
  }
};

} // namespace

// The source has no size, so only its origin can decide where the note goes.
TEST_F(AnnotAddTest, ANoteIsPlacedAtItsOriginThroughTheConverter) {
  auto doc = open(annotsDocument({}));
  auto p = page(doc);
  auto s = sourceOf("Text", {10, 20, 0, 0});
  s->setName("Comment");
  std::shared_ptr<LMAnnotation> a = p->addAnnotation(s);
  ASSERT_TRUE(a);
  DiDAZZezevo_lib *e = doc->mainEngine();
  // The Annot_ calls take an index into the annotation list the engine has loaded for a page, so
  // page 1 is held while they run. The lock lasts to the end of the scope. The other tests that
  // question the engine directly do the same, or do it between updateBegin and updateEnd.
  LMAnnotPageLock lock = LMAnnotPageLock::nested(e, 1);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_TRUE(e->Annot_GetRect(a->index(), &x1, &y1, &x2, &y2, 0));
  // Device (10, 20) of a 200-point page seen at scale 1 is page (10, 180):
  // the note's top left corner.
  EXPECT_DOUBLE_EQ(std::min(x1, x2), 10);
  // Model y runs down and page y runs up: 200 - 20 = 180. Taking min and max makes the check
  // independent of the order in which the engine returns the two corners.
  EXPECT_DOUBLE_EQ(std::max(y1, y2), 180);
  EXPECT_EQ(a->type(), "Text");
  EXPECT_EQ(a->name(), "Comment");
}

// The stored stroke depends on several model values together: the colour, the border width, and
// for black also the opacity. Each row varies these and names the bytes expected in the engine,
// with -1s for no colour stored.
TEST_F(AnnotAddTest, StrokeColourOfANewAnnotation) {
  struct Case {
    const char *type;
    std::optional<plat::Color> color;
    double opacity, width;
    std::array<long, 3> stored;
  } cases[] = {
      // A square has a border width: none means no stroke at all.
      {"Square", plat::Color::rgb(1, 0, 0), 1, 0, {-1, -1, -1}},
      // Black at opacity 0 is no colour; at 0.5 it is black.
      {"Ink", plat::Color::black(), 0, 1, {-1, -1, -1}},
      {"Ink", plat::Color::black(), 0.5, 1, {0, 0, 0}},
      // Truncated: 127.5 is 127.
      {"Square", plat::Color::rgb(0.5, 0.5, 1), 1, 1, {127, 127, 255}},
      {"Circle", plat::Color::gray(0.5), 1, 1, {127, 127, 127}},
      {"Square", std::nullopt, 1, 1, {-1, -1, -1}},
  };
  // A fresh document for each row keeps an annotation added by one row from affecting the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " opacity " + std::to_string(c.opacity));
    auto doc = open(annotsDocument({}));
    auto s = sourceOf(c.type, {20, 20, 60, 40});
    s->setBorderColor(c.color);
    s->setOpacity(c.opacity);
    s->setBorderWidth(c.width);
    std::shared_ptr<LMAnnotation> a = page(doc)->addAnnotation(s);
    ASSERT_TRUE(a);
    LMAnnotPageLock lock = LMAnnotPageLock::nested(doc->mainEngine(), 1);
    EXPECT_EQ(storedColor(doc->mainEngine(), a->index()), c.stored);
  }
}

// PDF counts quadding as 0 left, 1 centred, 2 right, while the model has the last two the other
// way round. Model 1 is therefore stored as 2, right aligned, and reading it back swaps it again.
TEST_F(AnnotAddTest, FreeTextTakesItsBorderColourAsFontColourAndSwapsQuadding) {
  struct Case {
    long model;
    int pdf;
  } cases[] = {{0, 0}, {1, 2}, {2, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    auto doc = open(annotsDocument({}));
    auto s = sourceOf("FreeText", {20, 20, 100, 40});
    s->setBorderColor(plat::Color::rgb(0, 0, 1));
    s->setFontSize(12);
    s->setQuadding(c.model);
    std::shared_ptr<LMAnnotation> a = page(doc)->addAnnotation(s);
    ASSERT_TRUE(a);
    // addAnnotation also changes the annotation it is given: the source, which had no font colour
    // set, now has its border colour there. A caller that uses one source again sees this.
    ASSERT_TRUE(s->fontColor());
    EXPECT_EQ(*s->fontColor(), plat::Color::rgb(0, 0, 1));
    ASSERT_TRUE(a->fontColor());
    EXPECT_EQ(a->fontColor()->blue(), 1);
    // The model value comes back unswapped; only the engine check below sees the PDF numbering.
    EXPECT_EQ(a->quadding(), c.model);
    LMAnnotPageLock lock = LMAnnotPageLock::nested(doc->mainEngine(), 1);
    EXPECT_EQ(doc->mainEngine()->Annot_GetQuadding(a->index()), c.pdf);
  }
}

// The generated name is put on the returned annotation, and the engine holds no /NM for it at this
// point. Code that looks an annotation up by name must therefore use the model's list, not the
// engine's.
TEST_F(AnnotAddTest, ANewAnnotationWithoutNameIsNamedInTheModelOnly) {
  auto doc = open(annotsDocument({}));
  auto p = page(doc);
  Posts added(doc, "DisplayAddedAnnotation");
  std::shared_ptr<LMAnnotation> a = p->addAnnotation(sourceOf("Square", {20, 20, 40, 40}));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->nm().size(), 36u);
  EXPECT_TRUE(doc->modify());
  ASSERT_EQ(added.objects.size(), 1u);
  // The notification carries the very object that addAnnotation returned, not a copy or a wrapper
  // as ModifiedAnnotation does.
  EXPECT_EQ(added.objects[0], a);
  LMAnnotPageLock lock = LMAnnotPageLock::nested(doc->mainEngine(), 1);
  EXPECT_EQ(doc->mainEngine()->Annot_GetNM(a->index()), nullptr);
  // It joined the list, at the end.
  EXPECT_EQ(p->getAnnotations().back(), a);
  EXPECT_EQ(a->index(), 0);
}

// The delegate's size replaces the source's, around the same centre. The source's centre is (50,
// 50), and 200 x 100 points at zoom 2 are 100 x 50 in the model, so the origin becomes (50 - 50,
// 50 - 25) = (0, 25).
TEST_F(AnnotAddTest, TheDelegatesSizeIsCentredAndStored) {
  auto doc = openZoomed(annotsDocument({}), 2);
  auto delegate = std::make_shared<SizeDelegate>();
  auto s = sourceOf("Square", {40, 40, 20, 20});
  s->setDelegate(delegate);
  std::shared_ptr<LMAnnotation> a = page(doc)->addAnnotation(s);
  ASSERT_TRUE(a);
  const plat::Rect b = a->getBounds();
  EXPECT_NEAR(b.origin.x, 0, 1e-3);
  EXPECT_NEAR(b.origin.y, 25, 1e-3);
  EXPECT_NEAR(b.size.width, 100, 1e-3);
  EXPECT_NEAR(b.size.height, 50, 1e-3);
  LMAnnotPageLock lock = LMAnnotPageLock::nested(doc->mainEngine(), 1);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The same box in page points: model y 25 to 75 is 50 to 150 from the top at zoom 2, and so 150
  // down to 50 from the bottom of the 200-point page.
  ASSERT_TRUE(doc->mainEngine()->Annot_GetRect(a->index(), &x1, &y1, &x2, &y2, 0));
  EXPECT_NEAR(x1, 0, 1e-3);
  EXPECT_NEAR(y1, 50, 1e-3);
  EXPECT_NEAR(x2, 200, 1e-3);
  EXPECT_NEAR(y2, 150, 1e-3);
}

// The page has a square but no text, so these types find nothing to mark. The result is null with
// no trace left: no notification, no modified document and no half-made annotation in the list or
// the engine.
TEST_F(AnnotAddTest, AMarkupWithoutTextUnderItIsNotMade) {
  auto doc = open(annotsDocument({squareAt(10)}));
  auto p = page(doc);
  Posts added(doc, "DisplayAddedAnnotation");
  for (const char *type : {"Highlight", "Underline", "StrikeOut"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(p->addAnnotation(sourceOf(type, {20, 20, 40, 10})), nullptr);
  }
  EXPECT_FALSE(doc->modify());
  EXPECT_TRUE(added.objects.empty());
  EXPECT_EQ(p->getAnnotations().size(), 1u);
  LMAnnotPageLock lock = LMAnnotPageLock::nested(doc->mainEngine(), 1);
  EXPECT_EQ(lock.count(), 1);
}

// An annotation has two numbers: refNo is its PDF object and stays, index is its position in the
// page's list and moves. Removing object 12 takes object 13 from index 3 to 2 and object 14 from 4
// to 3. Model and engine must agree on the index, because later calls address the engine by it.
TEST_F(AnnotAddTest, RemovingRenumbersTheAnnotationsAfterIt) {
  auto doc = open(annotsDocument({squareAt(10), squareAt(40), squareAt(70), squareAt(100), squareAt(130)}));
  auto p = page(doc);
  std::vector<std::shared_ptr<LMAnnotation>> list = p->getAnnotations();
  ASSERT_EQ(list.size(), 5u);
  Posts removed(doc, "RemovedAnnotation");
  // The result is optional. With value_or(false) an empty result counts as a failure here.
  ASSERT_TRUE(p->removeAnnotation(list[2]).value_or(false));
  EXPECT_TRUE(doc->modify());
  ASSERT_EQ(removed.objects.size(), 1u);
  std::vector<std::shared_ptr<LMAnnotation>> after = p->getAnnotations();
  ASSERT_EQ(after.size(), 4u);
  DiDAZZezevo_lib *e = doc->mainEngine();
  LMAnnotPageLock lock = LMAnnotPageLock::nested(e, 1);
  const int refs[] = {10, 11, 13, 14};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(after[k]->index(), k);
    EXPECT_EQ(after[k]->refNo(), refs[k]);
    EXPECT_EQ(e->Annot_GetRefNum(k), refs[k]);
  }
}

TEST_F(AnnotAddTest, AFailedRemovalChangesNothing) {
  auto doc = open(annotsDocument({squareAt(10)}));
  auto p = page(doc);
  auto ghost = sourceOf("Square", {1, 1, 1, 1});
  // The page has one annotation, at index 0, so index 7 names nothing the engine could remove.
  ghost->setIndex(7);
  // With value_or(true) an empty result would fail this check, so the call has to answer a
  // definite false. The writer tests below use the same form.
  EXPECT_FALSE(p->removeAnnotation(ghost).value_or(true));
  EXPECT_FALSE(doc->modify());
  EXPECT_EQ(p->getAnnotations().size(), 1u);
}

// Measures are added, replaced and removed in the page's list without reaching the engine and
// without marking the document modified. The page keeps one standard measure, whose unit the
// others take.
TEST_F(AnnotAddTest, MeasuresLiveInTheModelOnly) {
  auto doc = open(annotsDocument({}));
  auto p = page(doc);
  const auto measure = [&](bool standard, const std::string &unit) {
    auto param = std::make_shared<LMMarkupAnnotationParam>();
    param->setType("Measure");
    param->setIsStandard(standard);
    param->setFrame({10, 10, 50, 5});
    param->setNm(std::string("given"));
    std::shared_ptr<LMAnnotation> a = p->addMarkupAnnotation(param);
    // addMarkupAnnotation clears the name in the parameter it is given. The name "given" is
    // dropped and the new measure gets a generated one, as the length check below shows.
    EXPECT_FALSE(param->nm());
    // The unit can be set only once the measure exists, so a standard measure joins the page
    // without one.
    if (a && !unit.empty()) a->setMeasureUnit(unit);
    return a;
  };
  std::shared_ptr<LMAnnotation> first = measure(true, "cm");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->nm().size(), 36u);
  EXPECT_EQ(doc->standardMeatureAnnot(), first);
  std::shared_ptr<LMAnnotation> second = measure(true, "mm");
  EXPECT_EQ(doc->standardMeatureAnnot(), second);
  std::shared_ptr<LMAnnotation> other = measure(false, "");
  // No unit was set on this one: it took "mm" from the standard measure in force, not "cm" from
  // the one replaced.
  EXPECT_EQ(other->measureUnit(), "mm");
  std::vector<std::shared_ptr<LMAnnotation>> list = p->getAnnotations();
  EXPECT_EQ(std::count(list.begin(), list.end(), first), 0);
  // The second standard and the ordinary measure are left; the first standard went when the second
  // was added.
  EXPECT_EQ(list.size(), 2u);
  EXPECT_FALSE(doc->modify());
  ASSERT_TRUE(p->removeAnnotation(other).value_or(false));
  // Empty although the second standard was not removed, so the standard measure is not counted in
  // this collection.
  EXPECT_TRUE(doc->meatureAnnots().empty());
  EXPECT_FALSE(doc->modify());
  LMAnnotPageLock lock = LMAnnotPageLock::nested(doc->mainEngine(), 1);
  EXPECT_EQ(lock.count(), 0);
}

// Adding a measure has effects on the views of those already there. Which calls a view gets
// depends on whether its measure is the standard, and whether the new one is.
TEST_F(AnnotAddTest, MeasureViewsFollowTheStandardUnit) {
  auto doc = open(annotsDocument({}));
  auto p = page(doc);
  const auto measure = [&](bool standard) {
    auto param = std::make_shared<LMMarkupAnnotationParam>();
    param->setType("Measure");
    param->setIsStandard(standard);
    param->setFrame({10, 10, 50, 5});
    return p->addMarkupAnnotation(param);
  };
  std::shared_ptr<LMAnnotation> standard = measure(true);
  ASSERT_TRUE(standard);
  standard->setMeasureUnit("cm");
  auto standardView = std::make_shared<NotingView>();
  standard->setView(standardView);
  std::shared_ptr<LMAnnotation> first = measure(false);
  ASSERT_TRUE(first);
  auto firstView = std::make_shared<NotingView>();
  first->setView(firstView);

  // Another measure: every other one reads the unit again and is redrawn.
  std::shared_ptr<LMAnnotation> second = measure(false);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->measureUnit(), "cm");
  EXPECT_EQ(firstView->asked, (std::vector<std::string>{"reload", "displayLayer"}));

  // A new standard takes the old one off its page, view and all; the
  // others follow its unit.
  firstView->asked.clear();
  auto param = std::make_shared<LMMarkupAnnotationParam>();
  param->setType("Measure");
  param->setIsStandard(true);
  param->setFrame({10, 10, 50, 5});
  std::shared_ptr<LMAnnotation> replacement = p->addMarkupAnnotation(param);
  ASSERT_TRUE(replacement);
  // This view's notes were never cleared, so the single entry also proves that adding the two
  // ordinary measures asked nothing of the standard's view.
  EXPECT_EQ(standardView->asked, (std::vector<std::string>{"removeFromPage"}));
  // The new standard has no unit yet, and the others take over even that: "cm" is replaced by an
  // empty unit rather than kept.
  EXPECT_EQ(first->measureUnit(), "");
  EXPECT_EQ(firstView->asked, (std::vector<std::string>{"reload", "displayLayer"}));
  std::vector<std::shared_ptr<LMAnnotation>> list = p->getAnnotations();
  EXPECT_EQ(std::count(list.begin(), list.end(), standard), 0);
  EXPECT_FALSE(doc->modify());
}

// swapAnnotation finds the annotation to replace by its name. An unknown name and a missing name
// both give false, and neither leaves a change in the list.
TEST_F(AnnotAddTest, SwappingAndAreas) {
  auto doc = open(annotsDocument({squareAt(10) + " /NM (a)", squareAt(40) + " /NM (b)"}));
  auto p = page(doc);
  std::vector<std::shared_ptr<LMAnnotation>> list = p->getAnnotations();
  auto stranger = sourceOf("Square", {0, 0, 1, 1});
  stranger->setNm(std::string("z"));
  EXPECT_FALSE(p->swapAnnotation(stranger));
  EXPECT_FALSE(p->swapAnnotation(sourceOf("Square", {0, 0, 1, 1})));
  // Same name and same place as the second square, but another object, so the pointer checks can
  // tell the two apart.
  auto twin = sourceOf("Square", {40, 170, 20, 20});
  twin->setNm(std::string("b"));
  EXPECT_TRUE(p->swapAnnotation(twin));
  EXPECT_EQ(p->getAnnotations().at(1), twin);
  EXPECT_EQ(p->getAnnotations().at(0), list[0]);

  // The point (15, 175) lies inside the first square, yet an area without size hits nothing.
  EXPECT_TRUE(p->getAreaAnnotations(sourceOf("Square", {15, 175, 0, 0}))->empty());
  // This area covers x 15 to 55 and y 175 to 180. It cuts the squares at x 10 to 30 and 40 to 60,
  // both at y 170 to 190, without containing either: overlap is enough. The second hit is the
  // twin, so the search uses the list as swapped.
  std::vector<std::shared_ptr<LMAnnotation>> hit = *p->getAreaAnnotations(sourceOf("Square", {15, 175, 40, 5}));
  ASSERT_EQ(hit.size(), 2u);
  EXPECT_EQ(hit[0], list[0]);
  EXPECT_EQ(hit[1], twin);
}

//------------------------------------------------------------------------
// writers
//------------------------------------------------------------------------

namespace {

class AnnotWriterTest : public AnnotReadTest {
protected:
  // Takes the page for the update methods, which write only between updateBegin and updateEnd.
  // ASSERT_TRUE leaves just this helper, so after a failed begin the test records the failure and
  // carries on.
  void begin(const std::shared_ptr<LMZPDFPage> &p) { ASSERT_TRUE(p->updateBegin()); }
};

} // namespace

// The model's flag differs from the stored 4, so there is something to write. Still both forms
// answer false until updateBegin has taken the page. The refusal shows only in the return value.
TEST_F(AnnotWriterTest, AWriterWithoutThePagesListWritesNothing) {
  auto doc = open(annotsDocument({squareAt(10) + " /F 4"}));
  auto p = page(doc);
  std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  a->setFlag(6);
  EXPECT_FALSE(p->updateFlagModify(a, true).value_or(true));
  EXPECT_FALSE(p->updateFlagModify(a, false).value_or(true));
  EXPECT_FALSE(doc->modify());
  begin(p);
  EXPECT_TRUE(p->updateFlagModify(a, true).value_or(false));
  EXPECT_TRUE(doc->modify());
  EXPECT_EQ(doc->mainEngine()->Annot_GetFlags(0), 6);
  p->updateEnd();
  // updateEnd gives the page back. A begin without its end would leave the page held.
  EXPECT_EQ(LMAnnotPageLock::heldPage(doc->mainEngine()), 0);
}

// With true the stored value is compared first, and a difference is written and marks the document
// modified. With false the value is written unasked and the document is not marked, so the caller
// has to keep track of the change.
TEST_F(AnnotWriterTest, TheModifyFlagDecidesWhetherTheStoredValueIsAsked) {
  auto doc = open(annotsDocument({squareAt(10) + " /F 4"}));
  auto p = page(doc);
  std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  begin(p);
  // Equal: nothing written, modify left as it was.
  EXPECT_FALSE(p->updateFlagModify(a, true).value_or(true));
  EXPECT_FALSE(doc->modify());
  // Without modify: written, and the document not marked.
  EXPECT_TRUE(p->updateFlagModify(a, false).value_or(false));
  EXPECT_FALSE(doc->modify());
  p->updateEnd();
}

// The comparison truncates to the stored precision on both sides. Without that, tiny float
// differences from converting coordinates would mark a document modified that nobody changed.
TEST_F(AnnotWriterTest, ValuesEqualAtTheStoredPrecisionAreNotWritten) {
  auto doc = open(annotsDocument({squareAt(10)}));
  auto p = page(doc);
  std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  begin(p);
  // Stored: 10 to 30. Both truncate to 10.000 and 30.000.
  a->setBounds({10.0002, 170, 20, 20});
  EXPECT_FALSE(p->updateBoundsModify(a, true).value_or(true));
  // The left edge 10.0006 would round to 10.001 but truncates to 10.000, and the right edge is
  // 10.0006 + 19.9996 = 30.0002, which gives 30.000. What is compared is the edges, not the width.
  a->setBounds({10.0006, 170, 19.9996, 20});
  EXPECT_FALSE(p->updateBoundsModify(a, true).value_or(true));
  EXPECT_FALSE(doc->modify());
  a->setBounds({10.002, 170, 20, 20});
  EXPECT_TRUE(p->updateBoundsModify(a, true).value_or(false));
  // Reset so that the checks that follow see only the effect of later writes.
  doc->setModify(false);
  a->setBorderColor(plat::Color::rgb(0.5, 0, 0));
  EXPECT_TRUE(p->updateBorderColorModify(a, true).value_or(false));
  doc->setModify(false);
  // Colours are compared as truncated bytes: 0.5 * 255 is 127.5 and 0.501 * 255 is 127.755, both
  // 127. Rounding would have given 128 for each, but a mix of both methods would see a change
  // here.
  a->setBorderColor(plat::Color::rgb(0.501, 0, 0));
  EXPECT_FALSE(p->updateBorderColorModify(a, true).value_or(true));
  EXPECT_FALSE(doc->modify());
  p->updateEnd();
}

// The two annotations have different dates. The second is then given the first one's date, which
// must count as a change; a comparison with the entry of the wrong annotation would find them
// equal and write nothing.
TEST_F(AnnotWriterTest, ADateIsComparedWithTheAnnotationsOwnEntry) {
  auto doc = open(annotsDocument({squareAt(10) + " /M (D:20200101000000Z)", squareAt(40) + " /M (D:20210101000000Z)"}));
  auto p = page(doc);
  std::shared_ptr<LMAnnotation> second = p->getAnnotations().at(1);
  begin(p);
  EXPECT_FALSE(p->updateDateModify(second, true).value_or(true));
  second->setDate("D:20200101000000Z");
  EXPECT_TRUE(p->updateDateModify(second, true).value_or(false));
  EXPECT_TRUE(doc->modify());
  // An empty date is a value to write, not a sign that there is nothing to do.
  second->setDate("");
  EXPECT_TRUE(p->updateDateModify(second, true).value_or(false));
  EXPECT_EQ(p->getAnnotation(1)->date(), "");
  p->updateEnd();
}

// updateStyleModify runs several single writers and answers whether one of them wrote. Run with
// the document marked and unmarked, it must neither clear a mark left by earlier work nor set one
// of its own when all parts are equal.
TEST_F(AnnotWriterTest, TheStyleCompositeLeavesModifyWhenNothingChanged) {
  auto doc = open(annotsDocument({squareAt(10) + " /BS << /W 2 >> /IC [0 1 0]"}));
  auto p = page(doc);
  std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  begin(p);
  for (bool before : {true, false}) {
    doc->setModify(before);
    EXPECT_FALSE(p->updateStyleModify(a, true).value_or(true));
    EXPECT_EQ(doc->modify(), before);
  }
  // One differing part is enough: the stored /CA is 1, while the rest of the style is still equal.
  a->setOpacity(0.5);
  EXPECT_TRUE(p->updateStyleModify(a, true).value_or(false));
  EXPECT_TRUE(doc->modify());
  // Not a link: no part is written, modify untouched.
  doc->setModify(false);
  EXPECT_FALSE(p->updateLinkModify(a, true).value_or(true));
  EXPECT_FALSE(doc->modify());
  p->updateEnd();
}

// The second call meets what the first one wrote and writes again. For this style a true result
// therefore does not mean that the border changed.
TEST_F(AnnotWriterTest, ASolidBorderWithoutDashesIsWrittenEachTime) {
  auto doc = open(annotsDocument({squareAt(10) + " /BS << /W 1 /S /S >>"}));
  auto p = page(doc);
  std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  begin(p);
  EXPECT_TRUE(p->updateBorderStyleModify(a, true).value_or(false));
  EXPECT_TRUE(p->updateBorderStyleModify(a, true).value_or(false));
  p->updateEnd();
}

// A missing image means there is nothing to write; it does not clear the stamp's appearance. The
// type itself can take an image, so the false comes from the null image alone.
TEST_F(AnnotWriterTest, AnImageWithoutStreamIsNotWritten) {
  auto doc = open(annotsDocument({"/Subtype /Stamp /Rect [10 10 50 50]"}));
  auto p = page(doc);
  std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  ASSERT_TRUE(a->isImageAble());
  a->setImage(nullptr);
  begin(p);
  EXPECT_FALSE(p->updateImageModify(a, true).value_or(true));
  EXPECT_FALSE(doc->modify());
  p->updateEnd();
}

// The sync methods take the page and release it themselves, so no updateBegin is needed around
// them. A negative width is turned round: x 80 with width -20 becomes x 60 with width 20, the same
// area.
TEST_F(AnnotWriterTest, SyncBoundsNormalisesAndReportsTheOldBounds) {
  auto doc = open(annotsDocument({squareAt(10)}));
  auto p = page(doc);
  std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  // Kept before the change, because afterwards the annotation answers with the new bounds.
  const plat::Rect old = a->getBounds();
  Posts modified(doc, "ModifiedAnnotation");
  a->setBounds({80, 50, -20, 30});
  ASSERT_TRUE(p->syncBounds(a));
  const plat::Rect b = a->getBounds();
  EXPECT_NEAR(b.origin.x, 60, 1e-3);
  EXPECT_NEAR(b.origin.y, 50, 1e-3);
  EXPECT_NEAR(b.size.width, 20, 1e-3);
  EXPECT_NEAR(b.size.height, 30, 1e-3);
  ASSERT_EQ(modified.objects.size(), 1u);
  // The notification's object is a shared_ptr<void> and the cast is not checked, so it must match
  // what this notification carries: a callback, not the annotation itself.
  auto callback = std::static_pointer_cast<LMModifiedCallback>(modified.objects[0]);
  EXPECT_EQ(callback->type(), LMModifiedCallback::typeBounds);
  EXPECT_EQ(callback->oldBounds(), old);
  EXPECT_EQ(LMAnnotPageLock::heldPage(doc->mainEngine()), 0);
}

// Colour changes are synced silently, so a listener does not hear of them through
// ModifiedAnnotation. The opacity sync posts once with the reread type, and its value is still
// there after the read-back.
TEST_F(AnnotWriterTest, ColourSyncsPostNothingAndOthersReadBack) {
  auto doc = open(annotsDocument({squareAt(10)}));
  auto p = page(doc);
  std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  Posts modified(doc, "ModifiedAnnotation");
  a->setBorderColor(plat::Color::rgb(0, 1, 0));
  ASSERT_TRUE(p->syncBorderColor(a));
  ASSERT_TRUE(p->syncFillColor(a));
  EXPECT_TRUE(modified.objects.empty());
  a->setOpacity(0.25);
  ASSERT_TRUE(p->syncOpacity(a));
  ASSERT_EQ(modified.objects.size(), 1u);
  EXPECT_EQ(std::static_pointer_cast<LMModifiedCallback>(modified.objects[0])->type(), LMModifiedCallback::typeReread);
  EXPECT_DOUBLE_EQ(a->opacity(), 0.25);
  EXPECT_TRUE(a->parsed());
}

// importFormState copies the stored state into the model and answers whether the model changed.
// The box is on in the file (/AS /Yes).
TEST_F(AnnotWriterTest, AButtonStateIsReadBackOnce) {
  const std::string box = "/Subtype /Widget /FT /Btn /T (box) /V /Yes /AS /Yes /Rect [10 10 30 30] "
                          "/AP << /N << /Yes 20 0 R /Off 21 0 R >> >>";
  std::map<int, std::string> more = {{20, PdfBuilder::streamBody("/BBox [0 0 20 20]", "0 0 20 20 re f")},
                                     {21, PdfBuilder::streamBody("/BBox [0 0 20 20]", "")}};
  std::map<int, std::string> objects = more;
  objects[10] = "<< /Type /Annot " + box + " >>";
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R] >>";
  // The widget needs an /AcroForm that lists it as a field. annotsDocument passes nothing for that
  // argument, so the page and its annotation are built by hand here.
  auto doc = open(PdfBuilder::documentWith(1, "/AcroForm << /Fields [10 0 R] >>", objects));
  auto p = page(doc);
  std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  auto form = std::make_shared<LMForm>();
  a->setForm(form);
  // Set to differ from the file, so that the first import has something to change; the second
  // finds 1 already there and answers false.
  a->setState(0);
  EXPECT_TRUE(p->importFormState(a).value_or(false));
  EXPECT_EQ(a->state(), 1);
  EXPECT_FALSE(p->importFormState(a).value_or(true));
}

// The new index is the place the annotation has after the move. Those in between shift by one, and
// model list, index values and engine order must change together, or later calls by index would
// reach the wrong annotation.
TEST_F(AnnotWriterTest, TabOrderMovesTheAnnotationInListAndEngine) {
  auto doc = open(annotsDocument({squareAt(10), squareAt(40), squareAt(70), squareAt(100), squareAt(130)}));
  auto p = page(doc);
  std::vector<std::shared_ptr<LMAnnotation>> list = p->getAnnotations();
  begin(p);
  // Five annotations have the places 0 to 4, so 5 is refused rather than taken as the end.
  EXPECT_FALSE(p->updateTapOrderNewIndexModify(list[3], 5, true).value_or(true));
  ASSERT_TRUE(p->updateTapOrderNewIndexModify(list[3], 1, true).value_or(false));
  EXPECT_TRUE(doc->modify());
  std::vector<std::shared_ptr<LMAnnotation>> after = p->getAnnotations();
  // From 3 to 1: the old third-index annotation comes after the first, and the old 1 and 2 become
  // 2 and 3. list is the copy taken before the move, so list[3] is still object 13, expected at
  // place 1.
  const int order[] = {0, 3, 1, 2, 4};
  DiDAZZezevo_lib *e = doc->mainEngine();
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(after[k], list[order[k]]);
    EXPECT_EQ(after[k]->index(), k);
    EXPECT_EQ(e->Annot_GetRefNum(k), 10 + order[k]);
  }
  // Forward: the annotation at 1 goes to 3, the others keep their order.
  ASSERT_TRUE(p->updateTapOrderNewIndexModify(after[1], 3, true).value_or(false));
  std::vector<std::shared_ptr<LMAnnotation>> back = p->getAnnotations();
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(back[k], list[k]);
    EXPECT_EQ(back[k]->index(), k);
    EXPECT_EQ(e->Annot_GetRefNum(k), back[k]->refNo());
  }
  p->updateEnd();
}

//------------------------------------------------------------------------
// link, screen, poster and toggle parts
//------------------------------------------------------------------------

namespace {

// A screen (object 10) whose own action plays rendition 20 of clip 21.
const std::string screenWithRendition = "/Subtype /Screen /Rect [100 100 180 160] "
                                        "/A << /S /Rendition /OP 0 /AN 10 0 R /R 20 0 R >>";
// Numbered from 20 to keep clear of the page objects, from 3, and the annotations, from 10. The
// screen names rendition 20, which in turn names clip 21.
const std::map<int, std::string> renditionObjects = {
    {20, "<< /Type /Rendition /S /MR /C 21 0 R >>"},
    {21, "<< /Type /MediaClip /S /MCD /CT (video/mp4) /D << /Type /Filespec /F (movie.mp4) >> >>"}};

// The -1 defaults tell a value that was not read from a real 0, since operation 0 means play in a
// PDF rendition action.
struct ActionSeen {
  int type = 0, op = -1, rendition = -1, screen = -1;
  std::string script;
};

// Reads an action of annotation i: its own with a null trigger, or the one for a page event such
// as "PV" (page visible) or "PI" (page invisible). The caller must hold the page. Without an
// action the defaults come back and there is no handle to release.
ActionSeen actionOf(DiDAZZezevo_lib *e, int i, const char *trigger) {
  ActionSeen seen;
  const int handle = e->Annot_GetActionHandle(i, trigger);
  if (handle <= 0) return seen;
  if (LinkAction *action = e->Link_GetAction(handle)) {
    seen.type = e->Link_GetType(action);
    seen.op = e->Link_GetRenditionOP(action);
    seen.rendition = e->Link_GetRenditionRef(action);
    seen.screen = e->Link_GetScreenRef(action);
    // Copied into a string of its own while the handle is still held; nothing of the action is
    // used after the release below.
    seen.script = ToUTF8String(static_cast<const GString *>(e->Link_GetJavaScript(action)));
  }
  // Reached for each handle obtained, even when it yields no action.
  e->Link_ReleaseActionHandle(handle);
  return seen;
}

class AnnotPartsTest : public AnnotReadTest {};

} // namespace

// The link names only the screen, by object number 10. Rendition 20 is found through that screen's
// own action, and the script with rate 100 is added although the source sets no rate.
TEST_F(AnnotPartsTest, ARenditionLinkPlaysTheScreensRenditionWithItsRate) {
  auto doc = open(annotsDocument({screenWithRendition}, renditionObjects));
  auto p = page(doc);
  auto s = sourceOf("Link", {10, 10, 40, 20});
  s->setLinkAction(7);
  s->setLinkOperator("6");
  s->setTargetRefNo(10);
  std::shared_ptr<LMAnnotation> a = p->addAnnotation(s);
  ASSERT_TRUE(a);
  {
    LMAnnotPageLock lock = LMAnnotPageLock::nested(doc->mainEngine(), 1);
    const ActionSeen seen = actionOf(doc->mainEngine(), a->index(), nullptr);
    EXPECT_EQ(seen.type, 7);
    EXPECT_EQ(seen.op, 6);
    EXPECT_EQ(seen.rendition, 20);
    EXPECT_EQ(seen.screen, 10);
    EXPECT_EQ(seen.script, "diDAZ_MediaSetRate(100);");
  }
  // And so it reads after a save.
  const std::string out = temp.path() + "/rate.pdf";
  // The lock above ended with its block, so the page is no longer held when the document is saved.
  ASSERT_TRUE(doc->save(out).value_or(false));
  auto again = open(TempDir::read(out), "rate-again.pdf");
  auto q = page(again);
  // Index 0 is the screen; the link was added after it.
  std::shared_ptr<LMAnnotation> link = q->getAnnotations().at(1);
  LMAnnotPageLock lock = LMAnnotPageLock::nested(again->mainEngine(), 1);
  EXPECT_EQ(actionOf(again->mainEngine(), link->index(), nullptr).script, "diDAZ_MediaSetRate(100);");
}

// One rendition number gives three actions. In PDF terms the screen's own plays (0), page visible
// plays or resumes (4) and page invisible stops (1).
TEST_F(AnnotPartsTest, AScreensPageEventsPlayAndStopIt) {
  auto doc = open(annotsDocument({}, renditionObjects));
  auto s = sourceOf("Screen", {20, 20, 80, 60});
  s->setRenditionRefNo(20);
  s->setPageOpenAction("PV");
  s->setPageCloseAction("PI");
  std::shared_ptr<LMAnnotation> a = page(doc)->addAnnotation(s);
  ASSERT_TRUE(a);
  DiDAZZezevo_lib *e = doc->mainEngine();
  LMAnnotPageLock lock = LMAnnotPageLock::nested(e, 1);
  const ActionSeen own = actionOf(e, a->index(), nullptr);
  EXPECT_EQ(own.type, 7);
  EXPECT_EQ(own.op, 0);
  EXPECT_EQ(own.rendition, 20);
  const ActionSeen open = actionOf(e, a->index(), "PV");
  EXPECT_EQ(open.op, 4);
  EXPECT_EQ(open.rendition, 20);
  // The events point back at the screen itself, whose object number exists only once the
  // annotation has been made.
  EXPECT_EQ(open.screen, a->refNo());
  const ActionSeen close = actionOf(e, a->index(), "PI");
  EXPECT_EQ(close.op, 1);
  // Stopping needs no rendition. The check accepts both 0 and a negative number as none.
  EXPECT_LE(close.rendition, 0);
  EXPECT_EQ(close.screen, a->refNo());
}

TEST_F(AnnotPartsTest, ToggleMarks) {
  for (const char *action : {"Puzzle", "Zoom"}) {
    SCOPED_TRACE(action);
    auto doc = open(annotsDocument({}));
    auto s = sourceOf("Square", {20, 20, 40, 40});
    s->setToggleAction(action);
    s->setToggleInitialStateClose(true);
    std::shared_ptr<LMAnnotation> a = page(doc)->addAnnotation(s);
    ASSERT_TRUE(a);
    DiDAZZezevo_lib *e = doc->mainEngine();
    LMAnnotPageLock lock = LMAnnotPageLock::nested(e, 1);
    // 0xC0 is 64 + 128, the PDF flags ReadOnly and Locked. The mask leaves other flags free to be
    // set.
    EXPECT_EQ(e->Annot_GetFlags(a->index()) & 0xC0, 0xC0);
    EXPECT_EQ(a->toggleAction(), action);
    const bool puzzle = std::string(action) == "Puzzle";
    // Both annotations ask to start closed, but only the puzzle stores the hidden mark; for a zoom
    // the request does not reach this entry.
    EXPECT_EQ(e->Annot_GetBooleanValue(a->index(), "DIDAZ_TOGGLELAYER.INITIALHIDDEN") == 1, puzzle);
  }
}

// The poster's pages are 101, 102 and 103 points wide, so the width of the icon tells which page
// was used. The annotation sits on page 3 and no poster page is given, hence 103.
TEST_F(AnnotPartsTest, APDFPosterShowsThePageOfTheAnnotationsPage) {
  std::map<int, std::string> objects;
  for (int p = 1; p <= 3; ++p)
    objects[2 + p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(100 + p) + " 200] >>";
  const std::string posterFile = temp.write("poster.pdf", PdfBuilder::documentWith(3, "", objects));
  auto doc = open(annotsDocument({}, {}, 3));
  auto s = sourceOf("Screen", {20, 20, 80, 60});
  s->setPosterSourceType(2);
  s->setPosterPath(posterFile);
  std::shared_ptr<LMAnnotation> a = page(doc, 3)->addAnnotation(s);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->posterPath(), posterFile);
  DiDAZZezevo_lib *e = doc->mainEngine();
  LMAnnotPageLock lock = LMAnnotPageLock::nested(e, 3);
  const int icon = e->Annot_GetAppearanceImageRefNo(a->index(), "I");
  ASSERT_GT(icon, 0);
  double w = 0, h = 0;
  ASSERT_TRUE(e->XForm_GetSize(icon, &w, &h));
  EXPECT_DOUBLE_EQ(w, 103);
}

// First a good poster sets the icon, then three bad ones try to replace it: a damaged image, a
// file that does not exist and a damaged PDF. Each must be refused before the old icon is touched.
TEST_F(AnnotPartsTest, APosterThatDoesNotLoadLeavesTheIcon) {
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 60] >>";
  const std::string good = temp.write("good.pdf", PdfBuilder::documentWith(1, "", objects));
  auto doc = open(annotsDocument({screenWithRendition}, renditionObjects));
  auto p = page(doc);
  std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  a->setPosterSourceType(2);
  a->setPosterPath(good);
  ASSERT_TRUE(p->updateBegin());
  EXPECT_TRUE(p->updatePosterModify(a, true).value_or(false));
  const int icon = doc->mainEngine()->Annot_GetAppearanceImageRefNo(0, "I");
  ASSERT_GT(icon, 0);
  EXPECT_EQ(a->posterRefNo(), icon);
  p->updateEnd();
  doc->setModify(false);
  for (const std::string &bad : {temp.write("broken.png", "\x89PNG\r\n\x1a\n broken"), temp.path() + "/none.jpg",
                                 temp.write("broken.pdf", "%PDF-1.4 nothing")}) {
    SCOPED_TRACE(bad);
    // Clears the reference left by the good poster, so that the path alone names what to show in
    // this round.
    a->setPosterRefNo(0);
    a->setPosterPath(bad);
    ASSERT_TRUE(p->updateBegin());
    EXPECT_FALSE(p->updatePosterModify(a, true).value_or(true));
    EXPECT_EQ(doc->mainEngine()->Annot_GetAppearanceImageRefNo(0, "I"), icon);
    p->updateEnd();
  }
  EXPECT_FALSE(doc->modify());
}

// A missing media file stops the whole write: no clip, and no rendition that would point to
// nothing. Both reference numbers stay 0, which marks them as not made.
TEST_F(AnnotPartsTest, MissingMediaWritesNothing) {
  auto doc = open(annotsDocument({"/Subtype /Screen /Rect [100 100 180 160]"}));
  auto p = page(doc);
  std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  a->setMediaClipPath(temp.path() + "/gone.mp4");
  a->setMediaClipType("video/mp4");
  a->setMediaClipName("gone");
  ASSERT_TRUE(p->updateBegin());
  EXPECT_FALSE(p->updateScreenModify(a, true).value_or(true));
  p->updateEnd();
  EXPECT_FALSE(doc->modify());
  EXPECT_EQ(a->mediaClipRefNo(), 0);
  EXPECT_EQ(a->renditionRefNo(), 0);
  // A clip that is there is embedded, with its rendition.
  a->setMediaClipPath(temp.write("clip.mp4", std::string(3000, 'm')));
  ASSERT_TRUE(p->updateBegin());
  EXPECT_TRUE(p->updateScreenModify(a, true).value_or(false));
  p->updateEnd();
  EXPECT_GT(a->mediaClipRefNo(), 0);
  EXPECT_GT(a->renditionRefNo(), 0);
  EXPECT_TRUE(doc->modify());
}

// A link object can outlive the engine action it refers to, because others share it. When the
// engine frees or replaces the action, the handle in the old link must become null, or it would
// dangle.
TEST_F(AnnotPartsTest, LinksLetGoOfActionsTheEngineReplaced) {
  auto doc = open(annotsDocument({"/Subtype /Link /Rect [10 10 60 60] /Dest [3 0 R /Fit]"}, {}, 2));
  auto p = page(doc);
  std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  std::shared_ptr<LMLink> old = a->onBehalfOfLink();
  ASSERT_TRUE(old);
  // Rewritten as a link to page 2: the old link's action is freed.
  a->setLinkAction(1);
  // The page number is passed as text, counted from 1.
  a->setLinkParam("2");
  ASSERT_TRUE(p->updateBegin());
  EXPECT_TRUE(p->updateLinkModify(a, true).value_or(false));
  p->updateEnd();
  EXPECT_EQ(old->handle(), nullptr);
  // The rewrite only detached the old link. Syncing the annotation gives it a new link object,
  // with the new target.
  ASSERT_TRUE(p->syncAnnotation(a));
  ASSERT_TRUE(a->onBehalfOfLink());
  EXPECT_NE(a->onBehalfOfLink(), old);
  EXPECT_EQ(a->onBehalfOfLink()->getDestPageNo(), 2);

  // A page edit reloads the document: the links of the pages kept let go
  // of theirs too.
  std::shared_ptr<LMLink> kept = a->onBehalfOfLink();
  auto param = std::make_shared<LMPageMakeParam>();
  param->setPageNo(2);
  param->setCount(1);
  doc->insertPage(param);
  // The page object is the same one as before the reload, so callers may keep it, but handles
  // obtained from its links earlier are gone.
  EXPECT_EQ(doc->page(1), p);
  EXPECT_EQ(kept->handle(), nullptr);
}
