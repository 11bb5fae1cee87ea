// zzpdf annot-add, annot-remove and annot-edit: annotations created, removed
// or changed through the engine object's annotation calls (page lock,
// writable copies, appearances drawn anew, the areas to redraw handed to its
// caches), saved as an incremental update; each prints the object numbers
// concerned and the areas to redraw.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "facade/DiDAZZezevo_lib.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "text/WideString.h"
#include "textout/TextPDF.h"
#include "textout/TextSelection.h"

namespace zzpdf {

namespace {

// With %g a number keeps up to six significant digits and loses trailing zeros: 612.0 prints as
// 612 and 0.1234567 as 0.123457.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// The caller owns the buffer. Where wide(...).get() is passed straight to a call, the temporary
// lives until that full statement ends, so the pointer is valid for the length of the call.
std::unique_ptr<wchar_t[]> wide(const std::string &utf8Text) {
  return std::unique_ptr<wchar_t[]>(UTF8StrToWStr(utf8Text.c_str()));
}

// FILE PAGE WORDS... with -p, -o and the options of annot-add.
struct AnnotArgs {
  DocArgs doc;
  int page = 0;
  std::vector<std::string> words;
  // Null without -o. save() hands the null on to SaveAs and then names the input file in its error
  // message. This pointer, contents and trigger point into argv and are not copied.
  const char *out = nullptr;
  int r = 255, g = 255, b = 0;
  double opacity = 1;
  const char *contents = nullptr;
  const char *trigger = nullptr;
};

// True when three comma-separated integers were read. A short text such as "10,20" has already
// overwritten r and g when this returns false, so the caller must give up and not carry on with
// the defaults.
bool parseColour(const char *text, AnnotArgs *a) { return std::sscanf(text, "%d,%d,%d", &a->r, &a->g, &a->b) == 3; }

// Options may stand anywhere; of the other arguments the first is FILE, the second PAGE and the
// rest become words. An option that does not belong to the command is not rejected here but falls
// through as a plain argument. That is also how a negative number such as -5 reaches words.
bool parseAnnotArgs(int argc, char **argv, AnnotArgs *a, bool creating) {
  bool pageSeen = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool valued = arg == "-p" || arg == "-o" || (!creating && arg == "--trigger") ||
                        (creating && (arg == "--color" || arg == "--opacity" || arg == "--contents"));
    if (valued) {
      if (i + 1 >= argc) return false;
      // The next argument is taken as the value whatever it looks like, so a contents text may
      // itself begin with a dash.
      const char *v = argv[++i];
      if (arg == "-p") {
        a->doc.password = v;
      } else if (arg == "-o") {
        a->out = v;
      } else if (arg == "--trigger") {
        a->trigger = v;
      } else if (arg == "--color") {
        if (!parseColour(v, a)) return false;
      } else if (arg == "--opacity") {
        if (!parseDouble(v, &a->opacity)) return false;
      } else {
        // Reached for --contents alone, the one name in the valued test that has no branch above.
        a->contents = v;
      }
    } else if (!a->doc.file) {
      a->doc.file = argv[i];
    } else if (!pageSeen) {
      // Checks just that PAGE is a whole number; openPage checks its range once the document is
      // open.
      if (!parseInt(arg, &a->page)) return false;
      pageSeen = true;
    } else {
      a->words.push_back(arg);
    }
  }
  return a->doc.file && pageSeen;
}

// The edited document in an engine object, its page locked; the areas its
// edits handed to the caches are kept for the report.
class Locked {
public:
  // The observer is set before the lock so that areas reported while locking are kept too. It
  // captures this, so the object has to stay at one address while the observer is registered.
  Locked(DiDAZZezevo_lib &libA, int page) : lib(libA) {
    lib.SetInvalidateObserver([this](const InvalidateInfo &r) { told.push_back(r); });
    count = lib.Annot_LockAnnotsInPage(page);
  }
  // Unlocking comes first, while the observer and the list it fills still exist. Clearing the
  // observer afterwards keeps the engine from calling into a destroyed object.
  ~Locked() {
    lib.Annot_UnlockAnnotsInPage();
    lib.SetInvalidateObserver(nullptr);
  }
  // A copy would unlock the page a second time, and the observer would still point at the
  // original.
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;
  void printInvalidations() const {
    for (const InvalidateInfo &r : told) {
      std::printf("invalidate\t%d\t%d\t%s %s %s %s\n", r.page, r.kind, num(r.x1).c_str(), num(r.y1).c_str(),
                  num(r.x2).c_str(), num(r.y2).c_str());
    }
  }
  // A reference, not owned: the engine must outlive this object, which is why the commands declare
  // it after the engine pointer.
  DiDAZZezevo_lib &lib;
  int count;
  std::vector<InvalidateInfo> told;
};

// Returns the command's exit code, 0 or 1, so callers can pass a failure straight on.
int save(DiDAZZezevo_lib &lib, const AnnotArgs &a) {
  if (lib.SaveAs(a.out, 0, nullptr) <= 0) {
    std::fprintf(stderr, "zzpdf: %s: saving failed; the file is as it was\n", a.out ? a.out : a.doc.file);
    return 1;
  }
  return 0;
}

// Opens FILE for editing and checks PAGE; NULL with *code set otherwise.
std::unique_ptr<DiDAZZezevo_lib> openPage(AnnotArgs &a, int *code) {
  std::unique_ptr<DiDAZZezevo_lib> e = openEngine(a.doc, "edited", code);
  if (!e) return nullptr;
  int page = a.page;
  // The lower bound is tested first, so checkPageRange is not asked about page 0 or below. A
  // refused page gives code 2, and leaving here destroys the engine just opened.
  if (a.page < 1 || !checkPageRange(a.doc, e->GetDoc(), a.page, &page)) {
    *code = 2;
    return nullptr;
  }
  return e;
}

// The words of the page's text (phrase search) as a selection; NULL when
// they are not found.
CTextSelection *findWords(DiDAZZezevo_lib &lib, int page, const std::vector<std::string> &words) {
  // The words are joined with single spaces, so a phrase of several words needs no quotes on the
  // command line.
  std::string phrase;
  for (const std::string &w : words) phrase += (phrase.empty() ? "" : " ") + w;
  return lib.GetTextCache()->FindTextInPage(page, wide(phrase).get(), true, false, searchPhrase, false, false, true,
                                            false);
}

// The object number made by one annot-add form; 0 when nothing was made,
// -1 for bad arguments.
int addOne(DiDAZZezevo_lib &lib, const AnnotArgs &a) {
  // The first word picks the form. Anything other than markup, note, popup or reply is taken as a
  // subtype name and passed on to Annot_Add unchecked.
  const std::vector<std::string> &w = a.words;
  if (w.empty()) return -1;
  // Held in a local because the raw pointer is used by calls further down; null when --contents
  // was not given.
  std::unique_ptr<wchar_t[]> contents = a.contents ? wide(a.contents) : nullptr;
  const std::string form = w[0];
  double x[4];
  int n;
  if (form == "markup") {
    if (w.size() < 3) return -1;
    // Word 1 is the markup subtype and the phrase starts at word 2: "markup Highlight some text"
    // searches for "some text".
    CTextSelection *sel = findWords(lib, a.page, std::vector<std::string>(w.begin() + 2, w.end()));
    if (!sel) return 0;
    return lib.Annot_AddTextMarkup(w[1].c_str(), sel, a.r, a.g, a.b, a.opacity, contents.get(), nullptr, 0, -1);
  }
  if (form == "note") {
    if (w.size() < 3 || w.size() > 4 || !parseDouble(w[1], &x[0]) || !parseDouble(w[2], &x[1])) return -1;
    return lib.Annot_AddNote(x[0], x[1], a.r, a.g, a.b, a.opacity, w.size() == 4 ? w[3].c_str() : "Note",
                             contents.get(), nullptr, 0, -1);
  }
  if (form == "popup" || form == "reply") {
    if (w.size() != (form == "popup" ? 2u : 3u) || !parseInt(w[1], &n)) return -1;
    // The command line names annotations by object number, while the engine's calls take an index
    // on the locked page. No match counts as nothing made, not as bad arguments.
    const int i = lib.Annot_FindAnnot(n);
    if (i < 0) return 0;
    if (form == "popup") {
      double r[4];
      // The pop-up starts at the right edge of its annotation, level with its top, 120 wide and 60
      // high: a rectangle of 100 200 150 220 gives 150 160 270 220.
      lib.Annot_GetRect(i, &r[0], &r[1], &r[2], &r[3], 0);
      // The engine object has no pop-up call: the manager's, then its refresh.
      const int made = lib.GetAnnotManager()->AddPopup(i, r[2], r[3] - 60, r[2] + 120, r[3], 1, -1);
      lib.Annot_RefreshAll();
      return made;
    }
    // The reply's text is the third word, not --contents, so a text of several words must be
    // quoted as one argument.
    return lib.Annot_AddReply(i, a.r, a.g, a.b, a.opacity, wide(w[2]).get(), nullptr, -1);
  }
  // A subtype form is exactly five words, the name and four coordinates, as in "Square 100 100 200
  // 150".
  if (w.size() != 5) return -1;
  for (int k = 0; k < 4; ++k) {
    if (!parseDouble(w[(size_t)k + 1], &x[k])) return -1;
  }
  return lib.Annot_Add(form.c_str(), x[0], x[1], x[2], x[3], a.r, a.g, a.b, a.opacity, contents.get(), nullptr, 0, -1);
}

// The index of annotation objNum on the locked page; -1, after saying so,
// when the page has none.
int annotIndex(DiDAZZezevo_lib &lib, const AnnotArgs &a, int objNum) {
  const int i = lib.Annot_FindAnnot(objNum);
  if (i < 0) std::fprintf(stderr, "zzpdf: %s: page %d has no annotation %d\n", a.doc.file, a.page, objNum);
  return i;
}

// The number of arguments each edit takes.
struct EditOp {
  const char *name;
  // Counts the words after the name, without the name itself.
  int args;
};
// runOp reads its arguments without checking how many there are and relies on these counts. A name
// added here also needs a branch in runOp, or it is reported as not applying to the annotation.
const EditOp kEditOps[] = {{"move", 2},   {"box", 4},     {"color", 3},    {"inner", 3},  {"border", 2},
                           {"cloudy", 2}, {"opacity", 1}, {"font", 1},     {"size", 1},   {"align", 1},
                           {"rotate", 1}, {"arrows", 2},  {"contents", 1}, {"to-page", 1}};

// Runs one edit on annotation i; false for a bad argument or an edit the
// annotation does not take.
bool runOp(DiDAZZezevo_lib &lib, int pageRotate, int i, const std::string &op, const std::vector<std::string> &v) {
  double x[4] = {0, 0, 0, 0};
  // Reads the first n arguments into x and stops at the first that is not a number, before the
  // engine is called.
  auto nums = [&](int n) {
    for (int k = 0; k < n; ++k) {
      if (!parseDouble(v[(size_t)k], &x[k])) return false;
    }
    return true;
  };
  int k;
  if (op == "move") return nums(2) && lib.Annot_Move(i, x[0], x[1]);
  if (op == "box") return nums(4) && lib.Annot_SetRect(i, x[0], x[1], x[2], x[3], 1);
  if (op == "color") return nums(3) && lib.Annot_SetColor(i, x[0], x[1], x[2]);
  if (op == "inner") return nums(3) && lib.Annot_SetInnerColor(i, x[0], x[1], x[2]);
  // The first argument is read as a whole number and passed one higher; nums(2) then reads both so
  // that the second lands in x[1]. "border 0 2" therefore passes style 1 and width 2.
  if (op == "border") return parseInt(v[0], &k) && nums(2) && lib.Annot_SetBorderStyle(i, k + 1, x[1], nullptr, 0);
  if (op == "cloudy") return parseInt(v[0], &k) && nums(2) && lib.Annot_SetBorderEffect(i, k, x[1]);
  if (op == "opacity") return nums(1) && lib.Annot_SetTransparency(i, x[0]);
  if (op == "font") {
    // The engine object has no font-name call: the manager's, then its refresh.
    const int set = lib.GetAnnotManager()->SetFontName(i, v[0].c_str());
    lib.Annot_RefreshAll();
    return set;
  }
  if (op == "size") return nums(1) && lib.Annot_SetFontSize(i, x[0]);
  if (op == "align") return parseInt(v[0], &k) && lib.Annot_SetQuadding(i, k);
  if (op == "rotate") {
    // DEG is the turn stored in the file; the manager counts from the page.
    if (!parseInt(v[0], &k)) return false;
    // On a page turned by 90, DEG 90 passes 0; on an unturned page it passes -90. The difference
    // is handed over without being brought into 0 to 360.
    return lib.Annot_SetTextRotate(i, pageRotate - k);
  }
  if (op == "arrows") return lib.Annot_SetArrow(i, v[0].c_str(), v[1].c_str());
  if (op == "contents") return lib.Annot_SetContents(i, wide(v[0]).get());
  if (op == "to-page") return parseInt(v[0], &k) && lib.Annot_MoveToPage(i, k) > 0;
  return false;
}

} // namespace

int cmdAnnotAdd(int argc, char **argv) {
  AnnotArgs a;
  if (!parseAnnotArgs(argc, argv, &a, true) || a.words.empty()) {
    std::fprintf(stderr, "usage: zzpdf annot-add FILE PAGE (SUBTYPE X1 Y1 X2 Y2 | markup SUBTYPE WORDS... | note X Y "
                         "[ICON] | popup NUM | reply NUM TEXT) [--color R,G,B] [--opacity A] [--contents TEXT] "
                         "[-p PASSWORD] [-o OUT]\n");
    return 2;
  }
  // Declared before the engine pointer and so destroyed after it.
  EngineSettings settings;
  int code;
  std::unique_ptr<DiDAZZezevo_lib> e = openPage(a, &code);
  if (!e) return code;
  Locked locked(*e, a.page);
  const int made = addOne(*e, a);
  if (made < 0) {
    std::fprintf(stderr, "zzpdf: bad arguments for annot-add %s\n", lineText(a.words[0]).c_str());
    return 2;
  }
  if (made == 0) {
    std::fprintf(stderr, "zzpdf: %s: no annotation made on page %d\n", a.doc.file, a.page);
    return 1;
  }
  // Looked up before saving, with the number the annotation has now; savedObjNum is asked after
  // the save for the number to print.
  const int i = e->Annot_FindAnnot(made);
  // The report is printed after a successful save, so a failed one leaves standard output empty.
  if ((code = save(*e, a)) != 0) return code;
  std::printf("added\t%d\t%s\n", savedObjNum(*e, made), i >= 0 ? orDash(e->Annot_GetType(i)) : "-");
  locked.printInvalidations();
  return 0;
}

int cmdAnnotRemove(int argc, char **argv) {
  AnnotArgs a;
  int objNum = 0;
  if (!parseAnnotArgs(argc, argv, &a, false) || a.words.size() != 1 || !parseInt(a.words[0], &objNum)) {
    std::fprintf(stderr, "usage: zzpdf annot-remove FILE PAGE NUM [-p PASSWORD] [-o OUT]\n");
    return 2;
  }
  EngineSettings settings;
  int code;
  std::unique_ptr<DiDAZZezevo_lib> e = openPage(a, &code);
  if (!e) return code;
  Locked locked(*e, a.page);
  const int i = annotIndex(*e, a, objNum);
  if (i < 0) return 1;
  const int removed = e->Annot_Remove(i);
  if ((code = save(*e, a)) != 0) return code;
  std::printf("removed\t%d\t%d\n", objNum, removed);
  locked.printInvalidations();
  return 0;
}

int cmdAnnotEdit(int argc, char **argv) {
  AnnotArgs a;
  int objNum = 0;
  // Needs the object number and at least one operation word.
  if (!parseAnnotArgs(argc, argv, &a, false) || a.words.size() < 2 || !parseInt(a.words[0], &objNum)) {
    std::fprintf(stderr, "usage: zzpdf annot-edit FILE PAGE OBJNUM OP... [--trigger T] [-p PASSWORD] [-o OUT]\n");
    return 2;
  }
  EngineSettings settings;
  int code;
  std::unique_ptr<DiDAZZezevo_lib> e = openPage(a, &code);
  if (!e) return code;
  Locked locked(*e, a.page);
  const int i = annotIndex(*e, a, objNum);
  if (i < 0) return 1;
  // Covers both tables of operation names, so runAnnotMediaOp can tell an operation's name from an
  // argument.
  auto isOp = [](const std::string &w) {
    for (const EditOp &o : kEditOps) {
      if (w == o.name) return true;
    }
    for (const char *name : kAnnotMediaOps) {
      if (w == name) return true;
    }
    return false;
  };
  int movedTo = 0;
  // The body moves k by the words each operation used. For "12 move 5 5 color 1 0 0" it goes from
  // 1 to 4 to 8, the number of words, and the loop ends.
  for (size_t k = 1; k < a.words.size();) {
    const std::string op = a.words[k];
    // Media operations are tried first. A positive result is the number of words used; what is
    // neither that nor one of the two errors falls through to kEditOps. Each early return skips
    // save(), so edits made before a bad operation are not written.
    const int taken = runAnnotMediaOp(*e, i, a.words, k, a.trigger, isOp);
    if (taken == annotOpBadArgs) {
      std::fprintf(stderr, "zzpdf: unknown operation or missing arguments: '%s'\n", lineText(op).c_str());
      return 2;
    }
    if (taken == annotOpNotApplied) {
      std::fprintf(stderr, "zzpdf: %s: '%s' does not apply to annotation %d\n", a.doc.file, op.c_str(), objNum);
      return 1;
    }
    if (taken > 0) {
      k += (size_t)taken;
      continue;
    }
    const EditOp *known = nullptr;
    for (const EditOp &o : kEditOps) known = op == o.name ? &o : known;
    // The annotation leaves the locked page: nothing can follow.
    const bool last = op != "to-page" || k + 2 == a.words.size();
    // Keeps the argument range built below inside words: "12 move 5" has k at 1 and needs four
    // words, but there are three. It also refuses a to-page with anything after its page number.
    if (!known || k + 1 + (size_t)known->args > a.words.size() || !last) {
      std::fprintf(stderr, "zzpdf: unknown operation or missing arguments: '%s'\n", lineText(op).c_str());
      return 2;
    }
    std::vector<std::string> args(a.words.begin() + (long)k + 1, a.words.begin() + (long)k + 1 + known->args);
    if (!runOp(*e, e->GetDoc()->getCatalog()->getPage(a.page)->getRotate(), i, op, args)) {
      std::fprintf(stderr, "zzpdf: %s: '%s' does not apply to annotation %d\n", a.doc.file, op.c_str(), objNum);
      return 1;
    }
    // runOp has already parsed this same text, so the result needs no test.
    if (op == "to-page") parseInt(args[0], &movedTo);
    k += 1 + (size_t)known->args;
  }
  if ((code = save(*e, a)) != 0) return code;
  // An annotation moved to another page is read there.
  int shown = i;
  if (movedTo > 0) {
    // The index i belongs to the page locked first, so the target page is locked and the
    // annotation found again by object number. The destructor of locked later releases this second
    // lock.
    e->Annot_UnlockAnnotsInPage();
    e->Annot_LockAnnotsInPage(movedTo);
    shown = e->Annot_FindAnnot(objNum);
  }
  // The zeros are printed, with a dash for the type, when the annotation is not found.
  double r[4] = {0, 0, 0, 0};
  if (shown >= 0) e->Annot_GetRect(shown, &r[0], &r[1], &r[2], &r[3], 0);
  std::printf("edited\t%d\t%s\t%s %s %s %s\n", objNum, shown >= 0 ? orDash(e->Annot_GetType(shown)) : "-",
              num(r[0]).c_str(), num(r[1]).c_str(), num(r[2]).c_str(), num(r[3]).c_str());
  locked.printInvalidations();
  return 0;
}

} // namespace zzpdf
