// The option list of a choice field (a list or combo box): a backdrop over
// the host's root view and, centred on it, a square table of the field's
// options (0.7 of the root's smaller side) with the current choice
// selected. Choosing a row writes the option's value into the field, redraws
// its widgets, closes the list and reports the list dismissed (play state 0,
// "dismissedPlayer"), so the presenter no longer sends it commands. A tap on
// the backdrop does nothing. The form decorator makes one per field. Main
// thread; a play from another thread moves to the main queue.
#pragma once

#include <functional>
#include <memory>

#include "Lib/Model/Player/LMMediaPresenterSteps.h"
#include "Porter/Shimkit/UITableView.h"

class LMForm;

class LMOptionsFormPlayer : public LMMediaPresenterSteps,
                            public UITableViewDataSource,
                            public UITableViewDelegate,
                            public std::enable_shared_from_this<LMOptionsFormPlayer> {
public:
  using Maker = std::function<std::shared_ptr<LMOptionsFormPlayer>(const std::shared_ptr<LMForm> &form,
                                                                   const std::shared_ptr<lumPDFPlayer> &rootPlayer)>;
  // The cells' reuse identifier.
  static const char *const reuseIdentifier; // "reuseListIdentifier"
  // The table's side as a share of the root view's smaller side.
  static constexpr double tableShare = 0.7;

  // initWithForm:rootPlayer: through the installed maker, else the list
  // itself.
  static std::shared_ptr<LMOptionsFormPlayer> initWithForm(const std::shared_ptr<LMForm> &form,
                                                           const std::shared_ptr<lumPDFPlayer> &rootPlayer);
  // A maker replacing the list (a test's fake); empty: the list itself.
  static void setMaker(Maker maker);

  std::shared_ptr<LMForm> form() const { return form_.lock(); }
  void setForm(const std::shared_ptr<LMForm> &f) { form_ = f; }
  std::shared_ptr<UIView> containView() const { return containView_; }
  std::shared_ptr<UITableView> tableView() const { return tableView_; }

  //----- the player
  using LMPlayer::playWithTouchPoint;
  bool playWithTouchPoint(plat::Point point, int pageNo) override;
  void popup() override {}
  bool pause() override;
  std::optional<bool> resume() override;
  bool stop() override;
  bool close() override;
  bool rate(double) override { return true; }
  bool initialState() override;
  std::optional<bool> isPlaying() const override { return false; }
  std::optional<bool> isPause() const override { return false; }
  bool isLoaded() const override { return tableView_ != nullptr; }
  std::optional<bool> isPopup() const override { return containView_ != nullptr; }
  std::shared_ptr<UIView> getPlayView() override { return containView_; }
  int repeatCount() const override { return 0; }
  void load(const std::string &) override {}
  void loadDataPath(const std::string &, const std::string &) override {}
  void load() override;
  // gotoPageObject: (no completion) answers NO.
  bool gotoPageObject(int) { return false; }
  bool loadScreen() override;
  bool unloadScreen() override;

  //----- the table
  long numberOfSectionsInTableView(UITableView &) override { return 1; }
  long tableViewNumberOfRowsInSection(UITableView &table, long section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView &table,
                                                                  const NSIndexPath &indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView &table, const NSIndexPath &indexPath) override;

private:
  void showList();
  void redrawWidgets(const std::shared_ptr<LMForm> &field);

  std::weak_ptr<LMForm> form_;
  std::shared_ptr<UIView> containView_;
  std::shared_ptr<UITableView> tableView_;
};
