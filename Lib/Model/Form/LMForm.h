// One interactive-form field of a PDF as the player sees it: its type, full
// name, value and default, options, flags and widgets, its node in the
// document's tree of fields (a made-up ancestor has a title only), the names
// that tie it to a quiz, and its part of XFDF (the field elements under
// "fields"). The document builds every field when it scans them; pages add
// the widgets as they read their annotations. Reads and writes of the PDF
// go through the document.
//
// Threads: built and changed on the main thread; single reads and writes of
// the value, options and line destinations are safe from other threads
// (tiles draw widgets), the tree is the main thread's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

class LMAnnotation;
class LMDocument;
class LMQuizGroup;
class LMQuizItem;
class LMXFDFParam;
namespace plat::xml {
class Node;
}

class LMForm : public std::enable_shared_from_this<LMForm> {
public:
  // fieldType, from the type and the flags (updateFieldType).
  static constexpr unsigned fieldTypePushButton = 0;
  static constexpr unsigned fieldTypeCheckBox = 1;
  static constexpr unsigned fieldTypeRadioButton = 2;
  static constexpr unsigned fieldTypeText = 3;
  static constexpr unsigned fieldTypeListBox = 4;
  static constexpr unsigned fieldTypeComboBox = 5;
  static constexpr unsigned fieldTypeSignature = 6;
  static constexpr unsigned fieldTypePen = 7;
  static constexpr unsigned fieldTypeOther = 8;
  // quizType: the field's role in its quiz.
  static constexpr unsigned quizTypeNone = 0;
  static constexpr unsigned quizTypeArea = 1;
  static constexpr unsigned quizTypeScore = 2;
  static constexpr unsigned quizTypeQuestion = 3;
  static constexpr unsigned quizTypeAnswer = 4;
  static constexpr unsigned quizTypeButton = 5;
  // getSelectedOptionIndex without a matching option.
  static constexpr int noOption = -1;

  // One option of a choice field: its display text and export value.
  struct Option {
    std::string key;
    std::string value;
    bool operator==(const Option &o) const { return key == o.key && value == o.value; }
  };

  //----- identity and kind
  std::shared_ptr<LMDocument> doc() const { return doc_.lock(); }
  void setDoc(const std::shared_ptr<LMDocument> &v) { doc_ = v; }
  // The field's index in the engine's field list (the document's forms).
  int index() const { return index_; }
  void setIndex(int v) { index_ = v; }
  int refNo() const { return refNo_; }
  void setRefNo(int v) { refNo_ = v; }
  // "Tx", "Btn", "Ch", "Sig" or "Pen"; empty for the root and made-up nodes.
  const std::string &type() const { return type_; }
  void setType(std::string v) { type_ = std::move(v); }
  // The full name, parts joined by ".".
  const std::string &title() const { return title_; }
  void setTitle(std::string v) { title_ = std::move(v); }
  unsigned fieldType() const { return fieldType_; }
  void setFieldType(unsigned v) { fieldType_ = v; }
  // Sets fieldType from type and flag.
  void updateFieldType();
  std::uint32_t flag() const { return flag_; }
  void setFlag(std::uint32_t v) { flag_ = v; }
  int maxLength() const { return maxLength_; }
  void setMaxLength(int v) { maxLength_ = v; }

  //----- value (nothing stands for no value)
  std::string value() const {
    std::lock_guard<std::mutex> g(lock);
    return value_.value_or("");
  }
  std::optional<std::string> optionalValue() const {
    std::lock_guard<std::mutex> g(lock);
    return value_;
  }
  void setValue(std::string v) {
    std::lock_guard<std::mutex> g(lock);
    value_ = std::move(v);
  }
  void setOptionalValue(std::optional<std::string> v) {
    std::lock_guard<std::mutex> g(lock);
    value_ = std::move(v);
  }
  std::optional<std::string> defaultValue() const {
    std::lock_guard<std::mutex> g(lock);
    return defaultValue_;
  }
  void setDefaultValue(std::optional<std::string> v) {
    std::lock_guard<std::mutex> g(lock);
    defaultValue_ = std::move(v);
  }
  // A push button's caption.
  const std::optional<std::string> &caption() const { return caption_; }
  void setCaption(std::optional<std::string> v) { caption_ = std::move(v); }

  //----- options of a choice field, in PDF order
  std::vector<Option> options() const {
    std::lock_guard<std::mutex> g(lock);
    return options_;
  }
  // Also fills optionsMap.
  void setOptions(std::vector<Option> v);
  // Display text -> export value.
  std::map<std::string, std::string> optionsMap() const {
    std::lock_guard<std::mutex> g(lock);
    return optionsMap_;
  }
  // The first option whose export value is the value; noOption when none.
  int getSelectedOptionIndex() const;

  //----- flags and predicates
  bool isReadOnly() const { return (flag_ & 0x1) != 0; }
  bool isRequired() const { return (flag_ & 0x2) != 0; }
  bool isMultiline() const { return (flag_ & 0x1000) != 0; }
  bool isPassword() const { return (flag_ & 0x2000) != 0; }
  bool isShape() const { return fieldType_ == fieldTypeCheckBox || fieldType_ == fieldTypeRadioButton; }
  bool isImageAble() const { return fieldType_ == fieldTypePushButton; }
  bool isCenterAlign() const { return type_ == "Btn"; }
  bool isQuiz() const { return quizType_ != quizTypeNone; }

  //----- widgets
  std::vector<std::shared_ptr<LMAnnotation>> annotations() const {
    std::lock_guard<std::mutex> g(lock);
    return annotations_;
  }
  // Appends a widget (once: a page that reads its list again hands the same
  // widget in only when it is a new object).
  void addAnnotation(const std::shared_ptr<LMAnnotation> &annotation);

  //----- value changes
  // The value differs from the default (a missing value always does).
  bool resetAble() const;
  // updateValue with the default.
  void reset();
  bool clearAble() const { return !value().empty(); }
  // updateValue with nothing.
  void clear();
  // Stores the value, has the document write it (only when it differs from
  // the field's) and lets each widget take the new state.
  void updateValue(std::optional<std::string> v);

  //----- keys of the field's own dictionary, read by the document
  std::optional<std::string> getNameValueForKey(const std::string &key) const;
  std::optional<std::string> getStringValueForKey(const std::string &key) const;
  double getRealValueForKey(const std::string &key) const;
  bool getBooleanValueForKeyDefaultValue(const std::string &key, bool defaultValue) const;

  //----- quiz
  // 0 none, 1 "ZAZIZEZEZ_", 2 "REROVERIZ_OD_".
  int quizVersion() const { return quizVersion_; }
  void setQuizVersion(int v) { quizVersion_ = v; }
  const std::string &quizGroupName() const { return quizGroupName_; }
  void setQuizGroupName(std::string v) { quizGroupName_ = std::move(v); }
  const std::string &quizItemName() const { return quizItemName_; }
  void setQuizItemName(std::string v) { quizItemName_ = std::move(v); }
  unsigned quizType() const { return quizType_; }
  void setQuizType(unsigned v) { quizType_ = v; }
  // Sets the quiz version, names and role from the title.
  void applyQuizNaming();
  std::shared_ptr<LMQuizItem> quizItem() const;
  std::shared_ptr<LMQuizGroup> quizGroup() const;

  //----- line destinations of a line-matching answer (page space: origin
  // the start point, size end minus start) and the same in bounds space
  std::vector<plat::Rect> lineDests() const {
    std::lock_guard<std::mutex> g(lock);
    return lineDests_;
  }
  void setLineDests(std::vector<plat::Rect> v) {
    std::lock_guard<std::mutex> g(lock);
    lineDests_ = std::move(v);
  }
  std::optional<std::vector<plat::Rect>> lineDestsDisplay() const {
    std::lock_guard<std::mutex> g(lock);
    return lineDestsDisplay_;
  }
  void setLineDestsDisplay(std::optional<std::vector<plat::Rect>> v) {
    std::lock_guard<std::mutex> g(lock);
    lineDestsDisplay_ = std::move(v);
  }

  //----- the tree
  std::shared_ptr<LMForm> parent() const { return parent_.lock(); }
  void setParent(const std::shared_ptr<LMForm> &v) { parent_ = v; }
  const std::vector<std::shared_ptr<LMForm>> &children() const { return children_; }
  void addChild(const std::shared_ptr<LMForm> &child) { children_.push_back(child); }
  // The part of the title after its last "."; the whole title without one.
  std::string getTitleExceptParents() const;
  // Depth first, this node first: the first node whose last name part is name.
  std::shared_ptr<LMForm> findByTitle(const std::string &name);
  // The node of the full name below this one, part by part from here
  // (a.a is never taken for a); null when a part is missing.
  std::shared_ptr<LMForm> findByFullName(const std::string &name);
  // Takes the tree apart (children's children first).
  void removeChildren();

  //----- XFDF
  // This node and its subtree as nested field elements under the param's
  // current node (the root writes only its children).
  void exportXFDF(LMXFDFParam &param);
  // Only this field, wrapped in one field element per name part.
  void exportXFDFTarget(LMXFDFParam &param);
  // Reads the param's current node (this node's field element): the
  // values of the children it names, else its own value.
  void importXFDF(LMXFDFParam &param);

  // The deepest tree the document builds: a title of more parts hangs
  // under the root whole.
  static constexpr int maxTreeDepth = 64;

private:
  mutable std::mutex lock;
  std::weak_ptr<LMDocument> doc_;
  int index_ = 0;
  int refNo_ = 0;
  std::string type_;
  std::string title_;
  unsigned fieldType_ = 0;
  std::uint32_t flag_ = 0;
  int maxLength_ = 0;
  std::optional<std::string> value_;
  std::optional<std::string> defaultValue_;
  std::optional<std::string> caption_;
  std::vector<Option> options_;
  std::map<std::string, std::string> optionsMap_;
  std::vector<std::shared_ptr<LMAnnotation>> annotations_;
  int quizVersion_ = 0;
  std::string quizGroupName_;
  std::string quizItemName_;
  unsigned quizType_ = 0;
  std::vector<plat::Rect> lineDests_;
  std::optional<std::vector<plat::Rect>> lineDestsDisplay_;
  std::weak_ptr<LMForm> parent_;
  std::vector<std::shared_ptr<LMForm>> children_;
};
