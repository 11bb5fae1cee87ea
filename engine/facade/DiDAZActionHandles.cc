/*
 * Hands out integers for actions and keeps the references that go with them. Get fills a slot and
 * Map reads it without adding a reference. The release calls all empty slots through drop, which
 * keeps the free count and the lowest free index in step.
 */
#include "facade/DiDAZActionHandles.h"

#include <algorithm>

#include "pdf/action/LinkAction.h"

namespace {
constexpr size_t growLimit = 100; // appends up to here, then reuses slots
}

DiDAZActionHandles::~DiDAZActionHandles() { ReleaseAll(); }

int DiDAZActionHandles::Get(LinkAction *action, bool owned, const void *owner) {
  if (!action) return 0;
  action->incRefCnt();
  Slot s{action, owned ? nullptr : owner, owned};
  if (slots.size() >= growLimit && freeSlots > 0) {
    for (size_t i = lowestFree; i < slots.size(); ++i) {
      if (!slots[i].action) {
        slots[i] = s;
        --freeSlots;
        // The slots the search passed over were all taken, so the next search can start at i + 1.
        lowestFree = i + 1;
        return firstHandle + (int)i;
      }
    }
  }
  slots.push_back(s);
  return firstHandle + (int)slots.size() - 1;
}

LinkAction *DiDAZActionHandles::Map(int handle) const {
  if (handle < firstHandle) return nullptr;
  size_t i = (size_t)(handle - firstHandle);
  return i < slots.size() ? slots[i].action : nullptr;
}

void DiDAZActionHandles::drop(size_t i) {
  LinkAction *a = slots[i].action;
  bool owned = slots[i].owned;
  // The slot is emptied before the references go, so the table never points at an action that the
  // last decRefCnt has freed.
  slots[i] = Slot{};
  ++freeSlots;
  lowestFree = std::min(lowestFree, i);
  a->decRefCnt();
  if (owned) a->decRefCnt();
}

int DiDAZActionHandles::Release(int handle) {
  if (handle < firstHandle) return 0;
  size_t i = (size_t)(handle - firstHandle);
  if (i >= slots.size() || !slots[i].action) return 0;
  drop(i);
  return 1;
}

int DiDAZActionHandles::ReleaseAll() {
  int n = (int)slots.size();
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].action) drop(i);
  slots.clear();
  freeSlots = 0;
  lowestFree = 0;
  return n;
}

int DiDAZActionHandles::ReleaseOwner(const void *owner) {
  if (!owner) return 0;
  int n = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].action && slots[i].owner == owner) {
      drop(i);
      ++n;
    }
  }
  return n;
}
