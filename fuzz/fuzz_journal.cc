// The journal of an update cut short, hostile: the input's first byte
// splits it into the file's bytes and the journal's; a journal head whose
// device and inode read "0 0" gets the file's own, so that the checks past
// them are reached. The file is then recovered and opened.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "FuzzSupport.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/PDFDoc.h"
#include "util/AppendJournal.h"
#include "util/GString.h"

namespace {

bool writeFile(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  if (!globalParams) globalParams = new GlobalParams("/dev/null");
  if (zzfuzz::privateFolder().empty() || size < 1) return 0;
  const size_t fileLength = std::min<size_t>((size_t)data[0] * 16, size - 1);
  const std::string file(reinterpret_cast<const char *>(data) + 1, fileLength);
  std::string journal(reinterpret_cast<const char *>(data) + 1 + fileLength, size - 1 - fileLength);
  const std::string path = zzfuzz::privateFolder() + "/doc.pdf";
  if (!writeFile(path, file)) return 0;
  struct stat st;
  const std::string unknown = "%zz-journal 1 0 0 ";
  if (stat(path.c_str(), &st) == 0 && journal.compare(0, unknown.size(), unknown) == 0) {
    journal.replace(0, unknown.size(),
                    "%zz-journal 1 " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " ");
  }
  const std::string journalPath = appendJournalPath(path.c_str());
  if (!writeFile(journalPath, journal)) return 0;
  recoverAppend(path.c_str());
  { PDFDoc doc(new GString(path.c_str())); }
  unlink(journalPath.c_str());
  unlink(path.c_str());
  return 0;
}
