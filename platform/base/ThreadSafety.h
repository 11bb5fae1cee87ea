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

class PLAT_CAPABILITY("mutex") Mutex {
public:
  void lock() PLAT_ACQUIRE() { m.lock(); }
  void unlock() PLAT_RELEASE() { m.unlock(); }

private:
  std::mutex m;
};

// Holds a Mutex for its scope, as std::lock_guard does.
class PLAT_SCOPED_CAPABILITY MutexLock {
public:
  explicit MutexLock(Mutex &m) PLAT_ACQUIRE(m) : held(m) { held.lock(); }
  ~MutexLock() PLAT_RELEASE() { held.unlock(); }
  MutexLock(const MutexLock &) = delete;
  MutexLock &operator=(const MutexLock &) = delete;

private:
  Mutex &held;
};

// A Mutex the thread holding it may take again (as std::recursive_mutex):
// the analysis sees each scope's own taking; a nested taking by a callee is
// the reason for the kind.
class PLAT_CAPABILITY("mutex") RecursiveMutex {
public:
  void lock() PLAT_ACQUIRE() { m.lock(); }
  void unlock() PLAT_RELEASE() { m.unlock(); }

private:
  std::recursive_mutex m;
};

// Holds a RecursiveMutex for its scope.
class PLAT_SCOPED_CAPABILITY RecursiveMutexLock {
public:
  explicit RecursiveMutexLock(RecursiveMutex &m) PLAT_ACQUIRE(m) : held(m) { held.lock(); }
  ~RecursiveMutexLock() PLAT_RELEASE() { held.unlock(); }
  RecursiveMutexLock(const RecursiveMutexLock &) = delete;
  RecursiveMutexLock &operator=(const RecursiveMutexLock &) = delete;

private:
  RecursiveMutex &held;
};

} // namespace plat
