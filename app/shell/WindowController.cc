/*
 * Builds a document window in code and drives it through open, replace, fail and close. An address
 * comes in through setDocument, the application document is built in queued jobs, setPDFDocument
 * gives it to the view, and the view's success callback runs opened, which fills the panels and
 * permissions. Replacing a document keeps the former one until the new one opens, so that
 * openFailed can restore it. Work queued or stored for later holds the controller weakly and looks
 * it up again when it runs. Call windowDidLoad once after create; remove undoes its registration
 * and observing.
 */
#include "app/shell/WindowController.h"

#include <algorithm>
#include <any>
#include <array>
#include <map>
#include <utility>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/lumPDFPlayer.h"
#include "app/panels/DIDAZColorWell.h"
#include "app/panels/DIDAZThumbnailView.h"
#include "app/panels/ZOAnnotationsView.h"
#include "app/panels/ZOBookmarksView.h"
#include "app/panels/ZOOutlinesView.h"
#include "app/panels/ZOTextSearchView.h"
#include "app/shell/AppURL.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/DIDAZView.h"
#include "app/shell/DocumentController.h"
#include "app/window/WindowActionNames.h"
#include "app/window/ZOColorPickerAnnotationAccessoryView.h"
#include "app/window/ZOStateView.h"
#include "platform/app/Application.h"
#include "platform/app/ColorPanel.h"
#include "platform/app/DocumentController.h"
#include "platform/app/TabView.h"
#include "platform/base/Bundle.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Paths.h"
#include "platform/view/Button.h"
#include "platform/view/Event.h"
#include "platform/view/Label.h"
#include "platform/view/ProgressIndicator.h"
#include "platform/view/TextField.h"

//----- making the window

std::shared_ptr<WindowController> WindowController::create() {
  // The controller must already be owned by a shared_ptr here, because wireParts and wirePresenter
  // call shared_from_this; a constructor could not do this work.
  auto c = std::make_shared<WindowController>();
  auto window = std::make_shared<DIDAZWindow>(windowSize);
  c->setWindow(window);
  window->setDelegate(c);

  const double w = windowSize.width, h = windowSize.height;
  auto content = plat::View::create({0, 0, w, h});
  content->setAutoresizingMask(plat::View::flexibleWidth | plat::View::flexibleHeight);
  auto top = plat::View::create({0, 0, w, barHeight});
  top->setAutoresizingMask(plat::View::flexibleWidth);
  top->layer()->setBackgroundColor(plat::Color::gray(0.92));
  content->addSubview(top);

  double x = 8;
  // Lays controls from left to right with a gap of 6, so the order of the calls is the order on
  // screen. The page field starts at 8 and is 48 wide, so the count label starts at 62, the zoom
  // field at 124 and the first button at 186.
  auto place = [&](const std::shared_ptr<plat::View> &v, double width) {
    v->setFrame({x, 4, width, barHeight - 8});
    top->addSubview(v);
    x += width + 6;
  };
  c->pageField = plat::TextField::create();
  c->pageField->setEditable(false);
  place(c->pageField, 48);
  c->countLabel = plat::Label::create();
  place(c->countLabel, 56);
  c->zoomField = plat::TextField::create();
  c->zoomField->setEditable(false);
  place(c->zoomField, 56);
  // Each button's tool tip names its command.
  const std::pair<const char *, const char *> barButtons[] = {{"Ink", "Ink"},
                                                              {"Auto", "Auto Play"},
                                                              {"1", "Single Page"},
                                                              {"2", "Two Pages"},
                                                              {"1+", "Single Page Continuous"},
                                                              {"2+", "Two Pages Continuous"}};
  // The position in this table is the button's index in buttons, which the code below and the
  // wiring use by number: 0 is ink, 1 auto play, 2 to 5 the page modes. A new button belongs at
  // the end, or those numbers must change too. The buttons start disabled, and the keyboard
  // toggles in performWindowAction respect that.
  for (const auto &[title, tip] : barButtons) {
    auto b = plat::Button::create();
    b->setTitle(plat::localized(title));
    b->setToolTip(plat::localized(tip));
    b->setEnabled(false);
    b->setButtonType(plat::Button::pushOnPushOff);
    place(b, 40);
    c->buttons.push_back(b);
  }
  c->buttons[1]->setButtonType(plat::Button::momentaryLight);
  c->blackButton = plat::Button::create();
  c->blackButton->setTitle(plat::localized("Black"));
  c->blackButton->setToolTip(plat::localized("Black Screen"));
  c->blackButton->setButtonType(plat::Button::pushOnPushOff);
  place(c->blackButton, 48);
  // The bar's right edge is at w - 168 + 160, which is 892 of 900. The flexible left margin keeps
  // that gap of 8 when the window is resized.
  c->bar = plat::ProgressIndicator::create({w - 168, 10, 160, 12});
  c->bar->setAutoresizingMask(plat::View::flexibleLeftMargin);
  c->bar->setHidden(true);
  top->addSubview(c->bar);
  window->progressBar = c->bar;

  // The column comes first because each panel takes its frame from the column's tab view, and the
  // document view takes its own from the document area.
  c->column = SideColumn::create({0, barHeight, w, h - barHeight});
  c->column->setPanel(SideColumn::thumbnails, DIDAZThumbnailView::create(c->column->tapView()->contentRect()));
  c->column->setPanel(SideColumn::outline, ZOOutlinesView::create(c->column->tapView()->contentRect()));
  c->column->setPanel(SideColumn::annotations, ZOAnnotationsView::create(c->column->tapView()->contentRect()));
  content->addSubview(c->column->splitView());
  const plat::Rect area = c->column->documentArea()->bounds();
  c->pdfView = DIDAZView::create(area);
  c->pdfView->setAutoresizingMask(plat::View::flexibleWidth | plat::View::flexibleHeight);
  c->pdfView->setBackgroundColor(plat::Color::gray(1.0 / 3));
  c->column->documentArea()->addSubview(c->pdfView);
  // This reads the slot filled a few lines above, so the thumbnails panel must be set before it.
  // The view holds it weakly; the column keeps the panel.
  c->pdfView->thumbView =
      std::dynamic_pointer_cast<DIDAZThumbnailView>(c->column->panel(SideColumn::thumbnails).panelView());
  c->pdfView->textGoPage = c->pageField;
  c->pdfView->textCountPage = c->countLabel;
  c->pdfView->textZoom = c->zoomField;
  c->pdfView->inkButton = c->buttons[0];
  c->pdfView->autoPlay = c->buttons[1];
  c->pdfView->onePageViewItem = c->buttons[2];
  c->pdfView->twoPageViewItem = c->buttons[3];
  c->pdfView->oneContinousPageViewItem = c->buttons[4];
  c->pdfView->twoContinousPageViewItem = c->buttons[5];
  c->pdfView->attachFields();
  c->pdfView->awakeFromNib();
  // wireParts creates windowCommands, and wirePresenter adds its callbacks to that object, so the
  // two calls cannot change places.
  c->wireParts();
  c->wirePresenter(*top);
  window->setContentView(content);
  return c;
}

// The cast gives null when the search slot holds some other kind of panel, so callers test the
// result before using it.
ZOTextSearchView *WindowController::searchPanel() const {
  return dynamic_cast<ZOTextSearchView *>(&column->panel(SideColumn::search));
}

std::shared_ptr<DIDAZWindow> WindowController::didazWindow() const {
  return std::dynamic_pointer_cast<DIDAZWindow>(window());
}

void WindowController::wireParts() {
  // The callbacks below are stored in objects that the controller owns. A shared pointer captured
  // in them would form a cycle and the window's controller would never be freed.
  std::weak_ptr<WindowController> weak = std::static_pointer_cast<WindowController>(shared_from_this());
  // Looks the player up at each call and does not keep it, so the commands follow the window to a
  // new document. It gives null while the window has no document.
  auto player = [weak]() -> std::shared_ptr<lumPDFPlayer> {
    std::shared_ptr<WindowController> c = weak.lock();
    return c && c->pdfDoc_ ? c->pdfDoc_->player() : nullptr;
  };
  // The player lays its pages out again for the new width.
  column->setReloadDocumentView([player, weak] {
    if (std::shared_ptr<lumPDFPlayer> p = player()) p->reload();
    if (std::shared_ptr<WindowController> c = weak.lock()) c->pdfView->showZoomWhenSettled();
  });
  std::shared_ptr<ZOTextSearchView> search = ZOTextSearchView::create(column->tapView()->contentRect());
  search->redrawDocumentView = [weak] {
    if (std::shared_ptr<WindowController> c = weak.lock()) c->pdfView->setNeedsDisplay();
  };
  column->setPanel(SideColumn::search, search);

  windowCommands = std::make_shared<WindowCommands>();
  WindowCommands &cmd = *windowCommands;
  cmd.player = player;
  cmd.config = [weak]() -> std::shared_ptr<LMPageConfig> {
    std::shared_ptr<WindowController> c = weak.lock();
    return c && c->pdfDoc_ ? c->pdfDoc_->config() : nullptr;
  };
  cmd.reload = [player, weak] {
    if (std::shared_ptr<lumPDFPlayer> p = player()) p->reload();
    if (std::shared_ptr<WindowController> c = weak.lock()) c->pdfView->showZoomWhenSettled();
  };
  cmd.pageDisplay = [weak](int mode) {
    if (auto c = weak.lock()) c->pageDisplay(mode);
  };
  cmd.setFocusController = [weak](bool on) {
    std::shared_ptr<WindowController> c = weak.lock();
    if (!c) return;
    RWDocumentManager &registry = RWDocumentManager::share();
    // Switching off clears the focus only if this window holds it, so a window leaving late does
    // not take it from another one.
    if (on) registry.setFocusController(c);
    else if (registry.focusController() == c) registry.setFocusController(nullptr);
  };
  cmd.openURL = [](const std::string &url) {
    DIDAZDocumentController::sharedDocumentController().openDocumentWithContentsOfURL(url, true);
  };
  cmd.window = window();
  // The bar shows 1, 2, 1+, 2+, while modeButtons is indexed by mode: one page, continuous one
  // page, two pages, continuous two pages. That is why buttons 4 and 3 are swapped here.
  // performWindowAction indexes this list with the same numbers 0 to 3.
  cmd.modeButtons = {buttons[2], buttons[4], buttons[3], buttons[5]};
  const std::array<int, 4> modeOf = {WindowCommands::onePageMode, WindowCommands::twoPageMode,
                                     WindowCommands::contiuousOnePageMode, WindowCommands::contiuousTwoPageMode};
  // modeOf is in bar order, and i + 2 skips the ink and auto play buttons. For i = 1 the button is
  // number 3, "2", and its mode is twoPageMode.
  for (std::size_t i = 0; i < 4; ++i) {
    const int mode = modeOf[i];
    buttons[i + 2]->setAction(windowaction::kPageMode, [weak, mode](plat::Control &sender) {
      if (auto c = weak.lock()) c->windowCommands->pageMode(mode, static_cast<plat::Button &>(sender));
    });
  }
  buttons[0]->setAction(windowaction::kInk, [weak](plat::Control &sender) {
    if (auto c = weak.lock()) c->windowCommands->ink(static_cast<plat::Button &>(sender));
  });
  blackButton->setAction(windowaction::kBlackScreen, [weak](plat::Control &sender) {
    if (auto c = weak.lock()) c->windowCommands->blackScreen(static_cast<plat::Button &>(sender));
  });

  windowPrinting = std::make_shared<WindowPrinting>();
  windowPrinting->player = player;
  windowPrinting->window = window();
  wireBookmarks();
}

// Runs at the end of wireParts, since it stores the panel's colour well in windowCommands. Its
// callbacks need just the document view, so they hold that weakly and not the controller.
void WindowController::wireBookmarks() {
  std::shared_ptr<ZOBookmarksView> marks = ZOBookmarksView::create(column->tapView()->contentRect());
  std::weak_ptr<DIDAZView> view = pdfView;
  marks->setBookmarkShow = [view](bool show) {
    if (std::shared_ptr<DIDAZView> v = view.lock()) v->setBookmarkShow(show);
  };
  marks->updateBookmark = [view] {
    if (std::shared_ptr<DIDAZView> v = view.lock()) v->updateBookmark();
  };
  marks->redrawDocumentView = [view] {
    if (std::shared_ptr<DIDAZView> v = view.lock()) v->setNeedsDisplay();
  };
  marks->alertIcon = appIcon;
  windowCommands->bookmarkColorWell = marks->colorPick();
  column->setPanel(SideColumn::bookmarks, marks);
}

ZOBookmarksView *WindowController::bookmarksPanel() const {
  return dynamic_cast<ZOBookmarksView *>(&column->panel(SideColumn::bookmarks));
}

void WindowController::wirePresenter(plat::View &bar) {
  // The state indicator: the newest state's image, left of the progress bar.
  const double side = barHeight - 8;
  // With a bar 900 wide and a side of 24 the indicator starts at 700 and ends at 724, which leaves
  // 8 before the progress bar at 732. A change to the progress bar's width or place must be
  // repeated here.
  stateIndicator = ZOStateView::create({bar.bounds().size.width - 176 - side, 4, side, side});
  stateIndicator->setAutoresizingMask(plat::View::flexibleLeftMargin);
  bar.addSubview(stateIndicator);
  pdfView->stateView = stateIndicator;
  std::weak_ptr<WindowController> weak = std::static_pointer_cast<WindowController>(shared_from_this());
  // Auto play goes back through presenterAction, so the check for an opened document there also
  // covers this route.
  windowCommands->autoPlayAction = [weak] {
    if (auto c = weak.lock()) c->presenterAction(windowaction::kAutoPlay);
  };
  buttons[1]->setAction(windowaction::kAutoPlay, [weak](plat::Control &) {
    if (auto c = weak.lock()) c->windowCommands->autoPlay();
  });
  windowCommands->statePush = [weak](int group, int kind, const std::string &image) {
    if (auto c = weak.lock()) c->stateIndicator->push(group, kind, image);
  };
}

// Changes the view's display settings for one of the four modes; any other number leaves them as
// they are.
void WindowController::pageDisplay(int mode) {
  switch (mode) {
  case WindowCommands::onePageMode: return pdfView->onePage();
  case WindowCommands::contiuousOnePageMode: return pdfView->contiuousOnePage();
  case WindowCommands::twoPageMode: return pdfView->twoPage();
  case WindowCommands::contiuousTwoPageMode: return pdfView->contiuousTwoPage();
  default: return;
  }
}

// The result tells whether the action is known, not whether it did something: onePage with a
// disabled button changes nothing and still returns true. Names not matched here are offered to
// the document view and then to the presenter, and false means that none of them took it.
bool WindowController::performWindowAction(const std::string &action) {
  // A toggle worked from the keyboard: as its click would.
  auto click = [](plat::Button &b) {
    // A click would have flipped the button's state before its action ran, so the state is flipped
    // here first. A disabled button keeps its state, and the caller learns from false that there
    // is nothing to run.
    if (!b.isEnabled()) return false;
    b.setState(b.state() ? 0 : 1);
    return true;
  };
  static const std::map<std::string, int> modes = {{windowaction::kOnePage, 0},
                                                   {windowaction::kContiuousOnePage, 1},
                                                   {windowaction::kTwoPage, 2},
                                                   {windowaction::kContiuousTwoPage, 3}};
  if (auto m = modes.find(action); m != modes.end()) {
    std::shared_ptr<plat::Button> b = windowCommands->modeButtons[m->second].lock();
    if (b && click(*b)) windowCommands->pageMode(m->second, *b);
    return true;
  }
  if (action == windowaction::kBlackScreen) {
    click(*blackButton);
    windowCommands->blackScreen(*blackButton);
    return true;
  }
  if (action == windowaction::kInk) {
    if (click(*buttons[0])) windowCommands->ink(*buttons[0]);
    return true;
  }
  if (action == windowaction::kFitToWidth) return windowCommands->fitToWidth(), true;
  if (action == windowaction::kFitToHeight) return windowCommands->fitToHeight(), true;
  if (action == windowaction::kReplaceOpen) return windowCommands->replaceOpen(true), true;
  if (action == windowaction::kToggleLeftView) return column->toggleLeftView(), true;
  // When the panel is missing the test fails and the name goes on down the chain, so a find action
  // can then end as unknown.
  if (ZOTextSearchView *s = searchPanel(); s && action == windowaction::kFind) return s->find(this), true;
  if (ZOTextSearchView *s = searchPanel(); s && action == windowaction::kFindNext) return s->findNext(), true;
  if (ZOTextSearchView *s = searchPanel(); s && action == windowaction::kFindPrev) return s->findPrev(), true;
  if (action == windowaction::kToggleFullScreen) return window()->toggleFullScreen(), true;
  if (action == windowaction::kPrintDocument) return printDocument(), true;
  if (ZOBookmarksView *b = bookmarksPanel(); b && action == windowaction::kAddBookmark) return b->addItem(), true;
  if (pdfView->performViewAction(action)) return true;
  if (presenterAction(action)) return true;
  return false;
}

// Returns true for each presenter name even when no document is open and nothing is run, so the
// caller treats the key as handled.
bool WindowController::presenterAction(const std::string &action) {
  // Escape also runs with no document: it may end the presentation.
  DIDAZView &v = *pdfView;
  if (action == windowaction::kPresenterEscape) return v.presenterEscape(), true;
  const bool opened = pdfDoc_ && pdfDoc_->player() && pdfDoc_->player()->isOpened();
  // Both arms of the conditional are void, which lets one line either run the command or do
  // nothing and then return true.
  if (action == windowaction::kPresenterMenu) return opened ? v.presenterMenu() : void(), true;
  if (action == windowaction::kSelectKeyboardMode) return opened ? v.selectKeyboardMode() : void(), true;
  if (action == windowaction::kSelectTouchMode) return opened ? v.selectTouchMode() : void(), true;
  if (action == windowaction::kSelectAnnotationMode) return opened ? v.selectAnnotationMode() : void(), true;
  if (action == windowaction::kAutoPlay) return opened ? v.autoPlayToggle() : void(), true;
  return false;
}

void WindowController::printDocument() {
  // Ctrl+P reaches here as the menu item would, which hides for a document
  // that forbids printing.
  if (!pdfDoc_ || !pdfDoc_->allowsPrinting()) return;
  windowPrinting->printDocument();
}

void WindowController::windowDidLoad(const std::shared_ptr<Document> &document) {
  std::shared_ptr<WindowController> self = std::static_pointer_cast<WindowController>(shared_from_this());
  if (std::shared_ptr<DIDAZWindow> w = didazWindow()) w->awakeFromNib();
  if (document) RWDocumentManager::share().setValue(self, *document);
  plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
  std::weak_ptr<WindowController> weak = self;
  // The observer names no sender, so each window hears the downloads of all windows; the handlers
  // sort them out with ownsDownload. The observations are kept in observing until remove clears
  // them. A second call of windowDidLoad would add a second set.
  auto observe = [&](const char *name, void (WindowController::*handler)(const plat::Notification &)) {
    observing.push_back(centre.addObserver(name, nullptr, [weak, handler](const plat::Notification &n) {
      if (std::shared_ptr<WindowController> c = weak.lock()) ((*c).*handler)(n);
    }));
  };
  observe(lmnote::kFastOpenStart, &WindowController::fastOpenStart);
  observe(lmnote::kFastOpenEnd, &WindowController::fastOpenEnd);
  observe(lmnote::kOpenProgress, &WindowController::openProgress);
  observe(lmnote::kDownloadOpenStart, &WindowController::downloadOpenStart);
  observe(lmnote::kDownloadOpenEnd, &WindowController::downloadOpenEnd);
  column->listTitle()->setText(column->toolTip(SideColumn::thumbnails));
  pdfView->windowController = self;
}

//----- documents

void WindowController::setDocument(const std::shared_ptr<Document> &document) {
  if (std::shared_ptr<Document> old = doc.lock()) {
    // A document with the address already shown is ignored and the window keeps the Document it
    // has, so the same file is not loaded again.
    if (document && old->fileURL() == document->fileURL()) return;
    if (old != document) {
      plat::DocumentController::shared().removeDocument(*old);
      // Kept while the new one opens: a failed open comes back to it.
      if (document && !old->fileURL().empty() && pdfDoc_) replaced_ = old;
    }
  }
  if (!document) replaced_.reset();
  doc = document;
  if (!document) {
    pdfView->setDocument(nullptr);
    return;
  }
  const std::string url = document->fileURL();
  // A document with no address has nothing to load: the window holds it, but the progress bar
  // stays as it was and no job starts.
  if (url.empty()) return;
  if (std::shared_ptr<DIDAZWindow> w = didazWindow()) w->setRepresentedURL(url);
  bar->setHidden(false);
  bar->startAnimation();

  std::weak_ptr<WindowController> weak = std::static_pointer_cast<WindowController>(shared_from_this());
  std::shared_ptr<plat::Queue> main = plat::Dispatch::main();
  // Can be called from a background job, so it reaches the window through the main queue alone.
  // The halfway mark has a job of its own and is set before setPDFDocument begins its longer work.
  auto handOver = [weak, main](std::shared_ptr<DIDAZDocument> built) {
    main->async([weak, built] {
      if (std::shared_ptr<WindowController> c = weak.lock()) c->bar->setDoubleValue(50);
    });
    main->async([weak, built] {
      std::shared_ptr<WindowController> c = weak.lock();
      if (!c) return;
      c->setPDFDocument(built);
      c->bar->setDoubleValue(100);
      c->bar->setHidden(true);
    });
  };
  const std::string scheme = appurl::scheme(url);
  if (scheme == "file") {
    std::string path = appurl::filePath(url).value_or("");
    // The file is read away from the main thread. The file's name is posted as the title before
    // the hand-over, so it stands there until opened puts the document's own title in its place.
    plat::Dispatch::global(plat::Qos::Default)->async([weak, main, path, handOver] {
      std::shared_ptr<DIDAZDocument> built = DIDAZDocument::initWithPath(path);
      main->async([weak, path] {
        if (std::shared_ptr<WindowController> c = weak.lock())
          c->window()->setTitle(lm::validUtf8(plat::Paths::lastComponent(path)));
      });
      handOver(built);
    });
  } else if (scheme == "http" || scheme == "https") {
    plat::Dispatch::global(plat::Qos::Default)->async([url, handOver] { handOver(DIDAZDocument::initWithPath(url)); });
  } else if (scheme == "didaz" || scheme == "zopdfs") {
    // The background job only posts to the main queue here, and the document is built there,
    // unlike for the other schemes. It therefore takes main-thread time.
    plat::Dispatch::global(plat::Qos::Default)->async([weak, main, url, handOver] {
      main->async([weak, url, handOver] {
        std::shared_ptr<DIDAZDocument> built = DIDAZDocument::initWithURL(url, url);
        if (std::shared_ptr<WindowController> c = weak.lock()) c->window()->setTitle(built->title());
        handOver(built);
      });
    });
  } else {
    main->async([weak, url] {
      // The address comes from outside and may be very long, so the log gets its first 200 bytes.
      // The closing is queued too, which lets setDocument return before the window goes away.
      plat::log::printf(plat::LogLevel::Warning, "Unknown scheme : %s", url.substr(0, 200).c_str());
      std::shared_ptr<WindowController> c = weak.lock();
      if (!c) return;
      c->bar->setDoubleValue(100);
      c->bar->setHidden(true);
      c->performCloseWindow();
    });
  }
}

// Makes a built document the window's current one. A null document changes nothing. The panels are
// just emptied here; opened fills them once the view reports success.
void WindowController::setPDFDocument(const std::shared_ptr<DIDAZDocument> &document) {
  if (!document) return;
  std::shared_ptr<WindowController> self = std::static_pointer_cast<WindowController>(shared_from_this());
  windowCommands->updateButtonStatePageDisplayMode(WindowCommands::onePageMode);
  pdfDoc_ = document;
  // The panels still show the previous document, so they are cleared before the view gets the new
  // one.
  for (SideColumn::Tab t : {SideColumn::search, SideColumn::bookmarks, SideColumn::outline, SideColumn::thumbnails,
                            SideColumn::annotations})
    column->panel(t).clear();
  std::shared_ptr<Document> d = doc.lock();
  // The window holds its Document weakly, so it may have gone while the file was read. The view is
  // given the built document all the same, without links to a Document or a registry entry.
  if (d) {
    d->setPdfDoc(document);
    document->setDoc(d);
    d->setWindowController(self);
    // A reused window reaches its new document's key now that it can be formed.
    RWDocumentManager::share().updateValue(self, *d);
  }
  std::weak_ptr<WindowController> weak = self;
  // The callback is set before the document is given, so a success reported during setDocument is
  // not missed.
  pdfView->setPdfOpenSuccess([weak] {
    if (std::shared_ptr<WindowController> c = weak.lock()) c->opened();
  });
  pdfView->setDocument(document);
}

void WindowController::opened() {
  std::shared_ptr<DIDAZDocument> d = pdfDoc_;
  if (!d) return;
  // The new document is open, so the former one is let go. From now on openFailed would find
  // nothing to return to and would close the window.
  replaced_.reset();
  window()->setTitle(d->title());
  if (ZOTextSearchView *s = searchPanel()) s->setPdfDoc(d->player());
  if (auto *o = dynamic_cast<ZOOutlinesView *>(&column->panel(SideColumn::outline))) o->setPdfDoc(d->player());
  if (ZOBookmarksView *b = bookmarksPanel()) b->setPdfDoc(d->player());
  if (auto *a = dynamic_cast<ZOAnnotationsView *>(&column->panel(SideColumn::annotations))) a->setPdfDoc(d->player());
  const std::string url = d->documentURL();
  // Only local files enter the recent documents; a document from the network is left out.
  if (appurl::scheme(url) == "file") DIDAZDocumentController::sharedDocumentController().noteNewRecentDocumentURL(url);
  // Printing stays off until the queued job has asked the document, so the previous document's
  // permission does not carry over. The job holds the document itself but the controller weakly.
  printEnabled = false;
  std::weak_ptr<WindowController> weak = std::static_pointer_cast<WindowController>(shared_from_this());
  // The permission is read on the main queue: the player is main-thread only.
  plat::Dispatch::main()->async([weak, d] {
    std::shared_ptr<WindowController> c = weak.lock();
    if (!c) return;
    c->printEnabled = d->allowsPrinting();
    plat::log::printf(plat::LogLevel::Info, "allowsPrinting: %i", c->printEnabled ? 1 : 0);
  });
  saveEnabled = d->allowsSaving();
  plat::log::printf(plat::LogLevel::Info, "allowsSaving: %i", saveEnabled ? 1 : 0);
  startThumbnailsWhenShown(d, thumbnailWaitTurns);
  window()->makeFirstResponder(pdfView.get());
}

// Looks at the page, and if it is not shown yet posts itself with one turn less. The first look is
// immediate; from 250 turns the count reaches 0 after 250 waits of 0.02 s, 5 s in all, and the
// thumbnails then start regardless. With no scroll view they start at once.
void WindowController::startThumbnailsWhenShown(const std::shared_ptr<DIDAZDocument> &document, int turnsLeft) {
  std::shared_ptr<lumPDFPlayer> p = document ? document->player() : nullptr;
  thumbnailsWaiting = false;
  // A new document has replaced this one, so this chain of looks ends here; opened starts another
  // for the new document.
  if (!p || document != pdfDoc_) return;
  std::shared_ptr<LMScrollView> s = p->scrollView();
  if (turnsLeft > 0 && s && !s->pageShown(p->currentPageNo())) {
    thumbnailsWaiting = true;
    std::weak_ptr<WindowController> weak = std::static_pointer_cast<WindowController>(shared_from_this());
    plat::MainLoop::main().postAfter(thumbnailWaitSeconds, [weak, document, turnsLeft] {
      if (std::shared_ptr<WindowController> c = weak.lock()) c->startThumbnailsWhenShown(document, turnsLeft - 1);
    });
    return;
  }
  if (std::shared_ptr<DIDAZThumbnailView> t = pdfView->thumbView.lock()) t->setPdfDoc(p);
}

// Until the document is open its own title is not used, and the caller's display name stands in.
std::string WindowController::windowTitleForDocumentDisplayName(const std::string &displayName) const {
  return pdfDoc_ && pdfDoc_->isOpened() ? pdfDoc_->title() : displayName;
}

bool WindowController::validateToolbarItem(const std::string &identifier) const {
  if (identifier == "docprint") return true;
  // Saving depends on the document's permission, and with no document the item is off. Each other
  // item is on, printing included; printDocument itself checks the permission.
  if (identifier == "docsave") {
    std::shared_ptr<Document> d = doc.lock();
    std::shared_ptr<DIDAZDocument> p = d ? d->pdfDoc() : nullptr;
    return p && p->allowsSaving();
  }
  return true;
}

std::shared_ptr<plat::ProgressIndicator> WindowController::progressBar() const { return bar; }

bool WindowController::saveDocument() { return pdfView->saveDocument(); }
bool WindowController::saveDocumentAs() { return pdfView->saveDocumentAs(); }
void WindowController::reload() { pdfView->reload(); }

//----- progress of this window's own download

std::string WindowController::remoteAddress(const std::string &path) {
  const std::string scheme = appurl::scheme(path);
  if (scheme == "http" || scheme == "https") return path;
  if (scheme == "didaz") return "http" + path.substr(scheme.size());
  if (scheme == "zopdfs") return "https" + path.substr(scheme.size());
  return {};
}

bool WindowController::ownsDownload(const plat::Notification &n) const {
  auto it = n.userInfo.find("url");
  if (it == n.userInfo.end() || !pdfDoc_) return false;
  // The pointer form of any_cast gives null for a value of another type, where the plain form
  // would throw.
  const std::string *url = std::any_cast<std::string>(&it->second);
  return url && !url->empty() && *url == remoteAddress(pdfDoc_->path());
}

// Style 0 is a bar that fills and 1 a spinner. barStyle remembers the choice, and openProgress
// reads it, so change the style through this method and not on the control.
void WindowController::updateProgressBarFrame(int style) {
  if (style == barStyle) return;
  barStyle = style;
  if (style == 0 || style == 1) {
    bar->setStyle(style == 0 ? plat::ProgressIndicator::Style::Bar : plat::ProgressIndicator::Style::Spinning);
    bar->setIndeterminate(style == 1);
  }
}

void WindowController::downloadOpenStart(const plat::Notification &n) {
  if (!ownsDownload(n)) return;
  updateProgressBarFrame(0);
  bar->setHidden(false);
}

void WindowController::openProgress(const plat::Notification &n) {
  // The spinner has no amount to show, so progress is dropped until a download start sets style 0
  // again.
  if (!ownsDownload(n) || barStyle != 0) return;
  std::shared_ptr<float> value = n.objectAs<float>();
  if (!value) return;
  bar->animateToDoubleValue(*value);
  plat::log::printf(plat::LogLevel::Info, "self.progressBar.doubleValue = %f", static_cast<double>(*value));
}

void WindowController::downloadOpenEnd(const plat::Notification &n) {
  if (!ownsDownload(n)) return;
  bar->stopAnimation();
  bar->setHidden(true);
  // A failed download carries its reason: the open's alert says it.
  std::shared_ptr<std::string> why = n.objectAs<std::string>();
  // Called on success too, with an empty text, so that the reason of an earlier failed download
  // does not remain.
  pdfView->setDownloadFailure(why ? *why : std::string());
}

void WindowController::fastOpenStart(const plat::Notification &n) {
  if (!ownsDownload(n)) return;
  updateProgressBarFrame(1);
  bar->setHidden(false);
  bar->startAnimation();
}

void WindowController::fastOpenEnd(const plat::Notification &n) {
  if (!ownsDownload(n)) return;
  bar->stopAnimation();
  bar->setHidden(true);
}

//----- closing

void WindowController::remove() {
  // The observations go first, so that download notifications do not reach a window that is being
  // taken apart.
  observing.clear();
  if (std::shared_ptr<DIDAZWindow> w = didazWindow()) w->stopObserving();
  // A job still sending pages loses its document now.
  windowPrinting->cancelJob("The document was closed while it was printing.");
  // The colour panel is shared by the whole application. It is hidden only while it carries this
  // window's accessory, so another window's use of it is left alone.
  if (windowCommands->annotMakerParam() && plat::ColorPanel::shared().accessoryView() == windowCommands->accessory())
    windowCommands->inkColorPanelHide();
  // A colour change still waiting to recolour dies with the document.
  if (ZOBookmarksView *b = bookmarksPanel()) b->clear();
  pdfView->closeView();
  RWDocumentManager &registry = RWDocumentManager::share();
  std::shared_ptr<WindowController> self = std::static_pointer_cast<WindowController>(shared_from_this());
  if (registry.focusController() == self) registry.setFocusController(nullptr);
  if (std::shared_ptr<Document> d = doc.lock()) registry.removeValueForKey(*d);
}

// The view is asked before anything is taken apart, so a refusal leaves the window fully working.
bool WindowController::windowShouldClose(plat::Window &) {
  if (!pdfView->shouldClose()) return false;
  remove();
  return true;
}

void WindowController::openFailed() {
  // Taken out of the member first, because setDocument below writes replaced_ again. The local
  // pointer also keeps the document alive until the document controller and the window have it
  // back.
  std::shared_ptr<Document> previous = std::move(replaced_);
  replaced_.reset();
  if (!previous) {
    performCloseWindow();
    return;
  }
  std::shared_ptr<WindowController> self = std::static_pointer_cast<WindowController>(shared_from_this());
  plat::DocumentController::shared().addDocument(previous);
  previous->setWindowController(self);
  // The document may still list this window from before it was replaced; adding it again would
  // list it twice.
  const auto &listed = previous->windowControllers();
  if (std::find(listed.begin(), listed.end(), self) == listed.end()) previous->addWindowController(self);
  // Loads the former document again from its address. If that fails as well, replaced_ is empty by
  // then and the window closes, so the two documents cannot keep taking turns.
  setDocument(previous);
  // The document that failed is not one to come back to.
  replaced_.reset();
  RWDocumentManager::share().updateValue(self, *previous);
}

void WindowController::performCloseWindow() {
  std::shared_ptr<plat::Window> w = window();
  // A window that is missing or already hidden is left alone, so a repeated call does nothing. The
  // document controller is told only when the close really took place.
  if (!w || !w->isVisible()) return;
  if (w->performClose()) plat::DocumentController::shared().windowClosed(*w);
}
