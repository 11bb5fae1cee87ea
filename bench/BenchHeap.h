// The heap of a benchmark binary, counted by replacing its C allocator
// (every operator new and every engine allocation goes through it): bytes
// in use now, the highest count since the last start, and the number of
// allocations made so far.
#pragma once

namespace benchheap {

long long inUse();
// Starts a new peak at the bytes in use now, and returns them.
long long startPeak();
long long peak();
// Calls that handed out a block since the process started (malloc,
// calloc, memalign and every successful realloc).
long long allocations();

} // namespace benchheap
