/*
 * Lets the user choose one option of a form field from a table laid over the root view. Playing
 * builds a backdrop and a table, shows them and scrolls to the current choice; the player is the
 * table's delegate and data source and reads the options from the field each time it is asked.
 * Picking a row writes its value to the field, redraws the field's widgets, takes the list down
 * and posts the dismissal. A maker set beforehand can supply another player in place of the
 * default one.
 */
#include "Lib/Control/Player/LMOptionsFormPlayer.h"

#include <algorithm>
#include <mutex>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Control/Player/LMPlayerHost.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMView.h"
#include "platform/base/Dispatch.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"

namespace {

constexpr unsigned optionsEveryResizing = 255;
constexpr long optionsAlignCentre = 2;
constexpr long optionsScrollToMiddle = 2;

// Guards the maker below, which lives inside a function so that it is constructed on first use.
std::mutex optionsMakerLock;
LMOptionsFormPlayer::Maker &optionsMaker() {
  static LMOptionsFormPlayer::Maker maker;
  return maker;
}

} // namespace

const char *const LMOptionsFormPlayer::reuseIdentifier = "reuseListIdentifier";

std::shared_ptr<LMOptionsFormPlayer>
LMOptionsFormPlayer::initWithForm(const std::shared_ptr<LMForm> &form,
                                  const std::shared_ptr<lumPDFPlayer> &rootPlayer) {
  // The maker is copied under the lock and called after its release, so a maker that itself calls
  // setMaker() does not block on a mutex its own thread holds.
  Maker maker;
  {
    std::lock_guard<std::mutex> hold(optionsMakerLock);
    maker = optionsMaker();
  }
  // The maker's result is returned as it is, and setting the form and root player is then up to
  // the maker. An empty maker selects the default player.
  if (maker) return maker(form, rootPlayer);
  auto p = std::make_shared<LMOptionsFormPlayer>();
  p->setForm(form);
  p->setRootPlayer(rootPlayer);
  return p;
}

void LMOptionsFormPlayer::setMaker(Maker maker) {
  std::lock_guard<std::mutex> hold(optionsMakerLock);
  optionsMaker() = std::move(maker);
}

//----- the player

bool LMOptionsFormPlayer::playWithTouchPoint(plat::Point, int) {
  if (plat::MainLoop::main().isMainThread()) {
    showList();
  } else {
    std::weak_ptr<LMOptionsFormPlayer> weak = shared_from_this();
    // Views are touched on the main thread only; the weak pointer lets a player released before
    // its turn go without showing a list.
    plat::Dispatch::main()->async([weak] {
      if (std::shared_ptr<LMOptionsFormPlayer> p = weak.lock()) p->showList();
    });
  }
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStatePlaying);
  return true;
}

void LMOptionsFormPlayer::showList() {
  // Has to come first: it creates the table and reloads its rows, and a row can be selected only
  // after that.
  loadScreen();
  std::shared_ptr<LMForm> field = form();
  const int chosen = field ? field->getSelectedOptionIndex() : LMForm::noOption;
  // A negative index means nothing is chosen, and the list then opens without a selected row.
  if (tableView_ && chosen >= 0)
    tableView_->selectRowAtIndexPathAnimatedScrollPosition(NSIndexPath::indexPathForRow(chosen, 0), false,
                                                           optionsScrollToMiddle);
}

bool LMOptionsFormPlayer::pause() {
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStatePaused);
  return true;
}

std::optional<bool> LMOptionsFormPlayer::resume() {
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStatePlaying);
  return true;
}

bool LMOptionsFormPlayer::stop() {
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStateStopped);
  unloadScreen();
  return true;
}

bool LMOptionsFormPlayer::close() {
  std::shared_ptr<LMOptionsFormPlayer> self = shared_from_this(); // outlives the notification
  // Stopping alone takes the list down without a word; closing adds the notice, sent once the
  // views are gone.
  stop();
  plat::NotificationCenter::defaultCenter().post(lmnote::kDismissedPlayer, std::static_pointer_cast<void>(self));
  return true;
}

bool LMOptionsFormPlayer::initialState() {
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStateInitial);
  std::shared_ptr<LMForm> field = form();
  if (!field) return true;
  // The field is reset by writing an empty string, and its widgets are redrawn to match. A list
  // that is open stays open.
  field->updateValue(std::string());
  redrawWidgets(field);
  return true;
}

void LMOptionsFormPlayer::load() {
  if (std::shared_ptr<LMLink> l = link()) LMPlayerManager::share()->loadPlayerWithLink(l, shared_from_this());
}

void LMOptionsFormPlayer::redrawWidgets(const std::shared_ptr<LMForm> &field) {
  // One field can have several widgets on the pages; those that are null or have no view at the
  // moment are passed over.
  for (const std::shared_ptr<LMAnnotation> &w : field->annotations())
    if (std::shared_ptr<LMAnnotationView> v = w ? LMAnnotationView::viewOf(w) : nullptr) v->checkNeedDispaly();
}

//----- screens

bool LMOptionsFormPlayer::loadScreen() {
  // Both views are made together and kept until unloadScreen(), so tableView_ can be used below
  // whenever containView_ is set.
  if (!containView_) {
    containView_ = UIView::create();
    containView_->setAutoresizingMask(optionsEveryResizing);
    std::shared_ptr<LMPageConfig> c = pageConfig();
    containView_->setBackgroundColor(c ? c->floatingPopupBackgroundColor() : std::nullopt);
    containView_->setExclusiveTouch(true);
    tableView_ = UITableView::create();
    // The player owns the table, so the table gets weak pointers back; strong ones would keep both
    // alive for good.
    tableView_->setDelegate(std::weak_ptr<UITableViewDelegate>(shared_from_this()));
    tableView_->setDataSource(std::weak_ptr<UITableViewDataSource>(shared_from_this()));
    tableView_->setAutoresizingMask(optionsEveryResizing);
    // Dequeuing by this identifier in the cell method relies on the class being registered here.
    tableView_->registerClassForCellReuseIdentifier(typeid(UITableViewCell), reuseIdentifier);
  }
  // False means the list was already up. showList() ignores the answer and still moves the
  // selection to the current choice.
  if (containView_->superview()) return false;
  std::shared_ptr<plat::View> root = lmplayerhost::rootViewOf(rootPlayer());
  // Without a root view the two views stay built but unshown, ready for the next call.
  if (!root) return false;
  const plat::Rect b = root->bounds();
  containView_->setFrame(b);
  root->addSubview(containView_);
  // The table is a square sized by the shorter side, so it fits in either orientation as long as
  // tableShare is at most 1. In a 400 by 600 root, a d of 300 puts it at x (400 - 300) / 2 = 50
  // and y (600 - 300) / 2 = 150.
  const double d = tableShare * std::min(b.width(), b.height());
  const plat::Rect c = containView_->frame();
  tableView_->setFrame({c.minX() + (c.width() - d) / 2, c.minY() + (c.height() - d) / 2, d, d});
  // Added after the backdrop and beside it, not inside it, so it lies on top and has to be removed
  // separately.
  root->addSubview(tableView_);
  // The touch toolkit's table reads its rows when it first shows.
  tableView_->reloadData();
  lmplayerhost::postPopuped(shared_from_this());
  return true;
}

bool LMOptionsFormPlayer::unloadScreen() {
  SyncRemoveView(tableView_);
  SyncRemoveView(containView_);
  // Dropping both makes the next loadScreen() build new ones, which picks up the page
  // configuration's colour afresh.
  tableView_.reset();
  containView_.reset();
  return true;
}

//----- the table

long LMOptionsFormPlayer::tableViewNumberOfRowsInSection(UITableView &, long) {
  std::shared_ptr<LMForm> field = form();
  return field ? long(field->options().size()) : 0;
}

std::shared_ptr<UITableViewCell> LMOptionsFormPlayer::tableViewCellForRowAtIndexPath(UITableView &table,
                                                                                     const NSIndexPath &indexPath) {
  std::shared_ptr<UITableViewCell> cell =
      table.dequeueReusableCellWithIdentifierForIndexPath(reuseIdentifier, indexPath);
  if (!cell) return nullptr;
  std::shared_ptr<LMForm> field = form();
  const std::vector<LMForm::Option> options = field ? field->options() : std::vector<LMForm::Option>{};
  const long row = indexPath.row();
  // Cells are reused, so the text is written in every case, with an empty one for a row out of
  // range, or an old label would remain. The label is the option's key; the field receives its
  // value.
  cell->textLabel()->setText(row >= 0 && std::size_t(row) < options.size() ? options[std::size_t(row)].key
                                                                           : std::string());
  cell->textLabel()->setTextAlignment(optionsAlignCentre);
  cell->setSelected(field && field->getSelectedOptionIndex() == row);
  return cell;
}

void LMOptionsFormPlayer::tableViewDidSelectRowAtIndexPath(UITableView &, const NSIndexPath &indexPath) {
  std::shared_ptr<LMOptionsFormPlayer> self = shared_from_this(); // the table goes below
  std::shared_ptr<LMForm> field = form();
  // A copy of the options, so the chosen value stays valid while updateValue() changes the field.
  const std::vector<LMForm::Option> options = field ? field->options() : std::vector<LMForm::Option>{};
  const long row = indexPath.row();
  // A row that no longer matches an option changes nothing in the field, but the list still
  // closes.
  if (field && row >= 0 && std::size_t(row) < options.size()) {
    field->updateValue(options[std::size_t(row)].value);
    redrawWidgets(field);
  }
  unloadScreen();
  // The list is gone: its play state and the façade's pop-ups say so.
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStateInitial);
  // Sent last, so listeners find the value written and the list already down.
  plat::NotificationCenter::defaultCenter().post(lmnote::kDismissedPlayer, std::static_pointer_cast<void>(self));
}
