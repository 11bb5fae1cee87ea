// Clears key material (keys, passwords, intermediate hashes, cipher
// schedules) so that it does not outlive its use in memory.
#pragma once

#include <cstddef>

// Sets n bytes at p to 0; p may be NULL when n is 0. Unlike memset, the
// stores are kept even when the memory is never read again.
void secureWipe(void *p, size_t n);
