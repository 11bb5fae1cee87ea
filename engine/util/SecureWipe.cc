#include "util/SecureWipe.h"

#include <cstring>

void secureWipe(void *p, size_t n) {
  if (!p || !n) return;
    // A memset before free or end of scope is a dead store the optimiser may
    // remove. explicit_bzero is documented never to be removed; elsewhere the
    // volatile stores cannot be elided, and the empty asm that takes p and
    // clobbers memory makes the compiler assume the bytes are read afterwards.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 25))
  explicit_bzero(p, n);
#else
  volatile unsigned char *v = static_cast<volatile unsigned char *>(p);
  for (size_t i = 0; i < n; ++i) v[i] = 0;
#endif
  __asm__ __volatile__("" : : "r"(p) : "memory");
}
