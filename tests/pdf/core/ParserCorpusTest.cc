// Every object of the real-world files, read front to back by the parser
// over a file stream: no crash, and stream data cut where /Length says
// whenever "endstream" follows it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Corpus.h"
#include "ErrorCapture.h"
#include "StreamTestUtil.h"
#include "pdf/core/Lexer.h"
#include "pdf/core/Parser.h"
#include "util/GString.h"

TEST(ParserCorpus, EveryObjectParses) {
  auto files = zztest::corpusFiles();
  if (files.empty()) {
    GTEST_SKIP() << "corpus folder is absent";
  }
  int nFiles = 0;
  int nObjects = 0;
  int nStreams = 0;
  for (const zztest::CorpusFile &file : files) {
    if (!file.present) {
      continue;
    }
    ++nFiles;
    FILE *f = fopen(file.path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << file.path;
    Object none;
    none.initNull();
    auto *base = new FileStream(f, new GString(file.path.c_str()), 0, 0, 0, &none);
    Parser parser(nullptr, new Lexer(nullptr, base), 1);
    Object prev1, prev2, obj;
    prev1.initNull();
    prev2.initNull();
    // Bounded: every call consumes at least one token of a finite file.
    for (int guard = 0; guard < 10000000; ++guard) {
      zztest::ErrorCapture log;
      parser.getObj(&obj);
      if (obj.isEOF()) {
        break;
      }
      bool objStart = prev1.isInt() && prev2.isInt() && obj.isCmd("obj");
      prev1 = std::move(prev2);
      prev2 = std::move(obj);
      if (!objStart) {
        continue;
      }
      ++nObjects;
      Object body;
      parser.getObj(&body);
      if (!body.isStream()) {
        continue;
      }
      ++nStreams;
      // The stored bytes, before any decoding.
      Stream *str = body.getStream()->getBaseStream();
      Object len;
      str->getDict()->lookupNF("Length", &len);
      // Damaged files (zeroed regions) may lose their "endstream": those are
      // repaired; every other stream is exactly /Length long.
      if (len.isInt() && !log.has("Missing 'endstream'")) {
        str->reset();
        EXPECT_EQ(str->discardChars(0xFFFFFFFFu), (unsigned)len.getInt()) << file.path;
        str->close();
      }
    }
  }
  EXPECT_GT(nFiles, 0);
  EXPECT_GT(nObjects, nFiles);
  EXPECT_GT(nStreams, 0);
}
