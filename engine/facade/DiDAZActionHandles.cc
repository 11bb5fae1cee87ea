#include "facade/DiDAZActionHandles.h"

#include "pdf/action/LinkAction.h"

namespace {
constexpr size_t growLimit = 100; // appends up to here, then reuses slots
}

DiDAZActionHandles::~DiDAZActionHandles() { ReleaseAll(); }

int DiDAZActionHandles::Get(LinkAction *action, bool owned, const void *owner) {
  if (!action) return 0;
  action->incRefCnt();
  Slot s{action, owned ? nullptr : owner, owned};
  if (slots.size() >= growLimit) {
    for (size_t i = 0; i < slots.size(); ++i) {
      if (!slots[i].action) {
        slots[i] = s;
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

void DiDAZActionHandles::drop(Slot &s) {
  LinkAction *a = s.action;
  bool owned = s.owned;
  s = Slot{};
  a->decRefCnt();
  if (owned) a->decRefCnt();
}

int DiDAZActionHandles::Release(int handle) {
  if (handle < firstHandle) return 0;
  size_t i = (size_t)(handle - firstHandle);
  if (i >= slots.size() || !slots[i].action) return 0;
  drop(slots[i]);
  return 1;
}

int DiDAZActionHandles::ReleaseAll() {
  int n = (int)slots.size();
  for (Slot &s : slots)
    if (s.action) drop(s);
  slots.clear();
  return n;
}

int DiDAZActionHandles::ReleaseOwner(const void *owner) {
  if (!owner) return 0;
  int n = 0;
  for (Slot &s : slots) {
    if (s.action && s.owner == owner) {
      drop(s);
      ++n;
    }
  }
  return n;
}
