// Running content through the interpreter both ways for the interpreter's
// tests: directly, and recorded into a display list and replayed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContentDoc.h"
#include "EngineParams.h"
#include "ErrorCapture.h"
#include "RecordingOutputDev.h"

namespace interptest {

using Lines = std::vector<std::string>;
using zztest::ContentDoc;
using zztest::RecordingOutputDev;

// The content lines drawn directly; the replayed lines must be the same.
inline Lines bothWays(const std::string &content, const std::string &resources = "<< >>",
                      const std::vector<ContentDoc::Obj> &objects = {},
                      const RecordingOutputDev::Options &options = RecordingOutputDev::Options()) {
  ContentDoc direct(content, resources, objects);
  ContentDoc replayed(content, resources, objects);
  Lines a = direct.trace(-1, options);
  Lines b = replayed.trace(1, options);
  EXPECT_EQ(a, b) << "direct and replayed differ for: " << content;
  return a;
}

using zztest::countOps;
using zztest::onlyOps;

} // namespace interptest
