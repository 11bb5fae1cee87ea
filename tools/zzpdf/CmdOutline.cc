// zzpdf outline and bookmarks: the outline tree with its handles (or as
// XML) and the page bookmarks, edited through the engine object and saved
// as an incremental update.

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "facade/DiDAZZezevoHelpers.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/doc/PDFDoc.h"
#include "text/WideString.h"
#include "util/GString.h"

namespace zzpdf {

namespace {

// Outline levels deeper than this are not listed (a damaged file can nest
// without end); the XML has them all.
constexpr int maxListDepth = 100;

// One edit: its name and arguments, in command-line order.
struct Edit {
  std::string op;
  std::vector<std::string> args;
};

struct NavArgs {
  const char *file = nullptr;
  const char *password = nullptr;
  const char *out = nullptr;
  bool xml = false;
  std::vector<Edit> edits;
};

// Options with their argument counts; false for anything unknown, a
// missing value or no FILE.
bool parseNavArgs(int argc, char **argv, const std::vector<std::pair<std::string, int>> &ops, bool xmlAllowed,
                  NavArgs *a) {
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-p" || arg == "-o") {
      if (i + 1 >= argc) return false;
      (arg == "-p" ? a->password : a->out) = argv[++i];
      continue;
    }
    if (arg == "--xml" && xmlAllowed) {
      a->xml = true;
      continue;
    }
    bool known = false;
    for (const auto &[name, n] : ops) {
      if (arg != name) continue;
      if (i + n >= argc) return false;
      Edit e{name.substr(2), {}};
      for (int k = 0; k < n; ++k) e.args.push_back(argv[++i]);
      a->edits.push_back(std::move(e));
      known = true;
    }
    if (known) continue;
    if (arg.size() > 1 && arg[0] == '-') return false;
    if (a->file) return false;
    a->file = argv[i];
  }
  return a->file != nullptr && (!a->out || !a->edits.empty());
}

std::unique_ptr<DiDAZZezevo_lib> openEngine(const char *file, const char *password, int *code) {
  auto lib = std::make_unique<DiDAZZezevo_lib>(nullptr, nullptr, nullptr);
  const char *pw = password ? password : "";
  if (lib->Open(file, pw, pw, nullptr, nullptr, 24, true, 0, 0)) return lib;
  *code = lib->GetErrorCode() ? lib->GetErrorCode() : 1;
  std::fprintf(stderr, "zzpdf: %s: %s\n", file,
               *code == 4 ? "encrypted document; wrong or missing password" : "cannot be opened");
  return nullptr;
}

std::wstring wide(const std::string &utf8) {
  wchar_t *w = UTF8StrToWStr(utf8.c_str());
  std::wstring out(w);
  delete[] w;
  return out;
}

// The edits one after another, then the update saved in place or to out.
int applyEdits(DiDAZZezevo_lib &lib, const NavArgs &a, const char *what,
               const std::function<int(const Edit &, bool *bad)> &run) {
  for (const Edit &e : a.edits) {
    bool bad = false;
    if (run(e, &bad)) continue;
    std::fprintf(stderr, bad ? "zzpdf: --%s: bad argument\n" : "zzpdf: --%s: refused\n", e.op.c_str());
    return bad ? 2 : 1;
  }
  if (lib.SaveAs(a.out, 0, nullptr) != 1) {
    std::fprintf(stderr, "zzpdf: %s: the %s cannot be saved\n", a.out ? a.out : a.file, what);
    return 1;
  }
  return 0;
}

void listOutline(DiDAZZezevo_lib &lib, int handle, int depth) {
  const int n = lib.OutlineItem_GetNumChildren(handle);
  for (int i = 0; i < n; ++i) {
    int h = lib.OutlineItem_GetChildHandle(handle, i);
    std::string indent(static_cast<size_t>(2 * depth), ' ');
    std::printf("%d\t%s%s\t%s\t%s\n", h, indent.c_str(), pdfText(lib.OutlineItem_GetTitle(h)).c_str(),
                lib.OutlineItem_StartsOpen(h) ? "open" : "closed",
                pageText(lib.GetDoc()->getLinkDestPageNo(lib.OutlineItem_GetAction(h))).c_str());
    if (!lib.OutlineItem_HasChildren(h)) continue;
    if (depth + 1 >= maxListDepth) {
      std::printf("-\t%s  ...\n", indent.c_str());
      continue;
    }
    listOutline(lib, h, depth + 1);
  }
}

// Hands out every handle, so that edits can name any item.
void handOut(DiDAZZezevo_lib &lib, int handle, int depth) {
  if (depth >= maxListDepth) return;
  const int n = lib.OutlineItem_GetNumChildren(handle);
  for (int i = 0; i < n; ++i) handOut(lib, lib.OutlineItem_GetChildHandle(handle, i), depth + 1);
}

int runOutlineEdit(DiDAZZezevo_lib &lib, const Edit &e, bool *bad) {
  std::vector<int> n(e.args.size(), 0);
  for (size_t k = 0; k < e.args.size(); ++k) {
    // The title and text arguments are no numbers.
    bool text = (e.op == "add" && k == 2) || (e.op == "title" && k == 1);
    if (!text && !parseInt(e.args[k], &n[k])) return *bad = true, 0;
  }
  if (e.op == "add") {
    std::wstring title = wide(e.args[2]);
    return lib.OutlineItem_AddGoTo(n[0], n[1], title.c_str(), n[3]);
  }
  if (e.op == "remove") return lib.OutlineItem_Remove(n[0]);
  if (e.op == "move") return lib.OutlineItem_Move(n[0], n[1], n[2]);
  std::wstring title = wide(e.args[1]);
  return lib.OutlineItem_SetTitle(n[0], title.c_str());
}

int usageOutline() {
  std::fprintf(stderr, "usage: zzpdf outline FILE [-p PASSWORD] [--xml] [--add PARENT INDEX TITLE PAGE] [--remove H]\n"
                       "       [--move H PARENT INDEX] [--title H TEXT] [-o OUT]\n");
  return 2;
}

int usageBookmarks() {
  std::fprintf(stderr, "usage: zzpdf bookmarks FILE [-p PASSWORD] [--add PAGE TITLE] [--remove I] [-o OUT]\n");
  return 2;
}

} // namespace

namespace {

// Opens the file; with edits, hands them to run in order, saves and opens
// the saved file again (new objects have their numbers there); then print.
int runNavigation(const NavArgs &a, const char *what, const std::function<int(DiDAZZezevo_lib &)> &prepare,
                  const std::function<int(DiDAZZezevo_lib &, const Edit &, bool *)> &run,
                  const std::function<void(DiDAZZezevo_lib &)> &print) {
  setErrorCallback(printMessage, nullptr);
  EngineSettings settings;
  int code = 0;
  auto lib = openEngine(a.file, a.password, &code);
  if (!lib) return code;
  if (!a.edits.empty()) {
    prepare(*lib);
    code = applyEdits(*lib, a, what, [&](const Edit &e, bool *bad) { return run(*lib, e, bad); });
    if (code) return code;
    lib = openEngine(a.out ? a.out : a.file, a.password, &code);
    if (!lib) return code;
  }
  print(*lib);
  return 0;
}

int runBookmarkEdit(DiDAZZezevo_lib &lib, const Edit &e, bool *bad) {
  int n = 0;
  if (!parseInt(e.args[0], &n)) return *bad = true, 0;
  if (e.op == "remove") {
    // The result is the bookmark's own object, 0 for one kept in the
    // array: the index decides.
    if (n < 0 || n >= lib.Bookmark_GetNumBookmarks()) return 0;
    lib.Bookmark_Remove(n);
    return 1;
  }
  std::wstring title = wide(e.args[1]);
  return lib.Bookmark_Add(n, title.c_str(), -1, 0, 0);
}

} // namespace

int cmdOutline(int argc, char **argv) {
  NavArgs a;
  if (!parseNavArgs(argc, argv, {{"--add", 4}, {"--remove", 1}, {"--move", 3}, {"--title", 2}}, true, &a))
    return usageOutline();
  return runNavigation(
      a, "outline",
      [](DiDAZZezevo_lib &lib) {
        handOut(lib, lib.OutlineItem_GetRootHandle(), 0);
        return 0;
      },
      runOutlineEdit,
      [&](DiDAZZezevo_lib &lib) {
        if (!a.xml) {
          listOutline(lib, lib.OutlineItem_GetRootHandle(), 0);
          return;
        }
        std::unique_ptr<GString> xml(IOS_PDFZezevo_getOutlineXML(&lib));
        std::fwrite(xml->getCString(), 1, (size_t)xml->getLength(), stdout);
      });
}

int cmdBookmarks(int argc, char **argv) {
  NavArgs a;
  if (!parseNavArgs(argc, argv, {{"--add", 2}, {"--remove", 1}}, false, &a)) return usageBookmarks();
  return runNavigation(
      a, "bookmarks", [](DiDAZZezevo_lib &) { return 0; }, runBookmarkEdit,
      [](DiDAZZezevo_lib &lib) {
        for (int i = 0; i < lib.Bookmark_GetNumBookmarks(); ++i) {
          double r = 0, g = 0, b = 0;
          lib.Bookmark_GetColor(i, &r, &g, &b);
          std::printf("%d\t%s\t%g %g %g\t%s\n", i, pageText(lib.Bookmark_GetPageNo(i)).c_str(), r, g, b,
                      pdfText(lib.Bookmark_GetTitle(i)).c_str());
        }
      });
}

} // namespace zzpdf
