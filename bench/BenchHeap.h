// The heap of a benchmark binary, counted by replacing its C allocator
// (every operator new and every engine allocation goes through it): bytes
// in use now and the highest count since the last start.
#pragma once

namespace benchheap {

long long inUse();
// Starts a new peak at the bytes in use now, and returns them.
long long startPeak();
long long peak();

} // namespace benchheap
