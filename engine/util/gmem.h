// Engine allocation functions. A failure here is an internal error and ends
// the process; sizes that come from file data must be checked first with
// checkedAllocSize, which never ends the process.
#pragma once

#include <cstddef>

// Receives the text of a fatal memory error before the process ends; the
// error layer installs one so the message reaches the engine's error callback.
typedef void (*GMemErrorReporter)(const char *msg);
void setGMemErrorReporter(GMemErrorReporter reporter);

[[noreturn]] void gMemError(const char *msg);

void *gmalloc(int size);
void *grealloc(void *p, int size);
void *gmallocn(int count, int size);
void *greallocn(void *p, int count, int size);
void gfree(void *p);

// New gmalloc'd copy of s; NULL gives an empty string.
char *copyString(const char *s);

// Largest block that file data may make the engine allocate in one piece.
constexpr long long gMaxDataAlloc = 256LL * 1024 * 1024;

// count * size for an allocation whose numbers come from file data. Returns
// false (and leaves *result alone) when a number is negative, the product
// overflows, or it exceeds limit (never above INT_MAX).
bool checkedAllocSize(long long count, long long size, int *result, long long limit = gMaxDataAlloc);

// Re-entrant tokenizer; see gmem.cc.
char *strtok_s(char *text, const char *delims, char **context);
