// Hostile quizzes: an answer key, answers, options, line destinations and a
// score format from the input, put on widgets of an in-memory page with
// their views, then graded item by item and as a group (scored, its text
// made), filled in, ungraded, drawn, typed into through the change test
// and answered by line drops. Nothing may hang, crash or grow without
// bound; the score text never reads the format as a format.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Control/Decorator/LMQuizDecorator.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Quiz/LMQuizGroup.h"
#include "Lib/Model/Quiz/LMQuizItem.h"
#include "Lib/View/LMAnnotationView.h"
#include "SizedDocument.h"
#include "platform/base/Platform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/view/View.h"

namespace {

// What one input may build: enough for every rule, little enough per run.
constexpr std::size_t quizMaxAnswers = 6;
constexpr std::size_t quizMaxOptions = 1024;
constexpr std::size_t quizMaxItems = 4;

// The document answers the quiz of a field by its names, as the PDF model
// does.
class QuizFuzzDocument : public zztest::SizedDocument {
public:
  // The group is found first and the item is then looked up in it by its whole name, such as
  // "G.P0", the same string the items are stored under. A null form or an unknown group gives null
  // through quizGroup, so neither needs a test here.
  std::shared_ptr<LMQuizItem> quizItem(const std::shared_ptr<LMForm> &form) override {
    std::shared_ptr<LMQuizGroup> g = quizGroup(form);
    if (!g) return nullptr;
    auto at = g->items().find(form->quizItemName());
    return at == g->items().end() ? nullptr : at->second;
  }
  std::shared_ptr<LMQuizGroup> quizGroup(const std::shared_ptr<LMForm> &form) override {
    if (!form) return nullptr;
    auto at = quizGroups().find(form->quizGroupName());
    return at == quizGroups().end() ? nullptr : at->second;
  }
};

// The input read piece by piece: a byte, or a text up to a 0 byte.
struct QuizReader {
  // The bytes are borrowed, not copied, and each read moves the position on. Past the end byte()
  // gives 0 and text() an empty string, so a short input still builds a whole quiz.
  const std::uint8_t *data;
  std::size_t size, at = 0;
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::string text() {
    std::string out;
    while (at < size && data[at] != 0) out += static_cast<char>(data[at++]);
    // The 0 byte is consumed along with its text, so the bytes A 0 0 B read as "A", "" and "B".
    // Without this step every later text would be empty.
    if (at < size) ++at;
    return out;
  }
  // Text with no leading number gives 0, but "inf", "nan" or "1e999" give a value that is not
  // finite, so callers test for that before they store it or make it an int.
  double number() {
    const std::string t = text();
    return std::strtod(t.c_str(), nullptr);
  }
};

void startQuizHeadless() {
  if (plat::Platform::isInitialized()) return;
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = (std::filesystem::temp_directory_path() / "fuzz_quiz").string();
  plat::Platform::initialize(options);
  // Kept behind the early return above, so the registration happens once per process and not once
  // per input.
  lmcontrol::registerAnnotationViews();
}

// Holds all that one input builds. The document and page must be set before the first call of
// field, which hands both on to the objects it makes.
struct QuizBuild {
  std::shared_ptr<QuizFuzzDocument> doc;
  std::shared_ptr<LMPage> page;
  std::vector<std::shared_ptr<LMForm>> forms;
  std::vector<std::shared_ptr<LMAnnotation>> widgets;
  std::vector<std::shared_ptr<LMAnnotationView>> views;
  std::shared_ptr<plat::View> pageView;
  // Vertical place of the next field: widgets are 12 high and each field moves on by 14, so rows
  // do not overlap.
  double y = 0;

  std::shared_ptr<LMForm> field(const std::string &title, const std::string &type, std::uint32_t flags, int widgetCount,
                                const std::vector<std::string> &exports) {
    auto f = std::make_shared<LMForm>();
    f->setDoc(doc);
    f->setType(type);
    f->setTitle(title);
    f->setFlag(flags);
    // This call and the next take no arguments and work from what the form already holds, so type,
    // title and flags are set before them.
    f->updateFieldType();
    f->applyQuizNaming();
    for (int i = 0; i < widgetCount; ++i) {
      auto a = std::make_shared<LMAnnotation>();
      a->setType("Widget");
      // Counted over all fields, not per field, so numbers are unique: the first widget gets 10,
      // the next 11.
      a->setRefNo(static_cast<int>(widgets.size()) + 10);
      a->setParsed(true);
      a->setBounds({10.0 + 40 * i, y, 30, 12});
      a->setPage(page);
      a->setForm(f);
      // A list shorter than the widget count leaves the remaining widgets without an export value.
      if (static_cast<std::size_t>(i) < exports.size()) a->setExportValue(exports[static_cast<std::size_t>(i)]);
      f->addAnnotation(a);
      widgets.push_back(a);
    }
    y += 14;
    forms.push_back(f);
    return f;
  }
};

} // namespace

// The order of the reads is the input's layout: four bytes, then key, format, perfect score, typed
// text and limit, then options and per-item data. Moving a read changes what existing inputs mean.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  startQuizHeadless();
  QuizReader in{data, size};
  const std::uint8_t flags = in.byte();
  const std::uint8_t kind = in.byte();
  const unsigned types[] = {LMQuizItem::typeButton,        LMQuizItem::typeText,      LMQuizItem::typeChoice,
                            LMQuizItem::typeCheck,         LMQuizItem::typeMultiText, LMQuizItem::typeLine,
                            LMQuizItem::typeSpotDifference};
  // One byte picks both type and item count: kind 9 gives index 2, typeChoice, and 1 + 1 % 4 = 2
  // items.
  const unsigned type = types[kind % 7];
  const std::size_t itemCount = 1 + (kind >> 3) % quizMaxItems;
  const std::size_t answerCount = 1 + in.byte() % quizMaxAnswers;
  // Four options per unit of the byte: 3 gives 12, and 255 gives 1020.
  const std::size_t optionCount = (static_cast<std::size_t>(in.byte()) << 2) % quizMaxOptions;
  const std::string key = in.text();
  const std::string format = in.text();
  const double perfect = in.number();
  const std::string typed = in.text();
  const double limit = in.number();
  // A field's limit is an int; the input's number may be anything.
  const int maxLength = std::isfinite(limit) ? static_cast<int>(std::clamp(limit, -1e9, 1e9)) : 0;

  QuizBuild b;
  b.doc = std::make_shared<QuizFuzzDocument>();
  b.doc->sizes = {{400, 400}};
  b.doc->setDocID("quiz");
  b.doc->setPageConfig(std::make_shared<LMPageConfig>());
  b.page = b.doc->page(1);
  auto group = std::make_shared<LMQuizGroup>("G");
  b.doc->quizGroups()["G"] = group;
  if (flags & 0x01) {
    auto score = b.field("ZAZIZEZEZ_G.SCORE", "Tx", 0, 1, {});
    group->setScore(score);
    group->setFormat(format);
    // The group gets 0 in place of an infinity or NaN; scoreText below is still given the raw
    // number.
    group->setPerfectScore(std::isfinite(perfect) ? perfect : 0);
    group->setQuestionHasIndependentScore(flags & 0x02);
  }
  if (flags & 0x04) group->setArea(b.field("ZAZIZEZEZ_G.AREA", "Tx", 0, 1, {}));

  std::vector<std::string> options;
  // Once the input is used up, the remaining options are named by their index, so a few bytes are
  // enough for a long list.
  for (std::size_t i = 0; i < optionCount; ++i) options.push_back(in.at < in.size ? in.text() : std::to_string(i));
  std::shared_ptr<LMQuizItem> previous;
  for (std::size_t n = 0; n < itemCount; ++n) {
    const std::string name = "G.P" + std::to_string(n);
    auto item = std::make_shared<LMQuizItem>(name);
    group->items()[name] = item;
    item->setType(type);
    item->setOptionAnswerIgnoreCase(flags & 0x08);
    item->setOptionAnswerIgnoreOrder(flags & 0x10);
    item->setOptionShowCorrectAnswer(flags & 0x20);
    item->setOptionAutoCheckAnswer(flags & 0x40);
    // Scores run from 1 to 5 and deductions from 0 to 2; with no input left they are 1 and 0.
    item->setItemScore(1 + in.byte() % 5);
    item->setDeductionScore(in.byte() % 3);
    // Items are chained in both directions; the first has no predecessor, so a single item stays
    // unlinked.
    if ((flags & 0x80) && previous) {
      item->setPrevItem(previous);
      previous->setNextItem(item);
    }
    previous = item;
    item->setQuestion(b.field("ZAZIZEZEZ_" + name + ".Q", "Btn", 0, 1, {key}));
    for (std::size_t i = 0; i < answerCount; ++i) {
      std::shared_ptr<LMForm> a;
      const std::string title = "ZAZIZEZEZ_" + name + ".A." + std::to_string(i);
      // How much input is read here depends on the type: a check answer takes a text, the
      // text-like types a byte that fills flag bits 12 to 19, and the others nothing.
      switch (type) {
      case LMQuizItem::typeButton: a = b.field(title, "Btn", 0x8000, 3, {"A", "B", key}); break;
      case LMQuizItem::typeCheck: a = b.field(title, "Btn", 0, 1, {in.text()}); break;
      case LMQuizItem::typeChoice:
      case LMQuizItem::typeLine: a = b.field(title, "Ch", 0, 1, {}); break;
      default: a = b.field(title, "Tx", static_cast<std::uint32_t>(in.byte()) << 12, 1, {}); break;
      }
      a->setMaxLength(maxLength);
      // With no input left the field has no value at all, which is distinct from an empty one.
      a->setOptionalValue(in.at < in.size ? std::optional<std::string>(in.text()) : std::nullopt);
      // Both lists are moved into the field, so every answer builds its own. The caps bound this
      // to 4 * 6 * 1020 = 24480 options per input.
      std::vector<LMForm::Option> opts;
      std::vector<plat::Rect> dests;
      for (std::size_t k = 0; k < options.size(); ++k) {
        opts.push_back({options[k], options[k]});
        // Wrapping at 400 keeps each origin on the page: k = 100 lands at (100, 300). From k = 400
        // on the places repeat, so destinations may coincide.
        dests.push_back({static_cast<double>(k % 400), static_cast<double>((k * 7) % 400), 10, 10});
      }
      a->setOptions(std::move(opts));
      a->setLineDestsDisplay(std::move(dests));
      item->addAnswer(a);
    }
  }

  // Views on a page view, as a page shows them.
  b.pageView = plat::View::create({0, 0, 400, 400});
  b.page->setAnnotations(b.widgets);
  for (const auto &w : b.widgets) {
    auto v = LMAnnotationView::create(w, nullptr);
    b.pageView->addSubview(v);
    b.views.push_back(v);
  }
  // The first quiz decorator in widget order does the grading for the whole group.
  std::shared_ptr<LMQuizDecorator> quiz;
  for (const auto &v : b.views) {
    auto d = std::dynamic_pointer_cast<LMQuizDecorator>(v->formDecorator());
    if (d && !quiz) quiz = d;
  }
  if (quiz) {
    // At most the first three fields in build order: score, area and first question when both
    // flags are set, otherwise questions and answers move up.
    std::vector<std::shared_ptr<LMForm>> fields(b.forms.begin(),
                                                b.forms.begin() + std::min<std::size_t>(3, b.forms.size()));
    quiz->instantMarkGrade("G", fields);
    for (const auto &[name, item] : group->items()) quiz->isCorrectSetAnswer(item, true);
    quiz->setUSE_RESULT_MODE(flags & 0x20);
    // Drawing comes after this and before the unmarking, so the views are drawn in their graded
    // state.
    quiz->markGradeWithGroup(quiz->instantLookupQuizGroup("G", fields));
    std::shared_ptr<plat::BitmapContext> ctx = plat::BitmapContext::create({64, 64}, false, 1);
    for (const auto &v : b.views) {
      if (ctx) v->drawLayerInContext(*ctx);
      v->drawLineMarkLayer();
    }
    // Called whether or not the group has a score field, so the input's format is tried on every
    // graded run, also with a score of three times the perfect one.
    LMQuizDecorator::scoreText(format, perfect, perfect / 2, perfect, 1, perfect * 3, 1, 2, 3);
    quiz->instantUnmarkGradeGroupName("G", fields);
  }
  // Typing and dropping on every answer.
  for (const auto &v : b.views) {
    auto d = std::dynamic_pointer_cast<LMQuizDecorator>(v->formDecorator());
    if (!d) continue;
    const std::string current = d->form() ? d->form()->value() : std::string();
    // The two bytes are not fitted to the length of the current value, so the change may point
    // beyond its end. The braces fix their order of reading.
    d->allowsChange(current, {in.byte(), in.byte()}, typed);
    if (d->dragAble()) {
      // One event serves for press, move and release, so the drop happens where the drag began.
      const plat::Event down(plat::EventType::LeftMouseDown, {static_cast<double>(in.byte()), 20}, 0);
      d->touchesBegan({&down}, &down);
      d->touchesMoved({&down}, &down);
      if (in.byte() & 1) d->touchesCancelled({&down}, &down);
      else d->touchesEnded({&down}, &down);
    }
  }
  // Views are closed while the document, page and fields held by b are still alive.
  for (const auto &v : b.views) v->close();
  return 0;
}

// fontconfig keeps its caches for the process once labels are laid out.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
