// The commands of zzplayer, each reading its own arguments (after the
// command's name) and returning the exit status.
#pragma once

#include <memory>
#include <string>

class LMZPDFDocument;

namespace zzplayer {

// How a command opens its document.
struct OpenOptions {
  std::string file;
  std::string password;
  std::string road = "path"; // path, bytes, stream or provider
  bool parseOnly = false;
};
// Takes argv[i] (and its value, moving i on) when it is a file or one of
// -p, --road, --parse-only; false for anything else.
bool parseOpenOption(int argc, char **argv, int &i, OpenOptions &options);
// A new model opened by the road; opened or not.
std::shared_ptr<LMZPDFDocument> openDocument(const OpenOptions &options);

int cmdDocId(int argc, char **argv);
int cmdPageGroup(int argc, char **argv);
int cmdConfig(int argc, char **argv);
int cmdOpen(int argc, char **argv);

} // namespace zzplayer
