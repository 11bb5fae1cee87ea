// zzpdf scrap-piece: pages of other files pasted onto a page as scrap
// pieces through the engine object (their annotations brought along and
// marked with the scrap's identifier), listed, moved with their
// annotations or deleted with them; changes saved as an incremental update.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "facade/DiDAZZezevo_lib.h"
#include "util/GList.h"
#include "util/GString.h"

namespace zzpdf {

namespace {

// Changes or lists the scrap pieces of one page through the engine object. cmdScrapPiece splits
// the command line into words, checks their number and numeric operands before the document is
// opened, then runs a single operation. Listing returns at once, while import, move and delete
// share the one save at the end, which is reached only if the operation succeeded.
int usageScrapPiece() {
  std::fprintf(stderr, "usage: zzpdf scrap-piece FILE PAGE (import SRC SRCPAGE X1 Y1 X2 Y2 ID | list\n"
                       "       | move TAG X1 Y1 X2 Y2 | delete TAG) [-o OUT]\n");
  return 2;
}

// The operands each operation takes after its name.
size_t operandsOf(const std::string &op) {
  // Counts the words after the operation's name. For an unknown name the result is the largest
  // size_t: the caller's 2 + operandsOf() wraps round to 1, which cannot equal a word count
  // already known to be at least 2.
  if (op == "import") return 7;
  if (op == "move") return 5;
  if (op == "delete") return 1;
  return op == "list" ? 0 : (size_t)-1;
}

// Reads w[from] to w[from + 3] unchecked, so the word count must be verified first. Import has 9
// words with its box at 4 to 7, move has 7 with its box at 3 to 6.
bool parseBox(const std::vector<std::string> &w, size_t from, double box[4]) {
  for (int i = 0; i < 4; ++i) {
    if (!parseDouble(w[from + i], &box[i])) return false;
  }
  return true;
}

// Prints tag, box and identifier per line. A null list prints nothing and still counts as success.
int listScraps(DiDAZZezevo_lib &lib, int page) {
  GList *tags = lib.Scrap_GetTagsFromPage(page);
  for (int i = 0; tags && i < tags->getLength(); ++i) {
    // Takes ownership of each string; deleting tags afterwards is left to release the list itself.
    std::unique_ptr<GString> tag(static_cast<GString *>(tags->get(i)));
    // Zeros are printed if Scrap_GetBBox fills nothing in, since its result is not looked at.
    double b[4] = {0, 0, 0, 0};
    lib.Scrap_GetBBox(page, tag->getCString(), &b[0], &b[1], &b[2], &b[3]);
    std::unique_ptr<GString> id;
    if (const int num = lib.GetXFormRef(page, tag->getCString())) {
      id.reset(lib.GetXFormPieceInfo(num, "diDAZZezevo_Scrap", "DIDAZ_SCRAP", "DIDAZ_SCRAP_ID"));
    }
    std::printf("%s %g %g %g %g %s\n", tag->getCString(), b[0], b[1], b[2], b[3], id ? id->getCString() : "");
  }
  delete tags;
  return 0;
}

} // namespace

int cmdScrapPiece(int argc, char **argv) {
  DocArgs d;
  const char *out = nullptr;
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-o") {
      if (i + 1 >= argc) return usageScrapPiece();
      out = argv[++i];
    } else if (!d.file) {
      d.file = argv[i];
    } else {
      words.push_back(arg);
    }
  }
  int page = 0;
  // The order of the tests matters: words[0] and words[1] are read only after the size is known to
  // be at least 2.
  if (!d.file || words.size() < 2 || !parseInt(words[0], &page) || words.size() != 2 + operandsOf(words[1])) {
    return usageScrapPiece();
  }
  const std::string &op = words[1];
  double box[4];
  int srcPage = 0;
  // Listing saves nothing, so an output name with it is refused.
  if ((op == "import" && (!parseInt(words[3], &srcPage) || !parseBox(words, 4, box))) ||
      (op == "move" && !parseBox(words, 3, box)) || (op == "list" && out)) {
    return usageScrapPiece();
  }
  setErrorCallback(printMessage, nullptr);
  EngineSettings settings;
  DiDAZZezevo_lib lib(nullptr, nullptr, nullptr);
  if (int code = openEngineDocPage(lib, d, page)) return code;
  if (op == "list") return listScraps(lib, page);
  if (op == "import") {
    GString id(words[8].c_str());
    const int num = lib.Scrap_ImportPDFPage(words[2].c_str(), srcPage, page, box[0], box[1], box[2], box[3], &id);
    // A failed import gives 0, which leaves tag empty, so one test covers both the paste and the
    // lookup of its name.
    std::unique_ptr<GString> tag(num ? lib.GetXFormResTag(page, num) : nullptr);
    if (!tag) {
      std::fprintf(stderr, "zzpdf: %s: page %d of %s cannot be pasted; nothing saved\n", d.file, srcPage,
                   words[2].c_str());
      return 1;
    }
    std::printf("%s\n", tag->getCString());
  } else {
    const char *tag = words[2].c_str();
    const int done =
        op == "move" ? lib.Scrap_SetBBox(page, tag, box[0], box[1], box[2], box[3]) : lib.Scrap_Delete(page, tag);
    if (!done) {
      std::fprintf(stderr, "zzpdf: %s: page %d has no scrap %s; nothing saved\n", d.file, page, tag);
      return 1;
    }
  }
  if (!lib.SaveAs(out, 0, nullptr)) {
    std::fprintf(stderr, "zzpdf: %s: saving failed; the file is as it was\n", out ? out : d.file);
    return 1;
  }
  return 0;
}

} // namespace zzpdf
