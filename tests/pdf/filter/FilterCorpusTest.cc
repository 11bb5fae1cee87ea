// Every stream of the real-world files decoded through its filters: no
// crash, no hang, and no decoder error in the well-formed files.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Corpus.h"
#include "ErrorCapture.h"
#include "FilterFixtures.h"
#include "pdf/core/Lexer.h"
#include "pdf/core/Parser.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

namespace {

// The kinds of the decoders in a chain, outermost first.
std::vector<int> chainKinds(Stream *str) {
  std::vector<int> kinds;
  for (Stream *s = str; s; s = s->getNextStream()) {
    kinds.push_back(s->getKind());
  }
  return kinds;
}

} // namespace

TEST(FilterCorpus, EveryStreamDecodes) {
  auto files = zztest::corpusFiles();
  if (files.empty()) {
    GTEST_SKIP() << "corpus folder is absent";
  }
  std::map<int, int> decodedByKind;
  std::vector<char> buf(65536);
  for (const zztest::CorpusFile &file : files) {
    if (!file.present) {
      continue;
    }
    FILE *f = fopen(file.path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << file.path;
    Object none;
    none.initNull();
    auto *base = new FileStream(f, new GString(file.path.c_str()), 0, 0, 0, &none);
    Parser parser(nullptr, new Lexer(nullptr, base), 1);
    Object obj;
    for (int guard = 0; guard < 10000000; ++guard) {
      parser.getObj(&obj);
      if (obj.isEOF()) {
        break;
      }
      if (!obj.isStream()) {
        continue;
      }
      Stream *str = obj.getStream();
      zztest::ErrorCapture log;
      str->reset();
      long long total = 0;
      int n;
      // A bound well above any stream of these files.
      while (total < (256LL << 20) && (n = str->getBlock(buf.data(), (int)buf.size())) > 0) {
        total += n;
      }
      int err = str->getLastError();
      str->close();
      std::vector<int> kinds = chainKinds(str);
      if (kinds.size() > 1) {
        ++decodedByKind[kinds[0]];
      }
      // Encrypted streams are not decrypted here, and one file carries a
      // deliberately damaged metadata stream; everything else is well formed.
      bool damagedOnPurpose = file.path.find("unreadable-meta-data") != std::string::npos;
      if (!file.encrypted && !damagedOnPurpose) {
        EXPECT_EQ(err, 0) << file.path << " kind " << kinds[0] << ": " << log.first();
      }
    }
  }
  EXPECT_GT(decodedByKind[strFlate], 0);
}
