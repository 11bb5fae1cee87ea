// zzpdf: command-line driver of the engine, for testing, measuring and
// demonstrating it. Each command lives in a file of its own.
#include <cstdio>
#include <string>

#include "Commands.h"

using namespace zzpdf;

namespace {

// One row of the command table. main looks a row up by name and calls run, while the help list
// prints only the usage text. The rows are filled by position, so the order of these three fields
// must match the initializers below.
struct Command {
  // Compared as a whole and with case, so "text" and "text-box" stay apart and abbreviations do
  // not match.
  const char *name;
  // Printed after two blanks and followed by a line break that usage() adds, so a text carries no
  // break at its end. Further lines bring their own indentation, which has to include those two
  // blanks: in "fonts" the description starts 27 characters in, is printed at column 29, and so
  // lines up with continuation lines that begin with 29 blanks.
  const char *usage;
  // Receives only the words after the command's name, so argv[0] is the first argument and not the
  // program, and argc may be 0. The return value becomes the exit status of the process.
  int (*run)(int argc, char **argv);
};

// Declared ahead of the table because the two need each other: usage() walks the table, and the
// table's first row points to cmdHelp, which calls usage().
int usage(FILE *out);

// Ignores any further words, so "help info" prints the whole list too. Passing stdout is what
// makes the status 0.
int cmdHelp(int, char **) { return usage(stdout); }

// The order of the rows is the order of the printed list, and the search in main also runs from
// the top, so of two rows with one name only the first could be reached. Each usage text repeats
// its command's name at the start; nothing ties the two together, so a renamed command needs both
// changed. A new command needs its function declared in Commands.h and a row here; both loops take
// the size from the array, so there is no count or end marker to maintain.
const Command commands[] = {
    {"help", "help                       this list", cmdHelp},
    {"info",
     "info FILE|URL [-p PASSWORD]  page count, version, encryption, permissions;\n"
     "                             a URL is read range by range, also printing\n"
     "                             whether it is sorted and the bytes fetched",
     cmdInfo},
    {"show",
     "show FILE NUM [GEN] [-p PASSWORD] [--raw|--decoded]\n"
     "                             one object in PDF syntax (a stream's bytes\n"
     "                             as stored or decoded)",
     cmdShow},
    {"fonts",
     "fonts FILE [-p PASSWORD]   one line per font of every page: object, name,\n"
     "                             type, embedded or the file used, encoding",
     cmdFonts},
    {"save",
     "save IN OUT [-p PASSWORD] [--objstm] [--compact] [--compress]\n"
     "       [--encrypt R --owner PW --user PW [--perms P|--allow LIST]] [--decrypt]\n"
     "                             a full rewrite: object streams, unreachable objects\n"
     "                             dropped, unfiltered streams compressed, new passwords\n"
     "                             at revision R (2 to 6) or none; --objstm --compact alone\n"
     "                             is the exporter's compaction (save history dropped);\n"
     "                             --allow print,modify,copy,annots (or \"\") grants those\n"
     "                             rights through the page editor (revisions below 3 become\n"
     "                             3; either password may be left out)",
     cmdSave},
    {"set-info",
     "set-info FILE KEY VALUE [-o OUT] [-p PASSWORD] [--history]\n"
     "                             sets /Info KEY to the text VALUE and saves an\n"
     "                             incremental update in place or to OUT, with the\n"
     "                             save-history record when asked",
     cmdSetInfo},
    {"trace",
     "trace FILE PAGE [-p PASSWORD] [--list]\n"
     "                             every output-device call of the page, one per\n"
     "                             line (reals to 3 decimals), run directly or,\n"
     "                             with --list, through a recorded display list",
     cmdTrace},
    {"structure",
     "structure FILE [-p PASSWORD]\n"
     "                             page labels, the outline (title, open or closed,\n"
     "                             action, page), threads and beads, attachments,\n"
     "                             layers and their order; for an FDF file its PDF\n"
     "                             file, identifiers, fields and annotations",
     cmdStructure},
    {"outline",
     "outline FILE [-p PASSWORD] [--xml] [--add PARENT INDEX TITLE PAGE] [--remove H]\n"
     "       [--move H PARENT INDEX] [--title H TEXT] [-o OUT]\n"
     "                             the outline, a line per item: handle, title (indented\n"
     "                             by depth), open or closed, page; --xml as one XML\n"
     "                             document; the edits, in order, name items by handle\n"
     "                             (10000 the top level): a go-to item for PAGE under\n"
     "                             PARENT at INDEX, removing, moving, retitling; they are\n"
     "                             saved as an incremental update in place or to OUT,\n"
     "                             which is then listed",
     cmdOutline},
    {"bookmarks",
     "bookmarks FILE [-p PASSWORD] [--add PAGE TITLE] [--remove I] [-o OUT]\n"
     "                             the page bookmarks, a line each: index, page, colour,\n"
     "                             title; a bookmark added for a page (one per page) or\n"
     "                             bookmark I removed, saved as an incremental update in\n"
     "                             place or to OUT, which is then listed",
     cmdBookmarks},
    {"render",
     "render FILE -o OUT [-p PASSWORD] [-f FIRST] [-l LAST] [-r DPI] [-t SECONDS]\n"
     "       [--no-aa] [--no-annots | --annots MODE] [--print] [--layers]\n"
     "       [--annot NUM [--under] [--ignore-nozoom]]\n"
     "                             draws pages (all by default, 72 dpi) with their\n"
     "                             annotations and form widgets into OUT, a .png or\n"
     "                             .ppm name holding %d (the page number) for several\n"
     "                             pages; -o /dev/null writes nothing; a page still\n"
     "                             drawing after SECONDS (60) is cut short;\n"
     "                             --annots -1 none, 0 links only, 1 all (default),\n"
     "                             2 also those being edited; --print as for printing;\n"
     "                             --layers the background and the annotation layer\n"
     "                             apart, then one over the other; --annot one\n"
     "                             annotation (object NUM) alone, or with --under what\n"
     "                             lies under it",
     cmdRender},
    {"tiles",
     "tiles FILE [-p PASSWORD] [-z ZOOM] [-t SIZE] [--threads N] [--cache]\n"
     "       [--depth 1|8|16|24|32] [--night] [-o OUT%d.png]\n"
     "                             draws every page as the player does: tiles of SIZE\n"
     "                             pixels (256) at ZOOM percent (100) on N threads, each\n"
     "                             through a renderer clone of a page object opened on\n"
     "                             a copy of the document's stream; --cache keeps them\n"
     "                             in the page-image cache and draws the pages again\n"
     "                             from it; prints the tiles, cache hits and time; -o\n"
     "                             writes each page's tiles as one picture",
     cmdTiles},
    {"layers",
     "layers FILE [-p PASSWORD] [--set NAME=on|off]... [-o OUT.png]\n"
     "                             the layer panel as the engine object gives it (labels\n"
     "                             and layers with their states, indented by level), every\n"
     "                             layer in document order and the state context number;\n"
     "                             --set switches the layers of that name first; -o draws\n"
     "                             page 1 at 72 dpi with the states set",
     cmdLayers},
    {"links",
     "links FILE PAGE [-p PASSWORD] [--text-links]\n"
     "                             each link of the page through the engine object:\n"
     "                             rectangle, object number (0 for an address found in\n"
     "                             the text with --text-links) and its action: kind,\n"
     "                             page, URI, file, rendition window and play parameters,\n"
     "                             subtitles, targets, scripts and next actions",
     cmdLinks},
    {"attach",
     "attach FILE (list | add PATH [--key KEY] [--desc TEXT] | get KEY OUT | delete KEY)\n"
     "       [-p PASSWORD] [-o OUT]\n"
     "                             the embedded files: list prints a line per attachment\n"
     "                             (index, key, file name, size, type, description); add\n"
     "                             embeds PATH under KEY (an entry of that key is replaced;\n"
     "                             without one the key is \"Untitled N\"); get writes the\n"
     "                             data of KEY to OUT; delete removes KEY; changes are\n"
     "                             saved in place or to OUT",
     cmdAttach},
    {"userdata",
     "userdata FILE (list CATEGORY | put CATEGORY TITLE PATH [--encrypt] | get CATEGORY TITLE\n"
     "       OUT) [-p PASSWORD] [-o OUT]\n"
     "                             the player's user data in the catalog: list prints a\n"
     "                             line per entry (index, title, size); put stores PATH\n"
     "                             compressed under TITLE (replacing that entry in place),\n"
     "                             --encrypt with the key derived from the identifier\n"
     "                             stored beside it (no protection); get writes the entry\n"
     "                             to OUT; changes are saved in place or to OUT",
     cmdUserData},
    {"annots",
     "annots FILE [-f FIRST] [-l LAST] [-p PASSWORD] [--at X Y]\n"
     "                             per page, a line per annotation in list order:\n"
     "                             reference, subtype, rectangle, flags, border, colour,\n"
     "                             appearance state, appearance, triggers and action\n"
     "                             kinds, followed by its image (size, bits, filters),\n"
     "                             rendition (window, play parameters, subtitles) and\n"
     "                             connected annotations; then a line per link: rectangle,\n"
     "                             quadrilaterals, action kind; --at the action found\n"
     "                             at that point",
     cmdAnnots},
    {"appearance",
     "appearance FILE PAGE [OBJNUM...] [-p PASSWORD] [--fit] [--state NAME] [--no-exporter] [-o OUT]\n"
     "                             regenerates the appearance of the page's annotations\n"
     "                             (or of those numbered) and prints each one's subtype,\n"
     "                             the Rect and RD written and the content; --fit fits\n"
     "                             ink and free text to what they draw; --no-exporter\n"
     "                             generates without the exporter; -o installs each as\n"
     "                             /AP /N and saves an incremental update to OUT",
     cmdAppearance},
    {"fields",
     "fields FILE [-p PASSWORD]\n"
     "                             a line per form field: full name (UTF-8), type, flags,\n"
     "                             value, selected rows, options (export=shown),\n"
     "                             widgets (page:object:appearance state); then per\n"
     "                             button widget its export value and shape, per widget\n"
     "                             a formatted value, per choice its line destinations,\n"
     "                             per signature its filter, sub-filter and byte range",
     cmdFields},
    {"fill",
     "fill FILE NAME VALUE... [--flatten] [-p PASSWORD] [-o OUT]\n"
     "                             sets a field's value through the form manager (several\n"
     "                             values select list rows, Off turns a check box off),\n"
     "                             draws or switches its widgets, with --flatten draws\n"
     "                             every field but signatures into the pages, and saves\n"
     "                             an incremental update in place or to OUT",
     cmdFill},
    {"field-add",
     "field-add FILE NAME TYPE PAGE X1 Y1 X2 Y2 [--flags F] [-p PASSWORD] [-o OUT]\n"
     "                             adds a widget of a field of type Btn, Tx, Ch or Sig\n"
     "                             under the dotted NAME (a new field, or one more widget\n"
     "                             of the field of that name), prints its object number",
     cmdFieldAdd},
    {"fields-fdf",
     "fields-fdf FILE (export OUT.fdf | import IN.fdf) [-p PASSWORD] [-o OUT]\n"
     "                             writes every field's value into an FDF file, or sets\n"
     "                             the values an FDF file names and saves",
     cmdFieldsFdf},
    {"annot-edit",
     "annot-edit FILE PAGE OBJNUM OP... [-p PASSWORD] [-o OUT]\n"
     "                             edits annotation OBJNUM of the page in order through\n"
     "                             the annotation manager: move DX DY, box X0 Y0 X1 Y1,\n"
     "                             color R G B, inner R G B, border TYPE WIDTH, cloudy\n"
     "                             0|1 INTENSITY, opacity O, font NAME, size S, align Q,\n"
     "                             rotate DEG, arrows START END, contents TEXT (a negative\n"
     "                             colour removes it), each drawn anew; actions goto PAGE,\n"
     "                             uri TEXT, named NAME, js TEXT, hide NUM 0|1, launch\n"
     "                             FILE, noaction [TRIGGER] (under --trigger T, else /A);\n"
     "                             image PNG; media FILE TYPE (the file embedded in a\n"
     "                             clip played by a rendition); connect KIND NUM... (0\n"
     "                             concurrent, 1 next, 2 mouse-over); last to-page PAGE\n"
     "                             (with its pop-up and replies); saves an\n"
     "                             incremental update and prints the areas to redraw",
     cmdAnnotEdit},
    {"media-export",
     "media-export FILE CLIPNUM OUT [-p PASSWORD]\n"
     "                             writes the media file embedded in media clip CLIPNUM\n"
     "                             to OUT and prints its size",
     cmdMediaExport},
    {"upgrade",
     "upgrade FILE [-o OUT] [-p PASSWORD]\n"
     "                             converts the annotation links of format 1 (one per\n"
     "                             trigger) to format 2 lists, records version 2 and\n"
     "                             saves an incremental update; refused for version 2",
     cmdUpgrade},
    {"annot-add",
     "annot-add FILE PAGE (SUBTYPE X1 Y1 X2 Y2 | markup SUBTYPE WORDS... | note X Y [ICON]\n"
     "          | popup NUM | reply NUM TEXT) [--color R,G,B] [--opacity A]\n"
     "          [--contents TEXT] [-p PASSWORD] [-o OUT]\n"
     "                             creates an annotation through the annotation manager\n"
     "                             (markup over the page's words, colour 0-255 each),\n"
     "                             saves an incremental update, prints its object number\n"
     "                             and the areas to redraw",
     cmdAnnotAdd},
    {"annot-remove",
     "annot-remove FILE PAGE NUM [-p PASSWORD] [-o OUT]\n"
     "                             removes annotation NUM with its pop-ups and replies,\n"
     "                             saves an incremental update, prints the count removed\n"
     "                             and the areas to redraw",
     cmdAnnotRemove},
    {"text",
     "text FILE [-f FIRST] [-l LAST] [-p PASSWORD] [--raw] [--words|--xml|--urls]\n"
     "                             each page's text in reading order (UTF-8, pages\n"
     "                             separated by a form feed); --raw in content order;\n"
     "                             --words one word a line: box, flags, font size, text;\n"
     "                             --xml the page's blocks and paragraphs as XML;\n"
     "                             --urls one web or e-mail address a line: page, link\n"
     "                             target, its first box (four corners, page space)",
     cmdText},
    {"text-box",
     "text-box FILE PAGE X1 Y1 X2 Y2 TEXT [--font NAME] [--size S] [--align l|c|r] [--wrap]\n"
     "       [--comb N] [--rotate DEG] [-p PASSWORD] [-o OUT]\n"
     "                             lays TEXT (UTF-8) out in the box of the page with the\n"
     "                             text writer (embedded font subsets where needed), adds\n"
     "                             it as a new content stream, saves an incremental update\n"
     "                             in place or to OUT and prints the fonts and size used",
     cmdTextBox},
    {"pages",
     "pages FILE [-p PASSWORD] [-o OUT] OP...\n"
     "                             page operations in order through the engine object,\n"
     "                             saved as one incremental update in place or to\n"
     "                             OUT: --rotate N DEG, --media N X1 Y1 X2 Y2, --crop N X1\n"
     "                             Y1 X2 Y2, --delete N, --insert POS (an empty page after\n"
     "                             page POS, 0 first), --move N POS, --duplicate N POS,\n"
     "                             --import POS SRC[:RANGES] [--annots|--all-annots]",
     cmdPages},
    {"export",
     "export FILE RANGES -o OUT [-p PASSWORD] [--annots|--all-annots]\n"
     "                             the pages of RANGES (as 2-5,9,12-) as a new file, with\n"
     "                             their annotations but form fields, or all of them",
     cmdExport},
    {"merge",
     "merge OUT FILE FILE... [--root NAME]\n"
     "                             the files one after another in OUT, their form fields\n"
     "                             below one field NAME (root)",
     cmdMerge},
    {"place",
     "place FILE PAGE X1 Y1 X2 Y2 (--image IMG.ppm|.png | --page SRC.pdf:N | --text TEXT\n"
     "       [--font NAME] [--size S]) [--rotate DEG] [--opacity O] [--piece NAME]\n"
     "       [-p PASSWORD] [-o OUT]\n"
     "                             draws a binary PPM or PGM image or a PNG (its\n"
     "                             transparency as a soft mask), page N of another\n"
     "                             file or a text box into the rectangle of the page (as\n"
     "                             piece NAME), turned by DEG more, through a form at\n"
     "                             opacity O; saved as an incremental update",
     cmdPlace},
    {"pieces",
     "pieces FILE PAGE PIECE [--delete] [-p PASSWORD] [-o OUT]\n"
     "                             the XObjects of the piece on the page and the\n"
     "                             rectangle each drawing fills, or the piece removed\n"
     "                             (saved as an incremental update)",
     cmdPieces},
    {"clip",
     "clip FILE PAGE BOX... [--polygon X,Y,...]... [--margin M] [--remove] [-p PASSWORD]\n"
     "       [-o OUT]\n"
     "                             cuts the page down to the boxes (X1,Y1,X2,Y2) and\n"
     "                             polygons: its boxes become their bounding box widened\n"
     "                             by M, its content is clipped to them and, with\n"
     "                             --remove, what lies wholly outside goes; saved as an\n"
     "                             incremental update",
     cmdClip},
    {"redact",
     "redact FILE PAGE (BOX... | --annots) [--fill R,G,B] [--clip-out] [--text-only]\n"
     "       [-p PASSWORD] -o OUT\n"
     "                             removes for good what lies under the boxes\n"
     "                             (X1,Y1,X2,Y2) or the page's Redact annotations, then\n"
     "                             paints them in the colour (0 to 255) or, with\n"
     "                             --clip-out, cuts them out; only characters with\n"
     "                             --text-only; the annotations meeting the areas are\n"
     "                             removed and Redact annotations leave their overlay in\n"
     "                             the content. OUT is written whole",
     cmdRedact},
    {"flatten",
     "flatten FILE [--page N] [--types \"Ink Square\"] [--redact] [--piece NAME] [--merge]\n"
     "       [-p PASSWORD] [-o OUT]\n"
     "                             draws the annotations (of those subtypes) into the\n"
     "                             page content and removes them, links, screens and\n"
     "                             widgets aside; --redact removes the annotations under\n"
     "                             the Redact areas and flattens the Redact overlays;\n"
     "                             saves an incremental update, prints the pages changed",
     cmdFlatten},
    {"annots-fdf",
     "annots-fdf FILE (export OUT.fdf [--page N] [--replies] [--popups]\n"
     "       | import IN.fdf [--replace]) [-p PASSWORD] [-o OUT]\n"
     "                             writes the markup annotations to an FDF file, or adds\n"
     "                             an FDF file's annotations with their pop-ups and\n"
     "                             replies (--replace merges those of an existing name)\n"
     "                             and saves an incremental update; prints the count",
     cmdAnnotsFdf},
    {"annot-import",
     "annot-import FILE PAGE SRC SRCPAGE X1 Y1 X2 Y2 [-p PASSWORD] [-o OUT]\n"
     "                             copies the annotations of page SRCPAGE of the file SRC\n"
     "                             onto PAGE, fitted from its crop box into the rectangle\n"
     "                             (zero size: unscaled at X1 Y1), with the fields of its\n"
     "                             widgets; saves an incremental update, prints the count",
     cmdAnnotImport},
    {"compact",
     "compact FILE -o OUT [--hidden] [--clipped] [--punch-images] [--list] [-p PASSWORD]\n"
     "                             writes OUT whole without what nothing shows: with\n"
     "                             --hidden what optional content hides (and the optional\n"
     "                             content), with --clipped what lies wholly outside its\n"
     "                             clip, with --punch-images (and --clipped) the unseen\n"
     "                             parts of images; unused images, forms and fonts always.\n"
     "                             --list names the pages with clipped, hidden or image\n"
     "                             content and writes nothing",
     cmdCompact},
    {"scrap",
     "scrap FILE PAGE BOX... [--polygon X,Y,X,Y,...]... -o OUT [--margin M] [--keep-outside]\n"
     "       [--no-compact] [--fill R,G,B] [--fields] [--id ID]\n"
     "                             writes the region of the page (boxes X1,Y1,X2,Y2 and\n"
     "                             polygons) as a one-page PDF: the page clipped to the\n"
     "                             region widened by M, with the annotations that meet\n"
     "                             it (form fields with --fields), redacted under its\n"
     "                             Redact annotations (painted in the colour, 0 to 255,\n"
     "                             else cut out), marked as scrap ID; compacted without\n"
     "                             what lies outside unless --keep-outside --no-compact",
     cmdScrap},
    {"scrap-piece",
     "scrap-piece FILE PAGE (import SRC SRCPAGE X1 Y1 X2 Y2 ID | list | move TAG X1 Y1 X2 Y2\n"
     "       | delete TAG) [-o OUT]\n"
     "                             page SRCPAGE of SRC pasted into the rectangle as a scrap\n"
     "                             marked ID (its annotations and fields come along; the\n"
     "                             new TAG is printed); the page's scraps listed as TAG,\n"
     "                             rectangle and ID; a scrap moved with its annotations,\n"
     "                             or deleted with them; saved as an incremental update",
     cmdScrapPiece},
    {"revert",
     "revert FILE [-o OUT] [--cut-trailing]\n"
     "                             cuts FILE (in place, or as a new file OUT) back to the\n"
     "                             end of its previous revision; with --cut-trailing bytes\n"
     "                             after the last %%EOF count as a revision of their own",
     cmdRevert},
    {"revisions",
     "revisions FILE [-p PASSWORD]\n"
     "                             the file's versions the engine's save records\n"
     "                             verify, newest first, a line each: revision number\n"
     "                             (0 for the first version), length, xref offset,\n"
     "                             and the record's date and description",
     cmdRevisions},
    {"search",
     "search FILE WORDS... [-p PASSWORD] [-f FIRST] [-l LAST] [--case] [--whole]\n"
     "       [--mode each|all|phrase] [--join-lines] [--ignore-space]\n"
     "                             one line per hit: page, the text found, its boxes\n"
     "                             (four corners each, page space); each term on its\n"
     "                             own (default), only pages holding all terms, or\n"
     "                             the terms as a phrase",
     cmdSearch},
};

// The stream chooses the exit status as well as the destination: stdout means the list was asked
// for, stderr means the command line was wrong.
int usage(FILE *out) {
  std::fprintf(out, "usage: zzpdf COMMAND [ARGS]\n\ncommands:\n");
  // The texts go through %s and are never used as the format, so percent signs come out as
  // written: the %d in "render" and the %%EOF in "revert" appear unchanged. As a format, the first
  // would read an argument that is not there and the second would lose a percent sign.
  for (const Command &c : commands) std::fprintf(out, "  %s\n", c.usage);
  // Status 2 marks a wrong command line, apart from the 1 that shared helpers such as saveEditing
  // return when the work itself fails. The commands pass engine error codes on as well, so a 2
  // from a command need not mean this.
  return out == stdout ? 0 : 2;
}

} // namespace

// Handles only the first word of the command line; everything after it is left to the chosen
// command, so options cannot stand before the command's name. "zzpdf -p x info a.pdf" ends as an
// unknown command "-p".
int main(int argc, char **argv) {
  // Comes first because it shapes the heap that later allocations are served from: it measures the
  // free space at the top of the heap and places a filler block there, which works best before the
  // command has allocated anything. It reports no result, so the run goes on in the same way
  // whether or not a huge page was obtained.
  zzpdf::startHeapInHugePage();
  // Must come before argv[1] is read: without arguments that entry is a null pointer, from which
  // no std::string may be built.
  if (argc < 2) return usage(stderr);
  std::string cmd = argv[1];
  // These two spellings count only as the first word; after a command's name they are passed to
  // that command like any other argument. The plain word "help" is not handled here but found in
  // the table.
  if (cmd == "--help" || cmd == "-h") return usage(stdout);
  for (const Command &c : commands) {
    // Drops the program's name and the command's. For "zzpdf info a.pdf -p x" argc is 5, and
    // cmdInfo gets 3 words starting with "a.pdf", which is why parseDocArgs counts from 0. With no
    // words after the command, argc is 0 and argv + 2 points at the null that ends the array.
    if (cmd == c.name) return c.run(argc - 2, argv + 2);
  }
  // The message precedes the list, and both go to stderr, so a script that captures stdout gets
  // nothing from a mistyped command and sees status 2.
  std::fprintf(stderr, "zzpdf: unknown command '%s'\n", argv[1]);
  return usage(stderr);
}
