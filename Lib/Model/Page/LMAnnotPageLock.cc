/*
 * Takes and returns the engine's annotation-page mutex and keeps a thread-local record of it, so a
 * thread can tell its own hold from another thread's. nested and always look for a record before
 * they lock through take; unlock and Lent drop the record and then release the mutex. An owning
 * object has to be unlocked on the thread that took the lock: elsewhere it finds no record and
 * leaves the engine locked.
 */
#include "Lib/Model/Page/LMAnnotPageLock.h"

#include <utility>
#include <vector>

#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/Log.h"

namespace {

struct Held {
  const DiDAZZezevo_lib *engine;
  int pageNo;
};

// The locks this thread holds: at most one per engine.
thread_local std::vector<Held> heldByThisThread;

Held *find(const DiDAZZezevo_lib *engine) {
  for (Held &h : heldByThisThread) {
    if (h.engine == engine) return &h;
  }
  return nullptr;
}

} // namespace

int LMAnnotPageLock::heldPage(const DiDAZZezevo_lib *engine) {
  const Held *h = find(engine);
  return h ? h->pageNo : 0;
}

LMAnnotPageLock LMAnnotPageLock::take(DiDAZZezevo_lib *engine, int pageNo) {
  const int n = engine->Annot_LockAnnotsInPage(pageNo);
  // A negative count records nothing and owns nothing, so the object's destructor leaves the
  // engine alone.
  if (n < 0) return {engine, lockNoPage, false};
  heldByThisThread.push_back({engine, pageNo});
  return {engine, n, true};
}

LMAnnotPageLock LMAnnotPageLock::nested(DiDAZZezevo_lib *engine, int pageNo) {
  if (!engine) return {nullptr, lockNoPage, false};
  if (const Held *h = find(engine)) {
    // The list is already locked, so its count can be read at once. Not owning keeps the outer
    // lock in place when this inner object goes.
    if (h->pageNo == pageNo) return {engine, engine->Annot_GetNumAnnots(), false};
    plat::log::printf(plat::LogLevel::Warning, "annotations of page %d: this thread holds the list of page %d", pageNo,
                      h->pageNo);
    return {engine, lockOtherPage, false};
  }
  return take(engine, pageNo);
}

LMAnnotPageLock LMAnnotPageLock::always(DiDAZZezevo_lib *engine, int pageNo) {
  if (!engine) return {nullptr, lockNoPage, false};
  if (const Held *h = find(engine)) {
    plat::log::printf(plat::LogLevel::Warning, "annotations of page %d: this thread holds the list of page %d", pageNo,
                      h->pageNo);
    return {engine, lockOtherPage, false};
  }
  return take(engine, pageNo);
}

LMAnnotPageLock::LMAnnotPageLock(LMAnnotPageLock &&other) noexcept
    : engine(other.engine), count_(other.count_), owns_(std::exchange(other.owns_, false)) {}

void LMAnnotPageLock::unlock() {
  if (!owns_) return;
  owns_ = false;
  // Only a lock this thread holds goes back: a lent one that could not be
  // taken again may be another thread's by now.
  for (auto it = heldByThisThread.begin(); it != heldByThisThread.end(); ++it) {
    if (it->engine == engine) {
      heldByThisThread.erase(it);
      engine->Annot_UnlockAnnotsInPage();
      return;
    }
  }
}

LMAnnotPageLock::Lent::Lent(DiDAZZezevo_lib *engineA) : engine(engineA) {
  for (auto it = heldByThisThread.begin(); it != heldByThisThread.end(); ++it) {
    if (it->engine == engine) {
      page_ = it->pageNo;
      // Without its record, the thread may lock other pages through nested or always while this
      // object lives.
      heldByThisThread.erase(it);
      engine->Annot_UnlockAnnotsInPage();
      return;
    }
  }
}

LMAnnotPageLock::Lent::~Lent() {
  if (page_ <= 0) return;
  if (engine->Annot_LockAnnotsInPage(page_) < 0) {
    plat::log::printf(plat::LogLevel::Warning, "annotations of page %d: the page is gone", page_);
    return;
  }
  // Restoring the record lets the caller's untouched lock object find it and unlock as usual.
  heldByThisThread.push_back({engine, page_});
}
