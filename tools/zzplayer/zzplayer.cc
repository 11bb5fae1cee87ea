// zzplayer: command-line driver of the player, for testing and
// demonstrating it without a window. Commands are a table; the help is made
// from it.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "platform/base/Platform.h"

using namespace zzplayer;

namespace {

// Turns the first word of the command line into one function call and that function's result into
// the exit status. The table below pairs a name with its handler and its help text; main looks the
// name up, starts the platform, passes the remaining words on and shuts the platform down again
// before returning. The help is printed from the same table, so an entry added there is callable
// and listed at once. A missing or unknown command is answered on standard error without starting
// the platform.
struct Command {
  // Compared with the whole first argument, case included. Names have to differ from one another:
  // a second entry with the same name would appear in the help but never run, because the first
  // match returns.
  const char *name;
  // The complete help text, printed as it stands. It has to begin with the command's name, since
  // the help does not print the name field, and it has no newline at its end, since the printing
  // adds one.
  const char *usage;
  // Gets the arguments after the command name, so argv[0] is the first of them and not the program
  // or the command. The value returned becomes the process's exit status; 0 is success by
  // convention, and 2 is what the usage answers give for misuse.
  int (*run)(int argc, char **argv);
};

// Declared ahead of its definition to break a circle: the table needs cmdHelp, cmdHelp calls
// usage, and usage walks the table.
int usage(FILE *out);

// Ignores its arguments, so "help page" prints the same full list as "help". Asking for help is
// not an error, hence standard output and status 0. The wrapper exists because usage takes a
// stream and so does not fit the handler's signature.
int cmdHelp(int, char **) { return usage(stdout); }

// The order here is the order of the help and has no effect on which command runs. The array takes
// its size from its entries, so both loops over it follow an addition without further change. Help
// text is laid out by hand: an entry's first line is printed two columns in, its later lines carry
// their whole indentation. A description that starts after 27 characters on the first line
// therefore continues after 29 spaces on the next, as in docid. Each inner line needs its own \n,
// because adjacent literals are joined without one.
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
     "     [--kind zip|images|gif|frames|ziphtml|video|audio|webvideo] [--footer H]\n"
     "     [--download-to FILE] [--poster W,H OUT.png] [--play] [--close]\n"
     "                             opens a PDF model and prints its result code, identity,\n"
     "                             page count, encryption, loading counter and notifications;\n"
     "                             with --kind a picture model (an image archive, an image\n"
     "                             list, a GIF or APNG, a frame animation) and each page's\n"
     "                             entry or frame, bounds and delay, duration and repeat count;\n"
     "                             a URL is downloaded (into FILE with --download-to) and the\n"
     "                             bridge's posts and the remembered file are printed; --kind\n"
     "                             ziphtml unpacks a ZIP of HTML and prints its start page;\n"
     "                             video, audio and webvideo print bounds, identifier,\n"
     "                             duration, repeat count and playback states (--play: played\n"
     "                             to the end) and write the poster",
     cmdOpen},
    {"range",
     "range URL FROM TO          the header probe of URL, then bytes FROM..TO read through\n"
     "                             the HTTP bridge: their count and SHA-256",
     cmdRange},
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
    {"annotviews",
     "annotviews FILE [-p PW] [--page N] [--events] [--tap X Y] [--highlight MODE] [-o OUT.png] [--window]\n"
     "                             the page's annotation views: kind, frame, alpha,\n"
     "                             interaction and decorators by event; --events runs\n"
     "                             page open, visible, invisible and close and prints the\n"
     "                             commands and notifications; --tap taps a page point;\n"
     "                             --highlight draws each view's highlight in the mode",
     cmdAnnotViews},
    {"hitmap",
     "hitmap FILE PAGE [-p PW] [--step S]\n"
     "                             for each annotation of the page, the points of a grid\n"
     "                             of step S (10) over the page view that hit it, row by\n"
     "                             row as runs of x, and their count",
     cmdHitmap},
    {"annotate",
     "annotate FILE PAGE OP... [-p PW] [-o OUT]\n"
     "     OP: add KIND X1 Y1 X2 Y2 [--color R,G,B] | set OBJNUM PROPERTY VALUE | remove OBJNUM\n"
     "         | order OBJNUM POSITION | image PATH X1 Y1 X2 Y2 [--fill]\n"
     "         | media CLIP X1 Y1 X2 Y2 [--type MIME] [--poster PATH|--poster-clip] [--open KEY]\n"
     "           [--close KEY] [--mode N] [--words FIRST,LAST]\n"
     "                             changes the page's annotations through the page model,\n"
     "                             printing each answer, the notices and the modify flag;\n"
     "                             image draws a picture into the page (page space, fitted\n"
     "                             unless --fill; the file is written at once); media adds\n"
     "                             a screen playing the clip with the captions of the .srt\n"
     "                             beside it and prints its media record; saves (to OUT,\n"
     "                             else in place) and lists the page",
     cmdAnnotate},
    {"pages",
     "pages FILE (insert|duplicate|remove) N [--before M] [--count C] [-p PW]\n"
     "                             a page edit, written to the file at once; the page\n"
     "                             sizes before and after",
     cmdPages},
    {"settings",
     "settings FILE [--set KEY=VALUE...] [-p PW]\n"
     "                             the player's settings the PDF carries; with --set they\n"
     "                             are changed, written, saved and read back",
     cmdSettings},
    {"userdata",
     "userdata FILE (put|get) KEY PATH [-p PW]\n"
     "                             stores the file at PATH as the blob KEY (then saves),\n"
     "                             or writes the blob KEY to PATH",
     cmdUserdata},
    {"layout",
     "layout (FILE | --pages WxH,...) [-p PW] [--fit 1-7] [--scroll h|v] [--read 0|2] [--spread 1|2]\n"
     "       [--blank 0|1] [--paging on|off] [--view WxH] [--goto N] [--window]\n"
     "                             the scroll view's layout: each placed group (pages,\n"
     "                             blanks, frame, margin, strip start), the content size,\n"
     "                             the current group, the rendering range and the reuse\n"
     "                             queue; --window shows it in a GTK window and compares it\n"
     "                             with the headless snapshot",
     cmdLayout},
    {"find",
     "find FILE WORDS... [-p PW] [--context BEFORE,AFTER] [--case] [--whole]\n"
     "                             each hit of the page models' search: page, the hit\n"
     "                             with its context, its boxes (four corners each, page space)",
     cmdFind},
    {"text",
     "text FILE PAGE [-p PW] [--parse-only] [--xml | --paragraphs | --area OBJNUM | --box X,Y |\n"
     "     --box-rect X,Y,W,H | --images]\n"
     "                             the page model's text (or XML, paragraphs with carets and\n"
     "                             frames, the text under annotation OBJNUM, the box found\n"
     "                             around a point or inside a rectangle, the page's images)",
     cmdText},
    {"outline",
     "outline FILE [-p PW] [--flat DEPTH] [--kids ID]\n"
     "                             the outline as the panel lists it: identifier, title\n"
     "                             indented by depth, page or URI, child count; --flat down\n"
     "                             to DEPTH levels; --kids one level below ID after \"Back...\"",
     cmdOutline},
    {"bookmarks",
     "bookmarks FILE [-p PW] [--add PAGE MEMO] [--remove PAGE] [-o OUT]\n"
     "                             each page bookmark: page, date, colour, memo; --add and\n"
     "                             --remove change them, saved in place or to OUT",
     cmdBookmarks},
    {"attachments",
     "attachments FILE [-p PW] (list | add NAME PATH [--desc TEXT] | get NAME OUT |\n"
     "            update NAME --desc TEXT | remove NAME) [-o OUT]\n"
     "                             the embedded files: list prints index, name, size, type,\n"
     "                             dates, description; changes are saved in place or to OUT",
     cmdAttachments},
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
    {"view",
     "view FILE [-p PW] [--page N] [--view WxH] [--zoom PERCENT] [--spread 1|2] [--threads N]\n"
     "       [--scroll-to N] [--goto N | --next | --prev] [-o OUT.png] [--window [--live]]\n"
     "                             the page display alone: page views with their page\n"
     "                             images, tiles drawn by the tile workers and annotation\n"
     "                             views; each PageLoadComplate with its time (virtual\n"
     "                             without a window), the navigation code, the tiles each\n"
     "                             worker drew and the loading counter at the end;\n"
     "                             --zoom is relative to the fitting zoom; --window shows\n"
     "                             it in a GTK window and compares it with the headless\n"
     "                             snapshot, --live keeps the window open",
     cmdView},
    {"script",
     "script FILE SCRIPT [-p PW] [--view WxH] [--page N] [-o OUT.png] [--window]\n"
     "                             a script of input on the page display: wheel DX DY [N],\n"
     "                             pinch M X Y, click X Y [BUTTON] [CLICKS], press X Y,\n"
     "                             drag X1 Y1 X2 Y2 N, release, wait S, zoom PERCENT\n"
     "                             [animated]; prints at virtual time each host callback\n"
     "                             and touch notification with its record (type, gesture,\n"
     "                             point, frame, page) and the end state",
     cmdScript},
    {"sync",
     "sync FILE PAGE OBJNUM PROPERTY VALUE [-o OUT] [-p PW]\n"
     "                             one interactive edit of an annotation: the page calls,\n"
     "                             posts and view calls of its sync, whether the document\n"
     "                             changed, and with -o the document saved to OUT",
     cmdSync},
    {"forms",
     "forms FILE [-p PW] [--set NAME=VALUE...] [--reset] [--flatten] [-o OUT]\n"
     "                             the field tree (title, type, flags, value, options) and\n"
     "                             the quiz groups with their items, roles and scores; values\n"
     "                             set, reset or flattened are saved (into a copy OUT) and\n"
     "                             read back",
     cmdForms},
    {"xfdf",
     "xfdf FILE [-p PW] (export OUT [--kinds annots|fields|both] [--pages 1,3] [--types Ink] |\n"
     "     import IN [-o OUT])\n"
     "                             markup annotations and field values written to XFDF, or\n"
     "                             read from it (matched by name, else added) and saved",
     cmdXfdf},
    {"type",
     "type NAME...               each file name's (or content type's) content type and\n"
     "                             the document model class that serves it",
     cmdType},
    {"show",
     "show FILE [-p PASSWORD] [--page N] [--spread 1|2] [--footer] [--at-index I] [--edit]\n"
     "     [--close [--no-save]] [--window]\n"
     "                             opens FILE through a document player in an 800 x 600\n"
     "                             host view and prints each notification and host block\n"
     "                             with its time (virtual without a window), the page count\n"
     "                             and current page; --edit changes the document, --close\n"
     "                             closes it (will-close block, saved or not, dismissed);\n"
     "                             --window compares a GTK window with the headless snapshot",
     cmdShow},
    {"nav",
     "nav FILE SCRIPT [-p PASSWORD]\n"
     "                             opens FILE through the player façade in an 800 x 600\n"
     "                             host view and runs the script (goto N, next, prev,\n"
     "                             shadow on|off, reload, thumb N SIZE, render N OUT.png,\n"
     "                             wait S): each completion code, changedPage and the\n"
     "                             current page",
     cmdFacadeNav},
    {"blank",
     "blank OUT.pdf [--size WxH] [--color R,G,B]\n"
     "                             writes a blank one-page PDF of that size (points, 1 to\n"
     "                             14400; the screen's by default) and paper colour",
     cmdBlank},
    {"writer",
     "writer FILE (pages | insert N COUNT | remove N | image N PNG X Y W H | attach PATH |\n"
     "     save OUT) [-p PASSWORD]\n"
     "                             opens FILE through the document writer, prints the open\n"
     "                             code (0, 8 or 9) and the result of the edit",
     cmdWriter},
    {"search",
     "search FILE WORDS [-p PW] [--from N] [--then WORDS --after STEPS] [--stop-after STEPS]\n"
     "       [--close-after STEPS]\n"
     "                             searches the document through its document player from\n"
     "                             page N (0: the current page) in both directions and prints\n"
     "                             each page's hits and the completion code in the order the\n"
     "                             host gets them; after STEPS background steps a newer search,\n"
     "                             a stop or a close",
     cmdSearch},
    {"markup",
     "markup FILE PAGE KIND [-p PW] [--rect X Y W H | --stroke X,Y,...] [--style KEY=VALUE...]\n"
     "       [-o OUT] [--window]\n"
     "                             makes one markup through the markup maker: at once from a\n"
     "                             rectangle, or drawn from a stroke (page points) replayed\n"
     "                             on the window; prints the merged record and, with -o, the\n"
     "                             markup saved to OUT",
     cmdMarkup},
    {"media",
     "media FILE.pdf PAGE [--annot OBJNUM] [--real] [--subtitles] [--snapshot T OUT.png [--window]]\n"
     "      SCRIPT\n"
     "                             plays the page's media links through the player registry\n"
     "                             (the scripted engine on the virtual clock, or GStreamer\n"
     "                             with --real); steps tap, pause, resume, stop, rate R,\n"
     "                             wait S, wait-end S (until the clip ends, S at most),\n"
     "                             close; prints the notifications with their times,\n"
     "                             fade volumes, the bar's time text and the screen frames;\n"
     "                             video and GIF links their play starts and the frame shown\n"
     "                             as it changes, frame animations the frame shown as it\n"
     "                             changes, web pages their title; --snapshot writes the host\n"
     "                             at virtual time T (with --window frozen there and compared\n"
     "                             in a GTK window); --subtitles adds the caption being read\n"
     "                             as it changes",
     cmdMedia},
    {"choose",
     "choose FILE.pdf FIELD ROW [-p PW] -o OUT.pdf\n"
     "                             shows a choice field's option list over an 800 x 600 view,\n"
     "                             picks the row (0-based) and saves the field's value to OUT",
     cmdChoose},
    {"factory",
     "factory TYPE [--bytes FILE]\n"
     "                             prints the player class each factory table gives for a\n"
     "                             contents type (the path table for TYPE as a path); the\n"
     "                             bytes decide whether a PNG is animated",
     cmdFactory},
    {"embed",
     "embed FILE.pdf PAGE --mode 0|1|3 [-o OUT.png] [--window]\n"
     "                             plays the page's first link to a document through its\n"
     "                             annotation's view in the screen the mode names (0 floating,\n"
     "                             1 full screen, 3 inline) over an 800 x 600 host; prints the\n"
     "                             screen's frames and the notifications, writes the host's\n"
     "                             snapshot to OUT; --window compares a GTK window with it",
     cmdEmbed},
    {"srt",
     "srt FILE.srt PDF PAGE START END\n"
     "                             reads the caption file against the page (carets WORD,CHAR;\n"
     "                             0,0 and 0,0: no search) and prints each record: times in\n"
     "                             ms, page and its object, caption, highlight quads",
     cmdSrt},
    {"auto",
     "auto FILE.pdf [--from N] [--sync] SCRIPT\n"
     "                             plays the document's audio in page order through its\n"
     "                             audio auto player (the scripted engine on the virtual\n"
     "                             clock; --sync: page-synchronised); steps clip S, play,\n"
     "                             pause, resume, stop, next, prev, goto N, wait S, state;\n"
     "                             prints notifications, page turns and the audio blocks",
     cmdAuto},
};

// Serves both the help that was asked for and the answer to misuse; the stream passed in tells the
// two apart, for the text as well as for the status.
int usage(FILE *out) {
  // Goes to the chosen stream, so the output of a command read through a pipe is not mixed with
  // the usage text printed after a mistake.
  std::fprintf(out, "usage: zzplayer COMMAND [ARGS]\n\ncommands:\n");
  // The text is passed as an argument and not as the format, because it may hold percent signs:
  // the entry for coords contains "100 %", which as a format would be read as the start of a
  // conversion. The two spaces indent just the first line of an entry.
  for (const Command &c : commands) std::fprintf(out, "  %s\n", c.usage);
  // The stream's identity decides the status: stdout gives 0, any other stream gives 2. With no
  // arguments the program thus ends with 2, with --help it ends with 0, so a calling script can
  // tell a mistake from a request.
  return out == stdout ? 0 : 2;
}

} // namespace

// Must stay the first use of stdout, since the buffering of a stream has to be set before anything
// is written to it. Standard error keeps its own default mode.
int main(int argc, char **argv) {
  // Whole lines: whatever is printed on standard error at exit (the leak
  // checker's summary) never lands inside a line.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Has to come before argv[1] is read: with argc 1 that element is the terminating null pointer,
  // from which a std::string must not be built.
  if (argc < 2) return usage(stderr);
  // A std::string makes the comparisons below compare characters; two plain char pointers would be
  // compared by address and would not match.
  const std::string cmd = argv[1];
  // Handled apart from the table so that these spellings work without starting the platform,
  // unlike the help command, which runs as an ordinary entry. They count just in first place: in
  // "page --help" the option is passed to the page command, which has to deal with it itself.
  if (cmd == "--help" || cmd == "-h") return usage(stdout);
  // A linear search over a few dozen entries, done once in the life of the process.
  for (const Command &c : commands) {
    // The whole word has to match, with no abbreviations. This matters because some names begin
    // with others: "pages" passes over the earlier entry "page" and goes on to its own, where a
    // test of the beginning would have stopped too soon.
    if (cmd != c.name) continue;
    // Made once the command is known, so a mistyped name costs no start of the platform and needs
    // no shutdown. The options are the same for whichever command runs, as its arguments have not
    // been read yet; what a command wants to vary it has to arrange itself after the start.
    plat::Options options;
    // Has to be set before the call that takes the options. The other fields keep their defaults.
    options.backing = plat::Options::Backing::Real;
    // Comes before the handler, so a handler may count on a started platform and does not start it
    // itself.
    plat::Platform::initialize(options);
    // Skips the program's name and the command's. For "range URL 0 99" argc is 5, so the handler
    // gets 3 arguments with the URL as argv[0]. For a command without arguments argc is 2, and the
    // handler gets 0 and a pointer to the terminating null, so it has to check argc before it
    // reads argv[0].
    const int status = c.run(argc - 2, argv + 2);
    // Runs after the handler has returned, when the handler's own local objects are already
    // destroyed, and the status is kept in a variable until then. A handler has to leave by
    // returning, also on failure: a call of exit inside it would skip this line.
    plat::Platform::shutdown();
    // Returned unchanged, for failures too. On POSIX systems the parent sees its low eight bits,
    // so a handler returning 256 would look like success; handlers should stay within 0 to 255.
    return status;
  }
  // Reached when no entry matched. The word is quoted so that an empty or oddly spaced argument
  // can be seen, and it is passed as an argument to the format because the user may have typed a
  // percent sign.
  std::fprintf(stderr, "zzplayer: unknown command '%s'\n", argv[1]);
  // The full list follows the message, and the stream makes the status 2, the same as for a call
  // without a command.
  return usage(stderr);
}

// Sanitizer builds: what system libraries keep for the process (fontconfig's
// caches once labels are laid out, GLib's old quark table, also when
// GStreamer's discoverer grows it, WebKit's context), never our code.
extern "C" const char *__lsan_default_suppressions() {
  // The leak checker's runtime finds this function by its exact name, which is why it has C
  // linkage and stands outside the unnamed namespace; in a build without the checker nothing calls
  // it. The text holds one leak:PATTERN a line, and a pattern matches as part of a module,
  // function or source file name in the stack of the leaked allocation. The WebKit names include
  // the API version, so linking another one needs its own pattern. A literal lives as long as the
  // process, so the pointer is still valid at exit.
  return "leak:libfontconfig.so\nleak:_dl_init\nleak:libwebkit2gtk-4.1.so\nleak:libjavascriptcoregtk-4.1.so\n"
         "leak:libglib-2.0.so\n";
}
