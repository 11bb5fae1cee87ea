// Helpers of the player benchmarks: their documents and the wait for pages.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "Lib/Model/Document/LMDocument.h"
#include "Lib/View/LMScrollView.h"
#include "PdfBuilder.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"

// Turns the headless platform's queues until a player document has no page
// loading and no step pending, within a budget of turns.
inline void turnUntilLoaded(LMDocument &doc) {
  constexpr int turns = 100000;
  for (int i = 0; i < turns; ++i) {
    if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
    plat::MainLoop::main().runFor(0.001);
    if (doc.loading() == 0 && !plat::Platform::stepExecutor()->pending()) return;
  }
}

// Loads page 1 into view, lays it out and waits until it is shown.
inline void showFirstPage(LMScrollView &view, LMDocument &doc) {
  view.loadView(1);
  turnUntilLoaded(doc);
  view.loadViewComplate();
  view.layoutSubviews();
  turnUntilLoaded(doc);
}

// A document of one letter page holding count annotations, objects 10 on,
// annotation(k) the dictionary of the k-th; written to path once and kept
// for later runs.
inline std::string letterPageOfAnnotations(const std::string &path, int count,
                                           const std::function<std::string(int k)> &annotation) {
  if (std::filesystem::exists(path)) return path;
  std::map<int, std::string> objects;
  std::string annots;
  for (int k = 0; k < count; ++k) {
    objects[10 + k] = annotation(k);
    annots += std::to_string(10 + k) + " 0 R ";
  }
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
  std::ofstream(path, std::ios::binary) << zztest::PdfBuilder::documentWith(1, "", objects);
  return path;
}
