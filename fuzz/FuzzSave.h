// The incremental save the editing fuzz targets end with.
#pragma once

#include <string>

#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"

namespace zzfuzz {

// The file's bytes followed by the writer's update, or "" when the update
// cannot be written.
inline std::string savedWithUpdate(XDiDAZIncrementalWriter &writer, const std::string &bytes) {
  writer.SetBuffer(new XBuffer(0u, 65536u));
  if (writer.Write() != 0) return "";
  XBuffer *b = writer.GetBuffer();
  if (!b->GetData()) return "";
  return bytes + std::string(static_cast<const char *>(b->GetData()), b->GetLength());
}

} // namespace zzfuzz
