// The commands of zzpdf and what they share.
#pragma once

#include <memory>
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
// Opens the file, with the password (the empty one without -p) tried as
// user and owner password. Returns NULL (after printing why) when it does
// not open; *code is the exit status.
std::unique_ptr<PDFDoc> openDoc(const DocArgs &a, int *code);

// The engine's global settings (fonts, CMaps, drawing options) for the
// life of a command.
class EngineSettings {
public:
  EngineSettings();
  ~EngineSettings();
  EngineSettings(const EngineSettings &) = delete;
  EngineSettings &operator=(const EngineSettings &) = delete;
};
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
