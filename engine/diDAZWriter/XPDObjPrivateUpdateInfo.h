// The save-history record: one array object in the catalog's /PieceInfo
// that an incremental update carries about itself and the update before
// it. Its second group of numbers is written with a fixed width, so that
// it can be patched in the written update without moving a byte:
//   [prevStartXRef prevSize updateStart updateLength updateXRef updateSize
//    prevRecordPos saveCount (date)]
// every number ten digits, zero-padded.
#pragma once

#include "diDAZWriter/XPDObj.h"

class CachedBlockStream;
class GString;
class XDiDAZIncrementalWriter;

class XPDObjPrivateUpdateInfo : public XPDObj {
public:
  // Bytes of the second group (entries 3 to 7 with their separators).
  static constexpr int patchLength = 55;

  // A record for the writer's next update; it continues the chain of a
  // valid record already in the file.
  explicit XPDObjPrivateUpdateInfo(XDiDAZIncrementalWriter *writer);
  ~XPDObjPrivateUpdateInfo() override;

  void Write(XBuffer *buf) override;
  // A new date.
  void UpdateInfo();
  // Fills in the update's length, cross-reference position and size and
  // overwrites the second group in str, which holds the written update.
  // 0, str unchanged, when a number does not fit the record.
  int GenerateInfo(XDiDAZIncrementalWriter *writer, CachedBlockStream *str);

  // The file offset of the record already in the file, 0 when there is
  // none in the expected form.
  static unsigned long GetInfoPos(XDiDAZIncrementalWriter *writer);
  // 0 when the record at pos does not describe the file's last update;
  // else its save count (1 for a record without one).
  static int CheckInfo(XDiDAZIncrementalWriter *writer, unsigned long pos, unsigned long fileLength,
                       unsigned long lastXRef, unsigned long prev, unsigned long size);

  int objectsAdded = 0;
  unsigned long patchPos = 0;
  unsigned long prevStartXRef = 0;
  unsigned long prevSize = 0;
  unsigned long updateStart = 0;
  unsigned long updateLength = 0;
  unsigned long updateXRef = 0;
  unsigned long updateSize = 0;
  unsigned long prevRecordPos = 0;
  unsigned long saveCount = 1;
  GString *time = nullptr;
};
