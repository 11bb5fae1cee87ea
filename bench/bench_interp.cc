// The content interpreter through a device that draws nothing: operators
// per second run directly and replayed from a recorded display list, and
// the memory a recorded list takes (its own estimate, which the document's
// cache weighs it by, and the heap it really holds).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

#include "ContentDoc.h"
#include "EngineParams.h"
#include "pdf/core/GCache.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/OutputDev.h"
#include "pdf/interp/GfxOpList.h"

namespace {

class NullOutputDev : public OutputDev {
public:
  int upsideDown() override { return 1; }
  int useDrawChar() override { return 1; }
  int interpretType3Chars() override { return 1; }
};

// A page of `blocks` blocks of 20 operators each: state, colours, paths,
// painting and text, as a typeset page with figures mixes them.
std::string content(int blocks, int *ops) {
  std::string s;
  for (int i = 0; i < blocks; ++i) {
    int x = i % 50 * 4, y = i / 50 % 50 * 4;
    s += "q 1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) + " cm 0.5 w 1 0 0 RG 0 0 1 rg ";
    s += "0 0 m 3 0 l 3 3 l h S 0 0 3 3 re f ";
    s += "BT /F1 9 Tf 1 2 Td (Word) Tj [(a) -120 (b)] TJ ET Q ";
  }
  *ops = 20 * blocks;
  return s;
}

const std::string resources = "<< /Font << /F1 10 0 R >> >>";

struct Fixture {
  explicit Fixture(int blocks)
      : ops(0), doc(content(blocks, &ops), resources,
                    {zztest::ContentDoc::object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")}) {}
  int ops; // set while doc is made
  zztest::ContentDoc doc;
};

zztest::EngineParams &params() {
  static zztest::EngineParams p;
  return p;
}

void draw(zztest::ContentDoc &doc, OutputDev *out, int mode) {
  doc.page()->display(out, 72, 72, 0, 0, 1, 0, 1, -1, mode, nullptr, nullptr);
}

void BM_InterpretDirect(benchmark::State &state) {
  params();
  Fixture f((int)state.range(0));
  NullOutputDev dev;
  for (auto _ : state) draw(f.doc, &dev, -1);
  state.SetItemsProcessed(state.iterations() * f.ops);
}
BENCHMARK(BM_InterpretDirect)->Arg(100)->Arg(1000)->Arg(10000);

void BM_InterpretReplayed(benchmark::State &state) {
  params();
  Fixture f((int)state.range(0));
  NullOutputDev dev;
  draw(f.doc, &dev, 1); // records the list
  for (auto _ : state) draw(f.doc, &dev, 0);
  state.SetItemsProcessed(state.iterations() * f.ops);
}
BENCHMARK(BM_InterpretReplayed)->Arg(100)->Arg(1000)->Arg(10000);

// Recording a list (and replaying it once), from an empty cache each time;
// the counters give the list's memory.
void BM_RecordList(benchmark::State &state) {
  params();
  int ops = 0;
  std::string text = content((int)state.range(0), &ops);
  double listBytes = 0, heapBytes = 0;
  NullOutputDev dev;
  for (auto _ : state) {
    state.PauseTiming();
    zztest::ContentDoc doc(text, resources,
                           {zztest::ContentDoc::object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")});
    draw(doc, &dev, -1); // fonts and resources made before measuring
    size_t before = mallinfo2().uordblks;
    state.ResumeTiming();
    draw(doc, &dev, 1);
    state.PauseTiming();
    GCache<GfxOpList> *cache = doc.xref()->getOpListCache();
    listBytes = (double)cache->getCost() - 24;
    heapBytes = (double)(mallinfo2().uordblks - before);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * ops);
  state.counters["list_bytes"] = listBytes;
  state.counters["heap_bytes"] = heapBytes;
  state.counters["heap_bytes_per_op"] = heapBytes / ops;
}
BENCHMARK(BM_RecordList)->Arg(100)->Arg(1000)->Arg(10000);

} // namespace
