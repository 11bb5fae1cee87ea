// Writes the JBIG2 streams of the fixtures in tests/data/jbig2 (NAME.jb2, the
// embedded page stream, and NAME.glob, its globals stream, where there is
// one). tests/data/jbig2/make_fixtures.sh runs it and decodes the streams with
// a reference decoder; the tests compare our decoder with what that wrote.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Jbig2Writer.h"

using namespace jbig2w;

namespace {

struct Fixture {
  std::string name;
  Bytes page;
  Bytes globals; // empty: no globals stream
};

Bytes genericSeg(uint32_t segNum, const Image &img, int x, int y, int op, const Bytes &data) {
  Bytes d = regionInfo(img.w, img.h, x, y, op);
  append(d, data);
  return segment(segNum, 38, {}, d);
}

Bytes textSeg(uint32_t segNum, const std::vector<uint32_t> &refs, int w, int h, int x, int y, const Bytes &data) {
  Bytes d = regionInfo(w, h, x, y, 0);
  append(d, data);
  return segment(segNum, 6, refs, d);
}

void addGeneric(std::vector<Fixture> &out) {
  // every template, plain and with typical prediction, on a page larger than
  // the region; odd sizes leave padding bits in the rows
  for (int templ = 0; templ < 4; ++templ) {
    for (int tpgdon = 0; tpgdon < 2; ++tpgdon) {
      Image img = tpgdon ? repeatedRows(37, 13, templ + 7) : Image::random(37, 13, templ * 3 + 1, 35);
      Bytes s = pageInfo(0, 41, 16);
      append(s, genericSeg(1, img, 3, 2, 0, genericArithData(img, templ, AT::nominal(templ), tpgdon)));
      out.push_back({"generic_t" + std::to_string(templ) + (tpgdon ? "_tpgdon" : ""), s, {}});
    }
  }
  // adaptive pixels outside the nominal places, near and far
  struct ATCase {
    int templ;
    std::vector<int> x, y;
  };
  const ATCase atCases[] = {
      {0, {-9, 9, -5, 4}, {-1, -1, -3, -2}},
      {1, {-12}, {0}},
      {3, {30, 0, 0, 0}, {-4, 0, 0, 0}},
  };
  for (const ATCase &c : atCases) {
    AT at;
    for (size_t i = 0; i < c.x.size(); ++i) {
      at.x[i] = c.x[i];
      at.y[i] = c.y[i];
    }
    Image img = Image::shapes(40, 14, 99 + c.templ);
    Bytes s = pageInfo(0, 40, 14);
    append(s, genericSeg(1, img, 0, 0, 0, genericArithData(img, c.templ, at, false)));
    out.push_back({"generic_at_t" + std::to_string(c.templ), s, {}});
  }
  // the combination operators OR, AND, XOR, XNOR and REPLACE over one base,
  // the first region clipped at the right edge
  {
    Image base = Image::random(40, 12, 1, 50);
    Bytes s = pageInfo(0, 40, 12);
    append(s, genericSeg(1, base, 0, 0, 0, genericArithData(base, 0, AT::nominal(0), false)));
    const int xs[5] = {35, 5, 13, 21, 28};
    for (int op = 0; op < 5; ++op) {
      Image over = Image::random(9, 6, 2 + op, 50);
      append(s, genericSeg(2 + op, over, xs[op], op & 1 ? 6 : 1, op, genericArithData(over, 2, AT::nominal(2), false)));
    }
    out.push_back({"generic_combine", s, {}});
  }
}

void addMMR(std::vector<Fixture> &out) {
  for (int w : {1, 67}) {
    Image img = Image::random(w, 9, w, 40);
    Bytes s = pageInfo(0, w, 9);
    append(s, genericSeg(1, img, 0, 0, 0, genericMMRData(img, false)));
    out.push_back({"mmr_w" + std::to_string(w), s, {}});
  }
  // runs past 1792 pixels take the extended make-up codes
  Image img = Image::shapes(1900, 3, 5);
  for (int x = 10; x < 1890; ++x) {
    img.set(x, 1, 1);
  }
  Bytes s = pageInfo(0, 1900, 3);
  append(s, genericSeg(1, img, 0, 0, 0, genericMMRData(img, false)));
  out.push_back({"mmr_long_runs", s, {}});
  // an immediate region of unknown length: the data ends with end-of-block,
  // then comes the row count
  Image unk = Image::random(30, 7, 9, 40);
  s = pageInfo(0, 30, 7);
  Bytes d = regionInfo(unk.w, unk.h, 0, 0, 0);
  append(d, genericMMRData(unk, true));
  append(s, segmentHeader(1, 38, {}, 0xFFFFFFFF));
  append(s, d);
  putU32(s, unk.h);
  out.push_back({"mmr_unknown_length", s, {}});
}

void addStripedPage(std::vector<Fixture> &out) {
  // height unknown, stripes of at most 16 rows, default pixel 1: each region
  // lies in its stripe, and the page ends after the last one
  Bytes s = pageInfo(0, 12, 0xFFFFFFFF, 1, 0x8000 | 16);
  const int ys[3] = {0, 16, 32}, hs[3] = {10, 16, 8};
  for (int k = 0; k < 3; ++k) {
    Image img = Image::shapes(12, hs[k], 4 + k);
    append(s, genericSeg(1 + 2 * k, img, 0, ys[k], 4, genericArithData(img, 1, AT::nominal(1), false)));
    Bytes end;
    putU32(end, ys[k] + (k == 2 ? hs[k] : 16) - 1);
    append(s, segment(2 + 2 * k, 50, {}, end));
  }
  out.push_back({"striped_page", s, {}});
}

void addText(std::vector<Fixture> &out) {
  std::vector<Image> g = sampleGlyphs();
  std::vector<Instance> inst = sampleTextLayout();
  for (int templ : {0, 2}) {
    // XOR over a region of default pixel 1 for template 2
    const int op = templ ? 2 : 0, def = templ ? 1 : 0;
    Bytes s = pageInfo(0, 50, 24);
    append(s, segment(1, 0, {}, symbolDictArith(g, templ)));
    append(s, textSeg(2, {1}, 48, 22, 1, 1, textRegionArith(g, inst, op, def)));
    out.push_back({"text_arith_t" + std::to_string(templ), s, {}});
  }
  // the standard Huffman tables code no decreasing heights or widths
  std::vector<Image> sorted = g;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Image &a, const Image &b) { return a.h < b.h || (a.h == b.h && a.w < b.w); });
  for (int mmr = 0; mmr < 2; ++mmr) {
    Bytes s = pageInfo(0, 48, 22);
    append(s, segment(1, 0, {}, symbolDictHuffman(sorted, mmr)));
    append(s, textSeg(2, {1}, 48, 22, 0, 0, textRegionHuffman(sorted, inst)));
    out.push_back({mmr ? "text_huffman_mmr" : "text_huffman_raw", s, {}});
  }
  // one dictionary in the globals, one in the page
  std::vector<Image> g1(g.begin(), g.begin() + 3), g2(g.begin() + 3, g.end());
  Bytes globals = segment(1, 0, {}, symbolDictArith(g1, 1));
  Bytes s = pageInfo(2, 48, 22);
  append(s, segment(3, 0, {}, symbolDictArith(g2, 3)));
  append(s, textSeg(4, {1, 3}, 48, 22, 0, 0, textRegionArith(g, inst, 0, 0)));
  out.push_back({"text_globals", s, globals});
}

void addCodeTable(std::vector<Fixture> &out) {
  // a first-S table of our own: HTLOW 0, HTHIGH 12, three ranges of 4
  // values (prefix lengths 1, 2, 3), lower and upper range lines (4, 4); the
  // canonical codes are 0, 10, 110, 1110 (lower) and 1111 (upper)
  Bytes t;
  putU8(t, (2 << 1) | (1 << 4)); // no OOB, prefix size 3 bits, range size 2 bits
  putU32(t, 0);
  putU32(t, 12);
  BitWriter tb;
  for (unsigned prefixLen : {1, 2, 3}) {
    tb.put(prefixLen, 3);
    tb.put(2, 2);
  }
  tb.put(4, 3);
  tb.put(4, 3);
  append(t, tb.bytes);
  auto putFirstS = [](BitWriter &bw, int v) {
    if (v < 0) {
      bw.put(0xE, 4);
      bw.put((uint32_t)(-1 - v), 32);
    } else if (v >= 12) {
      bw.put(0xF, 4);
      bw.put((uint32_t)(v - 12), 32);
    } else {
      const unsigned line = (unsigned)v / 4;
      bw.put(line == 0 ? 0 : line == 1 ? 2 : 6, line + 1);
      bw.put((unsigned)v % 4, 2);
    }
  };

  std::vector<Image> g = sampleGlyphs();
  std::stable_sort(g.begin(), g.end(),
                   [](const Image &a, const Image &b) { return a.h < b.h || (a.h == b.h && a.w < b.w); });
  // one instance per strip, strips 8 rows apart; first-S deltas that take
  // every line of the table
  const int firstS[5] = {5, 0, 9, -3, 14};
  const unsigned sym[5] = {0, 5, 2, 4, 1};
  BitWriter bw;
  for (unsigned v = 0; v < 35; ++v) {
    bw.put(v == 3 ? 1 : 0, 4); // only the run code "length 3" exists: code 0
  }
  for (size_t i = 0; i < g.size(); ++i) {
    bw.put(0, 1); // every symbol ID has 3 bits
  }
  bw.align();
  huffEncode(bw, HuffTable::K, 1); // strip T starts at -1
  for (int k = 0; k < 5; ++k) {
    huffEncode(bw, HuffTable::K, k == 0 ? 3 : 8);
    putFirstS(bw, firstS[k]);
    bw.put(sym[k], 3);
    huffEncodeOOB(bw, HuffTable::H);
  }
  Bytes r = regionInfo(44, 42, 0, 0, 0);
  putU16(r, 0x10 | 1); // Huffman, reference corner top-left
  putU16(r, 3);        // first-S table: the custom one
  putU32(r, 5);
  append(r, bw.bytes);

  Bytes s = pageInfo(0, 44, 42);
  append(s, segment(1, 53, {}, t));
  append(s, segment(2, 0, {}, symbolDictHuffman(g, false)));
  append(s, segment(3, 6, {1, 2}, r));
  out.push_back({"text_code_table", s, {}});
}

void addHalftone(std::vector<Fixture> &out) {
  struct Case {
    const char *name;
    int nPatterns, templ;
    bool skip;
    int gridX, gridY, stepX, stepY;
  };
  const Case cases[] = {
      {"halftone_4", 4, 0, false, 0, 0, 4 << 8, 0},
      {"halftone_skip", 8, 1, true, -2 << 8, 0, 4 << 8, 0},
      {"halftone_single", 1, 3, false, 0, 0, 4 << 8, 0},
      {"halftone_slanted", 16, 0, true, -600, 300, 1000, 200},
  };
  for (const Case &c : cases) {
    Halftone ht{ditherPatterns(c.nPatterns), 9, 6, c.gridX, c.gridY, c.stepX, c.stepY, {}, c.templ, c.skip, 0, 34, 22};
    for (int m = 0; m < ht.gridH; ++m) {
      for (int n = 0; n < ht.gridW; ++n) {
        ht.gray.push_back((uint32_t)((m * 3 + n * 5) % c.nPatterns));
      }
    }
    ht.endEmptyData = true;
    Bytes s = pageInfo(0, 36, 24);
    append(s, patternDictSegment(1, ht.patterns, c.templ));
    append(s, halftoneSegment(2, 1, ht, 1, 1));
    out.push_back({c.name, s, {}});
  }
}

void addRefinement(std::vector<Fixture> &out) {
  // a generic region refined in place: the reference is the page under the
  // refinement region, placed at the page's origin (jbig2dec 0.19 takes the
  // reference from the origin wherever the region lies). Not template 1
  // with typical prediction: jbig2dec 0.19 decodes its typical-prediction
  // bit in the context of a lone reference pixel at (1, 0), not at (0, 0).
  const int atx[2] = {-1, -1}, aty[2] = {-1, -1};
  for (int templ = 0; templ < 2; ++templ) {
    for (int tpgron = 0; tpgron < 2 - templ; ++tpgron) {
      Image a = Image::shapes(30, 14, 3 + templ);
      Image b = perturbed(a, 11 + tpgron);
      Bytes s = pageInfo(0, 33, 15);
      append(s, genericSeg(1, a, 0, 0, 0, genericArithData(a, 0, AT::nominal(0), false)));
      Bytes d = regionInfo(30, 14, 0, 0, 4);
      append(d, refinementRegionData(b, a, templ, tpgron, atx, aty));
      append(s, segment(2, 42, {}, d));
      out.push_back({"refine_page_t" + std::to_string(templ) + (tpgron ? "_tpgron" : ""), s, {}});
    }
  }
}

bool writeFile(const std::string &path, const Bytes &data) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) {
    return false;
  }
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  std::vector<Fixture> fixtures;
  addGeneric(fixtures);
  addMMR(fixtures);
  addStripedPage(fixtures);
  addText(fixtures);
  addCodeTable(fixtures);
  addHalftone(fixtures);
  addRefinement(fixtures);
  const std::string dir = argv[1];
  for (const Fixture &f : fixtures) {
    if (!writeFile(dir + "/" + f.name + ".jb2", f.page) ||
        (!f.globals.empty() && !writeFile(dir + "/" + f.name + ".glob", f.globals))) {
      fprintf(stderr, "cannot write %s in %s\n", f.name.c_str(), dir.c_str());
      return 1;
    }
    printf("%s\n", f.name.c_str());
  }
  return 0;
}
