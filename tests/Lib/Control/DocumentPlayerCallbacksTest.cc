// The host's blocks through the document player: those the scroll view
// calls reach it whether set before or after it exists, and are held weakly;
// the per-document notifications reach the blocks only for this document's
// objects on this player's scroll view, and noCallback keeps the annotation
// blocks quiet while the views still follow.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DocumentPlayerTestUtil.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Param/LMModifiedCallback.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "SizedDocument.h"
#include "platform/base/Value.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

namespace {

using zzdocplayer::Host;
using zztest::SizedDocument;

// A player opened on a document of pages, its first page loaded.
struct Opened {
  // Only builds the document and the player; no view exists until load(). Tests use the gap to set
  // blocks before the scroll view is made. The host is kept by reference, so it must be declared
  // before this object and outlive it.
  explicit Opened(Host &host, int pages = 6) : host(host) {
    doc = SizedDocument::make(SizedDocument::uniform(pages, {600, 800}));
    player = LMDocumentPlayer::initWithDocument(doc, nullptr, nullptr);
  }
  // Kept out of the constructor because the ASSERT macros return from the enclosing function and
  // need it to return void. A failed ASSERT here ends load() only, and the calling test goes on.
  void load() {
    player->loadView(host.view, nullptr);
    // The open is reported before the first page has loaded.
    for (int i = 0; i < 50 && (host.completions.empty() || !player->isLoaded()); ++i) host.pump(5);
    ASSERT_EQ(host.completions.size(), 1u);
    ASSERT_TRUE(player->isLoaded());
  }
  // Closes the player while the host is still alive, which holds because each test declares its
  // Host first.
  ~Opened() { player->close(); }

  // Sets a tap block that collects the taps; the player holds it weakly.
  std::shared_ptr<LMTouchOneTap> recordTaps(std::vector<std::shared_ptr<LMTouchCoordination>> &taps) {
    // The lambda writes into the caller's vector by reference, so the vector must outlive the
    // block. The caller must also keep the returned pointer: if it were discarded, the block would
    // be gone before the first tap.
    auto tap =
        std::make_shared<LMTouchOneTap>([&taps](const std::shared_ptr<LMTouchCoordination> &t) { taps.push_back(t); });
    player->setTouchOneTap(tap);
    return tap;
  }
  // postName() turns the base name into this document's own notification name. Posting a foreign
  // object through here therefore tests the player's check of the object, since the name already
  // matches.
  void post(const std::string &base, std::shared_ptr<void> object) {
    plat::NotificationCenter::defaultCenter().post(doc->postName(base), std::move(object));
  }
  // The same view fills both view arguments of the record. The point is fixed at {30, 40} so that
  // a test can later see whether it was carried over.
  std::shared_ptr<LMTouchCoordination> touchOn(const std::shared_ptr<plat::View> &object, int pageNo = 1) {
    auto record = std::make_shared<LMTouchCoordination>(doc->page(pageNo), host.view, object, object, nullptr);
    record->setPointInnerView({30, 40});
    return record;
  }
  std::shared_ptr<LMAnnotation> annotation(int pageNo = 1) {
    auto a = std::make_shared<LMAnnotation>();
    a->setType("Square");
    a->setBounds({20, 20, 100, 60});
    a->setPage(doc->page(pageNo));
    return a;
  }
  // Looks only at the direct subviews of the page view and compares annotations by identity. Null
  // means that the page shows no view for this very object.
  std::shared_ptr<LMAnnotationView> viewOn(const std::shared_ptr<LMPageView> &pageView,
                                           const std::shared_ptr<LMAnnotation> &a) {
    for (const auto &v : pageView->subviews()) {
      auto av = std::dynamic_pointer_cast<LMAnnotationView>(v);
      if (av && av->annotation() == a) return av;
    }
    return nullptr;
  }

  Host &host;
  std::shared_ptr<SizedDocument> doc;
  std::shared_ptr<LMDocumentPlayer> player;
};

TEST(DocumentPlayerCallbacks, ScrollBlocksReachTheViewBeforeAndAfter) {
  // Each round gets a fresh host and player, so the view created in one round cannot hide a
  // missing hand-over in the other.
  for (bool before : {true, false}) {
    Host host;
    std::vector<int> pages;
    auto changed = std::make_shared<LMDocumentPlayer::PageBlock>([&pages](int n) { pages.push_back(n); });
    // Dropped by its owner: the player holds it weakly.
    auto dropped = std::make_shared<LMDocumentPlayer::PageBlock>([](int) { ADD_FAILURE() << "a dropped block ran"; });
    Opened o(host);
    // The block is set and then loses its only owner before the view exists. The player must cope
    // with the expired reference both when the view is created and when the page changes.
    o.player->setLoadedPage(dropped);
    dropped.reset();
    if (before) o.player->setChangedPage(changed);
    o.load();
    if (!before) o.player->setChangedPage(changed);
    // Drops page numbers reported during the open, so the vector holds just the move from page 1
    // to page 2.
    pages.clear();
    o.player->scrollView()->nextPage(LMScrollView::Completion());
    host.pump(60);
    EXPECT_EQ(pages, (std::vector<int>{2})) << (before ? "set before the view" : "set after the view");
  }
}

TEST(DocumentPlayerCallbacks, TapsOfThisDocumentsViewOnly) {
  Host host;
  Opened o(host);
  std::vector<std::shared_ptr<LMTouchCoordination>> taps;
  std::shared_ptr<LMTouchOneTap> tap = o.recordTaps(taps);
  o.load();
  std::shared_ptr<LMPageView> mine = o.player->scrollView()->getPageView(1);
  ASSERT_NE(mine, nullptr);

  // A view inside another scroll view: an embedded document's.
  auto embedded = LMScrollView::create(o.doc, nullptr, {0, 0, 200, 200});
  auto inner = plat::View::create({0, 0, 50, 50});
  embedded->addSubview(inner);
  auto otherDoc = SizedDocument::make(SizedDocument::uniform(2, {600, 800}));
  // The opposite case: the view belongs to this player's scroll view, but the page belongs to
  // another document. Together the two cases show that both conditions are checked.
  auto foreign = std::make_shared<LMTouchCoordination>(otherDoc->page(1), host.view, mine, mine, nullptr);

  // Four notifications feed the one tap block, and each has to apply the same filter.
  for (const char *base : {"PageViewOneTap", "DeselectOneTap", "TextSelectionViewOneTap", "AnnotationTouchUp"}) {
    taps.clear();
    auto ours = o.touchOn(mine);
    o.post(base, ours);
    o.post(base, o.touchOn(inner));
    o.post(base, foreign);
    // A notification may arrive without an object; it must be ignored and not dereferenced.
    o.post(base, nullptr);
    ASSERT_EQ(taps.size(), 1u) << base;
    // Compares pointers, so the block gets the posted record itself and the three rejected posts
    // left nothing behind.
    EXPECT_EQ(taps[0], ours) << base;
  }
}

TEST(DocumentPlayerCallbacks, AddedAnnotationsGetViewsAndNoCallbackQuietsTheBlocks) {
  Host host;
  Opened o(host);
  std::vector<std::string> calls;
  auto added = std::make_shared<LMDocumentPlayer::AnnotationBlock>(
      [&calls](const std::shared_ptr<LMAnnotation> &) { calls.push_back("added"); });
  auto removed = std::make_shared<LMDocumentPlayer::AnnotationBlock>(
      [&calls](const std::shared_ptr<LMAnnotation> &) { calls.push_back("removed"); });
  auto modified = std::make_shared<LMDocumentPlayer::ModifiedBlock>(
      [&calls](const std::shared_ptr<LMModifiedCallback> &) { calls.push_back("modified"); });
  auto scrap = std::make_shared<LMDocumentPlayer::ObjectBlock>(
      [&calls](const std::shared_ptr<void> &) { calls.push_back("scrap"); });
  // The local shared pointers above stay in scope for the whole test; without them these blocks
  // would expire and the calls would be missing.
  o.player->setAddedAnnotation(added);
  o.player->setRemovedAnnotation(removed);
  o.player->setModifiedAnnotation(modified);
  o.player->setDidScrap(scrap);
  // Copied: the player keeps it alive.
  o.player->setAddedHighlightMarkupAnnotationParam(
      [&calls](const std::shared_ptr<LMMarkupAnnotationParam> &) { calls.push_back("markup"); });
  o.load();
  std::shared_ptr<LMPageView> page1 = o.player->scrollView()->getPageView(1);
  ASSERT_NE(page1, nullptr);

  // Posts one notification of each kind in the order that the expected lists use. Removal comes
  // last, so an annotation's view has to be checked before this runs.
  auto post = [&o](const std::shared_ptr<LMAnnotation> &a) {
    auto record = std::make_shared<LMModifiedCallback>();
    record->setTarget(a);
    o.post("DisplayAddedAnnotation", a);
    o.post("ModifiedAnnotation", record);
    o.post("DidScrap", a);
    o.post("DisplayAddedHighlightMarkupAnnotationParam", std::make_shared<LMMarkupAnnotationParam>());
    o.post("RemovedAnnotation", a);
  };
  // The quiet round comes first on the same player, so the second round also shows that clearing
  // the flag brings the callbacks back.
  for (bool quiet : {true, false}) {
    calls.clear();
    o.player->setNoCallback(quiet);
    std::shared_ptr<LMAnnotation> a = o.annotation();
    o.post("DisplayAddedAnnotation", a);
    EXPECT_NE(o.viewOn(page1, a), nullptr) << "the view follows either way";
    // In the second round the single post above has already logged "added"; without this clear the
    // expected list would start with two of them.
    calls.clear();
    post(a);
    if (quiet) {
      EXPECT_TRUE(calls.empty());
    } else {
      EXPECT_EQ(calls, (std::vector<std::string>{"added", "modified", "scrap", "markup", "removed"}));
    }
  }

  // Another document's annotation: nothing but the scrap, which names no
  // document.
  calls.clear();
  // The stranger sits on page 1 of its own document, and page 1 is also loaded here. A match by
  // page number alone would wrongly give it a view.
  auto otherDoc = SizedDocument::make(SizedDocument::uniform(2, {600, 800}));
  auto stranger = std::make_shared<LMAnnotation>();
  stranger->setPage(otherDoc->page(1));
  post(stranger);
  // The markup param passes as well: it is created empty, so nothing in it ties it to the other
  // document.
  EXPECT_EQ(calls, (std::vector<std::string>{"scrap", "markup"}));
  EXPECT_EQ(o.viewOn(page1, stranger), nullptr);
}

TEST(DocumentPlayerCallbacks, TapRequestIsATapOnThePageBesideTheAnnotation) {
  Host host;
  Opened o(host);
  std::vector<std::shared_ptr<LMTouchCoordination>> taps;
  std::shared_ptr<LMTouchOneTap> tap = o.recordTaps(taps);
  o.load();
  std::shared_ptr<LMPageView> page1 = o.player->scrollView()->getPageView(1);
  std::shared_ptr<LMAnnotation> a = o.annotation();
  // The annotation needs its view on the page first, since the request below is made from that
  // view.
  o.post("DisplayAddedAnnotation", a);
  std::shared_ptr<LMAnnotationView> view = o.viewOn(page1, a);
  ASSERT_NE(view, nullptr);

  o.post("PageViewOneTapRequest", o.touchOn(page1)); // not an annotation's
  EXPECT_TRUE(taps.empty());
  o.post("PageViewOneTapRequest", o.touchOn(view));
  ASSERT_EQ(taps.size(), 1u);
  // The request came from the annotation's view, yet the reported tap names the page view, while
  // the point {30, 40} is carried over as it was.
  EXPECT_EQ(taps[0]->objectView(), page1) << "a tap on the page itself";
  EXPECT_EQ(taps[0]->pointInnerView(), (plat::Point{30, 40}));
}

// An annotation that names a host icon ("EX_ICON") shows the image the
// host's note-icon block gives for that name.
TEST(DocumentPlayerCallbacks, NoteIconFromTheHost) {
  Host host;
  Opened o(host);
  std::vector<std::string> asked;
  // A real image, so that the check below can tell by pointer whether the view shows exactly what
  // the block returned.
  plat::ImageRef star = plat::BitmapContext::create({16, 16}, true, 1)->makeImage();
  ASSERT_NE(star, nullptr);
  // Records every name asked for and returns an empty reference for names other than "star", which
  // stands for a host without such an icon.
  auto icons = std::make_shared<LMDocumentPlayer::NoteIconBlock>([&](const std::string &name) {
    asked.push_back(name);
    return name == "star" ? star : plat::ImageRef();
  });
  o.player->setGetNoteIcon(icons);
  o.load();
  for (const char *name : {"star", "unknown"}) {
    std::shared_ptr<LMAnnotation> a = o.annotation();
    a->setType("Text");
    ASSERT_TRUE(a->setUserValueForKey(plat::Value::string(name), "EX_ICON"));
    // The view is given the player, which is its way to the host's icon block.
    std::shared_ptr<LMAnnotationView> view = LMAnnotationView::initWithAnnotation(a, o.player);
    auto ctx = plat::BitmapContext::create({100, 60}, true, 1);
    view->drawLayerInContext(*ctx);
    // Guards back(), which is undefined on an empty vector. In the second round the list already
    // holds "star", so it is the next check that proves "unknown" was asked for too.
    ASSERT_FALSE(asked.empty()) << name;
    EXPECT_EQ(asked.back(), name);
    // The image view may be missing when no icon was found. For "unknown" both a missing image
    // view and one with a different image count as not shown.
    const bool shown = view->imageView() && view->imageView()->image() == star;
    EXPECT_EQ(shown, std::string(name) == "star") << name;
  }
}

// Every post uses this document's notification name, so only the posted object separates the
// cases. Each foreign post comes just before the real one and must leave the current state,
// enabled or disabled, as it is.
TEST(DocumentPlayerCallbacks, ViewDisableAndEnableForThisDocument) {
  Host host;
  Opened o(host);
  o.load();
  std::shared_ptr<LMScrollView> s = o.player->scrollView();
  auto otherDoc = SizedDocument::make(SizedDocument::uniform(2, {600, 800}));
  o.post("ViewDisable", otherDoc);
  EXPECT_TRUE(s->isUserInteractionEnabled());
  o.post("ViewDisable", o.doc);
  EXPECT_FALSE(s->isUserInteractionEnabled());
  o.post("ViewEnable", otherDoc);
  EXPECT_FALSE(s->isUserInteractionEnabled());
  o.post("ViewEnable", o.doc);
  EXPECT_TRUE(s->isUserInteractionEnabled());
}

} // namespace
