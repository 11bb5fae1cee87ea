/*
 * Works out a field's kind and quiz names from its type, flags and dotted title, carries value
 * changes to the document and the widgets, and walks the tree of fields for lookups and XFDF. A
 * reset, a clear and an import each reach the value through updateValue, which stores it, then
 * tells the document, then the widgets. The setters do not run updateFieldType or applyQuizNaming,
 * so type and flag, or the title, must be set before those are called. The mutex covers the value,
 * options and widget list and is released before the document or a widget is called; the tree is
 * walked without it.
 */
#include "Lib/Model/Form/LMForm.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMTreeItemView.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Param/LMXFDFParam.h"
#include "platform/base/Regex.h"
#include "platform/base/Xml.h"

namespace {

// Matched at the start of a title to tell version 1, but removed wherever it occurs when the item
// name is built.
const std::string kQuizPrefix = "ZAZIZEZEZ_";
const std::string kQuizPrefixV2 = "REROVERIZ_OD_";
// A version-2 name reads with this prefix in place of its own.
const std::string kQuizPrefixV2Read = "QA_";

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the tail.
bool formEndsWith(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Compiles each pattern once and keeps it; one that fails stays as an empty entry, so it is not
// tried again and answers null. The pointer remains valid after the lock is released, because a
// map does not move its entries and nothing here erases them.
const plat::Regex *formPattern(const char *source) {
  static std::mutex made;
  static std::map<std::string, std::optional<plat::Regex>> patterns;
  std::lock_guard<std::mutex> hold(made);
  auto at = patterns.find(source);
  if (at == patterns.end()) at = patterns.emplace(source, plat::Regex::create(source)).first;
  return at->second ? &*at->second : nullptr;
}

// The text without its first match of the pattern (anchored at the end).
std::string formWithoutMatch(const std::string &text, const char *pattern) {
  const plat::Regex *re = formPattern(pattern);
  // A pattern that did not compile leaves the text unchanged.
  return re ? re->replaceAll(text, "") : text;
}

bool formContainsMatch(const std::string &text, const char *pattern) {
  const plat::Regex *re = formPattern(pattern);
  return re && re->contains(text);
}

} // namespace

void LMForm::updateFieldType() {
  if (type_ == "Btn") {
    // The radio bit is tested before the push button bit, so a button with both (0x18000) becomes
    // a radio button.
    if (flag_ & 0x8000) fieldType_ = fieldTypeRadioButton;
    else if (flag_ & 0x10000) fieldType_ = fieldTypePushButton;
    else fieldType_ = fieldTypeCheckBox;
  } else if (type_ == "Tx") {
    fieldType_ = fieldTypeText;
  } else if (type_ == "Ch") {
    fieldType_ = (flag_ & 0x20000) ? fieldTypeComboBox : fieldTypeListBox;
  } else if (type_ == "Sig") {
    fieldType_ = fieldTypeSignature;
  } else if (type_ == "Pen") {
    fieldType_ = fieldTypePen;
  } else {
    fieldType_ = fieldTypeOther;
  }
}

// The map is built while v still holds the options and before the lock is taken, which keeps the
// locked part short. With a repeated key the map keeps the last value, while the list keeps both
// options.
void LMForm::setOptions(std::vector<Option> v) {
  std::map<std::string, std::string> map;
  for (const Option &o : v) map[o.key] = o.value;
  std::lock_guard<std::mutex> g(lock);
  options_ = std::move(v);
  optionsMap_ = std::move(map);
}

int LMForm::getSelectedOptionIndex() const {
  std::lock_guard<std::mutex> g(lock);
  for (std::size_t i = 0; i < options_.size(); ++i) {
    // A field without a value matches nothing, not even an option whose value is empty. Option
    // values a, b, b with the value b give 1.
    if (value_ && options_[i].value == *value_) return static_cast<int>(i);
  }
  return noOption;
}

void LMForm::addAnnotation(const std::shared_ptr<LMAnnotation> &annotation) {
  if (!annotation) return;
  std::lock_guard<std::mutex> g(lock);
  // Widgets are compared by pointer, and the search and the append share one lock, so two callers
  // cannot both add the same one.
  if (std::find(annotations_.begin(), annotations_.end(), annotation) == annotations_.end())
    annotations_.push_back(annotation);
}

bool LMForm::resetAble() const {
  std::lock_guard<std::mutex> g(lock);
  return !value_ || value_ != defaultValue_;
}

// defaultValue() answers a copy and has released the mutex by the time updateValue locks it again;
// the mutex is not recursive, so holding it across the call would deadlock.
void LMForm::reset() { updateValue(defaultValue()); }

void LMForm::clear() { updateValue(std::nullopt); }

void LMForm::updateValue(std::optional<std::string> v) {
  // Stored first, because the document is handed the field and not the new value. The lock is free
  // again here, so the document and the widgets can read the field.
  setOptionalValue(std::move(v));
  std::shared_ptr<LMForm> me = weak_from_this().lock();
  // A field not owned by a shared_ptr has nothing to hand to the document: the value is stored and
  // nobody is told.
  if (!me) return;
  if (std::shared_ptr<LMDocument> d = doc()) d->updateValue(me);
  for (const std::shared_ptr<LMAnnotation> &a : annotations()) a->importFormState();
}

// Answers nothing when the document is gone or the field is not owned by a shared_ptr. The cast is
// needed because a const field yields a pointer to const, which the document's call does not take;
// the other key readers do the same.
std::optional<std::string> LMForm::getNameValueForKey(const std::string &key) const {
  std::shared_ptr<LMDocument> d = doc();
  std::shared_ptr<const LMForm> me = weak_from_this().lock();
  if (!d || !me) return std::nullopt;
  return d->getFieldNameValueKey(std::const_pointer_cast<LMForm>(me), key);
}

std::optional<std::string> LMForm::getStringValueForKey(const std::string &key) const {
  std::shared_ptr<LMDocument> d = doc();
  std::shared_ptr<const LMForm> me = weak_from_this().lock();
  if (!d || !me) return std::nullopt;
  return d->getFieldStringValueKey(std::const_pointer_cast<LMForm>(me), key);
}

double LMForm::getRealValueForKey(const std::string &key) const {
  std::shared_ptr<LMDocument> d = doc();
  std::shared_ptr<const LMForm> me = weak_from_this().lock();
  if (!d || !me) return 0;
  // A key without a number reads as 0, so a caller cannot tell it from a stored 0.
  return d->getFieldRealValueKey(std::const_pointer_cast<LMForm>(me), key).value_or(0);
}

bool LMForm::getBooleanValueForKeyDefaultValue(const std::string &key, bool defaultValue) const {
  std::shared_ptr<LMDocument> d = doc();
  std::shared_ptr<const LMForm> me = weak_from_this().lock();
  if (!d || !me) return defaultValue;
  return d->getFieldBooleanValueKeyDefaultValue(std::const_pointer_cast<LMForm>(me), key, defaultValue)
      .value_or(defaultValue);
}

//------------------------------------------------------------------------
// quiz naming
//------------------------------------------------------------------------

void LMForm::applyQuizNaming() {
  // Everything is cleared first, so a field whose title lost its prefix keeps no quiz names from
  // an earlier call.
  quizVersion_ = 0;
  quizItemName_.clear();
  quizGroupName_.clear();
  quizType_ = quizTypeNone;
  std::string name = title_;
  if (name.compare(0, kQuizPrefixV2.size(), kQuizPrefixV2) == 0) {
    quizVersion_ = 2;
    // REROVERIZ_OD_5.Q goes on as QA_5.Q and ends with QA_5 as both item and group.
    name = kQuizPrefixV2Read + name.substr(kQuizPrefixV2.size());
  } else if (name.compare(0, kQuizPrefix.size(), kQuizPrefix) == 0) {
    quizVersion_ = 1;
  } else {
    return;
  }
  std::string item;
  item.reserve(name.size());
  // Copies the name without any occurrence of the version 1 prefix, also in the middle:
  // ZAZIZEZEZ_1.ZAZIZEZEZ_2.Q becomes 1.2.Q.
  for (std::size_t at = 0; at < name.size();) {
    if (name.compare(at, kQuizPrefix.size(), kQuizPrefix) == 0) {
      at += kQuizPrefix.size();
    } else {
      item += name[at++];
    }
  }
  // A question and its answers must come out with one item name. ZAZIZEZEZ_3.1.Q loses its ending
  // here and ZAZIZEZEZ_3.1.A.2 loses .A.2 in the next step, so both become item 3.1, in group 3.
  item = formWithoutMatch(item, "\\.[QA]$");
  item = formWithoutMatch(item, "\\.A\\..+$");
  quizItemName_ = item;
  if (quizVersion_ == 2) {
    quizGroupName_ = item;
  } else {
    // A name without "." is a group of its own.
    quizGroupName_ = item.substr(0, item.find('.'));
  }
  // The role is read from the title, since the item name has already lost its ending. Plain
  // endings go before the patterns, so 3.A.1.Q is a question although it contains .A. in the
  // middle. A prefixed title that fits no case keeps quizTypeNone, and isQuiz answers false for
  // it.
  if (formEndsWith(title_, ".AREA")) quizType_ = quizTypeArea;
  else if (formEndsWith(title_, ".SCORE")) quizType_ = quizTypeScore;
  else if (formEndsWith(title_, ".Q")) quizType_ = quizTypeQuestion;
  else if (formEndsWith(title_, ".A")) quizType_ = quizTypeAnswer;
  else if (formContainsMatch(title_, "\\.A\\..+$")) quizType_ = quizTypeAnswer;
  else if (formContainsMatch(title_, "\\.BTN\\..+$")) quizType_ = quizTypeButton;
}

std::shared_ptr<LMQuizItem> LMForm::quizItem() const {
  std::shared_ptr<LMDocument> d = doc();
  std::shared_ptr<const LMForm> me = weak_from_this().lock();
  return d && me ? d->quizItem(std::const_pointer_cast<LMForm>(me)) : nullptr;
}

std::shared_ptr<LMQuizGroup> LMForm::quizGroup() const {
  std::shared_ptr<LMDocument> d = doc();
  std::shared_ptr<const LMForm> me = weak_from_this().lock();
  return d && me ? d->quizGroup(std::const_pointer_cast<LMForm>(me)) : nullptr;
}

//------------------------------------------------------------------------
// the tree
//------------------------------------------------------------------------

std::string LMForm::getTitleExceptParents() const {
  const std::size_t dot = title_.rfind('.');
  return dot == std::string::npos ? title_ : title_.substr(dot + 1);
}

std::shared_ptr<LMForm> LMForm::findByTitle(const std::string &name) {
  if (getTitleExceptParents() == name) return shared_from_this();
  for (const std::shared_ptr<LMForm> &child : children_) {
    if (std::shared_ptr<LMForm> found = child->findByTitle(name)) return found;
  }
  return nullptr;
}

// The search starts at the children, so this node's own name must not be part of the path: from
// the root, a.b takes child a and then its child b.
std::shared_ptr<LMForm> LMForm::findByFullName(const std::string &name) {
  std::shared_ptr<LMForm> node = shared_from_this();
  std::size_t from = 0;
  while (node) {
    const std::size_t dot = name.find('.', from);
    const std::string part = name.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    std::shared_ptr<LMForm> next;
    for (const std::shared_ptr<LMForm> &child : node->children_) {
      // The first child with the name is taken and there is no going back to a later one, even if
      // the rest of the path is missing below it.
      if (child->getTitleExceptParents() == part) {
        next = child;
        break;
      }
    }
    // A missing part makes this null, which ends the loop and is the answer.
    node = next;
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  return node;
}

void LMForm::removeChildren() {
  // Each node below is emptied too, so one that is still held elsewhere lives on without children.
  for (const std::shared_ptr<LMForm> &child : children_) child->removeChildren();
  children_.clear();
  children_.shrink_to_fit();
}

//------------------------------------------------------------------------
// XFDF
//------------------------------------------------------------------------

void LMForm::exportXFDF(LMXFDFParam &param) {
  // Once the target field is written, the siblings still waiting on the levels above return here
  // and add nothing.
  if (param.breakExport()) return;
  // Kept because the children need this node's element as the current node; it is put back before
  // the element is attached.
  const std::shared_ptr<plat::xml::Node> start = param.currentNode();
  std::shared_ptr<plat::xml::Node> element;
  if (parent()) {
    element = plat::xml::Node::element("field");
    element->setAttribute("name", getTitleExceptParents());
  }
  // A node with children writes only them; its own value is left out.
  if (!children_.empty()) {
    std::shared_ptr<LMForm> targetField;
    if (std::shared_ptr<LMAnnotation> target = param.targetAnnotation()) targetField = target->form();
    for (const std::shared_ptr<LMForm> &child : children_) {
      if (element) param.setCurrentNode(element);
      child->exportXFDF(param);
      // Tested after the child has been written, so the target itself is still part of the output.
      if (targetField && child == targetField) {
        param.setBreakExport(true);
        break;
      }
    }
  } else if (element) {
    std::shared_ptr<plat::xml::Node> value = plat::xml::Node::element("value");
    value->appendText(this->value());
    element->appendChild(value);
  }
  if (element) {
    param.setCurrentNode(start);
    if (start) start->appendChild(element);
  }
}

// Works from the title alone, not the tree, and leaves the current node as it was: a.b becomes a
// field a holding a field b, which holds the value.
void LMForm::exportXFDFTarget(LMXFDFParam &param) {
  std::shared_ptr<plat::xml::Node> parentElement = param.currentNode();
  if (!parentElement) return;
  std::size_t from = 0;
  while (true) {
    const std::size_t dot = title_.find('.', from);
    std::shared_ptr<plat::xml::Node> element = plat::xml::Node::element("field");
    element->setAttribute("name", title_.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    parentElement->appendChild(element);
    parentElement = element;
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  std::shared_ptr<plat::xml::Node> value = plat::xml::Node::element("value");
  value->appendText(this->value());
  parentElement->appendChild(value);
}

void LMForm::importXFDF(LMXFDFParam &param) {
  const std::shared_ptr<plat::xml::Node> element = param.currentNode();
  if (!element) return;
  // Nested fields win over a value: an element that has both only passes on to the children.
  const std::vector<std::shared_ptr<plat::xml::Node>> fields = element->childElements("field");
  if (!fields.empty()) {
    // Each element names a child of this node: a.a is the child a of a,
    // never a itself. Looked up through a map, so a form of thousands of
    // fields imports in linear time.
    std::unordered_map<std::string, std::shared_ptr<LMForm>> byName;
    // When two children share a last name part, emplace keeps the first, the same choice
    // findByFullName makes.
    for (const std::shared_ptr<LMForm> &child : children_) byName.emplace(child->getTitleExceptParents(), child);
    for (const std::shared_ptr<plat::xml::Node> &field : fields) {
      const std::optional<std::string> name = field->attribute("name");
      if (!name) continue;
      std::shared_ptr<LMForm> node;
      if (auto at = byName.find(*name); at != byName.end()) {
        node = at->second;
      } else if (name->find('.') != std::string::npos) {
        // A dotted name that is no direct child is followed part by part below this node.
        node = findByFullName(*name);
      }
      if (!node) continue;
      param.setCurrentNode(field);
      node->importXFDF(param);
    }
    // The loop moved the current node to each field in turn, so the caller gets its own element
    // back.
    param.setCurrentNode(element);
    return;
  }
  const std::shared_ptr<plat::xml::Node> value = element->firstChildElement("value");
  // A made-up node stands for no field of the PDF.
  if (!value || type_.empty()) return;
  updateValue(value->textContent());
  for (const std::shared_ptr<LMAnnotation> &a : annotations()) {
    // The cast gives null for a missing view or one of another kind, and such widgets are skipped.
    if (auto view = std::dynamic_pointer_cast<LMAnnotationViewSync>(a->view())) view->redraw();
  }
}
