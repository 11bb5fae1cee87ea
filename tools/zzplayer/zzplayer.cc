// zzplayer: command-line driver of the player, for testing and
// demonstrating it without a window. Commands are a table; the help is made
// from it.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "platform/base/Platform.h"

using namespace zzplayer;

namespace {

struct Command {
  const char *name;
  const char *usage;
  int (*run)(int argc, char **argv);
};

int usage(FILE *out);

int cmdHelp(int, char **) { return usage(stdout); }

const Command commands[] = {
    {"help", "help                       this list", cmdHelp},
    {"docid",
     "docid PATH|URL...          one document identifier a line: a file's or\n"
     "                             folder's file number, else the SHA-256 of the text",
     cmdDocId},
    {"pagegroup",
     "pagegroup D B PAGE COUNT   the first and last page of the group holding PAGE\n"
     "                             with D pages a group and B blank slots before page 1",
     cmdPageGroup},
    {"config",
     "config [--copy]            every setting of a new page configuration (with\n"
     "                             --copy: of the copy of one whose every setting was\n"
     "                             changed) and of the shared HTTP configuration",
     cmdConfig},
    {"open",
     "open FILE|URL... [-p PASSWORD] [--road path|bytes|stream|provider] [--parse-only]\n"
     "     [--kind zip|images|gif|frames] [--footer H] [--close]\n"
     "                             opens a PDF model and prints its result code, identity,\n"
     "                             page count, encryption, loading counter and notifications;\n"
     "                             with --kind a picture model (an image archive, an image\n"
     "                             list, a GIF or APNG, a frame animation) and each page's\n"
     "                             entry or frame, bounds and delay, duration and repeat count",
     cmdOpen},
    {"page",
     "page FILE... [-p PW] [--kind zip|images|gif|frames] --page N [--zoom PERCENT] [--scale 1|2]\n"
     "     [--tiles SIZE] [--thumb MAX] [--print W,H] [--footer H] [--bw DARKNESS] [-o OUT.png] [--window]\n"
     "                             a page model's bounds, label and permissions; its page\n"
     "                             image (or tile mosaic, thumbnail, print image) into\n"
     "                             OUT.png; --window shows the mosaic in a GTK window and\n"
     "                             compares it with the headless snapshot",
     cmdPage},
    {"coords",
     "coords FILE N X,Y... [-p PW] [--scale 1|2]\n"
     "                             each point of page N from bounds to page space and\n"
     "                             back, the rectangle of the first two, and the page's\n"
     "                             pixel rectangle at 100 %",
     cmdCoords},
    {"annots",
     "annots FILE [-p PW] [--page N] [--markup-only] [--json] [--images DIR]\n"
     "                             every annotation of the page (or of every page) as the\n"
     "                             model reads it: kind, refNo, index, layer level,\n"
     "                             predicates, bounds, colours, paths, own and user values,\n"
     "                             links per trigger with subtitles, the container tree;\n"
     "                             --images writes each image as PNG into DIR",
     cmdAnnots},
    {"layout",
     "layout (FILE | --pages WxH,...) [-p PW] [--fit 1-7] [--scroll h|v] [--read 0|2] [--spread 1|2]\n"
     "       [--blank 0|1] [--paging on|off] [--view WxH] [--goto N] [--window]\n"
     "                             the scroll view's layout: each placed group (pages,\n"
     "                             blanks, frame, margin, strip start), the content size,\n"
     "                             the current group, the rendering range and the reuse\n"
     "                             queue; --window shows it in a GTK window and compares it\n"
     "                             with the headless snapshot",
     cmdLayout},
    {"markup-param",
     "markup-param (new | archive OUT | load IN)\n"
     "                             every field of a new markup annotation record, of one\n"
     "                             written to OUT as a keyed archive, or of one read from IN",
     cmdMarkupParam},
    {"stickers",
     "stickers FILE [-p PW]       every sticker stamp's settings as read from its\n"
     "                             drag-and-drop entries",
     cmdStickers},
    {"toggle",
     "toggle FILE PAGE OBJNUM... [-p PW]\n"
     "                             clicks each toggle layer in turn and prints every\n"
     "                             layer's state and opacity after each click",
     cmdToggle},
    {"sync",
     "sync FILE PAGE OBJNUM PROPERTY VALUE [-o OUT] [-p PW]\n"
     "                             one interactive edit of an annotation: the page calls,\n"
     "                             posts and view calls of its sync, whether the document\n"
     "                             changed, and with -o the document saved to OUT",
     cmdSync},
};

int usage(FILE *out) {
  std::fprintf(out, "usage: zzplayer COMMAND [ARGS]\n\ncommands:\n");
  for (const Command &c : commands) std::fprintf(out, "  %s\n", c.usage);
  return out == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usage(stderr);
  const std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h") return usage(stdout);
  for (const Command &c : commands) {
    if (cmd != c.name) continue;
    plat::Options options;
    options.backing = plat::Options::Backing::Real;
    plat::Platform::initialize(options);
    const int status = c.run(argc - 2, argv + 2);
    plat::Platform::shutdown();
    return status;
  }
  std::fprintf(stderr, "zzplayer: unknown command '%s'\n", argv[1]);
  return usage(stderr);
}
