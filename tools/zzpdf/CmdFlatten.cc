// zzpdf flatten, annots-fdf and annot-import: annotations drawn into the
// page content and removed, exchanged with an FDF file, or copied from a
// page of another PDF file, through the annotation manager; each saves an
// incremental update and prints what it did.
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XZoFDFWriter.h"
#include "maker/DiDAZMaker.h"
#include "manager/DiDAZAnnotExclusion.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/doc/PDFDoc.h"
#include "util/GHash.h"
#include "util/GString.h"

namespace zzpdf {

namespace {

// The document options and the words after FILE; -p, -o and the valued
// options named in valued are taken out.
struct Args {
  DocArgs doc;
  // Null when -o is absent; otherwise it points into argv.
  const char *out = nullptr;
  // Pairs of option name and value in command line order. option returns the first match, so the
  // first of a repeated option counts.
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> words;
  std::vector<std::string> flags;
};

// Splits the arguments by the two lists the calling command passes; -p and -o take a value in
// every command. An argument of two or more characters that starts with a dash and is in neither
// list fails the parse, as does a missing FILE.
bool parse(int argc, char **argv, const std::vector<std::string> &valued, const std::vector<std::string> &flags,
           Args *a) {
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    bool isValued = arg == "-p" || arg == "-o", isFlag = false;
    for (const std::string &v : valued) isValued = isValued || arg == v;
    for (const std::string &f : flags) isFlag = isFlag || arg == f;
    if (isValued) {
      // A valued option at the very end has nothing to take and fails the parse.
      if (i + 1 >= argc) return false;
      const char *v = argv[++i];
      if (arg == "-p") {
        a->doc.password = v;
      } else if (arg == "-o") {
        a->out = v;
      } else {
        a->options.emplace_back(arg, v);
      }
    } else if (isFlag) {
      a->flags.push_back(arg);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return false;
    } else if (!a->doc.file) {
      a->doc.file = argv[i];
    } else {
      // The words keep their order, and each command checks their count itself.
      a->words.push_back(arg);
    }
  }
  return a->doc.file != nullptr;
}

bool has(const Args &a, const char *flag) {
  for (const std::string &f : a.flags) {
    if (f == flag) return true;
  }
  return false;
}

const char *option(const Args &a, const char *name) {
  for (const auto &[k, v] : a.options) {
    // Points into the string held by a, so it is valid as long as a is; null tells an absent
    // option from an empty value.
    if (k == name) return v.c_str();
  }
  return nullptr;
}

// --page N: 0 when absent; -1 when bad.
int pageOption(const Args &a, PDFDoc *doc) {
  const char *v = option(a, "--page");
  int page = 0;
  if (!v) return 0;
  // A typed 0 is refused along with numbers past the last page, so a result of 0 always means that
  // the option was absent. In a 5 page file "--page 6" prints the message and gives -1.
  if (!parseInt(v, &page) || page < 1 || page > doc->getNumPages()) {
    std::fprintf(stderr, "zzpdf: %s: page %s is not in 1 to %d\n", a.doc.file, v, doc->getNumPages());
    return -1;
  }
  return page;
}

// The manager bound to the edited document for one command.
struct Bound {
  // Init and Close are tied to this object's life. The commands declare it after the Editing it
  // refers to, so Close runs while the document is still open.
  explicit Bound(Editing &e) { mgr.Init(e.doc.get(), &e.exporter); }
  ~Bound() { mgr.Close(); }
  // A copy would call Close a second time, so copying is ruled out.
  Bound(const Bound &) = delete;
  Bound &operator=(const Bound &) = delete;
  DiDAZAnnotManager mgr;
};

void printPages(DiDAZAnnotManager &mgr, const char *what) {
  // Walks the records the manager gathered during the command, one line for each, so it has to run
  // before Bound closes the manager.
  for (int i = 0; i < mgr.GetInvalidateInfoCount(); ++i) std::printf("%s\t%d\n", what, mgr.GetInvalidateInfo(i)->page);
}

// Takes out of the page (every page for 0) what lies under its Redact
// annotations: the count of pages punched, or minus the page that failed.
int punchUnderRedactions(Editing &e, int page) {
  PDFDoc *doc = e.doc.get();
  DiDAZMaker maker(&e.exporter, 0);
  int count = 0;
  // Page 3 runs the loop once, from 3 to 3; page 0 runs it from 1 to the last page.
  for (int k = page > 0 ? page : 1; k <= (page > 0 ? page : doc->getNumPages()); ++k) {
    // The areas are asked for just to learn whether the page has some. The list is freed at once,
    // and a page without one is skipped and not counted.
    GList *quads = GetExclusionQuadrilateralsFromAnnotsInPage(doc, k, nullptr, nullptr, nullptr);
    if (!quads) continue;
    DeleteQuadrilateralList(quads);
    // No colour: the overlays flattened after paint the areas.
    if (maker.PunchPageWithExclusionAnnots(k, nullptr, -1, -1, -1, 0, 0) <= 0) return -k;
    ++count;
  }
  // The count may be 0, which is no failure. Failures return -k, which is below 0 because pages
  // start at 1.
  return count;
}

} // namespace

int cmdFlatten(int argc, char **argv) {
  Args a;
  if (!parse(argc, argv, {"--page", "--types", "--piece"}, {"--redact", "--merge"}, &a) || !a.words.empty()) {
    std::fprintf(stderr, "usage: zzpdf flatten FILE [--page N] [--types \"Ink Square\"] [--redact] [--piece NAME]\n"
                         "       [--merge] [-p PASSWORD] [-o OUT]\n");
    return 2;
  }
  EngineSettings settings;
  int code;
  std::unique_ptr<Editing> e = openEditing(a.doc, "flattened", &code);
  if (!e) return code;
  const int page = pageOption(a, e->doc.get());
  // pageOption has already printed the reason.
  if (page < 0) return 1;
  Bound b(*e);
  const char *piece = option(a, "--piece");
  const int merge = has(a, "--merge") ? 1 : 0;
  int done;
  if (has(a, "--redact")) {
    // What lies under the areas goes first, as redact --annots takes it;
    // the file is then written whole, so that no old byte keeps it.
    if (!openedAsOwner(e->doc.get())) {
      std::fprintf(stderr, "zzpdf: %s: redacting an encrypted document needs its owner password\n", a.doc.file);
      return 1;
    }
    e->exporter.SetSavePassword(a.doc.password);
    // Has to come before the annotations are flattened, as it finds the areas through them.
    const int punched = punchUnderRedactions(*e, page);
    if (punched < 0) {
      std::fprintf(stderr, "zzpdf: %s: redacting page %d failed; nothing saved\n", a.doc.file, -punched);
      return 1;
    }
    // The flattening is skipped when the removal fails, and done is then 0, which ends the command
    // before a save.
    done = b.mgr.RemoveAnnotsWithExclusionAnnots(page, nullptr) &&
           b.mgr.FlattenExclusionAnnotsInPage(page, nullptr, piece, merge);
  } else {
    // Created so that it deletes its keys, which is why the strings added below are not freed
    // here.
    GHash types(true);
    // An absent option gives an empty text and so an empty set. "Ink Square" is split at the space
    // into the keys Ink and Square.
    std::istringstream words(option(a, "--types") ? option(a, "--types") : "");
    for (std::string w; words >> w;) types.add(new GString(w.c_str()), 1);
    done = b.mgr.FlattenPage(page, &types, piece, merge, 0);
  }
  if (!done) {
    std::fprintf(stderr, "zzpdf: %s: an annotation could not be drawn; nothing saved\n", a.doc.file);
    return 1;
  }
  // The page lines are printed after a successful save, so output on stdout means the file was
  // written.
  if ((code = saveEditing(*e, a.out, a.doc)) != 0) return code;
  printPages(b.mgr, "page");
  return 0;
}

int cmdAnnotsFdf(int argc, char **argv) {
  Args a;
  // The count of words is tested before words[0] is read. A failed parse leaves mode empty, which
  // the test below sends to the usage text like an unknown mode.
  const bool parsed = parse(argc, argv, {"--page"}, {"--replies", "--popups", "--replace"}, &a) && a.words.size() == 2;
  const std::string mode = parsed ? a.words[0] : "";
  if (mode != "export" && mode != "import") {
    std::fprintf(stderr, "usage: zzpdf annots-fdf FILE (export OUT.fdf [--page N] [--replies] [--popups]\n"
                         "       | import IN.fdf [--replace]) [-p PASSWORD] [-o OUT]\n");
    return 2;
  }
  EngineSettings settings;
  int code;
  std::unique_ptr<Editing> e = openEditing(a.doc, mode == "export" ? "read" : "edited", &code);
  if (!e) return code;
  Bound b(*e);
  const std::string &fdfPath = a.words[1];
  if (mode == "export") {
    // Stops before the FDF file is written when the output path is refused against the document
    // being read.
    if (refuseOverInput(fdfPath.c_str(), {a.doc.file})) return 1;
    const int page = pageOption(a, e->doc.get());
    if (page < 0) return 1;
    XZoFDFWriter fdf(nullptr);
    const int n = b.mgr.FDF_ExportAnnotsInPage(page, &fdf, has(a, "--replies"), has(a, "--popups"), nullptr);
    // Here 0 means success, the opposite of most other calls in these commands.
    if (fdf.WriteToFile(fdfPath.c_str()) != 0) {
      std::fprintf(stderr, "zzpdf: %s: writing failed\n", fdfPath.c_str());
      return 1;
    }
    std::printf("exported\t%d\n", n);
    return 0;
  }
  FDFDoc fdf(new GString(fdfPath.c_str()), nullptr);
  if (!fdf.isOk()) {
    std::fprintf(stderr, "zzpdf: %s: not a readable FDF file\n", fdfPath.c_str());
    return 1;
  }
  // An FDF without an annotation list counts as 0 imported and goes on to the save; it is not an
  // error.
  const int n =
      fdf.getAnnots() ? b.mgr.FDF_ImportAnnots(fdf.getAnnots(), 1, 1, has(a, "--replace"), 0, -1, nullptr) : 0;
  if ((code = saveEditing(*e, a.out, a.doc)) != 0) return code;
  std::printf("imported\t%d\n", n);
  return 0;
}

int cmdAnnotImport(int argc, char **argv) {
  Args a;
  int page = 0, srcPage = 0;
  double box[4] = {0, 0, 0, 0};
  // The seven words are PAGE, SRC, SRCPAGE and four coordinates. The count is tested first, so the
  // indexed reads after it are in range.
  bool ok = parse(argc, argv, {}, {}, &a) && a.words.size() == 7 && parseInt(a.words[0], &page) &&
            parseInt(a.words[2], &srcPage);
  // Words 3 to 6 fill box[0] to box[3]; the first bad number ends the loop with ok false.
  for (int k = 0; ok && k < 4; ++k) ok = parseDouble(a.words[(size_t)k + 3], &box[k]);
  if (!ok) {
    std::fprintf(stderr, "usage: zzpdf annot-import FILE PAGE SRC SRCPAGE X1 Y1 X2 Y2 [-p PASSWORD] [-o OUT]\n");
    return 2;
  }
  EngineSettings settings;
  int code;
  std::unique_ptr<Editing> e = openEditing(a.doc, "edited", &code);
  if (!e) return code;
  // PAGE is checked here against the edited document. SRCPAGE belongs to the other file and is
  // passed on as given.
  if (page < 1 || page > e->doc->getNumPages()) {
    std::fprintf(stderr, "zzpdf: %s: page %d is not in 1 to %d\n", a.doc.file, page, e->doc->getNumPages());
    return 1;
  }
  Bound b(*e);
  // A copy of its own, because data() then gives the writable characters that are passed to the
  // call.
  std::string src = a.words[1];
  const int n = b.mgr.ImportAnnotsFromPDFPage(page, box[0], box[1], box[2], box[3], src.data(), srcPage, 0, nullptr,
                                              nullptr, nullptr, nullptr);
  if (n <= 0) {
    std::fprintf(stderr, "zzpdf: %s: no annotation imported from page %d; nothing saved\n", src.c_str(), srcPage);
    return 1;
  }
  if ((code = saveEditing(*e, a.out, a.doc)) != 0) return code;
  // The result packs two facts: the count is the remainder by annotImportWidgets, and reaching
  // that constant signals widgets. A result of 3 below the constant prints 3 and 0.
  std::printf("imported\t%d\twidgets\t%d\n", n % annotImportWidgets, n >= annotImportWidgets ? 1 : 0);
  return 0;
}

} // namespace zzpdf
