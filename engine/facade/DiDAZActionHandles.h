// The engine object's action-handle table: plain integers standing for
// actions, so that the player never keeps an action pointer between calls.
//
// Handle of slot i is 10001 + i. The table appends until it holds 100
// slots and from then on fills the lowest free slot first; a slot is never
// given out while it holds an action.
//
// Every handle holds its own reference on the action, so a handle never
// reaches freed memory. An action the table owns carries the caller's
// reference as well, dropped at release. A handle of an action that
// belongs to somebody else (the locked link page, an outline item, an
// annotation's list) is tagged with that owner; the owner calls
// ReleaseOwner when it frees its actions, and the handles then answer null.
#pragma once

#include <cstddef>
#include <vector>

class LinkAction;

class DiDAZActionHandles {
public:
  static constexpr int firstHandle = 10001;

  DiDAZActionHandles() = default;
  ~DiDAZActionHandles();
  DiDAZActionHandles(const DiDAZActionHandles &) = delete;
  DiDAZActionHandles &operator=(const DiDAZActionHandles &) = delete;

  // A handle for action (0 for null). owned: the table takes over the
  // caller's reference. owner: what frees the action when not owned.
  int Get(LinkAction *action, bool owned, const void *owner = nullptr);
  // The action behind a live handle, else null.
  LinkAction *Map(int handle) const;
  // 1 when a live handle was released, else 0.
  int Release(int handle);
  // Releases every handle; answers the table length before.
  int ReleaseAll();
  // Releases every handle tagged with owner (a null owner releases none);
  // answers how many.
  int ReleaseOwner(const void *owner);
  int Size() const { return (int)slots.size(); }

private:
  struct Slot {
    LinkAction *action = nullptr;
    const void *owner = nullptr;
    bool owned = false;
  };
  void drop(size_t i);
  std::vector<Slot> slots;
  // Empty slots, and an index no empty slot lies below: taking a handle
  // scans only when a slot is free, from there, so a full table of 10^5
  // handles is not scanned at each append.
  size_t freeSlots = 0;
  size_t lowestFree = 0;
};
