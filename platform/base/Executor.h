// Where work off the main thread runs: ThreadPool (real) or StepExecutor
// (headless). Three priority lanes; a free worker always takes the highest
// lane that has work. A task that throws is logged and dropped.
#pragma once

#include "platform/base/MainLoop.h"

namespace plat {

enum class Qos { High, Default, Background };

class Executor {
public:
  virtual ~Executor() = default;
  virtual void submit(Qos qos, Task task) = 0;
  // Whether apply may spread its iterations over threads.
  virtual bool runsConcurrently() const = 0;

  // The one chosen by Platform::initialize.
  static Executor &current();
};

} // namespace plat
