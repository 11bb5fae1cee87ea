// zzpdf compact and revert: a file made smaller without changing what it
// shows, through the page editor, and a file stepped back to its previous
// revision.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Commands.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "maker/DiDAZMaker.h"
#include "pdf/doc/PDFDoc.h"
#include "util/GList.h"
#include "util/gfile.h"

namespace zzpdf {

namespace {

// Holds two commands that share little beyond their style of parsing. Compacting opens the
// document for editing, lets the maker edit the pages and then writes the result to a separate
// output, or with the list option merely prints candidate pages. Reverting opens no editing
// session and hands the paths straight to a static maker call.
int usageCompact() {
  std::fprintf(stderr, "usage: zzpdf compact FILE -o OUT [--hidden] [--clipped] [--punch-images] [--list]\n"
                       "       [-p PASSWORD]\n");
  return 2;
}

void printPages(const char *what, GList *pages) {
  std::printf("%s:", what);
  // The list carries page numbers stored as pointer values, not addresses, so there is nothing to
  // dereference or free. An empty list prints just its label.
  for (int i = 0; i < pages->getLength(); ++i) std::printf(" %d", (int)(intptr_t)pages->get(i));
  std::printf("\n");
}

} // namespace

int cmdCompact(int argc, char **argv) {
  DocArgs d;
  const char *out = nullptr;
  bool hidden = false, clipped = false, punch = false, list = false, bad = false;
  for (int i = 0; i < argc && !bad; ++i) {
    if (!std::strcmp(argv[i], "-o") || !std::strcmp(argv[i], "-p")) {
      bad = i + 1 >= argc;
      if (bad) break;
      (argv[i][1] == 'o' ? out : d.password) = argv[i + 1];
      ++i;
    } else if (!std::strcmp(argv[i], "--hidden")) {
      hidden = true;
    } else if (!std::strcmp(argv[i], "--clipped")) {
      clipped = true;
    } else if (!std::strcmp(argv[i], "--punch-images")) {
      punch = true;
    } else if (!std::strcmp(argv[i], "--list")) {
      list = true;
    } else if (!d.file && argv[i][0] != '-') {
      // One word is accepted, as FILE. A second word or an unknown option ends in the usage text.
      d.file = argv[i];
    } else {
      bad = true;
    }
  }
  // OUT may be left out when listing, as that writes no file.
  if (bad || !d.file || (!out && !list)) return usageCompact();
  // Pages are interpreted to find what shows: fonts on predefined CMaps
  // need the engine's settings to load.
  EngineSettings settings;
  int code;
  std::unique_ptr<Editing> edited = openEditing(d, "compacted", &code);
  if (!edited) return code;
  Editing &e = *edited;
  DiDAZMaker m(&e.exporter, 0);
  // Listing returns before the owner check and the output check, so it needs neither an owner
  // password nor OUT.
  if (list) {
    GList clippedPages, hiddenPages, imagePages;
    m.EnumPagesToCompact(&clippedPages, &hiddenPages, &imagePages);
    printPages("clipped", &clippedPages);
    printPages("hidden", &hiddenPages);
    printPages("images", &imagePages);
    return 0;
  }
  if (!openedAsOwner(e.doc.get())) {
    std::fprintf(stderr, "zzpdf: %s: compacting an encrypted document needs its owner password\n", d.file);
    return 1;
  }
  e.exporter.SetSavePassword(d.password);
  // Checked before any page is edited: the source is still read while OUT is written, so the two
  // must be different files.
  if (sameFile(d.file, out)) {
    std::fprintf(stderr, "zzpdf: cannot write over '%s', which is being read; nothing written\n", out);
    return 1;
  }
  // The pages are changed in the session first, and Compact then writes them out. The order cannot
  // be turned round, and a failure here leaves OUT untouched.
  if (m.CompactPages(nullptr, 0, clipped ? 1 : 0, hidden ? 1 : 0, punch ? 1 : 0, 1) != 1) {
    std::fprintf(stderr, "zzpdf: %s: compacting the pages failed; nothing written\n", d.file);
    return 1;
  }
  if (m.Compact(out) <= 0) {
    std::fprintf(stderr, "zzpdf: %s: writing failed; nothing written\n", out);
    return 1;
  }
  return 0;
}

int cmdRevert(int argc, char **argv) {
  const char *file = nullptr, *out = nullptr;
  bool cutTrailing = false, bad = false;
  for (int i = 0; i < argc && !bad; ++i) {
    if (!std::strcmp(argv[i], "-o")) {
      bad = i + 1 >= argc;
      // A missing value sets bad, which ends the loop and leads to the usage text.
      if (!bad) out = argv[++i];
    } else if (!std::strcmp(argv[i], "--cut-trailing")) {
      cutTrailing = true;
    } else if (!file && argv[i][0] != '-') {
      file = argv[i];
    } else {
      bad = true;
    }
  }
  if (bad || !file) {
    std::fprintf(stderr, "usage: zzpdf revert FILE [-o OUT] [--cut-trailing]\n");
    return 2;
  }
  setErrorCallback(printMessage, nullptr);
  // Without -o the call gets a null output path. Any result but 1 is reported as failure.
  if (DiDAZMaker::RevertToOldVersion(file, out, cutTrailing ? 1 : 0) != 1) {
    std::fprintf(stderr, "zzpdf: %s: no earlier revision to go back to, or it could not be written; nothing changed\n",
                 file);
    return 1;
  }
  return 0;
}

} // namespace zzpdf
