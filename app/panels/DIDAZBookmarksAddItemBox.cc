#include "app/panels/DIDAZBookmarksAddItemBox.h"

#include "Lib/Model/Bookmark/LMBookmark.h"
#include "platform/app/Alert.h"
#include "platform/base/Bundle.h"
#include "platform/base/MainLoop.h"
#include "platform/view/Label.h"
#include "platform/view/SystemColors.h"
#include "platform/view/TextField.h"
#include "platform/view/Window.h"

namespace {

constexpr double boxWidth = 280;
constexpr double rowHeight = 24;
constexpr double labelWidth = 56;

} // namespace

DIDAZBookmarksAddItemBox::DIDAZBookmarksAddItemBox() {
  box = plat::View::create({0, 0, boxWidth, 2 * rowHeight + 8});
  // The dialog's background under the labels and fields: a view left
  // transparent shows black in a GTK window.
  box->layer()->setBackgroundColor(plat::systemcolors::windowBackgroundColor());
  auto pageLabel = plat::Label::create({0, 2, labelWidth, rowHeight - 4});
  pageLabel->setText(plat::localized("Page"));
  box->addSubview(pageLabel);
  pageNo_ = plat::TextField::create({labelWidth, 0, 80, rowHeight});
  box->addSubview(pageNo_);
  auto memoLabel = plat::Label::create({0, rowHeight + 10, labelWidth, rowHeight - 4});
  memoLabel->setText(plat::localized("Memo"));
  box->addSubview(memoLabel);
  memo_ = plat::TextField::create({labelWidth, rowHeight + 8, boxWidth - labelWidth, rowHeight});
  box->addSubview(memo_);
}

void DIDAZBookmarksAddItemBox::windowDidLoad() {
  if (!bookmark_) return;
  if (bookmark_->memo()) memo_->setText(*bookmark_->memo());
  if (bookmark_->pageNo() != 0) pageNo_->setText(std::to_string(bookmark_->pageNo()));
}

void DIDAZBookmarksAddItemBox::beginSheet(plat::Window *parent, std::function<void(int)> done) {
  ended = std::move(done);
  running = true;
  plat::Alert alert;
  alert.setMessageText(plat::localized("Bookmark"));
  alert.addButtonWithTitle(plat::localized("OK"));
  alert.addButtonWithTitle(plat::localized("Cancel"));
  alert.setAccessoryView(box);
  // The memo takes the keys as the sheet shows: typed at once, it is the
  // memo's, not lost on the buttons.
  alert.setInitialFirstResponder(memo_);
  std::weak_ptr<DIDAZBookmarksAddItemBox> weak = weak_from_this();
  auto answered = [weak](int response) {
    std::shared_ptr<DIDAZBookmarksAddItemBox> self = weak.lock();
    if (!self) return;
    if (response == plat::Alert::AlertFirstButtonReturn) self->ok();
    else self->no();
  };
  if (parent) return alert.beginSheetModalForWindow(*parent, answered);
  // No window to hang it on: modally, and the answer on a later turn as a
  // sheet's would come.
  const int response = alert.runModal();
  plat::MainLoop::main().post([answered, response] { answered(response); });
}

void DIDAZBookmarksAddItemBox::ok() { end(okCode); }
void DIDAZBookmarksAddItemBox::no() { end(noCode); }

void DIDAZBookmarksAddItemBox::end(int code) {
  if (!running) return;
  running = false;
  // The owner may drop this box in its answer.
  std::function<void(int)> done = std::move(ended);
  ended = nullptr;
  if (done) done(code);
}
