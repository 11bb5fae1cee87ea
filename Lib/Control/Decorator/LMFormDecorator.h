// The behaviour of a form widget: a tap toggles a check box, switches a
// radio group, opens the in-place text editor of a text field or pops up
// the option list of a list or combo box; made for a reset-form link it
// resets the fields the link names. The in-place editor is a Shimkit text
// field (a text view for a multi-line field) over the widget, laid out at
// 2·sourceZoom times its size and shrunk back, so that its text stays
// sharp; text reaches the field only when editing ends.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Control/Player/LMOptionsFormPlayer.h"
#include "Porter/Shimkit/UITextField.h"
#include "Porter/Shimkit/UITextView.h"
#include "platform/base/NotificationCenter.h"

class LMForm;
class LMInputControlView;
class lumPDFPlayer;
class UIView;

class LMFormDecorator : public LMDecorator, public UITextFieldDelegate, public UITextViewDelegate {
public:
  LMFormDecorator(const std::shared_ptr<LMAnnotation> &annotation, const std::shared_ptr<LMLink> &link,
                  const std::shared_ptr<LMPlayer> &player, const std::shared_ptr<LMDocument> &doc,
                  LMDecoratorKind kind = LMDecoratorKind::Form);
  ~LMFormDecorator() override;

  std::shared_ptr<LMForm> form() const { return form_.lock(); }
  void setForm(const std::shared_ptr<LMForm> &f) { form_ = f; }
  // The editor (a UITextField or a UITextView); the annotation view keeps it.
  std::shared_ptr<plat::View> textField() const { return textField_.lock(); }
  std::shared_ptr<LMOptionsFormPlayer> optionsPlayer() const { return optionsPlayer_; }
  std::shared_ptr<LMInputControlView> inputControll() const { return inputControll_.lock(); }

  bool popupAble() override { return false; }
  void popup() override {}
  void playWithTouchPoint(plat::Point p) override;
  void stop() override;
  void operation() override;
  void initialState() override;
  void openState() override {}
  void operationWithTouchPoint(plat::Point p) override;
  void inputText(plat::Point p) override;
  // A form widget consumes no drag.
  void touchesBegan(const UITouchSet &, const plat::Event *) override {}
  void touchesMoved(const UITouchSet &, const plat::Event *) override {}
  void touchesEnded(const UITouchSet &, const plat::Event *) override {}
  void touchesCancelled(const UITouchSet &, const plat::Event *) override {}
  void drawTextInContext(plat::GraphicsContext *ctx, const plat::Rect &bounds) override;

  //----- the editor's delegate
  bool textFieldShouldBeginEditing(UITextField &field) override;
  bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField &field, plat::TextRange range,
                                                               const std::string &replacement) override;
  bool textFieldShouldEndEditing(UITextField &field) override;
  bool textFieldShouldReturn(UITextField &field) override;
  bool textViewShouldBeginEditing(UITextView &view) override;
  bool textViewShouldChangeTextInRangeReplacementText(UITextView &view, plat::TextRange range,
                                                      const std::string &replacement) override;
  bool textViewShouldEndEditing(UITextView &view) override;

  // Ends editing (the editor resigns), which commits.
  void resignEditor();
  // The change test on a text: whether replacing range by replacement is
  // allowed (no emoji in the replacement, the field's maxLength kept).
  bool allowsChange(const std::string &current, plat::TextRange range, const std::string &replacement) const;

  // The page writes an annotation only inside updateBegin and updateEnd;
  // this holds them around one write.
  class UpdateScope {
  public:
    explicit UpdateScope(const std::shared_ptr<LMAnnotation> &a);
    ~UpdateScope();
    UpdateScope(const UpdateScope &) = delete;
    UpdateScope &operator=(const UpdateScope &) = delete;

  private:
    std::shared_ptr<LMAnnotation> annotation;
  };

protected:
  // A tap on a widget, by its field's kind (step 4 of a tap).
  void operateField();
  void resetTargets();

private:
  void beginEditing(const std::string &current, const std::function<void(const std::string &)> &setText);
  void endEditing(plat::View &editor, const std::string &text);

  std::weak_ptr<LMForm> form_;
  std::weak_ptr<plat::View> textField_;
  std::shared_ptr<LMOptionsFormPlayer> optionsPlayer_;
  std::weak_ptr<LMInputControlView> inputControll_;
  std::vector<plat::Observation> observations_;
};
