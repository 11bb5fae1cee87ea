/*
 * Runs a form field in answer to a touch. playWithTouchPoint is the entry: a link may reset its
 * target fields, while a field without one toggles, selects, lists its options or opens a text
 * editor over the view. That editor talks back through the delegate methods: begin loads the
 * annotation's contents, a change must pass allowsChange, and end writes the text back inside an
 * UpdateScope. A play ends in the Finished state, so the field can be used again.
 */
#include "Lib/Control/Decorator/LMFormDecorator.h"
#include "Lib/Control/Decorator/LMDecoratorInternal.h"

#include <cmath>
#include <exception>
#include <mutex>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/Annotation/LMInputControlView.h"
#include "Lib/View/Annotation/LMLabel.h"
#include "Lib/View/LMAnnotationView.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/graphics/Font.h"

namespace {

// Tab and Shift+Tab move to the next and previous text field through the
// editor's bar; every other key edits.
template <class Editor> class LMFormEditor : public Editor {
public:
  using Editor::Editor;
  void keyDown(const plat::Event &event) override {
    // The key is taken only while editing and with an LMInputControlView as accessory view;
    // otherwise a tab goes to the editor like any other key. initPrev or initNext runs before the
    // move itself.
    if (event.characters() == "\t" && this->isEditing()) {
      if (auto bar = std::dynamic_pointer_cast<LMInputControlView>(this->inputAccessoryView())) {
        const bool back = (event.modifierFlags() & plat::ShiftKey) != 0;
        if (back) {
          bar->initPrev(nullptr);
          bar->prev();
        } else {
          bar->initNext(nullptr);
          bar->next();
        }
        return;
      }
    }
    Editor::keyDown(event);
  }
};

} // namespace

//----- the decorator

LMFormDecorator::UpdateScope::UpdateScope(const std::shared_ptr<LMAnnotation> &a) : annotation(a) {
  // Begin and end pair through the scope's lifetime, so updateEnd also runs when the work between
  // them throws; playWithTouchPoint catches such exceptions. A null annotation makes the scope do
  // nothing.
  if (annotation) annotation->updateBegin();
}

LMFormDecorator::UpdateScope::~UpdateScope() {
  if (annotation) annotation->updateEnd();
}

LMFormDecorator::LMFormDecorator(const std::shared_ptr<LMAnnotation> &annotation, const std::shared_ptr<LMLink> &link,
                                 const std::shared_ptr<LMPlayer> &player, const std::shared_ptr<LMDocument> &doc,
                                 LMDecoratorKind kind)
    : LMDecorator(annotation, link, player, doc, kind) {
  if (annotation) form_ = annotation->form();
}

LMFormDecorator::~LMFormDecorator() { observations_.clear(); }

void LMFormDecorator::playWithTouchPoint(plat::Point p) {
  if (playState() == LMPlayStateStopped || playState() == LMPlayStatePlaying) return;
  try {
    LMDecorator::playWithTouchPoint(p);
    if (std::shared_ptr<LMLink> l = link()) {
      // A field with a link acts only for type 16; other links get just the base play and its
      // chaining.
      if (l->type() == 16) resetTargets();
    } else {
      operateField();
    }
  } catch (const std::exception &e) {
    plat::log::printf(plat::LogLevel::Error, "NSException LMFormDecorator = %s", e.what());
  } catch (...) {
    plat::log::printf(plat::LogLevel::Error, "NSException LMFormDecorator = (unknown)");
  }
  // Set after the catches, so an exception cannot leave the state at Playing, which the check at
  // the top would refuse from then on.
  setPlayState(LMPlayStateFinished);
}

void LMFormDecorator::resetTargets() {
  std::shared_ptr<LMLink> l = link();
  if (!l) return;
  for (const std::shared_ptr<LMForm> &field : l->targetFields()) {
    // A field already at its default is neither reset nor redrawn.
    if (!field || !field->resetAble()) continue;
    field->reset();
    const bool button = field->type() == "Btn";
    for (const std::shared_ptr<LMAnnotation> &w : field->annotations()) {
      if (!w) continue;
      if (button && !w->importFormState()) continue;
      if (auto v = LMAnnotationView::viewOf(w)) v->checkNeedDispaly();
    }
  }
}

void LMFormDecorator::operateField() {
  std::shared_ptr<LMForm> f = form();
  std::shared_ptr<LMAnnotation> own = annotation();
  if (!f || !own) return;
  switch (f->fieldType()) {
  case LMForm::fieldTypeCheckBox: {
    // Any non-zero state counts as on: 0 gives 1, while 1 or 2 gives 0.
    const int state = own->state() == 0 ? 1 : 0;
    {
      UpdateScope scope(own);
      own->updateFormState(state);
      own->importFormValue();
    }
    for (const std::shared_ptr<LMAnnotation> &w : f->annotations()) {
      if (!w) continue;
      w->setState(state);
      if (auto v = LMAnnotationView::viewOf(w)) v->checkNeedDispaly();
    }
    break;
  }
  case LMForm::fieldTypeRadioButton:
    // One pass turns the touched button on and the others off. It must not stop at the touched
    // one, as buttons to turn off may come later in the list.
    for (const std::shared_ptr<LMAnnotation> &w : f->annotations()) {
      if (!w) continue;
      if (w->isEqual(own)) {
        // The button already on changes nothing.
        if (w->state() > 0) continue;
        bool changed = false;
        {
          UpdateScope scope(w);
          changed = w->updateFormState(1);
          if (changed) w->importFormValue();
        }
        if (changed) {
          if (auto v = view()) v->checkNeedDispaly();
        }
      } else if (w->state() > 0) {
        w->setState(0);
        if (auto v = LMAnnotationView::viewOf(w)) v->checkNeedDispaly();
      }
    }
    break;
  case LMForm::fieldTypeText: inputText({}); break;
  case LMForm::fieldTypeListBox:
  case LMForm::fieldTypeComboBox:
    // The options player is built once and reused; if initWithForm gives null, the next play tries
    // again.
    if (!optionsPlayer_) {
      std::shared_ptr<LMPlayer> parent = parentPlayer();
      optionsPlayer_ = LMOptionsFormPlayer::initWithForm(f, parent ? parent->rootPlayer() : nullptr);
      if (optionsPlayer_) {
        optionsPlayer_->setSuperview(view());
        // The list reports its play state here, as every player does to its decorator.
        optionsPlayer_->setDecorator(shared_from_this());
      }
    }
    if (optionsPlayer_) optionsPlayer_->play();
    break;
  default: break;
  }
}

void LMFormDecorator::stop() {
  if (playState() == LMPlayStateStopped || playState() == LMPlayStatePlaying) return;
  LMDecorator::stop();
  if (optionsPlayer_) optionsPlayer_->stop();
  // The base stop leaves Stopped, which playWithTouchPoint refuses; Finished lets the field be
  // played again after a stop.
  setPlayState(LMPlayStateFinished);
}

void LMFormDecorator::operation() { runLinkOperation(std::nullopt); }

void LMFormDecorator::initialState() {
  std::shared_ptr<LMForm> f = form();
  if (!f || !f->resetAble()) return;
  f->reset();
  if (auto v = view()) v->display();
}

// The link's operation code is not consulted here, unlike in the base class and in operation(): a
// touch goes straight to play.
void LMFormDecorator::operationWithTouchPoint(plat::Point p) { playWithTouchPoint(p); }

void LMFormDecorator::drawTextInContext(plat::GraphicsContext *ctx, const plat::Rect &bounds) {
  std::shared_ptr<LMAnnotationView> v = view();
  if (!v) return;
  std::shared_ptr<LMForm> f = form();
  if (f && f->isMultiline()) {
    v->drawMultiTextInContext(ctx, bounds);
  } else {
    v->drawTextInContext(ctx, bounds);
  }
}

//----- the in-place editor

void LMFormDecorator::inputText(plat::Point) {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMForm> f = form();
  if (!a || !v || !f || !a->isTextInputAble()) return;
  std::shared_ptr<plat::View> editor = textField();
  // While textField() returns an editor it is reused, and no observers are added a second time;
  // endEditing only hides it.
  if (!editor) {
    std::shared_ptr<LMDocument> d = doc();
    if (d) {
      auto &center = plat::NotificationCenter::defaultCenter();
      std::weak_ptr<LMDecorator> weak = weak_from_this();
      observations_.push_back(center.addObserver(d->postName(lmnote::kPageViewOneTap), nullptr, [weak](const auto &) {
        if (auto me = std::static_pointer_cast<LMFormDecorator>(weak.lock())) me->resignEditor();
      }));
      observations_.push_back(
          center.addObserver(d->postName(lmnote::kAnnotationTouchUp), nullptr, [weak](const auto &n) {
            auto me = std::static_pointer_cast<LMFormDecorator>(weak.lock());
            if (!me) return;
            std::shared_ptr<LMTouchCoordination> touch = n.template objectAs<LMTouchCoordination>();
            std::shared_ptr<LMAnnotationView> own = me->view();
            // A touch that ends on this field keeps editing.
            if (touch && own && touch->objectView().get() == static_cast<plat::View *>(own.get())) return;
            me->resignEditor();
          }));
    }
    double z = d ? d->sourceZoom() : 1.0;
    // The negated test also catches NaN, which a plain test for z at or below 0 would let through.
    // z divides the font size below, so zero must not get there.
    if (!(z > 0) || !std::isfinite(z)) z = 1.0;
    const plat::Rect b = v->bounds();
    double s = 1;
    UITextInput *input = nullptr;
    plat::Editor *platEditor = nullptr;
    std::shared_ptr<LMFormDecorator> me = std::static_pointer_cast<LMFormDecorator>(shared_from_this());
    if (f->isMultiline()) {
      auto tv = std::make_shared<LMFormEditor<UITextView>>(b);
      v->addSubview(tv);
      tv->setDelegate(std::weak_ptr<UITextViewDelegate>(me));
      editor = tv;
      input = tv.get();
      platEditor = tv.get();
    } else {
      // The single-line editor is laid out s times too large and scaled back by 1/s. A view of 100
      // by 20 at zoom 1.5 has s = 3: the frame is 300 by 60 at (-100, -20) and shows as 100 by 20.
      s = 2 * z;
      const plat::Size size{b.size.width * s, b.size.height * s};
      auto tf = std::make_shared<LMFormEditor<UITextField>>(
          plat::Rect{(b.size.width - size.width) / 2, (b.size.height - size.height) / 2, size.width, size.height});
      v->addSubview(tf);
      // Shrunk about its centre, which is the view's: views turn about
      // their top left corner unless told otherwise.
      tf->layer()->setAnchorPoint({0.5, 0.5});
      tf->layer()->setPosition({b.size.width / 2, b.size.height / 2});
      tf->setTransform(plat::AffineTransform::scaling(1 / s, 1 / s));
      tf->setMinimumFontSize(0);
      tf->setAdjustsFontSizeToFitWidth(true);
      tf->setDelegate(std::weak_ptr<UITextFieldDelegate>(me));
      editor = tf;
      input = tf.get();
      platEditor = tf.get();
    }
    // Both kinds end at the same size on the view. For a size of 12 at zoom 1.5 the multi-line
    // editor gets 12 * 1 / 1.5 = 8; the single-line one gets 12 * 3 / 1.5 = 24, which its 1/3
    // scale brings back to 8.
    const double fontSize = v->fontSize(std::nullopt) * s / z;
    platEditor->setFont(plat::Font::systemFont(std::isfinite(fontSize) && fontSize > 0 ? fontSize : 0));
    if (auto *tf = dynamic_cast<UITextField *>(editor.get())) tf->setMinimumFontSize(fontSize * 0.25);
    platEditor->setTextColor(v->fontColor());
    input->setTextAlignment(a->getQuadding());
    platEditor->setAlignment(lmcontroldecor::alignmentOfQuadding(a->getQuadding()));
    input->setAutocorrectionType(1);
    input->setSecureTextEntry(f->isPassword());
    input->setUserInteractionEnabled(!f->isReadOnly());
    inputControll_ = LMInputControlView::initWithActiveView(v, editor);
    textField_ = editor;
  }
  // The label and the widget's drawn appearance would otherwise show along with the editor;
  // endEditing brings the appearance back.
  if (std::shared_ptr<LMLabel> label = v->label()) label->setText(std::nullopt);
  v->setWidgetAppearanceHidden(true);
  // Shown before it takes focus, since endEditing left a reused editor hidden.
  editor->setHidden(false);
  if (auto *tf = dynamic_cast<UITextField *>(editor.get())) {
    tf->becomeFirstResponder();
  } else if (auto *tv = dynamic_cast<UITextView *>(editor.get())) {
    tv->becomeFirstResponder();
  }
}

// Gives up focus and saves nothing itself: the text is written by endEditing, called from the two
// ShouldEndEditing methods. With no editor, nothing happens.
void LMFormDecorator::resignEditor() {
  std::shared_ptr<plat::View> editor = textField();
  if (auto *tf = dynamic_cast<UITextField *>(editor.get())) {
    tf->resignFirstResponder();
  } else if (auto *tv = dynamic_cast<UITextView *>(editor.get())) {
    tv->resignFirstResponder();
  }
}

bool LMFormDecorator::allowsChange(const std::string &current, plat::TextRange range,
                                   const std::string &replacement) const {
  if (plat::text::containsExtendedPictographic(replacement)) return false;
  std::shared_ptr<LMForm> f = form();
  // No limit, also for a negative one a damaged file may give.
  const long limit = f ? f->maxLength() : 0;
  if (limit <= 0) return true;
  // Counts UTF-16 units after the edit. With limit 10 and 8 units present, replacing 2 by 4 gives
  // 8 - 2 + 4 = 10 and passes; by 5 gives 11 and is refused.
  const std::size_t length = plat::text::utf16Length(current);
  // Clamped so the unsigned subtraction cannot wrap: for location 12 in 8 units, from is 8 and
  // removed 0.
  const std::size_t from = std::min(range.location, length);
  const std::size_t removed = std::min(range.length, length - from);
  const std::size_t after = length - removed + plat::text::utf16Length(replacement);
  return after <= static_cast<std::size_t>(limit);
}

void LMFormDecorator::beginEditing(const std::string &, const std::function<void(const std::string &)> &setText) {
  std::shared_ptr<LMAnnotation> a = annotation();
  // The editor's old text is ignored and the annotation's contents loaded afresh, so a change made
  // while the editor was hidden shows up. Missing contents clear the editor.
  setText(a ? a->getContents().value_or("") : std::string());
  if (auto v = view()) {
    if (std::shared_ptr<LMLabel> label = v->label()) label->setText(std::nullopt);
  }
}

void LMFormDecorator::endEditing(plat::View &editor, const std::string &text) {
  editor.setHidden(true);
  std::shared_ptr<LMAnnotation> a = annotation();
  if (a) {
    UpdateScope scope(a);
    a->updateContents(text);
  }
  if (auto v = view()) {
    v->setWidgetAppearanceHidden(false);
    v->redraw();
  }
}

bool LMFormDecorator::textFieldShouldBeginEditing(UITextField &field) {
  beginEditing(field.getText(), [&field](const std::string &t) { field.setText(t); });
  return true;
}

bool LMFormDecorator::textFieldShouldChangeCharactersInRangeReplacementString(UITextField &field, plat::TextRange range,
                                                                              const std::string &replacement) {
  return allowsChange(field.getText(), range, replacement);
}

bool LMFormDecorator::textFieldShouldEndEditing(UITextField &field) {
  // Asking is also saving: a call writes the text to the annotation and hides the field, then
  // agrees to end.
  endEditing(field, field.getText());
  return true;
}

bool LMFormDecorator::textFieldShouldReturn(UITextField &field) {
  // Return gives up focus in the single-line editor instead of adding a line.
  field.resignFirstResponder();
  return true;
}

bool LMFormDecorator::textViewShouldBeginEditing(UITextView &view) {
  beginEditing(view.getText(), [&view](const std::string &t) { view.setText(t); });
  return true;
}

bool LMFormDecorator::textViewShouldChangeTextInRangeReplacementText(UITextView &view, plat::TextRange range,
                                                                     const std::string &replacement) {
  // Same rule as the single-line field; a line break counts towards the length.
  return allowsChange(view.getText(), range, replacement);
}

bool LMFormDecorator::textViewShouldEndEditing(UITextView &view) {
  endEditing(view, view.getText());
  return true;
}
