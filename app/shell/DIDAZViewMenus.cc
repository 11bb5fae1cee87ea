// The document view's context menus and text commands: speaking, copying
// and deleting what the last ordinary tap touched. There is no dictionary
// service on this desktop, so its item is never offered.
#include <string>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/lumPDFPlayer.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/DIDAZView.h"
#include "app/shell/WindowController.h"
#include "app/window/DIDAZWindow.h"
#include "app/window/WindowActionNames.h"
#include "platform/app/Menu.h"
#include "platform/app/Pasteboard.h"
#include "platform/app/SpeechSynthesizer.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/view/Button.h"
#include "platform/view/Event.h"

namespace {

// Log lines carry at most this much of a selected text.
constexpr std::size_t loggedTextBytes = 1024;

// A missing touch, a touch without text and text without contents all give an empty string, so
// callers that must tell these apart test the touch themselves, as copyText does.
std::string selectedText(const std::shared_ptr<LMTouchCoordination> &touch) {
  std::shared_ptr<LMTextSelection> text = touch ? touch->text() : nullptr;
  return text && text->contents() ? *text->contents() : std::string();
}

// Steps back from the limit over UTF-8 continuation bytes (10xxxxxx) so that no character is
// split. With a three-byte character at bytes 1023 to 1025, byte 1024 is a continuation, so end
// moves to 1023, the lead byte, and 1023 bytes are kept before the ellipsis.
std::string cutForLog(const std::string &text) {
  if (text.size() <= loggedTextBytes) return text;
  std::size_t end = loggedTextBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "…";
}

// Only the title is localised; the action stays the fixed name that performViewAction and
// validateMenuItem compare against.
std::shared_ptr<plat::MenuItem> commandItem(const std::string &title, const std::string &action) {
  auto i = plat::MenuItem::create(plat::localized(title), action);
  return i;
}

} // namespace

// Only the last line replaces touchCoord. Secondary clicks and long touches return before it, so
// the record that the menus and text commands act on survives the click that opens the menu.
void DIDAZView::touchOneTap(const std::shared_ptr<LMTouchCoordination> &touch) {
  if (!touch) return;
  if (touch->gestureType() == LMGestureTypeSecondaryClick) {
    std::shared_ptr<LMTouchCoordination> kept = touchCoord;
    plat::Window *w = window();
    if (!kept || !w) return;
    // The position comes from the new click, while the menu's kind and content come from the kept
    // touch. Without a kept touch no menu opens.
    const plat::Point at = convertPointToView(touch->pointDisplay(), w->contentView().get());
    std::shared_ptr<plat::View> object = kept->objectView();
    plat::View *in = object && object->superview() ? object->superview() : this;
    if (kept->type() == LMTouchCoordinationTypeObject) showMenuAnnotation(kept, at, *in);
    else if (kept->type() == LMTouchCoordinationTypeText) showMenuText(kept, at, *in);
    return;
  }
  if (touch->gestureType() == LMGestureTypeLongTouch) {
    // Touch input, drawing ink, on the page: the colours at the finger.
    std::shared_ptr<plat::Button> ink = inkButton.lock();
    std::shared_ptr<WindowController> c = windowController.lock();
    std::shared_ptr<DIDAZWindow> w = c ? c->didazWindow() : nullptr;
    // w is set only when c is, so c needs no test of its own below.
    if (w && w->acceptsMouseMovedEvents && ink && ink->state() == 1 && touch->type() == LMTouchCoordinationTypePage) {
      const plat::Point p = convertPointToView(touch->pointDisplay(), w->contentView().get());
      c->commands()->inkColorPanelShow(p.x, p.y);
    }
    return;
  }
  touchCoord = touch;
}

namespace {

// The pop-up call takes an event, so a single left click is made up at the given point, which
// touchOneTap has already converted to the content view's coordinates. An empty menu is not shown.
void popUp(DIDAZView &self, const std::shared_ptr<plat::Menu> &menu, plat::Point at, plat::View &inView) {
  if (menu->items().empty()) return;
  plat::Window *w = self.window();
  if (!w) return;
  plat::Event event(plat::EventType::LeftMouseDown, at, 0);
  event.setWindow(w->shared_from_this());
  event.setClickCount(1);
  plat::Menu::popUpContextMenu(menu, event, inView);
}

} // namespace

// The menu stays empty, and popUp then shows nothing, unless the player allows adding and the kept
// annotation is a markup one. The view takes the keyboard focus in either case.
void DIDAZView::showMenuAnnotation(const std::shared_ptr<LMTouchCoordination> &touch, plat::Point at,
                                   plat::View &inView) {
  if (window()) window()->makeFirstResponder(this);
  auto menu = plat::Menu::create();
  std::shared_ptr<lumPDFPlayer> player = zodoc ? zodoc->player() : nullptr;
  std::shared_ptr<LMAnnotation> annotation = touch ? touch->annotation() : nullptr;
  if (player && player->isAddAble() && annotation && annotation->isMarkup())
    menu->addItem(commandItem("Delete", windowaction::kDeleteAnnotation));
  popUp(*this, menu, at, inView);
}

// The touch goes unused here because the commands read touchCoord when they run. The speech
// submenu is added unconditionally, so this menu is never empty.
void DIDAZView::showMenuText(const std::shared_ptr<LMTouchCoordination> &, plat::Point at, plat::View &inView) {
  if (window()) window()->makeFirstResponder(this);
  auto menu = plat::Menu::create();
  auto speaking = plat::Menu::create(plat::localized("Speech"));
  speaking->addItem(commandItem("Start Speaking", windowaction::kStartSpeaking));
  speaking->addItem(commandItem("Stop Speaking", windowaction::kStopSpeaking));
  menu->addSubmenu(speaking);
  std::shared_ptr<lumPDFPlayer> player = zodoc ? zodoc->player() : nullptr;
  if (player && player->isCopyAble()) {
    // "Look Up in Dictionary" would come first; this desktop has no dictionary service.
    menu->addItem(plat::MenuItem::separator());
    menu->addItem(commandItem("Copy", windowaction::kCopyText));
    if (canMarkupAnnotation()) {
      menu->addItem(plat::MenuItem::separator());
      menu->addItem(commandItem("Highlight", windowaction::kHighlightAnnot));
    }
  }
  // Held weakly so that the menu's callback does not keep the view alive; once the view is gone,
  // an update changes nothing.
  std::weak_ptr<DIDAZView> weakSelf = std::static_pointer_cast<DIDAZView>(shared_from_this());
  menu->setOnNeedsUpdate([weakSelf](plat::Menu &m) {
    std::shared_ptr<DIDAZView> v = weakSelf.lock();
    if (!v) return;
    for (const auto &i : m.items()) {
      v->validateMenuItem(*i);
      // One level is enough, since the speech submenu holds plain items only.
      if (i->submenu())
        for (const auto &sub : i->submenu()->items()) v->validateMenuItem(*sub);
    }
  });
  popUp(*this, menu, at, inView);
}

// The result is the enabled state set on the item; the return value is true for every item. Items
// that match neither test keep the state they had.
bool DIDAZView::validateMenuItem(plat::MenuItem &menuItem) const {
  const std::string &title = menuItem.title();
  // Titles were localised when the items were made, so they are compared with the localised
  // strings.
  if (title == plat::localized("Search in Spotlight") || title == plat::localized("Search with Google") ||
      title == plat::localized("Look Up in Dictionary"))
    menuItem.setEnabled(false);
  // Present but unusable where no speech program is installed.
  if (menuItem.action() == windowaction::kStartSpeaking || menuItem.action() == windowaction::kStopSpeaking)
    menuItem.setEnabled(plat::SpeechSynthesizer::isAvailable());
  return true;
}

// The synthesizer is made on first use and then kept, so that stopSpeaking reaches the same one
// that was started.
void DIDAZView::startSpeaking() {
  if (!speech) speech = std::make_shared<plat::SpeechSynthesizer>();
  speech->startSpeakingString(selectedText(touchCoord));
}

void DIDAZView::stopSpeaking() {
  if (speech) speech->stopSpeaking();
}

void DIDAZView::copyText() {
  const std::string text = selectedText(touchCoord);
  plat::log::printf(plat::LogLevel::Info, "self.touchCoord.text.contents %s", cutForLog(text).c_str());
  // Without a text record the clipboard keeps what it had. A record whose contents are missing
  // goes on and puts an empty string there.
  if (!touchCoord || !touchCoord->text()) return;
  plat::Pasteboard &board = plat::Pasteboard::general();
  board.declareTypes({plat::Pasteboard::typeString});
  if (!board.setString(text, plat::Pasteboard::typeString))
    plat::log::printf(plat::LogLevel::Warning, "%s", "copy: the selected text could not be put on the clipboard");
}

void DIDAZView::lookupInDictionary() {
  if (selectedText(touchCoord).empty()) return;
  plat::log::printf(plat::LogLevel::Info, "%s", "lookupInDictionary: no dictionary service on this desktop");
}

void DIDAZView::highlightAnnot() {
  std::shared_ptr<LMMarkupAnnotationParam> param = touchCoord ? touchCoord->annotMakerParam() : nullptr;
  std::shared_ptr<lumPDFPlayer> player = zodoc ? zodoc->player() : nullptr;
  if (!param || !player) return;
  // The touch's own parameter object is changed in place, so its type stays "Highlight" after the
  // insert.
  param->setType("Highlight");
  player->markupAnnotationInsert(param);
}

void DIDAZView::deleteAnnotation() {
  if (std::shared_ptr<LMAnnotation> annotation = touchCoord ? touchCoord->annotation() : nullptr)
    annotation->removeFromPage();
}

// True for a single word: "page" passes, "two pages" does not. Only spaces and newlines count as
// breaks, and an empty selection passes too.
bool DIDAZView::canDefinition() const {
  const std::string text = selectedText(touchCoord);
  return text.find(' ') == std::string::npos && text.find('\n') == std::string::npos;
}
