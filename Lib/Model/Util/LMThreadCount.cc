#include "Lib/Model/Util/LMThreadCount.h"

#include <atomic>

namespace {

// Relaxed: the count orders nothing else, only its own value matters.
std::atomic<std::int64_t> threadCount{0};

} // namespace

std::int64_t inThreadsCount() { return threadCount.fetch_add(1, std::memory_order_relaxed) + 1; }

std::int64_t outThreadsCount() { return threadCount.fetch_sub(1, std::memory_order_relaxed) - 1; }
