// One verified version of the open file, as the revision list shows it:
// where its newest cross-reference section starts, how long the file was,
// and what the engine's update record says about it.
#pragma once

#include <memory>

#include "util/GString.h"

class DiDAZRevisionInfo {
public:
  DiDAZRevisionInfo(int startXRefA, int docLengthA, int revisionA, GString *modDateA, GString *descA)
      : startXRef(startXRefA), docLength(docLengthA), revision(revisionA), modDate(modDateA), desc(descA) {}
  virtual ~DiDAZRevisionInfo() = default;
  DiDAZRevisionInfo(const DiDAZRevisionInfo &) = delete;
  DiDAZRevisionInfo &operator=(const DiDAZRevisionInfo &) = delete;

  int GetStartXRef() const { return startXRef; }
  int GetDocLength() const { return docLength; }
  // 0 for the first version of the file.
  int GetRevisionNumber() const { return revision; }
  // PDF date and text strings of the record; null when it had none.
  GString *GetModDate() const { return modDate.get(); }
  GString *GetDesc() const { return desc.get(); }

private:
  int startXRef;
  int docLength;
  int revision;
  std::unique_ptr<GString> modDate;
  std::unique_ptr<GString> desc;
};
