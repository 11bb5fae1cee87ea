// The HTML player on the headless web engine: the ZIP's top-level
// "index.html" unpacked and loaded (the page's title read back), the
// screens, the presenter's answers, an archive without a start page, and
// hostile archives and pages: nothing written outside the unpack folder,
// navigation away from it refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "Lib/Control/Player/LMHTMLPlayer.h"
#include "Lib/Model/Document/LMZIPHTMLDocument.h"
#include "LinkPlayerStage.h"
#include "Model/ImageDocTestUtil.h"
#include "Porter/Shimkit/UIWebView.h"
#include "platform/base/Paths.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/web/FakeWebEngine.h"

namespace {

// The stage copies this type onto the links it makes, and the registry picks the player's class by
// it. PlayerStage defaults to another type, so a stage built without it would give no LMHTMLPlayer
// here.
const char *const htmlType = "application/vnd.didaz.zip-html";

class HTMLTest : public zztest::PictureDocTest {
protected:
  std::string site(const std::string &name, const std::vector<zztest::ArchiveItem> &items) {
    return temp.write(name, zztest::writeArchive(zztest::ArchiveFormat::Zip, items));
  }
  // Two pages differ in nothing but name and title, so reading back the view's title tells which
  // entry of the archive was loaded.
  static zztest::ArchiveItem page(std::string name, const std::string &title) {
    return zztest::fileItem(std::move(name), "<html><head><title>" + title + "</title></head><body>hi</body></html>");
  }
  static void advance(double s) { plat::Platform::virtualMainLoop()->advanceBy(s); }
  // Takes a link of the given screen mode through the stage to a player that has started. The
  // zero-second advance runs work already due on the virtual loop without moving the clock; the
  // page's title can be read after it.
  std::shared_ptr<LMHTMLPlayer> played(zztest::PlayerStage &st, const std::string &path, int mode) {
    auto l = st.link(path, mode);
    auto p = st.player<LMHTMLPlayer>(l);
    // Null means the registry gave no player or one of another class. The callers' ASSERT_TRUE(p
    // && ...) reports it before anything is dereferenced.
    if (!p) return p;
    EXPECT_TRUE(p->playWithTouchPoint({0, 0}, 1));
    advance(0);
    return p;
  }
  // Every file under the folder, relative to it.
  static std::vector<std::string> filesUnder(const std::string &folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code overloads don't throw: a folder that isn't there sets ec and the loop never
    // runs. A missing folder and an empty one therefore both give an empty list, which the hostile
    // archive cases rely on.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file()) out.push_back(std::filesystem::relative(it->path(), folder).string());
    // Directory iteration has no fixed order, so the list is sorted to make it comparable with an
    // expected one.
    std::sort(out.begin(), out.end());
    return out;
  }
};

} // namespace

TEST_F(HTMLTest, TheTopLevelIndexLoadsInline) {
  zztest::PlayerStage st(htmlType);
  // The nested index.html comes first in the archive, so a search that took the first entry of
  // that name would show "Inner" instead of "Front".
  const std::string zip =
      site("site.zip", {page("sub/index.html", "Inner"), page("index.html", "Front"), page("two.html", "Two")});
  auto p = played(st, zip, 3);
  ASSERT_TRUE(p && p->view());
  EXPECT_EQ(p->view()->title(), "Front");
  EXPECT_EQ(st.decorator->playState(), LMPlayStatePlaying);
  EXPECT_EQ(p->doc()->openedPath(), p->doc()->unpackFolder() + "/index.html");
  // rfind with position 0 can match only at the very start, so a result of 0 means the folder's
  // path begins with this prefix.
  EXPECT_EQ(p->doc()->unpackFolder().rfind(plat::Paths::caches() + "/LMZPDF_TEMP/", 0), 0u);
  // Inside the annotation: a strip of its bounds holding the web view.
  ASSERT_TRUE(p->backgroundView());
  EXPECT_EQ(p->backgroundView()->superview(), st.annotationViews[1].get());
  // The frame is in the strip's coordinates: origin zero, and the 100 x 80 size of the stage's
  // annotation views.
  EXPECT_EQ(p->view()->frame(), (plat::Rect{0, 0, 100, 80}));
  // A second play while the page shows does nothing.
  EXPECT_FALSE(p->playWithTouchPoint({0, 0}, 1));
  // initialState reloads the same page in place.
  const std::string url = p->loadedURL();
  p->initialState();
  advance(0);
  EXPECT_EQ(p->view()->url(), url);
  EXPECT_EQ(st.decorator->playState(), LMPlayStateInitial);
  p->stop();
  EXPECT_FALSE(p->view());
  EXPECT_EQ(st.decorator->playState(), LMPlayStateStopped);
  EXPECT_TRUE(p->doc()); // stop keeps the archive
  p->close();
  EXPECT_FALSE(p->doc());
  // The stop and the close together post a single dismissal, not one apiece.
  EXPECT_EQ(st.count("dismissedPlayer"), 1);
}

TEST_F(HTMLTest, SourceZoomTwoLaysOutTwiceTheSizeAtHalfScale) {
  setScale(2);
  zztest::PlayerStage st(htmlType);
  auto p = played(st, site("zoom.zip", {page("index.html", "Z")}), 3);
  ASSERT_TRUE(p && p->view());
  EXPECT_EQ(p->doc()->sourceZoom(), 2);
  // Twice 100 x 80 is 200 x 160, placed around the strip's centre (50, 40): 50 - 100 = -50 and 40
  // - 80 = -40. Halved about that centre by the transform, the view covers the strip exactly.
  EXPECT_EQ(p->view()->frame(), (plat::Rect{-50, -40, 200, 160}));
  const plat::AffineTransform t = p->view()->transform();
  EXPECT_EQ(t.a, 0.5);
  EXPECT_EQ(t.d, 0.5);
}

TEST_F(HTMLTest, ModesAndPresenterAnswers) {
  // The flags are what the loop expects: shown, that the web view has a superview; popup, the
  // player's own answer; noted, that popupedPlayer was posted. Mode 2 hides the view, 0 and 1
  // float it, and 5 puts it inside the annotation.
  struct Case {
    int mode;
    bool shown, popup, noted;
  } cases[] = {{2, false, false, false}, {0, true, true, true}, {1, true, true, true}, {5, true, true, false}};
  for (const Case &c : cases) {
    zztest::PlayerStage st(htmlType);
    auto p = played(st, site("m" + std::to_string(c.mode) + ".zip", {page("index.html", "M")}), c.mode);
    ASSERT_TRUE(p && p->view()) << c.mode;
    EXPECT_EQ(p->view()->superview() != nullptr, c.shown) << c.mode;
    EXPECT_EQ(p->isPopup().value_or(false), c.popup) << c.mode;
    EXPECT_EQ(p->view()->title(), "M") << c.mode; // loaded even when hidden
    // Inside the annotation the strip counts as the popup, yet no pop-up is noted.
    EXPECT_EQ(st.count("popupedPlayer"), c.noted ? 1 : 0) << c.mode;
    // An optional holding false is an answer, while nullopt means the player gives none. Comparing
    // with the full optional keeps the two apart, which value_or(false) would blur.
    EXPECT_EQ(p->presenterStop(), std::optional<bool>(false));
    EXPECT_EQ(p->presenterResume(), std::optional<bool>(false));
    EXPECT_EQ(p->isPresenterGroup(), std::nullopt);
    EXPECT_EQ(p->presenterPause(), std::nullopt);
    p->stop();
    // The stop has just dropped the web view, so presenterPlay has to build a new one, and
    // presenterEscape must take that one away again.
    EXPECT_EQ(p->presenterPlay(), std::optional<bool>(true));
    EXPECT_TRUE(p->view()) << c.mode;
    EXPECT_EQ(p->presenterEscape(), std::optional<bool>(true));
    EXPECT_FALSE(p->view());
  }
}

TEST_F(HTMLTest, NoTopLevelIndexGivesAnEmptyView) {
  zztest::PlayerStage st(htmlType);
  auto p = played(st, site("noindex.zip", {page("sub/index.html", "Inner"), page("home.html", "Home")}), 3);
  ASSERT_TRUE(p && p->view());
  // Neither the nested index.html nor the top-level home.html serves as a substitute. The web view
  // is still created and placed in the annotation, but it holds no page.
  EXPECT_EQ(p->view()->page(), nullptr);
  EXPECT_EQ(p->view()->title(), "");
  EXPECT_TRUE(p->view()->superview());
}

// Hostile archives unpack nothing outside their folder (or nothing at all),
// and the page may go nowhere but its own folder.
TEST_F(HTMLTest, HostileArchivesAndPagesAreRefused) {
  using Kind = zztest::ArchiveItem::Kind;
  // The climbing and absolute entries travel beside a harmless index.html, so these cases also
  // show that one bad entry keeps the whole archive from opening, good page included. In the link
  // case the start page itself is the symbolic link.
  zztest::ArchiveItem climbing = page("../escaped.html", "E");
  zztest::ArchiveItem absolute = page("/tmp/zz-absolute.html", "A");
  zztest::ArchiveItem link{"index.html", "", Kind::SymbolicLink, "/etc/passwd"};
  struct Case {
    const char *name;
    std::vector<zztest::ArchiveItem> items;
  } cases[] = {
      {"climbing", {page("index.html", "I"), climbing}},
      {"absolute", {page("index.html", "I"), absolute}},
      {"link", {link}},
  };
  for (const Case &c : cases) {
    zztest::PlayerStage st(htmlType);
    const std::string zip = site(std::string(c.name) + ".zip", c.items);
    auto p = played(st, zip, 3);
    ASSERT_TRUE(p && p->view()) << c.name;
    EXPECT_FALSE(p->doc()->isOpened()) << c.name;
    EXPECT_EQ(p->view()->title(), "") << c.name;
    const std::string temp = plat::Paths::join(plat::Paths::caches(), "LMZPDF_TEMP");
    // The listing covers the parent of the unpack folders, so files left behind by an earlier case
    // would fail a later one too.
    EXPECT_EQ(filesUnder(temp), std::vector<std::string>{}) << c.name;
    EXPECT_FALSE(std::filesystem::exists(plat::Paths::join(plat::Paths::caches(), "escaped.html"))) << c.name;
    EXPECT_FALSE(std::filesystem::exists("/tmp/zz-absolute.html")) << c.name;
  }

  zztest::PlayerStage st(htmlType);
  auto p = played(st, site("nav.zip", {page("index.html", "I"), page("b.html", "B")}), 3);
  ASSERT_TRUE(p && p->view());
  plat::WebView &web = *p->view();
  const std::string folder = p->doc()->unpackFolder();
  EXPECT_TRUE(plat::FakeWebEngine::followLink(web, "file://" + folder + "/b.html"));
  EXPECT_FALSE(plat::FakeWebEngine::followLink(web, "http://example.com/"));
  // The address begins with the folder's own path and leaves it through "..", so comparing
  // prefixes of the raw text would let it pass.
  EXPECT_FALSE(plat::FakeWebEngine::followLink(web, "file://" + folder + "/../../secret.html"));
  // The same page was allowed as a followed link just above; here it is refused because it asks
  // for a new window.
  EXPECT_FALSE(plat::FakeWebEngine::openWindow(web, "file://" + folder + "/b.html"));
  EXPECT_FALSE(plat::FakeWebEngine::respond(web, "file://" + folder + "/doc.pdf", "application/pdf"));
}
