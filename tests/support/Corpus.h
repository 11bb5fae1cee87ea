// The real-world corpus beside the project: its files and their expected values.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zztest {

struct CorpusFile {
  std::string path; // absolute path of the PDF
  int pages = 0;    // expected page count
  bool encrypted = false;
  bool present = false;                   // listed but absent files are skipped
  std::map<std::string, int> annotations; // expected count of each annotation subtype
};

// Folder of the corpus, or "" when it is not there.
std::string corpusDir();

// Entries of files.json, in order; empty when the corpus is absent.
std::vector<CorpusFile> corpusFiles();

// The small files that once showed faults (faults/ beside sample-files/),
// sorted; empty when absent.
std::vector<std::string> faultFiles();

} // namespace zztest
