// zzpdf pages, export and merge: the engine object's page operations on its
// open document (each followed by its refresh, and saved as one incremental
// update), page ranges written to a new file, files merged into one.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "facade/DiDAZZezevo_lib.h"
#include "maker/DiDAZMaker.h"
#include "pdf/doc/PDFDoc.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/gfile.h"

namespace zzpdf {

namespace {

// Page ranges as the page editor reads them: pairs of first and last page
// in a list's item slots.
class RangeList {
public:
  // Only the list itself is freed: its slots hold page numbers, not pointers to anything owned.
  ~RangeList() { delete list; }
  GList *get() const { return list; }
  void add(int first, int last) {
    // Each number travels inside the pointer value, widened through intptr_t to pointer width, so
    // a slot must be cast back and never dereferenced.
    list->append((void *)(intptr_t)first);
    list->append((void *)(intptr_t)last);
  }

private:
  GList *list = new GList();
};

// "2-5,9,12-": 2 to 5, 9, 12 to the end; "-3": 1 to 3.
bool parseRanges(const std::string &text, RangeList *out) {
  if (text.empty()) return false;
  size_t start = 0;
  // Running up to and including size() means a comma at the very end still yields an empty last
  // part for parseInt to judge. After the real last part, end is size(), so start becomes size() +
  // 1 and the loop stops.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    const size_t dash = part.find('-');
    int first = 0, last = 0;
    if (dash == std::string::npos) {
      if (!parseInt(part, &first) || first < 1) return false;
      last = first;
    } else {
      const std::string a = part.substr(0, dash), b = part.substr(dash + 1);
      if (a.empty() && b.empty()) return false;
      if (a.empty()) {
        first = 1;
      } else if (!parseInt(a, &first) || first < 1) {
        return false;
      }
      if (!b.empty() && (!parseInt(b, &last) || last < 1)) return false;
    }
    // An open end is stored as last = 0, which a typed number cannot produce because values below
    // 1 are refused. "2-5,9,12-" gives the pairs 2,5 then 9,9 then 12,0. Pairs added before a bad
    // part stay in the list, so a caller must drop it on false.
    out->add(first, last);
    start = end + 1;
  }
  return true;
}

// Tells a range suffix from a colon that belongs to the path: "2-5" passes, while "\a.pdf" after a
// drive letter does not, nor does an empty suffix.
bool isRangeText(const std::string &s) {
  return !s.empty() && s.find_first_not_of("0123456789,-") == std::string::npos;
}

// One page operation of zzpdf pages.
struct PageOp {
  std::string name;
  std::vector<double> numbers;
  std::string source;
  std::unique_ptr<RangeList> ranges;
  int annots = 0; // 1 without widgets, 2 all
};

struct OpShape {
  const char *name;
  int numbers;
};

// The count covers only the numbers that follow the option; the source of --import is read
// separately, after its position.
const OpShape opShapes[] = {{"--rotate", 2}, {"--media", 5}, {"--crop", 5},      {"--delete", 1},
                            {"--insert", 1}, {"--move", 2},  {"--duplicate", 2}, {"--import", 1}};

int usagePages() {
  std::fprintf(stderr, "usage: zzpdf pages FILE [-p PASSWORD] [-o OUT] OP...\n"
                       "  OP: --rotate N DEG | --media N X1 Y1 X2 Y2 | --crop N X1 Y1 X2 Y2 | --delete N\n"
                       "      | --insert POS | --move N POS | --duplicate N POS\n"
                       "      | --import POS SRC[:RANGES] [--annots|--all-annots]\n");
  return 2;
}

// Fills ops in command-line order, which is also the order they run in. FILE may stand before,
// between or after the operations.
bool parsePagesArgs(int argc, char **argv, DocArgs *d, const char **out, std::vector<PageOp> *ops) {
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-p" || arg == "-o") {
      if (i + 1 >= argc) return false;
      (arg == "-p" ? d->password : *out) = argv[++i];
      continue;
    }
    if (arg == "--annots" || arg == "--all-annots") {
      // The flag belongs to the latest operation, which must be an import that has no such flag
      // yet; -p, -o or FILE may stand in between.
      if (ops->empty() || ops->back().name != "--import" || ops->back().annots) return false;
      ops->back().annots = arg == "--annots" ? 1 : 2;
      continue;
    }
    const OpShape *shape = nullptr;
    for (const OpShape &s : opShapes) {
      if (arg == s.name) shape = &s;
    }
    if (!shape) {
      if (d->file || arg.rfind("-", 0) == 0) return false;
      d->file = argv[i];
      continue;
    }
    PageOp op;
    op.name = arg;
    for (int k = 0; k < shape->numbers; ++k) {
      double v;
      // The values are taken without a look at a leading dash, so negative coordinates are not
      // mistaken for options.
      if (i + 1 >= argc || !parseDouble(argv[++i], &v)) return false;
      op.numbers.push_back(v);
    }
    if (op.name == "--import") {
      if (i + 1 >= argc) return false;
      op.source = argv[++i];
      const size_t colon = op.source.rfind(':');
      // "src.pdf:2-5" splits into the path "src.pdf" and the pair 2,5. Any other text after the
      // last colon leaves the source whole and ranges null.
      if (colon != std::string::npos && isRangeText(op.source.substr(colon + 1))) {
        op.ranges = std::make_unique<RangeList>();
        if (!parseRanges(op.source.substr(colon + 1), op.ranges.get())) return false;
        // Cut only now, since the range text was read from this same string.
        op.source.resize(colon);
      }
    }
    ops->push_back(std::move(op));
  }
  return d->file && !ops->empty();
}

// Runs one operation through the engine object, which brings its pages up
// to date after (without saving: all goes into one update); its result.
int apply(DiDAZZezevo_lib &lib, PageOp &op) {
  const std::vector<double> &v = op.numbers;
  // Page numbers, positions and degrees were parsed as doubles and lose any fraction here; box
  // coordinates are passed on unrounded.
  auto n = [&](size_t i) { return (int)v[i]; };
  if (op.name == "--rotate") return lib.SetPageRotate(n(0), n(1));
  if (op.name == "--media") return lib.SetPageMediaBox(n(0), v[1], v[2], v[3], v[4]);
  if (op.name == "--crop") return lib.SetPageCropBox(n(0), v[1], v[2], v[3], v[4]);
  if (op.name == "--delete") return lib.RemovePage(n(0), 0);
  if (op.name == "--insert") return lib.InsertEmptyPage(n(0), nullptr, 0);
  if (op.name == "--move") return lib.MovePage(n(0), n(1), 0);
  if (op.name == "--duplicate") return lib.DuplicatePage(n(0), n(1), 0);
  // Reached by whatever name was not matched above, so a new entry in opShapes needs its own
  // branch or it would run as an import. Without a range suffix the list passed is null.
  return lib.ImportPages(n(0), op.source.c_str(), op.ranges ? op.ranges->get() : nullptr, op.annots != 0,
                         op.annots == 2, 0);
}

} // namespace

int cmdPages(int argc, char **argv) {
  DocArgs d;
  const char *out = nullptr;
  std::vector<PageOp> ops;
  if (!parsePagesArgs(argc, argv, &d, &out, &ops)) return usagePages();
  // OUT other than FILE is a new file: never one of the files imported.
  if (out && !sameFile(out, d.file)) {
    for (const PageOp &op : ops) {
      if (op.name == "--import" && refuseOverInput(out, {op.source.c_str()})) return 1;
    }
  }
  // Declared before the engine object so that it is destroyed after it.
  EngineSettings settings;
  int code;
  std::unique_ptr<DiDAZZezevo_lib> lib = openEngine(d, "edited", &code);
  if (!lib) return code;
  // Each operation sees the pages as the previous one left them: "--delete 2 --delete 2" takes out
  // the pages first numbered 2 and 3. A failure returns before SaveAs, dropping the earlier
  // operations too.
  for (PageOp &op : ops) {
    if (apply(*lib, op) <= 0) {
      std::fprintf(stderr, "zzpdf: %s: %s failed; nothing saved\n", d.file, op.name.c_str());
      return 1;
    }
  }
  if (lib->SaveAs(out, 0, nullptr) <= 0) {
    std::fprintf(stderr, "zzpdf: %s: saving failed; the file is as it was\n", out ? out : d.file);
    return 1;
  }
  return 0;
}

int cmdExport(int argc, char **argv) {
  DocArgs d;
  const char *out = nullptr;
  const char *rangeText = nullptr;
  int annots = 0;
  bool bad = false;
  for (int i = 0; i < argc && !bad; ++i) {
    const std::string arg = argv[i];
    if (arg == "-p" || arg == "-o") {
      if (i + 1 >= argc) {
        bad = true;
      } else {
        (arg == "-p" ? d.password : out) = argv[++i];
      }
    } else if (arg == "--annots" || arg == "--all-annots") {
      // A second flag of either kind is an error, not an override.
      bad = annots != 0;
      annots = arg == "--annots" ? 1 : 2;
    } else if (!d.file) {
      d.file = argv[i];
    } else if (!rangeText) {
      // No check for a leading dash, so a range such as "-3" is accepted here.
      rangeText = argv[i];
    } else {
      bad = true;
    }
  }
  RangeList ranges;
  // parseRanges comes last because it needs a rangeText that is not null.
  if (bad || !d.file || !rangeText || !out || !parseRanges(rangeText, &ranges)) {
    std::fprintf(stderr, "usage: zzpdf export FILE RANGES -o OUT [-p PASSWORD] [--annots|--all-annots]\n");
    return 2;
  }
  if (refuseOverInput(out, {d.file})) return 1;
  int code;
  std::unique_ptr<Editing> edited = openEditing(d, "read for export", &code);
  if (!edited) return code;
  Editing &e = *edited;
  // The maker works on the exporter inside edited, so it must not outlive it; declared later, it
  // is destroyed first.
  DiDAZMaker m(&e.exporter, 0);
  if (m.ExportPages(ranges.get(), out, annots != 0, annots == 2) != 1) {
    std::fprintf(stderr, "zzpdf: %s: exporting pages %s failed; nothing written\n", out, rangeText);
    return 1;
  }
  return 0;
}

int cmdMerge(int argc, char **argv) {
  const char *out = nullptr;
  const char *root = nullptr;
  GList files;
  std::vector<std::unique_ptr<GString>> names;
  bool bad = false;
  for (int i = 0; i < argc && !bad; ++i) {
    if (!std::strcmp(argv[i], "--root")) {
      bad = i + 1 >= argc;
      if (!bad) root = argv[++i];
    } else if (!out) {
      out = argv[i];
    } else {
      names.emplace_back(new GString(argv[i]));
      // The list only borrows the strings, which names owns. Each is allocated on its own, so the
      // pointers stay valid while the vector grows.
      files.append(names.back().get());
    }
  }
  if (bad || !out || names.size() < 2) {
    std::fprintf(stderr, "usage: zzpdf merge OUT FILE FILE... [--root NAME]\n");
    return 2;
  }
  std::vector<const char *> inputs;
  for (const auto &n : names) inputs.push_back(n->getCString());
  if (refuseOverInput(out, inputs)) return 1;
  setErrorCallback(printMessage, nullptr);
  const int r = DiDAZMaker::MergeDocuments(&files, root, out);
  // Zero means success here, unlike ExportPages above, which returns 1.
  if (r) {
    std::fprintf(stderr, "zzpdf: %s: merging failed (code %d); nothing written\n", out, r);
    return 1;
  }
  return 0;
}

} // namespace zzpdf
