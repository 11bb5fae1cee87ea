// The engine's annotation-page lock as the page models take it. The engine
// serves the annotation list of one page at a time under a mutex that is
// not recursive, and reports only which page is locked, not by whom. So the
// models keep, per thread, which engine's lock that thread holds and for
// which page: a nested reader skips locking only under its own thread's
// lock on the same page, waits for a lock another thread holds, and refuses
// (rather than deadlocking) when its own thread holds the lock for another
// page.
//
// Every locker in the models goes through this class; a lock taken behind
// its back (a tool calling the engine directly) is not seen.
#pragma once

class DiDAZZezevo_lib;

class LMAnnotPageLock {
public:
  // Why a lock was not had.
  static constexpr int lockNoPage = -1;    // the engine knows no such page (or no document)
  static constexpr int lockOtherPage = -2; // this thread holds the lock for another page

  // Nested-aware: takes the lock unless this thread holds it for this page.
  static LMAnnotPageLock nested(DiDAZZezevo_lib *engine, int pageNo);
  // Unconditional: takes the lock; a thread already holding it (any page)
  // is refused instead.
  static LMAnnotPageLock always(DiDAZZezevo_lib *engine, int pageNo);

  LMAnnotPageLock(LMAnnotPageLock &&other) noexcept;
  LMAnnotPageLock &operator=(LMAnnotPageLock &&) = delete;
  LMAnnotPageLock(const LMAnnotPageLock &) = delete;
  ~LMAnnotPageLock() { unlock(); }

  // The page's list may be read (locked here or by this thread before).
  bool ok() const { return count_ >= 0; }
  // Locked by this object (and so unlocked by it).
  bool owns() const { return owns_; }
  // The number of annotations of the locked list, or lockNoPage /
  // lockOtherPage.
  int count() const { return count_; }
  // Releases a lock taken here; nothing otherwise. Idempotent.
  void unlock();

  // Whether the calling thread holds engine's lock, and for which page (0
  // when it does not).
  static int heldPage(const DiDAZZezevo_lib *engine);

  // Work that visits other pages' lists while its caller holds one: the
  // lock this thread holds on engine goes back to the engine for the
  // object's life, and the same page is taken again when it goes (waiting
  // for other threads as any locker does). Nothing when the thread holds no
  // lock on engine. The caller's lock object stays as it was; should the
  // page no longer be there to take again, it unlocks nothing.
  class Lent {
  public:
    explicit Lent(DiDAZZezevo_lib *engine);
    ~Lent();
    Lent(const Lent &) = delete;
    Lent &operator=(const Lent &) = delete;
    // The page lent, 0 for none.
    int page() const { return page_; }

  private:
    DiDAZZezevo_lib *engine;
    int page_ = 0;
  };

private:
  LMAnnotPageLock(DiDAZZezevo_lib *engine, int count, bool owns) : engine(engine), count_(count), owns_(owns) {}
  static LMAnnotPageLock take(DiDAZZezevo_lib *engine, int pageNo);

  DiDAZZezevo_lib *engine;
  int count_;
  bool owns_;
};
