// The process-wide count the page thumbnail views print when a load ends.
// Changed from several threads at once, so it is atomic.
#pragma once

#include <cstdint>

// Adds 1 and returns the new count.
std::int64_t inThreadsCount();
// Subtracts 1 and returns the new count.
std::int64_t outThreadsCount();
