// The engine object's layer calls: the layer panel's display tree, layer
// states, state contexts (which the renderer keys its cached pages by) and
// new layers. Each takes the document mutex for its whole run but
// OCG_GetStateContext, and OCG_CalcStateContext when asked not to.
#include <mutex>

#include "diDAZWriter/PDFExporter.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"

// Must run with docMutex held, as it takes no lock itself. Each call points the handle table at
// the layers of the current document, or at null when no document is open, so the calls below do
// this before they look up any handle.
OptionalContent *DiDAZZezevo_lib::layersLocked() {
  OptionalContent *oc = docOk() ? doc->getOptionalContent() : nullptr;
  layers.Bind(oc);
  return oc;
}

// Start of a walk through the panel tree: the handle from here goes to OCD_GetNumChildren and
// OCD_GetChild, and the handles OCD_GetChild returns go back in the same way. 0 means no node.
int DiDAZZezevo_lib::OCD_GetRoot() {
  std::lock_guard<std::mutex> lock(docMutex);
  OptionalContent *oc = layersLocked();
  // The document always has a root (empty without /Order); it counts only
  // with layers.
  return oc && oc->getNumOCGs() > 0 ? layers.NodeHandle(oc->getDisplayRoot()) : 0;
}

GString *DiDAZZezevo_lib::OCD_GetName(int node) {
  std::lock_guard<std::mutex> lock(docMutex);
  if (!layersLocked()) return nullptr;
  OCDisplayNode *n = layers.Node(node);
  return n ? n->getName() : nullptr;
}

// Leads from the tree to the layer itself. The result is for the OCG_ calls, which look it up with
// layers.Layer, while node handles go through layers.Node, so the two kinds must not be swapped.
int DiDAZZezevo_lib::OCD_GetOCG(int node) {
  std::lock_guard<std::mutex> lock(docMutex);
  if (!layersLocked()) return 0;
  OCDisplayNode *n = layers.Node(node);
  return n ? layers.LayerHandle(n->getOCG()) : 0;
}

int DiDAZZezevo_lib::OCD_GetNumChildren(int node) {
  std::lock_guard<std::mutex> lock(docMutex);
  if (!layersLocked()) return 0;
  OCDisplayNode *n = layers.Node(node);
  return n ? n->getNumChildren() : 0;
}

int DiDAZZezevo_lib::OCD_GetChild(int node, int index) {
  std::lock_guard<std::mutex> lock(docMutex);
  if (!layersLocked()) return 0;
  OCDisplayNode *n = layers.Node(node);
  // Valid indexes run from 0 to the child count less one; others give 0 and do not reach getChild.
  if (!n || index < 0 || index >= n->getNumChildren()) return 0;
  return layers.NodeHandle(n->getChild(index));
}

int DiDAZZezevo_lib::OCG_GetState(int layer) {
  std::lock_guard<std::mutex> lock(docMutex);
  if (!layersLocked()) return 0;
  OptionalContentGroup *g = layers.Layer(layer);
  return g ? g->getState() : 0;
}

int DiDAZZezevo_lib::OCG_SetState(int layer, int state) {
  std::lock_guard<std::mutex> lock(docMutex);
  if (!layersLocked()) return 0;
  OptionalContentGroup *g = layers.Layer(layer);
  // Nonzero states all count as 1, so passing 5 for a layer already at 1 changes nothing and
  // returns 0.
  const int want = state ? 1 : 0;
  if (!g || g->getState() == want) return 0;
  g->setState(want);
  // The argument is 0 because this thread already holds docMutex, a std::mutex that one thread
  // cannot lock twice.
  OCG_CalcStateContext(0);
  return 1;
}

GString *DiDAZZezevo_lib::OCG_GetName(int layer) {
  std::lock_guard<std::mutex> lock(docMutex);
  if (!layersLocked()) return nullptr;
  OptionalContentGroup *g = layers.Layer(layer);
  return g ? g->getName() : nullptr;
}

int DiDAZZezevo_lib::OCG_SetAllStateToDefault() {
  std::lock_guard<std::mutex> lock(docMutex);
  OptionalContent *oc = layersLocked();
  if (!oc) return 0;
  oc->resetToDefault(doc.get());
  return OCG_CalcStateContext(0);
}

int DiDAZZezevo_lib::OCG_SetAllState(int state) {
  std::lock_guard<std::mutex> lock(docMutex);
  OptionalContent *oc = layersLocked();
  if (!oc) return 0;
  oc->setAllState(state ? 1 : 0);
  return OCG_CalcStateContext(0);
}

int DiDAZZezevo_lib::OCG_SetAutoState(const char *event) {
  std::lock_guard<std::mutex> lock(docMutex);
  OptionalContent *oc = layersLocked();
  if (!oc || !event) return 0;
  oc->setAutoState(event);
  return OCG_CalcStateContext(0);
}

int DiDAZZezevo_lib::OCG_SetStateContext(int context) {
  std::lock_guard<std::mutex> lock(docMutex);
  OptionalContent *oc = layersLocked();
  const std::string *states = layers.States(context);
  // An unknown context returns here, before a layer or the renderer has been touched.
  if (!oc || !states) return 0;
  // Layers added after the string was made keep their states.
  const long bits = 8L * (long)states->size();
  for (int i = 0; i < oc->getNumOCGs() && i < bits; ++i) {
    // One bit per layer, highest bit first: layer 10 sits in byte 1 (10 / 8) and is shifted down
    // by 5 (7 - 10 % 8). The string must be packed in this same order.
    oc->getOCG(i)->setState(((unsigned char)(*states)[(size_t)i / 8] >> (7 - i % 8)) & 1);
  }
  ocgStateContext = context;
  renderer->SetOCGContext(context);
  return context;
}

int DiDAZZezevo_lib::OCG_CalcStateContext(int lock) {
  std::unique_lock<std::mutex> guard(docMutex, std::defer_lock);
  // With lock at 0 the guard stays empty and the caller must already hold docMutex.
  if (lock) guard.lock();
  ocgStateContext = 0;
  OptionalContent *oc = layersLocked();
  if (!oc || oc->getNumOCGs() < 1) return 0;
  // The states of the layers are packed into one string, and the table gives the number for it.
  // OCG_SetStateContext goes the other way, from number to string to states.
  const int context = layers.ContextOf(DiDAZLayerTable::StateString(oc));
  ocgStateContext = context;
  renderer->SetOCGContext(context);
  return context;
}

int DiDAZZezevo_lib::OCG_Create(const wchar_t *name, int visible, int viewState, int printState, int exportState) {
  std::lock_guard<std::mutex> lock(docMutex);
  OptionalContent *oc = layersLocked();
  if (!oc || !writer) return 0;
  // The old count is also the index at which the new layer is looked for below, so this relies on
  // CreateOCG adding it at the end of the list.
  const int before = oc->getNumOCGs();
  const int num = exporter->CreateOCG(name, visible, viewState, printState, exportState);
  // The new layer starts as the default configuration has it.
  if (num > 0 && oc->getNumOCGs() > before) oc->getOCG(before)->setState(visible ? 1 : 0);
  return num;
}
