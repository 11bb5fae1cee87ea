// Allocation wrappers used by the codecs and the writer's buffers; failure
// behaves as the engine's gmalloc family.
#pragma once

#include <cstdint>

void *xmalloc(uint32_t size);
void *xrealloc(void *p, uint32_t size);
// count * size bytes, zero-filled.
void *xcalloc(uint32_t count, uint32_t size);
void xfree(void *p);
