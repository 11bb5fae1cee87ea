// One plain setting of a configuration record. Records are filled on the main
// thread and read on tile and page-loading threads while a document is open,
// and a host may change a setting then, so each value is an atomic with
// relaxed order: a reader sees the old or the new value, never a torn one,
// and no setting orders anything else.
#pragma once

#include <atomic>

template <class T> class LMSetting {
public:
  explicit LMSetting(T initial) : value(initial) {}
  LMSetting(const LMSetting &) = delete;
  LMSetting &operator=(const LMSetting &) = delete;

  T get() const { return value.load(std::memory_order_relaxed); }
  void set(T v) { value.store(v, std::memory_order_relaxed); }

private:
  std::atomic<T> value;
};
