// The commands of zzpdf and what they share.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Geometry/TFRect.h"
#include "diDAZWriter/PDFExporter.h"
#include "util/Error.h"

class DiDAZZezevo_lib;
class GString;
class LinkAction;
class PDFDoc;
class TPath;
class XDiDAZIncrementalWriter;

namespace zzpdf {

// Options common to the document commands.
struct DocArgs {
  const char *file = nullptr;
  const char *password = nullptr;
  std::string positional[2];
  int nPositional = 0;
  bool raw = false;
  bool decoded = false;
  bool list = false;
};

// Moves the heap of the run into a huge page, where the system grants one.
void startHeapInHugePage();

// Engine messages go to stderr.
void printMessage(void *data, ErrorCategory category, int pos, const char *msg);
bool parseDocArgs(int argc, char **argv, DocArgs *a);
// Opens the file, with the password (the empty one without -p) tried as
// user and owner password. Returns NULL (after printing why) when it does
// not open; *code is the exit status.
std::unique_ptr<PDFDoc> openDoc(const DocArgs &a, int *code);

// Opens the file in the engine object as the player does (24 bits,
// anti-aliased; the empty password without -p, as user and owner
// password): 0, or the exit status after printing why it does not open.
int openEngineDoc(DiDAZZezevo_lib &lib, const DocArgs &a);
// openEngineDoc, then a page outside the document is refused the same way.
int openEngineDocPage(DiDAZZezevo_lib &lib, const DocArgs &a, int page);

// The engine's global settings (fonts, CMaps, drawing options) for the
// life of a command.
class EngineSettings {
public:
  EngineSettings();
  ~EngineSettings();
  EngineSettings(const EngineSettings &) = delete;
  EngineSettings &operator=(const EngineSettings &) = delete;
};
// The options -f FIRST, -l LAST and -p PASSWORD at argv[*i]: 1 when taken
// (*i then at its value), 0 when it is none of them, -1 when its value is
// missing or bad.
int parsePageOption(int argc, char **argv, int *i, DocArgs *doc, int *first, int *last);
// The last page of the range first to last (0: the document's last page)
// in *last; false, after saying which pages there are, for a range outside
// the document.
bool checkPageRange(const DocArgs &a, PDFDoc *doc, int first, int *last);
bool parseInt(const std::string &s, int *out);
// True, after saying so, when out is one of the inputs by any name (a hard
// link, a symbolic link or its target): a new document written there would
// cut an input while it is read, or replace it.
bool refuseOverInput(const char *out, const std::vector<const char *> &inputs);
bool parseDouble(const std::string &s, double *out);
// The positional arguments FILE PAGE BOX... of the page editing commands,
// one at a time (BOX: X1,Y1,X2,Y2); false for a bad page or box.
bool takeFilePageBox(DocArgs *d, const char *arg, bool *havePage, int *page, std::vector<CPDFRect> *boxes);
// Comma-separated numbers appended to out; false for a bad or empty list.
bool parseNumberList(const std::string &s, std::vector<double> *out);
// R,G,B, each 0 to 255; false (rgb untouched) for anything else.
bool parseFillColour(const std::string &s, int rgb[3]);
// The boxes as rectangles and the polygons (X,Y,... at least three points)
// as closed paths, in that order.
std::vector<std::unique_ptr<TPath>> regionPaths(const std::vector<CPDFRect> &boxes,
                                                const std::vector<std::vector<double>> &polygons);
// UTF-8 text on one line, control characters and backslashes escaped.
std::string lineText(const std::string &utf8);
// A PDF text string as UTF-8 on one line ("-" for null).
std::string pdfText(GString *s);
// A page number, "-" for 0.
std::string pageText(int page);
// An action's kind as a word ("-" for none).
const char *actionKindName(LinkAction *a);

// An open document wired for editing as the engine's façade wires it: an
// incremental writer appending at the file's length and an exporter bound
// to it (with its text writer); torn down in the façade's order. Takes the
// document over.
class Editing {
public:
  Editing(std::unique_ptr<PDFDoc> docA, const char *path);
  ~Editing();
  Editing(const Editing &) = delete;
  Editing &operator=(const Editing &) = delete;

  // Deleted in reverse order: the exporter, the writer, then the document.
  std::unique_ptr<PDFDoc> doc;
  std::unique_ptr<XDiDAZIncrementalWriter> writer;
  PDFExporter exporter{nullptr, nullptr, 0, 1};
  bool ok;
};

// The file opened (openDoc) and wired for editing; NULL, after printing
// that it "cannot be" purpose, when either fails; *code is the exit status.
std::unique_ptr<Editing> openEditing(const DocArgs &a, const char *purpose, int *code);
// The same, and NULL (after saying so, *code 1) when page is not one of
// its pages.
std::unique_ptr<Editing> openEditingPage(const DocArgs &a, const char *purpose, int page, int *code);

// The edits appended to out (NULL: to the file itself); 0, or 1 after
// saying the saving failed and the file is as it was.
int saveEditing(Editing &e, const char *out, const DocArgs &a);

// The file opened in an engine object as the player opens it (the
// password, the empty one without -p, as user and owner password), ready
// for edits saved in place or to another name; NULL, after printing that it
// "cannot be" purpose, when it does not open or cannot be saved; *code is
// the exit status.
std::unique_ptr<DiDAZZezevo_lib> openEngine(const DocArgs &a, const char *purpose, int *code);

// The number object num has in the file the engine object saved last: the
// writer's number for an object the edit made, num itself for any other.
int savedObjNum(DiDAZZezevo_lib &lib, int num);
// s, or "-" for a null or empty text (printf must never see a null %s).
const char *orDash(const char *s);

int cmdInfo(int argc, char **argv);
int cmdShow(int argc, char **argv);
int cmdFonts(int argc, char **argv);
int cmdSave(int argc, char **argv);
int cmdSetInfo(int argc, char **argv);
int cmdTrace(int argc, char **argv);
int cmdStructure(int argc, char **argv);
int cmdRender(int argc, char **argv);
int cmdText(int argc, char **argv);
int cmdTextBox(int argc, char **argv);
int cmdSearch(int argc, char **argv);
int cmdAnnots(int argc, char **argv);
int cmdAppearance(int argc, char **argv);
int cmdPages(int argc, char **argv);
int cmdExport(int argc, char **argv);
int cmdMerge(int argc, char **argv);
int cmdPlace(int argc, char **argv);
int cmdPieces(int argc, char **argv);
int cmdFields(int argc, char **argv);
int cmdAnnotAdd(int argc, char **argv);
int cmdAnnotRemove(int argc, char **argv);
int cmdFill(int argc, char **argv);
int cmdFieldAdd(int argc, char **argv);
int cmdFieldsFdf(int argc, char **argv);
int cmdAnnotEdit(int argc, char **argv);
int cmdClip(int argc, char **argv);
int cmdMediaExport(int argc, char **argv);
int cmdUpgrade(int argc, char **argv);

// The annot-edit operations on actions, images, media and connections.
extern const char *const kAnnotMediaOps[10];
// Results of runAnnotMediaOp besides the count of words taken (the
// operation's name included); 0 when op is none of them.
constexpr int annotOpBadArgs = -1;
constexpr int annotOpNotApplied = -2;
// Runs the operation at w[k] on annotation i of the engine object's locked
// page; trigger names the /AA entry (NULL: /A); isOp tells an operation's
// name from an argument.
int runAnnotMediaOp(DiDAZZezevo_lib &lib, int i, const std::vector<std::string> &w, size_t k, const char *trigger,
                    const std::function<bool(const std::string &)> &isOp);
int cmdRedact(int argc, char **argv);
int cmdCompact(int argc, char **argv);
int cmdRevert(int argc, char **argv);
int cmdScrap(int argc, char **argv);
int cmdScrapPiece(int argc, char **argv);
int cmdFlatten(int argc, char **argv);
int cmdAnnotsFdf(int argc, char **argv);
int cmdAnnotImport(int argc, char **argv);
int cmdTiles(int argc, char **argv);
int cmdOutline(int argc, char **argv);
int cmdBookmarks(int argc, char **argv);
int cmdLayers(int argc, char **argv);
int cmdLinks(int argc, char **argv);
int cmdAttach(int argc, char **argv);
int cmdUserData(int argc, char **argv);
int cmdRevisions(int argc, char **argv);

} // namespace zzpdf
