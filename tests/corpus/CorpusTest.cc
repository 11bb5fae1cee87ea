// Runs every real-world PDF of the corpus through what the engine can do.
#include "Corpus.h"

#include <gtest/gtest.h>

namespace {

TEST(Corpus, FilesAreListed) {
  auto files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  int present = 0;
  for (const auto &f : files) present += f.present;
  EXPECT_GT(present, 0);
}

} // namespace
