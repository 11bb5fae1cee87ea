// What the engine object keeps of a document's layers between calls: the
// display nodes and layers it has handed out as plain integers, and the
// state contexts, numbers naming each combination of layer states met.
//
// Handles are base + id, ids given in first-hand-out order; a handle is
// valid while its id is below the count of its map. A state string holds
// one bit per layer in document order, the first layer in the most
// significant bit of the first byte; contexts are 1-based positions in the
// list of strings seen, never reused or forgotten until Clear.
//
// Not locked: the engine object calls it under its document mutex.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

class OCDisplayNode;
class OptionalContent;
class OptionalContentGroup;

class DiDAZLayerTable {
public:
  static constexpr int layerHandleBase = 10000;
  static constexpr int nodeHandleBase = 20000;

  // The node's (layer's) handle, entered under the next id when new; 0 for
  // null.
  int NodeHandle(OCDisplayNode *node);
  int LayerHandle(OptionalContentGroup *layer);
  // Null for a handle outside its map.
  OCDisplayNode *Node(int handle) const;
  OptionalContentGroup *Layer(int handle) const;

  // The state string of the layers' present states.
  static std::string StateString(OptionalContent *oc);
  // The context of a state string, entered as the next number when new.
  int ContextOf(const std::string &states);
  // The string of context n; null outside 1 to the count.
  const std::string *States(int context) const;
  int NumContexts() const { return (int)contexts.size(); }

  // The layers the handles stand for: a different object (the document's
  // layers were made anew) drops the handles.
  void Bind(OptionalContent *oc);
  // Drops the handles (their nodes and layers went with a document).
  void ForgetHandles();
  // Drops handles and contexts.
  void Clear();

private:
  OptionalContent *bound = nullptr;
  std::vector<OCDisplayNode *> nodes;
  std::vector<OptionalContentGroup *> layers;
  std::vector<std::string> contexts;
  std::unordered_map<std::string, int> contextByStates;
};
