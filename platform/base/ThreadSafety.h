// Clang's thread-safety analysis. A Mutex says which fields it guards
// (PLAT_GUARDED_BY), and the check build, compiled with clang and
// -Wthread-safety, proves that each of them is only read or written while
// that Mutex is held. Other compilers see a plain std::mutex.
#pragma once

#include <mutex>

#if defined(__clang__)
#define PLAT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PLAT_THREAD_ANNOTATION(x)
#endif

#define PLAT_CAPABILITY(name) PLAT_THREAD_ANNOTATION(capability(name))
#define PLAT_SCOPED_CAPABILITY PLAT_THREAD_ANNOTATION(scoped_lockable)
#define PLAT_GUARDED_BY(m) PLAT_THREAD_ANNOTATION(guarded_by(m))
#define PLAT_ACQUIRE(...) PLAT_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define PLAT_RELEASE(...) PLAT_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that answers the mutex named (an accessor of a private one).
#define PLAT_RETURN_CAPABILITY(x) PLAT_THREAD_ANNOTATION(lock_returned(x))

namespace plat {

// A capability over a standard mutex of kind M.
template <class M> class PLAT_CAPABILITY("mutex") BasicMutex {
public:
  void lock() PLAT_ACQUIRE() { m.lock(); }
  void unlock() PLAT_RELEASE() { m.unlock(); }

private:
  M m;
};

// Holds a mutex for its scope, as std::lock_guard does.
template <class Held> class PLAT_SCOPED_CAPABILITY BasicMutexLock {
public:
  explicit BasicMutexLock(Held &m) PLAT_ACQUIRE(m) : held(m) { held.lock(); }
  ~BasicMutexLock() PLAT_RELEASE() { held.unlock(); }
  BasicMutexLock(const BasicMutexLock &) = delete;
  BasicMutexLock &operator=(const BasicMutexLock &) = delete;

private:
  Held &held;
};

using Mutex = BasicMutex<std::mutex>;
using MutexLock = BasicMutexLock<Mutex>;
// A Mutex the thread holding it may take again (as std::recursive_mutex):
// the analysis sees each scope's own taking; a nested taking by a callee is
// the reason for the kind.
using RecursiveMutex = BasicMutex<std::recursive_mutex>;
using RecursiveMutexLock = BasicMutexLock<RecursiveMutex>;

} // namespace plat
