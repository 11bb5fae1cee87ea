// Turns the headless platform's queues until a player document has no page
// loading and no step pending, within a budget of turns.
#pragma once

#include "Lib/Model/Document/LMDocument.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"

inline void turnUntilLoaded(LMDocument &doc) {
  constexpr int turns = 100000;
  for (int i = 0; i < turns; ++i) {
    if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
    plat::MainLoop::main().runFor(0.001);
    if (doc.loading() == 0 && !plat::Platform::stepExecutor()->pending()) return;
  }
}
