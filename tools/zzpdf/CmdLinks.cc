// zzpdf links: the links of one page as the player sees them through the
// engine object: rectangle, object number (0 for an address found in the
// text) and the action read through the Link_* readers, next actions
// included.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Commands.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/action/LinkAction.h"
#include "pdf/action/Rendition.h"
#include "text/WideString.h"
#include "util/GString.h"

namespace zzpdf {

namespace {

// Next actions can name each other or fan out: the chain printed is cut
// at this depth, and at most this many of a link's next actions are shown.
constexpr int maxNextDepth = 8;
// Counted over a link's whole action tree, not per action. Depth alone would not be enough: ten
// next actions at each of eight levels would make 10^8 at the last one.
constexpr int maxNextShown = 256;

// page holds whatever integer was typed; its range is checked later, when Link_LockLinksInPage
// returns a negative count.
struct LinksArgs {
  DocArgs doc;
  int page = 0;
  bool textLinks = false;
};

// Options may stand anywhere. Of the plain arguments the first is the file, the second the page,
// and a third is an error.
bool parseLinksArgs(int argc, char **argv, LinksArgs *a) {
  bool havePage = false;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-p") {
      if (i + 1 >= argc) return false;
      // The next argument is taken as it is, so a password may begin with '-'.
      a->doc.password = argv[++i];
    } else if (arg == "--text-links") {
      a->textLinks = true;
    } else if (!arg.empty() && arg[0] == '-') {
      // A negative page such as -1 also ends here, as an unknown option, and gets the usage text.
      return false;
    } else if (!a->doc.file) {
      a->doc.file = argv[i];
    } else if (!havePage) {
      if (!parseInt(arg, &a->page)) return false;
      havePage = true;
    } else {
      return false;
    }
  }
  return a->doc.file && havePage;
}

int usageLinks() {
  std::fprintf(stderr, "usage: zzpdf links FILE PAGE [-p PASSWORD] [--text-links]\n");
  return 2;
}

// A PDF text string (or plain bytes) as one escaped UTF-8 line.
std::string show(const GString *s) {
  // A missing string prints as a bare -, an empty one as "" in quotes, so the two can be told
  // apart in the output.
  if (!s) return "-";
  // The converted string is owned here and freed on return; a null result is shown as empty text.
  std::unique_ptr<GString> u(PDFStrToUTF8Str(s));
  return "\"" + lineText(u ? u->getCString() : "") + "\"";
}

void describe(DiDAZZezevo_lib &lib, LinkAction *a, const std::string &indent, int depth, int *budget);

void describeMedia(DiDAZZezevo_lib &lib, LinkAction *a, const std::string &in) {
  // describe calls this for every kind of action, so one without a media file, stream or content
  // type must print nothing.
  if (!lib.Link_GetMediaFile(a) && !lib.Link_HasStream(a) && !lib.Link_GetContentType(a)) return;
  std::printf("%sfile %s type %s size %d%s", in.c_str(), show(lib.Link_GetDestURI(a)).c_str(),
              show(lib.Link_GetContentType(a)).c_str(), lib.Link_GetFileSize(a),
              lib.Link_HasStream(a) ? " embedded" : "");
  if (lib.Link_GetFileDesc(a)) std::printf(" description %s", show(lib.Link_GetFileDesc(a)).c_str());
  std::printf("\n");
}

void describeRendition(DiDAZZezevo_lib &lib, LinkAction *a, const std::string &in) {
  std::printf("%srendition %d %s op %d screen %d clip %d %s\n", in.c_str(), lib.Link_GetRenditionRef(a),
              show(lib.Link_GetRenditionName(a)).c_str(), lib.Link_GetRenditionOP(a), lib.Link_GetScreenRef(a),
              lib.Link_GetMediaClipRef(a), show(lib.Link_GetMediaClipName(a)).c_str());
  // Scratch space shared by the three readers below. Each result is printed only when its own
  // reader reports success, so values left by an earlier one are not shown.
  double r[4];
  if (lib.Link_GetScreenRect(a, r, r + 1, r + 2, r + 3)) {
    std::printf("%sscreen rect %.2f %.2f %.2f %.2f\n", in.c_str(), r[0], r[1], r[2], r[3]);
  }
  // The line is left open so that the background colour can be added to it; the printf after that
  // begins with the newline that ends it.
  std::printf("%swindow type %d position %d size %d x %d title bar %d relative %d resize %d close %d title %s",
              in.c_str(), lib.Link_GetScreenMode(a), lib.Link_GetRenditionWinPos(a), lib.Link_GetRenditionWinWidth(a),
              lib.Link_GetRenditionWinHeight(a), lib.Link_GetRenditionWinTitleBar(a), lib.Link_GetRenditionWinRef(a),
              lib.Link_GetRenditionWinResize(a), lib.Link_GetRenditionWinUC(a),
              show(lib.Link_GetRenditionWinTitle(a)).c_str());
  if (lib.Link_GetScreenColor(a, r, r + 1, r + 2)) std::printf(" background %.3f %.3f %.3f", r[0], r[1], r[2]);
  std::printf("\n%splay controller %d repeat %g", in.c_str(), lib.Link_HasRenditionController(a),
              lib.Link_GetRenditionRepeatCount(a));
  if (lib.Link_GetMediaSection(a, r, r + 1)) std::printf(" section %g to %g", r[0], r[1]);
  std::printf("\n");
  for (int k = 0; k < 3; ++k) {
    // A reference number of 0 means there is nothing to list for that k.
    if (int n = lib.Link_GetRenditionAnimationRefNum(a, k)) std::printf("%sanimation %d: %d\n", in.c_str(), k, n);
  }
  const int subs = lib.Link_GetNumRenditionSubtitles(a);
  for (int i = 0; i < subs; ++i) {
    MediaSubtitleInfo *s = lib.Link_GetRenditionSubtitle(a, i);
    std::printf("%ssubtitle %d: %d to %d page %d %s\n", in.c_str(), i, s->getRangeStart(), s->getRangeEnd(),
                s->getPage(), show(s->getTitle()).c_str());
  }
  const int langs = lib.Link_GetNumRenditionLangSubtitles(a);
  for (int i = 0; i < langs; ++i) {
    // The returned string belongs to the caller. It must live until the end of this pass, because
    // its text is also the key for looking up the reference number.
    std::unique_ptr<GString> lang(lib.Link_GetRenditionLangSubtitleLang(a, i));
    if (!lang) continue;
    std::printf("%ssubtitles %s: %d\n", in.c_str(), show(lang.get()).c_str(),
                lib.Link_GetRenditionLangSubtitleRefNum(a, lang->getCString()));
  }
}

void describeTargets(DiDAZZezevo_lib &lib, LinkAction *a, const std::string &in) {
  const int n = lib.Link_GetNumTargets(a);
  for (int i = 0; i < n; ++i) {
    // A target is shown by name when it has one, otherwise by its reference number.
    if (GString *name = lib.Link_GetTargetName(a, i)) {
      std::printf("%starget %d: %s\n", in.c_str(), i, show(name).c_str());
    } else {
      std::printf("%starget %d: %d\n", in.c_str(), i, lib.Link_GetTargetRefNo(a, i));
    }
  }
}

// Prints one action and then, through itself, its next actions, each two spaces further in. depth
// counts the levels down from the link, while budget points to one counter shared by the whole
// tree. The caller keeps its reference to a; nothing here releases it.
void describe(DiDAZZezevo_lib &lib, LinkAction *a, const std::string &in, int depth, int *budget) {
  if (!a) {
    std::printf("%saction -\n", in.c_str());
    return;
  }
  std::printf("%saction %s obj %d\n", in.c_str(), actionKindName(a), lib.Link_GetActionRefNo(a));
  const ActionKind kind = a->getKind();
  // Asked for every kind before the switch; 0 means no page, and the line is left out.
  if (int page = lib.Link_GetDestPage(a)) std::printf("%spage %d\n", in.c_str(), page);
  switch (kind) {
  case actionNamed: std::printf("%sname %s\n", in.c_str(), show(lib.Link_GetDestURI(a)).c_str()); break;
  case actionGoToR:
  case actionLaunch:
  case actionURI:
  case actionSubmitForm: std::printf("%suri %s\n", in.c_str(), show(lib.Link_GetDestURI(a)).c_str()); break;
  case actionArticle:
    std::printf("%sthread %d bead %d\n", in.c_str(), lib.Link_GetDestArticleRef(a), lib.Link_GetDestBeadRef(a));
    break;
  case actionMovie:
  case actionSound:
  case actionSlideImages:
    std::printf("%swindow type %d position %d size %d x %d\n", in.c_str(), lib.Link_GetScreenMode(a),
                lib.Link_GetRenditionWinPos(a), lib.Link_GetRenditionWinWidth(a), lib.Link_GetRenditionWinHeight(a));
    break;
  case actionRendition: describeRendition(lib, a, in); break;
  case actionMediaExecute:
    std::printf("%scommand %s target %d\n", in.c_str(), show(lib.Link_GetActionScript(a)).c_str(),
                lib.Link_GetActionScriptDestRef(a));
    break;
  case actionHide: std::printf("%shide %d\n", in.c_str(), lib.Link_HideGetHide(a)); break;
  // Other kinds have no fields of their own here but still get the target, media, script and next
  // lines below.
  default: break;
  }
  if (kind == actionSubmitForm) std::printf("%sflags %d\n", in.c_str(), lib.Link_SubmitFormGetFlags(a));
  if (kind == actionResetForm) std::printf("%sflags %d\n", in.c_str(), lib.Link_ResetFormGetFlags(a));
  describeTargets(lib, a, in);
  describeMedia(lib, a, in);
  if (GString *js = lib.Link_GetJavaScript(a)) std::printf("%sscript %s\n", in.c_str(), show(js).c_str());
  const int next = lib.Link_GetNextCount(a);
  // An action at depth 8 is still described, but its next actions are not. This cut is what ends a
  // chain that leads back to itself; the notice appears only when something is left out.
  if (next > 0 && depth >= maxNextDepth) {
    std::printf("%snext: deeper than %d, not shown\n", in.c_str(), maxNextDepth);
    return;
  }
  for (int i = 0; i < next; ++i) {
    // Once the budget is spent deep in the tree, each action further up that still has next
    // actions to show prints this notice too as the recursion unwinds.
    if (*budget <= 0) {
      std::printf("%snext: more than %d, not shown\n", in.c_str(), maxNextShown);
      return;
    }
    // Spent before the call below, so the deeper levels see the reduced count.
    --*budget;
    std::printf("%snext %d:\n", in.c_str(), i);
    LinkAction *n = lib.Link_GetNext(a, i);
    describe(lib, n, in + "  ", depth + 1, budget);
    // Gives back the reference from Link_GetNext, which is possible only now that the subtree has
    // been printed. A null action was shown as "action -" and has nothing to release.
    if (n) n->decRefCnt();
  }
}

} // namespace

int cmdLinks(int argc, char **argv) {
  LinksArgs a;
  if (!parseLinksArgs(argc, argv, &a)) return usageLinks();
  setErrorCallback(printMessage, nullptr);
  EngineSettings settings;
  DiDAZZezevo_lib lib(nullptr, nullptr, nullptr);
  if (int code = openEngineDoc(lib, a.doc)) return code;
  // The link indexes used below count from 0 to n - 1 and belong to this locked page, so all
  // reading happens before the unlock. A negative result means the page does not exist.
  const int n = lib.Link_LockLinksInPage(a.page, a.textLinks ? 1 : 0);
  if (n < 0) {
    std::fprintf(stderr, "zzpdf: %s: no page %d (1 to %d)\n", a.doc.file, a.page, lib.GetNumPages());
    return 1;
  }
  std::printf("page %d: %d links\n", a.page, n);
  for (int i = 0; i < n; ++i) {
    double r[4];
    lib.Link_GetRect(i, r, r + 1, r + 2, r + 3);
    std::printf("link %d: rect %.2f %.2f %.2f %.2f obj %d\n", i, r[0], r[1], r[2], r[3], lib.Link_GetRefNo(i));
    // Renewed for each link, so one with a large action tree does not shorten the output of those
    // after it.
    int budget = maxNextShown;
    // Unlike the result of Link_GetNext, this action is not released here; it is used only while
    // the page's links are locked.
    describe(lib, lib.Link_GetAction(i), "  ", 0, &budget);
  }
  lib.Link_UnlockLinksInPage();
  return 0;
}

} // namespace zzpdf
