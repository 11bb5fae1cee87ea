// A shared library loaded the first time one of its functions is asked for:
// a process that never needs it does not load it, nor the libraries it
// depends on, when it starts. Once loaded it stays until the process ends.
#pragma once

#include <mutex>

class LazyLibrary {
public:
  // soname: the name the dynamic linker knows the library by
  // ("libtiff.so.6"), as the build found it.
  explicit LazyLibrary(const char *sonameA) : soname(sonameA) {}
  LazyLibrary(const LazyLibrary &) = delete;
  LazyLibrary &operator=(const LazyLibrary &) = delete;

  // Sets *fn to the function of that name; false (and *fn NULL) when the
  // library or the function is missing.
  template <class F> bool get(F **fn, const char *name) {
    *fn = function<F>(name);
    return *fn != nullptr;
  }
  // The function of that name (F its type), NULL when the library or the
  // function is missing.
  template <class F> F *function(const char *name) { return reinterpret_cast<F *>(symbol(name)); }

private:
  void *symbol(const char *name);

  const char *soname;
  std::once_flag once;
  void *handle = nullptr;
};
