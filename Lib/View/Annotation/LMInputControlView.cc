/*
 * Moves in-place editing from one text field of a page to the next or the previous. The bar is
 * attached to its editor, initPrev and initNext look up and remember the neighbours of the active
 * view, and prev and next start editing there. Until those lookups have run, prev and next do
 * nothing.
 */
#include "Lib/View/Annotation/LMInputControlView.h"

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/LMAnnotationView.h"
#include "Porter/Shimkit/UIColor.h"
#include "Porter/Shimkit/UIScreen.h"
#include "Porter/Shimkit/UITextField.h"
#include "Porter/Shimkit/UITextView.h"
#include "platform/graphics/Screen.h"
#include "platform/view/Control.h"

std::shared_ptr<LMInputControlView>
LMInputControlView::initWithActiveView(const std::shared_ptr<LMAnnotationView> &activeView,
                                       const std::shared_ptr<plat::View> &inputView) {
  const plat::Rect screen = shimkit::bounds(plat::Screen::main());
  auto bar = std::make_shared<LMInputControlView>(plat::Rect{0, 0, screen.size.width, barHeight});
  bar->activeView_ = activeView;
  bar->setBackgroundColor(UIColor::clear());
  // The two editor classes are tried in turn. Any other view gets no accessory, and inputView_
  // stays empty, so done() then does nothing.
  UITextInput *editor = dynamic_cast<UITextField *>(inputView.get());
  if (!editor) editor = dynamic_cast<UITextView *>(inputView.get());
  if (editor) {
    editor->setInputAccessoryView(bar);
    bar->inputView_ = inputView;
  }
  return bar;
}

std::shared_ptr<LMAnnotationView> LMInputControlView::neighbour(bool backwards) const {
  std::shared_ptr<LMAnnotationView> active = activeView();
  std::shared_ptr<LMAnnotation> own = active ? active->annotation() : nullptr;
  std::shared_ptr<LMPage> page = own ? own->page() : nullptr;
  if (!page) return nullptr;
  // Works on one copy of the page's list. For refNos 3, 5, 8 with 5 active, walking forwards gives
  // 8 and backwards 3. Annotations before the active one only get skipped, and at either end of
  // the list the result is null.
  const std::vector<std::shared_ptr<LMAnnotation>> list = page->getAnnotations();
  const std::size_t n = list.size();
  bool passed = false;
  for (std::size_t k = 0; k < n; ++k) {
    const std::shared_ptr<LMAnnotation> &a = list[backwards ? n - 1 - k : k];
    if (!a) continue;
    if (a->refNo() == own->refNo()) {
      passed = true;
    } else if (passed && a->isTextInputAble()) {
      return LMAnnotationView::viewOf(a);
    }
  }
  return nullptr;
}

void LMInputControlView::initPrev(plat::Control *control) {
  prevView_ = neighbour(true);
  if (control) control->setEnabled(prevView() != nullptr);
}

void LMInputControlView::initNext(plat::Control *control) {
  nextView_ = neighbour(false);
  if (control) control->setEnabled(nextView() != nullptr);
}

void LMInputControlView::prev() {
  // The strong reference is taken before endEditing, so the target view survives whatever an
  // override does there.
  std::shared_ptr<LMAnnotationView> v = prevView();
  if (!v) return;
  endEditing();
  if (std::shared_ptr<LMAnnotation> a = v->annotation()) a->inputContents();
}

void LMInputControlView::next() {
  std::shared_ptr<LMAnnotationView> v = nextView();
  if (!v) return;
  endEditing();
  if (std::shared_ptr<LMAnnotation> a = v->annotation()) a->inputContents();
}

void LMInputControlView::done() {
  if (inputView()) endEditing();
}
