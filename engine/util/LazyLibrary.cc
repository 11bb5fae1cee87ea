/*
 * Opens the library once, under call_once; a failed load isn't retried.
 */
#include "util/LazyLibrary.h"

#include <dlfcn.h>

void *LazyLibrary::symbol(const char *name) {
  std::call_once(once, [this] { handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL); });
  return handle ? dlsym(handle, name) : nullptr;
}
