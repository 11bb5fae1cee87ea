// The PDF model's form fields: the flat list in engine order, the tree by
// dotted names, the quiz groups and items of the quiz naming, values
// written back, keys read, resets, flattening and the merge of form files.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Image/LMImages.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Quiz/LMQuizGroup.h"
#include "Lib/Model/Quiz/LMQuizItem.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/Log.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

// The subtypes a flatten draws into the pages.
const char *const kFlattenMarkupTypes =
    "Text Ink Line FreeText Circle Square Stamp StrikeOut Underline Highlight Polygon";

// Takes over the string handed in and frees it on return. A null gives nullopt, so a field without
// a value stays distinct from one whose value is empty.
std::optional<std::string> formsOptionalText(GString *owned) {
  if (!owned) return std::nullopt;
  return ToUTF8String(std::unique_ptr<GString>(owned));
}

// The field's index when the form stands for a field of this engine.
bool formsFieldIndex(DiDAZZezevo_lib *engine, const std::shared_ptr<LMForm> &form) {
  // Index -1 marks the tree's root and the parents made only to fill a gap in the names, so these
  // fail here. The upper bound is asked of the engine on each call, because a form object can
  // outlive the field list it was built from.
  return engine && form && form->index() >= 0 && !form->type().empty() && form->index() < engine->Field_GetNumFields();
}

// Finds or makes the item, so fields that share an item name share one item whichever of them
// comes first in engine order.
std::shared_ptr<LMQuizItem> formsItemOf(LMQuizGroup &group, const std::string &name) {
  std::shared_ptr<LMQuizItem> &item = group.items()[name];
  if (!item) item = std::make_shared<LMQuizItem>(name);
  return item;
}

} // namespace

// Builds the flat list, the quiz groups and the tree in one pass under formsBuildLock, then serves
// the stored list until dropForms clears formsBuilt. Since the lock is held throughout, a second
// thread waits for the finished list and never sees half of it.
std::vector<std::shared_ptr<LMForm>> LMZPDFDocument::getForms() {
  std::lock_guard<std::mutex> hold(formsBuildLock);
  if (formsBuilt) return LMDocument::getForms();
  DiDAZZezevo_lib *e = mainEngine();
  // Not open yet: the next call builds.
  if (!e || !e->IsOpened()) return {};
  // Null when no shared_ptr owns the document, where shared_from_this would throw.
  std::shared_ptr<LMDocument> self = weak_from_this().lock();

  std::vector<std::shared_ptr<LMForm>> list;
  // The last item of each question chain, by its identifier.
  std::map<std::string, std::shared_ptr<LMQuizItem>> chains;
  const int count = e->Field_GetNumFields();
  for (int i = 0; i < count; ++i) {
    auto form = std::make_shared<LMForm>();
    // Type and title are the engine's own strings.
    if (GString *type = e->Field_GetType(i)) form->setType(type->getCString());
    form->setTitle(ToUTF8String(e->Field_GetTitle(i)));
    const std::optional<std::string> value = formsOptionalText(e->Field_GetValue(i));
    form->setOptionalValue(value);
    std::optional<std::string> defaultValue = formsOptionalText(e->Field_GetDefaultValue(i));
    // A field without a default takes its current value as the default. An empty default string
    // still counts as one and is kept.
    form->setDefaultValue(defaultValue ? defaultValue : value);
    form->setFlag(static_cast<std::uint32_t>(e->Field_GetFlags(i)));
    form->setMaxLength(e->Field_TxGetMaxLen(i));
    // The index is the form's only tie to its engine field: updateValue, the key readers and
    // loadLineDests all go through it. It must be set before the quiz branch below, which already
    // calls loadLineDests.
    form->setIndex(i);
    form->setDoc(self);
    form->updateFieldType();

    if (const int options = e->Field_ChGetNumOpt(i); options > 0) {
      std::vector<LMForm::Option> choices;
      choices.reserve(static_cast<std::size_t>(options));
      for (int k = 0; k < options; ++k)
        choices.push_back({ownedUTF8(e->Field_ChGetOptString(i, k)), ownedUTF8(e->Field_ChGetOptValue(i, k))});
      form->setOptions(std::move(choices));
    }

    // The quiz type, group name and item name read below are valid only after this call, which
    // needs the title set above.
    form->applyQuizNaming();
    if (form->quizType() != LMForm::quizTypeNone) {
      // A reference into the map: the lookup adds an empty slot for a new name, and the next line
      // fills that slot in place.
      std::shared_ptr<LMQuizGroup> &group = quizGroups()[form->quizGroupName()];
      if (!group) group = std::make_shared<LMQuizGroup>(form->quizGroupName());
      const std::string &itemName = form->quizItemName();
      switch (form->quizType()) {
      case LMForm::quizTypeArea: group->setArea(form); break;
      case LMForm::quizTypeScore:
        group->setScore(form);
        group->setPerfectScore(form->getRealValueForKey("ZAZIZEZEZ_PERFECT_SCORE"));
        group->setQuestionHasIndependentScore(
            form->getBooleanValueForKeyDefaultValue("ZAZIZEZEZ_QUESTION_HAS_SCORE", false));
        group->setFormat(form->getStringValueForKey("ZAZIZEZEZ_SCORE_FORMAT").value_or(""));
        break;
      case LMForm::quizTypeQuestion: {
        std::shared_ptr<LMQuizItem> &item = group->items()[itemName];
        if (!item) {
          item = std::make_shared<LMQuizItem>(itemName);
          item->setQuestionGroupID(form->getNameValueForKey("ZAZIZEZEZ_GROUP").value_or(""));
          if (!item->questionGroupID().empty()) {
            // Links questions of one identifier in engine order. With Q1, Q2 and Q3 under the same
            // identifier, Q1 finds an empty slot and is only stored; Q2 gets Q1 as previous and
            // becomes Q1's next; Q3 then links to Q2 in the same way.
            std::shared_ptr<LMQuizItem> &last = chains[item->questionGroupID()];
            if (last) {
              item->setPrevItem(last);
              last->setNextItem(item);
            }
            // Writes through the reference into chains, so the next question of this identifier
            // links to this one.
            last = item;
          }
        }
        item->loadQuestion(form);
        break;
      }
      case LMForm::quizTypeAnswer: {
        std::shared_ptr<LMQuizItem> item = formsItemOf(*group, itemName);
        loadLineDests(form);
        item->addAnswer(form);
        break;
      }
      // Other quiz types only make sure that their item exists; the form itself is not attached to
      // it.
      default: formsItemOf(*group, itemName); break;
      }
    }
    list.push_back(std::move(form));
  }

  // The root stands for no field, hence index -1, which formsFieldIndex rejects.
  auto root = std::make_shared<LMForm>();
  root->setIndex(-1);
  root->setDoc(self);
  std::map<std::string, std::shared_ptr<LMForm>> map;
  for (const std::shared_ptr<LMForm> &form : list) setFormTreeFormMapForm(root, map, form);
  setFormTree(root);
  setForms(list);
  // Set last, once list, groups and tree are all stored. The early return for an unopened engine
  // leaves it false, so a later call tries again.
  formsBuilt = true;
  return list;
}

// Hangs a form under the parent named by its title up to the last full stop, making missing
// parents on the way. For "a.b.c" with an empty map it makes "a.b", whose own call makes "a" under
// the root; then "a.b" goes under "a" and the form under "a.b".
void LMZPDFDocument::setFormTreeFormMapForm(const std::shared_ptr<LMForm> &root,
                                            std::map<std::string, std::shared_ptr<LMForm>> &map,
                                            const std::shared_ptr<LMForm> &form) {
  if (!root || !form) return;
  const std::string &title = form->title();
  std::shared_ptr<LMForm> parent = root;
  const std::size_t dot = title.rfind('.');
  if (dot != std::string::npos) {
    // Counts full stops, one less than the name parts, which is why the message adds 1. The check
    // also bounds the recursion, as each made parent has a shorter title than its child.
    const auto depth = std::count(title.begin(), title.end(), '.');
    if (depth > LMForm::maxTreeDepth) {
      // A name this deep would make a tree no walk should follow.
      plat::log::printf(plat::LogLevel::Warning, "form field of %ld name parts kept at the top of the tree",
                        static_cast<long>(depth) + 1);
    } else {
      const std::string parentTitle = title.substr(0, dot);
      auto at = map.find(parentTitle);
      if (at == map.end()) {
        auto made = std::make_shared<LMForm>();
        made->setTitle(parentTitle);
        made->setIndex(-1);
        made->setDoc(form->doc());
        setFormTreeFormMapForm(root, map, made);
        // Found for certain now: the recursive call ends by entering the made parent under its
        // title.
        at = map.find(parentTitle);
      }
      parent = at->second;
    }
  }
  form->setParent(parent);
  parent->addChild(form);
  // With a repeated title the later form replaces the earlier one here, and fields handled
  // afterwards hang under the later one.
  map[title] = form;
}

// The caller must hold formsBuildLock, as flatten does. The mutex is not recursive, so it cannot
// be taken again here. The next getForms builds everything anew, with new form objects.
void LMZPDFDocument::dropForms() {
  if (std::shared_ptr<LMForm> root = formTree()) root->removeChildren();
  setFormTree(nullptr);
  setForms({});
  quizGroups().clear();
  formsBuilt = false;
}

// Returns true only when the engine's value was changed. False covers a form without a field, a
// value that is already equal and a refused write; only the last is logged.
bool LMZPDFDocument::updateValue(const std::shared_ptr<LMForm> &form) {
  DiDAZZezevo_lib *e = mainEngine();
  if (!formsFieldIndex(e, form)) return false;
  // Compared with what the engine holds now, so writing an equal value does not mark the document
  // as modified.
  const std::string current = ownedUTF8(e->Field_GetValue(form->index()));
  const std::string wanted = form->value();
  if (current == wanted) return false;
  std::wstring wide;
  if (!e->Field_SetValue(form->index(), ToWideChar(wanted, wide))) {
    plat::log::printf(plat::LogLevel::Warning, "form field %s: the value was not written", form->title().c_str());
    return false;
  }
  setModify(true);
  return true;
}

std::optional<std::string> LMZPDFDocument::getFieldNameValueKey(const std::shared_ptr<LMForm> &form,
                                                                const std::string &key) {
  DiDAZZezevo_lib *e = mainEngine();
  if (!formsFieldIndex(e, form)) return std::nullopt;
  return ToNSString(std::unique_ptr<GString>(e->Field_GetNameValue(form->index(), key.c_str())));
}

// A form without a field gives false, whatever defaultValue says; the default applies only when
// the field exists.
std::optional<bool> LMZPDFDocument::getFieldBooleanValueKeyDefaultValue(const std::shared_ptr<LMForm> &form,
                                                                        const std::string &key, bool defaultValue) {
  DiDAZZezevo_lib *e = mainEngine();
  if (!formsFieldIndex(e, form)) return false;
  const int v = e->Field_GetBooleanValue(form->index(), key.c_str());
  // The engine's answer has three states: negative gives the default, 0 is false and anything else
  // is true.
  return v < 0 ? defaultValue : v != 0;
}

std::optional<std::string> LMZPDFDocument::getFieldStringValueKey(const std::shared_ptr<LMForm> &form,
                                                                  const std::string &key) {
  DiDAZZezevo_lib *e = mainEngine();
  if (!formsFieldIndex(e, form)) return std::nullopt;
  return ToNSString(std::unique_ptr<GString>(e->Field_GetStringValue(form->index(), key.c_str())));
}

std::optional<double> LMZPDFDocument::getFieldRealValueKey(const std::shared_ptr<LMForm> &form,
                                                           const std::string &key) {
  DiDAZZezevo_lib *e = mainEngine();
  if (!formsFieldIndex(e, form)) return 0.0;
  // Integers count: a score of 2 is written as 2.
  return e->Field_GetNumValue(form->index(), key.c_str(), 0);
}

std::shared_ptr<LMQuizGroup> LMZPDFDocument::quizGroup(const std::shared_ptr<LMForm> &form) {
  if (!form) return nullptr;
  // Uses find, since operator[] would add an empty group for each unknown name.
  auto at = quizGroups().find(form->quizGroupName());
  return at == quizGroups().end() ? nullptr : at->second;
}

std::shared_ptr<LMQuizItem> LMZPDFDocument::quizItem(const std::shared_ptr<LMForm> &form) {
  std::shared_ptr<LMQuizGroup> group = quizGroup(form);
  if (!group) return nullptr;
  auto at = group->items().find(form->quizItemName());
  return at == group->items().end() ? nullptr : at->second;
}

bool LMZPDFDocument::resetForms() {
  resetForms(getForms());
  return true;
}

// Walks down through the children too, so a caller can pass a single branch of the tree and reach
// the fields below it.
void LMZPDFDocument::resetForms(const std::vector<std::shared_ptr<LMForm>> &forms) {
  for (const std::shared_ptr<LMForm> &form : forms) {
    if (!form) continue;
    if (form->resetAble()) form->reset();
    if (!form->children().empty()) resetForms(form->children());
  }
}

// Draws markup and then fields into the pages, drops the model objects that described them, saves
// and reads the result again. The order matters: the model must be emptied after the engine's
// change and before the reload, or old annotations and forms would still be served.
bool LMZPDFDocument::flatten() {
  DiDAZZezevo_lib *e = mainEngine();
  if (!e || !e->IsOpened()) return false;
  const int pages = e->GetNumPages();
  // Engine pages count from 1. The engine's own count is used, not getPageCount, which may include
  // a footer page the engine does not know.
  for (int p = 1; p <= pages; ++p) {
    e->Annot_FlattenPage(p, kFlattenMarkupTypes, nullptr, 0, 0);
    if (std::shared_ptr<LMPage> model = pageCachedOnly(p, true)) {
      model->setAnnotations({});
      model->setForms({});
      model->setRoot({});
    }
  }
  e->Field_Flatten(-1, 1, 0, 0);
  {
    // Held only for this block. getForms takes the same mutex, so a call to it from the save or
    // the reload below would block forever if the lock were still held.
    std::lock_guard<std::mutex> hold(formsBuildLock);
    dropForms();
  }
  if (std::shared_ptr<LMImages> cache = imageCache()) cache->removeRanderingBeforePage(pages);
  setModify(true);
  save();
  // The saved file read again: pages, page objects and caches from page 1.
  afterPageEdit(1, pages);
  setNoCache(true);
  return true;
}

std::optional<bool> LMZPDFDocument::mergeFormFilesRootTitleOutPath(const std::vector<std::string> &paths,
                                                                   const std::string &rootTitle,
                                                                   const std::string &outPath) {
  // A merge needs an engine object but no opened document, so one is made on demand.
  if (!mainEngine()) createDocument();
  DiDAZZezevo_lib *e = mainEngine();
  if (!e) return false;
  GList list;
  for (const std::string &path : paths) list.append(new GString(path.c_str()));
  const int result = e->MergeDocuments(&list, rootTitle.c_str(), outPath.c_str());
  // The list holds bare pointers, so the strings are deleted by hand, and only after the merge has
  // read them.
  for (int i = 0; i < list.getLength(); ++i) delete static_cast<GString *>(list.get(i));
  if (result != 0) plat::log::printf(plat::LogLevel::Warning, "merging form files refused (%d)", result);
  return result == 0;
}

// Asks the engine for each option's rectangle. Options without one are skipped, so a position in
// the result need not be the option's index: if option 1 of three has none, entry 1 belongs to
// option 2.
void LMZPDFDocument::loadLineDests(const std::shared_ptr<LMForm> &form) {
  DiDAZZezevo_lib *e = mainEngine();
  if (!formsFieldIndex(e, form)) return;
  std::vector<plat::Rect> dests;
  const int options = e->Field_ChGetNumOpt(form->index());
  for (int k = 0; k < options; ++k) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The engine gives two corners, the model keeps origin and size: (10, 20) and (110, 50) become
    // x 10, y 20, width 100, height 30.
    if (e->Field_ChGetLineDest(form->index(), k, &x1, &y1, &x2, &y2)) dests.push_back({x1, y1, x2 - x1, y2 - y1});
  }
  if (!dests.empty()) form->setLineDests(std::move(dests));
}
