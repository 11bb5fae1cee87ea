/*
 * Shows one document and carries it through opening, reading, saving and closing. setDocument
 * closes the previous player, and openDoc configures the new open and starts it; the outcome is
 * posted to the main loop, where openResult records it, asks for a password or reports the
 * failure, and the toolbar controls are filled in or disabled. From then on the player's callbacks
 * keep the page, zoom, bookmark and audio controls in step and store the page being read. A failed
 * save is remembered in lastSaveFailed_, which decides whether shouldClose has to ask.
 */
#include "app/shell/DIDAZView.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Config/LMHTTPConfig.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/Provider/LMDocumentProvider.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/lumPDFPlayer.h"
#include "app/panels/DIDAZThumbnailView.h"
#include "app/shell/AppURL.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/DocumentConfig.h"
#include "app/shell/DocumentController.h"
#include "app/shell/WindowController.h"
#include "platform/app/Alert.h"
#include "platform/app/FilePanel.h"
#include "platform/base/Bundle.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Paths.h"
#include "platform/view/Button.h"
#include "platform/view/Label.h"
#include "platform/view/TextField.h"

// The protected, damaged, download and unsaved texts are endings, not whole messages: the alerts
// put the quoted title straight in front of them, so their first characters must fit after a
// closing quote.
const char *const DIDAZView::protectedText = "(은)는 보호되어 있습니다. 문서 열람 암호를 입력하세요.";
const char *const DIDAZView::downloadFailedText = " could not be downloaded, so it cannot be opened.";
const char *const DIDAZView::wrongPasswordText = "The password was wrong. Try again.";
const char *const DIDAZView::damagedText =
    "(은)는 손상되었거나 문서 형식이 틀립니다. 그래서, 문서 열람을 할 수 없습니다.";

const char *const DIDAZView::unsavedText = ": the last save failed. Do you want to save the changes?";
const char *const DIDAZView::unsavedInformativeText = "Your changes will be lost if you don't save them.";

// Returns null when the resource is missing or cannot be read; the read is given a limit of 4 MiB
// (4 shifted left by 20 bits).
plat::ImageRef appIcon() {
  std::string path = plat::Bundle::main().pathForResource("AppIcon", "png", "app");
  if (path.empty()) return nullptr;
  std::optional<std::string> bytes = plat::FileManager::read(path, 4u << 20);
  return bytes ? plat::Image::decode(*bytes) : nullptr;
}

namespace {

// The controls are held weakly, so one that no longer exists is skipped.
template <class T> void enable(const std::weak_ptr<T> &control, bool on) {
  if (auto c = control.lock()) c->setEnabled(on);
}
void enableField(const std::weak_ptr<plat::TextField> &field, bool on) {
  if (auto f = field.lock()) f->setEditable(on);
}
// The cast cuts the fraction off rather than rounding: a scale of 1.259 shows as "125%".
std::string percentZoom(double scale) { return std::to_string(static_cast<int>(scale * 100)) + "%"; }

// The open is reported before its first page has loaded, and the player
// takes no page change until it has: a page asked for is asked again until
// then, unless the reader has moved meanwhile.
constexpr int gotoAfterOpenTries = 100;

} // namespace

DIDAZView::~DIDAZView() = default;

// Null only lets go of the document, without closing its player; closeView does that. Passing the
// document already shown opens it again, which is how the password prompt retries.
void DIDAZView::setDocument(const std::shared_ptr<DIDAZDocument> &document) {
  if (!document) {
    zodoc.reset();
    return;
  }
  if (zodoc && zodoc->player()) {
    zodoc->player()->closeDocument(true);
    // The same document must keep its player, because openDoc returns at once without one; a
    // different document leaves the old one without a player.
    if (zodoc != document) zodoc->setPlayer(nullptr);
  }
  zodoc = document;
  openDoc();
}

void DIDAZView::openDoc() {
  std::shared_ptr<DIDAZDocument> d = zodoc;
  if (!d || !d->player()) return;
  // Cleared for each open, so that openResult cannot blame an earlier download for a new failure.
  downloadFailure_.clear();
  std::shared_ptr<LMHTTPConfig> http = LMHTTPConfig::defaultConfig();
  // The view's flags say what is wanted and the configuration what is disabled, hence the
  // negations. They have to be set before the open starts, and stateDefault puts them back once
  // the result is in.
  http->setDisableFileSave(!fileSave);
  http->setDisableFastOpen(!fastOpen);
  http->setDisableHTTPHeaderRequest(!headerRequest);
  http->setDownloadFileURL(downloadFileURL);
  // Remote documents are fetched with the server's certificate checked.
  http->setValidatesSecureCertificateHTTPS(true);

  auto config = std::make_shared<LMPageConfig>();
  d->setConfig(config);
  config->setPagingEnabled(true);
  // Our engine draws the pages; there is no platform renderer here.
  config->setZpdfPageRenderingWithCoreGraphic(false);
  config->setInitPageNo(1);
  config->setDisplayPageCount(1);
  config->setBackgroundColor(plat::Color::gray(1.0 / 3));
  config->setBlankPageCount(1);
  config->setPageFittingStyle(1);
  config->setPageReadDirectionStyle(1);
  config->setPageScrollDirectionStyle(0);
  config->setReservePageCount(3);
  config->setEnableDoubleTouchTapEvent(true);
  config->setTextSelectionByDoubleTapEvent(true);
  config->setEnableAudioesAutoPlayFocusPageSynchronize(true);
  // This later call settles the starting page: the one remembered for this path, or 1 when none
  // was stored.
  config->setInitPageNo(d->initPageNo());

  auto provider = std::make_shared<LMDocumentProvider>();
  provider->setPath(d->path());
  provider->setSuperview(std::static_pointer_cast<UIView>(shared_from_this()));
  provider->setConfig(config);
  // Empty on a first attempt unless a password was set beforehand; the password prompt stores its
  // answer in the document and comes back through here.
  provider->setPassword(d->password());

  // Shared by every run of the completion below, so the delayed page change happens once per open
  // even if the result is reported again. A new open gets a new flag.
  auto moved = std::make_shared<bool>(false);
  std::weak_ptr<DIDAZView> weakSelf = std::static_pointer_cast<DIDAZView>(shared_from_this());
  // The completion holds the view strongly, so the view is still there when the result arrives.
  // The document is held weakly, since it owns the player that is given this callback.
  std::shared_ptr<DIDAZView> self = std::static_pointer_cast<DIDAZView>(shared_from_this());
  std::weak_ptr<DIDAZDocument> weakDoc = d;
  d->player()->openWithDocProvider(
      provider, [self, weakDoc, moved](const std::shared_ptr<lumPDFPlayer> &player, int code) {
        plat::log::printf(plat::LogLevel::Info, "openWithDocProvider %ld", static_cast<long>(code));
        // The controls and alerts belong to the main thread, so the whole handling of the result
        // is posted there.
        plat::MainLoop::main().post([self, weakDoc, moved, player, code] {
          self->updateBookmark();
          self->openResult(code);
          self->stateDefault();
          std::shared_ptr<DIDAZDocument> doc = weakDoc.lock();
          // The result may also belong to a document that has been released or replaced meanwhile;
          // the page field and mode buttons are then disabled as after a failure.
          if (code != 0 || !doc || doc != self->zodoc) {
            enableField(self->textGoPage, false);
            for (const auto *b : {&self->autoPlay, &self->inkButton, &self->onePageViewItem, &self->twoPageViewItem,
                                  &self->oneContinousPageViewItem, &self->twoContinousPageViewItem})
              enable(*b, false);
            return;
          }
          if (auto l = self->textCountPage.lock()) l->setText("/ " + std::to_string(player->pageCount()));
          if (auto f = self->textGoPage.lock()) f->setText(std::to_string(player->currentPageNo()));
          enableField(self->textGoPage, true);
          std::shared_ptr<LMScrollView> scroll = player->scrollView();
          if (auto f = self->textZoom.lock()) f->setText(percentZoom(scroll ? scroll->zoomScale() : 1));
          enableField(self->textZoom, true);
          // Drawing depends on the document's permission to add content, while the auto play and
          // page mode buttons are enabled for any opened document.
          enable(self->inkButton, player->isAddAble());
          for (const auto *b : {&self->autoPlay, &self->onePageViewItem, &self->twoPageViewItem,
                                &self->oneContinousPageViewItem, &self->twoContinousPageViewItem})
            enable(*b, true);
          std::weak_ptr<lumPDFPlayer> weakPlayer = player;
          // Taking the page empties configPage, so a page saved for this document cannot be
          // applied a second time. Without one, the delayed block uses the page already shown and
          // passes 0 tries instead of 100.
          std::optional<int> asked = std::exchange(self->configPage, std::nullopt);
          // The flag is shared with the view and stays true while the page change is outstanding;
          // the delayed block clears it when the player is gone or the change was already made.
          std::shared_ptr<bool> pending = self->openGoto;
          *pending = true;
          plat::MainLoop::main().postAfter(0.05, [weakPlayer, moved, asked, pending] {
            std::shared_ptr<lumPDFPlayer> p = weakPlayer.lock();
            if (!p || *moved) {
              *pending = false;
              return;
            }
            *moved = true;
            // Only a page of its own is asked again: the shown page needs no retry.
            gotoWhenFree(weakPlayer, asked.value_or(p->currentPageNo()), p->currentPageNo(),
                         asked ? gotoAfterOpenTries : 0, pending);
          });
        });
      });
  // Called after the open has started and before the posted result is handled, so that configPage
  // is there for the completion to take.
  loadConfig();

  std::shared_ptr<lumPDFPlayer> player = d->player();
  // The player keeps these handlers, so they hold the view and document weakly; strong references
  // would let the player keep its own owner alive. Each handler gives up when its view is gone.
  player->setChangedPage([weakSelf, weakDoc](int page) {
    std::shared_ptr<DIDAZView> v = weakSelf.lock();
    std::shared_ptr<DIDAZDocument> doc = weakDoc.lock();
    if (!v || !doc || !doc->player()) return;
    v->updateBookmark();
    if (auto l = v->textCountPage.lock()) l->setText("/ " + std::to_string(doc->player()->pageCount()));
    if (auto f = v->textGoPage.lock()) f->setText(std::to_string(doc->player()->currentPageNo()));
    // Each page change updates the remembered page, so the next open of the same path starts here.
    doc->setInitPageNo(page);
    if (auto t = v->thumbView.lock()) t->didChangePageNo(page);
  });
  player->setChangedZoom([weakSelf](const std::shared_ptr<LMTouchCoordination> &touch) {
    std::shared_ptr<DIDAZView> v = weakSelf.lock();
    if (!v || !touch) return;
    if (auto f = v->textZoom.lock()) f->setText(percentZoom(touch->scale()));
  });
  player->setTouchOneTap([weakSelf](const std::shared_ptr<LMTouchCoordination> &touch) {
    if (std::shared_ptr<DIDAZView> v = weakSelf.lock()) v->touchOneTap(touch);
  });
  player->setAudioPlayFinished([weakSelf](int) {
    std::shared_ptr<DIDAZView> v = weakSelf.lock();
    if (!v) return;
    // Playing has ended, so the button is switched off here without asking the player.
    if (auto b = v->autoPlay.lock()) b->setState(0);
    v->pushState(2, 5);
  });
  player->setAudioStateChanged([weakSelf, weakDoc](int, int state) {
    std::shared_ptr<DIDAZView> v = weakSelf.lock();
    std::shared_ptr<DIDAZDocument> doc = weakDoc.lock();
    if (!v || !doc || !doc->player()) return;
    // The button follows the player's auto play setting, not the reported state. With auto play
    // off no state is pushed on; with it on, only states 2 and 3 are.
    const bool on = doc->player()->getEnableAudioesAutoPlay();
    if (auto b = v->autoPlay.lock()) b->setState(on ? 1 : 0);
    if (!on) return;
    if (state == 2) v->pushState(2, 3, "play_state");
    else if (state == 3) v->pushState(2, 4, "pause_state");
  });
}

void DIDAZView::loadConfig() {
  if (!zodoc || !zodoc->player()) return;
  // Reset before the early returns below, so a page left from the previous document is not used
  // for this one.
  configPage.reset();
  std::string id = zodoc->player()->getDocID();
  // The player may have no identifier yet; the one computed from the path stands in for it.
  if (id.empty()) id = lm::docID(zodoc->path());
  // The identifier becomes a folder name under the caches directory. A slash, "." or ".." would
  // lead to some other folder, so such an identifier gets no cache folder and no saved page.
  if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") return;
  cache = plat::Paths::join(plat::Paths::caches(), id);
  plat::FileManager::createDirectory(cache, true);
  configPath = plat::Paths::join(cache, "documentConfig.plist");
  if (std::optional<int> page = DocumentConfig::recentlyPageNo(configPath)) {
    // The page asked for is one less than the stored number: a stored 8 asks for 7. It is kept as
    // well as requested at once, because the player may not take a page change this early and the
    // completion then asks again.
    configPage = *page - 1;
    zodoc->player()->gotoPage(*page - 1, [](int) {});
  }
}

bool DIDAZView::openResult(int code) {
  std::shared_ptr<DIDAZDocument> d = zodoc;
  if (!d) return true;
  if (code == 0) {
    std::shared_ptr<Document> doc = d->doc();
    std::string url = doc ? doc->fileURL() : std::string();
    // Each address is listed once, in the order of first opening; with no Document attached the
    // entry is an empty string.
    if (std::find(history.begin(), history.end(), url) == history.end()) history.push_back(url);
    if (pdfOpen_Success) pdfOpen_Success();
    return true;
  }
  std::shared_ptr<DIDAZView> self = std::static_pointer_cast<DIDAZView>(shared_from_this());
  // 3 and 5 are the model's codes of a user password, 4 the engine's.
  if (code == 3 || code == 4 || code == 5) {
    // A password tried already was not the right one: the prompt says so.
    const bool wrong = !d->password().empty();
    // The alert is posted rather than run here, so the completion that called this can first reset
    // the open flags and disable the controls instead of waiting behind a modal dialog. Whether
    // the password was wrong is worked out beforehand, as the prompt replaces it.
    plat::MainLoop::main().post([self, d, wrong] {
      plat::Alert alert;
      alert.setMessageText("'" + d->title() + "'" + plat::localized(protectedText));
      if (wrong) alert.setInformativeText(plat::localized(wrongPasswordText));
      alert.addButtonWithTitle(plat::localized("OK"));
      alert.addButtonWithTitle(plat::localized("NO"));
      alert.setIcon(appIcon());
      auto field = plat::TextField::create({0, 0, 200, 24});
      field->setSecure(true);
      alert.setAccessoryView(field);
      if (alert.runModal() == plat::Alert::AlertFirstButtonReturn) {
        d->setPassword(field->text());
        // Reopens only if the view still shows this document, as it may have changed while the
        // alert was up. An empty answer is stored too, and the next prompt then does not call it
        // wrong.
        if (self->zodoc == d) self->setDocument(d);
      } else {
        self->closeAfterAlert();
      }
    });
    return true;
  }
  // The cut at 400 bytes can fall inside a character: 133 three-byte characters take 399, leaving
  // one stray byte of the next. The UTF-8 step therefore comes after the cut. The alert gets its
  // own copy, since another open clears the member.
  const std::string download = lm::validUtf8(downloadFailure_.substr(0, 400));
  plat::MainLoop::main().post([self, d, download] {
    plat::Alert alert;
    // A download that failed says why, not that the document is damaged.
    if (download.empty()) {
      alert.setMessageText("'" + d->title() + "'" + plat::localized(damagedText));
    } else {
      alert.setMessageText("'" + d->title() + "'" + plat::localized(downloadFailedText));
      alert.setInformativeText(plat::localized(download));
    }
    alert.addButtonWithTitle(plat::localized("OK"));
    alert.setIcon(appIcon());
    alert.runModal();
    self->closeAfterAlert();
  });
  return true;
}

void DIDAZView::closeAfterAlert() {
  std::weak_ptr<WindowController> c = windowController;
  // Closing is left to a later turn of the main loop, after the alert has returned. The weak
  // reference makes this do nothing if the window has gone by then.
  plat::MainLoop::main().postAfter(0.3, [c] {
    if (std::shared_ptr<WindowController> controller = c.lock()) controller->openFailed();
  });
}

// The open options hold for one open only; restoring them after each result, good or bad, keeps
// one document's settings from reaching the next.
void DIDAZView::stateDefault() {
  fastOpen = true;
  headerRequest = true;
  fileSave = false;
  downloadFileURL.reset();
}

// Reuses the same document and player, so the password and the remembered page carry over to the
// new open.
void DIDAZView::reload() {
  if (!zodoc || !zodoc->player()) return;
  zodoc->player()->closeDocument(true);
  openDoc();
}

void DIDAZView::closeView() {
  if (!zodoc || !zodoc->player()) return;
  zodoc->player()->closeDocument(true);
  // With the player gone the other methods take their early exits: saving returns false,
  // shouldClose returns true and the page number is 0.
  zodoc->setPlayer(nullptr);
}

void DIDAZView::alertSaveFailed(const std::string &where, const std::string &why) {
  plat::Alert alert;
  alert.setAlertStyle(plat::AlertStyle::Critical);
  alert.setMessageText(plat::localized("The document could not be saved."));
  // Paths and reasons need not be valid UTF-8, so both are converted for display; the reason goes
  // on a second line when there is one.
  alert.setInformativeText(lm::validUtf8(where) + (why.empty() ? std::string() : "\n" + lm::validUtf8(why)));
  alert.addButtonWithTitle(plat::localized("OK"));
  alert.runModal();
}

bool DIDAZView::saveDocument() {
  if (!zodoc || !zodoc->player()) return false;
  // The result is kept for shouldClose: a failure makes closing ask, and a later successful save
  // lifts that again.
  lastSaveFailed_ = !zodoc->save();
  if (lastSaveFailed_) alertSaveFailed(zodoc->path(), zodoc->saveFailureReason());
  return !lastSaveFailed_;
}

bool DIDAZView::saveDocumentAs() {
  if (!zodoc || !zodoc->player()) return false;
  plat::SavePanel panel;
  panel.setAllowedFileTypes({"pdf"});
  // The panel opens in the document's own folder.
  if (std::optional<std::string> own = appurl::filePath(zodoc->documentURL())) {
    panel.setDirectory(plat::Paths::parent(*own));
    panel.setNameFieldStringValue(plat::Paths::lastComponent(*own));
  }
  // Cancelling returns before lastSaveFailed_ is touched, so an earlier failed save still makes
  // closing ask.
  if (panel.runModal() != plat::SavePanel::ModalResponseOK || panel.path().empty()) return false;
  const std::string url = appurl::fileURL(panel.path());
  lastSaveFailed_ = !zodoc->writeToURL(url);
  if (lastSaveFailed_) {
    alertSaveFailed(panel.path(), zodoc->saveFailureReason());
    return false;
  }
  // The document goes on in this window under its new name, as a desktop
  // Save As does: the window takes the copy, no second window opens.
  if (std::shared_ptr<WindowController> c = windowController.lock()) RWDocumentManager::share().setFocusController(c);
  // The focus controller must be set before this call, since it names the window that takes the
  // copy.
  DIDAZDocumentController::sharedDocumentController().openDocumentWithContentsOfURL(url, true);
  // Cleared right after the call so that documents opened later do not land in this window.
  RWDocumentManager::share().setFocusController(nullptr);
  return true;
}

// Asks only after a failed save; otherwise closing goes ahead at once. True lets the window close,
// false keeps it open.
bool DIDAZView::shouldClose() {
  if (!lastSaveFailed_ || !zodoc || !zodoc->player()) return true;
  plat::Alert alert;
  alert.setAlertStyle(plat::AlertStyle::Warning);
  alert.setMessageText("'" + zodoc->title() + "'" + plat::localized(unsavedText));
  alert.setInformativeText(plat::localized(unsavedInformativeText));
  alert.addButtonWithTitle(plat::localized("Save"));
  alert.addButtonWithTitle(plat::localized("Cancel"));
  alert.addButtonWithTitle(plat::localized("Don't Save"));
  // The file itself could not be written: a copy elsewhere may be.
  alert.addButtonWithTitle(plat::localized("Save As..."));
  alert.setIcon(appIcon());
  // The return codes follow the order in which the buttons were added, so that order and these
  // cases must change together: Save is first, Cancel second, Don't Save third, and Save As is the
  // third code plus one. Cancel ends in the default case.
  switch (alert.runModal()) {
  // Closes only if this new attempt succeeds; a second failure shows its alert and keeps the
  // window.
  case plat::Alert::AlertFirstButtonReturn: return saveDocument();
  case plat::Alert::AlertThirdButtonReturn + 1:
    // The window goes on with the copy when it was written; it stays open.
    saveDocumentAs();
    return false;
  case plat::Alert::AlertThirdButtonReturn:
    // The player saves a changed document as it closes: not this one.
    if (const std::shared_ptr<LMPageConfig> &config = zodoc->config()) config->setNoSave(true);
    // The changes have been given up, so asking again before the window is gone finds nothing to
    // warn about.
    lastSaveFailed_ = false;
    return true;
  default: return false;
  }
}

// 0 means that no document is open here, as real pages start at 1.
int DIDAZView::currentPageNo() const { return zodoc && zodoc->player() ? zodoc->player()->currentPageNo() : 0; }

std::string DIDAZView::docId() const { return zodoc && zodoc->player() ? zodoc->player()->getDocID() : std::string(); }

void DIDAZView::updateBookmark() {
  std::shared_ptr<plat::View> mark = imgBookmark.lock();
  if (!mark) return;
  bool has = zodoc && zodoc->player() && zodoc->player()->getBookmark(zodoc->player()->currentPageNo());
  // Two conditions must hold for the image to show: marks are switched on through setBookmarkShow
  // and the current page has one. It has to be worked out again whenever the page, the document or
  // that switch changes.
  mark->setHidden(bookmarkHidden_ || !has);
}

void DIDAZView::setBookmarkShow(bool show) {
  bookmarkHidden_ = !show;
  updateBookmark();
  setNeedsDisplay();
}
