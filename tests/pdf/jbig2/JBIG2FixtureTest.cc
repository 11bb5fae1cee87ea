// The JBIG2Decode filter against a reference decoder: tests/data/jbig2 holds
// streams (NAME.jb2, with NAME.glob as globals where present) and the pages
// that jbig2dec decoded from them (NAME.pbm); make_fixtures.sh there made
// them. Our decoder must give the same pixels.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

#include "Jbig2TestUtil.h"
#include "Jbig2Writer.h"
#include "pdf/filter/DecodeFilter.h"

using namespace jbig2w;

namespace {

Bytes readFixture(const std::string &name) {
  std::ifstream f(std::string(ZZ_TEST_DATA_DIR) + "/jbig2/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// A binary PBM (P4): 1 bits are black, rows padded to whole bytes.
bool parsePBM(const Bytes &data, Image *img) {
  size_t pos = 2;
  auto number = [&](int *v) {
    while (pos < data.size() && (isspace(data[pos]) || data[pos] == '#')) {
      if (data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n') {
          ++pos;
        }
      } else {
        ++pos;
      }
    }
    int n = 0, digits = 0;
    for (; pos < data.size() && isdigit(data[pos]) && digits < 6; ++pos, ++digits) {
      n = n * 10 + (data[pos] - '0');
    }
    *v = n;
    return digits > 0;
  };
  int w, h;
  if (data.size() < 2 || data[0] != 'P' || data[1] != '4' || !number(&w) || !number(&h) || w <= 0 || h <= 0) {
    return false;
  }
  ++pos; // the single white-space character before the data
  const size_t line = ((size_t)w + 7) / 8;
  if (pos > data.size() || data.size() - pos != line * h) {
    return false;
  }
  *img = Image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      img->set(x, y, (data[pos + y * line + x / 8] >> (7 - x % 8)) & 1);
    }
  }
  return true;
}

struct Fixture {
  const char *name;
  bool globals;
};

const Fixture kFixtures[] = {
    // generic regions: each template, plain and with typical prediction
    {"generic_t0", false},
    {"generic_t0_tpgdon", false},
    {"generic_t1", false},
    {"generic_t1_tpgdon", false},
    {"generic_t2", false},
    {"generic_t2_tpgdon", false},
    {"generic_t3", false},
    {"generic_t3_tpgdon", false},
    // adaptive pixels away from their nominal places, near and far
    {"generic_at_t0", false},
    {"generic_at_t1", false},
    {"generic_at_t3", false},
    // OR, AND, XOR, XNOR and REPLACE, one region clipped by the page
    {"generic_combine", false},
    // MMR: one pixel wide, odd width, runs that need extended make-up codes
    {"mmr_w1", false},
    {"mmr_w67", false},
    {"mmr_long_runs", false},
    // an immediate MMR region of unknown length, ended by end-of-block
    {"mmr_unknown_length", false},
    // a page of unknown height that grows stripe by stripe
    {"striped_page", false},
    // symbol dictionaries and text regions: arithmetic (the second XOR over a
    // region of default pixel 1), Huffman with raw and MMR height classes,
    // and a dictionary in the globals
    {"text_arith_t0", false},
    {"text_arith_t2", false},
    {"text_huffman_raw", false},
    {"text_huffman_mmr", false},
    {"text_globals", true},
    // a first-S table from a code table segment, every line of it used
    {"text_code_table", false},
    // pattern dictionaries and halftone regions: Gray-coded planes, skipped
    // cells, a single pattern, a slanted grid
    {"halftone_4", false},
    {"halftone_skip", false},
    {"halftone_single", false},
    {"halftone_slanted", false},
    // a generic region refined in place (at the page origin), both templates,
    // with and without typical prediction (template 1 without: the
    // reference decoder takes that prediction bit from another context,
    // see Jbig2FixtureGen.cc; JBIG2Refinement tests it)
    {"refine_page_t0", false},
    {"refine_page_t0_tpgron", false},
    {"refine_page_t1", false},
};

TEST(JBIG2Fixtures, PixelsMatchTheReferenceDecoder) {
  for (const Fixture &f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string name = f.name;
    Bytes page = readFixture(name + ".jb2");
    ASSERT_FALSE(page.empty());
    Bytes globals;
    if (f.globals) {
      globals = readFixture(name + ".glob");
      ASSERT_FALSE(globals.empty());
    }
    Image expected;
    ASSERT_TRUE(parsePBM(readFixture(name + ".pbm"), &expected));

    Jbig2Result r = decodeJbig2(page, f.globals ? &globals : nullptr);
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    EXPECT_EQ(r.lastError, decodeErrNone);
    ASSERT_EQ(r.bytes.size(), expected.filterBytes().size());
    Image got = r.image(expected.w);
    int differing = 0;
    for (size_t i = 0; i < got.px.size(); ++i) {
      differing += got.px[i] != expected.px[i];
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST(JBIG2Fixtures, PBMReader) {
  // 10 x 2: rows of two bytes; the padding bits are not pixels
  const std::string text = "P4\n# made by hand\n10 2\n";
  Bytes pbm(text.begin(), text.end());
  append(pbm, Bytes{0x81, 0x7F, 0x00, 0x40});
  Image img;
  ASSERT_TRUE(parsePBM(pbm, &img));
  EXPECT_TRUE(img == imageFromText({"X......X.X", ".........X"}));
  pbm.pop_back();
  EXPECT_FALSE(parsePBM(pbm, &img));
  EXPECT_FALSE(parsePBM(Bytes{'P', '1', '\n', '1', ' ', '1', '\n', '1'}, &img));
}

} // namespace
