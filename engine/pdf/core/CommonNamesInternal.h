// One shared, never-freed copy of the names and keywords most objects and
// content streams are made of, so that the lexer and Object need not
// allocate and free a string for each of them.
#pragma once

#include <cstddef>

// The shared copy of the len bytes at s (no NUL needed), NULL when they are
// not one of the common names.
const char *findCommonName(const char *s, size_t len);

// Whether p points into the shared copies: such text is never freed.
bool isCommonName(const char *p);
