// The option list of a choice field, made by the form decorator: its place
// over an 800 x 600 root view, the current choice selected, a click on a
// row writing the option into the field (and the saved file), the list then
// dismissed (play state 0, "dismissedPlayer"), a click on the backdrop
// ignored, and a field without options.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Control/FormTestUtil.h"
#include "Lib/Control/Player/LMOptionsFormPlayer.h"
#include "Lib/lumPDFPlayer.h"
#include "platform/base/NotificationCenter.h"
#include "platform/view/HeadlessWindowPeer.h"

namespace {

// The form's page, plus a window of 800 x 600 whose content view is the
// root view the list goes over.
struct ListStage {
  explicit ListStage(const zztest::QuizDoc &quiz) : form(quiz) {
    rootWindow = plat::Window::create({800, 600});
    peer = std::make_unique<plat::HeadlessWindowPeer>(rootWindow, plat::Size{800, 600});
    root = UIView::create({0, 0, 800, 600});
    rootWindow->contentView()->addSubview(root);
    facade->setRootView(root);
    auto &centre = plat::NotificationCenter::defaultCenter();
    for (const std::string n : {"popupedPlayer", "dismissedPlayer"})
      seen.push_back(centre.addObserver(n, nullptr, [this, n](const plat::Notification &) { events.push_back(n); }));
  }
  // The field's list after a tap; the form's views have no player above
  // them, so the list is handed the façade and played again.
  std::shared_ptr<LMOptionsFormPlayer> tap(const std::string &title) {
    form.tap(title);
    auto d = form.formOf(title);
    std::shared_ptr<LMOptionsFormPlayer> p = d ? d->optionsPlayer() : nullptr;
    if (p && !p->rootPlayer()) {
      p->setRootPlayer(facade);
      p->play();
    }
    return p;
  }
  zzform::OpenForm form;
  std::shared_ptr<lumPDFPlayer> facade = lumPDFPlayer::create();
  std::shared_ptr<plat::Window> rootWindow;
  std::unique_ptr<plat::HeadlessWindowPeer> peer;
  std::shared_ptr<UIView> root;
  std::vector<plat::Observation> seen;
  std::vector<std::string> events;
};

} // namespace

TEST(OptionsList, ShowsCentredWithTheChoiceAndAPickIsSavedAndDismissed) {
  zztest::QuizDoc q;
  q.field("/FT /Ch /Ff 131072 /T (pick) /Opt [(Apple) (Pear) [(c) (Cherry)] (Plum)] /V (c)");
  ListStage st(q);
  std::shared_ptr<LMOptionsFormPlayer> p = st.tap("pick");
  ASSERT_TRUE(p);
  auto decorator = st.form.formOf("pick");
  EXPECT_EQ(p->decorator(), decorator);
  ASSERT_TRUE(p->tableView() && p->containView());
  EXPECT_EQ(p->containView()->frame(), (plat::Rect{0, 0, 800, 600}));
  EXPECT_EQ(p->tableView()->frame(), (plat::Rect{190, 90, 420, 420}));
  EXPECT_EQ(p->tableView()->superview(), st.root.get());
  EXPECT_EQ(p->tableView()->numberOfRows(), 4);
  EXPECT_EQ(p->tableView()->textOfRow(2), "Cherry");
  EXPECT_EQ(p->tableView()->selectedRow(), 2); // choice 2: the third row
  EXPECT_EQ(st.events, (std::vector<std::string>{"popupedPlayer"}));
  EXPECT_EQ(p->isPopup(), std::optional<bool>(true));

  // A click on the backdrop, outside the table, does nothing.
  st.peer->click({40, 40});
  EXPECT_TRUE(p->tableView());
  EXPECT_EQ(st.form.field("pick")->value(), "c");

  // Playing again while shown adds nothing.
  p->play();
  EXPECT_EQ(st.events.size(), 1u);

  // A click on the last row writes its value and closes the list for good.
  decorator->setPlayState(LMPlayStatePlaying);
  const plat::Rect row = p->tableView()->rectOfRow(3);
  st.peer->click({190 + row.minX() + row.width() / 2, 90 + row.minY() + row.height() / 2});
  EXPECT_FALSE(p->tableView());
  EXPECT_FALSE(p->containView());
  EXPECT_EQ(st.form.field("pick")->value(), "Plum");
  EXPECT_EQ(decorator->playState(), LMPlayStateInitial);
  EXPECT_EQ(st.events, (std::vector<std::string>{"popupedPlayer", "dismissedPlayer"}));
  EXPECT_EQ(st.form.savedValues({"pick"}), std::vector<std::string>{"Plum"});
  // The presenter has nothing left to stop.
  EXPECT_EQ(p->presenterStop(), std::optional<bool>(false));
  EXPECT_EQ(p->presenterResume(), std::optional<bool>(false));
}

TEST(OptionsList, NoChoiceNoOptionsAndStop) {
  zztest::QuizDoc q;
  q.fieldAt("/FT /Ch /T (empty)", "10 10 100 30");
  q.fieldAt("/FT /Ch /Ff 131072 /T (none) /Opt [(a) (b)]", "10 50 100 70");
  ListStage st(q);
  std::shared_ptr<LMOptionsFormPlayer> p = st.tap("empty");
  ASSERT_TRUE(p && p->tableView());
  EXPECT_EQ(p->tableView()->numberOfRows(), 0);
  EXPECT_EQ(p->tableView()->selectedRow(), -1);
  p->stop();
  EXPECT_FALSE(p->tableView());

  std::shared_ptr<LMOptionsFormPlayer> n = st.tap("none");
  ASSERT_TRUE(n && n->tableView());
  EXPECT_EQ(n->tableView()->selectedRow(), -1);
  // Escape closes without a value.
  EXPECT_EQ(n->presenterEscape(), std::optional<bool>(true));
  EXPECT_FALSE(n->tableView());
  EXPECT_EQ(st.form.field("none")->value(), "");
  EXPECT_EQ(st.events, (std::vector<std::string>{"popupedPlayer", "popupedPlayer", "dismissedPlayer"}));
}
