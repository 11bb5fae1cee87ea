// zzplayer run as a program by the tests, its caches in the test's
// temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempDir.h"

class ZzplayerRun : public ::testing::Test {
protected:
  void SetUp() override { setenv("XDG_CACHE_HOME", temp.path("cache").c_str(), 1); }
  // What the program printed; its status must be expectedStatus.
  std::string run(const std::vector<std::string> &args, int expectedStatus = 0) {
    std::string out;
    EXPECT_EQ(zztest::runProgram(ZZPLAYER_PATH, args, &out), expectedStatus) << out;
    return out;
  }
  static bool has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }
  zztest::TempDir temp;
};
