// The one handle to an object of a reference-counted family (a class with
// incRefCnt() and a decRefCnt() that deletes it at 0): copying takes a
// reference, destruction and reset drop it, and a null handle holds
// nothing, so releasing one never needs a test.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

// How a handle takes and drops a reference. A family whose pair has other
// names specialises it next to its class.
template <class T> struct RefCounting {
  static void add(T *p) noexcept { p->incRefCnt(); }
  static void drop(T *p) noexcept { p->decRefCnt(); }
};

template <class T> class RefPtr {
public:
  RefPtr() noexcept = default;
  RefPtr(std::nullptr_t) noexcept {}
  RefPtr(const RefPtr &other) noexcept : ptr(other.ptr) { addRef(ptr); }
  RefPtr(RefPtr &&other) noexcept : ptr(other.ptr) { other.ptr = nullptr; }
  // A handle to a derived class converts to one of its base.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U *, T *>>>
  RefPtr(const RefPtr<U> &other) noexcept : ptr(other.get()) {
    addRef(ptr);
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U *, T *>>>
  RefPtr(RefPtr<U> &&other) noexcept : ptr(other.release()) {}
  ~RefPtr() { reset(); }

  RefPtr &operator=(RefPtr other) noexcept {
    std::swap(ptr, other.ptr);
    return *this;
  }

  // Takes over a reference the caller holds, as parsers and lookups hand
  // them out.
  static RefPtr adopt(T *p) noexcept {
    RefPtr r;
    r.ptr = p;
    return r;
  }
  // Takes a reference of its own.
  static RefPtr share(T *p) noexcept {
    addRef(p);
    return adopt(p);
  }

  // Drops the reference held, if any (the object may be deleted).
  void reset() noexcept {
    T *p = ptr;
    ptr = nullptr;
    if (p) RefCounting<T>::drop(p);
  }
  // Hands the reference held over to the caller.
  [[nodiscard]] T *release() noexcept {
    T *p = ptr;
    ptr = nullptr;
    return p;
  }

  T *get() const noexcept { return ptr; }
  T *operator->() const noexcept { return ptr; }
  T &operator*() const noexcept { return *ptr; }
  explicit operator bool() const noexcept { return ptr != nullptr; }
  bool operator==(std::nullptr_t) const noexcept { return ptr == nullptr; }

private:
  static void addRef(T *p) noexcept {
    if (p) RefCounting<T>::add(p);
  }

  T *ptr = nullptr;
};

template <class T> RefPtr<T> adoptRef(T *p) noexcept { return RefPtr<T>::adopt(p); }
template <class T> RefPtr<T> shareRef(T *p) noexcept { return RefPtr<T>::share(p); }
// A new reference to p (which may be NULL) for an interface that takes one
// over.
template <class T> T *newRef(T *p) noexcept { return RefPtr<T>::share(p).release(); }
