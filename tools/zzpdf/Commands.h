// The commands of zzpdf and what they share.
#pragma once

#include <string>

#include "util/Error.h"

class PDFDoc;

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

// Engine messages go to stderr.
void printMessage(void *data, ErrorCategory category, int pos, const char *msg);
bool parseDocArgs(int argc, char **argv, DocArgs *a);
// Opens the file, with the password tried as user and owner password.
// Returns NULL (after printing why) when it does not open; *code is the
// exit status.
PDFDoc *openDoc(const DocArgs &a, int *code);
bool parseInt(const std::string &s, int *out);

int cmdInfo(int argc, char **argv);
int cmdShow(int argc, char **argv);
int cmdFonts(int argc, char **argv);
int cmdSave(int argc, char **argv);
int cmdSetInfo(int argc, char **argv);
int cmdTrace(int argc, char **argv);
int cmdStructure(int argc, char **argv);
int cmdRender(int argc, char **argv);
int cmdText(int argc, char **argv);
int cmdSearch(int argc, char **argv);

} // namespace zzpdf
