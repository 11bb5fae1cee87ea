// Form fields, quizzes and XFDF through the PDF model: the field tree with
// each field's kind, flags, value and options, the quiz groups with their
// items; values set, reset or flattened and saved; markup and field values
// exported to XFDF and imported from it.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMXFDFParam.h"
#include "Lib/Model/Quiz/LMQuizGroup.h"
#include "Lib/Model/Quiz/LMQuizItem.h"
#include "platform/base/FileManager.h"

namespace zzplayer {

namespace formscmd {

const char *const formsUsage =
    "usage: zzplayer forms FILE [-p PW] [--set NAME=VALUE...] [--reset] [--flatten] [-o OUT]\n";
const char *const xfdfUsage =
    "usage: zzplayer xfdf FILE [-p PW] (export OUT [--kinds annots|fields|both] [--pages 1,3]\n"
    "                      [--types Ink,...] | import IN [-o OUT])\n";

const char *formsYesNo(bool v) { return v ? "YES" : "NO"; }

// An absent value prints as a bare nil, so it stays distinct from an empty string, which prints as
// a pair of quotes.
std::string quoted(const std::optional<std::string> &v) { return v ? "\"" + *v + "\"" : std::string("nil"); }

const char *roleName(unsigned role) {
  switch (role) {
  case LMForm::quizTypeArea: return "area";
  case LMForm::quizTypeScore: return "score";
  case LMForm::quizTypeQuestion: return "question";
  case LMForm::quizTypeAnswer: return "answer";
  case LMForm::quizTypeButton: return "button";
  default: return "none";
  }
}

// Prints one node, then its children one level deeper, so a parent stands above its fields. The
// indent is two spaces per level: depth 1 gives two, depth 2 gives four.
void printNode(const std::shared_ptr<LMForm> &node, int depth) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  // A node with an empty type has no field details to show. Its children are still printed,
  // because the loop over them stands outside this branch.
  if (node->type().empty()) {
    std::printf("%s%s (name only)\n", indent.c_str(), node->title().c_str());
  } else {
    // This call ends without a newline. The widget count and the quiz part, when there is one, go
    // on the same line, which is closed further down.
    std::printf("%s%s %s fieldType %u flags 0x%X maxlen %d value %s default %s", indent.c_str(), node->title().c_str(),
                node->type().c_str(), node->fieldType(), node->flag(), node->maxLength(),
                quoted(node->optionalValue()).c_str(), quoted(node->defaultValue()).c_str());
    std::printf(" widgets %zu", node->annotations().size());
    if (node->quizVersion() > 0)
      std::printf(" quiz v%d group \"%s\" item \"%s\" %s", node->quizVersion(), node->quizGroupName().c_str(),
                  node->quizItemName().c_str(), roleName(node->quizType()));
    std::printf("\n");
    // Options get a line of their own, two spaces deeper than the field, and a field without
    // options prints no such line.
    const std::vector<LMForm::Option> options = node->options();
    if (!options.empty()) {
      std::printf("%s  options (selected %d):", indent.c_str(), node->getSelectedOptionIndex());
      for (const LMForm::Option &o : options) std::printf(" \"%s\"=\"%s\"", o.key.c_str(), o.value.c_str());
      std::printf("\n");
    }
  }
  for (const std::shared_ptr<LMForm> &child : node->children()) printNode(child, depth + 1);
}

// The order matters here: the page pass must come before the tree is printed, or the widget counts
// from printNode would miss widgets not yet handed over.
void printForms(const std::shared_ptr<LMZPDFDocument> &doc) {
  const std::vector<std::shared_ptr<LMForm>> forms = doc->getForms();
  // The pages hand each field its widgets as they read their annotations.
  for (int p = 1; p <= doc->getPageCount(); ++p) {
    // The returned annotations are dropped, since the call is made for its effect on the fields. A
    // page that comes back null is skipped.
    if (std::shared_ptr<LMPage> page = doc->page(p)) page->getAnnotations();
  }
  std::printf("fields: %zu\n", forms.size());
  // The root is not printed itself; its children start at depth 1. Without a tree the listing goes
  // straight on to the quiz groups.
  if (std::shared_ptr<LMForm> tree = doc->formTree()) {
    for (const std::shared_ptr<LMForm> &child : tree->children()) printNode(child, 1);
  }
  std::printf("quiz groups: %zu\n", doc->quizGroups().size());
  for (const auto &[name, group] : doc->quizGroups()) {
    std::shared_ptr<LMForm> score = group->score(), area = group->area();
    std::printf("  group \"%s\": score %s perfect %g independent %s format %s area %s questions %d\n", name.c_str(),
                score ? score->title().c_str() : "-", group->perfectScore(),
                formsYesNo(group->isQuestionHasIndependentScore()), quoted(group->format()).c_str(),
                area ? area->title().c_str() : "-", group->getQuestionItemCount());
    for (const auto &[itemName, item] : group->items()) {
      std::shared_ptr<LMForm> question = item->question();
      // Either neighbour may be null, as may the question above, and a null one prints as a dash.
      std::shared_ptr<LMQuizItem> prev = item->prevItem(), next = item->nextItem();
      std::printf("    item \"%s\": type %u question %s score %g deduction %g ignoreOrder %s ignoreCase %s "
                  "showAnswer %s autoCheck %s chain \"%s\" prev %s next %s isQuestion %s emptyAnswer %s\n",
                  itemName.c_str(), item->type(), question ? question->title().c_str() : "-", item->itemScore(),
                  item->deductionScore(), formsYesNo(item->isOptionAnswerIgnoreOrder()),
                  formsYesNo(item->isOptionAnswerIgnoreCase()), formsYesNo(item->isOptionShowCorrectAnswer()),
                  formsYesNo(item->isOptionAutoCheckAnswer()), item->questionGroupID().c_str(),
                  prev ? prev->itemName().c_str() : "-", next ? next->itemName().c_str() : "-",
                  formsYesNo(item->isQuestion()), formsYesNo(item->hasEmptyAnswer()));
      for (const std::shared_ptr<LMForm> &answer : item->answers())
        std::printf("      answer %s value %s\n", answer->title().c_str(), quoted(answer->optionalValue()).c_str());
    }
  }
}

// True means failure, so a caller can write it as a guard and return at once. When the document
// gives no error code, -1 is printed in its place. The pointer itself must not be null.
bool openFailed(const std::shared_ptr<LMZPDFDocument> &doc) {
  if (doc->isOpened()) return false;
  std::fprintf(stderr, "zzplayer: the document did not open (code %d)\n", doc->openErrorCode().value_or(-1));
  return true;
}

// Reads "1,3" as 1 and 3. It is all or nothing: one bad part gives an empty list, which cmdXfdf
// takes as a usage error. Order and duplicates are kept as typed.
std::vector<int> pageList(const std::string &text) {
  std::vector<int> out;
  std::size_t from = 0;
  // The comparison lets from equal the size, so text ending in a comma gets one more pass. For
  // "1," from becomes 2, the part is empty, and the whole list is refused.
  while (from <= text.size()) {
    const std::size_t comma = text.find(',', from);
    const std::string part = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number. The test below also refuses a part without digits, trailing
    // text such as "3a", and values that would not fit the cast to int.
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(part.c_str(), &end, 10);
    if (errno || end == part.c_str() || *end || v < 1 || v > INT_MAX) return {};
    out.push_back(static_cast<int>(v));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

// Splits like pageList but is lenient: empty parts are dropped, so "Ink,,Line" gives two names and
// "," gives none. The names are not checked here.
std::vector<std::string> typeList(const std::string &text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t comma = text.find(',', from);
    std::string part = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (!part.empty()) out.push_back(std::move(part));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

// Sums over pages 1 to the page count, with a null page adding nothing. cmdXfdf calls it on both
// sides of an import, so the two totals show the net change.
std::size_t annotationCount(const std::shared_ptr<LMZPDFDocument> &doc) {
  std::size_t n = 0;
  for (int p = 1; p <= doc->getPageCount(); ++p) {
    if (std::shared_ptr<LMPage> page = doc->page(p)) n += page->getAnnotations().size();
  }
  return n;
}

} // namespace formscmd

// Returns 2 for bad usage, 1 when something failed and 0 otherwise. argv holds just the command's
// own arguments, as the loop starts at index 0.
int cmdForms(int argc, char **argv) {
  using namespace formscmd;
  OpenOptions o;
  std::vector<std::pair<std::string, std::string>> sets;
  bool reset = false, flatten = false;
  std::string out;
  std::vector<std::string> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-p") {
      if (!parseOpenOption(argc, argv, i, o)) {
        std::fputs(formsUsage, stderr);
        return 2;
      }
    } else if (a == "--set" && i + 1 < argc) {
      const std::string pair = argv[++i];
      // The split is at the first equals sign, so "a=b=c" sets a to "b=c" and "a=" sets an empty
      // value, while "=x" is refused for having no name.
      const std::size_t eq = pair.find('=');
      if (eq == std::string::npos || eq == 0) {
        std::fputs(formsUsage, stderr);
        return 2;
      }
      sets.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    } else if (a == "--reset") {
      reset = true;
    } else if (a == "--flatten") {
      flatten = true;
    } else if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      // An unknown option ends here, and so does a --set or -o that stands last, because their
      // branches need a following argument.
      std::fputs(formsUsage, stderr);
      return 2;
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() != 1) {
    std::fputs(formsUsage, stderr);
    return 2;
  }
  // With no change asked for, the fields are listed, nothing is saved and -o has no effect.
  const bool changes = !sets.empty() || reset || flatten;
  o.file = rest[0];
  if (changes && !out.empty()) {
    // The changes go into a copy: FILE stays as it was.
    std::string error;
    if (plat::FileManager::exists(out)) plat::FileManager::remove(out);
    if (!plat::FileManager::copy(rest[0], out, &error)) {
      std::fprintf(stderr, "zzplayer: %s\n", error.c_str());
      return 1;
    }
    // From here on the copy is the document: it is opened, changed, saved and later opened again
    // under this name. Without -o those steps work on FILE itself.
    o.file = out;
  }
  std::shared_ptr<LMZPDFDocument> doc = openDocument(o);
  if (openFailed(doc)) return 1;
  // The state before any change is printed first, to be compared with the listing after the
  // reread.
  printForms(doc);
  if (!changes) {
    doc->close();
    return 0;
  }
  int status = 0;
  // Values are applied in the order given, so a later --set for the same name comes last. An
  // unknown name makes the exit status 1 but does not stop the others or the save.
  for (const auto &[name, value] : sets) {
    std::shared_ptr<LMForm> target;
    for (const std::shared_ptr<LMForm> &f : doc->getForms()) {
      // The title must match exactly, and the first match in getForms() order is taken if several
      // fields share it.
      if (f->title() == name) {
        target = f;
        break;
      }
    }
    if (!target) {
      std::printf("set %s: no such field\n", name.c_str());
      status = 1;
      continue;
    }
    // Read before the update, so the line printed shows whether this very set is what marked the
    // document as modified.
    const bool before = doc->modify();
    target->updateValue(value);
    std::printf("set %s = \"%s\": modify %s -> %s\n", name.c_str(), value.c_str(), formsYesNo(before),
                formsYesNo(doc->modify()));
  }
  // Reset comes after the sets and so acts on their values too. Flattening comes last, when the
  // values are final.
  if (reset) {
    doc->resetForms();
    std::printf("reset: modify %s\n", formsYesNo(doc->modify()));
  }
  if (flatten) {
    const bool flat = doc->flatten();
    std::printf("flatten: %s\n", formsYesNo(flat));
    if (!flat) status = 1;
  }
  // An unmodified document needs no saving and counts as saved. A save that gives no result counts
  // as failed.
  const bool saved = doc->modify() ? doc->save().value_or(false) : true;
  std::printf("save: %s\n", formsYesNo(saved));
  doc->close();
  std::printf("reread:\n");
  // The document is closed and opened anew, so the second listing shows what reached the file and
  // not what the old model still held in memory.
  std::shared_ptr<LMZPDFDocument> again = openDocument(o);
  if (openFailed(again)) return 1;
  printForms(again);
  again->close();
  // A failed save gives 1 whatever came before; otherwise the status keeps an unknown field or a
  // failed flatten.
  return saved ? status : 1;
}

// The three plain arguments are FILE, export or import, and the XFDF path; options may stand
// between them. Exit codes are as in cmdForms.
int cmdXfdf(int argc, char **argv) {
  using namespace formscmd;
  OpenOptions o;
  std::string out, kinds = "both", pages, types;
  std::vector<std::string> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-p") {
      if (!parseOpenOption(argc, argv, i, o)) {
        std::fputs(xfdfUsage, stderr);
        return 2;
      }
    } else if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--kinds" && i + 1 < argc) {
      kinds = argv[++i];
    } else if (a == "--pages" && i + 1 < argc) {
      pages = argv[++i];
    } else if (a == "--types" && i + 1 < argc) {
      types = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      std::fputs(xfdfUsage, stderr);
      return 2;
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() != 3 || (rest[1] != "export" && rest[1] != "import") ||
      (kinds != "annots" && kinds != "fields" && kinds != "both")) {
    std::fputs(xfdfUsage, stderr);
    return 2;
  }
  auto param = std::make_shared<LMXFDFParam>();
  param->setKindAccepts(kinds == "annots"   ? LMXFDFParam::kindAnnots
                        : kinds == "fields" ? LMXFDFParam::kindFields
                                            : LMXFDFParam::kindAnnots | LMXFDFParam::kindFields);
  if (!pages.empty()) {
    std::vector<int> list = pageList(pages);
    // An empty list can only mean bad text here, since an empty --pages was already passed over
    // and counts as not given.
    if (list.empty()) {
      std::fputs(xfdfUsage, stderr);
      return 2;
    }
    param->setPageAccepts(std::move(list));
  }
  if (!types.empty()) param->setTypeAccepts(typeList(types));
  // The same argument is the file written by an export and the file read by an import.
  param->setPath(rest[2]);
  o.file = rest[0];
  std::shared_ptr<LMZPDFDocument> doc = openDocument(o);
  if (openFailed(doc)) return 1;
  int status = 0;
  if (rest[1] == "export") {
    const bool done = doc->exportXFDF(param);
    // The data can be null, in which case the line below reports 0 bytes.
    const LMBytes data = param->data();
    std::printf("export: %s, %zu bytes to %s\n", formsYesNo(done), data ? data->size() : 0, rest[2].c_str());
    status = done ? 0 : 1;
  } else {
    // The document is already open at this point, so this early return has to close it first.
    if (!plat::FileManager::exists(rest[2])) {
      std::fprintf(stderr, "zzplayer: no file %s\n", rest[2].c_str());
      doc->close();
      return 1;
    }
    // The count is taken now because the import changes it; the second count is made while the
    // result line is printed.
    const std::size_t before = annotationCount(doc);
    const bool done = doc->importXFDF(param);
    std::printf("import: %s, annotations %zu -> %zu, modify %s\n", formsYesNo(done), before, annotationCount(doc),
                formsYesNo(doc->modify()));
    std::printf("imported: %d annotations, %d not\n", param->importedAnnotations(), param->skippedAnnotations());
    for (const std::string &why : param->skipReasons()) std::printf("  not imported: %s\n", why.c_str());
    if (!done) status = 1;
    // Saving depends on modify() and not on the import's result, so changes made by an import that
    // reports failure are written too. With -o the save goes to that path, otherwise back to the
    // document's own file.
    if (doc->modify()) {
      const bool saved = out.empty() ? doc->save().value_or(false) : doc->save(out).value_or(false);
      std::printf("save: %s\n", formsYesNo(saved));
      if (!saved) status = 1;
    }
  }
  doc->close();
  return status;
}

} // namespace zzplayer
