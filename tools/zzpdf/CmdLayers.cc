// zzpdf layers: the layer panel as the engine object hands it to the
// player: the display tree with each layer's state, layers switched by
// name, the state context they make, and page 1 drawn with those states.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "PngFile.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"

namespace zzpdf {

namespace {

// Deeper trees are cut off: their nodes are not listed.
constexpr int maxTreeDepth = 64;

struct LayersArgs {
  DocArgs doc;
  std::vector<std::pair<std::string, int>> sets; // name, state
  std::string out;
};

int usageLayers() {
  std::fprintf(stderr, "usage: zzpdf layers FILE [-p PASSWORD] [--set NAME=on|off]... [-o OUT.png]\n");
  return 2;
}

bool parseLayersArgs(int argc, char **argv, LayersArgs *a) {
  for (int i = 0; i < argc; ++i) {
    std::string opt = argv[i];
    bool hasValue = i + 1 < argc;
    if (opt == "-p" && hasValue) {
      a->doc.password = argv[++i];
    } else if (opt == "--set" && hasValue) {
      std::string s = argv[++i];
      size_t eq = s.rfind('=');
      if (eq == std::string::npos || eq == 0) return false;
      std::string state = s.substr(eq + 1);
      if (state != "on" && state != "off") return false;
      a->sets.emplace_back(s.substr(0, eq), state == "on" ? 1 : 0);
    } else if (opt == "-o" && hasValue) {
      a->out = argv[++i];
    } else if (!opt.empty() && opt[0] == '-') {
      return false;
    } else if (!a->doc.file) {
      a->doc.file = argv[i];
    } else {
      return false;
    }
  }
  return a->doc.file != nullptr;
}

// Collects the layer handles under the node and, with print, lists its
// children indented by depth.
void walkTree(DiDAZZezevo_lib &lib, int node, int depth, std::vector<int> *layers, bool print) {
  if (depth >= maxTreeDepth) return;
  const std::string indent((size_t)depth * 2, ' ');
  for (int i = 0; i < lib.OCD_GetNumChildren(node); ++i) {
    const int child = lib.OCD_GetChild(node, i);
    const int layer = lib.OCD_GetOCG(child);
    if (layer) layers->push_back(layer);
    if (!print) {
      // Nothing to list.
    } else if (layer) {
      std::printf("%s%s\t%s\n", indent.c_str(), pdfText(lib.OCG_GetName(layer)).c_str(),
                  lib.OCG_GetState(layer) ? "on" : "off");
    } else {
      std::printf("%s%s\n", indent.c_str(), pdfText(lib.OCD_GetName(child)).c_str());
    }
    walkTree(lib, child, depth + 1, layers, print);
  }
}

// Switches every layer of that name; false when the document has none.
// Layers the panel leaves out are switched on the document directly.
bool setLayer(DiDAZZezevo_lib &lib, const std::vector<int> &panel, const std::string &name, int state) {
  bool found = false;
  for (int layer : panel) {
    if (pdfText(lib.OCG_GetName(layer)) != name) continue;
    lib.OCG_SetState(layer, state);
    found = true;
  }
  if (found) return true;
  OptionalContent *oc = lib.GetDoc()->getOptionalContent();
  lib.LockDoc();
  for (int i = 0; oc && i < oc->getNumOCGs(); ++i) {
    if (pdfText(oc->getOCG(i)->getName()) != name) continue;
    oc->getOCG(i)->setState(state);
    found = true;
  }
  lib.UnlockDoc();
  if (found) lib.OCG_CalcStateContext(1);
  return found;
}

} // namespace

int cmdLayers(int argc, char **argv) {
  LayersArgs a;
  if (!parseLayersArgs(argc, argv, &a)) return usageLayers();
  setErrorCallback(printMessage, nullptr);
  EngineSettings settings;
  DiDAZZezevo_lib lib(nullptr, nullptr, nullptr);
  if (int code = openEngineDoc(lib, a.doc)) return code;
  // The panel's layers, found by name.
  std::vector<int> panel;
  int status = 0;
  if (!a.sets.empty()) {
    if (int root = lib.OCD_GetRoot()) walkTree(lib, root, 0, &panel, false);
    for (const auto &[name, state] : a.sets) {
      if (!setLayer(lib, panel, name, state)) {
        std::fprintf(stderr, "zzpdf: no layer named %s\n", name.c_str());
        status = 1;
      }
    }
    panel.clear();
  }
  const int root = lib.OCD_GetRoot();
  std::printf("panel\n");
  if (root) walkTree(lib, root, 1, &panel, true);
  OptionalContent *oc = lib.GetDoc()->getOptionalContent();
  const int n = oc ? oc->getNumOCGs() : 0;
  std::printf("layers %d\n", n);
  lib.LockDoc();
  for (int i = 0; i < n; ++i) {
    std::printf("  %s\t%s\n", pdfText(oc->getOCG(i)->getName()).c_str(), oc->getOCG(i)->getState() ? "on" : "off");
  }
  lib.UnlockDoc();
  std::printf("context %d\n", lib.OCG_GetStateContext());
  if (a.out.empty()) return status;
  if (refuseOverInput(a.out.c_str(), {a.doc.file})) return 1;

  const int w = lib.GetZoomedPageWidth(1, 100), h = lib.GetZoomedPageHeight(1, 100);
  std::vector<unsigned char> buf((size_t)w * h * 3, 255);
  if (w < 1 || h < 1 || lib.RenderPage(1, 100, buf.data(), w * 3, w, h, 0, 0, nullptr, nullptr, 1, 0) != 1) {
    std::fprintf(stderr, "zzpdf: %s: page 1 cannot be drawn\n", a.doc.file);
    return 1;
  }
  std::string err;
  if (!zztest::writePng(a.out, w, h, buf.data(), w * 3, &err)) {
    std::fprintf(stderr, "zzpdf: %s\n", err.c_str());
    return 1;
  }
  return status;
}

} // namespace zzpdf
