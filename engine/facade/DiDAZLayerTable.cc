/*
 * Hands out integers for layer objects and for combinations of layer states, and turns them back.
 * Handles are positions in two append-only lists, offset by a base, so they stay stable until
 * Bind() meets another layer object or the handles are forgotten. Contexts live apart from them
 * and outlast both, since they name bit strings and not objects.
 */
#include "facade/DiDAZLayerTable.h"

#include <algorithm>

#include "pdf/doc/OptionalContent.h"

namespace {

// The handle of item in list (a linear search: lists stay as short as a
// layer panel), entered at the end when new.
template <class T> int handleIn(std::vector<T *> &list, T *item, int base) {
  if (!item) return 0;
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) return base + (int)(it - list.begin());
  list.push_back(item);
  return base + (int)list.size() - 1;
}

template <class T> T *itemAt(const std::vector<T *> &list, int handle, int base) {
  if (handle < base) return nullptr;
  // The subtraction cannot go negative after the check above, so the size test is the one bound
  // left.
  long id = (long)handle - base;
  return id < (long)list.size() ? list[(size_t)id] : nullptr;
}

} // namespace

int DiDAZLayerTable::NodeHandle(OCDisplayNode *node) { return handleIn(nodes, node, nodeHandleBase); }

int DiDAZLayerTable::LayerHandle(OptionalContentGroup *layer) { return handleIn(layers, layer, layerHandleBase); }

OCDisplayNode *DiDAZLayerTable::Node(int handle) const { return itemAt(nodes, handle, nodeHandleBase); }

OptionalContentGroup *DiDAZLayerTable::Layer(int handle) const { return itemAt(layers, handle, layerHandleBase); }

std::string DiDAZLayerTable::StateString(OptionalContent *oc) {
  const int n = oc ? oc->getNumOCGs() : 0;
  // One byte for each eight layers begun: ten layers take (10 + 7) / 8 = 2 bytes, and with the
  // first and last of them on the bytes are 0x80 and 0x40.
  std::string bits((size_t)(n + 7) / 8, '\0');
  for (int i = 0; i < n; ++i) {
    if (oc->getOCG(i)->getState()) bits[(size_t)i / 8] = (char)((unsigned char)bits[(size_t)i / 8] | 0x80u >> (i % 8));
  }
  return bits;
}

int DiDAZLayerTable::ContextOf(const std::string &states) {
  auto it = contextByStates.find(states);
  if (it != contextByStates.end()) return it->second;
  contexts.push_back(states);
  // The size after the append is the 1-based number, so the first string gets 1 and 0 stays free.
  const int n = (int)contexts.size();
  contextByStates.emplace(states, n);
  return n;
}

const std::string *DiDAZLayerTable::States(int context) const {
  return context >= 1 && context <= (int)contexts.size() ? &contexts[(size_t)context - 1] : nullptr;
}

void DiDAZLayerTable::Bind(OptionalContent *oc) {
  // ForgetHandles() also clears bound, so it has to run before the new object is noted.
  if (oc != bound) ForgetHandles();
  bound = oc;
}

void DiDAZLayerTable::ForgetHandles() {
  bound = nullptr;
  nodes.clear();
  layers.clear();
}

void DiDAZLayerTable::Clear() {
  ForgetHandles();
  contexts.clear();
  contextByStates.clear();
}
